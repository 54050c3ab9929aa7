// The host's key numbers and modifier bits of IPlugView::onKeyDown and onKeyUp
// (the SDK's VirtualKeyCodes and KeyModifier), which Debian's copy of the SDK
// does not ship. The numbers are the interface's and never change.
#pragma once

#include <cstdint>

namespace vstkeys
{

enum VirtualKey : int16_t
{
    kBack = 1,
    kTab = 2,
    kClear = 3,
    kReturn = 4,
    kPause = 5,
    kEscape = 6,
    kSpace = 7,
    kNext = 8,
    kEnd = 9,
    kHome = 10,
    kLeft = 11,
    kUp = 12,
    kRight = 13,
    kDown = 14,
    kPageUp = 15,
    kPageDown = 16,
    kSelect = 17,
    kPrint = 18,
    kEnter = 19,
    kSnapshot = 20,
    kInsert = 21,
    kDelete = 22,
};

enum Modifier : int16_t
{
    kShiftKey = 1 << 0,
    kAlternateKey = 1 << 1,
    kCommandKey = 1 << 2,
    kControlKey = 1 << 3,
};

} // namespace vstkeys
