/*
 * Runs timers, file handlers and posted tasks on the host's loop by giving the host one counted
 * Handler for each timer or descriptor, which forwards to a plain procedure and then ends the
 * loop's turn. An install call creates a Handler, registers it and keeps it in a map by id;
 * removal erases, disconnects, unregisters and releases it, in that order. A posted task is queued
 * under a mutex, and a write to the eventfd makes the host call back to run the queue. Handlers
 * hold only a weak link to the loop, cut first in the destructor.
 */
#include "Platform/CHostRunLoop.h"

#include "pluginterfaces/gui/iplugview.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>

using namespace Steinberg;

namespace zun::platform
{

// One object the host holds for a timer or a file descriptor. The host may keep
// its reference after unregistering, so the object is counted, and a cleared
// procedure makes a late call do nothing.
class CHostRunLoop::Handler final : public Linux::ITimerHandler, public Linux::IEventHandler
{
public:
    Handler(std::weak_ptr<CHostRunLoop*> loop, uint64_t id, CTimerProc timer, CFileProc file,
            void* user) noexcept
        : m_loop(std::move(loop))
        , m_id(id)
        , m_timer(timer)
        , m_file(file)
        , m_user(user)
    {
    }

    void onTimer() SMTG_OVERRIDE
    {
        if (!m_timer)
            return;
        // The call may remove this handler, whose last reference the host may
        // hold, and may even end the loop.
        addRef();
        m_timer(m_id, m_user);
        // The procedure may have destroyed the loop, so only members of this handler are used from
        // here; the reference taken above keeps them alive.
        endTurn();
        release();
    }
    void onFDIsSet(Linux::FileDescriptor fd) SMTG_OVERRIDE
    {
        if (!m_file)
            return;
        addRef();
        m_file(fd, m_user);
        endTurn();
        release();
    }
    void disconnect() noexcept
    {
        m_timer = nullptr;
        m_file = nullptr;
    }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        // Both bases derive from FUnknown, so a request for it is answered through the timer side,
        // which keeps the object's identity to one pointer.
        QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::ITimerHandler)
        QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
        QUERY_INTERFACE(iid, obj, Linux::IEventHandler::iid, Linux::IEventHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE
    {
        // Acquire-release order lets the thread that drops the last reference see the others'
        // writes before it deletes; the count is kept in a local because the object may be gone.
        const uint32 left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    Linux::ITimerHandler* asTimer() noexcept { return this; }
    Linux::IEventHandler* asEvent() noexcept { return this; }

private:
    ~Handler() = default;

    void endTurn()
    {
        // The shared object holds the loop's address, not the loop, so locking it tells whether
        // the loop still exists but does not prolong its life.
        if (const std::shared_ptr<CHostRunLoop*> loop = m_loop.lock())
            (*loop)->endTurn();
    }

    std::atomic<uint32> m_refs{1};
    std::weak_ptr<CHostRunLoop*> m_loop;
    uint64_t m_id;
    CTimerProc m_timer;
    CFileProc m_file;
    void* m_user;
};

CHostRunLoop::CHostRunLoop(Linux::IRunLoop* hostLoop)
    : m_hostLoop(hostLoop)
{
    if (!m_hostLoop)
        return;
    m_hostLoop->addRef();
    m_postFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_postFd < 0)
        return;
    auto* handler = new Handler(
        m_self, 0, nullptr, [](int, void* user) { static_cast<CHostRunLoop*>(user)->runPosted(); }, this);
    if (m_hostLoop->registerEventHandler(handler->asEvent(), m_postFd) != kResultOk)
    {
        handler->release();
        ::close(m_postFd);
        m_postFd = -1;
        return;
    }
    m_postHandler = handler;
}

CHostRunLoop::~CHostRunLoop()
{
    // Must come first: a procedure further up the stack may have caused this, and its endTurn must
    // then find no loop.
    m_self.reset();
    for (auto& [id, handler] : m_timers)
    {
        handler->disconnect();
        if (m_hostLoop)
            m_hostLoop->unregisterTimer(handler->asTimer());
        handler->release();
    }
    for (auto& [id, handler] : m_files)
    {
        handler->disconnect();
        if (m_hostLoop)
            m_hostLoop->unregisterEventHandler(handler->asEvent());
        handler->release();
    }
    if (m_postHandler)
    {
        // Unregistered before the descriptor is closed, so the host does not watch a closed number
        // that a later open could reuse.
        m_postHandler->disconnect();
        m_hostLoop->unregisterEventHandler(m_postHandler->asEvent());
        m_postHandler->release();
    }
    if (m_postFd >= 0)
        ::close(m_postFd);
    if (m_hostLoop)
        m_hostLoop->release();
}

int CHostRunLoop::installTimer(double intervalSeconds, CTimerProc proc, void* user, uint64_t& timerId)
{
    // Written as a negation so that NaN is refused too.
    if (!(intervalSeconds > 0.0))
        return kRunLoopBadInterval;
    if (!m_hostLoop)
        return kRunLoopMissing;
    if (!proc)
        return kRunLoopRefused;
    const double ms = std::round(intervalSeconds * 1000.0);
    // Clamped before the cast: 0.0167 s gives 17 ms, 0.0002 s rounds to 0 and becomes 1, and
    // infinity becomes 4000000000.
    const uint64 interval = ms < 1.0 ? 1 : ms > 4.0e9 ? uint64(4000000000u) : uint64(ms);
    const uint64_t id = m_nextId++;
    auto* handler = new Handler(m_self, id, proc, nullptr, user);
    if (m_hostLoop->registerTimer(handler->asTimer(), interval) != kResultOk)
    {
        handler->release();
        return kRunLoopRefused;
    }
    m_timers[id] = handler;
    timerId = id;
    return kRunLoopOk;
}

void CHostRunLoop::removeTimer(uint64_t timerId)
{
    auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return;
    Handler* handler = it->second;
    m_timers.erase(it);
    handler->disconnect();
    m_hostLoop->unregisterTimer(handler->asTimer());
    handler->release();
}

int CHostRunLoop::installFileHandler(int fd, CFileProc proc, void* user, uint64_t& handlerId)
{
    if (!m_hostLoop)
        return kRunLoopMissing;
    if (fd < 0 || !proc)
        return kRunLoopRefused;
    const uint64_t id = m_nextId++;
    auto* handler = new Handler(m_self, id, nullptr, proc, user);
    if (m_hostLoop->registerEventHandler(handler->asEvent(), fd) != kResultOk)
    {
        handler->release();
        return kRunLoopRefused;
    }
    m_files[id] = handler;
    handlerId = id;
    return kRunLoopOk;
}

void CHostRunLoop::removeFileHandler(uint64_t handlerId)
{
    auto it = m_files.find(handlerId);
    if (it == m_files.end())
        return;
    Handler* handler = it->second;
    m_files.erase(it);
    handler->disconnect();
    m_hostLoop->unregisterEventHandler(handler->asEvent());
    handler->release();
}

bool CHostRunLoop::post(std::function<void()> task)
{
    if (!task || m_postFd < 0 || !m_postHandler)
        return false;
    {
        // Queued before the write, so that the wake-up cannot arrive ahead of its task.
        std::lock_guard<std::mutex> guard(m_postMutex);
        m_posted.push_back(std::move(task));
    }
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the descriptor readable.
    while (::write(m_postFd, &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
    return true;
}

int CHostRunLoop::runPosted()
{
    // The read resets the counter, so three posts may be served by one call. It comes before the
    // swap: a task posted in between leaves the descriptor readable again, while the reverse order
    // could swallow the wake-up of a task still queued.
    uint64_t count = 0;
    while (::read(m_postFd, &count, sizeof(count)) < 0 && errno == EINTR)
    {
    }
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> guard(m_postMutex);
        batch.swap(m_posted);
    }
    for (auto& task : batch)
        task();
    return int(batch.size());
}

} // namespace zun::platform
