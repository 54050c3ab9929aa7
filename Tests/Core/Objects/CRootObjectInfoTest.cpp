/*
 * Checks how root objects get and give up their ids. init() assigns an id and withRoot() looks the
 * root up by it, until deletion removes it. Ids are compared with one another and not with fixed
 * numbers, so earlier tests may have used some.
 */
#include "Core/Objects/CRootObjectInfo.h"

#include <gtest/gtest.h>

#include <thread>

using zun::CRootObjectInfo;

namespace
{

bool isRegistered(uint32_t id)
{
    // The empty callback makes this a plain lookup: the returned flag alone says whether the id
    // was found.
    return CRootObjectInfo::withRoot(id, [](CRootObjectInfo&) {});
}

TEST(RootObjectInfoTest, IdsIncreaseAndAreNeverReused)
{
    auto* a = new CRootObjectInfo;
    a->init();
    auto* b = new CRootObjectInfo;
    b->init();
    EXPECT_EQ(b->rootId(), a->rootId() + 1);
    const uint32_t idA = a->rootId();
    delete a;
    EXPECT_FALSE(isRegistered(idA));
    // Made after a's id was given up, so getting b's id plus one shows that the freed id is
    // skipped.
    auto* c = new CRootObjectInfo;
    c->init();
    EXPECT_EQ(c->rootId(), b->rootId() + 1);
    EXPECT_TRUE(isRegistered(b->rootId()));
    delete b;
    delete c;
}

TEST(RootObjectInfoTest, ConcurrentRootsGetDistinctIdsAndAreFound)
{
    CRootObjectInfo a, b;
    std::thread t1([&] { a.init(); });
    std::thread t2([&] { b.init(); });
    t1.join();
    t2.join();
    EXPECT_NE(a.rootId(), b.rootId());
    CRootObjectInfo* found = nullptr;
    EXPECT_TRUE(CRootObjectInfo::withRoot(a.rootId(), [&](CRootObjectInfo& r) { found = &r; }));
    EXPECT_EQ(found, &a);
    EXPECT_TRUE(CRootObjectInfo::withRoot(b.rootId(), [&](CRootObjectInfo& r) { found = &r; }));
    EXPECT_EQ(found, &b);
}

TEST(RootObjectInfoTest, ObjectIdsStartAtZero)
{
    CRootObjectInfo r;
    r.init();
    EXPECT_EQ(r.takeObjectId(), 0u);
    EXPECT_EQ(r.takeObjectId(), 1u);
}

} // namespace
