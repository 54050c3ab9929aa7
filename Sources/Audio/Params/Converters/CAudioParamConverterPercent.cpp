#include "Audio/Params/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace zun
{

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int position,
                                                const CString& text, bool* ok) const
{
    double special = 0.0;
    if (info.switchNameToValue(text, special))
    {
        setOk(ok, true);
        return clampToRange(info, position, special);
    }
    bool good = false;
    const double p = parseNumber(text, &good);
    setOk(ok, good);
    return good ? clampToRange(info, position, p * 0.01) : minOf(info, position);
}

double CAudioParamConverterPercent::parseValue(const CAudioParamInfo& info, int position, const CString& text,
                                               bool* ok) const
{
    double special = 0.0;
    if (info.switchNameToValue(text, special))
    {
        setOk(ok, true);
        return clampToRange(info, position, special);
    }
    bool good = false;
    const double p = parseNumber(text, &good);
    setOk(ok, good);
    return good ? p * 0.01 : 0.0;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int, const CAudioParamData&,
                                                 int textStyle, double value) const
{
    CString name;
    if (info.switchValueToName(value, name))
        return name;
    const double p = 100.0 * value;
    return textStyle == kCompact ? integerText(p) : fixedText(p, 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, int position,
                                                        double normalized) const
{
    return 100.0 * normalizedToPlain(info, position, normalized);
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, int position,
                                                        double display) const
{
    return plainToNormalized(info, position, clampToRange(info, position, display * 0.01));
}

} // namespace zun
