/*
 * Checks the pixel operations of CLinearBitmap (fills, blends, xor, lines, copies, lightening) and
 * how CLinearBitmapDC puts part of its bitmap on a surface. Most tests fill bitmaps with random
 * pixels, keep a copy, run one operation and compare the result with a reference. Exact checks use
 * a blend formula written out per byte, while comparisons with pixman allow a difference of one
 * because the two weigh opacity in different steps. Several tests also make sure that pixels
 * outside the given rectangle stay as they were.
 */
#include "Other/Graphics/CLinearBitmap.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/CHeadlessSurface.h"
#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using zun::CColor;
using zun::CLinearBitmap;
using zun::CRectI;
using namespace gfxtest;

namespace
{

// The stride is counted in bytes, so the row offset is not multiplied by the pixel size; c picks
// one of the pixel's four bytes.
uint8_t byteAt(const CLinearBitmap& b, int x, int y, int c)
{
    return b.pixels()[size_t(y) * b.stride() + size_t(x) * 4 + c];
}

// The rounding blend written out byte by byte, as the reference for exact checks.
int roundingBlend(int old, int source, int o)
{
    // The weight runs from 0 to 32768, and 16384 is added as one half before the shift. With old
    // 0, source 255 and weight 16384 this is (4177920 + 16384) >> 15 = 128.
    int v = old + (((source - old) * o + 16384) >> 15);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The index picks the entry of the colour's ramp to fill with.
struct FillCase
{
    int mask; // opacity m / 255, as pixman's solid mask takes it
    CRectI rect;
    uint32_t index;
};

class FillAgainstPixman : public ::testing::TestWithParam<FillCase>
{
};

// A translucent fill is the OVER of an opaque colour through a constant mask.
TEST_P(FillAgainstPixman, WithinOnePerChannel)
{
    const FillCase& tc = GetParam();
    CLinearBitmap ours, reference;
    ASSERT_EQ(ours.setSize(37, 23, false), nullptr);
    fillRandomOpaque(ours);
    // The copy must be taken before the fill, since pixman has to start from the same random
    // background.
    reference.assign(ours);
    CColor colour;
    colour.setLinear(240, 100, 7);
    ours.fillRect(tc.rect, colour, tc.index, tc.mask / 255.0);

    // Reads the ramp word as bytes in memory order, the order in which the bitmap stores a pixel,
    // so the reference uses the very colour that the fill takes from the ramp.
    const auto* top = reinterpret_cast<const uint8_t*>(&colour.ramp()[tc.index]);
    PixmanSolid source(top[0], top[1], top[2], 255);
    PixmanSolid mask(0, 0, 0, uint8_t(tc.mask));
    PixmanView dst(reference);
    pixman_image_composite32(PIXMAN_OP_OVER, source.image, mask.image, dst.image, 0, 0, 0, 0, tc.rect.x,
                             tc.rect.y, tc.rect.width, tc.rect.height);
    EXPECT_LE(maxChannelDiff(ours, reference, true), 1);
    EXPECT_TRUE(samePixelsOutside(ours, reference, tc.rect));
}

// The rectangles include single pixels, the last corner (36, 22) of the 37 x 23 bitmap, one full
// row, one full column and one that ends exactly at the right edge.
const FillCase kFills[] = {
    {1, {0, 0, 37, 23}, 255},  {64, {3, 4, 10, 5}, 255},   {128, {0, 0, 1, 1}, 128},
    {200, {36, 22, 1, 1}, 17}, {254, {5, 0, 32, 23}, 255}, {255, {1, 1, 35, 21}, 255},
    {77, {0, 10, 37, 1}, 0},   {180, {20, 0, 1, 23}, 255},
};
INSTANTIATE_TEST_SUITE_P(Table, FillAgainstPixman, ::testing::ValuesIn(kFills));

TEST(LinearBitmapTest, EmptySizeAndSameSizeKeepState)
{
    CLinearBitmap b;
    // One zero dimension is enough to leave the bitmap without pixels and with a stride of 0.
    ASSERT_EQ(b.setSize(0, 100, true), nullptr);
    EXPECT_EQ(b.pixels(), nullptr);
    EXPECT_EQ(b.stride(), 0u);
    ASSERT_EQ(b.setSize(5, 3, true), nullptr);
    EXPECT_EQ(b.stride(), 20u);
    b.pixels()[7] = 99;
    // Setting the same size again keeps the old pixels even though clearing is asked for. A caller
    // that needs an empty bitmap cannot rely on setSize when the size may be unchanged.
    ASSERT_EQ(b.setSize(5, 3, true), nullptr);
    EXPECT_EQ(b.pixels()[7], 99);
}

// The last flag marks opacities from which the fill must store the ramp colour itself and not a
// blend that comes close to it.
struct ThresholdCase
{
    double opacity;
    bool changes;
    bool exact;
};

class FillThreshold : public ::testing::TestWithParam<ThresholdCase>
{
};

TEST_P(FillThreshold, OpacityBoundaries)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(4, 4, true), nullptr);
    CColor c;
    c.setLinear(255, 128, 64);
    b.fillRect({0, 0, 4, 4}, c, 255, GetParam().opacity);
    // The bitmap starts as zeros, so a first pixel that is not zero means that the fill took
    // place.
    const bool changed = b.row(0)[0] != 0;
    EXPECT_EQ(changed, GetParam().changes);
    if (GetParam().exact)
    {
        EXPECT_EQ(b.row(3)[3], c.ramp()[255]);
    }
    else if (changed)
    {
        EXPECT_EQ(byteAt(b, 3, 3, 0), roundingBlend(0, 255, CLinearBitmap::opacityOf(GetParam().opacity)));
    }
}

// In steps of 1/32768 these are about 127.8, 131.1, 16384, 32640.2 and 32768. The first draws
// nothing, the next two blend, and the last two copy the colour.
const ThresholdCase kThresholds[] = {
    {0.0039, false, false}, {0.004, true, false}, {0.5, true, false}, {0.9961, true, true}, {1.0, true, true},
};
INSTANTIATE_TEST_SUITE_P(Table, FillThreshold, ::testing::ValuesIn(kThresholds));

TEST(LinearBitmapTest, FillOutOfRampOrWithoutRampIsWhite)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(2, 1, true), nullptr);
    CColor c;
    c.setLinear(10, 20, 30);
    // Index 256 lies one past the last ramp entry. This case and a colour without a ramp both fill
    // with white, including the fourth byte, and do not read the ramp.
    b.fillRect({0, 0, 1, 1}, c, 256, 1.0);
    CColor noRamp;
    b.fillRect({1, 0, 1, 1}, noRamp, 5, 1.0);
    EXPECT_EQ(b.row(0)[0], 0xFFFFFFFFu);
    EXPECT_EQ(b.row(0)[1], 0xFFFFFFFFu);
}

TEST(LinearBitmapTest, RoundingBlendOfHalfWeightMeetsInTheMiddle)
{
    // The exact middle is 127.5, and both directions must round it up to 128, so the result does
    // not depend on which pixel lies on top.
    EXPECT_EQ(zun::blendPixel(zun::packPixel(0, 0, 0, 0), zun::packPixel(255, 255, 255, 255), 16384),
              zun::packPixel(128, 128, 128, 128));
    EXPECT_EQ(zun::blendPixel(zun::packPixel(255, 255, 255, 255), zun::packPixel(0, 0, 0, 0), 16384),
              zun::packPixel(128, 128, 128, 128));
}

// The row kernels (16 bytes a step, then the tail) against the formula byte by
// byte, over the whole weight range and rows of every tail length.
TEST(LinearBitmapTest, BlendsEqualTheFormulaForEveryWeight)
{
    // The weights stay between the two limits where a fill does nothing or copies outright. The
    // width changes with the weight and takes each value from 1 to 23 pixels, so rows shorter than
    // one 16-byte step occur as well as rows with a tail.
    for (int o = 129; o < 32640; o += 251)
    {
        const uint32_t width = 1 + uint32_t(o) % 23;
        CLinearBitmap src, dst, start;
        ASSERT_EQ(src.setSize(width, 2, false), nullptr);
        ASSERT_EQ(dst.setSize(width, 2, false), nullptr);
        fillRandomOpaque(src);
        fillRandomOpaque(dst);
        // Random pixels start out opaque; overwriting every third byte also changes fourth bytes,
        // so that the blend of that channel is tested. Two rows of width x 4 bytes make up the
        // width x 8 bytes.
        for (uint32_t i = 0; i < width * 8; i += 3)
            dst.pixels()[i] = randomByte(); // fourth bytes too
        start.assign(dst);
        dst.blend(src, o / 32768.0);
        // Dividing by 32768 is exact in a double, so the weight has to come back unchanged; the
        // formula below depends on it.
        ASSERT_EQ(CLinearBitmap::opacityOf(o / 32768.0), o);
        for (uint32_t i = 0; i < width * 8; ++i)
            ASSERT_EQ(dst.pixels()[i], roundingBlend(start.pixels()[i], src.pixels()[i], o)) << o << " " << i;

        CColor c;
        c.setLinear(int(randomByte()), int(randomByte()), int(randomByte()));
        // The fill has to begin from the same pixels as the blend did, because start is the old
        // value in both comparisons.
        dst.assign(start);
        dst.fillRect({0, 0, int32_t(width), 2}, c, 200, o / 32768.0);
        const auto* s = reinterpret_cast<const uint8_t*>(&c.ramp()[200]);
        for (uint32_t i = 0; i < width * 8; ++i)
            ASSERT_EQ(dst.pixels()[i], roundingBlend(start.pixels()[i], s[i % 4], o)) << o << " " << i;
    }
}

TEST(LinearBitmapTest, XorTwiceRestores)
{
    CLinearBitmap b, before;
    ASSERT_EQ(b.setSize(9, 7, false), nullptr);
    fillRandomOpaque(b);
    before.assign(b);
    // The first number after the rectangle applies to the fourth byte, and only its low eight bits
    // count: 0x1FF acts as 0xFF. The second one, 0x12, applies to byte 0.
    b.xorRect({2, 1, 5, 4}, 0x1FF, 0x12, 0xF0, 0x0F);
    EXPECT_NE(maxChannelDiff(b, before), 0);
    EXPECT_TRUE(samePixelsOutside(b, before, {2, 1, 5, 4}));
    EXPECT_EQ(byteAt(b, 2, 1, 0), byteAt(before, 2, 1, 0) ^ 0x12);
    EXPECT_EQ(byteAt(b, 2, 1, 3), byteAt(before, 2, 1, 3) ^ 0xFF);
    b.xorRect({2, 1, 5, 4}, 0x1FF, 0x12, 0xF0, 0x0F);
    EXPECT_EQ(maxChannelDiff(b, before, true), 0);
}

TEST(LinearBitmapTest, HorizontalAndVerticalLines)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(6, 6, true), nullptr);
    // Both ends of a line are included, so from 2 to 2 draws one pixel. The next call runs from 4
    // to 3 and must draw nothing, as the ends are not swapped.
    b.drawHLine(2, 2, 1, 255, 0, 0, 32768);
    b.drawHLine(4, 3, 2, 255, 0, 0, 32768);
    EXPECT_EQ(b.row(1)[2], zun::packPixel(255, 0, 0, 255));
    EXPECT_EQ(b.row(1)[1], 0u);
    EXPECT_EQ(b.row(1)[3], 0u);
    EXPECT_EQ(b.row(2)[3], 0u);
    // At half weight over zeros 200 becomes 100, and the fourth byte is blended from 255 to 128 in
    // the same way.
    b.drawVLine(5, 0, 5, 0, 200, 0, 16384);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(b.row(y)[5], zun::packPixel(0, 100, 0, 128)) << y;
}

TEST(LinearBitmapTest, CopyRectClipsOffTheLeftAndTop)
{
    CLinearBitmap src, dst;
    ASSERT_EQ(src.setSize(8, 8, false), nullptr);
    fillRandomOpaque(src);
    ASSERT_EQ(dst.setSize(6, 6, true), nullptr);
    dst.copyRect(src, -3, -2, {1, 1, 5, 5});
    // Destination (-2, -1)..(3, 4): what remains is (0, 0)..(3, 4), from source (3, 2).
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
        {
            // The shift of (-3, -2) means that destination (x, y) comes from source (x + 3, y +
            // 2). Clipping on the left and top must move the source start along with it.
            const bool inside = x < 3 && y < 4;
            EXPECT_EQ(dst.row(y)[x], inside ? src.row(y + 2)[x + 3] : 0u) << x << "," << y;
        }
    dst.copyRect(src, 10, 0, {0, 0, 2, 2}); // entirely off the right: nothing
}

TEST(LinearBitmapTest, BlendAgainstPixmanAndSizeMismatch)
{
    CLinearBitmap src, ours, reference, other;
    ASSERT_EQ(src.setSize(31, 17, false), nullptr);
    ASSERT_EQ(ours.setSize(31, 17, false), nullptr);
    fillRandomOpaque(src);
    fillRandomOpaque(ours);
    for (int mask : {3, 90, 128, 250})
    {
        // Keeps the pixels from before the full blend so that the rectangle blend below can begin
        // from the same state. Each further mask starts from what the previous round left.
        CLinearBitmap start;
        start.assign(ours);
        reference.assign(ours);
        ours.blend(src, mask / 255.0);
        PixmanView s(src), d(reference);
        PixmanSolid m(0, 0, 0, uint8_t(mask));
        pixman_image_composite32(PIXMAN_OP_OVER, s.image, m.image, d.image, 0, 0, 0, 0, 0, 0, 31, 17);
        EXPECT_LE(maxChannelDiff(ours, reference, true), 1) << mask;

        const CRectI r{4, 3, 9, 6};
        ours.assign(start);
        reference.assign(start);
        ours.blendRect(src, r, mask / 255.0);
        PixmanView d2(reference);
        // The source position equals the destination position, because blendRect takes the
        // rectangle from the same place in both bitmaps.
        pixman_image_composite32(PIXMAN_OP_OVER, s.image, m.image, d2.image, r.x, r.y, 0, 0, r.x, r.y,
                                 r.width, r.height);
        EXPECT_LE(maxChannelDiff(ours, reference, true), 1) << mask;
        EXPECT_TRUE(samePixelsOutside(ours, start, r));
    }
    // The bitmap is one pixel narrower than the target. A blend between different sizes must leave
    // the target as it was.
    ASSERT_EQ(other.setSize(30, 17, false), nullptr);
    fillRandomOpaque(other);
    reference.assign(ours);
    ours.blend(other, 0.5);
    EXPECT_EQ(maxChannelDiff(ours, reference, true), 0);
}

TEST(LinearBitmapTest, LightenRaisesBytesBelow240)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(1, 1, false), nullptr);
    // Bytes below 240 are raised by 16 and the others are kept: 239 becomes 255, the highest
    // result possible, so no byte can wrap around.
    const uint8_t values[4] = {239, 240, 0, 255};
    std::memcpy(b.pixels(), values, 4);
    b.lighten();
    EXPECT_EQ(b.row(0)[0], zun::packPixel(255, 240, 16, 255));
}

TEST(LinearBitmapTest, AssignRectCopiesTheRectangleAndResizes)
{
    CLinearBitmap src, dst;
    ASSERT_EQ(src.setSize(10, 8, false), nullptr);
    fillRandomOpaque(src);
    // The destination takes on the size of the whole source, not of the rectangle, and the pixels
    // land at the same coordinates. Those outside the rectangle are not compared here.
    dst.assignRect(src, {2, 3, 4, 2});
    ASSERT_EQ(dst.width(), 10u);
    for (int y = 3; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_EQ(dst.row(y)[x], src.row(y)[x]);
    dst.assignRect(src, {0, 0, 10, 8});
    EXPECT_EQ(maxChannelDiff(dst, src, true), 0);
}

// The rectangle and the expected edges are both in device pixels; right and bottom are exclusive.
struct DrawToViewCase
{
    CRectI rect;
    int step;
    double scale;
    bool draws;
    int left, top, right, bottom; // device pixels expected on the surface
};

class DrawToView : public ::testing::TestWithParam<DrawToViewCase>
{
};

TEST_P(DrawToView, WidensToPixelStepsAndLandsInPlace)
{
    const DrawToViewCase& tc = GetParam();
    zun::CLinearBitmapDC dc;
    ASSERT_EQ(dc.setSize(40, 30, false), nullptr);
    dc.scale = tc.scale;
    dc.pixelStep = tc.step;
    // The area covers the whole bitmap, so a rectangle beyond it, such as one at x = 50, has
    // nothing to draw.
    dc.areaX = 0;
    dc.areaY = 0;
    dc.areaWidth = 40;
    dc.areaHeight = 30;
    CColor c;
    c.setLinear(255, 255, 255);
    dc.fillRect({0, 0, 40, 30}, c, 255, 1.0);
    // The surface takes its size in units of the scale: at scale 2 it is 20 x 15, which matches
    // the 40 x 30 pixels of the bitmap.
    zun::platform::CHeadlessSurface surface(int(40 / tc.scale), int(30 / tc.scale), tc.scale);
    dc.drawToView(&surface, tc.rect);
    EXPECT_EQ(surface.drawCount(), tc.draws ? 1 : 0);
    for (int y = 0; y < surface.pixelHeight(); ++y)
        for (int x = 0; x < surface.pixelWidth(); ++x)
        {
            // Pixels outside the widened rectangle must still show the surface's opaque black, so
            // drawing too much fails as well as drawing too little.
            const bool inside = tc.draws && x >= tc.left && x < tc.right && y >= tc.top && y < tc.bottom;
            EXPECT_EQ(surface.pixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

// Edges move outwards to multiples of the step. With step 10 the pixel at 12 grows to 10..20; with
// step 2 the span 3..9 becomes 2..10 and 5..12 becomes 4..12.
const DrawToViewCase kDrawToView[] = {
    {{12, 12, 1, 1}, 10, 1.0, true, 10, 10, 20, 20},
    {{50, 12, 4, 4}, 10, 1.0, false, 0, 0, 0, 0},
    {{3, 5, 6, 7}, 1, 1.0, true, 3, 5, 9, 12},
    {{3, 5, 6, 7}, 2, 2.0, true, 2, 4, 10, 12},
};
INSTANTIATE_TEST_SUITE_P(Table, DrawToView, ::testing::ValuesIn(kDrawToView));

TEST(LinearBitmapDCTest, ReleaseEmptiesAndNullViewDrawsNothing)
{
    zun::CLinearBitmapDC dc;
    ASSERT_EQ(dc.setSize(8, 8, true), nullptr);
    dc.areaWidth = dc.areaHeight = 8;
    // A null view is accepted and ignored.
    dc.drawToView(nullptr, {0, 0, 8, 8});
    dc.releaseImage();
    EXPECT_EQ(dc.pixels(), nullptr);
    EXPECT_EQ(dc.width(), 0u);
    zun::platform::CHeadlessSurface surface(8, 8, 1.0);
    // After the release there are no pixels left, so drawing must leave the surface black even for
    // a rectangle that was valid before.
    dc.drawToView(&surface, {0, 0, 8, 8});
    EXPECT_EQ(surface.pixel(0, 0), 0xFF000000u);
}

} // namespace
