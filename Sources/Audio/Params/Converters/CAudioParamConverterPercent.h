// Fractions shown in percent; the record's first special value may have a name
// of its own.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterPercent : public CAudioParamConverter
{
public:
    double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                       bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                      bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                        int textStyle, double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int position, double normalized) const override;
    double displayToNormalized(const CAudioParamInfo& info, int position, double display) const override;
};

} // namespace zun
