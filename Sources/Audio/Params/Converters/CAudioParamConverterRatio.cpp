/*
 * Reads and writes ratios and maps them through the angle whose tangent is the stored value. Both
 * text readers share readRatio and differ in their fallback and in clamping. init must succeed
 * before text is written, because valueToText relies on at least one decimal.
 */
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"

#include <cmath>

namespace zun
{

CError* CAudioParamConverterRatio::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // The lower bound is 1 because valueToText drops one decimal for large numbers, and the count
    // must not go below 0.
    return readDecimals(m_decimals, 1,
                        "@zunstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 "
                        "specified.");
}

bool CAudioParamConverterRatio::readRatio(const CString& text, double& ratio)
{
    CObjArray<CString> parts;
    text.split(parts, ':', true, true);
    if (parts.count() < 1 || parts.count() > 2)
        return false;
    bool ok = false;
    double numerator = 1.0;
    if (parts.count() == 2)
    {
        numerator = parseNumber(parts[1].trimmed(), &ok);
        if (!ok)
            return false;
    }
    // The first number is the divisor, so zero is refused: "4:1" gives 1 / 4 = 0.25, and "4" alone
    // gives the same.
    const double denominator = parseNumber(parts[0].trimmed(), &ok);
    if (!ok || denominator == 0.0)
        return false;
    // A typed "1:1" becomes 0.999, whose inverse rounds to 1001 thousandths, so valueToText picks
    // the "a:1" form.
    double r = numerator / denominator;
    // Exactly 1:1 would sit on the boundary of the two text forms.
    if (std::fabs(r - 1.0) < 0.001)
        r = r <= 1.0 ? 0.999 : 1.001;
    ratio = r;
    return true;
}

double CAudioParamConverterRatio::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                              bool* ok) const
{
    double r = 0.0;
    const bool good = readRatio(text, r);
    setOk(ok, good);
    return good ? clampToRange(info, position, r) : minOf(info, position);
}

double CAudioParamConverterRatio::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    double r = 0.0;
    const bool good = readRatio(text, r);
    setOk(ok, good);
    // The fallback 0.5 stands for 2:1.
    return good ? r : 0.5;
}

CString CAudioParamConverterRatio::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                               int textStyle, double value) const
{
    const int c = textStyle == kCompact ? 1 : m_decimals;
    const double q = 1.0 / value;
    const int32_t r = round32(1000.0 * q);
    // Rounded thousandths of the inverse choose the side: 4 gives 250 and "1:4.0" with one
    // decimal, 0.25 gives 4000 and "4.0:1".
    if (r <= 1000)
        return CString("1:") + fixedText(value, round32(10.0 * value) > 99 ? c - 1 : c);
    if (r <= 9999)
        return fixedText(q, c) + ":1";
    // From about 10:1 one decimal is dropped, so 0.05 reads "20:1" in the compact style.
    return fixedText(q, c - 1) + ":1";
}

double CAudioParamConverterRatio::normalizedToPlain(const CAudioParamInfo& info, int position,
                                                    double normalized) const
{
    const double a = std::atan(minOf(info, position));
    const double b = std::atan(maxOf(info, position));
    // Between 0.1 and 10 the middle position is 45 degrees, which gives 1.
    return std::tan(a + normalized * (b - a));
}

double CAudioParamConverterRatio::plainToNormalized(const CAudioParamInfo& info, int position,
                                                    double plain) const
{
    const double a = std::atan(minOf(info, position));
    const double b = std::atan(maxOf(info, position));
    // The limits must differ, or this divides by zero.
    return (std::atan(plain) - a) / (b - a);
}

} // namespace zun
