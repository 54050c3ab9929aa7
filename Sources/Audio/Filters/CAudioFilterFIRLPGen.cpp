/*
 * Builds one symmetric FIR stage from three named values: generate sizes the filter, sets the
 * centre tap, then walks outwards, writing each windowed sine value to both sides. The window is
 * besselI0 of a shrinking argument divided by its value at the centre. A missing value or an
 * unusable half-length returns before the design is touched, so neither a stage nor latency is
 * added.
 */
#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <cmath>

namespace zun
{

double CAudioFilterFIRLPGen::besselI0(double x) noexcept
{
    // x has to be non-negative: a large negative x would also land in this branch, whose
    // polynomial only fits magnitudes below 3.75.
    if (x < 3.75)
    {
        const double t = x * 0.26666666666666666;
        const double t2 = t * t;
        return 1 + t2 * (3.5156229 +
                         t2 * (3.0899424 +
                               t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
    }
    const double y = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            y * (0.01328592 +
                 y * (0.00225319 +
                      y * (-0.00157565 +
                           y * (0.00916281 + y * (-0.02057706 +
                                                  y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

void CAudioFilterFIRLPGen::generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                                    CKORVAContextTable*, double fs) const
{
    double length = 0, fc = 0, beta = 0;
    if (!params.read("length", length) || !params.read("freq", fc) || !params.read("beta", beta))
        return;
    // Half-length before rounding down: 48000 Hz, length 0.00105 and freq 12000 give 25.2, so M is
    // 25, with 51 taps and 25 samples of latency.
    const double Mr = fs * fs * length * 0.125 / fc;
    // A cut-off near 0 would make the half-length overflow; such a filter cannot be built.
    if (!(Mr >= 0.0 && Mr < kMaxHalfLength))
        return;
    const int32_t M = int32_t(std::floor(Mr));
    const double w = 2 * M_PI * fc / fs;
    const double b = beta < 1 ? 1.0 : (beta > 350 ? 350.0 : beta);
    const double norm = 1.0 / besselI0(b);
    const auto window = [&](int32_t i)
    {
        const double r = double(i) / Mr;
        const double v = 1 - r * r;
        return v < 0 ? 0.0 : besselI0(std::fabs(b * std::sqrt(v))) * norm;
    };

    CAudioFilterStage* stage = design.addStage();
    stage->first.setCountUninitialised(2 * M + 1);
    double* h = stage->first.data();
    h[M] = (w / M_PI) * window(0);
    const double twoCos = 2 * std::cos(w);
    // Seeds for sin(i w) = 2 cos(w) sin((i - 1) w) - sin((i - 2) w), which spares a sine call per
    // tap.
    double s0 = 0.0, sPrev = -std::sin(w); // s(0), s(-1)
    for (int32_t i = 1; i <= M; ++i)
    {
        const double s1 = twoCos * s0 - sPrev; // sin(i w)
        sPrev = s0;
        s0 = s1;
        const double tap = s1 / (M_PI * i) * window(i);
        h[M + i] = tap;
        h[M - i] = tap;
    }
    design.latency += uint32_t(M);
}

} // namespace zun
