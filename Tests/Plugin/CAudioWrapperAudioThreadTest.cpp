// The audio thread never waits for a parameter's lock nor writes the log: what it
// changes waits for the main thread's next pass, which writes the same values and
// lines the main thread itself would have written.
#include "CoreTestSupport.h"
#include "ParamLockProbe.h"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CThreadId.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Lines reaching the log, with the thread that wrote each.
class CThreadLogCapture : public CConsole
{
public:
    CThreadLogCapture() { setLogConsole(this); }
    ~CThreadLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.emplace_back(CThreadId::current(), std::string(text));
    }
    std::vector<std::string> linesOf(CThreadId thread)
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        for (const auto& [id, text] : lines)
            if (id == thread)
                out.push_back(text);
        return out;
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back(line.second);
        return out;
    }
    void forget()
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.clear();
    }

    std::mutex mutex;
    std::vector<std::pair<CThreadId, std::string>> lines;
};

// The core document with an input router in front that publishes its group counts
// (map 1,2: each input channel its own output; grouping 0,1: one group each).
std::string routerDocument()
{
    std::string doc = coreDocument();
    const std::string at = R"(<audio:process-bypass-state _name="b")";
    const size_t pos = doc.find(at);
    EXPECT_NE(pos, std::string::npos);
    doc.insert(pos, R"(<audio:param _name="map" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="16" def-values="1,2"/>
      <audio:param _name="grouping" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="7" def-values="0,1"/>
      <audio:param _name="counts" element-size="1" converter="shared::cvt.real"
                   min-values="-1" max-values="16" def-values="-1"/>
      <audio:modRouter _name="router" channel-counts-param="plugin.modMain.counts">
        <audio:param-alloc _name="a0" param-name="map" index="0"/>
        <audio:param-alloc _name="a1" param-name="grouping" index="1"/>
        <audio:param-remap _name="r0" orig="map" new="^map"/>
        <audio:param-remap _name="r1" orig="grouping" new="^grouping"/>
      </audio:modRouter>
      )");
    return doc;
}

class AudioThreadFixture : public CoreFixture
{
protected:
    // Blocks of 64 samples of a constant through the instance.
    static void runBlocks(TestWrapper& w, int blocks)
    {
        std::vector<double> x(64, 0.25), y0(64), y1(64);
        void* in[2] = {x.data(), x.data()};
        void* out[2] = {y0.data(), y1.data()};
        for (int b = 0; b < blocks; ++b)
            w.process(in, out, 64);
    }

    // An instance of the router document whose counts parameter has its
    // definition before the router first publishes (no process reads it, so
    // nothing else binds it), started stereo at 48 kHz.
    TestWrapper* makeRouterInstance()
    {
        auto w = std::make_unique<TestWrapper>();
        EXPECT_EQ(errorText(w->init()), "");
        if (!w->root())
            return nullptr;
        for (const char* name : {"plugin.modMain.map", "plugin.modMain.grouping", "plugin.modMain.counts"})
        {
            CAudioParam* p = param(*w, name);
            CObjArray<CString> from, to;
            from.add(CString("plugin."));
            to.add(CString("audio."));
            CAudioParamLock lock(p);
            CAudioParamChangeContext context{nullptr, nullptr, true};
            (void)p->initDef(from, to, &lock, context);
        }
        w->onHostInitialized();
        w->setSampleRate(48000.0);
        w->setChannelConfig(2, 0, 2, true, nullptr);
        w->startProcessing();
        instances.push_back(std::move(w));
        return instances.back().get();
    }

    static std::vector<double> groupValues(CAudioParam* p)
    {
        CAudioParamLock lock(p);
        std::vector<double> v;
        for (int g = 0; g < 8; ++g)
            v.push_back(p->values.getValue(g, 0, 0, -1.0));
        return v;
    }
};

// ---------------------------------------------------------------- host settings

struct SettingsCase
{
    const char* name;
    std::vector<double> tempi; // given in this order from the audio thread
    std::vector<int> offline;  // 0 / 1, in order
    std::vector<int> recording;
    double bpm, hostOffline, oversampling, rec; // after the main thread's pass
};

const SettingsCase kSettings[] = {
    {"each_once", {140.0}, {1}, {1}, 140.0, 1.0, 2.0, 1.0},
    {"latest_wins", {130.0, 150.0, 90.5}, {1, 0, 1}, {0, 1}, 90.5, 1.0, 2.0, 1.0},
    {"back_to_the_start_changes_nothing", {120.0}, {1, 0}, {1, 0}, 120.0, 0.0, 0.0, 0.0},
    {"nothing_given", {}, {}, {}, 120.0, 0.0, 0.0, 0.0},
};

class AudioThreadSettingsTest : public AudioThreadFixture, public testing::WithParamInterface<SettingsCase>
{
};

TEST_P(AudioThreadSettingsTest, BlocksNeverWaitForTheLocksAndTheMainThreadPassWritesTheLatest)
{
    const SettingsCase& c = GetParam();
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    CAudioParam* bpm = param(*w, "plugin.modMain.host-bpm");
    CAudioParam* offline = param(*w, "plugin.modMain.host-offline");
    CAudioParam* oversampling = param(*w, "plugin.modMain.host-oversampling-mode");
    CAudioParam* rec = param(*w, "plugin.modMain.host-rec");
    // Every value the main thread settles (the latency flag too) is locked.
    const std::vector<CAudioParam*> locked = {bpm, offline, oversampling, rec,
                                              param(*w, "plugin.modMain.host-latency-change")};
    const bool finished = runsWhileLocked(locked,
                                          [&]
                                          {
                                              for (double t : c.tempi)
                                                  w->setHostTempo(t);
                                              for (int o : c.offline)
                                                  w->setOffline(o == 1);
                                              for (int r : c.recording)
                                                  w->setHostRecording(r == 1);
                                              runBlocks(*w, 4);
                                          });
    EXPECT_TRUE(finished) << "the audio thread waited for a parameter lock";
    // Nothing is written before the main thread's pass.
    EXPECT_EQ(value(bpm), 120.0);
    EXPECT_EQ(value(offline), 0.0);
    EXPECT_EQ(value(oversampling), 0.0);
    EXPECT_EQ(value(rec), 0.0);
    w->publishAudioThreadWork();
    EXPECT_EQ(value(bpm), c.bpm);
    EXPECT_EQ(value(offline), c.hostOffline);
    EXPECT_EQ(value(oversampling), c.oversampling);
    EXPECT_EQ(value(rec), c.rec);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AudioThreadSettingsTest, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

// A main-thread call of a setting applies what the audio thread gave before it,
// then its own value: the later call wins.
TEST_F(AudioThreadFixture, MainThreadSettingAfterAnAudioThreadOneWins)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    std::thread([&] { w->setHostTempo(99.0); }).join();
    w->setHostTempo(101.0);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-bpm")), 101.0);
    w->publishAudioThreadWork();
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-bpm")), 101.0);
}

// The host's main-thread operations each start with the pass.
TEST_F(AudioThreadFixture, MainThreadOperationsPublishFirst)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"latency query",
         [&]
         {
             (void)w->latencySamples();
         }},
        {"stop",
         [&]
         {
             w->stopProcessing();
         }},
        {"start",
         [&]
         {
             w->startProcessing();
         }},
        {"sample rate",
         [&]
         {
             w->setSampleRate(48000.0);
         }},
        {"track name",
         [&]
         {
             w->setHostTrackName(CString("Bass"));
         }},
        {"state save",
         [&]
         {
             CWriteSeqBuffer out;
             EXPECT_EQ(errorText(w->saveState(out)), "");
         }},
        {"editor size",
         [&]
         {
             w->updateWindowSize();
         }},
    };
    double tempo = 60.0;
    for (const auto& [name, operation] : operations)
    {
        tempo += 1.0;
        std::thread([&] { w->setHostTempo(tempo); }).join();
        EXPECT_NE(value(param(*w, "plugin.modMain.host-bpm")), tempo) << name;
        operation();
        EXPECT_EQ(value(param(*w, "plugin.modMain.host-bpm")), tempo) << name;
    }
}

// ---------------------------------------------------------------- latency flag

TEST_F(AudioThreadFixture, LatencyChangeOnTheAudioThreadRaisesTheFlagAtTheNextPass)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    CAudioParam* flag = param(*w, "plugin.modMain.host-latency-change");
    EXPECT_EQ(w->latencySamples(), 64u);
    // The rate takes effect with the next block: on the audio thread.
    w->setSampleRate(96000.0);
    EXPECT_TRUE(runsWhileLocked({flag}, [&] { runBlocks(*w, 2); }));
    EXPECT_TRUE(w->isLatencyChangePending());
    EXPECT_EQ(value(flag), 0.0);
    w->publishAudioThreadWork();
    EXPECT_EQ(value(flag), 1.0);
    EXPECT_EQ(w->latencySamples(), 200u);
    EXPECT_EQ(value(flag), 0.0);
}

// A rate the main thread sets while blocks run on the audio thread is taken by
// a later block whole. Under ThreadSanitizer this also shows that the block loop
// reads the rate and the format flag only under the environment's spin lock.
TEST_F(AudioThreadFixture, SampleRateSetWhileBlocksRunIsTakenByALaterBlock)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                runBlocks(*w, 1);
                blocks.fetch_add(1);
            }
        });
    for (int i = 0; i < 100 || blocks.load() < 400; ++i)
        w->setSampleRate(i % 2 ? 48000.0 : 44100.0);
    stop.store(true);
    audio.join();
    w->setSampleRate(96000.0);
    const double before = w->env()->audioTime;
    runBlocks(*w, 1);
    EXPECT_NEAR(w->env()->audioTime - before, 64.0 / 96000.0, 1e-12);
    EXPECT_EQ(w->sampleRate(), 96000.0);
}

// ---------------------------------------------------------------- router counts

// The counts the router publishes for a channel layout, on the main thread (a
// reference instance) and from the audio thread through the mailbox.
TEST_F(AudioThreadFixture, RouterCountsFromTheAudioThreadArriveAtTheNextPassWithTheSameValues)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* reference = makeRouterInstance();
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(w, nullptr);
    CAudioParam* counts = param(*w, "plugin.modMain.counts");
    CAudioParam* referenceCounts = param(*reference, "plugin.modMain.counts");
    // Started on the main thread: stereo, one channel in each of groups 0 and 1.
    EXPECT_EQ(groupValues(counts), (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0}));

    // The main thread writes the map as the one value v (the list ends there): the
    // first channel feeds output v alone, in group v - 1; the router's update runs
    // in the first block after the change.
    std::vector<std::vector<double>> seen;
    for (double output : {2.0, 1.0, 2.0})
    {
        param(*reference, "plugin.modMain.map")->setValue(0, nullptr, nullptr, output);
        runBlocks(*reference, 1);
        const std::vector<double> expected = groupValues(referenceCounts);
        seen.push_back(expected);
        const std::vector<double> before = groupValues(counts);
        param(*w, "plugin.modMain.map")->setValue(0, nullptr, nullptr, output);
        EXPECT_TRUE(runsWhileLocked({counts}, [&] { runBlocks(*w, 3); }))
            << "the router waited for the counts' lock";
        EXPECT_EQ(groupValues(counts), before) << output;
        w->publishAudioThreadWork();
        EXPECT_EQ(groupValues(counts), expected) << output;
    }
    // The reference moved: the values compared above were not all the same.
    EXPECT_EQ(seen[0], (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[2], seen[0]);
}

// ---------------------------------------------------------------- log lines

TEST_F(AudioThreadFixture, UniformerLinesFromTheAudioThreadAreLoggedByTheMainThreadWithTheSameText)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* reference = makeInstance();
    TestWrapper* w = makeInstance();
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(w, nullptr);
    CThreadLogCapture log;
    // The reference meets the unsupported rate on the main thread.
    reference->stopProcessing();
    reference->setSampleRate(192000.0);
    reference->startProcessing();
    const std::vector<std::string> expected = log.all();
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(expected[0].find("Unsupported sample rate 192000.000000 in LatencyUniformer"),
              std::string::npos);
    log.forget();

    w->setSampleRate(192000.0);
    CThreadId audioThread;
    std::thread audio(
        [&]
        {
            audioThread = CThreadId::current();
            runBlocks(*w, 2);
        });
    audio.join();
    EXPECT_TRUE(log.linesOf(audioThread).empty()) << "the audio thread wrote the log";
    EXPECT_TRUE(log.all().empty());
    w->publishAudioThreadWork();
    EXPECT_EQ(log.linesOf(CThreadId::current()), expected);
    w->publishAudioThreadWork(); // each line once
    EXPECT_EQ(log.all(), expected);
}

// ---------------------------------------------------------------- channel counts

// The messages a client of the instance's base connector received: name and the
// u32 fields after it.
std::vector<std::pair<std::string, std::vector<uint32_t>>>
received(CParamInterfaceBaseConnectorUni* connector, uint32_t client)
{
    std::vector<std::pair<std::string, std::vector<uint32_t>>> out;
    CByteBuffer b;
    while (connector->takeClientData(client, b))
    {
        const auto u32 = [&](int at)
        {
            uint32_t v = 0;
            for (int k = 3; k >= 0; --k)
                v = v << 8 | uint32_t(b.data()[at + k]);
            return v;
        };
        EXPECT_GE(b.size(), 4);
        const int length = int(u32(0));
        std::string name(reinterpret_cast<const char*>(b.data()) + 4, size_t(length));
        std::vector<uint32_t> fields;
        for (int at = 4 + length; at + 4 <= b.size(); at += 4)
            fields.push_back(u32(at));
        out.emplace_back(name, fields);
    }
    return out;
}

TEST_F(AudioThreadFixture, ChannelCountsChangedByABlockAreSentByTheMainThreadPass)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    ASSERT_EQ(errorText(w->root()->findObjectChecked(connector, CString("plugin.base-connector"))), "");
    const uint32_t client = connector->registerClient(nullptr);
    using Messages = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

    // From a block on another thread: nothing is sent there.
    w->setChannelConfig(1, 0, 2, true, nullptr);
    std::thread([&] { runBlocks(*w, 2); }).join();
    EXPECT_EQ(received(connector, client), Messages{});
    w->publishAudioThreadWork();
    EXPECT_EQ(received(connector, client),
              (Messages{{"update-io-channel-counts", {1, 2, 0}}})); // inputs, outputs, sidechain
    w->publishAudioThreadWork();                                    // once
    EXPECT_EQ(received(connector, client), Messages{});

    // Two changes before a pass: one message with the latest counts.
    w->setChannelConfig(2, 0, 2, true, nullptr);
    std::thread([&] { runBlocks(*w, 1); }).join();
    w->setChannelConfig(2, 1, 2, true, nullptr);
    std::thread([&] { runBlocks(*w, 1); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(received(connector, client), (Messages{{"update-io-channel-counts", {3, 2, 1}}}));

    // On the main thread the block sends it at once, as before.
    w->setChannelConfig(2, 0, 2, true, nullptr);
    runBlocks(*w, 1);
    EXPECT_EQ(received(connector, client), (Messages{{"update-io-channel-counts", {2, 2, 0}}}));
    connector->unregisterClient(client);
}

// ---------------------------------------------------------------- the mailbox

// A writer posting rising values for eight groups while the main thread
// publishes: every pass writes each group's newest value or a newer one than the
// last pass, and the end values are the last posted.
TEST_F(AudioThreadFixture, MailboxValuesRiseAndEndAtTheLastPosted)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(w, nullptr);
    CAudioParam* counts = param(*w, "plugin.modMain.counts");
    constexpr int kPosts = 3000;
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int i = 1; i <= kPosts; ++i)
                for (int g = 0; g < 8; ++g)
                    EXPECT_TRUE(w->mailbox().postValue(counts, g, nullptr, double(i * 8 + g)));
            done = true;
        });
    std::vector<double> last(8, -1.0);
    int passes = 0;
    while (!done.load() || passes < 3)
    {
        w->publishAudioThreadWork();
        const std::vector<double> now = groupValues(counts);
        for (int g = 0; g < 8; ++g)
        {
            EXPECT_GE(now[size_t(g)], last[size_t(g)]) << g;
            if (now[size_t(g)] >= 8.0)
            {
                EXPECT_EQ(int(now[size_t(g)]) % 8, g);
            }
        }
        last = now;
        ++passes;
    }
    writer.join();
    w->publishAudioThreadWork();
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ(groupValues(counts)[size_t(g)], double(kPosts * 8 + g));
    EXPECT_EQ(w->mailbox().droppedCount(), 0u);
}

TEST_F(AudioThreadFixture, FullMailboxCountsWhatItRefusedAndSaysSo)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(w, nullptr);
    CAudioParam* counts = param(*w, "plugin.modMain.counts");
    CThreadLogCapture log;
    std::thread(
        [&]
        {
            // 64 distinct pairs fit; the 65th is refused, a known pair still posts.
            for (int i = 0; i < CAudioWrapperMailbox::kValueSlots; ++i)
                EXPECT_TRUE(w->mailbox().postValue(counts, i, nullptr, 1.0 + i));
            EXPECT_FALSE(w->mailbox().postValue(counts, CAudioWrapperMailbox::kValueSlots, nullptr, 5.0));
            EXPECT_TRUE(w->mailbox().postValue(counts, 3, nullptr, 42.0));
            for (int i = 0; i < CAudioWrapperMailbox::kLines; ++i)
                EXPECT_TRUE(w->mailbox().postLog(("line " + std::to_string(i)).c_str(), CString("ctx")));
            EXPECT_FALSE(w->mailbox().postLog("one too many", CString()));
        })
        .join();
    EXPECT_EQ(w->mailbox().droppedCount(), 2u);
    w->publishAudioThreadWork();
    EXPECT_EQ(groupValues(counts)[3], 42.0);
    const std::vector<std::string> lines = log.all();
    ASSERT_EQ(lines.size(), size_t(CAudioWrapperMailbox::kLines) + 1);
    EXPECT_EQ(lines[0], "line 0 // ctx");
    EXPECT_EQ(lines[size_t(CAudioWrapperMailbox::kLines) - 1],
              "line " + std::to_string(CAudioWrapperMailbox::kLines - 1) + " // ctx");
    EXPECT_EQ(lines.back(), "Audio thread: 2 parameter values or log lines lost (mailbox full)");
    // Room again after the pass; the loss is reported once.
    log.forget();
    std::thread([&] { EXPECT_TRUE(w->mailbox().postLog("again", CString())); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(log.all(), std::vector<std::string>{"again"});
}

// A rebuild says the same few lines for every band it makes (more posts than the
// mailbox has lines): a line equal to one still waiting is counted there, and the
// pass logs every post, each repeat next to its first.
TEST_F(AudioThreadFixture, RepeatedLinesAreCountedWhereTheyWaitAndAllLogged)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(w, nullptr);
    CThreadLogCapture log;
    constexpr int kPosts = 96; // a 0 -> 8 -> 0 band cycle: 8 bands x 12 lines
    std::thread(
        [&]
        {
            for (int i = 0; i < kPosts; ++i)
                EXPECT_TRUE(w->mailbox().postLog(("error " + std::to_string(i % 3)).c_str(),
                                                 CString(i % 12 < 6 ? "band.a" : "band.b")));
            // Same text, other context: a line of its own.
            EXPECT_TRUE(w->mailbox().postLog("error 0", CString("band.c")));
        })
        .join();
    EXPECT_EQ(w->mailbox().droppedCount(), 0u);
    w->publishAudioThreadWork();
    std::vector<std::string> expected;
    for (const char* context : {"band.a", "band.b"})
        for (int k = 0; k < 3; ++k)
            expected.insert(expected.end(), kPosts / 6, "error " + std::to_string(k) + " // " + context);
    expected.push_back("error 0 // band.c");
    EXPECT_EQ(log.all(), expected);
    // What was logged is gone: the next post is a line again, logged once.
    log.forget();
    std::thread([&] { EXPECT_TRUE(w->mailbox().postLog("error 0", CString("band.a"))); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(log.all(), std::vector<std::string>{"error 0 // band.a"});
}

// Posts and passes at the same time: every post is logged exactly once, none lost
// (ThreadSanitizer watches the counts the two sides share).
TEST_F(AudioThreadFixture, RepeatsPostedDuringAPassAreNeitherLostNorLoggedTwice)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(w, nullptr);
    CThreadLogCapture log;
    constexpr int kPosts = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < kPosts; ++i)
                if (!w->mailbox().postLog(("line " + std::to_string(i % 5)).c_str(), CString("ctx")))
                    refused.fetch_add(1);
            done.store(true);
        });
    while (!done.load())
        w->publishAudioThreadWork();
    writer.join();
    w->publishAudioThreadWork();
    size_t logged = 0;
    for (const std::string& line : log.all())
        if (line.rfind("line ", 0) == 0)
            ++logged;
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(logged, size_t(kPosts));
    EXPECT_EQ(w->mailbox().droppedCount(), 0u);
}

// A graph of no instance, and an instance's own main thread, write at once.
TEST_F(AudioThreadFixture, WithoutAMailboxOrOnTheMainThreadWritesAtOnce)
{
    ASSERT_EQ(errorText(loadShared(routerDocument())), "");
    TestWrapper* w = makeRouterInstance();
    ASSERT_NE(w, nullptr);
    CAudioParam* counts = param(*w, "plugin.modMain.counts");
    int unattached = 0;
    CAudioWrapperMailbox::setValue(&unattached, counts, 5, nullptr, 7.0);
    EXPECT_EQ(groupValues(counts)[5], 7.0);
    EXPECT_EQ(CAudioWrapperMailbox::find(&unattached), nullptr);
    ASSERT_NE(CAudioWrapperMailbox::find(w->mainProcess()->envLink), nullptr);
    CAudioWrapperMailbox::setValue(w->mainProcess()->envLink, counts, 6, nullptr, 8.0);
    EXPECT_EQ(groupValues(counts)[6], 8.0);
    std::thread([&] { CAudioWrapperMailbox::setValue(w->mainProcess()->envLink, counts, 6, nullptr, 9.0); })
        .join();
    EXPECT_EQ(groupValues(counts)[6], 8.0);
    w->publishAudioThreadWork();
    EXPECT_EQ(groupValues(counts)[6], 9.0);
}

} // namespace
