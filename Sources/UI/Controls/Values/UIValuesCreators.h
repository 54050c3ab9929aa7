// The creators of the value controls ("ui:scroller-bar"), for the application's
// creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiValuesCreators[];

} // namespace zun
