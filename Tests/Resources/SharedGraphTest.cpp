// The product's process graph as the shared document declares it: the top process
// and the output process are built through the process factory for one instance
// (environment, collector, buffer pools) and run on stereo blocks, as the plug-in
// core runs them.
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Processes/CFIRPolyphaseConvolver.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/CModResampler.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Audio/Graph/MeasureModuleDefs.h"
#include "SharedDataSupport.h"
#include "Audio/Processes/CModCaldrixModule.h"
#include "Audio/Processes/CModSatEVModule.h"
#include "../Audio/Processes/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace zun;
using zuntest::sharedTree;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;

class SharedGraphTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(sharedTree(), nullptr);
        ASSERT_EQ(zuntest::sharedTreeErrors(), "");
        root = CObject::createPlainObject();
        root->initRoot(nullptr);
        CObject* o = nullptr;
        ASSERT_EQ(add(o, "audio:audio-env", "env", {}), "");
        env = objectAs<CAudioEnv>(o);
        ASSERT_EQ(add(o, "audio:param-collector", "pc", {{"env", "env"}}), "");
        collector = objectAs<CAudioParamCollector>(o);
        ASSERT_NE(collector, nullptr);
        context.env = env;
        context.pools = &pools;
        context.collector = collector;
        pool = pools.getPool(0);
    }
    void TearDown() override
    {
        if (main)
            main->unlink();
        delete main;
        if (output)
            output->unlink();
        delete output;
        if (collector)
            if (CAudioParamChangeList* list = collector->takePendingChanges())
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        if (root)
            root->release();
        pools.clear();
    }
    // A fresh graph in the same test, built again by the caller.
    void restart()
    {
        TearDown();
        main = output = nullptr;
        collector = nullptr;
        root = nullptr;
        input = nullptr;
        SetUp();
    }

    std::string add(CObject*& out, const char* tag, const char* name,
                    std::vector<std::pair<const char*, const char*>> attrs)
    {
        out = nullptr;
        CError* e = root->addChild(out, tag, name, false);
        for (auto [n, v] : attrs)
            if (!e)
                e = out->setAttr(n, v, false);
        if (!e)
            e = out->init();
        if (!e)
            e = out->initAttrs();
        if (!e)
            e = out->initChilds();
        return zuntest::errorString(e);
    }

    // The core's part: the top process from "shared::audio.modMain", fed by the
    // host's channels on port 0, into the output process.
    void build(int channels = 2)
    {
        auto* mainDef = objectAs<CAudioProcessDefBase>(sharedTree()->findObject("audio.modMain"));
        auto* outDef = objectAs<CAudioProcessDefBase>(sharedTree()->findObject("audio.modOutput"));
        ASSERT_NE(mainDef, nullptr);
        ASSERT_NE(outDef, nullptr);
        CError* e = mainDef->createInstance(&main, &mainName, &context, 0, 0, pool, false, false);
        ASSERT_EQ(zuntest::errorString(e), "");
        e = outDef->createInstance(&output, &outputName, &context, 0, 0, pool, false, false);
        ASSERT_EQ(zuntest::errorString(e), "");
        ASSERT_NE(dynamic_cast<CModOutput*>(output), nullptr);
        main->addInputLink(output, 0, 0);
        input = main->addInputRecord(0, 0);
        std::vector<CAudioChannelRecord> records;
        for (int c = 0; c < channels; ++c)
            records.push_back({int32_t(c), 0, 0});
        input->assign(records.data(), uint32_t(records.size()), kRate);
        out.assign(size_t(channels), {});
    }

    void deliverChanges()
    {
        if (CAudioParamChangeList* list = collector->takePendingChanges())
        {
            collector->applyChanges(&list);
            if (list)
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        }
    }

    CAudioParam* param(const char* relative)
    {
        CAudioParam* p = collector->getParam(CString("plugin.modMain.") + relative);
        EXPECT_NE(p, nullptr) << relative;
        return p;
    }
    void set(const char* relative, double value)
    {
        param(relative)->setValue(0, nullptr, nullptr, value);
        deliverChanges();
    }

    // Every element of one group of a parameter (the routing tables are group 0,
    // one element per channel).
    void setElements(const char* relative, const std::vector<double>& values, int group = 0)
    {
        CAudioParam* p = param(relative);
        ASSERT_NE(p, nullptr);
        CAudioParamChange c;
        c.group = group;
        c.count = int32_t(values.size());
        c.endsList = true;
        c.setFormat(p->values.format());
        c.values = values.data();
        c.items = &p->values.items();
        CAudioParamChangeContext none;
        p->applyChange(c, nullptr, none);
        deliverChanges();
    }

    // Host channel i in and out as channel i, in groups of `perGroup` channels.
    void routeInGroups(int channels, int perGroup)
    {
        std::vector<double> routing(16, 0), grouping(16);
        for (int i = 0; i < 16; ++i)
            grouping[size_t(i)] = i / perGroup;
        for (int i = 0; i < channels; ++i)
            routing[size_t(i)] = i + 1;
        setElements("io-params.in-routing", routing);
        setElements("io-params.out-routing", routing);
        setElements("io-params.grouping", grouping);
    }

    // One sub-block of x (one vector per host channel) from `at`, collected at the output.
    void run(const std::vector<std::vector<double>>& x, size_t at, uint32_t n)
    {
        for (uint32_t c = 0; c < input->channelCount; ++c)
        {
            auto* b = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(n * 8)));
            for (uint32_t i = 0; i < n; ++i)
                b[i] = x[c][at + i];
            input->descs[c].buffer = b;
        }
        input->sampleCount = n;
        main->process();
        output->gatherInputs();
        CAudioProcessPort* p = output->port0();
        ASSERT_NE(p, nullptr);
        for (uint32_t k = 0; k < p->channelCount; ++k)
        {
            const int32_t code = p->slots[k].code;
            ASSERT_GE(code, 0);
            if (size_t(code) >= out.size())
                continue; // not a host output
            const double* b = p->buffer(int(k));
            ASSERT_NE(b, nullptr);
            out[size_t(code)].insert(out[size_t(code)].end(), b, b + n);
        }
        output->releaseInputs();
    }
    void runAll(const std::vector<std::vector<double>>& x, uint32_t block = 512)
    {
        for (size_t at = 0; at < x[0].size(); at += block)
            run(x, at, uint32_t(std::min<size_t>(block, x[0].size() - at)));
    }

    uint32_t latency() const { return static_cast<CModOutput*>(output)->latency(); }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CKORVAContextTable pools;
    CAudioProcessContext context;
    CAudioBufferPool* pool = nullptr;
    CString mainName{"plugin.modMain"};
    CString outputName{"plugin.modOutput"};
    CAudioProcessBase* main = nullptr;
    CAudioProcessBase* output = nullptr;
    CAudioChannelFormat* input = nullptr;
    std::vector<std::vector<double>> out;
};

// Noise and an impulse on the left, a chirp-like sine sweep on the right.
std::vector<std::vector<double>> stereoSignal(size_t n)
{
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        x[0][i] = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.8 + (i == 300 ? 0.9 : 0.0);
        const double t = double(i) / kRate;
        x[1][i] = 0.5 * std::sin(2 * kPi * (50 + 4000 * t) * t);
    }
    return x;
}

// Amplitude of the f component of y over [from, y.size()) (whole periods not needed:
// the window is long against the period).
double amplitudeAt(const std::vector<double>& y, size_t from, double f)
{
    double s = 0, c = 0;
    for (size_t i = from; i < y.size(); ++i)
    {
        s += y[i] * std::sin(2 * kPi * f * double(i) / kRate);
        c += y[i] * std::cos(2 * kPi * f * double(i) / kRate);
    }
    return 2 * std::hypot(s, c) / double(y.size() - from);
}

// The largest sample-to-sample change of y over [from, to).
double largestStep(const std::vector<double>& y, size_t from, size_t to)
{
    double m = 0;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, std::fabs(y[i] - y[i - 1]));
    return m;
}

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b)
{
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

} // namespace

// With every band flat the graph is transparent: the output is the input delayed by
// the latency the graph declares (the minimum-phase table's entry for the rate, the
// default phase, reported at the output).
TEST_F(SharedGraphTest, FlatBandsGiveTheInputDelayedByTheDeclaredLatency)
{
    build();
    set("eq.band-count", 8); // eight bands, every gain at its default 0 dB
    const auto x = stereoSignal(48000 / 2);
    runAll(x);
    auto* table = objectAs<CModLatencyUniformerDef>(sharedTree()->findObject("audio.modLatencyMin"));
    ASSERT_NE(table, nullptr);
    const CLatencyEntry* entry = table->find(kRate);
    ASSERT_NE(entry, nullptr);
    const uint32_t declared = latency();
    EXPECT_EQ(declared, uint32_t(entry->latency));
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ(out[size_t(c)].size(), x[0].size());
        for (size_t i = 0; i < x[0].size(); ++i)
        {
            const double want = i >= declared ? x[size_t(c)][i - declared] : 0.0;
            ASSERT_NEAR(out[size_t(c)][i], want, 1e-12) << "channel " << c << " sample " << i;
        }
    }
}

// One peaking band at 1 kHz, +6 dB: the centre frequency gets exactly the band's
// gain and DC passes at unity (a peaking section's closed form).
TEST_F(SharedGraphTest, SinglePeakingBandGivesItsDesignedGain)
{
    build();
    set("eq.band-count", 1);
    set("eq.freq", 1000);
    set("eq.gain", std::pow(10.0, 6.0 / 20));
    const size_t n = 48000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        x[0][i] = 0.25 * std::sin(2 * kPi * 1000 * double(i) / kRate);
        x[1][i] = 0.25; // DC
    }
    runAll(x);
    ASSERT_EQ(out[0].size(), n);
    const double a = amplitudeAt(out[0], n / 2, 1000);
    EXPECT_NEAR(20 * std::log10(a / 0.25), 6.0, 0.01);
    EXPECT_NEAR(out[1].back(), 0.25, 1e-9);
}

// Bypass hands on the host's input sample for sample, whatever the bands and gains do.
TEST_F(SharedGraphTest, BypassIsSampleExact)
{
    build();
    set("eq.band-count", 3);
    set("eq.gain", std::pow(10.0, 12.0 / 20));
    set("out-gain", 0.5);
    set("bypass-enable", 1);
    const auto x = stereoSignal(8192);
    runAll(x, 256);
    // The dry input keeps the instance's latency, so bypass never moves the signal.
    const size_t lag = latency();
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ(out[size_t(c)].size(), x[0].size());
        for (size_t i = 0; i < x[0].size(); ++i)
            ASSERT_EQ(out[size_t(c)][i], i < lag ? 0.0 : x[size_t(c)][i - lag])
                << "channel " << c << " sample " << i;
    }
    // And the bands act again once bypass is off.
    set("bypass-enable", 0);
    out.assign(2, {});
    runAll(x, 256);
    double diff = 0;
    for (size_t i = lag; i < x[0].size(); ++i)
        diff = std::max(diff, std::fabs(out[0][i] - x[0][i - lag]));
    EXPECT_GT(diff, 0.01);
}

// A dynamic band: 0 dB static gain, -12 dB of dynamic range above -30 dB. A loud
// tone at the band's centre is pulled down by most of the range; a quiet one, far
// below the threshold, passes at 0 dB.
TEST_F(SharedGraphTest, DynamicBandActsAboveItsThresholdOnly)
{
    struct Case
    {
        double amplitude;
        double lowDb, highDb;
    };
    for (const Case& c : {Case{0.5, -12.0, -6.0}, Case{0.001, -0.05, 0.05}})
    {
        SCOPED_TRACE(c.amplitude);
        restart();
        build();
        set("eq.band-count", 1);
        set("eq.freq", 1000);
        set("eq.dyn", std::pow(10.0, -12.0 / 20));
        set("eq.dyn-threshold", -30);
        const size_t n = 48000;
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] = c.amplitude * std::sin(2 * kPi * 1000 * double(i) / kRate);
        runAll(x);
        ASSERT_EQ(out[0].size(), n);
        const double db = 20 * std::log10(amplitudeAt(out[0], n / 2, 1000) / c.amplitude);
        EXPECT_GE(db, c.lowDb);
        EXPECT_LE(db, c.highDb);
    }
}

namespace
{

// The band's cut in dB, one value per period of a 1 kHz tone at 48 kHz: the output's
// amplitude (least squares over the period, so the phase and the latency do not
// matter) against the input's amplitude in the same period.
std::vector<double> cutPerMs(const std::vector<double>& y, const std::vector<double>& amplitude, size_t lag)
{
    constexpr size_t kPeriod = 48;
    std::vector<double> cut;
    for (size_t at = lag; at + kPeriod <= y.size(); at += kPeriod)
    {
        double s = 0, c = 0;
        for (size_t i = at; i < at + kPeriod; ++i)
        {
            s += y[i] * std::sin(2 * kPi * 1000 * double(i) / kRate);
            c += y[i] * std::cos(2 * kPi * 1000 * double(i) / kRate);
        }
        cut.push_back(20 * std::log10(2 * std::hypot(s, c) / double(kPeriod) / amplitude[at - lag]));
    }
    return cut;
}

// The first index from `from` on where pred holds, or SIZE_MAX.
size_t firstWhere(const std::vector<double>& v, size_t from, const std::function<bool(double)>& pred)
{
    for (size_t i = from; i < v.size(); ++i)
        if (pred(v[i]))
            return i;
    return SIZE_MAX;
}

} // namespace

// A dynamic band moves its gain like a one-pole envelope with the document's
// attack and release (10 ms, 150 ms): a -12 dBFS burst at the band's centre takes
// 63 % of the final cut within about the attack time, and after the burst 63 % of
// the cut is gone within about the release time. The follower's four stages get
// there somewhat before one time constant and the level detector adds a few
// milliseconds; attack and release swapped would miss both by far.
TEST_F(SharedGraphTest, DynamicBandAttacksAndReleasesInTheDocumentsTimes)
{
    build();
    set("eq.band-count", 1);
    set("eq.freq", 1000);
    set("eq.dyn", std::pow(10.0, -12.0 / 20));
    set("eq.dyn-threshold", -30);
    const double attackMs = 1000 * param("eq.dyn-attack")->values.getValue(0, 0, 0, -1);
    const double releaseMs = 1000 * param("eq.dyn-release")->values.getValue(0, 0, 0, -1);
    ASSERT_NEAR(attackMs, 10, 1e-9);
    ASSERT_NEAR(releaseMs, 150, 1e-9);
    // 200 ms quiet, 600 ms at -12 dBFS, 1 s quiet again (-60 dBFS, far below the threshold).
    const size_t quiet = 9600, loud = 28800, n = quiet + loud + 48000;
    const double high = std::pow(10.0, -12.0 / 20), low = 0.001;
    std::vector<double> amplitude(n);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        amplitude[i] = i >= quiet && i < quiet + loud ? high : low;
        x[0][i] = x[1][i] = amplitude[i] * std::sin(2 * kPi * 1000 * double(i) / kRate);
    }
    runAll(x);
    ASSERT_EQ(out[0].size(), n);
    const std::vector<double> cut = cutPerMs(out[0], amplitude, latency());
    const size_t on = quiet / 48, off = (quiet + loud) / 48;
    for (size_t ms = 10; ms < on; ++ms)
        ASSERT_NEAR(cut[ms], 0.0, 0.01) << ms << " ms";
    // The settled cut: the last 50 ms of the burst.
    double settled = 0;
    for (size_t ms = off - 50; ms < off; ++ms)
        settled += cut[ms] / 50;
    ASSERT_LT(settled, -4.0);
    ASSERT_GT(settled, -12.0);
    // The closed-form one-pole envelope reaches 1 - 1/e of a step after one time constant.
    const double reached = (1 - std::exp(-1.0)) * settled;
    const size_t attackAt = firstWhere(cut, on, [&](double v) { return v <= reached; });
    ASSERT_NE(attackAt, SIZE_MAX);
    EXPECT_GE(double(attackAt - on), 0.3 * attackMs);
    EXPECT_LE(double(attackAt - on), 1.5 * attackMs);
    // The first periods after the drop still hold the band-pass's ringing of the
    // loud tone, 48 dB above the quiet one.
    const double left = std::exp(-1.0) * settled;
    const size_t releaseAt = firstWhere(cut, off + 5, [&](double v) { return v >= left; });
    ASSERT_NE(releaseAt, SIZE_MAX);
    EXPECT_GE(double(releaseAt - off), 0.3 * releaseMs);
    EXPECT_LE(double(releaseAt - off), 1.5 * releaseMs);
    // And it ends where it started.
    EXPECT_NEAR(cut.back(), 0.0, 0.01);
}

// Far below the threshold a dynamic band does nothing, also at the moment it is
// switched on: while the tone runs, or with the settings in place before the first
// block (as an offline render starts).
TEST_F(SharedGraphTest, SwitchingDynOnBelowTheThresholdLeavesTheSignal)
{
    for (bool whileRunning : {true, false})
    {
        SCOPED_TRACE(whileRunning ? "while running" : "before the first block");
        restart();
        build();
        set("eq.band-count", 1);
        set("eq.freq", 1000);
        set("eq.dyn-threshold", -30);
        const size_t n = 24000, change = 4800;
        const double level = 0.001; // -60 dBFS
        std::vector<double> amplitude(n, level);
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] = level * std::sin(2 * kPi * 1000 * double(i) / kRate);
        if (!whileRunning)
            set("eq.dyn", std::pow(10.0, -12.0 / 20));
        for (size_t at = 0; at < n; at += 480)
        {
            if (whileRunning && at == change)
                set("eq.dyn", std::pow(10.0, -12.0 / 20));
            run(x, at, 480);
        }
        const std::vector<double> cut = cutPerMs(out[0], amplitude, latency());
        for (size_t ms = 1; ms < cut.size(); ++ms)
            ASSERT_LT(std::fabs(cut[ms]), 0.01) << ms << " ms";
    }
}

// The dynamic branch adds (dyn - 1) x the unit band-pass x (1 - envelope), and
// the detector hears the unit band-pass (or the key), so nothing else depends on
// "dyn": against the static output (dyn 0 dB: no branch) each setting's
// difference is (dyn - 1) times that of dyn = 2, sample by sample, over the
// whole attack. Boost and cut, narrow and wide bands, tones and noise, with and
// without a sidechain key.
struct DynLinearCase
{
    const char* name;
    double freq, bw;
    double tones[2]; // Hz; 0: noise instead
    double amplitude;
    bool sidechain; // a loud key at tones[0] (or noise) on host channel 2
};

class SharedGraphDynLinearTest : public SharedGraphTest, public testing::WithParamInterface<DynLinearCase>
{
protected:
    std::vector<double> render(double dyn, const std::vector<std::vector<double>>& x)
    {
        restart();
        const DynLinearCase& c = GetParam();
        build(c.sidechain ? 3 : 2);
        if (c.sidechain)
        {
            std::vector<double> inRouting(16, 0), outRouting(16, 0), grouping(16), key(16);
            for (int i = 0; i < 16; ++i)
            {
                grouping[size_t(i)] = i < 3 ? 0 : i >> 1;
                key[size_t(i)] = i < 2 ? 2 : i;
            }
            inRouting[0] = 1, inRouting[1] = 2, inRouting[2] = 3;
            outRouting[0] = 1, outRouting[1] = 2;
            std::vector<double> mute(16, 0);
            mute[2] = 1;
            setElements("io-params.in-routing", inRouting);
            setElements("io-params.out-routing", outRouting);
            setElements("io-params.grouping", grouping);
            setElements("io-params.sidechain", key);
            setElements("io-params.sidechain-mute", mute);
            set("eq.dyn-sidechain", 1);
        }
        set("eq.band-count", 1);
        set("eq.freq", c.freq);
        set("eq.bw", c.bw);
        set("eq.dyn-threshold", -40);
        set("eq.dyn", dyn);
        runAll(x, 480);
        EXPECT_EQ(out[0].size(), x[0].size());
        return out[0];
    }
};

TEST_P(SharedGraphDynLinearTest, BranchIsDynMinusOneTimesTheSameSignal)
{
    const DynLinearCase& c = GetParam();
    const size_t n = 14400;
    std::vector<std::vector<double>> x(c.sidechain ? 3 : 2, std::vector<double>(n));
    uint32_t seed = 777;
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (size_t i = 0; i < n; ++i)
    {
        double v = 0;
        if (c.tones[0] == 0)
            v = 2 * noise();
        for (double f : c.tones)
            if (f > 0)
                v += std::sin(2 * kPi * f * double(i) / kRate + f);
        x[0][i] = c.amplitude * v;
        x[1][i] = 0.7 * c.amplitude * v;
        if (c.sidechain)
            x[2][i] = c.tones[0] > 0 ? 0.5 * std::sin(2 * kPi * c.tones[0] * double(i) / kRate) : noise();
    }
    const std::vector<double> flat = render(1.0, x);
    const std::vector<double> unit = render(2.0, x);
    ASSERT_EQ(flat.size(), n);
    ASSERT_EQ(unit.size(), n);
    double peak = 0;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(unit[i] - flat[i]));
    // The branch acts: the case would prove nothing otherwise.
    ASSERT_GT(peak, 0.02 * c.amplitude);
    for (double db : {-30.0, -12.0, -3.0, -0.5, 0.5, 3.0, 12.0, 30.0})
    {
        SCOPED_TRACE(db);
        const double dyn = std::pow(10.0, db / 20);
        const std::vector<double> y = render(dyn, x);
        ASSERT_EQ(y.size(), n);
        double worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double e = std::fabs((y[i] - flat[i]) - (dyn - 1) * (unit[i] - flat[i]));
            if (e > worst)
                worst = e, at = i;
        }
        EXPECT_LE(worst, 1e-9 * peak * std::max(1.0, std::fabs(dyn - 1))) << "sample " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, SharedGraphDynLinearTest,
                         testing::Values(DynLinearCase{"ToneAtCentre", 1000, 1, {1000, 0}, 0.5, false},
                                         DynLinearCase{"NarrowLowTwoTones", 100, 0.3, {90, 130}, 0.3, false},
                                         DynLinearCase{"WideHighNoise", 8000, 3, {0, 0}, 0.4, false},
                                         DynLinearCase{"KeyedTone", 1000, 1, {1000, 0}, 0.05, true},
                                         DynLinearCase{"KeyedNoise", 2500, 2, {0, 0}, 0.2, true}),
                         [](const testing::TestParamInfo<DynLinearCase>& info) { return info.param.name; });

// A change of "dyn" while a loud tone plays glides (over about 25 ms): the
// largest sample-to-sample step around the change stays that of the tone itself
// before or after it, where a jump of the band's gain would add a step of the
// order of the tone's amplitude. Up, down, across 0 dB, and the branch entering
// or leaving the chain (a jump to 0 dB keeps it while it fades).
struct DynStepCase
{
    const char* name;
    double fromDb, toDb; // 0 dB: the branch out of the chain
};

class SharedGraphDynStepTest : public SharedGraphTest, public testing::WithParamInterface<DynStepCase>
{
protected:
    // Whether the first band's dynamic branch is in its graph (its multiplier made).
    bool branchLinked()
    {
        auto* top = dynamic_cast<CAudioProcess*>(main);
        CAudioProcess::CChildEntry* e = top ? top->child(CString("bands")) : nullptr;
        auto* stack = e ? dynamic_cast<CAudioProcessStack*>(e->process) : nullptr;
        if (!stack || stack->groups().count() == 0 || stack->groups()[0]->instances.count() == 0)
        {
            ADD_FAILURE() << "no band";
            return false;
        }
        auto* band = dynamic_cast<CAudioProcess*>(stack->groups()[0]->instances[0]->members[0]->process);
        CAudioProcess::CChildEntry* mult = band ? band->child(CString("dynMult")) : nullptr;
        return mult && mult->process;
    }
};

TEST_P(SharedGraphDynStepTest, ChangeOfDynHasNoStep)
{
    const DynStepCase& c = GetParam();
    build();
    set("eq.band-count", 1);
    set("eq.freq", 200);
    set("eq.dyn-threshold", -60);
    set("eq.dyn", std::pow(10.0, c.fromDb / 20));
    const size_t n = 33600, change = 14400, block = 480;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.5 * std::cos(2 * kPi * 200 * double(i) / kRate); // a peak at the change
    for (size_t at = 0; at < n; at += block)
    {
        if (at == change)
        {
            EXPECT_EQ(branchLinked(), c.fromDb != 0);
            set("eq.dyn", std::pow(10.0, c.toDb / 20));
        }
        run(x, at, uint32_t(block));
    }
    // At 0 dB the branch has left the graph once it faded out.
    EXPECT_EQ(branchLinked(), c.toDb != 0);
    ASSERT_EQ(out[0].size(), n);
    const double before = largestStep(out[0], change - 4800, change - 480);
    const double after = largestStep(out[0], change + 9600, n);
    const double around = largestStep(out[0], change - 480, change + 9600);
    EXPECT_LE(around, 1.2 * std::max(before, after)) << before << " " << after;
    // The change took effect.
    const std::vector<double> head(out[0].begin(), out[0].begin() + long(change));
    const double gain = amplitudeAt(out[0], change + 9600, 200) / amplitudeAt(head, change - 4800, 200);
    if (c.toDb != c.fromDb)
        EXPECT_GT(std::fabs(20 * std::log10(gain)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SharedGraphDynStepTest,
    testing::Values(DynStepCase{"CutToBoost", -12, 12}, DynStepCase{"BoostToCut", 12, -12},
                    DynStepCase{"FullCutToFullBoost", -30, 30}, DynStepCase{"DeeperCut", -3, -24},
                    DynStepCase{"SmallBoost", 0.5, 6}, DynStepCase{"BranchEnters", 0, -12},
                    DynStepCase{"BranchEntersBoosting", 0, 12}, DynStepCase{"BranchLeaves", -12, 0},
                    DynStepCase{"BranchLeavesBoosting", 12, 0}),
    [](const testing::TestParamInfo<DynStepCase>& info) { return info.param.name; });

// Band solo: the soloed band hands on only its own region, so a tone at its centre
// passes at unity while tones a decade away are strongly reduced; unsolo brings
// back the band as drawn (+6 dB at the centre, the far tones untouched).
TEST_F(SharedGraphTest, BandSoloGivesOnlyTheBandRegion)
{
    build();
    set("eq.band-count", 1);
    set("eq.freq", 1000);
    set("eq.bw", 1);
    set("eq.gain", std::pow(10.0, 6.0 / 20));
    const size_t n = 48000;
    const double tones[] = {100, 1000, 10000};
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        for (double f : tones)
            x[0][i] = x[1][i] += 0.2 * std::sin(2 * kPi * f * double(i) / kRate);
    const auto db = [&](int c, double f)
    {
        return 20 * std::log10(amplitudeAt(out[size_t(c)], n / 2, f) / 0.2);
    };

    set("eq.solo", 1);
    runAll(x);
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(out[size_t(c)].size(), n);
        EXPECT_NEAR(db(c, 1000), 0.0, 0.05);
        EXPECT_LT(db(c, 100), -15.0);
        EXPECT_LT(db(c, 10000), -15.0);
    }

    set("eq.solo", 0);
    out.assign(2, {});
    runAll(x);
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        EXPECT_NEAR(db(c, 1000), 6.0, 0.05);
        EXPECT_NEAR(db(c, 100), 0.0, 0.3);
        EXPECT_NEAR(db(c, 10000), 0.0, 0.3);
    }
}

// The analog unit band-pass centred at f0 whose -3 dB points lie bw octaves
// apart, geometric about f0: H(s) = B s / (s^2 + B s + w0^2), at f (Hz).
std::complex<double> unitBandPass(double f0, double bw, double f)
{
    const double w0 = 2 * kPi * f0;
    const double b = w0 * (std::pow(2.0, bw / 2) - std::pow(2.0, -bw / 2));
    const std::complex<double> s(0.0, 2 * kPi * f);
    return b * s / (s * s + b * s + w0 * w0);
}

// Four bands that all colour the signal: a bell +9 dB at 200 Hz, a bell +6 dB at
// 1 kHz, a high shelf +6 dB at 6 kHz and a dynamic bell at 4 kHz (-6 dB, down
// to -12 dB more above -30 dB).
class SharedGraphSoloTest : public SharedGraphTest
{
protected:
    static constexpr double kFreq[] = {200, 1000, 6000, 4000};
    static constexpr double kBw[] = {1, 1, 1.9, 1};

    void rebuild()
    {
        restart();
        build();
        set("eq.band-count", 4);
        setElements("eq.type", {1, 1, 3, 1});
        setElements("eq.freq", {kFreq[0], kFreq[1], kFreq[2], kFreq[3]});
        setElements("eq.gain", {std::pow(10.0, 9.0 / 20), 2, 2, 0.5});
        setElements("eq.bw", {kBw[0], kBw[1], kBw[2], kBw[3]});
        setElements("eq.dyn", {1, 1, 1, 0.25});
    }
    void solo(const std::vector<double>& flags) { setElements("eq.solo", flags); }

    // Tones at whole periods of the measuring window (the second half of n samples).
    static constexpr double kTones[] = {120, 500, 1000, 2000, 4000};
    static constexpr double kToneAmplitude = 0.08;
    static std::vector<std::vector<double>> tones(size_t n)
    {
        std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
        for (size_t i = 0; i < n; ++i)
            for (double f : kTones)
                x[0][i] = x[1][i] += kToneAmplitude * std::sin(2 * kPi * f * double(i) / kRate + f);
        return x;
    }

    // A loud tone at lowHz and a quiet one at 1 kHz on both channels: a band
    // soloed at 1 kHz rejects most of the loud one, so the states differ widely.
    static std::vector<std::vector<double>> loudLowQuietMid(size_t n, double lowHz)
    {
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] = 0.5 * std::sin(2 * kPi * lowHz * double(i) / kRate + 1) +
                                0.05 * std::sin(2 * kPi * 1000 * double(i) / kRate);
        return x;
    }
    // x in blocks of 300 samples from a fresh output; each change sets its solo
    // flags at the start of the block it names (a multiple of 300).
    void runSoloing(const std::vector<std::vector<double>>& x,
                    const std::vector<std::pair<size_t, std::vector<double>>>& changes)
    {
        out.assign(2, {});
        for (size_t at = 0; at < x[0].size(); at += 300)
        {
            for (const auto& [when, flags] : changes)
                if (at == when)
                    solo(flags);
            run(x, at, 300);
        }
    }
};

// Solo of one band among boosted ones: the output is that band's region only,
// each tone at the closed-form band-pass gain, none of the other bands' boosts.
TEST_F(SharedGraphSoloTest, OneSoloedBandGivesItsRegionOnly)
{
    const size_t n = 48000;
    const auto x = tones(n);
    for (int band : {1, 3})
    {
        SCOPED_TRACE(band);
        rebuild();
        std::vector<double> flags(4, 0.0);
        flags[size_t(band)] = 1;
        solo(flags);
        runAll(x, 300);
        for (int c = 0; c < 2; ++c)
            for (double f : kTones)
            {
                SCOPED_TRACE(f);
                ASSERT_EQ(out[size_t(c)].size(), n);
                const double got = 20 * std::log10(amplitudeAt(out[size_t(c)], n / 2, f) / kToneAmplitude);
                const double want = 20 * std::log10(std::abs(unitBandPass(kFreq[band], kBw[band], f)));
                EXPECT_NEAR(got, want, 0.1);
            }
    }
}

// Two soloed bands sum their regions: each tone at the closed form of the sum of
// the two band-passes, and the output sample for sample the sum of the two
// single solos.
TEST_F(SharedGraphSoloTest, TwoSoloedBandsSumTheirRegions)
{
    const size_t n = 48000;
    const auto x = tones(n);
    std::vector<std::vector<double>> single[2];
    for (int k = 0; k < 2; ++k)
    {
        rebuild();
        solo(k == 0 ? std::vector<double>{0, 1, 0, 0} : std::vector<double>{0, 0, 0, 1});
        runAll(x, 300);
        single[k] = out;
    }
    rebuild();
    solo({0, 1, 0, 1});
    runAll(x, 300);
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(out[size_t(c)].size(), n);
        for (double f : kTones)
        {
            SCOPED_TRACE(f);
            const double got = 20 * std::log10(amplitudeAt(out[size_t(c)], n / 2, f) / kToneAmplitude);
            const double want =
                20 *
                std::log10(std::abs(unitBandPass(kFreq[1], kBw[1], f) + unitBandPass(kFreq[3], kBw[3], f)));
            EXPECT_NEAR(got, want, 0.1);
        }
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[size_t(c)][i], single[0][size_t(c)][i] + single[1][size_t(c)][i], 1e-12) << i;
    }
}

// Solo toggled while audio runs: the output moves from the bands as drawn to the
// soloed region and back without a step (no sample-to-sample change above what
// either steady state has), and once unsoloed it is bit for bit what an instance
// that was never soloed gives.
TEST_F(SharedGraphSoloTest, ToggleWhileRunningHasNoStepAndUnsoloIsExact)
{
    // A loud low tone the soloed band mostly rejects and a quiet one at its centre:
    // the two states differ by much more than any sample-to-sample change.
    const size_t n = 36000, on = 9000, off = 21000, settle = 2000;
    const auto x = loudLowQuietMid(n, 120);
    rebuild();
    runAll(x, 300);
    const auto never = out;

    rebuild();
    runSoloing(x, {{on, {0, 1, 0, 0}}, {off, {0, 0, 0, 0}}});
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(c);
        const std::vector<double>& y = out[size_t(c)];
        ASSERT_EQ(y.size(), n);
        const auto rms = [&](size_t from, size_t to)
        {
            double e = 0;
            for (size_t i = from; i < to; ++i)
                e += y[i] * y[i];
            return std::sqrt(e / double(to - from));
        };
        const double drawn = largestStep(y, on - 4000, on);
        const double soloed = largestStep(y, on + settle, off);
        // The two states differ widely, so a hard switch would jump (by up to
        // 0.8 here); the crossfade itself adds at most its own slope.
        EXPECT_GT(rms(on - 4000, on), 5 * rms(on + settle, off));
        const double steady = std::max(drawn, soloed);
        EXPECT_LE(largestStep(y, on, on + settle), 1.25 * steady);
        EXPECT_LE(largestStep(y, off, off + settle), 1.25 * steady);
        for (size_t i = 0; i < n; ++i)
        {
            if (i < on || i >= off + settle)
            {
                ASSERT_EQ(y[i], never[size_t(c)][i]) << i;
            }
        }
    }
}

// Soloing a second band while one is soloed, and letting it go again, fades that
// band's region in and out: no step, though the loud low tone it adds would jump.
TEST_F(SharedGraphSoloTest, SecondBandJoinsAndLeavesWithoutAStep)
{
    const size_t n = 30000, join = 9000, leave = 18000, settle = 1000;
    const auto x = loudLowQuietMid(n, 200);
    rebuild();
    runSoloing(x, {{0, {0, 1, 0, 0}}, {join, {1, 1, 0, 0}}, {leave, {0, 1, 0, 0}}});
    const std::vector<double>& y = out[0];
    ASSERT_EQ(y.size(), n);
    const double one = largestStep(y, join - 4000, join);
    const double two = largestStep(y, join + settle, leave);
    // The low tone's region roughly doubles the steps; a hard switch would add
    // a jump of up to the tone's amplitude.
    EXPECT_GT(two, 1.5 * one);
    EXPECT_LE(largestStep(y, join, join + settle), 1.25 * std::max(one, two));
    EXPECT_LE(largestStep(y, leave, leave + settle), 1.25 * std::max(one, two));
}

// Channel groups solo apart: with two stereo groups, a band soloed in the second
// group (which has more bands than the first) gives that group its region while
// the first group keeps its bands as drawn.
TEST_F(SharedGraphSoloTest, GroupsSoloApart)
{
    build(4);
    routeInGroups(4, 2);
    setElements("eq.band-count", {1}, 0);
    setElements("eq.freq", {1000}, 0);
    setElements("eq.gain", {2}, 0);
    setElements("eq.band-count", {2}, 1);
    setElements("eq.freq", {200, 1000}, 1);
    setElements("eq.bw", {1, 1}, 1);
    setElements("eq.gain", {std::pow(10.0, 9.0 / 20), 2}, 1);
    setElements("eq.solo", {0, 1}, 1);
    const size_t n = 48000;
    std::vector<std::vector<double>> x(4, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            x[size_t(c)][i] = 0.2 * std::sin(2 * kPi * 1000 * double(i) / kRate) +
                              0.2 * std::sin(2 * kPi * 120 * double(i) / kRate);
    runAll(x, 300);
    const auto db = [&](int c, double f)
    {
        return 20 * std::log10(amplitudeAt(out[size_t(c)], n / 2, f) / 0.2);
    };
    for (int c = 0; c < 4; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(out[size_t(c)].size(), n);
        if (c < 2)
        {
            EXPECT_NEAR(db(c, 1000), 20 * std::log10(2.0), 0.02);
            EXPECT_NEAR(db(c, 120), 0.0, 0.5);
        }
        else
        {
            EXPECT_NEAR(db(c, 1000), 0.0, 0.02);
            EXPECT_NEAR(db(c, 120), 20 * std::log10(std::abs(unitBandPass(1000, 1, 120))), 0.1);
        }
    }
}

// A dynamic band with "dyn-sidechain": with a stereo sidechain (host channels 2 and 3,
// the automatic layout's routing) its detector listens to the sidechain channel
// named by "io-params.sidechain", not to the band's own signal; without it, the
// opposite.
struct SidechainCase
{
    const char* name;
    bool sidechainOn;
    double keyOfLeft, keyOfRight; // "sidechain" of channels 0 and 1
    double mainAmplitude;
    double keyAmplitude[2]; // host channels 2 and 3
    bool cut[2];            // whether each main channel is pulled down
};

class SharedGraphSidechainTest : public SharedGraphTest, public testing::WithParamInterface<SidechainCase>
{
};

TEST_P(SharedGraphSidechainTest, DetectorListensToTheChosenSource)
{
    const SidechainCase& c = GetParam();
    build(4);
    std::vector<double> inRouting(16, 0), outRouting(16, 0), grouping(16), sidechain(16), mute(16, 0);
    for (int i = 0; i < 16; ++i)
    {
        grouping[size_t(i)] = i < 4 ? 0 : i >> 1;
        sidechain[size_t(i)] = i;
    }
    inRouting = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    outRouting = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    sidechain[0] = c.keyOfLeft;
    sidechain[1] = c.keyOfRight;
    mute[2] = mute[3] = 1;
    setElements("io-params.in-routing", inRouting);
    setElements("io-params.out-routing", outRouting);
    setElements("io-params.grouping", grouping);
    setElements("io-params.sidechain", sidechain);
    setElements("io-params.sidechain-mute", mute);
    set("eq.band-count", 1);
    set("eq.freq", 1000);
    set("eq.dyn", std::pow(10.0, -12.0 / 20));
    set("eq.dyn-threshold", -30);
    set("eq.dyn-sidechain", c.sidechainOn ? 1 : 0);
    const size_t n = 48000;
    std::vector<std::vector<double>> x(4, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        const double s = std::sin(2 * kPi * 1000 * double(i) / kRate);
        x[0][i] = x[1][i] = c.mainAmplitude * s;
        x[2][i] = c.keyAmplitude[0] * s;
        x[3][i] = c.keyAmplitude[1] * s;
    }
    runAll(x);
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        ASSERT_EQ(out[size_t(ch)].size(), n);
        const double db = 20 * std::log10(amplitudeAt(out[size_t(ch)], n / 2, 1000) / c.mainAmplitude);
        EXPECT_GE(db, c.cut[ch] ? -12.0 : -0.05);
        EXPECT_LE(db, c.cut[ch] ? -6.0 : 0.05);
    }
    // The sidechain channels are detector sources only: they reach no host output.
    EXPECT_TRUE(out[2].empty());
    EXPECT_TRUE(out[3].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SharedGraphSidechainTest,
    testing::Values(SidechainCase{"OnLeftKeyLoud", true, 2, 3, 0.001, {0.5, 0.0}, {true, false}},
                    SidechainCase{"OnRightKeyLoud", true, 2, 3, 0.001, {0.0, 0.5}, {false, true}},
                    SidechainCase{"OnCrossedKeys", true, 3, 2, 0.001, {0.5, 0.0}, {false, true}},
                    SidechainCase{"OnMonoKey", true, 2, 2, 0.001, {0.5, 0.0}, {true, true}},
                    SidechainCase{"OnLoudOwn", true, 2, 3, 0.5, {0.0, 0.0}, {false, false}},
                    SidechainCase{"OffLoudKey", false, 2, 3, 0.001, {0.5, 0.5}, {false, false}},
                    SidechainCase{"OffLoudOwn", false, 2, 3, 0.5, {0.0, 0.0}, {true, true}}),
    [](const testing::TestParamInfo<SidechainCase>& info) { return info.param.name; });

// The detector's source wherever the routing puts it: in another channel group
// (the routing preset "QZIO:Stereo Side-Chain" groups the sidechain pair as group 1,
// while the bands play in group 0) and channel 0 as a source. The band of group 0
// is dynamic with "dyn-sidechain"; group 1's band is flat.
struct RoutedSidechainCase
{
    const char* name;
    bool sidechainOn;
    std::vector<double> inRouting, outRouting, grouping, sidechain; // first elements; the rest as the preset
    std::vector<double> amplitude;                                  // per host channel
    std::vector<int> cut; // per host output: 1 pulled down, 0 untouched, -1 no output
};

class SharedGraphRoutedSidechainTest : public SharedGraphTest,
                                       public testing::WithParamInterface<RoutedSidechainCase>
{
};

TEST_P(SharedGraphRoutedSidechainTest, DetectorHearsItsRoutedSource)
{
    const RoutedSidechainCase& c = GetParam();
    const int channels = int(c.amplitude.size());
    build(channels);
    const auto complete = [](std::vector<double> v, const std::function<double(int)>& rest)
    {
        for (int i = int(v.size()); i < 16; ++i)
            v.push_back(rest(i));
        return v;
    };
    setElements("io-params.in-routing", complete(c.inRouting, [](int) { return 0.0; }));
    setElements("io-params.out-routing", complete(c.outRouting, [](int) { return 0.0; }));
    setElements("io-params.grouping", complete(c.grouping, [](int i) { return double(i >> 1); }));
    setElements("io-params.sidechain", complete(c.sidechain, [](int i) { return double(i); }));
    set("eq.band-count", 1);
    set("eq.freq", 1000);
    set("eq.dyn", std::pow(10.0, -12.0 / 20));
    set("eq.dyn-threshold", -30);
    set("eq.dyn-sidechain", c.sidechainOn ? 1 : 0);
    // Group 1 gets one flat band of its own, so its channels are heard too.
    param("eq.band-count")->setValue(1, nullptr, nullptr, 1);
    deliverChanges();
    const size_t n = 48000;
    std::vector<std::vector<double>> x(static_cast<size_t>(channels), std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            x[size_t(ch)][i] = c.amplitude[size_t(ch)] * std::sin(2 * kPi * 1000 * double(i) / kRate);
    runAll(x);
    for (int ch = 0; ch < channels; ++ch)
    {
        SCOPED_TRACE(ch);
        if (c.cut[size_t(ch)] < 0)
        {
            EXPECT_TRUE(out[size_t(ch)].empty());
            continue;
        }
        ASSERT_EQ(out[size_t(ch)].size(), n);
        const double db =
            20 * std::log10(amplitudeAt(out[size_t(ch)], n / 2, 1000) / c.amplitude[size_t(ch)]);
        EXPECT_GE(db, c.cut[size_t(ch)] ? -12.0 : -0.05);
        EXPECT_LE(db, c.cut[size_t(ch)] ? -6.0 : 0.05);
    }
}

// "QZIO:Stereo Side-Chain": L, R, scL, scR in; L, R out; groups 0 0 1 1; keys 2 3 2 3.
const RoutedSidechainCase kStereoSideChain = {"",           true,         {1, 2, 3, 4}, {1, 2},
                                              {0, 0, 1, 1}, {2, 3, 2, 3}, {},           {}};

RoutedSidechainCase stereoSideChain(const char* name, bool on, std::vector<double> amplitude,
                                    std::vector<int> cut)
{
    RoutedSidechainCase c = kStereoSideChain;
    c.name = name;
    c.sidechainOn = on;
    c.amplitude = std::move(amplitude);
    c.cut = std::move(cut);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Routings, SharedGraphRoutedSidechainTest,
    testing::Values(
        stereoSideChain("OtherGroupLeftKeyLoud", true, {0.001, 0.001, 0.5, 0.0}, {1, 0, -1, -1}),
        stereoSideChain("OtherGroupRightKeyLoud", true, {0.001, 0.001, 0.0, 0.5}, {0, 1, -1, -1}),
        stereoSideChain("OtherGroupLoudOwn", true, {0.5, 0.5, 0.0, 0.0}, {0, 0, -1, -1}),
        stereoSideChain("OtherGroupOffLoudKeys", false, {0.001, 0.001, 0.5, 0.5}, {0, 0, -1, -1}),
        stereoSideChain("OtherGroupOffLoudOwn", false, {0.5, 0.5, 0.0, 0.0}, {1, 1, -1, -1}),
        // Stereo with crossed keys: channel 1 is keyed by channel 0.
        RoutedSidechainCase{"ChannelZeroLoud", true, {1, 2}, {1, 2}, {0, 0}, {1, 0}, {0.5, 0.001}, {0, 1}},
        RoutedSidechainCase{
            "ChannelZeroQuietOwnLoud", true, {1, 2}, {1, 2}, {0, 0}, {1, 0}, {0.001, 0.5}, {1, 0}},
        // Channel 0 alone in group 1 keys channel 1 of group 0.
        RoutedSidechainCase{"ChannelZeroInOtherGroup",
                            true,
                            {1, 2, 3},
                            {1, 2, 3},
                            {1, 0, 0},
                            {0, 0, 2},
                            {0.5, 0.001, 0.001},
                            {0, 1, 0}},
        // Channel 2 names itself: it has no key, so its loud own signal is not cut.
        RoutedSidechainCase{"ChannelZeroInOtherGroupQuiet",
                            true,
                            {1, 2, 3},
                            {1, 2, 3},
                            {1, 0, 0},
                            {0, 0, 2},
                            {0.001, 0.5, 0.5},
                            {0, 0, 0}}),
    [](const testing::TestParamInfo<RoutedSidechainCase>& info) { return info.param.name; });

// The harmonic stage by "satev-mode": Band saturates only the band's region (a
// tone at the band's centre gains harmonics, a tone a decade below keeps none),
// Global the whole signal, Both does both; with the stage off neither tone has any.
struct SatevModeCase
{
    const char* name;
    bool enabled;
    double mode; // 0 Band, 1 Global, 2 Both
    bool bandHarmonics, lowHarmonics;
};

class SharedGraphSatevTest : public SharedGraphTest, public testing::WithParamInterface<SatevModeCase>
{
};

TEST_P(SharedGraphSatevTest, StageActsWhereTheModeSays)
{
    const SatevModeCase& c = GetParam();
    build();
    set("eq.band-count", 1);
    set("eq.freq", 2000);
    set("eq.bw", 0.5);
    set("satev-mode", c.mode);
    set("satev-enable", c.enabled ? 1 : 0);
    const size_t n = 48000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.5 * std::sin(2 * kPi * 2000 * double(i) / kRate) +
                            0.5 * std::sin(2 * kPi * 100 * double(i) / kRate);
    runAll(x);
    ASSERT_EQ(out[0].size(), n);
    const auto db = [&](double f)
    {
        return 20 * std::log10(amplitudeAt(out[0], n / 2, f) / 0.5 + 1e-30);
    };
    const double band = std::max(db(4000), db(6000));
    const double low = std::max(db(200), db(300));
    // Harmonics count as present above -60 dB and absent below -80 dB of the tone.
    if (c.bandHarmonics)
        EXPECT_GT(band, -60.0);
    else
        EXPECT_LT(band, -80.0);
    if (c.lowHarmonics)
        EXPECT_GT(low, -60.0);
    else
    {
        EXPECT_LT(low, -80.0);
        EXPECT_NEAR(db(100), 0.0, 0.1); // the tone outside the band passes as it came
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedGraphSatevTest,
                         testing::Values(SatevModeCase{"Off", false, 2, false, false},
                                         SatevModeCase{"Band", true, 0, true, false},
                                         SatevModeCase{"Global", true, 1, true, true},
                                         SatevModeCase{"Both", true, 2, true, true}),
                         [](const testing::TestParamInfo<SatevModeCase>& info) { return info.param.name; });

// The factory bank the build makes from the document: the master registry loads it
// and its first program is "<id>:Default", followed by the factory presets;
// activating the first after edits brings back exactly the values a fresh
// instance starts with.
TEST_F(SharedGraphTest, FactoryBankHoldsTheDocumentDefaults)
{
    CObject* o = nullptr;
    ASSERT_EQ(add(o, "audio:param-registry", "param-registry",
                  {{"is-master", "true"},
                   {"id", "QZEQ"},
                   {"hierarchy", "plugin"},
                   {"def-name-remap", "plugin.=audio."},
                   {"param-collector", "pc"},
                   {"file", "FactoryROM.cbf"}}),
              "");
    auto* master = objectAs<CAudioParamRegistry>(o);
    ASSERT_NE(master, nullptr);
    build();
    collector->startRegistries();
    ASSERT_GE(master->getProgramCount(), 17);
    EXPECT_EQ(std::string(master->getProgramName(0).c_str()), "QZEQ:Default");
    for (int p = 1; p < master->getProgramCount(); ++p)
    {
        EXPECT_EQ(std::string(master->getProgramName(p).c_str()).rfind("QZEQ:", 0), 0u) << p;
    }

    CAudioPreset fresh;
    master->storePreset(fresh, -1);
    EXPECT_GT(fresh.entries.count(), 20);

    set("eq.band-count", 5);
    set("eq.gain", 3.0);
    set("out-gain", 0.25);
    CAudioPreset edited;
    master->storePreset(edited, -1);
    EXPECT_NE(edited.entries.count(), 0);
    bool differs = false;
    for (auto& node : fresh.entries)
    {
        const auto* other = edited.entries.find(node.key);
        ASSERT_NE(other, nullptr) << node.key.c_str();
        differs = differs || !sameBytes(other->value, node.value);
    }
    EXPECT_TRUE(differs);

    master->activateFactoryPreset(0);
    deliverChanges();
    CAudioPreset restored;
    master->storePreset(restored, -1);
    ASSERT_EQ(restored.entries.count(), fresh.entries.count());
    for (auto& node : fresh.entries)
    {
        const auto* other = restored.entries.find(node.key);
        ASSERT_NE(other, nullptr) << node.key.c_str();
        EXPECT_TRUE(sameBytes(other->value, node.value)) << node.key.c_str();
    }
}

namespace
{

// The readable preset tables the build turns into the embedded preset lists.
struct PresetTable
{
    std::string registry, item;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

PresetTable readTable(const std::string& path)
{
    PresetTable t;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        if (line[0] == '#')
        {
            std::istringstream words(line.substr(1));
            std::string key, value;
            words >> key >> value;
            if (key == "registry")
                t.registry = value;
            else if (key == "item")
                t.item = value;
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream parts(line);
        std::string cell;
        while (std::getline(parts, cell, ';'))
            cells.push_back(cell);
        (t.header.empty() ? t.header : t.rows.emplace_back()) = cells;
    }
    return t;
}

struct PresetListCase
{
    const char* file;
    const char* id;
    const char* group; // the registry's hierarchy below "plugin.modMain"
};

class PresetListTest : public SharedGraphTest, public testing::WithParamInterface<PresetListCase>
{
};

} // namespace

// Each embedded list holds the table's presets, in order, named "<id>:<name>", and
// every value the table gives, read back through the parameter it belongs to (so a
// value the parameter's range would clamp, or a wrong name, shows).
TEST_P(PresetListTest, EmbeddedListHoldsTheTable)
{
    const PresetListCase& c = GetParam();
    const PresetTable table = readTable(std::string(ZUN_PRESET_TABLES) + "/" + c.file);
    ASSERT_FALSE(table.rows.empty());
    build();

    CResourceReader reader;
    ASSERT_EQ(zuntest::errorString(reader.open(CString(table.item.c_str()))), "");
    CByteBuffer data;
    ASSERT_EQ(zuntest::errorString(reader.readCompressedData(data, CAudioPresetBank::kListTag)), "");
    CMemoryReader memory(data.data(), data.size());
    uint8_t count[4] = {};
    ASSERT_EQ(memory.read(count, 4), nullptr);
    EXPECT_EQ(count[0], 1);
    CAudioPresetBank bank;
    ASSERT_EQ(zuntest::errorString(bank.load(memory)), "");
    ASSERT_EQ(bank.presets.count(), int(table.rows.size()));

    for (size_t r = 0; r < table.rows.size(); ++r)
    {
        const std::vector<std::string>& row = table.rows[r];
        const CAudioPreset& preset = bank.presets[int(r)];
        EXPECT_EQ(std::string(preset.name.c_str()), std::string(c.id) + ":" + row[0]);
        for (size_t k = 1; k < table.header.size(); ++k)
        {
            SCOPED_TRACE(row[0] + " / " + table.header[k]);
            const auto* entry = preset.entries.find(CString(table.header[k].c_str()));
            if (row[k] == "none")
            {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr);
            CAudioParam* p = param((std::string(c.group) + "." + table.header[k]).c_str());
            CAudioParamChangeContext context;
            ASSERT_EQ(zuntest::errorString(p->load(entry->value, nullptr, false, context, -1, -1, true)), "");
            if (p->values.format().dataType == CAudioParamFormat::kString)
            {
                std::istringstream texts(row[k]);
                std::string text;
                for (int e = 0; std::getline(texts, text, ','); ++e)
                    EXPECT_EQ(std::string(p->getString(0, e).c_str()), text) << e;
                continue;
            }
            std::istringstream numbers(row[k]);
            double want = 0;
            for (int e = 0; numbers >> want; ++e)
                EXPECT_NEAR(p->values.getValue(0, e, 0, -1e300), want, 1e-12 * std::max(1.0, std::fabs(want)))
                    << e;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, PresetListTest,
                         testing::Values(PresetListCase{"compander-presets.txt", "QZCP", "compander"},
                                         PresetListCase{"caldrix-presets.txt", "QZCX", "caldrix"},
                                         PresetListCase{"satev-presets.txt", "QZEV", "satev"},
                                         PresetListCase{"routing-presets-sys.txt", "QZIO", "io-params"},
                                         PresetListCase{"spectrum-presets.txt", "QZSP", "spectrum"},
                                         PresetListCase{"uicolor-presets.txt", "QZUC", "uicolor"}));
// Oversampling: at every choice the reported latency is the one the latency table
// declares for the rate (so the host sees no change), and a +6 dB peaking band at
// 1 kHz, now running at the higher rate, still gives its gain.
TEST_F(SharedGraphTest, OversamplingKeepsTheDeclaredLatencyAndTheBandGain)
{
    auto* table = objectAs<CModLatencyUniformerDef>(sharedTree()->findObject("audio.modLatencyMin"));
    ASSERT_NE(table, nullptr);
    for (double rate : {44100.0, 96000.0})
        for (int choice : {1, 2, 3, 4}) // 1X, 2X, 4X, 8X
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, choice " << choice);
            restart();
            build();
            std::vector<CAudioChannelRecord> records = {{0, 0, 0}, {1, 0, 0}};
            input->assign(records.data(), 2, rate);
            set("oversampling", choice);
            set("eq.band-count", 1);
            set("eq.freq", 1000);
            set("eq.gain", std::pow(10.0, 6.0 / 20));
            EXPECT_EQ(param("os-bypass")->values.getValue(0, 0, 0, -1), choice == 1 ? 1.0 : 0.0);
            const size_t n = size_t(rate / 2);
            std::vector<std::vector<double>> x(2, std::vector<double>(n));
            for (size_t i = 0; i < n; ++i)
                x[0][i] = x[1][i] = 0.25 * std::sin(2 * kPi * 1000 * double(i) / rate);
            runAll(x);
            const CLatencyEntry* entry = table->find(rate);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(latency(), uint32_t(entry->latency));
            // The section really runs at the higher rate: choice k holds k - 1 stages
            // (at 1X both resamplers hold none).
            for (const char* side : {"modUpsampler", "modDownsampler"})
            {
                CAudioProcess::CChildEntry* e = static_cast<CAudioProcess*>(main)->child(CString(side));
                ASSERT_NE(e, nullptr) << side;
                auto* resampler = dynamic_cast<CModResampler*>(e->process);
                ASSERT_NE(resampler, nullptr) << side;
                EXPECT_EQ(resampler->stages(), choice - 1) << side;
            }
            // Whole periods of 1 kHz over the second half.
            double s = 0, c = 0;
            const size_t from = n / 2, length = size_t(rate / 1000) * 100;
            for (size_t i = from; i < from + length; ++i)
            {
                s += out[0][i] * std::sin(2 * kPi * 1000 * double(i) / rate);
                c += out[0][i] * std::cos(2 * kPi * 1000 * double(i) / rate);
            }
            const double amplitude = 2 * std::hypot(s, c) / double(length);
            EXPECT_NEAR(20 * std::log10(amplitude / 0.25), 6.0, 0.02);
        }
}

namespace
{

// The parameter definitions of a process definition that its instance creates: its
// own and those of its plain groups, at any depth (not those of its sub-processes).
void instanceParams(CObject* o, const std::string& prefix,
                    std::vector<std::pair<std::string, CAudioParamDef*>>& out)
{
    for (int i = 0; i < o->childCount(); ++i)
    {
        CObject* c = o->child(i);
        const std::string name = prefix + "." + c->getName().c_str();
        if (auto* d = objectAs<CAudioParamDef>(c))
            out.emplace_back(name, d);
        else if (CString::compare(c->creatorTag(), "core:object") == 0)
            instanceParams(c, name, out);
    }
}

} // namespace

// Every parameter the document declares for the instance (stored, persistent or
// global) exists, formatted, once the top process is built: nothing the editor or a
// registry looks for is left without values.
TEST_F(SharedGraphTest, InstanceCreatesEveryDeclaredParameter)
{
    build();
    std::vector<std::pair<std::string, CAudioParamDef*>> defs;
    instanceParams(sharedTree()->findObject("audio.modMain"), "plugin.modMain", defs);
    ASSERT_GT(defs.size(), 100u);
    for (const auto& [name, def] : defs)
    {
        if (!def->info.isStorable && !def->info.isPersistent && !def->info.isGlobal)
            continue;
        CAudioParam* p = collector->getParam(CString(name.c_str()));
        EXPECT_TRUE(p->values.isFormatted()) << name;
    }
}

namespace
{

// Every parameter allocation below a process definition, with the process path its
// processes get (stack members are named after their stack, so the definition's
// own path with "plugin" in place of "audio").
void allocations(CObject* o, const std::string& path,
                 std::vector<std::pair<std::string, CAudioParamAllocDef*>>& out)
{
    for (int i = 0; i < o->childCount(); ++i)
    {
        CObject* c = o->child(i);
        if (auto* a = objectAs<CAudioParamAllocDef>(c))
            out.emplace_back(path, a);
        else if (objectAs<CAudioProcessDefBase>(c))
            allocations(c, path + "." + c->getName().c_str(), out);
    }
}

} // namespace

// Every module parameter of the graph comes from somewhere: a constant of its own
// definition, or a remapped name that reaches a formatted parameter. A misspelt
// remap would otherwise leave the module silently on its fallback value.
TEST_F(SharedGraphTest, EveryAllocationReachesAParameter)
{
    build();
    // A child process installs the remappings its own definition carries (the
    // switches' selectors) when it is made, at the first block.
    runAll(stereoSignal(512));
    std::vector<std::pair<std::string, CAudioParamAllocDef*>> allocs;
    allocations(sharedTree()->findObject("audio.modMain"), "plugin.modMain", allocs);
    ASSERT_GT(allocs.size(), 80u);
    for (const auto& [path, alloc] : allocs)
    {
        const std::string name = path + "." + alloc->paramName.c_str();
        CObject* own = alloc->parent()->findChild(alloc->paramName);
        if (own && objectAs<CAudioParamDef>(own))
            continue;
        ASSERT_TRUE(collector->isNameRemapped(CString(name.c_str()))) << name;
        CAudioParam* p = collector->getParamRemapped(CString(name.c_str()));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->values.isFormatted()) << name << " -> " << p->name().c_str();
    }
}

namespace
{

// Linear-phase oversampling against the closed form of its filters: the taps of the
// definitions' Kaiser-windowed sincs computed here (I0 by its series), run through
// the rate changers' rules (zero-stuffing with gain 2; halving after a padding
// sample when the latency arriving is odd), give the graph's impulse response; its
// magnitude is the sum over the aliases of the filters' squared zero-phase
// responses, and it is symmetric about the reported latency, its peak exactly there.
// Live, the graph first runs at minimum phase and another factor, and the factor
// and then the phase change while it runs: the plan must follow both.
struct LinearCase
{
    double rate;
    int choice; // 2X, 4X, 8X
    bool live = false;
};

class SharedGraphLinearTest : public SharedGraphTest, public testing::WithParamInterface<LinearCase>
{
protected:
    static std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h)
    {
        std::vector<double> y(x.size() + h.size() - 1, 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0)
                for (size_t k = 0; k < h.size(); ++k)
                    y[i + k] += x[i] * h[k];
        return y;
    }
};

TEST_P(SharedGraphLinearTest, ImpulseResponseIsTheFiltersClosedForm)
{
    const LinearCase& c = GetParam();
    const int stages = c.choice - 1;
    build();
    std::vector<CAudioChannelRecord> records = {{0, 0, 0}, {1, 0, 0}};
    input->assign(records.data(), 2, c.rate);
    set("eq.band-count", 0);
    if (c.live)
    {
        const std::vector<std::vector<double>> quiet(2, std::vector<double>(size_t(c.rate / 2), 0.0));
        set("oversampling", c.choice == 2 ? 4 : 2);
        runAll(quiet);
        set("oversampling", c.choice);
        runAll(quiet);
        set("filter-phase", 1);
        runAll(quiet);
        for (std::vector<double>& o : out)
            o.clear();
    }
    set("oversampling", c.choice);
    set("filter-phase", 1);
    const size_t n = 8192, at = 300;
    std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
    x[0][at] = x[1][at] = 1.0;
    runAll(x);
    const uint32_t reported = latency();
    auto* table = objectAs<CModLatencyUniformerDef>(sharedTree()->findObject("audio.modLatencyLin"));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->find(c.rate), nullptr);
    EXPECT_EQ(reported, uint32_t(table->find(c.rate)->latency));

    // The expected response: the rate changers' rules around the closed-form taps.
    const std::vector<double> steepTaps = zuntest::kaiserLowPassTaps("audio.modResamplerFilterSteepLin");
    const std::vector<double> softTaps = zuntest::kaiserLowPassTaps("audio.modResamplerFilterSoftLin");
    // A filter whose long part runs in the block convolver is later by twice its
    // first block as well: a plain delay of the closed form.
    const auto delayed = [](std::vector<double> h, const char* path)
    {
        h.insert(h.begin(), zuntest::linearFilterAddedDelay(path, CFIRPolyphaseConvolver::kLongPart), 0.0);
        return h;
    };
    const std::vector<double> steepUp = delayed(
        zuntest::kaiserLowPassTaps("audio.modResamplerFilterSteepLin"), "audio.modResamplerFilterSteepLin");
    const std::vector<double> softUp = delayed(zuntest::kaiserLowPassTaps("audio.modResamplerFilterSoftLin"),
                                               "audio.modResamplerFilterSoftLin");
    const std::vector<double> steepDown =
        delayed(zuntest::kaiserLowPassTaps("audio.modDownsamplerFilterSteepLin"),
                "audio.modDownsamplerFilterSteepLin");
    const std::vector<double> softDown = delayed(
        zuntest::kaiserLowPassTaps("audio.modDownsamplerFilterSoftLin"), "audio.modDownsamplerFilterSoftLin");
    // The delay of each: the design's half-length, then the convolver's.
    const uint32_t steepDelay =
        uint32_t(steepUp.size() - 1) -
        uint32_t(zuntest::kaiserLowPassTaps("audio.modResamplerFilterSteepLin").size() / 2);
    const uint32_t softDelay =
        uint32_t(softUp.size() - 1) -
        uint32_t(zuntest::kaiserLowPassTaps("audio.modResamplerFilterSoftLin").size() / 2);
    ASSERT_EQ(steepUp.size(), steepDown.size());
    ASSERT_EQ(softUp.size(), softDown.size());
    std::vector<double> v = {1.0};
    uint32_t tag = 0;
    for (int s = 1; s <= stages; ++s)
    {
        std::vector<double> up(2 * v.size(), 0.0);
        for (size_t i = 0; i < v.size(); ++i)
            up[2 * i] = 2 * v[i];
        v = convolve(up, s == 1 ? steepUp : softUp);
        tag = 2 * tag + (s == 1 ? steepDelay : softDelay);
    }
    for (int s = stages; s >= 1; --s)
    {
        const std::vector<double>& h = s == 1 ? steepDown : softDown;
        v = convolve(v, h);
        tag += s == 1 ? steepDelay : softDelay;
        const size_t pad = tag % 2;
        std::vector<double> down;
        for (size_t i = 0; 2 * i < v.size() + pad; ++i)
            down.push_back(2 * i >= pad ? v[2 * i - pad] : 0.0);
        v = down;
        tag = (tag + uint32_t(pad)) / 2;
    }
    ASSERT_LE(tag, reported);
    // The rest of the latency is the table's padding, a plain delay.
    std::vector<double> expected(n, 0.0);
    for (size_t i = 0; i < v.size() && at + reported - tag + i < n; ++i)
        expected[at + reported - tag + i] = v[i];
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(out[0][i], expected[i], 1e-6) << "sample " << i; // the generator's I0 fit

    const size_t centre = at + reported;
    size_t peak = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(out[0][i]) > std::fabs(out[0][peak]))
            peak = i;
    EXPECT_EQ(peak, centre);
    for (size_t k = 1; k < at; ++k)
        ASSERT_NEAR(out[0][centre + k], out[0][centre - k], 1e-12) << k;

    // Magnitude: the sum over the 2^S aliases of the product of each filter's
    // squared zero-phase response at its own rate. Flat to 20 kHz.
    const int factor = 1 << stages;
    for (double f = 0; f <= 0.45 * c.rate; f += c.rate / 512)
    {
        const double w = 2 * kPi * f / c.rate;
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i)
        {
            re += out[0][i] * std::cos(w * double(i));
            im -= out[0][i] * std::sin(w * double(i));
        }
        double closed = 0;
        for (int k = 0; k < factor; ++k)
        {
            const double top = (w + 2 * kPi * k) / factor; // at the highest rate
            double g = 1;
            for (int s = 1; s <= stages; ++s)
            {
                const double a =
                    zuntest::zeroPhase(s == 1 ? steepTaps : softTaps, top * double(1 << (stages - s)));
                g *= a * a;
            }
            closed += g;
        }
        EXPECT_NEAR(std::hypot(re, im), closed, 1e-6) << f << " Hz";
        if (f <= 20000)
        {
            EXPECT_NEAR(std::hypot(re, im), 1.0, 1e-6) << f << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndFactors, SharedGraphLinearTest,
                         testing::Values(LinearCase{44100, 2}, LinearCase{44100, 3}, LinearCase{44100, 4},
                                         LinearCase{48000, 2}, LinearCase{48000, 3}, LinearCase{48000, 4},
                                         LinearCase{96000, 3}, LinearCase{44100, 2, true},
                                         LinearCase{48000, 3, true}, LinearCase{96000, 4, true}));

} // namespace

// The same for the two sides of the band solo switch, which live outside the top
// process and run under the switch's names: the regions as the multiband band
// process ".mod" of "regions", the silence as the switch's own child.
TEST_F(SharedGraphTest, SoloSwitchAllocationsReachParameters)
{
    build();
    set("eq.band-count", 2);
    setElements("eq.solo", {0, 1});
    const auto x = stereoSignal(512);
    runAll(x);
    std::vector<std::pair<std::string, CAudioParamAllocDef*>> allocs;
    allocations(sharedTree()->findObject("audio.soloRegions"), "plugin.modMain.soloSwitch.regions.mod",
                allocs);
    const size_t regions = allocs.size();
    ASSERT_GE(regions, 5u);
    for (int i = 0; i < sharedTree()->findObject("audio.soloMute")->childCount(); ++i)
        if (auto* a = objectAs<CAudioParamAllocDef>(sharedTree()->findObject("audio.soloMute")->child(i)))
            allocs.emplace_back("plugin.modMain.soloSwitch", a);
    ASSERT_EQ(allocs.size(), regions + 1);
    int remapped = 0;
    for (const auto& [path, alloc] : allocs)
    {
        const std::string name = path + "." + alloc->paramName.c_str();
        CObject* own = alloc->parent()->findChild(alloc->paramName);
        if (own && objectAs<CAudioParamDef>(own))
            continue;
        ASSERT_TRUE(collector->isNameRemapped(CString(name.c_str()))) << name;
        CAudioParam* p = collector->getParamRemapped(CString(name.c_str()));
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->values.isFormatted()) << name << " -> " << p->name().c_str();
        ++remapped;
    }
    EXPECT_EQ(remapped, 3); // frequency, bandwidth and the region's level
    // The split the multiband wrapper reads exists once the regions run.
    CAudioParam* split = collector->getParam(CString("plugin.modMain.soloSwitch.regions.split"));
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->values.isFormatted());
}

namespace
{

// The module behind a stage and the product parameter that feeds each of its ids,
// by the roles the module gives its ids (not by the document's wiring, which is
// what the tests below check).
enum class Stage
{
    None,
    Caldrix,
    SatEV
};

// Id 11, the mode, is no preset's: the document fixes it at 0 (auto gain).
const char* const kCaldrixIds[13] = {"caldrix.ratio-a",    "caldrix.ratio-b",       "caldrix.knee-a",
                                     "caldrix.knee-b",     "caldrix.bias-I",        "caldrix.bias-V",
                                     "caldrix.gain-I",     "caldrix.gain-V",        "caldrix.auto-gain-point",
                                     "caldrix.feed-freq",  "caldrix.feed-freq-inv", nullptr,
                                     "caldrix.makeup-gain"};
const char* const kSatEVIds[10] = {
    "satev-drive",      "satev.bias-gain", "satev.bias-gain2", "satev.makeup-gain", "satev.makeup-corr",
    "satev.curve-gain", "satev.curvature", "satev.shift",      "satev.const-bias",  "satev.rms-time"};

// The module alone, as its own tests run it: x in 512-sample sub-blocks, ids
// bound to the given values.
template <class M>
std::vector<double> moduleResponse(const std::vector<double>& values, const std::vector<double>& x)
{
    zuntest::ModuleHarness h;
    std::vector<std::unique_ptr<CAudioParamStorage>> storages;
    for (size_t id = 0; id < values.size(); ++id)
    {
        storages.push_back(zuntest::storage({values[id]}));
        h.bound[uint32_t(id)] = storages.back().get();
    }
    M m;
    h.attach(m, 0, 0, kRate);
    std::vector<double> y;
    for (size_t at = 0; at < x.size(); at += 512)
    {
        const size_t n = std::min<size_t>(512, x.size() - at);
        h.main.buffer = h.fresh(std::vector<double>(x.begin() + long(at), x.begin() + long(at + n)));
        m.blockLength = uint32_t(n);
        m.process();
        y.insert(y.end(), m.outputs[0].buffer, m.outputs[0].buffer + n);
        for (int32_t k = 0; k < m.outputCount; ++k) // the SatEV stage also publishes its level
        {
            CAudioBufferPool::release(m.outputs[k].buffer);
            m.outputs[k].buffer = nullptr;
        }
        CAudioBufferPool::release(h.main.buffer);
        h.main.buffer = nullptr;
    }
    return y;
}

// Harmonics 1 to 9 of a 440 Hz response over [from, end), a whole number of periods.
struct Tone
{
    double amp[10] = {};
    double even() const { return std::hypot(amp[2], amp[4], amp[6]) + amp[8]; }
    double odd() const { return std::hypot(amp[3], amp[5], amp[7]) + amp[9]; }
};

Tone toneOf(const std::vector<double>& y, size_t from)
{
    Tone t;
    for (int k = 1; k < 10; ++k)
        t.amp[k] = amplitudeAt(y, from, 440.0 * k);
    return t;
}

std::vector<double> sine440(size_t n, double amp = 0.3)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2 * kPi * 440 * double(i) / kRate);
    return x;
}

// The lead's product set-up: four channels in two stereo groups, and the stage
// parameters reached for either group.
class SharedGraphStageTest : public SharedGraphTest
{
protected:
    void twoStereoGroups()
    {
        build(4);
        routeInGroups(4, 2);
    }
    void setGroup(const char* relative, int group, double value) { setElements(relative, {value}, group); }
    void setBoth(const char* relative, double value)
    {
        for (int g = 0; g < 2; ++g)
            setGroup(relative, g, value);
    }
    // The values a group's module gets, read back from the product's parameters.
    std::vector<double> stageValues(Stage stage, int group)
    {
        std::vector<double> v;
        if (stage == Stage::Caldrix)
            for (const char* name : kCaldrixIds)
                v.push_back(name ? param(name)->values.getValue(group, 0, 0, 0.0) : 0.0);
        else
            for (const char* name : kSatEVIds)
                v.push_back(param(name)->values.getValue(group, 0, 0, 0.0));
        return v;
    }
    std::vector<double> reference(Stage stage, int group, const std::vector<double>& x)
    {
        return stage == Stage::Caldrix ? moduleResponse<CModCaldrixModule>(stageValues(stage, group), x)
                                       : moduleResponse<CModSatEVModule>(stageValues(stage, group), x);
    }
};

struct StagePresetCase
{
    std::string name;
    Stage stage;
    std::string file, group;
    size_t row;
};

void PrintTo(const StagePresetCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<StagePresetCase> stagePresetCases()
{
    std::vector<StagePresetCase> cases;
    for (auto [stage, file, group] : {std::tuple{Stage::Caldrix, "caldrix-presets.txt", "caldrix"},
                                      std::tuple{Stage::SatEV, "satev-presets.txt", "satev"}})
    {
        const PresetTable t = readTable(std::string(ZUN_PRESET_TABLES) + "/" + file);
        for (size_t r = 0; r < t.rows.size(); ++r)
        {
            std::string name = std::string(group) + "_" + t.rows[r][0];
            name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
            cases.push_back({name, stage, file, group, r});
        }
    }
    return cases;
}

class SharedGraphStagePresetTest : public SharedGraphStageTest,
                                   public testing::WithParamInterface<StagePresetCase>
{
};

} // namespace

// Enabling a stage with any of its presets keeps a 0.3 sine's fundamental within
// 10 % and adds second-harmonic-led distortion, as the module's own tests require;
// and each channel's output is the module's own response to it, delayed by the
// graph's latency, so the document feeds every id the value its role asks for.
TEST_P(SharedGraphStagePresetTest, EnabledStageIsTheModuleWithThePreset)
{
    const StagePresetCase& c = GetParam();
    twoStereoGroups();
    const PresetTable t = readTable(std::string(ZUN_PRESET_TABLES) + "/" + c.file);
    ASSERT_LT(c.row, t.rows.size());
    const std::vector<std::string>& row = t.rows[c.row];
    for (size_t k = 1; k < t.header.size(); ++k)
        if (t.header[k] != "mode-name")
            setBoth((c.group + "." + t.header[k]).c_str(), std::stod(row[k]));
    setBoth(c.stage == Stage::Caldrix ? "caldrix-enable" : "satev-enable", 1);

    const size_t n = 24000;
    const std::vector<double> x0 = sine440(n);
    runAll(std::vector<std::vector<double>>(4, x0));
    ASSERT_EQ(out[0].size(), n);
    const size_t lag = latency();
    const std::vector<double> ref = reference(c.stage, 0, x0);
    for (size_t ch = 0; ch < 4; ++ch)
    {
        double worst = 0;
        for (size_t i = 0; i + lag < n; ++i)
            worst = std::max(worst, std::fabs(out[ch][i + lag] - ref[i]));
        EXPECT_LT(worst, 1e-9) << "channel " << ch;
    }
    const Tone r = toneOf(out[0], n / 2);
    EXPECT_NEAR(r.amp[1], 0.3, 0.03);
    EXPECT_GT(r.amp[2], r.amp[3]);
    EXPECT_GT(r.even(), r.odd());
    EXPECT_GT(r.amp[2], 1e-6 * 0.3); // the stage is in the path
}

INSTANTIATE_TEST_SUITE_P(Presets, SharedGraphStagePresetTest, testing::ValuesIn(stagePresetCases()),
                         [](const testing::TestParamInfo<StagePresetCase>& i) { return i.param.name; });

// The Embrovar drive is the module's input gain: at every drive the product gives
// the module's own second harmonic, and each 6 dB step of it raises the harmonic
// content by 3 dB or more (the curve keeps its place and height in the input's
// units, so the drive pushes the tone further along it).
TEST_F(SharedGraphStageTest, EmbrovarDriveRaisesTheHarmonics)
{
    twoStereoGroups();
    const PresetTable t = readTable(std::string(ZUN_PRESET_TABLES) + "/satev-presets.txt");
    const auto crisp =
        std::find_if(t.rows.begin(), t.rows.end(), [](const auto& r) { return r[0] == "Crisp"; });
    ASSERT_NE(crisp, t.rows.end());
    for (size_t k = 1; k < t.header.size(); ++k)
        if (t.header[k] != "mode-name")
            setBoth(("satev." + t.header[k]).c_str(), std::stod((*crisp)[k]));
    setBoth("satev-enable", 1);
    const size_t n = 24000;
    const std::vector<double> x0 = sine440(n);
    double previous = 0;
    for (double db : {0.0, 6.0, 12.0, 18.0})
    {
        SCOPED_TRACE(db);
        setBoth("satev-drive", std::pow(10.0, db / 20));
        out.assign(4, {});
        runAll(std::vector<std::vector<double>>(4, x0));
        const Tone r = toneOf(out[0], n / 2);
        const Tone m = toneOf(reference(Stage::SatEV, 0, x0), n / 2);
        EXPECT_NEAR(r.amp[2], m.amp[2], 0.01 * m.amp[2]);
        const double distortion = std::hypot(r.even(), r.odd()) / r.amp[1];
        EXPECT_GT(distortion, std::sqrt(2.0) * previous);
        previous = distortion;
    }
}

// Stages outside the bands (the gains, the compander) run one module per channel
// group in the top process: a value set for the second group alone, while audio
// runs, must reach that group's channels, and only them.
struct GroupValueCase
{
    const char* name;
    const char* param;
    double value;                                           // the second group's value
    std::vector<std::pair<const char*, double>> everyGroup; // stage switches, both groups
    Stage stage = Stage::None; // a shaping stage: also measured by its second harmonic
};

class SharedGraphGroupValueTest : public SharedGraphStageTest,
                                  public testing::WithParamInterface<GroupValueCase>
{
};

TEST_P(SharedGraphGroupValueTest, SecondGroupsValueReachesOnlyItsChannels)
{
    const GroupValueCase& c = GetParam();
    twoStereoGroups();
    for (const auto& [name, v] : c.everyGroup)
        setBoth(name, v);
    const size_t n = 24000;
    const std::vector<std::vector<double>> x(4, sine440(n));
    // Audio runs before the change: a module reads every group's value when it
    // starts, so only a later change shows whether it reaches the group.
    run(x, 0, 512);
    out.assign(4, {});
    setGroup(c.param, 1, c.value);
    runAll(x);
    for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(out[size_t(ch)].size(), n);
    double within = 0, across = 0;
    for (size_t i = n / 2; i < n; ++i)
    {
        within = std::max({within, std::fabs(out[0][i] - out[1][i]), std::fabs(out[2][i] - out[3][i])});
        across = std::max(across, std::fabs(out[0][i] - out[2][i]));
    }
    EXPECT_EQ(within, 0.0);
    // A shaping stage near its clean setting moves the waveform less than a gain:
    // its second harmonic below is the measure.
    EXPECT_GT(across, c.stage == Stage::None ? 0.01 : 1e-4)
        << "the second group's value did not reach its channels";
    if (c.stage != Stage::None)
    {
        // What the stage changes: each group's second harmonic is the module's own
        // with that group's values (settled long before the measured half).
        const double first = toneOf(out[0], n / 2).amp[2], second = toneOf(out[2], n / 2).amp[2];
        const double firstRef = toneOf(reference(c.stage, 0, x[0]), n / 2).amp[2];
        const double secondRef = toneOf(reference(c.stage, 1, x[0]), n / 2).amp[2];
        EXPECT_NEAR(first, firstRef, 0.01 * firstRef);
        EXPECT_NEAR(second, secondRef, 0.01 * secondRef);
        EXPECT_GT(std::fabs(secondRef - firstRef), 0.5 * std::min(firstRef, secondRef));
    }
    // The first group kept its own (default) value: the same stage setting with
    // only the switches set gives its output.
    std::vector<double> first = out[0];
    restart();
    twoStereoGroups();
    for (const auto& [name, v] : c.everyGroup)
        setBoth(name, v);
    run(x, 0, 512);
    out.assign(4, {});
    runAll(x);
    EXPECT_EQ(out[0], first);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SharedGraphGroupValueTest,
    testing::Values(
        GroupValueCase{"InputGain", "in-gain", 0.5, {}}, GroupValueCase{"OutputGain", "out-gain", 0.5, {}},
        GroupValueCase{"CompanderGain", "compander.comp1-gain", 4, {{"compander.disable", 0}}},
        GroupValueCase{
            "EmbrovarDrive", "satev-drive", 0.25118864315095796, {{"satev-enable", 1}}, Stage::SatEV},
        GroupValueCase{"CaldrixWeightGain", "caldrix.gain-V", 0.6, {{"caldrix-enable", 1}}, Stage::Caldrix}),
    [](const testing::TestParamInfo<GroupValueCase>& i) { return std::string(i.param.name); });

// Two mono groups (each channel its own group, as "Dual Mono" routes them): a band
// in the first group alone leaves the second channel exactly its input, delayed by
// the declared latency, while the first gets the band's gain.
TEST_F(SharedGraphTest, AGroupWithoutBandsPassesWhileAnotherHasBands)
{
    build();
    routeInGroups(2, 1);
    setElements("eq.band-count", {0}, 1);
    setElements("eq.band-count", {1}, 0);
    setElements("eq.type", {1}, 0); // peaking
    setElements("eq.freq", {1000}, 0);
    setElements("eq.gain", {2}, 0);
    const size_t n = 24000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.25 * std::sin(2 * kPi * 1000 * double(i) / kRate);
    runAll(x);
    ASSERT_EQ(out[1].size(), n);
    const uint32_t declared = latency();
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[1][i], i >= declared ? x[1][i - declared] : 0.0) << "sample " << i;
    EXPECT_NEAR(20 * std::log10(amplitudeAt(out[0], n / 2, 1000) / 0.25), 20 * std::log10(2.0), 0.01);
}
