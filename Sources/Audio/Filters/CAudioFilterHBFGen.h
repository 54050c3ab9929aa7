// One polyphase IIR half-band section from the "a" and "b" allpass coefficient
// lists of the shared data (1 to 8 per branch); the parameters and the rate do
// not matter.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace zun
{

class CAudioFilterHBFGen : public CAudioFilterGen
{
public:
    [[nodiscard]] CError* init() override;
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                  CKORVAContextTable* context, double sampleRate) const override;

    const CArray<double>& a() const noexcept { return m_a; }
    const CArray<double>& b() const noexcept { return m_b; }

private:
    CArray<double> m_a;
    CArray<double> m_b;
};

} // namespace zun
