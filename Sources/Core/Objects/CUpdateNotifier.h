// The observer pair for changes that are not object-tree events. A notifier keeps,
// per update id, the set of listeners of that id and calls their onUpdate when it
// announces an update. Either side may be destroyed first, on any thread: every
// live notifier is entered in a process-wide registry, and a listener reaches its
// notifier only through that registry, never through a bare pointer.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Threads/CMutex.h"
#include "Core/Containers/CTreeMap.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CUpdateListener;

// What a notifier passes to onUpdate. Notifier classes extend it with further
// 64-bit words that only their own listeners read.
struct CUpdateRecord
{
    const void* source = nullptr; // meaning belongs to the notifier's class (usually the sender)
    int64_t updateId = 0;
};
static_assert(sizeof(CUpdateRecord) == 16, "the update id is the record's second 64-bit word");

class CUpdateNotifier : public CCheckedObject
{
public:
    static constexpr int kStripeCount = 64;

    // Enters the notifier in the registry of live notifiers.
    CUpdateNotifier() noexcept;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;
    // Leaves the registry and unlinks every listener still linked; they are not told.
    // Any thread; no notification of this notifier may be running or start. Links
    // made meanwhile are refused, but a derived getUpdateId that reads members of
    // its own class needs its owner to stop linking before those members go.
    ~CUpdateNotifier() override;

    // Turns a listener's key into an update id; the base uses the key itself.
    // Called on the linking thread with no lock held, unless the link is made from
    // inside an onUpdate of this notifier (then under this notifier's mutex).
    virtual int64_t getUpdateId(int64_t key);

    // Calls onUpdate of every listener of the record's id (id 0 when there is no
    // record), in ascending order of the listeners' addresses, synchronously and
    // under this notifier's mutex, so a listener that has been unlinked on another
    // thread is no longer being called. Any thread.
    // The walk survives an onUpdate that links, unlinks or destroys listeners of
    // this notifier (one taken out is not called afterwards).
    void notifyUpdate(const CUpdateRecord* update);

    // Number of listeners under an id (0 when the id has none).
    int countListeners(int64_t updateId) const;
    // Number of ids that have listeners.
    int countUpdateIds() const;

    // Whether a notifier at this address is alive for linking.
    static bool isAlive(const CUpdateNotifier* notifier);
    // Registry stripe of an address.
    static int stripeOf(const void* address) noexcept;

private:
    friend class CUpdateListener;
    using CListenerSet = CTreeMap<CUpdateListener*, uint32_t>;

    // Whether the registry holds this address; linking also refuses a notifier
    // that is being destroyed. A successful pin keeps the notifier's memory valid
    // until unpin, without holding the stripe mutex meanwhile.
    static bool pin(CUpdateNotifier* notifier, bool forLink);
    static void unpin(CUpdateNotifier* notifier);
    // Returns once no pin is held; erases the notifier from the registry then when asked.
    void waitForPins(bool leaveRegistry);

    void addListener(CUpdateListener* listener, int64_t updateId);
    void removeListener(CUpdateListener* listener, int64_t updateId);

    mutable CMutex m_mutex; // the listener map; held for a whole notification
    CTreeMap<int64_t, CListenerSet> m_listeners ZUN_GUARDED_BY(m_mutex);
    // Guarded by the notifier's stripe mutex.
    int32_t m_pins = 0;
    bool m_dying = false;
};

// An abstract observer. A concrete listener is unlinked (setNotifier with none)
// before its own class's parts are destroyed, usually in its owner's uninit:
// until then a notification may still reach it.
// Lock order: a notifier's mutex, then a listener's (an onUpdate that changes a
// link); a listener's mutex guards its own fields only and is never held while a
// notifier's is taken. The registry's stripe mutexes are leaves, held only to look
// an address up and to pin a notifier.
class CUpdateListener : public CCheckedObject
{
public:
    CUpdateListener() noexcept = default;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;
    ~CUpdateListener() override;

    // Links to a notifier under the id it gives for the key, or unlinks with none
    // (keeping the last update id). Linking to a notifier that is already gone
    // registers nothing: no update arrives. Any thread, but one at a time per listener.
    void setNotifier(CUpdateNotifier* notifier, int64_t key);

    // Runs under the notifying notifier's mutex, on the notifying thread. The
    // record is null for an update of id 0 sent without one.
    virtual void onUpdate(const CUpdateRecord* update) = 0;

    // The notifier named by the link (possibly one that is gone), or null.
    CUpdateNotifier* notifier() const noexcept { return m_notifier.load(std::memory_order_acquire); }
    int64_t updateId() const;

private:
    friend class CUpdateNotifier;

    // Clears the link only when it still names the dying notifier.
    void clearNotifier(CUpdateNotifier* dying) noexcept;
    // Leaves the linked notifier's set when that notifier is still registered.
    void leaveNotifier();

    mutable CMutex m_mutex; // guards m_updateId; a leaf lock
    // Written by the linking thread, and cleared by a dying notifier under that
    // notifier's mutex.
    std::atomic<CUpdateNotifier*> m_notifier{nullptr};
    int64_t m_updateId ZUN_GUARDED_BY(m_mutex) = 0;
};

// A listener that acts on the object owning it; the owner sets itself after
// constructing the listener.
template <typename T>
class COwnedUpdateListener : public CUpdateListener
{
public:
    void setOwner(T* owner) noexcept { m_owner = owner; }
    T* owner() const noexcept { return m_owner; }

private:
    T* m_owner = nullptr;
};

// Process global: the registry of live notifiers, built by the load-time start-up;
// its address sets released at unload.
void initNotifierRegistry();
void releaseNotifierRegistry();

} // namespace zun
