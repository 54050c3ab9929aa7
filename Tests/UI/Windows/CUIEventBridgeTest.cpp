/*
 * Checks how events posted from any thread reach their listeners on the editor's own loop. A post
 * leaves a record with the bridge and a delivery task on the platform loop; pumping that loop runs
 * the handler, which here appends to one static list the tests read. The tests cover order,
 * copying, sequence numbers and timers, and then tear down the bridge, the listener or the loop
 * while posts are pending or still arriving. An editor needs its platform context before its
 * bridge is initialised, and normally its tree is closed before the loop goes.
 */
#include "WindowsTestSupport.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CHeadless.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CStdEventBridge.h"
#include "UI/Windows/CUIEventBridge.h"
#include "UI/Windows/UIWindowsCreators.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using zuntest::str;

namespace
{

// Records the "poster" and "i" arguments of every delivered "record" event.
class CRecorder : public CObject
{
public:
    // The base class entries go in first, then "record" is bound to the member function, which is
    // how a posted event name finds its handler.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CRecorder, &CRecorder::onRecord>("record");
    }

    struct Delivery
    {
        int poster;
        int i;
        std::string name;
    };
    // Shared by all recorders of all editors and not locked: handlers run inside pump on the
    // test's thread, so workers must not touch it. The fixture empties it before each test.
    static inline std::vector<Delivery> deliveries;

private:
    CError* onRecord(CAttrMap& args)
    {
        CAttrValue* poster = findAttr(args, "poster");
        CAttrValue* i = findAttr(args, "i");
        // A missing argument is stored as -1, which no test posts, so a lost argument shows up as
        // a failed comparison instead of a null access.
        deliveries.push_back(
            Delivery{poster ? poster->getInt() : -1, i ? i->getInt() : -1, str(getFullName())});
        return nullptr;
    }
};

// Every test's set-up calls this, but the creator tables may be entered just once per process, so
// the work sits in the initialiser of a function-local static.
void registerCreators()
{
    static const bool once = []
    {
        wintest::registerCreators();
        static const CCreatorEntry table[] = {creatorEntry<CRecorder>("test:recorder"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// One editor: a headless platform context, a UI root pointing at it, the event
// bridge object under the root and recorders under the bridge.
class Editor
{
public:
    Editor()
        : context(std::make_unique<platform::CHeadlessPlatformContext>())
    {
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        // Must come before the bridge is added, because the bridge refuses to initialise when its
        // root has no platform context.
        EXPECT_EQ(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true), nullptr);
        bridgeObject = static_cast<CStdEventBridge*>(add(root, "ui:ui-event-bridge", "bridge"));
    }
    // The tree goes first, so that the bridge and timers can still withdraw from a living loop.
    ~Editor()
    {
        closeTree();
        context.reset();
    }

    // Creates a child and takes it through init, initAttrs and initChilds in that order. The first
    // error skips the remaining steps and is reported with its text. The interval is set before
    // init, so a timer already has its period when it starts up.
    CObject* add(CObject* parent, const char* tag, const char* name, const char* interval = nullptr)
    {
        CObject* child = nullptr;
        CError* e = parent->addChild(child, tag, name, false);
        if (!e && interval)
            e = child->setAttr(CString("interval"), CString(interval), false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        CString text;
        EXPECT_FALSE(takeErrorText(e, text, true)) << str(text);
        return child;
    }
    CObject* recorder(const char* name) { return add(bridgeObject, "test:recorder", name); }
    // Clearing the pointer lets a test close the tree early and the destructor call this again
    // without a second release. Pointers to the bridge and the recorders are dangling afterwards.
    void closeTree()
    {
        if (root)
            root->release();
        root = nullptr;
    }
    int pump() { return context->pumpEvents(); }

    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CStdEventBridge* bridgeObject = nullptr;
};

// The argument set dies when this returns, well before the loop delivers, so delivery depends on
// the copy taken during the post.
void post(CObject* to, int poster, int i)
{
    CAttrMap args;
    args["poster"].setInt(poster);
    args["i"].setInt(i);
    to->postEvent(CString("test"), CString("record"), args);
}

class UIEventBridgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerCreators();
        CRecorder::deliveries.clear();
        shared = new CObject;
        shared->initRoot(nullptr);
        // Objects reach the shared object through this global, so it has to be in place before a
        // test builds its first editor.
        g_sharedObject = shared;
    }
    void TearDown() override
    {
        // The global is cleared before the release so that it does not point at a freed object.
        // Editors are locals of the test body and are already gone by now.
        g_sharedObject = nullptr;
        shared->release();
    }
    CObject* shared = nullptr;
};

TEST_F(UIEventBridgeTest, WorkersPostsArriveInEachPostersOrderAsCopiesTakenAtPostTime)
{
    Editor editor;
    CObject* target = editor.recorder("target");
    constexpr int kPosters = 4, kPosts = 200;
    std::vector<std::thread> workers;
    for (int p = 0; p < kPosters; ++p)
        workers.emplace_back(
            [target, p]
            {
                CAttrMap args;
                for (int i = 0; i < kPosts; ++i)
                {
                    args["poster"].setInt(p);
                    args["i"].setInt(i);
                    target->postEvent(CString("test"), CString("record"), args);
                    // Changing the set after the post must not reach the delivery.
                    args["i"].setInt(-100);
                }
            });
    // Deliveries run on this thread while the workers still post.
    while (CRecorder::deliveries.size() < size_t(kPosters * kPosts))
    {
        editor.pump();
        std::this_thread::yield();
    }
    // The loop above ends at 4 * 200 = 800 deliveries. The pump after the joins would bring up a
    // surplus one, which the exact count below then catches.
    for (auto& w : workers)
        w.join();
    editor.pump();

    ASSERT_EQ(CRecorder::deliveries.size(), size_t(kPosters * kPosts));
    // Holds the next i expected from each poster. Posters may interleave freely: (1,0), (0,0),
    // (1,1) passes, while (1,1) before (1,0) fails.
    std::vector<int> next(kPosters, 0);
    for (const auto& d : CRecorder::deliveries)
    {
        ASSERT_GE(d.poster, 0);
        ASSERT_LT(d.poster, kPosters);
        EXPECT_EQ(d.i, next[d.poster]) << "poster " << d.poster;
        next[d.poster] = d.i + 1;
        EXPECT_EQ(d.name, "bridge.target");
    }
    // Each delivery must also have removed its record from the bridge.
    EXPECT_EQ(CUIEventBridge::pendingCount(editor.bridgeObject->bridge()->key()), 0);
}

TEST_F(UIEventBridgeTest, PostAfterUninitIsDroppedAndAPendingOneNeverRuns)
{
    Editor editor;
    CObject* target = editor.recorder("target");
    post(target, 0, 1);
    const uint64_t key = editor.bridgeObject->bridge()->key();
    EXPECT_EQ(CUIEventBridge::pendingCount(key), 1);
    // Reading the next number does not use it up, so an equal value after the second post shows
    // that this post took none.
    const int32_t before = CUIEventBridge::nextSequenceNumber();

    // Only the bridge is shut down. The target stays in the tree, so the second post starts from a
    // live object and is dropped for want of a bridge.
    editor.bridgeObject->uninit();
    post(target, 0, 2);
    EXPECT_FALSE(CUIEventBridge::isRegistered(key));
    EXPECT_EQ(CUIEventBridge::nextSequenceNumber(), before) << "a dropped post takes no number";
    EXPECT_EQ(editor.pump(), 1) << "the pending delivery task still runs, and finds nothing";
    EXPECT_TRUE(CRecorder::deliveries.empty());
}

TEST_F(UIEventBridgeTest, AReplacedListenerOfTheSameNameIsNotRun)
{
    Editor editor;
    CObject* first = editor.recorder("target");
    post(first, 0, 1);
    // The first post is still pending here. Its record must not be matched to a later object by
    // name alone.
    first->release();
    CObject* second = editor.recorder("target");
    // Secures the premise: under a different name the test would pass without having tried
    // anything.
    ASSERT_EQ(str(second->getFullName()), "bridge.target");
    post(second, 0, 2);
    editor.pump();
    ASSERT_EQ(CRecorder::deliveries.size(), 1u);
    EXPECT_EQ(CRecorder::deliveries[0].i, 2);
}

TEST_F(UIEventBridgeTest, SequenceNumbersRiseAcrossTwoBridges)
{
    Editor a, b;
    CObject* ta = a.recorder("t");
    CObject* tb = b.recorder("t");
    // Both bridges draw from one counter, so alternating posts to a, b and a move it to start + 1,
    // + 2 and + 3.
    const int32_t start = CUIEventBridge::nextSequenceNumber();
    post(ta, 0, 0);
    EXPECT_EQ(CUIEventBridge::nextSequenceNumber(), start + 1);
    post(tb, 1, 0);
    EXPECT_EQ(CUIEventBridge::nextSequenceNumber(), start + 2);
    post(ta, 0, 1);
    EXPECT_EQ(CUIEventBridge::nextSequenceNumber(), start + 3);
    EXPECT_NE(a.bridgeObject->bridge()->key(), b.bridgeObject->bridge()->key());
    // Each editor's loop delivers its own bridge's records only.
    b.pump();
    ASSERT_EQ(CRecorder::deliveries.size(), 1u);
    EXPECT_EQ(CRecorder::deliveries[0].poster, 1);
    a.pump();
    // Two posts went to a, which brings the total from 1 to 3.
    EXPECT_EQ(CRecorder::deliveries.size(), 3u);
}

// Builds the root by hand, because the Editor helper sets the context that has to be absent here.
// Adding the child still succeeds; the error comes from init.
TEST_F(UIEventBridgeTest, WithoutAPlatformContextTheBridgeRefusesToInitialise)
{
    auto* info = new CRootObjectInfo;
    info->init();
    CObject* root = new CObject;
    root->initRoot(info);
    CObject* child = nullptr;
    ASSERT_EQ(root->addChild(child, "ui:ui-event-bridge", "bridge", false), nullptr);
    CString text;
    // takeErrorText returns true when there was an error and hands back its text.
    EXPECT_TRUE(takeErrorText(child->init(), text, true));
    EXPECT_NE(str(text).find("platform context"), std::string::npos) << str(text);
    root->release();
}

// Workers post through the notification path (by tree number) while the editor
// closes: its tree, bridge included, goes first, then its loop.
TEST_F(UIEventBridgeTest, WorkersPostingWhileTheBridgeAndTheLoopAreDestroyed)
{
    for (int round = 0; round < 20; ++round)
    {
        auto editor = std::make_unique<Editor>();
        // All three recorders listen to the same outside event, so one notification can lead to
        // three deliveries.
        for (const char* name : {"a", "b", "c"})
            editor->recorder(name)->listenObject("ext", "ping", "record");
        // Read up front, because the workers may only use the number: the root object itself is
        // freed while they run.
        const uint32_t rootId = editor->root->getRootId();
        std::atomic<bool> stop{false};
        std::atomic<int> posts{0};
        std::vector<std::thread> workers;
        for (int p = 0; p < 3; ++p)
            workers.emplace_back(
                [&, p]
                {
                    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
                    {
                        CAttrMap args;
                        args["poster"].setInt(p);
                        args["i"].setInt(i);
                        // Notifying a tree that no longer exists must count as success, not as an
                        // error.
                        CError* e = CNotifyServer::notifyRoot(rootId, CString("ext"), CString("ping"), args);
                        EXPECT_EQ(e, nullptr);
                        deleteError(e);
                        posts.fetch_add(1, std::memory_order_relaxed);
                    }
                });
        // Close only once this round's bridge has delivered a post: under load the
        // workers may not have run before the loop is pumped, and then nothing was
        // tested. The deadline only turns a hang into a failure.
        const size_t before = CRecorder::deliveries.size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool delivered = true;
        while (posts.load() < 30 || CRecorder::deliveries.size() == before)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                delivered = false;
                break;
            }
            editor->pump();
            std::this_thread::yield();
        }
        // The workers are stopped only after the tree, the loop and the editor are gone, so their
        // posts meet every stage of the teardown.
        editor->closeTree();
        editor->context.reset();
        editor.reset();
        stop = true;
        for (auto& w : workers)
            w.join();
        // Checked after the joins: a failed assertion returns from the test, and destroying a
        // thread that is still joinable would terminate the process.
        ASSERT_TRUE(delivered) << "round " << round << ": no post delivered of " << posts.load();
    }
}

// Workers keep posting to a live bridge whose loop is destroyed under them: their
// posts are dropped, never handed to the freed loop.
TEST_F(UIEventBridgeTest, PostsOverAClosedChannelAreDropped)
{
    Editor editor;
    CObject* target = editor.recorder("target");
    std::atomic<bool> stop{false};
    std::atomic<int> posts{0};
    std::vector<std::thread> workers;
    for (int p = 0; p < 3; ++p)
        workers.emplace_back(
            [&, p]
            {
                for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
                {
                    post(target, p, i);
                    posts.fetch_add(1, std::memory_order_relaxed);
                }
            });
    while (posts.load() < 100)
        std::this_thread::yield();
    // The reverse of the usual order: the loop goes while the tree, the bridge and the target the
    // workers use stay alive.
    editor.context.reset();
    const int after = posts.load();
    // At most three of these further posts were under way when the count was read, one per worker,
    // so at least 97 of them began after the loop had gone.
    while (posts.load() < after + 100)
        std::this_thread::yield();
    stop = true;
    for (auto& w : workers)
        w.join();
    // Records of posts that reached the loop before it went wait for the
    // unregistering; refused ones were freed at once.
    const uint64_t key = editor.bridgeObject->bridge()->key();
    // Each of the three workers may have finished a post without having counted it yet. With 120
    // counted, up to 123 records can be waiting.
    EXPECT_LE(CUIEventBridge::pendingCount(key), after + 3);
    editor.closeTree();
    EXPECT_FALSE(CUIEventBridge::isRegistered(key));
    // This loop was not pumped at any point, so even the posts it had accepted must not have run.
    EXPECT_TRUE(CRecorder::deliveries.empty());
}

// Each editor's timers run on its own loop: closing one editor, in either
// order, leaves nothing on its loop and the other's timers tick on.
class TwoEditorsTest : public UIEventBridgeTest, public testing::WithParamInterface<bool>
{
};

TEST_P(TwoEditorsTest, ClosingOneLeavesTheOthersTimersTicking)
{
    auto first = std::make_unique<Editor>();
    auto second = std::make_unique<Editor>();
    for (Editor* e : {first.get(), second.get()})
    {
        e->add(e->bridgeObject, "core:timer", "timer", "0.1");
        // The timer sits under the bridge, hence its full name "bridge.timer". Each tick is turned
        // into a "record" event that the recorder can count.
        e->recorder("listener")->listenObject("bridge.timer", "tick", "record");
        EXPECT_EQ(e->context->manualLoop().timerCount(), 1);
    }
    // These are references to the owning pointers, so resetting one destroys the actual editor.
    // True closes the first editor, false the second.
    std::unique_ptr<Editor>& closing = GetParam() ? first : second;
    std::unique_ptr<Editor>& staying = GetParam() ? second : first;

    closing->closeTree();
    // The context is still alive at this point, which makes it possible to see that closing the
    // tree took the timer off the loop.
    EXPECT_EQ(closing->context->manualLoop().timerCount(), 0);
    closing.reset();

    // The clock is moved by hand by exactly one interval, so the test needs no real waiting.
    staying->context->manualClock().advanceSeconds(0.1);
    staying->pump(); // the expiry posts the tick
    staying->pump(); // the bridge delivers it
    // Both editors record into the same list, so exactly one entry also means that nothing came
    // from the closed editor.
    EXPECT_EQ(CRecorder::deliveries.size(), 1u);
    staying->context->manualClock().advanceSeconds(0.1);
    staying->pump();
    staying->pump();
    // The second tick shows that the timer goes on repeating and did not just finish one expiry
    // already under way.
    EXPECT_EQ(CRecorder::deliveries.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, TwoEditorsTest, testing::Bool());

} // namespace
