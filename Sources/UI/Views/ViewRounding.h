// The rounding the views share, so that what they place and draw lands on the
// same pixels.
#pragma once

#include "Core/Tools/Numbers.h"

#include <cmath>
#include <cstdint>

namespace zun
{

// To 1/128 pixel first, then to a whole pixel, so that frames place alike.
inline double snapPixel(double x) noexcept
{
    return roundHalfAway(roundHalfAway(x * 128.0) / 128.0);
}

// snapPixel as a whole number, saturated at +-1e9; NaN gives 0.
inline int32_t snapToPixel(double x) noexcept
{
    const double p = snapPixel(x);
    return p > 1e9 ? 1000000000 : (p < -1e9 ? -1000000000 : (p == p ? int32_t(p) : 0));
}

} // namespace zun
