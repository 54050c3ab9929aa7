/*
 * Keeps the process-wide map of object trees by number and, for each tree, its listeners grouped
 * by sender. A sender's entry is counted: every registration holds one use, and so does each
 * caller between acquireSender() and releaseSender(); the last use to go erases the entry. The
 * tree mutex guards the map of entries, and each entry's own mutex its records and queue. The two
 * are taken one after the other here, never nested.
 */
#include "Core/Objects/CRootObjectInfo.h"

namespace zun
{

namespace
{
// Incremented before use, so the first tree gets 1 and 0 can mean "not registered", as the
// destructor tests.
uint32_t g_rootIdCounter = 0; // guarded by the registry mutex
} // namespace

// Never destroyed implicitly: roots may go after ordinary statics; the load-time
// start-up releases the map's nodes at unload.
namespace
{
struct CRootRegistry
{
    CMutex mutex;
    CTreeMap<uint32_t, CRootObjectInfo*> rootInfos;
};

CRootRegistry*& rootRegistry()
{
    // Returned by reference so that releaseRegistry() can null the pointer. The initializer runs
    // only once, so the registry is not made again afterwards.
    static auto* registry = new CRootRegistry;
    return registry;
}
} // namespace

CMutex& CRootObjectInfo::registryMutex()
{
    return rootRegistry()->mutex;
}

CTreeMap<uint32_t, CRootObjectInfo*>& CRootObjectInfo::registry()
{
    return rootRegistry()->rootInfos;
}

void CRootObjectInfo::releaseRegistry()
{
    delete rootRegistry();
    rootRegistry() = nullptr;
}

void CRootObjectInfo::init()
{
    m_nextObjectId = 0;
    CScopedLock<CMutex> guard(registryMutex());
    m_rootId = ++g_rootIdCounter;
    registry()[m_rootId] = this;
}

CRootObjectInfo::~CRootObjectInfo()
{
    if (m_rootId != 0)
    {
        // Leaving the map comes first: withRoot() runs under this mutex, so after this block no
        // caller can still be using the record through its number.
        CScopedLock<CMutex> guard(registryMutex());
        registry().erase(m_rootId);
    }
    CScopedLock<CMutex> guard(m_treeMutex);
    m_listeners.clear();
}

CSenderListeners* CRootObjectInfo::acquireSender(const CString& sender)
{
    CScopedLock<CMutex> guard(m_treeMutex);
    auto* node = m_listeners.find(sender);
    if (!node)
        return nullptr;
    node->value.useCount.fetch_add(1);
    return &node->value;
}

void CRootObjectInfo::dropUse(CSenderListeners* entry)
{
    // fetch_sub() returns the count before the change, so 1 means that this was the last use.
    if (entry->useCount.fetch_sub(1) == 1)
        m_listeners.erase(entry->name);
}

void CRootObjectInfo::releaseSender(CSenderListeners* entry)
{
    CScopedLock<CMutex> guard(m_treeMutex);
    dropUse(entry);
}

void CRootObjectInfo::addListener(CObject* listener, const CString& handlerName, const CString& sender,
                                  const CString& event, const CEventHandler& handler)
{
    CSenderListeners* entry;
    {
        CScopedLock<CMutex> guard(m_treeMutex);
        auto* node = m_listeners.findOrInsert(sender);
        entry = &node->value;
        if (entry->name.isEmpty())
            entry->name = sender;
        entry->useCount.fetch_add(1);
    }
    {
        CScopedLock<CMutex> guard(entry->mutex);
        auto& records = entry->events[event];
        auto* record = records.find(listener);
        if (!record)
        {
            // Only a new record adds a use. For a sender's first listener the count goes from 1,
            // the temporary use, to 2, and releaseSender() brings it back to 1.
            entry->useCount.fetch_add(1);
            record = records.findOrInsert(listener);
        }
        record->value.handler = handler;
        record->value.handlerName = handlerName;
    }
    releaseSender(entry);
}

void CRootObjectInfo::removeListener(CObject* listener, const CString& sender, const CString& event)
{
    CSenderListeners* entry = acquireSender(sender);
    if (!entry)
        return;
    {
        CScopedLock<CMutex> guard(entry->mutex);
        auto* eventNode = entry->events.find(event);
        auto* record = eventNode ? eventNode->value.find(listener) : nullptr;
        if (record)
        {
            int waiting = 0;
            for (int i = entry->startIndex; i < entry->queue.count(); ++i)
            {
                CPendingCall& call = entry->queue[i];
                if (call.listener == listener)
                    call.cancelled = true;
                else if (!call.cancelled)
                    ++waiting;
            }
            // The queue is reset only when no other listener's call is waiting; otherwise the
            // cancelled ones stay in place and dispatchEvent() skips them.
            if (waiting == 0)
            {
                entry->queue.clear();
                entry->startIndex = 0;
            }
            eventNode->value.eraseNode(record);
            if (eventNode->value.isEmpty())
                entry->events.eraseNode(eventNode);
            entry->useCount.fetch_sub(1); // the registration's use; ours is still held
        }
    }
    releaseSender(entry);
}

} // namespace zun
