// What a process sequence or switch adds per sub-block around its children: the
// container's gathering and the tail that hands the output on, by reference when
// steady, multiplied by the fade gain while a swap of children fades (and while
// it waits silent). Stereo, 512-sample sub-blocks; items are samples.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/CModProcessSeq.h"
#include "Audio/KORVA/CKORVAContextTable.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace zun;

constexpr int kBlock = 512;

class BenchSink : public CAudioProcessBase
{
public:
    void process() noexcept override
    {
        gatherInputs();
        releaseInputs();
    }
};

void runChain(benchmark::State& state, bool fading)
{
    CKORVAContextTable pools;
    CAudioProcessContext context;
    context.pools = &pools;
    CAudioBufferPool* pool = pools.getPool(0);
    {
        const CString name("plugin.seq");
        CModProcessSeq seq;
        seq.pool = pool;
        seq.envLink = &pools;
        seq.context = &context;
        seq.name = &name;
        (void)seq.init();
        BenchSink sink;
        sink.pool = pool;
        seq.addInputLink(&sink, 0, 0);
        CAudioChannelFormat* input = seq.addInputRecord(0, 0);
        const CAudioChannelRecord channels[] = {{0, 0, 0}, {1, 0, 0}};
        input->assign(channels, 2, 48000);
        const auto block = [&]
        {
            for (int c = 0; c < 2; ++c)
            {
                auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
                for (int i = 0; i < kBlock; ++i)
                    b[i] = 0.25 * c;
                input->descs[c].buffer = b;
            }
            input->sampleCount = kBlock;
            seq.process();
            sink.process();
        };
        block();
        if (fading)
            seq.tail()->startFadeOut();
        for (auto _ : state)
            block();
        state.SetItemsProcessed(state.iterations() * kBlock);
        seq.unlink();
    }
    pools.clear();
}

void BM_ChainSteady(benchmark::State& state)
{
    runChain(state, false);
}
BENCHMARK(BM_ChainSteady);

void BM_ChainFading(benchmark::State& state)
{
    runChain(state, true);
}
BENCHMARK(BM_ChainFading);

} // namespace
