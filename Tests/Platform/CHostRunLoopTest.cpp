// The run loop on the host's VST3 IRunLoop, against a host loop that the test
// drives by hand.
#include "Platform/CHostRunLoop.h"

#include "FakeHostRunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace zun::platform;

namespace
{

// Records which ids and descriptors were called, in call order. The loop takes a plain function
// and a void pointer, so both callbacks are static and get their Calls object back from user; that
// object has to outlive the registration.
struct Calls
{
    std::vector<uint64_t> timers;
    std::vector<int> files;
    static void timer(uint64_t id, void* user) { static_cast<Calls*>(user)->timers.push_back(id); }
    static void file(int fd, void* user)
    {
        // Taking one byte empties a pipe that holds a single byte, so the descriptor does not stay
        // readable after the call.
        char byte;
        (void)::read(fd, &byte, 1);
        static_cast<Calls*>(user)->files.push_back(fd);
    }
};

// One row of the interval table. For a refused interval ms is not compared, because the test
// returns before it gets there.
struct IntervalCase
{
    double seconds;
    int status;
    Steinberg::uint64 ms;
};

// Rounding is to the nearest millisecond: 10.4 ms gives 10 and 1.5 ms gives 2. 0.4 ms would round
// to 0, so the result is raised to 1. 1e12 s is 1e15 ms and is held at 4000000000, which still
// fits in 32 bits. Zero, negative and NaN intervals are refused.
const IntervalCase kIntervals[] = {
    {0.0104, kRunLoopOk, 10},        {0.0015, kRunLoopOk, 2},
    {0.0004, kRunLoopOk, 1},         {2.5, kRunLoopOk, 2500},
    {1e12, kRunLoopOk, 4000000000u}, {0.0, kRunLoopBadInterval, 0},
    {-1.0, kRunLoopBadInterval, 0},  {std::numeric_limits<double>::quiet_NaN(), kRunLoopBadInterval, 0},
};

class HostRunLoopIntervalTest : public testing::TestWithParam<IntervalCase>
{
};

TEST_P(HostRunLoopIntervalTest, WholeMilliseconds)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    Calls calls;
    uint64_t id = 0;
    ASSERT_EQ(loop.installTimer(GetParam().seconds, &Calls::timer, &calls, id), GetParam().status);
    if (GetParam().status != kRunLoopOk)
    {
        // A refused interval must be caught before the host hears of it, not registered and taken
        // back.
        EXPECT_TRUE(host.timers.empty());
        return;
    }
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(host.timers[0].ms, GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(All, HostRunLoopIntervalTest, testing::ValuesIn(kIntervals));

TEST(HostRunLoopTest, TimersFireThroughTheHost)
{
    FakeHostRunLoop host;
    // Declared outside the inner block, so the callbacks' target outlives the loop that holds a
    // pointer to it.
    Calls calls;
    {
        CHostRunLoop loop(&host);
        // The fake host starts with one reference of its own and the loop adds another; the count
        // is back at 1 once the loop is destroyed.
        EXPECT_EQ(host.refs, 2);
        uint64_t a = 0, b = 0;
        ASSERT_EQ(loop.installTimer(0.02, &Calls::timer, &calls, a), kRunLoopOk);
        ASSERT_EQ(loop.installTimer(0.5, &Calls::timer, &calls, b), kRunLoopOk);
        EXPECT_NE(a, b);
        // The fake host fires each registered timer whatever its interval, so the 20 ms and the
        // 500 ms timer both run in one pass. The result is the number of handlers called.
        EXPECT_EQ(host.fireTimers(), 2);
        EXPECT_EQ(calls.timers, (std::vector<uint64_t>{a, b}));
        loop.removeTimer(a);
        loop.removeTimer(a); // unknown now: ignored
        EXPECT_EQ(loop.timerCount(), 1);
        // Cleared so that the next comparison sees the second pass only, in which b alone may
        // appear.
        calls.timers.clear();
        host.fireTimers();
        EXPECT_EQ(calls.timers, std::vector<uint64_t>{b});
    }
    // Gone with the loop: every timer and the task channel given back.
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.watches.empty());
    EXPECT_EQ(host.refs, 1);
}

// A host may hold its own reference to a handler longer than the registration lasts. Such a
// handler has to be cut off from the callback and its user pointer when the timer is removed,
// since the user object may be gone by the time the host calls.
TEST(HostRunLoopTest, HandlerKeptByTheHostDoesNothingAfterRemoval)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    Calls calls;
    uint64_t id = 0;
    ASSERT_EQ(loop.installTimer(0.01, &Calls::timer, &calls, id), kRunLoopOk);
    Steinberg::Linux::ITimerHandler* kept = host.timers[0].handler;
    // Without this reference removeTimer could destroy the handler, and the call below would go to
    // freed memory.
    kept->addRef();
    loop.removeTimer(id);
    kept->onTimer();
    EXPECT_TRUE(calls.timers.empty());
    // A count of 0 shows that the test held the last reference: neither the loop nor the host kept
    // one after the removal.
    EXPECT_EQ(kept->release(), 0u);
}

TEST(HostRunLoopTest, FileHandlersWhenReadable)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Calls calls;
    uint64_t id = 0;
    ASSERT_EQ(loop.installFileHandler(fds[0], &Calls::file, &calls, id), kRunLoopOk);
    // The same id variable is passed again on purpose. removeFileHandler below still has to find
    // the first handler with it, so a refused installation must leave id as it was.
    EXPECT_EQ(loop.installFileHandler(-1, &Calls::file, &calls, id), kRunLoopRefused);
    EXPECT_EQ(host.pumpFiles(), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(host.pumpFiles(), 1);
    EXPECT_EQ(calls.files, std::vector<int>{fds[0]});
    loop.removeFileHandler(id);
    // This byte is never read, so the descriptor is readable during the next pass and only the
    // removal can explain a count of 0.
    ASSERT_EQ(::write(fds[1], "y", 1), 1);
    EXPECT_EQ(host.pumpFiles(), 0);
    EXPECT_EQ(loop.fileHandlerCount(), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

// With a null host the loop can still be built and called. Installing reports kRunLoopMissing,
// which callers can tell from the kRunLoopRefused of a host that declined, and post returns false
// so that the caller knows the task will not run.
TEST(HostRunLoopTest, WithoutAHostLoop)
{
    CHostRunLoop loop(nullptr);
    Calls calls;
    uint64_t id = 0;
    EXPECT_EQ(loop.installTimer(0.01, &Calls::timer, &calls, id), kRunLoopMissing);
    EXPECT_EQ(loop.installFileHandler(0, &Calls::file, &calls, id), kRunLoopMissing);
    EXPECT_FALSE(loop.canPost());
    EXPECT_FALSE(loop.post([] {}));
}

// A host that refuses every registration.
class RefusingHostRunLoop : public FakeHostRunLoop
{
public:
    // Returns before the base class would record the handler, so nothing is registered and no
    // reference is taken here.
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*,
                                                       Steinberg::Linux::FileDescriptor) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler*,
                                                Steinberg::Linux::TimerInterval) SMTG_OVERRIDE
    {
        return Steinberg::kResultFalse;
    }
};

TEST(HostRunLoopTest, RefusedRegistrations)
{
    RefusingHostRunLoop host;
    {
        CHostRunLoop loop(&host);
        Calls calls;
        uint64_t id = 0;
        EXPECT_EQ(loop.installTimer(0.01, &Calls::timer, &calls, id), kRunLoopRefused);
        EXPECT_EQ(loop.installFileHandler(0, &Calls::file, &calls, id), kRunLoopRefused);
        // Posted tasks reach the loop's thread through an event handler that the loop registers
        // with the host. When that registration is refused too, posting is impossible although a
        // host loop exists.
        EXPECT_FALSE(loop.canPost());
        EXPECT_FALSE(loop.post([] {}));
    }
    // The loop gives back its reference to the host even when none of its registrations succeeded.
    EXPECT_EQ(host.refs, 1);
}

// The hook runs once after each call the host makes into the loop (a timer, a
// file handler, a batch of posted tasks), after the call, and never without one.
TEST(HostRunLoopTest, TheTurnEndHookFollowsEveryCall)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    std::vector<std::string> log;
    // The hook writes to the same log as the callbacks, so the log shows its position relative to
    // them and not just how often it ran.
    loop.setTurnEndHook([&] { log.push_back("end"); });
    struct Logger
    {
        std::vector<std::string>* log;
        static void timer(uint64_t, void* user) { static_cast<Logger*>(user)->log->push_back("timer"); }
        static void file(int fd, void* user)
        {
            char byte;
            (void)::read(fd, &byte, 1);
            static_cast<Logger*>(user)->log->push_back("file");
        }
    } logger{&log};
    uint64_t timer = 0, file = 0;
    ASSERT_EQ(loop.installTimer(0.01, &Logger::timer, &logger, timer), kRunLoopOk);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(loop.installFileHandler(fds[0], &Logger::file, &logger, file), kRunLoopOk);

    // Nothing is readable, so the host makes no call into the loop and the hook must stay silent.
    EXPECT_EQ(host.pumpFiles(), 0);
    EXPECT_TRUE(log.empty());
    host.fireTimers();
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "end"}));
    log.clear();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ASSERT_TRUE(loop.post([&] { log.push_back("task"); }));
    ASSERT_TRUE(loop.post([&] { log.push_back("task"); }));
    // This counts handler calls, not tasks: both posted tasks run as one batch in one call of the
    // task channel, and the file handler is the second call. That is why the log has one "end"
    // after the two tasks.
    EXPECT_EQ(host.pumpFiles(), 2);
    // The fake host calls its handlers in the order they came: the task channel first.
    EXPECT_EQ(log, (std::vector<std::string>{"task", "task", "end", "file", "end"}));

    log.clear();
    // An empty function takes the hook away; the loop has to test for it, as calling an empty
    // std::function throws.
    loop.setTurnEndHook({});
    host.fireTimers();
    EXPECT_EQ(log, std::vector<std::string>{"timer"});
    // Removed before the descriptors are closed, so the loop does not go on watching a number that
    // the system may hand out again.
    loop.removeFileHandler(file);
    ::close(fds[0]);
    ::close(fds[1]);
}

// A timer that removes itself while the host holds no reference of its own: the
// handler lives until its call is over, and the hook still runs.
TEST(HostRunLoopTest, ATimerRemovingItselfStillEndsItsTurn)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    int ends = 0;
    loop.setTurnEndHook([&] { ++ends; });
    // Carries the loop to the static callback, which needs it to remove its own timer.
    struct Self
    {
        CHostRunLoop* loop;
        int calls = 0;
        static void timer(uint64_t id, void* user)
        {
            auto* self = static_cast<Self*>(user);
            ++self->calls;
            // Drops the registration from inside the handler's own call. The loop still has to
            // return through that handler and run the hook, so something must keep it alive until
            // then.
            self->loop->removeTimer(id);
        }
    } self{&loop};
    uint64_t id = 0;
    ASSERT_EQ(loop.installTimer(0.01, &Self::timer, &self, id), kRunLoopOk);
    host.fireTimers();
    EXPECT_EQ(self.calls, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(host.timers.empty());
    // A second pass shows that the removal took full effect: the count stays at 1.
    host.fireTimers();
    EXPECT_EQ(self.calls, 1);
}

// The test host itself: a timer or file handler that unregisters a later one
// in the same pass, dropping its last outside reference, neither calls it nor
// touches it after it went (ASan sees a use after free otherwise).
struct OwnedHandler final : public Steinberg::Linux::ITimerHandler, public Steinberg::Linux::IEventHandler
{
    FakeHostRunLoop* host = nullptr;
    OwnedHandler* victim = nullptr; // unregistered when this one is called
    int* calls = nullptr;
    // Points to a counter in the test, which can still be read after the handler has deleted
    // itself.
    int* deleted = nullptr;
    // Starts with the creator's reference; the host adds its own on registration.
    Steinberg::uint32 refs = 1;

    void PLUGIN_API onTimer() SMTG_OVERRIDE { act(true); }
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) SMTG_OVERRIDE { act(false); }
    // Counts the call, then takes the victim out of the host and gives up the test's reference to
    // it. The flag picks the unregister call that matches how both handlers were registered. A
    // handler without a victim only counts.
    void act(bool timer)
    {
        ++*calls;
        if (!victim)
            return;
        if (timer)
            host->unregisterTimer(victim);
        else
            host->unregisterEventHandler(victim);
        victim->release(); // the test's own reference: the host's was the last
        // The object may be deleted by now, so the pointer is cleared and a second call cannot use
        // it.
        victim = nullptr;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) SMTG_OVERRIDE
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE
    {
        if (--refs == 0)
        {
            // Counted before the delete, because the pointer to the counter is itself a member.
            // Nothing may touch a member after the delete, hence the immediate return.
            ++*deleted;
            delete this;
            return 0;
        }
        return refs;
    }
};

// The parameter picks the kind of handler: true for timers, false for file handlers.
class FakeHostPassTest : public testing::TestWithParam<bool>
{
};

TEST_P(FakeHostPassTest, AHandlerRemovedByAnEarlierOneIsNeitherCalledNorTouched)
{
    const bool timers = GetParam();
    FakeHostRunLoop host;
    int firstCalls = 0, secondCalls = 0, deleted = 0;
    auto* first = new OwnedHandler;
    auto* second = new OwnedHandler;
    first->host = second->host = &host;
    first->calls = &firstCalls;
    second->calls = &secondCalls;
    first->deleted = second->deleted = &deleted;
    first->victim = second;
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The handlers never read this byte, so the pipe stays readable for the whole pass and the
    // second handler would be due if it were still registered.
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    // The order matters: first has to be called before second to be able to remove it.
    for (OwnedHandler* h : {first, second})
    {
        const Steinberg::tresult r =
            timers ? host.registerTimer(h, 10) : host.registerEventHandler(h, pipeFds[0]);
        ASSERT_EQ(r, Steinberg::kResultOk);
    }

    EXPECT_EQ(timers ? host.fireTimers() : host.pumpFiles(), 1);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
    // The second handler had two references, the host's and the test's. Both were dropped inside
    // the first handler's call, so it is deleted before the pass returns.
    EXPECT_EQ(deleted, 1) << "the removed handler outlived the pass";

    EXPECT_EQ(timers ? host.unregisterTimer(first) : host.unregisterEventHandler(first),
              Steinberg::kResultOk);
    // The host's reference went with the unregistration above, so this one is the last and the
    // count of deletions reaches 2.
    first->release();
    EXPECT_EQ(deleted, 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

INSTANTIATE_TEST_SUITE_P(TimersAndFiles, FakeHostPassTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Timers" : "Files"); });

// Tasks posted from other threads run on the pumping thread, each once, in each
// poster's order.
TEST(HostRunLoopTest, PostFromAnyThread)
{
    FakeHostRunLoop host;
    CHostRunLoop loop(&host);
    ASSERT_TRUE(loop.canPost());
    constexpr int kThreads = 4, kTasks = 500;
    // One list per poster, sized before the threads start. Only the tasks write to them and these
    // run on the pumping thread, which also reads the sizes, so no lock is needed.
    std::vector<std::vector<int>> seen(kThreads);
    const std::thread::id pumpThread = std::this_thread::get_id();
    // Atomic because it would be written from another thread in exactly the case it is there to
    // detect.
    std::atomic<bool> wrongThread{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kTasks; ++i)
                {
                    ASSERT_TRUE(loop.post(
                        [&, t, i]
                        {
                            if (std::this_thread::get_id() != pumpThread)
                                wrongThread = true;
                            seen[size_t(t)].push_back(i);
                        }));
                    ++posted;
                }
            });
    int ran = 0;
    // Pumps while the posters are still posting, so queueing and draining overlap, until all 4 *
    // 500 = 2000 tasks have been seen.
    while (ran < kThreads * kTasks)
    {
        host.pumpFiles();
        ran = 0;
        for (const auto& s : seen)
            ran += int(s.size());
        std::this_thread::yield();
    }
    for (auto& p : posters)
        p.join();
    // One more pass after all posters have ended: a task that ran twice would push a list beyond
    // 500 entries and fail the size check.
    host.pumpFiles();
    EXPECT_FALSE(wrongThread);
    for (const auto& s : seen)
    {
        ASSERT_EQ(s.size(), size_t(kTasks));
        // Each list must read 0 to 499. How the posters' tasks interleave is left open.
        for (int i = 0; i < kTasks; ++i)
            EXPECT_EQ(s[size_t(i)], i);
    }
}

} // namespace
