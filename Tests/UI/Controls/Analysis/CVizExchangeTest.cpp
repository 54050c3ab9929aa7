/*
 * Feeds a viz exchange hand-built audio messages and manual clock ticks, then checks what comes
 * out of it. Audio messages go in through fromAudio. Listeners append lines to one shared log, so
 * comparing that log checks both who was told and in which order. Requests to the audio side are
 * recorded by the base, where tests read them back by name or as a list of rates. A test has to
 * call makeExchange before it adds listeners or sends data, since its fps and timeout settle the
 * tick counts that the silence tests rely on.
 */
#include "VizExchangeFixture.h"

#include "Core/Streams/CMemoryReader.h"

#include <algorithm>
#include <cmath>

using namespace zun;
using namespace viztest;

namespace
{

// ---- Delivery by export slot, group and index ----

struct MatchCase
{
    const char* what;
    // A slot of -1 selects source frames only, while -1 as group or index accepts whatever the
    // frame carries.
    int32_t slot, group, index; // the listener's selectors
    int32_t frameSlot, frameGroup, frameIndex;
    bool reaches;
};

class VizMatchTest : public VizExchangeTest, public testing::WithParamInterface<MatchCase>
{
};

// The whole log is compared, so a case that should not match fails on any stray line, not just on
// a missing one.
TEST_P(VizMatchTest, FrameReachesTheListenersItsSelectorsMatch)
{
    const MatchCase& c = GetParam();
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), c.slot, c.group, c.index);
    // The frame time 0.5 lies before the message time 1.0, so the frame is due at once. A later
    // time would hold it back and leave the log empty for a reason that has nothing to do with the
    // selectors.
    fromAudio("viz-data",
              vizData(1.0, {{"eq", {meter(7, 0.5, c.frameSlot, uint32_t(c.frameGroup), c.frameIndex)}}}));
    const std::vector<std::string> expected =
        c.reaches ? std::vector<std::string>{"l data eq 7"} : std::vector<std::string>{};
    EXPECT_EQ(log, expected) << c.what;
}

// In the first row a listener on slot 3, group 2 still gets a frame of slot 3, group 0, because
// the group is compared for source frames only. The second row has the same groups on the source
// and is refused.
const MatchCase kMatches[] = {
    {"export slot frames skip the group filter", 3, 2, -1, 3, 0, 0, true},
    {"source frames keep the group filter", -1, 2, -1, -1, 0, 0, false},
    {"source frame of the listener's group", -1, 2, -1, -1, 2, 0, true},
    {"other export slot", 3, -1, -1, 4, 0, 0, false},
    {"source listener ignores export frames", -1, -1, -1, 3, 0, 0, false},
    {"frame index -1 reaches an index selector", -1, -1, 5, -1, 0, -1, true},
    {"frame index -1 reaches any selector", 2, 1, 0, 2, 1, -1, true},
    {"index mismatch", -1, -1, 5, -1, 0, 4, false},
    {"index match", -1, -1, 5, -1, 0, 5, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VizMatchTest, testing::ValuesIn(kMatches));

// ---- Held frames ----

TEST_F(VizExchangeTest, FrameAheadOfItsMessageWaitsForTheNextMessageAndGoesFirst)
{
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    // Frame 1 at 1.5 is ahead of the message time 1.0 and is held. Frame 2 at exactly 1.0 counts
    // as due, so it overtakes frame 1 although it stands behind it in the message.
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, 1.5), meter(2, 1.0)}}}));
    EXPECT_EQ(log, (std::vector<std::string>{"l data eq 2"}));
    EXPECT_EQ(exchange->pendingFrameCount(), 1);
    // A message without frames still moves the time on, but 1.4 does not reach the held frame's
    // 1.5.
    fromAudio("viz-data", vizData(1.4, {}));
    EXPECT_EQ(log.size(), 1u) << "not yet due";
    // Frames 1 and 3 both carry 1.5. The held one has to go out before those of the message that
    // releases it.
    fromAudio("viz-data", vizData(1.5, {{"eq", {meter(3, 1.5)}}}));
    EXPECT_EQ(log, (std::vector<std::string>{"l data eq 2", "l data eq 1", "l data eq 3"}));
    EXPECT_EQ(exchange->pendingFrameCount(), 0);
}

TEST_F(VizExchangeTest, HeldFramesOfOneTimeKeepTheirOrderAndEarlierTimesGoFirst)
{
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    // All four frames lie ahead of time 0.0. Sorted by time with ties in arrival order they become
    // 2, 4 (at 1.0), then 1, 3 (at 2.0), also across the two blocks of the same name.
    fromAudio("viz-data",
              vizData(0.0, {{"eq", {meter(1, 2.0), meter(2, 1.0), meter(3, 2.0)}}, {"eq", {meter(4, 1.0)}}}));
    EXPECT_TRUE(log.empty());
    fromAudio("viz-data", vizData(5.0, {}));
    EXPECT_EQ(log, (std::vector<std::string>{"l data eq 2", "l data eq 4", "l data eq 1", "l data eq 3"}));
}

TEST_F(VizExchangeTest, FramesWithoutAFiniteTimeAreHandedOverAtOnce)
{
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    // No message time ever reaches infinity, and comparisons with NaN are false, so holding such
    // frames would keep them for good.
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, std::nan("")), meter(2, INFINITY)}}}));
    // Here the message has no usable time, so even a frame with the finite time 9.0 cannot be
    // judged early and is passed on.
    fromAudio("viz-data", vizData(std::nan(""), {{"eq", {meter(3, 9.0)}}}));
    EXPECT_EQ(log, (std::vector<std::string>{"l data eq 1", "l data eq 2", "l data eq 3"}));
    EXPECT_EQ(exchange->pendingFrameCount(), 0);
}

TEST_F(VizExchangeTest, TruncatedPayloadKeepsWhatCameBeforeAndReportsTheError)
{
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    PacketBytes payload;
    // The count announces three frames, but the third is cut short by four bytes. Frame 1 is due
    // at time 1.0 and delivered, and frame 2 at 4.0 is held, which gives the one pending frame
    // checked below.
    payload.put(1.0).put(uint32_t(3)).text("eq").append(meter(1, 0.5)).append(meter(2, 4.0));
    PacketBytes broken = meter(3, 0.5);
    broken.data.resize(broken.data.size() - 4);
    payload.append(broken);
    CMemoryReader reader(payload.data.data(), int32_t(payload.data.size()));
    // Called directly rather than through fromAudio, so that the returned error can be checked.
    // The caller owns it and has to delete it.
    CError* e = exchange->onVizData(reader);
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(log, (std::vector<std::string>{"l data eq 1"}));
    EXPECT_EQ(exchange->pendingFrameCount(), 1);
}

// ---- Registration ----

TEST_F(VizExchangeTest, OneListenVizPerListenerAndNameAndTheLastRemovalDropsTheName)
{
    makeExchange("30");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("a"), 3, -1, -1);
    // Repeating the same listener and name must not send a second listen-viz.
    exchange->addListener(&l, CString("a"), 3, -1, -1);
    EXPECT_EQ(base->named("listen-viz").size(), 1u);
    exchange->addListener(&l, CString("b"), -1, -1, -1);
    const auto listens = base->named("listen-viz");
    ASSERT_EQ(listens.size(), 2u);
    // The cursor reads fields in the order they were written: slot, name, then id. The slot and
    // name must be read first to get at the id.
    zuntest::Cursor first(listens[0].fields);
    EXPECT_EQ(first.get<uint32_t>(), 3u);
    EXPECT_EQ(first.text(), "a");
    zuntest::Cursor second(listens[1].fields);
    // The listener's slot -1 travels as the unsigned kSourceSlot.
    EXPECT_EQ(second.get<uint32_t>(), CAudioInterfaceClient::kSourceSlot);
    EXPECT_EQ(second.text(), "b");
    const uint32_t idB = second.get<uint32_t>();
    EXPECT_EQ(exchange->listenerNameCount(), 2);

    exchange->removeListener(&l, CString("b"));
    const auto unlistens = base->named("unlisten-viz");
    ASSERT_EQ(unlistens.size(), 1u);
    // The unlisten message identifies the registration by the id sent with listen-viz, not by its
    // name.
    EXPECT_EQ(zuntest::Cursor(unlistens[0].fields).get<uint32_t>(), idB);
    EXPECT_EQ(exchange->listenerNameCount(), 1);
    exchange->removeListener(&l, CString("b"));
    EXPECT_EQ(base->named("unlisten-viz").size(), 1u) << "a pair no longer registered";
    // Data for a dropped name may still arrive afterwards and must reach nobody.
    fromAudio("viz-data", vizData(1.0, {{"b", {meter(1, 0.0)}}}));
    EXPECT_TRUE(log.empty());
}

// ---- Inactivity ----

TEST_F(VizExchangeTest, ListenerIsToldOnceOnTheSixteenthSilentTickAtThirtyFps)
{
    makeExchange("30");
    // Half a second of silence at 30 fps is 15 ticks. A listener is told once its silence exceeds
    // that, hence on tick 16.
    EXPECT_EQ(exchange->inactiveTicks(), 15u);
    TestListener& fed = listener("fed");
    TestListener& silent = listener("silent");
    exchange->addListener(&fed, CString("eq"), -1, -1, 1);
    exchange->addListener(&silent, CString("eq"), -1, -1, 2);
    // The frame has index 1, so it matches the first listener's selector and passes by the second,
    // which waits for index 2.
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, 0.0, -1, 0, 1)}}}));
    for (int tick = 1; tick <= 15; ++tick)
        ASSERT_EQ(exchange->onOnTimer(), nullptr);
    EXPECT_EQ(fed.inactiveCount, 0);
    ASSERT_EQ(exchange->onOnTimer(), nullptr);
    EXPECT_EQ(fed.inactiveCount, 1);
    for (int tick = 0; tick < 40; ++tick)
        ASSERT_EQ(exchange->onOnTimer(), nullptr);
    EXPECT_EQ(fed.inactiveCount, 1);
    EXPECT_EQ(silent.inactiveCount, 0) << "never fed, never told";
}

TEST_F(VizExchangeTest, StoppedExchangeCountsNoSilenceAndClearMakesAllInactive)
{
    makeExchange("30");
    TestListener& a = listener("a");
    TestListener& b = listener("b");
    exchange->addListener(&a, CString("eq"), -1, -1, -1);
    exchange->addListener(&b, CString("x"), -1, -1, -1);
    // Frame 1 is delivered and frame 2 at 9.0 is held, so that the test can tell stopping, which
    // keeps held frames, from clearing, which drops them.
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, 0.0), meter(2, 9.0)}}}));
    fromAudio("stop-viz", {});
    EXPECT_FALSE(exchange->isStarted());
    // 100 ticks are far beyond the 15 that would count as silence if the exchange were running.
    for (int tick = 0; tick < 100; ++tick)
        ASSERT_EQ(exchange->onOnTimer(), nullptr);
    EXPECT_EQ(a.inactiveCount, 0);
    EXPECT_EQ(exchange->pendingFrameCount(), 1);
    fromAudio("clear-client", {});
    // Clearing also tells b, which was never fed. The silence count would have left such a
    // listener alone.
    EXPECT_EQ(a.inactiveCount, 1);
    EXPECT_EQ(b.inactiveCount, 1);
    EXPECT_EQ(exchange->pendingFrameCount(), 0);
    // Time 10.0 is past the 9.0 of frame 2, so the frame would show up in the log if clearing had
    // left it in the queue.
    fromAudio("viz-data", vizData(10.0, {}));
    EXPECT_EQ(log, (std::vector<std::string>{"a data eq 1", "a inactive", "b inactive"}));
    fromAudio("start-viz", {});
    EXPECT_TRUE(exchange->isStarted());
}

TEST_F(VizExchangeTest, HugeTimeoutSaturatesTheTickCount)
{
    // 1000 ticks a second over 1e12 seconds make 1e15 ticks, far more than 32 bits hold. The count
    // has to stop at the maximum, as wrapping round could give a very short timeout.
    makeExchange("1000", "1e12");
    EXPECT_EQ(exchange->inactiveTicks(), 0xFFFFFFFFu);
}

// ---- Re-entrancy ----

struct ReentryCase
{
    const char* what;
    bool onData; // react in onVizData, else in onVizInactive
    int remover; // which listener removes
    int removed; // which it removes
};

class VizReentryTest : public VizExchangeTest, public testing::WithParamInterface<ReentryCase>
{
};

// Three listeners share one name, and one of them removes and destroys itself or another while the
// exchange is in the middle of telling them. The loop inside the exchange must neither skip a
// remaining listener nor touch the destroyed one.
TEST_P(VizReentryTest, ListenersMayRemoveThemselvesOrOthersInsideCallbacks)
{
    const ReentryCase& c = GetParam();
    makeExchange("30");
    // The test owns these listeners itself, because it has to destroy one in the middle of a
    // callback.
    std::vector<std::unique_ptr<TestListener>> own;
    TestListener* ls[3];
    for (int i = 0; i < 3; ++i)
    {
        own.push_back(std::make_unique<TestListener>("l" + std::to_string(i), log));
        ls[i] = own.back().get();
        exchange->addListener(ls[i], CString("eq"), -1, -1, -1);
    }
    bool done = false;
    ls[c.remover]->action = [&](bool data)
    {
        // The action runs for both kinds of callback, and data says which one it is. The done flag
        // limits it to one removal, since the pointers it uses are stale afterwards.
        if (data != c.onData || done)
            return;
        done = true;
        // Removal has to come before destruction, as the exchange was given a plain pointer to the
        // listener.
        exchange->removeListener(ls[c.removed], CString("eq"));
        // Destroyed at once, as a display that goes away would be.
        own[size_t(c.removed)].reset();
    };
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, 0.0)}}}));
    if (!c.onData)
        fromAudio("clear-client", {});
    EXPECT_TRUE(done) << c.what;
    EXPECT_EQ(exchange->findEntry(ls[c.removed], CString("eq")), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        // Whether the removed listener was told before it went depends on its place in the round,
        // so only the other two are checked.
        if (i == c.removed)
            continue;
        const std::string expected = c.onData ? " data eq 1" : " inactive";
        const bool told = std::find(log.begin(), log.end(), "l" + std::to_string(i) + expected) != log.end();
        EXPECT_TRUE(told) << c.what << ": l" << i;
    }
    // A second frame shows that the registrations survived the change: exactly the two remaining
    // listeners log it.
    fromAudio("viz-data", vizData(2.0, {{"eq", {meter(2, 0.0)}}}));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& s) { return s.find("eq 2") != std::string::npos; }),
              2);
}

const ReentryCase kReentries[] = {
    {"self in data", true, 0, 0},         {"later one in data", true, 0, 2},
    {"earlier one in data", true, 2, 0},  {"self when inactive", false, 1, 1},
    {"other when inactive", false, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, VizReentryTest, testing::ValuesIn(kReentries));

// ---- Rate ----

TEST_F(VizExchangeTest, RateFollowsTheTicksThatReallyArrive)
{
    // A listener that stays active (fed once, a long timeout) keeps the
    // exchange from resting, as playing audio does.
    makeExchange("30", "1000");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    fromAudio("viz-data", vizData(0.0, {{"eq", {meter(1, 0.0)}}}));
    // 300 steps of 1/30 s are ten seconds, time enough for the measured rate to settle near 30.
    for (int i = 0; i < 300; ++i)
        editor->advance(1.0 / 30.0);
    ASSERT_FALSE(base->rates().empty());
    EXPECT_NEAR(base->rates().back(), 30.0, 1.0);
    EXPECT_NEAR(exchange->rate(), 30.0, 1.0);

    // "fps" 10 re-tunes the same timer: ticks every 1/10 s.
    CObject* timer = exchange->timer();
    ASSERT_EQ(exchange->setAttrDouble(CString("fps"), 10.0, true), nullptr);
    // The timer object must be the same one as before, not a replacement.
    EXPECT_EQ(exchange->timer(), timer);
    // The silence of the listener's timeout counts at the new rate: 1000 s.
    EXPECT_EQ(exchange->inactiveTicks(), 10000u);
    for (int i = 0; i < 100; ++i)
        editor->advance(0.1);
    EXPECT_NEAR(base->rates().back(), 10.0, 1.0);
}

TEST_F(VizExchangeTest, WithEveryListenerSilentTheExchangePollsUntilAFrameComes)
{
    makeExchange("60");
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    fromAudio("viz-data", vizData(0.0, {{"eq", {meter(1, 0.0)}}}));
    // Frames stop: the listener is told after half a second, the exchange
    // rests once nothing came for its quiet time. Frames of the harness's clock.
    int frames = 0;
    // The loop is capped at 30 seconds of frames, so an exchange that never rests fails the
    // assertion below instead of hanging the test.
    for (; frames < 60 * 30 && !exchange->isResting(); ++frames)
        editor->advance(1.0 / 60.0);
    ASSERT_TRUE(exchange->isResting()) << "never rested";
    EXPECT_EQ(l.inactiveCount, 1);
    // One frame of slack allows for rounding in the summed steps of 1/60 s.
    EXPECT_GE(frames, int(std::ceil(CVizExchange::kRestAfterQuiet * 60.0)) - 1) << "rested too soon";

    // At rest it still asks the audio side, at the poll.
    const size_t asked = base->rates().size();
    for (int i = 0; i < 60; ++i)
        editor->advance(1.0 / 60.0);
    const double polls = double(base->rates().size() - asked);
    EXPECT_NEAR(polls, 1.0 / CVizExchange::kRestPoll, 1.0);

    // A frame wakes it: the next second asks at the frame rate again.
    fromAudio("viz-data", vizData(100.0, {{"eq", {meter(2, 0.0)}}}));
    EXPECT_FALSE(exchange->isResting());
    const size_t woke = base->rates().size();
    for (int i = 0; i < 60; ++i)
        editor->advance(1.0 / 60.0);
    EXPECT_NEAR(double(base->rates().size() - woke), 60.0, 2.0);
}

TEST_F(VizExchangeTest, TicksAboveTheCeilingSendTheCeiling)
{
    makeExchange("500");
    for (int i = 0; i < 2000; ++i)
    {
        // The clock and the tick are driven by hand, so that ticks really arrive 2 ms apart. That
        // is 500 a second, and the rate sent must still stop at 144.
        editor->clock().advanceSeconds(0.002);
        ASSERT_EQ(exchange->onOnTimer(), nullptr);
    }
    EXPECT_EQ(base->rates().back(), 144.0);
}

TEST_F(VizExchangeTest, QuarterFpsTicksOncePerSecond)
{
    makeExchange("0.25");
    // An fps below 1 is raised to 1, so each second advanced below brings one tick and one
    // request.
    EXPECT_EQ(exchange->fps(), 1.0);
    for (int second = 1; second <= 5; ++second)
    {
        editor->advance(1.0);
        EXPECT_EQ(base->rates().size(), size_t(second));
    }
    for (double r : base->rates())
        EXPECT_GE(r, 1.0);
}

TEST_F(VizExchangeTest, WithoutFpsThereIsNoTimerAndNothingIsRequested)
{
    makeExchange(nullptr);
    EXPECT_EQ(exchange->timer(), nullptr);
    for (int i = 0; i < 20; ++i)
        editor->advance(0.1);
    EXPECT_TRUE(base->rates().empty());
}

TEST_F(VizExchangeTest, InitRegistersWithTheClientAndReleaseLeavesIt)
{
    makeExchange("30");
    EXPECT_EQ(client->vizProcessor(), exchange);
    EXPECT_EQ(base->named("request-export-slot-names").size(), 1u);
    TestListener& l = listener("l");
    exchange->addListener(&l, CString("eq"), -1, -1, -1);
    // Release has to undo both registrations: the client forgets the exchange, and the audio side
    // is told to stop sending. The test uses only the client and the base after this.
    exchange->release();
    EXPECT_EQ(client->vizProcessor(), nullptr);
    EXPECT_EQ(base->named("unlisten-viz").size(), 1u);
    fromAudio("viz-data", vizData(1.0, {{"eq", {meter(1, 0.0)}}}));
    EXPECT_TRUE(log.empty());
}

// ---- Export slot names ----

struct SlotNameCase
{
    // The text is a name, followed by options that are each set off by a backtick.
    const char* stored; // null: the slot has no text
    const char* name;
    int32_t option1, option2;
};

class VizSlotNameTest : public VizExchangeTest, public testing::WithParamInterface<SlotNameCase>
{
};

TEST_P(VizSlotNameTest, StoredTextGivesTheNameAndItsOptions)
{
    const SlotNameCase& c = GetParam();
    makeExchange("30");
    PacketBytes payload;
    // The payload holds a count, then a slot number and a text for each entry. With no stored text
    // the count is 0 and slot 2 stays unnamed.
    payload.put(uint32_t(c.stored ? 1 : 0));
    if (c.stored)
        payload.put(uint32_t(2)).text(c.stored);
    fromAudio("export-slot-names", payload);
    // The stale name and the 99s show that the call overwrites its outputs even when the slot has
    // no text. A missing option reads as -1.
    CString name("stale");
    int32_t o1 = 99, o2 = 99;
    exchange->getExportSlotName(2, name, &o1, &o2);
    EXPECT_EQ(str(name), c.name);
    EXPECT_EQ(o1, c.option1);
    EXPECT_EQ(o2, c.option2);
    // Callers that want only the name may pass null for both options.
    exchange->getExportSlotName(2, name, nullptr, nullptr);
    EXPECT_EQ(str(name), c.name);
}

// In the fourth row the options come in reverse order, 0x10 is read as hexadecimal 16, and the
// later opt1=4 wins over opt1=-2. Empty, unknown and non-numeric options are passed over. A text
// that starts with a backtick has no name before it, so it is kept whole.
const SlotNameCase kSlotNames[] = {
    {"Bass`opt1=3", "Bass", 3, -1},
    {"Bass", "Bass", -1, -1},
    {nullptr, "", -1, -1},
    {"Bass`opt2=0x10`opt1=-2`opt1=4", "Bass", 4, 16},
    {"Bass``opt1=x`colour=1", "Bass", -1, -1},
    {"`opt1=3", "`opt1=3", -1, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, VizSlotNameTest, testing::ValuesIn(kSlotNames));

TEST_F(VizExchangeTest, SlotNameMessagesReplaceTheNamesAndAnnounceThem)
{
    makeExchange("30");
    auto* counter = editor->add(editor->ui, "test:view", "counter");
    counter->listenObject(CString("ui.viz-exchange"), CString("export-slot-names-changed"), CString("tick"));
    // Both entries are for slot 1, so the later text, Bass, is the one that stays.
    fromAudio("export-slot-names",
              PacketBytes().put(uint32_t(2)).put(uint32_t(1)).text("Low").put(uint32_t(1)).text("Bass"));
    ASSERT_NE(exchange->exportSlotText(1), nullptr);
    EXPECT_EQ(str(*exchange->exportSlotText(1)), "Bass");
    // An empty list is a valid message: it removes the old names and is announced too, which makes
    // the second tick.
    fromAudio("export-slot-names", PacketBytes().put(uint32_t(0)));
    EXPECT_EQ(exchange->exportSlotText(1), nullptr);
    const long ticks = std::count(sdtest::journal().begin(), sdtest::journal().end(), "counter tick");
    EXPECT_EQ(ticks, 2);
    // A message that breaks after its count is not announced.
    fromAudio("export-slot-names",
              PacketBytes().put(uint32_t(2)).put(uint32_t(5)).text("Mid").put(uint32_t(6)));
    EXPECT_EQ(std::count(sdtest::journal().begin(), sdtest::journal().end(), "counter tick"), 2);
}

} // namespace
