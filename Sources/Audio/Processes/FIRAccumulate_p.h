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

// y[i] = sum over p < pairs of t[p] (lo[p][i] + hi[p][i]), i < n (written): a
// symmetric response's mirrored taps share one multiply. Null off x86-64; the
// FMA build only where the processor has FMA.
using CFIRFold = void (*)(double* y, const double* t, const double* const* lo, const double* const* hi,
                          uint32_t pairs, uint32_t n);
extern const CFIRFold kFIRFoldAvx;
extern const CFIRFold kFIRFoldFma;

// The fold at the best build the processor and the FFT's dispatch allow (the
// FMA one where the processor has FMA), else a plain loop.
void firFold(double* y, const double* t, const double* const* lo, const double* const* hi, uint32_t pairs,
             uint32_t n) noexcept;

} // namespace zun
