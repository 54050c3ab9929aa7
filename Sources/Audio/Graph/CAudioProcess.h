// The container process: the sub-graph of a container definition. It decides from
// the link definitions, link states and bypass states which children are linked
// and how, creates a child's process when it is first linked and destroys it with
// its last link, orders the children so each runs after its sources, and runs
// them every sub-block. Its input feeds the children linked from "*"; the
// children linked to "*" are its output (its forwards).
// init runs in the factory; everything else on the audio thread, where a changed
// link or bypass state rebuilds the graph (only the difference is connected).
//
// With a CGraphPreparer in the context, a child that leaves the graph while
// the main thread passes is unlinked here and deleted there; and a state
// parameter the main thread changes through CGraphPreparer::prepareChange (the
// analyser taps' enables) has the children it links made on the main thread
// before the change is published, so the rebuild that links them swaps them in,
// in the same block as it would have built them. Other changes (the host's
// automation of a state parameter, unattended or offline processing) build
// inline as before.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/Containers/CTreeMap.h"

namespace zun
{

class CAudioProcessDef;
class CChildPiece;

class CAudioProcess : public CAudioProcessBase
{
public:
    struct CChildEntry;

    // A link from source (null: the container's input) into the list's owner.
    struct CLinkRecord
    {
        CChildEntry* source = nullptr;
        int32_t sourcePort = 0;
        int32_t destinationPort = 0;
        int32_t count = 0;
        int32_t previousCount = 0;
    };

    struct CChildEntry : CZunMemAllocator
    {
        CChildEntry() noexcept = default;
        CChildEntry(const CChildEntry&) = delete;
        CChildEntry& operator=(const CChildEntry&) = delete;
        ~CChildEntry();

        CString fullName; // the child process's name points here
        bool enabled = true;
        bool isNode = false;
        const CAudioProcessDefBase* definition = nullptr;
        CAudioProcessBase* process = nullptr;
        CArray<CLinkRecord> sources;
        int32_t orderIndex = 0;
        bool done = false;
        int32_t watchIndex = -1;      // its place in the state watcher (-1: none)
        CChildPiece* spare = nullptr; // the emptied hand-over piece, reused to retire the child
    };

    struct CLinkStateRecord : CZunMemAllocator
    {
        CAudioProcessLinkStateDef::CRecord record;
        uint32_t mask = 0;
    };

    struct CBypassStateRecord : CZunMemAllocator
    {
        CAudioProcessBypassStateDef::CRecord record;
        uint32_t mask = 0;
        uint32_t andMask = 0;
        bool applied = false; // the graph has the state's children out
        bool held = false;    // the state holds, its children stay for holdLeft
        double holdLeft = 0.0;
    };

    CAudioProcess() noexcept;
    ~CAudioProcess() override;

    [[nodiscard]] CError* init() override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    void unlink() override;

    [[nodiscard]] CError* addProcess(const CAudioProcessDefBase* def, const CString& ownName);
    void addLinkState(const CAudioProcessLinkStateDef* def);
    void addBypassState(const CAudioProcessBypassStateDef* def);
    // Marks the child disabled; it is removed by the next rebuild.
    void disableProcess(const CString& ownName);

    // \name The rebuild and its steps
    void rebuildGraph();
    void clearLinkCounts() noexcept;
    void collectLinks();
    void pruneDeadEnds() noexcept;
    // Whether the walk along port-0 sources from entry ends at the container's
    // input; bounded by the number of children, so a loop ends as a failure.
    bool reachesInput(const CChildEntry* entry) const noexcept;
    void applyLinks(CChildEntry* destination, CArray<CLinkRecord>& records);
    void acquireChild(CChildEntry* entry);
    void releaseChild(CChildEntry* entry);
    void addNodeSources(CChildEntry* node, CChildEntry* destination, int32_t port, int depth = 0);
    bool isDefBypassed(const CAudioProcessDefBase* def) const noexcept;
    bool isLinkBypassed(const CAudioProcessLinkDef* link) const noexcept;

    // \name State
    CChildEntry* child(const CString& ownName) const noexcept;
    const CArray<CChildEntry*>& children() const noexcept { return m_order; }
    const CArray<CAudioProcessBase*>& executionOrder() const noexcept { return m_execution; }
    const CArray<CLinkRecord>& outputSources() const noexcept { return m_outputSources; }
    int createdCount() const noexcept { return m_created.count(); }
    bool cycleReported() const noexcept { return m_cycle; }
    // Tests: settled terminal children run without their own admission (on by
    // default), and how many ran so in every container since the start.
    static void setSettledChildren(bool on) noexcept;
    static bool runsSettledChildren() noexcept;
    static int64_t settledChildRuns() noexcept;
    // Audio thread: adds to that count.
    static void countSettledChildRuns(int64_t runs) noexcept;
    // How the children linked so far were made: taken from the main thread, or
    // built here; and how many unlinked ones went to the main thread to go.
    int handedOverCount() const noexcept { return m_handedOver; }
    int inlineBuildCount() const noexcept { return m_builtInline; }
    int retiredCount() const noexcept { return m_retired; }

private:
    class CStateWatcher;

    // Watches the state parameters for main-thread changes (init; with a preparer).
    void watchStates();
    // Audio thread: the main thread's process for entry, or false.
    bool takePrepared(CChildEntry* entry) noexcept;
    void setLive(const CChildEntry* entry, bool live) noexcept;
    // Audio thread: pieces made for children that were built here meanwhile go back.
    void dropStalePieces() noexcept;
    void addSource(CArray<CLinkRecord>& records, CChildEntry* source, int32_t sourcePort, int32_t port);
    CArray<CLinkRecord>& recordsOf(CChildEntry* entry) noexcept
    {
        return entry ? entry->sources : m_outputSources;
    }
    void order();

    CArray<CLinkRecord> m_outputSources;
    CTreeMap<CString, CChildEntry*> m_byName; // owns the entries
    CArray<CChildEntry*> m_order;
    CObjArray<CLinkStateRecord> m_linkStates;
    CObjArray<CBypassStateRecord> m_bypassStates;
    CTreeMap<int32_t, CBypassStateRecord*> m_bypassById;
    int32_t m_disabled = 0;
    bool m_rebuild = true;
    uint8_t m_holdTick = 0;                  // raised each sub-block while a bypass state is held
    bool m_built = false;                    // the graph was built once: later changes may hold
    CTreeMap<uintptr_t, uint32_t> m_created; // entry address (0: the container) -> uses
    CArray<CAudioProcessBase*> m_execution;
    bool m_cycle = false;
    CStateWatcher* m_watcher = nullptr; // one reference
    int m_handedOver = 0;
    int m_builtInline = 0;
    int m_retired = 0;
};

} // namespace zun
