// The codes the "button" argument of mouse events carries. They sit on the views'
// floor beside the key codes, so that the windows, which make the events, and the
// controls that read them name the buttons alike.
#pragma once

#include <cstdint>

namespace zun
{

constexpr int32_t kButtonL = 'L';
constexpr int32_t kButtonR = 'R';
// A move or a wheel turn with no button behind it.
constexpr int32_t kButtonNone = '?';

} // namespace zun
