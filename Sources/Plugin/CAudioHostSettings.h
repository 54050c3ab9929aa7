// The host's settings as the graph sees them, each in its "plugin.modMain.host-..."
// parameter and written only when it changed: the offline flag with the
// oversampling mode it implies, the tempo, the recording flag, the track name
// and the latency-change flag. Main thread only: the writes take the
// parameters' locks and the oversampling choice reads the app data.
#pragma once

#include <climits>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CObject;
class CString;

class CAudioHostSettings
{
public:
    // The parameters this part writes (null where the graph has none).
    struct CHandles
    {
        CAudioParam* oversampling = nullptr;
        CAudioParam* offline = nullptr;
        CAudioParam* latencyChange = nullptr;
        CAudioParam* trackName = nullptr;
        CAudioParam* bpm = nullptr;       // with "use-host-bpm" only
        CAudioParam* recording = nullptr; // with "use-host-recording" only
    };

    // Takes the handles from the collector and the flags from the project; sender
    // is the instance, the sender of every write.
    void init(CAudioParamCollector& collector, CObject& project, const void* sender);

    void applyOffline(bool offline, double sampleRate);
    void applyTempo(double bpm);
    void applyRecording(bool recording);
    void applyTrackName(const CString& name);
    // Real time: the project's mode; offline: the user's level, one up below 72 kHz
    // and one down from 144 kHz, negative when forced.
    void updateOversampling(bool offline, double sampleRate);
    // "host-latency-change": 1 from a change until the host asks for the latency.
    void setLatencyChanged(bool changed);

    const CHandles& handles() const noexcept { return m_handles; }
    bool useHostBpm() const noexcept { return m_useHostBpm; }
    bool useHostRecording() const noexcept { return m_useHostRecording; }
    // Whether applyOffline(offline) and applyTempo(bpm) would write nothing.
    bool holds(bool offline, const double* bpm) const noexcept
    {
        return offline == m_offline && (!bpm || !m_useHostBpm || *bpm == m_lastTempo);
    }

private:
    void write(CAudioParam* param, double value);

    CAudioParamCollector* m_collector = nullptr;
    const void* m_sender = nullptr;
    CHandles m_handles;
    int32_t m_rtOversamplingMode = 0;
    bool m_useHostBpm = false;
    bool m_useHostRecording = false;
    // The values last written.
    int32_t m_lastOversampling = INT32_MIN;
    double m_lastTempo = -1.0;
    bool m_lastRecording = false;
    bool m_offline = false;
};

} // namespace zun
