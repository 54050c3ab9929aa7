// The user's interface scale: the one rule by which the editor size and every
// window read "VisualScale" and the stored "ui-scale". Main thread.
#pragma once

namespace zun
{

// Bounds of a usable scale: below, text is unreadable; above, a window no
// longer fits any screen or allocation.
inline constexpr double kMinUIScale = 0.25;
inline constexpr double kMaxUIScale = 4.0;

// A finite, positive value bounded to the range above; anything else gives 1.0.
double sanitizeUIScale(double scale) noexcept;
// The local app-data item "ui-scale" through that rule ("1.0" when missing, 1.0
// when it is not a number or there is no store).
double readStoredUIScale();

} // namespace zun
