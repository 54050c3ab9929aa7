#include "Audio/Processes/CModGainModule.h"

#include "Core/Threads/CRandom.h"

#include <cmath>

namespace zun
{

void CModGainModule::init()
{
    m_noise.seed(nextRandomSeed());
}

void CModGainModule::registerParams()
{
    for (uint32_t id = 0; id < 3; ++id)
        bindParam(id, m_params[id]);
}

void CModGainModule::update()
{
    m_silent = paramFlag(m_params[1], false);
    if (m_silent)
        m_gain = 0.0;
    else
        m_gain = paramFlag(m_params[2], false) ? -paramValue(m_params[0], 1.0) : paramValue(m_params[0], 1.0);
    m_active = std::fabs(m_gain - 1) > 2.2204461e-16 * (std::fabs(m_gain) + 1);
}

void CModGainModule::process()
{
    if (!m_active)
    {
        passInput(0, inputs[0]);
        return;
    }
    double* out = newOutput(0);
    if (m_silent)
    {
        m_noise.fill(out, blockLength);
        return;
    }
    const double* in = inputs[0]->buffer;
    for (uint32_t i = 0; i < blockLength; ++i)
        out[i] = in[i] * m_gain;
}

} // namespace zun
