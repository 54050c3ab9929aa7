#include "Audio/Params/Converters/CAudioParamConverterBW.h"

#include <cmath>

namespace zun
{

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                           bool* ok) const
{
    bool good = false;
    const double v = parseNumber(text, &good);
    setOk(ok, good);
    return clampToRange(info, position, good ? v : minOf(info, position));
}

double CAudioParamConverterBW::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    bool good = false;
    const double v = parseNumber(text, &good);
    setOk(ok, good);
    return good ? v : 0.001;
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
    return m + (maxOf(info, position) - m) * normalized * normalized;
}

double CAudioParamConverterBW::plainToNormalized(const CAudioParamInfo& info, int position,
                                                 double plain) const
{
    const double m = minOf(info, position);
    return std::sqrt(std::fabs((plain - m) / (maxOf(info, position) - m)));
}

} // namespace zun
