// One peaking or band-pass section matched to its analog prototype: besides the
// gain at the centre and at the band edges it prescribes the gain at half the
// sample rate to the prototype's, so bells near the top keep their shape.
// Types 0-2 are bells (reference gain 1), 3-5 band-passes (reference gain 0);
// within each group: edge-matched, two-point-matched and bandwidth solvers.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterOstrelGen : public CAudioFilterGen
{
public:
    struct CCoeffs
    {
        double b0, b1, b2, a0, a1, a2;
    };

    [[nodiscard]] CError* init() override;
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    // The section of a type for frequency f (Hz), linear gain g and bandwidth b
    // (octaves) at rate fs, before normalisation.
    static CCoeffs design(int32_t type, double f, double g, double b, double fs) noexcept;

    static CCoeffs edgeMatched(double G0, double G, double GB, double fc, double fb) noexcept;
    static CCoeffs twoPointMatched(double G0, double G, double GB, double fc, double fb) noexcept;
    static CCoeffs bandwidth(double G0, double G, double GB, double fc, double df) noexcept;

    // The gain a bell is solved for when the asked gain is within 0.001 of 1.
    static constexpr double kNearUnityGain = 0.999;
    // The bell c (solved for kNearUnityGain) scaled to the gain g near 1; flat at g = 1.
    static CCoeffs nearUnity(const CCoeffs& c, double g) noexcept;

private:
    int32_t m_type = 0;
};

} // namespace zun
