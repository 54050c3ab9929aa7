// Switch alternatives made on the main thread and swapped in by the audio
// thread, through a whole instance of the product: the same audio as the inline
// build, nothing taken from the system or waited for on the audio thread, the
// wait when the main thread is late, and the two threads racing.
#include "HandOverSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace zuntest::handover;

namespace
{

struct SwitchCase
{
    const char* name;
    const char* switchName;
    // On selects alternative 1, off alternative 0.
    std::function<void(ProductInstance&, bool on)> change;
    // Before the warm-up; none: the defaults.
    std::function<void(ProductInstance&)> setup = nullptr;
};

const SwitchCase kCases[] = {
    // Linear-phase padding: the reported latency moves with the swap.
    {"Phase", "modLatency",
     [](ProductInstance& w, bool on)
     {
         w.set("filter-phase", on ? 1 : 0);
     }},
    // The regions are a multiband container of one member per band.
    {"Solo", "soloSwitch",
     [](ProductInstance& w, bool on)
     {
         w.setAll("eq.solo", 2, on ? 1 : 0);
     }},
    // At 8X the phase swaps the resampler filters' alternatives inside the
    // resampler stages too, in the same blocks.
    {"Phase8x", "modLatency", [](ProductInstance& w, bool on) { w.set("filter-phase", on ? 1 : 0); },
     [](ProductInstance& w)
     {
         w.set("oversampling", 4);
     }},
};

// The case's session, set up and warmed up.
void startCase(Session& s, const SwitchCase& c)
{
    if (c.setup)
        c.setup(s.w);
    s.warmUp();
}

class HandOverTest : public testing::TestWithParam<SwitchCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// The main thread passes after every block, as a publisher timer would: the
// piece it builds is there when the fade ends, and the audio is the inline
// build's, sample for sample, latency included. Two rounds of on and off; the
// second is counted, as the first may still grow the pool (as in the other
// real-time tests).
TEST_P(HandOverTest, MainThreadPieceSoundsAsTheInlineBuild)
{
    const SwitchCase& c = GetParam();
    Session inlined(true), handed(false);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    for (Session* s : {&inlined, &handed})
        startCase(*s, c);
    CModProcessSwitch* inlineSwitch = inlined.switchNamed(c.switchName);
    CModProcessSwitch* handedSwitch = handed.switchNamed(c.switchName);
    ASSERT_NE(inlineSwitch, nullptr);
    ASSERT_NE(handedSwitch, nullptr);
    const int builtBefore = handedSwitch->inlineBuildCount();

    CRealtimeCounts counts[2];
    std::vector<int32_t> selections[2];
    std::vector<uint32_t> latencies[2];
    for (int round = 0; round < 2; ++round)
        for (bool on : {true, false})
            for (int k = 0; k < 2; ++k)
            {
                Session& s = k ? handed : inlined;
                CRealtimeCheck::reset();
                c.change(s.w, on);
                s.w.publishAudioThreadWork();
                for (int b = 0; b < kAfter; ++b)
                {
                    s.block();
                    s.w.publishAudioThreadWork();
                }
                selections[k].push_back((k ? handedSwitch : inlineSwitch)->currentIndex());
                latencies[k].push_back(s.w.latencySamples());
                if (round == 1)
                {
                    const CRealtimeCounts r = CRealtimeCheck::counts();
                    counts[k].allocations += r.allocations;
                    counts[k].frees += r.frees;
                    counts[k].locks += r.locks;
                }
            }

    EXPECT_EQ(selections[0], (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(selections[1], selections[0]);
    EXPECT_EQ(latencies[1], latencies[0]);
    EXPECT_EQ(inlineSwitch->handedOverCount(), 0);
    EXPECT_EQ(handedSwitch->handedOverCount(), 4);
    EXPECT_EQ(handedSwitch->inlineBuildCount(), builtBefore) << "a change was built on the audio thread";
    // The children's modules were made with the piece, for the input they got.
    EXPECT_EQ(handedSwitch->preparedCount(), 4);
    const size_t first = firstDifference(handed, inlined);
    EXPECT_EQ(first, SIZE_MAX) << "first different sample " << first << " of " << handed.at;
    // Every change faded back in.
    EXPECT_GT(handed.lastPeak(), 0.01);

    expectHandedOverRealtime(std::string(c.name) + " changes", counts);
}

// The main thread is late: the switch stays silent after the fade, and swaps in
// the piece with the block after the pass that made it.
TEST_P(HandOverTest, LatePieceIsWaitedForInSilence)
{
    const SwitchCase& c = GetParam();
    Session s(false);
    ASSERT_EQ(s.error, "");
    startCase(s, c);
    CModProcessSwitch* sw = s.switchNamed(c.switchName);
    ASSERT_NE(sw, nullptr);
    const int builtBefore = sw->inlineBuildCount();
    c.change(s.w, true);
    s.w.publishAudioThreadWork();
    // 43 ms: past the 15 ms fade, within the wait.
    for (int b = 0; b < 4; ++b)
        s.block();
    EXPECT_TRUE(sw->isHolding());
    EXPECT_LT(s.lastPeak(), 1e-9);
    EXPECT_EQ(sw->currentIndex(), 0);
    s.w.publishAudioThreadWork();
    s.block();
    EXPECT_FALSE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 1);
    EXPECT_EQ(sw->handedOverCount(), 1);
    EXPECT_EQ(sw->preparedCount(), 1);
    EXPECT_EQ(sw->inlineBuildCount(), builtBefore);
    s.block();
    EXPECT_GT(s.lastPeak(), 0.01);
}

// No pass at all: past the wait the switch builds inline, as without a
// preparer, and the pass that comes later builds nothing for it.
TEST_P(HandOverTest, MainThreadThatNeverComesFallsBackToTheInlineBuild)
{
    const SwitchCase& c = GetParam();
    Session s(false);
    ASSERT_EQ(s.error, "");
    startCase(s, c);
    CModProcessSwitch* sw = s.switchNamed(c.switchName);
    ASSERT_NE(sw, nullptr);
    const int builtBefore = sw->inlineBuildCount();
    c.change(s.w, true);
    s.w.publishAudioThreadWork();
    // 15 ms fade + 125 ms wait < 14 blocks.
    int silentBlocks = 0;
    for (int b = 0; b < 16; ++b)
    {
        s.block();
        silentBlocks += s.lastPeak() < 1e-9;
    }
    EXPECT_FALSE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 1);
    EXPECT_EQ(sw->inlineBuildCount(), builtBefore + 1);
    EXPECT_EQ(sw->handedOverCount(), 0);
    // The wait is bounded: whole silent blocks from the fade's end to the build.
    EXPECT_GE(silentBlocks, 10);
    EXPECT_LE(silentBlocks, 14);
    s.w.publishAudioThreadWork();
    for (int b = 0; b < 4; ++b)
    {
        s.block();
        s.w.publishAudioThreadWork();
    }
    EXPECT_EQ(sw->handedOverCount(), 0);
    EXPECT_GT(s.lastPeak(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Switches, HandOverTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SwitchCase>& i)
                         { return std::string(i.param.name); });

// The main thread changes phase, solo and oversampling (whose resampler stages,
// switches included, come and go on the audio thread) and passes in a loop while
// the audio thread processes: run under ThreadSanitizer, no report; every
// change reaches the graph one way or the other.
TEST(HandOverRaceTest, MainThreadAndAudioThreadRacing)
{
    ASSERT_EQ(productSharedErrors(), "");
    Session s(false);
    ASSERT_EQ(s.error, "");
    for (int b = 0; b < 4; ++b)
        s.block();
    CModProcessSwitch* latency = s.switchNamed("modLatency");
    ASSERT_NE(latency, nullptr);
    RacingAudio audio(s);
    for (int round = 0; round < 60; ++round)
    {
        s.w.set("filter-phase", round % 2);
        if (round % 3 == 0)
            s.w.setAll("eq.solo", 2, round % 2);
        if (round % 10 == 0)
            s.w.set("oversampling", round % 20 == 0 ? 2 : 1);
        // Some passes come while the switch fades, some while it waits.
        audio.passFor(s.w, 1 + round % 5);
    }
    audio.stop();
    s.w.publishAudioThreadWork();
    EXPECT_TRUE(audio.finite());
    EXPECT_GT(latency->handedOverCount() + latency->inlineBuildCount(), 10);
    std::printf("[hand-over] phase changes: %d from the main thread, %d inline\n", latency->handedOverCount(),
                latency->inlineBuildCount());
}

} // namespace
