// The creators of the plain view and of the companion objects of views, for the
// application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiViewsCreators[];

} // namespace zun
