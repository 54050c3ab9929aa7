/*
 * Publishes the largest channel latency on a format change: 0, 64 and 32 give 64, and no channels
 * give 0.
 */
#include "Audio/Graph/CModOutput.h"

#include <algorithm>

namespace zun
{

void CModOutput::update() noexcept
{
    if (!formatChanged)
        return;
    int32_t highest = 0;
    if (const CAudioProcessPort* port = port0())
        for (uint32_t k = 0; k < port->channelCount; ++k)
            highest = std::max(highest, port->slots[k].latency);
    m_latency.store(uint32_t(highest), std::memory_order_release);
}

} // namespace zun
