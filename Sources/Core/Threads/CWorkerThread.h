// Worker threads for parallel editor tasks. The threads are process-wide: a thread
// that has finished its job waits, still running, in one idle list until the next
// task takes it. A CWorkerThreadPool is built on the caller's stack for one task:
//
//   CWorkerThreadPool pool;
//   for (each piece) if (CError* e = pool.addJob(job)) ...  // a refused job stays the caller's
//   pool.startJobs();
//   ... the caller's own share of the work ...
//   CError* error = pool.waitAll(true);
//
// Worker threads are named "worker-thread" and run at normal priority.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CSyncEvent.h"

namespace zun
{

class CError;
class CPersistentThread;

// One job: a subclass carries the task's data and does the work in run. Jobs are
// allocated with the pooled allocator by their caller; once addJob has accepted a
// job, the pool owns it and deletes it.
class CWorkerThread : public CCheckedObject
{
public:
    CWorkerThread() noexcept = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    ~CWorkerThread() override;

    // Runs the job once, on a worker thread. Data shared with other jobs or with
    // the owner needs the task's own guard; the owner may read the job's results
    // without one after waitAll.
    [[nodiscard]] virtual CError* run() = 0;

private:
    friend class CWorkerThreadPool;
    friend class CPersistentThread;

    CError* m_error = nullptr; // last run's result; guarded by the pool's lock
    CPersistentThread* m_thread = nullptr;
};

// Not thread-safe itself: one owner thread uses a pool. Different pools may be used
// on different threads at the same time; they share the idle list.
class CWorkerThreadPool
{
public:
    CWorkerThreadPool() noexcept;
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;
    // Waits for every job, logs the errors nobody took and returns the threads.
    ~CWorkerThreadPool();

    // Hands the job to an idle thread, or to a new one; the job does not start yet.
    // On failure the job was not accepted and stays the caller's.
    [[nodiscard]] CError* addJob(CWorkerThread* job);
    // Starts every job, in the order they were added.
    void startJobs() noexcept;
    // Waits until no job of the pool runs. With takeError, returns the first error
    // in job order among the finished jobs as soon as one is found, without waiting
    // for the others; without, logs and releases every error and returns null.
    [[nodiscard]] CError* waitAll(bool takeError);
    // Waits for all jobs, logs their remaining errors, deletes the jobs and puts
    // the threads back in the idle list.
    void clear();

    // Stops and joins every idle thread; threads held by live pools go on and
    // return to the list when their pool is cleared. Any thread.
    static void stopIdleThreads();

private:
    CSpinLock m_lock; // the threads' busy flags, m_waiting and the jobs' errors
    CArray<CPersistentThread*> m_threads;
    CSyncEvent m_event; // set by a worker that finishes while the owner waits
    bool m_waiting = false;
};

// Process global: the idle list is built by the load-time start-up and its threads
// stopped and deleted at unload.
void initIdleThreads();
void releaseIdleThreads();

} // namespace zun
