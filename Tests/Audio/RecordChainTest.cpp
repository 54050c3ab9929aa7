#include "Audio/CAudioParamChangeRecord.h"
#include "Audio/KORVA/CFFTObject.h"

#include <gtest/gtest.h>

using namespace zun;

namespace
{

// Leaks and double releases are caught by the sanitizers the tests run under.
TEST(ChangeListTest, ReleasesRecordsWithTheirItemsAndValues)
{
    auto* list = new CAudioParamChangeList;
    CAudioParamData items;
    double ids[20];
    for (double& id : ids)
        id = items.addString(CString("a text longer than the inline part of a string"));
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
    CAudioParamChangeRecord::freeList(*list);
    EXPECT_TRUE(list->isEmpty());
    delete list;
}

TEST(ChangeListTest, EmptyListReleasesNothing)
{
    CAudioParamChangeList list;
    CAudioParamChangeRecord::freeList(list);
    EXPECT_EQ(list.first, nullptr);
}

TEST(FFTObjectChainTest, ReleasesStorageOfEveryObjectAndBlocksBehindTheHead)
{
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
    head->freeChain();
    CZunMemAllocator::free(head);
}

} // namespace
