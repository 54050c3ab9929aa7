// The anti-denormal noise written from its definitions, independent of the
// framework's: xorshift128+ as published by Vigna (the revised shifts 23, 18, 5;
// the output is the sum of the state before the step), four generators taking
// turns word by word, four values per word from its 16-bit parts, lowest first.
#pragma once

#include "Audio/Processes/CDenormalNoise.h"

#include <cstdint>
#include <vector>

namespace zuntest
{

struct Xorshift128Plus
{
    uint64_t s[2];

    uint64_t next()
    {
        uint64_t s1 = s[0];
        const uint64_t s0 = s[1];
        const uint64_t result = s0 + s1;
        s[0] = s0;
        s1 ^= s1 << 23;
        s[1] = s1 ^ s0 ^ (s1 >> 18) ^ (s0 >> 5);
        return result;
    }
};

// Starts from a freshly seeded generator's lanes (seeding is the framework's).
struct NoiseReference
{
    Xorshift128Plus lanes[4];
    size_t word = 0;

    explicit NoiseReference(const zun::CDenormalNoise& seeded)
    {
        for (int j = 0; j < 4; ++j)
            lanes[j] = Xorshift128Plus{{seeded.s0[j], seeded.s1[j]}};
    }

    uint64_t next() { return lanes[word++ % 4].next(); }

    // One call of n values: (part 2^-57 + in[i]) - 2^-42, the last word's unused
    // parts dropped.
    template <typename T>
    std::vector<double> add(const T* in, size_t n)
    {
        std::vector<double> out(n);
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i, w >>= 16)
        {
            if (i % 4 == 0)
                w = next();
            out[i] = (double(w & 0xFFFF) * 0x1p-57 + (in ? double(in[i]) : 0.0)) - 0x1p-42;
        }
        return out;
    }
};

} // namespace zuntest
