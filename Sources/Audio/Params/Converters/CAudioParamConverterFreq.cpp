/*
 * Converts between hertz and typed or displayed text. Reading goes through parseValue, which tries
 * the record's special names before a number, and textToValue adds the fallback and the clamp.
 * Writing checks the special names first, then leaves the choice of unit and decimals to
 * formatFrequency.
 */
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/ConverterParse_p.h"

namespace zun
{

double CAudioParamConverterFreq::readFrequency(const CString& text, bool& ok)
{
    // The suffix must be the last character: "2.5k" is read as 2.5 and gives 2500.
    const int n = text.length();
    if (n > 0 && (text.charAt(n - 1) == 'k' || text.charAt(n - 1) == 'K'))
        return parseNumber(text.mid(0, n - 1), &ok) * 1000.0;
    return parseNumber(text, &ok);
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    bool good = false;
    const double v = CAudioParamConverterFreq::parseValue(info, position, text, &good);
    setOk(ok, good);
    // Unreadable text gives the position's minimum here, while parseValue gives 0. Only this
    // method limits a typed number to the range.
    return clampToRange(info, position, good ? v : minOf(info, position));
}

double CAudioParamConverterFreq::parseValue(const CAudioParamInfo& info, int position, const CString& text,
                                            bool* ok) const
{
    return parseWithSpecialNames(info, position, text, ok, &readFrequency);
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int, const CAudioParamData&,
                                              int textStyle, double value) const
{
    CString name;
    if (info.switchValueToName(value, name))
        return name;
    return formatFrequency(textStyle, value);
}

CString CAudioParamConverterFreq::formatFrequency(int textStyle, double f)
{
    const int32_t r10 = round32(10.0 * f);
    const double k = f * 0.001;
    // Limits are compared on rounded tenths of a hertz: 2500 gives 25000 and "2.5k", 12000 gives
    // 120000 and "12k".
    if (textStyle == kCompact)
    {
        if (r10 <= 99)
            return fixedText(f, 1);
        if (r10 <= 9999)
            return integerText(f);
        if (r10 > 99999)
            return integerText(k) + "k";
        return fixedText(k, 1) + "k";
    }
    if (textStyle == kPrecise)
        return fixedText(f, 2);
    if (r10 <= 999)
        return fixedText(f, 1);
    if (round32(f) <= 999)
        return integerText(f);
    // From 9995 Hz one decimal is enough: 2500 reads "2.50k", 12000 reads "12.0k".
    if (round32(0.1 * f) > 999)
        return fixedText(k, 1) + "k";
    return fixedText(k, 2) + "k";
}

} // namespace zun
