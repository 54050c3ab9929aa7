// The base of modules that measure a signal and post readings as visualisation
// frames: configure sets up the measurement, measure runs it over one span of
// the current sub-block, createVizData fills a frame from the current state.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioVizFrameSink.h"

namespace zun
{

class CModStatsModule : public CAudioModule
{
public:
    // Set by the terminal before init; without one nothing is posted.
    CAudioVizFrameSink* vizSink = nullptr;

    // \name Operations, all on the audio thread
    virtual void configure() = 0;
    // count samples of the inputs from offset on.
    virtual void measure(uint32_t offset, uint32_t count) noexcept = 0;
    // The two values of the current reading; the caller fills the common fields.
    virtual void createVizData(CAudioVizMeterFrame& frame) const noexcept = 0;
};

} // namespace zun
