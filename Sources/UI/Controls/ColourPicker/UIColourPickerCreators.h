// The creator of the colour editor's control ("ui:color-picker"), for the
// application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiColourPickerCreators[];

} // namespace zun
