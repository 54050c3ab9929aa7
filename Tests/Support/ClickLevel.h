// What a click leaves in a steady tone, measured independently of the code
// under test: a Butterworth high-pass (the cookbook's biquads in series) takes
// the tone away, and the loudest short window of what is left is the click.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace zuntest
{

// x through a Butterworth high-pass of the even order given at hz, from rest.
inline std::vector<double> butterworthHighPass(const std::vector<double>& x, double rate, double hz,
                                               int order)
{
    std::vector<double> y = x;
    const double w = 2 * std::numbers::pi * hz / rate;
    for (int k = 0; k < order / 2; ++k)
    {
        // Each section's Q from its pole pair's angle.
        const double q = 1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2.0 * order)));
        const double alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
        const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y)
        {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

// The largest RMS over windows of `window` frames, half overlapping, within
// [from, to) of x.
inline double loudestWindowRms(const std::vector<double>& x, size_t from, size_t to, size_t window)
{
    double loudest = 0.0;
    to = std::min(to, x.size());
    for (size_t w = from; w + window <= to; w += window / 2)
    {
        double e = 0.0;
        for (size_t i = w; i < w + window; ++i)
            e += x[i] * x[i];
        loudest = std::max(loudest, std::sqrt(e / double(window)));
    }
    return loudest;
}

} // namespace zuntest
