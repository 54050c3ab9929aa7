// The finite check shared by the modules that must see whether a block holds a
// NaN or an infinity before they take a shortcut that would hide it.
#include "Audio/Processes/FiniteScan_p.h"
#include "Audio/KORVA/ProcessorLevels.h"

#include "FFT/FFTCpu.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{
namespace
{

#if defined(__x86_64__)
// The or'ed bits of x - x over the whole 32-sample steps; returns where it stopped.
__attribute__((target("avx512f"))) uint32_t nonFiniteBitsAvx512(const double* in, uint32_t count,
                                                                uint64_t& bits) noexcept
{
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32)
    {
        const __m512d x0 = _mm512_loadu_pd(in + i), x1 = _mm512_loadu_pd(in + i + 8);
        const __m512d x2 = _mm512_loadu_pd(in + i + 16), x3 = _mm512_loadu_pd(in + i + 24);
        a0 = _mm512_or_si512(a0, _mm512_castpd_si512(_mm512_sub_pd(x0, x0)));
        a1 = _mm512_or_si512(a1, _mm512_castpd_si512(_mm512_sub_pd(x1, x1)));
        a2 = _mm512_or_si512(a2, _mm512_castpd_si512(_mm512_sub_pd(x2, x2)));
        a3 = _mm512_or_si512(a3, _mm512_castpd_si512(_mm512_sub_pd(x3, x3)));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_or_si512(_mm512_or_si512(a0, a1), _mm512_or_si512(a2, a3)));
    for (const uint64_t lane : lanes)
        bits |= lane;
    return i;
}
#endif

} // namespace

// x - x is +0 for every finite x and a NaN otherwise, so the bits of all
// differences or'ed together stay 0.
bool samplesAllFinite(const double* in, uint32_t count) noexcept
{
    uint32_t i = 0;
    uint64_t bits = 0;
#if defined(__x86_64__)
    if (kProcessorHasAvx512 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        i = nonFiniteBitsAvx512(in, count, bits);
#endif
#if defined(__SSE2__)
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd();
    for (; i + 4 <= count; i += 4)
    {
        const __m128d x0 = _mm_loadu_pd(in + i), x1 = _mm_loadu_pd(in + i + 2);
        a0 = _mm_or_pd(a0, _mm_sub_pd(x0, x0));
        a1 = _mm_or_pd(a1, _mm_sub_pd(x1, x1));
    }
    const __m128i a = _mm_castpd_si128(_mm_or_pd(a0, a1));
    bits |= uint64_t(_mm_cvtsi128_si64(a)) | uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
#endif
    for (; i < count; ++i)
        bits |= std::bit_cast<uint64_t>(in[i] - in[i]);
    return bits == 0;
}

} // namespace zun
