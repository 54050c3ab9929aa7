#include "AllocationProbe.h"
#include "HarmonicProbe.h"
#include "ModuleHarness.h"

#include "Audio/Processes/CModCaldrixModule.h"

#include <cmath>
#include <memory>
#include <random>
#include <algorithm>

using namespace zun;
using zuntest::kBin;
using zuntest::kOrder;
using zuntest::kRate;
using zuntest::ModuleHarness;
using zuntest::sine;
using zuntest::storage;

namespace
{

struct CaldrixPreset
{
    const char* name;
    double biasI, biasV, feedFreq, gainI, gainV, kneeA, kneeB, makeup, ratioA, ratioB;
};

// The shipped tube presets; auto-gain point 1.009 and feedback not inverted in all.
// Input offset and gain are the "I" pair, the blend weight's offset and gain the
// "V" pair.
const CaldrixPreset kPresets[] = {
    {"VeryHard", -2.725806886197981, 0.053908273831142606, 1059.4938297216484, 0.8206886198733022,
     0.6048699936483772, 14.433620739432778, 10.485482784505034, 1.3631274185637674, 0.6725686520465526,
     0.12120419454863748},
    {"Hard", -2.9663465424655024, 0.053908273831142606, 507.36766131385855, 0.8206886198733022,
     0.6048699936483772, 14.433620739432778, 9.523324159434948, 1.3023474062611182, 0.7988448291110598,
     0.18282756940742995},
    {"Soft", -4.234646548239705, 0.0, 295.2525307354435, 0.8206886198733022, 0.8629034430989907,
     5.249379318309243, 9.085979329857636, 1.2334178483034888, 0.8351005506640331, 0.3107168368979208},
    {"VerySoft", -3.5567620623948732, 0.908917415654786, 25.003723487718567, 1.1399503454647395, 0.0,
     12.447275736629395, 30.428407013230434, 1.0, 0.9523809523809523, 0.663210482687539},
    {"Clean", -3.5567620623948732, 0.908917415654786, 5.987750854605923, 1.1399503454647395, 0.0,
     12.447275736629395, 30.428407013230434, 0.8796597132395408, 0.9691534479762973, 0.9989999999999999},
};

// The parameters of one module, ids 0 to 12.
struct CaldrixParams
{
    std::unique_ptr<CAudioParamStorage> s[13];

    // The shipped presets carry a makeup gain of 1 (0 dB) for the auto-gain mode
    // they run in; the makeup-gain mode takes the factor listed, which brings its
    // unnormalised curve to about unity.
    explicit CaldrixParams(const CaldrixPreset& p, int mode = 0)
    {
        const double v[13] = {p.ratioA,
                              p.ratioB,
                              p.kneeA,
                              p.kneeB,
                              p.biasI,
                              p.biasV,
                              p.gainI,
                              p.gainV,
                              1.009,
                              p.feedFreq,
                              0.0,
                              double(mode),
                              mode == 1 ? p.makeup : 1.0};
        for (int i = 0; i < 13; ++i)
            s[i] = storage({v[i]});
    }
    void bind(ModuleHarness& h)
    {
        for (uint32_t i = 0; i < 13; ++i)
            h.bound[i] = s[i].get();
    }
};

// Runs `seconds` of warm-up then returns 8192 samples of the response to a sine.
std::vector<double> sineResponse(ModuleHarness& h, CAudioModule& m, double amp, double warmSeconds = 1.0)
{
    const double freq = kBin * kRate / (1 << kOrder);
    const size_t block = 512;
    const size_t warm = size_t(warmSeconds * kRate) / block * block;
    std::vector<double> y;
    for (size_t start = 0; start < warm + (1 << kOrder); start += block)
    {
        const std::vector<double> out = h.run(m, sine(block, amp, freq, kRate, start));
        if (start >= warm)
            y.insert(y.end(), out.begin(), out.end());
    }
    return y;
}

class CaldrixPresetTest : public testing::TestWithParam<CaldrixPreset>
{
};

double distortion(const zuntest::CHarmonics& r)
{
    return std::hypot(r.even(), r.odd()) / r.amp[1];
}

// A tube stage: second harmonic leading, even content above odd at every level and
// in both gain modes, more distortion at higher drive, unity-ish gain, and the DC
// that an asymmetric curve makes stays small and does not drift.
TEST_P(CaldrixPresetTest, SineGivesEvenLeadingHarmonicsAndBoundedDC)
{
    for (int mode : {0, 1})
    {
        double previous = 0;
        for (double amp : {0.1, 0.5, 1.0, 2.0})
        {
            ModuleHarness h;
            CaldrixParams p(GetParam(), mode);
            p.bind(h);
            CModCaldrixModule m;
            h.attach(m, 0, 0, kRate);
            const std::vector<double> y = sineResponse(h, m, amp);
            const auto r = zuntest::measureHarmonics(y, kOrder, kBin, 9);
            const std::string at = "mode " + std::to_string(mode) + " amp " + std::to_string(amp);
            EXPECT_GT(r.amp[2], r.amp[3]) << at;
            EXPECT_GT(r.even(), r.odd()) << at;
            EXPECT_GT(r.amp[2], 1e-6 * amp) << at; // the curve is never exactly linear
            EXPECT_NEAR(r.amp[1], amp, 0.1 * amp) << at;
            EXPECT_GT(distortion(r), previous) << at;
            previous = distortion(r);
            EXPECT_LT(std::fabs(r.dc), 0.05 * r.amp[1]) << at;
            // Ten seconds later the DC is where it was: the feedback loop is stable.
            const auto later = zuntest::measureHarmonics(sineResponse(h, m, amp, 10.0), kOrder, kBin, 2);
            EXPECT_NEAR(later.dc, r.dc, 1e-9 + 1e-6 * std::fabs(r.dc)) << at;
        }
    }
}

TEST_P(CaldrixPresetTest, SilenceGivesSilence)
{
    for (int mode : {0, 1})
    {
        ModuleHarness h;
        CaldrixParams p(GetParam(), mode);
        p.bind(h);
        CModCaldrixModule m;
        h.attach(m, 0, 0, kRate);
        for (int block = 0; block < 20; ++block)
            for (double v : h.run(m, std::vector<double>(512, 0.0)))
                ASSERT_LT(std::fabs(v), 1e-12) << mode;
    }
}

// Far above full scale (hot bands and input gain ahead of the stage) the curves
// part so far that the auto-gain loop's gain passes one: the output stays finite
// and within a bound proportional to the input's peak, and at full scale it is
// the unbounded loop's output exactly.
TEST_P(CaldrixPresetTest, HotInputStaysBounded)
{
    const CaldrixPreset& pr = GetParam();
    for (double amp : {1.0, 10.0, 1e3, 1e6})
    {
        ModuleHarness h;
        CaldrixParams p(pr);
        p.bind(h);
        CModCaldrixModule m;
        h.attach(m, 0, 0, kRate);
        // The loop of the stage's definition, without a bound, for comparison.
        const double cf = m.feedbackCoef(), q = m.quiescent(), norm = m.normaliser();
        double z = 0;
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> d(-amp, amp);
        double peak = 0;
        for (int block = 0; block < 200; ++block)
        {
            std::vector<double> x(512);
            for (double& v : x)
                v = d(gen);
            const std::vector<double> y = h.run(m, x);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(y[i])) << amp << " block " << block;
                peak = std::max(peak, std::fabs(y[i]));
                if (amp > 1)
                    continue;
                const double u = pr.gainI * x[i] + pr.biasI;
                const double a = CModCaldrixModule::curveValue(m.curveA(), u),
                             b = CModCaldrixModule::curveValue(m.curveB(), u);
                const double w = pr.biasV - pr.gainV * (z + cf * (x[i] - z));
                z = a - q + w * (b - a);
                ASSERT_NEAR(y[i], z * norm, 1e-9) << block << " " << i;
            }
        }
        EXPECT_LT(peak, 100 * amp) << amp;
    }
}

// Any values the panel can set, each inside its stored range, at levels up to
// +40 dB (boosted bands ahead of the stage): a sine comes out as a sine's
// harmonics, finite, and without the ringing at half the rate that the auto-gain
// loop made where its output fed back on itself with a slope past one.
TEST(CaldrixRangesTest, NoSettingInRangeRingsAtHalfTheRate)
{
    std::mt19937 gen(11);
    const auto in = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    };
    int ringing = 0;
    for (int set = 0; set < 600; ++set)
    {
        const CaldrixPreset pr{
            "random",   in(-10, 2), in(-2, 2), std::exp(in(0, std::log(20000.0))), in(0, 4),
            in(0, 4),   in(0, 60),  in(0, 60), std::pow(10, in(-24, 24) / 20),     in(0.01, 1),
            in(0.01, 1)};
        ModuleHarness h;
        CaldrixParams p(pr);
        p.s[8] = storage({in(0.1, 4)});       // the auto-gain point
        p.s[10] = storage({double(set % 2)}); // the feedback's polarity
        p.bind(h);
        const double level = std::pow(10, in(-20, 40) / 20);
        CModCaldrixModule m;
        h.attach(m, 0, 0, kRate);
        std::vector<double> y;
        for (int block = 0; block < 20; ++block)
            y = h.run(m, sine(512, level, 997, kRate, 512 * size_t(block)));
        // The last block's component at half the rate against its peak: a
        // memoryless curve of a 997 Hz sine puts no harmonic there.
        double nyquist = 0, peak = 0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(y[i])) << "set " << set;
            nyquist += (i % 2 ? -y[i] : y[i]) / double(y.size());
            peak = std::max(peak, std::fabs(y[i]));
        }
        if (std::fabs(nyquist) > 0.05 * peak)
        {
            ++ringing;
            ADD_FAILURE() << "set " << set << " rings: " << std::fabs(nyquist) << " of a peak " << peak;
        }
    }
    EXPECT_EQ(ringing, 0);
}

INSTANTIATE_TEST_SUITE_P(Presets, CaldrixPresetTest, testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace
{

// Drive ranks the presets in auto-gain mode at full scale.
TEST(CaldrixModuleTest, PresetsRankByDrive)
{
    double previous = 1e9;
    for (const CaldrixPreset& preset : kPresets)
    {
        ModuleHarness h;
        CaldrixParams p(preset, 0);
        p.bind(h);
        CModCaldrixModule m;
        h.attach(m, 0, 0, kRate);
        const double d = distortion(zuntest::measureHarmonics(sineResponse(h, m, 1.0), kOrder, kBin, 9));
        EXPECT_LT(d, previous) << preset.name;
        previous = d;
    }
}

TEST(CaldrixModuleTest, FallbacksGiveOneCurveAndUnityAtOne)
{
    ModuleHarness h;
    CModCaldrixModule m;
    h.attach(m);
    const auto& a = m.curveA();
    const auto& b = m.curveB();
    EXPECT_EQ(a.slope, 0.9999 - 1);
    EXPECT_EQ(a.lineSlope, b.lineSlope);
    EXPECT_EQ(a.kneeEnd, b.kneeEnd);
    EXPECT_EQ(CModCaldrixModule::curveValue(a, -3.0), -3.0);
    EXPECT_NEAR(CModCaldrixModule::curveValue(a, 3.0), 3.0 * (1 - 9.999999999998899e-5), 1e-15);
    const std::vector<double> y = h.run(m, {1.0, 1.0, 1.0});
    for (double v : y)
        EXPECT_EQ(v, 1.0);
}

// The arc meets both straight pieces, in value and in slope, for any ratio and knee.
TEST(CaldrixModuleTest, CurveIsSmoothAtTheKneeEnds)
{
    for (double ratio : {1.0, 0.5, 0.12, 0.001})
        for (double knee : {0.5, 6.0, 30.0})
        {
            const auto c = CModCaldrixModule::makeCurve(ratio, knee);
            const double e = 1e-7;
            auto value = [&](double x)
            {
                return CModCaldrixModule::curveValue(c, x);
            };
            EXPECT_NEAR(value(c.kneeStart + e), c.kneeStart + e, 1e-6) << ratio << " " << knee;
            EXPECT_NEAR(value(c.kneeEnd - e), c.lineSlope * (c.kneeEnd - e), 1e-6) << ratio << " " << knee;
            const double d = 1e-4;
            EXPECT_NEAR((value(c.kneeStart + d) - value(c.kneeStart)) / d, 1.0, 1e-2) << ratio << " " << knee;
            EXPECT_NEAR((value(c.kneeEnd) - value(c.kneeEnd - d)) / d, c.lineSlope, 1e-2)
                << ratio << " " << knee;
        }
}

// Makeup mode with a constant weight: twice the curve blend, quiescent removed.
TEST(CaldrixModuleTest, MakeupModeScalesTheUnnormalisedCurve)
{
    ModuleHarness h;
    auto ratioB = storage({0.3}), knee = storage({6.0}), inOffset = storage({-2.0}), wOffset = storage({0.4}),
         wGain = storage({0.0}), mode = storage({1.0}), makeup = storage({2.0});
    h.bound = {{1, ratioB.get()}, {3, knee.get()},  {4, inOffset.get()}, {5, wOffset.get()},
               {7, wGain.get()},  {11, mode.get()}, {12, makeup.get()}};
    CModCaldrixModule m;
    h.attach(m);
    const std::vector<double> x = sine(256, 3.0, 1000, 48000);
    const std::vector<double> y = h.run(m, x);
    const auto a = CModCaldrixModule::makeCurve(1.0, 1.0);
    const auto b = CModCaldrixModule::makeCurve(0.3, 6.0);
    auto blend = [&](double v)
    {
        const double ca = CModCaldrixModule::curveValue(a, v - 2),
                     cb = CModCaldrixModule::curveValue(b, v - 2);
        return ca + 0.4 * (cb - ca);
    };
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], 2 * (blend(x[i]) - blend(0.0)), 1e-12) << i;
}

// In the auto-gain mode the makeup gain sets the normalised output's level: the
// output is the one at a makeup of 1, times the makeup, sample for sample.
TEST(CaldrixModuleTest, MakeupGainScalesTheAutoGainOutput)
{
    const std::vector<double> x = sine(2048, 0.7, 200, 48000);
    auto run = [&](double makeupGain)
    {
        ModuleHarness h;
        CaldrixParams p(kPresets[2]);
        p.s[12] = storage({makeupGain});
        p.bind(h);
        CModCaldrixModule m;
        h.attach(m);
        return h.run(m, x);
    };
    const std::vector<double> unity = run(1.0);
    for (double makeupGain : {0.25, 2.0, 3.981})
    {
        const std::vector<double> y = run(makeupGain);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], makeupGain * unity[i], 1e-12 * makeupGain) << makeupGain << " " << i;
    }
}

TEST(CaldrixModuleTest, FeedbackCoefficientIsTheHalfPowerOnePoleAndInverts)
{
    ModuleHarness h;
    auto freq = storage({300.0}), inverted = storage({0.0});
    h.bound = {{9, freq.get()}, {10, inverted.get()}};
    CModCaldrixModule m;
    h.attach(m);
    const double k = m.feedbackCoef();
    const double w = 2 * M_PI * 300 / 48000;
    const double re = 1 - (1 - k) * std::cos(w), im = (1 - k) * std::sin(w);
    EXPECT_NEAR(k * k / (re * re + im * im), 0.5, 1e-9);
    zuntest::setValue(*inverted, 1.0);
    h.change(m);
    EXPECT_EQ(m.feedbackCoef(), -k);
}

// Port 1 feeds the blend weight; without it the signal itself does, and every
// change of the module's values restarts the weight filter.
TEST(CaldrixModuleTest, ControlInputAndRestart)
{
    const CaldrixPreset& preset = kPresets[0];
    const std::vector<double> x = sine(512, 1.0, 200, 48000);
    const std::vector<double> other = sine(512, 0.5, 31, 48000);
    auto runWith = [&](const std::vector<double>* control)
    {
        ModuleHarness h;
        CaldrixParams p(preset);
        p.bind(h);
        if (control)
            h.port1Count = 1;
        CModCaldrixModule m;
        h.attach(m, 0, 0, kRate);
        return h.run(m, x, control ? *control : std::vector<double>{});
    };
    const std::vector<double> own = runWith(nullptr);
    EXPECT_EQ(runWith(&x), own);
    EXPECT_NE(runWith(&other), own);

    ModuleHarness h;
    CaldrixParams p(preset);
    p.bind(h);
    CModCaldrixModule m;
    h.attach(m, 0, 0, kRate);
    EXPECT_EQ(h.run(m, x), own);
    EXPECT_NE(h.run(m, x), own);
    // An update without a change of this module's values (another channel group's
    // change runs it too) keeps the filter running: the same as a twin that had no
    // update...
    ModuleHarness twinHarness;
    CaldrixParams twinParams(preset);
    twinParams.bind(twinHarness);
    CModCaldrixModule twin;
    twinHarness.attach(twin, 0, 0, kRate);
    twinHarness.run(twin, x);
    twinHarness.run(twin, x);
    h.change(m);
    const std::vector<double> third = h.run(m, x);
    EXPECT_NE(third, own);
    EXPECT_EQ(third, twinHarness.run(twin, x));
    // ...and a change of its own values restarts it.
    zuntest::setValue(*p.s[9], preset.feedFreq * 2);
    h.change(m);
    zuntest::setValue(*p.s[9], preset.feedFreq);
    h.change(m);
    EXPECT_EQ(h.run(m, x), own);
}

TEST(CaldrixModuleTest, AutoGainPointAtTheQuiescentInputLeavesTheLevel)
{
    ModuleHarness h;
    auto point = storage({0.0}), weightGain = storage({0.0});
    h.bound = {{7, weightGain.get()}, {8, point.get()}};
    CModCaldrixModule m;
    h.attach(m);
    EXPECT_EQ(m.normaliser(), 1.0);
    const auto c = CModCaldrixModule::makeCurve(1.0, 1.0);
    const std::vector<double> y = h.run(m, {0.25, -2.0, 3.0});
    EXPECT_EQ(y[1], -2.0 - m.quiescent());
    EXPECT_NEAR(y[0], CModCaldrixModule::curveValue(c, 0.25) - m.quiescent(), 1e-15);
    EXPECT_NEAR(y[2], c.lineSlope * 3.0 - m.quiescent(), 1e-15);
}

TEST(CaldrixModuleTest, ProcessingAllocatesNothingAfterTheFirstSubBlock)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    ModuleHarness h;
    CaldrixParams p(kPresets[1]);
    p.bind(h);
    CModCaldrixModule m;
    h.attach(m, 0, 0, kRate);
    const std::vector<double> x = sine(512, 1.0, 440, kRate);
    auto step = [&]
    {
        h.main.buffer = h.fresh(x);
        m.blockLength = 512;
        m.process();
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(h.main.buffer);
    };
    step(); // warm-up fills the pool's lists
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 8; ++i)
        step();
    EXPECT_EQ(probe.largestAllocation(), 0u);
}

} // namespace
