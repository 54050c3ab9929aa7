// The product bundle's composed editor as a user meets it in a host: loaded
// through VST3 in the test host under Xvfb and driven by real X11 input
// (XTest). The wheel turns a knob, keys the editor does not use come back to
// the host, Escape closes a popup, Ctrl+Z and Ctrl+Y undo and redo, typing into
// a read-out (with a correction) sets the value, and the size stays within its
// limits. Each value is checked where the host reads it (the controller and its
// component handler) and where the audio hears it. Where the editor draws a
// control is asked of the headless editor of the same size and scale.
#include "EditorX11Fixture.h"

#include "Plugin/VST/VSTKeyCodes.h"

#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

constexpr const char* kInKnob = "ui.main-window.meters.knobs.in-gain.knob-base";
constexpr const char* kInReadout = "ui.main-window.meters.knobs.in-gain.readout";
constexpr const char* kScaleButton = "ui.main-window.header.tools-room.scale.button";
constexpr const char* kBypassButton = "ui.main-window.header.bypass";

class EditorInHostTest : public EditorX11Test
{
protected:
    explicit EditorInHostTest(const char* screen = "1024x768x24")
        : EditorX11Test(screen)
    {
    }

    void SetUp() override
    {
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        openHarness(options);
        if (stopped())
            return;
        for (const char* path : {kInKnob, kInReadout, kScaleButton, kBypassButton})
            ASSERT_TRUE(boxOf(harness, path, boxes[path])) << path;
        openInHost({}, 1000, 700);
        if (stopped())
            return;
        ASSERT_TRUE(ids.count("Input"));
    }

    // The last value the host was told in a perform, and whether every perform
    // came inside a begin/end pair.
    bool lastPerformed(const char* title, double& value, int& performs)
    {
        Edits e;
        const bool ordered = editsOf(handler.calls, ids[title], e);
        performs = e.performs;
        if (e.performs > 0)
            value = e.last;
        return ordered;
    }

    std::map<std::string, Box> boxes;
};

TEST_F(EditorInHostTest, WheelOnAKnobReachesTheHostAndTheAudio)
{
    const double start = normalized("Input");
    EXPECT_NEAR(plainOf("Input", start), 0.0, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 0.0, 0.05);

    moveTo(boxes[kInKnob]);
    // Two notches up, short of the top, so that no step is cut at the end.
    std::vector<double> steps = {start};
    for (int notch = 0; notch < 2; ++notch)
    {
        wheel(1);
        steps.push_back(normalized("Input"));
    }
    double up = -1.0;
    int performs = 0;
    EXPECT_TRUE(lastPerformed("Input", up, performs)) << "a perform outside begin/end";
    ASSERT_GE(performs, 1) << "the wheel did not reach the knob";
    EXPECT_NEAR(steps.back(), up, 1e-6) << "the controller holds another value than the host was told";
    // Every notch one equal step up.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i] - steps[i - 1], steps[1] - steps[0], 1e-6) << "notch " << i;
    EXPECT_GT(steps[1], start);
    // A notch is a small step by default: a 120th of the input's 48 dB range.
    EXPECT_NEAR(plainOf("Input", steps[1]) - plainOf("Input", start), 48.0 / 120.0, 0.05);
    const double db = plainOf("Input", up);
    EXPECT_GT(db, 0.0);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), db, 0.05)
        << "the audio does not follow " << db << " dB";

    // As many notches down come back to where it started.
    wheel(-2);
    double down = -1.0;
    EXPECT_TRUE(lastPerformed("Input", down, performs));
    EXPECT_NEAR(down, start, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 0.0, 0.05);

    // A host that also passes the wheel on through the view: the server's own
    // turn already moved the knob, the host's copy adds nothing.
    handler.calls.clear();
    wheel(1);
    const double once = normalized("Input");
    EXPECT_EQ(host.view->onWheel(1.0f), kResultTrue);
    settle(5);
    EXPECT_NEAR(normalized("Input"), once, 1e-9) << "the host's copy of a wheel turn was taken as well";
}

// A drag and the wheel on the other controls of a value: a knob dragged up
// and a read-out wheeled each set the value, told to the host inside
// begin/end, held by the controller and heard by the audio.
TEST_F(EditorInHostTest, DraggingAKnobAndWheelingAReadOutReachTheHostAndTheAudio)
{
    const double start = normalized("Input");
    const Box knob = boxes[kInKnob];
    moveTo(knob);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle(5);
    for (int step = 1; step <= 5; ++step)
    {
        XTestFakeMotionEvent(display, -1, ox + knob.cx(), oy + knob.cy() - 6 * step, 0);
        settle(5);
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    settle(10);
    double dragged = -1.0;
    int performs = 0;
    EXPECT_TRUE(lastPerformed("Input", dragged, performs)) << "a perform outside begin/end";
    ASSERT_GE(performs, 1) << "the drag did not reach the knob";
    EXPECT_GT(dragged, start) << "dragging up did not raise the value";
    EXPECT_NEAR(normalized("Input"), dragged, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), plainOf("Input", dragged), 0.05);

    handler.calls.clear();
    moveTo(boxes[kInReadout]);
    wheel(-1);
    double wheeled = -1.0;
    EXPECT_TRUE(lastPerformed("Input", wheeled, performs)) << "a perform outside begin/end";
    ASSERT_GE(performs, 1) << "the wheel did not reach the read-out";
    EXPECT_LT(wheeled, dragged) << "a notch down did not lower the value";
    EXPECT_NEAR(normalized("Input"), wheeled, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), plainOf("Input", wheeled), 0.05);
}

TEST_F(EditorInHostTest, KeysTheEditorDoesNotUseGoBackToTheHost)
{
    // Nothing focused: space (a host's play key) and Ctrl+S come back.
    moveTo(boxes[kInKnob]);
    (void)passedKeys();
    tap(XK_space);
    tap(XK_s, XK_Control_L);
    EXPECT_EQ(passedKeys(), 2) << "a key the editor does not use stayed in it";

    // A read-out holds the key focus after a click; it types nothing, so these
    // keys still come back.
    click(boxes[kInReadout]);
    (void)passedKeys();
    tap(XK_space);
    tap(XK_s, XK_Control_L);
    EXPECT_EQ(passedKeys(), 2) << "a focused read-out kept keys it does not use";

    // Keys the host hands over through the view.
    EXPECT_EQ(host.view->onKeyDown(' ', 0, 0), kResultFalse);
    EXPECT_EQ(host.view->onKeyUp(' ', 0, 0), kResultFalse);
    EXPECT_EQ(host.view->onKeyDown('s', 0, vstkeys::kCommandKey), kResultFalse);
    // Escape with no popup open is not the editor's either.
    EXPECT_EQ(host.view->onKeyDown(0, vstkeys::kEscape, 0), kResultFalse);
}

TEST_F(EditorInHostTest, EscapeClosesTheOpenPopup)
{
    const size_t before = shownTopWindows().size();
    click(boxes[kScaleButton]);
    settle(20);
    ASSERT_EQ(shownTopWindows().size(), before + 1) << "the drop-down did not open";
    (void)passedKeys();
    tap(XK_Escape);
    settle(20);
    EXPECT_EQ(shownTopWindows().size(), before) << "Escape left the drop-down open";
    EXPECT_EQ(passedKeys(), 0) << "the Escape that closed the popup went on to the host";
}

TEST_F(EditorInHostTest, CtrlZAndCtrlYUndoAndRedoAWheelEdit)
{
    const double start = normalized("Input");
    moveTo(boxes[kInKnob]);
    wheel(2);
    const double edited = normalized("Input");
    ASSERT_GT(edited, start);
    // Past the history's grouping of quick edits.
    settle(100);
    (void)passedKeys();
    tap(XK_z, XK_Control_L);
    settle(20);
    EXPECT_NEAR(normalized("Input"), start, 1e-6) << "Ctrl+Z did not undo the wheel's edit";
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), plainOf("Input", start), 0.05);
    tap(XK_y, XK_Control_L);
    settle(20);
    EXPECT_NEAR(normalized("Input"), edited, 1e-6) << "Ctrl+Y did not redo it";
    EXPECT_EQ(passedKeys(), 0) << "undo and redo went on to the host as well";
}

TEST_F(EditorInHostTest, TypingIntoAReadOutSetsTheValue)
{
    const Box field = boxes[kInReadout];
    click(field, 2);
    settle(20);
    (void)passedKeys();
    tap(XK_7);
    tap(XK_BackSpace);
    tap(XK_6);
    tap(XK_Return);
    settle(20);
    EXPECT_EQ(passedKeys(), 0) << "keys typed into the field went on to the host";
    EXPECT_NEAR(plainOf("Input", normalized("Input")), 6.0, 0.05);
    double last = -1.0;
    int performs = 0;
    EXPECT_TRUE(lastPerformed("Input", last, performs));
    EXPECT_GE(performs, 1);
    EXPECT_NEAR(last, normalized("Input"), 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 6.0, 0.05);
}

// A value typed with its unit ("-2.5 dB") is taken as the number.
TEST_F(EditorInHostTest, AValueTypedWithItsUnitSetsTheValue)
{
    click(boxes[kInReadout], 2);
    settle(20);
    for (const KeySym sym : {XK_minus, XK_2, XK_period, XK_5, XK_space, XK_d})
        tap(sym);
    tap(XK_b, XK_Shift_L);
    tap(XK_Return);
    settle(20);
    EXPECT_NEAR(plainOf("Input", normalized("Input")), -2.5, 0.05);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), -2.5, 0.05);
}

// A button bound to a host parameter: each click toggles it, told to the host
// inside begin/end, held by the controller and heard by the audio.
TEST_F(EditorInHostTest, ClickingTheBypassButtonReachesTheHostAndTheAudio)
{
    moveTo(boxes[kInKnob]);
    wheel(2);
    const double gained = plainOf("Input", normalized("Input"));
    ASSERT_GT(gained, 0.5);
    ASSERT_NEAR(levelChangeDb(host.processor, 1000.0), gained, 0.05);
    ASSERT_LT(normalized("Bypass"), 0.5);

    const struct
    {
        bool on;
        double db;
    } clicks[] = {{true, 0.0}, {false, gained}};
    for (const auto& c : clicks)
    {
        SCOPED_TRACE(c.on ? "bypass on" : "bypass off");
        handler.calls.clear();
        click(boxes[kBypassButton]);
        settle(10);
        double last = -1.0;
        int performs = 0;
        EXPECT_TRUE(lastPerformed("Bypass", last, performs)) << "a perform outside begin/end";
        ASSERT_GE(performs, 1) << "the click did not reach the host";
        EXPECT_NEAR(last, c.on ? 1.0 : 0.0, 1e-9);
        EXPECT_NEAR(normalized("Bypass"), last, 1e-9);
        EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), c.db, 0.05);
    }
}

struct SizeCase
{
    const char* name;
    int width, height;         // asked
    int wantWidth, wantHeight; // held (scale 1)
    // The server's screen: larger than the editor's own limits unless a case
    // tries the screen's (the editor never asks for more than the screen holds).
    const char* screen = "3840x2400x24";
};

class EditorSizeTest : public EditorInHostTest, public testing::WithParamInterface<SizeCase>
{
protected:
    EditorSizeTest()
        : EditorInHostTest(GetParam().screen)
    {
    }
};

TEST_P(EditorSizeTest, TheHostsSizeIsHeldWithinTheLimits)
{
    const SizeCase& c = GetParam();
    ViewRect asked(0, 0, c.width, c.height);
    ASSERT_EQ(host.view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.getWidth(), c.wantWidth);
    EXPECT_EQ(asked.getHeight(), c.wantHeight);

    // A host that sets a size without asking: the editor draws the held size,
    // says so, and keeps its window to it.
    ViewRect set(0, 0, c.width, c.height);
    ASSERT_EQ(host.view->onSize(&set), kResultTrue);
    settle(30);
    ViewRect now;
    ASSERT_EQ(host.view->getSize(&now), kResultTrue);
    EXPECT_EQ(now.getWidth(), c.wantWidth);
    EXPECT_EQ(now.getHeight(), c.wantHeight);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &a));
    EXPECT_EQ(a.width, c.wantWidth);
    EXPECT_EQ(a.height, c.wantHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorSizeTest,
                         testing::Values(SizeCase{"TooSmall", 1, 1, 720, 405},
                                         SizeCase{"Within", 1200, 700, 1200, 700},
                                         SizeCase{"TooLarge", 3400, 2100, 2560, 1600},
                                         SizeCase{"Huge", 16384, 16384, 2560, 1600},
                                         SizeCase{"WideButShort", 3000, 200, 2560, 405},
                                         SizeCase{"WiderThanTheScreen", 1200, 700, 1024, 700, "1024x768x24"}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

} // namespace
