// The audio interface base: the requests for counts and the sample rate with
// and without the plug-in core's provider, the broadcasts the core sends,
// visualisation listeners and data through the visualisation collector, export
// slot names, channel label import and the base's own set-up.
#include "BaseFixture.h"

#include "Audio/Runtime/CAudioVizData.h"

#include <memory>
#include <string>
#include <vector>

using namespace zuntest;

namespace
{

// Listener changes sent as messages are queued at the collector, so the tests call serve() between
// such a message and a look at a source's listener count. The other helpers build frames and
// requests and take a data reply apart.
class VizBaseTest : public BaseTest
{
protected:
    // The block loop's service of the collector at a host block's first sub-block.
    void serve()
    {
        CAudioVizCollector::CListenerChanges* changes = nullptr;
        bool exportChanged = false;
        {
            // The environment's lock is held while the pending changes are taken out and the time
            // is moved. The inner scope ends it before update() runs on what was taken.
            CScopedLock<CSpinLock> hold(env->spinLock);
            viz->assumeEnvLocked(env);
            changes = viz->takePendingListenerChanges();
            exportChanged = viz->takeExportParamChanged();
            env->vizTimeValue += 0.01;
        }
        viz->update(changes, exportChanged);
        // The list taken above belongs to this method. update() still reads it, so it is freed
        // last.
        CAudioVizCollector::freeListenerChanges(changes);
    }
    // Returns a raw pointer that the tests hand straight to postData() and do not delete
    // themselves.
    static CAudioVizData* meter(double level)
    {
        auto* f = new CAudioVizDataMeter;
        f->level = level;
        return f;
    }
    // The id is chosen by the sender and is what a later "unlisten-viz" names. The slot and the
    // source name are not repeated there.
    static Msg listenViz(uint32_t slot, const char* name, uint32_t id)
    {
        Msg m("listen-viz");
        m.u32(slot).str(name).u32(id);
        return m;
    }
    // The blocks of a "viz-data" reply: source name and meter levels.
    struct Block
    {
        std::string name;
        std::vector<double> levels;
    };
    // Reads one double, then blocks of a frame count, a source name and that many frames, until a
    // count of zero. Two frames 0.25 and 0.5 posted to one source give one block with two levels.
    // The result counts only if the caller finds ok set.
    static std::vector<Block> vizBlocks(const Reply& r, bool& ok)
    {
        std::vector<Block> out;
        Fields f(r.body);
        f.f64();
        for (;;)
        {
            const uint32_t count = f.u32();
            // Zero closes the list of blocks. A failed read leaves the loop as well, and ok then
            // tells the two apart.
            if (!f.ok() || count == 0)
                break;
            Block b;
            b.name = f.str();
            // Testing ok() on each round stops a garbled count from running the loop up to four
            // billion times.
            for (uint32_t i = 0; i < count && f.ok(); ++i)
            {
                CAudioVizData* frame = nullptr;
                f.take(CAudioVizData::create(f.stream(), frame));
                // Takes ownership before the class is looked at, so a frame that is not a meter is
                // deleted too. Such a frame adds no level and shows up as a levels list that is
                // too short.
                std::unique_ptr<CAudioVizData> owned(frame);
                if (auto* m = dynamic_cast<CAudioVizDataMeter*>(frame))
                    b.levels.push_back(m->level);
            }
            out.push_back(b);
        }
        // The closing zero has to be the last field. Bytes left after it, a failed read or a reply
        // of another name all clear ok.
        ok = f.ok() && f.atEnd() && r.name == "viz-data";
        return out;
    }
};

// A request and the fields of its answer, without and with the provider.
struct RequestCase
{
    const char* event;
    const char* reply;
    // The answer's fields in order, as 32-bit values. Their number is compared as well, so the
    // channel count case needs exactly three fields.
    std::vector<uint32_t> defaults;
    std::vector<uint32_t> provided;
};

const RequestCase kRequests[] = {
    {"request-internal-channel-count", "update-internal-channel-count", {1}, {8}},
    {"request-group-count", "update-group-count", {1}, {4}},
    {"request-io-channel-counts", "update-io-channel-counts", {1, 1, 0}, {3, 2, 1}},
};

class CountRequestTest : public BaseTest, public testing::WithParamInterface<RequestCase>
{
};

} // namespace

// The same base answers twice, first with a null provider and then with a real one, so the second
// round shows that a provider set later is used by the next request. Client 1 asks, and client 0
// must get nothing.
TEST_P(CountRequestTest, AnswersTheRequestingClientWithDefaultsUntilTheProviderIsSet)
{
    const RequestCase& rc = GetParam();
    CFakeProvider provider;
    for (bool withProvider : {false, true})
    {
        ib->setDataProvider(withProvider ? &provider : nullptr);
        ok(Msg(rc.event).u32(1));
        EXPECT_TRUE(take(0).empty());
        const std::vector<Reply> replies = take(1);
        ASSERT_EQ(names(replies), std::vector<std::string>({rc.reply}));
        Fields f(replies[0].body);
        std::vector<uint32_t> fields;
        // Reads to the end of the body instead of a fixed number of fields, so a surplus field
        // makes the comparison below fail instead of passing unseen.
        while (f.ok() && !f.atEnd())
            fields.push_back(f.u32());
        EXPECT_TRUE(f.ok());
        EXPECT_EQ(fields, withProvider ? rc.provided : rc.defaults);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, CountRequestTest, testing::ValuesIn(kRequests),
                         [](const testing::TestParamInfo<RequestCase>& info)
                         {
                             // Test names may not contain hyphens, so they are dropped:
                             // "request-group-count" becomes "requestgroupcount".
                             std::string name;
                             for (const char* c = info.param.event; *c; ++c)
                                 if (*c != '-')
                                     name += *c;
                             return name;
                         });

// The number at the head of each message comes from one counter shared by both clients. The reply
// to client 0 takes 1, the reply to client 1 takes 2, and the broadcast carries the same 3 to
// both. The rate goes from 44100 to 96000 because the provider is set between the replies and the
// broadcast.
TEST_F(BaseTest, SampleRateRepliesAndBroadcastsAreNumberedInOneSequence)
{
    ok(Msg("request-sample-rate").u32(0));
    ok(Msg("request-sample-rate").u32(1));
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ib->sendUpdateSampleRate();
    struct Expect
    {
        uint32_t client;
        std::vector<std::pair<uint32_t, double>> replies;
    };
    const Expect expected[] = {{0, {{1, 44100.0}, {3, 96000.0}}}, {1, {{2, 44100.0}, {3, 96000.0}}}};
    for (const Expect& e : expected)
    {
        std::vector<std::pair<uint32_t, double>> got;
        for (const Reply& r : take(e.client))
        {
            EXPECT_EQ(r.name, "update-sample-rate");
            Fields f(r.body);
            const uint32_t seq = f.u32();
            const double rate = f.f64();
            EXPECT_TRUE(f.ok() && f.atEnd());
            got.emplace_back(seq, rate);
        }
        EXPECT_EQ(got, e.replies) << e.client;
    }
}

// Calls without a client argument reach both clients. Those with one reach that client alone, so
// "stop-viz" and "update-group-count" are seen by client 1 only and
// "update-internal-channel-count" by client 0 only.
TEST_F(BaseTest, TheCoresBroadcastsReachTheirTargets)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ib->sendStartViz();
    ib->sendStopViz(1);
    ib->sendClearClient();
    ib->sendUpdateIOChannelCounts();
    ib->sendUpdateInternalChannelCount(0);
    ib->sendUpdateGroupCount(1);
    EXPECT_EQ(names(take(0)),
              std::vector<std::string>({"start-viz", "clear-client", "update-io-channel-counts",
                                        "update-internal-channel-count"}));
    const std::vector<Reply> replies = take(1);
    EXPECT_EQ(names(replies), std::vector<std::string>({"start-viz", "stop-viz", "clear-client",
                                                        "update-io-channel-counts", "update-group-count"}));
    // The first three messages of client 1 are "start-viz", "stop-viz" and "clear-client", which
    // consist of a name alone.
    for (size_t i : {0, 1, 2})
        EXPECT_TRUE(replies[i].body.empty()) << i;
}

// The message sent before the provider is set must not be kept for later. Three messages therefore
// give two imports, and no client gets a reply.
TEST_F(BaseTest, ChannelLabelImportNeedsTheProvider)
{
    ok(Msg("import-channel-labels"));
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(Msg("import-channel-labels"));
    ok(Msg("import-channel-labels"));
    EXPECT_EQ(provider.imports, 2);
    EXPECT_TRUE(take(0).empty());
}

TEST_F(VizBaseTest, ListeningToASourceNoModuleMadeYetCreatesItAndItsFramesArrive)
{
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "meter-late", 1));
    EXPECT_EQ(ib->vizListenerCount(), 1);
    serve();
    // The module asks for its source later and gets the record the listener holds.
    CAudioVizCollector::CSource* source = viz->getSource(CString("meter-late"));
    EXPECT_EQ(source->listeners, 1);
    viz->postData(source, meter(0.25));
    viz->postData(source, meter(0.5));
    // The fields are the client that wants the data and the frame rate it asks for. The rate ends
    // up in the environment, which is why it is read under the spin lock below.
    ok(Msg("request-viz-data").u32(1).f64(25.0));
    {
        CScopedLock<CSpinLock> hold(env->spinLock);
        EXPECT_EQ(env->requestedFrameRate, 25.0);
    }
    EXPECT_TRUE(take(0).empty());
    const std::vector<Reply> replies = take(1);
    ASSERT_EQ(replies.size(), 1u);
    bool parsed = false;
    const std::vector<Block> blocks = vizBlocks(replies[0], parsed);
    EXPECT_TRUE(parsed);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].name, "meter-late");
    // Both frames posted since the start come in one reply, in the order of posting.
    EXPECT_EQ(blocks[0].levels, std::vector<double>({0.25, 0.5}));
}

// Ids 7, 7 and 8 make two listeners, since the repeated 7 is not counted again. Removing 7 twice
// and the unknown 99 takes away one, which leaves the listener with id 8. The surplus removals are
// accepted as valid messages.
TEST_F(VizBaseTest, ASecondListenUnderOneIdCountsOnceAndUnlistenReleasesOnce)
{
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "spectrum", 7));
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "spectrum", 7));
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "spectrum", 8));
    serve();
    CAudioVizCollector::CSource* source = viz->getSource(CString("spectrum"));
    EXPECT_EQ(source->listeners, 2);
    ok(Msg("unlisten-viz").u32(7));
    ok(Msg("unlisten-viz").u32(7));
    ok(Msg("unlisten-viz").u32(99));
    serve();
    EXPECT_EQ(source->listeners, 1);
    EXPECT_EQ(ib->vizListenerCount(), 1);
}

TEST_F(VizBaseTest, ClosingTheBaseCancelsEveryListenerOnceAndDestructionLeavesTheCollectorAlone)
{
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "a", 1));
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "b", 2));
    ok(listenViz(3, "c", 3)); // an export slot: no slot manager here, the collector ignores it
    serve();
    CAudioVizCollector::CSource* a = viz->getSource(CString("a"));
    CAudioVizCollector::CSource* b = viz->getSource(CString("b"));
    ib->uninit();
    // uninit() only queues the cancellations, and this pass applies them to the sources.
    serve();
    EXPECT_EQ(a->listeners, 0);
    EXPECT_EQ(b->listeners, 0);
    // The base still holds its three listener records after uninit(), although the collector has
    // been told to drop them. Its release must not cancel them a second time, which the empty
    // queue below shows.
    EXPECT_EQ(ib->vizListenerCount(), 3);
    ib->release();
    // The reference is given up, so the fixture's pointer must not be left pointing at the object.
    ib = nullptr;
    // Nothing further was queued at the collector.
    CScopedLock<CSpinLock> hold(env->spinLock);
    viz->assumeEnvLocked(env);
    CAudioVizCollector::CListenerChanges* changes = viz->takePendingListenerChanges();
    EXPECT_EQ(changes, nullptr);
    // A failed expectation does not end the test, so a list that was unexpectedly returned is
    // still freed.
    CAudioVizCollector::freeListenerChanges(changes);
}

// The collector's update sends the names to both clients, and the request adds a second message
// for client 1 alone. That gives one message for client 0 and two for client 1.
TEST_F(VizBaseTest, ExportSlotNamesGoToEveryClientOnTheCollectorsUpdateAndToOneOnRequest)
{
    viz->notifyUpdate(nullptr);
    ok(Msg("request-export-slot-names").u32(1));
    for (uint32_t client : {0u, 1u})
    {
        const std::vector<Reply> replies = take(client);
        ASSERT_EQ(replies.size(), client == 0 ? 1u : 2u) << client;
        for (const Reply& r : replies)
        {
            EXPECT_EQ(r.name, "export-slot-names");
            Fields f(r.body);
            EXPECT_EQ(f.u32(), 0u); // no export slots in this instance
            EXPECT_TRUE(f.ok() && f.atEnd());
        }
    }
    // Client 0's earlier message was taken in the loop above. An empty result here therefore means
    // that an update after uninit() is no longer passed on to it.
    ib->uninit();
    viz->notifyUpdate(nullptr);
    EXPECT_TRUE(take(0).empty());
}

// Every message of the audio interface base cut short: an error and no effect.
struct VizCutCase
{
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    Bytes (*build)();
};

const VizCutCase kVizCuts[] = {
    {"ListenViz",
     []
     {
         return Msg("listen-viz").u32(0xFFFFFFFFu).str("meter").u32(4).bytes();
     }},
    {"UnlistenViz",
     []
     {
         return Msg("unlisten-viz").u32(1).bytes();
     }},
    {"RequestVizData",
     []
     {
         return Msg("request-viz-data").u32(0).f64(30.0).bytes();
     }},
    {"ExportSlotNames",
     []
     {
         return Msg("request-export-slot-names").u32(0).bytes();
     }},
    {"InternalChannels",
     []
     {
         return Msg("request-internal-channel-count").u32(0).bytes();
     }},
    {"Groups",
     []
     {
         return Msg("request-group-count").u32(0).bytes();
     }},
    {"IOChannels",
     []
     {
         return Msg("request-io-channel-counts").u32(0).bytes();
     }},
    {"SampleRate",
     []
     {
         return Msg("request-sample-rate").u32(0).bytes();
     }},
};

class VizCutTest : public VizBaseTest, public testing::WithParamInterface<VizCutCase>
{
};

// Sends each proper prefix of a message, from zero bytes up to one byte short of the whole. The
// complete message is not sent, so any reply or changed listener count comes from a cut one.
TEST_P(VizCutTest, ACutMessageFailsAndChangesNothing)
{
    // One listener exists beforehand under id 1, the id that the cut "unlisten-viz" names, so a
    // removal done too early would be noticed.
    ok(listenViz(CAudioInterfaceBase::kSourceSlot, "meter", 1));
    serve();
    const Bytes whole = GetParam().build();
    for (size_t n = 0; n < whole.size(); ++n)
    {
        CMessageReader reader(whole.data(), int32_t(n));
        EXPECT_NE(errorText(conn->processClientData(reader)), "") << n;
        EXPECT_TRUE(take(0).empty()) << n;
        EXPECT_EQ(ib->vizListenerCount(), 1);
    }
    serve();
    // The base's own count was checked in the loop. This checks the collector's count after
    // whatever was queued has been applied.
    EXPECT_EQ(viz->getSource(CString("meter"))->listeners, 1);
    {
        CScopedLock<CSpinLock> hold(env->spinLock);
        EXPECT_EQ(env->requestedFrameRate, 30.0);
    }
    // The sequence of sample-rate messages did not move either.
    ok(Msg("request-sample-rate").u32(0));
    const std::vector<Reply> replies = take(0);
    ASSERT_EQ(replies.size(), 1u);
    Fields f(replies[0].body);
    // The first complete request gets number 1. Had a cut one used up a number, this would be 2 or
    // more.
    EXPECT_EQ(f.u32(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Messages, VizCutTest, testing::ValuesIn(kVizCuts),
                         [](const testing::TestParamInfo<VizCutCase>& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Set-up

struct InitCase
{
    const char* label;
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* message; // part of the error
};

class InitTest : public BaseTest, public testing::WithParamInterface<InitCase>
{
};

TEST_P(InitTest, AMissingOrWrongPartStopsTheSetUp)
{
    // The object may exist even though its set-up failed, so it is released only if the pointer
    // was filled.
    CObject* o = nullptr;
    const std::string e = errorText(addObject(o, "audio:interface-base", "second", GetParam().attrs));
    EXPECT_NE(e.find(GetParam().message), std::string::npos) << e;
    if (o)
        o->release();
}

// The connector and the parameter collector are given and only the visualisation collector is
// absent. The connector must nevertheless answer as if it had no base.
TEST_F(BaseTest, ABaseWhoseSetUpFailedLateTakesNoClientMessages)
{
    // The fixture's working base goes first. Otherwise it could take the message meant to find no
    // base.
    ib->release();
    ib = nullptr;
    CObject* o = nullptr;
    EXPECT_NE(errorText(addObject(o, "audio:interface-base", "second",
                                  {{"base-connector", "conn"}, {"param-collector", "pc"}})),
              "");
    const std::string e = errorText(run(Msg("request-sample-rate").u32(0)));
    EXPECT_NE(e.find("No base object defined."), std::string::npos) << e;
    EXPECT_TRUE(take(0).empty());
    // Released only after the message was tried, so the half-built object is still alive while the
    // connector looks for a base.
    if (o)
        o->release();
}

// Three cases leave out one attribute each and expect its quoted name in the error. The other two
// give all three attributes, but one points at an object of the wrong class and one at a name that
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Attributes, InitTest,
    testing::Values(
        InitCase{"NoConnector", {{"param-collector", "pc"}, {"viz-collector", "viz"}}, "'base-connector'"},
        InitCase{"NoCollector", {{"base-connector", "conn"}, {"viz-collector", "viz"}}, "'param-collector'"},
        InitCase{"NoViz", {{"base-connector", "conn"}, {"param-collector", "pc"}}, "'viz-collector'"},
        InitCase{"VizOfAnotherClass",
                 {{"base-connector", "conn"}, {"param-collector", "pc"}, {"viz-collector", "pc"}},
                 "incompatible type"},
        InitCase{"ConnectorMissing",
                 {{"base-connector", "nowhere"}, {"param-collector", "pc"}, {"viz-collector", "viz"}},
                 "non-existent"}),
    [](const testing::TestParamInfo<InitCase>& info) { return info.param.label; });
