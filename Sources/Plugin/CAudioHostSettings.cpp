/*
 * Copies host state into graph parameters, skipping a write when the value equals the one last
 * written or, for the track name, the one stored. init must come first: it fetches the handles,
 * the sender and the project flags that switch tempo and recording on. Offline changes also pass
 * through updateOversampling, which derives a signed mode from the project, the app data and the
 * sample rate.
 */
#include "Plugin/CAudioHostSettings.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Plugin/CAudioWrapperAppData_p.h"
#include "Core/Objects/CObject.h"

#include <algorithm>

namespace zun
{

void CAudioHostSettings::init(CAudioParamCollector& collector, CObject& project, const void* sender)
{
    m_collector = &collector;
    m_sender = sender;
    auto param = [&](const char* fullName)
    {
        return collector.getParam(CString(fullName));
    };
    m_handles.oversampling = param("plugin.modMain.host-oversampling-mode");
    m_handles.offline = param("plugin.modMain.host-offline");
    m_handles.latencyChange = param("plugin.modMain.host-latency-change");
    m_handles.trackName = param("plugin.modMain.host-track-name");
    m_rtOversamplingMode = int32_t(project.getAttrInt("auto-oversampling-rtmode"));
    m_useHostBpm = project.getAttrBool("use-host-bpm");
    if (m_useHostBpm)
    {
        // A negative start value lets the first real tempo through the equality test.
        m_lastTempo = -1.0;
        m_handles.bpm = param("plugin.modMain.host-bpm");
    }
    m_useHostRecording = project.getAttrBool("use-host-recording");
    if (m_useHostRecording)
    {
        m_lastRecording = false;
        m_handles.recording = param("plugin.modMain.host-rec");
    }
}

void CAudioHostSettings::write(CAudioParam* param, double value)
{
    // The graph may lack the parameter; callers have then still recorded the value as written.
    if (param)
        param->setValue(0, m_sender, nullptr, value);
}

void CAudioHostSettings::applyOffline(bool offline, double sampleRate)
{
    // m_offline starts false, so a first call with false writes nothing and leaves the
    // oversampling mode to a direct updateOversampling call.
    if (offline == m_offline)
        return;
    m_offline = offline;
    write(m_handles.offline, offline ? 1.0 : 0.0);
    updateOversampling(offline, sampleRate);
}

void CAudioHostSettings::applyTempo(double bpm)
{
    if (!m_useHostBpm || bpm == m_lastTempo)
        return;
    m_lastTempo = bpm;
    write(m_handles.bpm, bpm);
}

void CAudioHostSettings::applyRecording(bool recording)
{
    if (!m_useHostRecording || recording == m_lastRecording)
        return;
    m_lastRecording = recording;
    write(m_handles.recording, recording ? 1.0 : 0.0);
}

void CAudioHostSettings::applyTrackName(const CString& name)
{
    CAudioParam* const param = m_handles.trackName;
    if (!param || !m_collector)
        return;
    {
        // One lock spans the comparison and the write, so the stored name cannot change between
        // them.
        CAudioParamLock lock(param);
        const CString stored = param->getString(0, 0);
        if (stored.length() != name.length() || CString::compare(stored, name) != 0)
        {
            CAudioParamChangeContext context;
            param->setString(0, 0, name, m_sender, &lock, context);
        }
    }
    // Runs after the lock's scope has ended, and also when the name was already stored.
    m_collector->flushNotifications(0);
}

void CAudioHostSettings::updateOversampling(bool offline, double sampleRate)
{
    int32_t value = 0;
    // A project mode of 0 is written as -1, and 1 as 0.
    if (!offline)
        value = m_rtOversamplingMode - 1;
    else
    {
        // With the default level 1, 48 kHz gives 2, 96 kHz stays at 1 and 192 kHz gives 0.
        int32_t level = int32_t(readAppDataText(appDataGroup(), "oversampling-level", "1").toInt(1));
        if (sampleRate < 72000.0)
            ++level;
        else if (sampleRate >= 144000.0)
            --level;
        // Holds the adjusted level in range: 3 at 48 kHz would become 4, and 0 at 192 kHz would
        // become -1.
        level = std::clamp(level, 0, 3);
        const bool forced = readAppDataText(appDataLocal(), "force-auto-oversampling", "0").toBool(false);
        // Negated after the clamp, so forced values run from -3 to 0; level 0 looks the same
        // either way.
        value = forced ? -level : level;
    }
    // The INT32_MIN start value matches no offline result, so a first offline call gets past this
    // test.
    if (value == m_lastOversampling)
        return;
    m_lastOversampling = value;
    write(m_handles.oversampling, double(value));
}

void CAudioHostSettings::setLatencyChanged(bool changed)
{
    // No last value is kept here, so each call writes.
    write(m_handles.latencyChange, changed ? 1.0 : 0.0);
}

} // namespace zun
