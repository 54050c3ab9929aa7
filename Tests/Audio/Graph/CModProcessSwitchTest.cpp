#include "Audio/Graph/CModProcessSwitch.h"

#include "Audio/Graph/CModNode.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "ChainTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The alternatives: "pass" (a node), "lp" (a half-band low-pass at the base rate,
// a few samples of delay), "bad" (refuses to start), "sink" (records its ports).
std::string switchDoc(const std::string& switchAttrs, const char* sel = "0", const char* cnt = "0")
{
    return "<shared><core:object _name=\"cvt\"><audio:cvt-real _name=\"real\" decimals=\"6\"/></core:object>"
           "<core:object _name=\"audio\"><core:object _name=\"flt\">" +
           productHalfBand("steep", 4) +
           "<audio:fltgen-array _name=\"hbf\"><audio:fltgen-array-item _name=\"i\" "
           "fltgen=\"audio.flt.hbf_steep_4\" "
           "index=\"0\"/></audio:fltgen-array></core:object>"
           "<audio:modNode _name=\"pass\"/>"
           "<audio:modFilterIIR _name=\"lp\" gen-array=\"shared::audio.flt.hbf\"><audio:param "
           "_name=\"index\" "
           "element-size=\"1\" converter=\"shared::cvt.real\" min-values=\"0\" max-values=\"1\" "
           "def-values=\"0\"/>"
           "<audio:param-alloc _name=\"a\" param-name=\"index\" index=\"0\"/></audio:modFilterIIR>"
           "<test:process-def _name=\"bad\" fail-init=\"1\"/>"
           // A padding that delays by 600 samples at 44.1 kHz, nearly the fade's
           // 662: a fresh one plays silence that long.
           "<audio:modLatencyUniformer _name=\"pad\" latencies=\"48000=600\"/>"
           // Another table: 5 samples up to 44.1 kHz, 9 up to 96 kHz, none above.
           "<audio:modLatencyUniformer _name=\"pad2\" latencies=\"44100=5;96000=9\"/>"
           "<test:process-def _name=\"sink\"/>"
           "<audio:modProcessSwitch _name=\"sw\" " +
           switchAttrs + ">" + realParam("sel", -100, 100, sel) + realParam("cnt", -1e9, 1e9, cnt) +
           "<audio:param-alloc _name=\"a0\" param-name=\"sel\" index=\"0\"/>"
           "<audio:param-alloc _name=\"a1\" param-name=\"cnt\" index=\"1\"/>"
           "</audio:modProcessSwitch></core:object></shared>";
}

class SwitchTest : public ChainFixture
{
protected:
    void load(const std::string& attrs, const char* sel = "0", const char* cnt = "0")
    {
        CError* e = loadShared(switchDoc(attrs, sel, cnt));
        ASSERT_EQ(e, nullptr) << errorText(e);
        build("sw", 44100.0);
    }
    CModProcessSwitch* sw() { return dynamic_cast<CModProcessSwitch*>(main); }
};

struct ListCase
{
    const char* name;
    const char* list;
    std::vector<int32_t> keys; // when it loads
    const char* error;         // else a part of the message
};

const ListCase kListCases[] = {
    {"EmptyItemSkipped", "0:^pass;;1:shared::audio.lp", {0, 1}, nullptr},
    {"HexIndex", "0x10:^pass;$11:^lp;#12:^pass", {16, 17, 18}, nullptr},
    {"EmptyList", "", {}, nullptr},
    {"LetterIndex", "x:^pass", {}, "Invalid index value 'x' in item #0."},
    {"NegativeIndex", "-1:^pass", {}, "Invalid index value '-1' in item #0."},
    {"Duplicate", "0:^pass;;0:^lp", {}, "Duplicate index value '0' used in item #1."},
    {"NoColon", "abc", {}, "No index delimiter ':' found in item #0."},
    {"MissingDefinition", "0:^pass;1:^nothing", {}, "Unable to find object '^nothing'"},
    {"NotADefinition", "0:shared::cvt.real", {}, "Incompatible type"},
};

class SwitchListTest : public SwitchTest, public testing::WithParamInterface<ListCase>
{
};

TEST_P(SwitchListTest, ProcessListIsParsed)
{
    const ListCase& c = GetParam();
    const std::string text = errorText(loadShared(switchDoc(std::string("process-list=\"") + c.list + "\"")));
    if (c.error)
    {
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        EXPECT_NE(text.find("audio.sw"), std::string::npos) << text;
        return;
    }
    ASSERT_EQ(text, "");
    std::vector<int32_t> keys;
    for (const auto& node : find<CModProcessSwitchDef>("audio.sw")->alternatives())
    {
        keys.push_back(node.key);
        EXPECT_NE(node.value.definition, nullptr);
    }
    EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchListTest, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

struct NameCase
{
    const char* name;
    const char* attrs;
    const char* child;
};

const NameCase kNameCases[] = {
    {"OwnName", "process-list=\"2:^pass=left\" def-index=\"2\"", "plugin.sw.left"},
    {"DefaultName", "process-list=\"2:^pass\" def-index=\"2\" def-child-name=\"dc\"", "plugin.sw.dc"},
    {"NoName", "process-list=\"2:^pass\" def-index=\"2\"", "plugin.sw"},
};

class SwitchNameTest : public SwitchTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P(SwitchNameTest, ChildrenAreNamed)
{
    load(GetParam().attrs);
    run(1);
    ASSERT_EQ(sw()->childCount(), 1);
    ASSERT_NE(sw()->child(0), nullptr);
    EXPECT_EQ(str(sw()->child(0)->processName()), GetParam().child);
    EXPECT_NE(dynamic_cast<CModNode*>(sw()->child(0)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchNameTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST_F(SwitchTest, UnknownSelectionTakesTheDefaultElseNothing)
{
    load("process-list=\"0:^pass;1:^lp\" def-index=\"1\"", "5");
    source->signal = [](int, uint64_t n)
    {
        return std::sin(0.1 * double(n));
    };
    run(1);
    ASSERT_EQ(sw()->childCount(), 1);
    EXPECT_EQ(sw()->currentIndex(), 5);
    EXPECT_EQ(sw()->child(0)->definition, find<CAudioProcessDefBase>("audio.lp"));
    ChainFixture::TearDown();
    ChainFixture::SetUp();
    load("process-list=\"0:^pass;1:^lp\" def-index=\"7\"", "5");
    source->signal = [](int, uint64_t n)
    {
        return std::sin(0.1 * double(n));
    };
    run(3);
    EXPECT_EQ(sw()->childCount(), 0);
    const std::vector<double>& y = output();
    ASSERT_EQ(y.size(), 192u);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], std::sin(0.1 * double(n)));
}

TEST_F(SwitchTest, ValuesRoundingAlikeRebuildNothing)
{
    load("process-list=\"0:^pass;1:^lp\"", "1.4");
    run(2);
    ASSERT_EQ(sw()->childCount(), 1);
    const CAudioProcessBase* before = sw()->child(0);
    setParam("plugin.sw.sel", 0.6);
    run(40);
    ASSERT_EQ(sw()->childCount(), 1);
    EXPECT_EQ(sw()->child(0), before);
    EXPECT_FALSE(sw()->tail()->isFading());
    setParam("plugin.sw.sel", 0.4);
    run(40);
    ASSERT_EQ(sw()->childCount(), 1);
    EXPECT_EQ(sw()->child(0)->definition, find<CAudioProcessDefBase>("audio.pass"));
}

struct BankCase
{
    const char* count;
    std::vector<uint32_t> elements;
};

class SwitchBankTest : public SwitchTest, public testing::WithParamInterface<BankCase>
{
};

TEST_P(SwitchBankTest, BankBuildsOneChildPerElement)
{
    load("process-list=\"0:^pass\" is-allpass-bank=\"1\"", "0", GetParam().count);
    source->signal = [](int, uint64_t n)
    {
        return double(n % 5);
    };
    run(2);
    std::vector<uint32_t> elements;
    for (int i = 0; i < sw()->childCount(); ++i)
        elements.push_back(sw()->child(i)->elementIndex);
    EXPECT_EQ(elements, GetParam().elements);
    // In series, each a node: the input comes out unchanged.
    const std::vector<double>& y = output();
    ASSERT_EQ(y.size(), 128u);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], double(n % 5));
}

INSTANTIATE_TEST_SUITE_P(Counts, SwitchBankTest,
                         testing::Values(BankCase{"4", {1, 2, 3}}, BankCase{"1", {}}, BankCase{"0", {}},
                                         BankCase{"-5", {}}),
                         [](const testing::TestParamInfo<BankCase>& i)
                         { return "Case" + std::to_string(i.index); });

// The huge count is cut: 64 members, element indexes 1..64.
TEST_F(SwitchTest, HugeBankCountIsBounded)
{
    load("process-list=\"0:^pass\" is-allpass-bank=\"1\"", "0", "1e9");
    run(1);
    ASSERT_EQ(sw()->childCount(), CModProcessSwitch::kMaxChildren);
    EXPECT_EQ(sw()->child(63)->elementIndex, 64u);
}

TEST_F(SwitchTest, FailedChildIsSkippedAndInputPasses)
{
    load("process-list=\"0:^pass;2:^bad\"", "2");
    source->signal = [](int, uint64_t n)
    {
        return 0.5 - double(n % 3);
    };
    run(3);
    ASSERT_EQ(sw()->childCount(), 1);
    EXPECT_EQ(sw()->child(0), nullptr);
    EXPECT_EQ(sw()->failedCount(), 1);
    const std::vector<double>& y = output();
    ASSERT_EQ(y.size(), 192u);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], 0.5 - double(n % 3));
    // A bank of failing members: every slot empty, still a straight connection.
    ChainFixture::TearDown();
    ChainFixture::SetUp();
    load("process-list=\"0:^bad\" is-allpass-bank=\"1\"", "0", "4");
    source->signal = [](int, uint64_t n)
    {
        return double(n % 4);
    };
    run(2);
    EXPECT_EQ(sw()->childCount(), 3);
    EXPECT_EQ(sw()->failedCount(), 3);
    ASSERT_EQ(output().size(), 128u);
    EXPECT_EQ(output()[5], 1.0);
}

// A second input port reaches the first child's port of the same id, also when
// it is linked after the children were built.
TEST_F(SwitchTest, SideInputReachesTheFirstChild)
{
    load("process-list=\"0:^sink\"");
    run(1);
    auto* child = dynamic_cast<TestSink*>(sw()->child(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->findPort(1), nullptr);
    std::unique_ptr<TestSource> side(make<TestSource>("plugin.side"));
    side->addInputLink(main, 1, 0);
    side->setChannels({{0, 0, 0}}, 44100.0);
    side->signal = [](int, uint64_t)
    {
        return 0.25;
    };
    for (int b = 0; b < 2; ++b)
    {
        source->process();
        side->process();
        main->process();
        sink->process();
    }
    EXPECT_EQ(sw()->forwardedPorts().count(), 1);
    const CAudioProcessPort* port = child->findPort(1);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->channelCount, 1u);
    side->removeInputLink(main, 1, 0);
    run(2);
    EXPECT_EQ(sw()->forwardedPorts().count(), 0);
}

// A sine through the switch while it swaps a pass-through and a low-pass: no step
// above the steady outputs' own largest, no NaN.
TEST_F(SwitchTest, SwitchingWhileRunningDoesNotClick)
{
    const auto sine = [](int, uint64_t n)
    {
        return 0.8 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0);
    };
    double steady = 0.0;
    for (const char* sel : {"0", "1"})
    {
        ChainFixture::TearDown();
        ChainFixture::SetUp();
        load("process-list=\"0:^pass;1:^lp\"", sel);
        source->signal = sine;
        run(100);
        const StepMeasure m = measureSteps(output(), 64 * 50);
        ASSERT_TRUE(m.finite);
        steady = std::max(steady, m.maxStep);
    }
    ChainFixture::TearDown();
    ChainFixture::SetUp();
    load("process-list=\"0:^pass;1:^lp\"", "0");
    source->signal = sine;
    run(50);
    for (int i = 0; i < 8; ++i)
    {
        setParam("plugin.sw.sel", (i & 1) ? 0 : 1);
        run(i == 3 ? 2 : 37); // once mid-fade
    }
    run(40);
    const StepMeasure m = measureSteps(output(), 64 * 20);
    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.maxStep, 1.05 * steady) << "steady " << steady;
    EXPECT_GT(steady, 0.1);
}

// Swapping in children that delay further: a fresh delay line plays silence as
// long as its delay, and the fade-in waits that out before it ramps, so the
// signal's return is no step however long the delay (nearly the fade here);
// swapping back to the undelayed child fades in at once.
TEST_F(SwitchTest, FadeInWaitsForTheDelayOfTheNewChildren)
{
    const auto sine = [](int, uint64_t n)
    {
        return 0.8 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0);
    };
    load("process-list=\"0:^pass;1:^pad\"", "0");
    source->signal = sine;
    run(50);
    const StepMeasure before = measureSteps(output(), 64 * 20);
    ASSERT_GT(before.maxStep, 0.1);
    for (const int sel : {1, 0, 1})
    {
        setParam("plugin.sw.sel", sel);
        run(60);
    }
    EXPECT_EQ(sw()->currentIndex(), 1);
    const StepMeasure m = measureSteps(output(), 64 * 20);
    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.maxStep, 1.05 * before.maxStep);
    // It plays again, delayed: the last block is the sine 600 samples late.
    const std::vector<double>& y = output();
    for (size_t i = y.size() - 64; i < y.size(); ++i)
        ASSERT_NEAR(y[i], sine(0, uint64_t(i) - 600), 1e-9) << i;
}

// A switch between latency tables while audio runs keeps its running line and
// moves the tap: the output is the raised-cosine crossfade of the signal at the
// old delay into the signal at the new one, both read from the history the
// line holds (no silence, no fade through zero), the latency carried moves at
// once, and no child is made. Both ways: down from 600 samples to 5, and up.
TEST_F(SwitchTest, ALatencyChoiceMovesTheRunningLinesTap)
{
    const auto sine = [](int, uint64_t n)
    {
        return 0.8 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0);
    };
    load("process-list=\"0:^pad;1:^pad2\"", "0");
    source->signal = sine;
    run(50);
    ASSERT_EQ(outputLatency(), 600);
    const int built = sw()->inlineBuildCount();
    const double ramp = double(korvaRampLength(0.015, 44100.0));
    ASSERT_GT(ramp, 100.0);
    for (const int sel : {1, 0})
    {
        SCOPED_TRACE(sel);
        const uint64_t from = sel ? 600 : 5, to = sel ? 5 : 600;
        const size_t changeAt = output().size();
        setParam("plugin.sw.sel", sel);
        run(40);
        EXPECT_EQ(sw()->currentIndex(), sel);
        EXPECT_EQ(outputLatency(), int32_t(to));
        const std::vector<double>& y = output();
        ASSERT_GT(y.size(), changeAt + size_t(ramp) + 64);
        // The crossfade starting at sample `start` (its first sample all old).
        const auto error = [&](size_t start)
        {
            double worst = 0.0;
            for (size_t i = changeAt; i < y.size(); ++i)
            {
                const double k = i < start ? 0.0 : std::min(double(i - start), ramp);
                const double c = 0.5 * std::cos(kPi * k / ramp);
                const double expected = (c + 0.5) * sine(0, i - from) + (0.5 - c) * sine(0, i - to);
                worst = std::max(worst, std::fabs(y[i] - expected));
            }
            return worst;
        };
        // It starts in the block the change arrives in.
        double best = INFINITY;
        for (size_t start = changeAt; start < changeAt + 64; ++start)
            best = std::min(best, error(start));
        EXPECT_LT(best, 1e-9);
    }
    EXPECT_EQ(sw()->inlineBuildCount(), built);
}

// A channel the line gains after its tap moved pads to the new table too, and
// the move needs no child then either.
TEST_F(SwitchTest, ALatencyChoiceMovedHoldsForAChannelAddedLater)
{
    load("process-list=\"0:^pad;1:^pad2\"", "0");
    source->signal = [](int, uint64_t n)
    {
        return double(n % 100);
    };
    run(50);
    setParam("plugin.sw.sel", 1);
    run(40);
    ASSERT_EQ(outputLatency(), 5);
    const int built = sw()->inlineBuildCount();
    source->setChannels({{0, 0, 0}, {1, 0, 0}}, 44100.0);
    run(40);
    ASSERT_EQ(sink->port0()->channelCount, 2u);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(sink->port0()->slots[k].latency, 5) << k;
    EXPECT_EQ(sw()->currentIndex(), 1);
    EXPECT_EQ(sw()->inlineBuildCount(), built);
}

// A line too short for the new table's delay is not grown on the audio thread
// (that would allocate, and read history never written): the switch fades over
// to a fresh line as for any other change, and plays it once that is filled.
TEST_F(SwitchTest, ALatencyChoiceBeyondTheLinesHistoryFadesToAFreshLine)
{
    const auto sine = [](int, uint64_t n)
    {
        return 0.8 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0);
    };
    load("process-list=\"0:^pad;1:^pad2\"", "1");
    source->signal = sine;
    run(50);
    ASSERT_EQ(outputLatency(), 5);
    const int built = sw()->inlineBuildCount();
    setParam("plugin.sw.sel", 0);
    run(60);
    EXPECT_EQ(sw()->currentIndex(), 0);
    EXPECT_EQ(outputLatency(), 600);
    EXPECT_EQ(sw()->inlineBuildCount(), built + 1);
    const std::vector<double>& y = output();
    for (size_t i = y.size() - 64; i < y.size(); ++i)
        ASSERT_NEAR(y[i], sine(0, uint64_t(i) - 600), 1e-9) << i;
}

// A switch whose alternatives are all latency tables names its definition and
// its choosing parameter to the instance's env when built. The latency read from
// them on the main thread, for a value not yet run, is the one the output
// carries once the audio has run it (rounding, an unknown index taking the
// default, included); a switch with any other alternative names nothing.
TEST_F(SwitchTest, ALatencyChoiceIsKnownFromItsParameterBeforeTheAudioRunsIt)
{
    CAudioEnv env;
    context.env = &env;
    load("process-list=\"0:^pad;1:^pad2\" def-index=\"1\"", "0");
    CLatencySelector selector;
    {
        CScopedLock<CSpinLock> hold(env.spinLock);
        selector = env.latencySelector;
    }
    ASSERT_NE(selector.definition, nullptr);
    ASSERT_NE(selector.param, nullptr);
    EXPECT_EQ(selector.param, collector->getParam(CString("plugin.sw.sel")));
    run(20);
    for (const double value : {1.0, 0.0, 0.6, 0.4, 1.4, 7.0, -0.6})
    {
        SCOPED_TRACE(value);
        setParam("plugin.sw.sel", value);
        double stored = 0.0;
        {
            CAudioParamLock lock(selector.param);
            stored = selector.param->values.getValue(int(selector.group), int(selector.element), 0, 0.0);
        }
        const int32_t told = selector.definition->latencyOf(CModProcessSwitchDef::indexOf(stored), 44100.0);
        run(60);
        EXPECT_EQ(told, outputLatency());
        // The same table's other rates; a rate past it has none.
        const bool second = CModProcessSwitchDef::indexOf(stored) != 0;
        EXPECT_EQ(selector.definition->latencyOf(CModProcessSwitchDef::indexOf(stored), 96000.0),
                  second ? 9 : -1);
    }
    EXPECT_EQ(selector.definition->latencyOf(1, 192000.0), -1);

    ChainFixture::TearDown();
    ChainFixture::SetUp();
    context.env = &env;
    {
        CScopedLock<CSpinLock> hold(env.spinLock);
        env.latencySelector = CLatencySelector{};
    }
    load("process-list=\"0:^pass;1:^pad2\"", "0");
    {
        CScopedLock<CSpinLock> hold(env.spinLock);
        EXPECT_EQ(env.latencySelector.definition, nullptr);
    }
    // The env goes before the fixture's graph.
    context.env = nullptr;
}

} // namespace
