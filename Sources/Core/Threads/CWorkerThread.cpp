#include "Core/Threads/CWorkerThread.h"

#include "Core/Text/CError.h"
#include "Core/Threads/CThread.h"

namespace zun
{

// A worker as the pool sees it. Kept here: nothing outside this file handles one.
class CPersistentThreadBase : public CThread
{
public:
    using CThread::CThread;

    virtual void start() = 0;
};

class CPersistentThread final : public CPersistentThreadBase
{
public:
    CPersistentThread()
        : CPersistentThreadBase(CString("worker-thread"))
    {
    }
    ~CPersistentThread() override;

    // Marks the thread busy and wakes it for its job.
    void start() override;

    CPersistentThread* next = nullptr; // idle-list link, meaningful only in the list
    // Set by addJob, read by the body only after start has woken it.
    CSpinLock* poolLock = nullptr;
    CWorkerThread* job = nullptr; // owned
    CSyncEvent* poolEvent = nullptr;
    bool* poolWaiting = nullptr;
    bool busy = false; // under *poolLock

protected:
    CError* run() override;
};

namespace
{

struct CIdleThreads
{
    CMutex mutex;                      // held across a new thread's start and the deletion of the list
    CPersistentThread* head = nullptr; // newest first
};

// Never destroyed implicitly: the load-time start-up deletes the chain at unload.
CIdleThreads*& idleThreadsHolder()
{
    static CIdleThreads* list = new CIdleThreads;
    return list;
}

CIdleThreads& idleThreads()
{
    return *idleThreadsHolder();
}

} // namespace

CWorkerThread::~CWorkerThread()
{
    deleteError(m_error);
}

CPersistentThread::~CPersistentThread()
{
    // The rest of the chain first, so each thread is joined before the one in
    // front of it is stopped.
    delete next;
    // Stopped here rather than in ~CThread: the body reads this object's fields
    // until it has returned, and they are gone once ~CThread runs.
    stopThread();
    delete job;
}

void CPersistentThread::start()
{
    {
        CScopedLock<CSpinLock> guard(*poolLock);
        busy = true;
    }
    event().set();
}

CError* CPersistentThread::run()
{
    while (waitEvent())
    {
        CWorkerThread* current = job;
        CError* error = current->run();
        CSyncEvent* wake = nullptr;
        {
            CScopedLock<CSpinLock> guard(*poolLock);
            current->m_error = error;
            busy = false;
            if (*poolWaiting)
            {
                *poolWaiting = false;
                wake = poolEvent;
            }
        }
        // Set after the pool lock is released, so that the owner, woken, finds it
        // free instead of spinning while this thread is in the system (or
        // preempted there). The pool cannot go away before: its owner waits on
        // the event until this sets it, and returns from the wait only once the
        // event's mutex is released, the event's last use here.
        if (wake)
            wake->set();
    }
    return nullptr;
}

CWorkerThreadPool::CWorkerThreadPool() noexcept
{
    m_threads.setCapacity(8); // inline: a typical pool allocates nothing
}

CWorkerThreadPool::~CWorkerThreadPool()
{
    clear();
}

CError* CWorkerThreadPool::addJob(CWorkerThread* job)
{
    CPersistentThread* thread;
    {
        CIdleThreads& idle = idleThreads();
        CScopedLock<CMutex> guard(idle.mutex);
        if (!idle.head)
        {
            thread = new CPersistentThread;
            if (CError* error = thread->runThread(false))
            {
                delete thread; // never started, so nothing to join
                return passError(error);
            }
        }
        else
        {
            thread = idle.head;
            idle.head = thread->next;
            thread->next = nullptr;
        }
    }

    job->m_thread = thread;
    thread->poolLock = &m_lock;
    delete thread->job;
    thread->job = job;
    thread->poolEvent = &m_event;
    thread->poolWaiting = &m_waiting;
    m_threads.add(thread);
    return nullptr;
}

void CWorkerThreadPool::startJobs() noexcept
{
    for (CPersistentThread* thread : m_threads)
        thread->start();
}

CError* CWorkerThreadPool::waitAll(bool takeError)
{
    for (;;)
    {
        m_lock.lock();
        int pending = m_threads.count();
        CError* error = nullptr;
        for (CPersistentThread* thread : m_threads)
        {
            if (thread->busy)
                continue;
            --pending;
            if (thread->job->m_error)
            {
                error = thread->job->m_error;
                thread->job->m_error = nullptr;
                break;
            }
        }
        if (error)
        {
            // Handled outside the spin lock: logging takes the log mutex, and the
            // pool lock is never held across another lock or a system call.
            m_lock.unlock();
            if (takeError)
                return passError(error);
            reportAndDeleteErrors(error);
            continue; // taken errors are gone, so the next scan moves on
        }
        if (pending == 0)
        {
            m_waiting = false;
            m_lock.unlock();
            return nullptr;
        }
        m_waiting = true;
        m_lock.unlock();
        // A worker that finished after the scan has set the event already, and
        // the wait returns at once.
        m_event.wait();
    }
}

void CWorkerThreadPool::clear()
{
    [[maybe_unused]] CError* none = waitAll(false); // null: every error went to the log
    CIdleThreads& idle = idleThreads();
    for (CPersistentThread* thread : m_threads)
    {
        CWorkerThread* job = thread->job;
        thread->job = nullptr;
        delete job;
        CScopedLock<CMutex> guard(idle.mutex);
        thread->next = idle.head;
        idle.head = thread;
    }
    m_threads.clear();
}

void CWorkerThreadPool::stopIdleThreads()
{
    CIdleThreads& idle = idleThreads();
    CScopedLock<CMutex> guard(idle.mutex);
    CPersistentThread* head = idle.head;
    idle.head = nullptr;
    delete head;
}

void initIdleThreads()
{
    (void)idleThreads();
}

void releaseIdleThreads()
{
    // By unload no other thread uses the list.
    CIdleThreads* idle = idleThreadsHolder();
    delete idle->head;
    delete idle;
    idleThreadsHolder() = nullptr;
}

} // namespace zun
