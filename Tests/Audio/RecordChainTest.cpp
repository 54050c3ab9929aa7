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

// Leaks and double releases are caught by the sanitizers the tests run under.
TEST(ChangeListTest, ReleasesRecordsFirstToLastWithTheirItemsAndValues)
{
    LoggedItem::released.clear();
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
    CAudioParamChangeRecord::freeList(*list);
    delete list;
    EXPECT_EQ(LoggedItem::released, (std::vector<std::string>{"A", "A2", "B", "B2", "C", "C2"}));
}

TEST(ChangeListTest, EmptyListReleasesNothing)
{
    CAudioParamChangeRecord::List list;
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
