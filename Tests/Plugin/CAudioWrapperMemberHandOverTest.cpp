// Band copies made ahead on the main thread, through a whole instance of the
// product: a band count that grows by one takes the copy the main thread made
// for that place (the band stack's instance, and while a band is soloed the
// solo regions' band too), with the same audio as the inline build and nothing
// taken from the system or waited for on the audio thread; other growth, a
// spare not there yet and no main thread build inline; a routing change that
// adds and drops a channel group; the two threads racing. The copies that
// activation otherwise makes for every band count are left out here, so that
// the spares (which still serve a group made on the audio thread) are seen.
#include "HandOverSession.h"

#include "SidechainToneBlocks.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace zuntest::handover;

namespace
{

CAudioProcessStack* bandStack(ProductInstance& w)
{
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    const CAudioProcess::CChildEntry* e = main ? main->child(CString("bands")) : nullptr;
    return e ? dynamic_cast<CAudioProcessStack*>(e->process) : nullptr;
}

// The solo regions, while a band is soloed (else null).
CAudioProcessMB* soloRegions(Session& s)
{
    CModProcessSwitch* sw = s.switchNamed("soloSwitch");
    if (!sw)
        return nullptr;
    for (int i = 0; i < sw->childCount(); ++i)
        if (auto* mb = dynamic_cast<CAudioProcessMB*>(sw->child(i)))
            return mb;
    return nullptr;
}

// While it lives, activation makes no band copies ahead.
struct SparesOnly
{
    SparesOnly() { CAudioProcessStack::setBuildAhead(false); }
    ~SparesOnly() { CAudioProcessStack::setBuildAhead(true); }
    SparesOnly(const SparesOnly&) = delete;
    SparesOnly& operator=(const SparesOnly&) = delete;
};

int32_t instances(CAudioProcessStack* stack)
{
    return stack->groups().count() > 0 ? stack->groups()[0]->instances.count() : -1;
}

// Where the main thread's passes come in a script of band counts.
enum class Passes
{
    EveryBlock, // as the publisher's timer
    None,       // the block after the change runs before any pass
    Absent,     // no pass for longer than the attended window
};

struct Step
{
    int32_t bands;
    Passes passes; // None: one block, then the next step
};

struct ScriptCase
{
    const char* name;
    bool solo; // every band soloed: the solo regions follow the band count
    std::vector<Step> steps;
    int handedOver; // instances (and solo bands) taken from spares
    int builtInline;
    bool counted; // the last half of the steps is counted by the real-time checker
};

constexpr Passes kEvery = Passes::EveryBlock;

const ScriptCase kScripts[] = {
    // 2 -> 3 -> 4 -> 3 -> 2 twice: each growth by one takes its spare.
    {"GrowByOne",
     false,
     {{3, kEvery}, {4, kEvery}, {3, kEvery}, {2, kEvery}, {3, kEvery}, {4, kEvery}, {3, kEvery}, {2, kEvery}},
     4,
     0,
     true},
    {"GrowByOneSoloed",
     true,
     {{3, kEvery}, {4, kEvery}, {3, kEvery}, {2, kEvery}, {3, kEvery}, {4, kEvery}, {3, kEvery}, {2, kEvery}},
     4,
     0,
     true},
    // 4 follows 3 before a pass made the spare for the fourth: built here.
    {"SpareNotThereYet", false, {{3, Passes::None}, {4, kEvery}, {5, kEvery}}, 2, 1, false},
    // Two at once: built here; the next single step has its spare again.
    {"GrowByTwo", false, {{4, kEvery}, {5, kEvery}, {3, kEvery}}, 1, 2, false},
    // No main thread for longer than the window: built here as without a preparer.
    {"Unattended", false, {{3, Passes::Absent}, {4, kEvery}}, 1, 1, false},
};

class MemberHandOverTest : public testing::TestWithParam<ScriptCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    SparesOnly sparesOnly;
};

// The script runs on an inline-only instance and on one whose main thread makes
// spares: the same audio sample for sample, the same band counts; the spares
// taken where the script says.
TEST_P(MemberHandOverTest, SparesSoundAsTheInlineBuild)
{
    const ScriptCase& c = GetParam();
    constexpr int kStepBlocks = 16;
    Session inlined(true), handed(false);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    for (Session* s : {&inlined, &handed})
    {
        // Every band boosts at its own frequency: a copy made for another
        // element would be heard.
        s->w.setAll("eq.gain", 24, 6.0);
        if (c.solo)
            s->w.setAll("eq.solo", 24, 1);
        s->warmUp();
    }
    CAudioProcessStack* stacks[2] = {bandStack(inlined.w), bandStack(handed.w)};
    ASSERT_NE(stacks[0], nullptr);
    ASSERT_NE(stacks[1], nullptr);
    CAudioProcessMB* regions[2] = {soloRegions(inlined), soloRegions(handed)};
    ASSERT_EQ(regions[1] != nullptr, c.solo);
    const int builtBefore = stacks[1]->inlineBuildCount();
    const int regionsBuiltBefore = regions[1] ? regions[1]->inlineBuildCount() : 0;
    ASSERT_LE(c.steps.size() * kStepBlocks, 4u * kAfter + 16);

    CRealtimeCounts counts[2];
    std::vector<int32_t> seen[2], regionBands[2];
    for (size_t i = 0; i < c.steps.size(); ++i)
        for (int k = 0; k < 2; ++k)
        {
            const Step& step = c.steps[i];
            Session& s = k ? handed : inlined;
            if (step.passes == Passes::Absent)
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(CGraphPreparer::kAttendedSeconds * 1.5));
            CRealtimeCheck::reset();
            s.w.set("eq.band-count", step.bands);
            for (int b = 0; b < (step.passes == Passes::None ? 1 : kStepBlocks); ++b)
            {
                s.block();
                if (b > 0 || step.passes == kEvery)
                    s.w.publishAudioThreadWork();
            }
            seen[k].push_back(instances(stacks[k]));
            if (regions[k])
                regionBands[k].push_back(regions[k]->bands().count());
            if (c.counted && i >= c.steps.size() / 2)
            {
                const CRealtimeCounts r = CRealtimeCheck::counts();
                counts[k].allocations += r.allocations;
                counts[k].frees += r.frees;
                counts[k].locks += r.locks;
            }
        }

    std::vector<int32_t> wanted;
    for (const Step& step : c.steps)
        wanted.push_back(step.bands);
    EXPECT_EQ(seen[0], wanted);
    EXPECT_EQ(seen[1], wanted);
    EXPECT_EQ(regionBands[1], regionBands[0]);
    if (c.solo)
    {
        EXPECT_EQ(regionBands[1], wanted);
    }
    EXPECT_EQ(stacks[0]->handedOverCount(), 0);
    EXPECT_EQ(stacks[1]->handedOverCount(), c.handedOver);
    EXPECT_EQ(stacks[1]->inlineBuildCount() - builtBefore, c.builtInline);
    if (regions[1])
    {
        EXPECT_EQ(regions[0]->handedOverCount(), 0);
        EXPECT_EQ(regions[1]->handedOverCount(), c.handedOver);
        EXPECT_EQ(regions[1]->inlineBuildCount(), regionsBuiltBefore);
    }
    const size_t first = firstDifference(handed, inlined);
    EXPECT_EQ(first, SIZE_MAX) << "first different sample " << first << " of " << handed.at;
    EXPECT_GT(handed.lastPeak(), 0.01);
    if (!c.counted)
        return;

    expectHandedOverRealtime(c.name, counts);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MemberHandOverTest, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<ScriptCase>& i)
                         { return std::string(i.param.name); });

// The stereo sidechain routing puts the sidechain pair into group 1, so the band
// stack makes a group of copies for it and drops it again. Each group keeps a
// spare of its own: with both groups there, one more band takes two.
TEST(MemberHandOverRoutingTest, EveryGroupTakesItsOwnSpare)
{
    SparesOnly sparesOnly;
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance w;
    void* keys[2] = {};
    ASSERT_EQ(startWithSidechain(w, keys), "");
    w.set("eq.band-count", 2);
    RoutingPresets routing;
    ASSERT_EQ(routing.load(w), "");
    // Each group has a band count of its own.
    const auto setBands = [&](int32_t group, int32_t bands)
    {
        w.param("eq.band-count")->setValue(group, nullptr, nullptr, bands);
    };
    // Blocks with the main thread's pass after each.
    const auto run = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            (void)runToneBlocks(w, keys, 1, true);
            w.publishAudioThreadWork();
        }
    };
    run(8);
    CAudioProcessStack* stack = bandStack(w);
    ASSERT_NE(stack, nullptr);
    const int taken = stack->handedOverCount();

    CRealtimeCheck::reset();
    std::vector<int> groups, perGroup;
    for (int round = 0; round < 2; ++round)
    {
        routing.apply(kStereoSideChain);
        run(6);
        groups.push_back(stack->groups().count());
        for (int32_t bands : {3, 4})
        {
            setBands(0, bands);
            setBands(1, bands);
            run(6);
        }
        for (const CAudioProcessStack::CGroup* g : stack->groups())
            perGroup.push_back(g->instances.count());
        routing.apply(0);
        run(6);
        groups.push_back(stack->groups().count());
        setBands(0, 2);
        run(6);
    }
    EXPECT_EQ(groups, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(perGroup, (std::vector<int>{4, 4, 4, 4}));
    // Group 0 goes 2, 3, 4; group 1 starts with 0 copies, then (its count kept)
    // 4, and goes 3, 4: from 3 to 4 both take their spares.
    EXPECT_EQ(stack->handedOverCount() - taken, 6);
    const CRealtimeCounts c = CRealtimeCheck::counts();
    std::printf("[realtime] routing with spares: allocations %llu, frees %llu, blocking locks %llu\n",
                static_cast<unsigned long long>(c.allocations), static_cast<unsigned long long>(c.frees),
                static_cast<unsigned long long>(c.locks));
    EXPECT_EQ(c.locks, 0u) << CRealtimeCheck::report();
}

// A band count changed in channel group 1 alone reaches the stack: its binding
// covers every group, not only the group the stack itself was made in.
TEST(MemberHandOverRoutingTest, OneGroupsBandCountAloneReachesTheStack)
{
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance w;
    void* keys[2] = {};
    ASSERT_EQ(startWithSidechain(w, keys), "");
    RoutingPresets routing;
    ASSERT_EQ(routing.load(w), "");
    routing.apply(kStereoSideChain);
    CAudioParam* bands = w.param("eq.band-count");
    bands->setValue(0, nullptr, nullptr, 2);
    bands->setValue(1, nullptr, nullptr, 2);
    (void)runToneBlocks(w, keys, 4, false);
    CAudioProcessStack* stack = bandStack(w);
    ASSERT_NE(stack, nullptr);
    const auto copies = [&](int32_t group)
    {
        for (const CAudioProcessStack::CGroup* g : stack->groups())
            if (g->group == group)
                return g->instances.count();
        return -1;
    };
    ASSERT_EQ(copies(1), 2);
    for (int32_t n : {5, 1, 3})
    {
        bands->setValue(1, nullptr, nullptr, n);
        (void)runToneBlocks(w, keys, 2, false);
        EXPECT_EQ(copies(1), n);
        EXPECT_EQ(copies(0), 2);
    }
}

// The main thread changes the band count (by one and by more), solo and the
// routing's sidechain, and passes in a loop while the audio thread processes:
// run under ThreadSanitizer, no report; copies come from spares and inline.
TEST(MemberHandOverRaceTest, MainThreadAndAudioThreadRacing)
{
    SparesOnly sparesOnly;
    ASSERT_EQ(productSharedErrors(), "");
    Session s(false);
    ASSERT_EQ(s.error, "");
    s.warmUp();
    CAudioProcessStack* stack = bandStack(s.w);
    ASSERT_NE(stack, nullptr);
    RacingAudio audio(s);
    const int32_t counts[] = {3, 4, 5, 4, 3, 4, 6, 5, 6, 2};
    for (int round = 0; round < 60; ++round)
    {
        s.w.set("eq.band-count", counts[round % 10]);
        if (round % 7 == 0)
            s.w.setAll("eq.solo", 1, round % 2);
        // Some passes come before the change reaches the audio thread, some after.
        audio.passFor(s.w, 1 + round % 4, true);
    }
    audio.stop();
    s.w.publishAudioThreadWork();
    EXPECT_TRUE(audio.finite());
    EXPECT_GT(stack->handedOverCount(), 0);
    EXPECT_GT(stack->handedOverCount() + stack->inlineBuildCount(), 30);
    std::printf("[hand-over] band instances: %d from spares, %d inline\n", stack->handedOverCount(),
                stack->inlineBuildCount());
}

} // namespace
