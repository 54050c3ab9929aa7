/*
 * Pairs each element name with the class built for it; kEndOfCreators closes the table, which
 * carries no count.
 */
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"

#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/CControlSurfaceLayer.h"

namespace zun
{

const CCreatorEntry g_uiCurveEditorCreators[] = {
    creatorEntry<CControlSurface>("ui:control-surface"),
    creatorEntry<CControlSurfaceLayer>("ui:control-surface-layer"),
    kEndOfCreators,
};

} // namespace zun
