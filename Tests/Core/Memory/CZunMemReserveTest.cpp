#include "Core/Memory/CZunMemReserve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using zun::CZunMemAllocator;
using zun::CZunMemRealtimeScope;
using zun::CZunMemReserve;
using zun::CZunMemUsage;
using zun::CZunMemUsageRecorder;

namespace
{

// Classes no other test of this binary uses, so that their lists hold only what
// these tests put there.
struct ClassCase
{
    const char* name;
    size_t bytes;
    int index; // in CZunMemUsage
    uint32_t reserve;
};

const ClassCase kClassCases[] = {
    {"Small", 2720, 169, 40},
    {"Large", 133120, CZunMemUsage::kFirstLarge + 5, 6},
};

CZunMemAllocator::CSizeClass& classOf(const ClassCase& c)
{
    return c.index < CZunMemUsage::kFirstLarge
               ? zun::g_sizeClasses[size_t(c.index)]
               : zun::g_largeClasses[size_t(c.index - CZunMemUsage::kFirstLarge)];
}

// The blocks a thread takes at once from a shared list: a batch for a small
// class (through its cache), one for a large class.
uint32_t pullSize(const ClassCase& c)
{
    return c.index < CZunMemUsage::kFirstLarge ? classOf(c).batchSize() : 1u;
}

class MemReserveTest : public testing::TestWithParam<ClassCase>
{
};

// A build that keeps some blocks and makes a temporary one on top: the peak
// counts the temporary, which the final count no longer shows.
TEST_P(MemReserveTest, RecorderPeakCoversTemporaryBlocks)
{
    const ClassCase& c = GetParam();
    constexpr int kKept = 25;
    std::vector<void*> kept;
    CZunMemUsage peak;
    std::thread worker(
        [&]
        {
            CZunMemUsageRecorder recorder;
            for (int i = 0; i < kKept; ++i)
                kept.push_back(CZunMemAllocator::alloc(c.bytes));
            CZunMemAllocator::free(CZunMemAllocator::alloc(c.bytes));
            for (void* b : kept)
                CZunMemAllocator::free(b);
            recorder.sample();
            peak = recorder.peak();
        });
    worker.join();
    // Counted as the thread takes them from the shared list: at most one pull
    // more than the code held at its peak.
    EXPECT_GE(peak.blocks[c.index], uint32_t(kKept + 1));
    EXPECT_LE(peak.blocks[c.index], uint32_t(kKept + pullSize(c)));
    // No other class was touched.
    EXPECT_EQ(peak.total(), peak.blocks[c.index]);
}

TEST_P(MemReserveTest, RealtimeThreadsTakeTheReserveAndOthersGrowTheClass)
{
    if (CZunMemAllocator::kVisibleToSanitizers)
        GTEST_SKIP() << "every pooled block is a heap block under AddressSanitizer: no chunks to keep";
    const ClassCase& c = GetParam();
    CZunMemAllocator::CSizeClass& cls = classOf(c);
    CZunMemUsage usage;
    usage.blocks[c.index] = c.reserve;
    CZunMemReserve::add(usage);
    EXPECT_EQ(CZunMemReserve::reserved(c.index), int64_t(c.reserve));
    (void)CZunMemReserve::topUp();
    EXPECT_GE(CZunMemReserve::freeBlocks(c.index), int64_t(c.reserve));
    EXPECT_FALSE(CZunMemReserve::isDepleted());

    // A real-time thread takes the whole reserve without a new chunk.
    const int chunks = cls.chunkCount();
    const uint64_t growths = CZunMemReserve::realtimeGrowths();
    std::vector<void*> taken;
    std::thread audio(
        [&]
        {
            CZunMemRealtimeScope realtime;
            EXPECT_TRUE(CZunMemReserve::isRealtimeThread());
            for (uint32_t i = 0; i < c.reserve; ++i)
                taken.push_back(CZunMemAllocator::alloc(c.bytes));
        });
    audio.join();
    EXPECT_FALSE(CZunMemReserve::isRealtimeThread());
    EXPECT_EQ(cls.chunkCount(), chunks);
    EXPECT_EQ(CZunMemReserve::realtimeGrowths(), growths);
    EXPECT_EQ(CZunMemReserve::isDepleted(), CZunMemReserve::freeBlocks(c.index) < int64_t(c.reserve));

    // The main thread's top-up brings the reserve back.
    (void)CZunMemReserve::topUp();
    EXPECT_GE(CZunMemReserve::freeBlocks(c.index), int64_t(c.reserve));
    EXPECT_FALSE(CZunMemReserve::isDepleted());

    // Another thread takes what lies above the reserve, then grows the class
    // rather than take reserve blocks (less at most what one pull takes).
    std::vector<void*> mine;
    const int64_t above = CZunMemReserve::freeBlocks(c.index) - int64_t(c.reserve);
    for (int64_t i = 0; i < above + 2 * int64_t(c.reserve); ++i)
        mine.push_back(CZunMemAllocator::alloc(c.bytes));
    EXPECT_GE(CZunMemReserve::freeBlocks(c.index), int64_t(c.reserve) - int64_t(pullSize(c)) + 1);
    EXPECT_GT(cls.chunkCount(), chunks);
    EXPECT_EQ(CZunMemReserve::realtimeGrowths(), growths);

    for (void* b : taken)
        CZunMemAllocator::free(b);
    for (void* b : mine)
        CZunMemAllocator::free(b);
    CZunMemReserve::remove(usage);
    EXPECT_EQ(CZunMemReserve::reserved(c.index), 0);
}

// The main thread tops up while a real-time thread and another thread take and
// release marked blocks of the class: no block reaches two owners, and every
// top-up leaves the lists intact (ThreadSanitizer watches the exchanges).
TEST_P(MemReserveTest, TopUpsWhileOtherThreadsAllocateNeverShareABlock)
{
    const ClassCase& c = GetParam();
    CZunMemUsage usage;
    usage.blocks[c.index] = c.reserve;
    CZunMemReserve::add(usage);
    std::atomic<bool> go{false}, done{false};
    std::atomic<int> failures{0};
    const auto churn = [&](uint32_t mark, bool realtime, int rounds)
    {
        while (!go.load())
            std::this_thread::yield();
        CZunMemRealtimeScope* scope = realtime ? new CZunMemRealtimeScope : nullptr;
        std::mt19937 rng(0x1234u + mark);
        std::vector<uint32_t*> held;
        const size_t words = c.bytes / 4;
        for (int r = 0; r < rounds; ++r)
        {
            if (held.size() < c.reserve && (held.empty() || rng() % 3 != 0))
            {
                auto* b = static_cast<uint32_t*>(CZunMemAllocator::alloc(c.bytes));
                b[0] = b[words / 2] = b[words - 1] = mark;
                held.push_back(b);
            }
            else
            {
                const size_t at = rng() % held.size();
                uint32_t* b = held[at];
                if (b[0] != mark || b[words / 2] != mark || b[words - 1] != mark)
                    failures.fetch_add(1);
                CZunMemAllocator::free(b);
                held[at] = held.back();
                held.pop_back();
            }
        }
        for (uint32_t* b : held)
            CZunMemAllocator::free(b);
        delete scope;
    };
    std::thread audio(churn, 1u, true, 6000);
    std::thread other(churn, 2u, false, 6000);
    std::thread stopper(
        [&]
        {
            audio.join();
            other.join();
            done.store(true);
        });
    go.store(true);
    do
        (void)CZunMemReserve::topUp();
    while (!done.load());
    stopper.join();
    EXPECT_EQ(failures.load(), 0);
    CZunMemReserve::remove(usage);
}

INSTANTIATE_TEST_SUITE_P(Classes, MemReserveTest, testing::ValuesIn(kClassCases),
                         [](const testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

TEST(MemReserveScopeTest, ScopesNest)
{
    EXPECT_FALSE(CZunMemReserve::isRealtimeThread());
    {
        CZunMemRealtimeScope outer;
        {
            CZunMemRealtimeScope inner;
            EXPECT_TRUE(CZunMemReserve::isRealtimeThread());
        }
        EXPECT_TRUE(CZunMemReserve::isRealtimeThread());
    }
    EXPECT_FALSE(CZunMemReserve::isRealtimeThread());
}

} // namespace
