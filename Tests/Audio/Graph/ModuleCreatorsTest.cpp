/*
 * Checks the way from a declared module tag to working audio. The tag tests make a terminal for
 * each tag and compare the class of the module it creates. The graph tests build a whole process
 * definition, feed its input format by hand block by block and read the result from a sink leaf.
 * They cover gains in series that share one parameter, and the reset of a module whose recursive
 * state has turned non-finite. Creators have to be registered before any XML is loaded, which the
 * fixtures do in SetUp.
 */
#include "Audio/Graph/ModuleCreators.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Graph/CAudioProcess.h"
#include "ModuleTestSupport.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

using namespace zun;
using namespace zuntest;

namespace
{

// Safe to call before every test: registration is skipped once the audio:modGain creator can be
// found.
void registerModuleCreators()
{
    registerModuleCreatorsOnce();
}

struct ModuleCase
{
    const char* tag;
    const std::type_info& module;
};

const ModuleCase kCases[] = {
    {"audio:modAlphaComp", typeid(CModAlphaCompModule)},
    {"audio:modAlphaEnv", typeid(CModAlphaEnvModule)},
    {"audio:modBypass", typeid(CModBypassModule)},
    {"audio:modCaldrix", typeid(CModCaldrixModule)},
    {"audio:modFilterIIR", typeid(CModFilterIIRModule)},
    {"audio:modGain", typeid(CModGainModule)},
    {"audio:modLeveler", typeid(CModLevelerModule)},
    {"audio:modMult", typeid(CModMultModule)},
    {"audio:modRMS", typeid(CModRMSModule)},
    {"audio:modSatEV", typeid(CModSatEVModule)},
};

class ModuleCreatorTest : public ProcessFixture, public testing::WithParamInterface<ModuleCase>
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreators();
    }
};

TEST_P(ModuleCreatorTest, DeclaredModuleMakesATerminalOfItsModules)
{
    const ModuleCase& c = GetParam();
    // Each tag is given the same crossfade attribute, so every listed module has to load and be
    // created with it set.
    const std::string xml = std::string("<shared><core:object _name=\"audio\"><") + c.tag +
                            " _name=\"m\" xfade-length=\"0.002\"/></core:object></shared>";
    CError* e = loadShared(xml);
    ASSERT_EQ(e, nullptr) << errorText(e);
    auto* def = find<CAudioProcessDefBase>("audio.m");
    ASSERT_NE(def, nullptr);
    // No instance, context or pool is set up here: the bare process is enough for a terminal to
    // create its module.
    std::unique_ptr<CAudioProcessBase> process(def->createProcess());
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(process.get());
    ASSERT_NE(terminal, nullptr);
    std::unique_ptr<CAudioModule> module(terminal->createModule());
    ASSERT_NE(module, nullptr);
    const CAudioModule& made = *module;
    // An exact match of the dynamic type; a subclass of the expected module would fail.
    EXPECT_EQ(typeid(made), c.module);
}

INSTANTIATE_TEST_SUITE_P(Tags, ModuleCreatorTest, testing::ValuesIn(kCases));

// No links are written out: is-auto-links joins the two gains in series between input and output.
// Each gain has its own "level", remapped by "^level" to the one declared on modMain, so a single
// default of 0.25 acts twice.
const char* const kDeclared = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="6"/>
  </core:object>
  <core:object _name="audio">
    <audio:process-def _name="modMain" is-auto-links="1">
      <audio:param _name="level" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="0.25"/>
      <audio:modGain _name="first">
        <audio:param-alloc _name="a0" param-name="level" index="0"/>
        <audio:param-remap _name="r" orig="level" new="^level"/>
      </audio:modGain>
      <audio:modGain _name="second">
        <audio:param-alloc _name="a0" param-name="level" index="0"/>
        <audio:param-remap _name="r" orig="level" new="^level"/>
      </audio:modGain>
    </audio:process-def>
  </core:object>
</shared>)";

class DeclaredGraphTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerModuleCreators();
    }
};

TEST_F(DeclaredGraphTest, TwoDeclaredGainModulesInSeries)
{
    CError* e = loadShared(kDeclared);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // Handed over by pointer, so it is a local that lasts until main has been deleted at the end
    // of the test.
    CString mainName("plugin.modMain");
    CAudioProcessBase* main = nullptr;
    e = find<CAudioProcessDefBase>("audio.modMain")
            ->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
    ASSERT_EQ(e, nullptr) << errorText(e);
    std::unique_ptr<TestSink> sink(make<TestSink>("plugin.modOutput"));
    main->addInputLink(sink.get(), 0, 0);
    // There is no source process in this graph. The test holds the input format itself and plays
    // the producer, placing a buffer and a sample count in it before each block.
    CAudioChannelFormat* input = main->addInputRecord(0, 0);
    const CAudioChannelRecord mono[] = {{0, 0, 0}};
    input->assign(mono, 1, 44100);
    for (int block = 0; block < 3; ++block)
    {
        // The size is in bytes: 100 doubles of 8. A new buffer is taken for each block, because it
        // is handed over through the descriptor and not released here.
        auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, 100 * 8));
        for (int i = 0; i < 100; ++i)
            b[i] = double(i);
        input->descs[0].buffer = b;
        input->sampleCount = 100;
        main->process();
        sink->process();
    }
    ASSERT_EQ(sink->out.size(), 1u);
    // The sink appends 100 samples per block, so indexes 200 to 299 are the third block.
    // Multiplying by 0.25 twice is exact for these small integers, for example 99 gives 6.1875, so
    // the comparison needs no tolerance.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(sink->out[0][size_t(200 + i)], double(i) * 0.25 * 0.25);
    // Both modules follow the one parameter they are remapped to.
    collector->getParam(CString("plugin.modMain.level"))->setValue(0, nullptr, nullptr, 2);
    // setValue only leaves the change pending in the collector. It reaches the modules here, in
    // place of the delivery that the audio side would do; without this call both gains would stay
    // at 0.25.
    deliverChanges();
    for (int block = 0; block < 3; ++block)
    {
        auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, 100 * 8));
        for (int i = 0; i < 100; ++i)
            b[i] = 1.0;
        input->descs[0].buffer = b;
        input->sampleCount = 100;
        main->process();
        sink->process();
    }
    // An input of 1.0 through two gains of 2 gives 4. Only the last of the 300 new samples is
    // looked at, so the gains may take some time to get there.
    EXPECT_EQ(sink->out[0].back(), 4.0);
    // Unlinked while the sink is still alive, then deleted by hand, since createInstance returned
    // a raw pointer.
    main->unlink();
    delete main;
}

const char* const kRecursive = R"(<shared>
  <core:object _name="audio">
    <audio:process-def _name="modMain" is-auto-links="1">
      <audio:modRMS _name="level"/>
    </audio:process-def>
  </core:object>
</shared>)";

// A NaN or an infinity stays in a recursive state for ever; the terminal resets a
// module whose block ends on one, so from the next block on the output is what a
// fresh graph gives for the same input. Blocks of finite samples are untouched.
TEST_F(DeclaredGraphTest, ModuleWhoseBlockEndsNonFiniteStartsOver)
{
    CError* e = loadShared(kRecursive);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // Two of these run side by side: one gets the bad sample, the other serves as the reference.
    // main is a plain pointer that the end of the loop has to unlink and delete.
    struct Graph
    {
        CAudioProcessBase* main = nullptr;
        std::unique_ptr<TestSink> sink;
        CAudioChannelFormat* input = nullptr;
    };
    CString mainName("plugin.modMain");
    const auto build = [&](Graph& g)
    {
        e = find<CAudioProcessDefBase>("audio.modMain")
                ->createInstance(&g.main, &mainName, &context, 0, 0, pool, false, false);
        ASSERT_EQ(e, nullptr) << errorText(e);
        g.sink.reset(make<TestSink>("plugin.modOutput"));
        g.main->addInputLink(g.sink.get(), 0, 0);
        g.input = g.main->addInputRecord(0, 0);
        const CAudioChannelRecord mono[] = {{0, 0, 0}};
        g.input->assign(mono, 1, 44100);
    };
    // An index of -1 matches no sample and gives a clean block. The sine restarts at every block,
    // so all clean blocks are identical and any difference between their outputs comes from the
    // module's state.
    const auto block = [&](Graph& g, double bad, int at)
    {
        auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, 100 * 8));
        for (int i = 0; i < 100; ++i)
            b[i] = i == at ? bad : 0.5 * std::sin(0.3 * i);
        g.input->descs[0].buffer = b;
        g.input->sampleCount = 100;
        g.main->process();
        g.sink->process();
    };
    for (double bad : {std::nan(""), HUGE_VAL})
    {
        // Names the bad value in failure messages, as both rounds run the same checks.
        SCOPED_TRACE(bad);
        Graph hit, fresh;
        build(hit);
        build(fresh);
        // A clean block first, so the module has some history by the time the bad sample arrives.
        block(hit, 0, -1);
        block(hit, bad, 40);
        ASSERT_EQ(hit.sink->out.size(), 1u);
        // The bad sample sits at 40, yet the output still has to be non-finite at 99. This shows
        // that the value lives on in the state; otherwise the reset would have nothing to undo.
        EXPECT_FALSE(std::isfinite(hit.sink->out[0].back()));
        for (int k = 0; k < 2; ++k)
        {
            block(hit, 0, -1);
            block(fresh, 0, -1);
        }
        ASSERT_EQ(fresh.sink->out.size(), 1u);
        // Skips the clean and the bad block, 100 samples each. The 200 that remain line up with
        // the two blocks of the fresh graph, and have to match it bit for bit in value because
        // both do the same arithmetic.
        const std::vector<double> after(hit.sink->out[0].begin() + 200, hit.sink->out[0].end());
        EXPECT_EQ(after, fresh.sink->out[0]);
        // Without a bad sample the state carries on: the second block differs from a fresh start.
        EXPECT_NE(std::vector<double>(after.begin() + 100, after.end()),
                  std::vector<double>(after.begin(), after.begin() + 100));
        // Both graphs are unlinked before their sinks go away with the Graph objects at the end of
        // this round.
        for (Graph* g : {&hit, &fresh})
        {
            g->main->unlink();
            delete g->main;
        }
    }
}

} // namespace
