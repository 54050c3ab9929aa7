// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build.
#include "Audio/Processes/EnvelopeKernels_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

constexpr double kEps = 1e-15;

// The SSE2 kernel's stage, lane for lane; its and/andnot/or selects become blends
// (the same bits: every mask lane is all ones or all zeros).
template <bool Gain, bool Plain>
inline __m128d stage(const CEnvPairLanes& k, int j, __m128d st, __m128d x) noexcept
{
    const __m128d eps = _mm_set1_pd(kEps);
    __m128d attack, num, den;
    if constexpr (Gain)
    {
        attack = _mm_cmple_pd(x, st);
        num = _mm_blendv_pd(st, x, attack);
        den = _mm_blendv_pd(x, _mm_add_pd(st, eps), attack);
    }
    else
    {
        attack = _mm_cmpge_pd(x, st);
        num = _mm_blendv_pd(x, st, attack);
        den = _mm_blendv_pd(st, _mm_add_pd(x, eps), attack);
    }
    __m128d f;
    if constexpr (Plain)
        f = _mm_div_pd(num, den);
    else
        f = _mm_add_pd(_mm_blendv_pd(k.d2, k.d0, attack),
                       _mm_div_pd(_mm_mul_pd(_mm_blendv_pd(k.d3, k.d1, attack), num), den));
    const __m128d rate = _mm_mul_pd(_mm_max_pd(k.minRate, f), _mm_blendv_pd(k.cr[j], k.ca[j], attack));
    return _mm_add_pd(st, _mm_mul_pd(rate, _mm_sub_pd(x, st)));
}

template <bool Gain, bool Plain>
uint32_t steady(CEnvPairLanes& k, const double* inA, const double* inB, double* outA, double* outB,
                uint32_t from, uint32_t n)
{
    __m128d s0 = k.s[0], s1 = k.s[1], s2 = k.s[2], s3 = k.s[3], p = k.p, q = k.q, g = k.g;
    for (uint32_t i = from; i < n; ++i)
    {
        const __m128d x = _mm_unpacklo_pd(_mm_load_sd(inA + i), _mm_load_sd(inB + i));
        const __m128d n0 = stage<Gain, Plain>(k, 0, s0, x);
        const __m128d n1 = stage<Gain, Plain>(k, 1, s1, s0);
        const __m128d n2 = stage<Gain, Plain>(k, 2, s2, s1);
        const __m128d n3 = stage<Gain, Plain>(k, 3, s3, s2);
        const __m128d np = _mm_add_pd(_mm_mul_pd(k.w0, s0), _mm_mul_pd(k.w1, n1));
        const __m128d nq = _mm_add_pd(p, _mm_mul_pd(k.w2, n2));
        g = _mm_mul_pd(_mm_add_pd(q, n3), k.norm);
        _mm_storel_pd(outA + i - 3, g);
        _mm_storeh_pd(outB + i - 3, g);
        s0 = n0, s1 = n1, s2 = n2, s3 = n3, p = np, q = nq;
    }
    k.s[0] = s0, k.s[1] = s1, k.s[2] = s2, k.s[3] = s3, k.p = p, k.q = q, k.g = g;
    return n;
}

} // namespace

const CEnvPairSteady kEnvPairSteadyAvx[2][2] = {{&steady<false, false>, &steady<false, true>},
                                                {&steady<true, false>, &steady<true, true>}};

} // namespace zun
#elif defined(__SSE2__)
namespace zun
{
const CEnvPairSteady kEnvPairSteadyAvx[2][2] = {};
} // namespace zun
#endif
