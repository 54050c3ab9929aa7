// Pictures (crop, alignment, tiling, borrowed alignment, compact size), colour
// fills and gradients against hand-computed pixels of the rendered window.
#include "PanelsTestSupport.h"

#include "UI/Controls/Panels/CColorFill.h"
#include "UI/Controls/Panels/CGradientBase.h"
#include "UI/Controls/Panels/CPicture.h"

#include <cmath>

using namespace zun;
using namespace panelstest;

namespace
{

// Renders small windows and compares them with expectations worked out by hand. A typical test
// builds markup, sets images or colours, calls paintAll, fills the expected rectangles in a
// Painter and wants an empty text from compare; the gradient row tests read single pixels with at
// instead. Images and colours have to be set before paintAll, and expected positions are window
// pixels, thus layout units times the scale. kRoot is the background that must remain wherever no
// view draws.
const Rgb kRoot{10, 20, 30};

// \name Picture

TEST_F(PanelsTest, CropZeroDrawsInClip1AndNoCropAddsAWholeViewCrop)
{
    Window w(
        R"(<ui:picture _name="off" placement="overlay" outer-border="L10 T10" width="20" height="20" crop="0"/>
             <ui:picture _name="on" placement="overlay" outer-border="L40 T10" width="20" height="20"/>)",
        1.0);
    ASSERT_TRUE(w.win);
    auto* off = w.as<CPicture>("off");
    auto* on = w.as<CPicture>("on");
    EXPECT_FALSE(off->hasCrop());
    EXPECT_EQ(off->drawClip(), 1);
    EXPECT_TRUE(on->hasCrop());
    // Fatal, because the value is used as a clip index on the next line. A clip above 1 means the
    // view got one of its own, and its area is the whole view.
    ASSERT_GE(on->drawClip(), 2);
    const CPixelRect& r = on->clip(on->drawClip())->requestedArea;
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{40, 10, 20, 20}));
}

TEST_F(PanelsTest, ACropOf4LeftAndRightAtScale2Clips8PixelsEachSide)
{
    Window w("", 2.0);
    ASSERT_TRUE(w.win);
    // Made at scale 2: the crop keeps the window scale of its init.
    w.add("ui:picture", "p",
          {{"placement", "overlay"},
           {"outer-border", "L10 T10"},
           {"width", "30"},
           {"height", "10"},
           {"color", "frame"},
           {"crop", "L4 R4"},
           {"is-tiling-x", "true"}});
    w.setImages("p", solidSet({{8, 20, 200}}));
    w.paintAll();
    w.savePng("picture-crop");
    Painter p(w.pixelW, w.pixelH, kRoot);
    // The view covers 60 x 20 pixels from (20, 20). The crop takes 4 x 2 = 8 pixels from each
    // side, which leaves 44 pixels from x = 28, and tiling the 8 pixel wide image fills them.
    p.fill(20 + 8, 20, 60 - 16, 20, w.rampColour("frame", 200));
    EXPECT_EQ(p.compare(w), "");
}

struct AlignCase
{
    const char* h;
    const char* v;
    int x, y; // expected position in a 40 x 20 view at (10, 10), image 8 x 6
};

class PictureAlignTest : public PanelsTest, public testing::WithParamInterface<AlignCase>
{
};

TEST_P(PictureAlignTest, AlignmentTextsPlaceImage0)
{
    const AlignCase& c = GetParam();
    Window w(
        std::string(R"(<ui:picture _name="p" placement="overlay" outer-border="L10 T10" width="40" height="20"
                color="frame" crop="0" pic-alignment-h=")") +
            c.h + R"(" pic-alignment-v=")" + c.v + R"("/>)",
        1.0);
    ASSERT_TRUE(w.win);
    // At scale 1 an image is shown at half its pixel size, so 16 x 12 gives the 8 x 6 used in the
    // table.
    w.setImages("p", solidSet({{16, 12, 255}}));
    auto* pic = w.as<CPicture>("p");
    EXPECT_EQ(pic->position()[0], c.x);
    EXPECT_EQ(pic->position()[1], c.y);
    w.paintAll();
    Painter p(w.pixelW, w.pixelH, kRoot);
    p.fill(c.x, c.y, 8, 6, w.rampColour("frame", 255));
    EXPECT_EQ(p.compare(w), "");
}

// Centred means 10 + (40 - 8) / 2 = 26 and 10 + (20 - 6) / 2 = 17; right and bottom mean 10 + 40 -
// 8 = 42 and 10 + 20 - 6 = 24. The texts are case-sensitive, and an unknown or empty one falls
// back to left or top.
INSTANTIATE_TEST_SUITE_P(Texts, PictureAlignTest,
                         testing::Values(AlignCase{"left", "top", 10, 10},
                                         AlignCase{"center", "center", 26, 17},
                                         AlignCase{"right", "bottom", 42, 24},
                                         AlignCase{"Center", "Bottom", 10, 10},
                                         AlignCase{"middle", "", 10, 10}));

TEST_F(PanelsTest, ATiledPictureCoversItsClipFromTheAlignedPosition)
{
    Window w(
        R"(<ui:picture _name="p" placement="overlay" outer-border="L10 T10" width="40" height="20" color="frame"
                pic-alignment-h="center" pic-alignment-v="center" is-tiling-x="true" is-tiling-y="true"/>)",
        2.0);
    ASSERT_TRUE(w.win);
    // 16 x 16 pixels, the first 4 columns opaque.
    w.setImages("p", solidSet({{16, 16, 255, 0, 4}}));
    auto* pic = w.as<CPicture>("p");
    const int x0 = pic->position()[0];
    // The view is 80 x 40 pixels from (20, 20), so the centred tile is (80 - 16) / 2 = 32 and (40
    // - 16) / 2 = 12 further in.
    EXPECT_EQ(x0, 20 + 32);
    EXPECT_EQ(pic->position()[1], 20 + 12);
    w.paintAll();
    w.savePng("picture-tiled");
    Painter p(w.pixelW, w.pixelH, kRoot);
    // Tiles repeat to both sides of x0 = 52. Left of it the C++ remainder is negative, so 16 is
    // added before the second one. At x = 20 the result is 0, hence an opaque strip starts right
    // at the edge.
    for (int x = 20; x < 100; ++x)
        if (((x - x0) % 16 + 16) % 16 < 4)
            p.fill(x, 20, 1, 40, w.rampColour("frame", 255));
    EXPECT_EQ(p.compare(w), "");
}

TEST_F(PanelsTest, AnAlignmentTargetPlacesTheImageByItsOwnImageAndClip)
{
    Window w(R"(<ui:view _name="t" placement="overlay" outer-border="L50 T20" width="30" height="30"/>
             <ui:picture _name="p" placement="overlay" outer-border="L0 T0" width="100" height="60" color="frame"
                crop="0" pic-alignment-h="right" pic-alignment-v="bottom" pic-alignment-target="ui.root.t"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    w.setImages("t", solidSet({{20, 10, 255}})); // 10 x 5 at scale 1
    w.setImages("p", solidSet({{8, 8, 255}}));   // the picture still draws its own 4 x 4
    auto* pic = w.as<CPicture>("p");
    // Both the rectangle and the image size come from the target: 50 + 30 - 10 = 70 and 20 + 30 -
    // 5 = 45. The picture's own 100 x 60 area and 4 x 4 image do not enter into it.
    EXPECT_EQ(pic->position()[0], 50 + 30 - 10);
    EXPECT_EQ(pic->position()[1], 20 + 30 - 5);
    w.paintAll();
    Painter p(w.pixelW, w.pixelH, kRoot);
    p.fill(70, 45, 4, 4, w.rampColour("frame", 255));
    EXPECT_EQ(p.compare(w), "");
}

TEST_F(PanelsTest, ThePictureSizesItselfToImage0InLayoutUnits)
{
    Window w(R"(<ui:picture _name="p" placement="overlay" width="30" height="30"/>)", 2.0);
    ASSERT_TRUE(w.win);
    w.setImages("p", solidSet({{20, 12, 255}}));
    ASSERT_EQ(w.v("p")->updateCompactSize(), nullptr);
    // At scale 2 the 20 x 12 image is shown at full size, which is 10 x 6 in layout units.
    EXPECT_EQ(w.v("p")->getAttrDouble("compact-width"), 10.0);
    EXPECT_EQ(w.v("p")->getAttrDouble("compact-height"), 6.0);
    // An empty set must bring the compact size back to 0 instead of keeping the last one.
    w.setImages("p", solidSet({}));
    ASSERT_EQ(w.v("p")->updateCompactSize(), nullptr);
    EXPECT_EQ(w.v("p")->getAttrDouble("compact-width"), 0.0);
}

// \name Colour fill

TEST_F(PanelsTest, AColourFillNeverSetFillsWhiteAndASetOneItsColour)
{
    Window w(R"(<ui:color-fill _name="c" placement="overlay" outer-border="L10 T5" width="30" height="20"/>)",
             1.5);
    ASSERT_TRUE(w.win);
    w.paintAll();
    Painter p(w.pixelW, w.pixelH, kRoot);
    // At scale 1.5 the top edge 7.5 rounds to 8, and the bottom edge 37.5 to 38, so the height
    // stays 30.
    p.fill(15, 8, 45, 30, {255, 255, 255});
    EXPECT_EQ(p.compare(w), "");
    w.as<CColorFill>("c")->color().setLinear(12, 200, 99);
    // The colour is changed directly on the object, so the view is marked for repainting by hand.
    w.v("c")->invalidate();
    w.paintAll();
    p.fill(15, 8, 45, 30, {12, 200, 99});
    EXPECT_EQ(p.compare(w), "");
}

// \name Gradient

TEST(GradientFactorTest, SixteenSixteenFactorHeldAtZeroOrMore)
{
    EXPECT_EQ(CGradientBase::shadingFactor(0.0, 1.0), 0);
    EXPECT_EQ(CGradientBase::shadingFactor(1.0, 1.0), 65536);
    EXPECT_EQ(CGradientBase::shadingFactor(2.0, 1.0), 131072);
    EXPECT_EQ(CGradientBase::shadingFactor(0.0, 0.5), 32768);
    EXPECT_EQ(CGradientBase::shadingFactor(3.0, 0.25), 98304);
    EXPECT_EQ(CGradientBase::shadingFactor(-2.0, 1.0), 0);
    EXPECT_EQ(CGradientBase::shadingFactor(0.0, 1.5), 0);
    EXPECT_EQ(CGradientBase::shadingFactor(std::nan(""), 1.0), 0);
    EXPECT_GT(CGradientBase::shadingFactor(1e300, 1.0), 255 * 65536);
}

struct ShadeCase
{
    const char* name;
    const char* attrs;
    Rgb want; // of the fill (150, 100, 200) beneath
};

class GradientShadeTest : public PanelsTest, public testing::WithParamInterface<ShadeCase>
{
};

TEST_P(GradientShadeTest, ShadingMultipliesTheBytesBeneath)
{
    const ShadeCase& c = GetParam();
    Window w(std::string(R"(<ui:color-fill _name="c" placement="overlay" width="100" height="60"/>
             <ui:gradient-base _name="g" placement="overlay" outer-border="L10 T10" width="40" height="20" )") +
                 c.attrs + "/>",
             2.0);
    ASSERT_TRUE(w.win);
    w.as<CColorFill>("c")->color().setLinear(150, 100, 200);
    w.paintAll();
    Painter p(w.pixelW, w.pixelH, {150, 100, 200});
    p.fill(20, 20, 80, 40, c.want);
    EXPECT_EQ(p.compare(w), "");
}

// Absent multipliers count as 0, which is why the first row is black and half opacity halves the
// bytes. Doubling stops at 255: (150, 100, 200) becomes (255, 200, 255). Zero opacity leaves the
// fill as it was in both modes.
INSTANTIATE_TEST_SUITE_P(
    Multipliers, GradientShadeTest,
    testing::Values(ShadeCase{"absent", "", {0, 0, 0}},
                    ShadeCase{"one", R"(mult-top="1" mult-center="1" mult-bottom="1")", {150, 100, 200}},
                    ShadeCase{"two", R"(mult-top="2" mult-center="2" mult-bottom="2")", {255, 200, 255}},
                    ShadeCase{"halfOpacity", R"(draw-opacity="0.5")", {75, 50, 100}},
                    ShadeCase{"negative", R"(mult-top="-1" mult-center="-1" mult-bottom="-1")", {0, 0, 0}},
                    ShadeCase{"zeroOpacity", R"(draw-opacity="0")", {150, 100, 200}},
                    ShadeCase{"rgbZeroOpacity",
                              R"(is-rgb-mode="1" color-top="0xff0000" draw-opacity="0")",
                              {150, 100, 200}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelsTest, ShadingRowsFollowTheThreeMultipliers)
{
    Window w(R"(<ui:color-fill _name="c" placement="overlay" width="100" height="60"/>
             <ui:gradient-base _name="g" placement="overlay" outer-border="L0 T10" width="100" height="40"
                mult-top="0" mult-center="1" mult-bottom="2"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    w.as<CColorFill>("c")->color().setLinear(100, 100, 100);
    w.paintAll();
    w.savePng("gradient-shading");
    // Row 10 + k: t = k / 40; the multiplier runs 0 -> 1 -> 2.
    for (int k : {0, 10, 20, 30, 39})
    {
        const double t = k / 40.0;
        const double m = t < 0.5 ? 2.0 * t : (2.0 - 2.0 * t) + 2.0 * (2.0 * t - 1.0);
        // The product is shifted down, so it truncates: k = 39 has the multiplier 1.95, the factor
        // 127795 and the result 194, not 195.
        const int want = std::min(255, int((100 * int64_t((m - 1.0) * 65536.0 + 65536.0)) >> 16));
        EXPECT_EQ(w.at(50, 10 + k), (Rgb{want, want, want})) << k;
    }
}

TEST_F(PanelsTest, RgbModeRowsRunFromTopOverCentreToBottom)
{
    Window w(R"(<ui:gradient-base _name="g" placement="overlay" outer-border="L0 T10" width="100" height="40"
                is-rgb-mode="true" color-top="0xff0000" color-center="0x00ff00" color-bottom="0x0000ff"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    w.paintAll();
    w.savePng("gradient-rgb");
    EXPECT_EQ(w.at(3, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(w.at(3, 30), (Rgb{0, 255, 0}));
    // Row 15: t = 1/8, a = 0.75, b = 0.25: 191.25 and 63.75 rounded.
    EXPECT_EQ(w.at(3, 15), (Rgb{191, 64, 0}));
    // Row 49: t = 39/40, a = 0.05, b = 0.95: 12.75 and 242.25.
    EXPECT_EQ(w.at(99, 49), (Rgb{0, 13, 242}));
    // Rows 9 and 50 lie just outside the view, which covers rows 10 to 49.
    EXPECT_EQ(w.at(3, 9), kRoot);
    EXPECT_EQ(w.at(3, 50), kRoot);
}

// No bottom colour is given; row 1 lies in the upper half, where just the top and centre colours
// are mixed.
TEST_F(PanelsTest, RgbModeRoundsHalfAwayFromZero)
{
    // Row 1 of 8: t = 1/8; 2 x 0.75 + 4 x 0.25 = 2.5 -> 3 (half away), not 2 (half even).
    Window w(R"(<ui:gradient-base _name="g" placement="overlay" width="10" height="8"
                is-rgb-mode="true" color-top="0x020202" color-center="0x040404"/>)",
             1.0, 10, 8);
    ASSERT_TRUE(w.win);
    w.paintAll();
    EXPECT_EQ(w.at(0, 1), (Rgb{3, 3, 3}));
}

} // namespace
