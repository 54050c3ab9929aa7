// The creators of the selector rows and the scale selector ("ui:selector-fps",
// "ui:selector-shared-attr", "ui:selector-group", "ui:selector-group-minimal2",
// "ui:selector-scale"), for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiSelectorsCreators[];

} // namespace zun
