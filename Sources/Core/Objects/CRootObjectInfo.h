// The record of one object tree: its number, the numbering of the objects that
// join it, and the registry of the tree's named-event listeners. The process-wide
// registry maps each tree's number to its record so that events can be sent to a
// whole tree by number.
#pragma once

#include "Core/Threads/CMutex.h"
#include "Core/Objects/CSenderListeners.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CRootObjectInfo : public CZunMemAllocator
{
public:
    CRootObjectInfo() noexcept = default;
    CRootObjectInfo(const CRootObjectInfo&) = delete;
    CRootObjectInfo& operator=(const CRootObjectInfo&) = delete;
    // Unregisters the record and destroys its listener registry.
    ~CRootObjectInfo();

    // Numbers the record (1, 2, 3 ... in order of creation, never reused) and registers it.
    void init();

    uint32_t rootId() const noexcept { return m_rootId; }
    // The next object number of the tree; the root takes 0.
    uint32_t takeObjectId() noexcept
    {
        CScopedLock<CSpinLock> guard(m_idLock);
        return m_nextObjectId++;
    }

    // \name Listener registry (any thread)
    // A second registration of the same listener replaces handler and name.
    void addListener(CObject* listener, const CString& handlerName, const CString& sender,
                     const CString& event, const CEventHandler& handler);
    // Also cancels the listener's queued calls for that sender.
    void removeListener(CObject* listener, const CString& sender, const CString& event);

    // Finds a sender's entry and takes a use of it, or null. Pair with releaseSender.
    CSenderListeners* acquireSender(const CString& sender);
    void releaseSender(CSenderListeners* entry);

    // Runs f(record) under the registry mutex, so that the record cannot go away
    // meanwhile; an unknown id runs nothing. Returns whether the id was found.
    template <typename F>
    static bool withRoot(uint32_t rootId, F&& f)
    {
        CScopedLock<CMutex> guard(registryMutex());
        CTreeMap<uint32_t, CRootObjectInfo*>::Node* node = registry().find(rootId);
        if (!node || !node->value)
            return false;
        f(*node->value);
        return true;
    }

    static CMutex& registryMutex();
    // Exit action of the process-wide map: its nodes go, not the records.
    static void releaseRegistry();

private:
    static CTreeMap<uint32_t, CRootObjectInfo*>& registry();
    // Under the tree mutex: drops one use, and the entry with its last.
    void dropUse(CSenderListeners* entry);

    uint32_t m_rootId = 0;
    CSpinLock m_idLock;
    uint32_t m_nextObjectId = 0;
    CMutex m_treeMutex;
    CTreeMap<CString, CSenderListeners> m_listeners;
};

} // namespace zun
