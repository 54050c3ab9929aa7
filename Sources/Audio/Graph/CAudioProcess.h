// The container process: the sub-graph of a container definition. It decides from
// the link definitions, link states and bypass states which children are linked
// and how, creates a child's process when it is first linked and destroys it with
// its last link, orders the children so each runs after its sources, and runs
// them every sub-block. Its input feeds the children linked from "*"; the
// children linked to "*" are its output (its forwards).
// init runs in the factory; everything else on the audio thread, where a changed
// link or bypass state rebuilds the graph (only the difference is connected).
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Core/Containers/CTreeMap.h"

namespace zun
{

class CAudioProcessDef;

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
        ~CChildEntry() { delete process; }

        CString fullName; // the child process's name points here
        bool enabled = true;
        bool isNode = false;
        const CAudioProcessDefBase* definition = nullptr;
        CAudioProcessBase* process = nullptr;
        CArray<CLinkRecord> sources;
        int32_t orderIndex = 0;
        bool done = false;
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

private:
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
    CTreeMap<uintptr_t, uint32_t> m_created; // entry address (0: the container) -> uses
    CArray<CAudioProcessBase*> m_execution;
    bool m_cycle = false;
};

} // namespace zun
