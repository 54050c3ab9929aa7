/*
 * Loads small XML declarations, builds processes from them and checks what those processes create,
 * post and delay. One group asks a terminal for its module and looks at the module's class and
 * frame sink. Another runs a sine through a measuring module and reads what the fake sink
 * collected under the process's name. The last sends a single impulse through the latency
 * uniformer and finds the sample where it comes out. Sinks are found through an installed lookup
 * keyed on the process context, so a test sets the globals behind that lookup before installing
 * it, and the fixture removes it afterwards.
 */
#include "Audio/Graph/MeasureModuleDefs.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/CAudioProcess.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"
#include "Processes/VizSinkFake.h"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

using namespace zun;
using namespace zuntest;

namespace
{

class MeasureFixture : public ProcessFixture
{
protected:
    // The base goes first: it sets up the definition tree and the context, and registers the test
    // creators. The module table is added on top, so the audio:mod... tags are known before a test
    // loads its XML.
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreatorsOnce();
    }
    void TearDown() override
    {
        // The installed lookup outlives a single test, while the fake it returns is a local of the
        // test body. Clearing it here keeps the next test from being given a dead sink, and gives
        // the tag test the uninstalled state it starts from.
        setVizSinkLookup(nullptr);
        ProcessFixture::TearDown();
    }
    // An instance of the declared definition audio.<name>, named plugin.<name>.
    std::unique_ptr<CAudioProcessBase> instance(const char* defName)
    {
        // createInstance takes the name by pointer, so the string is parked in the fixture's list,
        // where it stays valid for the rest of the test.
        names.emplace_back(std::make_unique<CString>((std::string("plugin.") + defName).c_str()));
        CAudioProcessBase* p = nullptr;
        CError* e = find<CAudioProcessDefBase>((std::string("audio.") + defName).c_str())
                        ->createInstance(&p, names.back().get(), &context, 0, 0, pool, false, false);
        // EXPECT instead of ASSERT, because ASSERT can only be used in a function returning void.
        // After a failure the caller gets whatever p holds, so callers check the result for null
        // themselves.
        EXPECT_EQ(e, nullptr) << errorText(e);
        return std::unique_ptr<CAudioProcessBase>(p);
    }
};

struct TagCase
{
    const char* tag;
    // A reference, since type_info objects can't be copied. The objects that typeid refers to live
    // until the program ends, so a static table may hold them.
    const std::type_info& module;
    bool measures; // gets the frame sink
};

const TagCase kTags[] = {
    {"audio:modFilterFIR", typeid(CModFilterFIRModule), false},
    {"audio:modLatencyUniformer", typeid(CModLatencyUniformerModule), false},
    {"audio:modMeter", typeid(CModMeterModule), true},
    {"audio:modSpectrum", typeid(CModSpectrumModule), true},
};

class MeasureTagTest : public MeasureFixture, public testing::WithParamInterface<TagCase>
{
};

// Null means either that the module is of another class or that it measures without a sink. The
// tests use this: a FIR filter and a meter with no lookup both compare equal to nullptr.
CAudioVizFrameSink* sinkOf(const CAudioModule& m)
{
    if (auto* s = dynamic_cast<const CModStatsModule*>(&m))
        return s->vizSink;
    if (auto* s = dynamic_cast<const CModSpectrumModule*>(&m))
        return s->vizSink;
    return nullptr;
}

// fakeLookup captures nothing, so the test passes it the sink and the matching context through
// these two globals. Both are set before the lookup is installed.
VizSinkFake* g_fake = nullptr;
CAudioProcessContext* g_fakeContext = nullptr;

// The instance's sink for the one context the test made, none for any other.
CAudioVizFrameSink* fakeLookup(CAudioProcessContext* context)
{
    return context == g_fakeContext ? g_fake : nullptr;
}

TEST_P(MeasureTagTest, DeclaredModuleMakesATerminalOfItsModulesWithTheInstanceSink)
{
    const TagCase& c = GetParam();
    const std::string xml = std::string("<shared><core:object _name=\"audio\"><") + c.tag +
                            " _name=\"m\"/></core:object></shared>";
    CError* e = loadShared(xml);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::unique_ptr<CAudioProcessBase> process(find<CAudioProcessDefBase>("audio.m")->createProcess());
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(process.get());
    ASSERT_NE(terminal, nullptr);
    // The process comes straight from createProcess, not from createInstance, so the test sets the
    // context itself. It is the key by which the sink is looked up.
    terminal->context = &context;

    // No lookup installed: no sink.
    std::unique_ptr<CAudioModule> bare(terminal->createModule());
    ASSERT_NE(bare, nullptr);
    const CAudioModule& made = *bare;
    // typeid on a reference to a polymorphic object gives its dynamic type, so the class has to
    // match exactly. A class derived from the expected one would fail here, though a dynamic_cast
    // would accept it.
    EXPECT_EQ(typeid(made), c.module);
    EXPECT_EQ(sinkOf(*bare), nullptr);

    VizSinkFake fake;
    g_fake = &fake;
    g_fakeContext = &context;
    setVizSinkLookup(fakeLookup);
    // The same terminal gave a module without a sink a moment ago. A sink now shows that the
    // lookup is asked each time a module is made, not once per terminal.
    std::unique_ptr<CAudioModule> withSink(terminal->createModule());
    EXPECT_EQ(sinkOf(*withSink), c.measures ? &fake : nullptr);
    // Another instance's terminal does not get this instance's sink.
    CAudioProcessContext other;
    // Only the context changes; the lookup and the fake stay in place. A sink on the next module
    // would mean that the context is ignored.
    terminal->context = &other;
    std::unique_ptr<CAudioModule> foreign(terminal->createModule());
    EXPECT_EQ(sinkOf(*foreign), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tags, MeasureTagTest, testing::ValuesIn(kTags));

// A sine through a declared measuring module: frames reach the instance's sink
// under the process's name; without a sink the module runs and posts nothing.
struct PostCase
{
    const char* name;
    const char* declaration;
    const char* source; // where its frames go
    bool spectrum;
    bool withSink;
};

const PostCase kPosts[] = {
    {"MeterWithSink", "<audio:modMeter _name=\"m\" fps=\"100\"/>", "plugin.m", false, true},
    {"MeterWithoutSink", "<audio:modMeter _name=\"m\" fps=\"100\"/>", "plugin.m", false, false},
    {"SpectrumWithSink", "<audio:modSpectrum _name=\"m\"/>", "plugin.m", true, true},
    {"SpectrumWithoutSink", "<audio:modSpectrum _name=\"m\"/>", "plugin.m", true, false},
};

class MeasurePostTest : public MeasureFixture, public testing::WithParamInterface<PostCase>
{
};

TEST_P(MeasurePostTest, FramesReachTheSinkOnlyWhenThereIsOne)
{
    const PostCase& c = GetParam();
    CError* e = loadShared(std::string("<shared><core:object _name=\"audio\">") + c.declaration +
                           "</core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    VizSinkFake fake(256, 70000);
    g_fake = &fake;
    g_fakeContext = &context;
    // Done before the instance exists, so the lookup is in place whenever the terminal comes to
    // make its modules.
    if (c.withSink)
        setVizSinkLookup(fakeLookup);
    std::unique_ptr<CAudioProcessBase> p = instance("m");
    ASSERT_NE(p, nullptr);
    std::unique_ptr<TestSource> source(make<TestSource>("plugin.src"));
    // The link has to exist before setChannels, which assigns the layout only to the output links
    // present at that moment.
    source->addInputLink(p.get(), 0, 0);
    source->setChannels({{0, 0, 0}}, 44100);
    source->block = 512;
    // n counts from the start of the stream, not of the block, so the sine runs on without a jump
    // at block borders.
    source->signal = [](int, uint64_t n)
    {
        return 0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * double(n) / 44100);
    };
    for (int block = 0; block < 200; ++block)
    {
        // The source goes first: it leaves a filled buffer in the input of p, which p then takes
        // up in the same round.
        source->process();
        p->process();
    }
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(p.get());
    ASSERT_NE(terminal, nullptr);
    // Without this check an empty run list would let the loop below pass without looking at a
    // single module.
    ASSERT_GT(terminal->runList().count(), 0);
    for (CAudioModule* m : terminal->runList())
        EXPECT_EQ(sinkOf(*m), c.withSink ? &fake : nullptr);
    VizSinkFake::Source* s = fake.find(c.source);
    if (!c.withSink)
    {
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(fake.dropped, 0);
    }
    else
    {
        ASSERT_NE(s, nullptr);
        if (c.spectrum)
        {
            ASSERT_GT(s->spectrumCount, 0u);
            EXPECT_GT(s->lastSpectrum().frame.binCount, 0u);
        }
        else
        {
            // 200 blocks of 512 at 100 frames per second: 232 periods of 442.
            ASSERT_GE(s->meters.size(), 200u);
            // A 0.5 sine: its peak reads 0.5.
            EXPECT_NEAR(s->meters.back().peak, 0.5, 1e-3);
        }
    }
    // The links are taken down while both processes are still alive; the unique_ptrs free them
    // only after this.
    source->unlink();
    p->unlink();
}

INSTANTIATE_TEST_SUITE_P(Posts, MeasurePostTest, testing::ValuesIn(kPosts),
                         [](const testing::TestParamInfo<PostCase>& i) { return std::string(i.param.name); });

// The uniformer pads a path to the latency of its rate: an event that happened at
// time 0 and arrives with latency L leaves at the table's latency, tagged with it.
struct UniformCase
{
    double rate;
    int32_t inputLatency;
    int32_t leavesAt; // sample of the output where the event shows
    int32_t tag;      // latency of the output
};

// leavesAt is the larger of the input latency and the table's value for the rate. With 44100 and
// 12 the path is delayed by 100 - 12 = 88 samples; with 96000 and 199 by a single one.
const UniformCase kUniform[] = {
    {44100, 0, 100, 100},
    {44100, 12, 100, 100},
    {44100, 77, 100, 100},
    {44100, 100, 100, 100},
    {96000, 12, 200, 200},
    {96000, 199, 200, 200},
    // Too late already: no delay, tagged with the table's latency anyway.
    {44100, 130, 130, 100},
    // A rate the table does not cover: passes unchanged with its own latency.
    {192000, 12, 12, 12},
};

class UniformerGraphTest : public MeasureFixture, public testing::WithParamInterface<UniformCase>
{
};

TEST_P(UniformerGraphTest, PathLeavesAtTheTableLatency)
{
    const UniformCase& c = GetParam();
    CError* e = loadShared("<shared><core:object _name=\"audio\"><audio:modLatencyUniformer _name=\"u\" "
                           "latencies=\"44100=100;96000=200\"/></core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    auto* def = find<CModLatencyUniformerDef>("audio.u");
    ASSERT_NE(def, nullptr);
    // Both rate=latency pairs of the attribute have to be read, or the cases at one of the rates
    // would run as uncovered ones.
    ASSERT_EQ(def->latencies().count(), 2);
    std::unique_ptr<CAudioProcessBase> u = instance("u");
    std::unique_ptr<TestSource> source(make<TestSource>("plugin.src"));
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.sink"));
    source->addInputLink(u.get(), 0, 0);
    u->addInputLink(sink.get(), 0, 0);
    // The channel is tagged with the same latency at which the impulse below is placed, which
    // makes it an event of time 0.
    source->setChannels({{0, 0, c.inputLatency}}, c.rate);
    source->block = 64;
    const int32_t at = c.inputLatency;
    source->signal = [at](int, uint64_t n)
    {
        return int64_t(n) == at ? 1.0 : 0.0;
    };
    // 8 blocks of 64 give 512 samples, well past the latest exit at 200. An exit at 100 falls in
    // the second block, so the delay has to carry over a block border.
    for (int block = 0; block < 8; ++block)
    {
        source->process();
        u->process();
        sink->process();
    }
    ASSERT_EQ(sink->out.size(), 1u);
    // The sink appends only the buffers that arrive. A missing block would shift the later
    // samples, so the full length is needed before an index can be read as a time.
    ASSERT_EQ(sink->out[0].size(), 8u * 64u);
    int found = -1;
    for (size_t i = 0; i < sink->out[0].size(); ++i)
        if (sink->out[0][i] != 0.0)
        {
            EXPECT_EQ(found, -1) << "a second non-zero sample at " << i;
            found = int(i);
            EXPECT_EQ(sink->out[0][i], 1.0);
        }
    EXPECT_EQ(found, c.leavesAt);
    // Checked apart from the position because the two can differ: the case with input latency 130
    // leaves at 130 but is tagged 100.
    EXPECT_EQ(sink->port0()->slots[0].latency, c.tag);
    source->unlink();
    u->unlink();
}

INSTANTIATE_TEST_SUITE_P(Rates, UniformerGraphTest, testing::ValuesIn(kUniform));

} // namespace
