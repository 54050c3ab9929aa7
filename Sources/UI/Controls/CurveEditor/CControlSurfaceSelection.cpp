/*
 * Holds which curve points are selected and turns clicks and neighbour steps into changes of that
 * set. Selected points are in one list, those hit directly are also in the picked list, and the
 * ends of a clicked segment are in a third. The current point is handled apart: the code here
 * reads it but requests a change by writing the layer's UIParamSel, or through the surface where
 * that param is missing. References are layer and point indices, so they must be cleared or pruned
 * when points change. Methods that need the surface do nothing useful without one.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

int indexOf(const CArray<CPointRef>& list, const CPointRef& ref) noexcept
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == ref)
            return i;
    return -1;
}

void removeFrom(CArray<CPointRef>& list, const CPointRef& ref) noexcept
{
    // Goes backwards because removeAt moves later entries down, and a forward loop would skip one.
    for (int i = list.count() - 1; i >= 0; --i)
        if (list[i] == ref)
            list.removeAt(i);
}

template <typename Drop>
void removeIf(CArray<CPointRef>& list, Drop drop) noexcept
{
    for (int i = list.count() - 1; i >= 0; --i)
        if (drop(list[i]))
            list.removeAt(i);
}

} // namespace

bool CControlSurfaceSelection::contains(const CPointRef& ref) const noexcept
{
    return indexOf(points, ref) >= 0;
}

bool CControlSurfaceSelection::isPicked(const CPointRef& ref) const noexcept
{
    return indexOf(pickedPoints, ref) >= 0;
}

// Selects a point once, however often it is added. The picked flag is set anew each time, so
// adding a picked point with false takes it off the picked list but keeps it selected. Layers with
// an inactive param, hidden points or freeform drawing are refused.
void CControlSurfaceSelection::add(const CPointRef& ref, bool picked)
{
    if (surface)
    {
        if (!surface->isValidRef(ref))
            return;
        const CControlSurfaceLayerData& data = surface->layers[ref.layer];
        if (data.hasInactiveParam || data.isPointsHidden || data.isFreeformDrawing)
            return;
    }
    if (!contains(ref))
        points.add(ref);
    if (picked)
    {
        if (!isPicked(ref))
            pickedPoints.add(ref);
    }
    else
    {
        removeFrom(pickedPoints, ref);
    }
}

// Does not touch the current point; clickSelect deals with that before it calls this.
void CControlSurfaceSelection::remove(const CPointRef& ref) noexcept
{
    removeFrom(points, ref);
    removeFrom(pickedPoints, ref);
    removeFrom(segmentPoints, ref);
}

void CControlSurfaceSelection::removeLayer(int32_t layer) noexcept
{
    const auto inLayer = [layer](const CPointRef& r)
    {
        return r.layer == layer;
    };
    removeIf(points, inLayer);
    removeIf(pickedPoints, inLayer);
    removeIf(segmentPoints, inLayer);
}

void CControlSurfaceSelection::notifyChanged()
{
    if (!surface)
        return;
    surface->pointFocus.isCurrentGraphPointPending = 1;
    surface->invalidate();
}

void CControlSurfaceSelection::clear(bool resetCurrent)
{
    points.clear();
    pickedPoints.clear();
    segmentPoints.clear();
    if (resetCurrent)
    {
        // An empty reference makes setSelParam write 0 to the old layer's param.
        setSelParam(CPointRef{});
        // A layer without UIParamSel has no road back: forget its point here.
        const CControlSurfaceLayerData* data = surface ? surface->layer(currentPoint.layer) : nullptr;
        if (surface && (!data || !data->UIParamSel))
        {
            if (CError* e = surface->setCurrentPoint(CPointRef{}, false))
            {
                reportAndDeleteErrors(e);
            }
        }
    }
    notifyChanged();
}

// Replaces the selection and makes the point current. The segment ends are not cleared here.
void CControlSurfaceSelection::selectOnly(const CPointRef& ref)
{
    points.clear();
    pickedPoints.clear();
    notifyChanged();
    add(ref, false);
    setSelParam(ref);
}

// UIParamSel stores the point index plus 1, and 0 means none. Moving from point 2 of one layer to
// point 0 of another writes 0 to the first param and 1 to the second.
void CControlSurfaceSelection::setSelParam(const CPointRef& ref)
{
    if (!surface)
        return;
    CControlSurfaceLayerData* oldLayer = surface->layer(currentPoint.layer);
    CControlSurfaceLayerData* newLayer = surface->layer(ref.layer);
    CUIParam* oldSel = oldLayer ? oldLayer->UIParamSel : nullptr;
    CUIParam* newSel = newLayer ? newLayer->UIParamSel : nullptr;
    // If both layers' params share a bridge, only the new value is written, with no 0 in between.
    if (oldSel && oldSel->bridge() && (!newSel || oldSel->bridge() != newSel->bridge()))
        oldSel->setValue(0, -1, CUIParamValue{});
    if (newSel)
    {
        CUIParamValue v;
        v.v[0] = double(ref.point + 1);
        newSel->setValue(0, -1, v);
    }
}

void CControlSurfaceSelection::pruneInvalid(const CControlSurfaceBase& control) noexcept
{
    const auto invalid = [&control](const CPointRef& r)
    {
        return !control.isValidRef(r);
    };
    removeIf(points, invalid);
    removeIf(pickedPoints, invalid);
    removeIf(segmentPoints, invalid);
}

// An empty selection restricts nothing, so every item counts as selected. Otherwise only a layer's
// XY or Y param can match; other params give false.
bool CControlSurfaceSelection::isInSelection(CUIParam* param, int item) const
{
    if (points.count() == 0)
        return true;
    if (!surface)
        return false;
    for (int i = 0; i < surface->layerCount(); ++i)
    {
        const CControlSurfaceLayerData& data = surface->layers[i];
        if ((data.UIParamXY == param || data.UIParamY == param) && contains(CPointRef{i, item}))
            return true;
    }
    return false;
}

// Looks for a point first and for a segment only if none is hit. A point hit adds to the selection
// without clearing it, so a caller that wants a single point clears first, as openPointPopup does.
CError* CControlSurfaceSelection::clickSelect(bool isToggle, int hitMode, bool isSegmentAllowed, double x,
                                              double y)
{
    if (!surface)
        return nullptr;
    notifyChanged();
    if (surface->displayModel.displayPoints.count() == 0)
        return nullptr;
    const int hit = surface->hitTestPoint(hitMode == 1, false, false, x, y, 1e10);
    if (hit < 0)
    {
        if (isSegmentAllowed)
        {
            segmentIndex = surface->hitTestSegment(hitMode == 1, x, y);
            if (segmentIndex >= 0)
            {
                CDragInfo& drag = surface->dragState.pointDrag;
                if (!drag.lockX)
                {
                    // The segment drags vertically from here on.
                    drag.lockX = true;
                    // Freezes x at the values the drag has reached so far, for every dragged
                    // value.
                    for (int i = 0; i < drag.values.count(); ++i)
                    {
                        CDragValue& v = drag.values[i];
                        v.lockValueX = v.valueX;
                        v.lockTotalX = v.totalX;
                    }
                }
                const CControlSurfaceSegment& s = surface->displayModel.segments[segmentIndex];
                // Both ends are selected but not marked as picked, since the click hit neither of
                // them.
                add(s.from, false);
                add(s.to, false);
                segmentPoints.clear();
                segmentPoints.add(s.from);
                segmentPoints.add(s.to);
            }
        }
        surface->invalidateChangedPoints();
        return nullptr;
    }
    const CPointRef ref = surface->displayModel.displayPoints[hit].ref;
    // Only a toggle on an already selected point removes it; every other click selects the point
    // and marks it as picked.
    if (!isToggle || points.count() == 0 || !contains(ref))
    {
        setSelParam(ref);
        add(ref, true);
    }
    else
    {
        // Compared before the removal, so the current point does not stay on a point that is no
        // longer selected.
        if (ref == currentPoint)
            setSelParam(CPointRef{});
        remove(ref);
    }
    surface->invalidateChangedPoints();
    return nullptr;
}

bool CControlSurfaceSelection::isSelectedPointAt(double x, double y) const
{
    if (!surface)
        return false;
    for (int i = 0; i < surface->displayModel.displayPoints.count(); ++i)
        if (const CControlSurfaceDisplayPoint& p = surface->displayModel.displayPoints[i];
            p.hitRect[0] <= x && x < p.hitRect[0] + p.hitRect[2] && p.hitRect[1] <= y &&
            y < p.hitRect[1] + p.hitRect[3] && contains(p.ref))
            return true;
    return false;
}

// Keeps the selected points and the current one; the picked and segment lists are not saved.
void CControlSurfaceSelection::save()
{
    savedCurrentPoint = currentPoint;
    copyPointRefs(savedPoints, points);
}

// Empties the saved list, so a second call without a save would leave nothing selected.
void CControlSurfaceSelection::restore()
{
    copyPointRefs(points, savedPoints);
    savedPoints.clear();
    setSelParam(savedCurrentPoint);
}

void CControlSurfaceSelection::restoreAfterSegment()
{
    // Without this check a call after a plain point click would overwrite the selection with the
    // older list.
    if (segmentIndex == -1)
        return;
    copyPointRefs(points, pointsBeforeSegment);
    segmentIndex = -1;
    segmentPoints.clear();
}

// Steps through the displayed points from left to right, across layers, and wraps at both ends.
// With no current point it starts at point 0 of the active layer.
CError* CControlSurfaceSelection::selectNeighbour(int direction)
{
    if (!surface || surface->layerCount() == 0)
        return nullptr;
    const int active = surface->activeLayer;
    if (currentPoint.layer == -1 || currentPoint.point == -1)
    {
        selectOnly(CPointRef{active, 0});
        return nullptr;
    }
    // Keys of window x * 1000; a taken key moves up, so equal x keep display order.
    CTreeMap<int64_t, CPointRef> byX;
    for (int i = 0; i < surface->displayModel.displayPoints.count(); ++i)
    {
        const CControlSurfaceDisplayPoint& p = surface->displayModel.displayPoints[i];
        int64_t key = int64_t(p.pixelX) * 1000;
        // Two points at pixel 120 get the keys 120000 and 120001, so neither replaces the other.
        while (byX.contains(key))
            ++key;
        byX[key] = p.ref;
    }
    CArray<CPointRef> order;
    for (const auto& entry : byX)
        order.add(entry.value);
    CPointRef ref = currentPoint;
    if (order.count() > 0)
    {
        // If the current point is not displayed, p is -1: a step of 1 then gives the first point,
        // and a step of -1 wraps to the last.
        const int p = indexOf(order, currentPoint);
        int q = p + direction;
        if (q < 0)
            q = order.count() - 1;
        else if (q >= order.count())
            q = 0;
        ref = order[q];
        if (!surface->isValidRef(ref))
        {
            const CControlSurfaceLayerData* data = surface->layer(active);
            ref.point = direction < 1 ? (data ? data->pointCount - 1 : -1) : 0;
        }
    }
    selectOnly(ref);
    return nullptr;
}

} // namespace zun
