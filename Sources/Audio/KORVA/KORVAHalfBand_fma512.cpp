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
    &upPair<F, 1>,       &upPair<F, 2>,       &upPairSkewed<F, 3>, &upPairSkewed<F, 4>,
    &upPairSkewed<F, 5>, &upPairSkewed<F, 6>, &upPairSkewed<F, 7>, &upPairSkewed<F, 8>};
const CHalfBandAvxThinPair kHalfBandFmaWideThinPair[8] = {
    &thinPairOf<F, 1>,       &thinPairOf<F, 2>,       &thinPairSkewedOf<F, 3>, &thinPairSkewedOf<F, 4>,
    &thinPairSkewedOf<F, 5>, &thinPairSkewedOf<F, 6>, &thinPairSkewedOf<F, 7>, &thinPairSkewedOf<F, 8>};

} // namespace zun
#else
namespace zun
{
const CHalfBandAvxUpPair kHalfBandFmaWideUpPair[8] = {};
const CHalfBandAvxThinPair kHalfBandFmaWideThinPair[8] = {};
} // namespace zun
#endif
