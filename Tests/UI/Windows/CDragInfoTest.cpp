// The drag tracker in a headless editor window: the pointer moves through the
// renderer's events as the user's would, and the desktop shows what the drag
// did to the pointer (warps, hiding).
#include "InputTestSupport.h"

#include "UI/Windows/CDragInfo.h"
#include "UI/Windows/CGlobalSettings.h"

using namespace zun;
using namespace inputtest;

namespace
{

// Drives CDragInfo through whole drags and compares its numbers with the moves of a simulated
// pointer. A test opens an editor, places the pointer, calls begin on a view, moves, and calls
// applyMouseMove, which books the movement in the entries of `values`. The pointer is placed
// before begin because the drag starts from where it is then. Results are read before end, which
// leaves a single fresh value. The later tests look at side effects instead: the hide level, the
// list of warps and the number of registered handlers, which must balance again however the drag
// finishes.
class DragTest : public sdtest::SharedDataTest
{
};

// The user moves the pointer to a global point (no button: a plain move).
void moveTo(InputEditor& ed, double x, double y)
{
    ed.user().move(x, y);
}

struct ScaleCase
{
    // Window pixels per desktop unit: the wanted values are the move times the scale, so -3 at 2.0
    // gives -6.
    double scale;
    double dx, dy;
    double wantX, wantY;
};

class DragScaleTest : public DragTest, public testing::WithParamInterface<ScaleCase>
{
};

const ScaleCase kScaleCases[] = {
    {1.0, 10, 0, 10, 0},
    {2.0, 10, 0, 20, 0},
    {2.0, -3, 7, -6, 14},
};

TEST_P(DragScaleTest, DeltasAreWindowPixels)
{
    const ScaleCase& c = GetParam();
    InputEditor ed(c.scale);
    // Stops the test here if the editor has no main window, before anything uses it.
    ASSERT_TRUE(ed.main);
    moveTo(ed, 200, 150);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    // The start point is kept in window pixels too: 200 at scale 2.0 is stored as 400.
    EXPECT_DOUBLE_EQ(drag.savedX, 200 * c.scale);
    moveTo(ed, 200 + c.dx, 150 + c.dy);
    drag.applyMouseMove(false, true);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, c.wantX);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaY, c.wantY);
    EXPECT_DOUBLE_EQ(drag.values[0].valueX, c.wantX);
    EXPECT_DOUBLE_EQ(drag.values[0].valueY, c.wantY);
    // Straight-line distance in window pixels: for (-6, 14) it is the root of 36 + 196, about
    // 15.23.
    EXPECT_DOUBLE_EQ(drag.getDistanceFromStart(), std::hypot(c.wantX, c.wantY));
    drag.end();
}

INSTANTIATE_TEST_SUITE_P(Scales, DragScaleTest, testing::ValuesIn(kScaleCases));

TEST_F(DragTest, SetRangeCutsAtTheLimitsOfTheRawSum)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    // Value and raw sum start out equal, so that a later gap between them comes from the limits
    // alone.
    drag.values[0].valueX = drag.values[0].rawX = 50;
    drag.setRange(0, 100);
    struct Step
    {
        double x, delta, value, raw;
    };
    // From x = 100 the first move is +60: raw goes to 110, the value stops at 100 and the delta is
    // cut to 50. The next +10 lifts raw to 120 and moves nothing else. Going back by 30 counts in
    // full at once: the value drops to 70 while raw is 90, so the two stay apart after a cut.
    const Step steps[] = {{160, 50, 100, 110}, {170, 0, 100, 120}, {140, -30, 70, 90}};
    for (const Step& s : steps)
    {
        moveTo(ed, s.x, 100);
        drag.applyMouseMove(false, false);
        EXPECT_DOUBLE_EQ(drag.values[0].deltaX, s.delta) << s.x;
        EXPECT_DOUBLE_EQ(drag.values[0].valueX, s.value) << s.x;
        EXPECT_DOUBLE_EQ(drag.values[0].rawX, s.raw) << s.x;
    }
    drag.end();
}

TEST_F(DragTest, VerticalRangeAndScalesPerValue)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, true, false, false), nullptr);
    // A second value that moves twice as fast and the other way: the same 30 pixels count as -60
    // for it.
    drag.values.add().scaleY = -2.0;
    drag.setRange(-10, 10);
    // On a vertical drag setRange limits y and leaves x free.
    EXPECT_FALSE(drag.hasMinX || drag.hasMaxX);
    moveTo(ed, 100, 130);
    drag.applyMouseMove(false, false);
    // The limit cuts the value alone: 30 becomes 10, while raw and total keep the 30. The second
    // value hits the lower limit, -60 becoming -10.
    EXPECT_DOUBLE_EQ(drag.values[0].valueY, 10);
    EXPECT_DOUBLE_EQ(drag.values[0].rawY, 30);
    EXPECT_DOUBLE_EQ(drag.values[0].totalY, 30);
    EXPECT_DOUBLE_EQ(drag.values[1].valueY, -10);
    EXPECT_DOUBLE_EQ(drag.values[1].rawY, -60);
    drag.end();
    // The value added by this test is gone after end, which goes back to one.
    EXPECT_EQ(drag.values.count(), 1);
}

struct LimitCase
{
    // The sign of the value picks the limit: below zero it becomes the minimum, above zero the
    // maximum. Zero counts as a minimum, as the last row of the table shows.
    bool vertical;
    double value;
    bool hasMin, hasMax;
};

class DragLimitTest : public DragTest, public testing::WithParamInterface<LimitCase>
{
};

const LimitCase kLimitCases[] = {
    {false, -5, true, false}, {false, 5, false, true}, {true, -5, true, false},
    {true, 5, false, true},   {false, 0, true, false},
};

TEST_P(DragLimitTest, SetLimitFromValueEnablesOnlyOneLimit)
{
    const LimitCase& c = GetParam();
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, c.vertical, false, false), nullptr);
    // Gives the drag limits on both axes first, so the checks below show that setLimitFromValue
    // replaces them and does not just add one.
    drag.setBounds({0, 0, 100, 100}, {10, 10, 20, 20});
    (c.vertical ? drag.values[0].valueY : drag.values[0].valueX) = c.value;
    drag.setLimitFromValue();
    EXPECT_FALSE(drag.relativeLimits);
    EXPECT_EQ(c.vertical ? drag.hasMinY : drag.hasMinX, c.hasMin);
    EXPECT_EQ(c.vertical ? drag.hasMaxY : drag.hasMaxX, c.hasMax);
    // The axis across the drag must end up with no limit, although setBounds had given it some.
    EXPECT_FALSE(c.vertical ? (drag.hasMinX || drag.hasMaxX) : (drag.hasMinY || drag.hasMaxY));
    if (c.hasMin)
        EXPECT_DOUBLE_EQ(c.vertical ? drag.minY : drag.minX, c.value);
    if (c.hasMax)
        EXPECT_DOUBLE_EQ(c.vertical ? drag.maxY : drag.maxX, c.value);
    drag.end();
}

INSTANTIATE_TEST_SUITE_P(Values, DragLimitTest, testing::ValuesIn(kLimitCases));

TEST_F(DragTest, SetBoundsClampsTheValue)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    drag.setBounds({0, 0, 100, 100}, {10, 10, 20, 20});
    // The inner area is 20 wide and starts at 10, so it may move until it just touches the outer
    // one from outside: 0 - (10 + 20) = -30 to the left and 100 - 10 = 90 to the right. The same
    // holds for y.
    EXPECT_DOUBLE_EQ(drag.minX, -30);
    EXPECT_DOUBLE_EQ(drag.maxX, 90);
    EXPECT_DOUBLE_EQ(drag.minY, -30);
    EXPECT_DOUBLE_EQ(drag.maxY, 90);
    // A move of (100, -40), beyond the limits on both axes: x is held at 90 and y at -30. With
    // setRange the delta is cut along with the value; with setBounds it is not.
    moveTo(ed, 200, 60);
    drag.applyMouseMove(false, false);
    EXPECT_DOUBLE_EQ(drag.values[0].valueX, 90);
    EXPECT_DOUBLE_EQ(drag.values[0].valueY, -30);
    // The delta keeps the movement the clamp cut.
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, 100);
    drag.end();
}

TEST_F(DragTest, LockedAxisReturnsToItsLockWhileRawKeepsAdding)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    drag.lockX = true;
    // Neither 0 nor equal to each other, so the checks can tell a value put back to its lock from
    // one that was left alone, and the two locks from one another.
    drag.values[0].lockValueX = 7;
    drag.values[0].lockTotalX = 3;
    moveTo(ed, 125, 110);
    drag.applyMouseMove(false, false);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, 0);
    EXPECT_DOUBLE_EQ(drag.values[0].valueX, 7);
    EXPECT_DOUBLE_EQ(drag.values[0].totalX, 3);
    // The raw sum still takes the 25 pixels that the lock holds back, and the free y axis moves by
    // its 10 as usual.
    EXPECT_DOUBLE_EQ(drag.values[0].rawX, 25);
    EXPECT_DOUBLE_EQ(drag.values[0].valueY, 10);
    drag.end();
}

TEST_F(DragTest, ShiftPrecisionScalesTheMove)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    auto* settings = dynamic_cast<CGlobalSettings*>(ed.e.ui->findObject(".global-settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->setAttrDouble(CString("shift-key-precision"), 0.0, true), nullptr);
    // Read back from the settings, so the test checks that the factor is applied, not how it is
    // worked out. At 2/3 the 30 pixels below become 20.
    const double f = settings->shiftKeyPrecision; // 2/3 at 0
    ASSERT_GT(f, 0.0);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    moveTo(ed, 130, 100);
    // The first argument says that shift is held; the scale test makes the same call with false
    // and gets the full move.
    drag.applyMouseMove(true, true);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, 30 * f);
    drag.end();
}

TEST_F(DragTest, LinkedDragCopiesTheOthersMovement)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo lead, follower;
    ASSERT_EQ(lead.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    moveTo(ed, 150, 100);
    // Begins with the pointer already at 150, yet takes over the lead's start at 100.
    ASSERT_EQ(follower.begin(ed.v("b"), &lead, false, false, false), nullptr);
    EXPECT_DOUBLE_EQ(follower.savedX, lead.savedX);
    // The lead goes first, since the follower takes its movement from it. The pointer has not
    // moved since the follower began, so its 50 can only come from the lead.
    lead.applyMouseMove(false, false);
    follower.applyMouseMove(false, false);
    EXPECT_DOUBLE_EQ(follower.values[0].deltaX, 50);
    EXPECT_DOUBLE_EQ(follower.values[0].valueX, 50);
    EXPECT_DOUBLE_EQ(follower.lastX, lead.lastX);
    follower.end();
    lead.end();
}

TEST_F(DragTest, HidesWhileMovingAndRestoresAtTheEnd)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, true), nullptr);
    // Beginning alone does not hide the pointer: a press without movement leaves it visible. The
    // first applied move hides it.
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    moveTo(ed, 140, 100);
    drag.applyMouseMove(false, false);
    EXPECT_EQ(ed.desktop().hideLevel(), 1);
    EXPECT_TRUE(drag.cursorHidden);
    // Applied again without a move: the hide level is a count, so hiding twice would show here as
    // 2.
    drag.applyMouseMove(false, false);
    EXPECT_EQ(ed.desktop().hideLevel(), 1);
    drag.end();
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    ASSERT_EQ(ed.desktop().warps().size(), 1u);
    // The one warp is made by end and goes back to where the drag began.
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].x, 100);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].y, 100);
    EXPECT_EQ(ed.e.shared->hid().cursorHideCount, 0);
}

TEST_F(DragTest, WarpsAreNoMovement)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, false), nullptr);
    moveTo(ed, 120, 100);
    drag.applyMouseMove(false, false);
    // Jumps from 120 back to 100. If that counted as a move, the next delta would be -20 and the
    // value would fall to 0.
    drag.warpCursorBack();
    ASSERT_EQ(ed.desktop().warps().size(), 1u);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].x, 100);
    drag.applyMouseMove(false, false);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, 0);
    EXPECT_DOUBLE_EQ(drag.values[0].valueX, 20);
    drag.end();
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
}

TEST_F(DragTest, WrappingDragLosesNoMovement)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 700, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, false), nullptr);
    // The user keeps dragging right, past the window (a drag's moves reach the
    // window that took the press); each wrap jumps back to the left.
    const double steps[] = {300, 500, 380, 60, 500, 500, 500, 220, 25};
    double sum = 0;
    for (double step : steps)
    {
        CAttrMap move;
        // Taken from the position the window now holds, not from a running total, because a wrap
        // may have moved the pointer since the last step.
        move["x"].setDouble(ed.e.shared->hid().x + step);
        move["y"].setDouble(100);
        ASSERT_EQ(ed.main->runEvent(CString("mouse-move"), move), nullptr);
        sum += step;
        drag.applyMouseMove(false, false);
        // Wraps after the step is applied, so the movement up to here is booked before the jump
        // changes the position.
        drag.wrapMouseCursor();
        EXPECT_DOUBLE_EQ(drag.values[0].valueX, sum) << step;
    }
    // Proves that the pointer did wrap; without this, a drag that never jumped would pass as well.
    EXPECT_EQ(ed.desktop().warps().size(), 2u);
    drag.end();
}

TEST_F(DragTest, MoveToCentreStartsThere)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, true), nullptr);
    // The area is relative to the view, so its centre is (10 + 40 / 2, 10 + 20 / 2) = (30, 20).
    drag.moveCursorToCentre({0, 0, 40, 20}); // a's corner is (10, 10)
    ASSERT_EQ(ed.desktop().warps().size(), 1u);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].x, 30);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].y, 20);
    // The centre becomes the new start of the drag, so the jump from (100, 100) gives no delta.
    EXPECT_DOUBLE_EQ(drag.savedX, 30);
    EXPECT_DOUBLE_EQ(drag.savedY, 20);
    drag.applyMouseMove(false, false);
    EXPECT_DOUBLE_EQ(drag.values[0].deltaX, 0);
    drag.end();
}

TEST_F(DragTest, TabletModeNeverHidesOrMovesThePointer)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // Set before begin. The calls below are those that hide or warp the pointer in the other
    // tests, and here they must leave the desktop untouched.
    ASSERT_EQ(ed.e.ui->findObject(".global-settings")->setAttrInt(CString("tablet-mode"), 1, true), nullptr);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, true), nullptr);
    moveTo(ed, 1890, 100);
    drag.applyMouseMove(false, false);
    drag.warpCursorBack();
    drag.wrapMouseCursor();
    drag.moveCursorToCentre({0, 0, 10, 10});
    drag.end();
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    EXPECT_TRUE(ed.desktop().warps().empty());
    EXPECT_DOUBLE_EQ(drag.values[0].valueX, 0); // end leaves one fresh value
}

TEST_F(DragTest, EndWithoutBeginDoesNothing)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CDragInfo drag;
    drag.end();
    // With no view to follow, applying a move must change nothing and register nothing; a new drag
    // already holds its one value.
    drag.applyMouseMove(false, false);
    EXPECT_EQ(drag.values.count(), 1);
    EXPECT_EQ(ed.e.shared->hid().handlerCount(), 0);
    EXPECT_TRUE(ed.desktop().warps().empty());
    EXPECT_DOUBLE_EQ(drag.getDistanceFromStart(), 0.0);
}

TEST_F(DragTest, SecondBeginRegistersOnce)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, false, false), nullptr);
    // A second registration would show as 2 here, or as a handler left over after end.
    EXPECT_EQ(ed.e.shared->hid().handlerCount(), 1);
    drag.end();
    EXPECT_EQ(ed.e.shared->hid().handlerCount(), 0);
}

TEST_F(DragTest, BeginAgainWhileHidingStillShowsAtTheEnd)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    CDragInfo drag;
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, false), nullptr);
    moveTo(ed, 130, 100);
    drag.applyMouseMove(false, false);
    ASSERT_EQ(ed.desktop().hideLevel(), 1);
    // A press whose release was lost begins the drag again.
    ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, false), nullptr);
    // The hide from the first begin is still in force. If the second begin forgot it, this move
    // would hide again, the level would be 2, and the single show at the end would leave the
    // pointer hidden.
    moveTo(ed, 160, 100);
    drag.applyMouseMove(false, false);
    EXPECT_EQ(ed.desktop().hideLevel(), 1);
    drag.end();
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    EXPECT_EQ(ed.e.shared->hid().cursorHideCount, 0);
}

TEST_F(DragTest, DestroyingAnActiveDragRestoresAndShows)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    moveTo(ed, 100, 100);
    // On the heap, so that the test can destroy the drag at a chosen moment while the editor lives
    // on.
    auto drag = std::make_unique<CDragInfo>();
    ASSERT_EQ(drag->begin(ed.v("a"), nullptr, false, true, true), nullptr);
    moveTo(ed, 150, 120);
    drag->applyMouseMove(false, false);
    ASSERT_EQ(ed.desktop().hideLevel(), 1);
    ASSERT_EQ(ed.e.shared->hid().handlerCount(), 1);
    // No end was called: the destructor has to show the pointer, take the handler off and warp
    // back to the start.
    drag.reset();
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    EXPECT_EQ(ed.e.shared->hid().handlerCount(), 0);
    ASSERT_EQ(ed.desktop().warps().size(), 1u);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].x, 100);
    EXPECT_DOUBLE_EQ(ed.desktop().warps()[0].y, 100);
    // A warp after the drag is gone tells nobody.
    CAttrMap to;
    to["x"].setDouble(10);
    to["y"].setDouble(10);
    // A handler still registered would now be called on a destroyed drag.
    EXPECT_EQ(ed.main->runEvent(CString("move-mouse-cursor"), to), nullptr);
}

TEST_F(DragTest, DestroyingAnIdleDragTouchesNothing)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    {
        CDragInfo drag;
        ASSERT_EQ(drag.begin(ed.v("a"), nullptr, false, true, true), nullptr);
        drag.end();
    }
    // The one warp comes from end, which returns the pointer even though it never moved. The
    // destructor that follows finds the drag finished and adds no second one.
    EXPECT_EQ(ed.desktop().warps().size(), 1u);
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    EXPECT_EQ(ed.e.shared->hid().handlerCount(), 0);
}

} // namespace
