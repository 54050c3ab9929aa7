// The half-band kernels' AVX build: the interface between KORVAHalfBand.cpp and
// KORVAHalfBand_avx.cpp. Plain pointers only, so that the AVX file shares no
// inline code.
#pragma once

#include <atomic>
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

// Two channels after an interpolator (every odd input sample zero, both
// filters' odd phases silent): only the even phase runs, A and B of both
// channels in one register, n (even) samples. The rings' even slots and the
// position come back as the SSE2 kernel leaves them; the odd slots and lastB stay
// zero, as that kernel would leave them. Per lane its operations, so its bits.
using CHalfBandAvxUpPair = void (*)(const double* coefA, double* ringA, uint32_t* positionA,
                                    const double* coefB, double* ringB, uint32_t* positionB, double* outA,
                                    const double* inA, double* outB, const double* inB, uint32_t n);

extern const CHalfBandAvxUpPair kHalfBandAvxUpPair[8];

// Two channels before a decimator that keeps the outputs of one parity (0: even,
// 1: odd): per pair of samples, branch A runs the phase that output reads and B
// the other, both channels in one register; each other output is a copy of
// the kept one in its pair. The phases that no kept output reads are skipped and go stale (the
// caller marks them). The kept outputs have the SSE2 kernel's bits.
using CHalfBandAvxThinPair = void (*)(const double* coefA, double* ringA, double* lastBA, uint32_t* positionA,
                                      const double* coefB, double* ringB, double* lastBB, uint32_t* positionB,
                                      int parity, double* outA, const double* inA, double* outB,
                                      const double* inB, uint32_t n);

extern const CHalfBandAvxThinPair kHalfBandAvxThinPair[8];

// The same three passes with fused sections (KORVAHalfBand_fma.cpp), for a
// processor with AVX and FMA: within a few units in the last place of the exact
// passes per section, not their bits. Null entries off x86-64.
extern const CHalfBandAvxPass kHalfBandFma[8];
extern const CHalfBandAvxUpPair kHalfBandFmaUpPair[8];
extern const CHalfBandAvxThinPair kHalfBandFmaThinPair[8];

// The fused up and thinned passes built for AVX-512 with VL (KORVAHalfBand_fma512.cpp):
// the bits of the two above, sooner. Null entries off x86-64.
extern const CHalfBandAvxUpPair kHalfBandFmaWideUpPair[8];
extern const CHalfBandAvxThinPair kHalfBandFmaWideThinPair[8];

// Whether the fused passes run where the FFT's dispatch runs its AVX build: true
// from the start where the processor has FMA; false keeps the exact passes (tests
// compare those with the scalar sections bit for bit).
extern std::atomic<bool> halfBandFused;
// Whether this processor can run the fused passes (read once at load).
bool halfBandFusedAvailable() noexcept;
// Whether the fused up and thinned passes take their AVX-512 build: true from
// the start where the processor has it (tests compare it with the AVX build).
extern std::atomic<bool> halfBandWide;
bool halfBandWideAvailable() noexcept;

} // namespace zun
