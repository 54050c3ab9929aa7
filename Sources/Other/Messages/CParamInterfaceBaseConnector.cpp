/*
 * Passes messages both ways between one base object and many clients. Client messages go straight
 * to the base under the connector mutex, while messages for clients are stored in a map of queues
 * guarded by the separate mailbox spin lock. A mailbox comes into being with the first message put
 * in it, and a client without one reads as having nothing waiting.
 */
#include "Other/Messages/CParamInterfaceBaseConnector.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CError.h"
#include "Other/Messages/CMessageReceiver.h"

namespace zun
{

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    for (auto& node : m_mailboxes)
        poolDelete(node.value);
    m_mailboxes.clear();
}

void CParamInterfaceBaseConnector::setBase(CMessageReceiver* base)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_base = base;
}

CError* CParamInterfaceBaseConnector::processClientData(CMessageReader& reader)
{
    // Held until runMessage returns, so setBase on another thread cannot detach the base under a
    // running handler.
    CScopedLock<CMutex> guard(m_mutex);
    if (!m_base)
        return passError(raiseError("@zunstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No "
                                    "base object defined."),
                         getFullName());
    if (CError* e = m_base->runMessage(reader.data(), reader.size(), reader.position()))
        return passError(e, getFullName());
    return nullptr;
}

void CParamInterfaceBaseConnector::putClientData(uint32_t clientId, CByteBuffer& buffer)
{
    if (buffer.size() <= 0)
        return;
    // Indexing adds an entry for a new id, and its null pointer is filled at once; the lookups
    // elsewhere rely on this and use node->value unchecked.
    CMessageQueue*& queue = m_mailboxes[clientId];
    if (!queue)
        queue = poolNew<CMessageQueue>();
    queue->push(buffer);
}

bool CParamInterfaceBaseConnector::takeClientData(uint32_t clientId, CByteBuffer& out)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    auto* node = m_mailboxes.find(clientId);
    if (!node)
    {
        out.setSize(0);
        return false;
    }
    return node->value->pop(out);
}

uint32_t CParamInterfaceBaseConnector::getClientDataSize(uint32_t clientId)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    auto* node = m_mailboxes.find(clientId);
    return node ? node->value->frontSize() : 0u;
}

int CParamInterfaceBaseConnector::getClientDataCount(uint32_t clientId)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    auto* node = m_mailboxes.find(clientId);
    return node ? node->value->count() : 0;
}

void CParamInterfaceBaseConnector::deleteMailbox(uint32_t clientId)
{
    if (auto* node = m_mailboxes.find(clientId))
    {
        // The map holds plain pointers, so erasing the node alone would leak the queue and its
        // messages.
        poolDelete(node->value);
        m_mailboxes.eraseNode(node);
    }
}

} // namespace zun
