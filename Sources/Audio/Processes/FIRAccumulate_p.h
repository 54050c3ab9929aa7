// The FIR head's tap-by-tap accumulation built for AVX, picked at run time when
// the FFT's dispatch runs its AVX build. Each output sums its products in the
// SSE2 loop's order, so the outputs keep their bits.
#pragma once

#include <cstdint>

namespace zun
{

// acc[i] += t[j] src[j][i] for j < taps in order (four taps at a time, then one
// by one), i < n.
using CFIRAccumulate = void (*)(double* acc, const double* t, const double* const* src, uint32_t taps,
                                uint32_t n);

// Null off x86-64.
extern const CFIRAccumulate kFIRAccumulateAvx;

} // namespace zun
