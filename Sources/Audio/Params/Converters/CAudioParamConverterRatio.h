// Ratios a:b stored as b / a (4:1 is 0.25, 1:4 is 4), on an arc-tangent scale.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterRatio : public CAudioParamConverter
{
public:
    // "decimals", 1 to 10 (required).
    [[nodiscard]] CError* init() override;

    ZUN_CONVERTER_TEXT_OVERRIDES();
    ZUN_CONVERTER_NORMALIZED_OVERRIDES();

    int decimals() const noexcept { return m_decimals; }

private:
    // "a:b", "a" (a:1), blanks around the numbers allowed; false for anything else.
    static bool readRatio(const CString& text, double& ratio);

    int32_t m_decimals = 0;
};

} // namespace zun
