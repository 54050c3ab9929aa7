/*
 * Shows a string item by using the parameter value as its id. Both reading methods report success
 * and return 0 whatever was typed, so a caller cannot take their result as an item id.
 */
#include "Audio/Params/Converters/CAudioParamConverterText.h"

#include "Audio/Params/CAudioParamData.h"

namespace zun
{

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int, const CString&, bool* ok) const
{
    setOk(ok, true);
    return 0.0;
}

double CAudioParamConverterText::parseValue(const CAudioParamInfo&, int, const CString&, bool* ok) const
{
    setOk(ok, true);
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int, const CAudioParamData& items, int,
                                              double value) const
{
    // The value arrives as a double, so it is rounded to the nearest id before the lookup.
    return items.getString(round32(value));
}

} // namespace zun
