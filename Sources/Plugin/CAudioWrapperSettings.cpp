// Host settings (rate, offline, tempo, recording, track name) from any thread,
// the main thread's pass, the channel configuration, the host's channel names
// and latency.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParam.h"
#include "Plugin/CAudioWrapperFPU_p.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Core/Memory/CZunMemReserve.h"

#include <algorithm>
#include <cmath>

namespace zun
{

void CAudioWrapper::setSampleRate(double rate)
{
    publishAudioThreadWork();
    if (!m_objects.env || !std::isfinite(rate) || rate <= 0.0)
        return;
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        if (rate == m_objects.env->sampleRate)
            return;
        m_objects.env->sampleRate = rate;
        m_channels.formatChangePending = true;
    }
    sendUpdateSampleRate();
}

double CAudioWrapper::sampleRate() const
{
    if (!m_objects.env)
        return 44100.0;
    CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
    return m_objects.env->sampleRate;
}

// The binding gives the block's process mode and tempo from process: there the
// settings only record the latest value (the writes take parameter locks, and the
// oversampling choice reads the app data) and the main thread's pass applies it.
// A pass applies earlier records first, so the latest call always wins.
void CAudioWrapper::setOffline(bool offline)
{
    if (m_graph.preparer)
        m_graph.preparer->setOffline(offline);
    if (!isMainThread())
    {
        m_requests.postOffline(offline);
        return;
    }
    publishAudioThreadWork();
    CHostRefreshScope refresh(*this); // the host's own setting, no user's edit
    m_settings.applyOffline(offline, sampleRate());
}

void CAudioWrapper::setHostTempo(double bpm)
{
    if (!m_settings.useHostBpm())
        return;
    if (!isMainThread())
    {
        m_requests.postTempo(bpm);
        return;
    }
    publishAudioThreadWork();
    CHostRefreshScope refresh(*this);
    m_settings.applyTempo(bpm);
}

void CAudioWrapper::setHostTransport(bool offline, const double* bpm)
{
    const bool tempo = bpm && useHostBpm();
    if (m_objects.root && isMainThread())
    {
        // What setOffline does first; a second pass would find nothing new.
        if (m_graph.preparer)
            m_graph.preparer->setOffline(offline);
        publishAudioThreadWork();
        if (m_settings.holds(offline, tempo ? bpm : nullptr))
            return;
    }
    setOffline(offline);
    if (tempo)
        setHostTempo(*bpm);
}

void CAudioWrapper::setHostRecording(bool recording)
{
    if (!isMainThread())
    {
        m_requests.postRecording(recording);
        return;
    }
    publishAudioThreadWork();
    CHostRefreshScope refresh(*this);
    m_settings.applyRecording(recording);
}

void CAudioWrapper::publishAudioThreadWork()
{
    if (!m_objects.root || !isMainThread())
        return;
    // What the audio side changed is no user's edit.
    CHostRefreshScope refresh(*this);
    // A record that arrives while this runs waits for the next pass; one read twice
    // is applied once (the settings write on change only).
    if (const int32_t offline = m_requests.takeOffline(); offline >= 0)
        m_settings.applyOffline(offline == 1, sampleRate());
    if (double bpm = 0.0; m_requests.takeTempo(bpm))
        m_settings.applyTempo(bpm);
    if (const int32_t recording = m_requests.takeRecording(); recording >= 0)
        m_settings.applyRecording(recording == 1);
    if (m_requests.takeIOCountsChanged())
        sendUpdateIOChannelCounts();
    publishHostValues();
    (void)m_mailbox.publish();
    if (m_graph.preparer)
        m_graph.preparer->run();
    settleLatencyParam();
    // The blocks an audio thread took from the pool's reserve come back here.
    if (CZunMemReserve::isDepleted())
        (void)CZunMemReserve::topUp();
}

void CAudioWrapper::setHostTrackName(const CString& name)
{
    publishAudioThreadWork();
    CHostRefreshScope refresh(*this);
    m_settings.applyTrackName(name);
}

// \name Latency

void CAudioWrapper::requestLatencyChange()
{
    m_requests.raiseLatencyChange();
    m_requests.requestRestart(CAudioHostRestart::kLatency);
}

uint32_t CAudioWrapper::takeHostRestartRequests()
{
    if (!m_objects.root || !isMainThread())
        return 0;
    uint32_t flags = m_requests.takeRestart();
    const uint32_t latency = hostLatency();
    // A setting whose latency is known before the audio runs it is told in the
    // call that brought it, not once the audio has caught up.
    if (m_hostLink.latency >= 0 && int64_t(latency) != m_hostLink.latency)
        flags |= CAudioHostRestart::kLatency;
    if ((flags & CAudioHostRestart::kLatency) &&
        (m_hostLink.latency < 0 || int64_t(latency) == m_hostLink.latency))
        flags &= ~uint32_t(CAudioHostRestart::kLatency);
    if (flags & CAudioHostRestart::kLatency)
        m_hostLink.latency = latency;
    return flags;
}

// The parameter write takes the parameter's lock, so the audio thread only
// records the change and the main thread writes it.
void CAudioWrapper::settleLatencyParam()
{
    if (bool reported = false; m_requests.takeLatencyParamDirty(reported))
        m_settings.setLatencyChanged(!reported);
}

void CAudioWrapper::settleChanges()
{
    if (!m_objects.env || !m_graph.main || !isMainThread())
        return;
    CFlushToZeroScope ftz;
    processSilentSample();
    publishAudioThreadWork();
}

uint32_t CAudioWrapper::currentLatency() const
{
    return m_objects.env ? uint32_t(std::max(0, m_objects.env->latency.load(std::memory_order_relaxed))) : 0u;
}

int32_t CAudioWrapper::settingsLatency() const
{
    if (!m_objects.env || !isMainThread())
        return -1;
    CLatencySelector selector;
    double rate = 0.0;
    {
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        selector = m_objects.env->latencySelector;
        rate = m_objects.env->sampleRate;
    }
    if (!selector.definition || !selector.param)
        return -1;
    double value = 0.0;
    {
        CAudioParamLock lock(selector.param);
        if (!selector.param->info())
            return -1;
        value = selector.param->values.getValue(int(selector.group), int(selector.element), 0, 0.0);
    }
    return selector.definition->latencyOf(CModProcessSwitchDef::indexOf(value), rate);
}

uint32_t CAudioWrapper::hostLatency() const
{
    const int32_t latency = settingsLatency();
    return latency >= 0 ? uint32_t(latency) : currentLatency();
}

uint32_t CAudioWrapper::latencySamples()
{
    publishAudioThreadWork();
    if (m_requests.markLatencyReported())
        m_settings.setLatencyChanged(false);
    const uint32_t latency = hostLatency();
    // The first read is what the host knows. After it a new latency reaches the
    // host by its restart, also when the host read the value meanwhile: many
    // hosts apply a new latency only on the restart.
    if (isMainThread() && m_hostLink.latency < 0)
        m_hostLink.latency = latency;
    return latency;
}

// \name Channel configuration

void CAudioWrapper::setChannelConfig(int32_t mainInputs, int32_t sidechainInputs, int32_t outputs, bool is64,
                                     void* const* sidechainBuffers)
{
    mainInputs = std::clamp(mainInputs, 0, CAudioProcessPort::kMaxChannels);
    sidechainInputs = std::clamp(sidechainInputs, 0, CAudioProcessPort::kMaxChannels - mainInputs);
    outputs = std::clamp(outputs, 0, CAudioProcessPort::kMaxChannels);
    CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
    if (mainInputs + sidechainInputs != m_channels.inputCount ||
        sidechainInputs != m_channels.sidechainCount || outputs != m_channels.outputCount)
    {
        m_channels.inputCount = mainInputs + sidechainInputs;
        m_channels.sidechainCount = sidechainInputs;
        m_channels.outputCount = outputs;
        m_channels.formatChangePending = true;
    }
    m_streams.main.is64 = m_streams.sidechain.is64 = m_streams.output.is64 = is64;
    m_channels.sidechainBuffers = sidechainBuffers;
    if (m_graph.output)
    {
        m_graph.output->is64BitSamples = is64;
        m_graph.output->isInterleaved = false;
        m_graph.output->hostOutputCount = uint32_t(outputs);
    }
}

void CAudioWrapper::setStreamFormat(const CAudioStreamFormat& format)
{
    setChannelConfig(format.mainInputs, format.sidechainInputs, format.outputs, format.is64,
                     format.sidechainBuffers);
}

int32_t CAudioWrapper::getInputChannelCount() const
{
    if (!m_objects.env)
        return 1; // the count init starts from
    CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
    return m_channels.inputCount;
}

int32_t CAudioWrapper::getOutputChannelCount() const
{
    if (!m_objects.env)
        return 1; // the count init starts from
    CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
    return m_channels.outputCount;
}

int32_t CAudioWrapper::getSidechainChannelCount() const
{
    if (!m_objects.env)
        return 0; // the count init starts from
    CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
    return m_channels.sidechainCount;
}

void CAudioWrapper::setChannelLabels(const CObjArray<CString>& inputLabels,
                                     const CObjArray<CString>& sidechainLabels)
{
    publishAudioThreadWork();
    m_routing.setChannelLabels(inputLabels, sidechainLabels, sidechainLabels.count() > 0);
    CAudioParamChangeContext context;
    m_routing.rebuildRouting(true, this, context);
}

} // namespace zun
