/*
 * Carries messages both ways along two paths with separate locks. A client's message goes straight
 * into the attached receiver while m_mutex is held. A message for a client waits in a map from
 * client id to queue, guarded by the mailbox spin lock. A client needs a mailbox from addMailbox
 * before a node can be linked for it. Removal takes two steps, unlinkMailboxLocked under the lock
 * and freeMailbox after it.
 */
#include "Messages/CParamInterfaceBaseConnector.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CError.h"
#include "Messages/CMessageReceiver.h"

namespace zun
{

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    // The map holds plain pointers, so the queues are deleted before clear() drops the nodes that
    // lead to them.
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
    CScopedLock<CMutex> guard(m_mutex);
    if (!m_base)
        return passError(raiseError("@zunstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No "
                                    "base object defined."),
                         getFullName());
    // Running starts at the reader's position, so bytes the caller has already read are skipped.
    if (CError* e = m_base->runMessage(reader.data(), reader.size(), reader.position()))
        return passError(e, getFullName());
    return nullptr;
}

bool CParamInterfaceBaseConnector::takeClientData(uint32_t clientId, CByteBuffer& out)
{
    CMessageQueue::CNode* message = nullptr;
    {
        CScopedLock<CSpinLock> guard(m_mailboxLock);
        if (auto* node = m_mailboxes.find(clientId))
            message = node->value->unlinkFront();
    }
    if (!message)
    {
        out.setSize(0);
        return false;
    }
    // Once unlinked, the node belongs to this call alone, so its content can be moved out without
    // the lock.
    CMessageQueue::takeNode(message, out);
    return true;
}

uint32_t CParamInterfaceBaseConnector::getClientDataSize(uint32_t clientId)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    auto* node = m_mailboxes.find(clientId);
    // An unknown client gives 0, just like an empty mailbox.
    return node ? node->value->frontSize() : 0u;
}

int CParamInterfaceBaseConnector::getClientDataCount(uint32_t clientId)
{
    CScopedLock<CSpinLock> guard(m_mailboxLock);
    auto* node = m_mailboxes.find(clientId);
    return node ? node->value->count() : 0;
}

void CParamInterfaceBaseConnector::addMailbox(uint32_t clientId)
{
    CMailboxMap::Node* made = CMailboxMap::makeNode(clientId);
    made->value = poolNew<CMessageQueue>();
    {
        CScopedLock<CSpinLock> guard(m_mailboxLock);
        // link() returns the node that holds the key. If that is the new one, the map owns it now
        // and made is cleared; otherwise made still points to the spare node, which is freed below
        // with its queue.
        if (m_mailboxes.link(made) == made)
            made = nullptr;
    }
    freeMailbox(made); // another thread gave it one first
}

bool CParamInterfaceBaseConnector::linkClientDataLocked(uint32_t clientId,
                                                        CMessageQueue::CNode* node) noexcept
{
    auto* mailbox = m_mailboxes.find(clientId);
    if (!mailbox)
        return false;
    mailbox->value->link(node);
    return true;
}

CParamInterfaceBaseConnector::CMailboxMap::Node*
CParamInterfaceBaseConnector::unlinkMailboxLocked(uint32_t clientId) noexcept
{
    auto* mailbox = m_mailboxes.find(clientId);
    if (mailbox)
        m_mailboxes.unlink(mailbox);
    return mailbox;
}

void CParamInterfaceBaseConnector::freeMailbox(CMailboxMap::Node* mailbox) noexcept
{
    if (!mailbox)
        return;
    poolDelete(mailbox->value);
    CMailboxMap::freeNode(mailbox);
}

} // namespace zun
