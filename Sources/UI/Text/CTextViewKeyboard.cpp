// The text view's on-screen keyboard: the popup opened at the area update that
// follows a gain of focus (one keyboard per window: the window remembers the
// last one and it is closed first), and its keys turned into key presses.
// Main thread only.
#include "Core/Objects/CAttrValue.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/VirtualKeyboardPopup.h"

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
    return fail(openVirtualKeyboardPopup(*this, windowObject()));
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& args)
{
    return fail(pressVirtualKey(*this, args));
}

} // namespace zun
