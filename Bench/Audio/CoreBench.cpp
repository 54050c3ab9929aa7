// Whole-instance processing cost of the real product: one instance from the
// shared document, stereo at 48 kHz in 512-sample host blocks, as a host runs
// it. Items are samples per channel; the counters give ns per sample and the
// fraction of real time one instance takes.
#include "CoreBenchSetup_p.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{

using namespace zuntest;
using namespace corebench;

void BM_Instance(benchmark::State& state)
{
    const auto setup = Setup(state.range(0));
    if (!productSharedErrors().empty())
    {
        state.SkipWithError(productSharedErrors().c_str());
        return;
    }
    ProductInstance w;
    if (const std::string e = w.start(kRate); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    configure(w, setup);
    std::vector<std::vector<double>> in = noiseBlock(), out(kChannels, std::vector<double>(kBlock));
    for (int i = 0; i < kSettleBlocks; ++i)
        w.block(in, out, 0, kBlock);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        w.block(in, out, 0, kBlock);
        benchmark::DoNotOptimize(out[0][0]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double samples = double(state.iterations()) * kBlock;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["realtime_fraction"] = seconds / (samples / kRate);
    state.counters["latency"] = double(w.latencySamples());
    state.counters["out_rms_db"] = rmsDb(out);
}
BENCHMARK(BM_Instance)
    ->Arg(kFlat)
    ->Arg(kDynamic)
    ->Arg(kDynamic4x)
    ->Arg(kDynamic4xLinear)
    ->ArgName("flat0_dyn1_dyn4x2_dyn4xlin3");

} // namespace
