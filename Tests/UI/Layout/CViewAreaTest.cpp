/*
 * Checks how a tree of view areas turns size forms, borders, placement and scale into rectangles,
 * and how its update cycle orders, repeats and abandons work. Apart from the text formatting
 * cases, the tests build views in a Tree with the root first, set forms on their areas, and then
 * read variables directly or run update() and look at what the views recorded. Areas of one tree
 * share a solver, whose measure, layout, area update and redraw queues carry work from the setters
 * to the next update. Expected numbers are worked out by hand, except in the incremental test,
 * which compares a changed tree with a freshly built one.
 */
#include "UI/Layout/CViewArea.h"

#include "TestView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using zuntest::CLogCapture;
using zuntest::CTestView;

namespace
{

using Views = std::vector<std::unique_ptr<CTestView>>;

// Destroys views last-made first, as the object tree destroys children before parents.
struct Tree
{
    // Holds the views in creation order, so a parent must be added before its children and index 0
    // is the root. The incremental test relies on this order to find views by index.
    Views views;
    ~Tree()
    {
        // Pops explicitly because std::vector does not specify the order in which its own
        // destructor destroys the elements.
        while (!views.empty())
            views.pop_back();
    }
    // Returns a non-owning pointer. It stays valid while the vector grows, since only the
    // unique_ptr moves and not the view, and it dies when the view is popped.
    CTestView* add(CTestView* parent, bool scrollable = false, const char* name = "view")
    {
        views.push_back(std::make_unique<CTestView>(parent, scrollable, name));
        return views.back().get();
    }
};

// The checks are non-fatal, so one wrong edge still lets the other three be reported. The label
// tells apart several rectangles checked in the same test.
void expectRect(const CAreaRect& r, double x, double y, double w, double h, const char* what)
{
    EXPECT_DOUBLE_EQ(r.x, x) << what;
    EXPECT_DOUBLE_EQ(r.y, y) << what;
    EXPECT_DOUBLE_EQ(r.width, w) << what;
    EXPECT_DOUBLE_EQ(r.height, h) << what;
}

// Runs one update cycle and fails the test with the error text if the cycle returned an error. The
// failure is non-fatal, so the caller goes on to its own checks.
void runUpdate(CViewArea& area)
{
    CError* error = area.update();
    CString text;
    EXPECT_FALSE(takeErrorText(error, text, true)) << text.toNarrow().c_str();
}

// \name Width and height forms at three scales

// A root 400 x 300 logical with inner borders left 10 and top 5 (logical, scaled and
// rounded); one "top" child aligned left with outer borders left 3 and right 2 and an
// inner border left of 4. The case sets the child's size forms with pixels = logical x s.
struct SizeCase
{
    // Becomes part of the generated test name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Receives the scale the tree is built at, which is 1.0 in the rescaled variants whatever the
    // final scale is. Pixel lengths must therefore be multiplied by this s and not by the expected
    // scale.
    std::function<void(CViewArea& child, CViewArea& root, double s)> set;
    double width[3]; // at scales 1.0, 1.5, 2.0, computed by hand
    double height[3];
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The index into this array also selects the expected width and height and the scale part of the
// test name, so all of these must keep the same order.
const double kScales[3] = {1.0, 1.5, 2.0};

// Gives the cases that test widths a fixed height of 20 logical units, which is where their
// expected heights 20, 30 and 40 come from.
void height20(CViewArea& c, double s)
{
    c.setHeight(20 * s);
}

// The recurring 385, 577 and 770 are the root's content width less the child's outer borders, with
// each border rounded by itself. At scale 1.5 that is 600 - 15 = 585, less round(4.5) + round(3) =
// 5 + 3, giving 577.
const SizeCase kSizeCases[] = {
    {"Number",
     [](CViewArea& c, CViewArea&, double s) { c.setWidth(100 * s), height20(c, s); },
     {100, 150, 200},
     {20, 30, 40}},
    // (content width x 0.5) - outer borders: 390/2 - 5; 585/2 - 8 = 284.5 -> 285; 780/2 - 10.
    {"Percent",
     [](CViewArea& c, CViewArea&, double s) { c.setWidthPercent(0.5), height20(c, s); },
     {190, 285, 380},
     {20, 30, 40}},
    {"PercentAboveHundredIsHundred",
     [](CViewArea& c, CViewArea&, double s) { c.setWidthPercent(1.5), height20(c, s); },
     {385, 577, 770},
     {20, 30, 40}},
    // One placed child: the whole reference width less the outer borders.
    {"Balanced",
     [](CViewArea& c, CViewArea&, double s) { c.setWidthBalanced(), height20(c, s); },
     {385, 577, 770},
     {20, 30, 40}},
    {"FullSimple",
     [](CViewArea& c, CViewArea&, double s) { c.setWidthFullSimple(), height20(c, s); },
     {385, 577, 770},
     {20, 30, 40}},
    // Compact 50 plus the inner border 4: 50s + round(4s).
    {"Compact",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setCompactWidth(50 * s);
         c.setWidthCompact();
         height20(c, s);
     },
     {54, 81, 108},
     {20, 30, 40}},
    // max(parent compact 1000s, 385...) x 0.5, not rounded.
    {"CompactPercent",
     [](CViewArea& c, CViewArea& root, double s)
     {
         // An explicit compact width larger than the root makes max() pick it. Half of 1000 is
         // 500, wider than the 400 root, so this case also tests a clip cut at the right edge: it
         // starts at 13 and is 387 wide at scale 1.
         root.setCompactWidth(1000 * s);
         c.setWidthCompactPercent(0.5);
         height20(c, s);
     },
     {500, 750, 1000},
     {20, 30, 40}},
    {"MinRaisesNumber",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setMinWidth(120 * s);
         c.setWidth(100 * s);
         height20(c, s);
     },
     {120, 180, 240},
     {20, 30, 40}},
    {"MaxCapsPercent",
     [](CViewArea& c, CViewArea&, double s)
     {
         // Half the content width would give 190, 285 and 380 after the borders, so the cap of
         // 150, 225 and 300 decides at all three scales.
         c.setMaxWidth(150 * s);
         c.setWidthPercent(0.5);
         height20(c, s);
     },
     {150, 225, 300},
     {20, 30, 40}},
    {"MaxWinsOverMin",
     [](CViewArea& c, CViewArea&, double s)
     {
         // The minimum is deliberately above the maximum. Raising 150 to 200 first and capping at
         // 100 afterwards gives 100; applying the two limits in the other order would give 200.
         c.setMinWidth(200 * s);
         c.setMaxWidth(100 * s);
         c.setWidth(150 * s);
         height20(c, s);
     },
     {100, 150, 200},
     {20, 30, 40}},
    // max = content width x 0.25 - outer borders: 92.5, 138.25, 185; the width rounds.
    {"MaxPercent",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setMaxWidthPercent(0.25);
         c.setWidth(500 * s);
         height20(c, s);
     },
     {93, 138, 185},
     {20, 30, 40}},
    // min = content width x 0.5 - outer borders, not rounded until the width is.
    {"MinPercent",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setMinWidthPercent(0.5);
         c.setWidth(10 * s);
         height20(c, s);
     },
     {190, 285, 380},
     {20, 30, 40}},
    {"MinCompact",
     [](CViewArea& c, CViewArea&, double s)
     {
         // The inner border counts towards the compact minimum: 70 + 4 = 74 at scale 1, and 105 +
         // 6 = 111 at scale 1.5. The width of 10 is far below it, so the minimum decides.
         c.setCompactWidth(70 * s);
         c.setMinWidthCompact();
         c.setWidth(10 * s);
         height20(c, s);
     },
     {74, 111, 148},
     {20, 30, 40}},
    {"MinBalanced",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setMinWidthBalanced();
         c.setWidth(10 * s);
         height20(c, s);
     },
     {385, 577, 770},
     {20, 30, 40}},
    // Content height 300s - round(5s): 295, 442, 590.
    {"HeightPercent",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setWidth(100 * s);
         c.setHeightPercent(1.0);
     },
     {100, 150, 200},
     {295, 442, 590}},
    {"HeightBalancedWithOuterBorders",
     [](CViewArea& c, CViewArea&, double s)
     {
         // The bottom border is taken off the content height: 295 - 4 = 291, 442 - 6 = 436 and 590
         // - 8 = 582.
         c.setWidth(100 * s);
         c.setOuterBorderBottom(4 * s);
         c.setHeightBalanced();
     },
     {100, 150, 200},
     {291, 436, 582}},
    {"HeightCompactWithInnerBorders",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setWidth(100 * s);
         // Inner borders are rounded after scaling. At scale 1 the height is 30 + 2 + round(1.5) =
         // 34, at 1.5 it is 45 + 3 + round(2.25) = 50, and at 2 it is 60 + 4 + 3 = 67.
         c.setInnerBorderTop(2);
         c.setInnerBorderBottom(1.5);
         c.setCompactHeight(30 * s);
         c.setHeightCompact();
     },
     {100, 150, 200},
     {34, 50, 67}},
    {"HeightMaxNumber",
     [](CViewArea& c, CViewArea&, double s)
     {
         c.setWidth(100 * s);
         c.setMaxHeight(70 * s);
         c.setHeightFullSimple();
     },
     {100, 150, 200},
     {70, 105, 140}},
};

// The parameter is the size case, the index into kScales, and whether the tree is built at scale
// 1.0 and rescaled afterwards.
class SizeFormTest : public testing::TestWithParam<std::tuple<SizeCase, int, bool>>
{
};

// Puts one child into a bordered root, lets the case set its size forms, and compares the
// rectangles the views were last given. The built and the rescaled variant must reach the same
// numbers, which shows that lengths are kept in logical units and not as rounded pixels.
TEST_P(SizeFormTest, RectangleAfterOneUpdateMatchesHandComputedOne)
{
    const SizeCase& sc = std::get<0>(GetParam());
    const int si = std::get<1>(GetParam());
    // Either built at the final scale, or built at 1.0 and then rescaled: the
    // variables follow the scale without another layout pass.
    const bool rescale = std::get<2>(GetParam());
    const double s = kScales[si];
    const double built = rescale ? 1.0 : s;
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CViewArea& r = *root->area;
    r.setWindowSize(built, 1.0);
    r.setWidth(400 * built);
    r.setHeight(300 * built);
    // Inner borders are passed in logical units and scaled by the area, while sizes and outer
    // borders are passed in pixels of the current scale. That is why only the latter are
    // multiplied by built.
    r.setInnerBorderLeft(10);
    r.setInnerBorderTop(5);
    CTestView* child = tree.add(root);
    CViewArea& c = *child->area;
    c.setPlacement(CViewArea::kPlaceTop);
    c.setAlignmentH(-1);
    c.setOuterBorderLeft(3 * built);
    c.setOuterBorderRight(2 * built);
    c.setInnerBorderLeft(4);
    sc.set(c, r, built);
    runUpdate(r);
    if (rescale)
    {
        // The variables already follow the new scale, but the views' recorded rectangles change
        // only when an update reports them, so a second cycle is needed.
        r.setWindowSize(s, 1.0);
        runUpdate(r);
    }
    // Each border is rounded by itself before it is added. At scale 1.5 this gives 15, 8 and 5, so
    // the child starts at x 20 and y 8.
    const double iL = layoutRound(10 * s), iT = layoutRound(5 * s), oL = layoutRound(3 * s);
    // Stops here if the child was never updated, since its recorded rectangles would then say
    // nothing about the layout.
    ASSERT_GE(child->updates, 1);
    expectRect(child->lastTotal, iL + oL, iT, sc.width[si], sc.height[si], "total");
    expectRect(root->lastTotal, 0, 0, 400 * s, 300 * s, "root total");
    // The clip is the box cut to the root's content region.
    const double right = std::fmin(iL + oL + sc.width[si], 400 * s);
    const double bottom = std::fmin(iT + sc.height[si], 300 * s);
    expectRect(child->lastClip, iL + oL, iT, right - iL - oL, bottom - iT, "clip");
}

// Builds names such as Percent_Scale1_5_Rescaled. The scale is written with an underscore because
// GoogleTest does not accept a dot in a parameter name.
std::string sizeCaseName(const testing::TestParamInfo<std::tuple<SizeCase, int, bool>>& info)
{
    static const char* kScaleNames[3] = {"Scale1", "Scale1_5", "Scale2"};
    return std::string(std::get<0>(info.param).name) + "_" + kScaleNames[std::get<1>(info.param)] +
           (std::get<2>(info.param) ? "_Rescaled" : "");
}

// Combine crosses the table with three scales and both build modes, so one new row in kSizeCases
// adds six tests.
INSTANTIATE_TEST_SUITE_P(Forms, SizeFormTest,
                         testing::Combine(testing::ValuesIn(kSizeCases), testing::Values(0, 1, 2),
                                          testing::Bool()),
                         sizeCaseName);

// A third of 301 less the two borders is 98.33, which rounds to 98, so the children sit 100 apart.
// With one hidden, half of 301 less 2 is 148.5, which rounds to 149, and the next child starts at
// 149 + 2 + 1 = 152.
TEST(ViewAreaSizes, ThreeBalancedChildrenShareTheReferenceWidth)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(301);
    root->area->setHeight(50);
    std::vector<CTestView*> kids;
    for (int i = 0; i < 3; ++i)
    {
        CTestView* k = tree.add(root);
        k->area->setPlacement(CViewArea::kPlaceLeft);
        k->area->setOuterBorderLeft(1);
        k->area->setOuterBorderRight(1);
        k->area->setWidthBalanced();
        k->area->setHeight(10);
        kids.push_back(k);
    }
    runUpdate(*root->area);
    double x = 0;
    for (CTestView* k : kids)
    {
        EXPECT_EQ(k->area->value(CViewArea::kWidth), 98.0);
        EXPECT_EQ(k->area->value(CViewArea::kX), x + 1);
        x += 100;
    }
    // Hiding one gives the other two a half share each.
    kids[1]->area->setVisibleSelf(false);
    runUpdate(*root->area);
    EXPECT_EQ(kids[0]->area->value(CViewArea::kWidth), 149.0);
    EXPECT_EQ(kids[2]->area->value(CViewArea::kX), 151.0 + 1);
}

// An overlay is not counted as a placed child, so the divisor for a balanced width is 0 here. The
// share must then be the whole 200 and not the result of a division by zero.
TEST(ViewAreaSizes, BalancedWithoutPlacedSiblingsTakesTheWholeReference)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(200);
    root->area->setHeight(100);
    CTestView* overlay = tree.add(root);
    overlay->area->setPlacement(CViewArea::kPlaceOverlay);
    overlay->area->setWidthBalanced();
    overlay->area->setHeightPercent(0.5);
    runUpdate(*root->area);
    EXPECT_EQ(root->area->value(CViewArea::kPlacedChildCount), 0.0);
    EXPECT_EQ(overlay->area->value(CViewArea::kWidth), 200.0);
    EXPECT_EQ(overlay->area->value(CViewArea::kHeight), 50.0);
}

// Half of 201 is 100.5, an exact tie. Rounding half to even would give 100, so 101 pins down the
// rounding rule.
TEST(ViewAreaSizes, PercentOfOddReferenceRoundsHalfAwayFromZero)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(201);
    root->area->setHeight(10);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceTop);
    k->area->setWidthPercent(0.5);
    runUpdate(*root->area);
    EXPECT_EQ(k->area->value(CViewArea::kWidth), 101.0);
}

TEST(ViewAreaSizes, CompactPercentOtherThanHundredIsNotRounded)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(100);
    root->area->setHeight(10);
    root->area->setCompactWidth(151);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceTop);
    k->area->setWidthCompactPercent(0.5);
    runUpdate(*root->area);
    EXPECT_EQ(k->area->value(CViewArea::kWidth), 75.5);
    // No update runs between this change and the next read: value() follows the new form at once.
    // The factor 1.0 then gives the compact width of 151 itself.
    k->area->setWidthCompactPercent(1.0);
    EXPECT_EQ(k->area->value(CViewArea::kWidth), 151.0);
}

// With both window scales at 2, the width of 801 pixels becomes 802, which is 401 points of two
// pixels, while the clip area keeps the 801 that was set. A negative size is stored as 0.
TEST(ViewAreaSizes, RootWidthIsAWholeNumberOfPoints)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWindowSize(2.0, 2.0);
    root->area->setWidth(801);
    EXPECT_EQ(root->area->value(CViewArea::kWidth), 802.0);
    EXPECT_EQ(root->area->clipArea().width, 801.0);
    root->area->setHeight(-5);
    EXPECT_EQ(root->area->value(CViewArea::kHeight), 0.0);
}

// The area is widened by its scroller: 300 less the outer border of 5 plus 12 gives 307, which
// reaches past the root's right edge.
TEST(ViewAreaSizes, FullSimpleInScrollableAreaAddsTheScrollerWidth)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(300);
    root->area->setHeight(200);
    CTestView* scroll = tree.add(root, true);
    scroll->area->setPlacement(CViewArea::kPlaceTop);
    scroll->area->setOuterBorderLeft(5);
    scroll->area->setScrollerWidth(12);
    scroll->area->setWidthFullSimple();
    runUpdate(*root->area);
    EXPECT_EQ(scroll->area->value(CViewArea::kWidth), 300.0 - 5 + 12);
}

// \name Scaled constants and setters

TEST(ViewAreaSetters, ScaledLengthsFollowTheScale)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWindowSize(2.0, 1.0);
    CTestView* k = tree.add(root);
    CViewArea& a = *k->area;
    a.setOuterBorderLeft(6); // "outer-border" 3 at scale 2
    a.setInnerBorderTop(2.5);
    EXPECT_EQ(a.value(CViewArea::kOuterBorderLeft), 6.0);
    EXPECT_EQ(a.value(CViewArea::kInnerBorderTop), 5.0);
    // The results are rounded from the logical lengths and not from the last pixel value: 3 x 1.5
    // = 4.5 gives 5 and 2.5 x 1.5 = 3.75 gives 4. At scale 1 the 2.5 gives 3.
    root->area->setWindowSize(1.5, 1.0);
    EXPECT_EQ(a.value(CViewArea::kOuterBorderLeft), 5.0);
    EXPECT_EQ(a.value(CViewArea::kInnerBorderTop), 4.0);
    root->area->setWindowSize(1.0, 1.0);
    EXPECT_EQ(a.value(CViewArea::kInnerBorderTop), 3.0);
    EXPECT_EQ(root->area->scaleRecord()[2], 1.0);
    // Zero is zero at any scale, so the variable becomes a constant and its record must be left
    // with an empty program.
    a.setOuterBorderLeft(0);
    EXPECT_EQ(a.value(CViewArea::kOuterBorderLeft), 0.0);
    EXPECT_EQ(root->area->solver()->record(a.variable(CViewArea::kOuterBorderLeft)).program.count(), 0);
}

// Zero counts as an explicit compact size, not as unset, so it ends the derivation from the
// content for that axis and leaves the other axis alone. A negative size is raised to 0.
TEST(ViewAreaSetters, CompactSizeZeroStopsTheDerivation)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    k->area->setCompactWidth(0);
    EXPECT_FALSE(k->area->isCompactWidthDerived());
    EXPECT_TRUE(k->area->isCompactHeightDerived());
    EXPECT_EQ(k->area->value(CViewArea::kCompactWidth), 0.0);
    k->area->setCompactHeight(-3);
    EXPECT_EQ(k->area->value(CViewArea::kCompactHeight), 0.0);
}

TEST(ViewAreaSetters, ScrollOnlySettersNeedAScrollableArea)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* scroll = tree.add(root, true);
    CTestView* plain = tree.add(root);
    // A ratio of 0 is raised to the smallest minimum, 0.0001. A later minimum of 0.5 acts only on
    // the next setRatioX, which turns 0.25 into 0.5. The minimum itself is kept between 0.0001 and
    // 1.
    scroll->area->setRatioX(0);
    EXPECT_EQ(scroll->area->value(CViewArea::kRatioX), 0.0001);
    scroll->area->setMinRatioX(0.5);
    EXPECT_EQ(scroll->area->value(CViewArea::kRatioX), 0.0001) << "the current ratio is not touched";
    scroll->area->setRatioX(0.25);
    EXPECT_EQ(scroll->area->value(CViewArea::kRatioX), 0.5);
    scroll->area->setMinRatioY(7);
    EXPECT_EQ(scroll->area->minRatioY(), 1.0);
    scroll->area->setMinRatioY(-1);
    EXPECT_EQ(scroll->area->minRatioY(), 0.0001);
    EXPECT_EQ(scroll->area->value(CViewArea::kRatioY), 1.0);
    // On an area that cannot scroll these setters must do nothing. Variable id 0 means that no
    // variable exists.
    plain->area->setRatioX(0.5);
    plain->area->setOffsetX(3);
    plain->area->setScrollerWidth(12);
    EXPECT_EQ(plain->area->variable(CViewArea::kRatioX), 0u) << "a plain area has no scroll variables";
}

TEST(ViewAreaSetters, ScrollerPlacementUnderPlainParentFallsBackToInline)
{
    CLogCapture log;
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceScrollerV);
    EXPECT_EQ(k->area->placement(), CViewArea::kPlaceInline);
    // Must be fatal, since the next line indexes the first log entry.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Invalid placement 11, parent view does not support scrolling");
    root->area->setPlacement(CViewArea::kPlaceLeft);
    EXPECT_EQ(root->area->placement(), CViewArea::kPlaceFull) << "a root ignores placement";
    k->area->setPlacement(CViewArea::kPlaceFull);
    EXPECT_FALSE(k->area->isCompactWidthDerived());
    EXPECT_TRUE(k->area->isCompactHeightDerived());
}

// Effective visibility combines a view's own flag with that of its ancestors. Hiding the panel
// must leave the own flags of its descendants alone, so that showing it again restores the subtree
// but not the child that was hidden by itself.
TEST(ViewAreaSetters, HidingHidesTheSubtreeAndShowingRestoresIt)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* panel = tree.add(root);
    CTestView* a = tree.add(panel);
    CTestView* b = tree.add(a);
    CTestView* hiddenSelf = tree.add(panel);
    hiddenSelf->area->setVisibleSelf(false);
    panel->area->setVisibleSelf(false);
    for (CTestView* v : {panel, a, b, hiddenSelf})
        EXPECT_FALSE(v->area->isVisible());
    EXPECT_TRUE(a->area->isVisibleSelf());
    EXPECT_TRUE(b->area->isVisibleSelf());
    panel->area->setVisibleSelf(true);
    EXPECT_TRUE(a->area->isVisible());
    EXPECT_TRUE(b->area->isVisible());
    EXPECT_FALSE(hiddenSelf->area->isVisible());
    root->area->setVisibleSelf(false);
    EXPECT_TRUE(root->area->isVisible()) << "a root ignores visibility";
}

TEST(ViewAreaSetters, SpreadAndOpaqueBorder)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWindowSize(2.0, 1.0);
    CTestView* k = tree.add(root);
    k->area->setSpreadLeft(3);
    EXPECT_DOUBLE_EQ(k->area->getSpreadLeft(), 3.0);
    // The spread is kept in logical units and is not rounded: 3 pixels at scale 2 are 1.5 at scale
    // 1.
    root->area->setWindowSize(1.0, 1.0);
    EXPECT_DOUBLE_EQ(k->area->getSpreadLeft(), 1.5);
    // The last four arguments act as left, top, right and bottom. The rectangle moves by 1 and 2
    // and shrinks to 100 - 1 - 3 = 96 by 100 - 2 - 4 = 94.
    k->area->setOpaqueBorder(1, 1, 2, 3, 4);
    CAreaRect r{10, 10, 100, 100};
    k->area->applyOpaqueBorder(r);
    expectRect(r, 11, 12, 96, 94, "opaque");
    EXPECT_TRUE(k->area->hasOpaqueBorder());
}

// \name Update cycle

TEST(ViewAreaCycle, NothingQueuedReturnsAtOnce)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    runUpdate(*root->area);
    // The baseline is taken after the first cycle, which has emptied the queues. The second call,
    // made through the child, must then reach no handler.
    const int updates = k->updates;
    runUpdate(*k->area);
    EXPECT_EQ(k->updates, updates);
    EXPECT_EQ(k->measures, 0);
}

TEST(ViewAreaCycle, SettersOnOneChildQueueTheParentOnce)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    runUpdate(*root->area);
    k->area->setAlignmentH(1);
    k->area->setNewInlineRow(true);
    k->area->setPlacement(CViewArea::kPlaceInline);
    // The queue holds the parent because the parent is what lays out its children. The pointer is
    // null when nothing is queued, so it must be checked before use.
    const auto* q = root->area->solver()->layoutQueue();
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->count(), 1);
    EXPECT_EQ((*q)[0], root->area.get());
    k->area->setAlignmentH(1);
    runUpdate(*root->area);
    k->area->setAlignmentH(1);
    EXPECT_EQ(root->area->solver()->layoutQueue(), nullptr) << "an unchanged alignment queues nothing";
}

TEST(ViewAreaCycle, MeasuresRunNewestFirstAndTheirChangesAreLaidOutInTheSameCall)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(500);
    root->area->setHeight(100);
    std::vector<int> order;
    std::vector<CTestView*> kids;
    for (int i = 0; i < 3; ++i)
    {
        CTestView* k = tree.add(root);
        k->area->setPlacement(CViewArea::kPlaceInline);
        k->area->setWidthCompact();
        k->area->setHeightCompact();
        // Captures the view and its number by value because the handler runs after the loop
        // variables are gone. The handler returns null to report success.
        k->onMeasure = [k, i, &order]
        {
            order.push_back(i);
            k->area->setCompactWidth(10.0 * (i + 1));
            k->area->setCompactHeight(5);
            return nullptr;
        };
        kids.push_back(k);
    }
    // Works off what the setters queued, so that the next cycle starts from the three measures
    // alone.
    runUpdate(*root->area);
    for (CTestView* k : kids)
        root->area->solver()->queueMeasure(k->area.get());
    runUpdate(*root->area);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    // One centred row 10 + 20 + 30 wide in 500: it starts at 220.
    EXPECT_EQ(kids[0]->lastTotal.x, 220.0);
    EXPECT_EQ(kids[1]->lastTotal.x, 230.0);
    EXPECT_EQ(kids[2]->lastTotal.x, 250.0);
    EXPECT_EQ(kids[2]->lastTotal.width, 30.0);
    // The root's own compact width is derived from its children's row, 10 + 20 + 30, although its
    // actual width is fixed at 500.
    EXPECT_EQ(root->area->value(CViewArea::kCompactWidth), 60.0);
}

TEST(ViewAreaCycle, MutuallyDependentSizesSettle)
{
    // A compact panel derives its size from its children, and a balanced child of
    // the panel takes a share of what the panel offers.
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(400);
    root->area->setHeight(300);
    CTestView* panel = tree.add(root);
    panel->area->setPlacement(CViewArea::kPlaceTop);
    panel->area->setWidthCompact();
    panel->area->setHeightCompact();
    CTestView* fixed = tree.add(panel);
    fixed->area->setPlacement(CViewArea::kPlaceInline);
    fixed->area->setWidth(70);
    fixed->area->setHeight(20);
    CTestView* share = tree.add(panel);
    share->area->setPlacement(CViewArea::kPlaceInline);
    share->area->setWidthBalanced();
    share->area->setHeightCompact();
    share->onMeasure = [share]
    {
        share->area->setCompactHeight(share->area->value(CViewArea::kWidth) / 5);
        return nullptr;
    };
    // The widths must be settled before the measure is queued, because the handler derives the
    // height from the current width.
    runUpdate(*root->area);
    root->area->solver()->queueMeasure(share->area.get());
    runUpdate(*root->area);
    // Only the fixed child's 70 sets the panel's width. The balanced child gets half of that, 35,
    // and measures a height of 35 / 5 = 7, which leaves the panel at the 20 of its fixed child.
    EXPECT_EQ(panel->area->value(CViewArea::kWidth), 70.0);
    EXPECT_EQ(share->area->value(CViewArea::kWidth), 35.0);
    EXPECT_EQ(share->area->value(CViewArea::kHeight), 7.0);
    EXPECT_EQ(panel->area->value(CViewArea::kHeight), 20.0);
}

TEST(ViewAreaCycle, MeasureThatNeverSettlesIsReportedNotSpun)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceInline);
    k->area->setWidthCompact();
    double w = 0;
    k->onMeasure = [k, &w]
    {
        // A new width and a fresh measure request in each call mean that a pass leaves work behind
        // for the next one, so only the pass limit can end the cycle.
        k->area->setCompactWidth(++w);
        k->area->solver()->queueMeasure(k->area.get());
        return nullptr;
    };
    k->area->solver()->queueMeasure(k->area.get());
    CError* error = root->area->update();
    CString text;
    ASSERT_TRUE(takeErrorText(error, text, true));
    EXPECT_NE(text.toNarrow().find("did not settle after 100 passes"), -1) << text.toNarrow().c_str();
    EXPECT_EQ(k->measures, CViewArea::kMaxUpdatePasses);
    k->onMeasure = nullptr;
    // The request queued by the last failed pass is still pending. With the handler removed it
    // runs once more, and the cycle then ends without an error.
    runUpdate(*root->area);
    EXPECT_EQ(k->measures, CViewArea::kMaxUpdatePasses + 1) << "the queued work stays for the next cycle";
}

TEST(ViewAreaCycle, AreaUpdatesThatKeepQueueingAreReported)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(200);
    root->area->setHeight(100);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceTop);
    k->area->setHeight(10);
    double w = 1;
    k->onUpdate = [k, &w]
    {
        // Changing the width from inside the area update queues another update of the same area,
        // so the pass limit has to cover this queue as well as the measures.
        k->area->setWidth(++w);
        return nullptr;
    };
    CError* error = root->area->update();
    CString text;
    ASSERT_TRUE(takeErrorText(error, text, false));
    EXPECT_EQ(text, "The layout did not settle after 100 passes.\n");
}

TEST(ViewAreaCycle, FailingHandlerStopsTheCycleAndDropsTheBatch)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(200);
    root->area->setHeight(100);
    CTestView* a = tree.add(root);
    CTestView* b = tree.add(root);
    for (CTestView* v : {a, b})
    {
        v->area->setPlacement(CViewArea::kPlaceTop);
        v->area->setWidth(50);
        v->area->setHeight(10);
    }
    a->onUpdate = []
    {
        // The first word is a key and does not appear in the message text, which the check below
        // expects to be just "Refused." and a newline.
        return raiseError("@zunstr_Test_fail Refused.");
    };
    CError* error = root->area->update();
    ASSERT_NE(error, nullptr);
    EXPECT_GE(error->lines.count(), 3) << "message, the handler's caller and the cycle";
    CString text;
    takeErrorText(error, text, false);
    EXPECT_EQ(text, "Refused.\n");
    // Area updates run oldest first, so the failure in a comes before b has had its turn.
    EXPECT_EQ(b->updates, 0) << "the rest of the batch was dropped";
    // Destroying the views now must find no dangling batch (ASan).
    a->onUpdate = nullptr;
    // Destroys b, whose update was part of the dropped batch.
    tree.views.pop_back();
}

TEST(ViewAreaCycle, DestroyedAreaLeavesEveryQueue)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceTop);
    CLayoutSolver* solver = root->area->solver();
    solver->queueMeasure(k->area.get());
    solver->queueRedraw(k->area.get());
    k->area->setSpreadLeft(2);
    ASSERT_EQ(solver->areaUpdateQueue()->count(), 2); // the root (its scale) and the child, once
    // Kept only to be compared with the queue entries; it must not be dereferenced once the view
    // is popped.
    const CViewArea* gone = k->area.get();
    tree.views.pop_back();
    for (const auto* q : {solver->measureQueue(), solver->redrawQueue(), solver->areaUpdateQueue()})
    {
        for (CViewArea* a : *q)
            EXPECT_NE(a, gone);
    }
    // A destroyed area left in a queue would be touched by this cycle.
    runUpdate(*root->area);
}

// \name Diagnostics

struct TextCase
{
    CAreaRect rect;
    const char* text;
};

// The value 40.125 is an exact tie in binary, where rounding half to even would give 40.12. The
// value -0.004 rounds to zero and must lose its sign, where printf would write -0.00.
const TextCase kTextCases[] = {
    {{10, 20.5, 300, 40.125}, "(10.00 20.50; 300.00 x 40.13)"},
    {{-0.004, -0.005, 0, 0.5}, "(0.00 -0.01; 0.00 x 0.50)"},
    {{-12.345, 1e6, 0.01, 99.999}, "(-12.35 1000000.00; 0.01 x 100.00)"},
};

class AreaTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(AreaTextTest, TwoDecimalsRoundedHalfAwayFromZero)
{
    EXPECT_EQ(CViewArea::areaText(GetParam().rect).toNarrow(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rects, AreaTextTest, testing::ValuesIn(kTextCases));

// Alignment defaults to centred, so a child 300 wide in a root of 200 starts at -50 and its clip
// is cut to 0 to 200. The height 40.5 rounds to 41. A hidden view is traced with an empty
// rectangle and no clip, and the root, which is not marked for debugging, writes no line.
TEST(ViewAreaDiagnostics, TraceLineOnlyForDebugViews)
{
    CLogCapture log;
    Tree tree;
    CTestView* root = tree.add(nullptr, false, "ui.main");
    root->area->setWidth(200);
    root->area->setHeight(100);
    CTestView* k = tree.add(root, false, "ui.main.panel");
    k->area->setPlacement(CViewArea::kPlaceTop);
    k->area->setWidth(300);
    k->area->setHeight(40.5);
    k->isDebug = 1;
    CTestView* hidden = tree.add(root, false, "ui.main.hidden");
    hidden->isDebug = 1;
    hidden->area->setVisibleSelf(false);
    runUpdate(*root->area);
    const std::vector<std::string> expected = {
        "handleViewAreaUpdate \"ui.main.panel\" Total=(-50.00 0.00; 300.00 x 41.00) Clip=(0.00 0.00; 200.00 "
        "x 41.00)",
        "handleViewAreaUpdate \"ui.main.hidden\" Total=(0.00 0.00; 0.00 x 0.00) Clip=no",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(ViewAreaDiagnostics, DumpOfAKnownTree)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWindowSize(2.0, 1.0);
    root->area->setWidth(600);
    root->area->setHeight(400);
    root->area->setInnerBorderLeft(4);
    CTestView* k = tree.add(root);
    k->area->setPlacement(CViewArea::kPlaceLeft);
    k->area->setAlignmentV(-1);
    k->area->setWidth(100);
    k->area->setHeightPercent(0.5);
    k->area->setOuterBorderTop(6);
    k->area->setOuterBorderRight(2);
    k->area->setInnerBorderBottom(1.25);
    k->area->setCompactWidth(30);
    runUpdate(*root->area);
    // Created after the update so that the log holds just the lines of the dump.
    CLogCapture log;
    k->area->dumpArea("  ");
    // Borders are listed as top, right, bottom, left. The inner bottom is 1.25 x 2 = 2.5, rounded
    // to 3. The root's left border of 4 is 8 pixels and leaves 592 of 600, and the clip height is
    // half of 400 less the top border of 6, which is 194.
    const std::vector<std::string> expected = {
        "  * COMPACT-SIZE: 30.0 0.0 (AUTO 0 1)",
        "  * CLIP-AREA: 8.0 6.0 100.0 194.0",
        "  * INNER-BORDER: 0.0 0.0 3.0 0.0",
        "  * OUTER-BORDER: 6.0 2.0 0.0 0.0",
        "  * PLACEMENT: 8.0 0.0 592.0 400.0 | 592.0 400.0",
    };
    EXPECT_EQ(log.lines, expected);
}

} // namespace

namespace
{

// Docked panels of inline rows; panel 3's child 4 may be given another width.
void buildPanels(Tree& tree, double oddWidth)
{
    // Expects an empty tree. The root takes index 0, and each panel is followed directly by its 23
    // children, so panel p sits at 1 + 24p; the index used in the incremental test depends on
    // this.
    CTestView* root = tree.add(nullptr);
    root->area->setWindowSize(1.5, 1.0);
    root->area->setWidth(900);
    root->area->setHeight(600);
    for (int p = 0; p < 8; ++p)
    {
        CTestView* panel = tree.add(root);
        panel->area->setPlacement(p % 3 == 2 ? CViewArea::kPlaceLeft : CViewArea::kPlaceTop);
        panel->area->setWidthBalanced();
        panel->area->setHeightCompact();
        panel->area->setInnerBorderLeft(2);
        for (int c = 0; c < 23; ++c)
        {
            CTestView* child = tree.add(panel);
            child->area->setPlacement(CViewArea::kPlaceInline);
            child->area->setNewInlineRow(c % 6 == 0);
            // Child 4 is 30 + 4 = 34 wide in the other panels, so passing 34 builds a regular tree
            // and any other value changes exactly one view.
            child->area->setWidth(p == 3 && c == 4 ? oddWidth : 30 + c % 7);
            child->area->setHeight(12 + c % 4);
            child->area->setOuterBorderLeft(3);
        }
    }
}

TEST(ViewAreaCycle, IncrementalUpdateMatchesAFreshLayout)
{
    Tree changed, fresh;
    buildPanels(changed, 34);
    // The first layout has to finish before the change, otherwise the second cycle would lay out
    // everything anew and prove nothing about incremental work.
    runUpdate(*changed.views[0]->area);
    // Panel 3 sits at index 1 + 3 x 24; its child 4 five further on.
    CTestView* child = changed.views[1 + 3 * 24 + 5].get();
    ASSERT_EQ(child->area->value(CViewArea::kWidth), 34.0);
    child->area->setWidth(80);
    runUpdate(*changed.views[0]->area);
    buildPanels(fresh, 80);
    runUpdate(*fresh.views[0]->area);
    ASSERT_EQ(changed.views.size(), fresh.views.size());
    int moved = 0;
    for (size_t i = 0; i < fresh.views.size(); ++i)
    {
        const CViewArea& a = *changed.views[i]->area;
        const CViewArea& b = *fresh.views[i]->area;
        // Compares exactly, since both trees must arrive at the same numbers by the same formulas
        // whatever path led there.
        for (int var = 0; var < CViewArea::kPlainVarCount; ++var)
            ASSERT_EQ(a.value(var), b.value(var)) << "view " << i << " variable " << var;
        const CAreaRect& ta = changed.views[i]->lastTotal;
        const CAreaRect& tb = fresh.views[i]->lastTotal;
        EXPECT_TRUE(ta.x == tb.x && ta.y == tb.y && ta.width == tb.width && ta.height == tb.height)
            << "view " << i;
        // Adds one for a view that was updated again after the first cycle. The tree has 1 + 8 x
        // 24 = 193 views, so the last check allows at most 95 of them.
        moved += changed.views[i]->updates > 1;
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, int(fresh.views.size()) / 2) << "a change reaches only what depends on it";
}

} // namespace

namespace
{

TEST(ViewAreaCycle, LayoutBatchRunsNewestFirstAndAreaUpdatesOldestFirst)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    root->area->setWidth(400);
    root->area->setHeight(300);
    std::vector<std::string> order;
    CTestView* kids[2];
    CTestView* panels[2];
    for (int i = 0; i < 2; ++i)
    {
        panels[i] = tree.add(root);
        panels[i]->area->setPlacement(CViewArea::kPlaceTop);
        panels[i]->area->setWidth(200);
        panels[i]->area->setHeight(50);
        kids[i] = tree.add(panels[i], false, i == 0 ? "first" : "second");
        kids[i]->area->setPlacement(CViewArea::kPlaceInline);
        kids[i]->area->setWidth(20);
        kids[i]->area->setHeight(10);
        kids[i]->onUpdate = [i, &order]
        {
            order.push_back(i == 0 ? "first" : "second");
            return nullptr;
        };
    }
    runUpdate(*root->area);
    // The first cycle has reported both children already; only the order after the next change
    // matters.
    order.clear();
    // Both panels change their rows: the second one queued last is laid out first,
    // so its child's area update is queued, and reported, first.
    panels[0]->area->setInlineAlignmentH(-1);
    panels[1]->area->setInlineAlignmentH(-1);
    runUpdate(*root->area);
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    // A panel 200 wide is centred in 400 and so starts at 100. Its row, now aligned left, starts
    // there too, where a centred child 20 wide would be at 190.
    EXPECT_EQ(kids[0]->lastTotal.x, 100.0);
    EXPECT_EQ(kids[1]->lastTotal.x, 100.0);
}

} // namespace
