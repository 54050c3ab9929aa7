/*
 * Drives timers with a hand-moved clock and a hand-pumped run loop, so no real time passes and
 * tick counts are exact. Advancing the clock and pumping lets a timer expire and raise its tick
 * event. The root's bridge posts that event back to the loop, and the bridge handler then delivers
 * it to a probe that writes a line to a shared journal. The fixture sets up bridge and main loop
 * before a test adds its timer, and takes the object tree down before it removes the loop.
 */
#include "ObjectFixture.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CManualRunLoop.h"

#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace zun::platform;
using zuntest::CProbe;
using zuntest::str;

namespace
{

// The bridge of the main thread's objects: posted events wait in the run loop.
class CLoopBridge : public CObjectEventBridge
{
public:
    explicit CLoopBridge(CRunLoop& loop)
        : m_loop(loop)
    {
    }

    CError* postEvent(CAttrMap& args) override
    {
        if (fail)
            return raiseError("@zunstr_CLoopBridge_postEvent Bridge closed.");
        // The posted closure runs after this call has returned, so it owns a copy of the arguments
        // instead of a reference to the caller's map.
        auto copy = std::make_shared<CAttrMap>(args);
        // Nobody waits for the delivery's result by then, so its error is deleted. A false from
        // post means the loop did not take the closure, and the caller gets an error instead.
        if (!m_loop.post([this, copy] { deleteError(handler->runBridgedEvent(*copy)); }))
            return raiseError("@zunstr_CLoopBridge_postEvent Loop closed.");
        return nullptr;
    }

    CObjectEventBridgeHandler* handler = nullptr;
    // While set, postEvent returns an error before anything reaches the loop.
    bool fail = false;

private:
    CRunLoop& m_loop;
};

void registerOnce(const char* name, const CCreatorEntry* table)
{
    // SetUp runs for each test while registrations last from one test to the next, so a name
    // already known is skipped.
    if (findCreator(CString(name)))
        return;
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr);
    deleteError(e);
}

class TimerTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        static const CCreatorEntry timers[] = {
            {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable}, kEndOfCreators};
        static const CCreatorEntry handlers[] = {
            creatorEntry<CObjectEventBridgeHandler>("test:timer-bridge-handler"), kEndOfCreators};
        registerOnce("core:timer", timers);
        registerOnce("test:timer-bridge-handler", handlers);
        bridge.handler =
            static_cast<CObjectEventBridgeHandler*>(add(root, "test:timer-bridge-handler", "bridge"));
        root->setOwnEventBridge(&bridge, CThreadId::current());
        setMainRunLoop(&loop);
        probe = static_cast<CProbe*>(add(root, "test:probe", "probe"));
        // The journal is static and would carry lines over from earlier tests. It is cleared last,
        // so building the tree leaves nothing in it.
        CProbe::journal.clear();
    }
    void TearDown() override
    {
        // The tree goes first, and its timers with it. The count of 0 then proves that each gave
        // up its loop timer, and only after that is the loop withdrawn.
        ObjectTreeFixture::TearDown();
        EXPECT_EQ(loop.timerCount(), 0);
        setMainRunLoop(nullptr);
    }

    CTimerQueued* addTimer(std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return static_cast<CTimerQueued*>(add(root, "core:timer", "timer", std::move(attrs)));
    }
    // Moves time on in steps a quarter of the interval long, pumping after each.
    void run(double seconds, double interval)
    {
        // Adding 0.5 rounds to the nearest step: 1.05 s at an interval of 0.1 s is 42 steps of
        // 0.025 s. With steps this short, no pump has more than one expiry to catch up on.
        const int steps = int(seconds / (interval / 4) + 0.5);
        for (int i = 0; i < steps; ++i)
        {
            clock.advanceSeconds(interval / 4);
            loop.pump();
        }
    }
    void runMs(int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            // One millisecond in whole nanoseconds, so no rounding builds up and a test can name
            // the exact millisecond of a tick.
            clock.advanceNanos(1000000);
            loop.pump();
        }
    }
    static int count(const char* line)
    {
        return int(std::count(CProbe::journal.begin(), CProbe::journal.end(), std::string(line)));
    }

    // The order of these three matters: the loop refers to the clock and the bridge to the loop,
    // so each must be built after the one it uses.
    CManualClock clock{1000};
    CManualRunLoop loop{clock};
    CLoopBridge bridge{loop};
    CProbe* probe = nullptr;
};

struct ClampCase
{
    const char* attr;
    const char* value;
    double interval;
};

class TimerClampTest : public TimerTest, public testing::WithParamInterface<ClampCase>
{
};

TEST_P(TimerClampTest, RateAndIntervalAreHeldToTheirRanges)
{
    CTimerQueued* timer = addTimer({{GetParam().attr, GetParam().value}});
    EXPECT_DOUBLE_EQ(timer->interval(), GetParam().interval);
    EXPECT_TRUE(timer->isInstalled());
    EXPECT_EQ(loop.timerCount(), 1);
}

// A rate is held to 0.001 to 1000 and the interval is its inverse: 2.5 gives 0.4 s, 5000 is cut to
// 1000 and gives 0.001 s. Text that is no number acts like 0, which means the longest interval for
// fps but the shortest for interval. An interval set directly may exceed 1000 s, as 3600 does.
const ClampCase kClampCases[] = {
    {"fps", "60", 1.0 / 60.0},  {"fps", "2.5", 0.4},      {"fps", "0", 1000.0},
    {"fps", "-5", 1000.0},      {"fps", "abc", 1000.0},   {"fps", "0.001", 1000.0},
    {"fps", "0.0005", 1000.0},  {"fps", "5000", 0.001},   {"fps", "1000", 0.001},
    {"interval", "0.5", 0.5},   {"interval", "0", 0.001}, {"interval", "-1", 0.001},
    {"interval", "3600", 3600}, {"interval", "x", 0.001}, {"interval", "0.0001", 0.001},
};
INSTANTIATE_TEST_SUITE_P(Values, TimerClampTest, testing::ValuesIn(kClampCases));

TEST_F(TimerTest, WithoutRateOrIntervalThereIsNoTimer)
{
    CTimerQueued* timer = addTimer({{"is-high-precision", "true"}});
    probe->listenObject("timer", "tick", "ping");
    // An interval of 0 means that none was ever set. Setting the attribute to 0 gives 0.001
    // instead and installs a timer.
    EXPECT_EQ(timer->interval(), 0.0);
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(loop.timerCount(), 0);
    runMs(2000);
    EXPECT_TRUE(CProbe::journal.empty());
}

struct RateCase
{
    double fps;
    double heldFps; // the rate the timer runs at
    int ticks;
};

class TimerRateTest : public TimerTest, public testing::WithParamInterface<RateCase>
{
};

// Half an interval past the last expected tick, so rounding cannot move a tick
// across the end.
TEST_P(TimerRateTest, OneTickPerInterval)
{
    const RateCase rc = GetParam();
    // The temporary string lives until the whole call has ended. Storing its c_str in a variable
    // first would leave a dangling pointer.
    addTimer({{"fps", std::to_string(rc.fps).c_str()}});
    probe->listenObject("timer", "tick", "ping");
    // At 10 fps this runs (10 + 0.5) / 10 = 1.05 s, with ticks at 0.1 to 1.0 s. At 0.5 fps it runs
    // 7 s, with ticks at 2, 4 and 6 s.
    run((rc.ticks + 0.5) / rc.heldFps, 1.0 / rc.heldFps);
    EXPECT_EQ(count("ping probe"), rc.ticks);
    EXPECT_EQ(int(CProbe::journal.size()), rc.ticks);
}

const RateCase kRateCases[] = {
    {10, 10, 10}, {60, 60, 60}, {1000, 1000, 250}, {5000, 1000, 250}, {0.5, 0.5, 3}};
INSTANTIATE_TEST_SUITE_P(Rates, TimerRateTest, testing::ValuesIn(kRateCases));

TEST_F(TimerTest, TickCarriesOnlyTheSenderAndDeliveryArguments)
{
    addTimer({{"fps", "100"}});
    std::vector<std::string> seen;
    probe->action = [&](CAttrMap& args) -> CError*
    {
        for (auto& node : args)
            seen.push_back(str(node.key) + "=" + str(node.value.getString()));
        return nullptr;
    };
    probe->listenObject("timer", "tick", "action");
    runMs(10);
    // The comparison covers the order too, so it relies on the map yielding its keys
    // alphabetically. Ten milliseconds at 100 fps is a single tick, hence one set of arguments.
    EXPECT_EQ(seen, (std::vector<std::string>{"event-name=tick", "listener=probe",
                                              "listener-id=" + std::to_string(probe->objectId()),
                                              "listener-proc=action", "sender=timer"}));
}

// A bridge that keeps what is posted until the test hands it over.
class CHeldBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap& args) override
    {
        held.push_back(args);
        return nullptr;
    }
    std::vector<CAttrMap> held;
};

TEST_F(TimerTest, ListenersRunOnlyThroughTheirBridgeAfterTheExpiry)
{
    CHeldBridge held;
    root->setOwnEventBridge(&held, CThreadId::current());
    addTimer({{"fps", "100"}});
    probe->listenObject("timer", "tick", "ping");
    runMs(10);
    // The expiry has happened and returned; the listener has not run yet.
    EXPECT_TRUE(CProbe::journal.empty());
    ASSERT_EQ(held.held.size(), 1u);
    deleteError(bridge.handler->runBridgedEvent(held.held[0]));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"ping probe"}));
    // The held bridge is a local that dies before TearDown, so the root must not be left pointing
    // to it.
    root->setOwnEventBridge(&bridge, CThreadId::current());
}

TEST_F(TimerTest, SameRateKeepsTheTimerAnotherRateReplacesIt)
{
    CTimerQueued* timer = addTimer({{"fps", "10"}});
    probe->listenObject("timer", "tick", "ping");
    runMs(50);
    expectOk(timer->setAttr("fps", "10", true));
    expectOk(timer->setAttr("interval", "0.1", true)); // the same interval, another attribute
    // Now at 100 ms. Had either call at 50 ms replaced the timer, its first tick would have moved
    // to 150 ms and the count would still be 0.
    runMs(50);
    EXPECT_EQ(count("ping probe"), 1); // still at 100 ms
    // At 100 ms a new rate: the next tick one full new interval later, at 300 ms.
    expectOk(timer->setAttr("fps", "5", true));
    // Reaches 299 ms, past the tick the old rate would have given at 200 ms, so an unchanged count
    // shows the old timer is gone.
    runMs(199);
    EXPECT_EQ(count("ping probe"), 1);
    runMs(1);
    EXPECT_EQ(count("ping probe"), 2);
    EXPECT_EQ(loop.timerCount(), 1);
}

TEST_F(TimerTest, ReleasedTimerRemovesItsLoopTimer)
{
    CTimerQueued* timer = addTimer({{"fps", "100"}});
    probe->listenObject("timer", "tick", "ping");
    runMs(10);
    EXPECT_EQ(count("ping probe"), 1);
    EXPECT_EQ(loop.timerCount(), 1);
    // The loop timer must vanish within this call, without a pump. The pointer is not used again
    // afterwards.
    timer->release();
    EXPECT_EQ(loop.timerCount(), 0);
    runMs(100);
    EXPECT_EQ(count("ping probe"), 1);
}

TEST_F(TimerTest, StopTimerEndsTheTicks)
{
    CTimerQueued* timer = addTimer({{"fps", "100"}});
    probe->listenObject("timer", "tick", "ping");
    timer->stopTimer();
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(loop.timerCount(), 0);
    // Time for ten ticks at 100 fps, had the timer still been in the loop.
    runMs(100);
    EXPECT_TRUE(CProbe::journal.empty());
    // Installing again uses the interval it kept.
    expectOk(timer->initTimer());
    runMs(10);
    EXPECT_EQ(count("ping probe"), 1);
}

TEST_F(TimerTest, WithoutARunLoopTheSetterReportsAndDoesNotRetryTheSameValue)
{
    CTimerQueued* timer = addTimer();
    // The timer was added without a rate, so it has no loop timer yet and the setter below is the
    // first to need the loop.
    setMainRunLoop(nullptr);
    CError* e = timer->setAttr("fps", "10", true);
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->lines.count(), 2);
    EXPECT_EQ(str(e->lines[0]), "Timer creation error -1.");
    EXPECT_EQ(str(e->lines[1]).rfind("Sources/Core/Threads/CTimerQueued.cpp( ", 0), 0u);
    // The last 9 characters are " // " and the five letters of the object's name.
    EXPECT_EQ(str(e->lines[1]).substr(str(e->lines[1]).size() - 9), " // timer");
    deleteError(e);
    EXPECT_FALSE(timer->isInstalled());
    // The value is kept although the timer could not be installed. That is why setting 10 again
    // below counts as no change, while 20 does and installs the timer.
    EXPECT_DOUBLE_EQ(timer->interval(), 0.1);

    setMainRunLoop(&loop);
    expectOk(timer->setAttr("fps", "10", true)); // unchanged: nothing is tried
    EXPECT_FALSE(timer->isInstalled());
    expectOk(timer->setAttr("fps", "20", true));
    EXPECT_TRUE(timer->isInstalled());
}

TEST_F(TimerTest, AFailingDeliveryIsLoggedAndTheTimerKeepsRunning)
{
    struct Console : CConsole
    {
        void clear() override {}
        void writeLine(const char* t) override { lines.emplace_back(t); }
        std::vector<std::string> lines;
    } console;
    addTimer({{"fps", "100"}});
    probe->listenObject("timer", "tick", "ping");
    bridge.fail = true;
    setLogConsole(&console);
    // Two expiries at 100 fps, each failing in the bridge and logging its own error.
    runMs(20);
    setLogConsole(nullptr);
    EXPECT_EQ(std::count(console.lines.begin(), console.lines.end(), std::string("Bridge closed.")), 2);
    bridge.fail = false;
    runMs(10);
    // Just the tick at 30 ms arrives; the two that failed are not delivered later.
    EXPECT_EQ(count("ping probe"), 1);
}

} // namespace
