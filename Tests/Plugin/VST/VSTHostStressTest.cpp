// The product's bundle driven through host sequences that once crashed hosts:
// random sample-accurate automation of every parameter at any block size, rate
// and sample type; every parameter at one value in the first block; states,
// presets, band counts and oversampling changed from another thread while audio
// runs; two instances at once. Memory faults are the sanitizers' to report (the
// test command builds this with AddressSanitizer, scripts/tsan.sh with
// ThreadSanitizer); what the test itself checks is what a host sees: every
// process() call succeeds and writes a finite sample to every frame it was
// given, and no setting change leaves a block silent.
#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRESS_SANITIZED 1
#endif
// Seconds of audio per automation case: sanitized builds run many times slower
// through the same paths.
#ifdef STRESS_SANITIZED
constexpr double kSeconds = 0.4;
#else
constexpr double kSeconds = 2.0;
#endif

// The output value the host leaves in its buffers before each call: a frame the
// plug-in did not write keeps it.
constexpr float kUnwritten = 1234.5f;

struct Param
{
    ParamID id = 0;
    std::string title;
    int32 steps = 0;
};

// One instance as a host makes it; given back in the destructor.
class Instance
{
public:
    Instance(IPluginFactory* factory, const TUID cid, FUnknown* host, int32 sampleSize, int32 maxBlock,
             double rate)
        : m_sampleSize(sampleSize)
        , m_maxBlock(maxBlock)
    {
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(cid),
                                    reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                    &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        ok = component->initialize(host) == kResultOk;
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        ok = ok && processor && controller;
        if (!ok)
            return;
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
        ok = processor->canProcessSampleSize(sampleSize) == kResultOk &&
             processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
             processor->setProcessing(true) == kResultOk;
        for (int32 k = 0; ok && k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(k, info) != kResultOk ||
                (info.flags & ParameterInfo::kIsReadOnly))
                continue;
            params.push_back(Param{info.id, narrow(info.title), info.stepCount});
        }
        m_in32.assign(2, std::vector<float>(size_t(maxBlock)));
        m_out32.assign(2, std::vector<float>(size_t(maxBlock)));
        m_in64.assign(2, std::vector<double>(size_t(maxBlock)));
        m_out64.assign(2, std::vector<double>(size_t(maxBlock)));
    }
    ~Instance()
    {
        if (!component)
            return;
        if (ok)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        component->terminate();
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The id of the parameter with that title, or -1.
    int64_t idOf(const std::string& title) const
    {
        for (const Param& p : params)
            if (p.title == title)
                return p.id;
        return -1;
    }

    // One block of `frames` frames of noise with the host's changes; false when
    // process() fails or leaves an output frame unwritten or not finite.
    bool process(int32 frames, IParameterChanges* changes, std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        float* in32[2];
        float* out32[2];
        double* in64[2];
        double* out64[2];
        for (size_t c = 0; c < 2; ++c)
        {
            for (int32 s = 0; s < frames; ++s)
            {
                m_in32[c][size_t(s)] = noise(random);
                m_in64[c][size_t(s)] = m_in32[c][size_t(s)];
                m_out32[c][size_t(s)] = kUnwritten;
                m_out64[c][size_t(s)] = kUnwritten;
            }
            in32[c] = m_in32[c].data();
            out32[c] = m_out32[c].data();
            in64[c] = m_in64[c].data();
            out64[c] = m_out64[c].data();
        }
        if (m_sampleSize == kSample32)
        {
            in.channelBuffers32 = in32;
            out.channelBuffers32 = out32;
        }
        else
        {
            in.channelBuffers64 = in64;
            out.channelBuffers64 = out64;
        }
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = m_sampleSize;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
        m_lastFrames = frames;
        if (processor->process(data) != kResultOk)
            return false;
        for (size_t c = 0; c < 2; ++c)
            for (int32 s = 0; s < frames; ++s)
            {
                const double v =
                    m_sampleSize == kSample32 ? double(m_out32[c][size_t(s)]) : m_out64[c][size_t(s)];
                if (v == double(kUnwritten))
                    return false;
                if (!std::isfinite(v))
                {
                    ADD_FAILURE() << "non-finite output, channel " << c << " frame " << s;
                    return false;
                }
            }
        return true;
    }

    int32 maxBlock() const { return m_maxBlock; }
    // The largest output sample of the last block.
    double lastPeak() const
    {
        double peak = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (int32 s = 0; s < m_lastFrames; ++s)
                peak = std::max(peak, m_sampleSize == kSample32 ? double(std::fabs(m_out32[c][size_t(s)]))
                                                                : std::fabs(m_out64[c][size_t(s)]));
        return peak;
    }

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    std::vector<Param> params;
    bool ok = false;

private:
    int32 m_sampleSize;
    int32 m_maxBlock;
    int32 m_lastFrames = 0;
    std::vector<std::vector<float>> m_in32, m_out32;
    std::vector<std::vector<double>> m_in64, m_out64;
};

// The host's random automation of one block: each parameter moves with
// probability `share`, at one to three sample-accurate points (a stepped
// parameter jumps between its steps, which rebuilds processes).
void randomChanges(const Instance& i, int32 frames, double share, std::mt19937& random, ParamChanges& list)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int32> offset(0, frames - 1);
    for (const Param& p : i.params)
    {
        if (unit(random) >= share)
            continue;
        ParamQueue& q = list.add(p.id);
        const int points = 1 + int(unit(random) * 3.0);
        std::vector<int32> at;
        for (int k = 0; k < points; ++k)
            at.push_back(offset(random));
        std::sort(at.begin(), at.end());
        for (int32 s : at)
        {
            double v = unit(random);
            if (p.steps > 0)
                v = std::round(v * p.steps) / p.steps;
            q.points.emplace_back(s, v);
        }
    }
}

// Every parameter to v at sample 0.
void everyParameterAt(const Instance& i, double v, ParamChanges& list)
{
    for (const Param& p : i.params)
        list.add(p.id).points.emplace_back(0, v);
}

std::vector<char> stateOf(Instance& i)
{
    MemoryStream stream;
    EXPECT_EQ(i.component->getState(&stream), kResultOk);
    return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
}

bool loadState(Instance& i, const std::vector<char>& bytes)
{
    MemoryStream stream(const_cast<char*>(bytes.data()), TSize(bytes.size()));
    const bool ok = i.component->setState(&stream) == kResultOk;
    MemoryStream again(const_cast<char*>(bytes.data()), TSize(bytes.size()));
    i.controller->setComponentState(&again);
    return ok;
}

class VSTHostStressTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { loadSuiteBundle(ZUN_PRODUCT_BUNDLE, s_bundle, s_factory, s_cid); }
    static void TearDownTestSuite() { unloadSuiteBundle(s_bundle, s_factory); }
    void SetUp() override { ASSERT_NE(s_factory, nullptr) << s_bundle->error; }

    std::unique_ptr<Instance> make(int32 sampleSize, int32 maxBlock, double rate)
    {
        auto i = std::make_unique<Instance>(s_factory, s_cid, &m_host, sampleSize, maxBlock, rate);
        EXPECT_TRUE(i->ok);
        EXPECT_FALSE(i->params.empty());
        return i;
    }

    // Main-thread edits a host makes while audio runs: a state load, a preset,
    // the band count, oversampling and its phase.
    static void mainThreadEdits(std::vector<Instance*> targets, const std::vector<std::vector<char>>& states,
                                uint32_t seed, const std::atomic<bool>& stop)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const Instance& first = *targets[0];
        const int64_t edited[] = {first.idOf("Bands"), first.idOf("Oversampling"),
                                  first.idOf("Resampling phase")};
        int64_t program = -1;
        for (int32 k = 0; k < first.controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (first.controller->getParameterInfo(k, info) == kResultOk &&
                (info.flags & ParameterInfo::kIsProgramChange))
                program = info.id;
        }
        for (int round = 0; !stop.load(); ++round)
            for (Instance* i : targets)
            {
                const int what = round % 3;
                if (what == 0)
                    EXPECT_TRUE(loadState(*i, states[size_t(unit(random) * double(states.size()))]));
                else if (what == 1 && program >= 0)
                    i->controller->setParamNormalized(ParamID(program), unit(random));
                else
                    for (int64_t id : edited)
                        if (id >= 0)
                            i->controller->setParamNormalized(ParamID(id), unit(random));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
    }

    // Random blocks with random automation on the calling thread until `blocks`
    // ran; false at the first failed block.
    static bool runRandom(Instance& i, int blocks, double share, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32> size(1, i.maxBlock());
        for (int b = 0; b < blocks; ++b)
        {
            const int32 frames = size(random);
            ParamChanges list;
            randomChanges(i, frames, share, random, list);
            if (!i.process(frames, &list, random))
                return false;
        }
        return true;
    }

    static LoadedBundle* s_bundle;
    static IPluginFactory* s_factory;
    static TUID s_cid;
    HostApplication m_host;
};

LoadedBundle* VSTHostStressTest::s_bundle = nullptr;
IPluginFactory* VSTHostStressTest::s_factory = nullptr;
TUID VSTHostStressTest::s_cid = {};

struct AutomationCase
{
    uint32_t seed;
    int32 sampleSize;
    int32 maxBlock;
    double rate;
};

class VSTHostAutomationTest : public VSTHostStressTest, public ::testing::WithParamInterface<AutomationCase>
{
};

const AutomationCase kAutomationCases[] = {{1, kSample32, 64, 44100.0},    {2, kSample64, 64, 44100.0},
                                           {3, kSample32, 4096, 192000.0}, {4, kSample64, 1, 48000.0},
                                           {5, kSample32, 512, 88200.0},   {6, kSample64, 4096, 176400.0},
                                           {7, kSample32, 333, 96000.0},   {8, kSample64, 2048, 48000.0},
                                           {9, kSample32, 7, 44100.0},     {10, kSample64, 1024, 96000.0}};

TEST_P(VSTHostAutomationTest, RandomSampleAccurateAutomationOfEveryParameter)
{
    const AutomationCase& c = GetParam();
    auto i = make(c.sampleSize, c.maxBlock, c.rate);
    ASSERT_TRUE(i->ok);
    // A block of one frame carries fewer changes, or the case would only rebuild.
    const double share = std::min(0.3, 4.0 * c.maxBlock / 4096.0 + 0.002);
    const int blocks = std::max(8, int(kSeconds * c.rate / (0.5 * (c.maxBlock + 1))));
    EXPECT_TRUE(runRandom(*i, std::min(blocks, 3000), share, c.seed));
}

INSTANTIATE_TEST_SUITE_P(Hosts, VSTHostAutomationTest, ::testing::ValuesIn(kAutomationCases));

// A host's parameter fuzz leaves every parameter at one value before audio
// starts; processing then takes them all in its first block.
TEST_F(VSTHostStressTest, EveryParameterAtOneValueInTheFirstBlock)
{
    std::vector<double> values;
    for (int k = 0; k <= 16; ++k)
        values.push_back(k / 16.0);
    for (double v : {0.5131, 0.513, 0.654, 0.7943, 0.8022})
        values.push_back(v);
    for (double v : values)
    {
        SCOPED_TRACE("every parameter at " + std::to_string(v));
        auto i = make(kSample32, 64, 44100.0);
        ASSERT_TRUE(i->ok);
        std::mt19937 random(7);
        ParamChanges first;
        everyParameterAt(*i, v, first);
        ASSERT_TRUE(i->process(64, &first, random));
        for (int b = 0; b < 24; ++b)
            ASSERT_TRUE(i->process(b % 3 == 0 ? 64 : 29, nullptr, random)) << "block " << b;
        // The same again mid-stream, and back.
        ParamChanges again;
        everyParameterAt(*i, 1.0 - v, again);
        ASSERT_TRUE(i->process(64, &again, random));
        ASSERT_TRUE(runRandom(*i, 8, 0.05, 11));
    }
}

// States, presets, band counts and oversampling from the main thread (the
// test's own, which made the instance) while an audio thread runs random
// automation on the same instance.
TEST_F(VSTHostStressTest, MainThreadEditsWhileProcessing)
{
    struct Setup
    {
        int32 sampleSize;
        int32 maxBlock;
        double rate;
    };
    for (const Setup& s :
         {Setup{kSample32, 64, 44100.0}, Setup{kSample64, 512, 48000.0}, Setup{kSample32, 4096, 96000.0}})
    {
        auto i = make(s.sampleSize, s.maxBlock, s.rate);
        ASSERT_TRUE(i->ok);
        std::vector<std::vector<char>> states{stateOf(*i)};
        {
            auto other = make(s.sampleSize, s.maxBlock, s.rate);
            std::mt19937 random(3);
            for (double v : {0.654, 0.25})
            {
                ParamChanges list;
                everyParameterAt(*other, v, list);
                ASSERT_TRUE(other->process(64, &list, random));
                states.push_back(stateOf(*other));
            }
        }
        std::atomic<bool> stop{false};
        std::atomic<bool> ok{false};
        std::thread audio(
            [&]
            {
                ok = runRandom(*i, kSeconds > 1.0 ? 1500 : 300, 0.01, 17);
                stop.store(true);
            });
        mainThreadEdits({i.get()}, states, 5, stop);
        audio.join();
        EXPECT_TRUE(ok.load());
    }
}

// Every setting that rebuilds part of the graph, changed while noise plays (512
// frames, 48 kHz, on an audio thread): by automation in process() or through
// the controller, with a host that calls the main thread after every block and
// with one that never does. Each change fades over from the old setting to the
// new one; no whole block comes out silent on the way.
TEST_F(VSTHostStressTest, SettingChangesNeverSilenceABlock)
{
    struct Change
    {
        const char* title;
        double value;
    };
    // Oversampling: Auto, 1X, 2X, 4X, 8X at 0, 1/4 .. 1.
    const Change changes[] = {{"Oversampling", 0.5},  {"Oversampling", 1.0},     {"Resampling phase", 1.0},
                              {"Oversampling", 0.25}, {"Resampling phase", 0.0}, {"Oversampling", 0.75},
                              {"Bands", 12.0 / 24},   {"Resampling phase", 1.0}, {"Oversampling", 0.0},
                              {"B1 Type", 0.5},       {"Bands", 3.0 / 24},       {"Oversampling", 0.25}};
    zuntest::AudioThread audio;
    for (const bool automated : {true, false})
        for (const bool attended : {true, false})
        {
            SCOPED_TRACE(std::string(automated ? "automated" : "through the controller") +
                         (attended ? ", main thread after every block" : ", no main-thread call"));
            auto i = make(kSample64, 512, 48000.0);
            ASSERT_TRUE(i->ok);
            std::mt19937 random(31);
            int silent = 0;
            const auto blocks = [&](int n, ParamChanges* first)
            {
                for (int b = 0; b < n; ++b)
                {
                    bool ok = false;
                    audio.run([&] { ok = i->process(512, b == 0 ? first : nullptr, random); });
                    ASSERT_TRUE(ok);
                    silent += i->lastPeak() < 1e-6;
                    if (attended)
                        (void)i->controller->getParamNormalized(0);
                }
            };
            blocks(16, nullptr);
            ASSERT_EQ(silent, 0);
            for (const Change& c : changes)
            {
                const int64_t id = i->idOf(c.title);
                ASSERT_GE(id, 0) << c.title;
                ParamChanges list;
                if (automated)
                    list.add(ParamID(id)).points.emplace_back(0, c.value);
                else
                    i->controller->setParamNormalized(ParamID(id), c.value);
                // Past the longest wait for the main thread and the fades.
                blocks(24, &list);
                EXPECT_EQ(silent, 0) << "after " << c.title << " to " << c.value;
                silent = 0;
            }
        }
}

// Two instances on two audio threads while the main thread loads states and
// changes settings in both.
TEST_F(VSTHostStressTest, TwoInstancesAtOnce)
{
    auto a = make(kSample32, 256, 48000.0);
    auto b = make(kSample64, 128, 44100.0);
    ASSERT_TRUE(a->ok && b->ok);
    std::vector<std::vector<char>> states{stateOf(*a)};
    {
        std::mt19937 random(9);
        ParamChanges list;
        everyParameterAt(*b, 0.513, list);
        ASSERT_TRUE(b->process(64, &list, random));
        states.push_back(stateOf(*b));
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> okA{false}, okB{false};
    const int blocks = kSeconds > 1.0 ? 1200 : 250;
    std::atomic<int> running{2};
    std::thread audioA(
        [&]
        {
            okA = runRandom(*a, blocks, 0.02, 21);
            if (--running == 0)
                stop.store(true);
        });
    std::thread audioB(
        [&]
        {
            okB = runRandom(*b, blocks, 0.02, 22);
            if (--running == 0)
                stop.store(true);
        });
    mainThreadEdits({a.get(), b.get()}, states, 23, stop);
    audioA.join();
    audioB.join();
    EXPECT_TRUE(okA.load());
    EXPECT_TRUE(okB.load());
}

} // namespace
