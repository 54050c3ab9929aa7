#include "Audio/Graph/CGraphPreparer.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <time.h>

namespace zun
{

namespace
{

// CLOCK_MONOTONIC through the vDSO: no lock, no allocation on the audio thread.
int64_t monotonicNanos() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

} // namespace

CGraphPreparer::~CGraphPreparer()
{
    CAudioBufferPool::CDetachedScope detached;
    deleteRetired();
    CPrepareRequest* r = m_posted.exchange(nullptr, std::memory_order_acquire);
    while (r)
    {
        CPrepareRequest* next = r->m_nextPosted;
        r->m_queued.store(false);
        r->release();
        r = next;
    }
    CChangeWatcher* w = m_watchers.exchange(nullptr, std::memory_order_acquire);
    while (w)
    {
        CChangeWatcher* next = w->m_nextWatcher;
        w->release();
        w = next;
    }
}

void CGraphPreparer::post(CPrepareRequest* request) noexcept
{
    // seq_cst pairs with run()'s clear before prepare reads the wanted selection:
    // a post that finds the flag still set is read by the pass that clears it.
    if (request->m_queued.exchange(true))
        return;
    request->retain();
    CPrepareRequest* head = m_posted.load(std::memory_order_relaxed);
    do
        request->m_nextPosted = head;
    while (
        !m_posted.compare_exchange_weak(head, request, std::memory_order_release, std::memory_order_relaxed));
}

void CGraphPreparer::retire(CRetiredPiece* piece) noexcept
{
    if (!piece)
        return;
    // The main thread only ever takes the whole list, so a plain push has no ABA.
    CRetiredPiece* head = m_retired.load(std::memory_order_relaxed);
    do
        piece->m_nextRetired = head;
    while (
        !m_retired.compare_exchange_weak(head, piece, std::memory_order_release, std::memory_order_relaxed));
}

void CGraphPreparer::pushWatchers(CChangeWatcher* first, CChangeWatcher* last) noexcept
{
    CChangeWatcher* head = m_watchers.load(std::memory_order_relaxed);
    do
        last->m_nextWatcher = head;
    while (
        !m_watchers.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

void CGraphPreparer::watch(CChangeWatcher* watcher) noexcept
{
    watcher->m_refs.fetch_add(1, std::memory_order_relaxed);
    pushWatchers(watcher, watcher);
}

bool CGraphPreparer::isAttended() const noexcept
{
    if (m_offline.load(std::memory_order_relaxed) || m_inlineOnly.load(std::memory_order_relaxed))
        return false;
    const int64_t last = m_lastPassNanos.load(std::memory_order_relaxed);
    return last != 0 && double(monotonicNanos() - last) < kAttendedSeconds * 1e9;
}

void CGraphPreparer::deleteRetired()
{
    CRetiredPiece* p = m_retired.exchange(nullptr, std::memory_order_acquire);
    while (p)
    {
        CRetiredPiece* next = p->m_nextRetired;
        delete p;
        p = next;
    }
}

void CGraphPreparer::visitWatchers(const CAudioParam* param, double value)
{
    // Only the main thread takes the list, so the survivors go back as one
    // chain in front of what was watched meanwhile.
    CChangeWatcher* w = m_watchers.exchange(nullptr, std::memory_order_acquire);
    CChangeWatcher* first = nullptr;
    CChangeWatcher* last = nullptr;
    while (w)
    {
        CChangeWatcher* next = w->m_nextWatcher;
        if (w->gone.load())
            w->release();
        else
        {
            if (param)
                w->prepareChange(param, value);
            w->m_nextWatcher = first;
            first = w;
            if (!last)
                last = w;
        }
        w = next;
    }
    if (first)
        pushWatchers(first, last);
}

void CGraphPreparer::prepareChange(const CAudioParam* param, double value)
{
    if (!param || !isAttended())
        return;
    CAudioBufferPool::CDetachedScope detached;
    // As a pass does: what went is deleted before anything is made.
    deleteRetired();
    visitWatchers(param, value);
}

void CGraphPreparer::run()
{
    m_lastPassNanos.store(monotonicNanos(), std::memory_order_relaxed);
    m_passes.fetch_add(1, std::memory_order_relaxed);
    CAudioBufferPool::CDetachedScope detached;
    deleteRetired();
    // The watchers of containers that went.
    visitWatchers(nullptr, 0.0);
    CPrepareRequest* r = m_posted.exchange(nullptr, std::memory_order_acquire);
    while (r)
    {
        CPrepareRequest* next = r->m_nextPosted;
        r->m_queued.store(false);
        r->prepare();
        r->release();
        r = next;
    }
}

} // namespace zun
