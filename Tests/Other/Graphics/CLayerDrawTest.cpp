/*
 * Checks how a CLayerDraw record, filled from a layer, a colour and an opacity, is drawn into a
 * bitmap by drawLayer. The parameterised fixture draws encoded layers over random pixels and
 * compares the result with a per-pixel reference computed from the raw data, and then with pixman.
 * The single tests pin down the record's opacity, the rounding of translucent pixels, opaque and
 * repeated runs, and colours without a ramp. A last test draws the three pixel kinds at three
 * opacities into a picture.
 */
#include "Other/Graphics/CLayerDraw.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "LayerTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using zun::CColor;
using zun::CImageLayer;
using zun::CLayerDraw;
using zun::CLinearBitmap;
using zun::CRectI;
using namespace gfxtest;

namespace
{

constexpr int kW = 48, kH = 12; // layer size: runs longer than 31 pixels appear

// The layer's pixels start at the origin plus the offset, while the clip is given in bitmap
// coordinates and does not move with them. The tolerance is the largest channel difference allowed
// against pixman.
struct BlitCase
{
    int kind;
    double opacity;
    int x, y; // image origin
    int offsetX, offsetY;
    CRectI clip;
    int pixmanTolerance;
};

class LayerBlit : public ::testing::TestWithParam<BlitCase>
{
protected:
    // Builds the layer from raw pixels and keeps those as well, since both references work from
    // the raw form. A failed ASSERT in here makes GoogleTest skip the test body.
    void SetUp() override
    {
        colour.setPerceptual(230, 120, 40, 0.5, 1.0, 0.0);
        raw = makeRawLayer(GetParam().kind, kW, kH);
        buildLayer(layer, raw, GetParam().kind, kW, kH, GetParam().offsetX, GetParam().offsetY);
        // The pointer comes from the layer and is not deleted here; it is used only while the
        // fixture's layer is alive.
        encoded = layer.getScaled(layer.scale);
        ASSERT_EQ(bitmap.setSize(64, 40, false), nullptr);
        fillRandomOpaque(bitmap);
        // Keeps the background as it was before drawing. The references start from it, and pixels
        // outside the clip are compared with it.
        start.assign(bitmap);
    }

    CColor colour;
    std::vector<uint8_t> raw;
    CImageLayer layer;
    CImageLayer* encoded = nullptr;
    CLinearBitmap bitmap, start;
};

// The encoded rows drawn through the run functions equal the raw pixels drawn by
// the rules, bit for bit, and nothing outside the clip changes.
TEST_P(LayerBlit, EqualsTheRulesOnRawPixels)
{
    const BlitCase& tc = GetParam();
    CLayerDraw record;
    record.set(*encoded, colour, false, tc.opacity);
    bitmap.drawLayer(record, tc.x, tc.y, tc.clip);

    CLinearBitmap expected;
    expected.assign(start);
    // The reference gets the record's own integer opacity and not the floating-point one, so both
    // sides use the same weight and an exact match can be asked for.
    referenceDraw(expected, raw, tc.kind, kW, kH, tc.x + tc.offsetX, tc.y + tc.offsetY, tc.clip,
                  record.opacity, colour.ramp());
    EXPECT_EQ(maxChannelDiff(bitmap, expected, true), 0);
    EXPECT_TRUE(samePixelsOutside(bitmap, start, tc.clip));
}

// The same draw composited by pixman from premultiplied pixels (OVER through a
// constant mask for translucent records).
TEST_P(LayerBlit, CloseToPixman)
{
    const BlitCase& tc = GetParam();
    CLayerDraw record;
    record.set(*encoded, colour, false, tc.opacity);
    bitmap.drawLayer(record, tc.x, tc.y, tc.clip);

    std::vector<uint32_t> premultiplied(size_t(kW) * kH, 0);
    for (int i = 0; i < kW * kH; ++i)
    {
        const uint8_t* p = raw.data() + size_t(i) * tc.kind;
        const int alpha = alphaOf(p, tc.kind);
        // Alphas in the lowest and highest class are snapped to 0 and 255, so that pixman sees the
        // same fully clear and fully opaque pixels as the run drawing does.
        const int a = classOf(alpha) == 0 ? 0 : classOf(alpha) == 2 ? 255 : alpha;
        const uint32_t s = sourceWord(p, tc.kind, colour.ramp());
        uint8_t out[4];
        // Premultiplies with rounding: a channel of 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100.
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t((((s >> (8 * c)) & 255) * a + 127) / 255);
        out[3] = uint8_t(a);
        std::memcpy(&premultiplied[size_t(i)], out, 4);
    }
    // Pixman uses the vector's memory directly, so the vector must stay alive and unresized until
    // the image is released.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, premultiplied.data(), kW * 4);
    CLinearBitmap reference;
    reference.assign(start);
    PixmanView dst(reference);
    pixman_region32_t clip;
    pixman_region32_init_rect(&clip, tc.clip.x, tc.clip.y, unsigned(tc.clip.width), unsigned(tc.clip.height));
    pixman_image_set_clip_region32(dst.image, &clip);
    // Pixman takes the opacity as a byte: 0.6 becomes 153, and 0.999 becomes 255. At 255 no mask
    // is passed, which makes it a plain OVER.
    const int m = int(tc.opacity * 255 + 0.5);
    PixmanSolid mask(0, 0, 0, uint8_t(m > 255 ? 255 : m));
    pixman_image_composite32(PIXMAN_OP_OVER, src, m >= 255 ? nullptr : mask.image, dst.image, 0, 0, 0, 0,
                             tc.x + tc.offsetX, tc.y + tc.offsetY, kW, kH);
    pixman_region32_fini(&clip);
    pixman_image_unref(src);
    EXPECT_LE(maxChannelDiff(bitmap, reference), tc.pixmanTolerance);
}

// Our blends weigh alpha in 1/256 (floor blends also round down) where pixman
// weighs it in 1/255 and rounds, and pixman's source is premultiplied first:
// together up to 2 per channel.
const BlitCase kBlits[] = {
    {1, 1.0, 5, 4, 0, 0, {0, 0, 64, 40}, 2},      {1, 0.6, 10, 20, 3, -2, {12, 18, 30, 9}, 2},
    {1, 0.01, 0, 0, 0, 0, {0, 0, 64, 40}, 2},     {2, 1.0, 8, 9, 0, 0, {0, 0, 64, 40}, 2},
    {2, 0.45, 8, 9, -5, 4, {9, 10, 17, 40}, 2},   {2, 1.0, -10, -3, 0, 0, {0, 0, 64, 40}, 2},
    {4, 1.0, 2, 2, 0, 0, {0, 0, 64, 40}, 2},      {4, 0.8, 16, 28, 0, 0, {0, 0, 64, 40}, 2},
    {4, 1.0, 20, 10, 0, 0, {0, 10, 20, 5}, 0}, // the clip ends where the layer starts
    {4, 1.0, 20, 10, 0, 0, {30, 12, 0, 0}, 0}, // an empty clip
    {4, 1.0, 16, 10, 0, 0, {63, 0, 1, 40}, 2}, // only the layer's last column
    {2, 0.999, 30, 30, 0, 0, {31, 31, 33, 9}, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, LayerBlit, ::testing::ValuesIn(kBlits));

// Opacity is stored in steps of 1/32768, and small values are cut to 0 so that the layer is not
// drawn. 0.0049 falls below the limit, while 0.005 x 32768 = 163.84 is kept as 164.
TEST(LayerDrawTest, EffectiveOpacityThreshold)
{
    CImageLayer layer;
    const std::vector<uint8_t> raw(4, 255);
    buildLayer(layer, raw, 1, 2, 2, 0, 0);
    CColor colour;
    colour.setLinear(255, 0, 0);
    CLayerDraw record;
    record.set(layer, colour, false, 0.0049);
    EXPECT_EQ(record.opacity, 0);
    record.set(layer, colour, false, 0.005);
    EXPECT_EQ(record.opacity, 164);
    EXPECT_TRUE(record.translucent);
    colour.opacity = 0.0;
    record.set(layer, colour, false, 1.0);
    EXPECT_EQ(record.opacity, 0);
    // Passing true leaves out the colour's own opacity, so a colour with opacity 0 still gives
    // full weight. The empty layer below gets 0 even so.
    record.set(layer, colour, true, 1.0);
    EXPECT_EQ(record.opacity, 32768);
    EXPECT_FALSE(record.translucent);
    CImageLayer empty;
    record.set(empty, colour, true, 1.0);
    EXPECT_EQ(record.opacity, 0);
}

TEST(LayerDrawTest, TranslucentMaskPixelMovesByTheFloorBlend)
{
    CImageLayer layer;
    const std::vector<uint8_t> raw = {255, 200}; // 255 is opaque: use translucent 200 as well
    buildLayer(layer, raw, 1, 2, 1, 0, 0);
    CImageLayer* enc = layer.getScaled(layer.scale);
    CColor colour;
    colour.setLinear(255, 255, 255);
    CLinearBitmap b;
    // The bitmap starts out as zeros, so each result is the source's share alone. The rounding
    // blend would give 128 for the first pixel; 127 shows that this path rounds down.
    ASSERT_EQ(b.setSize(2, 1, true), nullptr);
    CLayerDraw record;
    record.set(*enc, colour, true, 0.5);
    ASSERT_EQ(record.opacity, 16384);
    b.drawLayer(record, 0, 0, {0, 0, 2, 1});
    // opaque pixel: floor(255 x 16384 / 2^15) = 127; translucent 200: floor(255 x 200 x 16384 / 2^23) = 99
    EXPECT_EQ(b.pixels()[0], 127);
    EXPECT_EQ(b.pixels()[4], 99);
    EXPECT_EQ(b.pixels()[3], 0); // the fourth byte stays
}

TEST(LayerDrawTest, DirectRepeatedRunSetsTheFourthByte)
{
    CImageLayer layer;
    // Two equal opaque pixels form one repeated run. Direct pixels store their colour bytes in the
    // reverse of packPixel's argument order, so 1, 2, 3 becomes packPixel(3, 2, 1, 255).
    const std::vector<uint8_t> raw = {1, 2, 3, 255, 1, 2, 3, 255};
    buildLayer(layer, raw, 4, 2, 1, 0, 0);
    CColor colour; // no ramp: direct colour does not read it
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(2, 1, true), nullptr);
    CLayerDraw record;
    record.set(*layer.getScaled(layer.scale), colour, true, 1.0);
    b.drawLayer(record, 0, 0, {0, 0, 2, 1});
    EXPECT_EQ(b.row(0)[0], zun::packPixel(3, 2, 1, 255));
    EXPECT_EQ(b.row(0)[1], zun::packPixel(3, 2, 1, 255));
}

// A colour never set has no ramp: mask and value layers give an invisible
// record instead of reading through a null ramp.
TEST(LayerDrawTest, ColourWithoutRampDrawsNoMask)
{
    // Kind 4 is left out because direct colour does not use the ramp.
    for (const int kind : {1, 2})
    {
        CImageLayer layer;
        const std::vector<uint8_t> raw(size_t(4 * 2 * kind), 200);
        buildLayer(layer, raw, kind, 4, 2, 0, 0);
        CColor colour;
        CLayerDraw record;
        record.set(*layer.getScaled(layer.scale), colour, false, 1.0);
        EXPECT_EQ(record.opacity, 0) << kind;
        CLinearBitmap b;
        ASSERT_EQ(b.setSize(4, 2, true), nullptr);
        b.drawLayer(record, 0, 0, {0, 0, 4, 2});
        // This is the last pixel of the 4 x 2 bitmap, which must still hold the zero it started
        // with.
        EXPECT_EQ(b.row(1)[3], 0u);
    }
}

TEST(LayerDrawTest, MaskOpaqueRunsGiveExactlyTheFullColour)
{
    CImageLayer layer;
    std::vector<uint8_t> raw(40 * 3);
    // Each row has 20 pixels of 255 followed by 20 of 254, and all 40 must end up as the full
    // colour. Alpha 254 therefore counts as opaque; blending it would let the random background
    // show through.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = i % 40 < 20 ? 255 : 254;
    buildLayer(layer, raw, 1, 40, 3, 0, 0);
    CColor colour;
    colour.setPerceptual(12, 200, 99, 0.5, 1.0, 0.0);
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(40, 3, false), nullptr);
    fillRandomOpaque(b);
    CLayerDraw record;
    record.set(*layer.getScaled(layer.scale), colour, false, 1.0);
    b.drawLayer(record, 0, 0, {0, 0, 40, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(b.row(y)[x], colour.ramp()[255]);
}

} // namespace

namespace
{

// Fills and the three pixel kinds at three opacities, for a person to look at:
// rows mask, indexed, direct; columns opacity 1.0, 0.6, 0.25.
TEST(LayerDrawTest, WritesBlitPicture)
{
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.setSize(240, 200, false), nullptr);
    CColor stripe, back;
    back.setLinear(30, 30, 36);
    stripe.setLinear(220, 220, 220);
    bitmap.fillRect({0, 0, 240, 200}, back, 255, 1.0);
    // Stripes 8 pixels wide, 16 apart, give a background against which translucency can be seen.
    for (int x = 0; x < 240; x += 16)
        bitmap.fillRect({x, 0, 8, 200}, stripe, 255, 0.3);
    CColor tint;
    tint.setPerceptual(255, 150, 40, 0.5, 1.0, 0.0);
    const int kinds[3] = {1, 2, 4};
    for (int row = 0; row < 3; ++row)
    {
        const int kind = kinds[row];
        std::vector<uint8_t> raw(size_t(60) * 50 * kind);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
            {
                uint8_t* p = raw.data() + (size_t(y) * 60 + x) * kind;
                // The distance is taken from the centre of the 60 x 50 layer. Alpha is 255 up to
                // about 19 pixels out and falls to 0 at 23, for instance 128 at distance 21, which
                // gives the disc a soft edge with partial alphas.
                const double d = std::hypot(x - 29.5, y - 24.5);
                const uint8_t a = uint8_t(std::clamp((23.0 - d) * 64.0, 0.0, 255.0));
                if (kind == 1)
                    p[0] = a;
                else if (kind == 2)
                {
                    // The factors keep the values within a byte: 255 - 49 x 4 = 59 here, and at
                    // most 59 x 4 = 236 and 49 x 5 = 245 for direct colour.
                    p[0] = uint8_t(255 - y * 4);
                    p[1] = a;
                }
                else
                {
                    p[0] = uint8_t(x * 4);
                    p[1] = uint8_t(y * 5);
                    p[2] = 200;
                    p[3] = a;
                }
            }
        CImageLayer layer;
        buildLayer(layer, raw, kind, 60, 50, 0, 0, 1.0);
        const double opacities[3] = {1.0, 0.6, 0.25};
        for (int col = 0; col < 3; ++col)
        {
            CLayerDraw record;
            record.set(*layer.getScaled(1.0), tint, false, opacities[col]);
            // Steps of 78 and 62 leave gaps between the 60 x 50 layers, and the last one ends at
            // (226, 184), inside the bitmap.
            bitmap.drawLayer(record, 10 + col * 78, 10 + row * 62, {0, 0, 240, 200});
        }
    }
    writePng(bitmap, "blits");
}

} // namespace
