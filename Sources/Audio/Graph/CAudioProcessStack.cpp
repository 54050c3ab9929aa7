#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Audio/Graph/ProcessHandOff_p.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Processes/CModFilterIIRModule.h"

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

// The place a spare is made for: the instance and how many columns it has.
int64_t spareKey(int32_t instance, int32_t columns) noexcept
{
    return int64_t(uint64_t(uint32_t(instance)) << 32 | uint64_t(uint32_t(columns)));
}

} // namespace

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
    m_passLeaf = new CAudioProcessBase;
}

CAudioProcessStack::~CAudioProcessStack()
{
    m_feeds.clear();
    m_runList.clear();
    for (int i = m_groups.count() - 1; i >= 0; --i)
        delete m_groups[i];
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
    for (int32_t p : m_passThrough)
        if (uint32_t(p) == portId)
            return true;
    return false;
}

CError* CAudioProcessStack::init()
{
    // Every group's count: the stack serves each channel group of its port.
    if (definition && definition->stackParam && !definition->stackParam->isEmpty())
        bindParam(CAudioProcessDefBaseInit::resolvePath(*definition->stackParam, processName()),
                  &m_stackValue, &m_stackMask, true, false);
    else
    {
        m_stackValue = nullptr;
        m_stackMask = 0;
    }
    m_runList.clear();
    m_feeds.clear();
    m_passThrough.clear();
    if (definition)
    {
        CObjArray<CString> items;
        definition->getAttrString("stack-pt-ports").split(items, ',', true);
        for (int i = 0; i < items.count(); ++i)
        {
            bool ok = false;
            const int v = items[i].toInt(0, &ok);
            // The main port is the chain itself: each copy takes it from the one before.
            if (ok && v > 0)
                m_passThrough.add(v);
        }
    }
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
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
    CAudioProcessBase::unlink();
    m_passLeaf->unlink();
    m_passForwarded = false;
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
    if (!formatChanged && m_stackMask == 0)
        return;
    // Members may go below: nothing noted of them is kept.
    dropBandRunCache();
    syncGroups();
    for (CGroup* g : m_groups)
    {
        syncPortLinks(*g);
        syncInstances(*g);
        if (spareKey(g->instances.count(), g->columns) != g->spareFor)
            wantSpare(*g);
    }
    m_runList.clear();
    for (CGroup* g : m_groups)
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m_runList.add(m->process);
    // The runs' notes never grow on the audio thread's sub-blocks: room for
    // every member and one join per channel of each.
    m_runMarks.ensureRoomFor(m_runList.count());
    m_runJoins.ensureRoomFor(m_runList.count() * CAudioProcessPort::kMaxChannels);
    buildInputFeeds();
    syncPassThrough();
}

void CAudioProcessStack::syncPassThrough()
{
    bool copies = false;
    uint32_t empty = 0;
    for (CGroup* g : m_groups)
        if (g->instances.count() > 0 && g->columns > 0)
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
        forwardLast(*g, false);
        // Every member is unlinked before any is destroyed: links run between them.
        for (CInstance* inst : g->instances)
            for (CMember* m : inst->members)
                if (m->process)
                    m->process->unlink();
        for (CInstance* inst : g->instances)
            dispose(inst);
        g->instances.clear();
        g->spare.abandon();
        delete g;
        m_groups.removeAt(i);
    }
    for (int32_t bit = 0; bit < 32; ++bit)
        if (present & (1u << bit))
        {
            auto* g = new CGroup;
            g->group = bit;
            m_groups.add(g);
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
    {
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
    else
    {
        // One more instance is what the group's spare was made for.
        CStackSpare* spare = n == current + 1 ? takeSpare(g, current) : nullptr;
        for (int32_t k = current; k < n; ++k)
        {
            auto* inst = new CInstance;
            g.instances.add(inst);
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
                // Instance 0 takes its formats below, once the chain stands.
                for (CPortLink* l : g.links)
                    m->formats.add(k > 0 && feeds(k, l->portId) && l->count > 0 && m->process
                                       ? m->process->addInputRecord(l->portId, 0)
                                       : nullptr);
                if (k > 0)
                {
                    CAudioProcessBase* prev = g.instances[k - 1]->members[col]->process;
                    if (prev && m->process)
                        prev->addInputLink(m->process, 0, 0);
                }
            }
        }
        if (spare)
        {
            // Made on the main thread, so deleted there.
            g.spare.retire(spare);
            ++m_handedOver;
        }
        else
            m_builtInline += n - current;
        if (current == 0)
            for (int li = 0; li < g.links.count(); ++li)
                if (g.links[li]->count > 0)
                    for (CMember* m : g.instances[0]->members)
                        if (m->process)
                            m->formats[li] = m->process->addInputRecord(g.links[li]->portId, 0);
    }
    if (n > 0)
        forwardLast(g, true);
}

void CAudioProcessStack::buildInputFeeds()
{
    m_feeds.clear();
    for (CGroup* g : m_groups)
    {
        if (g->instances.count() == 0 || g->columns == 0)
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
            for (int k = 0; k < g->instances.count() && feeds(k, l.portId); ++k)
            {
                CInstance& inst = *g->instances[k];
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
    const bool runs = bandRuns();
    m_bandsInRuns = 0;
    if (runs)
        linkBandRuns();
    else
        dropBandRunCache();
    for (CAudioProcessBase* p : m_runList)
        p->process();
    unlinkBandRuns();
}

} // namespace zun
