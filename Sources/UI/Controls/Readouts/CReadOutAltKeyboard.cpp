// The read-out's on-screen keyboard: one per window, opened after the focus
// has laid the read-out out, its keys typed through the same key handler as
// the physical keyboard.
#include "UI/Controls/Readouts/CReadOutAlt.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Text/VirtualKeyboardLabels.h"

namespace zun
{

CError* CReadOutAlt::openVirtualKeyboard()
{
    m_isKeyboardPending = 0;
    CObject* window = getWindowRenderer();
    if (!window)
        return nullptr;
    const CString& last = window->getAttrString("last-virtual-keyboard");
    if (CObject* previous = last.isEmpty() ? nullptr : findObject(last))
        if (CError* e = previous->runEvent(CString("close-window")))
            return fail(e);
    CAttrMap args;
    args["popup-tag"].setText(getAttrString("virtual-keyboard-tag"));
    args["is-popup-toggle-always-create"].setInt(1);
    args["window-alignment"].setText(CString("bottom-local-center"));
    if (CError* e = runEvent(CString("popup-toggle"), args))
        return fail(e);
    const CString* open = localPopupName();
    return fail(window->setAttr(CString("last-virtual-keyboard"), open ? *open : CString(), true));
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& args)
{
    // Digit labels arrive as numbers: every form is read as its text.
    CAttrValue* label = findAttr(args, "key");
    if (!label || label->getString().isEmpty())
        return nullptr;
    CAttrValue* capsPath = findAttr(args, "caps-button");
    CObject* caps = capsPath ? findObject(capsPath->getString()) : nullptr;
    const bool capsActive = caps && caps->getAttrBool("is-active");
    const CVirtualKey key = mapVirtualKeyLabel(label->getString(), capsActive);
    if (key.isCaps && caps)
        return fail(caps->setAttrInt(CString("is-active"), capsActive ? 0 : 1, true));
    CAttrMap press;
    press["is-ctrl"].setInt(0);
    press["is-shift"].setInt(0);
    press["keycode"].setInt(key.keyCode);
    return fail(runEvent(CString("key-press"), press));
}

} // namespace zun
