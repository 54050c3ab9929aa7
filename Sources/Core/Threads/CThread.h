// The framework's own threads: a named, joinable POSIX thread with one wake-up
// event and a stop flag, and the process-wide registry of running threads' names.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CSyncEvent.h"
#include "Core/Threads/CThreadId.h"

#include <atomic>
#include <pthread.h>

namespace zun
{

class CError;

// A subclass supplies the body (run). runThread and stopThread belong to one
// controlling thread at a time and take no lock of their own; the body runs on
// the new thread. A body that serves requests loops on waitEvent and returns once
// it yields false.
//
// Every subclass must call stopThread in its own destructor: by the time ~CThread
// runs, the subclass's members are gone and the object is a bare CThread, so a
// thread that has not yet entered run would call the pure function. The stop in
// ~CThread is only a last resort for a body that has started and touches nothing
// but the CThread part.
class CThread : public CCheckedObject
{
public:
    CThread() noexcept;
    // A thread with a non-empty name is entered in the name registry while it runs.
    explicit CThread(const CString& name) noexcept;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    ~CThread() override;

    // Starts the body on a new thread. highPriority asks for the highest
    // round-robin priority; where the process may not have it, the thread starts
    // at normal priority instead. Fails on a running thread, which is left alone,
    // and when the thread cannot be created, which leaves this object idle.
    [[nodiscard]] CError* runThread(bool highPriority);
    // Raises the stop flag, wakes the body and joins it; returns once the body has
    // returned. Nothing when the thread does not run. Must not be called from the
    // body itself.
    void stopThread() noexcept;

    // Controlling thread only.
    bool isRunning() const noexcept { return m_running; }
    // The running thread; meaningful while isRunning().
    pthread_t handle() const noexcept { return m_handle; }
    CThreadId id() const noexcept;
    const CString& name() const noexcept { return m_name; }

protected:
    // The body, on the new thread. An error chain it returns goes to the log.
    [[nodiscard]] virtual CError* run() = 0;

    // Body only: waits for the next wake-up and consumes it; false once a stop
    // was requested.
    bool waitEvent() noexcept;
    // For bodies that do not wait on the event: they must poll this and return.
    bool stopRequested() const noexcept { return m_stopRequested.load(std::memory_order_acquire); }
    // Setting it wakes the body.
    CSyncEvent& event() noexcept { return m_event; }

private:
    static void* threadEntry(void* object);
    bool initAttributes(bool highPriority) noexcept;

    pthread_t m_handle{};
    CSyncEvent m_event;
    pthread_attr_t m_attributes; // alive from a successful start until the join
    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    CString m_name;
};

// The id of a thread known by its system handle (a std::thread's native handle).
CThreadId threadIdOf(pthread_t handle) noexcept;

// The thread-name registry. Any thread; each call holds the registry's spin lock
// for one map operation.
// Stores a copy of the name under the handle, replacing an earlier entry.
void registerThreadName(pthread_t handle, const CString& name);
// Removes the handle's entry; nothing when there is none.
void unregisterThreadName(pthread_t handle);
// The name registered under the handle, or the empty text.
void getThreadName(CString& out, pthread_t handle);

// Process global: built by the load-time start-up; its nodes released at unload.
void initThreadNames();
void releaseThreadNames();

} // namespace zun
