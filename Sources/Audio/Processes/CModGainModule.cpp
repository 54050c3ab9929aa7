#include "Audio/Processes/CModGainModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Processes/FiniteScan_p.h"
#include "Core/Threads/CRandom.h"

#include <atomic>
#include <cmath>

namespace zun
{

namespace
{

std::atomic<bool> g_zerosHandOff{true};

} // namespace

void CModGainModule::setZerosHandOff(bool on) noexcept
{
    g_zerosHandOff.store(on, std::memory_order_relaxed);
}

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
    if (m_gain == 0.0 && !m_silent && g_zerosHandOff.load(std::memory_order_relaxed) &&
        samplesAllFinite(inputs[0]->buffer, blockLength))
    {
        handOnZeros();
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

void CModGainModule::handOnZeros() noexcept
{
    outputs[0].buffer = CAudioBufferPool::acquireZeros(pool, int32_t(blockLength ? blockLength : 1) *
                                                                 int32_t(sizeof(double)));
}

} // namespace zun
