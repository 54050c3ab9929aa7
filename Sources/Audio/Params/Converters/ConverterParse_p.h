// Reading a typed text for the converters whose records may name special values.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"

namespace zun
{

// A special value's name gives that value, clamped to the position's range;
// otherwise read(text, good) reads the number, and an unreadable text gives 0.
// ok (may be null) is written on every path.
template <typename Read>
double parseWithSpecialNames(const CAudioParamInfo& info, int position, const CString& text, bool* ok,
                             Read read)
{
    double value = 0.0;
    bool good = info.switchNameToValue(text, value);
    if (good)
        value = CAudioParamConverter::clampToRange(info, position, value);
    else
        value = read(text, good);
    if (ok)
        *ok = good;
    return good ? value : 0.0;
}

} // namespace zun
