// Bit-reversal permutations of complex values and the tile movers of the
// large-order driver. Values move as whole 16-byte units.
#pragma once

#include "FFT/FFTTraits_p.h"

namespace zun::fft
{
namespace
{

struct Value16
{
    double re, im;
};

inline Value16 loadValue(const double* data, int64_t index)
{
    return {data[2 * index], data[2 * index + 1]};
}

inline void storeValue(double* data, int64_t index, Value16 v)
{
    data[2 * index] = v.re;
    data[2 * index + 1] = v.im;
}

constexpr int kRev2[4] = {0, 2, 1, 3};

// A group is four runs of four values, one run in each quarter: (quarter b,
// offset a) of group p holds value b·M/4 + p + a. Reversal maps group p onto the
// group that its table entry names, transposed: (b, a) goes to (rev(a), rev(b)).
inline void readGroup(const double* data, int64_t quarter, int64_t p, Value16 (&g)[16])
{
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a)
            g[4 * b + a] = loadValue(data, b * quarter + p + a);
}

inline void writeGroupTransposed(double* data, int64_t quarter, int64_t q, const Value16 (&g)[16])
{
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a)
            storeValue(data, kRev2[a] * quarter + q + kRev2[b], g[4 * b + a]);
}

template <class B>
void bitReverseInPlace(double* data, int64_t count, const int32_t* table)
{
    if (count == 8)
    {
        const Value16 v1 = loadValue(data, 1), v3 = loadValue(data, 3);
        storeValue(data, 1, loadValue(data, 4));
        storeValue(data, 4, v1);
        storeValue(data, 3, loadValue(data, 6));
        storeValue(data, 6, v3);
        return;
    }
    const int64_t quarter = count / 4;
    for (int64_t g = count / 16 - 1; g >= 0; --g)
    {
        const int64_t p = 4 * g, q = table[g] / 2;
        if (q < p)
            continue;
        Value16 a[16];
        readGroup(data, quarter, p, a);
        if (q == p)
        {
            writeGroupTransposed(data, quarter, p, a);
            continue;
        }
        Value16 b[16];
        readGroup(data, quarter, q, b);
        writeGroupTransposed(data, quarter, q, a);
        writeGroupTransposed(data, quarter, p, b);
    }
}

template <class B>
void bitReverseCopy(const double* src, double* dst, int64_t count, const int32_t* table)
{
    if (count == 8)
    {
        constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i)
            storeValue(dst, i, loadValue(src, order[i]));
        return;
    }
    const int64_t quarter = count / 4;
    // Up to 65536 values the source is read in order; above, the destination is
    // written in order. The mapping is the same.
    const bool walkDestination = count > 65536;
    for (int64_t g = count / 16 - 1; g >= 0; --g)
    {
        const int64_t here = 4 * g, there = table[g] / 2;
        Value16 a[16];
        if (walkDestination)
        {
            readGroup(src, quarter, there, a);
            writeGroupTransposed(dst, quarter, here, a);
        }
        else
        {
            readGroup(src, quarter, here, a);
            writeGroupTransposed(dst, quarter, there, a);
        }
    }
}

// In-place reversal of the index bits of one block of 2^bits values, with the
// swap list of bitRevSwapPairs: x = t·h + 2w + l goes to l·h + 2·rev(w) + t.
template <class B>
void bitReverseBlock(double* data, int64_t count, const int32_t* list)
{
    if (count < 4)
        return;
    const int64_t h = count / 2;
    for (; *list > 0; list += 2)
    {
        const int64_t u = list[0] / 2, v = list[1] / 2;
        const Value16 u0 = loadValue(data, u), u1 = loadValue(data, u + 1), uh0 = loadValue(data, h + u),
                      uh1 = loadValue(data, h + u + 1);
        const Value16 v0 = loadValue(data, v), v1 = loadValue(data, v + 1), vh0 = loadValue(data, h + v),
                      vh1 = loadValue(data, h + v + 1);
        storeValue(data, u, v0);
        storeValue(data, u + 1, vh0);
        storeValue(data, h + u, v1);
        storeValue(data, h + u + 1, vh1);
        storeValue(data, v, u0);
        storeValue(data, v + 1, uh0);
        storeValue(data, h + v, u1);
        storeValue(data, h + v + 1, uh1);
    }
    // The self-reversed indices, starting with the 0 that ended the pairs.
    do
    {
        const int64_t u = *list / 2;
        const Value16 a = loadValue(data, u + 1);
        storeValue(data, u + 1, loadValue(data, h + u));
        storeValue(data, h + u, a);
        ++list;
    } while (*list != 0);
}

// rows x cols complex values, row r at src + r·stride values, into a contiguous tile.
template <class B>
void gatherTile(const double* src, double* tile, int64_t stride, int32_t rows, int32_t cols)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    for (int32_t r = 0; r < rows; ++r, tile += 2 * cols)
    {
        const double* row = src + 2 * r * stride;
        int32_t c = 0;
        for (; c + v <= cols; c += v)
        {
            V::store(tile + 2 * c, V::loadu(row + 2 * c));
            V::store(tile + 2 * c + v, V::loadu(row + 2 * c + v));
        }
        for (; c < cols; ++c)
            storeValue(tile, c, loadValue(row, c));
    }
}

// The reverse copy; with interleave each split run of the tile is written as
// interleaved complex values.
template <class B>
void scatterTile(double* dst, const double* tile, int64_t stride, int32_t rows, int32_t cols,
                 int32_t interleave)
{
    using V = typename B::V;
    constexpr int v = B::kLanes;
    const bool convert = B::kAvx ? interleave != 0 : interleave == 1;
    for (int32_t r = 0; r < rows; ++r, tile += 2 * cols)
    {
        double* row = dst + 2 * r * stride;
        int32_t c = 0;
        for (; c + v <= cols; c += v)
        {
            if (convert)
            {
                typename V::T a, b;
                V::interleave(V::load(tile + 2 * c), V::load(tile + 2 * c + v), a, b);
                V::storeu(row + 2 * c, a);
                V::storeu(row + 2 * c + v, b);
            }
            else
            {
                V::storeu(row + 2 * c, V::load(tile + 2 * c));
                V::storeu(row + 2 * c + v, V::load(tile + 2 * c + v));
            }
        }
        for (; c < cols; ++c)
            storeValue(row, c, loadValue(tile, c));
    }
}

} // namespace
} // namespace zun::fft
