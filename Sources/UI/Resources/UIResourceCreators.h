// The creators of the interface's resource objects ("font", "imageset"), for the
// application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiResourceCreators[];

} // namespace zun
