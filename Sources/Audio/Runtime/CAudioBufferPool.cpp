#include "Audio/Runtime/CAudioBufferPool.h"

#include "Core/Memory/CZunMemAllocator.h"

#include <cassert>
#include <cstring>

namespace zun
{

namespace
{

// Depth of the calling thread's CDetachedScopes; constinit, so reading it on the
// audio thread runs no initialiser.
constinit thread_local int t_detachedDepth = 0;

// The calling thread's pointer, which no other live thread shares; null where
// the build cannot read it (then no thread runs a pool through a CRunScope).
[[gnu::always_inline]] inline const void* threadSelf() noexcept
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    return __builtin_thread_pointer();
#else
    return nullptr;
#endif
}

[[gnu::always_inline]] inline bool runnerIsSelf(const CAudioBufferPool* pool) noexcept
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    return __atomic_load_n(&pool->runner, __ATOMIC_RELAXED) == threadSelf();
#else
    (void)pool;
    return false;
#endif
}

} // namespace

CAudioBufferPool::CRunScope::CRunScope(CAudioBufferPool* pool) noexcept
{
    const void* self = threadSelf();
    if (!pool || !self || t_detachedDepth != 0)
        return;
    m_pool = pool;
    m_before = __atomic_load_n(&pool->runner, __ATOMIC_RELAXED);
    __atomic_store_n(&pool->runner, self, __ATOMIC_RELAXED);
}

CAudioBufferPool::CRunScope::~CRunScope()
{
    if (m_pool)
        __atomic_store_n(&m_pool->runner, m_before, __ATOMIC_RELAXED);
}

bool CAudioBufferPool::runsHere(const CAudioBufferPool* pool) noexcept
{
    return pool && runnerIsSelf(pool);
}

CAudioBufferPool::CDetachedScope::CDetachedScope() noexcept
{
    ++t_detachedDepth;
}

CAudioBufferPool::CDetachedScope::~CDetachedScope()
{
    --t_detachedDepth;
}

bool CAudioBufferPool::isDetached() noexcept
{
    return t_detachedDepth != 0;
}

void* CAudioBufferPool::allocBlock(CAudioBufferPool* pool, int32_t list, int32_t capacity) noexcept
{
    const size_t rawSize = size_t(capacity) + 48;
    void* raw = rawSize <= CZunMemAllocator::kMaxPooledSize ? CZunMemAllocator::alloc(rawSize)
                                                            : CZunMemAllocator::allocLarge(rawSize);
    // 16-byte aligned data with the header right in front, inside capacity + 48 bytes.
    const uintptr_t data = ((reinterpret_cast<uintptr_t>(raw) + 32) & ~uintptr_t(15)) + 16;
    Header* h = reinterpret_cast<Header*>(data) - 1;
    h->raw = raw;
    h->pool = pool;
    h->listIndex = list;
    h->capacity = capacity;
    h->refCount = 1;
    h->flags = 0;
    return reinterpret_cast<void*>(data);
}

void* CAudioBufferPool::acquire(CAudioBufferPool* pool, int32_t bytes) noexcept
{
    // No list lies below the first: a size under one byte (an empty sub-block's)
    // would index before the pool and corrupt what is there.
    if (bytes < 1) [[unlikely]]
        bytes = 1;
    if (bytes <= kMaxListed)
    {
        const int32_t list = (bytes - 1) >> 9;
        // The running thread is never detached; only another one asks.
        if (!runnerIsSelf(pool) && t_detachedDepth != 0) [[unlikely]]
            return allocBlock(pool, list, ((bytes - 1) & ~(kStep - 1)) + kStep);
        if (void* head = pool->heads[list])
        {
            std::memcpy(&pool->heads[list], head, sizeof(void*));
            return head;
        }
        return allocBlock(pool, list, ((bytes - 1) & ~(kStep - 1)) + kStep);
    }
    if (!runnerIsSelf(pool) && t_detachedDepth != 0) [[unlikely]]
        return allocBlock(pool, kLargeList, bytes);
    if (void* head = pool->heads[kLargeList])
    {
        std::memcpy(&pool->heads[kLargeList], head, sizeof(void*));
        if (capacity(head) >= bytes)
            return head;
        CZunMemAllocator::free(header(head)->raw);
    }
    return allocBlock(pool, kLargeList, bytes);
}

void CAudioBufferPool::releaseLast(void* data) noexcept
{
    Header* h = header(data);
    assert(h->refCount == 1);
    if (!runnerIsSelf(h->pool) && t_detachedDepth != 0) [[unlikely]]
    {
        CZunMemAllocator::free(h->raw);
        return;
    }
    h->flags = 0;
    CAudioBufferPool* pool = h->pool;
    std::memcpy(data, &pool->heads[h->listIndex], sizeof(void*));
    pool->heads[h->listIndex] = data;
}

double* CAudioBufferPool::acquireZeros(CAudioBufferPool* pool, int32_t bytes) noexcept
{
    const auto make = [pool, bytes]
    {
        auto* b = static_cast<double*>(acquire(pool, bytes));
        std::memset(b, 0, size_t(capacity(b)));
        header(b)->flags |= kZerosFlag;
        return b;
    };
    if (!runnerIsSelf(pool) && t_detachedDepth != 0) [[unlikely]]
        return make();
    if (!pool->zeros || capacity(pool->zeros) < bytes)
    {
        if (pool->zeros)
            release(pool->zeros);
        pool->zeros = make();
    }
    retain(pool->zeros);
    return pool->zeros;
}

void CAudioBufferPool::freeBlocks() noexcept
{
    if (zeros)
    {
        release(zeros);
        zeros = nullptr;
    }
    for (void*& head : heads)
    {
        while (void* block = head)
        {
            std::memcpy(&head, block, sizeof(void*));
            CZunMemAllocator::free(header(block)->raw);
        }
    }
}

} // namespace zun
