// The frame against a painter that fills the nine parts at hand-computed pixel
// positions, at window scales 1, 1.5 and 2; the clip layout's cases (shrinking
// corners, the title gap, empty and fixed frames) and the opaque level.
#include "PanelsTestSupport.h"

#include "UI/Controls/Panels/CFrame.h"

using namespace zun;
using namespace panelstest;

namespace
{

// Image i of a frame set: a solid 8 x 8 pixels at set scale 2 (4 x 4 units) of
// value 60 + 20 i, so that every part shows its own ramp entry of the frame colour.
int valueOf(int image)
{
    // Runs from 60 for image 0 to 220 for image 8, so all nine values differ and fit into a byte.
    return 60 + 20 * image;
}

std::vector<SolidImage> frameImages(int size = 8)
{
    // Returned by value, so a test can alter single images before it turns them into a set. The
    // size is in image pixels: 8 at set scale 2 cover 4 units, which are 4 window pixels at scale
    // 1 and 8 at scale 2.
    std::vector<SolidImage> images;
    for (int i = 0; i < 9; ++i)
        images.push_back({size, size, valueOf(i)});
    return images;
}

const CPixelRect& requested(CView* view, int32_t clip)
{
    // This refers to the clip's own rectangle, so it is meaningful only after prepareFrame or a
    // paint has laid the parts out.
    return view->clip(clip)->requestedArea;
}

class FrameScaleTest : public PanelsTest, public testing::WithParamInterface<double>
{
};

// Parts, fill and background at every scale.
TEST_P(FrameScaleTest, PartsAndFillSitWhereThePainterPutsThem)
{
    const double s = GetParam();
    Window w(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" width="60" height="40"
                color="frame" has-borders="true" has-center="true"/>)",
             s);
    ASSERT_TRUE(w.win);
    // The images must be in place before painting, since the corner sizes come from them.
    w.setImages("f", solidSet(frameImages()));
    w.paintAll();
    // The factor of ten keeps the decimal point out of the file name: scale 1.5 gives "frame-15".
    w.savePng("frame-" + std::to_string(int(s * 10)));

    // All five products are whole at each tested scale, so the casts cut nothing off. Scale 1.5
    // gives an origin of 15, a size of 90 x 60 and corners of 6.
    const int x0 = int(10 * s), y0 = int(10 * s), W = int(60 * s), H = int(40 * s), c = int(4 * s);
    Painter p(w.pixelW, w.pixelH, {10, 20, 30});
    auto part = [&](int image)
    {
        return w.rampColour("frame", valueOf(image));
    };
    // The fill: image 5's colour at image 5's value.
    p.fill(x0 + c, y0 + c, W - 2 * c, H - 2 * c, part(5));
    // The numbering of the images follows no reading order: 6, 7, 4 and 5 are the corners from top
    // left to bottom right, 3 and 0 the top and bottom edges, 1 and 2 the left and right ones.
    // Image 5 serves twice, as the bottom right corner and as the colour of the fill; image 8 does
    // not appear here.
    p.fill(x0, y0, c, c, part(6));
    p.fill(x0 + W - c, y0, c, c, part(7));
    p.fill(x0, y0 + H - c, c, c, part(4));
    p.fill(x0 + W - c, y0 + H - c, c, c, part(5));
    p.fill(x0 + c, y0, W - 2 * c, c, part(3));
    p.fill(x0 + c, y0 + H - c, W - 2 * c, c, part(0));
    p.fill(x0, y0 + c, c, H - 2 * c, part(1));
    p.fill(x0 + W - c, y0 + c, c, H - 2 * c, part(2));
    // An empty string means that the window matches the painter's picture.
    EXPECT_EQ(p.compare(w), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, FrameScaleTest, testing::Values(1.0, 1.5, 2.0));

TEST_F(PanelsTest, CornersWiderThanTheFrameShrinkByHalfTheExcessEach)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" width="12" height="30"
                color="frame" has-borders="true"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    // Left corners 10 px, right corners 6 px wide (at scale 1).
    std::vector<SolidImage> images = frameImages();
    // Images 6 and 4 form the left column, 5 and 7 the right one. At set scale 2 their 20 and 12
    // pixels become 10 and 6 in the window.
    images[6].width = images[4].width = 20;
    images[5].width = images[7].width = 12;
    w.setImages("f", solidSet(images));
    auto* f = w.as<CFrame>("f");
    // Lays out the parts; the clips are read only afterwards.
    ASSERT_TRUE(f->prepareFrame());
    EXPECT_TRUE(f->isFrameDrawable());
    EXPECT_EQ(requested(f, f->partClip(0, 0)).x, 10);
    // The corners want 10 + 6 = 16 pixels but the frame has 12. Each side gives up half of the
    // excess of 4, which leaves 8 and 4. The right column then starts at 10 + 8 = 18 and ends at
    // 22, exactly the right edge of the frame.
    EXPECT_EQ(requested(f, f->partClip(0, 0)).width, 8);
    EXPECT_EQ(requested(f, f->partClip(2, 1)).x, 18);
    EXPECT_EQ(requested(f, f->partClip(2, 1)).width, 4);
    // The first argument of partClip is the column, the second the row. With no room left between
    // the corners, the middle column is empty in all three rows, in height as well as width.
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_EQ(requested(f, f->partClip(1, r)).width, 0) << r;
        EXPECT_EQ(requested(f, f->partClip(1, r)).height, 0) << r;
    }
}

struct GapCase
{
    const char* name;
    // An empty string leaves out both the view and the path-caption attribute. That differs from a
    // caption that exists but has an empty title, though both must leave the edge whole.
    const char* captionAttrs; // empty: no caption view named
    bool split;
};

class FrameGapTest : public PanelsTest, public testing::WithParamInterface<GapCase>
{
};

TEST_P(FrameGapTest, ATitledCaptionSplitsTheTopEdge)
{
    const GapCase& c = GetParam();
    // A 208-unit frame with 4-unit corners: a 200-pixel top edge at scale 1.
    std::string body = std::string(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L20 T20"
        width="208" height="50" color="frame" has-borders="true" has-center="true")") +
                       (*c.captionAttrs ? R"( path-caption="ui.root.cap")" : "") + "/>";
    if (*c.captionAttrs)
        body += std::string(R"(<ui:view _name="cap" placement="overlay" outer-border="L94 T16" width="60"
            height="8" )") +
                c.captionAttrs + "/>";
    Window w(body, 1.0, 300, 100);
    ASSERT_TRUE(w.win);
    w.setImages("f", solidSet(frameImages()));
    w.paintAll();
    w.savePng(std::string("frame-gap-") + c.name);
    auto* f = w.as<CFrame>("f");
    // A split top edge uses two clips: column 1 is the piece left of the gap, column 3 the piece
    // right of it. Without a split, column 1 takes the whole edge and column 3 has no width.
    const CPixelRect& left = requested(f, f->partClip(1, 0));
    const CPixelRect& right = requested(f, f->partClip(3, 0));
    EXPECT_EQ(left.x, 24);
    if (c.split)
    {
        // The edge starts at 20 + 4 = 24. The caption covers x 94 to 153, which is 70 to 129
        // counted from there, and the gap runs from 65 to 134, so 5 pixels stay free on each side.
        // The pieces add up: 65 + 70 + 65 = 200.
        EXPECT_EQ(left.width, 65);
        EXPECT_EQ(right.x, 24 + 135);
        EXPECT_EQ(right.width, 65);
        // The hole shows what lies beneath (nothing is drawn there but the root).
        const Rgb edge = w.rampColour("frame", valueOf(3));
        // Row 21 lies within the top edge, rows 20 to 23. The four columns are the last and first
        // pixels on either side of both ends of the gap, so an error of one pixel shows.
        EXPECT_EQ(w.at(24 + 64, 21), edge);
        EXPECT_EQ(w.at(24 + 65, 21), (Rgb{10, 20, 30}));
        EXPECT_EQ(w.at(24 + 134, 21), (Rgb{10, 20, 30}));
        EXPECT_EQ(w.at(24 + 135, 21), edge);
    }
    else
    {
        EXPECT_EQ(left.width, 200);
        EXPECT_EQ(right.width, 0);
        // This column would lie inside the gap if the edge were split.
        EXPECT_EQ(w.at(24 + 100, 21), w.rampColour("frame", valueOf(3)));
    }
}

INSTANTIATE_TEST_SUITE_P(Captions, FrameGapTest,
                         testing::Values(GapCase{"titled", R"(title="Gain")", true},
                                         GapCase{"untitled", R"(title="")", false},
                                         GapCase{"none", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelsTest, ATitleChangeOfTheCaptionReopensTheLayout)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L20 T20" width="208" height="50"
                color="frame" has-borders="true" path-caption="ui.root.cap"/>
             <ui:view _name="cap" placement="overlay" outer-border="L94 T16" width="60" height="8"/>)",
             1.0, 300, 100);
    ASSERT_TRUE(w.win);
    w.setImages("f", solidSet(frameImages()));
    auto* f = w.as<CFrame>("f");
    ASSERT_TRUE(f->prepareFrame());
    EXPECT_EQ(requested(f, f->partClip(1, 0)).width, 200);
    // The caption is a plain view here, so the test sends the notice itself after setting the
    // title. The title has to be set first, as the new layout depends on it, and the second
    // prepareFrame then finds the gap.
    ASSERT_EQ(w.v("cap")->setAttr(CString("title"), CString("Gain"), true), nullptr);
    ASSERT_EQ(w.v("cap")->sendEvent(CString("title-changed"), false), nullptr);
    ASSERT_TRUE(f->prepareFrame());
    EXPECT_EQ(requested(f, f->partClip(1, 0)).width, 65);
}

TEST_F(PanelsTest, CornersOnlyDrawsTheCornersAndTheFill)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" width="60" height="40"
                color="frame" has-corners-only="true" has-center="true"/>)",
             2.0);
    ASSERT_TRUE(w.win);
    w.setImages("f", solidSet(frameImages()));
    w.paintAll();
    w.savePng("frame-corners-only");
    Painter p(w.pixelW, w.pixelH, {10, 20, 30});
    auto part = [&](int image)
    {
        return w.rampColour("frame", valueOf(image));
    };
    // At scale 2 the frame is 120 x 80 at (20, 20) with corners of 8, so the centre measures 104 x
    // 64 from (28, 28). No edge is filled in the expected picture: the root must show between the
    // corners.
    p.fill(28, 28, 104, 64, part(5));
    p.fill(20, 20, 8, 8, part(6));
    p.fill(132, 20, 8, 8, part(7));
    p.fill(20, 92, 8, 8, part(4));
    p.fill(132, 92, 8, 8, part(5));
    EXPECT_EQ(p.compare(w), "");
}

TEST_F(PanelsTest, ATexturedCentreTilesImage8FromTheOffsetAndIgnoresHasCenter)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" width="60" height="40"
                color="frame" has-borders="true" has-center="true" is-textured-background="true"
                textured-background-offset-x="3"/>)",
             2.0);
    ASSERT_TRUE(w.win);
    std::vector<SolidImage> images = frameImages();
    images[8] = {16, 16, valueOf(8), 0, 4}; // 16 px tiles, the first 4 columns opaque
    w.setImages("f", solidSet(images));
    w.paintAll();
    w.savePng("frame-textured");
    const Rgb texture = w.rampColour("frame", valueOf(8)), root{10, 20, 30};
    // The centre spans x 28..131, y 28..91; tiles start at 28 + 6.
    for (int x = 28; x < 132; ++x)
    {
        // The remainder of a negative number is negative in C++, so 16 is added before the second
        // one. Column 28 gives -6, then 10, and shows the root; column 34 gives 0 and starts a
        // tile. Seeing the root between the opaque columns also proves that the plain fill was
        // left out.
        const int phase = ((x - 34) % 16 + 16) % 16;
        EXPECT_EQ(w.at(x, 40), phase < 4 ? texture : root) << x;
    }
}

TEST_F(PanelsTest, AFrameBelowATenthOfAPixelOrOnAFixedRectangleDrawsNothingFramed)
{
    // The first frame is 0.05 pixels wide at scale 1; the second has a normal size and differs
    // only by its fixed flag.
    for (const char* attrs :
         {R"(width="0.05" height="40")", R"(width="60" height="40" is-fixed-frame="true")"})
    {
        Window w(
            std::string(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" color="frame"
                    has-borders="true" has-center="true" )") +
                attrs + "/>",
            1.0);
        ASSERT_TRUE(w.win);
        w.setImages("f", solidSet(frameImages()));
        w.paintAll();
        EXPECT_FALSE(w.as<CFrame>("f")->isFrameDrawable()) << attrs;
        // A painter without a single fill holds just the root colour, so any pixel drawn by the
        // frame would show up.
        EXPECT_EQ(Painter(w.pixelW, w.pixelH, {10, 20, 30}).compare(w), "") << attrs;
    }
}

TEST_F(PanelsTest, OpaqueOnlyAboveNinetyNinePerCentOpacity)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" width="60" height="40" color="frame"/>)", 1.0);
    ASSERT_TRUE(w.win);
    w.setImages("f", solidSet(frameImages()));
    auto* f = w.as<CFrame>("f");
    auto* palette = dynamic_cast<CPanelPalette*>(w.e.ui->findObject(".palette"));
    // The test changes the palette's colour object directly, so the opacity reaches the frame
    // without any attribute being set.
    CColor* colour = palette->getColor(CString("frame"), 0.0);
    // The limit is strict: 0.995 still counts as opaque, 0.99 exactly does not, and there is no
    // level in between.
    for (auto [opacity, level] : {std::pair{1.0, 1.0}, {0.995, 1.0}, {0.99, 0.0}, {0.5, 0.0}})
    {
        colour->opacity = opacity;
        // Has to run after each change, before the level is read.
        ASSERT_TRUE(f->prepareFrame());
        EXPECT_EQ(f->getOpaqueLevel(), level) << opacity;
    }
}

TEST_F(PanelsTest, AnUnframedFrameWithoutImage5IsLeftOut)
{
    Window w(R"(<ui:frame-base _name="f" placement="overlay" width="60" height="40" color="frame"/>)", 1.0);
    ASSERT_TRUE(w.win);
    std::vector<SolidImage> images = frameImages();
    // Neither borders nor a centre are asked for, so the frame depends on image 5 alone; a width
    // of zero makes it count as absent, and prepareFrame reports that there is nothing to draw.
    images[5].width = 0;
    w.setImages("f", solidSet(images));
    EXPECT_FALSE(w.as<CFrame>("f")->prepareFrame());
}

TEST_F(PanelsTest, ADisabledFrameDrawsInTheDisabledColourAndSlot1TakesTheSecondLayerColour)
{
    // Entered before the windows are built, because the disabled run looks this colour up by name.
    CPanelPalette::table["Disabled"] = {90, 90, 200};
    for (bool disabled : {true, false})
    {
        Window w(std::string(R"(<ui:frame-base _name="f" placement="overlay" outer-border="L10 T10" width="60"
                    height="40" color="frame" has-borders="true" has-center="true" second-layer-color="other")") +
                     (disabled ? R"( is-disabled="true")" : "") + "/>",
                 1.0);
        ASSERT_TRUE(w.win);
        std::vector<SolidImage> images = frameImages();
        images[6].colorIndex = 1; // the top-left corner in colour slot 1
        w.setImages("f", solidSet(images));
        w.paintAll();
        // While enabled, slot 0 uses the frame colour and slot 1 the second layer colour. The
        // disabled colour replaces both, so the corner no longer stands out by its colour, only by
        // its value.
        const std::string corner = disabled ? "Disabled" : "other", rest = disabled ? "Disabled" : "frame";
        // At scale 1 the corner covers pixels 10 to 13, so (11, 11) lies in image 6, (40, 11) on
        // the top edge and (40, 30) in the fill.
        EXPECT_EQ(w.at(11, 11), w.rampColour(corner, valueOf(6))) << disabled;
        EXPECT_EQ(w.at(40, 11), w.rampColour(rest, valueOf(3))) << disabled;
        EXPECT_EQ(w.at(40, 30), w.rampColour(rest, valueOf(5))) << disabled;
    }
}

} // namespace
