// The small numeric rules every layer shares, kept in one place so that a value
// rounds and clamps alike wherever it is shown, stored or sent.
#pragma once

#include <cmath>

namespace zun
{

// Half away from zero: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3. NaN and infinities pass
// through.
inline double roundHalfAway(double x) noexcept
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Into 0..1. NaN gives 0: a broken value must still land on a valid position,
// opacity or parameter value instead of spreading into what is drawn or sent.
inline double clamp01(double v) noexcept
{
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

} // namespace zun
