// The creators of the curve editor ("ui:control-surface",
// "ui:control-surface-layer"), for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiCurveEditorCreators[];

} // namespace zun
