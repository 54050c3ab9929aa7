#include "Core/Threads/CWorkerThread.h"

#include "Core/Text/CError.h"
#include "Core/Threads/CThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zun::CError;
using zun::CString;
using zun::CWorkerThread;
using zun::CWorkerThreadPool;

// Guards against a hang, never against slowness: a test that would deadlock fails
// instead once this has passed.
constexpr auto kDeadlockGuard = std::chrono::seconds(60);

// Lets through all parties at once; wait() is false when they never all arrived.
class Rendezvous
{
public:
    explicit Rendezvous(int parties)
        : m_left(parties)
    {
    }
    bool arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_left == 0)
        {
            m_cv.notify_all();
            return true;
        }
        return m_cv.wait_for(lock, kDeadlockGuard, [this] { return m_left == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_left;
};

// How many jobs the current worker has run; a fresh thread starts at 0.
thread_local int t_jobsOnThisThread = 0;

std::atomic<int> g_workersExited{0};
struct ExitCounter
{
    bool armed = false;
    ~ExitCounter()
    {
        if (armed)
            ++g_workersExited;
    }
};
thread_local ExitCounter t_exitCounter;

// What one job saw of the thread it ran on. Written by the job, read by the owner
// after waitAll.
struct JobRecord
{
    pthread_t thread{};
    int jobsOnThread = 0;
    std::string threadName;
    uint64_t sum = 0;
    bool metPeers = true;
};

// Sums [begin, end), optionally after meeting its peers, and returns an error when
// given a message.
class RecordingJob final : public CWorkerThread
{
public:
    RecordingJob(JobRecord& record, uint64_t begin, uint64_t end, Rendezvous* peers = nullptr,
                 const char* errorMessage = nullptr, std::function<void()> before = {})
        : m_record(record)
        , m_begin(begin)
        , m_end(end)
        , m_peers(peers)
        , m_errorMessage(errorMessage)
        , m_before(std::move(before))
    {
    }

    CError* run() override
    {
        if (m_before)
            m_before();
        t_exitCounter.armed = true;
        m_record.thread = pthread_self();
        m_record.jobsOnThread = ++t_jobsOnThisThread;
        CString name;
        zun::getThreadName(name, pthread_self());
        m_record.threadName = name.c_str();
        if (m_peers)
            m_record.metPeers = m_peers->arriveAndWait();
        for (uint64_t i = m_begin; i < m_end; ++i)
            m_record.sum += i;
        return m_errorMessage ? zun::raiseError(CString(m_errorMessage)) : nullptr;
    }

private:
    JobRecord& m_record;
    uint64_t m_begin;
    uint64_t m_end;
    Rendezvous* m_peers;
    const char* m_errorMessage;
    std::function<void()> m_before;
};

// Runs one task of n plain jobs and returns what each saw.
std::vector<JobRecord> runTask(int n)
{
    std::vector<JobRecord> records(static_cast<size_t>(n));
    CWorkerThreadPool pool;
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(pool.addJob(new RecordingJob(records[size_t(i)], 0, 10)), nullptr);
    pool.startJobs();
    EXPECT_EQ(pool.waitAll(true), nullptr);
    return records;
}

// Captures log lines for the life of the guard.
class LogCapture final : public zun::CConsole
{
public:
    LogCapture() { zun::setLogConsole(this); }
    ~LogCapture() override { zun::setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text);
    }
    int count(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& l : m_lines)
            n += l == line;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class CWorkerThreadPoolTest : public testing::Test
{
protected:
    // Every test starts from an empty idle list, whatever ran before it.
    void SetUp() override { CWorkerThreadPool::stopIdleThreads(); }
    void TearDown() override { CWorkerThreadPool::stopIdleThreads(); }
};

TEST_F(CWorkerThreadPoolTest, JobsRunInParallelWithTheOwner)
{
    constexpr int kJobs = 4;
    constexpr uint64_t kCount = 100000;
    Rendezvous everyone(kJobs + 1); // completes only when all jobs and the owner run at once
    std::vector<JobRecord> records(kJobs + 1);
    CWorkerThreadPool pool;
    for (int i = 0; i < kJobs; ++i)
    {
        const uint64_t begin = kCount * uint64_t(i) / (kJobs + 1);
        const uint64_t end = kCount * uint64_t(i + 1) / (kJobs + 1);
        ASSERT_EQ(pool.addJob(new RecordingJob(records[size_t(i)], begin, end, &everyone)), nullptr);
    }
    pool.startJobs();
    // The owner's own share, the last slice.
    RecordingJob own(records[kJobs], kCount * kJobs / (kJobs + 1), kCount, &everyone);
    ASSERT_EQ(own.run(), nullptr);
    ASSERT_EQ(pool.waitAll(true), nullptr);

    uint64_t total = 0;
    std::set<pthread_t> threads;
    for (const JobRecord& r : records)
    {
        EXPECT_TRUE(r.metPeers);
        total += r.sum;
        threads.insert(r.thread);
    }
    EXPECT_EQ(total, kCount * (kCount - 1) / 2);
    EXPECT_EQ(threads.size(), size_t(kJobs + 1));
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(records[size_t(i)].threadName, "worker-thread");
}

TEST_F(CWorkerThreadPoolTest, ThreadsAreReusedThroughTheIdleListLastReturnedFirst)
{
    const std::vector<JobRecord> first = runTask(3);
    for (const JobRecord& r : first)
        EXPECT_EQ(r.jobsOnThread, 1); // each on a new thread

    // The pool gave its threads back in job order, so the last one is taken first.
    const std::vector<JobRecord> second = runTask(3);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(second[k].jobsOnThread, 2);
        EXPECT_TRUE(pthread_equal(second[k].thread, first[2 - k].thread));
    }

    // Two more jobs than idle threads: the idle three first, then two new ones.
    const std::vector<JobRecord> third = runTask(5);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_TRUE(pthread_equal(third[k].thread, second[2 - k].thread));
    EXPECT_EQ(third[0].jobsOnThread, 3);
    EXPECT_EQ(third[3].jobsOnThread, 1);
    EXPECT_EQ(third[4].jobsOnThread, 1);
}

TEST_F(CWorkerThreadPoolTest, StoppingTheIdleListJoinsItsThreads)
{
    CWorkerThreadPool::stopIdleThreads(); // an empty list: nothing happens
    const int exitedBefore = g_workersExited;
    const std::vector<JobRecord> task = runTask(3);
    for (const JobRecord& r : task)
    {
        CString name;
        zun::getThreadName(name, r.thread);
        EXPECT_STREQ(name.c_str(), "worker-thread"); // idle threads go on running
    }
    EXPECT_EQ(g_workersExited, exitedBefore);

    CWorkerThreadPool::stopIdleThreads();
    // Joined: their thread-local destructors have run and their names are gone.
    EXPECT_EQ(g_workersExited, exitedBefore + 3);
    for (const JobRecord& r : task)
    {
        CString name;
        zun::getThreadName(name, r.thread);
        EXPECT_STREQ(name.c_str(), "");
    }
    CWorkerThreadPool::stopIdleThreads();
    EXPECT_EQ(g_workersExited, exitedBefore + 3);

    for (const JobRecord& r : runTask(2))
        EXPECT_EQ(r.jobsOnThread, 1); // the next task starts new threads
}

// A renderer's pass: workers and the owner take items from one shared queue
// until it is empty.
class QueueJob final : public CWorkerThread
{
public:
    QueueJob(std::atomic<int>& next, int count, std::vector<std::atomic<int>>& taken, std::atomic<int>& runs,
             pthread_t& thread)
        : m_next(next)
        , m_count(count)
        , m_taken(taken)
        , m_runs(runs)
        , m_thread(thread)
    {
    }
    CError* run() override
    {
        t_exitCounter.armed = true;
        ++m_runs;
        m_thread = pthread_self();
        drain(m_next, m_count, m_taken);
        return nullptr;
    }
    static void drain(std::atomic<int>& next, int count, std::vector<std::atomic<int>>& taken)
    {
        for (int i = next++; i < count; i = next++)
            ++taken[size_t(i)];
    }

private:
    std::atomic<int>& m_next;
    int m_count;
    std::vector<std::atomic<int>>& m_taken;
    std::atomic<int>& m_runs;
    pthread_t& m_thread;
};

TEST_F(CWorkerThreadPoolTest, ManyPassesRunEveryJobOnceOnThreadsStartedOnce)
{
    constexpr int kJobs = 3;
    constexpr int kPasses = 300;
    constexpr int kItems = 64;
    const int exitedBefore = g_workersExited;
    std::set<pthread_t> threads;
    int wrongRuns = 0, wrongItems = 0;
    for (int pass = 0; pass < kPasses; ++pass)
    {
        std::atomic<int> next{0};
        std::vector<std::atomic<int>> taken(kItems);
        std::vector<std::atomic<int>> runs(kJobs);
        std::vector<pthread_t> ranOn(kJobs);
        {
            CWorkerThreadPool pool;
            for (int j = 0; j < kJobs; ++j)
                ASSERT_EQ(pool.addJob(new QueueJob(next, kItems, taken, runs[size_t(j)], ranOn[size_t(j)])),
                          nullptr);
            pool.startJobs();
            QueueJob::drain(next, kItems, taken); // the owner's share
            ASSERT_EQ(pool.waitAll(true), nullptr);
        }
        for (const std::atomic<int>& r : runs)
            wrongRuns += r != 1;
        for (const std::atomic<int>& t : taken)
            wrongItems += t != 1;
        threads.insert(ranOn.begin(), ranOn.end());
    }
    EXPECT_EQ(wrongRuns, 0);
    EXPECT_EQ(wrongItems, 0);
    // The first pass started the threads; every later pass ran on them.
    EXPECT_EQ(threads.size(), size_t(kJobs));
    EXPECT_EQ(g_workersExited, exitedBefore);

    CWorkerThreadPool::stopIdleThreads();
    EXPECT_EQ(g_workersExited, exitedBefore + kJobs); // all joined at the end
    for (pthread_t t : threads)
    {
        CString name;
        zun::getThreadName(name, t);
        EXPECT_STREQ(name.c_str(), "");
    }
}

TEST_F(CWorkerThreadPoolTest, EmptyPoolWaitsForNothing)
{
    CWorkerThreadPool pool;
    EXPECT_EQ(pool.waitAll(true), nullptr);
    EXPECT_EQ(pool.waitAll(false), nullptr);
    pool.startJobs();
    pool.clear();
}

TEST_F(CWorkerThreadPoolTest, FirstFinishedErrorIsReturnedWhileOthersStillRun)
{
    LogCapture log;
    // The first job is held until the owner has its error, so waitAll must return
    // while that job still runs.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool gateOpen = false;
    bool heldUntilOpened = false;
    auto hold = [&]
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        heldUntilOpened = gateCv.wait_for(lock, kDeadlockGuard, [&] { return gateOpen; });
    };

    std::vector<JobRecord> records(4);
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(
            pool.addJob(new RecordingJob(records[0], 0, 1, nullptr, "@zunstr_Test_late Late failure.", hold)),
            nullptr);
        ASSERT_EQ(pool.addJob(new RecordingJob(records[1], 0, 1)), nullptr);
        ASSERT_EQ(
            pool.addJob(new RecordingJob(records[2], 0, 1, nullptr, "@zunstr_Test_early Early failure.")),
            nullptr);
        ASSERT_EQ(pool.addJob(new RecordingJob(records[3], 0, 1)), nullptr);
        pool.startJobs();

        CError* error = pool.waitAll(true);
        ASSERT_NE(error, nullptr);
        ASSERT_EQ(error->lines.count(), 3); // message, where it was made, where the pool passed it
        EXPECT_STREQ(error->lines[0].c_str(), "Early failure.");
        EXPECT_EQ(std::string(error->lines[2].c_str()).rfind("Sources/Core/Threads/CWorkerThread.cpp( ", 0),
                  0u);
        zun::deleteError(error);
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            gateOpen = true;
        }
        gateCv.notify_all();
    } // the destructor waits for the held job and logs its error
    EXPECT_TRUE(heldUntilOpened);
    EXPECT_EQ(log.count("Late failure."), 1);
    EXPECT_EQ(log.count("Early failure."), 0); // taken by the owner, never logged
}

TEST_F(CWorkerThreadPoolTest, ClearLogsEveryErrorOnce)
{
    LogCapture log;
    std::vector<JobRecord> records(3);
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addJob(new RecordingJob(records[0], 0, 1, nullptr, "@zunstr_Test_a Failure A.")),
                  nullptr);
        ASSERT_EQ(pool.addJob(new RecordingJob(records[1], 0, 1, nullptr, "@zunstr_Test_b Failure B.")),
                  nullptr);
        ASSERT_EQ(pool.addJob(new RecordingJob(records[2], 0, 1)), nullptr);
        pool.startJobs();
        EXPECT_EQ(pool.waitAll(false), nullptr);
        // waitAll without taking has logged them already; clearing adds nothing.
    }
    EXPECT_EQ(log.count("Failure A."), 1);
    EXPECT_EQ(log.count("Failure B."), 1);
}

TEST_F(CWorkerThreadPoolTest, ConcurrentPoolsShareTheIdleList)
{
    constexpr int kJobsPerPool = 3;
    constexpr int kRounds = 20;
    std::atomic<int> newThreads{0};
    std::atomic<int> failures{0};
    std::vector<Rendezvous*> rounds;
    for (int r = 0; r < kRounds; ++r)
        rounds.push_back(new Rendezvous(2 * kJobsPerPool)); // needs both pools' jobs at once

    auto owner = [&]
    {
        for (int r = 0; r < kRounds; ++r)
        {
            std::vector<JobRecord> records(kJobsPerPool);
            CWorkerThreadPool pool;
            for (JobRecord& record : records)
                if (CError* error = pool.addJob(new RecordingJob(record, 0, 100, rounds[size_t(r)])))
                {
                    zun::deleteError(error);
                    ++failures;
                }
            pool.startJobs();
            if (CError* error = pool.waitAll(true))
            {
                zun::deleteError(error);
                ++failures;
            }
            for (const JobRecord& record : records)
            {
                failures += !record.metPeers || record.sum != 4950;
                newThreads += record.jobsOnThread == 1;
            }
        }
    };
    std::thread a(owner), b(owner);
    a.join();
    b.join();
    for (Rendezvous* r : rounds)
        delete r;
    EXPECT_EQ(failures, 0);
    // Every round needs all jobs of both pools at once, and a thread is only made
    // when every existing one is held by a pool: exactly one thread per job slot.
    EXPECT_EQ(newThreads, 2 * kJobsPerPool);
}

} // namespace
