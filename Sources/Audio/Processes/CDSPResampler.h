// The signal core of one resampler of the oversampling chain, for one channel:
// 0 to 3 factor-of-two stages, each a rate changer and a half-band low-pass.
// Up-sampling, stage s (s = 1 .. S) zero-stuffs to 2^s times the base rate and
// filters there; down-sampling runs the mirror image, from the highest rate down.
// The first stage (at twice the base rate) uses the steep design, every further
// stage the soft one.
//
// Latency. The half-band filters delay by a fraction of a sample. The
// up-sampler reports its delay rounded to the output rate. The down-sampler
// delays by one sample before the decimation of some stages (1/2, 1/4, 1/8 of an
// output sample each) so that the whole delay, the latency arriving included,
// lands as close as these steps allow on a whole number of output samples, which
// it reports. With whole-sample filter delays this is exactly the decimator's
// rule (pad when the arriving latency is odd), so reported latencies stay exact.
#pragma once

#include "Audio/Processes/CDSPDecimator.h"
#include "Audio/Processes/CDSPHalfBandFilter.h"

#include <cstdint>

namespace zun
{

class CAudioFilterHBFGen;
class CAudioParamStorage;
struct CAudioBufferPool;

class CDSPResampler
{
public:
    static constexpr int kMaxStages = 3;

    // The resampler's number of stages from the oversampling choice ("Auto;1X;2X;
    // 4X;8X" as 0..4) and the host oversampling mode (0..3, negative when automatic
    // oversampling is forced): choice - 1 for a fixed choice while the host mode is
    // not negative, else the host mode's magnitude; bounded to 0..3.
    static int stageCount(double choice, double hostMode) noexcept;
    // The same from the two storages (group 0, element 0, else the first default);
    // a missing choice counts as 1X, a missing host mode as 0.
    static int stageCount(const CAudioParamStorage* choice, const CAudioParamStorage* hostMode) noexcept;
    // What stageCount reads of a storage: group 0, element 0, else the first
    // default, else absent.
    static double firstValue(const CAudioParamStorage* s, double absent) noexcept;

    CDSPResampler() noexcept = default;
    CDSPResampler(const CDSPResampler&) = delete;
    CDSPResampler& operator=(const CDSPResampler&) = delete;

    // Audio thread (on a format or stage change; state blocks come from the pool).
    // inputLatency is the latency tag arriving, in samples of the input rate. A
    // missing design leaves its stage unfiltered.
    void setup(CAudioBufferPool* pool, bool upsampler, int stages, const CAudioFilterHBFGen* steep,
               const CAudioFilterHBFGen* soft, double inputRate, uint32_t inputLatency) noexcept;

    // Audio thread. n input samples; returns the output count (n * factor up,
    // n / factor down, shortened by each odd length on the way down). Up, out holds
    // n * factor samples; down, out holds n samples. out may be in.
    int process(const double* in, double* out, int n) noexcept;
    // Audio thread. Clears every filter history and padding line.
    void reset() noexcept;

    bool isUpsampler() const noexcept { return m_up; }
    int stages() const noexcept { return m_stages; }
    int factor() const noexcept { return 1 << m_stages; }
    // The latency tag leaving, in samples of the output rate.
    uint32_t outputLatency() const noexcept { return m_outputLatency; }
    // The delay it stands for, arriving latency included, in output samples.
    double exactLatency() const noexcept { return m_exactLatency; }
    // Whether stage s (1 = the one at twice the base rate) delays before decimating.
    bool isPadded(int s) const noexcept { return m_decimators[s - 1].isPadded(); }

private:
    CDSPHalfBandFilter m_filters[kMaxStages]; // index s - 1
    CDSPDecimator m_decimators[kMaxStages];
    bool m_up = true;
    int m_stages = 0;
    uint32_t m_outputLatency = 0;
    double m_exactLatency = 0.0;
};

} // namespace zun
