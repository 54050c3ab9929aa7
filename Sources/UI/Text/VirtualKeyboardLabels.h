// The labels of on-screen keyboard keys and the key codes they type. Every view
// that takes keys from an on-screen keyboard maps them here, so that all of
// them type alike. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace zun
{

class CString;

struct CVirtualKey
{
    // The "key-press" code; -1 types nothing.
    int32_t keyCode = -1;
    // The caps key: flips the keyboard's caps button instead of typing.
    bool isCaps = false;
};

// "OK", "Cancel", "Bkspace" and "Tab" (exact case) type Return, Escape,
// Backspace and Tab; "CAPS" is the caps key; any other label types its first
// character, with "A" to "Z" lowered unless caps is active. An empty label
// types nothing.
[[nodiscard]] CVirtualKey mapVirtualKeyLabel(const CString& label, bool capsActive) noexcept;

} // namespace zun
