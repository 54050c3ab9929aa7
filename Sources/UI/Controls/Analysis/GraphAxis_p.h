// Axis helpers shared by the graph's grid and sample-rate lines: the position
// of a value on a min/max range as the ruler scale computes it, and the pixel
// snap of the rulers and lines. Folder-private.
#pragma once

#include "UI/Params/CMinMax.h"
#include "UI/Views/ViewRounding.h"

#include <cmath>

namespace zun::graphaxis
{

constexpr double kEps = 2.2204461e-16;

inline bool isEqual(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kEps;
}

// 0 at the minimum, 1 at the maximum, with the power curve; not clamped.
inline double normalised(const CMinMax& range, double v) noexcept
{
    const double lo = range.minValue(), hi = range.maxValue();
    double t = 0.0;
    if (range.isLog())
        t = lo > 0.0 && hi > 0.0 ? std::log(v / lo) / std::log(hi / lo) : 0.0;
    else if (!(std::fabs(hi - lo) <= std::fabs(hi - lo) * kEps))
        t = (v - lo) / (hi - lo);
    const double p = range.scalePower();
    if (std::fabs(p - 1.0) <= std::fabs(p) * kEps + kEps)
        return t;
    return t >= 0.0 ? std::pow(t, p) : 0.0;
}

// To 1/128 pixel, then to a whole pixel, as the views place.
using zun::snapPixel;

} // namespace zun::graphaxis
