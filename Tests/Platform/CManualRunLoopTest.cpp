/*
 * Drives a run loop by hand, on a clock that the test moves itself, so expiries are checked to the
 * nanosecond without waiting. A typical test installs a timer, file handler or task, advances the
 * clock or writes to a pipe, then calls pump and compares the number of calls it returns with what
 * the callbacks recorded. Within one pump, due timers run before posted tasks, and a task posted
 * by a task waits for the next pump. Tasks may come from other threads but run on the one that
 * pumps. The clocks and the process-wide main loop pointer are checked too.
 */
#include "Platform/CManualRunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace zun::platform;

namespace
{

// Nanoseconds in a millisecond, the unit in which the clock counts.
constexpr uint64_t kMs = 1000000;

struct Counter
{
    int calls = 0;
    static void proc(uint64_t, void* user) { ++static_cast<Counter*>(user)->calls; }
};

class ManualRunLoopTest : public testing::Test
{
protected:
    // Installs a timer that has to succeed and returns its id, which is never 0. It uses EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    uint64_t install(double seconds, Counter& counter)
    {
        uint64_t id = 0;
        EXPECT_EQ(loop.installTimer(seconds, &Counter::proc, &counter, id), kRunLoopOk);
        EXPECT_NE(id, 0u);
        return id;
    }

    CManualClock clock{5 * kMs}; // not at 0, so that due times are not mistaken for offsets
    // Declared after the clock it is built on: members are constructed in order and destroyed in
    // reverse, so the clock outlives the loop.
    CManualRunLoop loop{clock};
};

TEST_F(ManualRunLoopTest, FirstExpiryComesOneIntervalAfterInstallation)
{
    Counter c;
    install(0.1, c);
    // One nanosecond short of the interval, so the next step lands exactly on the due time.
    clock.advanceNanos(100 * kMs - 1);
    EXPECT_EQ(loop.pump(), 0);
    clock.advanceNanos(1);
    EXPECT_EQ(loop.pump(), 1);
    // The clock has not moved, so the expiry that was just served must not count again.
    EXPECT_EQ(loop.pump(), 0);
    EXPECT_EQ(c.calls, 1);
}

struct RateCase
{
    double interval;
    int expiries;
};

class ManualRunLoopRateTest : public ManualRunLoopTest, public testing::WithParamInterface<RateCase>
{
};

// Pumped four times per interval up to half an interval past the last expiry:
// exactly one call per elapsed interval.
TEST_P(ManualRunLoopRateTest, OneCallPerElapsedInterval)
{
    const RateCase rc = GetParam();
    Counter c;
    install(rc.interval, c);
    // With 0.02 s and 25 expiries the end is 0.51 s, reached in 5 ms steps. The 25th expiry is at
    // 0.50 s and the 26th at 0.52 s, so the half interval keeps rounding errors in the steps from
    // changing the count.
    const double end = (rc.expiries + 0.5) * rc.interval;
    for (double t = 0; t < end; t += rc.interval / 4)
    {
        clock.advanceSeconds(rc.interval / 4);
        loop.pump();
    }
    EXPECT_EQ(c.calls, rc.expiries);
}

// 1/60 s and 1/3 s are not whole numbers of nanoseconds, so these rows would show rounding errors
// that add up over many expiries.
const RateCase kRateCases[] = {
    {0.001, 50}, {1.0 / 60.0, 60}, {0.02, 25}, {0.5, 7}, {1.0 / 3.0, 9},
};
INSTANTIATE_TEST_SUITE_P(Intervals, ManualRunLoopRateTest, testing::ValuesIn(kRateCases));

TEST_F(ManualRunLoopTest, LateLoopFiresOnceAndStaysOnTheTimersGrid)
{
    Counter c;
    install(0.01, c);
    // The expiries at 10, 20 and 30 ms have all passed, yet they are served by a single call.
    clock.advanceNanos(35 * kMs);
    EXPECT_EQ(loop.pump(), 1);
    clock.advanceNanos(4 * kMs); // 39 ms: the next expiry is at 40, not 45
    EXPECT_EQ(loop.pump(), 0);
    clock.advanceNanos(1 * kMs);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(c.calls, 2);
}

// Both timers are due in the same pump and each removes the other. Whichever runs first must keep
// the second from being called, although it was already due when the pump began.
TEST_F(ManualRunLoopTest, TimerRemovedByAnEarlierProcedureOfThePumpIsNotCalled)
{
    struct Pair
    {
        CManualRunLoop* loop;
        uint64_t other = 0;
        int calls = 0;
    };
    auto proc = [](uint64_t, void* user)
    {
        auto* p = static_cast<Pair*>(user);
        ++p->calls;
        p->loop->removeTimer(p->other);
    };
    Pair a{&loop}, b{&loop};
    uint64_t ida = 0, idb = 0;
    ASSERT_EQ(loop.installTimer(0.01, proc, &a, ida), kRunLoopOk);
    ASSERT_EQ(loop.installTimer(0.01, proc, &b, idb), kRunLoopOk);
    // Filled in after both installations, since neither id is known before.
    a.other = idb;
    b.other = ida;
    clock.advanceNanos(10 * kMs);
    EXPECT_EQ(loop.pump(), 1);
    // Only the sum is checked, so the test does not depend on which timer goes first.
    EXPECT_EQ(a.calls + b.calls, 1);
    EXPECT_EQ(loop.timerCount(), 1);
}

TEST_F(ManualRunLoopTest, RemovedTimerNeverFiresAgain)
{
    Counter c;
    const uint64_t id = install(0.01, c);
    clock.advanceNanos(10 * kMs);
    loop.pump();
    loop.removeTimer(id);
    loop.removeTimer(id); // unknown by now: ignored
    clock.advanceNanos(100 * kMs);
    EXPECT_EQ(loop.pump(), 0);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(ManualRunLoopTest, IntervalsThatAreNoPositiveNumberAreRefused)
{
    Counter c;
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    {
        // A value that is easy to recognise afterwards: a refused installation must not write to
        // id. NaN needs its own row because it compares false with everything, so a test for
        // seconds <= 0 alone would let it through.
        uint64_t id = 77;
        EXPECT_EQ(loop.installTimer(bad, &Counter::proc, &c, id), kRunLoopBadInterval) << bad;
        EXPECT_EQ(id, 77u);
    }
    EXPECT_EQ(loop.timerCount(), 0);
}

TEST_F(ManualRunLoopTest, HugeIntervalsInstallAndDoNotFireEarly)
{
    Counter c;
    // Far more than 64 bits of nanoseconds can hold, which is about 584 years. The due time has to
    // be limited instead of wrapping round to an early one; the clock then moves 1e18 ns, which
    // does fit.
    install(1e300, c);
    install(std::numeric_limits<double>::infinity(), c);
    clock.advanceSeconds(1e9);
    EXPECT_EQ(loop.pump(), 0);
}

TEST_F(ManualRunLoopTest, TasksPostedByTimersRunInTheSamePumpTasksPostedByTasksInTheNext)
{
    std::vector<int> order;
    // The timer procedure is a lambda without captures, as it must convert to a plain function
    // pointer, so the loop and the list reach it through user.
    struct Ctx
    {
        CManualRunLoop* loop;
        std::vector<int>* order;
    } ctx{&loop, &order};
    uint64_t id = 0;
    ASSERT_EQ(loop.installTimer(
                  0.01,
                  [](uint64_t, void* user)
                  {
                      auto* c = static_cast<Ctx*>(user);
                      c->order->push_back(1);
                      (void)c->loop->post(
                          [c]
                          {
                              c->order->push_back(2);
                              (void)c->loop->post([c] { c->order->push_back(3); });
                          });
                  },
                  &ctx, id),
              kRunLoopOk);
    clock.advanceNanos(10 * kMs);
    // One timer plus the task it posted make 2. The task posted by that task stays queued, so a
    // task that keeps posting itself cannot hold pump in an endless loop.
    EXPECT_EQ(loop.pump(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(loop.pendingTaskCount(), 1);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ManualRunLoopTest, TasksPostedFromOtherThreadsRunOnThePumpingThreadInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    // Shared by all tasks without a lock, which is sound only because they all run on the pumping
    // thread.
    std::vector<std::thread::id> ranOn;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    EXPECT_TRUE(loop.post(
                        [&, t, i]
                        {
                            seen[size_t(t)].push_back(i);
                            ranOn.push_back(std::this_thread::get_id());
                        }));
            });
    }
    // With every poster finished, all 4 * 200 = 800 tasks are queued and a single pump has to run
    // them all.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(loop.pump(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(seen[size_t(t)][size_t(i)], i);
    }
    for (auto id : ranOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ManualRunLoopTest, MainRunLoopIsWhatWasInstalled)
{
    // The main loop pointer is shared by the whole process. It is put back at the end, or later
    // tests would find a pointer to this fixture's destroyed loop.
    CRunLoop* before = mainRunLoop();
    setMainRunLoop(&loop);
    EXPECT_EQ(mainRunLoop(), &loop);
    setMainRunLoop(nullptr);
    EXPECT_EQ(mainRunLoop(), nullptr);
    setMainRunLoop(before);
}

TEST(ManualClockTest, AdvancesBySecondsRoundedAndIgnoresBadSteps)
{
    CManualClock clock(10);
    // 1.6 ns rounds to 2, so the clock goes from 10 to 12; cutting off the fraction would give 11.
    clock.advanceSeconds(0.0000000016); // 1.6 ns
    EXPECT_EQ(clock.nowNanos(), 12u);
    for (double bad : {-1.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity()})
        clock.advanceSeconds(bad);
    EXPECT_EQ(clock.nowNanos(), 12u);
}

TEST(SystemClockTest, NeverGoesBack)
{
    CSystemClock clock;
    uint64_t last = clock.nowNanos();
    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t now = clock.nowNanos();
        // Equal readings are allowed, as two calls may fall within one tick of the clock.
        EXPECT_GE(now, last);
        last = now;
    }
}

} // namespace

namespace
{

struct FileCalls
{
    int calls = 0;
    static void proc(int fd, void* user)
    {
        // Empties the pipe of its single byte, so the handler is not due again for the same write.
        char byte;
        (void)::read(fd, &byte, 1);
        ++static_cast<FileCalls*>(user)->calls;
    }
};

TEST_F(ManualRunLoopTest, FileHandlersRunWhenReadable)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileCalls calls;
    uint64_t id = 0;
    ASSERT_EQ(loop.installFileHandler(fds[0], &FileCalls::proc, &calls, id), kRunLoopOk);
    EXPECT_NE(id, 0u);
    // Passes the id of the first handler, which has to survive the refusal because
    // removeFileHandler uses it below.
    EXPECT_EQ(loop.installFileHandler(-1, &FileCalls::proc, &calls, id), kRunLoopRefused);
    EXPECT_EQ(loop.pump(), 0);
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(calls.calls, 1);
    loop.removeFileHandler(id);
    // Left unread, so the descriptor is readable and only the removal keeps the handler from
    // running.
    ASSERT_EQ(::write(fds[1], "b", 1), 1);
    EXPECT_EQ(loop.pump(), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
