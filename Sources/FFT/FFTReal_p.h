// The real transforms: codelets for the smallest orders, otherwise a half-size
// complex FFT of z[j] = x[2j] + i·x[2j+1] wrapped in the DC/Nyquist step and the
// real split pass (forward), or the merge pass and the half-size inverse.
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

#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTCodelets_p.h"
#include "FFT/FFTLarge_p.h"
#include "FFT/FFTMemoryKernels_p.h"
#include "FFT/FFTRadix8_p.h"
#include "FFT/FFTTables_p.h"

#include <atomic>
#include <cassert>
#include <iterator>
#include <mutex>

namespace zun::fft
{
namespace
{

// v split factors (first values, second values) of the direct or fine layout,
// whose groups of two k hold (first k, first k+1, second k, second k+1).
template <class B>
inline void loadFactorPairs(const double* f, typename B::V::T& first, typename B::V::T& second)
{
#if defined(__AVX__)
    if constexpr (B::kLanes == 4)
    {
        first = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(f)), _mm_load_pd(f + 4), 1);
        second = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(f + 2)), _mm_load_pd(f + 6), 1);
        return;
    }
#endif
    first = B::V::load(f);
    second = B::V::load(f + 2);
}

// cos θk and -sin θk of lanes k.. from a two-level table: fine (j) times coarse (b).
template <class B>
inline void twoLevelFactors(const double* table, int64_t k, typename B::V::T& w, typename B::V::T& u)
{
    using V = typename B::V;
    const int64_t b = (k - 1) / 512, j = k - 512 * b;
    typename V::T p, q;
    loadFactorPairs<B>(table + 2 * (j - 1), p, q);
    const double* coarse = table + 1024 + 2 * b;
    const typename V::T P = V::set1(coarse[0]), Q = V::set1(coarse[1]);
    w = P * p - Q * q;
    u = q * P + p * Q;
}

// The split of bins k.. (z) and their partners h - k.. (zp, reversed) into X.
template <class B>
inline void splitPair(const Cv<typename B::V>& z, const Cv<typename B::V>& zp, const double* factors,
                      int64_t k, bool twoLevel, Cv<typename B::V>& x, Cv<typename B::V>& xp)
{
    using V = typename B::V;
    using T = typename V::T;
    if (!twoLevel)
    {
        T A, Bf;
        loadFactorPairs<B>(factors + 2 * (k - 1), A, Bf);
        const T a = z.re, b = z.im, c = zp.re, d = zp.im;
        const T s = A * (b + d) + Bf * (a - c);
        const T t = Bf * (b + d) - A * (a - c);
        x = {c + s, t - d};
        xp = {a - s, t - b};
        return;
    }
    T w, u;
    twoLevelFactors<B>(factors, k, w, u);
    const T half = V::set1(0.5);
    const T a = half * z.re, b = half * z.im, c = half * zp.re, d = half * zp.im;
    const T e = (b + d) * u - (a - c) * w;
    const T f = (b + d) * w + (a - c) * u;
    x = {a + c + f, e + (b - d)};
    xp = {a + c - f, e - (b - d)};
}

// The merge of bins k.. (x) and their partners (xp, reversed) into Z.
template <class B>
inline void mergePair(const Cv<typename B::V>& x, const Cv<typename B::V>& xp, const double* factors,
                      int64_t k, bool twoLevel, Cv<typename B::V>& z, Cv<typename B::V>& zp)
{
    using T = typename B::V::T;
    T w, u;
    if (!twoLevel)
        loadFactorPairs<B>(factors + 2 * (k - 1), w, u);
    else
        twoLevelFactors<B>(factors, k, w, u);
    const T a = x.re, b = x.im, c = xp.re, d = xp.im;
    const T e = (a - c) * u - (b + d) * w;
    const T f = (a - c) * w + (b + d) * u;
    z = {a + c + e, f + (b - d)};
    zp = {a + c - e, f - (b - d)};
}

// Z[1..h-1] to X[1..h-1] in place, pairs (k, h - k) read before either is written.
template <class B>
void realSplit(double* data, int32_t h, const double* factors)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    const bool twoLevel = int64_t(2) * h >= (int64_t(1) << B::kTwoLevelOrder);
    for (int64_t k = 1; k <= h / 2; k += v)
    {
        const int64_t kk = h - k - (v - 1); // the partners, in increasing order
        const Cv<V> z = loadInterleaved<V, false>(data + 2 * k);
        const Cv<V> zp = loadInterleavedReversed<V>(data + 2 * kk);
        Cv<V> x, xp;
        splitPair<B>(z, zp, factors, k, twoLevel, x, xp);
        storeInterleaved<V, false>(data + 2 * k, x);
        storeInterleavedReversed<V>(data + 2 * kk, xp);
    }
}

// The packed spectrum's X[1..h-1] to Z[1..h-1] of the half-size inverse; src may be dst.
template <class B>
void realMerge(const double* src, double* dst, int32_t h, const double* factors)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    const bool twoLevel = int64_t(2) * h >= (int64_t(1) << B::kTwoLevelOrder);
    for (int64_t k = 1; k <= h / 2; k += v)
    {
        const int64_t kk = h - k - (v - 1);
        const Cv<V> x = loadInterleaved<V, false>(src + 2 * k);
        const Cv<V> xp = loadInterleavedReversed<V>(src + 2 * kk);
        Cv<V> z, zp;
        mergePair<B>(x, xp, factors, k, twoLevel, z, zp);
        storeInterleaved<V, false>(dst + 2 * k, z);
        storeInterleavedReversed<V>(dst + 2 * kk, zp);
    }
}

// realSplit on Z in the split layout (runs of v real parts, then v imaginary
// parts), as the last radix-8 pass leaves it, with the DC/Nyquist step: the packed
// spectrum, interleaved, in place. Bins k.. start one position after a run, so
// each window joins two runs; the partners h - k.. are one run, reversed. The
// arithmetic is realSplit's, bit for bit.
template <class B>
void realSplitRuns(double* data, int32_t h, const double* factors)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    const bool twoLevel = int64_t(2) * h >= (int64_t(1) << B::kTwoLevelOrder);
    const double z0re = data[0], z0im = data[v];
    auto window = [data](int64_t k) -> Cv<V>
    {
        const double* p = data + 2 * (k - 1);
        return {V::loadShifted(p), V::loadShifted(p + v)};
    };
    Cv<V> z = window(1);
    for (int64_t k = 1; k <= h / 2; k += v)
    {
        const int64_t kk = h - k - (v - 1);
        const Cv<V> zp = {V::loadReversed(data + 2 * kk), V::loadReversed(data + 2 * kk + v)};
        // The next window before this one's stores, which reach its first values
        // (past the end, the last time, reading values of the array left unused).
        const Cv<V> next = window(k + v);
        Cv<V> x, xp;
        splitPair<B>(z, zp, factors, k, twoLevel, x, xp);
        storeInterleaved<V, false>(data + 2 * k, x);
        storeInterleavedReversed<V>(data + 2 * kk, xp);
        z = next;
    }
    data[0] = z0re + z0im;
    data[1] = z0re - z0im;
}

// realMerge with the DC/Nyquist step, its Z written in the split layout for the
// first radix-8 pass to read as whole runs; src may be dst. The run before each
// window of bins takes the window's first v - 1 values and the last of the
// window before (Z0 for the first). The arithmetic is realMerge's, bit for bit.
template <class B>
void realMergeRuns(const double* src, double* dst, int32_t h, const double* factors)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    const bool twoLevel = int64_t(2) * h >= (int64_t(1) << B::kTwoLevelOrder);
    Cv<V> previous = {V::set1(src[0] + src[1]), V::set1(src[0] - src[1])};
    for (int64_t k = 1; k <= h / 2; k += v)
    {
        const int64_t kk = h - k - (v - 1);
        const Cv<V> x = loadInterleaved<V, false>(src + 2 * k);
        const Cv<V> xp = loadInterleavedReversed<V>(src + 2 * kk);
        Cv<V> z, zp;
        mergePair<B>(x, xp, factors, k, twoLevel, z, zp);
        storeRunU<V, false>(dst + 2 * (k - 1),
                            {V::shiftUp(previous.re, z.re), V::shiftUp(previous.im, z.im)});
        // The last window's final value, Z(h/2), is the partners' first, written here.
        storeRunU<V, false>(dst + 2 * kk, {V::reverse(zp.re), V::reverse(zp.im)});
        previous = z;
    }
}

// The tables of the radix-8 transforms of 32 and 64 points that the AVX build runs
// for real orders 6 and 7 (the 64-point one is its order-7 codelet too), as
// set-ups of those sizes would build them.
template <class B, int Log2>
struct PassTables
{
    alignas(64) int32_t bitRev[32]; // n/4 entries, a closing 0, up to a 64-byte boundary
    alignas(64) double twiddles[2 << Log2];

    void build()
    {
        [[maybe_unused]] const uint8_t* end = bitRevTable<B>(Log2, bitRev);
        assert(end <= reinterpret_cast<const uint8_t*>(bitRev + std::size(bitRev)));
        end = complexTwiddles<B>(Log2, fftQuarterSineTable, 10, twiddles);
        assert(end <= reinterpret_cast<const uint8_t*>(twiddles + std::size(twiddles)));
    }
};

// Built once, by the first set-up of order 6 or 7 (set-ups are made before
// processing), never at load: this build's code may only run once the processor
// is known to have AVX. A transform called before any set-up (the tests call the
// codelets directly) builds a copy on its stack rather than wait for a lock.
template <class B>
struct PassCodeletShared
{
    PassTables<B, 5> tables32;
    PassTables<B, 6> tables64;
    std::atomic<bool> ready{false};
    std::once_flag once;

    template <int Log2>
    const PassTables<B, Log2>& tables() const
    {
        if constexpr (Log2 == 5)
            return tables32;
        else
            return tables64;
    }
};

template <class B>
constinit PassCodeletShared<B> passCodeletShared{};

template <class B>
void preparePassCodelet()
{
    std::call_once(passCodeletShared<B>.once,
                   []
                   {
                       PassCodeletShared<B>& s = passCodeletShared<B>;
                       s.tables32.build();
                       s.tables64.build();
                       s.ready.store(true, std::memory_order_release);
                   });
}

// The radix-8 transform of 2^Log2 points with the shared tables and a work buffer
// on the stack (radix8Complex's RunsIn and RunsOut).
template <class B, int Log2, bool Inv, bool RunsIn = false, bool RunsOut = false>
void passTransform(const double* src, double* dst)
{
    static constexpr Plan kPlan = makePlan<B>(Log2);
    alignas(64) double work[2 << Log2];
    const PassCodeletShared<B>& s = passCodeletShared<B>;
    if (s.ready.load(std::memory_order_acquire)) [[likely]]
    {
        const PassTables<B, Log2>& t = s.template tables<Log2>();
        radix8Complex<B, Inv, RunsIn, RunsOut>(kPlan, src, dst, int64_t(1) << Log2, t.twiddles, t.bitRev,
                                               work);
        return;
    }
    PassTables<B, Log2> local;
    local.build();
    radix8Complex<B, Inv, RunsIn, RunsOut>(kPlan, src, dst, int64_t(1) << Log2, local.twiddles, local.bitRev,
                                           work);
}

// One real transform of the AVX build's orders 6 to 10 (M = order - 1) in a
// flattened body with every size a constant, so that the compiler schedules each
// pass for its size: forward 2-6 % faster there than the shared routines with
// run-time sizes, inverse up to 4 % at orders 9 and 10 (measured; nothing gained
// from order 11 up). Orders 6 and 7 run on the shared pass tables. The stages and
// their arithmetic are those of the other orders, bit for bit.
template <class B, bool Inv, int M>
[[gnu::flatten]] void constantOrderReal(const double* src, double* dst, const CRealFFTSetup* setup,
                                        double* work)
{
    constexpr int64_t h = int64_t(1) << M;
    if constexpr (Inv)
    {
        realMergeRuns<B>(src, dst, int32_t(h), setup->mergeFactors);
        src = dst;
    }
    if constexpr (M <= 6)
    {
        (void)work;
        passTransform<B, M, Inv, Inv, !Inv>(src, dst);
    }
    else
    {
        static constexpr Plan kPlan = makePlan<B>(M);
        radix8Complex<B, Inv, Inv, !Inv>(kPlan, src, dst, h, setup->twiddleTable, setup->bitRevTable, work);
    }
    if (Inv ? setup->scaleInverse : setup->scaleForward)
        (void)scale<B>(dst, int32_t(2 * h), setup->scaleFactor);
    if constexpr (!Inv)
        realSplitRuns<B>(dst, int32_t(h), setup->splitFactors);
}

// constantOrderReal for the orders it serves; false for the others.
template <class B, bool Inv>
bool runConstantOrder(int32_t order, const double* src, double* dst, const CRealFFTSetup* setup, double* work)
{
    switch (order)
    {
    case 6: constantOrderReal<B, Inv, 5>(src, dst, setup, work); return true;
    case 7: constantOrderReal<B, Inv, 6>(src, dst, setup, work); return true;
    case 8: constantOrderReal<B, Inv, 7>(src, dst, setup, work); return true;
    case 9: constantOrderReal<B, Inv, 8>(src, dst, setup, work); return true;
    case 10: constantOrderReal<B, Inv, 9>(src, dst, setup, work); return true;
    default: return false;
    }
}

template <class B, bool Inv>
void passCodelet64(const double* src, double* dst)
{
    passTransform<B, 6, Inv>(src, dst);
}

template <class B, bool Inv>
void passCodelet64Scaled(const double* src, double* dst, double factor)
{
    passCodelet64<B, Inv>(src, dst);
    (void)scale<B>(dst, 2 << 6, factor);
}

// The half-size radix-8 transforms hand their result to the real split, and take
// the merge's, in the split layout. The AVX build also runs real orders 6 and 7
// so, through passTransform, rather than its codelets and the interleaved split
// and merge: the store and reload between them cost more than the passes save.
// Its 32-point codelet stays the generic build's, bit for bit, for callers of the
// codelet table.
template <class B>
constexpr int kFirstRunsOrder = B::kAvx ? 6 : B::kComplexCodeletMax + 1;

// The work buffer of one call: the caller's from its first 64-byte boundary, or
// one allocated for the call.
class WorkBuffer
{
public:
    bool acquire(const CRealFFTSetup* setup, uint8_t* work, void* (*allocate)(int32_t))
    {
        if (setup->workBytes <= 0)
            return true;
        if (work)
        {
            data = reinterpret_cast<double*>(alignUp64(work));
            return true;
        }
        owned = allocate(setup->workBytes);
        data = static_cast<double*>(owned);
        return owned != nullptr;
    }
    ~WorkBuffer() { workFree(owned); }
    double* get() const { return data; }

private:
    double* data = nullptr;
    void* owned = nullptr;
};

inline int32_t checkTransform(const double* src, const double* dst, const CRealFFTSetup* setup)
{
    if (!setup)
        return kFFTErrNull;
    if (setup->id != kFFTSetupId)
        return kFFTErrSetup;
    if (!src || !dst)
        return kFFTErrNull;
    return kFFTOk;
}

// forwardReal and inverseReal open alike (checks, codelets, work buffer) and stay
// two: the inverse runs its steps the other way round (the merge before the
// complex transform), so one body would branch at every step.
template <class B>
int32_t forwardReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work)
{
    if (const int32_t status = checkTransform(src, dst, setup))
        return status;
    const int32_t order = setup->order;
    const bool scaled = setup->scaleForward != 0;
    if (order <= B::kRealCodeletMax)
    {
        if (scaled)
            realCodelets<B>.forwardScaled[order](src, dst, setup->scaleFactor);
        else
            realCodelets<B>.forward[order](src, dst);
        return kFFTOk;
    }
    WorkBuffer buffer;
    if (!buffer.acquire(setup, work, workAlloc))
        return kFFTErrNoMemory;
    if constexpr (B::kAvx)
    {
        if (runConstantOrder<B, false>(order, src, dst, setup, buffer.get()))
            return kFFTOk;
    }
    const int32_t h = int32_t(1) << (order - 1);
    if (order <= B::kComplexCodeletMax)
    {
        if (scaled)
            complexCodelets<B>.forwardScaled[order - 1](src, dst, setup->scaleFactor);
        else
            complexCodelets<B>.forward[order - 1](src, dst);
    }
    else if (order <= B::kRadix8Max)
    {
        radix8Complex<B, false, false, true>(src, dst, uint64_t(h), setup->twiddleTable, setup->bitRevTable,
                                             buffer.get());
        if (scaled)
            (void)scale<B>(dst, 2 * h, setup->scaleFactor);
        realSplitRuns<B>(dst, h, setup->splitFactors);
        return kFFTOk;
    }
    else
        largeTransform<B, false>(setup, src, dst, order - 1, buffer.get());
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    realSplit<B>(dst, h, setup->splitFactors);
    return kFFTOk;
}

// Opens like forwardReal; see there why the two stay apart.
template <class B>
int32_t inverseReal(const double* src, double* dst, const CRealFFTSetup* setup, uint8_t* work)
{
    if (const int32_t status = checkTransform(src, dst, setup))
        return status;
    const int32_t order = setup->order;
    const bool scaled = setup->scaleInverse != 0;
    if (order <= B::kRealCodeletMax)
    {
        if (scaled)
            realCodelets<B>.inverseScaled[order](src, dst, setup->scaleFactor);
        else
            realCodelets<B>.inverse[order](src, dst);
        return kFFTOk;
    }
    WorkBuffer buffer;
    if (!buffer.acquire(setup, work, workAlloc))
        return kFFTErrNoMemory;
    if constexpr (B::kAvx)
    {
        if (runConstantOrder<B, true>(order, src, dst, setup, buffer.get()))
            return kFFTOk;
    }
    const int32_t h = int32_t(1) << (order - 1);
    if (order >= kFirstRunsOrder<B> && order <= B::kRadix8Max)
    {
        realMergeRuns<B>(src, dst, h, setup->mergeFactors);
        radix8Complex<B, true, true>(dst, dst, uint64_t(h), setup->twiddleTable, setup->bitRevTable,
                                     buffer.get());
        if (scaled)
            (void)scale<B>(dst, 2 * h, setup->scaleFactor);
        return kFFTOk;
    }
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    realMerge<B>(src, dst, h, setup->mergeFactors);
    if (order <= B::kComplexCodeletMax)
    {
        if (scaled)
            complexCodelets<B>.inverseScaled[order - 1](dst, dst, setup->scaleFactor);
        else
            complexCodelets<B>.inverse[order - 1](dst, dst);
    }
    else if (order <= B::kRadix8Max)
    {
        radix8Complex<B, true>(dst, dst, uint64_t(h), setup->twiddleTable, setup->bitRevTable, buffer.get());
        if (scaled)
            (void)scale<B>(dst, 2 * h, setup->scaleFactor);
    }
    else
        largeTransform<B, true>(setup, dst, dst, order - 1, buffer.get());
    return kFFTOk;
}

} // namespace
} // namespace zun::fft
