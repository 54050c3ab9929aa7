// The creators of the panels ("ui:frame-base", "ui:shadow", "ui:picture",
// "ui:color-fill", "ui:gradient-base", "ui:frame-band", "ui:spotlight-base",
// "ui:status-line-controller"), for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiPanelsCreators[];

} // namespace zun
