// One first-order section at "freq": low-pass, high-pass, or high-pass scaled to
// be exactly 3 dB down at the frequency.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterLPHP1Gen : public CAudioFilterGen
{
public:
    [[nodiscard]] CError* init() override;
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    // The smoothing factor k of y += k (x - y) whose half-power point is w (rad/sample).
    static double smoothingFactor(double w) noexcept;

private:
    int32_t m_type = 0;
};

} // namespace zun
