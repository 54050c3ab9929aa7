// Linear amplitude factors shown in decibels on the logarithmic scale; ranges,
// defaults and typed texts are in decibels.
#pragma once

#include "Audio/Params/Converters/CAudioParamConverterLog.h"

namespace zun
{

class CAudioParamConverterGain : public CAudioParamConverterLog
{
public:
    // 20 / ln 10: decibels per natural-log unit of amplitude.
    static constexpr double kDecibelFactor = 8.685889638065037;

    // The scale attributes, then "decimals" (0 to 10) of the standard text.
    [[nodiscard]] CError* init() override;

    double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                       bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                      bool* ok) const override;
    // A value of 0 or less (no finite level) gives "-inf".
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                        int textStyle, double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int position, double normalized) const override;
    double displayToNormalized(const CAudioParamInfo& info, int position, double display) const override;

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

} // namespace zun
