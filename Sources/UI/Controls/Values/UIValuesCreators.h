// The creators of the value controls ("ui:scroller-bar", "ui:ui-param-controller",
// "ui:multichange-display", "ui:simple-slider"), for the application's creator
// tables. The display's item template makes "ui:multichange-display-item", a
// plain view the views' table registers.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiValuesCreators[];

} // namespace zun
