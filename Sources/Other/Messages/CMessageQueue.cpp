/*
 * Keeps messages in a singly linked chain: push links a new node behind the tail, pop unlinks the
 * one at the head, and moveAllTo hands over the whole chain without touching any bytes. Head and
 * tail are null together, just when the count is 0. Each method has to leave all three in step,
 * since the next call relies on them.
 */
#include "Other/Messages/CMessageQueue.h"

#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

struct CMessageQueue::CNode
{
    CByteBuffer buffer;
    CNode* next = nullptr;
};

namespace
{

void moveBytes(CByteBuffer& from, CByteBuffer& to) noexcept
{
    to.assign(from);
    from.setSize(0);
}

} // namespace

void CMessageQueue::push(CByteBuffer& buffer) noexcept
{
    if (buffer.size() <= 0)
        return;
    CNode* node = poolNew<CNode>();
    moveBytes(buffer, node->buffer);
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
}

bool CMessageQueue::pop(CByteBuffer& out) noexcept
{
    if (!m_head)
    {
        out.setSize(0);
        return false;
    }
    CNode* node = m_head;
    m_head = node->next;
    // Taking the last node must drop the tail too, or the next push would link onto a deleted
    // node.
    if (!m_head)
        m_tail = nullptr;
    --m_count;
    moveBytes(node->buffer, out);
    poolDelete(node);
    return true;
}

uint32_t CMessageQueue::frontSize() const noexcept
{
    return m_head ? uint32_t(m_head->buffer.size()) : 0u;
}

void CMessageQueue::moveAllTo(CMessageQueue& target) noexcept
{
    if (!m_head)
        return;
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
    while (m_head)
    {
        CNode* next = m_head->next;
        poolDelete(m_head);
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
}

} // namespace zun
