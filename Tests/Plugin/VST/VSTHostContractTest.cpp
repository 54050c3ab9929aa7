// What hosts rely on, on the product bundle: restartComponent(kParamValuesChanged)
// only for values the plug-in changed itself (never for the host's own edits,
// once for a program change or a restored state); the bus layout, the bus
// activation, the I/O mode and the processing set-up refused while the component
// is active, with nothing changed; a refused layout replaced whole; and the
// latency a host reads right after a setting arrives (through the controller, a
// program or a state, before activation) is where the audio comes out.
#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

// The lag (0 to 1024) at which y is closest to x over its second half.
size_t bestLag(const std::vector<float>& x, const std::vector<float>& y, double& error)
{
    std::pair<size_t, double> best{0, 1e9};
    for (size_t lag = 0; lag <= 1024; ++lag)
    {
        double worst = 0.0;
        for (size_t i = y.size() / 2; i < y.size() && worst < best.second; ++i)
            worst = std::max(worst, std::fabs(double(y[i]) - x[i - lag]));
        if (worst < best.second)
            best = {lag, worst};
    }
    error = best.second;
    return best.first;
}

struct HostParam
{
    ParamID id = 0;
    int32 steps = 0;
};

class VSTHostContractTest : public ::testing::Test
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
        create();
    }

    void TearDown() override
    {
        release();
        if (factory)
            factory->release();
        if (bundle && bundle->exit)
        {
            EXPECT_TRUE(bundle->exit());
        }
        EXPECT_EQ(handler.refs, 1);
    }

    // A new instance, initialised, with the handler; not set up.
    void create()
    {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(cid),
                                          reinterpret_cast<const char*>(IComponent::iid.toTUID()), &obj),
                  kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(&host), kResultOk);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        ASSERT_TRUE(processor && controller);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        params.clear();
        for (int32 k = 0; k < controller->getParameterCount(); ++k)
        {
            ParameterInfo pi{};
            ASSERT_EQ(controller->getParameterInfo(k, pi), kResultOk);
            if (pi.flags & ParameterInfo::kIsProgramChange)
            {
                programId = pi.id;
                programSteps = pi.stepCount;
            }
            else if (!(pi.flags & ParameterInfo::kIsReadOnly))
                params.push_back(HostParam{pi.id, pi.stepCount});
        }
        ASSERT_GT(params.size(), 40u);
    }

    void release()
    {
        if (!component)
            return;
        if (processing)
            processor->setProcessing(false);
        component->setActive(false);
        controller->setComponentHandler(nullptr);
        component->terminate();
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
        component = nullptr;
        processing = false;
    }

    // setupProcessing, setActive and setProcessing as a host's prepare makes them.
    void prepare(int32 mode = kRealtime)
    {
        ProcessSetup setup{mode, kSample32, kBlock, kRate};
        processMode = mode;
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
        processing = true;
    }

    int32 paramId(const std::string& title)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo pi{};
            if (controller->getParameterInfo(i, pi) == kResultOk && narrow(pi.title) == title)
                return int32(pi.id);
        }
        return -1;
    }

    double valueOf(int32 id, const char* text)
    {
        String128 wide{};
        UString(wide, 128).fromAscii(text);
        ParamValue v = -1.0;
        EXPECT_EQ(controller->getParamValueByString(ParamID(id), wide, v), kResultOk) << text;
        return v;
    }

    // One block of in (silence when empty) on the host's audio thread, with the
    // changes at offset 0; returns the output.
    std::vector<std::vector<float>> block(const std::vector<std::pair<ParamID, double>>& changes = {},
                                          const std::vector<std::vector<float>>* in = nullptr, size_t at = 0)
    {
        Buffers<float> input(2, kBlock), output(2, kBlock);
        if (in)
            for (size_t c = 0; c < 2; ++c)
                std::copy_n((*in)[c].begin() + std::ptrdiff_t(at), kBlock, input.samples[c].begin());
        ParamChanges list;
        for (const auto& [id, value] : changes)
            list.add(id).points.emplace_back(0, value);
        StereoBlock b(input.pointers.data(), output.pointers.data(), kBlock, &list);
        b.data.processMode = processMode;
        audio.run([&] { EXPECT_EQ(processor->process(b.data), kResultOk); });
        return output.samples;
    }

    size_t restartsWith(int32 flag) const
    {
        return size_t(std::count_if(handler.calls.begin(), handler.calls.end(),
                                    [&](const std::string& call) {
                                        return call.rfind("restart ", 0) == 0 &&
                                               (std::stoi(call.substr(8)) & flag) != 0;
                                    }));
    }

    // Where the audio comes out: sines through the instance, the lag that fits.
    size_t measuredLatency()
    {
        const size_t n = 16 * kBlock;
        std::vector<std::vector<float>> x(2, std::vector<float>(n)), y(2, std::vector<float>(n));
        for (auto& channel : x)
            for (size_t i = 0; i < n; ++i)
                channel[i] = float(0.2 * std::sin(0.01 * double(i)) + 0.2 * std::sin(0.0137 * double(i)));
        for (size_t at = 0; at < n; at += kBlock)
        {
            const auto out = block({}, &x, at);
            for (size_t c = 0; c < 2; ++c)
                std::copy(out[c].begin(), out[c].end(), y[c].begin() + std::ptrdiff_t(at));
        }
        double error = 0.0;
        const size_t lag = bestLag(x[0], y[0], error);
        EXPECT_LT(error, 1e-2);
        return lag;
    }

    std::vector<double> values()
    {
        std::vector<double> out;
        for (const HostParam& p : params)
            out.push_back(controller->getParamNormalized(p.id));
        return out;
    }

    std::vector<char> state()
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
    }

    bool restore(std::vector<char> bytes)
    {
        MemoryStream stream(bytes.data(), TSize(bytes.size()));
        return component->setState(&stream) == kResultOk;
    }

    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    TUID cid{};
    ComponentHandler handler;
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    std::vector<HostParam> params;
    ParamID programId = 0;
    int32 programSteps = 0;
    int32 processMode = kRealtime;
    bool processing = false;
    zuntest::AudioThread audio;
};

// \name Restarts for values the plug-in changed itself

// A host playing automation back hands every value to the controller (for its
// own display) and to process(); none of it is news to the host.
TEST_F(VSTHostContractTest, HostAutomationThroughTheControllerAndProcessRaisesNoValueRestart)
{
    prepare();
    block();
    (void)controller->getParamNormalized(0);
    handler.calls.clear();
    std::vector<HostParam> continuous;
    for (const HostParam& p : params)
        if (p.steps == 0)
            continuous.push_back(p);
    ASSERT_GT(continuous.size(), 20u);
    // The controller hears each value some blocks after process() got it, as a
    // host that forwards them from a timer on its main thread; and in step, as a
    // host that sets both at once.
    constexpr int kBlocks = 150;
    const auto value = [](int b, size_t k)
    {
        return 0.5 + 0.45 * std::sin(0.07 * b + 0.9 * double(k));
    };
    for (int lagBlocks : {0, 2})
        for (int b = 0; b < kBlocks; ++b)
        {
            std::vector<std::pair<ParamID, double>> changes;
            for (size_t k = 0; k < continuous.size(); ++k)
                changes.emplace_back(continuous[k].id, value(b, k));
            if (lagBlocks == 0)
                for (const auto& [id, v] : changes)
                    ASSERT_EQ(controller->setParamNormalized(id, v), kResultOk);
            block(changes);
            if (lagBlocks > 0 && b >= lagBlocks)
                for (size_t k = 0; k < continuous.size(); ++k)
                    ASSERT_EQ(controller->setParamNormalized(continuous[k].id, value(b - lagBlocks, k)),
                              kResultOk);
            // The host's display reads the values back between blocks.
            (void)controller->getParamNormalized(continuous[size_t(b) % continuous.size()].id);
        }
    EXPECT_EQ(restartsWith(kParamValuesChanged), 0u);
    // And with the host's audio thread running freely beside its main thread.
    std::atomic<int> played{0};
    std::thread free(
        [&]
        {
            Buffers<float> in(2, kBlock), out(2, kBlock);
            for (int b = 0; b < kBlocks; ++b)
            {
                ParamChanges list;
                for (size_t k = 0; k < continuous.size(); ++k)
                    list.add(continuous[k].id).points.emplace_back(0, value(b, k));
                StereoBlock blk(in.pointers.data(), out.pointers.data(), kBlock, &list);
                processor->process(blk.data);
                played.store(b + 1);
            }
        });
    while (played.load() < kBlocks)
    {
        const int b = played.load();
        for (size_t k = 0; k < continuous.size(); ++k)
            (void)controller->setParamNormalized(continuous[k].id, value(b, k));
        (void)controller->getParamNormalized(continuous[0].id);
    }
    free.join();
    (void)controller->getParamNormalized(continuous[0].id);
    // Nor is any of it the user's edit.
    EXPECT_EQ(std::count_if(handler.calls.begin(), handler.calls.end(),
                            [](const std::string& c) { return c.rfind("perform", 0) == 0; }),
              0);
}

// Every parameter, continuous or not, set by the host through the controller
// while audio runs: a restart comes (once) exactly when the plug-in moved other
// values with it (a selector's preset, a linked value), never otherwise.
TEST_F(VSTHostContractTest, AControllerEditRestartsOnlyWhenItMovedOtherValues)
{
    prepare();
    block();
    std::mt19937 random(124);
    for (size_t k = 0; k < params.size(); ++k)
    {
        const HostParam& p = params[k];
        SCOPED_TRACE(p.id);
        const std::vector<double> before = values();
        double v = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        if (p.steps > 0)
            v = double(std::uniform_int_distribution<int32>(0, p.steps)(random)) / double(p.steps);
        handler.calls.clear();
        ASSERT_EQ(controller->setParamNormalized(p.id, v), kResultOk);
        block({{p.id, v}});
        block();
        const std::vector<double> after = values();
        bool othersMoved = false;
        for (size_t j = 0; j < params.size(); ++j)
            othersMoved = othersMoved || (j != k && std::fabs(after[j] - before[j]) > 1e-12);
        EXPECT_EQ(restartsWith(kParamValuesChanged), othersMoved ? 1u : 0u);
    }
}

// The plug-in's own changes of many values: each is told once, whatever the
// host calls next.
TEST_F(VSTHostContractTest, AProgramChangeAndARestoredStateEachRestartOnce)
{
    prepare();
    block();
    const int32 os = paramId("Oversampling");
    ASSERT_GE(os, 0);
    // A state that differs from the default in many values.
    ASSERT_EQ(controller->setParamNormalized(programId, 1.0 / double(std::max(programSteps, 1))), kResultOk);
    const std::vector<char> other = state();
    ASSERT_EQ(controller->setParamNormalized(programId, 0.0), kResultOk);
    block();

    struct Step
    {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"program",
         [&]
         {
             EXPECT_EQ(controller->setParamNormalized(programId, 2.0 / programSteps), kResultOk);
         }},
        {"another program",
         [&]
         {
             EXPECT_EQ(controller->setParamNormalized(programId, 3.0 / programSteps), kResultOk);
         }},
        {"state",
         [&]
         {
             EXPECT_TRUE(restore(other));
         }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        handler.calls.clear();
        step.run();
        // Told in the call itself.
        EXPECT_EQ(restartsWith(kParamValuesChanged), 1u);
        for (int b = 0; b < 8; ++b)
        {
            block();
            (void)controller->getParamNormalized(ParamID(os));
        }
        EXPECT_EQ(restartsWith(kParamValuesChanged), 1u);
    }
}

// \name Calls allowed only while inactive

TEST_F(VSTHostContractTest, LayoutActivationIoModeAndSetUpAreRefusedWhileActive)
{
    const auto layout = [&]
    {
        std::vector<uint64> out;
        for (BusDirection dir : {kInput, kOutput})
            for (int32 i = 0; i < component->getBusCount(kAudio, dir); ++i)
            {
                SpeakerArrangement a = 0;
                BusInfo info{};
                EXPECT_EQ(processor->getBusArrangement(dir, i, a), kResultTrue);
                EXPECT_EQ(component->getBusInfo(kAudio, dir, i, info), kResultTrue);
                out.push_back(a);
                out.push_back(info.flags);
                out.push_back(uint64(info.channelCount));
            }
        return out;
    };
    ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
    SpeakerArrangement mono[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
    SpeakerArrangement monoOut = SpeakerArr::kMono;

    struct Call
    {
        const char* name;
        std::function<tresult()> run;
    };
    const std::vector<Call> calls = {
        {"setBusArrangements",
         [&]
         {
             return processor->setBusArrangements(mono, 2, &monoOut, 1);
         }},
        {"activateBus",
         [&]
         {
             return component->activateBus(kAudio, kInput, 1, true);
         }},
        {"setIoMode",
         [&]
         {
             return component->setIoMode(kOfflineProcessing);
         }},
        {"setupProcessing",
         [&]
         {
             ProcessSetup other{kRealtime, kSample32, kBlock, 2 * kRate};
             return processor->setupProcessing(other);
         }},
    };
    // Active without processing, then processing.
    prepare();
    const std::vector<uint64> before = layout();
    const uint32 tailBefore = processor->getTailSamples();
    for (bool processingOn : {false, true})
    {
        ASSERT_EQ(processor->setProcessing(processingOn), kResultOk);
        for (const Call& call : calls)
        {
            SCOPED_TRACE(std::string(call.name) + (processingOn ? " while processing" : " while active"));
            EXPECT_EQ(call.run(), kResultFalse);
            EXPECT_EQ(layout(), before);
            EXPECT_EQ(processor->getTailSamples(), tailBefore);
        }
        block();
    }
    // Inactive, every one is taken.
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    processing = false;
    ASSERT_EQ(component->setActive(false), kResultOk);
    for (const Call& call : calls)
    {
        SCOPED_TRACE(call.name);
        EXPECT_NE(call.run(), kResultFalse);
    }
    EXPECT_NE(layout(), before);
}

// A layout the plug-in refuses leaves a whole layout of its own in place: one
// it takes when given back, with the host's buses kept apart from what it names.
TEST_F(VSTHostContractTest, ARefusedLayoutIsReplacedWhole)
{
    const SpeakerArrangement kChoices[] = {
        SpeakerArr::kEmpty,   SpeakerArr::kMono, SpeakerArr::kStereo, SpeakerArr::k30Music,
        SpeakerArr::k40Music, SpeakerArr::k51,   SpeakerArr::k71Cine, SpeakerArr::k71CineFullFront};
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> pick(0, std::size(kChoices) - 1);
    int refused = 0;
    for (int round = 0; round < 60; ++round)
    {
        SpeakerArrangement in[2] = {kChoices[pick(random)], kChoices[pick(random)]};
        SpeakerArrangement out = kChoices[pick(random)];
        const int32 numIns = 1 + round % 2;
        SCOPED_TRACE(testing::Message()
                     << std::hex << in[0] << " " << in[1] << " -> " << out << " ins " << numIns);
        if (processor->setBusArrangements(in, numIns, &out, 1) == kResultTrue)
            continue;
        ++refused;
        std::vector<SpeakerArrangement> gotIn(size_t(component->getBusCount(kAudio, kInput)));
        SpeakerArrangement gotOut = 0;
        for (size_t i = 0; i < gotIn.size(); ++i)
            ASSERT_EQ(processor->getBusArrangement(kInput, int32(i), gotIn[i]), kResultTrue);
        ASSERT_EQ(processor->getBusArrangement(kOutput, 0, gotOut), kResultTrue);
        EXPECT_GE(SpeakerArr::getChannelCount(gotIn[0]), 1);
        EXPECT_EQ(processor->setBusArrangements(gotIn.data(), int32(gotIn.size()), &gotOut, 1), kResultTrue);
        std::vector<SpeakerArrangement> again(gotIn.size());
        for (size_t i = 0; i < again.size(); ++i)
            ASSERT_EQ(processor->getBusArrangement(kInput, int32(i), again[i]), kResultTrue);
        EXPECT_EQ(again, gotIn);
    }
    EXPECT_GT(refused, 10);
    // The instance still processes in the last layout it took.
    SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement stereoOut = SpeakerArr::kStereo;
    ASSERT_EQ(processor->setBusArrangements(stereo, 2, &stereoOut, 1), kResultTrue);
    prepare();
    block();
}

// \name The latency a host reads right after a setting

enum class Road
{
    kController, // setParamNormalized before the host's prepare
    kState,      // setState before the host's prepare
};

struct LatencyCase
{
    const char* oversampling;
    const char* phase;
    Road road;
    int32 mode;
};

class VSTHostLatencyTest : public VSTHostContractTest, public ::testing::WithParamInterface<LatencyCase>
{
};

TEST_P(VSTHostLatencyTest, TheLatencyReadRightAfterTheSettingIsWhereTheAudioLeaves)
{
    const LatencyCase& c = GetParam();
    const int32 os = paramId("Oversampling");
    const int32 phase = paramId("Resampling phase");
    ASSERT_GE(os, 0);
    ASSERT_GE(phase, 0);
    const double osValue = valueOf(os, c.oversampling), phaseValue = valueOf(phase, c.phase);
    std::vector<char> saved;
    if (c.road == Road::kState)
    {
        // The state of another instance that was given the setting.
        ASSERT_EQ(controller->setParamNormalized(ParamID(os), osValue), kResultOk);
        ASSERT_EQ(controller->setParamNormalized(ParamID(phase), phaseValue), kResultOk);
        saved = state();
        release();
        create();
    }
    // A host that read the latency once, as at loading.
    const uint32 first = processor->getLatencySamples();
    handler.calls.clear();
    if (c.road == Road::kController)
    {
        ASSERT_EQ(controller->setParamNormalized(ParamID(os), osValue), kResultOk);
        ASSERT_EQ(controller->setParamNormalized(ParamID(phase), phaseValue), kResultOk);
    }
    else
        ASSERT_TRUE(restore(saved));
    // Told in the call, and true at once.
    const uint32 atOnce = processor->getLatencySamples();
    EXPECT_EQ(restartsWith(kLatencyChanged), atOnce != first ? 1u : 0u) << first << " -> " << atOnce;
    prepare(c.mode);
    const uint32 prepared = processor->getLatencySamples();
    EXPECT_EQ(prepared, atOnce);
    EXPECT_EQ(measuredLatency(), size_t(prepared));
}

std::vector<LatencyCase> latencyCases()
{
    std::vector<LatencyCase> out;
    for (const char* o : {"Auto", "1X", "2X", "4X", "8X"})
        for (const char* p : {"Minimum phase", "Linear phase"})
            for (Road r : {Road::kController, Road::kState})
                out.push_back({o, p, r, (out.size() / 2) % 2 ? kOffline : kRealtime});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, VSTHostLatencyTest, ::testing::ValuesIn(latencyCases()),
                         [](const ::testing::TestParamInfo<LatencyCase>& info)
                         {
                             std::string name =
                                 std::string(info.param.road == Road::kState ? "State_" : "Controller_") +
                                 info.param.oversampling + "_" + info.param.phase + "_" +
                                 (info.param.mode == kOffline ? "Offline" : "Realtime");
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
                                     out += ch;
                             return out;
                         });

// Every program chosen before the host's prepare: the latency read right after
// is told in the call and is the one read at the prepare.
TEST_F(VSTHostContractTest, EveryProgramsLatencyIsTrueRightAfterTheChange)
{
    ASSERT_GT(programSteps, 0);
    for (int32 p = 0; p <= programSteps; ++p)
    {
        SCOPED_TRACE(p);
        const uint32 first = processor->getLatencySamples();
        handler.calls.clear();
        ASSERT_EQ(controller->setParamNormalized(programId, double(p) / double(programSteps)), kResultOk);
        const uint32 atOnce = processor->getLatencySamples();
        EXPECT_EQ(restartsWith(kLatencyChanged), atOnce != first ? 1u : 0u);
        prepare();
        // The programs' own settings are measured against the audio above;
        // here the value read at once must hold at the host's prepare.
        EXPECT_EQ(processor->getLatencySamples(), atOnce);
        release();
        create();
    }
}

} // namespace

namespace
{

// \name The latency told while processing

// While processing, a setting that moves the latency (through the controller,
// a state or a program) is told with restartComponent(kLatencyChanged) in the
// call that brings it, and the latency read then is where the audio leaves once
// the change has played out; the audio catching up tells nothing more.
class VSTHostLatencyWhileProcessingTest : public VSTHostContractTest,
                                          public ::testing::WithParamInterface<LatencyCase>
{
protected:
    // Plays sines until the output is a clean delayed copy at one lag over two
    // windows running (the change's crossfade and hand-over over); that lag.
    size_t settledLatency(size_t& at)
    {
        constexpr size_t kWindow = 8 * kBlock, kMost = 400 * kBlock;
        const auto sines = [](size_t i)
        {
            return float(0.2 * std::sin(0.01 * double(i)) + 0.2 * std::sin(0.0137 * double(i)));
        };
        size_t previous = ~size_t(0);
        for (size_t played = 0; played < kMost; played += kWindow)
        {
            std::vector<std::vector<float>> x(2, std::vector<float>(kWindow)),
                y(2, std::vector<float>(kWindow));
            for (size_t i = 0; i < kWindow; ++i)
                x[0][i] = x[1][i] = sines(at + i);
            for (size_t b = 0; b < kWindow; b += kBlock)
            {
                const auto out = block({}, &x, b);
                std::copy(out[0].begin(), out[0].end(), y[0].begin() + std::ptrdiff_t(b));
            }
            at += kWindow;
            double error = 0.0;
            const size_t lag = bestLag(x[0], y[0], error);
            if (error < 1e-2 && lag == previous)
                return lag;
            previous = error < 1e-2 ? lag : ~size_t(0);
        }
        ADD_FAILURE() << "the output never settled into a delayed copy of the input";
        return previous;
    }
};

TEST_P(VSTHostLatencyWhileProcessingTest, TheLatencyIsToldInTheCallThatBringsTheSetting)
{
    const LatencyCase& c = GetParam();
    const int32 os = paramId("Oversampling");
    const int32 phase = paramId("Resampling phase");
    ASSERT_GE(os, 0);
    ASSERT_GE(phase, 0);
    const bool linear = std::string(c.phase) == "Linear phase";
    // Start from the other phase, so that the change moves the latency.
    const double otherPhase = valueOf(phase, linear ? "Minimum phase" : "Linear phase");
    const double osValue = valueOf(os, c.oversampling), phaseValue = valueOf(phase, c.phase);
    std::vector<char> saved;
    if (c.road == Road::kState)
    {
        ASSERT_EQ(controller->setParamNormalized(ParamID(os), osValue), kResultOk);
        ASSERT_EQ(controller->setParamNormalized(ParamID(phase), phaseValue), kResultOk);
        saved = state();
        release();
        create();
    }
    ASSERT_EQ(controller->setParamNormalized(ParamID(phase), otherPhase), kResultOk);
    prepare(c.mode);
    size_t at = 0;
    const uint32 before = processor->getLatencySamples();
    EXPECT_EQ(settledLatency(at), size_t(before));

    handler.calls.clear();
    if (c.road == Road::kController)
    {
        ASSERT_EQ(controller->setParamNormalized(ParamID(os), osValue), kResultOk);
        ASSERT_EQ(controller->setParamNormalized(ParamID(phase), phaseValue), kResultOk);
    }
    else
        ASSERT_TRUE(restore(saved));
    EXPECT_EQ(restartsWith(kLatencyChanged), 1u);
    const uint32 told = processor->getLatencySamples();
    EXPECT_NE(told, before);
    EXPECT_EQ(settledLatency(at), size_t(told));
    // A main-thread call after the audio caught up: nothing more to tell.
    (void)controller->getParamNormalized(ParamID(os));
    EXPECT_EQ(restartsWith(kLatencyChanged), 1u);
    EXPECT_EQ(processor->getLatencySamples(), told);
}

std::vector<LatencyCase> whileProcessingCases()
{
    std::vector<LatencyCase> out;
    for (const char* o : {"1X", "2X", "4X", "8X"})
        for (const char* p : {"Minimum phase", "Linear phase"})
            for (Road r : {Road::kController, Road::kState})
                out.push_back({o, p, r, (out.size() / 2) % 2 ? kOffline : kRealtime});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, VSTHostLatencyWhileProcessingTest,
                         ::testing::ValuesIn(whileProcessingCases()),
                         [](const ::testing::TestParamInfo<LatencyCase>& info)
                         {
                             std::string name =
                                 std::string(info.param.road == Road::kState ? "State_" : "Controller_") +
                                 info.param.oversampling + "_" + info.param.phase + "_" +
                                 (info.param.mode == kOffline ? "Offline" : "Realtime");
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
                                     out += ch;
                             return out;
                         });

// A program that moves the latency, chosen while processing: told in the call.
TEST_F(VSTHostContractTest, AProgramChosenWhileProcessingTellsItsLatencyInTheCall)
{
    ASSERT_GT(programSteps, 0);
    prepare();
    (void)block();
    const uint32 first = processor->getLatencySamples();
    bool moved = false;
    for (int32 p = 0; p <= programSteps; ++p)
    {
        SCOPED_TRACE(p);
        const uint32 before = processor->getLatencySamples();
        handler.calls.clear();
        ASSERT_EQ(controller->setParamNormalized(programId, double(p) / double(programSteps)), kResultOk);
        const uint32 told = processor->getLatencySamples();
        EXPECT_EQ(restartsWith(kLatencyChanged), told != before ? 1u : 0u);
        moved = moved || told != first;
        for (int k = 0; k < 4; ++k)
            (void)block();
    }
    EXPECT_TRUE(moved) << "no program moved the latency";
}

} // namespace
