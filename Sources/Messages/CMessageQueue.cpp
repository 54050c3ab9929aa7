/*
 * Keeps a singly linked chain with a head and a tail pointer, so appending and taking the front
 * cost the same at any length. push is makeNode followed by link, pop is unlinkFront followed by
 * takeNode; the bytes are touched only in the first and the last of these.
 */
#include "Messages/CMessageQueue.h"

#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

struct CMessageQueue::CNode
{
    CByteBuffer buffer;
    CNode* next = nullptr;
};

void CMessageQueue::push(CByteBuffer& buffer) noexcept
{
    if (CNode* node = makeNode(buffer))
    {
        buffer.setSize(0);
        link(node);
    }
}

bool CMessageQueue::pop(CByteBuffer& out) noexcept
{
    CNode* node = unlinkFront();
    if (!node)
    {
        out.setSize(0);
        return false;
    }
    takeNode(node, out);
    return true;
}

CMessageQueue::CNode* CMessageQueue::makeNode(const CByteBuffer& buffer) noexcept
{
    if (buffer.size() <= 0)
        return nullptr;
    CNode* node = poolNew<CNode>();
    node->buffer.assign(buffer);
    return node;
}

void CMessageQueue::takeNode(CNode* node, CByteBuffer& out) noexcept
{
    out.assign(node->buffer);
    poolDelete(node);
}

void CMessageQueue::freeNodes(CNode* first) noexcept
{
    while (first)
    {
        // The next pointer is read first, as it lies inside the node about to be freed.
        CNode* next = first->next;
        poolDelete(first);
        first = next;
    }
}

void CMessageQueue::link(CNode* node) noexcept
{
    node->next = nullptr;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
}

CMessageQueue::CNode* CMessageQueue::unlinkFront() noexcept
{
    CNode* node = m_head;
    if (!node)
        return nullptr;
    m_head = node->next;
    // Taking the last node must clear the tail too, or the next link would write into a node that
    // has left the queue.
    if (!m_head)
        m_tail = nullptr;
    node->next = nullptr;
    --m_count;
    return node;
}

uint32_t CMessageQueue::frontSize() const noexcept
{
    return m_head ? uint32_t(m_head->buffer.size()) : 0u;
}

void CMessageQueue::moveAllTo(CMessageQueue& target) noexcept
{
    if (!m_head)
        return;
    // Splices the whole chain by its ends, so the nodes stay where they are and keep their order
    // behind the target's own.
    if (target.m_tail)
        target.m_tail->next = m_head;
    else
        target.m_head = m_head;
    target.m_tail = m_tail;
    target.m_count += m_count;
    m_head = m_tail = nullptr;
    m_count = 0;
}

void CMessageQueue::clear() noexcept
{
    freeNodes(m_head);
    m_head = m_tail = nullptr;
    m_count = 0;
}

} // namespace zun
