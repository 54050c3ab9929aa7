// The rounding blend over rows: old + ((source - old) x o + 16384) >> 15 on
// every byte, 16 bytes per step in 16-bit lanes with 32-bit products where SSE2
// is there (the x86-64 baseline), byte by byte elsewhere and for the tails.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun::gfx
{

inline uint8_t blendByte(int32_t d, int32_t s, int32_t o) noexcept
{
    return uint8_t(d + (((s - d) * o + 16384) >> 15));
}

#if defined(__SSE2__)
// Eight 16-bit lanes of d moved towards s.
inline __m128i blendLanes(__m128i d, __m128i s, __m128i o) noexcept
{
    const __m128i diff = _mm_sub_epi16(s, d);
    const __m128i lo = _mm_mullo_epi16(diff, o);
    const __m128i hi = _mm_mulhi_epi16(diff, o);
    const __m128i round = _mm_set1_epi32(16384);
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
    return _mm_add_epi16(d, _mm_packs_epi32(p0, p1));
}

inline __m128i blend16(__m128i d, __m128i s, __m128i o) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), o);
    const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), o);
    return _mm_packus_epi16(lo, hi);
}
#endif

// n bytes of dst towards the same bytes of src; o below 32768.
inline void blendBytes(uint8_t* dst, const uint8_t* src, int32_t n, int32_t o) noexcept
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16(int16_t(o));
    for (; i + 16 <= n; i += 16)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blend16(d, s, weight));
    }
#endif
    for (; i < n; ++i)
        dst[i] = blendByte(dst[i], src[i], o);
}

// count pixels of dst towards one source pixel word.
inline void blendWord(uint32_t* dst, int32_t count, uint32_t source, int32_t o) noexcept
{
    auto* bytes = reinterpret_cast<uint8_t*>(dst);
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16(int16_t(o));
    const __m128i s = _mm_set1_epi32(int32_t(source));
    for (; i + 4 <= count; i += 4)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 4 * i), blend16(d, s, weight));
    }
#endif
    uint8_t s8[4];
    std::memcpy(s8, &source, 4);
    for (; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            bytes[4 * i + c] = blendByte(bytes[4 * i + c], s8[c], o);
}

} // namespace zun::gfx
