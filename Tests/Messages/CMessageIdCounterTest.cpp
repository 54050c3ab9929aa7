#include "Messages/CMessageIdCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

using zun::CMessageIdCounter;

namespace
{

TEST(MessageIdCounterTest, FirstIdsOfTwoClientsAreOneAnd65537)
{
    CMessageIdCounter first;
    CMessageIdCounter second;
    EXPECT_EQ(first.makeId(0), 1u);
    EXPECT_EQ(first.makeId(0), 2u);
    EXPECT_EQ(second.makeId(1), 65537u);
    EXPECT_EQ(second.makeId(1) >> 16, 1u);
}

// Against a plain set of live ids: after several wraps, with ids held for long
// stretches, a new id is never one still in use and always names its client.
TEST(MessageIdCounterTest, WrapNeverReusesALiveId)
{
    constexpr uint32_t kClient = 3;
    CMessageIdCounter counter;
    std::set<uint32_t> live;
    std::mt19937 random(0x1234u);
    for (int i = 0; i < 200000; ++i)
    {
        const uint32_t id = counter.makeId(kClient);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(id >> 16, kClient);
        ASSERT_NE(id & 0xFFFFu, 0u);
        ASSERT_TRUE(live.insert(id).second) << "id " << id << " reused while live, request " << i;
        // Most answers come quickly; about one in 50 stays outstanding for good.
        if (random() % 50 != 0)
        {
            const uint32_t done = (random() % 4 == 0 && live.size() > 1) ? *live.begin() : id;
            counter.releaseId(done);
            live.erase(done);
        }
        ASSERT_EQ(counter.inUseCount(), int(live.size()));
    }
    for (uint32_t id : live)
        EXPECT_TRUE(counter.isInUse(id));
}

TEST(MessageIdCounterTest, AllIdsInUseGiveZeroUntilOneIsReleased)
{
    CMessageIdCounter counter;
    for (uint32_t i = 0; i < CMessageIdCounter::kIdsPerClient; ++i)
        ASSERT_NE(counter.makeId(2), 0u);
    EXPECT_EQ(counter.makeId(2), 0u);
    const uint32_t freed = (2u << 16) + 1000u;
    counter.releaseId(freed);
    EXPECT_EQ(counter.makeId(2), freed);
}

TEST(MessageIdCounterTest, ReleasingForeignOrUnusedIdsChangesNothing)
{
    CMessageIdCounter counter;
    const uint32_t id = counter.makeId(1);
    counter.releaseId(id + 5);
    counter.releaseId(id & 0xFFFFu); // same low half, client 0
    counter.releaseId(1u << 16);     // low half 0 is no id
    EXPECT_EQ(counter.inUseCount(), 1);
    EXPECT_TRUE(counter.isInUse(id));
}

} // namespace
