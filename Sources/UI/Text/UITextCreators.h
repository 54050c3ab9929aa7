// The creators of the text views ("ui:textview"), for the application's
// creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiTextCreators[];

} // namespace zun
