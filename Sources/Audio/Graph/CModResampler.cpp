#include "Audio/Graph/CModResampler.h"

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Graph/CModInterpolator.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/ModuleCreators.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The half-band design a filter definition runs, when it is an IIR filter module
// whose generator array files one at index 0 (the index its parameter defaults to).
const CAudioFilterHBFGen* halfBandOf(const CAudioProcessDefBase* constDef)
{
    // Only looked up: the tree's finders take a mutable object.
    auto* def = const_cast<CAudioProcessDefBase*>(constDef);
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

// The filter a chain entry runs: the entry itself, or the one child of a switch.
const CAudioProcessBase* filterOf(const CAudioProcessBase* p)
{
    if (const auto* s = dynamic_cast<const CModProcessSwitch*>(p))
        return s->childCount() == 1 ? s->child(0) : nullptr;
    return p;
}

// The half-band design of a chain entry's filter (null: not a half-band filter).
const CAudioFilterHBFGen* halfBandOfEntry(const CAudioProcessBase* p)
{
    const CAudioProcessBase* f = filterOf(p);
    return f ? halfBandOf(f->definition) : nullptr;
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
        // Audio runs when this resampler has run, or when the instance has (a
        // resampler left out of the chain at 1X rejoins with audio flowing); a
        // change before the first host block (the offline mode a host gives at
        // set-up) has nothing to fade from.
        const bool live = m_running || isAudioFlowing();
        if (!live)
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
    gatherInputs();
    releaseInputs();
    // A filter switch swaps inside its own process: the plan (the latency tag and
    // the decimators' padding) must follow before the next child runs.
    for (int i = 0; i < m_chain.count(); ++i)
        if (CAudioProcessBase* c = m_chain.at(i))
        {
            c->process();
            if (dynamic_cast<const CModProcessSwitch*>(c) && switchState() != m_switchState)
                replan();
        }
    if (CChainTail* t = tail())
        t->process();
    if (!isSilentPass())
        m_running = true;
}

void CModResampler::reset() noexcept
{
    CModProcessSeq::reset();
    m_running = false;
}

uint32_t CModResampler::switchState() const noexcept
{
    uint32_t state = 0;
    for (const CSeqEntry* e : m_entries)
        if (const auto* s = e->process ? dynamic_cast<const CModProcessSwitch*>(e->process) : nullptr)
            state = state * 31u + uint32_t(s->currentIndex()) + uint32_t(s->childCount()) * 7u;
    return state;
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
    m_switchState = switchState();
    const int s = stages();
    // Stage k's filter: up-sampler entry 2k - 1, down-sampler entry 2 (S - k).
    const auto filterEntry = [&](int stage) -> const CAudioProcessBase*
    {
        return m_entries[m_isUpsampler ? 2 * stage - 1 : 2 * (s - stage)]->process;
    };
    const CAudioFilterHBFGen* steep = s > 0 ? halfBandOfEntry(filterEntry(1)) : nullptr;
    const CAudioFilterHBFGen* soft = s > 1 ? halfBandOfEntry(filterEntry(2)) : nullptr;
    bool complete = s > 0 && steep && (s == 1 || soft);
    for (int i = 0; complete && i < m_entries.count(); ++i)
        complete = m_entries[i]->process != nullptr;
    // Every later stage must run the same soft design (the core has one).
    for (int stage = 3; complete && stage <= s; ++stage)
        complete = halfBandOfEntry(filterEntry(stage)) == soft;
    m_planned = complete;
    if (!complete)
    {
        tail()->setLatencyOverride(-1);
        for (CSeqEntry* e : m_entries)
            if (auto* d = e->process ? dynamic_cast<CModDecimator*>(e->process) : nullptr)
                d->forcePadding(-1);
        return;
    }
    m_plan.setup(pool, m_isUpsampler, s, steep, soft, sampleRate, uint32_t(std::max(inputLatency, 0)));
    tail()->setLatencyOverride(int32_t(m_plan.outputLatency()));
    if (m_isUpsampler)
        return;
    // Down-sampler chain: stage s's decimator sits at 2 (S - s) + 1.
    for (int stage = 1; stage <= s; ++stage)
        if (auto* d = dynamic_cast<CModDecimator*>(m_entries[2 * (s - stage) + 1]->process))
            d->forcePadding(m_plan.isPadded(stage) ? 1 : 0);
}

} // namespace zun
