// Whole-instance processing cost of the real product: one instance from the
// shared document, stereo at 48 kHz in 512-sample host blocks, as a host runs
// it. Items are samples per channel; the counters give ns per sample and the
// fraction of real time one instance takes.
#include "ProductInstance.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{

using namespace zuntest;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

enum Setup
{
    kFlat,
    kDynamic,
    kDynamic4x,
};

void configure(ProductInstance& w, Setup setup)
{
    w.set("eq.band-count", 8);
    if (setup == kFlat)
        return;
    w.setAll("eq.gain", 8, std::pow(10.0, 3.0 / 20));
    w.setAll("eq.dyn", 8, std::pow(10.0, -9.0 / 20));
    w.setAll("eq.dyn-threshold", 8, -40);
    if (setup == kDynamic4x)
        w.set("oversampling", 3); // "Auto;1X;2X;4X;8X"
}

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
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    for (auto& c : in)
        for (double& v : c)
            v = d(gen);
    // Settle: parameter changes, crossfades and detectors.
    for (int i = 0; i < 200; ++i)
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
    state.counters["latency"] = double(w.onLatencyQueried());
}
BENCHMARK(BM_Instance)->Arg(kFlat)->Arg(kDynamic)->Arg(kDynamic4x)->ArgName("flat0_dyn1_dyn4x2");

} // namespace

BENCHMARK_MAIN();
