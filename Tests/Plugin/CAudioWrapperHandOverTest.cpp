// Switch alternatives made on the main thread and swapped in by the audio
// thread, through a whole instance of the product: the same audio as the inline
// build, nothing taken from the system or waited for on the audio thread, the
// wait when the main thread is late, and the two threads racing.
#include "HandOverSession.h"

#include "Audio/Graph/CModResampler.h"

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
    // Whether the two tones come out once the change is made (the silence
    // checks need them).
    bool audibleWhenOn = true;
    // Whether the switch leaves silence when off and so has the sounding side
    // made ahead while it plays: a change to it takes that piece at once.
    bool madeAhead = false;
    // Whether switchName names a resampler: the switch is then its first
    // stage's filter.
    bool inResampler = false;
};

void setPhase(ProductInstance& w, bool on)
{
    w.set("filter-phase", on ? 1 : 0);
}

const SwitchCase kCases[] = {
    // The phase swaps every stage's filter on both sides in the same blocks
    // (the padding after them moves its line's tap instead: no piece); the
    // reported latency moves with it.
    {"Phase", "modUpsampler", setPhase, [](ProductInstance& w) { w.set("oversampling", 2); }, true, false,
     true},
    // The regions are a multiband container of one member per band.
    {"Solo", "soloSwitch", [](ProductInstance& w, bool on) { w.setAll("eq.solo", 2, on ? 1 : 0); }, nullptr,
     // The soloed regions hold neither tone.
     false, true},
    // At 8X three stages a side.
    {"Phase8x", "modUpsampler", setPhase, [](ProductInstance& w) { w.set("oversampling", 4); }, true, false,
     true},
};

CModProcessSwitch* switchOf(Session& s, const SwitchCase& c)
{
    if (!c.inResampler)
        return s.switchNamed(c.switchName);
    const auto* r = s.childNamed<CModResampler>(c.switchName);
    for (int i = 0; r && i < r->entryCount(); ++i)
        if (auto* f = dynamic_cast<CModProcessSwitch*>(r->entry(i).process))
            return f;
    return nullptr;
}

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
// old children play until its piece is here, then the switch fades over to it,
// and once settled the audio is the inline build's, latency included, with no
// silent block on the way. Two rounds of on and off; the second is counted, as
// the first may still grow the pool (as in the other real-time tests).
TEST_P(HandOverTest, MainThreadPieceSoundsAsTheInlineBuild)
{
    const SwitchCase& c = GetParam();
    Session inlined(true), handed(false);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    for (Session* s : {&inlined, &handed})
        startCase(*s, c);
    CModProcessSwitch* inlineSwitch = switchOf(inlined, c);
    CModProcessSwitch* handedSwitch = switchOf(handed, c);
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
    EXPECT_LT(settledDifference(handed, inlined, 4), 1e-7);
    if (c.audibleWhenOn)
    {
        EXPECT_EQ(silentBlocks(handed, 0), 0);
        EXPECT_EQ(silentBlocks(inlined, 0), 0);
    }
    // Every change faded back in.
    EXPECT_GT(handed.lastPeak(), 0.01);

    expectHandedOverRealtime(std::string(c.name) + " changes", counts);
}

// A switch that has its sounding side made ahead: the change takes that piece
// in the block it comes in, with no wait and no build on the audio thread, and
// it sounds by the next block.
void expectTakenAhead(Session& s, const SwitchCase& c, CModProcessSwitch* sw)
{
    const int builtBefore = sw->inlineBuildCount();
    c.change(s.w, true);
    s.block();
    EXPECT_FALSE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 1);
    EXPECT_EQ(sw->handedOverCount(), 1);
    EXPECT_EQ(sw->inlineBuildCount(), builtBefore);
    s.block();
    if (c.audibleWhenOn)
    {
        EXPECT_GT(s.lastPeak(), 0.01);
    }
}

// The main thread is late: the old children play on (no silent block) while
// the switch waits; the block after the pass that made the piece starts the
// fade, and the piece sounds once the fade is over.
TEST_P(HandOverTest, LatePieceIsWaitedForWithTheOldChildrenPlaying)
{
    const SwitchCase& c = GetParam();
    Session s(false);
    ASSERT_EQ(s.error, "");
    startCase(s, c);
    CModProcessSwitch* sw = switchOf(s, c);
    ASSERT_NE(sw, nullptr);
    // Its piece was made during the warm-up: there is nothing to wait for.
    if (c.madeAhead)
    {
        expectTakenAhead(s, c, sw);
        return;
    }
    const int builtBefore = sw->inlineBuildCount();
    const int changeBlock = int(s.at) / kBlock;
    c.change(s.w, true);
    s.w.publishAudioThreadWork();
    // 43 ms: within the wait.
    for (int b = 0; b < 4; ++b)
        s.block();
    EXPECT_TRUE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 0);
    s.w.publishAudioThreadWork();
    s.block();
    EXPECT_FALSE(sw->isHolding());
    // 15 ms of fade: the swap falls at the start of the second block after.
    s.block();
    EXPECT_EQ(sw->currentIndex(), 0);
    s.block();
    EXPECT_EQ(sw->currentIndex(), 1);
    EXPECT_EQ(sw->handedOverCount(), 1);
    EXPECT_EQ(sw->preparedCount(), 1);
    EXPECT_EQ(sw->inlineBuildCount(), builtBefore);
    // Up to the swap.
    if (c.audibleWhenOn)
    {
        EXPECT_EQ(silentBlocks(s, changeBlock, int(s.at) / kBlock - 1), 0);
    }
    s.block();
    if (c.audibleWhenOn)
    {
        EXPECT_GT(s.lastPeak(), 0.01);
    }
}

// No pass at all: the old children play through the wait, then the switch
// builds inline, as without a preparer, and fades over; the pass that comes
// later builds nothing for it.
TEST_P(HandOverTest, MainThreadThatNeverComesFallsBackToTheInlineBuild)
{
    const SwitchCase& c = GetParam();
    Session s(false);
    ASSERT_EQ(s.error, "");
    startCase(s, c);
    CModProcessSwitch* sw = switchOf(s, c);
    ASSERT_NE(sw, nullptr);
    // Its piece was made during the warm-up: there is nothing to wait for.
    if (c.madeAhead)
    {
        expectTakenAhead(s, c, sw);
        return;
    }
    const int builtBefore = sw->inlineBuildCount();
    const int changeBlock = int(s.at) / kBlock;
    c.change(s.w, true);
    s.w.publishAudioThreadWork();
    // 125 ms wait + 15 ms fade < 15 blocks.
    for (int b = 0; b < 10; ++b)
        s.block();
    EXPECT_TRUE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 0);
    int blocks = 10;
    while (sw->currentIndex() == 0 && blocks < 20)
    {
        s.block();
        ++blocks;
    }
    EXPECT_GE(blocks, 13);
    EXPECT_LE(blocks, 15);
    EXPECT_FALSE(sw->isHolding());
    EXPECT_EQ(sw->currentIndex(), 1);
    EXPECT_EQ(sw->inlineBuildCount(), builtBefore + 1);
    EXPECT_EQ(sw->handedOverCount(), 0);
    // Up to the swap.
    if (c.audibleWhenOn)
    {
        EXPECT_EQ(silentBlocks(s, changeBlock, int(s.at) / kBlock - 1), 0);
    }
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
    CModProcessSwitch* solo = s.switchNamed("soloSwitch");
    ASSERT_NE(latency, nullptr);
    ASSERT_NE(solo, nullptr);
    const int latencyPieces = latency->handedOverCount() + latency->inlineBuildCount();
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
    EXPECT_GT(solo->handedOverCount() + solo->inlineBuildCount(), 5);
    std::printf("[hand-over] solo changes: %d from the main thread, %d inline\n", solo->handedOverCount(),
                solo->inlineBuildCount());
    // The padding follows the phase on its running line: the last phase set
    // (linear) is what it pads to, and it never needed a piece.
    for (int b = 0; b < 4; ++b)
        s.block();
    EXPECT_EQ(latency->currentIndex(), 1);
    EXPECT_EQ(s.w.latencySamples(), 136u);
    EXPECT_EQ(latency->handedOverCount() + latency->inlineBuildCount(), latencyPieces);
}

} // namespace
