// Times and other scaled quantities: the display value is plain / "scale" (a
// scale of 0.001 shows seconds as milliseconds), decimals follow the magnitude,
// and the normalised mapping is quadratic, linear ("is-exact") or logarithmic
// ("is-log").
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterTime : public CAudioParamConverter
{
public:
    // "is-log", "scale" (> 0), "is-exact", "is-precise".
    [[nodiscard]] CError* init() override;

    ZUN_CONVERTER_TEXT_OVERRIDES();
    ZUN_CONVERTER_NORMALIZED_OVERRIDES();
    ZUN_CONVERTER_DISPLAY_OVERRIDES();

    bool isLog() const noexcept { return m_isLog; }
    double scale() const noexcept { return m_scale; }
    bool isExact() const noexcept { return m_isExact; }
    int isPrecise() const noexcept { return m_isPrecise; }

private:
    bool m_isLog = false;
    double m_scale = 0.0;
    bool m_isExact = false;
    int32_t m_isPrecise = 0;
};

} // namespace zun
