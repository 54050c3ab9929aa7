/*
 * Converts bandwidth values to and from text and the normalised range. The two scale methods are
 * inverses within the parameter's range, one squaring and the other taking the root.
 */
#include "Audio/Params/Converters/CAudioParamConverterBW.h"

#include <cmath>

namespace zun
{

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                           bool* ok) const
{
    return parseNumberInRange(info, position, text, ok);
}

double CAudioParamConverterBW::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    // The parameter's range plays no part here, unlike in textToValue.
    return parseNumberOr(text, ok, 0.001);
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                            int textStyle, double value) const
{
    return fixedText(value, textStyle == kPrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToPlain(const CAudioParamInfo& info, int position,
                                                 double normalized) const
{
    const double m = minOf(info, position);
    // For a range of 0 to 4, a normalised 0.5 gives 4 * 0.25 = 1.
    return m + (maxOf(info, position) - m) * normalized * normalized;
}

double CAudioParamConverterBW::plainToNormalized(const CAudioParamInfo& info, int position,
                                                 double plain) const
{
    const double m = minOf(info, position);
    // The absolute value keeps the root from becoming NaN when plain falls slightly below the
    // minimum.
    return std::sqrt(std::fabs((plain - m) / (maxOf(info, position) - m)));
}

} // namespace zun
