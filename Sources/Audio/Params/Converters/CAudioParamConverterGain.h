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

    // valueToText: a value of 0 or less (no finite level) gives "-inf".
    ZUN_CONVERTER_TEXT_OVERRIDES();
    ZUN_CONVERTER_DISPLAY_OVERRIDES();

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

} // namespace zun
