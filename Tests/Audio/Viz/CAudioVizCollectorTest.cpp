/*
 * Tests how visualisation frames get from the audio thread to the main thread, using a small
 * object tree built by the fixture. A listen or unlisten is only noted when called; serve(), the
 * audio side's step, turns it into the listener count, and applyEnableSwitches() or a data request
 * then carries that count to the source's enable parameter. A posted frame is queued while the
 * count is above zero and destroyed otherwise, and request() takes the whole queue. Tests that
 * expect data therefore keep the order listen, serve, post, request, and compare
 * TrackedFrame::live with liveAtStart to find leaked frames.
 */
#include "Audio/Viz/CAudioVizCollector.h"

#include "VizCollectorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

using VizCollectorTest = VizFixture;

// One attempt to create a collector: the shared document it finds, the attributes it is given and
// the outcome. The error is matched as a substring, so a row pins the telling part of the message
// and not its full wording.
struct InitCase
{
    const char* name;
    const char* shared; // null: the standard shared document
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* error; // text the error holds, null: success
};

// The failing rows break one binding at a time: first the shared definition, absent or of another
// class, then 'env', then 'param-collector'. "env" and "pc" exist in the built instance, so
// swapping them gives an object that is found but has the wrong class.
const InitCase kInits[] = {
    {"ok", nullptr, {{"env", "env"}, {"param-collector", "pc"}}, nullptr},
    {"no_enable_def", "<shared/>", {{"env", "env"}, {"param-collector", "pc"}}, "audio.param-enable-viz"},
    {"enable_def_of_another_class",
     R"(<shared><core:object _name="audio"><core:object _name="param-enable-viz"/></core:object></shared>)",
     {{"env", "env"}, {"param-collector", "pc"}},
     "param-enable-viz"},
    {"env_empty", nullptr, {{"param-collector", "pc"}}, "'env' cannot be empty"},
    {"env_missing",
     nullptr,
     {{"env", "nowhere"}, {"param-collector", "pc"}},
     "non-existent object 'nowhere'"},
    {"env_without_times", nullptr, {{"env", "plain"}, {"param-collector", "pc"}}, "incompatible type"},
    {"env_of_another_class", nullptr, {{"env", "pc"}, {"param-collector", "pc"}}, "incompatible type"},
    {"collector_empty", nullptr, {{"env", "env"}}, "'param-collector' cannot be empty"},
    {"collector_of_another_class",
     nullptr,
     {{"env", "env"}, {"param-collector", "env"}},
     "incompatible type"},
};

class VizCollectorInitTest : public SharedTreeFixture, public testing::WithParamInterface<InitCase>
{
};

TEST_P(VizCollectorInitTest, BindsTheSharedDefinitionAndTheInstancesObjects)
{
    registerVizCreators();
    const InitCase& c = GetParam();
    CError* e = loadShared(c.shared ? c.shared : kVizShared);
    ASSERT_EQ(e, nullptr) << errorText(e);
    VizInstance inst;
    ASSERT_EQ(inst.build(nullptr), nullptr);
    // The "plain" object exists only for the env_without_times row: the lookup by name succeeds,
    // so the error has to come from the type check and not from a missing object.
    CObject* plain = nullptr;
    ASSERT_EQ(VizInstance::add(inst.root, plain, "test:plain-env", "plain", {}), nullptr);
    CObject* o = nullptr;
    // The collector sits in the instance's tree; the definition is in the shared one.
    e = VizInstance::add(inst.root, o, "audio:viz-collector", "viz", c.attrs);
    // The text is taken once for both branches; a null error gives an empty string, which is what
    // the success row compares with.
    const std::string text = errorText(e);
    if (c.error)
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    else
        EXPECT_EQ(text, "");
    inst.release();
}

// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores, hence names such as "env_empty".
INSTANTIATE_TEST_SUITE_P(Cases, VizCollectorInitTest, testing::ValuesIn(kInits),
                         [](const testing::TestParamInfo<InitCase>& info)
                         { return std::string(info.param.name); });

TEST_F(VizCollectorTest, TheEnableParameterFollowsTheFirstAndLastListener)
{
    VizInstance& a = instance();
    // Asking twice for one name must give the same source, because the listener count lives in it:
    // two objects for "meter" would each see a first listener of their own.
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("meter"));
    EXPECT_EQ(a.viz->getSource(CString("meter")), source);
    EXPECT_EQ(source->collector, a.viz);
    EXPECT_EQ(str(*source->name), "meter");

    a.viz->retainListener(source);
    a.serve();
    EXPECT_EQ(source->listeners, 1);
    a.viz->applyEnableSwitches();
    EXPECT_EQ(a.enableValue("meter"), 1.0);

    // The count goes 1, 2, 1 here. The switch must stay at 1.0, since only the step from 0 to 1
    // and the step from 1 to 0 may change it.
    a.viz->retainListener(source);
    a.serve();
    a.viz->releaseListener(source);
    a.serve();
    a.viz->applyEnableSwitches();
    EXPECT_EQ(source->listeners, 1);
    EXPECT_EQ(a.enableValue("meter"), 1.0);

    a.viz->releaseListener(source);
    a.serve();
    request(a.viz); // a data request applies the switch too
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(a.enableValue("meter"), 0.0);
}

TEST_F(VizCollectorTest, AListenAndUnlistenBeforeTheNextBlockChangeNothing)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("spec"));
    // The parameter count is the witness here: a switch turned on and off again would also end at
    // zero listeners, but would have left a parameter behind.
    const int params = a.pc->paramCount();
    a.viz->retainListener(source);
    a.viz->releaseListener(source);
    a.serve();
    a.viz->applyEnableSwitches();
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(a.pc->paramCount(), params); // no "-enable" parameter was even made
}

// The count is held at zero and does not go to -1. With -1 the listen at the end would only bring
// it back to 0, and the source would stay switched off although someone listens.
TEST_F(VizCollectorTest, AReleaseWithoutAListenStaysAtZeroAndSwitchesNothing)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("spec"));
    const int params = a.pc->paramCount();
    a.viz->releaseListener(source);
    a.serve();
    a.viz->applyEnableSwitches();
    EXPECT_EQ(source->listeners, 0);
    EXPECT_EQ(a.pc->paramCount(), params);
    a.viz->retainListener(source); // one listen now counts as the first
    a.serve();
    a.viz->applyEnableSwitches();
    EXPECT_EQ(source->listeners, 1);
    EXPECT_EQ(a.enableValue("spec"), 1.0);
}

TEST_F(VizCollectorTest, AnEmptyRequestIsTheVizTimeAndATerminator)
{
    VizInstance& a = instance();
    a.serve(0.25);
    CWriteSeqBuffer out;
    ASSERT_EQ(a.viz->writeVizData(out, 47.5), nullptr);
    // The packet is 12 bytes: the time given to serve() as an eight-byte double, then a four-byte
    // zero where the first source block would otherwise start.
    PacketBytes expected;
    expected.put(0.25).put(uint32_t(0));
    EXPECT_EQ(bytesOf(out), expected.data);
    // The requested rate is shared with the audio side, so it is read under the environment's spin
    // lock, which is held until the test's scope ends.
    CScopedLock<CSpinLock> hold(a.env->spinLock);
    EXPECT_EQ(a.env->requestedFrameRate, 47.5);
}

TEST_F(VizCollectorTest, FramesWithoutOwnListenersAreDestroyedAtOnce)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* source = a.viz->getSource(CString("m"));
    a.viz->retainListener(source); // not yet served: does not count
    // The frame is destroyed inside postData() and not at the next request, so the live count is
    // already back at its start before any data is asked for.
    a.viz->postData(source, meterFrame(0.5));
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
    const VizPayload p = request(a.viz);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.blocks.empty());
    EXPECT_EQ(p.bytes, 12u);
}

TEST_F(VizCollectorTest, FramesQueueOldestFirstAndTheQueueKeepsTheLast1024)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* m = a.viz->getSource(CString("m"));
    CAudioVizCollector::CSource* s = a.viz->getSource(CString("s"));
    a.viz->retainListener(m);
    a.viz->retainListener(s);
    a.serve();
    // Levels 0 to 1024 are posted, one more than the queue holds, so level 0 is dropped. That
    // leaves 1024 frames of "m" and one of "s", the 1025 live frames expected below, and the full
    // queue of one source takes nothing from the other.
    for (int i = 0; i < 1025; ++i)
        a.viz->postData(m, meterFrame(i));
    a.viz->postData(s, meterFrame(-1.0));
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 1025);
    const VizPayload p = request(a.viz);
    // The live count is back at its start while p still holds frames: the payload is parsed from
    // the written bytes, and the queued originals are already destroyed.
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.vizTime, 0.01);
    ASSERT_EQ(p.blocks.size(), 2u);
    // The order of the source blocks is not part of the contract, so they are told apart by name.
    // Only the order of the frames within a block is checked.
    for (const VizBlock& b : p.blocks)
    {
        if (b.name == "s")
        {
            ASSERT_EQ(b.frames.size(), 1u);
            continue;
        }
        EXPECT_EQ(b.name, "m");
        ASSERT_EQ(b.frames.size(), 1024u);
        for (size_t i = 0; i < b.frames.size(); ++i)
        {
            auto* f = static_cast<CAudioVizDataMeter*>(b.frames[i].get());
            ASSERT_EQ(f->type, uint32_t(CAudioVizData::kTypeMeter));
            // The oldest frame left is level 1, so index i holds level i + 1, up to 1024 at index
            // 1023.
            EXPECT_EQ(f->level, double(i + 1));
            EXPECT_EQ(f->slot, CAudioVizData::kOwnSlot);
        }
    }
    // Taken whole: the next request is empty.
    EXPECT_TRUE(request(a.viz).blocks.empty());
}

TEST_F(VizCollectorTest, TheLastListenerGoingDestroysTheQueueAtOnce)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* m = a.viz->getSource(CString("m"));
    a.viz->retainListener(m);
    a.serve();
    for (int i = 0; i < 5; ++i)
        a.viz->postData(m, meterFrame(i));
    EXPECT_EQ(TrackedFrame::live, liveAtStart + 5);
    a.viz->releaseListener(m);
    a.serve();
    // The check comes before any request: serve() itself empties the queue when the count reaches
    // zero, so frames do not wait for a main thread that may no longer ask.
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
    EXPECT_TRUE(request(a.viz).blocks.empty());
}

TEST_F(VizCollectorTest, ClearDataDropsTheQueueAndKeepsTheListeners)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* m = a.viz->getSource(CString("m"));
    a.viz->retainListener(m);
    a.serve();
    a.viz->postData(m, meterFrame(1));
    a.viz->clearData();
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
    EXPECT_EQ(m->listeners, 1);
    // No new listen or serve() is needed after clearData(); the frame is accepted because the
    // count was left at 1.
    a.viz->postData(m, meterFrame(2));
    const VizPayload p = request(a.viz);
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_EQ(p.blocks[0].frames.size(), 1u);
}

TEST_F(VizCollectorTest, AWriteErrorIsReturnedAndTheFramesAreGone)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* m = a.viz->getSource(CString("m"));
    a.viz->retainListener(m);
    a.serve();
    // The budgets stop the writing at different depths: 0 refuses even the time, 8 has room for
    // the time alone, and 12 and 20 end further in. The listener stays, so each round can queue
    // three new frames, and all three must be gone even when none was written.
    for (size_t budget : {0, 8, 12, 20})
    {
        for (int i = 0; i < 3; ++i)
            a.viz->postData(m, meterFrame(i));
        LimitedOutput out(budget);
        CError* e = a.viz->writeVizData(out, 30.0);
        EXPECT_NE(errorText(e).find("Disk full."), std::string::npos) << budget;
        EXPECT_EQ(TrackedFrame::live, liveAtStart) << budget;
    }
}

TEST_F(VizCollectorTest, TheModulesSinkBuildsFramesFromTheirValues)
{
    VizInstance& a = instance();
    CAudioVizFrameSink* sink = a.viz->frameSink();
    // The sink's source is an opaque handle to the same object that getSource() returns, which is
    // why it can be cast back to CSource further down.
    CAudioVizFrameSink::Source source = sink->vizSource(CString("modSpectrum"));
    EXPECT_EQ(source, a.viz->getSource(CString("modSpectrum")));

    const double bins[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CAudioVizSpectrumFrame spectrum;
    spectrum.common = {1, 2, 0, 4.5};
    spectrum.binCount = 9;
    spectrum.bins = bins;
    spectrum.sampleRate = 44100.0;
    spectrum.fftLength = 16;
    spectrum.mode = 1;
    spectrum.span = 0.25;
    spectrum.window = 3;
    CAudioVizMeterFrame meter;
    meter.common = {1, 0, 6, 2.0};
    meter.level = 0.25;
    meter.peak = 0.75;
    // Without a listener nothing is built.
    const int64_t before = CZunMemAllocator::liveBlocks();
    // Both kinds of frame are posted without a listener, and one more with a null source, which
    // must be ignored. An unchanged number of live blocks shows that the listener check comes
    // before the frame is allocated.
    sink->postSpectrumFrame(source, spectrum);
    sink->postMeterFrame(source, meter);
    sink->postMeterFrame(nullptr, meter);
    // The comparison means something only in builds where the allocator counts its blocks.
    if (CZunMemAllocator::kCountsLiveBlocks)
    {
        EXPECT_EQ(CZunMemAllocator::liveBlocks(), before);
    }

    EXPECT_FALSE(sink->vizListened(source));
    EXPECT_FALSE(sink->vizListened(nullptr));

    a.viz->retainListener(static_cast<CAudioVizCollector::CSource*>(source));
    EXPECT_FALSE(sink->vizListened(source)); // from the next served sub-block on
    a.serve();
    EXPECT_TRUE(sink->vizListened(source));
    sink->postSpectrumFrame(source, spectrum);
    sink->postMeterFrame(source, meter);
    const VizPayload p = request(a.viz);
    ASSERT_EQ(p.blocks.size(), 1u);
    ASSERT_EQ(p.blocks[0].frames.size(), 2u);
    PacketBytes expected;
    PacketBytes body;
    // The expected body follows the stream's field order: the common values, the bin count, the
    // nine bins, then rate, length, mode, span and window. The values differ from each other, so
    // two swapped fields would show.
    body.common(1, 2, 0, 4.5, CAudioVizData::kOwnSlot).put(uint32_t(9));
    for (double b : bins)
        body.put(b);
    body.put(44100.0).put(uint32_t(16)).put(uint32_t(1)).put(0.25).put(uint32_t(3));
    CWriteSeqBuffer out;
    ASSERT_EQ(p.blocks[0].frames[0]->writeFrame(out), nullptr);
    EXPECT_EQ(bytesOf(out), PacketBytes::frame(3, body).data);
    auto* m = static_cast<CAudioVizDataMeter*>(p.blocks[0].frames[1].get());
    EXPECT_EQ(m->element, 6u);
    EXPECT_EQ(m->time, 2.0);
    EXPECT_EQ(m->level, 0.25);
    EXPECT_EQ(m->peak, 0.75);

    a.env->audioTime = 12.0;
    EXPECT_EQ(sink->vizTime(), 12.0);
    // Rates of 30 and 60 pass unchanged and 0.5 is raised to the minimum of 1. Zero is not raised
    // to 1 but means that no rate was asked for, which gives 30.
    for (auto [rate, expect] : {std::pair{30.0, 30.0}, {60.0, 60.0}, {0.5, 1.0}, {0.0, 30.0}})
    {
        a.env->frameRate = rate;
        EXPECT_EQ(sink->vizFrameRate(), expect) << rate;
    }
}

// The audio thread serves and posts while the main thread listens, unlistens and
// asks for data: every frame is delivered once or destroyed, and each delivered
// frame comes in order. Run under ThreadSanitizer as well.
TEST_F(VizCollectorTest, AudioAndMainThreadsMeetOnlyAtTheHandOvers)
{
    VizInstance& a = instance();
    CAudioVizCollector::CSource* m = a.viz->getSource(CString("m"));
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread audio(
        [&]
        {
            // The level is raised before each post, so the first frame carries 1 and passes the
            // strict comparison with the initial last of 0.
            double level = 0;
            while (!stop.load())
            {
                a.serve(0.001);
                for (int i = 0; i < 4; ++i)
                    a.viz->postData(m, meterFrame(++level));
                posted += 4;
            }
            a.serve(0.001);
        });
    int received = 0;
    double last = 0;
    // The loop ends only when both 400 rounds are done and 4000 frames are posted, so a slow start
    // of the audio thread cannot leave the test without real overlap.
    for (int round = 0; round < 400 || posted.load() < 4000; ++round)
    {
        std::this_thread::yield();
        // Fifteen rounds hold five listens and three releases, and round 0 makes both at once. The
        // count therefore touches zero early on and later tends to grow, which covers switching as
        // well as steady delivery.
        if (round % 3 == 0)
            a.viz->retainListener(m);
        if (round % 5 == 0)
            a.viz->releaseListener(m);
        const VizPayload p = request(a.viz);
        ASSERT_TRUE(p.ok);
        for (const VizBlock& b : p.blocks)
            for (const auto& f : b.frames)
            {
                const double level = static_cast<CAudioVizDataMeter*>(f.get())->level;
                // Strictly greater rules out a frame delivered twice or out of order, yet allows
                // gaps, because frames posted without a listener or beyond the queue's limit are
                // dropped.
                EXPECT_GT(level, last);
                last = level;
                ++received;
            }
    }
    stop = true;
    // The join has to come before clearData(): a thread still running could post again after the
    // clearing and spoil the live count. It also makes posted final, since it is raised only after
    // its four frames are out.
    audio.join();
    a.viz->clearData();
    EXPECT_GT(posted.load(), 0);
    EXPECT_LE(received, posted.load());
    EXPECT_EQ(TrackedFrame::live, liveAtStart);
}

} // namespace
