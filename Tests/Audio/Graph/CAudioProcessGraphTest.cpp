/*
 * Runs whole process graphs on synthetic signals and compares the output with gains worked out by
 * hand. A graph is built from a definition, fed through one input record and drained by a test
 * sink; the first processed sub-block creates the children, and parameter changes take effect
 * after they are delivered. The tests cover latency alignment, crossfades, bypass states, stacks,
 * links that come and go, children prepared on the main thread, and the refusal of cycles. Last, a
 * terminal's settled path is compared bit for bit with its full path.
 */
#include "Audio/Params/CAudioParam.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Processes/CModGainModule.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "ProcessTestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// "test:gain-def": a terminal of gain modules.
class TestGainDef : public CAudioProcessDefBase
{
public:
    // Ownership of the new process passes to the caller; the definition keeps no pointer to it.
    CAudioProcessBase* createProcess() const override { return new CAudioProcessTerminal<CModGainModule>; }
};

// A gain module that asks to run unheard for kWarmUp samples before it is
// crossfaded in.
class WarmGainModule : public CModGainModule
{
public:
    static constexpr int32_t kWarmUp = 300;
    int32_t warmUpSamples() const noexcept override { return kWarmUp; }
};

// "test:warm-gain-def": a terminal of those.
class TestWarmGainDef : public CAudioProcessDefBase
{
public:
    CAudioProcessBase* createProcess() const override { return new CAudioProcessTerminal<WarmGainModule>; }
};

// The registry is shared by the whole test program, so the table goes in once however many tests
// run. The flag is set before the attempt, which means a failed registration is reported once and
// not repeated.
void registerGainDef()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry entries[] = {creatorEntry<TestGainDef>("test:gain-def"),
                                            creatorEntry<TestWarmGainDef>("test:warm-gain-def"),
                                            kEndOfCreators};
    CError* e = registerCreatorTable(entries);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// The gains are chosen so that the result tells which children ran. In "chain", a and b in series
// give 2 x 3 = 6, and 2 once b is bypassed; c would add a factor of 5 if it were wrongly linked
// in. In "parallel" the two arrivals are summed to 2 + 3 = 5, where losing one link would leave 2
// or 3.
const char* const kGraph = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="6"/>
  </core:object>
  <core:object _name="audio">
    <audio:process-def _name="modMain" is-auto-links="1">
      <test:gain-def _name="gain" xfade-length="0.01">
        <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="0.5"/>
        <audio:param _name="off" element-size="1" converter="shared::cvt.real"
                     min-values="0" max-values="1" def-values="0"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0" is-smooth-update="1"/>
        <audio:param-alloc _name="a1" param-name="off" index="1"/>
        <audio:param-alloc _name="a2" param-name="off" index="2"/>
      </test:gain-def>
    </audio:process-def>
    <audio:process-def _name="warmed" is-auto-links="1">
      <test:warm-gain-def _name="gain" xfade-length="0.01">
        <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="0.5"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0" is-smooth-update="1"/>
      </test:warm-gain-def>
    </audio:process-def>
    <test:gain-def _name="lone">
      <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                   max-values="10" def-values="0.5"/>
      <audio:param-alloc _name="a0" param-name="gain" index="0"/>
    </test:gain-def>
    <audio:process-def _name="chain" is-auto-links="1">
      <audio:param _name="skip" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:process-bypass-state _name="b" id="1" param="skip" value="1"/>
      <test:gain-def _name="a">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="2"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <test:gain-def _name="b" bypass-state-id="1">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="3"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <test:gain-def _name="c" is-outoforder="1">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="5"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
    </audio:process-def>
    <audio:process-def _name="heldChain" is-auto-links="1">
      <audio:param _name="skip" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:process-bypass-state _name="held" id="1" param="skip" value="1" hold-length="0.01"/>
      <test:gain-def _name="a">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="2"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <test:gain-def _name="b" bypass-state-id="1">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="3"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
    </audio:process-def>
    <audio:process-def _name="whole">
      <test:gain-def _name="g" is-terminal-whole="1">
        <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="2"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <test:gain-def _name="quiet">
        <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                     min-values="0" max-values="10" def-values="0.25"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <audio:modNode _name="n"/>
      <audio:process-link _name="l1" src="*" dst="n"/>
      <audio:process-link _name="l2" src="n" dst="g"/>
      <audio:process-link _name="l3" src="g" dst="*"/>
      <audio:process-link _name="l4" src="n" dst="quiet" state-id="1"/>
      <audio:process-link _name="l5" src="quiet" dst="*" state-id="1"/>
    </audio:process-def>
    <audio:process-def _name="parallel">
      <test:gain-def _name="a">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="2"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <test:gain-def _name="b">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="3"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
      <audio:process-link _name="ia" src="*" dst="a"/>
      <audio:process-link _name="ib" src="*" dst="b"/>
      <audio:process-link _name="ao" src="a" dst="*"/>
      <audio:process-link _name="bo" src="b" dst="*"/>
    </audio:process-def>
    <audio:process-def _name="nested" is-auto-links="1">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="2"/>
      <audio:process-def _name="inner">
        <test:gain-def _name="a">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="2"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <test:gain-def _name="b">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="3"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <audio:process-link _name="ia" src="*" dst="a"/>
        <audio:process-link _name="ib" src="*" dst="b"/>
        <audio:process-link _name="ao" src="a" dst="*"/>
        <audio:process-link _name="bo" src="b" dst="*"/>
      </audio:process-def>
      <test:gain-def _name="after">
        <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                     max-values="10" def-values="0.5"/>
        <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      </test:gain-def>
    </audio:process-def>
    <audio:process-def _name="stackedParallel" is-auto-links="1">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="2"/>
      <audio:process-def _name="band" is-stacked="1" stack-param="^count">
        <test:gain-def _name="a">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="2"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <test:gain-def _name="b">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="3"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <audio:process-link _name="ia" src="*" dst="a"/>
        <audio:process-link _name="ib" src="*" dst="b"/>
        <audio:process-link _name="ao" src="a" dst="*"/>
        <audio:process-link _name="bo" src="b" dst="*"/>
      </audio:process-def>
    </audio:process-def>
    <audio:process-def _name="switched" is-auto-links="1">
      <audio:param _name="count" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="1"/>
      <audio:param _name="off" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="1"/>
      <audio:process-def _name="band" is-stacked="1" stack-param="^count">
        <audio:process-bypass-state _name="s" id="1" param="^off" value="1"/>
        <test:gain-def _name="a">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="2"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <test:gain-def _name="b" bypass-state-id="1">
          <audio:param _name="gain" element-size="1" converter="shared::cvt.real" min-values="0"
                       max-values="10" def-values="3"/>
          <audio:param-alloc _name="a0" param-name="gain" index="0"/>
        </test:gain-def>
        <audio:process-link _name="ia" src="*" dst="a"/>
        <audio:process-link _name="ib" src="*" dst="b"/>
        <audio:process-link _name="ao" src="a" dst="*"/>
        <audio:process-link _name="bo" src="b" dst="*"/>
      </audio:process-def>
    </audio:process-def>
  </core:object>
</shared>)";

// The audio wrapper's part: the main process from its definition, an output
// sink, and the host's input format.
class GraphTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        registerGainDef();
        CError* e = loadShared(kGraph);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        // The process is unlinked before it is deleted so that the sink, which is still alive, is
        // no longer tied to it. The collector and pools of the base fixture go last, because
        // processes use them until their destruction.
        if (main)
            main->unlink();
        delete main;
        main = nullptr;
        sink.reset();
        ProcessFixture::TearDown();
    }
    // Must come before run, runAll or terminal, which use the process, sink and input it sets up.
    // The children do not exist yet when it returns; the first call of process makes them.
    void build(const char* def, std::vector<CAudioChannelRecord> channels, double rate = 48000)
    {
        // The name is a member of the fixture because the process is given its address and must
        // not outlive it. Group and element are 0, and the graph is neither a stack member nor a
        // band member.
        CError* e = find<CAudioProcessDefBase>(def)->createInstance(&main, &mainName, &context, 0, 0, pool,
                                                                    false, false);
        ASSERT_EQ(e, nullptr) << errorText(e);
        sink.reset(make<TestSink>("plugin.modOutput"));
        main->addInputLink(sink.get(), 0, 0);
        // The record belongs to the main process, so this pointer is valid only until that process
        // is deleted. Tests keep it in order to change the channel layout later.
        input = main->addInputRecord(0, 0);
        input->assign(channels.data(), uint32_t(channels.size()), rate);
    }
    // One sub-block of n samples from x (one vector per host channel) at `at`.
    void run(const std::vector<std::vector<double>>& x, size_t at, uint32_t n)
    {
        // Follows the record's current channel count and not the size of x, so x needs at least
        // one vector for each channel assigned at that time.
        for (uint32_t c = 0; c < input->channelCount; ++c)
        {
            // The size is in bytes, 8 for a double. A fresh buffer is taken for each channel and
            // sub-block and handed on through the descriptor; it is not released here.
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(n * 8)));
            for (uint32_t i = 0; i < n; ++i)
                b[i] = x[c][at + i];
            input->descs[c].buffer = b;
        }
        // The count has to be in place before process is called, as it tells the graph how much of
        // each buffer is filled. The sink runs after the main process, since it collects what that
        // has just produced.
        input->sampleCount = n;
        main->process();
        sink->process();
    }
    // Runs whole blocks and drops a remainder, so tests pick lengths that divide evenly: 4096
    // samples in blocks of 256 make 16 calls. The length is taken from the first channel, and the
    // others must be at least as long.
    void runAll(const std::vector<std::vector<double>>& x, uint32_t block)
    {
        for (size_t at = 0; at + block <= x[0].size(); at += block)
            run(x, at, block);
    }
    // Gives null if there is no such child entry, if the entry has no process at the moment, or if
    // the process is not a terminal. Tests use the null to show that a child was not made, so it
    // must not be treated as a lookup error. The cast needs main to be a container.
    CAudioProcessTerminalBase* terminal(const char* ownName)
    {
        auto* c = static_cast<CAudioProcess*>(main);
        CAudioProcess::CChildEntry* e = c->child(CString(ownName));
        return e ? dynamic_cast<CAudioProcessTerminalBase*>(e->process) : nullptr;
    }

    CString mainName{"plugin.modMain"};
    CAudioProcessBase* main = nullptr;
    std::unique_ptr<TestSink> sink;
    CAudioChannelFormat* input = nullptr;
};

// The sine exposes wrong gains and gaps while the single added impulse marks one position, which
// makes a shift by a few samples visible. If at lies beyond n, the signal has no impulse.
std::vector<double> impulseAndSine(size_t n, size_t at, double hz, double rate)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.3 * std::sin(2 * kPi * hz * double(i) / rate) + (i == at ? 1.0 : 0.0);
    return x;
}

// The channel records announce latencies of 0 and 64 samples. The graph has to delay the earlier
// channel by the difference so that both leave aligned.
TEST_F(GraphTest, AudioFlowsThroughContainerTerminalAndOutputSampleExact)
{
    build("audio.modMain", {{0, 0, 0}, {1, 0, 64}});
    const size_t n = 4096;
    const std::vector<double> a = impulseAndSine(n, 1000, 440, 48000);
    const std::vector<double> b = impulseAndSine(n, 1064, 1000, 48000); // already 64 samples late
    runAll({a, b}, 256);
    ASSERT_NE(terminal("gain"), nullptr);
    EXPECT_EQ(terminal("gain")->states().count(), 2); // one module per channel
    ASSERT_EQ(sink->out.size(), 2u);
    ASSERT_EQ(sink->out[0].size(), n);
    // Channel 0 is delayed by 64 to meet channel 1; both carry the gain 0.5 exactly.
    for (size_t i = 0; i < n; ++i)
    {
        // Exact equality is possible because multiplying by 0.5 does not round these values. The
        // first 64 samples of channel 0 are the zeros of the delay line, and after them sample i
        // carries input i - 64.
        ASSERT_EQ(sink->out[0][i], i >= 64 ? 0.5 * a[i - 64] : 0.0) << i;
        ASSERT_EQ(sink->out[1][i], 0.5 * b[i]) << i;
    }
    // The impulse entered at 1000 and leaves at 1000 + 64 = 1064. The expression repeats the
    // generator's order of operations, so both sides round alike and can be compared exactly.
    EXPECT_EQ(sink->out[0][1064], 0.5 * (1.0 + 0.3 * std::sin(2 * kPi * 440 * 1000 / 48000)));
    // The output format says what the terminal's latency is.
    EXPECT_EQ(sink->inputLatency, 64);
}

// A block length that is not a power of two must leave no trace in the signal: 100 blocks of 30
// samples give the 3000 samples unchanged apart from the gain.
TEST_F(GraphTest, ThirtySamplesAtATimeGiveTheSameSignal)
{
    build("audio.modMain", {{0, 0, 0}});
    const std::vector<double> a = impulseAndSine(3000, 17, 997, 48000);
    runAll({a}, 30);
    ASSERT_EQ(sink->out[0].size(), 3000u);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(sink->out[0][i], 0.5 * a[i]);
}

TEST_F(GraphTest, SmoothChangeCrossfadesWithoutAStep)
{
    build("audio.modMain", {{0, 0, 0}});
    const size_t n = 48000;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(2 * kPi * 100 * double(i) / 48000);
    const std::vector<std::vector<double>> xs{x};
    const uint32_t block = 64;
    size_t at = 0;
    // A hundred blocks run first, so the change falls at sample 6400 on a settled graph and not on
    // its first build.
    for (; at < 6400; at += block)
        run(xs, at, block);
    collector->getParam(CString("plugin.modMain.gain.gain"))->setValue(0, nullptr, nullptr, 2.0);
    // Setting the value only queues it. Without this call the next sub-block would still run with
    // the old gain.
    deliverChanges();
    const size_t change = at;
    for (; at + block <= n; at += block)
        run(xs, at, block);
    CAudioProcessTerminalBase* t = terminal("gain");
    ASSERT_NE(t, nullptr);
    const int32_t X = t->crossfadeSamples();
    EXPECT_EQ(X, 480); // 0.01 s at 48 kHz
    const std::vector<double>& y = sink->out[0];
    double largest = 0;
    for (size_t i = 1; i < y.size(); ++i)
        largest = std::max(largest, std::fabs(y[i] - y[i - 1]));
    // A sine of 100 Hz moves by at most 2 pi 100 / 48000 per sample at gain 1;
    // at gain 2 plus the fade's own slope (1.5 pi / 2 / X per sample) it stays small.
    const double bound = 2.0 * 2 * kPi * 100 / 48000 + 1.5 * kPi / 2 / X + 1e-12;
    // The bound comes to about 0.0262 for the sine plus 0.0049 for the fade, 0.0311 in all. A hard
    // switch at sample 6400, where the sine is near 0.87, would step by about 1.3 and fail
    // clearly.
    EXPECT_LT(largest, bound);
    // The mix follows the raised cosine exactly.
    for (size_t i = change; i < change + size_t(X) + 100; ++i)
    {
        // k counts samples since the change. Halfway, at k = 240 of 480, the old module's weight
        // is 0.5 and the gain is 0.5 x 0.5 + 2 x 0.5 = 1.25. From k = 480 on the weight is 0, and
        // the extra 100 samples check the signal after the fade.
        const double k = double(i - change);
        const double wOld = i - change < size_t(X) ? (1 + std::cos(kPi * k / X)) / 2 : 0.0;
        ASSERT_NEAR(y[i], (0.5 * wOld + 2.0 * (1 - wOld)) * x[i], 1e-9) << i;
    }
    // After the fade a single module is left, so the comparison can be exact again, with no
    // tolerance for mixing.
    EXPECT_EQ(y[n - 1], 2.0 * x[n - 1]);
    EXPECT_EQ(t->crossfadeCount(), 0);
    EXPECT_EQ(t->spareCount(), 1); // the faded-out module waits for reuse
}

// The fresh module runs unheard for the warm-up it asks for, the old one's
// output going on untouched, and only then does the raised cosine start; the
// crossfade ends with it, not a warm-up early.
TEST_F(GraphTest, CrossfadeStartsOnceTheFreshModuleHasWarmedUp)
{
    build("audio.warmed", {{0, 0, 0}});
    // The change comes at sample 3200, the warm-up ends at 3500 and the crossfade at 3980, so 9600
    // samples leave ample room to check what follows.
    const size_t n = 9600;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(2 * kPi * 100 * double(i) / 48000);
    const std::vector<std::vector<double>> xs{x};
    const uint32_t block = 64;
    size_t at = 0;
    for (; at < 3200; at += block)
        run(xs, at, block);
    collector->getParam(CString("plugin.modMain.gain.gain"))->setValue(0, nullptr, nullptr, 2.0);
    deliverChanges();
    const size_t change = at;
    CAudioProcessTerminalBase* t = terminal("gain");
    ASSERT_NE(t, nullptr);
    for (; at + block <= n; at += block)
    {
        run(xs, at, block);
        // The crossfade is counted from the moment the fresh module exists, not from the moment it
        // is heard. The condition covers the four blocks that end within the warm-up, the last one
        // at 3456.
        if (at + block <= change + size_t(WarmGainModule::kWarmUp))
            EXPECT_EQ(t->crossfadeCount(), 1) << at;
    }
    const int32_t X = t->crossfadeSamples();
    const size_t W = size_t(WarmGainModule::kWarmUp);
    const std::vector<double>& y = sink->out[0];
    ASSERT_EQ(y.size(), n);
    // During the warm-up the output is the old module's alone, hence the exact comparison. The
    // warm-up ends 44 samples into a 64-sample block, so the fade must be able to start inside a
    // block.
    for (size_t i = change; i < change + W; ++i)
        ASSERT_EQ(y[i], 0.5 * x[i]) << i;
    for (size_t i = change + W; i < change + W + size_t(X) + 100; ++i)
    {
        const double k = double(i - change - W);
        const double wOld = k < double(X) ? (1 + std::cos(kPi * k / X)) / 2 : 0.0;
        ASSERT_NEAR(y[i], (0.5 * wOld + 2.0 * (1 - wOld)) * x[i], 1e-9) << i;
    }
    EXPECT_EQ(t->crossfadeCount(), 0);
}

TEST_F(GraphTest, ResetDuringACrossfadeLeavesTheNewModuleAlone)
{
    build("audio.modMain", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(64, 1.0)};
    run(x, 0, 64);
    collector->getParam(CString("plugin.modMain.gain.gain"))->setValue(0, nullptr, nullptr, 3.0);
    deliverChanges();
    run(x, 0, 64);
    CAudioProcessTerminalBase* t = terminal("gain");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->crossfadeCount(), 1);
    EXPECT_EQ(t->runList().count(), 2); // the new module, then the old one
    // After 64 of the 480 fade samples the gain has moved from 0.5 to about 0.60, which proves
    // that the reset below interrupts a crossfade that is really under way.
    EXPECT_GT(sink->out[0].back(), 0.5);
    EXPECT_LT(sink->out[0].back(), 3.0);
    // The reset must drop the old module and keep the new one. Doing it the other way round would
    // bring back the gain of 0.5 although the parameter already says 3.
    main->reset();
    EXPECT_EQ(t->crossfadeCount(), 0);
    EXPECT_EQ(t->runList().count(), 1);
    EXPECT_EQ(t->spareCount(), 1);
    run(x, 0, 64);
    EXPECT_EQ(sink->out[0].back(), 3.0);
    // Checks the first sample of the block after the reset as well as the last, so a remainder of
    // the fade at the block's start would be caught.
    EXPECT_EQ(sink->out[0][sink->out[0].size() - 64], 3.0);
}

TEST_F(GraphTest, ParameterChangesFromAnotherThreadReachTheRunningGraph)
{
    // An editor thread changes the gain while the audio thread runs sub-blocks;
    // every change crosses through the collector's pending list.
    build("audio.modMain", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(32, 1.0)};
    run(x, 0, 32);
    CAudioParam* gain = collector->getParam(CString("plugin.modMain.gain.gain"));
    // Atomic because the editor thread writes it while the audio loop polls it. It only ends the
    // loop; the values themselves travel through the collector.
    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            // These values lie between 1.0 and 2.5 and keep altering the gain while earlier
            // crossfades may still be running. The last value, 4.0, differs from them so that its
            // arrival can be recognised.
            for (int i = 1; i <= 300; ++i)
                gain->setValue(0, nullptr, nullptr, 1.0 + (i % 7) * 0.25);
            gain->setValue(0, nullptr, nullptr, 4.0);
            done = true;
        });
    int blocks = 0;
    // Runs at least 50 blocks even if the editor finishes early, so the audio side has work on
    // both sides of the changes.
    while (!done.load() || blocks < 50)
    {
        deliverChanges();
        run(x, 0, 32);
        ++blocks;
    }
    // Joining first guarantees that the final value has been set before the last delivery, which
    // would otherwise be able to miss it.
    editor.join();
    deliverChanges();
    for (int i = 0; i < 40; ++i) // beyond the 480-sample crossfade and its done flag
        run(x, 0, 32);
    EXPECT_EQ(sink->out[0].back(), 4.0);
    // The two weights of a crossfade add up to 1, so a mix of gains between 0.5 and 4.0 stays
    // within them. A value outside would point to a torn parameter or a module run with stale
    // data.
    for (double y : sink->out[0])
        ASSERT_TRUE(std::isfinite(y) && y >= 0.5 && y <= 4.0) << y;
}

// Follows one child through bypass and back. The neighbours have to be joined directly while it is
// away, or the chain would fall silent.
TEST_F(GraphTest, BypassedChildIsLeftOutAndTheChainClosesOverIt)
{
    build("audio.chain", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(32, 1.0)};
    run(x, 0, 32);
    EXPECT_EQ(sink->out[0].back(), 6.0); // a then b; c is out of order and unlinked
    EXPECT_EQ(terminal("c"), nullptr);
    auto* container = static_cast<CAudioProcess*>(main);
    // The count covers the running children a and b; the out-of-order c has no link and takes no
    // place in the order.
    EXPECT_EQ(container->executionOrder().count(), 2);
    collector->getParam(CString("plugin.modMain.skip"))->setValue(0, nullptr, nullptr, 1);
    deliverChanges();
    run(x, 0, 32);
    EXPECT_EQ(sink->out[0].back(), 2.0); // b is bypassed: input, a, output
    EXPECT_EQ(terminal("b"), nullptr);   // its process went with its last link
    EXPECT_EQ(container->executionOrder().count(), 1);
    collector->getParam(CString("plugin.modMain.skip"))->setValue(0, nullptr, nullptr, 0);
    deliverChanges();
    run(x, 0, 32);
    EXPECT_EQ(sink->out[0].back(), 6.0); // a fresh b
    // Closing the chain over b and opening it again must not leave links that the ordering step
    // would take for a cycle.
    EXPECT_FALSE(container->cycleReported());
}

// A bypass state with "hold-length" (10 ms, 480 samples at 48 kHz): a change
// into it leaves its children in the chain until the hold has passed, whole
// sub-blocks counted; a change back within the hold keeps them without a
// rebuild; leaving the state, a reset, or a state already holding at the first
// build take effect at once.
TEST_F(GraphTest, HeldBypassStateKeepsItsChildrenForTheHold)
{
    // Sets and delivers in one step, so the new state is known to the graph at the start of the
    // next sub-block.
    const auto skip = [&](double v)
    {
        collector->getParam(CString("plugin.modMain.skip"))->setValue(0, nullptr, nullptr, v);
        deliverChanges();
    };
    const std::vector<std::vector<double>> x{std::vector<double>(96, 1.0)};
    build("audio.heldChain", {{0, 0, 0}});
    run(x, 0, 96);
    EXPECT_EQ(sink->out[0].back(), 6.0);
    skip(1);
    // 480 samples in 96-sample sub-blocks: b stays for five of them.
    for (int k = 0; k < 5; ++k)
    {
        run(x, 0, 96);
        EXPECT_EQ(sink->out[0].back(), 6.0) << k;
        EXPECT_NE(terminal("b"), nullptr) << k;
    }
    // The hold of 480 samples is used up by the five blocks above (5 x 96). Two more blocks leave
    // room for the rebuild that removes b before its absence is checked.
    for (int k = 0; k < 2; ++k)
        run(x, 0, 96);
    EXPECT_EQ(sink->out[0].back(), 2.0);
    EXPECT_EQ(terminal("b"), nullptr);
    // Back into the chain: at once.
    skip(0);
    run(x, 0, 96);
    EXPECT_EQ(sink->out[0].back(), 6.0);
    // Out and back within the hold: the same b throughout.
    const CAudioProcessTerminalBase* kept = terminal("b");
    // The pointer taken above is compared in the loop: an output of 6 alone would not reveal that
    // b had been destroyed and made anew.
    skip(1);
    run(x, 0, 96);
    skip(0);
    // Eight blocks are 768 samples, well past the 480 of the hold, so a hold that was not
    // cancelled by the change back would have removed b by then.
    for (int k = 0; k < 8; ++k)
    {
        run(x, 0, 96);
        EXPECT_EQ(sink->out[0].back(), 6.0) << k;
        EXPECT_EQ(terminal("b"), kept) << k;
    }
    // A reset ends a hold: nothing is left to fade.
    skip(1);
    run(x, 0, 96);
    EXPECT_NE(terminal("b"), nullptr);
    main->reset();
    run(x, 0, 96);
    EXPECT_EQ(sink->out[0].back(), 2.0);
    EXPECT_EQ(terminal("b"), nullptr);
    // Holding already when the graph is first built: never made.
    main->unlink();
    // The collector keeps its parameters when the graph goes, so "skip" is still 1 and the graph
    // built next starts inside the bypass state. build also replaces the sink, whose output then
    // begins empty.
    delete main;
    main = nullptr;
    build("audio.heldChain", {{0, 0, 0}});
    run(x, 0, 96);
    EXPECT_EQ(sink->out[0].back(), 2.0);
    EXPECT_EQ(terminal("b"), nullptr);
}

TEST_F(GraphTest, ChannelsComeAndGoThroughTheSpareList)
{
    build("audio.modMain", {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> a(512, 1.0);
    runAll({a, a}, 128);
    CAudioProcessTerminalBase* t = terminal("gain");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->states().count(), 2);
    // Remembers the module by address, to show later that the returning channel receives the same
    // object.
    const CAudioModule* second = t->states()[1].current;
    const CAudioChannelRecord mono[] = {{0, 0, 0}};
    // Replacing the records changes the host format between sub-blocks. The terminal notices it at
    // the next run and moves the module of the missing channel to its spare list.
    input->assign(mono, 1, 48000);
    runAll({a}, 128);
    EXPECT_EQ(t->states().count(), 1);
    EXPECT_EQ(t->spareCount(), 1);
    const CAudioChannelRecord stereo[] = {{0, 0, 0}, {1, 0, 0}};
    input->assign(stereo, 2, 48000);
    runAll({a, a}, 128);
    ASSERT_EQ(t->states().count(), 2);
    EXPECT_EQ(t->states()[1].current, second); // taken back, not created
    EXPECT_EQ(t->spareCount(), 0);
    // The reused module must also work at once with the parameter's gain of 0.5, not just be
    // present.
    EXPECT_EQ(sink->out[1].back(), 0.5);
}

// "g" is a whole terminal, with one module that receives both channels together, where an ordinary
// terminal makes one module per channel. The node in front of it passes the signal on without a
// gain, so the result stays at g's factor of 2.
TEST_F(GraphTest, WholeTerminalThroughANodeAndALinkState)
{
    build("audio.whole", {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> a(256, 1.0);
    runAll({a, a}, 128);
    CAudioProcessTerminalBase* g = terminal("g");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->states().count(), 1);
    // The module is tied to no single channel, which the code -1 expresses; its input count
    // carries the number of channels instead.
    EXPECT_EQ(g->states()[0].current->channelCode, -1);
    EXPECT_EQ(g->states()[0].current->inputCount, 2u);
    EXPECT_EQ(terminal("quiet"), nullptr); // its links are in state group 1: not made
    EXPECT_EQ(sink->out[0].back(), 2.0);   // a gain module reads and writes its first channel
}

// An id the definition leaves out keeps the module's fallback, quietly.
TEST_F(GraphTest, RegisteringAMissingIndexLeavesTheSlotUnbound)
{
    build("audio.modMain", {{0, 0, 0}});
    CAudioProcessTerminalBase* t = terminal("gain");
    ASSERT_EQ(t, nullptr); // created by the first rebuild
    runAll({std::vector<double>(64, 1.0)}, 64);
    t = terminal("gain");
    ASSERT_NE(t, nullptr);
    const CAudioParamStorage* slot = nullptr;
    // The slot's own address serves as a marker: it is neither null nor the address of any
    // parameter storage, so an unwanted write is noticed. It is compared and not dereferenced.
    const CAudioParamStorage* sentinel = reinterpret_cast<const CAudioParamStorage*>(&slot);
    slot = sentinel;
    // The definition allocates the indices 0, 1 and 2, so 7 has no entry and the call must return
    // without touching the slot.
    t->regModuleParam(7, &slot);
    EXPECT_EQ(slot, sentinel); // left alone
    t->regModuleParam(0, &slot);
    // The same slot is then registered with an existing index, which shows that the marker
    // survived because of the missing id and not because the call does nothing.
    EXPECT_EQ(slot, t->params()[0].value);
    EXPECT_TRUE(t->params()[0].isBound);
}

// Two children linked into "*": the container forwards both, so the destination
// gets two arrivals on each channel and sums them (its default combine mode).
struct ParallelCase
{
    const char* def;
    // In "parallel" it is 2 + 3 = 5. "nested" follows that sum with a gain of 0.5, giving 2.5, and
    // "stackedParallel" runs two copies in series, giving 5 x 5 = 25.
    double gain; // of the whole graph
};

class ParallelOutputTest : public GraphTest, public testing::WithParamInterface<ParallelCase>
{
};

TEST_P(ParallelOutputTest, EveryLinkIntoTheOutputArrivesAndIsSummed)
{
    const ParallelCase& c = GetParam();
    // The two channels carry different signals, so a sum that mixed arrivals of different channels
    // would not match either of them.
    build(c.def, {{0, 0, 0}, {1, 0, 0}});
    const std::vector<double> a = impulseAndSine(1024, 100, 440, 48000);
    const std::vector<double> b = impulseAndSine(1024, 300, 1000, 48000);
    runAll({a, b}, 128);
    ASSERT_EQ(sink->out.size(), 2u);
    ASSERT_EQ(sink->out[0].size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        // A small tolerance is needed: adding 2a and 3a may round differently from computing 5a in
        // one step.
        ASSERT_NEAR(sink->out[0][i], c.gain * a[i], 1e-12) << i;
        ASSERT_NEAR(sink->out[1][i], c.gain * b[i], 1e-12) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, ParallelOutputTest,
                         testing::Values(ParallelCase{"audio.parallel", 5}, ParallelCase{"audio.nested", 2.5},
                                         ParallelCase{"audio.stackedParallel", 25}));

// The second link into the output comes and goes with a bypass state while audio
// runs: the stack's destination takes the new arrival and sums it, then drops it.
TEST_F(GraphTest, ASecondOutputLinkMadeWhileRunningArrivesAndLeaves)
{
    build("audio.switched", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(64, 1.0)};
    run(x, 0, 64);
    EXPECT_EQ(sink->out[0].back(), 2.0); // a alone
    // Starts from off = 1 and so adds, removes and adds the link again. The second addition shows
    // that the first removal left the destination in a state that can take a new arrival.
    for (double off : {0.0, 1.0, 0.0})
    {
        collector->getParam(CString("plugin.modMain.off"))->setValue(0, nullptr, nullptr, off);
        deliverChanges();
        run(x, 0, 64);
        EXPECT_EQ(sink->out[0].back(), off == 0 ? 5.0 : 2.0) << off;
        // The first sample of the block must already have the new sum, since the link change is
        // complete before the sub-block is processed.
        EXPECT_EQ(sink->out[0][sink->out[0].size() - 64], off == 0 ? 5.0 : 2.0) << off;
    }
}

// Copies of a container with two links into its output, in series, as the count
// changes: every copy hands on the sum of both, including the one that the stack
// forwards to its own destination.
TEST_F(GraphTest, StackedCopiesWithTwoOutputLinksFollowTheCount)
{
    build("audio.stackedParallel", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(64, 1.0)};
    run(x, 0, 64);
    EXPECT_EQ(sink->out[0].back(), 25.0);
    // The counts go up, down, to zero and back. The expected gains are 125, 5, 25, 1 and 5; with
    // no copies the stack passes its input on unchanged, which agrees with 5 to the power 0.
    for (double n : {3.0, 1.0, 2.0, 0.0, 1.0})
    {
        collector->getParam(CString("plugin.modMain.count"))->setValue(0, nullptr, nullptr, n);
        deliverChanges();
        run(x, 0, 64);
        EXPECT_EQ(sink->out[0].back(), std::pow(5.0, n)) << n;
    }
}

// A graph with a preparer whose main thread announces its state changes
// before publishing them (as the visualisation collector does with the taps'
// enables).
// The bypassed child of "chain" (its bypass state holds the plain name).
const char* const kB = "b#1";

// Puts a preparer into the context, so that children can be made outside the audio pass. The test
// thread plays both roles: preparer->run stands for a main-thread pass and run for an audio
// sub-block.
class GraphHandOverTest : public GraphTest
{
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        // Set before a test calls build, because the processes receive this context when they are
        // created.
        context.preparer = preparer.get();
    }
    void TearDown() override
    {
        // The graph is destroyed here and not in the base TearDown, as it may still hand processes
        // to the preparer while it goes. main is then null, so the base class finds nothing left
        // to delete.
        if (main)
            main->unlink();
        delete main;
        main = nullptr;
        // What is still retired or waiting goes before the pools.
        preparer.reset();
        context.preparer = nullptr;
        GraphTest::TearDown();
    }
    CAudioParam* param(const char* name) { return collector->getParam(CString(name)); }
    // The main thread's change: announced, then published to the audio side.
    void change(const char* name, double value)
    {
        // The announcement carries the value to come, since the parameter itself still holds the
        // old one. Publishing first would let the audio side rebuild before a prepared child is
        // waiting.
        preparer->prepareChange(param(name), value);
        param(name)->setValue(0, nullptr, nullptr, value);
        deliverChanges();
    }
    CAudioProcess* container() const { return static_cast<CAudioProcess*>(main); }

    std::unique_ptr<CGraphPreparer> preparer = std::make_unique<CGraphPreparer>();
};

// Announced while attended: the child the change links is the main thread's,
// the same process the inline build makes; the one it unlinks goes back there,
// and the next one is the main thread's again.
TEST_F(GraphHandOverTest, ChildOfAnAnnouncedChangeIsTakenAndSentBack)
{
    build("audio.chain", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(32, 1.0)};
    run(x, 0, 32);
    // The first pass tells the preparer that a main thread attends to it. Without it,
    // announcements prepare nothing.
    preparer->run();
    // The first build has already made a and b inline, so the test compares with this number and
    // not with zero.
    const int built = container()->inlineBuildCount();
    for (int round = 0; round < 2; ++round)
    {
        change("plugin.modMain.skip", 1);
        run(x, 0, 32);
        EXPECT_EQ(sink->out[0].back(), 2.0);
        EXPECT_EQ(terminal(kB), nullptr);
        // The counter adds up over the rounds: bypassing b sends one process back each time,
        // giving 1 and then 2.
        EXPECT_EQ(container()->retiredCount(), round + 1);
        // Gives the main thread its turn between the two changes, so that the returned process is
        // dealt with before the next one is announced.
        preparer->run();
        change("plugin.modMain.skip", 0);
        run(x, 0, 32);
        EXPECT_EQ(sink->out[0].back(), 6.0);
        EXPECT_EQ(container()->handedOverCount(), round + 1);
        const CAudioProcess::CChildEntry* b = container()->child(CString(kB));
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->process, nullptr);
        // The handed-over process must use the string of the entry that now holds it. A name that
        // still pointed into the preparer's data could dangle once the piece is gone.
        EXPECT_EQ(b->process->name, &b->fullName);
        EXPECT_EQ(b->process->definition, b->definition);
        EXPECT_EQ(b->process->context, &context);
        EXPECT_EQ(b->process->pool, pool);
        preparer->run();
    }
    // The count has not moved in either round, so both children came from the preparer and neither
    // was quietly made by the rebuild.
    EXPECT_EQ(container()->inlineBuildCount(), built);
}

struct InlineCase
{
    const char* name;
    // Puts the preparer into the situation under test. It runs after "skip" has been published as
    // 1 and before it is published as 0.
    std::function<void(CGraphPreparer&, CAudioParamCollector&)> before;
};

CAudioParam* skipParam(CAudioParamCollector& c)
{
    return c.getParam(CString("plugin.modMain.skip"));
}

const InlineCase kInlineCases[] = {
    // No main-thread pass yet: nothing is made for a pass that may not come.
    {"Unattended",
     [](CGraphPreparer& p, CAudioParamCollector& c)
     {
         p.prepareChange(skipParam(c), 0);
     }},
    {"InlineOnly",
     [](CGraphPreparer& p, CAudioParamCollector& c)
     {
         // The pass makes the preparer attended, so it is the inline setting alone that keeps it
         // from preparing the child.
         p.run();
         p.setInlineOnly(true);
         p.prepareChange(skipParam(c), 0);
     }},
    // Announced, then taken back before it was published.
    {"TakenBack",
     [](CGraphPreparer& p, CAudioParamCollector& c)
     {
         p.run();
         // The first announcement would link b, and the second withdraws that by returning to the
         // value already in force. What was prepared for the first must then not be handed over.
         p.prepareChange(skipParam(c), 0);
         p.prepareChange(skipParam(c), 1);
     }},
    // Another parameter's change links nothing of this one's.
    {"OtherParameter",
     [](CGraphPreparer& p, CAudioParamCollector& c)
     {
         p.run();
         p.prepareChange(c.getParam(CString("plugin.modMain.a.gain")), 0);
     }},
};

// Each case differs in how it prevents a waiting piece, while the outcome is the same: one inline
// build more and no hand-over.
class GraphInlineTest : public GraphHandOverTest, public testing::WithParamInterface<InlineCase>
{
};

// Where no piece waits, the rebuild makes the child itself, as without a preparer.
TEST_P(GraphInlineTest, ChildWithoutAPieceIsBuiltInline)
{
    build("audio.chain", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(32, 1.0)};
    // Published directly, without the change helper, so that bypassing b announces nothing to the
    // preparer ahead of the case's own steps.
    param("plugin.modMain.skip")->setValue(0, nullptr, nullptr, 1);
    deliverChanges();
    run(x, 0, 32);
    EXPECT_EQ(terminal(kB), nullptr);
    // Taken after b has gone, so the rebuild that brings it back accounts for exactly one more.
    const int built = container()->inlineBuildCount();
    GetParam().before(*preparer, *collector);
    param("plugin.modMain.skip")->setValue(0, nullptr, nullptr, 0);
    deliverChanges();
    run(x, 0, 32);
    EXPECT_EQ(sink->out[0].back(), 6.0);
    EXPECT_NE(terminal(kB), nullptr);
    EXPECT_EQ(container()->inlineBuildCount(), built + 1);
    EXPECT_EQ(container()->handedOverCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphInlineTest, testing::ValuesIn(kInlineCases),
                         [](const testing::TestParamInfo<InlineCase>& i)
                         { return std::string(i.param.name); });

// A stacked member's own states: the child is made with the member's group and
// element; a piece nobody took goes with the graph (the leak check sees it).
TEST_F(GraphHandOverTest, MemberChildIsMadeForTheMembersElement)
{
    // The count parameter defaults to 1 and "off" to 1, so the graph starts with one copy of the
    // band in which b is bypassed.
    build("audio.switched", {{0, 0, 0}});
    const std::vector<std::vector<double>> x{std::vector<double>(64, 1.0)};
    run(x, 0, 64);
    preparer->run();
    change("plugin.modMain.off", 0);
    run(x, 0, 64);
    EXPECT_EQ(sink->out[0].back(), 5.0);
    auto* stack = dynamic_cast<CAudioProcessStack*>(container()->child(CString("band"))->process);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->runList().count(), 1);
    auto* member = dynamic_cast<CAudioProcess*>(stack->runList()[0]);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->handedOverCount(), 1);
    // The plain name works here because the bypass state inside the band is called "s". In "chain"
    // the state itself is named "b", which is why the child there carries a suffix.
    const CAudioProcess::CChildEntry* b = member->child(CString("b"));
    ASSERT_TRUE(b && b->process);
    EXPECT_EQ(b->process->elementIndex, member->elementIndex);
    EXPECT_EQ(b->process->groupIndex, member->groupIndex);
    EXPECT_EQ(b->process->name, &b->fullName);
    // Off again, then announced on and never published: the piece waits.
    change("plugin.modMain.off", 1);
    run(x, 0, 64);
    EXPECT_EQ(sink->out[0].back(), 2.0);
    // Nothing publishes this value, so the prepared child is left to the teardown, where the
    // preparer releases it after the graph and before the pools.
    preparer->prepareChange(param("plugin.modMain.off"), 0);
}

// The links run from a to b and back to a. The return link enters port 1, which shows that a
// separate input port does not make a loop acceptable.
const char* const kCycle = R"(<shared>
  <core:object _name="audio">
    <audio:process-def _name="loop">
      <test:process-def _name="a"/>
      <test:process-def _name="b"/>
      <audio:process-link _name="in" src="*" dst="a"/>
      <audio:process-link _name="ab" src="a" dst="b"/>
      <audio:process-link _name="ba" src="b" dst="a/1"/>
      <audio:process-link _name="out" src="b" dst="*"/>
    </audio:process-def>
  </core:object>
</shared>)";

// Automatic links give the chain a, b, c, and the link back from c to a exists only in state 4.
// The loop must be found across the two sets of links, although neither contains one by itself.
const char* const kCycleInState = R"(<shared>
  <core:object _name="audio">
    <audio:process-def _name="loop" is-auto-links="1">
      <test:process-def _name="a"/>
      <test:process-def _name="b"/>
      <test:process-def _name="c"/>
      <audio:process-link _name="back" src="c" dst="a/2" state-id="4"/>
    </audio:process-def>
  </core:object>
</shared>)";

class CycleTest : public ProcessFixture, public testing::WithParamInterface<const char*>
{
};

TEST_P(CycleTest, ACycleIsRefusedAtLoadWithoutHanging)
{
    auto loading = std::async(std::launch::async, [this] { return errorText(loadShared(GetParam())); });
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "load hangs";
    const std::string text = loading.get();
    EXPECT_NE(text.find("closes a cycle"), std::string::npos) << text;
    EXPECT_NE(text.find("audio.loop."), std::string::npos) << text; // names the link
}

INSTANTIATE_TEST_SUITE_P(Documents, CycleTest, testing::Values(kCycle, kCycleInState));

// A terminal run settled (its container admitted the pass for it) against the
// same terminal gathering in full, bit for bit, with one output link and with
// two, through a change that gives it an input delay without an update: one
// arrival falls from the other's latency to below it while the largest stays.
TEST_F(GraphTest, SettledTerminalFollowsADelayThatComesWithoutAnUpdate)
{
    // Two output links are tried as well as one, because the terminal then has to serve a second
    // destination from the same result.
    for (const int links : {1, 2})
    {
        // Index 0 receives the output of the full path and index 1 that of the settled path; the
        // inner vectors hold one channel each.
        std::vector<std::vector<double>> outputs[2];
        for (const bool settled : {false, true})
        {
            // Each run gets its own environment, terminal, sources and sinks, so that no delay
            // line or pass state of the first run can influence the second.
            auto env = std::make_unique<CAudioEnv>();
            context.env = env.get();
            CString name("plugin.lone");
            CAudioProcessBase* p = nullptr;
            CError* e = find<CAudioProcessDefBase>("audio.lone")
                            ->createInstance(&p, &name, &context, 0, 0, pool, false, false);
            ASSERT_EQ(e, nullptr) << errorText(e);
            std::unique_ptr<CAudioProcessBase> owner(p);
            auto* t = dynamic_cast<CAudioProcessTerminalBase*>(p);
            ASSERT_NE(t, nullptr);
            std::unique_ptr<TestSource> late(make<TestSource>("plugin.late"));
            std::unique_ptr<TestSource> early(make<TestSource>("plugin.early"));
            std::vector<std::unique_ptr<TestSink>> sinks;
            late->addInputLink(t, 0, 0);
            early->addInputLink(t, 0, 0);
            for (int i = 0; i < links; ++i)
            {
                sinks.emplace_back(make<TestSink>("plugin.sink"));
                t->addInputLink(sinks.back().get(), 0, 0);
            }
            // Both sources start with a latency of 64, so no channel needs a delay and the
            // terminal can settle before the change.
            late->setChannels({CAudioChannelRecord{0, 0, 64}}, 48000);
            early->setChannels({CAudioChannelRecord{1, 0, 64}}, 48000);
            // The signals depend only on the sample number, so both runs receive identical input
            // and a difference in the output must come from the terminal.
            late->signal = [](int, uint64_t n)
            {
                return std::sin(0.01 * double(n));
            };
            early->signal = [](int, uint64_t n)
            {
                return n % 97 == 0 ? 1.0 : 0.25 * std::cos(0.003 * double(n));
            };
            for (int b = 0; b < 60; ++b)
            {
                // The early source drops from 64 to 32 samples of latency and now needs a delay of
                // 64 - 32 = 32, while the terminal's overall latency remains 64. A settled pass
                // that looked only at the largest latency would miss this.
                if (b == 20)
                    early->setChannels({CAudioChannelRecord{1, 0, 32}}, 48000);
                // Opens the pass with its length and rate before the sources run, since the
                // question whether the terminal is settled is answered for the current pass.
                env->beginPass(64, 48000.0);
                late->process();
                early->process();
                // Even in the settled run the terminal takes the full path whenever it does not
                // report itself settled, as a container would do.
                if (settled && t->isSettled())
                {
                    t->processSettled(64);
                    t->countSettledRun();
                }
                else
                    t->process();
                for (auto& s : sinks)
                    s->process();
                if (b == 20)
                {
                    // Confirms that the change had the intended effect: one delay was created and
                    // the largest latency did not move.
                    ASSERT_EQ(t->delayList().count(), 1);
                    EXPECT_EQ(t->inputLatency, 64);
                }
            }
            if (settled)
                EXPECT_GT(t->settledRuns(), 30u);
            outputs[settled ? 1 : 0] = sinks[0]->out;
            for (auto& s : sinks)
                t->removeInputLink(s.get(), 0, 0);
            // The links are taken apart while both ends still exist. The sinks were detached
            // above, and the sources are detached here, before the local objects are destroyed.
            late->unlink();
            early->unlink();
            // The environment is local to this run, so the shared context must not keep its
            // address beyond the end of the block.
            context.env = nullptr;
        }
        ASSERT_EQ(outputs[0].size(), 2u);
        ASSERT_EQ(outputs[1].size(), 2u);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ(outputs[0][ch].size(), 60u * 64u);
            ASSERT_EQ(outputs[1][ch].size(), outputs[0][ch].size());
            // Compares the bytes because == would accept 0.0 for -0.0; the two paths have to agree
            // in that too.
            for (size_t i = 0; i < outputs[0][ch].size(); ++i)
                ASSERT_EQ(std::memcmp(&outputs[0][ch][i], &outputs[1][ch][i], sizeof(double)), 0)
                    << links << " links, channel " << ch << " sample " << i;
        }
    }
}

} // namespace
