// The product's own bundle as a host meets it: the values it shows after a
// restore, what it reports of changes that are not the user's edits, and the
// program parameter's texts. (What each factory program does is held against
// its name in VSTFactoryBankTest; program switches are covered on the core.)
#include "VSTFixture.h"

#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr ParamID kProgramId = 999;

struct Instance
{
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
};

class VSTProductTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        ASSERT_NE(bundle->handle, nullptr) << bundle->error;
        ASSERT_TRUE(bundle->getFactory && bundle->entry && bundle->exit);
        ASSERT_TRUE(bundle->entry(bundle->handle));
        factory = bundle->getFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    }

    void TearDown() override
    {
        for (Instance& i : instances)
        {
            i.controller->setComponentHandler(nullptr);
            i.processor = {};
            i.controller = {};
            i.component->terminate();
            EXPECT_EQ(i.component->release(), 0u);
        }
        instances.clear();
        if (factory)
            factory->release();
        if (bundle && bundle->exit)
            EXPECT_TRUE(bundle->exit());
        bundle.reset();
    }

    ComponentHandler& newHandler() { return handlers.emplace_back(); }

    // Initialised, set up for stereo at 48 kHz and processing.
    Instance& make(ComponentHandler* handler = nullptr)
    {
        Instance i;
        void* obj = nullptr;
        EXPECT_EQ(factory->createInstance(classInfo.cid, IComponent::iid.toTUID(), &obj), kResultOk);
        i.component = static_cast<IComponent*>(obj);
        EXPECT_EQ(i.component->initialize(&host), kResultOk);
        i.processor = Ref<IAudioProcessor>(query<IAudioProcessor>(i.component));
        i.controller = Ref<IEditController>(query<IEditController>(i.component));
        ProcessSetup setup{kRealtime, kSample64, 4096, 48000.0};
        EXPECT_EQ(i.processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(i.component->setActive(true), kResultOk);
        EXPECT_EQ(i.processor->setProcessing(true), kResultOk);
        if (handler)
            EXPECT_EQ(i.controller->setComponentHandler(handler), kResultTrue);
        instances.push_back(std::move(i));
        return instances.back();
    }

    // The host-visible parameters, the program parameter left out. By id, not
    // list order, so that a seed draws the values it always drew.
    static std::vector<ParamID> plainIds(Instance& i)
    {
        std::vector<ParamID> ids;
        for (int32 k = 0; k < i.controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            EXPECT_EQ(i.controller->getParameterInfo(k, info), kResultOk);
            if (info.id != kProgramId)
                ids.push_back(info.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static ParamID idOf(Instance& i, const std::string& title)
    {
        for (int32 k = 0; k < i.controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            EXPECT_EQ(i.controller->getParameterInfo(k, info), kResultOk);
            std::string name;
            for (int c = 0; c < 128 && info.title[c]; ++c)
                name += char(info.title[c]);
            if (name == title)
                return info.id;
        }
        return kProgramId;
    }

    static void randomise(Instance& i, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(0.0, 1.0);
        for (ParamID id : plainIds(i))
            ASSERT_EQ(i.controller->setParamNormalized(id, d(gen)), kResultOk);
    }

    static std::vector<char> stateOf(Instance& i)
    {
        auto* stream = new MemoryStream;
        EXPECT_EQ(i.component->getState(stream), kResultOk);
        std::vector<char> bytes(stream->getData(), stream->getData() + stream->getSize());
        stream->release();
        return bytes;
    }

    static tresult restore(Instance& i, const std::vector<char>& bytes)
    {
        auto* stream = new MemoryStream;
        stream->write(const_cast<char*>(bytes.data()), int32(bytes.size()), nullptr);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        const tresult result = i.component->setState(stream);
        stream->release();
        return result;
    }

    static int count(const ComponentHandler& handler, const std::string& prefix)
    {
        return int(std::count_if(handler.calls.begin(), handler.calls.end(),
                                 [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // One block of the stereo input from `at`, with optional parameter changes.
    static void block(Instance& i, std::vector<std::vector<double>>& in,
                      std::vector<std::vector<double>>& out, size_t at, int frames,
                      IParameterChanges* changes = nullptr)
    {
        double* ip[2] = {in[0].data() + at, in[1].data() + at};
        double* op[2] = {out[0].data() + at, out[1].data() + at};
        StereoBlock hostBlock(ip, op, frames, changes);
        EXPECT_EQ(i.processor->process(hostBlock.data), kResultOk);
    }

    static std::string restartValues() { return "restart " + std::to_string(kParamValuesChanged); }

    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    PClassInfo classInfo{};
    // References stay valid as they grow; the handlers outlive the instances.
    std::deque<ComponentHandler> handlers;
    std::deque<Instance> instances;
};

// Both ways: a moved instance's state into a fresh one, a fresh one's into a
// moved one. The restored instance shows the saved one's values, and a host
// hears one refresh and no edit.
TEST_F(VSTProductTest, RestoreShowsTheSavedValuesAndReportsOnce)
{
    for (bool fromFresh : {false, true})
    {
        SCOPED_TRACE(fromFresh ? "from a fresh instance" : "into a fresh instance");
        Instance& source = make();
        ComponentHandler& handler = newHandler();
        Instance& target = make(&handler);
        randomise(fromFresh ? target : source, fromFresh ? 11u : 5u);
        handler.calls.clear();
        ASSERT_EQ(restore(target, stateOf(source)), kResultOk);
        EXPECT_EQ(count(handler, "perform"), 0);
        EXPECT_EQ(count(handler, "begin"), 0);
        EXPECT_EQ(count(handler, restartValues()), 1);
        const std::vector<ParamID> ids = plainIds(target);
        ASSERT_GT(ids.size(), 40u);
        for (ParamID id : ids)
            EXPECT_NEAR(target.controller->getParamNormalized(id), source.controller->getParamNormalized(id),
                        1e-12)
                << id;
        EXPECT_EQ(target.controller->getParamNormalized(kProgramId),
                  source.controller->getParamNormalized(kProgramId));
        EXPECT_EQ(stateOf(target), stateOf(source));
    }
}

// The same values sound the same however they came: by automation, by the
// controller's setParamNormalized, or by a state restored on a fresh instance,
// once the parameters' smoothing has run.
TEST_F(VSTProductTest, ValuesSoundTheSameHoweverTheyCame)
{
    constexpr size_t kLength = 32768;
    constexpr size_t kSettled = 16384; // 32 blocks of 512
    std::mt19937 noise(4);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<std::vector<double>> x(2, std::vector<double>(kLength));
    for (size_t k = 0; k < kLength; ++k)
    {
        x[0][k] = 0.3 * std::sin(0.057 * double(k)) + 0.2 * d(noise);
        x[1][k] = d(noise);
    }
    for (uint32_t seed = 40; seed < 50; ++seed)
    {
        SCOPED_TRACE(seed);
        Instance& automated = make();
        Instance& set = make();
        Instance& restored = make();
        // The same path again: each instance seeds its anti-denormal noise on its
        // own, and a setting with much gain lifts that noise above 1e-9.
        Instance& again = make();
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> v(0.0, 1.0);
        ParamChanges changes;
        for (ParamID id : plainIds(automated))
        {
            const double value = v(gen);
            changes.add(id).points.emplace_back(0, value);
            ASSERT_EQ(set.controller->setParamNormalized(id, value), kResultOk);
        }
        std::vector<std::vector<double>> silence(2, std::vector<double>(64)),
            scratch(2, std::vector<double>(64));
        block(automated, silence, scratch, 0, 64, &changes);
        block(again, silence, scratch, 0, 64, &changes);
        block(set, silence, scratch, 0, 64);
        ASSERT_EQ(restore(restored, stateOf(automated)), kResultOk);
        block(restored, silence, scratch, 0, 64);
        std::vector<std::vector<std::vector<double>>> y(
            4, std::vector<std::vector<double>>(2, std::vector<double>(kLength)));
        Instance* all[4] = {&automated, &set, &restored, &again};
        for (size_t at = 0; at < kLength; at += 512)
            for (size_t n = 0; n < 4; ++n)
                block(*all[n], x, y[n], at, 512);
        const auto worstAgainst = [&](size_t n)
        {
            double worst = 0.0;
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = kSettled; k < kLength; ++k)
                {
                    const double diff = y[0][c][k] - y[n][c][k];
                    worst = std::max(worst, std::isfinite(diff) ? std::fabs(diff) : 1.0);
                }
            return worst;
        };
        const double noiseFloor = worstAgainst(3);
        for (size_t n = 1; n < 3; ++n)
            EXPECT_LE(worstAgainst(n), std::max(1e-9, 4.0 * noiseFloor))
                << (n == 1 ? "set" : "restored") << ", the same path twice differs by " << noiseFloor;
    }
}

// A refused state changes nothing and tells the host nothing.
TEST_F(VSTProductTest, RefusedStateReportsNothing)
{
    Instance& source = make();
    randomise(source, 3);
    std::vector<char> bytes = stateOf(source);
    bytes.resize(bytes.size() / 2);
    ComponentHandler& handler = newHandler();
    Instance& target = make(&handler);
    const std::vector<char> before = stateOf(target);
    handler.calls.clear();
    EXPECT_EQ(restore(target, bytes), kResultFalse);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(stateOf(target), before);
}

// Automation that moves others (a list selector moved to another entry loads
// its values into the stage's parameters): the audio thread tells the host
// nothing; the main thread's next call reports it. (A band list that grows
// with defaults moves nothing the host reads.)
TEST_F(VSTProductTest, ValuesTheAudioSideMovedReachTheHostFromTheMainThread)
{
    ComponentHandler& handler = newHandler();
    Instance& i = make(&handler);
    const ParamID selector = idOf(i, "Compander");
    ASSERT_NE(selector, kProgramId) << "no Compander";
    const ParamID stage = idOf(i, "Comp 1 Threshold");
    ASSERT_NE(stage, kProgramId) << "no Comp 1 Threshold";
    const double before = i.controller->getParamNormalized(stage);
    const double away = i.controller->getParamNormalized(selector) < 0.5 ? 1.0 : 0.0;
    handler.calls.clear();
    ParamChanges changes;
    changes.add(selector).points.emplace_back(0, away);
    constexpr int kFrames = 64;
    Buffers<double> in(2, kFrames), out(2, kFrames);
    StereoBlock block(in.pointers.data(), out.pointers.data(), kFrames, &changes);
    std::thread audio([&] { EXPECT_EQ(i.processor->process(block.data), kResultOk); });
    audio.join();
    EXPECT_TRUE(handler.calls.empty());
    (void)i.processor->getLatencySamples();
    EXPECT_EQ(count(handler, "perform"), 0);
    EXPECT_EQ(count(handler, restartValues()), 1);
    EXPECT_NE(i.controller->getParamNormalized(stage), before) << "the entry moved no stage value";
}

// A host's edit always reaches the core, whatever automation did before it: the
// host sets a value, automation in process() moves the parameter away, and the
// host sets the same value again (as a host does when it restores its own lane
// or a validator toggles the bypass). The value reads back and is in the core,
// which a fresh instance restored from its state shows; no process() follows.
struct HostEditCase
{
    const char* title;
    double set;
    double automated;
    bool audioThread; // process() on a thread of its own, else the main thread
};

class VSTProductHostEditTest : public VSTProductTest, public ::testing::WithParamInterface<HostEditCase>
{
};

const HostEditCase kHostEdits[] = {
    {"Bypass", 1.0, 0.0, false},      {"Bypass", 1.0, 0.0, true},  {"Bypass", 0.0, 1.0, true},
    {"Output", 1.0, 0.0, false},      {"Output", 1.0, 0.0, true},  {"Output", 0.3, 0.8, true},
    {"B1 Gain", 1.0, 0.0, false},     {"B1 Gain", 1.0, 0.0, true}, {"B1 Gain", 0.25, 0.75, false},
    {"Oversampling", 1.0, 0.0, true},
};

TEST_P(VSTProductHostEditTest, TheSameValueAfterAutomationReachesTheCore)
{
    const HostEditCase& c = GetParam();
    Instance& i = make();
    const ParamID id = idOf(i, c.title);
    ASSERT_NE(id, kProgramId) << c.title;
    ASSERT_EQ(i.controller->setParamNormalized(id, c.set), kResultOk);
    const double shown = i.controller->getParamNormalized(id);
    constexpr int kFrames = 64;
    Buffers<double> in(2, kFrames), out(2, kFrames);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        ParamChanges changes;
        changes.add(id).points.emplace_back(0, c.automated);
        StereoBlock block(in.pointers.data(), out.pointers.data(), kFrames, &changes);
        if (c.audioThread)
        {
            std::thread audio([&] { EXPECT_EQ(i.processor->process(block.data), kResultOk); });
            audio.join();
        }
        else
        {
            EXPECT_EQ(i.processor->process(block.data), kResultOk);
        }
        // Only in the first round does the host look before setting again.
        if (round == 0)
            ASSERT_NE(i.controller->getParamNormalized(id), shown) << "automation did not move it";

        ASSERT_EQ(i.controller->setParamNormalized(id, c.set), kResultOk);
        EXPECT_EQ(i.controller->getParamNormalized(id), shown);
        Instance& restored = make();
        ASSERT_EQ(restore(restored, stateOf(i)), kResultOk);
        EXPECT_EQ(restored.controller->getParamNormalized(id), shown) << "the core does not hold it";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, VSTProductHostEditTest, ::testing::ValuesIn(kHostEdits),
                         [](const ::testing::TestParamInfo<HostEditCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name + "_" + std::to_string(info.index) +
                                    (info.param.audioThread ? "_AudioThread" : "_MainThread");
                         });

// Every program's shown name reads back as that program; indexes outside the
// list have no name.
TEST_F(VSTProductTest, ProgramTextsReadBackAndNamesStayInTheList)
{
    Instance& i = make();
    Ref<IUnitInfo> units(query<IUnitInfo>(i.component));
    ASSERT_TRUE(units);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_GT(list.programCount, 0);
    for (int32 p = 0; p < list.programCount; ++p)
    {
        const ParamValue value = list.programCount > 1 ? double(p) / (list.programCount - 1) : 0.0;
        String128 text{};
        ASSERT_EQ(i.controller->getParamStringByValue(kProgramId, value, text), kResultOk);
        ParamValue back = -1;
        EXPECT_EQ(i.controller->getParamValueByString(kProgramId, text, back), kResultOk) << p;
        EXPECT_DOUBLE_EQ(back, value) << p;
        String128 name{};
        EXPECT_EQ(units->getProgramName(list.id, p, name), kResultOk);
    }
    String128 name{};
    EXPECT_EQ(units->getProgramName(list.id, -1, name), kResultFalse);
    EXPECT_EQ(units->getProgramName(list.id, list.programCount, name), kResultFalse);
    ParamValue back = -1;
    String128 nonsense{'n', 'o', ' ', 's', 'u', 'c', 'h', 0};
    EXPECT_NE(i.controller->getParamValueByString(kProgramId, nonsense, back), kResultOk);
}

} // namespace
