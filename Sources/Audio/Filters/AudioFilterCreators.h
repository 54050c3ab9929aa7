// The creator table of the filter generators ("audio:fltgen-*").
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_audioFilterCreators[];

} // namespace zun
