// The run loop of the thread that runs the editor: repeating timers and tasks
// posted from any thread, and handlers of readable file descriptors. Back ends: a
// manual loop that tests pump, and the host's loop (VST3 gives the editor one on
// Linux, CHostRunLoop).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace zun::platform
{

// Install statuses; 0 is success. They fit a signed 16-bit value.
enum CRunLoopStatus : int
{
    kRunLoopOk = 0,
    kRunLoopMissing = -1,     // no run loop to install on
    kRunLoopBadInterval = -2, // not a positive number of seconds
    kRunLoopRefused = -3,     // the back end could not make the timer
};

// Called on the loop's thread at each expiry, with the id that installTimer gave.
using CTimerProc = void (*)(uint64_t timerId, void* user);
// Called on the loop's thread when the file descriptor has data to read.
using CFileProc = void (*)(int fd, void* user);

class CRunLoop
{
public:
    virtual ~CRunLoop() = default;

    // The loop's thread. A repeating timer whose first expiry comes one interval
    // after installation. A loop that falls behind fires a timer once and skips the
    // expiries it missed. timerId is written only on success and is never 0.
    [[nodiscard]] virtual int installTimer(double intervalSeconds, CTimerProc proc, void* user,
                                           uint64_t& timerId) = 0;
    // The loop's thread. After it returns the timer's procedure is not called
    // again; an unknown id is ignored.
    virtual void removeTimer(uint64_t timerId) = 0;
    // Any thread. The task runs later on the loop's thread; false when the loop
    // takes no more tasks (the task is dropped).
    [[nodiscard]] virtual bool post(std::function<void()> task) = 0;
    // The loop's thread. Watches a file descriptor that the caller keeps open
    // until the handler is removed; back ends that cannot watch one refuse.
    [[nodiscard]] virtual int installFileHandler(int fd, CFileProc proc, void* user, uint64_t& handlerId)
    {
        (void)fd, (void)proc, (void)user, (void)handlerId;
        return kRunLoopRefused;
    }
    // The loop's thread. After it returns the procedure is not called again.
    virtual void removeFileHandler(uint64_t handlerId) { (void)handlerId; }
    // The loop's thread, for modal waits: runs what is due now without waiting
    // (the posted tasks, and on a loop that its owner pumps its due timers and
    // readable handlers too). Returns the number of calls made.
    virtual int runPending() { return 0; }

    // The loop's thread. Runs after each call the loop makes (a timer, a file
    // handler, a batch of posted tasks) before control goes back to whoever runs
    // the loop: for work a call may leave where nothing would wake the loop, such
    // as input that a display connection read into its queue while it wrote. One
    // hook per loop; an empty one removes it. The hook must not destroy the loop.
    void setTurnEndHook(std::function<void()> hook) { m_turnEnd = std::move(hook); }

protected:
    void endTurn()
    {
        if (m_turnEnd)
            m_turnEnd();
    }

private:
    std::function<void()> m_turnEnd;
};

// The loop that main-loop timers install on, or null. Whoever installs a loop
// keeps it alive until it is replaced and every timer on it is removed.
CRunLoop* mainRunLoop() noexcept;
void setMainRunLoop(CRunLoop* loop) noexcept;

} // namespace zun::platform
