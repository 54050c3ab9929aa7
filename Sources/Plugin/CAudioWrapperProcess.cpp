// Processing state and the block loop: host events at their samples, sub-blocks
// of at most 512 samples, input copies with the anti-denormal noise and the
// output copies.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Plugin/CAudioWrapperFPU_p.h"
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Memory/CZunMemReserve.h"

#include <algorithm>
#include <cstring>

namespace zun
{

// Sets the processing flag, tells the editor side, then runs one silent sample so that waiting
// format and parameter changes reach the graph before the first host block. A repeated start gets
// no further than the flag.
void CAudioWrapper::startProcessing()
{
    CFlushToZeroScope ftz;
    if (!m_objects.env)
        return;
    publishAudioThreadWork();
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        // Leaving here also releases the spin lock, through the scope's destructor.
        if (m_objects.env->isProcessing)
            return;
        m_objects.env->isProcessing = true;
    }
    sendStartViz();
    // With the visualization always active the clear message goes out in stopProcessing() instead.
    if (!m_flags.isVizAlwaysActive)
        sendClearClient();
    processSilentSample();
    publishAudioThreadWork();
}

// Mirrors startProcessing(): the flag goes down first, one last silent sample runs through the
// graph, and only then are the graph and the visualization data cleared.
void CAudioWrapper::stopProcessing()
{
    CFlushToZeroScope ftz;
    if (!m_objects.env)
        return;
    publishAudioThreadWork();
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        if (!m_objects.env->isProcessing)
            return;
        m_objects.env->isProcessing = false;
    }
    // Runs before the resets, so changes still waiting are applied to the graph and the reset then
    // clears the state this pass leaves behind.
    processSilentSample();
    if (m_graph.main)
        m_graph.main->reset();
    if (m_graph.output)
        m_graph.output->reset();
    if (!m_flags.isVizAlwaysActive)
        sendStopViz();
    if (m_objects.vizCollector)
        m_objects.vizCollector->clearData();
    if (m_flags.isVizAlwaysActive)
        sendClearClient();
    publishAudioThreadWork();
}

// The pass used at start and stop. Around runSilentPass() it does what process() does around a
// block: format change, queued changes, events at 0 and the latency comparison.
void CAudioWrapper::processSilentSample()
{
    if (!m_graph.main || !m_graph.output || !m_block.inputFeed)
        return;
    applyFormatChange();
    // Kept for comparison after the pass, so that a latency request is made only when the value
    // really moved.
    const int32_t latencyBefore = m_objects.env->latency.load(std::memory_order_relaxed);
    m_block.events.beginBlock(1);
    m_block.position = 0;
    applyPendingChanges();
    (void)deliverEventsAt(0);
    runSilentPass();
    m_objects.env->latency.store(int32_t(m_graph.output->latency()), std::memory_order_relaxed);
    if (m_objects.env->latency.load(std::memory_order_relaxed) != latencyBefore)
        requestLatencyChange();
    m_block.events.clear();
}

// Sends one zero sample per input through the graph. The output is gathered and released without
// being copied, so no host buffer is needed. The caller must have checked the graph and the input
// feed.
void CAudioWrapper::runSilentPass() noexcept
{
    beginSubBlock(true, 1);
    int32_t inputs = 0;
    double rate = 44100.0;
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        inputs = m_channels.inputCount;
        rate = m_objects.env->sampleRate;
    }
    m_objects.env->beginPass(1, m_block.inputFeed->sampleRate);
    m_block.inputFeed->publish(1, m_objects.env->pass);
    for (int32_t ch = 0; ch < inputs && ch < CAudioChannelFormat::kMaxChannels; ++ch)
    {
        auto* buffer = static_cast<double*>(CAudioBufferPool::acquire(m_graph.pool, 512));
        // One sample is enough, because the pass is begun and published with a length of 1.
        buffer[0] = 0.0;
        m_block.inputFeed->hold(uint32_t(ch), buffer);
    }
    // The same sum that audioTime receives below, so the two are equal after the pass. At 48000 Hz
    // from time 0 both become 1/48000, and process() can tell that no host audio has followed yet.
    m_objects.env->silentPassEnd = m_objects.env->audioTime + 1.0 / rate;
    m_graph.main->process();
    m_graph.output->gatherInputs();
    m_graph.output->releaseInputs();
    m_objects.env->audioTime += 1.0 / rate;
}

// Moves a pending channel or rate change into the input feed. The flag is cleared under the same
// lock that reads the values, so a change made later raises it again and is handled by the next
// call.
void CAudioWrapper::applyFormatChange()
{
    int32_t inputs = 0;
    double rate = 44100.0;
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        if (!m_channels.formatChangePending)
            return;
        m_channels.formatChangePending = false;
        inputs = m_channels.inputCount;
        rate = m_objects.env->sampleRate;
    }
    // Building and sending a message allocates: from a block the main thread sends it.
    if (isMainThread())
        sendUpdateIOChannelCounts();
    else
        m_requests.postIOCountsChanged();
    // The message above goes out even without a feed; only the channel records depend on it.
    if (!m_block.inputFeed)
        return;
    CAudioChannelRecord records[CAudioChannelFormat::kMaxChannels];
    const int32_t count = std::min(inputs, int32_t(CAudioChannelFormat::kMaxChannels));
    for (int32_t i = 0; i < count; ++i)
        records[i] = CAudioChannelRecord{i, 0, 0};
    m_block.inputFeed->assign(records, uint32_t(count), rate);
}

// \name Block loop

void CAudioWrapper::fillDenormalNoise(CDenormalNoise& state, double* out, uint32_t count) noexcept
{
    state.fill(out, count);
}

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

bool CAudioWrapper::addHostEvent(const CAudioHostEvent& event) noexcept
{
    return m_block.events.add(event);
}

// Takes the events one by one until none is left at this position. Events of other kinds are
// counted as well, though no handler runs for them.
int32_t CAudioWrapper::deliverEventsAt(int32_t position) noexcept
{
    int32_t delivered = 0;
    while (const CAudioHostEvent* event = m_block.events.takeAt(position))
    {
        if (event->kind == CAudioHostEvent::kGeneral)
            onHostEvent(*event);
        else if (event->kind == CAudioHostEvent::kHostParam)
            onHostParamEvent(*event);
        ++delivered;
    }
    return delivered;
}

// Runs one host block: it reads the configuration, settles changes that come right after a start,
// then cuts the block into sub-blocks at 512 samples and at event offsets. Each sub-block copies
// inputs, runs the graph and copies outputs.
void CAudioWrapper::process(void* const* inputs, void* const* outputs, int32_t sampleCount) noexcept
{
    CFlushToZeroScope ftz;
    // The graph's rebuilds take their blocks from the pool's reserve.
    CZunMemRealtimeScope realtime;
    if (!m_graph.main || !m_graph.output)
    {
        // The events belong to this block's offsets, so they are dropped rather than left for a
        // later block.
        m_block.events.clear();
        return;
    }
    // This thread runs the pool through the block: its blocks come without a
    // thread-local look-up each.
    CAudioBufferPool::CRunScope runs(m_graph.pool);
    const int32_t latencyBefore = m_objects.env->latency.load(std::memory_order_relaxed);
    m_block.events.beginBlock(sampleCount);
    m_block.position = 0;

    if (sampleCount <= 0)
    {
        // An empty block still carries the host's parameter changes.
        applyPendingChanges();
        (void)deliverEventsAt(0);
        m_block.events.clear();
        return;
    }
    // Returns at once when no change waits.
    applyFormatChange();
    // The configuration this block runs with, read once: another thread may
    // change it meanwhile, for the next block.
    int32_t inputCount = 0, sidechainCount = 0;
    void* const* sidechainBuffers = nullptr;
    double rate = 44100.0;
    {
        // The lock covers just these copies and is released before the graph runs, so other
        // threads do not spin for the length of a block.
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        inputCount = m_channels.inputCount;
        sidechainCount = m_channels.sidechainCount;
        sidechainBuffers = m_channels.sidechainBuffers;
        rate = m_objects.env->sampleRate;
    }

    // Settings that come with the first block after a start (its events at 0,
    // the main thread's changes queued since) rebuild stages at once, and a
    // rebuilt stage's delay lines start as if its input had always been its
    // first sample. Before host audio flows that sample is the silence of a
    // silent pass, as for settings sent before the start; here a silent pass
    // after them keeps the host's first sample from being taken for a history.
    if (m_objects.env->audioTime <= m_objects.env->silentPassEnd)
    {
        const bool applied = applyPendingChanges();
        // The delivery stands to the left of the || so that it runs even when applied is already
        // true. The other way round, the events at 0 would come only in the loop, after the silent
        // pass.
        if (deliverEventsAt(0) > 0 || applied)
        {
            // The host's timeline does not count it: the block's first sample
            // keeps its time.
            const double time = m_objects.env->audioTime, passEnd = m_objects.env->silentPassEnd;
            runSilentPass();
            m_objects.env->audioTime = time;
            m_objects.env->silentPassEnd = passEnd;
        }
    }

    int32_t remaining = sampleCount;
    bool first = true;
    while (remaining > 0)
    {
        // With 1200 samples and an event at 700 the lengths are 512, 188 and 500: the limit cuts
        // the first, the event cuts the second, and the third starts at the event.
        int32_t length = std::min(remaining, kMaxSubBlock);
        // Queued changes go in ahead of a due event, so the event's value is the later one. A
        // negative offset means that no event is left.
        if (const int32_t at = m_block.events.nextOffset(); first || (at >= 0 && at <= m_block.position))
            applyPendingChanges();
        const int32_t delivered = deliverEventsAt(m_block.position);
        if (const int32_t next = m_block.events.nextOffset(); next >= 0)
        {
            // Events due at this position have just been taken, so the gap has to be positive. A
            // gap of 0 would give an empty sub-block and the loop would not advance.
            const int32_t gap = next - m_block.position;
            if (gap < length)
                length = gap;
        }
        // A sub-block that was cut merely by the 512-sample limit, with no event at its start,
        // goes on without this step.
        if (delivered > 0 || first)
        {
            beginSubBlock(first, length);
            first = false;
        }
        // Must come before copyInputs(), which publishes the feed with the environment's current
        // pass.
        m_objects.env->beginPass(uint32_t(length), m_block.inputFeed->sampleRate);
        // inputCount includes the sidechain, whose channels take the last slots. With 4 inputs, 2
        // of them sidechain, the main channels fill slots 0 and 1 and the sidechain fills 2 and 3.
        copyInputs(inputs, length, m_block.position, m_streams.main.interleaved, m_streams.main.is64, 0,
                   inputCount - sidechainCount);
        if (sidechainCount > 0)
            copyInputs(sidechainBuffers, length, m_block.position, m_streams.sidechain.interleaved,
                       m_streams.sidechain.is64, inputCount - sidechainCount, sidechainCount);
        m_graph.main->process();
        copyOutputs(outputs, length, m_block.position);
        m_block.position += length;
        // Advanced per sub-block, so the next one starts at its own time: 480 samples at 48000 Hz
        // add 0.01 seconds.
        m_objects.env->audioTime += double(length) / rate;
        remaining -= length;
    }
    // Read after the last sub-block, so a change of latency anywhere in the block leads to a
    // single request.
    m_objects.env->latency.store(int32_t(m_graph.output->latency()), std::memory_order_relaxed);
    if (m_objects.env->latency.load(std::memory_order_relaxed) != latencyBefore)
        requestLatencyChange();
    m_block.events.clear();
}

// On the first sub-block it also takes over the frame rate and the visualization's pending
// changes; later calls in the block just apply parameter changes.
void CAudioWrapper::beginSubBlock(bool first, int32_t length) noexcept
{
    CAudioVizCollector::CListenerChanges* vizChanges = nullptr;
    bool exportChanged = false;
    if (first)
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        // The visualization time is the end of this sub-block, not its start.
        m_objects.env->vizTimeValue = m_objects.env->audioTime + double(length) / m_objects.env->sampleRate;
        m_objects.env->frameRate.store(m_objects.env->requestedFrameRate, std::memory_order_relaxed);
        if (m_objects.vizCollector)
        {
            m_objects.vizCollector->assumeEnvLocked(m_objects.env);
            exportChanged = m_objects.vizCollector->takeExportParamChanged();
            vizChanges = m_objects.vizCollector->takePendingListenerChanges();
        }
    }
    if (first && m_objects.vizCollector)
    {
        // The changes were taken under the lock, but they are worked through and freed after its
        // release, which keeps the locked section short.
        m_objects.vizCollector->update(vizChanges, exportChanged);
        CAudioVizCollector::freeListenerChanges(vizChanges);
    }
    // process() has already applied the queue just before this, so from there it picks up what was
    // queued in between.
    applyPendingChanges();
}

// Host automation writes the audio side directly when its point is delivered:
// the main thread's changes queued before go first, so that the host's value
// wins at that sample as it did when it was queued behind them.
bool CAudioWrapper::applyPendingChanges() noexcept
{
    CAudioParamChangeList* changes = m_objects.paramCollector->takePendingChanges();
    if (!changes)
        return false;
    // Takes the pointer's address and may change it: whatever list is still there afterwards is
    // freed here, the records first and then the list itself.
    m_objects.paramCollector->applyChanges(&changes);
    if (changes)
    {
        CAudioParamChangeRecord::freeList(*changes);
        delete changes;
    }
    return true;
}

// Copies count channels into pool buffers of doubles and hands them to the feed from slot
// firstFeed on. Position counts samples per channel from the start of the host's block.
void CAudioWrapper::copyInputs(void* const* channels, int32_t length, int32_t position, bool interleaved,
                               bool is64, int32_t firstFeed, int32_t count) noexcept
{
    const uint32_t n = uint32_t(length);
    m_block.inputFeed->publish(n, m_objects.env->pass);
    for (int32_t ch = 0; ch < count; ++ch)
    {
        const int32_t slot = firstFeed + ch;
        // Slots rise with ch, so once one is past the limit the following ones are too.
        if (slot < 0 || slot >= CAudioChannelFormat::kMaxChannels)
            break;
        // The size is in bytes, 8 for each double: a full sub-block of 512 samples asks for 4096.
        auto* buffer = static_cast<double*>(CAudioBufferPool::acquire(m_graph.pool, length * 8));
        const void* src = nullptr;
        // Interleaved audio lies entirely in the first buffer; otherwise each channel has its own
        // pointer.
        if (channels)
            src = interleaved ? channels[0] : channels[ch];
        if (!src)
        {
            // A missing input still gets a buffer, filled with noise or zeros, so its slot does
            // not stay empty.
            if (m_flags.useDenorm)
                fillDenormalNoise(m_block.noise, buffer, n);
            else
                std::memset(buffer, 0, size_t(n) * 8);
        }
        else if (!interleaved || count == 1)
        {
            // A single interleaved channel has a stride of 1 and is read like a separate one.
            if (is64)
            {
                const double* in = static_cast<const double*>(src) + position;
                if (m_flags.useDenorm)
                    addDenormalNoise(m_block.noise, in, buffer, n);
                else
                    std::memcpy(buffer, in, size_t(n) * 8);
            }
            else
            {
                const float* in = static_cast<const float*>(src) + position;
                if (m_flags.useDenorm)
                    addDenormalNoiseFromFloat(m_block.noise, in, buffer, n);
                else
                    for (uint32_t i = 0; i < n; ++i)
                        buffer[i] = double(in[i]);
            }
        }
        else
        {
            const size_t stride = size_t(count);
            // The index of this channel's first sample: with 2 channels, position 512 and ch 1 it
            // is 2 * 512 + 1 = 1025, and the next sample is at 1027.
            const size_t base = stride * size_t(position) + size_t(ch);
            for (uint32_t i = 0; i < n; ++i)
                buffer[i] = is64 ? static_cast<const double*>(src)[base + stride * i]
                                 : double(static_cast<const float*>(src)[base + stride * i]);
            // The samples are already converted, so the noise is added in place, with the same
            // buffer as source and target.
            if (m_flags.useDenorm)
                addDenormalNoise(m_block.noise, buffer, buffer, n);
        }
        // The buffer is handed to the feed and is not released here.
        m_block.inputFeed->hold(uint32_t(slot), buffer);
    }
}

namespace
{

// One channel into the host's buffer from index `at` in steps of `stride`; the
// plain 64-bit case is the host's usual one.
void copyOutput(const double* in, void* dst, size_t count, size_t at, size_t stride, bool is64) noexcept
{
    // Copying bytes works only when neither the sample type nor the spacing changes; the other
    // cases go sample by sample. The index counts samples, not bytes.
    if (is64 && stride == 1)
        std::memcpy(static_cast<double*>(dst) + at, in, count * sizeof(double));
    else if (is64)
        for (size_t i = 0; i < count; ++i)
            static_cast<double*>(dst)[at + stride * i] = in[i];
    else if (stride == 1)
        for (size_t i = 0; i < count; ++i)
            static_cast<float*>(dst)[at + i] = float(in[i]);
    else
        for (size_t i = 0; i < count; ++i)
            static_cast<float*>(dst)[at + stride * i] = float(in[i]);
}

} // namespace

// Writes the gathered output to the host's channels and fills what remains with zeros. Slots with
// the same channel code are not mixed: they follow one another in time, and written[] keeps how
// far each channel has come.
void CAudioWrapper::copyOutputs(void* const* outputs, int32_t length, int32_t position) noexcept
{
    const int32_t outCount = int32_t(m_graph.output->hostOutputCount);
    const bool is64 = m_graph.output->is64BitSamples;
    const bool interleaved = m_graph.output->isInterleaved;
    int32_t written[CAudioProcessPort::kMaxChannels] = {};
    // Has to run before the block length and the port's buffers are read below.
    m_graph.output->gatherInputs();
    const int32_t available = int32_t(m_graph.output->blockLength);
    if (const CAudioProcessPort* port = m_graph.output->port0(); port && outputs)
        for (uint32_t k = 0; k < port->channelCount; ++k)
        {
            const int32_t ch = port->slots[k].code;
            const double* b = port->buffer(int(k));
            // Skips codes without a host channel; the check against kMaxChannels also keeps the
            // index within written[].
            if (ch < 0 || ch >= outCount || ch >= CAudioProcessPort::kMaxChannels || !b)
                continue;
            // Never past the sub-block's end: with a length of 512 and 256 available, two slots of
            // one channel fill samples 0 to 255 and 256 to 511, and a third is skipped.
            const int32_t count = std::min(length - written[ch], available);
            if (count <= 0)
                continue;
            void* dst = interleaved ? outputs[0] : outputs[ch];
            if (!dst)
                continue;
            const int32_t at = position + written[ch];
            copyOutput(b, dst, size_t(count),
                       interleaved ? size_t(outCount) * size_t(at) + size_t(ch) : size_t(at),
                       interleaved ? size_t(outCount) : 1, is64);
            written[ch] += count;
        }
    // The buffers are read up to here, so the release comes after the copy. It stands before the
    // null check so that it also happens when the host gives no outputs.
    m_graph.output->releaseInputs();
    if (!outputs)
        return;
    for (int32_t ch = 0; ch < outCount && ch < CAudioProcessPort::kMaxChannels; ++ch)
    {
        void* dst = interleaved ? outputs[0] : outputs[ch];
        if (!dst)
            continue;
        // Starts where the copied samples end. A channel that no slot reached has 0 written and is
        // silenced over the whole sub-block, so the host does not hear old buffer contents.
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
