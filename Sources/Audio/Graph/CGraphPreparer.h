// Builds pieces of an instance's graph off the audio thread. A process that
// needs a new piece posts a request (a one-slot mailbox of its own: the latest
// wanted selection wins); the instance's main thread prepares the piece inside
// a CAudioBufferPool::CDetachedScope and publishes it through the request; the
// audio thread swaps it in where it would have built it, and hands the piece it
// took out back here, where the main thread deletes it.
// Without a main thread that runs passes (offline rendering, a host or test
// that never calls the main thread while blocks run) nothing is attended, and
// processes build inline on the audio thread as before.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

#include <atomic>
#include <cstdint>

namespace zun
{

// A piece the audio thread no longer uses, deleted on the main thread.
class CRetiredPiece : public CZunMemAllocator
{
public:
    CRetiredPiece() noexcept = default;
    CRetiredPiece(const CRetiredPiece&) = delete;
    CRetiredPiece& operator=(const CRetiredPiece&) = delete;
    virtual ~CRetiredPiece() = default;

private:
    friend class CGraphPreparer;
    CRetiredPiece* m_nextRetired = nullptr;
};

// One process's mailbox. Shared by the process and the preparer's posted list,
// so a process may go (on any thread) while the main thread works on its
// request: the last holder deletes it.
class CPrepareRequest : public CZunMemAllocator
{
public:
    CPrepareRequest() noexcept = default;
    CPrepareRequest(const CPrepareRequest&) = delete;
    CPrepareRequest& operator=(const CPrepareRequest&) = delete;

    void retain() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the request with the last holder; pooled memory, so any thread.
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

protected:
    virtual ~CPrepareRequest() = default;
    // Main thread, inside a detached scope: builds what the request wants now
    // and publishes it.
    virtual void prepare() = 0;

private:
    friend class CGraphPreparer;
    std::atomic<int32_t> m_refs{1};
    std::atomic<bool> m_queued{false};
    CPrepareRequest* m_nextPosted = nullptr;
};

class CAudioParam;

// A process that makes the pieces of a main-thread parameter change before the
// change is published (CGraphPreparer::prepareChange), so that the audio thread
// finds them ready where it would build them. Shared by the process and the
// preparer's list like a request; the process marks it gone when it goes.
class CChangeWatcher : public CZunMemAllocator
{
public:
    CChangeWatcher() noexcept = default;
    CChangeWatcher(const CChangeWatcher&) = delete;
    CChangeWatcher& operator=(const CChangeWatcher&) = delete;

    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<bool> gone{false};

protected:
    virtual ~CChangeWatcher() = default;
    // Main thread, inside a detached scope: param is about to take value.
    virtual void prepareChange(const CAudioParam* param, double value) = 0;

private:
    friend class CGraphPreparer;
    std::atomic<int32_t> m_refs{1};
    CChangeWatcher* m_nextWatcher = nullptr;
};

class CGraphPreparer
{
public:
    // How long after the main thread's last pass the audio thread still counts
    // on the next one: four of the binding's publisher intervals.
    static constexpr double kAttendedSeconds = 0.2;

    CGraphPreparer() noexcept = default;
    CGraphPreparer(const CGraphPreparer&) = delete;
    CGraphPreparer& operator=(const CGraphPreparer&) = delete;
    // Main thread, after every process of the graph is gone: deletes what is
    // still retired and lets go of what is still posted.
    ~CGraphPreparer();

    // \name Audio thread (no allocation, no lock)
    // Queues the request for the main thread's next pass, once however often
    // it is posted before that pass takes it.
    void post(CPrepareRequest* request) noexcept;
    // The main thread deletes the piece at its next pass.
    void retire(CRetiredPiece* piece) noexcept;
    // Whether a main thread passed recently and processing is not offline: a
    // posted request can be expected to be prepared within a publisher interval.
    [[nodiscard]] bool isAttended() const noexcept;
    // Any thread: offline rendering never waits for the main thread.
    void setOffline(bool offline) noexcept { m_offline.store(offline, std::memory_order_relaxed); }
    // Any thread: every piece built inline, as without a preparer (the
    // reference that tests hold the hand-over to).
    void setInlineOnly(bool inlineOnly) noexcept
    {
        m_inlineOnly.store(inlineOnly, std::memory_order_relaxed);
    }

    // Any thread (a container's init, also inline on the audio thread): the
    // watcher is asked about every prepared change until it is gone; takes a
    // reference of its own.
    void watch(CChangeWatcher* watcher) noexcept;

    // \name Main thread
    // Deletes the retired pieces, then prepares every posted request.
    void run();
    // Before the main thread publishes param's change to value: the watchers
    // make what the change will link (nothing while unattended).
    void prepareChange(const CAudioParam* param, double value);
    // Tests: the attended window starts at the last run(); never (0) counts as
    // unattended.
    int64_t passCount() const noexcept { return m_passes.load(std::memory_order_relaxed); }

private:
    void deleteRetired();
    void pushWatchers(CChangeWatcher* first, CChangeWatcher* last) noexcept;
    // Lets go of the gone watchers; with a param, asks the others about it.
    void visitWatchers(const CAudioParam* param, double value);

    std::atomic<CPrepareRequest*> m_posted{nullptr};
    std::atomic<CChangeWatcher*> m_watchers{nullptr};
    std::atomic<CRetiredPiece*> m_retired{nullptr};
    std::atomic<int64_t> m_lastPassNanos{0};
    std::atomic<int64_t> m_passes{0};
    std::atomic<bool> m_offline{false};
    std::atomic<bool> m_inlineOnly{false};
};

} // namespace zun
