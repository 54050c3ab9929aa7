// Products of spectra: the packed-spectrum multiply and the complex
// multiply-accumulate of partitioned convolution. Every product is rounded before
// it is added; there is no fused multiply-add.
#pragma once

#include "FFT/FFT.h"
#include "FFT/FFTTraits_p.h"

namespace zun::fft
{
namespace
{

// dst[j] = a[j]·b[j]; the same arithmetic in every build.
inline void complexMulKernel(const double* a, const double* b, double* dst, uint32_t count)
{
    for (uint32_t j = 0; j < count; ++j)
    {
        const double ar = a[2 * j], ai = a[2 * j + 1], br = b[2 * j], bi = b[2 * j + 1];
        const double pr = ar * br, qr = ai * bi, pi = ai * br, qi = ar * bi;
        dst[2 * j] = pr - qr;
        dst[2 * j + 1] = pi + qi;
    }
}

// dst[j] = src[j]·dst[j], src in the role of a.
inline void complexMulInPlaceKernel(const double* src, double* dst, uint32_t count)
{
    for (uint32_t j = 0; j < count; ++j)
    {
        const double ar = src[2 * j], ai = src[2 * j + 1], br = dst[2 * j], bi = dst[2 * j + 1];
        const double pr = ar * br, qr = ai * bi, pi = ai * br, qi = ar * bi;
        dst[2 * j] = pr - qr;
        dst[2 * j + 1] = pi + qi;
    }
}

// The two-lane builds' order: re = (ar·br + dr) - ai·bi, im = (ai·br + di) + ar·bi.
inline void complexMulAccKernelTwoLane(const double* a, const double* b, double* dst, int32_t n)
{
    for (int32_t j = 0; j < n; ++j)
    {
        const double ar = a[2 * j], ai = a[2 * j + 1], br = b[2 * j], bi = b[2 * j + 1];
        const double re = ar * br + dst[2 * j];
        const double im = ai * br + dst[2 * j + 1];
        dst[2 * j] = re - ai * bi;
        dst[2 * j + 1] = im + ar * bi;
    }
}

#if defined(__AVX__)

// The AVX order: the product first, then the accumulator.
inline void mulAccOneAvx(const double* a, const double* b, double* dst)
{
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    const double re = ar * br - ai * bi;
    const double im = ai * br + ar * bi;
    dst[0] = re + dst[0];
    dst[1] = im + dst[1];
}

// Two complex values in one register; addsub forms (ar·br - ai·bi, ai·br + ar·bi).
inline void mulAccPairAvx(const double* a, const double* b, double* dst)
{
    const __m256d va = _mm256_loadu_pd(a), vb = _mm256_loadu_pd(b);
    const __m256d p = va * _mm256_movedup_pd(vb);
    const __m256d q = _mm256_permute_pd(va, 5) * _mm256_permute_pd(vb, 15);
    _mm256_storeu_pd(dst, _mm256_addsub_pd(p, q) + _mm256_loadu_pd(dst));
}

inline void complexMulAccAvx(const double* a, const double* b, double* dst, int32_t n)
{
    // Prefetching pays only once the three arrays outgrow the first-level cache.
    const bool prefetch = int64_t(48) * n > 32768;
    constexpr int kDistance = 256;
    // Values before the destination's next 64-byte boundary, a pair and then one.
    const int32_t q = int32_t((reinterpret_cast<uintptr_t>(dst) >> 4) & 3);
    if (q != 0)
    {
        int32_t lead = 4 - q < n ? 4 - q : n;
        n -= lead;
        if (lead >= 2)
        {
            mulAccPairAvx(a, b, dst);
            a += 4, b += 4, dst += 4, lead -= 2;
        }
        if (lead == 1)
        {
            mulAccOneAvx(a, b, dst);
            a += 2, b += 2, dst += 2;
        }
    }
    if (prefetch)
    {
        for (; n >= 4; n -= 4, a += 8, b += 8, dst += 8)
        {
            _mm_prefetch(reinterpret_cast<const char*>(a) + kDistance, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b) + kDistance, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(dst) + kDistance, _MM_HINT_T0);
            mulAccPairAvx(a, b, dst);
            mulAccPairAvx(a + 4, b + 4, dst + 4);
        }
    }
    else
    {
        for (; n >= 8; n -= 8, a += 16, b += 16, dst += 16)
            for (int i = 0; i < 16; i += 4)
                mulAccPairAvx(a + i, b + i, dst + i);
        if (n >= 4)
        {
            mulAccPairAvx(a, b, dst);
            mulAccPairAvx(a + 4, b + 4, dst + 4);
            a += 8, b += 8, dst += 8, n -= 4;
        }
    }
    if (n >= 2)
    {
        mulAccPairAvx(a, b, dst);
        a += 4, b += 4, dst += 4, n -= 2;
    }
    if (n == 1)
        mulAccOneAvx(a, b, dst);
}

#endif

template <class B>
int32_t complexMulAcc(const double* a, const double* b, double* dst, int32_t n)
{
    if (!a || !b || !dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
#if defined(__AVX__)
    if constexpr (B::kAvx)
    {
        complexMulAccAvx(a, b, dst, n);
        return kFFTOk;
    }
#endif
    complexMulAccKernelTwoLane(a, b, dst, n);
    return kFFTOk;
}

// Opens like multiplySpectra, which hands every aliased call here; kept apart so
// that the out-of-place kernel only ever writes a third array.
template <class B>
int32_t multiplySpectraInPlace(const double* src, double* dst, int32_t n)
{
    if (!src || !dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    dst[0] = dst[0] * src[0];
    int32_t first = 1;
    if (n % 2 == 0)
    {
        dst[1] = dst[1] * src[1];
        first = 2;
    }
    const uint32_t count = uint32_t(n - first) / 2;
    if (count > 0)
        complexMulInPlaceKernel(src + first, dst + first, count);
    return kFFTOk;
}

// Opens like multiplySpectraInPlace; see there why the two stay apart.
template <class B>
int32_t multiplySpectra(const double* a, const double* b, double* dst, int32_t n)
{
    // Aliasing is resolved before the pointers are checked.
    if (b == dst)
        return multiplySpectraInPlace<B>(a, dst, n);
    if (a == dst)
        return multiplySpectraInPlace<B>(b, dst, n);
    if (!a || !b || !dst)
        return kFFTErrNull;
    if (n < 1)
        return kFFTErrCount;
    dst[0] = a[0] * b[0];
    int32_t first = 1;
    if (n % 2 == 0)
    {
        dst[1] = a[1] * b[1];
        first = 2;
    }
    const uint32_t count = uint32_t(n - first) / 2;
    if (count > 0)
        complexMulKernel(a + first, b + first, dst + first, count);
    return kFFTOk;
}

} // namespace
} // namespace zun::fft
