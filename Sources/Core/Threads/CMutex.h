// The framework's two lock kinds: a recursive mutex for everything that may call
// out while holding it, and a spin lock for sections of a few instructions, taken
// by repeated try-lock and never with a blocking call.
#pragma once

#include "Core/Threads/ThreadAnnotations.h"

#include <atomic>
#include <pthread.h>

namespace zun
{

class ZUN_CAPABILITY("mutex") CMutex
{
public:
    CMutex() noexcept
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    ~CMutex() { pthread_mutex_destroy(&m_mutex); }

    void lock() noexcept ZUN_ACQUIRE() { pthread_mutex_lock(&m_mutex); }
    void unlock() noexcept ZUN_RELEASE() { pthread_mutex_unlock(&m_mutex); }
    bool tryLock() noexcept ZUN_TRY_ACQUIRE(true) { return pthread_mutex_trylock(&m_mutex) == 0; }

private:
    pthread_mutex_t m_mutex;
};

// Tells the processor that this thread waits in a loop: it yields the core's
// shared resources to the holder (another hyper-thread) and saves power.
inline void spinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

class ZUN_CAPABILITY("spin lock") CSpinLock
{
public:
    constexpr CSpinLock() noexcept = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    bool tryLock() noexcept ZUN_TRY_ACQUIRE(true)
    {
        return !m_flag.exchange(true, std::memory_order_acquire);
    }
    // Waits on a plain load between tries, so that the waiter does not take the
    // line from the holder on every turn.
    void lock() noexcept ZUN_ACQUIRE()
    {
        while (!tryLock())
            while (m_flag.load(std::memory_order_relaxed))
                spinPause();
    }
    void unlock() noexcept ZUN_RELEASE() { m_flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_flag{false};
};

template <typename Lock>
class ZUN_SCOPED_CAPABILITY CScopedLock
{
public:
    explicit CScopedLock(Lock& lock) noexcept ZUN_ACQUIRE(lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;
    ~CScopedLock() ZUN_RELEASE() { m_lock.unlock(); }

private:
    Lock& m_lock;
};

} // namespace zun
