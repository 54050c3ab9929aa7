#include "Audio/Graph/CModResampler.h"

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CModInterpolator.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/ModuleCreators.h"

#include <algorithm>
#include <atomic>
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

// The terminal a chain entry's filter is (null: a switch without its one child,
// or no terminal).
CAudioProcessTerminalBase* filterTerminalOf(CAudioProcessBase* p)
{
    return dynamic_cast<CAudioProcessTerminalBase*>(const_cast<CAudioProcessBase*>(filterOf(p)));
}

// The half-band design of a chain entry's filter (null: not a half-band filter).
const CAudioFilterHBFGen* halfBandOfEntry(const CAudioProcessBase* p)
{
    const CAudioProcessBase* f = filterOf(p);
    return f ? halfBandOf(f->definition) : nullptr;
}

// The sides made so far that wait for their partner. A resampler is made and
// unlinked where its container builds (set-up, or the audio thread when the
// oversampling bypass takes it out or brings it back): no lock, no allocation.
// A slot belongs to one instance's context while claimed, and only the thread
// building that instance's graph (one at a time) reads or writes its side or a
// side's partner: a side leaves its pairing when unlinked, so the main thread
// that deletes it later finds nothing here to change.
struct CPairingSlot
{
    std::atomic<const void*> owner{nullptr};
    CModResampler* side = nullptr;
};
constexpr int kPairingSlots = 256;
CPairingSlot g_pairingSlots[kPairingSlots];

int lastDotOf(const CString& name) noexcept
{
    for (int i = name.length() - 1; i >= 0; --i)
        if (name.charAt(i) == '.')
            return i;
    return -1;
}

// Whether the two names have the same container part ("a.b" of "a.b.c").
bool areSiblingNames(const CString& a, const CString& b) noexcept
{
    const int n = lastDotOf(a);
    if (n != lastDotOf(b))
        return false;
    for (int i = 0; i < n; ++i)
        if (a.charAt(i) != b.charAt(i))
            return false;
    return true;
}

double audioTimeOf(const CAudioProcessContext* context) noexcept
{
    return context && context->env ? context->env->audioTime : 0.0;
}

} // namespace

// ---------------------------------------------------------------------------
// Pieces and their hand-over

// The entries a change adds, in the order insertProcess would make them; once
// swapped in, the entries the change took out, on their way to the main thread.
class CResamplerPiece : public CKeyedGraphBuild
{
public:
    static constexpr int kMaxEntries = 2 * CDSPResampler::kMaxStages;

    ~CResamplerPiece() override
    {
        for (int i = count - 1; i >= 0; --i)
            delete entries[i];
    }

    CSeqEntry* entries[kMaxEntries] = {};
    int count = 0;
    int failed = 0;
};

class CResamplerHandOff : public CGraphBuildRequest<CResamplerPiece>
{
public:
    CResamplerHandOff(const CModResampler& r, const CAudioProcessDefBase* const defs[4])
        : m_ownerName(r.processName())
        , m_isUpsampler(r.m_isUpsampler)
        , m_numbering(r.numbering)
        , m_defs{defs[0], defs[1], defs[2], defs[3]}
        , m_context(r.context)
        , m_group(r.groupIndex)
        , m_element(r.elementIndex)
        , m_pool(r.pool)
    {
    }

protected:
    CResamplerPiece* build(int64_t key) override
    {
        return CModResampler::buildPiece(m_ownerName, m_isUpsampler, m_numbering, m_defs, m_context, m_group,
                                         m_element, m_pool, key);
    }

private:
    CString m_ownerName;
    bool m_isUpsampler;
    bool m_numbering;
    const CAudioProcessDefBase* m_defs[4];
    CAudioProcessContext* m_context;
    uint32_t m_group;
    uint32_t m_element;
    CAudioBufferPool* m_pool;
};

// Makes the stages of an oversampling change the host sets on the main thread
// (CGraphPreparer::prepareChange) and leaves them in the request, so that the
// change takes them at once instead of waiting for a pass that may not come.
// The audio thread tells it what the present stages are; a key that no longer
// fits when the change comes is retired by take() as any stale piece.
class CResamplerWatcher : public CChangeWatcher
{
public:
    CResamplerWatcher(CResamplerHandOff* request, const CAudioParam* choice,
                      const CAudioParam* hostMode) noexcept
        : m_request(request)
        , m_choice(choice)
        , m_hostMode(hostMode)
    {
        m_request->retain();
    }

    // Audio thread writes: the key of a change from the present stages with
    // no target in it (negative: a change now would switch at once, with nothing
    // to fade from), and the values the stage count was read from.
    std::atomic<int64_t> from{-1};
    std::atomic<double> choiceNow{1.0};
    std::atomic<double> hostModeNow{0.0};

protected:
    ~CResamplerWatcher() override { m_request->release(); }
    void prepareChange(const CAudioParam* param, double value) override
    {
        if (!param || (param != m_choice && param != m_hostMode))
            return;
        const int64_t base = from.load();
        if (base < 0)
            return;
        const int to = CDSPResampler::stageCount(param == m_choice ? value : choiceNow.load(),
                                                 param == m_hostMode ? value : hostModeNow.load());
        if (to != int(base >> 4 & 15))
            m_request->prepareAhead(base | int64_t(to));
    }

private:
    CResamplerHandOff* m_request;
    const CAudioParam* m_choice;
    const CAudioParam* m_hostMode;
};

int64_t CModResampler::pieceKey() const noexcept
{
    const int to = std::clamp(m_target, 0, CDSPResampler::kMaxStages);
    return int64_t(creationCounter) << 8 | int64_t(stages()) << 4 | int64_t(to);
}

CResamplerPiece* CModResampler::buildPiece(const CString& ownerName, bool isUpsampler, bool numbering,
                                           const CAudioProcessDefBase* const defs[4],
                                           CAudioProcessContext* context, uint32_t group, uint32_t element,
                                           CAudioBufferPool* pool, int64_t key)
{
    auto* piece = new CResamplerPiece;
    const int to = int(key & 15);
    const int from = int(key >> 4 & 15);
    int64_t number = key >> 8;
    // As setStages makes them: the rate changer, then its filter (the first
    // stage's steep, every later one soft).
    for (int l = 2 * from; l < 2 * to && piece->count + 2 <= CResamplerPiece::kMaxEntries; l += 2)
    {
        const CAudioProcessDefBase* filter = l > 0 ? defs[3] : isUpsampler ? defs[1] : defs[2];
        const struct
        {
            const char* name;
            const CAudioProcessDefBase* def;
        } made[] = {{isUpsampler ? "modInterpInterp" : "modInterpDecim", defs[0]}, {"modFilter", filter}};
        for (const auto& m : made)
            piece->entries[piece->count++] = makeEntry(ownerName, m.name, m.def, numbering ? number++ : -1,
                                                       context, group, element, pool, piece->failed);
    }
    return piece;
}

// ---------------------------------------------------------------------------
// Process

CModResampler::~CModResampler()
{
    if (m_watcher)
    {
        m_watcher->gone.store(true);
        m_watcher->release();
    }
    unpair();
    delete m_inHand;
}

bool CModResampler::isPartnerOf(const CModResampler& o) const noexcept
{
    return o.context == context && o.m_isUpsampler != m_isUpsampler && o.groupIndex == groupIndex &&
           o.elementIndex == elementIndex && areSiblingNames(o.processName(), processName());
}

void CModResampler::pair() noexcept
{
    for (CPairingSlot& slot : g_pairingSlots)
        if (slot.owner.load(std::memory_order_acquire) == context && slot.side && isPartnerOf(*slot.side))
        {
            m_partner = slot.side;
            m_partner->m_partner = this;
            m_partner->m_pairingSlot = -1;
            slot.side = nullptr;
            slot.owner.store(nullptr, std::memory_order_release);
            return;
        }
    // None yet: wait in a free slot (when all are taken, it works alone).
    for (int i = 0; i < kPairingSlots; ++i)
    {
        const void* expected = nullptr;
        if (g_pairingSlots[i].owner.compare_exchange_strong(expected, context, std::memory_order_acq_rel))
        {
            g_pairingSlots[i].side = this;
            m_pairingSlot = i;
            return;
        }
    }
}

void CModResampler::unpair() noexcept
{
    if (CModResampler* left = m_partner)
    {
        left->m_partner = nullptr;
        m_partner = nullptr;
        // Waits for the side its container makes next.
        left->pair();
    }
    if (m_pairingSlot >= 0)
    {
        g_pairingSlots[m_pairingSlot].side = nullptr;
        g_pairingSlots[m_pairingSlot].owner.store(nullptr, std::memory_order_release);
        m_pairingSlot = -1;
    }
}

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
    // The down-sampler's own soft filter (computing only what its decimators
    // keep), where the document has one.
    if (!m_isUpsampler)
    {
        if (auto* own = objectAs<CAudioProcessDefBase>(
                def->findObject(CString("shared::audio.modDownsamplerFilterSoft"))))
            m_softDef = own;
    }
    if (context && context->preparer && context->env && !m_handOff.isAttached())
    {
        const CAudioProcessDefBase* const defs[4] = {m_rateDef, m_upSteepDef, m_downSteepDef, m_softDef};
        auto* request = new CResamplerHandOff(*this, defs);
        m_handOff.attach(request, context->preparer);
        pair();
        if (const CAudioParam* choice = paramOfAlloc(0))
        {
            m_watcher = new CResamplerWatcher(request, choice, paramOfAlloc(1));
            context->preparer->watch(m_watcher);
        }
    }
    return nullptr;
}

void CModResampler::update() noexcept
{
    bool changed = false;
    // A flag of a change a reset completed is stale.
    if (m_switchDue && (!m_switchScheduled || m_waiting))
        m_switchDue = 0;
    // Both sides are in the same step of a change, and pairSwitchesNow decides
    // for both: they fade and switch in the same sub-blocks.
    if (m_switchDue)
    {
        m_switchDue = 0;
        if (pairSwitchesNow())
            changed = completeSwitch();
        else
        {
            // A later target's stages are not here yet: the old ones play on
            // until they are (unless filter switches still fade toward a swap).
            if (!m_isUpsampler && !m_switchFade)
                tail()->startFadeIn();
            m_waiting = true;
            scheduleFlag(0.0, &m_holdTick);
        }
    }
    else if (m_waiting)
    {
        if (!pairSwitchesNow())
            // Looked at again in the next sub-block.
            scheduleFlag(0.0, &m_holdTick);
        else if (m_target == stages())
            changed = completeSwitch();
        else
            startFade();
    }
    else if (!m_switchScheduled)
    {
        // Stages made ahead for a change from the present ones wait for it.
        const int64_t from = pieceKey() & ~int64_t(15);
        m_handOff.dropStaleUnless([from](int64_t key) { return (key & ~int64_t(15)) == from; });
    }
    m_target = CDSPResampler::stageCount(m_choice, m_hostMode);
    // Audio runs when this resampler has run, or when the instance has (a
    // resampler left out of the chain at 1X rejoins with audio flowing); a
    // change before the first host block (the offline mode a host gives at
    // set-up) has nothing to fade from, even with a switch under way.
    const bool differs = m_target != stages();
    if (differs && !m_running && !isAudioFlowing())
    {
        setStages(m_target);
        changed = true;
    }
    else if (m_switchScheduled)
    {
        // The latest target wins at the switch.
        const int64_t key = pieceKey();
        if (differs && key != m_postedKey)
        {
            m_postedKey = key;
            m_handOff.repost(key);
        }
    }
    else if (differs)
        beginChange();
    if (changed || formatChanged)
        replan();
    publishState();
}

void CModResampler::publishState() noexcept
{
    if (!m_watcher)
        return;
    m_watcher->choiceNow.store(CDSPResampler::firstValue(m_choice, 1.0), std::memory_order_relaxed);
    m_watcher->hostModeNow.store(CDSPResampler::firstValue(m_hostMode, 0.0), std::memory_order_relaxed);
    const bool fades = m_running || isAudioFlowing();
    m_watcher->from.store(fades ? pieceKey() & ~int64_t(15) : -1);
}

void CModResampler::beginChange() noexcept
{
    const double now = audioTimeOf(context);
    m_switchScheduled = true;
    m_beganAt = now;
    m_postedKey = pieceKey();
    // A side without its partner (the pairing table full) builds inline, as
    // the two sides must switch in the same sub-block; the side that begins
    // second follows the first's choice.
    bool via = false;
    if (m_partner)
        via = m_partner->m_switchScheduled && m_partner->m_beganAt == now
                  ? m_partner->m_handOff.isViaHandOff()
                  : m_handOff.isAttended();
    if (m_handOff.beginAs(m_postedKey, via))
    {
        // The old stages play on while the main thread makes the new ones.
        m_handOff.startHold(now);
        m_waiting = true;
        scheduleFlag(0.0, &m_holdTick);
    }
    else
        startFade();
}

void CModResampler::startFade() noexcept
{
    m_waiting = false;
    // Both sides count the fade in time at the base rate.
    const double baseRate = m_isUpsampler ? sampleRate : sampleRate / double(1 << stages());
    const double n = std::max(1.0, std::floor(baseRate * CChainTail::kFadeSeconds + 0.5));
    if (!m_isUpsampler)
        tail()->startFadeOut();
    // Counted from this sub-block's start (a timer set in update first counts
    // down in the next step), so the switch comes at the first boundary past
    // the fade; the sub-block lasts as long on both sides.
    scheduleFlag((n - 0.5) / baseRate - double(blockLength) / sampleRate, &m_switchDue);
}

void CModResampler::collect() noexcept
{
    const int64_t key = pieceKey();
    if (m_inHand && m_inHand->key != key)
    {
        m_handOff.retire(m_inHand);
        m_inHand = nullptr;
    }
    if (!m_inHand && m_handOff.isViaHandOff() && m_target != stages())
        m_inHand = m_handOff.take(key);
}

bool CModResampler::isReady() noexcept
{
    collect();
    return m_inHand || m_target == stages() || !m_handOff.isViaHandOff();
}

bool CModResampler::pairSwitchesNow() noexcept
{
    const double now = audioTimeOf(context);
    if (m_partner && m_decidedAt == now)
        return m_decision;
    // A piece taken into hand stays there, so the side that asks second in this
    // sub-block finds what the first one saw.
    CModResampler* other = m_partner && m_partner->m_switchScheduled ? m_partner : nullptr;
    bool go = isReady();
    if (other)
        go = other->isReady() && go;
    // The main thread did not come: built here, as without a preparer.
    if (!go && m_handOff.holdExpired(now))
        go = true;
    if (other)
    {
        other->m_decidedAt = now;
        other->m_decision = go;
    }
    return go;
}

bool CModResampler::completeSwitch() noexcept
{
    collect();
    bool changed = false;
    const int before = stages();
    if (m_target != stages())
    {
        if (m_inHand)
        {
            swapIn(m_inHand);
            ++m_handedOver;
        }
        else
        {
            setStages(m_target);
            ++m_builtInline;
        }
        m_inHand = nullptr;
        m_lastSwitchTime = audioTimeOf(context);
        changed = true;
    }
    if (m_inHand)
    {
        m_handOff.retire(m_inHand);
        m_inHand = nullptr;
    }
    m_handOff.finish();
    m_waiting = false;
    m_switchScheduled = false;
    // New stages start from an empty history: the step that start makes reaches
    // the output one section latency later (a linear-phase filter rings before
    // it), so the ramp waits for it rather than letting it through half faded.
    // Stages taken away leave the others running on their histories: no wait.
    // A phase change's fade under way fades back in when its swaps are done.
    if (!m_isUpsampler && !m_switchFade)
        tail()->startFadeIn(changed && m_partner && stages() > before ? m_partner->inputLatency : -1);
    return changed;
}

void CModResampler::swapIn(CResamplerPiece* piece) noexcept
{
    // The positions setStages inserts at, in its order.
    for (int k = 0; k < piece->count; ++k)
    {
        insertEntry(m_isUpsampler ? m_entries.count() : 0, piece->entries[k]);
        piece->entries[k] = nullptr;
    }
    if (numbering)
        creationCounter += uint32_t(piece->count);
    m_failed += piece->failed;
    piece->count = 0;
    piece->failed = 0;
    const int length = 2 * std::clamp(m_target, 0, CDSPResampler::kMaxStages);
    while (m_entries.count() > length && piece->count < CResamplerPiece::kMaxEntries)
        piece->entries[piece->count++] = takeEntry(m_isUpsampler ? m_entries.count() - 1 : 0);
    m_handOff.retire(piece);
}

void CModResampler::unlink()
{
    unpair();
    CModProcessSeq::unlink();
}

void CModResampler::process() noexcept
{
    gatherInputs();
    runChain();
}

void CModResampler::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    runChain();
}

void CModResampler::runChain() noexcept
{
    releaseInputs();
    const bool runs = m_chain.settledRuns();
    int64_t settled = 0;
    // A filter switch swaps inside its own process: the plan (the latency tag and
    // the decimators' padding) must follow before the next child runs. Paired,
    // the down-sampler's output fades once around the swaps of both sides'
    // filter switches (a phase change), rather than each switch fading its own
    // output and waiting out its fresh history one after another.
    bool fading = false;
    for (int i = 0; i < m_chain.count(); ++i)
        if (CAudioProcessBase* c = m_chain.at(i))
        {
            auto* s = const_cast<CModProcessSwitch*>(switchAt(i));
            if (s)
                s->setOuterFade(m_partner != nullptr);
            settled += m_chain.runChild(c, runs, blockLength) ? 1 : 0;
            if (!s)
                continue;
            if (s->takeFadeBegun())
                if (CModResampler* down = m_isUpsampler ? m_partner : this)
                {
                    down->tail()->startFadeOut();
                    down->m_switchFade = true;
                }
            fading = fading || s->isFadingToSwap();
            if (switchState() != m_switchState)
                replan();
        }
    m_switchesFading = fading;
    // The swaps done (both sides' switches count them in the same sub-block),
    // the output fades back in once what the new filters add to the latency
    // has passed, as after new stages.
    if (!m_isUpsampler && m_switchFade && !m_switchScheduled && !fading &&
        !(m_partner && m_partner->m_switchesFading))
    {
        m_switchFade = false;
        tail()->startFadeIn(m_partner ? m_partner->inputLatency : -1);
    }
    if (CChainTail* t = tail())
        settled += m_chain.runChild(t, runs, blockLength) ? 1 : 0;
    if (settled)
        CAudioProcess::countSettledChildRuns(settled);
    if (!isSilentPass() && !m_running)
    {
        m_running = true;
        publishState();
    }
}

void CModResampler::reset() noexcept
{
    CModProcessSeq::reset();
    m_running = false;
    // The switches swapped at once in their reset: nothing to wait for.
    if (m_switchFade)
    {
        m_switchFade = false;
        tail()->startFadeIn();
    }
    // Nothing to fade from after a reset: what the change was for, at once.
    if (m_switchScheduled && completeSwitch())
        replan();
    publishState();
}

const CModProcessSwitch* CModResampler::switchAt(int i) const noexcept
{
    const auto find = [this](int k) -> const CModProcessSwitch*
    {
        const CAudioProcessBase* c = k < m_chain.count() ? m_chain.at(k) : nullptr;
        return c ? dynamic_cast<const CModProcessSwitch*>(c) : nullptr;
    };
    if (i >= kSwitchSlots)
        return find(i);
    if (m_switchesFor != m_chain.version())
    {
        m_switchesFor = m_chain.version();
        for (int k = 0; k < kSwitchSlots; ++k)
            m_switchAt[k] = find(k);
    }
    return m_switchAt[i];
}

uint32_t CModResampler::switchState() const noexcept
{
    // The chain holds the entries' processes in their order.
    uint32_t state = 0;
    for (int i = 0; i < m_chain.count(); ++i)
        if (const CModProcessSwitch* s = switchAt(i))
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
    // Every output counts unless the plan below says which ones a decimator keeps.
    for (CSeqEntry* e : m_entries)
        if (auto* t = e->process ? filterTerminalOf(e->process) : nullptr)
            t->setDecimatedParity(-1);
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
    // A padded decimator keeps its filter's odd outputs, else the even ones.
    for (int stage = 1; stage <= s; ++stage)
        if (auto* d = dynamic_cast<CModDecimator*>(m_entries[2 * (s - stage) + 1]->process))
        {
            d->forcePadding(m_plan.isPadded(stage) ? 1 : 0);
            if (auto* t = filterTerminalOf(m_entries[2 * (s - stage)]->process))
                t->setDecimatedParity(m_plan.isPadded(stage) ? 1 : 0);
        }
}

} // namespace zun
