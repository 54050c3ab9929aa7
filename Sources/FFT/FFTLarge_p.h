// The large-order driver: a cache-blocked decimation-in-time FFT of 2^n complex
// values. The array is brought into bit-reversed order, cut into 2^L blocks that
// are transformed one by one (by the block sub-FFT, or one level down), and the
// last L stages run on tiles of a few columns of all blocks, gathered into the
// work buffer, passed through twiddle passes and scattered back.
#pragma once

#include "FFT/FFTMemoryKernels_p.h"
#include "FFT/FFTRadix8_p.h"
#include "FFT/FFTTables_p.h"

namespace zun::fft
{
namespace
{

// Tiles of 2^b x 2^b values: tile i (columns i·2^b of every row) goes, transposed
// and reversed within, to the columns that its table entry names.
template <class B>
void tiledBitReverseInPlace(double* data, int32_t n, const int32_t* table, double* work)
{
    constexpr int b = B::kTileBits;
    constexpr int32_t side = 1 << b;
    const int64_t rowStride = (int64_t(1) << n) >> b;
    const int64_t tiles = int64_t(1) << (n - 2 * b);
    const int32_t* swapList = table + tiles;
    double* tileA = work;
    double* tileB = work + 2 * side * side;
    for (int64_t i = 0; i < tiles; ++i)
    {
        const int64_t own = i * side, partner = table[i];
        if (partner < own)
            continue;
        gatherTile<B>(data + 2 * own, tileA, rowStride, side, side);
        bitReverseBlock<B>(tileA, int64_t(side) * side, swapList);
        if (partner == own)
        {
            scatterTile<B>(data + 2 * own, tileA, rowStride, side, side, 0);
            continue;
        }
        gatherTile<B>(data + 2 * partner, tileB, rowStride, side, side);
        bitReverseBlock<B>(tileB, int64_t(side) * side, swapList);
        scatterTile<B>(data + 2 * partner, tileA, rowStride, side, side, 0);
        scatterTile<B>(data + 2 * own, tileB, rowStride, side, side, 0);
    }
}

template <class B>
void copyLong(const double* src, double* dst, int64_t doubles, int64_t chunkBytes)
{
    const int64_t chunk = chunkBytes / 8;
    for (int64_t at = 0; at < doubles; at += chunk)
    {
        const int64_t piece = doubles - at < chunk ? doubles - at : chunk;
        (void)copyBytes<B>(src + at, dst + at, int32_t(piece * 8));
    }
}

// dst[x] = src[rev_n(x)], in place when src equals dst.
template <class B>
void bitReverseStep(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n, double* work)
{
    const int64_t count = int64_t(1) << n;
    const int32_t* table = setup->bitRevTable;
    if (n < B::kPlainBitRevLimit)
    {
        if (src == dst)
            bitReverseInPlace<B>(dst, count, table);
        else if (B::kCopyThenPermutePlain && (n == 17 || n == 18))
        {
            copyLong<B>(src, dst, 2 * count, int64_t(1) << 30);
            bitReverseInPlace<B>(dst, count, table);
        }
        else
            bitReverseCopy<B>(src, dst, count, table);
        return;
    }
    if (src != dst && n < B::kGatherBelow)
    {
        constexpr int b = B::kTileBits;
        constexpr int32_t side = 1 << b;
        const int64_t rowStride = count >> b;
        const int64_t tiles = int64_t(1) << (n - 2 * b);
        for (int64_t i = 0; i < tiles; ++i)
        {
            gatherTile<B>(src + 2 * int64_t(table[i]), work, rowStride, side, side);
            bitReverseBlock<B>(work, int64_t(side) * side, table + tiles);
            scatterTile<B>(dst + 2 * i * side, work, rowStride, side, side, 0);
        }
        return;
    }
    if (src != dst)
        copyLong<B>(src, dst, 2 * count, B::kCopyChunk);
    tiledBitReverseInPlace<B>(dst, n, table, work);
}

template <class B, bool Inv>
void largeLevel(const CRealFFTSetup* setup, double* data, int32_t n, int32_t level, double* work)
{
    const int L = B::outerStages(n), m = n - L;
    const int64_t blockLength = int64_t(1) << m;
    const int32_t blocks = 1 << L;
    const bool scaled = Inv ? setup->scaleInverse != 0 : setup->scaleForward != 0;
    for (int32_t b = 0; b < blocks; ++b)
    {
        double* block = data + 2 * b * blockLength;
        // At most two levels occur; the bound keeps the recursion finite for the compiler.
        if (m > B::kLargestLeaf && level < 2)
            largeLevel<B, Inv>(setup, block, m, level + 1, work);
        else
        {
            radix8Block<B, Inv>(block, blockLength, setup->twiddleTable, work);
            // Scaled right after the block's transform, while it is in the cache.
            if (scaled)
                scaleLong<B>(block, 2 * blockLength, setup->scaleFactor);
        }
    }
    const int32_t width = 1 << (B::outerTileOrder(n) - L);
    const Plan plan = outerPlan(L);
    const double* table = setup->outerTwiddles[level];
    double* tile = work;
    for (int64_t c0 = 0; c0 < blockLength; c0 += width)
    {
        gatherTile<B>(data + 2 * c0, tile, blockLength, blocks, width);
        int32_t span = width, groups = blocks;
        for (int p = 0; p < plan.count; ++p)
        {
            const int R = plan.radix[p];
            groups /= R;
            if (R == 4)
            {
                radix4TwiddlePass<B, Inv>(tile, span, groups, table);
                table += groups == 1 ? 2 * int64_t(span) : 6 * int64_t(span);
            }
            else
            {
                radix8TwiddlePass<B, Inv>(tile, span, groups, table);
                table += 14 * int64_t(span);
            }
            span *= R;
        }
        // Only the top level returns to interleaved values.
        scatterTile<B>(data + 2 * c0, tile, blockLength, blocks, width, level == 0 ? 1 : 0);
    }
}

template <class B, bool Inv>
void largeTransform(const CRealFFTSetup* setup, const double* src, double* dst, int32_t n, double* work)
{
    bitReverseStep<B>(setup, src, dst, n, work);
    largeLevel<B, Inv>(setup, dst, n, 0, work);
}

} // namespace
} // namespace zun::fft
