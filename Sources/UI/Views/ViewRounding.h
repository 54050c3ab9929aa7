// The rounding the views share, so that what they place and draw lands on the
// same pixels.
#pragma once

#include <cmath>
#include <cstdint>

namespace zun
{

// Half away from zero.
inline double roundHalfAway(double x) noexcept
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// To 1/128 pixel first, then to a whole pixel, so that frames place alike;
// saturated at +-1e9.
inline int32_t snapToPixel(double x) noexcept
{
    const double p = roundHalfAway(roundHalfAway(x * 128.0) / 128.0);
    return p > 1e9 ? 1000000000 : (p < -1e9 ? -1000000000 : int32_t(p));
}

// Apart by more than the rounding of doubles of their size.
inline bool differs(double a, double b) noexcept
{
    return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

} // namespace zun
