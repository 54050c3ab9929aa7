// Processing state, the one-sample pass, latency, host settings, host state and
// the routing entry points.
#include "Audio/Plugin/CAudioWrapper.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Plugin/CAudioWrapperFPU_p.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CModOutput.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/Messages/CAudioInterfaceBase.h"

#include <bit>
#include <cmath>
#include <vector>

namespace zun
{

// Switches processing on and runs one silent sample, so that the pending format, events and
// parameter changes reach the graph before the first real block. A repeated call returns at the
// flag.
void CAudioWrapper::startProcessing()
{
    CFlushToZeroScope ftz;
    if (!m_env)
        return;
    publishAudioThreadWork();
    {
        // The flag is tested and set under one lock, so of two competing calls just one carries
        // on.
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        if (m_env->isProcessing)
            return;
        m_env->isProcessing = true;
    }
    sendStartViz();
    if (!m_isVizAlwaysActive)
        sendClearClient();
    processSilentSample();
    // The silent pass may have found a new latency, which it merely records; this second call
    // writes the parameter when start runs on the main thread.
    publishAudioThreadWork();
}

// The counterpart of startProcessing. The silent pass comes before the resets so that queued
// events and parameter changes still go through the graph, and the resets then clear the signal
// state that pass leaves.
void CAudioWrapper::stopProcessing()
{
    CFlushToZeroScope ftz;
    if (!m_env)
        return;
    publishAudioThreadWork();
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        if (!m_env->isProcessing)
            return;
        m_env->isProcessing = false;
    }
    processSilentSample();
    if (m_main)
        m_main->reset();
    if (m_output)
        m_output->reset();
    if (!m_isVizAlwaysActive)
        sendStopViz();
    if (m_vizCollector)
        m_vizCollector->clearData();
    // Start skips this message when the visualisation is permanently active, so stop sends it; in
    // the other mode start sends it and stop sends the stop message instead.
    if (m_isVizAlwaysActive)
        sendClearClient();
    publishAudioThreadWork();
}

// Runs the graph for one sample of silence, outside the host's block loop. It follows the order of
// process: format, events, parameter changes, inputs, graph, latency.
void CAudioWrapper::processSilentSample()
{
    if (!m_main || !m_output)
        return;
    applyFormatChange();
    const int32_t latencyBefore = m_env->latency.load(std::memory_order_relaxed);
    // A length of 1 moves the whole queue to sample 0, so the single delivery below empties it
    // whatever offsets the events had.
    sortEvents(1);
    m_nextEvent = 0;
    m_position = 0;
    int32_t delivered = 0;
    deliverEventsAt(m_nextEvent, 0, delivered);
    beginSubBlock(true, 1);
    int32_t inputs = 0;
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        inputs = m_inputCount;
    }
    for (int32_t ch = 0; ch < inputs && ch < CAudioChannelFormat::kMaxChannels; ++ch)
    {
        // The size is in bytes; just the first double is set, which is enough because sampleCount
        // is 1 for this pass.
        auto* buffer = static_cast<double*>(CAudioBufferPool::acquire(m_pool, 512));
        buffer[0] = 0.0;
        CAudioChannelDesc& desc = m_inputFeed->descs[ch];
        if (desc.buffer)
            CAudioBufferPool::release(desc.buffer);
        desc.buffer = buffer;
    }
    m_inputFeed->sampleCount = 1;
    // Set before the graph runs, while audioTime still holds the start of the pass; the increment
    // below then brings the clock to this same time.
    m_env->silentPassEnd = m_env->audioTime + 1.0 / m_env->sampleRate;
    m_main->process();
    // The result is collected and dropped at once, since there is no host buffer to write it to.
    m_output->gatherInputs();
    m_output->releaseInputs();
    m_env->audioTime += 1.0 / m_env->sampleRate;
    m_env->latency.store(int32_t(m_output->latency()), std::memory_order_relaxed);
    if (m_env->latency.load(std::memory_order_relaxed) != latencyBefore)
        requestLatencyChange();
    m_events.clear();
}

// Passes a changed channel count or sample rate on to the input feed and announces it. Without a
// pending change it does nothing, so processSilentSample can call it unconditionally.
void CAudioWrapper::applyFormatChange()
{
    int32_t inputs = 0;
    double rate = 44100.0;
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        if (!m_formatChangePending)
            return;
        // Cleared in the same locked section that reads the values: a configuration set after this
        // point raises the flag again and is picked up next time.
        m_formatChangePending = false;
        inputs = m_inputCount;
        rate = m_env->sampleRate;
    }
    // Building and sending a message allocates: from a block the main thread sends it.
    if (isMainThread())
        sendUpdateIOChannelCounts();
    else
        m_ioCountsChanged.store(true, std::memory_order_release);
    if (!m_inputFeed)
        return;
    CAudioChannelRecord records[CAudioChannelFormat::kMaxChannels];
    const int32_t count = std::min(inputs, int32_t(CAudioChannelFormat::kMaxChannels));
    // One record per input, main and sidechain together, in the slot order that copyInputs fills.
    for (int32_t i = 0; i < count; ++i)
        records[i] = CAudioChannelRecord{i, 0, 0};
    m_inputFeed->assign(records, uint32_t(count), rate);
}

// Takes effect through the pending format change, because the feed receives its rate in
// applyFormatChange.
void CAudioWrapper::setSampleRate(double rate)
{
    publishAudioThreadWork();
    // Block and pass times divide by the rate, so zero, negative and non-finite values must not
    // get through.
    if (!m_env || !std::isfinite(rate) || rate <= 0.0)
        return;
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        if (rate == m_env->sampleRate)
            return;
        m_env->sampleRate = rate;
        m_formatChangePending = true;
    }
    sendUpdateSampleRate();
}

// The binding gives the block's process mode and tempo from process: there the
// settings only record the latest value (the writes take parameter locks, and the
// oversampling choice reads the app data) and the main thread's pass applies it.
// A pass applies earlier records first, so the latest call always wins.
void CAudioWrapper::setOffline(bool offline)
{
    if (!isMainThread())
    {
        // The request holds -1 for nothing, 0 for off and 1 for on, so one exchange both reads and
        // empties it.
        m_offlineRequest.store(offline ? 1 : 0, std::memory_order_release);
        return;
    }
    publishAudioThreadWork();
    applyOffline(offline);
}

void CAudioWrapper::setHostTempo(double bpm)
{
    if (!m_useHostBpm)
        return;
    if (!isMainThread())
    {
        // A double leaves no spare value to mean empty, hence the separate flag. The bits are
        // stored first and the flag with release order, so a reader that sees the flag also sees
        // this tempo or a newer one.
        m_tempoRequestBits.store(std::bit_cast<uint64_t>(bpm), std::memory_order_relaxed);
        m_tempoRequested.store(true, std::memory_order_release);
        return;
    }
    publishAudioThreadWork();
    applyHostTempo(bpm);
}

void CAudioWrapper::setHostRecording(bool recording)
{
    if (!isMainThread())
    {
        m_recordingRequest.store(recording ? 1 : 0, std::memory_order_release);
        return;
    }
    publishAudioThreadWork();
    applyHostRecording(recording);
}

void CAudioWrapper::applyOffline(bool offline)
{
    // Comparing with the last applied value keeps repeated calls from writing the parameter and
    // choosing the oversampling again.
    if (offline == m_offline)
        return;
    m_offline = offline;
    setParamValue(m_offlineParam, offline ? 1.0 : 0.0);
    updateOversampling(offline);
}

void CAudioWrapper::applyHostTempo(double bpm)
{
    // The setting is tested again because a tempo recorded earlier may be applied after host tempo
    // has been switched off.
    if (!m_useHostBpm || bpm == m_lastTempo)
        return;
    m_lastTempo = bpm;
    setParamValue(m_bpmParam, bpm);
}

void CAudioWrapper::applyHostRecording(bool recording)
{
    if (!m_useHostRecording || recording == m_lastRecording)
        return;
    m_lastRecording = recording;
    setParamValue(m_recParam, recording ? 1.0 : 0.0);
}

// Carries out on the main thread what other threads have recorded. On another thread it returns at
// once, which is why start and stop can call it without checking where they run.
void CAudioWrapper::publishAudioThreadWork()
{
    if (!m_root || !isMainThread())
        return;
    // A record that arrives while this runs waits for the next pass; one read twice
    // is applied once (the settings write on change only).
    if (const int32_t offline = m_offlineRequest.exchange(-1, std::memory_order_acquire); offline >= 0)
        applyOffline(offline == 1);
    if (m_tempoRequested.exchange(false, std::memory_order_acquire))
        applyHostTempo(std::bit_cast<double>(m_tempoRequestBits.load(std::memory_order_relaxed)));
    if (const int32_t recording = m_recordingRequest.exchange(-1, std::memory_order_acquire); recording >= 0)
        applyHostRecording(recording == 1);
    // Exchanging the flag before sending means that a change arriving during the send raises it
    // again and leads to another message.
    if (m_ioCountsChanged.exchange(false, std::memory_order_acquire))
        sendUpdateIOChannelCounts();
    (void)m_mailbox.publish();
    settleLatencyParam();
}

// Writes the name when it differs from the stored one, with the comparison and the write under the
// same parameter lock.
void CAudioWrapper::setHostTrackName(const CString& name)
{
    publishAudioThreadWork();
    if (!m_trackNameParam || !m_paramCollector)
        return;
    {
        CAudioParamLock lock(m_trackNameParam);
        const CString stored = m_trackNameParam->getString(0, 0);
        if (stored.length() != name.length() || CString::compare(stored, name) != 0)
        {
            CAudioParamChangeContext context;
            m_trackNameParam->setString(0, 0, name, this, &lock, context);
        }
    }
    // Runs after the block above has released the parameter lock, so the notifications go out
    // without it.
    m_paramCollector->flushNotifications(0);
}

// Marks the latency as changed and not yet read by the host. m_latencyParamDirty is set last, so
// settleLatencyParam finds the other two already updated when it sees it. Atomics alone are used,
// since process calls this.
void CAudioWrapper::requestLatencyChange()
{
    m_latencyChangePending.store(true);
    m_latencyReported.store(false);
    m_latencyParamDirty.store(true);
}

// The parameter write takes the parameter's lock, so the audio thread only
// records the change and the main thread writes it.
void CAudioWrapper::settleLatencyParam()
{
    // The value is decided at the time of writing: 1 while the host has yet to ask, 0 when its
    // query came in between.
    if (m_latencyParamDirty.exchange(false))
        setParamValue(m_latencyChangeParam, m_latencyReported.load() ? 0.0 : 1.0);
}

uint32_t CAudioWrapper::currentLatency() const
{
    // A negative latency is reported as 0, for a direct conversion to unsigned would turn it into
    // a huge number.
    return m_env ? uint32_t(std::max(0, m_env->latency.load(std::memory_order_relaxed))) : 0u;
}

// The host's query acknowledges a change: the first one after requestLatencyChange clears the
// pending flag and sets the parameter to 0, and further queries just return the value.
uint32_t CAudioWrapper::onLatencyQueried()
{
    // Has to precede the acknowledgement, so that a recorded change writes its 1 before the 0
    // below and does not overwrite it later.
    publishAudioThreadWork();
    if (!m_latencyReported.exchange(true))
    {
        m_latencyChangePending.store(false);
        setParamValue(m_latencyChangeParam, 0.0);
    }
    return currentLatency();
}

// \name Host state

CError* CAudioWrapper::saveState(COutputStream& out)
{
    return passError(saveStateEx(out, false));
}

CError* CAudioWrapper::loadState(CInputStream& in)
{
    return passError(loadStateEx(in, false));
}

// After the master's preset, inside the same block: the sub-registries'
// current presets by registry id (compander, routing and the other enumerated
// groups that the master's preset leaves out). A reader that only loads the
// preset stops before it.
CError* CAudioWrapper::writeExtraSection(COutputStream& out)
{
    std::vector<CAudioParamRegistry*> others;
    for (CAudioParamRegistry* r : m_paramCollector->registries())
        if (r != m_registry && !r->isMaster() && !r->id().isEmpty())
            others.push_back(r);
    // The section starts with 8 bytes, tag and entry count, followed by an id string and a data
    // block per registry. parseExtraSection reads the same order.
    const uint32_t header[2] = {kExtraTag, uint32_t(others.size())};
    if (CError* e = out.write(header, 8))
        return passError(e);
    for (CAudioParamRegistry* r : others)
    {
        CWriteSeqBuffer preset;
        if (CError* e = r->acquirePreset(false, -1, -1, preset))
            return passError(e);
        CByteBuffer bytes;
        preset.getData(bytes);
        if (CError* e = out.writeString(r->id()))
            return passError(e);
        if (CError* e = out.writeData(bytes))
            return passError(e);
    }
    return nullptr;
}

// Builds the complete state in memory and writes it to out in one compressed block, so a failure
// while collecting presets leaves out untouched. A bank has no extra section.
CError* CAudioWrapper::saveStateEx(COutputStream& out, bool bank)
{
    if (!m_registry)
        return raiseError("@zunstr_CAudioWrapper_saveState_NotInitialised The instance is not initialised.");
    publishAudioThreadWork();
    CWriteSeqBuffer buffer;
    CError* e =
        bank ? m_registry->acquireBank(false, buffer) : m_registry->acquirePreset(false, -1, -1, buffer);
    if (!e && !bank)
        e = writeExtraSection(buffer);
    if (e)
        return passError(e);
    CByteBuffer bytes;
    buffer.getData(bytes);
    // The tag tells a bank from a single state; loadStateEx asks for the same one, chosen by the
    // same argument.
    return passError(out.writeCompressedData(bytes, bank ? kBankTag : kStateTag));
}

namespace
{

// An extra preset that passed its check and waits to be activated. The registry belongs to the
// collector; the bytes are read a second time on activation.
struct CExtraPreset
{
    CAudioParamRegistry* registry = nullptr;
    CByteBuffer bytes;
};

// A preset that loads whole and fits the registry.
CError* checkPreset(CAudioParamRegistry& registry, CInputStream& in)
{
    // Loads into a temporary, so the registry stays as it is. The stream is left at the end of the
    // preset, which loadStateEx uses to find the extra section.
    CAudioPreset preset;
    if (CError* e = preset.load(in))
        return passError(e, registry.getFullName());
    if (!registry.isPresetCompatible(preset))
        return raiseError("@zunstr_CAudioWrapper_loadState_Incompatible Incompatible preset for '%1'.",
                          {registry.getFullName()});
    return nullptr;
}

// Reads the extra section whole and checks every preset against its registry
// before anything changes; registries this version does not have are skipped.
CError* parseExtraSection(CInputStream& in, CAudioParamCollector& collector,
                          const CAudioParamRegistry* master, std::vector<CExtraPreset>& presets)
{
    uint32_t header[2] = {0, 0};
    if (CError* e = in.read(header, 8))
        return passError(e);
    if (header[0] != CAudioWrapper::kExtraTag)
        return raiseError(
            "@zunstr_CAudioWrapper_loadState_ExtraTag Unknown data after the preset in the state.");
    // Limits the loop before an entry is read, so a damaged count cannot keep it going; 256 itself
    // is still accepted.
    if (header[1] > 256)
        return raiseError(
            "@zunstr_CAudioWrapper_loadState_ExtraCount Invalid registry count %1 in the state.",
            {CString(int64_t(header[1]))});
    for (uint32_t i = 0; i < header[1]; ++i)
    {
        CString id;
        CExtraPreset entry;
        if (CError* e = in.readString(id))
            return passError(e);
        // Read before the registry is looked up: an entry with an unknown id must still be
        // consumed, or the next read would start in the middle of it.
        if (CError* e = in.readData(entry.bytes))
            return passError(e);
        for (CAudioParamRegistry* r : collector.registries())
            if (r != master && CString::compare(r->id(), id) == 0)
                entry.registry = r;
        if (!entry.registry)
            continue;
        CMemoryReader reader(entry.bytes.data(), entry.bytes.size());
        if (CError* e = checkPreset(*entry.registry, reader))
            return passError(e);
        presets.push_back(entry);
    }
    return nullptr;
}

} // namespace

// Works in two phases for a single state: read and check the main preset and the extras, then
// activate them in the same order. A bank goes straight to activateBank.
CError* CAudioWrapper::loadStateEx(CInputStream& in, bool bank)
{
    if (!m_registry)
        return raiseError("@zunstr_CAudioWrapper_loadState_NotInitialised The instance is not initialised.");
    publishAudioThreadWork();
    // The whole block is read and checked before the first change.
    CByteBuffer payload;
    if (CError* e = in.readCompressedData(payload, bank ? kBankTag : kStateTag))
        return passError(e);
    CMemoryReader reader(payload.data(), payload.size());
    if (bank)
        return passError(m_registry->activateBank(reader, true));
    if (CError* e = checkPreset(*m_registry, reader))
        return passError(e);
    int64_t presetEnd = 0;
    if (CError* e = reader.getPosition(presetEnd))
        return passError(e);
    std::vector<CExtraPreset> extra;
    // In a payload of 1000 bytes whose preset ends at 600, the remaining 400 are the extra
    // section. A preset that fills the payload has none, and extra stays empty.
    if (presetEnd < payload.size())
        if (CError* e = parseExtraSection(reader, *m_paramCollector, m_registry, extra))
            return passError(e);
    // checkPreset has used up the first reader, so activation starts over with a new one that ends
    // where the preset does and does not see the extra section.
    CMemoryReader preset(payload.data(), int32_t(presetEnd));
    if (CError* e = m_registry->activatePreset(preset, true, -1))
        return passError(e);
    for (CExtraPreset& entry : extra)
    {
        CMemoryReader own(entry.bytes.data(), entry.bytes.size());
        if (CError* e = entry.registry->activatePreset(own, true, -1))
            return passError(e);
    }
    return nullptr;
}

// \name Messages to the editor side

void CAudioWrapper::sendStartViz()
{
    m_interfaceBase->sendStartViz();
}

void CAudioWrapper::sendStopViz()
{
    m_interfaceBase->sendStopViz();
}

void CAudioWrapper::sendClearClient()
{
    m_interfaceBase->sendClearClient();
}

void CAudioWrapper::sendUpdateIOChannelCounts()
{
    m_interfaceBase->sendUpdateIOChannelCounts();
}

void CAudioWrapper::sendUpdateSampleRate()
{
    m_interfaceBase->sendUpdateSampleRate();
}

// \name Routing

void CAudioWrapper::setChannelLabels(const CObjArray<CString>& inputLabels,
                                     const CObjArray<CString>& sidechainLabels)
{
    publishAudioThreadWork();
    // The last argument tells the routing whether a sidechain exists, derived from its labels: an
    // empty list means none. The labels must be in place before the rebuild below.
    m_routing.setChannelLabels(inputLabels, sidechainLabels, sidechainLabels.count() > 0);
    CAudioParamChangeContext context;
    m_routing.rebuildRouting(true, this, context);
}

void CAudioWrapper::importChannelLabels()
{
    m_routing.importChannelLabels(m_interfaceBase);
}

void CAudioWrapper::updateRouting(CAudioParamChangeContext& context)
{
    m_routing.updateRouting(context);
}

} // namespace zun
