// The curve editor's left button: which gesture a press starts, how the
// release ends it and names its undo entry, and the double click.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zun
{

namespace
{

bool isNonZero(double v)
{
    return std::abs(v) * 2.2204461e-16 < std::abs(v);
}

// The selection's operations change its list while a walk goes on.
void copyRefs(const CArray<CPointRef>& from, CArray<CPointRef>& to)
{
    to.clear();
    for (const CPointRef& ref : from)
        to.add(ref);
}

// Keeps the first error; later ones are reported and dropped.
void keepFirst(CError*& first, CError* e)
{
    if (!e)
        return;
    if (!first)
    {
        first = e;
        return;
    }
    reportAndDeleteErrors(e);
}

} // namespace

void CControlSurfaceEvents::listenUpdateTimer(bool listen)
{
    if (!updateTimer.owner || !updateTimer.get())
        return;
    const CString path = updateTimer.get()->getFullName();
    if (listen)
        listenObject(path, CString("tick"), CString("update-timer"));
    else
        unlistenObject(path, CString("tick"));
}

CError* CControlSurfaceEvents::onMousePress(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-press"), &args))
        return passError(e, getFullName());
    const bool isAlt = argBool(args, "is-alt");
    const bool isCtrl = argBool(args, "is-ctrl");
    const bool isShift = argBool(args, "is-shift");
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    pressPosition[0] = x;
    pressPosition[1] = y;
    isDoubleClickPress = argBool(args, "is-double-click") ? 1 : 0;

    if (isAlt && isZoomingEnabled && isDoubleClickPress)
    {
        isZoomRectangle = 0;
        return passError(resetZoom(), getFullName());
    }
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (isSimpleXyParamMode && active && active->isFreeformDrawing && !isCtrl && !isShift)
    {
        if (CError* e = startStroke(false, x, y))
            return passError(e, getFullName());
        listenUpdateTimer(true);
        return nullptr;
    }
    if (isDoubleClickPress)
    {
        bool handled = false;
        if (CError* e = handleDoubleClick(isCtrl, handled, x, y))
            return passError(e, getFullName());
        if (handled)
            return nullptr;
    }
    if (!selection)
        return nullptr;

    selection->save();
    hadSelectionAtPress = selection->points.count() > 0 ? 1 : 0;
    isSelectionArea = 0;
    if (selection->isSelectedPointAt(x, y))
    {
        if (!isShift && selection->points.count() < 2)
            selection->clear(hitTestPoint(true, false, false, x, y, 1e10) < 0);
        if (CError* e = selection->clickSelect(isShift, 1, true, x, y))
            return passError(e, getFullName());
    }
    else if (CError* e = pressOutsideSelection(isShift, x, y))
        return passError(e, getFullName());

    beginParamBatch();
    isButtonHeld = 1;
    isShiftAtPress = isShift ? 1 : 0;
    if (selection->points.count() == 0)
    {
        if (isSnapAddBand && (isNonZero(snapPoint[0]) || isNonZero(snapPoint[1])))
            isPendingSnapAdd = 1;
        else
        {
            isSelectionArea = 1;
            if (isCtrl && isSweepingEnabled && !isSliderMode &&
                (!isSimpleXyParamMode || sweep.tempPointFilterMode != -1))
            {
                isSelectionArea = 0;
                if (CError* e = sweep.startSweep(x, y))
                    return passError(e, getFullName());
            }
        }
    }
    for (double& v : selectionAreaRect)
        v = 0.0;
    selectionAreaStart[0] = x;
    selectionAreaStart[1] = y;
    resetClip(selectionAreaClip);
    if (isSelectionArea && !isSelectionAreaEnabled && (!isZoomingEnabled || !isAlt))
    {
        isSelectionArea = 0;
        return nullptr;
    }
    if (CError* e = beginPointDrag(CPointRef{}, x, y, x, y))
        return passError(e, getFullName());
    if (isSelectionArea && isAlt && isZoomingEnabled)
    {
        isZoomRectangle = 1;
        zoomRectStart[0] = x / plotRect[2];
        zoomRectStart[1] = y / plotRect[3];
    }
    listenUpdateTimer(true);
    scheduleExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::pressOutsideSelection(bool isShift, double x, double y)
{
    const int before = selection->points.count();
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    const bool onSegment = hitTestSegment(true, x, y) >= 0;
    if (!isShift)
    {
        selection->pointsBeforeSegment.clear();
        for (const CPointRef& ref : selection->points)
            selection->pointsBeforeSegment.add(ref);
        if (!onSegment)
            selection->clear(hit < 0);
    }
    if (onSegment && selection->points.count() == 1)
        selection->clear(true);
    if (CError* e = selection->clickSelect(isShift, 1, true, x, y))
        return passError(e, getFullName());
    if (isShift && selection->points.count() == before)
        isSelectionArea = 1;
    return nullptr;
}

CError* CControlSurfaceEvents::handleDoubleClick(bool isCtrl, bool& handled, double x, double y)
{
    handled = false;
    if (isSliderMode)
    {
        resetPointAt(isCtrl, x, y);
        handled = true;
        return nullptr;
    }
    if (!selection)
        return nullptr;
    if (isCtrl)
    {
        CArray<CPointRef> points;
        copyRefs(selection->points, points);
        for (const CPointRef& ref : points)
        {
            if (isSimpleXyParamMode)
            {
                if (CError* e = resetSimpleXYEndpoint(ref))
                    return passError(e, getFullName());
                continue;
            }
            CControlSurfaceLayerData* data = layer(ref.layer);
            if (data && data->UIParamY)
            {
                changeGroup.addParam(data->UIParamY);
                data->UIParamY->resetToDefault(ref.point, true, false, -1, CUIParamChangeGroup::kNone);
            }
        }
        changeGroup.commit(CString());
        isReleaseConsumed = 1;
        handled = true;
        return nullptr;
    }
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    if (hit < 0)
    {
        if (!isDblclickAddPoint || layerCount() == 0)
            return nullptr;
        CControlSurfaceLayerData* active = layer(activeLayer);
        if (!active || active->isPointsHidden)
        {
            handled = true;
            return nullptr;
        }
        uint32_t used = 0, maximum = 0;
        if (CError* e = getPointCount(activeLayer, used, maximum, -1))
            return passError(e, getFullName());
        if (used >= maximum)
        {
            handled = true;
            return nullptr;
        }
        if (CError* e = addPoint(activeLayer, false, -1, x, isGlueApplied ? 0.5 * lastTotalArea().height : y))
            return passError(e, getFullName());
        handled = isValidRef(newPoint);
        return nullptr;
    }
    const CPointRef target = displayPoints[hit].ref;
    if (!isSimpleXyParamMode)
    {
        if (target.layer < 0)
            return nullptr;
        const bool off = getPointFilterMode(target) == 0;
        CArray<CPointRef> points;
        copyRefs(selection->points, points);
        for (const CPointRef& ref : points)
            if ((getPointFilterMode(ref) == 0) == off)
            {
                bool changed = false;
                if (CError* e = toggleFilterType(ref, false, false, changed))
                    return passError(e, getFullName());
            }
        if (isGluedMode)
            if (CControlSurfacePoint* p = getPoint(target))
            {
                p->isPointerPending = 1;
                flagPointDirty(target);
            }
        handled = true;
        return nullptr;
    }
    if (CError* e = removeSelectedPoints())
        return passError(e, getFullName());
    handled = true;
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseRelease(CAttrMap& args)
{
    const bool isAlt = argBool(args, "is-alt");
    const bool isShift = argBool(args, "is-shift");
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    isFreeformStroke = 0;
    if (isReleaseConsumed)
    {
        isReleaseConsumed = 0;
        return nullptr;
    }
    // Every ending step runs even when one fails, so that a failed release
    // never leaves the button held, the pointer hidden or the batch open.
    CError* first = nullptr;
    bool hasTarget = false;
    double target[2] = {0.0, 0.0};
    CGlobalSettings* settings = globalSettings.owner ? globalSettings.get() : nullptr;
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    const bool isHidden = shared && shared->hid().isCursorHidden;
    if (!(settings && settings->tabletMode) && isHidden && getHoverAnchor(target))
    {
        target[0] += cursorToPointOffset[0];
        target[1] += cursorToPointOffset[1];
        hasTarget = true;
    }
    const bool sweeping = sweep.isRunning();
    if (sweeping)
        keepFirst(first, sweep.endSweep());

    if (selection)
    {
        const CDragValue& v = pointDrag.values[0];
        const bool isClick = !isShiftAtPress && pointDrag.step * std::hypot(v.valueX, v.valueY) < 1.0 &&
                             !isBandwidthDragging && !isDynamicsDragging;
        if (!first && isClick)
        {
            const int hit = hitTestPoint(true, false, false, x, y, 1e10);
            if (hit < 0 || !selection->contains(displayPoints[hit].ref))
                selection->clear(true);
            if (!(isSimpleXyParamMode && isValidRef(newPoint)))
                keepFirst(first, selection->clickSelect(false, 1, false, x, y));
            CControlSurfaceLayerData* active = layer(activeLayer);
            if (!first && !isAlt && !isDoubleClickPress && !hadSelectionAtPress &&
                (selectionAreaRect[2] < 1e-5 || selectionAreaRect[3] < 1e-5) &&
                selection->points.count() == 0 && layerCount() > 0 && !isPendingSnapAdd && active &&
                active->UIParamReset)
                active->UIParamReset->setValue(0, -1, CUIParamValue{});
        }
        hadSelectionAtPress = 0;
        if (!first)
        {
            if (!isSelectionArea)
                selection->restoreAfterSegment();
            else if (isZoomRectangle)
                keepFirst(first, zoomToRectangle(x / plotRect[2], y / plotRect[3]));
            else
            {
                for (int i = 0; i < displayPoints.count(); ++i)
                {
                    const CControlSurfaceDisplayPoint& d = displayPoints[i];
                    const CControlSurfaceLayerData* data = layer(d.ref.layer);
                    if (data && data->isEditable && isInSelectionArea(d.x, d.y))
                        selection->add(d.ref, true);
                }
                if (selection->points.count() == 1 && !isValidRef(selection->currentPoint))
                    selection->setSelParam(selection->points[0]);
            }
        }
        if (!first && isDblclickAddPoint && !isSliderMode && isShift && layerCount() > 0 &&
            hitTestPoint(true, false, false, x, y, 1e10) < 0 &&
            std::hypot(x - pressPosition[0], y - pressPosition[1]) < 1.0)
        {
            uint32_t used = 0, maximum = 0;
            keepFirst(first, getPointCount(activeLayer, used, maximum, -1));
            if (!first && used < maximum)
                keepFirst(first, addPoint(activeLayer, false, -1, x, y));
        }
    }

    const int selected = selection ? selection->points.count() : 0;
    if (isSliderMode && selection)
        selection->clear(true);
    if (hasTarget && isPointDragActive)
        moveMouseCursorLocal(target);
    endPointDrag();
    if (isBandwidthDragging)
    {
        isBandwidthDragging = 0;
        bandwidthDrag.end();
        pointDrag.warpCursorBack();
    }
    isButtonHeld = 0;
    isShiftAtPress = 0;
    isSelectionArea = 0;
    isDraggedSegmentRemapped = 0;
    isPendingSnapAdd = 0;
    snapPoint[0] = 0.0;
    snapPoint[1] = 0.0;
    if (isZoomRectangle)
    {
        isZoomRectangle = 0;
        if (CView* label = zoomInLabel.owner ? zoomInLabel.get() : nullptr)
            keepFirst(first, label->setAttrInt(CString("is-hidden"), 1, true));
    }
    if (hasTarget)
        updatePointerTarget(target[0], target[1]);
    keepFirst(first, releaseKeyFocus());
    keepFirst(first, flushPointEdits());
    if (!sweeping)
        changeGroup.commit(
            CString(selected < 2 ? "Control point position change" : "Control points group position change"));
    else
        changeGroup.end();
    listenUpdateTimer(false);
    keepFirst(first, startUnholdTimer());
    scheduleExportedReadouts();
    invalidateChangedPoints();
    if (isSimpleXyParamMode)
        for (int i = 0; i < layerCount(); ++i)
            keepFirst(first, sortSimpleXYPoints(i, -1, nullptr));
    newPoint = CPointRef{};
    if (sweeping && selection)
        selection->restore();
    keepFirst(first, runCommand(CString("mouse-release"), &args));
    return first ? passError(first, getFullName()) : nullptr;
}

CError* CControlSurfaceEvents::resetZoom()
{
    if (CView* v = scrollerBaseViewX.owner ? scrollerBaseViewX.get() : nullptr)
    {
        if (CError* e = v->setAttrDouble(CString("offset-x"), 0.0, true))
            return passError(e, getFullName());
        if (CError* e = v->setAttrDouble(CString("ratio-x"), 1.0, true))
            return passError(e, getFullName());
    }
    if (CView* v = scrollerBaseViewYAlt.owner ? scrollerBaseViewYAlt.get() : nullptr)
    {
        if (CError* e = v->setAttrDouble(CString("offset-y"), 0.0, true))
            return passError(e, getFullName());
        if (CError* e = v->setAttrDouble(CString("ratio-y"), 1.0, true))
            return passError(e, getFullName());
    }
    isAutoScrollPending = 0;
    return nullptr;
}

CError* CControlSurfaceEvents::zoomToRectangle(double endX, double endY)
{
    const double sx = std::clamp(zoomRectStart[0], 0.0, 1.0), sy = std::clamp(zoomRectStart[1], 0.0, 1.0);
    const double ex = std::clamp(endX, 0.0, 1.0), ey = std::clamp(endY, 0.0, 1.0);
    if (std::hypot((ex - sx) * plotRect[2], (ey - sy) * plotRect[3]) < 10.0)
        return nullptr;
    const auto zoomAxis = [](CTarget<CView*>& target, double a, double b, const char* suffix) -> CError*
    {
        CView* view = target.owner ? target.get() : nullptr;
        if (!view)
            return nullptr;
        const CString s(suffix);
        double lo = std::min(a, b);
        double w = std::abs(b - a);
        const double minimum = view->getAttrDouble((std::string("min-ratio-") + suffix).c_str());
        if (w < minimum)
        {
            lo += (w - minimum) / 2.0;
            w = minimum;
        }
        if (CError* e = view->setAttrDouble(CString("ratio-") + s, w, true))
            return e;
        double offset = std::max(lo, 0.0);
        if (w + offset > 1.0)
            offset = 1.0 - w;
        return view->setAttrDouble(CString("offset-") + s, offset, true);
    };
    if (CError* e = zoomAxis(scrollerBaseViewX, sx, ex, "x"))
        return passError(e, getFullName());
    return passError(zoomAxis(scrollerBaseViewYAlt, sy, ey, "y"), getFullName());
}

} // namespace zun
