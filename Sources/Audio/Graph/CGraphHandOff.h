// The hand-over of one process's pieces between the main thread, which builds
// them (CGraphPreparer), and the audio thread, which swaps them in where it would
// have built them. A piece carries the key of the selection it was built for, so
// a piece the audio thread no longer wants is recognised and retired.
#pragma once

#include "Audio/Graph/CGraphPreparer.h"

#include <atomic>
#include <climits>
#include <cstdint>

namespace zun
{

class CKeyedGraphBuild : public CRetiredPiece
{
public:
    int64_t key = 0;
};

// An object of the graph that the audio thread takes out, deleted on the main
// thread with the retired pieces.
template <class T>
class CRetiredObject : public CRetiredPiece
{
public:
    explicit CRetiredObject(T* object) noexcept
        : m_object(object)
    {
    }
    ~CRetiredObject() override { delete m_object; }

private:
    T* m_object;
};

// The request the preparer passes: the audio thread writes the wanted key, the
// main thread builds for the latest one. What build() needs is copied into the
// request when the process makes it, so that the main thread never reads the
// process (which may go meanwhile) or the parameters the audio thread writes.
template <class Piece>
class CGraphBuildRequest : public CPrepareRequest
{
public:
    static constexpr int64_t kNone = INT64_MIN;

    // Audio thread writes; seq_cst with the preparer's queued flag (see
    // CGraphPreparer::post).
    std::atomic<int64_t> wanted{kNone};
    // The main thread's piece, taken by whoever exchanges it out.
    std::atomic<Piece*> ready{nullptr};
    // The process is gone: a piece published now is deleted by its publisher.
    std::atomic<bool> orphaned{false};

    // Main thread, inside a detached scope (a watcher's CChangeWatcher::prepareChange):
    // the piece for a change the audio side has not asked for yet, left ready
    // for it to take when it does.
    void prepareAhead(int64_t key) { publish(key); }

protected:
    ~CGraphBuildRequest() override { delete ready.exchange(nullptr); }
    // Main thread, inside a detached scope.
    virtual Piece* build(int64_t key) = 0;

private:
    void prepare() final
    {
        const int64_t key = wanted.load();
        if (key != kNone)
            publish(key);
    }
    void publish(int64_t key)
    {
        if (orphaned.load())
            return;
        Piece* piece = build(key);
        piece->key = key;
        delete ready.exchange(piece);
        // seq_cst against the process's destructor: one of the two takes it out.
        if (orphaned.load())
            delete ready.exchange(nullptr);
    }
};

// The audio side: when a change waits for the main thread's piece, and how long.
// A change that begins unattended (no main-thread pass lately, offline) builds
// inline as before; one that waits longer than kHoldSeconds does too, and what
// the main thread finishes later is retired as stale.
template <class Piece>
class CGraphHandOff
{
public:
    // The longest a change waits (the old setting playing on) for a piece the
    // main thread prepares: two and a half of the binding's publisher intervals.
    static constexpr double kHoldSeconds = 0.125;

    CGraphHandOff() noexcept = default;
    CGraphHandOff(const CGraphHandOff&) = delete;
    CGraphHandOff& operator=(const CGraphHandOff&) = delete;
    ~CGraphHandOff()
    {
        if (!m_request)
            return;
        m_request->orphaned.store(true);
        delete m_request->ready.exchange(nullptr);
        m_request->release();
    }

    // Off the audio thread (the process's init); takes the request's reference.
    void attach(CGraphBuildRequest<Piece>* request, CGraphPreparer* preparer) noexcept
    {
        m_request = request;
        m_preparer = preparer;
    }
    bool isAttached() const noexcept { return m_request != nullptr; }

    // \name Audio thread (no allocation, no lock)
    // A change begins: whether its piece comes from the main thread (posted then).
    bool begin(int64_t key) noexcept { return beginAs(key, isAttended()); }
    // As begin, with the choice another holder made for the same change.
    bool beginAs(int64_t key, bool via) noexcept
    {
        m_via = via && m_request;
        if (m_via)
            post(key);
        return m_via;
    }
    // Whether a change beginning now would have its piece made by the main thread.
    bool isAttended() const noexcept { return m_request && m_preparer->isAttended(); }
    bool isViaHandOff() const noexcept { return m_via; }
    // The change now wants another piece.
    void repost(int64_t key) noexcept
    {
        if (m_via)
            post(key);
    }
    // Between changes: asks the main thread for the piece of a change that may
    // come (left ready for it to take); false when no pass is attended.
    bool postAhead(int64_t key) noexcept
    {
        if (!isAttended() || m_via)
            return false;
        post(key);
        return true;
    }
    // The change's wait begins: holdExpired says when it is over.
    void startHold(double audioTime) noexcept { m_holdEnd = audioTime + kHoldSeconds; }
    bool holdExpired(double audioTime) const noexcept { return audioTime >= m_holdEnd; }
    // The main thread's piece for key, or null. A piece for another key is
    // retired, and key posted again.
    Piece* take(int64_t key) noexcept
    {
        if (!m_request->ready.load(std::memory_order_relaxed))
            return nullptr;
        Piece* piece = m_request->ready.exchange(nullptr, std::memory_order_acq_rel);
        if (!piece || piece->key == key)
            return piece;
        m_preparer->retire(piece);
        post(key);
        return nullptr;
    }
    // Whatever piece the main thread finished, for any key, or null: for a
    // holder that can use a piece made for an earlier wish.
    Piece* takeReady() noexcept
    {
        if (!m_request || !m_request->ready.load(std::memory_order_relaxed))
            return nullptr;
        return m_request->ready.exchange(nullptr, std::memory_order_acq_rel);
    }
    // The change is over, however it ended: a pass that comes now builds
    // nothing, and a piece under way is dropped as stale.
    void finish() noexcept
    {
        if (m_via)
            m_request->wanted.store(CGraphBuildRequest<Piece>::kNone);
        m_via = false;
    }
    // Between changes: a piece that came too late goes back.
    void dropStale() noexcept
    {
        dropStaleUnless([](int64_t) { return false; });
    }
    // The same, but a piece whose key keep accepts (made ahead for a change from
    // the present state) stays for the change to take.
    template <class Keep>
    void dropStaleUnless(Keep keep) noexcept
    {
        if (!m_request || !m_request->ready.load(std::memory_order_relaxed))
            return;
        Piece* piece = m_request->ready.exchange(nullptr, std::memory_order_acq_rel);
        if (!piece)
            return;
        Piece* none = nullptr;
        // A newer piece published meanwhile wins over the one kept.
        if (!keep(piece->key) ||
            !m_request->ready.compare_exchange_strong(none, piece, std::memory_order_acq_rel))
            m_preparer->retire(piece);
    }
    // The main thread deletes it at its next pass.
    void retire(CRetiredPiece* piece) noexcept { m_preparer->retire(piece); }
    // Audio thread: the holder goes. What the main thread made or makes for it
    // is deleted there, not here.
    void abandon() noexcept
    {
        if (!m_request)
            return;
        m_request->orphaned.store(true);
        // seq_cst against prepare(): one of the two takes a piece published meanwhile.
        if (Piece* piece = m_request->ready.exchange(nullptr))
            m_preparer->retire(piece);
        m_request->release();
        m_request = nullptr;
        m_via = false;
    }

private:
    void post(int64_t key) noexcept
    {
        m_request->wanted.store(key);
        m_preparer->post(m_request);
    }

    CGraphBuildRequest<Piece>* m_request = nullptr;
    CGraphPreparer* m_preparer = nullptr;
    bool m_via = false;     // this change's piece comes from the main thread
    double m_holdEnd = 0.0; // audio time
};

} // namespace zun
