// The process graph's per-sub-block work on pooled buffers: a compensation delay
// run in place (steady and crossfading) and a five-way input sum. Items are
// samples; 512-sample sub-blocks as the plug-in core cuts them.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/CAudioBufferSum.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CDSPModDelay.h"
#include "Audio/Processes/CModGainModule.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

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

// The graph's own cost per sub-block: a stereo host input through a chain of
// terminals whose gain modules pass their input on (so only gathering, hand-on
// by reference and release are measured), into a sink.
class BenchSink : public CAudioProcessBase
{
public:
    void process() noexcept override
    {
        gatherInputs();
        releaseInputs();
    }
};

void BM_GraphTerminalChain(benchmark::State& state)
{
    CKORVAContextTable pools;
    CAudioProcessContext context;
    context.pools = &pools;
    CAudioBufferPool* pool = pools.getPool(0);
    {
        std::vector<std::unique_ptr<CAudioProcessBase>> chain;
        for (int i = 0; i < state.range(0); ++i)
        {
            auto* t = new CAudioProcessTerminal<CModGainModule>;
            t->pool = pool;
            t->envLink = &pools;
            t->context = &context;
            (void)t->init();
            if (!chain.empty())
                chain.back()->addInputLink(t, 0, 0);
            chain.emplace_back(t);
        }
        BenchSink sink;
        sink.pool = pool;
        chain.back()->addInputLink(&sink, 0, 0);
        CAudioChannelFormat* input = chain.front()->addInputRecord(0, 0);
        const CAudioChannelRecord channels[] = {{0, 0, 0}, {1, 0, 0}};
        input->assign(channels, 2, 48000);
        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
            {
                auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
                b[0] = c;
                input->descs[c].buffer = b;
            }
            input->sampleCount = kBlock;
            for (auto& p : chain)
                p->process();
            sink.process();
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
        for (auto& p : chain)
            p->unlink();
    }
    pools.clear();
}
BENCHMARK(BM_GraphTerminalChain)->Arg(1)->Arg(8);

} // namespace
