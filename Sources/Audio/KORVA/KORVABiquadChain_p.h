// The biquad chain's AVX passes: the interface between the chain in KORVABiquad.cpp
// and its AVX build. Plain records only, so that the AVX file shares no inline code.
#pragma once

#include <cstdint>

namespace zun
{

// One section of a pass on both channels, lanes A then B: coef as the state holds
// it (b0, b1, b2, -a1, -a2) and the recursion's w1, w2.
struct alignas(16) CChainLanes
{
    double c[5][2];
    double w1[2], w2[2];
};

// Runs `sections` (2, 4 or 8) steady sections of one variant in series over n
// samples: the same operations per section and sample as the SSE2 pair loop, so
// the same bits; w1 and w2 come back in the records.
using CChainAvxPass = void (*)(CChainLanes* sections, double* outA, const double* inA, double* outB,
                               const double* inB, uint32_t n);

// [variant][0: two sections, 1: four, 2: eight]; null entries where the build has
// no AVX.
extern const CChainAvxPass kChainAvx[5][3];

} // namespace zun
