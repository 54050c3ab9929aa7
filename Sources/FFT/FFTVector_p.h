// The small vector vocabulary that every kernel of the FFT engine is written
// against: V2 holds two doubles (SSE2, or plain doubles off x86), V4 four (AVX).
// Only the build translation units include this; everything here has internal
// linkage so that code compiled for one instruction set never stands in for
// another's at link time.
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

#include <cstdint>
#include <cstring>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun::fft
{
namespace
{

inline bool isAligned(const void* p, uintptr_t alignment)
{
    return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

template <class T>
inline T* alignUp64(T* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((a + 63) & ~uintptr_t(63));
}

inline uint8_t* alignUp64Bytes(void* p)
{
    return alignUp64(static_cast<uint8_t*>(p));
}

inline int64_t maxOf(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

#if defined(__SSE2__)

struct V2
{
    using T = __m128d;
    static constexpr int kLanes = 2;
    static T load(const double* p) { return _mm_load_pd(p); }
    static T loadu(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, T v) { _mm_store_pd(p, v); }
    static void storeu(double* p, T v) { _mm_storeu_pd(p, v); }
    static T set1(double x) { return _mm_set1_pd(x); }
    // Two interleaved complex values (re0, im0), (re1, im1) to the split pair and back.
    static void deinterleave(T a, T b, T& re, T& im)
    {
        re = _mm_unpacklo_pd(a, b);
        im = _mm_unpackhi_pd(a, b);
    }
    static void interleave(T re, T im, T& a, T& b)
    {
        a = _mm_unpacklo_pd(re, im);
        b = _mm_unpackhi_pd(re, im);
    }
    // The same with the lanes in reverse order: lane 0 is the value at the higher address.
    static void deinterleaveReversed(T a, T b, T& re, T& im)
    {
        re = _mm_unpacklo_pd(b, a);
        im = _mm_unpackhi_pd(b, a);
    }
    static void interleaveReversed(T re, T im, T& a, T& b)
    {
        a = _mm_unpackhi_pd(re, im);
        b = _mm_unpacklo_pd(re, im);
    }
    // rows[i] = lane i of every input: the 2x2 transpose.
    static void transpose(T (&x)[2])
    {
        const T a = _mm_unpacklo_pd(x[0], x[1]);
        x[1] = _mm_unpackhi_pd(x[0], x[1]);
        x[0] = a;
    }
    // Lanes in reverse order.
    static T reverse(T x) { return _mm_shuffle_pd(x, x, 1); }
    // The last lane of a, then b without its last lane: a window one lane earlier.
    static T shiftUp(T a, T b) { return _mm_shuffle_pd(a, b, 1); }
    // p[1] to p[v - 1], then p[2v]: one part of a run from its second lane on and
    // the first lane of the next run.
    static T loadShifted(const double* p) { return _mm_loadh_pd(_mm_load_sd(p + 1), p + 4); }
    // p[v - 1] down to p[0].
    static T loadReversed(const double* p)
    {
        const T x = _mm_loadu_pd(p);
        return _mm_shuffle_pd(x, x, 1);
    }
};

#else

// Off x86 the generic build runs on plain doubles with the same vocabulary.
struct V2
{
    struct T
    {
        double v[2];
        friend T operator+(T a, T b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
        friend T operator-(T a, T b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
        friend T operator*(T a, T b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
        friend T operator-(T a) { return {{-a.v[0], -a.v[1]}}; }
    };
    static constexpr int kLanes = 2;
    static T load(const double* p) { return {{p[0], p[1]}}; }
    static T loadu(const double* p)
    {
        T t;
        std::memcpy(t.v, p, 16);
        return t;
    }
    static void store(double* p, T v) { p[0] = v.v[0], p[1] = v.v[1]; }
    static void storeu(double* p, T v) { std::memcpy(p, v.v, 16); }
    static T set1(double x) { return {{x, x}}; }
    static void deinterleave(T a, T b, T& re, T& im)
    {
        re = {{a.v[0], b.v[0]}};
        im = {{a.v[1], b.v[1]}};
    }
    static void interleave(T re, T im, T& a, T& b)
    {
        a = {{re.v[0], im.v[0]}};
        b = {{re.v[1], im.v[1]}};
    }
    static void deinterleaveReversed(T a, T b, T& re, T& im)
    {
        re = {{b.v[0], a.v[0]}};
        im = {{b.v[1], a.v[1]}};
    }
    static void interleaveReversed(T re, T im, T& a, T& b)
    {
        a = {{re.v[1], im.v[1]}};
        b = {{re.v[0], im.v[0]}};
    }
    static void transpose(T (&x)[2])
    {
        const T a = {{x[0].v[0], x[1].v[0]}};
        x[1] = {{x[0].v[1], x[1].v[1]}};
        x[0] = a;
    }
    static T reverse(T x) { return {{x.v[1], x.v[0]}}; }
    static T shiftUp(T a, T b) { return {{a.v[1], b.v[0]}}; }
    static T loadShifted(const double* p) { return {{p[1], p[4]}}; }
    static T loadReversed(const double* p) { return {{p[1], p[0]}}; }
};

#endif

#if defined(__AVX__)

struct V4
{
    using T = __m256d;
    static constexpr int kLanes = 4;
    static T load(const double* p) { return _mm256_load_pd(p); }
    static T loadu(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, T v) { _mm256_store_pd(p, v); }
    static void storeu(double* p, T v) { _mm256_storeu_pd(p, v); }
    static T set1(double x) { return _mm256_set1_pd(x); }
    // Four interleaved complex values (two vectors) to the split quadruple and back.
    static void deinterleave(T a, T b, T& re, T& im)
    {
        const T t0 = _mm256_permute2f128_pd(a, b, 0x20);
        const T t1 = _mm256_permute2f128_pd(a, b, 0x31);
        re = _mm256_unpacklo_pd(t0, t1);
        im = _mm256_unpackhi_pd(t0, t1);
    }
    static void interleave(T re, T im, T& a, T& b)
    {
        const T lo = _mm256_unpacklo_pd(re, im);
        const T hi = _mm256_unpackhi_pd(re, im);
        a = _mm256_permute2f128_pd(lo, hi, 0x20);
        b = _mm256_permute2f128_pd(lo, hi, 0x31);
    }
    static void deinterleaveReversed(T a, T b, T& re, T& im)
    {
        const T t0 = _mm256_permute2f128_pd(b, a, 0x31);
        const T t1 = _mm256_permute2f128_pd(b, a, 0x20);
        re = _mm256_unpacklo_pd(t0, t1);
        im = _mm256_unpackhi_pd(t0, t1);
    }
    static void interleaveReversed(T re, T im, T& a, T& b)
    {
        const T lo = _mm256_unpacklo_pd(re, im);
        const T hi = _mm256_unpackhi_pd(re, im);
        a = _mm256_permute2f128_pd(hi, lo, 0x31);
        b = _mm256_permute2f128_pd(hi, lo, 0x20);
    }
    static void transpose(T (&x)[4])
    {
        const T t0 = _mm256_unpacklo_pd(x[0], x[1]);
        const T t1 = _mm256_unpackhi_pd(x[0], x[1]);
        const T t2 = _mm256_unpacklo_pd(x[2], x[3]);
        const T t3 = _mm256_unpackhi_pd(x[2], x[3]);
        x[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        x[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        x[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        x[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    static T reverse(T x) { return _mm256_permute_pd(_mm256_permute2f128_pd(x, x, 0x01), 0x5); }
    // (a3, b0, b1, b2).
    static T shiftUp(T a, T b) { return _mm256_shuffle_pd(_mm256_permute2f128_pd(a, b, 0x21), b, 0x5); }
    // Broadcasts and blends, no shuffle across the register's halves; each load
    // stays within one vector of the run layout, so that a load right after the
    // pass that stored the runs takes its value from the store.
    static T loadShifted(const double* p)
    {
        const T tail = _mm256_blend_pd(_mm256_broadcast_sd(p + 3), _mm256_broadcast_sd(p + 8), 0x8);
        return _mm256_blend_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p + 1)), tail, 0xC);
    }
    static T loadReversed(const double* p)
    {
        const T swapped = _mm256_blend_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p + 2)),
                                          _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)), 0xC);
        return _mm256_permute_pd(swapped, 0x5);
    }
};

#endif

// v complex values in the split form: the real parts and the imaginary parts of
// neighbouring positions, one register each.
template <class V>
struct Cv
{
    typename V::T re, im;
};

template <class V>
inline Cv<V> operator+(Cv<V> a, Cv<V> b)
{
    return {a.re + b.re, a.im + b.im};
}

template <class V>
inline Cv<V> operator-(Cv<V> a, Cv<V> b)
{
    return {a.re - b.re, a.im - b.im};
}

// a + (-i)·b and a - (-i)·b: the rotation is an exchange of parts, folded into the
// addition (x + (-y) equals x - y bit for bit).
template <class V>
inline Cv<V> addMinusI(Cv<V> a, Cv<V> b)
{
    return {a.re + b.im, a.im - b.re};
}

template <class V>
inline Cv<V> subMinusI(Cv<V> a, Cv<V> b)
{
    return {a.re - b.im, a.im + b.re};
}

// x·w, w = (cos, -sin) from a table: re = x.re·w.re - x.im·w.im, im = w.re·x.im + w.im·x.re.
template <class V>
inline Cv<V> mulTwiddle(Cv<V> x, typename V::T wr, typename V::T wi)
{
    return {x.re * wr - x.im * wi, wr * x.im + wi * x.re};
}

// Split runs in memory: a run of v positions starting at position p holds its v
// real parts at double offset 2p and its v imaginary parts right after. An
// inverse kernel exchanges the parts on every load and store, which makes it the
// complex conjugate of the forward kernel applied to conjugated data, bit for bit.
template <class V, bool Inv>
inline Cv<V> loadRun(const double* p)
{
    constexpr int v = V::kLanes;
    if constexpr (Inv)
        return {V::load(p + v), V::load(p)};
    else
        return {V::load(p), V::load(p + v)};
}

template <class V, bool Inv>
inline Cv<V> loadRunU(const double* p)
{
    constexpr int v = V::kLanes;
    if constexpr (Inv)
        return {V::loadu(p + v), V::loadu(p)};
    else
        return {V::loadu(p), V::loadu(p + v)};
}

template <class V, bool Inv>
inline void storeRun(double* p, Cv<V> x)
{
    constexpr int v = V::kLanes;
    V::store(p + (Inv ? v : 0), x.re);
    V::store(p + (Inv ? 0 : v), x.im);
}

template <class V, bool Inv>
inline void storeRunU(double* p, Cv<V> x)
{
    constexpr int v = V::kLanes;
    V::storeu(p + (Inv ? v : 0), x.re);
    V::storeu(p + (Inv ? 0 : v), x.im);
}

// v interleaved complex values at p (any alignment of a double).
template <class V, bool Inv>
inline Cv<V> loadInterleaved(const double* p)
{
    constexpr int v = V::kLanes;
    typename V::T re, im;
    V::deinterleave(V::loadu(p), V::loadu(p + v), re, im);
    if constexpr (Inv)
        return {im, re};
    else
        return {re, im};
}

// v interleaved complex values at p, lane 0 taking the last of them.
template <class V>
inline Cv<V> loadInterleavedReversed(const double* p)
{
    constexpr int v = V::kLanes;
    typename V::T re, im;
    V::deinterleaveReversed(V::loadu(p), V::loadu(p + v), re, im);
    return {re, im};
}

template <class V>
inline void storeInterleavedReversed(double* p, Cv<V> x)
{
    constexpr int v = V::kLanes;
    typename V::T a, b;
    V::interleaveReversed(x.re, x.im, a, b);
    V::storeu(p, a);
    V::storeu(p + v, b);
}

template <class V, bool Inv>
inline void storeInterleaved(double* p, Cv<V> x)
{
    constexpr int v = V::kLanes;
    typename V::T a, b;
    if constexpr (Inv)
        V::interleave(x.im, x.re, a, b);
    else
        V::interleave(x.re, x.im, a, b);
    V::storeu(p, a);
    V::storeu(p + v, b);
}

} // namespace
} // namespace zun::fft
