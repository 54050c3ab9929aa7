#include "Plugin/CAudioHostEventQueue.h"

#include <algorithm>

namespace zun
{

CAudioHostEventQueue::CAudioHostEventQueue()
    : m_scratch(new CAudioHostEvent[kCapacity])
{
    m_events.setCapacity(kCapacity);
}

CAudioHostEventQueue::~CAudioHostEventQueue() = default;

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
    const auto earlier = [](const CAudioHostEvent& a, const CAudioHostEvent& b)
    {
        return a.sampleOffset < b.sampleOffset;
    };
    // The host hands each parameter's points in order, so the queue is most often
    // sorted already, or a few sorted runs.
    if (std::is_sorted(m_events.begin(), m_events.end(), earlier))
        return;
    // Bottom-up merge through the scratch made at construction: std::stable_sort
    // would take a temporary buffer from the system heap on the audio thread.
    // std::merge takes from the first run on equal offsets, which keeps the order.
    const int32_t n = m_events.count();
    CAudioHostEvent* from = m_events.begin();
    CAudioHostEvent* to = m_scratch.get();
    for (int32_t width = 1; width < n; width *= 2)
    {
        for (int32_t lo = 0; lo < n; lo += 2 * width)
        {
            const int32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, earlier);
        }
        std::swap(from, to);
    }
    if (from != m_events.begin())
        std::copy(from, from + n, m_events.begin());
}

} // namespace zun
