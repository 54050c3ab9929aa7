// The curve editor's pointer presence and motion: hover, the choice of the
// gesture a motion continues, and the drags of points, groups and segments.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/MouseButtons.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

} // namespace

// Turns pointer motion over the curve surface into one gesture step or, with no gesture running,
// into hover. onMouseMove picks the branch; a point drag runs through beginPointDrag, then
// pointDragStep for further motions, then endPointDrag. beginPointDrag decides what was grabbed
// and has prepareDragValues record where the selected points started, and the steps compute new
// positions from those starts. The order of the selection ties the pieces together: dragStarts[i]
// belongs to selection->points[i], while a point's dragSlot names its entry in pointDrag.values.
// Moved points are flagged dirty, and their layers are sorted again at the end of the step.
CError* CControlSurfaceEvents::onMouseEnter()
{
    // Neither the view's commands nor its hover state: the points are the hover.
    pressState.isPointerOutside = 0;
    scheduleExportedReadouts();
    return nullptr;
}

// Drops hover, the active points and the snap position, but leaves isButtonHeld and the recorded
// drag alone, so a later motion can still continue a held point drag. With activePoints empty,
// onMouseMove does not enter the bandwidth and dynamics steps until the list is filled again.
CError* CControlSurfaceEvents::onMouseExit()
{
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    gestureState.snapPoint[0] = 0.0;
    gestureState.snapPoint[1] = 0.0;
    pointFocus.hoveredSegment = -1;
    pressState.isPointerOutside = 1;
    scheduleExportedReadouts();
    invalidateChangedPoints();
    return nullptr;
}

// Appends only. Callers that replace the set, such as snapAdd and beginPointDrag, clear the list
// first.
void CControlSurfaceEvents::addActivePoint(const CPointRef& ref)
{
    dragState.activePoints.add(ref);
}

// Runs the mouse-move command first, and an error from it stops the motion before any state
// changes here. After that it updates the axis locks, ends shape drags whose button combination
// was released, and hands the motion to exactly one gesture or to hover. Locks come before the
// gesture step because the step reads the drag values that they govern.
CError* CControlSurfaceEvents::onMouseMove(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-move"), &args))
        return passError(e, getFullName());
    const int button = argInt(args, "button");
    const bool isL = argInt(args, "is-button-l") != 0;
    const bool isR = argInt(args, "is-button-r") != 0;
    const bool isAlt = argInt(args, "is-alt") != 0;
    const bool isCtrl = argInt(args, "is-ctrl") != 0;
    const bool isShift = argInt(args, "is-shift") != 0;
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // Fine motion means Shift, or in slider mode the right button held as well while the left one
    // is the reported button.
    const bool fine = isShift || (modes.isSliderMode && button == kButtonL && isR);
    const bool isSweeping = sweep.tempPoints.count() > 0;

    // Panning returns early, so locks, shape drags and hover are not touched while it lasts. The
    // delta is divided by the plot size to give a fraction of the plot: with a step of 1, 30
    // pixels on a plot 600 wide pan by 0.05.
    if (gestureState.isPanning)
    {
        dragState.pointDrag.applyMouseMove(fine, false);
        dragState.pointDrag.wrapMouseCursor();
        const CDragValue& v = dragState.pointDrag.values[0];
        const double w = displayModel.plotRect[2], h = displayModel.plotRect[3];
        return passError(panScrollerViews(dragState.pointDrag.step * v.deltaX / w,
                                          dragState.pointDrag.step * v.deltaY / h),
                         getFullName());
    }

    // A lock re-bases the axis so that the frozen coordinate stays where it is.
    const auto setLock = [this](bool isY, bool lock, bool zeroHold)
    {
        bool& flag = isY ? dragState.pointDrag.lockY : dragState.pointDrag.lockX;
        // An unchanged flag must return here. Otherwise each motion would capture the hold again
        // and a locked coordinate would creep along with the pointer.
        if (flag == lock)
            return;
        flag = lock;
        for (int i = 0; i < dragState.pointDrag.values.count(); ++i)
        {
            CDragValue& v = dragState.pointDrag.values[i];
            double& hold = isY ? v.lockValueY : v.lockValueX;
            double& rawHold = isY ? v.lockTotalY : v.lockTotalX;
            // A hold of 0 is the drag's start, since pointDragStep adds the value to the recorded
            // start. The other case holds the offset reached so far.
            hold = zeroHold ? 0.0 : (isY ? v.valueY : v.valueX);
            rawHold = zeroHold ? 0.0 : (isY ? v.totalY : v.totalX);
        }
    };
    // Ctrl locks X, and Ctrl with Alt locks Y instead. Both calls run on each motion, so pressing
    // or releasing Alt in the middle of a drag moves the lock from one axis to the other.
    if (!modes.isSliderMode && !isSweeping)
    {
        setLock(false, isCtrl && !isAlt, false);
        setLock(true, isCtrl && isAlt, false);
    }
    // Runs after the Ctrl and Alt locks and so has the last word on its axis. A dragged segment
    // has X locked at the start of the drag unless Ctrl is held, which frees it.
    if (dragState.pointDrag.isActive())
    {
        if (dragState.draggedSegment >= 0)
            setLock(false, !isCtrl, true);
        else if (editSettings.isSimpleXyParamMode && displaySettings.isDrawSegments && selection &&
                 selection->points.count() >= 2)
        {
            // Takes the layer of the first selected point and counts its displayed points. From
            // three on, Y is locked at its start unless Ctrl is held; with two, the Ctrl and Alt
            // locks above stay in force.
            const int layerIndex = selection->points[0].layer;
            int shown = 0;
            for (int i = 0; i < displayModel.displayPoints.count(); ++i)
                shown += displayModel.displayPoints[i].ref.layer == layerIndex ? 1 : 0;
            if (shown >= 3)
                setLock(true, !isCtrl, true);
        }
    }

    // In simple XY mode the bandwidth and dynamics drags are available only during a sweep.
    const bool open = !editSettings.isSimpleXyParamMode || isSweeping;
    // Both buttons with Ctrl satisfy this test and the dynamics test alike. Dynamics wins because
    // the chain below asks for it first.
    const bool bwByButtons = isL && isR && button == kButtonL && open;
    const bool bwByAlt = isL && !isR && button == kButtonL && isAlt && !isCtrl && open;
    const bool dynamics = isL && isR && isCtrl && open;
    // A shape drag whose buttons or modifiers no longer match is ended before the chain below
    // picks what this motion does.
    if (shapeDrags.isBandwidthDragging && !bwByButtons && !bwByAlt)
        if (CError* e = endBandwidthDrag())
            return passError(e, getFullName());
    if (shapeDrags.isDynamicsDragging && !dynamics)
        if (CError* e = endDynamicsDrag())
            return passError(e, getFullName());

    CError* e = nullptr;
    bool isHover = false;
    bool isStroke = false;
    // The first match wins, so the order is the priority. The empty branch swallows motions while
    // a shape drag is still marked as running but cannot step, for instance without active points,
    // so that they do not turn into a point drag or hover. A pending snap add waits for more than
    // one pixel of travel from the press: an offset of (0.6, 0.6) is about 0.85 and falls through
    // to the later tests, while (1, 1) is about 1.41 and adds the point.
    if (!modes.isSliderMode && dynamics && dragState.activePoints.count() > 0)
        e = dynamicsDragStep(isShift);
    else if (!modes.isSliderMode && (bwByButtons || bwByAlt) && dragState.activePoints.count() > 0)
        e = bandwidthDragStep(isShift);
    else if (shapeDrags.isBandwidthDragging || shapeDrags.isDynamicsDragging)
    {
    }
    else if (gestureState.isFreeformStroke)
    {
        isStroke = true;
        e = freeformStrokeTo(isCtrl, x, y);
    }
    else if (gestureState.isPendingSnapAdd &&
             std::hypot(x - pressState.pressPosition[0], y - pressState.pressPosition[1]) > 1.0)
        e = snapAdd(x, y, modes.isSliderMode && isCtrl, fine);
    else if (selectionArea.isSelectionArea)
        e = updateSelectionArea(x, y);
    else if (dragState.isButtonHeld)
        e = pointDragStep(modes.isSliderMode && isCtrl, fine);
    else
    {
        isHover = true;
        updatePointerTarget(x, y);
    }
    if (e)
        return passError(e, getFullName());
    // Hover does not change points, so it skips this. A freeform stroke needs it even when
    // isButtonHeld is not set.
    if (isStroke || (!isHover && dragState.isButtonHeld))
        invalidateChangedPoints();
    scheduleExportedReadouts();
    return nullptr;
}

// Turns a pending snap position into a real point on the active layer and goes straight on
// dragging it, all within the motion that passed the threshold.
CError* CControlSurfaceEvents::snapAdd(double x, double y, bool isLinked, bool isFine)
{
    // Cleared before anything can return, so the add is tried once, also when there is no active
    // layer or its points are hidden.
    gestureState.isPendingSnapAdd = 0;
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (!active || active->isPointsHidden)
        return nullptr;
    dragState.gestureParams.clear();
    endPointDrag();
    const double width = lastTotalArea().width;
    const double height = lastTotalArea().height;
    // snapPoint is normalized, so 0.25 on an area 800 wide gives pixel 200. In simple XY mode Y is
    // flipped, because values grow upward and pixels downward; otherwise the point is placed on
    // the middle line.
    const double px = gestureState.snapPoint[0] * width;
    const double py =
        editSettings.isSimpleXyParamMode ? (1.0 - gestureState.snapPoint[1]) * height : 0.5 * height;
    if (CError* e = addPoint(activeLayer, false, -1, px, py))
        return passError(e, getFullName());
    gestureState.snapPoint[0] = 0.0;
    gestureState.snapPoint[1] = 0.0;
    // beginPointDrag takes its starts from the selection, so the new point must be the only one
    // selected before the drag begins, or the earlier selection would move along with it.
    if (selection)
    {
        selection->clear(true);
        selection->add(pointFocus.newPoint, true);
    }
    dragState.activePoints.clear();
    addActivePoint(pointFocus.newPoint);
    pointFocus.hoveredPoint = pointFocus.newPoint;
    // The press position is passed as the grab position, so the travel already made counts.
    // Pressed at 100 with the pointer now at 102, the step below already sees 2 pixels.
    if (CError* e = beginPointDrag(pointFocus.newPoint, x, y, pressState.pressPosition[0],
                                   pressState.pressPosition[1]))
        return passError(e, getFullName());
    return passError(pointDragStep(isLinked, isFine), getFullName());
}

// The grabbed point and segment are reset only if the drag was marked active, which beginPointDrag
// does not do during an area selection. dragStarts and activePoints stay as they are.
void CControlSurfaceEvents::endPointDrag()
{
    dragState.gestureParams.clear();
    dragState.pointDrag.end();
    if (dragState.isPointDragActive)
    {
        dragState.isPointDragActive = 0;
        dragState.draggedPoint = CPointRef{};
        dragState.draggedSegment = -1;
    }
}

// Gives the pixel position of what is being dragged: a place along the segment if one is dragged
// and exactly two segment points are selected, otherwise the dragged point. Returns false and
// leaves out untouched when a reference does not resolve. Needs draggedPoint, draggedSegment and
// draggedSegmentParam to be set already.
bool CControlSurfaceEvents::getHoverAnchor(double out[2])
{
    double fx = 0.0, fy = 0.0;
    const bool onSegment =
        dragState.draggedSegment >= 0 && selection && selection->segmentPoints.count() == 2;
    if (!onSegment)
    {
        if (!isValidRef(dragState.draggedPoint))
            return false;
        const CControlSurfacePoint* p = getPoint(dragState.draggedPoint);
        if (!p)
            return false;
        fx = clamp01(p->x);
        fy = clamp01(modes.isGlueApplied ? p->glueY : p->y);
    }
    else
    {
        const CPointRef first = selection->segmentPoints[0];
        const CPointRef second = selection->segmentPoints[1];
        const CControlSurfacePoint* a = getPoint(first);
        const CControlSurfacePoint* b = getPoint(second);
        if (!a || !b)
            return false;
        // The parameter runs from the segment's from end to its to end, while the selection may
        // hold the two points the other way round. If neither end matches in order, it is
        // mirrored: 0.2 along A to B becomes 0.8 when the selection holds B, A.
        double t = dragState.draggedSegmentParam;
        if (dragState.draggedSegment < displayModel.segments.count() &&
            !(displayModel.segments[dragState.draggedSegment].from == first) &&
            !(displayModel.segments[dragState.draggedSegment].to == second))
            t = 1.0 - t;
        fx = clamp01(a->x + (b->x - a->x) * t);
        fy = clamp01(a->y + (b->y - a->y) * t);
    }
    // Maps unit coordinates into the plot, with Y flipped. For a plot at (10, 20) sized 400 by
    // 200, the point (0.25, 0.75) lands on (110, 70).
    out[0] = fx * displayModel.plotRect[2] + displayModel.plotRect[0];
    out[1] = (1.0 - fy) * displayModel.plotRect[3] + displayModel.plotRect[1];
    return true;
}

// Starts a drag in a fixed order: the tracker begins, the grabbed item is determined, the starts
// are recorded, and only then is the scale reference chosen from those starts. A grabbed reference
// with both indices negative asks for a hit test at x, y.
CError* CControlSurfaceEvents::beginPointDrag(const CPointRef& grabbed, double x, double y, double grabX,
                                              double grabY)
{
    // The drag measures from the recorded pointer position: moved for the
    // begin to the grab position and back, it starts as if pressed there.
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    CHIDInfo* hid = shared ? &shared->hid() : nullptr;
    const CViewArea* area = viewArea();
    const double* scale = area && area->root() ? area->root()->scaleRecord() : nullptr;
    // The arguments are in pixels and the recorded position is not, so the shift is divided by the
    // scale: 10 pixels at a scale of 2 move the base by 5. A missing or non-positive scale counts
    // as 1.
    const double backing = scale && scale[0] > 0.0 ? scale[0] : 1.0;
    double saved[2] = {0.0, 0.0};
    if (hid)
    {
        saved[0] = hid->baseX;
        saved[1] = hid->baseY;
        hid->baseX += (grabX - x) / backing;
        hid->baseY += (grabY - y) / backing;
    }
    CError* begun = dragState.pointDrag.begin(this, nullptr, dragState.dragAxisVertical != 0, true, false);
    // Restored before the error is checked, so a failed begin does not leave the recorded pointer
    // displaced.
    if (hid)
    {
        hid->baseX = saved[0];
        hid->baseY = saved[1];
    }
    if (begun)
        return passError(begun, getFullName());
    dragState.isDraggedSegmentRemapped = 0;
    dragState.isDragMoved = 0;

    const bool isSweeping = sweep.tempPoints.count() > 0;
    dragState.draggedSegmentParam = 0.0;
    // At most one of draggedPoint and draggedSegment is set afterwards. A sweep takes its main
    // point, a given reference is used as it is, and otherwise a point hit is preferred to a
    // segment hit. If nothing is hit, both stay empty, and pointDragStep then skips its first-move
    // work.
    if (isSweeping)
    {
        dragState.draggedPoint = sweep.mainPoint;
        dragState.draggedSegment = -1;
    }
    else if (grabbed.layer >= 0 || grabbed.point >= 0)
    {
        dragState.draggedPoint = grabbed;
        dragState.draggedSegment = -1;
    }
    else
    {
        const int hit = hitTestPoint(true, false, false, x, y, 1e10);
        if (hit >= 0)
        {
            dragState.draggedPoint = displayModel.displayPoints[hit].ref;
            dragState.draggedSegment = -1;
        }
        else
        {
            dragState.draggedPoint = CPointRef{};
            dragState.draggedSegment = hitTestSegment(true, x, y);
            if (dragState.draggedSegment >= 0 && dragState.draggedSegment < displayModel.segments.count())
            {
                double nearest[2];
                dragState.draggedSegmentParam =
                    projectOntoSegment(displayModel.segments[dragState.draggedSegment], x, y, nearest);
            }
            else
                dragState.draggedSegment = -1;
        }
    }
    const bool hasGrabbed = grabbed.layer >= 0 || grabbed.point >= 0;
    // Must follow the choice above, because the cursor offset is measured from the grabbed item.
    // With a given point or a sweep the offset stays zero.
    prepareDragValues(!hasGrabbed && !isSweeping);

    shapeDrags.scaleReferencePoint = CPointRef{};
    shapeDrags.scaleSign = 1.0;
    const int selected = selection ? selection->points.count() : 0;
    if (editSettings.isScaleMultiplePoints && !editSettings.isSimpleXyParamMode && selected >= 2)
    {
        double farthest = 0.0;
        double farY = 0.5;
        for (int i = 0; i < selected && i < dragState.dragStarts.count(); ++i)
        {
            const double d = std::abs(dragState.dragStarts[i].y - 0.5);
            if (d > farthest)
            {
                farthest = d;
                farY = dragState.dragStarts[i].y;
                shapeDrags.scaleReferencePoint = selection->points[i];
            }
        }
        const bool farBelow = farY < 0.5;
        const CPointRef reference = isValidRef(pointFocus.pendingCurrentPoint)
                                        ? pointFocus.pendingCurrentPoint
                                        : selection->currentPoint;
        bool refBelow = false;
        for (int i = 0; i < selected && i < dragState.dragStarts.count(); ++i)
            if (selection->points[i] == reference)
            {
                const double ry = dragState.dragStarts[i].y;
                // A point lying practically on the middle line has no side of its own and takes
                // that of the farthest point, which gives a sign of +1.
                refBelow = std::abs(ry - 0.5) > (std::abs(ry) + 0.5) * kEpsilon ? ry < 0.5 : farBelow;
                break;
            }
        shapeDrags.scaleSign = refBelow == farBelow ? 1.0 : -1.0;
    }
    // Rebuilt from the selection, replacing whatever the caller had put in.
    dragState.activePoints.clear();
    if (selection)
        for (const CPointRef& ref : selection->points)
            addActivePoint(ref);
    dragState.isPointDragActive = selectionArea.isSelectionArea ? 0 : 1;
    return nullptr;
}

// Records the start of each selected point and gives the tracker the box around them and the area
// they move in. Also called again within a drag, when switching on a band has changed a point's Y
// and made the recorded starts stale.
void CControlSurfaceEvents::prepareDragValues(bool withCursorOffset)
{
    dragState.cursorToPointOffset[0] = 0.0;
    dragState.cursorToPointOffset[1] = 0.0;
    double anchor[2];
    if (withCursorOffset && getHoverAnchor(anchor))
    {
        dragState.cursorToPointOffset[0] = pressState.pressPosition[0] - anchor[0];
        dragState.cursorToPointOffset[1] = pressState.pressPosition[1] - anchor[1];
    }
    dragState.dragStarts.clear();
    // Clears slots left by an earlier selection, so points outside this one refer to entry 0.
    for (int l = 0; l < layerCount(); ++l)
        for (int i = 0; i < layer(l)->points.count(); ++i)
            layer(l)->points[i].dragSlot = 0;
    double box[4] = {1.0, 0.0, 1.0, 0.0}; // x min, x max, (1 - y) min, (1 - y) max
    bool any = false;
    const int selected = selection ? selection->points.count() : 0;
    for (int i = 0; i < selected; ++i)
    {
        // The entry is added before the point is looked up, so a reference that does not resolve
        // still takes a place and dragStarts keeps the selection's indices.
        CDragStart& start = dragState.dragStarts.add();
        start = CDragStart{0.0, 0.0};
        CControlSurfacePoint* p = getPoint(selection->points[i]);
        if (!p)
            continue;
        const double sx = clamp01(p->x);
        const double sy = clampToUnit(modes.isGlueApplied ? p->rawY : p->y);
        start = CDragStart{sx, sy};
        // Only points that resolve get a value, so the slot comes from the count after the add and
        // may differ from i.
        dragState.pointDrag.values.add();
        p->dragSlot = uint32_t(dragState.pointDrag.values.count() - 1);
        if (!any)
        {
            box[0] = box[1] = sx;
            box[2] = box[3] = 1.0 - sy;
            any = true;
        }
        box[0] = std::min(box[0], sx);
        box[1] = std::max(box[1], sx);
        box[2] = std::min(box[2], 1.0 - sy);
        box[3] = std::max(box[3], 1.0 - sy);
    }
    if (!any)
        box[0] = 1.0, box[1] = 0.0, box[2] = 1.0, box[3] = 0.0;
    const double pw = displayModel.plotRect[2], ph = displayModel.plotRect[3];
    platform::CSurfaceRect item;
    // The box holds X and 1 - Y as plot fractions. Starts (0.2, 0.9) and (0.6, 0.4) give 0.2 to
    // 0.6 across and 0.1 to 0.6 down, which is 200 by 100 pixels on a plot of 500 by 200.
    item.x = displayModel.plotRect[0] + box[0] * pw;
    item.y = displayModel.plotRect[1] + box[2] * ph;
    item.width = (box[1] - box[0]) * pw;
    item.height = (box[3] - box[2]) * ph;
    platform::CSurfaceRect container;
    container.x = displayModel.plotRect[0];
    container.y = displayModel.plotRect[1];
    container.width = pw;
    container.height = ph;
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (modes.isGlueApplied && active && active->UIParamY && active->minMaxY.owner)
        if (CMinMax* mm = active->minMaxY.get())
        {
            const double mn = mm->minValue(), mx = mm->maxValue();
            // An empty axis range has no scale: the container stays the plot.
            if (mx - mn != 0.0 && std::isfinite(mx - mn))
            {
                // With glue the container spans the parameter's whole range, not just the part the
                // axis shows. If the axis runs from -10 to 10 and the parameter from -20 to 20,
                // the height is 40 / 20, twice the plot.
                const double d0 = active->UIParamY->normToDisplay(0, 0.0);
                const double d1 = active->UIParamY->normToDisplay(0, 1.0);
                container.y = (d0 - mn) / (mx - mn) * ph;
                container.height = (d1 - d0) / (mx - mn) * ph;
            }
        }
    dragState.pointDrag.setBounds(container, item);
}

// Moves the selected points by one motion. Positions are computed from dragStarts and not from the
// last step, so a point held back by a limit picks up the pointer again once the pointer returns.
// Needs a drag begun by beginPointDrag.
CError* CControlSurfaceEvents::pointDragStep(bool isLinked, bool isFine)
{
    const double pw = displayModel.plotRect[2], ph = displayModel.plotRect[3];
    // The steps below divide by the plot size, so a plot under one pixel moves nothing.
    if (pw < 1.0 || ph < 1.0)
        return nullptr;
    const int selected = selection ? selection->points.count() : 0;
    if (modes.isGlueApplied && selection)
        if (const CControlSurfacePoint* current = getPoint(selection->currentPoint))
            for (int i = 0; i < selected; ++i)
                if (const CControlSurfacePoint* p = getPoint(selection->points[i]))
                    if (int(p->dragSlot) < dragState.pointDrag.values.count())
                    {
                        // The slope comes from the current point for the whole selection, not from
                        // each point itself.
                        dragState.pointDrag.values[int(p->dragSlot)].scaleX = current->glueSlope;
                        dragState.pointDrag.values[int(p->dragSlot)].scaleY = 1.0;
                    }
    dragState.pointDrag.applyMouseMove(isFine, false);
    // Less than one pixel from the start counts as a press without a drag, so the points and their
    // parameters are left untouched.
    if (dragState.pointDrag.getDistanceFromStart() < 1.0)
        return nullptr;
    dragState.pointDrag.wrapMouseCursor();

    // Done once per drag, on the first motion that counts; beginPointDrag clears the flag. It
    // switches on the bands of the selected points and collects the parameters that the gesture
    // will change.
    if (!dragState.isDragMoved && (isValidRef(dragState.draggedPoint) || dragState.draggedSegment >= 0))
    {
        dragState.isDragMoved = 1;
        for (int i = 0; i < selected; ++i)
        {
            const CPointRef ref = selection->points[i];
            if (!isValidRef(ref))
                continue;
            CControlSurfaceLayerData* data = layer(ref.layer);
            // The toggle's own flag tells only glued layouts; whether the band
            // was switched on is read from its type before and after.
            const auto typeOf = [data, &ref]
            {
                return data && data->UIParamFilterMode
                           ? std::lround(data->UIParamFilterMode->getValue(ref.point, -1).v[0])
                           : -1L;
            };
            const long before = typeOf();
            bool changed = false;
            if (CError* e = toggleFilterType(ref, true, i == selected - 1, changed))
                return passError(e, getFullName());
            // Switched on means that the toggle says so or that the type went from 0 to something
            // else. Without a filter mode parameter both readings are -1, so only the toggle's
            // flag can count.
            const bool switchedOn = changed || (before == 0 && typeOf() != 0);
            CControlSurfacePoint* p = getPoint(ref);
            // A band switched on starts its drag on the middle line.
            if (switchedOn && data && data->UIParamY && p)
            {
                // The parameter joins the change group before its value is written.
                changeGroup.addParam(data->UIParamY);
                CUIParamValue half;
                half.v[0] = 0.5;
                data->UIParamY->setNormValue(ref.point, -1, half);
                p->y = 0.5;
                p->rawY = 0.5;
                // The recorded start still holds the old Y. Without taking the starts again, the
                // code below would put the point back relative to it and lose the middle line.
                prepareDragValues(true);
                flagPointDirty(ref);
            }
        }
        // The layer comes from the from end of a dragged segment or else from the dragged point,
        // and its existing parameters become the gesture's parameters.
        int draggedLayer = -1;
        if (dragState.draggedSegment >= 0)
            draggedLayer = dragState.draggedSegment < displayModel.segments.count()
                               ? displayModel.segments[dragState.draggedSegment].from.layer
                               : -1;
        else if (isValidRef(dragState.draggedPoint))
            draggedLayer = dragState.draggedPoint.layer;
        CControlSurfaceLayerData* data = draggedLayer >= 0 ? layer(draggedLayer) : nullptr;
        if (!data)
            return nullptr;
        dragState.gestureParams.clear();
        for (CUIParam* param :
             {data->UIParamXY, data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn})
            if (param)
            {
                dragState.gestureParams.add(param);
                changeGroup.addParam(param);
            }
    }

    const double scale = dragState.pointDrag.step;
    // One vertical offset serves all the points. Pixels grow downward, so it is subtracted: 20
    // pixels on a plot 200 high, at a step of 1, take a point from 0.5 to 0.4.
    const double dy = scale * dragState.pointDrag.values[0].valueY / ph;
    const bool scaleMode =
        editSettings.isScaleMultiplePoints && !editSettings.isSimpleXyParamMode && selected >= 2;
    double factor = 1.0;
    if (scaleMode)
        for (int i = 0; i < selected; ++i)
            if (selection->points[i] == shapeDrags.scaleReferencePoint)
            {
                if (getPoint(shapeDrags.scaleReferencePoint) && i < dragState.dragStarts.count())
                {
                    // The factor is the reference's new distance from the middle line divided by
                    // its old one. From 0.8, r is 0.3; moving up by 0.1 gives 0.4 / 0.3, about
                    // 1.33, and a point at 0.65 goes to 0.7. A reference on the middle line has r
                    // = 0, fails the test and keeps the factor at 1, which avoids a division by
                    // zero.
                    const double r = dragState.dragStarts[i].y - 0.5;
                    if (std::abs(r) * kEpsilon < std::abs(r))
                        factor =
                            (r - scale * dragState.pointDrag.values[0].rawY / ph * shapeDrags.scaleSign) / r;
                }
                break;
            }

    const bool isSweeping = sweep.tempPoints.count() > 0;
    bool anyDragSegments = false;
    for (int i = 0; i < selected; ++i)
    {
        const CPointRef ref = selection->points[i];
        CControlSurfacePoint* p = getPoint(ref);
        CControlSurfaceLayerData* data = p ? layer(ref.layer) : nullptr;
        if (!p || !data)
            continue;
        anyDragSegments = anyDragSegments || data->isDragSegments;
        const bool hasStart = i < dragState.dragStarts.count();
        // In simple XY mode the first and last points of a layer keep their X, except on the
        // sweep's temporary layer.
        const bool isEnd = ref.point == 0 || ref.point == data->pointCount - 1;
        const bool fixedX =
            p->isFixedX || (editSettings.isSimpleXyParamMode && ref.layer != sweep.tempPointLayer && isEnd);
        const auto neighbour = [&](int index) -> const CControlSurfacePoint*
        {
            // Null beyond either end of the layer, so a missing neighbour sets no limit.
            return index >= 0 && index < data->pointCount ? getPoint(CPointRef{ref.layer, index}) : nullptr;
        };
        const bool spaced = data->minDistance > 0.0;
        if (!fixedX)
        {
            double x = p->x;
            if (hasStart)
            {
                // With glue each point has its own horizontal offset; otherwise entry 0 is shared.
                // A slot out of range falls back to entry 0.
                const int slot = modes.isGlueApplied ? int(p->dragSlot) : 0;
                const CDragValue& v =
                    dragState.pointDrag.values[slot < dragState.pointDrag.values.count() ? slot : 0];
                x = dragState.dragStarts[i].x + scale * v.valueX / pw;
            }
            // Keeps inner points 0.001 away from the layer's end points, so a drag cannot carry
            // them past an end.
            if (editSettings.isSimpleXyParamMode && !isSweeping && data->pointCount > 0)
            {
                if (const CControlSurfacePoint* first = neighbour(0))
                    x = std::max(x, first->x + 0.001);
                if (const CControlSurfacePoint* last = neighbour(data->pointCount - 1))
                    x = std::min(x, last->x - 0.001);
            }
            // Horizontal layers keep the distance along X and vertical ones along Y, further down.
            // With a distance of 0.05 and neighbours at 0.3 and 0.5, X stays within 0.35 to 0.45.
            // The upper limit is applied last and wins if the gap is too small for both.
            if (!data->isVertical && spaced)
            {
                if (const CControlSurfacePoint* lower = neighbour(ref.point - 1))
                    x = std::max(x, lower->x + data->minDistance);
                if (const CControlSurfacePoint* higher = neighbour(ref.point + 1))
                    x = std::min(x, higher->x - data->minDistance);
            }
            x = clamp01(x);
            // std::clamp requires its lower bound not to exceed the upper one, which the std::max
            // ensures.
            x = std::clamp(x, normToView(false, ref.layer, 0.0),
                           std::max(normToView(false, ref.layer, 0.0), normToView(false, ref.layer, 1.0)));
            p->x = x;
            p->rawX = x;
            if (CError* e = glueToGraph())
                return passError(e, getFullName());
            flagPointDirty(ref);
        }
        if (!p->isFixedY)
        {
            double y = p->y;
            // Scaling multiplies the distance from the middle line; a plain drag shifts by the
            // common offset.
            if (hasStart)
                y = scaleMode ? (dragState.dragStarts[i].y - 0.5) * factor + 0.5
                              : dragState.dragStarts[i].y - dy;
            if (data->isVertical && spaced)
            {
                if (const CControlSurfacePoint* lower = neighbour(ref.point - 1))
                    y = std::max(y, lower->y + data->minDistance);
                if (const CControlSurfacePoint* higher = neighbour(ref.point + 1))
                    y = std::min(y, higher->y - data->minDistance);
            }
            // With glue Y is not limited here. The two bounds are put in order first because the
            // view mapping may run downward.
            if (!modes.isGlueApplied)
            {
                y = clamp01(y);
                const double lo = normToView(true, ref.layer, 0.0), hi = normToView(true, ref.layer, 1.0);
                y = std::clamp(y, std::min(lo, hi), std::max(lo, hi));
            }
            p->y = y;
            p->rawY = y;
            flagPointDirty(ref);
        }
        const int linked = isLinked ? findLayer(data->linkedLayer) : -1;
        // Movement for the linked layer is summed from each motion's delta, in one record per
        // layer and point, instead of being derived from the start. A fixed axis does not raise
        // its moves flag, but a flag raised earlier stays.
        if (linked >= 0)
        {
            CLinkedOffset* record = nullptr;
            for (CLinkedOffset& o : writeBack.linkedLayerOffsets)
                if (o.layer == linked && o.point == ref.point)
                {
                    record = &o;
                    break;
                }
            if (!record)
                record = &writeBack.linkedLayerOffsets.add(CLinkedOffset{0.0, 0.0, 0, 0, linked, ref.point});
            record->movesX = p->isFixedX ? record->movesX : 1;
            record->movesY = p->isFixedY ? record->movesY : 1;
            record->dx -= scale * dragState.pointDrag.values[0].deltaX / pw;
            record->dy -= scale * dragState.pointDrag.values[0].deltaY / ph;
        }
    }
    // The sort renumbers references but leaves the dirty maps' keys alone.
    CArray<int32_t> keys;
    for (const auto& entry : writeBack.dirtyLayers)
        keys.add(entry.key);
    for (const auto& entry : writeBack.dirtyPoints)
        keys.add(entry.key);
    // The keys are collected first, so no sort runs while a dirty map is being walked. Sorting
    // waits until all points have moved, because renumbering inside the loop would make the
    // selection indices and dragStarts disagree.
    for (int32_t k : keys)
        sortPoints(k);
    updateScrollOffsets();
    // Here the edits are flushed on every step in simple XY mode as soon as one moved point's
    // layer drags segments.
    if (editSettings.isSimpleXyParamMode && anyDragSegments)
        if (CError* e = flushPointEdits())
            return passError(e, getFullName());
    return nullptr;
}

// Spans the rectangle between the fixed start corner and the pointer, whichever way it was pulled.
// From a start at 100, a pointer at 150 gives 100 with a width of 51, and a pointer at 40 gives 40
// with a width of 60.
CError* CControlSurfaceEvents::updateSelectionArea(double x, double y)
{
    // The pixel under the pointer belongs to the area.
    const double endX = selectionArea.selectionAreaStart[0] < x ? x + 1.0 : x;
    const double endY = selectionArea.selectionAreaStart[1] < y ? y + 1.0 : y;
    selectionArea.selectionAreaRect[0] = std::min(selectionArea.selectionAreaStart[0], endX);
    selectionArea.selectionAreaRect[1] = std::min(selectionArea.selectionAreaStart[1], endY);
    selectionArea.selectionAreaRect[2] = std::abs(endX - selectionArea.selectionAreaStart[0]);
    selectionArea.selectionAreaRect[3] = std::abs(endY - selectionArea.selectionAreaStart[1]);
    // The rectangle is in view pixels; clip rectangles are given in units.
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    const double a = s > 0.0 ? s : 1.0;
    setClipRect(selectionArea.selectionAreaClip, selectionArea.selectionAreaRect[0] / a,
                selectionArea.selectionAreaRect[1] / a, selectionArea.selectionAreaRect[2] / a,
                selectionArea.selectionAreaRect[3] / a);
    // The edge images are aligned to the clip rectangle, so it has to be set first.
    getAlignedImageCoords(50, false, -1, -1, selectionArea.selectionAreaClip,
                          selectionArea.selectionAreaEdges[0]);
    getAlignedImageCoords(50, false, 1, 1, selectionArea.selectionAreaClip,
                          selectionArea.selectionAreaEdges[1]);
    getAlignedImageCoords(60, false, -1, -1, selectionArea.selectionAreaClip,
                          selectionArea.selectionAreaEdges[2]);
    getAlignedImageCoords(60, false, 1, 1, selectionArea.selectionAreaClip,
                          selectionArea.selectionAreaEdges[3]);
    invalidate();
    CView* label = gestureState.isZoomRectangle && linkTargets.zoomInLabel.owner
                       ? linkTargets.zoomInLabel.get()
                       : nullptr;
    if (!label)
        return nullptr;
    const double w = selectionArea.selectionAreaRect[2];
    // The test is on the diagonal of a square as wide as the area, so the label appears from a
    // width of about 7.07: 7 gives 9.9 and hides it, 8 gives 11.3 and shows it.
    const bool hidden = std::sqrt(2.0 * w * w) < 10.0;
    if (CError* e = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
        return passError(e, getFullName());
    if (!hidden && label->viewArea())
    {
        // The label sits just inside the area's top left corner, with margins that grow with the
        // interface scale. While hidden it is not moved.
        const double s = scaleFactor();
        label->viewArea()->setOuterBorderLeft(selectionArea.selectionAreaRect[0] + 4.0 * s);
        label->viewArea()->setOuterBorderTop(selectionArea.selectionAreaRect[1] + s);
    }
    return nullptr;
}

} // namespace zun
