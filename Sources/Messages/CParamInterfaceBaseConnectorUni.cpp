#include "Messages/CParamInterfaceBaseConnectorUni.h"

#include "Core/Containers/CBuffer.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"

namespace zun
{

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    // Waits for a thread still inside; the entries are freed after.
    {
        CScopedLock<CSpinLock> guard(m_mailboxLock);
    }
    m_clients.clear();
}

void CParamInterfaceBaseConnectorUni::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
}

void CParamInterfaceBaseConnectorUni::sendToClient(uint32_t clientId, CByteBuffer& buffer)
{
    if (buffer.size() <= 0)
        return;
    // One node per receiver is made before locking; when the receivers grew
    // meanwhile, more are made and the lock taken again. What is left is freed
    // after unlocking, and the buffer is kept when nobody received it.
    CMessageQueue made;
    made.link(CMessageQueue::makeNode(buffer));
    bool delivered = false;
    // Clients of this thread to wake once the lock is released.
    constexpr int kMaxWoken = 8;
    CParamInterfaceClientConnectorUni* wake[kMaxWoken] = {};
    int woken = 0;
    for (;;)
    {
        int needed = 0;
        {
            CScopedLock<CSpinLock> guard(m_mailboxLock);
            if (clientId != kAllClients)
                needed = m_clients.contains(clientId) ? 1 : 0;
            else
                needed = m_clients.count();
            if (made.count() >= needed)
            {
                const auto deliver = [&](uint32_t id) ZUN_REQUIRES(m_mailboxLock)
                {
                    CMessageQueue::CNode* message = made.unlinkFront();
                    if (linkClientDataLocked(id, message))
                    {
                        delivered = true;
                        // Registered, so alive while the lock is held; one on this
                        // thread cannot go before the wake below.
                        if (auto* c = m_clients.find(id);
                            c && c->value && c->value->isOwnThread() && woken < kMaxWoken)
                            wake[woken++] = c->value;
                    }
                    else
                        made.link(message);
                };
                if (clientId != kAllClients)
                {
                    if (needed > 0)
                        deliver(clientId);
                }
                else
                {
                    for (auto* node = m_clients.first(); node; node = m_clients.next(node))
                        deliver(node->key);
                }
                break;
            }
        }
        while (made.count() < needed)
            made.link(CMessageQueue::makeNode(buffer));
    }
    if (delivered)
        buffer.setSize(0);
    for (int i = 0; i < woken; ++i)
        wake[i]->onMailFromOwnThread();
}

uint32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* connector)
{
    const uint32_t id = m_clientCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    addMailbox(id);
    CClientMap::Node* made = CClientMap::makeNode(id);
    made->value = connector;
    {
        CScopedLock<CSpinLock> guard(m_mailboxLock);
        CClientMap::Node* entry = m_clients.link(made);
        if (entry == made)
            made = nullptr;
        else
            entry->value = connector;
    }
    if (made)
        CClientMap::freeNode(made);
    return id;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(uint32_t clientId)
{
    CMailboxMap::Node* mailbox = nullptr;
    CClientMap::Node* client = nullptr;
    {
        CScopedLock<CSpinLock> guard(m_mailboxLock);
        client = m_clients.find(clientId);
        if (client)
            m_clients.unlink(client);
        mailbox = unlinkMailboxLocked(clientId);
    }
    if (client)
        CClientMap::freeNode(client);
    freeMailbox(mailbox);
}

int CParamInterfaceBaseConnectorUni::clientCount()
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    return m_clients.count();
}

} // namespace zun
