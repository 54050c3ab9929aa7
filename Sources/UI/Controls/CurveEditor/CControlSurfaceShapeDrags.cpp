// The curve editor's drags that change the shape rather than the positions of
// the selected bands: bandwidth and dynamics by horizontal travel, freeform
// strokes across the points, and panning of the zoomed plot.
#include "UI/Controls/CurveEditor/CControlSurface.h"

#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// How far past the ends of 0..1 a value may run before the drag stops
// accumulating in that direction.
constexpr double kOvershoot = 0.0001;
constexpr double kNoNeighbour = 1e10;

// A stroke writes y on a layer whose points stand side by side (vertical), else x.
void setStrokeCoordinate(CControlSurfacePoint& p, bool isVertical, double value)
{
    (isVertical ? p.rawY : p.rawX) = value;
    (isVertical ? p.y : p.x) = clamp01(value);
}

} // namespace

CError* CControlSurface::panScrollerViews(double dx, double dy)
{
    struct Axis
    {
        CTarget<CView*>& target;
        double delta;
        int offsetVar;
        int ratioVar;
        const char* offsetName;
    };
    const Axis axes[2] = {
        {linkTargets.scrollerBaseViewX, dx, CViewArea::kOffsetX, CViewArea::kRatioX, "offset-x"},
        {linkTargets.scrollerBaseViewYAlt, dy, CViewArea::kOffsetY, CViewArea::kRatioY, "offset-y"},
    };
    for (const Axis& a : axes)
    {
        CView* view = a.target.owner ? a.target.get() : nullptr;
        if (!view)
            continue;
        // A view without scrolling has no placement values: the whole of it shows.
        const CViewArea* area = view->viewArea();
        const bool scrollable = area && area->isScrollable();
        const double ratio = scrollable ? area->value(a.ratioVar) : 1.0;
        const double offset = scrollable ? area->value(a.offsetVar) : 0.0;
        double next = std::max(0.0, offset + a.delta);
        if (ratio + next > 1.0)
            next = 1.0 - ratio;
        if (CError* e = view->setAttrDouble(CString(a.offsetName), next, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

CControlSurface::CValueDrag CControlSurface::bandwidthValueDrag() noexcept
{
    return {shapeDrags.bandwidthDrag, shapeDrags.isBandwidthDragging, shapeDrags.bandwidthStartValues,
            &CControlSurfacePoint::bandwidth};
}

CControlSurface::CValueDrag CControlSurface::dynamicsValueDrag() noexcept
{
    return {shapeDrags.dynamicsDrag, shapeDrags.isDynamicsDragging, shapeDrags.dynamicsStartValues,
            &CControlSurfacePoint::dynamics};
}

CError* CControlSurface::beginValueDrag(const CValueDrag& d)
{
    d.isDragging = 1;
    if (CError* e = d.drag.begin(this, nullptr, false, true, false))
        return passError(e, getFullName());
    d.startValues.clear();
    if (selection)
        for (const CPointRef& ref : selection->points)
        {
            const CControlSurfacePoint* p = getPoint(ref);
            d.startValues.add(p ? p->*d.field : 0.0);
        }
    return nullptr;
}

CError* CControlSurface::valueDragStep(const CValueDrag& d, bool isFine)
{
    if (!d.isDragging)
        if (CError* e = beginValueDrag(d))
            return passError(e, getFullName());
    d.drag.applyMouseMove(isFine, true);
    d.drag.wrapMouseCursor();
    if (!selection || selection->points.count() == 0)
        return nullptr;
    const CDragValue& tracked = d.drag.values[0];
    const double delta = d.drag.step * tracked.valueX / displayModel.plotRect[2];
    // The selection may have grown since the drag began; later points have no start.
    const int n = std::min(selection->points.count(), d.startValues.count());
    for (int i = 0; i < n; ++i)
    {
        const CPointRef ref = selection->points[i];
        CControlSurfacePoint* p = getPoint(ref);
        if (!p)
            continue;
        const double value = d.startValues[i] + delta;
        // Past an end the drag holds its travel there, so the way back acts at once.
        if (value < -kOvershoot || value > 1.0 + kOvershoot)
            d.drag.setLimitFromValue();
        p->*d.field = clamp01(value);
        flagPointDirty(ref);
    }
    return nullptr;
}

void CControlSurface::endValueDrag(const CValueDrag& d)
{
    // The right release ends the bandwidth drag whether or not one runs; the
    // pointer of a plain point drag must stay where it is then.
    if (!d.isDragging)
        return;
    d.isDragging = 0;
    d.drag.end();
    dragState.pointDrag.warpCursorBack();
}

CError* CControlSurface::beginBandwidthDrag()
{
    return passError(beginValueDrag(bandwidthValueDrag()), getFullName());
}

CError* CControlSurface::beginDynamicsDrag()
{
    return passError(beginValueDrag(dynamicsValueDrag()), getFullName());
}

CError* CControlSurface::bandwidthDragStep(bool isFine)
{
    return passError(valueDragStep(bandwidthValueDrag(), isFine), getFullName());
}

CError* CControlSurface::dynamicsDragStep(bool isFine)
{
    return passError(valueDragStep(dynamicsValueDrag(), isFine), getFullName());
}

CError* CControlSurface::endBandwidthDrag()
{
    endValueDrag(bandwidthValueDrag());
    return nullptr;
}

CError* CControlSurface::endDynamicsDrag()
{
    endValueDrag(dynamicsValueDrag());
    return nullptr;
}

CError* CControlSurface::freeformStrokeTo(bool isReset, double x, double y)
{
    const double previous[2] = {gestureState.strokeLastPoint[0], gestureState.strokeLastPoint[1]};
    gestureState.strokeLastPoint[0] = x;
    gestureState.strokeLastPoint[1] = y;
    gestureState.strokeLength += std::hypot(x - previous[0], y - previous[1]);
    // A right click that hardly moves is a click, not a stroke.
    if (!modes.isSliderMode && gestureState.strokeLength < editSettings.freehandRightButtonDelta)
        return nullptr;

    struct Candidate
    {
        CPointRef ref;
        double position; // along the stroke axis, view pixels
        bool isVertical;
    };
    // Copied first: the filter-type switch below reports to other objects.
    CArray<Candidate> candidates;
    for (int i = 0; i < displayModel.displayPoints.count(); ++i)
    {
        const CControlSurfaceDisplayPoint& d = displayModel.displayPoints[i];
        const CControlSurfaceLayerData* data = layer(d.ref.layer);
        if (!data || !data->isEditable || data->hasInactiveParam || !getPoint(d.ref))
            continue;
        const bool v = data->isVertical != 0;
        candidates.add(Candidate{d.ref, v ? d.x : d.y, v});
    }

    for (int i = 0; i < candidates.count(); ++i)
    {
        const Candidate& c = candidates[i];
        const double p = c.position;
        double gapBelow = kNoNeighbour, gapAbove = kNoNeighbour;
        for (int j = 0; j < candidates.count(); ++j)
        {
            const double diff = candidates[j].position - p;
            if (diff > 0.0)
                gapAbove = std::min(gapAbove, diff);
            else if (diff < 0.0)
                gapBelow = std::min(gapBelow, -diff);
        }
        const double a = c.isVertical ? previous[0] : previous[1];
        const double b = c.isVertical ? x : y;
        double weight = 0.0;
        if (p - gapBelow / 2.0 < b && b < p + gapAbove / 2.0)
            weight = 1.0;
        else if (std::min(a, b) < p && p < std::max(a, b))
            weight = std::abs((p - a) / (b - a));
        else
            continue;

        CControlSurfaceLayerData* data = layer(c.ref.layer);
        CControlSurfacePoint* point = getPoint(c.ref);
        if (!data || !point)
            continue;
        CUIParam* param = data->UIParamXY ? data->UIParamXY : c.isVertical ? data->UIParamY : data->UIParamX;
        const double value =
            c.isVertical ? 1.0 - (weight * (y - previous[1]) + previous[1] - displayModel.plotRect[1]) /
                                     displayModel.plotRect[3]
                         : (weight * (x - previous[0]) + previous[0] - displayModel.plotRect[0]) /
                               displayModel.plotRect[2];
        setStrokeCoordinate(*point, c.isVertical, value);
        // An Off band the stroke crosses comes on.
        if (isValidRef(c.ref))
        {
            bool changed = false;
            if (CError* e = toggleFilterType(c.ref, true, true, changed))
                return passError(e, getFullName());
        }
        data = layer(c.ref.layer);
        if (isReset && data && data->UIParamY)
            if (CControlSurfacePoint* again = getPoint(c.ref))
                setStrokeCoordinate(*again, c.isVertical,
                                    data->UIParamY->getNormDefaultValue(c.ref.point, 0));
        flagPointDirty(c.ref);
        if (dragState.gestureParams.count() == 0 && param)
        {
            changeGroup.addParam(param);
            dragState.gestureParams.add(param);
        }
    }
    return nullptr;
}

} // namespace zun
