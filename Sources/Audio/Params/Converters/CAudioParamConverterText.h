// String parameters: the value is the id of a string item, shown as the item's
// text; typed text is never converted back (always 0).
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterText : public CAudioParamConverter
{
public:
    double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                       bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                      bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                        int textStyle, double value) const override;
};

} // namespace zun
