// Built with -mavx alone; the FMA copy carries its own target attribute and is
// picked only where the processor has FMA. Sixteen outputs stay in registers
// over all the pairs, so each pair costs two loads, an add and a multiply-add
// per four outputs.
#include "Audio/Processes/FIRAccumulate_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

// The body once, for both builds: MADD(t, s, a) is a + t s, fused or not.
#define ZUN_FIR_FOLD_BODY                                                                                    \
    uint32_t i = 0;                                                                                          \
    for (; i + 16 <= n; i += 16)                                                                             \
    {                                                                                                        \
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;                                         \
        for (uint32_t p = 0; p < pairs; ++p)                                                                 \
        {                                                                                                    \
            const __m256d tp = _mm256_set1_pd(t[p]);                                                         \
            const double *l = lo[p] + i, *h = hi[p] + i;                                                     \
            a0 = MADD(tp, _mm256_add_pd(_mm256_loadu_pd(l), _mm256_loadu_pd(h)), a0);                        \
            a1 = MADD(tp, _mm256_add_pd(_mm256_loadu_pd(l + 4), _mm256_loadu_pd(h + 4)), a1);                \
            a2 = MADD(tp, _mm256_add_pd(_mm256_loadu_pd(l + 8), _mm256_loadu_pd(h + 8)), a2);                \
            a3 = MADD(tp, _mm256_add_pd(_mm256_loadu_pd(l + 12), _mm256_loadu_pd(h + 12)), a3);              \
        }                                                                                                    \
        _mm256_storeu_pd(y + i, a0);                                                                         \
        _mm256_storeu_pd(y + i + 4, a1);                                                                     \
        _mm256_storeu_pd(y + i + 8, a2);                                                                     \
        _mm256_storeu_pd(y + i + 12, a3);                                                                    \
    }                                                                                                        \
    for (; i + 4 <= n; i += 4)                                                                               \
    {                                                                                                        \
        __m256d a = _mm256_setzero_pd();                                                                     \
        for (uint32_t p = 0; p < pairs; ++p)                                                                 \
            a = MADD(_mm256_set1_pd(t[p]),                                                                   \
                     _mm256_add_pd(_mm256_loadu_pd(lo[p] + i), _mm256_loadu_pd(hi[p] + i)), a);              \
        _mm256_storeu_pd(y + i, a);                                                                          \
    }                                                                                                        \
    for (; i < n; ++i)                                                                                       \
    {                                                                                                        \
        double a = 0.0;                                                                                      \
        for (uint32_t p = 0; p < pairs; ++p)                                                                 \
            a += t[p] * (lo[p][i] + hi[p][i]);                                                               \
        y[i] = a;                                                                                            \
    }                                                                                                        \
    _mm256_zeroupper();

// AVX build without fusion: MADD rounds the product and then the sum, and the one-by-one tail does
// the same in the same pair order. An output therefore gets the same value whether the
// sixteen-wide loop, the four-wide loop or the tail computes it.
void fold(double* y, const double* t, const double* const* lo, const double* const* hi, uint32_t pairs,
          uint32_t n) noexcept
{
// The body names MADD without defining it, so each function must define it before the expansion
// and drop it after, or the second definition would clash.
#define MADD(t, s, a) _mm256_add_pd(a, _mm256_mul_pd(t, s))
    // With n = 23 the first loop writes y[0..15], the second y[16..19] and the tail y[20..22].
    // Sums start at zero, so pairs = 0 writes zeros. A block stores y before the next block loads
    // its inputs, so an input row that starts a few samples before y in the same memory would be
    // read back already overwritten.
    ZUN_FIR_FOLD_BODY
#undef MADD
}

// The attribute is what lets the fused intrinsic compile here, since the file's own flags leave
// FMA off. Calling this on a processor without FMA would fault on the first fused instruction, so
// the choice must be made before the call.
__attribute__((target("avx,fma"))) void foldFused(double* y, const double* t, const double* const* lo,
                                                  const double* const* hi, uint32_t pairs,
                                                  uint32_t n) noexcept
{
// Fusing rounds once per pair instead of twice, so the last bits can differ from those of fold.
#define MADD(t, s, a) _mm256_fmadd_pd(t, s, a)
    // The tail is written as a separate multiply and add; whether it is fused too depends on the
    // compiler's contraction setting.
    ZUN_FIR_FOLD_BODY
#undef MADD
}

#undef ZUN_FIR_FOLD_BODY

} // namespace

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what lets other files link to it.
const CFIRFold kFIRFoldAvx = &fold;
// Taking the address is harmless on any x86-64 processor; only a call needs FMA.
const CFIRFold kFIRFoldFma = &foldFused;

} // namespace zun
#else
namespace zun
{
// Both names stay defined off x86-64 so that users still link; they must test for null before
// calling.
const CFIRFold kFIRFoldAvx = nullptr;
const CFIRFold kFIRFoldFma = nullptr;
} // namespace zun
#endif
