// The curve editor's wheel, right button and extra buttons, and the start of
// a freeform stroke that both buttons share.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"
#include "Core/Tools/Numbers.h"

#include "Core/App/CClipboard.h"
#include "Core/Text/CError.h"
#include "Core/Text/FirstError.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

} // namespace

// Turns right-button presses, extra-button clicks and wheel steps into edits of the editor's
// points, or into panning, a popup or a copied frequency. A right press picks one action and
// leaves its choice in the gesture and drag state; release and cancel read that state and share
// one ending routine, which flushes the point records into the parameters and then commits the
// change group. The copy setting takes the right button over completely, so no gesture starts or
// ends while it is on. Wheel edits go through the records and flushPointEdits as well, while the
// extra buttons write the filter type straight to its parameter.
CError* CControlSurfaceEvents::startStroke(bool isReset, double x, double y)
{
    gestureState.strokeLength = 0.0;
    gestureState.strokeLastPoint[0] = x;
    gestureState.strokeLastPoint[1] = y;
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    displayModel.sliderTargetPoint = CPointRef{};
    gestureState.isFreeformStroke = 1;
    dragState.gestureParams.clear();
    return passError(freeformStrokeTo(isReset, x, y), getFullName());
}

// Maps a view x to a value on the active layer's x axis, the inverse of drawing it. With a plot
// 801 wide, a pointer 400 right of its left edge gives t = 400 / 800 = 0.5; on a logarithmic range
// of 20 to 20000 with power 1 that is 20 * sqrt(1000), about 632.46. Without an active layer or a
// bound range the result is 1.
double CControlSurfaceEvents::frequencyAt(double viewX)
{
    CControlSurfaceLayerData* active = layer(activeLayer);
    CMinMax* mm = active && active->minMaxX.owner ? active->minMaxX.get() : nullptr;
    if (!mm)
        return 1.0;
    const double mn = mm->minValue(), mx = mm->maxValue();
    const bool isLog = mm->isLog();
    // A logarithm needs both bounds above zero, so such a range yields its minimum instead.
    if (isLog && (mn <= 0.0 || mx <= 0.0))
        return mn;
    // Left of the plot t would be negative and its root not a number.
    double t = std::clamp(
        (viewX - displayModel.plotRect[0]) / (std::max(displayModel.plotRect[2], 1.1) - 1.0), 0.0, 1.0);
    const double e = mm->scalePower();
    // The root undoes the axis' power curve and is skipped when the power equals 1 within
    // rounding. With power 2, t = 0.5 becomes about 0.707, which on a linear range of 0 to 10
    // reads 7.07.
    if (std::abs(e - 1.0) > (std::abs(e) + 1.0) * kEpsilon)
        t = std::pow(t, 1.0 / e);
    return isLog ? std::exp(std::log(mx / mn) * t + std::log(mn)) : mn + (mx - mn) * t;
}

CError* CControlSurfaceEvents::copyFrequency(CAttrMap& args)
{
    // The press's own position; the pointer's, read again, without one.
    double p[2] = {0.0, 0.0};
    if (CAttrValue* x = findAttr(args, "x"))
        p[0] = x->getDouble();
    else
        getMousePosition(p, false, true);
    const double f = frequencyAt(p[0]);
    // Rounded to hundredths, halves away from zero: 632.4555 becomes 63245.55 and then the integer
    // 63246, passed on with two decimals. The clipboard is filled before the notice is built, so a
    // failure below doesn't undo the copy.
    const double scaled = f * 100.0;
    setClipboardText(
        CString::fromFixedPoint(int64_t(scaled < 0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5)), 2));
    CObject* parent = nullptr;
    if (CError* e = findObjectByAttr(parent, CString("freq-notify-parent"), true))
        return passError(e, getFullName());
    // The notification is a child of another object, which may go first: it is
    // known by its name and looked up when needed.
    if (CObject* previous = linkTargets.freqNotifyObject.owner ? linkTargets.freqNotifyObject.get() : nullptr)
        previous->releaseBridged();
    linkTargets.freqNotifyObject.release();
    CObject* child = nullptr;
    CError* e =
        parent->createChild(child, getAttrString("freq-notify-tag"), CString("freq-notify"), true, nullptr);
    if (e)
    {
        // A failed creation may still have handed back an object, which is let go here because no
        // link has been made to it yet.
        if (child)
            child->release();
        return passError(e, getFullName());
    }
    linkTargets.freqNotifyObject.init(this, child->getFullName(), CString(), nullptr, CString());
    linkTargets.freqNotifyTimer.init(this, child->getFullName() + CString(".timer"), CString(), nullptr,
                                     CString());
    linkTargets.freqNotifyTimer.isRequired = true;
    listenObject(child->getFullName() + CString(".timer"), CString("tick"), CString("freq-notify-timer"));
    return nullptr;
}

// Takes the frequency notice down. Releasing the link afterwards keeps the next copyFrequency from
// looking up a notice that has already gone.
CError* CControlSurfaceEvents::onFreqNotifyTimer()
{
    if (CObject* notice = linkTargets.freqNotifyObject.owner ? linkTargets.freqNotifyObject.get() : nullptr)
        notice->releaseBridged();
    linkTargets.freqNotifyObject.release();
    return nullptr;
}

// The choices are tried in order: copying the frequency, the "mouse-press-r" command, panning with
// Alt, then a freehand stroke or the filter-type popup. An error from the command stops the press
// before any gesture state is set.
CError* CControlSurfaceEvents::onMousePressR(CAttrMap& args)
{
    if (readoutSettings.copyFreqToClipboard)
        return passError(copyFrequency(args), getFullName());
    if (CError* e = runCommand(CString("mouse-press-r"), &args))
        return passError(e, getFullName());
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    if (argBool(args, "is-alt") && editSettings.isZoomingEnabled)
    {
        if (CError* e = dragState.pointDrag.begin(this, nullptr, dragState.dragAxisVertical != 0, true, true))
            return passError(e, getFullName());
        // Set only after the drag has begun, since release and cancel take this flag as the sign
        // that there is a drag to end.
        gestureState.isPanning = 1;
        return nullptr;
    }
    beginParamBatch();
    if (editSettings.isFreehandModeAllowed)
    {
        if (CError* e = startStroke(argBool(args, "is-ctrl"), x, y))
            return passError(e, getFullName());
    }
    else
    {
        // Without freehand drawing no stroke follows the press, so the end of the parameter batch
        // is already scheduled here.
        if (CError* e = startUnholdTimer())
            return passError(e, getFullName());
        if (CError* e = openPointPopup(x, y))
            return passError(e, getFullName());
    }
    // endRightGesture switches this off again; panning returned earlier and never switches it on.
    listenUpdateTimer(true);
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseReleaseR(CAttrMap& args)
{
    if (readoutSettings.copyFreqToClipboard)
        return nullptr;
    if (gestureState.isPanning)
    {
        dragState.pointDrag.end();
        gestureState.isPanning = 0;
        return nullptr;
    }
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // In freehand mode a stroke shorter than freehandRightButtonDelta counts as a plain click:
    // with a delta of 5, a length of 3 still changes the selection below, while 5 does not.
    const double stroke = gestureState.strokeLength;
    CError* first = endRightGesture();
    // A click away from the selected points selects every displayed point of the active layer,
    // provided that layer is editable. A release on a selected point leaves the selection as it
    // is.
    if (!first && selection && !selection->isSelectedPointAt(x, y) && !modes.isSliderMode &&
        (!editSettings.isFreehandModeAllowed || editSettings.freehandRightButtonDelta > stroke))
    {
        selection->clear(false);
        for (int i = 0; i < displayModel.displayPoints.count(); ++i)
        {
            const CPointRef ref = displayModel.displayPoints[i].ref;
            const CControlSurfaceLayerData* data = layer(ref.layer);
            if (ref.layer == activeLayer && data && data->isEditable)
                selection->add(ref, true);
        }
    }
    // Runs even when ending the gesture failed; the earlier error is the one reported.
    keepFirstError(first, runCommand(CString("mouse-release-r"), &args));
    return first ? passError(first, getFullName()) : nullptr;
}

CError* CControlSurfaceEvents::endRightGesture()
{
    // As the left release: every ending step runs; the first error is returned.
    CError* first = flushPointEdits();
    changeGroup.commit(CString("Control point position change"));
    dragState.gestureParams.clear();
    gestureState.isFreeformStroke = 0;
    invalidate();
    listenUpdateTimer(false);
    for (CError* e : {startUnholdTimer(), endBandwidthDrag()})
        keepFirstError(first, e);
    return first;
}

// A cancel keeps what was drawn: the edits so far are flushed and committed as on release, but the
// selection stays untouched and "mouse-release-r" is not run.
CError* CControlSurfaceEvents::onMouseCancelR()
{
    CError* first = CView::onMouseCancelR();
    if (readoutSettings.copyFreqToClipboard)
        return first ? passError(first, getFullName()) : nullptr;
    if (gestureState.isPanning)
    {
        dragState.pointDrag.end();
        gestureState.isPanning = 0;
        return first ? passError(first, getFullName()) : nullptr;
    }
    keepFirstError(first, endRightGesture());
    return first ? passError(first, getFullName()) : nullptr;
}

// Steps the hovered point's filter type through the value list, button 1 upwards and button 2
// downwards, wrapping at both ends. Nothing happens without a valid hovered point, a filter-type
// parameter or a value list.
CError* CControlSurfaceEvents::onMouseXButtonRelease(CAttrMap& args)
{
    const CPointRef ref = pointFocus.hoveredPoint;
    CControlSurfaceLayerData* data = isValidRef(ref) ? layer(ref.layer) : nullptr;
    if (!data || !data->UIParamFilterMode || data->filterModeValueList.isEmpty())
        return nullptr;
    CValueList* list = objectAs<CValueList>(findObject(data->filterModeValueList));
    if (!list)
        return nullptr;
    CUIParam* param = data->UIParamFilterMode;
    const double stored = param->getValue(ref.point, -1).v[0];
    int v = int(stored < 0 ? std::ceil(stored - 0.5) : std::floor(stored + 0.5));
    CAttrValue* button = findAttr(args, "xbutton");
    const int which = button ? button->getInt() : 0;
    if (which == 2)
        --v;
    else if (which == 1)
        ++v;
    // Head entries don't count as types. A list of 10 with 2 head entries has last = 7, so
    // stepping up from 7 gives 0 and stepping down from 0 gives 7.
    const int last = list->count() - list->headCount() - 1;
    if (v > last)
        v = 0;
    else if (v < 0)
        v = last;
    changeGroup.commitMerged();
    changeGroup.addParam(param);
    CUIParamValue value;
    value.v[0] = double(v);
    param->setValue(ref.point, -1, value);
    changeGroup.commit(CString());
    return nullptr;
}

// Changes bandwidth or dynamics in the normal mode, and a point's position in slider or simple-XY
// mode. A running sweep brings simple-XY mode back to bandwidth, but not slider mode.
CError* CControlSurfaceEvents::onMouseWheel(CAttrMap& args)
{
    CGlobalSettings* settings = linkTargets.globalSettings.owner ? linkTargets.globalSettings.get() : nullptr;
    const double factor = argBool(args, "is-shift") && settings ? settings->shiftKeyPrecision : 1.0;
    const double step = argDouble(args, "delta") * factor *
                        (settings ? settings->mouseWheelPrecision : CGlobalSettings::kWheelStepCoarse);
    const bool isCtrl = argBool(args, "is-ctrl");
    const bool sweeping = sweep.isRunning();
    if (!modes.isSliderMode && (!editSettings.isSimpleXyParamMode || sweeping))
    {
        // With the button up, each wheel event is an entry of its own, from this call to the
        // commit after the loop. With it held, the changes stay in the group of the running
        // gesture.
        if (!dragState.isButtonHeld)
            changeGroup.commitMerged();
        CArray<CPointRef> targets;
        // While the button is held the whole selection follows the wheel; otherwise only the
        // hovered point does, and getPoint filters out an invalid reference.
        if (dragState.isButtonHeld && selection)
            for (const CPointRef& ref : selection->points)
                targets.add(ref);
        else
            targets.add(pointFocus.hoveredPoint);
        for (const CPointRef& ref : targets)
        {
            CControlSurfacePoint* p = getPoint(ref);
            if (!p)
                continue;
            const CControlSurfaceLayerData* data = layer(ref.layer);
            // Ctrl reaches the dynamics only on a layer that has that parameter and outside a
            // sweep; in all other cases the bandwidth changes.
            double& field = isCtrl && !sweeping && data && data->UIParamDyn ? p->dynamics : p->bandwidth;
            field = std::clamp(field + step, 0.0, 1.0);
            flagPointDirty(ref);
            if (CError* e = flushPointEdits())
                return passError(e, getFullName());
            if (!dragState.isButtonHeld && selection && !(selection->currentPoint == ref))
            {
                selection->clear(false);
                selection->setSelParam(ref);
            }
        }
        if (!dragState.isButtonHeld)
            changeGroup.commit(CString());
    }
    else
    {
        if (editSettings.isSimpleXyParamMode && dragState.isButtonHeld)
            return nullptr;
        CPointRef target;
        if (editSettings.isSimpleXyParamMode)
        {
            // The huge radius with the horizontal-only test lets the wheel act on an editable
            // point from practically any distance.
            const int hit = hitTestPoint(true, true, false, argDouble(args, "x"), argDouble(args, "y"), 1e10);
            if (hit < 0)
                return nullptr;
            target = displayModel.displayPoints[hit].ref;
        }
        else
        {
            if (!isValidRef(displayModel.sliderTargetPoint) || dragState.isButtonHeld)
                return nullptr;
            target = displayModel.sliderTargetPoint;
        }
        const CControlSurfaceLayerData* data = isValidRef(target) ? layer(target.layer) : nullptr;
        CControlSurfacePoint* p = data ? getPoint(target) : nullptr;
        if (!p || !data->isEditable || data->hasInactiveParam || data->isPointsHidden)
            return nullptr;
        if (!dragState.isButtonHeld)
            changeGroup.commitMerged();
        // Slider mode moves the point along x unless its x is fixed; simple-XY mode moves y.
        if (!p->isFixedX && !editSettings.isSimpleXyParamMode)
        {
            // The raw value keeps the overshoot while x stays in 0..1: 0.98 plus a step of 0.05
            // gives rawX 1.03 and x 1. The next step starts from the clamped x, so turning back
            // takes effect at once.
            p->rawX = p->x + step;
            p->x = std::clamp(p->rawX, 0.0, 1.0);
        }
        else
        {
            p->rawY = p->y + step;
            p->y = std::clamp(p->rawY, 0.0, 1.0);
        }
        flagPointDirty(target);
        if (CError* e = flushPointEdits())
            return passError(e, getFullName());
        invalidateChangedPoints();
        if (!dragState.isButtonHeld)
            changeGroup.commit(CString());
    }
    if (isValidRef(pointFocus.hoveredPoint))
        scheduleExportedReadouts();
    return nullptr;
}

} // namespace zun
