// Built with -mavx -mfma alone, for the reasons KORVAHalfBand_avx.cpp gives.
//
// The same passes with each section fused: y = c (u - out2) + in2 is formed as
// (c u + in2) - c out2, two fused multiply-adds, of which only the second waits
// on the section's own output two samples back. That recursion then costs one
// fused operation instead of a subtraction, a multiplication and an addition,
// and the first product, off the recursion, overlaps it. Not the bits of the
// exact passes: each section rounds twice instead of three times, in another
// order.
#include "Audio/KORVA/KORVAHalfBand_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

#include "Audio/KORVA/KORVAHalfBandFusedStep_p.h"

#include "Audio/KORVA/KORVAHalfBandPasses_p.h"

} // namespace

using F = CFusedSection;
const CHalfBandAvxPass kHalfBandFma[8] = {&pairs<F, 1>, &pairs<F, 2>, &pairs<F, 3>, &pairs<F, 4>,
                                          &pairs<F, 5>, &pairs<F, 6>, &pairs<F, 7>, &pairs<F, 8>};
const CHalfBandAvxUpPair kHalfBandFmaUpPair[8] = {&upPair<F, 1>, &upPair<F, 2>, &upPair<F, 3>, &upPair<F, 4>,
                                                  &upPair<F, 5>, &upPair<F, 6>, &upPair<F, 7>, &upPair<F, 8>};
const CHalfBandAvxThinPair kHalfBandFmaThinPair[8] = {&thinPairOf<F, 1>, &thinPairOf<F, 2>, &thinPairOf<F, 3>,
                                                      &thinPairOf<F, 4>, &thinPairOf<F, 5>, &thinPairOf<F, 6>,
                                                      &thinPairOf<F, 7>, &thinPairOf<F, 8>};

} // namespace zun
#else
namespace zun
{
const CHalfBandAvxPass kHalfBandFma[8] = {};
const CHalfBandAvxUpPair kHalfBandFmaUpPair[8] = {};
const CHalfBandAvxThinPair kHalfBandFmaThinPair[8] = {};
} // namespace zun
#endif
