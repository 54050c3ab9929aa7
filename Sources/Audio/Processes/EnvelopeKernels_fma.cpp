// Built with -mavx2 -mfma alone: everything here has internal linkage apart from
// the two tables, uses only intrinsics and no library function, and the skewed
// loop is instantiated only for this file's own kernels, so no inline function
// of another file is emitted in a copy that the linker could pick for the
// baseline build.
#include "Audio/Processes/EnvelopeKernels_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

using CEnvelope = CModAlphaEnvModule::CEnvelope;
constexpr double kEps = 1e-15;

inline __m128d lanes(double a, double b) noexcept
{
    return _mm_set_pd(b, a);
}

// Two channels, one per lane, each lane on its own: a pair gives each channel's
// lone bits.
template <bool Gain, bool Plain>
struct CPairFused
{
    using V = __m128d;

    CPairFused(const CEnvelope& a, const double* inA, double* outA, const CEnvelope& b, const double* inB,
               double* outB) noexcept
        : inA(inA)
        , inB(inB)
        , outA(outA)
        , outB(outB)
    {
        for (int k = 0; k < 4; ++k)
            s[k] = lanes(a.s[k], b.s[k]), ca[k] = lanes(a.a[k], b.a[k]), cr[k] = lanes(a.r[k], b.r[k]);
        d0 = lanes(a.d0, b.d0), d1 = lanes(a.d1, b.d1), d2 = lanes(a.d2, b.d2), d3 = lanes(a.d3, b.d3);
        minRate = lanes(a.minRate, b.minRate);
        w0 = lanes(a.w0, b.w0), w1 = lanes(a.w1, b.w1), w2 = lanes(a.w2, b.w2), norm = lanes(a.norm, b.norm);
        g = lanes(a.g, b.g);
    }
    void store(CEnvelope& a, CEnvelope& b) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            _mm_storel_pd(&a.s[k], s[k]);
            _mm_storeh_pd(&b.s[k], s[k]);
        }
        _mm_storel_pd(&a.g, g);
        _mm_storeh_pd(&b.g, g);
    }

    V in(uint32_t i) const noexcept { return _mm_unpacklo_pd(_mm_load_sd(inA + i), _mm_load_sd(inB + i)); }
    void out(uint32_t i, V y) const noexcept
    {
        _mm_storel_pd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    V stage(int k, V st, V x) const noexcept
    {
        const V eps = _mm_set1_pd(kEps);
        // The smaller of x and the state over the larger is the branch's
        // quotient, and one max stands between the state and the division,
        // where a compare and blends (or an added eps) stood. For gains the
        // divisor is at least eps but the state is not shifted by it: the
        // divisor moves by at most eps (about four units in the last place of
        // a state of 1). For levels only where x lies within
        // eps below the state does the divisor move, by less than eps.
        // The compiler would rebuild min and max as blends on the attack mask:
        // the mask's copy of x is opaque to it.
        V xm = x;
        __asm__("" : "+x"(xm));
        const V attack = Gain ? _mm_cmple_pd(xm, st) : _mm_cmpge_pd(xm, st);
        const V num = _mm_min_pd(x, st);
        const V den = Gain ? _mm_max_pd(_mm_max_pd(x, eps), st) : _mm_max_pd(_mm_add_pd(x, eps), st);
        V f;
        if constexpr (Plain)
            f = _mm_div_pd(num, den);
        else
            f = _mm_add_pd(_mm_blendv_pd(d2, d0, attack),
                           _mm_div_pd(_mm_mul_pd(_mm_blendv_pd(d3, d1, attack), num), den));
        const V step = _mm_mul_pd(_mm_blendv_pd(cr[k], ca[k], attack), _mm_sub_pd(x, st));
        // maxpd returns its second operand when one is NaN, as std::max(f, minRate) returns f.
        return _mm_fmadd_pd(_mm_max_pd(minRate, f), step, st);
    }
    V first(V s0, V s1) const noexcept { return _mm_add_pd(_mm_mul_pd(w0, s0), _mm_mul_pd(w1, s1)); }
    V second(V p, V s2) const noexcept { return _mm_add_pd(p, _mm_mul_pd(w2, s2)); }
    V last(V q, V s3) const noexcept { return _mm_mul_pd(_mm_add_pd(q, s3), norm); }
    uint32_t steady(uint32_t i, uint32_t) const noexcept { return i; }

    V s[4], p, q, g;
    V ca[4], cr[4];
    V d0, d1, d2, d3, minRate, w0, w1, w2, norm;
    const double *inA, *inB;
    double *outA, *outB;
};

template <bool Gain, bool Plain>
void pairFused(CEnvelope& a, const double* inA, double* outA, CEnvelope& b, const double* inB, double* outB,
               uint32_t n)
{
    CPairFused<Gain, Plain> k(a, inA, outA, b, inB, outB);
    runSkewed(k, n);
    k.store(a, b);
}

// One channel as the pair's first lane, its copy in the second writing the same
// values to the same places: the lone channel keeps the pair's bits, and the
// branch-free loop costs no more than a scalar one whose branches mispredict.
template <bool Gain, bool Plain>
void oneFused(CEnvelope& e, const double* in, double* out, uint32_t n)
{
    CEnvelope copy = e;
    pairFused<Gain, Plain>(e, in, out, copy, in, out, n);
}

} // namespace

const CModAlphaEnvModule::CLoop1 kEnvOneFused[2][2] = {{&oneFused<false, false>, &oneFused<false, true>},
                                                       {&oneFused<true, false>, &oneFused<true, true>}};
const CModAlphaEnvModule::CLoopPair kEnvPairFused[2][2] = {
    {&pairFused<false, false>, &pairFused<false, true>}, {&pairFused<true, false>, &pairFused<true, true>}};

} // namespace zun
#else
namespace zun
{
const CModAlphaEnvModule::CLoop1 kEnvOneFused[2][2] = {};
const CModAlphaEnvModule::CLoopPair kEnvPairFused[2][2] = {};
} // namespace zun
#endif
