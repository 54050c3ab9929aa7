// The value/fraction mapping of the curve editor's axes against closed forms.
#include "UI/Controls/CurveEditor/CControlSurfaceAxis.h"

#include <gtest/gtest.h>

#include <cmath>

using zun::CControlSurfaceAxis;

namespace
{

struct AxisCase
{
    // GoogleTest appends this to the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    CControlSurfaceAxis axis;
};

// Parameter range (lo, hi) against displayed range (min, max): equal, wider,
// narrower, log and linear, powers 0.5, 1 and 2.
const AxisCase kAxes[] = {
    {"LinSame", {-30, 30, -30, 30, false, 1.0}},
    {"LinParamWider", {-30, 30, -12, 12, false, 1.0}},
    {"LinParamNarrower", {-6, 6, -24, 24, false, 1.0}},
    {"LinPow2", {0, 100, 0, 50, false, 2.0}},
    {"LinPowHalf", {-30, 30, -20, 20, false, 0.5}},
    {"LogSame", {10, 30000, 10, 30000, true, 1.0}},
    {"LogParamWider", {10, 30000, 20, 20000, true, 1.0}},
    {"LogParamNarrower", {100, 1000, 20, 20000, true, 1.0}},
    {"LogPow2", {10, 30000, 20, 20000, true, 2.0}},
    {"LogPowHalf", {0.05, 5, 0.1, 4, true, 0.5}},
};

class AxisRoundTrip : public testing::TestWithParam<AxisCase>
{
};

// The closed form of the value -> fraction direction.
double expectedFraction(const CControlSurfaceAxis& a, double n)
{
    // Fraction before the power is applied: the parameter value at n, placed within min..max. For
    // LogParamNarrower at n = 0.5 the value is 100 * sqrt(10) = 316.2, and ln(316.2 / 20) /
    // ln(1000) gives about 0.40.
    double r;
    if (a.isLog)
    {
        const double d = a.lo * std::pow(a.hi / a.lo, n);
        r = std::log(d / a.min) / std::log(a.max / a.min);
    }
    else
    {
        r = (a.lo + (a.hi - a.lo) * n - a.min) / (a.max - a.min);
    }
    // Without a power the fraction may lie below 0 or above 1. With one, a negative base would
    // make std::pow return NaN for a fractional exponent, so it is folded to 0 first.
    return a.power == 1.0 ? r : (r < 0 ? 0.0 : std::pow(r, a.power));
}

TEST_P(AxisRoundTrip, NormToFractionIsTheClosedForm)
{
    const CControlSurfaceAxis& a = GetParam().axis;
    // The step is 1/16, which a double holds exactly, so the loop really reaches n = 1.0 and tests
    // both ends.
    for (double n = 0.0; n <= 1.0; n += 0.0625)
        EXPECT_NEAR(a.normToFraction(n), expectedFraction(a, n), 1e-12) << n;
}

TEST_P(AxisRoundTrip, FractionToNormInvertsNormToFraction)
{
    const CControlSurfaceAxis& a = GetParam().axis;
    for (double n = 0.0; n <= 1.0; n += 0.03125)
    {
        // A power curve folds everything below the axis minimum onto 0, so the
        // inverse holds only from there on.
        if (a.power != 1.0 && expectedFraction(a, n) <= 0.0)
            continue;
        EXPECT_NEAR(a.fractionToNorm(a.normToFraction(n)), n, 1e-12) << n;
    }
}

TEST_P(AxisRoundTrip, FractionsOutsideThePlotStayFinite)
{
    const CControlSurfaceAxis& a = GetParam().axis;
    // Covers one full plot length on either side of 0..1. The rows with a power are the delicate
    // ones, since a root of a negative fraction is not a number.
    for (double f = -1.0; f <= 2.0; f += 0.125)
        EXPECT_TRUE(std::isfinite(a.fractionToNorm(f))) << f;
}

INSTANTIATE_TEST_SUITE_P(Axes, AxisRoundTrip, testing::ValuesIn(kAxes),
                         [](const testing::TestParamInfo<AxisCase>& info) { return info.param.name; });

TEST(ControlSurfaceAxisTest, NegativeFractionWithAPowerGivesTheAxisMinimum)
{
    const CControlSurfaceAxis a{-30, 30, -20, 20, false, 2.0};
    // -20 dB within -30..30 is normalised 1/6.
    EXPECT_NEAR(a.fractionToNorm(-0.5), 1.0 / 6.0, 1e-12);
    // Just below zero must land on the same value as far below it, so a rounding error at the
    // plot's edge causes no jump.
    EXPECT_NEAR(a.fractionToNorm(-1e-9), 1.0 / 6.0, 1e-12);
}

TEST(ControlSurfaceAxisTest, NegativeFractionWithoutAPowerExtrapolates)
{
    const CControlSurfaceAxis a{-30, 30, -20, 20, false, 1.0};
    // A quarter of the 40 dB display below -20 dB is -30 dB, the parameter's own minimum, hence
    // normalised 0.
    EXPECT_NEAR(a.fractionToNorm(-0.25), (-30.0 + 30.0) / 60.0, 1e-12);
}

TEST(ControlSurfaceAxisTest, PowerTwoSquaresAndRootsTheLinearFraction)
{
    const CControlSurfaceAxis a{0, 1, 0, 1, false, 2.0};
    EXPECT_NEAR(a.normToFraction(0.5), 0.25, 1e-15);
    EXPECT_NEAR(a.fractionToNorm(0.25), 0.5, 1e-15);
}

TEST(ControlSurfaceAxisTest, EmptyRangesGiveZero)
{
    // With lo equal to hi the inverse would divide by zero, or by ln(1) = 0 on a log axis. The
    // rows with min equal to max do the same to the forward direction.
    EXPECT_EQ(CControlSurfaceAxis({5, 5, 0, 10, false, 1.0}).fractionToNorm(0.5), 0.0);
    EXPECT_EQ(CControlSurfaceAxis({0, 10, 3, 3, false, 1.0}).normToFraction(0.5), 0.0);
    EXPECT_EQ(CControlSurfaceAxis({100, 100, 20, 20000, true, 1.0}).fractionToNorm(0.5), 0.0);
    EXPECT_EQ(CControlSurfaceAxis({20, 20000, 50, 50, true, 1.0}).normToFraction(0.5), 0.0);
}

TEST(ControlSurfaceAxisTest, LogAxisWithoutPositiveEndsGivesZero)
{
    // A minimum of 0 has no logarithm, so no ratio to it can be formed and the mapping falls back
    // to 0 for the sampled n.
    const CControlSurfaceAxis a{20, 20000, 0, 20000, true, 1.0};
    for (double n : {0.0, 0.3, 1.0})
        EXPECT_EQ(a.normToFraction(n), 0.0);
    // The inverse then takes the axis minimum, which a log parameter cannot reach.
    EXPECT_TRUE(std::isfinite(a.fractionToNorm(0.5)));
}

TEST(ControlSurfaceAxisTest, MissingPowerCountsAsOne)
{
    // Taken literally, a power of 0 would turn 0.3 into 1 and leave the inverse with an exponent
    // of 1 / 0.
    const CControlSurfaceAxis a{0, 10, 0, 10, false, 0.0};
    EXPECT_NEAR(a.normToFraction(0.3), 0.3, 1e-15);
    EXPECT_NEAR(a.fractionToNorm(0.3), 0.3, 1e-15);
}

} // namespace
