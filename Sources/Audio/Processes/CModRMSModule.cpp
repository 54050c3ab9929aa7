#include "Audio/Processes/CModRMSModule.h"

#include <cmath>

namespace zun
{

double CModRMSModule::onePoleCoef(double a) noexcept
{
    const double c = std::cos(a);
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

void CModRMSModule::registerParams()
{
    bindParam(0, m_params[0]);
    bindParam(1, m_params[1]);
}

void CModRMSModule::update()
{
    m_cutoff = paramValue(m_params[0], 100.0);
    m_order = paramInt(m_params[1], 0);
    m_coef = onePoleCoef(2 * M_PI * m_cutoff / sampleRate);
    reset(); // every update restarts the detector
}

void CModRMSModule::reset()
{
    m_s1 = m_s2 = 0;
}

void CModRMSModule::process()
{
    const double* in = inputs[0]->buffer;
    double* out = newOutput(0);
    const double c = m_coef;
    double s1 = m_s1, s2 = m_s2;
    if (m_order == 0)
    {
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            s1 += c * (in[i] * in[i] - s1);
            out[i] = std::sqrt(s1) + 1e-15;
        }
    }
    else
    {
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            s1 += c * (in[i] * in[i] - s1);
            s2 += c * (s1 - s2);
            out[i] = std::sqrt(s2) + 1e-15;
        }
    }
    m_s1 = s1;
    m_s2 = s2;
}

} // namespace zun
