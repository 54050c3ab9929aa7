// "ui:control-surface": the curve editor, on which the equaliser's bands are
// points on the frequency/gain plane.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceVisual.h"

namespace zun
{

// Adds nothing; the class the creator makes.
class CControlSurface : public CControlSurfaceVisual
{
public:
    static void initHandlerTable(CClassDesc& desc) { CControlSurfaceEvents::initHandlerTable(desc); }
};

} // namespace zun
