// Biquad kernels: canonical direct form II sections in five output variants, with
// the raised-cosine coefficient ramp that makes coefficient changes click-free.
// The ramp crossfades, with weights p + q = 1, p, q in [0, 1], the old section
// (running on with its own memory) into a main chain that starts from that
// memory. The main chain interpolates the coefficients linearly with the same
// weights; the stable region of (a1, a2) is a triangle, so every interpolated set
// between two stable sections is stable and needs no guard. A move of the poles
// by more than two octaves (warped) runs the new section itself in the main chain
// instead: the sets in between a move across the range (200 Hz to 9 kHz) have
// resonances neither end has, whose ringing is heard above the signal.
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/KORVA/KORVABiquadChain_p.h"
#include "Audio/KORVA/KORVAFilterState_p.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{
namespace
{

enum class EVariant
{
    Common,
    LowPass,
    HighPass,
    BandPass,
    Notch
};

template <EVariant V>
inline double output(double w, double w1, double w2, const double* c) noexcept
{
    if constexpr (V == EVariant::Common)
        return c[0] * w + c[1] * w1 + c[2] * w2;
    else if constexpr (V == EVariant::LowPass)
        return c[0] * (w + 2.0 * w1 + w2);
    else if constexpr (V == EVariant::HighPass)
        return c[0] * (w - 2.0 * w1 + w2);
    else if constexpr (V == EVariant::BandPass)
        return c[0] * (w - w2);
    else
        return c[0] * (w + w2) + c[1] * w1;
}

inline double recursion(double x, double w1, double w2, const double* c) noexcept
{
    return x + c[4] * w2 + c[3] * w1;
}

// A stored set's poles: A(1) / A(-1) of its denominator, which for a bilinear
// design is tan^2(w0 / 2) whatever the damping (the warped pole frequency,
// squared).
double warpedPoleSquare(const double* set) noexcept
{
    return (1.0 - set[3] - set[4]) / (1.0 + set[3] - set[4]);
}

// Whether the poles move by more than two octaves (warped).
bool movesFar(const double* from, const double* to) noexcept
{
    const double a = warpedPoleSquare(from), b = warpedPoleSquare(to);
    if (!(a > 0.0 && b > 0.0 && a < HUGE_VAL && b < HUGE_VAL))
        return false;
    return b > 16.0 * a || a > 16.0 * b;
}

void startRamp(CBiquadState& s, const double* set) noexcept
{
    s.crossfades = movesFar(s.coef, set) ? 1.0 : 0.0;
    const double x = M_PI / double(s.rampLength);
    s.weight = 0.5;
    s.prevWeight = 0.5 * std::sin(M_PI / 2 - x);
    s.twoCos = 2.0 * std::cos(x);
    s.remaining = int32_t(s.rampLength);
    s.oldW1 = s.w1;
    s.oldW2 = s.w2;
    for (int i = 0; i < 5; ++i)
        s.target[i] = set[i];
}

void storeSet(double* dst, const double* params) noexcept
{
    dst[0] = params[0];
    dst[1] = params[1];
    dst[2] = params[2];
    dst[3] = -params[3];
    dst[4] = -params[4];
}

void biquadInit(CKORVACallFrame* f) noexcept
{
    auto& s = *reinterpret_cast<CBiquadState*>(f->args[0]);
    storeSet(s.coef, f->args[1]);
    s.w1 = s.w2 = s.oldW1 = s.oldW2 = 0.0;
    s.remaining = 0;
    s.rampLength = uint32_t(korvaRampLength(0.025, f->scalar));
    s.pendingFlag = 0;
}

void biquadUpdate(CKORVACallFrame* f) noexcept
{
    auto& s = *reinterpret_cast<CBiquadState*>(f->args[0]);
    double set[5];
    storeSet(set, f->args[1]);
    if (s.remaining != 0)
    {
        s.pendingFlag = 1;
        for (int i = 0; i < 5; ++i)
            s.pending[i] = set[i];
        return;
    }
    startRamp(s, set);
}

template <EVariant V>
void biquadProcess(CKORVACallFrame* f) noexcept
{
    double* out = f->args[0];
    auto& s = *reinterpret_cast<CBiquadState*>(f->args[1]);
    const double* in = f->args[2];
    const uint32_t n = f->count;
    uint32_t i = 0;
    while (i < n)
    {
        if (s.remaining == 0)
        {
            // Steady path: everything in registers for the rest of the block.
            const double c[5] = {s.coef[0], s.coef[1], s.coef[2], s.coef[3], s.coef[4]};
            double w1 = s.w1, w2 = s.w2;
            for (; i < n; ++i)
            {
                const double w = recursion(in[i], w1, w2, c);
                out[i] = output<V>(w, w1, w2, c);
                w2 = w1;
                w1 = w;
            }
            s.w1 = w1;
            s.w2 = w2;
            return;
        }
        // Ramp path: the old filter crossfaded into one whose coefficients move
        // (or, moving far, the new one).
        const double x = in[i];
        const double c = s.weight;
        const double p = c + 0.5, q = 0.5 - c;
        const double wA = x + s.coef[3] * s.oldW1 + s.coef[4] * s.oldW2;
        const double yA = output<V>(wA, s.oldW1, s.oldW2, s.coef);
        double mix[5];
        const double* main = s.target;
        if (s.crossfades == 0.0)
        {
            for (int k = 0; k < 5; ++k)
                mix[k] = p * s.coef[k] + q * s.target[k];
            main = mix;
        }
        const double wB = x + main[3] * s.w1 + main[4] * s.w2;
        const double yB = output<V>(wB, s.w1, s.w2, main);
        out[i] = p * yA + q * yB;
        s.oldW2 = s.oldW1;
        s.oldW1 = wA;
        s.w2 = s.w1;
        s.w1 = wB;
        const double next = s.twoCos * c - s.prevWeight;
        s.prevWeight = c;
        s.weight = next;
        ++i;
        if (--s.remaining == 0)
        {
            for (int k = 0; k < 5; ++k)
                s.coef[k] = s.target[k];
            if (s.pendingFlag)
            {
                s.pendingFlag = 0;
                startRamp(s, s.pending);
            }
        }
    }
}

// Two channels' steady sections in one loop: their recursions are independent, so
// the core runs one while the other waits on its dependency chain. Each channel
// computes exactly what biquadProcess<V> computes for it alone.
#if defined(__SSE2__)
// The two lanes of an SSE2 register are the two channels: half the instructions of
// two scalar chains, and per lane the scalar operations in the scalar order (no
// contraction), so the bits are those of biquadProcess<V>.
template <EVariant V>
inline __m128d outputLanes(__m128d w, __m128d w1, __m128d w2, const __m128d* c) noexcept
{
    if constexpr (V == EVariant::Common)
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], w), _mm_mul_pd(c[1], w1)), _mm_mul_pd(c[2], w2));
    else if constexpr (V == EVariant::LowPass)
        return _mm_mul_pd(c[0], _mm_add_pd(_mm_add_pd(w, _mm_mul_pd(_mm_set1_pd(2.0), w1)), w2));
    else if constexpr (V == EVariant::HighPass)
        return _mm_mul_pd(c[0], _mm_add_pd(_mm_sub_pd(w, _mm_mul_pd(_mm_set1_pd(2.0), w1)), w2));
    else if constexpr (V == EVariant::BandPass)
        return _mm_mul_pd(c[0], _mm_sub_pd(w, w2));
    else
        return _mm_add_pd(_mm_mul_pd(c[0], _mm_add_pd(w, w2)), _mm_mul_pd(c[1], w1));
}

// One sample of a steady section on both lanes: w1, w2 move on.
template <EVariant V>
inline __m128d stepLanes(__m128d x, __m128d& w1, __m128d& w2, const __m128d* c) noexcept
{
    const __m128d w = _mm_add_pd(_mm_add_pd(x, _mm_mul_pd(c[4], w2)), _mm_mul_pd(c[3], w1));
    const __m128d y = outputLanes<V>(w, w1, w2, c);
    w2 = w1;
    w1 = w;
    return y;
}

struct CLaneSection
{
    __m128d c[5];
    __m128d w1, w2;

    CLaneSection(const CBiquadState& a, const CBiquadState& b) noexcept
        : w1(_mm_set_pd(b.w1, a.w1))
        , w2(_mm_set_pd(b.w2, a.w2))
    {
        for (int k = 0; k < 5; ++k)
            c[k] = _mm_set_pd(b.coef[k], a.coef[k]);
    }
    void store(CBiquadState& a, CBiquadState& b) const noexcept
    {
        _mm_store_sd(&a.w1, w1);
        _mm_storeh_pd(&b.w1, w1);
        _mm_store_sd(&a.w2, w2);
        _mm_storeh_pd(&b.w2, w2);
    }
};

template <EVariant V>
void biquadPairSteady(double* outA, CBiquadState& a, const double* inA, double* outB, CBiquadState& b,
                      const double* inB, uint32_t n) noexcept
{
    CLaneSection s(a, b);
    for (uint32_t i = 0; i < n; ++i)
    {
        const __m128d y = stepLanes<V>(_mm_loadh_pd(_mm_load_sd(inA + i), inB + i), s.w1, s.w2, s.c);
        _mm_store_sd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    s.store(a, b);
}

// Two sections in series in one loop: the second's chain on sample i overlaps the
// first's on sample i + 1, and the signal between them stays in a register.
template <EVariant V>
void biquadPairSteady2(double* outA, CBiquadState* const* a, const double* inA, double* outB,
                       CBiquadState* const* b, const double* inB, uint32_t n) noexcept
{
    CLaneSection s0(*a[0], *b[0]), s1(*a[1], *b[1]);
    for (uint32_t i = 0; i < n; ++i)
    {
        const __m128d y0 = stepLanes<V>(_mm_loadh_pd(_mm_load_sd(inA + i), inB + i), s0.w1, s0.w2, s0.c);
        const __m128d y = stepLanes<V>(y0, s1.w1, s1.w2, s1.c);
        _mm_store_sd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    s0.store(*a[0], *b[0]);
    s1.store(*a[1], *b[1]);
}
#else
template <EVariant V>
void biquadPairSteady(double* outA, CBiquadState& a, const double* inA, double* outB, CBiquadState& b,
                      const double* inB, uint32_t n) noexcept
{
    const double ca[5] = {a.coef[0], a.coef[1], a.coef[2], a.coef[3], a.coef[4]};
    const double cb[5] = {b.coef[0], b.coef[1], b.coef[2], b.coef[3], b.coef[4]};
    double a1 = a.w1, a2 = a.w2, b1 = b.w1, b2 = b.w2;
    for (uint32_t i = 0; i < n; ++i)
    {
        const double wa = recursion(inA[i], a1, a2, ca);
        const double wb = recursion(inB[i], b1, b2, cb);
        outA[i] = output<V>(wa, a1, a2, ca);
        outB[i] = output<V>(wb, b1, b2, cb);
        a2 = a1;
        a1 = wa;
        b2 = b1;
        b1 = wb;
    }
    a.w1 = a1;
    a.w2 = a2;
    b.w1 = b1;
    b.w2 = b2;
}

template <EVariant V>
void biquadPairSteady2(double* outA, CBiquadState* const* a, const double* inA, double* outB,
                       CBiquadState* const* b, const double* inB, uint32_t n) noexcept
{
    biquadPairSteady<V>(outA, *a[0], inA, outB, *b[0], inB, n);
    biquadPairSteady<V>(outA, *a[1], outA, outB, *b[1], outB, n);
}
#endif

template <EVariant V>
void biquadPair(double* outA, void* stateA, const double* inA, double* outB, void* stateB, const double* inB,
                uint32_t n) noexcept
{
    auto& a = *static_cast<CBiquadState*>(stateA);
    auto& b = *static_cast<CBiquadState*>(stateB);
    if (a.remaining == 0 && b.remaining == 0)
    {
        biquadPairSteady<V>(outA, a, inA, outB, b, inB, n);
        return;
    }
    // A ramp on either side: each alone, as the single kernel runs it.
    CKORVACallFrame f;
    f.count = n;
    f.args[0] = outA;
    f.args[1] = static_cast<double*>(stateA);
    f.args[2] = const_cast<double*>(inA);
    biquadProcess<V>(&f);
    f.args[0] = outB;
    f.args[1] = static_cast<double*>(stateB);
    f.args[2] = const_cast<double*>(inB);
    biquadProcess<V>(&f);
}

template <EVariant V>
void biquadPair2(double* outA, void* const* statesA, const double* inA, double* outB, void* const* statesB,
                 const double* inB, uint32_t n) noexcept
{
    CBiquadState* a[2] = {static_cast<CBiquadState*>(statesA[0]), static_cast<CBiquadState*>(statesA[1])};
    CBiquadState* b[2] = {static_cast<CBiquadState*>(statesB[0]), static_cast<CBiquadState*>(statesB[1])};
    if ((a[0]->remaining | a[1]->remaining | b[0]->remaining | b[1]->remaining) == 0)
    {
        biquadPairSteady2<V>(outA, a, inA, outB, b, inB, n);
        return;
    }
    // A ramp in either section: one section after the other, the second in place.
    biquadPair<V>(outA, a[0], inA, outB, b[0], inB, n);
    biquadPair<V>(outA, a[1], outA, outB, b[1], outB, n);
}

// Chains: the new w1, w2 of each section stay in a CChainSignal until the chain's
// output is known to end finite, so that a failed chain leaves every state as it was.

constexpr int kChainGroup = 4;

// N steady sections of one record in series on one channel, each sample through
// all of them: per section the operations of biquadProcess<V>'s steady path.
template <EVariant V, int N>
void chainOne(const CKORVABiquadLink* links, CChainSignal* sig, double* out, const double* in,
              uint32_t n) noexcept
{
    double c[N][5], w1[N], w2[N];
    for (int k = 0; k < N; ++k)
    {
        const auto& s = *static_cast<const CBiquadState*>(links[k].stateA);
        for (int j = 0; j < 5; ++j)
            c[k][j] = s.coef[j];
        w1[k] = s.w1;
        w2[k] = s.w2;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        double y = in[i];
        for (int k = 0; k < N; ++k)
        {
            const double w = recursion(y, w1[k], w2[k], c[k]);
            y = output<V>(w, w1[k], w2[k], c[k]);
            w2[k] = w1[k];
            w1[k] = w;
        }
        out[i] = y;
    }
    for (int k = 0; k < N; ++k)
    {
        sig[k].a1 = w1[k];
        sig[k].a2 = w2[k];
    }
}

#if defined(__SSE2__)
template <EVariant V, int N>
void chainPair(const CKORVABiquadLink* links, CChainSignal* sig, double* outA, const double* inA,
               double* outB, const double* inB, uint32_t n) noexcept
{
    __m128d c[N][5], w1[N], w2[N];
    for (int k = 0; k < N; ++k)
    {
        const auto& a = *static_cast<const CBiquadState*>(links[k].stateA);
        const auto& b = *static_cast<const CBiquadState*>(links[k].stateB);
        for (int j = 0; j < 5; ++j)
            c[k][j] = _mm_set_pd(b.coef[j], a.coef[j]);
        w1[k] = _mm_set_pd(b.w1, a.w1);
        w2[k] = _mm_set_pd(b.w2, a.w2);
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        __m128d y = _mm_loadh_pd(_mm_load_sd(inA + i), inB + i);
        for (int k = 0; k < N; ++k)
            y = stepLanes<V>(y, w1[k], w2[k], c[k]);
        _mm_store_sd(outA + i, y);
        _mm_storeh_pd(outB + i, y);
    }
    for (int k = 0; k < N; ++k)
    {
        _mm_store_sd(&sig[k].a1, w1[k]);
        _mm_storeh_pd(&sig[k].b1, w1[k]);
        _mm_store_sd(&sig[k].a2, w2[k]);
        _mm_storeh_pd(&sig[k].b2, w2[k]);
    }
}
#else
template <EVariant V, int N>
void chainPair(const CKORVABiquadLink* links, CChainSignal* sig, double* outA, const double* inA,
               double* outB, const double* inB, uint32_t n) noexcept
{
    CKORVABiquadLink swapped[N];
    CChainSignal b[N];
    for (int k = 0; k < N; ++k)
        swapped[k] = CKORVABiquadLink{links[k].process, links[k].stateB, nullptr};
    chainOne<V, N>(links, sig, outA, inA, n);
    chainOne<V, N>(swapped, b, outB, inB, n);
    for (int k = 0; k < N; ++k)
    {
        sig[k].b1 = b[k].a1;
        sig[k].b2 = b[k].a2;
    }
}
#endif

template <EVariant V>
void chainGroup(int sections, const CKORVABiquadLink* links, CChainSignal* sig, double* outA,
                const double* inA, double* outB, const double* inB, uint32_t n) noexcept
{
    static_assert(kChainGroup == 4);
    if (!outB)
    {
        switch (sections)
        {
        case 1: chainOne<V, 1>(links, sig, outA, inA, n); break;
        case 2: chainOne<V, 2>(links, sig, outA, inA, n); break;
        case 3: chainOne<V, 3>(links, sig, outA, inA, n); break;
        default: chainOne<V, 4>(links, sig, outA, inA, n); break;
        }
        return;
    }
    switch (sections)
    {
    case 1: chainPair<V, 1>(links, sig, outA, inA, outB, inB, n); break;
    case 2: chainPair<V, 2>(links, sig, outA, inA, outB, inB, n); break;
    case 3: chainPair<V, 3>(links, sig, outA, inA, outB, inB, n); break;
    default: chainPair<V, 4>(links, sig, outA, inA, outB, inB, n); break;
    }
}

// The processor's best chain level, from the wide kernels' probe (which checks
// that the system saves the 512-bit state); the AVX state below it is the FFT's
// dispatch's to check.
#if defined(__x86_64__)
const int kProcessorChainLevel = kChainLevelAvx + fftWideVectorLevel();
#else
const int kProcessorChainLevel = kChainLevelBase;
#endif
std::atomic<int> gChainLevelCap{kChainLevelAvx512};

// The pass over the next `sections` (at least one) of one variant on a channel
// pair at the running level: returns the sections it ran, 0 where the level has
// none. At a fused level every section of a pair's chain runs fused; at the AVX
// level two, four or eight of them (the most of those that `sections` holds; the
// rest join the next pass), where eight in flight keep the core's units busy where
// four wait on their recursions.
int chainVector(int variant, int sections, const CKORVABiquadLink* links, CChainSignal* sig, double* outA,
                const double* inA, double* outB, const double* inB, uint32_t n) noexcept
{
    const int level = korvaBiquadChainLevel();
    if (level >= kChainLevelFma)
    {
        // Two registers a pass keep the multiply units busy where one waits on its
        // recursion: eight sections at 512 bits. At 256 bits the eight-section pass
        // (four registers) has a layout of its own that keeps its state in
        // registers; fewer than eight run four at most a pass, more spill.
        const int g = level == kChainLevelAvx512 ? std::min(sections, kChainFusedMax)
                                                 : (sections >= 8 ? 8 : std::min(sections, 4));
        const CChainFusedPass fused =
            (level == kChainLevelAvx512 ? kChainAvx512 : kChainFma).pass[variant][g - 1];
        if (!fused)
            return 0;
        CChainFusedSections s;
        for (int k = 0; k < g; ++k)
        {
            s.a[k] = static_cast<const CBiquadState*>(links[k].stateA);
            s.b[k] = static_cast<const CBiquadState*>(links[k].stateB);
        }
        fused(s, sig, outA, inA, outB, inB, n);
        return g;
    }
    if (level != kChainLevelAvx || sections < 2)
        return 0;
    const int size = sections >= 8 ? 2 : (sections >= 4 ? 1 : 0);
    const int g = 2 << size;
    const CChainAvxPass pass = kChainAvx[variant][size];
    if (!pass)
        return 0;
    static_assert(kChainFusedMax >= 8); // the AVX passes' longest
    CChainLanes lanes[kChainFusedMax];
    for (int k = 0; k < g; ++k)
    {
        const auto& a = *static_cast<const CBiquadState*>(links[k].stateA);
        const auto& b = *static_cast<const CBiquadState*>(links[k].stateB);
        for (int j = 0; j < 5; ++j)
        {
            lanes[k].c[j][0] = a.coef[j];
            lanes[k].c[j][1] = b.coef[j];
        }
        lanes[k].w1[0] = a.w1, lanes[k].w1[1] = b.w1;
        lanes[k].w2[0] = a.w2, lanes[k].w2[1] = b.w2;
    }
    pass(lanes, outA, inA, outB, inB, n);
    for (int k = 0; k < g; ++k)
        sig[k] = CChainSignal{lanes[k].w1[0], lanes[k].w2[0], lanes[k].w1[1], lanes[k].w2[1]};
    return g;
}

// The variant a process record runs, or -1 for a record that is no biquad process.
int variantOf(const CKORVAKernelRecord* r) noexcept
{
    if (r == &g_korvaFltBiqCommon || r == &g_korvaOstrelBiqCommon)
        return int(EVariant::Common);
    if (r == &g_korvaFltBiqLP)
        return int(EVariant::LowPass);
    if (r == &g_korvaFltBiqHP)
        return int(EVariant::HighPass);
    if (r == &g_korvaFltBiqBP)
        return int(EVariant::BandPass);
    if (r == &g_korvaFltBiqNotch)
        return int(EVariant::Notch);
    return -1;
}

void onePoleInit(CKORVACallFrame* f) noexcept
{
    auto& s = *reinterpret_cast<COnePoleState*>(f->args[0]);
    const double* params = f->args[1];
    s.k = params[2] + 1.0;
    s.g = params[1] / params[2];
    s.y = 0.0;
    s.remaining = 0;
    s.rampLength = uint32_t(korvaRampLength(0.015, f->scalar));
    s.pendingFlag = 0;
}

void onePoleStartRamp(COnePoleState& s, double k, double g) noexcept
{
    const double x = M_PI / double(s.rampLength);
    s.weight = 0.5;
    s.prevWeight = 0.5 * std::sin(M_PI / 2 - x);
    s.twoCos = 2.0 * std::cos(x);
    s.remaining = int32_t(s.rampLength);
    s.targetK = k;
    s.targetG = g;
}

void onePoleUpdate(CKORVACallFrame* f) noexcept
{
    auto& s = *reinterpret_cast<COnePoleState*>(f->args[0]);
    const double* params = f->args[1];
    const double k = params[2] + 1.0, g = params[1] / params[2];
    if (s.remaining != 0)
    {
        s.pendingFlag = 1;
        s.pendingK = k;
        s.pendingG = g;
        return;
    }
    onePoleStartRamp(s, k, g);
}

enum class EOnePole
{
    LowPass,
    HighPass,
    HighPassGain
};

template <EOnePole V>
void onePoleProcess(CKORVACallFrame* f) noexcept
{
    double* out = f->args[0];
    auto& s = *reinterpret_cast<COnePoleState*>(f->args[1]);
    const double* in = f->args[2];
    const uint32_t n = f->count;
    uint32_t i = 0;
    while (i < n)
    {
        if (s.remaining == 0)
        {
            const double k = s.k, g = s.g;
            double y = s.y;
            for (; i < n; ++i)
            {
                const double x = in[i];
                y += k * (x - y);
                if constexpr (V == EOnePole::LowPass)
                    out[i] = y;
                else if constexpr (V == EOnePole::HighPass)
                    out[i] = x - y;
                else
                    out[i] = g * (x - y);
            }
            s.y = y;
            return;
        }
        const double x = in[i];
        const double c = s.weight;
        const double p = c + 0.5, q = 0.5 - c;
        const double k = p * s.k + q * s.targetK;
        s.y += k * (x - s.y);
        if constexpr (V == EOnePole::LowPass)
            out[i] = s.y;
        else if constexpr (V == EOnePole::HighPass)
            out[i] = x - s.y;
        else
            out[i] = (p * s.g + q * s.targetG) * (x - s.y);
        const double next = s.twoCos * c - s.prevWeight;
        s.prevWeight = c;
        s.weight = next;
        ++i;
        if (--s.remaining == 0)
        {
            s.k = s.targetK;
            if constexpr (V == EOnePole::HighPassGain)
                s.g = s.targetG;
            if (s.pendingFlag)
            {
                s.pendingFlag = 0;
                onePoleStartRamp(s, s.pendingK, s.pendingG);
            }
        }
    }
}

} // namespace

bool korvaRunBiquadPair(const CKORVAKernelRecord* process, uint32_t count, double* outA, void* stateA,
                        const double* inA, double* outB, void* stateB, const double* inB) noexcept
{
    if (process == &g_korvaFltBiqCommon || process == &g_korvaOstrelBiqCommon)
        biquadPair<EVariant::Common>(outA, stateA, inA, outB, stateB, inB, count);
    else if (process == &g_korvaFltBiqLP)
        biquadPair<EVariant::LowPass>(outA, stateA, inA, outB, stateB, inB, count);
    else if (process == &g_korvaFltBiqHP)
        biquadPair<EVariant::HighPass>(outA, stateA, inA, outB, stateB, inB, count);
    else if (process == &g_korvaFltBiqBP)
        biquadPair<EVariant::BandPass>(outA, stateA, inA, outB, stateB, inB, count);
    else if (process == &g_korvaFltBiqNotch)
        biquadPair<EVariant::Notch>(outA, stateA, inA, outB, stateB, inB, count);
    else
        return false;
    return true;
}

bool korvaRunBiquadPair2(const CKORVAKernelRecord* process, uint32_t count, double* outA,
                         void* const* statesA, const double* inA, double* outB, void* const* statesB,
                         const double* inB) noexcept
{
    if (process == &g_korvaFltBiqCommon || process == &g_korvaOstrelBiqCommon)
        biquadPair2<EVariant::Common>(outA, statesA, inA, outB, statesB, inB, count);
    else if (process == &g_korvaFltBiqLP)
        biquadPair2<EVariant::LowPass>(outA, statesA, inA, outB, statesB, inB, count);
    else if (process == &g_korvaFltBiqHP)
        biquadPair2<EVariant::HighPass>(outA, statesA, inA, outB, statesB, inB, count);
    else if (process == &g_korvaFltBiqBP)
        biquadPair2<EVariant::BandPass>(outA, statesA, inA, outB, statesB, inB, count);
    else if (process == &g_korvaFltBiqNotch)
        biquadPair2<EVariant::Notch>(outA, statesA, inA, outB, statesB, inB, count);
    else
        return false;
    return true;
}

int korvaBiquadChainProcessorLevel() noexcept
{
    return kProcessorChainLevel;
}

int korvaBiquadChainLevel() noexcept
{
    if (fftDispatchLevel.load(std::memory_order_relaxed) < 4)
        return kChainLevelBase;
    return std::min(kProcessorChainLevel, gChainLevelCap.load(std::memory_order_relaxed));
}

int korvaCapBiquadChainLevel(int level) noexcept
{
    gChainLevelCap.store(level < 0 ? kChainLevelAvx512 : level, std::memory_order_relaxed);
    return std::min(kProcessorChainLevel, level < 0 ? kChainLevelAvx512 : level);
}

bool korvaBiquadIsSteady(const CKORVAKernelRecord* process, const void* state) noexcept
{
    return variantOf(process) >= 0 && static_cast<const CBiquadState*>(state)->remaining == 0;
}

bool korvaRunBiquadChain(const CKORVABiquadLink* links, uint32_t sections, uint32_t count, double* outA,
                         const double* inA, double* outB, const double* inB) noexcept
{
    if (sections == 0 || sections > kKORVAChainMaxSections)
        return false;
    int variants[kKORVAChainMaxSections];
    for (uint32_t k = 0; k < sections; ++k)
    {
        if ((variants[k] = variantOf(links[k].process)) < 0)
            return false;
        if (static_cast<const CBiquadState*>(links[k].stateA)->remaining != 0)
            return false;
        if (outB && static_cast<const CBiquadState*>(links[k].stateB)->remaining != 0)
            return false;
    }
    CChainSignal sig[kKORVAChainMaxSections];
    const double* fromA = inA;
    const double* fromB = inB;
    for (uint32_t k = 0; k < sections;)
    {
        // A pass takes the next sections of one variant, at most a group's worth
        // (a vector pass's on a channel pair).
        const int variant = variants[k];
        uint32_t run = k + 1;
        while (run < sections && run - k < uint32_t(kChainFusedMax) && variants[run] == variant)
            ++run;
        if (outB)
            if (const int ran =
                    chainVector(variant, int(run - k), links + k, sig + k, outA, fromA, outB, fromB, count))
            {
                fromA = outA;
                fromB = outB;
                k += uint32_t(ran);
                continue;
            }
        const uint32_t end = std::min(run, k + uint32_t(kChainGroup));
        const int g = int(end - k);
        switch (EVariant(variant))
        {
        case EVariant::Common:
            chainGroup<EVariant::Common>(g, links + k, sig + k, outA, fromA, outB, fromB, count);
            break;
        case EVariant::LowPass:
            chainGroup<EVariant::LowPass>(g, links + k, sig + k, outA, fromA, outB, fromB, count);
            break;
        case EVariant::HighPass:
            chainGroup<EVariant::HighPass>(g, links + k, sig + k, outA, fromA, outB, fromB, count);
            break;
        case EVariant::BandPass:
            chainGroup<EVariant::BandPass>(g, links + k, sig + k, outA, fromA, outB, fromB, count);
            break;
        case EVariant::Notch:
            chainGroup<EVariant::Notch>(g, links + k, sig + k, outA, fromA, outB, fromB, count);
            break;
        }
        fromA = outA;
        fromB = outB;
        k = end;
    }
    // A section whose input ends non-finite ends non-finite too (each output sums a
    // multiple of its input), so a finite end means every section ended finite and
    // none of them would have started over.
    if (count > 0 && (!std::isfinite(outA[count - 1]) || (outB && !std::isfinite(outB[count - 1]))))
        return false;
    for (uint32_t k = 0; k < sections; ++k)
    {
        auto& a = *static_cast<CBiquadState*>(links[k].stateA);
        a.w1 = sig[k].a1;
        a.w2 = sig[k].a2;
        if (outB)
        {
            auto& b = *static_cast<CBiquadState*>(links[k].stateB);
            b.w1 = sig[k].b1;
            b.w2 = sig[k].b2;
        }
    }
    return true;
}

const CKORVAKernelRecord g_korvaFltBiqI{&biquadInit, 2, 1, "KORVA_fltbiqi"};
const CKORVAKernelRecord g_korvaFltBiqU{&biquadUpdate, 2, 1, "KORVA_fltbiqu"};
const CKORVAKernelRecord g_korvaFltBiqCommon{&biquadProcess<EVariant::Common>, 3, 3, "KORVA_fltbiqcommon"};
const CKORVAKernelRecord g_korvaOstrelBiqI{&biquadInit, 2, 1, "KORVA_fltbiqi"};
const CKORVAKernelRecord g_korvaOstrelBiqU{&biquadUpdate, 2, 1, "KORVA_fltbiqu"};
const CKORVAKernelRecord g_korvaOstrelBiqCommon{&biquadProcess<EVariant::Common>, 3, 3, "KORVA_fltbiqcommon"};
const CKORVAKernelRecord g_korvaFltBiqLP{&biquadProcess<EVariant::LowPass>, 3, 3, "KORVA_fltbiqlp"};
const CKORVAKernelRecord g_korvaFltBiqHP{&biquadProcess<EVariant::HighPass>, 3, 3, "KORVA_fltbiqhp"};
const CKORVAKernelRecord g_korvaFltBiqBP{&biquadProcess<EVariant::BandPass>, 3, 3, "KORVA_fltbiqbp"};
const CKORVAKernelRecord g_korvaFltBiqNotch{&biquadProcess<EVariant::Notch>, 3, 3, "KORVA_fltbiqnotch"};
const CKORVAKernelRecord g_korvaFltLPHP1I{&onePoleInit, 2, 1, "KORVA_fltlphp1i"};
const CKORVAKernelRecord g_korvaFltLPHP1U{&onePoleUpdate, 2, 1, "KORVA_fltlphp1u"};
const CKORVAKernelRecord g_korvaFltLP1{&onePoleProcess<EOnePole::LowPass>, 3, 3, "KORVA_fltlp1"};
const CKORVAKernelRecord g_korvaFltHP1{&onePoleProcess<EOnePole::HighPass>, 3, 3, "KORVA_flthp1"};
const CKORVAKernelRecord g_korvaFltHP1G{&onePoleProcess<EOnePole::HighPassGain>, 3, 3, "KORVA_flthp1g"};

} // namespace zun
