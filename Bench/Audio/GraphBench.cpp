// The process graph's per-sub-block work on pooled buffers: a compensation delay
// run in place (steady and crossfading) and a five-way input sum. Items are
// samples; 512-sample sub-blocks as the plug-in core cuts them.
#include "Audio/CAudioBufferPool.h"
#include "Audio/Graph/CAudioBufferSum.h"
#include "Audio/Processes/CDSPModDelay.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

using namespace zun;

constexpr int kBlock = 512;

void BM_DelaySteady(benchmark::State& state)
{
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof pool);
    {
        CDSPModDelay delay;
        delay.setup(&pool, 1024, 662, false, 662);
        delay.tap.setDelay(uint32_t(state.range(0)), 0.5);
        double x[kBlock] = {};
        for (auto _ : state)
        {
            delay.process(x, x, kBlock);
            benchmark::DoNotOptimize(x[0]);
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
    }
    pool.freeBlocks();
}
BENCHMARK(BM_DelaySteady)->Arg(64)->Arg(5000);

void BM_DelayCrossfading(benchmark::State& state)
{
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof pool);
    {
        CDSPModDelay delay;
        // A ramp as long as the run keeps the crossfading routine busy.
        delay.setup(&pool, 1024, 1u << 30, false, 662);
        double x[kBlock] = {};
        delay.process(x, x, kBlock);
        delay.tap.setDelay(64, 0.5);
        for (auto _ : state)
        {
            delay.process(x, x, kBlock);
            benchmark::DoNotOptimize(x[0]);
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
    }
    pool.freeBlocks();
}
BENCHMARK(BM_DelayCrossfading);

void BM_SumFive(benchmark::State& state)
{
    CAudioBufferPool pool;
    std::memset(&pool, 0, sizeof pool);
    double* in[5];
    for (double*& b : in)
    {
        b = static_cast<double*>(CAudioBufferPool::acquire(&pool, kBlock * sizeof(double)));
        std::memset(b, 0, kBlock * sizeof(double));
    }
    for (auto _ : state)
    {
        CAudioBufferSum sum{.pool = &pool, .length = kBlock};
        for (double* b : in)
            sum.add(b);
        double* r = sum.finish();
        benchmark::DoNotOptimize(r[0]);
        CAudioBufferPool::release(r);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    for (double* b : in)
        CAudioBufferPool::release(b);
    pool.freeBlocks();
}
BENCHMARK(BM_SumFive);

} // namespace
