// "audio:modCaldrix": a tube-style waveshaper. Each sample goes through two static
// soft-knee curves a and b; the output blends them by a weight that follows a
// one-pole filtered control signal (port 1, else the stage's own signal), minus the
// quiescent output, then scaled by the makeup gain, after normalising it at the
// auto-gain point in the auto-gain mode. Ids: 0/1 ratio a/b (1), 2/3 knee a/b (1), 4 input offset (0), 5
// weight offset (0), 6 input gain (1), 7 weight gain (1), 8 auto-gain point (1), 9 feedback Hz (1000), 10
// feedback inverted flag, 11 mode (1: makeup gain, else auto gain), 12 makeup gain (1).
#pragma once

#include "Audio/Processes/CAudioModule.h"

#include <cmath>

namespace zun
{

class CModCaldrixModule : public CAudioModule
{
public:
    struct CCurve
    {
        double slope;     // s
        double lineSlope; // r' = s + 1
        double kneeStart; // c_x
        double centreY;   // c_y
        double radius2;   // R^2
        double kneeEnd;   // x_t
    };
    // The steepest the auto-gain loop's output may feed back on itself.
    static constexpr double kMaxLoopSlope = 0.9;
    using CLoop = void (*)(CModCaldrixModule& m, const double* in, const double* control, double* out,
                           uint32_t n);

    // Audio thread.
    void update() override;
    void reset() override { m_z = 0; }
    void process() override;
    void registerParams() override;

    // The curve of a ratio (slope factor) and knee width, and its value at x.
    static CCurve makeCurve(double ratio, double knee) noexcept;
    static double curveValue(const CCurve& c, double x) noexcept;

    const CCurve& curveA() const noexcept { return m_a; }
    const CCurve& curveB() const noexcept { return m_b; }
    double quiescent() const noexcept { return m_quiescent; }
    double normaliser() const noexcept { return m_normaliser; }
    double feedbackCoef() const noexcept { return m_feedback; }

private:
    static void makeupLoop(CModCaldrixModule& m, const double* in, const double* control, double* out,
                           uint32_t n);
    static void autoGainLoop(CModCaldrixModule& m, const double* in, const double* control, double* out,
                             uint32_t n);

    CAudioModuleParam m_params[13];
    CAudioInputSlot* m_control = nullptr;
    double m_ratioA = 1, m_ratioB = 1, m_kneeA = 1, m_kneeB = 1;
    double m_inputOffset = 0, m_weightOffset = 0, m_inputGain = 1, m_weightGain = 1;
    double m_autoGainPoint = 1, m_feedbackFreq = 1000;
    bool m_feedbackInverted = false;
    int32_t m_mode = 0;
    double m_makeupGain = 1;
    CLoop m_loop = nullptr;
    double m_feedback = 0;
    double m_quiescent = 0;
    double m_z = 0;
    double m_normaliser = 1;
    double m_feedbackLimit = HUGE_VAL; // the furthest the auto-gain loop's fed-back value may go
    CCurve m_a{}, m_b{};
    double m_lastValues[14] = {}; // ids 0 to 12 and the rate of the last update
    bool m_started = false;
};

} // namespace zun
