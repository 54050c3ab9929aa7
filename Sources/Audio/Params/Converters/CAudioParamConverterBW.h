// Bandwidths: two decimals (three in the precise style) on a quadratic scale
// that gives the small bandwidths more of the normalised range.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterBW : public CAudioParamConverter
{
public:
    double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                       bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                      bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                        int textStyle, double value) const override;
    double normalizedToPlain(const CAudioParamInfo& info, int position, double normalized) const override;
    double plainToNormalized(const CAudioParamInfo& info, int position, double plain) const override;
};

} // namespace zun
