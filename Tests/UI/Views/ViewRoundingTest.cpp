#include "UI/Views/ViewRounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

using zun::snapPixel;
using zun::snapToPixel;

// A position first goes to the 1/128 grid, so that two frames that differ by less
// than that land on the same pixel; then to the whole pixel, halves away from 0.
TEST(ViewRounding, SnapGoesThroughTheSubpixelGridFirst)
{
    struct Row
    {
        double x;
        double pixel;
    };
    const Row rows[] = {{0.0, 0.0},     {0.5, 1.0},         {-0.5, -1.0},       {1.49, 1.0},
                        {2.5, 3.0},     {-2.5, -3.0},       {0.497, 1.0},       {0.4951171875, 0.0},
                        {-0.497, -1.0}, {10.4960937, 10.0}, {10.49609376, 11.0}};
    for (const Row& row : rows)
        EXPECT_EQ(snapPixel(row.x), row.pixel) << row.x;
}

TEST(ViewRounding, SnapToPixelIsTheSnapAsAWholeNumber)
{
    std::mt19937 rng(0x7au);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 10000; ++i)
    {
        const double x = wide(rng);
        const double fine = std::floor(x * 128.0 + 0.5) / 128.0;
        ASSERT_NEAR(double(snapToPixel(x)), x, 0.5 + 1.0 / 256.0) << x;
        ASSERT_EQ(double(snapToPixel(x)), snapPixel(x)) << x;
        ASSERT_LE(std::fabs(double(snapToPixel(x)) - fine), 0.5) << x;
    }
}

// Whatever comes in, a whole number that fits comes out.
TEST(ViewRounding, SnapToPixelSaturatesAndSendsNaNToZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(snapToPixel(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(snapToPixel(inf), 1000000000);
    EXPECT_EQ(snapToPixel(-inf), -1000000000);
    EXPECT_EQ(snapToPixel(3e9), 1000000000);
    EXPECT_EQ(snapToPixel(-3e9), -1000000000);
}

} // namespace
