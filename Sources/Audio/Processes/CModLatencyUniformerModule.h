// The per-channel module of the latency uniformer: on every new input format it
// looks up the target latency for the sample rate in its definition's latency
// table and delays its channel by the target minus the latency the signal
// already carries, so that paths with different processing leave aligned.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CDSPModDelay.h"

namespace zun
{

class CLatencyDef;

class CModLatencyUniformerModule : public CAudioModule
{
public:
    // Takes the table from the owner's definition (which is a CLatencyDef too);
    // without one every rate is unsupported.
    void init() override;
    // Audio thread. Empties the delay line; the delay stays.
    void reset() override;
    // Audio thread. Acts on a new input format only (the re-initialisation flag).
    void update() override;
    // Audio thread.
    void process() override;
    // Audio thread. Pads to another table's latency while the line runs: the tap
    // crossfades over the history the line keeps, so a move between two padded
    // latencies is heard as the old delay fading out while the new fades in,
    // never a fresh line's silence. False (nothing changed) when the line is
    // fresh, was set up for another rate, or the table cannot pad this input.
    [[nodiscard]] bool canRetarget(const CLatencyDef* table) const noexcept;
    bool retarget(const CLatencyDef* table) noexcept;

    uint32_t delay() const noexcept { return m_delay.tap.delay; }
    const CDSPModDelay& delayLine() const noexcept { return m_delay; }

private:
    // Any thread: logs the line with the process name; from the audio thread the
    // instance's main thread writes it.
    void report(const char* message) const;

    CDSPModDelay m_delay;
    const CLatencyDef* m_table = nullptr;
    double m_setUpFor = 0.0; // the rate the line was set up at
};

} // namespace zun
