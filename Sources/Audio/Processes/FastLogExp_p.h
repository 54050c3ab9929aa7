// Base-2 logarithm and power for the gain computers, two values at a time and
// without the C library, whose calls cost more than the rest of a gain computer.
// Plain multiplies and adds in a fixed order (never fused), so every build gets
// the same bits. Error bounds (tested against the library over the whole range):
//   log2 of a positive normal x: within 1e-13 max(1, |log2 x|) (6e-13 dB of a
//                                  level between -6000 and +6000 dB);
//   2^t for t in [-1022, 1023]:    within 1e-12 relative (1e-11 dB of a gain).
// A gain computer built on them stays within 1e-10 dB of one built on the library.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun::fastmath
{

constexpr double kSmallestNormal = 0x1p-1022;
constexpr double kLargest = 1.7976931348623157e308;

// x must be positive, finite and normal.
inline double log2Normal(double x) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    int64_t e = int64_t(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    // m in [sqrt(1/2), sqrt(2)): |s| <= 0.1716 below.
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++e;
    }
    // log2 m = (2 / ln 2) atanh(s) = (2 / ln 2) s (1 + z/3 + ... + z^7/15 + ...), z = s^2,
    // the polynomial by Estrin's scheme: a short chain of dependent operations.
    const double s = (m - 1.0) / (m + 1.0), z = s * s, z2 = z * z, z4 = z2 * z2;
    const double p = ((1.0 + z * (1.0 / 3)) + z2 * ((1.0 / 5) + z * (1.0 / 7))) +
                     z4 * (((1.0 / 9) + z * (1.0 / 11)) + z2 * ((1.0 / 13) + z * (1.0 / 15)));
    return double(e) + 2.8853900817779268 * (s * p);
}

// 2^t for t in [-1022, 1023] (the caller keeps it there).
inline double exp2InRange(double t) noexcept
{
    // Round to nearest by the 1.5 x 2^52 shift (exact for |t| < 2^51).
    const double n = (t + 0x1.8p52) - 0x1.8p52;
    const double u = (t - n) * 0.6931471805599453; // |u| <= ln 2 / 2
    // e^u by its Taylor series to u^10 / 10!, by Estrin's scheme.
    const double u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
    const double p = (((1.0 + u) + u2 * (0.5 + u * (1.0 / 6))) +
                      u4 * (((1.0 / 24) + u * (1.0 / 120)) + u2 * ((1.0 / 720) + u * (1.0 / 5040)))) +
                     u8 * (((1.0 / 40320) + u * (1.0 / 362880)) + u2 * (1.0 / 3628800));
    return p * std::bit_cast<double>(uint64_t(int64_t(n) + 1023) << 52);
}

#if defined(__SSE2__)
// The same two functions on both lanes, operation for operation.
// GainCurveKernels_avx.cpp writes this again four lanes wide, since a file built
// with -mavx must not emit its own copy of an inline function of this header.
inline __m128d log2Normal(__m128d x) noexcept
{
    const __m128i bits = _mm_castpd_si128(x);
    const __m128i mantissaMask = _mm_set1_epi64x(0x000FFFFFFFFFFFFFll);
    __m128d m = _mm_castsi128_pd(
        _mm_or_si128(_mm_and_si128(bits, mantissaMask), _mm_set1_epi64x(0x3FF0000000000000ll)));
    // The biased exponents as doubles: exact through the 2^52 shift.
    const __m128i biased = _mm_srli_epi64(bits, 52);
    __m128d e = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(biased, _mm_set1_epi64x(0x4330000000000000ll))),
                           _mm_set1_pd(0x1p52 + 1023.0));
    const __m128d high = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
    m = _mm_or_pd(_mm_and_pd(high, _mm_mul_pd(m, _mm_set1_pd(0.5))), _mm_andnot_pd(high, m));
    e = _mm_add_pd(e, _mm_and_pd(high, _mm_set1_pd(1.0)));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d s = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one)), z = _mm_mul_pd(s, s);
    const __m128d z2 = _mm_mul_pd(z, z), z4 = _mm_mul_pd(z2, z2);
    const __m128d a0 = _mm_add_pd(one, _mm_mul_pd(z, _mm_set1_pd(1.0 / 3)));
    const __m128d a1 = _mm_add_pd(_mm_set1_pd(1.0 / 5), _mm_mul_pd(z, _mm_set1_pd(1.0 / 7)));
    const __m128d a2 = _mm_add_pd(_mm_set1_pd(1.0 / 9), _mm_mul_pd(z, _mm_set1_pd(1.0 / 11)));
    const __m128d a3 = _mm_add_pd(_mm_set1_pd(1.0 / 13), _mm_mul_pd(z, _mm_set1_pd(1.0 / 15)));
    const __m128d p =
        _mm_add_pd(_mm_add_pd(a0, _mm_mul_pd(z2, a1)), _mm_mul_pd(z4, _mm_add_pd(a2, _mm_mul_pd(z2, a3))));
    return _mm_add_pd(e, _mm_mul_pd(_mm_set1_pd(2.8853900817779268), _mm_mul_pd(s, p)));
}

inline __m128d exp2InRange(__m128d t) noexcept
{
    const __m128d shift = _mm_set1_pd(0x1.8p52);
    const __m128d shifted = _mm_add_pd(t, shift);
    const __m128d n = _mm_sub_pd(shifted, shift);
    const __m128d u = _mm_mul_pd(_mm_sub_pd(t, n), _mm_set1_pd(0.6931471805599453));
    const __m128d u2 = _mm_mul_pd(u, u), u4 = _mm_mul_pd(u2, u2), u8 = _mm_mul_pd(u4, u4);
    const __m128d a0 = _mm_add_pd(_mm_set1_pd(1.0), u);
    const __m128d a1 = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(u, _mm_set1_pd(1.0 / 6)));
    const __m128d a2 = _mm_add_pd(_mm_set1_pd(1.0 / 24), _mm_mul_pd(u, _mm_set1_pd(1.0 / 120)));
    const __m128d a3 = _mm_add_pd(_mm_set1_pd(1.0 / 720), _mm_mul_pd(u, _mm_set1_pd(1.0 / 5040)));
    const __m128d a4 = _mm_add_pd(_mm_set1_pd(1.0 / 40320), _mm_mul_pd(u, _mm_set1_pd(1.0 / 362880)));
    const __m128d a5 = _mm_mul_pd(u2, _mm_set1_pd(1.0 / 3628800));
    const __m128d p = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(a0, _mm_mul_pd(u2, a1)), _mm_mul_pd(u4, _mm_add_pd(a2, _mm_mul_pd(u2, a3)))),
        _mm_mul_pd(u8, _mm_add_pd(a4, a5)));
    // n + 1023 sits in the low bits of the shifted value: move it to the exponent.
    const __m128i biased = _mm_add_epi64(_mm_castpd_si128(shifted), _mm_set1_epi64x(1023));
    return _mm_mul_pd(p, _mm_castsi128_pd(_mm_slli_epi64(biased, 52)));
}
#endif

} // namespace zun::fastmath
