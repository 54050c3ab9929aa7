// Resampler stages made on the main thread and spliced in by the audio thread,
// through a whole instance of the product: the same audio, stages, names and
// latency reports as the inline build, nothing taken from the system or waited
// for on the audio thread, both sides of the oversampling section switching
// together when the main thread is late or never comes, the host's offline
// switch built inline, and the two threads racing.
#include "HandOverSession.h"

#include "Audio/Graph/CModResampler.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace zuntest::handover;

namespace
{

// The "oversampling" choices: 1X, 2X and 8X (Auto is 0).
constexpr int k1X = 1;
constexpr int k2X = 2;
constexpr int k8X = 4;

// The two sides of the oversampling section; at 1X both stay in the graph
// with no stages, so one pair lives through every change.
struct Sides
{
    explicit Sides(Session& s)
        : up(s.childNamed<CModResampler>("modUpsampler"))
        , down(s.childNamed<CModResampler>("modDownsampler"))
    {
    }
    bool paired() const { return up && down && up->partner() == down && down->partner() == up; }
    int stages() const { return up ? up->stages() : 0; }
    // Both hold the same stages, switched at the same audio time (or both are out).
    bool agree() const
    {
        if (!up || !down)
            return !up && !down;
        return up->stages() == down->stages() && up->lastSwitchTime() == down->lastSwitchTime();
    }
    int handedOver() const { return up && down ? up->handedOverCount() + down->handedOverCount() : 0; }
    int builtInline() const { return up && down ? up->inlineBuildCount() + down->inlineBuildCount() : 0; }
    bool holding() const { return up && down && (up->isHolding() || down->isHolding()); }
    // The entries' names in order, both sides ("-" marks a failed slot).
    std::string chain() const
    {
        std::string text;
        for (const CModResampler* r : {up, down})
        {
            for (int i = 0; r && i < r->entryCount(); ++i)
                text += std::string(r->entry(i).name.c_str()) + (r->entry(i).process ? " " : "- ");
            text += "| ";
        }
        return text;
    }

    CModResampler* up;
    CModResampler* down;
};

// What a host sees of one block: the restart flags it takes and the latency it
// then reads.
struct HostView
{
    uint32_t restart = 0;
    uint32_t latency = 0;
    bool operator==(const HostView& o) const { return restart == o.restart && latency == o.latency; }
};

HostView hostAfterBlock(Session& s)
{
    s.w.publishAudioThreadWork();
    HostView v;
    v.restart = s.w.takeHostRestartRequests();
    v.latency = s.w.latencySamples();
    return v;
}

class ResamplerHandOverTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// 1X, 2X, 8X and back to 1X while audio runs, twice, the main thread passing
// after every block as a publisher timer would: every change's stages come from
// the main thread (the old ones playing until they are here, so it switches a
// block later), and the instance is the inline build's once settled, with the
// same stages, entry names (numbers included), host restarts and latency at
// every block, and no silent block. The second round is counted: the first may still grow
// the pool.
TEST_F(ResamplerHandOverTest, MainThreadStagesSoundAsTheInlineBuild)
{
    // Stages added from 0 and from 1, taken out to 1, and all taken out at 1X
    // from 2X and from 8X.
    constexpr int kChoices[] = {k2X, k8X, k1X, k8X, k2X, k1X};
    constexpr int kChanges = int(sizeof kChoices / sizeof kChoices[0]);
    constexpr int kRounds = 2;
    Session inlined(true, kChanges * kRounds), handed(false, kChanges * kRounds);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    for (Session* s : {&inlined, &handed})
    {
        s->w.set("oversampling", k1X);
        s->warmUp();
    }

    CRealtimeCounts counts[2];
    std::vector<HostView> host[2];
    std::vector<std::string> chains[2];
    std::vector<int> stages[2], handedOver[2], builtInline[2];
    for (int round = 0; round < kRounds; ++round)
        for (int choice : kChoices)
            for (int k = 0; k < 2; ++k)
            {
                Session& s = k ? handed : inlined;
                CRealtimeCheck::reset();
                s.w.set("oversampling", choice);
                s.w.publishAudioThreadWork();
                for (int b = 0; b < kAfter; ++b)
                {
                    s.block();
                    host[k].push_back(hostAfterBlock(s));
                    ASSERT_TRUE(Sides(s).agree()) << "block " << b << " after choice " << choice;
                }
                const Sides r(s);
                EXPECT_TRUE(r.paired() || !r.up);
                stages[k].push_back(r.stages());
                chains[k].push_back(r.chain());
                handedOver[k].push_back(r.handedOver());
                builtInline[k].push_back(r.builtInline());
                if (round == 1)
                {
                    const CRealtimeCounts c = CRealtimeCheck::counts();
                    counts[k].allocations += c.allocations;
                    counts[k].frees += c.frees;
                    counts[k].locks += c.locks;
                }
            }

    EXPECT_EQ(stages[0], (std::vector<int>{1, 3, 0, 3, 1, 0, 1, 3, 0, 3, 1, 0}));
    EXPECT_EQ(stages[1], stages[0]);
    EXPECT_EQ(chains[1], chains[0]);
    // The paths are padded to one latency whatever the oversampling, so this
    // catches a restart or a latency the swap would report in between.
    EXPECT_TRUE(host[1] == host[0]) << "the host saw other restarts or latencies";
    // One switch per side and change: the one pair counts every change.
    std::vector<int> switches;
    for (int k = 1; k <= kChanges * kRounds; ++k)
        switches.push_back(2 * k);
    EXPECT_EQ(builtInline[0], switches);
    EXPECT_EQ(handedOver[1], switches);
    EXPECT_EQ(builtInline[1], std::vector<int>(switches.size(), 0))
        << "a change was built on the audio thread";
    EXPECT_LT(settledDifference(handed, inlined, kChanges * kRounds), 1e-7);
    EXPECT_EQ(silentBlocks(handed, 0), 0);
    EXPECT_EQ(silentBlocks(inlined, 0), 0);
    EXPECT_GT(handed.lastPeak(), 0.01);

    expectHandedOverRealtime("oversampling changes", counts);
}

// The main thread is late: both sides keep their old stages, and the audio
// plays on through the wait; the block after the pass that made the stages
// starts the fade, and both sides splice them in together when it ends.
TEST_F(ResamplerHandOverTest, LateStagesAreWaitedForOnBothSides)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k2X);
    s.warmUp();
    const Sides r(s);
    ASSERT_TRUE(r.paired());
    ASSERT_EQ(r.stages(), 1);
    const int builtBefore = r.builtInline();
    const int handedBefore = r.handedOver();
    const int changeBlock = int(s.at) / kBlock;
    s.w.set("oversampling", k8X);
    s.w.publishAudioThreadWork();
    // 43 ms: within the wait.
    for (int b = 0; b < 4; ++b)
        s.block();
    EXPECT_TRUE(r.up->isHolding());
    EXPECT_TRUE(r.down->isHolding());
    EXPECT_EQ(r.up->stages(), 1);
    EXPECT_EQ(r.down->stages(), 1);
    EXPECT_GT(s.lastPeak(), 0.01);
    s.w.publishAudioThreadWork();
    s.block();
    EXPECT_FALSE(r.holding());
    EXPECT_TRUE(r.agree());
    // 15 ms of fade.
    s.block();
    s.block();
    EXPECT_EQ(r.stages(), 3);
    EXPECT_TRUE(r.agree());
    EXPECT_EQ(r.handedOver(), handedBefore + 2);
    EXPECT_EQ(r.builtInline(), builtBefore);
    s.block();
    EXPECT_GT(s.lastPeak(), 0.01);
    EXPECT_EQ(silentBlocks(s, changeBlock), 0);
}

// Sides a rebuild took out of the graph wait for the main thread's pass to
// delete them, which may come while the live pair changes. Here the pass is
// held in the middle: it deletes one retired side before the live pair's
// change and the other only after it. The live sides stay paired with each
// other and switch together; a retired side re-pairing while it is deleted left
// a live down-sampler paired with the retired up-sampler, so the two sides
// switched apart (the down-sampler then passed the up-sampled rate on).
TEST_F(ResamplerHandOverTest, RetiredSidesDeletedMeanwhileLeaveTheNewPairAlone)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k2X);
    s.warmUp();
    const Sides made(s);
    ASSERT_TRUE(made.paired());
    const CAudioProcessDefBase* defs[2] = {made.up->definition, made.down->definition};
    const CString names[2] = {made.up->processName(), made.down->processName()};
    CAudioProcessContext* const context = made.up->context;
    CAudioBufferPool* const pool = made.up->pool;
    const uint32_t group = made.up->groupIndex, element = made.up->elementIndex;
    // A retired pair as a rebuild leaves it: made and paired, then unlinked,
    // on the audio thread.
    std::unique_ptr<CAudioProcessBase> retired[2];
    s.audio.run(
        [&]
        {
            for (int k = 0; k < 2; ++k)
            {
                CAudioProcessBase* p = nullptr;
                if (CError* e =
                        defs[k]->createInstance(&p, &names[k], context, group, element, pool, false, false))
                    deleteError(e);
                retired[k].reset(p);
            }
            for (auto& p : retired)
                if (p)
                    p->unlink();
        });
    auto* const oldUp = dynamic_cast<CModResampler*>(retired[0].get());
    ASSERT_NE(oldUp, nullptr);
    ASSERT_NE(retired[1], nullptr);
    // The pass deletes the retired down-sampler...
    retired[1].reset();

    // ...the live pair changes, and waits for the main thread (no pass until
    // the hold is nearly over)...
    s.w.set("oversampling", k8X);
    s.block();
    const Sides r(s);
    ASSERT_TRUE(r.paired()) << "the new down-sampler's partner is "
                            << (r.down && r.down->partner() == oldUp ? "the retired up-sampler" : "another");
    EXPECT_EQ(oldUp->partner(), nullptr);
    for (int b = 0; b < 10; ++b)
    {
        s.block();
        ASSERT_TRUE(r.agree()) << "block " << b << ": stages " << r.up->stages() << " up, "
                               << r.down->stages() << " down";
    }
    s.w.publishAudioThreadWork();
    // The block that takes the stages starts the fade; they sound two blocks on.
    for (int b = 0; b < 3; ++b)
    {
        s.block();
        EXPECT_TRUE(r.agree());
    }
    EXPECT_EQ(r.stages(), 3);

    // ...and the pass deletes the retired up-sampler.
    retired[0].reset();
    EXPECT_TRUE(r.paired());
    for (int b = 0; b < 2; ++b)
    {
        s.w.publishAudioThreadWork();
        s.block();
        EXPECT_TRUE(r.agree());
    }
    EXPECT_GT(s.lastPeak(), 0.01);
}

// No pass at all: the audio plays on through the wait, then both sides build
// inline in the same sub-block, as without a preparer (stages taken out here
// are deleted here too), and the pass that comes later changes nothing.
TEST_F(ResamplerHandOverTest, MainThreadThatNeverComesFallsBackToTheInlineBuild)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k8X);
    s.warmUp();
    const Sides r(s);
    ASSERT_TRUE(r.paired());
    ASSERT_EQ(r.stages(), 3);
    const int builtBefore = r.builtInline();
    const int handedBefore = r.handedOver();
    const int changeBlock = int(s.at) / kBlock;
    s.w.set("oversampling", k2X);
    s.w.publishAudioThreadWork();
    // 125 ms wait + 15 ms fade < 14 blocks.
    for (int b = 0; b < 10; ++b)
    {
        s.block();
        ASSERT_TRUE(r.agree());
    }
    EXPECT_TRUE(r.holding());
    EXPECT_EQ(r.stages(), 3);
    for (int b = 0; b < 6; ++b)
    {
        s.block();
        ASSERT_TRUE(r.agree());
    }
    EXPECT_FALSE(r.holding());
    EXPECT_EQ(r.stages(), 1);
    EXPECT_EQ(r.builtInline(), builtBefore + 2);
    EXPECT_EQ(r.handedOver(), handedBefore);
    EXPECT_EQ(silentBlocks(s, changeBlock), 0);
    const std::string chain = r.chain();
    for (int b = 0; b < 4; ++b)
    {
        s.w.publishAudioThreadWork();
        s.block();
    }
    EXPECT_EQ(r.handedOver(), handedBefore);
    EXPECT_EQ(r.chain(), chain);
    EXPECT_GT(s.lastPeak(), 0.01);
}

// The host's offline switch (Auto oversampling follows the host mode): offline
// processing never waits for the main thread, so the stages are built inline,
// at the inline instance's moment, however attended the instance was.
TEST_F(ResamplerHandOverTest, OfflineSwitchBuildsInline)
{
    Session inlined(true, 2), handed(false, 2);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    std::vector<HostView> host[2];
    std::string chains[2];
    for (int k = 0; k < 2; ++k)
    {
        Session& s = k ? handed : inlined;
        s.warmUp();
        const int stagesBefore = Sides(s).stages();
        s.w.setOffline(true);
        for (int b = 0; b < kAfter; ++b)
        {
            s.block();
            host[k].push_back(hostAfterBlock(s));
            ASSERT_TRUE(Sides(s).agree());
        }
        const Sides r(s);
        ASSERT_TRUE(r.paired());
        EXPECT_NE(r.stages(), stagesBefore);
        EXPECT_GT(r.builtInline(), 0);
        EXPECT_EQ(r.handedOver(), 0);
        chains[k] = r.chain();
    }
    EXPECT_EQ(chains[1], chains[0]);
    EXPECT_TRUE(host[1] == host[0]);
    const size_t first = firstDifference(handed, inlined);
    EXPECT_EQ(first, SIZE_MAX) << "first different sample " << first << " of " << handed.at;
}

// The main thread changes oversampling and passes in a loop while the audio
// thread processes (deleting the sides the bypass takes out at 1X while the
// audio thread makes the next ones): run under ThreadSanitizer, no report; after
// every block the sides are paired with each other and hold the same stages,
// switched at the same audio time.
TEST(ResamplerHandOverRaceTest, MainThreadAndAudioThreadRacing)
{
    ASSERT_EQ(productSharedErrors(), "");
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k1X);
    for (int b = 0; b < 4; ++b)
        s.block();
    int disagreements = 0, unpaired = 0;
    // Switches of the sides made so far, counted on the audio thread.
    int handedOver = 0, builtInline = 0;
    Sides last(s);
    int lastHanded = 0, lastInline = 0;
    RacingAudio audio(s,
                      [&]
                      {
                          const Sides r(s);
                          disagreements += !r.agree();
                          unpaired += r.up && !r.paired();
                          if (r.up != last.up)
                          {
                              handedOver += lastHanded;
                              builtInline += lastInline;
                          }
                          last = r;
                          lastHanded = r.handedOver();
                          lastInline = r.builtInline();
                      });
    constexpr int kCycle[] = {k2X, k8X, k1X, k8X, k2X, k1X};
    for (int round = 0; round < 90; ++round)
    {
        s.w.set("oversampling", kCycle[round % 6]);
        // Passes from the start (some come while the down-sampler fades), passes
        // only once both wait (the two sides' pieces then land between their
        // looks), or none before the wait ends; shifted each cycle, so that
        // every change meets every way.
        const int mode = (round + round / 6) % 3;
        const int start = audio.blocks();
        const int quiet = mode == 0 ? 0 : mode == 1 ? 3 : 15;
        while (audio.blocks() < start + quiet + 2 + round % 4)
        {
            if (audio.blocks() >= start + quiet)
                s.w.publishAudioThreadWork();
            std::this_thread::yield();
        }
    }
    audio.stop();
    handedOver += lastHanded;
    builtInline += lastInline;
    s.w.publishAudioThreadWork();
    EXPECT_TRUE(audio.finite());
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(unpaired, 0);
    EXPECT_GT(handedOver + builtInline, 20);
    std::printf("[hand-over] resampler switches: %d from the main thread, %d inline\n", handedOver,
                builtInline);
}

// The host's index of a parameter of the main process, or -1.
int hostIndexOf(ProductInstance& w, const char* relative)
{
    const CAudioParam* p = w.param(relative);
    for (int i = 0; p && i < w.paramCount(); ++i)
        if (w.extParamList()->params()[i]->param() == p)
            return i;
    return -1;
}

// A host that calls the main thread only to set a value (its controller call,
// preceded by the pass the binding makes at every call) and never again while
// blocks run: what the change needs is made in that call, so both sides take it
// at once, fade and switch within the fade and two blocks, with no pass after
// the call and nothing built on the audio thread. Waited out instead, the hold
// alone would last twelve blocks and end in an inline build.
TEST_F(ResamplerHandOverTest, HostSetChoiceIsMadeInTheHostsCall)
{
    // Stages added from 1 and from 0, taken out to 1 and all taken out.
    constexpr int kChoices[] = {k8X, k2X, k1X, k2X, k8X, k1X};
    Session s(false, int(sizeof kChoices / sizeof kChoices[0]));
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k2X);
    s.warmUp();
    const int index = hostIndexOf(s.w, "oversampling");
    ASSERT_GE(index, 0);
    const int steps = s.w.paramStepCount(index);
    ASSERT_GT(steps, 0);
    // Within the fade (15 ms) and two blocks: the change's block, the take.
    const int kMostBlocks = int(std::ceil(0.015 * kRate / kBlock)) + 2;
    for (int choice : kChoices)
    {
        const Sides r(s);
        ASSERT_TRUE(r.paired());
        const int want = choice == k1X ? 0 : choice == k2X ? 1 : 3;
        const int handedBefore = r.handedOver();
        const int builtBefore = r.builtInline();
        s.w.publishAudioThreadWork();
        const int64_t passes = s.w.graphPreparer()->passCount();
        s.w.setParamNormalized(index, double(choice) / double(steps));
        ASSERT_EQ(s.w.param("oversampling")->values.getValue(0, 0, 0, -1.0), double(choice));
        const int changeBlock = int(s.at) / kBlock;
        int blocks = 0;
        while (r.stages() != want && blocks < 40)
        {
            s.block();
            ++blocks;
            ASSERT_TRUE(r.agree()) << "block " << blocks << " after choice " << choice;
        }
        EXPECT_LE(blocks, kMostBlocks) << "choice " << choice;
        EXPECT_EQ(s.w.graphPreparer()->passCount(), passes);
        EXPECT_EQ(r.handedOver(), handedBefore + 2) << "choice " << choice;
        EXPECT_EQ(r.builtInline(), builtBefore) << "choice " << choice << " was built on the audio thread";
        for (int b = 0; b < 4; ++b)
            s.block();
        EXPECT_EQ(silentBlocks(s, changeBlock), 0);
        // What the host's later calls find: the change is over.
        s.w.publishAudioThreadWork();
    }
    EXPECT_GT(s.lastPeak(), 0.01);
}

// The host's block brings the value first (the change begins and waits for
// the main thread), and its controller call the same value after: the stages
// made in that call end the wait, with no pass and nothing built inline.
TEST_F(ResamplerHandOverTest, HostCallAfterTheBlockEndsTheWait)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k2X);
    s.warmUp();
    const int index = hostIndexOf(s.w, "oversampling");
    ASSERT_GE(index, 0);
    const double value = double(k8X) / double(s.w.paramStepCount(index));
    const Sides r(s);
    ASSERT_TRUE(r.paired());
    const int handedBefore = r.handedOver();
    const int builtBefore = r.builtInline();
    s.w.publishAudioThreadWork();
    const int64_t passes = s.w.graphPreparer()->passCount();
    s.audio.run([&] { s.w.setParamNormalized(index, value); });
    s.block();
    ASSERT_TRUE(r.holding()) << "the change should wait for the main thread";
    s.w.setParamNormalized(index, value);
    int blocks = 0;
    while (r.stages() != 3 && blocks < 40)
    {
        s.block();
        ++blocks;
        ASSERT_TRUE(r.agree());
    }
    EXPECT_LE(blocks, int(std::ceil(0.015 * kRate / kBlock)) + 2);
    EXPECT_EQ(s.w.graphPreparer()->passCount(), passes);
    EXPECT_EQ(r.handedOver(), handedBefore + 2);
    EXPECT_EQ(r.builtInline(), builtBefore) << "built on the audio thread";
}

// The same for the phase at 8X, by the host's call: every stage's filter
// switch takes children made in that call (their first update made there too),
// none waits for a pass or builds on the audio thread; the padding after them
// moves its running line in the change's block and needs no piece at all.
TEST_F(ResamplerHandOverTest, HostSetPhaseIsMadeInTheHostsCall)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k8X);
    s.warmUp();
    const int index = hostIndexOf(s.w, "filter-phase");
    ASSERT_GE(index, 0);
    const int steps = s.w.paramStepCount(index);
    ASSERT_GT(steps, 0);
    const Sides r(s);
    ASSERT_EQ(r.stages(), 3);
    const CModProcessSwitch* latency = s.switchNamed("modLatency");
    ASSERT_NE(latency, nullptr);
    const int latencyPieces = latency->handedOverCount() + latency->inlineBuildCount();
    std::vector<const CModProcessSwitch*> switches;
    for (const CModResampler* side : {r.up, r.down})
        for (int i = 0; i < side->entryCount(); ++i)
            if (const auto* f = dynamic_cast<const CModProcessSwitch*>(side->entry(i).process))
                switches.push_back(f);
    ASSERT_GE(switches.size(), 6u) << "a filter switch per stage and side";
    const auto sum = [&](int (CModProcessSwitch::*count)() const noexcept)
    {
        int n = 0;
        for (const CModProcessSwitch* w : switches)
            n += (w->*count)();
        return n;
    };
    const int kMostBlocks = int(std::ceil(0.015 * kRate / kBlock)) + 2;
    for (int phase : {1, 0, 1})
    {
        const int handedBefore = sum(&CModProcessSwitch::handedOverCount);
        const int builtBefore = sum(&CModProcessSwitch::inlineBuildCount);
        const int preparedBefore = sum(&CModProcessSwitch::preparedCount);
        s.w.publishAudioThreadWork();
        const int64_t passes = s.w.graphPreparer()->passCount();
        s.w.setParamNormalized(index, double(phase) / double(steps));
        ASSERT_EQ(s.w.param("filter-phase")->values.getValue(0, 0, 0, -1.0), double(phase));
        s.block();
        EXPECT_EQ(latency->currentIndex(), phase);
        EXPECT_FALSE(latency->isHolding());
        int blocks = 1;
        while (sum(&CModProcessSwitch::handedOverCount) + sum(&CModProcessSwitch::inlineBuildCount) <
                   handedBefore + builtBefore + int(switches.size()) &&
               blocks < 40)
        {
            s.block();
            ++blocks;
        }
        EXPECT_LE(blocks, kMostBlocks) << "phase " << phase;
        EXPECT_EQ(s.w.graphPreparer()->passCount(), passes);
        EXPECT_EQ(sum(&CModProcessSwitch::handedOverCount), handedBefore + int(switches.size()));
        EXPECT_EQ(sum(&CModProcessSwitch::inlineBuildCount), builtBefore) << "phase " << phase;
        EXPECT_EQ(sum(&CModProcessSwitch::preparedCount), preparedBefore + int(switches.size()));
        for (int b = 0; b < 4; ++b)
            s.block();
        s.w.publishAudioThreadWork();
    }
    EXPECT_EQ(latency->handedOverCount() + latency->inlineBuildCount(), latencyPieces);
    EXPECT_GT(s.lastPeak(), 0.01);
}

// A state the host restores while playing brings 8X and the linear phase:
// what it changes of the oversampling section is made in the host's call as
// for a single value, so nothing of it waits for a pass or builds inline.
TEST_F(ResamplerHandOverTest, HostRestoredStateIsMadeInTheHostsCall)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.w.set("oversampling", k8X);
    s.w.set("filter-phase", 1);
    CWriteSeqBuffer out;
    ASSERT_EQ(chainText(s.w.saveState(out)), "");
    std::vector<uint8_t> state(size_t(out.getSize()));
    out.copyTo(state.data());
    s.w.set("oversampling", k2X);
    s.w.set("filter-phase", 0);
    s.warmUp();
    CModProcessSwitch* latency = s.switchNamed("modLatency");
    ASSERT_NE(latency, nullptr);
    const Sides r(s);
    ASSERT_TRUE(r.paired());
    ASSERT_EQ(r.stages(), 1);
    const int latencyBefore = latency->handedOverCount() + latency->inlineBuildCount();
    const int sidesBefore = r.handedOver();
    const int builtBefore = r.builtInline();
    CMemoryReader in(state.data(), int32_t(state.size()));
    // The restore makes a pass of its own first, before it sets anything.
    ASSERT_EQ(chainText(s.w.loadState(in)), "");
    const int64_t passes = s.w.graphPreparer()->passCount();
    int blocks = 0;
    while ((r.stages() != 3 || latency->currentIndex() != 1) && blocks < 40)
    {
        s.block();
        ++blocks;
        ASSERT_TRUE(r.agree());
    }
    const int kMostBlocks = int(std::ceil(0.015 * kRate / kBlock)) + 2;
    EXPECT_LE(blocks, kMostBlocks);
    EXPECT_EQ(s.w.graphPreparer()->passCount(), passes);
    EXPECT_EQ(r.handedOver(), sidesBefore + 2);
    // The padding moved its running line: no piece.
    EXPECT_EQ(latency->handedOverCount() + latency->inlineBuildCount(), latencyBefore);
    EXPECT_EQ(r.builtInline(), builtBefore) << "built on the audio thread";
    for (int b = 0; b < 4; ++b)
        s.block();
    EXPECT_GT(s.lastPeak(), 0.01);
}

} // namespace
