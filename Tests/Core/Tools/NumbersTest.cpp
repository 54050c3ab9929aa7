#include "Core/Tools/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

using zun::clamp01;
using zun::roundHalfAway;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A broken value must land inside 0..1 like any other: the callers turn it into a
// pixel, an opacity or a parameter value sent to the host.
TEST(Numbers, Clamp01SendsNaNToZero)
{
    EXPECT_EQ(clamp01(kNaN), 0.0);
    EXPECT_EQ(clamp01(-kNaN), 0.0);
    EXPECT_EQ(clamp01(kInf), 1.0);
    EXPECT_EQ(clamp01(-kInf), 0.0);
}

TEST(Numbers, Clamp01KeepsTheRangeAndCutsTheRest)
{
    std::mt19937 rng(0x51u);
    std::uniform_real_distribution<double> wide(-4.0, 5.0);
    for (int i = 0; i < 10000; ++i)
    {
        const double v = wide(rng);
        const double c = clamp01(v);
        const double expected = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        ASSERT_EQ(c, expected) << v;
    }
    EXPECT_EQ(clamp01(0.0), 0.0);
    EXPECT_EQ(clamp01(1.0), 1.0);
    EXPECT_EQ(clamp01(std::nextafter(1.0, 2.0)), 1.0);
    EXPECT_EQ(clamp01(std::nextafter(0.0, -1.0)), 0.0);
}

// Every half goes away from zero, whatever its sign.
TEST(Numbers, RoundHalfAwayTakesHalvesAwayFromZero)
{
    for (int n = -1000; n <= 1000; ++n)
    {
        const double half = double(n) + (n >= 0 ? 0.5 : -0.5);
        const double away = double(n) + (n >= 0 ? 1.0 : -1.0);
        ASSERT_EQ(roundHalfAway(half), away) << half;
    }
}

// Off the halves: the nearest whole number, found without the rule under test.
TEST(Numbers, RoundHalfAwayGivesTheNearestWholeNumber)
{
    std::mt19937 rng(0x52u);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 10000; ++i)
    {
        const double x = wide(rng);
        const double r = roundHalfAway(x);
        ASSERT_EQ(r, std::trunc(r)) << x;
        ASSERT_LE(std::fabs(r - x), 0.5) << x;
        if (std::fabs(r - x) == 0.5)
            ASSERT_GT(std::fabs(r), std::fabs(x)) << x;
    }
    EXPECT_TRUE(std::isnan(roundHalfAway(kNaN)));
    EXPECT_EQ(roundHalfAway(kInf), kInf);
    EXPECT_EQ(roundHalfAway(-kInf), -kInf);
}

} // namespace
