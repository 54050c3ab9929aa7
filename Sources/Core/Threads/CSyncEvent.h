// Auto-reset event: a set raises the flag and wakes one waiter; the wait that
// consumes the flag lowers it. A set with nobody waiting is kept for the next
// wait, and sets that pile up before a wait count as one. Each event has a single
// waiting thread; any thread may set it.
#pragma once

#include <pthread.h>

namespace zun
{

class CSyncEvent
{
public:
    CSyncEvent() noexcept;
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;
    ~CSyncEvent();

    void set() noexcept;
    // Returns at once when the flag is already up.
    void wait() noexcept;

private:
    pthread_mutex_t m_mutex; // plain, not recursive: it guards the flag alone
    pthread_cond_t m_condition;
    bool m_flag = false;
};

} // namespace zun
