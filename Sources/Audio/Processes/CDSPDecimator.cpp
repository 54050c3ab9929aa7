#include "Audio/Processes/CDSPDecimator.h"
#include "Audio/KORVA/ProcessorLevels.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "FFT/FFTCpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zun
{
namespace
{

#if defined(__x86_64__)
// out[i] = in[2i], eight at a time from the start: each step writes below what
// it has yet to read, so it may run in place as the loop below. Returns how many
// it kept.
__attribute__((target("avx512f"))) int keepEvenAvx512(const double* in, double* out, int m) noexcept
{
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    int i = 0;
    for (; i + 8 <= m; i += 8)
        _mm512_storeu_pd(out + i, _mm512_permutex2var_pd(_mm512_loadu_pd(in + 2 * i), even,
                                                         _mm512_loadu_pd(in + 2 * i + 8)));
    return i;
}
#endif

} // namespace

void CDSPDecimator::configure(CAudioBufferPool* pool, bool pad, double inputRate) noexcept
{
    m_padded = pad;
    if (!pad)
    {
        m_delay.reset();
        return;
    }
    m_delay.setup(pool, 512, uint32_t(korvaRampLength(0.015, inputRate)), false, 0);
    // The line is fresh, so the one-sample delay applies at once, without a ramp.
    m_delay.tap.setDelay(1, 0.5);
}

int CDSPDecimator::process(const double* in, double* out, int n) noexcept
{
    const int m = n / 2;
    if (m_padded && n > 0)
    {
        m_delay.process(in, out, n);
        in = out;
    }
    int i = 0;
#if defined(__x86_64__)
    if (kProcessorHasAvx512 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        i = keepEvenAvx512(in, out, m);
#endif
    for (; i < m; ++i)
        out[i] = in[2 * i];
    return m;
}

void CDSPDecimator::reset() noexcept
{
    if (m_padded)
        m_delay.reset();
}

} // namespace zun
