// Small numeric rules the analysis controls share.
#pragma once

#include "Core/Tools/Numbers.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zun
{

// A level range not set yet.
constexpr double kNoRange = -0.0001;

// |x| <= kEpsilon |x|, which holds for zero alone (not for NaN).
inline bool isZero(double x) noexcept
{
    return std::fabs(x) <= kEpsilon * std::fabs(x);
}

// dB of a linear amplitude; silence gives -300 dB rather than minus infinity.
inline double toDb(double linear) noexcept
{
    return kDbPerNeper * std::log(std::fabs(linear) + 1e-15);
}

// Half away from zero; values beyond the integers (and NaN) give 0.
inline int32_t roundItem(double v) noexcept
{
    const double r = std::round(v);
    return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : 0;
}

// Pixel counts from doubles: clamped first so that a broken area cannot make
// the conversion undefined (NaN gives 0).
inline int32_t toPixels(double v) noexcept
{
    if (!(v > -1e9))
        return v != v ? 0 : -1000000000;
    return int32_t(std::min(v, 1e9));
}

inline int32_t roundPixels(double v) noexcept
{
    return toPixels(std::round(v));
}

// A parameter's element in a group, its current group when none is given.
inline double item(CUIParam* param, int index, int group = -1)
{
    return param->getValue(index, group < 0 ? param->currentGroup() : group).v[0];
}

} // namespace zun
