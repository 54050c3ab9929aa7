#include "Audio/Plugin/CAudioHostEventQueue.h"

#include <algorithm>

namespace zun
{

CAudioHostEventQueue::CAudioHostEventQueue()
{
    m_events.setCapacity(kCapacity);
}

bool CAudioHostEventQueue::add(const CAudioHostEvent& event) noexcept
{
    if (m_events.count() >= kCapacity)
        return false;
    m_events.add(event);
    return true;
}

// Offsets outside the block are moved to its first or last sample, so that an
// event is never skipped over (a negative offset would otherwise stall the
// delivery) and never lost (a late one takes effect at the block's end).
void CAudioHostEventQueue::beginBlock(int32_t sampleCount) noexcept
{
    m_next = 0;
    if (m_events.count() == 0)
        return;
    const int32_t last = std::max(sampleCount - 1, 0);
    for (CAudioHostEvent& event : m_events)
        event.sampleOffset = uint32_t(std::clamp(int32_t(event.sampleOffset), 0, last));
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const CAudioHostEvent& a, const CAudioHostEvent& b)
                     { return a.sampleOffset < b.sampleOffset; });
}

} // namespace zun
