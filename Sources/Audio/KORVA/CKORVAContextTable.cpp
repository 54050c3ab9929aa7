/*
 * Owns what one instance needs to run audio kernels: buffer pools, reusable call frames and the
 * workspace of kernel sets. Pools and the workspace are created on first request and live until
 * clear. A kernel call takes a frame, retains its buffers, runs the record's function and passes
 * the frame to finishCall, which releases the buffers and puts the frame on the free list for the
 * next call.
 */
#include "Audio/KORVA/CKORVAContextTable.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cmath>
#include <cstring>

namespace zun
{

int32_t korvaRampLength(double seconds, double sampleRate) noexcept
{
    // A product of 2.5 gives 3 and -2.5 gives -3; it has to fit in an int32_t after rounding.
    const double v = seconds * sampleRate;
    return int32_t(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

CKORVAKernelSet* CKORVAFilterWorkspace::findOrAddKernelSet(uint32_t id)
{
    return &m_sets[id]; // a new node's value is zero-initialised
}

CKORVAKernelSet* CKORVAFilterWorkspace::findKernelSet(uint32_t id) const noexcept
{
    auto* node = m_sets.find(id);
    return node ? &node->value : nullptr;
}

CKORVAKernelSet* CKORVAFilterWorkspace::kernelSet(uint32_t id, const CKORVAKernelSet& fill)
{
    // An existing entry wins and fill is ignored, so stages that already point at the entry never
    // see it change here.
    if (CKORVAKernelSet* existing = findKernelSet(id))
        return existing;
    CKORVAKernelSet* set = findOrAddKernelSet(id);
    *set = fill;
    return set;
}

CAudioBufferPool* CKORVAContextTable::getPool(int index)
{
    if (index >= m_pools.count())
    {
        const int old = m_pools.count();
        m_pools.setCountUninitialised(index + 1);
        // The new slots hold no defined value until they are nulled. Asking for index 3 with one
        // slot present nulls slots 1 to 3, but only slot 3 gets a pool below.
        for (int i = old; i <= index; ++i)
            m_pools[i] = nullptr;
    }
    if (!m_pools[index])
    {
        auto* pool = static_cast<CAudioBufferPool*>(CZunMemAllocator::alloc(sizeof(CAudioBufferPool)));
        // No constructor runs; the zeroed memory is the empty pool. Each pool has its own block,
        // so its address stays the same when the array grows.
        std::memset(pool, 0, sizeof(CAudioBufferPool));
        m_pools[index] = pool;
    }
    return m_pools[index];
}

CKORVAFilterWorkspace* CKORVAContextTable::getFilterWorkspace()
{
    CKORVAContextWorkspace*& slot = m_workspaces[kFilterWorkspaceKey];
    if (auto* existing = static_cast<CKORVAFilterWorkspace*>(slot))
        return existing;
    auto* workspace = new CKORVAFilterWorkspace(this);
    slot = workspace;
    return workspace;
}

// A recycled frame keeps the values of its last call, so the caller must set every field its
// kernel reads. runSignalKernel, for one, leaves scalar as it was.
CKORVACallFrame* CKORVAContextTable::takeFrame() noexcept
{
    CKORVACallFrame* frame = m_freeFrames;
    if (frame)
    {
        m_freeFrames = frame->next;
        return frame;
    }
    return poolNew<CKORVACallFrame>();
}

void CKORVAContextTable::finishCall(CKORVACallFrame* frame) noexcept
{
    if (frame->doneFlags)
    {
        for (int i = 0; i < 2; ++i)
            if (frame->doneFlags[i])
                *frame->doneFlags[i] = 1;
        // Cleared so that the frame's next call does not set these flags again.
        frame->doneFlags = nullptr;
    }
    // The count comes from the record, so it must match the number of buffers the caller retained:
    // 2 in runParamKernel and 3 in runSignalKernel.
    for (uint32_t i = 0; i < frame->record->bufferCount; ++i)
        CAudioBufferPool::release(frame->held[i]);
    frame->next = m_freeFrames;
    m_freeFrames = frame;
}

void CKORVAContextTable::runParamKernel(const CKORVAKernelRecord* record, uint32_t count, void* state,
                                        void* params, double sampleRate) noexcept
{
    CKORVACallFrame* frame = takeFrame();
    frame->record = record;
    frame->count = count;
    frame->scalar = sampleRate;
    void* buffers[2] = {state, params};
    for (int i = 0; i < 2; ++i)
    {
        CAudioBufferPool::retain(buffers[i]);
        frame->held[i] = buffers[i];
        frame->args[i] = static_cast<double*>(buffers[i]);
    }
    record->kernel(frame);
    finishCall(frame);
}

void CKORVAContextTable::runSignalKernel(const CKORVAKernelRecord* record, uint32_t count, void* output,
                                         void* state, void* input) noexcept
{
    CKORVACallFrame* frame = takeFrame();
    frame->record = record;
    frame->count = count;
    void* buffers[3] = {output, state, input};
    for (int i = 0; i < 3; ++i)
    {
        CAudioBufferPool::retain(buffers[i]);
        frame->held[i] = buffers[i];
        frame->args[i] = static_cast<double*>(buffers[i]);
    }
    record->kernel(frame);
    finishCall(frame);
}

int CKORVAContextTable::freeFrameCount() const noexcept
{
    int n = 0;
    for (const CKORVACallFrame* f = m_freeFrames; f; f = f->next)
        ++n;
    return n;
}

void CKORVAContextTable::clear() noexcept
{
    // The map holds plain pointers, so the workspaces are deleted before it is emptied. Pointers
    // to kernel sets end here, and stages must not use them afterwards.
    for (auto& node : m_workspaces)
        delete node.value;
    m_workspaces.clear();
    while (CKORVACallFrame* frame = m_freeFrames)
    {
        m_freeFrames = frame->next;
        poolDelete(frame);
    }
    for (int i = m_pools.count() - 1; i >= 0; --i)
    {
        if (CAudioBufferPool* pool = m_pools[i])
        {
            // The blocks go first, while the pool that tracks them still exists. Users of a pool,
            // such as convolver stages, must be torn down before this.
            pool->freeBlocks();
            CZunMemAllocator::free(pool);
        }
    }
    m_pools.clear();
}

} // namespace zun
