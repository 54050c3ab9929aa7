// The audio environment of an instance ("plugin.audio-env", creator
// "audio:audio-env"): the per-instance values that the audio thread, the
// processes, the parameter collector and the visualisation collector share,
// with the one spin lock that guards them. The plug-in core (CAudioWrapper)
// fills it; it has no attributes of its own.
#pragma once

#include "Audio/Runtime/CAudioVizTimeSource.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioVizFrameSink;
class CModProcessSwitchDef;

// The switch whose alternatives are latency tables (the latency every path is
// padded to), and the parameter element that chooses among them: the settings'
// latency is known from these before the audio thread has run a change.
struct CLatencySelector
{
    const CModProcessSwitchDef* definition = nullptr; // null: the graph has none
    CAudioParam* param = nullptr;
    uint32_t group = 0;
    uint32_t element = 0;
    const void* owner = nullptr; // the switch that registered it
};

class CAudioEnv : public CObject, public CAudioVizTimeSource
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    // \name Visualisation clocks (see CAudioVizTimeSource)
    double vizAudioTime() const noexcept override { return audioTime; }
    double vizTime() const noexcept override ZUN_REQUIRES(spinLock) { return vizTimeValue; }
    void setRequestedFrameRate(double fps) noexcept override ZUN_REQUIRES(spinLock)
    {
        requestedFrameRate = fps;
    }
    double vizFrameRate() const noexcept override { return frameRate.load(std::memory_order_relaxed); }

    // Guards isProcessing, sampleRate, vizTimeValue, requestedFrameRate, the
    // parameter collector's pending changes, the visualisation collector's
    // pending listener changes and the core's channel configuration.
    CSpinLock spinLock;
    bool isProcessing ZUN_GUARDED_BY(spinLock) = false;
    double sampleRate ZUN_GUARDED_BY(spinLock) = 44100.0;
    // Total latency of the graph in samples, as the output process reports it.
    std::atomic<int32_t> latency{0};
    // Written when the graph is built and taken apart.
    CLatencySelector latencySelector ZUN_GUARDED_BY(spinLock);
    // Audio thread only: seconds processed since creation, at the start of the
    // current sub-block.
    double audioTime = 0.0;
    // Audio thread: the audio time at which the latest start's (or stop's) silent
    // one-sample pass ends. Host audio flows through the graph once audioTime has
    // passed it; until then a change has nothing to fade from.
    double silentPassEnd = 0.0;
    // Audio thread only: the current pass through the graph (a sub-block, or the
    // silent one-sample pass), its length in frames and the rate those frames
    // run at. Every block length a process takes derives from these, so that no
    // block left by an earlier pass or made for another rate is ever read as
    // this pass's.
    uint64_t pass = 0;
    uint32_t passFrames = 0;
    double passRate = 0.0;
    void beginPass(uint32_t frames, double rate) noexcept
    {
        ++pass;
        passFrames = frames;
        passRate = rate;
    }
    // Input blocks that processes let go unread: left from an earlier pass, or
    // not of the pass's length (a format change on its way through the graph).
    // Written by the audio thread; a diagnostic that tests read.
    std::atomic<uint64_t> droppedInputs{0};
    // Audio time at the end of the first sub-block of the latest host block.
    double vizTimeValue ZUN_GUARDED_BY(spinLock) = 0.0;
    // Written by the audio thread each block; a module's init may read it on the
    // main thread when a graph piece is prepared there.
    std::atomic<double> frameRate{30.0};
    // The display rate of the editor's latest data request.
    double requestedFrameRate ZUN_GUARDED_BY(spinLock) = 30.0;
    // The instance's frame sink for the measuring modules (null without a
    // visualisation collector); set before the graph is built.
    CAudioVizFrameSink* vizSink = nullptr;
};

} // namespace zun
