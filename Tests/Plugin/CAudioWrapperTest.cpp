/*
 * Runs a plug-in core built from a small project document and checks what a host would see of it:
 * set-up and its errors, delayed and scaled audio, event timing, anti-denormal noise, transport
 * settings and saved state. Each fixture test first loads the shared document, often with one
 * attribute changed, and only then makes an instance that reads it. Parameter changes, host events
 * or a state go in, blocks are processed, and the output is compared with the input shifted by the
 * latency. Tests that compare samples exactly turn the noise off or seed it alike, the others
 * allow for its bound. The noise generator is also tested alone, against a reference, and the last
 * test shares one instance between two threads.
 */
#include "CoreTestSupport.h"

#include "Audio/Graph/CModOutput.h"
#include "Processes/NoiseReference.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <random>
#include <thread>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
// The anti-denormal noise stays within this of the signal.
constexpr double kNoise = 0x1p-42;

// The phase is computed anew from the sample index, so no rounding error builds up over a long
// signal. The first sample is 0 and the peak is amp.
std::vector<double> sine(size_t n, double hz, double rate, double amp = 0.5)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2 * kPi * hz * double(i) / rate);
    return x;
}

// The same seed gives the same signal on each run, so a failure can be repeated. Tests give the
// two channels different seeds, which makes swapped or mixed channels show up.
std::vector<double> noiseSignal(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(gen);
    return x;
}

// ---------------------------------------------------------------- set-up

TEST_F(CoreFixture, InitReadsTheProjectDescription)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pluginCode(), 0x61626364u);
    EXPECT_EQ(w->versionMajor(), 1);
    EXPECT_EQ(w->versionMinor(), 2);
    EXPECT_EQ(w->versionPatch(), 0);
    EXPECT_EQ(str(w->appName()), "Tester");
    EXPECT_EQ(str(w->vendorName()), "Maker");
    EXPECT_EQ(w->getInternalChannelCount(), 2);
    EXPECT_EQ(w->getGroupCount(), 1);
    EXPECT_TRUE(w->hasTail());
    // This is the document's own number. 0.25 differs from the 0.4 that a tail without a readable
    // number gives, so the fallback can't pass for it.
    EXPECT_DOUBLE_EQ(w->tailSeconds(), 0.25);
    EXPECT_TRUE(w->useDenorm());
    EXPECT_TRUE(w->useHostBpm());
    EXPECT_FALSE(w->useSidechain());
    EXPECT_TRUE(w->isHostInitialized());
    // The cast gives null for any process that isn't a CModOutput or derived from it, the
    // condition that init enforces with an error in the cases below.
    EXPECT_NE(dynamic_cast<CModOutput*>(w->outputProcess()), nullptr);
    // Both host parameters are bound to their elements for edit gestures.
    EXPECT_EQ(w->externalIndexOf(param(*w, "plugin.modMain.bypass-enable"), 0, 0), 0);
    EXPECT_EQ(w->externalIndexOf(param(*w, "plugin.modMain.level"), 0, 0), 1);
    // Element 1 of the same parameter isn't offered to the host, and -1 is the answer for an
    // unbound element.
    EXPECT_EQ(w->externalIndexOf(param(*w, "plugin.modMain.level"), 0, 1), -1);
}

// One field replaced per case. A member pointer rather than a lambda keeps the
// literal's length out of g++ 12's reach: inlined, it warns falsely on the copy.
struct InitCase
{
    // It becomes the suffix of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string ProjectAttrs::*field; // null: the project as it stands
    // Not looked at when field is null.
    const char* value;
    // Matched as a part of the error text, so a row may give just the stable piece of a longer
    // message.
    const char* error; // null: success
};

// The channel rows sit on both sides of the upper limit: 16 passes and 17 fails. Plug-in codes one
// character short and one too long both fail. A version needs more than one part and fewer than
// four, yet an empty part between two dots is accepted.
const InitCase kInitCases[] = {
    {"ok", nullptr, "", nullptr},
    {"channels_0", &ProjectAttrs::channels, "0", "Invalid 'plugin-intchannel-count'"},
    {"channels_17", &ProjectAttrs::channels, "17", "Invalid 'plugin-intchannel-count'"},
    {"channels_16", &ProjectAttrs::channels, "16", nullptr},
    {"groups_0", &ProjectAttrs::groups, "0", "Invalid 'plugin-group-count'"},
    {"groups_9", &ProjectAttrs::groups, "9", "Invalid 'plugin-group-count'"},
    {"code_3", &ProjectAttrs::code, "abc", "Invalid plug-in code in string 'abc'"},
    {"code_5", &ProjectAttrs::code, "abcde", "Invalid plug-in code in string 'abcde'"},
    {"version_1", &ProjectAttrs::version, "1", "Invalid version specification in string '1'"},
    {"version_4_parts", &ProjectAttrs::version, "1.2.3.4", "Invalid version specification"},
    {"version_1x", &ProjectAttrs::version, "1.x", "Invalid version specification"},
    {"version_empty_part", &ProjectAttrs::version, "1..2", nullptr},
    {"name_empty", &ProjectAttrs::name, "", "Plug-in name is empty."},
    {"vendor_empty", &ProjectAttrs::vendor, "", "Vendor name is empty."},
    {"output_not_modOutput", &ProjectAttrs::outputTag, "audio:modGain",
     "is not of required 'CModOutput' type"},
};

// CoreFixture is already a gtest fixture, so only the parameter interface is added. TestWithParam
// would bring in testing::Test a second time.
class CoreInitTest : public CoreFixture, public testing::WithParamInterface<InitCase>
{
};

TEST_P(CoreInitTest, ChecksTheProject)
{
    const InitCase& c = GetParam();
    ProjectAttrs p;
    // A null field leaves the project at its defaults, which is the success case.
    if (c.field)
        p.*c.field = c.value;
    // Loading succeeds even for the faulty projects. The values are judged by init, so an error at
    // this point would mean that the document itself is broken.
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    // A local wrapper instead of makeInstance, because a failing init is a valid outcome here and
    // its error text is what the test looks at.
    TestWrapper w;
    const std::string text = errorText(w.init());
    if (c.error)
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
    else
        EXPECT_EQ(text, "");
}

// The case's name replaces gtest's running number, so a failing row can be told from the test's
// name.
INSTANTIATE_TEST_SUITE_P(Project, CoreInitTest, testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two lenient readings together. The empty version part is dropped instead of counted as zero, so
// "1..2" gives 1, 2, 0 and not 1, 0, 2. A tail text that isn't a number still means that there is
// a tail, with 0.4 seconds as its length.
TEST_F(CoreFixture, VersionWithEmptyPartAndTailThatIsNoNumber)
{
    ProjectAttrs p;
    p.version = "1..2";
    p.tail = "long";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper w;
    ASSERT_EQ(errorText(w.init()), "");
    EXPECT_EQ(w.versionMajor(), 1);
    EXPECT_EQ(w.versionMinor(), 2);
    EXPECT_EQ(w.versionPatch(), 0);
    EXPECT_TRUE(w.hasTail());
    EXPECT_DOUBLE_EQ(w.tailSeconds(), 0.4);
}

// An empty tail means no tail at all and zero seconds, unlike unreadable text, which falls back to
// 0.4.
TEST_F(CoreFixture, NoTailWithoutTheAttribute)
{
    ProjectAttrs p;
    p.tail = "";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper w;
    ASSERT_EQ(errorText(w.init()), "");
    EXPECT_FALSE(w.hasTail());
    EXPECT_EQ(w.tailSeconds(), 0.0);
}

TEST_F(CoreFixture, WithoutAnApplicationInitFails)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    CApplication* saved = g_application;
    // The application is a global shared by all instances, so it is taken away only for the one
    // init call.
    g_application = nullptr;
    TestWrapper w;
    const std::string text = errorText(w.init());
    // Put back before the check and before w is destroyed at the end of the test, so that nothing
    // after init runs without an application.
    g_application = saved;
    EXPECT_NE(text.find("No application object created."), std::string::npos) << text;
}

TEST_F(CoreFixture, EditorSizeFromTheParameterRaisedToTheMinimum)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    // 600 x 450 from the parameter's defaults, scale 1, minimum 500 x 200.
    EXPECT_EQ(w->editorWidth(), 600);
    EXPECT_EQ(w->editorHeight(), 450);
    // Starting from zero, the sizes checked below can only have come from the call.
    uint32_t mw = 0, mh = 0;
    ASSERT_TRUE(w->getMinWindowSize(mw, mh));
    EXPECT_EQ(mw, 500u);
    EXPECT_EQ(mh, 200u);
}

TEST_F(CoreFixture, EditGesturesReachTheHostForBoundElementsOnly)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    CAudioParam* level = param(*w, "plugin.modMain.level");
    w->beginParamEdit(level, 0, 0);
    w->endParamEdit(level, 0, 0);
    // Element 3 has no external index, so this gesture must not reach the host. The lists below
    // would otherwise hold a second entry.
    w->beginParamEdit(level, 0, 3);
    EXPECT_EQ(w->begins, std::vector<int32_t>{1});
    EXPECT_EQ(w->ends, std::vector<int32_t>{1});
}

// A binding as the VST3 one behaves: it records the core's host operations.
struct RecordingBinding final : CAudioPluginHost
{
    // The calls are only recorded, in the order they come, so a test can check both what the core
    // sent and that it sent nothing more.
    void notifyHostParamChange(int32_t index, double normalized) override
    {
        notified.emplace_back(index, normalized);
    }
    void hostBeginEdit(int32_t index) override { begins.push_back(index); }
    void hostEndEdit(int32_t index) override { ends.push_back(index); }
    void onHostProgramChange() override { ++programChanges; }
    void onHostParamValuesChanged() override { ++refreshes; }

    // External index and normalized value of each notification. The last entry is the most recent
    // one.
    std::vector<std::pair<int32_t, double>> notified;
    std::vector<int32_t> begins, ends;
    int programChanges = 0;
    int refreshes = 0;
};

TEST_F(CoreFixture, TheCoreFaceServesTheBindingAndCallsItBack)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    // The plain wrapper, driven through its core interface as a binding would drive it. The
    // wrapper pointer stays in use for what the editor side does, such as edit gestures and direct
    // parameter changes.
    auto w = std::make_unique<CAudioWrapper>();
    CAudioPluginCore& core = *w;
    RecordingBinding binding;
    // The core gets its host here. The calls that follow keep a host's order: initialized, rate,
    // stream format, and only then the start of processing.
    ASSERT_EQ(errorText(core.init(binding)), "");
    core.onHostInitialized();
    core.setSampleRate(48000.0);
    core.setStreamFormat({.is64 = true, .mainInputs = 2, .outputs = 2});
    core.startProcessing();

    EXPECT_EQ(core.internalChannelCount(), 2);
    EXPECT_DOUBLE_EQ(core.sampleRate(), 48000.0);
    EXPECT_EQ(core.latencySamples(), 64u);
    // Two parameters means that indexes 0 and 1 are valid, so index 2 below is the first one
    // outside.
    ASSERT_EQ(core.paramCount(), 2);
    EXPECT_EQ(std::string(core.paramName(1).c_str()), "Level");
    EXPECT_EQ(std::string(core.paramName(2).c_str()), "") << "outside the list";
    // A value that no normalized parameter can have. It shows that a refused conversion leaves the
    // output argument untouched.
    double normalized = -1.0;
    EXPECT_FALSE(core.paramFromText(-1, CString("1"), normalized));
    EXPECT_EQ(normalized, -1.0);

    // Edit gestures of the editor go to the binding with the external index.
    CAudioParam* level = w->paramCollector()->getParam(CString("plugin.modMain.level"));
    w->beginParamEdit(level, 0, 0);
    w->endParamEdit(level, 0, 0);
    EXPECT_EQ(binding.begins, std::vector<int32_t>{1});
    EXPECT_EQ(binding.ends, std::vector<int32_t>{1});

    // A host parameter event is the core's own at its sample: the binding is not
    // called for it, and the host's value does not come back to it as an edit.
    binding.notified.clear();
    // Both records are emptied before the event, so that what they hold afterwards can only stem
    // from the processed block.
    binding.refreshes = 0;
    const double before = core.paramNormalized(1);
    // Picks a target at least 0.25 away from the present value, so that an event that did nothing
    // can't pass. A value of 0.125 takes 0.75, and one of 0.8 takes 0.25.
    const double target = before > 0.5 ? 0.25 : 0.75;
    ASSERT_TRUE(core.addHostEvent(
        {.sampleOffset = 3, .kind = CAudioHostEvent::kHostParam, .index = 1, .value = target}));
    std::vector<double> l(64), r(64), ol(64), orr(64);
    void* in[] = {l.data(), r.data()};
    void* out[] = {ol.data(), orr.data()};
    // The event lies at sample 3 of these 64, so this one block is enough to apply it.
    core.process(in, out, 64);
    EXPECT_NEAR(core.paramNormalized(1), target, 1e-9);
    EXPECT_TRUE(binding.notified.empty());
    EXPECT_EQ(binding.refreshes, 0);
    core.stopProcessing();

    // A change from elsewhere is announced to the binding.
    binding.notified.clear();
    level->setValue(0, nullptr, nullptr, 0.0);
    // The check comes after the flush, so it doesn't depend on whether setValue itself calls the
    // binding or leaves the change pending.
    w->paramCollector()->flushNotifications(0);
    ASSERT_FALSE(binding.notified.empty());
    EXPECT_EQ(binding.notified.back().first, 1);
    // The binding gets the normalized value, the same number that the core reports for that index,
    // and not the parameter's plain value.
    EXPECT_DOUBLE_EQ(binding.notified.back().second, core.paramNormalized(1));
}

// ---------------------------------------------------------------- audio

TEST_F(CoreFixture, OutputIsTheInputTimesTheGainDelayedByTheReportedLatency)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    const size_t n = 4000;
    // A sine on one channel and noise on the other, so that swapped channels can't give the
    // expected output.
    const std::vector<std::vector<double>> x{sine(n, 997, 48000), noiseSignal(n, 7)};
    // 4000 samples in blocks of 512 make seven full blocks and a last one of 416, so a shorter
    // block is covered too.
    const auto y = run(*w, x, 512);
    const uint32_t latency = w->latencySamples();
    ASSERT_EQ(latency, 64u);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
        {
            // Sample 64 carries half of input sample 0. Before that the delay has nothing to give,
            // and only the noise may be heard.
            const double expected = i >= latency ? 0.5 * x[c][i - latency] : 0.0;
            ASSERT_NEAR(y[c][i], expected, kNoise) << c << " " << i;
        }
}

TEST_F(CoreFixture, FloatStreamsAreConvertedBothWays)
{
    ProjectAttrs p;
    p.denorm = "false";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    // The second argument set to false selects 32-bit streams, so process gets float pointers
    // here.
    TestWrapper* w = makeInstance(48000.0, false);
    ASSERT_NE(w, nullptr);
    const size_t n = 1500;
    std::vector<float> a(n), b(n), ya(n), yb(n);
    for (size_t i = 0; i < n; ++i)
    {
        a[i] = float(std::sin(0.01 * double(i)));
        b[i] = float(i % 7) * 0.1f;
    }
    // Blocks of 300 are no multiple of the 64 samples of latency, so the delay has to carry
    // samples over each block edge.
    for (size_t at = 0; at < n; at += 300)
    {
        void* in[2] = {a.data() + at, b.data() + at};
        void* out[2] = {ya.data() + at, yb.data() + at};
        w->process(in, out, 300);
    }
    // Starts at the latency, which keeps the index i - 64 from going below zero.
    for (size_t i = 64; i < n; ++i)
    {
        // Exact equality is fair: float widens to double without loss, and halving is exact at
        // these magnitudes, so the way back to float rounds nothing.
        ASSERT_EQ(ya[i], float(0.5 * double(a[i - 64]))) << i;
        ASSERT_EQ(yb[i], float(0.5 * double(b[i - 64]))) << i;
    }
}

TEST_F(CoreFixture, BypassIsSampleExact)
{
    ProjectAttrs p;
    p.denorm = "false"; // exact equality needs the signal without noise
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    param(*w, "plugin.modMain.bypass-enable")->setValue(0, nullptr, nullptr, 1.0);
    const size_t n = 3000;
    const std::vector<std::vector<double>> x{noiseSignal(n, 1), noiseSignal(n, 2)};
    const auto y = run(*w, x, 480);
    // Bypass drops the gain of 0.5 but keeps the delay of 64 samples, so the reported latency
    // stays true when a user switches it.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(y[c][i], i >= 64 ? x[c][i - 64] : 0.0) << c << " " << i;
}

struct LatencyCase
{
    double rate;
    uint32_t latency;
};

class CoreLatencyTest : public CoreFixture, public testing::WithParamInterface<LatencyCase>
{
};

// The impulse comes out where the reported latency says, at every rate.
TEST_P(CoreLatencyTest, ReportedLatencyIsTheMeasuredOne)
{
    const LatencyCase& c = GetParam();
    ProjectAttrs p;
    p.denorm = "false";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper* w = makeInstance(c.rate);
    ASSERT_NE(w, nullptr);
    const size_t n = 2048;
    std::vector<double> x(n, 0.0);
    // The impulse isn't at sample 0, so an output of plain silence, for which the search below
    // ends at 0, fails the check.
    x[37] = 1.0;
    // The farthest expected peak is at 37 + 200 = 237, well inside the 2048 samples.
    const auto y = run(*w, {x, x}, 256);
    EXPECT_EQ(w->latencySamples(), c.latency);
    size_t peak = 0;
    // The strict comparison keeps the first of equal peaks.
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(y[0][i]) > std::fabs(y[0][peak]))
            peak = i;
    EXPECT_EQ(peak, 37 + c.latency);
    // The whole impulse comes out in one sample at the gain of 0.5. A delay that spread it over
    // its neighbours would give less.
    EXPECT_EQ(y[0][peak], 0.5);
}

// The latencies don't follow from the rate: 44.1 kHz has more than 48 kHz. A core that kept one
// value, or scaled it by the rate, would fail.
INSTANTIATE_TEST_SUITE_P(Rates, CoreLatencyTest,
                         testing::Values(LatencyCase{44100.0, 100}, LatencyCase{48000.0, 64},
                                         LatencyCase{96000.0, 200}));

TEST_F(CoreFixture, RateChangeMovesTheLatencyAndRaisesTheChangeFlagUntilQueried)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    CAudioParam* flag = param(*w, "plugin.modMain.host-latency-change");
    // Asking for the latency also acknowledges a change. This first query makes sure that a change
    // left from the start of the instance isn't taken for the one made below.
    EXPECT_EQ(w->latencySamples(), 64u);
    EXPECT_EQ(value(flag), 0.0);
    // The rate is changed while processing is stopped, and the new latency is seen once it has
    // started again.
    w->stopProcessing();
    w->setSampleRate(96000.0);
    w->startProcessing();
    // The flag and the pending state have to be checked before the next latency query, because
    // that query clears both. Reading them doesn't.
    EXPECT_EQ(value(flag), 1.0);
    EXPECT_TRUE(w->isLatencyChangePending());
    EXPECT_EQ(w->latencySamples(), 200u);
    EXPECT_EQ(value(flag), 0.0);
    EXPECT_FALSE(w->isLatencyChangePending());
    EXPECT_EQ(w->latencySamples(), 200u); // a second query changes nothing
    EXPECT_EQ(value(flag), 0.0);
}

// ---------------------------------------------------------------- events

struct EventCase
{
    const char* name;
    // Length of the block that the events are queued for. Offsets outside it are clamped to its
    // first or last sample.
    int32_t block;
    std::vector<uint32_t> offsets;   // in queue order; level steps 1, 2, 3, ...
    std::vector<int32_t> expectedAt; // sample where each step takes effect
};

// The offsets 511, 512 and 513 surround the longest sub-block's end. uint32_t(-16) is a huge
// unsigned number, yet it has to land on sample 0 and not on the last one, so the offset is read
// as signed. 5000 in a block of 512 lands on 511.
const EventCase kEventCases[] = {
    {"sorted_inside", 1024, {100, 300, 700}, {100, 300, 700}},
    {"unsorted", 1024, {700, 100, 300}, {700, 100, 300}},
    {"across_sub_blocks", 2048, {511, 512, 513, 1500}, {511, 512, 513, 1500}},
    {"at_zero_and_last", 600, {599, 0}, {599, 0}},
    {"negative_clamped_to_start", 512, {uint32_t(-16), 200}, {0, 200}},
    {"beyond_end_clamped_to_last", 512, {5000, 100}, {511, 100}},
};

class CoreEventTest : public CoreFixture, public testing::WithParamInterface<EventCase>
{
};

// Level = 1 + k for the k-th queued event; a constant input shows each step at
// its sample (plus the latency) on the output.
TEST_P(CoreEventTest, AutomationTakesEffectAtItsSample)
{
    const EventCase& c = GetParam();
    ProjectAttrs p;
    p.denorm = "false";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // Settle: one block at the default level.
    std::vector<double> ones(size_t(c.block), 1.0);
    run(*w, {ones, ones}, size_t(c.block));
    for (size_t k = 0; k < c.offsets.size(); ++k)
    {
        CAudioHostEvent e;
        e.sampleOffset = c.offsets[k];
        e.kind = CAudioHostEvent::kHostParam;
        e.index = 1;
        e.value = double(k + 1) / 4.0; // level k + 1 on 0..4
        // A refused event would shift the numbering of the steps, so the test stops here instead
        // of comparing the wrong levels.
        ASSERT_TRUE(w->addHostEvent(e));
    }
    // The block itself, then the latency's worth of the next one.
    std::vector<double> x(size_t(c.block) + 64, 1.0);
    // The first block consumes the events. The 64 extra samples form a second, short block that
    // brings out the part still held by the delay.
    const auto y = run(*w, {x, x}, size_t(c.block));
    // The expected level at each sample: the step with the latest position at or before it.
    for (int32_t i = 0; i < c.block; ++i)
    {
        double level = 0.5;
        // Below every valid position, so that a step at sample 0 counts.
        int32_t latest = -1;
        // For the offsets 700, 100, 300 at sample 350, the second event sets level 2 and the third
        // then sets level 3, while the first is still ahead. From sample 700 the first event has
        // the latest position, and the level goes to 1.
        for (size_t k = 0; k < c.expectedAt.size(); ++k)
            if (c.expectedAt[k] <= i && c.expectedAt[k] >= latest)
            {
                // Equal positions keep queue order: the later one wins.
                latest = c.expectedAt[k];
                level = double(k + 1);
            }
        // The input is 1, so the output is the level itself, 64 samples later. Each step has to be
        // immediate, since a ramp would miss the exact value.
        ASSERT_EQ(y[0][size_t(i) + 64], level) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, CoreEventTest, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreFixture, SubBlocksEndAtEventsAndAreAtMost512)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // The instance has already run, so times are measured from here. The clock counts seconds, and
    // the factor of 48000 turns them into samples.
    const double t0 = w->env()->audioTime;
    // Queued out of order and with one offset twice. Delivery has to sort them and still keep both
    // events at 100.
    for (uint32_t offset : {700u, 0u, 100u, 100u})
    {
        CAudioHostEvent e;
        e.sampleOffset = offset;
        e.kind = CAudioHostEvent::kHostParam;
        e.index = 1;
        e.value = 0.125;
        ASSERT_TRUE(w->addHostEvent(e));
    }
    std::vector<double> x(1024, 0.0);
    run(*w, {x, x}, 1024);
    // All four arrive, though they carry the same index and value. Equal events aren't merged.
    ASSERT_EQ(w->delivered.size(), 4u);
    const uint32_t offsets[] = {0, 100, 100, 700};
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(w->delivered[k].offset, offsets[k]);
        // Each is delivered at the start of the sub-block that begins at its offset.
        EXPECT_NEAR((w->delivered[k].audioTime - t0) * 48000.0, double(offsets[k]), 1e-6);
    }
    // Splitting the block loses no time: the sub-blocks add up to the full 1024 samples.
    EXPECT_NEAR((w->env()->audioTime - t0) * 48000.0, 1024.0, 1e-6);
}

TEST_F(CoreFixture, EmptyBlockDeliversItsEventsAndKeepsTheFloatingPointMode)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
#if defined(__x86_64__)
    // This register holds the rounding mode, the flush-to-zero and denormals-are-zero bits and the
    // sticky exception flags. The host's thread has to get all of it back as it was, even from a
    // block without samples.
    const unsigned before = _mm_getcsr();
#endif
    CAudioHostEvent e;
    e.kind = CAudioHostEvent::kHostParam;
    e.index = 1;
    e.value = 0.5;
    ASSERT_TRUE(w->addHostEvent(e));
    // With no samples the stream pointers may be null. Bindings can use such a call to have queued
    // parameter changes applied.
    w->process(nullptr, nullptr, 0);
#if defined(__x86_64__)
    EXPECT_EQ(_mm_getcsr(), before);
#endif
    EXPECT_EQ(w->delivered.size(), 1u);
    // Half of the range 0 to 4.
    EXPECT_EQ(value(param(*w, "plugin.modMain.level")), 2.0);
}

TEST_F(CoreFixture, EventQueueRefusesBeyondItsCapacity)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    CAudioHostEvent e;
    // Default events will do, as only their number matters. Each one up to the capacity must be
    // accepted.
    for (int32_t i = 0; i < CAudioWrapper::kEventCapacity; ++i)
        ASSERT_TRUE(w->addHostEvent(e));
    // A full queue answers with false and takes nothing more, so a caller has to check the result.
    EXPECT_FALSE(w->addHostEvent(e));
    w->process(nullptr, nullptr, 0);
    EXPECT_TRUE(w->addHostEvent(e)); // the block emptied the queue
}

// ---------------------------------------------------------------- denormals

bool isSubnormal(double v)
{
    // Exact zero has a class of its own, FP_ZERO, and so doesn't count as subnormal.
    return std::fpclassify(v) == FP_SUBNORMAL;
}

TEST_F(CoreFixture, DecayingInputNeverLeavesASubnormal)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // From 1 down through the subnormal range to exact zeros.
    const size_t n = 48000;
    std::vector<double> x(n);
    double v = 1.0;
    // A factor of 0.97 per sample goes below the smallest normal double after about 23,260 of the
    // 48,000 samples. The alternating sign brings both positive and negative values there.
    for (size_t i = 0; i < n; ++i, v *= 0.97)
        x[i] = i % 2 ? -v : v;
    size_t subnormalInputs = 0;
    for (double s : x)
        subnormalInputs += isSubnormal(s);
    // Makes sure that the input really contains subnormals. If the test's own arithmetic flushed
    // them to zero, the check on the output would prove nothing.
    ASSERT_GT(subnormalInputs, 0u);
    const auto y = run(*w, {x, x}, 512);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
            ASSERT_FALSE(isSubnormal(y[c][i])) << c << " " << i << " " << y[c][i];
    // The tail is the noise, not exact silence.
    EXPECT_NE(y[0][n - 1], 0.0);
    EXPECT_LE(std::fabs(y[0][n - 1]), kNoise);
}

// ---------------------------------------------------------------- noise

TEST(CoreNoise, ValuesFollowTheGeneratorFourPerStep)
{
    CDenormalNoise noise;
    noise.seed(12345);
    // The reference has to be made from the seeded state before the fill moves the generator on,
    // or the two would be out of step.
    zuntest::NoiseReference ref(noise);
    double out[7];
    CAudioWrapper::fillDenormalNoise(noise, out, 7); // two steps, the last word dropped
    uint64_t w = ref.next();
    for (int i = 0; i < 7; ++i)
    {
        if (i == 4)
            w = ref.next();
        // Each 64-bit step holds four 16-bit parts, the lowest first. A part p gives p * 2^-57 -
        // 2^-42: 0 gives the lower bound -2^-42, 0x8000 gives exactly 0, and 0xFFFF gives 2^-42 -
        // 2^-57, the upper bound checked below.
        const double expected = double((w >> (16 * (i % 4))) & 0xFFFF) * 0x1p-57 - 0x1p-42;
        EXPECT_EQ(out[i], expected) << i;
        EXPECT_GE(out[i], -0x1p-42);
        EXPECT_LE(out[i], 0x1p-42 - 0x1p-57);
    }
    // The next call starts with a fresh step.
    double next = 0;
    CAudioWrapper::fillDenormalNoise(noise, &next, 1);
    // The third step, from its lowest part. The fourth part of the second step, left over by the
    // call for seven values, isn't used up first.
    EXPECT_EQ(next, double(ref.next() & 0xFFFF) * 0x1p-57 - 0x1p-42);
}

TEST(CoreNoise, AddedNoiseIsSummedBeforeTheOffset)
{
    CDenormalNoise noise, copy;
    noise.seed(99);
    // The two generators share a seed, so the double and the float version add the same noise and
    // can be checked against one reference.
    copy.seed(99);
    const double in[5] = {1.0, -0.25, 1e-300, 0.0, 3.5};
    // 1e-30 stands where the double input has 1e-300, which a float can't hold and would turn into
    // zero.
    const float inF[5] = {1.0f, -0.25f, 1e-30f, 0.0f, 3.5f};
    double out[5], outF[5];
    CAudioWrapper::addDenormalNoise(noise, in, out, 5);
    CAudioWrapper::addDenormalNoiseFromFloat(copy, inF, outF, 5);
    // Both generators above have already moved on, so the reference needs a third one in the
    // starting state.
    CDenormalNoise seeded;
    seeded.seed(99);
    zuntest::NoiseReference ref(seeded);
    uint64_t w = ref.next();
    for (int i = 0; i < 5; ++i)
    {
        if (i == 4)
            w = ref.next();
        const double part = double((w >> (16 * (i % 4))) & 0xFFFF) * 0x1p-57;
        // The comparison is exact, so the order of the two additions matters. Near 1.0 doubles are
        // 2^-52 apart while the noise moves in steps of 2^-57, so adding the part first and the
        // offset last can round differently from adding their difference.
        EXPECT_EQ(out[i], (part + in[i]) - 0x1p-42) << i;
        EXPECT_EQ(outF[i], (part + double(inF[i])) - 0x1p-42) << i;
    }
    // In place gives the same.
    CDenormalNoise again;
    again.seed(99);
    double inPlace[5];
    std::memcpy(inPlace, in, sizeof(in));
    CAudioWrapper::addDenormalNoise(again, inPlace, inPlace, 5);
    // Compares the bits, which would tell even a negative zero from a positive one.
    EXPECT_EQ(std::memcmp(inPlace, out, sizeof(out)), 0);
}

TEST_F(CoreFixture, InstancesStartTheirNoiseFromDifferentSeeds)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* a = makeInstance();
    TestWrapper* b = makeInstance();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two instances of the same project have to differ at the first step already, or their noise
    // would be the same signal and add up when the host mixes them.
    EXPECT_NE(a->noise().step(), b->noise().step());
}

// ---------------------------------------------------------------- processing state

// The processing flag as the core reads it.
bool isProcessing(TestWrapper& w)
{
    // The lock is held until the flag has been copied into the return value, so the read can't
    // meet a write made under the same lock.
    CScopedLock<CSpinLock> hold(w.env()->spinLock);
    return w.env()->isProcessing;
}

TEST_F(CoreFixture, StartAndStopAreIdempotentAndTrackTheFlag)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(isProcessing(*w));
    const double t = w->env()->audioTime;
    w->startProcessing(); // already on: no pass
    EXPECT_EQ(w->env()->audioTime, t);
    w->stopProcessing();
    EXPECT_FALSE(isProcessing(*w));
    // Stopping moves the clock by one sample, which shows the pass it makes. The next stop leaves
    // the time alone, so only a real change of state runs a pass.
    EXPECT_NEAR(w->env()->audioTime - t, 1.0 / 48000.0, 1e-12); // one silent sample
    w->stopProcessing();
    EXPECT_NEAR(w->env()->audioTime - t, 1.0 / 48000.0, 1e-12);
}

TEST_F(CoreFixture, HostSettingsWriteTheirParametersOnChangeOnly)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance();
    ASSERT_NE(w, nullptr);
    w->setHostTempo(133.0);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-bpm")), 133.0);
    w->setHostRecording(true);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-rec")), 1.0);
    // Real time: "auto-oversampling-rtmode" - 1; offline at 48 kHz: level 1 + 1.
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-oversampling-mode")), 0.0);
    w->setOffline(true);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-offline")), 1.0);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-oversampling-mode")), 2.0);
    w->setOffline(false);
    EXPECT_EQ(value(param(*w, "plugin.modMain.host-oversampling-mode")), 0.0);

    CAudioParam* track = param(*w, "plugin.modMain.host-track-name");
    w->setHostTrackName(CString("Drums"));
    {
        // Held while the string is fetched and compared, so that nothing can replace it in
        // between, and released at the closing brace.
        CAudioParamLock lock(track);
        EXPECT_EQ(str(track->getString(0, 0)), "Drums");
    }
}

// A block's transport given in one call (the bindings' way) against the two
// settings given one by one, on the main thread, where the one call skips the
// passes of settings that hold: the same writes at the same blocks, the same
// audio.
TEST_F(CoreFixture, HostTransportInOneCallMatchesTheSettingsOneByOne)
{
    ProjectAttrs p;
    // Instances seed their noise differently, so the two could never match sample by sample with
    // it on.
    p.denorm = "false";
    ASSERT_EQ(errorText(loadShared(coreDocument(p))), "");
    TestWrapper* one = makeInstance(48000.0, false);
    TestWrapper* each = makeInstance(48000.0, false);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(each, nullptr);
    // If the project ignored the host's tempo, the tempo half of the comparison would be skipped
    // without notice.
    ASSERT_TRUE(one->useHostBpm());
    struct Step
    {
        bool offline;
        double bpm;
        // False stands for a block in which the host gives no tempo: the one call then gets a null
        // pointer.
        bool withTempo;
    };
    // Repeated rows test settings that hold, the others a change of one setting. In the seventh
    // row the tempo of 90 isn't passed on, so 133 stays until the eighth row delivers it. The last
    // row checks that a missing tempo leaves 140 in place.
    const Step steps[] = {{false, 120.0, true}, {false, 120.0, true}, {false, 133.0, true},
                          {false, 133.0, true}, {true, 133.0, true},  {true, 133.0, true},
                          {true, 90.0, false},  {true, 90.0, true},   {false, 90.0, true},
                          {false, 90.0, true},  {false, 140.0, true}, {false, 140.0, false}};
    const size_t n = 64;
    std::vector<float> x(n), y(n), ya(n), yb(n), za(n), zb(n);
    int block = 0;
    for (const Step& step : steps)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // The index runs on over the blocks, so the sine has no jump at a block edge.
            x[i] = float(std::sin(0.01 * double(block * int(n) + int(i))));
            y[i] = float((block + int(i)) % 7) * 0.1f;
        }
        one->setHostTransport(step.offline, step.withTempo ? &step.bpm : nullptr);
        // Offline state first and tempo second, the sequence that the single call has to match.
        each->setOffline(step.offline);
        if (step.withTempo && each->useHostBpm())
            each->setHostTempo(step.bpm);
        // Compared before the block is processed, so a difference is reported by parameter and
        // block and not only as differing samples.
        for (const char* name : {"plugin.modMain.host-bpm", "plugin.modMain.host-offline",
                                 "plugin.modMain.host-oversampling-mode"})
            ASSERT_EQ(value(param(*one, name)), value(param(*each, name))) << name << " at block " << block;
        void* in[2] = {x.data(), y.data()};
        void* outOne[2] = {ya.data(), yb.data()};
        void* outEach[2] = {za.data(), zb.data()};
        one->process(in, outOne, int32_t(n));
        each->process(in, outEach, int32_t(n));
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_EQ(ya[i], za[i]) << "block " << block << " sample " << i;
            ASSERT_EQ(yb[i], zb[i]) << "block " << block << " sample " << i;
        }
        ++block;
    }
    // The settings the steps ended with, not only the same on both.
    EXPECT_EQ(value(param(*one, "plugin.modMain.host-bpm")), 140.0);
    EXPECT_EQ(value(param(*one, "plugin.modMain.host-offline")), 0.0);
}

// ---------------------------------------------------------------- host state

std::vector<uint8_t> saved(TestWrapper& w)
{
    CWriteSeqBuffer out;
    CError* e = w.saveState(out);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(errorText(e), "");
    return bytesOf(out);
}

TEST_F(CoreFixture, StateRestoredInASecondInstanceGivesBitIdenticalOutput)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* a = makeInstance();
    ASSERT_NE(a, nullptr);
    // Far from the default of 0.5, so a restore that did nothing would be noticed.
    param(*a, "plugin.modMain.level")->setValue(0, nullptr, nullptr, 1.75);
    const std::vector<uint8_t> state = saved(*a);
    // The block starts with the 'aprs' zlib block.
    ASSERT_GE(state.size(), 12u);
    EXPECT_EQ(std::memcmp(state.data(), "aprs", 4), 0);

    TestWrapper* b = makeInstance();
    ASSERT_NE(b, nullptr);
    CMemoryReader in(state.data(), int32_t(state.size()));
    ASSERT_EQ(errorText(b->loadState(in)), "");
    EXPECT_EQ(value(param(*b, "plugin.modMain.level")), 1.75);

    // The noise is on in this project and its generator isn't left to chance: the same seed on
    // both sides is what makes equal bits possible.
    a->noise().seed(5);
    b->noise().seed(5);
    const size_t n = 3000;
    const std::vector<std::vector<double>> x{noiseSignal(n, 3), noiseSignal(n, 4)};
    const auto ya = run(*a, x, 512);
    const auto yb = run(*b, x, 512);
    for (size_t c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(ya[c].data(), yb[c].data(), n * 8), 0) << c;
    // Equal outputs could both be wrong, so one sample is also checked against the restored gain.
    // The tolerance is twice the noise bound times the gain.
    EXPECT_NEAR(ya[0][1000], 1.75 * x[0][1000 - 64], 2 * 1.75 * kNoise);
}

struct CorruptCase
{
    const char* name;
    // Changes the saved bytes in place. A plain function pointer is enough, as the lambdas capture
    // nothing.
    void (*damage)(std::vector<uint8_t>&);
};

// Damage to the start, the middle and the end of a saved state, by changed bytes and by missing
// ones. The rows index fixed positions up to 20, so they rely on a state longer than that.
const CorruptCase kCorruptions[] = {
    {"empty",
     [](std::vector<uint8_t>& s)
     {
         s.clear();
     }},
    {"wrong_id",
     [](std::vector<uint8_t>& s)
     {
         s[0] = 'x';
     }},
    {"bad_check",
     [](std::vector<uint8_t>& s)
     {
         // Flipping a bit always changes the byte, while writing a fixed value might happen to
         // store what was there.
         s[8] ^= 0x40;
     }},
    {"cut_in_header",
     [](std::vector<uint8_t>& s)
     {
         s.resize(10);
     }},
    {"cut_in_body",
     [](std::vector<uint8_t>& s)
     {
         s.resize(s.size() / 3);
     }},
    {"flipped_body",
     [](std::vector<uint8_t>& s)
     {
         s[20] ^= 0xFF;
     }},
    {"end_cut",
     [](std::vector<uint8_t>& s)
     {
         // Nearly everything is present, so a reader that doesn't insist on the end would take
         // this state as complete.
         s.resize(s.size() - 3);
     }},
};

class CoreCorruptStateTest : public CoreFixture, public testing::WithParamInterface<CorruptCase>
{
};

TEST_P(CoreCorruptStateTest, LeavesTheDefaultsWithAnError)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* a = makeInstance();
    ASSERT_NE(a, nullptr);
    // Both parameters are moved off their defaults before saving, so even a partial restore in the
    // second instance would show below.
    param(*a, "plugin.modMain.level")->setValue(0, nullptr, nullptr, 3.0);
    param(*a, "plugin.modMain.bypass-enable")->setValue(0, nullptr, nullptr, 1.0);
    std::vector<uint8_t> state = saved(*a);
    GetParam().damage(state);
    TestWrapper* b = makeInstance();
    ASSERT_NE(b, nullptr);
    CMemoryReader in(state.data(), int32_t(state.size()));
    // The reader has to report an error for each kind of damage, and the instance must come out of
    // it unchanged, with the defaults of 0.5 and 0.
    EXPECT_NE(errorText(b->loadState(in)), "");
    EXPECT_EQ(value(param(*b, "plugin.modMain.level")), 0.5);
    EXPECT_EQ(value(param(*b, "plugin.modMain.bypass-enable")), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Damage, CoreCorruptStateTest, testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace
{

// The audio thread runs blocks (with automation) while the main thread changes
// parameters, saves and restores the state, asks for the latency and counts.
TEST_F(CoreFixture, AudioAndMainThreadsShareTheInstance)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // Written by the audio thread and read by the main one, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            std::vector<double> x(256, 0.25), y0(256), y1(256);
            void* in[2] = {x.data(), x.data()};
            void* out[2] = {y0.data(), y1.data()};
            for (int b = 0; b < 400; ++b)
            {
                CAudioHostEvent e;
                // One event per block, at an offset that moves on by a sample each time, so that
                // blocks are split at ever different places.
                e.sampleOffset = uint32_t(b % 256);
                e.kind = CAudioHostEvent::kHostParam;
                e.index = 1;
                e.value = double(b % 16) / 16.0;
                (void)w->addHostEvent(e);
                w->process(in, out, 256);
            }
            done = true;
        });
    int rounds = 0;
    // At least five rounds, even if the audio thread is done before the main thread gets going.
    while (!done.load() || rounds < 5)
    {
        param(*w, "plugin.modMain.bypass-enable")->setValue(0, nullptr, nullptr, double(rounds % 2));
        const std::vector<uint8_t> state = saved(*w);
        CMemoryReader in(state.data(), int32_t(state.size()));
        // EXPECT and not ASSERT: an early return would destroy a thread that hasn't been joined,
        // and that ends the whole program. The level in the state is whatever the automation left,
        // so only success is checked.
        EXPECT_EQ(errorText(w->loadState(in)), "");
        EXPECT_EQ(w->getInputChannelCount(), 2);
        (void)w->latencySamples();
        ++rounds;
    }
    // The thread uses locals of this test by reference, so it has to end before they go out of
    // scope.
    audio.join();
    EXPECT_GE(rounds, 5);
}

} // namespace
