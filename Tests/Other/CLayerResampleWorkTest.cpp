#include "Other/CLayerResampleWork.h"

#include <gtest/gtest.h>

using zun::CLayerResampleWork;
using zun::CZunMemAllocator;

namespace
{

// Pooled records are counted in checked builds and the arrays come from the
// system heap, so LeakSanitizer sees those; a record released twice aborts the
// test in every build.
void expectLiveBlocks(int64_t expected)
{
    if constexpr (CZunMemAllocator::kCountsLiveBlocks)
    {
        EXPECT_EQ(CZunMemAllocator::liveBlocks(), expected);
    }
}

TEST(LayerResampleWorkTest, ChainReleasesEveryArrayAndEveryBlockBehindTheHead)
{
    const int64_t before = CZunMemAllocator::liveBlocks();
    CLayerResampleWork* head = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        auto* w = new CLayerResampleWork;
        for (int a = 0; a < CLayerResampleWork::kArrayCount; a += 1 + i)
            w->arrays[a] = new double[16 + a];
        w->next = head;
        head = w;
    }
    expectLiveBlocks(before + 3);
    head->freeChain();
    for (double* a : head->arrays)
        EXPECT_EQ(a, nullptr);
    expectLiveBlocks(before + 1); // the head stays for the caller
    delete head;
    expectLiveBlocks(before);
}

TEST(LayerResampleWorkDeathTest, ReleasingARecordBehindTheHeadAgainIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* head = new CLayerResampleWork;
            auto* behind = new CLayerResampleWork;
            head->next = behind;
            head->freeChain();
            delete behind;
        },
        "double.free");
}

} // namespace
