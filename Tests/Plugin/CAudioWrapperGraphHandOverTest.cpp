// The analyser and meter taps that an editor's listeners switch, through a
// whole instance of the product: the taps' processes are made on the main
// thread before their enable reaches the audio thread, and deleted there after
// they leave the graph; the audio and the frames are the inline build's, and
// nothing is taken from the system or waited for on the audio thread.
#include "HandOverSession.h"

#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace zuntest::handover;

namespace
{

const char* const kTaps[] = {"modSpectrumIn", "modSpectrumOut", "modMeterIn", "modMeterOut"};

// An editor of one session listening to one tap, as its message handlers do.
struct Editor
{
    Editor(Session& session, const char* tapName)
        : s(session)
        , tap(tapName)
        , viz(session.w.vizCollector())
        , main(dynamic_cast<CAudioProcess*>(session.w.mainProcess()))
    {
        if (viz)
            source = viz->getSource(CString((std::string("plugin.modMain.") + tap).c_str()));
    }
    bool ready() const { return viz && main && source && entry(); }
    void listen(bool on) { on ? viz->retainListener(source) : viz->releaseListener(source); }
    // The editor's request for frames (which applies the enable switches), then
    // the publisher's pass when passes is set.
    void afterBlock(bool passes)
    {
        CWriteSeqBuffer bytes;
        EXPECT_EQ(chainText(viz->writeVizData(bytes, 30.0)), "");
        const size_t at = frames.size();
        frames.resize(at + size_t(bytes.getSize()));
        bytes.copyTo(frames.data() + at);
        // The time and the end mark alone: 12 bytes.
        if (bytes.getSize() > 12)
            ++drawn;
        if (passes)
            s.w.publishAudioThreadWork();
    }
    const CAudioProcess::CChildEntry* entry() const { return main->child(CString(tap)); }
    bool linked() const { return entry()->process != nullptr; }

    Session& s;
    const char* tap;
    CAudioVizCollector* viz;
    CAudioProcess* main;
    CAudioVizCollector::CSource* source = nullptr;
    std::vector<uint8_t> frames; // every viz-data payload, one after the other
    int drawn = 0;               // payloads that carried frames
};

class GraphHandOverTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// The editor opens and closes twice while audio runs and the main thread
// passes after every block: the tap's process is taken from the main thread
// and goes back there, the same process as the inline build's, and the audio
// and the tap's frames are the inline-only instance's, byte for byte. The
// second round is counted, as the first may still grow the pool.
TEST_P(GraphHandOverTest, TapsMadeOnTheMainThreadSoundAndDrawAsTheInlineBuild)
{
    Session inlined(true), handed(false);
    ASSERT_EQ(inlined.error, "");
    ASSERT_EQ(handed.error, "");
    Editor editors[2] = {{inlined, GetParam()}, {handed, GetParam()}};
    for (Editor& e : editors)
    {
        ASSERT_TRUE(e.ready());
        e.s.warmUp();
    }
    const CAudioProcess* mains[2] = {editors[0].main, editors[1].main};
    const int built[2] = {mains[0]->inlineBuildCount(), mains[1]->inlineBuildCount()};

    CRealtimeCounts counts[2];
    std::vector<int> linked[2];
    std::vector<int> drawnWhileOpen[2];
    for (int round = 0; round < 2; ++round)
        for (bool open : {true, false})
            for (int k = 0; k < 2; ++k)
            {
                Editor& e = editors[k];
                CRealtimeCheck::reset();
                // The other session's blocks ran since this one's last pass: a
                // pass now, so that a loaded machine's slow blocks do not make
                // the main thread look absent when the change begins.
                e.s.w.publishAudioThreadWork();
                e.listen(open);
                const int drawnBefore = e.drawn;
                for (int b = 0; b < kAfter / 4; ++b)
                {
                    e.s.block();
                    e.afterBlock(true);
                }
                if (open)
                    drawnWhileOpen[k].push_back(e.drawn - drawnBefore);
                linked[k].push_back(e.linked());
                if (open)
                {
                    // What the inline build makes: definition, name, context,
                    // group and element.
                    const CAudioProcess::CChildEntry* c = e.entry();
                    EXPECT_EQ(c->process->definition, c->definition);
                    EXPECT_EQ(c->process->name, &c->fullName);
                    EXPECT_EQ(c->process->context, e.main->context);
                    EXPECT_EQ(c->process->groupIndex, e.main->groupIndex);
                    EXPECT_EQ(c->process->elementIndex, e.main->elementIndex);
                }
                if (round == 1)
                {
                    const CRealtimeCounts r = CRealtimeCheck::counts();
                    counts[k].allocations += r.allocations;
                    counts[k].frees += r.frees;
                    counts[k].locks += r.locks;
                }
            }

    EXPECT_EQ(linked[0], (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(linked[1], linked[0]);
    EXPECT_EQ(mains[0]->handedOverCount(), 0);
    EXPECT_EQ(mains[0]->retiredCount(), 0);
    EXPECT_EQ(mains[0]->inlineBuildCount(), built[0] + 2);
    EXPECT_EQ(mains[1]->handedOverCount(), 2);
    EXPECT_EQ(mains[1]->retiredCount(), 2);
    EXPECT_EQ(mains[1]->inlineBuildCount(), built[1]) << "a tap was built on the audio thread";
    const size_t first = firstDifference(handed, inlined);
    EXPECT_EQ(first, SIZE_MAX) << "first different sample " << first << " of " << handed.at;
    // Every open drew.
    ASSERT_EQ(drawnWhileOpen[1].size(), 2u);
    EXPECT_GT(drawnWhileOpen[1][0], 0);
    EXPECT_GT(drawnWhileOpen[1][1], 0);
    EXPECT_TRUE(editors[1].frames == editors[0].frames) << "the frames differ from the inline build's";

    expectHandedOverRealtime(std::string(GetParam()) + " open and close", counts);
}

INSTANTIATE_TEST_SUITE_P(Taps, GraphHandOverTest, testing::ValuesIn(kTaps),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

struct UnattendedCase
{
    const char* name;
    std::function<void(Session&)> leave;
};

const UnattendedCase kUnattended[] = {
    {"Offline",
     [](Session& s)
     {
         s.w.graphPreparer()->setOffline(true);
     }},
    // Past the attended window after the last pass.
    {"NoPassLately",
     [](Session&)
     {
         std::this_thread::sleep_for(std::chrono::duration<double>(CGraphPreparer::kAttendedSeconds + 0.05));
     }},
};

class UnattendedTapTest : public testing::TestWithParam<UnattendedCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// Offline, or with no main-thread pass lately, the tap is built and deleted on
// the audio thread as before: nothing is made for a pass that may not come.
TEST_P(UnattendedTapTest, TapsAreBuiltInlineAsBefore)
{
    Session s(false);
    ASSERT_EQ(s.error, "");
    Editor e(s, "modSpectrumOut");
    ASSERT_TRUE(e.ready());
    s.warmUp();
    GetParam().leave(s);
    const int built = e.main->inlineBuildCount();
    for (bool open : {true, false})
    {
        e.listen(open);
        for (int b = 0; b < 4; ++b)
        {
            s.block();
            e.afterBlock(false);
        }
        EXPECT_EQ(e.linked(), open);
    }
    EXPECT_EQ(e.main->inlineBuildCount(), built + 1);
    EXPECT_EQ(e.main->handedOverCount(), 0);
    EXPECT_EQ(e.main->retiredCount(), 0);
    EXPECT_GT(e.drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Unattended, UnattendedTapTest, testing::ValuesIn(kUnattended),
                         [](const testing::TestParamInfo<UnattendedCase>& i)
                         { return std::string(i.param.name); });

// Editors open and close, ask for frames and the main thread passes in a loop
// while the audio thread processes: run under ThreadSanitizer, no report; the
// taps end up linked as their listeners say.
TEST(GraphHandOverRaceTest, EditorsAndAudioThreadRacing)
{
    ASSERT_EQ(productSharedErrors(), "");
    Session s(false);
    ASSERT_EQ(s.error, "");
    std::vector<Editor> editors;
    for (const char* tap : kTaps)
    {
        editors.emplace_back(s, tap);
        ASSERT_TRUE(editors.back().ready());
    }
    s.warmUp();
    RacingAudio audio(s);
    bool open[4] = {};
    for (int round = 0; round < 80; ++round)
    {
        const size_t k = size_t(round) % editors.size();
        open[k] = !open[k];
        editors[k].listen(open[k]);
        // Some requests come before the block that takes the listener, some after.
        const int until = audio.blocks() + round % 3;
        do
        {
            editors[k].afterBlock(true);
            std::this_thread::yield();
        } while (audio.blocks() < until);
    }
    // Every tap open at the end; the switches settle within a few blocks.
    for (size_t k = 0; k < editors.size(); ++k)
        if (!open[k])
            editors[k].listen(open[k] = true);
    const int until = audio.blocks() + 4;
    while (audio.blocks() < until)
    {
        editors[0].afterBlock(true);
        std::this_thread::yield();
    }
    audio.stop();
    for (int b = 0; b < 2; ++b)
    {
        s.block();
        editors[0].afterBlock(true);
    }
    EXPECT_TRUE(audio.finite());
    for (const Editor& e : editors)
        EXPECT_TRUE(e.linked()) << e.tap;
    const CAudioProcess* main = editors[0].main;
    EXPECT_GT(main->handedOverCount() + main->inlineBuildCount(), 20);
    std::printf("[hand-over] taps linked: %d from the main thread, %d inline; %d sent back\n",
                main->handedOverCount(), main->inlineBuildCount(), main->retiredCount());
}

} // namespace
