// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build. Four outputs per register
// where the SSE2 loop takes two; per output the same adds in the same order,
// never fused.
#include "Audio/Processes/FIRAccumulate_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

void accumulate(double* acc, const double* t, const double* const* src, uint32_t taps, uint32_t n) noexcept
{
    uint32_t j = 0;
    for (; j + 4 <= taps; j += 4)
    {
        const __m256d t0 = _mm256_set1_pd(t[j]), t1 = _mm256_set1_pd(t[j + 1]), t2 = _mm256_set1_pd(t[j + 2]),
                      t3 = _mm256_set1_pd(t[j + 3]);
        const double *s0 = src[j], *s1 = src[j + 1], *s2 = src[j + 2], *s3 = src[j + 3];
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            __m256d a = _mm256_loadu_pd(acc + i);
            a = _mm256_add_pd(a, _mm256_mul_pd(t0, _mm256_loadu_pd(s0 + i)));
            a = _mm256_add_pd(a, _mm256_mul_pd(t1, _mm256_loadu_pd(s1 + i)));
            a = _mm256_add_pd(a, _mm256_mul_pd(t2, _mm256_loadu_pd(s2 + i)));
            a = _mm256_add_pd(a, _mm256_mul_pd(t3, _mm256_loadu_pd(s3 + i)));
            _mm256_storeu_pd(acc + i, a);
        }
        for (; i < n; ++i)
            acc[i] = (((acc[i] + t[j] * s0[i]) + t[j + 1] * s1[i]) + t[j + 2] * s2[i]) + t[j + 3] * s3[i];
    }
    for (; j < taps; ++j)
        for (uint32_t i = 0; i < n; ++i)
            acc[i] += t[j] * src[j][i];
    _mm256_zeroupper();
}

} // namespace

const CFIRAccumulate kFIRAccumulateAvx = &accumulate;

} // namespace zun
#else
namespace zun
{
const CFIRAccumulate kFIRAccumulateAvx = nullptr;
} // namespace zun
#endif
