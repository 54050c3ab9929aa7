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
    m_heard = false;
    m_fadeAt = m_fadeLength;
    m_from = m_to = source();
}

CModBypassModule::Source CModBypassModule::source() const noexcept
{
    if (m_passMain)
        return Source::kMain;
    return m_silent || !m_alternative ? Source::kSilence : Source::kAlternative;
}

const double* CModBypassModule::samples(Source s) const noexcept
{
    if (s == Source::kMain)
        return inputs[0] ? inputs[0]->buffer : nullptr;
    return s == Source::kAlternative && m_alternative ? m_alternative->buffer : nullptr;
}

void CModBypassModule::registerParams()
{
    bindParam(0, m_params[0]);
    bindParam(1, m_params[1]);
    bindParam(2, m_params[2]);
}

void CModBypassModule::update()
{
    const Source before = source();
    updateFlags();
    const Source after = source();
    const uint32_t length = uint32_t(std::max(roundHalfAway(m_fadeSeconds * sampleRate), 0));
    if (reinit || !m_heard || length == 0)
    {
        m_fadeAt = m_fadeLength = length;
        m_from = m_to = after;
    }
    else if (after != before)
    {
        // Back to where a running fade came from: the same fade turned round.
        const bool running = m_fadeAt < m_fadeLength;
        m_fadeAt = running && after == m_from ? m_fadeLength - m_fadeAt : 0;
        m_fadeLength = length;
        m_from = before;
        m_to = after;
    }
}

void CModBypassModule::updateFlags()
{
    if (reinit)
        m_alternative = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
    m_silent = false;
    const CAudioParamStorage* sw = m_params[0].storage;
    if (!sw || !sw->isFormatted())
        m_passMain = true;
    else
    {
        const double v = paramValue(m_params[0], 0.0);
        m_passMain = (v < 0.5) != m_inverted;
        if (const CAudioParamStorage* also = m_params[2].storage; m_passMain && also && also->isFormatted())
        {
            const double a = paramValue(m_params[2], m_andMin);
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
    if (m_silent)
        m_passMain = false;
}

void CModBypassModule::process()
{
    m_heard = true;
    if (m_fadeAt < m_fadeLength)
    {
        const double* from = samples(m_from);
        const double* to = samples(m_to);
        double* out = newOutput(0);
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            double w = 1.0;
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
