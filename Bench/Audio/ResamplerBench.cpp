// Oversampling cost: the resampler core with the product's half-band designs
// (quality k = sections per branch, the steep design on the first stage and the
// soft one after), one channel in 512-sample blocks at the base rate. Items are
// base-rate samples, so items/s is the real-time headroom of one channel: at
// 48 kHz, 48 k items/s is exactly real time.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CDSPResampler.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace
{

using namespace zun;

constexpr int kBlock = 512;

const CAudioFilterHBFGen* design(const char* kind, int k)
{
    static CObject* root = []
    {
        static const CCreatorEntry plain[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        deleteError(registerCreatorTable(plain));
        deleteError(registerCreatorTable(g_audioFilterCreators));
        registerResources(g_productResources);
        auto* s = new CObject;
        s->initRoot(nullptr);
        deleteError(s->loadXMLData("SharedData.xml", true));
        return s;
    }();
    const std::string path = std::string("audio.flt.hbf_") + kind + "_" + std::to_string(k);
    return objectAs<CAudioFilterHBFGen>(root->findObject(path.c_str()));
}

// mode 0: up only, 1: down only, 2: up then down.
void resample(benchmark::State& state, int mode)
{
    const int k = int(state.range(0));
    const int stages = int(state.range(1));
    const CAudioFilterHBFGen* steep = design("steep", k);
    const CAudioFilterHBFGen* soft = design("soft", k);
    if (!steep || !soft)
    {
        state.SkipWithError("the half-band designs did not load");
        return;
    }
    CKORVAContextTable context;
    {
        CDSPResampler up, down;
        up.setup(context.getPool(0), true, stages, steep, soft, 48000, 0);
        down.setup(context.getPool(0), false, stages, steep, soft, 48000 << stages, up.outputLatency());
        std::vector<double> x(kBlock), hi(size_t(kBlock) << stages), y(size_t(kBlock) << stages);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> d(-1, 1);
        for (double& v : x)
            v = d(rng);
        for (double& v : hi)
            v = d(rng);
        for (auto _ : state)
        {
            if (mode != 1)
                up.process(x.data(), hi.data(), kBlock);
            if (mode != 0)
                down.process(hi.data(), y.data(), int(hi.size()));
            benchmark::DoNotOptimize(y.data());
            benchmark::DoNotOptimize(hi.data());
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    }
    context.clear();
}

void qualities(benchmark::internal::Benchmark* b)
{
    for (int k : {1, 3, 5, 8})
        for (int stages : {1, 2, 3})
            b->Args({k, stages});
}

BENCHMARK_CAPTURE(resample, up, 0)->Apply(qualities);
BENCHMARK_CAPTURE(resample, down, 1)->Apply(qualities);
BENCHMARK_CAPTURE(resample, roundTrip, 2)->Apply(qualities);

} // namespace
