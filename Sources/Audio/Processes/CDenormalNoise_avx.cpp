// Built with -mavx2 alone: everything here has internal linkage and uses only
// intrinsics (not even the header's inline step), so no inline function of
// another file is emitted in an AVX2 copy that the linker could pick for the
// baseline build.
#include "Audio/Processes/CDenormalNoise_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

// noiseLaneStep on all four lanes.
inline __m256i stepLanes(__m256i& s0, __m256i& s1) noexcept
{
    const __m256i x = s0, y = s1;
    const __m256i out = _mm256_add_epi64(x, y);
    s0 = y;
    const __m256i t = _mm256_xor_si256(x, _mm256_slli_epi64(x, 23));
    s1 = _mm256_xor_si256(_mm256_xor_si256(t, y),
                          _mm256_xor_si256(_mm256_srli_epi64(t, 18), _mm256_srli_epi64(y, 5)));
    return out;
}

// store(i, v) writes the round's 16 values from out[i], v[k] holding word k's
// parts as 2^-5 + part * 2^-57 (exact), lowest first.
template <typename Store>
void rounds(CDenormalNoise& n, uint32_t count, Store store) noexcept
{
    const __m256i zero = _mm256_setzero_si256(), high = _mm256_set1_epi32(int32_t(kNoiseBaseHigh));
    __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n.s0));
    __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n.s1));
    for (uint32_t r = 0; r < count; ++r)
    {
        // Words 0 and 2 in the halves of `even`'s 32-bit parts, 1 and 3 in `odd`'s.
        const __m256i words = stepLanes(s0, s1);
        const __m256i even = _mm256_unpacklo_epi16(words, zero), odd = _mm256_unpackhi_epi16(words, zero);
        const __m256i e0 = _mm256_unpacklo_epi32(even, high), e1 = _mm256_unpackhi_epi32(even, high);
        const __m256i o0 = _mm256_unpacklo_epi32(odd, high), o1 = _mm256_unpackhi_epi32(odd, high);
        const __m256d v[4] = {_mm256_castsi256_pd(_mm256_permute2x128_si256(e0, e1, 0x20)),
                              _mm256_castsi256_pd(_mm256_permute2x128_si256(o0, o1, 0x20)),
                              _mm256_castsi256_pd(_mm256_permute2x128_si256(e0, e1, 0x31)),
                              _mm256_castsi256_pd(_mm256_permute2x128_si256(o0, o1, 0x31))};
        store(16 * r, v);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(n.s0), s0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(n.s1), s1);
}

inline __m256d loadQuad(const double* p) noexcept
{
    return _mm256_loadu_pd(p);
}
inline __m256d loadQuad(const float* p) noexcept
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

void fill(CDenormalNoise& n, double* out, uint32_t count) noexcept
{
    const __m256d shift = _mm256_set1_pd(kNoiseBase + kNoiseOffset);
    rounds(n, count,
           [&](uint32_t i, const __m256d* v)
           {
               for (int k = 0; k < 4; ++k)
                   _mm256_storeu_pd(out + i + 4 * k, _mm256_sub_pd(v[k], shift));
           });
}

template <typename T>
void add(CDenormalNoise& n, const T* in, double* out, uint32_t count) noexcept
{
    const __m256d base = _mm256_set1_pd(kNoiseBase), offset = _mm256_set1_pd(kNoiseOffset);
    rounds(n, count,
           [&](uint32_t i, const __m256d* v)
           {
               for (int k = 0; k < 4; ++k)
               {
                   const __m256d part = _mm256_sub_pd(v[k], base);
                   _mm256_storeu_pd(out + i + 4 * k,
                                    _mm256_sub_pd(_mm256_add_pd(part, loadQuad(in + i + 4 * k)), offset));
               }
           });
}

} // namespace

const CNoiseKernels kNoiseAvx2 = {&fill, &add<double>, &add<float>};

} // namespace zun
#else
namespace zun
{
const CNoiseKernels kNoiseAvx2 = {};
} // namespace zun
#endif
