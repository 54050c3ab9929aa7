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

inline uint32_t blendWordOne(uint32_t d, uint32_t s, int32_t o) noexcept
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= uint32_t(blendByte(int32_t((d >> shift) & 255), int32_t((s >> shift) & 255), o)) << shift;
    return out;
}

// The pixels i < count of one row whose run [starts[i], ends[i]) holds the row:
// set to source when copy, else moved towards it with weight o (below 32768).
// The rest keep their words (groups of four are written back whole).
inline void blendRunsAtRow(uint32_t* dst, const int32_t* starts, const int32_t* ends, int32_t count,
                           int32_t row, uint32_t source, int32_t o, bool copy) noexcept
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16(int16_t(o));
    const __m128i s = _mm_set1_epi32(int32_t(source));
    const __m128i r = _mm_set1_epi32(row);
    for (; i + 4 <= count; i += 4)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + i));
        const __m128i in = _mm_andnot_si128(_mm_cmpgt_epi32(a, r), _mm_cmpgt_epi32(b, r));
        const int mask = _mm_movemask_epi8(in);
        if (mask == 0)
            continue;
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i v = copy ? s : blend16(d, s, weight);
        _mm_storeu_si128(p, mask == 0xFFFF ? v : _mm_or_si128(_mm_and_si128(in, v), _mm_andnot_si128(in, d)));
    }
#endif
    for (; i < count; ++i)
        if (starts[i] <= row && row < ends[i])
            dst[i] = copy ? source : blendWordOne(dst[i], source, o);
}

// count pixels of dst towards one source pixel word, pixel i with weight
// cover[i] x o (o at most 128); coverage below 3 leaves the pixel.
inline void blendCoverage(uint32_t* dst, const uint8_t* cover, int32_t count, uint32_t source,
                          int32_t o) noexcept
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(int16_t(o));
    const __m128i least = _mm_set1_epi16(2);
    const __m128i s = _mm_set1_epi32(int32_t(source));
    const __m128i slo = _mm_unpacklo_epi8(s, zero);
    for (; i + 4 <= count; i += 4)
    {
        uint32_t four;
        std::memcpy(&four, cover + i, 4);
        if (four == 0)
            continue;
        const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), zero);
        const __m128i w = _mm_and_si128(_mm_mullo_epi16(c, weight), _mm_cmpgt_epi16(c, least));
        const __m128i pairs = _mm_unpacklo_epi16(w, w);
        auto* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), slo, _mm_unpacklo_epi32(pairs, pairs));
        const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), slo, _mm_unpackhi_epi32(pairs, pairs));
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        if (cover[i] >= 3)
            dst[i] = blendWordOne(dst[i], source, int32_t(cover[i]) * o);
}

} // namespace zun::gfx
