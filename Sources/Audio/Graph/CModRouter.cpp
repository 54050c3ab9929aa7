/*
 * Routes the channels of one input port to output channels by a table built from two parameters, a
 * map and a grouping. The update step rebuilds that table from the port's channel codes and
 * describes the resulting outputs to the attached formats. Both processing entries then gather
 * input and run the same routing step, which reads the table as update left it, so the outputs
 * described and the buffers sent agree. Each route either hands one input on or mixes several into
 * a new buffer.
 */
#include "Audio/Graph/CModRouter.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/Graph/ProcessHandOff_p.h"

#include <algorithm>
#include <cstring>

namespace zun
{

CError* CModRouter::init()
{
    m_firstChannel = definition && definition->getAttrBool("is-zero-based") ? 0 : 1;
    m_isOutput = definition && definition->getAttrBool("is-output");
    m_selfIsNone = definition && definition->getAttrBool("is-self-none");
    m_hold.init(definition);
    m_countsParam = nullptr;
    m_counts.forget();
    const CString& countsName =
        definition ? definition->getAttrString("channel-counts-param") : g_emptyString;
    if (!countsName.isEmpty() && collector())
        m_countsParam = collector()->getParam(countsName);
    return nullptr;
}

void CModRouter::registerParams()
{
    allocParamById(0, &m_map, &m_mapMask);
    allocParamById(1, &m_grouping, &m_groupingMask);
}

void CModRouter::update() noexcept
{
    // While the hold applies, the table and the output description stay as they were; the masks
    // are cleared here too, so this change is not seen again by the next update.
    if (m_hold.holds(*this, m_mapMask || m_groupingMask))
    {
        m_mapMask = 0;
        m_groupingMask = 0;
        return;
    }
    CAudioProcessPort* port = port0();
    uint32_t codes[CAudioProcessPort::kMaxChannels];
    const int count = port ? int(port->channelCount) : 0;
    for (int k = 0; k < count; ++k)
        codes[k] = uint32_t(port->slots[k].code);
    m_table.build(m_isOutput, m_map, m_grouping, codes, count, m_firstChannel, m_selfIsNone);

    outSampleRate = sampleRate;
    if (m_table.hasSilentOutput())
    {
        // The lone channel gets code 0, the code under which route() sends its zeroed buffer.
        outChannelCount = 1;
        outChannels[0] = CAudioChannelRecord{0, 0, inputLatency};
    }
    else
    {
        outChannelCount = uint32_t(m_table.count());
        for (int i = 0; i < m_table.count(); ++i)
            outChannels[i] = CAudioChannelRecord{int32_t(m_table.route(i).code),
                                                 uint32_t(m_table.route(i).group), inputLatency};
    }
    // The parameter's lock may block: from the audio thread the counts wait in the
    // instance's mailbox for its main thread.
    if (m_countsParam)
        m_counts.publish(m_table, [this](int group, int n)
                         { CAudioWrapperMailbox::setValue(envLink, m_countsParam, group, this, double(n)); });
    for (CAudioChannelFormat* f : m_outputFormats)
        if (f)
            f->assign(outChannels, outChannelCount, outSampleRate);
    m_mapMask = 0;
    m_groupingMask = 0;
}

void CModRouter::reset() noexcept
{
    CAudioProcessBase::reset();
    m_hold.reset(*this);
}

// Only this entry counts the block toward the hold; processSettled() leaves the count alone.
void CModRouter::process() noexcept
{
    m_hold.count(blockLength);
    gatherInputs();
    route();
}

void CModRouter::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    route();
}

void CModRouter::route() noexcept
{
    CAudioProcessPort* port = port0();
    const uint32_t n = blockLength;
    // Room for the samples plus 8 bytes: a block of 64 needs 64 * 8 + 8 = 520.
    const int32_t bytes = int32_t(n * sizeof(double) + 8);
    if (m_table.hasSilentOutput())
    {
        if (auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes)))
        {
            std::memset(b, 0, size_t(bytes));
            handOnOwned(*this, 0, b, n);
        }
    }
    for (int i = 0; port && i < m_table.count(); ++i)
    {
        const CRoute& r = m_table.route(i);
        const double* inputs[CRouteTable::kMaxInputs];
        int have = 0;
        // The table may name a channel the port no longer has or one without a buffer. With three
        // inputs listed and one absent, have is 2 and the mix scales by 1.0 / 2 instead of
        // r.scale.
        for (int j = 0; j < r.inputCount; ++j)
            if (r.inputs[j] < port->channelCount && port->buffer(int(r.inputs[j])))
                inputs[have++] = port->buffer(int(r.inputs[j]));
        if (have == 0)
            continue;
        // Here have is 1, so the buffer is not null; it goes on without mixing or r.scale.
        if (r.inputCount == 1)
        {
            handOnInput(*this, int32_t(r.code), port->buffer(int(r.inputs[0])));
            continue;
        }
        // If no buffer can be had, this route sends nothing for the block and the others still
        // run.
        auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
        if (!b)
            continue;
        // A missing input leaves the mean of those that arrived.
        CRouteTable::mix(inputs, have, have == r.inputCount ? r.scale : 1.0 / have, b, int(n));
        handOnOwned(*this, int32_t(r.code), b, n);
    }
    // Must come last, since the routes read the input buffers until here.
    releaseInputs();
}

} // namespace zun
