// The text view's on-screen keyboard: the popup opened at the area update that
// follows a gain of focus (one keyboard per window: the window remembers the
// last one and it is closed first), and its keys turned into key presses.
// Main thread only.
#include "Core/Objects/CAttrValue.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/VirtualKeyboardLabels.h"

namespace zun
{

void CTextView::initKeyboardHandlers(CClassDesc& desc)
{
    using C = CTextView;
    desc.addEventWithArgs<C, &C::onVirtualKeyboardPress>("virtual-keyboard-press");
}

CError* CTextView::openVirtualKeyboard()
{
    if (!keyboardPending)
        return nullptr;
    keyboardPending = 0;
    CObject* window = windowObject();
    if (window)
    {
        const CString& last = window->getAttrString("last-virtual-keyboard");
        if (CObject* previous = last.isEmpty() ? nullptr : findObject(last))
            if (CError* e = previous->runEvent(CString("close-window")))
                return fail(e);
    }
    CAttrMap args;
    args["popup-tag"].setText(getAttrString("virtual-keyboard-tag"));
    args["is-popup-toggle-always-create"].setBool(true);
    args["window-alignment"].setText(CString("bottom-local-center"));
    if (CError* e = runEvent(CString("popup-toggle"), args))
        return fail(e);
    if (!window)
        return nullptr;
    const CString* open = localPopupName();
    return fail(window->setAttr(CString("last-virtual-keyboard"), open ? *open : CString(), true));
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& args)
{
    // Digit labels arrive as numbers: every form is read as its text.
    CAttrValue* label = findAttr(args, "key");
    if (!label || label->getString().isEmpty())
        return nullptr;
    CAttrValue* capsPath = findAttr(args, "caps-button");
    CObject* caps = capsPath ? findObject(capsPath->getString()) : nullptr;
    const bool capsActive = caps && caps->getAttrBool("is-active");
    CVirtualKey key = mapVirtualKeyLabel(label->getString(), capsActive);
    if (key.isCaps && caps)
        return fail(caps->setAttrInt(CString("is-active"), capsActive ? 0 : 1, true));
    CAttrMap press;
    press["is-ctrl"].setBool(false);
    press["is-shift"].setBool(false);
    press["keycode"].setInt(key.keyCode);
    return fail(runEvent(CString("key-press"), press));
}

} // namespace zun
