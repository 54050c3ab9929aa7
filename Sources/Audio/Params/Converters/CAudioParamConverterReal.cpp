#include "Audio/Params/Converters/CAudioParamConverterReal.h"

#include <cmath>

namespace zun
{

CError* CAudioParamConverterReal::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_decimals = getAttrInt("decimals");
    if (m_decimals < 0 || m_decimals > 10)
        return passError(
            raiseError("@zunstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 "
                       "specified.",
                       {getAttrString("decimals")}),
            getFullName());
    return nullptr;
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int position, const CString& text,
                                             bool* ok) const
{
    bool good = false;
    const double v = parseNumber(text, &good);
    setOk(ok, good);
    return clampToRange(info, position, good ? v : minOf(info, position));
}

double CAudioParamConverterReal::parseValue(const CAudioParamInfo&, int, const CString& text, bool* ok) const
{
    bool good = false;
    const double v = parseNumber(text, &good);
    setOk(ok, good);
    return good ? v : 0.0;
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int, const CAudioParamData&,
                                              int textStyle, double value) const
{
    if (textStyle == kCompact)
        return round32(10.0 * std::fabs(value)) >= 100 ? integerText(value) : fixedText(value, 1);
    return fixedText(value, m_decimals);
}

} // namespace zun
