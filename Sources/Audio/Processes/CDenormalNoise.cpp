#include "Audio/Processes/CDenormalNoise.h"

#include <bit>

namespace zun
{

void CDenormalNoise::seed(uint64_t value) noexcept
{
    s0 = value;
    s1 = s2 = 0;
    for (int i = 0; i < 5; ++i)
        (void)step();
}

uint64_t CDenormalNoise::step() noexcept
{
    const uint64_t a = s0 * (2 * s1 + 1);
    s2 = s2 + std::rotl(a, 32) + 0xAAAAAAAAAAAAAAAAull;
    s1 = s1 + a + 0x5555555555555555ull;
    s0 = a ^ s2;
    return std::rotl(a, 32) ^ s1;
}

namespace
{

constexpr double kScale = 0x1p-57, kOffset = 0x1p-42;

// The source is added before the offset is taken away, so that a signal far
// above the noise comes back unchanged.
template <typename T>
void addNoise(CDenormalNoise& noise, const T* in, double* out, uint32_t count) noexcept
{
    uint32_t i = 0;
    while (i < count)
    {
        uint64_t word = noise.step();
        for (int part = 0; part < 4 && i < count; ++part, ++i, word >>= 16)
            out[i] = (double(word & 0xFFFF) * kScale + double(in[i])) - kOffset;
    }
}

} // namespace

void CDenormalNoise::add(const double* in, double* out, uint32_t count) noexcept
{
    addNoise(*this, in, out, count);
}

void CDenormalNoise::addFromFloat(const float* in, double* out, uint32_t count) noexcept
{
    addNoise(*this, in, out, count);
}

void CDenormalNoise::fill(double* out, uint32_t count) noexcept
{
    uint32_t i = 0;
    while (i < count)
    {
        uint64_t word = step();
        for (int part = 0; part < 4 && i < count; ++part, ++i, word >>= 16)
            out[i] = double(word & 0xFFFF) * kScale - kOffset;
    }
}

} // namespace zun
