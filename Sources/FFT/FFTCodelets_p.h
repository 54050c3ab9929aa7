// Codelets: fixed-size transforms with literal twiddles, no table and no work
// buffer. Real codelets turn 2^k doubles into the packed spectrum and back; complex
// codelets transform 2^m complex values in natural order. Every codelet reads its
// whole source before it writes, so source and destination may be one array, and
// it reads and writes single doubles, so any alignment of a double will do.
//
// The real codelets and the complex ones of up to 4 points, and of 32 points, do
// the same operations in every build. The AVX build factors 8 and 16 points its
// own way and applies a scale factor to their inputs; its 64-point codelet is the
// radix-8 transform with tables shared by every call and a work buffer on the
// stack, scaled after (see passCodelet64).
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

#include "FFT/FFTTraits_p.h"

#include <utility>

namespace zun::fft
{
namespace
{

struct Cx
{
    double re, im;
};

inline Cx operator+(Cx a, Cx b)
{
    return {a.re + b.re, a.im + b.im};
}
inline Cx operator-(Cx a, Cx b)
{
    return {a.re - b.re, a.im - b.im};
}
inline Cx negI(Cx a)
{
    return {a.im, -a.re};
} // -i·a, an exchange and a sign flip
inline Cx posI(Cx a)
{
    return {-a.im, a.re};
} // +i·a
// x·(wc + i·ws), four multiplications.
inline Cx mulFull(Cx x, double wc, double ws)
{
    return {x.re * wc - x.im * ws, x.re * ws + x.im * wc};
}

// cos(kπ/32) for k = 0 to 16. Two of the sines behind these (sin(π/16) and
// sin(3π/32), entries 14 and 13) are one unit in the last place below the
// correctly rounded values; they are kept as they are.
constexpr double kCos32[17] = {
    1.0,
    0.9951847266721969,
    0.9807852804032304,
    0.9569403357322088,
    0.9238795325112867,
    0.881921264348355,
    0.8314696123025452,
    0.773010453362737,
    0.7071067811865476,
    0.6343932841636455,
    0.5555702330196022,
    0.47139673682599764,
    0.3826834323650898,
    0.29028467725446233,
    0.19509032201612825,
    0.0980171403295606,
    0.0,
};

constexpr double kSqrtHalf = 0.7071067811865476;

// cos and sin of 2πu/64 for any u, by symmetry from the table.
struct CosSin
{
    double c, s;
};

constexpr CosSin angle64(int u)
{
    u &= 63;
    const int r = u & 15;
    switch (u >> 4)
    {
    case 0: return {kCos32[r], kCos32[16 - r]};
    case 1: return {-kCos32[16 - r], kCos32[r]};
    case 2: return {-kCos32[r], -kCos32[16 - r]};
    default: return {kCos32[16 - r], -kCos32[r]};
    }
}

// x·W_M^t, W_M = exp(-2πi/M), as a full complex product.
template <int M>
inline Cx rotateFull(Cx x, int t)
{
    const CosSin w = angle64(t * (64 / M));
    return mulFull(x, w.c, -w.s);
}

// x·exp(-iπ/4) and x·exp(-3iπ/4): two multiplications on the sum and difference.
inline Cx rotateEighth1(Cx x)
{
    return {kSqrtHalf * (x.re + x.im), kSqrtHalf * (x.im - x.re)};
}
inline Cx rotateEighth3(Cx x)
{
    return {kSqrtHalf * (x.im - x.re), -kSqrtHalf * (x.re + x.im)};
}

// ---- complex transforms on values in registers (forward) --------------------------

inline void dft4(const Cx (&in)[4], Cx (&out)[4])
{
    const Cx a = in[0] + in[2], b = in[0] - in[2], c = in[1] + in[3], e = negI(in[1] - in[3]);
    out[0] = a + c;
    out[1] = b + e;
    out[2] = a - c;
    out[3] = b - e;
}

// Decimation in frequency: sums give the even bins, rotated differences the odd.
inline void dft8(const Cx (&in)[8], Cx (&out)[8])
{
    Cx u[4], d[4], even[4], odd[4];
    for (int n = 0; n < 4; ++n)
    {
        u[n] = in[n] + in[n + 4];
        d[n] = in[n] - in[n + 4];
    }
    d[1] = rotateEighth1(d[1]);
    d[2] = negI(d[2]);
    d[3] = rotateEighth3(d[3]);
    dft4(u, even);
    dft4(d, odd);
    for (int q = 0; q < 4; ++q)
    {
        out[2 * q] = even[q];
        out[2 * q + 1] = odd[q];
    }
}

inline void dft16(const Cx (&in)[16], Cx (&out)[16])
{
    Cx a[8], d[8], even[8], odd[8];
    for (int n = 0; n < 8; ++n)
    {
        a[n] = in[n] + in[n + 8];
        d[n] = in[n] - in[n + 8];
    }
    d[1] = rotateFull<16>(d[1], 1);
    d[2] = rotateEighth1(d[2]);
    d[3] = rotateFull<16>(d[3], 3);
    d[4] = negI(d[4]);
    d[5] = rotateFull<16>(d[5], 5);
    d[6] = rotateEighth3(d[6]);
    d[7] = rotateFull<16>(d[7], 7);
    dft8(a, even);
    dft8(d, odd);
    for (int q = 0; q < 8; ++q)
    {
        out[2 * q] = even[q];
        out[2 * q + 1] = odd[q];
    }
}

// Radix 4 first (over z[n + 8k]), twiddles as full products, then 8 points across n.
inline void dft32(const Cx (&in)[32], Cx (&out)[32])
{
    Cx y[4][8];
    for (int n = 0; n < 8; ++n)
    {
        const Cx leg[4] = {in[n], in[n + 8], in[n + 16], in[n + 24]};
        Cx c[4];
        dft4(leg, c);
        for (int q = 0; q < 4; ++q)
        {
            const int t = n * q;
            y[q][n] = t == 0 ? c[q] : t == 8 ? negI(c[q]) : rotateFull<32>(c[q], t);
        }
    }
    for (int q = 0; q < 4; ++q)
    {
        Cx z[8];
        dft8(y[q], z);
        for (int p = 0; p < 8; ++p)
            out[q + 4 * p] = z[p];
    }
}

// AVX factorisations: 2 x 4 in time and 4 x 4, every twiddle a full product.
inline void dft8Avx(const Cx (&in)[8], Cx (&out)[8])
{
    const Cx ev[4] = {in[0], in[2], in[4], in[6]}, od[4] = {in[1], in[3], in[5], in[7]};
    Cx e[4], o[4];
    dft4(ev, e);
    dft4(od, o);
    for (int k = 0; k < 4; ++k)
    {
        const Cx t = rotateFull<8>(o[k], k);
        out[k] = e[k] + t;
        out[k + 4] = e[k] - t;
    }
}

inline void dft16Avx(const Cx (&in)[16], Cx (&out)[16])
{
    Cx y[4][4];
    for (int n = 0; n < 4; ++n)
    {
        const Cx leg[4] = {in[n], in[n + 4], in[n + 8], in[n + 12]};
        Cx c[4];
        dft4(leg, c);
        for (int q = 0; q < 4; ++q)
            y[q][n] = rotateFull<16>(c[q], n * q);
    }
    for (int q = 0; q < 4; ++q)
    {
        Cx z[4];
        dft4(y[q], z);
        for (int r = 0; r < 4; ++r)
            out[4 * r + q] = z[r];
    }
}

template <class B, int M>
inline void dftForward(const Cx (&in)[M], Cx (&out)[M])
{
    if constexpr (M == 1)
        out[0] = in[0];
    else if constexpr (M == 2)
    {
        out[0] = in[0] + in[1];
        out[1] = in[0] - in[1];
    }
    else if constexpr (M == 4)
        dft4(in, out);
    else if constexpr (M == 8)
    {
        if constexpr (B::kAvx)
            dft8Avx(in, out);
        else
            dft8(in, out);
    }
    else if constexpr (M == 16)
    {
        if constexpr (B::kAvx)
            dft16Avx(in, out);
        else
            dft16(in, out);
    }
    else
    {
        static_assert(M == 32);
        dft32(in, out);
    }
}

// The inverse codelets exchange real and imaginary parts on the way in and out,
// which conjugates every rotation: exactly the forward network with exp(+i).
template <class B, int Log2M, bool Inv, bool Scaled>
inline void complexCodeletBody(const double* src, double* dst, double factor)
{
    constexpr int M = 1 << Log2M;
    // The AVX build applies a factor to the inputs from 8 points on, the others to
    // the outputs.
    constexpr bool scaleInputs = Scaled && B::kAvx && M >= 8;
    constexpr bool scaleOutputs = Scaled && !scaleInputs;
    Cx in[M], out[M];
    for (int n = 0; n < M; ++n)
    {
        double re = src[2 * n], im = src[2 * n + 1];
        if constexpr (scaleInputs)
            re *= factor, im *= factor;
        in[n] = Inv ? Cx{im, re} : Cx{re, im};
    }
    dftForward<B, M>(in, out);
    for (int n = 0; n < M; ++n)
    {
        double re = Inv ? out[n].im : out[n].re, im = Inv ? out[n].re : out[n].im;
        if constexpr (scaleOutputs)
            re *= factor, im *= factor;
        dst[2 * n] = re;
        dst[2 * n + 1] = im;
    }
}

template <class B, int Log2M, bool Inv>
void complexCodelet(const double* src, double* dst)
{
    complexCodeletBody<B, Log2M, Inv, false>(src, dst, 1.0);
}

template <class B, int Log2M, bool Inv>
void complexCodeletScaled(const double* src, double* dst, double factor)
{
    complexCodeletBody<B, Log2M, Inv, true>(src, dst, factor);
}

// ---- real forward codelets ---------------------------------------------------------

// Packed spectrum of N real values x; with Scaled the factor multiplies the
// first-stage values. Plain doubles and the shared 2-lane network in every
// build, so all builds give the same bits.
template <int N, bool Scaled>
inline void realForwardCore(const double* x, double* out, double factor)
{
    if constexpr (N == 1)
        out[0] = Scaled ? factor * x[0] : x[0];
    else if constexpr (N == 2)
    {
        double a = x[0] + x[1], b = x[0] - x[1];
        if constexpr (Scaled)
            a *= factor, b *= factor;
        out[0] = a;
        out[1] = b;
    }
    else if constexpr (N == 4)
    {
        double a = x[0] + x[2], b = x[0] - x[2], c = x[1] + x[3], d = x[3] - x[1];
        if constexpr (Scaled)
            a *= factor, b *= factor, c *= factor, d *= factor;
        out[0] = a + c;
        out[1] = a - c;
        out[2] = b;
        out[3] = d;
    }
    else
    {
        // Radix 2 in frequency: the sums hold the even bins, the differences,
        // rotated by exp(-2πij/N), the odd bins as a half-length transform.
        constexpr int H = N / 2;
        double s[H], d[H];
        for (int j = 0; j < H; ++j)
        {
            s[j] = x[j] + x[j + H];
            d[j] = x[j] - x[j + H];
            if constexpr (Scaled)
                s[j] *= factor, d[j] *= factor;
        }
        double even[H];
        realForwardCore<H, false>(s, even, 1.0);
        Cx y[H], odd[H];
        for (int j = 0; j < H; ++j)
        {
            if (j == 0)
                y[j] = {d[0], 0.0};
            else if (j == N / 4)
                y[j] = {0.0, 0.0 - d[j]};
            else
            {
                const CosSin w = angle64(j * (64 / N));
                y[j] = {d[j] * w.c, d[j] * -w.s};
            }
        }
        if constexpr (H == 4)
            dft4(y, odd);
        else if constexpr (H == 8)
            dft8(y, odd);
        else
            dft16(y, odd);
        out[0] = even[0];
        out[1] = even[1];
        for (int q = 1; q < N / 4; ++q)
        {
            out[4 * q] = even[2 * q];
            out[4 * q + 1] = even[2 * q + 1];
        }
        for (int q = 0; q < N / 4; ++q)
        {
            out[2 * (2 * q + 1)] = odd[q].re;
            out[2 * (2 * q + 1) + 1] = odd[q].im;
        }
    }
}

template <class B, int K>
void realForward(const double* src, double* dst)
{
    constexpr int N = 1 << K;
    double x[N];
    for (int i = 0; i < N; ++i)
        x[i] = src[i];
    realForwardCore<N, false>(x, dst, 1.0);
}

template <class B, int K>
void realForwardScaled(const double* src, double* dst, double factor)
{
    constexpr int N = 1 << K;
    double x[N];
    for (int i = 0; i < N; ++i)
        x[i] = src[i];
    realForwardCore<N, true>(x, dst, factor);
}

// ---- real inverse codelets ----------------------------------------------------------

// The first level of an inverse: X0 ± X(N/2); the sums and differences of the real
// and imaginary parts of each pair X(f), X(N/2 - f), 0 < f < N/4; and the doubled
// parts of X(N/4). N values in all; a scaled codelet multiplies exactly these.
template <int N>
struct Fold
{
    double s, t, r4, i4;
    double rs[N / 4], rd[N / 4], is[N / 4], id[N / 4];
};

template <int N>
inline void fold(const double* X, Fold<N>& F)
{
    F.s = X[0] + X[1];
    F.t = X[0] - X[1];
    for (int f = 1; f < N / 4; ++f)
    {
        const int g = N / 2 - f;
        F.rs[f] = X[2 * f] + X[2 * g];
        F.rd[f] = X[2 * f] - X[2 * g];
        F.is[f] = X[2 * f + 1] + X[2 * g + 1];
        F.id[f] = X[2 * f + 1] - X[2 * g + 1];
    }
    F.r4 = X[N / 2] + X[N / 2];
    F.i4 = X[N / 2 + 1] + X[N / 2 + 1];
}

template <int N>
inline void scaleFold(Fold<N>& F, double factor)
{
    F.s *= factor, F.t *= factor, F.r4 *= factor, F.i4 *= factor;
    for (int f = 1; f < N / 4; ++f)
        F.rs[f] *= factor, F.rd[f] *= factor, F.is[f] *= factor, F.id[f] *= factor;
}

// x[m] = E[m] + T[m], x[m + N/2] = E[m] - T[m]: E from the even frequencies (the
// next lower order), T from the odd ones.
template <int N>
inline void inverseFromFold(const Fold<N>& F, double* x)
{
    if constexpr (N == 4)
    {
        x[0] = F.s + F.r4;
        x[1] = F.t - F.i4;
        x[2] = F.s - F.r4;
        x[3] = F.t + F.i4;
    }
    else
    {
        constexpr int H = N / 2, Q = N / 4, E8 = N / 8;
        Fold<H> G;
        G.s = F.s, G.t = F.t, G.r4 = F.r4, G.i4 = F.i4;
        for (int f = 1; f < H / 4; ++f)
            G.rs[f] = F.rs[2 * f], G.rd[f] = F.rd[2 * f], G.is[f] = F.is[2 * f], G.id[f] = F.id[2 * f];
        double E[H];
        inverseFromFold<H>(G, E);

        // U±(f) = X(f) ± conj(X(N/2 - f)) for f = 4j + 1.
        Cx up[E8], um[E8];
        for (int j = 0; j < E8; ++j)
        {
            const int f = 4 * j + 1;
            if (f < Q)
            {
                up[j] = {F.rs[f], F.id[f]};
                um[j] = {F.rd[f], F.is[f]};
            }
            else
            {
                const int g = H - f;
                up[j] = {F.rs[g], 0.0 - F.id[g]};
                um[j] = {0.0 - F.rd[g], F.is[g]};
            }
        }
        // The odd-m sums take exp(+2πij/(N/4)) first.
        if constexpr (E8 == 2)
            um[1] = posI(um[1]);
        else if constexpr (E8 == 4)
        {
            um[1] = {kSqrtHalf * (um[1].re - um[1].im), kSqrtHalf * (um[1].re + um[1].im)};
            um[2] = posI(um[2]);
            um[3] = {-kSqrtHalf * (um[3].re + um[3].im), kSqrtHalf * (um[3].re - um[3].im)};
        }
        // Inverse transforms of N/8 points.
        Cx sp[E8], sm[E8];
        if constexpr (E8 == 1)
            sp[0] = up[0], sm[0] = um[0];
        else if constexpr (E8 == 2)
        {
            sp[0] = up[0] + up[1], sp[1] = up[0] - up[1];
            sm[0] = um[0] + um[1], sm[1] = um[0] - um[1];
        }
        else
        {
            auto idft4 = [](const Cx(&p)[4], Cx(&o)[4])
            {
                const Cx a = p[0] + p[2], b = p[0] - p[2], c = p[1] + p[3], d = posI(p[1] - p[3]);
                o[0] = a + c, o[1] = b + d, o[2] = a - c, o[3] = b - d;
            };
            idft4(up, sp);
            idft4(um, sm);
        }
        double T[H];
        for (int m = 0; m < Q; ++m)
        {
            const Cx S = (m % 2 == 0) ? sp[m / 2] : sm[m / 2];
            if (m == 0)
            {
                T[0] = S.re + S.re;
                T[Q] = 0.0 - (S.im + S.im);
            }
            else
            {
                // 2·exp(+2πim/N), the doubling exact.
                const CosSin w = angle64(m * (64 / N));
                const double c2 = 2.0 * w.c, s2 = 2.0 * w.s;
                T[m] = c2 * S.re - s2 * S.im;
                T[m + Q] = 0.0 - (c2 * S.im + s2 * S.re);
            }
        }
        for (int m = 0; m < H; ++m)
        {
            x[m] = E[m] + T[m];
            x[m + H] = E[m] - T[m];
        }
    }
}

template <class B, int K>
void realInverse(const double* src, double* dst)
{
    constexpr int N = 1 << K;
    if constexpr (N <= 2)
        realForward<B, K>(src, dst);
    else
    {
        Fold<N> F;
        fold<N>(src, F);
        inverseFromFold<N>(F, dst);
    }
}

template <class B, int K>
void realInverseScaled(const double* src, double* dst, double factor)
{
    constexpr int N = 1 << K;
    if constexpr (N <= 2)
        realForwardScaled<B, K>(src, dst, factor);
    else
    {
        Fold<N> F;
        fold<N>(src, F);
        scaleFold<N>(F, factor);
        inverseFromFold<N>(F, dst);
    }
}

// ---- codelet tables ------------------------------------------------------------------

template <class Fn, class ScaledFn, int Count>
struct CodeletTable
{
    Fn forward[Count], inverse[Count];
    ScaledFn forwardScaled[Count], inverseScaled[Count];
};

// The inverse tables share the direction-free codelets of orders 0 and 1 with the
// forward ones.
template <class B, int... K>
constexpr auto realCodeletTable(std::integer_sequence<int, K...>)
{
    return CodeletTable<FFTCodeletFn, FFTScaledCodeletFn, sizeof...(K)>{
        {realForward<B, K>...},
        {(K < 2 ? realForward<B, K> : realInverse<B, K>)...},
        {realForwardScaled<B, K>...},
        {(K < 2 ? realForwardScaled<B, K> : realInverseScaled<B, K>)...},
    };
}

// The 64-point complex codelet of the AVX build as radix-8 passes (FFT/FFTReal_p.h):
// one network of 64 values spills, the passes keep whole vectors in registers.
template <class B, bool Inv>
void passCodelet64(const double* src, double* dst);
template <class B, bool Inv>
void passCodelet64Scaled(const double* src, double* dst, double factor);

template <class B, int M, bool Inv>
constexpr FFTCodeletFn complexEntry()
{
    if constexpr (B::kAvx && M == 6)
        return passCodelet64<B, Inv>;
    else
        return complexCodelet<B, M, Inv>;
}

template <class B, int M, bool Inv>
constexpr FFTScaledCodeletFn complexScaledEntry()
{
    if constexpr (B::kAvx && M == 6)
        return passCodelet64Scaled<B, Inv>;
    else
        return complexCodeletScaled<B, M, Inv>;
}

// Indexed by log2 of the points (order - 1); one and two points need no direction.
template <class B, int... M>
constexpr auto complexCodeletTable(std::integer_sequence<int, M...>)
{
    return CodeletTable<FFTCodeletFn, FFTScaledCodeletFn, sizeof...(M)>{
        {complexEntry<B, M, false>()...},
        {complexEntry<B, M, (M >= 2)>()...},
        {complexScaledEntry<B, M, false>()...},
        {complexScaledEntry<B, M, (M >= 2)>()...},
    };
}

template <class B>
constexpr auto realCodelets = realCodeletTable<B>(std::make_integer_sequence<int, 6>());
template <class B>
constexpr auto
    complexCodelets = complexCodeletTable<B>(std::make_integer_sequence<int, B::kComplexCodeletMax>());

} // namespace
} // namespace zun::fft
