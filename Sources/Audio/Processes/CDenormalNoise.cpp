#include "Audio/Processes/CDenormalNoise.h"

#include "Audio/Processes/CDenormalNoise_p.h"
#include "FFT/FFTCpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{

namespace
{

constexpr uint32_t kLaneMask = CDenormalNoise::kLanes - 1;
static_assert((CDenormalNoise::kLanes & kLaneMask) == 0);

// splitmix64's output function: a bijection, so distinct inputs stay distinct.
constexpr uint64_t mix(uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

// The seed is mixed before it starts the splitmix64 counter: nearby seeds (the
// instances take consecutive ones) then start far apart on the counter, and no
// seed's lanes are another's shifted by a lane. Successive outputs of the counter
// differ, so a lane's two words are never both zero.
void CDenormalNoise::seed(uint64_t value) noexcept
{
    uint64_t counter = mix(value ^ 0x6A09E667F3BCC909ull);
    for (uint32_t j = 0; j < kLanes; ++j)
    {
        s0[j] = mix(counter += 0x9E3779B97F4A7C15ull);
        s1[j] = mix(counter += 0x9E3779B97F4A7C15ull);
    }
    lane = 0;
}

uint64_t CDenormalNoise::step() noexcept
{
    const uint32_t j = lane & kLaneMask;
    lane = (j + 1) & kLaneMask;
    return noiseLaneStep(s0[j], s1[j]);
}

namespace
{

inline double fillValue(uint64_t part) noexcept
{
    return double(part) * kNoiseScale - kNoiseOffset;
}

// The source is added before the offset is taken away, so that a signal far
// above the noise comes back unchanged.
template <typename T>
inline double addValue(uint64_t part, T in) noexcept
{
    return (double(part) * kNoiseScale + double(in)) - kNoiseOffset;
}

// Word by word up to lane 0, whole rounds on the kernel, then word by word again;
// value(part, i) makes out[i] and rounds(i, r) runs r rounds from out[i].
template <typename Value, typename Rounds>
void draw(CDenormalNoise& n, double* out, uint32_t count, Value value, Rounds rounds) noexcept
{
    uint32_t i = 0;
    const auto word = [&]
    {
        uint64_t w = n.step();
        for (int p = 0; p < 4 && i < count; ++p, ++i, w >>= 16)
            out[i] = value(w & 0xFFFF, i);
    };
    while (i < count && (n.lane & kLaneMask) != 0)
        word();
    const uint32_t r = (count - i) / (4 * CDenormalNoise::kLanes);
    if (r > 0)
    {
        rounds(i, r);
        i += r * 4 * CDenormalNoise::kLanes;
    }
    while (i < count)
        word();
}

template <typename Value>
void portableRounds(CDenormalNoise& n, double* out, uint32_t rounds, Value value) noexcept
{
    for (uint32_t r = 0, i = 0; r < rounds; ++r)
        for (uint32_t j = 0; j < CDenormalNoise::kLanes; ++j)
        {
            uint64_t w = noiseLaneStep(n.s0[j], n.s1[j]);
            for (int p = 0; p < 4; ++p, ++i, w >>= 16)
                out[i] = value(w & 0xFFFF, i);
        }
}

void portableFill(CDenormalNoise& n, double* out, uint32_t rounds) noexcept
{
    portableRounds(n, out, rounds, [](uint64_t part, uint32_t) { return fillValue(part); });
}

void portableAdd(CDenormalNoise& n, const double* in, double* out, uint32_t rounds) noexcept
{
    portableRounds(n, out, rounds, [in](uint64_t part, uint32_t i) { return addValue(part, in[i]); });
}

void portableAddFromFloat(CDenormalNoise& n, const float* in, double* out, uint32_t rounds) noexcept
{
    portableRounds(n, out, rounds, [in](uint64_t part, uint32_t i) { return addValue(part, in[i]); });
}

#if defined(__SSE2__)
// noiseLaneStep on two lanes.
inline __m128i stepLanes(__m128i& s0, __m128i& s1) noexcept
{
    const __m128i x = s0, y = s1;
    const __m128i out = _mm_add_epi64(x, y);
    s0 = y;
    const __m128i t = _mm_xor_si128(x, _mm_slli_epi64(x, 23));
    s1 = _mm_xor_si128(_mm_xor_si128(t, y), _mm_xor_si128(_mm_srli_epi64(t, 18), _mm_srli_epi64(y, 5)));
    return out;
}

// Two words' parts in stream order as 2^-5 + part * 2^-57 (exact), two a vector.
inline void expand(__m128i words, __m128d* v) noexcept
{
    const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi32(int32_t(kNoiseBaseHigh));
    const __m128i first = _mm_unpacklo_epi16(words, zero), second = _mm_unpackhi_epi16(words, zero);
    v[0] = _mm_castsi128_pd(_mm_unpacklo_epi32(first, high));
    v[1] = _mm_castsi128_pd(_mm_unpackhi_epi32(first, high));
    v[2] = _mm_castsi128_pd(_mm_unpacklo_epi32(second, high));
    v[3] = _mm_castsi128_pd(_mm_unpackhi_epi32(second, high));
}

// store(i, v) writes the round's 16 values from out[i], v[k] holding values
// 2k and 2k + 1.
template <typename Store>
void sse2Rounds(CDenormalNoise& n, uint32_t rounds, Store store) noexcept
{
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.s0));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.s1));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.s0 + 2));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.s1 + 2));
    for (uint32_t r = 0; r < rounds; ++r)
    {
        __m128d v[8];
        expand(stepLanes(a0, b0), v);
        expand(stepLanes(a1, b1), v + 4);
        store(16 * r, v);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(n.s0), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(n.s1), b0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(n.s0 + 2), a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(n.s1 + 2), b1);
}

inline __m128d loadPair(const double* p) noexcept
{
    return _mm_loadu_pd(p);
}
inline __m128d loadPair(const float* p) noexcept
{
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}

// CDenormalNoise_avx.cpp repeats this fill four lanes wide: only that file is
// built with -mavx2.
void sse2Fill(CDenormalNoise& n, double* out, uint32_t rounds) noexcept
{
    // (2^-5 + part 2^-57) - (2^-5 + 2^-42): exact, as part 2^-57 - 2^-42 is.
    const __m128d shift = _mm_set1_pd(kNoiseBase + kNoiseOffset);
    sse2Rounds(n, rounds,
               [&](uint32_t i, const __m128d* v)
               {
                   for (int k = 0; k < 8; ++k)
                       _mm_storeu_pd(out + i + 2 * k, _mm_sub_pd(v[k], shift));
               });
}

template <typename T>
void sse2Add(CDenormalNoise& n, const T* in, double* out, uint32_t rounds) noexcept
{
    const __m128d base = _mm_set1_pd(kNoiseBase), offset = _mm_set1_pd(kNoiseOffset);
    sse2Rounds(n, rounds,
               [&](uint32_t i, const __m128d* v)
               {
                   for (int k = 0; k < 8; ++k)
                   {
                       const __m128d part = _mm_sub_pd(v[k], base);
                       _mm_storeu_pd(out + i + 2 * k,
                                     _mm_sub_pd(_mm_add_pd(part, loadPair(in + i + 2 * k)), offset));
                   }
               });
}
#endif

// The processor's AVX2 bit (leaf 7, EBX bit 5) through the FFT's probe; the
// dispatch level then says whether the system saves the wide registers.
bool readAvx2Bit() noexcept
{
    uint32_t r[4] = {};
    fftCpuid(r, 0, 0);
    if (r[0] < 7)
        return false;
    fftCpuid(r, 7, 0);
    return (r[1] >> 5) & 1u;
}

const bool kProcessorHasAvx2Bit = readAvx2Bit();

} // namespace

const CNoiseKernels kNoisePortable = {&portableFill, &portableAdd, &portableAddFromFloat};
#if defined(__SSE2__)
const CNoiseKernels kNoiseSse2 = {&sse2Fill, &sse2Add<double>, &sse2Add<float>};
#else
const CNoiseKernels kNoiseSse2 = {&portableFill, &portableAdd, &portableAddFromFloat};
#endif

bool noiseProcessorHasAvx2() noexcept
{
    return kProcessorHasAvx2Bit;
}

const CNoiseKernels& noiseKernels() noexcept
{
    if (kNoiseAvx2.add && kProcessorHasAvx2Bit && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
        return kNoiseAvx2;
    return kNoiseSse2;
}

void noiseFill(CDenormalNoise& n, const CNoiseKernels& k, double* out, uint32_t count) noexcept
{
    draw(
        n, out, count, [](uint64_t part, uint32_t) { return fillValue(part); },
        [&](uint32_t i, uint32_t r) { k.fill(n, out + i, r); });
}

void noiseAdd(CDenormalNoise& n, const CNoiseKernels& k, const double* in, double* out,
              uint32_t count) noexcept
{
    draw(
        n, out, count, [in](uint64_t part, uint32_t i) { return addValue(part, in[i]); },
        [&](uint32_t i, uint32_t r) { k.add(n, in + i, out + i, r); });
}

void noiseAddFromFloat(CDenormalNoise& n, const CNoiseKernels& k, const float* in, double* out,
                       uint32_t count) noexcept
{
    draw(
        n, out, count, [in](uint64_t part, uint32_t i) { return addValue(part, in[i]); },
        [&](uint32_t i, uint32_t r) { k.addFromFloat(n, in + i, out + i, r); });
}

void CDenormalNoise::fill(double* out, uint32_t count) noexcept
{
    noiseFill(*this, noiseKernels(), out, count);
}

void CDenormalNoise::add(const double* in, double* out, uint32_t count) noexcept
{
    noiseAdd(*this, noiseKernels(), in, out, count);
}

void CDenormalNoise::addFromFloat(const float* in, double* out, uint32_t count) noexcept
{
    noiseAddFromFloat(*this, noiseKernels(), in, out, count);
}

} // namespace zun
