// The curve editor's write-back helpers that outlive one call: the x order of
// simple-XY items and the hold period after a gesture.
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

// An item on its way to its sorted place: x and y in the parameter's normalised units, source its
// index before sorting.
struct CSortEntry
{
    double x;
    double y;
    int32_t source; // -1: the new position
};

} // namespace

// Files the items in a map ordered by x, then walks it: an entry's place in the walk is its new
// index. The points are rewritten on the way, and references to moved items are renumbered in
// copies. Those copies and the parameter are written back only if an index changed. Outside
// simple-XY mode, or without an XY parameter, nothing happens.
CError* CControlSurfaceBase::sortSimpleXYPoints(int index, int group, const double* newPosition)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!editSettings.isSimpleXyParamMode || !data || !data->UIParamXY)
        return nullptr;
    CUIParam* xy = data->UIParamXY;
    // The count parameter holds a double, hence the rounding; without one the XY parameter's own
    // item count is used.
    int n = data->UIParamCount ? int(std::lround(data->UIParamCount->getValue(0, group).v[0]))
                               : xy->getItemCount(group);
    if (n < 0)
        n = 0;

    // Keys of x * 10000; a taken key moves up, so equal x keep their index order.
    CTreeMap<int64_t, CSortEntry> byKey;
    // Items 0 and 1 at x 0.25 get keys 2500 and 2501; item 2 at 0.2501 then finds 2501 taken and
    // gets 2502. Values that round to the same key are ordered by index, not by x.
    const auto file = [&byKey](double x, double y, int source)
    {
        int64_t key = int64_t(std::llround(x * 10000.0));
        while (byKey.contains(key))
            ++key;
        byKey[key] = CSortEntry{x, y, source};
    };
    for (int i = 0; i < n; ++i)
    {
        // Once a drag has moved, the order comes from the points themselves, converted back from
        // view units. The raw values are used so that a point past an end is not clamped before
        // sorting.
        if (dragState.isDragMoved)
        {
            const CControlSurfacePoint& p = data->pointAt(i);
            file(viewToNorm(false, index, p.rawX), viewToNorm(true, index, p.rawY), i);
        }
        else
        {
            const CUIParamValue v = xy->getNormValue(i, group);
            file(v.v[0], v.v[1], i);
        }
    }
    // Filed last, so it lands behind existing items with the same key. n grows with it, because
    // the write at the end must cover the new item too.
    if (newPosition)
    {
        file(newPosition[0], newPosition[1], -1);
        ++n;
    }

    CArray<CPointRef> active;
    CArray<CPointRef> selected;
    CArray<CPointRef> segmentEnds;
    copyPointRefs(active, dragState.activePoints);
    if (selection)
    {
        copyPointRefs(selected, selection->points);
        copyPointRefs(segmentEnds, selection->segmentPoints);
    }
    // Changed only as copies during the walk, so the comparisons below still see the original
    // numbers.
    CPointRef dragged = dragState.draggedPoint;
    CPointRef hovered = pointFocus.hoveredPoint;
    // The copies hold original numbers; each is renumbered at most once.
    CArray<CPointRef> activeOut;
    CArray<CPointRef> selectedOut;
    CArray<CPointRef> segmentOut;
    copyPointRefs(activeOut, active);
    copyPointRefs(selectedOut, selected);
    copyPointRefs(segmentOut, segmentEnds);

    CArray<CUIParamValue> values;
    bool changed = false;
    int j = 0;
    for (const auto& entry : byKey)
    {
        const CSortEntry& e = entry.value;
        CUIParamValue& v = values.add();
        v = CUIParamValue{};
        v.v[0] = e.x;
        v.v[1] = e.y;
        CControlSurfacePoint& p = data->pointAt(j);
        // The raw value may lie outside 0..1; x and y get the clamped one, as the point record
        // requires.
        p.rawX = normToView(false, index, e.x);
        p.x = p.rawX < 0.0 ? 0.0 : (p.rawX > 1.0 ? 1.0 : p.rawX);
        p.rawY = normToView(true, index, e.y);
        p.y = p.rawY < 0.0 ? 0.0 : (p.rawY > 1.0 ? 1.0 : p.rawY);
        // With x values 0.2, 0.8, 0.5 the walk meets sources 0, 2, 1. At j = 1 references to point
        // 2 become 1, and at j = 2 references to point 1 become 2. Done in place, the first of
        // these would be caught again and turn back into 2. A new position has source -1, which
        // never equals j, so it always counts as a change.
        if (e.source != j)
        {
            changed = true;
            if (e.source >= 0)
            {
                // The dragged and hovered points are followed only while a point drag is active.
                if (dragState.isPointDragActive)
                {
                    if (dragState.draggedPoint.point == e.source && dragState.draggedPoint.layer == index)
                        dragged.point = j;
                    if (pointFocus.hoveredPoint.point == e.source && pointFocus.hoveredPoint.layer == index)
                        hovered.point = j;
                }
                // Look up in the untouched copies, write into the outputs, so a
                // reference renumbered once is not caught again.
                for (int k = 0; k < active.count(); ++k)
                    if (active[k].layer == index && active[k].point == e.source)
                    {
                        activeOut[k].point = j;
                        break;
                    }
                for (int k = 0; k < selected.count(); ++k)
                    if (selected[k].layer == index && selected[k].point == e.source)
                    {
                        selectedOut[k].point = j;
                        break;
                    }
                if (segmentEnds.count() == 2)
                    for (int k = 0; k < 2; ++k)
                        if (segmentEnds[k].layer == index && segmentEnds[k].point == e.source)
                        {
                            segmentOut[k].point = j;
                            break;
                        }
            }
        }
        ++j;
    }
    // With the order unchanged the references are still right, and the parameter is not written
    // here.
    if (!changed)
        return nullptr;
    dragState.draggedPoint = dragged;
    pointFocus.hoveredPoint = hovered;
    copyPointRefs(dragState.activePoints, activeOut);
    if (selection)
    {
        copyPointRefs(selection->points, selectedOut);
        copyPointRefs(selection->segmentPoints, segmentOut);
        // Compares the renumbered ends with the dragged segment as the display model holds it; a
        // difference sets the flag. The index is checked first, since -1 or an outdated number
        // would reach outside the segment list.
        if (dragState.draggedSegment >= 0 && dragState.draggedSegment < displayModel.segments.count() &&
            segmentOut.count() == 2)
        {
            const CControlSurfaceSegment& s = displayModel.segments[dragState.draggedSegment];
            dragState.isDraggedSegmentRemapped = !(s.from == segmentOut[0] && s.to == segmentOut[1]);
        }
    }
    // Writes the whole range of n items in one call, as a single move can shift the index of many
    // others.
    xy->setNormValues(0, n, values.begin(), true, group);
    return nullptr;
}

// A timer that is still linked means an earlier hold period is open, so its batch is ended before
// a new timer is made. If that fails, no new timer is created.
CError* CControlSurfaceBase::startUnholdTimer()
{
    if (linkTargets.unholdTimer.get())
        if (CError* e = endParamBatch())
            return passError(e, getFullName());
    // The interval goes in with the creation scheme, so it need not be set on the timer
    // afterwards.
    CAttrMap scheme;
    scheme["interval"].setDouble(getAttrDouble("unhold-time"));
    CObject* timer = nullptr;
    CError* e =
        makeWholeChild(this, timer, getAttrString("interval-timer-tag"), CString("unhold-timer"), &scheme);
    if (e)
        return passError(e, getFullName());
    // The link and the listener both use the timer's full name, so they can only follow its
    // creation. The next call finds the running hold period through this link.
    linkTargets.unholdTimer.init(this, timer->getFullName(), CString(), nullptr, CString());
    listenObject(timer->getFullName(), CString("tick"), CString("unhold-timer"));
    return nullptr;
}

} // namespace zun
