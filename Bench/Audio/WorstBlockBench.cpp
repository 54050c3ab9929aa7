// The worst block, not only the mean: the product bundle processes 512-sample
// blocks on an audio thread of its own while the main thread loads presets in a
// loop (two full states in turn through IComponent::setState, which differ in
// every host-visible value), with or without every host parameter automated
// each block. Each
// benchmark iteration is one preset load; the counters are the audio thread's
// block times meanwhile against the 10.7 ms a block lasts at 48 kHz. Wall times
// include the thread's preemption on a busy machine; the cpu_ counters are the
// thread's own processor time per block, which is what the blocks that rebuild
// part of the graph (band members, resampler stages, switch alternatives) cost
// the audio thread whatever the load.
// BM_WorstBlockOfAChange measures one rebuilding change at a time instead: the
// main thread flips one parameter between two values, the audio thread then
// runs the blocks that carry the change past its fades, and the counters are
// the processor time of the worst block after each flip (what the graph's
// rebuild on the audio thread costs) beside a block with nothing to rebuild.
// BM_WorstBlockOfAChangePaced runs the same flips with the blocks paced at the
// rate a host plays them and the main thread passing every 50 ms meanwhile, as a
// host run loop calls the publisher: what the audio thread pays when the main
// thread builds a switch's alternatives.
// BM_WorstBlockOfAnEditorOpenClose opens and closes an editor's listeners to
// the analyser and meter taps of an instance in process: the first listeners
// switch the taps' enables on, which links their processes into the graph, the
// last ones switch them off; the main thread passes after every block.
// BM_WorstBlockWhileSettingsChange plays blocks at the host's pace while presets
// load and band count, oversampling and phase change, and counts silent blocks.
// ZUN_BENCH_BUNDLE=<path of a .vst3 folder> measures another build of the bundle.
#include "BundleInstance_p.h"
#include "HostAudioThread.h"

#include "Audio/Viz/CAudioVizCollector.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace
{

// The paced cases run in real time; a quick run (scripts/bench.sh's default) only
// shows that they still work.
int iterationsOr(int quick, int full)
{
    return std::getenv("ZUN_BENCH_QUICK") ? quick : full;
}

using namespace corebench;
using namespace Steinberg;
using namespace Steinberg::Vst;

// The calling thread's processor time in microseconds.
double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * double(t.tv_sec) + 1e-3 * double(t.tv_nsec);
}

// The bundle (ZUN_BENCH_BUNDLE names another build of it, to compare two builds)
// started from its own default state, with its edit controller. error says what
// failed ("" when ready).
struct ControlledInstance
{
    ControlledInstance()
        : plugin(bundlePath())
    {
        if (plugin.error.empty())
        {
            vst_test::LimitedStream saved({}, std::numeric_limits<size_t>::max(), false);
            if (plugin.component()->getState(&saved) != kResultOk)
                plugin.error = "getState failed";
            initial = saved.data;
        }
        if (plugin.error.empty())
            (void)plugin.start(initial);
        if (!plugin.error.empty())
        {
            error = "Quorvel.vst3: " + plugin.error;
            return;
        }
        if (plugin.component()->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) !=
                kResultOk ||
            !controller)
        {
            controller = nullptr;
            error = "no IEditController";
        }
    }
    ~ControlledInstance()
    {
        if (controller)
            controller->release();
    }
    ControlledInstance(const ControlledInstance&) = delete;
    ControlledInstance& operator=(const ControlledInstance&) = delete;

    static const char* bundlePath()
    {
        const char* elsewhere = std::getenv("ZUN_BENCH_BUNDLE");
        return elsewhere && *elsewhere ? elsewhere : ZUN_PRODUCT_BUNDLE;
    }

    BundleInstance plugin;
    std::vector<char> initial;
    IEditController* controller = nullptr;
    std::string error;
};

// The id of the parameter with that title, or -1.
int64_t idOf(IEditController* controller, const char* title)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        std::string text;
        for (int c = 0; c < 128 && info.title[c]; ++c)
            text.push_back(char(info.title[c]));
        if (text == title)
            return int64_t(info.id);
    }
    return int64_t(-1);
}

// The value below which a share p of the samples lie (1: the largest).
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

void BM_WorstBlockWhilePresetsLoad(benchmark::State& state)
{
    const bool automate = state.range(0) != 0;
    ControlledInstance instance;
    if (!instance.error.empty())
    {
        state.SkipWithError(instance.error.c_str());
        return;
    }
    BundleInstance& plugin = instance.plugin;
    IEditController* controller = instance.controller;
    const std::vector<char>& initial = instance.initial;
    // The parameters a host automates, and a second preset: every value moved
    // (band count, oversampling and band types included, as presets differ).
    HostBlock host;
    vst_test::ParamChanges& changes = host.changes;
    std::vector<double> base;
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk ||
            (info.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsReadOnly)))
            continue;
        ids.push_back(info.id);
        base.push_back(controller->getParamNormalized(info.id));
        if (automate)
            changes.add(info.id).points.emplace_back(0, base.back());
    }
    for (size_t k = 0; k < ids.size(); ++k)
        (void)controller->setParamNormalized(ids[k], std::fmod(0.37 * double(k + 1), 1.0));
    std::vector<char> other;
    {
        vst_test::LimitedStream saved({}, std::numeric_limits<size_t>::max(), false);
        (void)plugin.component()->getState(&saved);
        other = saved.data;
    }
    for (size_t k = 0; k < ids.size(); ++k)
        (void)controller->setParamNormalized(ids[k], base[k]);

    // Block times in microseconds (wall and the thread's processor time), room
    // made before the audio thread starts.
    std::vector<double> times, cpuTimes;
    times.reserve(1u << 22);
    cpuTimes.reserve(1u << 22);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> ran{0};
    std::thread audio(
        [&]
        {
            int64_t block = 0;
            while (!stop.load(std::memory_order_relaxed))
            {
                // Continuous wiggle; values the core rounds stay where they are.
                for (size_t k = 0; k < changes.queues.size(); ++k)
                    changes.queues[k]->points[0].second =
                        std::clamp(base[k] + 0.01 * ((block + int64_t(k)) % 3 - 1), 0.0, 1.0);
                const double c0 = threadCpuMicros();
                const auto t0 = std::chrono::steady_clock::now();
                (void)host.run(plugin.processor);
                const auto t1 = std::chrono::steady_clock::now();
                const double c1 = threadCpuMicros();
                ++block;
                ran.store(block, std::memory_order_relaxed);
                if (times.size() < times.capacity())
                {
                    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    cpuTimes.push_back(c1 - c0);
                }
            }
        });

    // Loads start once blocks run, so that every run of the benchmark measures some.
    while (ran.load(std::memory_order_relaxed) < 4)
        std::this_thread::yield();
    int64_t loads = 0;
    for (auto _ : state)
    {
        vst_test::LimitedStream stream(loads % 2 ? initial : other, std::numeric_limits<size_t>::max(),
                                       false);
        if (plugin.component()->setState(&stream) != kResultOk)
            state.SkipWithError("setState refused a preset");
        ++loads;
    }
    stop.store(true);
    audio.join();

    if (times.empty())
    {
        state.SkipWithError("no block ran");
        return;
    }
    const double budget = 1e6 * kBlock / kRate;
    double sum = 0.0;
    int64_t overHalf = 0;
    for (double t : times)
    {
        sum += t;
        overHalf += t > 0.5 * budget;
    }
    state.counters["blocks"] = double(times.size());
    state.counters["mean_us"] = sum / double(times.size());
    state.counters["p99_9_us"] = percentile(times, 0.999);
    state.counters["worst_us"] = percentile(times, 1.0);
    state.counters["over_half_budget"] = double(overHalf);
    int64_t cpuOverHalf = 0;
    for (double t : cpuTimes)
        cpuOverHalf += t > 0.5 * budget;
    state.counters["cpu_p99_9_us"] = percentile(cpuTimes, 0.999);
    state.counters["cpu_worst_us"] = percentile(cpuTimes, 1.0);
    state.counters["cpu_over_half_budget"] = double(cpuOverHalf);
}
BENCHMARK(BM_WorstBlockWhilePresetsLoad)->Arg(0)->Arg(1)->ArgName("automated")->Unit(benchmark::kMillisecond);

// Blocks paced as a host plays them (512 frames at 48 kHz, noise in) while the
// main thread changes what rebuilds the graph every 40 ms, in turn: a preset
// load (band count, oversampling, phase and band types differ from the default
// state, gains do not), the band count, oversampling, and the phase. Each
// iteration is one change. Besides the block times, silent_blocks counts output
// blocks without a sample above -120 dBFS: a change must fade over, never wait
// in silence.
void BM_WorstBlockWhileSettingsChange(benchmark::State& state)
{
    ControlledInstance instance;
    if (!instance.error.empty())
    {
        state.SkipWithError(instance.error.c_str());
        return;
    }
    BundleInstance& plugin = instance.plugin;
    IEditController* controller = instance.controller;
    const int64_t bands = idOf(controller, "Bands"), oversampling = idOf(controller, "Oversampling"),
                  phase = idOf(controller, "Resampling phase"), type = idOf(controller, "B2 Type");
    if (bands < 0 || oversampling < 0 || phase < 0 || type < 0)
    {
        state.SkipWithError("no parameter of that title");
        return;
    }
    const auto set = [&](int64_t id, double v)
    {
        (void)controller->setParamNormalized(ParamID(id), v);
    };
    set(bands, 12.0 / 24);
    set(oversampling, 0.75);
    set(phase, 1.0);
    set(type, 0.6);
    std::vector<char> other;
    {
        vst_test::LimitedStream saved({}, std::numeric_limits<size_t>::max(), false);
        (void)plugin.component()->getState(&saved);
        other = saved.data;
    }
    {
        vst_test::LimitedStream stream(instance.initial, std::numeric_limits<size_t>::max(), false);
        (void)plugin.component()->setState(&stream);
    }

    HostBlock host;
    std::vector<double> times, cpuTimes;
    times.reserve(1u << 20);
    cpuTimes.reserve(1u << 20);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> ran{0}, silent{0};
    std::thread audio(
        [&]
        {
            const auto blockTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(kBlock / kRate));
            auto due = std::chrono::steady_clock::now();
            while (!stop.load(std::memory_order_relaxed))
            {
                const double c0 = threadCpuMicros();
                const auto t0 = std::chrono::steady_clock::now();
                (void)host.run(plugin.processor);
                const auto t1 = std::chrono::steady_clock::now();
                const double c1 = threadCpuMicros();
                double peak = 0.0;
                for (const auto& channel : host.output.samples)
                    for (double x : channel)
                        peak = std::max(peak, std::fabs(x));
                // The first blocks fill the latency.
                if (ran.fetch_add(1, std::memory_order_relaxed) > 8 && !(peak > 1e-6))
                    silent.fetch_add(1, std::memory_order_relaxed);
                if (times.size() < times.capacity())
                {
                    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    cpuTimes.push_back(c1 - c0);
                }
                due += blockTime;
                std::this_thread::sleep_until(due);
            }
        });
    while (ran.load(std::memory_order_relaxed) < 16)
        std::this_thread::yield();
    int64_t changes = 0;
    for (auto _ : state)
    {
        const bool high = changes / 4 % 2 == 0;
        switch (changes % 4)
        {
        case 0:
        {
            vst_test::LimitedStream stream(high ? other : instance.initial,
                                           std::numeric_limits<size_t>::max(), false);
            if (plugin.component()->setState(&stream) != kResultOk)
                state.SkipWithError("setState refused a preset");
            break;
        }
        case 1: set(bands, high ? 4.0 / 24 : 13.0 / 24); break;
        case 2: set(oversampling, high ? 0.5 : 1.0); break;
        default: set(phase, high ? 0.0 : 1.0); break;
        }
        ++changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Past the last change's fades.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    audio.join();
    if (times.empty())
    {
        state.SkipWithError("no block ran");
        return;
    }
    state.counters["blocks"] = double(times.size());
    state.counters["p99_9_us"] = percentile(times, 0.999);
    state.counters["worst_us"] = percentile(times, 1.0);
    state.counters["cpu_p99_9_us"] = percentile(cpuTimes, 0.999);
    state.counters["cpu_worst_us"] = percentile(cpuTimes, 1.0);
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
    state.counters["silent_blocks"] = double(silent.load());
}
BENCHMARK(BM_WorstBlockWhileSettingsChange)->Iterations(iterationsOr(8, 64))->Unit(benchmark::kMillisecond);

struct RebuildChange
{
    const char* title; // the host-visible parameter flipped between low and high
    const char* setupTitle;
    double setupValue;
    double low = 0.0;
    double high = 1.0;
};

// Band count (every band's members, and one band more or less: the members of
// one stack instance), a band's filter type (its switch alternative),
// oversampling (resampler stages), the tube stage and the resampling phase
// (switch alternatives: the latency padding's, and at 8X the resampler
// filters'), and oversampling between two oversampled rates.
const RebuildChange kRebuildChanges[] = {
    {"Bands", nullptr, 0.0},
    {"B1 Type", "Bands", 1.0},
    {"Oversampling", nullptr, 0.0},
    {"Tube", nullptr, 0.0},
    {"Resampling phase", nullptr, 0.0},
    // At 8X the phase also switches the three resampler filters' alternatives.
    {"Resampling phase", "Oversampling", 1.0},
    // 2X and 8X: stages come and go in resamplers that stay (1X leaves both out
    // of the graph).
    {"Oversampling", nullptr, 0.0, 0.5, 1.0},
    // 12 and 13 of 24 bands.
    {"Bands", "Bands", 12.0 / 24, 12.0 / 24, 13.0 / 24},
    // The saturation stage's values (its fresh module's warm-up over the
    // quarter second of history it takes over).
    {"Saturation drive", "Saturation", 1.0},
};

void worstBlockOfAChange(benchmark::State& state, bool paced)
{
    const RebuildChange& change = kRebuildChanges[state.range(0)];
    state.SetLabel(change.title);
    ControlledInstance instance;
    if (!instance.error.empty())
    {
        state.SkipWithError(instance.error.c_str());
        return;
    }
    BundleInstance& plugin = instance.plugin;
    IEditController* controller = instance.controller;
    const int64_t id = idOf(controller, change.title);
    const int64_t setupId = change.setupTitle ? idOf(controller, change.setupTitle) : 0;
    if (id < 0 || setupId < 0)
    {
        state.SkipWithError("no parameter of that title");
        return;
    }
    if (change.setupTitle)
        (void)controller->setParamNormalized(ParamID(setupId), change.setupValue);
    if (change.low != 0.0)
        (void)controller->setParamNormalized(ParamID(id), change.low);

    HostBlock host;

    // Past every fade of a change; the last block of a segment has nothing left
    // to rebuild.
    constexpr int kSettle = 24;
    zuntest::AudioThread audio;
    double worst = 0.0, worstSum = 0.0, steadySum = 0.0;
    const auto segment = [&]
    {
        double segmentWorst = 0.0, last = 0.0;
        const auto blocks = [&]
        {
            const auto blockTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(kBlock / kRate));
            auto due = std::chrono::steady_clock::now();
            for (int b = 0; b < kSettle; ++b)
            {
                const double c0 = threadCpuMicros();
                (void)host.run(plugin.processor);
                last = threadCpuMicros() - c0;
                segmentWorst = std::max(segmentWorst, last);
                if (paced)
                {
                    due += blockTime;
                    std::this_thread::sleep_until(due);
                }
            }
        };
        if (!paced)
        {
            audio.run(blocks);
            return std::pair{segmentWorst, last};
        }
        std::atomic<bool> done{false};
        std::thread hostAudio(
            [&]
            {
                audio.run(blocks);
                done.store(true);
            });
        // The publisher's interval; a main-thread call runs its pass.
        while (!done.load())
        {
            (void)controller->getParamNormalized(ParamID(id));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        hostAudio.join();
        return std::pair{segmentWorst, last};
    };
    // The audio thread's first blocks make its own storage, as on a host.
    (void)segment();
    int64_t flips = 0;
    for (auto _ : state)
    {
        (void)controller->setParamNormalized(ParamID(id), flips % 2 ? change.low : change.high);
        const auto [segmentWorst, steady] = segment();
        // What the change left for the main thread is published by its next call.
        (void)controller->getParamNormalized(ParamID(id));
        worst = std::max(worst, segmentWorst);
        worstSum += segmentWorst;
        steadySum += steady;
        ++flips;
    }
    if (flips == 0)
        return;
    state.counters["flips"] = double(flips);
    state.counters["cpu_worst_us"] = worst;
    state.counters["cpu_mean_worst_us"] = worstSum / double(flips);
    state.counters["cpu_steady_us"] = steadySum / double(flips);
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
}
void BM_WorstBlockOfAChange(benchmark::State& state)
{
    worstBlockOfAChange(state, false);
}
BENCHMARK(BM_WorstBlockOfAChange)
    ->DenseRange(0, int(sizeof kRebuildChanges / sizeof kRebuildChanges[0]) - 1)
    ->ArgName("change")
    ->Unit(benchmark::kMillisecond);

// 24 paced blocks take 256 ms: a fixed number of flips.
void BM_WorstBlockOfAChangePaced(benchmark::State& state)
{
    worstBlockOfAChange(state, true);
}
BENCHMARK(BM_WorstBlockOfAChangePaced)
    ->DenseRange(0, int(sizeof kRebuildChanges / sizeof kRebuildChanges[0]) - 1)
    ->ArgName("change")
    ->Iterations(iterationsOr(2, 40))
    ->Unit(benchmark::kMillisecond);

// The open and the close are counted apart: the open links the taps (their
// processes, the spectra's transforms), the close unlinks them.
void BM_WorstBlockOfAnEditorOpenClose(benchmark::State& state)
{
    if (!zuntest::productSharedErrors().empty())
    {
        state.SkipWithError(zuntest::productSharedErrors().c_str());
        return;
    }
    zuntest::ProductInstance w;
    if (const std::string e = w.start(kRate); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    configure(w, kFlat);
    zun::CAudioVizCollector* viz = w.vizCollector();
    std::vector<zun::CAudioVizCollector::CSource*> taps;
    for (const char* tap : {"modSpectrumIn", "modSpectrumOut", "modMeterIn", "modMeterOut"})
        taps.push_back(viz->getSource(zun::CString((std::string("plugin.modMain.") + tap).c_str())));
    std::vector<std::vector<double>> in = noiseBlock(), out(kChannels, std::vector<double>(kBlock));
    zuntest::AudioThread audio;
    // Past the block that takes the listeners and the one that links the taps.
    constexpr int kSettle = 8;
    const auto segment = [&]
    {
        double segmentWorst = 0.0, last = 0.0;
        for (int b = 0; b < kSettle; ++b)
        {
            audio.run(
                [&]
                {
                    const double c0 = threadCpuMicros();
                    w.block(in, out, 0, kBlock);
                    last = threadCpuMicros() - c0;
                });
            segmentWorst = std::max(segmentWorst, last);
            // The editor's next request for frames switches the enables.
            viz->applyEnableSwitches();
            w.publishAudioThreadWork();
        }
        return std::pair{segmentWorst, last};
    };
    for (int b = 0; b < kSettleBlocks / 10; ++b)
        (void)segment();
    int64_t flips = 0;
    double worst[2] = {}, worstSum[2] = {}, steadySum = 0.0;
    for (auto _ : state)
    {
        const int open = flips % 2 == 0 ? 1 : 0;
        for (zun::CAudioVizCollector::CSource* tap : taps)
            open ? viz->retainListener(tap) : viz->releaseListener(tap);
        const auto [segmentWorst, steady] = segment();
        worst[open] = std::max(worst[open], segmentWorst);
        worstSum[open] += segmentWorst;
        steadySum += steady;
        ++flips;
    }
    if (flips < 2)
        return;
    const double each = double(flips / 2);
    state.counters["flips"] = double(flips);
    state.counters["cpu_worst_open_us"] = worst[1];
    state.counters["cpu_worst_close_us"] = worst[0];
    state.counters["cpu_mean_worst_open_us"] = worstSum[1] / each;
    state.counters["cpu_mean_worst_close_us"] = worstSum[0] / each;
    state.counters["cpu_steady_us"] = steadySum / double(flips);
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
}
BENCHMARK(BM_WorstBlockOfAnEditorOpenClose)->Iterations(iterationsOr(20, 200))->Unit(benchmark::kMillisecond);

} // namespace
