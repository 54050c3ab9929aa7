/*
 * Exercises the message connectors between an audio-side object and its editor-side clients inside
 * a small object tree whose clock and run loop are stepped by hand. A message to the base runs its
 * handler within sendToBase, while a message to a client waits in that client's mailbox until the
 * client connector's timer collects it and runs the handler named in it. The fixture builds the
 * base connector and base object first, since client connectors look the base connector up when
 * they are initialised. Most tests send, pump the loop and compare the values the receivers
 * recorded; the last ones use real threads to check order, loss and work done under the mailbox
 * lock.
 */
#include "ObjectFixture.h"
#include "MessageTestSupport.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CTimerQueued.h"
#include "Messages/CMessageIdCounter.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "Messages/MessageCreators.h"
#include "Platform/CManualRunLoop.h"
#include "Support/HeldLockCheck.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zun::platform;
using zuntest::HeldLockCheck;

// The pool's lock-free free list reads the link of a block that another thread may
// just have popped and be writing; its tagged compare-and-swap then fails and the
// value is never used (see CZunMemAllocator.cpp). Only that read is excused.
extern "C" const char* __tsan_default_suppressions()
{
    // ThreadSanitizer finds this hook by its name and reads one "kind:pattern" entry per line. The
    // pattern matches on the function name, so renaming loadLink would bring the reports back.
    return "race:zun::*loadLink\n";
}

namespace
{

// A message in the wire form: u32 name length, name, then u32 fields.
CByteBuffer makeMessage(const char* name, std::initializer_list<uint32_t> fields = {})
{
    CWriteSeqBuffer writer;
    // After the first failure the remaining fields are skipped. The error then fails the test and
    // is freed here, so callers only get a buffer.
    CError* e = writer.writeString(CString(name));
    for (uint32_t v : fields)
        if (!e)
            e = writer.write(&v, 4);
    // EXPECT is needed here because ASSERT macros return without a value, which a function
    // returning a buffer cannot do.
    EXPECT_EQ(e, nullptr);
    deleteError(e);
    CByteBuffer out;
    writer.getData(out);
    return out;
}

// Copies four raw bytes, the counterpart of the write in makeMessage. The caller owns a returned
// error and must pass it on or delete it.
CError* readU32(CMessageReader& reader, uint32_t& v)
{
    return reader.read(&v, 4);
}

// The audio side's receiver: "note" records a value, "reply" answers the client
// named in the message with "echo", "fail" fails.
class CTestBase : public CObject, public CMessageReceiver
{
public:
    // CObject comes first in the base list, so it is already constructed when the receiver is
    // given a reference to it.
    CTestBase() noexcept
        : CMessageReceiver(static_cast<CObject&>(*this))
    {
    }
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        // The strings are the names carried at the front of a message, so they must match what the
        // tests pass to makeMessage.
        desc.addEvent<CTestBase, &CTestBase::onNote>("note");
        desc.addEvent<CTestBase, &CTestBase::onReply>("reply");
        desc.addEvent<CTestBase, &CTestBase::onFail>("fail");
    }

    std::vector<uint32_t> notes;
    // Set by the fixture before a message can arrive; onReply uses it without a null check.
    CParamInterfaceBaseConnector* connector = nullptr;

private:
    CError* onNote()
    {
        uint32_t v = 0;
        if (CError* e = readU32(messageReader(), v))
            return passError(e);
        // Reached only after a complete read, so a message with a truncated field leaves notes
        // unchanged.
        notes.push_back(v);
        return nullptr;
    }
    CError* onReply()
    {
        // The fields are read in the order they were written: {1, 42} sends 42 to client 1.
        uint32_t client = 0;
        uint32_t v = 0;
        if (CError* e = readU32(messageReader(), client))
            return passError(e);
        if (CError* e = readU32(messageReader(), v))
            return passError(e);
        CByteBuffer answer = makeMessage("echo", {v});
        // This only puts the answer into the client's mailbox. The client's handler runs later,
        // when its connector's timer fires, not inside this call.
        connector->sendToClient(client, answer);
        return nullptr;
    }
    CError* onFail() { return raiseError("@zunstr_CTestBase_onFail Refused."); }
};

// The editor side's receiver: "echo" records a value; with queueDuringDelivery
// the value 1000 queues "echo" 2 for this client while it is being delivered.
class CTestClient : public CObject, public CMessageReceiver
{
public:
    CTestClient() noexcept
        : CMessageReceiver(static_cast<CObject&>(*this))
    {
    }
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CTestClient, &CTestClient::onEcho>("echo");
        desc.addEvent<CTestClient, &CTestClient::onFail>("fail");
    }

    std::vector<uint32_t> echoes;
    CParamInterfaceBaseConnector* base = nullptr;
    // Filled in from attachClient; onEcho needs it to address its own mailbox.
    uint32_t clientId = 0;
    bool queueDuringDelivery = false;

private:
    CError* onEcho()
    {
        uint32_t v = 0;
        if (CError* e = readU32(messageReader(), v))
            return passError(e);
        // Recorded before anything is queued, so echoes shows the order in which handlers started.
        echoes.push_back(v);
        if (queueDuringDelivery && v == 1000)
        {
            // Sending from inside a handler must work while the rest of the batch is still
            // waiting, and must not overtake it.
            CByteBuffer later = makeMessage("echo", {2});
            base->sendToClient(clientId, later);
        }
        return nullptr;
    }
    CError* onFail() { return raiseError("@zunstr_CTestClient_onFail Refused."); }
};

// Exposes the pending list, to put a whole batch in front of one delivery.
class CBatchClientConnector : public CParamInterfaceClientConnectorUni
{
public:
    void queue(CByteBuffer message)
    {
        // The pending list is guarded by this lock, so a direct push has to take it as well. Going
        // round the mailbox and the timer lets a test decide exactly what one delivery sees.
        CScopedLock<CSpinLock> guard(m_pendingLock);
        m_pending.push(message);
    }
};

// Turns a bridged event into a task on the run loop, so it takes effect only when the loop is
// pumped. The task captures this, so the bridge and its handler must still exist when the task
// runs.
class CLoopBridge : public CObjectEventBridge
{
public:
    explicit CLoopBridge(CRunLoop& loop)
        : m_loop(loop)
    {
    }
    CError* postEvent(CAttrMap& args) override
    {
        // The task runs after postEvent has returned, when the caller's map may be gone, so it
        // works on a copy that the closure keeps alive.
        auto copy = std::make_shared<CAttrMap>(args);
        // Success means only that the task was accepted. An error from the event itself is deleted
        // inside the task and does not reach the poster.
        if (!m_loop.post([this, copy] { deleteError(handler->runBridgedEvent(*copy)); }))
            return raiseError("@zunstr_CLoopBridge_postEvent Loop closed.");
        return nullptr;
    }
    CObjectEventBridgeHandler* handler = nullptr;

private:
    CRunLoop& m_loop;
};

// SetUp runs for every test, but the creators are to be registered once per process. The flag is
// set before registering, so a failed attempt is reported once and not repeated.
void registerOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {
        {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
        creatorEntry<CObjectEventBridgeHandler>("test:bridge-handler"),
        creatorEntry<CTestBase>("test:message-base"),
        creatorEntry<CTestClient>("test:message-client"),
        creatorEntry<CBatchClientConnector>("test:batch-client-connector"),
        kEndOfCreators,
    };
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr);
    deleteError(e);
    zuntest::registerMessageCreators();
}

class ConnectorTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        // Creates the tree first, because everything below is added to root.
        ObjectTreeFixture::SetUp();
        registerOnce();
        // The handler is in place before the bridge is installed on root, so no posted event can
        // meet a null handler.
        bridge.handler = static_cast<CObjectEventBridgeHandler*>(add(root, "test:bridge-handler", "bridge"));
        root->setOwnEventBridge(&bridge, CThreadId::current());
        setMainRunLoop(&loop);
        // The object name "base-connector" is the path that client connectors are given in
        // addClient.
        connector = static_cast<CParamInterfaceBaseConnectorUni*>(
            add(root, "other:param-interface-base-connector-uni", "base-connector"));
        base = static_cast<CTestBase*>(add(root, "test:message-base", "base"));
        base->connector = connector;
        connector->setBase(base);
    }
    void TearDown() override
    {
        // The connector is made to forget the base object before the tree that owns both is torn
        // down.
        connector->setBase(nullptr);
        ObjectTreeFixture::TearDown();
        // Checked after the tree is gone but while the loop is still installed: a timer left over
        // here would belong to a connector that did not remove it.
        EXPECT_EQ(loop.timerCount(), 0);
        setMainRunLoop(nullptr);
    }

    // A client connector and its client object, attached as the client's init would.
    CTestClient* addClient(const char* name, const char* fps = "50",
                           const char* tag = "other:param-interface-client-connector-uni")
    {
        // The fps text sets the polling timer: "50" gives a period of 1/50 s, or 20 ms, so
        // pumpMs(40) spans two periods.
        auto* clientConnector = static_cast<CParamInterfaceClientConnectorUni*>(
            add(root, tag, (std::string(name) + "-connector").c_str(),
                {{"base-connector", "base-connector"}, {"timer-tag", "core:timer"}, {"fps", fps}}));
        auto* client = static_cast<CTestClient*>(add(root, "test:message-client", name));
        client->base = connector;
        // The connector has to exist before a client can be attached, and the id it returns is
        // what sendToClient expects.
        client->clientId = clientConnector->attachClient(client);
        connectors.push_back(clientConnector);
        return client;
    }
    // Advances in steps of 1,000,000 ns, which is 1 ms, and pumps after each one, so timers fire
    // near their due times instead of all after one big jump.
    void pumpMs(int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            clock.advanceNanos(1000000);
            loop.pump();
        }
    }
    // Taking the buffer by value lets tests pass a temporary, while sendToBase gets a named
    // buffer.
    bool send(CParamInterfaceClientConnectorUni* from, CByteBuffer message)
    {
        return from->sendToBase(message);
    }

    // Declaration order matters: the loop is built on the clock and the bridge on the loop, and
    // they are destroyed in reverse.
    CManualClock clock{1000};
    CManualRunLoop loop{clock};
    CLoopBridge bridge{loop};
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CTestBase* base = nullptr;
    // Plain pointers to objects owned by the tree. A test that releases a connector must also drop
    // its entry.
    std::vector<CParamInterfaceClientConnectorUni*> connectors;
};

TEST_F(ConnectorTest, ClientIdsCountFromZeroAndNameTheIdRanges)
{
    addClient("a");
    addClient("b");
    ASSERT_EQ(connectors.size(), 2u);
    EXPECT_EQ(connectors[0]->clientId(), 0u);
    EXPECT_EQ(connectors[1]->clientId(), 1u);
    CMessageIdCounter ids;
    // The client id sits above the low 16 bits of a message id, so shifting an id made for client
    // 1 gives 1 again.
    EXPECT_EQ(ids.makeId(connectors[1]->clientId()) >> 16, 1u);
}

TEST_F(ConnectorTest, ClientMessageRunsOnTheBaseAndTheReplyReachesOnlyItsClient)
{
    CTestClient* a = addClient("a");
    CTestClient* b = addClient("b");
    EXPECT_TRUE(send(connectors[1], makeMessage("reply", {1, 42})));
    // Nothing has been pumped yet: the base handler already ran inside sendToBase, and its reply
    // is waiting in mailbox 1.
    EXPECT_EQ(connector->getClientDataCount(1), 1);
    // Name length, the four letters of "echo" and one field: 12 bytes.
    EXPECT_EQ(connector->getClientDataSize(1), 4u + 4u + 4u);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
    pumpMs(40);
    EXPECT_TRUE(a->echoes.empty());
    EXPECT_EQ(b->echoes, std::vector<uint32_t>({42}));
}

TEST_F(ConnectorTest, BroadcastGivesEveryClientEqualCopiesAndWithoutClientsIsDropped)
{
    CByteBuffer lonely = makeMessage("echo", {5});
    const int lonelySize = lonely.size();
    connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, lonely);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
    // With no client to take it, a broadcast leaves the sender's buffer as it was.
    EXPECT_EQ(lonely.size(), lonelySize);

    CTestClient* a = addClient("a");
    CTestClient* b = addClient("b");
    CByteBuffer big(200); // past the inline size of a buffer
    {
        CByteBuffer head = makeMessage("echo", {9});
        // The fill comes first and the 12-byte message then overwrites the front, so byte 199
        // still holds 0xAB and shows that the tail was copied too.
        std::memset(big.data(), 0xAB, 200);
        std::memcpy(big.data(), head.data(), size_t(head.size()));
    }
    connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, big);
    // Once a client has taken the message, the sender's buffer is left empty.
    EXPECT_EQ(big.size(), 0);
    CByteBuffer fromA;
    CByteBuffer fromB;
    // Taken by hand before the loop is pumped, so the timers find neither copy and value 9 never
    // shows up in echoes below.
    ASSERT_TRUE(connector->takeClientData(0, fromA));
    ASSERT_TRUE(connector->takeClientData(1, fromB));
    ASSERT_EQ(fromA.size(), 200);
    ASSERT_EQ(fromB.size(), 200);
    EXPECT_EQ(std::memcmp(fromA.data(), fromB.data(), 200), 0);
    EXPECT_EQ(fromA.data()[199], 0xAB);

    CByteBuffer again = makeMessage("echo", {7});
    connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, again);
    pumpMs(40);
    EXPECT_EQ(a->echoes, std::vector<uint32_t>({7}));
    EXPECT_EQ(b->echoes, std::vector<uint32_t>({7}));
}

TEST_F(ConnectorTest, MessagesForUnknownOrDetachedClientsDisappear)
{
    addClient("a");
    CByteBuffer stray = makeMessage("echo", {1});
    const CByteBuffer strayCopy(stray);
    connector->sendToClient(7, stray);
    EXPECT_EQ(connector->getClientDataCount(7), 0);
    // Nobody took it: the sender keeps its message.
    ASSERT_EQ(stray.size(), strayCopy.size());
    EXPECT_EQ(std::memcmp(stray.data(), strayCopy.data(), size_t(stray.size())), 0);

    CByteBuffer waiting = makeMessage("echo", {2});
    connector->sendToClient(0, waiting);
    EXPECT_EQ(connector->getClientDataCount(0), 1);
    // Releasing the connector unregisters client 0 and discards the message still waiting for it.
    connectors[0]->release();
    connectors.clear();
    EXPECT_EQ(connector->clientCount(), 0);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
    CByteBuffer late = makeMessage("echo", {3});
    connector->sendToClient(0, late);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
}

TEST_F(ConnectorTest, EmptyBuffersAreNeverQueued)
{
    addClient("a");
    CByteBuffer empty;
    connector->sendToClient(0, empty);
    connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, empty);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
    // The client side has its own entry point for incoming data, and it must ignore empty buffers
    // as well.
    connectors[0]->postBaseData(empty);
    EXPECT_EQ(connectors[0]->pendingCount(), 0);
}

TEST_F(ConnectorTest, DeliveryKeepsSendingOrderAlsoForMessagesQueuedDuringDelivery)
{
    CTestClient* a = addClient("a");
    a->queueDuringDelivery = true;
    for (uint32_t v : {1u, 1000u, 3u})
    {
        CByteBuffer m = makeMessage("echo", {v});
        connector->sendToClient(0, m);
    }
    // Two 20 ms periods, so value 2 is collected even if it has to wait for the timer's second
    // run.
    pumpMs(40);
    // 2 is queued while 1000 runs, after 3 was sent.
    EXPECT_EQ(a->echoes, std::vector<uint32_t>({1, 1000, 3, 2}));
    EXPECT_EQ(connector->getClientDataCount(0), 0);
}

TEST_F(ConnectorTest, AFailingMessageDoesNotCostTheRestOfItsBatch)
{
    auto* batchConnector = static_cast<CBatchClientConnector*>(
        add(root, "test:batch-client-connector", "batch",
            {{"base-connector", "base-connector"}, {"timer-tag", "core:timer"}}));
    auto* client = static_cast<CTestClient*>(add(root, "test:message-client", "client"));
    client->base = connector;
    client->clientId = batchConnector->attachClient(client);
    batchConnector->queue(makeMessage("echo", {1}));
    batchConnector->queue(makeMessage("fail"));
    batchConnector->queue(makeMessage("no-such-event"));
    CByteBuffer truncated = makeMessage("echo");
    // The first byte belongs to the name length, which now claims far more than the four letters
    // that follow.
    truncated.data()[0] = 200; // a name longer than the message
    batchConnector->queue(truncated);
    batchConnector->queue(makeMessage("echo", {3}));
    // Running the event directly delivers the whole batch at once, without the timer. It reports
    // success although three messages in the middle fail.
    zuntest::ObjectTreeFixture::expectOk(batchConnector->runEvent("process-base-data"));
    EXPECT_EQ(client->echoes, std::vector<uint32_t>({1, 3}));
    EXPECT_EQ(batchConnector->pendingCount(), 0);

    batchConnector->detachClient();
    batchConnector->queue(makeMessage("echo", {4}));
    // With no client attached the delivery itself fails, yet the batch is still removed rather
    // than kept for a later client.
    CError* e = batchConnector->runEvent("process-base-data");
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(batchConnector->pendingCount(), 0);
    EXPECT_EQ(client->echoes.size(), 2u);
}

struct BadClientMessage
{
    const char* what;
    std::vector<uint8_t> bytes;
};

// ConnectorTest is a plain fixture, so the parameter support is mixed in through
// WithParamInterface.
class ClientMessageErrorTest : public ConnectorTest, public testing::WithParamInterface<BadClientMessage>
{
};

// Every one is refused without an effect on the base; the connector stays usable.
TEST_P(ClientMessageErrorTest, IsRefusedWithoutEffect)
{
    addClient("a");
    CByteBuffer bad(int(GetParam().bytes.size()));
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (bad.size() > 0)
        std::memcpy(bad.data(), GetParam().bytes.data(), GetParam().bytes.size());
    EXPECT_FALSE(connectors[0]->sendToBase(bad));
    EXPECT_TRUE(base->notes.empty());
    // A valid message on the same connector shows that the refusal left no bad state behind.
    EXPECT_TRUE(send(connectors[0], makeMessage("note", {8})));
    EXPECT_EQ(base->notes, std::vector<uint32_t>({8}));
}

// The rows stop a message at different steps: while its length or name is read, when the event is
// looked up, when a handler reads its field, and when the handler itself returns an error.
const BadClientMessage kBadClientMessages[] = {
    {"empty", {}},
    {"short length", {4, 0}},
    {"name past the end", {9, 0, 0, 0, 'n', 'o', 't', 'e'}},
    {"length above the limit", {0xFF, 0xFF, 0xFF, 0x7F, 'n'}},
    {"unknown event", {5, 0, 0, 0, 'n', 'o', 't', 'e', 's', 1, 0, 0, 0}},
    {"field missing", {4, 0, 0, 0, 'n', 'o', 't', 'e', 1, 0}},
    {"failing handler", {4, 0, 0, 0, 'f', 'a', 'i', 'l'}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClientMessageErrorTest, testing::ValuesIn(kBadClientMessages));

TEST_F(ConnectorTest, WithoutABaseObjectClientMessagesFail)
{
    addClient("a");
    connector->setBase(nullptr);
    EXPECT_FALSE(send(connectors[0], makeMessage("note", {1})));
    // The reader is empty as well, so the text checked below shows that the missing base is what
    // gets reported, not the missing data.
    CMessageReader reader(nullptr, 0);
    CError* e = connector->processClientData(reader);
    ASSERT_NE(e, nullptr);
    CString text;
    takeErrorText(e, text, true);
    EXPECT_NE(zuntest::str(text).find("No base object defined."), std::string::npos);
    connector->setBase(base);
    EXPECT_TRUE(send(connectors[0], makeMessage("note", {1})));
}

TEST_F(ConnectorTest, ChangingTheRateKeepsOneTimer)
{
    addClient("a", "10");
    auto* timer = dynamic_cast<CTimerQueued*>(connectors[0]->timer());
    ASSERT_NE(timer, nullptr);
    // The interval is 1/fps in seconds: 10 gives 0.1, and 40 gives 0.025 further down.
    EXPECT_DOUBLE_EQ(timer->interval(), 0.1);
    expectOk(connectors[0]->setAttr("fps", "40", true));
    // The same timer object is retuned. A second one would poll the mailbox twice and raise the
    // loop's timer count.
    EXPECT_EQ(connectors[0]->timer(), timer);
    EXPECT_DOUBLE_EQ(timer->interval(), 0.025);
    EXPECT_EQ(loop.timerCount(), 1);
}

TEST_F(ConnectorTest, MissingOrWrongBaseConnectorFailsInit)
{
    // "nowhere" names no object, while "base" names an existing object that is not a base
    // connector.
    for (const char* path : {"nowhere", "base"})
    {
        CObject* child = nullptr;
        // The last argument holds back initialisation, so the path can be set before init looks it
        // up.
        expectOk(root->addChild(child, "other:param-interface-client-connector-uni", "lost", false));
        expectOk(child->setAttr("base-connector", path, false));
        CError* e = child->init();
        EXPECT_NE(e, nullptr) << path;
        deleteError(e);
        auto* lost = static_cast<CParamInterfaceClientConnectorUni*>(child);
        EXPECT_EQ(lost->baseConnector(), nullptr);
        CByteBuffer m = makeMessage("note", {1});
        // After a failed init the connector must still be usable without harm: sending is refused
        // and polling does nothing.
        EXPECT_FALSE(lost->sendToBase(m));
        expectOk(lost->pollBaseData());
        child->release();
    }
    EXPECT_EQ(connector->clientCount(), 0);
    EXPECT_TRUE(base->notes.empty());
}

TEST_F(ConnectorTest, EditorTreeFindsTheBaseConnectorThroughTheAudioRootPointer)
{
    auto* info = new CRootObjectInfo;
    info->init();
    CObject* editor = new CObject;
    editor->initRoot(info);
    // The editor tree has its own root, where "base-connector" does not exist. This attribute
    // leads the lookup to the audio tree's root.
    expectOk(editor->setAttrPtr("BaseConnectorRootPtr", root, true));
    auto* clientConnector = static_cast<CParamInterfaceClientConnectorUni*>(
        add(editor, "other:param-interface-client-connector-uni", "connector",
            {{"base-connector", "base-connector"}}));
    EXPECT_EQ(clientConnector->baseConnector(), connector);
    EXPECT_EQ(connector->clientCount(), 1);
    // Releasing the editor tree takes its connector along, which must unregister from the base
    // connector in the other tree.
    editor->release();
    EXPECT_EQ(connector->clientCount(), 0);
}

// The audio thread queues a stream of updates while the main thread runs its
// timer: every message arrives once, in order (run under ThreadSanitizer too).
TEST_F(ConnectorTest, AudioThreadSendsWhileTheEditorCollects)
{
    // A rate of 1000 gives a 1 ms period, matching the steps of pumpMs(1) below.
    CTestClient* a = addClient("a", "1000");
    constexpr uint32_t kCount = 5000;
    std::atomic<bool> finished{false};
    std::thread audio(
        [&]
        {
            for (uint32_t i = 0; i < kCount; ++i)
            {
                CByteBuffer m = makeMessage("echo", {i});
                // There is just one client, so a broadcast lands in the same mailbox as a direct
                // send. Mixing both checks that they share one order.
                connector->sendToClient(i % 7 == 0 ? CParamInterfaceBaseConnector::kAllClients : 0, m);
            }
            finished.store(true, std::memory_order_release);
        });
    while (!finished.load(std::memory_order_acquire))
        pumpMs(1);
    audio.join();
    // Collects what was queued after the last timer run in the loop above.
    pumpMs(5);
    ASSERT_EQ(a->echoes.size(), size_t(kCount));
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(a->echoes[i], i);
}

// A message past a buffer's inline storage, so that every copy of its bytes takes
// a block: the number in front, then a pattern the number decides.
CByteBuffer numbered(uint32_t number)
{
    CByteBuffer b(200);
    std::memcpy(b.data(), &number, 4);
    // Each byte is the low eight bits of number + i: for number 300, byte 4 is 304 mod 256, which
    // is 48.
    for (int i = 4; i < b.size(); ++i)
        b.data()[i] = uint8_t(number + uint32_t(i));
    return b;
}

// The number of a message made by numbered; ~0u when its size or pattern is wrong.
uint32_t numberOf(const CByteBuffer& b)
{
    // The error value ~0u lies far above the numbers the tests send, so a damaged message cannot
    // pass for a real one.
    uint32_t number = 0;
    if (b.size() != 200)
        return ~0u;
    std::memcpy(&number, b.data(), 4);
    for (int i = 4; i < b.size(); ++i)
        if (b.data()[i] != uint8_t(number + uint32_t(i)))
            return ~0u;
    return number;
}

// The audio thread sends through the mailbox lock, so no thread may allocate,
// copy a message or free while it holds it: nodes, copies and mailboxes are made
// before locking and freed after. Messages are longer than a buffer's inline
// storage, so a byte copy under the lock would show as an allocation; pooled
// blocks are seen only where each is a system allocation.
TEST_F(ConnectorTest, MailboxLockIsHeldWithoutAllocatingCopyingOrFreeing)
{
    if (!HeldLockCheck::available())
        GTEST_SKIP() << HeldLockCheck::kUnavailable;
    addClient("a");
    // Shared by the steps: it still holds message 1 when message 2 is taken, so replacing old
    // contents is covered too.
    CByteBuffer out;
    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    // The steps build on each other and must keep this order. Mailbox 0 receives messages 1 and 2,
    // which the two take steps remove one at a time; mailbox 1 receives only message 2, which is
    // still queued when its client is unregistered.
    const Step steps[] = {
        {"register",
         [&]
         {
             addClient("b");
         }},
        {"send to one client",
         [&]
         {
             CByteBuffer m = numbered(1);
             connector->sendToClient(0, m);
         }},
        {"send to every client",
         [&]
         {
             CByteBuffer m = numbered(2);
             connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, m);
         }},
        {"send to an unknown client",
         [&]
         {
             CByteBuffer m = numbered(3);
             connector->sendToClient(9, m);
         }},
        {"take",
         [&]
         {
             EXPECT_TRUE(connector->takeClientData(0, out));
         }},
        {"take from an empty mailbox",
         [&]
         {
             EXPECT_TRUE(connector->takeClientData(0, out));
             EXPECT_FALSE(connector->takeClientData(0, out));
         }},
        {"unregister with messages queued",
         [&]
         {
             ASSERT_EQ(connector->getClientDataCount(1), 1);
             connectors[1]->release();
             connectors.pop_back();
         }},
    };
    for (const Step& step : steps)
        HeldLockCheck::expectClean(step.what, {&connector->mailboxLock()}, step.run);
    EXPECT_EQ(connector->clientCount(), 1);
    EXPECT_EQ(connector->getClientDataCount(0), 0);
}

// One thread sends to a steady client, to every client and to a client that
// comes and goes (or to nobody), another takes the steady client's mailbox, a
// third registers and unregisters with messages waiting: the steady client gets
// every message once, whole and in order (ThreadSanitizer watches the hand-over, AddressSanitizer
// what unregistering frees).
TEST_F(ConnectorTest, SendingTakingAndRegisteringRunTogether)
{
    // Registered without a connector, so no timer empties this mailbox and the taker thread is the
    // only one to do so.
    const uint32_t steady = connector->registerClient(nullptr);
    constexpr uint32_t kCount = 20000;
    constexpr uint32_t kNobody = 0xFFFF0000u;
    std::atomic<uint32_t> passing{kNobody};
    std::atomic<bool> sent{false};
    std::atomic<bool> taken{false};
    std::thread sender(
        [&]
        {
            for (uint32_t i = 0; i < kCount; ++i)
            {
                CByteBuffer m = numbered(i);
                // Whichever way it goes, number i reaches the steady client exactly once.
                connector->sendToClient(i % 5 == 0 ? CParamInterfaceBaseConnector::kAllClients : steady, m);
                CByteBuffer other = numbered(i);
                // The id may already be unregistered by the time it is used; such a send must
                // simply find no mailbox.
                connector->sendToClient(passing.load(), other);
            }
            sent.store(true);
        });
    std::vector<uint32_t> got;
    got.reserve(kCount);
    std::thread taker(
        [&]
        {
            CByteBuffer m;
            for (;;)
            {
                // Read before draining: if it is true, every send has finished and the drain below
                // gets them all. Read afterwards, it could miss messages queued between the last
                // empty take and the flag.
                const bool last = sent.load();
                while (connector->takeClientData(steady, m))
                    got.push_back(numberOf(m));
                if (last)
                    break;
            }
            taken.store(true);
        });
    int rounds = 0;
    // Keeps clients coming and going for as long as messages are being taken, and for at least 100
    // rounds if the other threads finish early.
    while (!taken.load() || rounds < 100)
    {
        const uint32_t id = connector->registerClient(nullptr);
        passing.store(id);
        std::this_thread::yield();
        // The id is withdrawn before unregistering, but the sender may have loaded it already, and
        // that overlap is what this loop provokes.
        passing.store(kNobody);
        connector->unregisterClient(id);
        ++rounds;
    }
    // got belongs to the taker thread until the join, so it is examined only after this.
    sender.join();
    taker.join();
    EXPECT_EQ(connector->clientCount(), 1);
    ASSERT_EQ(got.size(), size_t(kCount));
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(got[i], i);
    connector->unregisterClient(steady);
}

} // namespace
