/*
 * Keeps timers, file handlers and tasks in containers behind one mutex and runs them only inside
 * pump, which goes through due timers, then readable descriptors, then queued tasks. For each
 * stage pump copies or swaps out under the lock what it will run, then makes the calls with the
 * lock released. Timers and files are looked up again by id just before their call, because an
 * earlier procedure may have removed them.
 */
#include "Platform/CManualRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zun::platform
{

namespace
{

constexpr uint64_t kMaxIntervalNanos = uint64_t(1) << 60;

// Stops at the largest value, so a far due time does not wrap round into the past.
uint64_t addSaturated(uint64_t a, uint64_t b) noexcept
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

int CManualRunLoop::installTimer(double intervalSeconds, CTimerProc proc, void* user, uint64_t& timerId)
{
    if (!(intervalSeconds > 0.0))
        return kRunLoopBadInterval;
    if (!proc)
        return kRunLoopRefused;
    uint64_t nanos = kMaxIntervalNanos;
    // The comparison comes before the conversion, so infinity keeps the cap and llround stays in
    // range; 1e-10 s rounds to 0 and is raised to 1, since pump divides by the interval.
    if (intervalSeconds * 1e9 < double(kMaxIntervalNanos))
        nanos = std::max<uint64_t>(1, uint64_t(std::llround(intervalSeconds * 1e9)));

    std::lock_guard<std::mutex> guard(m_mutex);
    const uint64_t id = m_nextId++;
    m_timers[id] = Timer{nanos, addSaturated(m_clock.nowNanos(), nanos), proc, user};
    timerId = id;
    return kRunLoopOk;
}

void CManualRunLoop::removeTimer(uint64_t timerId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_timers.erase(timerId);
}

bool CManualRunLoop::post(std::function<void()> task)
{
    if (!task)
        return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_tasks.push_back(std::move(task));
    return true;
}

int CManualRunLoop::installFileHandler(int fd, CFileProc proc, void* user, uint64_t& handlerId)
{
    if (fd < 0 || !proc)
        return kRunLoopRefused;
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint64_t id = m_nextId++;
    m_files[id] = FileHandler{fd, proc, user};
    handlerId = id;
    return kRunLoopOk;
}

void CManualRunLoop::removeFileHandler(uint64_t handlerId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_files.erase(handlerId);
}

int CManualRunLoop::pump()
{
    // Read once, so a timer that falls due while procedures run waits for the next pump.
    const uint64_t now = m_clock.nowNanos();
    int calls = 0;

    std::vector<std::pair<uint64_t, uint64_t>> due; // (due time, id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [id, timer] : m_timers)
        {
            if (timer.dueNanos <= now)
                due.emplace_back(timer.dueNanos, id);
        }
    }
    // Equal due times fall back to the id, so the timer installed first fires first.
    std::sort(due.begin(), due.end());
    for (const auto& [dueAt, id] : due)
    {
        CTimerProc proc = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            auto it = m_timers.find(id);
            // Removed by an earlier procedure of this pump.
            if (it == m_timers.end())
                continue;
            Timer& timer = it->second;
            // The next expiry stays on the timer's own grid, after the present.
            const uint64_t missed = (now - timer.dueNanos) / timer.intervalNanos;
            // With due 100, interval 30 and now 170, missed is 2 and the next due time is 100 + 3
            // * 30 = 190; the two missed expiries get no calls of their own. The division tests
            // for overflow before multiplying.
            timer.dueNanos = addSaturated(timer.dueNanos, (missed + 1) > UINT64_MAX / timer.intervalNanos
                                                              ? UINT64_MAX
                                                              : (missed + 1) * timer.intervalNanos);
            proc = timer.proc;
            user = timer.user;
        }
        proc(id, user);
        endTurn();
        ++calls;
    }

    std::vector<std::pair<uint64_t, int>> files;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& [id, handler] : m_files)
            files.emplace_back(id, handler.fd);
    }
    for (const auto& [id, fd] : files)
    {
        pollfd p{fd, POLLIN, 0};
        // The zero timeout makes this a plain check; hang-up and error count as ready, so the
        // handler gets called to notice them.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        CFileProc proc = nullptr;
        void* user = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            auto it = m_files.find(id);
            if (it == m_files.end())
                continue;
            proc = it->second.proc;
            user = it->second.user;
        }
        proc(fd, user);
        endTurn();
        ++calls;
    }

    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        batch.swap(m_tasks);
    }
    for (auto& task : batch)
    {
        task();
        ++calls;
    }
    // The batch ends one turn as a whole, unlike timers and files, which end one after each call.
    if (!batch.empty())
        endTurn();
    return calls;
}

int CManualRunLoop::timerCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_timers.size());
}

int CManualRunLoop::pendingTaskCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_tasks.size());
}

} // namespace zun::platform
