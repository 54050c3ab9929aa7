// Rounding of parameter values that index tables: values from presets and host
// state can be anything, and converting NaN or a huge double to an integer is
// undefined, so they are bounded first (NaN counts as 0).
#pragma once

#include "Audio/Processes/CAudioModule.h"

#include <cmath>
#include <cstdint>

namespace zun
{

inline int32_t roundBounded(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    return CAudioModule::roundHalfAway(std::fmin(std::fmax(v, -1e9), 1e9));
}

} // namespace zun
