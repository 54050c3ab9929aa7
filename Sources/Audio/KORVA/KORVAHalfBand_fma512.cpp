// Built with -mavx512f -mavx512vl -mfma alone, picked only where the processor
// has them: the fused up and thinned passes of KORVAHalfBand_fma.cpp with 32
// vector registers. They hold a second value per section, which lets a longer
// cascade run skewed, so that the sections of one sample overlap those of the
// next. The same operations per sample, so those passes' bits.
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
// One or two sections gain nothing from the skew.
const CHalfBandAvxUpPair kHalfBandFmaWideUpPair[8] = {
    &upPair<F, 1>,       &upPair<F, 2>,       &upPair<F, 3, true>, &upPair<F, 4, true>,
    &upPair<F, 5, true>, &upPair<F, 6, true>, &upPair<F, 7, true>, &upPair<F, 8, true>};
const CHalfBandAvxThinPair kHalfBandFmaWideThinPair[8] = {
    &thinPairOf<F, 1>,       &thinPairOf<F, 2>,       &thinPairOf<F, 3, true>, &thinPairOf<F, 4, true>,
    &thinPairOf<F, 5, true>, &thinPairOf<F, 6, true>, &thinPairOf<F, 7, true>, &thinPairOf<F, 8, true>};

} // namespace zun
#else
namespace zun
{
const CHalfBandAvxUpPair kHalfBandFmaWideUpPair[8] = {};
const CHalfBandAvxThinPair kHalfBandFmaWideThinPair[8] = {};
} // namespace zun
#endif
