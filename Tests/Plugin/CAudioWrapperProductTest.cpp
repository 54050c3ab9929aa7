// One instance of the real product, built from the shared document, driven as a
// host drives it: stereo blocks through the whole graph.
#include "ProductInstance.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CError.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoise = 0x1p-42; // the anti-denormal noise's bound

class ProductTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    void TearDown() override { instances.clear(); }

    ProductInstance* make(double rate = 48000.0)
    {
        auto w = std::make_unique<ProductInstance>();
        const std::string e = w->start(rate);
        EXPECT_EQ(e, "");
        if (!e.empty())
            return nullptr;
        instances.push_back(std::move(w));
        return instances.back().get();
    }

    static std::vector<std::vector<double>> stereo(size_t n, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.3 * std::sin(2 * kPi * 440 * double(i) / 48000) + 0.2 * d(gen);
            x[1][i] = d(gen);
        }
        return x;
    }

    // Amplitude of a sine of frequency hz in y from `from` on (whole periods, least squares).
    static double amplitudeAt(const std::vector<double>& y, size_t from, double hz, double rate = 48000)
    {
        double s = 0, c = 0;
        const size_t n = y.size() - from;
        for (size_t i = from; i < y.size(); ++i)
        {
            const double w = 2 * kPi * hz * double(i) / rate;
            s += y[i] * std::sin(w);
            c += y[i] * std::cos(w);
        }
        return 2 * std::sqrt(s * s + c * c) / double(n);
    }

    std::vector<std::unique_ptr<ProductInstance>> instances;
};

// Lines reaching the log, with the thread that wrote each.
class ThreadLog : public CConsole
{
public:
    ThreadLog() { setLogConsole(this); }
    ~ThreadLog() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.emplace_back(std::this_thread::get_id(), std::string(text));
    }
    size_t count(const std::string& part, std::thread::id thread)
    {
        std::lock_guard<std::mutex> hold(mutex);
        return size_t(std::count_if(
            lines.begin(), lines.end(),
            [&](const auto& l) { return l.first == thread && l.second.find(part) != std::string::npos; }));
    }
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::string>> lines;
};

// Modules bind every parameter id they know and the definitions allocate the ones
// they set; the rest keep the modules' fallbacks. Building the graph, the meters
// joining it, routing and band-count rebuilds on the audio thread: none of it is
// an error, so nothing reaches the log once the instance runs, and every
// allocation of the top-level terminals, the meters' among them, is bound.
TEST_F(ProductTest, RebuildsLogNothingAndBindEveryAllocation)
{
    ThreadLog log;
    ProductInstance* w = make();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(log.count("regModuleParam", std::this_thread::get_id()), 0u);
    log.lines.clear();
    std::vector<std::vector<double>> x = stereo(512, 3), y = x;
    const auto audioBlock = [&](const char* what)
    {
        SCOPED_TRACE(what);
        std::thread audio([&] { w->block(x, y, 0, 512); });
        const std::thread::id audioId = audio.get_id();
        audio.join();
        EXPECT_EQ(log.count("", audioId), 0u) << "the audio thread wrote the log";
        w->publishAudioThreadWork();
    };
    audioBlock("first block");
    const char* const meters[] = {"modMeterIn", "modMeterOut"};
    CAudioVizCollector* viz = w->vizCollector();
    ASSERT_NE(viz, nullptr);
    for (const char* m : meters)
        viz->retainListener(viz->getSource(CString((std::string("plugin.modMain.") + m).c_str())));
    audioBlock("listeners");
    viz->applyEnableSwitches();
    audioBlock("meters linked");
    CObjArray<CString> mono, stereoLabels, sidechain;
    mono.add(CString("M"));
    stereoLabels.add(CString("L"));
    stereoLabels.add(CString("R"));
    w->setChannelLabels(mono, sidechain);
    audioBlock("mono routing");
    w->setChannelLabels(stereoLabels, sidechain);
    audioBlock("stereo routing");
    for (double bands : {8.0, 0.0, 3.0})
    {
        w->set("eq.band-count", bands);
        audioBlock("band count");
    }
    for (const auto& line : log.lines)
        ADD_FAILURE() << line.second;

    auto* main = dynamic_cast<CAudioProcess*>(w->mainProcess());
    ASSERT_NE(main, nullptr);
    for (const char* m : meters)
    {
        const CAudioProcess::CChildEntry* e = main->child(CString(m));
        ASSERT_TRUE(e && e->process) << m << " is not in the graph";
        auto* meter = dynamic_cast<CAudioProcessTerminalBase*>(e->process);
        ASSERT_NE(meter, nullptr) << m;
        EXPECT_EQ(meter->params().count(), 3) << m;
        EXPECT_GT(meter->states().count(), 0) << m;
    }
    int terminals = 0;
    for (const CAudioProcess::CChildEntry* e : main->children())
        if (auto* t = e && e->process ? dynamic_cast<CAudioProcessTerminalBase*>(e->process) : nullptr;
            t && t->states().count() > 0)
        {
            ++terminals;
            for (const CAudioProcessTerminalBase::CTerminalParam& p : t->params())
                EXPECT_TRUE(p.isBound) << t->processName().toNarrow().c_str() << " id " << p.index;
        }
    EXPECT_GE(terminals, 4); // the gains and the meters at least
}

TEST_F(ProductTest, FlatBandsGiveTheInputDelayedByTheReportedLatency)
{
    ProductInstance* w = make();
    ASSERT_NE(w, nullptr);
    w->set("eq.band-count", 8);
    const auto x = stereo(24000, 1);
    const auto y = w->run(x, 512);
    const uint32_t latency = w->latencySamples();
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < x[0].size(); ++i)
        {
            const double want = i >= latency ? x[size_t(c)][i - latency] : 0.0;
            ASSERT_NEAR(y[size_t(c)][i], want, 1e-12) << "channel " << c << " sample " << i;
        }
}

// A peaking band meets its gain exactly at its centre and leaves DC alone.
TEST_F(ProductTest, SinglePeakingBandGivesItsDesignedGain)
{
    struct Case
    {
        double hz, db;
    };
    for (const Case c : {Case{1000, 6.0}, Case{250, -9.0}, Case{5000, 12.0}})
    {
        SCOPED_TRACE(c.hz);
        ProductInstance* w = make();
        ASSERT_NE(w, nullptr);
        w->set("eq.band-count", 1);
        w->set("eq.freq", c.hz);
        w->set("eq.gain", std::pow(10.0, c.db / 20));
        const size_t n = 48000;
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.25 * std::sin(2 * kPi * c.hz * double(i) / 48000);
            x[1][i] = 0.25;
        }
        const auto y = w->run(x, 512);
        EXPECT_NEAR(20 * std::log10(amplitudeAt(y[0], n / 2, c.hz) / 0.25), c.db, 0.01);
        EXPECT_NEAR(y[1].back(), 0.25, 1e-9);
    }
}

// Bypass hands on the host's samples, aligned exactly; only the anti-denormal
// noise (far below one 24-bit step) is left on them.
TEST_F(ProductTest, BypassIsSampleExact)
{
    ProductInstance* w = make();
    ASSERT_NE(w, nullptr);
    w->set("eq.band-count", 3);
    w->set("eq.gain", std::pow(10.0, 12.0 / 20));
    w->set("out-gain", 0.5);
    w->set("bypass-enable", 1);
    // The instance ran its first pass at start, so bypass fades over (10 ms):
    // let it settle.
    (void)w->run(std::vector<std::vector<double>>(2, std::vector<double>(4800, 0.0)), 256);
    const auto x = stereo(8192, 2);
    const auto y = w->run(x, 256);
    const uint32_t latency = w->latencySamples();
    for (int c = 0; c < 2; ++c)
        for (size_t i = latency; i < x[0].size(); ++i)
            ASSERT_NEAR(y[size_t(c)][i], x[size_t(c)][i - latency], kNoise) << c << " " << i;
}

TEST_F(ProductTest, DecayingInputThroughEveryModuleLeavesNoSubnormal)
{
    ProductInstance* w = make();
    ASSERT_NE(w, nullptr);
    w->set("eq.band-count", 8);
    w->setAll("eq.gain", 8, std::pow(10.0, 6.0 / 20));
    w->setAll("eq.dyn", 8, std::pow(10.0, -12.0 / 20));
    w->setAll("eq.dyn-threshold", 8, -60);
    const size_t n = 96000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    double v = 0.9;
    for (size_t i = 0; i < n; ++i, v *= 0.985)
        x[0][i] = x[1][i] = (i % 3 ? v : -v);
    const auto y = w->run(x, 512);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
            ASSERT_NE(std::fpclassify(y[size_t(c)][i]), FP_SUBNORMAL) << c << " " << i;
}

std::vector<uint8_t> saveOf(ProductInstance& w)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(chainText(w.saveState(out)), "");
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

TEST_F(ProductTest, HostStateRestoredInASecondInstanceGivesBitIdenticalOutput)
{
    ProductInstance* a = make();
    ASSERT_NE(a, nullptr);
    a->set("eq.band-count", 4);
    a->setAll("eq.gain", 4, std::pow(10.0, 4.5 / 20));
    a->setAll("eq.freq", 4, 700);
    a->setAll("eq.dyn", 4, std::pow(10.0, -6.0 / 20));
    a->set("out-gain", 0.8);
    const std::vector<uint8_t> state = saveOf(*a);

    ProductInstance* b = make();
    ASSERT_NE(b, nullptr);
    CMemoryReader in(state.data(), int32_t(state.size()));
    ASSERT_EQ(chainText(b->loadState(in)), "");
    a->noise().seed(77);
    b->noise().seed(77);
    const auto x = stereo(20000, 3);
    const auto ya = a->run(x, 512);
    const auto yb = b->run(x, 512);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(ya[size_t(c)].data(), yb[size_t(c)].data(), x[0].size() * 8), 0) << c;
    // And the state did something: the output is not the input.
    double diff = 0;
    for (size_t i = 1000; i < x[0].size(); ++i)
        diff = std::max(diff, std::fabs(ya[0][i] - x[0][i]));
    EXPECT_GT(diff, 0.01);
}

TEST_F(ProductTest, CorruptedStateLeavesTheDefaultsWithAnError)
{
    ProductInstance* a = make();
    ASSERT_NE(a, nullptr);
    a->set("eq.band-count", 5);
    a->set("out-gain", 0.25);
    std::vector<uint8_t> state = saveOf(*a);
    ASSERT_GT(state.size(), 40u);
    for (size_t cut : {size_t(0), size_t(11), state.size() / 2, state.size() - 1})
    {
        SCOPED_TRACE(cut);
        ProductInstance* b = make();
        ASSERT_NE(b, nullptr);
        std::vector<uint8_t> damaged(state.begin(), state.begin() + std::ptrdiff_t(cut));
        CMemoryReader in(damaged.data(), int32_t(damaged.size()));
        EXPECT_NE(chainText(b->loadState(in)), "");
        CAudioParamLock lock(b->param("eq.band-count"));
        EXPECT_EQ(b->param("eq.band-count")->values.getValue(0, 0, 0, -1), 0.0);
    }
    std::vector<uint8_t> flipped = state;
    flipped[flipped.size() / 2] ^= 0x5A;
    ProductInstance* b = make();
    ASSERT_NE(b, nullptr);
    CMemoryReader in(flipped.data(), int32_t(flipped.size()));
    EXPECT_NE(chainText(b->loadState(in)), "");
    CAudioParamLock lock(b->param("out-gain"));
    EXPECT_EQ(b->param("out-gain")->values.getValue(0, 0, 0, -1), 1.0);
}

// A fresh instance holds the automatic stereo layout, so the host's channels refit
// it: a mono track routes one channel, a four-channel track four, each channel its
// own sidechain source.
TEST_F(ProductTest, AFreshInstanceFitsItsRoutingToTheHostChannels)
{
    struct Case
    {
        std::vector<const char*> labels;
        const char* group0;
        std::vector<double> inRouting, grouping;
    };
    const Case cases[] = {
        {{"M"}, "MONO", {1, 0, 0, 0}, {0, 0, 1, 1}},
        {{"L", "R", "Ls", "Rs"}, "MULTI", {1, 2, 3, 4}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.group0);
        ProductInstance* w = make();
        ASSERT_NE(w, nullptr);
        CObjArray<CString> in, sidechain;
        for (const char* l : c.labels)
            in.add(CString(l));
        w->setChannelLabels(in, sidechain);
        for (size_t i = 0; i < c.inRouting.size(); ++i)
        {
            CAudioParamLock a(w->param("io-params.in-routing"));
            EXPECT_EQ(w->param("io-params.in-routing")->values.getValue(0, int32_t(i), 0, -1), c.inRouting[i])
                << i;
            EXPECT_EQ(w->param("io-params.out-routing")->values.getValue(0, int32_t(i), 0, -1),
                      c.inRouting[i])
                << i;
            EXPECT_EQ(w->param("io-params.grouping")->values.getValue(0, int32_t(i), 0, -1), c.grouping[i])
                << i;
            EXPECT_EQ(w->param("io-params.sidechain")->values.getValue(0, int32_t(i), 0, -1), double(i)) << i;
        }
        CAudioParamLock g(w->param("io-params.group-names"));
        EXPECT_STREQ(w->param("io-params.group-names")->getString(0, 0).c_str(), c.group0);
    }
}

// The impulse leaves where the reported latency says, at every rate.
TEST_F(ProductTest, ReportedLatencyIsTheMeasuredLatencyPerRate)
{
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        ProductInstance* w = make(rate);
        ASSERT_NE(w, nullptr);
        w->set("eq.band-count", 2);
        std::vector<std::vector<double>> x(2, std::vector<double>(8192, 0.0));
        x[0][100] = x[1][100] = 1.0;
        const auto y = w->run(x, 512);
        const uint32_t latency = w->latencySamples();
        size_t peak = 0;
        for (size_t i = 0; i < y[0].size(); ++i)
            if (std::fabs(y[0][i]) > std::fabs(y[0][peak]))
                peak = i;
        EXPECT_EQ(peak, 100 + latency);
    }
}

} // namespace

namespace
{

struct OversamplingCase
{
    double rate;
    int setting; // "Auto;1X;2X;4X;8X"
    int phase;   // "filter-phase": 0 minimum, 1 linear
};

class ProductOversamplingTest : public ProductTest, public testing::WithParamInterface<OversamplingCase>
{
protected:
    ProductInstance* makeWith(const OversamplingCase& c)
    {
        ProductInstance* w = make(c.rate);
        if (w)
        {
            w->set("eq.band-count", 2);
            w->set("oversampling", c.setting);
            w->set("filter-phase", c.phase);
            // The instance ran its first pass at start, so the switches fade
            // over to the new choice (twice 15 ms): let them settle.
            (void)w->run(std::vector<std::vector<double>>(2, std::vector<double>(size_t(c.rate / 10), 0.0)),
                         512);
        }
        return w;
    }
};

// With minimum-phase resampler filters (half-band allpass pairs) the delay is not
// a whole number of samples and differs with frequency, so an impulse's peak and
// the best lag of a low-passed noise may land one sample apart: both must be
// within one sample of the reported latency. The linear-phase filters delay by a
// whole number of samples at every frequency: the impulse response is symmetric
// about the reported latency and peaks exactly there, and the best lag is exactly
// the latency. Either way the latency table keeps the phase's latency the same at
// every oversampling setting.
TEST_P(ProductOversamplingTest, ReportedLatencyIsTheMeasuredLatency)
{
    const OversamplingCase& c = GetParam();
    ProductInstance* w = makeWith(c);
    ASSERT_NE(w, nullptr);
    const size_t n = 16384, at = 1000;
    std::vector<std::vector<double>> impulse(2, std::vector<double>(n, 0.0));
    impulse[0][at] = impulse[1][at] = 1.0;
    const auto yi = w->run(impulse, 512);
    const uint32_t latency = w->latencySamples();
    size_t peak = 0;
    for (size_t i = 0; i < yi[0].size(); ++i)
        if (std::fabs(yi[0][i]) > std::fabs(yi[0][peak]))
            peak = i;
    const double tolerance = c.phase == 1 ? 0.0 : 1.0;
    EXPECT_NEAR(double(peak), double(at + latency), tolerance);
    if (c.phase == 1)
    {
        // Symmetric about the latency to rounding (the FFT part of the filters).
        const size_t centre = at + latency;
        double worst = 0;
        for (size_t k = 1; k < at; ++k)
            worst = std::max(worst, std::fabs(yi[0][centre + k] - yi[0][centre - k]));
        EXPECT_LT(worst, 1e-12);
        EXPECT_GT(yi[0][centre], 0.5);
    }

    std::mt19937 gen(9);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    // Low-passed noise keeps the resamplers' band edge out of the measure.
    double s = 0;
    for (size_t i = 0; i < n; ++i)
    {
        s = 0.9 * s + 0.1 * d(gen);
        x[0][i] = x[1][i] = s;
    }
    const auto y = w->run(x, 512);
    size_t best = 0;
    double bestValue = -1e300;
    for (size_t lag = 0; lag < 4096; ++lag)
    {
        double sum = 0;
        for (size_t i = 4096; i + lag < n; ++i)
            sum += x[0][i] * y[0][i + lag];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    EXPECT_NEAR(double(best), double(latency), tolerance);
    ProductInstance* plain = makeWith({c.rate, 1, c.phase});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(latency, plain->latencySamples()) << "the latency moved with the setting";
}

// Changing the phase while audio runs changes the latency (a fade out, the swap,
// a fade in): the output never steps further from one sample to the next than
// the steady sine does, at any oversampling setting, with changes arriving in
// the middle of a fade too.
class ProductPhaseSwitchTest : public ProductOversamplingTest
{
protected:
    // The process's first instance measures the pool's worst case on a scratch
    // instance, whose parameter sweep passes through phase and oversampling
    // changes in 16-frame blocks and may log from the padding; not the doing of
    // the instance under test, so it happens before the log is watched.
    static void SetUpTestSuite()
    {
        if (productSharedErrors().empty())
            EXPECT_EQ(ProductInstance().start(48000.0), "");
    }
};

TEST_P(ProductPhaseSwitchTest, SwitchingThePhaseWhileRunningDoesNotClick)
{
    const OversamplingCase& c = GetParam();
    // The latency padding never sees a path longer than its table on the way
    // (it would log and leave the output misaligned), here nor in makeWith,
    // which turns oversampling on from 1X and changes the phase at once.
    struct Lines : CConsole
    {
        void clear() override {}
        void writeLine(const char* text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } console;
    setLogConsole(&console);
    struct Unset
    {
        ~Unset() { setLogConsole(nullptr); }
    } unset;
    ProductInstance* w = makeWith(c);
    ASSERT_NE(w, nullptr);
    const size_t n = size_t(c.rate); // one second
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.5 * std::sin(2 * kPi * 1000 * double(i) / c.rate);
    std::vector<std::vector<double>> y(2, std::vector<double>(n, 0.0));
    // Phase changes at these samples: two far apart, then one within a fade.
    const size_t changes[] = {size_t(0.2 * c.rate), size_t(0.5 * c.rate), size_t(0.51 * c.rate)};
    int phase = c.phase;
    size_t next = 0;
    for (size_t at = 0; at < n; at += 256)
    {
        if (next < std::size(changes) && at >= changes[next])
        {
            phase = 1 - phase;
            w->set("filter-phase", phase);
            ++next;
        }
        w->block(x, y, at, int(std::min<size_t>(256, n - at)));
    }
    // The steady sine's own largest step, from the first 0.2 s after it settled.
    double steady = 0;
    for (size_t i = size_t(0.05 * c.rate); i < changes[0]; ++i)
        steady = std::max(steady, std::fabs(y[0][i] - y[0][i - 1]));
    ASSERT_GT(steady, 0.05);
    // From the steady part on: the sine's own onset rings through the filters.
    double worst = 0;
    for (size_t i = size_t(0.05 * c.rate); i < n; ++i)
    {
        ASSERT_TRUE(std::isfinite(y[0][i]));
        worst = std::max(worst, std::fabs(y[0][i] - y[0][i - 1]));
    }
    EXPECT_LE(worst, 1.02 * steady);
    for (const std::string& line : console.lines)
        EXPECT_EQ(line.find("LatencyUniformer"), std::string::npos) << line;
    // And it ends at the phase it was switched to, playing again.
    EXPECT_GT(amplitudeAt(y[0], n - size_t(0.1 * c.rate), 1000, c.rate), 0.49);
}

// Every setting at the two common rates; with `all`, the higher rates too.
std::vector<OversamplingCase> oversamplingCases(bool all)
{
    std::vector<OversamplingCase> out;
    for (int phase : {0, 1})
    {
        for (int setting : {1, 2, 3, 4})
            for (double rate : {44100.0, 48000.0})
                out.push_back({rate, setting, phase});
        if (!all)
            continue;
        out.push_back({96000, 2, phase});
        out.push_back({96000, 3, phase});
        out.push_back({96000, 4, phase});
        out.push_back({176400, 3, phase});
        out.push_back({192000, 1, phase});
        out.push_back({192000, 2, phase});
        out.push_back({192000, 4, phase});
    }
    return out;
}

std::string caseName(const testing::TestParamInfo<OversamplingCase>& i)
{
    return std::string(i.param.phase ? "linear_" : "minimum_") + std::to_string(int(i.param.rate)) +
           "_setting" + std::to_string(i.param.setting);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSettings, ProductOversamplingTest,
                         testing::ValuesIn(oversamplingCases(true)), caseName);
INSTANTIATE_TEST_SUITE_P(RatesAndSettings, ProductPhaseSwitchTest,
                         testing::ValuesIn(oversamplingCases(false)), caseName);

} // namespace

namespace
{

// A preset or host state that turns oversampling on from 1X and changes the phase
// at the same moment, while audio runs: no step beyond the sine's own.
TEST_F(ProductTest, OversamplingAndPhaseChangedTogetherDoNotClick)
{
    const double rate = 48000;
    for (int phase : {0, 1})
    {
        SCOPED_TRACE(phase);
        ProductInstance* w = make(rate);
        ASSERT_NE(w, nullptr);
        w->set("eq.band-count", 2);
        w->set("oversampling", 1);
        (void)w->run(std::vector<std::vector<double>>(2, std::vector<double>(4800, 0.0)), 512);
        const size_t n = size_t(rate / 2), change = 40 * 256; // ~0.2 s, on a block edge
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            x[0][i] = x[1][i] = 0.5 * std::sin(2 * kPi * 1000 * double(i) / rate);
        std::vector<std::vector<double>> y(2, std::vector<double>(n, 0.0));
        for (size_t at = 0; at < n; at += 256)
        {
            if (at == change) // on a block edge
            {
                w->set("oversampling", 3);
                w->set("filter-phase", phase);
            }
            w->block(x, y, at, int(std::min<size_t>(256, n - at)));
        }
        double steady = 0, worst = 0;
        for (size_t i = size_t(0.05 * rate); i < change; ++i)
            steady = std::max(steady, std::fabs(y[0][i] - y[0][i - 1]));
        for (size_t i = size_t(0.05 * rate); i < n; ++i)
            worst = std::max(worst, std::fabs(y[0][i] - y[0][i - 1]));
        ASSERT_GT(steady, 0.05);
        EXPECT_LE(worst, 1.02 * steady);
        EXPECT_EQ(w->latencySamples(), phase ? 136u : 9u);
    }
}

} // namespace
