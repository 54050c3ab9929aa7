// A routing process's change held while the output fades to the dry input.
// With "hold-length" (seconds) on the process's definition, a change of its
// routing values while audio flows takes effect at the first sub-block that
// starts that long after the one it came in: the output's bypass, which
// watches the same values, has faded to the dry input by then and fades back
// from there, so that the old routing's sound and the new one's meet through
// the dry signal instead of stepping. Every routing process holds as long, so
// that the graph takes the new routing whole in one sub-block. A format change
// (the new routing arriving from upstream) or a reset ends the hold at once.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <algorithm>
#include <cmath>

namespace zun
{

class CRoutingHold
{
public:
    void init(const CAudioProcessDefBase* definition) noexcept
    {
        m_seconds = definition ? std::max(definition->getAttrDouble("hold-length"), 0.0) : 0.0;
        m_holding = false;
    }

    // Audio thread, first in update: whether the process keeps its routing as it
    // is for this sub-block; changed: its routing values' masks are raised.
    bool holds(CAudioProcessBase& p, bool changed) noexcept
    {
        if (p.formatChanged)
        {
            m_holding = false;
            return false;
        }
        if (!m_holding && changed && m_seconds > 0.0 && p.sampleRate > 0.0 && p.isAudioFlowing())
        {
            m_holding = true;
            m_elapsed = 0;
            m_length = uint32_t(std::max(std::lround(m_seconds * p.sampleRate), 1L));
        }
        if (!m_holding)
            return false;
        if (m_elapsed >= m_length)
        {
            m_holding = false;
            return false;
        }
        // Called again next sub-block to count the hold down.
        p.scheduleFlag(0.0, &m_tick);
        return true;
    }
    // Audio thread, in process: the sub-block ran on the old routing.
    void count(uint32_t samples) noexcept
    {
        if (m_holding)
            m_elapsed += samples;
    }
    // Audio thread: nothing is left to fade, the change takes effect with the
    // next update.
    void reset(CAudioProcessBase& p) noexcept
    {
        if (!m_holding)
            return;
        m_holding = false;
        p.updatePending = 1;
    }
    bool holding() const noexcept { return m_holding; }

private:
    double m_seconds = 0.0;
    uint32_t m_length = 0;
    uint32_t m_elapsed = 0;
    bool m_holding = false;
    uint8_t m_tick = 0;
};

} // namespace zun
