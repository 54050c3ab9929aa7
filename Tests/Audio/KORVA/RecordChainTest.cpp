#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/KORVA/CFFTObject.h"

#include <gtest/gtest.h>

using namespace zun;

namespace
{

// Pooled blocks are counted in checked builds, so a leak shows as a count that
// does not return; a block released twice aborts the test in every build.
void expectLiveBlocks(int64_t expected)
{
    if constexpr (CZunMemAllocator::kCountsLiveBlocks)
    {
        EXPECT_EQ(CZunMemAllocator::liveBlocks(), expected);
    }
}

TEST(ChangeListTest, ReleasesRecordsWithTheirItemsAndValues)
{
    CAudioParamData items;
    double ids[20];
    for (double& id : ids)
        id = items.addString(CString("a text longer than the inline part of a string"));
    const int64_t before = CZunMemAllocator::liveBlocks();
    auto* list = new CAudioParamChangeList;
    for (int count : {1, 20, 0})
    {
        CAudioParamChange c;
        c.count = count;
        c.valuesPerElement = 1;
        c.dataType = CAudioParamFormat::kString;
        c.values = count ? ids : nullptr;
        c.items = &items;
        list->append(new CAudioParamChangeRecord(nullptr, c));
    }
    EXPECT_EQ(list->last->next, nullptr);
    EXPECT_EQ(list->first->next->ownItems.count(), 20);
    if constexpr (CZunMemAllocator::kCountsLiveBlocks)
    {
        // The list, 3 records and the copied texts of 21 items at least.
        EXPECT_GE(CZunMemAllocator::liveBlocks(), before + 25);
    }
    CAudioParamChangeRecord::freeList(*list);
    EXPECT_TRUE(list->isEmpty());
    delete list;
    expectLiveBlocks(before);
}

TEST(ChangeListDeathTest, ReleasingARecordAgainAfterTheListIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CAudioParamChangeList list;
            CAudioParamChange c;
            auto* r = new CAudioParamChangeRecord(nullptr, c);
            list.append(r);
            CAudioParamChangeRecord::freeList(list);
            CZunMemAllocator::free(r); // the record's block released a second time
        },
        "double.free");
}

TEST(ChangeListTest, EmptyListReleasesNothing)
{
    CAudioParamChangeList list;
    CAudioParamChangeRecord::freeList(list);
    EXPECT_EQ(list.first, nullptr);
}

TEST(FFTObjectChainTest, ReleasesStorageOfEveryObjectAndBlocksBehindTheHead)
{
    const int64_t before = CZunMemAllocator::liveBlocks();
    CFFTObject* head = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        auto* o = new CFFTObject;
        o->order = 10;
        if (i != 1) // the middle object never got buffers
        {
            o->workBuffer = o->workBufferBlock = CZunMemAllocator::alloc(512);
            o->setupMemory = o->setupMemoryBlock = CZunMemAllocator::alloc(5000);
        }
        o->next = head;
        head = o;
    }
    expectLiveBlocks(before + 7); // 3 objects, 2 work buffers, 2 large setup blocks
    head->freeChain();
    expectLiveBlocks(before + 1); // the head's own block stays for the caller
    CZunMemAllocator::free(head);
    expectLiveBlocks(before);
}

TEST(FFTObjectChainDeathTest, ReleasingAnObjectBehindTheHeadAgainIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* head = new CFFTObject;
            auto* behind = new CFFTObject;
            head->next = behind;
            head->freeChain();
            CZunMemAllocator::free(behind);
        },
        "double.free");
}

} // namespace
