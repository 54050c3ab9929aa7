#pragma once
// A host's audio thread that lives through a whole test or benchmark: the main
// thread hands it one job at a time and waits for it (its thread-local storage,
// the pool's thread caches included, is made once, as on a host).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zuntest
{

class AudioThread
{
public:
    AudioThread()
        : m_thread([this] { loop(); })
    {
    }
    ~AudioThread()
    {
        run(nullptr);
        m_thread.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Runs job on the audio thread and returns when it is done; null ends the thread.
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_stop = !m_job;
        m_pending = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_pending; });
    }

private:
    void loop()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_pending; });
                if (m_stop)
                {
                    m_pending = false;
                    m_changed.notify_all();
                    return;
                }
                job = std::move(m_job);
            }
            job();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace zuntest
