// What the visualisation collector needs of its audio environment besides the
// spin lock: the two clocks, the display rate the editor asks for and the one
// the measuring modules use. The
// instance's environment object ("plugin.audio-env") implements it beside
// CAudioEnv; the collector refuses an environment that does not.
#pragma once

namespace zun
{

class CAudioVizTimeSource
{
public:
    virtual ~CAudioVizTimeSource() = default;

    // Audio thread: seconds of audio processed since creation, at the start of
    // the current sub-block.
    virtual double vizAudioTime() const noexcept = 0;
    // Under the environment's spin lock: the audio time at the end of the last
    // sub-block that served the collector.
    virtual double vizTime() const noexcept = 0;
    // Under the environment's spin lock: the display rate of the latest data
    // request; the block loop hands it on to the measuring modules.
    virtual void setRequestedFrameRate(double fps) noexcept = 0;
    // Audio thread: the frame rate the block loop copied from the requested one
    // at the first sub-block of the host block; read by the measuring modules.
    virtual double vizFrameRate() const noexcept = 0;
};

} // namespace zun
