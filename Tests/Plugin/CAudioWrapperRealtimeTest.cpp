// Graph changes that the editor and the routing presets make, through a whole
// instance of the product under the real-time checker: the main thread changes,
// a thread of the host's processes blocks, and that thread must neither take
// memory from the system nor wait for a lock. The first round of each change
// takes its blocks from the pool's reserve where the instance's worst-case build
// covers the change; the rounds after it take nothing from the system at all.
#include "SidechainToneBlocks.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CModResampler.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <utility>

using namespace zun;
using namespace zuntest;

namespace
{

void expectNone(const CRealtimeCounts& c, const char* what)
{
    std::printf("[realtime] %s: allocations %llu, frees %llu, blocking locks %llu\n", what,
                static_cast<unsigned long long>(c.allocations), static_cast<unsigned long long>(c.frees),
                static_cast<unsigned long long>(c.locks));
    EXPECT_EQ(c.locks, 0u) << CRealtimeCheck::report();
    std::string reason;
    if (!CRealtimeCheck::allocationsVisible(&reason))
    {
        GTEST_SKIP() << "locks checked; allocations not: " << reason;
    }
    EXPECT_EQ(c.allocations, 0u) << CRealtimeCheck::report();
    EXPECT_EQ(c.frees, 0u) << CRealtimeCheck::report();
}

// A first round (change on, change off), then three more; on(true, armed) and
// on(false, armed) make the change from the main thread (and may run blocks,
// armed as given). check(level after the change, level after the change back)
// runs every later round. The first round takes no lock; when reserved, the
// pool's reserve covers it and it takes nothing from the system either,
// otherwise its count is printed (it may grow the pool, which later rounds must
// not).
void countRounds(ProductInstance& w, void** keys, const std::function<void(bool, bool)>& on, const char* what,
                 const std::function<void(double, double)>& check, bool reserved)
{
    CRealtimeCheck::reset();
    for (bool state : {true, false})
    {
        on(state, true);
        (void)runToneBlocks(w, keys, 24, true);
    }
    const CRealtimeCounts first = CRealtimeCheck::counts();
    std::printf("[realtime] %s, first round: allocations %llu (pool growth), blocking locks %llu\n", what,
                static_cast<unsigned long long>(first.allocations),
                static_cast<unsigned long long>(first.locks));
    EXPECT_EQ(first.locks, 0u) << CRealtimeCheck::report();
    if (reserved && CRealtimeCheck::allocationsVisible())
    {
        EXPECT_EQ(first.allocations, 0u) << CRealtimeCheck::report();
        EXPECT_EQ(first.frees, 0u) << CRealtimeCheck::report();
    }
    CRealtimeCheck::reset();
    for (int round = 0; round < 3; ++round)
    {
        on(true, true);
        const double changed = runToneBlocks(w, keys, 24, true);
        on(false, true);
        const double back = runToneBlocks(w, keys, 24, true);
        check(changed, back);
    }
    expectNone(CRealtimeCheck::counts(), what);
}

class ProductRealtimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(productSharedErrors(), "");
        ASSERT_EQ(startWithSidechain(w, keys), "");
        w.set("eq.band-count", 2);
        (void)runToneBlocks(w, keys, 8, false);
    }

    ProductInstance w;
    void* keys[2] = {};
};

// The editor's listeners come and go: the first listener of a meter or analyser
// source reaches the audio thread with the next block, the main thread then turns
// the source's "-enable" parameter on, which links the tap's process into the
// graph on the audio thread (spectrum modules with their FFT objects); after the
// last listener it is turned off and the tap leaves the graph.
TEST_F(ProductRealtimeTest, AnalyserTapsComingAndGoingNeitherAllocateNorLock)
{
    const char* const taps[] = {"modSpectrumIn", "modSpectrumOut", "modMeterIn", "modMeterOut"};
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    ASSERT_NE(main, nullptr);
    CAudioVizCollector* viz = w.vizCollector();
    ASSERT_NE(viz, nullptr);
    std::vector<CAudioVizCollector::CSource*> sources;
    for (const char* tap : taps)
        sources.push_back(viz->getSource(CString((std::string("plugin.modMain.") + tap).c_str())));
    // How many of the taps' processes the graph holds (read between blocks).
    const auto linked = [&]
    {
        int n = 0;
        for (const char* tap : taps)
            if (const CAudioProcess::CChildEntry* e = main->child(CString(tap)); e && e->process)
                ++n;
        return n;
    };
    std::vector<int> onCounts, offCounts;
    countRounds(
        w, keys,
        [&](bool on, bool armed)
        {
            if (!on)
                onCounts.push_back(linked());
            for (CAudioVizCollector::CSource* source : sources)
                on ? viz->retainListener(source) : viz->releaseListener(source);
            (void)runToneBlocks(w, keys, 2, armed);
            viz->applyEnableSwitches();
            // An open editor's loop runs the publisher too: what the taps
            // retired goes back and the pool's reserve is topped up.
            w.publishAudioThreadWork();
        },
        "analyser taps", [&](double, double) { offCounts.push_back(linked()); }, true);
    EXPECT_EQ(onCounts, std::vector<int>(4, 4));
    EXPECT_EQ(offCounts, std::vector<int>(3, 0));
}

// Routing presets regroup the channels: the sidechain pair joins group 1, so the
// band stack makes a group of members for it and drops it again.
TEST_F(ProductRealtimeTest, RoutingPresetsNeitherAllocateNorLock)
{
    RoutingPresets routing;
    ASSERT_EQ(routing.load(w), "");
    w.set("eq.freq", 1000);
    w.set("eq.dyn", std::pow(10.0, -12.0 / 20));
    w.set("eq.dyn-threshold", -30);
    w.set("eq.dyn-sidechain", 1);
    countRounds(
        w, keys, [&](bool sidechain, bool) { routing.apply(sidechain ? kStereoSideChain : 0); },
        "routing presets",
        // The key reaches the bands only with the sidechain routing: the change took effect.
        [](double keyed, double plain) { EXPECT_GT(std::fabs(20 * std::log10(keyed / plain)), 1.0); },
        // The instances of this program have no app-data stores, so no registry
        // lists the routing presets for the worst-case build to make (the
        // reserve test makes the stores first).
        false);
}

// Resampler stages are named with a creation count, so every change of the
// oversampling factor names new stage processes: the parameters they bind must
// not pile up in the collector (parameters are never removed, and a new one
// allocates on the audio thread).
TEST_F(ProductRealtimeTest, OversamplingChangesAddNoParameters)
{
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    ASSERT_NE(main, nullptr);
    // The up-sampler's stage count (none at 1X: it stays in the graph, so that a
    // change to or from 1X fades like any other); -1 while it is out of the graph.
    const auto upsamplerStages = [&]
    {
        const CAudioProcess::CChildEntry* e = main->child(CString("modUpsampler"));
        const auto* resampler = e ? dynamic_cast<const CModResampler*>(e->process) : nullptr;
        return resampler ? resampler->stages() : -1;
    };
    std::vector<int> counts, at8x, at2x, at1x;
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        // 8X, then 2X in the same resampler (stages go and come), then 1X.
        for (const auto& [setting, seen] : {std::pair{4, &at8x}, std::pair{2, &at2x}, std::pair{1, &at1x}})
        {
            w.set("oversampling", setting);
            (void)runToneBlocks(w, keys, 4, false);
            // The stages the change asked for come from the main thread's pass.
            w.publishAudioThreadWork();
            (void)runToneBlocks(w, keys, 4, false);
            seen->push_back(upsamplerStages());
        }
        counts.push_back(w.paramCollector()->paramCount());
    }
    // Each change reached the graph.
    EXPECT_EQ(at8x, std::vector<int>(5, 3));
    EXPECT_EQ(at2x, std::vector<int>(5, 1));
    EXPECT_EQ(at1x, std::vector<int>(5, 0));
    EXPECT_EQ(counts, std::vector<int>(5, counts.front()));
}

// A host that automates everything at once: every host-visible parameter (band
// count and types, oversampling, phase, stages on and off, solo, selectors,
// bypass) takes a random value at a random sample of every block, while the main
// thread passes between short runs of blocks as a host's run loop does. Whatever
// the changes rebuild must already be there: not one block may take memory from
// the system or wait for a lock, the first ones included. Band copies come from
// those made ahead (at activation, and by the main thread for the places whose
// copies ran and went): none is built on the audio thread while a main thread
// attends. A run the main thread did not attend throughout (a loaded machine or
// a sanitizer build can leave its window between two passes) builds inline by
// design, so its counts are not the promise's.
TEST_F(ProductRealtimeTest, EveryParameterAutomatedEveryBlockNeitherAllocatesNorLocks)
{
    const int32_t params = w.paramCount();
    ASSERT_GT(params, 100);
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    ASSERT_NE(main, nullptr);
    const CAudioProcess::CChildEntry* entry = main->child(CString("bands"));
    const auto* bands = entry ? dynamic_cast<const CAudioProcessStack*>(entry->process) : nullptr;
    ASSERT_NE(bands, nullptr);
    ASSERT_GT(bands->largestCount(), 1);
    const int takenBefore = bands->freshTakenCount();
    std::mt19937 random(122);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<uint32_t> offset(0, kToneBlock - 1);
    constexpr int kRuns = 150, kBlocksPerRun = 4;
    std::vector<double> levels;
    // Runs whose blocks all began within the main thread's attended window
    // (elapsed time: a slow build may leave it), and copies built in them.
    int attendedRuns = 0, builtWhileAttended = 0;
    CRealtimeCounts attendedCounts; // allocations and frees
    std::string firstAttendedOffence, firstLock;
    uint64_t allLocks = 0;
    int run = 0;
    for (; run < kRuns; ++run)
    {
        CRealtimeCheck::reset();
        const int builtBefore = bands->inlineBuildCount() + bands->handedOverCount();
        bool attended = true;
        std::thread audio(
            [&]
            {
                std::vector<std::vector<double>> x(2, std::vector<double>(kToneBlock)), y = x, k = x;
                void* in[2] = {x[0].data(), x[1].data()};
                void* out[2] = {y[0].data(), y[1].data()};
                for (int b = 0; b < kBlocksPerRun; ++b)
                {
                    for (int s = 0; s < kToneBlock; ++s)
                    {
                        const double tone =
                            std::sin(2 * 3.14159265358979323846 * 1000 *
                                     ((run * kBlocksPerRun + b) * kToneBlock + s) / kToneRate);
                        x[0][size_t(s)] = x[1][size_t(s)] = 0.1 * tone;
                        k[0][size_t(s)] = k[1][size_t(s)] = 0.5 * tone;
                    }
                    keys[0] = k[0].data();
                    keys[1] = k[1].data();
                    CRealtimeScope scope;
                    for (int32_t p = 0; p < params; ++p)
                        EXPECT_TRUE(w.addHostEvent({.sampleOffset = offset(random),
                                                    .kind = CAudioHostEvent::kHostParam,
                                                    .index = p,
                                                    .value = value(random)}));
                    w.process(in, out, kToneBlock);
                }
                // The window is checked after the last block: it held for all.
                attended = w.graphPreparer()->isAttended();
                double peak = 0.0;
                for (const auto& channel : y)
                    for (double v : channel)
                        peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : HUGE_VAL;
                levels.push_back(peak);
                keys[0] = keys[1] = nullptr;
            });
        audio.join();
        // No lock, attended or not: building inline takes memory but never waits.
        const uint64_t runLocks = CRealtimeCheck::counts().locks;
        allLocks += runLocks;
        if (runLocks && firstLock.empty())
            firstLock = CRealtimeCheck::report();
        if (attended)
        {
            ++attendedRuns;
            builtWhileAttended += bands->inlineBuildCount() + bands->handedOverCount() - builtBefore;
            const CRealtimeCounts c = CRealtimeCheck::counts();
            attendedCounts.allocations += c.allocations;
            attendedCounts.frees += c.frees;
            if (firstAttendedOffence.empty() && (c.allocations || c.frees))
                firstAttendedOffence = CRealtimeCheck::report();
        }
        // The host's run loop: what the blocks retired, and what they asked the
        // main thread to prepare.
        w.publishAudioThreadWork();
    }
    std::printf("[realtime] band copies taken %d, counts held for copies %d, attended runs %d of %d\n",
                bands->freshTakenCount() - takenBefore, bands->holdCount(), attendedRuns, run);
    // The blocks ran and stayed finite.
    ASSERT_EQ(levels.size(), size_t(run));
    for (double peak : levels)
        ASSERT_TRUE(std::isfinite(peak));
    ASSERT_GT(attendedRuns, 0) << "the main thread's window held for none of " << run << " runs";
    // The band count moved, through copies made ahead.
    EXPECT_GT(bands->freshTakenCount() - takenBefore, kRuns);
    EXPECT_EQ(builtWhileAttended, 0);
    std::printf(
        "[realtime] every parameter automated every block: attended runs' allocations %llu and frees %llu, "
        "every run's blocking locks %llu\n",
        static_cast<unsigned long long>(attendedCounts.allocations),
        static_cast<unsigned long long>(attendedCounts.frees), static_cast<unsigned long long>(allLocks));
    EXPECT_EQ(allLocks, 0u) << firstLock;
    std::string reason;
    if (!CRealtimeCheck::allocationsVisible(&reason))
        GTEST_SKIP() << "locks checked; allocations not: " << reason;
    EXPECT_EQ(attendedCounts.allocations, 0u) << firstAttendedOffence;
    EXPECT_EQ(attendedCounts.frees, 0u) << firstAttendedOffence;
}

} // namespace
