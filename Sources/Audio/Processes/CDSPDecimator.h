// The signal core of the decimator for one channel: halves the sample rate by
// keeping every second sample. It does not filter. When the latency arriving is
// odd it first delays by one sample, so that the halved latency stays a whole
// number of samples: it then keeps x[2i - 1] and reports (L + 1) / 2.
#pragma once

#include "Audio/Processes/CDSPModDelay.h"

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;

class CDSPDecimator
{
public:
    // Latency after the step, in samples of the halved rate: L / 2 rounded up.
    static uint32_t outputLatency(uint32_t inputLatency) noexcept
    {
        return (inputLatency + (inputLatency & 1u)) / 2;
    }
    static bool needsPadding(uint32_t inputLatency) noexcept { return (inputLatency & 1u) != 0; }

    // Audio thread (after a format change). With pad, a one-sample delay line in
    // blocks of the pool, starting from zeros; without, the line is emptied and
    // gives its blocks back. inputRate sizes the line's (unused) ramp as the delay
    // engine expects.
    void configure(CAudioBufferPool* pool, bool pad, double inputRate) noexcept;
    bool isPadded() const noexcept { return m_padded; }
    const CDSPModDelay& delayLine() const noexcept { return m_delay; }

    // Audio thread. Keeps n / 2 samples (an odd last sample is dropped) and returns
    // their count. out may be in. Padded, out must hold n samples: the delayed
    // block is written there first.
    int process(const double* in, double* out, int n) noexcept;

    // Audio thread. Back to the zero fill; the padding stays.
    void reset() noexcept;

private:
    CDSPModDelay m_delay;
    bool m_padded = false;
};

} // namespace zun
