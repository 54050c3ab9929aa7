// The window renderer's input handlers: mouse routing (pairing, capture,
// click-through, popups, key focus on a press, hover and hint), the automatic
// click, pointer warps and wrapping, and the keys with their shortcut
// translation. Main thread.
#include "UI/Windows/CWindowRenderer.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/KeyCodes.h"
#include "UI/Views/MouseButtons.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CTextViewMark.h"
#include "UI/Windows/CWindowSharedData.h"

#include <chrono>
#include <cmath>

namespace zun
{

namespace
{

// Wrapping keeps the pointer this far (points) inside the visible frame.
constexpr double kWrapMargin = 70.0;

// The value as it came, flags included; an absent one arrives empty.
void copyArg(CAttrMap& out, CAttrMap& in, const char* name)
{
    // The slot is created before the lookup, which is how an absent argument still gets its empty
    // entry in the output map.
    CAttrValue& slot = out[name];
    if (CAttrValue* v = findAttr(in, name))
        slot = *v;
}

// Null and objects that are not views both come back as null, so the result of a lookup can be
// passed in unchecked.
CView* asView(CObject* object)
{
    return dynamic_cast<CView*>(object);
}

// Captured and pressed views are kept in the shared data as full names, not pointers. Looking the
// name up again after an event gives null if the view has gone, where a kept pointer would dangle.
CObject* resolve(const CObject& from, const CString& name)
{
    return name.isEmpty() ? nullptr : from.findObject(name);
}

// Whether the view is the outer one or lies inside it along the parent views.
bool liesWithin(const CView* view, const CObject* outer)
{
    if (!outer)
        return false;
    // The walk starts at the view itself, so a view lies within itself. A null view gives false.
    for (const CView* v = view; v; v = v->getParentView())
        if (v == outer)
            return true;
    return false;
}

// Returns the nearest view, starting with the given one, that does not let clicks through. The
// result is null when the whole parent chain does, so callers must check it.
CView* climbClickThrough(CView* view)
{
    while (view && view->isClickThrough())
        view = view->getParentView();
    return view;
}

// The same climb for decorative views, used for moves and hover where presses use the
// click-through test. It too can end in null.
CView* climbDecorative(CView* view)
{
    while (view && view->isDecorative())
        view = view->getParentView();
    return view;
}

// The paragraph text view is the one class that the automatic click and a right
// press treat apart, subclasses included.
bool isTextView(const CView* view)
{
    return dynamic_cast<const CTextViewMark*>(view) != nullptr;
}

// Read from the root view, so two views can be compared for being in the same window without
// touching their renderers. A null view gives an empty name.
CString windowNameOf(const CView* view)
{
    const CView* root = view ? view->getRootView() : nullptr;
    return root ? root->getAttrString("window") : CString();
}

} // namespace

// Fills in the pointer position relative to the target's own area, plus the modifier flags. The
// screen position has the window origin taken off, is scaled to backing pixels, and then has the
// area's corner taken off. With the pointer at 500, the origin at 200, a scale of 2 and a left
// edge of 100, x is (500 - 200) * 2 - 100 = 500.
void CWindowRenderer::buildViewArgs(CAttrMap& out, CAttrMap& in, CView& target)
{
    double px = 0.0, py = 0.0;
    if (CWindowSharedData* shared = m_sharedData.get())
        shared->viewPointerPosition(px, py);
    double ox = 0.0, oy = 0.0;
    auto* window = dynamic_cast<CViewWindowRenderer*>(target.getWindowRenderer());
    if (window)
    {
        // The origin is read after this refresh, so a window that has moved does not give stale
        // coordinates. There is no error return here, so a failure is reported and the arguments
        // are still built.
        reportAndDeleteErrors(window->viewUpdateActualPos(true));
        window->viewWindowOrigin(ox, oy);
    }
    const CViewArea* area = target.viewArea();
    const double* record = area && area->root() ? area->root()->scaleRecord() : nullptr;
    // A missing area, root or scale record, or a scale that is not positive, counts as a scale of
    // 1.
    const double backing = record && record[0] > 0.0 ? record[0] : 1.0;
    const double left = area ? area->totalArea().x : 0.0, top = area ? area->totalArea().y : 0.0;
    out["x"].setDouble((px - ox) * backing - left);
    out["y"].setDouble((py - oy) * backing - top);
    copyArg(out, in, "is-alt");
    copyArg(out, in, "is-ctrl");
    copyArg(out, in, "is-shift");
}

// ---------------------------------------------------------------------------
// Mouse buttons

CError* CWindowRenderer::onMouseXbutton(CAttrMap& args)
{
    // Input may start what rides on "render" (a hint's delay, a drag's
    // auto-scroll) without queuing a redraw.
    wakeRender();
    return onMouseButton(args);
}

// Takes a press or release through fixed stages: pair it with the held button, find the target
// through capture and popups, cancel an unpaired press, move focus and capture, run the event,
// then refresh hover and hint. Handlers may remove views at several of these stages, so pointers
// are looked up again by name afterwards.
CError* CWindowRenderer::onMouseButton(CAttrMap& args)
{
    wakeRender();
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    shared->hid().readFromEventParams(args, false);
    int32_t button = argInt(args, "button");
    const bool down = argBool(args, "is-button-down");

    if (down)
    {
        // Stored on each press because the matching release is translated by it, and so is the
        // lost-release test in onMouseMove.
        shared->rightClickSimulated = argBool(args, "is-right-click-simulated") ? 1 : 0;
        if (CError* e = viewUpdateActualPos(false))
            return fail(e);
        // A second press of the held button: its release was lost.
        if (shared->pressedButton == button)
            shared->pressedButton = kButtonNone;
        // One button is tracked at a time. If right goes down while left is held, that press is
        // dropped here, and its release is dropped below because it does not match the left button
        // still on record.
        if (shared->pressedButton != kButtonNone)
            return nullptr;
        shared->pressedButton = button;
    }
    else
    {
        // A simulated right click is on record as kButtonR while its release arrives as the left
        // button. Without this swap the release would not match and the button would stay held.
        if (button == kButtonL && shared->rightClickSimulated)
            button = kButtonR;
        if (CError* e = viewUpdateActualPos(false))
            return fail(e);
        // A release that matches no recorded press goes no further. If no button is held at all, a
        // leftover capture is cleared too; if another button is held, its capture must stay.
        if (shared->pressedButton != button)
        {
            if (shared->pressedButton == kButtonNone)
                shared->capturedView.clear();
            return nullptr;
        }
        shared->pressedButton = kButtonNone;
    }

    // These lookups come after the window position was refreshed, since the hit test depends on
    // it.
    CView* under = asView(shared->getViewUnderMouse(this, false, true));
    CView* captured = asView(resolve(*this, shared->capturedView));
    CView* pressed = asView(resolve(*this, shared->pressedView));
    CObject* popupWindow = shared->getPopupWindow();
    CObject* popupOpener = shared->getPopupOpener();
    CObject* popupRoot = shared->getPopupRootView();

    CView* target = nullptr;
    if (captured)
    {
        // A capturing view that allows its children lets a view inside it take the event and takes
        // it itself when the pointer is over a view elsewhere; with nothing under the pointer
        // there is no target. Any other capturing view takes the event wherever the pointer is.
        if (captured->isInterceptingAllowChilds())
            target = under ? (liesWithin(under, captured) ? under : captured) : nullptr;
        else
            target = captured;
        // Capture lasts until the release. The local pointer was read before the name is cleared,
        // so this release still goes by the capture.
        if (!down)
            shared->capturedView.clear();
    }
    else
    {
        if (down && argBool(args, "is-double-click"))
        {
            // The attribute on the view under the pointer is a path, resolved from that view, to
            // the object that takes the screenshot. The double click then goes on as an ordinary
            // press.
            CObject* v = shared->getViewUnderMouse(this, false, false);
            const CString path = v ? v->getAttrString("is-screenshot-on-double-click") : CString();
            if (!path.isEmpty())
            {
                CObject* shooter = v->findObject(path);
                if (shooter)
                    if (CError* e = shooter->runEvent(CString("take-screenshot")))
                        return fail(e);
            }
        }
        target = climbClickThrough(under);
        // A click outside every view closes the popup.
        if (!target && down && popupWindow && popupRoot)
            if (CError* e = popupRoot->runEvent(CString("close-window")))
                return fail(e);
    }

    if (!down && pressed)
    {
        const CString pressedName = pressed->getFullName();
        // A release is paired when it lands on the pressed view, or when the press was on a
        // popup's opener and the release is inside that popup, as when dragging from a button into
        // its menu. Otherwise the pressed view is told of a cancel, unless it is disabled.
        const bool paired =
            target == pressed || (pressed == popupOpener && target && liesWithin(target, popupRoot));
        if (!paired && !pressed->sharedIsDisabled())
            if (CError* e =
                    pressed->runEvent(CString(button == kButtonL ? "mouse-cancel" : "mouse-cancel-r")))
                return fail(e);
        shared->pressedView.clear();
        // The cancel may have changed the tree: look everything up again.
        pressed = asView(resolve(*this, pressedName));
        popupWindow = shared->getPopupWindow();
        popupOpener = shared->getPopupOpener();
        popupRoot = shared->getPopupRootView();
    }

    // The drop-down opener acted on its press; its own release is dropped.
    if (!down && popupWindow && target && target == popupOpener &&
        !popupOpener->getAttrBool("is-drop-down-behavior-disabled"))
        return nullptr;
    if (!target)
        return nullptr;

    // With no popup open, a release over a child of the pressed view in the same window counts as
    // a release on the pressed view, so moving onto an inner label does not lose the click.
    if (!down && pressed && !popupWindow && target != pressed && liesWithin(target, pressed) &&
        windowNameOf(target) == windowNameOf(pressed))
        target = pressed;

    // A press outside the popup closes it, and so on down the stack until the
    // popup that holds the target (or none) is on top.
    for (int closed = 0; down && popupWindow && popupOpener && popupRoot && !liesWithin(target, popupRoot);
         ++closed)
    {
        // Closing a popup may take the target down with it, so the target is carried across the
        // close by name and the press ends if it is gone.
        const CString targetName = target->getFullName();
        if (CError* e = popupRoot->runEvent(CString("close-window")))
            return fail(e);
        target = asView(resolve(*this, targetName));
        if (!target)
            return nullptr;
        CObject* below = shared->getPopupWindow();
        // A close held back by a pump leaves the same popup on top.
        if (below == popupWindow || closed >= 32)
            break;
        popupWindow = below;
        popupOpener = shared->getPopupOpener();
        popupRoot = shared->getPopupRootView();
    }

    if (!down)
    {
        // A release must land on the pressed view, or inside the open popup when the press was on
        // its opener or inside it. So a press on one popup entry may be released on another. With
        // no pressed view nothing is delivered.
        const bool delivered =
            target == pressed ||
            (popupWindow && pressed && (pressed == popupOpener || liesWithin(pressed, popupRoot)) &&
             liesWithin(target, popupRoot));
        if (!delivered)
            return nullptr;
    }

    // This is the target's window, which need not be the one that received the input, so it is
    // that window's block that counts.
    CObject* w = target->getWindowRenderer();
    if (!w || w->getAttrBool("is-blocked"))
        return nullptr;

    CAttrMap viewArgs;
    buildViewArgs(viewArgs, args, *target);
    const char* event = nullptr;
    if (down)
    {
        // The press is recorded, and focus and capture are set, before the disabled test further
        // down. A disabled view therefore runs no event but still owns the press, and its release
        // cannot count as a click on something else.
        shared->pressedView = target->getFullName();
        // A left press moves the key focus, and so does a right press except on a text view, where
        // the focus stays as it is. A helper window leaves the focus alone but still becomes the
        // last press window.
        if (button == kButtonL || (button == kButtonR && !isTextView(target)))
        {
            if (!m_isHelperWindow)
            {
                const CString targetName = target->getFullName();
                if (CError* e = shared->setKeyFocus(target, false))
                    return fail(e);
                // The focus change may have removed the target, so it is looked up again before it
                // is used.
                target = asView(resolve(*this, targetName));
                if (!target)
                    return nullptr;
            }
            shared->setLastPressWindow(this);
        }
        // From here until the release, moves and the release are routed by this view.
        if (target->isIntercepting())
            shared->capturedView = target->getFullName();
        copyArg(viewArgs, args, "is-double-click");
        event = button == kButtonL ? "mouse-press" : "mouse-press-r";
    }
    else
    {
        event = button == kButtonL ? "mouse-release" : "mouse-release-r";
    }
    // An extra button goes through the same pairing and targeting as the others; only the event
    // name and its flags differ, replacing the left or right event chosen above.
    const int32_t xbutton = argInt(args, "xbutton");
    if (xbutton > 0)
    {
        viewArgs["xbutton"].setInt(xbutton);
        copyArg(viewArgs, args, "is-xbutton1");
        copyArg(viewArgs, args, "is-xbutton2");
        event = down ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    if (target->sharedIsDisabled())
        return nullptr;
    // Both names are taken before the event runs, because the handler may destroy the view or its
    // window.
    const CString targetName = target->getFullName();
    const CString windowName = w->getFullName();
    if (CError* e = target->runEvent(CString(event), viewArgs))
        return fail(e);
    // The layout is brought up to date before the hit tests below, which would otherwise go by the
    // positions from before the handler ran.
    target = asView(resolve(*this, targetName));
    if (target)
        if (CError* e = target->updateLayout())
            return fail(e);

    // The handler may have opened, closed or moved something under a pointer that has not moved,
    // so hover and hint are worked out again here instead of waiting for the next move.
    CObject* top = shared->getViewUnderMouse(this, false, false);
    if (top != target)
        if (CError* e = shared->updateHover(top))
            return fail(e);
    CObject* hint = shared->getViewUnderMouse(this, true, false);
    if (hint != target)
    {
        if (CError* e = shared->setHintSource(hint, nullptr))
            return fail(e);
        // With the flag down, onMouseExit does nothing for that window until a move over it sets
        // the flag again.
        if (auto* window = dynamic_cast<CWindowRenderer*>(resolve(*this, windowName)))
            window->m_mouseInside = false;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Moves, wheel and leaving

CError* CWindowRenderer::onMouseWheel(CAttrMap& args)
{
    wakeRender();
    // The server gives the window its wheel directly; a host may pass the same
    // turn through the editor view as well. Once the window's own wheel has been
    // seen the host's is a copy, and the first own turn right after a host turn
    // is that turn's twin.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    constexpr int64_t kTwinMs = 100;
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    if (argBool(args, "is-host-wheel"))
    {
        // Example: a host turn at 1000 ms is handled. An own turn at 1060 ms is the first of its
        // kind and within 100 ms, so it is dropped as the twin; at 1150 ms it would have been
        // handled. Either way, later host turns stop here.
        if (shared->nativeWheelSeen)
            return nullptr;
        shared->lastHostWheelMs = now;
    }
    else if (!shared->nativeWheelSeen)
    {
        shared->nativeWheelSeen = true;
        // A negative time means that no host turn has come yet, so the first own turn is handled.
        if (shared->lastHostWheelMs >= 0 && now - shared->lastHostWheelMs <= kTwinMs)
            return nullptr;
    }
    // A wheel turn takes the same path as a move, where a nonzero "delta" tells the two apart.
    return onMouseMove(args);
}

// Handles both moves and wheel turns. It first ends a press whose release was lost, then picks the
// target by capture or hit test, runs the event on it, and last updates hover and hint. Hover
// comes after the event so that views the handler removed are not hovered.
CError* CWindowRenderer::onMouseMove(CAttrMap& args)
{
    wakeRender();
    m_mouseSeen = true;
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    // A move that says the pressed button is up: its release went to another
    // window (a host or a window manager took the pointer). The press ends
    // here, so that no drag goes on with no button held.
    const int32_t held =
        shared->pressedButton == kButtonR && shared->rightClickSimulated ? kButtonL : shared->pressedButton;
    // The flag must be present and false for the press to end. An event that does not carry the
    // flag says nothing about the button and changes nothing.
    const char* heldFlag = held == kButtonL ? "is-button-l" : held == kButtonR ? "is-button-r" : nullptr;
    if (CAttrValue* flag = heldFlag ? findAttr(args, heldFlag) : nullptr; flag && !flag->getBool())
    {
        // The made-up release goes through onMouseButton, so pairing, cancel and the end of
        // capture happen as for a real one. For a simulated right click it carries the left
        // button, which onMouseButton turns back into the right one.
        CAttrMap release;
        for (const char* name : {"x", "y", "is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
            copyArg(release, args, name);
        release["button"].setInt(held);
        release["is-button-down"].setInt(0);
        // onMouseButton has already passed its errors through fail, so this one is returned as it
        // is.
        if (CError* e = onMouseButton(release))
            return e;
        shared = m_sharedData.get();
        if (!shared)
            return nullptr;
    }
    shared->hid().readFromEventParams(args, false);
    if (CError* e = viewUpdateActualPos(false))
        return fail(e);

    CView* captured = asView(resolve(*this, shared->capturedView));
    CView* under = asView(shared->getViewUnderMouse(this, false, false));
    CObject* hint = shared->getViewUnderMouse(this, true, false);
    CView* hoverOther = nullptr;
    CView* target = nullptr;
    if (captured)
    {
        // This view gets the move as well as the capturing view, such as a drop target under a
        // drag.
        if (captured->isInterceptingHoverOther() && under)
            hoverOther = climbDecorative(under);
        // As long as the capture holds, onMouseExit returns without clearing the hover, so the
        // pointer stays with the capturing view.
        if (captured->isInterceptingAllowChilds() && !under)
            return onMouseExit();
        if (captured->isInterceptingAllowChilds() && liesWithin(under, captured))
        {
            target = under;
        }
        else
        {
            target = captured;
            // While the cursor is hidden, what lies under it means nothing to the user, so the
            // hint stays with the capturing view.
            if (shared->hid().isCursorHidden)
                hint = captured;
        }
    }
    else
    {
        if (!under)
            return onMouseExit();
        target = under;
    }
    target = climbDecorative(target);
    if (!target)
        return nullptr;

    CObject* w = target->getWindowRenderer();
    if (w && w->getAttrBool("is-blocked"))
        return nullptr;

    // Moving from a popup's opener into the popup, or away from both, hands the
    // hover over even while a view captures.
    CObject* popupWindow = shared->getPopupWindow();
    CObject* popupOpener = shared->getPopupOpener();
    if (popupWindow && popupWindow != w && popupOpener && popupOpener != target &&
        !liesWithin(target, popupOpener))
    {
        if (CError* e = shared->updateHover(hoverOther ? hoverOther : target))
            return fail(e);
        if (CError* e = shared->setHintSource(hint, nullptr))
            return fail(e);
    }
    auto* window = dynamic_cast<CWindowRenderer*>(w);
    if (!w)
        return nullptr;
    // Set on the target's window, which may not be this one; onMouseExit relies on it to act once
    // per visit.
    if (window)
        window->m_mouseInside = true;

    // Names: the handlers may take views down.
    const CString targetName = target->getFullName();
    const CString hintName = hint ? hint->getFullName() : CString();
    const int32_t delta = argInt(args, "delta");
    // A click-through overlay (a knob's drag controller) lets the wheel through
    // to the control below it, as it does presses.
    CView* receiver = delta != 0 && !captured ? climbClickThrough(target) : target;
    // The receiver is null when the wheel falls through every view. No event runs then, but hover
    // and hint are still updated below.
    if (receiver && !receiver->sharedIsDisabled())
    {
        CAttrMap viewArgs;
        buildViewArgs(viewArgs, args, *receiver);
        // The button comes from the recorded press and not from the event, so a simulated right
        // click shows as the right button.
        viewArgs["button"].setInt(shared->pressedButton);
        copyArg(viewArgs, args, "is-button-l");
        copyArg(viewArgs, args, "is-button-r");
        if (delta != 0)
        {
            // Only the direction is passed on: a delta of 3 arrives as 1 and one of -5 as -1.
            viewArgs["delta"].setInt(delta > 0 ? 1 : -1);
            if (CError* e = receiver->runEvent(CString("mouse-wheel"), viewArgs))
                return fail(e);
        }
        else
        {
            // The name is taken before the first event, which may remove the other view. Both
            // views get the same arguments, so the coordinates are relative to the first target.
            const CString otherName =
                hoverOther && hoverOther != target ? hoverOther->getFullName() : CString();
            if (CError* e = target->runEvent(CString("mouse-move"), viewArgs))
                return fail(e);
            if (CObject* other = resolve(*this, otherName))
                if (CError* e = other->runEvent(CString("mouse-move"), viewArgs))
                    return fail(e);
        }
    }
    // While a view intercepts the mouse the hover chain stays where it is.
    if (!captured)
        if (CError* e = shared->updateHover(resolve(*this, targetName)))
            return fail(e);
    if (CError* e = shared->setHintSource(resolve(*this, hintName), nullptr))
        return fail(e);
    return nullptr;
}

// Clears hover and hint when the pointer leaves. It does nothing if the pointer was not known to
// be inside, if the window is blocked, or while a view captures.
CError* CWindowRenderer::onMouseExit()
{
    wakeRender();
    CWindowSharedData* shared = m_sharedData.get();
    if (!m_mouseInside || getAttrBool("is-blocked") || !shared)
        return nullptr;
    // An intercepting view keeps the pointer.
    if (asView(resolve(*this, shared->capturedView)))
        return nullptr;
    // Cleared before the calls below, so a second exit has no effect.
    m_mouseInside = false;
    if (CError* e = shared->updateHover(nullptr))
        return fail(e);
    if (CError* e = shared->setHintSource(nullptr, this))
        return fail(e);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Automatic click

CError* CWindowRenderer::onAutoClickTimer()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared || !m_rootView)
        return nullptr;
    const double now = shared->uiTime();
    const double timeout = m_rootView->getAttrDouble("auto-click-timeout");
    // A time below 1 means that the timer is not armed yet, so the first tick just sets the
    // deadline. With the clock at 20 and a timeout of 2, the deadline is 22: a tick at 21 returns,
    // and one at 22 or later goes on.
    if (m_nextAutoClickTime < 1.0)
    {
        m_nextAutoClickTime = now + timeout;
        return nullptr;
    }
    if (now < m_nextAutoClickTime)
        return nullptr;
    // The next deadline is set before the checks below, so a tick that finds nothing to click also
    // waits a full timeout.
    m_nextAutoClickTime = now + timeout;
    CView* v = climbClickThrough(asView(shared->getViewUnderMouse(this, false, false)));
    // The automatic click goes to an enabled text view that belongs to this very window; anything
    // else under the pointer is left alone.
    if (!v || !isTextView(v) || v->sharedIsDisabled() || v->getWindowRenderer() != this ||
        getAttrBool("is-blocked"))
        return nullptr;
    // There is no input event behind this click, so the modifiers would be empty, and just the
    // position is passed on.
    CAttrMap none;
    CAttrMap viewArgs;
    buildViewArgs(viewArgs, none, *v);
    CAttrMap position;
    position["x"] = viewArgs["x"];
    position["y"] = viewArgs["y"];
    if (CError* e = v->runEvent(CString("auto-click"), position))
        return fail(e);
    return nullptr;
}

// Restarts the wait from now, so the next automatic click is a full timeout away.
CError* CWindowRenderer::onResetAutoClick()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared || !m_rootView)
        return nullptr;
    m_nextAutoClickTime = shared->uiTime() + m_rootView->getAttrDouble("auto-click-timeout");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Moving the pointer

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& args)
{
    const double x = argDouble(args, "x"), y = argDouble(args, "y");
    if (CWindowSharedData* shared = m_sharedData.get())
    {
        CHIDInfo& hid = shared->hid();
        // Position and base are set to the same point, so that no distance lies between them after
        // the warp.
        hid.x = x;
        hid.y = y;
        hid.baseX = x;
        hid.baseY = y;
        // A warp is no movement: every drag re-bases before it reads the pointer.
        hid.notifyHandlers();
    }
    // Runs without the shared data too, so the pointer still moves when there is no recorded
    // position to update.
    CPlatformServices::warpPointer(this, x, y);
    return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    const double px = shared->hid().x, py = shared->hid().y;
    platform::CSurfaceRect r;
    if (!getMonitorRect(px, py, r, false))
        return nullptr;
    // A pointer in the margin at one edge moves to the opposite side. On a frame from 0 to 1920
    // with a margin of 70, 1900 is past 1850 and becomes 1900 - 1780 = 120, while 30 is below 70
    // and becomes 1810. Both results lie inside the margins, so the next call does not wrap
    // straight back.
    double x = px > r.x + r.width - kWrapMargin ? px - (r.width - 2 * kWrapMargin) : px;
    if (x < r.x + kWrapMargin)
        x += r.width - 2 * kWrapMargin;
    // The axes are handled apart, so a pointer in a corner wraps in both at once.
    double y = py > r.y + r.height - kWrapMargin ? py - (r.height - 2 * kWrapMargin) : py;
    if (y < r.y + kWrapMargin)
        y += r.height - 2 * kWrapMargin;
    // Away from the edges nothing is sent, since a warp would make running drags re-base for no
    // reason.
    if (x == px && y == py)
        return nullptr;
    CAttrMap args;
    args["x"].setDouble(x);
    args["y"].setDouble(y);
    if (CError* e = runEvent(CString("move-mouse-cursor"), args))
        return fail(e);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Keys and key focus

CError* CWindowRenderer::onKeyPress(CAttrMap& args)
{
    wakeRender();
    // The modifiers are read before the block test, so they stay current even while the window
    // ignores keys.
    if (CWindowSharedData* shared = m_sharedData.get())
        shared->hid().readModifiers(args);
    if (getAttrBool("is-blocked"))
        return nullptr;
    return fail(dispatchKeyEvent(args, true));
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& args)
{
    wakeRender();
    // Read before the block test here as well; otherwise a modifier let go while the window is
    // blocked would still seem held.
    if (CWindowSharedData* shared = m_sharedData.get())
        shared->hid().readModifiers(args);
    if (getAttrBool("is-blocked"))
        return nullptr;
    return fail(dispatchKeyEvent(args, false));
}

// Turns a key and its modifiers into the code that views and shortcuts work with; 0 means that the
// key is to be ignored. The command step runs first and the shift step works on its result.
int32_t CWindowRenderer::translateKeyCode(int32_t code, bool cmd, bool shift) noexcept
{
    using enum keys::EKey;
    if (cmd)
    {
        // The range also takes in the few punctuation characters between 'Z' and 'a'. They match
        // no case and become 0, as do letters without a shortcut.
        if (code >= 'A' && code <= 'z')
        {
            switch (code)
            {
            case 'A':
            case 'a': code = kKeySelectAll; break;
            case 'C':
            case 'c': code = kKeyCopy; break;
            case 'V':
            case 'v': code = kKeyPaste; break;
            case 'X':
            case 'x': code = kKeyCut; break;
            case 'Y':
            case 'y': code = kKeyRedo; break;
            case 'Z':
            case 'z': code = shift ? kKeyRedo : kKeyUndo; break;
            default: code = 0; break;
            }
        }
        else if (code >= kKeyInsert && code <= kKeyRight)
        {
            // The listed editing and movement keys pass unchanged, leaving the view to read the
            // modifier itself. Insert becomes copy, and the others in this range are dropped.
            switch (code)
            {
            case kKeyDelete:
            case kKeyBackspace:
            case kKeyHome:
            case kKeyEnd:
            case kKeyLeft:
            case kKeyRight: break;
            case kKeyInsert: code = kKeyCopy; break;
            default: code = 0; break;
            }
        }
        else
        {
            code = 0;
        }
    }
    // Shift with Insert pastes. With the command key also held, Insert has already become copy by
    // now and stays so.
    if (shift)
    {
        if (code == kKeyInsert)
            code = kKeyPaste;
        else if (code == kKeyUndo)
            code = kKeyRedo;
    }
    if (code == kKeyUnused1 || code == kKeyUnused2)
        code = 0;
    return code;
}

// Offers a key to the focused view first and, if that does not take it, to the window's shortcuts.
CError* CWindowRenderer::dispatchKeyEvent(CAttrMap& args, bool press)
{
    // "is-handled" tells the sender whether the key was used; an unused one goes
    // back to the host.
    const bool ctrl = argBool(args, "is-ctrl");
    // The control flag serves as the command modifier, so Ctrl+Z becomes undo and Ctrl+Shift+Z
    // redo.
    const int32_t code = translateKeyCode(argInt(args, "keycode"), ctrl, argBool(args, "is-shift"));
    if (code == 0)
        return nullptr;
    CWindowSharedData* shared = m_sharedData.get();
    CObject* view = shared ? shared->getKeyFocusView() : nullptr;
    auto* focused = dynamic_cast<CView*>(view);
    // A focused object that is not a CView is not asked and gets whatever key comes; a CView
    // chooses through takesKey.
    if (view && (!focused || focused->takesKey(code, ctrl)))
    {
        CAttrMap keyArgs;
        copyArg(keyArgs, args, "is-alt");
        copyArg(keyArgs, args, "is-ctrl");
        copyArg(keyArgs, args, "is-shift");
        keyArgs["keycode"].setInt(code);
        // A disabled view that would take the key stops it here: no shortcut is tried, and the key
        // stays marked as unhandled.
        if (auto* v = dynamic_cast<CSharedDataView*>(view); v && v->sharedIsDisabled())
            return nullptr;
        // Marked before the event runs, so the key counts as used even if the handler fails.
        args["is-handled"].setInt(1);
        return fail(view->runEvent(CString(press ? "key-press" : "key-release"), keyArgs));
    }
    // Shortcuts act on the press, so a release that the focused view does not take ends here.
    if (!press)
        return nullptr;
    CAttrMap keyArgs;
    copyArg(keyArgs, args, "is-alt");
    copyArg(keyArgs, args, "is-ctrl");
    copyArg(keyArgs, args, "is-shift");
    keyArgs["keycode"].setInt(code);
    bool used = false;
    if (CError* e = runShortcut(code, ctrl, keyArgs, used))
        return fail(e);
    if (used)
        args["is-handled"].setInt(1);
    return nullptr;
}

// Tries the shortcuts in order: Escape, undo and redo, then the main window's keys view. The used
// flag is set just before an event is run, so when nothing acts on the key it stays false.
CError* CWindowRenderer::runShortcut(int32_t code, bool ctrl, CAttrMap& keyArgs, bool& used)
{
    used = false;
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    // Escape closes the popup on top.
    if (code == keys::kKeyEscape)
    {
        CObject* popupRoot = shared->getPopupWindow() ? shared->getPopupRootView() : nullptr;
        // Without an open popup Escape is left unused and is not offered to the keys view.
        if (!popupRoot)
            return nullptr;
        used = true;
        return popupRoot->runEvent(CString("close-window"));
    }
    // Undo and redo go to the history the main window names.
    if (code == keys::kKeyUndo || code == keys::kKeyRedo)
    {
        CObject* main = shared->getMainWindow();
        const CString path = main ? main->getAttrString("history-view") : CString();
        CObject* history = path.isEmpty() ? nullptr : main->findObject(path);
        // With no main window, no path or no object at that path, undo and redo count as unused.
        if (!history)
            return nullptr;
        used = true;
        return history->runEvent(CString(code == keys::kKeyUndo ? "undo-clicked" : "redo-clicked"));
    }
    // The view the main window names for its keys (the curve editor) takes
    // those it uses.
    CObject* main = shared->getMainWindow();
    const CString path = main ? main->getAttrString("keys-view") : CString();
    auto* keysView = path.isEmpty() ? nullptr : dynamic_cast<CView*>(main->findObject(path));
    if (!keysView || !keysView->takesKey(code, ctrl))
        return nullptr;
    // A disabled keys view leaves the key unused, so it goes back to the host.
    if (auto* v = dynamic_cast<CSharedDataView*>(keysView); v && v->sharedIsDisabled())
        return nullptr;
    used = true;
    return keysView->runEvent(CString("key-press"), keyArgs);
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& args)
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    CAttrValue* path = findAttr(args, "key-focus-view");
    // An absent or empty path, or one that leads to no view, gives null, and the call below then
    // sets the focus to no view.
    CView* view = path ? asView(resolve(*this, path->getString())) : nullptr;
    return fail(shared->setKeyFocus(view, argBool(args, "is-tab")));
}

CError* CWindowRenderer::onFocusLost()
{
    CWindowSharedData* shared = m_sharedData.get();
    // A loss of focus is ignored until the clock has passed the guard time; at exactly that time
    // it is still ignored.
    if (!shared || !(shared->uiTime() > m_focusLossGuardTime))
        return nullptr;
    return fail(shared->setKeyFocus(nullptr, false));
}

} // namespace zun
