// The scroll bar's model: offset and ratio against the scrolled view, the
// enlarged thumb, the parent's "shown" state, the UI parameters and snapshots.
#include "ScrollerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace scrolltest;

// Lies outside the 0 to 1 range of real thumb positions, so an expected 0.0 is still checked. The
// comparison against it can be exact because the same constant is stored and compared.
constexpr double kNoCheck = -1.0;

// Rows are aggregate-initialised in field order, and a row that stops after the ratio keeps
// kNoCheck in both thumb fields. A new field therefore belongs at the end, with a default.
struct ModelCase
{
    const char* name;
    // The state set through the scrolled view before the call. It has to be one the bar accepts
    // unchanged, since the test asserts it first.
    double startOffset, startRatio;
    bool isRatio; // setRatio (with mode) or setOffset
    // Which part of the window a ratio change holds. 0 holds the centre, 1 the end and -1 the
    // start. From offset 0.4 and ratio 0.3, mode 1 with 0.2 keeps the end at 0.7 and so gives
    // offset 0.5.
    int32_t mode;
    double value;
    double offset, ratio; // expected O and R
    double thumbOffset = kNoCheck, thumbRatio = kNoCheck;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Non-finite input is rejected, not clamped: an offset of minus infinity would clamp to 0, but the
// row expects the old 0.2.
const double kInf = std::numeric_limits<double>::infinity();

// With mode 1 or -1 the ratio gives way at a limit. From 0.05 and 0.3 the end is 0.35, so a ratio
// of 0.4 would start at -0.05; the window stops at 0 with ratio 0.35. Mode 0 shifts the window
// instead: from 0.985 and 0.015 the new 0.03 is centred at 0.9775, which is moved back to 0.97 to
// end at 1.
const ModelCase kModelCases[] = {
    {"NegativeOffsetGivesZero", 0.5, 0.25, false, 0, -0.1, 0.0, 0.25, 0.0, 0.25},
    {"OffsetPastEndGivesEnd", 0.1, 0.25, false, 0, 0.9, 0.75, 0.25, 0.75, 0.25},
    // Below the view's "min-ratio-y" 0.01; centred, so the window starts at 0.245.
    {"RatioBelowMinimumGivesMinimum", 0.0, 0.5, true, 0, 0.001, 0.245, 0.01, 0.2, 0.1},
    {"RatioAboveOneGivesOne", 0.2, 0.5, true, 0, 1.5, 0.0, 1.0, 0.0, 1.0},
    // 400 px at scale 1: the thumb is 40 px = 0.1, centred on the true window.
    {"SmallRatioDrawsCentredMinimumThumb", 0.0, 1.0, true, 0, 0.05, 0.475, 0.05, 0.45, 0.1},
    // Pinned to the end; the centred thumb (0.935) is kept inside the track.
    {"EnlargedThumbStaysInsideTrack", 0.985, 0.015, true, 0, 0.03, 0.97, 0.03, 0.9, 0.1},
    {"ModeZeroNearEndIsPinned", 0.6, 0.3, true, 0, 0.5, 0.5, 0.5, 0.5, 0.5},
    {"ModeZeroGrowsAroundCentre", 0.5, 0.3, true, 0, 0.5, 0.4, 0.5, 0.4, 0.5},
    {"ModeOneGrowsOnlyBackToZero", 0.05, 0.3, true, 1, 0.4, 0.0, 0.35, 0.0, 0.35},
    {"ModeOneKeepsTheEnd", 0.4, 0.3, true, 1, 0.2, 0.5, 0.2, 0.5, 0.2},
    {"ModeMinusOneKeepsTheStart", 0.2, 0.3, true, -1, 0.5, 0.2, 0.5, 0.2, 0.5},
    {"ModeMinusOneStopsAtTheEnd", 0.6, 0.3, true, -1, 0.5, 0.6, 0.4, 0.6, 0.4},
    {"NaNOffsetChangesNothing", 0.2, 0.3, false, 0, kNaN, 0.2, 0.3},
    {"NaNRatioChangesNothing", 0.2, 0.3, true, 0, kNaN, 0.2, 0.3},
    {"InfiniteRatioChangesNothing", 0.2, 0.3, true, 1, kInf, 0.2, 0.3},
    {"InfiniteOffsetChangesNothing", 0.2, 0.3, false, 0, -kInf, 0.2, 0.3},
};

// WithParamInterface adds only GetParam(). TestWithParam would bring a second testing::Test base
// next to the one from ScrollerTest.
class ScrollerModel : public ScrollerTest, public testing::WithParamInterface<ModelCase>
{
};

TEST_P(ScrollerModel, SetsOffsetRatioAndThumb)
{
    const ModelCase& c = GetParam();
    BarSpec spec;
    spec.bar = {{"is-resizeable", "1"}};
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    ASSERT_TRUE(bar);
    ed.setView(c.startOffset, c.startRatio);
    // Stops here if the start state was not taken over, so that a later mismatch can only come
    // from the call under test.
    ASSERT_NEAR(bar->offset(), c.startOffset, 1e-12);
    ASSERT_NEAR(bar->ratio(), c.startRatio, 1e-12);
    // Both setters return a CError pointer, and an empty error text means success. The rejected
    // NaN and infinite rows must also come back without an error.
    CError* e = c.isRatio ? bar->setRatio(c.mode, true, c.value) : bar->setOffset(true, true, c.value);
    ASSERT_EQ(sdtest::errorText(e), "");
    EXPECT_NEAR(bar->offset(), c.offset, 1e-12);
    EXPECT_NEAR(bar->ratio(), c.ratio, 1e-12);
    // Rows without expected thumb values skip this block; their offset, ratio and view are still
    // compared.
    if (c.thumbOffset != kNoCheck)
    {
        EXPECT_NEAR(bar->thumbOffset(), c.thumbOffset, 1e-12);
        EXPECT_NEAR(bar->thumbRatio(), c.thumbRatio, 1e-12);
    }
    // The scrolled view holds what the bar wrote, and stays finite.
    EXPECT_NEAR(ed.viewValue(CViewArea::kOffsetY), c.offset, 1e-12);
    EXPECT_NEAR(ed.viewValue(CViewArea::kRatioY), c.ratio, 1e-12);
    // Reads the attribute as text, because atof turns a written "nan" or "inf" back into a
    // non-finite number and so exposes a bad value stored in the view.
    EXPECT_TRUE(std::isfinite(std::atof(str(ed.content()->getAttrString("offset-y")).c_str())));
}

// The row name becomes the test's suffix, so it must be unique in the table and consist of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollerModel, testing::ValuesIn(kModelCases),
                         [](const testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

// Counts "value-changed" of the parameter it listens to.
class CCounter : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        // The base class handlers go in first; then "count" is bound to onCount, the name the
        // listenObject calls below pass.
        CObject::initHandlerTable(desc);
        desc.addEvent<CCounter, &CCounter::onCount>("count");
    }
    CError* onCount()
    {
        ++count;
        // A null CError means the event was handled without an error.
        return nullptr;
    }
    int count = 0;
};

TEST_F(ScrollerTest, EqualValuesWriteAndRedrawNothing)
{
    static const CCreatorEntry table[] = {creatorEntry<CCounter>("test:counter"), kEndOfCreators};
    deleteError(registerCreatorTable(table));
    BarSpec spec;
    spec.params = true;
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    ASSERT_TRUE(bar);
    // Set before the counter listens, so this change is not counted.
    ed.setView(0.25, 0.5);
    auto* counter = static_cast<CCounter*>(ed.e.add(ed.e.ui, "test:counter", "counter"));
    // Both parameters call the same handler, so the count is the sum of offset and ratio changes.
    counter->listenObject(ed.param("ui-param-offset")->getFullName(), CString("value-changed"),
                          CString("count"));
    counter->listenObject(ed.param("ui-param-ratio")->getFullName(), CString("value-changed"),
                          CString("count"));
    ASSERT_EQ(sdtest::errorText(bar->setOffset(true, true, 0.3)), "");
    EXPECT_EQ(counter->count, 1);
    // Drops the redraw flags left by the first write. The isDirty checks that follow then speak
    // only for the two calls that change nothing.
    bar->clearRedraw();
    ed.content()->clearRedraw();
    // Within the relative tolerance the values are the same.
    ASSERT_EQ(sdtest::errorText(bar->setOffset(true, true, 0.3 * (1.0 + 2e-16))), "");
    ASSERT_EQ(sdtest::errorText(bar->setRatio(0, true, 0.5)), "");
    EXPECT_EQ(counter->count, 1);
    EXPECT_FALSE(bar->isDirty());
    EXPECT_FALSE(ed.content()->isDirty());
    // The window 0.3 to 0.8 has its centre at 0.55. Ratio 0.4 around it moves the offset to 0.35,
    // so both parameters change and the count goes from 1 to 3.
    ASSERT_EQ(sdtest::errorText(bar->setRatio(0, true, 0.4)), "");
    EXPECT_EQ(counter->count, 3); // offset and ratio
    EXPECT_TRUE(bar->isDirty());
    EXPECT_TRUE(ed.content()->isDirty());
}

TEST_F(ScrollerTest, ShortTrackIgnoresRatioChanges)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ASSERT_TRUE(bar);
    ed.setView(0.0, 0.5);
    ASSERT_EQ(sdtest::errorText(bar->setAttr(CString("height"), CString("0.05"), true)), "");
    // The layout has to run before the bar's view area reflects the new height, which the next
    // check relies on.
    ASSERT_EQ(sdtest::errorText(bar->updateLayout()), "");
    ASSERT_LT(bar->viewArea()->totalArea().height, 0.1);
    ASSERT_EQ(sdtest::errorText(bar->setRatio(0, true, 0.25)), "");
    // Compared exactly, since an ignored change must leave the old ratio untouched and not merely
    // close.
    EXPECT_EQ(bar->ratio(), 0.5);
    // The offset still moves.
    ASSERT_EQ(sdtest::errorText(bar->setOffset(true, true, 0.2)), "");
    EXPECT_NEAR(bar->offset(), 0.2, 1e-12);
}

TEST_F(ScrollerTest, PlainBarShowsItsParentWhileContentDoesNotFit)
{
    BarSpec spec;
    // The state fades in when it may morph.
    spec.containerChildren = {
        node("ui:view-state", "shown-state",
             {{"state-name", "shown"}, {"state-attrs", "opacity"}, {"opacity", "1"}, {"duration", "0.5"}})};
    // The container starts invisible, so an opacity of 1 can only come from the active state.
    spec.container = {{"opacity", "0"}};
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    auto* container = dynamic_cast<CViewBaseState*>(ed.v(".root.scroller-v"));
    ASSERT_TRUE(bar && container);
    EXPECT_FALSE(container->isStateActive(CString("shown")));
    EXPECT_EQ(container->opacity(), 0.0);
    // Half of the content is visible, so there is something to scroll and the plain bar activates
    // "shown" on its parent.
    ed.setView(0.0, 0.5);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    // Within the first second after init the state applies at once.
    EXPECT_EQ(container->opacity(), 1.0);
    ed.setView(0.0, 1.0);
    EXPECT_FALSE(container->isStateActive(CString("shown")));
    EXPECT_EQ(container->opacity(), 0.0);
    ed.advance(1.5);
    ed.paint(); // the frame takes the clock's time
    // Guards the second half of the test: before one second has passed the state would apply at
    // once and no morph could be seen.
    ASSERT_GE(bar->getCurrentTime(), 1.0);
    // A ratio just below 1 is enough to count as content that does not fit.
    ed.setView(0.0, 0.999);
    EXPECT_TRUE(container->isStateActive(CString("shown")));
    // Later it fades in.
    EXPECT_LT(container->opacity(), 1.0);
    EXPECT_TRUE(container->isMorphing());

    // A resizeable bar shows its parent from its set-up on.
    BarSpec resizeable = spec;
    resizeable.bar = {{"is-resizeable", "1"}};
    ScrollerEditor other(resizeable);
    auto* otherContainer = dynamic_cast<CViewBaseState*>(other.v(".root.scroller-v"));
    ASSERT_TRUE(otherContainer);
    EXPECT_TRUE(otherContainer->isStateActive(CString("shown")));
    // The ratio of 1.0 that hid the plain bar's parent above leaves this one shown.
    other.setView(0.0, 1.0);
    EXPECT_TRUE(otherContainer->isStateActive(CString("shown")));
}

// The same event runs on a plain and on a resizeable bar; the plain one must accept it without an
// error and change nothing.
TEST_F(ScrollerTest, ChangeRatioByNeedsAResizeableBar)
{
    for (bool resizeable : {false, true})
    {
        BarSpec spec;
        if (resizeable)
            spec.bar = {{"is-resizeable", "1"}};
        ScrollerEditor ed(spec);
        CScrollerBar* bar = ed.bar();
        ASSERT_TRUE(bar);
        ed.setView(0.2, 0.5);
        CAttrMap args;
        // The delta is added to the ratio, and the window shrinks around its centre. From 0.2 and
        // 0.5 the centre is 0.45, so ratio 0.3 gives offset 0.45 - 0.15 = 0.3.
        args["delta"].setDouble(-0.2);
        ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("change-ratio-by"), args)), "");
        EXPECT_NEAR(bar->ratio(), resizeable ? 0.3 : 0.5, 1e-12) << resizeable;
        EXPECT_NEAR(bar->offset(), resizeable ? 0.3 : 0.2, 1e-12) << resizeable;
        EXPECT_NEAR(ed.viewValue(CViewArea::kRatioY), bar->ratio(), 1e-12);
        // Without "delta" nothing changes.
        CAttrMap none;
        ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("change-ratio-by"), none)), "");
        EXPECT_NEAR(bar->ratio(), resizeable ? 0.3 : 0.5, 1e-12);
    }
}

TEST_F(ScrollerTest, UpdateScrollerDuringADragIsIgnored)
{
    ScrollerEditor ed;
    CScrollerBar* bar = ed.bar();
    ASSERT_TRUE(bar);
    ed.setView(0.0, 0.25);
    // With offset 0 and ratio 0.25 the thumb covers the first 100 of the track's 400 pixels, so 50
    // is the middle of its body.
    ed.moveV(50);
    ed.user().press(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartBody);
    // The view changes while the body is held, and the bar keeps its own offset so that the thumb
    // is not pulled from under the pointer.
    ed.setView(0.5, 0.25);
    EXPECT_EQ(bar->offset(), 0.0);
    ed.user().release(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartNone);
    // The update is sent again after the release, because the test does not expect the ignored one
    // to be made up for.
    ed.setView(0.5, 0.25);
    EXPECT_NEAR(bar->offset(), 0.5, 1e-12);
}

TEST_F(ScrollerTest, BothAxesFollowTheirOwnAttributes)
{
    ScrollerEditor ed;
    // The false argument selects the horizontal axis. The vertical bar must keep its full ratio of
    // 1.0 throughout.
    ed.setView(0.3, 0.5, false);
    EXPECT_NEAR(ed.bar(false)->offset(), 0.3, 1e-12);
    EXPECT_NEAR(ed.bar(false)->ratio(), 0.5, 1e-12);
    EXPECT_EQ(ed.bar(true)->ratio(), 1.0);
    // The write goes the other way, from bar to view, and must reach offset-x without touching
    // offset-y.
    ASSERT_EQ(sdtest::errorText(ed.bar(false)->setOffset(true, true, 0.1)), "");
    EXPECT_NEAR(ed.viewValue(CViewArea::kOffsetX), 0.1, 1e-12);
    EXPECT_EQ(ed.viewValue(CViewArea::kOffsetY), 0.0);
}

// \name Parameters

double paramNorm(CUIParam* p)
{
    return p->getNormValue(0, -1).v[0];
}

// Writes the value as text through the shared attribute. EXPECT reports an error here but lets the
// calling test go on.
void setParam(CUIParam* p, const char* text)
{
    EXPECT_EQ(sdtest::errorText(p->setAttr(CString("shared-attribute-value"), CString(text), true)), "");
}

TEST_F(ScrollerTest, WholeParameterChangeMovesTheView)
{
    BarSpec spec;
    spec.params = true;
    spec.bar = {{"is-resizeable", "1"}};
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    CUIParam* offset = ed.param("ui-param-offset");
    CUIParam* ratio = ed.param("ui-param-ratio");
    ASSERT_TRUE(bar && offset && ratio);
    ASSERT_TRUE(bar->isUIParamActive());
    // The ratio comes first because the offset can reach only 1 - ratio: at 0.5 there is room for
    // 0.25, while a full window would leave none.
    setParam(ratio, "0.5");
    EXPECT_NEAR(ed.viewValue(CViewArea::kRatioY), 0.5, 1e-12);
    setParam(offset, "0.25");
    EXPECT_NEAR(ed.viewValue(CViewArea::kOffsetY), 0.25, 1e-12);
    EXPECT_NEAR(bar->offset(), 0.25, 1e-12);
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
    // The view applies its own minimum and the bar takes the result.
    setParam(ratio, "0.001");
    EXPECT_NEAR(ed.viewValue(CViewArea::kRatioY), 0.01, 1e-12);
    EXPECT_NEAR(bar->ratio(), 0.01, 1e-12);
}

TEST_F(ScrollerTest, UserChangesReachBothParameters)
{
    BarSpec spec;
    spec.params = true;
    spec.bar = {{"is-resizeable", "1"}};
    ScrollerEditor ed(spec);
    ed.setImages({{20, 4}, {20, 5, 1}, {20, 5, 1}, {20, 10}, {20, 10}}, {});
    CScrollerBar* bar = ed.bar();
    CUIParam* offset = ed.param("ui-param-offset");
    CUIParam* ratio = ed.param("ui-param-ratio");
    ASSERT_TRUE(bar && offset && ratio);
    // The thumb now covers pixels 100 to 300 of the 400-pixel track, so the press at 200 lands in
    // the middle of its body.
    ed.setView(0.25, 0.5);
    // A body drag scrolls: the offset follows.
    ed.moveV(200);
    ed.user().press(0);
    // From 200 to 240 is 40 of 400 pixels, so the offset grows by 0.1 from 0.25 to 0.35 and the
    // ratio stays.
    ed.user().drag(kVx + 10, kVy + 240);
    ed.user().release(0);
    EXPECT_NEAR(bar->offset(), 0.35, 1e-12);
    EXPECT_NEAR(paramNorm(offset), 0.35, 1e-4);
    // The start grip zooms: both follow.
    ed.moveV(143);
    ed.user().press(0);
    ASSERT_EQ(bar->dragPart(), CScrollerBar::kPartStartGrip);
    // The thumb starts at 0.35 x 400 = 140, so 143 is inside it. Dragging 40 pixels back moves the
    // start by -0.1 to 0.25 while the end stays at 0.85, which makes the ratio 0.6.
    ed.user().drag(kVx + 10, kVy + 103);
    ed.user().release(0);
    EXPECT_NEAR(bar->ratio(), 0.6, 1e-12);
    EXPECT_NEAR(bar->offset(), 0.25, 1e-12);
    EXPECT_NEAR(paramNorm(ratio), 0.6, 1e-4);
    EXPECT_NEAR(paramNorm(offset), 0.25, 1e-4);
}

// \name Snapshots

TEST_F(ScrollerTest, SwitchSnapshotNeedsTheFlagAndAView)
{
    BarSpec noFlag;
    ScrollerEditor a(noFlag);
    a.setView(0.25, 0.5);
    // The event returns no error without the flag but leaves the view and the bar as they were.
    ASSERT_EQ(sdtest::errorText(a.bar()->runEvent(CString("switch-snapshot"))), "");
    EXPECT_NEAR(a.viewValue(CViewArea::kOffsetY), 0.25, 1e-12);
    EXPECT_NEAR(a.bar()->ratio(), 0.5, 1e-12);

    BarSpec noView;
    noView.bar = {{"is-snapshots-enabled", "1"}};
    // The path resolves to no view, which the null check below confirms. The event then has
    // nothing to switch and the ratio stays at 1.0.
    noView.container = {{"scrolled-view", "^.missing"}};
    ScrollerEditor b(noView);
    ASSERT_TRUE(b.bar());
    EXPECT_EQ(b.bar()->scrolledView(), nullptr);
    ASSERT_EQ(sdtest::errorText(b.bar()->runEvent(CString("switch-snapshot"))), "");
    EXPECT_EQ(b.bar()->ratio(), 1.0);
}

TEST_F(ScrollerTest, SnapshotsShowEverythingThenRestore)
{
    BarSpec spec;
    spec.params = true;
    spec.bar = {{"is-snapshots-enabled", "1"}};
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    ed.setView(0.25, 0.5);
    // The first switch keeps 0.25 and 0.5 for later and shows everything; the second one brings
    // them back. View, bar and parameters must agree each time.
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("switch-snapshot"))), "");
    EXPECT_EQ(ed.viewValue(CViewArea::kOffsetY), 0.0);
    EXPECT_EQ(ed.viewValue(CViewArea::kRatioY), 1.0);
    EXPECT_EQ(bar->offset(), 0.0);
    EXPECT_EQ(bar->ratio(), 1.0);
    EXPECT_NEAR(paramNorm(ed.param("ui-param-ratio")), 1.0, 1e-4);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("switch-snapshot"))), "");
    EXPECT_NEAR(bar->offset(), 0.25, 1e-12);
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
    EXPECT_NEAR(paramNorm(ed.param("ui-param-offset")), 0.25, 1e-4);
    EXPECT_NEAR(paramNorm(ed.param("ui-param-ratio")), 0.5, 1e-4);
}

TEST_F(ScrollerTest, DoubleClickSwitchesInsteadOfDragging)
{
    BarSpec spec;
    spec.bar = {{"is-snapshots-enabled", "1"}};
    ScrollerEditor ed(spec);
    CScrollerBar* bar = ed.bar();
    ed.setView(0.25, 0.5);
    ed.moveV(200);
    ed.user().click(0);
    // The second press soon after a click counts as a double click. The ratio goes from 0.5 to
    // 1.0, which shows that the snapshot was switched, and no part is grabbed.
    ed.user().press(0);
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(bar->ratio(), 1.0);
    ed.user().release(0);

    // With "is-pan" the double click starts a pan of the body.
    CAttrMap args;
    args["x"].setDouble(10);
    args["y"].setDouble(10);
    args["is-double-click"].setInt(1);
    args["is-pan"].setInt(1);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-press"), args)), "");
    EXPECT_EQ(bar->dragPart(), CScrollerBar::kPartBody);
    EXPECT_EQ(bar->hoverPart(), CScrollerBar::kPartBody);
    // A second snapshot switch would have restored 0.5, so 1.0 shows that the pan took the place
    // of the switch.
    EXPECT_EQ(bar->ratio(), 1.0);
    ASSERT_EQ(sdtest::errorText(bar->runEvent(CString("mouse-release"), args)), "");
}

} // namespace
