/*
 * Carries audio blocks and their formats from producers to consumers in the process graph, and
 * runs a process's update when something it depends on changed. A producer fills format records
 * that the destination's ports own; assigning a different format raises the destination's
 * m_linkChanges. In gatherInputs that count leads to refreshInputs, then stale blocks are dropped,
 * a due update runs, and the remaining blocks are delayed, combined and passed to the routes.
 * Containers own no output format: they hand their links to their forwards, or pass port 0
 * straight through. Off the audio thread, prepareForFormat drives the same refresh with temporary
 * links, and m_formatDue makes the first gathering still run a full update.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioBufferSum.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace zun
{

namespace
{

// Timers are allocated this many at a time and recycled through a free list, so up to 32 running
// timers cost a process one allocation.
constexpr int kTimerPage = 32;
// Graphs are a few levels deep; the bound keeps a malformed cycle from
// recursing for ever.
constexpr int kMaxPrepareDepth = 64;
// Reads that overlap a publish before the reader gives up.
constexpr int kFormatReadAttempts = 16;

// What an allocation without a parameter and without a definition reads.
const CAudioParamStorage& emptyStorage()
{
    // One shared object that lives until the program ends, so a value pointer to it stays valid
    // and readers need no null check.
    static const CAudioParamStorage s_empty{};
    return s_empty;
}

template <typename T>
int indexOf(const CArray<T>& array, const T& value)
{
    // Linear search that returns the first match, so of several equal entries only the earliest is
    // found; -1 when there is none.
    for (int i = 0; i < array.count(); ++i)
        if (array[i] == value)
            return i;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

CAudioChannelFormat::~CAudioChannelFormat()
{
    // The delays are owned here, but consumers also list them in m_delayList, which has to be
    // rebuilt once a format is gone.
    for (CAudioInputDelay* d : delays)
        delete d;
}

// Stores the producer's channel layout and tells the consumer only if something differs. A code
// packs the channel in its low four bits and the port above them: code 35 is 2 * 16 + 3, so port
// 2, channel 3.
void CAudioChannelFormat::assign(const CAudioChannelRecord* records, uint32_t count, double rate) noexcept
{
    // Too many channels stop a debug build; with assertions off, the surplus is cut so that the
    // loops below stay inside descs.
    assert(count <= uint32_t(kMaxChannels));
    count = std::min<uint32_t>(count, kMaxChannels);
    bool same = rate == sampleRate && count == channelCount;
    for (uint32_t i = 0; same && i < count; ++i)
    {
        const CAudioChannelRecord& r = records[i];
        const CAudioChannelDesc& d = descs[i];
        same = uint32_t(r.code & 15) == d.channel && (r.code >> 4) == d.port && r.group == d.group &&
               r.latency == d.latency;
    }
    if (same)
        return;
    // The counter is the consumer's m_linkChanges, so its next gatherInputs reads its inputs
    // again. An identical format returned above and costs the consumer nothing.
    if (changeCounter)
        ++*changeCounter;
    sampleRate = rate;
    channelCount = count;
    // Keeps the largest count seen. After a change from six channels to two, reach stays 6, and
    // admitInputs can still release blocks left in descriptors 2 to 5.
    reach = std::max(reach, count);
    // A code that no longer arrives must not reach the descriptor that now
    // carries another one.
    std::fill(std::begin(byCode), std::end(byCode), nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        const CAudioChannelRecord& r = records[i];
        CAudioChannelDesc& d = descs[i];
        d.channel = uint32_t(r.code & 15);
        d.port = r.code >> 4;
        d.group = r.group;
        d.latency = r.latency;
        // The table covers only codes from 0 to kMaxChannels - 1; a negative or higher code is
        // kept in its descriptor without an entry here.
        if (r.code >= 0 && r.code < kMaxChannels)
            byCode[r.code] = &d;
    }
}

CAudioProcessPort::CAudioProcessPort() noexcept
{
    // Until an arrival is connected, a channel view points at the slot's own buffer pointer, so
    // reading through channels[k] never follows a null view.
    for (int k = 0; k < kMaxChannels; ++k)
        channels[k] = &slots[k].buffer;
}

CAudioProcessPort::~CAudioProcessPort()
{
    // The port owns its arriving formats, though the producers keep pointers to them for writing.
    // Those producers have to be unlinked before the port goes.
    for (CAudioChannelFormat* f : formats)
        delete f;
}

// ---------------------------------------------------------------------------
// Prepared formats

bool CPreparedFormat::capture(const CAudioProcessBase& process) noexcept
{
    // Takes a copy of the process's present input layout that prepareForFormat can later replay to
    // other processes. It reads the slots as refreshInputs last left them.
    sampleRate = process.sampleRate;
    portCount = 0;
    for (const CAudioProcessPort* p : process.ports())
    {
        // Port 0 is recorded even with no arrivals; other ports count only if something arrives at
        // them, so ports used purely for routes are left out.
        if (p->id != 0 && p->formats.count() == 0)
            continue;
        if (portCount == kMaxPorts)
        {
            // With more ports than fit, the result is emptied and not cut short, and
            // prepareForFormat ignores a format without ports.
            portCount = 0;
            return false;
        }
        CPort& out = ports[portCount++];
        out.id = p->id;
        out.channelCount = std::min<uint32_t>(p->channelCount, CAudioProcessPort::kMaxChannels);
        for (uint32_t k = 0; k < out.channelCount; ++k)
            out.channels[k] = CAudioChannelRecord{p->slots[k].code, p->slots[k].group, p->slots[k].latency};
    }
    return true;
}

// Latency is left out of the comparison, so two formats that differ only there have the same
// layout. Port order does count: ports 0, 2 and ports 2, 0 are different.
bool CPreparedFormat::sameLayout(const CPreparedFormat& other) const noexcept
{
    if (sampleRate != other.sampleRate || portCount != other.portCount)
        return false;
    for (int i = 0; i < portCount; ++i)
    {
        const CPort& a = ports[i];
        const CPort& b = other.ports[i];
        if (a.id != b.id || a.channelCount != b.channelCount)
            return false;
        for (uint32_t k = 0; k < a.channelCount; ++k)
            if (a.channels[k].code != b.channels[k].code || a.channels[k].group != b.channels[k].group)
                return false;
    }
    return true;
}

// Writes under a sequence counter: odd while the words change, even when they are complete. The
// counter is loaded and stored, not incremented atomically, so only one thread may publish at a
// time.
void CPreparedFormatBox::publish(const CPreparedFormat& format) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const uint32_t sequence = m_sequence.load(relaxed);
    m_sequence.store(sequence + 1, relaxed);
    // Keeps the odd sequence ahead of the word stores below. Without it, a reader could pick up
    // new words while still seeing the old even number on both checks.
    std::atomic_thread_fence(std::memory_order_release);
    int w = 0;
    m_words[w++].store(std::bit_cast<uint64_t>(format.sampleRate), relaxed);
    m_words[w++].store(uint64_t(std::clamp(format.portCount, 0, CPreparedFormat::kMaxPorts)), relaxed);
    for (int i = 0; i < format.portCount && i < CPreparedFormat::kMaxPorts; ++i)
    {
        const CPreparedFormat::CPort& p = format.ports[i];
        // The port id goes in the low half and the channel count in the high half: port 2 with 6
        // channels is 2 + 6 * 2^32. Two words per channel follow, and read must unpack them in the
        // same order.
        m_words[w++].store(uint64_t(p.id) | uint64_t(p.channelCount) << 32, relaxed);
        for (uint32_t k = 0; k < p.channelCount && k < uint32_t(CAudioProcessPort::kMaxChannels); ++k)
        {
            const CAudioChannelRecord& r = p.channels[k];
            m_words[w++].store(uint64_t(uint32_t(r.code)) | uint64_t(r.group) << 32, relaxed);
            m_words[w++].store(uint64_t(uint32_t(r.latency)), relaxed);
        }
    }
    // The release store makes the words visible before the new even number, so a reader that
    // acquires this number sees the format it belongs to.
    m_sequence.store(sequence + 2, std::memory_order_release);
}

bool CPreparedFormatBox::read(CPreparedFormat& out) const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    for (int attempt = 0; attempt < kFormatReadAttempts; ++attempt)
    {
        const uint32_t sequence = m_sequence.load(std::memory_order_acquire);
        // Zero means that nothing was published yet, so trying again at once would not help and
        // the read fails.
        if (sequence == 0)
            break;
        // A publish is under way. Skipping still uses up an attempt, so a reader never waits
        // without limit for a stalled writer.
        if (sequence & 1)
            continue;
        // A torn read is thrown away below; the bounds keep it inside the arrays.
        int w = 0;
        out.sampleRate = std::bit_cast<double>(m_words[w++].load(relaxed));
        out.portCount = int(std::min<uint64_t>(m_words[w++].load(relaxed), CPreparedFormat::kMaxPorts));
        for (int i = 0; i < out.portCount; ++i)
        {
            CPreparedFormat::CPort& p = out.ports[i];
            const uint64_t header = m_words[w++].load(relaxed);
            p.id = uint32_t(header);
            p.channelCount = std::min<uint32_t>(uint32_t(header >> 32), CAudioProcessPort::kMaxChannels);
            for (uint32_t k = 0; k < p.channelCount; ++k)
            {
                const uint64_t a = m_words[w++].load(relaxed);
                const uint64_t b = m_words[w++].load(relaxed);
                p.channels[k] =
                    CAudioChannelRecord{int32_t(uint32_t(a)), uint32_t(a >> 32), int32_t(uint32_t(b))};
            }
        }
        // Keeps the word loads above from moving past the second look at the sequence. An
        // unchanged number then proves that no publish overlapped them.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(relaxed) == sequence)
            return true;
    }
    // The attempts may have left parts of a torn format in out; without ports, the caller sees it
    // as empty even if it ignores the result.
    out.portCount = 0;
    return false;
}

// ---------------------------------------------------------------------------
// Construction and destruction

CAudioProcessBase::CAudioProcessBase() noexcept
{
    m_port0 = getPort(0);
    // Starts as changed, so the first refreshInputs hands port 0's format to its routes even if no
    // channel differs from the defaults.
    m_port0->slotChanges = 1;
}

void CAudioProcessBase::unbindParams() noexcept
{
    for (CAudioParamBinding* b : m_bindings)
        b->param->removeBinding(b);
    // Emptying the list makes a second call harmless, which matters because the destructor calls
    // this again.
    m_bindings.clear();
}

CAudioProcessBase::~CAudioProcessBase()
{
    // Bindings go first, since they refer to this object's update flag and masks, and must be gone
    // before the remaps and filters are released.
    unbindParams();
    if (remapsInstalled && definition && collector())
        for (const CAudioParamRemapDef* remap : definition->remaps())
            remap->release(*collector(), processName());
    // Timers are built in place inside the pages and both timer lists link into them, so freeing
    // the page frees its timers; none is deleted singly.
    for (CAudioUpdateTimer* page : m_timerPages)
        CZunMemAllocator::free(page);
    for (int i = m_filters.count() - 1; i >= 0; --i)
        delete m_filters[i];
    for (CAudioProcessPort* p : m_ports)
        delete p;
}

const CString& CAudioProcessBase::processName() const noexcept
{
    return name ? *name : g_emptyString;
}

bool CAudioProcessBase::isAudioFlowing() const noexcept
{
    // Not the opposite of isSilentPass: when audioTime equals silentPassEnd both are false, and so
    // they are without a context or environment.
    return context && context->env && context->env->audioTime > context->env->silentPassEnd;
}

bool CAudioProcessBase::isSilentPass() const noexcept
{
    return context && context->env && context->env->audioTime < context->env->silentPassEnd;
}

CAudioParamCollector* CAudioProcessBase::collector() const noexcept
{
    return context ? context->collector : nullptr;
}

void CAudioProcessBase::reset() noexcept
{
    // Only the delays in use are cleared; links, formats and running timers stay as they are.
    ++m_changeSerial;
    for (CAudioInputDelay* d : m_delayList)
        d->delay.reset();
}

// ---------------------------------------------------------------------------
// Ports and links

CAudioProcessPort* CAudioProcessBase::findPort(uint32_t id) const noexcept
{
    for (CAudioProcessPort* p : m_ports)
        if (p->id == id)
            return p;
    return nullptr;
}

CAudioProcessPort* CAudioProcessBase::getPort(uint32_t id)
{
    if (CAudioProcessPort* p = findPort(id))
        return p;
    // Ports appear on demand at the end of the list. One that ends up with neither arrivals nor
    // routes is deleted by the next refreshInputs, so a pointer to a port other than 0 must not be
    // kept across it.
    auto* p = new CAudioProcessPort;
    p->id = id;
    m_ports.add(p);
    return p;
}

// Makes the record through which a producer delivers to this process. The port owns it and the
// caller gets a borrowed pointer to write to, which destroyFormatIn ends.
CAudioChannelFormat* CAudioProcessBase::addInputRecord(uint32_t port, uint32_t sourcePort)
{
    CAudioProcessPort* p = getPort(port);
    auto* f = new CAudioChannelFormat;
    f->sourcePort = sourcePort;
    f->changeCounter = &m_linkChanges;
    p->formats.add(f);
    ++m_linkChanges;
    rebuildInputList();
    return f;
}

void CAudioProcessBase::removeArrival(CAudioProcessPort* port, int index)
{
    // Deletes the format but leaves m_inputList pointing at it, so the caller must rebuild that
    // list before it is walked again; destroyFormatIn does.
    delete port->formats[index];
    port->formats.removeAt(index);
}

void CAudioProcessBase::destroyFormatIn(CAudioProcessBase* destination, uint32_t port,
                                        CAudioChannelFormat* format)
{
    CAudioProcessPort* p = destination->getPort(port);
    const int i = indexOf(p->formats, format);
    if (i >= 0)
        destination->removeArrival(p, i);
    // The destination's channel views, combine stack and delay list may still point into the
    // deleted format. Raising the count makes the next gatherInputs rebuild them before they are
    // used.
    destination->raiseLinkChanges();
    destination->rebuildInputList();
}

void CAudioProcessBase::addInputLink(CAudioProcessBase* destination, uint32_t destinationPort,
                                     uint32_t sourcePort)
{
    // m_links and m_outputFormats run in parallel: entry i of one belongs to entry i of the other,
    // so they are always added to and removed from together.
    m_links.add(CAudioProcessLink{destination, destinationPort, sourcePort});
    if (isLeaf)
    {
        CAudioChannelFormat* f = destination->addInputRecord(destinationPort, sourcePort);
        m_outputFormats.add(f);
        // The destination learns the present output layout at once and does not have to wait for
        // this process to change its format.
        f->assign(outChannels, outChannelCount, outSampleRate);
        return;
    }
    // A container writes no format itself; the null entry keeps the two lists in step. The link
    // goes on to its forwards, which may be containers too, until leaves or a pass-through route
    // take it.
    m_outputFormats.add(nullptr);
    if (m_forwards.count() > 0)
        for (CAudioProcessBase* fwd : m_forwards)
            fwd->addInputLink(destination, destinationPort, sourcePort);
    else
        addOutputLink(0, destination, destinationPort);
}

void CAudioProcessBase::removeInputLink(CAudioProcessBase* destination, uint32_t destinationPort,
                                        uint32_t sourcePort)
{
    int i = 0;
    while (i < m_links.count() &&
           !(m_links[i].destination == destination && m_links[i].destinationPort == destinationPort &&
             m_links[i].sourcePort == sourcePort))
        ++i;
    // A link that was never made changes nothing. If the same link was made twice, one call
    // removes one of them.
    if (i == m_links.count())
        return;
    m_links.removeAt(i);
    CAudioChannelFormat* f = m_outputFormats[i];
    m_outputFormats.removeAt(i);
    if (isLeaf)
        destroyFormatIn(destination, destinationPort, f);
    else if (m_forwards.count() > 0)
        for (CAudioProcessBase* fwd : m_forwards)
            fwd->removeInputLink(destination, destinationPort, sourcePort);
    else
        removeOutputLink(0, destination, destinationPort);
}

void CAudioProcessBase::addOutputLink(uint32_t port, CAudioProcessBase* destination, uint32_t destinationPort)
{
    CAudioProcessPort* p = getPort(port);
    // Source port 0 is right whatever port is routed: refreshInputs stores plain channel numbers
    // as slot codes, so they decode to port 0 and pass the consumer's port test.
    CAudioChannelFormat* f = destination->addInputRecord(destinationPort, 0);
    p->routes.add(CAudioPortRoute{destination, destinationPort, f});
    CAudioChannelRecord records[CAudioProcessPort::kMaxChannels];
    for (uint32_t k = 0; k < p->channelCount; ++k)
        records[k] = CAudioChannelRecord{p->slots[k].code, p->slots[k].group, p->slots[k].latency};
    f->assign(records, p->channelCount, sampleRate);
    rebuildRouteList();
}

void CAudioProcessBase::removeOutputLink(uint32_t port, CAudioProcessBase* destination,
                                         uint32_t destinationPort)
{
    CAudioProcessPort* p = findPort(port);
    if (!p)
        return;
    int i = 0;
    while (i < p->routes.count() &&
           !(p->routes[i].destination == destination && p->routes[i].destinationPort == destinationPort))
        ++i;
    if (i == p->routes.count())
        return;
    destroyFormatIn(destination, destinationPort, p->routes[i].format);
    p->routes.removeAt(i);
    // This port now serves nothing. Raising the count makes the next refreshInputs run and delete
    // it.
    if (p->id != 0 && p->formats.count() == 0 && p->routes.count() == 0)
        ++m_linkChanges;
    rebuildRouteList();
}

void CAudioProcessBase::addForward(CAudioProcessBase* inner)
{
    // With no forwards, the container's links are served by routes from port 0. The first forward
    // replaces them: with two links, both routes go and inner takes over both links. Later
    // forwards only add their own arrivals.
    m_forwards.add(inner);
    const bool first = m_forwards.count() == 1;
    for (int i = 0; i < m_links.count(); ++i)
    {
        const CAudioProcessLink link = m_links[i];
        if (first)
            removeOutputLink(0, link.destination, link.destinationPort);
        inner->addInputLink(link.destination, link.destinationPort, link.sourcePort);
    }
}

void CAudioProcessBase::removeForward(CAudioProcessBase* inner)
{
    const int at = indexOf(m_forwards, inner);
    if (at < 0)
        return;
    // The links are taken back through inner itself, so it must still be alive here.
    for (int i = 0; i < m_links.count(); ++i)
        inner->removeInputLink(m_links[i].destination, m_links[i].destinationPort, m_links[i].sourcePort);
    m_forwards.removeAt(at);
    // With the last forward gone, the container passes its input through again, and its
    // destinations keep getting a signal.
    if (m_forwards.count() == 0)
        for (int i = 0; i < m_links.count(); ++i)
            addOutputLink(0, m_links[i].destination, m_links[i].destinationPort);
}

void CAudioProcessBase::unlink()
{
    // Takes down what this process delivers, not what arrives: arriving formats are removed by the
    // producers that made them. removeInputLink takes out entry 0, so the loop ends.
    while (m_links.count() > 0)
    {
        const CAudioProcessLink link = m_links[0];
        removeInputLink(link.destination, link.destinationPort, link.sourcePort);
    }
    // Only cleared after the links are gone, because a container's removeInputLink needs the
    // forwards to undo what it handed to them.
    m_forwards.clear();
    for (CAudioProcessPort* p : m_ports)
    {
        for (const CAudioPortRoute& r : p->routes)
            destroyFormatIn(r.destination, r.destinationPort, r.format);
        p->routes.clear();
    }
    // Kept current so that a process that stays alive hands nothing to a freed format.
    rebuildRouteList();
}

void CAudioProcessBase::rebuildInputList()
{
    // A flat list spares admitInputs the walk over the ports. It follows port order, then arrival
    // order, which also decides whose length is taken when the pass gives none.
    m_inputList.clear();
    for (CAudioProcessPort* p : m_ports)
        for (CAudioChannelFormat* f : p->formats)
            m_inputList.add(f);
}

void CAudioProcessBase::rebuildRouteList()
{
    // The taps hold plain pointers to formats and ports, so this has to run after a route is added
    // or removed; otherwise finishGathering would write to a deleted format.
    m_routeList.clear();
    for (CAudioProcessPort* p : m_ports)
        for (const CAudioPortRoute& r : p->routes)
            m_routeList.add(CAudioRouteTap{r.format, p});
}

// ---------------------------------------------------------------------------
// Parameters

void CAudioProcessBase::allocParamById(int32_t index, const CAudioParamStorage** value, uint32_t* mask)
{
    if (!definition)
        return;
    // An index that the definition lacks leaves value and mask untouched, so the caller must have
    // given them usable defaults.
    const auto* node = definition->allocs().find(index);
    if (node && node->value)
        allocParam(*node->value, value, mask);
}

CAudioParam* CAudioProcessBase::paramOfAlloc(int32_t index) const
{
    const auto* node = definition ? definition->allocs().find(index) : nullptr;
    if (!node || !node->value || !collector())
        return nullptr;
    CAudioParam* param = nullptr;
    const CAudioParamStorage* constant = nullptr;
    // Resolves the source again and does not look it up in m_bindings. An allocation that resolves
    // to a constant also gives null.
    if (CError* e = node->value->resolveSource(*collector(), *definition, processName(), param, constant))
    {
        // The binding reported it already.
        deleteError(e);
        return nullptr;
    }
    return param;
}

void CAudioProcessBase::allocParam(const CAudioParamAllocDef& alloc, const CAudioParamStorage** value,
                                   uint32_t* mask)
{
    CAudioParam* param = nullptr;
    const CAudioParamStorage* constant = nullptr;
    if (collector() && definition)
        if (CError* e = alloc.resolveSource(*collector(), *definition, processName(), param, constant))
        {
            reportAndDeleteErrors(e);
            param = nullptr;
        }
    if (!param)
    {
        // Nothing reports changes for a constant, so its mask is noted here. runUpdate raises it
        // on a full refresh, which is when update gets to read the value.
        m_unboundMasks.add(mask);
        *value = constant ? constant : &emptyStorage();
        return;
    }
    // Filled in by addBinding. A group or element of -1 asks for all of them, otherwise the
    // process gets those of its own index.
    CAudioParamStorage* storage = nullptr;
    CAudioParamBinding* b =
        param->addBinding(&storage, &updatePending, mask, alloc.useAllGroups ? -1 : int32_t(groupIndex),
                          alloc.useAllElements ? -1 : int32_t(elementIndex));
    *value = storage;
    m_bindings.add(b);
}

void CAudioProcessBase::bindParam(const CString& fullName, const CAudioParamStorage** value, uint32_t* mask,
                                  bool allGroups, bool allElements)
{
    CAudioParam* param = nullptr;
    if (collector())
    {
        CError* e = nullptr;
        param = collector()->getParamRemapped(fullName, &e);
        // Unlike in allocParam, an error alone does not prevent the binding: the fallback below
        // depends only on whether a parameter came back.
        if (e)
        {
            reportAndDeleteErrors(e);
        }
    }
    if (!param)
    {
        m_unboundMasks.add(mask);
        *value = &emptyStorage();
        return;
    }
    CAudioParamStorage* storage = nullptr;
    CAudioParamBinding* b =
        param->addBinding(&storage, &updatePending, mask, allGroups ? -1 : int32_t(groupIndex),
                          allElements ? -1 : int32_t(elementIndex));
    *value = storage;
    m_bindings.add(b);
}

CError* CAudioProcessBase::addParamFilter(const CAudioParamFilterDef& def, const CString& suffix)
{
    CAudioParamFilter* filter = def.createFilter();
    // Relative names in the definition are resolved against the process's own name with the suffix
    // appended, so one definition can serve several places.
    CString base = processName();
    if (!suffix.isEmpty())
        base.append(suffix);
    CObjArray<CString> sources;
    CObjArray<CString> destinations;
    for (int i = 0; i < def.srcNames.count(); ++i)
        sources.add(CAudioProcessDefBaseInit::resolvePath(def.srcNames[i], base));
    for (int i = 0; i < def.dstNames.count(); ++i)
        destinations.add(CAudioProcessDefBaseInit::resolvePath(def.dstNames[i], base));
    if (CError* e = filter->init(const_cast<CAudioParamFilterDef*>(&def), collector(), sources, destinations))
    {
        // A filter that failed to initialise is neither attached nor listed, so it has to be
        // deleted here. After success m_filters owns it.
        delete filter;
        return passError(e, processName());
    }
    filter->attach();
    m_filters.add(filter);
    return nullptr;
}

void CAudioProcessBase::scheduleFlag(double seconds, uint8_t* flag)
{
    if (!m_freeTimers)
    {
        // Raw memory for a page of timers, chained so that the first is handed out next and the
        // last ends the free list.
        auto* page =
            static_cast<CAudioUpdateTimer*>(CZunMemAllocator::alloc(sizeof(CAudioUpdateTimer) * kTimerPage));
        m_timerPages.add(page);
        for (int i = 0; i < kTimerPage; ++i)
        {
            new (&page[i]) CAudioUpdateTimer;
            page[i].next = i + 1 < kTimerPage ? &page[i + 1] : nullptr;
        }
        m_freeTimers = page;
    }
    CAudioUpdateTimer* t = m_freeTimers;
    m_freeTimers = t->next;
    // Appended at the end, so timers that fall due in the same update raise their flags in the
    // order they were scheduled. The flag must stay valid until then, or until dropTimers.
    t->remaining = seconds;
    t->flag = flag;
    t->next = nullptr;
    (m_lastTimer ? m_lastTimer->next : m_timers) = t;
    m_lastTimer = t;
    // Time is only counted in runUpdate, so the process has to be updated for the timer to move at
    // all.
    updatePending = 1;
}

void CAudioProcessBase::dropTimers() noexcept
{
    // Returns the running timers to the free list without raising their flags. Afterwards
    // updatePending is cleared, whatever had raised it.
    while (m_timers)
    {
        CAudioUpdateTimer* t = m_timers;
        m_timers = t->next;
        t->next = m_freeTimers;
        m_freeTimers = t;
    }
    m_lastTimer = nullptr;
    updatePending = 0;
}

int CAudioProcessBase::activeTimerCount() const noexcept
{
    int n = 0;
    for (const CAudioUpdateTimer* t = m_timers; t; t = t->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Gathering

// Inline in both gatherings: a call more per process and sub-block costs what a
// small host block's graph work is short of.
[[gnu::always_inline]] inline void CAudioProcessBase::finishGathering() noexcept
{
    // Delays come first so that arrivals are aligned before they are combined, and combining
    // precedes the routes because these hand on the combined blocks.
    for (CAudioInputDelay* d : m_delayList)
        runInputDelay(*d);

    if (m_combineList)
        combineArrivals();

    if (m_routeList.count() == 0)
        return;
    const uint64_t now = currentPass();
    for (const CAudioRouteTap& tap : m_routeList)
    {
        tap.format->publish(blockLength, now);
        const CAudioProcessPort* p = tap.port;
        for (uint32_t k = 0; k < p->channelCount; ++k)
        {
            double* b = *p->channels[k];
            CAudioChannelDesc* d = tap.format->descOf(p->slots[k].code);
            if (!b || !d)
                continue;
            // Retained before the old block is released: if both are the same block, the other
            // order could drop its last reference while it is still needed.
            CAudioBufferPool::retain(b);
            if (d->buffer)
                CAudioBufferPool::release(d->buffer);
            d->buffer = b;
        }
    }
}

void CAudioProcessBase::gatherInputs() noexcept
{
    // The refresh must precede admitInputs, which computes the block length from the sample rate
    // found here and walks the descriptors of the current links.
    bool changed = m_linkChanges > 0 && refreshInputs();
    admitInputs();
    if (m_formatDue)
    {
        // Set by prepareReached, which already used up the link changes off the audio thread.
        // Without this flag the prepared process would miss its first update with the format.
        m_formatDue = false;
        changed = true;
    }
    if (changed)
    {
        // Together these tell update that the format is new and make runUpdate raise the masks, so
        // values derived from the sample rate are computed again.
        formatChanged = true;
        fullRefresh = true;
        runUpdate();
    }
    else if (updatePending)
        runUpdate();
    finishGathering();
}

void CAudioProcessBase::finishSettled() noexcept
{
    // Leaves out the refresh, the admission and the update. The caller must know that no change is
    // pending and that the arriving blocks are of this pass and length.
    finishGathering();
}

void CAudioProcessBase::combineArrivals() noexcept
{
    const int32_t mode = definition ? definition->inputComboMode : CAudioProcessDefBase::kComboSum;
    // Slots were pushed to the front of the list while their arrivals went on top of the stack, so
    // the walk takes groups from the top. With 2 arrivals for A, then 3 for B, B starts at 5 - 3 =
    // 2 and A at 2 - 2 = 0.
    int top = m_combineStack.count();
    for (CAudioPortChannel* slot = m_combineList; slot; slot = slot->next)
    {
        const int n = slot->arrivals;
        const int base = top - n;
        top = base;
        CAudioBufferSum sum;
        sum.pool = pool;
        sum.length = blockLength;
        sum.maximum = mode == CAudioProcessDefBase::kComboMaximum;
        // A block of marked zeros adds nothing to a sum that has another arrival.
        bool skipZeros = false;
        // Only for sums, and only once a block that is not zeros is found. If all are zeros none
        // is skipped, so the channel still gets a block; an average must count silent arrivals.
        if (mode == CAudioProcessDefBase::kComboSum)
            for (int i = 0; i < n && !skipZeros; ++i)
                if (const double* b = m_combineStack[base + i]->buffer)
                    skipZeros = !CAudioBufferPool::holdsZeros(b);
        int added = 0;
        for (int i = 0; i < n; ++i)
            if (double* b = m_combineStack[base + i]->buffer;
                b && !(skipZeros && CAudioBufferPool::holdsZeros(b)))
            {
                sum.add(b);
                ++added;
            }
        // Without a block the channel is null, not silence. An average divides by the blocks
        // really added: of three arrivals with one missing, the other two are scaled by 1/2.
        if (added == 0)
            slot->buffer = nullptr;
        else if (mode == CAudioProcessDefBase::kComboAverage)
            combineBuffers(&slot->buffer, sum, 1.0 / double(added));
        else
            slot->buffer = sum.finish();
    }
}

uint32_t CAudioProcessBase::passLength() const noexcept
{
    const CAudioEnv* env = context ? context->env : nullptr;
    if (!env || env->passFrames == 0 || !(env->passRate > 0.0) || !(sampleRate > 0.0))
        return 0;
    if (env->passFrames == m_lengthFrames && env->passRate == m_lengthPassRate && sampleRate == m_lengthRate)
        return m_length;
    // The key is stored before the checks below, so a set-up that gives no usable length is
    // remembered as 0 and not computed again.
    m_lengthFrames = env->passFrames;
    m_lengthPassRate = env->passRate;
    m_lengthRate = sampleRate;
    m_length = 0;
    // Rates in a graph differ from the host's by powers of two (oversampling).
    int exponent = 0;
    // A power of two has the mantissa 0.5 exactly. 96000 / 48000 = 2 gives 0.5 and exponent 2, so
    // 512 host frames become 512 * 2^(2 - 1) = 1024. 44100 / 48000 gives 0.91875 and is refused.
    const double mantissa = std::frexp(sampleRate / env->passRate, &exponent);
    if (mantissa != 0.5 || exponent < -8 || exponent > 8)
        return 0;
    const double frames = std::ldexp(double(env->passFrames), exponent - 1);
    // At half the host rate, 511 frames would be 255.5 samples; a length that is not whole counts
    // as unknown.
    m_length = frames == std::floor(frames) ? uint32_t(frames) : 0;
    return m_length;
}

void CAudioProcessBase::admitInputs() noexcept
{
    const CAudioEnv* env = context ? context->env : nullptr;
    const uint64_t now = env ? env->pass : 0;
    // The pass decides the length; without one (a graph run on its own), the
    // first format written in this pass does (one without channels is never
    // written: it says no length). The length noted last stands while the
    // host's set-up does (a length is noted only for a pass that has one).
    uint32_t length = env && env->passFrames == m_lengthFrames && m_lengthFrames != 0 &&
                              env->passRate == m_lengthPassRate && sampleRate == m_lengthRate
                          ? m_length
                          : passLength();
    if (length == 0)
    {
        // If no arrival was written in this pass either, the length of the previous block stands.
        length = blockLength;
        for (const CAudioChannelFormat* f : m_inputList)
            if (f->pass == now && f->channelCount > 0)
            {
                length = f->sampleCount;
                break;
            }
    }
    blockLength = length;
    // Only what this pass made, at this pass's length, is read: anything else
    // (a block whose consumer did not run last pass, a block at the rate a
    // format change is leaving) would be read past its end or out of time.
    const int32_t bytes = int32_t(std::min<uint64_t>(uint64_t(length) * sizeof(double), INT32_MAX));
    uint64_t dropped = 0;
    for (CAudioChannelFormat* f : m_inputList)
    {
        const bool fits = f->pass == now && f->sampleCount == length;
        // Goes up to reach, not channelCount, so blocks in descriptors that a smaller format no
        // longer uses are released too.
        for (uint32_t i = 0; i < f->reach; ++i)
            if (CAudioChannelDesc& d = f->descs[i];
                d.buffer && (!fits || CAudioBufferPool::capacity(d.buffer) < bytes))
            {
                CAudioBufferPool::release(d.buffer);
                d.buffer = nullptr;
                ++dropped;
            }
    }
    if (dropped && context && context->env)
        context->env->droppedInputs.fetch_add(dropped, std::memory_order_relaxed);
}

void CAudioProcessBase::releaseCombined() noexcept
{
    // Gives up the blocks made by combineArrivals. That method overwrites the slots without
    // releasing them, so this has to run before the next gathering.
    for (CAudioPortChannel* slot = m_combineList; slot; slot = slot->next)
        if (slot->buffer)
        {
            CAudioBufferPool::release(slot->buffer);
            slot->buffer = nullptr;
        }
}

void CAudioProcessBase::combineBuffers(double** out, CAudioBufferSum& sum, double scale) noexcept
{
    *out = sum.finishScaled(scale);
}

// Rebuilds the input layout from the arriving formats: rate, latency, channel slots, combine lists
// and delays, then hands the result to the routes. Returns whether rate, latency or layout
// changed; a relink that gives the same layout returns false and needs no update.
bool CAudioProcessBase::refreshInputs() noexcept
{
    const double oldRate = sampleRate;
    const int32_t oldLatency = inputLatency;
    m_linkChanges = 0;
    inputLatency = 0;
    m_combineStack.clear();
    m_combineList = nullptr;
    bool structural = false;
    // The rate is the first arriving channel's. A format that carries none (a
    // producer linked before its first update, or one that gets no input and
    // never publishes) holds a default rate that means nothing; only when no
    // channel arrives at all does the first format's rate stand.
    bool rateSeen = false;
    const CAudioChannelFormat* firstRate = nullptr;

    // Arrivals per channel number of the port being read, in arrival order.
    CAudioChannelDesc* arrivals[CAudioProcessPort::kMaxChannels][CAudioChannelFormat::kMaxChannels];
    int arrivalCount[CAudioProcessPort::kMaxChannels];
    // The index advances only at the end of the body, since deleting a port moves the next one
    // into its place.
    for (int pi = 0; pi < m_ports.count();)
    {
        CAudioProcessPort* p = m_ports[pi];
        if (p != m_port0 && p->formats.count() == 0 && p->routes.count() == 0)
        {
            delete p;
            m_ports.removeAt(pi);
            structural = true;
            continue;
        }
        std::fill(std::begin(arrivalCount), std::end(arrivalCount), 0);
        for (CAudioChannelFormat* f : p->formats)
        {
            if (!firstRate)
                firstRate = f;
            for (uint32_t i = 0; i < f->channelCount; ++i)
            {
                CAudioChannelDesc* d = &f->descs[i];
                // A producer's format can describe several output ports, but the link is for one.
                // With sourcePort 1, code 17 (port 1, channel 1) is taken and code 1 is passed
                // over.
                if (uint32_t(d->port) != f->sourcePort)
                    continue;
                if (!rateSeen)
                {
                    sampleRate = f->sampleRate;
                    rateSeen = true;
                }
                inputLatency = std::max(inputLatency, d->latency);
                const uint32_t ch = d->channel & 15;
                // Arrivals beyond the table's size for a channel are left out of the mix, though
                // their latency has already counted.
                if (arrivalCount[ch] < CAudioChannelFormat::kMaxChannels)
                    arrivals[ch][arrivalCount[ch]++] = d;
            }
        }
        uint32_t k = 0;
        // Arriving channels are packed in ascending order without gaps: channels 0 and 2 become
        // slots 0 and 1, with codes 0 and 2.
        for (int ch = 0; ch < CAudioProcessPort::kMaxChannels; ++ch)
        {
            const int n = arrivalCount[ch];
            if (n == 0)
                continue;
            CAudioPortChannel& slot = p->slots[k];
            CAudioChannelDesc* first = arrivals[ch][0];
            if (slot.code != ch || slot.group != first->group)
            {
                ++p->slotChanges;
                structural = true;
            }
            slot.code = ch;
            slot.group = first->group;
            slot.arrivals = n;
            // A single arrival is read straight from its descriptor without a copy. Several get a
            // block of the slot's own, and their order on the stack must match the list for
            // combineArrivals.
            if (n == 1)
                p->channels[k] = &first->buffer;
            else
            {
                slot.next = m_combineList;
                m_combineList = &slot;
                for (int i = 0; i < n; ++i)
                    m_combineStack.add(arrivals[ch][i]);
                p->channels[k] = &slot.buffer;
            }
            ++k;
        }
        if (k != p->channelCount)
        {
            // Channels that went away get their views back on their own slot, so none is left
            // pointing into a format that may be deleted.
            for (uint32_t j = k; j < p->channelCount; ++j)
            {
                p->slots[j].code = -1;
                p->channels[j] = &p->slots[j].buffer;
            }
            ++p->slotChanges;
            structural = true;
        }
        p->channelCount = k;
        ++pi;
    }

    if (!rateSeen && firstRate)
        sampleRate = firstRate->sampleRate;

    // The input delays bring the arrivals up to the largest latency, so from here on the channels
    // of all ports share that one value.
    for (CAudioProcessPort* p : m_ports)
        for (uint32_t k = 0; k < p->channelCount; ++k)
            p->slots[k].latency = inputLatency;

    const bool rateChanged = sampleRate != oldRate;
    const bool latencyChanged = inputLatency != oldLatency;
    bool routesTouched = false;
    for (CAudioProcessPort* p : m_ports)
    {
        // A changed rate or latency concerns the routes of all ports; a changed slot only those of
        // its own port. slotChanges is cleared just when the change is handed on.
        if (!(rateChanged || latencyChanged) && p->slotChanges <= 0)
            continue;
        p->slotChanges = 0;
        CAudioChannelRecord records[CAudioProcessPort::kMaxChannels];
        for (uint32_t k = 0; k < p->channelCount; ++k)
            records[k] = CAudioChannelRecord{p->slots[k].code, p->slots[k].group, p->slots[k].latency};
        for (const CAudioPortRoute& r : p->routes)
        {
            // Raises the destination's change count if the format differs, so the change travels
            // on as the destinations gather in turn.
            r.format->assign(records, p->channelCount, sampleRate);
            routesTouched = true;
        }
    }
    if (routesTouched || rateChanged || latencyChanged)
        rebuildRouteList();
    // A new rate forces new delays because their fade length is counted in samples.
    updateInputDelays(rateChanged);
    return rateChanged || structural || latencyChanged;
}

void CAudioProcessBase::updateInputDelays(bool force) noexcept
{
    m_delayList.clear();
    const bool prime = definition && definition->isCompInput;
    // The fade time is rounded to whole samples, and a rate too low to give one still gets a fade
    // of 1.
    const double n = std::floor(sampleRate * kCompensationFadeSeconds + 0.5);
    const uint32_t fade = n < 1 ? 1u : uint32_t(n);
    for (CAudioProcessPort* p : m_ports)
        for (CAudioChannelFormat* f : p->formats)
        {
            int used = 0;
            for (uint32_t j = 0; j < f->channelCount; ++j)
            {
                CAudioChannelDesc& d = f->descs[j];
                // The latest arrivals set the time and need no delay; only channels that come
                // earlier than inputLatency go on.
                if (uint32_t(d.port) != f->sourcePort || d.latency >= inputLatency)
                    continue;
                // Delays are reused by their position among the format's delayed channels, which
                // keeps their history when a refresh leaves this channel as it was.
                CAudioInputDelay* e = used < f->delays.count() ? f->delays[used] : nullptr;
                if (!e || force)
                {
                    delete e;
                    e = new CAudioInputDelay;
                    e->delay.setup(pool, kCompensationBlock, fade, prime, 0);
                    if (used < f->delays.count())
                        f->delays[used] = e;
                    else
                        f->delays.add(e);
                }
                else if (e->channel != int32_t(d.channel) || e->group != d.group)
                    e->delay.reset();
                // If the delay served another channel or group before, it was just reset, so that
                // channel's old samples do not sound here.
                e->channel = int32_t(d.channel);
                e->group = d.group;
                e->desc = &d;
                // With an input latency of 256 samples, a channel that arrives with 64 is held
                // back by 192.
                e->delay.tap.setDelay(uint32_t(inputLatency - d.latency), 0.5);
                m_delayList.add(e);
                ++used;
            }
            // Delays left over when fewer channels need one are deleted from the end; m_delayList
            // was emptied at the start, so it does not hold them.
            while (f->delays.count() > used)
            {
                delete f->delays[f->delays.count() - 1];
                f->delays.removeAt(f->delays.count() - 1);
            }
        }
}

void CAudioProcessBase::runUpdate() noexcept
{
    // Makes update treat the parameters as changed, including constants, whose masks are raised
    // nowhere else.
    if (fullRefresh)
    {
        for (CAudioParamBinding* b : m_bindings)
            *b->groupMask = ~0u;
        for (uint32_t* m : m_unboundMasks)
            *m = ~0u;
    }
    CAudioUpdateTimer* previous = nullptr;
    for (CAudioUpdateTimer* t = m_timers; t;)
    {
        CAudioUpdateTimer* next = t->next;
        // Tested before the time is subtracted, so a timer fires one update after it runs out. For
        // 0.01 s with 480 samples at 48000 Hz, the first update brings it to 0 and the second
        // raises the flag.
        if (t->remaining <= 0)
        {
            *t->flag = 1;
            (previous ? previous->next : m_timers) = next;
            if (m_lastTimer == t)
                m_lastTimer = previous;
            t->next = m_freeTimers;
            m_freeTimers = t;
        }
        else
        {
            t->remaining -= double(blockLength) / sampleRate;
            previous = t;
        }
        t = next;
    }
    ++m_changeSerial;
    update();
    if (fullRefresh)
    {
        fullRefresh = false;
        for (uint32_t* m : m_unboundMasks)
            *m = 0;
    }
    // Only cleared after update has read them; cleared earlier, the changes would be lost.
    for (CAudioParamBinding* b : m_bindings)
        *b->groupMask = 0;
    formatChanged = false;
    // While timers run, the process stays pending, so the next blocks keep calling update and the
    // time goes on.
    updatePending = m_timers ? 1 : 0;
}

void CAudioProcessBase::runInputDelay(CAudioInputDelay& entry) noexcept
{
    // A missing block leaves the delay as it is: its history does not move on.
    double* b = entry.desc->buffer;
    if (!b)
        return;
    // Marked zeros stay zeros for everyone who sees the mark.
    if (CAudioBufferPool::refCount(b) != 1 || CAudioBufferPool::holdsZeros(b))
    {
        // A shared block must not be changed in place, since its other holders would hear the
        // delayed signal. The size is at least one sample, so a length of 0 still asks for a valid
        // block.
        auto* out = static_cast<double*>(
            CAudioBufferPool::acquire(pool, int32_t(std::max<uint32_t>(blockLength, 1) * sizeof(double))));
        entry.delay.process(b, out, int(blockLength));
        // The delay reads b while it writes out, so this reference is given up only afterwards.
        CAudioBufferPool::release(b);
        entry.desc->buffer = out;
    }
    else
        entry.delay.process(b, b, int(blockLength));
}

// ---------------------------------------------------------------------------
// Preparing off the audio thread

void CAudioProcessBase::prepareForFormat(CAudioProcessBase* const* series, int count,
                                         const CPreparedFormat& format)
{
    // Sends a format through a chain of processes before they are linked into the graph, so that
    // the costly first set-up happens here. Links, formats and flags change without a lock, so
    // nothing else may run these processes meanwhile. Null entries in series are skipped.
    if (format.portCount <= 0 || count <= 0)
        return;
    CArray<CAudioProcessBase*> live;
    for (int i = 0; i < count; ++i)
        if (series[i])
            live.add(series[i]);
    if (live.count() == 0)
        return;
    // Delivers the format as a container's ports hand theirs to its first process.
    CAudioProcessBase feeder;
    feeder.isLeaf = false;
    feeder.sampleRate = format.sampleRate;
    const int ports = std::min(format.portCount, CPreparedFormat::kMaxPorts);
    for (int i = 0; i < ports; ++i)
    {
        const CPreparedFormat::CPort& in = format.ports[i];
        CAudioProcessPort* p = feeder.getPort(in.id);
        p->channelCount = std::min<uint32_t>(in.channelCount, CAudioProcessPort::kMaxChannels);
        for (uint32_t k = 0; k < p->channelCount; ++k)
        {
            p->slots[k].code = in.channels[k].code;
            p->slots[k].group = in.channels[k].group;
            p->slots[k].latency = in.channels[k].latency;
        }
    }
    // Port ids are kept, so what the captured process received at port 2 arrives at port 2 of the
    // first process.
    for (int i = 0; i < ports; ++i)
        feeder.addOutputLink(format.ports[i].id, live[0], format.ports[i].id);
    // The rest are chained from port 0 to port 0, so that a later one sees the format its
    // predecessor puts out.
    for (int i = 1; i < live.count(); ++i)
        live[i - 1]->addInputLink(live[i], 0, 0);

    for (CAudioProcessBase* p : live)
        prepareReached(p, 0);

    // The temporary links go, along with the formats they made. The refresh that follows finds
    // m_formatDue still set, so the later full update is not lost.
    feeder.unlink();
    for (int i = 1; i < live.count(); ++i)
        live[i - 1]->removeInputLink(live[i], 0, 0);
    // Nothing may point into the private formats just destroyed (the delays,
    // the ports' channel views); the formats linked in later come back the same.
    for (CAudioProcessBase* p : live)
        p->refreshInputs();
}

void CAudioProcessBase::prepareReached(CAudioProcessBase* process, int depth)
{
    if (!process || depth > kMaxPrepareDepth)
        return;
    // Read before the refresh, which sets the count to zero.
    const bool arrived = process->m_linkChanges > 0;
    // Already prepared and nothing new arrived. This ends the walk where branches meet, while a
    // second branch that brings another format has the process prepared again.
    if (process->m_formatDue && !arrived)
        return;
    if (arrived)
        process->refreshInputs();
    process->prepareFirstUpdate();
    // The refresh used up the change count, so this flag carries the need for a full update over
    // to the first gatherInputs.
    process->m_formatDue = true;
    // Where the format goes on: a container's inner processes through its
    // routes, a leaf's destinations through its links.
    for (const CAudioProcessPort* p : process->m_ports)
        for (const CAudioPortRoute& r : p->routes)
            prepareReached(r.destination, depth + 1);
    if (process->isLeaf)
        for (const CAudioProcessLink& l : process->m_links)
            prepareReached(l.destination, depth + 1);
}

// Appends the numbers of a comma-separated list that are at least first: "2,x,0,3" with first 1
// adds 2 and 3. The array is not cleared, and repeated numbers stay.
void readPassThroughPorts(const CString& list, int32_t first, CArray<int32_t>& ports)
{
    CObjArray<CString> items;
    list.split(items, ',', true);
    for (int i = 0; i < items.count(); ++i)
    {
        bool ok = false;
        const int v = items[i].toInt(0, &ok);
        if (ok && v >= first)
            ports.add(v);
    }
}

bool isPassThroughPort(const CArray<int32_t>& ports, uint32_t port) noexcept
{
    for (int32_t p : ports)
        if (uint32_t(p) == port)
            return true;
    return false;
}

} // namespace zun
