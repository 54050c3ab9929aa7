// The creators of the palette and colour objects, for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiColoursCreators[];

} // namespace zun
