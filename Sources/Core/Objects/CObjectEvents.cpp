/*
 * Carries named events from a sender to the objects subscribed to it, matched by the sender's full
 * name. listenObject() records a subscription in the object and, when it belongs to a tree, in the
 * tree's CRootObjectInfo, where dispatchEvent() looks it up. Listeners on the calling thread are
 * queued and called directly; the others, or all of them with postAll, are reached through their
 * bridge and arrive in runBridgedEvent(). The sender entry's mutex guards its records and queue
 * and is free while a handler runs.
 */
#include "Core/Objects/CObject.h"

#include "Core/Objects/CAttrArgs.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"

#include <cstdio>

namespace zun
{

CError* CObject::runEvent(const CString& name, CAttrMap& args)
{
    const auto* entry = m_eventHandlers ? m_eventHandlers->find(name) : nullptr;
    if (!entry)
        return passError(raiseError("@zunstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", {name}),
                         getFullName());
    return passError(entry->value.call(this, args), getFullName());
}

CError* CObject::runEvent(const CString& name)
{
    CAttrMap args;
    return runEvent(name, args);
}

void CObject::listenObject(const CString& senderPath, const CString& event, const CString& handlerName)
{
    const auto* handler = m_eventHandlers ? m_eventHandlers->find(handlerName) : nullptr;
    if (!handler)
    {
        char line[1024];
        const CString narrowName = handlerName.toNarrow();
        std::snprintf(line, sizeof line, "Event handler '%s' not found in listenObject().",
                      narrowName.c_str());
        logLineWithContext(line, getFullName());
        return;
    }
    // A second subscription to the same sender and event returns before the registry is reached,
    // so the first handler stays even when handlerName differs.
    auto& events = m_subscriptions[senderPath];
    if (events.contains(event))
        return;
    events[event] = handler->value;
    if (m_rootInfo)
        m_rootInfo->addListener(this, handlerName, senderPath, event, handler->value);
}

void CObject::unlistenObject(const CString& senderPath, const CString& event)
{
    auto* sender = m_subscriptions.find(senderPath);
    if (!sender)
        return;
    auto* entry = sender->value.find(event);
    if (!entry)
        return;
    sender->value.eraseNode(entry);
    if (sender->value.isEmpty())
        m_subscriptions.eraseNode(sender);
    if (m_rootInfo)
        m_rootInfo->removeListener(this, senderPath, event);
}

void CObject::dropSubscriptions()
{
    for (auto& sender : m_subscriptions)
    {
        if (m_rootInfo)
        {
            // removeListener() gets the keys by reference, so clear() has to come after this loop.
            // The sender nodes stay with empty maps, which listenObject() can fill again.
            for (auto& event : sender.value)
                m_rootInfo->removeListener(this, sender.key, event.key);
        }
        sender.value.clear();
    }
}

CError* CObject::sendEvent(const CString& name, CAttrMap& args, bool postAll)
{
    if (!m_rootInfo)
        return nullptr;
    return passError(dispatchEvent(m_rootInfo, getFullName(), name, args, postAll), getFullName());
}

CError* CObject::sendEvent(const CString& name, bool postAll)
{
    CAttrMap args;
    return sendEvent(name, args, postAll);
}

CError* CObject::dispatchEvent(CRootObjectInfo* info, const CString& sender, const CString& event,
                               CAttrMap& args, bool postAll)
{
    // The use taken here keeps the entry alive while its mutex is free, even if a handler removes
    // the last listener. It is given back by releaseSender() at the end.
    CSenderListeners* entry = info->acquireSender(sender);
    if (!entry)
        return nullptr;
    args["sender"].setText(sender);
    args["event-name"].setText(event);
    const CThreadId self = CThreadId::current();
    CError* result = nullptr;
    bool runQueue = true;

    entry->mutex.lock();
    if (auto* records = entry->events.find(event))
    {
        for (auto& record : records->value)
        {
            CThreadId thread;
            CObjectEventBridge* bridge = nullptr;
            CObject* listener = record.key;
            if (!listener->getEventBridge(thread, bridge))
                continue;
            // Calls for this thread are only queued here: the records are being walked under the
            // mutex, which a handler would need itself to subscribe or unsubscribe.
            if (!postAll && thread == self)
            {
                entry->queue.add(CPendingCall{listener, record.value.handler, self, false});
                continue;
            }
            // These fields are overwritten for each posting, which works because the bridge copies
            // the set.
            args["listener"].setText(listener->getFullName());
            args["listener-id"].setInt(int32_t(listener->objectId()));
            args["listener-proc"].setText(record.value.handlerName);
            if (CError* e = bridge->postEvent(args))
            {
                result = passError(e);
                runQueue = false;
                break;
            }
        }
    }
    entry->mutex.unlock();

    // The queue belongs to the sender: an inner dispatch of the same sender on this
    // thread runs what the outer one left waiting, and each call runs once.
    while (runQueue)
    {
        entry->mutex.lock();
        int at = -1;
        // Calls of other threads are passed over. With A (this thread), B (another) and C (this
        // thread) waiting, taking A moves startIndex to 1 and taking C at 2 leaves it there; once
        // B is taken by its own thread, startIndex runs on to 3 and the queue can be cleared.
        for (int i = entry->startIndex; i < entry->queue.count(); ++i)
        {
            const CPendingCall& call = entry->queue[i];
            if (!call.cancelled && call.thread == self)
            {
                at = i;
                break;
            }
        }
        if (at < 0)
        {
            entry->mutex.unlock();
            break;
        }
        entry->queue[at].cancelled = true;
        if (at == entry->startIndex)
        {
            while (entry->startIndex < entry->queue.count() && entry->queue[entry->startIndex].cancelled)
                ++entry->startIndex;
        }
        // A copy, since the queue can grow or be cleared by a handler while the mutex is free.
        const CPendingCall call = entry->queue[at];
        // The handler runs unlocked: it may send events of other senders, and holding this
        // sender's mutex across it would order those mutexes against another thread doing
        // the reverse. The call is already taken, and the queue is only touched under the lock.
        entry->mutex.unlock();
        CError* e = call.handler.call(call.listener, args);
        // The guard ends with the loop body, so the mutex is free again before releaseSender() may
        // destroy the entry.
        CScopedLock<CMutex> guard(entry->mutex);
        // Also true when an inner dispatch has emptied the queue: startIndex and count are then
        // both 0, and the outer loop ends here.
        if (entry->startIndex >= entry->queue.count())
        {
            entry->queue.clear();
            entry->startIndex = 0;
            result = e;
            break;
        }
        if (e)
        {
            result = e;
            break;
        }
    }
    info->releaseSender(entry);
    return result;
}

CObject* CObject::getEventBridge(CThreadId& thread, CObjectEventBridge*& bridge) const
{
    // The nearest object upward that does not defer to its parent supplies both values. Without
    // one the result is null and the out parameters keep what they held.
    const CObject* o = this;
    while (o && o->m_usesParentBridge)
        o = o->m_parent;
    if (!o)
        return nullptr;
    thread = o->m_bridgeThread;
    bridge = o->m_eventBridge;
    return const_cast<CObject*>(o);
}

void CObject::setOwnEventBridge(CObjectEventBridge* bridge, CThreadId thread) noexcept
{
    m_eventBridge = bridge;
    m_bridgeThread = thread;
    // A null bridge returns the object to using its parent's.
    m_usesParentBridge = bridge == nullptr;
}

uint32_t CObject::getRootId() const noexcept
{
    return m_rootInfo ? m_rootInfo->rootId() : 0;
}

void CObject::postEvent(const CString& sender, const CString& handlerName, CAttrMap& args)
{
    CThreadId thread;
    CObjectEventBridge* bridge = nullptr;
    if (!getEventBridge(thread, bridge))
        return;
    args["sender"].setText(sender);
    args["listener"].setText(getFullName());
    args["listener-id"].setInt(int32_t(m_objectId));
    args["listener-proc"].setText(handlerName);
    if (CError* e = bridge->postEvent(args))
    {
        reportAndDeleteErrors(e);
    }
}

void CObject::releaseBridged()
{
    if (!m_parent)
        return;
    CAttrMap args;
    // A later child may take over the name before the release runs: the id
    // picks this object alone.
    args["sender-id"].setInt(int32_t(m_objectId));
    m_parent->postEvent(getFullName(), CString("release-child-bridged"), args);
}

CError* CObjectEventBridgeHandler::runBridgedEvent(CAttrMap& args)
{
    CObject* receiver = findObject(argString(args, "listener"));
    if (!receiver)
        return nullptr;
    // The id travels as a signed number: 4294967295 is stored as -1, and the cast turns it back.
    if (uint32_t(argInt(args, "listener-id")) != receiver->objectId())
        return nullptr;
    const CString procName = argString(args, "listener-proc"); // the handler may rewrite args
    return passError(receiver->runEvent(procName, args), getFullName());
}

CError* CNotifyServer::notifyRoot(uint32_t rootId, const CString& sender, const CString& event,
                                  CAttrMap& args)
{
    CError* result = nullptr;
    // The registry mutex is held for the whole dispatch, which keeps the record alive. An unknown
    // id leaves result null, so the caller sees no error.
    CRootObjectInfo::withRoot(rootId, [&](CRootObjectInfo& info)
                              { result = CObject::dispatchEvent(&info, sender, event, args, true); });
    return passError(result);
}

} // namespace zun
