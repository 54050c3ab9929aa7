// "audio:modGain": a channel times a gain, polarity-inverted, or replaced by
// near-silence. Ids: 0 gain (1.0), 1 silent flag, 2 inversion flag.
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

    double gain() const noexcept { return m_gain; }
    bool isActive() const noexcept { return m_active; }

private:
    CAudioModuleParam m_params[3];
    bool m_silent = false;
    double m_gain = 1.0;
    bool m_active = false;
    CDenormalNoise m_noise;
};

} // namespace zun
