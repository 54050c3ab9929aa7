// The product's own bundle driven as a host drives it: what reaches the host
// from the main thread only (restarts for latency changes, through the host's
// run loop or at the next main-thread call), what the process context must
// carry, and the host-visible parameters a user automates.
#include "Support/Eventually.h"
#include "VSTFixture.h"

#include "FakeHostRunLoop.h"
#include "XvfbDisplay.h"

#include "public.sdk/source/common/memorystream.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <cmath>
#include <set>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Blocks enough for a switch's crossfade to end and the new latency to hold.
constexpr int kSettle = 16;

// A host context that also offers its run loop, as some Linux hosts do.
class RunLoopHost : public HostApplication
{
public:
    explicit RunLoopHost(FakeHostRunLoop* loop)
        : m_loop(loop)
    {
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (m_loop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
        {
            m_loop->addRef();
            *obj = static_cast<Linux::IRunLoop*>(m_loop);
            return kResultOk;
        }
        return HostApplication::queryInterface(iid, obj);
    }

private:
    FakeHostRunLoop* m_loop;
};

class VSTProductHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        ASSERT_NE(bundle->handle, nullptr) << bundle->error;
        ASSERT_TRUE(bundle->entry && bundle->entry(bundle->handle));
        factory = bundle->getFactory();
        ASSERT_NE(factory, nullptr);
        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        std::memcpy(cid, info.cid, sizeof(TUID));
    }

    void TearDown() override
    {
        if (component)
        {
            controller->setComponentHandler(nullptr);
            component->setActive(false);
            component->terminate();
            processor = {};
            controller = {};
            EXPECT_EQ(component->release(), 0u);
        }
        if (factory)
            factory->release();
        if (bundle && bundle->exit)
        {
            EXPECT_TRUE(bundle->exit());
        }
        EXPECT_EQ(handler.refs, 1);
    }

    // Creates, initialises with context, sets up stereo at kRate and activates;
    // configure runs before the activation, as a host sets buses up.
    void start(FUnknown* context, int32 mode = kRealtime, const std::function<void()>& configure = {})
    {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(cid),
                                          reinterpret_cast<const char*>(IComponent::iid.toTUID()), &obj),
                  kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(context), kResultOk);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        ASSERT_TRUE(processor && controller);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        processMode = mode;
        ProcessSetup setup{mode, kSample32, kBlock, kRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        if (configure)
            configure();
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    // The host parameter with that title, or -1.
    int32 paramId(const std::string& title)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && narrow(info.title) == title)
                return int32(info.id);
        }
        return -1;
    }

    // Hosts ask by list position; the id is the parameter's own.
    bool infoOf(int32 id, ParameterInfo& out)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
            if (controller->getParameterInfo(i, out) == kResultOk && int32(out.id) == id)
                return true;
        return false;
    }

    double valueOf(int32 id, const char* text)
    {
        String128 wide{};
        UString(wide, 128).fromAscii(text);
        ParamValue v = -1.0;
        EXPECT_EQ(controller->getParamValueByString(ParamID(id), wide, v), kResultOk) << text;
        return v;
    }

    // Blocks of a quiet tone on a thread of their own (the host's audio thread),
    // the changes given with the first block.
    void processBlocks(int blocks, std::vector<std::pair<int32, double>> changes = {})
    {
        std::thread audio(
            [&]
            {
                Buffers<float> in(2, kBlock), out(2, kBlock);
                for (int b = 0; b < blocks; ++b)
                {
                    for (auto& channel : in.samples)
                        for (int i = 0; i < kBlock; ++i)
                            channel[size_t(i)] = float(0.1 * std::sin(0.05 * (b * kBlock + i)));
                    ParamChanges list;
                    if (b == 0)
                        for (const auto& [id, value] : changes)
                            list.add(ParamID(id)).points.emplace_back(0, value);
                    StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock, &list);
                    block.data.processMode = processMode;
                    processor->process(block.data);
                }
            });
        audio.join();
    }

    // Runs in (one vector per channel) through the instance in blocks on an
    // audio thread of its own, with an optional sidechain bus; returns the outputs.
    std::vector<std::vector<float>> runChannels(const std::vector<std::vector<float>>& in, int outputs,
                                                const std::vector<std::vector<float>>* key = nullptr)
    {
        const size_t n = in[0].size();
        std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(n));
        std::thread audio(
            [&]
            {
                for (size_t at = 0; at < n; at += kBlock)
                {
                    const int32 len = int32(std::min<size_t>(kBlock, n - at));
                    std::vector<float*> ip, op, kp;
                    for (const auto& c : in)
                        ip.push_back(const_cast<float*>(c.data() + at));
                    for (auto& c : out)
                        op.push_back(c.data() + at);
                    if (key)
                        for (const auto& c : *key)
                            kp.push_back(const_cast<float*>(c.data() + at));
                    AudioBusBuffers inputs[2] = {}, outs[1] = {};
                    inputs[0].numChannels = int32(ip.size());
                    inputs[0].channelBuffers32 = ip.data();
                    inputs[1].numChannels = int32(kp.size());
                    inputs[1].channelBuffers32 = kp.data();
                    outs[0].numChannels = outputs;
                    outs[0].channelBuffers32 = op.data();
                    ProcessData data;
                    data.processMode = processMode;
                    data.symbolicSampleSize = kSample32;
                    data.numSamples = len;
                    data.numInputs = key ? 2 : 1;
                    data.numOutputs = 1;
                    data.inputs = inputs;
                    data.outputs = outs;
                    processor->process(data);
                }
            });
        audio.join();
        return out;
    }

    void setText(const char* title, const char* text)
    {
        const int32 id = paramId(title);
        ASSERT_GE(id, 0) << title;
        ASSERT_EQ(controller->setParamNormalized(ParamID(id), valueOf(id, text)), kResultOk) << title;
    }

    size_t restarts(int32 flags) const
    {
        return size_t(
            std::count(handler.calls.begin(), handler.calls.end(), "restart " + std::to_string(flags)));
    }

    int32 processMode = kRealtime;
    // The contexts outlive the instances that keep them.
    HostApplication host;
    FakeHostRunLoop loop;
    RunLoopHost runLoopHost{&loop};
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    TUID cid{};
    ComponentHandler handler;
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
};

// \name Latency changes reach the host from the main thread

TEST_F(VSTProductHostTest, PhaseSwitchReportsTheLatencyOnceAtTheNextMainThreadCall)
{
    start(&host);
    processBlocks(4);
    const uint32 before = processor->getLatencySamples();
    const int32 phase = paramId("Resampling phase");
    ASSERT_GE(phase, 0);
    (void)controller->getParamNormalized(0);
    handler.calls.clear();

    processBlocks(kSettle, {{phase, valueOf(phase, "Linear phase")}});
    // The audio thread never calls the host.
    EXPECT_TRUE(handler.calls.empty());
    (void)controller->getParamNormalized(0);
    EXPECT_EQ(restarts(kLatencyChanged), 1u);
    EXPECT_EQ(handler.calls.size(), 1u);
    const uint32 after = processor->getLatencySamples();
    EXPECT_GT(after, before);
    // Reported once: further calls are quiet.
    (void)controller->getParamNormalized(0);
    EXPECT_EQ(handler.calls.size(), 1u);

    // Back to minimum phase: the old latency, reported again.
    processBlocks(kSettle, {{phase, valueOf(phase, "Minimum phase")}});
    (void)controller->getParamNormalized(0);
    EXPECT_EQ(restarts(kLatencyChanged), 2u);
    EXPECT_EQ(processor->getLatencySamples(), before);
}

TEST_F(VSTProductHostTest, ALatencyChangeUndoneBeforeThePassIsNotReported)
{
    start(&host);
    processBlocks(2);
    const uint32 before = processor->getLatencySamples();
    const int32 phase = paramId("Resampling phase");
    ASSERT_GE(phase, 0);
    handler.calls.clear();
    processBlocks(kSettle, {{phase, valueOf(phase, "Linear phase")}});
    processBlocks(kSettle, {{phase, valueOf(phase, "Minimum phase")}});
    (void)controller->getParamNormalized(0);
    EXPECT_EQ(restarts(kLatencyChanged), 0u);
    EXPECT_EQ(processor->getLatencySamples(), before);
}

TEST_F(VSTProductHostTest, TheHostContextsRunLoopCarriesThePublisher)
{
    {
        start(&runLoopHost);
        ASSERT_EQ(loop.timers.size(), 1u);
        processBlocks(2);
        (void)processor->getLatencySamples();
        const int32 phase = paramId("Resampling phase");
        ASSERT_GE(phase, 0);
        handler.calls.clear();
        processBlocks(kSettle, {{phase, valueOf(phase, "Linear phase")}});
        EXPECT_TRUE(handler.calls.empty());
        loop.fireTimers();
        EXPECT_EQ(restarts(kLatencyChanged), 1u);
        loop.fireTimers();
        EXPECT_EQ(handler.calls.size(), 1u);

        // terminate gives the timer and the loop back.
        controller->setComponentHandler(nullptr);
        component->setActive(false);
        component->terminate();
        EXPECT_TRUE(loop.timers.empty());
        EXPECT_TRUE(loop.watches.empty());
        EXPECT_EQ(loop.refs, 1);
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
        component = nullptr;
    }
}

// Automation alone (no controller call) that moves the latency: the first tick
// of the host's loop after the block that carried it tells the host, with the
// latency the audio leaves at once the change has played out; the audio
// catching up tells nothing more.
TEST_F(VSTProductHostTest, AutomationAloneIsToldAtTheLoopsFirstTickAfterItsBlock)
{
    start(&runLoopHost);
    processBlocks(2);
    const uint32 before = processor->getLatencySamples();
    const int32 phase = paramId("Resampling phase");
    ASSERT_GE(phase, 0);
    loop.fireTimers();
    handler.calls.clear();
    processBlocks(1, {{phase, valueOf(phase, "Linear phase")}});
    loop.fireTimers();
    EXPECT_EQ(restarts(kLatencyChanged), 1u);
    const uint32 told = processor->getLatencySamples();
    EXPECT_GT(told, before);
    processBlocks(kSettle);
    loop.fireTimers();
    EXPECT_EQ(restarts(kLatencyChanged), 1u);
    EXPECT_EQ(processor->getLatencySamples(), told);
}

// \name The latency a host reads is the one the audio has

// How a setting reaches the instance.
enum class Route
{
    kBeforeProcessing, // through the controller, before processing starts
    kController,       // through the controller while audio runs
    kAutomation,       // automation in process()
    kState,            // setState while audio runs
};

struct LatencyCase
{
    const char* oversampling;
    const char* phase;
    Route route;
    int32 mode; // kRealtime or kOffline
};

class VSTProductLatencyTest : public VSTProductHostTest, public ::testing::WithParamInterface<LatencyCase>
{
protected:
    // The lag (0 to kMaxLag) at which y is closest to x over the second half, and
    // how close.
    static std::pair<size_t, double> bestLag(const std::vector<float>& x, const std::vector<float>& y)
    {
        constexpr size_t kMaxLag = 1024;
        std::pair<size_t, double> best{0, 1e9};
        for (size_t lag = 0; lag <= kMaxLag; ++lag)
        {
            double worst = 0.0;
            for (size_t i = y.size() / 2; i < y.size() && worst < best.second; ++i)
                worst = std::max(worst, std::fabs(double(y[i]) - x[i - lag]));
            if (worst < best.second)
                best = {lag, worst};
        }
        return best;
    }

    // Silent blocks as a host runs them, its run loop turning between them. This
    // host also reads the latency after every block: reading it is no restart,
    // so the restart must still come.
    void runWithLoop(int blocks, std::vector<std::pair<int32, double>> changes = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            processBlocks(1, b == 0 ? changes : std::vector<std::pair<int32, double>>{});
            (void)processor->getLatencySamples();
            loop.fireTimers();
        }
    }
};

TEST_P(VSTProductLatencyTest, TheAudioIsDelayedByTheLatencyTheHostReadsAfterTheRestart)
{
    const LatencyCase& c = GetParam();
    int32 os = -1, phase = -1;
    double osValue = 0.0, phaseValue = 0.0, osDefault = 0.0, phaseDefault = 0.0;
    std::vector<char> state;
    uint32 before = 0;
    int64_t atOnce = -1;
    const auto look = [&]
    {
        os = paramId("Oversampling");
        phase = paramId("Resampling phase");
        ASSERT_GE(os, 0);
        ASSERT_GE(phase, 0);
        osValue = valueOf(os, c.oversampling);
        phaseValue = valueOf(phase, c.phase);
        osDefault = controller->getParamNormalized(ParamID(os));
        phaseDefault = controller->getParamNormalized(ParamID(phase));
    };
    const auto setBoth = [&](double o, double p)
    {
        ASSERT_EQ(controller->setParamNormalized(ParamID(os), o), kResultOk);
        ASSERT_EQ(controller->setParamNormalized(ParamID(phase), p), kResultOk);
    };
    start(&runLoopHost, c.mode,
          [&]
          {
              look();
              before = processor->getLatencySamples();
              handler.calls.clear();
              if (c.route == Route::kBeforeProcessing)
              {
                  setBoth(osValue, phaseValue);
                  // A main-thread change is true at once, and told at once.
                  atOnce = processor->getLatencySamples();
                  EXPECT_EQ(restarts(kLatencyChanged), atOnce != before ? 1u : 0u);
              }
              else if (c.route == Route::kState)
              {
                  setBoth(osValue, phaseValue);
                  MemoryStream stream;
                  ASSERT_EQ(component->getState(&stream), kResultOk);
                  state.assign(stream.getData(), stream.getData() + stream.getSize());
                  setBoth(osDefault, phaseDefault);
              }
          });
    ASSERT_FALSE(HasFatalFailure());
    runWithLoop(4);
    if (c.route != Route::kBeforeProcessing)
    {
        before = processor->getLatencySamples();
        handler.calls.clear();
    }
    if (c.route == Route::kController)
    {
        setBoth(osValue, phaseValue);
    }
    else if (c.route == Route::kState)
    {
        MemoryStream stream(state.data(), TSize(state.size()));
        ASSERT_EQ(component->setState(&stream), kResultOk);
    }
    runWithLoop(kSettle, c.route == Route::kAutomation
                             ? std::vector<std::pair<int32, double>>{{os, osValue}, {phase, phaseValue}}
                             : std::vector<std::pair<int32, double>>{});
    // What a host reads after the restart it was sent (or before, if none came).
    const uint32 latency = processor->getLatencySamples();
    if (c.route != Route::kBeforeProcessing)
        EXPECT_EQ(restarts(kLatencyChanged), latency != before ? 1u : 0u) << before << " -> " << latency;

    const size_t n = 16 * kBlock;
    std::vector<std::vector<float>> x(2, std::vector<float>(n));
    for (auto& channel : x)
        for (size_t i = 0; i < n; ++i)
            channel[i] = float(0.2 * std::sin(0.01 * double(i)) + 0.2 * std::sin(0.0137 * double(i)));
    const auto y = runChannels(x, 2);
    const auto [lag, error] = bestLag(x[0], y[0]);
    EXPECT_EQ(lag, latency) << "error " << error;
    if (atOnce >= 0)
        EXPECT_EQ(size_t(atOnce), lag);
    EXPECT_LT(error, 1e-2);
}

const LatencyCase kLatencyCases[] = {
    {"1X", "Linear phase", Route::kBeforeProcessing, kRealtime},
    {"4X", "Linear phase", Route::kBeforeProcessing, kOffline},
    {"8X", "Minimum phase", Route::kBeforeProcessing, kRealtime},
    {"4X", "Linear phase", Route::kController, kRealtime},
    {"2X", "Linear phase", Route::kController, kOffline},
    {"8X", "Minimum phase", Route::kController, kRealtime},
    {"Auto", "Linear phase", Route::kAutomation, kRealtime},
    {"4X", "Linear phase", Route::kAutomation, kOffline},
    {"2X", "Minimum phase", Route::kAutomation, kOffline},
    {"8X", "Linear phase", Route::kState, kRealtime},
    {"1X", "Linear phase", Route::kState, kOffline},
    {"Auto", "Minimum phase", Route::kState, kRealtime},
};

std::string latencyCaseName(const ::testing::TestParamInfo<LatencyCase>& info)
{
    static const char* const kRoutes[] = {"Before", "Controller", "Automation", "State"};
    const std::string name = std::string(kRoutes[int(info.param.route)]) + "_" + info.param.oversampling +
                             "_" + info.param.phase + "_" +
                             (info.param.mode == kOffline ? "Offline" : "Realtime");
    std::string out;
    for (char ch : name)
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
            out += ch;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, VSTProductLatencyTest, ::testing::ValuesIn(kLatencyCases),
                         latencyCaseName);

// \name The process context

TEST_F(VSTProductHostTest, TheProcessContextMustCarryTheTempo)
{
    start(&host);
    Ref<IProcessContextRequirements> requirements(query<IProcessContextRequirements>(component));
    ASSERT_TRUE(requirements);
    EXPECT_EQ(requirements->getProcessContextRequirements(), uint32(IProcessContextRequirements::kNeedTempo));
}

// \name Host-visible parameters

TEST_F(VSTProductHostTest, EveryUserControlIsHostVisibleWithTheFirstIdsKept)
{
    start(&host);
    // The ids hosts already saved keep their meaning.
    const std::pair<int32, const char*> kept[] = {{0, "Bypass"},  {1, "Output"}, {2, "Input"},  {3, "Bands"},
                                                  {4, "B1 Freq"}, {8, "B1 Dyn"}, {43, "B8 Dyn"}};
    for (const auto& [id, title] : kept)
    {
        ParameterInfo info{};
        ASSERT_TRUE(infoOf(id, info)) << id;
        EXPECT_EQ(narrow(info.title), title);
    }

    std::set<std::string> titles;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_TRUE(titles.insert(narrow(info.title)).second) << "title twice: " << narrow(info.title);
        if (!(info.flags & ParameterInfo::kIsProgramChange))
        {
            EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate) << narrow(info.title);
        }
    }
    // Formatted: g++ 12 at -O3 reads "B" + to_string as an overflowing copy.
    auto bandTitle = [](int band, const char* field)
    {
        char title[64];
        std::snprintf(title, sizeof title, "B%d %s", band, field);
        return std::string(title);
    };
    for (int band = 1; band <= 24; ++band)
        for (const char* field : {"Freq", "Gain", "BW", "Type", "Dyn", "Threshold", "Ratio", "Knee", "Attack",
                                  "Release", "Sidechain", "Solo"})
            EXPECT_TRUE(titles.count(bandTitle(band, field))) << band << " " << field;
    for (const char* title : {"Oversampling", "Resampling phase", "Compander", "Tube", "Tube mode",
                              "Saturation", "Saturation drive", "Saturation mode", "Saturation preset"})
        EXPECT_TRUE(titles.count(title)) << title;
    // The compander panel's values.
    for (int chain = 1; chain <= 2; ++chain)
        for (const char* field : {"Threshold", "Ratio", "Knee", "Attack", "Release", "Gain", "Inverse"})
            EXPECT_TRUE(titles.count("Comp " + std::to_string(chain) + " " + field)) << chain << " " << field;
    EXPECT_TRUE(titles.count("Compander bypass"));
    // The tube panel's values.
    for (const char* field :
         {"ratio A", "ratio B", "knee A", "knee B", "bias V", "bias I", "gain V", "gain I", "auto gain point",
          "feedback frequency", "feedback invert", "makeup gain"})
        EXPECT_TRUE(titles.count(std::string("Tube ") + field)) << field;
}

struct TextCase
{
    const char* title;
    const char* text;  // a value a user types
    const char* shown; // how the plug-in then shows it
    const char* unit;
};

const TextCase kTexts[] = {
    {"B12 Freq", "1000", "1.00k", "Hz"},     {"B24 Gain", "-6", "-6.0", "dB"},
    {"B3 Threshold", "-40", "-40.0", "dB"},  {"B20 Attack", "20", "20.0", "ms"},
    {"B1 Release", "300", "300", "ms"},      {"B9 Type", "Notch", "Notch", ""},
    {"Oversampling", "4X", "4X", ""},        {"Resampling phase", "Linear phase", "Linear phase", ""},
    {"Saturation mode", "Band", "Band", ""},
};

class VSTProductTextTest : public VSTProductHostTest, public ::testing::WithParamInterface<TextCase>
{
};

// A value typed by a user comes back as the same text after it reached the core,
// so a host's display and automation lanes agree with the editor.
TEST_P(VSTProductTextTest, TypedValuesReachTheCoreAndReadBack)
{
    start(&host);
    const TextCase& c = GetParam();
    const int32 id = paramId(c.title);
    ASSERT_GE(id, 0) << c.title;
    ParameterInfo info{};
    ASSERT_TRUE(infoOf(id, info));
    EXPECT_EQ(narrow(info.units), c.unit);
    const double v = valueOf(id, c.text);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
    ASSERT_EQ(controller->setParamNormalized(ParamID(id), v), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(ParamID(id)), v, 1e-9);
    String128 shown{};
    ASSERT_EQ(
        controller->getParamStringByValue(ParamID(id), controller->getParamNormalized(ParamID(id)), shown),
        kResultOk);
    EXPECT_EQ(narrow(shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(All, VSTProductTextTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// Automation of the oversampling through process reaches the core, and the host
// reads the value back.
TEST_F(VSTProductHostTest, AutomatedOversamplingReachesTheCore)
{
    start(&host);
    const int32 os = paramId("Oversampling");
    ASSERT_GE(os, 0);
    const double v = valueOf(os, "4X");
    processBlocks(2, {{os, v}});
    EXPECT_NEAR(controller->getParamNormalized(ParamID(os)), v, 1e-9);
    String128 shown{};
    ASSERT_EQ(
        controller->getParamStringByValue(ParamID(os), controller->getParamNormalized(ParamID(os)), shown),
        kResultOk);
    EXPECT_EQ(narrow(shown), "4X");
}

// \name Channel layouts

double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

struct LayoutCase
{
    const char* name;
    SpeakerArrangement arrangement;
};

class VSTProductLayoutTest : public VSTProductHostTest, public ::testing::WithParamInterface<LayoutCase>
{
};

// An accepted arrangement is routed whole: every output carries its own input
// (a tone of its own per channel), delayed by the reported latency.
TEST_P(VSTProductLayoutTest, EveryAcceptedOutputCarriesItsInput)
{
    SpeakerArrangement arrangement = GetParam().arrangement;
    tresult accepted = kResultFalse;
    start(&host, kRealtime,
          [&]
          {
              SpeakerArrangement in[2] = {arrangement, SpeakerArr::kStereo};
              SpeakerArrangement out[1] = {arrangement};
              accepted = processor->setBusArrangements(in, 2, out, 1);
          });
    const int channels = SpeakerArr::getChannelCount(arrangement);
    SpeakerArrangement got = 0;
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, got), kResultOk);
    if (accepted != kResultTrue)
    {
        // Refused: what the plug-in offers instead is what it processes.
        EXPECT_NE(got, arrangement);
        return;
    }
    EXPECT_EQ(got, arrangement);
    const size_t n = 8 * kBlock;
    std::vector<std::vector<float>> x(static_cast<size_t>(channels), std::vector<float>(n));
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < n; ++i)
            x[size_t(c)][i] = float(0.25 * std::sin(0.01 * (c + 1) * double(i)));
    const auto y = runChannels(x, channels);
    const size_t latency = processor->getLatencySamples();
    for (int c = 0; c < channels; ++c)
    {
        SCOPED_TRACE(c);
        double worst = 0;
        for (size_t i = n / 2; i < n; ++i)
            worst = std::max(worst, std::fabs(double(y[size_t(c)][i]) - x[size_t(c)][i - latency]));
        EXPECT_GT(rms(y[size_t(c)], n / 2), 0.1);
        EXPECT_LT(worst, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(All, VSTProductLayoutTest,
                         ::testing::Values(LayoutCase{"Stereo", SpeakerArr::kStereo},
                                           LayoutCase{"Quad", SpeakerArr::k40Music},
                                           LayoutCase{"Surround51", SpeakerArr::k51},
                                           LayoutCase{"Surround71", SpeakerArr::k71Cine}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info)
                         { return std::string(info.param.name); });

struct KeyCase
{
    const char* name;
    double main, key; // amplitudes of the 1 kHz tones
    bool cut;
};

class VSTProductKeyTest : public VSTProductHostTest, public ::testing::WithParamInterface<KeyCase>
{
};

// A host that activates the sidechain bus keys a band set to follow the
// sidechain, with no routing edited by hand.
TEST_P(VSTProductKeyTest, ABandKeyedByTheActivatedSidechainFollowsItsLevel)
{
    const KeyCase& c = GetParam();
    start(&host, kRealtime, [&] { ASSERT_EQ(component->activateBus(kAudio, kInput, 1, true), kResultOk); });
    setText("Bands", "1");
    setText("B1 Freq", "1000");
    setText("B1 Dyn", "-12");
    setText("B1 Threshold", "-30");
    setText("B1 Sidechain", "On");
    const size_t n = 48000;
    std::vector<std::vector<float>> x(2, std::vector<float>(n)), k(2, std::vector<float>(n));
    for (size_t i = 0; i < n; ++i)
    {
        const double s = std::sin(2 * 3.14159265358979323846 * 1000 * double(i) / kRate);
        x[0][i] = x[1][i] = float(c.main * s);
        k[0][i] = k[1][i] = float(c.key * s);
    }
    const auto y = runChannels(x, 2, &k);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        const double db = 20 * std::log10(rms(y[size_t(ch)], n / 2) / (c.main / std::sqrt(2.0)));
        EXPECT_GE(db, c.cut ? -12.5 : -0.1);
        EXPECT_LE(db, c.cut ? -6.0 : 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, VSTProductKeyTest,
                         ::testing::Values(KeyCase{"LoudKeyCutsAQuietMain", 0.001, 0.5, true},
                                           KeyCase{"SilentKeyLeavesALoudMain", 0.5, 0.0, false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

// The product's editor in a host's X11 window: its document loads, the main
// window's view is the one child of the host's window, removal leaves none.
TEST_F(VSTProductHostTest, TheEditorOpensInTheHostsWindowAndGoesWithRemoval)
{
    XvfbDisplay x;
    if (!x.display())
        GTEST_SKIP() << x.reason();
    Display* display = x.display();
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 800, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    const auto children = [&]
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, parent, &root, &up, &list, &count) && list)
            XFree(list);
        return count;
    };

    start(&host);
    FakeHostRunLoop loop;
    FakePlugFrame frame(&loop);
    {
        Ref<IPlugView> view(controller->createView(ViewType::kEditor));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(&frame), kResultTrue);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        EXPECT_TRUE(zuntest::eventually([&] { return children() == 1; }, [&] { XSync(display, False); }));
        // Ticks and the host's wheel reach the editor without harm.
        loop.fireTimers();
        loop.pumpFiles();
        EXPECT_EQ(view->onWheel(-1.0f), kResultTrue);
        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(zuntest::eventually([&] { return children() == 0; }, [&] { XSync(display, False); }));
        EXPECT_TRUE(loop.watches.empty());
        EXPECT_TRUE(loop.timers.empty());
        view->setFrame(nullptr);
    }
    XDestroyWindow(display, parent);
}

} // namespace
