// The half-band kernels' AVX build: the interface between KORVAHalfBand.cpp and
// KORVAHalfBand_avx.cpp. Plain pointers only, so that the AVX file shares no
// inline code.
#pragma once

#include <cstdint>

namespace zun
{

// Runs n (even) samples through K = index + 1 sections per branch, two samples at
// once: coef holds A's K coefficients then B's, ring the K + 1 rings of four
// slots of both branches ([j][slot][branch]), position the slot of the sample two
// back. The same operations per lane as the SSE2 kernel, so the same bits; the
// rings, lastB and position come back as that kernel leaves them.
using CHalfBandAvxPass = void (*)(const double* coef, double* ring, double* lastB, uint32_t* position,
                                  double* out, const double* in, uint32_t n);

// Null entries where the build has no AVX.
extern const CHalfBandAvxPass kHalfBandAvx[8];

} // namespace zun
