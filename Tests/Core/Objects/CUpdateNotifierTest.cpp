/*
 * Exercises the two-way link between an update notifier and its listeners, first on one thread and
 * then on several. setNotifier files a listener under an id that the notifier derives from a key,
 * and notifyUpdate calls onUpdate on the listeners filed under the record's id. Links must be
 * undone whichever side dies first, and the set must bear changes made from inside onUpdate.
 * Recording listeners show who was called and in what order, while the threaded tests count calls
 * atomically and overlap deletion, relinking and notification.
 */
#include "Core/Objects/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using zun::COwnedUpdateListener;
using zun::CUpdateListener;
using zun::CUpdateNotifier;
using zun::CUpdateRecord;

namespace
{

// Records every call: the record it got, and its own address in a shared call log.
class CRecordingListener : public CUpdateListener
{
public:
    explicit CRecordingListener(std::vector<const CUpdateListener*>* log = nullptr)
        : m_log(log)
    {
    }
    // Concrete listeners unlink before their own parts go (as owners do in uninit).
    ~CRecordingListener() override { setNotifier(nullptr, 0); }

    void onUpdate(const CUpdateRecord* update) override
    {
        ++calls;
        lastRecord = update;
        if (m_log)
            m_log->push_back(this);
        // Must stay the last step: the action may delete this listener, so no member may be
        // touched after it returns.
        if (action)
            action(this);
    }

    int calls = 0;
    // Kept as a bare pointer and compared by address, which shows that the very record passed in
    // arrives; the record belongs to the test.
    const CUpdateRecord* lastRecord = nullptr;
    std::function<void(CRecordingListener*)> action;

private:
    std::vector<const CUpdateListener*>* m_log;
};

// Ids are ten times the key, as a notifier of its own numbering would give.
class CScaledNotifier : public CUpdateNotifier
{
public:
    int64_t getUpdateId(int64_t key) override { return key * 10; }
};

CUpdateRecord record(int64_t id)
{
    // The first field stays null because these tests route by the id alone.
    return CUpdateRecord{nullptr, id};
}

struct StripeCase
{
    uintptr_t address;
    int stripe;
};

class UpdateNotifierStripeTest : public testing::TestWithParam<StripeCase>
{
};

TEST_P(UpdateNotifierStripeTest, StripeOfKnownAddress)
{
    // The number is only cast to a pointer and never dereferenced, so addresses with no object
    // behind them will do.
    EXPECT_EQ(CUpdateNotifier::stripeOf(reinterpret_cast<const void*>(GetParam().address)),
              GetParam().stripe);
}

// Pins the exact mapping, so a change to the hash that moves either address fails here even if its
// spread stays good.
INSTANTIATE_TEST_SUITE_P(KnownAddresses, UpdateNotifierStripeTest,
                         testing::ValuesIn(std::vector<StripeCase>{{0, 57}, {0x1000, 17}}));

TEST(UpdateNotifierTest, NeighbouringBlocksSpreadOverAllStripes)
{
    std::set<int> stripes;
    // 16 * 1024 bytes in steps of 16 give 1024 addresses, an average of 16 for each of the 64
    // stripes; every stripe must be hit at least once.
    for (uintptr_t a = 0x7f0000000000; a < 0x7f0000000000 + 16 * 1024; a += 16)
        stripes.insert(CUpdateNotifier::stripeOf(reinterpret_cast<const void*>(a)));
    EXPECT_EQ(stripes.size(), 64u);
}

TEST(UpdateNotifierTest, RegistryHoldsNotifierFromConstructionToDestruction)
{
    CUpdateNotifier keep; // keeps the freed block below from being reused by a notifier
    auto* notifier = new CUpdateNotifier;
    EXPECT_TRUE(CUpdateNotifier::isAlive(notifier));
    EXPECT_TRUE(CUpdateNotifier::isAlive(&keep));
    delete notifier;
    // The object is already gone, so the answer has to come from the address alone, without
    // reading the notifier.
    EXPECT_FALSE(CUpdateNotifier::isAlive(notifier));
}

TEST(UpdateNotifierTest, LinkedListenerGetsUpdatesOfItsIdOnly)
{
    CUpdateNotifier notifier;
    CRecordingListener listener;
    listener.setNotifier(&notifier, 7);
    EXPECT_EQ(listener.notifier(), &notifier);
    EXPECT_EQ(listener.updateId(), 7);

    const CUpdateRecord other = record(8);
    notifier.notifyUpdate(&other);
    EXPECT_EQ(listener.calls, 0);

    const CUpdateRecord mine = record(7);
    notifier.notifyUpdate(&mine);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastRecord, &mine);
}

TEST(UpdateNotifierTest, NotifierTurnsKeyIntoUpdateId)
{
    CScaledNotifier notifier;
    CRecordingListener listener;
    listener.setNotifier(&notifier, 3);
    EXPECT_EQ(listener.updateId(), 30);
    EXPECT_EQ(notifier.countListeners(30), 1);

    // Records are matched by id and not by key: the listener linked with key 3 sits under 30, so a
    // record with 3 must pass it by.
    const CUpdateRecord byKey = record(3);
    notifier.notifyUpdate(&byKey);
    EXPECT_EQ(listener.calls, 0);
    const CUpdateRecord byId = record(30);
    notifier.notifyUpdate(&byId);
    EXPECT_EQ(listener.calls, 1);
}

TEST(UpdateNotifierTest, NotifyWithoutRecordReachesIdZero)
{
    CUpdateNotifier notifier;
    CRecordingListener zero;
    CRecordingListener one;
    zero.setNotifier(&notifier, 0);
    one.setNotifier(&notifier, 1);
    const CUpdateRecord dummy = record(0);
    // Starts as non-null so that the null check below proves onUpdate stored the null record, and
    // did not just leave the initial value.
    zero.lastRecord = &dummy;

    notifier.notifyUpdate(nullptr);
    EXPECT_EQ(zero.calls, 1);
    EXPECT_EQ(zero.lastRecord, nullptr);
    EXPECT_EQ(one.calls, 0);
}

TEST(UpdateNotifierTest, ListenersOfOneIdAreCalledInAddressOrder)
{
    std::vector<const CUpdateListener*> log;
    std::vector<std::unique_ptr<CRecordingListener>> listeners;
    // Declared last and so destroyed first; the listeners' destructors then run after their
    // notifier has gone and rely on it having cleared their links.
    CUpdateNotifier notifier;
    for (int i = 0; i < 5; ++i)
    {
        listeners.push_back(std::make_unique<CRecordingListener>(&log));
        listeners.back()->setNotifier(&notifier, 4);
    }
    const CUpdateRecord update = record(4);
    notifier.notifyUpdate(&update);

    std::vector<const CUpdateListener*> expected;
    for (const auto& l : listeners)
        expected.push_back(l.get());
    // std::less gives a total order even for pointers to separate allocations, which the built-in
    // < does not promise.
    std::sort(expected.begin(), expected.end(), std::less<const CUpdateListener*>());
    EXPECT_EQ(log, expected);
}

TEST(UpdateNotifierTest, RelinkingUnderAnotherKeyMovesTheListener)
{
    CUpdateNotifier notifier;
    CRecordingListener listener;
    listener.setNotifier(&notifier, 3);
    listener.setNotifier(&notifier, 5);
    EXPECT_EQ(notifier.countListeners(3), 0);
    EXPECT_EQ(notifier.countListeners(5), 1);
    EXPECT_EQ(notifier.countUpdateIds(), 1); // the emptied id left the map

    // This time the listener leaves an id it shares: set 3 goes from two entries to one and must
    // stay in the map, whereas above it was emptied and removed.
    CRecordingListener stays;
    stays.setNotifier(&notifier, 3);
    listener.setNotifier(&notifier, 3);
    listener.setNotifier(&notifier, 5);
    EXPECT_EQ(notifier.countListeners(3), 1);
    EXPECT_EQ(notifier.countListeners(5), 1);

    const CUpdateRecord three = record(3);
    notifier.notifyUpdate(&three);
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(stays.calls, 1);
}

TEST(UpdateNotifierTest, RelinkingToAnotherNotifierLeavesTheFirst)
{
    CUpdateNotifier first;
    CUpdateNotifier second;
    CRecordingListener listener;
    listener.setNotifier(&first, 1);
    listener.setNotifier(&second, 2);
    // Linking to the second notifier must first take the listener out of the first, which empties
    // id 1 there and drops it from the map.
    EXPECT_EQ(first.countUpdateIds(), 0);
    EXPECT_EQ(second.countListeners(2), 1);

    const CUpdateRecord one = record(1);
    first.notifyUpdate(&one);
    const CUpdateRecord two = record(2);
    second.notifyUpdate(&two);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastRecord, &two);
}

TEST(UpdateNotifierTest, LinkingToNoneUnlinksAndKeepsTheId)
{
    CUpdateNotifier notifier;
    CRecordingListener listener;
    listener.setNotifier(&notifier, 9);
    // With no notifier there is nothing to turn key 2 into an id, so the key is ignored and 9
    // remains.
    listener.setNotifier(nullptr, 2);
    EXPECT_EQ(listener.notifier(), nullptr);
    EXPECT_EQ(listener.updateId(), 9);
    EXPECT_EQ(notifier.countUpdateIds(), 0);

    const CUpdateRecord update = record(9);
    notifier.notifyUpdate(&update);
    EXPECT_EQ(listener.calls, 0);
}

TEST(UpdateNotifierTest, DestroyedListenerLeavesItsSet)
{
    CUpdateNotifier notifier;
    CRecordingListener stays;
    stays.setNotifier(&notifier, 1);
    {
        // At the end of the block, alone goes first and takes id 2 with it, then sharesId leaves
        // id 1 to stays. The id count falls from 2 to 1.
        CRecordingListener sharesId;
        sharesId.setNotifier(&notifier, 1);
        CRecordingListener alone;
        alone.setNotifier(&notifier, 2);
        EXPECT_EQ(notifier.countUpdateIds(), 2);
    }
    EXPECT_EQ(notifier.countListeners(1), 1);
    EXPECT_EQ(notifier.countListeners(2), 0);
    EXPECT_EQ(notifier.countUpdateIds(), 1);
}

// A listener whose class relies on the base destructor alone to leave its notifier.
class CBareListener : public COwnedUpdateListener<int>
{
public:
    void onUpdate(const CUpdateRecord*) override { ++*owner(); }
};

TEST(UpdateNotifierTest, BaseDestructorLeavesTheNotifier)
{
    // The counter lives outside the listener's block, so a call made after the listener's death
    // would still show up in it.
    int calls = 0;
    CUpdateNotifier notifier;
    {
        CBareListener listener;
        listener.setOwner(&calls);
        listener.setNotifier(&notifier, 1);
        const CUpdateRecord update = record(1);
        notifier.notifyUpdate(&update);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(notifier.countUpdateIds(), 0);
    const CUpdateRecord update = record(1);
    notifier.notifyUpdate(&update);
    EXPECT_EQ(calls, 1);
}

TEST(UpdateNotifierTest, ListenerOutlivesItsNotifier)
{
    CRecordingListener listener;
    CUpdateNotifier later;
    {
        CUpdateNotifier notifier;
        listener.setNotifier(&notifier, 1);
    }
    // The dying notifier clears the listener's side of the link, so the next setNotifier has no
    // destroyed notifier to leave.
    EXPECT_EQ(listener.notifier(), nullptr);
    listener.setNotifier(&later, 2);
    const CUpdateRecord update = record(2);
    later.notifyUpdate(&update);
    EXPECT_EQ(listener.calls, 1);
}

TEST(UpdateNotifierTest, NotifierOutlivesItsListenerAndStillWorks)
{
    CUpdateNotifier notifier;
    CRecordingListener stays;
    stays.setNotifier(&notifier, 1);
    auto* leaves = new CRecordingListener;
    leaves->setNotifier(&notifier, 1);
    delete leaves;
    const CUpdateRecord update = record(1);
    notifier.notifyUpdate(&update);
    EXPECT_EQ(stays.calls, 1);
    // Deleting one listener must remove just its own entry and keep the set it shared, so the
    // count goes from 2 to 1.
    EXPECT_EQ(notifier.countListeners(1), 1);
}

TEST(UpdateNotifierTest, LinkingToDestroyedNotifierRegistersNothing)
{
    CUpdateNotifier alive; // made first, so that the dead block is not reused below
    auto* dead = new CUpdateNotifier;
    delete dead;

    CRecordingListener listener;
    listener.setNotifier(&alive, 4);
    // The old link is undone even though the new one cannot be made: id 4 empties on alive, the
    // dead pointer is stored, and key 6 is not translated, since that would mean calling the
    // destroyed notifier.
    listener.setNotifier(dead, 6);
    EXPECT_EQ(listener.notifier(), dead);
    EXPECT_EQ(listener.updateId(), 4); // the stale id stays
    EXPECT_EQ(alive.countUpdateIds(), 0);
    EXPECT_FALSE(CUpdateNotifier::isAlive(dead));

    // A listener left holding a dead pointer can still be linked again; the stale pointer must not
    // be followed on the way.
    listener.setNotifier(&alive, 6);
    EXPECT_EQ(alive.countListeners(6), 1);
    const CUpdateRecord update = record(6);
    alive.notifyUpdate(&update);
    EXPECT_EQ(listener.calls, 1);
}

// What the middle one of three listeners (by address) does inside its onUpdate, and
// who is called in the first and in a second notification.
enum class WalkAction
{
    UnlinkSelf,
    UnlinkNext,
    DestroySelf,
    DestroyNext,
    MoveSelfToOtherId,
};

struct WalkCase
{
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    WalkAction action;
    std::vector<int> firstCalls; // indices in address order
    std::vector<int> secondCalls;
};

class UpdateNotifierWalkTest : public testing::TestWithParam<WalkCase>
{
};

TEST_P(UpdateNotifierWalkTest, OnUpdateMayChangeTheSetBeingWalked)
{
    const WalkCase& c = GetParam();
    std::vector<const CUpdateListener*> log;
    CUpdateNotifier notifier;
    // Raw pointers, because some cases delete a listener from inside onUpdate; the loop at the end
    // frees the others.
    std::vector<CRecordingListener*> l;
    for (int i = 0; i < 3; ++i)
    {
        l.push_back(new CRecordingListener(&log));
        l.back()->setNotifier(&notifier, 1);
    }
    // Sorted the way the notifier walks the set, so that l[1] is called between l[0] and l[2]
    // wherever the allocator placed them.
    std::sort(l.begin(), l.end(), std::less<CRecordingListener*>());
    // Keeps the addresses for comparison with the log after a case has deleted one of the objects;
    // they are not dereferenced.
    const std::vector<const CUpdateListener*> byIndex(l.begin(), l.end());

    std::vector<bool> deleted(3, false);
    bool acted = false;
    l[1]->action = [&](CRecordingListener* self)
    {
        // The middle listener is called again in the second notification in the UnlinkNext and
        // DestroyNext cases. Without this guard DestroyNext would delete l[2] twice.
        if (acted)
            return;
        acted = true;
        switch (c.action)
        {
        case WalkAction::UnlinkSelf: self->setNotifier(nullptr, 0); break;
        case WalkAction::UnlinkNext: l[2]->setNotifier(nullptr, 0); break;
        case WalkAction::DestroySelf:
            // Set before the delete, because freeing the listener also frees this lambda, with the
            // captured references needed to reach the vector.
            deleted[1] = true;
            delete self;
            break;
        case WalkAction::DestroyNext:
            deleted[2] = true;
            delete l[2];
            break;
        case WalkAction::MoveSelfToOtherId: self->setNotifier(&notifier, 2); break;
        }
    };

    auto expectCalls = [&](const std::vector<int>& indices)
    {
        std::vector<const CUpdateListener*> expected;
        for (const int i : indices)
            expected.push_back(byIndex[size_t(i)]);
        EXPECT_EQ(log, expected);
        // Emptied so that the second notification is compared on its own and not together with the
        // first.
        log.clear();
    };
    const CUpdateRecord update = record(1);
    notifier.notifyUpdate(&update);
    expectCalls(c.firstCalls);
    notifier.notifyUpdate(&update);
    expectCalls(c.secondCalls);

    for (int i = 0; i < 3; ++i)
        if (!deleted[size_t(i)])
            delete l[size_t(i)];
}

// A listener logs its call before acting, so one that removes itself still counts in the first
// round: {0, 1, 2}, then {0, 2}. Removing the next one takes effect at once, before the walk
// reaches it, so both rounds give {0, 1}.
INSTANTIATE_TEST_SUITE_P(Actions, UpdateNotifierWalkTest,
                         testing::ValuesIn(std::vector<WalkCase>{
                             {"UnlinkSelf", WalkAction::UnlinkSelf, {0, 1, 2}, {0, 2}},
                             {"UnlinkNext", WalkAction::UnlinkNext, {0, 1}, {0, 1}},
                             {"DestroySelf", WalkAction::DestroySelf, {0, 1, 2}, {0, 2}},
                             {"DestroyNext", WalkAction::DestroyNext, {0, 1}, {0, 1}},
                             {"MoveSelfToOtherId", WalkAction::MoveSelfToOtherId, {0, 1, 2}, {0, 2}},
                         }),
                         [](const testing::TestParamInfo<WalkCase>& info)
                         { return std::string(info.param.name); });

// Counts calls from any thread.
class CCountingListener : public CUpdateListener
{
public:
    explicit CCountingListener(bool unlinkFirst)
        : m_unlinkFirst(unlinkFirst)
    {
    }
    // With the flag set, the listener leaves while calls and this class's onUpdate still exist.
    // Without it the base destructor leaves after both are gone, so such a listener may be deleted
    // only while its notifier is not notifying.
    ~CCountingListener() override
    {
        if (m_unlinkFirst)
            setNotifier(nullptr, 0);
    }
    void onUpdate(const CUpdateRecord*) override { calls.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<int> calls{0};

private:
    bool m_unlinkFirst;
};

void notifyUntil(CUpdateNotifier* notifier, const std::atomic<bool>* stop, std::atomic<int>* rounds)
{
    const CUpdateRecord update = record(1);
    while (!stop->load(std::memory_order_acquire))
    {
        notifier->notifyUpdate(&update);
        // Counted after the notification returns, so a value of 1 means one full round has been
        // completed.
        rounds->fetch_add(1, std::memory_order_release);
    }
}

void waitFor(const std::atomic<int>& counter, int atLeast)
{
    while (counter.load(std::memory_order_acquire) < atLeast)
        std::this_thread::yield();
}

// Listeners die while their notifier notifies on another thread; a notifier dies at
// the same time as its listeners and as a listener of another notifier is moved onto
// it, while that other notifier keeps notifying.
TEST(UpdateNotifierThreadTest, EitherSideDiesFirstWhileNotificationsRun)
{
    constexpr int kRounds = 150;
    constexpr int kPerNotifier = 6;
    for (int round = 0; round < kRounds; ++round)
    {
        auto* a = new CUpdateNotifier;
        auto* b = new CUpdateNotifier;
        std::vector<CCountingListener*> onA;
        std::vector<CCountingListener*> onB;
        for (int i = 0; i < kPerNotifier; ++i)
        {
            // The first half of each set dies while its notifier is notifying, so it
            // unlinks first, as an owner does; the rest relies on the base destructor.
            onA.push_back(new CCountingListener(i < kPerNotifier / 2));
            onA.back()->setNotifier(a, 1);
            // All of b's listeners unlink first, because b keeps notifying while the first half of
            // them is deleted.
            onB.push_back(new CCountingListener(true));
            onB.back()->setNotifier(b, 1);
        }

        std::atomic<bool> stopA{false};
        std::atomic<bool> stopB{false};
        std::atomic<int> roundsA{0};
        std::atomic<int> roundsB{0};
        std::thread notifyA(notifyUntil, a, &stopA, &roundsA);
        std::thread notifyB(notifyUntil, b, &stopB, &roundsB);

        std::thread killer(
            [&]
            {
                // Waits for a full round on each notifier, so that the deletions start when both
                // notifying threads are known to be running.
                waitFor(roundsA, 1);
                waitFor(roundsB, 1);
                for (int i = 0; i < kPerNotifier / 2; ++i)
                {
                    delete onA[size_t(i)];
                    delete onB[size_t(i)];
                }
            });
        // The killer is joined before A is stopped, so its deletions overlap live notifications.
        // The notifying thread must then end before a is deleted below.
        killer.join();
        stopA.store(true, std::memory_order_release);
        notifyA.join();

        // A's notifications have stopped; B's go on.
        CCountingListener* survivor = onA.back();
        CCountingListener* mover = onB.back();
        // Holds the three threads until each has arrived, so that the notifier's death, its
        // listeners' deaths and the relinking start together.
        std::latch start(3);
        // Alternates which side yields before it deletes. This only tilts the race towards one
        // order; it does not fix the outcome.
        const bool notifierFirst = round % 2 == 0;
        std::thread killNotifier(
            [&]
            {
                start.arrive_and_wait();
                if (!notifierFirst)
                    std::this_thread::yield();
                delete a;
            });
        std::thread killListeners(
            [&]
            {
                start.arrive_and_wait();
                if (notifierFirst)
                    std::this_thread::yield();
                // Deletes onA[3] and onA[4] and stops short of onA[5], the survivor, whose link
                // only a's destructor can then clear.
                for (int i = kPerNotifier / 2; i < kPerNotifier - 1; ++i)
                    delete onA[size_t(i)];
            });
        std::thread relink(
            [&]
            {
                start.arrive_and_wait();
                for (int i = 0; i < 4; ++i)
                {
                    // At this point a may be alive, being destroyed or gone, and setNotifier has
                    // to cope with each. Every pass ends on b, so the mover finishes there
                    // whatever happened with a.
                    mover->setNotifier(a, 1);
                    mover->setNotifier(b, 1);
                }
            });
        killNotifier.join();
        killListeners.join();
        relink.join();

        EXPECT_EQ(survivor->notifier(), nullptr);
        EXPECT_EQ(mover->notifier(), b);
        stopB.store(true, std::memory_order_release);
        notifyB.join();
        EXPECT_GT(roundsB.load(), 0);
        // Three of six are left: onB[3], onB[4] and the mover. A higher count would mean that a
        // deleted listener is still filed.
        ASSERT_EQ(b->countListeners(1), kPerNotifier / 2);

        std::vector<int> before;
        // Read after the notifying thread was joined, so the counts stand still and the single
        // notification below must add exactly one to each.
        for (int i = kPerNotifier / 2; i < kPerNotifier; ++i)
            before.push_back(onB[size_t(i)]->calls.load());
        const CUpdateRecord update = record(1);
        b->notifyUpdate(&update);
        // before starts at the second half, hence the shift: onB[3] is compared with before[0].
        for (int i = kPerNotifier / 2; i < kPerNotifier; ++i)
            EXPECT_EQ(onB[size_t(i)]->calls.load(), before[size_t(i - kPerNotifier / 2)] + 1);

        // The last pair goes in the other order on alternate rounds.
        if (notifierFirst)
            delete b;
        for (int i = kPerNotifier / 2; i < kPerNotifier; ++i)
            delete onB[size_t(i)];
        if (!notifierFirst)
            delete b;
        // Its notifier was deleted long before, so its destructor must find the link already
        // cleared.
        delete survivor;
    }
}

// The listener each test thread moves around from inside onUpdate calls.
thread_local CUpdateListener* t_helper = nullptr;
// Held per thread because a notification may also call listeners that belong to other threads;
// whichever thread is notifying then moves its own helper to its own target.
thread_local CUpdateNotifier* t_helperTarget = nullptr;

class CLinkingListener : public CUpdateListener
{
public:
    // Unlinks before calls is destroyed, since another thread may be notifying this listener at
    // that moment.
    ~CLinkingListener() override { setNotifier(nullptr, 0); }
    void onUpdate(const CUpdateRecord*) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        if (t_helper)
            t_helper->setNotifier(t_helperTarget, 1);
    }
    std::atomic<int> calls{0};
};

// onUpdate links a listener to another notifier while the notifying thread holds its
// notifier's mutex, and that other notifier shares the registry stripe of a notifier
// to which other threads are linking meanwhile. Every run must finish.
TEST(UpdateNotifierThreadTest, LinkingInsideOnUpdateAcrossSharedStripes)
{
    constexpr int kNotifiers = 4;
    constexpr int kThreads = 4;
    constexpr int kSteps = 300;
    std::vector<std::unique_ptr<CUpdateNotifier>> notified;
    std::vector<std::unique_ptr<CUpdateNotifier>> sinks; // sinks[i] shares the stripe of notified[i]
    std::vector<std::unique_ptr<CUpdateNotifier>> spare;
    for (int i = 0; i < kNotifiers; ++i)
    {
        notified.push_back(std::make_unique<CUpdateNotifier>());
        const int stripe = CUpdateNotifier::stripeOf(notified.back().get());
        // An object's stripe follows from its address, so the only way to get a matching one is to
        // allocate until an address falls into the wanted stripe.
        for (;;)
        {
            auto candidate = std::make_unique<CUpdateNotifier>();
            if (CUpdateNotifier::stripeOf(candidate.get()) == stripe)
            {
                sinks.push_back(std::move(candidate));
                break;
            }
            // Rejected candidates stay allocated until the test ends. If they were freed, the
            // allocator could hand back the same address each time and the search might never
            // finish.
            spare.push_back(std::move(candidate));
        }
    }

    std::vector<std::thread> threads;
    std::atomic<int> ownCalls{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                CLinkingListener helper;
                CLinkingListener mine;
                t_helper = &helper;
                const CUpdateRecord update = record(1);
                for (int step = 0; step < kSteps; ++step)
                {
                    // The threads go round the notifiers one step apart. In step 0, thread 0
                    // notifies notified[0] and its helper goes to sinks[1], which shares a stripe
                    // with notified[1], to which thread 1 links its own listener in the same step.
                    const size_t i = size_t((t + step) % kNotifiers);
                    t_helperTarget = sinks[(i + 1) % kNotifiers].get();
                    mine.setNotifier(notified[i].get(), 1);
                    notified[i]->notifyUpdate(&update);
                }
                // Cleared before helper goes out of scope, so the thread's pointer does not
                // outlast the object.
                t_helper = nullptr;
                // Unlinked before the count is read, because other threads notifying the same
                // notifier add to it as well.
                mine.setNotifier(nullptr, 0);
                ownCalls.fetch_add(mine.calls.load(), std::memory_order_relaxed);
            });
    for (auto& t : threads)
        t.join();
    // Each thread's notification reaches its own listener at least.
    EXPECT_GE(ownCalls.load(), kThreads * kSteps);
    for (int i = 0; i < kNotifiers; ++i)
    {
        // By now each thread has unlinked its own listener and destroyed its helper, so no id may
        // be left on either side.
        EXPECT_EQ(notified[size_t(i)]->countUpdateIds(), 0);
        EXPECT_EQ(sinks[size_t(i)]->countUpdateIds(), 0);
    }
}

} // namespace
