// The creator table of the editor's dynamic lists, audio value lists, colour
// swatches, control array and state switch.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiListsCreators[];

} // namespace zun
