/*
 * Checks starting, stopping, naming, identifying and prioritising threads, and the event they wait
 * on. A test typically hands a body to a thread object, starts it with runThread, trades wake-ups
 * with it through events and ends it with stopThread. The stop returns after the body has ended,
 * so what the body wrote can be read from then on. Events stand in for sleeps wherever one side
 * must have reached a certain point, so the results do not depend on timing.
 */
#include "Core/Threads/CThread.h"

#include "Core/Text/CError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

using zun::CError;
using zun::CString;
using zun::CSyncEvent;
using zun::CThread;

// A handle with no registered name reads as "", which the tests below use as proof that a name has
// been removed.
std::string nameOf(pthread_t handle)
{
    CString name;
    zun::getThreadName(name, handle);
    return name.c_str();
}

// The text is the message with a newline after it, so expected strings must end in \n.
std::string errorText(CError* error)
{
    CString text;
    zun::takeErrorText(error, text, false);
    return text.c_str();
}

// A thread whose body is given by the test; it stops itself, as every subclass
// whose body uses its own members must.
class TestThread final : public CThread
{
public:
    using Body = std::function<CError*(TestThread&)>;

    explicit TestThread(Body body)
        : m_body(std::move(body))
    {
    }
    TestThread(const CString& name, Body body)
        : CThread(name)
        , m_body(std::move(body))
    {
    }
    // Members are destroyed before the base destructor runs. A stop left to ~CThread would come
    // after m_body is gone, while run could still be executing it.
    ~TestThread() override { stopThread(); }

    void wake() { event().set(); }
    // Returns false once a stop has been requested, which is what ends the loops in the test
    // bodies.
    bool waitForWake() { return waitEvent(); }
    bool stopPending() const { return stopRequested(); }

protected:
    CError* run() override { return m_body(*this); }

private:
    Body m_body;
};

// Serves wake-ups until stopped: counts them and answers each on ack.
struct Server
{
    std::atomic<int> starts{0};
    std::atomic<int> wakes{0};
    CSyncEvent ack;

    // The returned body keeps a pointer to this Server, so the Server must outlive the thread. The
    // tests declare it before the thread and so destroy it after.
    TestThread::Body body()
    {
        return [this](TestThread& self) -> CError*
        {
            ++starts;
            while (self.waitForWake())
            {
                // Counted before the answer, so a caller returning from ping already sees its own
                // wake-up in the total.
                ++wakes;
                ack.set();
            }
            return nullptr;
        };
    }
    // Waits for the answer before returning. Two wake calls in a row could merge into one, whereas
    // two pings are counted as two.
    void ping(TestThread& thread)
    {
        thread.wake();
        ack.wait();
    }
};

TEST(CSyncEventTest, PingPongAcrossThreadsLosesNoWakeUp)
{
    CSyncEvent toPeer, toMain;
    constexpr int kRounds = 2000;
    int shared = 0; // handed back and forth; the events order every access
    std::thread peer(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                toPeer.wait();
                shared += 2;
                toMain.set();
            }
        });
    for (int i = 0; i < kRounds; ++i)
    {
        // Each round takes 1 here and adds 2 in the peer, a net gain of 1, so 2000 rounds end at
        // 2000. A lost wake-up would leave both sides waiting instead of giving a wrong sum.
        shared -= 1;
        toPeer.set();
        toMain.wait();
    }
    peer.join();
    EXPECT_EQ(shared, kRounds);
}

TEST(CThreadTest, SecondStartOfRunningThreadFailsAndLeavesItAlone)
{
    Server server;
    TestThread thread(CString("busy-one"), server.body());
    ASSERT_EQ(thread.runThread(false), nullptr);
    const pthread_t handle = thread.handle();

    EXPECT_EQ(errorText(thread.runThread(false)), "Thread is already running.\n");
    EXPECT_EQ(errorText(thread.runThread(true)), "Thread is already running.\n");

    EXPECT_TRUE(thread.isRunning());
    EXPECT_TRUE(pthread_equal(thread.handle(), handle));
    EXPECT_EQ(nameOf(handle), "busy-one");
    server.ping(thread);
    server.ping(thread);
    thread.stopThread();
    // One start and two wake-ups show that the refused starts neither entered the body again nor
    // disturbed its event.
    EXPECT_EQ(server.starts, 1);
    EXPECT_EQ(server.wakes, 2);
}

TEST(CThreadTest, StopWithoutRunningDoesNothing)
{
    Server server;
    TestThread thread(server.body());
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());

    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stopThread();
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    // The stop follows the start at once, yet the body is still entered. Its first wait then
    // returns false, so the stop is not counted as a wake-up.
    EXPECT_EQ(server.starts, 1);
    EXPECT_EQ(server.wakes, 0);
}

// The label becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, so the thread name itself cannot serve.
struct NameCase
{
    const char* label;
    const char* name;
};

class CThreadNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(CThreadNameTest, RegisteredOnlyWhileRunningAndOnlyWhenNamed)
{
    const std::string name = GetParam().name;
    Server server;
    TestThread thread(CString(name.c_str()), server.body());
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Kept for the lookup after the stop, where it serves purely as a key into the name registry.
    const pthread_t handle = thread.handle();
    EXPECT_EQ(nameOf(handle), name); // an empty name reads as the unknown handle does
    server.ping(thread);
    thread.stopThread();
    EXPECT_EQ(nameOf(handle), "");
}

const NameCase kNameCases[] = {
    {"Empty", ""},
    {"Short", "audio"},
    {"LongerThanInlineText", "a thread name that takes a heap block of its own"},
    {"Latin1", "caf\xe9"},
};

INSTANTIATE_TEST_SUITE_P(Names, CThreadNameTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(ThreadIdTest, AThreadHasOneIdWhereverItIsTaken)
{
    const zun::CThreadId self = zun::CThreadId::current();
    EXPECT_EQ(self, zun::CThreadId::current());
    EXPECT_EQ(self, zun::threadIdOf(pthread_self()));
    EXPECT_NE(self, zun::CThreadId());

    zun::CThreadId inside;
    std::thread other([&] { inside = zun::CThreadId::current(); });
    // Must be taken before the join, after which the std::thread no longer holds a handle. The
    // plain variable inside is read after the join, which orders it behind the write.
    const zun::CThreadId fromHandle = zun::threadIdOf(other.native_handle());
    other.join();
    EXPECT_EQ(inside, fromHandle);
    EXPECT_NE(inside, self);
}

TEST(ThreadNameRegistryTest, OverwriteRemoveAndUnknownHandles)
{
    // The registry keys on the handle's value alone, so made-up handles will do.
    const pthread_t a = pthread_t(0x7f0000001000u);
    const pthread_t b = pthread_t(0x7f0000002000u);
    EXPECT_EQ(nameOf(a), "");

    zun::registerThreadName(a, CString("first"));
    zun::registerThreadName(b, CString("other"));
    zun::registerThreadName(a, CString("second"));
    EXPECT_EQ(nameOf(a), "second");
    EXPECT_EQ(nameOf(b), "other");

    // The handle was registered twice, but the second name replaced the first, so one removal
    // clears it. Removing it again changes nothing, and the other handle keeps its name.
    zun::unregisterThreadName(a);
    zun::unregisterThreadName(a);
    EXPECT_EQ(nameOf(a), "");
    EXPECT_EQ(nameOf(b), "other");
    zun::unregisterThreadName(b);
    EXPECT_EQ(nameOf(b), "");
}

TEST(CThreadTest, WakeBeforeTheBodyWaitsIsKept)
{
    CSyncEvent entered, proceed, ack;
    std::atomic<int> wakes{0};
    TestThread thread(
        [&](TestThread& self) -> CError*
        {
            entered.set();
            // Holds the body short of its first waitForWake until the test has already sent the
            // wake-up.
            proceed.wait();
            while (self.waitForWake())
            {
                ++wakes;
                ack.set();
            }
            return nullptr;
        });
    ASSERT_EQ(thread.runThread(false), nullptr);
    entered.wait();
    thread.wake(); // while the body is still busy elsewhere
    proceed.set();
    ack.wait(); // would never return had the wake been lost
    thread.stopThread();
    EXPECT_EQ(wakes, 1);
}

TEST(CSyncEventTest, SetsBeforeTheWaitCountOnce)
{
    CSyncEvent event, ack;
    std::atomic<int> marker{0};
    // Stays -1 if the second wait never returns, becomes 0 if it returns too early, and 1 if it
    // waited for the last set.
    int seenBySecondWait = -1;
    event.set();
    event.set();
    std::thread waiter(
        [&]
        {
            event.wait(); // both sets are already there
            ack.set();
            // Must block until the set below; a second count left over from the two
            // sets would let it return before the marker is raised.
            event.wait();
            seenBySecondWait = marker.load();
        });
    // Makes sure the first wait has consumed the two early sets. Without this the third set could
    // merge with them and leave the second wait blocked for good.
    ack.wait();
    marker = 1;
    event.set();
    waiter.join();
    EXPECT_EQ(seenBySecondWait, 1);
}

TEST(CThreadTest, StopWhileBusyTakesEffectAtTheNextWait)
{
    CSyncEvent busy;
    // Starts at -1 so that 0 can only come from the wait having returned false.
    std::atomic<int> results{-1};
    TestThread thread(
        [&](TestThread& self) -> CError*
        {
            busy.set();
            // Spins until the stop request is visible, so the request is made while the body is
            // not waiting. The wait after it must still report the stop.
            while (!self.stopPending())
                sched_yield();
            results = self.waitForWake() ? 1 : 0;
            return nullptr;
        });
    ASSERT_EQ(thread.runThread(false), nullptr);
    busy.wait();
    thread.stopThread();
    EXPECT_EQ(results, 0);
    EXPECT_FALSE(thread.isRunning());
}

TEST(CThreadTest, RestartAfterStopRegistersTheNameAgain)
{
    Server server;
    TestThread thread(CString("restartable"), server.body());
    for (int round = 1; round <= 3; ++round)
    {
        ASSERT_EQ(thread.runThread(false), nullptr);
        // Read again in each round, because every start creates a new thread whose handle may
        // differ from the last.
        const pthread_t handle = thread.handle();
        EXPECT_EQ(nameOf(handle), "restartable");
        server.ping(thread);
        thread.stopThread();
        EXPECT_EQ(nameOf(handle), "");
        // The server's totals run on across restarts, so after round 2 both stand at 2.
        EXPECT_EQ(server.starts, round);
        EXPECT_EQ(server.wakes, round);
    }
}

class CThreadPriorityTest : public testing::TestWithParam<bool>
{
};

TEST_P(CThreadPriorityTest, StartsAndServes)
{
    Server server;
    TestThread thread(CString("prio"), server.body());
    // The scheduling policy is not checked here, since what the system grants depends on the
    // rights of the user running the tests.
    ASSERT_EQ(thread.runThread(GetParam()), nullptr);
    server.ping(thread);
    thread.stopThread();
    EXPECT_EQ(server.wakes, 1);
}

INSTANTIATE_TEST_SUITE_P(Priorities, CThreadPriorityTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "High" : "Normal"; });

// Capabilities are per thread on Linux: dropping the right to real-time scheduling
// here makes this one thread as unprivileged as an ordinary user's process.
bool dropRealTimeRight()
{
    // A pid of 0 means the calling thread. Version 3 of the interface spreads the capability bits
    // over several 32-bit blocks, hence the array below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Clears one bit in the set just read, so the other capabilities stay as they were. A thread
    // that never had the right passes through unchanged and still gets true.
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(CThreadTest, HighPriorityFallsBackToNormalWithoutTheRight)
{
    Server server;
    TestThread thread(CString("prio-fallback"), server.body());
    CError* error = nullptr;
    int policy = -1;
    bool dropped = false;
    // Started and inspected from a helper thread that has lost the right.
    std::thread controller(
        [&]
        {
            dropped = dropRealTimeRight();
            // A new thread inherits the capabilities of its creator, so the start has to happen
            // here and not on the main thread.
            error = thread.runThread(true);
            if (!error)
            {
                sched_param param{};
                pthread_getschedparam(thread.handle(), &policy, &param);
            }
        });
    controller.join();
    // Checked after the join, because a failed ASSERT inside the lambda would leave just the
    // lambda and let the test go on.
    ASSERT_TRUE(dropped);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(nameOf(thread.handle()), "prio-fallback");
    server.ping(thread);

    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    // Without the capability, Linux still grants real-time priorities up to this soft limit. A
    // limit of 0 must give SCHED_OTHER, while one that covers the whole range makes either policy
    // possible, so nothing is checked.
    if (limit.rlim_cur < rlim_t(sched_get_priority_max(SCHED_RR)))
    {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    thread.stopThread();
    EXPECT_EQ(server.wakes, 1);
}

// Kept outside BareThread because its body may still be running after the subclass part of the
// object has been destroyed.
std::atomic<bool> g_bareBodyReturned{false};
CSyncEvent g_bareBodyEntered;

// Leaves the stop to ~CThread; its body touches nothing but the CThread part.
class BareThread final : public CThread
{
protected:
    CError* run() override
    {
        g_bareBodyEntered.set();
        // Wake-ups are ignored; the loop ends when a stop makes waitEvent return false.
        while (waitEvent())
        {
        }
        g_bareBodyReturned = true;
        return nullptr;
    }
};

TEST(CThreadTest, DestructorStopsAndJoinsARunningThread)
{
    std::atomic<bool> returned{false};
    CSyncEvent entered;
    auto* thread = new TestThread(
        [&](TestThread& self) -> CError*
        {
            entered.set();
            while (self.waitForWake())
            {
            }
            returned = true;
            return nullptr;
        });
    ASSERT_EQ(thread->runThread(false), nullptr);
    entered.wait();
    delete thread;
    // The body sets this as its last act, so seeing it right after delete shows that the
    // destructor waited for the body to end.
    EXPECT_TRUE(returned);
}

TEST(CThreadTest, BaseDestructorStillStopsAsLastResort)
{
    // Reset so that a value left by an earlier run in the same process cannot pass the test.
    g_bareBodyReturned = false;
    auto* thread = new BareThread;
    ASSERT_EQ(thread->runThread(false), nullptr);
    // Only once the body runs: before that the new thread has still to call run
    // through the object, which the subclass's destructor is about to turn into a
    // bare CThread.
    g_bareBodyEntered.wait();
    delete thread;
    EXPECT_TRUE(g_bareBodyReturned);
}

TEST(CThreadTest, BodyErrorGoesToTheLogAndNotToTheStopper)
{
    struct Console final : zun::CConsole
    {
        void clear() override {}
        void writeLine(const char* text) override { lines += std::string(text) + "\n"; }
        std::string lines; // written by the body, read after the join
    } console;
    // Installed before the start and removed after the stop, so the body's error finds the console
    // and no pointer to this local object remains.
    zun::setLogConsole(&console);
    TestThread thread([](TestThread&) -> CError*
                      { return zun::raiseError(CString("@zunstr_Test_failed Body failed.")); });
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stopThread();
    zun::setLogConsole(nullptr);
    // Searching backwards from position 0 is a starts-with test. The expected text stops before
    // the line number, so moving the code does not break it, and the leading @ tag of the raised
    // text is not printed.
    EXPECT_EQ(console.lines.rfind("Body failed.\nTests/Core/Threads/CThreadTest.cpp( ", 0), 0u)
        << console.lines;
}

} // namespace
