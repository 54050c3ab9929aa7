#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Memory/CZunMemAllocatorChecks.h"
#include "Core/Memory/CZunMemReserve.h"
#include "Core/Threads/CMutex.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <cstring>

#if ZUN_POOL_VISIBLE
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned past their link word so that AddressSanitizer still
// sees use after release inside the pool.
#define ZUN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZUN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZUN_POISON(p, n) ((void)(p), (void)(n))
#define ZUN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zun
{

namespace
{

constexpr std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> makeClasses()
{
    std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> table{};
    for (int i = 0; i < CZunMemAllocator::kClassCount; ++i)
        table[size_t(i)].init(size_t(16) * size_t(i + 1), i);
    return table;
}

constexpr std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kLargeClassCount> makeLargeClasses()
{
    std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kLargeClassCount> table{};
    for (int i = 0; i < CZunMemAllocator::kLargeClassCount; ++i)
        table[size_t(i)].initLarge(CZunMemAllocator::kLargeClassBase << i, i);
    return table;
}

// A spectrum frame of the largest analyser FFT (2^16 points) fits the largest class.
static_assert(CZunMemAllocator::kMaxLargePooledSize >= ((1u << 16) / 2 + 1) * sizeof(double));

// The large class for n bytes (n above kMaxPooledSize), or -1 above the largest.
int largeClassOf(size_t n) noexcept
{
    for (int i = 0; i < CZunMemAllocator::kLargeClassCount; ++i)
        if (n <= (CZunMemAllocator::kLargeClassBase << i))
            return i;
    return -1;
}

[[noreturn]] void outOfMemory(size_t bytes)
{
    // Callers never test for null: continuing would corrupt memory somewhere else.
    std::fprintf(stderr, "zun: out of memory allocating %zu bytes\n", bytes);
    std::abort();
}

using U128 = unsigned __int128;

// Backs off after a lost race so that contending threads stop stealing the
// head's cache line from each other.
inline void backOff(unsigned& spins) noexcept
{
    for (unsigned i = 0; i < spins; ++i)
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    if (spins < 64)
        spins *= 2;
}

// A chain's first block links to the next chain through the first word of its
// header. No owner writes there, and every access is atomic: a thread that read
// the list head before another took the block reads a stale link at worst, and
// its compare-and-swap then fails on the head's tag.
inline void** chainLinkOf(void* block) noexcept
{
    return reinterpret_cast<void**>(static_cast<uint8_t*>(block) - 16);
}

inline void* chainNext(void* block) noexcept
{
    return __atomic_load_n(chainLinkOf(block), __ATOMIC_RELAXED);
}

inline void setChainNext(void* block, void* next) noexcept
{
    __atomic_store_n(chainLinkOf(block), next, __ATOMIC_RELAXED);
}

// Read and written only by the thread that holds the chain.
inline uint32_t chainLength(const void* block) noexcept
{
    uint32_t n;
    std::memcpy(&n, static_cast<const uint8_t*>(block) - 8, 4);
    return n;
}

inline void setChainLength(void* block, uint32_t n) noexcept
{
    std::memcpy(static_cast<uint8_t*>(block) - 8, &n, 4);
}

inline void* nextInList(void* block) noexcept
{
    return *static_cast<void**>(block);
}

} // namespace

// Constant-initialised, so the pool works before any dynamic initialiser runs;
// the load-time start-up may run init again with the same values.
constinit std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kClassCount> g_sizeClasses =
    makeClasses();

constinit std::array<CZunMemAllocator::CSizeClass, CZunMemAllocator::kLargeClassCount> g_largeClasses =
    makeLargeClasses();

// Trivially destroyed, so that reaching it costs no guard; a thread's exit is
// hooked through a thread-specific key instead (see hookThreadExit).
constinit thread_local CZunMemAllocator::CThreadCache t_poolCache;

namespace
{

// The reserve of one class (CZunMemReserve), on a line of its own: the free count
// changes with every exchange on the class's shared list.
struct alignas(64) ClassReserve
{
    std::atomic<int64_t> free{0};
    std::atomic<int64_t> target{0};
};

constinit ClassReserve g_reserve[CZunMemUsage::kCount];
std::atomic<bool> g_reserveDepleted{false};
std::atomic<uint64_t> g_realtimeGrowths{0};
constinit thread_local bool t_realtime = false;
// Set around a growth that must not take blocks from the shared list.
constinit thread_local bool t_growNow = false;
// Blocks a forced growth's chunk holds at least (a top-up's whole shortfall).
constinit thread_local uint64_t t_growBlocks = 0;
// Blocks this thread took from the shared lists (or new chunks) and gave back,
// per class: what CZunMemUsageRecorder counts from.
constinit thread_local int64_t t_pulled[CZunMemUsage::kCount] = {};
constinit thread_local int64_t t_given[CZunMemUsage::kCount] = {};
constinit thread_local CZunMemUsageRecorder* t_recorder = nullptr;

// After the thread's blocks of class i changed on a slow path.
inline void noteRecorded(size_t i) noexcept
{
    if (CZunMemUsageRecorder* r = t_recorder)
        r->noteClass(int(i));
}

// Private classes (tests make their own) keep no reserve.
ClassReserve* reserveOf(const CZunMemAllocator::CSizeClass* cls) noexcept
{
    const auto at = reinterpret_cast<uintptr_t>(cls);
    const auto small = reinterpret_cast<uintptr_t>(g_sizeClasses.data());
    const auto large = reinterpret_cast<uintptr_t>(g_largeClasses.data());
    constexpr size_t kSize = sizeof(CZunMemAllocator::CSizeClass);
    if (at >= small && at < small + kSize * CZunMemAllocator::kClassCount)
        return &g_reserve[(at - small) / kSize];
    if (at >= large && at < large + kSize * CZunMemAllocator::kLargeClassCount)
        return &g_reserve[CZunMemUsage::kFirstLarge + (at - large) / kSize];
    return nullptr;
}

// A thread other than a real-time one leaves the last free blocks of a class with
// a reserve to the real-time threads and grows the class instead.
bool leavesReserve(const ClassReserve& r) noexcept
{
    if (t_realtime)
        return false;
    const int64_t target = r.target.load(std::memory_order_relaxed);
    return target > 0 && r.free.load(std::memory_order_relaxed) <= target;
}

// After a real-time thread took blocks: below the reserve, the main thread tops up.
void noteRealtimeTake(const ClassReserve& r) noexcept
{
    if (t_realtime && r.free.load(std::memory_order_relaxed) < r.target.load(std::memory_order_relaxed))
        g_reserveDepleted.store(true, std::memory_order_relaxed);
}

// The front of every chunk: the link to the class's previous chunk (for
// freeChunks), its place on the class's stack of fresh chunks, and how many of
// its blocks were cut. Its first block's header follows.
struct ChunkFront
{
    void* previous;
    void* nextFresh;
    uint64_t cut; // advanced atomically past the blocks handed out
    uint64_t count;
};

inline uint8_t* firstBlockOf(void* chunk) noexcept
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(chunk) + sizeof(ChunkFront) + 31) &
                                      ~uintptr_t(15));
}

// A chunk for the class without first looking at its free list.
void* growNow(CZunMemAllocator::CSizeClass& cls) noexcept
{
    t_growNow = true;
    void* block = cls.allocChunk();
    t_growNow = false;
    return block;
}

} // namespace

bool CZunMemAllocator::CSizeClass::tryLock() noexcept
{
    uint32_t expected = 0;
    return __atomic_compare_exchange_n(&growLock, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

void CZunMemAllocator::CSizeClass::unlock() noexcept
{
    __atomic_store_n(&growLock, 0u, __ATOMIC_RELEASE);
}

void* CZunMemAllocator::CSizeClass::popChain(uint32_t& count) noexcept
{
    if (void* first = popListChain(count))
        return first;
    return cutFresh(batch, count);
}

void* CZunMemAllocator::CSizeClass::cutFresh(uint32_t want, uint32_t& count) noexcept
{
    for (;;)
    {
        void* top = __atomic_load_n(&freshChunks, __ATOMIC_ACQUIRE);
        if (!top)
            return nullptr;
        auto* front = static_cast<ChunkFront*>(top);
        // Each thread owns the blocks its advance passed over.
        const uint64_t k = __atomic_fetch_add(&front->cut, uint64_t(want), __ATOMIC_RELAXED);
        if (k < front->count)
        {
            const uint64_t end = k + want < front->count ? k + want : front->count;
            uint8_t* first = firstBlockOf(front);
            for (uint64_t j = k; j < end; ++j)
            {
                uint8_t* block = first + stride * j;
                block[-1] = classIndex;
                block[-2] = kFreeMarker;
                block[-3] = largeIndex;
                ZUN_POISON(block + 16, blockSize() - 16);
                void* next = j + 1 < end ? block + stride : nullptr;
                std::memcpy(block, &next, sizeof(void*));
            }
            count = uint32_t(end - k);
            if (ClassReserve* r = reserveOf(this))
                r->free.fetch_sub(count, std::memory_order_relaxed);
            return first + stride * k;
        }
        // Used up: off the stack, unless another thread took it off first. A chunk
        // goes on the stack once only, so the exchange cannot mistake a later
        // head for this one.
        void* next = __atomic_load_n(&front->nextFresh, __ATOMIC_RELAXED);
        (void)__atomic_compare_exchange_n(&freshChunks, &top, next, false, __ATOMIC_ACQ_REL,
                                          __ATOMIC_ACQUIRE);
    }
}

void* CZunMemAllocator::CSizeClass::popListChain(uint32_t& count) noexcept
{
    U128* h = reinterpret_cast<U128*>(&head);
    for (unsigned spins = 1;; backOff(spins))
    {
        // Two plain loads may tear; a torn pair never matches the head, so the CAS fails.
        Head old;
        old.tag = __atomic_load_n(&head.tag, __ATOMIC_ACQUIRE);
        old.first = __atomic_load_n(&head.first, __ATOMIC_ACQUIRE);
        if (!old.first)
            return nullptr;
        // Blocks stay mapped for the life of the process, and the link sits in the
        // header, so reading it for a block that another thread took meanwhile is
        // harmless.
        Head next{chainNext(old.first), old.tag + 1};
        U128 expected, desired;
        std::memcpy(&expected, &old, 16);
        std::memcpy(&desired, &next, 16);
        if (__sync_bool_compare_and_swap(h, expected, desired))
        {
            count = chainLength(old.first);
            if (ClassReserve* r = reserveOf(this))
                r->free.fetch_sub(count, std::memory_order_relaxed);
            return old.first;
        }
    }
}

void CZunMemAllocator::CSizeClass::pushChain(void* first, uint32_t count) noexcept
{
    setChainLength(first, count);
    U128* h = reinterpret_cast<U128*>(&head);
    for (unsigned spins = 1;; backOff(spins))
    {
        Head old;
        old.tag = __atomic_load_n(&head.tag, __ATOMIC_ACQUIRE);
        old.first = __atomic_load_n(&head.first, __ATOMIC_ACQUIRE);
        setChainNext(first, old.first);
        Head next{first, old.tag + 1};
        U128 expected, desired;
        std::memcpy(&expected, &old, 16);
        std::memcpy(&desired, &next, 16);
        if (__sync_bool_compare_and_swap(h, expected, desired))
        {
            if (ClassReserve* r = reserveOf(this))
                r->free.fetch_add(count, std::memory_order_relaxed);
            return;
        }
    }
}

void* CZunMemAllocator::CSizeClass::pop() noexcept
{
    uint32_t count = 0;
    void* block = popListChain(count);
    if (!block)
        block = cutFresh(1, count);
    if (!block)
        return nullptr;
    if (count > 1)
        pushChain(nextInList(block), count - 1);
    ZUN_UNPOISON(block, blockSize());
    static_cast<uint8_t*>(block)[-2] = kLiveMarker;
    return block;
}

void CZunMemAllocator::CSizeClass::push(void* block) noexcept
{
    ZUN_POISON(static_cast<char*>(block) + 16, blockSize() - 16);
    static_cast<uint8_t*>(block)[-2] = kFreeMarker;
    *static_cast<void**>(block) = nullptr;
    pushChain(block, 1);
}

void* CZunMemAllocator::CSizeClass::allocChunk() noexcept
{
    // A forced growth (a top-up, or a thread that leaves the reserve alone) takes
    // its chunk from the heap before the lock, so that nobody spins on the lock
    // while the heap works; its size is read again under the lock to advance it.
    const bool forced = t_growNow;
    uint64_t count = 0;
    uint8_t* chunk = nullptr;
    // The chunk's first word links to the previous chunk; the first block's header
    // starts after it.
    const auto takeChunk = [this, &count, &chunk]
    {
        const size_t bytes = size_t(stride * count + sizeof(ChunkFront) + 32);
        chunk = static_cast<uint8_t*>(std::malloc(bytes));
        if (!chunk)
            outOfMemory(bytes);
        if (t_realtime)
        {
            g_realtimeGrowths.fetch_add(1, std::memory_order_relaxed);
            g_reserveDepleted.store(true, std::memory_order_relaxed);
        }
    };
    if (forced)
    {
        count = __atomic_load_n(&nextChunkBlocks, __ATOMIC_RELAXED);
        if (count < t_growBlocks)
            count = t_growBlocks;
        takeChunk();
    }
    while (!tryLock())
    {
        if (!forced)
            if (void* block = pop())
                return block;
        spinPause();
    }
    if (!forced)
    {
        // Another thread may have grown the class between our pop and the lock.
        if (void* block = pop())
        {
            unlock();
            return block;
        }
        count = nextChunkBlocks;
        takeChunk();
    }
    auto* front = reinterpret_cast<ChunkFront*>(chunk);
    front->previous = newestChunk;
    newestChunk = chunk;
    front->count = count;
    __atomic_store_n(&front->cut, uint64_t(1), __ATOMIC_RELAXED);

    uint8_t* first = firstBlockOf(front);
    first[-1] = classIndex;
    first[-2] = kLiveMarker; // fresh heap bytes could read as the free marker
    first[-3] = largeIndex;
    // The other blocks are cut when first wanted: their pages stay untouched
    // until then.
    if (count > 1)
    {
        void* top = __atomic_load_n(&freshChunks, __ATOMIC_RELAXED);
        do
            __atomic_store_n(&front->nextFresh, top, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(&freshChunks, &top, static_cast<void*>(chunk), true,
                                            __ATOMIC_RELEASE, __ATOMIC_RELAXED));
        if (ClassReserve* r = reserveOf(this))
            r->free.fetch_add(int64_t(count - 1), std::memory_order_relaxed);
    }
    if (const uint64_t next = nextChunkBlocks; next < chunkLimit)
        __atomic_store_n(&nextChunkBlocks, next + (next * 10) / 16, __ATOMIC_RELAXED);
    unlock();
    return first;
}

void CZunMemAllocator::CSizeClass::freeChunks() noexcept
{
    void* chunk = newestChunk;
    while (chunk)
    {
        void* previous;
        std::memcpy(&previous, chunk, sizeof(void*));
        std::free(chunk);
        chunk = previous;
    }
    newestChunk = nullptr;
    freshChunks = nullptr;
    head = Head{};
    nextChunkBlocks = 4;
    if (ClassReserve* r = reserveOf(this))
        r->free.store(0, std::memory_order_relaxed);
    // The calling thread (the one running the exit actions) must not hand out
    // blocks of the chunks just freed. Other threads have ended by then.
    if (classIndex < kClassCount && this == &g_sizeClasses[classIndex])
        t_poolCache.bins[classIndex] = CThreadCache::Bin{};
}

int CZunMemAllocator::CSizeClass::chunkCount() const noexcept
{
    int n = 0;
    for (void* chunk = newestChunk; chunk; std::memcpy(&chunk, chunk, sizeof(void*)))
        ++n;
    return n;
}

namespace
{

// Gives every block of the thread's cache back to the shared lists, in batches.
void flushThreadCache(CZunMemAllocator::CThreadCache& cache) noexcept
{
    for (int c = 0; c < CZunMemAllocator::kClassCount; ++c)
    {
        CZunMemAllocator::CThreadCache::Bin& bin = cache.bins[c];
        CZunMemAllocator::CSizeClass& cls = g_sizeClasses[size_t(c)];
        while (bin.first)
        {
            void* first = bin.first;
            void* last = first;
            uint32_t n = 1;
            while (n < cls.batchSize() && nextInList(last))
            {
                last = nextInList(last);
                ++n;
            }
            bin.first = nextInList(last);
            *static_cast<void**>(last) = nullptr;
            cls.pushChain(first, n);
            t_given[c] += n;
        }
        // A limit of 0 sends any later release through the slow path, which hooks
        // the exit again (key destructors are repeated while values are set).
        bin = CZunMemAllocator::CThreadCache::Bin{};
    }
}

pthread_key_t g_exitKey;
pthread_once_t g_exitKeyOnce = PTHREAD_ONCE_INIT;
bool g_exitKeyMade = false;

void threadEnded(void* cache)
{
    auto* c = static_cast<CZunMemAllocator::CThreadCache*>(cache);
    c->hooked = false;
    flushThreadCache(*c);
}

// The key's destructor lives in this module: the key goes before the module is
// unloaded, so that no thread ending later calls into unmapped code.
struct ExitKeyOwner
{
    ~ExitKeyOwner()
    {
        if (g_exitKeyMade)
            pthread_key_delete(g_exitKey);
        g_exitKeyMade = false;
    }
} g_exitKeyOwner;

void hookThreadExit() noexcept
{
    CZunMemAllocator::CThreadCache& cache = t_poolCache;
    if (cache.hooked)
        return;
    pthread_once(&g_exitKeyOnce, [] { g_exitKeyMade = pthread_key_create(&g_exitKey, &threadEnded) == 0; });
    // Without a key (none left) the thread's blocks stay in its cache when it ends.
    if (g_exitKeyMade)
        pthread_setspecific(g_exitKey, &cache);
    cache.hooked = true;
}

} // namespace

void* CZunMemAllocator::refill(size_t c) noexcept
{
    hookThreadExit();
    CSizeClass& cls = g_sizeClasses[c];
    CThreadCache::Bin& bin = t_poolCache.bins[c];
    bin.limit = 2 * cls.batchSize();
    ClassReserve& r = g_reserve[c];
    if (leavesReserve(r))
    {
        ++t_pulled[c];
        noteRecorded(c);
        return growNow(cls);
    }
    uint32_t count = 0;
    void* block = cls.popChain(count);
    if (!block)
    {
        ++t_pulled[c];
        noteRecorded(c);
        return cls.allocChunk();
    }
    noteRealtimeTake(r);
    t_pulled[c] += count;
    bin.first = nextInList(block);
    bin.count = count - 1;
    noteRecorded(c);
    static_cast<uint8_t*>(block)[-2] = kLiveMarker;
    return block;
}

void CZunMemAllocator::drain(size_t c) noexcept
{
    hookThreadExit();
    CSizeClass& cls = g_sizeClasses[c];
    CThreadCache::Bin& bin = t_poolCache.bins[c];
    bin.limit = 2 * cls.batchSize();
    if (bin.count <= bin.limit)
        return;
    // The most recently released blocks stay (their memory is warm); the oldest
    // batch goes back.
    const uint32_t keep = bin.count - cls.batchSize();
    void* last = bin.first;
    for (uint32_t i = 1; i < keep; ++i)
        last = nextInList(last);
    void* given = nextInList(last);
    *static_cast<void**>(last) = nullptr;
    cls.pushChain(given, cls.batchSize());
    t_given[c] += cls.batchSize();
    bin.count = keep;
}

#if ZUN_POOL_COUNTS
namespace
{
std::atomic<int64_t> g_liveBlocks[256];
}

void CZunMemAllocator::countAlloc(size_t tag) noexcept
{
    g_liveBlocks[tag].fetch_add(1, std::memory_order_relaxed);
}

void CZunMemAllocator::countFree(size_t tag) noexcept
{
    g_liveBlocks[tag].fetch_sub(1, std::memory_order_relaxed);
}

int64_t CZunMemAllocator::liveBlocks(int tag) noexcept
{
    return g_liveBlocks[uint8_t(tag)].load(std::memory_order_relaxed);
}

int64_t CZunMemAllocator::liveBlocks() noexcept
{
    int64_t n = 0;
    for (const auto& count : g_liveBlocks)
        n += count.load(std::memory_order_relaxed);
    return n;
}
#else
void CZunMemAllocator::countAlloc(size_t) noexcept {}
void CZunMemAllocator::countFree(size_t) noexcept {}
int64_t CZunMemAllocator::liveBlocks(int) noexcept
{
    return 0;
}
int64_t CZunMemAllocator::liveBlocks() noexcept
{
    return 0;
}
#endif

void CZunMemAllocator::reportDoubleFree(const void* block) noexcept
{
    const uint8_t tag = tagOf(block);
    std::fprintf(stderr, "zun: double free of pooled block %p (class %u, %zu bytes)\n", block, unsigned(tag),
                 size_t(16) * (tag + 1u));
    std::abort();
}

namespace
{
thread_local bool t_passingThrough = false;
}

bool poolIsPassingThrough() noexcept
{
    return t_passingThrough;
}

void* CZunMemAllocator::allocVisible(size_t n) noexcept
{
    const size_t c = classOf(n);
    if (c >= size_t(kClassCount))
        return allocLarge(n);
    // The block keeps its class's size exactly, so the sanitizer's red zone starts
    // where the class ends; the 16 bytes before it carry the marker and the tag.
    const size_t bytes = size_t(16) * (c + 1) + 16;
    // The fences keep the compiler from dropping the flag around a call it knows
    // touches no program memory; the heap's hooks read it meanwhile.
    t_passingThrough = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    auto* base = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_passingThrough = false;
    if (!base)
        outOfMemory(bytes);
    base[14] = kLiveMarker;
    base[15] = uint8_t(c);
    countAlloc(c);
    ++t_pulled[c];
    noteRecorded(c);
    return base + 16;
}

void CZunMemAllocator::freeVisible(void* block) noexcept
{
    auto* b = static_cast<uint8_t*>(block);
#if ZUN_POOL_VISIBLE
    // A block released before is poisoned: the system heap's own report then names
    // the double free with the stacks of both releases.
    if (__asan_address_is_poisoned(b - 1))
    {
        std::free(b - 16);
        return;
    }
#endif
    const uint8_t tag = tagOf(block);
    if (tag == kLargeTag)
        return freeLarge(block);
    countFree(tag);
    ++t_given[tag];
    std::free(b - 16);
}

void CZunMemAllocator::freeLarge(void* block) noexcept
{
    auto* b = static_cast<uint8_t*>(block);
    const uint8_t large = b[-3];
    if (large != kHeapLarge)
    {
        if (b[-2] == kFreeMarker) [[unlikely]]
            reportDoubleFree(block);
        countFree(kLargeTag);
        g_largeClasses[large].push(block);
        ++t_given[CZunMemUsage::kFirstLarge + large];
        return;
    }
    countFree(kLargeTag);
    if constexpr (kVisibleToSanitizers)
    {
        uint64_t size;
        std::memcpy(&size, b - 16, 8);
        if (const int pooled = largeClassOf(size_t(size)); pooled >= 0)
            ++t_given[CZunMemUsage::kFirstLarge + pooled];
    }
    std::free(b - b[-4]);
}

void* CZunMemAllocator::allocLarge(size_t n) noexcept
{
    const int large = largeClassOf(n);
    if constexpr (!kVisibleToSanitizers)
    {
        if (large >= 0)
        {
            CSizeClass& cls = g_largeClasses[size_t(large)];
            ClassReserve& r = g_reserve[CZunMemUsage::kFirstLarge + large];
            void* pooled = leavesReserve(r) ? growNow(cls) : cls.pop();
            if (pooled)
                noteRealtimeTake(r);
            else
                pooled = cls.allocChunk();
            ++t_pulled[CZunMemUsage::kFirstLarge + large];
            noteRecorded(size_t(CZunMemUsage::kFirstLarge + large));
            const uint32_t size = uint32_t(n);
            std::memcpy(static_cast<uint8_t*>(pooled) - 8, &size, 4);
            countAlloc(kLargeTag);
            return pooled;
        }
    }
    countAlloc(kLargeTag);
    // Under AddressSanitizer a block of a large class is its own heap block, as a
    // small class's is, and counts as pooled for the allocation probes.
    const bool pooled = kVisibleToSanitizers && large >= 0;
    if (pooled)
    {
        t_passingThrough = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    auto* base = static_cast<uint8_t*>(std::malloc(n + 32));
    if (pooled)
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_passingThrough = false;
        ++t_pulled[CZunMemUsage::kFirstLarge + large];
        noteRecorded(size_t(CZunMemUsage::kFirstLarge + large));
    }
    if (!base)
        outOfMemory(n + 32);
    // 16 to 31 bytes in, so that the whole header lies inside the heap block.
    uint8_t* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + 31) & ~uintptr_t(15));
    const uint64_t size = n;
    std::memcpy(block - 16, &size, 8);
    block[-4] = uint8_t(block - base);
    block[-3] = kHeapLarge;
    block[-2] = kLiveMarker;
    block[-1] = kLargeTag;
    return block;
}

size_t CZunMemAllocator::usableSize(const void* block) noexcept
{
    const uint8_t tag = tagOf(block);
    if (tag == kLargeTag)
    {
        const auto* b = static_cast<const uint8_t*>(block);
        if (b[-3] != kHeapLarge)
        {
            uint32_t size;
            std::memcpy(&size, b - 8, 4);
            return size;
        }
        uint64_t size;
        std::memcpy(&size, b - 16, 8);
        return size_t(size);
    }
    return size_t(16) * (tag + 1);
}

void* CZunMemAllocator::realloc(void* block, size_t n) noexcept
{
    if (!block)
        return alloc(n);
    const size_t usable = usableSize(block);
    if (usable == n)
        return block;
    void* moved = alloc(n);
    std::memcpy(moved, block, usable < n ? usable : n);
    free(block);
    return moved;
}

// \name The reserve

uint64_t CZunMemUsage::total() const noexcept
{
    uint64_t n = 0;
    for (uint32_t b : blocks)
        n += b;
    return n;
}

CZunMemRealtimeScope::CZunMemRealtimeScope() noexcept
    : m_outer(t_realtime)
{
    t_realtime = true;
}

CZunMemRealtimeScope::~CZunMemRealtimeScope()
{
    t_realtime = m_outer;
}

bool CZunMemReserve::isRealtimeThread() noexcept
{
    return t_realtime;
}

void CZunMemReserve::add(const CZunMemUsage& usage) noexcept
{
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
        if (usage.blocks[i])
            g_reserve[i].target.fetch_add(usage.blocks[i], std::memory_order_relaxed);
}

void CZunMemReserve::remove(const CZunMemUsage& usage) noexcept
{
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
        if (usage.blocks[i])
            g_reserve[i].target.fetch_sub(usage.blocks[i], std::memory_order_relaxed);
}

int CZunMemReserve::topUp() noexcept
{
    // Cleared first: a dip while this runs asks for the next pass.
    g_reserveDepleted.store(false, std::memory_order_relaxed);
    if constexpr (CZunMemAllocator::kVisibleToSanitizers)
        return 0;
    int chunks = 0;
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
    {
        ClassReserve& r = g_reserve[i];
        CZunMemAllocator::CSizeClass& cls = i < CZunMemUsage::kFirstLarge
                                                ? g_sizeClasses[size_t(i)]
                                                : g_largeClasses[size_t(i - CZunMemUsage::kFirstLarge)];
        // One chunk for the whole shortfall: its blocks cost memory only once
        // cut, so a large chunk costs no more than several small ones, and takes
        // one trip to the heap.
        for (int64_t missing; (missing = r.target.load(std::memory_order_relaxed) -
                                         r.free.load(std::memory_order_relaxed)) > 0;)
        {
            t_growBlocks = uint64_t(missing);
            cls.push(growNow(cls));
            t_growBlocks = 0;
            ++chunks;
        }
    }
    return chunks;
}

bool CZunMemReserve::isDepleted() noexcept
{
    return g_reserveDepleted.load(std::memory_order_relaxed);
}

int64_t CZunMemReserve::reserved(int index) noexcept
{
    return g_reserve[index].target.load(std::memory_order_relaxed);
}

int64_t CZunMemReserve::freeBlocks(int index) noexcept
{
    return g_reserve[index].free.load(std::memory_order_relaxed);
}

uint64_t CZunMemReserve::realtimeGrowths() noexcept
{
    return g_realtimeGrowths.load(std::memory_order_relaxed);
}

namespace
{

// Blocks the thread owns of class i (its code's and its cache's), counted from an
// arbitrary origin. It changes only on the slow paths, and never falls below what
// the code holds.
int64_t ownedBlocks(int i) noexcept
{
    return t_pulled[i] - t_given[i];
}

} // namespace

// The thread's cache goes back to the shared lists first: from then on every
// block its code takes beyond what it gave back is pulled, and counted, on a slow
// path, so that the peak of the owned blocks covers the peak of the held ones.
CZunMemUsageRecorder::CZunMemUsageRecorder() noexcept
    : m_outer(t_recorder)
{
    flushThreadCache(t_poolCache);
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
        m_start[i] = ownedBlocks(i);
    t_recorder = this;
}

CZunMemUsageRecorder::~CZunMemUsageRecorder()
{
    t_recorder = m_outer;
}

void CZunMemUsageRecorder::noteClass(int i) noexcept
{
    const int64_t taken = ownedBlocks(i) - m_start[i];
    if (taken > int64_t(m_peak.blocks[i]))
        m_peak.blocks[i] = uint32_t(taken);
    if (m_outer)
        m_outer->noteClass(i);
}

void CZunMemUsageRecorder::sample() noexcept
{
    for (int i = 0; i < CZunMemUsage::kCount; ++i)
        noteClass(i);
}

} // namespace zun

void* zlibAlloc(void*, unsigned items, unsigned size)
{
    return zun::CZunMemAllocator::alloc(uint32_t(items * size));
}

void zlibFree(void*, void* block)
{
    if (block)
        zun::CZunMemAllocator::free(block);
}
