// The creators of the preset and history controls ("ui:plugin-control"), for
// the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiPresetsCreators[];

} // namespace zun
