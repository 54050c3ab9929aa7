// The content view's keys: the process-wide key-window holder decides which
// window hears them, whichever view the platform gave them to.
#include "UI/Windows/CWindowContentView.h"

#include "Core/Objects/CObject.h"
#include "UI/Views/KeyCodes.h"
#include "UI/Windows/CKeyWindowHolder.h"
#include "UI/Windows/CSharedDataWindow.h"

namespace zun
{

namespace
{

struct CKeyMapRow
{
    uint16_t virtualKey;
    int32_t code;
};

// Searched in order; the first match wins.
constexpr CKeyMapRow kKeyMap[] = {
    {51, keys::kKeyBackspace}, {48, keys::kKeyTab},       {36, keys::kKeyReturn}, {76, keys::kKeyReturn},
    {53, keys::kKeyEscape},    {117, keys::kKeyDelete},   {115, keys::kKeyHome},  {119, keys::kKeyEnd},
    {116, keys::kKeyPageUp},   {121, keys::kKeyPageDown}, {123, keys::kKeyLeft},  {124, keys::kKeyRight},
    {126, keys::kKeyUp},       {125, keys::kKeyDown},
};

} // namespace

int32_t CWindowContentView::mapKeyCode(uint16_t keyCode) noexcept
{
    for (const CKeyMapRow& row : kKeyMap)
        if (row.virtualKey == keyCode)
            return row.code;
    return 0;
}

int32_t CWindowContentView::firstUtf16Unit(const std::string& utf8) noexcept
{
    if (utf8.empty())
        return 0;
    const auto byte = [&utf8](size_t i)
    {
        return i < utf8.size() ? uint32_t(uint8_t(utf8[i])) : 0u;
    };
    const uint32_t lead = byte(0);
    uint32_t cp = 0;
    size_t n = 0;
    if (lead < 0x80)
        return int32_t(lead);
    if ((lead & 0xE0) == 0xC0)
        cp = lead & 0x1F, n = 1;
    else if ((lead & 0xF0) == 0xE0)
        cp = lead & 0x0F, n = 2;
    else if ((lead & 0xF8) == 0xF0)
        cp = lead & 0x07, n = 3;
    else
        return 0;
    for (size_t i = 1; i <= n; ++i)
    {
        const uint32_t b = byte(i);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // Beyond the basic plane the first unit is the high surrogate.
    return int32_t(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp);
}

bool CWindowContentView::keyDown(const platform::CKeyInput& event)
{
    return keyDownFrom(event, false);
}

bool CWindowContentView::keyDownFrom(const platform::CKeyInput& event, bool forwarded)
{
    if (!m_zunWindow)
        return true;
    CSharedDataWindow* holder = keywindow::holder();
    if (holder && holder != dynamic_cast<CSharedDataWindow*>(m_zunWindow))
    {
        // Popups never become the platform's key window; their keys reach the
        // holder this way. A forwarded key is not forwarded again.
        CWindowContentView* view = holder->sharedContentView();
        const std::shared_ptr<CWindowContentView*> self = lifeline();
        const bool used = view && view != this && !forwarded ? view->keyDownFrom(event, true) : true;
        // Escape there may have closed this popup.
        if (*self)
            m_lastKeyUsed = used;
        return used;
    }
    // Without a key window the window's own shortcuts may still use the key;
    // whatever nobody uses goes back to the host.
    int32_t code = mapKeyCode(event.keyCode);
    if (code == 0)
        code = firstUtf16Unit(event.characters);
    const uint32_t flags = event.modifierFlags;
    CAttrMap args;
    args["is-alt"].setInt(flags & platform::kModOption ? 1 : 0);
    args["is-ctrl"].setInt(flags & platform::kModCommand ? 1 : 0);
    args["is-shift"].setInt(flags & platform::kModShift ? 1 : 0);
    args["keycode"].setInt(code);
    const std::shared_ptr<CWindowContentView*> self = lifeline();
    runZunEvent("key-press", args);
    CAttrValue* handled = findAttr(args, "is-handled");
    const bool used = handled && handled->getInt() != 0;
    // Escape may have closed this very window.
    if (*self)
        m_lastKeyUsed = used;
    return used;
}

bool CWindowContentView::keyUp(const platform::CKeyInput&)
{
    // A release goes where its press went.
    return !m_zunWindow || m_lastKeyUsed;
}

} // namespace zun
