/*
 * Scales one channel by a gain, or fills it with noise when the silent flag is set. update() turns
 * the parameters into a target gain and, if needed, starts a ramp; process() advances that ramp by
 * sample and clears m_active once the gain has settled at unity, so later blocks just pass their
 * input on. The ramp position and m_active carry over between blocks.
 */
#include "Audio/Processes/CModGainModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Processes/FiniteScan_p.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CRandom.h"

#include <algorithm>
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
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_rampSeconds = def ? std::max(def->getAttrDouble("ramp-length"), 0.0) : 0.0;
}

void CModGainModule::reset()
{
    // Ends a running ramp at its target; with m_heard cleared, the next update() sets its gain
    // without a glide.
    m_heard = false;
    m_rampAt = m_rampLength;
    m_active = !isUnity();
}

bool CModGainModule::isUnity() const noexcept
{
    return std::fabs(m_gain - 1) <= 2.2204461e-16 * (std::fabs(m_gain) + 1);
}

double CModGainModule::rampGain(uint32_t k) const noexcept
{
    const double w = 0.5 - 0.5 * std::cos(M_PI * double(k) / double(m_rampLength));
    return m_rampFrom + (m_gain - m_rampFrom) * w;
}

void CModGainModule::registerParams()
{
    for (uint32_t id = 0; id < 3; ++id)
        bindParam(id, m_params[id]);
}

void CModGainModule::update()
{
    const bool wasSilent = m_silent;
    // Must be read before m_gain changes, since rampGain() uses it as the target: halfway from 1
    // to 0 this gives 0.5, where a new ramp then starts.
    const double before = m_rampAt < m_rampLength ? rampGain(m_rampAt) : m_gain;
    m_silent = paramFlag(m_params[1], false);
    if (m_silent)
        m_gain = 0.0;
    else
        m_gain = paramFlag(m_params[2], false) ? -paramValue(m_params[0], 1.0) : paramValue(m_params[0], 1.0);
    // A new module or format takes its gain at once, as do near-silence and a
    // module that has not been heard yet.
    const uint32_t length = uint32_t(std::max(roundHalfAway(m_rampSeconds * sampleRate), 0));
    // Equal position and length mean no ramp runs, which also keeps rampGain() from dividing by a
    // zero length.
    if (reinit || !m_heard || m_silent || wasSilent || length == 0)
        m_rampAt = m_rampLength = length;
    else if (before != m_gain)
    {
        // From where the gain is now, a running ramp included.
        m_rampLength = length;
        m_rampFrom = before;
        m_rampAt = 0;
    }
    m_active = !isUnity() || m_rampAt < m_rampLength;
}

void CModGainModule::process()
{
    m_heard = true;
    if (!m_active)
    {
        passInput(0, inputs[0]);
        return;
    }
    // Silence also sets the gain to 0 but needs its noise, so it is excluded here.
    if (m_gain == 0.0 && !m_silent && m_rampAt >= m_rampLength &&
        g_zerosHandOff.load(std::memory_order_relaxed) && samplesAllFinite(inputs[0]->buffer, blockLength))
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
    uint32_t i = 0;
    // Stepping before the read makes the last ramp sample land on the target. With 480 steps left
    // in a 512-sample block, the second loop scales the final 32.
    for (; i < blockLength && m_rampAt < m_rampLength; ++i)
        out[i] = in[i] * rampGain(++m_rampAt);
    for (; i < blockLength; ++i)
        out[i] = in[i] * m_gain;
    m_active = !isUnity() || m_rampAt < m_rampLength;
}

void CModGainModule::handOnZeros() noexcept
{
    outputs[0].buffer = CAudioBufferPool::acquireZeros(pool, int32_t(blockLength ? blockLength : 1) *
                                                                 int32_t(sizeof(double)));
}

} // namespace zun
