/*
 * Reads and writes plain numbers without a unit, leaving the normalised mapping to the base class.
 * The decimals read by init affect the standard and precise texts alike, but not the compact one.
 */
#include "Audio/Params/Converters/CAudioParamConverterReal.h"

#include <cmath>

namespace zun
{

CError* CAudioParamConverterReal::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    return readDecimals(m_decimals, 0,
                        "@zunstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 "
                        "specified.");
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    return parseNumberInRange(info, position, text, ok);
}

double CAudioParamConverterReal::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    // No range is passed on, so the result is not clamped; unreadable text gives 0.
    return parseNumberOr(text, ok, 0.0);
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                              int textStyle, double value) const
{
    // The test uses the rounded magnitude: 9.94 reads "9.9", while 9.96 and -9.96 lose their
    // decimal.
    if (textStyle == kCompact)
        return round32(10.0 * std::fabs(value)) >= 100 ? integerText(value) : fixedText(value, 1);
    return fixedText(value, m_decimals);
}

} // namespace zun
