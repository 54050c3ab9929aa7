// What the measuring modules (meters, spectrum analysers) need of the instance's
// visualisation side: named sources, a way to hand over one frame, the stream
// time and the editor's frame rate. The plug-in core implements it over its
// visualisation collector and audio environment; the terminal that creates a
// measuring module stores it in the module's vizSink before init.
#pragma once

#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

// Fields every frame carries.
struct CAudioVizFrameCommon
{
    uint32_t channel = 0;
    uint32_t group = 0;
    uint32_t element = 0;
    double time = 0.0; // seconds of stream time at the centre of the measured audio
};

// A meter reading: the record of type 0.
struct CAudioVizMeterFrame
{
    CAudioVizFrameCommon common;
    double level = 0.0; // linear amplitude
    double peak = 0.0;  // linear amplitude
};

// One spectrum: the record of type 3. bins points at binCount values that stay
// valid only during the post call.
struct CAudioVizSpectrumFrame
{
    CAudioVizFrameCommon common;
    uint32_t binCount = 0;
    const double* bins = nullptr;
    double sampleRate = 0.0;
    uint32_t fftLength = 0;
    uint32_t mode = 0;   // accumulation type 0..4
    double span = 0.0;   // seconds: time since the last reset (types 1, 2) or averaging time
    uint32_t window = 0; // analysis window type 0..3
};

class CAudioVizFrameSink
{
public:
    // An opaque source record; null drops the frames posted to it.
    using Source = void*;

    virtual ~CAudioVizFrameSink() = default;

    // Module init (audio thread, before processing): finds or creates the source of
    // a name; the record stays valid while the sink lives.
    virtual Source vizSource(const CString& name) = 0;
    // Audio thread, no blocking: builds a frame record from the values (copying
    // the bins) in pooled memory and hands it to the source's queue, which owns it.
    virtual void postMeterFrame(Source source, const CAudioVizMeterFrame& frame) noexcept = 0;
    virtual void postSpectrumFrame(Source source, const CAudioVizSpectrumFrame& frame) noexcept = 0;
    // Audio thread: whether the source's frames reach anyone now (the editor or an
    // export slot). A measuring module may rest while they do not.
    virtual bool vizListened(Source source) const noexcept { return source != nullptr; }
    // Audio thread: the stream time in seconds at the start of the current sub-block.
    virtual double vizTime() const noexcept = 0;
    // Audio thread: the editor's display rate in frames per second, at least 1; 30
    // until the editor has reported one.
    virtual double vizFrameRate() const noexcept = 0;
};

} // namespace zun
