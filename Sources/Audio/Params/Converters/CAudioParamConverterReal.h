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

    double textToValue(const CAudioParamInfo& info, int position, const CString& text,
                       bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, int position, const CString& text,
                      bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int position, const CAudioParamData& items,
                        int textStyle, double value) const override;

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

} // namespace zun
