// Identifiers a client gives to what it registers with the base (listeners, undo
// data): counter + (client id << 16) + 1, so that the base finds the client as
// id >> 16. The counter runs through the 65535 values that keep the id inside the
// client's range and then wraps; after a wrap it skips ids still in use, so a
// registration still waiting for its answers never shares its id with a new one.
// Main thread of the client only; no lock.
#pragma once

#include <cstdint>

namespace zun
{

class CMessageIdCounter
{
public:
    static constexpr uint32_t kIdsPerClient = 0xFFFFu;

    CMessageIdCounter() noexcept = default;

    // The next free id of the client, marked in use; 0 when all of them are in use.
    uint32_t makeId(uint32_t clientId) noexcept;
    // Ends the use of an id (ids of other clients and unused ids are ignored).
    void releaseId(uint32_t id) noexcept;
    bool isInUse(uint32_t id) const noexcept;
    int inUseCount() const noexcept { return m_inUse; }

private:
    static uint32_t slotOf(uint32_t id) noexcept { return (id & 0xFFFFu) - 1u; }

    uint32_t m_counter = 0;
    uint32_t m_clientId = 0;
    int m_inUse = 0;
    uint64_t m_used[1024] = {}; // one bit per low half of an id
};

} // namespace zun
