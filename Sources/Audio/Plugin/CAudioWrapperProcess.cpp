// The block loop: host events at their samples, sub-blocks of at most 512
// samples, input copies with the anti-denormal noise and the output copies.
#include "Audio/Plugin/CAudioWrapper.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Plugin/CAudioWrapperFPU_p.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CModOutput.h"

#include <algorithm>
#include <cstring>

namespace zun
{

void CAudioWrapper::fillDenormalNoise(CDenormalNoise& state, double* out, uint32_t count) noexcept
{
    state.fill(out, count);
}

// in and out may be the same array: copyInputs passes its own buffer for both once it has
// deinterleaved a channel.
void CAudioWrapper::addDenormalNoise(CDenormalNoise& state, const double* in, double* out,
                                     uint32_t count) noexcept
{
    state.add(in, out, count);
}

void CAudioWrapper::addDenormalNoiseFromFloat(CDenormalNoise& state, const float* in, double* out,
                                              uint32_t count) noexcept
{
    state.addFromFloat(in, out, count);
}

// Stores the host's layout for the next block. A changed channel count is not applied here; it
// raises m_formatChangePending, which applyFormatChange consumes before the graph runs again. The
// sample width and the sidechain pointer are taken over on each call, changed or not.
void CAudioWrapper::setChannelConfig(int32_t mainInputs, int32_t sidechainInputs, int32_t outputs, bool is64,
                                     void* const* sidechainBuffers)
{
    mainInputs = std::clamp(mainInputs, 0, CAudioProcessPort::kMaxChannels);
    // The sidechain gets the room that the main inputs leave, so the sum stays within kMaxChannels
    // and the main channels win when both do not fit.
    sidechainInputs = std::clamp(sidechainInputs, 0, CAudioProcessPort::kMaxChannels - mainInputs);
    outputs = std::clamp(outputs, 0, CAudioProcessPort::kMaxChannels);
    CScopedLock<CSpinLock> hold(m_env->spinLock);
    if (mainInputs + sidechainInputs != m_inputCount || sidechainInputs != m_sidechainCount ||
        outputs != m_outputCount)
    {
        // m_inputCount is the total of main and sidechain channels; process gets the main count
        // back by subtracting m_sidechainCount.
        m_inputCount = mainInputs + sidechainInputs;
        m_sidechainCount = sidechainInputs;
        m_outputCount = outputs;
        m_formatChangePending = true;
    }
    m_mainStream.is64 = m_sidechainStream.is64 = m_outputStream.is64 = is64;
    // Just the pointer is kept, so the array and its buffers must stay valid until the process
    // call that reads them.
    m_sidechainBuffers = sidechainBuffers;
    if (m_output)
    {
        m_output->is64BitSamples = is64;
        m_output->isInterleaved = false;
        m_output->hostOutputCount = uint32_t(outputs);
    }
}

void CAudioWrapper::setStreamFormat(const CAudioStreamFormat& format)
{
    setChannelConfig(format.mainInputs, format.sidechainInputs, format.outputs, format.is64,
                     format.sidechainBuffers);
}

// Queues an event for the next process call or silent pass. A full queue refuses the event and
// returns false, so the caller has to handle the loss.
bool CAudioWrapper::addHostEvent(const CAudioHostEvent& event) noexcept
{
    if (m_events.count() >= kEventCapacity)
        return false;
    m_events.add(event);
    return true;
}

// Offsets outside the block are moved to its first or last sample, so that an
// event is never skipped over (a negative offset would otherwise stall the
// delivery) and never lost (a late one takes effect at the block's end).
void CAudioWrapper::sortEvents(int32_t sampleCount) noexcept
{
    const int32_t count = m_events.count();
    if (count == 0)
        return;
    // With 64 samples the last valid offset is 63, so an offset of 70 becomes 63. An empty block
    // gives 0, which puts the whole queue at position 0, where process delivers it.
    const int32_t last = std::max(sampleCount - 1, 0);
    for (CAudioHostEvent& event : m_events)
        event.sampleOffset = uint32_t(std::clamp(int32_t(event.sampleOffset), 0, last));
    // The sort must be stable: events that share a sample keep the order in which the host added
    // them, so the later of two values for one parameter is still handled last.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const CAudioHostEvent& a, const CAudioHostEvent& b)
                     { return a.sampleOffset < b.sampleOffset; });
}

// Delivers the events at position; returns in `delivered` how many it delivered.
void CAudioWrapper::deliverEventsAt(int32_t& next, int32_t position, int32_t& delivered) noexcept
{
    delivered = 0;
    // Relies on sortEvents: the walk stops at the first event of another sample. An event left
    // behind position would match no later call and would block those after it.
    while (next < m_events.count() && int32_t(m_events[next].sampleOffset) == position)
    {
        const CAudioHostEvent& event = m_events[next];
        // Other kinds get no handler, but they are still stepped over and counted below, so they
        // cannot hold up the queue.
        if (event.kind == CAudioHostEvent::kGeneral)
            onHostEvent(event);
        else if (event.kind == CAudioHostEvent::kHostParam)
            onHostParamEvent(event);
        ++next;
        ++delivered;
    }
}

// Cuts the host block so that an event falls on the first sample of a sub-block. For 1200 samples
// and one event at 700 the sub-blocks are 512, 188 and 500 samples long: the second is cut short
// at the event, which is delivered before the third runs.
void CAudioWrapper::process(void* const* inputs, void* const* outputs, int32_t sampleCount) noexcept
{
    CFlushToZeroScope ftz;
    if (!m_main || !m_output)
    {
        // Without both ends of the graph nothing can run; the events are dropped so that they do
        // not carry over into a later block with offsets that belong to this one.
        m_events.clear();
        return;
    }
    // Kept for the comparison after the loop, which reports a latency change once per block
    // however many sub-blocks ran.
    const int32_t latencyBefore = m_env->latency.load(std::memory_order_relaxed);
    sortEvents(sampleCount);
    m_nextEvent = 0;
    m_position = 0;

    int32_t inputCount = 0, sidechainCount = 0;
    {
        // Both counts are read under one lock, since the main count is their difference and a pair
        // from two different configurations would give a wrong split.
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        inputCount = m_inputCount;
        sidechainCount = m_sidechainCount;
    }
    if (sampleCount <= 0)
    {
        // An empty block still carries the host's parameter changes.
        int32_t delivered = 0;
        deliverEventsAt(m_nextEvent, 0, delivered);
        m_events.clear();
        return;
    }
    if (m_formatChangePending)
        applyFormatChange();

    int32_t remaining = sampleCount;
    bool first = true;
    while (remaining > 0)
    {
        int32_t length = std::min(remaining, kMaxSubBlock);
        int32_t delivered = 0;
        deliverEventsAt(m_nextEvent, m_position, delivered);
        if (m_nextEvent < m_events.count())
        {
            // The events at m_position have just been delivered, so the next one lies later and
            // the gap is at least 1. This keeps the loop advancing.
            const int32_t gap = int32_t(m_events[m_nextEvent].sampleOffset) - m_position;
            if (gap < length)
                length = gap;
        }
        // Parameter changes are picked up at the start of the block and after delivered events. A
        // sub-block that exists just because of the 512-sample limit goes on with the values in
        // force.
        if (delivered > 0 || first)
        {
            beginSubBlock(first, length);
            first = false;
        }
        // The main channels fill the feed from slot 0 and the sidechain follows them. With 2 main
        // and 1 sidechain channel the calls cover slots 0 to 1 and then slot 2.
        copyInputs(inputs, length, m_position, m_mainStream.interleaved, m_mainStream.is64, 0,
                   inputCount - sidechainCount);
        if (sidechainCount > 0)
            copyInputs(m_sidechainBuffers, length, m_position, m_sidechainStream.interleaved,
                       m_sidechainStream.is64, inputCount - sidechainCount, sidechainCount);
        m_main->process();
        copyOutputs(outputs, length, m_position);
        m_position += length;
        // The clock advances by the samples rendered: 512 samples at 48000 Hz add about 0.01067
        // seconds.
        m_env->audioTime += double(length) / m_env->sampleRate;
        remaining -= length;
    }
    m_env->latency.store(int32_t(m_output->latency()), std::memory_order_relaxed);
    if (m_env->latency.load(std::memory_order_relaxed) != latencyBefore)
        requestLatencyChange();
    m_events.clear();
}

// Brings parameters and visualisation up to date before the graph runs. The visualisation part
// belongs to the first sub-block of a block, while pending parameter changes are taken on each
// call.
void CAudioWrapper::beginSubBlock(bool first, int32_t length) noexcept
{
    CAudioVizCollector::CListenerChanges* vizChanges = nullptr;
    bool exportChanged = false;
    if (first)
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        // The time at the end of this sub-block, not at its start; audioTime itself moves on after
        // the graph has run.
        m_env->vizTimeValue = m_env->audioTime + double(length) / m_env->sampleRate;
        m_env->frameRate = m_env->requestedFrameRate;
        if (m_vizCollector)
        {
            exportChanged = m_vizCollector->takeExportParamChanged();
            vizChanges = m_vizCollector->takePendingListenerChanges();
        }
    }
    CAudioParamChangeList* changes = m_paramCollector->takePendingChanges();
    if (first && m_vizCollector)
    {
        // The collector's pending data was taken under the spin lock, but the work on it happens
        // here, after the lock is released, to keep the locked stretch short.
        m_vizCollector->update(vizChanges, exportChanged);
        CAudioVizCollector::freeListenerChanges(vizChanges);
    }
    if (changes)
    {
        m_paramCollector->applyChanges(&changes);
        // applyChanges gets the address of the pointer and may change it. Whatever list it leaves
        // behind is owned here, records and head alike.
        if (changes)
        {
            CAudioParamChangeRecord::freeList(*changes);
            delete changes;
        }
    }
}

// Copies count host channels into pooled double buffers and hands them to the feed slots from
// firstFeed on. position counts samples per channel from the start of the host block.
void CAudioWrapper::copyInputs(void* const* channels, int32_t length, int32_t position, bool interleaved,
                               bool is64, int32_t firstFeed, int32_t count) noexcept
{
    const uint32_t n = uint32_t(length);
    for (int32_t ch = 0; ch < count; ++ch)
    {
        const int32_t slot = firstFeed + ch;
        if (slot < 0 || slot >= CAudioChannelFormat::kMaxChannels)
            break;
        auto* buffer = static_cast<double*>(CAudioBufferPool::acquire(m_pool, length * 8));
        // Stays null when the host passes no array or no buffer for this channel; the channel is
        // then fed silence, or bare noise when m_useDenorm is set.
        const void* src = nullptr;
        if (channels)
            src = interleaved ? channels[0] : channels[ch];
        if (!src)
        {
            if (m_useDenorm)
                fillDenormalNoise(m_noise, buffer, n);
            else
                std::memset(buffer, 0, size_t(n) * 8);
        }
        else if (!interleaved || count == 1)
        {
            // A single interleaved channel has no gaps between its samples, so it shares this
            // contiguous path with the planar layout.
            if (is64)
            {
                const double* in = static_cast<const double*>(src) + position;
                if (m_useDenorm)
                    addDenormalNoise(m_noise, in, buffer, n);
                else
                    std::memcpy(buffer, in, size_t(n) * 8);
            }
            else
            {
                const float* in = static_cast<const float*>(src) + position;
                if (m_useDenorm)
                    addDenormalNoiseFromFloat(m_noise, in, buffer, n);
                else
                    for (uint32_t i = 0; i < n; ++i)
                        buffer[i] = double(in[i]);
            }
        }
        else
        {
            const size_t stride = size_t(count);
            // Interleaved samples of one channel lie count apart. For 2 channels, position 512 and
            // ch 1 the first index is 2 * 512 + 1 = 1025, the next 1027.
            const size_t base = stride * size_t(position) + size_t(ch);
            for (uint32_t i = 0; i < n; ++i)
                buffer[i] = is64 ? static_cast<const double*>(src)[base + stride * i]
                                 : double(static_cast<const float*>(src)[base + stride * i]);
            if (m_useDenorm)
                addDenormalNoise(m_noise, buffer, buffer, n);
        }
        // The slot owns one reference to its buffer: the one from the previous sub-block is given
        // back before the new one takes its place.
        CAudioChannelDesc& desc = m_inputFeed->descs[slot];
        if (desc.buffer)
            CAudioBufferPool::release(desc.buffer);
        desc.buffer = buffer;
    }
    m_inputFeed->sampleCount = n;
}

// Writes one sub-block of the graph's output to the host at position, converting to the host's
// sample width, and fills with zeros what the graph did not supply.
void CAudioWrapper::copyOutputs(void* const* outputs, int32_t length, int32_t position) noexcept
{
    const int32_t outCount = int32_t(m_output->hostOutputCount);
    const bool is64 = m_output->is64BitSamples;
    const bool interleaved = m_output->isInterleaved;
    // Samples already written per host channel. Slots with the same channel code are laid end to
    // end, not mixed: with a length of 512 and buffers of 256 samples, the second one starts at
    // sample 256.
    int32_t written[CAudioProcessPort::kMaxChannels] = {};
    m_output->gatherInputs();
    const int32_t available = int32_t(m_output->blockLength);
    if (const CAudioProcessPort* port = m_output->port0(); port && outputs)
        for (uint32_t k = 0; k < port->channelCount; ++k)
        {
            const int32_t ch = port->slots[k].code;
            const double* b = port->buffer(int(k));
            if (ch < 0 || ch >= outCount || ch >= CAudioProcessPort::kMaxChannels || !b)
                continue;
            // Limits the copy to the room left in the sub-block and to what the graph produced, so
            // a further slot for a full channel is skipped.
            const int32_t count = std::min(length - written[ch], available);
            if (count <= 0)
                continue;
            void* dst = interleaved ? outputs[0] : outputs[ch];
            if (!dst)
                continue;
            const int32_t at = position + written[ch];
            for (int32_t i = 0; i < count; ++i)
            {
                const size_t index =
                    interleaved ? size_t(outCount) * size_t(at + i) + size_t(ch) : size_t(at + i);
                if (is64)
                    static_cast<double*>(dst)[index] = b[i];
                else
                    static_cast<float*>(dst)[index] = float(b[i]);
            }
            written[ch] += count;
        }
    // Must come after the copy loop, which reads the gathered buffers, and before the return
    // below, so that the inputs are released even when the host passes no outputs.
    m_output->releaseInputs();
    if (!outputs)
        return;
    for (int32_t ch = 0; ch < outCount && ch < CAudioProcessPort::kMaxChannels; ++ch)
    {
        void* dst = interleaved ? outputs[0] : outputs[ch];
        if (!dst)
            continue;
        // Starts where the graph's samples end. A channel that no slot addressed has written 0 and
        // is cleared over the whole length.
        for (int32_t i = written[ch]; i < length; ++i)
        {
            const size_t index =
                interleaved ? size_t(outCount) * size_t(position + i) + size_t(ch) : size_t(position + i);
            if (is64)
                static_cast<double*>(dst)[index] = 0.0;
            else
                static_cast<float*>(dst)[index] = 0.0f;
        }
    }
}

} // namespace zun
