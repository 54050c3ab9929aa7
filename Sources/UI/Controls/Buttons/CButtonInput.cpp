// The input side of the button: presses, releases and cancels with their looks,
// the pointer entering and leaving, the wheel and the extra mouse buttons
// stepping through the item list, and the popup protocol of list buttons.
#include "UI/Controls/Buttons/CButton.h"

#include "Core/Objects/CAttrArgs.h"
#include "UI/Lists/CDynList.h"
#include "UI/Windows/CGlobalSettings.h"

namespace zun
{

// Hook for subclasses, called by showPushed between the state change and the shadow; CButtonAB
// changes its labels' borders here.
CError* CButton::onPushedChanged(bool)
{
    return nullptr;
}

// Shows or removes the pushed look in three steps: the view state, the subclass hook, the shadow.
// The first failure skips the rest. m_pressed is left to the callers.
CError* CButton::showPushed(bool pushed, const char* state)
{
    CError* e = pushed ? setState(CString(state), false) : unsetState(CString(state), false);
    if (!e)
        e = onPushedChanged(pushed);
    if (!e)
        e = updateShadow(pushed);
    return e ? passError(e, getFullName()) : nullptr;
}

// \name Press, release, cancel

CError* CButton::onMousePress(CAttrMap& args)
{
    // Set before the command, because the command can clear it: onPopupToggle does so when a popup
    // opens, and the check below then keeps the button from being pushed in again.
    m_pressed = true;
    if (CError* e = runCommand(CString("mouse-press"), &args))
        return passError(e, getFullName());
    // A command may have opened a popup or cancelled the press.
    if (!m_pressed)
        return nullptr;
    return showPushed(true, "pushed");
}

CError* CButton::onMousePressR(CAttrMap& args)
{
    // Without permission the right button leaves no trace, not even in m_pressed, which both mouse
    // buttons share.
    if (!m_rightClickAllowed)
        return nullptr;
    m_pressed = true;
    if (CError* e = runCommand(CString("mouse-press-r"), &args))
        return passError(e, getFullName());
    if (!m_pressed)
        return nullptr;
    return showPushed(true, "pushed");
}

CError* CButton::onMouseRelease(CAttrMap& args)
{
    m_pressed = false;
    if (CError* e = runCommand(CString("mouse-release"), &args))
        return passError(e, getFullName());
    return showPushed(false, "pushed");
}

CError* CButton::onMouseReleaseR(CAttrMap& args)
{
    if (!m_rightClickAllowed)
        return nullptr;
    m_pressed = false;
    if (CError* e = runCommand(CString("mouse-release-r"), &args))
        return passError(e, getFullName());
    return showPushed(false, "pushed");
}

// Ends the press as a release does, but runs "mouse-cancel" instead of "mouse-release", so what
// hangs on the release command does not run.
CError* CButton::onMouseCancel()
{
    m_pressed = false;
    if (CError* e = runCommand(CString("mouse-cancel"), nullptr))
        return passError(e, getFullName());
    return showPushed(false, "pushed");
}

CError* CButton::onMouseCancelR()
{
    if (!m_rightClickAllowed)
        return nullptr;
    m_pressed = false;
    if (CError* e = runCommand(CString("mouse-cancel-r"), nullptr))
        return passError(e, getFullName());
    return showPushed(false, "pushed");
}

// \name Entering and leaving

CError* CButton::onMouseEnterTop()
{
    if (sharedIsDisabled())
        return nullptr;
    // A press still held goes through showPushed, so the hook and the shadow return with the look;
    // otherwise only the hover state is set.
    CError* e = m_pressed ? showPushed(true, "hover pushed") : setState(CString("hover"), false);
    if (!e)
        e = runCommand(CString("mouse-enter"), nullptr);
    return e ? passError(e, getFullName()) : nullptr;
}

CError* CButton::onMouseExitTop()
{
    if (sharedIsDisabled())
        return nullptr;
    // Leaving keeps the press: coming back shows the pushed look again.
    CError* e = m_pressed ? showPushed(false, "hover pushed") : unsetState(CString("hover"), false);
    if (!e)
        e = runCommand(CString("mouse-exit"), nullptr);
    return e ? passError(e, getFullName()) : nullptr;
}

// \name Wheel and extra buttons

CError* CButton::onMouseWheel(CAttrMap& args)
{
    if (m_wheelDisabled)
        return nullptr;
    // Without the settings object the wheel stays off; the link logs it.
    CGlobalSettings* settings = m_globalSettings.get();
    if (!settings || !settings->isMouseWheelOnLists)
        return nullptr;
    CAttrValue* delta = findAttr(args, "delta");
    // A negative delta becomes button 1, the next item; a zero, positive or missing delta becomes
    // button 2, the previous one.
    const int32_t button = delta && delta->getDouble() < 0.0 ? 1 : 2;
    CAttrMap step;
    step["xbutton"].setInt(button);
    // The wheel takes the extra buttons' path, so it runs the same command and obeys
    // m_xButtonAllowed too.
    if (CError* e = onMouseXButtonRelease(step))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& args)
{
    if (m_wheelDisabled)
        return nullptr;
    if (CError* e = runCommand(CString("mouse-xbutton-release"), &args))
        return passError(e, getFullName());
    if (!m_xButtonAllowed)
        return nullptr;
    const int32_t number = argInt(args, "xbutton");
    CError* e = nullptr;
    if (number == 2)
        e = selectItem(-1, true);
    else if (number == 1)
        e = selectItem(1, true);
    return e ? passError(e, getFullName()) : nullptr;
}

// Looks for the next usable item from the selected one, going round at the ends, and reports it by
// "popup-result" instead of writing the selection itself. With 4 items and 3 selected, step 1
// tries 4, which wraps to 0; if 0 is flagged or its text is unavailable, 1 is next. The number of
// tries is bounded by the count at the start, so a list with nothing usable ends the search.
CError* CButton::selectItem(int32_t step, bool combineChanges)
{
    CDynListObject* list = m_itemList.get();
    if (!list)
        return nullptr;
    const int32_t start = getAttrInt("selected-item");
    int32_t current = start;
    const int32_t count = rootItemCount();
    bool found = false;
    CString text;
    for (int32_t attempt = 0; attempt < count; ++attempt)
    {
        int32_t next = current + step;
        // The list may change under the commands of a popup: count it again.
        if (next < 0)
            next = rootItemCount() - 1;
        if (next >= rootItemCount())
            next = 0;
        current = next;
        if (list->getItemFlag(0, current))
            continue;
        text = list->getItemText(0, current, false);
        if (!isAvailableText(text))
            continue;
        found = true;
        break;
    }
    // Coming round to the starting item is no change, so no event runs.
    if (!found || current == start)
        return nullptr;
    CAttrMap result;
    result["combine-changes"].setInt(combineChanges ? 1 : 0);
    result["index"].setInt(current);
    result["text"].setText(text);
    if (CError* e = runEvent(CString("popup-result"), result))
        return passError(e, getFullName());
    return nullptr;
}

// \name Popups of list buttons

bool CButton::isPopupOpen() const
{
    // A name alone does not mean an open popup: the object it names must still be found, here and
    // for the tagged popup below.
    if (const CString* local = localPopupName())
        if (findObject(*local))
            return true;
    if (m_popupTag.isEmpty())
        return false;
    CView* top = getTopWindowRootView();
    const CString* name = top ? top->popupWindowFor(m_popupTag) : nullptr;
    return name && findObject(*name);
}

CError* CButton::onPopupToggleCheckPress(CAttrMap& args)
{
    // Lists of fewer than three items get no popup on the press; onPopupToggleCheckRelease
    // switches them directly. A button without a list passes.
    if (m_itemList.get() && rootItemCount() < 3)
        return nullptr;
    if (isPopupOpen())
        return nullptr;
    if (CError* e = runEvent(CString("popup-toggle"), args))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggleCheckRelease()
{
    CDynListObject* list = m_itemList.get();
    if (!list)
        return nullptr;
    const int32_t count = rootItemCount();
    // An empty list has no index to choose.
    if (count > 2 || count < 1)
        return nullptr;
    // With two items, 0 goes to 1, and 1 goes to 2, which wraps to 0. With one item, 0 is reported
    // again.
    int32_t next = getAttrInt("selected-item") + 1;
    if (next >= count)
        next = 0;
    if (!isAvailableText(list->getItemText(0, next, false)))
        return nullptr;
    CAttrMap result;
    result["index"].setInt(next);
    if (CError* e = runEvent(CString("popup-result"), result))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggle(CAttrMap& args)
{
    // Remembered before the base call, because isPopupOpen needs it right after; an empty tag
    // keeps the one already known.
    const CString& tag = argString(args, "popup-tag");
    if (!tag.isEmpty())
        m_popupTag = tag;
    if (CError* e = CView::onPopupToggle(args))
        return passError(e, getFullName());
    if (!isPopupOpen())
        return nullptr;
    if (CError* e = setAttrInt(CString("is-active"), 1, true))
        return passError(e, getFullName());
    // Tells a press that is still running its command not to show the pushed look; see
    // onMousePress.
    m_pressed = false;
    return showPushed(false, "pushed");
}

CError* CButton::onPopupClosed()
{
    if (CError* e = CView::onPopupClosed())
        return passError(e, getFullName());
    if (CError* e = setAttrInt(CString("is-active"), 0, true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
