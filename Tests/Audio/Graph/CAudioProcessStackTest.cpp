/*
 * Tests processes that run a child as a series of copies or as a split into frequency bands, using
 * an XML document and small modules whose output can be worked out by hand. A test builds one
 * definition as main, links it to a sink and writes sample blocks straight into main's input
 * records; main processes first, then the sink collects the result. Parameter changes are
 * delivered before the next block runs. The tests share main, sink and input through the fixture,
 * and sink and input exist only after build has succeeded.
 */
#include "Audio/Params/CAudioParam.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/CModGainModule.h"
#include "Audio/Processes/CModMultModule.h"
#include "ProcessTestSupport.h"

#include <cmath>
#include <memory>
#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// A one-pole low-pass whose pole depends on the band (element), and its exact
// complement x - lowpass(x): a split whose parts add up to the input.
class OnePoleLowPass : public CAudioModule
{
public:
    // Element 0 gets pole 0.5, element 1 gets 0.6 and element 2 gets 0.7, so elementIndex must be
    // set before init runs. The filter is stable only while the pole stays below 1, that is up to
    // element 4.
    void init() override { m_pole = 0.5 + 0.1 * double(elementIndex); }
    void reset() override { m_state = 0; }
    void process() override
    {
        double* out = newOutput(0);
        const double* in = inputs[0]->buffer;
        // The new state is also the output sample. It is kept between blocks, so the result does
        // not depend on how the signal is cut up. With pole 0.5 and a constant input of 1 the
        // output runs 0.5, 0.75, 0.875.
        for (uint32_t i = 0; i < blockLength; ++i)
            out[i] = m_state = (1 - m_pole) * in[i] + m_pole * m_state;
    }

protected:
    double m_pole = 0.5;
    double m_state = 0;
};

// Inherits init and reset, so a high-pass and a low-pass of the same element have the same pole
// and, fed the same samples from a reset, hold the same state. Without that equality the two
// outputs would not add up to the input.
class OnePoleHighPass : public OnePoleLowPass
{
public:
    void process() override
    {
        double* out = newOutput(0);
        const double* in = inputs[0]->buffer;
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            // The state has to take in the current sample before it is subtracted. With pole 0.5,
            // state 0 and input 1 the state becomes 0.5 and the output 0.5; the low-pass also
            // gives 0.5, and the two sum to 1.
            m_state = (1 - m_pole) * in[i] + m_pole * m_state;
            out[i] = in[i] - m_state;
        }
    }
};

// Ties a module type to a document element: the creator table takes a definition type per element,
// and this template supplies one whose processes run T.
template <typename T>
class TerminalDef : public CAudioProcessDefBase
{
public:
    CAudioProcessBase* createProcess() const override { return new CAudioProcessTerminal<T>; }
};

// SetUp calls this for each test; the static flag limits the registration to the first call in the
// program run.
void registerDefs()
{
    static bool done = false;
    if (done)
        return;
    // Set before the attempt, so a failed registration is reported once and not tried again by
    // later tests.
    done = true;
    static const CCreatorEntry entries[] = {creatorEntry<TerminalDef<CModGainModule>>("test:gain-terminal"),
                                            creatorEntry<TerminalDef<OnePoleLowPass>>("test:lp-terminal"),
                                            creatorEntry<TerminalDef<OnePoleHighPass>>("test:hp-terminal"),
                                            creatorEntry<TerminalDef<CModMultModule>>("test:mult-terminal"),
                                            kEndOfCreators};
    CError* e = registerCreatorTable(entries);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// "^count" names a parameter of the enclosing definition, while "freq" and "bands" sit inside the
// multiband element itself; this decides the full names the tests pass to setParam. "sideStack"
// and "sideFirstOnly" differ only in stack-pt-ports. The port lists deliberately hold entries such
// as "x" and "-3" beside port 1, and the tests expect port 1 to pass through all the same. The
// count range reaches below zero so that a negative stack size can be tried.
const char* const kDocument = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="6"/>
  </core:object>
  <core:object _name="audio">
    <audio:process-def _name="stacked" is-auto-links="1">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-10" max-values="10" def-values="3"/>
      <test:gain-terminal _name="gain" is-stacked="1" stack-param="^count">
        <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="2"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-terminal>
    </audio:process-def>
    <audio:process-def _name="channelStack" is-auto-links="1">
      <test:gain-terminal _name="gain" is-stacked="1" is-channel-stack="1" stack-index-shift="1"/>
    </audio:process-def>
    <test:lp-terminal _name="lp"/>
    <test:hp-terminal _name="hp"/>
    <audio:process-def _name="split" is-auto-links="1">
      <test:gain-terminal _name="mb" is-multiband="1" multiband-freq-param="freq" multiband-count-param="bands"
                          multiband-lp="shared::audio.lp" multiband-hp="shared::audio.hp">
        <audio:param _name="freq" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="100000" def-values="100,1000,500"/>
        <audio:param _name="bands" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="16" def-values="4"/>
      </test:gain-terminal>
    </audio:process-def>
    <audio:process-def _name="sidechain">
      <test:mult-terminal _name="mb" is-multiband="1" multiband-freq-param="freq" multiband-count-param="bands"
                          multiband-lp="shared::audio.lp" multiband-pt-ports="x,1,-3,">
        <audio:param _name="freq" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="100000" def-values="100,200,300,400"/>
        <audio:param _name="bands" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="16" def-values="3"/>
      </test:mult-terminal>
      <audio:process-link _name="l0" src="*" dst="mb"/>
      <audio:process-link _name="l1" src="*/1" dst="mb/1"/>
      <audio:process-link _name="l2" src="mb" dst="*"/>
    </audio:process-def>
    <audio:process-def _name="sideStack">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-10" max-values="10" def-values="3"/>
      <test:mult-terminal _name="mult" is-stacked="1" stack-param="^count" stack-pt-ports="x,0,1,-2"/>
      <audio:process-link _name="l0" src="*" dst="mult"/>
      <audio:process-link _name="l1" src="*/1" dst="mult/1"/>
      <audio:process-link _name="l2" src="mult" dst="*"/>
    </audio:process-def>
    <audio:process-def _name="sideFirstOnly">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-10" max-values="10" def-values="3"/>
      <test:mult-terminal _name="mult" is-stacked="1" stack-param="^count"/>
      <audio:process-link _name="l0" src="*" dst="mult"/>
      <audio:process-link _name="l1" src="*/1" dst="mult/1"/>
      <audio:process-link _name="l2" src="mult" dst="*"/>
    </audio:process-def>
    <audio:process-def _name="unbound" is-auto-links="1">
      <test:lp-terminal _name="lp">
        <audio:param _name="p" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="1"/>
        <audio:param-alloc _name="a0" param-name="p" index="0"/>
        <audio:param-alloc _name="a3" param-name="p" index="3"/>
      </test:lp-terminal>
    </audio:process-def>
    <audio:process-def _name="noCount" is-auto-links="1">
      <test:gain-terminal _name="mb" is-multiband="1" multiband-freq-param="freq" multiband-lp="shared::audio.lp"/>
    </audio:process-def>
  </core:object>
</shared>)";

class StackTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes up first, and the test elements must be
        // registered before the document that uses them is loaded.
        ProcessFixture::SetUp();
        registerDefs();
        CError* e = loadShared(kDocument);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        // main is unlinked while the sink it feeds still exists, then deleted, and only then do
        // the sink and the base fixture go. main is null here if a build failed before making it.
        if (main)
            main->unlink();
        delete main;
        main = nullptr;
        sink.reset();
        ProcessFixture::TearDown();
    }
    // Makes the definition, links its port 0 to a new sink and opens an input record on port 0
    // that the tests fill by hand in place of a source process. On an error it returns early,
    // leaving sink and input null, so callers check the result before they run a block.
    CError* build(const char* def, std::vector<CAudioChannelRecord> channels)
    {
        CError* e = find<CAudioProcessDefBase>(def)->createInstance(&main, &mainName, &context, 0, 0, pool,
                                                                    false, false);
        if (e)
            return e;
        sink.reset(make<TestSink>("plugin.modOutput"));
        main->addInputLink(sink.get(), 0, 0);
        input = main->addInputRecord(0, 0);
        input->assign(channels.data(), uint32_t(channels.size()), 48000);
        return nullptr;
    }
    // Feeds n samples per channel, starting at index `at` of x. x needs a vector for each channel
    // of input, with at least at + n samples in it.
    void run(const std::vector<std::vector<double>>& x, size_t at, uint32_t n)
    {
        for (uint32_t c = 0; c < input->channelCount; ++c)
        {
            // The pool counts in bytes: n doubles of 8 bytes each.
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(n * 8)));
            for (uint32_t i = 0; i < n; ++i)
                b[i] = x[c][at + i];
            input->descs[c].buffer = b;
        }
        input->sampleCount = n;
        // main has to process before the sink, which picks up what main has just put out.
        main->process();
        sink->process();
    }
    // `channels` must be at least the channel count of input, because run reads one vector for
    // each of those channels.
    void runConstant(double v, int channels, int blocks)
    {
        const std::vector<std::vector<double>> x(size_t(channels), std::vector<double>(64, v));
        for (int i = 0; i < blocks; ++i)
            run(x, 0, 64);
    }
    template <typename T>
    T* inner(const char* ownName)
    {
        // The cast holds because the definitions built here are containers. The result is null
        // both when the child was not made and when it is of another type, so a test can check
        // with it that a child is absent.
        CAudioProcess::CChildEntry* e = static_cast<CAudioProcess*>(main)->child(CString(ownName));
        return e ? dynamic_cast<T*>(e->process) : nullptr;
    }
    void setParam(const char* fullName, double v)
    {
        // The value is set for group 0 only; tests that need other groups address them themselves.
        // Without deliverChanges the processes would not yet see the new value in the next block.
        collector->getParam(CString(fullName))->setValue(0, nullptr, nullptr, v);
        deliverChanges();
    }

    // Also the prefix of the parameter names, as in "plugin.modMain.count". It is a member because
    // createInstance is given its address.
    CString mainName{"plugin.modMain"};
    CAudioProcessBase* main = nullptr;
    std::unique_ptr<TestSink> sink;
    // Input record of port 0, obtained from main; the fixture does not delete it.
    CAudioChannelFormat* input = nullptr;
};

TEST_F(StackTest, CopiesFollowTheStackParameterUpAndDown)
{
    ASSERT_EQ(build("audio.stacked", {{0, 0, 0}, {1, 0, 0}}), nullptr);
    runConstant(1.0, 2, 2);
    auto* stack = inner<CAudioProcessStack>("gain");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->groups().count(), 1);
    EXPECT_EQ(stack->groups()[0]->instances.count(), 3);
    EXPECT_EQ(stack->groups()[0]->columns, 1); // one process per copy serves both channels
    EXPECT_EQ(sink->out[0].back(), 8.0);       // 2 * 2 * 2
    EXPECT_EQ(sink->out[1].back(), 8.0);
    // The third copy has element index 2: the index follows the position in the series.
    EXPECT_EQ(stack->groups()[0]->instances[2]->members[0]->process->elementIndex, 2u);

    struct Step
    {
        double count;
        int instances;
        double out;
    };
    // The count is rounded to the nearest whole number and held at 0 from below: 2.5 gives 3
    // copies, 2.49 gives 2, 0.4 and -7 give none. Each copy has gain 2, so the output is 2 to the
    // power of the copies, and with no copies the input of 1 comes through.
    const Step steps[] = {{2, 2, 4},   {3, 3, 8},  {2.5, 3, 8}, {2.49, 2, 4},
                          {0.4, 0, 1}, {-7, 0, 1}, {1, 1, 2}};
    for (const Step& s : steps)
    {
        setParam("plugin.modMain.count", s.count);
        runConstant(1.0, 2, 1);
        EXPECT_EQ(stack->groups()[0]->instances.count(), s.instances) << s.count;
        // The change takes effect in the sub-block where it arrives: no stale buffer.
        EXPECT_EQ(sink->out[0].back(), s.out) << s.count;
        EXPECT_EQ(sink->out[1].back(), s.out) << s.count;
        // One group with one column, so the run list holds one process per copy.
        EXPECT_EQ(stack->runList().count(), s.instances);
    }
}

TEST_F(StackTest, TwoGroupsGetTwoChainsAndAVanishingGroupTakesItsChain)
{
    ASSERT_EQ(build("audio.stacked", {{0, 0, 0}, {1, 1, 0}}), nullptr);
    runConstant(1.0, 2, 2);
    auto* stack = inner<CAudioProcessStack>("gain");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->groups().count(), 2);
    EXPECT_EQ(stack->groups()[1]->group, 1);
    // Three copies for each of two groups. When group 1 loses its only channel below, its three
    // leave the list and 0.5 * 8 = 4 remains on channel 0.
    EXPECT_EQ(stack->runList().count(), 6);
    EXPECT_EQ(sink->out[1].back(), 8.0);
    const CAudioChannelRecord one[] = {{0, 0, 0}};
    input->assign(one, 1, 48000);
    runConstant(0.5, 1, 2);
    EXPECT_EQ(stack->groups().count(), 1);
    EXPECT_EQ(stack->runList().count(), 3);
    EXPECT_EQ(sink->out[0].back(), 4.0);
}

// A group whose count is 0 hands its channels on untouched while another group
// has copies (before, the other group's copies became the stack's only output and
// the empty group fell silent); with no copies anywhere the stack routes its input.
TEST_F(StackTest, AGroupWithoutCopiesPassesWhileAnotherHasCopies)
{
    ASSERT_EQ(build("audio.stacked", {{0, 0, 0}, {1, 1, 0}}), nullptr);
    runConstant(1.0, 2, 1);
    auto* stack = inner<CAudioProcessStack>("gain");
    ASSERT_NE(stack, nullptr);
    // Changes the count of a single group by applying a change record directly. The record points
    // at v, which lives until the lambda returns, so the change is applied and delivered before
    // that.
    const auto setCount = [&](int group, double v)
    {
        CAudioParam* p = collector->getParam(CString("plugin.modMain.count"));
        CAudioParamChange c;
        c.group = group;
        c.count = 1;
        c.endsList = true;
        c.setFormat(p->values.format());
        c.values = &v;
        CAudioParamChangeContext none;
        p->applyChange(c, nullptr, none);
        deliverChanges();
    };
    // The sink's slots follow the order of arrival: look channels up by code.
    const auto last = [&](int32_t code)
    {
        CAudioProcessPort* p = sink->port0();
        for (uint32_t k = 0; k < p->channelCount; ++k)
            if (p->slots[k].code == code && sink->seen[k])
                return sink->out[k].back();
        // No step expects a negative output, so -1 marks a channel that is missing or was not seen
        // by the sink.
        return -1.0;
    };
    struct Step
    {
        double count0, count1;
        double out0, out1;
        uint32_t passed;
    };
    // passed counts the channels handed on around the copies of another group. It is 1 when
    // exactly one group is empty, and 0 both when each group has copies and when none has, since
    // then the stack routes its whole input instead.
    const Step steps[] = {
        {3, 3, 8, 8, 0}, {3, 0, 8, 1, 1}, {0, 0, 1, 1, 0}, {0, 2, 1, 4, 1}, {1, 2, 2, 4, 0}, {0, 0, 1, 1, 0},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.count0 << "/" << s.count1);
        setCount(0, s.count0);
        setCount(1, s.count1);
        runConstant(1.0, 2, 2);
        EXPECT_EQ(last(0), s.out0);
        EXPECT_EQ(last(1), s.out1);
        EXPECT_EQ(stack->passedChannelCount(), s.passed);
    }
    // A channel joining the empty group is handed on with it.
    setCount(0, 3);
    setCount(1, 0);
    // Channels 1 and 2 are both in group 1, which has no copies, so two channels are passed while
    // channel 0 still gets 2 * 2 * 2 = 8.
    const CAudioChannelRecord three[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}};
    input->assign(three, 3, 48000);
    runConstant(1.0, 3, 2);
    EXPECT_EQ(stack->passedChannelCount(), 2u);
    EXPECT_EQ(last(0), 8.0);
    EXPECT_EQ(last(1), 1.0);
    EXPECT_EQ(last(2), 1.0);
}

TEST_F(StackTest, ChannelStackGivesEachChannelItsColumn)
{
    ASSERT_EQ(build("audio.channelStack", {{0, 0, 0}, {1, 0, 0}}), nullptr);
    // The channels differ in value and sign, so swapped columns would show. Both values are exact
    // in binary, which allows comparing for equality.
    std::vector<std::vector<double>> x = {std::vector<double>(64, 0.25), std::vector<double>(64, -0.5)};
    run(x, 0, 64);
    run(x, 0, 64);
    auto* stack = inner<CAudioProcessStack>("gain");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->groups().count(), 1);
    // Both channels are in one group, yet each has a process of its own, unlike the plain stack
    // above, where one column serves both. Without a stack parameter there is a single copy.
    EXPECT_EQ(stack->groups()[0]->columns, 2);
    ASSERT_EQ(stack->groups()[0]->instances.count(), 1);
    EXPECT_EQ(stack->groups()[0]->instances[0]->members[1]->process->elementIndex, 1u); // shift 1
    EXPECT_EQ(sink->out[0].back(), 0.25); // no parameters: gain 1
    EXPECT_EQ(sink->out[1].back(), -0.5);
}

// With L and H as the filters of a band, the outputs are L0(x), L1(H0(x)) and H1(H0(x)). The last
// two add up to H0(x), and L0(x) + H0(x) is x. The frequencies decide only how many bands are
// made; the test filters take their pole from the element index.
TEST_F(StackTest, BandsSplitAndSumBackToTheInput)
{
    ASSERT_EQ(build("audio.split", {{0, 0, 0}}), nullptr);
    const size_t n = 8192;
    std::vector<double> x(n);
    // The single extra 1.0 at sample 100 is a click that reaches all frequencies, beside a high
    // and a low sine.
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(2 * kPi * 1234.5 * double(i) / 48000) + (i == 100 ? 1.0 : 0.0) +
               0.3 * std::sin(2 * kPi * 31 * double(i) / 48000);
    const std::vector<std::vector<double>> xs{x};
    for (size_t at = 0; at < n / 2; at += 128)
        run(xs, at, 128);
    auto* mb = inner<CAudioProcessMB>("mb");
    ASSERT_NE(mb, nullptr);
    // 4 bands wanted, crossovers 100, 1000 and 500 Hz: the third is below the
    // second, so two crossovers are usable and three bands made.
    ASSERT_EQ(mb->bands().count(), 3);
    const auto& bands = mb->bands();
    EXPECT_NE(bands[0]->lowPass[0], nullptr);
    EXPECT_NE(bands[0]->highPass[0], nullptr);
    EXPECT_NE(bands[1]->lowPass[0], nullptr);
    EXPECT_NE(bands[1]->highPass[0], nullptr);
    EXPECT_TRUE(bands[2]->lowPass.count() == 0 || bands[2]->lowPass[0] == nullptr);
    EXPECT_EQ(bands[1]->module->elementIndex, 1u);
    EXPECT_EQ(sink->port0()->slots[0].arrivals, 3); // the destination sums the bands
    // Kept across both halves of the test, so the last checks cover the whole run, including the
    // change from three bands to two. Output sample i is compared with input sample i, so a delay
    // would fail as well.
    double largest = 0;
    for (size_t i = 0; i < n / 2; ++i)
        largest = std::max(largest, std::fabs(sink->out[0][i] - x[i]));
    EXPECT_LT(largest, 1e-12);

    // Two bands: the cascade's last band is rebuilt fed by band 0's high-pass.
    setParam("plugin.modMain.mb.bands", 2);
    for (size_t at = n / 2; at < n; at += 128)
        run(xs, at, 128);
    ASSERT_EQ(mb->bands().count(), 2);
    EXPECT_EQ(sink->port0()->slots[0].arrivals, 2);
    for (size_t i = n / 2; i < n; ++i)
        largest = std::max(largest, std::fabs(sink->out[0][i] - x[i]));
    EXPECT_LT(largest, 1e-12);
    // Flat to 0.01 dB at every frequency: the split reconstructs the input.
    EXPECT_LT(20 * std::log10(1 + largest), 0.01);
}

TEST_F(StackTest, PassThroughPortReachesEveryBandUnsplit)
{
    // Without a high-pass definition every band has its own low-pass of the
    // input (element = band); port 1 goes to every band module unfiltered, where
    // the module multiplies port 0 by it.
    ASSERT_EQ(build("audio.sidechain", {{0, 0, 0}}), nullptr);
    CAudioChannelFormat* side = main->addInputRecord(1, 0);
    const CAudioChannelRecord one[] = {{0, 0, 0}};
    side->assign(one, 1, 48000);
    const size_t n = 1024;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(2 * kPi * 440 * double(i) / 48000) + (i == 10 ? 1.0 : 0.0);
    // The side buffer is filled before run, because run processes main at once and port 1 must
    // hold its block by then.
    for (size_t at = 0; at < n; at += 64)
    {
        auto* s = static_cast<double*>(CAudioBufferPool::acquire(pool, 64 * 8));
        for (int i = 0; i < 64; ++i)
            s[i] = 2.0;
        side->descs[0].buffer = s;
        side->sampleCount = 64;
        run({x}, at, 64);
    }
    auto* mb = inner<CAudioProcessMB>("mb");
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(mb->bands().count(), 3);
    for (int b = 0; b < 3; ++b)
    {
        ASSERT_GE(mb->bands()[b]->lowPass.count(), 1);
        EXPECT_NE(mb->bands()[b]->lowPass[0], nullptr) << b;
        EXPECT_EQ(mb->bands()[b]->highPass.count(), 0);
        EXPECT_EQ(mb->bands()[b]->lowPass[0]->elementIndex, uint32_t(b));
        EXPECT_TRUE(mb->bands()[b]->lowPass.count() < 2 ||
                    mb->bands()[b]->lowPass[1] == nullptr); // port 1 unsplit
    }
    // Recomputes the three low-passes with poles 0.5, 0.6 and 0.7, sums them and multiplies by the
    // side value 2. If port 1 were filtered too, its constant would have to build up from 0: band
    // 0 would see 1 instead of 2 at the first sample, and the comparison would fail.
    double state[3] = {};
    for (size_t i = 0; i < n; ++i)
    {
        double sum = 0;
        for (int b = 0; b < 3; ++b)
        {
            const double pole = 0.5 + 0.1 * b;
            state[b] = (1 - pole) * x[i] + pole * state[b];
            sum += state[b];
        }
        ASSERT_NEAR(sink->out[0][i], 2.0 * sum, 1e-12) << i;
    }
}

// A stack of multipliers (port 0 times port 1) fed a side input on port 1: with
// "stack-pt-ports" every copy multiplies by it (x * s^copies), without only the
// first. Each group's copies hear the side channels of their own group.
class StackSideTest : public StackTest
{
protected:
    // Port 0: channel 0 in group 0 and channel 1 in group 1; port 1: the side
    // channels given as {code, group} with the value of each.
    void start(const char* def)
    {
        ASSERT_EQ(build(def, {{0, 0, 0}, {1, 1, 0}}), nullptr);
        side = main->addInputRecord(1, 0);
    }
    // values runs parallel to records: entry c is the constant fed to the c-th side channel,
    // whatever its code or group. Both lists may be empty, which leaves port 1 without channels.
    void sideChannels(const std::vector<CAudioChannelRecord>& records, const std::vector<double>& values)
    {
        side->assign(records.data(), uint32_t(records.size()), 48000);
        sideValues = values;
    }
    // Two blocks of constant 1.0 on the main channels, the side values on the side port.
    void feedBlocks(int mainChannels)
    {
        for (int b = 0; b < 2; ++b)
        {
            // The side port gets its block first, as runConstant processes main. Both ports carry
            // 64 samples per block.
            for (uint32_t c = 0; c < side->channelCount; ++c)
            {
                auto* s = static_cast<double*>(CAudioBufferPool::acquire(pool, 64 * 8));
                for (int i = 0; i < 64; ++i)
                    s[i] = sideValues[c];
                side->descs[c].buffer = s;
            }
            side->sampleCount = 64;
            runConstant(1.0, mainChannels, 1);
        }
    }
    // feedBlocks on two main channels; the last output sample of each.
    std::pair<double, double> runBlocks()
    {
        // Reads two output channels, so it suits only tests whose input has two main channels at
        // that point.
        feedBlocks(2);
        return {sink->out[0].back(), sink->out[1].back()};
    }

    CAudioChannelFormat* side = nullptr;
    std::vector<double> sideValues;
};

TEST_F(StackSideTest, PassThroughPortReachesEveryCopyOfItsGroup)
{
    start("audio.sideStack");
    // Side channel 5 is in group 2, which has no main channel: no copy hears it.
    sideChannels({{0, 0, 0}, {1, 1, 0}, {5, 2, 0}}, {2.0, 3.0, 100.0});
    // Three copies multiply 1 by 2 in group 0 and by 3 in group 1: 2 * 2 * 2 = 8 and 3 * 3 * 3 =
    // 27. The 100 would show up at once if group 2 leaked into either. Port 0 is in the
    // pass-through list too, yet the copies still run in series, or the results would be 2 and 3.
    EXPECT_EQ(runBlocks(), std::make_pair(8.0, 27.0));
    auto* stack = inner<CAudioProcessStack>("mult");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->groups().count(), 2);

    struct Step
    {
        double count;
        double out0, out1;
    };
    // Copies come and go: new ones take the side input at once.
    const Step steps[] = {{1, 2, 3}, {4, 16, 81}, {2, 4, 9}, {0, 1, 1}, {3, 8, 27}};
    for (const Step& s : steps)
    {
        // Each group has its own count, so both are set before the one delivery.
        for (int32_t group : {0, 1})
            collector->getParam(CString("plugin.modMain.count"))->setValue(group, nullptr, nullptr, s.count);
        deliverChanges();
        EXPECT_EQ(runBlocks(), std::make_pair(s.out0, s.out1)) << s.count;
    }

    // The side channel of group 1 goes: its copies pass their input.
    sideChannels({{0, 0, 0}}, {2.0});
    EXPECT_EQ(runBlocks(), std::make_pair(8.0, 1.0));
    // No side channel at all, then both back.
    sideChannels({}, {});
    EXPECT_EQ(runBlocks(), std::make_pair(1.0, 1.0));
    // The side channels come back in reverse order with a new value for group 1: 0.5 * 0.5 * 0.5 =
    // 0.125, while group 0 again gives 8. Matching by position instead of group would swap the
    // factors.
    sideChannels({{1, 1, 0}, {0, 0, 0}}, {0.5, 2.0});
    EXPECT_EQ(runBlocks(), std::make_pair(8.0, 0.125));
}

TEST_F(StackSideTest, WithoutPassThroughOnlyTheFirstCopyHearsASidePort)
{
    start("audio.sideFirstOnly");
    sideChannels({{0, 0, 0}, {1, 1, 0}}, {2.0, 3.0});
    // The first copy multiplies by the side value; the later ones have nothing on port 1 and pass
    // their input, so more copies leave the result unchanged.
    EXPECT_EQ(runBlocks(), std::make_pair(2.0, 3.0));
    setParam("plugin.modMain.count", 5);
    EXPECT_EQ(runBlocks(), std::make_pair(2.0, 3.0));
}

TEST_F(StackSideTest, AMainGroupThatAppearsLaterGetsTheSideInputInEveryCopy)
{
    start("audio.sideStack");
    const CAudioChannelRecord one[] = {{0, 0, 0}};
    input->assign(one, 1, 48000);
    sideChannels({{0, 0, 0}, {1, 1, 0}}, {2.0, 3.0});
    // Only one main channel exists yet, so runBlocks, which reads two outputs, cannot be used. The
    // side channel of group 1 is already there and waits for a main channel of its group.
    feedBlocks(1);
    EXPECT_EQ(sink->out[0].back(), 8.0);
    const CAudioChannelRecord two[] = {{0, 0, 0}, {1, 1, 0}};
    input->assign(two, 2, 48000);
    EXPECT_EQ(runBlocks(), std::make_pair(8.0, 27.0));
}

TEST_F(StackTest, FlagsAModuleLeavesUnsetAreNeverWrittenThroughNull)
{
    // The low-pass module binds no parameter, the definition allocates 0 and 3.
    ASSERT_EQ(build("audio.unbound", {{0, 0, 0}}), nullptr);
    runConstant(1.0, 1, 2);
    setParam("plugin.modMain.lp.p", 2);
    runConstant(1.0, 1, 2);
    auto* t = inner<CAudioProcessTerminalBase>("lp");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->states().count(), 1);
    const CAudioModule* m = t->states()[0].current;
    // The highest allocated index is 3, so there are four entries, with 1 and 2 not allocated at
    // all. Each must still point somewhere, so that a parameter change can set a flag without a
    // null check.
    ASSERT_EQ(m->changeFlags.count(), 4);
    for (uint8_t* flag : m->changeFlags)
        EXPECT_NE(flag, nullptr);
    // A low-pass with pole 0.5 fed a constant 1 passes 0.9 by its fourth sample (0.9375), so this
    // shows the module kept running through the change.
    EXPECT_GT(sink->out[0].back(), 0.9);
}

TEST_F(StackTest, MultibandWithoutACountParameterFailsToCreate)
{
    const std::string text = errorText(build("audio.noCount", {{0, 0, 0}}));
    // The container logs and skips the child; the definition's own init error is
    // seen when the multiband process is made directly.
    EXPECT_EQ(text, "");
    runConstant(1.0, 1, 2);
    EXPECT_EQ(inner<CAudioProcessMB>("mb"), nullptr);
    EXPECT_EQ(sink->out[0].back(), 1.0); // nothing linked: the container passes through
    // Starts as null so that the delete at the end is valid whether or not the failed creation
    // left a process here.
    CAudioProcessBase* slot = nullptr;
    CString name("plugin.x");
    const std::string direct =
        errorText(find<CAudioProcessDefBase>("audio.noCount.mb")
                      ->createInstance(&slot, &name, &context, 0, 0, pool, false, false));
    EXPECT_NE(direct.find("No 'multiband-count-param' attribute defined."), std::string::npos) << direct;
    delete slot;
}

} // namespace
