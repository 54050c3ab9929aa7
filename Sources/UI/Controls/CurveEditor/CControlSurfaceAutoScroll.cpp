// The curve editor's auto-scroll, which keeps the selected bands or the
// pointer of a selection area in view while the plot is zoomed, and the
// filter-type popup's result.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// How far inside the visible part a followed position ends, in pixels.
constexpr double kScrollMargin = 20.0;

// One axis of the zoom: its base view, the content size in pixels, and the
// scroll offset and visible ratio (0 and 1 when the view does not scroll).
struct CScrollAxis
{
    CView* view = nullptr;
    double size = 0.0;
    double offset = 0.0;
    double ratio = 1.0;
};

bool scrollAxis(CTarget<CView*>& link, bool vertical, CScrollAxis& out)
{
    out.view = link.owner ? link.get() : nullptr;
    if (!out.view)
        return false;
    const CViewArea* area = out.view->viewArea();
    const CAreaRect& total = area ? area->totalArea() : out.view->lastTotalArea();
    out.size = vertical ? total.height : total.width;
    if (area && area->isScrollable())
    {
        out.offset = area->value(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
        out.ratio = area->value(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
    }
    return true;
}

} // namespace

void CControlSurfaceEvents::extendScrollTarget(bool first, double x, double y)
{
    CTarget<CView*>* const links[2] = {&linkTargets.scrollerBaseViewX, &linkTargets.scrollerBaseViewY};
    for (int i = 0; i < 2; ++i)
    {
        CScrollAxis axis;
        if (!scrollAxis(*links[i], i == 1, axis) || axis.size < 0.1)
            continue;
        const double start = first ? axis.offset : autoScroll.autoScrollTarget[i];
        const double p = i == 0 ? x * axis.size : (1.0 - y) * axis.size;
        double wanted = 0.0;
        if (p > (start + axis.ratio) * axis.size - kScrollMargin)
            wanted = p + kScrollMargin - axis.ratio * axis.size;
        else if (p < start * axis.size + kScrollMargin)
            wanted = p - kScrollMargin;
        else
            continue;
        double target = std::max(0.0, wanted / axis.size);
        if (target + axis.ratio > 1.0)
            target = 1.0 - axis.ratio;
        autoScroll.autoScrollTarget[i] = target;
    }
}

CError* CControlSurfaceEvents::stepAutoScroll()
{
    CTarget<CView*>* const links[2] = {&linkTargets.scrollerBaseViewX, &linkTargets.scrollerBaseViewY};
    const char* const names[2] = {"offset-x", "offset-y"};
    bool changed = false;
    for (int i = 0; i < 2; ++i)
    {
        CScrollAxis axis;
        if (!scrollAxis(*links[i], i == 1, axis))
            continue;
        double next = 0.85 * axis.offset + 0.15 * autoScroll.autoScrollTarget[i];
        if (next + axis.ratio > 1.0)
            next = 1.0 - axis.ratio;
        const double old = axis.view->getAttrDouble(names[i]);
        if (std::abs(old - next) > (std::abs(next) + std::abs(old)) * kEpsilon)
        {
            if (CError* e = axis.view->setAttrDouble(CString(names[i]), next, true))
                return passError(e, getFullName());
            changed = true;
        }
    }
    if (!changed)
        autoScroll.isAutoScrollPending = 0;
    return nullptr;
}

CError* CControlSurfaceEvents::onAutoScrollTimer()
{
    if (modes.isSliderMode || shapeDrags.isBandwidthDragging || shapeDrags.isDynamicsDragging ||
        gestureState.isFreeformStroke)
        return nullptr;
    const CAreaRect& area = lastTotalArea();
    if (area.width < 0.1 || area.height < 0.1)
        return nullptr;
    if (selectionArea.isSelectionArea)
    {
        // The area grows with the pointer while the view scrolls under it.
        double p[2] = {0.0, 0.0};
        getMousePosition(p, false, true);
        updateScrollOffsets();
        extendScrollTarget(true, p[0] / area.width, 1.0 - p[1] / area.height);
        if (CError* e = stepAutoScroll())
            return passError(e, getFullName());
        return passError(updateSelectionArea(p[0], p[1]), getFullName());
    }
    if (!autoScroll.isAutoScrollPending)
        return nullptr;
    bool first = true;
    if (selection)
    {
        for (const CPointRef& ref : selection->points)
            if (const CControlSurfacePoint* p = getPoint(ref))
            {
                extendScrollTarget(first, p->x, p->y);
                first = false;
            }
        if (const CControlSurfacePoint* p = getPoint(selection->currentPoint))
            extendScrollTarget(first, p->x, p->y);
    }
    return passError(stepAutoScroll(), getFullName());
}

CError* CControlSurfaceEvents::onPopupResult(CAttrMap& args)
{
    if (CError* e = CView::onPopupResult(args))
        return passError(e, getFullName());
    if (!selection)
        return nullptr;
    CAttrValue* chosen = findAttr(args, "index");
    const int index = chosen ? chosen->getInt() : 0;
    // A removal changes the selection: walk a copy.
    CArray<CPointRef> entries;
    for (const CPointRef& ref : selection->points)
        entries.add(ref);
    for (const CPointRef& ref : entries)
    {
        CControlSurfaceLayerData* data = getPoint(ref) ? layer(ref.layer) : nullptr;
        CValueList* list = data ? objectAs<CValueList>(findObject(data->filterModeValueList)) : nullptr;
        if (!list)
            continue;
        // Indices count the list's leading extra items; the second-last of them
        // (the last in simple XY mode) stands for removing the band: the first
        // selected one only, unlike the type choices below.
        const int k = index - list->headCount();
        if (k == (editSettings.isSimpleXyParamMode ? -1 : -2))
            return passError(removePoint(ref, false, -1, true, nullptr), getFullName());
        if (k < 0 || !data->UIParamFilterMode)
            continue;
        // Each band its own entry.
        changeGroup.addParam(data->UIParamFilterMode);
        CUIParamValue value{};
        value.v[0] = double(k);
        data->UIParamFilterMode->setValue(ref.point, -1, value);
        changeGroup.commit(CString());
    }
    return nullptr;
}

} // namespace zun
