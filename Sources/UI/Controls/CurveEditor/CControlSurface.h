// "ui:control-surface": the curve editor, on which the equaliser's bands are
// points on the frequency/gain plane. The drawing layer and the final class.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

namespace zun
{

class CControlSurfaceVisual : public CControlSurfaceEvents
{
};

class CControlSurface : public CControlSurfaceVisual
{
public:
    static void initHandlerTable(CClassDesc& desc) { CControlSurfaceEvents::initHandlerTable(desc); }
};

} // namespace zun
