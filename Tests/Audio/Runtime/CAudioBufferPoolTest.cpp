#include "Audio/Runtime/CAudioBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using zun::CAudioBufferPool;

namespace
{

// The blocks on one of the pool's lists, first to last.
std::vector<void*> listed(const CAudioBufferPool& pool, int list)
{
    std::vector<void*> blocks;
    for (void* b = pool.heads[list]; b; std::memcpy(&b, b, sizeof b))
        blocks.push_back(b);
    return blocks;
}

class AudioBufferPoolTest : public testing::Test
{
protected:
    void SetUp() override { std::memset(&pool, 0, sizeof pool); }
    void TearDown() override { pool.freeBlocks(); }
    CAudioBufferPool pool;
};

struct SizeCase
{
    int32_t bytes;
    int32_t capacity;
    int32_t list;
};

class AudioBufferPoolSizeTest : public AudioBufferPoolTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(AudioBufferPoolSizeTest, RoundsToItsList)
{
    const SizeCase c = GetParam();
    void* block = CAudioBufferPool::acquire(&pool, c.bytes);
    EXPECT_EQ(CAudioBufferPool::capacity(block), c.capacity);
    EXPECT_EQ(CAudioBufferPool::listIndex(block), c.list);
    EXPECT_EQ(CAudioBufferPool::refCount(block), 1u);
    EXPECT_EQ(CAudioBufferPool::owner(block), &pool);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0xA5, size_t(c.capacity)); // the whole capacity is usable
    CAudioBufferPool::release(block);
    EXPECT_EQ(pool.heads[c.list], block);
}

const SizeCase kSizeCases[] = {
    // An empty sub-block's size, or a wrapped one: the smallest block, no list below it.
    {0, 512, 0},    {-1, 512, 0},    {INT32_MIN, 512, 0}, {1, 512, 0},         {512, 512, 0},
    {513, 1024, 1}, {3584, 3584, 6}, {3585, 4096, 7},     {65536, 65536, 127}, {65537, 65537, 128},
};
INSTANTIATE_TEST_SUITE_P(Sizes, AudioBufferPoolSizeTest, testing::ValuesIn(kSizeCases));

TEST_F(AudioBufferPoolTest, ReusesTheLastReleasedBlockOfASize)
{
    void* a = CAudioBufferPool::acquire(&pool, 1000);
    void* b = CAudioBufferPool::acquire(&pool, 1000);
    CAudioBufferPool::release(a);
    CAudioBufferPool::release(b);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 900), b);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 1024), a);
    EXPECT_EQ(pool.heads[1], nullptr);
    CAudioBufferPool::release(a);
    CAudioBufferPool::release(b);
}

TEST_F(AudioBufferPoolTest, LargeBlockIsReusedWhenBigEnoughAndReplacedOtherwise)
{
    void* big = CAudioBufferPool::acquire(&pool, 100000);
    CAudioBufferPool::release(big);
    void* again = CAudioBufferPool::acquire(&pool, 80000);
    EXPECT_EQ(again, big);
    EXPECT_EQ(CAudioBufferPool::capacity(again), 100000);
    CAudioBufferPool::release(again);
    void* bigger = CAudioBufferPool::acquire(&pool, 120000);
    EXPECT_EQ(CAudioBufferPool::capacity(bigger), 120000);
    EXPECT_EQ(pool.heads[CAudioBufferPool::kLargeList], nullptr); // the small one was freed
    CAudioBufferPool::release(bigger);
}

TEST_F(AudioBufferPoolTest, RetainedBlockNeedsOneReleasePerHolder)
{
    void* block = CAudioBufferPool::acquire(&pool, 64);
    CAudioBufferPool::retain(block);
    CAudioBufferPool::retain(block);
    EXPECT_EQ(CAudioBufferPool::refCount(block), 3u);
    CAudioBufferPool::release(block);
    CAudioBufferPool::release(block);
    EXPECT_EQ(pool.heads[0], nullptr);
    CAudioBufferPool::release(block);
    EXPECT_EQ(pool.heads[0], block);
    EXPECT_EQ(CAudioBufferPool::refCount(block), 1u);
}

TEST_F(AudioBufferPoolTest, ReleaseRefIgnoresNull)
{
    void* none = nullptr;
    CAudioBufferPool::releaseRef(&none);
    void* block = CAudioBufferPool::acquire(&pool, 8);
    CAudioBufferPool::releaseRef(&block);
    EXPECT_EQ(pool.heads[0], block);
}

// What a thread that prepares or retires pieces of the graph does with the pool,
// for a block of each list kind (the first small list, the last one, the large one).
class AudioBufferPoolDetachedTest : public AudioBufferPoolTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(AudioBufferPoolDetachedTest, AcquireLeavesTheListsAndTheBlockStaysThePools)
{
    const SizeCase c = GetParam();
    void* listedBlock = CAudioBufferPool::acquire(&pool, c.bytes);
    CAudioBufferPool::release(listedBlock);
    void* made = nullptr;
    {
        CAudioBufferPool::CDetachedScope detached;
        EXPECT_TRUE(CAudioBufferPool::isDetached());
        made = CAudioBufferPool::acquire(&pool, c.bytes);
    }
    EXPECT_FALSE(CAudioBufferPool::isDetached());
    EXPECT_NE(made, listedBlock);
    EXPECT_EQ(listed(pool, c.list), std::vector<void*>{listedBlock});
    EXPECT_EQ(CAudioBufferPool::owner(made), &pool);
    EXPECT_EQ(CAudioBufferPool::listIndex(made), c.list);
    EXPECT_EQ(CAudioBufferPool::capacity(made), c.capacity);
    EXPECT_EQ(CAudioBufferPool::refCount(made), 1u);
    std::memset(made, 0x5A, size_t(c.capacity));
    // Handed over: the owner's last release lists it.
    CAudioBufferPool::release(made);
    EXPECT_EQ(listed(pool, c.list), (std::vector<void*>{made, listedBlock}));
}

TEST_P(AudioBufferPoolDetachedTest, LastReleaseGoesToTheAllocatorNotTheList)
{
    const SizeCase c = GetParam();
    // Made by the owner (a piece the audio thread ran), retired on another thread.
    void* retired = CAudioBufferPool::acquire(&pool, c.bytes);
    CAudioBufferPool::retain(retired);
    {
        CAudioBufferPool::CDetachedScope outer;
        CAudioBufferPool::CDetachedScope nested;
        CAudioBufferPool::release(retired);
        EXPECT_EQ(CAudioBufferPool::refCount(retired), 1u);
        CAudioBufferPool::release(retired);
        void* temporary = CAudioBufferPool::acquire(&pool, c.bytes);
        CAudioBufferPool::release(temporary);
    }
    EXPECT_TRUE(listed(pool, c.list).empty());
    // Back on the owner's side the lists work as before.
    void* again = CAudioBufferPool::acquire(&pool, c.bytes);
    CAudioBufferPool::release(again);
    EXPECT_EQ(listed(pool, c.list), std::vector<void*>{again});
}

INSTANTIATE_TEST_SUITE_P(Sizes, AudioBufferPoolDetachedTest,
                         testing::Values(SizeCase{64, 512, 0}, SizeCase{65536, 65536, 127},
                                         SizeCase{100000, 100000, CAudioBufferPool::kLargeList}));

// The owner thread churns the pool's lists while a second thread prepares pieces
// (blocks of several sizes, with temporaries it frees again) and hands each piece
// over through an atomic slot; the owner takes them into its graph and retires
// them to its lists. ThreadSanitizer watches the lists; the counts check that
// every handed-over block, and only those and the owner's own, ended on a list.
// The owner runs the pool through a CRunScope (as in a host block) or without.
class AudioBufferPoolHandOverTest : public AudioBufferPoolTest, public testing::WithParamInterface<bool>
{
};

TEST_P(AudioBufferPoolHandOverTest, APieceMadeOnAnotherThreadIsHandedOverWhileTheOwnerRuns)
{
    const bool ownerScope = GetParam();
    constexpr int kPieces = 200;
    constexpr int kBlocksPerPiece = 6;
    constexpr int32_t kSizes[kBlocksPerPiece] = {16, 600, 4096, 9000, 65536, 70000};
    struct Piece
    {
        void* blocks[kBlocksPerPiece];
    };
    std::vector<Piece> pieces(kPieces);
    std::atomic<int> published{0};
    // The builder starts once the owner runs the pool as it will throughout.
    std::atomic<bool> ownerReady{false};
    std::thread builder(
        [&]
        {
            while (!ownerReady.load(std::memory_order_acquire))
                std::this_thread::yield();
            CAudioBufferPool::CDetachedScope detached;
            EXPECT_FALSE(CAudioBufferPool::runsHere(&pool));
            for (int p = 0; p < kPieces; ++p)
            {
                for (int k = 0; k < kBlocksPerPiece; ++k)
                {
                    void* scratch = CAudioBufferPool::acquire(&pool, kSizes[k]);
                    CAudioBufferPool::release(scratch);
                    pieces[size_t(p)].blocks[k] = CAudioBufferPool::acquire(&pool, kSizes[k]);
                    std::memset(pieces[size_t(p)].blocks[k], p & 0xFF, size_t(kSizes[k]));
                }
                published.store(p + 1, std::memory_order_release);
            }
        });
    std::optional<CAudioBufferPool::CRunScope> runs;
    if (ownerScope)
        runs.emplace(&pool);
    EXPECT_EQ(CAudioBufferPool::runsHere(&pool), ownerScope);
    ownerReady.store(true, std::memory_order_release);
    int taken = 0;
    while (taken < kPieces)
    {
        // The owner's own traffic through the lists.
        void* a = CAudioBufferPool::acquire(&pool, 600);
        void* b = CAudioBufferPool::acquire(&pool, 70000);
        CAudioBufferPool::release(a);
        CAudioBufferPool::release(b);
        const int ready = published.load(std::memory_order_acquire);
        for (; taken < ready; ++taken)
            for (int k = 0; k < kBlocksPerPiece; ++k)
            {
                void* block = pieces[size_t(taken)].blocks[k];
                ASSERT_EQ(static_cast<unsigned char*>(block)[kSizes[k] - 1], taken & 0xFF);
                CAudioBufferPool::release(block);
            }
    }
    builder.join();
    size_t onLists = 0;
    for (int list = 0; list < CAudioBufferPool::kListCount; ++list)
        onLists += listed(pool, list).size();
    // Every handed-over block and the owner's own two (its later rounds reuse
    // listed blocks); none of the builder's temporaries.
    EXPECT_EQ(onLists, size_t(kPieces * kBlocksPerPiece) + 2u);
}

INSTANTIATE_TEST_SUITE_P(OwnerScope, AudioBufferPoolHandOverTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("InRunScope") : std::string("Plain"); });

// A run scope marks its own thread only, for its lifetime, and none inside a
// detached scope (a thread that prepares pieces never takes the lists).
TEST_F(AudioBufferPoolTest, RunScopeMarksItsThreadWhileItLasts)
{
    EXPECT_FALSE(CAudioBufferPool::runsHere(&pool));
    {
        CAudioBufferPool::CRunScope runs(&pool);
        EXPECT_TRUE(CAudioBufferPool::runsHere(&pool));
        bool elsewhere = true;
        std::thread([&] { elsewhere = CAudioBufferPool::runsHere(&pool); }).join();
        EXPECT_FALSE(elsewhere);
        // Inside it, a detached scope on another thread still leaves the lists.
        void* listedBlock = CAudioBufferPool::acquire(&pool, 600);
        CAudioBufferPool::release(listedBlock);
        std::thread(
            [&]
            {
                CAudioBufferPool::CDetachedScope detached;
                void* b = CAudioBufferPool::acquire(&pool, 600);
                EXPECT_NE(b, listedBlock);
                CAudioBufferPool::release(b);
            })
            .join();
        EXPECT_EQ(listed(pool, CAudioBufferPool::listIndex(listedBlock)), std::vector<void*>{listedBlock});
    }
    EXPECT_FALSE(CAudioBufferPool::runsHere(&pool));
    {
        CAudioBufferPool::CDetachedScope detached;
        CAudioBufferPool::CRunScope runs(&pool);
        EXPECT_FALSE(CAudioBufferPool::runsHere(&pool));
    }
    CAudioBufferPool::CRunScope none(nullptr);
    EXPECT_FALSE(CAudioBufferPool::runsHere(nullptr));
}

} // namespace

namespace
{

bool allPlusZero(const double* b, int32_t bytes)
{
    for (size_t i = 0; i < size_t(bytes) / sizeof(double); ++i)
        if (std::memcmp(&b[i], "\0\0\0\0\0\0\0\0", 8) != 0)
            return false;
    return true;
}

// The pool's block of zeros: handed out again while it is big enough, replaced
// by a bigger one otherwise, and its mark never outlives it on a list, where the
// next acquire would hand a marked block of other samples to a sum that then
// leaves them out.
TEST_F(AudioBufferPoolTest, ZerosBlockIsSharedMarkedAndUnmarkedOnceListed)
{
    double* a = CAudioBufferPool::acquireZeros(&pool, 512 * 8);
    ASSERT_TRUE(CAudioBufferPool::holdsZeros(a));
    EXPECT_TRUE(allPlusZero(a, CAudioBufferPool::capacity(a)));
    EXPECT_EQ(CAudioBufferPool::refCount(a), 2u); // the pool's and the caller's
    double* b = CAudioBufferPool::acquireZeros(&pool, 100 * 8);
    EXPECT_EQ(b, a);
    CAudioBufferPool::release(b);

    // A plain block is never marked.
    void* plain = CAudioBufferPool::acquire(&pool, 512 * 8);
    EXPECT_FALSE(CAudioBufferPool::holdsZeros(plain));
    CAudioBufferPool::release(plain);

    // Longer than the block has room for: a new one; the old one goes to its list
    // once its last holder lets go, unmarked, and comes back as a plain block.
    double* c = CAudioBufferPool::acquireZeros(&pool, 1024 * 8);
    ASSERT_NE(c, a);
    EXPECT_TRUE(CAudioBufferPool::holdsZeros(c));
    EXPECT_TRUE(allPlusZero(c, 1024 * 8));
    EXPECT_EQ(CAudioBufferPool::refCount(a), 1u);
    CAudioBufferPool::release(a);
    void* reused = CAudioBufferPool::acquire(&pool, 512 * 8);
    EXPECT_EQ(reused, a);
    EXPECT_FALSE(CAudioBufferPool::holdsZeros(reused));
    CAudioBufferPool::release(reused);
    CAudioBufferPool::release(c);
    // freeBlocks (TearDown) frees the pool's own reference too: the sanitizer
    // build reports a leak otherwise.
}

// Another thread preparing a piece must not touch the pool's shared block.
TEST_F(AudioBufferPoolTest, ZerosInsideADetachedScopeAreANewBlock)
{
    std::thread(
        [this]
        {
            CAudioBufferPool::CDetachedScope scope;
            double* z = CAudioBufferPool::acquireZeros(&pool, 64 * 8);
            EXPECT_TRUE(CAudioBufferPool::holdsZeros(z));
            EXPECT_TRUE(allPlusZero(z, 64 * 8));
            EXPECT_EQ(CAudioBufferPool::refCount(z), 1u);
            CAudioBufferPool::release(z);
        })
        .join();
    EXPECT_EQ(pool.zeros, nullptr);
    for (void* head : pool.heads)
        EXPECT_EQ(head, nullptr);
}

} // namespace
