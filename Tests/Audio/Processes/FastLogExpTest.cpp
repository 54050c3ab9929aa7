// The gain computers' inline logarithm and power against the C library, over
// their whole ranges, with the error bounds their header states; both lanes of
// the two-value forms against the one-value forms, bit for bit.
#include "Audio/Processes/FastLogExp_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace zun::fastmath;

// Shared by the logarithm test and the lane test. The inputs stay positive, finite and normal: 12
// chosen values, 20000 random ones and 2046 powers of two.
std::vector<double> logInputs()
{
    std::vector<double> x{kSmallestNormal,
                          kLargest,
                          1.0,
                          0.5,
                          2.0,
                          std::sqrt(0.5),
                          std::sqrt(2.0),
                          std::nextafter(std::sqrt(2.0), 0.0),
                          std::nextafter(std::sqrt(2.0), 2.0),
                          0.1,
                          1e-300,
                          1e300};
    // The fixed seed makes a failure repeatable with the same library.
    std::mt19937_64 gen(0x1234);
    // The int cast below truncates toward zero, so the exponents run from -1021 to 1022, and a
    // mantissa under 2 keeps the product finite.
    std::uniform_real_distribution<double> exponent(-1021.0, 1023.0), mantissa(1.0, 2.0);
    for (int i = 0; i < 20000; ++i)
        x.push_back(std::ldexp(mantissa(gen), int(exponent(gen))));
    for (int e = -1022; e <= 1023; ++e)
        x.push_back(std::ldexp(1.0, e));
    return x;
}

TEST(FastLogExpTest, Log2IsWithin1e13OfTheLibrary)
{
    double worst = 0.0; // relative to the result's size where that is above 1
    // The divisor makes the bound absolute while the logarithm is below 1 in size, as near x = 1
    // where it vanishes, and relative beyond: a result of 1000 may be off by 1e-10.
    for (double x : logInputs())
        worst =
            std::max(worst, std::fabs(log2Normal(x) - std::log2(x)) / std::max(1.0, std::fabs(std::log2(x))));
    EXPECT_LE(worst, 1e-13);
    // Exact, since the bound above would still let a tiny nonzero value pass.
    EXPECT_EQ(log2Normal(1.0), 0.0);
    EXPECT_EQ(log2Normal(0x1p-1022), -1022.0);
}

TEST(FastLogExpTest, Exp2IsWithin1e12RelativeOfTheLibrary)
{
    std::vector<double> t{-1022.0, 1023.0, 0.0, -0.0, 0.5, -0.5, 1e-300, -1e-17};
    std::mt19937_64 gen(0x4321);
    // Only about 40 of the 20000 wide draws fall within -2 to 2, so a second range covers small
    // exponents densely.
    std::uniform_real_distribution<double> d(-1022.0, 1023.0), small(-2.0, 2.0);
    for (int i = 0; i < 20000; ++i)
        t.push_back(d(gen)), t.push_back(small(gen));
    // At n = 1023 the half step would leave the range, so n is pushed again.
    for (int n = -1022; n <= 1023; ++n)
        t.push_back(n), t.push_back(n + 0.5 < 1023 ? n + 0.5 : n);
    double worst = 0.0;
    for (double v : t)
        worst = std::max(worst, std::fabs(exp2InRange(v) / std::exp2(v) - 1.0));
    EXPECT_LE(worst, 1e-12);
    EXPECT_EQ(exp2InRange(0.0), 1.0); // unity gain stays exact
    EXPECT_EQ(exp2InRange(-0.0), 1.0);
    EXPECT_EQ(exp2InRange(-1022.0), 0x1p-1022);
}

#if defined(__SSE2__)
TEST(FastLogExpTest, BothLanesGiveTheOneValueBits)
{
    const std::vector<double> x = logInputs();
    // The 22058 inputs form 11029 whole pairs, leaving none over.
    for (size_t i = 0; i + 1 < x.size(); i += 2)
    {
        double lanes[2];
        _mm_storeu_pd(lanes, log2Normal(_mm_loadu_pd(&x[i])));
        const double expected[2] = {log2Normal(x[i]), log2Normal(x[i + 1])};
        // Comparing bytes also tells -0.0 from 0.0, which == would not.
        ASSERT_EQ(std::memcmp(lanes, expected, sizeof lanes), 0) << x[i] << " " << x[i + 1];
        // Brings the logarithms back into the power's range, keeping their sign: about 1023 in
        // lane 1 becomes about 1.
        const double t[2] = {std::fmod(lanes[0], 1023.0), std::fmod(lanes[1], 1022.0)};
        _mm_storeu_pd(lanes, exp2InRange(_mm_loadu_pd(t)));
        const double powers[2] = {exp2InRange(t[0]), exp2InRange(t[1])};
        ASSERT_EQ(std::memcmp(lanes, powers, sizeof lanes), 0) << t[0] << " " << t[1];
    }
}
#endif

} // namespace
