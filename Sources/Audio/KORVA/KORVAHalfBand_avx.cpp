// Built with -mavx alone: everything here has internal linkage and uses only
// intrinsics, so no inline function of another file is emitted in an AVX copy
// that the linker could pick for the baseline build.
//
// Both branches' sections read the sample two back, so two neighbouring samples
// never depend on each other: one 256-bit register holds A and B of an even
// sample in its low half and of the odd one after it in its high half, which
// halves the chain of dependent operations per sample. Per lane the operations
// are the SSE2 kernel's, in its order, never fused.
#include "Audio/KORVA/KORVAHalfBand_p.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace zun
{
namespace
{

// Per lane the SSE2 kernel's operations, in its order, never fused.
struct CExactSection
{
    static __m256d step(__m256d c, __m256d u, __m256d in2, __m256d out2) noexcept
    {
        return _mm256_add_pd(_mm256_mul_pd(c, _mm256_sub_pd(u, out2)), in2);
    }
};

#include "Audio/KORVA/KORVAHalfBandPasses_p.h"

} // namespace

using E = CExactSection;
const CHalfBandAvxPass kHalfBandAvx[8] = {&pairs<E, 1>, &pairs<E, 2>, &pairs<E, 3>, &pairs<E, 4>,
                                          &pairs<E, 5>, &pairs<E, 6>, &pairs<E, 7>, &pairs<E, 8>};
const CHalfBandAvxUpPair kHalfBandAvxUpPair[8] = {&upPair<E, 1>, &upPair<E, 2>, &upPair<E, 3>, &upPair<E, 4>,
                                                  &upPair<E, 5>, &upPair<E, 6>, &upPair<E, 7>, &upPair<E, 8>};
const CHalfBandAvxThinPair kHalfBandAvxThinPair[8] = {&thinPairOf<E, 1>, &thinPairOf<E, 2>, &thinPairOf<E, 3>,
                                                      &thinPairOf<E, 4>, &thinPairOf<E, 5>, &thinPairOf<E, 6>,
                                                      &thinPairOf<E, 7>, &thinPairOf<E, 8>};

} // namespace zun
#else
namespace zun
{
const CHalfBandAvxPass kHalfBandAvx[8] = {};
const CHalfBandAvxUpPair kHalfBandAvxUpPair[8] = {};
const CHalfBandAvxThinPair kHalfBandAvxThinPair[8] = {};
} // namespace zun
#endif
