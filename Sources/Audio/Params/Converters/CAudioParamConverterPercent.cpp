/*
 * Shows plain fractions as percentages and reads them back, with the factor of 100 applied at the
 * text and display boundaries. Special names take precedence in both directions. The normalised
 * mapping is inherited, so the display methods only scale its input or output.
 */
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/ConverterParse_p.h"

namespace zun
{

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int position,
                                                const CString& text, bool* ok) const
{
    bool good = false;
    const double v = CAudioParamConverterPercent::parseValue(info, position, text, &good);
    setOk(ok, good);
    // A failed read must select the minimum explicitly, because parseValue reports it as 0, which
    // may lie outside the range.
    return good ? clampToRange(info, position, v) : minOf(info, position);
}

double CAudioParamConverterPercent::parseValue(const CAudioParamInfo& info, int position, const CString& text,
                                               bool* ok) const
{
    // Only typed numbers are scaled: "50" gives 0.5, while a special name already yields a plain
    // value.
    return parseWithSpecialNames(info, position, text, ok,
                                 [](const CString& t, bool& good) { return parseNumber(t, &good) * 0.01; });
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int, const CAudioParamData&,
                                                 int textStyle, double value) const
{
    CString name;
    if (info.switchValueToName(value, name))
        return name;
    const double p = 100.0 * value;
    // No percent sign is appended: 0.123 reads "12" in the compact style and "12.3" otherwise.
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
    // Back to a fraction first, since the range limits are plain values.
    return plainToNormalized(info, position, clampToRange(info, position, display * 0.01));
}

} // namespace zun
