// The curve editor's left button: which gesture a press starts, how the
// release ends it and names its undo entry, and the double click.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"
#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

#include "Core/Text/CError.h"
#include "Core/Text/FirstError.h"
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

// False for 0, infinity and NaN, true for any other value however small: 1e-300 is compared with
// about 2.2e-316 and passes.
bool isNonZero(double v)
{
    return std::abs(v) * 2.2204461e-16 < std::abs(v);
}

// The selection's operations change its list while a walk goes on.
} // namespace

// A gesture's press calls this with true and onMouseRelease with false. Without a linked timer it
// does nothing, and a failure to set the timer is reported here because there is no return value
// to carry it.
void CControlSurfaceEvents::listenUpdateTimer(bool listen)
{
    if (!linkTargets.updateTimer.owner || !linkTargets.updateTimer.get())
        return;
    CObject* timer = linkTargets.updateTimer.get();
    const CString path = timer->getFullName();
    if (listen)
        listenObject(path, CString("tick"), CString("update-timer"));
    else
        unlistenObject(path, CString("tick"));
    // Nobody else hears it: between drags it rests instead of waking the loop.
    if (CError* e = timer->setAttrDouble(CString("rest"), listen ? -1.0 : 0.0, true))
        reportAndDeleteErrors(e);
}

CError* CControlSurfaceEvents::onMousePress(CAttrMap& args)
{
    // Runs before any press state is written, so an error here leaves the previous state as it
    // was.
    if (CError* e = runCommand(CString("mouse-press"), &args))
        return passError(e, getFullName());
    const bool isAlt = argBool(args, "is-alt");
    const bool isCtrl = argBool(args, "is-ctrl");
    const bool isShift = argBool(args, "is-shift");
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // Kept for the release, which compares it with its own position to tell a Shift click from a
    // Shift drag.
    pressState.pressPosition[0] = x;
    pressState.pressPosition[1] = y;
    pressState.isDoubleClickPress = argBool(args, "is-double-click") ? 1 : 0;

    if (isAlt && editSettings.isZoomingEnabled && pressState.isDoubleClickPress)
    {
        gestureState.isZoomRectangle = 0;
        return passError(resetZoom(), getFullName());
    }
    CControlSurfaceLayerData* active = layer(activeLayer);
    // A freehand stroke takes the press before any selection work. Ctrl or Shift leaves the press
    // to the ordinary route below.
    if (editSettings.isSimpleXyParamMode && active && active->isFreeformDrawing && !isCtrl && !isShift)
    {
        if (CError* e = startStroke(false, x, y))
            return passError(e, getFullName());
        listenUpdateTimer(true);
        return nullptr;
    }
    if (pressState.isDoubleClickPress)
    {
        bool handled = false;
        if (CError* e = handleDoubleClick(isCtrl, handled, x, y))
            return passError(e, getFullName());
        // Not handled means the double click did nothing final, so it goes on as an ordinary
        // press.
        if (handled)
            return nullptr;
    }
    if (!selection)
        return nullptr;

    // Saved before this press changes the selection; after a sweep the release restores it from
    // here.
    selection->save();
    // Must be read before the clears below, because the release uses it to tell whether the click
    // merely dropped a selection.
    pressState.hadSelectionAtPress = selection->points.count() > 0 ? 1 : 0;
    selectionArea.isSelectionArea = 0;
    if (selection->isSelectedPointAt(x, y))
    {
        // With two or more points selected the group stays whole, so that it can be dragged
        // together. A single point is cleared and then selected again by clickSelect.
        if (!isShift && selection->points.count() < 2)
            selection->clear(hitTestPoint(true, false, false, x, y, 1e10) < 0);
        if (CError* e = selection->clickSelect(isShift, 1, true, x, y))
            return passError(e, getFullName());
    }
    else if (CError* e = pressOutsideSelection(isShift, x, y))
        return passError(e, getFullName());

    beginParamBatch();
    // From here until the release takesKey refuses the keys, so that Delete and the arrows cannot
    // change points in the middle of a gesture.
    dragState.isButtonHeld = 1;
    pressState.isShiftAtPress = isShift ? 1 : 0;
    if (selection->points.count() == 0)
    {
        // A snap point of (0, 0) means there is none. With a real one, a press on empty space
        // marks a pending band instead of opening a selection area.
        if (editSettings.isSnapAddBand &&
            (isNonZero(gestureState.snapPoint[0]) || isNonZero(gestureState.snapPoint[1])))
            gestureState.isPendingSnapAdd = 1;
        else
        {
            selectionArea.isSelectionArea = 1;
            // Ctrl turns the area into a sweep. In the simple XY mode this also needs a temporary
            // filter mode other than -1.
            if (isCtrl && editSettings.isSweepingEnabled && !modes.isSliderMode &&
                (!editSettings.isSimpleXyParamMode || sweep.tempPointFilterMode != -1))
            {
                selectionArea.isSelectionArea = 0;
                if (CError* e = sweep.startSweep(x, y))
                    return passError(e, getFullName());
            }
        }
    }
    // Cleared on each press, because the release reads a width or height below 1e-5 as "no area
    // was drawn".
    for (double& v : selectionArea.selectionAreaRect)
        v = 0.0;
    selectionArea.selectionAreaStart[0] = x;
    selectionArea.selectionAreaStart[1] = y;
    resetClip(selectionArea.selectionAreaClip);
    // With selection areas switched off the press ends here, before any drag or timer starts; only
    // Alt with zooming enabled goes on, since the zoom rectangle uses the area too.
    if (selectionArea.isSelectionArea && !editSettings.isSelectionAreaEnabled &&
        (!editSettings.isZoomingEnabled || !isAlt))
    {
        selectionArea.isSelectionArea = 0;
        return nullptr;
    }
    if (CError* e = beginPointDrag(CPointRef{}, x, y, x, y))
        return passError(e, getFullName());
    if (selectionArea.isSelectionArea && isAlt && editSettings.isZoomingEnabled)
    {
        gestureState.isZoomRectangle = 1;
        // Stored as a fraction of the plot, the form zoomToRectangle expects: x = 200 in a plot
        // 800 wide gives 0.25.
        gestureState.zoomRectStart[0] = x / displayModel.plotRect[2];
        gestureState.zoomRectStart[1] = y / displayModel.plotRect[3];
    }
    listenUpdateTimer(true);
    scheduleExportedReadouts();
    return nullptr;
}

// Decides what a press does to the selection when it lands on no selected point. The caller has
// just set isSelectionArea to 0, and this may set it again.
CError* CControlSurfaceEvents::pressOutsideSelection(bool isShift, double x, double y)
{
    const int before = selection->points.count();
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    const bool onSegment = hitTestSegment(true, x, y) >= 0;
    if (!isShift)
    {
        // Copied before the clear below, which would otherwise leave nothing to remember.
        selection->pointsBeforeSegment.clear();
        for (const CPointRef& ref : selection->points)
            selection->pointsBeforeSegment.add(ref);
        // A press on a segment keeps the selection for now, since a group may be meant; a lone
        // selected point is dropped by the next test.
        if (!onSegment)
            selection->clear(hit < 0);
    }
    if (onSegment && selection->points.count() == 1)
        selection->clear(true);
    if (CError* e = selection->clickSelect(isShift, 1, true, x, y))
        return passError(e, getFullName());
    // Shift that neither added nor removed a point hit nothing, so an area starts and extends the
    // selection: three points stay selected and the release adds those inside the area.
    if (isShift && selection->points.count() == before)
        selectionArea.isSelectionArea = 1;
    return nullptr;
}

// Sets handled when the press should stop here. Left false, onMousePress carries on as with a
// single click.
CError* CControlSurfaceEvents::handleDoubleClick(bool isCtrl, bool& handled, double x, double y)
{
    handled = false;
    if (modes.isSliderMode)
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
        copyPointRefs(points, selection->points);
        for (const CPointRef& ref : points)
        {
            if (editSettings.isSimpleXyParamMode)
            {
                if (CError* e = resetSimpleXYEndpoint(ref))
                    return passError(e, getFullName());
                continue;
            }
            CControlSurfaceLayerData* data = layer(ref.layer);
            if (data && data->UIParamY)
            {
                // Joined to the group before its value changes, so that the reset belongs to the
                // commit after the loop.
                changeGroup.addParam(data->UIParamY);
                data->UIParamY->resetToDefault(ref.point, true, false, -1, CUIParamChangeGroup::kNone);
            }
        }
        changeGroup.commit(CString());
        // Makes the coming release return early; otherwise it would treat this as a click, change
        // the selection and commit a second time.
        pressState.isReleaseConsumed = 1;
        handled = true;
        return nullptr;
    }
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    if (hit < 0)
    {
        if (!editSettings.isDblclickAddPoint || layerCount() == 0)
            return nullptr;
        CControlSurfaceLayerData* active = layer(activeLayer);
        // A hidden or missing layer swallows the double click, so that no selection gesture starts
        // from it.
        if (!active || active->isPointsHidden)
        {
            handled = true;
            return nullptr;
        }
        uint32_t used = 0, maximum = 0;
        if (CError* e = getPointCount(activeLayer, used, maximum, -1))
            return passError(e, getFullName());
        // A full layer takes no further point; the double click is swallowed as well.
        if (used >= maximum)
        {
            handled = true;
            return nullptr;
        }
        // While glue applies, the new point goes to half the height of the area and the pointer's
        // y is ignored.
        if (CError* e =
                addPoint(activeLayer, false, -1, x, modes.isGlueApplied ? 0.5 * lastTotalArea().height : y))
            return passError(e, getFullName());
        // Only a point that was really made ends the press; without one it continues as an
        // ordinary press.
        handled = isValidRef(pointFocus.newPoint);
        return nullptr;
    }
    const CPointRef target = displayModel.displayPoints[hit].ref;
    if (!editSettings.isSimpleXyParamMode)
    {
        if (target.layer < 0)
            return nullptr;
        // Read once before the loop, because toggling changes it. Only selected points in the same
        // state as the one hit are switched: if that one is on, points that are already off stay
        // untouched.
        const bool off = getPointFilterMode(target) == 0;
        CArray<CPointRef> points;
        copyPointRefs(points, selection->points);
        for (const CPointRef& ref : points)
            if ((getPointFilterMode(ref) == 0) == off)
            {
                bool changed = false;
                if (CError* e = toggleFilterType(ref, false, false, changed))
                    return passError(e, getFullName());
            }
        if (modes.isGluedMode)
            if (CControlSurfacePoint* p = getPoint(target))
            {
                p->isPointerPending = 1;
                flagPointDirty(target);
            }
        handled = true;
        return nullptr;
    }
    // In the simple XY mode a double click on a point removes the whole selection, not just the
    // point under the pointer.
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
    gestureState.isFreeformStroke = 0;
    // The gesture was already finished and committed on the press, so only the flag is reset.
    if (pressState.isReleaseConsumed)
    {
        pressState.isReleaseConsumed = 0;
        return nullptr;
    }
    // Every ending step runs even when one fails, so that a failed release
    // never leaves the button held, the pointer hidden or the batch open.
    CError* first = nullptr;
    bool hasTarget = false;
    double target[2] = {0.0, 0.0};
    CGlobalSettings* settings = linkTargets.globalSettings.owner ? linkTargets.globalSettings.get() : nullptr;
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    const bool isHidden = shared && shared->hid().isCursorHidden;
    // While the cursor was hidden it may be far from the dragged point. The target is the hover
    // anchor plus the offset held during the drag; tablet mode skips this.
    if (!(settings && settings->tabletMode) && isHidden && getHoverAnchor(target))
    {
        target[0] += dragState.cursorToPointOffset[0];
        target[1] += dragState.cursorToPointOffset[1];
        hasTarget = true;
    }
    // Read before endSweep, as the choice of undo handling and the restoring of the selection
    // further down still depend on it.
    const bool sweeping = sweep.isRunning();
    if (sweeping)
        keepFirstError(first, sweep.endSweep());

    if (selection)
    {
        const CDragValue& v = dragState.pointDrag.values[0];
        // A click is a press that barely moved: with a step of 0.5 and values 1.2 and 0.9 the
        // distance is 0.5 * 1.5 = 0.75, below 1. Shift presses and shape drags never count.
        const bool isClick = !pressState.isShiftAtPress &&
                             dragState.pointDrag.step * std::hypot(v.valueX, v.valueY) < 1.0 &&
                             !shapeDrags.isBandwidthDragging && !shapeDrags.isDynamicsDragging;
        if (!first && isClick)
        {
            const int hit = hitTestPoint(true, false, false, x, y, 1e10);
            // A click on empty space or on an unselected point drops the selection; a click on a
            // selected one keeps it for clickSelect.
            if (hit < 0 || !selection->contains(displayModel.displayPoints[hit].ref))
                selection->clear(true);
            // A point just made in the simple XY mode is left out, so that this click does not
            // alter its selection.
            if (!(editSettings.isSimpleXyParamMode && isValidRef(pointFocus.newPoint)))
                keepFirstError(first, selection->clickSelect(false, 1, false, x, y));
            CControlSurfaceLayerData* active = layer(activeLayer);
            // The reset parameter fires only for a plain click on empty space: no Alt, no double
            // click, no drawn area, no pending band, and nothing selected before or after.
            if (!first && !isAlt && !pressState.isDoubleClickPress && !pressState.hadSelectionAtPress &&
                (selectionArea.selectionAreaRect[2] < 1e-5 || selectionArea.selectionAreaRect[3] < 1e-5) &&
                selection->points.count() == 0 && layerCount() > 0 && !gestureState.isPendingSnapAdd &&
                active && active->UIParamReset)
                active->UIParamReset->setValue(0, -1, CUIParamValue{});
        }
        pressState.hadSelectionAtPress = 0;
        if (!first)
        {
            if (!selectionArea.isSelectionArea)
                selection->restoreAfterSegment();
            else if (gestureState.isZoomRectangle)
                keepFirstError(first,
                               zoomToRectangle(x / displayModel.plotRect[2], y / displayModel.plotRect[3]));
            else
            {
                // Points inside the area are added to what is already selected. Layers that are
                // not editable are passed over.
                for (int i = 0; i < displayModel.displayPoints.count(); ++i)
                {
                    const CControlSurfaceDisplayPoint& d = displayModel.displayPoints[i];
                    const CControlSurfaceLayerData* data = layer(d.ref.layer);
                    if (data && data->isEditable && isInSelectionArea(d.x, d.y))
                        selection->add(d.ref, true);
                }
                // A single point becomes the current one if there is none yet.
                if (selection->points.count() == 1 && !isValidRef(selection->currentPoint))
                    selection->setSelParam(selection->points[0]);
            }
        }
        // A Shift click on empty space adds a band, but only within a distance of 1 from the
        // press; a longer Shift drag is a selection area.
        if (!first && editSettings.isDblclickAddPoint && !modes.isSliderMode && isShift && layerCount() > 0 &&
            hitTestPoint(true, false, false, x, y, 1e10) < 0 &&
            std::hypot(x - pressState.pressPosition[0], y - pressState.pressPosition[1]) < 1.0)
        {
            uint32_t used = 0, maximum = 0;
            keepFirstError(first, getPointCount(activeLayer, used, maximum, -1));
            // The limit is checked here as for the double click, and a failed count query adds
            // nothing.
            if (!first && used < maximum)
                keepFirstError(first, addPoint(activeLayer, false, -1, x, y));
        }
    }

    // Counted before slider mode clears the selection, because the name of the undo entry below
    // depends on it.
    const int selected = selection ? selection->points.count() : 0;
    if (modes.isSliderMode && selection)
        selection->clear(true);
    // Placed ahead of endPointDrag, as it tests whether a point drag is still active.
    if (hasTarget && dragState.isPointDragActive)
        moveMouseCursorLocal(target);
    endPointDrag();
    if (shapeDrags.isBandwidthDragging)
    {
        shapeDrags.isBandwidthDragging = 0;
        shapeDrags.bandwidthDrag.end();
        dragState.pointDrag.warpCursorBack();
    }
    dragState.isButtonHeld = 0;
    pressState.isShiftAtPress = 0;
    selectionArea.isSelectionArea = 0;
    dragState.isDraggedSegmentRemapped = 0;
    gestureState.isPendingSnapAdd = 0;
    // Back to (0, 0), which the next press reads as no snap point.
    gestureState.snapPoint[0] = 0.0;
    gestureState.snapPoint[1] = 0.0;
    // Cleared only now, because the selection step above reads it to choose between zooming and
    // selecting.
    if (gestureState.isZoomRectangle)
    {
        gestureState.isZoomRectangle = 0;
        if (CView* label = linkTargets.zoomInLabel.owner ? linkTargets.zoomInLabel.get() : nullptr)
            keepFirstError(first, label->setAttrInt(CString("is-hidden"), 1, true));
    }
    if (hasTarget)
        updatePointerTarget(target[0], target[1]);
    keepFirstError(first, releaseKeyFocus());
    // Pending edits are written before the commit below, in the same order as moveSelectedPoints
    // uses.
    keepFirstError(first, flushPointEdits());
    // Only a gesture without a sweep commits a named position change; after a sweep the group is
    // just ended.
    if (!sweeping)
        changeGroup.commit(
            CString(selected < 2 ? "Control point position change" : "Control points group position change"));
    else
        changeGroup.end();
    listenUpdateTimer(false);
    keepFirstError(first, startUnholdTimer());
    scheduleExportedReadouts();
    invalidateChangedPoints();
    if (editSettings.isSimpleXyParamMode)
        for (int i = 0; i < layerCount(); ++i)
            keepFirstError(first, sortSimpleXYPoints(i, -1, nullptr));
    // Reset after its last use above, where a valid new point holds back the click selection.
    pointFocus.newPoint = CPointRef{};
    // Brings back the selection saved by the press, whatever the sweep did to it.
    if (sweeping && selection)
        selection->restore();
    // Runs last, so that the command finds the gesture already closed; it runs even if an earlier
    // step failed.
    keepFirstError(first, runCommand(CString("mouse-release"), &args));
    return first ? passError(first, getFullName()) : nullptr;
}

// Ends the gesture through the full release, so that the held button, the timer and the drag are
// closed in one place. Edits made so far are kept and committed, not rolled back.
CError* CControlSurfaceEvents::onMouseCancel()
{
    CError* first = CView::onMouseCancel();
    // Where the pointer is now, in the view's coordinates; no modifier, so that
    // a release elsewhere never adds a band.
    double p[2] = {0.0, 0.0};
    getMousePosition(p, false, true);
    CAttrMap args;
    args["x"].setDouble(p[0]);
    args["y"].setDouble(p[1]);
    keepFirstError(first, onMouseRelease(args));
    return first ? passError(first, getFullName()) : nullptr;
}

// An offset of 0 with a ratio of 1 shows the full length of an axis. An axis without a linked view
// is skipped.
CError* CControlSurfaceEvents::resetZoom()
{
    if (CView* v = linkTargets.scrollerBaseViewX.owner ? linkTargets.scrollerBaseViewX.get() : nullptr)
    {
        if (CError* e = v->setAttrDouble(CString("offset-x"), 0.0, true))
            return passError(e, getFullName());
        if (CError* e = v->setAttrDouble(CString("ratio-x"), 1.0, true))
            return passError(e, getFullName());
    }
    if (CView* v = linkTargets.scrollerBaseViewYAlt.owner ? linkTargets.scrollerBaseViewYAlt.get() : nullptr)
    {
        if (CError* e = v->setAttrDouble(CString("offset-y"), 0.0, true))
            return passError(e, getFullName());
        if (CError* e = v->setAttrDouble(CString("ratio-y"), 1.0, true))
            return passError(e, getFullName());
    }
    autoScroll.isAutoScrollPending = 0;
    return nullptr;
}

CError* CControlSurfaceEvents::zoomToRectangle(double endX, double endY)
{
    // Both corners are limited to the plot, so a drag that ends outside it zooms up to the edge.
    const double sx = std::clamp(gestureState.zoomRectStart[0], 0.0, 1.0),
                 sy = std::clamp(gestureState.zoomRectStart[1], 0.0, 1.0);
    const double ex = std::clamp(endX, 0.0, 1.0), ey = std::clamp(endY, 0.0, 1.0);
    // Too small a rectangle is taken for a slip: in a plot of 800 by 400, a drag of 0.01 each way
    // is 8 by 4, a diagonal of about 8.9, and changes nothing.
    if (std::hypot((ex - sx) * displayModel.plotRect[2], (ey - sy) * displayModel.plotRect[3]) < 10.0)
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
            // Widens around the centre: from 0.5 to 0.52 with a minimum of 0.1, the start moves to
            // 0.46 and the width becomes 0.1, still centred on 0.51.
            lo += (w - minimum) / 2.0;
            w = minimum;
        }
        if (CError* e = view->setAttrDouble(CString("ratio-") + s, w, true))
            return e;
        double offset = std::max(lo, 0.0);
        // Shifts the range back inside the plot: 0.98 to 1 with a minimum of 0.1 starts at 0.94
        // and would end at 1.04, so the offset becomes 0.9.
        if (w + offset > 1.0)
            offset = 1.0 - w;
        return view->setAttrDouble(CString("offset-") + s, offset, true);
    };
    if (CError* e = zoomAxis(linkTargets.scrollerBaseViewX, sx, ex, "x"))
        return passError(e, getFullName());
    return passError(zoomAxis(linkTargets.scrollerBaseViewYAlt, sy, ey, "y"), getFullName());
}

} // namespace zun
