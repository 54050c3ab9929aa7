/*
 * Exercises the growing arrays and the small buffers: how capacity grows, when storage leaves the
 * object for the heap, and who owns the elements. Tracked objects report their constructions and
 * destructions through static members, from which the object array tests tell that nothing stays
 * behind and that elements go last first. Those members are shared by the whole test program, so a
 * test that relies on them resets them first. The destruction list is cleared after the adds,
 * because each add(Tracked(i)) also destroys a temporary.
 */
#include "Core/Containers/CArray.h"

#include <gtest/gtest.h>

#include <vector>

using zun::CArray;
using zun::CByteBuffer;
using zun::CObjArray;

namespace
{

// Counts constructions and destructions, and records the order of destruction.
struct Tracked
{
    static inline std::vector<int> destroyed;
    static inline int live = 0;
    int id = -1;
    Tracked() { ++live; }
    explicit Tracked(int i)
        : id(i)
    {
        ++live;
    }
    // Declaring a copy constructor suppresses the implicit move constructor, so an element made
    // from a temporary is a copy and counts as one more live object.
    Tracked(const Tracked& o)
        : id(o.id)
    {
        ++live;
    }
    ~Tracked()
    {
        --live;
        destroyed.push_back(id);
    }
};

TEST(ArrayTest, CapacitiesFollowTheGrowthRule)
{
    CArray<int64_t> a;
    std::vector<int> capacities;
    for (int i = 0; i < 150; ++i)
    {
        a.add(i);
        if (capacities.empty() || capacities.back() != a.capacity())
            capacities.push_back(a.capacity());
    }
    // The numbers fit next = c + c * 5 / 8 + 1 in whole numbers: 7 gives 7 + 4 + 1 = 12, and 144
    // gives 144 + 90 + 1 = 235. 150 elements need that last step, since 144 is too few.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235}));
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(a[i], i);
}

TEST(ObjArrayTest, EighthElementMovesPointersToAHeapBlockInOrder)
{
    Tracked::live = 0;
    {
        CObjArray<Tracked> list;
        for (int i = 0; i < 7; ++i)
            list.add(Tracked(i));
        EXPECT_EQ(list.capacity(), 7);
        EXPECT_FALSE(list.itemsOnHeap());
        list.add(Tracked(7));
        EXPECT_EQ(list.capacity(), 12);
        EXPECT_TRUE(list.itemsOnHeap());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(list[i].id, i);
        EXPECT_EQ(Tracked::live, 8);
        Tracked::destroyed.clear();
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(ObjArrayTest, SetCountGrowsWithDefaultsAndShrinksLastFirst)
{
    Tracked::live = 0;
    CObjArray<Tracked> list;
    list.setCount(10);
    // 12 is the first step of the growth series that holds 10 elements; the capacity is not cut to
    // the count asked for.
    EXPECT_EQ(list.capacity(), 12);
    EXPECT_EQ(Tracked::live, 10);
    for (int i = 0; i < 10; ++i)
        list[i].id = i;
    Tracked::destroyed.clear();
    list.setCount(10);
    EXPECT_TRUE(Tracked::destroyed.empty());
    list.setCount(7);
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(list.count(), 7);
    list.clear();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(list.count(), 0);
}

TEST(ObjArrayTest, RemoveClosesTheGap)
{
    CObjArray<Tracked> list;
    for (int i = 0; i < 3; ++i)
        list.add(Tracked(i));
    list.remove(0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[1].id, 2);
}

TEST(ObjArrayTest, CopyTakesExactlyTheSourceCount)
{
    struct Case
    {
        int count;
        bool onHeap;
    };
    for (const Case c : {Case{5, false}, Case{9, true}, Case{0, false}})
    {
        CObjArray<Tracked> list;
        for (int i = 0; i < c.count; ++i)
            list.add(Tracked(i));
        CObjArray<Tracked> copy(list);
        EXPECT_EQ(copy.count(), c.count);
        // A copy does not follow the growth series: 9 elements give capacity 9, while adding them
        // one by one passes from 7 to 12.
        EXPECT_EQ(copy.capacity(), c.count);
        EXPECT_EQ(copy.itemsOnHeap(), c.onHeap);
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_EQ(copy[i].id, i);
            EXPECT_NE(copy.at(i), list.at(i));
        }
    }
}

TEST(ByteBufferTest, SetSizeDiscardsAndAssignCopies)
{
    CByteBuffer b(10);
    EXPECT_TRUE(b.isInline());
    b.setSize(200);
    EXPECT_TRUE(b.isOnHeap());
    EXPECT_EQ(zun::CZunMemAllocator::usableSize(b.data()), 208u);
    for (int i = 0; i < 200; ++i)
        b.data()[i] = uint8_t(i);
    CByteBuffer c;
    c.assign(b);
    EXPECT_EQ(c.size(), 200);
    EXPECT_EQ(std::memcmp(c.data(), b.data(), 200), 0);
    b.setSize(64);
    EXPECT_TRUE(b.isInline()); // setSize frees a heap block and goes back inline
}

TEST(BufferTest, SetCapacityKeepsContentsAndNeverReturnsInline)
{
    zun::CBuffer<int32_t> b;
    // 16 elements of 4 bytes make 64 bytes, which still fit inline; a 17th makes 68 and forces the
    // heap block.
    b.setCapacity(16);
    EXPECT_TRUE(b.isInline());
    for (int i = 0; i < 16; ++i)
        b.data()[i] = i;
    b.setCapacity(17);
    EXPECT_TRUE(b.isOnHeap());
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(b.data()[i], i);
    b.setCapacity(4);
    EXPECT_TRUE(b.isOnHeap());
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(b.data()[i], i);
}

TEST(ObjArrayTest, InsertPlacesANewElementAndKeepsTheOthersInOrder)
{
    Tracked::live = 0;
    {
        CObjArray<Tracked> list;
        for (int i = 0; i < 9; ++i)
            list.add(Tracked(i * 10));
        list.insert(0).id = -1;
        // After the first insert the element 40 stands at index 5, so 35 lands between 30 and 40.
        list.insert(5).id = 35;
        list.insert(list.count()).id = 99;
        std::vector<int> ids;
        for (int i = 0; i < list.count(); ++i)
            ids.push_back(list[i].id);
        EXPECT_EQ(ids, (std::vector<int>{-1, 0, 10, 20, 30, 35, 40, 50, 60, 70, 80, 99}));
        EXPECT_EQ(Tracked::live, 12);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ObjArrayTest, TakeFromHandsOverTheElementsWithoutCopies)
{
    Tracked::live = 0;
    Tracked::destroyed.clear();
    {
        CObjArray<Tracked> target;
        target.add(Tracked(1));
        CObjArray<Tracked> source;
        for (int i = 0; i < 10; ++i)
            source.add(Tracked(100 + i));
        const Tracked* first = source.at(0);
        Tracked::destroyed.clear();
        target.takeFrom(source);
        // Only the target's own element went.
        EXPECT_EQ(Tracked::destroyed, (std::vector<int>{1}));
        EXPECT_EQ(source.count(), 0);
        ASSERT_EQ(target.count(), 10);
        // The address taken before the hand-over still belongs to element 0: the pointers changed
        // owner and the objects stayed where they were.
        EXPECT_EQ(target.at(0), first);
        EXPECT_EQ(target[9].id, 109);
        EXPECT_EQ(Tracked::live, 10);
    }
    EXPECT_EQ(Tracked::live, 0);
}

} // namespace
