// "audio:modSatEV": a soft saturating curve whose operating point follows the RMS
// level of the stage's own recent output. The shaping module (definition without
// "is-output") saturates its input and publishes the shaped signal and, as a second
// channel (code + 16), the level that drove it; the output module ("is-output")
// applies the same curve to port 0 with the level arriving on port 1.
// Ids: 0 input gain (1), 1 level-to-bias gain (0.1), 2 squared-level bias gain
// (0.01), 3 makeup gain (1), 4 makeup correction exponent (-0.05), 5 level
// dependence of the curve height (1), 6 curve height (1e5), 7 curve shift (1000),
// 8 constant bias (0), 9 RMS window seconds (0.05).
#pragma once

#include "Audio/Processes/CAudioModule.h"

#include <cmath>

namespace zun
{

class CModSatEVModule : public CAudioModule
{
public:
    CModSatEVModule() noexcept = default;
    ~CModSatEVModule() override;

    // Audio thread.
    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // A shaping module that takes over from previous (a change of its values)
    // runs its own curve over the input previous heard lately, so that its
    // level, and with it its output, is near where the new values hold it
    // instead of rising from the quiescent point over a whole window while it
    // is heard. It takes previous's input history, which previous no longer
    // needs. Audio thread: nothing allocated.
    void continueFrom(CAudioModule& previous) noexcept override;
    // That run is spread over the sub-blocks before the crossfade: each works
    // off up to kCatchUp - 1 times its own length of the history, and queues
    // its own input behind it, until the module has caught up with the live
    // input; until then its output is unheard.
    int32_t warmUpSamples() const noexcept override;
    static constexpr int32_t kCatchUp = 10;

    // The curve for a bias input t and a level m.
    double curve(double t, double m) const noexcept;

    bool isOutput() const noexcept { return m_isOutput; }
    int32_t windowLength() const noexcept { return m_length; }
    // Input samples held for a successor's warm-up (shaping module).
    int32_t historyLength() const noexcept { return m_historyFilled; }
    // Of those, the newest not yet shaped by a take-over's warm-up.
    int32_t backlog() const noexcept { return m_backlog; }
    // The history's room: the definition's "history-length" seconds (none
    // without), at most this many samples.
    static constexpr int32_t kMaxHistory = 16384;
    double quiescent() const noexcept { return -m_negQuiescent; }
    double outputScale() const noexcept { return m_scale; }

private:
    void processShaping() noexcept;
    // The shaping loop over n samples; without outputs, a warm-up.
    template <bool kOutputs>
    void shape(const double* in, uint32_t n, double* out, double* level) noexcept;
    void record(const double* in, uint32_t n) noexcept;
    // Works off up to (kCatchUp - 1) n of the backlog, oldest first.
    void catchUp(uint32_t n) noexcept;
    void processOutput() noexcept;
    void restartWindow() noexcept;
    void resum() noexcept;

    CAudioModuleParam m_params[10];
    double m_d[10] = {1.0, 0.1, 0.01, 1.0, -0.05, 1.0, 1000.0, 100000.0, 0.0, 0.05};
    int32_t m_length = 0;  // N, samples; 0: no window
    double m_bias = 0;     // B = d8
    double m_invDrive = 1; // 1 / d0: the level in the input's units
    double m_invShift = 1e-3;
    double m_negInvShift2 = -1e-6;
    double m_scale = 1;        // K
    double m_invMakeup = 1;    // 1 / (d3·E)
    double m_negQuiescent = 0; // -y*
    double m_negOutOffset = 0; // -S0
    // The highest level the bias may follow (see update).
    double m_maxLevel = HUGE_VAL;
    double* m_window = nullptr; // pooled ring of squares, m_windowCapacity doubles
    int32_t m_windowCapacity = 0;
    double m_sum = 0;
    double m_invLength = 0;
    bool m_full = false;
    int32_t m_cursor = 0;
    // Ring of the latest inputs (shaping module), made before audio flows.
    double m_historySeconds = 0;
    double* m_history = nullptr;
    int32_t m_historyCapacity = 0;
    int32_t m_historyCursor = 0; // where the next sample goes
    int32_t m_historyFilled = 0;
    int32_t m_backlog = 0; // the newest samples of the history not yet shaped
    bool m_isOutput = false;
    double m_lastValues[10] = {}; // d0 to d9 of the last update
    double m_lastRate = 0;        // and its rate
    bool m_started = false;
    CAudioInputSlot* m_level = nullptr; // output module: port 1
};

} // namespace zun
