// "audio:modLeveler": links the level or gain signals of several channels (meant
// for a whole terminal): the shared signal is their minimum or maximum, their
// mean, or a blend, optionally of squares; each channel moves toward it by the
// link amount, or, fully linked, the shared signal is the one output. Ids:
// 0 use-minimum, 1 mean blend B, 2 link C, 3 power-domain input D, 4 output E.
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModLevelerModule : public CAudioModule
{
public:
    void update() override;
    void process() override;
    void registerParams() override;

private:
    CAudioModuleParam m_params[5];
    bool m_useMinimum = false;
    double m_blend = 0.0, m_link = 0.0;
    bool m_blendZero = true, m_blendOne = false, m_linkZero = true, m_linkOne = false;
    int32_t m_powerIn = 0, m_powerOut = 0;
    double m_inverseN = 1.0;
};

} // namespace zun
