// The noise's block kernels: each runs whole rounds (one word from every lane, 16
// values) from lane 0, all lanes stepping together; the members run them between
// a word-by-word head and tail. Every kernel gives the portable one's bits.
#pragma once

#include "Audio/Processes/CDenormalNoise.h"

namespace zun
{

// A value is (part * 2^-57 + input) - 2^-42. Vector kernels make the part exactly
// by putting it in the mantissa of 2^-5, whose last bit weighs 2^-57, and taking
// 2^-5 away again.
constexpr double kNoiseScale = 0x1p-57, kNoiseOffset = 0x1p-42, kNoiseBase = 0x1p-5;
constexpr uint32_t kNoiseBaseHigh = 0x3FA00000u; // upper half of 2^-5's bits

// One xorshift128+ step of a lane (shifts 23, 18, 5): the output is the sum of
// the state before the step.
inline uint64_t noiseLaneStep(uint64_t& s0, uint64_t& s1) noexcept
{
    uint64_t x = s0;
    const uint64_t y = s1;
    const uint64_t out = x + y;
    s0 = y;
    x ^= x << 23;
    s1 = x ^ y ^ (x >> 18) ^ (y >> 5);
    return out;
}

struct CNoiseKernels
{
    void (*fill)(CDenormalNoise& n, double* out, uint32_t rounds) noexcept;
    void (*add)(CDenormalNoise& n, const double* in, double* out, uint32_t rounds) noexcept;
    void (*addFromFloat)(CDenormalNoise& n, const float* in, double* out, uint32_t rounds) noexcept;
};

extern const CNoiseKernels kNoisePortable;
extern const CNoiseKernels kNoiseSse2; // the portable ones without SSE2
extern const CNoiseKernels kNoiseAvx2; // null off x86-64

// Whether the processor has AVX2 (read once when the library loads).
bool noiseProcessorHasAvx2() noexcept;
// The set the members run: AVX2 where the processor has it and the FFT's dispatch
// runs its AVX build, else SSE2.
const CNoiseKernels& noiseKernels() noexcept;

// The members' work on a given set.
void noiseFill(CDenormalNoise& n, const CNoiseKernels& k, double* out, uint32_t count) noexcept;
void noiseAdd(CDenormalNoise& n, const CNoiseKernels& k, const double* in, double* out,
              uint32_t count) noexcept;
void noiseAddFromFloat(CDenormalNoise& n, const CNoiseKernels& k, const float* in, double* out,
                       uint32_t count) noexcept;

} // namespace zun
