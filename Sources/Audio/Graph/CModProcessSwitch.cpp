#include "Audio/Graph/CModProcessSwitch.h"

#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/CGraphHandOff.h"
#include "Audio/Runtime/CAudioEnv.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CModLatencyUniformerModule.h"

#include <atomic>
#include <climits>
#include <cmath>

namespace zun
{

namespace
{

int32_t roundedValue(const CAudioParamStorage* s, uint32_t group, uint32_t element) noexcept
{
    return CModProcessSwitchDef::indexOf(s ? s->getValue(int(group), int(element), 0, 0.0) : 0.0);
}

} // namespace

// ---------------------------------------------------------------------------
// Definition

CError* CModProcessSwitchDef::initChilds()
{
    if (CError* e = CAudioProcessDefBase::initChilds())
        return passError(e, getFullName());
    defaultIndex = getAttrInt("def-index");
    isAllpassBank = getAttrBool("is-allpass-bank");
    silentIndex = readAttr("silent-index") ? getAttrInt("silent-index") : -1;
    const CString& defaultName = getAttrString("def-child-name");
    CObjArray<CString> items;
    getAttrString("process-list").split(items, ';', true);
    for (int i = 0; i < items.count(); ++i)
    {
        const CString& item = items[i];
        const int colon = item.find(CString(":"));
        if (colon < 0)
            return passError(raiseError("@zunstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' "
                                        "found in item #%1.",
                                        {CString(i)}),
                             getFullName());
        const CString indexText = item.mid(0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(-1, &ok);
        if (!ok || index < 0)
            return passError(
                raiseError("@zunstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' "
                           "in item #%2.",
                           {indexText, CString(i)}),
                getFullName());
        if (m_alternatives.contains(index))
            return passError(raiseError("@zunstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index "
                                        "value '%1' used in item #%2.",
                                        {indexText, CString(i)}),
                             getFullName());
        CSwitchAlternative& alt = m_alternatives[index];
        alt.index = index;
        CString path = item.mid(colon + 1);
        const int eq = path.find(CString("="));
        if (eq >= 0)
        {
            alt.childName = path.mid(eq + 1);
            path = path.mid(0, eq);
        }
        if (alt.childName.isEmpty())
            alt.childName = defaultName;
        if (CError* e = findObjectChecked(alt.definition, path))
            return passError(e, getFullName());
    }
    return nullptr;
}

CAudioProcessBase* CModProcessSwitchDef::createProcess() const
{
    return new CModProcessSwitch;
}

const CSwitchAlternative* CModProcessSwitchDef::choose(int32_t index) const noexcept
{
    if (const auto* node = m_alternatives.find(index))
        return &node->value;
    if (const auto* node = m_alternatives.find(defaultIndex))
        return &node->value;
    return nullptr;
}

int32_t CModProcessSwitchDef::indexOf(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    return CAudioModule::roundHalfAway(std::fmin(std::fmax(value, -1e9), 1e9));
}

bool CModProcessSwitchDef::choosesLatency() const noexcept
{
    if (m_alternatives.isEmpty())
        return false;
    for (const auto& node : m_alternatives)
        if (!dynamic_cast<const CLatencyDef*>(node.value.definition))
            return false;
    return true;
}

int32_t CModProcessSwitchDef::latencyOf(int32_t index, double sampleRate) const noexcept
{
    const CSwitchAlternative* chosen = choose(index);
    const auto* table = chosen ? dynamic_cast<const CLatencyDef*>(chosen->definition) : nullptr;
    return table ? table->latencyAt(sampleRate) : -1;
}

// ---------------------------------------------------------------------------
// Pieces and their hand-over

class CSwitchPiece : public CKeyedGraphBuild
{
public:
    // Children may be linked only to each other by now (unlinked from the series).
    ~CSwitchPiece() override
    {
        for (int i = children.count() - 1; i >= 0; --i)
            delete children[i];
    }

    bool isBuilt = false;        // an alternative was found and at least one child asked for
    bool isPrepared = false;     // the children's first update made for preparedFor
    CPreparedFormat preparedFor; // the switch's input when it posted
    int failed = 0;
    CString childName;                   // the children's name; they keep a pointer to it
    CArray<CAudioProcessBase*> children; // null for a failed creation
};

namespace
{

int64_t selectionKey(int32_t index, int32_t count) noexcept
{
    return int64_t(uint64_t(uint32_t(index)) << 32 | uint64_t(uint32_t(count)));
}

} // namespace

class CSwitchHandOff : public CGraphBuildRequest<CSwitchPiece>
{
public:
    CSwitchHandOff(const CModProcessSwitchDef* def, const CString& switchName, CAudioProcessContext* context,
                   uint32_t group, uint32_t element, CAudioBufferPool* pool)
        : m_def(def)
        , m_switchName(switchName)
        , m_context(context)
        , m_group(group)
        , m_element(element)
        , m_pool(pool)
    {
    }

    // What the children will be fed: the switch's input as it was when it
    // posted. Audio thread writes, the main thread reads.
    CPreparedFormatBox format;

protected:
    CSwitchPiece* build(int64_t key) override
    {
        CSwitchPiece* piece =
            CModProcessSwitch::buildPiece(m_def, m_switchName, int32_t(uint64_t(key) >> 32),
                                          int32_t(uint32_t(key)), m_context, m_group, m_element, m_pool);
        // The children's first update, all but what parameters decide, made
        // here; unprepared (a read that kept overlapping a publish), they make
        // it on the audio thread as inline.
        if (piece->isBuilt && format.read(piece->preparedFor))
        {
            CAudioProcessBase::prepareForFormat(piece->children.begin(), piece->children.count(),
                                                piece->preparedFor);
            piece->isPrepared = true;
        }
        return piece;
    }

private:
    const CModProcessSwitchDef* m_def;
    CString m_switchName;
    CAudioProcessContext* m_context;
    uint32_t m_group;
    uint32_t m_element;
    CAudioBufferPool* m_pool;
};

// Makes the children of a selection the host sets on the main thread
// (CGraphPreparer::prepareChange) and leaves them in the request, so that the
// change takes them at once instead of waiting for a pass that may not come.
// Only a switch of group 0, element 0 is watched: the value it is told is
// that element's. A piece the change no longer wants is retired by take().
class CSwitchWatcher : public CChangeWatcher
{
public:
    CSwitchWatcher(CSwitchHandOff* request, const CAudioParam* selector, const CAudioParam* count) noexcept
        : m_request(request)
        , m_selector(selector)
        , m_count(count)
    {
        m_request->retain();
    }

    // Audio thread writes: the selection it holds while audio runs through it
    // (negative: a change would swap at once, with nothing to fade from).
    std::atomic<int64_t> current{-1};

protected:
    ~CSwitchWatcher() override { m_request->release(); }
    void prepareChange(const CAudioParam* param, double value) override
    {
        if (!param || (param != m_selector && param != m_count))
            return;
        const int64_t now = current.load();
        if (now < 0)
            return;
        const int32_t index =
            param == m_selector ? CModProcessSwitchDef::indexOf(value) : int32_t(uint64_t(now) >> 32);
        const int32_t count =
            param == m_count ? CModProcessSwitchDef::indexOf(value) : int32_t(uint32_t(now));
        const int64_t key = selectionKey(index, count);
        if (key != now)
            m_request->prepareAhead(key);
    }

private:
    CSwitchHandOff* m_request;
    const CAudioParam* m_selector;
    const CAudioParam* m_count;
};

CSwitchPiece* CModProcessSwitch::buildPiece(const CModProcessSwitchDef* def, const CString& switchName,
                                            int32_t index, int32_t count, CAudioProcessContext* context,
                                            uint32_t group, uint32_t element, CAudioBufferPool* pool)
{
    auto* piece = new CSwitchPiece;
    piece->key = selectionKey(index, count);
    const CSwitchAlternative* alt = def ? def->choose(index) : nullptr;
    if (!alt || !alt->definition)
        return piece;
    int64_t n = def->isAllpassBank ? int64_t(count) - int64_t(element) - 1 : 1;
    if (n < 1)
        return piece;
    if (n > kMaxChildren)
        n = kMaxChildren;
    piece->isBuilt = true;
    piece->childName = switchName;
    if (!alt->childName.isEmpty())
    {
        piece->childName.append(".");
        piece->childName.append(alt->childName);
    }
    const uint32_t first = element + (def->isAllpassBank ? 1u : 0u);
    for (int k = 0; k < int(n); ++k)
    {
        CAudioProcessBase* p = nullptr;
        if (CError* e = alt->definition->createInstance(&p, &piece->childName, context, group,
                                                        first + uint32_t(k), pool, false, false))
        {
            // Skipped, not used: a half-made child must not run.
            e = passError(e, switchName);
            reportAndDeleteErrors(e);
            delete p;
            p = nullptr;
            ++piece->failed;
        }
        piece->children.add(p);
    }
    return piece;
}

// ---------------------------------------------------------------------------
// Process

CModProcessSwitch::CModProcessSwitch() noexcept
{
    isLeaf = false;
    m_hasSettledRun = true;
}

CModProcessSwitch::~CModProcessSwitch()
{
    if (context && context->env)
    {
        CScopedLock<CSpinLock> hold(context->env->spinLock);
        if (context->env->latencySelector.owner == this)
            context->env->latencySelector = CLatencySelector{};
    }
    if (m_watcher)
    {
        m_watcher->gone.store(true);
        m_watcher->release();
    }
    delete m_inHand;
    delete m_piece;
}

CError* CModProcessSwitch::init()
{
    if (!m_chain.tail())
        m_chain.attach(*this);
    if (context && context->preparer && context->env && !m_handOff.isAttached())
    {
        m_request =
            new CSwitchHandOff(objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition)),
                               processName(), context, groupIndex, elementIndex, pool);
        m_handOff.attach(m_request, context->preparer);
        const CAudioParam* selector = groupIndex == 0 && elementIndex == 0 ? paramOfAlloc(0) : nullptr;
        if (selector)
        {
            m_watcher = new CSwitchWatcher(m_request, selector, paramOfAlloc(1));
            context->preparer->watch(m_watcher);
        }
    }
    return nullptr;
}

int CModProcessSwitch::childCount() const noexcept
{
    return m_piece ? m_piece->children.count() : 0;
}

CAudioProcessBase* CModProcessSwitch::child(int index) const noexcept
{
    return m_piece->children[index];
}

const CString& CModProcessSwitch::childName() const noexcept
{
    static const CString kNone;
    return m_piece && m_piece->isBuilt ? m_piece->childName : kNone;
}

void CModProcessSwitch::registerParams()
{
    allocParamById(0, &m_selector, &m_selectorMask);
    allocParamById(1, &m_count, &m_countMask);
    registerLatencySelector();
}

void CModProcessSwitch::registerLatencySelector()
{
    const auto* def = objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition));
    if (!def || !def->choosesLatency() || !context || !context->env || !collector())
        return;
    const auto* node = def->allocs().find(0);
    CAudioParam* param = nullptr;
    const CAudioParamStorage* constant = nullptr;
    if (!node || !node->value)
        return;
    if (CError* e = node->value->resolveSource(*collector(), *def, processName(), param, constant))
    {
        reportAndDeleteErrors(e);
        return;
    }
    if (!param)
        return;
    CScopedLock<CSpinLock> hold(context->env->spinLock);
    context->env->latencySelector = CLatencySelector{def, param, groupIndex, elementIndex, this};
}

void CModProcessSwitch::reset() noexcept
{
    CAudioProcessBase::reset();
    m_chain.resetAll();
    m_running = false;
    // Nothing to fade from after a reset: what the change was for, at once.
    if (m_switchScheduled)
        switchNow();
    publishState();
}

void CModProcessSwitch::process() noexcept
{
    gatherInputs();
    runChain();
}

void CModProcessSwitch::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    runChain();
}

void CModProcessSwitch::runChain() noexcept
{
    releaseInputs();
    m_chain.processAll();
    if (!isSilentPass() && !m_running)
    {
        m_running = true;
        publishState();
        // The next update asks for what a change away from silence takes.
        if (m_request && !m_aheadPosted)
            scheduleFlag(0.0, &m_holdTick);
    }
}

void CModProcessSwitch::publishState() noexcept
{
    if (!m_watcher)
        return;
    if (formatChanged)
        m_formatPublished = false;
    // What the children of a selection made ahead will be fed (a change under
    // way published its own).
    if (m_running && !m_switchScheduled && !m_formatPublished)
    {
        publishFormat();
        m_formatPublished = true;
    }
    // Also while a change waits: what is made for it now ends the wait.
    m_watcher->current.store(m_running ? selectionKey(m_currentIndex, m_currentCount) : -1);
}

void CModProcessSwitch::unlink()
{
    m_chain.dropForwards();
    m_chain.unlinkAll();
    CAudioProcessBase::unlink();
}

void CModProcessSwitch::finishSwitch(bool swapped) noexcept
{
    if (m_inHand)
    {
        m_handOff.retire(m_inHand);
        m_inHand = nullptr;
    }
    m_handOff.finish();
    m_switchScheduled = false;
    m_awaiting = false;
    m_aheadPosted = false;
    m_fadingToSwap = false;
    // New children that delay begin with silence: the ramp waits it out.
    if (!m_outerFade)
        m_chain.tail()->startFadeIn(swapped ? inputLatency : -1);
}

bool CModProcessSwitch::collect() noexcept
{
    const int64_t key = selectionKey(m_pendingIndex, m_pendingCount);
    if (m_inHand && m_inHand->key != key)
    {
        m_handOff.retire(m_inHand);
        m_inHand = nullptr;
    }
    if (!m_inHand && m_handOff.isViaHandOff())
        m_inHand = m_handOff.take(key);
    return m_inHand != nullptr;
}

void CModProcessSwitch::switchNow() noexcept
{
    if (m_pendingIndex == m_currentIndex && m_pendingCount == m_currentCount)
    {
        finishSwitch(false);
        return;
    }
    if (!collect())
    {
        // Nothing from the main thread: built here, as without a preparer; a
        // piece it makes later is dropped as stale.
        rebuild(m_pendingIndex, m_pendingCount);
        finishSwitch(true);
        return;
    }
    CSwitchPiece* piece = m_inHand;
    m_inHand = nullptr;
    m_currentIndex = m_pendingIndex;
    m_currentCount = m_pendingCount;
    if (piece->isPrepared)
    {
        CPreparedFormat now;
        if (now.capture(*this) && now.sameLayout(piece->preparedFor))
            ++m_preparedFor;
    }
    m_handOff.retire(uninstall());
    install(piece);
    ++m_handedOver;
    finishSwitch(true);
}

void CModProcessSwitch::startFade() noexcept
{
    m_awaiting = false;
    // Leaving children that sound as silence: nothing to fade out, the new
    // ones fade in at once.
    const auto* def = objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition));
    if (def && def->silentIndex >= 0 && m_currentIndex == def->silentIndex)
    {
        m_chain.tail()->silenceNow();
        switchNow();
        return;
    }
    m_fadingToSwap = true;
    m_fadeBegun = true;
    if (!m_outerFade)
        m_chain.tail()->startFadeOut();
    // A timer set in update first counts down in the next step, so the fade's
    // time is counted from this sub-block's start: the swap then comes at the
    // first boundary past the fade, not a whole silent sub-block later.
    scheduleFlag(m_chain.tail()->fadeSeconds() - 0.5 / sampleRate - double(blockLength) / sampleRate,
                 &m_switchDue);
}

void CModProcessSwitch::update() noexcept
{
    if (!m_chain.tail())
        return;
    if (formatChanged)
        m_chain.refreshForwards();
    const auto isPendingCurrent = [this]
    {
        return m_pendingIndex == m_currentIndex && m_pendingCount == m_currentCount;
    };
    // The old children play on while the main thread makes the new ones; the
    // fade starts once they are here, so a change never waits in silence.
    const auto isReady = [&]
    {
        return isPendingCurrent() || !m_handOff.isViaHandOff() || collect() ||
               m_handOff.holdExpired(context->env->audioTime);
    };
    // A flag of a change a reset completed is stale.
    if (m_switchDue && (!m_switchScheduled || m_awaiting))
        m_switchDue = 0;
    if (m_switchDue)
    {
        m_switchDue = 0;
        if (isReady())
            switchNow();
        else
        {
            // A later selection's piece is not here yet: back to the old
            // children until it is.
            m_chain.tail()->startFadeIn();
            m_fadingToSwap = false;
            m_awaiting = true;
        }
    }
    if (m_awaiting)
    {
        if (isPendingCurrent())
            finishSwitch(false);
        else if (isReady())
            startFade();
        else
            // Looked at again in the next sub-block.
            scheduleFlag(0.0, &m_holdTick);
    }
    else if (!m_switchScheduled)
    {
        // Children made ahead for another selection wait for its change.
        const int64_t now = selectionKey(m_currentIndex, m_currentCount);
        m_handOff.dropStaleUnless([now](int64_t key) { return key != now; });
        // While the silence plays, the sounding side is made ahead, so that a
        // change from the host's own automation takes it at once.
        const auto* def = objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition));
        if (formatChanged)
            m_aheadPosted = false;
        if (def && def->silentIndex >= 0 && m_currentIndex == def->silentIndex && m_running &&
            !m_aheadPosted && m_request)
            for (const auto& node : def->alternatives())
                if (node.key != def->silentIndex)
                {
                    publishFormat();
                    m_aheadPosted = m_handOff.postAhead(selectionKey(node.key, m_currentCount));
                    break;
                }
    }
    // On every way out: what a change from here would start from.
    struct CPublish
    {
        CModProcessSwitch* self;
        ~CPublish() { self->publishState(); }
    } publish{this};
    if (m_selectorMask == 0 && m_countMask == 0)
        return;
    const int32_t index = roundedValue(m_selector, groupIndex, elementIndex);
    const int32_t count = roundedValue(m_count, groupIndex, elementIndex);
    if (m_switchScheduled)
    {
        // The latest values win at the switch.
        if (index == m_pendingIndex && count == m_pendingCount)
            return;
        m_pendingIndex = index;
        m_pendingCount = count;
        if (m_handOff.isViaHandOff())
            publishFormat();
        m_handOff.repost(selectionKey(index, count));
        return;
    }
    if (index == m_currentIndex && count == m_currentCount)
        return;
    if (!m_running)
    {
        rebuild(index, count);
        return;
    }
    if (retargetLatency(index, count))
        return;
    m_pendingIndex = index;
    m_pendingCount = count;
    m_switchScheduled = true;
    if (m_request)
        publishFormat();
    // A piece made ahead is taken at once: the next update may be a block away.
    if (m_handOff.begin(selectionKey(index, count)) && !collect())
    {
        m_handOff.startHold(context->env->audioTime);
        m_awaiting = true;
        scheduleFlag(0.0, &m_holdTick);
    }
    else
        startFade();
}

bool CModProcessSwitch::retargetLatency(int32_t index, int32_t count) noexcept
{
    const auto* def = objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition));
    if (!def || !def->choosesLatency() || count != m_currentCount || childCount() != 1)
        return false;
    const CSwitchAlternative* chosen = def->choose(index);
    const auto* table = chosen ? dynamic_cast<const CLatencyDef*>(chosen->definition) : nullptr;
    auto* line = dynamic_cast<CAudioProcessTerminalBase*>(child(0));
    if (!table || !line || line->states().count() == 0)
        return false;
    // All the channels' lines move, or none does (a fresh one then fades in).
    const auto uniformerOf = [](const CAudioProcessTerminalBase::CModuleState& s)
    {
        return s.previous ? nullptr : dynamic_cast<CModLatencyUniformerModule*>(s.current);
    };
    for (int i = 0; i < line->states().count(); ++i)
    {
        const CModLatencyUniformerModule* m = uniformerOf(line->states()[i]);
        if (!m || !m->canRetarget(table))
            return false;
    }
    for (int i = 0; i < line->states().count(); ++i)
        uniformerOf(line->states()[i])->retarget(table);
    line->setModuleDefinition(chosen->definition);
    // The line publishes its new latency tag in its next update.
    line->updatePending = 1;
    m_currentIndex = index;
    return true;
}

void CModProcessSwitch::publishFormat() noexcept
{
    CPreparedFormat fed;
    if (!fed.capture(*this))
        fed = CPreparedFormat{};
    m_request->format.publish(fed);
}

CSwitchPiece* CModProcessSwitch::uninstall()
{
    m_chain.dropForwards();
    CSwitchPiece* old = m_piece;
    m_piece = nullptr;
    if (old)
        for (int i = old->children.count() - 1; i >= 0; --i)
            if (CAudioProcessBase* p = m_chain.remove(i))
                p->unlink();
    return old;
}

void CModProcessSwitch::install(CSwitchPiece* piece)
{
    m_piece = piece;
    m_failed += piece->failed;
    for (int k = 0; k < piece->children.count(); ++k)
        m_chain.insert(k, piece->children[k]);
    if (piece->isBuilt)
        m_chain.refreshForwards();
}

void CModProcessSwitch::rebuild(int32_t index, int32_t count)
{
    if (index == m_currentIndex && count == m_currentCount)
        return;
    m_currentIndex = index;
    m_currentCount = count;
    // The old children go before the new ones are made, as they always have.
    delete uninstall();
    install(buildPiece(objectAs<CModProcessSwitchDef>(const_cast<CAudioProcessDefBase*>(definition)),
                       processName(), index, count, context, groupIndex, elementIndex, pool));
    ++m_builtInline;
}

} // namespace zun
