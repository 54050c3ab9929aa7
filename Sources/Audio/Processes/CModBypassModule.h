// "audio:modBypass": passes the main input, the alternative input of port 1, or
// near-silence, by a switch (id 0) and the group-solo flags of every group (id 1).
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CDenormalNoise.h"

namespace zun
{

class CModBypassModule : public CAudioModule
{
public:
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    bool passesMain() const noexcept { return m_passMain; }
    bool isSilent() const noexcept { return m_silent; }

private:
    CAudioModuleParam m_params[2];
    bool m_passMain = true;
    bool m_silent = false;
    CDenormalNoise m_noise;
    CAudioInputSlot* m_alternative = nullptr;
};

} // namespace zun
