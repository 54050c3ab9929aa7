/*
 * Maps normalised positions to plain values along a logarithmic axis and back. init must run
 * first, since the power starts at 0 and the mapping divides by it. The two mapping methods are
 * inverses and must be changed together. Both need a minimum above 0 and a maximum different from
 * it.
 */
#include "Audio/Params/Converters/CAudioParamConverterLog.h"

#include <cmath>

namespace zun
{

namespace
{

// A number attribute: def when absent or not a number.
double numberAttr(const CObject& o, const char* name, double def)
{
    bool ok = false;
    const double v = o.getAttrString(name).toDouble(&ok);
    // Text that is not a number is no error here; the default silently takes its place.
    return ok ? v : def;
}

} // namespace

CError* CAudioParamConverterLog::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_scalePower = numberAttr(*this, "scale-power", 1.0);
    // Written as a negation so that NaN is rejected too.
    if (!(m_scalePower > 0.0))
        return passError(raiseError("@zunstr_CAudioParamConverterLog_init_InvalidScalePower Invalid "
                                    "'scale-power' attribute value %1 specified.",
                                    {getAttrString("scale-power")}),
                         getFullName());
    m_scaleThreshold = numberAttr(*this, "scale-threshold", -1.0);
    // Zero and negative thresholds are accepted and select the single-segment scale.
    if (m_scaleThreshold > 1.0)
        return passError(raiseError("@zunstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid "
                                    "'scale-threshold' attribute value %1 specified.",
                                    {getAttrString("scale-threshold")}),
                         getFullName());
    return nullptr;
}

bool CAudioParamConverterLog::powerIsOne() const noexcept
{
    const double p = m_scalePower;
    return std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * 2.2204461e-16;
}

double CAudioParamConverterLog::normalizedToPlain(const CAudioParamInfo& info, int position,
                                                  double normalized) const
{
    const double m = minOf(info, position);
    const double M = maxOf(info, position);
    const double t = m_scaleThreshold;
    const double n = normalized;
    if (t <= 0.0)
    {
        // From 20 to 20000 with power 2, position 0.25 gives u = 0.5 and a plain value near 632,
        // the geometric mean.
        const double u = powerIsOne() ? n : std::pow(n, 1.0 / m_scalePower);
        return std::exp(std::log(m) + u * std::log(M / m));
    }
    // The upper segment runs from 1 to the maximum and ignores the power: with threshold 0.75 and
    // maximum 4, position 0.875 gives 2.
    if (n >= t)
    {
        // With a threshold of exactly 1 this segment is empty: its one point is
        // the plain value 1, where the lower segment ends.
        if (t >= 1.0)
            return 1.0;
        return std::exp((n - t) / (1.0 - t) * std::log(M));
    }
    // The lower segment runs from the minimum to 1, so it expects a minimum below 1.
    const double u = powerIsOne() ? n / t : std::pow(n / t, 1.0 / m_scalePower);
    return std::exp(std::log(m) + u * std::log(1.0 / m));
}

double CAudioParamConverterLog::plainToNormalized(const CAudioParamInfo& info, int position,
                                                  double plain) const
{
    const double m = minOf(info, position);
    const double M = maxOf(info, position);
    const double t = m_scaleThreshold;
    const double v = plain;
    if (t > 0.0)
    {
        // Plain 1 gives exactly the threshold, so the two segments meet there.
        if (v >= 1.0)
            return t + (1.0 - t) * std::log(v) / std::log(M);
        const double u = std::log(v / m) / std::log(1.0 / m);
        return powerIsOne() ? t * u : t * std::pow(u, m_scalePower);
    }
    const double u = std::log(v / m) / std::log(M / m);
    return powerIsOne() ? u : std::pow(u, m_scalePower);
}

} // namespace zun
