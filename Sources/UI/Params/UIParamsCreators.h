// The creator table of the editor's parameter bindings, bridges and lists.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiParamsCreators[];

} // namespace zun
