// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build.
//
// Two sections share a 256-bit register (the low half the first section's two
// channels, the high half the second's), each section some samples behind the one
// before it. Per lane the operations are the SSE2 pair loop's, in its order,
// never fused.
#include "Audio/KORVA/KORVABiquadChain_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

// Variants as the chain numbers them: common, low-pass, high-pass, band-pass, notch.
template <int V, typename T, typename Ops>
inline T output(T w, T w1, T w2, const T* c) noexcept
{
    if constexpr (V == 0)
        return Ops::add(Ops::add(Ops::mul(c[0], w), Ops::mul(c[1], w1)), Ops::mul(c[2], w2));
    else if constexpr (V == 1)
        return Ops::mul(c[0], Ops::add(Ops::add(w, Ops::mul(Ops::two(), w1)), w2));
    else if constexpr (V == 2)
        return Ops::mul(c[0], Ops::add(Ops::sub(w, Ops::mul(Ops::two(), w1)), w2));
    else if constexpr (V == 3)
        return Ops::mul(c[0], Ops::sub(w, w2));
    else
        return Ops::add(Ops::mul(c[0], Ops::add(w, w2)), Ops::mul(c[1], w1));
}

struct Ops128
{
    static __m128d add(__m128d a, __m128d b) noexcept { return _mm_add_pd(a, b); }
    static __m128d sub(__m128d a, __m128d b) noexcept { return _mm_sub_pd(a, b); }
    static __m128d mul(__m128d a, __m128d b) noexcept { return _mm_mul_pd(a, b); }
    static __m128d two() noexcept { return _mm_set1_pd(2.0); }
};

struct Ops256
{
    static __m256d add(__m256d a, __m256d b) noexcept { return _mm256_add_pd(a, b); }
    static __m256d sub(__m256d a, __m256d b) noexcept { return _mm256_sub_pd(a, b); }
    static __m256d mul(__m256d a, __m256d b) noexcept { return _mm256_mul_pd(a, b); }
    static __m256d two() noexcept { return _mm256_set1_pd(2.0); }
};

template <int V, typename T, typename Ops>
inline T step(T x, T& w1, T& w2, const T* c) noexcept
{
    const T w = Ops::add(Ops::add(x, Ops::mul(c[4], w2)), Ops::mul(c[3], w1));
    const T y = output<V, T, Ops>(w, w1, w2, c);
    w2 = w1;
    w1 = w;
    return y;
}

inline __m256d join(__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

// Section k runs sample i - k D at step i: its input, the previous section's output
// of D steps before, waits in a ring, so no chain of dependent operations runs
// from one step into the next but the recursions' own.
constexpr int kDelay = 4;
constexpr int kRing = 8; // > kDelay, a power of two

struct alignas(16) CRing
{
    double v[kRing][2];
};

// A step where some section has no sample (the first and last (G - 1) D steps):
// each section that has one runs it alone.
template <int V, int G>
void edgeStep(CChainLanes* s, CRing* ring, double* outA, const double* inA, double* outB, const double* inB,
              uint32_t n, int64_t i) noexcept
{
    for (int k = 0; k < G; ++k)
    {
        const int64_t j = i - int64_t(k) * kDelay;
        if (j < 0 || j >= int64_t(n))
            continue;
        const __m128d x = k == 0 ? _mm_loadh_pd(_mm_load_sd(inA + j), inB + j)
                                 : _mm_load_pd(ring[k - 1].v[(i - kDelay) & (kRing - 1)]);
        __m128d c[5];
        for (int m = 0; m < 5; ++m)
            c[m] = _mm_load_pd(s[k].c[m]);
        __m128d w1 = _mm_load_pd(s[k].w1), w2 = _mm_load_pd(s[k].w2);
        const __m128d y = step<V, __m128d, Ops128>(x, w1, w2, c);
        _mm_store_pd(s[k].w1, w1);
        _mm_store_pd(s[k].w2, w2);
        _mm_store_pd(ring[k].v[i & (kRing - 1)], y);
        if (k == G - 1)
        {
            _mm_store_sd(outA + j, y);
            _mm_storeh_pd(outB + j, y);
        }
    }
}

template <int V, int G>
void pass(CChainLanes* s, double* outA, const double* inA, double* outB, const double* inB,
          uint32_t n) noexcept
{
    constexpr int P = G / 2;
    constexpr int64_t lag = int64_t(G - 1) * kDelay; // of the last section
    CRing ring[G];
    const int64_t steps = int64_t(n) + lag;
    int64_t i = 0;
    for (; i < steps && i < lag; ++i)
        edgeStep<V, G>(s, ring, outA, inA, outB, inB, n, i);
    if (i < int64_t(n))
    {
        __m256d c[P][5], w1[P], w2[P];
        for (int u = 0; u < P; ++u)
        {
            const CChainLanes& a = s[2 * u];
            const CChainLanes& b = s[2 * u + 1];
            for (int m = 0; m < 5; ++m)
                c[u][m] = join(_mm_load_pd(a.c[m]), _mm_load_pd(b.c[m]));
            w1[u] = join(_mm_load_pd(a.w1), _mm_load_pd(b.w1));
            w2[u] = join(_mm_load_pd(a.w2), _mm_load_pd(b.w2));
        }
        for (; i < int64_t(n); ++i)
        {
            const int64_t now = i & (kRing - 1), then = (i - kDelay) & (kRing - 1);
            __m128d y = _mm_setzero_pd();
            for (int u = 0; u < P; ++u)
            {
                const __m128d x = u == 0 ? _mm_loadh_pd(_mm_load_sd(inA + i), inB + i)
                                         : _mm_load_pd(ring[2 * u - 1].v[then]);
                const __m256d out =
                    step<V, __m256d, Ops256>(join(x, _mm_load_pd(ring[2 * u].v[then])), w1[u], w2[u], c[u]);
                _mm_store_pd(ring[2 * u].v[now], _mm256_castpd256_pd128(out));
                y = _mm256_extractf128_pd(out, 1);
                _mm_store_pd(ring[2 * u + 1].v[now], y);
            }
            _mm_store_sd(outA + i - lag, y);
            _mm_storeh_pd(outB + i - lag, y);
        }
        for (int u = 0; u < P; ++u)
        {
            CChainLanes& a = s[2 * u];
            CChainLanes& b = s[2 * u + 1];
            _mm_store_pd(a.w1, _mm256_castpd256_pd128(w1[u]));
            _mm_store_pd(b.w1, _mm256_extractf128_pd(w1[u], 1));
            _mm_store_pd(a.w2, _mm256_castpd256_pd128(w2[u]));
            _mm_store_pd(b.w2, _mm256_extractf128_pd(w2[u], 1));
        }
    }
    for (; i < steps; ++i)
        edgeStep<V, G>(s, ring, outA, inA, outB, inB, n, i);
    _mm256_zeroupper();
}

} // namespace

const CChainAvxPass kChainAvx[5][3] = {{&pass<0, 2>, &pass<0, 4>, &pass<0, 8>},
                                       {&pass<1, 2>, &pass<1, 4>, &pass<1, 8>},
                                       {&pass<2, 2>, &pass<2, 4>, &pass<2, 8>},
                                       {&pass<3, 2>, &pass<3, 4>, &pass<3, 8>},
                                       {&pass<4, 2>, &pass<4, 4>, &pass<4, 8>}};

} // namespace zun
#else
namespace zun
{
const CChainAvxPass kChainAvx[5][3] = {};
} // namespace zun
#endif
