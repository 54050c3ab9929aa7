// The curve editor's display list: which images, overlays and strokes a
// frame holds, at which positions and opacities, and the colour-set name it
// leaves behind.
#include "CurveEditorFixture.h"

#include "UI/Views/CViewColors.h"

#include <cstring>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// One image in a form that vectors can compare. The opacities are compared exactly, which works
// because 0.25, 0.5 and 1.0 have exact binary values.
struct Item
{
    int image;
    double opacity;
    int x;
    int y;
    // Memberwise comparison, so image, opacity and both pixels must all match.
    bool operator==(const Item&) const = default;
};

class DrawListTest : public CurveEditorTestBase
{
protected:
    void open(const std::string& layers, const std::string& csAttrs, double scale)
    {
        // No view size is passed, so expected positions are worked out with at() from the actual
        // plot rectangle instead of being written as numbers.
        ASSERT_EQ(editor.open(w, layers, 1.0, csAttrs), "");
        cs = editor.cs;
        ASSERT_EQ(editor.layout(scale), "");
        cs->updatePlotRect();
        ASSERT_EQ(chainText(cs->updatePointViews()), "");
        // The band layer's key is in force from the first frame on.
        cs->switchSelection();
    }
    // Keeps the order of the draw list, so comparing the result also checks what is painted over
    // what. Fills and strokes are left out and have to be checked separately.
    std::vector<Item> images()
    {
        std::vector<Item> out;
        for (int i = 0; i < cs->drawList.drawItems.count(); ++i)
            if (cs->drawList.drawItems[i].kind == CControlSurfaceDrawItem::kImage)
                out.push_back({cs->drawList.drawItems[i].imageIndex, cs->drawList.drawItems[i].opacity,
                               cs->drawList.drawItems[i].position[0], cs->drawList.drawItems[i].position[1]});
        return out;
    }
    // The window pixel of a normalised position, as the plot maps it.
    Item at(int image, double opacity, double px, double py)
    {
        const CAreaRect& a = cs->lastTotalArea();
        // x spans the plot width less one, y the full height and is flipped, as in the point
        // views.
        const double x = px * (cs->displayModel.plotRect[2] - 1) + cs->displayModel.plotRect[0];
        const double y = (1 - py) * cs->displayModel.plotRect[3] + cs->displayModel.plotRect[1];
        // Rounds twice, first to 1/128 pixel and then to a whole pixel, and the order matters near
        // a half: 33.4999 becomes 33.5 and then 34, where rounding once would give 33.
        return {image, opacity, int(std::lround(a.x + std::round(x * 128) / 128)),
                int(std::lround(a.y + std::round(y * 128) / 128))};
    }
};

class DrawScaleTest : public DrawListTest, public testing::WithParamInterface<double>
{
};

TEST_P(DrawScaleTest, PointsOverlaysAndOpacities)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true">
              <ui:cs-point x="0.25" y="0.5"/><ui:cs-point x="0.5" y="0.75"/>
              <ui:cs-point x="0.75" y="0.25" kind="anchor"/></ui:control-surface-layer>)",
         "", GetParam());
    CControlSurfacePoint& out = cs->layer(1)->pointAt(1);
    // Only rawX leaves the range. x stays at 0.5, so the point is expected at its old place, and
    // the views must be rebuilt for the range mark to change.
    out.rawX = 1.5; // beyond the axis: half opacity
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    CControlSurfaceSelection* sel = cs->currentSelection();
    sel->add(CPointRef{1, 0}, true);
    sel->add(CPointRef{1, 2}, true);
    sel->currentPoint = CPointRef{1, 2};
    ASSERT_TRUE(cs->prepareDraw());
    // All points come first, then the overlays of the selected ones, so no point covers an
    // overlay. Image 10 marks the selected plain point at half opacity; image 70 marks the
    // selected anchor, which is also the current point, at full opacity.
    const std::vector<Item> expected = {
        at(0, 1.0, 0.25, 0.5),  at(0, 0.5, 0.5, 0.75),   at(30, 1.0, 0.75, 0.25),
        at(10, 0.5, 0.25, 0.5), at(70, 1.0, 0.75, 0.25),
    };
    EXPECT_EQ(images(), expected);
    // The anchor's vertical line.
    int fills = 0;
    for (int i = 0; i < cs->drawList.drawItems.count(); ++i)
        fills += cs->drawList.drawItems[i].kind == CControlSurfaceDrawItem::kAreaFill;
    EXPECT_EQ(fills, 1);
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawScaleTest, testing::Values(1.0, 1.5, 2.0));

TEST_F(DrawListTest, InactiveLayerAndBandHiding)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true">
              <ui:cs-point x="0.25" y="0.5"/><ui:cs-point x="0.5" y="0.5"/></ui:control-surface-layer>)",
         R"(is-band-hiding-enabled="true")", 1.0);
    // Set after the views were built and without rebuilding them: prepareDraw reads the flag
    // itself.
    cs->layer(1)->hasInactiveParam = 1;
    // Selected before the layer went inactive: add refuses inactive layers.
    cs->currentSelection()->points.add(CPointRef{1, 1});
    ASSERT_TRUE(cs->prepareDraw());
    // Band hiding gives the selected point image 300 instead of 0, and overlay 310 instead of 10.
    // The inactive layer dims both points to 0.25, but the overlay keeps its 0.5.
    const std::vector<Item> expected = {at(0, 0.25, 0.25, 0.5), at(300, 0.25, 0.5, 0.5),
                                        at(310, 0.5, 0.5, 0.5)};
    EXPECT_EQ(images(), expected);
}

TEST_F(DrawListTest, SliderModeDrawsBarsAndKnobsOnly)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true" point-count="2" is-balanced="true"/>)",
         R"(is-slider-mode="true" is-crosshair-shown="true")", 1.0);
    // Shadows must be enabled for 205 to show up. It is expected once, before knob 200 of slider
    // 0; the selected slider 1 gets knob 201.
    cs->modes.uiStyleShadowHidden = false;
    cs->currentSelection()->add(CPointRef{1, 1}, true);
    ASSERT_TRUE(cs->prepareDraw());
    std::vector<int> indices;
    // Only the image numbers and their order are compared here, not positions or opacities.
    for (const Item& i : images())
        indices.push_back(i.image);
    // Bars of both sliders, then the shadow and knob of the unselected one and
    // the selected knob without a shadow.
    const std::vector<int> expected = {202, 203, 204, 202, 203, 204, 205, 200, 201};
    EXPECT_EQ(indices, expected);
}

TEST_F(DrawListTest, NothingToPaintAndTheColourSetIsRestored)
{
    open("", "", 1.0);
    // With no layers and no bands there is nothing to paint, which prepareDraw reports by
    // returning false.
    EXPECT_FALSE(cs->prepareDraw());
    editor.close();
    ASSERT_EQ(editor.open(w,
                          R"(<ui:control-surface-layer _name="l" is-editable="true" is-drag-segments="true">
              <ui:cs-point x="0.25" y="0.5"/><ui:cs-point x="0.5" y="0.5"/></ui:control-surface-layer>)",
                          1.0, R"(is-draw-segments="true" brush-size-segment="2")"),
              "");
    // The surface pointer from the first open belongs to the closed editor, so it is fetched again
    // before any further use.
    cs = editor.cs;
    ASSERT_EQ(editor.layout(1.0), "");
    cs->updatePlotRect();
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    ASSERT_NE(cs->colors(), nullptr);
    // Held as a value, not a reference; otherwise the comparison below would check the name
    // against itself.
    const CString before = cs->colors()->colorName;
    ASSERT_TRUE(cs->prepareDraw());
    EXPECT_EQ(cs->colors()->colorName, before);
    ASSERT_GE(cs->drawList.drawItems.count(), 1);
    // The segment stroke comes first in the list, beneath the points it joins.
    EXPECT_EQ(cs->drawList.drawItems[0].kind, uint32_t(CControlSurfaceDrawItem::kStroke));
}

} // namespace

namespace
{

// Both points share y = 0.5 and the layer is editable, so the tests below can select either of
// them.
const char* const kTwoPoints = R"(<ui:control-surface-layer _name="l" is-editable="true">
              <ui:cs-point x="0.25" y="0.5"/><ui:cs-point x="0.5" y="0.5"/></ui:control-surface-layer>)";

TEST_F(DrawListTest, CrosshairLinesComeFirstUnlessPanning)
{
    open(kTwoPoints, R"(is-crosshair-shown="true")", 1.0);
    ASSERT_TRUE(cs->prepareDraw());
    ASSERT_GE(cs->drawList.drawItems.count(), 2);
    // The two lines are fills, each limited to its own clip, and stand before everything else so
    // that the points are painted over them.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(cs->drawList.drawItems[i].kind, uint32_t(CControlSurfaceDrawItem::kAreaFill));
        EXPECT_EQ(cs->drawList.drawItems[i].clipIndex, cs->displayModel.crosshairClips[i]);
    }
    cs->gestureState.isPanning = 1;
    // Each prepareDraw builds the list anew. If it appended, the fills of the first call would
    // still be found here.
    ASSERT_TRUE(cs->prepareDraw());
    for (int i = 0; i < cs->drawList.drawItems.count(); ++i)
        EXPECT_NE(cs->drawList.drawItems[i].kind, uint32_t(CControlSurfaceDrawItem::kAreaFill));
}

TEST_F(DrawListTest, DraggingWithBandHidingShowsOnlyTheEmphasisedPoints)
{
    open(kTwoPoints, R"(is-band-hiding-enabled="true")", 1.0);
    cs->currentSelection()->add(CPointRef{1, 1}, true);
    cs->dragState.isPointDragActive = 1;
    ASSERT_TRUE(cs->prepareDraw());
    // During the drag the unselected point disappears and the selected one loses its overlay,
    // leaving image 300 at full opacity.
    const std::vector<Item> expected = {at(300, 1.0, 0.5, 0.5)};
    EXPECT_EQ(images(), expected);
    // A rubber band lifts it: every point again, with the overlays.
    cs->selectionArea.isSelectionArea = 1;
    ASSERT_TRUE(cs->prepareDraw());
    // Two points and the overlay of the selected one make 3, and the four edges of the rubber band
    // add 4. The band's fill is not an image, so it is not counted.
    EXPECT_EQ(images().size(), size_t(3 + 4));
}

TEST_F(DrawListTest, TheSweptPointAndFreeformLayersAreLeftOut)
{
    open(kTwoPoints, "", 1.0);
    // Selected as well, so the result below also shows that a swept point loses its overlay along
    // with its image.
    cs->currentSelection()->add(CPointRef{1, 0}, true);
    cs->sweep.mainPoint = CPointRef{1, 0};
    cs->sweep.tempPoints[0] = CPointRef{1, 0};
    ASSERT_TRUE(cs->prepareDraw());
    const std::vector<Item> swept = {at(0, 1.0, 0.5, 0.5)};
    EXPECT_EQ(images(), swept);
    // Both sweep fields are reset first, so that the empty result below is due to the freeform
    // flag alone.
    cs->sweep.mainPoint = CPointRef{};
    cs->sweep.tempPoints.clear();
    cs->layer(1)->isFreeformDrawing = 1;
    ASSERT_TRUE(cs->prepareDraw());
    EXPECT_TRUE(images().empty());
}

class RubberBandScaleTest : public DrawListTest, public testing::WithParamInterface<double>
{
};

// The rubber band covers the pixels the pointer went over, whatever the
// window's scale: from the press at (10, 20) to the pointer at (110, 70),
// the pixel under the pointer included.
TEST_P(RubberBandScaleTest, TheAreaCoversThePixelsThePointerSpanned)
{
    open(kTwoPoints, "", GetParam());
    cs->selectionArea.selectionAreaStart[0] = 10.0;
    cs->selectionArea.selectionAreaStart[1] = 20.0;
    ASSERT_EQ(chainText(cs->updateSelectionArea(110.0, 70.0)), "");
    const CAreaRect& total = cs->viewArea()->totalArea();
    const CPixelRect r = cs->clip(cs->selectionArea.selectionAreaClip)->requestedArea;
    EXPECT_EQ(r.x, int32_t(std::lround(total.x)) + 10);
    EXPECT_EQ(r.y, int32_t(std::lround(total.y)) + 20);
    // From 10 to 110 with the pointer's pixel included is 110 - 10 + 1 = 101, and from 20 to 70 it
    // is 51.
    EXPECT_EQ(r.width, 101);
    EXPECT_EQ(r.height, 51);
    // Dragged up and to the left: the same area from the other corner.
    cs->selectionArea.selectionAreaStart[0] = 110.0;
    cs->selectionArea.selectionAreaStart[1] = 70.0;
    ASSERT_EQ(chainText(cs->updateSelectionArea(10.0, 20.0)), "");
    const CPixelRect back = cs->clip(cs->selectionArea.selectionAreaClip)->requestedArea;
    EXPECT_EQ(back.x, int32_t(std::lround(total.x)) + 10);
    // Dragging back, the pointer's pixel is the top left corner and is already covered, so nothing
    // is added: 110 - 10 = 100, and 70 - 20 = 50 in height. The pixel of the press is left out.
    EXPECT_EQ(back.width, 100);
    EXPECT_EQ(back.height, 50);
}

INSTANTIATE_TEST_SUITE_P(Scales, RubberBandScaleTest, testing::Values(1.0, 1.5, 2.0),
                         [](const testing::TestParamInfo<double>& i)
                         { return "x" + std::to_string(int(i.param * 10)); });

TEST_F(DrawListTest, RubberBandIsAFillAndFourTiledEdges)
{
    open(kTwoPoints, "", 1.0);
    cs->selectionArea.isSelectionArea = 1;
    const int32_t edges[4][2] = {{3, 4}, {3, 40}, {3, 4}, {90, 4}};
    // Copies all eight numbers at once, which relies on selectionAreaEdges having the same layout
    // of four pairs of 32-bit integers.
    std::memcpy(cs->selectionArea.selectionAreaEdges, edges, sizeof edges);
    ASSERT_TRUE(cs->prepareDraw());
    const int n = cs->drawList.drawItems.count();
    ASSERT_GE(n, 5);
    // The band is the last thing in the list, above the points: its fill first, then the four
    // edges, hence the positions counted back from the end.
    EXPECT_EQ(cs->drawList.drawItems[n - 5].kind, uint32_t(CControlSurfaceDrawItem::kAreaFill));
    EXPECT_EQ(cs->drawList.drawItems[n - 5].clipIndex, cs->selectionArea.selectionAreaClip);
    // The first two edges run horizontally, using image 50 tiled along x; the other two run
    // vertically, using image 60 tiled along y.
    const int images[4] = {50, 50, 60, 60};
    for (int e = 0; e < 4; ++e)
    {
        const CControlSurfaceDrawItem& item = cs->drawList.drawItems[n - 4 + e];
        EXPECT_EQ(item.imageIndex, images[e]) << e;
        EXPECT_EQ(item.clipIndex, cs->selectionArea.selectionAreaClip) << e;
        EXPECT_EQ(item.isTiledX, e < 2) << e;
        EXPECT_EQ(item.isTiledY, e >= 2) << e;
        EXPECT_EQ(item.position[0], edges[e][0]) << e;
        EXPECT_EQ(item.position[1], edges[e][1]) << e;
    }
}

TEST_F(DrawListTest, SimpleXYPaintsNothingWhileSweeping)
{
    open(kTwoPoints, R"(is-simple-xy-param-mode="true")", 1.0);
    // Shows that this setup does paint while nothing is swept, so the false below comes from the
    // sweep.
    EXPECT_TRUE(cs->prepareDraw());
    // One swept point suppresses the whole frame in this mode, whereas in the plain mode above it
    // removes just that point.
    cs->sweep.tempPoints[0] = CPointRef{1, 0};
    EXPECT_FALSE(cs->prepareDraw());
}

} // namespace
