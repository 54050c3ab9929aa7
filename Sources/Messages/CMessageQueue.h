// A first-in first-out list of message buffers. Nodes come from the pooled
// allocator, so appending and taking are safe on the audio thread once the pool is
// warm. No lock of its own: the owner guards it (the connectors' spin locks). An
// owner that must not allocate, copy or free under its lock makes a node before
// locking, links or unlinks it under the lock and takes or frees it after.
#pragma once

#include "Core/Containers/CBuffer.h"

#include <cstdint>

namespace zun
{

class CMessageQueue
{
public:
    struct CNode;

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

    // \name Nodes apart from the queue
    // A node holding a copy of the buffer's bytes (the buffer is left as it is);
    // null for an empty buffer.
    [[nodiscard]] static CNode* makeNode(const CByteBuffer& buffer) noexcept;
    // Moves an unlinked node's bytes into out and frees the node.
    static void takeNode(CNode* node, CByteBuffer& out) noexcept;
    // Frees an unlinked chain: the node and every node after it.
    static void freeNodes(CNode* first) noexcept;
    // Appends a made node; nothing is allocated or copied.
    void link(CNode* node) noexcept;
    // Takes the oldest node out; null when there is none.
    [[nodiscard]] CNode* unlinkFront() noexcept;
    int count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }

private:
    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    int m_count = 0;
};

} // namespace zun
