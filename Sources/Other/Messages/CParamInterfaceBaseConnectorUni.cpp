/*
 * Hands out client ids and spreads messages from the base over the mailboxes of the registered
 * clients. The client map and the mailboxes change under the same spin lock, so a send sees a
 * client either fully registered or gone.
 */
#include "Other/Messages/CParamInterfaceBaseConnectorUni.h"

#include "Core/Containers/CBuffer.h"

namespace zun
{

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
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
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    if (clientId != kAllClients)
    {
        // A message for an unknown id is dropped here; otherwise it would open a mailbox that no
        // unregisterClient call clears.
        if (m_clients.contains(clientId))
            putClientData(clientId, buffer);
        return;
    }
    // Every client but the last gets a copy; the last takes the buffer itself.
    for (auto* node = m_clients.first(); node;)
    {
        auto* next = m_clients.next(node);
        if (next)
        {
            // putClientData empties what it is given, so the original must survive until the last
            // client: three clients mean two copies.
            CByteBuffer copy(buffer);
            putClientData(node->key, copy);
        }
        else
        {
            putClientData(node->key, buffer);
        }
        node = next;
    }
}

uint32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* connector)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    // The counter starts at 0xFFFFFFFF, so the first increment wraps to 0.
    const uint32_t id = ++m_clientCounter;
    m_clients[id] = connector;
    return id;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(uint32_t clientId)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    m_clients.erase(clientId);
    deleteMailbox(clientId);
}

int CParamInterfaceBaseConnectorUni::clientCount()
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    return m_clients.count();
}

} // namespace zun
