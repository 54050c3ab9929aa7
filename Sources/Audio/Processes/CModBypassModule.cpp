#include "Audio/Processes/CModBypassModule.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Threads/CRandom.h"

namespace zun
{

void CModBypassModule::init()
{
    m_noise.seed(nextRandomSeed());
}

void CModBypassModule::registerParams()
{
    bindParam(0, m_params[0]);
    bindParam(1, m_params[1]);
}

void CModBypassModule::update()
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
        m_passMain = v < 0.5;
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
    if (m_passMain)
        passInput(0, inputs[0]);
    else if (m_silent || !m_alternative || !m_alternative->buffer)
        m_noise.fill(newOutput(0), blockLength);
    else
        passInput(0, m_alternative);
}

} // namespace zun
