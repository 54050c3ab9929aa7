// The small numeric rules every layer shares, kept in one place so that a value
// rounds and clamps alike wherever it is shown, stored or sent.
#pragma once

#include <cmath>
#include <cstdint>

namespace zun
{

// Half away from zero: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3. NaN and infinities pass
// through.
inline double roundHalfAway(double x) noexcept
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

inline double sq(double x) noexcept
{
    return x * x;
}

// The rounding step of doubles near 1 (their epsilon to eight digits).
constexpr double kEpsilon = 2.2204461e-16;

// Equal but for the rounding of doubles of their size; NaN equals nothing.
inline bool nearlyEqual(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kEpsilon;
}

// Apart by more than the rounding of doubles of their size; NaN differs from
// nothing, so that a broken value never counts as a change.
inline bool differs(double a, double b) noexcept
{
    return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kEpsilon;
}

constexpr double kDbPerNeper = 8.685889638065037;   // 20 / ln 10
constexpr double kNeperPerDb = 0.11512925464970228; // ln 10 / 20

// Half away from zero; -1 outside int and for NaN.
inline int roundIndex(double v) noexcept
{
    if (!(v == v) || v >= 2147483647.0 || v <= -2147483648.0)
        return -1;
    return v >= 0 ? int(std::floor(v + 0.5)) : -int(std::floor(0.5 - v));
}

// roundHalfAway as an integer; the value must fit the type.
template <typename Int>
inline Int roundHalfAwayTo(double x) noexcept
{
    return Int(roundHalfAway(x));
}

// To the nearest integer, halves away from zero, with the C library's rounding.
inline int32_t roundToInt(double x) noexcept
{
    return int32_t(std::lround(x));
}

// Into 0..1. NaN gives 0: a broken value must still land on a valid position,
// opacity or parameter value instead of spreading into what is drawn or sent.
inline double clamp01(double v) noexcept
{
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

} // namespace zun
