/*
 * Hands out ids from a bitmap of used slots: a running counter proposes the next slot, the bitmap
 * turns it down while its id is in use, and a release clears the bit without moving the counter
 * back, so a freed id is not reused at once.
 */
#include "Messages/CMessageIdCounter.h"

namespace zun
{

uint32_t CMessageIdCounter::makeId(uint32_t clientId) noexcept
{
    if (clientId != m_clientId)
    {
        // A connector gets one client id for its life; a new one starts afresh.
        *this = CMessageIdCounter();
        m_clientId = clientId;
    }
    for (uint32_t tries = 0; tries < kIdsPerClient; ++tries)
    {
        const uint32_t slot = m_counter % kIdsPerClient;
        ++m_counter;
        uint64_t& word = m_used[slot >> 6];
        const uint64_t bit = uint64_t(1) << (slot & 63u);
        if (word & bit)
            continue;
        word |= bit;
        ++m_inUse;
        // Slot 0 of client 2 gives 0x20001 and slot 65534 gives 0x2FFFF, so the low half is never
        // 0.
        return slot + (clientId << 16) + 1u;
    }
    return 0;
}

void CMessageIdCounter::releaseId(uint32_t id) noexcept
{
    if ((id >> 16) != m_clientId || (id & 0xFFFFu) == 0)
        return;
    const uint32_t slot = slotOf(id);
    uint64_t& word = m_used[slot >> 6];
    const uint64_t bit = uint64_t(1) << (slot & 63u);
    if (word & bit)
    {
        word &= ~bit;
        --m_inUse;
    }
}

bool CMessageIdCounter::isInUse(uint32_t id) const noexcept
{
    if ((id >> 16) != m_clientId || (id & 0xFFFFu) == 0)
        return false;
    const uint32_t slot = slotOf(id);
    return (m_used[slot >> 6] >> (slot & 63u)) & 1u;
}

} // namespace zun
