// The noise adders against the one-value-at-a-time loop they replace: the same
// bits and the same generator state for every count, from doubles and floats, in
// place or not.
#include "Audio/Processes/CDenormalNoise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

using zun::CDenormalNoise;

namespace
{

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

template <typename T>
std::vector<double> reference(CDenormalNoise& noise, const std::vector<T>& in)
{
    std::vector<double> out(in.size());
    size_t i = 0;
    while (i < in.size())
    {
        uint64_t word = noise.step();
        for (int part = 0; part < 4 && i < in.size(); ++part, ++i, word >>= 16)
            out[i] = (double(word & 0xFFFF) * 0x1p-57 + double(in[i])) - 0x1p-42;
    }
    return out;
}

template <typename T>
std::vector<T> input(size_t n)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<T> x(n);
    for (T& v : x)
        v = T(d(gen));
    if (n > 3)
    {
        x[0] = 0;        // silence: the noise alone
        x[1] = T(1);     // far above it: unchanged
        x[2] = T(1e-30); // below it: noise only
    }
    return x;
}

class DenormalNoiseTest : public testing::TestWithParam<size_t>
{
};

TEST_P(DenormalNoiseTest, AddMatchesTheScalarLoopBitForBit)
{
    const size_t n = GetParam();
    CDenormalNoise a, b;
    a.seed(77);
    b.seed(77);
    const std::vector<double> x = input<double>(n);
    std::vector<double> y(n);
    a.add(x.data(), y.data(), uint32_t(n));
    const std::vector<double> expected = reference(b, x);
    EXPECT_TRUE(sameBits(y, expected));
    EXPECT_EQ(a.s0, b.s0);
    EXPECT_EQ(a.s1, b.s1);
    EXPECT_EQ(a.s2, b.s2);

    std::vector<double> inPlace = x; // a second block goes on from the same state
    a.add(inPlace.data(), inPlace.data(), uint32_t(n));
    EXPECT_TRUE(sameBits(inPlace, reference(b, x)));
}

TEST_P(DenormalNoiseTest, AddFromFloatMatchesTheScalarLoopBitForBit)
{
    const size_t n = GetParam();
    CDenormalNoise a, b;
    a.seed(3);
    b.seed(3);
    const std::vector<float> x = input<float>(n);
    std::vector<double> y(n);
    a.addFromFloat(x.data(), y.data(), uint32_t(n));
    EXPECT_TRUE(sameBits(y, reference(b, x)));
    EXPECT_EQ(a.s0, b.s0);
}

TEST_P(DenormalNoiseTest, FillMatchesTheScalarLoopBitForBit)
{
    const size_t n = GetParam();
    CDenormalNoise a, b;
    a.seed(9);
    b.seed(9);
    std::vector<double> y(n, 5.0), expected(n);
    a.fill(y.data(), uint32_t(n));
    size_t i = 0;
    while (i < n)
    {
        uint64_t word = b.step();
        for (int part = 0; part < 4 && i < n; ++part, ++i, word >>= 16)
            expected[i] = double(word & 0xFFFF) * 0x1p-57 - 0x1p-42;
    }
    EXPECT_TRUE(sameBits(y, expected));
    EXPECT_EQ(a.s2, b.s2);
}

// The generator as first written, one word at a time: the stepping that the
// adders keep in registers must give the same words and the same state.
struct PlainGenerator
{
    uint64_t s0, s1 = 0, s2 = 0;

    uint64_t next()
    {
        const uint64_t a = s0 * (2 * s1 + 1);
        s2 = s2 + std::rotl(a, 32) + 0xAAAAAAAAAAAAAAAAull;
        s1 = s1 + a + 0x5555555555555555ull;
        s0 = a ^ s2;
        return std::rotl(a, 32) ^ s1;
    }
};

class DenormalNoiseSeedTest : public testing::TestWithParam<uint64_t>
{
};

TEST_P(DenormalNoiseSeedTest, StepsAndBlocksFollowThePlainGenerator)
{
    CDenormalNoise noise;
    noise.seed(GetParam());
    PlainGenerator plain{GetParam()};
    for (int i = 0; i < 5; ++i)
        (void)plain.next();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(noise.step(), plain.next()) << "step " << i;
    // A block of 1027 values: 256 whole words in the vector loop, then a partial one.
    std::vector<double> y(1027);
    noise.fill(y.data(), uint32_t(y.size()));
    for (size_t i = 0; i < y.size(); i += 4)
    {
        uint64_t word = plain.next();
        for (size_t k = i; k < i + 4 && k < y.size(); ++k, word >>= 16)
            ASSERT_EQ(std::bit_cast<uint64_t>(y[k]),
                      std::bit_cast<uint64_t>(double(word & 0xFFFF) * 0x1p-57 - 0x1p-42))
                << "value " << k;
    }
    EXPECT_EQ(noise.s0, plain.s0);
    EXPECT_EQ(noise.s1, plain.s1);
    EXPECT_EQ(noise.s2, plain.s2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DenormalNoiseSeedTest,
                         testing::Values(0ull, 1ull, 77ull, 0x5555555555555555ull, ~0ull));

INSTANTIATE_TEST_SUITE_P(Counts, DenormalNoiseTest, testing::Values(0, 1, 3, 4, 5, 7, 8, 13, 512, 1027));

} // namespace
