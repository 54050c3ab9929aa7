// The curve editor's keys: Delete removes every selected band, the arrow keys
// move them. The window hands these keys over when no text field holds the
// focus; every other key stays free for the host.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Views/KeyCodes.h"
#include "UI/Windows/CGlobalSettings.h"

#include <algorithm>

namespace zun
{

namespace
{

using enum keys::EKey;

constexpr double kArrowStep = 0.01;

bool isArrow(int32_t code) noexcept
{
    return code == kKeyLeft || code == kKeyRight || code == kKeyUp || code == kKeyDown;
}

} // namespace

bool CControlSurfaceEvents::takesKey(int32_t code, bool ctrl) const noexcept
{
    // Keys wait while a gesture holds the points; with nothing selected they
    // belong to the host.
    if (ctrl || dragState.isButtonHeld || modes.isSliderMode || !selection || selection->points.count() == 0)
        return false;
    if (code == kKeyDelete)
        return true;
    return isArrow(code) && !editSettings.isSimpleXyParamMode;
}

CError* CControlSurfaceEvents::onKeyPress(CAttrMap& args)
{
    const int32_t code = argInt(args, "keycode");
    if (!takesKey(code, argBool(args, "is-ctrl")))
        return nullptr;
    if (code == kKeyDelete)
        return passError(removeSelectedPoints(), getFullName());
    // A press moves a hundredth of the plot; Shift makes it finer as it does
    // for drags and the wheel.
    CGlobalSettings* settings = linkTargets.globalSettings.owner ? linkTargets.globalSettings.get() : nullptr;
    const double fine = argBool(args, "is-shift") && settings ? settings->shiftKeyPrecision : 1.0;
    const double step = fine * kArrowStep;
    const double dx = code == kKeyLeft ? -step : code == kKeyRight ? step : 0.0;
    const double dy = code == kKeyDown ? -step : code == kKeyUp ? step : 0.0;
    return passError(moveSelectedPoints(dx, dy), getFullName());
}

CError* CControlSurfaceEvents::removeSelectedPoints()
{
    if (!selection)
        return nullptr;
    // Highest index first, so that the bands still to go keep their places;
    // one undo entry for all of them.
    CArray<CPointRef> points;
    for (const CPointRef& ref : selection->points)
        points.add(ref);
    std::sort(points.begin(), points.end(),
              [](const CPointRef& a, const CPointRef& b)
              { return a.layer * 10000 + a.point > b.layer * 10000 + b.point; });
    for (int i = 0; i < points.count(); ++i)
        if (CError* e = removePoint(points[i], false, -1, i == points.count() - 1, nullptr))
            return passError(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::moveSelectedPoints(double dx, double dy)
{
    if (!selection)
        return nullptr;
    changeGroup.commitMerged();
    bool moved = false;
    for (const CPointRef& ref : selection->points)
    {
        const CControlSurfaceLayerData* data = layer(ref.layer);
        CControlSurfacePoint* p = data ? getPoint(ref) : nullptr;
        if (!p || !data->isEditable || data->hasInactiveParam || data->isPointsHidden)
            continue;
        if (dx != 0.0 && !p->isFixedX)
        {
            p->rawX = std::clamp(p->x + dx, 0.0, 1.0);
            p->x = p->rawX;
        }
        if (dy != 0.0 && !p->isFixedY)
        {
            p->rawY = std::clamp(p->y + dy, 0.0, 1.0);
            p->y = p->rawY;
        }
        flagPointDirty(ref);
        moved = true;
    }
    if (!moved)
        return nullptr;
    if (CError* e = flushPointEdits())
        return passError(e, getFullName());
    invalidateChangedPoints();
    scheduleExportedReadouts();
    changeGroup.commit(CString(selection->points.count() < 2 ? "Control point position change"
                                                             : "Control points group position change"));
    return nullptr;
}

} // namespace zun
