// "audio:modAlphaComp": a level signal (positive) to the linear gain of a static
// compression or expansion curve with a circular-arc soft knee. Ids: 0 threshold
// dB (0), 1 slope factor 1/ratio (1), 2 knee dB (6), 3 inverse flag, 4 below
// flag, 5 threshold offset dB (0).
#pragma once

#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CModAlphaCompModule : public CAudioModule
{
public:
    struct CCurve
    {
        double threshold; // dB
        double slope;     // dB of gain per dB beyond the threshold, in [-1, 0)
        double kneeStart; // c_x
        double centreY;   // c_y
        double radius2;   // R^2
        double kneeEnd;   // x_t
        // The level where the gain starts to move (the knee's start, or its end
        // below the threshold), 10^(dB/20): set with the curve, not per block.
        double quiet = 1.0;
    };
    using CLoop = void (*)(const CCurve& c, const double* in, double* out, uint32_t n);

    void update() override;
    void process() override;
    void registerParams() override;

    const CCurve& curve() const noexcept { return m_curve; }
    // The gain for one level, by the chosen curve and flags (for tests and displays).
    double gainFor(double level) const noexcept;

private:
    CAudioModuleParam m_params[6];
    CCurve m_curve{0, -1e-4, 0, 0, 0, 0};
    bool m_inverse = false;
    bool m_below = false;
    CLoop m_loop = nullptr;
};

} // namespace zun
