// The run loop back end on the host's loop: a VST3 host on Linux gives the editor
// a Steinberg::Linux::IRunLoop through its plug-in frame. Timers become host
// timers, file handlers host event handlers, and posted tasks go through an
// eventfd that the host watches, so nothing runs a loop of its own.
#pragma once

#include "Platform/CRunLoop.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace Steinberg::Linux
{
class IRunLoop;
}

namespace zun::platform
{

class CHostRunLoop final : public CRunLoop
{
public:
    // Main thread. Keeps a reference to the host's loop until destroyed.
    explicit CHostRunLoop(Steinberg::Linux::IRunLoop* hostLoop);
    // Main thread. Unregisters every timer and handler still installed; tasks
    // not yet run are dropped.
    ~CHostRunLoop() override;
    CHostRunLoop(const CHostRunLoop&) = delete;
    CHostRunLoop& operator=(const CHostRunLoop&) = delete;

    // False when the host's loop refused the task channel: then post fails.
    bool canPost() const noexcept { return m_postHandler != nullptr; }

    // Host timers count whole milliseconds: intervals are rounded to at least 1 ms.
    [[nodiscard]] int installTimer(double intervalSeconds, CTimerProc proc, void* user,
                                   uint64_t& timerId) override;
    void removeTimer(uint64_t timerId) override;
    [[nodiscard]] bool post(std::function<void()> task) override;
    [[nodiscard]] int installFileHandler(int fd, CFileProc proc, void* user, uint64_t& handlerId) override;
    void removeFileHandler(uint64_t handlerId) override;
    // The posted tasks (the host runs its timers itself).
    int runPending() override { return runPosted(); }

    int timerCount() const noexcept { return int(m_timers.size()); }
    int fileHandlerCount() const noexcept { return int(m_files.size()); }

    class Handler; // the host-side objects (private to the source)

private:
    int runPosted();

    Steinberg::Linux::IRunLoop* m_hostLoop;
    std::map<uint64_t, Handler*> m_timers;
    std::map<uint64_t, Handler*> m_files;
    uint64_t m_nextId = 1;
    int m_postFd = -1;
    Handler* m_postHandler = nullptr;
    std::mutex m_postMutex;
    std::deque<std::function<void()>> m_posted;
    // Handlers the host still holds reach the loop only while it lives.
    std::shared_ptr<CHostRunLoop*> m_self = std::make_shared<CHostRunLoop*>(this);
};

} // namespace zun::platform
