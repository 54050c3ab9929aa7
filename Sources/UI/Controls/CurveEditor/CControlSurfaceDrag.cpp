// The curve editor's pointer presence and motion: hover, the choice of the
// gesture a motion continues, and the drags of points, groups and segments.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

double clamp01(double v)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

constexpr double kEpsilon = 2.2204461e-16;
constexpr int kButtonL = 76;

} // namespace

CError* CControlSurfaceEvents::onMouseEnter()
{
    // Neither the view's commands nor its hover state: the points are the hover.
    isPointerOutside = 0;
    scheduleExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseExit()
{
    activePoints.clear();
    hoveredPoint = CPointRef{};
    isCurrentGraphPointPending = 1;
    invalidate();
    snapPoint[0] = 0.0;
    snapPoint[1] = 0.0;
    hoveredSegment = -1;
    isPointerOutside = 1;
    scheduleExportedReadouts();
    invalidateChangedPoints();
    return nullptr;
}

void CControlSurfaceEvents::addActivePoint(const CPointRef& ref)
{
    activePoints.add(ref);
}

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
    const bool fine = isShift || (isSliderMode && button == kButtonL && isR);
    const bool isSweeping = sweep.tempPoints.count() > 0;

    if (isPanning)
    {
        pointDrag.applyMouseMove(fine, false);
        pointDrag.wrapMouseCursor();
        const CDragValue& v = pointDrag.values[0];
        const double w = plotRect[2], h = plotRect[3];
        return passError(panScrollerViews(pointDrag.step * v.deltaX / w, pointDrag.step * v.deltaY / h),
                         getFullName());
    }

    // A lock re-bases the axis so that the frozen coordinate stays where it is.
    const auto setLock = [this](bool isY, bool lock, bool zeroHold)
    {
        bool& flag = isY ? pointDrag.lockY : pointDrag.lockX;
        if (flag == lock)
            return;
        flag = lock;
        for (int i = 0; i < pointDrag.values.count(); ++i)
        {
            CDragValue& v = pointDrag.values[i];
            double& hold = isY ? v.lockValueY : v.lockValueX;
            double& rawHold = isY ? v.lockTotalY : v.lockTotalX;
            hold = zeroHold ? 0.0 : (isY ? v.valueY : v.valueX);
            rawHold = zeroHold ? 0.0 : (isY ? v.totalY : v.totalX);
        }
    };
    if (!isSliderMode && !isSweeping)
    {
        setLock(false, isCtrl && !isAlt, false);
        setLock(true, isCtrl && isAlt, false);
    }
    if (pointDrag.isActive())
    {
        if (draggedSegment >= 0)
            setLock(false, !isCtrl, true);
        else if (isSimpleXyParamMode && isDrawSegments && selection && selection->points.count() >= 2)
        {
            const int layerIndex = selection->points[0].layer;
            int shown = 0;
            for (int i = 0; i < displayPoints.count(); ++i)
                shown += displayPoints[i].ref.layer == layerIndex ? 1 : 0;
            if (shown >= 3)
                setLock(true, !isCtrl, true);
        }
    }

    const bool open = !isSimpleXyParamMode || isSweeping;
    const bool bwByButtons = isL && isR && button == kButtonL && open;
    const bool bwByAlt = isL && !isR && button == kButtonL && isAlt && !isCtrl && open;
    const bool dynamics = isL && isR && isCtrl && open;
    if (isBandwidthDragging && !bwByButtons && !bwByAlt)
        if (CError* e = endBandwidthDrag())
            return passError(e, getFullName());
    if (isDynamicsDragging && !dynamics)
        if (CError* e = endDynamicsDrag())
            return passError(e, getFullName());

    CError* e = nullptr;
    bool isHover = false;
    bool isStroke = false;
    if (!isSliderMode && dynamics && activePoints.count() > 0)
        e = dynamicsDragStep(isShift);
    else if (!isSliderMode && (bwByButtons || bwByAlt) && activePoints.count() > 0)
        e = bandwidthDragStep(isShift);
    else if (isBandwidthDragging || isDynamicsDragging)
    {
    }
    else if (isFreeformStroke)
    {
        isStroke = true;
        e = freeformStrokeTo(isCtrl, x, y);
    }
    else if (isPendingSnapAdd && std::hypot(x - pressPosition[0], y - pressPosition[1]) > 1.0)
        e = snapAdd(x, y, isSliderMode && isCtrl, fine);
    else if (isSelectionArea)
        e = updateSelectionArea(x, y);
    else if (isButtonHeld)
        e = pointDragStep(isSliderMode && isCtrl, fine);
    else
    {
        isHover = true;
        updatePointerTarget(x, y);
    }
    if (e)
        return passError(e, getFullName());
    if (isStroke || (!isHover && isButtonHeld))
        invalidateChangedPoints();
    scheduleExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::snapAdd(double x, double y, bool isLinked, bool isFine)
{
    isPendingSnapAdd = 0;
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (!active || active->isPointsHidden)
        return nullptr;
    gestureParams.clear();
    endPointDrag();
    const double width = lastTotalArea().width;
    const double height = lastTotalArea().height;
    const double px = snapPoint[0] * width;
    const double py = isSimpleXyParamMode ? (1.0 - snapPoint[1]) * height : 0.5 * height;
    if (CError* e = addPoint(activeLayer, false, -1, px, py))
        return passError(e, getFullName());
    snapPoint[0] = 0.0;
    snapPoint[1] = 0.0;
    if (selection)
    {
        selection->clear(true);
        selection->add(newPoint, true);
    }
    activePoints.clear();
    addActivePoint(newPoint);
    hoveredPoint = newPoint;
    if (CError* e = beginPointDrag(newPoint, x, y, pressPosition[0], pressPosition[1]))
        return passError(e, getFullName());
    return passError(pointDragStep(isLinked, isFine), getFullName());
}

void CControlSurfaceEvents::endPointDrag()
{
    gestureParams.clear();
    pointDrag.end();
    if (isPointDragActive)
    {
        isPointDragActive = 0;
        draggedPoint = CPointRef{};
        draggedSegment = -1;
    }
}

bool CControlSurfaceEvents::getHoverAnchor(double out[2])
{
    double fx = 0.0, fy = 0.0;
    const bool onSegment = draggedSegment >= 0 && selection && selection->segmentPoints.count() == 2;
    if (!onSegment)
    {
        if (!isValidRef(draggedPoint))
            return false;
        const CControlSurfacePoint* p = getPoint(draggedPoint);
        if (!p)
            return false;
        fx = clamp01(p->x);
        fy = clamp01(isGlueApplied ? p->glueY : p->y);
    }
    else
    {
        const CPointRef first = selection->segmentPoints[0];
        const CPointRef second = selection->segmentPoints[1];
        const CControlSurfacePoint* a = getPoint(first);
        const CControlSurfacePoint* b = getPoint(second);
        if (!a || !b)
            return false;
        double t = draggedSegmentParam;
        if (draggedSegment < segments.count() && !(segments[draggedSegment].from == first) &&
            !(segments[draggedSegment].to == second))
            t = 1.0 - t;
        fx = clamp01(a->x + (b->x - a->x) * t);
        fy = clamp01(a->y + (b->y - a->y) * t);
    }
    out[0] = fx * plotRect[2] + plotRect[0];
    out[1] = (1.0 - fy) * plotRect[3] + plotRect[1];
    return true;
}

CError* CControlSurfaceEvents::beginPointDrag(const CPointRef& grabbed, double x, double y, double grabX,
                                              double grabY)
{
    // The drag measures from the recorded pointer position: moved for the
    // begin to the grab position and back, it starts as if pressed there.
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    CHIDInfo* hid = shared ? &shared->hid() : nullptr;
    const CViewArea* area = viewArea();
    const double* scale = area && area->root() ? area->root()->scaleRecord() : nullptr;
    const double backing = scale && scale[0] > 0.0 ? scale[0] : 1.0;
    double saved[2] = {0.0, 0.0};
    if (hid)
    {
        saved[0] = hid->baseX;
        saved[1] = hid->baseY;
        hid->baseX += (grabX - x) / backing;
        hid->baseY += (grabY - y) / backing;
    }
    CError* begun = pointDrag.begin(this, nullptr, dragAxisVertical != 0, true, false);
    if (hid)
    {
        hid->baseX = saved[0];
        hid->baseY = saved[1];
    }
    if (begun)
        return passError(begun, getFullName());
    isDraggedSegmentRemapped = 0;
    isDragMoved = 0;

    const bool isSweeping = sweep.tempPoints.count() > 0;
    draggedSegmentParam = 0.0;
    if (isSweeping)
    {
        draggedPoint = sweep.mainPoint;
        draggedSegment = -1;
    }
    else if (grabbed.layer >= 0 || grabbed.point >= 0)
    {
        draggedPoint = grabbed;
        draggedSegment = -1;
    }
    else
    {
        const int hit = hitTestPoint(true, false, false, x, y, 1e10);
        if (hit >= 0)
        {
            draggedPoint = displayPoints[hit].ref;
            draggedSegment = -1;
        }
        else
        {
            draggedPoint = CPointRef{};
            draggedSegment = hitTestSegment(true, x, y);
            if (draggedSegment >= 0 && draggedSegment < segments.count())
            {
                double nearest[2];
                draggedSegmentParam = projectOntoSegment(segments[draggedSegment], x, y, nearest);
            }
            else
                draggedSegment = -1;
        }
    }
    const bool hasGrabbed = grabbed.layer >= 0 || grabbed.point >= 0;
    prepareDragValues(!hasGrabbed && !isSweeping);

    scaleReferencePoint = CPointRef{};
    scaleSign = 1.0;
    const int selected = selection ? selection->points.count() : 0;
    if (isScaleMultiplePoints && !isSimpleXyParamMode && selected >= 2)
    {
        double farthest = 0.0;
        double farY = 0.5;
        for (int i = 0; i < selected && i < dragStarts.count(); ++i)
        {
            const double d = std::abs(dragStarts[i].y - 0.5);
            if (d > farthest)
            {
                farthest = d;
                farY = dragStarts[i].y;
                scaleReferencePoint = selection->points[i];
            }
        }
        const bool farBelow = farY < 0.5;
        const CPointRef reference =
            isValidRef(pendingCurrentPoint) ? pendingCurrentPoint : selection->currentPoint;
        bool refBelow = false;
        for (int i = 0; i < selected && i < dragStarts.count(); ++i)
            if (selection->points[i] == reference)
            {
                const double ry = dragStarts[i].y;
                refBelow = std::abs(ry - 0.5) > (std::abs(ry) + 0.5) * kEpsilon ? ry < 0.5 : farBelow;
                break;
            }
        scaleSign = refBelow == farBelow ? 1.0 : -1.0;
    }
    activePoints.clear();
    if (selection)
        for (const CPointRef& ref : selection->points)
            addActivePoint(ref);
    isPointDragActive = isSelectionArea ? 0 : 1;
    return nullptr;
}

void CControlSurfaceEvents::prepareDragValues(bool withCursorOffset)
{
    cursorToPointOffset[0] = 0.0;
    cursorToPointOffset[1] = 0.0;
    double anchor[2];
    if (withCursorOffset && getHoverAnchor(anchor))
    {
        cursorToPointOffset[0] = pressPosition[0] - anchor[0];
        cursorToPointOffset[1] = pressPosition[1] - anchor[1];
    }
    dragStarts.clear();
    for (int l = 0; l < layerCount(); ++l)
        for (int i = 0; i < layer(l)->points.count(); ++i)
            layer(l)->points[i].dragSlot = 0;
    double box[4] = {1.0, 0.0, 1.0, 0.0}; // x min, x max, (1 - y) min, (1 - y) max
    bool any = false;
    const int selected = selection ? selection->points.count() : 0;
    for (int i = 0; i < selected; ++i)
    {
        CDragStart& start = dragStarts.add();
        start = CDragStart{0.0, 0.0};
        CControlSurfacePoint* p = getPoint(selection->points[i]);
        if (!p)
            continue;
        const double sx = clamp01(p->x);
        const double sy = clampToUnit(isGlueApplied ? p->rawY : p->y);
        start = CDragStart{sx, sy};
        pointDrag.values.add();
        p->dragSlot = uint32_t(pointDrag.values.count() - 1);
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
    const double pw = plotRect[2], ph = plotRect[3];
    platform::CSurfaceRect item;
    item.x = plotRect[0] + box[0] * pw;
    item.y = plotRect[1] + box[2] * ph;
    item.width = (box[1] - box[0]) * pw;
    item.height = (box[3] - box[2]) * ph;
    platform::CSurfaceRect container;
    container.x = plotRect[0];
    container.y = plotRect[1];
    container.width = pw;
    container.height = ph;
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (isGlueApplied && active && active->UIParamY && active->minMaxY.owner)
        if (CMinMax* mm = active->minMaxY.get())
        {
            const double mn = mm->minValue(), mx = mm->maxValue();
            // An empty axis range has no scale: the container stays the plot.
            if (mx - mn != 0.0 && std::isfinite(mx - mn))
            {
                const double d0 = active->UIParamY->normToDisplay(0, 0.0);
                const double d1 = active->UIParamY->normToDisplay(0, 1.0);
                container.y = (d0 - mn) / (mx - mn) * ph;
                container.height = (d1 - d0) / (mx - mn) * ph;
            }
        }
    pointDrag.setBounds(container, item);
}

CError* CControlSurfaceEvents::pointDragStep(bool isLinked, bool isFine)
{
    const double pw = plotRect[2], ph = plotRect[3];
    if (pw < 1.0 || ph < 1.0)
        return nullptr;
    const int selected = selection ? selection->points.count() : 0;
    if (isGlueApplied && selection)
        if (const CControlSurfacePoint* current = getPoint(selection->currentPoint))
            for (int i = 0; i < selected; ++i)
                if (const CControlSurfacePoint* p = getPoint(selection->points[i]))
                    if (int(p->dragSlot) < pointDrag.values.count())
                    {
                        pointDrag.values[int(p->dragSlot)].scaleX = current->glueSlope;
                        pointDrag.values[int(p->dragSlot)].scaleY = 1.0;
                    }
    pointDrag.applyMouseMove(isFine, false);
    if (pointDrag.getDistanceFromStart() < 1.0)
        return nullptr;
    pointDrag.wrapMouseCursor();

    if (!isDragMoved && (isValidRef(draggedPoint) || draggedSegment >= 0))
    {
        isDragMoved = 1;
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
            const bool switchedOn = changed || (before == 0 && typeOf() != 0);
            CControlSurfacePoint* p = getPoint(ref);
            // A band switched on starts its drag on the middle line.
            if (switchedOn && data && data->UIParamY && p)
            {
                changeGroup.addParam(data->UIParamY);
                CUIParamValue half;
                half.v[0] = 0.5;
                data->UIParamY->setNormValue(ref.point, -1, half);
                p->y = 0.5;
                p->rawY = 0.5;
                prepareDragValues(true);
                flagPointDirty(ref);
            }
        }
        int draggedLayer = -1;
        if (draggedSegment >= 0)
            draggedLayer = draggedSegment < segments.count() ? segments[draggedSegment].from.layer : -1;
        else if (isValidRef(draggedPoint))
            draggedLayer = draggedPoint.layer;
        CControlSurfaceLayerData* data = draggedLayer >= 0 ? layer(draggedLayer) : nullptr;
        if (!data)
            return nullptr;
        gestureParams.clear();
        for (CUIParam* param :
             {data->UIParamXY, data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn})
            if (param)
            {
                gestureParams.add(param);
                changeGroup.addParam(param);
            }
    }

    const double scale = pointDrag.step;
    const double dy = scale * pointDrag.values[0].valueY / ph;
    const bool scaleMode = isScaleMultiplePoints && !isSimpleXyParamMode && selected >= 2;
    double factor = 1.0;
    if (scaleMode)
        for (int i = 0; i < selected; ++i)
            if (selection->points[i] == scaleReferencePoint)
            {
                if (getPoint(scaleReferencePoint) && i < dragStarts.count())
                {
                    const double r = dragStarts[i].y - 0.5;
                    if (std::abs(r) * kEpsilon < std::abs(r))
                        factor = (r - scale * pointDrag.values[0].rawY / ph * scaleSign) / r;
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
        const bool hasStart = i < dragStarts.count();
        const bool isEnd = ref.point == 0 || ref.point == data->pointCount - 1;
        const bool fixedX =
            p->isFixedX || (isSimpleXyParamMode && ref.layer != sweep.tempPointLayer && isEnd);
        const auto neighbour = [&](int index) -> const CControlSurfacePoint*
        {
            return index >= 0 && index < data->pointCount ? getPoint(CPointRef{ref.layer, index}) : nullptr;
        };
        const bool spaced = data->minDistance > 0.0;
        if (!fixedX)
        {
            double x = p->x;
            if (hasStart)
            {
                const int slot = isGlueApplied ? int(p->dragSlot) : 0;
                const CDragValue& v = pointDrag.values[slot < pointDrag.values.count() ? slot : 0];
                x = dragStarts[i].x + scale * v.valueX / pw;
            }
            if (isSimpleXyParamMode && !isSweeping && data->pointCount > 0)
            {
                if (const CControlSurfacePoint* first = neighbour(0))
                    x = std::max(x, first->x + 0.001);
                if (const CControlSurfacePoint* last = neighbour(data->pointCount - 1))
                    x = std::min(x, last->x - 0.001);
            }
            if (!data->isVertical && spaced)
            {
                if (const CControlSurfacePoint* lower = neighbour(ref.point - 1))
                    x = std::max(x, lower->x + data->minDistance);
                if (const CControlSurfacePoint* higher = neighbour(ref.point + 1))
                    x = std::min(x, higher->x - data->minDistance);
            }
            x = clamp01(x);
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
            if (hasStart)
                y = scaleMode ? (dragStarts[i].y - 0.5) * factor + 0.5 : dragStarts[i].y - dy;
            if (data->isVertical && spaced)
            {
                if (const CControlSurfacePoint* lower = neighbour(ref.point - 1))
                    y = std::max(y, lower->y + data->minDistance);
                if (const CControlSurfacePoint* higher = neighbour(ref.point + 1))
                    y = std::min(y, higher->y - data->minDistance);
            }
            if (!isGlueApplied)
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
        if (linked >= 0)
        {
            CLinkedOffset* record = nullptr;
            for (CLinkedOffset& o : linkedLayerOffsets)
                if (o.layer == linked && o.point == ref.point)
                {
                    record = &o;
                    break;
                }
            if (!record)
                record = &linkedLayerOffsets.add(CLinkedOffset{0.0, 0.0, 0, 0, linked, ref.point});
            record->movesX = p->isFixedX ? record->movesX : 1;
            record->movesY = p->isFixedY ? record->movesY : 1;
            record->dx -= scale * pointDrag.values[0].deltaX / pw;
            record->dy -= scale * pointDrag.values[0].deltaY / ph;
        }
    }
    // The sort renumbers references but leaves the dirty maps' keys alone.
    CArray<int32_t> keys;
    for (const auto& entry : dirtyLayers)
        keys.add(entry.key);
    for (const auto& entry : dirtyPoints)
        keys.add(entry.key);
    for (int32_t k : keys)
        sortPoints(k);
    updateScrollOffsets();
    if (isSimpleXyParamMode && anyDragSegments)
        if (CError* e = flushPointEdits())
            return passError(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::updateSelectionArea(double x, double y)
{
    // The pixel under the pointer belongs to the area.
    const double endX = selectionAreaStart[0] < x ? x + 1.0 : x;
    const double endY = selectionAreaStart[1] < y ? y + 1.0 : y;
    selectionAreaRect[0] = std::min(selectionAreaStart[0], endX);
    selectionAreaRect[1] = std::min(selectionAreaStart[1], endY);
    selectionAreaRect[2] = std::abs(endX - selectionAreaStart[0]);
    selectionAreaRect[3] = std::abs(endY - selectionAreaStart[1]);
    // The rectangle is in view pixels; clip rectangles are given in units.
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    const double a = s > 0.0 ? s : 1.0;
    setClipRect(selectionAreaClip, selectionAreaRect[0] / a, selectionAreaRect[1] / a,
                selectionAreaRect[2] / a, selectionAreaRect[3] / a);
    getAlignedImageCoords(50, false, -1, -1, selectionAreaClip, selectionAreaEdges[0]);
    getAlignedImageCoords(50, false, 1, 1, selectionAreaClip, selectionAreaEdges[1]);
    getAlignedImageCoords(60, false, -1, -1, selectionAreaClip, selectionAreaEdges[2]);
    getAlignedImageCoords(60, false, 1, 1, selectionAreaClip, selectionAreaEdges[3]);
    invalidate();
    CView* label = isZoomRectangle && zoomInLabel.owner ? zoomInLabel.get() : nullptr;
    if (!label)
        return nullptr;
    const double w = selectionAreaRect[2];
    const bool hidden = std::sqrt(2.0 * w * w) < 10.0;
    if (CError* e = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
        return passError(e, getFullName());
    if (!hidden && label->viewArea())
    {
        const double s = scaleFactor();
        label->viewArea()->setOuterBorderLeft(selectionAreaRect[0] + 4.0 * s);
        label->viewArea()->setOuterBorderTop(selectionAreaRect[1] + s);
    }
    return nullptr;
}

} // namespace zun
