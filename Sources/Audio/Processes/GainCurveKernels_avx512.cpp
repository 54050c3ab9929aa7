// Built with -mavx512f -mfma alone: everything here has internal linkage and uses
// only intrinsics, so no inline function of another file is emitted in a copy
// that the linker could pick for the baseline build. The fused pass of
// GainCurveKernels_fma.cpp on eight lanes, operation for operation (the same
// bits as that build), for processors with AVX-512.
#include "Audio/Processes/GainCurveKernels_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

// The zero-masking forms of shifts and the square root with every lane kept: the
// plain ones merge into an undefined register, which g++ warns about.
namespace zun
{
namespace
{

using CCurve = CModAlphaCompModule::CCurve;
inline __m512d k(double v) noexcept
{
    return _mm512_set1_pd(v);
}
inline __m512d fma(__m512d a, __m512d b, __m512d c) noexcept
{
    return _mm512_fmadd_pd(a, b, c);
}
// Needs x positive and normal. Other lanes yield meaningless values, which chunks later
// overwrites. For x = 3 the added carry moves the exponent field from 1024 to 1025, and rebasing
// the remaining mantissa bits gives m = 0.75, so e = 2 and 0.75 * 4 = 3.
inline __m512d log2Normal(__m512d x) noexcept
{
    const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(kSqrt2Carry));
    const __m512d m = _mm512_castsi512_pd(_mm512_add_epi64(
        _mm512_and_si512(bits, _mm512_set1_epi64(0x000FFFFFFFFFFFFFll)), _mm512_set1_epi64(kHalfSqrt2Bits)));
    // The exponent field, placed in the low mantissa bits of 2^52, reads as 2^52 + field; the
    // subtraction leaves the unbiased exponent (1025 gives 2).
    const __m512d e =
        _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(_mm512_maskz_srli_epi64(0xFF, bits, 52),
                                                          _mm512_set1_epi64(0x4330000000000000ll))),
                      k(0x1p52 + 1023.0));
    const __m512d one = k(1.0);
    const __m512d s = _mm512_div_pd(_mm512_sub_pd(m, one), _mm512_add_pd(m, one));
    const __m512d z = _mm512_mul_pd(s, s), z2 = _mm512_mul_pd(z, z), z4 = _mm512_mul_pd(z2, z2);
    const __m512d a0 = fma(z, k(1.0 / 3), one), a1 = fma(z, k(1.0 / 7), k(1.0 / 5));
    const __m512d a2 = fma(z, k(1.0 / 11), k(1.0 / 9)), a3 = fma(z, k(1.0 / 15), k(1.0 / 13));
    // Eight terms of atanh(s) / s in powers of z, paired so that few steps wait on each other.
    // They suffice because m near 1 keeps |s| below 0.172.
    const __m512d p = fma(z4, fma(z2, a3, a2), fma(z2, a1, a0));
    return fma(_mm512_mul_pd(k(2.8853900817779268), s), p, e);
}
inline __m512d exp2InRange(__m512d t) noexcept
{
    // Adding 1.5 * 2^52 rounds t to the nearest integer, which stays in the low mantissa bits. For
    // t = -1.3, n = -1 and u = -0.3 ln 2, so the series gives about 0.812 and the scale 0.5.
    const __m512d shift = k(0x1.8p52);
    const __m512d shifted = _mm512_add_pd(t, shift);
    const __m512d n = _mm512_sub_pd(shifted, shift);
    const __m512d u = _mm512_mul_pd(_mm512_sub_pd(t, n), k(0.6931471805599453));
    const __m512d u2 = _mm512_mul_pd(u, u), u4 = _mm512_mul_pd(u2, u2), u8 = _mm512_mul_pd(u4, u4);
    const __m512d a0 = _mm512_add_pd(k(1.0), u), a1 = fma(u, k(1.0 / 6), k(0.5));
    const __m512d a2 = fma(u, k(1.0 / 120), k(1.0 / 24)), a3 = fma(u, k(1.0 / 5040), k(1.0 / 720));
    const __m512d a4 = fma(u, k(1.0 / 362880), k(1.0 / 40320));
    const __m512d a5 = fma(u2, k(1.0 / 3628800), a4);
    const __m512d p = fma(u8, a5, fma(u4, fma(u2, a3, a2), fma(u2, a1, a0)));
    // The shift drops all but the low 12 bits. With t in [-1022, 1023] the field is 1 to 2046, so
    // the scale is a normal number.
    const __m512i scale = _mm512_maskz_slli_epi64(
        0xFF, _mm512_add_epi64(_mm512_castpd_si512(shifted), _mm512_set1_epi64(1023)), 52);
    return _mm512_mul_pd(p, _mm512_castsi512_pd(scale));
}
// out holds exponents between the passes and the scalar path reads in again afterwards, so the two
// arrays must not overlap.
template <bool Inverse, bool Below>
uint32_t chunks(const CCurve& c, double quiet, const double* in, double* out, uint32_t n, CGainOfLevel scalar)
{
    const __m512d kneeStart = k(c.kneeStart), kneeEnd = k(c.kneeEnd), radius2 = k(c.radius2),
                  centreY = k(c.centreY);
    // For x = 0.5 and a threshold of -20, d is -6.02 + 20 = 13.98; with Below it is -13.98.
    const __m512d dScale = k(Below ? -6.020599913279624 : 6.020599913279624),
                  dOffset = k(Below ? c.threshold : -c.threshold);
    const __m512d toOctaves = k(Inverse ? -0.1660964047443681 : 0.1660964047443681);
    const __m512d slopeOctaves = k(c.slope * (Inverse ? -0.1660964047443681 : 0.1660964047443681));
    // Two passes over chunks, as the four-lane pass runs them.
    constexpr uint32_t kChunk = 128;
    // Lies above any eight-lane mask, hence the 16-bit entries.
    constexpr unsigned kAllQuiet = 256;
    uint16_t lanesOf[kChunk / 8]; // per group: kAllQuiet, or the lanes the scalar path takes
    for (uint32_t from = 0; from < n; from += kChunk)
    {
        const uint32_t to = n - from > kChunk ? from + kChunk : n;
        bool loud = false, odd = false;
        for (uint32_t i = from; i < to; i += 8)
        {
            // The last group may be partial: masked loads and stores (see the four-lane pass).
            const __mmask8 valid = n - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - i)) - 1);
            // Lanes past the end load as zero without touching memory there; with three levels
            // left, valid is 7.
            const __m512d x = _mm512_maskz_loadu_pd(valid, in + i);
            uint16_t& lanes = lanesOf[(i - from) / 8];
            // Ordered compares are false for NaN, so a NaN level is never quiet and reaches the
            // scalar path.
            const __mmask8 isQuiet = Below
                                         ? _mm512_cmp_pd_mask(x, k(quiet), _CMP_GE_OS)
                                         : (__mmask8)(_mm512_cmp_pd_mask(x, k(quiet), _CMP_LE_OS) &
                                                      _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GE_OS));
            if ((isQuiet & valid) == valid)
            {
                // These are finished gains, not exponents: the second pass must skip them, or 1
                // would become 2.
                _mm512_mask_storeu_pd(out + i, valid, k(1.0));
                lanes = kAllQuiet;
                continue;
            }
            loud = true;
            const __m512d d = fma(dScale, log2Normal(x), dOffset);
            const __mmask8 above = _mm512_cmp_pd_mask(d, kneeEnd, _CMP_GE_OS),
                           flat = _mm512_cmp_pd_mask(d, kneeStart, _CMP_LE_OS);
            __m512d t = _mm512_mul_pd(slopeOctaves, d);
            if ((above | flat) != 0xFF)
            {
                const __m512d q = _mm512_sub_pd(d, kneeStart);
                // The arc is centreY + sqrt(radius2 - q * q). Lanes outside the knee may take the
                // root of a negative number; the two blends below replace their NaN.
                const __m512d knee =
                    _mm512_add_pd(_mm512_maskz_sqrt_pd(0xFF, _mm512_fnmadd_pd(q, q, radius2)), centreY);
                t = _mm512_mask_blend_pd(above, _mm512_mul_pd(toOctaves, knee), t);
            }
            // Comes last so that flat wins over above when d equals both knee ends.
            t = _mm512_mask_blend_pd(flat | isQuiet, t, _mm512_setzero_pd());
            _mm512_mask_storeu_pd(out + i, valid, t);
            const __mmask8 inRange = _mm512_cmp_pd_mask(x, k(0x1p-1022), _CMP_GE_OS) &
                                     _mm512_cmp_pd_mask(x, k(1.7976931348623157e308), _CMP_LE_OS) &
                                     _mm512_cmp_pd_mask(t, k(-1022.0), _CMP_GE_OS) &
                                     _mm512_cmp_pd_mask(t, k(1023.0), _CMP_LE_OS);
            // NaN, infinite, zero, negative and subnormal levels fail inRange. Masking with valid
            // drops the zero-filled lanes past the end.
            lanes = uint16_t(~unsigned(inRange) & valid);
            odd = odd || lanes != 0;
        }
        for (uint32_t i = from; loud && i < to; i += 8)
        {
            if (lanesOf[(i - from) / 8] == kAllQuiet)
                continue;
            const __mmask8 valid = n - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - i)) - 1);
            // Lanes marked for the scalar path get a meaningless value here, so the scalar loop
            // has to run after this one.
            _mm512_mask_storeu_pd(out + i, valid, exp2InRange(_mm512_maskz_loadu_pd(valid, out + i)));
        }
        // The 0xFF mask turns kAllQuiet into no lanes. Each step clears the lowest set bit: 0b1010
        // visits lanes 1 and 3.
        for (uint32_t i = from; odd && i < to; i += 8)
            for (unsigned lanes = lanesOf[(i - from) / 8] & 0xFFu; lanes; lanes &= lanes - 1)
            {
                const uint32_t l = i + uint32_t(__builtin_ctz(lanes));
                out[l] = scalar(c, quiet, in[l]);
            }
    }
    return n;
}
} // namespace

const CGainChunks kGainChunks512[2][2] = {{&chunks<false, false>, &chunks<false, true>},
                                          {&chunks<true, false>, &chunks<true, true>}};
} // namespace zun
#else
namespace zun
{
// All four entries are null here, so a caller must not call through them.
const CGainChunks kGainChunks512[2][2] = {};
} // namespace zun
#endif
