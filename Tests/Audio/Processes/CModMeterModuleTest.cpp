#include "ModuleHarness.h"
#include "VizSinkFake.h"

#include "AllocationProbe.h"
#include "Audio/Processes/CModMeterModule.h"

#include <cmath>
#include <complex>
#include <functional>

using namespace zun;
using zuntest::setValue;
using zuntest::storage;

namespace
{

constexpr double kFs = 48000.0;

CObject* definitionRoot()
{
    static CObject* root = []
    {
        auto* r = new CObject;
        r->initRoot(nullptr);
        return r;
    }();
    return root;
}

// The published K-weighting filter at 48 kHz (shelf, then high-pass) and the
// loudness it gives a sine of amplitude 1 at f on one channel.
double publishedSineLoudness(double f)
{
    const double shelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                             0.73248077421585};
    const double highPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / kFs);
    const auto response = [&](const double* c)
    {
        return (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
    };
    const double gain = std::abs(response(shelf) * response(highPass));
    return -0.691 + 10 * std::log10(0.5 * gain * gain);
}

class MeterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(definitionRoot()->addChild(definition, "test:meter-def", "meter", false), nullptr);
        h.definition = definition;
        for (uint32_t id = 0; id < 11; ++id)
        {
            h.allocations.push_back({id, "p"});
            h.bound[id] = slots[id].get();
        }
        h.name = "meter";
        m.vizSink = &sink;
    }
    void TearDown() override { definition->release(); }

    void attr(const char* name, const char* value) { deleteError(definition->setAttr(name, value, false)); }
    void attach(double rate = kFs) { h.attach(m, 0, 0, rate); }
    void change(int id, double v)
    {
        setValue(*slots[size_t(id)], v);
        *m.changeFlags[id] = 1;
        m.update();
        *m.changeFlags[id] = 0;
    }
    // Feeds n samples of f (and g on the second input) from the global index on.
    void run(const std::function<double(size_t)>& f, size_t n, size_t block = 500,
             const std::function<double(size_t)>& g = nullptr)
    {
        std::vector<double> x(block), y(block);
        for (size_t done = 0; done < n;)
        {
            const size_t c = std::min(block, n - done);
            for (size_t i = 0; i < c; ++i)
                x[i] = f(at + i);
            if (g)
            {
                for (size_t i = 0; i < c; ++i)
                    y[i] = g(at + i);
                h.port1[0].buffer = h.fresh(std::vector<double>(y.begin(), y.begin() + long(c)));
            }
            zuntest::feed(m, h.main, h.pool, x.data(), c);
            if (g)
            {
                CAudioBufferPool::release(h.port1[0].buffer);
                h.port1[0].buffer = nullptr;
            }
            at += c;
            done += c;
        }
    }
    const std::vector<CAudioVizMeterFrame>& frames() { return sink.find("meter")->meters; }
    const CAudioVizMeterFrame& last() { return frames().back(); }

    zuntest::ModuleHarness h;
    zuntest::VizSinkFake sink{4096, 0};
    CObject* definition = nullptr;
    // Fallbacks of the meter's parameters as stored values.
    std::unique_ptr<CAudioParamStorage> slots[11] = {
        storage({1.0}), storage({0.15}), storage({1.0}), storage({1.0}), storage({0.0}), storage({0.0}),
        storage({1.0}), storage({0.15}), storage({0.0}), storage({0.0}), storage({0.0})};
    CModMeterModule m;
    size_t at = 0;
};

std::function<double(size_t)> sine(double amplitude, double f, double phase = 0.0)
{
    return [=](size_t i)
    {
        return amplitude * std::sin(2 * M_PI * f * double(i) / kFs + phase);
    };
}

// ---------------------------------------------------------------------------

struct LevelCase
{
    double amplitude, frequency, scale, extremeScale;
};

class MeterLevelTest : public MeterTest, public testing::WithParamInterface<LevelCase>
{
};

// A steady sine reads its RMS (A/√2) and its peak (A), both scaled.
TEST_P(MeterLevelTest, SineReadsItsRMSAndPeak)
{
    const LevelCase c = GetParam();
    setValue(*slots[1], 0.5);
    setValue(*slots[2], c.scale);
    setValue(*slots[6], c.extremeScale);
    attach();
    run(sine(c.amplitude, c.frequency), size_t(3 * kFs));
    // The one-pole at fc = 1/(1.362·0.5 s) leaves a ripple of about fc/(2f) on the
    // mean square, half that on its root.
    const double ripple = 1 / (1.362 * 0.5) / (2 * c.frequency);
    EXPECT_NEAR(last().level / (c.scale * c.amplitude / std::sqrt(2.0)), 1.0, ripple);
    EXPECT_NEAR(last().peak, c.scale * c.extremeScale * c.amplitude, 1e-12 * c.amplitude);
}

INSTANTIATE_TEST_SUITE_P(Table, MeterLevelTest,
                         testing::Values(LevelCase{1.0, 1000, 1, 1}, LevelCase{0.25, 3000, 1, 1},
                                         LevelCase{0.5, 750, 2, 1}, LevelCase{0.7, 1200, 1, 0.5}));

TEST_F(MeterTest, LevelStartsAtZeroAndFallsAtOnceWithoutRelease)
{
    setValue(*slots[1], 0.00005); // below 0.1 ms: follows the input at once
    setValue(*slots[0], 0.01);    // one hold block
    attach();
    EXPECT_EQ(m.ballistics().c1, 1.0);
    EXPECT_EQ(m.ballistics().c2, 1.0);
    EXPECT_EQ(m.ballistics().holdBlocks, 1u);
    run([](size_t) { return 0.0; }, 1600);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(last().level, 0.0);
    EXPECT_EQ(last().peak, 0.0);
    run([](size_t) { return 0.5; }, 1600);
    EXPECT_NEAR(last().level, 0.5, 1e-15);
    run([](size_t) { return 0.0; }, 1600 * 2);
    EXPECT_EQ(last().level, 0.0);
    EXPECT_EQ(last().peak, 0.0); // the hold of one block has passed
}

// The held extreme stays for the hold time (Nh blocks of 25 ms), then goes.
TEST_F(MeterTest, PeakHoldsForTheHoldTime)
{
    setValue(*slots[0], 0.5);     // Nh = 20 blocks of 1200 samples
    setValue(*slots[1], 0.00005); // the level follows at once
    attach();
    EXPECT_EQ(m.ballistics().blockLength, 1200u);
    EXPECT_EQ(m.ballistics().holdBlocks, 20u);
    run([](size_t i) { return i == 600 ? 0.9 : 0.0; }, 1200); // a click in block 0
    run([](size_t i) { return i % 2400 == 0 ? 0.3 : 0.0; }, 1200 * 40, 1200);
    // Frames every 1600 samples; block k ends at 1200·(k+1).
    for (const CAudioVizMeterFrame& f : frames())
    {
        const long long end = std::llround(f.common.time * kFs) + 800; // the frame's last sample + 1
        const long long blocksDone = end / 1200;
        const double expected = blocksDone <= 20 ? 0.9 : 0.3;
        EXPECT_NEAR(f.peak, expected, 1e-12) << "frame ending at " << end;
    }
}

struct PeriodCase
{
    double fs, rate;
    uint32_t period;
};

class MeterPeriodTest : public MeterTest, public testing::WithParamInterface<PeriodCase>
{
};

// The period is the rate's share of the sample rate, even, at least 32; each
// frame is stamped with the middle of its period.
TEST_P(MeterPeriodTest, FramePeriodAndTimes)
{
    const PeriodCase c = GetParam();
    sink.frameRate = c.rate;
    sink.time = 2.0;
    attach(c.fs);
    EXPECT_EQ(m.framePeriod(), c.period);
    run([](size_t) { return 0.1; }, 5 * c.period + 3, 7);
    const auto& src = frames();
    ASSERT_EQ(src.size(), 5u);
    for (size_t k = 0; k < src.size(); ++k)
        EXPECT_NEAR(src[k].common.time, 2.0 + (double(k) + 0.5) * c.period / c.fs, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, MeterPeriodTest,
                         testing::Values(PeriodCase{48000, 30, 1600}, PeriodCase{48000, 25, 1920},
                                         PeriodCase{44100, 44100, 32}, PeriodCase{44100, 30, 1470},
                                         PeriodCase{48000, 31, 1548}, PeriodCase{48000, 1e9, 32},
                                         PeriodCase{96000, 1, 96000}));

TEST_F(MeterTest, FixedFrameRateAndUnreadableRate)
{
    attr("fps", "50");
    sink.frameRate = 10;
    attach();
    EXPECT_TRUE(m.fixedRate());
    EXPECT_EQ(m.framePeriod(), 960u);
    sink.frameRate = 5; // the editor's rate no longer counts
    run([](size_t) { return 0.0; }, 960 * 3);
    EXPECT_EQ(m.framePeriod(), 960u);
    EXPECT_EQ(frames().size(), 3u);

    CModMeterModule other;
    other.vizSink = &sink;
    attr("fps", "fast");
    h.attach(other, 0, 0, kFs);
    EXPECT_TRUE(other.fixedRate());
    EXPECT_EQ(other.frameRate(), 30.0);
    attr("fps", "0");
    CModMeterModule third;
    third.vizSink = &sink;
    h.attach(third, 0, 0, kFs);
    EXPECT_EQ(third.frameRate(), 30.0); // no frame period at all otherwise
}

TEST_F(MeterTest, FollowingRateChangesFromTheNextFrame)
{
    sink.frameRate = 30;
    attach();
    run([](size_t) { return 0.0; }, 1000);
    sink.frameRate = 60;
    run([](size_t) { return 0.0; }, 600 + 800 * 2);
    ASSERT_EQ(frames().size(), 3u);
    EXPECT_NEAR(frames()[2].common.time * kFs, 1600 + 800 + 400, 1e-6);
}

TEST_F(MeterTest, GainReductionReadsTheGainAndItsInverse)
{
    attr("is-compression", "true");
    setValue(*slots[5], 0.05);
    attach();
    run([](size_t) { return 1.0; }, 1600);
    EXPECT_NEAR(frames()[0].level, 1.0, 1e-12); // starts at no reduction
    run([](size_t) { return 0.5; }, size_t(2 * kFs));
    EXPECT_NEAR(last().level, 0.5, 1e-6);
    EXPECT_NEAR(last().peak, 0.5, 1e-6);
    run([](size_t) { return 0.25; }, 1600);
    EXPECT_NEAR(last().peak, 0.25, 1e-6); // the deepest reduction is held
    EXPECT_GT(last().level, 0.25);

    CModMeterModule inverted;
    inverted.vizSink = &sink;
    attr("is-inverted", "true");
    h.attach(inverted, 0, 0, kFs);
    sink.find("meter")->meters.clear();
    zuntest::feed(inverted, h.main, h.pool, std::vector<double>(96000, 0.5).data(), 96000);
    EXPECT_NEAR(last().level, 2.0, 1e-5);
}

// While nobody listens the meter measures nothing and posts nothing; once someone
// does, it reads as a meter started at that moment.
TEST_F(MeterTest, RestsWhileNobodyListensAndThenStartsFromRest)
{
    attr("is-compression", "true");
    setValue(*slots[5], 0.05);
    attach();
    run([](size_t) { return 1.0; }, 3200);
    const size_t before = frames().size();
    ASSERT_GT(before, 0u);
    sink.listened = false;
    run([](size_t) { return 0.25; }, size_t(kFs)); // a deep reduction nobody sees
    EXPECT_EQ(frames().size(), before);
    EXPECT_EQ(m.ballistics().windowExtreme, 1.0); // untouched since the last frame
    sink.listened = true;
    sink.time = 7.0;
    run([](size_t) { return 0.5; }, 16000);

    CModMeterModule fresh;
    zuntest::VizSinkFake freshSink{4096, 0};
    freshSink.time = 7.0;
    fresh.vizSink = &freshSink;
    h.attach(fresh, 0, 0, kFs);
    zuntest::feed(fresh, h.main, h.pool, std::vector<double>(16000, 0.5).data(), 16000);
    const auto& expected = freshSink.find("meter")->meters;
    ASSERT_EQ(frames().size() - before, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(frames()[before + i].level, expected[i].level) << i;
        EXPECT_EQ(frames()[before + i].peak, expected[i].peak) << i;
        EXPECT_NEAR(frames()[before + i].common.time, expected[i].common.time, 1e-9) << i;
    }
}

TEST_F(MeterTest, DifferenceReadsTheRatioOfTwoLevels)
{
    attr("is-diff", "true");
    h.port1Count = 1;
    setValue(*slots[6], 0.5);
    attach();
    EXPECT_EQ(m.secondSignal(), &h.port1[0]);
    run(sine(0.5, 1000), 1600, 400, sine(0.125, 1000));
    run(sine(0.5, 1000), size_t(2 * kFs), 400, sine(0.125, 1000));
    EXPECT_NEAR(last().level, 4.0, 4.0 * 0.01);
    EXPECT_DOUBLE_EQ(last().peak, 0.5 * last().level);
}

TEST_F(MeterTest, DifferenceStartsEqualAndUsesItsOwnSecondInputWithoutPort1)
{
    attr("is-diff", "true");
    attach();
    EXPECT_EQ(m.secondSignal(), &h.main); // one input only: the signal against itself
    run(sine(0.5, 1000), 1600);
    EXPECT_NEAR(frames()[0].level, 1.0, 1e-12);
}

// A 997 Hz sine at 0 dBFS on one channel: −3.01 LUFS; the meter's reading in dB
// is the loudness.
TEST_F(MeterTest, WeightedLevelReadsTheLoudnessOfASine)
{
    setValue(*slots[10], 1);
    setValue(*slots[1], 0.4);
    attach();
    EXPECT_EQ(m.ballistics().kind, CMeterBallistics::kWeightedLevel);
    EXPECT_EQ(m.ballistics().windowLength, 19200u);
    run(sine(1.0, 997), size_t(2 * kFs));
    EXPECT_NEAR(20 * std::log10(last().level), -3.01, 0.05);
    EXPECT_NEAR(last().peak, 1.0, 1e-4); // the unweighted peak
}

// The weighting's response: a sine at each frequency reads the loudness the
// published filter gives it. A window of one second holds whole periods.
class MeterWeightingTest : public MeterTest, public testing::WithParamInterface<double>
{
};

TEST_P(MeterWeightingTest, SineLoudnessFollowsThePublishedCurve)
{
    const double f = GetParam();
    setValue(*slots[10], 1);
    setValue(*slots[1], 1.0);
    attach();
    run(sine(1.0, f, 0.7), size_t(3 * kFs), 800);
    ASSERT_EQ(at % 1600, 0u);
    EXPECT_NEAR(20 * std::log10(last().level), publishedSineLoudness(f), 0.02) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Frequencies, MeterWeightingTest,
                         testing::Values(20.0, 30.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0,
                                         10000.0, 15000.0, 20000.0));

// The window's running sum restarts from the exact sum: after a loud stretch and
// a long quiet one, the reading is the quiet signal's, not rounding residue.
TEST_F(MeterTest, WeightedWindowForgetsExactly)
{
    setValue(*slots[10], 1);
    setValue(*slots[1], 0.05);
    attach();
    run(sine(1.0, 3000), size_t(kFs));
    run(sine(1e-6, 3000), size_t(kFs));
    const double quiet = last().level;
    EXPECT_NEAR(20 * std::log10(quiet), publishedSineLoudness(3000) - 120, 0.05);
}

TEST_F(MeterTest, NothingIsMeasuredOrPostedBeforeTheFirstUpdate)
{
    m.vizSink = &sink;
    m.owner = &h;
    m.pool = h.pool;
    m.registerParams();
    m.inputs[0] = &h.main;
    m.inputCount = 1;
    m.init();
    m.reset();
    zuntest::feed(m, h.main, h.pool, std::vector<double>(4000, 1.0).data(), 4000);
    EXPECT_EQ(frames().size(), 0u);
}

TEST_F(MeterTest, ProcessingAllocatesNothing)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    setValue(*slots[10], 1);
    attach();
    std::vector<double> x(512, 0.25);
    zuntest::feed(m, h.main, h.pool, x.data(), x.size());
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 100; ++i)
        zuntest::feed(m, h.main, h.pool, x.data(), x.size());
    EXPECT_EQ(probe.largestAllocation(), 0u);
    EXPECT_GT(frames().size(), 20u);
}

} // namespace
