/*
 * Converts scaled quantities between plain, display and normalised values, and picks the decimals
 * of their text by magnitude. The attributes read by init steer everything else, and it must
 * succeed first because the scale divides. Typed and display values are multiplied by the scale
 * before clamping, since the ranges are plain.
 */
#include "Audio/Params/Converters/CAudioParamConverterTime.h"

#include <cmath>

namespace zun
{

CError* CAudioParamConverterTime::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_isLog = getAttrBool("is-log");
    m_scale = getAttrDouble("scale");
    m_isExact = getAttrBool("is-exact");
    // Kept as a number because valueToText adds it to the count of decimals.
    m_isPrecise = getAttrBool("is-precise") ? 1 : 0;
    // Also rejects NaN, which a plain "<= 0" test would let through.
    if (!(m_scale > 0.0))
        return passError(raiseError("@zunstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 "
                                    "specified.",
                                    {fixedText(m_scale, 4)}),
                         getFullName());
    return nullptr;
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    bool good = false;
    double x = parseNumber(text, &good);
    setOk(ok, good);
    // The minimum is divided by the scale so that the shared multiplication below restores it.
    if (!good)
        x = minOf(info, position) / m_scale;
    return clampToRange(info, position, x * m_scale);
}

double CAudioParamConverterTime::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    bool good = false;
    const double x = parseNumber(text, &good);
    setOk(ok, good);
    return good ? x * m_scale : 0.0;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                              int textStyle, double value) const
{
    const double d = value / m_scale;
    const int32_t r = round32(std::fabs(d));
    if (textStyle != kCompact)
    {
        // With scale 0.001, 0.0125 is 12.5 and reads "12.5", and 0.25 reads "250"; "is-exact"
        // keeps at least two decimals at any size.
        if (m_isExact || r <= 9)
            return fixedText(d, m_isPrecise + 2);
        if (r <= 99)
            return fixedText(d, m_isPrecise + 1);
        return fixedText(d, m_isPrecise);
    }
    // Magnitudes below about 0.05 read "0" rather than "0.0".
    if (round32(10.0 * std::fabs(d)) <= 0)
        return integerText(d);
    if (r <= 9)
        return fixedText(d, 1);
    if (r <= 999)
        return integerText(d);
    // Thousands are marked with "*": with scale 0.001, 2.5 is 2500 and reads "2.5*", and 12 reads
    // "12*".
    const double t = value * 0.001 / m_scale;
    return (r <= 9999 ? fixedText(t, 1) : integerText(t)) + "*";
}

double CAudioParamConverterTime::normalizedToPlain(const CAudioParamInfo& info, int position,
                                                   double normalized) const
{
    const double lo = minOf(info, position);
    const double hi = maxOf(info, position);
    // "is-log" wins over "is-exact", and needs both limits above 0.
    if (m_isLog)
        return std::exp(std::log(hi / lo) * normalized + std::log(lo));
    if (m_isExact)
        return lo + (hi - lo) * normalized;
    // The square gives low values more travel: from 0 to 2, position 0.5 gives 0.5.
    return lo + (hi - lo) * normalized * normalized;
}

double CAudioParamConverterTime::plainToNormalized(const CAudioParamInfo& info, int position,
                                                   double plain) const
{
    const double lo = minOf(info, position);
    const double hi = maxOf(info, position);
    if (m_isLog)
        return std::log(plain / lo) / std::log(hi / lo);
    const double t = (plain - lo) / (hi - lo);
    // The absolute value keeps the root real when a plain value lies slightly below the minimum.
    return m_isExact ? t : std::sqrt(std::fabs(t));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, int position,
                                                     double normalized) const
{
    return normalizedToPlain(info, position, normalized) / m_scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, int position,
                                                     double display) const
{
    // With scale 0.001 and a quadratic range of 0 to 2, display 500 becomes plain 0.5, then
    // position 0.5.
    return plainToNormalized(info, position, clampToRange(info, position, display * m_scale));
}

} // namespace zun
