// Decimation-in-time complex FFTs of radix-8 and radix-4 passes on data in the
// split layout (runs of v values: v real parts, then v imaginary parts):
// - radix8Complex: n interleaved values in natural order to their transform, the
//   first pass gathering through the bit-reversal table;
// - radix8Block: a block already in bit-reversed order, transformed in place into
//   the split layout (the leaves of the large-order driver);
// - the radix-8 and radix-4 twiddle passes of the large-order driver's tiles.
// The inverse routines are the forward ones with real and imaginary parts
// exchanged at every load and store: the conjugate of the forward transform of the
// conjugate, bit for bit. No routine scales or allocates.
//
// Files of the kernels (templates over a build's traits; FFTKernels_p.h gathers
// them, FFTBuild_generic/_ssse3/_sse41/_avx.cpp each compile one build and
// FFTDispatch.cpp picks one at load): FFTVector_p.h the vector vocabulary;
// FFTTraits_p.h the builds' differences; FFTCodelets_p.h fixed-size codelets;
// FFTRadix8_p.h radix-8/4 passes; FFTLarge_p.h the large-order driver;
// FFTReal_p.h real transforms; FFTTables_p.h set-up tables; FFTPermute_p.h
// permutations; FFTSpectrum_p.h spectrum products; FFTMemoryKernels_p.h copy,
// zero, scale and work buffers.
#pragma once

#include "FFT/FFTPermute_p.h"
#include "FFT/FFTTraits_p.h"

namespace zun::fft
{
namespace
{

constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 0.7071067811865475, one unit in the last place below the nearest double to √½:
// the rotations of the complex passes use it; the twiddle passes use the nearest.
constexpr double kRadix8C = 0.70710678118654746;
constexpr double kTwiddlePassC = 0.70710678118654757;

template <class V>
inline void butterfly4(Cv<V> (&a)[4])
{
    const Cv<V> s = a[0] + a[1], d = a[0] - a[1], s2 = a[2] + a[3], d2 = a[2] - a[3];
    a[0] = s + s2;
    a[2] = s - s2;
    a[1] = addMinusI(d, d2);
    a[3] = subMinusI(d, d2);
}

// Where the products with exp(-iπ/4) and exp(-3iπ/4) round: on the sum of the
// parts (first passes of the two-lane builds, twiddle passes) or on each part.
enum class Form
{
    FirstPass,
    Pass,
    TwiddlePass,
    AvxFirstPass,
};

// Inputs a[q] hold the partial transforms of residues rev(q); output k replaces a[k].
template <class V, Form F>
inline void butterfly8(Cv<V> (&a)[8])
{
    using T = typename V::T;
    if constexpr (F == Form::AvxFirstPass)
    {
        const T c = V::set1(kRadix8C);
        const Cv<V> e45 = {c * (a[4].re - a[5].re), c * (a[4].im - a[5].im)};
        const Cv<V> e76 = {c * (a[7].re - a[6].re), c * (a[7].im - a[6].im)};
        const Cv<V> s = e76 + e45, d32 = a[3] - a[2];
        const Cv<V> t = (e76 - e45) - d32, t2 = (e76 - e45) + d32;
        const Cv<V> s01 = a[0] + a[1], s32 = a[3] + a[2], s76 = a[7] + a[6], s45 = a[4] + a[5];
        const Cv<V> A = s01 + s32, C = s76 + s45, B = s01 - s32, D = s76 - s45, d01 = a[0] - a[1];
        const Cv<V> ds = d01 + s, dd = d01 - s;
        a[0] = A + C;
        a[4] = A - C;
        a[2] = subMinusI(B, D);
        a[6] = addMinusI(B, D);
        a[1] = subMinusI(ds, t2);
        a[7] = addMinusI(ds, t2);
        a[3] = subMinusI(dd, t);
        a[5] = addMinusI(dd, t);
    }
    else
    {
        const Cv<V> s01 = a[0] + a[1], d01 = a[0] - a[1], s23 = a[2] + a[3], d23 = a[2] - a[3];
        const Cv<V> s45 = a[4] + a[5], d45 = a[4] - a[5], s67 = a[6] + a[7], d67 = a[6] - a[7];
        const Cv<V> A = s01 + s23, B = s01 - s23, C = s45 + s67, D = s45 - s67;
        const Cv<V> E = addMinusI(d01, d23), Fv = subMinusI(d01, d23);
        const Cv<V> G = addMinusI(d45, d67), H = subMinusI(d45, d67);
        Cv<V> P, Q;
        if constexpr (F == Form::Pass)
        {
            const T c = V::set1(kRadix8C), nc = V::set1(-kRadix8C);
            P = {c * G.re + c * G.im, c * G.im - c * G.re};
            Q = {nc * H.re - nc * H.im, nc * H.im + nc * H.re};
        }
        else
        {
            const T c = V::set1(F == Form::TwiddlePass ? kTwiddlePassC : kRadix8C);
            const T nc = V::set1(F == Form::TwiddlePass ? -kTwiddlePassC : -kRadix8C);
            P = {(G.re + G.im) * c, (G.im - G.re) * c};
            Q = {(H.re - H.im) * nc, (H.im + H.re) * nc};
        }
        a[0] = A + C;
        a[4] = A - C;
        a[2] = addMinusI(B, D);
        a[6] = subMinusI(B, D);
        a[1] = E + P;
        a[5] = E - P;
        a[3] = Fv + Q;
        a[7] = Fv - Q;
    }
}

template <class V, int R, Form F>
inline void butterfly(Cv<V> (&a)[R])
{
    if constexpr (R == 4)
        butterfly4<V>(a);
    else
        butterfly8<V, F>(a);
}

template <int R>
constexpr int revDigit(int q)
{
    return R == 4 ? kRev2[q] : kRev3[q];
}

// The outputs of v butterflies (one per lane) to their runs: lane l's outputs k
// lie at position base(l) + k, so each run takes one lane of v output vectors.
template <class B, bool Inv, int R, class BaseOf>
inline void storeLanesAsRuns(double* buf, Cv<typename B::V> (&a)[R], BaseOf baseOf)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    for (int j = 0; j < R / v; ++j)
    {
        typename V::T re[v], im[v];
        for (int i = 0; i < v; ++i)
        {
            re[i] = a[j * v + i].re;
            im[i] = a[j * v + i].im;
        }
        V::transpose(re);
        V::transpose(im);
        for (int lane = 0; lane < v; ++lane)
            storeRun<V, Inv>(buf + 2 * (baseOf(lane) + j * v), Cv<V>{re[lane], im[lane]});
    }
}

// First pass of radix8Complex: butterfly g reads z[b + rev(t)·n/R] with b the
// value that table entry g (radix 4) or 2g (radix 8) addresses; its outputs go
// to positions R·g to R·g + R - 1. Lanes are butterflies with neighbouring sources
// (b is a multiple of v, so they are one run when the source is in runs).
template <class B, bool Inv, int R, bool RunsIn>
void firstPassGather(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    constexpr Form F = B::kAvx ? Form::AvxFirstPass : Form::FirstPass;
    const int64_t steps = n / (R * v);
    int64_t offset[R];
    for (int t = 0; t < R; ++t)
        offset[t] = revDigit<R>(t) * (n / R);
    for (int64_t g = 0; g < steps; ++g)
    {
        const int64_t b = bitRev[R == 4 ? g : 2 * g] / 2;
        Cv<V> a[R];
        for (int t = 0; t < R; ++t)
        {
            if constexpr (RunsIn)
                a[t] = loadRunU<V, Inv>(src + 2 * (b + offset[t]));
            else
                a[t] = loadInterleaved<V, Inv>(src + 2 * (b + offset[t]));
        }
        butterfly<V, R, F>(a);
        storeLanesAsRuns<B, Inv, R>(
            buf, a, [&](int lane) { return R * (g + (v == 2 ? lane : kRev2[lane]) * steps); });
    }
}

// First pass of radix8Block: the block is read in storage order, group g being
// values R·g to R·g + R - 1; lanes are neighbouring groups.
template <class B, bool Inv, int R>
void firstPassStorage(const double* data, double* buf, int64_t count)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    constexpr Form F = B::kAvx ? Form::AvxFirstPass : Form::FirstPass;
    for (int64_t g = 0; g < count / R; g += v)
    {
        Cv<V> a[R];
        for (int t = 0; t < R; ++t)
        {
            const double* p = data + 2 * (R * g + t);
            typename V::T re, im;
#if defined(__AVX__)
            if constexpr (v == 4)
            {
                const __m256d x =
                    _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 2 * R), 1);
                const __m256d y = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 4 * R)),
                                                       _mm_loadu_pd(p + 6 * R), 1);
                V::deinterleave(x, y, re, im);
            }
            else
#endif
                V::deinterleave(V::loadu(p), V::loadu(p + 2 * R), re, im);
            a[t] = Inv ? Cv<V>{im, re} : Cv<V>{re, im};
        }
        butterfly<V, R, F>(a);
        storeLanesAsRuns<B, Inv, R>(buf, a, [&](int lane) { return R * (g + lane); });
    }
}

// One pass of radix R over `count` values of `in`, span L: each group of R blocks
// of L values; input q of position j is multiplied by the twiddle of exponent
// rev(q) from the pass table (one record of R - 1 entries per run of v positions).
// Output k of position j goes to `out` at the same group, position j + k·L, in the
// split layout, or interleaved when Interleave is set (the last pass).
template <class B, bool Inv, int R, Form F, bool Interleave = false>
void twiddlePass(const double* in, double* out, int64_t count, int64_t L, const double* table)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    for (int64_t base = 0; base < count; base += R * L)
    {
        const double* t = table;
        for (int64_t j = 0; j < L; j += v, t += 2 * v * (R - 1))
        {
            Cv<V> a[R];
            a[0] = loadRunU<V, Inv>(in + 2 * (base + j));
            for (int q = 1; q < R; ++q)
            {
                const double* w = t + 2 * v * (revDigit<R>(q) - 1);
                a[q] = mulTwiddle<V>(loadRunU<V, Inv>(in + 2 * (base + q * L + j)), V::loadu(w),
                                     V::loadu(w + v));
            }
            butterfly<V, R, F>(a);
            for (int k = 0; k < R; ++k)
            {
                double* o = out + 2 * (base + k * L + j);
                if constexpr (Interleave)
                    storeInterleaved<V, Inv>(o, a[k]);
                else
                    storeRunU<V, Inv>(o, a[k]);
            }
        }
    }
}

template <class B, bool Inv, Form F, bool Interleave = false>
void passOfRadix(int radix, const double* in, double* out, int64_t count, int64_t L, const double* table)
{
    if (radix == 4)
        twiddlePass<B, Inv, 4, F, Interleave>(in, out, count, L, table);
    else
        twiddlePass<B, Inv, 8, F, Interleave>(in, out, count, L, table);
}

inline int64_t passTableDoubles(int radix, int64_t L)
{
    return 2 * (radix - 1) * L;
}

// The AVX build runs the passes that stay within 1024 values (16 KiB) chunk by
// chunk: the passes after the first whose length reaches at most 1024, never the last.
template <class B>
int chunkPassEnd(const Plan& plan)
{
    if constexpr (!B::kAvx)
        return 1;
    int p = 1;
    int64_t L = plan.radix[0];
    while (p < plan.count - 1 && L * plan.radix[p] <= 1024)
        L *= plan.radix[p++];
    return p;
}

// Runs passes first to last - 1 in place over count values, stepping L and the
// table on past each; the whole transform and each chunk of the AVX build alike.
template <class B, bool Inv>
void runPasses(const Plan& plan, int first, int last, double* data, int64_t count, int64_t& L,
               const double*& table)
{
    for (int q = first; q < last; ++q)
    {
        passOfRadix<B, Inv, Form::Pass>(plan.radix[q], data, data, count, L, table);
        table += passTableDoubles(plan.radix[q], L);
        L *= plan.radix[q];
    }
}

// Steps L and the table past passes first to last - 1, which the chunks ran.
inline void skipPasses(const Plan& plan, int first, int last, int64_t& L, const double*& table)
{
    for (int q = first; q < last; ++q)
    {
        table += passTableDoubles(plan.radix[q], L);
        L *= plan.radix[q];
    }
}

// RunsIn: the source is in the split layout instead of interleaved; RunsOut: so is
// the result. Either saves the shuffles of one interleaving where the real split
// or merge next to the transform reads or writes that layout.
template <class B, bool Inv, bool RunsIn = false, bool RunsOut = false>
void radix8Complex(const Plan& plan, const double* src, double* dst, int64_t n, const double* twiddles,
                   const int32_t* bitRev, double* work)
{
    double* buf = (dst != src && isAligned(dst, B::kVecAlign)) ? dst : work;
    if (plan.radix[0] == 4)
        firstPassGather<B, Inv, 4, RunsIn>(src, buf, n, bitRev);
    else
        firstPassGather<B, Inv, 8, RunsIn>(src, buf, n, bitRev);
    int64_t L = plan.radix[0];
    const double* table = twiddles;
    int p = 1;
    if (B::kAvx && n >= 2048)
    {
        const int end = chunkPassEnd<B>(plan);
        for (int64_t chunk = 0; chunk < n; chunk += 1024)
        {
            int64_t l = L;
            const double* t = table;
            runPasses<B, Inv>(plan, 1, end, buf + 2 * chunk, 1024, l, t);
        }
        skipPasses(plan, p, end, L, table);
        p = end;
    }
    runPasses<B, Inv>(plan, p, plan.count - 1, buf, n, L, table);
    if (p < plan.count - 1)
        p = plan.count - 1;
    passOfRadix<B, Inv, Form::Pass, !RunsOut>(plan.radix[p], buf, dst, n, L, table);
}

template <class B, bool Inv, bool RunsIn = false, bool RunsOut = false>
void radix8Complex(const double* src, double* dst, uint64_t count, const double* twiddles,
                   const int32_t* bitRev, double* work)
{
    radix8Complex<B, Inv, RunsIn, RunsOut>(makePlan<B>(__builtin_ctzll(count)), src, dst, int64_t(count),
                                           twiddles, bitRev, work);
}

template <class B, bool Inv>
void radix8Block(double* data, int64_t n, const double* twiddles, double* work)
{
    const int m = __builtin_ctzll(uint64_t(n));
    const Plan plan = makePlan<B>(m);
    double* buf = isAligned(data, B::kVecAlign) ? data : work;
    int64_t L = plan.radix[0];
    const double* table = twiddles;
    int p = 1;
    if (B::kAvx && n >= 2048)
    {
        // Each chunk runs its first pass and then its chunk passes, while it is hot.
        const int end = chunkPassEnd<B>(plan);
        for (int64_t chunk = 0; chunk < n; chunk += 1024)
        {
            if (plan.radix[0] == 4)
                firstPassStorage<B, Inv, 4>(data + 2 * chunk, buf + 2 * chunk, 1024);
            else
                firstPassStorage<B, Inv, 8>(data + 2 * chunk, buf + 2 * chunk, 1024);
            int64_t l = L;
            const double* t = table;
            runPasses<B, Inv>(plan, 1, end, buf + 2 * chunk, 1024, l, t);
        }
        skipPasses(plan, p, end, L, table);
        p = end;
    }
    else if (plan.radix[0] == 4)
        firstPassStorage<B, Inv, 4>(data, buf, n);
    else
        firstPassStorage<B, Inv, 8>(data, buf, n);
    runPasses<B, Inv>(plan, p, plan.count - 1, buf, n, L, table);
    if (p < plan.count - 1)
        p = plan.count - 1;
    passOfRadix<B, Inv, Form::Pass>(plan.radix[p], buf, data, n, L, table);
}

// ---- twiddle passes of the large-order driver ---------------------------------------

template <class B, bool Inv>
void radix8TwiddlePass(double* data, int32_t span, int32_t groups, const double* table)
{
    if (groups < 1)
        return;
    twiddlePass<B, Inv, 8, Form::TwiddlePass>(data, data, int64_t(groups) * 8 * span, span, table);
}

// The last pass of a level (one group) reads two twiddles, u and u², for the first
// half of its positions only; the second half uses u·exp(-iπ/4) and -i·u² of the
// position half a span earlier.
template <class B, bool Inv>
void radix4FinalPass(double* data, int64_t s, const double* table)
{
    using V = typename B::V;
    using T = typename V::T;
    constexpr int v = B::kLanes;
    const T c = V::set1(kTwiddlePassC);
    for (int half = 0; half < 2; ++half)
    {
        const double* t = table;
        for (int64_t k = half * (s / 2); k < (half + 1) * (s / 2); k += v, t += 4 * v)
        {
            T ar = V::loadu(t), ai = V::loadu(t + v);
            const T br = V::loadu(t + 2 * v), bi = V::loadu(t + 3 * v);
            if (half == 1)
            {
                const T r = (ar + ai) * c, i = (ai - ar) * c;
                ar = r, ai = i;
            }
            const Cv<V> x0 = loadRunU<V, Inv>(data + 2 * k), x1 = loadRunU<V, Inv>(data + 2 * (k + s));
            const Cv<V> x2 = loadRunU<V, Inv>(data + 2 * (k + 2 * s)),
                        x3 = loadRunU<V, Inv>(data + 2 * (k + 3 * s));
            Cv<V> a1 = mulTwiddle<V>(x1, br, bi), a3 = mulTwiddle<V>(x3, br, bi);
            if (half == 1)
            {
                a1 = {a1.im, -a1.re};
                a3 = {a3.im, -a3.re};
            }
            const Cv<V> u = mulTwiddle<V>(x2 + a3, ar, ai), w = mulTwiddle<V>(x2 - a3, ar, ai);
            const Cv<V> sum = x0 + a1, diff = x0 - a1;
            storeRunU<V, Inv>(data + 2 * k, sum + u);
            storeRunU<V, Inv>(data + 2 * (k + 2 * s), sum - u);
            storeRunU<V, Inv>(data + 2 * (k + s), addMinusI(diff, w));
            storeRunU<V, Inv>(data + 2 * (k + 3 * s), subMinusI(diff, w));
        }
    }
}

template <class B, bool Inv>
void radix4TwiddlePass(double* data, int32_t span, int32_t groups, const double* table)
{
    if (groups < 1)
        return;
    if (groups == 1)
        radix4FinalPass<B, Inv>(data, span, table);
    else
        twiddlePass<B, Inv, 4, Form::TwiddlePass>(data, data, int64_t(groups) * 4 * span, span, table);
}

} // namespace
} // namespace zun::fft
