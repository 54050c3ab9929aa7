#include "Audio/Runtime/CAudioBufferPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using zun::CAudioBufferPool;

namespace
{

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
    {1, 512, 0},     {512, 512, 0},       {513, 1024, 1},      {3584, 3584, 6},
    {3585, 4096, 7}, {65536, 65536, 127}, {65537, 65537, 128},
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

} // namespace
