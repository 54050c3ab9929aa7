// A first-in first-out list of message buffers. Nodes come from the pooled
// allocator, so appending and taking are safe on the audio thread once the pool is
// warm. No lock of its own: the owner guards it (the connectors' spin locks).
#pragma once

#include "Core/Containers/CBuffer.h"

#include <cstdint>

namespace zun
{

class CMessageQueue
{
public:
    CMessageQueue() noexcept = default;
    CMessageQueue(const CMessageQueue&) = delete;
    CMessageQueue& operator=(const CMessageQueue&) = delete;
    ~CMessageQueue() { clear(); }

    // Appends the buffer's bytes and leaves the buffer empty; an empty buffer is
    // not queued.
    void push(CByteBuffer& buffer) noexcept;
    // Moves the oldest buffer into out (its old content freed); false, with out
    // emptied, when there is none.
    bool pop(CByteBuffer& out) noexcept;
    // Size of the oldest buffer, 0 when there is none.
    uint32_t frontSize() const noexcept;
    // Moves every buffer to the end of target, leaving this queue empty.
    void moveAllTo(CMessageQueue& target) noexcept;
    void clear() noexcept;
    int count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }

private:
    struct CNode;
    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    int m_count = 0;
};

} // namespace zun
