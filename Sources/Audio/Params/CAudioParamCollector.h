// The owner and only factory of an instance's parameters ("plugin.param-collector").
// It creates a parameter on first use and offers it to the registries, keeps the
// definition-name remappings of the process graph, the lock protocol with its
// queue of host notifications, the pending changes for the audio thread and the
// pool of consumer bindings. It is also the update notifier through which every
// parameter change is announced (update id: the parameter's address).
//
// Locks, in the order they may nest: a parameter's mutex (through
// CAudioParamLock), then the environment's spin lock (pending list), the
// notification lock and the binding lock; `mutex` (parameters and registries)
// before any registry's mutex. Spin locks guard a few instructions. Under those
// the audio thread takes (remap, binding, binding blocks, the environment's) no
// thread allocates, frees or reports an error; the one exception is the merge
// of pending changes, done only while the audio side is not processing.
#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Core/App/CAppData.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAppData;
class CAudioExtParamHostBridge;
class CAudioParamRegistry;

// A scoped hold of one parameter's lock, or a borrowed one that takes and
// releases nothing because the caller already holds the parameter.
class CAudioParamLock
{
public:
    CAudioParamLock() noexcept = default;
    // Takes the parameter's lock (counted in its collector first).
    explicit CAudioParamLock(CAudioParam* param) { take(param); }
    // Borrows the caller's lock when given one, else takes the parameter's lock.
    CAudioParamLock(CAudioParam* param, CAudioParamLock* caller)
    {
        if (caller)
            borrowed = caller->borrowed ? caller->borrowed : caller;
        else
            take(param);
    }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;
    ~CAudioParamLock() { release(); }

    // A parameter that shares a filter with other sources is locked together with
    // them, all in ascending order of address, so that two threads changing two
    // sources of one filter never take the pair in opposite orders. The analysis
    // cannot follow a set of locks taken in a loop: the parameter lock is not
    // annotated (see docs/threads.md).
    void take(CAudioParam* param) ZUN_NO_THREAD_SAFETY_ANALYSIS;
    // Unlocks and delivers the host notifications queued meanwhile, once no
    // parameter lock is held anywhere. A borrowed or empty lock does nothing.
    void release() ZUN_NO_THREAD_SAFETY_ANALYSIS;
    // The parameter this lock (or the one it borrows) holds.
    CAudioParam* param() const noexcept { return borrowed ? borrowed->mutex : mutex; }

    CAudioParam* mutex = nullptr;
    CAudioParamLock* borrowed = nullptr;

private:
    CArray<CAudioParam*> m_locked; // every mutex taken, in locking order
};

class CAudioParamCollector : public CObject, public CUpdateNotifier
{
public:
    // Ties element 0 of group 0 of a parameter to an app-data item: a change of
    // the parameter is written to the item, a change of the item (by any other
    // writer, other instances included) is read back. The sender checks on both
    // sides keep a change from echoing. The item is written on the thread that
    // changes the parameter.
    class CSharedParam : public CUpdateListener
    {
    public:
        CSharedParam() noexcept;
        ~CSharedParam() override;

        void init(CAudioParamCollector* collector, const CString& paramName, CAppData* store,
                  const CString& itemName);
        // Reads the item into the parameter.
        void load();
        // A change of the parameter, under its lock.
        void onUpdate(const CUpdateRecord* update) override;

        CAudioParam* param() const noexcept { return m_param; }

    private:
        // The default text, the collector link and the first load.
        void initLocked(CAudioParamCollector* collector);

        class CDataListener : public CAppDataListener<CSharedParam>
        {
        public:
            void onUpdate(const CUpdateRecord* update) override;
        };

        CDataListener m_dataListener;
        CAudioParam* m_param = nullptr;
        CAppData* m_store = nullptr;
        CString m_itemName;
        CString m_defaultText;
    };

    using CObject::operator new;
    using CObject::operator delete;

    CAudioParamCollector() = default;
    ~CAudioParamCollector() override;

    // Resolves "env" (required).
    [[nodiscard]] CError* init() override;

    // \name Parameters (main thread)
    // The parameter of that name, created when missing; never null. A name made
    // before is found without the collector's lock (any thread): the graph binds
    // its parameters by name while it rebuilds on the audio thread.
    CAudioParam* getParam(const CString& name);
    // The parameter of that name when it was made, else null. Any thread; no lock,
    // no allocation.
    CAudioParam* findParam(const CString& name) const noexcept;
    // getParam of the name reached through the remappings. A remapping chain
    // that comes back to a name already seen gives null and an error (returned
    // in error when given, else logged).
    CAudioParam* getParamRemapped(const CString& name, CError** error = nullptr);
    bool isNameRemapped(const CString& name) const;
    // The process graph's remappings: each process that carries one counts a use.
    void addRemap(const CString& name, const CString& replacement);
    void releaseRemap(const CString& name);
    int paramCount() const;
    // The names of every parameter made so far, in name order.
    void paramNames(CObjArray<CString>& out) const;

    // A shared parameter of this collector (deleted with it, before the parameters).
    CSharedParam* createSharedParam(const CString& paramName, CAppData* store, const CString& itemName);
    // The shared parameter made for that parameter name, or null.
    CSharedParam* findSharedParam(const CString& paramName) const;

    // \name Registries
    void addRegistry(CAudioParamRegistry* registry);
    void removeRegistry(CAudioParamRegistry* registry);
    CAudioParamRegistry* findRegistry(const CString& fullName) const;
    // Offers every parameter in name order, then starts each registry; once.
    void startRegistries();
    const CArray<CAudioParamRegistry*>& registries() const noexcept { return m_registries; }

    // \name Pending changes
    // One change for the audio side: merged into the pending list while the
    // audio side is not processing, appended while it is; immediate stores it into
    // the parameter's audio values at once.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate);
    // A whole batch; *list is left empty (the caller frees the head).
    void queueChanges(CAudioParamChangeList** list);
    // Told of each change the two above queue (not the immediate ones), before it
    // is queued, on the queuing thread: the owner may make ahead what the change
    // will need on the audio side. Set while no change is queued (set-up).
    using ChangeHook = void (*)(void* owner, const CAudioParam* param, const CAudioParamChange& change);
    void setChangeHook(ChangeHook hook, void* owner) noexcept
    {
        m_changeHook = hook;
        m_changeHookOwner = owner;
    }
    // Detaches the pending list under the environment's spin lock (null when
    // none). Audio thread.
    CAudioParamChangeList* takePendingChanges();
    // Audio thread: stores each record into its parameter's audio values and
    // marks the matching consumers. The records are the caller's to free.
    void applyChanges(CAudioParamChangeList** list);

    // \name Host notifications
    void queueNotification(CAudioExtParamHostBridge* listener, uint32_t index, double value);
    void holdNotifications();
    // Ends a lock (0) or a hold (1); the last one out delivers every queued batch.
    void flushNotifications(int endHold);
    // Around a change of many parameters at once (a program, a preset): what is
    // delivered meanwhile reports no single edit.
    void beginBulkChange() noexcept { m_bulkDepth.fetch_add(1, std::memory_order_relaxed); }
    void endBulkChange() noexcept { m_bulkDepth.fetch_sub(1, std::memory_order_relaxed); }
    bool isBulkChange() const noexcept { return m_bulkDepth.load(std::memory_order_relaxed) > 0; }

    // \name Bindings (the parameters' consumer lists)
    // A free record; takes the binding lock itself, so call it without.
    CAudioParamBinding* allocBinding();
    void freeBinding(CAudioParamBinding* binding) ZUN_REQUIRES(m_bindingLock);
    CSpinLock& bindingLock() noexcept ZUN_RETURN_CAPABILITY(m_bindingLock) { return m_bindingLock; }
    CSpinLock& remapLock() noexcept ZUN_RETURN_CAPABILITY(m_remapLock) { return m_remapLock; }

    // The same notifier as a CUpdateNotifier, for listeners.
    CUpdateNotifier* notifier() noexcept { return this; }
    CAudioEnv* env() const noexcept { return m_env; }

private:
    friend class CAudioParamLock;
    struct CNotification
    {
        CAudioExtParamHostBridge* listener;
        uint32_t index;
        double value;
    };
    struct CRemap
    {
        CString replacement;
        uint32_t useCount = 0;
    };

    void offer(const CString& name, CAudioParam* param);
    void rebuildRegistries() ZUN_REQUIRES(m_mutex);
    void signalConsumers(CAudioParam* param, const CAudioParamChange& change);
    void countHolder();
    // Under the remap lock: the name the remappings of name lead to (name itself
    // when it has none). On a loop, cycle is set and the result is the name the
    // walk comes back to.
    const CString* followRemapsLocked(const CString& name, bool& cycle) const noexcept
        ZUN_REQUIRES(m_remapLock);

    mutable CMutex m_mutex;
    bool m_isStarted ZUN_GUARDED_BY(m_mutex) = false;
    CAudioEnv* m_env = nullptr;
    CAudioParamChangeList* m_pendingChanges ZUN_GUARDED_BY(m_env->spinLock) = nullptr;
    ChangeHook m_changeHook = nullptr;
    void* m_changeHookOwner = nullptr;
    // An insert-only hash of m_params (parameters are never removed): written
    // under m_mutex, read without it. A full index is replaced by one twice its
    // size; the old ones stay until the collector goes, as a reader may be in one.
    struct CParamIndex;
    void indexParam(CAudioParam* param);

    CTreeMap<CString, CAudioParam> m_params ZUN_GUARDED_BY(m_mutex);
    std::atomic<CParamIndex*> m_index{nullptr};
    CTreeMap<int, CArray<CAudioParamRegistry*>> m_registriesByKey ZUN_GUARDED_BY(m_mutex);
    CArray<CAudioParamRegistry*> m_registries;
    CSpinLock m_bindingLock;
    CSpinLock m_bindingBlocksLock; // never taken by the audio thread's signals
    // 256 records each, linked through their first record's next (never handed
    // out); freed with the collector.
    CAudioParamBinding* m_bindingBlocks ZUN_GUARDED_BY(m_bindingBlocksLock) = nullptr;
    CAudioParamBinding* m_freeBindings ZUN_GUARDED_BY(m_bindingLock) = nullptr;
    CSpinLock m_notificationLock;
    CArray<CNotification>* m_notifications ZUN_GUARDED_BY(m_notificationLock) = nullptr;
    int32_t m_holdCount ZUN_GUARDED_BY(m_notificationLock) = 0;
    int32_t m_holderCount ZUN_GUARDED_BY(m_notificationLock) = 0;
    std::atomic<int32_t> m_bulkDepth{0};
    // Read by any thread and changed by the process graph on whichever thread
    // builds processes: guarded by its own short lock.
    mutable CSpinLock m_remapLock;
    CTreeMap<CString, CRemap> m_remaps ZUN_GUARDED_BY(m_remapLock);
    CArray<CSharedParam*> m_sharedParams;
};

} // namespace zun
