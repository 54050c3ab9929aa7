#include "Audio/Graph/CAudioBufferSum.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Processes/CDSPModDelay.h"
#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using zun::CAudioBufferPool;
using zun::CAudioBufferSum;

namespace
{

constexpr uint32_t kLength = 37;

// Blocks on the pool's free lists.
int freeBlocks(const CAudioBufferPool& pool)
{
    int n = 0;
    for (void* head : pool.heads)
        for (void* b = head; b; std::memcpy(&b, b, sizeof b))
            ++n;
    return n;
}

enum class Mode
{
    Sum,
    Average,
    Maximum,
    SumOfSquares,
    MeanSquare,
};

struct SumCase
{
    Mode mode;
    int inputs;
};

class BufferSumTest : public testing::TestWithParam<SumCase>
{
protected:
    void SetUp() override { std::memset(&pool, 0, sizeof pool); }
    void TearDown() override { pool.freeBlocks(); }
    CAudioBufferPool pool;
};

// Input k, sample i: small integers of both signs, so sums are exact.
double valueAt(int k, uint32_t i)
{
    return double(int((k * 7 + int(i) * 3) % 11) - 5);
}

TEST_P(BufferSumTest, CombinesLikeTheHandComputedValue)
{
    const SumCase c = GetParam();
    std::vector<double*> inputs;
    for (int k = 0; k < c.inputs; ++k)
    {
        double* b = static_cast<double*>(CAudioBufferPool::acquire(&pool, kLength * sizeof(double)));
        for (uint32_t i = 0; i < kLength; ++i)
            b[i] = valueAt(k, i);
        inputs.push_back(b);
    }
    CAudioBufferSum sum;
    sum.pool = &pool;
    sum.length = kLength;
    sum.squareInputs = c.mode == Mode::SumOfSquares || c.mode == Mode::MeanSquare;
    sum.maximum = c.mode == Mode::Maximum;
    for (double* b : inputs)
        sum.add(b);
    const bool scaled = c.mode == Mode::Average || c.mode == Mode::MeanSquare;
    double* r = scaled ? sum.finishScaled(1.0 / c.inputs) : sum.finish();

    for (uint32_t i = 0; i < kLength; ++i)
    {
        double want = c.mode == Mode::Maximum ? -1e300 : 0.0;
        for (int k = 0; k < c.inputs; ++k)
        {
            const double v = valueAt(k, i);
            if (c.mode == Mode::Maximum)
                want = std::max(want, v);
            else if (sum.squareInputs)
                want += v * v;
            else
                want += v;
        }
        if (scaled)
            want /= c.inputs;
        ASSERT_DOUBLE_EQ(r[i], want) << "sample " << i;
    }
    // A single input passes by reference; otherwise the result is a new buffer and
    // the partial results went back to the pool.
    const bool passed = c.inputs == 1 && !scaled && !sum.squareInputs;
    // The inputs are untouched and still held by the test.
    for (int k = 0; k < c.inputs; ++k)
    {
        EXPECT_EQ(CAudioBufferPool::refCount(inputs[size_t(k)]), passed ? 2u : 1u);
        for (uint32_t i = 0; i < kLength; ++i)
            ASSERT_EQ(inputs[size_t(k)][i], valueAt(k, i));
    }
    EXPECT_EQ(std::find(inputs.begin(), inputs.end(), r) != inputs.end(), passed);
    EXPECT_EQ(CAudioBufferPool::refCount(r), passed ? 2u : 1u);
    CAudioBufferPool::release(r);
    for (double* b : inputs)
        CAudioBufferPool::release(b);
    EXPECT_EQ(sum.pendingCount, 0u);
    EXPECT_FALSE(sum.ownsFirst);
}

std::vector<SumCase> allCases()
{
    std::vector<SumCase> cases;
    for (Mode m : {Mode::Sum, Mode::Average, Mode::Maximum, Mode::SumOfSquares, Mode::MeanSquare})
        for (int n = 1; n <= 9; ++n)
            cases.push_back({m, n});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Modes, BufferSumTest, testing::ValuesIn(allCases()));

TEST(BufferSumCountTest, FourAtATime)
{
    // n inputs take ceil((n - 1) / 3) passes: 4 take one, 5 and 7 two, 8 three;
    // from the third pass on, a pass reuses the block of a released partial result.
    for (const auto& [n, made] : {std::pair{2, 1}, {4, 1}, {5, 2}, {7, 2}, {8, 2}, {11, 2}})
    {
        CAudioBufferPool pool;
        std::memset(&pool, 0, sizeof pool);
        std::vector<double*> inputs;
        for (int k = 0; k < n; ++k)
        {
            inputs.push_back(static_cast<double*>(CAudioBufferPool::acquire(&pool, 64 * sizeof(double))));
            std::fill(inputs.back(), inputs.back() + 64, 1.0);
        }
        CAudioBufferSum sum{.pool = &pool, .length = 64};
        for (double* b : inputs)
            sum.add(b);
        double* r = sum.finish();
        EXPECT_EQ(r[63], double(n));
        CAudioBufferPool::release(r);
        for (double* b : inputs)
            CAudioBufferPool::release(b);
        EXPECT_EQ(freeBlocks(pool), n + made) << n;
        pool.freeBlocks();
    }
}

// One sub-block of gathering work: host inputs, a five-way average, a delay run
// in place and one run from a shared buffer into a new one, all released.
void subBlock(CAudioBufferPool& pool, zun::CDSPModDelay& inPlace, zun::CDSPModDelay& shared, uint32_t n)
{
    double* in[5];
    for (double*& b : in)
    {
        b = static_cast<double*>(CAudioBufferPool::acquire(&pool, int32_t(n * sizeof(double))));
        std::fill(b, b + n, 0.5);
    }
    CAudioBufferSum sum{.pool = &pool, .length = n};
    for (double* b : in)
        sum.add(b);
    double* mixed = sum.finishScaled(0.2);
    inPlace.process(mixed, mixed, int(n));
    CAudioBufferPool::retain(in[0]);
    double* delayed = static_cast<double*>(CAudioBufferPool::acquire(&pool, int32_t(n * sizeof(double))));
    shared.process(in[0], delayed, int(n));
    CAudioBufferPool::release(in[0]);
    CAudioBufferPool::release(delayed);
    CAudioBufferPool::release(mixed);
    for (double* b : in)
        CAudioBufferPool::release(b);
}

TEST(BufferPoolSteadyStateTest, SubBlockAfterWarmUpAllocatesNothing)
{
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof pool);
    {
        zun::CDSPModDelay inPlace;
        zun::CDSPModDelay shared;
        inPlace.setup(&pool, 1024, 662, false, 662);
        shared.setup(&pool, 1024, 662, true, 662);
        inPlace.tap.setDelay(64, 0.5);
        shared.tap.setDelay(2000, 0.5);
        // Warm-up: every ring block is touched and every size has a free block.
        for (int i = 0; i < 12; ++i)
            subBlock(pool, inPlace, shared, i % 2 ? 512 : 300);
        const int before = freeBlocks(pool);
        const bool probed = zuntest::CAllocationProbe::available();
        size_t allocations = 0;
        {
            zuntest::CAllocationProbe probe;
            for (int i = 0; i < 20; ++i)
                subBlock(pool, inPlace, shared, i % 2 ? 512 : 300);
            allocations = probe.allocationCount();
        }
        EXPECT_EQ(freeBlocks(pool), before); // no block was made, none is lost
        if (probed)
        {
            EXPECT_EQ(allocations, 0u);
        }
    }
    pool.freeBlocks();
}

} // namespace
