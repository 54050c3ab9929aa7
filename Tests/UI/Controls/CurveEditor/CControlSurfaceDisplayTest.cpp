// The curve editor's display model and hit tests: plot rectangle, shown
// points, sliders and segments laid out from the layer records, and the hit
// rules over them.
#include "CurveEditorFixture.h"

#include "Audio/Params/CAudioParam.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

#include <cmath>
#include <memory>

using namespace zun;
using namespace zuntest;

namespace
{

// Point 16 x 16, anchor 20 x 20, slider knobs 20 x 10 (both kinds), bar ends 6 x 6.
std::unique_ptr<CImageSet> pointImages()
{
    auto set = std::make_unique<CImageSet>();
    set->setImage(0, box(16, 16));
    set->setImage(30, box(20, 20));
    // In each set, base is the knob and base + 2 and base + 4 are the bar ends. The knob's 20 x 10
    // decides the plot insets that SliderInsetsFromTheKnobs expects, so changing it here changes
    // those numbers.
    for (int base : {100, 200})
    {
        set->setImage(base, box(20, 10));
        set->setImage(base + 2, box(6, 6));
        set->setImage(base + 4, box(6, 6));
    }
    return set;
}

class DisplayTest : public CurveEditorTestBase
{
protected:
    // The default 201 x 101 view gives round positions: x runs over the width less one, 0 to 200,
    // while y runs over the full height, 0 to 101. A failed ASSERT in here returns from this
    // helper, not from the test that called it.
    void open(const std::string& layers, const std::string& csAttrs = "", double scale = 1.0, int width = 201,
              int height = 101)
    {
        ASSERT_EQ(editor.open(w, layers, 1.0, csAttrs, width, height), "");
        cs = editor.cs;
        images = pointImages();
        // The surface is handed a raw pointer. Ownership stays in the images member, so the set
        // outlives this function.
        cs->setImageSet(images.get());
        ASSERT_EQ(editor.layout(scale), "");
        // The plot rectangle has to be current before the point views are built, because the shown
        // positions are computed from it.
        cs->updatePlotRect();
        ASSERT_EQ(chainText(cs->updatePointViews()), "");
    }
    // Searches the shown points by reference and returns nullptr when the point is not shown. The
    // result points into displayPoints, so fetch it again after another updatePointViews, as
    // RangeTest does.
    const CControlSurfaceDisplayPoint* shown(int layer, int point)
    {
        for (int i = 0; i < cs->displayModel.displayPoints.count(); ++i)
            if (cs->displayModel.displayPoints[i].ref == CPointRef{layer, point})
                return &cs->displayModel.displayPoints[i];
        return nullptr;
    }

    std::unique_ptr<CImageSet> images;
};

TEST_F(DisplayTest, CornersOfThePlot)
{
    // Layers from the markup are numbered from 1; layer 0 is the band layer, which the gains test
    // below reads.
    open(R"(<ui:control-surface-layer _name="l" is-editable="true">
              <ui:cs-point x="1" y="0"/><ui:cs-point x="0" y="1"/></ui:control-surface-layer>)");
    EXPECT_EQ(cs->displayModel.plotRect[0], 0.0);
    EXPECT_EQ(cs->displayModel.plotRect[2], 201.0);
    EXPECT_EQ(cs->displayModel.plotRect[3], 101.0);
    const CControlSurfaceDisplayPoint* right = shown(1, 0);
    ASSERT_NE(right, nullptr);
    // x = 1 maps to 1 * (201 - 1) = 200. y = 0 maps to (1 - 0) * 101 = 101, the bottom edge,
    // because the y axis points up while pixels count down.
    EXPECT_EQ(right->x, 200.0);
    EXPECT_EQ(right->y, 101.0);
    EXPECT_TRUE(right->isInRange);
    const CControlSurfaceDisplayPoint* left = shown(1, 1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->x, 0.0);
    EXPECT_EQ(left->y, 0.0);
    // Hit rectangle: the 16-pixel image at 0.85, centred.
    EXPECT_DOUBLE_EQ(right->hitRect[2], 16 * 0.85);
    // The hit rectangle is 13.6 wide, so its left edge lies at 200 - 6.8 = 193.2.
    EXPECT_DOUBLE_EQ(right->hitRect[0], 200.0 - 16 * 0.85 / 2);
}

// Gains the gain parameter's converter cannot normalise (its plain values are
// amplitude factors, so negative ones have no place on the axis): the points
// still land on the plot, at its bottom, and nothing else moves.
TEST_F(DisplayTest, GainsWithoutANormalisedValueSitAtTheBottom)
{
    w.set("eq.band-count", 4.0);
    // Points 1 and 3 get the negative gains. Factor 6 is about 15.56 dB, which lands at (15.56 +
    // 24) / 48 = 0.824; factor 4 is about 12.04 dB and lands at 0.751.
    for (const auto& [name, values] :
         {std::pair<const char*, std::vector<double>>{"eq.freq", {60, 400, 2500, 9000}},
          {"eq.gain", {6, -9, 4, -3}}})
        setAudioItems(w, name, 0, 0, values);
    // The values are delivered before the editor opens, so the layout made by open is the one
    // checked below.
    editor.deliver();
    open("");
    CControlSurfaceLayerData* data = cs->layer(0);
    ASSERT_EQ(data->pointCount, 4);
    for (int i : {1, 3})
    {
        // Both the unclamped and the clamped value must be 0, so the fallback happens before
        // clamping and is not a product of it.
        EXPECT_EQ(data->pointAt(i).rawY, 0.0) << i;
        EXPECT_EQ(data->pointAt(i).y, 0.0) << i;
        const CControlSurfaceDisplayPoint* d = shown(0, i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->y, cs->displayModel.plotRect[1] + cs->displayModel.plotRect[3]) << i;
    }
    // Factors 6 and 4 are 20 log10 of them in dB on the -24 .. 24 dB axis.
    for (auto [i, factor] : {std::pair{0, 6.0}, {2, 4.0}})
        EXPECT_NEAR(data->pointAt(i).y, (20.0 * std::log10(factor) - kGainMin) / (kGainMax - kGainMin), 1e-6)
            << i;
    // The frequencies are untouched by the gains.
    EXPECT_NEAR(data->pointAt(1).x, std::log(400.0 / kFreqMin) / std::log(kFreqMax / kFreqMin), 1e-6);
}

// One unclamped position and whether the shown point must count as in range.
struct RangeCase
{
    double rawX;
    bool inRange;
};

class RangeTest : public DisplayTest, public testing::WithParamInterface<RangeCase>
{
};

TEST_P(RangeTest, OutOfRangeIsMarkedButClamped)
{
    open(R"(<ui:control-surface-layer _name="l"><ui:cs-point x="0.5" y="0.5"/></ui:control-surface-layer>)");
    // The point is edited directly, bypassing any parameter. The views hold results computed from
    // it, so they have to be rebuilt before they are read.
    CControlSurfacePoint& p = cs->layer(1)->pointAt(0);
    p.rawX = GetParam().rawX;
    // Keeps the pair consistent: rawX holds what was asked for, x the same value limited to 0 ..
    // 1. For 1.5, x becomes 1.0 and the point is shown at 200.
    p.x = std::fmin(std::fmax(p.rawX, 0.0), 1.0);
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    const CControlSurfaceDisplayPoint* d = shown(1, 0);
    ASSERT_NE(d, nullptr);
    // The range mark has to come from rawX, since x is already clamped and would be in range in
    // every case.
    EXPECT_EQ(bool(d->isInRange), GetParam().inRange);
    EXPECT_GE(d->x, 0.0);
    EXPECT_LE(d->x, 200.0);
}

// Each end tolerates an overshoot of just under 1e-5: 1.000009 and -0.9e-5 pass, while 1.00001 and
// -1e-5 are already outside.
INSTANTIATE_TEST_SUITE_P(Edges, RangeTest,
                         testing::Values(RangeCase{1.00001, false}, RangeCase{1.000009, true},
                                         RangeCase{-1e-5, false}, RangeCase{-0.9e-5, true},
                                         RangeCase{1.5, false}, RangeCase{0.0, true}));

struct AnchorCase
{
    double scale;
};

class AnchorTest : public DisplayTest, public testing::WithParamInterface<double>
{
};

TEST_P(AnchorTest, FixedAnchorSitsFifteenPixelsAboveTheBottom)
{
    open(R"(<ui:control-surface-layer _name="l" kind="anchor">
              <ui:cs-point x="0.5" y="0.9" kind="anchor" is-fixed-y="true"/></ui:control-surface-layer>)",
         "", GetParam());
    const CControlSurfaceDisplayPoint* d = shown(1, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isAnchor);
    // The fixed y overrides the 0.9 in the markup. At scale 1 the anchor sits at 101 - 15 = 86,
    // where 0.9 would have put it at 10.1. The 15 pixels grow with the scale.
    EXPECT_DOUBLE_EQ(d->y, cs->displayModel.plotRect[1] + cs->displayModel.plotRect[3] - 15.0 * GetParam());
    // The anchor image at 0.85 and 0.7.
    EXPECT_NEAR(d->hitRect[2], std::trunc(20 * GetParam()) * 0.85 * 0.7, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Scales, AnchorTest, testing::Values(1.0, 1.5, 2.0));

TEST_F(DisplayTest, SimpleXYEndPointsGrow)
{
    open(R"(<ui:control-surface-layer _name="l" is-sorted="true">
              <ui:cs-point x="0.2"/><ui:cs-point x="0.5"/><ui:cs-point x="0.8"/></ui:control-surface-layer>)",
         R"(is-simple-xy-param-mode="true")");
    ASSERT_NE(shown(1, 0), nullptr);
    // The first and last points of the layer are end points and get a hit rectangle 1.3 times as
    // large, 17.68 instead of 13.6. The middle one keeps the plain size.
    EXPECT_TRUE(shown(1, 0)->isEndPoint);
    EXPECT_FALSE(shown(1, 1)->isEndPoint);
    EXPECT_TRUE(shown(1, 2)->isEndPoint);
    EXPECT_DOUBLE_EQ(shown(1, 0)->hitRect[2], 16 * 0.85 * 1.3);
    EXPECT_DOUBLE_EQ(shown(1, 1)->hitRect[2], 16 * 0.85);
}

TEST_F(DisplayTest, SliderInsetsFromTheKnobs)
{
    open(R"(<ui:control-surface-layer _name="a" is-editable="true" point-count="2"/>
            <ui:control-surface-layer _name="b" is-editable="true" point-count="2"/>)",
         R"(is-slider-mode="true")");
    // The plot shrinks by half a knob on every side, so a knob at either end still fits in the
    // view: 20 / 2 = 10 and 10 / 2 = 5, leaving 201 - 20 = 181 by 101 - 10 = 91.
    EXPECT_EQ(cs->displayModel.plotRect[0], 10.0);
    EXPECT_EQ(cs->displayModel.plotRect[1], 5.0);
    EXPECT_EQ(cs->displayModel.plotRect[2], 181.0);
    EXPECT_EQ(cs->displayModel.plotRect[3], 91.0);
    // Two layers of two points each, one slider per point.
    ASSERT_EQ(cs->displayModel.sliderCount, 4);
    // A horizontal slider's band spans the plot width around the knob's row.
    const CControlSurfaceSlider& s = cs->displayModel.sliders[0];
    EXPECT_EQ(s.rect[0], 10.0);
    EXPECT_EQ(s.rect[2], 181.0);
    EXPECT_EQ(s.rect[3], 6.0);
}

TEST_F(DisplayTest, MoreThanThirtySliders)
{
    open(R"(<ui:control-surface-layer _name="a" is-editable="true" point-count="40" is-balanced="true"/>)",
         R"(is-slider-mode="true")", 1.0, 400, 800);
    EXPECT_EQ(cs->displayModel.sliderCount, 40);
    // Slider order must equal point order, with none dropped after the thirtieth.
    for (int s = 0; s < 40; ++s)
        EXPECT_EQ(cs->displayModel.sliders[s].ref, (CPointRef{1, s})) << s;
}

TEST_F(DisplayTest, SegmentsJoinNeighboursInOrder)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true" is-sorted="true" is-drag-segments="true"
              is-fixed-x="true" is-fixed-y="true">
              <ui:cs-point x="0.8" y="0.5"/><ui:cs-point x="0.2" y="0.5"/><ui:cs-point x="0.5" y="0.5"/>
            </ui:control-surface-layer>)");
    // Three points give two segments. They follow ascending x, so 0.2, 0.5, 0.8 are points 1, 2
    // and 0; the references keep the layer's own indices, not the sorted positions.
    ASSERT_EQ(cs->displayModel.segments.count(), 2);
    EXPECT_EQ(cs->displayModel.segments[0].from, (CPointRef{1, 1}));
    EXPECT_EQ(cs->displayModel.segments[0].to, (CPointRef{1, 2}));
    EXPECT_EQ(cs->displayModel.segments[1].from, (CPointRef{1, 2}));
    EXPECT_EQ(cs->displayModel.segments[1].to, (CPointRef{1, 0}));
    EXPECT_DOUBLE_EQ(cs->displayModel.segments[0].points[0][0], 0.2 * 200);
}

TEST_F(DisplayTest, HitRectangleEdges)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true"><ui:cs-point x="0.5" y="0.5"/>
            </ui:control-surface-layer>)");
    const CControlSurfaceDisplayPoint* d = shown(1, 0);
    ASSERT_NE(d, nullptr);
    const double* r = d->hitRect;
    // The rectangle is half open: the left and top edges hit, the right and bottom edges miss, and
    // a position 1e-9 inside the far corner hits again. The result is 0 for the single point shown
    // and -1 for no hit.
    EXPECT_EQ(cs->hitTestPoint(true, false, false, r[0], r[1], 1e10), 0);
    EXPECT_EQ(cs->hitTestPoint(true, false, false, r[0] + r[2], r[1] + 1, 1e10), -1);
    EXPECT_EQ(cs->hitTestPoint(true, false, false, r[0] + 1, r[1] + r[3], 1e10), -1);
    EXPECT_EQ(cs->hitTestPoint(true, false, false, r[0] + r[2] - 1e-9, r[1] + r[3] - 1e-9, 1e10), 0);
}

TEST_F(DisplayTest, EqualDistancesPickTheLaterPoint)
{
    open(R"(<ui:control-surface-layer _name="l" is-editable="true"><ui:cs-point x="0.5" y="0.5"/>
              <ui:cs-point x="0.5" y="0.5"/></ui:control-surface-layer>)");
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 2);
    const CControlSurfaceDisplayPoint& d = cs->displayModel.displayPoints[0];
    // Both points are one pixel away, so distance cannot decide and the later one, index 1, wins.
    EXPECT_EQ(cs->hitTestPoint(true, false, false, d.x + 1, d.y, 1e10), 1);
    // A non-editable layer is skipped only when asked.
    cs->layer(1)->isEditable = 0;
    // The editable flag is read during the hit test: it takes effect here without rebuilding the
    // point views.
    EXPECT_EQ(cs->hitTestPoint(true, false, false, d.x, d.y, 1e10), -1);
    EXPECT_EQ(cs->hitTestPoint(false, false, false, d.x, d.y, 1e10), 1);
}

struct SegmentCase
{
    // Becomes part of the generated test name, so it must be unique and hold no spaces or
    // punctuation.
    const char* name;
    double scale;
    double x; // view position, relative to the first segment's start
    double y;
    // Index of the segment hit, or -1 for none.
    int expected;
};

// Two parallel horizontal segments 30 px apart; "max-dist-to-segment" 8,
// "min-dist-to-segment-vertex" 5.
const SegmentCase kSegmentCases[] = {
    {"OnTheFirst", 1.0, 50, 0, 0},       {"Between", 1.0, 50, 5, 0},
    {"NearTheSecond", 1.0, 50, 25, 1},   {"TieKeepsTheFirst", 1.0, 50, 15, -1},
    {"TieWithinReach", 2.0, 50, 15, 0},  {"TooFar", 1.0, 50, -9, -1},
    {"VertexZoneScale1", 1.0, 4, 0, -1}, {"OutsideVertexZoneScale1", 1.0, 6, 0, 0},
    {"VertexZoneScale2", 2.0, 9, 0, -1}, {"OutsideVertexZoneScale2", 2.0, 11, 0, 0},
};

class SegmentHitTest : public DisplayTest, public testing::WithParamInterface<SegmentCase>
{
};

// Both limits grow with the scale. At y = 15 the segments are equally far: 15 exceeds the reach of
// 8, but at scale 2 the reach is 16 and the first segment wins. Along the segment, x = 4 is inside
// the vertex zone of 5 and x = 6 outside; at scale 2 the zone is 10, so 9 misses and 11 hits.
TEST_P(SegmentHitTest, NearestSegmentOutsideTheVertexZone)
{
    const SegmentCase& c = GetParam();
    open("", R"(max-dist-to-segment="8" min-dist-to-segment-vertex="5")", c.scale);
    const CAreaRect& area = cs->lastTotalArea();
    for (double offset : {0.0, 30.0})
    {
        // The segments are added by hand after the layout. Rebuilding the point views after this
        // would put the laid-out segments in their place.
        CControlSurfaceSegment& s = cs->displayModel.segments.add();
        s.from = CPointRef{0, 0};
        // Segment ends are stored with the view's origin added, while hitTestSegment below takes
        // positions relative to the view.
        s.points[0][0] = area.x + 20;
        s.points[0][1] = area.y + 30 + offset;
        s.points[1][0] = area.x + 120;
        s.points[1][1] = area.y + 30 + offset;
    }
    // Both segments refer to point 0 of layer 0, so the layer is given points for that reference
    // to be within its count.
    cs->layer(0)->pointCount = 2;
    EXPECT_EQ(cs->hitTestSegment(false, 20 + c.x, 30 + c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentHitTest, testing::ValuesIn(kSegmentCases),
                         [](const testing::TestParamInfo<SegmentCase>& info) { return info.param.name; });

TEST_F(DisplayTest, SelectionAreaGrowsOnlyWhenNotEmpty)
{
    open("");
    cs->selectionArea.selectionAreaRect[0] = 10;
    cs->selectionArea.selectionAreaRect[1] = 10;
    cs->selectionArea.selectionAreaRect[2] = 20;
    cs->selectionArea.selectionAreaRect[3] = 20;
    // The area covers 10 to 30 and is widened by 7 on each side for the test: 3 is just inside, 37
    // just outside.
    EXPECT_TRUE(cs->isInSelectionArea(3, 3));
    EXPECT_FALSE(cs->isInSelectionArea(37, 20));
    cs->selectionArea.selectionAreaRect[3] = 0;
    // With zero height the area is empty and is not widened, although (9, 10) would lie within the
    // 7-pixel margin.
    EXPECT_FALSE(cs->isInSelectionArea(9, 10));
}

TEST_F(DisplayTest, MovedSliderRepaintsItsOwnBand)
{
    open(R"(<ui:control-surface-layer _name="a" is-editable="true" is-vertical="true" point-count="2"/>
            <ui:control-surface-layer _name="b" is-editable="true" is-vertical="true" point-count="2"/>)",
         R"(is-slider-mode="true")");
    cs->invalidateChangedPoints(); // fills the cache
    // Cleared after the first call, so that the flag checked at the end can come from the second
    // call alone.
    cs->displayModel.isSliderInvalidated = 0;
    // Written straight to the point without rebuilding the views, which leaves the comparison with
    // the cached values to notice the move.
    cs->layer(1)->pointAt(1).x = 0.7;
    cs->invalidateChangedPoints();
    EXPECT_TRUE(cs->displayModel.isSliderInvalidated);
}

} // namespace
