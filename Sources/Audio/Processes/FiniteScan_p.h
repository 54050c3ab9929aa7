#pragma once

#include <cstdint>

namespace zun
{

// Whether no sample of x[0..n) is a NaN or an infinity; AVX-512 steps where the
// processor has them and the FFT's dispatch runs its AVX build.
bool samplesAllFinite(const double* x, uint32_t n) noexcept;

} // namespace zun
