// Pooled small-block allocator: 255 size classes of 16..4080 bytes with lock-free
// free lists, larger blocks from the system heap. Blocks are never returned to the
// system while the process runs, so allocation and release after warm-up are one
// lock-free list operation and safe on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zun
{

class CZunMemAllocator
{
public:
    static constexpr int kClassCount = 255;
    static constexpr size_t kMaxPooledSize = 4080;
    static constexpr uint8_t kLargeTag = 255;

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
};

extern std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> g_sizeClasses;

inline void* CZunMemAllocator::alloc(size_t n) noexcept
{
    const size_t c = classOf(n);
    if (c >= size_t(kClassCount)) [[unlikely]]
        return allocLarge(n);
    if (void* block = g_sizeClasses[c].pop()) [[likely]]
        return block;
    return g_sizeClasses[c].allocChunk();
}

inline void CZunMemAllocator::free(void* block) noexcept
{
    const uint8_t tag = tagOf(block);
    if (tag == kLargeTag) [[unlikely]]
    {
        const uint8_t* b = static_cast<uint8_t*>(block);
        ::free(const_cast<uint8_t*>(b - 10 - b[-10]));
        return;
    }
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
