// The band stack's flat list (each band's gathering and its inner processes run
// from one list, admitted once by the stack) against the same instance run process
// by process: the host's output bit for bit through static, dynamic, keyed and
// saturating bands, channel groups, changes of every kind between steady
// stretches, small and odd blocks and oversampling, with and without the
// prepared band steps, and with the containers' and chains' settled children
// (terminals and the chain's own stages: routers, mid/side coders, switches,
// resamplers, chain tails, the band stack) run without their own admission; and the list is
// made once per change of the bands.
#include "BandFixtures.h"
#include "ElementSetting.h"
#include "ProductInstance.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CModMSCoder.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/CModResampler.h"
#include "Audio/Graph/CModRouter.h"
#include "Audio/Graph/CProcessChain.h"
#include "Core/Threads/CRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// n bells whose dynamics cut by up to 6 dB above -40 dB.
void dynamicBells(ProductInstance& w, int n, int32_t group = 0)
{
    bells(w, n, group);
    for (int k = 0; k < n; ++k)
    {
        setElement(w, "eq.dyn-threshold", group, k, -40);
        setElement(w, "eq.dyn", group, k, db(-6));
    }
}

// The kinds of stage that run settled besides terminals, and how many
// sub-blocks every process of each kind in the graph ran so.
enum Stage
{
    kRouter,
    kMSCoder,
    kSwitch,
    kResampler,
    kTail,
    kStack,
    kStageCount
};
constexpr const char* kStageNames[kStageCount] = {"router",    "mid/side coder", "switch",
                                                  "resampler", "chain tail",     "band stack"};
using StageRuns = std::array<uint64_t, kStageCount>;

void addStageRuns(const CAudioProcessBase* p, StageRuns& runs)
{
    if (!p)
        return;
    int kind = -1;
    if (dynamic_cast<const CModRouter*>(p))
        kind = kRouter;
    else if (dynamic_cast<const CModMSCoder*>(p))
        kind = kMSCoder;
    else if (dynamic_cast<const CModProcessSwitch*>(p))
        kind = kSwitch;
    else if (dynamic_cast<const CModResampler*>(p))
        kind = kResampler;
    else if (dynamic_cast<const CChainTail*>(p))
        kind = kTail;
    else if (dynamic_cast<const CAudioProcessStack*>(p))
        kind = kStack;
    if (kind >= 0)
        runs[size_t(kind)] += p->settledRuns();
    if (const auto* c = dynamic_cast<const CAudioProcess*>(p))
        for (const CAudioProcess::CChildEntry* e : c->children())
            addStageRuns(e ? e->process : nullptr, runs);
    else if (const auto* w = dynamic_cast<const CModProcessSwitch*>(p))
    {
        for (int i = 0; i < w->childCount(); ++i)
            addStageRuns(w->child(i), runs);
        addStageRuns(w->tail(), runs);
    }
    else if (const auto* q = dynamic_cast<const CModProcessSeq*>(p))
    {
        for (int i = 0; i < q->entryCount(); ++i)
            addStageRuns(q->entry(i).process, runs);
        addStageRuns(q->tail(), runs);
    }
    else if (const auto* st = dynamic_cast<const CAudioProcessStack*>(p))
        for (const CAudioProcessBase* member : st->runList())
            addStageRuns(member, runs);
}

// The blocks the stack's bands still hold in their inputs between host
// blocks: each band lets go of what it took in its own step.
int64_t heldInputBlocks(const CAudioProcessStack* s)
{
    int64_t n = 0;
    if (s)
        for (const CAudioProcessBase* band : s->runList())
            for (const CAudioProcessPort* port : band->ports())
                for (const CAudioChannelFormat* f : port->formats)
                    for (const CAudioChannelDesc& d : f->descs)
                        n += d.buffer ? 1 : 0;
    return n;
}

struct Case
{
    const char* name;
    std::function<void(ProductInstance&)> setup;
    // Before block b.
    std::function<void(ProductInstance&, int b)> step;
    int blockSize = 512;
    int blocks = 60;
    // Whether some band is one terminal, which runs as a prepared step.
    bool prepares = true;
    // Whether some such band only hands on what an earlier band's pass made
    // (its sections ran in a run of bands).
    bool passes = false;
    // A NaN and infinities from the host, one on a block's last sample.
    bool nonFinite = false;
};

struct Result
{
    std::vector<std::vector<double>> y;
    int64_t settledSteps = 0;
    int64_t preparedSteps = 0;
    int64_t passedSteps = 0;
    int64_t skippedSteps = 0;
    // Blocks the bands held after a host block, over all blocks.
    int64_t heldInputs = 0;
    // Terminals that containers ran settled, in every container.
    int64_t settledChildren = 0;
    // What the stages in the graph at the end ran settled, by kind.
    StageRuns stages{};
};

enum class Way
{
    byProcess,
    flat,
    prepared
};

class FlatStepsTest : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    void TearDown() override
    {
        CAudioProcessStack::setFlatSteps(true);
        CAudioProcessStack::setPreparedSteps(true);
        CAudioProcess::setSettledChildren(true);
    }

    static Result run(const Case& c, Way way, bool settledChildren = false)
    {
        CAudioProcessStack::setFlatSteps(way != Way::byProcess);
        CAudioProcessStack::setPreparedSteps(way == Way::prepared);
        CAudioProcess::setSettledChildren(settledChildren);
        const int64_t childrenBefore = CAudioProcess::settledChildRuns();
        Result r;
        // The same noise seeds in both runs.
        processRandom().counter = 0x5eed;
        auto w = std::make_unique<ProductInstance>();
        EXPECT_EQ(w->start(48000, 2), "");
        c.setup(*w);
        const size_t n = size_t(c.blockSize) * size_t(c.blocks);
        std::mt19937 gen(23);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < x.size(); ++ch)
            {
                // Loud and quiet stretches, so that the dynamics move.
                const double swell = 0.05 + 0.6 * (0.5 + 0.5 * std::sin(2 * kPi * 3 * double(i) / 48000));
                x[ch][i] =
                    swell * std::sin(2 * kPi * (180 + 270 * double(ch)) * double(i) / 48000) + 0.1 * d(gen);
            }
        if (c.nonFinite)
        {
            const size_t b = size_t(c.blockSize);
            x[0][n / 4 + b - 1 - (n / 4) % b] = std::nan("");
            x[1][n / 2 + 5] = HUGE_VAL;
            x[0][3 * n / 4 + b - 1 - (3 * n / 4) % b] = -HUGE_VAL;
        }
        r.y.assign(x.size(), std::vector<double>(n));
        CAudioProcessStack* const first = findStack(w->mainProcess());
        EXPECT_NE(first, nullptr);
        const int64_t before = first ? first->settledSteps() : 0;
        const int64_t preparedBefore = first ? first->preparedSteps() : 0;
        const int64_t passedBefore = first ? first->passedSteps() : 0;
        const int64_t skippedBefore = first ? first->skippedSteps() : 0;
        for (int b = 0; b < c.blocks; ++b)
        {
            if (c.step)
                c.step(*w, b);
            w->block(x, r.y, size_t(b) * size_t(c.blockSize), c.blockSize);
            r.heldInputs += heldInputBlocks(findStack(w->mainProcess()));
        }
        // The stack found at the start may have gone with a change of count: the
        // one there now says how many processes ran settled from its list.
        CAudioProcessStack* const last = findStack(w->mainProcess());
        r.settledSteps = last ? last->settledSteps() - (last == first ? before : 0) : 0;
        r.preparedSteps = last ? last->preparedSteps() - (last == first ? preparedBefore : 0) : 0;
        r.passedSteps = last ? last->passedSteps() - (last == first ? passedBefore : 0) : 0;
        r.skippedSteps = last ? last->skippedSteps() - (last == first ? skippedBefore : 0) : 0;
        r.settledChildren = CAudioProcess::settledChildRuns() - childrenBefore;
        addStageRuns(w->mainProcess(), r.stages);
        return r;
    }
};

// Whether two runs' outputs are the same bits, and the output's energy.
void expectSameBits(const Result& a, const Result& b, const char* what)
{
    ASSERT_EQ(a.y.size(), b.y.size());
    double energy = 0;
    for (size_t ch = 0; ch < b.y.size(); ++ch)
        for (size_t i = 0; i < b.y[ch].size(); ++i)
        {
            ASSERT_EQ(std::memcmp(&a.y[ch][i], &b.y[ch][i], sizeof(double)), 0)
                << what << ": channel " << ch << " sample " << i << ": " << a.y[ch][i] << " vs "
                << b.y[ch][i];
            energy += std::isfinite(b.y[ch][i]) ? b.y[ch][i] * b.y[ch][i] : 0.0;
        }
    EXPECT_GT(energy, 0.0);
}

TEST_P(FlatStepsTest, OutputEqualsProcessByProcessBitForBit)
{
    const Case& c = GetParam();
    const Result byProcess = run(c, Way::byProcess);
    const Result flat = run(c, Way::flat);
    EXPECT_EQ(byProcess.settledSteps, 0);
    EXPECT_GT(flat.settledSteps, 0) << "no process ran settled from the flat list";
    EXPECT_EQ(flat.preparedSteps, 0);
    expectSameBits(byProcess, flat, "flat list");
}

TEST_P(FlatStepsTest, PreparedStepsEqualProcessByProcessBitForBit)
{
    const Case& c = GetParam();
    const Result byProcess = run(c, Way::byProcess);
    const Result prepared = run(c, Way::prepared);
    EXPECT_EQ(byProcess.preparedSteps, 0);
    if (c.prepares)
        EXPECT_GT(prepared.preparedSteps, 0) << "no band ran as a prepared step";
    if (c.passes)
    {
        EXPECT_GT(prepared.passedSteps, 0) << "no band handed on a run's output as a prepared step";
        // A band after the run's first, its blocks handed on past it.
        EXPECT_GT(prepared.skippedSteps, 0) << "no band's step was left out";
    }
    EXPECT_LE(prepared.passedSteps, prepared.preparedSteps);
    EXPECT_EQ(byProcess.heldInputs, 0);
    EXPECT_EQ(prepared.heldInputs, 0) << "a band kept input blocks past its step";
    EXPECT_LE(prepared.skippedSteps, prepared.passedSteps);
    expectSameBits(byProcess, prepared, "prepared steps");
}

// The containers outside the stack (the chain's stages, a band's own graph) run
// their settled children, terminals and stages of every kind, without the
// children's own admission: the same bits as every child gathering in full,
// with and without the stack's list.
TEST_P(FlatStepsTest, SettledChildrenEqualChildByChildBitForBit)
{
    const Case& c = GetParam();
    for (const Way way : {Way::byProcess, Way::prepared})
    {
        const Result full = run(c, way, false);
        const Result settled = run(c, way, true);
        EXPECT_EQ(full.settledChildren, 0);
        EXPECT_GT(settled.settledChildren, 0) << "no container ran a child settled";
        // (The stack's list runs the stages in its bands settled either way.)
        for (int k = 0; k < kStageCount; ++k)
        {
            if (way == Way::byProcess)
                EXPECT_EQ(full.stages[size_t(k)], 0u) << kStageNames[k];
            EXPECT_GT(settled.stages[size_t(k)], 0u) << "no " << kStageNames[k] << " ran settled";
        }
        expectSameBits(full, settled,
                       way == Way::byProcess ? "settled children" : "settled children, prepared");
    }
}

const Case kCases[] = {
    {"StaticBells", [](ProductInstance& w) { bells(w, 8); }, nullptr, 512, 60, true, true},
    // The bands that end a block non-finite start over, in small blocks; in such
    // a block one channel's bands may hand on a run's output while the other's
    // run alone.
    {"StaticBellsNonFiniteInput", [](ProductInstance& w) { bells(w, 8); }, nullptr, 32, 400, true, true,
     true},
    // Left and right in groups of their own, with runs of their own.
    {"StaticChannelGroups",
     [](ProductInstance& w)
     {
         setElement(w, "io-params.grouping", 0, 1, 1);
         bells(w, 6, 0);
         bells(w, 4, 1);
     },
     nullptr, 32, 300, true, true},
    {"StaticMidSide",
     [](ProductInstance& w)
     {
         setElement(w, "io-params.ms-pairs", 0, 0, 1);
         setElement(w, "io-params.ms-pairs", 0, 1, 1);
         bells(w, 8);
     },
     nullptr, 32, 300, true, true},
    // No band: only the chain's own stages, in small blocks, through the changes
    // that reach them.
    {"EmptyChainStages", [](ProductInstance&) {},
     [](ProductInstance& w, int b)
     {
         switch (b)
         {
         case 40: w.set("bypass-enable", 1); break;
         case 60: w.set("bypass-enable", 0); break;
         case 90: w.set("oversampling", 2); break;
         case 150: w.set("oversampling", 1); break;
         case 200: w.set("eq.band-count", 2); break;
         default: break;
         }
     },
     32, 260, false},
    {"DynamicBands", [](ProductInstance& w) { dynamicBells(w, 8); }, nullptr, 512, 60, false},
    // The detector on port 1, which the stack hands every band (no sidechain bus:
    // the key is silence, the floor's zeros).
    {"KeyedDynamics",
     [](ProductInstance& w)
     {
         dynamicBells(w, 4);
         w.set("eq.dyn-sidechain", 1);
     },
     nullptr, 512, 60, false},
    // Each band's harmonic stage, whose router runs settled inside the list.
    {"BandSaturation",
     [](ProductInstance& w)
     {
         w.set("satev-enable", 1);
         bells(w, 4);
         w.setAll("satev-mode", 4, 2);
     },
     nullptr},
    {"ChannelGroups",
     [](ProductInstance& w)
     {
         setElement(w, "io-params.grouping", 0, 1, 1);
         bells(w, 6, 0);
         dynamicBells(w, 3, 1);
     },
     nullptr},
    {"ChangesBetweenSteadyStretches", [](ProductInstance& w) { dynamicBells(w, 6); },
     [](ProductInstance& w, int b)
     {
         switch (b)
         {
         case 8: setElement(w, "eq.gain", 0, 2, db(-8)); break;
         case 14: setElement(w, "eq.type", 0, 4, 7); break;
         case 20: setElement(w, "eq.dyn", 0, 1, db(0)); break;
         case 26: setElement(w, "eq.dyn", 0, 1, db(-9)); break;
         case 30: w.set("eq.band-count", 3); break;
         case 36: w.set("eq.band-count", 7); break;
         case 42: setElement(w, "eq.solo", 0, 0, 1); break;
         case 46: setElement(w, "eq.solo", 0, 0, 0); break;
         case 50: w.set("bypass-enable", 1); break;
         case 52: w.set("bypass-enable", 0); break;
         case 55: setElement(w, "eq.gain", 0, 5, 1.0); break;
         // Values that reach a band's inner processes only, not the band.
         case 60: setElement(w, "eq.freq", 0, 2, 1500); break;
         case 63: setElement(w, "eq.dyn-threshold", 0, 4, -55); break;
         default: break;
         }
     },
     512, 70, false},
    {"SmallBlocks", [](ProductInstance& w) { dynamicBells(w, 8); },
     [](ProductInstance& w, int b)
     {
         if (b == 300)
             setElement(w, "eq.freq", 0, 3, 2500);
     },
     32, 900, false},
    {"OddBlocks", [](ProductInstance& w) { dynamicBells(w, 5); }, nullptr, 37, 400, false},
    {"Oversampling2x",
     [](ProductInstance& w)
     {
         w.set("oversampling", 2);
         dynamicBells(w, 4);
     },
     nullptr, 512, 30, false},
    // Static bands, whose graphs are one terminal, through changes that reach
    // the band, its terminal only, the band count and the whole chain, in small
    // blocks.
    {"StaticChangesInSmallBlocks", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b)
     {
         switch (b)
         {
         case 100: setElement(w, "eq.gain", 0, 2, db(-8)); break;
         case 160: setElement(w, "eq.freq", 0, 5, 1500); break;
         case 220: setElement(w, "eq.type", 0, 4, 7); break;
         // Another filter kind in the same terminal.
         case 250: setElement(w, "eq.type", 0, 1, 3); break;
         case 265: setElement(w, "eq.type", 0, 3, 2); break;
         case 280: setElement(w, "eq.gain", 0, 6, 1.0); break;
         case 340: w.set("eq.band-count", 3); break;
         case 420: w.set("eq.band-count", 7); break;
         case 500: setElement(w, "eq.dyn", 0, 1, db(-6)); break;
         case 560: w.set("bypass-enable", 1); break;
         case 600: w.set("bypass-enable", 0); break;
         case 660: w.set("oversampling", 2); break;
         default: break;
         }
     },
     32, 800, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlatStepsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

// The list runs every sub-block and is made once while the bands stand; a band
// that changes has it made again, and the sub-blocks after run from the new one.
TEST(FlatStepsRuns, ListIsMadeOncePerChangeOfTheBands)
{
    ASSERT_EQ(productSharedErrors(), "");
    CAudioProcessStack::setFlatSteps(true);
    ProductInstance w;
    ASSERT_EQ(w.start(48000, 2), "");
    dynamicBells(w, 8);
    std::vector<std::vector<double>> x(2, std::vector<double>(64)), y = x;
    for (size_t i = 0; i < 64; ++i)
        x[0][i] = x[1][i] = 0.5 * std::sin(2 * kPi * 440 * double(i) / 48000);
    CAudioProcessStack* s = findStack(w.mainProcess());
    ASSERT_NE(s, nullptr);
    struct Counts
    {
        int64_t flat, made, settled;
    };
    const auto over = [&](int blocks)
    {
        const Counts before{s->flatSubBlocks(), s->flatListsMade(), s->settledSteps()};
        for (int b = 0; b < blocks; ++b)
            w.block(x, y, 0, 64);
        return Counts{s->flatSubBlocks() - before.flat, s->flatListsMade() - before.made,
                      s->settledSteps() - before.settled};
    };
    // At least each band's own gathering and its filter, every sub-block.
    constexpr int64_t kLeast = 8 * 2;
    // Glides and crossfades of the start over.
    (void)over(400);
    Counts steady = over(50);
    EXPECT_EQ(steady.flat, 50);
    EXPECT_EQ(steady.made, 0);
    EXPECT_GE(steady.settled, 50 * kLeast);
    // Band 3 is keyed: its detector takes the sidechain's region in its graph.
    setElement(w, "eq.dyn-sidechain", 0, 3, 1.0);
    const Counts change = over(4);
    EXPECT_GE(change.made, 1);
    (void)over(400);
    steady = over(50);
    EXPECT_EQ(steady.flat, 50);
    EXPECT_EQ(steady.made, 0);
    EXPECT_GE(steady.settled, 50 * kLeast);
    // The bands that are one terminal run as prepared steps only while they
    // stand; off, every band runs its steps.
    const int64_t preparedBefore = s->preparedSteps();
    (void)over(20);
    const int64_t preparedOn = s->preparedSteps() - preparedBefore;
    CAudioProcessStack::setPreparedSteps(false);
    (void)over(20);
    EXPECT_EQ(s->preparedSteps() - preparedBefore, preparedOn);
    CAudioProcessStack::setPreparedSteps(true);
    // Off, the process-by-process way runs every sub-block.
    CAudioProcessStack::setFlatSteps(false);
    const Counts off = over(20);
    EXPECT_EQ(off.flat, 0);
    EXPECT_EQ(off.settled, 0);
    CAudioProcessStack::setFlatSteps(true);
}

} // namespace
