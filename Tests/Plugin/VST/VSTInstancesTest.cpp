// Instances of the product's bundle made as hosts make them, several on threads
// of their own at once into a freshly loaded module (the first instances read
// what all later ones share), and what a host sees of each held against an
// instance made alone: every parameter's information, value and texts, the
// units, the program list, the state, and the state of another program. One
// instance's edits and program changes leave the others' programs as they were.
#include "VSTTestHost.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr int kThreads = 6;

// What a host reads of one instance; equal views are equal instances to a host.
struct HostView
{
    bool ok = false;
    std::vector<std::string> params; // information, value and texts, in list order
    std::vector<std::string> units;
    std::vector<std::string> programs;
    std::vector<char> state;           // of the program the instance starts with
    std::vector<char> programOneState; // after the host chose program 1
    std::vector<char> backState;       // after the host chose program 0 again

    bool operator==(const HostView& o) const
    {
        return ok == o.ok && params == o.params && units == o.units && programs == o.programs &&
               state == o.state && programOneState == o.programOneState && backState == o.backState;
    }
};

std::vector<char> stateOf(IComponent* component)
{
    MemoryStream stream;
    if (component->getState(&stream) != kResultOk)
        return {};
    int64 size = 0;
    stream.tell(&size);
    return std::vector<char>(stream.getData(), stream.getData() + size);
}

// An instance made and activated as a host does; given back in the destructor.
class Instance
{
public:
    Instance(IPluginFactory* factory, const TUID cid, FUnknown* host)
    {
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(cid),
                                    reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                    &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        units = Ref<IUnitInfo>(query<IUnitInfo>(component));
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
        ok = processor && controller && units && component->initialize(host) == kResultOk &&
             processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue &&
             processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk;
    }
    ~Instance()
    {
        if (!component)
            return;
        component->setActive(false);
        component->terminate();
        processor = {};
        controller = {};
        units = {};
        EXPECT_EQ(component->release(), 0u);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The id of the program-change parameter, or -1.
    int64_t programParam() const
    {
        for (int32 k = 0; k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(k, info) == kResultOk &&
                (info.flags & ParameterInfo::kIsProgramChange))
                return info.id;
        }
        return -1;
    }
    void chooseProgram(int32 program)
    {
        const int64_t id = programParam();
        ParameterInfo info{};
        for (int32 k = 0; k < controller->getParameterCount(); ++k)
            if (controller->getParameterInfo(k, info) == kResultOk && int64_t(info.id) == id)
                break;
        const double steps = info.stepCount > 0 ? double(info.stepCount) : 1.0;
        controller->setParamNormalized(ParamID(id), double(program) / steps);
    }

    HostView view()
    {
        HostView v;
        if (!ok)
            return v;
        for (int32 k = 0; k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            std::ostringstream line;
            line.precision(17);
            if (controller->getParameterInfo(k, info) != kResultOk)
            {
                v.params.push_back("unreadable");
                continue;
            }
            line << info.id << " '" << narrow(info.title) << "' '" << narrow(info.shortTitle) << "' '"
                 << narrow(info.units) << "' " << info.stepCount << ' ' << info.defaultNormalizedValue << ' '
                 << info.unitId << ' ' << info.flags << " = " << controller->getParamNormalized(info.id);
            for (double value : {0.0, 0.37, 1.0})
            {
                String128 text{};
                const tresult r = controller->getParamStringByValue(info.id, value, text);
                ParamValue parsed = -1.0;
                const tresult back = controller->getParamValueByString(info.id, text, parsed);
                line << " [" << r << ' ' << narrow(text) << ' ' << back << ' ' << parsed << ' '
                     << controller->normalizedParamToPlain(info.id, value) << ']';
            }
            v.params.push_back(line.str());
        }
        for (int32 u = 0; u < units->getUnitCount(); ++u)
        {
            UnitInfo info{};
            units->getUnitInfo(u, info);
            std::ostringstream line;
            line << info.id << ' ' << info.parentUnitId << ' ' << narrow(info.name) << ' '
                 << info.programListId;
            v.units.push_back(line.str());
        }
        const bool names = readProgramNames(units.get(), v.programs);
        v.state = stateOf(component);
        chooseProgram(1);
        v.programOneState = stateOf(component);
        chooseProgram(0);
        v.backState = stateOf(component);
        v.ok = names && !v.params.empty() && !v.state.empty() && v.programs.size() > 1;
        return v;
    }

    bool ok = false;
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<IUnitInfo> units;
};

class VSTInstancesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Loaded here, not once for the suite: the module's first instances are
        // the ones made on several threads.
        m_bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        ASSERT_TRUE(m_bundle->handle && m_bundle->entry && m_bundle->entry(m_bundle->handle))
            << m_bundle->error;
        m_factory = m_bundle->getFactory();
        ASSERT_NE(m_factory, nullptr);
        PClassInfo info{};
        ASSERT_EQ(m_factory->getClassInfo(0, &info), kResultOk);
        std::memcpy(m_cid, info.cid, sizeof(TUID));
    }
    void TearDown() override
    {
        if (m_factory)
            m_factory->release();
        if (m_bundle && m_bundle->exit)
            EXPECT_TRUE(m_bundle->exit());
        m_bundle.reset();
    }

    std::unique_ptr<LoadedBundle> m_bundle;
    IPluginFactory* m_factory = nullptr;
    TUID m_cid{};
    HostApplication m_host;
};

TEST_F(VSTInstancesTest, InstancesMadeOnSeveralThreadsAtOnceSeeWhatOneMadeAloneSees)
{
    std::vector<std::unique_ptr<Instance>> made(kThreads);
    std::vector<HostView> views(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Every thread starts creating at once.
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                made[size_t(t)] = std::make_unique<Instance>(m_factory, m_cid, &m_host);
                views[size_t(t)] = made[size_t(t)]->view();
            });
    for (std::thread& t : threads)
        t.join();

    Instance alone(m_factory, m_cid, &m_host);
    ASSERT_TRUE(alone.ok);
    const HostView reference = alone.view();
    ASSERT_TRUE(reference.ok);
    // Choosing another program changes what the state holds.
    EXPECT_NE(reference.programOneState, reference.state);
    // A view chooses programs: a second one starts from where the first left.
    const HostView again = alone.view();
    ASSERT_TRUE(again.ok);
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_TRUE(made[size_t(t)]->ok) << t;
        EXPECT_TRUE(views[size_t(t)] == reference) << "instance made on thread " << t;
        // Read again from the main thread.
        EXPECT_TRUE(made[size_t(t)]->view() == again) << "instance made on thread " << t;
    }
}

TEST_F(VSTInstancesTest, OneInstancesEditsLeaveTheOthersProgramsAlone)
{
    Instance a(m_factory, m_cid, &m_host), b(m_factory, m_cid, &m_host);
    ASSERT_TRUE(a.ok && b.ok);
    const HostView before = b.view();
    ASSERT_TRUE(before.ok);
    // The input and output gains of a moved, then a leaves program 0 (which
    // stores the edits into it) for program 1 and comes back.
    int moved = 0;
    for (int32 k = 0; k < a.controller->getParameterCount(); ++k)
    {
        ParameterInfo info{};
        if (a.controller->getParameterInfo(k, info) == kResultOk &&
            (narrow(info.title) == "Input" || narrow(info.title) == "Output"))
        {
            a.controller->setParamNormalized(info.id, info.defaultNormalizedValue < 0.5 ? 0.81 : 0.19);
            ++moved;
        }
    }
    ASSERT_EQ(moved, 2);
    EXPECT_NE(stateOf(a.component), before.state);
    const auto values = [](Instance& i)
    {
        std::vector<double> v;
        for (int32 k = 0; k < i.controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (i.controller->getParameterInfo(k, info) == kResultOk &&
                !(info.flags & ParameterInfo::kIsProgramChange))
                v.push_back(i.controller->getParamNormalized(info.id));
        }
        return v;
    };
    const std::vector<double> edited = values(a);
    a.chooseProgram(1);
    EXPECT_NE(values(a), edited);
    a.chooseProgram(0);
    EXPECT_EQ(values(a), edited);
    // A new instance read twice, and b read again: as if a had done nothing.
    Instance c(m_factory, m_cid, &m_host);
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.view() == before);
    EXPECT_TRUE(c.view() == b.view());
}

// Every value a host can move in program 0, the lists' preset choices first so
// that the values they fill are moved after them: leaving for program 1 and
// coming back finds each as it was left, the values of the stages whose
// parameters live in lists of their own included.
TEST_F(VSTInstancesTest, EditsOfEveryParameterSurviveLeavingTheProgramAndComingBack)
{
    Instance a(m_factory, m_cid, &m_host);
    ASSERT_TRUE(a.ok);
    struct Moved
    {
        ParamID id;
        std::string title;
    };
    std::vector<Moved> choices, others;
    for (int32 k = 0; k < a.controller->getParameterCount(); ++k)
    {
        ParameterInfo info{};
        ASSERT_EQ(a.controller->getParameterInfo(k, info), kResultOk);
        if (info.flags & (ParameterInfo::kIsProgramChange | ParameterInfo::kIsReadOnly))
            continue;
        std::string title = narrow(info.title);
        std::string lower = title;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        (lower.find("preset") != std::string::npos ? choices : others).push_back({info.id, title});
    }
    ASSERT_FALSE(choices.empty());
    ASSERT_GT(others.size(), 25u);
    for (const std::vector<Moved>* list : {&choices, &others})
        for (const Moved& m : *list)
        {
            const double now = a.controller->getParamNormalized(m.id);
            a.controller->setParamNormalized(m.id, now < 0.5 ? 0.81 : 0.19);
        }
    const auto read = [&a](const std::vector<Moved>& list)
    {
        std::vector<double> v;
        for (const Moved& m : list)
            v.push_back(a.controller->getParamNormalized(m.id));
        return v;
    };
    const std::vector<double> editedChoices = read(choices), editedOthers = read(others);

    a.chooseProgram(1);
    EXPECT_NE(read(others), editedOthers);
    a.chooseProgram(0);

    std::ostringstream changed;
    int count = 0;
    for (const auto& [list, edited] :
         {std::make_pair(&choices, &editedChoices), std::make_pair(&others, &editedOthers)})
    {
        const std::vector<double> back = read(*list);
        for (size_t i = 0; i < list->size(); ++i)
            if (back[i] != (*edited)[i])
            {
                changed << "\n  " << (*list)[i].id << " '" << (*list)[i].title << "' " << (*edited)[i]
                        << " -> " << back[i];
                ++count;
            }
    }
    EXPECT_EQ(count, 0) << "changed by leaving program 0 and coming back:" << changed.str();
}

} // namespace
