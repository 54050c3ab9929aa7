/*
 * Checks the integer geometry between layout and painting. Fractional areas become whole pixel
 * rectangles, clips are cut to their parents, and the results are moved from window to sector
 * coordinates. It also covers the ratio and offset of automatic scrolling. The tables concentrate
 * on rounding, on edges that only touch, and on extreme values that would overflow plain integer
 * arithmetic.
 */
#include "UI/Views/CViewClip.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using zun::CAreaRect;
using zun::CPixelRect;

struct PixelCase
{
    CAreaRect area;
    CPixelRect pixels;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both edges are rounded on their own and the size is their difference, so neighbouring areas
// share an edge. For x = -0.5 and width 1 the edges -0.5 and 0.5 become -1 and 1, which makes the
// width 2. Finite edges are limited to plus or minus 1000000000. A NaN or infinite value gives an
// empty rectangle, and so does 1e308 + 1e308, whose sum is infinite.
const PixelCase kPixelCases[] = {
    // 10.498 is first rounded to 10.5 on the 1/128 grid, then away from zero.
    {{10.498, 0, 10, 10}, {11, 0, 10, 10}},
    {{0, 0, 10.498, 10.49}, {0, 0, 11, 10}},
    {{10.49, 0, 10, 10}, {10, 0, 10, 10}},
    {{0.5, 1.5, 1, 1}, {1, 2, 1, 1}},
    {{-0.5, -1.5, 1, 1}, {-1, -2, 2, 1}},
    {{0, 0, 0, 0}, {0, 0, 0, 0}},
    {{1, 1, 1, 1}, {1, 1, 1, 1}},
    {{2.25, 3.75, 4.5, 4.5}, {2, 4, 5, 4}},
    // Out of range or not finite: no undefined conversion.
    {{0, 0, kInf, 10}, {0, 0, 0, 0}},
    {{kNaN, 0, 10, 10}, {0, 0, 0, 0}},
    {{0, -kInf, 10, 10}, {0, 0, 0, 0}},
    {{0, 0, 1e300, 5}, {0, 0, 1000000000, 5}},
    {{-1e300, 0, 1e300, 5}, {-1000000000, 0, 1000000000, 5}},
    {{1e308, 0, 1e308, 5}, {0, 0, 0, 0}},
};

class PixelRectTest : public testing::TestWithParam<PixelCase>
{
};

TEST_P(PixelRectTest, Converted)
{
    const PixelCase& c = GetParam();
    const CPixelRect r = zun::toPixelRect(c.area);
    EXPECT_EQ(r.x, c.pixels.x);
    EXPECT_EQ(r.y, c.pixels.y);
    EXPECT_EQ(r.width, c.pixels.width);
    EXPECT_EQ(r.height, c.pixels.height);
}

INSTANTIATE_TEST_SUITE_P(Areas, PixelRectTest, testing::ValuesIn(kPixelCases));

TEST(ViewClipTest, VisibleAreaIsCutToTheParent)
{
    zun::CViewClip base;
    base.setRequested({0, 0, 100, 50});
    zun::CViewClip own;
    // The parent is linked before the request is set, because setRequested() already cuts the
    // visible area to it.
    own.parent = &base;
    own.setRequested({90, 40, 20, 20});
    // The right edge 110 is cut to 100 and the bottom edge 60 to 50, which leaves 10 x 10.
    EXPECT_EQ(own.visibleArea, (CPixelRect{90, 40, 10, 10}));
    own.setRequested({200, 10, 5, 5});
    EXPECT_EQ(own.visibleArea.width, 0);
    EXPECT_EQ(own.visibleArea.height, 0);
    base.setRequested({0, 0, 300, 300});
    // The request was kept whole when it was cut to nothing, so cutting it again to the larger
    // parent brings the full area back.
    own.updateVisible();
    EXPECT_EQ(own.visibleArea, (CPixelRect{200, 10, 5, 5}));
    // Extremes do not overflow the edge sums.
    own.setRequested({2000000000, 0, 2000000000, 1});
    EXPECT_EQ(own.visibleArea.width, 0);
}

} // namespace

namespace
{

struct RatioCase
{
    double clip, compact, offset;
    double ratio, newOffset;
    bool changed;
};

// The ratio is clip / compact, held between 0 and 1, and the offset may be at most 1 - ratio: 300
// / 400 = 0.75 pulls 0.5 back to 0.25 but leaves 0.1. A ratio close to 1 counts as full: 398 / 400
// = 0.995 becomes 1, while 0.99 stays. The changed flag is set only if the offset really moved.
const RatioCase kRatioCases[] = {
    {300, 400, 0.5, 0.75, 0.25, true}, {300, 400, 0.1, 0.75, 0.1, false},
    {398, 400, 0.3, 1.0, 0.0, true},   {396, 400, 0.0, 0.99, 0.0, false},
    {300, 0.5, 0.2, 1.0, 0.0, true},   {500, 400, 0.0, 1.0, 0.0, false},
    {-10, 400, 0.0, 0.0, 0.0, false},  {std::numeric_limits<double>::infinity(), 400, 0.4, 1.0, 0.0, true},
};

class AutoScrollRatioTest : public testing::TestWithParam<RatioCase>
{
};

TEST_P(AutoScrollRatioTest, RatioAndOffset)
{
    const RatioCase& c = GetParam();
    const zun::CAutoScrollRatio r = zun::autoScrollRatio(c.clip, c.compact, c.offset);
    EXPECT_DOUBLE_EQ(r.ratio, c.ratio);
    EXPECT_NEAR(r.offset, c.newOffset, 1e-12);
    EXPECT_EQ(r.offsetChanged, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Extents, AutoScrollRatioTest, testing::ValuesIn(kRatioCases));

} // namespace

#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CSectorMap.h"

namespace
{

struct SectorClipCase
{
    CPixelRect area;
    bool inside;
    zun::CRectI out;
};

// A sector at window (100, 50) whose clip is (10, 5, 80, 40) in sector pixels.
class SectorClipTest : public testing::TestWithParam<SectorClipCase>
{
protected:
    SectorClipTest()
    {
        sector.windowX = 100;
        sector.windowY = 50;
        sector.clipRect = zun::CRectI{10, 5, 80, 40};
    }
    zun::CSector sector;
};

TEST_P(SectorClipTest, MovesAndCutsTheArea)
{
    const SectorClipCase& c = GetParam();
    // The -1 markers show that the output is not written when the area misses the clip.
    zun::CRectI out{-1, -1, -1, -1};
    EXPECT_EQ(zun::getClipInSector(c.area, sector, out), c.inside);
    const zun::CRectI expected = c.inside ? c.out : zun::CRectI{-1, -1, -1, -1};
    EXPECT_EQ(out.x, expected.x);
    EXPECT_EQ(out.y, expected.y);
    EXPECT_EQ(out.width, expected.width);
    EXPECT_EQ(out.height, expected.height);
}

// Window (120, 60) minus the sector's (100, 50) is (20, 10). In the fourth row the top edge 95 -
// 50 = 45 equals the clip's bottom 5 + 40, so it only touches, which counts as outside.
const SectorClipCase kSectorClips[] = {
    {{120, 60, 20, 10}, true, {20, 10, 20, 10}},
    // Cut on all sides to the clip.
    {{0, 0, 1000, 1000}, true, {10, 5, 80, 40}},
    // Right edge equal to the clip's left edge: only touches.
    {{100, 60, 10, 10}, false, {}},
    {{150, 95, 10, 10}, false, {}},
    {{120, 60, 0, 10}, false, {}},
    // Far-off coordinates do not wrap.
    {{2147483000, 60, 2000, 10}, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SectorClipTest, testing::ValuesIn(kSectorClips));

TEST_F(SectorClipTest, OpaqueRectIsMovedButNotCut)
{
    zun::CViewClip clip;
    zun::CRectI out{-1, -1, -1, -1};
    // Without an opaque area the result is 0 and the output keeps its markers.
    EXPECT_EQ(zun::getOpaqueRectInSector(clip, sector, out), 0u);
    EXPECT_EQ(out.x, -1);
    clip.hasOpaqueArea = 1;
    clip.opaqueArea = CPixelRect{90, 40, 500, 30};
    EXPECT_EQ(zun::getOpaqueRectInSector(clip, sector, out), 1u);
    // 90 - 100 and 40 - 50: the origin may turn negative and the width may exceed the sector's
    // clip, so a caller has to cut the rectangle itself.
    EXPECT_EQ(out.x, -10);
    EXPECT_EQ(out.y, -10);
    EXPECT_EQ(out.width, 500);
    EXPECT_EQ(out.height, 30);
}

} // namespace
