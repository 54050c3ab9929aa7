/*
 * Tests a convolver that splits a long response into stages of growing block size, each made of
 * equal partitions. The plan tests look at the split itself: block sizes, where each stage starts
 * in the response and how much it covers. The signal tests run random, constant and impulse input
 * through all stages in uneven pieces and compare the output with a direct sum, delayed by the
 * first block size. A last test counts the pool's free blocks to show that processing takes none.
 */
#include "Audio/KORVA/CFFTConvolver.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Support/DirectSums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

using namespace zun;

namespace
{

// Not derived from a gtest class, so it can be combined with either testing::Test or TestWithParam
// without inheriting Test twice.
class ConvolverFixture
{
protected:
    // With all bytes zero every list head is null, so the pool starts with empty free lists.
    ConvolverFixture() { std::memset(&pool, 0, sizeof(pool)); }
    ~ConvolverFixture()
    {
        // The convolver gives its blocks back to the pool first, and only then does the pool free
        // them. In the other order it would hand blocks to a pool that has already been emptied.
        convolver.destroy();
        pool.freeBlocks();
    }

    // Runs every stage over the input in pieces of the given sizes (cycled).
    std::vector<double> run(const std::vector<double>& x, const std::vector<int>& pieces)
    {
        // The filler lies far outside any expected result, so a sample that no stage writes shows
        // up. It also means that the first stage has to overwrite the output and the later ones
        // add to it, hence the ascending order below.
        std::vector<double> y(x.size(), -12345.0);
        size_t at = 0, p = 0;
        while (at < x.size())
        {
            // The last piece is cut to what is left of the input. pieces must not be empty and its
            // sizes must be positive, or the loop couldn't advance.
            const int n = int(std::min<size_t>(size_t(pieces[p++ % pieces.size()]), x.size() - at));
            for (int s = 0; s < convolver.stageCount(); ++s)
                convolver.stage(s)->process(x.data() + at, y.data() + at, n);
            at += size_t(n);
        }
        return y;
    }

    // Free blocks on the pool's lists, per list.
    std::vector<int> freeBlocks() const
    {
        std::vector<int> counts;
        for (void* head : pool.heads)
        {
            int c = 0;
            // A free block holds the pointer to the next one in its first bytes, and null ends the
            // list. memcpy reads it without treating the block as a pointer object.
            for (void* b = head; b; std::memcpy(&b, b, sizeof(void*)))
                ++c;
            counts.push_back(c);
        }
        return counts;
    }

    // Declared before the convolver, so it is destroyed after it.
    CAudioBufferPool pool;
    CFFTConvolver convolver;
};

// The same length and seed give the same values, so a failing case can be repeated.
std::vector<double> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(rng);
    return x;
}

struct StageLayout
{
    uint32_t block, partitions;
};

class ConvolverPlanTest : public ConvolverFixture, public testing::Test
{
};

// Block sizes are rounded up to a power of two: 48 and 33 become 64 as well. The convolver is
// created again each time without destroy in between, so create has to replace the earlier set-up.
TEST_F(ConvolverPlanTest, SixtyFourTapsAtSixtyFourAreOneStageOfOnePartition)
{
    const std::vector<double> h = randomSignal(64, 1);
    for (uint32_t first : {64u, 48u, 33u})
    {
        convolver.create(&pool, first, h.data(), 64);
        ASSERT_EQ(convolver.stageCount(), 1) << first;
        EXPECT_EQ(convolver.stage(0)->blockSize(), 64u);
        EXPECT_EQ(convolver.stage(0)->partitionCount(), 1u);
        EXPECT_EQ(convolver.latency(), 64u);
    }
}

TEST_F(ConvolverPlanTest, NoTapsBuildNoStages)
{
    const double h[1] = {1.0};
    convolver.create(&pool, 64, h, 1);
    EXPECT_EQ(convolver.stageCount(), 1);
    // The array keeps its one element, as C++ has no empty arrays; the count alone says there are
    // no taps. The stage built just before has to disappear.
    convolver.create(&pool, 64, h, 0);
    EXPECT_EQ(convolver.stageCount(), 0);
    EXPECT_EQ(convolver.latency(), 0u);
}

TEST_F(ConvolverPlanTest, FirstBlockSizesOutsideTheTablesAreClamped)
{
    const std::vector<double> h = randomSignal(100, 2);
    convolver.create(&pool, 1, h.data(), 100);
    EXPECT_EQ(convolver.latency(), 16u);
    convolver.create(&pool, 0, h.data(), 100);
    EXPECT_EQ(convolver.latency(), 16u);
    // 40000 comes down to 16384, the largest block, and 0 and 1 above go up to 16. All 100 taps
    // then fit into a single partition.
    convolver.create(&pool, 40000, h.data(), 100);
    EXPECT_EQ(convolver.latency(), 16384u);
    ASSERT_EQ(convolver.stageCount(), 1);
    EXPECT_EQ(convolver.stage(0)->partitionCount(), 1u);
}

// Every later stage starts at the tap where its own block latency lines up with
// the first stage's, the sizes grow, and the stages cover the whole response.
TEST_F(ConvolverPlanTest, StagesLineUpAndCoverTheResponse)
{
    for (uint32_t count : {1u, 16u, 17u, 300u, 2048u, 5000u, 16384u, 65536u, 200000u})
        for (uint32_t first : {16u, 64u, 256u, 4096u, 16384u})
        {
            // plan only fills in this array, with at most one run per block size. No convolver is
            // built, so even 200000 taps are cheap to check.
            CFFTConvolver::CRun runs[CFFTConvolver::kSizeCount];
            // Block sizes are 16 << index, so the index is the exponent less 4: 64 has 6 trailing
            // zero bits and gives 2. This works because every first size here is a power of two.
            const int s0 = std::countr_zero(first) - 4;
            const int n = CFFTConvolver::plan(count, s0, runs);
            ASSERT_GE(n, 1);
            ASSERT_EQ(runs[0].sizeIndex, s0);
            uint64_t offset = 0;
            for (int i = 0; i < n; ++i)
            {
                const uint64_t block = 16u << runs[i].sizeIndex;
                ASSERT_GE(runs[i].partitions, 1u);
                if (i > 0)
                {
                    ASSERT_GT(runs[i].sizeIndex, runs[i - 1].sizeIndex);
                    // A stage delays by its own block, so its taps have to start that much later
                    // than the common latency. With a first block of 64, three partitions cover
                    // taps 0 to 191, and 192 + 64 = 256 is the block size that may follow.
                    EXPECT_EQ(offset + first, block) << count << " " << first << " " << i;
                }
                offset += block * runs[i].partitions;
                if (i + 1 < n)
                {
                    // A stage that is followed by another must leave taps for it. Only the last
                    // one may run past the end, since partitions are whole blocks.
                    EXPECT_LT(offset, count) << "a stage past the end of the response";
                }
            }
            EXPECT_GE(offset, count);
        }
}

// A long response leaves the small blocks for larger ones, a short one stays small.
TEST_F(ConvolverPlanTest, LongResponsesMoveToLargerBlocks)
{
    CFFTConvolver::CRun runs[CFFTConvolver::kSizeCount];
    int n = CFFTConvolver::plan(65536, 2, runs);
    ASSERT_GE(n, 2);
    // Index 7 is a block of 2048, against the 64 of index 2 where the plan starts.
    EXPECT_GE(runs[n - 1].sizeIndex, 7);
    n = CFFTConvolver::plan(64, 2, runs);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(runs[0].partitions, 1u);
}

struct SignalCase
{
    uint32_t taps;
    uint32_t first;
    std::vector<int> pieces;
};

// gtest calls this to describe a failing parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.taps << " taps, first block " << c.first << ", pieces";
    for (int p : c.pieces)
        *os << ' ' << p;
}

class ConvolverSignalTest : public ConvolverFixture, public testing::TestWithParam<SignalCase>
{
};

TEST_P(ConvolverSignalTest, EqualsDirectConvolution)
{
    const SignalCase& c = GetParam();
    const std::vector<double> h = randomSignal(c.taps, c.taps);
    convolver.create(&pool, c.first, h.data(), c.taps);
    const size_t F = convolver.latency();
    // 48 becomes 64 and anything below 16 becomes 16. No case goes above 2048, so the upper limit
    // doesn't come into it.
    ASSERT_EQ(F, std::bit_ceil(std::max(c.first, 16u)));
    // Long enough for every stage to run several blocks past its start.
    const size_t length = c.taps + F + 3 * (convolver.stage(convolver.stageCount() - 1)->blockSize()) + 777;
    const std::vector<double> x = randomSignal(length, c.taps + 7);
    const std::vector<double> y = run(x, c.pieces);
    // Summed directly in long double and shifted by F, so that it lines up with the convolver's
    // output sample by sample.
    const std::vector<long double> ref = zuntest::directConvolution(x, h, F);
    long double peak = 0, worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < length; ++i)
    {
        // The worst error is measured against the peak of the whole reference. Relative to each
        // sample it would blow up wherever the output passes near zero.
        peak = std::max(peak, std::fabs(ref[i]));
        const long double e = std::fabs((long double)y[i] - ref[i]);
        if (e > worst)
            worst = e, worstAt = i;
    }
    EXPECT_LE(double(worst / peak), 1e-12) << "at sample " << worstAt << " of " << length;
}

// The pieces include single samples, odd sizes and some larger than the first block, so calls
// rarely end on a block border. Tap counts such as 3001 and 16383 leave the last partition partly
// filled.
const SignalCase kSignalCases[] = {
    {16, 16, {7}},          {64, 64, {13, 50}},        {100, 48, {1, 99, 3}},
    {1000, 64, {100, 37}},  {2048, 128, {333}},        {3001, 16, {5, 1000}},
    {5000, 256, {1000, 1}}, {9999, 512, {4097}},       {16384, 64, {127, 4096, 5}},
    {16384, 1024, {777}},   {16383, 2048, {3000, 11}},
};
INSTANTIATE_TEST_SUITE_P(Taps, ConvolverSignalTest, testing::ValuesIn(kSignalCases));

// Seeded draws: tap counts spread over 16 to 16384 on a log scale, first block
// sizes of any value up to 2048 and host blocks of 1 to 1500 samples.
std::vector<SignalCase> randomCases()
{
    std::mt19937 rng(0x1234u);
    std::uniform_real_distribution<double> logTaps(std::log(16.0), std::log(16384.0));
    std::uniform_int_distribution<uint32_t> first(1, 2048);
    std::uniform_int_distribution<int> piece(1, 1500);
    std::vector<SignalCase> cases;
    // Drawing the logarithm evenly gives short responses as much weight as long ones. The draws
    // stand in a braced list, which C++ evaluates from left to right, so the fixed seed yields the
    // same order of draws each time.
    for (int i = 0; i < 8; ++i)
        cases.push_back(
            {uint32_t(std::lround(std::exp(logTaps(rng)))), first(rng), {piece(rng), piece(rng), 1}});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Random, ConvolverSignalTest, testing::ValuesIn(randomCases()));

// The output has to equal the tap sum from sample 0 on, with no build-up. The convolver therefore
// has to act as if the first input value had been there for ever.
TEST_P(ConvolverSignalTest, ConstantInputGivesTheTapSumFromTheFirstSample)
{
    const SignalCase& c = GetParam();
    const std::vector<double> h = randomSignal(c.taps, c.taps + 1);
    convolver.create(&pool, c.first, h.data(), c.taps);
    long double sum = 0;
    for (double t : h)
        sum += t;
    const double v = -0.625;
    const size_t length = c.taps + 2 * convolver.stage(convolver.stageCount() - 1)->blockSize() + 100;
    const std::vector<double> y = run(std::vector<double>(length, v), c.pieces);
    const long double expected = v * sum;
    // The random taps may nearly cancel out, so the scale is kept at 1 or more and a tiny sum
    // can't inflate the error.
    const long double scale = std::max<long double>(std::fabs(expected), 1.0L);
    for (size_t i = 0; i < length; ++i)
        ASSERT_LE(double(std::fabs((long double)y[i] - expected) / scale), 1e-12) << i;
}

TEST_P(ConvolverSignalTest, ImpulseAfterSilenceGivesTheTapsFromSampleFPlusOne)
{
    const SignalCase& c = GetParam();
    const std::vector<double> h = randomSignal(c.taps, c.taps + 2);
    convolver.create(&pool, c.first, h.data(), c.taps);
    const size_t F = convolver.latency();
    std::vector<double> x(c.taps + F + 2 * convolver.stage(convolver.stageCount() - 1)->blockSize(), 0.0);
    // The impulse is at 1, not 0, because the first sample also stands for the past. The zero at
    // x[0] makes that past silent.
    x[1] = 1.0;
    const std::vector<double> y = run(x, c.pieces);
    for (size_t i = 0; i < x.size(); ++i)
    {
        // With F = 16 the first tap is due at sample 17, where the index is 0. The test i > F
        // comes first because the subtraction is unsigned and would wrap round for smaller i.
        const double expected = i > F && i - F - 1 < h.size() ? h[i - F - 1] : 0.0;
        ASSERT_NEAR(y[i], expected, 1e-13) << i;
    }
}

// After set-up, blocks only cycle: the pool's free lists neither grow nor shrink.
TEST_F(ConvolverPlanTest, ProcessingTakesNoBlocksAfterSetUp)
{
    const std::vector<double> h = randomSignal(20000, 3);
    convolver.create(&pool, 64, h.data(), 20000);
    // One stage alone would leave the larger blocks untested, so the response has to be long
    // enough for several.
    ASSERT_GT(convolver.stageCount(), 1);
    // Counted after set-up. The run that follows is 70000 samples in uneven pieces, longer than
    // the response, so the buffers are reused many times.
    const std::vector<int> before = freeBlocks();
    (void)run(randomSignal(70000, 4), {511, 2, 64});
    EXPECT_EQ(freeBlocks(), before);
    // Tearing down gives every block back, and a new set-up of the same response
    // needs no new ones.
    convolver.destroy();
    // Now every block the convolver held is back on the lists. If the second round had to allocate
    // more, these counts would be higher at the end.
    const std::vector<int> released = freeBlocks();
    convolver.create(&pool, 64, h.data(), 20000);
    convolver.destroy();
    EXPECT_EQ(freeBlocks(), released);
}

} // namespace
