// "audio:modGain": a channel times a gain, polarity-inverted, or replaced by
// near-silence. Ids: 0 gain (1.0), 1 silent flag, 2 inversion flag. A gain of
// exactly 0 on a finite block hands on a block of zeros marked so that a sum
// leaves it out: x + y * 0 is x for finite y (up to the sign of a zero), and
// a non-finite block is still multiplied, so its NaNs reach the sum as before.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CDenormalNoise.h"

namespace zun
{

class CModGainModule : public CAudioModule
{
public:
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // Off: a gain of 0 multiplies every block, as before the hand-off of marked
    // zeros, for tests that hold the product against that. Not while audio runs.
    static void setZerosHandOff(bool on) noexcept;

    double gain() const noexcept { return m_gain; }
    bool isActive() const noexcept { return m_active; }

private:
    void handOnZeros() noexcept;

    CAudioModuleParam m_params[3];
    bool m_silent = false;
    double m_gain = 1.0;
    bool m_active = false;
    CDenormalNoise m_noise;
};

} // namespace zun
