// The fold of a symmetric part whose mirrored pairs sit at consecutive inputs:
// y[i] = sum over p < pairs of t[p] (lo[i - p] + hi[i + p]), i < n (written).
// Each build keeps a few output vectors in registers and loads every input vector
// once for the eight (four) pairs that read it at whole-vector shifts, so that
// the loads no longer bound the loop as in the pointer-list fold.
#pragma once

#include <cstdint>

namespace zun
{

using CFIRFoldRun = void (*)(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
                             uint32_t n);
// Null off x86-64.
extern const CFIRFoldRun kFIRFoldRunFma;
extern const CFIRFoldRun kFIRFoldRunAvx512;

// The best build the processor and the FFT's dispatch allow, else a plain loop.
void firFoldRun(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
                uint32_t n) noexcept;

} // namespace zun
