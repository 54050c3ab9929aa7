// The creators of the buttons ("ui:button-base", "ui:button-ok", "ui:button-ab"),
// for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiButtonsCreators[];

} // namespace zun
