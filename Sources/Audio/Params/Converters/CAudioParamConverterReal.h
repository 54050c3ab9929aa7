// Plain numbers with a configurable number of decimals.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterReal : public CAudioParamConverter
{
public:
    // "decimals", 0 to 10.
    [[nodiscard]] CError* init() override;

    ZUN_CONVERTER_TEXT_OVERRIDES();

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

} // namespace zun
