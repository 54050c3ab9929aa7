/*
 * Cuts a long impulse response into runs of equal partitions and builds one stage for each run.
 * Planner walks through sequences of increasing block sizes and keeps the cheapest by the two cost
 * tables, plan copies the winner out, and create turns each run into a CFFTConvolverStage. One tap
 * cursor passes through the stages in plan order, so the runs cover the response without gap or
 * overlap.
 */
#include "Audio/KORVA/CFFTConvolver.h"

#include "Core/Memory/CZunMemAllocator.h"

#include <bit>
#include <cassert>

namespace zun
{

namespace
{

// Measured seconds per sample of one stage and of one partition, by size index.
constexpr double kStageCost[CFFTConvolver::kSizeCount] = {
    0.00024855,  0.000220029, 0.000214842, 0.000269852, 0.000291851, 0.000307456,
    0.000388251, 0.000484103, 0.000509724, 0.000617706, 0.000698987,
};
constexpr double kPartitionCost[CFFTConvolver::kSizeCount] = {
    7.8898e-05, 6.8457e-05, 6.4779e-05, 6.684e-05,  6.5163e-05, 6.3092e-05,
    4.6687e-05, 5.0455e-05, 5.2838e-05, 5.5967e-05, 7.1091e-05,
};

struct Planner
{
    CFFTConvolver::CRun current[CFFTConvolver::kSizeCount];
    int depth = 0;
    CFFTConvolver::CRun best[CFFTConvolver::kSizeCount];
    int bestDepth = 0;
    double bestCost = 1e10;

    void finish(double cost) noexcept
    {
        if (cost < bestCost)
        {
            bestCost = cost;
            bestDepth = depth;
            for (int i = 0; i < depth; ++i)
                best[i] = current[i];
        }
    }

    // Depth first over increasing sizes: m = 2^(t-s) - 1 partitions of size s put
    // the first tap of size t exactly at that stage's own block latency.
    void search(uint64_t remaining, int s, double cost) noexcept
    {
        const double stageCost = cost + kStageCost[s];
        const uint64_t b = uint64_t(CFFTConvolver::kMinBlockSize) << s;
        const uint64_t all = (remaining + b - 1) / b;
        // This entry is rewritten for each t while deeper calls fill the entries after it, so
        // finish has to copy the whole path at once.
        CFFTConvolver::CRun& run = current[depth++];
        run.sizeIndex = s;
        if (s == CFFTConvolver::kSizeCount - 1)
        {
            run.partitions = uint32_t(all);
            finish(stageCost + double(all) * kPartitionCost[s]);
        }
        else
        {
            for (int t = s + 1; t < CFFTConvolver::kSizeCount; ++t)
            {
                const uint64_t m = (uint64_t(1) << (t - s)) - 1;
                // With 100 taps left at block 16, t = 1 takes 1 partition and leaves 84 taps, and
                // t = 2 takes 3 and leaves 52. For t = 3, 7 · 16 = 112 is not below 100, so the
                // run takes all the rest in 7 partitions and ends the plan.
                if (m * b < remaining)
                {
                    run.partitions = uint32_t(m);
                    search(remaining - m * b, t, stageCost + double(m) * kPartitionCost[s]);
                }
                else
                {
                    run.partitions = uint32_t(all);
                    finish(stageCost + double(all) * kPartitionCost[s]);
                }
            }
        }
        --depth;
    }
};

} // namespace

int CFFTConvolver::plan(uint32_t count, int firstSizeIndex, CRun plan[kSizeCount]) noexcept
{
    assert(firstSizeIndex >= 0 && firstSizeIndex < kSizeCount);
    if (count == 0)
        return 0;
    Planner planner;
    planner.search(count, firstSizeIndex, 0.0);
    for (int i = 0; i < planner.bestDepth; ++i)
        plan[i] = planner.best[i];
    return planner.bestDepth;
}

void CFFTConvolver::create(CAudioBufferPool* pool, uint32_t firstBlockSize, const double* taps,
                           uint32_t count) noexcept
{
    destroy();
    if (count == 0 || !taps)
        return;
    // Sizes outside the cost tables have no plan; the nearest planned size stands in.
    const uint32_t first = std::bit_ceil(firstBlockSize < kMinBlockSize   ? kMinBlockSize
                                         : firstBlockSize > kMaxBlockSize ? kMaxBlockSize
                                                                          : firstBlockSize);
    // A first block size of 100 becomes 128, and 7 - 4 gives size index 3, which is block 16 ·
    // 2^3.
    const int s0 = std::countr_zero(first) - std::countr_zero(kMinBlockSize);
    CRun runs[kSizeCount];
    const int runCount = plan(count, s0, runs);
    uint64_t cursor = 0;
    for (int i = 0; i < runCount; ++i)
    {
        auto* stage = poolNew<CFFTConvolverStage>();
        m_stages.add(stage);
        // Size index 0 is block 16 = 2^4, hence the + 4. The first stage overwrites the output and
        // the later ones add to it, so it has to be processed before them.
        stage->setup(pool, uint32_t(runs[i].sizeIndex + 4), runs[i].partitions, taps, count, &cursor, i > 0);
    }
}

void CFFTConvolver::destroy() noexcept
{
    for (int i = m_stages.count() - 1; i >= 0; --i)
        poolDelete(m_stages[i]);
    m_stages.clear();
}

} // namespace zun
