// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build.
//
// Both branches' sections read the sample two back, so two neighbouring samples
// never depend on each other: one 256-bit register holds A and B of an even
// sample in its low half and of the odd one after it in its high half, which
// halves the chain of dependent operations per sample. Per lane the operations
// are the SSE2 kernel's, in its order, never fused.
#include "Audio/KORVA/KORVAHalfBand_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

template <int K>
void pairs(const double* coef, double* ring, double* lastB, uint32_t* position, double* out, const double* in,
           uint32_t n) noexcept
{
    // ring[j][slot][branch]: slot p is two samples back, slot p + 3 one back.
    const auto slot = [ring](int j, uint32_t s)
    {
        return ring + (size_t(j) * 4 + (s & 3)) * 2;
    };
    uint32_t p = *position & 3;
    __m256d c[K], prev[K + 1];
    for (int j = 0; j < K; ++j)
    {
        const __m128d ab = _mm_set_pd(coef[K + j], coef[j]);
        c[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(ab), ab, 1);
    }
    for (int j = 0; j <= K; ++j)
        prev[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(slot(j, p))),
                                       _mm_loadu_pd(slot(j, p + 3)), 1);
    const __m128d half = _mm_set1_pd(0.5);
    __m128d last = _mm_set_sd(*lastB);
    for (uint32_t i = 0; i + 1 < n; i += 2)
    {
        __m256d u =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(in[i])), _mm_set1_pd(in[i + 1]), 1);
        for (int j = 0; j < K; ++j)
        {
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(c[j], _mm256_sub_pd(u, prev[j + 1])), prev[j]);
            prev[j] = u;
            u = y;
        }
        prev[K] = u;
        const __m128d even = _mm256_castpd256_pd128(u), odd = _mm256_extractf128_pd(u, 1);
        _mm_store_sd(out + i, _mm_mul_sd(half, _mm_add_sd(even, last)));
        _mm_store_sd(out + i + 1, _mm_mul_sd(half, _mm_add_sd(odd, _mm_unpackhi_pd(even, even))));
        last = _mm_unpackhi_pd(odd, odd);
    }
    // Two samples on, the slot two back is p - 2 and the one back p + 1.
    p = (p + 2 * (n / 2) * 3) & 3;
    for (int j = 0; j <= K; ++j)
    {
        _mm_storeu_pd(slot(j, p), _mm256_castpd256_pd128(prev[j]));
        _mm_storeu_pd(slot(j, p + 3), _mm256_extractf128_pd(prev[j], 1));
    }
    _mm_store_sd(lastB, last);
    *position = p;
    _mm256_zeroupper();
}

} // namespace

const CHalfBandAvxPass kHalfBandAvx[8] = {&pairs<1>, &pairs<2>, &pairs<3>, &pairs<4>,
                                          &pairs<5>, &pairs<6>, &pairs<7>, &pairs<8>};

} // namespace zun
#else
namespace zun
{
const CHalfBandAvxPass kHalfBandAvx[8] = {};
} // namespace zun
#endif
