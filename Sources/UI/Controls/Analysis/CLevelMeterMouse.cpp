// The level meter's mouse: everything goes to the linked threshold knob, and
// after a drag the pointer is put back on the threshold mark so that the two
// agree. The meter's own view commands for these events do not run.
#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CLevelMeterDragTarget.h"
#include "UI/Controls/Analysis/CRulerScale.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>

namespace zun
{

CView* CLevelMeter::getTargetKnob()
{
    // A meter without thresholds has nothing to drag, so it acts as if no knob were linked.
    if (thresholds.isEmpty())
        return nullptr;
    const CString& path = getAttrString("target-knob");
    if (path.isEmpty())
        return nullptr;
    // The result must be both a CLevelMeterDragTarget and a CView. If either cast fails the method
    // gives null, which callers treat as having no knob rather than as an error.
    CObject* found = findObject(path + CString(".knob-base"));
    if (!dynamic_cast<CLevelMeterDragTarget*>(found))
        return nullptr;
    return dynamic_cast<CView*>(found);
}

CError* CLevelMeter::onMouseEnter()
{
    if (CView* knob = getTargetKnob())
        return passError(knob->onMouseEnter(), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseExit()
{
    if (CView* knob = getTargetKnob())
        return passError(knob->onMouseExit(), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseMove(CAttrMap& args)
{
    if (CView* knob = getTargetKnob())
    {
        // The marks go into the caller's own map before it is passed on, so the knob finds them
        // among the event's arguments.
        args["is-from-level-meter"].setBool(true);
        args["is-level-meter-inverse"].setBool(isThresholdInverse);
        args["is-level-meter-vertical"].setBool(isVertical);
        if (CError* e = knob->onMouseMove(args))
            return passError(e, getFullName());
    }
    // A move does not say which button is held, so both flags are set. Each press clears its own
    // flag, and at release a set flag means that the pointer has moved since that press.
    isLeftMoved = true;
    isRightMoved = true;
    return nullptr;
}

CError* CLevelMeter::onMousePress(CAttrMap& args)
{
    if (CView* knob = getTargetKnob())
    {
        args["is-from-level-meter"].setBool(true);
        args["is-level-meter-vertical"].setBool(isVertical);
        if (CError* e = knob->onMousePress(args))
            return passError(e, getFullName());
    }
    // Reached with or without a knob, but not when the knob's handler fails; the flag then keeps
    // its earlier state.
    isLeftMoved = false;
    return nullptr;
}

CError* CLevelMeter::onMousePressR(CAttrMap& args)
{
    if (CView* knob = getTargetKnob())
    {
        args["is-from-level-meter"].setBool(true);
        args["is-level-meter-vertical"].setBool(isVertical);
        if (CError* e = knob->onMousePressR(args))
            return passError(e, getFullName());
    }
    isRightMoved = false;
    return nullptr;
}

CError* CLevelMeter::onMouseRelease(CAttrMap& args)
{
    CView* knob = getTargetKnob();
    if (!knob)
        return nullptr;
    if (CError* e = knob->onMouseRelease(args))
        return passError(e, getFullName());
    // A click without a move leaves the pointer where it is. The flag is not cleared here; the
    // next left press does that.
    if (isLeftMoved)
        moveCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMouseReleaseR(CAttrMap& args)
{
    CView* knob = getTargetKnob();
    if (!knob)
        return nullptr;
    if (CError* e = knob->onMouseReleaseR(args))
        return passError(e, getFullName());
    // The right button has its own flag, so a left press during a right drag does not cancel this
    // step.
    if (isRightMoved)
        moveCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMouseWheel(CAttrMap& args)
{
    if (CView* knob = getTargetKnob())
        return passError(knob->onMouseWheel(args), getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseXButtonRelease(CAttrMap& args)
{
    if (CView* knob = getTargetKnob())
        return passError(knob->onMouseXButtonRelease(args), getFullName());
    return nullptr;
}

void CLevelMeter::moveCursorToThreshold()
{
    const auto* found = thresholds.find(int(currentThreshold));
    const CRulerScale* scale = rulerScale();
    if (!found || !scale || !viewArea())
        return;
    // A threshold whose value is NaN is taken to stand at rangeMin, since NaN has no position on
    // the scale.
    const double value = std::isnan(found->value) ? rangeMin : found->value;
    // The position the mark is drawn at: measured from the ruler's lower end,
    // the pointer would miss the mark by the partial lamp at the meter's start.
    const double q = clampAlong(scale->valueToPosition(false, true, value));
    // The present pointer position is read first because one coordinate is replaced below and the
    // one across the meter has to stay.
    double at[2] = {0.0, 0.0};
    (void)getMousePosition(at, false, false);
    const CAreaRect& area = viewArea()->totalArea();
    // q counts from the start of the meter's area, so the area's origin is added: q = 40 in an
    // area at y = 100 puts the pointer at 140.
    if (isVertical)
        at[1] = q + area.y;
    else
        at[0] = q + area.x;
    moveMouseCursor(at);
}

} // namespace zun
