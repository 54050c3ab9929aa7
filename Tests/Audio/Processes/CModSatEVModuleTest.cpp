#include "AllocationProbe.h"
#include "HarmonicProbe.h"
#include "ModuleHarness.h"

#include "Audio/Processes/CModSatEVModule.h"
#include "Core/Objects/CRootObjectInfo.h"

#include <cmath>
#include <memory>
#include <random>

using namespace zun;
using zuntest::kBin;
using zuntest::kOrder;
using zuntest::kRate;
using zuntest::ModuleHarness;
using zuntest::sine;
using zuntest::storage;

namespace
{

struct SatEVPreset
{
    const char* name;
    double biasGain, biasGain2, constBias, curvature, curveGain, makeupCorr, makeupGain, rmsTime, shift;
};

const SatEVPreset kPresets[] = {
    {"Classic", 0.20535250264571464, 0.010232929922807546, 0.9749800000000001, 112201.0, 1.5443651755543781,
     -0.035, 0.6309573444801932, 0.018600000000000002, 749.41},
    {"Crisp", 0.2859235978270507, 0.01669167807211058, 0.035480000000000005, 112201.0, 3.558360953460096,
     -0.057999999999999996, 0.933254300796991, 0.1016, 1116.86},
    {"Hard", 0.3527767866188739, 0.017278259805078633, 0.53456, 112201.0, 0.47451505948121586, -0.105,
     0.7852356346100718, 0.15996000000000002, 1451.3},
    {"MagicDust", 0.4453997818630478, 0.010321670715865547, 0.54325, 49203.9, 0.3099202830385147, -0.115,
     0.8128305161640993, 0.1774, 1193.43},
    {"Soft", 0.3180533688329521, 0.017629906133441196, -0.5888, 102920.0, 4.745150594812158, -0.0015,
     0.9885530946569389, 0.199, 1259.85},
    {"Solid", 0.003981071705534972, 0.016548170999431816, -0.6918000000000001, 14962.3, 0.2041737944669529,
     -0.004, 1.0, 0.13240000000000002, 1590.74},
    {"Tube1", 0.003981071705534972, 0.015179239032493849, -0.7244, 112201.0, 4.7315125896148045, -0.002,
     0.9885530946569389, 0.079, 1005.54},
    {"Tube2", 0.003981071705534972, 0.016548170999431816, -0.42550000000000004, 112201.0, 5.339492735741766,
     -0.002, 0.9885530946569389, 0.0298, 1182.93},
    {"Warm", 0.5417201624145205, 0.012232071190499322, -1e-05, 112201.84375, 2.371373705661655,
     -0.055999999999999994, 0.9220365519211315, 0.0346, 1184.2407227},
};

// Ids 0 to 9: drive, bias-gain, bias-gain2, makeup-gain, makeup-corr, curve-gain,
// curvature (height), shift, const-bias, rms-time.
struct SatEVParams
{
    std::unique_ptr<CAudioParamStorage> s[10];

    explicit SatEVParams(const SatEVPreset& p, double drive = 1.0)
    {
        const double v[10] = {drive,       p.biasGain,  p.biasGain2, p.makeupGain, p.makeupCorr,
                              p.curveGain, p.curvature, p.shift,     p.constBias,  p.rmsTime};
        for (int i = 0; i < 10; ++i)
            s[i] = storage({v[i]});
    }
    void bind(ModuleHarness& h)
    {
        for (uint32_t i = 0; i < 10; ++i)
            h.bound[i] = s[i].get();
    }
};

// A definition object with one attribute set ("is-output" by default), in a
// test tree of its own.
struct OutputDefinition
{
    explicit OutputDefinition(const char* attribute = "is-output", const char* value = "true")
    {
        root = new CObject;
        root->initRoot(nullptr);
        EXPECT_EQ(root->addChild(def, "test:satev-def", "def", false), nullptr);
        if (def)
            deleteError(def->setAttr(attribute, value, false));
    }
    ~OutputDefinition() { root->release(); }
    OutputDefinition(const OutputDefinition&) = delete;
    OutputDefinition& operator=(const OutputDefinition&) = delete;
    CObject* root = nullptr;
    CObject* def = nullptr;
};

// One sub-block through a shaping module: both outputs.
struct Shaped
{
    std::vector<double> y, level;
};

Shaped runShaping(ModuleHarness& h, CModSatEVModule& m, const std::vector<double>& x)
{
    h.main.buffer = h.fresh(x);
    m.blockLength = uint32_t(x.size());
    m.process();
    Shaped r{{m.outputs[0].buffer, m.outputs[0].buffer + x.size()},
             {m.outputs[1].buffer, m.outputs[1].buffer + x.size()}};
    CAudioBufferPool::release(m.outputs[0].buffer);
    CAudioBufferPool::release(m.outputs[1].buffer);
    CAudioBufferPool::release(h.main.buffer);
    h.main.buffer = nullptr;
    return r;
}

// A shaping module on a harness of its own (or on one the caller keeps), bound
// to a preset's values (and a definition object when one is given) and attached
// at the test rate. A take-over swaps two modules' pooled history, so the rigs
// of a take-over run on harnesses declared before them: both modules then go
// before either pool does.
struct SatEVRig
{
    explicit SatEVRig(const SatEVPreset& preset, double drive = 1.0, CObject* definition = nullptr,
                      ModuleHarness* on = nullptr)
        : owned(on ? nullptr : std::make_unique<ModuleHarness>())
        , harness(on ? *on : *owned)
        , params(preset, drive)
    {
        harness.definition = definition;
        params.bind(harness);
        harness.attach(module, 0, 0, kRate);
    }
    SatEVRig(const SatEVRig&) = delete;
    SatEVRig& operator=(const SatEVRig&) = delete;

    Shaped run(const std::vector<double>& x) { return runShaping(harness, module, x); }

    std::unique_ptr<ModuleHarness> owned;
    ModuleHarness& harness;
    SatEVParams params;
    CModSatEVModule module;
};

std::vector<double> sineResponse(ModuleHarness& h, CModSatEVModule& m, double amp, double warmSeconds = 1.0)
{
    const double freq = kBin * kRate / (1 << kOrder);
    const size_t block = 512;
    const size_t warm = size_t(warmSeconds * kRate) / block * block;
    std::vector<double> y;
    for (size_t start = 0; start < warm + (1 << kOrder); start += block)
    {
        const Shaped out = runShaping(h, m, sine(block, amp, freq, kRate, start));
        if (start >= warm)
            y.insert(y.end(), out.y.begin(), out.y.end());
    }
    return y;
}

class SatEVPresetTest : public testing::TestWithParam<SatEVPreset>
{
};

double distortion(const zuntest::CHarmonics& r)
{
    return std::hypot(r.even(), r.odd()) / r.amp[1];
}

// A one-sided curve: second harmonic leading and even content above odd, more
// distortion at higher level, near-unity gain, and a DC that stays within the
// input's peak and does not drift.
TEST_P(SatEVPresetTest, SineGivesEvenLeadingHarmonicsAndBoundedDC)
{
    double previous = 0;
    for (double amp : {0.1, 0.5, 1.0})
    {
        SatEVRig rig(GetParam());
        const auto r = zuntest::measureHarmonics(sineResponse(rig.harness, rig.module, amp), kOrder, kBin, 9);
        EXPECT_GT(r.amp[2], r.amp[3]) << amp;
        EXPECT_GT(r.even(), r.odd()) << amp;
        EXPECT_NEAR(r.amp[1], amp, 0.1 * amp) << amp;
        EXPECT_GT(distortion(r), previous) << amp;
        previous = distortion(r);
        EXPECT_LT(std::fabs(r.dc), amp) << amp;
        const auto later =
            zuntest::measureHarmonics(sineResponse(rig.harness, rig.module, amp, 10.0), kOrder, kBin, 2);
        EXPECT_NEAR(later.dc, r.dc, 1e-4 * amp) << amp; // settled, no drift
    }
}

// From the first sample on: the window starts at the quiescent point.
TEST_P(SatEVPresetTest, SilenceGivesSilence)
{
    SatEVRig rig(GetParam());
    for (int block = 0; block < 40; ++block)
    {
        if (block == 20)
        {
            // A parameter change restarts the window without a thump.
            zuntest::setValue(*rig.params.s[9], GetParam().rmsTime * 1.5);
            rig.harness.change(rig.module);
        }
        for (double v : rig.run(std::vector<double>(512, 0.0)).y)
            ASSERT_LT(std::fabs(v), 1e-12) << block;
    }
}

// The drive pushes the signal harder into the curve: 12 dB more of it gives at
// least 6 dB more distortion on a tone at -12 dBFS (the makeup keeps the level).
TEST_P(SatEVPresetTest, DriveRaisesTheDistortion)
{
    double thd[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        SatEVRig rig(GetParam(), k == 0 ? 1.0 : std::pow(10.0, 12.0 / 20));
        thd[k] = distortion(
            zuntest::measureHarmonics(sineResponse(rig.harness, rig.module, 0.25), kOrder, kBin, 9));
    }
    EXPECT_GT(thd[1], 2 * thd[0]) << "distortion " << 20 * std::log10(std::max(thd[0], 1e-300))
                                  << " dB at 0 dB, " << 20 * std::log10(std::max(thd[1], 1e-300))
                                  << " dB at +12 dB";
    EXPECT_GT(thd[1], 1e-4); // -80 dB: the curve is reached at all
}

// The output module fed silence and the quiescent level gives silence, and follows
// the closed form for any signal and level.
TEST_P(SatEVPresetTest, OutputModuleAppliesTheCurveWithTheGivenLevel)
{
    OutputDefinition def;
    ModuleHarness h;
    h.definition = def.def;
    h.port1Count = 1;
    SatEVParams p(GetParam(), 1.5);
    p.bind(h);
    CModSatEVModule m;
    h.attach(m, 0, 0, kRate);
    ASSERT_TRUE(m.isOutput());
    const double q = m.quiescent();
    const double m0 = std::sqrt(q * q + 1e-5);
    for (double v : h.run(m, std::vector<double>(64, 0.0), std::vector<double>(64, m0)))
        EXPECT_LT(std::fabs(v), 1e-12);
    const std::vector<double> x = sine(64, 0.7, 900, kRate), level = sine(64, 0.3, 50, kRate);
    std::vector<double> lv(level.size());
    for (size_t i = 0; i < lv.size(); ++i)
        lv[i] = 0.5 + level[i];
    const std::vector<double> y = h.run(m, x, lv);
    const SatEVPreset& pr = GetParam();
    const double e = std::pow(1.5, pr.makeupCorr - 1);
    const double bias = pr.constBias;
    const double s0 = m.curve(pr.biasGain * m0 - q + bias, m0);
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double t = pr.biasGain * lv[i] + bias + x[i] / (pr.makeupGain * e) - q;
        EXPECT_NEAR(y[i], (m.curve(t, lv[i]) - s0) * pr.makeupGain * e, 1e-9) << i;
    }
}

// Far past full scale (hot bands ahead of the stage, at full drive) the curve
// saturates: the output stays within a bound proportional to the input peak
// and does not grow while the window feeds the level back.
TEST_P(SatEVPresetTest, HotInputStaysBoundedAndDoesNotGrow)
{
    for (double amp : {10.0, 1e3, 1e6})
    {
        SatEVRig rig(GetParam(), std::pow(10.0, 24.0 / 20));
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> d(-amp, amp);
        double first = 0, last = 0;
        const int blocks = int(4 * kRate / 512);
        for (int block = 0; block < blocks; ++block)
        {
            std::vector<double> x(512);
            for (double& v : x)
                v = d(gen);
            double peak = 0;
            for (double v : rig.run(x).y)
            {
                ASSERT_TRUE(std::isfinite(v)) << amp << " block " << block;
                peak = std::max(peak, std::fabs(v));
            }
            (block < blocks / 2 ? first : last) = std::max(block < blocks / 2 ? first : last, peak);
        }
        // The curve's slope is at most one above its quiescent point, scaled by
        // the drive and the makeup; what the level adds is a bias of the same order.
        EXPECT_LT(last, 1e3 * amp) << amp;
        EXPECT_LT(last, 2 * first + 1) << amp;
    }
}

// The stage keeps the signal's sign: its output correlates with its input, at
// unity and at full drive, for a tone and for noise.
TEST_P(SatEVPresetTest, OutputKeepsTheInputsSign)
{
    std::mt19937 gen(3);
    std::normal_distribution<double> d(0.0, 0.1);
    std::vector<double> noise(static_cast<size_t>(kRate));
    for (double& v : noise)
        v = d(gen);
    for (double drive : {1.0, std::pow(10.0, 12.0 / 20)})
        for (const std::vector<double>& x : {sine(size_t(kRate), 0.25, 1000, kRate), noise})
        {
            SatEVRig rig(GetParam(), drive);
            const std::vector<double> y = rig.run(x).y;
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = x.size() / 2; i < x.size(); ++i)
            {
                xy += x[i] * y[i];
                xx += x[i] * x[i];
                yy += y[i] * y[i];
            }
            EXPECT_GT(xy / std::sqrt(xx * yy), 0.5) << drive;
        }
}

// A burst of huge finite input leaves no trace: the level it drove to its bound
// falls back by a steady factor per turn of the window, and within 30 turns
// the output is a fresh module's again, for all time after (a residue of the
// burst in the running sum would hold it off for ever).
TEST_P(SatEVPresetTest, HugeFiniteBurstLeavesNoTrace)
{
    for (double amp : {1e10, 1e8})
    {
        SCOPED_TRACE(amp);
        SatEVRig rig(GetParam()), fresh(GetParam());
        const int32_t window = rig.module.windowLength();
        const size_t block = 512;
        // The burst (100 ms), 30 turns of the window, then one second compared.
        const size_t burstBlocks = size_t(0.1 * kRate) / block;
        const size_t settleBlocks = 30 * size_t(window) / block + 1;
        const size_t checkBlocks = size_t(kRate) / block;
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> d(-0.2, 0.2);
        double worst = 0;
        for (size_t b = 0; b < burstBlocks + settleBlocks + checkBlocks; ++b)
        {
            std::vector<double> x(block), hot(block);
            for (size_t i = 0; i < block; ++i)
            {
                x[i] = d(gen);
                hot[i] = b < burstBlocks ? (gen() & 1 ? amp : -amp) : x[i];
            }
            const Shaped r = rig.run(hot), want = fresh.run(x);
            if (b >= burstBlocks + settleBlocks)
                for (size_t i = 0; i < block; ++i)
                    worst = std::max(worst, std::fabs(r.y[i] - want.y[i]));
        }
        EXPECT_LT(worst, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, SatEVPresetTest, testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace
{

TEST(SatEVModuleTest, FallbackWindowAndOutputScale)
{
    ModuleHarness h;
    CModSatEVModule m;
    h.attach(m, 0, 0, 44100);
    EXPECT_EQ(m.windowLength(), 2205);
    EXPECT_EQ(m.outputScale(), 1.0);
    auto drive = storage({2.0}), makeup = storage({0.8}), corr = storage({-0.05});
    h.bound = {{0, drive.get()}, {3, makeup.get()}, {4, corr.get()}};
    CModSatEVModule m2;
    h.attach(m2, 0, 0, 44100);
    EXPECT_NEAR(m2.outputScale(), 0.8 * std::pow(2.0, -1.05), 1e-15);
}

// The curve: identity for t <= 0, continuous where the two pieces meet.
TEST(SatEVModuleTest, CurvePieces)
{
    ModuleHarness h;
    CModSatEVModule m;
    h.attach(m);
    for (double t : {-3.0, -1e-9, 0.0})
        EXPECT_EQ(m.curve(t, 0.5), t);
    EXPECT_NEAR(m.curve(1e-12, 0.5), 1e-12, 1e-15);
    EXPECT_NEAR(m.curve(1000 - 1e-9, 0.5), m.curve(1000 + 1e-9, 0.5), 1e-6);
    // Small t: t + 4·g·t²/d6² to second order, g = d7 / (1 + d5·m).
    const double t = 0.01, g = 1e5 / 1.5;
    EXPECT_NEAR(m.curve(t, 0.5), t + 4 * g * t * t / 1e6, 1e-5);
}

// The level channel is the RMS of the stage's own output over the last N samples,
// quiescent before the start, across sub-block boundaries.
TEST(SatEVModuleTest, LevelChannelIsTheRunningRMSOfTheShapedSignal)
{
    ModuleHarness h;
    const SatEVPreset& pr = kPresets[0];
    SatEVParams p(pr);
    p.s[9] = storage({37.0 / kRate});
    p.bind(h);
    CModSatEVModule m;
    h.main.channelCode = 3;
    h.attach(m, 0, 3, kRate);
    EXPECT_EQ(m.windowLength(), 37);
    ASSERT_EQ(m.outputCount, 2);
    EXPECT_EQ(m.outputs[1].channelCode, 3u + 16);
    EXPECT_EQ(m.outputs[1].group, 0u);
    const double q = m.quiescent(), k = m.outputScale();
    std::vector<double> shaped(37, q);
    for (int block = 0; block < 5; ++block)
    {
        const Shaped r = runShaping(h, m, sine(100, 0.8, 700, kRate, size_t(block) * 100));
        for (size_t i = 0; i < r.y.size(); ++i)
        {
            double sum = 0;
            for (size_t j = shaped.size() - 37; j < shaped.size(); ++j)
                sum += shaped[j] * shaped[j];
            EXPECT_NEAR(r.level[i], std::sqrt(sum / 37 + 1e-5), 1e-9) << block << " " << i;
            shaped.push_back(r.y[i] / k + q);
        }
    }
}

// A window shorter than half a sample has no ring: the level stays at its floor and
// the stage is a static curve.
TEST(SatEVModuleTest, ZeroLengthWindowIsNoDelay)
{
    for (double seconds : {0.0, 1e-6, -1.0})
    {
        ModuleHarness h;
        auto time = storage({seconds});
        h.bound = {{9, time.get()}};
        CModSatEVModule m;
        h.attach(m, 0, 0, kRate);
        EXPECT_EQ(m.windowLength(), 0);
        const std::vector<double> x = sine(300, 2.0, 500, kRate);
        const Shaped r = runShaping(h, m, x);
        const double m0 = std::sqrt(1e-5);
        for (size_t i = 0; i < x.size(); ++i)
        {
            EXPECT_EQ(r.level[i], m0);
            const double t = x[i] + 0.1 * m0 + (0.01 * m0) * (0.01 * m0);
            EXPECT_NEAR(r.y[i], (m.curve(t, m0) - m.quiescent()) * 1.0, 1e-12) << seconds << " " << i;
        }
    }
}

TEST(SatEVModuleTest, OutputModuleWithoutLevelGivesZeros)
{
    OutputDefinition def;
    ModuleHarness h;
    h.definition = def.def;
    CModSatEVModule m;
    h.attach(m);
    for (double v : h.run(m, sine(128, 1.0, 300, kRate)))
        EXPECT_EQ(v, 0.0);
}

TEST(SatEVModuleTest, UpdateRestartsTheWindow)
{
    SatEVRig rig(kPresets[3]);
    const std::vector<double> x = sine(512, 1.0, 200, kRate);
    const std::vector<double> fresh = rig.run(x).y;
    EXPECT_NE(rig.run(x).y, fresh);
    // Without a change of this module's values (another channel group's change runs
    // the update too) the window carries on, as in a twin that had no update...
    SatEVRig twin(kPresets[3]);
    twin.run(x);
    twin.run(x);
    rig.harness.change(rig.module);
    const std::vector<double> third = rig.run(x).y;
    EXPECT_NE(third, fresh);
    EXPECT_EQ(third, twin.run(x).y);
    // ...a change of its own values restarts it.
    zuntest::setValue(*rig.params.s[9], kPresets[3].rmsTime * 2);
    rig.harness.change(rig.module);
    zuntest::setValue(*rig.params.s[9], kPresets[3].rmsTime);
    rig.harness.change(rig.module);
    EXPECT_EQ(rig.run(x).y, fresh);
}

// A host's reset forgets what played before, as a filter's memory: the same
// input then gives what a fresh module gives, for every preset's window (an
// unchanged update after the reset, as a stage switched back on runs, keeps
// that).
TEST(SatEVModuleTest, ResetForgetsTheLevel)
{
    for (const SatEVPreset& preset : kPresets)
    {
        SCOPED_TRACE(preset.name);
        SatEVRig rig(preset, 2.0), fresh(preset, 2.0);
        const std::vector<double> loud = sine(512, 1.5, 200, kRate), x = sine(512, 0.3, 330, kRate);
        for (int block = 0; block < 4; ++block)
            (void)rig.run(loud);
        rig.module.reset();
        rig.harness.change(rig.module);
        for (int block = 0; block < 3; ++block)
        {
            const Shaped r = rig.run(x), want = fresh.run(x);
            EXPECT_EQ(r.y, want.y) << block;
            EXPECT_EQ(r.level, want.level) << block;
        }
    }
}

// A NaN or an infinity in the running sum would hold the level at its floor for
// ever (the output staying finite): after the block that carried it the window
// starts over full of the quiescent output, as a freshly set-up module's does.
TEST(SatEVModuleTest, NonFiniteSampleRestartsTheWindow)
{
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        SCOPED_TRACE(bad);
        SatEVRig rig(kPresets[3]), fresh(kPresets[3]);
        std::vector<double> x = sine(512, 1.0, 200, kRate);
        (void)rig.run(x);
        x[300] = bad;
        (void)rig.run(x);
        x[300] = 0.5;
        for (int block = 0; block < 3; ++block)
        {
            const Shaped r = rig.run(x), want = fresh.run(x);
            EXPECT_EQ(r.y, want.y) << block;
            EXPECT_EQ(r.level, want.level) << block;
        }
    }
}

// A module that takes over from one of other values (the terminal's crossfade
// of a preset change) warms up on what its predecessor heard: its first block
// is exactly what a module of the new values gives after running, from its
// start, over the last quarter second before the change. Against one that has
// run all along (a second) it is at least 10 dB nearer, and under -30 dB, where
// a module starting from its quiescent window is off by -7 to -66 dB while its
// window fills. Every preset from every other, on a tone.
TEST(SatEVModuleTest, TakingOverFromOtherValuesStartsOnTheNewSteadyOutput)
{
    const size_t block = 512;
    const size_t blocks = size_t(kRate) / block; // a second before the change
    const double amp = std::pow(10.0, -12.0 / 20.0);
    OutputDefinition def("history-length", "0.25");
    const size_t held = size_t(std::lround(0.25 * kRate));
    const auto input = [&](size_t from, size_t n)
    {
        return sine(n, amp, 440, kRate, from);
    };
    const auto errorDb = [&](const std::vector<double>& y, const std::vector<double>& r)
    {
        double err = 0.0, level = 0.0;
        for (size_t i = 0; i < r.size(); ++i)
        {
            err += (y[i] - r[i]) * (y[i] - r[i]);
            level += r[i] * r[i];
        }
        return 10.0 * std::log10(std::max(err, 1e-300) / level);
    };
    const size_t change = blocks * block;
    for (const SatEVPreset& from : kPresets)
        for (const SatEVPreset& to : kPresets)
        {
            if (&from == &to)
                continue;
            ModuleHarness beforeHarness, afterHarness;
            SatEVRig before(from, 1.0, def.def, &beforeHarness), reference(to, 1.0, def.def);
            for (size_t b = 0; b < blocks; ++b)
            {
                (void)before.run(input(b * block, block));
                (void)reference.run(input(b * block, block));
            }
            ASSERT_EQ(size_t(before.module.historyLength()), held);
            SatEVRig after(to, 1.0, def.def, &afterHarness);
            after.module.continueFrom(before.module);
            EXPECT_EQ(before.module.historyLength(), 0) << "the history moves to the successor";
            // The plain run over the held quarter second, in one sub-block.
            SatEVRig onHeld(to, 1.0, def.def);
            (void)onHeld.run(input(change - held, held));
            // The warm-up's sub-blocks, unheard, beside a module started cold
            // at the change.
            SatEVRig cold(to, 1.0, def.def);
            const auto warmUp = size_t(after.module.warmUpSamples());
            EXPECT_GT(warmUp, 0u);
            size_t at = change;
            for (; at < change + warmUp; at += block)
            {
                const std::vector<double> x = input(at, block);
                (void)after.run(x), (void)onHeld.run(x), (void)cold.run(x), (void)reference.run(x);
            }
            EXPECT_EQ(after.module.backlog(), 0);
            const std::vector<double> x = input(at, block);
            const std::vector<double> y = after.run(x).y;
            const std::vector<double> r = reference.run(x).y;
            EXPECT_EQ(y, onHeld.run(x).y) << from.name << " to " << to.name;
            const double warm = errorDb(y, r), fresh = errorDb(cold.run(x).y, r);
            EXPECT_LT(warm, std::min(fresh - 10.0, -30.0))
                << from.name << " to " << to.name << ": cold " << fresh;
        }
}

// The take-over's run over the history is spread: no sub-block works off
// more than kCatchUp - 1 times its length of it, each queues its own input
// behind it while behind, and the warm-up the module asks for covers the
// sub-blocks until it has caught up, whatever their length.
TEST(SatEVModuleTest, TakingOverSpreadsItsRunOverTheHistory)
{
    OutputDefinition def("history-length", "0.25");
    const int32_t held = int32_t(std::lround(0.25 * kRate));
    for (const uint32_t block : {512u, 32u, 1000u})
    {
        SCOPED_TRACE(block);
        ModuleHarness beforeHarness, afterHarness;
        SatEVRig before(kPresets[0], 1.0, def.def, &beforeHarness),
            after(kPresets[4], 1.0, def.def, &afterHarness);
        for (size_t at = 0; at < size_t(kRate); at += block)
            (void)before.run(sine(block, 0.25, 440, kRate, at));
        after.module.continueFrom(before.module);
        ASSERT_EQ(after.module.backlog(), held);
        const int32_t warmUp = after.module.warmUpSamples();
        int32_t ran = 0;
        size_t at = size_t(kRate);
        while (after.module.backlog() > 0)
        {
            const int32_t behind = after.module.backlog();
            (void)after.run(sine(block, 0.25, 440, kRate, at));
            at += block;
            const int32_t worked =
                behind - after.module.backlog() + (after.module.backlog() > 0 ? int32_t(block) : 0);
            EXPECT_LE(worked, (CModSatEVModule::kCatchUp - 1) * int32_t(block));
            if (after.module.backlog() > 0)
                ran += int32_t(block);
            ASSERT_LT(ran, held);
        }
        // The sub-block that caught up began within the warm-up.
        EXPECT_LE(ran, warmUp);
        EXPECT_LE(warmUp, held / (CModSatEVModule::kCatchUp - 2) + 1);
    }
}

// The take-over itself allocates nothing: the successor runs on the history
// it is handed.
TEST(SatEVModuleTest, TakingOverAllocatesNothing)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    OutputDefinition def("history-length", "0.25");
    ModuleHarness beforeHarness, afterHarness;
    SatEVRig before(kPresets[0], 1.0, def.def, &beforeHarness),
        after(kPresets[4], 1.0, def.def, &afterHarness);
    for (size_t b = 0; b < 40; ++b)
        (void)before.run(sine(512, 0.25, 440, kRate, b * 512));
    zuntest::CAllocationProbe probe;
    after.module.continueFrom(before.module);
    EXPECT_EQ(probe.largestAllocation(), 0u);
    EXPECT_GT(after.module.historyLength(), 0);
}

TEST(SatEVModuleTest, ProcessingAllocatesNothingAfterTheFirstSubBlock)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    SatEVRig rig(kPresets[0]);
    CModSatEVModule& m = rig.module;
    const std::vector<double> x = sine(512, 1.0, 440, kRate);
    (void)rig.run(x); // warm-up fills the pool's lists
    rig.harness.main.buffer = rig.harness.fresh(x);
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 8; ++i)
    {
        m.blockLength = 512;
        m.process();
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(m.outputs[1].buffer);
    }
    EXPECT_EQ(probe.largestAllocation(), 0u);
    CAudioBufferPool::release(rig.harness.main.buffer);
}

} // namespace
// A level-to-bias gain up to the end of its range (1) has no quiet operating
// point below the bounded level: the quiescent point stops there too, so silence
// stays near silent (the search for the point converges slowly where the loop
// gain nears one: within -60 dBFS) and full-scale noise comes out at about its
// own level.
TEST(SatEVModuleTest, BiasGainUpToItsRangeEndKeepsTheOutputBounded)
{
    for (double biasGain : {0.7, 0.9, 1.0})
    {
        SCOPED_TRACE(biasGain);
        SatEVPreset preset = kPresets[0];
        preset.biasGain = biasGain;
        SatEVRig rig(preset);
        for (double v : rig.run(std::vector<double>(512, 0.0)).y)
            ASSERT_LT(std::fabs(v), 1e-3);
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> d(-1, 1);
        for (int block = 0; block < 100; ++block)
        {
            std::vector<double> x(512);
            for (double& v : x)
                v = d(gen);
            for (double v : rig.run(x).y)
                ASSERT_LT(std::fabs(v), 4.0) << block;
        }
    }
}
