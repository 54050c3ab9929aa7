// What distinguishes the four kernel builds: vector width, the order ranges of the
// transform paths, pass plans and the thresholds of the memory kernels. The
// kernels are templates over one of these records.
#pragma once

#include "FFT/FFTBuilds_p.h"
#include "FFT/FFTVector_p.h"

namespace zun::fft
{
namespace
{

enum class CopyKind
{
    Generic, // forward 64-byte blocks, streaming threshold per core
    Sse,     // SSSE3 and SSE4.1: direction by page offsets, shifted loads
    Avx,
};

struct TraitsTwoLane
{
    using V = V2;
    static constexpr int kLanes = 2;
    static constexpr int kVecAlign = 16;
    static constexpr bool kAvx = false;
    static constexpr int kRealCodeletMax = 5;    // real orders run by one real codelet
    static constexpr int kComplexCodeletMax = 6; // real orders run by one complex codelet
};

struct TraitsGeneric : TraitsTwoLane
{
    static constexpr CopyKind kCopy = CopyKind::Generic;
    static constexpr int kRadix8Max = 15;
    static constexpr int kTwoLevelOrder = 18;
    static constexpr int kPlainBitRevLimit = 19; // complex orders below use the plain table
    static constexpr int kTileBits = 6;
    static constexpr int kLargestLeaf = 14;
    static constexpr int kBitRevTilesBytes = 131072;
    static constexpr int kGatherBelow = 0; // out-of-place tiled orders below this gather tiles
    static constexpr int64_t kCopyChunk = int64_t(8) << 20;
    static constexpr bool kCopyThenPermutePlain = true; // m = 17, 18 out of place

    static int outerStages(int n) { return n < 15 ? 0 : n <= 18 ? 4 : n <= 20 ? 6 : 8; }
    static int outerTileOrder(int n) { return n < 15 ? 0 : n == 15 ? 8 : n <= 18 ? 10 : n <= 20 ? 13 : 14; }
    static constexpr int firstRadix(int m) { return (m == 4 || m == 6) ? 4 : 8; }
    static constexpr int nextRadix(int m, int done)
    {
        const int left = m - done;
        return (left == 2 || left == 4) ? 4 : 8;
    }
};

#if defined(__x86_64__)

struct TraitsSse : TraitsTwoLane
{
    static constexpr CopyKind kCopy = CopyKind::Sse;
    static constexpr int kRadix8Max = 17;
    static constexpr int kPlainBitRevLimit = 18;
    static constexpr int kTileBits = 5;
    static constexpr int kLargestLeaf = 16;
    static constexpr int kBitRevTilesBytes = 32768;
    static constexpr bool kCopyThenPermutePlain = false;

    static constexpr int firstRadix(int m)
    {
        return (m == 4 || m == 5 || m == 7 || m == 8 || m == 10) ? 4 : 8;
    }
    static constexpr int nextRadix(int m, int done)
    {
        const int left = m - done;
        return (left == 2 || left == 4 || left == 5 || left == 7) ? 4 : 8;
    }
};

struct TraitsSsse3 : TraitsSse
{
    static constexpr int kTwoLevelOrder = 17;
    static constexpr int kGatherBelow = 22;
    static constexpr int64_t kCopyChunk = int64_t(64) << 20;

    static int outerStages(int n) { return n < 17 ? 0 : n <= 19 ? 6 : n == 20 ? 7 : 8; }
    static int outerTileOrder(int n) { return n < 17 ? 0 : n <= 19 ? 10 : n == 20 ? 11 : 13; }
};

struct TraitsSse41 : TraitsSse
{
    static constexpr int kTwoLevelOrder = 19;
    static constexpr int kGatherBelow = 23;
    static constexpr int64_t kCopyChunk = int64_t(128) << 20;

    static int outerStages(int n) { return n < 17 ? 0 : n <= 18 ? 6 : 8; }
    static int outerTileOrder(int n) { return n < 17 ? 0 : n <= 18 ? 10 : 13; }
};

#endif

#if defined(__AVX__)

struct TraitsAvx
{
    using V = V4;
    static constexpr int kLanes = 4;
    static constexpr int kVecAlign = 32;
    static constexpr bool kAvx = true;
    static constexpr CopyKind kCopy = CopyKind::Avx;
    static constexpr int kRealCodeletMax = 4;
    static constexpr int kComplexCodeletMax = 7;
    static constexpr int kRadix8Max = 18;
    static constexpr int kTwoLevelOrder = 17;
    static constexpr int kPlainBitRevLimit = 18;
    static constexpr int kTileBits = 5;
    static constexpr int kLargestLeaf = 17;
    static constexpr int kBitRevTilesBytes = 32768;
    static constexpr int kGatherBelow = 23;
    static constexpr int64_t kCopyChunk = int64_t(128) << 20;
    static constexpr bool kCopyThenPermutePlain = false;

    static int outerStages(int n) { return n < 18 ? 0 : n <= 21 ? 4 : 8; }
    static int outerTileOrder(int n) { return n < 18 ? 0 : n <= 21 ? 9 : 13; }
    static constexpr int firstRadix(int m) { return (m == 4 || m >= 11) ? 4 : 8; }
    static constexpr int nextRadix(int m, int done)
    {
        const int left = m - done;
        if (left == 2 || left == 4)
            return 4;
        if (m < 11)
            return 8;
        if (m % 2 == 0)
            return 4;
        if (m == 11)
            return done < 5 ? 8 : 4;
        return (m >= 15 && done == 8) ? 4 : 8;
    }
};

#endif

// The radices of the passes of the complex FFT of 2^m points, first pass first.
struct Plan
{
    int count = 0;
    int radix[16] = {};
};

template <class B>
constexpr Plan makePlan(int m)
{
    Plan plan;
    if (m < 2)
        return plan;
    if (m == 2 || m == 3)
    {
        plan.radix[plan.count++] = 1 << m;
        return plan;
    }
    int done = B::firstRadix(m) == 4 ? 2 : 3;
    plan.radix[plan.count++] = 1 << done;
    while (done < m)
    {
        const int bits = B::nextRadix(m, done) == 4 ? 2 : 3;
        plan.radix[plan.count++] = 1 << bits;
        done += bits;
    }
    return plan;
}

} // namespace
} // namespace zun::fft
