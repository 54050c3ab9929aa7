// Pooled allocator: 255 size classes of 16..4080 bytes, seven shared classes of
// larger blocks of doubling size up to 260 KiB (a spectrum of a 2^16-point FFT),
// anything larger from the system heap. Each thread keeps a short list of free
// blocks per small class and trades them with the class's shared lock-free list in
// batches, so that threads do not fight over one list head; a thread's blocks go
// back to the shared lists when it ends. The large classes have no thread cache
// (one lock-free exchange per allocation and release). Blocks are never returned
// to the system while the process runs, so allocation and release after warm-up
// are safe on the audio thread.
//
// The 16 bytes before a pooled block are its header: the link of the shared list
// (first word; written only while the block is free, read atomically, so that a
// thread that lost a race for the block reads nothing its new owner writes), the
// chain length while free or a large block's requested size while live (u32 at
// -8), the large class (-3), the free marker (-2) and the tag (-1).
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
    // Shared classes of large blocks: kLargeClassBase << i bytes for i below
    // kLargeClassCount. A block above kMaxLargePooledSize comes from the system heap.
    static constexpr int kLargeClassCount = 7;
    static constexpr size_t kLargeClassBase = 4096 + 64;
    static constexpr size_t kMaxLargePooledSize = kLargeClassBase << (kLargeClassCount - 1);
    // The large-class byte (-3) of a large block that came from the system heap.
    static constexpr uint8_t kHeapLarge = 0xFF;
    // The byte two before a pooled block: set while the block sits on a free list,
    // so that a second release is caught in every build for one byte compare.
    static constexpr uint8_t kFreeMarker = 0xDF;
    static constexpr uint8_t kLiveMarker = 0x00;
    static constexpr bool kVisibleToSanitizers = ZUN_POOL_VISIBLE != 0;
    static constexpr bool kCountsLiveBlocks = ZUN_POOL_COUNTS != 0;

    // One size class. Its shared free list is a lock-free stack of chains (blocks
    // linked through their first word; a chain's first block links to the next
    // chain through its header's link and carries the chain's length there too).
    // A new chunk's blocks are not linked up front: the chunk goes on a lock-free
    // stack of fresh chunks, and a thread that finds the free list empty cuts its
    // blocks from the front of the newest one, so that a chunk's pages become
    // resident only as its blocks are first used. Any thread may pop and push; the
    // grow lock is taken only to add a chunk, by repeated try-lock while the free
    // list is polled again.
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
            const uint64_t perPage = 4096 / stride;
            batch = uint32_t(perPage < 4 ? 4 : perPage > 32 ? 32 : perPage);
        }
        // A class of large blocks: tagged kLargeTag, its index in the large-class
        // byte, chunks of at most about 1 MiB (at least two blocks).
        constexpr void initLarge(size_t size, int index)
        {
            init(size, kLargeTag);
            largeIndex = uint8_t(index);
            const uint64_t fit = (uint64_t(1) << 20) / stride;
            chunkLimit = fit < 2 ? 2 : fit > 48 ? 48 : fit;
            nextChunkBlocks = chunkLimit < 4 ? chunkLimit : 4;
        }

        void* pop() noexcept;
        void push(void* block) noexcept;
        // A whole chain of free blocks (null when the list is empty) and its length.
        void* popChain(uint32_t& count) noexcept;
        // Blocks linked through their first word, the last linking to null.
        void pushChain(void* first, uint32_t count) noexcept;
        // Slow path of an allocation: adds a chunk unless another thread does so first.
        void* allocChunk() noexcept;
        // Exit action: returns every chunk to the system heap, newest first.
        void freeChunks() noexcept;

        size_t blockSize() const noexcept { return stride - 16; }
        // Blocks a thread takes from or gives back to the shared list at once.
        uint32_t batchSize() const noexcept { return batch; }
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
        // The free list's own chain, without cutting fresh blocks.
        void* popListChain(uint32_t& count) noexcept;
        // Up to want blocks cut from the newest fresh chunk, as a chain (null when
        // no fresh chunk has blocks left).
        void* cutFresh(uint32_t want, uint32_t& count) noexcept;

        uint32_t growLock = 0;
        uint64_t chunkLimit = 0;
        uint64_t stride = 0;
        uint64_t nextChunkBlocks = 0;
        void* newestChunk = nullptr;
        // The newest chunk that may still have blocks to cut.
        void* freshChunks = nullptr;
        Head head;
        uint32_t batch = 0;
        uint8_t classIndex = 0;
        uint8_t largeIndex = kHeapLarge;
    };

    // A thread's own free blocks, per class: a list through the blocks' first word.
    // Constant-initialised to empty lists with a limit of 0, so that a thread's
    // first allocation and release of a class take the slow path, which hooks the
    // thread's exit (where its blocks go back to the shared lists) and sets the limit.
    struct CThreadCache
    {
        struct Bin
        {
            void* first = nullptr;
            uint32_t count = 0;
            uint32_t limit = 0;
        };
        Bin bins[kClassCount];
        bool hooked = false;
    };

    // Class index for n bytes; kClassCount or more means a large block.
    static constexpr size_t classOf(size_t n) noexcept { return n == 0 ? 0 : (n + 15) / 16 - 1; }

    [[nodiscard]] static void* alloc(size_t n) noexcept;
    // Releases a block of this allocator; the block must not be null.
    static void free(void* block) noexcept;
    // Null block: a fresh allocation. Same usable size: the same block.
    [[nodiscard]] static void* realloc(void* block, size_t n) noexcept;
    [[nodiscard]] static void* allocLarge(size_t n) noexcept;
    // Bytes the caller may use in a block (its class size, or the requested size of
    // a large block).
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
    // Slow paths of the thread's cache: an empty list takes a batch from the shared
    // list (or a new chunk); a list over its limit gives a batch back.
    static void* refill(size_t c) noexcept;
    static void drain(size_t c) noexcept;
    static void* allocVisible(size_t n) noexcept;
    static void freeVisible(void* block) noexcept;
    static void freeLarge(void* block) noexcept;
};

extern std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> g_sizeClasses;
extern std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kLargeClassCount> g_largeClasses;
extern constinit thread_local CZunMemAllocator::CThreadCache t_poolCache;

inline void* CZunMemAllocator::alloc(size_t n) noexcept
{
    if constexpr (kVisibleToSanitizers)
        return allocVisible(n);
    const size_t c = classOf(n);
    if (c >= size_t(kClassCount)) [[unlikely]]
        return allocLarge(n);
    CThreadCache::Bin& bin = t_poolCache.bins[c];
    void* block = bin.first;
    if (block) [[likely]]
    {
        bin.first = *static_cast<void**>(block);
        --bin.count;
        static_cast<uint8_t*>(block)[-2] = kLiveMarker;
    }
    else
        block = refill(c);
    if constexpr (kCountsLiveBlocks)
        countAlloc(c);
    return block;
}

inline void CZunMemAllocator::free(void* block) noexcept
{
    if constexpr (kVisibleToSanitizers)
        return freeVisible(block);
    auto* b = static_cast<uint8_t*>(block);
    const uint8_t tag = b[-1];
    if (tag == kLargeTag) [[unlikely]]
        return freeLarge(block);
    if (b[-2] == kFreeMarker) [[unlikely]]
        reportDoubleFree(block);
    if constexpr (kCountsLiveBlocks)
        countFree(tag);
    b[-2] = kFreeMarker;
    CThreadCache::Bin& bin = t_poolCache.bins[tag];
    *static_cast<void**>(block) = bin.first;
    bin.first = block;
    if (++bin.count > bin.limit) [[unlikely]]
        drain(tag);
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
