#include "UI/Controls/CurveEditor/CControlSurfaceSweep.h"

#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"
#include "UI/Params/CValueList.h"

namespace zun
{

void CControlSurfaceSweep::init(CControlSurfaceBase& control)
{
    surface = &control;
    tempPointFilterMode = control.getAttrInt("temp-point-filter-mode");
    if (tempPointFilterMode != -1)
        audioGroups.init(&control, CString(), CString(), nullptr, CString("temp-point-audio-groups"));
    const int found = control.findLayer(control.getAttrString("temp-point-layer-name"));
    if (found >= 0)
        tempPointLayer = found;
}

bool CControlSurfaceSweep::isTempPoint(const CPointRef& ref) const noexcept
{
    for (const auto& entry : tempPoints)
        if (entry.value == ref)
            return true;
    return false;
}

} // namespace zun
