// A linear-phase FIR low-pass: the ideal low-pass impulse response under a Kaiser
// window, from "length", "freq" (cut-off, Hz) and "beta" (window shape). Adds its
// half-length to the design's latency.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterFIRLPGen : public CAudioFilterGen
{
public:
    // Half-lengths from this on are refused: the tap count would not fit an i32.
    static constexpr double kMaxHalfLength = 1073741824.0;

    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    // The modified Bessel function of order 0 (polynomial approximations).
    static double besselI0(double x) noexcept;
};

} // namespace zun
