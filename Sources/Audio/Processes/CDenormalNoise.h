// The tiny-noise generator: values of a few 1e-13 that keep later stages out of
// the denormal range where silence must not be exact zeros. One state per user;
// not thread-safe, no allocation.
#pragma once

#include <cstdint>

namespace zun
{

struct CDenormalNoise
{
    uint64_t s0 = 0, s1 = 0, s2 = 0;

    // (seed, 0, 0) advanced five steps.
    void seed(uint64_t value) noexcept;
    // Advances one step and returns the step's word.
    uint64_t step() noexcept;
    // Audio thread. count values, four per step (16-bit parts, lowest first).
    void fill(double* out, uint32_t count) noexcept;
    // Audio thread. out[i] = (noise part + in[i]) - offset, drawing as fill does;
    // in and out may be the same array.
    void add(const double* in, double* out, uint32_t count) noexcept;
    void addFromFloat(const float* in, double* out, uint32_t count) noexcept;
};

} // namespace zun
