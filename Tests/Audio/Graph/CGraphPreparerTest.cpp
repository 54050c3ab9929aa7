// The preparer's mailboxes: a request posted many times before a pass is
// prepared once, retired pieces are deleted by the next pass, a request dropped
// by its process while posted lives until the preparer lets it go, and the
// whole under two threads (run under ThreadSanitizer).
#include "Audio/Graph/CGraphPreparer.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zun;

namespace
{

// Atomic because one thread creates pieces while another deletes them. The tests share the
// counter, so a test must bring it back to 0 before it ends.
std::atomic<int> g_alive{0};

class CountedPiece : public CRetiredPiece
{
public:
    CountedPiece() { g_alive.fetch_add(1); }
    ~CountedPiece() override { g_alive.fetch_sub(1); }
};

class CountingRequest : public CPrepareRequest
{
public:
    explicit CountingRequest(std::atomic<int>* destroyed)
        : m_destroyed(destroyed)
    {
    }
    std::atomic<int> prepared{0};
    std::atomic<int> wanted{0};
    std::atomic<int> seen{0};
    bool detachedWhilePreparing = false;

protected:
    // Being protected, the destructor is reached through release and not through a delete in a
    // test. The counter behind m_destroyed must outlive the request.
    ~CountingRequest() override { m_destroyed->fetch_add(1); }
    void prepare() override
    {
        detachedWhilePreparing = CAudioBufferPool::isDetached();
        // wanted is read at preparation, not when posted, so three posts merged into one pass
        // still give the newest value, 3.
        seen.store(wanted.load());
        prepared.fetch_add(1);
    }

private:
    std::atomic<int>* m_destroyed;
};

TEST(GraphPreparerTest, PostsBeforeAPassArePreparedOnceInADetachedScope)
{
    std::atomic<int> destroyed{0};
    CGraphPreparer preparer;
    auto* r = new CountingRequest(&destroyed);
    for (int i = 1; i <= 3; ++i)
    {
        r->wanted.store(i);
        preparer.post(r);
    }
    preparer.run();
    EXPECT_EQ(r->prepared.load(), 1);
    EXPECT_EQ(r->seen.load(), 3);
    EXPECT_TRUE(r->detachedWhilePreparing);
    EXPECT_FALSE(CAudioBufferPool::isDetached());
    preparer.run();
    EXPECT_EQ(r->prepared.load(), 1) << "nothing posted since";
    preparer.post(r);
    preparer.run();
    EXPECT_EQ(r->prepared.load(), 2);
    // The passes have let go of the request, so this release destroys it while the preparer still
    // lives.
    r->release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(GraphPreparerTest, RetiredPiecesGoWithTheNextPassOrThePreparer)
{
    {
        CGraphPreparer preparer;
        preparer.retire(new CountedPiece);
        preparer.retire(new CountedPiece);
        // A null piece is accepted and adds nothing to the count.
        preparer.retire(nullptr);
        EXPECT_EQ(g_alive.load(), 2);
        preparer.run();
        EXPECT_EQ(g_alive.load(), 0);
        preparer.retire(new CountedPiece);
    }
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(GraphPreparerTest, RequestDroppedWhilePostedLivesUntilLetGo)
{
    std::atomic<int> destroyed{0};
    {
        // destroyed stands outside this scope because the preparer's destructor lets the posted
        // request go, and the dying request writes to it.
        CGraphPreparer preparer;
        auto* r = new CountingRequest(&destroyed);
        preparer.post(r);
        r->release(); // its process went
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(GraphPreparerTest, AttendedOnlyAfterAPassAndNeverOfflineOrInlineOnly)
{
    CGraphPreparer preparer;
    EXPECT_FALSE(preparer.isAttended());
    preparer.run();
    EXPECT_TRUE(preparer.isAttended());
    preparer.setOffline(true);
    EXPECT_FALSE(preparer.isAttended());
    // Offline is switched off again first, so that the last check depends on the inline-only flag
    // alone.
    preparer.setOffline(false);
    preparer.setInlineOnly(true);
    EXPECT_FALSE(preparer.isAttended());
}

// One thread posts and retires as an audio thread does, another passes.
TEST(GraphPreparerTest, PostingAndPassingRace)
{
    std::atomic<int> destroyed{0};
    constexpr int kRounds = 20000;
    {
        CGraphPreparer preparer;
        auto* r = new CountingRequest(&destroyed);
        std::atomic<bool> done{false};
        std::thread audio(
            [&]
            {
                for (int i = 1; i <= kRounds; ++i)
                {
                    // The value goes in before the post, so the pass that takes the post sees this
                    // round's number or a later one.
                    r->wanted.store(i);
                    preparer.post(r);
                    if (i % 8 == 0)
                        preparer.retire(new CountedPiece);
                }
                done.store(true);
            });
        while (!done.load())
            preparer.run();
        audio.join();
        // The loop can leave on done with the last post and some pieces still waiting; after the
        // join one more pass picks them up. How often prepare ran depends on timing, hence the
        // check for at least 1.
        preparer.run();
        // The last selection posted is the last one prepared.
        EXPECT_EQ(r->seen.load(), kRounds);
        EXPECT_GE(r->prepared.load(), 1);
        EXPECT_EQ(g_alive.load(), 0);
        r->release();
    }
    EXPECT_EQ(destroyed.load(), 1);
}

} // namespace
