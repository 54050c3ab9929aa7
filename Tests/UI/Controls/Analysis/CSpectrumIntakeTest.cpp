// The spectrum view's data intake: frames of the scripted audio side through the
// real client and exchange into channel slots, time-outs on the manual clock,
// freezing, and stored spectra.
#include "SpectrumViewFixture.h"

#include "UI/Controls/Analysis/CSpectrumData.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace zun;
using namespace spectest;

namespace
{

// Tests how frames from the scripted audio side reach the channel slots of a spectrum view, and
// what empties those slots again. send() delivers frames, and flags() then gives a 1 for a slot
// that holds one and a 0 for an empty one. Control comes in through runEvent(), which freezes the
// view, changes its group or ticks its timer, while advance() moves the manual clock that
// time-outs are measured on. A tick clears old slots only while the exchange is started. The last
// test draws on worker threads while frames keep arriving.
class IntakeTest : public SpectrumViewTest
{
protected:
    // One live spectrum "s" with the attributes; its channel list as given.
    CSpectrum* live(Attrs more = {}, std::vector<std::string> channels = {"1", "2"})
    {
        // The button is loaded beside the spectrum because the freeze tests name it as their
        // source.
        const std::string e = load({node("ui:spectrum", "s", liveAttrs(std::move(more)), spectrumLists()),
                                    node("test:active-view", "freeze-button")});
        EXPECT_EQ(e, "");
        CSpectrum* s = find("s");
        // An empty argument leaves the list unset, which the export slot tests and the empty list
        // test depend on.
        if (s && !channels.empty())
            setList(s, "audio-channel-list", channels);
        return s;
    }
};

TEST_F(IntakeTest, EmptyChannelListDropsEveryFrame)
{
    CSpectrum* s = live({}, {});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channelCount(), 0);
    // With neither a list entry nor an export slot to match, no slot is made, and no source time
    // is kept either.
    send({{.channel = 0}, {.channel = 1}});
    EXPECT_EQ(s->channelCount(), 0);
    EXPECT_TRUE(s->sourceTimes().count() == 0);
}

TEST_F(IntakeTest, ChannelListPicksTheSlotByChannelNumber)
{
    CSpectrum* s = live({}, {"2"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->channelCount(), 1);
    send({{.channel = 0, .bins = {1, 2, 3}}});
    EXPECT_EQ(flags(s), std::vector<int>{0}) << "channel 0 is number 1, not in the list";
    // List entries count from 1 and frame channels from 0, so channel 1 matches the entry "2" and
    // lands in slot 0, the position of that entry in the list.
    send({{.channel = 1, .bins = {4, 5, 6}}});
    EXPECT_EQ(flags(s), std::vector<int>{1});
    const CAudioVizDataSpectrum& f = s->curve(0).frames[0];
    ASSERT_EQ(f.bins.count(), 3);
    EXPECT_EQ(f.bins[2], 6.0);
    // The frame keeps its own channel index, although it sits in slot 0.
    EXPECT_EQ(f.channel, 1u);
    // The kept frame stands by itself, with one reference and no link to a following frame.
    EXPECT_EQ(f.refCount, 1);
    EXPECT_EQ(f.next, nullptr);
}

TEST_F(IntakeTest, OtherGroupsAndNamesAreDropped)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    // Each of these two sends differs in one thing, first the group, then the name. The third
    // matches in both and shows that the view does take frames.
    send({{.channel = 0, .group = 1}});
    send({{.channel = 0}}, "other");
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
    send({{.channel = 0}});
    EXPECT_EQ(flags(s), (std::vector<int>{1, 0}));
}

TEST_F(IntakeTest, ExportSlotSpectrumGrowsToTheHighestChannel)
{
    CSpectrum* s = live({{"export-slot", "2"}}, {});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channelCount(), 0);
    // Without a list the channel index is the slot index, so channel 3 makes four slots and leaves
    // the first three empty.
    send({{.channel = 3, .slot = 2}});
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0, 0, 1}));
    send({{.channel = 1, .slot = 2}, {.channel = 0, .slot = 1}});
    EXPECT_EQ(flags(s), (std::vector<int>{0, 1, 0, 1})) << "slot 1 is another export slot";
}

// Indices at or past the audio side's channel limit would size the arrays.
TEST_F(IntakeTest, ChannelOrSourceFortyIsDropped)
{
    // An export slot spectrum is used because no channel list limits its size here; the indices in
    // the frames decide it.
    CSpectrum* s = live({{"export-slot", "0"}}, {});
    ASSERT_NE(s, nullptr);
    // The first frame is out of range by its channel and the second by its source; either is
    // enough to drop a frame before anything grows.
    send({{.channel = 40, .slot = 0}, {.channel = 0, .source = 40, .slot = 0}});
    EXPECT_EQ(s->channelCount(), 0);
    EXPECT_EQ(s->sourceTimes().count(), 0);
    // Index 31 is accepted and gives 31 + 1 = 32 entries in both arrays.
    send({{.channel = 31, .source = 31, .slot = 0}});
    EXPECT_EQ(s->channelCount(), 32);
    EXPECT_EQ(s->sourceTimes().count(), 32);
}

TEST_F(IntakeTest, NoTimerAtOneHundredthOfASecond)
{
    // The timer tag is given, so the short time-out alone is what keeps the timer from being made.
    CSpectrum* s = live({{"inactive-timeout", "0.01"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->updateTimer(), nullptr);
    EXPECT_EQ(s->findChild(CString("update-timer")), nullptr);
}

TEST_F(IntakeTest, SilentChannelsTimeOutAndTheLastClearsTheView)
{
    CSpectrum* s = live({{"inactive-timeout", "0.5"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->updateTimer(), nullptr);
    EXPECT_EQ(s->updateTimer()->getAttrDouble("interval"), 0.5);
    exchange->onStartViz();
    send({{.channel = 0}, {.channel = 1}});
    EXPECT_EQ(flags(s), (std::vector<int>{1, 1}));
    advance(0.3);
    send({{.channel = 1}});
    advance(0.3);
    // The tick is sent by hand, at 0.6 s on the clock. Channel 0 was last heard at 0 s and is past
    // the 0.5 s limit; channel 1 was heard at 0.3 s and stays.
    ASSERT_EQ(errorText(s->runEvent(CString("update-timer"))), "");
    EXPECT_EQ(flags(s), (std::vector<int>{0, 1}));
    advance(0.3);
    // At 0.9 s channel 1 is 0.6 s old and goes as well.
    ASSERT_EQ(errorText(s->runEvent(CString("update-timer"))), "");
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
    EXPECT_EQ(s->channelCount(), 2) << "the clear keeps the list's slots";
}

TEST_F(IntakeTest, NothingTimesOutWhileTheAudioSideIsStopped)
{
    CSpectrum* s = live({{"inactive-timeout", "0.5"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    exchange->onStartViz();
    send({{.channel = 0}});
    exchange->onStopViz();
    // Four times the time-out passes, but a tick while the exchange is stopped clears nothing.
    advance(2.0);
    ASSERT_EQ(errorText(s->runEvent(CString("update-timer"))), "");
    EXPECT_EQ(flags(s), (std::vector<int>{1, 0}));
    // Starting again does not make the frame younger, so the next tick removes it.
    exchange->onStartViz();
    ASSERT_EQ(errorText(s->runEvent(CString("update-timer"))), "");
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
}

TEST_F(IntakeTest, TheRealTimerTicksTheTimeOut)
{
    CSpectrum* s = live({{"inactive-timeout", "0.2"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    exchange->onStartViz();
    send({{.channel = 0}});
    // Counting the ticks ties the cleared slots to the timer, since this test sends no tick
    // itself.
    modeltest::CCounter* ticks = countEvents("ui.root.s.update-timer", "tick");
    // Interval timers ride on the window's renders.
    CObject* window = editor->ui->findObject(CString("ui.root.window"));
    ASSERT_NE(window, nullptr);
    // Ten renders 0.1 s apart cover one second, five times the time-out.
    for (int i = 0; i < 10; ++i)
    {
        advance(0.1);
        ASSERT_EQ(errorText(window->sendEvent(CString("render"), false)), "");
    }
    EXPECT_GT(ticks->count, 0);
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
}

TEST_F(IntakeTest, FreezingDropsFramesAndDefersTheClear)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    send({{.channel = 0}});
    CAttrMap args;
    args["source"].setText("ui.root.freeze-button");
    // The state means "running", so false freezes.
    args["state"].setBool(false);
    ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
    EXPECT_TRUE(s->isFrozen());
    send({{.channel = 1}});
    EXPECT_EQ(flags(s), (std::vector<int>{1, 0})) << "frames are held back";
    // A change of the channel list asks for a clear. While frozen the view only notes it, so the
    // picture stays until the view runs again.
    ASSERT_EQ(errorText(s->runEvent(CString("audio-channel-list-update"))), "");
    EXPECT_TRUE(s->isClearPending());
    EXPECT_EQ(flags(s), (std::vector<int>{1, 0}));

    args["state"].setBool(true);
    ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
    EXPECT_FALSE(s->isFrozen());
    EXPECT_FALSE(s->isClearPending());
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0})) << "the deferred clear ran";
}

// Declared commands hand "state" as a text: one that reads as a boolean acts
// as that boolean, anything else freezes.
TEST_F(IntakeTest, TextStatesActAsTheBooleansTheySpell)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    const struct
    {
        const char* state;
        bool frozen;
    } cases[] = {{"true", false}, {"1", false}, {"false", true}, {"0", true}, {"held", true}, {"", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        CAttrMap args;
        args["source"].setText("ui.root.freeze-button");
        // A boolean state is "resume": false freezes, so this starts opposite.
        args["state"].setBool(c.frozen);
        ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
        ASSERT_EQ(s->isFrozen(), !c.frozen) << "the opposite first";
        // The view was just put into the opposite state, so the text itself has to cause the
        // result. Otherwise "held" after "0" would pass on what was left over.
        args["state"].setText(c.state);
        ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
        EXPECT_EQ(s->isFrozen(), c.frozen);
    }
}

TEST_F(IntakeTest, GroupChangeUnfreezesReleasesTheButtonAndClears)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    auto* button = dynamic_cast<CActiveView*>(editor->ui->findObject(CString("ui.root.freeze-button")));
    ASSERT_NE(button, nullptr);
    send({{.channel = 0}});
    CAttrMap args;
    args["source"].setText("ui.root.freeze-button");
    args["state"].setText("not a boolean");
    ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
    EXPECT_TRUE(s->isFrozen()) << "a state that is not a boolean freezes";
    // One event does three things: it ends the freeze, resets the button and empties the slots at
    // once, with no clear left waiting.
    ASSERT_EQ(errorText(s->runEvent(CString("group-change"))), "");
    EXPECT_FALSE(s->isFrozen());
    EXPECT_EQ(button->isActive, 0);
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
}

// The source must name a button: a missing object and a plain view are refused
// and leave the spectrum running.
TEST_F(IntakeTest, FreezeSourceMustBeAButton)
{
    // The second source does exist, but it is the spectrum itself, so the lookup succeeds and the
    // type check has to refuse it.
    const struct
    {
        const char* source;
        const char* error;
    } cases[] = {
        {".root.nothing", "Unable to find object"},
        {"ui.root.s", "Incompatible type of object"},
    };
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    for (const auto& c : cases)
    {
        CAttrMap args;
        args["source"].setText(c.source);
        args["state"].setBool(false);
        EXPECT_NE(errorText(s->runEvent(CString("freeze"), args)).find(c.error), std::string::npos)
            << c.source;
        // A refused source must leave no trace: neither the frozen state nor the name of the
        // source may be set before the checks have passed.
        EXPECT_FALSE(s->isFrozen()) << c.source;
        EXPECT_TRUE(s->freezeSource().isEmpty()) << c.source;
    }
}

// The button goes first: "group-change" and the detach must not reach it.
TEST_F(IntakeTest, ReleasedFreezeButtonIsSkipped)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    CAttrMap args;
    args["source"].setText("ui.root.freeze-button");
    args["state"].setBool(false);
    ASSERT_EQ(errorText(s->runEvent(CString("freeze"), args)), "");
    // The view is still frozen with this button as its source when the button goes, so the event
    // that follows has to cope with a source that no longer exists.
    editor->ui->findObject(CString("ui.root.freeze-button"))->release();
    ASSERT_EQ(errorText(s->runEvent(CString("group-change"))), "");
    EXPECT_FALSE(s->isFrozen());
    // Releasing the view must also take its listener out of the exchange, which would otherwise
    // keep a name registered for a view that is gone.
    s->release();
    EXPECT_EQ(exchange->listenerNameCount(), 0);
}

TEST_F(IntakeTest, InactivityNoticeClears)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    send({{.channel = 0}});
    // The notice alone empties the slots; no timer is set up and no time passes.
    exchange->onClearClient();
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0}));
}

TEST_F(IntakeTest, NamesFollowTheirLists)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    // Channel names are all joined with a plus sign, while the group name takes the first entry
    // and ignores "x". The two also differ for an empty list: it clears the channel names but
    // keeps the group name.
    setList(s, "audio-channel-names", {"L", "R", "C"});
    setList(s, "audio-group-name", {"Surround", "x"});
    EXPECT_EQ(str(s->channelNames()), "L+R+C");
    EXPECT_EQ(str(s->groupName()), "Surround");
    setList(s, "audio-group-name", {});
    EXPECT_EQ(str(s->groupName()), "Surround") << "an empty list keeps the name";
    setList(s, "audio-channel-names", {});
    EXPECT_EQ(str(s->channelNames()), "");
}

// Frames arrive on the main thread while workers paint sectors of the prepared
// frame: they change the slots only, never what draw reads. Run under
// ThreadSanitizer as well.
TEST_F(IntakeTest, FramesArriveWhileSectorsRenderOnWorkers)
{
    CSpectrum* s = live({}, {"1"});
    ASSERT_NE(s, nullptr);
    FrameSpec sloped;
    for (size_t k = 0; k < sloped.bins.size(); ++k)
        sloped.bins[k] = 1.0 / double(k + 1);
    send({sloped});
    // The picture to compare with is painted before any worker starts. This also prepares the
    // frame that the workers draw from.
    CLinearBitmapDC want;
    paint(s, want);
    // Without a filled shape all pictures could be blank and the comparison would pass for
    // nothing.
    ASSERT_GE(s->fillCount(), 1);

    constexpr int kWorkers = 4;
    // Each worker paints into a bitmap of its own, so the view is what the threads share.
    std::vector<CLinearBitmapDC> bands(kWorkers);
    for (CLinearBitmapDC& b : bands)
    {
        ASSERT_EQ(b.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
        // Pixels that a worker does not reach are compared as well, so they need a defined value.
        std::memset(b.pixels(), 0, size_t(b.stride()) * b.height());
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back(
            [&, w]
            {
                // Workers wait until all of them exist, so that their drawing overlaps with the
                // frames sent below.
                while (!go.load())
                    std::this_thread::yield();
                // Rounded up so that the bands cover every row: 10 rows for 4 workers would give
                // bands of 3, 3, 3 and 1, the last cut short by the min below.
                const int rows = (pixelH + kWorkers - 1) / kWorkers;
                for (int pass = 0; pass < 20; ++pass)
                {
                    CSector sector;
                    sector.extentWidth = uint32_t(pixelW);
                    sector.extentHeight = uint32_t(pixelH);
                    sector.clipRect = CRectI{0, w * rows, pixelW, std::min(rows, pixelH - w * rows)};
                    CRectI clip;
                    // A band that lies outside the visible area has nothing to draw and keeps its
                    // zero pixels.
                    if (!getClipInSector(s->clip(1)->visibleArea, sector, clip))
                        return;
                    sector.clipRect = clip;
                    sector.currentTarget = &bands[size_t(w)];
                    s->drawSector(sector);
                }
            });
    go = true;
    // These flat spectra differ from the sloped one in the reference picture, so a worker that
    // read the slots instead of the prepared curve would paint other pixels.
    for (int i = 0; i < 30; ++i)
        send({{.channel = 0, .bins = std::vector<double>(1025, 0.001 * (i + 1))}});
    // The bands may be read only after the join, when no worker writes to them any more.
    for (std::thread& t : workers)
        t.join();

    // Each band holds exactly its rows of the single-sector picture.
    const int rows = (pixelH + kWorkers - 1) / kWorkers;
    // Dividing by the band height finds the worker that drew a row: with bands of 3 rows, row 7 is
    // in band 2.
    for (int y = 0; y < pixelH; ++y)
        for (int x = 0; x < pixelW; ++x)
            ASSERT_EQ(bands[size_t(y / rows)].row(y)[x], want.row(y)[x]) << x << ", " << y;
    EXPECT_TRUE(s->isCurvesDirty()) << "the new frames wait for the next preparation";
}

} // namespace
