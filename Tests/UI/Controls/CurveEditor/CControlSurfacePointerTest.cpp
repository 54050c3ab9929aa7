// The curve editor's pointer handling on a real product instance: presses,
// motions and releases move bands, and every check reads the band parameters
// at the audio side and the undo history. The pointer position reaches the
// drag through the window shared data's HID record, as the window's input
// delivery leaves it before each event.
#include "CurveEditorPointerFixture.h"

#include "UI/Windows/CGlobalSettings.h"
#include "Core/App/CClipboard.h"
#include "UI/Params/CValueList.h"

#include <cmath>

using namespace zun;
using namespace zuntest;

namespace
{

class PointerTest : public CurveEditorPointerFixture
{
protected:
    // The control's attributes come first here and the extra objects second, the reverse of
    // openEditor(), because most tests pass attributes alone.
    void open(const std::string& csAttrs = "", const std::string& uiObjects = "")
    {
        openEditor(uiObjects, csAttrs);
    }
    // Sends just the release, which is the event that acts for the extra buttons, then delivers
    // the edit so that the audio side can be read at once.
    void xbutton(int which)
    {
        CAttrMap a;
        a["xbutton"].setInt(which);
        ASSERT_EQ(chainText(cs->onMouseXButtonRelease(a)), "");
        editor.deliver();
    }
};

// \name Point drags

struct DragCase
{
    // The travel is in window pixels, so a positive dy goes down and lowers the gain.
    const char* name;
    double dx;
    double dy;
};

// The vertical extremes of 600 pixels exceed the 501 of the gain axis, so they end at the limit
// wherever the band starts. The last case travels hypot(0.6, 0.5), about 0.78 pixel, and stays
// under the one pixel that turns a press into a drag. The names become parts of test names, so
// they hold letters only.
const DragCase kDragCases[] = {
    {"Inside", 120.0, -60.0},     {"Down", -200.0, 100.0},     {"BeyondRight", 900.0, 0.0},
    {"BeyondLeft", -900.0, 30.0}, {"BeyondTop", 10.0, -600.0}, {"BeyondBottom", 0.0, 600.0},
    {"BelowOnePixel", 0.6, -0.5},
};

class DragTest : public PointerTest, public testing::WithParamInterface<DragCase>
{
};

TEST_P(DragTest, TheBandFollowsTheInverseAxisMapping)
{
    const DragCase& c = GetParam();
    open();
    setBands({1000.0}, {3.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    ASSERT_GE(x, 0.0);
    press(x, y);
    // The travel is split over two motions, while the expected value depends on the total alone.
    move(x + c.dx / 2, y + c.dy / 2, kLeft);
    move(x + c.dx, y + c.dy, kLeft);
    release(x + c.dx, y + c.dy);

    // Below one pixel of travel the band must stay exactly where it was.
    const bool moved = std::hypot(c.dx, c.dy) >= 1.0;
    // A pixel is worth 1/1001 of the frequency axis. The first case moves right by 120 / 1001,
    // about 0.12 of the axis, and the result stops at the ends 0 and 1.
    const double fx =
        moved ? std::clamp(freqFraction(1000.0) + c.dx / 1001.0, 0.0, 1.0) : freqFraction(1000.0);
    // The sign is turned because window y grows downwards: dy = -60 raises the gain by 60 / 501,
    // about 0.12 of its axis.
    const double fy = moved ? std::clamp(gainFraction(3.0) - c.dy / 501.0, 0.0, 1.0) : gainFraction(3.0);
    EXPECT_NEAR(freqFraction(freq(0)), fx, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(0)), fy, 1e-9);
    if (moved)
    {
        // Both motions and both parameters make one entry, so a single undo must bring back
        // frequency and gain together.
        EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point position change (1)"});
        undoLast(w);
        editor.deliver();
        EXPECT_NEAR(freq(0), 1000.0, 1e-6);
        EXPECT_NEAR(gainDb(0), 3.0, 1e-6);
    }
    else
    {
        EXPECT_TRUE(newEntries().empty());
        // The release acted as a click: the band is selected and current.
        EXPECT_TRUE(cs->currentSelection()->contains(CPointRef{0, 0}));
    }
    // The state must be clear in either case, after a real drag and after a mere click.
    EXPECT_EQ(cs->dragState.isButtonHeld, 0);
    EXPECT_EQ(cs->dragState.isPointDragActive, 0);
    EXPECT_FALSE(cs->dragState.pointDrag.isActive());
}

INSTANTIATE_TEST_SUITE_P(Cases, DragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

// The second band is grabbed and the first follows by the same pixels, which means equal steps in
// axis fractions, 50 / 1001 and 40 / 501, and not equal steps in Hz. Four changed parameters still
// make one entry.
TEST_F(PointerTest, TwoSelectedBandsMoveAsOneGroupEntry)
{
    open();
    setBands({100.0, 2000.0}, {0.0, -6.0});
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    shownAt(0, x0, y0);
    shownAt(1, x1, y1);
    selectBands({0, 1});
    ASSERT_EQ(cs->currentSelection()->points.count(), 2);

    press(x1, y1);
    move(x1 + 50.0, y1 - 40.0, kLeft);
    release(x1 + 50.0, y1 - 40.0);
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(100.0) + 50.0 / 1001.0, 1e-9);
    EXPECT_NEAR(freqFraction(freq(1)), freqFraction(2000.0) + 50.0 / 1001.0, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(0)), gainFraction(0.0) + 40.0 / 501.0, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(1)), gainFraction(-6.0) + 40.0 / 501.0, 1e-9);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control points group position change (1)"});
}

TEST_F(PointerTest, ScaleModeSpreadsTheSelectionFromTheMiddleLine)
{
    open(R"(is-scale-multiple-points="true")");
    // Start fractions 0.7, 0.6 and 0.3 of the gain axis.
    setBands({100.0, 1000.0, 5000.0}, {gainAt(0.7), gainAt(0.6), gainAt(0.3)});
    double x[3], y[3];
    for (int i = 0; i < 3; ++i)
        shownAt(i, x[i], y[i]);
    // The click order sets up the grab: the first click selects band 1 alone, Shift adds the
    // others, and band 0 comes last so that it is the current one.
    click(x[1], y[1]);
    click(x[2], y[2], kShift);
    click(x[0], y[0], kShift);
    ASSERT_EQ(cs->currentSelection()->points.count(), 3);
    // The 0.7 band is the current one and the grabbed one.
    press(x[0], y[0]);
    const double up = 30.0;
    move(x[0], y[0] - up, kLeft);
    release(x[0], y[0] - up);
    // The farthest band (0.7) rises by the pointer's motion; the rest in proportion.
    const double factor = (0.2 + up / 501.0) / 0.2;
    EXPECT_NEAR(gainFraction(gainDb(0)), 0.5 + 0.2 * factor, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(1)), 0.5 + 0.1 * factor, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(2)), 0.5 - 0.2 * factor, 1e-9);
    // Pulling up spreads the bands in both directions: the one above the line rises while the one
    // below it sinks. Moving them as a plain group would raise both.
    EXPECT_GT(gainDb(1), gainAt(0.6));
    EXPECT_LT(gainDb(2), gainAt(0.3));
}

TEST_F(PointerTest, CommandFreezesXAndCommandOptionFreezesY)
{
    open();
    setBands({1000.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    // A motion without modifier keys comes first, so the drag is already under way when the freeze
    // begins.
    move(x + 40.0, y - 20.0, kLeft);
    // Command: x stays where it was while y follows.
    move(x + 140.0, y - 50.0, kLeft | kCtrl);
    // Command with Option: y stays, x frozen no more.
    move(x + 200.0, y - 120.0, kLeft | kCtrl | kAlt);
    // Released keys: both continue from the frozen places.
    move(x + 210.0, y - 130.0, kLeft);
    // The pointer ends 210 right and 130 up, but the band has gone just 110 and 60. Travel made
    // during a freeze is dropped for that axis and not caught up afterwards.
    release(x + 210.0, y - 130.0);
    // x moved 40, then froze for 100, then moved 60 + 10; y moved 20 + 30, froze for 70, then 10.
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(1000.0) + (40.0 + 60.0 + 10.0) / 1001.0, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(0)), 0.5 + (50.0 + 10.0) / 501.0, 1e-9);
}

TEST_F(PointerTest, ShiftScalesTheMotionByThePrecision)
{
    open();
    setBands({1000.0}, {0.0});
    auto* settings = objectAs<CGlobalSettings>(editor.root->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    // The factor is read from the settings so that the test holds for other values. It must lie
    // strictly between 0 and 1: at 1 a scaled motion would look like a plain one, at 0 like none.
    // With 0.1, say, 200 pixels would count as 20.
    const double precision = settings->shiftKeyPrecision;
    ASSERT_GT(precision, 0.0);
    ASSERT_LT(precision, 1.0);
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x + 200.0, y, kLeft | kShift);
    // Shift is still down at the release, so no change of modifier mixes into the result.
    release(x + 200.0, y, kShift);
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(1000.0) + 200.0 * precision / 1001.0, 1e-9);
}

TEST_F(PointerTest, AnOffBandDraggedSwitchesOnAtTheMiddleLine)
{
    open();
    // The third list holds the types, and 0 means off. The stored 9 dB must not count: the drag
    // starts from the middle line, so 25 pixels up end at 0.5 + 25 / 501, about 0.55.
    setBands({1000.0}, {9.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x, y - 25.0, kLeft);
    release(x, y - 25.0);
    EXPECT_NE(audioItem(w, "eq.type", 0), 0.0);
    EXPECT_NEAR(gainFraction(gainDb(0)), 0.5 + 25.0 / 501.0, 1e-9);
}

TEST_F(PointerTest, WhileHeldTheUpdateTimerCarriesTheEdits)
{
    open();
    setBands({1000.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x + 100.0, y, kLeft);
    // Delivering before any tick shows that the motion itself has sent nothing; without this call
    // the old value could just mean an undelivered edit.
    editor.deliver();
    // No tick yet: the audio side still has the old frequency.
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
    // The tick sends what the motion left waiting, while the button is still down.
    ASSERT_EQ(chainText(cs->onUpdateTimer()), "");
    editor.deliver();
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(1000.0) + 100.0 / 1001.0, 1e-9);
    release(x + 100.0, y);
}

// The button comes up outside the window or over another view, which the
// window tells the control as a cancel: the drag ends where the pointer last
// took the band, as one entry, and a pointer back with no button held only
// hovers.
TEST_F(PointerTest, AButtonReleasedElsewhereEndsTheDragAsOneEntry)
{
    open();
    setBands({1000.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x + 100.0, y - 50.0, kLeft);
    // Out past the top of the plot, where the band stops at the top.
    move(x + 100.0, y - 900.0, kLeft);
    // No release event follows; the cancel alone has to finish the gesture and send the edit.
    ASSERT_EQ(chainText(cs->onMouseCancel()), "");
    editor.deliver();
    // The motion past the top keeps the 100 pixels across, and the gain stops at its upper end.
    const double f = freqFraction(1000.0) + 100.0 / 1001.0;
    EXPECT_NEAR(freqFraction(freq(0)), f, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(0)), 1.0, 1e-9);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point position change (1)"});
    EXPECT_EQ(cs->dragState.isButtonHeld, 0);
    EXPECT_EQ(cs->dragState.isPointDragActive, 0);
    EXPECT_FALSE(cs->dragState.pointDrag.isActive());
    // Each hiding of the pointer during the drag must have been paired with a showing.
    EXPECT_EQ(hid->cursorHideCount, 0);

    // These moves carry no button. If the drag were still alive, they and the tick after them
    // would shift the band or file a second entry.
    hover(x - 200.0, y + 100.0);
    hover(x, y);
    ASSERT_EQ(chainText(cs->onUpdateTimer()), "");
    editor.deliver();
    EXPECT_NEAR(freqFraction(freq(0)), f, 1e-9);
    EXPECT_NEAR(gainFraction(gainDb(0)), 1.0, 1e-9);
    EXPECT_EQ(newEntries().size(), 1u);
    // The undo entry brings the band back.
    undoLast(w);
    editor.deliver();
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
    EXPECT_NEAR(gainDb(0), 0.0, 1e-6);
}

// The right button's cancel ends its gesture without the release's selection
// of the whole layer.
TEST_F(PointerTest, ARightButtonReleasedElsewhereSelectsNothing)
{
    open();
    setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    // The same press followed by a release selects the whole layer, as
    // RightClickOnEmptySpaceSelectsTheWholeLayer checks, so an empty selection here shows that the
    // cancel took another path.
    pressR(500.0, 20.0);
    ASSERT_EQ(chainText(cs->onMouseCancelR()), "");
    editor.deliver();
    EXPECT_EQ(cs->currentSelection()->points.count(), 0);
    EXPECT_EQ(cs->gestureState.isFreeformStroke, 0);
    EXPECT_TRUE(newEntries().empty());
}

// \name Presence

TEST_F(PointerTest, LeavingClearsTheHoverAndTheSnapPosition)
{
    open(R"(is-snap-add-band="true")");
    setBands({1000.0}, {0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    ASSERT_EQ(chainText(cs->onMouseEnter()), "");
    EXPECT_EQ(cs->pressState.isPointerOutside, 0);
    // A motion with no button flag is a hover; it fills both the hovered point and the list of
    // active points that the exit must clear.
    move(x, y, 0);
    EXPECT_EQ(cs->pointFocus.hoveredPoint, (CPointRef{0, 0}));
    ASSERT_EQ(cs->dragState.activePoints.count(), 1);
    // Set by hand to a value other than 0, so that the clearing can be seen.
    cs->gestureState.snapPoint[0] = 0.25;
    ASSERT_EQ(chainText(cs->onMouseExit()), "");
    // A default reference means no point, and -1 below means no segment.
    EXPECT_EQ(cs->pointFocus.hoveredPoint, CPointRef{});
    EXPECT_EQ(cs->dragState.activePoints.count(), 0);
    EXPECT_EQ(cs->gestureState.snapPoint[0], 0.0);
    EXPECT_EQ(cs->pointFocus.hoveredSegment, -1);
    EXPECT_EQ(cs->pressState.isPointerOutside, 1);
}

// \name Clicks

TEST_F(PointerTest, ClicksSelectAndEmptySpaceClears)
{
    open();
    setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    double x[3], y[3];
    for (int i = 0; i < 3; ++i)
        shownAt(i, x[i], y[i]);
    CControlSurfaceSelection* sel = cs->currentSelection();
    click(x[0], y[0]);
    EXPECT_EQ(sel->points.count(), 1);
    // Shift adds.
    click(x[1], y[1], kShift);
    EXPECT_EQ(sel->points.count(), 2);
    // A click on a group member keeps the group and makes it current.
    click(x[0], y[0]);
    EXPECT_EQ(sel->points.count(), 2);
    EXPECT_EQ(sel->currentPoint, (CPointRef{0, 0}));
    // An unselected band is selected alone.
    click(x[2], y[2]);
    ASSERT_EQ(sel->points.count(), 1);
    EXPECT_EQ(sel->points[0], (CPointRef{0, 2}));
    // Empty space empties the selection.
    click(500.0, 20.0);
    EXPECT_EQ(sel->points.count(), 0);
    // Selecting is no edit, so none of these clicks may reach the undo history.
    EXPECT_TRUE(newEntries().empty());
}

TEST_F(PointerTest, CommandDoubleClickResetsTheGainAsOneEntry)
{
    open();
    setBands({100.0, 1000.0}, {6.0, -9.0});
    double x[2], y[2];
    for (int i = 0; i < 2; ++i)
        shownAt(i, x[i], y[i]);
    selectBands({0, 1});
    // The press does the work. It lands on band 1 but resets both bands, since both are selected,
    // and the two changes share one entry.
    press(x[1], y[1], kCtrl | kDouble);
    release(x[1], y[1], kCtrl);
    EXPECT_NEAR(gainDb(0), 0.0, 1e-6);
    EXPECT_NEAR(gainDb(1), 0.0, 1e-6);
    EXPECT_EQ(newEntries().size(), 1u);
    // The release was consumed: nothing more happened and the selection stayed.
    EXPECT_EQ(cs->currentSelection()->points.count(), 2);
    // The press marks the coming release as used up, and that release must clear the mark again,
    // or the next click would be swallowed.
    EXPECT_EQ(cs->pressState.isReleaseConsumed, 0);
}

TEST_F(PointerTest, DoubleClickOnEmptySpaceAddsABand)
{
    open(R"(is-dblclick-add-point="true")");
    setBands({100.0}, {0.0});
    // Turns the wanted values into plot pixels, the inverse of the mapping in the drag tests, with
    // y measured from the top.
    const double px = freqFraction(2000.0) * 1001.0;
    const double py = (1.0 - gainFraction(6.0)) * 501.0;
    // A real double click arrives as a full click followed by a second press with the double flag,
    // so the test sends the same sequence.
    click(px, py);
    press(px, py, kDouble);
    release(px, py);
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 2.0);
    // The new band comes after the existing one, at index 1. The tolerance is relative to the
    // frequency, one part in a million.
    EXPECT_NEAR(freq(1), 2000.0, 2000.0 * 1e-6);
    EXPECT_NEAR(gainDb(1), 6.0, 1e-6);
}

TEST_F(PointerTest, DoubleClickOnABandTogglesTheSelectionsOnOffState)
{
    open();
    setBands({100.0, 1000.0}, {0.0, 0.0});
    double x[2], y[2];
    for (int i = 0; i < 2; ++i)
        shownAt(i, x[i], y[i]);
    // Both bands are selected before the double click, so the switch must reach the whole
    // selection and not just the band under the pointer. Type 0 is the off state.
    click(x[0], y[0]);
    click(x[1], y[1], kShift);
    press(x[1], y[1], kDouble);
    release(x[1], y[1]);
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.type", 0), 0.0);
    EXPECT_EQ(audioItem(w, "eq.type", 1), 0.0);
}

// \name Wheel, right and extra buttons

struct WheelCase
{
    // The last field tells which parameter the notch should turn: the dynamics when set, the
    // bandwidth otherwise. The other one must keep its value.
    const char* name;
    unsigned flags;
    double delta;
    bool dynamics;
};

const WheelCase kWheelCases[] = {
    {"BandwidthUp", 0, 1.0, false},
    {"BandwidthDown", 0, -1.0, false},
    {"FineWithShift", kShift, 1.0, false},
    {"CommandTurnsDynamics", kCtrl, -1.0, true},
};

class WheelTest : public PointerTest, public testing::WithParamInterface<WheelCase>
{
};

TEST_P(WheelTest, StepsTheHoveredBandAndMakesItCurrent)
{
    const WheelCase& c = GetParam();
    open();
    setBands({100.0, 1000.0}, {0.0, 0.0});
    CControlSurfaceLayerData* bands = cs->layer(0);
    // Read before the notch, because the expected values are steps from the starting ones.
    const double bw = norm(bands->UIParamBW, 1), dyn = norm(bands->UIParamDyn, 1);
    const double bw0 = norm(bands->UIParamBW, 0);
    double x = 0.0, y = 0.0;
    shownAt(1, x, y);
    // The wheel acts on the hovered band, so the pointer has to be over it first.
    move(x, y, 0);
    ASSERT_EQ(cs->pointFocus.hoveredPoint, (CPointRef{0, 1}));
    wheel(x, y, c.delta, c.flags);
    const double precision = (c.flags & kShift) ? settings()->shiftKeyPrecision : 1.0;
    // The notch is scaled by the wheel precision and, with Shift, by the Shift precision too. With
    // made-up precisions of 0.05 and 0.1, one fine notch would be 0.005 of the parameter's range.
    const double step = c.delta * precision * settings()->mouseWheelPrecision;
    // With a step of 0 the checks below would hold even if the wheel did nothing.
    ASSERT_NE(step, 0.0);
    EXPECT_NEAR(norm(bands->UIParamBW, 1), c.dynamics ? bw : std::clamp(bw + step, 0.0, 1.0), 1e-9);
    EXPECT_NEAR(norm(bands->UIParamDyn, 1), c.dynamics ? std::clamp(dyn + step, 0.0, 1.0) : dyn, 1e-9);
    EXPECT_NEAR(norm(bands->UIParamBW, 0), bw0, 1e-12);
    // The selected band is stored counting from one, so index 1 reads as 2.
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 2.0);
    EXPECT_EQ(newEntries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelTest, testing::ValuesIn(kWheelCases),
                         [](const testing::TestParamInfo<WheelCase>& i)
                         { return std::string(i.param.name); });

// Plain objects: the notification and its timer are no views.
const char* const kNotify = R"(<test:render-source _name="notify-parent"/>
    <template _name="notify-tpl" _data="true"><test:render-source><test:render-source _name="timer"/></test:render-source></template>)";

TEST_F(PointerTest, CopyFrequencyPutsTheMiddleOfTheLogAxisOnTheClipboard)
{
    open(
        R"(copy-freq-to-clipboard="true" freq-notify-parent="ui.notify-parent" freq-notify-tag="notify-tpl")",
        kNotify);
    // t = 0.5 of (width - 1) from the plot's left edge; left of the plot: its start.
    const struct
    {
        double x;
        const char* text;
    } cases[] = {{500.0, "632.46"}, {-40.0, "20.00"}, {2000.0, "20000.00"}};
    // The axis runs from 20 to 20000 Hz on a log scale, so its middle is the root of 20 * 20000,
    // 632.46. Positions left or right of the plot give its end values.
    for (const auto& c : cases)
    {
        // The shared pointer record is set by hand in window coordinates, hence the added plot
        // origin, while the events get coordinates relative to the plot.
        hid->x = hid->baseX = origin[0] + c.x;
        hid->y = hid->baseY = origin[1] + 100.0;
        pressR(c.x, 100.0);
        releaseR(c.x, 100.0);
        CString text;
        getClipboardText(text);
        EXPECT_EQ(std::string(text.toNarrow().c_str()), c.text) << c.x;
    }
    // The notification of the last press waits for its timer; the earlier ones went.
    CObject* parent = editor.root->findObject(CString("ui.notify-parent"));
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(cs->linkTargets.freqNotifyObject.get(), nullptr);
    // The timer's event removes the notification, and the control's link to it must be empty
    // afterwards. Copying a frequency is no edit, so the history stays empty too.
    ASSERT_EQ(chainText(cs->onFreqNotifyTimer()), "");
    EXPECT_EQ(cs->linkTargets.freqNotifyObject.get(), nullptr);
    EXPECT_TRUE(newEntries().empty());
}

TEST_F(PointerTest, FreedNotificationParentIsNotTouched)
{
    open(
        R"(copy-freq-to-clipboard="true" freq-notify-parent="ui.notify-parent" freq-notify-tag="notify-tpl")",
        kNotify);
    // The press alone brings up the notification; no release is needed.
    pressR(500.0, 100.0);
    CObject* parent = editor.root->findObject(CString("ui.notify-parent"));
    ASSERT_NE(parent, nullptr);
    // Frees the parent while the notification's timer is still due. The timer's event must then
    // return without an error.
    parent->release();
    // Under the address sanitizer a stale pointer here would be reported.
    ASSERT_EQ(chainText(cs->onFreqNotifyTimer()), "");
    // The link is followed only if it still has an owner; no owner counts as empty.
    EXPECT_EQ(cs->linkTargets.freqNotifyObject.owner ? cs->linkTargets.freqNotifyObject.get() : nullptr,
              nullptr);
}

TEST_F(PointerTest, RightClickOnEmptySpaceSelectsTheWholeLayer)
{
    open();
    setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    pressR(500.0, 20.0);
    releaseR(500.0, 20.0);
    // The bands lie on the middle line, about 250 pixels down, so the click at y = 20 hits none of
    // them and applies to the layer.
    EXPECT_EQ(cs->currentSelection()->points.count(), 3);
    EXPECT_EQ(cs->dragState.isButtonHeld, 0);
}

TEST_F(PointerTest, ExtraButtonsStepTheTypeAndWrap)
{
    open("", R"(<ui:value-list-manual _name="types"/>)");
    // The list named in open() has to be bound first; it supplies the types that the buttons step
    // through.
    ASSERT_NE(bindTypeList(), nullptr);
    setBands({100.0, 1000.0}, {0.0, 0.0}, {0.0, 3.0});
    const struct
    {
        // The steps build on one another, as each starts from the type the one before it left.
        // Button 1 goes up and button 2 down through types 0 to 3, wrapping at both ends: band 0
        // goes 0, 3, 0, 1. Button 5 changes nothing.
        int band;
        int button;
        double expected;
    } steps[] = {{0, 2, 3.0}, {0, 1, 0.0}, {0, 1, 1.0}, {1, 1, 0.0}, {1, 2, 3.0}, {1, 5, 3.0}};
    for (const auto& s : steps)
    {
        double x = 0.0, y = 0.0;
        shownAt(s.band, x, y);
        // The buttons act on the hovered band, so the pointer is moved to it without a button
        // before each step.
        move(x, y, 0);
        ASSERT_EQ(cs->pointFocus.hoveredPoint, (CPointRef{0, s.band}));
        xbutton(s.button);
        EXPECT_EQ(audioItem(w, "eq.type", s.band), s.expected) << s.band << " " << s.button;
    }
    // Nothing hovered: nothing changes.
    move(500.0, 20.0, 0);
    xbutton(1);
    EXPECT_EQ(audioItem(w, "eq.type", 1), 3.0);
}

} // namespace

namespace
{

TEST_F(PointerTest, RubberBandSelectsTheBandsItCovers)
{
    open(R"(is-selection-area-enabled="true")");
    setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    double x[3], y[3];
    for (int i = 0; i < 3; ++i)
        shownAt(i, x[i], y[i]);
    // Starts 20 left of and 50 above the first band, on empty space, where a press opens a
    // selection rectangle instead of a drag.
    press(x[0] - 20.0, y[0] - 50.0);
    EXPECT_EQ(cs->selectionArea.isSelectionArea, 1);
    move((x[1] + x[2]) / 2, y[0] + 50.0, kLeft);
    EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[0], x[0] - 20.0);
    // The rectangle holds left, top, width and height, and counts both end pixels, hence the added
    // 1. From 50 above to 50 below the band that makes a height of 101.
    EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[2], (x[1] + x[2]) / 2 + 1.0 - (x[0] - 20.0));
    EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[3], 101.0);
    release((x[1] + x[2]) / 2, y[0] + 50.0);
    CControlSurfaceSelection* sel = cs->currentSelection();
    // The right edge lies halfway between the second and third bands, so the third stays outside.
    ASSERT_EQ(sel->points.count(), 2);
    EXPECT_TRUE(sel->contains(CPointRef{0, 0}));
    EXPECT_TRUE(sel->contains(CPointRef{0, 1}));
    EXPECT_TRUE(newEntries().empty());
}

// \name Named events

TEST_F(PointerTest, ResetBringsEveryBandBackAsOneEntry)
{
    // An untouched instance supplies the band count that a reset should lead back to, so the
    // number is not written into the test.
    ProductInstance fresh;
    ASSERT_EQ(fresh.start(48000.0), "");
    const double defaultCount = audioItem(fresh, "eq.band-count", 0);
    const struct
    {
        const char* title;
        std::string name;
    } cases[] = {{"", "Control surface reset"}, {"EQ", "EQ (%) reset"}};
    // Each case opens its own editor and closes it by calling TearDown() itself. The framework
    // calls TearDown() once more after the last case, so it has to cope with an editor that is
    // already closed.
    for (const auto& c : cases)
    {
        open();
        setBands({100.0, 1000.0, 5000.0}, {3.0, -6.0, 9.0});
        CAttrMap args;
        // For an empty title the attribute is left out altogether, which gives the general entry
        // name.
        if (*c.title)
            args["title"].setText(c.title);
        args["group"].setInt(0);
        ASSERT_EQ(chainText(cs->runEvent(CString("reset"), args)), "");
        std::string name = c.name;
        // The percent sign in the expected name stands for the text of the shown group, so it is
        // replaced before the comparison.
        if (const size_t at = name.find('%'); at != std::string::npos)
            name.replace(at, 1, editor.client->getElementText(0).toNarrow().c_str());
        EXPECT_EQ(newEntries(), std::vector<std::string>{name});
        EXPECT_EQ(audioItem(w, "eq.band-count", 0), defaultCount);
        TearDown();
        cs = nullptr;
    }
}

// A missing group, and the shown group itself (as a number or as a list's
// "name;N" item), file no entry.
TEST_F(PointerTest, CopyGroupToAMissingGroupChangesNothing)
{
    open();
    setBands({100.0, 1000.0}, {3.0, -6.0});
    for (const char* text : {"99", "0", "abc", "", "1", "Main;1", "Main;99", "Main;"})
    {
        CAttrMap args;
        args["text"].setText(text);
        ASSERT_EQ(chainText(cs->runEvent(CString("copy-group"), args)), "");
    }
    // Covers the call with no text attribute at all, which is different from the empty text in the
    // list above.
    CAttrMap none;
    ASSERT_EQ(chainText(cs->runEvent(CString("copy-group"), none)), "");
    // Checked once after the whole series, so an entry filed by any of the calls would show up
    // here.
    EXPECT_TRUE(newEntries().empty());
}

TEST_F(PointerTest, SelNextAndPrevWrap)
{
    open();
    setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    double x = 0.0, y = 0.0;
    shownAt(2, x, y);
    // Starting on the last band makes the first step wrap to band 0; stepping back from there
    // wraps to band 2 again.
    click(x, y);
    CAttrMap none;
    ASSERT_EQ(chainText(cs->runEvent(CString("sel-next"), none)), "");
    editor.deliver();
    // The new current band is held as pending after the event, so it has to be applied before the
    // selection is read.
    cs->applyPendingCurrentPoint();
    EXPECT_EQ(cs->currentSelection()->currentPoint, (CPointRef{0, 0}));
    ASSERT_EQ(chainText(cs->runEvent(CString("sel-prev"), none)), "");
    editor.deliver();
    cs->applyPendingCurrentPoint();
    EXPECT_EQ(cs->currentSelection()->currentPoint, (CPointRef{0, 2}));
}

} // namespace

namespace
{

// A release whose ending step fails still ends the gesture: the button, the
// drag and the hidden pointer are released and the edit reaches the audio side.
TEST_F(PointerTest, AFailingReleaseStillEndsTheGesture)
{
    open();
    setBands({1000.0}, {0.0});
    // Names a template that does not exist, set after opening so that the failure comes up in the
    // release and not while the editor is being built.
    ASSERT_EQ(chainText(cs->setAttr(CString("interval-timer-tag"), CString("no-such-template"), true)), "");
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    press(x, y);
    move(x + 100.0, y - 50.0, kLeft);
    // Makes sure that a drag is running, since the checks for its end would otherwise prove
    // nothing.
    EXPECT_TRUE(cs->dragState.pointDrag.isActive());
    CAttrMap a = event(x + 100.0, y - 50.0);
    // The handler is called directly, because its error is expected here and gets examined.
    const std::string error = chainText(cs->onMouseRelease(a));
    EXPECT_NE(error.find("no-such-template"), std::string::npos) << error;
    editor.deliver();
    EXPECT_EQ(cs->dragState.isButtonHeld, 0);
    EXPECT_EQ(cs->dragState.isPointDragActive, 0);
    EXPECT_FALSE(cs->dragState.pointDrag.isActive());
    EXPECT_EQ(hid->cursorHideCount, 0);
    // The error must not cost the user the edit: the band keeps its new place, and the history
    // holds the same single entry as after a normal release.
    EXPECT_NEAR(freqFraction(freq(0)), freqFraction(1000.0) + 100.0 / 1001.0, 1e-9);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point position change (1)"});
}

} // namespace
