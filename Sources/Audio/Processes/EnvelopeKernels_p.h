// The envelope follower's skewed loop, and its builds picked at run time when the
// FFT's dispatch runs its AVX build: the paired steady loop for AVX (three-operand
// forms and blends; each lane does the operations of the SSE2 pair kernel in the
// same order, so the outputs keep their bits), and the fused loops for AVX2 and
// FMA.
#pragma once

#include "Audio/Processes/CModAlphaEnvModule.h"

#include <atomic>
#include <cstdint>

namespace zun
{

// Without the relative mode stage k of a sample needs only stage k - 1 of the same
// sample and its own last state, so the loops run the stages skewed, stage k on
// sample i - k: the four chains of dependent divisions then overlap instead of
// each waiting for the one before. The blend is summed in the same order as the
// samples' stages complete. Every value comes from the same operations in the
// same order as the kernel's stage run sample by sample (the module's stepOne for
// its exact kernels), so the bits do not change.
//
// K: V (a value: one channel or a pair of lanes), s[4], p, q and g (the state),
// in(i), out(i, y), stage(k, s, x), first(s0, s1), second(p, s2), last(q, s3), and
// steady(i, n), which may run the steady part from i in another build of the
// same operations and returns where it stopped.
template <class K>
void runSkewed(K& k, uint32_t n)
{
    using V = typename K::V;
    k.p = k.q = k.s[0]; // every read of them follows a write
    const int64_t end = int64_t(n);
    const auto edge = [&](int64_t i)
    {
        const auto live = [end](int64_t j)
        {
            return j >= 0 && j < end;
        };
        V n0 = k.s[0], n1 = k.s[1], n2 = k.s[2], n3 = k.s[3], np = k.p, nq = k.q;
        if (live(i))
            n0 = k.stage(0, k.s[0], k.in(uint32_t(i)));
        if (live(i - 1))
            n1 = k.stage(1, k.s[1], k.s[0]), np = k.first(k.s[0], n1);
        if (live(i - 2))
            n2 = k.stage(2, k.s[2], k.s[1]), nq = k.second(k.p, n2);
        if (live(i - 3))
        {
            n3 = k.stage(3, k.s[3], k.s[2]);
            k.g = k.last(k.q, n3);
            k.out(uint32_t(i - 3), k.g);
        }
        k.s[0] = n0, k.s[1] = n1, k.s[2] = n2, k.s[3] = n3, k.p = np, k.q = nq;
    };
    uint32_t i = 0;
    for (; i < 3 && i < n; ++i)
        edge(i);
    i = k.steady(i, n);
    V s0 = k.s[0], s1 = k.s[1], s2 = k.s[2], s3 = k.s[3], p = k.p, q = k.q, g = k.g;
    for (; i < n; ++i)
    {
        const V n0 = k.stage(0, s0, k.in(i));
        const V n1 = k.stage(1, s1, s0);
        const V n2 = k.stage(2, s2, s1);
        const V n3 = k.stage(3, s3, s2);
        const V np = k.first(s0, n1), nq = k.second(p, n2);
        g = k.last(q, n3);
        k.out(i - 3, g);
        s0 = n0, s1 = n1, s2 = n2, s3 = n3, p = np, q = nq;
    }
    k.s[0] = s0, k.s[1] = s1, k.s[2] = s2, k.s[3] = s3, k.p = p, k.q = q, k.g = g;
    for (int64_t t = i; t < end + 3; ++t)
        edge(t);
}

} // namespace zun

#if defined(__SSE2__)
#include <emmintrin.h>

namespace zun
{

// Two channels' follower, lane 0 the first channel and lane 1 the second: the
// skewed loop's state (stage k holds sample i - k; p and q the partial blends)
// and the coefficients.
struct CEnvPairLanes
{
    __m128d s[4], p, q, g;
    __m128d ca[4], cr[4];
    __m128d d0, d1, d2, d3, minRate, w0, w1, w2, norm;
};

// Runs samples from .. n - 1 of the skewed loop's steady part (from >= 3): stage 0
// takes input i, the blend completes sample i - 3. Returns n.
using CEnvPairSteady = uint32_t (*)(CEnvPairLanes& k, const double* inA, const double* inB, double* outA,
                                    double* outB, uint32_t from, uint32_t n);

// [gain polarity][plain rate factors]; null off x86-64.
extern const CEnvPairSteady kEnvPairSteadyAvx[2][2];

// The follower without relative mode, lone and paired, built with AVX2 and FMA:
// each stage adds its step with one fused multiply-add, coef x (x - s) formed
// before the rate factor is known, and divides the smaller of input and state by
// the larger (min and max, not a compare and blends), so a sample's state waits
// on a shorter chain.
// Not the bits of the loops above, which follow the stage's formula operation by
// operation; within 1e-14 of them relative to full scale. [gain polarity][plain
// rate factors]; null off x86-64.
extern const CModAlphaEnvModule::CLoop1 kEnvOneFused[2][2];
extern const CModAlphaEnvModule::CLoopPair kEnvPairFused[2][2];

// Whether the fused loops run where the FFT's dispatch runs its AVX build: true
// from the start where the processor has AVX2 and FMA; false keeps the loops
// above (tests compare them with the serial formula bit for bit).
extern std::atomic<bool> envelopeFused;
// Whether this processor can run the fused loops (read once at load).
bool envelopeFusedAvailable() noexcept;

} // namespace zun
#endif
