#include "ModuleHarness.h"

#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModRMSModule.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

#include <algorithm>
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

// With a glide length, a move of the factor of the chain before (id 9) or of its
// direction (id 10), which reaches this follower's input at once, holds the
// follower at its input and glides there from the last gain along a raised
// cosine in the log domain, as a move of its own factor does; an update that
// moves none of them leaves the follower on its times.
TEST(AlphaEnvModuleTest, TheChainBeforesGainOrDirectionStartsTheGlide)
{
    constexpr double kRate = 48000, kGlide = 0.01;
    const size_t n = size_t(kGlide * kRate);
    for (const uint32_t lead : {9u, 10u, 0u})
    {
        SCOPED_TRACE(lead);
        ModuleHarness h;
        CObject* def = new CObject;
        ASSERT_EQ(def->setAttr("glide-length", "0.01", false), nullptr);
        ASSERT_EQ(def->setAttr("polarity-from-inverse", "1", false), nullptr);
        h.definition = def;
        auto attack = storage({0.01}), release = storage({0.05}), gain = storage({1.0}),
             inverse = storage({0.0});
        h.bound = {{0, attack.get()}, {1, release.get()}, {9, gain.get()}, {10, inverse.get()}};
        CModAlphaEnvModule m;
        h.attach(m, 0, 0, kRate);
        const std::vector<double> settled = h.run(m, std::vector<double>(24000, 0.5));
        ASSERT_NEAR(settled.back(), 0.5, 1e-9);
        if (lead == 9)
            zuntest::setValue(*gain, 4.0);
        if (lead == 10)
            zuntest::setValue(*inverse, 1.0);
        h.change(m);
        const std::vector<double> y = h.run(m, std::vector<double>(n, 0.25));
        const auto glide = [&](size_t k)
        {
            const double w = 0.5 - 0.5 * std::cos(M_PI * double(k + 1) / double(n));
            return std::exp((1 - w) * std::log(0.5) + w * std::log(0.25));
        };
        if (lead == 0)
        {
            // The attack: well off the glide, and not yet at the input at its end.
            double off = 0.0;
            for (size_t k = 0; k < n; ++k)
                off = std::max(off, std::fabs(y[k] - glide(k)));
            EXPECT_GT(off, 0.01);
            EXPECT_GT(y.back(), 0.25 + 1e-4);
        }
        else
            for (size_t k = 0; k < n; ++k)
                ASSERT_NEAR(y[k], glide(k), 1e-12) << k;
        def->release();
    }
}

} // namespace
