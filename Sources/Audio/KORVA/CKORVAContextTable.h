// The per-instance KORVA context: the instance's buffer pools by index (pool 0 is
// the process graph's), a free list of call frames, and the workspaces (the filter
// workspace holds the kernel sets that filter stages point at). Used by one thread
// at a time (the audio thread, or the set-up thread before processing); no lock.
#pragma once

#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;
class CKORVAContextTable;

class CKORVAContextWorkspace : public CCheckedObject
{
};

class CKORVAFilterWorkspace : public CKORVAContextWorkspace
{
public:
    explicit CKORVAFilterWorkspace(CKORVAContextTable* owner) noexcept
        : m_owner(owner)
    {
    }

    // The entry of id; a new one is all zero and the caller fills it. Entries never
    // move, so stages may keep pointers to them until the context is cleared.
    CKORVAKernelSet* findOrAddKernelSet(uint32_t id);
    CKORVAKernelSet* findKernelSet(uint32_t id) const noexcept;
    // The entry of id, filled with the given set when it is new.
    CKORVAKernelSet* kernelSet(uint32_t id, const CKORVAKernelSet& fill);
    int kernelSetCount() const noexcept { return m_sets.count(); }
    CKORVAContextTable* owner() const noexcept { return m_owner; }

private:
    CTreeMap<uint32_t, CKORVAKernelSet> m_sets;
    CKORVAContextTable* m_owner;
};

class CKORVAContextTable : public CZunMemAllocator
{
public:
    static constexpr uint32_t kFilterWorkspaceKey = 65535;

    CKORVAContextTable() noexcept = default;
    CKORVAContextTable(const CKORVAContextTable&) = delete;
    CKORVAContextTable& operator=(const CKORVAContextTable&) = delete;
    ~CKORVAContextTable() { clear(); }

    // The pool at index, created (empty) on first request.
    CAudioBufferPool* getPool(int index);
    int poolSlotCount() const noexcept { return m_pools.count(); }
    CAudioBufferPool* poolSlot(int index) const noexcept { return m_pools[index]; }

    CKORVAFilterWorkspace* getFilterWorkspace();
    int workspaceCount() const noexcept { return m_workspaces.count(); }
    bool hasWorkspace(uint32_t key) const noexcept { return m_workspaces.contains(key); }

    // Audio thread. Run an init or update kernel on a stage's state block with a
    // parameter block, or a process kernel; the buffers are pooled blocks, each
    // held by the frame for the call. No allocation once a frame exists.
    void runParamKernel(const CKORVAKernelRecord* record, uint32_t count, void* state, void* params,
                        double sampleRate) noexcept;
    void runSignalKernel(const CKORVAKernelRecord* record, uint32_t count, void* output, void* state,
                         void* input) noexcept;

    int freeFrameCount() const noexcept;

    // Destroys the workspaces, the frames and the pools (with their free blocks).
    void clear() noexcept;

private:
    CKORVACallFrame* takeFrame() noexcept;
    void finishCall(CKORVACallFrame* frame) noexcept;

    CArray<CAudioBufferPool*> m_pools;
    CKORVACallFrame* m_freeFrames = nullptr;
    CTreeMap<uint32_t, CKORVAContextWorkspace*> m_workspaces;
};

} // namespace zun
