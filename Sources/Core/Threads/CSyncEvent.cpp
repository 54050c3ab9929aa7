/*
 * Builds the event from a flag guarded by a mutex, with a condition variable to sleep on.
 */
#include "Core/Threads/CSyncEvent.h"

namespace zun
{

CSyncEvent::CSyncEvent() noexcept
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_condition, nullptr);
}

CSyncEvent::~CSyncEvent()
{
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void CSyncEvent::set() noexcept
{
    pthread_mutex_lock(&m_mutex);
    m_flag = true;
    pthread_cond_signal(&m_condition);
    pthread_mutex_unlock(&m_mutex);
}

void CSyncEvent::wait() noexcept
{
    pthread_mutex_lock(&m_mutex);
    while (!m_flag) // also covers spurious wake-ups
        pthread_cond_wait(&m_condition, &m_mutex);
    // Lowered under the same lock hold that saw it raised, so no set can slip in between and be
    // lost.
    m_flag = false;
    pthread_mutex_unlock(&m_mutex);
}

} // namespace zun
