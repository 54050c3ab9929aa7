/*
 * Draws polylines and steep lines into small bitmaps and checks which pixels change. Each test
 * sizes a bitmap, fills a curve record or calls a line method directly, then reads the result
 * through a helper that collects non-zero pixels, so it relies on the bitmap starting at zero.
 */
#include "Other/Graphics/CCurveDraw.h"

#include "Other/Graphics/CColor.h"
#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using zun::CCurveDraw;
using zun::CLinearBitmap;
using namespace gfxtest;

namespace
{

// Coordinates go into a set, so a pixel drawn twice still counts once; overdraw shows only in
// pixel values.
std::set<std::pair<int, int>> litPixels(const CLinearBitmap& b)
{
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < int(b.height()); ++y)
        for (int x = 0; x < int(b.width()); ++x)
            if (b.row(y)[x] != 0)
                lit.insert({x, y});
    return lit;
}

TEST(CurveDrawTest, PolylineDrawsJointsOnceAndTheFinalPixel)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(32, 32, true), nullptr);
    zun::CColor colour;
    colour.setLinear(255, 255, 255);
    // One row and column in from the edge: the clip's 1e-5 inset would move an
    // end point on row 0 to x - 2e-5 and so into the column before.
    const double points[] = {1, 1, 11, 6, 21, 1};
    CCurveDraw record;
    record.points = points;
    record.count = 3;
    record.colour = &colour;
    record.draw = &CLinearBitmap::drawPolyline;
    record.run(b, 0, 0, {0, 0, 32, 32});
    const auto lit = litPixels(b);
    // Both segments are wider than tall, giving one pixel per column: columns 1 to 21.
    EXPECT_EQ(lit.size(), 21u);
    EXPECT_TRUE(lit.count({11, 6}));
    EXPECT_TRUE(lit.count({21, 1}));
    EXPECT_TRUE(lit.count({1, 1}));
}

TEST(CurveDrawTest, TranslucentJointIsBlendedOnce)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(32, 32, true), nullptr);
    zun::CColor colour;
    colour.setLinear(200, 200, 200);
    const double points[] = {2, 2, 10, 6, 18, 2};
    CCurveDraw record;
    record.points = points;
    record.count = 3;
    record.colour = &colour;
    record.opacity = 0.5;
    b.drawPolyline(record, 0, 0, {0, 0, 32, 32});
    // A joint blended twice would hold about 150: half of 200 plus half of the 100 already there.
    for (const auto& [x, y] : litPixels(b))
        EXPECT_EQ(b.pixels()[y * b.stride() + x * 4], 100) << x << "," << y; // once: floor(200 x 0.5)
}

struct SteepCase
{
    int y2;
    bool endDrawn;
};

class SteepLineEnd : public ::testing::TestWithParam<SteepCase>
{
};

TEST_P(SteepLineEnd, LastRowIncludesTheEndPixel)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(16, 16, true), nullptr);
    b.drawLine(3, 2, 6, GetParam().y2, 255, 0, 0);
    EXPECT_EQ(b.row(GetParam().y2)[6] != 0, GetParam().endDrawn);
    // One pixel per row from row 2: an end at 15 gives 14 pixels, while 14 without its end pixel
    // gives 12.
    EXPECT_EQ(litPixels(b).size(), size_t(GetParam().y2 - 2 + (GetParam().endDrawn ? 1 : 0)));
}

// Row 15 is the last of the 16-row bitmap; row 14 is not.
const SteepCase kSteep[] = {{15, true}, {14, false}};
INSTANTIATE_TEST_SUITE_P(Table, SteepLineEnd, ::testing::ValuesIn(kSteep));

TEST(CurveDrawTest, ClipKeepsEveryPixelInsideAndCountOneDrawsNothing)
{
    CLinearBitmap b, start;
    ASSERT_EQ(b.setSize(40, 30, true), nullptr);
    start.assign(b);
    zun::CColor colour;
    colour.setLinear(255, 255, 255);
    // The first two points lie outside the 40 x 30 bitmap, so their segments need clipping.
    const double points[] = {-10, -5, 50, 35, 5, 29, 39, 0};
    CCurveDraw record;
    record.points = points;
    record.colour = &colour;
    record.count = 1;
    b.drawPolyline(record, 0, 0, {0, 0, 40, 30});
    EXPECT_EQ(maxChannelDiff(b, start, true), 0);
    record.count = 4;
    const zun::CRectI clip{8, 6, 20, 15};
    b.drawPolyline(record, 0, 0, clip);
    EXPECT_TRUE(samePixelsOutside(b, start, clip));
    // Without this, drawing nothing would also pass the outside-the-clip check.
    EXPECT_GT(litPixels(b).size(), 20u);
}

} // namespace
