/*
 * Turns amplitude factors into decibels for text and display values, and back through the
 * exponential. The normalised mapping is inherited, so the display methods only wrap it with the
 * decibel conversion. init must succeed before use, because it sets both the inherited scale and
 * the decimals of the standard text.
 */
#include "Audio/Params/Converters/CAudioParamConverterGain.h"

#include <cmath>

namespace zun
{

CError* CAudioParamConverterGain::init()
{
    if (CError* e = CAudioParamConverterLog::init())
        return passError(e, getFullName());
    return readDecimals(m_decimals, 0,
                        "@zunstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' "
                        "attribute value %1 specified.");
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    bool good = false;
    const double db = parseNumber(text, &good);
    setOk(ok, good);
    // The fallback is already a plain amplitude, so it must not pass through the exponential.
    if (!good)
        return minOf(info, position);
    return clampToRange(info, position, std::exp(db / kDecibelFactor));
}

double CAudioParamConverterGain::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    bool good = false;
    const double db = parseNumber(text, &good);
    setOk(ok, good);
    // Unreadable text gives factor 1, which is 0 dB, and a readable one is not clamped: 20 gives
    // 10.
    return good ? std::exp(db / kDecibelFactor) : 1.0;
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                              int textStyle, double value) const
{
    // The negated test also catches NaN, and it keeps the logarithm below finite for zero.
    if (!(value > 0.0))
        return CString("-inf");
    const double d = std::log(value) * kDecibelFactor;
    if (textStyle == kCompact)
    {
        const double a = std::fabs(d);
        // One decimal is used from about 0.005 to 9.95 dB either side of zero: 0.5 reads "-6.0",
        // 0.25 reads "-12", and factor 1 reads "0".
        if (round32(100.0 * a) >= 1 && round32(10.0 * a) <= 99)
            return fixedText(d, 1);
        return integerText(d);
    }
    if (textStyle == kPrecise)
        return fixedText(d, 2);
    return fixedText(d, m_decimals);
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, int position,
                                                     double normalized) const
{
    return std::log(normalizedToPlain(info, position, normalized)) * kDecibelFactor;
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, int position,
                                                     double display) const
{
    // Clamping happens on the amplitude, before the logarithmic mapping sees it.
    return plainToNormalized(info, position,
                             clampToRange(info, position, std::exp(display / kDecibelFactor)));
}

} // namespace zun
