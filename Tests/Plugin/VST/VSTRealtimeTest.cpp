// The product's bundle under a real-time checker: what process() does on the
// host's audio thread (system allocations, frees, blocking locks), driven through
// the VST3 interface as a host drives it, with the main thread busy meanwhile.
#include "HostAudioThread.h"
#include "VSTFixture.h"

#include "Support/RealtimeCheck.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;
using zuntest::CRealtimeCheck;
using zuntest::CRealtimeCounts;
using zuntest::CRealtimeScope;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Sanitized builds run many times slower; the paths are the same.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBlocks = 300;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kBlocks = 300;
#else
constexpr int kBlocks = 2000;
#endif
#else
constexpr int kBlocks = 2000;
#endif
constexpr int kWarmUp = 40;

// One instance of the product, started as a host starts it (64-bit samples).
struct Instance
{
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    // Host-visible parameters a host automates: every one but the program list.
    std::vector<ParamID> automatable;
    std::vector<double> initial;
    std::vector<bool> stepped;
};

// What the host does each block.
enum class Automation
{
    kNone,
    // Every automatable parameter gets a point each block: continuous ones move a
    // little around their start, stepped ones repeat their value (a change of a
    // stepped value rebuilds processes, which is another path).
    kEveryParameter,
};

using zuntest::AudioThread;

class VSTRealtimeTest : public ::testing::Test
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
        for (Instance& i : instances)
        {
            i.component->setActive(false);
            i.component->terminate();
            i.processor = {};
            i.controller = {};
            EXPECT_EQ(i.component->release(), 0u);
        }
        instances.clear();
        if (factory)
            factory->release();
        if (bundle && bundle->exit)
        {
            EXPECT_TRUE(bundle->exit());
        }
    }

    // beforeActive runs between initialize and setActive (bus activation).
    Instance& start(const std::function<void(Instance&)>& beforeActive = {})
    {
        instances.emplace_back();
        Instance& i = instances.back();
        void* obj = nullptr;
        EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(cid),
                                          reinterpret_cast<const char*>(IComponent::iid.toTUID()), &obj),
                  kResultOk);
        i.component = static_cast<IComponent*>(obj);
        EXPECT_EQ(i.component->initialize(&host), kResultOk);
        i.processor = Ref<IAudioProcessor>(query<IAudioProcessor>(i.component));
        i.controller = Ref<IEditController>(query<IEditController>(i.component));
        ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
        EXPECT_EQ(i.processor->setupProcessing(setup), kResultOk);
        if (beforeActive)
            beforeActive(i);
        EXPECT_EQ(i.component->setActive(true), kResultOk);
        EXPECT_EQ(i.processor->setProcessing(true), kResultOk);
        for (int32 k = 0; k < i.controller->getParameterCount(); ++k)
        {
            ParameterInfo p{};
            if (i.controller->getParameterInfo(k, p) != kResultOk ||
                (p.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsReadOnly)))
                continue;
            // A value the core rounds is a stepped one (hosts see most as continuous).
            const double v = i.controller->getParamNormalized(p.id);
            const double probe = v < 0.5 ? v + 0.0123 : v - 0.0123;
            i.controller->setParamNormalized(p.id, probe);
            const bool stepped = std::fabs(i.controller->getParamNormalized(p.id) - probe) > 1e-9;
            i.controller->setParamNormalized(p.id, v);
            i.automatable.push_back(p.id);
            i.initial.push_back(v);
            i.stepped.push_back(stepped);
        }
        return i;
    }

    // The host's value of automatable parameter k in block b.
    static double automated(const Instance& i, size_t k, int b)
    {
        if (i.stepped[k])
            return i.initial[k];
        return std::clamp(i.initial[k] + 0.02 * std::sin(0.1 * b + double(k)), 0.0, 1.0);
    }

    // The host's changes for block b; atStart puts every point at sample 0.
    static void fill(const Instance& i, Automation automation, int b, ParamChanges& list,
                     bool atStart = false)
    {
        if (automation == Automation::kNone)
            return;
        for (size_t k = 0; k < i.automatable.size(); ++k)
            list.add(i.automatable[k])
                .points.emplace_back(atStart ? 0 : int32(k % kBlock), automated(i, k, b));
    }

    // Runs blocks of a quiet tone through the instance on the calling thread, the
    // checker armed around process() only (the host's own buffers and lists are
    // built outside it) from block `armFrom` on; out receives the left output.
    static void run(Instance& i, Automation automation, int from, int count, int armFrom,
                    std::vector<double>* left = nullptr, bool atStart = false)
    {
        Buffers<double> in(2, kBlock), out(2, kBlock);
        for (int b = from; b < from + count; ++b)
        {
            for (auto& channel : in.samples)
                for (int s = 0; s < kBlock; ++s)
                    channel[size_t(s)] = 0.1 * std::sin(0.05 * (b * kBlock + s));
            ParamChanges list;
            fill(i, automation, b, list, atStart);
            StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock, &list);
            if (b >= armFrom)
            {
                CRealtimeScope armed;
                i.processor->process(block.data);
            }
            else
                i.processor->process(block.data);
            if (left)
                left->insert(left->end(), out.samples[0].begin(), out.samples[0].end());
        }
    }

    // Warm-up blocks unarmed, then kBlocks armed, on one audio thread of its own
    // (its first blocks make the thread's own storage of the bundle, as on a
    // host's audio thread); returns what the checker saw.
    CRealtimeCounts measure(Instance& i, Automation automation)
    {
        std::thread audio(
            [&]
            {
                run(i, automation, 0, kWarmUp, kWarmUp);
                CRealtimeCheck::reset();
                run(i, automation, kWarmUp, kBlocks, kWarmUp);
            });
        audio.join();
        return CRealtimeCheck::counts();
    }

    // Zero of everything this build can see, and the test goes on.
    static void expectNoneSeen(const CRealtimeCounts& c, const char* what)
    {
        std::printf("[realtime] %s: allocations %llu, frees %llu, blocking locks %llu\n", what,
                    static_cast<unsigned long long>(c.allocations), static_cast<unsigned long long>(c.frees),
                    static_cast<unsigned long long>(c.locks));
        EXPECT_EQ(c.locks, 0u) << what << ": " << CRealtimeCheck::report();
        if (!CRealtimeCheck::allocationsVisible())
            return;
        EXPECT_EQ(c.allocations, 0u) << what << ": " << CRealtimeCheck::report();
        EXPECT_EQ(c.frees, 0u) << what << ": " << CRealtimeCheck::report();
    }

    // Zero of everything this build can see; says what the build cannot.
    static void expectNone(const CRealtimeCounts& c, const char* what)
    {
        std::printf("[realtime] %s: allocations %llu, frees %llu, blocking locks %llu\n", what,
                    static_cast<unsigned long long>(c.allocations), static_cast<unsigned long long>(c.frees),
                    static_cast<unsigned long long>(c.locks));
        EXPECT_EQ(c.locks, 0u) << CRealtimeCheck::report();
        std::string reason;
        if (!CRealtimeCheck::allocationsVisible(&reason))
        {
            GTEST_SKIP() << "locks checked; allocations not: " << reason;
        }
        EXPECT_EQ(c.allocations, 0u) << CRealtimeCheck::report();
        EXPECT_EQ(c.frees, 0u) << CRealtimeCheck::report();
    }

    // The id of the host-visible parameter with that title (0 and a failure when none).
    static ParamID idOf(Instance& i, const char* title)
    {
        for (int32 k = 0; k < i.controller->getParameterCount(); ++k)
        {
            ParameterInfo p{};
            if (i.controller->getParameterInfo(k, p) != kResultOk)
                continue;
            std::string text;
            for (int c = 0; c < 128 && p.title[c]; ++c)
                text.push_back(char(p.title[c]));
            if (text == title)
                return p.id;
        }
        ADD_FAILURE() << "no parameter titled " << title;
        return 0;
    }

    // Sets a parameter from the main thread by its display text.
    static void setText(Instance& i, const char* title, const char* text)
    {
        const ParamID id = idOf(i, title);
        String128 wide{};
        UString(wide, 128).fromAscii(text);
        ParamValue v = -1.0;
        ASSERT_EQ(i.controller->getParamValueByString(id, wide, v), kResultOk) << title << " " << text;
        ASSERT_EQ(i.controller->setParamNormalized(id, v), kResultOk) << title;
    }

    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    TUID cid{};
    std::list<Instance> instances; // stable addresses: tests hold references
};

// The checker itself: it must see what it is meant to see, with the stack.
TEST(RealtimeCheckTest, SeesAllocationsAndLocksOnArmedThreadsOnly)
{
    std::mutex m;
    CRealtimeCheck::reset();
    {
        std::lock_guard<std::mutex> unarmed(m);
        delete new std::vector<int>(100);
    }
    EXPECT_EQ(CRealtimeCheck::counts().locks, 0u);
    EXPECT_EQ(CRealtimeCheck::counts().allocations, 0u);
    {
        CRealtimeScope armed;
        std::lock_guard<std::mutex> guard(m);
    }
    EXPECT_EQ(CRealtimeCheck::counts().locks, 1u);
    EXPECT_NE(CRealtimeCheck::firstOffence().find("pthread_mutex_lock"), std::string::npos)
        << CRealtimeCheck::firstOffence();
    {
        // Through volatile pointers: a compiler may drop a new-expression whose
        // block nobody reads.
        void* (*volatile allocate)(std::size_t) = &::operator new;
        void (*volatile release)(void*) noexcept = &::operator delete;
        void* (*volatile heap)(std::size_t) = &std::malloc;
        void (*volatile unheap)(void*) = &std::free;
        CRealtimeScope armed;
        release(allocate(400));
        unheap(heap(64));
    }
    std::string reason;
    if (!CRealtimeCheck::allocationsVisible(&reason))
    {
        GTEST_SKIP() << reason;
    }
    EXPECT_GE(CRealtimeCheck::counts().allocations, 2u);
    EXPECT_GE(CRealtimeCheck::counts().frees, 2u);
    // The first offence stays the lock, with its stack.
    const std::string first = CRealtimeCheck::firstOffence();
    EXPECT_EQ(first.rfind("pthread_mutex_lock", 0), 0u) << first;
    EXPECT_NE(first.find("#3 "), std::string::npos) << first;
}

TEST_F(VSTRealtimeTest, SteadyBlocksNeitherAllocateNorLock)
{
    Instance& i = start();
    expectNone(measure(i, Automation::kNone), "steady blocks");
}

TEST_F(VSTRealtimeTest, HostAutomationOfEveryParameterNeitherAllocatesNorLocks)
{
    Instance& i = start();
    ASSERT_GT(i.automatable.size(), 250u);
    expectNone(measure(i, Automation::kEveryParameter), "every parameter automated");
}

// Automation written straight into the audio side sounds as it did when it went
// through the main side's change path: the same values set by the main thread
// before each block (the path every main-thread change takes, queued for the
// block's start) give the same output as the host's points at each block's start.
// Two instances differ by their anti-denormal noise alone (about 1e-13), hence
// 64-bit samples and the 1e-9 bound.
TEST_F(VSTRealtimeTest, HostAutomationSoundsAsTheSameChangesFromTheMainThread)
{
    Instance& viaHost = start();
    Instance& viaMain = start();
    ASSERT_EQ(viaHost.automatable.size(), viaMain.automatable.size());
    constexpr int kRenderBlocks = 120;
    std::vector<double> a, b;
    std::thread audio(
        [&] { run(viaHost, Automation::kEveryParameter, 0, kRenderBlocks, kRenderBlocks, &a, true); });
    audio.join();
    for (int block = 0; block < kRenderBlocks; ++block)
    {
        for (size_t k = 0; k < viaMain.automatable.size(); ++k)
            viaMain.controller->setParamNormalized(viaMain.automatable[k], automated(viaMain, k, block));
        std::thread one([&] { run(viaMain, Automation::kNone, block, 1, kRenderBlocks, &b); });
        one.join();
    }
    ASSERT_EQ(a.size(), b.size());
    double energy = 0.0, worst = 0.0;
    for (size_t s = 0; s < a.size(); ++s)
    {
        energy += a[s] * a[s];
        worst = std::max(worst, std::fabs(a[s] - b[s]));
    }
    EXPECT_GT(energy, 1.0) << "the render must carry signal";
    EXPECT_LE(worst, 1e-9);
    // The host reads back what it automated once the main thread has run.
    for (size_t k = 0; k < viaHost.automatable.size(); ++k)
        EXPECT_NEAR(viaHost.controller->getParamNormalized(viaHost.automatable[k]),
                    viaMain.controller->getParamNormalized(viaMain.automatable[k]), 1e-12)
            << viaHost.automatable[k];
}

// Two instances automated on audio threads of their own while the main thread
// reads and restores their states and sets host values: the audio threads stay
// free of allocations and locks (ThreadSanitizer also watches the values both
// sides share).
TEST_F(VSTRealtimeTest, TwoInstancesStayRealtimeWhileTheMainThreadRestoresStates)
{
    Instance* both[2] = {&start(), &start()};
    std::atomic<bool> done{false};
    auto audioThread = [&](Instance& i)
    {
        run(i, Automation::kEveryParameter, 0, kWarmUp, kWarmUp);
        int b = kWarmUp;
        while (!done.load())
        {
            run(i, Automation::kEveryParameter, b, 8, 0);
            b += 8;
        }
    };
    std::thread first(audioThread, std::ref(*both[0]));
    std::thread second(audioThread, std::ref(*both[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CRealtimeCheck::reset();
    for (int round = 0; round < 12; ++round)
        for (Instance* i : both)
        {
            auto* stream = new MemoryStream;
            EXPECT_EQ(i->component->getState(stream), kResultOk);
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            EXPECT_EQ(i->component->setState(stream), kResultOk);
            stream->release();
            const size_t k = size_t(round * 37) % i->automatable.size();
            i->controller->setParamNormalized(i->automatable[k], automated(*i, k, round + 3));
            (void)i->controller->getParamNormalized(i->automatable[(k + 1) % i->automatable.size()]);
        }
    done.store(true);
    first.join();
    second.join();
    expectNone(CRealtimeCheck::counts(), "two instances, states restored meanwhile");
}

// Changes that rebuild part of the graph on the audio thread (band members,
// resampler stages, filter switches, modules made when a stage joins), made as a
// host automates them and as the editor or a preset does (the main thread's
// change path, applied at the next block's start). No round waits for a lock or
// takes memory from the system on the audio thread: the first round finds its
// blocks in the pool's reserve, which the instance sized from its worst-case
// build, and the later ones also in what the earlier rounds gave back.
struct RebuildCase
{
    const char* name;
    const char* title;
    double low;
    double high;
    bool byHost;
    // Set first from the main thread (a band must exist before its type can change).
    const char* setupTitle;
    double setupValue;
};

const RebuildCase kRebuildCases[] = {
    {"BandCountByHost", "Bands", 0.0, 1.0, true, nullptr, 0.0},
    {"BandCountFromMain", "Bands", 0.0, 1.0, false, nullptr, 0.0},
    {"OversamplingByHost", "Oversampling", 0.0, 1.0, true, nullptr, 0.0},
    {"OversamplingFromMain", "Oversampling", 0.0, 1.0, false, nullptr, 0.0},
    {"FilterTypeByHost", "B1 Type", 0.0, 1.0, true, "Bands", 1.0},
    {"FilterTypeFromMain", "B1 Type", 0.0, 1.0, false, "Bands", 1.0},
    {"ResamplingPhaseByHost", "Resampling phase", 0.0, 1.0, true, "Oversampling", 1.0},
    {"ResamplingPhaseFromMain", "Resampling phase", 0.0, 1.0, false, "Oversampling", 1.0},
    {"TubeStageFromMain", "Tube", 0.0, 1.0, false, nullptr, 0.0},
    {"DynamicsFromMain", "B1 Dyn", 0.5, 1.0, false, "Bands", 1.0},
};

class VSTRealtimeRebuildTest : public VSTRealtimeTest, public ::testing::WithParamInterface<RebuildCase>
{
};

TEST_P(VSTRealtimeRebuildTest, NeitherAllocatesNorLocksOnceThePoolsHaveGrown)
{
    const RebuildCase& c = GetParam();
    Instance& i = start();
    const ParamID id = idOf(i, c.title);
    if (c.setupTitle)
        i.controller->setParamNormalized(idOf(i, c.setupTitle), c.setupValue);
    AudioThread audio;
    constexpr int kSettle = 24; // blocks after each change: past every fade
    const auto segment = [&](double value, bool armed)
    {
        if (!c.byHost)
            i.controller->setParamNormalized(id, value);
        audio.run(
            [&]
            {
                Buffers<double> in(2, kBlock), out(2, kBlock);
                for (auto& channel : in.samples)
                    for (int s = 0; s < kBlock; ++s)
                        channel[size_t(s)] = 0.1 * std::sin(0.05 * s);
                for (int b = 0; b < kSettle; ++b)
                {
                    ParamChanges list;
                    if (c.byHost && b == 0)
                        list.add(id).points.emplace_back(0, value);
                    StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock, &list);
                    if (armed)
                    {
                        CRealtimeScope scope;
                        i.processor->process(block.data);
                    }
                    else
                        i.processor->process(block.data);
                }
            });
        // What the host's values change on the main side (derived values, the
        // host's read-back) is published by the next main-thread call.
        (void)i.controller->getParamNormalized(id);
    };
    // The audio thread's first blocks, at the starting value, make its own storage
    // of the bundle (thread-local pool caches); a host's thread does so once too.
    segment(c.low, false);
    CRealtimeCheck::reset();
    segment(c.high, true);
    segment(c.low, true);
    expectNoneSeen(CRealtimeCheck::counts(), (std::string(c.name) + ", first round").c_str());
    CRealtimeCheck::reset();
    for (int round = 0; round < 3; ++round)
    {
        segment(c.high, true);
        segment(c.low, true);
    }
    // The change took effect: the main side reads back the last value.
    EXPECT_NEAR(i.controller->getParamNormalized(id), c.low, 0.02);
    expectNone(CRealtimeCheck::counts(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Changes, VSTRealtimeRebuildTest, ::testing::ValuesIn(kRebuildCases),
                         [](const ::testing::TestParamInfo<RebuildCase>& info) { return info.param.name; });

// A sidechain bus that turns silent and back: every turn changes the graph's
// input format, and the band members re-link their sidechain ports.
TEST_F(VSTRealtimeTest, SidechainTurningSilentNeitherAllocatesNorLocks)
{
    Instance& i =
        start([](Instance& s) { EXPECT_EQ(s.component->activateBus(kAudio, kInput, 1, true), kResultOk); });
    setText(i, "Bands", "1");
    setText(i, "B1 Freq", "1000");
    setText(i, "B1 Dyn", "-12");
    setText(i, "B1 Threshold", "-30");
    setText(i, "B1 Sidechain", "On");
    AudioThread audio;
    // Returns the output's level in the segment's last block (a quiet 1 kHz tone;
    // the key is the same tone, loud).
    const auto segment = [&](bool silent, bool armed)
    {
        double last = 0.0;
        audio.run(
            [&]
            {
                Buffers<double> in(2, kBlock), out(2, kBlock), sidechain(2, kBlock);
                for (int b = 0; b < 32; ++b)
                {
                    for (int s = 0; s < kBlock; ++s)
                    {
                        const double tone =
                            std::sin(2 * 3.14159265358979323846 * 1000 * (b * kBlock + s) / kRate);
                        in.samples[0][size_t(s)] = in.samples[1][size_t(s)] = 0.01 * tone;
                        sidechain.samples[0][size_t(s)] = sidechain.samples[1][size_t(s)] = 0.5 * tone;
                    }
                    StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock);
                    AudioBusBuffers inputs[2] = {block.inputs[0], {}};
                    inputs[1].numChannels = 2;
                    inputs[1].channelBuffers64 = sidechain.pointers.data();
                    inputs[1].silenceFlags = silent ? 3u : 0u;
                    block.data.numInputs = 2;
                    block.data.inputs = inputs;
                    if (armed)
                    {
                        CRealtimeScope scope;
                        i.processor->process(block.data);
                    }
                    else
                        i.processor->process(block.data);
                }
                double energy = 0.0;
                for (double v : out.samples[0])
                    energy += v * v;
                last = std::sqrt(energy / kBlock);
            });
        return last;
    };
    (void)segment(false, false);
    // The first turn finds its blocks in the pool's reserve.
    CRealtimeCheck::reset();
    (void)segment(true, true);
    expectNoneSeen(CRealtimeCheck::counts(), "sidechain turning silent, first turn");
    CRealtimeCheck::reset();
    for (int round = 0; round < 3; ++round)
    {
        const double keyed = segment(false, true);
        const double unkeyed = segment(true, true);
        // The band's level follows the turn: each turn reached the graph.
        EXPECT_GT(std::fabs(20 * std::log10(keyed / unkeyed)), 1.0) << keyed << " " << unkeyed;
    }
    expectNone(CRealtimeCheck::counts(), "sidechain turning silent");
}

struct SilentKeyCase
{
    const char* name;
    double main;        // amplitude of the 1 kHz tone on the main bus
    double flaggedData; // what the flagged bus's buffers hold (flags say silence)
    int flaggedFrom;    // the first flagged block; before it the bus carries zeros unflagged
};

void PrintTo(const SilentKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class VSTSilentKeyTest : public VSTRealtimeTest, public ::testing::WithParamInterface<SilentKeyCase>
{
};

// A sidechain bus flagged silent is silence to a band keyed by it, as a key of
// zeros is: the same output, and no cut below the band's threshold.
TEST_P(VSTSilentKeyTest, AFlaggedSilentKeyActsAsAZeroKey)
{
    const SilentKeyCase& c = GetParam();
    const auto keyed = [this]
    {
        Instance& i = start([](Instance& s)
                            { EXPECT_EQ(s.component->activateBus(kAudio, kInput, 1, true), kResultOk); });
        setText(i, "Bands", "1");
        setText(i, "B1 Freq", "1000");
        setText(i, "B1 Dyn", "-12");
        setText(i, "B1 Threshold", "-30");
        setText(i, "B1 Sidechain", "On");
        return &i;
    };
    Instance* zeroKey = keyed();
    Instance* flagged = keyed();
    constexpr int kCount = 48;
    std::vector<double> zeroOut, flaggedOut, mainIn;
    AudioThread audio;
    audio.run(
        [&]
        {
            Buffers<double> in(2, kBlock), out(2, kBlock), zeros(2, kBlock), data(2, kBlock);
            for (auto& channel : data.samples)
                std::fill(channel.begin(), channel.end(), c.flaggedData);
            const auto once = [&](Instance& i, Buffers<double>& key, uint64 flags, std::vector<double>& y)
            {
                StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock);
                AudioBusBuffers inputs[2] = {block.inputs[0], {}};
                inputs[1].numChannels = 2;
                inputs[1].channelBuffers64 = key.pointers.data();
                inputs[1].silenceFlags = flags;
                block.data.numInputs = 2;
                block.data.inputs = inputs;
                i.processor->process(block.data);
                for (const auto& channel : out.samples)
                    y.insert(y.end(), channel.begin(), channel.end());
            };
            for (int b = 0; b < kCount; ++b)
            {
                for (int s = 0; s < kBlock; ++s)
                    in.samples[0][size_t(s)] = in.samples[1][size_t(s)] =
                        c.main * std::sin(2 * 3.14159265358979323846 * 1000 * (b * kBlock + s) / kRate);
                mainIn.insert(mainIn.end(), in.samples[0].begin(), in.samples[0].end());
                once(*zeroKey, zeros, 0, zeroOut);
                if (b < c.flaggedFrom)
                    once(*flagged, zeros, 0, flaggedOut);
                else
                    once(*flagged, data, 3, flaggedOut);
            }
        });
    ASSERT_EQ(zeroOut.size(), flaggedOut.size());
    double worst = 0.0;
    for (size_t k = 0; k < zeroOut.size(); ++k)
        worst = std::max(worst, std::fabs(zeroOut[k] - flaggedOut[k]));
    EXPECT_LE(worst, 1e-9);
    // Past the start, the band leaves the tone at its level (left channel of the
    // second half).
    double energyIn = 0.0, energyOut = 0.0;
    for (int b = kCount / 2; b < kCount; ++b)
        for (int s = 0; s < kBlock; ++s)
        {
            energyIn += mainIn[size_t(b * kBlock + s)] * mainIn[size_t(b * kBlock + s)];
            const double y = flaggedOut[size_t(2 * b * kBlock + s)];
            energyOut += y * y;
        }
    const double db = 10 * std::log10(energyOut / energyIn);
    EXPECT_NEAR(db, 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Keys, VSTSilentKeyTest,
                         ::testing::Values(SilentKeyCase{"QuietMain", 0.001, 0.0, 0},
                                           SilentKeyCase{"LoudMain", 0.5, 0.0, 0},
                                           SilentKeyCase{"QuietMainUnreadKeyData", 0.001, 0.5, 0},
                                           // The bus turns silent while running: the graph re-links.
                                           SilentKeyCase{"QuietMainTurningSilent", 0.001, 0.5, 16}),
                         [](const ::testing::TestParamInfo<SilentKeyCase>& info) { return info.param.name; });

// Two instances process on audio threads of their own while the main thread
// changes what rebuilds their graphs (bands, oversampling, filter types, phase)
// and restores their states: no audio thread waits for a lock (ThreadSanitizer
// also watches the parameter look-ups the rebuilds share with the main thread).
TEST_F(VSTRealtimeTest, TwoInstancesRebuildWithoutLocksWhileTheMainThreadChangesThem)
{
    Instance* both[2] = {&start(), &start()};
    const char* titles[] = {"Bands", "Oversampling", "B1 Type", "Resampling phase", "B2 Type", "Tube"};
    std::atomic<bool> done{false};
    auto audioThread = [&](Instance& i)
    {
        int b = 0;
        while (!done.load())
        {
            run(i, Automation::kNone, b, 4, 0);
            b += 4;
        }
    };
    std::thread first(audioThread, std::ref(*both[0]));
    std::thread second(audioThread, std::ref(*both[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CRealtimeCheck::reset();
    for (int round = 0; round < 24; ++round)
        for (Instance* i : both)
        {
            const char* title = titles[size_t(round) % (sizeof titles / sizeof titles[0])];
            i->controller->setParamNormalized(idOf(*i, title), (round / 6) % 2 == 0 ? 1.0 : 0.0);
            if (round % 6 == 5)
            {
                auto* stream = new MemoryStream;
                EXPECT_EQ(i->component->getState(stream), kResultOk);
                stream->seek(0, IBStream::kIBSeekSet, nullptr);
                EXPECT_EQ(i->component->setState(stream), kResultOk);
                stream->release();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    done.store(true);
    first.join();
    second.join();
    const CRealtimeCounts c = CRealtimeCheck::counts();
    std::printf("[realtime] two instances rebuilt from the main thread: allocations %llu (pools growing), "
                "blocking locks %llu\n",
                static_cast<unsigned long long>(c.allocations), static_cast<unsigned long long>(c.locks));
    EXPECT_EQ(c.locks, 0u) << CRealtimeCheck::report();
}

} // namespace
