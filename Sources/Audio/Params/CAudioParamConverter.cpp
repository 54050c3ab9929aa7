/*
 * Supplies the linear default mappings and the number rules that concrete converters build on. A
 * normalised value is scaled between the minimum and maximum of one position in the record passed
 * in, and the display pair is layered on the plain pair through virtual calls. Typed text is
 * parsed, replaced by a fallback if unreadable, then clamped; number output is rounded half away
 * from zero before it is formatted. The conversions keep nothing between calls.
 */
#include "Audio/Params/CAudioParamConverter.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Tools/Numbers.h"

#include <cmath>
#include <cstdio>

namespace zun
{

CError* CAudioParamConverter::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_label = getAttrString("label");
    m_isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToPlain(const CAudioParamInfo& info, int position,
                                               double normalized) const
{
    const double m = minOf(info, position);
    // With a range of -20 to 20, 0.25 gives -20 + 0.25 * 40 = -10. A reversed range works too:
    // from 10 down to 0, 0.25 gives 7.5.
    return m + normalized * (maxOf(info, position) - m);
}

double CAudioParamConverter::plainToNormalized(const CAudioParamInfo& info, int position, double plain) const
{
    const double m = minOf(info, position);
    return (plain - m) / (maxOf(info, position) - m);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, int position,
                                                 double normalized) const
{
    // The call is virtual, so a converter that overrides only the normalised mapping gets its own
    // curve here as well.
    return normalizedToPlain(info, position, normalized);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, int position,
                                                 double display) const
{
    // Clamping comes first so that a display value outside the range lands on an end: with 0 to
    // 10, 14 becomes 10 and then 1.0.
    return plainToNormalized(info, position, clampToRange(info, position, display));
}

double CAudioParamConverter::roundHalfAway(double x) noexcept
{
    // The qualifier selects the free function; without it the member would call itself.
    return zun::roundHalfAway(x);
}

int64_t CAudioParamConverter::round64(double x) noexcept
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    const double r = roundHalfAway(x);
    // The literal has no exact double and becomes 2^63, the first value an int64_t cannot hold,
    // hence >= and not >.
    if (r >= 9223372036854775807.0)
        return INT64_MAX;
    if (r <= -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(r);
}

int32_t CAudioParamConverter::round32(double x) noexcept
{
    if (std::isnan(x))
        return 0;
    const double r = roundHalfAway(x);
    // Both 32-bit limits are exact as doubles, so a value equal to a limit gives the same result
    // by either path.
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

namespace
{

// Non-finite values have no digits to round; they get their usual names.
bool nonFiniteText(double x, CString& out)
{
    // For a finite x, out is left untouched and the caller goes on to format the number.
    if (std::isnan(x))
        out = "nan";
    else if (std::isinf(x))
        out = x < 0 ? "-inf" : "inf";
    else
        return false;
    return true;
}

} // namespace

CString CAudioParamConverter::integerText(double x)
{
    CString out;
    if (nonFiniteText(x, out))
        return out;
    const double r = roundHalfAway(x);
    // The bound lies a little below 2^63, about 9.223e18, so the cast is always defined.
    if (std::fabs(r) < 9.2e18)
        return CString(int64_t(r));
    // The largest finite double has 309 digits before the point, so sign and terminator fit with
    // room to spare.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", r);
    return CString(buffer);
}

CString CAudioParamConverter::fixedText(double x, int decimals)
{
    if (decimals <= 0)
        return integerText(x);
    CString out;
    if (nonFiniteText(x, out))
        return out;
    // For example 1.25 with one decimal scales to 12.5, rounds to 13 and is written as 1.3. If the
    // product overflows to infinity, the test below fails and x itself is printed.
    const double scaled = roundHalfAway(x * std::pow(10.0, decimals));
    if (std::fabs(scaled) < 9.2e18)
        return CString::fromFixedPoint(int64_t(scaled), decimals);
    // Too large for the fixed-point form: the C library writes it in full.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    return CString(buffer);
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) noexcept
{
    bool good = false;
    const double v = text.toDouble(&good);
    setOk(ok, good);
    return v;
}

double CAudioParamConverter::parseNumberOr(const CString& text, bool* ok, double fallback) noexcept
{
    bool good = false;
    const double v = parseNumber(text, &good);
    setOk(ok, good);
    return good ? v : fallback;
}

double CAudioParamConverter::parseNumberInRange(const CAudioParamInfo& info, int position,
                                                const CString& text, bool* ok) noexcept
{
    // With a range of 0 to 10, 25 gives 10, and an unreadable text gives 0 with ok set to false.
    return clampToRange(info, position, parseNumberOr(text, ok, minOf(info, position)));
}

CError* CAudioParamConverter::readDecimals(int32_t& decimals, int32_t minimum, const CString& invalidText,
                                           CSourceLocation where)
{
    // The field is written before the check, so after an error it holds the refused value.
    decimals = getAttrInt("decimals");
    if (decimals < minimum || decimals > 10)
        return passError(raiseError(invalidText, {getAttrString("decimals")}, where), getFullName(), where);
    return nullptr;
}

double CAudioParamConverter::minOf(const CAudioParamInfo& info, int position) noexcept
{
    return position >= 0 && position < info.minValues.count() ? info.minValues[position] : 0.0;
}

double CAudioParamConverter::maxOf(const CAudioParamInfo& info, int position) noexcept
{
    return position >= 0 && position < info.maxValues.count() ? info.maxValues[position] : 0.0;
}

double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int position, double value) noexcept
{
    // While a record parses its own range texts the range is not there yet.
    if (position < 0 || position >= info.minValues.count() || position >= info.maxValues.count())
        return value;
    // Both ends must exist by this point: minOf and maxOf answer 0.0 for a missing entry, and
    // clamping against that would distort the value. The ends are then sorted, so 10 to -10 limits
    // like -10 to 10.
    const double a = minOf(info, position);
    const double b = maxOf(info, position);
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

} // namespace zun
