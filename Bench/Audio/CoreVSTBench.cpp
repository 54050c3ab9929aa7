// The same three settings as the in-process instance benchmark, measured the way
// a host meets the product: Quorvel.vst3 loaded with dlopen, its effect class made
// by the factory and driven through IAudioProcessor::process in 64-bit 512-sample
// blocks. Set side by side with BM_Instance, the difference is the binding's cost.
// The settings reach the bundle as a host restores a session: the state of an
// in-process instance set up like BM_Instance's goes to IComponent::setState
// (oversampling is not a host parameter).
#include "BundleInstance_p.h"

#include "Core/Streams/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace corebench;
using namespace Steinberg;
using namespace Steinberg::Vst;

// What the in-process instance set up for a setting stores, and how it sounds
// once settled, as the yardstick for the bundle.
struct Reference
{
    std::string error;
    std::vector<char> state;
    double latency = 0.0;
    double rmsDb = 0.0;
};

Reference reference(Setup setup, std::vector<std::vector<double>>& in)
{
    Reference r;
    if (!zuntest::productSharedErrors().empty())
    {
        r.error = zuntest::productSharedErrors();
        return r;
    }
    zuntest::ProductInstance w;
    if ((r.error = w.start(kRate)) != "")
        return r;
    configure(w, setup);
    std::vector<std::vector<double>> out(kChannels, std::vector<double>(kBlock));
    for (int i = 0; i < kSettleBlocks; ++i)
        w.block(in, out, 0, kBlock);
    r.latency = double(w.latencySamples());
    r.rmsDb = rmsDb(out);
    zun::CWriteSeqBuffer bytes;
    if ((r.error = zuntest::chainText(w.saveState(bytes))) != "")
        return r;
    r.state.resize(size_t(bytes.getSize()));
    bytes.copyTo(reinterpret_cast<uint8_t*>(r.state.data()));
    return r;
}

void BM_InstanceVST(benchmark::State& state)
{
    const auto setup = Setup(state.range(0));
    std::vector<std::vector<double>> in = noiseBlock();
    Reference ref = reference(setup, in);
    if (!ref.error.empty())
    {
        state.SkipWithError(("in-process instance: " + ref.error).c_str());
        return;
    }
    BundleInstance plugin(ZUN_PRODUCT_BUNDLE);
    if (plugin.error.empty())
        (void)plugin.start(std::move(ref.state));
    if (!plugin.error.empty())
    {
        state.SkipWithError(("Quorvel.vst3: " + plugin.error).c_str());
        return;
    }

    // A host hands over its (here empty) parameter changes and transport every block.
    HostBlock host;
    host.setInput(in);

    for (int i = 0; i < kSettleBlocks; ++i)
    {
        if (host.run(plugin.processor) != kResultOk)
        {
            state.SkipWithError("Quorvel.vst3: process failed");
            return;
        }
    }
    // The setting must have arrived whole: same latency, same settled level (the
    // three settings differ by 0.05 dB and more on this signal; the two paths agree
    // to far better than 0.01 dB).
    const double latency = double(plugin.processor->getLatencySamples());
    const double level = rmsDb(host.output.samples);
    if (latency != ref.latency || !(std::fabs(level - ref.rmsDb) < 0.01))
    {
        const std::string e = "Quorvel.vst3 differs from the in-process instance: latency " +
                              std::to_string(latency) + " vs " + std::to_string(ref.latency) + ", level " +
                              std::to_string(level) + " vs " + std::to_string(ref.rmsDb) + " dB";
        state.SkipWithError(e.c_str());
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        (void)host.run(plugin.processor);
        benchmark::DoNotOptimize(host.output.samples[0][0]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double samples = double(state.iterations()) * kBlock;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["realtime_fraction"] = seconds / (samples / kRate);
    state.counters["latency"] = latency;
    state.counters["out_rms_db"] = level;
}
BENCHMARK(BM_InstanceVST)->Arg(kFlat)->Arg(kDynamic)->Arg(kDynamic4x)->ArgName("flat0_dyn1_dyn4x2");

} // namespace
