// Polyphase IIR half-band kernels: H(z) = 0.5 (A(z^2) + z^-1 B(z^2)), each branch a
// cascade of K allpass sections (a + z^-2) / (1 + a z^-2). One instantiation per
// K keeps the coefficients in registers; the two-sample histories live in rings
// of four slots that share one position, so nothing is shifted per sample.
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/KORVA/ProcessorLevels.h"
#include "Audio/KORVA/KORVAHalfBand_p.h"
#include "FFT/FFTCpu.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{
namespace
{

// The fused build where it exists for this target and the processor has FMA.
const bool kHalfBandFusedAvailable = kHalfBandFma[0] && fftHasFma();

bool useFused() noexcept
{
    return kHalfBandFusedAvailable && halfBandFused.load(std::memory_order_relaxed);
}

// Its AVX-512 build where the processor has AVX-512 with VL (and the operating
// system saves those registers, as the compiler's check reports it).
bool readWide() noexcept
{
#if defined(__x86_64__)
    if (!kHalfBandFusedAvailable || !kHalfBandFmaWideUpPair[0] || fftWideVectorLevel() != 2)
        return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

const bool kWideAvailable = readWide();

bool useWide() noexcept
{
    return kWideAvailable && halfBandWide.load(std::memory_order_relaxed);
}

// State slots: 2K coefficients, the two branches' K + 1 rings side by side (slot
// [j][t][0] is A's, [j][t][1] is B's, so one SSE2 register holds both), B's
// previous output, the ring position, and which outputs the last block computed
// (0 all; 1 + parity when only a decimator's were): 10 (K + 1) slots of 8 bytes.
template <int K>
struct CHalfBandState
{
    double coef[2 * K];
    double ring[K + 1][4][2];
    double lastB;
    uint32_t position;
    uint32_t thinned;
};

// After blocks that computed one parity only, the phases they skipped hold stale
// history: a block that needs them starts them, and the rest, from silence.
template <int K>
void restartIfStale(CHalfBandState<K>& s, uint32_t wanted) noexcept
{
    if (s.thinned == wanted || s.thinned == 0)
    {
        s.thinned = wanted;
        return;
    }
    s.lastB = 0.0;
    std::memset(s.ring, 0, sizeof(s.ring));
    s.position = 3;
    s.thinned = wanted;
}

template <int K>
void halfBandInit(CKORVACallFrame* f) noexcept
{
    static_assert(sizeof(CHalfBandState<K>) == 80 * (K + 1));
    auto& s = *reinterpret_cast<CHalfBandState<K>*>(f->args[0]);
    std::memcpy(s.coef, f->args[1], sizeof(s.coef));
    s.lastB = 0.0;
    std::memset(s.ring, 0, sizeof(s.ring));
    s.position = 3;
    s.thinned = 0;
}

#if defined(__SSE2__)
// Both branches at once, A in the low lane and B in the high one: the lanes do the
// scalar sections' operations in their order, so the bits are the scalar form's.
template <int K>
void halfBandProcess(CKORVACallFrame* f) noexcept
{
    double* out = f->args[0];
    auto& s = *reinterpret_cast<CHalfBandState<K>*>(f->args[1]);
    const double* in = f->args[2];
    restartIfStale(s, 0);
    uint32_t start = 0;
    // Where the processor has AVX (as the FFT's dispatch found), pairs of samples
    // at once; an odd last sample is left to the loop below.
    if (const CHalfBandAvxPass avx = (useFused() ? kHalfBandFma : kHalfBandAvx)[K - 1];
        avx && f->count >= 2 && fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
    {
        start = f->count & ~1u;
        avx(s.coef, &s.ring[0][0][0], &s.lastB, &s.position, out, in, start);
        if (start == f->count)
            return;
    }
    __m128d c[K];
    for (int j = 0; j < K; ++j)
        c[j] = _mm_set_pd(s.coef[K + j], s.coef[j]);
    const __m128d half = _mm_set1_pd(0.5);
    double lastB = s.lastB;
    uint32_t p = s.position & 3;
    for (uint32_t i = start, n = f->count; i < n; ++i)
    {
        const uint32_t w = (p + 2) & 3;
        __m128d u = _mm_set1_pd(in[i]);
        _mm_storeu_pd(s.ring[0][w], u);
        for (int j = 0; j < K; ++j)
        {
            const __m128d y = _mm_add_pd(_mm_mul_pd(c[j], _mm_sub_pd(u, _mm_loadu_pd(s.ring[j + 1][p]))),
                                         _mm_loadu_pd(s.ring[j][p]));
            _mm_storeu_pd(s.ring[j + 1][w], y);
            u = y;
        }
        _mm_store_sd(out + i, _mm_mul_sd(half, _mm_add_sd(u, _mm_set_sd(lastB))));
        _mm_storeh_pd(&lastB, u);
        p = (p + 3) & 3;
    }
    s.lastB = lastB;
    s.position = p;
}
#else
// One branch for one sample: reads slot p (two samples ago), writes slot w.
template <int K>
inline double branch(double x, const double* coef, double (*ring)[4][2], int lane, uint32_t p,
                     uint32_t w) noexcept
{
    ring[0][w][lane] = x;
    double u = x;
    for (int j = 0; j < K; ++j)
    {
        const double y = coef[j] * (u - ring[j + 1][p][lane]) + ring[j][p][lane];
        ring[j + 1][w][lane] = y;
        u = y;
    }
    return u;
}

template <int K>
void halfBandProcess(CKORVACallFrame* f) noexcept
{
    double* out = f->args[0];
    auto& s = *reinterpret_cast<CHalfBandState<K>*>(f->args[1]);
    const double* in = f->args[2];
    restartIfStale(s, 0);
    double lastB = s.lastB;
    uint32_t p = s.position & 3;
    for (uint32_t i = 0, n = f->count; i < n; ++i)
    {
        const double x = in[i];
        const uint32_t w = (p + 2) & 3;
        const double yA = branch<K>(x, s.coef, s.ring, 0, p, w);
        out[i] = 0.5 * (yA + lastB);
        lastB = branch<K>(x, s.coef + K, s.ring, 1, p, w);
        p = (p + 3) & 3;
    }
    s.lastB = lastB;
    s.position = p;
}
#endif

bool bitsAreZero(const double* x, uint32_t from, uint32_t n, uint32_t step) noexcept
{
    uint64_t any = 0;
    for (uint32_t i = from; i < n; i += step)
    {
        uint64_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

#if defined(__x86_64__)
// The bits of the odd-indexed samples of x[0, 8 floor(n / 8)) or'ed into bits;
// returns where it stopped. Whole vectors are read and the even lanes dropped at
// the end: an interpolator's output is scanned at a fraction of a pass's cost.
__attribute__((target("avx512f"))) uint32_t oddBitsAvx512(const double* x, uint32_t n,
                                                          uint64_t& bits) noexcept
{
    __m512i a0 = _mm512_setzero_si512(), a1 = a0;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        a0 = _mm512_or_si512(a0, _mm512_loadu_si512(x + i));
        a1 = _mm512_or_si512(a1, _mm512_loadu_si512(x + i + 8));
    }
    for (; i + 8 <= n; i += 8)
        a0 = _mm512_or_si512(a0, _mm512_loadu_si512(x + i));
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_or_si512(a0, a1));
    bits |= lanes[1] | lanes[3] | lanes[5] | lanes[7];
    return i;
}

// The same in 256-bit steps (4 floor(n / 4) samples).
__attribute__((target("avx"))) uint32_t oddBitsAvx(const double* x, uint32_t n, uint64_t& bits) noexcept
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        a0 = _mm256_or_pd(a0, _mm256_loadu_pd(x + i));
        a1 = _mm256_or_pd(a1, _mm256_loadu_pd(x + i + 4));
    }
    for (; i + 4 <= n; i += 4)
        a0 = _mm256_or_pd(a0, _mm256_loadu_pd(x + i));
    alignas(32) uint64_t lanes[4];
    _mm256_store_pd(reinterpret_cast<double*>(lanes), _mm256_or_pd(a0, a1));
    _mm256_zeroupper();
    bits |= lanes[1] | lanes[3];
    return i;
}
#endif

// Whether every odd-indexed sample of x[0, n) is +0, read a vector at a time
// where the processor has AVX (the caller checked the FFT's dispatch level).
bool oddSamplesAreZero(const double* x, uint32_t n) noexcept
{
    uint64_t bits = 0;
    uint32_t i = 0;
#if defined(__x86_64__)
    i = (kProcessorHasAvx512 ? oddBitsAvx512 : oddBitsAvx)(x, n, bits);
#endif
    return bits == 0 && bitsAreZero(x, i + 1, n, 2);
}

// Whether the filter's odd phase is silent at a block start: the rings' slots one
// and three samples back on both branches, and B's last output.
template <int K>
bool oddPhaseSilent(const CHalfBandState<K>& s) noexcept
{
    const uint32_t p = s.position & 3;
    for (int j = 0; j <= K; ++j)
        if (!bitsAreZero(s.ring[j][(p + 1) & 3], 0, 2, 1) || !bitsAreZero(s.ring[j][(p + 3) & 3], 0, 2, 1))
            return false;
    return bitsAreZero(&s.lastB, 0, 1, 1);
}

template <int K>
bool upPairRun(uint32_t count, double* outA, void* stateA, const double* inA, double* outB, void* stateB,
               const double* inB) noexcept
{
    const CHalfBandAvxUpPair pass = (!useFused() ? kHalfBandAvxUpPair
                                     : useWide() ? kHalfBandFmaWideUpPair
                                                 : kHalfBandFmaUpPair)[K - 1];
    if (!pass || fftDispatchLevel.load(std::memory_order_relaxed) < 4)
        return false;
    auto& a = *static_cast<CHalfBandState<K>*>(stateA);
    auto& b = *static_cast<CHalfBandState<K>*>(stateB);
    if (a.thinned != 0 || b.thinned != 0 || !oddPhaseSilent(a) || !oddPhaseSilent(b) ||
        !oddSamplesAreZero(inA, count) || !oddSamplesAreZero(inB, count))
        return false;
    pass(a.coef, &a.ring[0][0][0], &a.position, b.coef, &b.ring[0][0][0], &b.position, outA, inA, outB, inB,
         count);
    return true;
}

template <int K>
bool thinPairRun(uint32_t count, int parity, double* outA, void* stateA, const double* inA, double* outB,
                 void* stateB, const double* inB) noexcept
{
    const CHalfBandAvxThinPair pass = (!useFused() ? kHalfBandAvxThinPair
                                       : useWide() ? kHalfBandFmaWideThinPair
                                                   : kHalfBandFmaThinPair)[K - 1];
    if (!pass || fftDispatchLevel.load(std::memory_order_relaxed) < 4)
        return false;
    auto& a = *static_cast<CHalfBandState<K>*>(stateA);
    auto& b = *static_cast<CHalfBandState<K>*>(stateB);
    restartIfStale(a, uint32_t(1 + parity));
    restartIfStale(b, uint32_t(1 + parity));
    pass(a.coef, &a.ring[0][0][0], &a.lastB, &a.position, b.coef, &b.ring[0][0][0], &b.lastB, &b.position,
         parity, outA, inA, outB, inB, count);
    return true;
}

using CThinPairRun = bool (*)(uint32_t, int, double*, void*, const double*, double*, void*,
                              const double*) noexcept;
constexpr CThinPairRun kThinPairRuns[kKORVAHalfBandMaxCoeffs] = {
    &thinPairRun<1>, &thinPairRun<2>, &thinPairRun<3>, &thinPairRun<4>,
    &thinPairRun<5>, &thinPairRun<6>, &thinPairRun<7>, &thinPairRun<8>};

using CUpPairRun = bool (*)(uint32_t, double*, void*, const double*, double*, void*, const double*) noexcept;
constexpr CUpPairRun kUpPairRuns[kKORVAHalfBandMaxCoeffs] = {&upPairRun<1>, &upPairRun<2>, &upPairRun<3>,
                                                             &upPairRun<4>, &upPairRun<5>, &upPairRun<6>,
                                                             &upPairRun<7>, &upPairRun<8>};

} // namespace

bool halfBandFusedAvailable() noexcept
{
    return kHalfBandFusedAvailable;
}

std::atomic<bool> halfBandFused{kHalfBandFusedAvailable};

bool halfBandWideAvailable() noexcept
{
    return kWideAvailable;
}

std::atomic<bool> halfBandWide{kWideAvailable};

bool korvaRunHalfBandPair(const CKORVAKernelRecord* process, uint32_t count, double* outA, void* stateA,
                          const double* inA, double* outB, void* stateB, const double* inB) noexcept
{
    if (process < g_korvaFltHBF || process >= g_korvaFltHBF + kKORVAHalfBandMaxCoeffs || count < 2 ||
        (count & 1) != 0)
        return false;
    return kUpPairRuns[process - g_korvaFltHBF](count, outA, stateA, inA, outB, stateB, inB);
}

bool korvaRunHalfBandPairThinned(const CKORVAKernelRecord* process, uint32_t count, int parity, double* outA,
                                 void* stateA, const double* inA, double* outB, void* stateB,
                                 const double* inB) noexcept
{
    if (process < g_korvaFltHBF || process >= g_korvaFltHBF + kKORVAHalfBandMaxCoeffs || count < 2 ||
        (count & 1) != 0 || parity < 0 || parity > 1)
        return false;
    return kThinPairRuns[process - g_korvaFltHBF](count, parity, outA, stateA, inA, outB, stateB, inB);
}

const CKORVAKernelRecord g_korvaFltHBFInit[kKORVAHalfBandMaxCoeffs] = {
    {&halfBandInit<1>, 2, 1, "KORVA_flthbf2i"},  {&halfBandInit<2>, 2, 1, "KORVA_flthbf4i"},
    {&halfBandInit<3>, 2, 1, "KORVA_flthbf6i"},  {&halfBandInit<4>, 2, 1, "KORVA_flthbf8i"},
    {&halfBandInit<5>, 2, 1, "KORVA_flthbf10i"}, {&halfBandInit<6>, 2, 1, "KORVA_flthbf12i"},
    {&halfBandInit<7>, 2, 1, "KORVA_flthbf14i"}, {&halfBandInit<8>, 2, 1, "KORVA_flthbf16i"},
};
const CKORVAKernelRecord g_korvaFltHBF[kKORVAHalfBandMaxCoeffs] = {
    {&halfBandProcess<1>, 3, 3, "KORVA_flthbf2"},  {&halfBandProcess<2>, 3, 3, "KORVA_flthbf4"},
    {&halfBandProcess<3>, 3, 3, "KORVA_flthbf6"},  {&halfBandProcess<4>, 3, 3, "KORVA_flthbf8"},
    {&halfBandProcess<5>, 3, 3, "KORVA_flthbf10"}, {&halfBandProcess<6>, 3, 3, "KORVA_flthbf12"},
    {&halfBandProcess<7>, 3, 3, "KORVA_flthbf14"}, {&halfBandProcess<8>, 3, 3, "KORVA_flthbf16"},
};

} // namespace zun
