// "audio:modGain": a channel times a gain, polarity-inverted, or replaced by
// near-silence. Ids: 0 gain (1.0), 1 silent flag, 2 inversion flag. A gain of
// exactly 0 on a finite block hands on a block of zeros marked so that a sum
// leaves it out: x + y * 0 is x for finite y (up to the sign of a zero), and
// a non-finite block is still multiplied, so its NaNs reach the sum as before.
// With "ramp-length" (seconds) on its definition a changed gain glides there
// along a raised cosine instead of stepping: a host's gain knob then moves
// without a click, and no second module is needed for it.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CDenormalNoise.h"

namespace zun
{

class CModGainModule : public CAudioModule
{
public:
    void init() override;
    void reset() override;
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
    bool isUnity() const noexcept;
    // The ramp's gain at step k of m_rampLength.
    double rampGain(uint32_t k) const noexcept;

    CAudioModuleParam m_params[3];
    bool m_silent = false;
    double m_gain = 1.0;
    bool m_active = false;
    // The ramp: its length in seconds (0: none), in samples, the gain it left
    // from and the steps taken; a ramp runs while m_rampAt < m_rampLength.
    double m_rampSeconds = 0.0;
    uint32_t m_rampLength = 0;
    double m_rampFrom = 1.0;
    uint32_t m_rampAt = 0;
    // Nothing heard yet since init or reset: a change has nothing to glide from.
    bool m_heard = false;
    CDenormalNoise m_noise;
};

} // namespace zun
