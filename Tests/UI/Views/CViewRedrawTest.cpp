/*
 * Checks when a view records a repaint request, either as a dirty flag for the whole view or as a
 * list of dirty rectangles, and how opacity and disabling lead to such requests. The tests build
 * small trees below "top", change one view and read back its flag, its rectangles or its opacity
 * products. Call order is read from a journal that all recording views share, so entries name the
 * view they came from. Where a test needs a second, independent request, it first resets the
 * recorded state with clearRedraw().
 */
#include "ViewsTestSupport.h"

namespace
{

using namespace viewtest;

TEST_F(ViewTreeTest, InvalidateSkipsHiddenAreasButRectanglesDoNot)
{
    CRecordingView* a = view(top, "a");
    expectOk(a->setAttr("is-hidden", "true", true));
    a->invalidate();
    EXPECT_FALSE(a->isDirty());
    a->invalidateRect(1, 2, 3, 4);
    ASSERT_EQ(a->dirtyRects().count(), 1);
    EXPECT_DOUBLE_EQ(a->dirtyRects()[0].width, 3.0);
    EXPECT_DOUBLE_EQ(a->dirtyRects()[0].height, 4.0);
}

TEST_F(ViewTreeTest, RectangleThresholdAndDirtyFlagWins)
{
    CRecordingView* a = view(top, "a");
    // A rectangle is dropped when either side is below 0.00001, whatever the other side is. A side
    // of exactly 0.00001 is still accepted.
    a->invalidateRect(0, 0, 0.000009, 5);
    a->invalidateRect(0, 0, 5, 0.000009);
    EXPECT_EQ(a->dirtyRects().count(), 0);
    a->invalidateRect(0, 0, 0.00001, 5);
    EXPECT_EQ(a->dirtyRects().count(), 1);
    a->invalidate();
    EXPECT_TRUE(a->isDirty());
    // The view is already dirty as a whole, so the new rectangle adds nothing and the count stays
    // at 1.
    a->invalidateRect(0, 0, 5, 5);
    EXPECT_EQ(a->dirtyRects().count(), 1);
    a->clearRedraw();
    // A count of 1 here, not 2, shows that clearRedraw() emptied the list as well as the flag.
    a->invalidateRect(0, 0, 5, 5);
    EXPECT_EQ(a->dirtyRects().count(), 1);
}

TEST_F(ViewTreeTest, RequestsDuringPrepareAreIgnored)
{
    CRecordingView* a = view(top, "a");
    // A frame stamp of -1 makes both kinds of request do nothing.
    a->setFrameStamp(-1);
    a->invalidate();
    a->invalidateRect(0, 0, 5, 5);
    EXPECT_FALSE(a->isDirty());
    EXPECT_EQ(a->dirtyRects().count(), 0);
    // With any other stamp such as 7 the request is taken, and it also resets the stamp to 0.
    a->setFrameStamp(7);
    a->invalidate();
    EXPECT_TRUE(a->isDirty());
    EXPECT_EQ(a->frameStamp(), 0);
}

TEST_F(ViewTreeTest, SubtreeRepaintPassesOverNonViews)
{
    CRecordingView* a = view(top, "a");
    zun::CObject* plain = add(a, "core:object", "plain");
    CRecordingView* b = view(a, "b");
    (void)plain;
    top->invalidateSubtree();
    // The view the walk starts from is not marked itself, only the views below it.
    EXPECT_FALSE(top->isDirty());
    EXPECT_TRUE(a->isDirty());
    EXPECT_TRUE(b->isDirty());
}

TEST_F(ViewTreeTest, OpacityProductsAndEqualValues)
{
    CRecordingView* a = view(top, "a");
    CRecordingView* b = view(a, "b");
    a->setOpacity(1.0);
    EXPECT_FALSE(a->isDirty());
    a->setOpacity(0.5);
    EXPECT_TRUE(a->isDirty());
    b->setOpacity(0.5);
    EXPECT_DOUBLE_EQ(b->effectiveOpacity(), 0.25);
    a->clearRedraw();
    b->clearRedraw();
    // 1 + 1e-16 rounds to exactly 1.0 in a double, so this sets 0.5 again and must not cause a
    // repaint.
    a->setOpacity(0.5 * (1 + 1e-16));
    EXPECT_FALSE(a->isDirty());
    top->setOpacity(0.5);
    // The product runs over the whole chain: 0.5 for each of top, a and b gives 0.125.
    EXPECT_DOUBLE_EQ(b->effectiveOpacity(), 0.125);
    // Only the view itself asks for a repaint.
    EXPECT_FALSE(b->isDirty());
    a->setDrawOpacity(0.5);
    b->setDrawOpacity(0.2);
    // Draw opacity has a product of its own, 0.5 * 0.2, and leaves the other one untouched.
    EXPECT_DOUBLE_EQ(b->effectiveDrawOpacity(), 0.1);
    EXPECT_DOUBLE_EQ(b->effectiveOpacity(), 0.125);
}

TEST_F(ViewTreeTest, DisabledRunsExitBeforeTheRepaint)
{
    CRecordingView* a = view(top, "a");
    CRecordingView* b = view(a, "b");
    // The view is enabled already, so the call ends before anything reaches the journal.
    expectOk(a->setDisabled(false));
    EXPECT_TRUE(CRecordingView::journal.empty());
    expectOk(a->setAttr("is-disabled", "true", true));
    EXPECT_TRUE(a->isDisabledSelf());
    // The exit runs once, for the view that was changed, and only then does the notification walk
    // down from a to b.
    EXPECT_EQ(CRecordingView::journal,
              (std::vector<std::string>{"mouse-exit a", "disabled-changed a", "disabled-changed b"}));
    EXPECT_TRUE(a->isDirty());
    EXPECT_TRUE(b->isDirty());
    // Enabling runs the exit as well.
    CRecordingView::journal.clear();
    expectOk(a->setDisabled(false));
    EXPECT_EQ(CRecordingView::journal.front(), "mouse-exit a");
}

TEST_F(ViewTreeTest, FailingExitStopsBeforeTheRepaint)
{
    CRecordingView* a = view(top, "a");
    a->failExit = true;
    EXPECT_EQ(message(a->setDisabled(true)), "Exit refused.\n");
    // The flag is set before the exit runs and is not rolled back when the exit fails.
    EXPECT_TRUE(a->isDisabledSelf());
    EXPECT_FALSE(a->isDirty());
    EXPECT_EQ(CRecordingView::journal, (std::vector<std::string>{"mouse-exit a"}));
}

TEST_F(ViewTreeTest, FailingChildStopsTheDisabledWalk)
{
    CRecordingView* a = view(top, "a");
    CRecordingView* b = view(a, "b");
    CRecordingView* c = view(a, "c");
    (void)c;
    b->failDisabledChanged = true;
    EXPECT_EQ(message(a->setDisabled(true)), "Refused.\n");
    // The error from b ends the walk, so its later sibling c is never told.
    EXPECT_EQ(CRecordingView::journal,
              (std::vector<std::string>{"mouse-exit a", "disabled-changed a", "disabled-changed b"}));
}

} // namespace
