// The per-instance pool of reference-counted sample blocks. Every buffer of the
// audio graph and every state or coefficient block of the kernels is one of these:
// the header in front of the data lets a holder keep only the data pointer.
// A pool and its blocks are used by one thread at a time (the instance's audio
// thread while processing runs): no locks and no atomics, by design. Another
// thread may make or retire blocks of the pool inside a CDetachedScope without
// touching its lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun
{

struct CAudioBufferPool
{
    static constexpr int kListCount = 129; // 128 lists in 512-byte steps, one for larger blocks
    static constexpr int kLargeList = 128;
    static constexpr int32_t kStep = 512;
    static constexpr int32_t kMaxListed = 65536;

    void* heads[kListCount]; // first free block of each list, or null
    double* zeros;           // the block of acquireZeros, the pool's reference; or null
    // The thread that runs the pool through the current host block (its thread
    // pointer; null between blocks), set by a CRunScope. Its acquires and last
    // releases take the lists without the thread-local check of CDetachedScope,
    // which in a loaded bundle is a call per block. Other threads read it
    // (relaxed) and compare it with their own: a live thread's pointer is no
    // other live thread's, and it is cleared before the block's thread may end.
    const void* runner;

    // Audio thread. A block of at least bytes (under 1 counts as 1) with
    // reference count 1; the contents are not cleared. After warm-up this is a
    // list pop.
    [[nodiscard]] static void* acquire(CAudioBufferPool* pool, int32_t bytes) noexcept;
    // Audio thread. One more holder.
    static void retain(void* data) noexcept { ++header(data)->refCount; }
    // Audio thread. One holder less; the last one returns the block to its list.
    // Inline: the graph lets go of a shared block per channel and process every
    // sub-block, which in small host blocks is most of its bookkeeping.
    static void release(void* data) noexcept
    {
        Header* h = header(data);
        if (h->refCount != 1)
        {
            --h->refCount;
            return;
        }
        releaseLast(data);
    }
    // Releases the block a pointer holds, nothing for null; the pointer stays.
    static void releaseRef(void* const* ref) noexcept
    {
        if (*ref)
            release(*ref);
    }

    // Audio thread. A block of at least bytes whose samples are all +0, marked so
    // that a sum may leave it out, with one reference for the caller. The pool
    // keeps one such block and hands it out again (inside a CDetachedScope, a new
    // one): a holder that would change a block in place, as a sole holder may,
    // copies a marked one instead.
    [[nodiscard]] static double* acquireZeros(CAudioBufferPool* pool, int32_t bytes) noexcept;
    [[nodiscard]] static bool holdsZeros(const void* data) noexcept
    {
        return (header(data)->flags & kZerosFlag) != 0;
    }

    static uint32_t refCount(const void* data) noexcept { return header(data)->refCount; }
    static int32_t capacity(const void* data) noexcept { return header(data)->capacity; }
    static int32_t listIndex(const void* data) noexcept { return header(data)->listIndex; }
    static CAudioBufferPool* owner(const void* data) noexcept { return header(data)->pool; }

    // Frees the raw allocation of every block on every list and of the zeros block,
    // and empties the lists.
    // Blocks still held are not reached: every holder releases before this.
    void freeBlocks() noexcept;

    // Marks the calling thread, while it lives, as one that does not run the pool:
    // a thread that prepares a piece of the graph for the audio thread, or frees
    // what the audio thread retired. acquire takes a new block from the allocator
    // (its owner is still the pool, so once the piece is handed over the audio
    // thread's last release puts it on the pool's list) and a last release gives
    // the block back to the allocator: neither reads nor writes the lists, which
    // the audio thread keeps using meanwhile. Reference counts stay plain, so a
    // block is used by one thread at a time: the hand-over publishes it (a release
    // store the other thread reads with acquire), and a retired piece holds no
    // block that the graph still shares. Scopes nest; stack only.
    class CDetachedScope
    {
    public:
        CDetachedScope() noexcept;
        ~CDetachedScope();
        CDetachedScope(const CDetachedScope&) = delete;
        CDetachedScope& operator=(const CDetachedScope&) = delete;
        static void* operator new(size_t) = delete;
        static void* operator new[](size_t) = delete;
    };
    // Whether the calling thread is inside a CDetachedScope.
    [[nodiscard]] static bool isDetached() noexcept;

    // The calling thread runs the pool until the scope ends (one host block):
    // nothing when it is inside a CDetachedScope, or when null. Stack only.
    class CRunScope
    {
    public:
        explicit CRunScope(CAudioBufferPool* pool) noexcept;
        ~CRunScope();
        CRunScope(const CRunScope&) = delete;
        CRunScope& operator=(const CRunScope&) = delete;
        static void* operator new(size_t) = delete;
        static void* operator new[](size_t) = delete;

    private:
        CAudioBufferPool* m_pool = nullptr;
        const void* m_before = nullptr;
    };
    // Whether the calling thread runs the pool through a CRunScope now.
    [[nodiscard]] static bool runsHere(const CAudioBufferPool* pool) noexcept;

private:
    struct Header
    {
        void* raw;
        CAudioBufferPool* pool;
        int32_t listIndex;
        int32_t capacity;
        uint32_t refCount;
        uint32_t flags;
    };
    static constexpr uint32_t kZerosFlag = 1;
    static_assert(sizeof(Header) == 32);

    static Header* header(void* data) noexcept { return static_cast<Header*>(data) - 1; }
    static const Header* header(const void* data) noexcept { return static_cast<const Header*>(data) - 1; }
    static void* allocBlock(CAudioBufferPool* pool, int32_t list, int32_t capacity) noexcept;
    static void releaseLast(void* data) noexcept;
};

} // namespace zun
