/*
 * Checks how an event sent by one object reaches its listeners: inline on the sending thread, or
 * through a bridge's queue when another thread owns the listener. The fixture gives the root a
 * bridge owned by the test thread and the "far" subtree one owned by an idle thread, so the queue
 * a delivery lands in shows the path it took. Handlers write to the static CProbe::journal, and
 * posted argument sets stay in the bridge until pump hands them to the shared handler object.
 * Tests therefore send, look at journal and queues, then pump and look again.
 */
#include "ObjectFixture.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Threads/CThread.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;

namespace
{

// Stands in for a thread's run loop: posted argument sets wait until the test pumps.
class CTestBridge : public CObjectEventBridge
{
public:
    // The set is copied into the queue, so it keeps the listener fields it had when posted even if
    // the sender goes on to reuse args for the next listener.
    CError* postEvent(CAttrMap& args) override
    {
        if (fail)
            return raiseError("@zunstr_CTestBridge_postEvent Bridge closed.");
        posted.push_back(args);
        return nullptr;
    }
    void pump()
    {
        // Swapping empties posted before a handler runs. An event posted by a handler then waits
        // for the next pump instead of growing the vector this loop walks.
        std::vector<CAttrMap> batch;
        batch.swap(posted);
        for (CAttrMap& args : batch)
        {
            // A handler that fails on arrival is a failure of the test, not noise.
            CString text;
            if (takeErrorText(handler->runBridgedEvent(args), text, true))
                ADD_FAILURE() << "a bridged handler failed:\n" << CUTF8Buffer(text).c_str();
        }
    }

    // Must be set before the first pump that has something to deliver, as pump uses it unchecked.
    CObjectEventBridgeHandler* handler = nullptr;
    std::vector<CAttrMap> posted;
    // While true, postEvent returns an error and leaves the queue as it was.
    bool fail = false;
};

class ObjectEventsTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        static const CCreatorEntry table[] = {creatorEntry<CObjectEventBridgeHandler>("test:bridge-handler"),
                                              kEndOfCreators};
        // Registrations outlive the fixture and a second one for the same name is an error, so
        // this runs once per process.
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            deleteError(registerCreatorTable(table));
        }
        CObject* handler = add(root, "test:bridge-handler", "bridge");
        local.handler = static_cast<CObjectEventBridgeHandler*>(handler);
        remote.handler = local.handler;
        // The test thread owns the root's bridge, which is why listeners such as near are called
        // inline when a test sends.
        root->setOwnEventBridge(&local, CThreadId::current());

        // A second thread that owns the "far" subtree's bridge; it only idles.
        farThread = std::thread([this] { release.get_future().wait(); });
        sender = static_cast<CProbe*>(add(root, "test:probe", "sender"));
        near = static_cast<CProbe*>(add(root, "test:probe", "near"));
        far = add(root, "core:object", "far");
        far->setOwnEventBridge(&remote, threadIdOf(farThread.native_handle()));
        farProbe = static_cast<CProbe*>(add(far, "test:probe", "probe"));
        // The journal is static, so lines left by the setup or by an earlier test have to be
        // dropped here.
        CProbe::journal.clear();
    }
    void TearDown() override
    {
        // The value must be set before the join, because the thread ends only once its wait
        // returns. The join in turn must come before the fixture is destroyed, since destroying a
        // joinable std::thread ends the process.
        release.set_value();
        farThread.join();
        ObjectTreeFixture::TearDown();
    }

    CTestBridge local, remote;
    std::promise<void> release;
    std::thread farThread;
    CProbe *sender, *near, *farProbe;
    CObject* far;
};

// near runs before sendEvent returns, so one line is there at once. farProbe belongs to another
// thread: its set waits in remote.posted and its line appears only after pump.
TEST_F(ObjectEventsTest, SameThreadListenersRunBeforeSendReturnsOthersArePosted)
{
    near->listenObject("sender", "changed", "poke");
    farProbe->listenObject("sender", "changed", "poke");
    CAttrMap args;
    args["x"].setText("1");
    expectOk(sender->sendEvent("changed", args, false));
    // Posted deliveries are handed over first and write their listener into the
    // shared argument set, so only the leading arguments are fixed here.
    ASSERT_EQ(CProbe::journal.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(CProbe::journal[0].rfind("poke near sender=sender event-name=changed", 0), 0u);
    EXPECT_NE(CProbe::journal[0].find(" x=1"), std::string::npos);
    ASSERT_EQ(remote.posted.size(), 1u);
    CProbe::journal.clear();
    remote.pump();
    // The posted set names its receiver by full name, id and handler, ahead of the sender's own x.
    // The bridged handler needs these to find whom to call.
    EXPECT_EQ(CProbe::journal,
              (std::vector<std::string>{
                  "poke probe sender=sender event-name=changed listener=far.probe listener-id=" +
                  std::to_string(farProbe->objectId()) + " listener-proc=poke x=1"}));
}

// Passing true queues each delivery even though near belongs to the sending thread. Three sends
// give three sets and no journal line until pump.
TEST_F(ObjectEventsTest, PostAllPostsEvenToThisThreadInOrder)
{
    near->listenObject("sender", "tick", "ping");
    for (int i = 0; i < 3; ++i)
        expectOk(sender->sendEvent("tick", true));
    EXPECT_TRUE(CProbe::journal.empty());
    EXPECT_EQ(local.posted.size(), 3u);
    local.pump();
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>(3, "ping near")));
}

// Both queued sets carry the id of the first probe. One is pumped while no object is named
// far.probe, the other after a new probe has taken that name, when only the id tells the two
// apart. Dropping must also return no error, since pump reports an error as a failure.
TEST_F(ObjectEventsTest, PostedDeliveryToAGoneOrReplacedReceiverIsDropped)
{
    farProbe->listenObject("sender", "changed", "ping");
    expectOk(sender->sendEvent("changed", false));
    expectOk(sender->sendEvent("changed", false));
    ASSERT_EQ(remote.posted.size(), 2u);
    // Released, then a new object takes the same full name with a new id.
    CAttrMap first = remote.posted[0];
    remote.posted.erase(remote.posted.begin());
    farProbe->release();
    remote.pump();
    add(far, "test:probe", "probe");
    remote.posted.push_back(first);
    remote.pump();
    // Only "ping" lines are counted, because releasing the probe writes lines of its own.
    EXPECT_EQ(std::count_if(CProbe::journal.begin(), CProbe::journal.end(),
                            [](const std::string& line) { return line.rfind("ping", 0) == 0; }),
              0);
}

// A second listenObject for the same listener, sender and event does not replace the handler: the
// send still gives "ping near". The new handler takes effect only after unlistenObject.
TEST_F(ObjectEventsTest, FirstSubscriptionStaysUntilUnlistened)
{
    near->listenObject("sender", "changed", "ping");
    near->listenObject("sender", "changed", "poke");
    expectOk(sender->sendEvent("changed", false));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"ping near"}));
    near->unlistenObject("sender", "changed");
    near->listenObject("sender", "changed", "poke");
    CProbe::journal.clear();
    expectOk(sender->sendEvent("changed", false));
    ASSERT_EQ(CProbe::journal.size(), 1u);
    // poke appends its arguments, so just the 10 characters of "poke near " are compared.
    EXPECT_EQ(CProbe::journal[0].substr(0, 10), "poke near ");
}

TEST_F(ObjectEventsTest, UnknownHandlerNameIsLoggedAndNotSubscribed)
{
    struct Console : CConsole
    {
        void clear() override {}
        void writeLine(const char* t) override { lines.emplace_back(t); }
        std::vector<std::string> lines;
    } console;
    setLogConsole(&console);
    near->listenObject("sender", "changed", "no-such-handler");
    // Detached before the ASSERT below, which leaves the test on failure and would otherwise keep
    // the log pointing at a destroyed local.
    setLogConsole(nullptr);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Event handler 'no-such-handler' not found in listenObject(). // near");
    expectOk(sender->sendEvent("changed", false));
    EXPECT_TRUE(CProbe::journal.empty());
}

// One send queues both calls, so each subscription has to be checked again right before its call.
// If near runs first it removes other, and the reverse; the order is left open.
TEST_F(ObjectEventsTest, HandlerThatUnlistensAQueuedListenerPreventsItsCall)
{
    CProbe* other = static_cast<CProbe*>(add(root, "test:probe", "other"));
    near->listenObject("sender", "changed", "action");
    other->listenObject("sender", "changed", "action");
    // Whichever runs first removes the other, so exactly one runs.
    near->action = [&](CAttrMap&)
    {
        other->unlistenObject("sender", "changed");
        return nullptr;
    };
    other->action = [&](CAttrMap&)
    {
        near->unlistenObject("sender", "changed");
        return nullptr;
    };
    expectOk(sender->sendEvent("changed", false));
    EXPECT_EQ(CProbe::journal.size(), 1u);
}

// The first action to run sees depth 0 and sends "inner", which pings both listeners; the second
// sees depth 1 and returns. The nested send must neither drop nor repeat the outer call still in
// the queue, which makes four lines.
TEST_F(ObjectEventsTest, NestedSendOfTheSameSenderRunsEachQueuedCallOnce)
{
    CProbe* other = static_cast<CProbe*>(add(root, "test:probe", "other"));
    near->listenObject("sender", "changed", "action");
    other->listenObject("sender", "changed", "action");
    near->listenObject("sender", "inner", "ping");
    other->listenObject("sender", "inner", "ping");
    int depth = 0;
    auto nested = [&](CAttrMap&) -> CError*
    {
        if (depth++ > 0)
            return nullptr;
        return sender->sendEvent("inner", false);
    };
    near->action = nested;
    other->action = nested;
    expectOk(sender->sendEvent("changed", false));
    std::vector<std::string> sorted = CProbe::journal;
    // Sorted because the order among listeners is not fixed.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"action near", "action other", "ping near", "ping other"}));
}

// A handler that waits on another thread sending through the same sender must not hold
// that thread up: were the sender locked across handlers, two threads whose handlers send
// each other's events could deadlock.
TEST_F(ObjectEventsTest, AHandlerDoesNotHoldItsSenderAgainstOtherThreads)
{
    near->listenObject("sender", "changed", "action");
    bool otherFinished = false;
    std::promise<CError*> done;
    std::future<CError*> result = done.get_future();
    std::thread other;
    near->action = [&](CAttrMap&) -> CError*
    {
        other = std::thread([&] { done.set_value(sender->sendEvent("changed", false)); });
        // The wait has a limit. If this handler did block the other send, otherFinished would stay
        // false and the outer send would still return, letting the other thread finish.
        otherFinished = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        return nullptr;
    };
    expectOk(sender->sendEvent("changed", false));
    // Joined only here, so a send that waits for this one fails the test instead of hanging it.
    other.join();
    // wait_for does not take the value out of the future, so the single allowed get is still open
    // here.
    expectOk(result.get());
    EXPECT_TRUE(otherFinished);
    // The other thread's send reaches the listener through its bridge, not inline.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"action near"}));
    // The queue has no lock of its own; the join above orders the other thread's push_back before
    // this read.
    EXPECT_EQ(local.posted.size(), 1u);
}

// Releasing near ends its subscription, so the journal holds only the two lines of the release and
// no "ping near".
TEST_F(ObjectEventsTest, ReleasedListenerIsNoLongerReached)
{
    near->listenObject("sender", "changed", "ping");
    near->release();
    expectOk(sender->sendEvent("changed", false));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"uninit near", "delete near"}));
}

// runEvent calls the object's own handler by name without a sender, so "poke near" is followed by
// no arguments.
TEST_F(ObjectEventsTest, RunEvent)
{
    CString text;
    ASSERT_TRUE(takeErrorText(near->runEvent("nope"), text, false));
    EXPECT_EQ(str(text), "Unknown event 'nope'.\n");
    expectOk(near->runEvent("poke"));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"poke near"}));
}

TEST_F(ObjectEventsTest, BridgeFailureStopsTheDispatchWithAnError)
{
    farProbe->listenObject("sender", "changed", "ping");
    near->listenObject("sender", "changed", "ping");
    remote.fail = true;
    // The refusal from remote's postEvent comes back as the result of sendEvent, and the caller
    // has to free it.
    CError* e = sender->sendEvent("changed", false);
    ASSERT_NE(e, nullptr);
    deleteError(e);
    remote.fail = false;
}

// releaseBridged only queues the release, so the child can still be found until pump runs it.
TEST_F(ObjectEventsTest, ReleaseBridgedHappensOnThePump)
{
    CObject* panel = add(root, "core:object", "panel");
    add(panel, "test:probe", "child");
    panel->findChild("child")->releaseBridged();
    EXPECT_NE(panel->findChild("child"), nullptr);
    local.pump();
    EXPECT_EQ(panel->findChild("child"), nullptr);
    root->releaseBridged(); // a root posts nothing
    EXPECT_TRUE(local.posted.empty());
}

// The tree is found by its root id and the event is queued even on the owner's own thread.
// "outside" is just a sender name; no object of that name is added.
TEST_F(ObjectEventsTest, NotifyRootPostsIntoTheTreeByItsId)
{
    near->listenObject("outside", "hello", "ping");
    CAttrMap args;
    expectOk(CNotifyServer::notifyRoot(root->getRootId(), "outside", "hello", args));
    EXPECT_TRUE(CProbe::journal.empty());
    local.pump();
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"ping near"}));
    expectOk(CNotifyServer::notifyRoot(0xFFFFFFu, "outside", "hello", args));
}

// The object listens to itself and still gets nothing. Objects in the shared tree have the id
// 0xFFFFFFFF in place of one of their own.
TEST_F(ObjectEventsTest, SharedTreeObjectsSendNothing)
{
    CProbe* inShared = static_cast<CProbe*>(add(m_shared, "test:probe", "p"));
    inShared->listenObject("p", "x", "ping");
    expectOk(inShared->sendEvent("x", false));
    EXPECT_TRUE(CProbe::journal.empty());
    EXPECT_EQ(inShared->objectId(), 0xFFFFFFFFu);
}

} // namespace
