/*
 * Runs a container of child processes as a graph that changes with link and bypass states. init
 * registers the children and binds the state parameters. update evaluates the states and, when
 * something changed, has the graph rebuilt: wanted links are counted, compared with the previous
 * counts and applied, which creates or releases children by reference count, and the survivors are
 * sorted for process to run in order. A watcher builds children ahead on the main thread and hands
 * them over through atomic pointers; released ones go back through the preparer.
 */
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessDefBaseInit.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <atomic>
#include <cstdio>

namespace zun
{

namespace
{

// The name "*" stands for the container itself: its input when used as a link's source, its output
// when used as a destination.
bool isInputName(const CString& name)
{
    return name == "*";
}

// A child as the rebuild makes it; null when its creation failed (reported).
CAudioProcessBase* makeChild(const CAudioProcessDefBase* def, const CString* name,
                             CAudioProcessContext* context, uint32_t group, uint32_t element,
                             CAudioBufferPool* pool)
{
    CAudioProcessBase* p = nullptr;
    if (CError* e = def->createInstance(&p, name, context, group, element, pool, false, false))
    {
        // A child that failed is skipped: it gets no links and does not run.
        reportAndDeleteErrors(e);
        // The failed call may already have set p. Deleting null does nothing, so both cases end
        // here.
        delete p;
        return nullptr;
    }
    return p;
}

} // namespace

// A child made on the main thread, not linked and never run; or, emptied and
// refilled, an unlinked child that goes back to be deleted on the main thread.
class CChildPiece : public CRetiredPiece
{
public:
    // Whoever takes the process must null the field first, or it is deleted twice. The body runs
    // before the members are destroyed, so the process can still read its name while it goes.
    ~CChildPiece() override { delete process; }

    CString name; // the process's name until the audio thread takes it
    CAudioProcessBase* process = nullptr;
};

// What the main thread needs to make the children of a bypass state's change,
// copied at init: the process may go while the main thread builds. (Link states
// have no creator: no document has one to watch.)
class CAudioProcess::CStateWatcher : public CChangeWatcher
{
public:
    struct CChild : CZunMemAllocator
    {
        const CAudioProcessDefBase* definition = nullptr;
        CString ownName;
        CString fullName;
        // A node is a junction in the link definitions and never gets a process, so there is
        // nothing to build for it.
        bool isNode = false;
        // Written by the audio thread: the child is in the graph.
        std::atomic<bool> live{false};
        // The main thread's process, taken by the audio thread or retired.
        std::atomic<CChildPiece*> ready{nullptr};
    };
    struct CState
    {
        const CAudioParam* param = nullptr;
        const CAudioProcessBypassStateDef* bypass = nullptr;
    };

    // Pieces still waiting in ready were never taken by the audio thread, so they are deleted here
    // together with their processes.
    ~CStateWatcher() override
    {
        for (CChild* c : children)
        {
            delete c->ready.exchange(nullptr);
            delete c;
        }
    }

    const CAudioProcessDef* def = nullptr;
    CAudioProcessContext* context = nullptr;
    uint32_t group = 0;
    uint32_t element = 0;
    CAudioBufferPool* pool = nullptr;
    CArray<CChild*> children;
    CArray<CState> states;

protected:
    // Runs ahead of the audio thread's own rebuild: for each state watching this parameter it
    // builds the children the new value brings in, or discards waiting ones it keeps out. The loop
    // goes on after a match, since several states may share a parameter. A child missed here is
    // still built, by acquireChild.
    void prepareChange(const CAudioParam* param, double value) override
    {
        for (const CState& s : states)
        {
            if (s.param != param)
                continue;
            // A second parameter's value is the audio thread's: not known here.
            if (s.bypass->andParam && !s.bypass->andParam->isEmpty())
                continue;
            const int32_t id = s.bypass->id;
            // An inverted state bypasses when its condition fails: with isInverted set, a value
            // for which firstHolds is true means not bypassed, so the children are prepared.
            const bool bypassed = s.bypass->firstHolds(value) != s.bypass->isInverted;
            for (CChild* c : children)
                if (c->definition->bypassStateId == id)
                    bypassed ? drop(c) : prepare(c);
            // A returning link can bring in children that carry no bypass state of their own, so
            // both of its ends are prepared by name.
            for (const auto& byState : def->linksByState)
                for (const CAudioProcessLinkDef* link : byState.value)
                    for (int32_t linkId : link->bypassIds)
                        if (linkId == id && !bypassed)
                        {
                            prepare(link->srcProcess);
                            prepare(link->dstProcess);
                        }
        }
    }

private:
    void prepare(const CString& ownName)
    {
        for (CChild* c : children)
            if (c->ownName == ownName)
                prepare(c);
    }
    void prepare(CChild* c)
    {
        // Nothing to do for a node, a child already running or one already waiting. The child may
        // still go live while the piece is being built; dropStalePieces then removes the surplus.
        if (c->isNode || c->live.load() || c->ready.load())
            return;
        auto* piece = new CChildPiece;
        piece->name = c->fullName;
        piece->process = makeChild(c->definition, &piece->name, context, group, element, pool);
        // Stored even when makeChild failed and the process is null. takePrepared then accepts the
        // empty piece, so the failed creation is not repeated on the audio thread.
        c->ready.store(piece);
    }
    // What waited for a change that is now taken back.
    static void drop(CChild* c) { delete c->ready.exchange(nullptr); }
};

// The spare piece's own process pointer was nulled at the handover, so deleting both does not free
// the child twice.
CAudioProcess::CChildEntry::~CChildEntry()
{
    delete process;
    delete spare;
}

CAudioProcess::CAudioProcess() noexcept
{
    isLeaf = false;
}

CAudioProcess::~CAudioProcess()
{
    // The bindings were given addresses inside the state records, so they are undone before
    // anything else is torn down.
    unbindParams();
    if (m_watcher)
    {
        // What it made and nobody took goes with the preparer's next pass.
        m_watcher->gone.store(true);
        m_watcher->release();
    }
    // These containers hold borrowed pointers. m_byName is the owner of the entries, and deleting
    // an entry deletes its process too.
    m_execution.clear();
    m_created.clear();
    m_bypassById.clear();
    m_order.clear();
    for (auto& node : m_byName)
        delete node.value;
    m_byName.clear();
}

CError* CAudioProcess::init()
{
    const CAudioProcessDef* def =
        definition ? objectAs<CAudioProcessDef>(const_cast<CAudioProcessDefBase*>(definition)) : nullptr;
    if (!def)
        return passError(raiseError("@zunstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of "
                                    "invalid class supplied."),
                         processName());
    // Registers the children only; no child process exists until a rebuild finds a link that needs
    // it.
    for (const CAudioProcessDefBase* sub : def->subDefs)
    {
        if (sub->isPrototype)
            continue;
        if (CError* e = addProcess(sub, sub->getName()))
            return passError(e, processName());
    }
    for (const CAudioProcessLinkStateDef* state : def->linkStates)
        addLinkState(state);
    for (const CAudioProcessBypassStateDef* state : def->bypassStates)
        addBypassState(state);
    // Comes last because it copies the child entries and bypass states as they stand now.
    watchStates();
    return nullptr;
}

// Gives the main thread its own copy of what it needs to build children early. Without a preparer,
// a collector or a bypass state whose parameter is found, no watcher is kept and children are
// built during the rebuild instead.
void CAudioProcess::watchStates()
{
    CGraphPreparer* preparer = context ? context->preparer : nullptr;
    CAudioParamCollector* params = collector();
    if (!preparer || !params || m_watcher)
        return;
    const auto paramOf = [params](const CString& fullName) -> const CAudioParam*
    {
        CError* e = nullptr;
        CAudioParam* p = params->getParamRemapped(fullName, &e);
        // Its binding reported it already.
        deleteError(e);
        return p;
    };
    auto* w = new CStateWatcher;
    // Paths are resolved exactly as in addBypassState, so the watcher and the binding look for the
    // same parameter.
    for (int i = 0; i < m_bypassStates.count(); ++i)
        if (const CAudioProcessBypassStateDef* d = m_bypassStates[i].record.def; d->param)
            if (const CAudioParam* p =
                    paramOf(CAudioProcessDefBaseInit::resolvePath(*d->param, processName())))
                w->states.add(CStateWatcher::CState{p, d});
    if (w->states.count() == 0)
    {
        w->release();
        return;
    }
    w->def = objectAs<CAudioProcessDef>(const_cast<CAudioProcessDefBase*>(definition));
    w->context = context;
    w->group = groupIndex;
    w->element = elementIndex;
    w->pool = pool;
    for (const auto& node : m_byName)
    {
        CChildEntry* e = node.value;
        auto* c = new CStateWatcher::CChild;
        c->definition = e->definition;
        c->ownName = node.key;
        c->fullName = e->fullName;
        c->isNode = e->isNode;
        // The entry and its watcher record share this index, so the audio thread reaches the
        // record without a name lookup. The children array must therefore keep its order.
        e->watchIndex = w->children.count();
        w->children.add(c);
    }
    m_watcher = w;
    // Handed over last, as the watcher has to be complete before a change can reach prepareChange.
    preparer->watch(w);
}

// Registers a child under its own name without creating its process; acquireChild does that once a
// link uses it. A duplicate name is refused before anything is allocated.
CError* CAudioProcess::addProcess(const CAudioProcessDefBase* def, const CString& ownName)
{
    if (m_byName.contains(ownName))
        return passError(
            raiseError("@zunstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.",
                       {ownName}),
            processName());
    auto* e = new CChildEntry;
    // Container "main" and child "eq" give "main.eq". The process keeps a pointer to this string,
    // not a copy made here, so the entry must outlive it or the name must be redirected.
    e->fullName = processName();
    e->fullName.append(".");
    e->fullName.append(ownName);
    e->isNode = CString::compare(const_cast<CAudioProcessDefBase*>(def)->creatorTag(), "audio:modNode") == 0;
    e->definition = def;
    m_byName[ownName] = e;
    // Keeps the order of registration, which is the order of the chain when links are automatic.
    m_order.add(e);
    m_rebuild = true;
    return nullptr;
}

void CAudioProcess::addLinkState(const CAudioProcessLinkStateDef* def)
{
    CLinkStateRecord& r = m_linkStates.add();
    r.record.def = def;
    r.record.group = groupIndex;
    r.record.state = -99999;
    if (def->param)
        bindParam(*def->param, &r.record.value, &r.mask, false, false);
    m_rebuild = true;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef* def)
{
    CBypassStateRecord& r = m_bypassStates.add();
    r.record.def = def;
    r.record.group = groupIndex;
    if (def->param)
        bindParam(CAudioProcessDefBaseInit::resolvePath(*def->param, processName()), &r.record.value, &r.mask,
                  false, false);
    if (def->andParam && !def->andParam->isEmpty())
        bindParam(CAudioProcessDefBaseInit::resolvePath(*def->andParam, processName()), &r.record.andValue,
                  &r.andMask, false, false);
    // Stores the address of r, so m_bypassStates must not move its elements when it grows. If two
    // states share an id, lookups find the later one.
    m_bypassById[def->id] = &r;
    m_rebuild = true;
}

// Only marks the child. The next rebuild stops giving it links, withdraws the old ones and then
// deletes the entry, so a process in use is not pulled out of the graph here.
void CAudioProcess::disableProcess(const CString& ownName)
{
    CChildEntry* e = child(ownName);
    if (!e)
        return;
    e->enabled = false;
    ++m_disabled;
    m_rebuild = true;
}

CAudioProcess::CChildEntry* CAudioProcess::child(const CString& ownName) const noexcept
{
    const auto* node = m_byName.find(ownName);
    return node ? node->value : nullptr;
}

// A held state counts as not bypassed, which keeps its children in the graph while they fade. A
// definition whose id matches no state is not bypassed either.
bool CAudioProcess::isDefBypassed(const CAudioProcessDefBase* def) const noexcept
{
    const auto* node = m_bypassById.find(def->bypassStateId);
    return node && !node->value->held &&
           CAudioProcessBypassStateDef::isBypassed(node->value->record, elementIndex);
}

// One active bypass state among the link's ids is enough to drop the link; ids without a state are
// ignored.
bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const noexcept
{
    for (int32_t id : link->bypassIds)
    {
        const auto* node = m_bypassById.find(id);
        if (node && !node->value->held &&
            CAudioProcessBypassStateDef::isBypassed(node->value->record, elementIndex))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Operations

void CAudioProcess::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : m_execution)
        p->reset();
    // Nothing is left to fade: a held state takes effect with the next update.
    for (int i = 0; i < m_bypassStates.count(); ++i)
        if (CBypassStateRecord& r = m_bypassStates[i]; r.held)
        {
            r.held = false;
            m_rebuild = true;
            // m_rebuild is acted on only inside update, so an update has to be requested as well.
            updatePending = 1;
        }
}

// Decides whether the graph must change, rebuilds it at most once per call and keeps the hold
// timers. A held state delays the removal of its children: the rebuild at the moment of the change
// still sees them as present, and a second rebuild when the time runs out takes them away.
void CAudioProcess::update() noexcept
{
    // Runs through all records without stopping at the first change, so that each one is evaluated
    // in this update.
    for (int i = 0; i < m_linkStates.count(); ++i)
        if (CAudioProcessLinkStateDef::evaluate(m_linkStates[i].record))
            m_rebuild = true;
    bool holding = false;
    for (int i = 0; i < m_bypassStates.count(); ++i)
    {
        CBypassStateRecord& r = m_bypassStates[i];
        const bool changed = r.mask != 0 || r.andMask != 0;
        if (changed)
            m_rebuild = true;
        const double hold = r.record.def->holdLength;
        // States without a hold time take effect at once through the rebuild flag set above.
        if (hold <= 0.0)
            continue;
        const bool bypassed = CAudioProcessBypassStateDef::isBypassed(r.record, elementIndex);
        if (changed)
        {
            // Into the state from the chain: its children stay while they fade.
            if (bypassed && m_built && !r.applied && !r.held)
            {
                r.held = true;
                r.holdLeft = hold;
            }
            else if (!bypassed)
                r.held = false;
        }
        else if (r.held)
        {
            // Counts seconds: 480 samples at 48000 Hz take off 0.01, so a hold of 0.025 ends on
            // the third unchanged update, at -0.005. The update that starts the hold takes nothing
            // off.
            r.holdLeft -= double(blockLength) / sampleRate;
            if (r.holdLeft <= 0.0)
            {
                r.held = false;
                m_rebuild = true;
            }
        }
        holding = holding || r.held;
    }
    if (m_rebuild)
    {
        m_rebuild = false;
        rebuildGraph();
        m_built = true;
        // Remembers what this graph was built with, so a later change can tell whether the
        // children were still present. A held state is recorded as not applied.
        for (int i = 0; i < m_bypassStates.count(); ++i)
            m_bypassStates[i].applied =
                !m_bypassStates[i].held &&
                CAudioProcessBypassStateDef::isBypassed(m_bypassStates[i].record, elementIndex);
    }
    // Called again next sub-block to count the hold down.
    if (holding)
        scheduleFlag(0.0, &m_holdTick);
}

namespace
{

// Shared by all instances. Relaxed access is enough, since no other data is published through
// either value.
std::atomic<bool> s_settledChildren{true};
std::atomic<int64_t> s_settledChildRuns{0};

} // namespace

void CAudioProcess::setSettledChildren(bool on) noexcept
{
    s_settledChildren.store(on, std::memory_order_relaxed);
}

bool CAudioProcess::runsSettledChildren() noexcept
{
    return s_settledChildren.load(std::memory_order_relaxed);
}

int64_t CAudioProcess::settledChildRuns() noexcept
{
    return s_settledChildRuns.load(std::memory_order_relaxed);
}

// A count for tests: no read-modify-write on the audio thread, and instances on
// other threads may lose each other's adds.
void CAudioProcess::countSettledChildRuns(int64_t runs) noexcept
{
    s_settledChildRuns.store(s_settledChildRuns.load(std::memory_order_relaxed) + runs,
                             std::memory_order_relaxed);
}

void CAudioProcess::process() noexcept
{
    gatherInputs();
    releaseInputs();
    // Without a cycle every child's sources run before it in this sub-block, and
    // where the pass decides the length it is this one for every child at this
    // rate: a settled child reads only blocks made in this pass at this length,
    // so its own admission would drop nothing (as in a band stack's flat list).
    // A child that a sibling before it unsettled gathers in full.
    const uint32_t length = blockLength;
    // These conditions concern the whole pass; the child's own state and sample rate are tested
    // one by one below.
    if (m_cycle || length == 0 || !runsSettledChildren() || passLength() != length)
    {
        for (CAudioProcessBase* p : m_execution)
            p->process();
        return;
    }
    int64_t settled = 0;
    for (CAudioProcessBase* p : m_execution)
        if (p->hasSettledRun() && p->isSettled() && p->sampleRate == sampleRate)
        {
            p->processSettled(length);
            p->countSettledRun();
            ++settled;
        }
        else
            p->process();
    // Added once per pass from a local counter, so the shared atomic is touched once however many
    // children were settled.
    if (settled)
        countSettledChildRuns(settled);
}

void CAudioProcess::unlink()
{
    // Key 0 in m_created stands for the container itself, hence the null test. A child whose
    // creation failed has an entry without a process.
    for (const auto& node : m_created)
        if (auto* e = reinterpret_cast<CChildEntry*>(node.key))
            if (e->process)
                e->process->unlink();
    CAudioProcessBase::unlink();
}

// ---------------------------------------------------------------------------
// Rebuild

void CAudioProcess::addSource(CArray<CLinkRecord>& records, CChildEntry* source, int32_t sourcePort,
                              int32_t port)
{
    // Several routes between the same two ports share one record. If a source reaches a child
    // directly and again through a node, the count becomes 2 but a single link is made. A new
    // record starts with previousCount 0, which marks it as not yet applied.
    for (CLinkRecord& r : records)
        if (r.source == source && r.sourcePort == sourcePort && r.destinationPort == port)
        {
            ++r.count;
            return;
        }
    records.add(CLinkRecord{source, sourcePort, port, 1, 0});
}

void CAudioProcess::addNodeSources(CChildEntry* node, CChildEntry* destination, int32_t port, int depth)
{
    // Nodes feeding nodes in a ring would recurse for ever: a chain of nodes is
    // never longer than the number of children.
    if (depth > m_order.count())
        return;
    // Replaces the node by whatever feeds it, so that processes are linked directly. A null
    // destination means the container's output.
    for (int i = 0; i < node->sources.count(); ++i)
    {
        const CLinkRecord r = node->sources[i];
        // Records from earlier builds stay in a node's list with count 0, as applyLinks never runs
        // on nodes to remove them.
        if (r.count == 0)
            continue;
        // A node source is followed further and a process becomes a direct source. The container's
        // input, a null source, is recorded only for a child; input straight to output adds
        // nothing.
        if (r.source && r.source->isNode)
            addNodeSources(r.source, destination, port, depth + 1);
        else if (r.source)
            addSource(recordsOf(destination), r.source, 0, port);
        else if (destination)
            addSource(destination->sources, nullptr, 0, port);
    }
}

// Starts the comparison between two builds. After collecting, previous 1 and count 1 means the
// link stays untouched, 1 and 0 means remove it, 0 and 1 means make it.
void CAudioProcess::clearLinkCounts() noexcept
{
    for (CChildEntry* e : m_order)
        for (CLinkRecord& r : e->sources)
        {
            r.previousCount = r.count;
            r.count = 0;
        }
    for (CLinkRecord& r : m_outputSources)
    {
        r.previousCount = r.count;
        r.count = 0;
    }
}

// Counts the links wanted now without touching any process. Automatic links come first, then the
// explicit links of the active states, and both may add to the same records.
void CAudioProcess::collectLinks()
{
    const CAudioProcessDef* def = objectAs<CAudioProcessDef>(const_cast<CAudioProcessDefBase*>(definition));
    if (!def)
        return;
    if (def->isAutoLinks)
    {
        // With children A, B and C and B bypassed, the chain is A, C: input to A, A to C, C to
        // output. A bypassed child is closed over, not left as a gap.
        CArray<CChildEntry*> chain;
        for (CChildEntry* e : m_order)
            if (e->enabled && !e->definition->isOutOfOrder && !isDefBypassed(e->definition))
                chain.add(e);
        if (chain.count() > 0)
        {
            // Nodes get their sources in a loop of their own first, because the next loop expands
            // nodes and must find those records filled.
            for (int i = 0; i < chain.count(); ++i)
                if (chain[i]->isNode)
                    addSource(chain[i]->sources, i == 0 ? nullptr : chain[i - 1], 0, 0);
            for (int i = 0; i < chain.count(); ++i)
            {
                if (chain[i]->isNode)
                    continue;
                if (i == 0)
                    addSource(chain[i]->sources, nullptr, 0, 0);
                else if (!chain[i - 1]->isNode)
                    addSource(chain[i]->sources, chain[i - 1], 0, 0);
                else
                    addNodeSources(chain[i - 1], chain[i], 0);
            }
            CChildEntry* last = chain[chain.count() - 1];
            if (!last->isNode)
                addSource(m_outputSources, last, 0, 0);
            else
                addNodeSources(last, nullptr, 0);
        }
    }

    CArray<int32_t> active;
    // Links filed under -1 apply whatever the link states say.
    active.add(-1);
    for (int i = 0; i < m_linkStates.count(); ++i)
        active.add(m_linkStates[i].record.state);
    for (const auto& group : def->linksByState)
    {
        bool isActive = false;
        for (int32_t id : active)
            isActive = isActive || id == group.key;
        if (!isActive)
            continue;
        // Pass 1 records the links that end in a node, pass 2 the others. A node's sources from
        // this group are thus known before addNodeSources expands it, in whatever order the links
        // are defined.
        for (int pass = 1; pass <= 2; ++pass)
            for (const CAudioProcessLinkDef* link : group.value)
            {
                if (isLinkBypassed(link))
                    continue;
                const bool srcIsIo = isInputName(link->srcProcess);
                const bool dstIsIo = isInputName(link->dstProcess);
                if (srcIsIo && dstIsIo)
                    continue;
                CChildEntry* src = srcIsIo ? nullptr : child(link->srcProcess);
                CChildEntry* dst = dstIsIo ? nullptr : child(link->dstProcess);
                // A link with a missing, disabled or bypassed end is left out without an error.
                // That is how a bypassed child loses its links and leaves the graph.
                if ((!srcIsIo && (!src || !src->enabled || isDefBypassed(src->definition))) ||
                    (!dstIsIo && (!dst || !dst->enabled || isDefBypassed(dst->definition))))
                    continue;
                const bool intoNode = dst && dst->isNode;
                if (pass == 1)
                {
                    if (intoNode)
                        addSource(dst->sources, src, link->srcPort, link->dstPort);
                    continue;
                }
                if (intoNode)
                    continue;
                if (src && src->isNode)
                    addNodeSources(src, dst, link->dstPort);
                else
                    addSource(recordsOf(dst), src, link->srcPort, link->dstPort);
            }
    }
}

// Walks upstream along port 0, taking the first counted source at each step, until it meets the
// container's input. Sources on other ports do not count as a path. The number of steps is bounded
// by the number of children, so a ring ends the walk.
bool CAudioProcess::reachesInput(const CChildEntry* entry) const noexcept
{
    const CChildEntry* at = entry;
    for (int steps = 0; steps <= m_order.count(); ++steps)
    {
        const CLinkRecord* found = nullptr;
        for (const CLinkRecord& r : at->sources)
            if (r.destinationPort == 0 && r.count >= 1)
            {
                found = &r;
                break;
            }
        if (!found)
            return false;
        if (!found->source)
            return true;
        at = found->source;
    }
    return false; // went round a loop
}

// Withdraws the sources of children the container's input cannot reach. Zeroing while looping is
// harmless to later tests: a walk that leads through a dead child fails whether or not that child
// was cleared already. Disabled children received no counts in this build, so they are skipped.
void CAudioProcess::pruneDeadEnds() noexcept
{
    for (CChildEntry* e : m_order)
        if (e->enabled && !reachesInput(e))
            for (CLinkRecord& r : e->sources)
                r.count = 0;
}

void CAudioProcess::acquireChild(CChildEntry* entry)
{
    // Each applied link holds one reference on either end that is a child, and on the container
    // when it is the destination. Only the first reference creates the process.
    if (auto* node = m_created.find(uintptr_t(entry)))
    {
        ++node->value;
        return;
    }
    m_created[uintptr_t(entry)] = 1;
    if (!entry || entry->isNode)
        return;
    // A piece built ahead saves the construction here; otherwise the child is made on the spot.
    if (takePrepared(entry))
        ++m_handedOver;
    else
    {
        delete entry->process;
        entry->process =
            makeChild(entry->definition, &entry->fullName, context, groupIndex, elementIndex, pool);
        ++m_builtInline;
    }
    // From here on the main thread stops preparing this child.
    setLive(entry, true);
}

bool CAudioProcess::takePrepared(CChildEntry* entry) noexcept
{
    if (!m_watcher || entry->watchIndex < 0)
        return false;
    CStateWatcher::CChild* c = m_watcher->children[entry->watchIndex];
    // A plain look first avoids an exchange when nothing waits.
    if (!c->ready.load(std::memory_order_relaxed))
        return false;
    // The acquire side makes everything the main thread wrote into the piece visible. The result
    // can still be null, as drop may have taken the piece since the look above.
    CChildPiece* piece = c->ready.exchange(nullptr, std::memory_order_acq_rel);
    if (!piece)
        return false;
    delete entry->process;
    entry->process = piece->process;
    piece->process = nullptr;
    // The process still points at the piece's name, and the piece may be deleted or reused apart
    // from it, so the name moves to the entry's string.
    if (entry->process)
        entry->process->name = &entry->fullName;
    // One emptied piece is kept so that a later release needs no allocation. A second one has no
    // use and goes back for deletion.
    if (entry->spare)
        context->preparer->retire(piece);
    else
        entry->spare = piece;
    return true;
}

void CAudioProcess::setLive(const CChildEntry* entry, bool live) noexcept
{
    if (m_watcher && entry && entry->watchIndex >= 0)
        m_watcher->children[entry->watchIndex]->live.store(live);
}

// Removes pieces that arrived too late: the main thread saw a child as not live, the rebuild then
// built it inline, and the piece was stored afterwards.
void CAudioProcess::dropStalePieces() noexcept
{
    if (!m_watcher)
        return;
    for (CStateWatcher::CChild* c : m_watcher->children)
        if (c->live.load(std::memory_order_relaxed) && c->ready.load(std::memory_order_relaxed))
            context->preparer->retire(c->ready.exchange(nullptr, std::memory_order_acq_rel));
}

void CAudioProcess::releaseChild(CChildEntry* entry)
{
    auto* node = m_created.find(uintptr_t(entry));
    if (!node)
        return;
    // Other links still use the child, so it stays as it is.
    if (--node->value > 0)
        return;
    m_created.erase(uintptr_t(entry));
    // Lets the main thread prepare a replacement again.
    setLive(entry, false);
    if (!entry || !entry->process)
        return;
    // The links must go before the handover, so that the running graph keeps no connection to a
    // process deleted elsewhere.
    entry->process->unlink();
    CGraphPreparer* preparer = context ? context->preparer : nullptr;
    // With no preparer, or one that is not attended, a retired piece would have nobody to collect
    // it, so the child is deleted here.
    if (!preparer || !preparer->isAttended())
    {
        delete entry->process;
        entry->process = nullptr;
        return;
    }
    // Pooled: the reserve's blocks at worst. The name goes along, as this
    // container may be gone before the pass that deletes the child.
    CChildPiece* piece = entry->spare;
    entry->spare = nullptr;
    // No spare exists when the child was built inline. A spare already carries the right name,
    // since prepare filled it with the same full name.
    if (!piece)
    {
        piece = new CChildPiece;
        piece->name = entry->fullName;
    }
    piece->process = entry->process;
    piece->process->name = &piece->name;
    entry->process = nullptr;
    preparer->retire(piece);
    ++m_retired;
}

// Turns the counts of one destination into real links: first removes those no longer wanted and
// compacts the list, then makes the new ones. There are three shapes: child to child, child to the
// container's output (d is null, a forward) and the container's input to a child (the source is
// null, an output link).
void CAudioProcess::applyLinks(CChildEntry* d, CArray<CLinkRecord>& records)
{
    CAudioProcessBase* dp = d ? d->process : nullptr;
    int kept = 0;
    for (int i = 0; i < records.count(); ++i)
    {
        const CLinkRecord r = records[i];
        if (r.count >= 1)
        {
            records[kept++] = r;
            continue;
        }
        // A record made in this build and pruned again was never applied, so it is dropped without
        // unlinking or releasing anything.
        if (r.previousCount == 0)
            continue;
        CAudioProcessBase* sp = r.source ? r.source->process : nullptr;
        if (r.source && d)
        {
            if (sp && dp)
                sp->removeInputLink(dp, uint32_t(r.destinationPort), uint32_t(r.sourcePort));
        }
        else if (r.source)
        {
            if (sp)
                removeForward(sp);
        }
        else if (dp)
            removeOutputLink(uint32_t(r.sourcePort), dp, uint32_t(r.destinationPort));
        // Released after unlinking, because the last release gives the process away.
        if (r.source)
            releaseChild(r.source);
        releaseChild(d);
        // Read again, as releasing d may have cleared its process.
        dp = d ? d->process : nullptr;
    }
    records.setCountUninitialised(kept);
    for (int i = 0; i < records.count(); ++i)
    {
        const CLinkRecord r = records[i];
        // Already linked by an earlier build. A count that merely went from 1 to 2 needs no second
        // link.
        if (r.previousCount >= 1)
            continue;
        acquireChild(d);
        if (r.source)
            acquireChild(r.source);
        // Both pointers are read after the acquiring, which may just have created the processes.
        // If one is null the link is skipped, but the references stay and the removal releases
        // them in the same way.
        dp = d ? d->process : nullptr;
        CAudioProcessBase* sp = r.source ? r.source->process : nullptr;
        if (r.source && d)
        {
            if (sp && dp)
                sp->addInputLink(dp, uint32_t(r.destinationPort), uint32_t(r.sourcePort));
        }
        else if (r.source)
        {
            if (sp)
                addForward(sp);
        }
        else if (dp)
            addOutputLink(uint32_t(r.sourcePort), dp, uint32_t(r.destinationPort));
    }
}

// The order matters: counts are collected and pruned before any link is applied, disabled entries
// go once their links are withdrawn, and the sort comes last because m_execution may list released
// processes until then.
void CAudioProcess::rebuildGraph()
{
    clearLinkCounts();
    collectLinks();
    pruneDeadEnds();
    // Nodes are passed over, since their sources were already written into the records of the
    // processes behind them.
    for (const auto& node : m_byName)
        if (!node.value->isNode)
            applyLinks(node.value, node.value->sources);
    applyLinks(nullptr, m_outputSources);
    if (m_disabled > 0)
    {
        for (int i = 0; i < m_order.count();)
        {
            // The index moves on only when the entry stays; after a removal the next entry sits at
            // the same position.
            CChildEntry* e = m_order[i];
            if (e->enabled)
            {
                ++i;
                continue;
            }
            m_order.removeAt(i);
            // The map is keyed by name, so the entry is searched by value. The loop must stop
            // after the erase, as the node it stands on is gone.
            for (auto& node : m_byName)
                if (node.value == e)
                {
                    m_byName.eraseNode(m_byName.find(node.key));
                    break;
                }
            // Records of other children that named it were dropped above.
            if (auto* created = m_created.find(uintptr_t(e)))
                m_created.eraseNode(created);
            delete e;
        }
        m_disabled = 0;
    }
    dropStalePieces();
    order();
}

// Sorts the children so that each runs after its sources, by sweeping until nothing more can be
// marked. If A feeds B, B feeds C and the map yields C, B, A, the sweeps mark A, then B, then C,
// and a fourth ends the loop.
void CAudioProcess::order()
{
    m_execution.clear();
    m_cycle = false;
    bool containerDone = false;
    for (const auto& node : m_created)
        if (auto* e = reinterpret_cast<CChildEntry*>(node.key))
            e->done = false;
    // Each sweep marks at least one entry or ends the loop: at most as many
    // sweeps as entries.
    for (bool marked = true; marked;)
    {
        marked = false;
        for (const auto& node : m_created)
        {
            auto* e = reinterpret_cast<CChildEntry*>(node.key);
            // The container, a null entry, has no done flag of its own, so a local one stands in
            // for it.
            if (e ? e->done : containerDone)
                continue;
            bool ready = true;
            // A null source is the container's input, already gathered before the children run, so
            // it never holds an entry back.
            for (const CLinkRecord& r : recordsOf(e))
                if (r.source && !r.source->done)
                {
                    ready = false;
                    break;
                }
            if (!ready)
                continue;
            marked = true;
            if (!e)
            {
                containerDone = true;
                continue;
            }
            e->done = true;
            if (e->process)
                m_execution.add(e->process);
        }
    }
    bool all = true;
    for (const auto& node : m_created)
        if (auto* e = reinterpret_cast<CChildEntry*>(node.key))
            all = all && e->done;
    // Whatever is left unmarked lies in a ring or behind one. Those children are not in
    // m_execution and do not run; m_cycle also makes process leave out the shortcut for settled
    // children.
    if (!all || (m_created.contains(0) && !containerDone))
    {
        m_cycle = true;
        logLineWithContext("process seq err", processName());
    }
}

} // namespace zun
