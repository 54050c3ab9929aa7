// The creators of the analysis objects ("ui:viz-exchange"), for the
// application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiAnalysisCreators[];

} // namespace zun
