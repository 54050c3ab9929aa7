// Set-up sizes and building: the quarter-wave sine table, the twiddle tables of
// the complex passes, the bit-reversal tables, the split and merge factors and the
// tables of the large-order driver. Every trigonometric value of a set-up is a
// copy of a sine-table entry, with its sign, so building costs N/4 library calls
// at most.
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
#include "FFT/FFTMemoryKernels_p.h"

#include <cmath>

namespace zun::fft
{
namespace
{

// cos(2πt/L) and -sin(2πt/L) for 0 <= t < L, from a sine table of order s >= log2 L.
inline void twiddleFromSine(int64_t t, int64_t L, const double* sine, int s, double& c, double& ns)
{
    const int64_t f = (int64_t(1) << s) / L, a = L / 4;
    if (t <= a)
    {
        c = sine[(a - t) * f];
        ns = 0.0 - sine[t * f];
    }
    else if (t <= 2 * a)
    {
        c = 0.0 - sine[(t - a) * f];
        ns = 0.0 - sine[(2 * a - t) * f];
    }
    else if (t <= 3 * a)
    {
        c = 0.0 - sine[(3 * a - t) * f];
        ns = sine[(t - 2 * a) * f];
    }
    else
    {
        c = sine[(t - 3 * a) * f];
        ns = sine[(4 * a - t) * f];
    }
}

template <class B>
uint8_t* sinCosTable(int32_t order, void* out)
{
    auto* table = static_cast<double*>(out);
    const int64_t M = int64_t(1) << order, Q = M / 4;
    const double step = 6.283185307179586 / double(M);
    // Sines up to the eighth of the circle, cosines of the complement above it, so
    // that every entry is accurate and entry Q is exactly 1.
    for (int64_t i = 0; i <= M / 8; ++i)
        table[i] = std::sin(double(i) * step);
    for (int64_t i = M / 8 + 1; i <= Q; ++i)
        table[i] = std::cos(double(Q - i) * step);
    return alignUp64Bytes(table + Q + 1);
}

// The twiddles of every pass after the first of the complex FFT of 2^m points,
// in the build's plan, runs of v positions as v cosines then v negated sines.
template <class B>
uint8_t* complexTwiddles(int32_t m, const double* sine, int32_t sineOrder, void* out)
{
    if (m <= 3)
        return static_cast<uint8_t*>(out);
    const Plan plan = makePlan<B>(m);
    auto* o = static_cast<double*>(out);
    constexpr int v = B::kLanes;
    int done = plan.radix[0] == 4 ? 2 : 3;
    for (int pass = 1; pass < plan.count; ++pass)
    {
        const int r = plan.radix[pass];
        done += r == 4 ? 2 : 3;
        const int64_t L = int64_t(1) << done;
        for (int64_t j0 = 0; j0 < L / r; j0 += v)
            for (int p = 1; p < r; ++p)
            {
                for (int lane = 0; lane < v; ++lane)
                    twiddleFromSine(p * (j0 + lane), L, sine, sineOrder, o[lane], o[v + lane]);
                o += 2 * v;
            }
    }
    return alignUp64Bytes(static_cast<uint8_t*>(out) + (int64_t(16) << m));
}

// The reversed counter: from rev(i - 1) to rev(i) over n = 2^bits values.
inline uint32_t nextReversed(uint32_t j, uint32_t n)
{
    uint32_t bit = n / 2;
    while (bit != 0 && bit <= j)
    {
        j -= bit;
        bit >>= 1;
    }
    return j + bit;
}

template <class B>
uint8_t* bitRevTable(int32_t m, void* out)
{
    if (m < 2)
        return static_cast<uint8_t*>(out);
    auto* table = static_cast<int32_t*>(out);
    const uint32_t n = uint32_t(1) << (m - 2);
    uint32_t j = 0;
    table[0] = 0;
    for (uint32_t i = 1; i < n; ++i)
    {
        j = nextReversed(j, n);
        table[i] = int32_t(2 * j);
    }
    table[n] = 0;
    return alignUp64Bytes(table + n + 1);
}

// The swap list of the block permutation of 2^bits values: pairs from the front,
// one 0, the self-reversed entries from the back, a closing 0.
template <class B>
uint8_t* bitRevSwapPairs(int32_t bits, void* out)
{
    if (bits < 2)
        return static_cast<uint8_t*>(out);
    auto* list = static_cast<int32_t*>(out);
    const uint32_t n = uint32_t(1) << (bits - 2);
    uint32_t front = 0, back = n - 1, j = 0;
    for (uint32_t i = 1; i < n; ++i)
    {
        j = nextReversed(j, n);
        if (i < j)
        {
            list[front++] = int32_t(4 * i);
            list[front++] = int32_t(4 * j);
        }
        else if (i == j)
            list[back--] = int32_t(4 * i);
    }
    list[front] = 0;
    list[n] = 0;
    return alignUp64Bytes(list + n + 1);
}

// The tile table of the tiled bit reversal (first column of each tile's partner),
// with the swap list of a tile right behind it.
template <class B>
uint8_t* bitRevTableLarge(int32_t m, int32_t b, void* out)
{
    auto* table = static_cast<int32_t*>(out);
    const uint32_t nb = uint32_t(1) << (m - 2 * b);
    uint32_t j = 0;
    table[0] = 0;
    for (uint32_t i = 1; i < nb; ++i)
    {
        j = nextReversed(j, nb);
        table[i] = int32_t(j << b);
    }
    return bitRevSwapPairs<B>(2 * b, table + nb);
}

// Split factors (0.5·cos θk, 0.5 - 0.5·sin θk) or merge factors (cos θk, -sin θk),
// θk = 2πk/N, in groups of two k; from the build's two-level order on, 512 fine
// factors and one coarse factor per 512 bins instead.
template <class B, bool Split>
uint8_t* factorTable(int32_t order, const double* sine, int32_t sineOrder, void* out)
{
    auto* o = static_cast<double*>(out);
    const int64_t N = int64_t(1) << order, quarter = N / 4;
    const int64_t stride = int64_t(1) << (sineOrder - order);
    auto sinAt = [&](int64_t k)
    {
        return sine[k * stride];
    };
    auto cosAt = [&](int64_t k)
    {
        return sine[(quarter - k) * stride];
    };
    if (order < B::kTwoLevelOrder)
    {
        for (int64_t k = 1; k <= quarter; k += 2, o += 4)
        {
            if constexpr (Split)
            {
                o[0] = 0.5 * cosAt(k);
                o[1] = 0.5 * cosAt(k + 1);
                o[2] = 0.5 - 0.5 * sinAt(k);
                o[3] = 0.5 - 0.5 * sinAt(k + 1);
            }
            else
            {
                o[0] = cosAt(k);
                o[1] = cosAt(k + 1);
                o[2] = 0.0 - sinAt(k);
                o[3] = 0.0 - sinAt(k + 1);
            }
        }
        return alignUp64Bytes(o);
    }
    for (int64_t k = 1; k <= 512; k += 2, o += 4)
    {
        o[0] = cosAt(k);
        o[1] = cosAt(k + 1);
        o[2] = 0.0 - sinAt(k);
        o[3] = 0.0 - sinAt(k + 1);
    }
    for (int64_t b = 0; b < N / 2048; ++b, o += 2)
    {
        o[0] = cosAt(512 * b);
        o[1] = 0.0 - sinAt(512 * b);
    }
    return alignUp64Bytes(o);
}

template <class B>
uint8_t* splitFactors(int32_t order, const double* sine, int32_t sineOrder, void* out)
{
    return factorTable<B, true>(order, sine, sineOrder, out);
}

template <class B>
uint8_t* mergeFactors(int32_t order, const double* sine, int32_t sineOrder, void* out)
{
    return factorTable<B, false>(order, sine, sineOrder, out);
}

// ---- large orders -----------------------------------------------------------

// Radices of the outer passes of a level with L outer stages: 2, 4 or 6 stages
// still to do take radix 4, others radix 8; the last pass is always radix 4.
inline Plan outerPlan(int L)
{
    Plan plan;
    for (int d = 0; d < L;)
    {
        const bool four = (L - d == 2 || L - d == 4 || L - d == 6);
        plan.radix[plan.count++] = four ? 4 : 8;
        d += four ? 2 : 3;
    }
    return plan;
}

template <class B>
void largeOrderSizesLevel(int32_t n, int64_t& setup, int64_t& work)
{
    const int L = B::outerStages(n), m = n - L;
    if (m > B::kLargestLeaf)
        largeOrderSizesLevel<B>(m, setup, work);
    else
    {
        setup += (int64_t(16) << m) + 64;
        work = maxOf(work, int64_t(16) << m);
    }
    setup += int64_t(16) << (n - 1);
    work = maxOf(work, int64_t(16) << B::outerTileOrder(n));
}

template <class B>
void largeOrderSizes(int32_t n, int32_t* setupBytes, int32_t* initBytes, int32_t* workBytes)
{
    int64_t setup = 0, work = 0;
    largeOrderSizesLevel<B>(n, setup, work);
    if (n < B::kPlainBitRevLimit)
        setup += (int64_t(1) << n) + 64;
    else
    {
        const int b = B::kTileBits;
        const int64_t swapBytes = 4 * ((int64_t(1) << (2 * b - 2)) + 1);
        setup += 4 * (int64_t(1) << (n - 2 * b)) + ((swapBytes + 63) & ~int64_t(63));
        work = maxOf(work, B::kBitRevTilesBytes);
    }
    *setupBytes = int32_t(setup);
    *initBytes = 0;
    *workBytes = int32_t(work);
}

// The outer twiddles of one level, in the order in which its passes read them:
// per column group, per pass, per q, per run of v columns, per exponent.
template <class B>
void writeOuterTwiddles(double* o, int32_t n, const double* sine, int32_t sineOrder)
{
    constexpr int v = B::kLanes;
    const int L = B::outerStages(n), m = n - L;
    const int64_t Mb = int64_t(1) << m, W = int64_t(1) << (B::outerTileOrder(n) - L);
    const Plan plan = outerPlan(L);
    for (int64_t c0 = 0; c0 < Mb; c0 += W)
    {
        int64_t Q = 1;
        for (int p = 0; p < plan.count; ++p)
        {
            const int R = plan.radix[p];
            const bool last = p == plan.count - 1;
            const int64_t Np = Mb * Q * R;
            const int64_t qCount = last ? Q / 2 : Q;
            const int kCount = last ? 2 : R - 1;
            for (int64_t q = 0; q < qCount; ++q)
                for (int64_t j = 0; j < W; j += v)
                    for (int k = 1; k <= kCount; ++k, o += 2 * v)
                        for (int lane = 0; lane < v; ++lane)
                            twiddleFromSine(k * (q * Mb + c0 + j + lane), Np, sine, sineOrder, o[lane],
                                            o[v + lane]);
            Q *= R;
        }
    }
}

template <class B>
uint8_t* largeOrderTablesLevel(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                               int32_t level, void* memory)
{
    const int L = B::outerStages(n), m = n - L;
    uint8_t* outer;
    if (m > B::kLargestLeaf && level < 2)
        outer = largeOrderTablesLevel<B>(setup, m, sine, sineOrder, level + 1, memory);
    else
    {
        setup->twiddleTable = static_cast<double*>(memory);
        outer = complexTwiddles<B>(m, sine, sineOrder, memory);
        setup->workBytes = int32_t(((int64_t(16) << m) + 63) & ~int64_t(63));
    }
    setup->outerTwiddles[level] = reinterpret_cast<double*>(outer);
    writeOuterTwiddles<B>(setup->outerTwiddles[level], n, sine, sineOrder);
    setup->workBytes = int32_t(maxOf(setup->workBytes, int64_t(16) << B::outerTileOrder(n)));
    return outer + (int64_t(16) << (n - 1));
}

template <class B>
uint8_t* largeOrderTables(CRealFFTSetup* setup, int32_t n, const double* sine, int32_t sineOrder,
                          void* memory, void* scratch)
{
    (void)scratch;
    const bool tiled = n >= B::kPlainBitRevLimit;
    uint8_t* next = tiled ? bitRevTableLarge<B>(n, B::kTileBits, memory) : bitRevTable<B>(n, memory);
    uint8_t* end = largeOrderTablesLevel<B>(setup, n, sine, sineOrder, 0, next);
    if (tiled)
        setup->workBytes = int32_t(maxOf(setup->workBytes, B::kBitRevTilesBytes));
    return end;
}

// ---- sizes and set-up -----------------------------------------------------------

inline int64_t round64(int64_t x)
{
    return (x + 63) & ~int64_t(63);
}

template <class B>
int64_t factorTableBytes(int32_t order)
{
    const int64_t N = int64_t(1) << order;
    return order < B::kTwoLevelOrder ? round64(16 * (N / 4)) : round64(N / 128 + 8192);
}

inline bool validFlag(int32_t flag)
{
    return flag == 8 || flag == 4 || flag == 1 || flag == 2;
}

template <class B>
int32_t querySizes(int32_t order, int32_t flag, int32_t hint, uint32_t* setupBytes, uint32_t* initBytes,
                   int32_t* workBytes)
{
    (void)hint;
    if (uint32_t(order) > 30)
        return kFFTErrOrder;
    if (!setupBytes || !initBytes || !workBytes)
        return kFFTErrNull;
    if (!validFlag(flag))
        return kFFTErrFlag;
    if (order > kFFTMaxOrder)
        return kFFTErrOrder;
    if (order <= B::kRealCodeletMax)
    {
        *setupBytes = 200, *initBytes = 0, *workBytes = 0;
        return kFFTOk;
    }
    const int64_t N = int64_t(1) << order;
    const int64_t factors = 2 * factorTableBytes<B>(order) + 256;
    const int64_t init = order <= 10 ? 0 : round64(8 * (N / 4) + 8) + 64;
    if (order <= B::kComplexCodeletMax)
    {
        *setupBytes = uint32_t(factors), *initBytes = uint32_t(init), *workBytes = 0;
    }
    else if (order <= B::kRadix8Max)
    {
        *setupBytes = uint32_t(round64(16 * (N / 2) + 16) + round64(N / 2 + 4) + factors);
        *initBytes = uint32_t(init);
        *workBytes = int32_t(round64(16 * (N / 2)) + 64);
    }
    else
    {
        int32_t tables = 0, largeInit = 0, work = 0;
        largeOrderSizes<B>(order - 1, &tables, &largeInit, &work);
        *setupBytes = uint32_t(tables + factors);
        *initBytes = uint32_t(init + largeInit);
        *workBytes = work + 64;
    }
    return kFFTOk;
}

// Builds the shared tables of the AVX transforms of orders 6 and 7 (FFT/FFTReal_p.h).
template <class B>
void preparePassCodelet();

template <class B>
int32_t initSetup(CRealFFTSetup** out, int32_t order, int32_t flag, int32_t hint, uint8_t* memory,
                  uint8_t* init)
{
    if (!out)
        return kFFTErrNull;
    if (order < 0 || order > kFFTMaxOrder)
        return kFFTErrOrder;
    if (!memory)
        return kFFTErrNull;
    auto* setup = reinterpret_cast<CRealFFTSetup*>(alignUp64(memory));
    (void)zeroBytes<B>(setup, int32_t(sizeof(CRealFFTSetup)));
    setup->hint = uint32_t(hint);
    setup->order = order;
    const double N = double(int32_t(1) << order);
    switch (flag)
    {
    case 8: break;
    case 4: setup->scaleForward = setup->scaleInverse = 1, setup->scaleFactor = 1.0 / std::sqrt(N); break;
    case 1: setup->scaleForward = 1, setup->scaleFactor = 1.0 / N; break;
    case 2: setup->scaleInverse = 1, setup->scaleFactor = 1.0 / N; break;
    default: return kFFTErrFlag;
    }
    // The id is written last, once every table is in place: a record that failed
    // half-way never passes the transforms' check.
    if (order <= B::kRealCodeletMax)
    {
        setup->id = kFFTSetupId;
        *out = setup;
        return kFFTOk;
    }
    const double* sine = fftQuarterSineTable;
    int32_t sineOrder = 10;
    uint8_t* sineEnd = nullptr;
    if (order > 10)
    {
        if (!init)
            return kFFTErrNull;
        auto* table = reinterpret_cast<double*>(alignUp64(init));
        sineEnd = sinCosTable<B>(order, table);
        sine = table;
        sineOrder = order;
    }
    auto* afterHeader = reinterpret_cast<uint8_t*>(setup) + sizeof(CRealFFTSetup);
    const int32_t h = order - 1;
    uint8_t* next;
    if (order <= B::kComplexCodeletMax)
    {
        next = alignUp64(afterHeader);
        if constexpr (B::kAvx)
        {
            if (order >= 6)
                preparePassCodelet<B>();
        }
    }
    else if (order <= B::kRadix8Max)
    {
        setup->bitRevTable = reinterpret_cast<int32_t*>(afterHeader);
        uint8_t* twiddles = bitRevTable<B>(h, afterHeader);
        setup->twiddleTable = reinterpret_cast<double*>(twiddles);
        next = complexTwiddles<B>(h, sine, sineOrder, twiddles);
        setup->workBytes = int32_t(int64_t(16) << h);
    }
    else
    {
        setup->bitRevTable = reinterpret_cast<int32_t*>(afterHeader);
        next = largeOrderTables<B>(setup, h, sine, sineOrder, afterHeader, sineEnd);
    }
    setup->splitFactors = reinterpret_cast<double*>(next);
    uint8_t* merge = splitFactors<B>(order, sine, sineOrder, next);
    setup->mergeFactors = reinterpret_cast<double*>(merge);
    (void)mergeFactors<B>(order, sine, sineOrder, merge);
    setup->id = kFFTSetupId;
    *out = setup;
    return kFFTOk;
}

} // namespace
} // namespace zun::fft
