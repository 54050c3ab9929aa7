// The read-out's on-screen keyboard: one per window, opened after the focus
// has laid the read-out out, its keys typed through the same key handler as
// the physical keyboard.
#include "UI/Controls/Readouts/CReadOutAlt.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Text/VirtualKeyboardPopup.h"

namespace zun
{

CError* CReadOutAlt::openVirtualKeyboard()
{
    m_isKeyboardPending = 0;
    CObject* window = getWindowRenderer();
    if (!window)
        return nullptr;
    return fail(openVirtualKeyboardPopup(*this, window));
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& args)
{
    return fail(pressVirtualKey(*this, args));
}

} // namespace zun
