// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build.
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

// The integer steps on both halves (AVX has no 256-bit integer shifts).
inline __m256d exponentsAsDoubles(__m256d x) noexcept
{
    // The shift keeps the sign bit above the exponent, so the result is a plain biased exponent
    // only for positive x.
    const __m128i lo = _mm_srli_epi64(_mm_castpd_si128(_mm256_castpd256_pd128(x)), 52);
    const __m128i hi = _mm_srli_epi64(_mm_castpd_si128(_mm256_extractf128_pd(x, 1)), 52);
    const __m256d biased =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(lo)), _mm_castsi128_pd(hi), 1);
    // Or'ing an integer below 2^52 into the bits of 2^52 gives 2^52 plus that integer. For x = 8
    // the biased exponent is 1026, and subtracting 2^52 + 1023 leaves 3.
    return _mm256_sub_pd(_mm256_or_pd(biased, _mm256_castsi256_pd(_mm256_set1_epi64x(0x4330000000000000ll))),
                         _mm256_set1_pd(0x1p52 + 1023.0));
}

// Each lane must be positive, finite and normal; chunks checks this before the call. The
// operations keep the order of the two-lane version, since regrouping them would change the bits.
inline __m256d log2Normal(__m256d x) noexcept
{
    __m256d m = _mm256_or_pd(_mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x000FFFFFFFFFFFFFll))),
                             _mm256_castsi256_pd(_mm256_set1_epi64x(0x3FF0000000000000ll)));
    __m256d e = exponentsAsDoubles(x);
    // For x = 12, m = 1.5 and e = 3; m exceeds sqrt(2), so it becomes 0.75 and e becomes 4. Then s
    // = -1/7 and the result is 4 - 0.415 = 3.585.
    const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OS);
    m = _mm256_or_pd(_mm256_and_pd(high, _mm256_mul_pd(m, _mm256_set1_pd(0.5))), _mm256_andnot_pd(high, m));
    e = _mm256_add_pd(e, _mm256_and_pd(high, _mm256_set1_pd(1.0)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one)), z = _mm256_mul_pd(s, s);
    const __m256d z2 = _mm256_mul_pd(z, z), z4 = _mm256_mul_pd(z2, z2);
    const __m256d a0 = _mm256_add_pd(one, _mm256_mul_pd(z, _mm256_set1_pd(1.0 / 3)));
    const __m256d a1 = _mm256_add_pd(_mm256_set1_pd(1.0 / 5), _mm256_mul_pd(z, _mm256_set1_pd(1.0 / 7)));
    const __m256d a2 = _mm256_add_pd(_mm256_set1_pd(1.0 / 9), _mm256_mul_pd(z, _mm256_set1_pd(1.0 / 11)));
    const __m256d a3 = _mm256_add_pd(_mm256_set1_pd(1.0 / 13), _mm256_mul_pd(z, _mm256_set1_pd(1.0 / 15)));
    const __m256d p = _mm256_add_pd(_mm256_add_pd(a0, _mm256_mul_pd(z2, a1)),
                                    _mm256_mul_pd(z4, _mm256_add_pd(a2, _mm256_mul_pd(z2, a3))));
    return _mm256_add_pd(e, _mm256_mul_pd(_mm256_set1_pd(2.8853900817779268), _mm256_mul_pd(s, p)));
}

// Each lane must lie in [-1022, 1023]. For t = -2.3, n = -2 and u = -0.208, so the series gives
// 0.812 and the scale 2^-2 makes it 0.203.
inline __m256d exp2InRange(__m256d t) noexcept
{
    const __m256d shift = _mm256_set1_pd(0x1.8p52);
    const __m256d shifted = _mm256_add_pd(t, shift);
    // This rounds only if the add and the subtract both happen as written; a floating-point mode
    // that cancels them would leave n = t.
    const __m256d n = _mm256_sub_pd(shifted, shift);
    const __m256d u = _mm256_mul_pd(_mm256_sub_pd(t, n), _mm256_set1_pd(0.6931471805599453));
    const __m256d u2 = _mm256_mul_pd(u, u), u4 = _mm256_mul_pd(u2, u2), u8 = _mm256_mul_pd(u4, u4);
    const __m256d a0 = _mm256_add_pd(_mm256_set1_pd(1.0), u);
    const __m256d a1 = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 6)));
    const __m256d a2 = _mm256_add_pd(_mm256_set1_pd(1.0 / 24), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 120)));
    const __m256d a3 = _mm256_add_pd(_mm256_set1_pd(1.0 / 720), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 5040)));
    const __m256d a4 =
        _mm256_add_pd(_mm256_set1_pd(1.0 / 40320), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 362880)));
    const __m256d a5 = _mm256_mul_pd(u2, _mm256_set1_pd(1.0 / 3628800));
    const __m256d p =
        _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a0, _mm256_mul_pd(u2, a1)),
                                    _mm256_mul_pd(u4, _mm256_add_pd(a2, _mm256_mul_pd(u2, a3)))),
                      _mm256_mul_pd(u8, _mm256_add_pd(a4, a5)));
    // n + 1023 sits in the low bits of the shifted value: move it to the exponent.
    const __m128i one023 = _mm_set1_epi64x(1023);
    // Shifting left by 52 keeps just the low 12 bits, which drops the shift constant's own
    // exponent. Over the allowed range n + 1023 runs from 1 to 2046, a normal exponent.
    const __m128i lo =
        _mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(_mm256_castpd256_pd128(shifted)), one023), 52);
    const __m128i hi =
        _mm_slli_epi64(_mm_add_epi64(_mm_castpd_si128(_mm256_extractf128_pd(shifted, 1)), one023), 52);
    const __m256d scale =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(lo)), _mm_castsi128_pd(hi), 1);
    return _mm256_mul_pd(p, scale);
}

// Turns levels into gains in whole chunks of 64 and returns how many samples it wrote: 192 for n =
// 200, leaving the last 8 to the caller. Below measures the distance under the threshold instead
// of over it, and Inverse negates the curve's decibels. in and out may be the same array, since
// each group of four is read before its outputs are stored.
template <bool Inverse, bool Below>
uint32_t chunks(const CCurve& c, double quiet, const double* in, double* out, uint32_t n, CGainOfLevel scalar)
{
    const __m256d smallest = _mm256_set1_pd(kSmallestNormal), largest = _mm256_set1_pd(kLargest);
    const __m256d threshold = _mm256_set1_pd(c.threshold), kneeStart = _mm256_set1_pd(c.kneeStart),
                  kneeEnd = _mm256_set1_pd(c.kneeEnd), slope = _mm256_set1_pd(c.slope),
                  radius2 = _mm256_set1_pd(c.radius2), centreY = _mm256_set1_pd(c.centreY);
    const __m256d lowest = _mm256_set1_pd(-1022.0), highest = _mm256_set1_pd(1023.0);
    const __m256d quietLevel = _mm256_set1_pd(quiet), zero = _mm256_setzero_pd(), unity = _mm256_set1_pd(1.0);
    constexpr uint32_t kChunk = 64;
    bool done[kChunk / 4];
    uint32_t i = 0;
    for (; i + kChunk <= n; i += kChunk)
    {
        // Pass 1: out holds each group's exponents, or its gains where done.
        for (uint32_t j = 0; j < kChunk; j += 4)
        {
            const __m256d x = _mm256_loadu_pd(in + i + j);
            // The comparisons are ordered, so a NaN is never quiet and falls through to the scalar
            // path.
            const __m256d isQuiet = Below ? _mm256_cmp_pd(x, quietLevel, _CMP_GE_OS)
                                          : _mm256_and_pd(_mm256_cmp_pd(x, quietLevel, _CMP_LE_OS),
                                                          _mm256_cmp_pd(x, zero, _CMP_GE_OS));
            done[j / 4] = true;
            // 15 means all four lanes. A group with only some quiet lanes goes on, and those lanes
            // are forced to unity further down.
            if (_mm256_movemask_pd(isQuiet) == 15)
            {
                _mm256_storeu_pd(out + i + j, unity);
                continue;
            }
            // Recomputes the whole group from in, even when one lane alone is out of range, so
            // scalar has to follow the same curve.
            const auto alone = [&]
            {
                for (uint32_t l = 0; l < 4; ++l)
                    out[i + j + l] = scalar(c, quiet, in[i + j + l]);
            };
            // Zero, subnormal, negative, infinite and NaN lanes fail here, as log2Normal cannot
            // take them.
            if (_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(x, smallest, _CMP_GE_OS),
                                                 _mm256_cmp_pd(x, largest, _CMP_LE_OS))) != 15)
            {
                alone();
                continue;
            }
            const __m256d level = _mm256_mul_pd(_mm256_set1_pd(kDbPerOctave), log2Normal(x));
            const __m256d d = Below ? _mm256_sub_pd(threshold, level) : _mm256_sub_pd(level, threshold);
            const __m256d above = _mm256_cmp_pd(d, kneeEnd, _CMP_GE_OS),
                          flat = _mm256_cmp_pd(d, kneeStart, _CMP_LE_OS);
            __m256d y = _mm256_and_pd(above, _mm256_mul_pd(slope, d));
            // The square root is skipped when no lane lies strictly inside the knee.
            if (_mm256_movemask_pd(_mm256_or_pd(above, flat)) != 15)
            {
                const __m256d k = _mm256_sub_pd(d, kneeStart);
                // The knee is a circular arc. Lanes outside it may take the root of a negative
                // number; the resulting NaN is masked away by above here and by flat below.
                const __m256d knee =
                    _mm256_add_pd(_mm256_sqrt_pd(_mm256_sub_pd(radius2, _mm256_mul_pd(k, k))), centreY);
                y = _mm256_or_pd(y, _mm256_andnot_pd(above, knee));
            }
            // Flat wins over above: with kneeStart equal to kneeEnd, a d exactly there gives 0.
            y = _mm256_andnot_pd(flat, y);
            if (Inverse)
                y = _mm256_xor_pd(y, _mm256_set1_pd(-0.0));
            // Quiet lanes get exponent 0, which exp2InRange turns into exactly 1, the same as the
            // all-quiet shortcut.
            const __m256d t = _mm256_andnot_pd(isQuiet, _mm256_mul_pd(y, _mm256_set1_pd(kOctavesPerDb)));
            if (_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(t, lowest, _CMP_GE_OS),
                                                 _mm256_cmp_pd(t, highest, _CMP_LE_OS))) != 15)
            {
                alone();
                continue;
            }
            _mm256_storeu_pd(out + i + j, t);
            // Cleared only once out holds exponents; pass 2 would otherwise raise 2 to a finished
            // gain.
            done[j / 4] = false;
        }
        // Pass 2: the exponents to gains.
        for (uint32_t j = 0; j < kChunk; j += 4)
            if (!done[j / 4])
                _mm256_storeu_pd(out + i + j, exp2InRange(_mm256_loadu_pd(out + i + j)));
    }
    return i;
}

} // namespace

// Indexed [Inverse][Below], so [1][0] is the inverse curve above the threshold.
const CGainChunks kGainChunksAvx[2][2] = {{&chunks<false, false>, &chunks<false, true>},
                                          {&chunks<true, false>, &chunks<true, true>}};

} // namespace zun
#else
namespace zun
{
// The empty initialiser makes all four entries null.
const CGainChunks kGainChunksAvx[2][2] = {};
} // namespace zun
#endif
