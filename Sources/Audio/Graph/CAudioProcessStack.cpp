#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Graph/ProcessHandOff_p.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "Core/Memory/CZunMemReserve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

namespace zun
{

namespace
{

// Removes an input format that the stack made in a member's port.
void dropFormat(CAudioProcessBase* p, uint32_t portId, CAudioChannelFormat* f)
{
    if (!p || !f)
        return;
    CAudioProcessPort* port = p->getPort(portId);
    for (int i = 0; i < port->formats.count(); ++i)
        if (port->formats[i] == f)
        {
            p->removeArrival(port, i);
            break;
        }
    p->raiseLinkChanges();
    p->rebuildInputList();
}

std::atomic<bool> s_bandRuns{true};
std::atomic<bool> s_buildAhead{true};
std::atomic<bool> s_flatSteps{true};
std::atomic<bool> s_preparedSteps{true};

using CFilterTerminal = CModFilterIIR;

// Whether p runs as it is now: no update and no link change waits for its next
// sub-block (an update could start a ramp, a crossfade or another graph).
bool settled(const CAudioProcessBase* p) noexcept
{
    return p->updatePending == 0 && p->linkChanges() == 0;
}

// The band's filter terminal where the filter is all the band runs and all it
// hands on, with one module per channel and no crossfade, and both settled; else
// null, with `passing` raised where only a passing state (an update due, a
// crossfade) keeps the band out. Type checks by typeid, which costs a load
// where dynamic_cast would walk the hierarchy.
CFilterTerminal* plainFilter(CAudioProcessBase* p, bool& passing) noexcept
{
    if (!p || typeid(*p) != typeid(CAudioProcess))
        return nullptr;
    if (!settled(p))
    {
        passing = true;
        return nullptr;
    }
    auto* band = static_cast<CAudioProcess*>(p);
    if (band->executionOrder().count() != 1)
        return nullptr;
    CAudioProcessBase* head = band->executionOrder()[0];
    if (typeid(*head) != typeid(CFilterTerminal))
        return nullptr;
    for (const CAudioProcess::CLinkRecord& r : band->outputSources())
        if (!r.source || r.source->process != head || r.sourcePort != 0)
            return nullptr;
    auto* t = static_cast<CFilterTerminal*>(head);
    if (band->outputSources().count() == 0)
        return nullptr;
    if (!settled(t) || t->crossfadeCount() != 0 || t->runList().count() != t->states().count())
    {
        passing = true;
        return nullptr;
    }
    return t;
}

CModFilterIIRModule* filterModule(CFilterTerminal* t, int i) noexcept
{
    return static_cast<CModFilterIIRModule*>(t->states()[i].current);
}

// Sections a band adds to a chain, or 0 where it cannot join one now.
uint32_t chainSections(CFilterTerminal* t) noexcept
{
    uint32_t most = 0;
    for (int i = 0; i < t->states().count(); ++i)
    {
        const CModFilterIIRModule* m = filterModule(t, i);
        if (!m->runsSteady())
            return 0;
        most = std::max(most, uint32_t(m->sectionCount()));
    }
    return most;
}

// Whether b's modules take a's outputs, channel by channel.
bool sameChannels(CFilterTerminal* a, CFilterTerminal* b) noexcept
{
    if (a->states().count() != b->states().count())
        return false;
    for (int i = 0; i < a->states().count(); ++i)
        if (filterModule(a, i)->channelCode != filterModule(b, i)->channelCode)
            return false;
    return true;
}

// Whether every module of the terminal only hands its input on in this
// sub-block, its sections having run in an earlier band's pass. Each channel
// alone: a channel whose chain took another shape runs its own sections.
bool passesOn(CFilterTerminal* t) noexcept
{
    const CArray<CAudioModule*>& modules = t->runList();
    if (modules.count() == 0)
        return false;
    for (CAudioModule* m : modules)
        if (!static_cast<CModFilterIIRModule*>(m)->ranInRun())
            return false;
    return true;
}

// The place a spare is made for: the instance and how many columns it has.
int64_t spareKey(int32_t instance, int32_t columns) noexcept
{
    return int64_t(uint64_t(uint32_t(instance)) << 32 | uint64_t(uint32_t(columns)));
}

// The places a batch of fresh copies is made for: from `first`, `count` of them,
// each with `columns` members and `links` port links.
struct CBatchPlaces
{
    int32_t first = 0;
    int32_t count = 0;
    int32_t columns = 0;
    int32_t links = 0;
};

constexpr int kBatchBits = 10;
constexpr int64_t kBatchField = (int64_t(1) << kBatchBits) - 1;

int64_t batchKey(const CBatchPlaces& p) noexcept
{
    return int64_t(p.first) | int64_t(p.count) << kBatchBits | int64_t(p.columns) << (2 * kBatchBits) |
           int64_t(p.links) << (3 * kBatchBits);
}

CBatchPlaces batchPlaces(int64_t key) noexcept
{
    return CBatchPlaces{int32_t(key & kBatchField), int32_t((key >> kBatchBits) & kBatchField),
                        int32_t((key >> (2 * kBatchBits)) & kBatchField),
                        int32_t((key >> (3 * kBatchBits)) & kBatchField)};
}

// The most flat steps one copy takes: its own and one per inner process (a
// bound: nodes and children out of the graph count too).
int32_t flatStepsPerCopy(const CArray<CAudioProcessStack::CGroup*>& groups) noexcept
{
    int32_t most = 1;
    const auto of = [&most](const CAudioProcessStack::CInstance* inst)
    {
        if (inst)
            for (const CAudioProcessStack::CMember* m : inst->members)
                if (m->process && typeid(*m->process) == typeid(CAudioProcess))
                    most = std::max(
                        most, 1 + int32_t(static_cast<const CAudioProcess*>(m->process)->children().count()));
    };
    for (const CAudioProcessStack::CGroup* g : groups)
    {
        for (const CAudioProcessStack::CInstance* inst : g->instances)
            of(inst);
        for (const CAudioProcessStack::CInstance* inst : g->fresh)
            of(inst);
        for (const CAudioProcessStack::CInstance* inst : g->leaving)
            of(inst);
    }
    return most;
}

} // namespace

// The crossfade of a count change: port 0 takes the short chain's end, port
// kLongPort the long one's; the long chain comes in or goes out along a raised
// cosine. The output has port 0's channels.
class CStackFade : public CAudioProcessBase
{
public:
    static constexpr uint32_t kLongPort = 1;

    CStackFade() noexcept { (void)getPort(kLongPort); }

    void start(bool longComesIn) noexcept
    {
        m_longComesIn = longComesIn;
        m_position = 0;
        m_length = 0;
    }
    bool isDone() const noexcept { return m_length > 0 && m_position >= m_length; }

    void update() noexcept override
    {
        if (formatChanged)
            passFormatThrough(*this);
    }

    void process() noexcept override
    {
        gatherInputs();
        // The length comes from the first sub-block that carries samples: a chain
        // end may hand on empty blocks at a rate that means nothing (a band behind
        // one whose new stage has no input yet takes that stage's placeholder rate).
        if (m_length == 0 && blockLength > 0)
            m_length = std::max<int64_t>(
                1, int64_t(std::floor(sampleRate * CAudioProcessStack::kFadeSeconds + 0.5)));
        CAudioProcessPort* shortPort = port0();
        CAudioProcessPort* longPort = findPort(kLongPort);
        for (uint32_t k = 0; k < shortPort->channelCount; ++k)
        {
            const int32_t code = shortPort->slots[k].code;
            const double* x = shortPort->buffer(int(k));
            const double* y = nullptr;
            for (uint32_t j = 0; longPort && j < longPort->channelCount; ++j)
                if (longPort->slots[j].code == code)
                    y = longPort->buffer(int(j));
            // An empty sub-block still hands on a block, as every producer does.
            auto* out = static_cast<double*>(CAudioBufferPool::acquire(
                pool, int32_t(std::max<uint32_t>(blockLength, 1) * sizeof(double))));
            for (uint32_t i = 0; i < blockLength; ++i)
            {
                const int64_t p = m_position + int64_t(i);
                const double rise =
                    p >= m_length
                        ? 1.0
                        : 0.5 - 0.5 * std::cos(3.14159265358979323846 * double(p) / double(m_length));
                const double w = m_longComesIn ? rise : 1.0 - rise;
                out[i] = (x ? x[i] : 0.0) * (1.0 - w) + (y ? y[i] : 0.0) * w;
            }
            handOnOwned(*this, code, out, blockLength);
        }
        m_position = std::min(m_position + int64_t(blockLength), std::max<int64_t>(m_length, 1));
        releaseInputs();
    }

private:
    bool m_longComesIn = true;
    int64_t m_position = 0;
    int64_t m_length = 0; // samples; 0 until the first sub-block
};

// What the spares of every group are made from, shared so that a group made on
// the audio thread copies no text. The spares' processes keep a pointer to the
// name, so the stack holds it until its copies are gone.
class CStackMemberSource : public CZunMemAllocator
{
public:
    CStackMemberSource(const CAudioProcessDefBase* def, const CString& stackName, CAudioProcessContext* c,
                       CAudioBufferPool* p)
        : definition(def)
        , name(stackName)
        , context(c)
        , pool(p)
    {
    }
    CStackMemberSource(const CStackMemberSource&) = delete;
    CStackMemberSource& operator=(const CStackMemberSource&) = delete;

    void retain() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    const CAudioProcessDefBase* const definition;
    const CString name;
    CAudioProcessContext* const context;
    CAudioBufferPool* const pool;

private:
    ~CStackMemberSource() = default;
    std::atomic<int32_t> m_refs{1};
};

// One instance's copies, one per column, made before they are wanted.
class CStackSpare : public CKeyedGraphBuild
{
public:
    ~CStackSpare() override
    {
        for (int i = processes.count() - 1; i >= 0; --i)
            delete processes[i];
    }

    CArray<CAudioProcessBase*> processes; // null for a failed creation
};

// Fresh copies for a run of places, made on the main thread.
class CStackBatch : public CKeyedGraphBuild
{
public:
    ~CStackBatch() override
    {
        for (int i = instances.count() - 1; i >= 0; --i)
            delete instances[i];
    }

    CArray<CAudioProcessStack::CInstance*> instances; // by place from the key's first; null once taken
};

class CStackBatchRequest : public CGraphBuildRequest<CStackBatch>
{
public:
    CStackBatchRequest(CStackMemberSource* source, int32_t group) noexcept
        : m_source(source)
        , m_group(group)
    {
        m_source->retain();
    }

protected:
    ~CStackBatchRequest() override { m_source->release(); }

    CStackBatch* build(int64_t key) override
    {
        auto* batch = new CStackBatch;
        const CBatchPlaces places = batchPlaces(key);
        batch->instances.ensureRoomFor(places.count);
        for (int32_t k = places.first; k < places.first + places.count; ++k)
        {
            auto* inst = new CAudioProcessStack::CInstance;
            batch->instances.add(inst);
            for (int32_t c = 0; c < places.columns; ++c)
            {
                auto* m = new CAudioProcessStack::CMember;
                inst->members.add(m);
                if (CError* e = m_source->definition->createInstance(
                        &m->process, &m_source->name, m_source->context, uint32_t(m_group), uint32_t(k),
                        m_source->pool, true, false))
                {
                    // As the rebuild does: a member that failed is skipped.
                    reportAndDeleteErrors(e);
                    delete m->process;
                    m->process = nullptr;
                }
                for (int32_t li = 0; li < places.links; ++li)
                    m->formats.add(nullptr);
            }
        }
        return batch;
    }

private:
    CStackMemberSource* m_source;
    int32_t m_group;
};

class CStackSpareRequest : public CGraphBuildRequest<CStackSpare>
{
public:
    CStackSpareRequest(CStackMemberSource* source, int32_t group) noexcept
        : m_source(source)
        , m_group(group)
    {
        m_source->retain();
    }

protected:
    ~CStackSpareRequest() override { m_source->release(); }

    CStackSpare* build(int64_t key) override
    {
        auto* spare = new CStackSpare;
        const auto instance = uint32_t(uint64_t(key) >> 32);
        const auto columns = int32_t(uint32_t(key));
        for (int32_t c = 0; c < columns; ++c)
        {
            CAudioProcessBase* p = nullptr;
            if (CError* e = m_source->definition->createInstance(&p, &m_source->name, m_source->context,
                                                                 uint32_t(m_group), instance, m_source->pool,
                                                                 true, false))
            {
                // As the rebuild does: a member that failed is skipped.
                reportAndDeleteErrors(e);
                delete p;
                p = nullptr;
            }
            spare->processes.add(p);
        }
        return spare;
    }

private:
    CStackMemberSource* m_source;
    int32_t m_group;
};

CAudioProcessStack::CGroup::~CGroup()
{
    for (CInstance* i : instances)
        delete i;
    for (CInstance* i : fresh)
        delete i;
    for (CInstance* i : leaving)
        delete i;
    delete fade;
    for (CPortLink* l : links)
        delete l;
}

void CAudioProcessStack::setBandRuns(bool on) noexcept
{
    s_bandRuns.store(on, std::memory_order_relaxed);
}

bool CAudioProcessStack::bandRuns() noexcept
{
    return s_bandRuns.load(std::memory_order_relaxed);
}

void CAudioProcessStack::setBuildAhead(bool on) noexcept
{
    s_buildAhead.store(on, std::memory_order_relaxed);
}

bool CAudioProcessStack::buildsAhead() noexcept
{
    return s_buildAhead.load(std::memory_order_relaxed);
}

void CAudioProcessStack::setFlatSteps(bool on) noexcept
{
    s_flatSteps.store(on, std::memory_order_relaxed);
}

bool CAudioProcessStack::flatSteps() noexcept
{
    return s_flatSteps.load(std::memory_order_relaxed);
}

void CAudioProcessStack::setPreparedSteps(bool on) noexcept
{
    s_preparedSteps.store(on, std::memory_order_relaxed);
}

bool CAudioProcessStack::preparesSteps() noexcept
{
    return s_preparedSteps.load(std::memory_order_relaxed);
}

void CAudioProcessStack::linkBandRuns() noexcept
{
    if (!(m_runsNoted && bandRunsHold()))
    {
        findBandRuns();
        return;
    }
    for (const CRunJoin& j : m_runJoins)
    {
        // Bands join in series order, so a run's first module is outside every
        // run when its first follower joins.
        if (j.head->isOutsideRuns())
        {
            j.head->nextRunHead = m_runHeads;
            m_runHeads = j.head;
        }
        j.head->joinRun(j.next);
    }
}

bool CAudioProcessStack::bandRunsHold() const noexcept
{
    for (const CRunMark& m : m_runMarks)
    {
        // A band's update is what changes its filter, so the filter is read only
        // while the band's count stands.
        if (m.band->changeSerial() != m.bandSerial)
            return false;
        if (m.filter &&
            (!settled(m.band) || m.filter->changeSerial() != m.filterSerial || !settled(m.filter)))
            return false;
    }
    return true;
}

void CAudioProcessStack::dropBandRunCache() noexcept
{
    m_runsNoted = false;
    m_runMarks.clear();
    m_runJoins.clear();
}

void CAudioProcessStack::findBandRuns() noexcept
{
    dropBandRunCache();
    ++m_runSearches;
    bool noted = true;
    for (CGroup* g : m_groups)
        for (int32_t c = 0; c < g->columns; ++c)
        {
            CFilterTerminal* previous = nullptr;
            uint32_t sections = 0;
            for (CInstance* inst : g->instances)
            {
                CAudioProcessBase* band =
                    c < inst->members.count() ? inst->members[int(c)]->process : nullptr;
                bool passing = false;
                CFilterTerminal* t = plainFilter(band, passing);
                const uint32_t added = t ? chainSections(t) : 0;
                // A ramp or no sections yet: the bands are worked out again next time.
                if (passing || (t && !added))
                    noted = false;
                if (band)
                {
                    if (m_runMarks.count() < m_runMarks.capacity())
                        m_runMarks.add(CRunMark{band, band->changeSerial(), t, t ? t->changeSerial() : 0});
                    else
                        noted = false;
                }
                if (added && previous && sections + added <= kKORVAChainMaxSections &&
                    sameChannels(previous, t))
                {
                    for (int i = 0; i < t->states().count(); ++i)
                    {
                        CModFilterIIRModule* head = filterModule(previous, i);
                        CModFilterIIRModule* next = filterModule(t, i);
                        // Bands join in series order, so a run's first module
                        // is outside every run when its first follower joins.
                        if (head->isOutsideRuns())
                        {
                            head->nextRunHead = m_runHeads;
                            m_runHeads = head;
                        }
                        head->joinRun(next);
                        if (m_runJoins.count() < m_runJoins.capacity())
                            m_runJoins.add(CRunJoin{head, next});
                        else
                            noted = false;
                    }
                    sections += added;
                }
                else
                {
                    sections = added;
                }
                previous = added ? t : nullptr;
            }
        }
    m_runsNoted = noted;
}

void CAudioProcessStack::unlinkBandRuns() noexcept
{
    while (CModFilterIIRModule* head = m_runHeads)
    {
        m_runHeads = head->nextRunHead;
        head->nextRunHead = nullptr;
        for (CModFilterIIRModule* m = head; m;)
        {
            CModFilterIIRModule* next = m->runNext();
            m_bandsInRuns += m->leaveRun() ? 1 : 0;
            m = next;
        }
    }
}

CAudioProcessStack::CAudioProcessStack() noexcept
{
    isLeaf = false;
    m_hasSettledRun = true;
    m_passLeaf = new CAudioProcessBase;
}

CAudioProcessStack::~CAudioProcessStack()
{
    m_feeds.clear();
    m_runList.clear();
    for (int i = m_groups.count() - 1; i >= 0; --i)
        delete m_groups[i];
    for (CGroup* g : m_spareGroups)
        delete g;
    m_passLeaf->unlink();
    delete m_passLeaf;
    if (m_source)
        m_source->release();
}

uint32_t CAudioProcessStack::passedChannelCount() const noexcept
{
    return m_passForwarded ? m_passLeaf->outChannelCount : 0;
}

bool CAudioProcessStack::isChannelStack() const noexcept
{
    return definition && definition->isChannelStack;
}

bool CAudioProcessStack::isPassThrough(uint32_t portId) const noexcept
{
    return isPassThroughPort(m_passThrough, portId);
}

CError* CAudioProcessStack::init()
{
    // Every group's count: the stack serves each channel group of its port.
    m_largestCount = 0;
    if (definition && definition->stackParam && !definition->stackParam->isEmpty())
    {
        const CString path = CAudioProcessDefBaseInit::resolvePath(*definition->stackParam, processName());
        bindParam(path, &m_stackValue, &m_stackMask, true, false);
        // The places made ahead: as many as the parameter's range allows (none
        // when it tells no range).
        CError* e = nullptr;
        const CAudioParam* param = collector() ? collector()->getParamRemapped(path, &e) : nullptr;
        deleteError(e); // bindParam reported it
        const CAudioParamInfo* info = param ? param->info() : nullptr;
        if (info && info->maxValues.count() > 0 && info->maxValues[0] > 0.0)
            m_largestCount = info->maxValues[0] >= double(kMaxInstances)
                                 ? kMaxInstances
                                 : int32_t(std::floor(info->maxValues[0] + 0.5));
    }
    else
    {
        m_stackValue = nullptr;
        m_stackMask = 0;
    }
    m_runList.clear();
    m_feeds.clear();
    m_passThrough.clear();
    // The main port is the chain itself: each copy takes it from the one before.
    if (definition)
        readPassThroughPorts(definition->getAttrString("stack-pt-ports"), 1, m_passThrough);
    if (definition && context && context->preparer && context->env && !m_source)
        m_source = new CStackMemberSource(definition, processName(), context, pool);
    return nullptr;
}

bool CAudioProcessStack::isAttended() const noexcept
{
    return m_source && context->preparer->isAttended();
}

void CAudioProcessStack::dispose(CRetiredPiece* piece) noexcept
{
    if (isAttended())
        context->preparer->retire(piece);
    else
        delete piece;
}

CStackSpare* CAudioProcessStack::takeSpare(CGroup& g, int32_t instance) noexcept
{
    if (!g.spare.isAttached() || !isAttended())
        return nullptr;
    return g.spare.take(spareKey(instance, g.columns));
}

void CAudioProcessStack::wantSpare(CGroup& g) noexcept
{
    if (!m_source)
        return;
    if (!g.spare.isAttached())
        g.spare.attach(new CStackSpareRequest(m_source, g.group), context->preparer);
    g.spare.dropStale();
    g.spare.finish();
    g.spareUnasked = false;
    g.spareFor = spareKey(g.instances.count(), g.columns);
    if (g.columns == 0 || g.instances.count() >= kMaxInstances)
        return;
    if (!g.spare.begin(g.spareFor))
    {
        // Asked for once a main thread attends.
        g.spareUnasked = true;
        m_sparesUnasked = true;
    }
}

void CAudioProcessStack::reset() noexcept
{
    CAudioProcessBase::reset();
    dropBandRunCache();
    for (CAudioProcessBase* p : m_runList)
        p->reset();
}

void CAudioProcessStack::unlink()
{
    dropBandRunCache();
    for (CGroup* g : m_groups)
    {
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
        for (CInstance* inst : g->leaving)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
        if (g->fade)
            g->fade->unlink();
    }
    CAudioProcessBase::unlink();
    m_passLeaf->unlink();
    m_passForwarded = false;
    m_flat.clear();
    m_prepared.clear();
    m_flatDue = true;
}

int32_t CAudioProcessStack::wantedInstances(int32_t group) const noexcept
{
    if (!m_stackValue || !m_stackValue->isFormatted())
        return 1;
    const int g = m_stackValue->format().singleGroup ? 0 : group;
    const double v = m_stackValue->getValue(g, 0, 0, 1.0);
    // Counts outside the parameter's sensible range are clamped, never trusted.
    if (!(v > 0.0))
        return 0;
    if (v >= double(kMaxInstances))
        return kMaxInstances;
    return int32_t(std::floor(v + 0.5));
}

void CAudioProcessStack::update() noexcept
{
    if (!formatChanged && m_stackMask == 0 && !m_holdTick && !m_fadeTick)
        return;
    m_holdTick = 0;
    if (m_fadeTick)
    {
        m_fadeTick = 0;
        bool running = false;
        for (CGroup* g : m_groups)
            if (g->fading && g->fade->isDone())
                endFade(*g);
            else
                running = running || g->fading;
        if (running)
            scheduleFlag(0.0, &m_fadeTick);
    }
    // A new input format ends every fade: the channels may change below.
    m_formatSubBlock = m_formatSubBlock || formatChanged;
    if (formatChanged)
        for (CGroup* g : m_groups)
            if (g->fading)
                endFade(*g);
    // Members may go below: nothing noted of them is kept.
    dropBandRunCache();
    syncGroups();
    const bool ahead = buildsAhead();
    // Off the audio thread (activation): every fresh copy, and room for every
    // list a count moving on the audio thread fills.
    const bool offline = !CZunMemReserve::isRealtimeThread();
    int32_t most = 0;
    for (CGroup* g : m_groups)
    {
        syncPortLinks(*g);
        if (!ahead)
        {
            syncInstances(*g);
            if (spareKey(g->instances.count(), g->columns) != g->spareFor)
                wantSpare(*g);
            continue;
        }
        if (offline)
            buildAhead(*g);
        syncFreshInstances(*g);
        if (offline)
            buildAhead(*g);
        wantBatch(*g);
        most += std::max(m_largestCount, g->instances.count()) * g->columns;
    }
    if (ahead && offline)
        makeSpareGroups();
    if (offline && most > 0)
    {
        // A band's own step and one per inner process, for every copy.
        m_flat.ensureRoomFor(most * flatStepsPerCopy(m_groups) + int32_t(m_groups.count()));
        m_prepared.ensureRoomFor(most + int32_t(m_groups.count()));
        m_runList.ensureRoomFor(most + int32_t(m_groups.count()));
        m_runMarks.ensureRoomFor(most);
        m_runJoins.ensureRoomFor(most * CAudioProcessPort::kMaxChannels);
        // And the group's own input into its fade.
        m_feeds.ensureRoomFor(most * 16 + int32_t(m_groups.count()) * 16);
    }
    m_runList.clear();
    for (CGroup* g : m_groups)
    {
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m_runList.add(m->process);
        for (CInstance* inst : g->leaving)
            for (CMember* m : inst->members)
                if (m->process)
                    m_runList.add(m->process);
        if (g->fading)
            m_runList.add(g->fade);
    }
    // The runs' notes never grow on the audio thread's sub-blocks: room for
    // every member and one join per channel of each.
    m_runMarks.ensureRoomFor(m_runList.count());
    m_runJoins.ensureRoomFor(m_runList.count() * CAudioProcessPort::kMaxChannels);
    if (offline)
    {
        m_flat.ensureRoomFor(m_runList.count() * flatStepsPerCopy(m_groups));
        m_prepared.ensureRoomFor(m_runList.count());
    }
    m_flatDue = true;
    buildInputFeeds();
    syncPassThrough();
}

void CAudioProcessStack::syncPassThrough()
{
    bool copies = false;
    uint32_t empty = 0;
    // A group fading to or from no copies is the fade's, which forwards it.
    for (CGroup* g : m_groups)
        if ((g->instances.count() > 0 || g->fading) && g->columns > 0)
            copies = true;
        else
            empty |= 1u << (uint32_t(g->group) & 31);
    CAudioProcessBase& leaf = *m_passLeaf;
    leaf.outSampleRate = sampleRate;
    leaf.outChannelCount = 0;
    CAudioProcessPort* p0 = port0();
    for (uint32_t k = 0; copies && k < p0->channelCount; ++k)
        if (empty & (1u << (p0->slots[k].group & 31)))
            leaf.outChannels[leaf.outChannelCount++] =
                CAudioChannelRecord{p0->slots[k].code, p0->slots[k].group, p0->slots[k].latency};
    const bool wanted = leaf.outChannelCount > 0;
    if (wanted && !m_passForwarded)
        addForward(&leaf);
    else if (!wanted && m_passForwarded)
        removeForward(&leaf);
    m_passForwarded = wanted;
    for (CAudioChannelFormat* f : leaf.outputFormats())
        if (f)
            f->assign(leaf.outChannels, leaf.outChannelCount, leaf.outSampleRate);
}

void CAudioProcessStack::forwardLast(CGroup& g, bool add)
{
    if (g.instances.count() == 0)
        return;
    for (CMember* m : g.instances[g.instances.count() - 1]->members)
        if (m->process)
        {
            if (add)
                addForward(m->process);
            else
                removeForward(m->process);
        }
}

void CAudioProcessStack::syncGroups()
{
    uint32_t present = 0;
    CAudioProcessPort* p0 = port0();
    for (uint32_t k = 0; k < p0->channelCount; ++k)
        present |= 1u << (p0->slots[k].group & 31);
    for (int i = 0; i < m_groups.count();)
    {
        CGroup* g = m_groups[i];
        const uint32_t bit = 1u << (uint32_t(g->group) & 31);
        if (present & bit)
        {
            present &= ~bit;
            ++i;
            continue;
        }
        if (g->fading)
            endFade(*g);
        forwardLast(*g, false);
        // Every member is unlinked before any is destroyed: links run between them.
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
        for (CInstance* inst : g->instances)
            dispose(inst);
        g->instances.clear();
        dropFresh(*g);
        g->batch.abandon();
        g->spare.abandon();
        delete g;
        m_groups.removeAt(i);
    }
    for (int32_t bit = 0; bit < 32; ++bit)
        if (present & (1u << bit))
        {
            CGroup* g = bit < kSpareGroups ? m_spareGroups[bit] : nullptr;
            if (g)
                m_spareGroups[bit] = nullptr;
            else
            {
                g = new CGroup;
                g->group = bit;
            }
            m_groups.add(g);
        }
}

void CAudioProcessStack::makeSpareGroups()
{
    for (int32_t b = 0; b < kSpareGroups; ++b)
    {
        bool live = false;
        for (const CGroup* g : m_groups)
            live = live || g->group == b;
        if (live || m_spareGroups[b])
            continue;
        auto* g = new CGroup;
        g->group = b;
        g->fade = new CStackFade;
        g->fade->pool = pool;
        g->fade->context = context;
        g->fade->envLink = envLink;
        g->fade->name = name;
        g->fade->groupIndex = uint32_t(b);
        g->leaving.ensureRoomFor(m_largestCount);
        g->instances.ensureRoomFor(m_largestCount);
        m_spareGroups[b] = g;
    }
}

void CAudioProcessStack::takeFormat(CMember& member, int link, uint32_t portId)
{
    dropFormat(member.process, portId, member.formats[link]);
    member.formats[link] = nullptr;
}

void CAudioProcessStack::syncPortLinks(CGroup& g)
{
    for (CPortLink* l : g.links)
        l->seen = false;
    for (int i = 0; i < m_ports.count(); ++i)
        syncPortChannels(g, m_ports[i]);
    for (int i = 0; i < g.links.count();)
    {
        CPortLink* l = g.links[i];
        if (l->seen)
        {
            ++i;
            continue;
        }
        for (CInstance* inst : g.instances)
            for (CMember* m : inst->members)
            {
                takeFormat(*m, i, l->portId);
                m->formats.removeAt(i);
            }
        // Fresh copies hold no format.
        for (CInstance* inst : g.fresh)
            if (inst)
                for (CMember* m : inst->members)
                    m->formats.removeAt(i);
        delete l;
        g.links.removeAt(i);
    }
}

void CAudioProcessStack::syncPortChannels(CGroup& g, CAudioProcessPort* port)
{
    int li = 0;
    while (li < g.links.count() && g.links[li]->portId != port->id)
        ++li;
    if (li == g.links.count())
    {
        auto* l = new CPortLink;
        l->portId = port->id;
        g.links.add(l);
        for (CInstance* inst : g.instances)
            for (CMember* m : inst->members)
                m->formats.add(nullptr);
        for (CInstance* inst : g.fresh)
            if (inst)
                for (CMember* m : inst->members)
                    m->formats.add(nullptr);
    }
    CPortLink& link = *g.links[li];
    link.seen = true;
    uint32_t present = 0;
    for (uint32_t k = 0; k < port->channelCount; ++k)
        if (int32_t(port->slots[k].group) == g.group && port->slots[k].code >= 0)
            present |= 1u << (port->slots[k].code & 31);
    for (int i = 0; i < link.count;)
    {
        const int32_t code = link.codes[i];
        if (present & (1u << code))
        {
            present &= ~(1u << code);
            ++i;
            continue;
        }
        removeChannel(g, code);
        for (int j = i + 1; j < link.count; ++j)
            link.codes[j - 1] = link.codes[j];
        --link.count;
    }
    for (int32_t code = 0; code < 16; ++code)
        if (present & (1u << code))
        {
            link.codes[link.count++] = code;
            addChannel(g, code);
        }
    for (int k = 0; k < g.instances.count() && feeds(k, link.portId); ++k)
        for (CMember* m : g.instances[k]->members)
        {
            if (link.count > 0 && !m->formats[li] && m->process)
                m->formats[li] = m->process->addInputRecord(link.portId, 0);
            else if (link.count == 0 && m->formats[li])
                takeFormat(*m, li, link.portId);
        }
}

void CAudioProcessStack::createMemberProcess(CGroup& g, int32_t instance, CMember& member)
{
    if (CError* e = definition->createInstance(&member.process, name, context, uint32_t(g.group),
                                               uint32_t(instance), pool, true, false))
    {
        // A member that failed is skipped: no links, not run.
        reportAndDeleteErrors(e);
        delete member.process;
        member.process = nullptr;
    }
}

void CAudioProcessStack::discard(CInstance& inst, int column)
{
    CMember* m = inst.members[column];
    inst.members.removeAt(column);
    dispose(m);
}

void CAudioProcessStack::addChannel(CGroup& g, int32_t c)
{
    ++g.references;
    ++g.referencesOf[c];
    if (g.referencesOf[c] > 1)
        return;
    if (!isChannelStack() && g.references > 1)
        return;
    // Fresh copies are made for the columns there are.
    dropFresh(g);
    const int32_t col = g.columns;
    g.columnOf[c] = col;
    g.channelOf[col] = c;
    ++g.columns;
    for (int k = 0; k < g.instances.count(); ++k)
    {
        auto* m = new CMember;
        g.instances[k]->members.add(m);
        createMemberProcess(g, k, *m);
        for (CPortLink* l : g.links)
            m->formats.add(feeds(k, l->portId) && l->count > 0 && m->process
                               ? m->process->addInputRecord(l->portId, 0)
                               : nullptr);
        if (k > 0)
        {
            CAudioProcessBase* prev = g.instances[k - 1]->members[col]->process;
            if (prev && m->process)
                prev->addInputLink(m->process, 0, 0);
        }
        if (k == g.instances.count() - 1 && m->process)
            addForward(m->process);
    }
}

void CAudioProcessStack::removeChannel(CGroup& g, int32_t c)
{
    --g.references;
    --g.referencesOf[c];
    if (g.referencesOf[c] > 0)
        return;
    if (!isChannelStack() && g.references > 0)
        return;
    const int32_t col = isChannelStack() ? g.columnOf[c] : 0;
    if (col >= g.columns)
        return;
    dropFresh(g);
    for (int32_t j = col + 1; j < g.columns; ++j)
    {
        g.channelOf[j - 1] = g.channelOf[j];
        --g.columnOf[g.channelOf[j - 1]];
    }
    --g.columns;
    const int last = g.instances.count() - 1;
    if (last >= 0 && g.instances[last]->members[col]->process)
        removeForward(g.instances[last]->members[col]->process);
    for (CInstance* inst : g.instances)
        if (CAudioProcessBase* p = inst->members[col]->process)
            p->unlink();
    for (CInstance* inst : g.instances)
        discard(*inst, col);
}

void CAudioProcessStack::syncInstances(CGroup& g)
{
    const int32_t n = wantedInstances(g.group);
    const int32_t current = g.instances.count();
    if (n == current)
        return;
    forwardLast(g, false);
    if (n < current)
        dropInstancesFrom(g, n);
    else
    {
        // One more instance is what the group's spare was made for.
        CStackSpare* spare = n == current + 1 ? takeSpare(g, current) : nullptr;
        for (int32_t k = current; k < n; ++k)
            addInstance(g, k, makeInstance(g, k, spare));
        if (spare)
        {
            // Made on the main thread, so deleted there.
            g.spare.retire(spare);
            ++m_handedOver;
        }
        else
            m_builtInline += n - current;
        if (current == 0)
            takeFirstFormats(g);
    }
    if (n > 0)
        forwardLast(g, true);
}

CAudioProcessStack::CInstance* CAudioProcessStack::makeInstance(CGroup& g, int32_t k, CStackSpare* spare)
{
    auto* inst = new CInstance;
    inst->members.ensureRoomFor(g.columns);
    for (int col = 0; col < g.columns; ++col)
    {
        auto* m = new CMember;
        inst->members.add(m);
        if (spare)
        {
            m->process = spare->processes[col];
            spare->processes[col] = nullptr;
        }
        else
            createMemberProcess(g, k, *m);
        for (int li = 0; li < g.links.count(); ++li)
            m->formats.add(nullptr);
    }
    return inst;
}

void CAudioProcessStack::takeFirstFormats(CGroup& g)
{
    for (int li = 0; li < g.links.count(); ++li)
        if (g.links[li]->count > 0)
            for (CMember* m : g.instances[0]->members)
                if (m->process && !m->formats[li])
                    m->formats[li] = m->process->addInputRecord(g.links[li]->portId, 0);
}

void CAudioProcessStack::dropInstancesFrom(CGroup& g, int32_t n)
{
    const int32_t current = g.instances.count();
    if (n > 0)
        for (int col = 0; col < g.columns; ++col)
        {
            CAudioProcessBase* from = g.instances[n - 1]->members[col]->process;
            CAudioProcessBase* to = g.instances[n]->members[col]->process;
            if (from && to)
                from->removeInputLink(to, 0, 0);
        }
    for (int k = current - 1; k >= n; --k)
        for (CMember* m : g.instances[k]->members)
            if (m->process)
                m->process->unlink();
    for (int k = current - 1; k >= n; --k)
    {
        dispose(g.instances[k]);
        g.instances.removeAt(k);
    }
}

void CAudioProcessStack::addInstance(CGroup& g, int32_t k, CInstance* inst)
{
    g.instances.add(inst);
    for (int col = 0; col < g.columns; ++col)
    {
        CMember* m = inst->members[col];
        // Instance 0 takes its formats once the chain stands.
        for (int li = 0; li < g.links.count(); ++li)
        {
            const CPortLink& l = *g.links[li];
            if (k > 0 && feeds(k, l.portId) && l.count > 0 && m->process && !m->formats[li])
                m->formats[li] = m->process->addInputRecord(l.portId, 0);
        }
        if (k > 0)
        {
            CAudioProcessBase* prev = g.instances[k - 1]->members[col]->process;
            if (prev && m->process)
                prev->addInputLink(m->process, 0, 0);
        }
    }
}

bool CAudioProcessStack::missingFresh(const CGroup& g, int32_t from, int32_t to) const noexcept
{
    for (int32_t k = from; k < to && k < g.fresh.count(); ++k)
        if (!g.fresh[k])
            return true;
    return false;
}

void CAudioProcessStack::dropFresh(CGroup& g) noexcept
{
    for (CInstance*& inst : g.fresh)
        if (inst)
        {
            dispose(inst);
            inst = nullptr;
        }
    g.batchFor = -1;
}

void CAudioProcessStack::buildAhead(CGroup& g)
{
    if (!g.batch.isAttached() && m_source)
        g.batch.attach(new CStackBatchRequest(m_source, g.group), context->preparer);
    if (!g.fade)
    {
        g.fade = new CStackFade;
        g.fade->pool = pool;
        g.fade->context = context;
        g.fade->envLink = envLink;
        g.fade->name = name;
        g.fade->groupIndex = uint32_t(g.group);
    }
    g.leaving.ensureRoomFor(std::max(m_largestCount, g.instances.count()));
    const int32_t largest = std::max(m_largestCount, g.instances.count());
    // The count moves on the audio thread without growing either list.
    g.instances.ensureRoomFor(largest);
    while (g.fresh.count() < largest)
        g.fresh.add(nullptr);
    if (g.columns == 0)
        return;
    for (int32_t k = g.instances.count(); k < largest; ++k)
        if (!g.fresh[k])
            g.fresh[k] = makeInstance(g, k);
}

void CAudioProcessStack::collectBatch(CGroup& g) noexcept
{
    CStackBatch* batch = g.batch.takeReady();
    if (!batch)
        return;
    if (batch->key == g.batchFor)
        g.batchFor = -1;
    const CBatchPlaces places = batchPlaces(batch->key);
    // Made for other columns or links: of no use.
    if (places.columns == g.columns && places.links == g.links.count())
        for (int i = 0; i < batch->instances.count(); ++i)
        {
            const int32_t k = places.first + i;
            if (k >= g.instances.count() && k < g.fresh.count() && !g.fresh[k])
            {
                g.fresh[k] = batch->instances[i];
                batch->instances[i] = nullptr;
            }
        }
    // The copies it still holds (places live or filled meanwhile) go with it.
    g.batch.retire(batch);
}

void CAudioProcessStack::wantBatch(CGroup& g) noexcept
{
    if (!g.batch.isAttached())
        return;
    collectBatch(g);
    int32_t first = -1, last = -1;
    if (g.columns > 0)
        for (int32_t k = g.instances.count(); k < g.fresh.count(); ++k)
            if (!g.fresh[k])
            {
                if (first < 0)
                    first = k;
                last = k;
            }
    if (first < 0)
    {
        if (g.batchFor >= 0)
            g.batch.finish();
        g.batchFor = -1;
        return;
    }
    const int64_t key = batchKey(CBatchPlaces{first, last - first + 1, g.columns, g.links.count()});
    if (key == g.batchFor)
        return;
    // Unattended, nothing is asked: the next change asks again.
    g.batchFor = g.batch.begin(key) ? key : -1;
}

void CAudioProcessStack::syncFreshInstances(CGroup& g)
{
    const int32_t n = wantedInstances(g.group);
    const int32_t current = g.instances.count();
    if (n == current)
    {
        g.holding = false;
        return;
    }
    if (n > current)
    {
        collectBatch(g);
        // While the main thread makes the copies of places that ran before, the
        // old count plays on, for at most the hold (before audio flows there is
        // nothing to keep, and unattended nothing would come).
        if (missingFresh(g, current, n) && CZunMemReserve::isRealtimeThread() && isAudioFlowing() &&
            g.batch.isAttended() && context && context->env)
        {
            const double now = context->env->audioTime;
            if (!g.holding)
            {
                g.holding = true;
                g.batch.startHold(now);
                ++m_holds;
            }
            if (!g.batch.holdExpired(now))
            {
                wantBatch(g);
                scheduleFlag(0.0, &m_holdTick);
                return;
            }
        }
    }
    g.holding = false;
    // A change during a fade ends it at once.
    if (g.fading)
        endFade(g);
    const bool fade = fadesNow(g, current, n);
    forwardLast(g, false);
    if (n < current)
    {
        if (fade)
        {
            // The copies that leave run on behind the new last one until the
            // fade ends.
            for (int32_t k = n; k < current; ++k)
                g.leaving.add(g.instances[k]);
            for (int32_t k = current - 1; k >= n; --k)
                g.instances.removeAt(k);
            startFade(g, n - 1, g.leaving[g.leaving.count() - 1], false);
            return;
        }
        // What ran holds its past: it goes, and fresh copies take its places.
        dropInstancesFrom(g, n);
    }
    else
    {
        for (int32_t k = current; k < n; ++k)
        {
            CInstance* inst = k < g.fresh.count() ? g.fresh[k] : nullptr;
            if (inst)
            {
                g.fresh[k] = nullptr;
                ++m_freshTaken;
            }
            else
            {
                inst = makeInstance(g, k);
                ++m_builtInline;
            }
            addInstance(g, k, inst);
        }
        if (current == 0)
            takeFirstFormats(g);
        if (fade)
        {
            startFade(g, current - 1, g.instances[n - 1], true);
            return;
        }
    }
    if (n > 0)
        forwardLast(g, true);
}

bool CAudioProcessStack::fadesNow(const CGroup& g, int32_t from, int32_t to) const noexcept
{
    return g.fade && g.columns > 0 && g.leaving.capacity() >= from - to &&
           CZunMemReserve::isRealtimeThread() && isAudioFlowing() && !isSilentPass();
}

void CAudioProcessStack::startFade(CGroup& g, int32_t shortLast, CInstance* longLast, bool longComesIn)
{
    CStackFade& fade = *g.fade;
    fade.start(longComesIn);
    // No copies on the short side: its end is the group's own input, which the
    // stack feeds to the fade as it feeds a first copy.
    if (shortLast < 0)
        g.fadeInput = fade.addInputRecord(0, 0);
    for (int col = 0; col < g.columns && col < 16; ++col)
    {
        g.shortEnd[col] = shortLast >= 0 ? g.instances[shortLast]->members[col]->process : nullptr;
        g.longEnd[col] = longLast->members[col]->process;
        if (g.shortEnd[col])
            g.shortEnd[col]->addInputLink(&fade, 0, 0);
        if (g.longEnd[col])
            g.longEnd[col]->addInputLink(&fade, CStackFade::kLongPort, 0);
    }
    addForward(&fade);
    g.fading = true;
    ++m_fading;
    scheduleFlag(kFadeSeconds, &m_fadeTick);
}

void CAudioProcessStack::endFade(CGroup& g)
{
    CStackFade& fade = *g.fade;
    removeForward(&fade);
    for (int col = 0; col < g.columns && col < 16; ++col)
    {
        if (g.shortEnd[col])
            g.shortEnd[col]->removeInputLink(&fade, 0, 0);
        if (g.longEnd[col])
            g.longEnd[col]->removeInputLink(&fade, CStackFade::kLongPort, 0);
        g.shortEnd[col] = g.longEnd[col] = nullptr;
    }
    dropFormat(&fade, 0, g.fadeInput);
    g.fadeInput = nullptr;
    if (g.leaving.count() > 0)
    {
        const int32_t last = g.instances.count() - 1;
        for (int col = 0; col < g.columns; ++col)
        {
            CAudioProcessBase* from = last >= 0 ? g.instances[last]->members[col]->process : nullptr;
            CAudioProcessBase* to = g.leaving[0]->members[col]->process;
            if (from && to)
                from->removeInputLink(to, 0, 0);
        }
        for (CInstance* inst : g.leaving)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
        for (CInstance* inst : g.leaving)
            dispose(inst);
        g.leaving.clear();
    }
    g.fading = false;
    --m_fading;
    forwardLast(g, true);
}

void CAudioProcessStack::buildInputFeeds()
{
    m_feeds.clear();
    for (CGroup* g : m_groups)
    {
        // While a fade runs, the copies that leave are fed as the places they
        // held (the first of them is the group's first copy when none stays).
        const int32_t live = g->instances.count();
        const int32_t all = live + g->leaving.count();
        if (all == 0 || g->columns == 0)
            continue;
        for (int li = 0; li < g->links.count(); ++li)
        {
            const CPortLink& l = *g->links[li];
            CAudioProcessPort* port = findPort(l.portId);
            if (l.count == 0 || !port)
                continue;
            CAudioChannelRecord records[16];
            int positions[16];
            int found = 0;
            for (int u = 0; u < l.count; ++u)
                for (uint32_t k = 0; k < port->channelCount; ++k)
                    if (port->slots[k].code == l.codes[u] && int32_t(port->slots[k].group) == g->group)
                    {
                        records[found] = CAudioChannelRecord{l.codes[u], uint32_t(g->group), inputLatency};
                        positions[found++] = int(k);
                        break;
                    }
            if (g->fadeInput && l.portId == 0)
            {
                g->fadeInput->assign(records, uint32_t(found), sampleRate);
                for (int u = 0; u < found; ++u)
                    m_feeds.add(CFeed{g->fadeInput, l.portId, positions[u], records[u].code});
            }
            for (int k = 0; k < all && feeds(k, l.portId); ++k)
            {
                CInstance& inst = k < live ? *g->instances[k] : *g->leaving[k - live];
                if (!isChannelStack())
                {
                    CAudioChannelFormat* f = inst.members[0]->formats[li];
                    if (!f)
                        continue;
                    f->assign(records, uint32_t(found), sampleRate);
                    for (int u = 0; u < found; ++u)
                        m_feeds.add(CFeed{f, l.portId, positions[u], records[u].code});
                    continue;
                }
                for (int u = 0; u < found; ++u)
                {
                    const int32_t col = g->columnOf[records[u].code];
                    CAudioChannelFormat* f = inst.members[col]->formats[li];
                    if (!f)
                        continue;
                    f->assign(&records[u], 1, sampleRate);
                    m_feeds.add(CFeed{f, l.portId, positions[u], records[u].code});
                }
            }
        }
    }
}

void CAudioProcessStack::process() noexcept
{
    gatherInputs();
    runCopies();
}

void CAudioProcessStack::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    runCopies();
}

void CAudioProcessStack::runCopies() noexcept
{
    if (m_sparesUnasked && isAttended())
    {
        m_sparesUnasked = false;
        for (CGroup* g : m_groups)
            if (g->spareUnasked)
                wantSpare(*g);
    }
    const uint64_t now = currentPass();
    for (const CFeed& feed : m_feeds)
    {
        feed.format->publish(blockLength, now);
        CAudioProcessPort* port = findPort(feed.portId);
        double* b = port ? port->buffer(feed.position) : nullptr;
        CAudioChannelDesc* d = feed.format->descOf(feed.code);
        if (b && d)
        {
            CAudioBufferPool::retain(b);
            if (d->buffer)
                CAudioBufferPool::release(d->buffer);
            d->buffer = b;
        }
    }
    if (m_passForwarded)
    {
        m_passLeaf->blockLength = blockLength;
        m_passLeaf->context = context;
        CAudioProcessPort* p0 = port0();
        for (uint32_t i = 0; i < m_passLeaf->outChannelCount; ++i)
        {
            const int32_t code = m_passLeaf->outChannels[i].code;
            for (uint32_t k = 0; k < p0->channelCount; ++k)
                if (p0->slots[k].code == code)
                {
                    handOnInput(*m_passLeaf, code, p0->buffer(int(k)));
                    break;
                }
        }
    }
    releaseInputs();
    // A fade reads the end of the shorter chain, which a run would pass over.
    // Nor in the sub-block of a new input format: the bands take it in their
    // own gathering, after the runs would be found from what they were.
    const bool runs = bandRuns() && m_fading == 0 && !m_formatSubBlock;
    m_formatSubBlock = false;
    m_bandsInRuns = 0;
    if (runs)
        linkBandRuns();
    else
        dropBandRunCache();
    if (!runFlat())
        for (CAudioProcessBase* p : m_runList)
            p->process();
    unlinkBandRuns();
}

bool CAudioProcessStack::prepareBand(CAudioProcessBase* band, CAudioProcessBase* inner) noexcept
{
    auto* t = dynamic_cast<CAudioProcessTerminalBase*>(inner);
    const CAudioRouteTap* route = band->soleRoute();
    if (!t || !route || !route->format || !route->port || m_prepared.count() >= m_prepared.capacity())
        return false;
    CPreparedBand b;
    b.band = band;
    b.terminal = t;
    b.terminalSerial = t->changeSerial();
    b.tap = route->format;
    b.port = route->port;
    b.channels = route->port->channelCount;
    for (uint32_t k = 0; k < b.channels; ++k)
        b.into[k] = route->format->descOf(route->port->slots[k].code);
    b.records = t->straightOutputs(&b.out, b.onto, CAudioProcessPort::kMaxChannels);
    if (b.records < 0)
        return false;
    b.passes = typeid(*t) == typeid(CFilterTerminal) && t->passSources(b.tap, b.into, b.channels, b.from);
    b.next = -1;
    m_prepared.add(b);
    return true;
}

void CAudioProcessStack::chainPrepared(CPreparedBand& a, int32_t next) noexcept
{
    const CPreparedBand& b = m_prepared[next];
    // b's record i hands on a's record i's block, and each of b's channels
    // goes on once: with b's step left out, every block still goes on once.
    if (!b.passes || b.records != a.records || b.channels != uint32_t(b.records))
        return;
    uint32_t taken = 0;
    for (int32_t i = 0; i < a.records; ++i)
    {
        const uint32_t k = b.from[i];
        if (!a.onto[i] || b.port->channels[k] != &a.onto[i]->buffer || (taken & (1u << k)) != 0)
            return;
        taken |= 1u << k;
    }
    a.next = next;
}

bool CAudioProcessStack::preparedHolds(const CPreparedBand& b) noexcept
{
    CAudioProcessTerminalBase* t = b.terminal;
    const CAudioRouteTap* route = b.band->soleRoute();
    if (!b.band->isSettled() || !t->isSettled())
        return false;
    if (t->changeSerial() != b.terminalSerial || !route || route->format != b.tap || route->port != b.port ||
        b.port->channelCount != b.channels || !t->straightHolds(b.out, b.records))
    {
        m_flatDue = true;
        return false;
    }
    return true;
}

const CAudioProcessStack::CPreparedBand&
CAudioProcessStack::passThrough(const CPreparedBand& b, uint32_t length, int32_t& skipped) noexcept
{
    const CPreparedBand* last = &b;
    // Checked after b's modules ran: a band passes only where the run's first
    // module ran its sections on every channel of it.
    while (last->next >= 0)
    {
        const CPreparedBand& c = m_prepared[last->next];
        if (!preparedHolds(c) || !passesOn(static_cast<CFilterTerminal*>(c.terminal)))
            break;
        // What else the band takes (the stack's feeds) goes where its step
        // would let it go; the earlier band's blocks never reached it.
        c.band->blockLength = length;
        c.band->releaseInputs();
        c.terminal->takeLength(length);
        ++m_preparedSteps;
        ++m_passedSteps;
        ++m_skippedSteps;
        skipped += 2; // the band's own step and its terminal's
        last = &c;
    }
    return *last;
}

// What a settled band's gathering and release and its settled terminal's
// sub-block do (gatherSettled, releaseInputs, processSettled), in their order,
// with every place a block goes taken from the step.
bool CAudioProcessStack::runPrepared(const CPreparedBand& b, uint32_t length, uint64_t now,
                                     int32_t& skipped) noexcept
{
    skipped = 0;
    if (!preparedHolds(b))
        return false;
    CAudioProcessTerminalBase* t = b.terminal;
    CAudioProcessBase* band = b.band;
    band->blockLength = length;
    b.tap->publish(length, now);
    // Sections that ran in an earlier band's pass: each block goes on as the
    // band's modules would hand it on, past the terminal's tap. Taken before
    // the band lets its input go, in the full step's order.
    if (b.passes && passesOn(static_cast<CFilterTerminal*>(t)))
    {
        double* blocks[CAudioProcessPort::kMaxChannels];
        for (int32_t i = 0; i < b.records; ++i)
        {
            blocks[i] = b.port->buffer(int(b.from[i]));
            if (blocks[i])
                CAudioBufferPool::retain(blocks[i]);
        }
        band->releaseInputs();
        const CPreparedBand& last = passThrough(b, length, skipped);
        t->passOn(length, last.out, last.onto, blocks);
        ++m_passedSteps;
        return true;
    }
    for (uint32_t k = 0; k < b.channels; ++k)
    {
        double* block = b.port->buffer(int(k));
        CAudioChannelDesc* d = b.into[k];
        if (!block || !d)
            continue;
        CAudioBufferPool::retain(block);
        if (d->buffer)
            CAudioBufferPool::release(d->buffer);
        d->buffer = block;
    }
    band->releaseInputs();
    t->runStraight(length);
    const CPreparedBand& last = passThrough(b, length, skipped);
    t->handStraight(length, last.out, last.onto);
    return true;
}

void CAudioProcessStack::buildFlat() noexcept
{
    m_flatDue = false;
    m_flat.clear();
    m_prepared.clear();
    ++m_flatLists;
    bool fits = true;
    const auto add = [this, &fits](CAudioProcessBase* p, uint8_t kind) noexcept
    {
        fits = fits && m_flat.count() < m_flat.capacity();
        if (fits)
            m_flat.add(CFlatStep{p, p->changeSerial(), 0, -1, kind});
    };
    for (CAudioProcessBase* p : m_runList)
    {
        if (typeid(*p) != typeid(CAudioProcess))
        {
            add(p, p->hasSettledRun() ? kFlatSettled : kFlatWhole);
            continue;
        }
        const int own = m_flat.count();
        add(p, kFlatOwn);
        for (CAudioProcessBase* inner : static_cast<CAudioProcess*>(p)->executionOrder())
            add(inner, inner->hasSettledRun() ? kFlatSettled : kFlatWhole);
        if (fits)
        {
            m_flat[own].inner = m_flat.count() - own - 1;
            if (m_flat[own].inner == 1 && prepareBand(p, m_flat[own + 1].process))
                m_flat[own].prepared = m_prepared.count() - 1;
        }
    }
    // No room (the update made it for every copy the count allows, off the
    // audio thread): the run list runs as it is.
    if (!fits)
    {
        m_flat.clear();
        m_prepared.clear();
        return;
    }
    // A prepared band whose step comes right after another's.
    for (int i = 0; i < m_flat.count(); ++i)
    {
        const CFlatStep& s = m_flat[i];
        if (s.kind != kFlatOwn || s.prepared < 0)
            continue;
        const int j = i + 1 + s.inner;
        if (j < m_flat.count() && m_flat[j].kind == kFlatOwn && m_flat[j].prepared >= 0)
            chainPrepared(m_prepared[s.prepared], m_flat[j].prepared);
    }
}

bool CAudioProcessStack::runFlat() noexcept
{
    // A fade's copies and its own process come and go within its sub-blocks.
    if (m_fading != 0 || !flatSteps())
        return false;
    if (m_flatDue)
        buildFlat();
    // A length the pass does not decide is each process's own to work out.
    if (m_flat.count() == 0 || passLength() != blockLength)
        return false;
    // In list order: a band's count stands before its inner processes are read,
    // as only its update replaces them. A rate changes only with a new input
    // format, which unsettles the process that takes it.
    for (const CFlatStep& s : m_flat)
    {
        if (s.kind == kFlatOwn && s.process->changeSerial() != s.serial)
        {
            m_flatDue = true;
            return false;
        }
        if (s.process->sampleRate != sampleRate)
            return false;
    }
    // A settled process reads only blocks made in this pass at the length the
    // stack admitted its own input at. One that is not settled (an update or a
    // new format waits, also one that a process before it in this sub-block
    // gave) gathers in full, as it would outside the list; a band that does runs
    // whole, its inner processes with it, and the list is made again.
    const uint32_t length = blockLength;
    const uint64_t now = currentPass();
    const bool prepared = preparesSteps();
    const int n = m_flat.count();
    for (int i = 0; i < n; ++i)
    {
        const CFlatStep& s = m_flat[i];
        CAudioProcessBase* p = s.process;
        switch (s.kind)
        {
        case kFlatOwn:
            if (int32_t skipped = 0;
                prepared && s.prepared >= 0 && runPrepared(m_prepared[s.prepared], length, now, skipped))
            {
                i += s.inner + skipped;
                ++m_preparedSteps;
                m_settledSteps += 1 + s.inner + skipped;
                break;
            }
            if (p->isSettled())
            {
                p->gatherSettled(length);
                p->releaseInputs();
                ++m_settledSteps;
                break;
            }
            p->process();
            i += s.inner;
            m_flatDue = true;
            break;
        case kFlatSettled:
            if (p->isSettled())
            {
                p->processSettled(length);
                p->countSettledRun();
                ++m_settledSteps;
            }
            else
                p->process();
            break;
        default: p->process(); break;
        }
    }
    ++m_flatBlocks;
    return true;
}

} // namespace zun
