// The host's events of one block: the binding queues them before process, the
// block loop delivers them at their samples. Audio thread only; the queue is
// allocated once and never grows, so adding and delivering neither allocate
// nor lock.
#pragma once

#include "Plugin/CAudioPluginCore.h"
#include "Core/Containers/CArray.h"

#include <cstdint>
#include <memory>

namespace zun
{

class CAudioHostEventQueue
{
public:
    static constexpr int32_t kCapacity = 4096;

    CAudioHostEventQueue();
    ~CAudioHostEventQueue();
    CAudioHostEventQueue(const CAudioHostEventQueue&) = delete;
    CAudioHostEventQueue& operator=(const CAudioHostEventQueue&) = delete;

    // False when the queue is full (the event is dropped).
    bool add(const CAudioHostEvent& event) noexcept;
    // Orders the queued events for a block of sampleCount samples, offsets
    // outside it moved to its first or last sample, and starts delivery at the
    // first event.
    void beginBlock(int32_t sampleCount) noexcept;
    // The next undelivered event if it lies at position, else null.
    const CAudioHostEvent* takeAt(int32_t position) noexcept
    {
        if (m_next >= m_events.count() || int32_t(m_events[m_next].sampleOffset) != position)
            return nullptr;
        return &m_events[m_next++];
    }
    // The offset of the next undelivered event; -1 when none is left.
    int32_t nextOffset() const noexcept
    {
        return m_next < m_events.count() ? int32_t(m_events[m_next].sampleOffset) : -1;
    }
    // After the block: every event is gone.
    void clear() noexcept { m_events.clear(); }
    int32_t count() const noexcept { return m_events.count(); }

private:
    CArray<CAudioHostEvent> m_events;
    std::unique_ptr<CAudioHostEvent[]> m_scratch; // the sort's second buffer, kCapacity events
    int32_t m_next = 0;
};

} // namespace zun
