/*
 * Lays out trees of test views and checks where their areas end up: the boxes given by the
 * placement kinds, the sizes containers derive from their children, and the total and clip
 * rectangles reported to a view. A test adds views, sets properties on their areas and runs an
 * update on the root, whose solver computes the values. Results are read as solver variables, as
 * the rectangles last told to the view, or both. Expected numbers are worked out by hand, except
 * in the last test, which builds random trees and compares them with their mirror image across the
 * diagonal.
 */
#include "UI/Layout/CViewArea.h"

#include "TestView.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zun;
using zuntest::CTestView;

namespace
{

// A parent has to exist before it can be passed to add(), so it stands before its children in
// views, and the destructor goes backwards to remove children first. Tests also erase single
// entries; that moves only the owning pointers, so pointers to the remaining views stay valid.
struct Tree
{
    std::vector<std::unique_ptr<CTestView>> views;
    ~Tree()
    {
        while (!views.empty())
            views.pop_back();
    }
    CTestView* add(CTestView* parent, bool scrollable = false)
    {
        views.push_back(std::make_unique<CTestView>(parent, scrollable));
        return views.back().get();
    }
    // The root view with a fixed size (pixels at scale 1).
    CTestView* addRoot(double w, double h)
    {
        CTestView* root = add(nullptr);
        root->area->setWidth(w);
        root->area->setHeight(h);
        return root;
    }
    // A child with a placement and a fixed size (pixels at scale 1).
    CTestView* add(CTestView* parent, int32_t placement, double w, double h)
    {
        // A case may replace the fixed size afterwards, for instance by a percentage; the 0 or
        // other number passed here then no longer counts.
        CTestView* v = add(parent);
        v->area->setPlacement(placement);
        v->area->setWidth(w);
        v->area->setHeight(h);
        return v;
    }
};

// Puts the text of the error into the test log. The ASSERT ends only this function, so a caller
// that cannot go on after a failure has to check HasFatalFailure() itself.
void runUpdate(CViewArea& area)
{
    CError* error = area.update();
    CString text;
    ASSERT_FALSE(takeErrorText(error, text, true)) << text.toNarrow().c_str();
}

using Rect = std::array<double, 4>;

// Gives the solver's values in the same order as rectOf(), so that both can be held against one
// expected Rect.
Rect box(const CViewArea& a)
{
    return {a.value(CViewArea::kX), a.value(CViewArea::kY), a.value(CViewArea::kWidth),
            a.value(CViewArea::kHeight)};
}

Rect rectOf(const CAreaRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// \name Placement table: a root 300 x 200 (unless the case resizes it), children made
// by the case, and every child's box computed by hand.

struct PlaceCase
{
    // Also forms the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and no duplicates.
    const char* name;
    // Returns the children to check in the order of expected; a hidden child can be left out.
    std::function<std::vector<CTestView*>(Tree&, CTestView* root)> build;
    std::vector<Rect> expected; // one per returned child
};

// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise a failure
// would show the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

using A = CViewArea;

const PlaceCase kPlaceCases[] = {
    {"TopBottomLeftRight",
     [](Tree& t, CTestView* r)
     {
         // Top and bottom take 20 and 30 off the height of 200, so the full height of left and
         // right is the remaining 150, starting at y 20.
         CTestView* top = t.add(r, A::kPlaceTop, 0, 20);
         top->area->setWidthPercent(1.0);
         CTestView* bottom = t.add(r, A::kPlaceBottom, 0, 30);
         bottom->area->setWidthPercent(1.0);
         CTestView* left = t.add(r, A::kPlaceLeft, 40, 0);
         left->area->setHeightPercent(1.0);
         CTestView* right = t.add(r, A::kPlaceRight, 50, 0);
         right->area->setHeightPercent(1.0);
         return std::vector<CTestView*>{top, bottom, left, right};
     },
     {{0, 0, 300, 20}, {0, 170, 300, 30}, {0, 20, 40, 150}, {250, 20, 50, 150}}},
    {"RightLeftBottomTop",
     [](Tree& t, CTestView* r)
     {
         // The reverse order gives the corners to the sides: right and left keep the full 200, and
         // the strips are 300 - 50 - 40 = 210 wide from x 40.
         CTestView* right = t.add(r, A::kPlaceRight, 50, 0);
         right->area->setHeightPercent(1.0);
         CTestView* left = t.add(r, A::kPlaceLeft, 40, 0);
         left->area->setHeightPercent(1.0);
         CTestView* bottom = t.add(r, A::kPlaceBottom, 0, 30);
         bottom->area->setWidthPercent(1.0);
         CTestView* top = t.add(r, A::kPlaceTop, 0, 20);
         top->area->setWidthPercent(1.0);
         return std::vector<CTestView*>{right, left, bottom, top};
     },
     // The second of each run measures against the region its run began with.
     {{250, 0, 50, 200}, {0, 0, 40, 200}, {40, 170, 210, 30}, {40, 0, 210, 20}}},
    {"TwoLeftSameModesShareTheReference",
     [](Tree& t, CTestView* r)
     {
         // Both halves are taken of the 300 that this run of left children began with. Measured
         // against what the first one leaves, the second would be 75 wide and not 150. The y of 95
         // is (200 - 10) / 2, as the children are centred.
         CTestView* a = t.add(r, A::kPlaceLeft, 0, 10);
         a->area->setWidthPercent(0.5);
         CTestView* b = t.add(r, A::kPlaceLeft, 0, 10);
         b->area->setWidthPercent(0.5);
         return std::vector<CTestView*>{a, b};
     },
     {{0, 95, 150, 10}, {150, 95, 150, 10}}},
    {"LeftThenTopTakesWhatIsLeft",
     [](Tree& t, CTestView* r)
     {
         CTestView* left = t.add(r, A::kPlaceLeft, 100, 0);
         left->area->setHeightPercent(1.0);
         CTestView* top = t.add(r, A::kPlaceTop, 0, 20);
         top->area->setWidthPercent(1.0);
         return std::vector<CTestView*>{left, top};
     },
     {{0, 0, 100, 200}, {100, 0, 200, 20}}},
    {"FullBetweenLeftsRenewsTheGroup",
     [](Tree& t, CTestView* r)
     {
         // The full child covers the remaining 150 but uses up none of it, as b still starts at x
         // 150. It does end the run, so the half of b is measured against those 150 and gives 75.
         CTestView* a = t.add(r, A::kPlaceLeft, 0, 10);
         a->area->setWidthPercent(0.5);
         CTestView* full = t.add(r, A::kPlaceFull, 0, 0);
         full->area->setWidthPercent(1.0);
         full->area->setHeightPercent(1.0);
         CTestView* b = t.add(r, A::kPlaceLeft, 0, 10);
         b->area->setWidthPercent(0.5);
         return std::vector<CTestView*>{a, full, b};
     },
     {{0, 95, 150, 10}, {150, 0, 150, 200}, {150, 95, 75, 10}}},
    {"FarEdgesIgnoreAlignment",
     [](Tree& t, CTestView* r)
     {
         // Alignment along the docking axis has no effect, but across it it has: the right child
         // goes down to 200 - 10 = 190. The bottom child ends at x 270, where the right child's
         // strip begins, and so starts at 220.
         CTestView* right = t.add(r, A::kPlaceRight, 30, 10);
         right->area->setAlignmentH(-1);
         right->area->setAlignmentV(1);
         CTestView* bottom = t.add(r, A::kPlaceBottom, 50, 20);
         bottom->area->setAlignmentV(-1);
         bottom->area->setAlignmentH(1);
         return std::vector<CTestView*>{right, bottom};
     },
     {{270, 190, 30, 10}, {220, 180, 50, 20}}},
    {"TopCentredInOddStrip",
     [](Tree& t, CTestView* r)
     {
         // (301 - 100) / 2 is 100.5, and the position is expected rounded up to a whole pixel.
         r->area->setWidth(301);
         return std::vector<CTestView*>{t.add(r, A::kPlaceTop, 100, 10)};
     },
     {{101, 0, 100, 10}}},
    {"HiddenDockedTakesNoSpace",
     [](Tree& t, CTestView* r)
     {
         // If the hidden child counted, the last one would begin at 20 + 30 = 50 and not at 20.
         CTestView* a = t.add(r, A::kPlaceTop, 300, 20);
         CTestView* hidden = t.add(r, A::kPlaceTop, 300, 30);
         hidden->area->setVisibleSelf(false);
         CTestView* c = t.add(r, A::kPlaceTop, 300, 40);
         return std::vector<CTestView*>{a, c};
     },
     {{0, 0, 300, 20}, {0, 20, 300, 40}}},
    {"BordersOffsetTheStrips",
     [](Tree& t, CTestView* r)
     {
         // The parent's inner and the child's outer borders add up: x is 10 + 2 and y is 5 + 4. On
         // the right only the child has a border, so x is 300 - 5 - 20 = 275.
         r->area->setInnerBorderLeft(10);
         r->area->setInnerBorderTop(5);
         CTestView* left = t.add(r, A::kPlaceLeft, 50, 20);
         left->area->setAlignmentV(-1);
         left->area->setOuterBorderLeft(2);
         left->area->setOuterBorderRight(3);
         left->area->setOuterBorderTop(4);
         left->area->setOuterBorderBottom(1);
         CTestView* right = t.add(r, A::kPlaceRight, 20, 20);
         right->area->setAlignmentV(-1);
         right->area->setOuterBorderRight(5);
         return std::vector<CTestView*>{left, right};
     },
     {{12, 9, 50, 20}, {275, 5, 20, 20}}},
    {"InlineRowCentred",
     [](Tree& t, CTestView* r)
     {
         // The row is 100 wide and as high as its tallest child, 20, so it begins at x 100 and y
         // 90. Lower children are centred in it: 90 + (20 - 16) / 2 = 92.
         return std::vector<CTestView*>{t.add(r, A::kPlaceInline, 30, 10), t.add(r, A::kPlaceInline, 50, 20),
                                        t.add(r, A::kPlaceInline, 20, 16)};
     },
     {{100, 95, 30, 10}, {130, 90, 50, 20}, {180, 92, 20, 16}}},
    {"InlineNewRowLeftTop",
     [](Tree& t, CTestView* r)
     {
         // This alignment moves the block of rows, not the children within a row: c is 10 high in
         // a row of 20 that begins at y 10, and still sits centred at 15.
         r->area->setInlineAlignmentH(-1);
         r->area->setInlineAlignmentV(-1);
         CTestView* a = t.add(r, A::kPlaceInline, 40, 10);
         CTestView* b = t.add(r, A::kPlaceInline, 60, 20);
         b->area->setNewInlineRow(true);
         CTestView* c = t.add(r, A::kPlaceInline, 30, 10);
         return std::vector<CTestView*>{a, b, c};
     },
     {{0, 0, 40, 10}, {0, 10, 60, 20}, {60, 15, 30, 10}}},
    {"InlineRightBottom",
     [](Tree& t, CTestView* r)
     {
         r->area->setInlineAlignmentH(1);
         r->area->setInlineAlignmentV(1);
         return std::vector<CTestView*>{t.add(r, A::kPlaceInline, 30, 10), t.add(r, A::kPlaceInline, 50, 10)};
     },
     {{220, 190, 30, 10}, {250, 190, 50, 10}}},
    {"InlineHiddenBreakMovesOn",
     [](Tree& t, CTestView* r)
     {
         // The hidden child takes no space, but its row break passes on to b, the next visible
         // inline child. The docked child between b and c does not end the row, so c follows at x
         // 40.
         r->area->setInlineAlignmentH(-1);
         r->area->setInlineAlignmentV(-1);
         CTestView* a = t.add(r, A::kPlaceInline, 40, 10);
         CTestView* hidden = t.add(r, A::kPlaceInline, 40, 10);
         hidden->area->setNewInlineRow(true);
         hidden->area->setVisibleSelf(false);
         CTestView* b = t.add(r, A::kPlaceInline, 40, 10);
         CTestView* docked = t.add(r, A::kPlaceBottom, 40, 10);
         docked->area->setNewInlineRow(true); // ignored on a docked child
         docked->area->setAlignmentH(-1);
         CTestView* c = t.add(r, A::kPlaceInline, 40, 10);
         return std::vector<CTestView*>{a, b, docked, c};
     },
     {{0, 0, 40, 10}, {0, 10, 40, 10}, {0, 190, 40, 10}, {40, 10, 40, 10}}},
    {"InlineColumns",
     [](Tree& t, CTestView* r)
     {
         // Rows turn into columns: the first is 40 wide, so the child of width 30 is centred at x
         // 5, and the row break opens the next column at x 40.
         r->area->setInlineVertical(true);
         r->area->setInlineAlignmentH(-1);
         r->area->setInlineAlignmentV(-1);
         CTestView* a = t.add(r, A::kPlaceInline, 30, 20);
         CTestView* b = t.add(r, A::kPlaceInline, 40, 10);
         CTestView* c = t.add(r, A::kPlaceInline, 20, 15);
         c->area->setNewInlineRow(true);
         return std::vector<CTestView*>{a, b, c};
     },
     {{5, 0, 30, 20}, {0, 20, 40, 10}, {40, 0, 20, 15}}},
    {"InlineAfterDocking",
     [](Tree& t, CTestView* r)
     {
         r->area->setInlineAlignmentH(-1);
         r->area->setInlineAlignmentV(-1);
         CTestView* top = t.add(r, A::kPlaceTop, 300, 20);
         CTestView* in = t.add(r, A::kPlaceInline, 50, 10);
         in->area->setWidthPercent(0.5); // of the region left after docking
         return std::vector<CTestView*>{top, in};
     },
     {{0, 0, 300, 20}, {0, 20, 150, 10}}},
    {"OverlayIgnoresInnerBorders",
     [](Tree& t, CTestView* r)
     {
         // An overlay is measured from the parent's whole box: x is its own border of 2, not 12,
         // and 100 percent is 300, not 290.
         r->area->setInnerBorderLeft(10);
         r->area->setInnerBorderTop(5);
         CTestView* o = t.add(r, A::kPlaceOverlay, 50, 20);
         o->area->setOuterBorderLeft(2);
         o->area->setOuterBorderTop(3);
         o->area->setAlignmentH(1); // overlays ignore alignment
         CTestView* wide = t.add(r, A::kPlaceOverlay, 0, 20);
         wide->area->setWidthPercent(1.0);
         return std::vector<CTestView*>{o, wide};
     },
     {{2, 3, 50, 20}, {0, 0, 300, 20}}},
    {"WindowOverlayCoversTheRoot",
     [](Tree& t, CTestView* r)
     {
         // The overlay's parent is only 100 x 50, yet its place and its percentages refer to the
         // root.
         CTestView* panel = t.add(r, A::kPlaceTop, 100, 50);
         panel->area->setAlignmentH(-1);
         CTestView* o = t.add(panel, A::kPlaceWindowOverlay, 0, 0);
         o->area->setWidthPercent(1.0);
         o->area->setHeightPercent(1.0);
         return std::vector<CTestView*>{panel, o};
     },
     {{0, 0, 100, 50}, {0, 0, 300, 200}}},
    {"ScrollBarParts",
     [](Tree& t, CTestView* r)
     {
         // Full length for a bar excludes the strip of the other one: 300 - 12 = 288 across and
         // 200 - 12 = 188 down, which leaves the 12 x 12 corner to the third part.
         CTestView* scroll = t.add(r, true);
         scroll->area->setPlacement(A::kPlaceTop);
         scroll->area->setWidthPercent(1.0);
         scroll->area->setHeightPercent(1.0);
         scroll->area->setScrollerWidth(12);
         scroll->area->setScrollerHeight(12);
         CTestView* h = t.add(scroll, A::kPlaceScrollerH, 0, 12);
         h->area->setWidthPercent(1.0);
         CTestView* v = t.add(scroll, A::kPlaceScrollerV, 12, 0);
         v->area->setHeightPercent(1.0);
         CTestView* p = t.add(scroll, A::kPlaceScrollerP, 12, 12);
         return std::vector<CTestView*>{h, v, p};
     },
     {{0, 188, 288, 12}, {288, 0, 12, 188}, {288, 188, 12, 12}}},
    {"MatchCopiesTheMatchedBox",
     [](Tree& t, CTestView* r)
     {
         // m takes over place and size from a, although its own parent is the panel at the right
         // and its own size is 5 x 5. With nothing to match, noMatch keeps its 5 x 5 and lies at
         // (0, 0), not at the panel's corner (200, 50).
         CTestView* a = t.add(r, A::kPlaceLeft, 80, 30);
         a->area->setAlignmentV(1);
         CTestView* panel = t.add(r, A::kPlaceRight, 100, 100);
         CTestView* m = t.add(panel, A::kPlaceMatch, 5, 5);
         m->area->setMatchArea(a->area.get());
         CTestView* noMatch = t.add(panel, A::kPlaceMatch, 5, 5);
         return std::vector<CTestView*>{a, m, noMatch};
     },
     {{0, 170, 80, 30}, {0, 170, 80, 30}, {0, 0, 5, 5}}},
};

class PlacementTest : public testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlacementTest, ChildBoxesMatchHandComputedOnes)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    const std::vector<CTestView*> kids = GetParam().build(tree, root);
    runUpdate(*root->area);
    ASSERT_EQ(kids.size(), GetParam().expected.size());
    for (size_t i = 0; i < kids.size(); ++i)
    {
        // None of the cases sets a spread, so the rectangle told to the view must equal the
        // solver's box.
        EXPECT_EQ(box(*kids[i]->area), GetParam().expected[i]) << "child " << i;
        EXPECT_EQ(rectOf(kids[i]->lastTotal), GetParam().expected[i])
            << "child " << i << " as told to the view";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlacementTest, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position of b depends on the width of a inside the solver, so a new number reaches it
// without queuing a layout. The queue is checked before the update runs. Then b moves from x 40 to
// 70, and a root height of 100 gives y = (100 - 10) / 2 = 45.
TEST(Placement, DockedChildFollowsSizeChangesWithoutALayoutPass)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* a = tree.add(root, A::kPlaceLeft, 40, 10);
    CTestView* b = tree.add(root, A::kPlaceLeft, 60, 10);
    runUpdate(*root->area);
    a->area->setWidth(70);
    EXPECT_EQ(root->area->solver()->layoutQueue(), nullptr);
    runUpdate(*root->area);
    EXPECT_EQ(box(*b->area), (Rect{70, 95, 60, 10}));
    root->area->setHeight(100);
    runUpdate(*root->area);
    EXPECT_EQ(box(*b->area), (Rect{70, 45, 60, 10}));
}

TEST(Placement, MatchFollowsTheMatchedViewAndSurvivesItsDestruction)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* matched = tree.add(root, A::kPlaceLeft, 80, 30);
    CTestView* matcher = tree.add(root, A::kPlaceMatch, 5, 5);
    matcher->area->setMatchArea(matched->area.get());
    runUpdate(*root->area);
    matched->area->setWidth(90);
    runUpdate(*root->area);
    EXPECT_EQ(box(*matcher->area), (Rect{0, 85, 90, 30}));
    // The matched view goes first: the matcher keeps its last box and no reference.
    tree.views.erase(tree.views.begin() + 1);
    EXPECT_EQ(matcher->area->matchArea(), nullptr);
    runUpdate(*root->area);
    EXPECT_EQ(box(*matcher->area), (Rect{0, 85, 90, 30}));
    // With the reference gone, the matcher's box no longer depends on anything that a new root
    // width could change.
    root->area->setWidth(250);
    runUpdate(*root->area);
    EXPECT_EQ(matcher->area->value(A::kWidth), 90.0);
}

// When the matched view dies, the match held by a living matcher is reset. A matcher that died
// earlier must have been struck off by then, or that step would reach into freed memory.
TEST(Placement, MatcherDestroyedFirstLeavesNoReferenceInTheMatched)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* matched = tree.add(root, A::kPlaceLeft, 80, 30);
    CTestView* matcher = tree.add(root, A::kPlaceMatch, 5, 5);
    matcher->area->setMatchArea(matched->area.get());
    CTestView* other = tree.add(root, A::kPlaceMatch, 5, 5);
    other->area->setMatchArea(matched->area.get());
    runUpdate(*root->area);
    // Index 2 is erased first so that index 1 still names the matched view.
    tree.views.erase(tree.views.begin() + 2); // the first matcher
    tree.views.erase(tree.views.begin() + 1); // then the matched view: must not touch it
    EXPECT_EQ(other->area->matchArea(), nullptr);
    runUpdate(*root->area);
}

TEST(Placement, MatchAcrossTreesIsRefused)
{
    Tree one, two;
    CTestView* rootA = one.add(nullptr);
    CTestView* rootB = two.add(nullptr);
    CTestView* m = one.add(rootA, A::kPlaceMatch, 5, 5);
    m->area->setMatchArea(rootB->area.get());
    EXPECT_EQ(m->area->matchArea(), nullptr);
}

TEST(Placement, ScrolledOverlayMovesWithTheContent)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* scroll = tree.add(root, true);
    scroll->area->setPlacement(A::kPlaceTop);
    scroll->area->setWidthPercent(1.0);
    scroll->area->setHeightPercent(1.0);
    // The ratio is the viewport's share of the content, so the content is 300 / 0.5 = 600 wide.
    // The offset is a share of the content: 0.25 * 600 = 150 pixels lie to the left of the
    // viewport.
    scroll->area->setRatioX(0.5);
    scroll->area->setOffsetX(0.25);
    CTestView* o = tree.add(scroll, A::kPlaceOverlay, 0, 10);
    o->area->setWidthPercent(1.0);
    runUpdate(*root->area);
    // Content twice the viewport, a quarter of it scrolled out to the left.
    EXPECT_EQ(o->area->value(A::kSlotX), -150.0);
    EXPECT_EQ(box(*o->area), (Rect{-150, 0, 600, 10}));
    EXPECT_EQ(rectOf(scroll->lastTotal), (Rect{-150, 0, 600, 200}));
    EXPECT_EQ(rectOf(scroll->lastClip), (Rect{0, 0, 300, 200}));
    EXPECT_EQ(rectOf(o->lastClip), (Rect{0, 0, 300, 10}));
}

// \name Derived compact sizes

struct CompactCase
{
    const char* name;
    // Adds children to a panel that has none; width and height are what the panel should derive
    // from them.
    std::function<void(Tree&, CTestView* panel)> build;
    double width;
    double height;
};

void PrintTo(const CompactCase& c, std::ostream* os)
{
    *os << c.name;
}

const CompactCase kCompactCases[] = {
    {"RowOfFixedChildren",
     [](Tree& t, CTestView* p)
     {
         // Widths add up with their borders, 50 + 70 = 120, and the tallest fixed child gives 60 /
         // 4 = 15. The last child takes its size from the panel, so it adds nothing; its height of
         // 90 is replaced by the percentage.
         for (double w : {40.0, 60.0})
         {
             CTestView* c = t.add(p, A::kPlaceInline, w, w / 4);
             c->area->setOuterBorderLeft(5);
             c->area->setOuterBorderRight(5);
         }
         CTestView* balanced = t.add(p, A::kPlaceInline, 0, 90);
         balanced->area->setWidthBalanced();
         balanced->area->setHeightPercent(1.0);
     },
     120, 15},
    {"TwoRowsStackAndTakeTheWidest",
     [](Tree& t, CTestView* p)
     {
         // The first row is 40 + 30 wide and 20 high, the second 50 wide and 5 high: the wider one
         // gives 70 and the heights add up to 25.
         t.add(p, A::kPlaceInline, 40, 10);
         t.add(p, A::kPlaceInline, 30, 20);
         CTestView* c = t.add(p, A::kPlaceInline, 50, 5);
         c->area->setNewInlineRow(true);
     },
     70, 25},
    {"ColumnsSideBySide",
     [](Tree& t, CTestView* p)
     {
         // The same children in columns: the widths 40 and 50 add up, and the height is the longer
         // column, 10 + 20.
         p->area->setInlineVertical(true);
         t.add(p, A::kPlaceInline, 40, 10);
         t.add(p, A::kPlaceInline, 30, 20);
         CTestView* c = t.add(p, A::kPlaceInline, 50, 5);
         c->area->setNewInlineRow(true);
     },
     90, 30},
    {"LeftThenTopWithoutRows",
     [](Tree& t, CTestView* p)
     {
         // Docking nests: the left strip stands beside what follows it, so the widths add up and
         // the height is the larger of the two.
         t.add(p, A::kPlaceLeft, 50, 10);
         t.add(p, A::kPlaceTop, 200, 10);
     },
     250, 10},
    {"TopThenLeftWithoutRows",
     [](Tree& t, CTestView* p)
     {
         // In this order the top strip lies above the rest, so the heights add up and the width is
         // the larger one, 200.
         t.add(p, A::kPlaceTop, 200, 10);
         t.add(p, A::kPlaceLeft, 50, 10);
     },
     200, 20},
    {"DockedBesideRows",
     [](Tree& t, CTestView* p)
     {
         // Beside the left strip of 30 the rest needs the larger of 20 and 40 + 25, which makes
         // 95. Its height of 7 + 12 = 19 stays below the strip's 100.
         t.add(p, A::kPlaceLeft, 30, 100);
         t.add(p, A::kPlaceTop, 20, 7);
         t.add(p, A::kPlaceInline, 40, 10);
         t.add(p, A::kPlaceInline, 25, 12);
     },
     95, 100},
    {"FullSimpleAndCompactPercentUseTheirCompactSize",
     [](Tree& t, CTestView* p)
     {
         // The parsers turn an inline placement of these forms into "top".
         CTestView* c = t.add(p, A::kPlaceTop, 0, 10);
         // A width that depends on the container cannot help to size it, so the compact width
         // counts instead, with the borders: 70 + 3 + 2 = 75, which is more than the second child
         // needs.
         c->area->setCompactWidth(70);
         c->area->setInnerBorderLeft(3);
         c->area->setOuterBorderRight(2);
         c->area->setWidthFullSimple();
         CTestView* d = t.add(p, A::kPlaceTop, 0, 10);
         d->area->setCompactWidth(10);
         d->area->setWidthCompactPercent(0.5);
     },
     75, 20},
    {"HiddenChildrenOnly",
     [](Tree& t, CTestView* p)
     {
         t.add(p, A::kPlaceInline, 40, 10)->area->setVisibleSelf(false);
         t.add(p, A::kPlaceTop, 40, 10)->area->setVisibleSelf(false);
     },
     0, 0},
};

class CompactTest : public testing::TestWithParam<CompactCase>
{
};

TEST_P(CompactTest, ContainerIsAsLargeAsItsChildrenNeed)
{
    Tree tree;
    CTestView* root = tree.addRoot(1000, 1000);
    CTestView* panel = tree.add(root);
    // An overlay takes no part in the docking of the root, so the panel's size comes from its
    // children alone.
    panel->area->setPlacement(A::kPlaceOverlay);
    panel->area->setWidthCompact();
    panel->area->setHeightCompact();
    GetParam().build(tree, panel);
    runUpdate(*root->area);
    EXPECT_EQ(panel->area->value(A::kCompactWidth), GetParam().width);
    EXPECT_EQ(panel->area->value(A::kCompactHeight), GetParam().height);
    EXPECT_EQ(panel->area->value(A::kWidth), GetParam().width);
    EXPECT_EQ(panel->area->value(A::kHeight), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Rules, CompactTest, testing::ValuesIn(kCompactCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompactSize, NoChildrenGivesAPlainZeroAndAnExplicitWidthStopsOnlyTheWidth)
{
    Tree tree;
    CTestView* root = tree.add(nullptr);
    CTestView* panel = tree.add(root, A::kPlaceTop, 10, 10);
    panel->area->setInlineAlignmentH(-1); // queues the panel itself
    runUpdate(*root->area);
    const CLayoutSolver& solver = *root->area->solver();
    // An empty program means that the variable holds a constant, with no expression left to
    // evaluate.
    EXPECT_EQ(solver.record(panel->area->variable(A::kCompactWidth)).program.count(), 0);
    EXPECT_EQ(panel->area->value(A::kCompactWidth), 0.0);
    tree.add(panel, A::kPlaceInline, 40, 30);
    // The explicit 15 takes the place of the 40 the child would give, while the height is still
    // derived from it.
    panel->area->setCompactWidth(15);
    runUpdate(*root->area);
    EXPECT_EQ(panel->area->value(A::kCompactWidth), 15.0);
    EXPECT_EQ(panel->area->value(A::kCompactHeight), 30.0);
}

// \name Total and clip areas

TEST(ClipAreas, SpreadGrowsBothRectangles)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* v = tree.add(root, A::kPlaceOverlay, 100, 50);
    v->area->setOuterBorderLeft(10);
    v->area->setOuterBorderTop(20);
    // With 2 on every side, the box at (10, 20) of 100 x 50 starts 2 earlier and grows by 4 on
    // both axes.
    for (auto set : {&A::setSpreadLeft, &A::setSpreadTop, &A::setSpreadRight, &A::setSpreadBottom})
        (v->area.get()->*set)(2);
    runUpdate(*root->area);
    EXPECT_EQ(rectOf(v->lastTotal), (Rect{8, 18, 104, 54}));
    EXPECT_EQ(rectOf(v->lastClip), (Rect{8, 18, 104, 54}));
    // The left edge stays at 8 and the right one moves from 112 to 110 - 2 = 108, so the width is
    // 100.
    v->area->setSpreadLeft(1.5);
    v->area->setSpreadRight(-1.5);
    runUpdate(*root->area);
    // 1.5 rounds to 2 and -1.5 to -2: the right edge moves in.
    EXPECT_EQ(rectOf(v->lastTotal), (Rect{8, 18, 100, 54}));
}

TEST(ClipAreas, ChildOutsideItsParentIsCutToNothingAndKeepsItsPlace)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* panel = tree.add(root, A::kPlaceTop, 100, 50);
    panel->area->setAlignmentH(-1);
    panel->area->setInnerBorderLeft(5);
    CTestView* inside = tree.add(panel, A::kPlaceOverlay, 200, 20);
    CTestView* outside = tree.add(panel, A::kPlaceOverlay, 20, 20);
    outside->area->setOuterBorderLeft(150);
    runUpdate(*root->area);
    // An overlay is cut by the parent's whole box, then by the parent's clip.
    EXPECT_EQ(rectOf(inside->lastClip), (Rect{0, 0, 100, 20}));
    EXPECT_EQ(rectOf(inside->lastTotal), (Rect{0, 0, 200, 20}));
    // The child begins at 150, beyond the panel's width of 100. Its clip has no size but keeps the
    // child's own position.
    EXPECT_EQ(rectOf(outside->lastClip), (Rect{150, 0, 0, 0}));
    // An inline child is cut by the parent's content region as well.
    CTestView* row = tree.add(panel, A::kPlaceInline, 200, 20);
    runUpdate(*root->area);
    EXPECT_EQ(rectOf(row->lastClip), (Rect{5, 15, 95, 20}));
}

TEST(ClipAreas, UnclipLevelsChooseWhichAncestorsCut)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* outer = tree.add(root, A::kPlaceOverlay, 200, 150);
    CTestView* scroll = tree.add(outer, true);
    scroll->area->setPlacement(A::kPlaceOverlay);
    scroll->area->setWidth(120);
    scroll->area->setHeight(120);
    CTestView* panel = tree.add(scroll, A::kPlaceOverlay, 50, 50);
    CTestView* v = tree.add(panel, A::kPlaceOverlay, 400, 400);
    // The view v is larger than any of its ancestors, so its clip shows which of them still cut
    // it. Levels 1 to 3 leave out that many ancestors, counted from the parent. Level -1 ends at
    // the box of the scrollable view and -2 at that of the root.
    struct Level
    {
        int32_t level;
        Rect clip;
    };
    for (const Level& l :
         {Level{0, {0, 0, 50, 50}}, Level{1, {0, 0, 120, 120}}, Level{-1, {0, 0, 120, 120}},
          Level{2, {0, 0, 200, 150}}, Level{3, {0, 0, 300, 200}}, Level{-2, {0, 0, 300, 200}}})
    {
        v->area->setUnclipLevel(l.level);
        const int before = v->updates;
        runUpdate(*root->area);
        // From 1 to -1 and from 3 to -2 the clip stays the same, so only a report forced by the
        // level itself can raise the count.
        EXPECT_EQ(v->updates, before + 1) << "the level forces one report";
        EXPECT_EQ(rectOf(v->lastClip), l.clip) << "level " << l.level;
    }
}

TEST(ClipAreas, ScrollBarPartsStayVisibleOutsideTheViewport)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* scroll = tree.add(root, true);
    scroll->area->setPlacement(A::kPlaceTop);
    scroll->area->setWidthPercent(1.0);
    scroll->area->setHeightPercent(1.0);
    scroll->area->setScrollerWidth(12);
    CTestView* bar = tree.add(scroll, A::kPlaceScrollerV, 12, 0);
    bar->area->setHeightPercent(1.0);
    // The thumb's parent is the bar and not the scrollable view, so it counts as a scroll bar part
    // through its parent. The overlay lies in the same place but is content, and the viewport ends
    // at 300 - 12 = 288.
    CTestView* thumb = tree.add(bar, A::kPlaceOverlay, 12, 40);
    CTestView* overlay = tree.add(scroll, A::kPlaceOverlay, 12, 40);
    overlay->area->setOuterBorderLeft(288);
    runUpdate(*root->area);
    EXPECT_EQ(rectOf(scroll->lastClip), (Rect{0, 0, 288, 200}));
    EXPECT_EQ(rectOf(bar->lastClip), (Rect{288, 0, 12, 200}));
    EXPECT_TRUE(thumb->area->isScroller());
    EXPECT_EQ(rectOf(thumb->lastClip), (Rect{288, 0, 12, 40}));
    EXPECT_EQ(overlay->lastClip.width, 0.0) << "content is cut to the viewport";
}

TEST(ClipAreas, HiddenViewsReportEmptyRectanglesAndAreNeverRedrawn)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* panel = tree.add(root, A::kPlaceTop, 100, 50);
    CTestView* child = tree.add(panel, A::kPlaceOverlay, 20, 20);
    runUpdate(*root->area);
    // Empties the queue left by the first layout, so that entries found later come from the
    // hiding. Taking the queue hands over its ownership, hence freeQueue().
    CLayoutSolver::freeQueue(root->area->solver()->takeRedrawQueue());
    const CAreaRect clipBefore = child->area->clipArea();
    panel->area->setVisibleSelf(false);
    runUpdate(*root->area);
    for (CTestView* v : {panel, child})
    {
        EXPECT_EQ(rectOf(v->lastTotal), (Rect{0, 0, 0, 0}));
        EXPECT_EQ(rectOf(v->lastClip), (Rect{0, 0, 0, 0}));
    }
    EXPECT_EQ(rectOf(child->area->clipArea()), rectOf(clipBefore)) << "the last clip is kept";
    const auto* redraw = root->area->solver()->redrawQueue();
    if (redraw)
    {
        for (CViewArea* a : *redraw)
        {
            EXPECT_NE(a, panel->area.get());
            EXPECT_NE(a, child->area.get());
        }
    }
    panel->area->setVisibleSelf(true);
    runUpdate(*root->area);
    // x is 100 because the panel, 100 wide, is centred in the root's 300.
    EXPECT_EQ(rectOf(child->lastTotal), (Rect{100, 0, 20, 20}));
}

TEST(ClipAreas, ChangeBelowTheToleranceNotifiesNothing)
{
    Tree tree;
    CTestView* root = tree.addRoot(300, 200);
    CTestView* v = tree.add(root, A::kPlaceOverlay, 100, 50);
    v->area->setOuterBorderLeft(100);
    runUpdate(*root->area);
    const int updates = v->updates;
    CLayoutSolver::freeQueue(root->area->solver()->takeRedrawQueue());
    // Doubles near 100 are about 1.4e-14 apart, so the sum is the next one above 100: the value
    // does change, but by too little to count as a move. The half pixel set further down does
    // count.
    root->area->solver()->setValue(v->area->variable(A::kX), 100 + 1e-14);
    runUpdate(*root->area);
    EXPECT_EQ(v->updates, updates);
    EXPECT_EQ(root->area->solver()->redrawQueue(), nullptr);
    root->area->solver()->setValue(v->area->variable(A::kX), 100.5);
    runUpdate(*root->area);
    EXPECT_EQ(v->updates, updates + 1);
    ASSERT_NE(root->area->solver()->redrawQueue(), nullptr);
    EXPECT_EQ(root->area->solver()->redrawQueue()->count(), 1);
}

// Transposition: a tree built with every x setter swapped for its y setter (left for
// top, right for bottom, rows for columns) must lay out as the original with x and y
// exchanged, bit for bit. The pairs are written out here, apart from the product.
constexpr int kTransposedVar[A::kVarCount] = {
    A::kY,
    A::kX,
    A::kHeight,
    A::kWidth,
    A::kInnerBorderRight, // of kInnerBorderBottom
    A::kInnerBorderTop,
    A::kInnerBorderBottom,
    A::kInnerBorderLeft,
    A::kOuterBorderRight,
    A::kOuterBorderTop,
    A::kOuterBorderBottom,
    A::kOuterBorderLeft,
    A::kPlacedChildCount,
    A::kCompactHeight,
    A::kCompactWidth,
    A::kMinHeight,
    A::kMinWidth,
    A::kMaxHeight,
    A::kMaxWidth,
    A::kSlotY,
    A::kSlotX,
    A::kSlotHeight,
    A::kSlotWidth,
    A::kReferenceHeight,
    A::kReferenceWidth,
    A::kOffsetY,
    A::kOffsetX,
    A::kRatioY,
    A::kRatioX,
    A::kScrollerHeight,
    A::kScrollerWidth,
};

// Kinds without a side, such as inline, overlay or match, are their own mirror image. Applying the
// function twice gives the kind back.
int32_t transposedPlacement(int32_t kind)
{
    switch (kind)
    {
    case A::kPlaceTop: return A::kPlaceLeft;
    case A::kPlaceLeft: return A::kPlaceTop;
    case A::kPlaceBottom: return A::kPlaceRight;
    case A::kPlaceRight: return A::kPlaceBottom;
    case A::kPlaceScrollerH: return A::kPlaceScrollerV;
    case A::kPlaceScrollerV: return A::kPlaceScrollerH;
    default: return kind;
    }
}

Rect transposed(const CAreaRect& r)
{
    return {r.y, r.x, r.height, r.width};
}

class TransposeTest : public testing::TestWithParam<uint32_t>
{
};

TEST_P(TransposeTest, TransposedTreeLaysOutTransposed)
{
    // The standard fixes the sequence of this generator, so a failing run can be repeated from its
    // seed.
    std::mt19937 rng(GetParam());
    Tree tree, flipped; // flipped.views[i] is the transpose of tree.views[i]
    // Both trees grow in step and nothing is removed, so one index names a pair of mirrored views.
    // Rows on one side correspond to columns on the other, hence the opposite inline directions
    // from the start.
    auto addPair = [&](size_t parent, bool scrollable)
    {
        CTestView* a = tree.add(parent == SIZE_MAX ? nullptr : tree.views[parent].get(), scrollable);
        CTestView* b = flipped.add(parent == SIZE_MAX ? nullptr : flipped.views[parent].get(), scrollable);
        a->area->setInlineVertical(false);
        b->area->setInlineVertical(true);
    };
    addPair(SIZE_MAX, false);
    tree.views[0]->area->setWidth(640);
    tree.views[0]->area->setHeight(480);
    flipped.views[0]->area->setHeight(640);
    flipped.views[0]->area->setWidth(480);
    // Values are compared without a tolerance, so x and y must go through the same arithmetic in
    // the same order; a sum formed in another order could already differ in the last bit.
    auto compare = [&](int step)
    {
        runUpdate(*tree.views[0]->area);
        runUpdate(*flipped.views[0]->area);
        ASSERT_EQ(tree.views.size(), flipped.views.size());
        for (size_t i = 0; i < tree.views.size(); ++i)
        {
            const CViewArea& a = *tree.views[i]->area;
            const CViewArea& b = *flipped.views[i]->area;
            // Only a scrollable area is read beyond kPlainVarCount. A pair is made with one flag,
            // so the count taken from a holds for b as well.
            const int count = a.isScrollable() ? int(A::kVarCount) : int(A::kPlainVarCount);
            for (int var = 0; var < count; ++var)
                ASSERT_EQ(a.value(var), b.value(kTransposedVar[var]))
                    << "step " << step << " view " << i << " variable " << var;
            ASSERT_EQ(transposed(a.totalArea()), rectOf(b.totalArea())) << "step " << step << " view " << i;
            ASSERT_EQ(transposed(a.clipArea()), rectOf(b.clipArea())) << "step " << step << " view " << i;
        }
    };
    // Whole numbers from -40 to 199, or halves of them, so negative lengths and half pixels come
    // up too.
    auto length = [&]
    {
        return double(int(rng() % 240) - 40) * (rng() % 2 ? 1.0 : 0.5);
    };
    // Runs from 0 to 1.29, which includes shares above 100 percent.
    auto fraction = [&]
    {
        return double(rng() % 130) * 0.01;
    };
    auto align = [&]
    {
        return int32_t(rng() % 3) - 1;
    };
    for (int step = 0; step < 400; ++step)
    {
        const size_t i = rng() % tree.views.size();
        CViewArea& a = *tree.views[i]->area;
        CViewArea& b = *flipped.views[i]->area;
        // Each case calls a setter on one side and its transpose on the other.
        auto both = [&](auto&& set, auto&& setTransposed, auto... args)
        {
            (a.*set)(args...);
            (b.*setTransposed)(args...);
        };
        // Of 34 equally likely cases two may add a view, one compares and the others change a
        // property. That makes about 12 comparisons in 400 steps, so an update usually has to deal
        // with a batch of changes.
        switch (rng() % 34)
        {
        case 0:
        case 1:
            if (tree.views.size() < 30)
                addPair(i, rng() % 3 == 0);
            break;
        // The random argument is drawn once, in this call, and passed on by value. Drawing it
        // separately for the two trees would give them different numbers.
        case 2: both(&A::setWidth, &A::setHeight, length()); break;
        // Cases like this one call the y setter on the first tree, so that both trees get changes
        // on both axes.
        case 3: both(&A::setHeight, &A::setWidth, length()); break;
        case 4: both(&A::setWidthPercent, &A::setHeightPercent, fraction()); break;
        case 5: both(&A::setWidthBalanced, &A::setHeightBalanced); break;
        case 6: both(&A::setHeightCompact, &A::setWidthCompact); break;
        case 7: both(&A::setWidthCompactPercent, &A::setHeightCompactPercent, fraction()); break;
        case 8: both(&A::setHeightFullSimple, &A::setWidthFullSimple); break;
        case 9: both(&A::setMinWidth, &A::setMinHeight, length()); break;
        case 10: both(&A::setMinHeightPercent, &A::setMinWidthPercent, fraction()); break;
        case 11: both(&A::setMinWidthCompact, &A::setMinHeightCompact); break;
        case 12: both(&A::setMinHeightBalanced, &A::setMinWidthBalanced); break;
        case 13: both(&A::setMaxWidth, &A::setMaxHeight, length()); break;
        case 14: both(&A::setMaxHeightPercent, &A::setMaxWidthPercent, fraction()); break;
        case 15:
        {
            // "full" stops only the derived compact width, so it has no transpose.
            const int32_t kinds[] = {A::kPlaceInline,        A::kPlaceTop,      A::kPlaceBottom,
                                     A::kPlaceLeft,          A::kPlaceRight,    A::kPlaceOverlay,
                                     A::kPlaceWindowOverlay, A::kPlaceMatch,    A::kPlaceScrollerH,
                                     A::kPlaceScrollerV,     A::kPlaceScrollerP};
            // Scroll bars are drawn twice as often: they need a scrollable parent.
            const size_t pick = rng() % (std::size(kinds) + 3);
            // pick runs from 0 to 13 over 11 kinds; 11, 12 and 13 turn into 8, 9 and 10, the three
            // scroll bar kinds.
            const int32_t kind = kinds[pick < std::size(kinds) ? pick : pick - 3];
            a.setPlacement(kind);
            b.setPlacement(transposedPlacement(kind));
            break;
        }
        case 16: both(&A::setAlignmentH, &A::setAlignmentV, align()); break;
        case 17: both(&A::setAlignmentV, &A::setAlignmentH, align()); break;
        case 18: both(&A::setInlineAlignmentH, &A::setInlineAlignmentV, align()); break;
        case 19: both(&A::setInlineAlignmentV, &A::setInlineAlignmentH, align()); break;
        case 20:
        {
            // The direction is a single flag, so its mirror image is the opposite value and not
            // another setter.
            const bool columns = rng() % 2;
            a.setInlineVertical(columns);
            b.setInlineVertical(!columns);
            break;
        }
        case 21: both(&A::setNewInlineRow, &A::setNewInlineRow, rng() % 3 == 0); break;
        case 22: both(&A::setVisibleSelf, &A::setVisibleSelf, rng() % 5 != 0); break;
        case 23: both(&A::setCompactWidth, &A::setCompactHeight, length()); break;
        case 24: both(&A::setInnerBorderLeft, &A::setInnerBorderTop, length() * 0.1); break;
        case 25: both(&A::setInnerBorderBottom, &A::setInnerBorderRight, length() * 0.1); break;
        case 26: both(&A::setOuterBorderRight, &A::setOuterBorderBottom, length() * 0.1); break;
        case 27: both(&A::setOuterBorderTop, &A::setOuterBorderLeft, length() * 0.1); break;
        case 28: both(&A::setSpreadLeft, &A::setSpreadTop, length() * 0.1); break;
        case 29: both(&A::setScrollerHeight, &A::setScrollerWidth, length() * 0.1); break;
        case 30:
            both(&A::setOffsetX, &A::setOffsetY, fraction());
            both(&A::setRatioY, &A::setRatioX, 1.0 + fraction());
            break;
        case 31: both(&A::setUnclipLevel, &A::setUnclipLevel, int32_t(rng() % 5) - 2); break;
        case 32:
        {
            const size_t m = rng() % tree.views.size();
            // The same index names mirrored views in both trees. m is drawn from the whole tree,
            // so it may also be i itself or one of its relatives.
            a.setMatchArea(tree.views[m]->area.get());
            b.setMatchArea(flipped.views[m]->area.get());
            break;
        }
        default:
            compare(step);
            // A failed ASSERT in compare() has only left the lambda; without this check the loop
            // would go on with trees that already differ.
            if (HasFatalFailure())
                return;
            break;
        }
    }
    // Covers the changes made since the last random comparison.
    compare(400);
}

// The end of the range is not included, so the seeds are 1 to 16.
INSTANTIATE_TEST_SUITE_P(Seeds, TransposeTest, testing::Range(1u, 17u));

} // namespace
