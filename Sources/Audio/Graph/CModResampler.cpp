#include "Audio/Graph/CModResampler.h"

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Graph/CModInterpolator.h"
#include "Audio/Graph/ModuleCreators.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The half-band design a filter definition runs, when it is an IIR filter module
// whose generator array files one at index 0 (the index its parameter defaults to).
const CAudioFilterHBFGen* halfBandOf(CAudioProcessDefBase* def)
{
    if (!def || !objectAs<CModFilterIIRDef>(def))
        return nullptr;
    CAudioFilterGenArray* array = nullptr;
    if (CError* e = def->findObjectByAttr(array, "gen-array", false))
    {
        deleteError(e);
        return nullptr;
    }
    return array ? dynamic_cast<const CAudioFilterHBFGen*>(array->getGen(0)) : nullptr;
}

} // namespace

CAudioProcessBase* CModResamplerDef::createProcess() const
{
    auto* p = new CModResampler;
    p->numbering = true;
    p->creationCounter = 0;
    return p;
}

void CModResampler::registerParams()
{
    allocParamById(0, &m_choice, &m_choiceMask);
    allocParamById(1, &m_hostMode, &m_hostModeMask);
}

CError* CModResampler::init()
{
    if (CError* e = CModProcessSeq::init())
        return passError(e, processName());
    auto* def = const_cast<CAudioProcessDefBase*>(definition);
    if (!def)
        return passError(raiseError("@zunstr_CModResampler_init_NoDef Resampler without a definition."),
                         processName());
    m_isUpsampler = def->getAttrBool("is-upsampler");
    struct
    {
        CAudioProcessDefBase** out;
        const char* path;
    } const wanted[] = {
        {&m_rateDef,
         m_isUpsampler ? "shared::audio.modUpsamplerInterpolator" : "shared::audio.modDownsamplerDecimator"},
        {&m_upSteepDef, "shared::audio.modUpsamplerFilterSteep"},
        {&m_downSteepDef, "shared::audio.modDownsamplerFilterSteep"},
        {&m_softDef, "shared::audio.modResamplerFilterSoft"},
    };
    for (const auto& w : wanted)
        if (CError* e = def->findObjectChecked(*w.out, CString(w.path)))
            return passError(e, processName());
    m_steep = halfBandOf(m_isUpsampler ? m_upSteepDef : m_downSteepDef);
    m_soft = halfBandOf(m_softDef);
    return nullptr;
}

void CModResampler::update() noexcept
{
    bool changed = false;
    if (m_switchDue)
    {
        m_switchDue = 0;
        m_switchScheduled = false;
        if (m_target != stages())
        {
            setStages(m_target);
            changed = true;
        }
        if (!m_isUpsampler)
            tail()->startFadeIn();
    }
    m_target = CDSPResampler::stageCount(m_choice, m_hostMode);
    if (m_target != stages())
    {
        if (!m_running)
        {
            setStages(m_target);
            changed = true;
        }
        else if (!m_switchScheduled)
        {
            // Both sides count the fade in time at the base rate.
            const double baseRate = m_isUpsampler ? sampleRate : sampleRate / double(1 << stages());
            const double n = std::max(1.0, std::floor(baseRate * CChainTail::kFadeSeconds + 0.5));
            m_switchScheduled = true;
            if (!m_isUpsampler)
                tail()->startFadeOut();
            scheduleFlag(n / baseRate, &m_switchDue);
        }
    }
    if (changed || formatChanged)
        replan();
}

void CModResampler::process() noexcept
{
    CModProcessSeq::process();
    m_running = true;
}

void CModResampler::setStages(int target)
{
    const int length = 2 * std::clamp(target, 0, CDSPResampler::kMaxStages);
    while (m_entries.count() > length)
        removeProcess(m_isUpsampler ? m_entries.count() - 1 : 0);
    while (m_entries.count() < length)
    {
        const int l = m_entries.count();
        if (m_isUpsampler)
        {
            insertProcess(l, "modInterpInterp", m_rateDef);
            insertProcess(l + 1, "modFilter", l == 0 ? m_upSteepDef : m_softDef);
        }
        else
        {
            insertProcess(0, "modInterpDecim", m_rateDef);
            insertProcess(0, "modFilter", l == 0 ? m_downSteepDef : m_softDef);
        }
    }
}

void CModResampler::replan() noexcept
{
    const int s = stages();
    bool complete = s > 0 && m_steep && (s == 1 || m_soft);
    for (int i = 0; complete && i < m_entries.count(); ++i)
        complete = m_entries[i]->process != nullptr;
    m_planned = complete;
    if (!complete)
    {
        tail()->setLatencyOverride(-1);
        for (CSeqEntry* e : m_entries)
            if (auto* d = e->process ? dynamic_cast<CModDecimator*>(e->process) : nullptr)
                d->forcePadding(-1);
        return;
    }
    m_plan.setup(pool, m_isUpsampler, s, m_steep, m_soft, sampleRate, uint32_t(std::max(inputLatency, 0)));
    tail()->setLatencyOverride(int32_t(m_plan.outputLatency()));
    if (m_isUpsampler)
        return;
    // Down-sampler chain: stage s's decimator sits at 2 (S - s) + 1.
    for (int stage = 1; stage <= s; ++stage)
        if (auto* d = dynamic_cast<CModDecimator*>(m_entries[2 * (s - stage) + 1]->process))
            d->forcePadding(m_plan.isPadded(stage) ? 1 : 0);
}

} // namespace zun
