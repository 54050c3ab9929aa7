// The noise against xorshift128+ written from its published definition: every
// kernel set (portable, SSE2, AVX2 and the one the members pick) gives the same
// bits for any split of a block into calls, from doubles and floats, in place or
// not; the seeds; and the statistics of the parts.
#include "Audio/Processes/CDenormalNoise.h"
#include "Audio/Processes/CDenormalNoise_p.h"
#include "FFT/FFTCpu.h"
#include "NoiseReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

using zun::CDenormalNoise;
using zuntest::NoiseReference;

namespace
{

bool sameBits(const double* a, const double* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

enum class Path
{
    Portable,
    Sse2,
    Avx2,
    Members,
};

enum class Op
{
    Fill,
    Add,
    AddFromFloat,
    AddInPlace,
};

struct Split
{
    const char* name;
    std::vector<uint32_t> calls;
};

std::vector<uint32_t> oddCalls()
{
    std::vector<uint32_t> c;
    for (uint32_t n = 1; n < 40; n += 2)
        c.push_back(n);
    return c;
}

// Calls that start and end on every lane and every part of a word, whole rounds
// and none, empty calls, and a host's block sizes.
const std::vector<Split> kSplits = {
    {"OneCall", {1027}},
    {"Odd", oddCalls()},
    {"HostBlocks", {512, 512, 480, 32}},
    {"Rounds", {16, 16, 32, 64}},
    {"Words", {4, 4, 4, 12, 4, 8}},
    {"Mixed", {3, 17, 64, 1, 0, 100, 2, 15, 16, 33}},
    {"Empty", {0, 0}},
};

template <typename T>
std::vector<T> signal(size_t n)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<T> x(n);
    for (T& v : x)
        v = T(d(gen));
    for (size_t i = 0; i + 3 < n; i += 97)
    {
        x[i] = 0;            // silence: the noise alone
        x[i + 1] = T(1e-30); // below it: noise only
        x[i + 2] = T(-1e-13);
    }
    return x;
}

const zun::CNoiseKernels& kernels(Path p)
{
    switch (p)
    {
    case Path::Portable: return zun::kNoisePortable;
    case Path::Sse2: return zun::kNoiseSse2;
    case Path::Avx2: return zun::kNoiseAvx2;
    case Path::Members: break;
    }
    return zun::noiseKernels();
}

// One call of the generator on the path; the members themselves for Members.
void call(CDenormalNoise& n, Path p, Op op, const double* in, const float* inF, double* out, uint32_t count)
{
    const zun::CNoiseKernels& k = kernels(p);
    const bool members = p == Path::Members;
    switch (op)
    {
    case Op::Fill: members ? n.fill(out, count) : zun::noiseFill(n, k, out, count); break;
    case Op::Add: members ? n.add(in, out, count) : zun::noiseAdd(n, k, in, out, count); break;
    case Op::AddFromFloat:
        members ? n.addFromFloat(inF, out, count) : zun::noiseAddFromFloat(n, k, inF, out, count);
        break;
    case Op::AddInPlace:
        std::memcpy(out, in, count * sizeof(double));
        members ? n.add(out, out, count) : zun::noiseAdd(n, k, out, out, count);
        break;
    }
}

class DenormalNoisePathTest : public testing::TestWithParam<Path>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Path::Avx2 && !(zun::kNoiseAvx2.add && zun::noiseProcessorHasAvx2()))
            GTEST_SKIP() << "no AVX2 here";
        // The members on the build the product selects when it starts.
        (void)zun::fftForceCpuBuild(-1);
    }
};

TEST_P(DenormalNoisePathTest, EverySplitFollowsTheReferenceBitForBit)
{
    const std::vector<double> x = signal<double>(4096);
    const std::vector<float> xf = signal<float>(4096);
    for (const Op op : {Op::Fill, Op::Add, Op::AddFromFloat, Op::AddInPlace})
        for (const Split& split : kSplits)
        {
            SCOPED_TRACE(std::string(split.name) + " op " + std::to_string(int(op)));
            CDenormalNoise noise;
            noise.seed(77);
            NoiseReference ref(noise);
            size_t at = 0;
            for (const uint32_t n : split.calls)
            {
                std::vector<double> y(n + 1, 5.0);
                call(noise, GetParam(), op, x.data() + at, xf.data() + at, y.data(), n);
                const std::vector<double> expected = op == Op::Fill           ? ref.add<double>(nullptr, n)
                                                     : op == Op::AddFromFloat ? ref.add(xf.data() + at, n)
                                                                              : ref.add(x.data() + at, n);
                ASSERT_TRUE(sameBits(y.data(), expected.data(), n)) << "call at " << at << " of " << n;
                ASSERT_EQ(y[n], 5.0) << "written past the end";
                at += n;
            }
            // The state goes on where the reference does.
            for (int i = 0; i < 9; ++i)
                ASSERT_EQ(noise.step(), ref.next()) << "word " << i << " after the calls";
        }
}

std::string pathName(const testing::TestParamInfo<Path>& info)
{
    static const char* const kNames[] = {"Portable", "Sse2", "Avx2", "Members"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, DenormalNoisePathTest,
                         testing::Values(Path::Portable, Path::Sse2, Path::Avx2, Path::Members), pathName);

TEST(DenormalNoise, MembersRunTheWidestBuildTheProcessorAndTheDispatchAllow)
{
#if defined(__x86_64__)
    EXPECT_EQ(zun::noiseProcessorHasAvx2(), bool(__builtin_cpu_supports("avx2")));
#endif
    (void)zun::fftForceCpuBuild(0); // the baseline build: no AVX
    EXPECT_EQ(&zun::noiseKernels(), &zun::kNoiseSse2);
    (void)zun::fftForceCpuBuild(70); // the AVX build where the processor has AVX
    const bool wide = zun::noiseProcessorHasAvx2() && zun::fftDispatchLevel.load() >= 4;
    EXPECT_EQ(&zun::noiseKernels(), wide ? &zun::kNoiseAvx2 : &zun::kNoiseSse2);
    (void)zun::fftForceCpuBuild(-1);
}

// Seeds: consecutive ones (as instances take them), ones a splitmix64 step apart,
// and the extremes.
const uint64_t kSeeds[] = {0, 1, 2, 3, 0x9E3779B97F4A7C15ull, 0x3C6EF372FE94F82Aull, ~0ull};

TEST(DenormalNoise, TheSameSeedGivesTheSameWords)
{
    for (const uint64_t s : kSeeds)
    {
        CDenormalNoise a, b;
        a.seed(s);
        for (int i = 0; i < 37; ++i) // a used state, seeded again
            (void)b.step();
        b.seed(s);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(a.step(), b.step()) << s << " word " << i;
    }
    CDenormalNoise unseeded, zero;
    zero.seed(0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(unseeded.step(), zero.step());
}

TEST(DenormalNoise, DifferentSeedsShareNoWord)
{
    std::set<uint64_t> words;
    size_t drawn = 0;
    for (const uint64_t s : kSeeds)
    {
        CDenormalNoise n;
        n.seed(s);
        for (uint32_t j = 0; j < CDenormalNoise::kLanes; ++j)
            EXPECT_NE(n.s0[j] | n.s1[j], 0u) << s << " lane " << j;
        for (int i = 0; i < 8192; ++i, ++drawn)
            words.insert(n.step());
    }
    // 64-bit words of unrelated streams meet by chance with odds of about 2^-33.
    EXPECT_EQ(words.size(), drawn);
}

// The parts of a long run: uniform over 16 bits, each bit fair, and no correlation
// between neighbours, the lanes (lags of 4 values and more) or two seeds.
TEST(DenormalNoise, PartsHaveTheStatisticsOfUniformNoise)
{
    constexpr size_t kN = size_t(1) << 20;
    const auto parts = [](uint64_t seed)
    {
        CDenormalNoise n;
        n.seed(seed);
        std::vector<double> y(kN);
        for (size_t i = 0; i < kN; i += 512)
            n.fill(y.data() + i, 512);
        std::vector<double> p(kN);
        for (size_t i = 0; i < kN; ++i)
            p[i] = (y[i] + 0x1p-42) * 0x1p57; // exact
        return p;
    };
    const std::vector<double> p = parts(1000), q = parts(1001);
    const double n = double(kN);

    const double mean = std::accumulate(p.begin(), p.end(), 0.0) / n;
    double var = 0.0;
    for (const double v : p)
    {
        ASSERT_EQ(v, std::floor(v));
        ASSERT_TRUE(v >= 0.0 && v <= 65535.0);
        var += (v - mean) * (v - mean);
    }
    var /= n;
    const double uniformVar = (65536.0 * 65536.0 - 1.0) / 12.0;
    EXPECT_NEAR(mean, 32767.5, 5.0 * std::sqrt(uniformVar / n));
    EXPECT_NEAR(var / uniformVar, 1.0, 5.0 * std::sqrt(0.8 / n)); // uniform: kurtosis 9/5

    // Chi-square over 256 buckets of the upper byte, for each place in the word:
    // 255 degrees of freedom, six standard deviations either side.
    for (size_t place = 0; place < 4; ++place)
    {
        std::vector<double> buckets(256, 0.0);
        for (size_t i = place; i < kN; i += 4)
            buckets[size_t(p[i]) >> 8] += 1.0;
        const double expected = n / 4.0 / 256.0;
        double chi2 = 0.0;
        for (const double b : buckets)
            chi2 += (b - expected) * (b - expected) / expected;
        EXPECT_GT(chi2, 255.0 - 6.0 * std::sqrt(510.0)) << "place " << place;
        EXPECT_LT(chi2, 255.0 + 6.0 * std::sqrt(510.0)) << "place " << place;
    }
    for (int bit = 0; bit < 16; ++bit)
    {
        double ones = 0.0;
        for (const double v : p)
            ones += double((uint32_t(v) >> bit) & 1u);
        EXPECT_NEAR(ones, n / 2.0, 5.0 * std::sqrt(n) / 2.0) << "bit " << bit;
    }

    const auto correlation = [&](const std::vector<double>& a, const std::vector<double>& b, size_t lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + lag < kN; ++i)
            s += (a[i] - 32767.5) * (b[i + lag] - 32767.5);
        return s / (double(kN - lag) * uniformVar);
    };
    const double bound = 5.0 / std::sqrt(n);
    for (const size_t lag : {1, 2, 3, 4, 8, 12, 16, 64})
        EXPECT_LT(std::fabs(correlation(p, p, lag)), bound) << "lag " << lag;
    EXPECT_LT(std::fabs(correlation(p, q, 0)), bound) << "two seeds";
}

} // namespace
