/*
 * Converts in two stages that meet at a display value d: one stage spans the parameter's lo..hi,
 * the other the axis' min..max. One isLog flag governs both stages, and the power curve acts only
 * on the plot side.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceAxis.h"

#include <cmath>

namespace zun
{

bool CControlSurfaceAxis::isEmptyRange(double d) noexcept
{
    // True for zero and for infinity, so no caller divides by either; NaN gives false.
    return std::fabs(d) * kEpsilon >= std::fabs(d);
}

bool CControlSurfaceAxis::isUnitPower(double p) noexcept
{
    return std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * kEpsilon;
}

double CControlSurfaceAxis::effectivePower() const noexcept
{
    return power > 0.0 && std::isfinite(power) ? power : 1.0;
}

double CControlSurfaceAxis::fractionToNorm(double fraction) const noexcept
{
    const double p = effectivePower();
    double d;
    if (isLog && (min <= 0.0 || max <= 0.0))
        d = min;
    else if (!isUnitPower(p) && !(fraction >= 0.0))
        d = min;
    else
    {
        // With power 2 on a linear axis 0..10, fraction 0.25 gives u = 0.5 and d = 5; for a
        // parameter of 0..20 the result is 0.25.
        const double u = isUnitPower(p) ? fraction : std::pow(fraction, 1.0 / p);
        if (isLog)
        {
            const double span = std::log(max / min);
            d = std::exp(span * u + std::log(min));
        }
        else
        {
            d = min + (max - min) * u;
        }
    }
    if (isLog)
    {
        // d <= 0: a log axis without positive ends, whose minimum no log
        // parameter reaches.
        if (lo <= 0.0 || hi <= 0.0 || !(d > 0.0))
            return 0.0;
        const double span = std::log(hi / lo);
        return isEmptyRange(span) ? 0.0 : std::log(d / lo) / span;
    }
    return isEmptyRange(hi - lo) ? 0.0 : (d - lo) / (hi - lo);
}

double CControlSurfaceAxis::normToFraction(double norm) const noexcept
{
    double d;
    if (isLog)
        d = lo > 0.0 && hi > 0.0 ? std::exp(std::log(hi / lo) * norm + std::log(lo)) : lo;
    else
        d = lo + (hi - lo) * norm;
    double r;
    if (isLog)
    {
        if (min <= 0.0 || max <= 0.0)
            r = 0.0;
        else
        {
            const double span = std::log(max / min);
            r = isEmptyRange(span) ? 0.0 : std::log(d / min) / span;
        }
    }
    else
    {
        r = isEmptyRange(max - min) ? 0.0 : (d - min) / (max - min);
    }
    const double p = effectivePower();
    if (isUnitPower(p))
        return r;
    // A negative base under a fractional power would be NaN.
    return r < 0.0 ? 0.0 : std::pow(r, p);
}

} // namespace zun
