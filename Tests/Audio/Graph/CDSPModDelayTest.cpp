/*
 * Sends seeded noise through a delay line in uneven chunks and compares the output with the input
 * shifted by the delay, or with a cosine cross-fade of two shifts while the delay changes. The
 * signal tests call setup, then setDelay on the tap, then process through the fixture's run. A
 * change asked for before the first processed sample is immediate, a later one ramps. The fixture
 * owns a zeroed buffer pool that supplies the ring blocks, so the return of blocks can be checked
 * by counting.
 */
#include "Audio/Processes/CDSPModDelay.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

using zun::CAudioBufferPool;
using zun::CDSPModDelay;

namespace
{

std::vector<double> noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

// Blocks on the pool's free lists.
int freeBlocks(const CAudioBufferPool& pool)
{
    // Each free block holds the pointer to the next one in its first bytes, so the walk copies it
    // out with memcpy and stops at null. Blocks in use are on no list and are not counted.
    int n = 0;
    for (void* head : pool.heads)
        for (void* b = head; b; std::memcpy(&b, b, sizeof b))
            ++n;
    return n;
}

class DSPModDelayTest : public testing::Test
{
protected:
    void SetUp() override { std::memset(&pool, 0, sizeof pool); }
    void TearDown() override { pool.freeBlocks(); }

    // Runs the whole signal through the delay in chunks of the given sizes, in
    // turn, in place or not.
    std::vector<double> run(CDSPModDelay& delay, const std::vector<double>& in, std::vector<int> chunks,
                            bool inPlace, size_t from = 0, size_t to = SIZE_MAX)
    {
        to = std::min(to, in.size());
        std::vector<double> out(to - from);
        size_t at = from;
        for (size_t c = 0; at < to; ++c)
        {
            // The chunk sizes repeat in turn and the last chunk is cut to fit: 9000 samples in
            // {1000, 37, 1, 256, 513} take four full turns of 1807, then 1000, 37, 1, 256 and 478.
            const size_t n = std::min(size_t(chunks[c % chunks.size()]), to - at);
            if (inPlace)
            {
                std::memcpy(&out[at - from], &in[at], n * sizeof(double));
                delay.process(&out[at - from], &out[at - from], int(n));
            }
            else
                delay.process(&in[at], &out[at - from], int(n));
            at += n;
        }
        return out;
    }

    CAudioBufferPool pool;
};

struct SteadyCase
{
    uint32_t delay;
    uint32_t blockSize;
    bool inPlace;
};

class DSPModDelaySteadyTest : public DSPModDelayTest, public testing::WithParamInterface<SteadyCase>
{
};

TEST_P(DSPModDelaySteadyTest, OutputsTheInputLateByTheDelay)
{
    const SteadyCase c = GetParam();
    const std::vector<double> in = noise(9000, 0x1234u + c.delay);
    {
        CDSPModDelay delay;
        delay.setup(&pool, c.blockSize, 661, false, 0);
        // Nothing has been processed yet, so the delay holds from sample 0 and the 661-sample ramp
        // never starts. With no mixing, the samples can be compared exactly.
        delay.tap.setDelay(c.delay, 0.5);
        const std::vector<double> out = run(delay, in, {1000, 37, 1, 256, 513}, c.inPlace);
        for (size_t t = 0; t < in.size(); ++t)
            ASSERT_EQ(out[t], t >= c.delay ? in[t - c.delay] : 0.0) << "sample " << t;
        EXPECT_FALSE(delay.isRamping());
    }
    // The destructor gave every ring block back.
    for (void* head : pool.heads)
        for (void* b = head; b; std::memcpy(&b, b, sizeof b))
            EXPECT_EQ(CAudioBufferPool::refCount(b), 1u);
}

const SteadyCase kSteadyCases[] = {
    {0, 512, false},    {1, 512, false},     {1, 512, true},    {5, 1024, false},
    {255, 512, true},   {511, 512, false},   {512, 512, true},  {1000, 512, false},
    {1000, 1024, true}, {3000, 1024, false}, {3000, 512, true},
};
INSTANTIATE_TEST_SUITE_P(Delays, DSPModDelaySteadyTest, testing::ValuesIn(kSteadyCases));

struct LengthCase
{
    uint32_t delay;
    uint32_t blockSize;
    // Last argument of setup. It can enlarge the ring even at delay 0: 662 still fits one block of
    // 1024, while 1024 needs two.
    uint32_t minimum;
    uint32_t blocks;
};

class DSPModDelayLengthTest : public DSPModDelayTest, public testing::WithParamInterface<LengthCase>
{
};

TEST_P(DSPModDelayLengthTest, RingHoldsTheDelayAndABlock)
{
    const LengthCase c = GetParam();
    CDSPModDelay delay;
    delay.setup(&pool, c.blockSize, 100, false, c.minimum);
    delay.tap.setDelay(c.delay, 0.5);
    EXPECT_EQ(delay.ringBlocks(), c.blocks);
}

const LengthCase kLengthCases[] = {
    {0, 512, 0, 1},    {1, 512, 0, 1},    {10, 512, 0, 1},    {257, 512, 0, 2},
    {1000, 512, 0, 3}, {0, 1024, 662, 1}, {0, 1024, 1024, 2}, {5000, 1024, 662, 6},
};
INSTANTIATE_TEST_SUITE_P(Sizes, DSPModDelayLengthTest, testing::ValuesIn(kLengthCases));

TEST_F(DSPModDelayTest, GrowingKeepsTheSignal)
{
    // 10 -> 1000 samples with blocks of 512 grows the ring from one block to three.
    // Resizing moves block pointers, not samples: the new tap reads the fill value
    // from the new blocks during the ramp, and the true signal once it has been
    // written at the new distance.
    const uint32_t n = 300;
    const std::vector<double> in = noise(6000, 7);
    CDSPModDelay delay;
    delay.setup(&pool, 512, n, false, 0);
    delay.tap.setDelay(10, 0.5);
    std::vector<double> out = run(delay, in, {128}, false, 0, 2000);
    EXPECT_EQ(delay.ringBlocks(), 1u);
    delay.tap.setDelay(1000, 0.5);
    EXPECT_EQ(delay.ringBlocks(), 3u);
    const std::vector<double> rest = run(delay, in, {100}, false, 2000);
    // The old tap fades from gain 1 at k = 0 through 0.5 at k = 150 towards 0. The new tap would
    // need samples 1000 to 1299, which the single block of 512 no longer held at 2000, so it adds
    // zero.
    for (uint32_t k = 0; k < n; ++k)
    {
        const double w = 0.5 * std::cos(k * std::numbers::pi / n);
        ASSERT_NEAR(rest[k], (w + 0.5) * in[2000 + k - 10], 1e-9) << k;
    }
    // Sample 3000 is the first whose source, 2000, was written after the growth. Samples 2300 to
    // 2999 are left unchecked, as their sources straddle what the old ring had lost and what it
    // still held.
    for (size_t t = 3000; t < in.size(); ++t)
        ASSERT_EQ(rest[t - 2000], in[t - 1000]) << t;
    EXPECT_EQ(delay.ringBlocks(), 3u);
}

TEST_F(DSPModDelayTest, ChangeBeforeTheFirstBlockIsImmediateAfterItRamps)
{
    CDSPModDelay delay;
    delay.setup(&pool, 512, 200, false, 0);
    delay.tap.setDelay(5, 0.5);
    EXPECT_FALSE(delay.isRamping());
    EXPECT_EQ(delay.tap.delay, 5u);
    double x[64] = {};
    delay.process(x, x, 64);
    EXPECT_FALSE(delay.isFresh());
    delay.tap.setDelay(9, 0.5);
    EXPECT_TRUE(delay.isRamping());
    EXPECT_EQ(delay.tap.previousDelay, 5u);
    EXPECT_EQ(delay.tap.rampLeft, 200u);
    // The same delay again changes nothing.
    delay.tap.setDelay(9, 0.5);
    EXPECT_EQ(delay.tap.pendingDelay, zun::CDSPModDelayTap::kNone);
}

// Expected output of a run whose ramps start at the given samples.
struct Ramp
{
    size_t start;
    uint32_t from;
    uint32_t to;
};

// The ramps must be in order of start and must not overlap. A finished ramp hands its target on as
// the steady delay. With n = 300 and ramps at 1000 (0 to 10) and 1300 (10 to 40), sample 1150 is
// half in[1150] and half in[1140], sample 1300 is in[1290], and from 1600 on it is in[t - 40].
double expected(const std::vector<double>& in, size_t t, uint32_t steady, const std::vector<Ramp>& ramps,
                uint32_t n)
{
    auto tapAt = [&](uint32_t d)
    {
        return t >= d ? in[t - d] : 0.0;
    };
    uint32_t d = steady;
    for (const Ramp& r : ramps)
    {
        if (t < r.start)
            break;
        if (t < r.start + n)
        {
            // w falls from 0.5 towards -0.5, so the two gains add up to 1 throughout.
            const double w = 0.5 * std::cos(double(t - r.start) * std::numbers::pi / n);
            return (w + 0.5) * tapAt(r.from) + (0.5 - w) * tapAt(r.to);
        }
        d = r.to;
    }
    return tapAt(d);
}

struct QueueCase
{
    const char* name;
    std::vector<uint32_t> during; // asked for 100 samples into the first ramp
    std::vector<Ramp> ramps;
    uint32_t final;
};

class DSPModDelayQueueTest : public DSPModDelayTest, public testing::WithParamInterface<QueueCase>
{
};

TEST_P(DSPModDelayQueueTest, ChangesDuringARampWaitAndTheLastWins)
{
    const QueueCase& c = GetParam();
    const uint32_t n = 300;
    const std::vector<double> in = noise(3000, 99);
    CDSPModDelay delay;
    delay.setup(&pool, 512, n, false, 0);
    std::vector<double> out = run(delay, in, {250}, true, 0, 1000);
    delay.tap.setDelay(10, 0.5);
    std::vector<double> part = run(delay, in, {64}, false, 1000, 1100);
    out.insert(out.end(), part.begin(), part.end());
    for (uint32_t d : c.during)
        delay.tap.setDelay(d, 0.5);
    // The chunk of 512 covers samples 1177 to 1688, so in the ThreeChanges case one process call
    // ends the first ramp at 1300, starts the waiting one there and finishes it at 1600.
    part = run(delay, in, {77, 512}, true, 1100);
    out.insert(out.end(), part.begin(), part.end());
    for (size_t t = 0; t < in.size(); ++t)
        ASSERT_NEAR(out[t], expected(in, t, 0, c.ramps, n), 1e-9) << "sample " << t;
    EXPECT_FALSE(delay.isRamping());
    EXPECT_EQ(delay.tap.delay, c.final);
}

// Of 20, 30 and 40 just the last gets a ramp. In the third case the last request equals the target
// of the running ramp, so no second ramp follows.
const QueueCase kQueueCases[] = {
    {"None", {}, {{1000, 0, 10}}, 10},
    {"ThreeChanges", {20, 30, 40}, {{1000, 0, 10}, {1300, 10, 40}}, 40},
    {"BackToTheTarget", {20, 10}, {{1000, 0, 10}}, 10},
};
INSTANTIATE_TEST_SUITE_P(Queue, DSPModDelayQueueTest, testing::ValuesIn(kQueueCases),
                         [](const testing::TestParamInfo<QueueCase>& i) { return i.param.name; });

TEST_F(DSPModDelayTest, ResetDuringAChangeTakesTheWaitingDelay)
{
    CDSPModDelay delay;
    delay.setup(&pool, 512, 300, false, 0);
    std::vector<double> x(600, 0.25);
    delay.process(x.data(), x.data(), 600);
    delay.tap.setDelay(700, 0.5);
    delay.process(x.data(), x.data(), 100);
    delay.tap.setDelay(40, 0.5);
    EXPECT_GT(delay.heldBlocks(), 0);
    // Both counts are taken before reset, as heldBlocks falls to 0 there. The held blocks must
    // come back to the free lists, while ringBlocks still gives the size for the delay although no
    // block is held.
    const int before = freeBlocks(pool);
    const int held = delay.heldBlocks();
    delay.reset();
    EXPECT_FALSE(delay.isRamping());
    EXPECT_TRUE(delay.isFresh());
    EXPECT_EQ(delay.tap.delay, 40u);
    EXPECT_EQ(delay.heldBlocks(), 0);
    EXPECT_EQ(freeBlocks(pool), before + held);
    EXPECT_EQ(delay.ringBlocks(), 1u); // sized for 40 again
    // The emptied ring reads the fill value, then the new signal.
    const std::vector<double> in = noise(200, 5);
    const std::vector<double> out = run(delay, in, {200}, false);
    for (size_t t = 0; t < in.size(); ++t)
        ASSERT_EQ(out[t], t >= 40 ? in[t - 40] : 0.0) << t;
}

TEST_F(DSPModDelayTest, PrimedDelayStartsAtTheFirstSample)
{
    CDSPModDelay delay;
    delay.setup(&pool, 512, 300, true, 0);
    delay.tap.setDelay(100, 0.5);
    delay.process(nullptr, nullptr, 0); // an empty block leaves priming pending
    EXPECT_TRUE(delay.isFresh());
    const std::vector<double> in = noise(700, 11);
    const std::vector<double> out = run(delay, in, {300}, false);
    // With priming on, the fill value is the first input sample instead of zero, so the first 100
    // outputs repeat in[0].
    for (size_t t = 0; t < in.size(); ++t)
        ASSERT_EQ(out[t], t >= 100 ? in[t - 100] : in[0]) << t;
}

TEST_F(DSPModDelayTest, MixingHelpers)
{
    CDSPModDelay delay;
    const double a[3] = {1, 2, 3};
    const double b[3] = {4, 5, 6};
    double d[3] = {};
    // The second source is scaled and added to the first: d[2] = 3 + 6 * 0.5 = 6. accumulate then
    // adds a on top: d[0] goes from 3 to 4 and d[2] from 6 to 9.
    delay.mixScaled(a, b, d, 3, 0.5);
    EXPECT_EQ(d[2], 6.0);
    delay.accumulate(a, d, 3);
    EXPECT_EQ(d[0], 4.0);
    EXPECT_EQ(d[2], 9.0);
}

} // namespace
