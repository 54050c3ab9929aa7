// The signal core of the interpolator: doubles the sample rate by inserting a
// zero after every sample, with a gain of 2 so that the low-pass filter after it
// keeps the level. It does not filter. Stateless; audio thread.
#pragma once

#include <cstdint>

namespace zun
{

class CDSPInterpolator
{
public:
    // out[2i] = 2 in[i], out[2i + 1] = 0 for i < n; out holds 2n samples. out may
    // start at in (the samples are spread from the end).
    static void process(const double* in, double* out, int n) noexcept;

    // Latency counts samples of the current rate: twice as many after the step.
    static uint32_t outputLatency(uint32_t inputLatency) noexcept { return 2 * inputLatency; }
};

} // namespace zun
