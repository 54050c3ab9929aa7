#include "SharedDataTestSupport.h"

#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>

using namespace zun;
using namespace sdtest;

namespace
{

class UpdateTimerTest : public SharedDataTest
{
protected:
    CUpdateTimer* timer(Editor& e, const char* name, std::vector<std::pair<const char*, const char*>> attrs)
    {
        return static_cast<CUpdateTimer*>(e.add(e.ui, "ui:update-timer", name, std::move(attrs)));
    }
    // A view that journals the timer's ticks as "<view> tick".
    CTestView* listener(Editor& e, CUpdateTimer* t, const char* name)
    {
        CTestView* v = e.view(e.ui, name);
        v->listenObject(t->getFullName(), CString("tick"), CString("tick"));
        return v;
    }
};

struct ConversionCase
{
    const char* attr;
    const char* value;
    int32_t ms;
};

class UpdateTimerConversionTest : public UpdateTimerTest, public testing::WithParamInterface<ConversionCase>
{
};

TEST_P(UpdateTimerConversionTest, GivesWholeMillisecondsAndItsGroup)
{
    const ConversionCase& c = GetParam();
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{c.attr, c.value}});
    EXPECT_EQ(t->interval(), c.ms);
    CUpdateTimerGroup* g = e.shared->timerGroup(c.ms);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getAttrInt("interval"), c.ms);
    auto* system = dynamic_cast<CTimerQueued*>(g->systemTimer());
    ASSERT_NE(system, nullptr);
    EXPECT_DOUBLE_EQ(system->interval(), c.ms * 0.001);
}

const ConversionCase kConversions[] = {
    {"fps", "60", 17},
    {"fps", "30", 33},
    {"fps", "2000", 1},
    {"fps", "0", 1000000},
    {"fps", "fast", 1000000},
    {"interval", "0.0015", 2},
    {"interval", "0.0004", 1},
    {"interval", "0", 1},
    {"interval", "-3", 1},
    {"interval", "0.25", 250},
    // Beyond i32 milliseconds the interval holds at the largest.
    {"interval", "1e10", std::numeric_limits<int32_t>::max()},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTimerConversionTest, testing::ValuesIn(kConversions));

TEST_F(UpdateTimerTest, SameMillisecondsShareOneGroupAndOneMainLoopTimer)
{
    Editor e;
    CUpdateTimer* a = timer(e, "a", {{"fps", "60"}});
    CUpdateTimer* b = timer(e, "b", {{"interval", "0.017"}});
    EXPECT_EQ(e.shared->timerGroupCount(), 1);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 1);
    CUpdateTimerGroup* g = e.shared->timerGroup(17);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->timerCount(), 2);
    timer(e, "c", {{"fps", "30"}});
    EXPECT_EQ(e.shared->timerGroupCount(), 2);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 2);
    (void)a, (void)b;
}

TEST_F(UpdateTimerTest, TicksInAscendingOrderThenJoiningOrder)
{
    Editor e;
    const char* names[] = {"a", "b", "c", "d"};
    const char* orders[] = {"0", "0", "1", "-1000"};
    CUpdateTimer* timers[4];
    for (int i = 0; i < 4; ++i)
    {
        timers[i] = timer(e, names[i], {{"order-asc", orders[i]}, {"fps", "60"}});
        listener(e, timers[i], (std::string("on-") + names[i]).c_str());
    }
    const std::vector<std::string> expected = {"on-d tick", "on-a tick", "on-b tick", "on-c tick"};
    e.advance(0.017);
    EXPECT_EQ(journal(), expected);

    // The same interval again (as seconds) leaves a where it stands.
    journal().clear();
    EXPECT_EQ(timers[0]->setAttr(CString("interval"), CString("0.017"), true), nullptr);
    e.advance(0.017);
    EXPECT_EQ(journal(), expected);

    // A real move re-joins: a now ticks last among the order 0 timers.
    journal().clear();
    EXPECT_EQ(timers[0]->setInterval(20), nullptr);
    EXPECT_EQ(timers[0]->setInterval(17), nullptr);
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-d tick", "on-b tick", "on-a tick", "on-c tick"}));
}

TEST_F(UpdateTimerTest, LastTimerLeavingReleasesTheGroupAndItsMainLoopTimer)
{
    Editor e;
    CUpdateTimer* a = timer(e, "a", {{"fps", "60"}});
    CUpdateTimer* b = timer(e, "b", {{"fps", "60"}});
    CUpdateTimerGroup* first = e.shared->timerGroup(17);
    a->release();
    EXPECT_EQ(e.shared->timerGroup(17), first);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 1);
    b->release();
    EXPECT_EQ(e.shared->timerGroupCount(), 0);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 0);
    EXPECT_EQ(e.shared->childCount(), 0);

    timer(e, "c", {{"fps", "60"}});
    EXPECT_NE(e.shared->timerGroup(17), nullptr);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 1);
}

TEST_F(UpdateTimerTest, SixtyPerSecondTicksSixtyTimesASecond)
{
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", "60"}});
    listener(e, t, "on-t");
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    // Its group is keyed by 17 whole milliseconds, yet the ticks keep to 60 a
    // second (1000 / 17 would be 58.8).
    EXPECT_NEAR(double(journal().size()), 60.0, 0.5);
}

TEST_F(UpdateTimerTest, TimerRemovedByAnotherTickIsNotTicked)
{
    Editor e;
    CUpdateTimer* first = timer(e, "first", {{"order-asc", "-1"}, {"fps", "60"}});
    CUpdateTimer* second = timer(e, "second", {{"fps", "60"}});
    CTestView* v = listener(e, first, "on-first");
    listener(e, second, "on-second");
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        if (second)
            second->release();
        second = nullptr;
        return nullptr;
    };
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-first tick"}));
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-first tick", "on-first tick"}));
}

TEST_F(UpdateTimerTest, ListenerErrorEndsTheExpiryAndTheNextStartsAgain)
{
    Editor e;
    CUpdateTimer* first = timer(e, "first", {{"order-asc", "-1"}, {"fps", "60"}});
    CUpdateTimer* second = timer(e, "second", {{"fps", "60"}});
    CTestView* v = listener(e, first, "on-first");
    listener(e, second, "on-second");
    bool fail = true;
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        return fail ? raiseError("@zunstr_Test_fail Tick refused.") : nullptr;
    };
    CLogCapture log;
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-first tick"}));
    fail = false;
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-first tick", "on-first tick", "on-second tick"}));
}

// The window opener's pattern: the only timer of its interval goes from inside its
// own tick. The group must outlive its walk, and the interval's next timer gets a
// new group (ASan watches the walk).
TEST_F(UpdateTimerTest, LastTimerReleasedInsideItsOwnTickLeavesANewGroupForTheNext)
{
    Editor e;
    CUpdateTimer* t = timer(e, "only", {{"fps", "60"}});
    CTestView* v = listener(e, t, "opener");
    CUpdateTimerGroup* old = e.shared->timerGroup(17);
    CObject* oldSystemTimer = old->systemTimer();
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        if (t)
            t->release();
        t = nullptr;
        return nullptr;
    };
    e.advance(0.017);
    EXPECT_EQ(journal(), (std::vector<std::string>{"opener tick"}));
    EXPECT_EQ(e.shared->timerGroup(17), nullptr);

    CUpdateTimer* next = timer(e, "next", {{"fps", "60"}});
    CUpdateTimerGroup* fresh = e.shared->timerGroup(17);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->getFullName(), CString("ui.window-shared-data.group-timer"));
    EXPECT_NE(fresh->systemTimer(), oldSystemTimer);
    listener(e, next, "on-next");
    journal().clear();
    EXPECT_EQ(e.shared->childCount(), 2); // the old group waits for its bridged release
    e.advance(0.017);                     // which runs with this pump
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-next tick"}));
    ASSERT_EQ(e.shared->childCount(), 1);
    EXPECT_EQ(e.shared->child(0), fresh);
    EXPECT_EQ(e.context->manualLoop().timerCount(), 1);
}

TEST_F(UpdateTimerTest, TimerMovingAwayInsideItsOwnTickKeepsTheWalkSafe)
{
    Editor e;
    CUpdateTimer* t = timer(e, "mover", {{"fps", "60"}});
    CTestView* v = listener(e, t, "on-mover");
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        return t->setInterval(40);
    };
    e.advance(0.017);
    EXPECT_EQ(e.shared->timerGroup(17), nullptr);
    ASSERT_NE(e.shared->timerGroup(40), nullptr);
    v->action = nullptr;
    journal().clear();
    e.advance(0.040);
    EXPECT_EQ(journal(), (std::vector<std::string>{"on-mover tick"}));
    EXPECT_EQ(e.context->manualLoop().timerCount(), 1);
}

TEST_F(UpdateTimerTest, MissingGroupTemplateFailsTheSetterAndKeepsTheInterval)
{
    Editor e;
    // A shared object without the group's template.
    CObject* empty = new CObject;
    empty->initRoot(nullptr);
    CObject* saved = g_sharedObject;
    g_sharedObject = empty;
    CObject* child = nullptr;
    ASSERT_EQ(e.ui->addChild(child, CString("ui:update-timer"), CString("t"), false), nullptr);
    auto* t = static_cast<CUpdateTimer*>(child);
    ASSERT_EQ(t->init(), nullptr);
    EXPECT_EQ(errorText(t->setAttr(CString("fps"), CString("60"), true)),
              "Run-time template 'ui:update-timer-group' does not exist.\n");
    g_sharedObject = saved;
    empty->release();
    EXPECT_EQ(t->interval(), 17);
    EXPECT_EQ(e.shared->timerGroupCount(), 0);
    EXPECT_EQ(e.shared->childCount(), 0);
}

// \name Pacing of rates that are no whole milliseconds

struct PacingCase
{
    const char* what;
    const char* fps;
    double step;    // seconds the clock moves between pumps of the loop
    double stallAt; // a pump that comes this late once (0: none)
    double stall;   // by this many seconds
};

void PrintTo(const PacingCase& c, std::ostream* os)
{
    *os << c.what;
}

class UpdateTimerPacingTest : public UpdateTimerTest, public testing::WithParamInterface<PacingCase>
{
};

// Over 3 s of a loop that runs its due timers every step: the timer ticks
// fps times a second (not at the rate of its rounded milliseconds), each tick
// close to its point on the grid of the exact period from the first tick (so
// nothing drifts), and a stalled loop costs the ticks it missed, not a burst.
TEST_P(UpdateTimerPacingTest, KeepsTheExactRateWithoutDrift)
{
    const PacingCase& c = GetParam();
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", c.fps}});
    CTestView* v = listener(e, t, "on");
    std::vector<double> ticks;
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        ticks.push_back(double(e.clock().nowNanos()) * 1e-9);
        return nullptr;
    };
    const double start = double(e.clock().nowNanos()) * 1e-9;
    bool stalled = false;
    while (double(e.clock().nowNanos()) * 1e-9 - start < 3.0)
    {
        const double now = double(e.clock().nowNanos()) * 1e-9 - start;
        if (c.stall > 0.0 && !stalled && now >= c.stallAt)
        {
            stalled = true;
            e.advance(c.stall);
        }
        else
            e.advance(c.step);
    }
    ASSERT_GE(ticks.size(), 2u) << c.what;
    const double period = 1.0 / std::atof(c.fps);
    const double span = ticks.back() - ticks.front();
    const double missed = c.stall > 0.0 ? std::floor(c.stall / period) : 0.0;
    // Every point of the grid in the span had its tick, but those a stall hid.
    EXPECT_NEAR(double(ticks.size() - 1), std::round(span / period) - missed, 1.0) << c.what;
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const double k = std::round((ticks[i] - ticks.front()) / period);
        const double off = ticks[i] - (ticks.front() + k * period);
        // Early by the loop's rounding at most, late by one step (or the stall).
        EXPECT_GE(off, -CUpdateTimerGroup::kEarlyTolerance - 1e-9) << c.what << " tick " << i;
        if (!(c.stall > 0.0 && ticks[i] - start >= c.stallAt &&
              ticks[i] - start < c.stallAt + c.stall + 0.001))
        {
            EXPECT_LE(off, c.step + 1e-9) << c.what << " tick " << i;
        }
        if (i > 0)
        {
            EXPECT_GT(ticks[i] - ticks[i - 1], 0.5 * period) << c.what << " tick " << i;
        }
    }
}

const PacingCase kPacing[] = {
    {"60 per second on a 1 ms loop", "60", 0.001, 0.0, 0.0},
    {"30 per second on a 1 ms loop", "30", 0.001, 0.0, 0.0},
    {"60 per second on a 0.25 ms loop", "60", 0.00025, 0.0, 0.0},
    {"60 per second, the loop stalls 100 ms", "60", 0.001, 1.0, 0.1},
};
INSTANTIATE_TEST_SUITE_P(Cases, UpdateTimerPacingTest, testing::ValuesIn(kPacing));

// A whole-millisecond rate keeps its main-loop timer as it was: no pacing.
TEST_F(UpdateTimerTest, WholeMillisecondRatesAreNotPaced)
{
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", "50"}});
    listener(e, t, "on");
    CUpdateTimerGroup* g = e.shared->timerGroup(20);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->pacedPeriod(), 0.0);
    for (int i = 0; i < 10; ++i)
        e.advance(0.020);
    EXPECT_EQ(journal().size(), 10u);
    EXPECT_DOUBLE_EQ(dynamic_cast<CTimerQueued*>(g->systemTimer())->interval(), 0.020);
    // 60 per second is paced at its exact period.
    CUpdateTimer* u = timer(e, "u", {{"fps", "60"}});
    ASSERT_NE(e.shared->timerGroup(17), nullptr);
    EXPECT_DOUBLE_EQ(e.shared->timerGroup(17)->pacedPeriod(), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(u->period(), 1.0 / 60.0);
}

// Ten simulated seconds at 60 frames a second whose every frame costs 12 ms
// of the tick: 600 ticks, and the last still sits on the grid of the first, so
// neither the whole milliseconds of the loop nor the frames' own time drift it.
TEST_F(UpdateTimerTest, SixtyFramesASecondOverTenSecondsDoNotDrift)
{
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", "60"}});
    CTestView* v = listener(e, t, "on");
    std::vector<double> ticks;
    v->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        ticks.push_back(double(e.clock().nowNanos()) * 1e-9);
        e.clock().advanceSeconds(0.012);
        return nullptr;
    };
    const double start = double(e.clock().nowNanos()) * 1e-9;
    while (double(e.clock().nowNanos()) * 1e-9 - start < 10.0)
        e.advance(0.0005);
    ASSERT_GE(ticks.size(), 2u);
    const double period = 1.0 / 60.0;
    EXPECT_NEAR(double(ticks.size()), 600.0, 1.0);
    const double last = ticks.back() - ticks.front();
    const double k = std::round(last / period);
    EXPECT_NEAR(last, k * period, 0.001) << "the ticks drifted off the grid";
    EXPECT_NEAR(k, double(ticks.size() - 1), 0.5) << "a point of the grid had no tick";
}

// A loop that runs the timer more often than asked (a host that fires every
// timer at each turn of its loop) has every call delivered, so nothing a tick
// would apply or draw waits for a point of the grid; the grid keeps its points,
// and the ticks of the group's own timer stay on it.
TEST_F(UpdateTimerTest, ExtraCallsOfTheLoopAreDeliveredAndTheGridStays)
{
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", "60"}});
    std::vector<double> ticks;
    listener(e, t, "on")->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        ticks.push_back(double(e.clock().nowNanos()) * 1e-9);
        return nullptr;
    };
    CUpdateTimerGroup* g = e.shared->timerGroup(17);
    ASSERT_NE(g, nullptr);
    e.advance(0.017);
    ASSERT_EQ(ticks.size(), 1u);
    const double first = ticks[0], period = 1.0 / 60.0;
    size_t extra = 0;
    std::vector<double> own;
    for (int ms = 0; ms < 2000; ++ms)
    {
        const size_t before = ticks.size();
        e.advance(0.001);
        if (ticks.size() > before)
            own.push_back(ticks.back());
        // Every 3 ms the host's loop calls the timer as well.
        if (ms % 3 == 1)
        {
            const size_t at = ticks.size();
            ASSERT_EQ(g->onSystemTimerTick(), nullptr);
            ASSERT_EQ(ticks.size(), at + 1) << "a call of the loop was held back at " << ms << " ms";
            ++extra;
        }
    }
    EXPECT_EQ(extra, 667u);
    ASSERT_FALSE(own.empty());
    // The group's own timer still comes at the points of the grid: with a call
    // every 3 ms some points are taken by those calls, but none of its ticks
    // is off the grid by more than the loop's rounding and step.
    for (double at : own)
    {
        const double k = std::round((at - first) / period);
        EXPECT_NEAR(at, first + k * period, 0.0015 + 1e-9) << "a tick off the grid";
    }
    // And once the extra calls stop, 60 a second on the same grid.
    const size_t before = ticks.size();
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    EXPECT_NEAR(double(ticks.size() - before), 60.0, 1.0);
    const double k = std::round((ticks.back() - first) / period);
    EXPECT_NEAR(ticks.back(), first + k * period, 0.0015 + 1e-9);
}

// What input changes between two frames is drawn at the next frame: for an
// invalidation at any phase of the frame, the next tick comes within one
// period (and the loop's step), and no tick is put off by one that was not
// delivered.
TEST_F(UpdateTimerTest, AChangeBetweenFramesIsDrawnAtTheNextFrame)
{
    Editor e;
    CUpdateTimer* t = timer(e, "render", {{"fps", "60"}});
    CUpdateTimer* poll = timer(e, "poll", {{"fps", "30"}});
    listener(e, poll, "on-poll");
    bool dirty = false;
    double changedAt = 0.0, worst = 0.0;
    int drawn = 0;
    listener(e, t, "on-render")->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        if (dirty)
        {
            worst = std::max(worst, double(e.clock().nowNanos()) * 1e-9 - changedAt);
            dirty = false;
            ++drawn;
        }
        return nullptr;
    };
    const double period = 1.0 / 60.0, step = 0.0005;
    // Settle on the grid, then change something at 97 phases across frames.
    for (int i = 0; i < 100; ++i)
        e.advance(step);
    for (int change = 0; change < 97; ++change)
    {
        // A prime number of steps between changes: every phase of the frame.
        for (int i = 0; i < 37; ++i)
            e.advance(step);
        dirty = true;
        changedAt = double(e.clock().nowNanos()) * 1e-9;
        for (int i = 0; i < 80 && dirty; ++i)
            e.advance(step);
        ASSERT_FALSE(dirty) << "change " << change << " was never drawn";
    }
    EXPECT_EQ(drawn, 97);
    EXPECT_LE(worst, period + step + 1e-9);
    EXPECT_GT(worst, period - CUpdateTimerGroup::kEarlyTolerance - 2.0 * step)
        << "the phases were not all tried";
}

// Ticks the listener of a timer has journalled ("<view> tick").
int ticksOf(const char* view)
{
    const std::string line = std::string(view) + " tick";
    return int(std::count(journal().begin(), journal().end(), line));
}

TEST_F(UpdateTimerTest, ARestingGroupLeavesTheLoopAndAWakeTicksAtOnceThenAtTheRate)
{
    Editor e;
    CUpdateTimer* t = timer(e, "t", {{"fps", "60"}});
    listener(e, t, "on-t");
    e.advance(0.017);
    ASSERT_EQ(ticksOf("on-t"), 1);

    t->rest();
    EXPECT_TRUE(t->isResting());
    EXPECT_EQ(e.shared->timerGroup(17)->rate(), CUpdateTimerGroup::Rate::kStopped);
    // Nothing left on the loop that could wake it.
    EXPECT_EQ(e.context->manualLoop().timerCount(), 0);
    for (int ms = 0; ms < 2000; ++ms)
        e.advance(0.001);
    EXPECT_EQ(ticksOf("on-t"), 1);

    // Woken between frames: its tick comes in the next millisecond, not a
    // frame later, and the rate of 60 a second follows.
    e.advance(0.0004);
    t->wake();
    EXPECT_EQ(e.shared->timerGroup(17)->rate(), CUpdateTimerGroup::Rate::kFull);
    e.advance(0.001);
    EXPECT_EQ(ticksOf("on-t"), 2);
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    EXPECT_NEAR(double(ticksOf("on-t")), 62.0, 1.0);
}

TEST_F(UpdateTimerTest, WhileEveryMemberRestsTheGroupRunsAtTheShortestPollAndTicksOnlyPollers)
{
    Editor e;
    CUpdateTimer* poller = timer(e, "poller", {{"fps", "60"}});
    CUpdateTimer* sleeper = timer(e, "sleeper", {{"fps", "60"}});
    CUpdateTimer* slower = timer(e, "slower", {{"fps", "60"}});
    listener(e, poller, "on-poller");
    listener(e, sleeper, "on-sleeper");
    listener(e, slower, "on-slower");
    poller->rest(0.1);
    sleeper->rest();
    slower->rest(0.25);
    EXPECT_EQ(e.shared->timerGroup(17)->rate(), CUpdateTimerGroup::Rate::kPoll);
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    // The group runs at the shortest poll; its ticks go to the members that
    // poll (a poll is a floor: the slower poller hears each of them too).
    EXPECT_NEAR(double(ticksOf("on-poller")), 10.0, 1.0);
    EXPECT_EQ(ticksOf("on-slower"), ticksOf("on-poller"));
    EXPECT_EQ(ticksOf("on-sleeper"), 0);

    // One member awake: the whole group is back at 60 a second.
    journal().clear();
    sleeper->wake();
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    EXPECT_NEAR(double(ticksOf("on-sleeper")), 61.0, 1.0);
    EXPECT_EQ(ticksOf("on-poller"), ticksOf("on-sleeper"));
}

class UpdateTimerWakeOrderTest : public UpdateTimerTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(UpdateTimerWakeOrderTest, AMemberWokenInAnExpiryIsTickedInIt)
{
    // As the exchange's frames or the connector's messages wake the render
    // timer: both in one expiry, whether the waker's turn comes before or after.
    Editor e;
    CUpdateTimer* data = timer(e, "data", {{"order-asc", GetParam()}, {"fps", "60"}});
    CUpdateTimer* render = timer(e, "render", {{"fps", "60"}});
    listener(e, render, "on-render");
    bool news = false;
    listener(e, data, "on-data")->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        if (news)
            render->wake();
        news = false;
        return nullptr;
    };
    data->rest(0.1);
    render->rest();
    for (int ms = 0; ms < 300; ++ms)
        e.advance(0.001);
    ASSERT_EQ(ticksOf("on-render"), 0);
    const int polls = ticksOf("on-data");
    ASSERT_GT(polls, 0);
    news = true;
    while (ticksOf("on-data") == polls)
        e.advance(0.001);
    EXPECT_EQ(ticksOf("on-render"), 1) << "the woken member waited for another expiry";
    EXPECT_EQ(journal().back(), "on-render tick");
}

// The waker ticks before the render timer, and after it.
INSTANTIATE_TEST_SUITE_P(Orders, UpdateTimerWakeOrderTest, testing::Values("-1000", "5"));

TEST_F(UpdateTimerTest, ATimerThatRestsWhenIdleStopsAfterATickNobodyWokeItIn)
{
    Editor e;
    CUpdateTimer* t = timer(e, "fade", {{"fps", "30"}, {"rests-when-idle", "true"}});
    int stepsLeft = 3;
    listener(e, t, "on-fade")->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        if (stepsLeft > 0 && --stepsLeft > 0)
            t->wake();
        return nullptr;
    };
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    // Three steps of work, the last of which woke nobody: then silence.
    EXPECT_EQ(ticksOf("on-fade"), 3);
    EXPECT_TRUE(t->isResting());
    EXPECT_EQ(e.context->manualLoop().timerCount(), 0);

    // New work wakes it ("rest" set negative, as owners that know it by name do).
    stepsLeft = 2;
    EXPECT_EQ(t->setAttrDouble(CString("rest"), -1.0, true), nullptr);
    for (int ms = 0; ms < 1000; ++ms)
        e.advance(0.001);
    EXPECT_EQ(ticksOf("on-fade"), 5);
    EXPECT_TRUE(t->isResting());
}

class IntervalTimerTest : public SharedDataTest
{
};

TEST_F(IntervalTimerTest, NeverTicksSoonerThanItsIntervalOverSixtyHertzRenders)
{
    Editor e;
    e.window("win", "ui.root");
    CTestView* root = e.view(e.ui, "root", {{"window", "ui.win"}});
    CTestView* inner = e.view(root, "inner");
    auto* t = static_cast<CIntervalTimer*>(e.add(inner, "ui:interval-timer", "timer", {{"interval", "0.5"}}));
    inner->listenObject(t->getFullName(), CString("tick"), CString("tick"));
    CObject* win = e.ui->findChild(CString("win"));

    std::vector<uint64_t> ticks;
    inner->action = [&](const std::string&, CAttrMap&) -> CError*
    {
        ticks.push_back(e.clock().nowNanos());
        return nullptr;
    };
    const uint64_t start = e.clock().nowNanos();
    for (int frame = 1; frame <= 180; ++frame)
    {
        e.clock().advanceNanos(16666667);
        ASSERT_EQ(win->sendEvent(CString("render"), false), nullptr);
    }
    // 3 s of frames: a tick at every 30th frame, the first on or after 0.5 s.
    ASSERT_EQ(ticks.size(), 6u);
    uint64_t previous = start;
    for (uint64_t at : ticks)
    {
        EXPECT_GE(at - previous, 500000000u);
        EXPECT_LT(at - previous, 500000000u + 16666667u);
        previous = at;
    }
}

TEST_F(IntervalTimerTest, ZeroIntervalTicksAtEveryRender)
{
    Editor e;
    e.window("win", "ui.root");
    CTestView* root = e.view(e.ui, "root", {{"window", "ui.win"}});
    auto* t = e.add(root, "ui:interval-timer", "timer");
    root->listenObject(t->getFullName(), CString("tick"), CString("tick"));
    CObject* win = e.ui->findChild(CString("win"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(win->sendEvent(CString("render"), false), nullptr);
    EXPECT_EQ(journal().size(), 3u);
}

TEST_F(IntervalTimerTest, OutsideAViewStaysSilentWithoutALogLine)
{
    Editor e;
    e.window("win", "ui.root");
    CLogCapture log;
    CObject* holder = e.add(e.ui, "core:object", "holder");
    CObject* t = e.add(holder, "ui:interval-timer", "timer");
    CTestView* probe = e.view(e.ui, "probe");
    probe->listenObject(t->getFullName(), CString("tick"), CString("tick"));
    CObject* win = e.ui->findChild(CString("win"));
    ASSERT_EQ(win->sendEvent(CString("render"), false), nullptr);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(IntervalTimerTest, ViewWithoutWindowLogsAndStaysSilent)
{
    Editor e;
    CLogCapture log;
    CTestView* root = e.view(e.ui, "root");
    e.add(root, "ui:interval-timer", "timer");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "No parent CView for the interval timer! // ui.root.timer");
}

} // namespace
