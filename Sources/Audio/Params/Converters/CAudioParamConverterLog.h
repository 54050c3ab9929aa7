// The logarithmic scale of the frequency and gain converters: plain values from
// min to max on a log axis, shaped by a power, optionally with a threshold that
// puts the plain value 1 at a chosen normalised point.
#pragma once

#include "Audio/Params/CAudioParamConverter.h"

namespace zun
{

class CAudioParamConverterLog : public CAudioParamConverter
{
public:
    // Reads "scale-power" (> 0, default 1) and "scale-threshold" (<= 1, default -1).
    [[nodiscard]] CError* init() override;

    ZUN_CONVERTER_NORMALIZED_OVERRIDES();

    double scalePower() const noexcept { return m_scalePower; }
    double scaleThreshold() const noexcept { return m_scaleThreshold; }

protected:
    // A power within rounding of 1 is not applied at all.
    bool powerIsOne() const noexcept;

    double m_scalePower = 0.0;
    double m_scaleThreshold = 0.0;
};

} // namespace zun
