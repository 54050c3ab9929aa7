/*
 * Carries argument sets from any thread to a handler on the UI thread. postEvent stores a copy in
 * a process-wide registry and posts a task that holds only the bridge's key and a sequence number;
 * deliver and runPostedEvent look both up again and run the handler. As tasks carry no pointers,
 * one that comes after unregister finds nothing and ends. The registry's spin lock is not held
 * while a handler runs or a task is posted.
 */
#include "UI/Windows/CUIEventBridge.h"

#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CWorkerThread.h"
#include "Platform/CPostChannel.h"

#include <utility>

namespace zun
{

namespace
{

struct CPostedRecord : CZunMemAllocator
{
    CAttrMap args;
    int count = 0;
};

// One registered bridge. The channel is null until setPostChannel, and the entry owns its records
// until they are delivered, refused or unregistered.
struct CBridgeEntry
{
    CUIEventBridge* bridge = nullptr;
    std::shared_ptr<platform::CPostChannel> channel;
    CTreeMap<int32_t, CPostedRecord*> records;
};

// The sequence is shared by all bridges. Keys only count up, so a late task cannot reach a newer
// bridge by mistake.
struct CEventBridgeRegistry
{
    CSpinLock lock;
    CTreeMap<uint64_t, CBridgeEntry> bridges ZUN_GUARDED_BY(lock);
    uint32_t sequence ZUN_GUARDED_BY(lock) = 1;
    uint64_t nextKey ZUN_GUARDED_BY(lock) = 1;
};

// Returns a reference to the pointer itself, so that the release can set it to null.
CEventBridgeRegistry*& registryHolder()
{
    static auto* registry = new CEventBridgeRegistry; // released by releaseEventBridgeRegistry
    return registry;
}

// Needs a live registry: after the release the holder stays null and is not built again, so every
// bridge must be gone by then.
CEventBridgeRegistry& registry()
{
    return *registryHolder();
}

void freeRecords(CTreeMap<int32_t, CPostedRecord*>& records)
{
    for (auto& node : records)
        delete node.value;
    records.clear();
}

} // namespace

void buildEventBridgeRegistry()
{
    (void)registry();
}

void releaseEventBridgeRegistry()
{
    CEventBridgeRegistry*& holder = registryHolder();
    if (!holder)
        return;
    {
        // The guard's block ends before the delete below, because the lock is a member of the
        // deleted registry.
        CScopedLock<CSpinLock> guard(holder->lock);
        for (auto& node : holder->bridges)
            freeRecords(node.value.records);
    }
    delete holder;
    holder = nullptr;
}

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* handler)
    : m_handler(handler)
    , m_key(
          []
          {
              // This guard ends with the lambda; the constructor's body takes the same lock
              // afterwards.
              CEventBridgeRegistry& r = registry();
              CScopedLock<CSpinLock> guard(r.lock);
              return r.nextKey++;
          }())
{
    CEventBridgeRegistry& r = registry();
    CScopedLock<CSpinLock> guard(r.lock);
    // Creates the entry, still without a channel.
    r.bridges[m_key].bridge = this;
}

CUIEventBridge::~CUIEventBridge()
{
    // Must come first: once the entry is gone, no waiting task can find this bridge.
    unregister();
    CWorkerThreadPool::stopIdleThreads();
}

void CUIEventBridge::setPostChannel(std::shared_ptr<platform::CPostChannel> channel)
{
    CEventBridgeRegistry& r = registry();
    // Declared outside the locked block, so that a last reference to the replaced channel is
    // dropped after the lock is released.
    std::shared_ptr<platform::CPostChannel> old;
    {
        CScopedLock<CSpinLock> guard(r.lock);
        if (auto* entry = r.bridges.find(m_key))
        {
            old = std::move(entry->value.channel);
            entry->value.channel = std::move(channel);
        }
    }
}

CError* CUIEventBridge::postEvent(CAttrMap& args)
{
    // Copied before the lock is taken, to keep the spin lock short.
    auto* record = new CPostedRecord;
    record->args = args;
    record->count = record->args.count();

    // Nothing of this object is read after the lock: the bridge may be destroyed
    // on the UI thread as soon as it is released.
    const uint64_t key = m_key;
    CEventBridgeRegistry& r = registry();
    std::shared_ptr<platform::CPostChannel> channel;
    int32_t n = 0;
    {
        CScopedLock<CSpinLock> guard(r.lock);
        auto* entry = r.bridges.find(key);
        if (entry && entry->value.channel)
        {
            n = int32_t(r.sequence++);
            CPostedRecord*& slot = entry->value.records[n];
            delete slot; // only after the counter wrapped around
            slot = record;
            // The registry owns the record now. If it is still set after the block, the bridge was
            // unregistered or had no channel, and the event is dropped without an error.
            record = nullptr;
            channel = entry->value.channel;
        }
    }
    if (record)
    {
        delete record;
        return nullptr;
    }
    if (!channel->post([key, n] { deliver(key, n); }))
    {
        // The loop is gone: the record would never be delivered.
        CPostedRecord* refused = nullptr;
        {
            // Looked up again rather than kept from above, since unregister may have freed the
            // record in the meantime.
            CScopedLock<CSpinLock> guard(r.lock);
            if (auto* entry = r.bridges.find(key))
                if (auto* node = entry->value.records.find(n))
                {
                    refused = node->value;
                    entry->value.records.eraseNode(node);
                }
        }
        delete refused;
    }
    return nullptr;
}

void CUIEventBridge::deliver(uint64_t key, int32_t n)
{
    CUIEventBridge* bridge = nullptr;
    {
        CEventBridgeRegistry& r = registry();
        CScopedLock<CSpinLock> guard(r.lock);
        if (auto* entry = r.bridges.find(key))
            bridge = entry->value.bridge;
    }
    // Bridges are destroyed on this thread only, so a registered one stays alive
    // until its handler has run.
    if (!bridge)
        return;
    if (CError* e = bridge->runPostedEvent(n))
    {
        reportAndDeleteErrors(e);
    }
}

CError* CUIEventBridge::runPostedEvent(int32_t n)
{
    CPostedRecord* record = nullptr;
    {
        CEventBridgeRegistry& r = registry();
        CScopedLock<CSpinLock> guard(r.lock);
        auto* entry = r.bridges.find(m_key);
        if (!entry)
            return nullptr;
        auto* node = entry->value.records.find(n);
        if (!node)
            return nullptr;
        // Taken out before the handler runs, so that a handler which unregisters the bridge does
        // not free the arguments it is reading.
        record = node->value;
        entry->value.records.eraseNode(node);
    }
    // Runs without the lock, so the handler may post further events. Nothing of this object is
    // read after it returns.
    CError* e = m_handler ? m_handler->runBridgedEvent(record->args) : nullptr;
    delete record;
    return e ? passError(e, CString("Sources/UI/CUIEventBridge")) : nullptr;
}

void CUIEventBridge::unregister()
{
    CEventBridgeRegistry& r = registry();
    CTreeMap<int32_t, CPostedRecord*> records;
    std::shared_ptr<platform::CPostChannel> channel;
    {
        CScopedLock<CSpinLock> guard(r.lock);
        // No entry means an earlier call has done the work, so calling twice is harmless.
        auto* entry = r.bridges.find(m_key);
        if (!entry)
            return;
        // Moved out, so that the records are freed and the channel dropped outside
        // the spin lock.
        for (auto& node : entry->value.records)
            records[node.key] = node.value;
        channel = std::move(entry->value.channel);
        r.bridges.eraseNode(entry);
    }
    freeRecords(records);
}

// Takes a key instead of a bridge, so it can be asked after the bridge is gone; an unknown key
// gives 0.
int CUIEventBridge::pendingCount(uint64_t key)
{
    CEventBridgeRegistry& r = registry();
    CScopedLock<CSpinLock> guard(r.lock);
    const auto* entry = r.bridges.find(key);
    return entry ? entry->value.records.count() : 0;
}

bool CUIEventBridge::isRegistered(uint64_t key)
{
    CEventBridgeRegistry& r = registry();
    CScopedLock<CSpinLock> guard(r.lock);
    return r.bridges.contains(key);
}

int CUIEventBridge::registeredCount()
{
    CEventBridgeRegistry& r = registry();
    CScopedLock<CSpinLock> guard(r.lock);
    return r.bridges.count();
}

int32_t CUIEventBridge::nextSequenceNumber()
{
    CEventBridgeRegistry& r = registry();
    CScopedLock<CSpinLock> guard(r.lock);
    // Reads the number the next stored event will get without using it up.
    return int32_t(r.sequence);
}

} // namespace zun
