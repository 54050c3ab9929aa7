// The node of the audio process graph: the base of every process (containers,
// stacks, multiband splits, terminals). It holds the process's ports with the
// input formats through which upstream processes hand it their pooled buffers,
// its output links, a container's forwards and routes, its parameter bindings,
// parameter filters and flag timers, and gathers its inputs every sub-block:
// latency compensation with crossfaded delays, combination of several arrivals
// of one channel, and hand-on through routes. Buffers travel by reference only.
//
// Processes are made by the factory (CAudioProcessDefBase::createInstance) and
// owned by their parent; the owner unlinks a process before destroying it.
// Link edits and gathering run on the thread that runs the graph (the audio
// thread once processing runs); the node takes no locks.
//
// Files: CAudioProcessBase.cpp holds all of this class (ports and links,
// parameters, flag timers, gathering, preparing off the audio thread); the kinds
// of process over it are CAudioProcess.cpp, CAudioProcessStack.cpp,
// CAudioProcessMB.cpp, CAudioProcessTerminal.cpp and the CMod*.cpp containers.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Processes/CDSPModDelay.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioEnv;
class CAudioParam;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CError;
class CGraphPreparer;
class CKORVAContextTable;
struct CAudioBufferPool;
struct CAudioBufferSum;
struct CAudioParamBinding;

// The record of one plug-in instance that every process of it points to.
struct CAudioProcessContext
{
    CAudioEnv* env = nullptr;
    CKORVAContextTable* pools = nullptr;
    CAudioParamCollector* collector = nullptr;
    // Builds pieces off the audio thread; null: every piece is built inline.
    CGraphPreparer* preparer = nullptr;
};

// One delivered channel of an input format. The channel code is number + 16 * port.
struct CAudioChannelDesc
{
    uint32_t channel = 0;
    uint32_t group = 0;
    int32_t latency = 0;
    int32_t port = 0;
    double* buffer = nullptr; // pooled; one reference held by this descriptor
};

// What a producer publishes per output channel.
struct CAudioChannelRecord
{
    int32_t code = 0;
    uint32_t group = 0;
    int32_t latency = 0;
};

// Latency compensation of one channel of an input format.
struct CAudioInputDelay : CZunMemAllocator
{
    int32_t channel = 0;
    uint32_t group = 0;
    CAudioChannelDesc* desc = nullptr;
    CDSPModDelay delay;
};

// The input format: what one link delivers into one port of its destination.
// Owned by the destination's port.
struct CAudioChannelFormat : CZunMemAllocator
{
    static constexpr int kMaxChannels = 32;

    CAudioChannelFormat() noexcept = default;
    CAudioChannelFormat(const CAudioChannelFormat&) = delete;
    CAudioChannelFormat& operator=(const CAudioChannelFormat&) = delete;
    ~CAudioChannelFormat();

    // Takes a producer's channel layout; raises the destination's link-change
    // counter only when something differs. Codes 0 to 31, at most 32 records.
    void assign(const CAudioChannelRecord* records, uint32_t count, double rate) noexcept;
    // The descriptor of a channel code, or null.
    CAudioChannelDesc* descOf(int32_t code) noexcept
    {
        return code >= 0 && code < kMaxChannels ? byCode[code] : nullptr;
    }
    // Audio thread, the producer: about to write blocks of pass `now`. What an
    // earlier pass left here (its consumer did not run) goes first, so that a
    // format only ever holds blocks of the pass it is stamped with.
    void beginPass(uint64_t now) noexcept
    {
        if (pass != now)
        {
            releaseBuffers();
            pass = now;
        }
    }
    // Audio thread, the producer: the blocks of pass `now` hold `count` samples.
    void publish(uint32_t count, uint64_t now) noexcept
    {
        beginPass(now);
        sampleCount = count;
    }
    // Releases every descriptor's block. Inline: every format is emptied twice a
    // sub-block (by its consumer, then by its producer's next pass).
    void releaseBuffers() noexcept
    {
        for (uint32_t i = 0; i < reach; ++i)
            if (CAudioChannelDesc& d = descs[i]; d.buffer)
            {
                CAudioBufferPool::release(d.buffer);
                d.buffer = nullptr;
            }
        reach = channelCount;
    }
    // Audio thread, the producer: hands descriptor i its block (one reference
    // moves in), releasing the one it held.
    void hold(uint32_t i, double* buffer) noexcept
    {
        CAudioChannelDesc& d = descs[i];
        reach = std::max(reach, i + 1);
        if (d.buffer)
            CAudioBufferPool::release(d.buffer);
        d.buffer = buffer;
    }
    // The descriptors [0, reach) may hold a block; the others never do, so that
    // the per-pass walks cost what the channels in use cost, not kMaxChannels.
    uint32_t reach = 0;

    uint32_t sourcePort = 0;
    int32_t* changeCounter = nullptr;
    double sampleRate = 1.0;
    uint32_t channelCount = 0;
    CAudioChannelDesc descs[kMaxChannels];
    CAudioChannelDesc* byCode[kMaxChannels] = {};
    uint32_t sampleCount = 0; // written by the producer each sub-block
    uint64_t pass = 0;        // the pass whose blocks and count this holds
    CArray<CAudioInputDelay*> delays;
};

// A port channel: the combined view of every arrival of one channel number.
struct CAudioPortChannel
{
    int32_t code = -1;
    uint32_t group = 0;
    int32_t latency = 0;
    int32_t arrivals = 0;
    CAudioPortChannel* next = nullptr; // the node's combine list
    double* buffer = nullptr;          // the combined buffer of the sub-block
};

struct CAudioPortRoute
{
    CAudioProcessBase* destination = nullptr;
    uint32_t destinationPort = 0;
    CAudioChannelFormat* format = nullptr;
};

struct CAudioProcessPort;

struct CAudioRouteTap
{
    CAudioChannelFormat* format = nullptr;
    const CAudioProcessPort* port = nullptr; // the routed port (its channels, read live)
};

struct CAudioProcessPort : CZunMemAllocator
{
    static constexpr int kMaxChannels = 16;

    CAudioProcessPort() noexcept;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;
    ~CAudioProcessPort();

    // Audio thread. The buffer of channel slot k in the current sub-block.
    double* buffer(int k) const noexcept { return *channels[k]; }

    uint32_t id = 0;
    CArray<CAudioChannelFormat*> formats; // owned
    CArray<CAudioPortRoute> routes;
    // Slot k reads its buffer here: the single arrival's descriptor, or the slot's
    // own combined buffer.
    double** channels[kMaxChannels] = {};
    CAudioPortChannel slots[kMaxChannels];
    uint32_t channelCount = 0;
    int32_t slotChanges = 0;
    // What modules read (a terminal fills the buffers before running them).
    CAudioInputSlot moduleInputs[kMaxChannels];
};

struct CAudioProcessLink
{
    CAudioProcessBase* destination = nullptr;
    uint32_t destinationPort = 0;
    uint32_t sourcePort = 0;
};

// The input format a process is about to be linked into: per port, the
// channel records that will arrive there, and the rate. What a container's
// first inner process sees is what the container's own ports hold (capture).
struct CPreparedFormat
{
    static constexpr int kMaxPorts = 4;

    struct CPort
    {
        uint32_t id = 0;
        uint32_t channelCount = 0;
        CAudioChannelRecord channels[CAudioProcessPort::kMaxChannels];
    };

    // The channels of port 0 and of every other port something arrives at, as
    // `process` routes them on; false (and empty) when they do not fit.
    bool capture(const CAudioProcessBase& process) noexcept;
    // The same rate, ports, channels and groups: what decides which modules and
    // members processes make. Latencies may differ (an update follows them).
    bool sameLayout(const CPreparedFormat& other) const noexcept;

    double sampleRate = 0.0;
    int portCount = 0; // none: nothing known, nothing prepared
    CPort ports[kMaxPorts];
};

// A CPreparedFormat handed from one thread (the audio thread, before it posts
// a request) to another (the main thread's build) without a lock: the writer
// never waits; a read that overlaps a write fails.
class CPreparedFormatBox
{
public:
    CPreparedFormatBox() noexcept = default;
    CPreparedFormatBox(const CPreparedFormatBox&) = delete;
    CPreparedFormatBox& operator=(const CPreparedFormatBox&) = delete;

    // One writer at a time.
    void publish(const CPreparedFormat& format) noexcept;
    // Any number of readers. False: nothing published yet, or the writer kept
    // overlapping the read; `out` is then empty.
    bool read(CPreparedFormat& out) const noexcept;

private:
    static constexpr int kWords = 2 + CPreparedFormat::kMaxPorts * (1 + 2 * CAudioProcessPort::kMaxChannels);

    std::atomic<uint32_t> m_sequence{0}; // odd while a publish runs
    std::atomic<uint64_t> m_words[kWords] = {};
};

struct CAudioUpdateTimer
{
    double remaining = 0.0; // seconds
    uint8_t* flag = nullptr;
    CAudioUpdateTimer* next = nullptr;
};

// The ports a process hands on untouched, from a definition's comma list: adds
// each entry that is a number of at least first.
void readPassThroughPorts(const CString& list, int32_t first, CArray<int32_t>& ports);
bool isPassThroughPort(const CArray<int32_t>& ports, uint32_t port) noexcept;

class CAudioProcessBase : public CCheckedObject
{
public:
    static constexpr int kMaxOutputChannels = 32;
    static constexpr double kCompensationFadeSeconds = 0.015;
    static constexpr uint32_t kCompensationBlock = 1024;

    CAudioProcessBase() noexcept;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;
    // Withdraws bindings and remappings; frees ports, formats and their delays.
    // Does not unlink: the owner does that first.
    ~CAudioProcessBase() override;

    // \name Operations
    // After the factory filled the fields and registerParams ran.
    [[nodiscard]] virtual CError* init() { return nullptr; }
    // Audio thread. Resets the latency-compensation delays.
    virtual void reset() noexcept;
    // Audio thread. Reads changed parameters (from the update step of gathering).
    virtual void update() noexcept {}
    // Audio thread. One sub-block.
    virtual void process() noexcept {}
    // Audio thread. The sub-block of a settled process whose container admitted
    // the pass's inputs for it at `length` (isSettled, gatherSettled): what
    // process() does past its admission. Containers call it only on a process
    // that hasSettledRun(); the base runs process().
    virtual void processSettled(uint32_t length) noexcept
    {
        (void)length;
        process();
    }
    // Removes everything this process delivers into other processes.
    virtual void unlink();
    // Binds the process's own parameters (allocParamById).
    virtual void registerParams() {}

    // \name Ports and links (graph set-up, or the audio thread inside a container's update)
    // The port with that id, created when missing.
    CAudioProcessPort* getPort(uint32_t id);
    CAudioProcessPort* findPort(uint32_t id) const noexcept;
    // Links output port sourcePort of this process into port destinationPort of destination.
    void addInputLink(CAudioProcessBase* destination, uint32_t destinationPort, uint32_t sourcePort);
    void removeInputLink(CAudioProcessBase* destination, uint32_t destinationPort, uint32_t sourcePort);
    // Routes port `port` of this (container) process straight into destination.
    void addOutputLink(uint32_t port, CAudioProcessBase* destination, uint32_t destinationPort);
    void removeOutputLink(uint32_t port, CAudioProcessBase* destination, uint32_t destinationPort);
    // A new, empty input format in port `port` for a producer's port sourcePort.
    CAudioChannelFormat* addInputRecord(uint32_t port, uint32_t sourcePort);
    // Containers: the inner processes whose output is the container's output.
    void addForward(CAudioProcessBase* inner);
    void removeForward(CAudioProcessBase* inner);
    // Destroys input format `index` of a port (with its delays). The caller raises
    // the link-change counter and rebuilds the input list.
    void removeArrival(CAudioProcessPort* port, int index);
    void rebuildInputList();
    void rebuildRouteList();
    void raiseLinkChanges() noexcept { ++m_linkChanges; }

    // \name Parameters
    // Binds the definition's allocation of that index; nothing when there is none.
    void unbindParams() noexcept;
    void allocParamById(int32_t index, const CAudioParamStorage** value, uint32_t* mask);
    void allocParam(const CAudioParamAllocDef& alloc, const CAudioParamStorage** value, uint32_t* mask);
    // The collector's parameter the definition's allocation of that index reads
    // (null: a constant, or none), for a watcher to know its changes by.
    CAudioParam* paramOfAlloc(int32_t index) const;
    // Binds a collector parameter by full name (remappings followed).
    void bindParam(const CString& fullName, const CAudioParamStorage** value, uint32_t* mask, bool allGroups,
                   bool allElements);
    [[nodiscard]] CError* addParamFilter(const CAudioParamFilterDef& def, const CString& suffix);
    // Raises *flag after `seconds`, counted in whole sub-blocks by the update step.
    void scheduleFlag(double seconds, uint8_t* flag);
    // Drops every pending timer and clears the update-pending flag.
    void dropTimers() noexcept;
    int activeTimerCount() const noexcept;

    // \name Gathering (audio thread)
    void gatherInputs() noexcept;
    // Inline: every process lets go of its inputs every sub-block, most of them
    // of one format and no sums.
    void releaseInputs() noexcept
    {
        if (m_combineList)
            releaseCombined();
        for (CAudioChannelFormat* f : m_inputList)
            f->releaseBuffers();
    }
    // Finishes an accumulation scaled into a new buffer.
    static void combineBuffers(double** out, CAudioBufferSum& sum, double scale) noexcept;
    bool refreshInputs() noexcept;
    // The length of this pass at the process's rate; 0 when no pass says it.
    uint32_t passLength() const noexcept;
    // Sets the block length and lets go of every input block that does not
    // belong to this pass at that length.
    void admitInputs() noexcept;
    void updateInputDelays(bool force) noexcept;
    void runUpdate() noexcept;
    void runInputDelay(CAudioInputDelay& entry) noexcept;
    // Whether gathering would find nothing to take in or work out: no link
    // change, update or prepared format waits. Inline: a container that runs
    // its processes from one flat list asks it of each of them every sub-block.
    bool isSettled() const noexcept { return m_linkChanges == 0 && updatePending == 0 && !m_formatDue; }
    // A CAudioProcessTerminalBase: a container runs it settled without a cast.
    bool isTerminal() const noexcept { return m_isTerminal; }
    // Whether processSettled runs this process past its admission (terminals and
    // the chain's own stages); a container runs the others whole.
    bool hasSettledRun() const noexcept { return m_hasSettledRun; }
    // Sub-blocks a container ran this process settled (tests).
    uint64_t settledRuns() const noexcept { return m_settledRuns; }
    void countSettledRun() noexcept { ++m_settledRuns; }
    // Gathering of a settled process whose container admitted the pass's
    // inputs for it (every block it reads was made in this pass at this
    // length): what gatherInputs does past its admission, at that length.
    // Inline: most settled processes have no delay, sum or route to run.
    void gatherSettled(uint32_t length) noexcept
    {
        blockLength = length;
        if (m_delayList.count() != 0 || m_combineList || m_routeList.count() != 0)
            finishSettled();
    }
    // The one route gathering hands on where it does nothing else past its
    // admission (no delays or sums); else null. A container's prepared steps
    // note it.
    const CAudioRouteTap* soleRoute() const noexcept
    {
        return m_delayList.count() == 0 && !m_combineList && m_routeList.count() == 1 ? &m_routeList[0]
                                                                                      : nullptr;
    }

    // \name Preparing off the audio thread
    // Main thread (inside a detached scope), on processes that no running graph
    // reaches yet: links `series` (null entries skipped) one after the other
    // through port 0 behind a private feeder that delivers `format` (its ports
    // into the first process's ports of the same id), takes the formats in and
    // passes them on through every process they reach, runs each one's
    // prepareFirstUpdate, and unlinks the series again. Nothing reads a
    // parameter: each process still runs its first update in full on the audio
    // thread once it is linked there (with whatever format it gets then), which
    // finds made what the prepared format needed and redoes only what differs.
    // An empty format prepares nothing.
    static void prepareForFormat(CAudioProcessBase* const* series, int count, const CPreparedFormat& format);
    // The structural part of the update that follows the format just taken in
    // (what it makes, never what parameters decide), on the main thread; the
    // update still runs after it. Nothing by default.
    virtual void prepareFirstUpdate() {}

    // \name Fields the factory sets
    bool isLeaf = true;
    CKORVAContextTable* envLink = nullptr;
    CAudioBufferPool* pool = nullptr;
    const CString* name = nullptr;
    const CAudioProcessDefBase* definition = nullptr;
    CAudioProcessContext* context = nullptr;
    uint32_t groupIndex = 0;
    bool isMember = false;
    uint32_t elementIndex = 0;
    bool remapsInstalled = false; // the definition's remappings were added for this process

    // \name State (read by subclasses and tests)
    const CString& processName() const noexcept;
    CAudioParamCollector* collector() const noexcept;
    // Whether host audio has run through the instance since processing last
    // started; until then a change takes effect at once, without a fade.
    bool isAudioFlowing() const noexcept;
    // Whether this sub-block is the silent one-sample pass of a start or stop,
    // which settles the graph but is no audio.
    bool isSilentPass() const noexcept;
    // The graph's current pass (CAudioEnv::pass); 0 without an environment.
    // Inline: every producer and consumer reads it each sub-block.
    uint64_t currentPass() const noexcept { return context && context->env ? context->env->pass : 0; }
    CArray<CAudioProcessPort*>& ports() noexcept { return m_ports; }
    const CArray<CAudioProcessPort*>& ports() const noexcept { return m_ports; }
    CAudioProcessPort* port0() const noexcept { return m_port0; }
    double sampleRate = 1.0;
    int32_t inputLatency = 0;
    bool formatChanged = false;
    uint32_t blockLength = 0;
    uint8_t updatePending = 0; // the dirty flag of every binding
    bool fullRefresh = false;
    const CArray<CAudioProcessBase*>& forwards() const noexcept { return m_forwards; }
    const CArray<CAudioProcessLink>& outputLinks() const noexcept { return m_links; }
    const CArray<CAudioChannelFormat*>& outputFormats() const noexcept { return m_outputFormats; }
    int32_t linkChanges() const noexcept { return m_linkChanges; }
    // Counts the updates and resets this process has run: what a container
    // worked out from its shape holds while the count stays.
    uint64_t changeSerial() const noexcept { return m_changeSerial; }
    const CArray<CAudioInputDelay*>& delayList() const noexcept { return m_delayList; }
    int bindingCount() const noexcept { return m_bindings.count(); }

    // The output format of a leaf: what it publishes into its destinations.
    double outSampleRate = 44100.0;
    CAudioChannelRecord outChannels[kMaxOutputChannels];
    uint32_t outChannelCount = 0;

protected:
    bool m_isTerminal = false;
    bool m_hasSettledRun = false;
    uint64_t m_settledRuns = 0;
    CArray<CAudioProcessPort*> m_ports;
    CAudioProcessPort* m_port0 = nullptr;
    CArray<CAudioProcessBase*> m_forwards;
    CArray<CAudioChannelFormat*> m_outputFormats; // parallel to m_links (leaves)
    CArray<CAudioProcessLink> m_links;
    int32_t m_linkChanges = 1;
    uint64_t m_changeSerial = 0;
    // passLength's last answer and what it was worked out from: the pass's
    // length and rate change only with the host's set-up.
    mutable uint32_t m_lengthFrames = 0;
    mutable double m_lengthPassRate = 0.0;
    mutable double m_lengthRate = 0.0;
    mutable uint32_t m_length = 0;
    CArray<CAudioChannelFormat*> m_inputList;
    CArray<CAudioChannelDesc*> m_combineStack;
    CAudioPortChannel* m_combineList = nullptr;
    CArray<CAudioRouteTap> m_routeList;
    CArray<CAudioInputDelay*> m_delayList;
    CArray<CAudioParamBinding*> m_bindings;
    CArray<CAudioParamFilter*> m_filters; // owned
    CArray<CAudioUpdateTimer*> m_timerPages;
    CAudioUpdateTimer* m_freeTimers = nullptr;
    CAudioUpdateTimer* m_timers = nullptr;
    CAudioUpdateTimer* m_lastTimer = nullptr;
    CArray<uint32_t*> m_unboundMasks;
    // Prepared off the audio thread: the next gathering runs the format's
    // update even when the arriving format is the one prepared for.
    bool m_formatDue = false;

private:
    static void prepareReached(CAudioProcessBase* process, int depth);
    // Sums the channels that arrive more than once (gathering's combine list).
    void combineArrivals() noexcept;
    // Delays, combination and the routes' hand-on: gathering after its update.
    void finishGathering() noexcept;
    // finishGathering for gatherSettled.
    void finishSettled() noexcept;
    // The combined blocks' part of releaseInputs.
    void releaseCombined() noexcept;
    void destroyFormatIn(CAudioProcessBase* destination, uint32_t port, CAudioChannelFormat* format);
};

} // namespace zun
