/*
 * Codes channel pairs in two stages. update turns the parameters and the port's channel codes into
 * a pairing and a routine. process and processSettled each gather their inputs in their own way
 * and then share code(), which applies that pairing and releases the inputs. The masks act as
 * change flags and are cleared on both ways out of update, so a change that must wait is
 * remembered in m_pairsDue.
 */
#include "Audio/Graph/CModMSCoder.h"

#include "Audio/Graph/ProcessHandOff_p.h"

#include <algorithm>

namespace zun
{

CError* CModMSCoder::init()
{
    m_hold.init(definition);
    return nullptr;
}

void CModMSCoder::registerParams()
{
    allocParamById(0, &m_pairs, &m_pairsMask);
    allocParamById(1, &m_direction, &m_directionMask);
    allocParamById(2, &m_bypass, &m_bypassMask);
}

void CModMSCoder::update() noexcept
{
    if (m_hold.holds(*this, m_pairsMask || m_bypassMask))
    {
        // The masks are cleared next, so without this flag the first update after the hold would
        // see no change and keep the old pairing.
        m_pairsDue = m_pairsDue || m_pairsMask || m_bypassMask;
        m_pairsMask = 0;
        m_bypassMask = 0;
        // The direction is fixed by the definition: no routing of its own.
        if (m_directionMask)
            m_routine = CMSPairing::routineFor(m_direction);
        m_directionMask = 0;
        return;
    }
    if (formatChanged)
        passFormatThrough(*this);
    // A new format also forces a rebuild, because the pairing stores positions in the port's slots
    // and these may now hold other channels.
    if (m_pairsMask || m_bypassMask || m_pairsDue || formatChanged)
    {
        m_pairsDue = false;
        CAudioProcessPort* port = port0();
        uint32_t codes[CMSPairing::kMaxChannels];
        const int count = port ? int(std::min<uint32_t>(port->channelCount, CMSPairing::kMaxChannels)) : 0;
        for (int k = 0; k < count; ++k)
            codes[k] = uint32_t(port->slots[k].code);
        m_pairing.rebuild(codes, count, m_pairs, m_bypass, int(groupIndex), int(elementIndex));
    }
    if (m_directionMask)
        m_routine = CMSPairing::routineFor(m_direction);
    m_pairsMask = 0;
    m_bypassMask = 0;
    m_directionMask = 0;
}

void CModMSCoder::reset() noexcept
{
    CAudioProcessBase::reset();
    m_hold.reset(*this);
}

void CModMSCoder::process() noexcept
{
    m_hold.count(blockLength);
    gatherInputs();
    code();
}

void CModMSCoder::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    code();
}

void CModMSCoder::code() noexcept
{
    CAudioProcessPort* port = port0();
    if (port && blockLength > 0)
    {
        for (int i = 0; i < m_pairing.passCount(); ++i)
        {
            const uint32_t k = m_pairing.passPosition(i);
            if (k < port->channelCount)
                handOnInput(*this, port->slots[k].code, port->buffer(int(k)));
        }
        // Size of one channel's buffer: 512 samples take 4096 bytes.
        const int32_t bytes = int32_t(blockLength * sizeof(double));
        for (int i = 0; i < m_pairing.pairCount(); ++i)
        {
            const CMSPair& pair = m_pairing.pair(i);
            const double* a = port->buffer(int(pair.firstPosition));
            const double* b = port->buffer(int(pair.secondPosition));
            if (!a || !b)
                continue;
            auto* first = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
            auto* second = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
            if (!first || !second)
            {
                // One acquire can succeed without the other. Its buffer goes back here, since the
                // hand-over below is not reached, and the pair yields no output for this
                // sub-block.
                if (first)
                    CAudioBufferPool::release(first);
                if (second)
                    CAudioBufferPool::release(second);
                continue;
            }
            m_routine(a, b, first, second, int(blockLength));
            handOnOwned(*this, int32_t(pair.firstCode), first, blockLength);
            handOnOwned(*this, int32_t(pair.secondCode), second, blockLength);
        }
    }
    // Stands outside the condition so that gathered inputs are released even for an empty
    // sub-block.
    releaseInputs();
}

} // namespace zun
