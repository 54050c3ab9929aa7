// The framework's two lock kinds: a recursive mutex for everything that may call
// out while holding it, and a spin lock for sections of a few instructions, taken
// by repeated try-lock and never with a blocking call.
#pragma once

#include <atomic>
#include <pthread.h>

namespace zun
{

class CMutex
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

    void lock() noexcept { pthread_mutex_lock(&m_mutex); }
    void unlock() noexcept { pthread_mutex_unlock(&m_mutex); }
    bool tryLock() noexcept { return pthread_mutex_trylock(&m_mutex) == 0; }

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

class CSpinLock
{
public:
    constexpr CSpinLock() noexcept = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    bool tryLock() noexcept { return !m_flag.exchange(true, std::memory_order_acquire); }
    // Waits on a plain load between tries, so that the waiter does not take the
    // line from the holder on every turn.
    void lock() noexcept
    {
        while (!tryLock())
            while (m_flag.load(std::memory_order_relaxed))
                spinPause();
    }
    void unlock() noexcept { m_flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_flag{false};
};

template <typename Lock>
class CScopedLock
{
public:
    explicit CScopedLock(Lock& lock) noexcept
        : m_lock(lock)
    {
        m_lock.lock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;
    ~CScopedLock() { m_lock.unlock(); }

private:
    Lock& m_lock;
};

} // namespace zun
