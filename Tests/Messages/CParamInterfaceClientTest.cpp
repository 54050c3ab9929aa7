/*
 * Checks the client end of the parameter interface by the bytes it exchanges with a fake base.
 * Client calls leave their requests in base->received as an event name plus raw fields. Answers
 * travel the other way, either queued with fromBase and run by deliver, or run at once by
 * runOnClient, which hands back the handler's error. Recording listeners turn the callbacks into
 * plain vectors to compare. addClient already sends the opening requests, so a test that counts
 * messages clears the record or notes its size first. Two tables cover the request formats and the
 * malformed answers, and the last tests run the id range around and then dry.
 */
#include "ClientFixture.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Messages/MessageCreators.h"

#include <deque>
#include <set>

using namespace zun;
using namespace zuntest;

namespace
{

// Records what the client hands to a parameter listener.
class CParamLog : public CParamInterfaceParamListener
{
public:
    // Starts right behind the listener id and must consume exactly its own part, the presence word
    // and, if that is not zero, the record. The has-values word and the value record follow in the
    // same message, so reading too much or too little here would shift them.
    CError* onParamInfo(CInputStream& stream) override
    {
        uint32_t present = 0;
        if (CError* e = stream.read(&present, 4))
            return passError(e);
        infos.push_back(present);
        if (present)
        {
            // create allocates the record and it belongs to this method, so the name is copied
            // into a std::string before the delete.
            CAudioParamInfo* info = nullptr;
            if (CError* e = CAudioParamInfo::create(info, stream))
                return passError(e);
            names.push_back(str(info->name));
            delete info;
        }
        return nullptr;
    }
    void onParamValue(const CAudioParamValueChange& change) override
    {
        // The change only points at its numbers, so they are copied for comparison after the
        // callback. The length is elements times values per element: a count of 2 with 1 value
        // each copies 2 doubles.
        std::vector<double> v(change.values, change.values + change.count * change.valuesPerElement);
        values.push_back({change.group, change.start, v});
        senders.push_back(change.sender);
    }
    struct Value
    {
        int group;
        int start;
        std::vector<double> values;
    };
    // Holds the presence word of each information callback whose word could be read. names grows
    // only when that word is not zero, so messages with 0 and then 1 leave two entries here and
    // one name.
    std::vector<uint32_t> infos;
    std::vector<std::string> names;
    std::vector<Value> values;
    // Runs parallel to values: senders[i] belongs to values[i], because onParamValue appends to
    // both.
    std::vector<const void*> senders;
};

// Turns registry callbacks into strings that a test can compare as a whole. It can also look at
// outside state while onRegistryEvent runs, through the optional pointers id and base.
class CRegistryLog : public CParamInterfaceRegistryListener
{
public:
    // The snapshot has to be taken inside the callback. Read after listenRegistry returns, the id
    // and the message count would say nothing about whether they were in place before the listener
    // was called.
    void onRegistryEvent() override
    {
        idSeen = id ? *id : 0;
        eventsSentBefore = base ? base->received.size() : 0;
        ++registryEvents;
    }
    void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CObjArray<CString>& names,
                          uint32_t currentProgram) override
    {
        // Gives lines such as "programs QZEQ 1: One Two". The program is printed unsigned, so
        // 0xFFFFFFFF shows as 4294967295.
        std::string line = std::string(isFactoryList ? "factory " : "programs ") + str(registryId) + " " +
                           std::to_string(currentProgram) + ":";
        for (int i = 0; i < names.count(); ++i)
            line += " " + str(names[i]);
        updates.push_back(line);
    }
    CError* onPreset(uint32_t requestId, CAudioPreset& preset) override
    {
        // Request id, preset name and number of entries, for example "11 QZEQ:Warm 1". The count
        // of entries shows that the body of the preset was read and not just its name.
        presets.push_back(std::to_string(requestId) + " " + str(preset.name) + " " +
                          std::to_string(preset.entries.count()));
        return nullptr;
    }
    CError* onBank(uint32_t requestId, CAudioPresetBank& bank) override
    {
        banks.push_back(std::to_string(requestId) + " " + str(bank.name));
        return nullptr;
    }

    // Both pointers are borrowed and set by the test before it listens. Left null, the snapshot
    // fields simply become 0.
    const uint32_t* id = nullptr;
    CFakeBase* base = nullptr;
    uint32_t idSeen = 0;
    size_t eventsSentBefore = 0;
    int registryEvents = 0;
    std::vector<std::string> updates;
    std::vector<std::string> presets;
    std::vector<std::string> banks;
};

// Builds equal content on each call with the same name, so one call can feed the client and a
// second one the expected bytes. The single entry "gain" holds the bytes 1, 2, 3.
CAudioPreset makePreset(const char* name)
{
    CAudioPreset preset;
    preset.name = name;
    CByteBuffer state(3);
    state.data()[0] = 1;
    state.data()[1] = 2;
    state.data()[2] = 3;
    preset.entries[CString("gain")] = state;
    return preset;
}

// The result points into v and owns nothing, so v must outlive its use. In savedBytes(numbers(0,
// 0, {1.0})) the temporary vector lasts to the end of the full expression, which is long enough; a
// change kept in a variable needs a named vector or no values at all.
CAudioParamValueChange numbers(int group, int start, const std::vector<double>& v)
{
    CAudioParamValueChange c;
    c.group = group;
    c.start = start;
    c.count = int(v.size());
    // With one value per element, the element count equals the size of the vector.
    c.valuesPerElement = 1;
    c.values = v.data();
    return c;
}

class ClientTest : public ClientFixture
{
};

TEST(ClientCreatorTest, TheProductTableMakesTheAudioInterfaceClient)
{
    int rows = 0;
    // The table has no stored length; a row with a null create ends it. Going through all rows and
    // counting the matches catches a doubled entry as well as a missing one.
    for (const CCreatorEntry* row = g_messageCreators; row->create; ++row)
    {
        if (std::string(row->name) != "audio:interface-client")
            continue;
        ++rows;
        CObject* made = row->create();
        // The cast checks the real type of the product, so a row with the right name but the
        // creator of another class fails here.
        EXPECT_NE(objectAs<CAudioInterfaceClient>(made), nullptr);
        delete made;
    }
    EXPECT_EQ(rows, 1);
}

TEST_F(ClientTest, InitAsksForTheHistoryThenTheCountsAndTheRate)
{
    CAudioInterfaceClient* client = addClient("ui");
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(base->received.size(), 5u);
    // The vectors are compared whole, so the order of the requests counts as well as their
    // presence.
    const std::vector<std::string> expected = {"request-undo-history", "request-internal-channel-count",
                                               "request-group-count", "request-io-channel-counts",
                                               "request-sample-rate"};
    EXPECT_EQ(base->events(), expected);
    for (const Received& r : base->received)
        EXPECT_EQ(r.fields, MessageBytes().u32(0).b) << r.event;
    // The defaults the editor sees until the answers arrive.
    EXPECT_EQ(client->internalChannelCount(), 2u);
    EXPECT_EQ(client->groupCount(), 2u);
    EXPECT_EQ(client->inputChannelCount(), 2u);
    EXPECT_EQ(client->outputChannelCount(), 2u);
    EXPECT_EQ(client->sidechainChannelCount(), 0u);
    EXPECT_EQ(client->sampleRate(), 44100.0);
}

// The five usual requests still come first. The listen message carries the parameter name and then
// id 1, so this built-in listener uses up the first parameter id of the client.
TEST_F(ClientTest, WithGroupNamesItListensToThatParameterLast)
{
    addClient("ui", "plugin.io.group-names");
    ASSERT_EQ(base->received.size(), 6u);
    EXPECT_EQ(base->received[5].event, "listen-param");
    EXPECT_EQ(base->received[5].fields, MessageBytes().str("plugin.io.group-names").u32(1).b);
}

TEST_F(ClientTest, InitWithoutAUsableConnectorFails)
{
    for (const char* connectorName : {"", "nowhere", "base"})
    {
        CObject* client = nullptr;
        expectOk(root->addChild(client, "test:interface-client", "bad", false));
        // For an empty name the attribute is not set at all, which is a different case from naming
        // something that cannot serve as a connector.
        if (*connectorName)
            expectOk(client->setAttr("client-connector", connectorName, false));
        CError* e = client->init();
        EXPECT_NE(e, nullptr) << connectorName;
        deleteError(e);
        client->release();
    }
    // Init has to fail before its first request: a client without a connector must leave no trace
    // at the base.
    EXPECT_TRUE(base->received.empty());
}

// An id has the client id in its upper 16 bits and a number from 1 up in the lower ones.
// Parameters, registries, undo data and visualisation count separately, so the same number turns
// up once per kind and is unique only within its kind.
TEST_F(ClientTest, IdsOfEachKindStartAtTheClientsRange)
{
    // Client ids 0, 1, 2, 3.
    std::vector<CAudioInterfaceClient*> clients;
    for (const char* name : {"a", "b", "c", "d"})
        clients.push_back(addClient(name));
    CAudioInterfaceClient* client = clients[3];
    ASSERT_EQ(client->clientId(), 3u);
    CParamLog param;
    CRegistryLog registry;
    // For client 3 this is 3 * 65536 + 1 = 196609.
    const uint32_t first = (3u << 16) + 1;
    EXPECT_EQ(client->listenParam("p", &param), first);
    EXPECT_EQ(client->listenParam("q", &param), first + 1);
    uint32_t registryId = 0;
    client->listenRegistry("plugin.param-registry", &registry, registryId);
    EXPECT_EQ(registryId, first);
    EXPECT_EQ(client->createUndoData("edit", false, CParamInterfaceClient::kNone), first);
    EXPECT_EQ(client->listenViz(CAudioInterfaceClient::kSourceSlot, "spectrum"), first);
    // The first client's visualisation ids are 1, 2; the second's 65537, 65538.
    EXPECT_EQ(clients[0]->listenViz(0, "a"), 1u);
    EXPECT_EQ(clients[0]->listenViz(1, "b"), 2u);
    EXPECT_EQ(clients[1]->listenViz(0, "a"), 65537u);
    EXPECT_EQ(clients[1]->listenViz(1, "b"), 65538u);
}

// Every request's bytes as the audio side's message tables give them.
struct RequestCase
{
    // Serves as the label of the row and, after cleaning, as its test name, so it must stay unique
    // across the table.
    const char* what;
    // Makes exactly one request on a fresh client. Rows that need an id from the client can
    // therefore count on getting 1.
    std::function<void(CAudioInterfaceClient&)> call;
    std::function<MessageBytes()> expected; // event name and fields
};

class RequestFormatTest : public ClientFixture, public testing::WithParamInterface<RequestCase>
{
};

TEST_P(RequestFormatTest, WritesTheFieldsInTableOrder)
{
    CAudioInterfaceClient* client = addClient("ui");
    // Drops the opening requests of addClient, so that the one message expected below is the one
    // under test.
    base->received.clear();
    GetParam().call(*client);
    ASSERT_EQ(base->received.size(), 1u);
    const Received& r = base->received[0];
    const MessageBytes expected = GetParam().expected();
    // Name and fields are joined into one message on both sides, so a wrong event name fails the
    // comparison just as a wrong field does.
    EXPECT_EQ(MessageBytes::message(r.event).raw(r.fields).b, expected.b);
}

// Kept at namespace scope because numbers() stores only a pointer to the values, and because
// lambdas without a capture can still use it.
const std::vector<double> kChangeValues = {1.5, -2.25};

// Each row states a request twice, once as a client call and once as fields written by hand. Only
// records such as changes and presets go through savedBytes on the expected side, so for these the
// rows check the position in the message and not the layout inside the record.
const RequestCase kRequests[] = {
    {"change-param",
     [](CAudioInterfaceClient& c) { c.changeParam(7, numbers(1, 2, kChangeValues), 0xFFFFFFFFu); },
     []
     {
         // The last argument of changeParam goes on the wire before the record. The record closes
         // the message and has no length field in front of it.
         return MessageBytes::message("change-param")
             .u32(7)
             .u32(0xFFFFFFFFu)
             .raw(savedBytes(numbers(1, 2, kChangeValues)));
     }},
    {"reset-param all", [](CAudioInterfaceClient& c) { c.resetParam(7, 0xFFFFFFFFu, 0xFFFFFFFFu, 9, false); },
     []
     {
         // A bool takes a whole 32-bit word: the false at the end of the call becomes u32(0), and
         // the true in the next row u32(1).
         return MessageBytes::message("reset-param").u32(7).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).u32(9).u32(0);
     }},
    {"reset-param first default", [](CAudioInterfaceClient& c) { c.resetParam(7, 2, 3, 9, true); },
     []
     {
         return MessageBytes::message("reset-param").u32(7).u32(2).u32(3).u32(9).u32(1);
     }},
    {"create-undo-data", [](CAudioInterfaceClient& c) { c.createUndoData("Gain", true, 0xFFFFFFFFu); },
     []
     {
         // The leading 1 is no argument: it is the id the client has just picked, the first of its
         // undo ids. The caller's text, flag and last argument follow.
         return MessageBytes::message("create-undo-data").u32(1).str("Gain").u32(1).u32(0xFFFFFFFFu);
     }},
    {"remove-undo-data", [](CAudioInterfaceClient& c) { c.removeUndoData(5); },
     []
     {
         return MessageBytes::message("remove-undo-data").u32(5);
     }},
    {"submit-undo-data", [](CAudioInterfaceClient& c) { c.submitUndoData(5, ""); },
     []
     {
         return MessageBytes::message("submit-undo-data").u32(5).str("");
     }},
    {"set-undo-history-pos", [](CAudioInterfaceClient& c) { c.setUndoHistoryPos(3); },
     []
     {
         return MessageBytes::message("set-undo-history-pos").u32(3);
     }},
    {"request-undo-history", [](CAudioInterfaceClient& c) { c.requestUndoHistory(); },
     []
     {
         return MessageBytes::message("request-undo-history").u32(0);
     }},
    {"set-current-program", [](CAudioInterfaceClient& c) { c.setCurrentProgram(4, 2); },
     []
     {
         return MessageBytes::message("set-current-program").u32(4).u32(2);
     }},
    {"rename-preset", [](CAudioInterfaceClient& c) { c.renamePreset(4, 1, "Warm"); },
     []
     {
         return MessageBytes::message("rename-preset").u32(4).u32(1).str("Warm");
     }},
    {"activate-factory-preset", [](CAudioInterfaceClient& c) { c.activateFactoryPreset(4, 6); },
     []
     {
         return MessageBytes::message("activate-factory-preset").u32(4).u32(6);
     }},
    {"activate-preset",
     [](CAudioInterfaceClient& c) { (void)c.activatePreset(4, makePreset("QZEQ:A"), 0xFFFFFFFFu); },
     []
     {
         // As with change-param, the trailing argument moves in front of the record, which ends
         // the message.
         return MessageBytes::message("activate-preset")
             .u32(4)
             .u32(0xFFFFFFFFu)
             .raw(savedBytes(makePreset("QZEQ:A")));
     }},
    {"request-preset", [](CAudioInterfaceClient& c) { c.requestPreset(4, 77, true, 0xFFFFFFFFu, 1); },
     []
     {
         // Here the wire order equals the argument order, with the flag true sent as 1 in third
         // place.
         return MessageBytes::message("request-preset").u32(4).u32(77).u32(1).u32(0xFFFFFFFFu).u32(1);
     }},
    {"request-bank", [](CAudioInterfaceClient& c) { c.requestBank(4, 78, false); },
     []
     {
         return MessageBytes::message("request-bank").u32(4).u32(78).u32(0);
     }},
    {"set-default-preset", [](CAudioInterfaceClient& c) { c.setDefaultPreset(4, makePreset("QZEQ:D")); },
     []
     {
         return MessageBytes::message("set-default-preset").u32(4).raw(savedBytes(makePreset("QZEQ:D")));
     }},
    {"activate-default-preset", [](CAudioInterfaceClient& c) { c.activateDefaultPreset(4); },
     []
     {
         return MessageBytes::message("activate-default-preset").u32(4);
     }},
    {"exchange-shadow-preset", [](CAudioInterfaceClient& c) { c.exchangeShadowPreset(4); },
     []
     {
         return MessageBytes::message("exchange-shadow-preset").u32(4);
     }},
    {"update-shadow-preset", [](CAudioInterfaceClient& c) { c.updateShadowPreset(4); },
     []
     {
         return MessageBytes::message("update-shadow-preset").u32(4);
     }},
    {"listen-viz", [](CAudioInterfaceClient& c) { c.listenViz(3, "export"); },
     []
     {
         // The id picked by the client comes last, after slot and name, whereas create-undo-data
         // puts its new id first.
         return MessageBytes::message("listen-viz").u32(3).str("export").u32(1);
     }},
    {"request-viz-data", [](CAudioInterfaceClient& c) { c.requestVizData(25.0); },
     []
     {
         // The number goes out as a 64-bit float behind the leading word, not shortened to 32
         // bits.
         return MessageBytes::message("request-viz-data").u32(0).f64(25.0);
     }},
    {"request-export-slot-names", [](CAudioInterfaceClient& c) { c.requestExportSlotNames(); },
     []
     {
         return MessageBytes::message("request-export-slot-names").u32(0);
     }},
    {"import-channel-labels",
     [](CAudioInterfaceClient& c) { ASSERT_EQ(c.runEvent("import-channel-labels"), nullptr); },
     []
     {
         // This request has no fields at all, not even the zero word that others carry. It is
         // raised with runEvent on the client, and the message at the base shows that the client
         // passes it on.
         return MessageBytes::message("import-channel-labels");
     }},
};

INSTANTIATE_TEST_SUITE_P(Requests, RequestFormatTest, testing::ValuesIn(kRequests),
                         [](const testing::TestParamInfo<RequestCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "reset-param all" becomes "reset_param_all". Two
                             // labels that differ only in punctuation would clash after this.
                             std::string name = info.param.what;
                             // The cast to unsigned char matters because isalnum has no defined
                             // result for a negative char.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(ClientTest, ActivatePresetAnswersWhetherTheBaseTookIt)
{
    CAudioInterfaceClient* client = addClient("ui");
    EXPECT_TRUE(client->activatePreset(4, makePreset("QZEQ:A"), 0xFFFFFFFFu));
    // From here on the fake base refuses this one event, and the same call that answered true must
    // now answer false.
    base->failEvent = "activate-preset";
    EXPECT_FALSE(client->activatePreset(4, makePreset("QZEQ:A"), 0xFFFFFFFFu));
}

TEST_F(ClientTest, UnlistenSendsOnceForAKnownIdAndNothingForAnother)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    CRegistryLog registry;
    const uint32_t id = client->listenParam("p", &param);
    uint32_t registryId = 0;
    client->listenRegistry("r", &registry, registryId);
    const uint32_t vizId = client->listenViz(2, "slot");
    // Cleared after the listen calls, so that only cancellations can show up in the comparison.
    base->received.clear();
    // The first round cancels the three live ids; the second finds them already gone and must send
    // nothing. Six calls therefore give three messages.
    for (int i = 0; i < 2; ++i)
    {
        client->unlistenParam(id);
        client->unlistenRegistry(registryId);
        client->unlistenViz(vizId);
    }
    // 4242 was never handed out: a fresh client has only reached low numbers of each kind here.
    // Forwarding it to the base would add messages to the expected list.
    client->unlistenParam(4242);
    client->unlistenRegistry(4242);
    client->unlistenViz(4242);
    const std::vector<std::string> expected = {"unlisten-param", "unlisten-registry", "unlisten-viz"};
    EXPECT_EQ(base->events(), expected);
    EXPECT_EQ(base->received[0].fields, MessageBytes().u32(id).b);
    EXPECT_EQ(base->received[1].fields, MessageBytes().u32(registryId).b);
    EXPECT_EQ(base->received[2].fields, MessageBytes().u32(vizId).b);
    EXPECT_FALSE(client->isParamListener(id));
    EXPECT_FALSE(client->isRegistryListener(registryId));
    EXPECT_FALSE(client->isVizListener(vizId));
}

TEST_F(ClientTest, ListenRegistryHasStoredTheIdAndSentTheMessageWhenTheListenerIsCalled)
{
    CAudioInterfaceClient* client = addClient("ui");
    CRegistryLog registry;
    uint32_t registryId = 0;
    // Both pointers have to be set before listenRegistry, because the callback runs inside that
    // call.
    registry.id = &registryId;
    registry.base = base;
    const size_t before = base->received.size();
    client->listenRegistry("plugin.param-registry", &registry, registryId);
    EXPECT_EQ(registry.registryEvents, 1);
    EXPECT_EQ(registry.idSeen, 1u);
    // One more than before the call means the listen message had reached the base by the time the
    // listener was told.
    EXPECT_EQ(registry.eventsSentBefore, before + 1);
    EXPECT_EQ(base->received.back().fields, MessageBytes().str("plugin.param-registry").u32(1).b);
}

// A window holds its first frame on this: each listener counts until its first
// list comes (whatever follows its id), the base refuses it, or it is cancelled.
TEST_F(ClientTest, ARegistryListenerIsAwaitedUntilItsFirstAnswerARefusalOrItsEnd)
{
    CAudioInterfaceClient* client = addClient("ui");
    CRegistryLog a, b, c, d;
    uint32_t ida = 0, idb = 0, idc = 0, idd = 0;
    EXPECT_FALSE(client->isAwaitingRegistries());
    client->listenRegistry("r", &a, ida);
    client->listenRegistry("r", &b, idb);
    // A null listener is accepted: it gets an id and is awaited like the others.
    client->listenRegistry("r", nullptr, idc);
    EXPECT_TRUE(client->isAwaitingRegistries());
    // Another message of the listener is no answer to its listen.
    fromBase(client, MessageBytes::message("registry-data").u32(ida).u32(5).u32(1).u32(0xDEAD));
    fromBase(client, MessageBytes::message("update-registry").u32(ida).u32(0).str("QZEQ").u32(0).u32(0));
    deliver(client);
    // isAwaitingRegistries speaks for all listeners of the client together. Listener a has its
    // list now, but b and c are still open, so the answer stays true.
    EXPECT_TRUE(client->isAwaitingRegistries());
    // An answer that does not read still ends the wait; so does one to a
    // listener without a listener object.
    fromBase(client, MessageBytes::message("update-registry").u32(idb).u32(0xDEAD));
    fromBase(client, MessageBytes::message("update-registry").u32(idc).u32(0).str("QZEQ").u32(0).u32(0));
    deliver(client);
    EXPECT_FALSE(client->isAwaitingRegistries());
    // Refused by the base: no wait at all, and the listener is still called.
    base->failEvent = "listen-registry";
    client->listenRegistry("unknown", &d, idd);
    // A refusal does not undo the call: the id is handed out and the listener told once. Only the
    // waiting is left out, since no list will come.
    EXPECT_NE(idd, 0u);
    EXPECT_EQ(d.registryEvents, 1);
    EXPECT_FALSE(client->isAwaitingRegistries());
    // Without this reset the next listenRegistry would be refused too, and there would be no wait
    // to cancel.
    base->failEvent.clear();
    // Cancelled before its answer, and a late answer after that.
    uint32_t ide = 0;
    client->listenRegistry("r", &d, ide);
    EXPECT_TRUE(client->isAwaitingRegistries());
    client->unlistenRegistry(ide);
    EXPECT_FALSE(client->isAwaitingRegistries());
    // The late answer is accepted without an error and must not disturb the state the cancellation
    // left behind.
    expectOk(
        runOnClient(client, MessageBytes::message("update-registry").u32(ide).u32(0).str("Q").u32(0).u32(0)));
    EXPECT_FALSE(client->isAwaitingRegistries());
    // The end of the client ends every wait.
    uint32_t idf = 0;
    client->listenRegistry("r", &d, idf);
    EXPECT_TRUE(client->isAwaitingRegistries());
    client->uninit();
    EXPECT_FALSE(client->isAwaitingRegistries());
}

TEST_F(ClientTest, UninitCancelsEveryListenerAndDetaches)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    CRegistryLog registry;
    const uint32_t p1 = client->listenParam("p1", &param);
    const uint32_t p2 = client->listenParam("p2", &param);
    uint32_t r1 = 0;
    client->listenRegistry("r", &registry, r1);
    const uint32_t v1 = client->listenViz(CAudioInterfaceClient::kSourceSlot, "src");
    base->received.clear();
    // Fetched while the client is still attached, because the poll after uninit has to go through
    // this connector directly.
    CParamInterfaceClientConnector* connector = client->connector();
    client->uninit();
    // Visualisation goes first, then the parameters in the order they were registered, then the
    // registry. A change to the teardown order in uninit shows up here.
    const std::vector<std::string> expected = {"unlisten-viz", "unlisten-param", "unlisten-param",
                                               "unlisten-registry"};
    ASSERT_EQ(base->events(), expected);
    EXPECT_EQ(base->received[0].fields, MessageBytes().u32(v1).b);
    EXPECT_EQ(base->received[1].fields, MessageBytes().u32(p1).b);
    EXPECT_EQ(base->received[2].fields, MessageBytes().u32(p2).b);
    EXPECT_EQ(base->received[3].fields, MessageBytes().u32(r1).b);
    // Detached: what the base sends now is not run on the client.
    MessageBytes update = MessageBytes::message("update-param").u32(p1).raw(savedBytes(numbers(0, 0, {1.0})));
    CByteBuffer buffer = update.buffer();
    baseConnector->sendToClient(0, buffer);
    // The outcome of the poll itself is left open and an error is just discarded. What counts is
    // that no value reaches the old listener.
    CError* e = connector->pollBaseData();
    deleteError(e);
    EXPECT_TRUE(param.values.empty());
}

TEST_F(ClientTest, ParamUpdatesReachTheirListenerWithTheClientAsSender)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    CParamLog other;
    const uint32_t id = client->listenParam("plugin.gain", &param);
    // The second listener gets no message of its own, so anything it records would mean that
    // updates are not told apart by id.
    client->listenParam("plugin.other", &other);
    // Information without values, then with the format change and values.
    fromBase(client, MessageBytes::message("update-param-info").u32(id).u32(0).u32(0));
    fromBase(client, MessageBytes::message("update-param-info")
                         .u32(id)
                         .u32(1)
                         .raw(infoBytes("gain"))
                         .u32(1)
                         .raw(savedBytes(numbers(9999, 0, {0.0}))));
    fromBase(client,
             MessageBytes::message("update-param").u32(id).raw(savedBytes(numbers(1, 0, {3.5, 4.5}))));
    // Runs the three queued messages in the order they were sent, which the indexes below depend
    // on.
    deliver(client);
    EXPECT_EQ(param.infos, std::vector<uint32_t>({0, 1}));
    EXPECT_EQ(param.names, std::vector<std::string>({"defs.gain"}));
    // One value comes from the tail of the second information message, the other from
    // update-param. The first information message has 0 as its has-values word and adds none.
    ASSERT_EQ(param.values.size(), 2u);
    EXPECT_EQ(param.values[0].group, 9999);
    EXPECT_EQ(param.values[1].group, 1);
    EXPECT_EQ(param.values[1].values, std::vector<double>({3.5, 4.5}));
    EXPECT_EQ(param.senders[1], static_cast<const void*>(client));
    EXPECT_TRUE(other.infos.empty());
    EXPECT_TRUE(other.values.empty());
}

TEST_F(ClientTest, ABadMessageInABatchCostsOnlyItself)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    const uint32_t id = client->listenParam("p", &param);
    fromBase(client, MessageBytes::message("update-param").u32(id).raw(savedBytes(numbers(0, 0, {1.0}))));
    // Two words after the id are too few for a change record, so the handler fails on this message
    // while good ones stand before and behind it.
    fromBase(client, MessageBytes::message("update-param").u32(id).u32(0).u32(0));
    fromBase(client, MessageBytes::message("update-group-count").u32(5));
    fromBase(client, MessageBytes::message("update-param").u32(id).raw(savedBytes(numbers(0, 0, {2.0}))));
    deliver(client);
    ASSERT_EQ(param.values.size(), 2u);
    EXPECT_EQ(param.values[0].values, std::vector<double>({1.0}));
    EXPECT_EQ(param.values[1].values, std::vector<double>({2.0}));
    // The count came after the damaged message in the same batch, so the batch went on with other
    // events as well as with the same one.
    EXPECT_EQ(client->groupCount(), 5u);
}

TEST_F(ClientTest, UpdatesForUnknownOrCancelledIdsAreIgnoredWithSuccess)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    CRegistryLog registry;
    const uint32_t id = client->listenParam("p", &param);
    uint32_t registryId = 0;
    client->listenRegistry("r", &registry, registryId);
    client->unlistenParam(id);
    client->unlistenRegistry(registryId);
    // The rest of each message is not read, so even garbage after the id is fine.
    const MessageBytes messages[] = {
        MessageBytes::message("update-param").u32(id).u32(0xDEAD),
        MessageBytes::message("update-param-info").u32(id).u32(1).u32(0xDEAD),
        MessageBytes::message("update-registry").u32(registryId).u32(0xDEAD),
        MessageBytes::message("registry-data").u32(registryId).u32(5).u32(1).u32(0xDEAD),
        MessageBytes::message("update-param").u32(77),
    };
    // Four messages use ids that were valid until just now, the last uses 77, which was never
    // given out. Cancelling and updating can cross on the way, so a stale id has to count as
    // success and not as an error.
    for (const MessageBytes& m : messages)
        expectOk(runOnClient(client, m));
    EXPECT_TRUE(param.infos.empty());
    EXPECT_TRUE(param.values.empty());
    EXPECT_TRUE(registry.updates.empty());
    EXPECT_TRUE(registry.presets.empty());
}

TEST_F(ClientTest, RegistryListsPresetsAndBanksReachTheirListener)
{
    CAudioInterfaceClient* client = addClient("ui");
    CRegistryLog registry;
    uint32_t id = 0;
    client->listenRegistry("plugin.param-registry", &registry, id);
    // The fields are the id, the factory flag, the registry id, the current program, the number of
    // names and the names. Flag 0 gives the "programs" line of the log, flag 1 the "factory" one.
    fromBase(client, MessageBytes::message("update-registry")
                         .u32(id)
                         .u32(0)
                         .str("QZEQ")
                         .u32(1)
                         .u32(2)
                         .str("One")
                         .str("Two"));
    fromBase(client, MessageBytes::message("update-registry")
                         .u32(id)
                         .u32(1)
                         .str("QZEQ")
                         .u32(0xFFFFFFFFu)
                         .u32(1)
                         .str("Bright"));
    // The word after the request id chooses the record that follows: 1 leads to onPreset, as here,
    // and 0 to onBank, as in the message below.
    fromBase(client, MessageBytes::message("registry-data")
                         .u32(id)
                         .u32(11)
                         .u32(1)
                         .raw(savedBytes(makePreset("QZEQ:Warm"))));
    CAudioPresetBank bank;
    bank.name = "Session";
    fromBase(client, MessageBytes::message("registry-data").u32(id).u32(12).u32(0).raw(savedBytes(bank)));
    deliver(client);
    EXPECT_EQ(registry.updates,
              std::vector<std::string>({"programs QZEQ 1: One Two", "factory QZEQ 4294967295: Bright"}));
    EXPECT_EQ(registry.presets, std::vector<std::string>({"11 QZEQ:Warm 1"}));
    EXPECT_EQ(registry.banks, std::vector<std::string>({"12 Session"}));
}

TEST_F(ClientTest, UndoHistoryIsStoredAndAnnounced)
{
    CAudioInterfaceClient* client = addClient("ui");
    CEventCounter* changed = countEvents(client, "undo-history-changed");
    // Position 2 comes first, then the number of names, 3, then the names themselves.
    expectOk(runOnClient(client, MessageBytes::message("update-undo-history")
                                     .u32(2)
                                     .u32(3)
                                     .str("Undo history start")
                                     .str("A")
                                     .str("B")));
    EXPECT_EQ(client->undoHistoryPosition(), 2u);
    ASSERT_EQ(client->undoHistoryNames().count(), 3);
    EXPECT_EQ(str(client->undoHistoryNames()[2]), "B");
    EXPECT_EQ(changed->count, 1);

    // An empty history is a valid message: it replaces the old names instead of keeping them, and
    // it is announced like any other.
    expectOk(runOnClient(client, MessageBytes::message("update-undo-history").u32(0).u32(0)));
    EXPECT_EQ(client->undoHistoryNames().count(), 0);
    EXPECT_EQ(client->undoHistoryPosition(), 0u);
    EXPECT_EQ(changed->count, 2);

    // Cut after the first name: what was read stays, nothing is announced.
    CError* e = runOnClient(
        client, MessageBytes::message("update-undo-history").u32(1).u32(5).str("Undo history start").u32(40));
    EXPECT_NE(e, nullptr);
    deleteError(e);
    // Five names were promised. The first is read, then the second gives a length of 40 with no
    // bytes behind it. The single name left shows that the old list is not restored after an
    // error.
    EXPECT_EQ(client->undoHistoryNames().count(), 1);
    EXPECT_EQ(changed->count, 2);
}

TEST_F(ClientTest, ParamInfoWithoutValuesCallsOnlyTheInformation)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    const uint32_t id = client->listenParam("p", &param);
    // The last word is 0, so no value record follows and onParamValue must not be called.
    expectOk(runOnClient(
        client, MessageBytes::message("update-param-info").u32(id).u32(1).raw(infoBytes("gain")).u32(0)));
    EXPECT_EQ(param.infos, std::vector<uint32_t>({1}));
    EXPECT_TRUE(param.values.empty());
}

// A listener that cancels itself while it reads the information.
class CSelfCancelling : public CParamLog
{
public:
    // Reads its share of the stream first and only then cancels, so the rest of the message still
    // starts at the right place. The client therefore loses this listener in the middle of its own
    // handler and has to look again before it delivers values.
    CError* onParamInfo(CInputStream& stream) override
    {
        CError* e = CParamLog::onParamInfo(stream);
        client->unlistenParam(id);
        return e;
    }
    CParamInterfaceClient* client = nullptr;
    uint32_t id = 0;
};

TEST_F(ClientTest, AListenerCancelledDuringItsInformationGetsNoValues)
{
    CAudioInterfaceClient* client = addClient("ui");
    CSelfCancelling param;
    param.client = client;
    // The id is known only once listenParam has returned. That is early enough, since the
    // information message is run afterwards.
    param.id = client->listenParam("p", &param);
    // Presence 0 keeps the information part short, and the value record behind it is complete. If
    // no value arrives, the cancellation is the reason and not a read error.
    expectOk(runOnClient(client, MessageBytes::message("update-param-info")
                                     .u32(param.id)
                                     .u32(0)
                                     .u32(1)
                                     .raw(savedBytes(numbers(0, 0, {2.0})))));
    EXPECT_EQ(param.infos.size(), 1u);
    EXPECT_TRUE(param.values.empty());
}

TEST_F(ClientTest, CountsAreReadAndAnnounced)
{
    CAudioInterfaceClient* client = addClient("ui");
    // The client raises events with the same names as the messages it receives. The counters must
    // be attached before the messages run, or the announcements would be missed.
    CEventCounter* internal = countEvents(client, "update-internal-channel-count");
    CEventCounter* groups = countEvents(client, "update-group-count");
    CEventCounter* io = countEvents(client, "update-io-channel-counts");
    fromBase(client, MessageBytes::message("update-internal-channel-count").u32(8));
    fromBase(client, MessageBytes::message("update-group-count").u32(4));
    // The order is input, output, sidechain.
    fromBase(client, MessageBytes::message("update-io-channel-counts").u32(6).u32(2).u32(2));
    deliver(client);
    EXPECT_EQ(client->internalChannelCount(), 8u);
    EXPECT_EQ(client->groupCount(), 4u);
    EXPECT_EQ(client->inputChannelCount(), 6u);
    EXPECT_EQ(client->outputChannelCount(), 2u);
    EXPECT_EQ(client->sidechainChannelCount(), 2u);
    EXPECT_EQ(internal->count, 1);
    EXPECT_EQ(groups->count, 1);
    EXPECT_EQ(io->count, 1);

    // A short message keeps what it could read and announces nothing.
    CError* e = runOnClient(client, MessageBytes::message("update-io-channel-counts").u32(1).u32(1));
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(client->inputChannelCount(), 1u);
    EXPECT_EQ(client->outputChannelCount(), 1u);
    // The message ended after two of its three words, so input and output are already 1 while the
    // sidechain count is still the 2 from before. After an error the three counts can thus belong
    // to different messages.
    EXPECT_EQ(client->sidechainChannelCount(), 2u);
    EXPECT_EQ(io->count, 1);
}

// A rate is taken when its sequence number is not lower than the last one taken. After 5 with
// 48000, number 3 is dropped, a second 5 is taken and replaces the rate with 88200, and 6 gives
// 44100.
TEST_F(ClientTest, SampleRatesAreTakenInSequenceOrder)
{
    CAudioInterfaceClient* client = addClient("ui");
    CEventCounter* rate = countEvents(client, "update-sample-rate");
    struct Step
    {
        uint32_t sequence;
        double rate;
        double expected;
    };
    const Step steps[] = {
        {5, 48000.0, 48000.0}, {3, 96000.0, 48000.0}, {5, 88200.0, 88200.0}, {6, 44100.0, 44100.0}};
    int announced = 0;
    for (const Step& s : steps)
    {
        // An outdated rate is dropped without an error, so each step has to succeed, taken or not.
        expectOk(
            runOnClient(client, MessageBytes::message("update-sample-rate").u32(s.sequence).f64(s.rate)));
        EXPECT_EQ(client->sampleRate(), s.expected) << s.sequence;
        // Tells a taken step from a dropped one without a further field. This works as long as a
        // dropped step offers a rate other than the one in force, as 96000 does against 48000.
        if (s.expected == s.rate)
            ++announced;
        EXPECT_EQ(rate->count, announced);
    }
}

// Records the visualisation calls and reads what the processor is handed.
class CVizLog : public CAudioInterfaceVizProcessor
{
public:
    void onStartViz() override { calls.push_back("start"); }
    void onStopViz() override { calls.push_back("stop"); }
    void onClearClient() override { calls.push_back("clear"); }
    // Appends only after a full read, so a message without data leaves no entry and returns the
    // read error.
    CError* onVizData(CInputStream& reader) override
    {
        uint32_t v = 0;
        if (CError* e = reader.read(&v, 4))
            return passError(e);
        calls.push_back("data " + std::to_string(v));
        return nullptr;
    }
    // Reads a count and then pairs of slot index and name. Two pairs give "slots 0=Out 5=In".
    CError* onExportSlotNames(CInputStream& reader) override
    {
        uint32_t count = 0;
        if (CError* e = reader.read(&count, 4))
            return passError(e);
        std::string line = "slots";
        for (uint32_t i = 0; i < count; ++i)
        {
            // The index is sent with each name and is not the position in the list: the second
            // pair in the test has index 5.
            uint32_t index = 0;
            CString name;
            if (CError* e = reader.read(&index, 4))
                return passError(e);
            if (CError* e = reader.readString(name))
                return passError(e);
            line += " " + std::to_string(index) + "=" + str(name);
        }
        calls.push_back(line);
        return nullptr;
    }
    std::vector<std::string> calls;
};

TEST_F(ClientTest, VisualisationMessagesGoToTheProcessorOnlyWhenOneIsSet)
{
    CAudioInterfaceClient* client = addClient("ui");
    const MessageBytes messages[] = {
        MessageBytes::message("start-viz"),
        MessageBytes::message("viz-data").u32(42),
        MessageBytes::message("export-slot-names").u32(2).u32(0).str("Out").u32(5).str("In"),
        MessageBytes::message("stop-viz"),
        MessageBytes::message("clear-client"),
    };
    // First round without a processor: the messages must be accepted and lead nowhere. The second
    // round sends the same ones, so the setter makes the only difference.
    for (const MessageBytes& m : messages)
        expectOk(runOnClient(client, m));
    CVizLog viz;
    client->setVizProcessor(&viz);
    for (const MessageBytes& m : messages)
        expectOk(runOnClient(client, m));
    EXPECT_EQ(viz.calls, std::vector<std::string>({"start", "data 42", "slots 0=Out 5=In", "stop", "clear"}));
    // The processor's read error comes back from the handler.
    CError* e = runOnClient(client, MessageBytes::message("viz-data"));
    EXPECT_NE(e, nullptr);
    deleteError(e);
    // viz is a local object while the client belongs to the fixture and outlives this body, so the
    // pointer is taken back before viz is gone.
    client->setVizProcessor(nullptr);
}

TEST_F(ClientTest, GroupNamesFollowTheParameter)
{
    CAudioInterfaceClient* client = addClient("ui", "plugin.io.group-names");
    // Unknown parameter: the numbers.
    EXPECT_EQ(str(client->getElementText(0)), "1");
    EXPECT_EQ(str(client->getElementText(7)), "8");
    // This listener was registered by the client itself during init, because addClient was given a
    // parameter name. The messages below have to carry its id to be taken.
    const uint32_t id = client->groupNamesListenerId();
    ASSERT_NE(id, 0u);
    // Information only: the defaults of the elements, then the first default.
    expectOk(runOnClient(
        client,
        MessageBytes::message("update-param-info").u32(id).u32(1).raw(infoBytes("group-names")).u32(0)));
    ASSERT_NE(client->groupNamesInfo(), nullptr);
    EXPECT_EQ(str(client->getElementText(0)), "Left");
    EXPECT_EQ(str(client->getElementText(2)), "Mid");
    // Element 5 has no default of its own and falls back to the first one, "Left", not to its
    // number. Numbers appear only while there is no definition.
    EXPECT_EQ(str(client->getElementText(5)), "Left");

    // Values of group 0 in the parameter's format: a text value is an item id.
    CAudioParamData items;
    const uint32_t side = items.addString("Side");
    const uint32_t front = items.addString("Front");
    // A value can only be a double, so the item ids travel as doubles. The vector has a name
    // because change keeps a pointer into it until savedBytes runs.
    const std::vector<double> ids = {double(side), double(front)};
    CAudioParamValueChange change = numbers(0, 0, ids);
    change.dataType = CAudioParamFormat::kString;
    change.items = &items;
    // Carries the data type but no values, so the empty temporary vector it was built from is not
    // read later. It is sent before the real values, which then match the format already
    // announced.
    CAudioParamValueChange formatChange = numbers(9999, 0, {});
    formatChange.dataType = CAudioParamFormat::kString;
    formatChange.items = &items;
    expectOk(
        runOnClient(client, MessageBytes::message("update-param").u32(id).raw(savedBytes(formatChange))));
    expectOk(runOnClient(client, MessageBytes::message("update-param").u32(id).raw(savedBytes(change))));
    EXPECT_EQ(str(client->getElementText(0)), "Side");
    EXPECT_EQ(str(client->getElementText(1)), "Front");
    EXPECT_EQ(str(client->getElementText(2)), "Mid"); // past the values: its default

    // A record in another format is ignored.
    expectOk(runOnClient(
        client, MessageBytes::message("update-param").u32(id).raw(savedBytes(numbers(0, 0, {3.0})))));
    // The record held plain numbers while the parameter is in text format, so "Side" has to
    // survive it.
    EXPECT_EQ(str(client->getElementText(0)), "Side");

    // A damaged information record leaves the one held.
    CError* e = runOnClient(client, MessageBytes::message("update-param-info").u32(id).u32(1).u32(1));
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(str(client->getElementText(0)), "Side");

    // The parameter loses its definition: numbers again.
    expectOk(runOnClient(client, MessageBytes::message("update-param-info").u32(id).u32(0).u32(0)));
    EXPECT_EQ(client->groupNamesInfo(), nullptr);
    // Both the defaults and the values received earlier are out of use now: element 1 read "Front"
    // before and reads "2" again.
    EXPECT_EQ(str(client->getElementText(1)), "2");
}

// Bad messages from the base: the handler reports an error, nothing reaches a
// listener, and the client keeps working.
struct BadBaseMessage
{
    const char* what;
    // Gets the ids of live listeners. With an unknown id the client would ignore the rest of the
    // message and report success, so the damaged part would not be looked at.
    std::function<MessageBytes(uint32_t paramId, uint32_t registryId)> bytes;
};

class BadBaseMessageTest : public ClientFixture, public testing::WithParamInterface<BadBaseMessage>
{
};

TEST_P(BadBaseMessageTest, FailsWithoutReachingAListener)
{
    CAudioInterfaceClient* client = addClient("ui");
    CParamLog param;
    CRegistryLog registry;
    const uint32_t paramId = client->listenParam("p", &param);
    uint32_t registryId = 0;
    client->listenRegistry("r", &registry, registryId);
    // Information callbacks are not among the checks that follow, since a message cut behind its
    // presence word can fail after the listener has already read that word.
    CError* e = runOnClient(client, GetParam().bytes(paramId, registryId));
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_TRUE(param.values.empty());
    EXPECT_TRUE(registry.updates.empty());
    EXPECT_TRUE(registry.presets.empty());
    EXPECT_TRUE(registry.banks.empty());
    expectOk(runOnClient(
        client, MessageBytes::message("update-param").u32(paramId).raw(savedBytes(numbers(0, 0, {1.0})))));
    // Exactly one value, the one from the good message. More would mean that part of the bad one
    // was delivered, none that the client had stopped working.
    EXPECT_EQ(param.values.size(), 1u);
}

// Most rows take a valid message and stop it at some field, so that each read in a handler gets
// its turn to fail.
const BadBaseMessage kBadBaseMessages[] = {
    {"update-param without an id",
     [](uint32_t, uint32_t)
     {
         return MessageBytes::message("update-param");
     }},
    {"update-param without a record",
     [](uint32_t p, uint32_t)
     {
         return MessageBytes::message("update-param").u32(p);
     }},
    {"update-param with a cut record",
     [](uint32_t p, uint32_t)
     {
         std::vector<uint8_t> record = savedBytes(numbers(0, 0, {1.0, 2.0}));
         // The last double loses three of its eight bytes, so the header reads well and the error
         // comes in the values.
         record.resize(record.size() - 3);
         return MessageBytes::message("update-param").u32(p).raw(record);
     }},
    {"update-param with a huge count",
     [](uint32_t p, uint32_t)
     {
         // Claims 2147483647 elements with only five words behind the count. It has to end in an
         // error, without values being delivered.
         return MessageBytes::message("update-param")
             .u32(p)
             .u32(0)
             .u32(0)
             .u32(0x7FFFFFFF)
             .u32(0)
             .u32(1)
             .u32(0)
             .u32(0)
             .u32(0);
     }},
    {"update-param-info without presence",
     [](uint32_t p, uint32_t)
     {
         return MessageBytes::message("update-param-info").u32(p);
     }},
    {"update-param-info without has-values",
     [](uint32_t p, uint32_t)
     {
         return MessageBytes::message("update-param-info").u32(p).u32(0);
     }},
    {"update-param-info with a bad record",
     [](uint32_t p, uint32_t)
     {
         // Presence is 0 and has-values is 1, so the information part is fine and the failure lies
         // in the value record, which is a single word.
         return MessageBytes::message("update-param-info").u32(p).u32(0).u32(1).u32(5);
     }},
    {"update-registry cut in the names",
     [](uint32_t, uint32_t r)
     {
         // Three names are announced and one is there. onRegistryUpdate must not run with the part
         // that was read: a list is handed over whole or not at all.
         return MessageBytes::message("update-registry").u32(r).u32(0).str("QZEQ").u32(0).u32(3).str("a");
     }},
    {"update-registry with a long name",
     [](uint32_t, uint32_t r)
     {
         // The registry id gives a length of 100000 and no bytes follow, so the length alone must
         // not be taken as proof of the text.
         return MessageBytes::message("update-registry").u32(r).u32(0).u32(100000);
     }},
    {"registry-data without a kind",
     [](uint32_t, uint32_t r)
     {
         return MessageBytes::message("registry-data").u32(r).u32(1);
     }},
    {"registry-data with a cut preset",
     [](uint32_t, uint32_t r)
     {
         std::vector<uint8_t> record = savedBytes(makePreset("QZEQ:A"));
         // A single missing byte at the end of the record is enough to keep the preset from the
         // listener.
         record.resize(record.size() - 1);
         return MessageBytes::message("registry-data").u32(r).u32(1).u32(1).raw(record);
     }},
    {"registry-data without a bank",
     [](uint32_t, uint32_t r)
     {
         return MessageBytes::message("registry-data").u32(r).u32(1).u32(0);
     }},
    {"update-undo-history without a count",
     [](uint32_t, uint32_t)
     {
         return MessageBytes::message("update-undo-history").u32(0);
     }},
    {"update-sample-rate without the rate",
     [](uint32_t, uint32_t)
     {
         // The sequence number 9 is complete, but only four of the eight bytes of the rate follow.
         return MessageBytes::message("update-sample-rate").u32(9).u32(0);
     }},
    {"update-group-count empty",
     [](uint32_t, uint32_t)
     {
         return MessageBytes::message("update-group-count");
     }},
    {"an event the client does not handle",
     [](uint32_t, uint32_t)
     {
         // This is a request that clients send to the base. Coming from the base, it has no
         // handler here and must give an error.
         return MessageBytes::message("listen-param").u32(1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Bad, BadBaseMessageTest, testing::ValuesIn(kBadBaseMessages),
                         [](const testing::TestParamInfo<BadBaseMessage>& info)
                         {
                             // Same cleaning as for the request table: a character that is not a
                             // letter or digit becomes an underscore, so the labels must differ in
                             // more than punctuation.
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Ids wrap after 65535 of a kind; an id still in use is skipped, never shared.
TEST_F(ClientTest, IdsThatWrapNeverReuseALiveId)
{
    CAudioInterfaceClient* client = addClient("ui");
    // Keeps the fake base from storing a message for each of the many thousands of requests below.
    base->recording = false;
    CParamLog param;
    std::set<uint32_t> live;
    std::set<uint32_t> kept;
    std::deque<uint32_t> recent; // cancelled a few requests later
    // 70000 requests are more than the 65535 ids of a kind, so the numbering is sure to pass its
    // end and meet the low ids that were kept.
    for (int i = 0; i < 70000; ++i)
    {
        const uint32_t id = client->listenParam("p", &param);
        ASSERT_NE(id, 0u);
        // The wrap must stay within the lower 16 bits. A carry into the upper half would give an
        // id in the range of another client.
        ASSERT_EQ(id >> 16, client->clientId());
        ASSERT_TRUE(live.insert(id).second) << "id " << id << " reused while live at request " << i;
        // Every 97th listener stays for good, 722 in all, spread over the range. Those from the
        // start are the ones the numbering runs into after the wrap.
        if (i % 97 == 0)
        {
            kept.insert(id);
            continue;
        }
        recent.push_back(id);
        // At most three others stay alive, so freed ids are plentiful and a repeat of a live id
        // can only come from a missing check.
        if (recent.size() > 3)
        {
            client->unlistenParam(recent.front());
            live.erase(recent.front());
            recent.pop_front();
        }
    }
    for (uint32_t id : kept)
        EXPECT_TRUE(client->isParamListener(id));
    // The same for undo ids: open ones are skipped after the wrap.
    std::set<uint32_t> open;
    for (int i = 0; i < 70000; ++i)
    {
        const uint32_t id = client->createUndoData("u", false, CParamInterfaceClient::kNone);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(open.insert(id).second) << "undo id " << id << " reused while open";
        // Every 50th edit stays open, 1400 in all. Submitting an edit is what frees its id for use
        // again.
        if (i % 50 != 0)
        {
            client->submitUndoData(id, "");
            open.erase(id);
        }
    }
}

TEST_F(ClientTest, WhenEveryIdIsInUseNothingIsRegisteredOrSent)
{
    CAudioInterfaceClient* client = addClient("ui");
    base->recording = false;
    // Takes every visualisation id of the client. None may come back as 0, since 0 is the answer
    // for having no id to give.
    for (uint32_t i = 0; i < CMessageIdCounter::kIdsPerClient; ++i)
        ASSERT_NE(client->listenViz(0, "x"), 0u);
    // Recording is needed again only now, to show that the failed call sends nothing.
    base->recording = true;
    base->received.clear();
    EXPECT_EQ(client->listenViz(0, "x"), 0u);
    EXPECT_TRUE(base->received.empty());
    // This client has id 0, so its ids are the plain numbers and 100 is one of them. It becomes
    // the only free one, and the next request has to find it.
    client->unlistenViz(100);
    EXPECT_EQ(client->listenViz(0, "x"), 100u);
}

} // namespace
