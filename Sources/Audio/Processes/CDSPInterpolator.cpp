#include "Audio/Processes/CDSPInterpolator.h"
#include "Audio/KORVA/ProcessorLevels.h"

#include "FFT/FFTCpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zun
{
namespace
{

#if defined(__x86_64__)
// Eight inputs a step, from the end down: each step reads its inputs before it
// writes, and writes at or after them, so it may run in place as the loop below.
// Returns how many inputs are left at the start.
__attribute__((target("avx512f"))) int spreadAvx512(const double* in, double* out, int n) noexcept
{
    const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
    const __m512d zero = _mm512_setzero_pd();
    int i = n;
    for (; i >= 8; i -= 8)
    {
        const __m512d x = _mm512_loadu_pd(in + i - 8);
        const __m512d twice = _mm512_add_pd(x, x);
        _mm512_storeu_pd(out + 2 * i - 16, _mm512_permutex2var_pd(twice, low, zero));
        _mm512_storeu_pd(out + 2 * i - 8, _mm512_permutex2var_pd(twice, high, zero));
    }
    return i;
}
#endif

} // namespace

void CDSPInterpolator::process(const double* in, double* out, int n) noexcept
{
#if defined(__x86_64__)
    if (kProcessorHasAvx512 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        n = spreadAvx512(in, out, n);
#endif
    for (int i = n - 1; i >= 0; --i)
    {
        const double x = in[i];
        out[2 * i + 1] = 0.0;
        out[2 * i] = x + x;
    }
}

} // namespace zun
