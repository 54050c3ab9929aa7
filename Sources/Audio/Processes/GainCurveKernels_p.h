// The gain computer's chunk pass built for AVX (4 lanes), picked at run time when
// the FFT's dispatch runs its AVX build. Each lane of the AVX build does the
// operations of the two-lane SSE2 pass in the same order, so the gains keep their
// bits; the AVX2/FMA build fuses them where the processor has it.
#pragma once

#include "Audio/Processes/CModAlphaCompModule.h"

#include <atomic>

namespace zun
{

// The scalar gain of one level: the caller's, for lanes the inline functions do not cover.
using CGainOfLevel = double (*)(const CModAlphaCompModule::CCurve& c, double quiet, double x);

// Runs samples of in to out from the start: the AVX pass whole chunks of 64, the
// fused passes all n. Returns how many samples it ran.
using CGainChunks = uint32_t (*)(const CModAlphaCompModule::CCurve& c, double quiet, const double* in,
                                 double* out, uint32_t n, CGainOfLevel scalar);

// The fused passes' log2 splits x into m in [sqrt(1/2), sqrt(2)) and its exponent
// in integer steps: adding the distance from sqrt(2) / 2's bits to 1's carries
// exactly the mantissas above sqrt(2) into the exponent.
constexpr long long kHalfSqrt2Bits = 0x3FE6A09E667F3BCEll; // the double after sqrt(2) / 2
constexpr long long kSqrt2Carry = 0x3FF0000000000000ll - kHalfSqrt2Bits;

// [inverse][below]; null off x86-64.
extern const CGainChunks kGainChunksAvx[2][2];
// The same pass with fused multiply-adds: not the same bits as the others, within
// the same bound of the library curve; four lanes with AVX2 and FMA, eight with
// AVX-512 (the same bits as four). [inverse][below]; null off x86-64.
extern const CGainChunks kGainChunksFma[2][2];
extern const CGainChunks kGainChunks512[2][2];

// Which fused pass runs where the FFT's dispatch runs its AVX build: 0 none (the
// AVX pass, which tests compare with the baseline bit for bit), 1 four lanes, 2
// eight lanes. From the start the widest the processor has.
extern std::atomic<int> gainCurveFusedBuild;
// The widest fused pass this processor can run (0, 1 or 2).
int gainCurveFusedBuildAvailable() noexcept;

} // namespace zun
