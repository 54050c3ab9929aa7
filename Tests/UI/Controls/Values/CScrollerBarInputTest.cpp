// The scroll bar under the user's hand: drags of the body and the grips, zooms,
// pans, popup drags, the wheel, track paging and continuous scrolling.
#include "ScrollerTestSupport.h"

#include "UI/Windows/CGlobalSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using namespace scrolltest;

// Vertical images: middle 4 px, caps 5 px, grips 10 px (grip zones of 6 px).
const std::vector<SolidImage> kVertical = {{20, 4}, {20, 5, 1}, {20, 5, 1}, {20, 10}, {20, 10}};
const std::vector<SolidImage> kHorizontal = {{4, 20}, {5, 20, 1}, {5, 20, 1}, {10, 20}, {10, 20}};

BarSpec resizeable()
{
    BarSpec spec;
    spec.bar = {{"is-resizeable", "1"}};
    return spec;
}

CAttrMap eventArgs(double x, double y, bool pan, int button = 'L')
{
    CAttrMap args;
    args["x"].setDouble(x);
    args["y"].setDouble(y);
    args["button"].setInt(button);
    if (pan)
        args["is-pan"].setInt(1);
    return args;
}

// \name Drags

TEST_F(ScrollerTest, BodyDragScrollsByTheTrackShare)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ed.setView(0.0, 0.25);
    ed.moveV(50);
    ed.user().press(0);
    ed.user().drag(kVx + 10, kVy + 90);
    EXPECT_NEAR(bar->offset(), 0.1, 1e-12);
    EXPECT_NEAR(ed.viewValue(CViewArea::kOffsetY), 0.1, 1e-12);
    // The thumb follows one to one: the pointer stays visible.
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    ed.user().release(0);

    // With Shift the movement is scaled by the global settings' precision.
    auto* settings = dynamic_cast<CGlobalSettings*>(ed.e.ui->findObject(CString(".global-settings")));
    ASSERT_TRUE(settings);
    const double f = settings->shiftKeyPrecision;
    ASSERT_GT(f, 0.0);
    ASSERT_LT(f, 1.0);
    ed.user().setModifiers(platform::kModShift);
    ed.user().press(0);
    ed.user().drag(kVx + 10, kVy + 130);
    EXPECT_NEAR(bar->offset(), 0.1 + 0.1 * f, 1e-12);
    ed.user().release(0);
    ed.user().setModifiers(0);

    // The horizontal bar takes x.
    CScrollerBar* h = ed.bar(false);
    ed.setView(0.0, 0.5, false);
    ed.moveH(100);
    ed.user().press(0);
    ed.user().drag(kHx + 140, kHy + 10);
    EXPECT_NEAR(h->offset(), 0.1, 1e-12);
    ed.user().release(0);
}

TEST_F(ScrollerTest, PlainDragNeverLeavesTheContent)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.25); // room for 100 px down and 200 px up
    ed.moveV(250);
    ed.user().press(0);
    ed.user().drag(kVx + 10, kVy + 449);
    EXPECT_NEAR(bar->offset(), 0.75, 1e-12);
    // The movement past the end is remembered: coming back moves nothing until
    // the pointer is back within the range of the press.
    ed.user().drag(kVx + 10, kVy + 430);
    ed.user().drag(kVx + 10, kVy + 360);
    EXPECT_NEAR(bar->offset(), 0.75, 1e-12);
    ed.user().drag(kVx + 10, kVy + 340);
    EXPECT_NEAR(bar->offset(), 0.7, 1e-12);
    // Far outside the bar (and the window) it stops at the start.
    ed.user().drag(kVx + 10, 0);
    ed.user().drag(kVx + 300, 900);
    ed.user().drag(kVx + 10, 0);
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_EQ(ed.viewValue(CViewArea::kOffsetY), 0.0);
    ed.user().release(0);
}

TEST_F(ScrollerTest, GripsZoomFromTheirEnd)
{
    ScrollerEditor ed(resizeable());
    ed.setImages(kVertical, kHorizontal);
    CScrollerBar* bar = ed.bar();
    ed.setView(0.25, 0.5); // thumb 100..300 px
    // Start grip: the end stays.
    ed.moveV(102);
    ed.user().press(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartStartGrip);
    ed.user().drag(kVx + 10, kVy + 62);
    EXPECT_NEAR(bar->ratio(), 0.6, 1e-12);
    EXPECT_NEAR(bar->offset() + bar->ratio(), 0.75, 1e-12);
    EXPECT_TRUE(ed.desktop().isPointerHidden());
    ed.user().release(0);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    // End grip: the start stays. The thumb is now 60..300 px.
    ed.moveV(298);
    ed.user().press(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartEndGrip);
    ed.user().drag(kVx + 10, kVy + 258);
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
    EXPECT_NEAR(bar->offset(), 0.15, 1e-12);
    ed.user().release(0);
}

TEST_F(ScrollerTest, RightDragZoomsAroundTheCentre)
{
    ScrollerEditor ed(resizeable());
    ed.setImages(kVertical, kHorizontal);
    // Vertical: larger y shrinks the ratio.
    CScrollerBar* v = ed.bar();
    ed.setView(0.25, 0.5);
    ed.moveV(200);
    ed.user().press(1);
    ed.user().drag(kVx + 10, kVy + 240);
    EXPECT_NEAR(v->ratio(), 0.4, 1e-12);
    EXPECT_NEAR(v->offset(), 0.3, 1e-12);
    ed.user().release(1);
    EXPECT_EQ(v->dragPart(), CScrollerBar::kPartNone);
    // Horizontal: larger x grows it.
    CScrollerBar* h = ed.bar(false);
    ed.setView(0.25, 0.5, false);
    ed.moveH(200);
    ed.user().press(1);
    ed.user().drag(kHx + 240, kHy + 10);
    EXPECT_NEAR(h->ratio(), 0.6, 1e-12);
    EXPECT_NEAR(h->offset(), 0.2, 1e-12);
    ed.user().release(1);
    // Super with the left button is the right button.
    ed.setView(0.25, 0.5);
    ed.moveV(200);
    ed.user().setModifiers(platform::kModControl);
    ed.user().press(0);
    ed.user().setModifiers(0);
    ASSERT_EQ(v->dragPart(), CScrollerBar::kPartBody);
    ed.user().drag(kVx + 10, kVy + 160);
    EXPECT_NEAR(v->ratio(), 0.6, 1e-12);
    ed.user().release(0);
    // A plain bar's right drag scrolls.
    ScrollerEditor plain;
    plain.setView(0.25, 0.5);
    plain.moveV(200);
    plain.user().press(1);
    plain.user().drag(kVx + 10, kVy + 240);
    EXPECT_NEAR(plain.bar()->ratio(), 0.5, 1e-12);
    EXPECT_NEAR(plain.bar()->offset(), 0.35, 1e-12);
    plain.user().release(1);
}

TEST_F(ScrollerTest, EnlargedThumbHidesAndWarpsThePointer)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.05);
    ASSERT_GT(bar->thumbRatio(), bar->ratio());
    const CScrollerBar::CRect body = bar->partRect(CScrollerBar::kPartBody);
    const double centre = body.y + body.height / 2;
    ed.moveV(centre);
    ed.user().press(0);
    ed.user().drag(kVx + 10, kVy + centre + 4);
    EXPECT_TRUE(ed.desktop().isPointerHidden());
    const size_t before = ed.desktop().warps().size();
    // Inside the bar: no warp.
    ed.user().drag(kVx + 10, kVy + centre + 8);
    EXPECT_EQ(ed.desktop().warps().size(), before);
    // Leaving it along the axis warps back to where the drag began.
    ed.user().drag(kVx + 10, kVy + 420);
    ASSERT_EQ(ed.desktop().warps().size(), before + 1);
    EXPECT_NEAR(ed.desktop().warps().back().y, kVy + centre, 1.0);
    // The release shows the pointer on the thumb's centre.
    ed.user().release(0);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    ASSERT_EQ(ed.desktop().warps().size(), before + 2);
    const CScrollerBar::CRect moved = bar->partRect(CScrollerBar::kPartBody);
    EXPECT_NEAR(ed.desktop().warps().back().y, kVy + moved.y + moved.height / 2, 1.0);
    EXPECT_NEAR(ed.desktop().warps().back().x, kVx + 10, 1.0);
}

TEST_F(ScrollerTest, PanLightsTheBodyAndWarpsEveryTenthMove)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ed.setView(0.0, 0.5);
    // Another view forwards its pointer events as a pan; the pointer is over it.
    ed.user().move(100, 100);
    CAttrMap press = eventArgs(-300, 50, true);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-press"), press)), "");
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartBody);
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartBody);
    const size_t before = ed.desktop().warps().size();
    for (int i = 1; i <= 20; ++i)
    {
        ed.user().move(100, 100 + i);
        CAttrMap move = eventArgs(-300, 50 + i, true);
        ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-move"), move)), "");
        EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartBody);
        EXPECT_EQ(ed.desktop().warps().size(), before + size_t(i / 10)) << i;
    }
    EXPECT_GT(bar->offset(), 0.0);
    CAttrMap release = eventArgs(-300, 70, true);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-release"), release)), "");
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartNone);
}

TEST_F(ScrollerTest, PopupMoveWithTheButtonHeldDrags)
{
    BarSpec spec;
    spec.popup = true;
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.popupBar();
    ASSERT_TRUE(bar);
    CView* content = ed.v(".popup.content");
    ASSERT_EQ(sdtest::errorText(content->setAttrDouble(CString("ratio-y"), 0.5, true)), "");
    ASSERT_EQ(sdtest::errorText(content->requestScrollerUpdate()), "");
    ASSERT_NEAR(bar->ratio(), 0.5, 1e-12); // thumb 0..100 px of 200
    ed.openPopup();
    // The left button went down elsewhere; the pointer comes in over the thumb.
    ed.user().move(160, 50);
    CAttrMap first = eventArgs(10, 50, false);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-move"), first)), "");
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartBody);
    ed.user().move(160, 70);
    CAttrMap second = eventArgs(10, 70, false);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-move"), second)), "");
    EXPECT_NEAR(bar->offset(), 0.1, 1e-12);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    // A press ends that drag.
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-press"), second)), "");
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-release"), second)), "");
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartNone);
    ed.user().move(160, 90);
    CAttrMap third = eventArgs(10, 90, false, 0);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-move"), third)), "");
    EXPECT_NEAR(bar->offset(), 0.1, 1e-12);
    // In the main window the same move only hovers.
    CScrollerBar* mainBar = ed.bar();
    ed.setView(0.0, 0.5);
    CAttrMap mainMove = eventArgs(10, 50, false);
    ASSERT_EQ(sdtest::errorText(mainBar->runEvent(CString("mouse-move"), mainMove)), "");
    EXPECT_EQ(mainBar->dragPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(mainBar->hoverPart(), CScrollerBar::kPartBody);
}

// \name Wheel

TEST_F(ScrollerTest, WheelZoomsAResizeableBar)
{
    ScrollerEditor ed(resizeable());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.25, 0.5);
    ed.moveV(200);
    ed.user().wheel(1.0);
    EXPECT_NEAR(bar->ratio(), 0.6, 1e-12);
    EXPECT_NEAR(bar->offset(), 0.2, 1e-12);
    ed.user().wheel(-1.0);
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
}

TEST_F(ScrollerTest, WheelScrollsAPlainBarByHalfTheVisibleShare)
{
    // The scrolled view is 300 units tall and shows its top 75 in the window.
    BarSpec spec;
    spec.contentTop = 425;
    ScrollerEditor ed(spec);
    const CViewArea* area = ed.content()->viewArea();
    ASSERT_NEAR(area->clipArea().height, 75.0, 1e-9);
    ASSERT_NEAR(area->totalArea().height, 300.0, 1e-9);
    for (bool vertical : {true, false})
    {
        CScrollerBar* bar = ed.bar(vertical);
        ed.setView(0.5, 0.25, vertical);
        if (vertical)
            ed.moveV(100);
        else
            ed.moveH(100);
        ed.user().wheel(1.0);
        EXPECT_NEAR(bar->offset(), 0.375, 1e-12) << vertical;
        ed.user().wheel(-1.0);
        ed.user().wheel(-1.0);
        EXPECT_NEAR(bar->offset(), 0.625, 1e-12) << vertical;
    }
}

TEST_F(ScrollerTest, WheelIsIgnoredWhileDragging)
{
    ScrollerEditor ed(resizeable());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.25, 0.5);
    ed.moveV(200);
    ed.user().press(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartBody);
    CAttrMap wheel = eventArgs(10, 200, false);
    wheel["delta"].setInt(1);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-wheel"), wheel)), "");
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
    ed.user().release(0);
}

TEST_F(ScrollerTest, WheelOverAViewOfHeightZeroChangesNothing)
{
    BarSpec spec;
    spec.contentHeight = 0;
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.25);
    ASSERT_NEAR(bar->offset(), 0.5, 1e-12);
    ed.moveV(100);
    ed.user().wheel(1.0);
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
    EXPECT_NEAR(ed.viewValue(CViewArea::kOffsetY), 0.5, 1e-12);
}

// \name Paging and continuous scrolling

BarSpec paging()
{
    BarSpec spec;
    spec.bar = {{"scroll-frame-size", "1"},
                {"scroll-step-size", "0.1"},
                {"scroll-hold-time", "0.5"},
                {"scroll-fast-fps", "5"},
                {"scroll-screens-per-second", "5"}};
    return spec;
}

// Times (seconds after the press) at which the offset changed, over the span.
std::vector<std::pair<double, double>> run(ScrollerEditor& ed, double seconds)
{
    std::vector<std::pair<double, double>> changes;
    double last = ed.bar()->offset();
    for (int i = 1; i <= int(seconds / 0.01 + 0.5); ++i)
    {
        ed.advance(0.01);
        if (ed.bar()->offset() != last)
        {
            last = ed.bar()->offset();
            changes.push_back({i * 0.01, last});
        }
    }
    return changes;
}

TEST_F(ScrollerTest, TrackPressPagesThenRepeats)
{
    ScrollerEditor ed(paging());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.75, 0.125); // thumb 300..350 px
    ed.moveV(20);
    ed.user().press(0);
    // One visible window back at once.
    EXPECT_NEAR(bar->offset(), 0.625, 1e-12);
    EXPECT_TRUE(bar->isAutoScrollActive());
    const auto changes = run(ed, 2.0);
    // The first repeat after the hold time, then at most 5 per second, until
    // the window covers the pointer (track position 0.05).
    ASSERT_GE(changes.size(), 2u);
    EXPECT_GT(changes[0].first, 0.5);
    EXPECT_LT(changes[0].first, 0.55);
    for (size_t i = 1; i < changes.size(); ++i)
        EXPECT_GE(changes[i].first - changes[i - 1].first, 0.2 - 1e-9) << i;
    EXPECT_NEAR(bar->offset(), 0.0, 1e-12);
    EXPECT_EQ(changes.back().second, 0.0);
    EXPECT_TRUE(bar->isAutoScrollActive());
    ed.user().release(0);
    EXPECT_FALSE(bar->isAutoScrollActive());
}

TEST_F(ScrollerTest, TrackPressPausesWhileTheWindowCoversThePointer)
{
    ScrollerEditor ed(paging());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.75, 0.125);
    ed.moveV(230); // position 0.575, covered after the first repeat
    ed.user().press(0);
    EXPECT_NEAR(bar->offset(), 0.625, 1e-12);
    run(ed, 1.0);
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
    run(ed, 1.0);
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
    EXPECT_TRUE(bar->isAutoScrollActive());
    ed.user().release(0);
}

TEST_F(ScrollerTest, MovingPastTheThumbReversesPaging)
{
    ScrollerEditor ed(paging());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.5, 0.125); // thumb 200..250 px
    ed.moveV(20);
    ed.user().press(0);
    EXPECT_NEAR(bar->offset(), 0.375, 1e-12);
    ed.user().drag(kVx + 10, kVy + 390);
    run(ed, 0.6);
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
    // A right release leaves the paging on; the left one ends it.
    CAttrMap args = eventArgs(10, 390, false, 'R');
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-release-r"), args)), "");
    EXPECT_TRUE(bar->isAutoScrollActive());
    ed.user().release(0);
    EXPECT_FALSE(bar->isAutoScrollActive());
    const double at = bar->offset();
    run(ed, 1.0);
    EXPECT_EQ(bar->offset(), at);
}

TEST_F(ScrollerTest, ScrollStartScrollsEveryTickUntilStop)
{
    ScrollerEditor ed(paging());
    CScrollerBar* bar = ed.bar();
    ed.setView(0.75, 0.125);
    CAttrMap none;
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("scroll-start"), none)), "");
    // Backwards: one step of 0.1 window at once.
    EXPECT_NEAR(bar->offset(), 0.7375, 1e-12);
    const auto changes = run(ed, 0.8);
    // After the hold time one step per timer tick (20 ms, so 0.02 x 5 windows).
    ASSERT_GE(changes.size(), 5u);
    for (size_t i = 1; i < changes.size(); ++i)
    {
        EXPECT_NEAR(changes[i].first - changes[i - 1].first, 0.02, 0.011) << i;
        EXPECT_NEAR(changes[i - 1].second - changes[i].second, 0.0125, 1e-12) << i;
    }
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("scroll-stop"))), "");
    const double at = bar->offset();
    run(ed, 0.5);
    EXPECT_EQ(bar->offset(), at);
    // "delta" 1 goes forward.
    CAttrMap forward;
    forward["delta"].setInt(1);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("scroll-start"), forward)), "");
    EXPECT_NEAR(bar->offset(), at + 0.0125, 1e-12);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("scroll-stop"))), "");
}

TEST_F(ScrollerTest, StepSizeZeroArmsNothing)
{
    for (const char* step : {"0", "-0.1"})
    {
        BarSpec spec = paging();
        spec.bar[1].second = step;
        ScrollerEditor ed(spec);
        CScrollerBar* bar = ed.bar();
        ed.setView(0.75, 0.125);
        sdtest::CLogCapture log;
        CAttrMap none;
        ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("scroll-start"), none)), "");
        EXPECT_FALSE(bar->isAutoScrollActive()) << step;
        EXPECT_NEAR(bar->offset(), 0.75, 1e-12);
        ed.moveV(20);
        ed.user().press(0);
        EXPECT_FALSE(bar->isAutoScrollActive());
        EXPECT_NEAR(bar->offset(), 0.75, 1e-12);
        run(ed, 1.0);
        EXPECT_NEAR(bar->offset(), 0.75, 1e-12);
        ed.user().release(0);
        // Both attempts, one line.
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& l)
                                { return l.find("scroll-step-size") != std::string::npos; }),
                  1)
            << step;
    }
}

} // namespace
