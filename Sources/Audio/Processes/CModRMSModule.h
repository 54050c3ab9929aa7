// "audio:modRMS": the square root of the squared input smoothed by one or two
// one-pole stages, plus 1e-15 so that a following logarithm stays finite.
// Ids: 0 cutoff Hz (100), 1 order (0: one stage, else two).
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModRMSModule : public CAudioModule
{
public:
    CModRMSModule() noexcept { canPair = true; }

    void update() override;
    void reset() override;
    void process() override;
    // Two channels in one loop: the same results, the recursions overlapped.
    bool processPair(CAudioModule& other) noexcept override;
    void registerParams() override;

    // The one-pole factor whose low-pass is 3 dB down at a (rad/sample).
    static double onePoleCoef(double a) noexcept;

    // One stage's factor c, a = 1 - c and b_k = 1 - a^k.
    struct CPowers
    {
        double c = 0, a = 1, b2 = 0, b3 = 0, b4 = 0;
    };

private:
    CAudioModuleParam m_params[2];
    double m_cutoff = 100.0;
    int32_t m_order = 0;
    double m_coef = 0;
    CPowers m_powers;
    double m_s1 = 0, m_s2 = 0;
};

} // namespace zun
