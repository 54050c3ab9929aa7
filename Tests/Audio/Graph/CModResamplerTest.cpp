#include "Audio/Graph/CModResampler.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Processes/CDSPResampler.h"
#include "ChainTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// The five shared definitions with the product's half-band designs of quality k,
// and "modMain": an up-sampler, `middle`, a down-sampler, in series, reading
// "os" (the choice) and "host" (the host mode). failSoft makes the soft filter a
// definition whose processes refuse to start.
std::string resamplerDoc(int k, const char* os, const char* host, bool withChoice = true,
                         const std::string& middle = "", bool failSoft = false)
{
    auto iir = [](const char* name, const char* array)
    {
        return std::string("<audio:modFilterIIR _name=\"") + name + "\" gen-array=\"shared::audio.flt." +
               array +
               "\"><audio:param _name=\"index\" element-size=\"1\" converter=\"shared::cvt.real\" "
               "min-values=\"0\" max-values=\"1\" def-values=\"0\"/>"
               "<audio:param-alloc _name=\"a\" param-name=\"index\" index=\"0\"/></audio:modFilterIIR>";
    };
    auto resampler = [withChoice](const char* name, bool up)
    {
        return std::string("<audio:modResampler _name=\"") + name + "\"" + (up ? " is-upsampler=\"1\"" : "") +
               ">" + (withChoice ? allocUp(0, "os") : "") + allocUp(1, "host") + "</audio:modResampler>";
    };
    const std::string ks = std::to_string(k);
    return "<shared><core:object _name=\"cvt\"><audio:cvt-real _name=\"real\" decimals=\"6\"/></core:object>"
           "<core:object _name=\"audio\"><core:object _name=\"flt\">" +
           productHalfBand("steep", k) + productHalfBand("soft", k) +
           "<audio:fltgen-array _name=\"hbf-steep\"><audio:fltgen-array-item _name=\"i\" "
           "fltgen=\"audio.flt.hbf_steep_" +
           ks +
           "\" index=\"0\"/></audio:fltgen-array>"
           "<audio:fltgen-array _name=\"hbf-soft\"><audio:fltgen-array-item _name=\"i\" "
           "fltgen=\"audio.flt.hbf_soft_" +
           ks +
           "\" index=\"0\"/></audio:fltgen-array></core:object>"
           "<audio:modInterpolator _name=\"modUpsamplerInterpolator\"/>"
           "<audio:modDecimator _name=\"modDownsamplerDecimator\"/>" +
           iir("modUpsamplerFilterSteep", "hbf-steep") + iir("modDownsamplerFilterSteep", "hbf-steep") +
           (failSoft ? std::string("<test:process-def _name=\"modResamplerFilterSoft\" fail-init=\"1\"/>")
                     : iir("modResamplerFilterSoft", "hbf-soft")) +
           "<audio:process-def _name=\"modMain\" is-auto-links=\"1\">" + realParam("os", 0, 4, os) +
           realParam("host", -3, 3, host) + resampler("up", true) + middle + resampler("down", false) +
           "</audio:process-def></core:object></shared>";
}

class ResamplerTest : public ChainFixture
{
protected:
    void load(const std::string& xml, double rate = 44100.0)
    {
        CError* e = loadShared(xml);
        ASSERT_EQ(e, nullptr) << errorText(e);
        build("modMain", rate);
    }
    CModResampler* side(const char* name)
    {
        auto* container = static_cast<CAudioProcess*>(main);
        CAudioProcess::CChildEntry* entry = container->child(CString(name));
        return entry ? dynamic_cast<CModResampler*>(entry->process) : nullptr;
    }
    std::vector<std::string> childNames(const char* name)
    {
        std::vector<std::string> out;
        CModResampler* r = side(name);
        for (int i = 0; r && i < r->entryCount(); ++i)
            out.emplace_back(str(r->entry(i).name));
        return out;
    }
};

// The stage tables, written out independently: what the two parameters ask for and what the chains
// hold, starting from a fresh chain, then after a change while audio runs.
struct StageCase
{
    const char* name;
    const char* os;
    const char* host;
    bool withChoice;
    int before;
    double newOs; // NaN: unchanged
    double newHost;
    int after;
};

const StageCase kStageCases[] = {
    {"OneXHostZero", "1", "0", true, 0, NAN, NAN, 0},
    {"AutoFollowsHostThenDropsAll", "0", "2", true, 2, NAN, 0, 0},
    {"EightXThenForcedLevelOne", "4", "0", true, 3, NAN, -1, 1},
    {"FixedChoiceIgnoresPositiveHost", "3", "3", true, 2, NAN, 1, 2},
    {"AutoForcedNegativeHost", "0", "-3", true, 3, 2, NAN, 3},
    {"MissingChoiceIsOneX", "3", "2", false, 0, NAN, -2, 2},
    {"ValuesOutOfRangeAreBounded", "4", "0", true, 3, 1, NAN, 0},
};

class ResamplerStageTest : public ResamplerTest, public testing::WithParamInterface<StageCase>
{
};

TEST_P(ResamplerStageTest, ChainFollowsChoiceAndHostMode)
{
    const StageCase& c = GetParam();
    load(resamplerDoc(2, c.os, c.host, c.withChoice));
    source->signal = [](int, uint64_t n)
    {
        return std::sin(0.05 * double(n));
    };
    run(2);
    for (const char* s : {"up", "down"})
    {
        ASSERT_NE(side(s), nullptr);
        EXPECT_EQ(side(s)->entryCount(), 2 * c.before) << s;
        EXPECT_EQ(side(s)->failedCount(), 0);
    }
    EXPECT_EQ(sink->sampleRate, 44100.0);
    if (!std::isnan(c.newOs))
        setParam("plugin.modMain.os", c.newOs);
    if (!std::isnan(c.newHost))
        setParam("plugin.modMain.host", c.newHost);
    run(40); // past the fade
    for (const char* s : {"up", "down"})
        EXPECT_EQ(side(s)->entryCount(), 2 * c.after) << s;
    EXPECT_EQ(sink->sampleRate, 44100.0);
    for (double v : output())
        ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerStageTest, testing::ValuesIn(kStageCases),
                         [](const testing::TestParamInfo<StageCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ResamplerTest, OneXPassesTheInputUnchanged)
{
    load(resamplerDoc(3, "1", "0"));
    source->signal = [](int, uint64_t n)
    {
        return std::sin(0.3 * double(n)) + 0.01 * double(n % 7);
    };
    run(4);
    EXPECT_EQ(side("up")->entryCount(), 0);
    const std::vector<double>& y = output();
    ASSERT_EQ(y.size(), 256u);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_EQ(y[n], std::sin(0.3 * double(n)) + 0.01 * double(n % 7)) << n;
    EXPECT_EQ(outputLatency(), 0);
}

TEST_F(ResamplerTest, ChildrenAreNamedAndOrderedPerDirection)
{
    load(resamplerDoc(2, "3", "0"));
    run(1);
    EXPECT_EQ(childNames("up"), (std::vector<std::string>{
                                    "plugin.modMain.up.modInterpInterp0", "plugin.modMain.up.modFilter1",
                                    "plugin.modMain.up.modInterpInterp2", "plugin.modMain.up.modFilter3"}));
    EXPECT_EQ(
        childNames("down"),
        (std::vector<std::string>{"plugin.modMain.down.modFilter3", "plugin.modMain.down.modInterpDecim2",
                                  "plugin.modMain.down.modFilter1", "plugin.modMain.down.modInterpDecim0"}));
    // 2 to 1 stage: the down-sampler loses its soft filter and first decimator.
    setParam("plugin.modMain.os", 2);
    run(40);
    EXPECT_EQ(childNames("down"), (std::vector<std::string>{"plugin.modMain.down.modFilter1",
                                                            "plugin.modMain.down.modInterpDecim0"}));
    // Growing again: the counter goes on rising.
    setParam("plugin.modMain.os", 4);
    run(40);
    EXPECT_EQ(childNames("up"), (std::vector<std::string>{
                                    "plugin.modMain.up.modInterpInterp0", "plugin.modMain.up.modFilter1",
                                    "plugin.modMain.up.modInterpInterp4", "plugin.modMain.up.modFilter5",
                                    "plugin.modMain.up.modInterpInterp6", "plugin.modMain.up.modFilter7"}));
}

// The shipped filters are half-band designs whose generators report no latency:
// the resampler's reported latency must still be the delay the signal sees.
struct LatencyCase
{
    int k;
    int os; // 2..4: 2X, 4X, 8X
    int32_t arriving;
    // A latency uniformer between the two that pads the oversampled signal to an
    // odd latency, so the down-sampler's paddings meet an odd arriving latency.
    bool padded;
};

std::vector<LatencyCase> latencyCases()
{
    std::vector<LatencyCase> out;
    for (int k = 1; k <= 8; ++k)
        for (int os = 2; os <= 4; ++os)
        {
            for (int32_t arriving : {0, 3})
                out.push_back({k, os, arriving, false});
            if (k % 3 == 1)
                out.push_back({k, os, 1, true});
        }
    return out;
}

const char* const kOddPadding = "<audio:modLatencyUniformer _name=\"pad\" "
                                "latencies=\"96000=97;192000=97;384000=97\"/>";

class ResamplerLatencyTest : public ResamplerTest, public testing::WithParamInterface<LatencyCase>
{
};

TEST_P(ResamplerLatencyTest, ReportedLatencyIsTheImpulseDelay)
{
    const LatencyCase& c = GetParam();
    CError* e =
        loadShared(resamplerDoc(c.k, std::to_string(c.os).c_str(), "0", true, c.padded ? kOddPadding : ""));
    ASSERT_EQ(e, nullptr) << errorText(e);
    build("modMain", 48000.0, {{0, 0, c.arriving}});
    constexpr uint64_t kAt = 4096; // after the filters settled on their design
    source->signal = [](int, uint64_t n)
    {
        return n == kAt ? 1.0 : 0.0;
    };
    run(int((kAt + 4096) / 64));
    ASSERT_TRUE(side("up")->usesHalfBandPlan());
    ASSERT_TRUE(side("down")->usesHalfBandPlan());
    const std::vector<double>& y = output();
    double sum = 0.0, moment = 0.0;
    for (size_t n = kAt; n < y.size(); ++n)
    {
        sum += y[n];
        moment += double(n - kAt) * y[n];
    }
    ASSERT_NEAR(sum, 1.0, 1e-6); // unity at 0 Hz
    const double measured = double(c.arriving) + moment / sum;
    EXPECT_EQ(outputLatency(), int32_t(std::floor(measured + 0.5))) << "measured " << measured;
    EXPECT_LE(std::fabs(double(outputLatency()) - measured), 0.5 + 1e-9);
    EXPECT_EQ(sink->sampleRate, 48000.0);
}

INSTANTIATE_TEST_SUITE_P(Qualities, ResamplerLatencyTest, testing::ValuesIn(latencyCases()),
                         [](const testing::TestParamInfo<LatencyCase>& i)
                         {
                             // Formatted: g++ 12 at -O3 reads "k" + to_string as an overflowing copy.
                             char name[64];
                             std::snprintf(name, sizeof name, "k%d_%dx_L%d", int(i.param.k),
                                           1 << (i.param.os - 1), int(i.param.arriving));
                             return std::string(name);
                         });

// A sine through up and down while the oversampling changes: no sample-to-sample
// step above the steady outputs' own largest, no NaN.
TEST_F(ResamplerTest, SwitchingOversamplingWhileRunningDoesNotClick)
{
    const auto sine = [](int, uint64_t n)
    {
        return 0.8 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0);
    };
    const int settings[] = {1, 2, 4, 3, 1, 3};
    double steady = 0.0;
    for (int os : settings)
    {
        SCOPED_TRACE(os);
        ResamplerTest::TearDown();
        ResamplerTest::SetUp();
        load(resamplerDoc(4, std::to_string(os).c_str(), "0"));
        source->signal = sine;
        run(200);
        const StepMeasure m = measureSteps(output(), 64 * 100);
        ASSERT_TRUE(m.finite);
        steady = std::max(steady, m.maxStep);
    }
    ResamplerTest::TearDown();
    ResamplerTest::SetUp();
    load(resamplerDoc(4, "1", "0"));
    source->signal = sine;
    run(100);
    for (int os : settings)
    {
        setParam("plugin.modMain.os", os);
        run(70);
        // A change arriving during a fade.
        setParam("plugin.modMain.os", os == 4 ? 2 : 4);
        run(3);
        setParam("plugin.modMain.os", os);
        run(70);
        EXPECT_EQ(side("up")->entryCount(), 2 * (os - 1));
        EXPECT_EQ(side("down")->entryCount(), 2 * (os - 1));
    }
    const StepMeasure m = measureSteps(output(), 64 * 50);
    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.maxStep, 1.05 * steady) << "steady " << steady;
    EXPECT_GT(steady, 0.1);
}

// A change while running fades out and back in without a silent stretch
// between: the switch comes at the boundary where the fade-out reaches zero,
// whatever the sub-block length, and the minimum-phase stages' own delay is
// all the fade-in waits for.
TEST_F(ResamplerTest, SwitchingWhileRunningLeavesNoRunOfZeros)
{
    for (const uint32_t block : {64u, 50u, 37u})
    {
        SCOPED_TRACE(block);
        ResamplerTest::TearDown();
        ResamplerTest::SetUp();
        load(resamplerDoc(4, "1", "0"));
        source->block = block;
        source->signal = [](int, uint64_t n)
        {
            return 0.5 * std::sin(2.0 * kPi * 1000.0 * double(n) / 44100.0 + 0.3);
        };
        run(40);
        const size_t from = output().size();
        for (const int os : {3, 2, 4, 1, 2})
        {
            setParam("plugin.modMain.os", os);
            run(int(4000 / block));
            ASSERT_EQ(side("down")->stages(), os - 1);
        }
        const std::vector<double>& y = output();
        size_t run = 0, longest = 0;
        for (size_t k = from; k < y.size(); ++k)
        {
            run = std::fabs(y[k]) <= 1e-12 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // The sine's own zero crossings never give two in a row.
        EXPECT_LT(longest, 16u);
    }
}

// A soft filter that cannot be made: its slots stay empty, are reported, and the
// chain closes over them; the audio keeps its rate and stays finite.
TEST_F(ResamplerTest, FailedChildIsSkippedNotUsed)
{
    load(resamplerDoc(2, "3", "0", true, "", true));
    source->signal = [](int, uint64_t n)
    {
        return std::sin(0.05 * double(n));
    };
    run(20);
    for (const char* s : {"up", "down"})
    {
        CModResampler* r = side(s);
        ASSERT_EQ(r->entryCount(), 4);
        EXPECT_EQ(r->failedCount(), 1) << s;
        int empty = 0;
        for (int i = 0; i < r->entryCount(); ++i)
            empty += r->entry(i).process ? 0 : 1;
        EXPECT_EQ(empty, 1);
        EXPECT_FALSE(r->usesHalfBandPlan());
    }
    EXPECT_EQ(sink->sampleRate, 44100.0);
    EXPECT_EQ(output().size(), 20u * 64u);
    for (double v : output())
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(ResamplerTest, MissingDefinitionFailsCreation)
{
    CError* e = loadShared("<shared><core:object _name=\"audio\"><audio:modResampler _name=\"r\"/>"
                           "</core:object></shared>");
    ASSERT_EQ(e, nullptr) << errorText(e);
    names.emplace_back(std::make_unique<CString>("plugin.r"));
    CAudioProcessBase* p = nullptr;
    e = find<CAudioProcessDefBase>("audio.r")->createInstance(&p, names.back().get(), &context, 0, 0, pool,
                                                              false, false);
    const std::string text = errorText(e);
    EXPECT_NE(text.find("modDownsamplerDecimator"), std::string::npos) << text;
    EXPECT_NE(text.find("plugin.r"), std::string::npos) << text;
    delete p;
}

// Two channels up and down through the chain, as the product runs them (the
// filters of a channel pair in one pass; the down-sampler's computing only the
// outputs its decimator keeps): per channel the bits of the resampler core,
// which filters every sample one channel at a time, with and without the
// decimators' padding.
struct StereoCase
{
    int k;
    int os;
    int32_t arriving;
    bool padded; // whether any decimator of the plan pads
};

class ResamplerStereoTest : public ResamplerTest, public testing::WithParamInterface<StereoCase>
{
};

TEST_P(ResamplerStereoTest, ChannelPairKeepsTheCoresBits)
{
    const StereoCase& c = GetParam();
    CError* e = loadShared(resamplerDoc(c.k, std::to_string(c.os).c_str(), "0"));
    ASSERT_EQ(e, nullptr) << errorText(e);
    build("modMain", 48000.0, {{0, 0, c.arriving}, {1, 0, c.arriving}});
    const auto noise = [](int channel, uint64_t n)
    {
        uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(channel + 1) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        return double(h % 20001) / 10000.0 - 1.0;
    };
    source->signal = noise;
    constexpr int kBlocks = 40;
    run(kBlocks);
    CModResampler* up = side("up");
    CModResampler* down = side("down");
    ASSERT_TRUE(up->usesHalfBandPlan());
    ASSERT_TRUE(down->usesHalfBandPlan());
    const int stages = c.os - 1;
    ASSERT_EQ(down->stages(), stages);

    // Each decimator's filter is told the parity it keeps; the up-sampler's filters
    // feed no decimator.
    for (int i = 0; i < up->entryCount(); i += 2)
    {
        auto* t = dynamic_cast<CAudioProcessTerminalBase*>(up->entry(i + 1).process);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->decimatedParity(), -1);
    }
    const auto* steep = find<CAudioFilterHBFGen>(("audio.flt.hbf_steep_" + std::to_string(c.k)).c_str());
    const auto* soft = find<CAudioFilterHBFGen>(("audio.flt.hbf_soft_" + std::to_string(c.k)).c_str());
    ASSERT_NE(steep, nullptr);
    ASSERT_NE(soft, nullptr);
    bool anyPadded = false;
    std::vector<std::vector<double>> want(2);
    for (int ch = 0; ch < 2; ++ch)
    {
        CDSPResampler coreUp, coreDown;
        coreUp.setup(pool, true, stages, steep, soft, 48000.0, uint32_t(c.arriving));
        coreDown.setup(pool, false, stages, steep, soft, 48000.0 * (1 << stages), coreUp.outputLatency());
        if (ch == 0)
            for (int s = 1; s <= stages; ++s)
            {
                auto* t = dynamic_cast<CAudioProcessTerminalBase*>(down->entry(2 * (stages - s)).process);
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->decimatedParity(), coreDown.isPadded(s) ? 1 : 0) << "stage " << s;
                anyPadded = anyPadded || coreDown.isPadded(s);
            }
        std::vector<double> x(64), hi(size_t(64) << stages), y(hi.size());
        for (uint64_t b = 0; b < kBlocks; ++b)
        {
            for (uint64_t n = 0; n < 64; ++n)
                x[n] = noise(ch, b * 64 + n);
            coreUp.process(x.data(), hi.data(), 64);
            ASSERT_EQ(coreDown.process(hi.data(), y.data(), int(hi.size())), 64);
            want[size_t(ch)].insert(want[size_t(ch)].end(), y.begin(), y.begin() + 64);
        }
        coreUp.reset();
        coreDown.reset();
    }
    // The table holds designs whose plans pad and designs whose plans do not.
    EXPECT_EQ(anyPadded, c.padded);
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<double>& got = output(ch);
        ASSERT_EQ(got.size(), want[size_t(ch)].size());
        for (size_t n = 0; n < got.size(); ++n)
            ASSERT_EQ(got[n], want[size_t(ch)][n]) << "channel " << ch << " sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, ResamplerStereoTest,
                         testing::Values(StereoCase{1, 2, 0, false}, StereoCase{6, 2, 0, false},
                                         StereoCase{6, 2, 1, false}, StereoCase{3, 3, 3, false},
                                         StereoCase{6, 4, 0, false}, StereoCase{8, 4, 1, true},
                                         StereoCase{6, 3, 0, false}, StereoCase{8, 3, 0, false}),
                         [](const testing::TestParamInfo<StereoCase>& i)
                         {
                             char name[64];
                             std::snprintf(name, sizeof name, "k%d_%dx_L%d%s", int(i.param.k),
                                           1 << (i.param.os - 1), int(i.param.arriving),
                                           i.param.padded ? "_padded" : "");
                             return std::string(name);
                         });

} // namespace
