/*
 * Opens on-screen keyboards through a view's "popup-toggle" event and turns their keys into
 * "key-press" events on that view. The window's "last-virtual-keyboard" attribute links one
 * opening to the next: it is read to close the earlier popup, then rewritten with the new name.
 */
#include "UI/Text/VirtualKeyboardPopup.h"

#include "UI/Text/VirtualKeyboardLabels.h"
#include "UI/Views/CView.h"

namespace zun
{

CError* openVirtualKeyboardPopup(CView& view, CObject* window)
{
    if (window)
    {
        const CString& last = window->getAttrString("last-virtual-keyboard");
        if (CObject* previous = last.isEmpty() ? nullptr : view.findObject(last))
            if (CError* e = previous->runEvent(CString("close-window")))
                return e;
    }
    CAttrMap args;
    args["popup-tag"].setText(view.getAttrString("virtual-keyboard-tag"));
    args["is-popup-toggle-always-create"].setInt(1);
    args["window-alignment"].setText(CString("bottom-local-center"));
    if (CError* e = view.runEvent(CString("popup-toggle"), args))
        return e;
    if (!window)
        return nullptr;
    // Read after the toggle has run, since that is what opens the popup. Without a local popup an
    // empty name is stored, and the next opening then has nothing to close.
    const CString* open = view.localPopupName();
    return window->setAttr(CString("last-virtual-keyboard"), open ? *open : CString(), true);
}

CError* pressVirtualKey(CView& view, CAttrMap& args)
{
    // Digit labels arrive as numbers: every form is read as its text.
    CAttrValue* label = findAttr(args, "key");
    if (!label || label->getString().isEmpty())
        return nullptr;
    CAttrValue* capsPath = findAttr(args, "caps-button");
    CObject* caps = capsPath ? view.findObject(capsPath->getString()) : nullptr;
    const bool capsActive = caps && caps->getAttrBool("is-active");
    const CVirtualKey key = mapVirtualKeyLabel(label->getString(), capsActive);
    // Without a button to flip, the caps key goes on as a press with code -1.
    if (key.isCaps && caps)
        return caps->setAttrInt(CString("is-active"), capsActive ? 0 : 1, true);
    CAttrMap press;
    press["is-ctrl"].setInt(0);
    press["is-shift"].setInt(0);
    press["keycode"].setInt(key.keyCode);
    return view.runEvent(CString("key-press"), press);
}

} // namespace zun
