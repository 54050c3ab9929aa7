// The envelope follower's paired steady loop built for AVX (three-operand forms
// and blends), picked at run time when the FFT's dispatch runs its AVX build. Each
// lane does the operations of the SSE2 pair kernel in the same order, so the
// outputs keep their bits.
#pragma once

#include <cstdint>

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

} // namespace zun
#endif
