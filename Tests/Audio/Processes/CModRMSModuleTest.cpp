#include "ModuleHarness.h"

#include "Audio/Processes/CModRMSModule.h"
#include "Core/Objects/CObject.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <random>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::storage;

namespace
{

class RMSOrderTest : public testing::TestWithParam<int>
{
};

TEST_P(RMSOrderTest, SineGivesAmplitudeOverRootTwo)
{
    ModuleHarness h;
    auto cutoff = storage({5}), order = storage({double(GetParam())});
    h.bound = {{0, cutoff.get()}, {1, order.get()}};
    CModRMSModule m;
    h.attach(m, 0, 0, 48000);
    const double A = 0.8;
    std::vector<double> y;
    for (int block = 0; block < 60; ++block)
    {
        std::vector<double> x(480);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = A * std::sin(2 * M_PI * 1000 * double(block * 480 + int(i)) / 48000);
        const std::vector<double> out = h.run(m, x);
        y.insert(y.end(), out.begin(), out.end());
    }
    // Mean over the last 100 ms (whole periods): the ripple at 2 kHz averages out.
    double mean = 0;
    for (size_t i = y.size() - 4800; i < y.size(); ++i)
        mean += y[i];
    mean /= 4800;
    EXPECT_NEAR(mean, A / std::sqrt(2.0), 1e-3 * A);
}

INSTANTIATE_TEST_SUITE_P(Orders, RMSOrderTest, testing::Values(0, 1));

TEST(RMSModuleTest, ConstantAndSilentInputs)
{
    ModuleHarness h;
    CModRMSModule m;
    h.attach(m); // fallbacks: 100 Hz, one stage
    for (double v : h.run(m, std::vector<double>(256, 0.0)))
        EXPECT_EQ(v, 1e-15);
    std::vector<double> y;
    for (int i = 0; i < 40; ++i)
        y = h.run(m, std::vector<double>(480, -0.5));
    EXPECT_NEAR(y.back(), 0.5 + 1e-15, 1e-12);
}

TEST(RMSModuleTest, UpdateRestartsTheDetector)
{
    ModuleHarness h;
    auto cutoff = storage({50});
    h.bound = {{0, cutoff.get()}};
    CModRMSModule m;
    h.attach(m);
    (void)h.run(m, std::vector<double>(2000, 1.0));
    h.change(m);
    const std::vector<double> y = h.run(m, {1.0});
    EXPECT_NEAR(y[0], std::sqrt(CModRMSModule::onePoleCoef(2 * M_PI * 50 / 48000)) + 1e-15, 1e-15);
}

TEST(RMSModuleTest, CoefficientPutsTheHalfPowerPointAtTheAngle)
{
    for (double a : {0.001, 0.1, 1.0, 3.0})
    {
        const double k = CModRMSModule::onePoleCoef(a);
        // |k / (1 - (1 - k) e^-ia)|^2 = 1/2
        const double re = 1 - (1 - k) * std::cos(a), im = (1 - k) * std::sin(a);
        EXPECT_NEAR(k * k / (re * re + im * im), 0.5, 1e-9) << a;
    }
}

// Both orders against the recursions written out in long double (one stage
// s += c (x^2 - s), the second t += c (s - t)), over blocks of every length
// modulo four and loud, quiet and silent stretches: within a few units in the
// last place of the level, whatever order the module computes in.
TEST(RMSModuleTest, FollowsTheLongDoubleRecursion)
{
    for (int order : {0, 1})
        for (double cutoff : {30.0, 1000.0})
        {
            SCOPED_TRACE(testing::Message() << "order " << order << " cutoff " << cutoff);
            ModuleHarness h;
            auto hz = storage({cutoff}), ord = storage({double(order)});
            h.bound = {{0, hz.get()}, {1, ord.get()}};
            CModRMSModule m;
            h.attach(m, 0, 0, 48000);
            const long double c = CModRMSModule::onePoleCoef(2 * M_PI * cutoff / 48000);
            long double s = 0, t = 0;
            std::mt19937 rng(3);
            std::uniform_real_distribution<double> d(-1, 1);
            size_t at = 0;
            double worst = 0;
            for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 127u, 480u, 513u, 6u, 480u, 480u, 480u})
            {
                std::vector<double> x(n);
                for (size_t i = 0; i < n; ++i, ++at)
                {
                    const double level = at < 900 ? 0.9 : (at < 1800 ? 1e-4 : (at < 2400 ? 0.0 : 0.3));
                    x[i] = level * d(rng);
                }
                const std::vector<double> y = h.run(m, x);
                for (size_t i = 0; i < n; ++i)
                {
                    const long double xi = x[i];
                    s += c * (xi * xi - s);
                    t += c * (s - t);
                    const long double want = std::sqrt(order == 0 ? s : t) + 1e-15L;
                    worst = std::max(worst, double(std::fabs((long double)y[i] - want) / want));
                }
            }
            EXPECT_LT(worst, 1e-14);
        }
}

// The roots' pass runs at the width the FFT's dispatch allows; the baseline
// build and the AVX build give the same bits, alone and in pairs.
TEST(RMSModuleTest, BaselineAndWideBuildsGiveTheSameBits)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(515);
    for (double& v : x)
        v = d(rng);
    std::vector<double> y[2];
    for (int build : {0, 70})
    {
        (void)fftForceCpuBuild(build);
        ModuleHarness h;
        auto hz = storage({30.0});
        h.bound = {{0, hz.get()}};
        CModRMSModule m;
        h.attach(m, 0, 0, 48000);
        for (int block = 0; block < 3; ++block)
        {
            const std::vector<double> out = h.run(m, x);
            y[build ? 1 : 0].insert(y[build ? 1 : 0].end(), out.begin(), out.end());
        }
    }
    (void)fftForceCpuBuild(-1);
    ASSERT_EQ(y[0].size(), y[1].size());
    for (size_t i = 0; i < y[0].size(); ++i)
        ASSERT_EQ(y[0][i], y[1][i]) << i;
}

// A detector whose definition names a glide, with a watched value on id 2,
// steady on a level of 0.5 before a watched value moves.
class RMSGlideTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = new CObject;
        root->initRoot(nullptr);
        ASSERT_EQ(root->addChild(def, "test:rms-def", "rms", false), nullptr);
    }
    void TearDown() override { root->release(); }

    // The module on a harness of its own, steady on 0.5 for a second.
    void start(ModuleHarness& h, CModRMSModule& m, bool glides)
    {
        if (glides)
        {
            deleteError(def->setAttr("glide-length", "0.01", false));
            deleteError(def->setAttr("glide-cutoff", "480", false));
        }
        h.definition = def;
        h.bound = {{0, cutoff.get()}, {2, watched.get()}};
        h.attach(m, 0, 0, 48000);
        for (int block = 0; block < 100; ++block)
            (void)h.run(m, std::vector<double>(480, 0.5));
    }
    // The watched value moves: only its flag is raised, as the terminal does.
    static void moveWatched(CModRMSModule& m, CAudioParamStorage& s, double v)
    {
        zuntest::setValue(s, v);
        *m.changeFlags[2] = 1;
        m.paramsChanged = 1;
        m.update();
        m.paramsChanged = 0;
        *m.changeFlags[2] = 0;
    }

    CObject* root = nullptr;
    CObject* def = nullptr;
    std::unique_ptr<CAudioParamStorage> cutoff = storage({30}), watched = storage({1});
};

// The one-pole factor for f Hz at 48 kHz, half power there: written out here.
long double factorFor(double f)
{
    const long double c = std::cos(2 * M_PI * f / 48000);
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

// A watched value that moves leaves the detector's state where it was, and
// the detector follows a step from the glide's cutoff back to its own along a
// raised cosine in log frequency over the glide, then at its own: against the
// recursion written out with that factor. When the glide ends it lags the new
// level by less than a hundredth of what the plain detector lags (0.26 dB).
TEST_F(RMSGlideTest, AWatchedChangeStartsTheDetectorFastAndBringsItBack)
{
    ModuleHarness h;
    CModRMSModule m;
    start(h, m, true);
    moveWatched(m, *watched, 2);
    std::vector<double> y;
    for (int block = 0; block < 3; ++block)
    {
        const std::vector<double> part = h.run(m, std::vector<double>(300, 1.0));
        y.insert(y.end(), part.begin(), part.end());
    }
    const long double fast = factorFor(480), slow = factorFor(30);
    long double s = 0.25L, plain = 0.25L;
    double worst = 0;
    for (size_t k = 0; k < y.size(); ++k)
    {
        long double c = slow;
        if (k < 480)
        {
            const long double w = 0.5L - 0.5L * std::cos(M_PI * double(k + 1) / 480.0);
            c = std::exp((1 - w) * std::log(fast) + w * std::log(slow));
        }
        s += c * (1 - s);
        plain += slow * (1 - plain);
        const long double want = std::sqrt(s) + 1e-15L;
        worst = std::max(worst, double(std::fabs((long double)y[k] - want) / want));
        if (k == 479)
            EXPECT_LT(-20 * std::log10(double(y[k])), -10 * std::log10(double(plain)) / 100);
    }
    EXPECT_LT(worst, 1e-12);
}

// Without a glide on its definition, or before its first block, a watched
// value that moves changes nothing: the same bits as a detector left alone.
// A change of its own cutoff still restarts it.
TEST_F(RMSGlideTest, WithoutAGlideOrBeforeTheFirstBlockAWatchedChangeChangesNothing)
{
    std::vector<double> x(700);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> d(-1, 1);
    for (double& v : x)
        v = d(rng);
    ModuleHarness alone, moved;
    CModRMSModule a, b;
    start(alone, a, false);
    start(moved, b, false);
    moveWatched(b, *watched, 3);
    EXPECT_EQ(moved.run(b, x), alone.run(a, x));

    ModuleHarness early, plain;
    CModRMSModule e, p;
    deleteError(def->setAttr("glide-length", "0.01", false));
    deleteError(def->setAttr("glide-cutoff", "480", false));
    for (auto [harness, module] : {std::pair{&early, &e}, std::pair{&plain, &p}})
    {
        harness->definition = def;
        harness->bound = {{0, cutoff.get()}, {2, watched.get()}};
        harness->attach(*module, 0, 0, 48000);
    }
    moveWatched(e, *watched, 4);
    EXPECT_EQ(early.run(e, x), plain.run(p, x));

    zuntest::setValue(*cutoff, 30);
    *b.changeFlags[0] = 1;
    b.update();
    *b.changeFlags[0] = 0;
    EXPECT_NEAR(moved.run(b, {1.0})[0], double(std::sqrt(factorFor(30))), 1e-12);
}

} // namespace
