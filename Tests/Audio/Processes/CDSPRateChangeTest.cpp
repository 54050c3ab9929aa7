/*
 * Checks the two steps that change the sample rate by two: the interpolator puts a zero after each
 * sample and doubles the sample, the decimator keeps every second one. An odd arriving latency has
 * no whole half, so the decimator is then configured with one sample of delay in front, which
 * makes it even. The decimator tests share a fixture whose pool has to outlive the delay line
 * configured from it.
 */
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CDSPDecimator.h"
#include "Audio/Processes/CDSPInterpolator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zun;

namespace
{

class DecimatorTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // Unpadded, the decimator holds no delay blocks, so none are out when the context that
        // owns the pool is cleared.
        d.configure(pool, false, 48000);
        context.clear();
    }
    std::vector<double> run(std::vector<double> x)
    {
        const int m = d.process(x.data(), x.data(), int(x.size()));
        x.resize(size_t(m));
        return x;
    }

    CKORVAContextTable context;
    CAudioBufferPool* pool = context.getPool(0);
    CDSPDecimator d;
};

TEST(InterpolatorTest, StuffsZerosWithGainTwo)
{
    const std::vector<double> in = {1, 2, 3};
    std::vector<double> out(6, -1);
    CDSPInterpolator::process(in.data(), out.data(), 3);
    EXPECT_EQ(out, (std::vector<double>{2, 0, 4, 0, 6, 0}));
    // In place: the samples spread from the end.
    std::vector<double> inPlace = {1, 2, 3, 9, 9, 9};
    // A forward pass would write the zero of slot 1 over the input 2 before reading it.
    CDSPInterpolator::process(inPlace.data(), inPlace.data(), 3);
    EXPECT_EQ(inPlace, out);
    EXPECT_EQ(CDSPInterpolator::outputLatency(0), 0u);
    EXPECT_EQ(CDSPInterpolator::outputLatency(5), 10u);
}

TEST_F(DecimatorTest, EvenLatencyKeepsEvenSamples)
{
    EXPECT_FALSE(CDSPDecimator::needsPadding(0));
    EXPECT_EQ(CDSPDecimator::outputLatency(0), 0u);
    d.configure(pool, CDSPDecimator::needsPadding(0), 48000);
    EXPECT_EQ(run({1, 2, 3, 4}), (std::vector<double>{1, 3}));
    EXPECT_EQ(run({5, 6, 7}), (std::vector<double>{5})); // an odd last sample is dropped
    EXPECT_EQ(run({8}), (std::vector<double>{}));
}

TEST_F(DecimatorTest, OddLatencyDelaysByOneSampleAcrossBlocks)
{
    EXPECT_TRUE(CDSPDecimator::needsPadding(3));
    EXPECT_EQ(CDSPDecimator::outputLatency(3), 2u);
    d.configure(pool, true, 48000);
    // Delayed, the block reads 0, 1, 2, 3 and gives 0 and 2; the 4 opens the next block.
    EXPECT_EQ(run({1, 2, 3, 4}), (std::vector<double>{0, 2}));
    EXPECT_EQ(run({5, 6, 7, 8}), (std::vector<double>{4, 6}));
    d.reset();
    EXPECT_EQ(run({9, 10}), (std::vector<double>{0}));
}

TEST_F(DecimatorTest, LatencyFiveAt96kHz)
{
    EXPECT_EQ(CDSPDecimator::outputLatency(5), 3u);
    d.configure(pool, CDSPDecimator::needsPadding(5), 96000);
    ASSERT_TRUE(d.isPadded());
    // 15 ms at the configured 96 kHz.
    EXPECT_EQ(d.delayLine().rampLength(), 1440u);
}

TEST_F(DecimatorTest, OddToEvenDropsTheLineAndBackStartsFromZeros)
{
    d.configure(pool, true, 48000);
    EXPECT_EQ(run({1, 2, 3, 4}), (std::vector<double>{0, 2}));
    d.configure(pool, false, 48000);
    EXPECT_FALSE(d.isPadded());
    EXPECT_EQ(d.delayLine().heldBlocks(), 0);
    EXPECT_EQ(run({5, 6, 7, 8}), (std::vector<double>{5, 7}));
    d.configure(pool, true, 48000);
    // The line reads 0, 9, 10, 11: the leading 0 shows that nothing of the earlier blocks came
    // back.
    EXPECT_EQ(run({9, 10, 11, 12}), (std::vector<double>{0, 10}));
}

TEST_F(DecimatorTest, InterpolatorThenDecimatorGivesEveryInputDoubled)
{
    d.configure(pool, false, 96000);
    const std::vector<double> x = {0.25, -1, 3, 7, 0.5};
    std::vector<double> up(10);
    CDSPInterpolator::process(x.data(), up.data(), 5);
    EXPECT_EQ(run(up), (std::vector<double>{0.5, -2, 6, 14, 1}));
}

} // namespace
