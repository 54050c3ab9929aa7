// One second-order section by the audio-EQ cookbook formulas: eleven types chosen
// by "type", from "freq" (Hz), "gain" (linear; A is its square root) and "bw"
// (octaves, or Q with "is-q"). Each type runs on the process kernel specialised
// for its coefficient pattern.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterRBJGen : public CAudioFilterGen
{
public:
    enum EType : int32_t
    {
        kLowPass = 0,
        kHighPass,
        kBandPass0dB,
        kBandPassSkirt,
        kNotch,
        kAllPass,
        kPeaking,
        kLowShelf,
        kHighShelf,
        kAllPassRadius,
        kLowMinusHigh,
        kTypeCount
    };

    // Design values handed to a coefficient function.
    struct CDesignValues
    {
        double c, s, alpha, A, S, r;
        bool inverted;
    };
    struct CCoeffs
    {
        double b0, b1, b2, a0, a1, a2;
        int kind; // 0 general, 1 low-pass, 2 high-pass, 3 band-pass, 4 notch
    };
    using CCoeffFunction = void (*)(const CDesignValues& v, CCoeffs& out);
    static const CCoeffFunction coeffTable[kTypeCount];

    [[nodiscard]] CError* init() override;
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    int32_t type() const noexcept { return m_type; }

private:
    int32_t m_type = 0;
    bool m_isQ = false;
    bool m_isType2 = false;
    bool m_isInverted = false;
    bool m_isGainQ = false;
};

} // namespace zun
