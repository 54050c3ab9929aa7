#include "Audio/Processes/CDenormalNoise.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{

void CDenormalNoise::seed(uint64_t value) noexcept
{
    s0 = value;
    s1 = s2 = 0;
    for (int i = 0; i < 5; ++i)
        (void)step();
}

namespace
{

// The generator's step on a copy of the state that the adders keep in registers.
// It carries s1 and s2 with their step constants already added and the next
// multiplier (modular, so the same words and state): the multiply's next operands
// then wait on one add and the xor after the rotation, not on two adds.
struct CNoiseWords
{
    static constexpr uint64_t kAdd1 = 0x5555555555555555ull, kAdd2 = 0xAAAAAAAAAAAAAAAAull;
    uint64_t s0, s1k, s2k, m; // s1k = s1 + kAdd1, s2k = s2 + kAdd2, m = 2 s1 + 1

    explicit CNoiseWords(const CDenormalNoise& n) noexcept
        : s0(n.s0)
        , s1k(n.s1 + kAdd1)
        , s2k(n.s2 + kAdd2)
        , m(2 * n.s1 + 1)
    {
    }
    void store(CDenormalNoise& n) const noexcept
    {
        n.s0 = s0;
        n.s1 = s1k - kAdd1;
        n.s2 = s2k - kAdd2;
    }

    uint64_t next() noexcept
    {
        const uint64_t a = s0 * m;
        const uint64_t r = std::rotl(a, 32);
        const uint64_t s2 = s2k + r;
        const uint64_t s1 = s1k + a;
        s0 = a ^ s2;
        s2k = s2 + kAdd2;
        s1k = s1 + kAdd1;
        m = 2 * s1 + 1;
        return r ^ s1;
    }
};

} // namespace

uint64_t CDenormalNoise::step() noexcept
{
    CNoiseWords w(*this);
    const uint64_t word = w.next();
    w.store(*this);
    return word;
}

namespace
{

constexpr double kScale = 0x1p-57, kOffset = 0x1p-42;

// The source is added before the offset is taken away, so that a signal far
// above the noise comes back unchanged.
template <typename T>
void addNoiseTail(CDenormalNoise& noise, const T* in, double* out, uint32_t i, uint32_t count) noexcept
{
    while (i < count)
    {
        uint64_t word = noise.step();
        for (int part = 0; part < 4 && i < count; ++part, ++i, word >>= 16)
            out[i] = (double(word & 0xFFFF) * kScale + double(in[i])) - kOffset;
    }
}

#if defined(__SSE2__)
inline __m128d loadPair(const double* p) noexcept
{
    return _mm_loadu_pd(p);
}
inline __m128d loadPair(const float* p) noexcept
{
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}

// Four values per step two at a time: the same operations in the same order as
// the scalar tail, so the same bits (16-bit parts convert exactly).
template <typename T>
void addNoise(CDenormalNoise& noise, const T* in, double* out, uint32_t count) noexcept
{
    const __m128d scale = _mm_set1_pd(kScale), offset = _mm_set1_pd(kOffset);
    CNoiseWords w(noise);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128i parts = _mm_unpacklo_epi16(_mm_cvtsi64_si128(int64_t(w.next())), _mm_setzero_si128());
        const __m128d lo = _mm_cvtepi32_pd(parts);
        const __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(parts, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm_storeu_pd(out + i, _mm_sub_pd(_mm_add_pd(_mm_mul_pd(lo, scale), loadPair(in + i)), offset));
        _mm_storeu_pd(out + i + 2,
                      _mm_sub_pd(_mm_add_pd(_mm_mul_pd(hi, scale), loadPair(in + i + 2)), offset));
    }
    w.store(noise);
    addNoiseTail(noise, in, out, i, count);
}
#else
template <typename T>
void addNoise(CDenormalNoise& noise, const T* in, double* out, uint32_t count) noexcept
{
    addNoiseTail(noise, in, out, 0, count);
}
#endif

} // namespace

void CDenormalNoise::add(const double* in, double* out, uint32_t count) noexcept
{
    addNoise(*this, in, out, count);
}

void CDenormalNoise::addFromFloat(const float* in, double* out, uint32_t count) noexcept
{
    addNoise(*this, in, out, count);
}

void CDenormalNoise::fill(double* out, uint32_t count) noexcept
{
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(kScale), offset = _mm_set1_pd(kOffset);
    CNoiseWords w(*this);
    for (; i + 4 <= count; i += 4)
    {
        const __m128i parts = _mm_unpacklo_epi16(_mm_cvtsi64_si128(int64_t(w.next())), _mm_setzero_si128());
        _mm_storeu_pd(out + i, _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(parts), scale), offset));
        _mm_storeu_pd(
            out + i + 2,
            _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(parts, _MM_SHUFFLE(3, 2, 3, 2))), scale),
                       offset));
    }
    w.store(*this);
#endif
    while (i < count)
    {
        uint64_t word = step();
        for (int part = 0; part < 4 && i < count; ++part, ++i, word >>= 16)
            out[i] = double(word & 0xFFFF) * kScale - kOffset;
    }
}

} // namespace zun
