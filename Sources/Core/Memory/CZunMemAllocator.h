// Pooled small-block allocator: 255 size classes of 16..4080 bytes with lock-free
// free lists, larger blocks from the system heap. Blocks are never returned to the
// system while the process runs, so allocation and release after warm-up are one
// lock-free list operation and safe on the audio thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer every pooled block is its own system allocation, so that
// overruns past the class size, double frees and leaks at exit are reported as they
// would be for malloc. The class records, tags and sizes stay as they are.
#if defined(__SANITIZE_ADDRESS__)
#define ZUN_POOL_VISIBLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUN_POOL_VISIBLE 1
#endif
#endif
#ifndef ZUN_POOL_VISIBLE
#define ZUN_POOL_VISIBLE 0
#endif

// Checked builds (sanitizers, debug) count the live blocks of every class.
#if ZUN_POOL_VISIBLE || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
#define ZUN_POOL_COUNTS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZUN_POOL_COUNTS 1
#endif
#endif
#ifndef ZUN_POOL_COUNTS
#define ZUN_POOL_COUNTS 0
#endif

namespace zun
{

class CZunMemAllocator
{
public:
    static constexpr int kClassCount = 255;
    static constexpr size_t kMaxPooledSize = 4080;
    static constexpr uint8_t kLargeTag = 255;
    // The byte two before a pooled block: set while the block sits on a free list,
    // so that a second release is caught in every build for one byte compare.
    static constexpr uint8_t kFreeMarker = 0xDF;
    static constexpr uint8_t kLiveMarker = 0x00;
    static constexpr bool kVisibleToSanitizers = ZUN_POOL_VISIBLE != 0;
    static constexpr bool kCountsLiveBlocks = ZUN_POOL_COUNTS != 0;

    // One size class. Any thread may pop and push; the grow lock is taken only to
    // add a chunk, by repeated try-lock while the free list is polled again.
    class CSizeClass
    {
    public:
        constexpr CSizeClass() = default;
        constexpr CSizeClass(size_t size, int index) { init(size, index); }

        constexpr void init(size_t size, int index)
        {
            classIndex = uint8_t(index);
            nextChunkBlocks = 4;
            stride = (size < 16 ? 16 : size & ~size_t(15)) + 16;
            chunkLimit = stride < 256 ? 512 : stride < 512 ? 256 : stride < 1024 ? 64 : 48;
        }

        void* pop() noexcept;
        void push(void* block) noexcept;
        // Slow path of an allocation: adds a chunk unless another thread does so first.
        void* allocChunk() noexcept;
        // Exit action: returns every chunk to the system heap, newest first.
        void freeChunks() noexcept;

        size_t blockSize() const noexcept { return stride - 16; }
        uint64_t blocksInNextChunk() const noexcept { return nextChunkBlocks; }
        int chunkCount() const noexcept;

    private:
        struct alignas(16) Head
        {
            void* first = nullptr;
            uint64_t tag = 0; // advanced by every change, against ABA
        };

        bool tryLock() noexcept;
        void unlock() noexcept;

        uint32_t growLock = 0;
        uint64_t chunkLimit = 0;
        uint64_t stride = 0;
        uint64_t nextChunkBlocks = 0;
        void* newestChunk = nullptr;
        Head head;
        uint8_t classIndex = 0;
    };

    // Class index for n bytes; kClassCount or more means a large block.
    static constexpr size_t classOf(size_t n) noexcept { return n == 0 ? 0 : (n + 15) / 16 - 1; }

    [[nodiscard]] static void* alloc(size_t n) noexcept;
    // Releases a block of this allocator; the block must not be null.
    static void free(void* block) noexcept;
    // Null block: a fresh allocation. Same usable size: the same block.
    [[nodiscard]] static void* realloc(void* block, size_t n) noexcept;
    [[nodiscard]] static void* allocLarge(size_t n) noexcept;
    // Bytes the caller may use in a block (its class size, or the large size).
    static size_t usableSize(const void* block) noexcept;
    static uint8_t tagOf(const void* block) noexcept { return static_cast<const uint8_t*>(block)[-1]; }

    // Blocks handed out and not yet released: of one tag (255: large blocks), or of
    // all. Counted only where kCountsLiveBlocks holds; 0 elsewhere.
    static int64_t liveBlocks(int tag) noexcept;
    static int64_t liveBlocks() noexcept;
    // Aborts with a line naming the block: a block released twice is a broken
    // invariant that would hand one block to two owners.
    [[noreturn]] static void reportDoubleFree(const void* block) noexcept;

    static void* operator new(size_t n) { return alloc(n); }
    static void* operator new[](size_t n) { return alloc(n); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept
    {
        if (p)
            free(p);
    }
    static void operator delete[](void* p) noexcept
    {
        if (p)
            free(p);
    }

private:
    static void countAlloc(size_t tag) noexcept;
    static void countFree(size_t tag) noexcept;
    static void* allocVisible(size_t n) noexcept;
    static void freeVisible(void* block) noexcept;
    static void freeLarge(void* block) noexcept;
};

extern std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> g_sizeClasses;

inline void* CZunMemAllocator::alloc(size_t n) noexcept
{
    if constexpr (kVisibleToSanitizers)
        return allocVisible(n);
    const size_t c = classOf(n);
    if (c >= size_t(kClassCount)) [[unlikely]]
        return allocLarge(n);
    void* block = g_sizeClasses[c].pop();
    if (!block) [[unlikely]]
        block = g_sizeClasses[c].allocChunk();
    if constexpr (kCountsLiveBlocks)
        countAlloc(c);
    return block;
}

inline void CZunMemAllocator::free(void* block) noexcept
{
    if constexpr (kVisibleToSanitizers)
        return freeVisible(block);
    const uint8_t tag = tagOf(block);
    if (tag == kLargeTag) [[unlikely]]
        return freeLarge(block);
    if (static_cast<const uint8_t*>(block)[-2] == kFreeMarker) [[unlikely]]
        reportDoubleFree(block);
    if constexpr (kCountsLiveBlocks)
        countFree(tag);
    g_sizeClasses[tag].push(block);
}

// Typed helpers for pool-allocated objects that do not derive from CZunMemAllocator.
template <typename T, typename... Args>
T* poolNew(Args&&... args)
{
    return new (CZunMemAllocator::alloc(sizeof(T))) T(static_cast<Args&&>(args)...);
}

template <typename T>
void poolDelete(T* p) noexcept
{
    if (!p)
        return;
    p->~T();
    CZunMemAllocator::free(p);
}

} // namespace zun

// zlib's allocation callbacks: a 32-bit product of items and size, by the pool's rule.
void* zlibAlloc(void* opaque, unsigned items, unsigned size);
void zlibFree(void* opaque, void* block);
