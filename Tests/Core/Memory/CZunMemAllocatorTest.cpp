#include "Core/Memory/CZunMemAllocator.h"

#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#if ZUN_POOL_VISIBLE
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#else
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using zun::CZunMemAllocator;

namespace
{

struct SizeCase
{
    size_t request;
    int tag;
    size_t usable;
};

const SizeCase kSizeCases[] = {
    {0, 0, 16},
    {1, 0, 16},
    {16, 0, 16},
    {17, 1, 32},
    {32, 1, 32},
    {33, 2, 48},
    {4079, 254, 4080},
    {4080, 254, 4080},
    {4081, 255, 4081},
    {100000, 255, 100000},
    // The ends of the large classes, and the first size above them.
    {4160, 255, 4160},
    {4161, 255, 4161},
    {266240, 255, 266240},
    {266241, 255, 266241},
};

class AllocatorSizeTest : public testing::TestWithParam<SizeCase>
{
};

TEST_P(AllocatorSizeTest, ClassTagAlignmentAndUsableSize)
{
    const SizeCase& c = GetParam();
    void* block = CZunMemAllocator::alloc(c.request);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(CZunMemAllocator::tagOf(block), c.tag);
    EXPECT_EQ(CZunMemAllocator::usableSize(block), c.usable);
    std::memset(block, 0xA5, c.usable); // the whole usable size is writable
    CZunMemAllocator::free(block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocatorSizeTest, testing::ValuesIn(kSizeCases));

TEST(AllocatorTest, EveryClassServesItsSizesWithItsTag)
{
    for (int c = 0; c < CZunMemAllocator::kClassCount; ++c)
    {
        // The smallest and the largest request of the class.
        for (const size_t n : {size_t(16 * c + 1), size_t(16 * (c + 1))})
        {
            auto* block = static_cast<uint8_t*>(CZunMemAllocator::alloc(n));
            ASSERT_EQ(CZunMemAllocator::tagOf(block), c) << n;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            block[0] = 1;
            block[n - 1] = 2;
            CZunMemAllocator::free(block);
        }
    }
}

TEST(AllocatorTest, ReallocKeepsBlockOnlyAtItsExactUsableSize)
{
    auto* a = static_cast<uint8_t*>(CZunMemAllocator::alloc(32));
    for (int i = 0; i < 32; ++i)
        a[i] = uint8_t(i);
    EXPECT_EQ(CZunMemAllocator::realloc(a, 32), a);

    auto* b = static_cast<uint8_t*>(CZunMemAllocator::realloc(a, 20));
    EXPECT_NE(b, a);
    EXPECT_EQ(CZunMemAllocator::tagOf(b), 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b[i], i);

    auto* c = static_cast<uint8_t*>(CZunMemAllocator::realloc(b, 0));
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(CZunMemAllocator::usableSize(c), 16u);
    CZunMemAllocator::free(c);

    void* fresh = CZunMemAllocator::realloc(nullptr, 40);
    EXPECT_EQ(CZunMemAllocator::tagOf(fresh), 2);
    CZunMemAllocator::free(fresh);
}

TEST(AllocatorTest, ReallocOfLargeBlockMovesUnlessSizeIsUnchanged)
{
    auto* big = static_cast<uint8_t*>(CZunMemAllocator::alloc(5000));
    for (int i = 0; i < 5000; ++i)
        big[i] = uint8_t(i * 7);
    EXPECT_EQ(CZunMemAllocator::realloc(big, 5000), big);
    auto* bigger = static_cast<uint8_t*>(CZunMemAllocator::realloc(big, 9000));
    ASSERT_NE(bigger, big);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(bigger[i], uint8_t(i * 7));
    auto* pooled = static_cast<uint8_t*>(CZunMemAllocator::realloc(bigger, 100));
    EXPECT_EQ(CZunMemAllocator::tagOf(pooled), 6);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(pooled[i], uint8_t(i * 7));
    CZunMemAllocator::free(pooled);
}

TEST(AllocatorTest, LargeBlockBaseIsFoundForEverySystemAlignment)
{
    // Odd sizes shift malloc's result through every residue mod 16 on most heaps;
    // a wrong base would be caught by the sanitizer or the heap on release.
    std::vector<void*> blocks;
    for (size_t n = 4081; n < 4081 + 64; ++n)
    {
        void* b = CZunMemAllocator::allocLarge(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(CZunMemAllocator::usableSize(b), n);
        std::memset(b, 0x5A, n);
        blocks.push_back(b);
    }
    for (void* b : blocks)
        CZunMemAllocator::free(b);
}

TEST(AllocatorTest, ChunksGrowGeometricallyUpToTheClassLimit)
{
    struct Growth
    {
        size_t size;
        uint64_t largest;
    };
    for (const Growth g : {Growth{16, 627}, Growth{240, 386}, Growth{496, 91}, Growth{1008, 56}})
    {
        // A private class so that other tests cannot have grown it already.
        CZunMemAllocator::CSizeClass cls(g.size, int(CZunMemAllocator::classOf(g.size)));
        std::vector<uint64_t> counts;
        uint64_t taken = 0;
        std::vector<void*> blocks;
        while (counts.empty() || counts.back() != cls.blocksInNextChunk())
        {
            counts.push_back(cls.blocksInNextChunk());
            const uint64_t chunk = cls.blocksInNextChunk();
            for (uint64_t i = 0; i < chunk; ++i)
            {
                void* b = cls.pop();
                if (!b)
                    b = cls.allocChunk();
                blocks.push_back(b);
            }
            taken += chunk;
            EXPECT_EQ(cls.pop(), nullptr) << "chunk of " << chunk << " blocks should be used up";
        }
        EXPECT_EQ(counts.front(), 4u);
        EXPECT_EQ(counts.back(), g.largest);
        EXPECT_EQ(counts[1], 6u);
        EXPECT_EQ(uint64_t(blocks.size()), taken);
        for (void* b : blocks)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
            EXPECT_EQ(CZunMemAllocator::tagOf(b), CZunMemAllocator::classOf(g.size));
        }
        EXPECT_EQ(cls.chunkCount(), int(counts.size()));
        cls.freeChunks();
    }
}

TEST(AllocatorTest, FifthAllocationOfAFreshClassTakesASecondChunk)
{
    CZunMemAllocator::CSizeClass cls(64, 3);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(i == 0 ? cls.allocChunk() : cls.pop(), nullptr);
    EXPECT_EQ(cls.chunkCount(), 1);
    EXPECT_EQ(cls.pop(), nullptr);
    EXPECT_NE(cls.allocChunk(), nullptr);
    EXPECT_EQ(cls.chunkCount(), 2);
    EXPECT_EQ(cls.blocksInNextChunk(), 9u);
    cls.freeChunks();
}

// Whether the page holding p is resident.
bool isResident(const void* p)
{
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1));
    return ::mincore(start, page, &in) == 0 && (in & 1) != 0;
}

// A new chunk costs the memory of the blocks handed out, not of the whole chunk:
// its other blocks' pages stay untouched until a block there is first taken.
TEST(AllocatorTest, AFreshChunksBlocksBecomeResidentOnlyWhenTaken)
{
    if (CZunMemAllocator::kVisibleToSanitizers || CZunMemAllocator::kCountsLiveBlocks)
        GTEST_SKIP() << "the sanitizers' heaps may fill or reuse what the chunk gets";
    // A fixed threshold, so that the chunk is mapped fresh from the system.
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
    CZunMemAllocator::CSizeClass cls;
    cls.initLarge(65536, 4);
    ASSERT_EQ(cls.blocksInNextChunk(), 4u);
    const size_t stride = cls.blockSize() + 16;
    auto* first = static_cast<uint8_t*>(cls.allocChunk());
    ASSERT_NE(first, nullptr);
    // Headers included: each block's page holds its header.
    for (size_t k = 1; k < 4; ++k)
    {
        EXPECT_FALSE(isResident(first + stride * k - 16)) << "block " << k;
    }
    auto* second = static_cast<uint8_t*>(cls.pop());
    ASSERT_EQ(second, first + stride);
    EXPECT_TRUE(isResident(second - 16));
    EXPECT_FALSE(isResident(first + stride * 3 - 16));
    EXPECT_EQ(CZunMemAllocator::tagOf(second), CZunMemAllocator::kLargeTag);
    EXPECT_EQ(cls.pop(), first + 2 * stride);
    EXPECT_EQ(cls.pop(), first + 3 * stride);
    EXPECT_EQ(cls.pop(), nullptr);
    EXPECT_EQ(cls.chunkCount(), 1);
    cls.freeChunks();
}

// Threads that cut a fresh chunk at once, block by block and a batch at a time,
// get every block of it exactly once between them.
TEST(AllocatorTest, ThreadsCuttingOneFreshChunkGetEachBlockOnce)
{
    CZunMemAllocator::CSizeClass cls(64, 3);
    const size_t stride = cls.blockSize() + 16;
    // Every block taken up to where the next chunk holds a few hundred, so that
    // the next one made is the only one with blocks to cut.
    std::vector<void*> warm;
    for (;;)
    {
        void* b = cls.pop();
        if (!b)
        {
            if (cls.blocksInNextChunk() >= 300)
                break;
            b = cls.allocChunk();
        }
        warm.push_back(b);
    }
    const uint64_t blocks = cls.blocksInNextChunk();
    auto* first = static_cast<uint8_t*>(cls.allocChunk());
    ASSERT_NE(first, nullptr);
    constexpr int kThreads = 4;
    std::vector<std::vector<uint8_t*>> got(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (;;)
                {
                    if (t % 2 == 0)
                    {
                        auto* b = static_cast<uint8_t*>(cls.pop());
                        if (!b)
                            break;
                        std::memset(b, t + 1, cls.blockSize());
                        got[size_t(t)].push_back(b);
                        continue;
                    }
                    uint32_t count = 0;
                    void* b = cls.popChain(count);
                    if (!b)
                        break;
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        auto* block = static_cast<uint8_t*>(b);
                        b = *static_cast<void**>(b);
                        // A chain's blocks stay poisoned until the pool hands them out.
                        ASAN_UNPOISON_MEMORY_REGION(block, cls.blockSize());
                        std::memset(block, t + 1, cls.blockSize());
                        got[size_t(t)].push_back(block);
                    }
                }
            });
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    std::vector<uint8_t*> all;
    for (int t = 0; t < kThreads; ++t)
        for (uint8_t* b : got[size_t(t)])
        {
            // Still holds what its one owner wrote.
            EXPECT_EQ(b[0], uint8_t(t + 1));
            EXPECT_EQ(b[cls.blockSize() - 1], uint8_t(t + 1));
            all.push_back(b);
        }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(blocks - 1));
    for (size_t k = 0; k < all.size(); ++k)
    {
        EXPECT_EQ(all[k], first + stride * (k + 1));
    }
    cls.freeChunks();
}

struct ContentionCase
{
    const char* name;
    size_t smallest; // requests are smallest + step * (0..3)
    size_t step;
    int rounds;
};

// Few classes, so that threads contend on the same lists: small classes through
// the thread caches, large classes straight on their shared lists. Every word of a
// block is written as soon as it is handed out, as a new owner would.
const ContentionCase kContentionCases[] = {
    {"Small", 16, 16, 20000},
    {"Large", 4096, 2080, 4000},
};

class AllocatorContentionTest : public testing::TestWithParam<ContentionCase>
{
};

TEST_P(AllocatorContentionTest, ManyThreadsNeverShareABlock)
{
    constexpr int kThreads = 8;
    const ContentionCase& c = GetParam();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t, &c, &failures]
            {
                std::mt19937 rng(0x1234u + t);
                std::vector<std::pair<uint32_t*, size_t>> held;
                for (int r = 0; r < c.rounds; ++r)
                {
                    if (held.size() < 64 && (held.empty() || rng() % 3 != 0))
                    {
                        const size_t n = c.smallest + c.step * (rng() % 4);
                        auto* b = static_cast<uint32_t*>(CZunMemAllocator::alloc(n));
                        for (size_t i = 0; i < n / 4; ++i)
                            b[i] = uint32_t(t);
                        held.emplace_back(b, n);
                    }
                    else
                    {
                        const size_t at = rng() % held.size();
                        auto [b, n] = held[at];
                        for (size_t i = 0; i < n / 4; ++i)
                            if (b[i] != uint32_t(t))
                                failures.fetch_add(1);
                        CZunMemAllocator::free(b);
                        held[at] = held.back();
                        held.pop_back();
                    }
                }
                for (auto [b, n] : held)
                    CZunMemAllocator::free(b);
            });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocatorContentionTest, testing::ValuesIn(kContentionCases),
                         [](const testing::TestParamInfo<ContentionCase>& info) { return info.param.name; });

// Each block carries its writer's mark; a reader that finds another mark has been
// handed a block that someone else also holds.
struct MarkedBlock
{
    uint32_t* words;
    size_t count;
};

MarkedBlock takeMarked(size_t bytes, uint32_t mark)
{
    auto* b = static_cast<uint32_t*>(CZunMemAllocator::alloc(bytes));
    for (size_t i = 0; i < bytes / 4; ++i)
        b[i] = mark;
    return {b, bytes / 4};
}

bool releaseMarked(const MarkedBlock& m, uint32_t mark)
{
    bool intact = true;
    for (size_t i = 0; i < m.count; ++i)
        intact &= m.words[i] == mark;
    CZunMemAllocator::free(m.words);
    return intact;
}

// Threads hand blocks to their neighbour, which checks and releases them, while
// threads end and new ones start, so that blocks move between thread caches, the
// shared lists and exiting threads' hand-back all at once.
TEST(AllocatorTest, BlocksReleasedByOtherThreadsAndEndingThreadsAreNeverShared)
{
    constexpr int kThreads = 6;
    constexpr int kGenerations = 4;
    constexpr int kRounds = 6000;
    constexpr int kSlots = 48;
    // A slot holds a block with the mark its writer gave it, as one record.
    struct Handed
    {
        MarkedBlock block;
        uint32_t mark;
    };
    std::vector<std::atomic<Handed*>> slots(kThreads * kSlots);
    std::atomic<int> failures{0};
    auto drainSlot = [&](std::atomic<Handed*>& slot)
    {
        if (Handed* h = slot.exchange(nullptr, std::memory_order_acquire))
        {
            if (!releaseMarked(h->block, h->mark))
                failures.fetch_add(1);
            delete h;
        }
    };
    for (int g = 0; g < kGenerations; ++g)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back(
                [&, t, g]
                {
                    std::mt19937 rng(0x5eedu + unsigned(t * 131 + g));
                    for (int r = 0; r < kRounds; ++r)
                    {
                        // Few classes, so that threads meet on the same lists.
                        const size_t bytes = 16u * (1 + rng() % 6);
                        const uint32_t mark = uint32_t(g * 1000000 + t * 100000 + r);
                        auto* h = new Handed{takeMarked(bytes, mark), mark};
                        // Whatever another thread left in a random slot is released
                        // here; our block takes its place (or is released by us).
                        auto& to = slots[size_t(rng() % kThreads) * kSlots + rng() % kSlots];
                        drainSlot(to);
                        Handed* expected = nullptr;
                        if (!to.compare_exchange_strong(expected, h, std::memory_order_release,
                                                        std::memory_order_relaxed))
                        {
                            if (!releaseMarked(h->block, h->mark))
                                failures.fetch_add(1);
                            delete h;
                        }
                    }
                });
        }
        for (auto& th : threads)
            th.join();
    }
    for (auto& slot : slots)
        drainSlot(slot);
    EXPECT_EQ(failures.load(), 0);
}

TEST(AllocatorTest, AnEndingThreadHandsItsCachedBlocksBack)
{
    if (CZunMemAllocator::kVisibleToSanitizers)
        GTEST_SKIP() << "every pooled block is a heap block under AddressSanitizer";
    constexpr size_t kBytes = 2992;
    const auto& cls = zun::g_sizeClasses[CZunMemAllocator::classOf(kBytes)];
    // Fewer than a thread may keep, so that they stay in its cache until it ends.
    const size_t count = cls.batchSize();
    std::vector<void*> released;
    std::thread(
        [&]
        {
            for (size_t i = 0; i < count; ++i)
                released.push_back(CZunMemAllocator::alloc(kBytes));
            for (void* b : released)
                CZunMemAllocator::free(b);
        })
        .join();
    // A fresh thread gets all of them back before the class needs a new chunk;
    // had they stayed with the ended thread, it could not.
    const int chunks = cls.chunkCount();
    size_t found = 0;
    std::thread(
        [&]
        {
            std::vector<void*> taken;
            while (found < released.size() && cls.chunkCount() == chunks && taken.size() < 10000)
            {
                taken.push_back(CZunMemAllocator::alloc(kBytes));
                found += std::count(released.begin(), released.end(), taken.back()) != 0;
            }
            for (void* b : taken)
                CZunMemAllocator::free(b);
        })
        .join();
    EXPECT_EQ(found, released.size());
}

// One thread allocates, another releases: the released blocks must reach the
// allocating thread again, or the class would grow without bound.
TEST(AllocatorTest, BlocksReleasedOnAnotherThreadAreReused)
{
    if (CZunMemAllocator::kVisibleToSanitizers)
        GTEST_SKIP() << "every pooled block is a heap block under AddressSanitizer";
    constexpr size_t kBytes = 1360;
    constexpr int kInFlight = 32;
    constexpr int kTotal = 40000;
    const auto& cls = zun::g_sizeClasses[CZunMemAllocator::classOf(kBytes)];
    const int chunksBefore = cls.chunkCount();
    std::vector<std::atomic<void*>> ring(kInFlight);
    std::atomic<bool> done{false};
    std::thread releaser(
        [&]
        {
            for (bool last = false; !last;)
            {
                last = done.load(std::memory_order_acquire);
                for (auto& slot : ring)
                    if (void* b = slot.exchange(nullptr, std::memory_order_acquire))
                        CZunMemAllocator::free(b);
            }
        });
    for (int i = 0; i < kTotal; ++i)
    {
        void* b = CZunMemAllocator::alloc(kBytes);
        static_cast<char*>(b)[kBytes - 1] = char(i);
        std::atomic<void*>& slot = ring[size_t(i % kInFlight)];
        void* expected = nullptr;
        while (!slot.compare_exchange_weak(expected, b, std::memory_order_release, std::memory_order_relaxed))
        {
            expected = nullptr;
            std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    releaser.join();
    // At most the ring, both threads' caches and a batch in flight are held at
    // once: a few chunks (4, 6, 9, 14, 22, 35 blocks), where 40000 blocks that never
    // came back would take hundreds.
    EXPECT_LE(cls.chunkCount() - chunksBefore, 7);
}

TEST(AllocatorTest, ZlibCallbacksUseThePool)
{
    void* b = zlibAlloc(nullptr, 3, 5);
    EXPECT_EQ(CZunMemAllocator::tagOf(b), 0);
    zlibFree(nullptr, b);
    zlibFree(nullptr, nullptr);
    void* big = zlibAlloc(nullptr, 1024, 8);
    EXPECT_EQ(CZunMemAllocator::tagOf(big), 255);
    EXPECT_EQ(CZunMemAllocator::usableSize(big), 8192u);
    zlibFree(nullptr, big);
}

// Chunks of every large class; the count stays put once a workload is warm.
int largeChunks()
{
    int n = 0;
    for (const auto& cls : zun::g_largeClasses)
        n += cls.chunkCount();
    return n;
}

// Spectrum frames hold FFT length / 2 + 1 doubles, for FFT lengths 2^6..2^16.
class AllocatorSpectrumSizeTest : public testing::TestWithParam<int>
{
};

TEST_P(AllocatorSpectrumSizeTest, FramesOfEveryAnalyserSizeAreReusedAfterWarmUp)
{
    const size_t bins = (size_t(1) << (GetParam() - 1)) + 1;
    const size_t n = bins * sizeof(double);
    const bool small = n <= CZunMemAllocator::kMaxPooledSize;
    // Warm-up: the first blocks of the size may grow the class.
    void* first[2] = {CZunMemAllocator::alloc(n), CZunMemAllocator::alloc(n)};
    for (void* b : first)
        CZunMemAllocator::free(b);
    const int chunks = largeChunks();
    const bool probed = zuntest::CAllocationProbe::available();
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 64; ++i)
    {
        auto* a = static_cast<uint8_t*>(CZunMemAllocator::alloc(n));
        auto* b = static_cast<uint8_t*>(CZunMemAllocator::alloc(n));
        ASSERT_EQ(CZunMemAllocator::usableSize(a), small ? 16 * (CZunMemAllocator::classOf(n) + 1) : n);
        ASSERT_EQ(CZunMemAllocator::tagOf(a), small ? CZunMemAllocator::classOf(n) : 255u);
        std::memset(a, 0x11, n);
        std::memset(b, 0x22, n);
        ASSERT_EQ(a[n - 1], 0x11);
        CZunMemAllocator::free(b);
        CZunMemAllocator::free(a);
    }
    if (probed)
    {
        EXPECT_EQ(probe.allocationCount(), 0u);
    }
    if (!CZunMemAllocator::kVisibleToSanitizers)
    {
        EXPECT_EQ(largeChunks(), chunks);
    }
}

INSTANTIATE_TEST_SUITE_P(FFTOrders, AllocatorSpectrumSizeTest, testing::Range(6, 17));

TEST(AllocatorTest, BlocksAboveTheLargestClassComeFromTheSystemHeap)
{
    const size_t n = CZunMemAllocator::kMaxLargePooledSize + 1;
    const int chunks = largeChunks();
    const bool probed = zuntest::CAllocationProbe::available();
    size_t count = 0;
    void* b;
    {
        zuntest::CAllocationProbe probe;
        b = CZunMemAllocator::alloc(n);
        count = probe.allocationCount();
    }
    EXPECT_EQ(CZunMemAllocator::usableSize(b), n);
    std::memset(b, 0x33, n);
    CZunMemAllocator::free(b);
    if (probed)
    {
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(largeChunks(), chunks);
}

// The default analyser's frames (1,025 bins) made on one thread and released on
// another, as the audio thread posts them and the editor drops them: after the
// first frames no system allocation, and no class grows.
TEST(AllocatorTest, SteadyStreamOfSpectrumFramesStaysOffTheSystemHeap)
{
    constexpr size_t kBytes = 1025 * sizeof(double);
    constexpr int kRing = 8;
    constexpr int kFrames = 3000;
    // Warm-up: as many frames as can be held at once (the ring, one being made,
    // one being released) pass through the class first.
    {
        std::vector<void*> warm;
        for (int i = 0; i < kRing + 2; ++i)
            warm.push_back(CZunMemAllocator::alloc(kBytes));
        for (void* b : warm)
            CZunMemAllocator::free(b);
    }
    std::atomic<void*> ring[kRing] = {};
    std::atomic<bool> go{false};
    std::atomic<int> running{0};
    std::atomic<int> corrupt{0};
    std::atomic<int> finished{0};
    // The threads are running before the probe: starting one allocates (the
    // sanitizer runtimes' thread start-up too, inside the new thread).
    std::thread producer(
        [&]
        {
            running.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kFrames; ++i)
            {
                auto* f = static_cast<double*>(CZunMemAllocator::alloc(kBytes));
                for (size_t k = 0; k < 1025; ++k)
                    f[k] = double(i);
                std::atomic<void*>& slot = ring[i % kRing];
                while (slot.load(std::memory_order_acquire))
                    std::this_thread::yield();
                slot.store(f, std::memory_order_release);
            }
            finished.fetch_add(1);
        });
    std::thread consumer(
        [&]
        {
            running.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kFrames; ++i)
            {
                std::atomic<void*>& slot = ring[i % kRing];
                void* f;
                while (!(f = slot.load(std::memory_order_acquire)))
                    std::this_thread::yield();
                slot.store(nullptr, std::memory_order_release);
                const auto* d = static_cast<const double*>(f);
                if (d[0] != double(i) || d[1024] != double(i))
                    corrupt.fetch_add(1);
                CZunMemAllocator::free(f);
            }
            finished.fetch_add(1);
        });
    while (running.load() < 2)
        std::this_thread::yield();
    const int chunks = largeChunks();
    const bool probed = zuntest::CAllocationProbe::available();
    size_t count = 0;
    {
        zuntest::CAllocationProbe probe;
        go.store(true);
        while (finished.load() < 2)
            std::this_thread::yield();
        count = probe.allocationCount();
    }
    producer.join();
    consumer.join();
    EXPECT_EQ(corrupt.load(), 0);
    if (probed)
    {
        EXPECT_EQ(count, 0u);
    }
    if (!CZunMemAllocator::kVisibleToSanitizers)
    {
        EXPECT_EQ(largeChunks(), chunks);
    }
}

struct Pooled : CZunMemAllocator
{
    double values[5];
};

TEST(AllocatorTest, DerivedObjectsComeFromThePool)
{
    auto* p = new Pooled{};
    EXPECT_EQ(CZunMemAllocator::tagOf(p), CZunMemAllocator::classOf(sizeof(Pooled)));
    delete p;
}

// Blocks released twice are caught in every build: by the free marker, or under
// AddressSanitizer by its own heap, whose report names both releases.
TEST(AllocatorCheckDeathTest, DoubleFreeOfAPooledBlockIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const size_t n : {size_t(72), size_t(16), size_t(4080)})
    {
        EXPECT_DEATH(
            {
                void* block = CZunMemAllocator::alloc(n);
                CZunMemAllocator::free(block);
                CZunMemAllocator::free(block);
            },
            "double.free")
            << n;
    }
}

TEST(AllocatorCheckDeathTest, ADoubleFreeAcrossThreadsIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first release puts the block in the other thread's cache (or, once that
    // thread has ended, on the shared list); the second is still caught.
    EXPECT_DEATH(
        {
            void* block = CZunMemAllocator::alloc(48);
            std::thread([block] { CZunMemAllocator::free(block); }).join();
            CZunMemAllocator::free(block);
        },
        "double.free");
}

TEST(AllocatorCheckDeathTest, ABlockIsNeverHandedOutTwiceAfterADoubleFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the check the second release would put the block on its list twice
    // and the next two allocations would share it.
    EXPECT_DEATH(
        {
            void* a = CZunMemAllocator::alloc(100);
            void* b = CZunMemAllocator::alloc(100);
            CZunMemAllocator::free(a);
            CZunMemAllocator::free(b);
            CZunMemAllocator::free(a);
            void* c = CZunMemAllocator::alloc(100);
            void* d = CZunMemAllocator::alloc(100);
            std::fprintf(stderr, "%s\n", c == d ? "shared" : "distinct");
        },
        "double.free");
}

#if ZUN_POOL_VISIBLE
[[gnu::noinline]] void leakPooledBlocks()
{
    // Many blocks, so that no stale register or stack slot keeps all of them reachable.
    for (int i = 0; i < 64; ++i)
        static_cast<char*>(CZunMemAllocator::alloc(512))[0] = char(i);
}
#endif

TEST(AllocatorCheckDeathTest, LeakedPooledBlocksAreReportedAtExit)
{
    if (!CZunMemAllocator::kVisibleToSanitizers)
        GTEST_SKIP() << "leaks at exit are reported by LeakSanitizer";
#if ZUN_POOL_VISIBLE
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            leakPooledBlocks();
            std::_Exit(__lsan_do_recoverable_leak_check() ? 3 : 0);
        },
        testing::ExitedWithCode(3), "LeakSanitizer: detected memory leaks.*in 64 object");
#endif
}

struct LiveCase
{
    size_t request;
    int tag;
};

const LiveCase kLiveCases[] = {{1, 0}, {72, 4}, {512, 31}, {4080, 254}, {5000, 255}};

class AllocatorLiveCountTest : public testing::TestWithParam<LiveCase>
{
};

TEST_P(AllocatorLiveCountTest, LiveBlocksFollowAllocationAndRelease)
{
    if (!CZunMemAllocator::kCountsLiveBlocks)
        GTEST_SKIP() << "live blocks are counted in checked builds only";
    const LiveCase& c = GetParam();
    const int64_t before = CZunMemAllocator::liveBlocks(c.tag);
    const int64_t total = CZunMemAllocator::liveBlocks();
    void* blocks[3];
    for (void*& b : blocks)
        b = CZunMemAllocator::alloc(c.request);
    EXPECT_EQ(CZunMemAllocator::liveBlocks(c.tag), before + 3);
    EXPECT_EQ(CZunMemAllocator::liveBlocks(), total + 3);
    // realloc to another class moves the count with the block.
    blocks[0] = CZunMemAllocator::realloc(blocks[0], c.request + 4096);
    EXPECT_EQ(CZunMemAllocator::liveBlocks(c.tag), before + (c.tag == 255 ? 3 : 2));
    EXPECT_EQ(CZunMemAllocator::liveBlocks(), total + 3);
    for (void* b : blocks)
        CZunMemAllocator::free(b);
    EXPECT_EQ(CZunMemAllocator::liveBlocks(c.tag), before);
    EXPECT_EQ(CZunMemAllocator::liveBlocks(), total);
}

INSTANTIATE_TEST_SUITE_P(Classes, AllocatorLiveCountTest, testing::ValuesIn(kLiveCases));

} // namespace
