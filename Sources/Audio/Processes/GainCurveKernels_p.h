// The gain computer's chunk pass built for AVX (4 lanes), picked at run time when
// the FFT's dispatch runs its AVX build. Each lane does the operations of the
// two-lane SSE2 pass in the same order, so the gains keep their bits.
#pragma once

#include "Audio/Processes/CModAlphaCompModule.h"

namespace zun
{

// The scalar gain of one level: the caller's, for lanes the inline functions do not cover.
using CGainOfLevel = double (*)(const CModAlphaCompModule::CCurve& c, double quiet, double x);

// Runs whole chunks of 64 samples of in to out; returns how many samples it ran.
using CGainChunks = uint32_t (*)(const CModAlphaCompModule::CCurve& c, double quiet, const double* in,
                                 double* out, uint32_t n, CGainOfLevel scalar);

// [inverse][below]; null off x86-64.
extern const CGainChunks kGainChunksAvx[2][2];

} // namespace zun
