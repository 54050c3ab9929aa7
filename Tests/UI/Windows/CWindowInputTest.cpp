// The window renderer's mouse and key handling on a headless editor, driven
// by the injector: scripts of user actions against the view events they must
// give, hover and hint, wrapping, the automatic click, keys and key focus.
#include "InputTestSupport.h"

#include "Platform/CDesktop.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CKeyWindowHolder.h"

#include <sstream>

using namespace zun;
using namespace inputtest;

namespace
{

// Common fixture of the tests here. The parameterised fixtures derive from it too, so scripts,
// wrap cases and key cases run with the same shared data set-up.
class InputTest : public sdtest::SharedDataTest
{
};

// The events of a script that count: presses, releases, cancels, wheel steps,
// extra buttons, closing and the screenshot hook.
std::vector<std::string> routed()
{
    // Moves and other events not listed are dropped, so a script's expected list needs no entry
    // for the hover traffic its "m" steps cause. A test that cares about moves has to read
    // journal() itself.
    static const std::vector<std::string> kept = {
        "mouse-press",           "mouse-press-r",  "mouse-release",   "mouse-release-r",
        "mouse-cancel",          "mouse-cancel-r", "mouse-wheel",     "mouse-xbutton-press",
        "mouse-xbutton-release", "close-window",   "take-screenshot", "auto-click"};
    std::vector<std::string> out;
    for (const Rec& r : journal())
    {
        if (std::find(kept.begin(), kept.end(), r.event) == kept.end())
            continue;
        std::string line = r.view + " " + r.event;
        // Wheel and extra-button lines carry their number, as in "a mouse-wheel -1", because the
        // event name alone would not tell the direction or the button.
        if (r.event == "mouse-wheel")
            line += " " + std::to_string(r.integer("delta"));
        // rfind with position 0 is a prefix test, so this catches both the press and the release
        // of an extra button.
        if (r.event.rfind("mouse-xbutton", 0) == 0)
            line += " " + std::to_string(r.integer("xbutton"));
        out.push_back(line);
    }
    return out;
}

// One script: steps separated by ';':
//   "m x y" move (drag with a button held), "p n"/"r n" press/release of Cocoa
//   button n, "u n" button n comes up where the window does not see it (its
//   release went to another client), "k S" hold Super (the simulated right click), "k -" no modifier,
//   "W d" a window wheel event with "delta" d, "H d" the host's wheel (down
//   for d < 0), "P opener" open the popup,
//   "B" block the main window, "F view" put the key focus there.
struct MouseCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* script;
    // The whole result of routed(), in order. An extra event fails the case just as a lost one
    // does.
    std::vector<std::string> events;
    const char* focus; // the key focus after the script, or null for "don't care"
};

// Runs the steps in order on one editor. A failed ASSERT in here only leaves this function and the
// calling test goes on, so a caller that depends on a step should check its effect itself.
void runScript(InputEditor& ed, const std::string& script)
{
    std::stringstream steps(script);
    std::string step;
    // The blank after a ';' does no harm, since reading op skips it. An empty step leaves op empty
    // and is passed over at the end of the chain.
    while (std::getline(steps, step, ';'))
    {
        std::stringstream in(step);
        std::string op;
        in >> op;
        if (op == "m")
        {
            double x = 0, y = 0;
            in >> x >> y;
            ed.user().move(x, y);
        }
        else if (op == "p" || op == "r")
        {
            int b = 0;
            in >> b;
            if (op == "p")
                ed.user().press(b);
            else
                ed.user().release(b);
        }
        else if (op == "u")
        {
            int b = 0;
            in >> b;
            // Clears only bit b of the desktop's button mask and sends no release. With button 0
            // alone held the mask goes from 1 to 0, and the window can find out only when a later
            // event makes it look.
            ed.desktop().setButtons(ed.desktop().pressedMouseButtons() & ~(1u << b));
        }
        else if (op == "k")
        {
            std::string m;
            in >> m;
            // Anything but "S" clears the modifiers, which is how "k -" works.
            ed.user().setModifiers(m == "S" ? uint32_t(platform::kModControl) : 0u);
        }
        else if (op == "W")
        {
            int d = 0;
            in >> d;
            // The wheel event brings its own position, so it takes the place where the last "m"
            // left the pointer. A script must move before it turns the wheel.
            const platform::CPoint p = ed.desktop().pointerLocation();
            CAttrMap args;
            args["delta"].setInt(d);
            args["x"].setDouble(p.x);
            args["y"].setDouble(p.y);
            EXPECT_EQ(ed.main->runEvent(CString("mouse-wheel"), args), nullptr);
        }
        else if (op == "H")
        {
            int d = 0;
            in >> d;
            // Only the direction gets through here: "H -1" and "H -3" are the same call, and 0
            // would count as up.
            ed.main->runHostMouseWheel(d < 0);
        }
        else if (op == "P")
        {
            std::string opener;
            in >> opener;
            ed.openPopup(opener.c_str());
        }
        else if (op == "B")
        {
            // The empty name stands for the main window's own view. The rest of the script then
            // runs against a blocked window.
            ASSERT_EQ(ed.v("")->setAttrInt(CString("is-blocked"), 1, true), nullptr);
        }
        else if (op == "F")
        {
            std::string view;
            in >> view;
            ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v(view.c_str()), false), nullptr);
        }
        else if (!op.empty())
        {
            // A mistyped step fails the test instead of quietly weakening the script.
            ADD_FAILURE() << "unknown step " << step;
        }
    }
}

class MouseScriptTest : public InputTest, public testing::WithParamInterface<MouseCase>
{
};

// The points rely on the support editor's layout: (200,150) hits a, (60,60) its child, (400,150)
// b, and (700,470) no view. While the popup is open, (50,50) hits its item. The twin wheel case
// reads: the host's turn arrives, the window's first turn is its twin and is dropped, the window's
// second arrives, and the host's last is a copy of that one. Four turns thus leave two events.
const MouseCase kMouseCases[] = {
    {"SuperLeftIsRightClick", "m 200 150; k S; p 0; k -; r 0", {"a mouse-press-r", "a mouse-release-r"}, "a"},
    {"RightPressWhileLeftHeldIsIgnored",
     "m 200 150; p 0; p 1; r 1; r 0",
     {"a mouse-press", "a mouse-release"},
     nullptr},
    {"ReleaseOnEmptySpaceCancels",
     "m 200 150; p 0; m 700 470; r 0",
     {"a mouse-press", "a mouse-cancel"},
     nullptr},
    {"RightReleaseElsewhereCancelsRight",
     "m 200 150; p 1; m 700 470; r 1",
     {"a mouse-press-r", "a mouse-cancel-r"},
     nullptr},
    {"ReleaseOnChildCancelsThenReleasesParent",
     "m 200 150; p 0; m 60 60; r 0",
     {"a mouse-press", "a mouse-cancel", "a mouse-release"},
     nullptr},
    {"ReleaseOnOtherViewCancelsOnly",
     "m 200 150; p 0; m 400 150; r 0",
     {"a mouse-press", "a mouse-cancel"},
     nullptr},
    {"PressOutsideEveryViewClosesPopup", "P dd; m 700 470; p 0; r 0", {"popup close-window"}, nullptr},
    {"PressOnMainWindowClosesPopupThenDelivers",
     "P dd; m 200 150; p 0; r 0",
     {"popup close-window", "a mouse-press", "a mouse-release"},
     nullptr},
    {"PressInPopupKeepsIt", "P dd; m 50 50; p 0; r 0", {"item mouse-press", "item mouse-release"}, nullptr},
    {"DropDownReleaseOnItem",
     "m 550 275; p 0; P dd; m 50 50; r 0",
     {"dd mouse-press", "item mouse-release"},
     nullptr},
    {"DropDownReleaseOnOpenerDropped", "m 550 275; p 0; P dd; m 560 280; r 0", {"dd mouse-press"}, nullptr},
    {"DropDownBehaviourDisabledKeepsRelease",
     "m 550 345; p 0; P dd2; m 560 350; r 0",
     {"dd2 mouse-press", "dd2 mouse-release"},
     nullptr},
    {"RightPressOnTextKeepsFocus",
     "F a; m 100 300; p 1; r 1",
     {"text mouse-press-r", "text mouse-release-r"},
     "a"},
    {"LeftPressOnTextTakesFocus",
     "F a; m 100 300; p 0; r 0",
     {"text mouse-press", "text mouse-release"},
     "text"},
    {"RightPressElsewhereMovesFocus",
     "F text; m 200 150; p 1; r 1",
     {"a mouse-press-r", "a mouse-release-r"},
     "a"},
    {"MiddleButtonGivesRightEventsWithoutFocus",
     "F a; m 400 150; p 2; r 2",
     {"b mouse-press-r", "b mouse-release-r"},
     "a"},
    {"ExtraButtons",
     "m 200 150; p 3; r 3; p 4; r 4",
     {"a mouse-xbutton-press 2", "a mouse-xbutton-release 2", "a mouse-xbutton-press 1",
      "a mouse-xbutton-release 1"},
     nullptr},
    {"WheelDeltaIsItsSign", "m 200 150; W -3; W 2", {"a mouse-wheel -1", "a mouse-wheel 1"}, nullptr},
    {"WheelOnDecorativeClimbs", "m 550 60; W -1", {"b mouse-wheel -1"}, nullptr},
    // An overlay that lets presses through lets the wheel through too.
    {"WheelOnClickThroughClimbs", "m 400 60; W 1", {"b mouse-wheel 1"}, nullptr},
    // A host that passes the wheel on while the window gets it too: one step
    // per turn. Its own wheel alone, and the host's alone, both arrive.
    {"HostWheelAloneArrives", "m 200 150; H -1; H 1", {"a mouse-wheel -1", "a mouse-wheel 1"}, nullptr},
    {"HostWheelAfterTheWindowsOwnIsACopy",
     "m 200 150; W -1; H -1; W 1; H 1",
     {"a mouse-wheel -1", "a mouse-wheel 1"},
     nullptr},
    {"WindowsFirstOwnTurnRightAfterTheHostsIsItsTwin",
     "m 200 150; H -1; W -1; W -1; H -1",
     {"a mouse-wheel -1", "a mouse-wheel -1"},
     nullptr},
    {"PressOnClickThroughClimbs", "m 400 60; p 0; r 0", {"b mouse-press", "b mouse-release"}, nullptr},
    {"DisabledViewGetsNothing", "m 700 300; p 0; r 0", {}, nullptr},
    {"DoubleClickRunsScreenshotHook",
     "m 700 420; p 0; r 0; p 0; r 0",
     {"snap mouse-press", "snap mouse-release", "shooter take-screenshot", "snap mouse-press",
      "snap mouse-release"},
     nullptr},
    {"IntercepterKeepsTheMouse",
     "m 350 300; p 0; m 200 150; r 0",
     {"cap mouse-press", "cap mouse-release"},
     nullptr},
    // A release the window never got: the first move with the button up ends
    // the press where the pointer is, and a late release adds nothing.
    {"LostReleaseEndsThePressOnTheNextMove",
     "m 200 150; p 0; m 210 150; u 0; m 220 150; m 230 150",
     {"a mouse-press", "a mouse-release"},
     nullptr},
    {"LostReleaseElsewhereCancels",
     "m 200 150; p 0; m 700 470; u 0; m 690 460",
     {"a mouse-press", "a mouse-cancel"},
     nullptr},
    {"LostRightReleaseEndsTheRightPress",
     "m 200 150; p 1; u 1; m 205 150",
     {"a mouse-press-r", "a mouse-release-r"},
     nullptr},
    {"LostReleaseReachesTheIntercepter",
     "m 350 300; p 0; m 200 150; u 0; m 210 150",
     {"cap mouse-press", "cap mouse-release"},
     nullptr},
    {"LateReleaseAfterALostOneAddsNothing",
     "m 200 150; p 0; u 0; m 205 150; r 0; m 210 150",
     {"a mouse-press", "a mouse-release"},
     nullptr},
    // The simulated right click holds the left button.
    {"LostSimulatedRightRelease",
     "m 200 150; k S; p 0; k -; u 0; m 205 150",
     {"a mouse-press-r", "a mouse-release-r"},
     nullptr},
};

// Plays one script on a fresh editor, then compares the filtered journal, the key focus where the
// case names one, and the state left behind in the shared data.
TEST_P(MouseScriptTest, GivesTheViewEvents)
{
    const MouseCase& c = GetParam();
    InputEditor ed;
    ASSERT_TRUE(ed.main && ed.popup);
    // The popup's view is only told "close-window", and closing is up to whoever handles it. This
    // hook does that, so the steps after an outside press run with the popup gone.
    CRecView::action = [&ed](CRecView& view, const std::string& event)
    {
        if (event == "close-window" && str(view.getName()) == "popup")
            ed.closePopup();
    };
    runScript(ed, c.script);
    EXPECT_EQ(routed(), c.events);
    if (c.focus)
        EXPECT_EQ(ed.focus(), c.focus);
    // Every press cycle ends idle.
    EXPECT_EQ(ed.e.shared->pressedButton, '?');
    // No view may still hold the mouse, and '?' above means no button is held. A new case
    // therefore has to end with its buttons up, or with a move after a "u" step that lets the
    // window notice.
    EXPECT_TRUE(ed.e.shared->capturedView.isEmpty());
}

// Names the tests after their cases instead of their index, so a single script can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Scripts, MouseScriptTest, testing::ValuesIn(kMouseCases),
                         [](const testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

// Looks at the whole journal, not just routed(): a blocked window must not pass on moves and hover
// changes either.
TEST_F(InputTest, BlockedWindowDeliversNothing)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    runScript(ed, "B; m 200 150; p 0; r 0; W -1; m 210 150");
    // Checks that the "B" step took hold, since a failure inside runScript would not stop this
    // test.
    ASSERT_TRUE(ed.main->getAttrBool("is-blocked"));
    // The message is built only when the check fails, that is when the journal has an entry, so
    // front() is not called on an empty one.
    EXPECT_TRUE(journal().empty()) << journal().front().view << " " << journal().front().event;
}

// Uses an editor scale of 2, so a position that was left in points or was not made relative to the
// view would show up.
TEST_F(InputTest, ViewEventsCarryViewRelativePixels)
{
    InputEditor ed(2.0);
    ASSERT_TRUE(ed.main);
    runScript(ed, "m 200 150; k S; p 0");
    ASSERT_FALSE(journal().empty());
    // The script stops with the button down so that the press is the last record. It is read by
    // reference into the journal, hence the release that ends the cycle comes after all the
    // checks.
    const Rec& press = journal().back();
    EXPECT_EQ(press.event, "mouse-press-r");
    // (200 - 10) x 2 and (150 - 10) x 2 in a's own pixels.
    EXPECT_DOUBLE_EQ(press.number("x"), 380.0);
    EXPECT_DOUBLE_EQ(press.number("y"), 280.0);
    EXPECT_EQ(press.integer("is-double-click"), 0);
    ed.user().setModifiers(0);
    ed.user().release(0);
}

// Sends two downs of the left button with no up between them. The second starts a new press on b,
// and a gets neither a cancel nor a release.
TEST_F(InputTest, SecondPressOfTheHeldButtonRestartsTheCycle)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CAttrMap press;
    // Buttons travel as character codes in window events; the same 'L' comes back as "button" in
    // the moves of a drag.
    press["button"].setInt('L');
    press["is-button-down"].setInt(1);
    press["x"].setDouble(200);
    press["y"].setDouble(150);
    ASSERT_EQ(ed.main->runEvent(CString("mouse-button"), press), nullptr);
    // Only x changes, which takes the same event from a at (200,150) to b at (400,150).
    press["x"].setDouble(400);
    ASSERT_EQ(ed.main->runEvent(CString("mouse-button"), press), nullptr);
    EXPECT_EQ(routed(), (std::vector<std::string>{"a mouse-press", "b mouse-press"}));
    EXPECT_EQ(str(ed.e.shared->pressedView), str(ed.v("b")->getFullName()));
}

// \name Hover, hint and leaving

TEST_F(InputTest, HoverAndHintFollowTheMoves)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    struct Step
    {
        double x, y;
        // The view expected at index 0 of the hover chain, which is the innermost one that accepts
        // the hover.
        const char* top;
        // The hint expected in the title. It is empty for cap, which comes right after b, so a
        // hint left over from the previous view would be caught.
        const char* title;
    };
    const Step steps[] = {
        {200, 150, "a", "A hint"}, {60, 60, "child", "A hint"},
        {400, 150, "b", "B hint"}, {550, 60, "b", "B hint"}, // the decorative child passes the hover to b
        {400, 300, "cap", ""},
    };
    for (const Step& s : steps)
    {
        ed.user().move(s.x, s.y);
        // Must stop the test on failure, because the next check reads entry 0 of the chain.
        ASSERT_GT(ed.e.shared->hoverChainLength(), 0) << s.x << "," << s.y;
        EXPECT_EQ(str(ed.e.shared->hoverChainName(0)), str(ed.v(s.top)->getFullName())) << s.x << "," << s.y;
        EXPECT_EQ(ed.title(), s.title) << s.x << "," << s.y;
        EXPECT_TRUE(ed.main->isMouseInside());
    }
    // Together with isMouseInside() below this separates two states: the window has met the mouse,
    // and the mouse is in it now.
    EXPECT_TRUE(ed.main->isMouseSeen());
    // Leaving the window clears the hover and the hint.
    ed.user().move(1000, 700);
    EXPECT_EQ(ed.e.shared->hoverChainLength(), 0);
    EXPECT_FALSE(ed.main->isMouseInside());
}

TEST_F(InputTest, InterceptingViewKeepsHoverAndIgnoresExit)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // The press on cap captures the mouse, and the move to (200,150) then lies over a with the
    // button still held.
    runScript(ed, "m 350 300; p 0; m 200 150");
    const std::string cap = str(ed.v("cap")->getFullName());
    ASSERT_EQ(str(ed.e.shared->capturedView), cap);
    EXPECT_EQ(str(ed.e.shared->hoverChainName(0)), cap);
    // The captured view hears the move over a.
    ASSERT_FALSE(journal().empty());
    EXPECT_EQ(journal().back().view, "cap");
    EXPECT_EQ(journal().back().event, "mouse-move");
    // A move during a drag names the held button.
    EXPECT_EQ(journal().back().integer("button"), 'L');

    // An exit is ignored while a view holds the mouse, so neither the inside flag nor the hover
    // changes. The same event after the release, further down, clears both.
    EXPECT_EQ(ed.main->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_TRUE(ed.main->isMouseInside());
    EXPECT_EQ(str(ed.e.shared->hoverChainName(0)), cap);

    ed.user().release(0);
    EXPECT_TRUE(ed.e.shared->capturedView.isEmpty());
    // A fresh move after the release finds the view under the pointer again, now that cap no
    // longer holds the mouse.
    ed.user().move(210, 150);
    EXPECT_EQ(str(ed.e.shared->hoverChainName(0)), str(ed.v("a")->getFullName()));
    EXPECT_EQ(ed.main->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_FALSE(ed.main->isMouseInside());
    EXPECT_EQ(ed.e.shared->hoverChainLength(), 0);
}

TEST_F(InputTest, InterceptingWithChildrenAndHoverOther)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // Counts the moves a view has recorded since the journal was last cleared; hence the clear
    // before each step below.
    auto moves = [](const char* view)
    {
        int n = 0;
        for (const Rec& r : journal())
            n += r.event == "mouse-move" && r.view == view;
        return n;
    };
    runScript(ed, "m 200 430; p 0");
    const std::string grab = str(ed.v("grab")->getFullName());
    ASSERT_EQ(str(ed.e.shared->capturedView), grab);
    journal().clear();
    // A child of the capturing view hears its own moves.
    runScript(ed, "m 60 420");
    // The move is delivered once: kid has it, and grab does not hear it a second time as the
    // capturing view.
    EXPECT_EQ(moves("kid"), 1);
    EXPECT_EQ(moves("grab"), 0);
    // Outside it the capturing view hears them, and the view under the pointer too.
    journal().clear();
    runScript(ed, "m 200 150");
    EXPECT_EQ(moves("grab"), 1);
    EXPECT_EQ(moves("a"), 1);
    // Although a hears the move, grab stays at the head of the hover chain for as long as it holds
    // the mouse.
    EXPECT_EQ(str(ed.e.shared->hoverChainName(0)), grab);
    // The release over the child ends the capture and pairs with the press.
    journal().clear();
    runScript(ed, "m 60 420; r 0");
    // Released over its child, grab gets a cancel and then a release, like a in
    // ReleaseOnChildCancelsThenReleasesParent. The press is absent only because the journal was
    // cleared after it.
    EXPECT_EQ(routed(), (std::vector<std::string>{"grab mouse-cancel", "grab mouse-release"}));
    EXPECT_TRUE(ed.e.shared->capturedView.isEmpty());
}

// \name Moving and wrapping the pointer

struct WrapCase
{
    double x, y;
    bool warps;
    // Where the pointer must land, in the same top-down coordinates as x and y. Read only when
    // warps is true.
    double toX, toY;
};

class WrapTest : public InputTest, public testing::WithParamInterface<WrapCase>
{
};

// Screen 1920 x 1080 whose visible frame leaves out a 30-point bar at the top:
// R = (0, 30, 1920, 1050) top-down.
const WrapCase kWrapCases[] = {
    {1910, 500, true, 130, 500},  // R.x + R.width - 10 -> R.x + 130
    {60, 500, true, 1840, 500},   // the left edge's twin
    {500, 35, true, 500, 945},    // inside the top margin of the visible frame
    {500, 1075, true, 500, 165},  // bottom
    {1900, 1070, true, 120, 160}, // a corner wraps both axes
    {500, 500, false, 0, 0},      // 70 points or more inside every edge
    {1850, 100, false, 0, 0},     // exactly on the margins
};

// Puts the pointer at the case's point, asks for a wrap, and checks the desktop's list of warps as
// well as the pointer position kept in the shared data.
TEST_P(WrapTest, JumpsToTheFarSide)
{
    const WrapCase& c = GetParam();
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // The frames are given bottom-up: a visible height of 1050 from y = 0 leaves the 30 points at
    // the top free, which is y = 30 top-down.
    ed.desktop().setScreens({platform::CScreenInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}});
    CAttrMap move;
    move["x"].setDouble(c.x);
    move["y"].setDouble(c.y);
    // The wrap event has no position of its own and works from the last known one, so this move
    // has to come first.
    ASSERT_EQ(ed.main->runEvent(CString("mouse-move"), move), nullptr);
    ASSERT_EQ(ed.main->runEvent(CString("wrap-around-mouse-cursor")), nullptr);
    const auto& warps = ed.desktop().warps();
    ASSERT_EQ(warps.size(), c.warps ? 1u : 0u);
    if (!c.warps)
        return;
    // The expected jump is the visible size less 140, that is twice the 70-point margin. Across it
    // is 1920 - 140 = 1780, so 60 goes to 1840 and 1910 to 130; down it is 1050 - 140 = 910, so 35
    // goes to 945 and 1075 to 165.
    EXPECT_DOUBLE_EQ(warps[0].x, c.toX);
    EXPECT_DOUBLE_EQ(warps[0].y, c.toY);
    // The shared pointer state has to follow the jump, not only the desktop's pointer.
    EXPECT_DOUBLE_EQ(ed.e.shared->hid().x, c.toX);
    EXPECT_DOUBLE_EQ(ed.e.shared->hid().baseY, c.toY);
}

INSTANTIATE_TEST_SUITE_P(Edges, WrapTest, testing::ValuesIn(kWrapCases));

TEST_F(InputTest, PointerOffEveryScreenDoesNotWrap)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CAttrMap move;
    move["x"].setDouble(5000);
    move["y"].setDouble(10);
    ASSERT_EQ(ed.main->runEvent(CString("move-mouse-cursor"), move), nullptr);
    // Moving the cursor by event is itself a warp, so the count starts at 1. It must still be 1
    // after the wrap request.
    ASSERT_EQ(ed.desktop().warps().size(), 1u);
    ASSERT_EQ(ed.main->runEvent(CString("wrap-around-mouse-cursor")), nullptr);
    EXPECT_EQ(ed.desktop().warps().size(), 1u);
}

// \name Automatic click

TEST_F(InputTest, AutoClickArmsThenFiresOnTextAndResetPostpones)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // Takes the clock to an absolute time, refreshes the shared time and then runs the timer event
    // by hand. The order matters, as the timer would otherwise judge by the old time.
    auto at = [&](double seconds)
    {
        // The clock can only be advanced by a difference, so the calls have to use rising times:
        // at(10.4) after at(10.0) adds 0.4 seconds.
        ed.e.clock().advanceSeconds(seconds - double(ed.e.clock().nowNanos()) * 1e-9);
        ed.e.shared->updateTime();
        EXPECT_EQ(ed.main->runEvent(CString("auto-click-timer")), nullptr);
    };
    ed.user().move(100, 300);
    journal().clear();
    at(10.0); // arms for 10.5
    EXPECT_TRUE(routed().empty());
    at(10.4);
    EXPECT_TRUE(routed().empty());
    at(10.6); // fires, next at 11.1
    ASSERT_EQ(routed(), std::vector<std::string>{"text auto-click"});
    // The click carries a position relative to text: the pointer at (100, 300) arrives as (90,
    // 50).
    EXPECT_DOUBLE_EQ(journal().back().number("x"), 90.0);
    EXPECT_DOUBLE_EQ(journal().back().number("y"), 50.0);

    ed.e.clock().advanceSeconds(0.4); // 11.0
    ed.e.shared->updateTime();
    ASSERT_EQ(ed.main->runEvent(CString("reset-auto-click")), nullptr); // next at 11.5
    // Without the reset the click due at 11.1 would come here. The reset at 11.0 moved it by the
    // half-second interval to 11.5, so the count stays at 1.
    at(11.2);
    EXPECT_EQ(routed().size(), 1u);
    // Reaching the due time is enough; it need not be passed.
    at(11.5);
    EXPECT_EQ(routed().size(), 2u);

    // Only text views are clicked.
    ed.user().move(200, 150);
    journal().clear();
    // A full second after the last click, so the silence comes from the view under the pointer and
    // not from the interval.
    at(12.5);
    EXPECT_TRUE(routed().empty());
}

// \name Keys

struct KeyCase
{
    const char* name;
    uint32_t modifiers;
    uint16_t keyCode;
    // The text the host reports for the key, as UTF-8. It is empty for keys that give none.
    const char* characters;
    int code; // -1: nothing reaches the view
    // The expected "is-ctrl" value, compared only when a key reaches the view.
    int isCtrl;
};

class KeyTest : public InputTest, public testing::WithParamInterface<KeyCase>
{
};

// Command plays the part of Ctrl here. Several rows share key code 0 and differ only in their
// characters, so the text decides what arrives. BeyondBasicPlane is U+1F600, which UTF-16 splits
// in two: 0x1F600 - 0x10000 = 0xF600, its upper ten bits are 0x3D, and 0xD800 + 0x3D = 0xD83D.
// Only that first half is expected.
const KeyCase kKeyCases[] = {
    {"CtrlS", platform::kModCommand, 1, "s", -1, 0},
    {"CtrlLeft", platform::kModCommand, 123, "", 0xE00B, 1},
    {"CtrlReturn", platform::kModCommand, 36, "\r", -1, 0},
    {"CtrlShiftZ", platform::kModCommand | platform::kModShift, 6, "Z", 0xE019, 1},
    {"CtrlZ", platform::kModCommand, 6, "z", 0xE018, 1},
    {"CtrlY", platform::kModCommand, 16, "y", 0xE019, 1},
    {"CtrlA", platform::kModCommand, 0, "a", 0xE014, 1},
    {"CtrlBackspaceStays", platform::kModCommand, 51, "\b", 0xE004, 1},
    {"Escape", 0, 53, "\x1b", 0xE001, 0},
    {"PlainA", 0, 0, "a", 0x61, 0},
    {"ShiftA", platform::kModShift, 0, "A", 0x41, 0},
    {"KeypadEnter", 0, 76, "\r", 0xE006, 0},
    {"NonAscii", 0, 0, "\xc3\xa9", 0xE9, 0},
    {"BeyondBasicPlane", 0, 0, "\xf0\x9f\x98\x80", 0xD83D, 0},
    {"DeadKey", 0, 33, "", -1, 0},
};

TEST_P(KeyTest, ReachesTheFocusViewTranslated)
{
    const KeyCase& c = GetParam();
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v("a"), false), nullptr);
    // Giving a view the key focus also makes its window the key holder. Without a holder the keys
    // would go back to the host, as a later test shows.
    ASSERT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(ed.main));
    journal().clear();
    ed.user().setModifiers(c.modifiers);
    ed.user().tap(c.keyCode, c.characters);
    // Holds pointers into the journal, so nothing may send input between this loop and the checks.
    std::vector<const Rec*> keys;
    for (const Rec& r : journal())
        if (r.event == "key-press")
            keys.push_back(&r);
    if (c.code < 0)
    {
        EXPECT_TRUE(keys.empty());
    }
    else
    {
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0]->view, "a");
        EXPECT_EQ(keys[0]->integer("keycode"), c.code);
        EXPECT_EQ(keys[0]->integer("is-ctrl"), c.isCtrl);
    }
    // Taken keys never go back to the host, up or down; a key that translates to
    // nothing (Ctrl+S) goes back whole.
    auto* view = static_cast<platform::CHeadlessView*>(ed.mainView.get());
    // One tap is two host events, down and up, so a key that is not taken shows up twice.
    EXPECT_EQ(view->keysToHost().size(), c.code < 0 ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(InputTest, ShortcutTranslationTable)
{
    struct Row
    {
        int32_t code;
        bool cmd, shift;
        int32_t want;
    };
    // A want of 0 means that nothing is passed on. The rows cover both letter cases, and several
    // codes that reach the same command: 0xE002 with Command gives 0xE016, as 'c' does. 0xE00D
    // passes unchanged on its own but is dropped with Command.
    const Row rows[] = {
        {'x', true, false, 0xE015},    {'V', true, false, 0xE017},    {'c', true, true, 0xE016},
        {'q', true, false, 0},         {0xE002, true, false, 0xE016}, {0xE002, false, true, 0xE017},
        {0xE018, false, true, 0xE019}, {0xE005, true, false, 0},      {0xE009, true, false, 0},
        {0xE00D, true, false, 0},      {0xE00F, false, false, 0},     {0xE010, false, false, 0},
        {'[', true, false, 0},         {0x7B, true, false, 0},        {0xE00D, false, false, 0xE00D},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CWindowRenderer::translateKeyCode(r.code, r.cmd, r.shift), r.want)
            << std::hex << r.code << " " << r.cmd << r.shift;
}

TEST_F(InputTest, TypingIntoPopupReachesTheHoldersView)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v("a"), false), nullptr);
    ed.openPopup("dd");
    // The popup's native view now receives the host's keys, while the key focus is still on a in
    // the main window.
    ed.popupNative->contentView().makeFirstResponder();
    journal().clear();
    ed.user().type("q");
    // One typed character must leave exactly one record, so neither the popup nor a second view
    // heard it.
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].view, "a");
    EXPECT_EQ(journal()[0].integer("keycode"), 'q');
    auto& popupView = static_cast<platform::CHeadlessView&>(ed.popupNative->contentView());
    EXPECT_TRUE(popupView.keysToHost().empty());
}

TEST_F(InputTest, BlockedWindowDropsKeysButKeepsModifiers)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v("a"), false), nullptr);
    ASSERT_EQ(ed.v("")->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    journal().clear();
    // Modifiers are tracked in the shared data even though the window is blocked; Option is stored
    // as isAlt. Only the key that follows is dropped.
    ed.user().setModifiers(platform::kModShift | platform::kModOption);
    ed.user().tap(0, "X");
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(ed.e.shared->hid().isShift, 1);
    EXPECT_EQ(ed.e.shared->hid().isAlt, 1);
    EXPECT_EQ(ed.e.shared->hid().isCtrl, 0);
}

TEST_F(InputTest, WithoutHolderKeysGoBackToTheHost)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v("a"), false), nullptr);
    // Clears a focus that was really set, so this tests giving up the key holder and not merely
    // the state at the start.
    ASSERT_EQ(ed.e.shared->setKeyFocus(nullptr, false), nullptr);
    ASSERT_EQ(keywindow::holder(), nullptr);
    journal().clear();
    ed.user().tap(53, "\x1b");
    EXPECT_TRUE(journal().empty());
    auto* view = static_cast<platform::CHeadlessView*>(ed.mainView.get());
    // Both halves of the tap go back, the down before the up, so the host sees a complete key
    // stroke.
    ASSERT_EQ(view->keysToHost().size(), 2u);
    EXPECT_TRUE(view->keysToHost()[0].isDown);
    EXPECT_FALSE(view->keysToHost()[1].isDown);
}

TEST_F(InputTest, ContentViewWithoutRendererSwallowsKeys)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    // Cuts the content view off from its window. Unlike the case without a holder above, the key
    // then reaches neither a view nor the host.
    ed.mainContent->clearZunWindow();
    ed.mainView->makeFirstResponder();
    ed.user().tap(0, "a");
    auto* view = static_cast<platform::CHeadlessView*>(ed.mainView.get());
    EXPECT_TRUE(view->keysToHost().empty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(InputTest, FocusLostWaitsForTheGuardTime)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    ed.e.clock().advanceSeconds(5.0);
    ed.e.shared->updateTime();
    ASSERT_EQ(ed.e.shared->setKeyFocus(ed.v("a"), false), nullptr);
    // The guard ends 0.25 seconds from now. The first "focus-lost" comes at once and is ignored;
    // the second comes 0.5 seconds later, past the guard, and clears the focus.
    ed.main->setFocusLossGuardTime(ed.e.shared->uiTime() + 0.25);
    ASSERT_EQ(ed.main->runEvent(CString("focus-lost")), nullptr);
    EXPECT_EQ(ed.focus(), "a");
    ed.e.clock().advanceSeconds(0.5);
    ed.e.shared->updateTime();
    ASSERT_EQ(ed.main->runEvent(CString("focus-lost")), nullptr);
    EXPECT_EQ(ed.focus(), "");
}

TEST_F(InputTest, ChangeKeyFocusAndKeyRelease)
{
    InputEditor ed;
    ASSERT_TRUE(ed.main);
    CAttrMap change;
    // The event names the view by its full path, not by the short name the test helpers take.
    change["key-focus-view"].setText(ed.v("b")->getFullName());
    change["is-tab"].setInt(1);
    ASSERT_EQ(ed.main->runEvent(CString("change-key-focus"), change), nullptr);
    EXPECT_EQ(ed.focus(), "b");

    CAttrMap key;
    key["keycode"].setInt('z');
    key["is-ctrl"].setInt(1);
    ASSERT_EQ(ed.main->runEvent(CString("key-release"), key), nullptr);
    ASSERT_FALSE(journal().empty());
    EXPECT_EQ(journal().back().view, "b");
    EXPECT_EQ(journal().back().event, "key-release");
    // Releases are translated like presses: 'z' with Ctrl gives the same 0xE018 as the CtrlZ row
    // of the key table.
    EXPECT_EQ(journal().back().integer("keycode"), 0xE018);

    // A path that names no view clears the focus.
    change["key-focus-view"].setText(CString("nowhere"));
    ASSERT_EQ(ed.main->runEvent(CString("change-key-focus"), change), nullptr);
    EXPECT_EQ(ed.focus(), "");
}

} // namespace
