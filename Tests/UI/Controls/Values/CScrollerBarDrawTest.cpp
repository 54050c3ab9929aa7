// The scroll bar's parts in pixels: hit zones, clips, the real-range band and
// the painted frame against a painter that fills the rectangles by hand.
#include "ScrollerTestSupport.h"

#include "UI/Views/CViewClip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace scrolltest;

// Window pixels at scale s: middle 4 px (the bar's colour), caps 12 px (its
// "Edge" at value 160), grips 8 px (its "Edge" at 255); 20 px across.
std::vector<SolidImage> verticalImages(int s)
{
    return {{20 * s, 4 * s, 0, 255},
            {20 * s, 12 * s, 1, 160},
            {20 * s, 12 * s, 1, 160},
            {20 * s, 8 * s, 1, 255},
            {20 * s, 8 * s, 1, 255}};
}

std::vector<SolidImage> horizontalImages(int s)
{
    std::vector<SolidImage> out = verticalImages(s);
    for (SolidImage& i : out)
        std::swap(i.width, i.height);
    return out;
}

double nearest(double x)
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// The colours of one frame's parts.
struct PartColours
{
    Rgb middle, endCap, startCap, endGrip, startGrip;
};

// One bar by the layout rules: the thumb from ts to te (pixels along the
// axis), caps c and grips g long (0: none), at origin (x, y), cross pixels wide.
void paintBar(Painter& p, bool vertical, int x, int y, int cross, double ts, double te, int c, int g,
              const PartColours& colours)
{
    auto fill = [&](double start, double length, Rgb colour)
    {
        const int a = int(nearest(start)), n = int(nearest(start + length)) - a;
        if (n <= 0)
            return;
        if (vertical)
            p.fill(x, y + a, cross, n, colour);
        else
            p.fill(x + a, y, n, cross, colour);
    };
    const double p2 = nearest(ts), p1 = nearest(te - c);
    fill(p2 + c, nearest(p1 - (p2 + c)), colours.middle);
    fill(p1, c, colours.endCap);
    fill(p2, c, colours.startCap);
    if (g > 0)
    {
        fill(te - g, g, colours.endGrip);
        fill(ts, g, colours.startGrip);
    }
}

TEST_F(ScrollerTest, GripImagesGiveGripZones)
{
    for (bool isResizeable : {true, false})
    {
        BarSpec spec;
        if (isResizeable)
            spec.bar = {{"is-resizeable", "1"}};
        ScrollerEditor ed(spec);
        ed.setImages({{20, 4}, {20, 5, 1}, {20, 5, 1}, {20, 10}, {20, 10}}, {});
        CScrollerBar* bar = ed.bar();
        ed.setView(0.25, 0.5); // thumb 100..300
        const auto& body = bar->partRect(CScrollerBar::kPartBody);
        const auto& end = bar->partRect(CScrollerBar::kPartEndGrip);
        const auto& start = bar->partRect(CScrollerBar::kPartStartGrip);
        EXPECT_EQ(body.x, 0.0);
        EXPECT_EQ(body.width, 20.0);
        if (isResizeable)
        {
            EXPECT_EQ(start.y, 100.0);
            EXPECT_EQ(start.height, 6.0);
            EXPECT_EQ(end.y, 294.0);
            EXPECT_EQ(end.height, 6.0);
            EXPECT_EQ(body.y, 106.0);
            EXPECT_EQ(body.height, 188.0);
        }
        else
        {
            EXPECT_EQ(start.height, 0.0);
            EXPECT_EQ(end.height, 0.0);
            EXPECT_EQ(body.y, 100.0);
            EXPECT_EQ(body.height, 200.0);
            // No grip clips either.
            EXPECT_TRUE(bar->clip(bar->imageClip(3))->requestedArea.height <= 0 ||
                        bar->clip(bar->imageClip(3))->requestedArea.width <= 0);
        }
        // A press 3 px into the thumb takes the start grip only on a resizeable bar.
        ed.moveV(103);
        ed.user().press(0);
        EXPECT_EQ(bar->dragPart(), isResizeable ? CScrollerBar::kPartStartGrip : CScrollerBar::kPartBody);
        ed.user().release(0);
    }
}

TEST_F(ScrollerTest, ThumbShorterThanItsCapsLeavesTheMiddleEmpty)
{
    ScrollerEditor ed;
    ed.setImages({{20, 4}, {20, 25, 1}, {20, 25, 1}}, {});
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.05);
    ASSERT_NEAR(bar->thumbRatio() * 400.0, 40.0, 1e-9);
    const CPixelRect& middle = bar->clip(bar->imageClip(0))->requestedArea;
    EXPECT_TRUE(middle.width <= 0 || middle.height <= 0) << middle.height;
    // The caps overlap.
    const CPixelRect& endCap = bar->clip(bar->imageClip(1))->requestedArea;
    const CPixelRect& startCap = bar->clip(bar->imageClip(2))->requestedArea;
    EXPECT_LT(endCap.y, startCap.y + startCap.height);
    EXPECT_EQ(endCap.height, 25);
}

class ScrollerFrame : public ScrollerTest, public testing::WithParamInterface<int>
{
};

TEST_P(ScrollerFrame, EqualsThePainter)
{
    const int s = GetParam();
    BarSpec spec;
    spec.bar = {{"is-resizeable", "1"}};
    ScrollerEditor ed(spec, s);
    ed.setImages(verticalImages(s), horizontalImages(s));
    ed.setView(0.25, 0.5);
    ed.paint();
    ed.savePng("scroller_frame_x" + std::to_string(s));

    const Rgb bar = ed.colour("bar"), edge = ed.colour("barEdge"), cap = ed.colour("barEdge", 160);
    const PartColours plain{bar, cap, cap, edge, edge};
    Painter p(kWidth * s, kHeight * s, ed.colour("root"));
    paintBar(p, true, kVx * s, kVy * s, kCross * s, 100 * s, 300 * s, 12 * s, 8 * s, plain);
    paintBar(p, false, kHx * s, kHy * s, kCross * s, 0, 400 * s, 12 * s, 8 * s, plain);
    EXPECT_EQ(p.compare(ed), "");

    // Hovering the body lights middle and caps in "Hilite"; the grips stay.
    ed.moveV(200);
    ASSERT_EQ(ed.bar()->hoverPart(), CScrollerBar::kPartBody);
    ed.paint();
    ed.savePng("scroller_hilite_x" + std::to_string(s));
    const Rgb capHilite = ed.colour("barEdge_Hilite", 160);
    paintBar(p, true, kVx * s, kVy * s, kCross * s, 100 * s, 300 * s, 12 * s, 8 * s,
             {ed.colour("bar_Hilite"), capHilite, capHilite, edge, edge});
    EXPECT_EQ(p.compare(ed), "");

    // Hovering the start grip lights it alone in "Hover".
    ed.moveV(101);
    ASSERT_EQ(ed.bar()->hoverPart(), CScrollerBar::kPartStartGrip);
    ed.paint();
    ed.savePng("scroller_hover_x" + std::to_string(s));
    paintBar(p, true, kVx * s, kVy * s, kCross * s, 100 * s, 300 * s, 12 * s, 8 * s,
             {bar, cap, cap, edge, ed.colour("barEdge_Hover")});
    EXPECT_EQ(p.compare(ed), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, ScrollerFrame, testing::Values(1, 2));

TEST_F(ScrollerTest, RealRangeBandIsXoredInTheMiddleFifth)
{
    BarSpec spec;
    spec.bar = {{"is-show-real-range", "1"}};
    ScrollerEditor ed(spec);
    ed.setImages(verticalImages(1), horizontalImages(1));
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.05);
    ASSERT_GT(bar->thumbRatio(), bar->ratio());
    ed.paint();
    ed.savePng("scroller_real_range");

    const Rgb cap = ed.colour("barEdge", 160);
    const PartColours plain{ed.colour("bar"), cap, cap, {}, {}};
    Painter p(kWidth, kHeight, ed.colour("root"));
    const double ts = bar->thumbOffset() * 400.0, te = ts + bar->thumbRatio() * 400.0;
    paintBar(p, true, kVx, kVy, kCross, ts, te, 12, 0, plain);
    paintBar(p, false, kHx, kHy, kCross, 0, 400, 12, 0, plain);
    // The true window: 40 % to 60 % across, O x L to (O + R) x L along.
    p.xorFill(kVx + 8, kVy + 200, 4, 20, {255, 255, 64});
    p.xorFill(kHx, kHy + 8, 400, 4, {255, 255, 64});
    EXPECT_EQ(p.compare(ed), "");
}

} // namespace
