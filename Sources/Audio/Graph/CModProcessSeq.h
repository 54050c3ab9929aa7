// A container holding an ordered series of child processes: its input feeds the
// first, each feeds the next, the last feeds its output; empty, it passes its
// input straight on. Children are spliced in and out one at a time while audio
// runs. A child whose creation fails is reported to the log and skipped: its
// slot stays (so positions keep their meaning) but is neither linked nor run.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CProcessChain.h"

namespace zun
{

struct CSeqEntry : CZunMemAllocator
{
    CSeqEntry() noexcept = default;
    CSeqEntry(const CSeqEntry&) = delete;
    CSeqEntry& operator=(const CSeqEntry&) = delete;
    ~CSeqEntry() { delete process; }

    CString name;                         // the child's name points here
    CAudioProcessBase* process = nullptr; // null when its creation failed
};

class CModProcessSeq : public CAudioProcessBase
{
public:
    CModProcessSeq() noexcept;
    // Destroys the children from last to first (the owner unlinked first).
    ~CModProcessSeq() override;

    [[nodiscard]] CError* init() override;
    // Audio thread.
    void reset() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    void unlink() override;

    // Audio thread (or set-up). Creates a child named "<own name>.<name>[counter]"
    // from def with element index `element` (-1: this process's own) and splices
    // it in at index. Returns whether a child was made; a failure is logged and
    // leaves an empty slot.
    bool insertProcess(int index, const char* name, const CAudioProcessDefBase* def, int32_t element = -1);
    // Audio thread (or set-up). Unsplices, unlinks and destroys the child at index.
    void removeProcess(int index);

    // The child insertProcess makes, on any thread: named "<ownerName>.<name>[number]"
    // (number < 0: none). A failure is logged, counted in failed, and leaves the
    // entry's process null.
    static CSeqEntry* makeEntry(const CString& ownerName, const char* name, const CAudioProcessDefBase* def,
                                int64_t number, CAudioProcessContext* context, uint32_t group,
                                uint32_t element, CAudioBufferPool* pool, int& failed);
    // Audio thread (or set-up). Splices a made entry in at index (the sequence owns it).
    void insertEntry(int index, CSeqEntry* entry);
    // Audio thread (or set-up). Unsplices and unlinks the child at index; the
    // caller owns the entry (null: no such index).
    CSeqEntry* takeEntry(int index);

    int entryCount() const noexcept { return m_entries.count(); }
    const CSeqEntry& entry(int index) const noexcept { return *m_entries[index]; }
    int failedCount() const noexcept { return m_failed; }
    CChainTail* tail() const noexcept { return m_chain.tail(); }

    bool numbering = true;
    uint32_t creationCounter = 0;

protected:
    CProcessChain m_chain;
    CArray<CSeqEntry*> m_entries; // owned
    int m_failed = 0;
};

} // namespace zun
