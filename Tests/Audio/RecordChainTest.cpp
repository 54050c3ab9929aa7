#include "Audio/CAudioParamChangeRecord.h"
#include "Audio/KORVA/CFFTObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zun;

namespace
{

struct LoggedItem : CCheckedObject
{
    static inline std::vector<std::string> released;
    explicit LoggedItem(std::string n)
        : name(std::move(n))
    {
    }
    ~LoggedItem() override { released.push_back(name); }
    std::string name;
};

// Pooled blocks are counted in checked builds, so a leak shows as a count that
// does not return; a block released twice aborts the test in every build.
void expectLiveBlocks(int64_t expected)
{
    if constexpr (CZunMemAllocator::kCountsLiveBlocks)
    {
        EXPECT_EQ(CZunMemAllocator::liveBlocks(), expected);
    }
}

TEST(ChangeListTest, ReleasesRecordsFirstToLastWithTheirItemsAndValues)
{
    LoggedItem::released.clear();
    const int64_t before = CZunMemAllocator::liveBlocks();
    auto* list = new CAudioParamChangeRecord::List;
    for (const char* name : {"A", "B", "C"})
    {
        auto* r = new CAudioParamChangeRecord;
        r->values.setCapacity(name[0] == 'B' ? 100 : 4); // B's values take a heap block
        r->dataItems[uint64_t(name[0])] = new LoggedItem(name);
        r->dataItems[uint64_t(name[0]) + 1000] = new LoggedItem(std::string(name) + "2");
        list->append(r);
    }
    list->append(new CAudioParamChangeRecord); // empty map, unsized values
    EXPECT_EQ(list->last->next, nullptr);
    // The list, 4 records, 6 items, 6 map nodes and B's value block.
    expectLiveBlocks(before + 18);
    CAudioParamChangeRecord::freeList(*list);
    delete list;
    EXPECT_EQ(LoggedItem::released, (std::vector<std::string>{"A", "A2", "B", "B2", "C", "C2"}));
    expectLiveBlocks(before);
}

TEST(ChangeListDeathTest, ReleasingARecordAgainAfterTheListIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CAudioParamChangeRecord::List list;
            auto* r = new CAudioParamChangeRecord;
            list.append(r);
            CAudioParamChangeRecord::freeList(list);
            CZunMemAllocator::free(r); // the record's block released a second time
        },
        "double.free");
}

TEST(ChangeListTest, EmptyListReleasesNothing)
{
    CAudioParamChangeRecord::List list;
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
