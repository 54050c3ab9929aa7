// A run loop that does nothing until its owner pumps it: timers expire against a
// clock the owner chooses (a manual clock in tests), and posted tasks wait in a
// queue. Nothing sleeps.
#pragma once

#include "Platform/CClock.h"
#include "Platform/CRunLoop.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace zun::platform
{

class CManualRunLoop final : public CRunLoop
{
public:
    // The clock must outlive the loop.
    explicit CManualRunLoop(const CClock& clock) noexcept
        : m_clock(clock)
    {
    }
    CManualRunLoop(const CManualRunLoop&) = delete;
    CManualRunLoop& operator=(const CManualRunLoop&) = delete;
    ~CManualRunLoop() override = default;

    // Intervals are kept in whole nanoseconds (at least 1); very long ones are
    // shortened to about 36 years.
    [[nodiscard]] int installTimer(double intervalSeconds, CTimerProc proc, void* user,
                                   uint64_t& timerId) override;
    void removeTimer(uint64_t timerId) override;
    [[nodiscard]] bool post(std::function<void()> task) override;
    [[nodiscard]] int installFileHandler(int fd, CFileProc proc, void* user, uint64_t& handlerId) override;
    void removeFileHandler(uint64_t handlerId) override;

    // The owner's thread. Fires every timer that is due at the clock's present time
    // (each once, earliest first), then the handlers of file descriptors that are
    // readable now (without waiting), then runs the tasks queued so far, those the
    // timers just posted included; tasks posted by tasks wait for the next pump.
    // Procedures and tasks run without the loop's lock, so they may install,
    // remove and post. Returns the number of calls made.
    int pump();
    int runPending() override { return pump(); }

    int timerCount() const;
    int pendingTaskCount() const;

private:
    struct Timer
    {
        uint64_t intervalNanos;
        uint64_t dueNanos;
        CTimerProc proc;
        void* user;
    };

    const CClock& m_clock;
    mutable std::mutex m_mutex;
    struct FileHandler
    {
        int fd;
        CFileProc proc;
        void* user;
    };

    std::map<uint64_t, Timer> m_timers;
    std::map<uint64_t, FileHandler> m_files;
    std::deque<std::function<void()>> m_tasks;
    uint64_t m_nextId = 1;
};

} // namespace zun::platform
