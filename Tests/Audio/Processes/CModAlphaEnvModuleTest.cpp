#include "ModuleHarness.h"

#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModRMSModule.h"

#include <cmath>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::storage;

namespace
{

// Four one-poles in a row delay a step by the sum of their mean delays,
// (1 - c) / c each: the area between the step and the response.
double cascadeDelay(double seconds, double fs)
{
    double sum = 0;
    for (double m : {8.0, 4.0, 2.0, 1.0})
    {
        const double c = CModRMSModule::onePoleCoef(std::min(M_PI, 2 * M_PI / fs * m / seconds));
        sum += (1 - c) / c;
    }
    return sum;
}

struct TimeCase
{
    double attack, release, fs;
};

class AlphaEnvTimeTest : public testing::TestWithParam<TimeCase>
{
};

TEST_P(AlphaEnvTimeTest, StepResponsesHaveTheAttackAndReleaseDelays)
{
    const TimeCase c = GetParam();
    ModuleHarness h;
    auto attack = storage({c.attack}), release = storage({c.release}), mode = storage({0}),
         shape = storage({1});
    h.bound = {{0, attack.get()}, {1, release.get()}, {2, mode.get()}, {3, mode.get()}, {6, shape.get()}};
    CModAlphaEnvModule m;
    h.attach(m, 0, 0, c.fs);
    const int n = int(c.fs * 20 * std::max(c.attack, c.release));
    const std::vector<double> up = h.run(m, std::vector<double>(size_t(n), 1.0));
    double above = 0;
    for (double y : up)
        above += 1 - y;
    EXPECT_NEAR(above, cascadeDelay(c.attack, c.fs), 1e-6 * cascadeDelay(c.attack, c.fs) + 1e-6);
    const std::vector<double> down = h.run(m, std::vector<double>(size_t(n), 0.0));
    double below = 0;
    for (double y : down)
        below += y;
    EXPECT_NEAR(below, cascadeDelay(c.release, c.fs), 1e-6 * cascadeDelay(c.release, c.fs) + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Times, AlphaEnvTimeTest,
                         testing::Values(TimeCase{0.01, 0.25, 48000}, TimeCase{0.002, 0.1, 44100},
                                         TimeCase{0.05, 0.05, 96000}));

TEST(AlphaEnvModuleTest, ShapeBlendsTheStages)
{
    ModuleHarness h;
    auto shape = storage({0.05});
    h.bound = {{6, shape.get()}};
    CModAlphaEnvModule m;
    h.attach(m);
    EXPECT_EQ(m.envelope().w0, 1.0);
    EXPECT_EQ(m.envelope().w1 + m.envelope().w2, 0.0);
    EXPECT_EQ(m.envelope().norm, 0.5);
    ModuleHarness h2;
    CModAlphaEnvModule fallback;
    h2.attach(fallback);
    EXPECT_EQ(fallback.envelope().w0 + fallback.envelope().w1 + fallback.envelope().w2, 0.0);
    EXPECT_EQ(fallback.envelope().norm, 1.0);
}

TEST(AlphaEnvModuleTest, GainPolarityHoldsAConstantUnitInput)
{
    ModuleHarness h;
    auto polarity = storage({1});
    h.bound = {{4, polarity.get()}};
    CModAlphaEnvModule m;
    h.attach(m);
    for (double y : h.run(m, std::vector<double>(500, 1.0)))
        EXPECT_EQ(y, 1.0);
}

TEST(AlphaEnvModuleTest, RelativeLevelModeStartsFromZeroWithoutDividingByIt)
{
    ModuleHarness h;
    auto relative = storage({1});
    h.bound = {{7, relative.get()}};
    CModAlphaEnvModule m;
    h.attach(m);
    for (double y : h.run(m, std::vector<double>(64, 0.5)))
        EXPECT_TRUE(std::isfinite(y));
}

TEST(AlphaEnvModuleTest, SecondInputAtZeroBlocksTheRiseButNotTheFall)
{
    ModuleHarness h;
    h.port1Count = 1;
    auto polarity = storage({1});
    h.bound = {{4, polarity.get()}};
    CModAlphaEnvModule m;
    h.attach(m); // gain polarity: starts at 1
    const std::vector<double> fall = h.run(m, std::vector<double>(4800, 0.2), std::vector<double>(4800, 0.0));
    EXPECT_LT(fall.back(), 0.3); // attack: the gain falls
    const double low = m.envelope().s[0];
    const std::vector<double> held = h.run(m, std::vector<double>(4800, 1.0), std::vector<double>(4800, 0.0));
    EXPECT_EQ(m.envelope().s[0], low); // release blocked while the gate is below the state
    EXPECT_LE(held.back(), fall.back() + 1e-12);
}

TEST(AlphaEnvModuleTest, ParameterChangeKeepsTheStateAndReinitRestartsIt)
{
    ModuleHarness h;
    auto attack = storage({0.01});
    h.bound = {{0, attack.get()}};
    CModAlphaEnvModule m;
    h.attach(m);
    (void)h.run(m, std::vector<double>(2000, 1.0));
    const double s3 = m.envelope().s[3];
    EXPECT_GT(s3, 0.5);
    h.change(m); // an ordinary change: coefficients only
    EXPECT_EQ(m.envelope().s[3], s3);
    m.reinit = 1;
    h.change(m);
    EXPECT_EQ(m.envelope().s[3], 0.0);
}

} // namespace
