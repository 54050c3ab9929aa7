/*
 * Picks which signal a channel puts out and blends from one to the next when the choice changes.
 * update() turns the parameters into flags, compares source() before and after that, and sets up a
 * fade between the two answers; process() renders the fade, or passes one input on when none runs.
 * A routing hold lies over the flags: update() starts it, and process() ends it at the start of a
 * block. Both methods share the fade position and the hold counter.
 */
#include "Audio/Processes/CModBypassModule.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CRandom.h"

#include <algorithm>
#include <cmath>

namespace zun
{

void CModBypassModule::init()
{
    m_noise.seed(nextRandomSeed());
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_fadeSeconds = def ? std::max(def->getAttrDouble("ramp-length"), 0.0) : 0.0;
    m_inverted = def && def->getAttrBool("is-inverted");
    m_andMin = def ? def->getAttrDouble("and-min") : 0.0;
    m_andMax = def ? def->getAttrDouble("and-max") : 0.0;
}

void CModBypassModule::reset()
{
    // The hold is cleared before source() is asked, which would otherwise still answer with the
    // dry input or silence. Setting the position to the length ends a running fade.
    m_heard = false;
    m_routingHeld = false;
    m_fadeAt = m_fadeLength;
    m_from = m_to = source();
}

CModBypassModule::Source CModBypassModule::source() const noexcept
{
    if (m_passMain && m_routingHeld)
        return m_dry ? Source::kDry : Source::kSilence;
    if (m_passMain)
        return Source::kMain;
    return m_silent || !m_alternative ? Source::kSilence : Source::kAlternative;
}

const double* CModBypassModule::samples(Source s) const noexcept
{
    if (s == Source::kMain)
        return inputs[0] ? inputs[0]->buffer : nullptr;
    if (s == Source::kDry)
        return m_dry ? m_dry->buffer : nullptr;
    return s == Source::kAlternative && m_alternative ? m_alternative->buffer : nullptr;
}

CAudioInputSlot* CModBypassModule::dryOfCode() const noexcept
{
    if (!owner || inputCount == 0 || !inputs[0])
        return nullptr;
    // The search changes the group in a copy, so the real input slot keeps its own. A slot that
    // comes back with another channel code is refused.
    CAudioInputSlot want = *inputs[0];
    for (uint32_t g = 0; g < 8; ++g)
    {
        want.group = g;
        CAudioInputSlot* s = owner->mapPortChannel(&want, 1);
        if (s && s->channelCode == want.channelCode)
            return s;
    }
    return nullptr;
}

void CModBypassModule::registerParams()
{
    bindParam(0, m_params[0]);
    bindParam(1, m_params[1]);
    for (uint32_t id = 2; id < 3 + kRoutingValues; ++id)
        bindParam(id, m_params[id]);
}

void CModBypassModule::update()
{
    // Must be read before updateFlags() overwrites the flags that source() derives its answer
    // from.
    const Source before = source();
    updateFlags();
    const uint32_t length = uint32_t(std::max(roundHalfAway(m_fadeSeconds * sampleRate), 0));
    // Runs on every update, even when no hold can start, so the noted values stay current and an
    // old change is not taken for a new one later.
    const bool moved = routingMoved();
    if (moved && !reinit && m_heard && length > 0 && !m_routingHeld)
    {
        m_routingHeld = true;
        m_routingAt = 0;
        m_routingLength = length;
    }
    const Source after = source();
    if (reinit || !m_heard || length == 0)
    {
        m_fadeAt = m_fadeLength = length;
        m_from = m_to = after;
    }
    else if (after != before)
    {
        // Back to where a running fade came from: the same fade turned round.
        const bool running = m_fadeAt < m_fadeLength;
        // With 120 of 480 steps done, the source being left still weighs 0.854. Turning back
        // resumes at step 360, where the rising weight is also 0.854, so the level does not jump.
        m_fadeAt = running && after == m_from ? m_fadeLength - m_fadeAt : 0;
        m_fadeLength = length;
        m_from = before;
        m_to = after;
    }
}

bool CModBypassModule::routingMoved() noexcept
{
    bool moved = false;
    for (int k = 0; k < kRoutingValues; ++k)
    {
        const CAudioParamStorage* s = m_params[3 + k].storage;
        const double* v = s && s->isFormatted() && s->groupCount() > 0 ? s->groupValues(0) : nullptr;
        const int32_t n = v ? std::min(s->elementCount(0), kRoutingChannels) : 0;
        // A value without formatted storage counts as zero elements, so losing its elements is a
        // move too.
        moved = moved || n != m_routingCount[k];
        m_routingCount[k] = int8_t(n);
        for (int32_t e = 0; e < n; ++e)
        {
            const auto r = int16_t(std::clamp(roundHalfAway(v[e]), -32768, 32767));
            moved = moved || r != m_routing[k][e];
            m_routing[k][e] = r;
        }
    }
    return moved;
}

void CModBypassModule::updateFlags()
{
    if (reinit)
    {
        m_alternative = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
        // A routing may have put this channel in a group the dry input lacks
        // (mid/side): bypass then still passes the channel's own dry signal.
        if (!m_alternative)
            m_alternative = dryOfCode();
        bool watches = false;
        for (int k = 0; k < kRoutingValues; ++k)
            watches = watches || m_params[3 + k].storage;
        m_dry = watches ? dryOfCode() : nullptr;
    }
    m_silent = false;
    const CAudioParamStorage* sw = m_params[0].storage;
    if (!sw || !sw->isFormatted())
        m_passMain = true;
    else
    {
        const double v = paramValue(m_params[0], 0.0);
        // Not inverted, a switch at 0 gives true != false and passes the main input; inverted, a
        // switch at 1 gives false != true and passes it as well.
        m_passMain = (v < 0.5) != m_inverted;
        if (const CAudioParamStorage* also = m_params[2].storage; m_passMain && also && also->isFormatted())
        {
            const double a = paramValue(m_params[2], m_andMin);
            // The margin keeps a value that rounding pushed just past a bound inside the range.
            m_passMain = a >= m_andMin - 1e-9 && a <= m_andMax + 1e-9;
        }
        if (!m_passMain && !m_alternative)
        {
            m_silent = true;
            return;
        }
    }
    // Solo: any soloed group silences the modules of the groups that are not.
    const CAudioParamStorage* solo = m_params[1].storage;
    bool anySolo = false, ownSolo = false;
    if (solo && solo->isFormatted())
    {
        for (int g = 0; g < solo->groupCount(); ++g)
        {
            const double* values = solo->groupValues(g);
            if (solo->elementCount(g) >= 1 && values && values[0] >= 0.5)
            {
                anySolo = true;
                ownSolo = ownSolo || uint32_t(g) == groupIndex;
            }
        }
    }
    m_silent = anySolo && !ownSolo;
    // source() and process() test m_passMain before m_silent, so a channel silenced by solo must
    // clear it or it would still be heard.
    if (m_silent)
        m_passMain = false;
}

void CModBypassModule::process()
{
    m_heard = true;
    // The routing processes took the new routing in this sub-block: back from
    // the alternative input.
    if (m_routingHeld && m_routingAt >= m_routingLength)
    {
        const Source before = source();
        m_routingHeld = false;
        const Source after = source();
        if (after != before)
        {
            m_fadeAt = 0;
            m_from = before;
            m_to = after;
        }
    }
    if (m_routingHeld)
        m_routingAt += blockLength;
    if (m_fadeAt < m_fadeLength)
    {
        const double* from = samples(m_from);
        const double* to = samples(m_to);
        double* out = newOutput(0);
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            double w = 1.0;
            // The step is counted before use, so the last one gives exactly 1; samples left in the
            // block after it keep that weight.
            if (m_fadeAt < m_fadeLength)
                w = 0.5 - 0.5 * std::cos(M_PI * double(++m_fadeAt) / double(m_fadeLength));
            out[i] = (from ? (1.0 - w) * from[i] : 0.0) + (to ? w * to[i] : 0.0);
        }
        return;
    }
    if (m_passMain)
        passInput(0, inputs[0]);
    else if (m_silent || !m_alternative || !m_alternative->buffer)
        m_noise.fill(newOutput(0), blockLength);
    else
        passInput(0, m_alternative);
}

} // namespace zun
