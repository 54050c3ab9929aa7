#include "Audio/Graph/CModInterpolator.h"

#include "Audio/Graph/ProcessHandOff_p.h"
#include "Audio/Processes/CDSPInterpolator.h"

namespace zun
{

void CModInterpolator::update() noexcept
{
    if (formatChanged)
        passFormatThrough(*this, 2.0, int32_t(CDSPInterpolator::outputLatency(uint32_t(inputLatency))));
}

// The channel loop of CModDecimator::process, kept apart: the interpolator has no
// state per channel and a block of fixed size, the decimator runs each channel's
// own filter into a block sized by its padding.
void CModInterpolator::process() noexcept
{
    gatherInputs();
    CAudioProcessPort* port = port0();
    const uint32_t n = blockLength;
    for (uint32_t k = 0; port && k < port->channelCount; ++k)
    {
        const double* in = port->buffer(int(k));
        if (!in)
            continue;
        auto* out =
            static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(2 * n * sizeof(double) + 8)));
        if (!out)
            continue;
        CDSPInterpolator::process(in, out, int(n));
        handOnOwned(*this, port->slots[k].code, out, 2 * n);
    }
    releaseInputs();
}

void CModDecimator::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CDSPDecimator& d : m_channels)
        d.reset();
}

void CModDecimator::forcePadding(int mode) noexcept
{
    const int8_t m = mode < 0 ? int8_t(-1) : int8_t(mode > 0 ? 1 : 0);
    if (m == m_forced)
        return;
    m_forced = m;
    m_forcedChanged = true;
    updatePending = 1;
}

void CModDecimator::update() noexcept
{
    if (!formatChanged && !m_forcedChanged)
        return;
    m_forcedChanged = false;
    const uint32_t latency = uint32_t(inputLatency);
    passFormatThrough(*this, 0.5, int32_t(CDSPDecimator::outputLatency(latency)));
    CAudioProcessPort* port = port0();
    const uint32_t count = port ? port->channelCount : 0;
    const bool pad = m_forced < 0 ? CDSPDecimator::needsPadding(latency) : m_forced == 1;
    m_padded = pad && count > 0;
    for (uint32_t k = 0; k < uint32_t(CAudioProcessPort::kMaxChannels); ++k)
        m_channels[k].configure(pool, m_padded && k < count, sampleRate);
}

// The channel loop of CModInterpolator::process; see there why apart.
void CModDecimator::process() noexcept
{
    gatherInputs();
    CAudioProcessPort* port = port0();
    const uint32_t n = blockLength;
    for (uint32_t k = 0; port && k < port->channelCount; ++k)
    {
        const double* in = port->buffer(int(k));
        if (!in)
            continue;
        // Padded, the delayed block is written whole before it is thinned.
        const uint32_t room = m_padded ? n : n / 2;
        auto* out = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(room * sizeof(double) + 8)));
        if (!out)
            continue;
        const int kept = m_channels[k].process(in, out, int(n));
        handOnOwned(*this, port->slots[k].code, out, uint32_t(kept));
    }
    releaseInputs();
}

} // namespace zun
