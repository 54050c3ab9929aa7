// The tiny-noise generator: values of a few 1e-13 that keep later stages out of
// the denormal range where silence must not be exact zeros. One state per user;
// not thread-safe, no allocation.
//
// Four xorshift128+ generators (shifts 23, 18, 5) side by side: word k of the
// stream is the next output of lane k mod 4, so that the lanes step together in
// vector registers rather than waiting on one long recurrence.
#pragma once

#include <cstdint>

namespace zun
{

struct CDenormalNoise
{
    static constexpr uint32_t kLanes = 4;

    // Lane j's two state words; the lanes before `lane` have given their word of
    // the current round.
    uint64_t s0[kLanes], s1[kLanes];
    uint32_t lane = 0;

    CDenormalNoise() noexcept { seed(0); }

    // The lanes from successive splitmix64 outputs of value (never an all-zero
    // lane), the next word from lane 0.
    void seed(uint64_t value) noexcept;
    // Returns the stream's next word.
    uint64_t step() noexcept;
    // Audio thread. count values, four per word (16-bit parts, lowest first); a
    // call starts on a fresh word and drops what its last word has left.
    void fill(double* out, uint32_t count) noexcept;
    // Audio thread. out[i] = (noise part + in[i]) - offset, drawing as fill does;
    // in and out may be the same array.
    void add(const double* in, double* out, uint32_t count) noexcept;
    void addFromFloat(const float* in, double* out, uint32_t count) noexcept;
};

} // namespace zun
