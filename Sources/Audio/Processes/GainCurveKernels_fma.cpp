// Built with -mavx2 -mfma alone: everything here has internal linkage and uses
// only intrinsics, so no inline function of another file is emitted in a copy
// that the linker could pick for the baseline build. The same series as the
// two-lane pass, evaluated with fused multiply-adds on groups of four: fewer
// operations and roundings, so not the same bits, but every gain
// within the same bound of the library curve (1e-10 dB). GainCurveKernels_avx512.cpp
// repeats these steps on eight lanes, and GainCurveKernels_avx.cpp its constants
// and exponent steps: each file takes its own instruction set, so none may share
// an inline function with another.
#include "Audio/Processes/GainCurveKernels_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

using CCurve = CModAlphaCompModule::CCurve;

constexpr double kDbPerOctave = 6.020599913279624;
constexpr double kOctavesPerDb = 0.1660964047443681;
constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kLargest = 1.7976931348623157e308;

inline __m256d fma(__m256d a, __m256d b, __m256d c) noexcept
{
    return _mm256_fmadd_pd(a, b, c);
}

inline __m256d k(double v) noexcept
{
    return _mm256_set1_pd(v);
}

// log2 of positive normal x: exponent plus (2 / ln 2) atanh(s), s = (m - 1) / (m + 1)
// with m in [sqrt(1/2), sqrt(2)).
inline __m256d log2Normal(__m256d x) noexcept
{
    // m and e as a compare, halve and increment would leave them.
    const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(kSqrt2Carry));
    const __m256d m =
        _mm256_castsi256_pd(_mm256_add_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                             _mm256_set1_epi64x(kHalfSqrt2Bits)));
    // The biased exponents as doubles: exact through the 2^52 shift.
    const __m256d e =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52),
                                                          _mm256_set1_epi64x(0x4330000000000000ll))),
                      k(0x1p52 + 1023.0));
    const __m256d one = k(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s), z2 = _mm256_mul_pd(z, z), z4 = _mm256_mul_pd(z2, z2);
    const __m256d a0 = fma(z, k(1.0 / 3), one), a1 = fma(z, k(1.0 / 7), k(1.0 / 5));
    const __m256d a2 = fma(z, k(1.0 / 11), k(1.0 / 9)), a3 = fma(z, k(1.0 / 15), k(1.0 / 13));
    const __m256d p = fma(z4, fma(z2, a3, a2), fma(z2, a1, a0));
    return fma(_mm256_mul_pd(k(2.8853900817779268), s), p, e);
}

// 2^t for t in [-1022, 1023].
inline __m256d exp2InRange(__m256d t) noexcept
{
    const __m256d shift = k(0x1.8p52);
    const __m256d shifted = _mm256_add_pd(t, shift);
    const __m256d n = _mm256_sub_pd(shifted, shift);
    const __m256d u = _mm256_mul_pd(_mm256_sub_pd(t, n), k(0.6931471805599453));
    const __m256d u2 = _mm256_mul_pd(u, u), u4 = _mm256_mul_pd(u2, u2), u8 = _mm256_mul_pd(u4, u4);
    const __m256d a0 = _mm256_add_pd(k(1.0), u), a1 = fma(u, k(1.0 / 6), k(0.5));
    const __m256d a2 = fma(u, k(1.0 / 120), k(1.0 / 24)), a3 = fma(u, k(1.0 / 5040), k(1.0 / 720));
    const __m256d a4 = fma(u, k(1.0 / 362880), k(1.0 / 40320));
    const __m256d a5 = fma(u2, k(1.0 / 3628800), a4);
    const __m256d p = fma(u8, a5, fma(u4, fma(u2, a3, a2), fma(u2, a1, a0)));
    // n + 1023 sits in the low bits of the shifted value: move it to the exponent.
    const __m256i scale =
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
}

template <bool Inverse, bool Below>
uint32_t chunks(const CCurve& c, double quiet, const double* in, double* out, uint32_t n, CGainOfLevel scalar)
{
    const __m256d smallest = k(kSmallestNormal), largest = k(kLargest);
    const __m256d kneeStart = k(c.kneeStart), kneeEnd = k(c.kneeEnd), radius2 = k(c.radius2),
                  centreY = k(c.centreY);
    // d = +-(6.02 log2 x - T): one fused step from the logarithm.
    const __m256d dScale = k(Below ? -kDbPerOctave : kDbPerOctave),
                  dOffset = k(Below ? c.threshold : -c.threshold);
    // The exponent of 2 is y / 6.02, negated for the inverse gain: the slope and
    // this scale in one factor for the straight part.
    const __m256d toOctaves = k(Inverse ? -kOctavesPerDb : kOctavesPerDb);
    const __m256d slopeOctaves = k(c.slope * (Inverse ? -kOctavesPerDb : kOctavesPerDb));
    const __m256d lowest = k(-1022.0), highest = k(1023.0);
    const __m256d quietLevel = k(quiet), zero = _mm256_setzero_pd(), unity = k(1.0);
    // The last group of a block is a partial one with masked loads and stores, so
    // that every level of the block takes this pass: a gain then does not depend
    // on where the block ends.
    // In chunks, two passes: levels to exponents, then exponents to gains. One
    // pass chains too many operations per group for the core to overlap enough
    // groups; each half is short enough. Every lane does the same operations as
    // in one pass, so the gains keep their bits.
    const __m256i laneIndex = _mm256_set_epi64x(3, 2, 1, 0);
    constexpr uint32_t kChunk = 64;
    constexpr unsigned kAllQuiet = 16;
    unsigned char lanesOf[kChunk / 4]; // per group: kAllQuiet, or the lanes the scalar path takes
    for (uint32_t from = 0; from < n; from += kChunk)
    {
        const uint32_t to = n - from > kChunk ? from + kChunk : n;
        bool loud = false, odd = false;
        // Pass 1: out holds each group's exponents.
        for (uint32_t i = from; i < to; i += 4)
        {
            const bool whole = n - i >= 4;
            const unsigned valid = whole ? 15u : (1u << (n - i)) - 1;
            const __m256i partMask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t(n - i)), laneIndex);
            const __m256d x = whole ? _mm256_loadu_pd(in + i) : _mm256_maskload_pd(in + i, partMask);
            unsigned char& lanes = lanesOf[(i - from) / 4];
            const auto store = [&](__m256d y)
            {
                if (whole)
                    _mm256_storeu_pd(out + i, y);
                else
                    _mm256_maskstore_pd(out + i, partMask, y);
            };
            const __m256d isQuiet = Below ? _mm256_cmp_pd(x, quietLevel, _CMP_GE_OS)
                                          : _mm256_and_pd(_mm256_cmp_pd(x, quietLevel, _CMP_LE_OS),
                                                          _mm256_cmp_pd(x, zero, _CMP_GE_OS));
            if ((unsigned(_mm256_movemask_pd(isQuiet)) & valid) == valid)
            {
                lanes = kAllQuiet;
                store(unity);
                continue;
            }
            loud = true;
            const __m256d d = fma(dScale, log2Normal(x), dOffset);
            const __m256d above = _mm256_cmp_pd(d, kneeEnd, _CMP_GE_OS),
                          flat = _mm256_cmp_pd(d, kneeStart, _CMP_LE_OS);
            __m256d t = _mm256_mul_pd(slopeOctaves, d);
            // The arc only where a lane is inside the knee (a square root is slow).
            if (_mm256_movemask_pd(_mm256_or_pd(above, flat)) != 15)
            {
                const __m256d q = _mm256_sub_pd(d, kneeStart);
                const __m256d knee = _mm256_add_pd(_mm256_sqrt_pd(_mm256_fnmadd_pd(q, q, radius2)), centreY);
                t = _mm256_blendv_pd(_mm256_mul_pd(toOctaves, knee), t, above);
            }
            // +0 below the knee and for quiet lanes: their gain comes out exactly 1.
            t = _mm256_andnot_pd(_mm256_or_pd(flat, isQuiet), t);
            store(t);
            // Lanes whose level is not a positive normal number or whose exponent
            // leaves the inline range take the scalar path, each alone, so that a
            // lane's gain does not depend on its neighbours (nor on the lane count).
            const __m256d inRange = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(x, smallest, _CMP_GE_OS), _mm256_cmp_pd(x, largest, _CMP_LE_OS)),
                _mm256_and_pd(_mm256_cmp_pd(t, lowest, _CMP_GE_OS), _mm256_cmp_pd(t, highest, _CMP_LE_OS)));
            lanes = static_cast<unsigned char>(~unsigned(_mm256_movemask_pd(inRange)) & valid);
            odd = odd || lanes != 0;
        }
        // Pass 2: the exponents to gains, then the lanes of the scalar path.
        for (uint32_t i = from; loud && i < to; i += 4)
        {
            if (lanesOf[(i - from) / 4] == kAllQuiet)
                continue;
            if (n - i >= 4)
                _mm256_storeu_pd(out + i, exp2InRange(_mm256_loadu_pd(out + i)));
            else
            {
                const __m256i partMask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t(n - i)), laneIndex);
                _mm256_maskstore_pd(out + i, partMask, exp2InRange(_mm256_maskload_pd(out + i, partMask)));
            }
        }
        for (uint32_t i = from; odd && i < to; i += 4)
            for (unsigned lanes = lanesOf[(i - from) / 4] & 15u; lanes; lanes &= lanes - 1)
            {
                const uint32_t l = i + uint32_t(__builtin_ctz(lanes));
                out[l] = scalar(c, quiet, in[l]);
            }
    }
    return n;
}

} // namespace

const CGainChunks kGainChunksFma[2][2] = {{&chunks<false, false>, &chunks<false, true>},
                                          {&chunks<true, false>, &chunks<true, true>}};

} // namespace zun
#else
namespace zun
{
const CGainChunks kGainChunksFma[2][2] = {};
} // namespace zun
#endif
