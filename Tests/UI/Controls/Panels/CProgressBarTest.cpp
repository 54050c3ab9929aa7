// The progress window: made from its template under the view that starts the
// operation, the bar widths, the pause clicked through the injector while
// setProgress pumps scripted posts, cancel, the last window closing, a call
// nested in an outer pump, and what a missing template or window gives.
#include "WinHelpersTestSupport.h"

#include "UI/Controls/Panels/CProgressBar.h"

#include <cmath>
#include <limits>
#include <string>

using namespace zun;
using namespace helperstest;

namespace
{

// The template with both bars and a pause control at (0, 40), 20 x 20.
const char* kProgressTemplate =
    R"(<template _name="ui:progress-bar" _data="true"><ui:progress-bar placement="overlay" width="100"
       height="60" color="root" path-current-bar-fill=".current" path-overall-bar-fill=".overall">
       <test:fill-view _name="current" placement="overlay" width="0%" height="10" color="frame"/>
       <test:fill-view _name="overall" placement="overlay" outer-border="T20" width="0%" height="10"
       color="other"/><test:fill-view _name="pause" placement="overlay" outer-border="T40" width="20" height="20"
       color="other"><ui:view-command _name="toggle" on-event="mouse-press" run-event="pause-toggle"
       run-event-target=".^"/></test:fill-view></ui:progress-bar></template>)";

// Joins the template to an opener that fills the window. The template is marked as data, so no
// bars exist until create() makes the panel from it.
std::string body()
{
    return std::string(kProgressTemplate) +
           R"(<test:fill-view _name="opener" placement="overlay" width="100%" height="100%" color="root"/>)";
}

class ProgressBarTest : public HelpersTest
{
protected:
    // The window (its renderer registers it as open) and the panel under ".root.opener".
    CProgressBar* open(Window& w)
    {
        // A window that failed to load gives null here, so the caller's ASSERT_TRUE(bar) ends the
        // test before anything dereferences it.
        if (!w.win)
            return nullptr;
        CProgressBar* bar = nullptr;
        // create() hands the panel back through its reference argument. This is an EXPECT because
        // gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(errorText(CProgressBar::create(w.v("opener"), bar, CString("Import"), true, true)), "");
        // The layout has to come before the sector map is filled, since the new panel has no area
        // of its own in the first map, built when the window was made.
        EXPECT_EQ(w.root->updateLayout(), nullptr);
        // The panel joins the window's sectors, for drawing and hit tests.
        w.win->sectorMap()->init(w.root, w.pixelW, w.pixelH, w.scale);
        return bar;
    }
};

// One fraction and the exact attribute text it must turn into, checked on both bars.
struct WidthCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters and digits.
    const char* name;
    double fraction;
    const char* width;
};

class BarWidthTest : public ProgressBarTest, public testing::WithParamInterface<WidthCase>
{
};

// Each bar has its own setter, so the same fraction goes through both and must come out as the
// same text.
TEST_P(BarWidthTest, BothBarsTakeThePercentageWithFourDecimals)
{
    const WidthCase& c = GetParam();
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->setProgress(c.fraction)), "");
    ASSERT_EQ(errorText(bar->setOverallProgress(c.fraction)), "");
    EXPECT_EQ(str(bar->findObject(CString(".current"))->getAttrString("width")), c.width);
    EXPECT_EQ(str(bar->findObject(CString(".overall"))->getAttrString("width")), c.width);
    EXPECT_FALSE(bar->isCancelled());
}

// The fraction is multiplied by 100 and printed with four decimals: 0.123456 gives 12.3456%. The
// two tiny values land on a tie, 0.00005 percent, and must move away from zero to 0.0001 on either
// side. Values below zero keep their sign, while NaN and infinity fall back to zero so the width
// stays a number.
const WidthCase kWidths[] = {
    {"SixDigits", 0.123456, "12.3456%"},
    {"Zero", 0.0, "0.0000%"},
    {"One", 1.0, "100.0000%"},
    {"BelowZeroIsNotClamped", -0.05, "-5.0000%"},
    {"HalfRoundsAwayFromZero", 0.0000005, "0.0001%"},
    {"NegativeHalfRoundsAwayFromZero", -0.0000005, "-0.0001%"},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), "0.0000%"},
    {"Infinity", std::numeric_limits<double>::infinity(), "0.0000%"},
};

// Without this generator the cases would be named by index, and a failure would not say which row
// it came from.
INSTANTIATE_TEST_SUITE_P(Progress, BarWidthTest, testing::ValuesIn(kWidths),
                         [](const testing::TestParamInfo<WidthCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ProgressBarTest, TheBarsDrawTheirShareOfTheWidth)
{
    // At scale 2.0 a layout unit is two pixels, which is why every sample below multiplies by 2.
    Window w(body(), 2.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->setProgress(0.25)), "");
    ASSERT_EQ(errorText(bar->setOverallProgress(0.75)), "");
    // Lays the tree out with both widths set, so the paint that follows works from the new areas.
    EXPECT_EQ(w.root->updateLayout(), nullptr);
    w.paintAll();
    w.savePng("progress-bars");
    // Current: 25 of 100 units at the top; overall: 75 units, 20 units down.
    EXPECT_EQ(w.at(2 * 24, 2), w.rampColour("frame", 255));
    // The samples sit one unit either side of the edge: the bar ends at pixel 50, so pixel 48
    // shows the bar and pixel 52 the root behind it.
    EXPECT_EQ(w.at(2 * 26, 2), w.rampColour("root", 255));
    // Row 42 lies inside the overall bar, which starts at pixel 40. Its right edge is at pixel
    // 150, between the samples at 148 and 152.
    EXPECT_EQ(w.at(2 * 74, 2 * 21), w.rampColour("other", 255));
    EXPECT_EQ(w.at(2 * 76, 2 * 21), w.rampColour("root", 255));
}

TEST_F(ProgressBarTest, APauseClickedByTheUserHoldsSetProgressUntilTheSecondClick)
{
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    // Puts the window at the desktop's top-left so the injector's points equal layout units.
    // Declared after the window, it is destroyed first and detaches while the renderer still
    // exists.
    EmbeddedWindow in(w);
    auto& user = w.e.context->injector();
    // The pause control covers x 0 to 20 and y 40 to 60, so (10, 50) is its centre.
    user.move(10, 50);
    user.click(0);
    ASSERT_TRUE(bar->isPaused());

    // Posts run while the call holds; the second one clicks the pause again.
    int ran = 0;
    auto& loop = w.e.context->manualLoop();
    // The script must be queued before setProgress, because that call holds this thread until the
    // pause ends.
    ASSERT_TRUE(loop.post(
        [&]
        {
            ++ran;
            // Posting from inside the first post shows that the held call keeps pumping and does
            // not just drain what was queued at its start.
            EXPECT_TRUE(loop.post(
                [&]
                {
                    ++ran;
                    EXPECT_TRUE(bar->isPaused());
                    // The pointer has not moved since the first click, so this one lands on the
                    // pause control again.
                    user.click(0);
                    // Never hang the test when the click missed.
                    if (bar->isPaused())
                        EXPECT_EQ(errorText(bar->onCancel()), "");
                }));
        }));
    ASSERT_EQ(errorText(bar->setProgress(0.5)), "");
    // Both posts ran before setProgress returned, so the call did wait for the second click.
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(bar->isPaused());
    // Tells a real resume from the fallback above, which would also end the pause but leave the
    // panel cancelled.
    EXPECT_FALSE(bar->isCancelled());
}

TEST_F(ProgressBarTest, CancelSetsTheFlagAndEndsThePause)
{
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->runEvent(CString("pause-toggle"))), "");
    ASSERT_TRUE(bar->isPaused());
    auto& loop = w.e.context->manualLoop();
    // Cancel arrives from the loop while setProgress is waiting; nothing else here would let that
    // call return.
    ASSERT_TRUE(loop.post([&] { EXPECT_EQ(errorText(bar->runEvent(CString("cancel"))), ""); }));
    ASSERT_EQ(errorText(bar->setProgress(0.5)), "");
    EXPECT_TRUE(bar->isCancelled());
    EXPECT_FALSE(bar->isPaused());
    // Cancelled stays.
    ASSERT_EQ(errorText(bar->runEvent(CString("pause-toggle"))), "");
    // The second toggle undoes the first, so the next setProgress does not wait with nobody left
    // to resume it.
    ASSERT_EQ(errorText(bar->runEvent(CString("pause-toggle"))), "");
    ASSERT_EQ(errorText(bar->setProgress(0.6)), "");
    EXPECT_TRUE(bar->isCancelled());
}

TEST_F(ProgressBarTest, ClosingTheLastWindowCancelsAtTheNextCall)
{
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    // The baseline: with a window still registered, the pump inside setProgress finds no reason to
    // cancel.
    ASSERT_EQ(errorText(bar->setProgress(0.1)), "");
    EXPECT_FALSE(bar->isCancelled());
    // Only the registration goes; the panel itself stays alive and is used below.
    ASSERT_EQ(errorText(w.e.shared->unregisterWindow(w.win)), "");
    // The overall bar never pumps, so it never notices.
    ASSERT_EQ(errorText(bar->setOverallProgress(0.5)), "");
    EXPECT_FALSE(bar->isCancelled());
    // This call pumps, notices that no window is left and sets the flag, yet still reports no
    // error.
    ASSERT_EQ(errorText(bar->setProgress(0.2)), "");
    EXPECT_TRUE(bar->isCancelled());
}

TEST_F(ProgressBarTest, APausedWindowWhoseLastWindowClosesEndsTheWait)
{
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->onPauseToggle()), "");
    auto& loop = w.e.context->manualLoop();
    // The window goes away during the wait, so the check for open windows has to be repeated while
    // paused and not made only on entry.
    ASSERT_TRUE(loop.post([&] { EXPECT_EQ(errorText(w.e.shared->unregisterWindow(w.win)), ""); }));
    ASSERT_EQ(errorText(bar->setProgress(0.2)), "");
    EXPECT_TRUE(bar->isCancelled());
    // A pause left set would make later calls wait for a click that no window can deliver.
    EXPECT_FALSE(bar->isPaused());
}

TEST_F(ProgressBarTest, APausedCallNestedInAnOuterPumpReturnsAtOnce)
{
    Window w(body(), 1.0);
    CProgressBar* bar = open(w);
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->onPauseToggle()), "");
    bool returned = false;
    auto& loop = w.e.context->manualLoop();
    ASSERT_TRUE(loop.post(
        [&]
        {
            // This runs inside the outer pump's dispatch. Waiting here would keep the outer pump
            // from going on, so the call returns although the pause is still set.
            EXPECT_EQ(errorText(bar->setProgress(0.3)), "");
            returned = true;
        }));
    // The outer pump: a modal wait of someone else.
    EXPECT_TRUE(w.e.shared->processEvents(false, 1));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(bar->isPaused());
    EXPECT_FALSE(bar->isCancelled());
    // Returning early skips only the wait: the new width, 0.3 as 30.0000%, was already stored.
    EXPECT_EQ(str(bar->findObject(CString(".current"))->getAttrString("width")), "30.0000%");
}

// The template as a window of its own, the way the editor opens it.
const char* kProgressWindowTemplate =
    R"(<template _name="ui:progress-bar" _data="true"><ui:progress-bar is-root-view="true" width="100"
       height="60" color="root" path-current-bar-fill=".current" path-overall-bar-fill=".overall">
       <test:fill-view _name="current" placement="overlay" width="0%" height="10" color="frame"/>
       <test:fill-view _name="overall" placement="overlay" outer-border="T20" width="0%" height="10"
       color="other"/><test:window-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>
       <ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:window-renderer>
       </ui:progress-bar></template>
       <test:fill-view _name="opener" placement="overlay" width="100%" height="100%" color="root"/>)";

TEST_F(ProgressBarTest, CaptionAndCloseClosesOnlyTheProgressWindow)
{
    Window w(kProgressWindowTemplate, 1.0);
    ASSERT_TRUE(w.win);
    // Closing goes through the editor's closer, as every window's does.
    ASSERT_TRUE(w.e.add(w.e.shared, "ui:window-closer", "window-closer"));
    CProgressBar* bar = nullptr;
    ASSERT_EQ(errorText(CProgressBar::create(w.v("opener"), bar, CString("Import"), true, true)), "");
    ASSERT_TRUE(bar);
    ASSERT_EQ(errorText(bar->setCaption(CString("Reading kick.wav"))), "");
    EXPECT_EQ(str(bar->getAttrString("current-caption")), "Reading kick.wav");
    // The panel keeps the opener as its full path in an attribute, not as a pointer.
    EXPECT_EQ(str(bar->getAttrString("opener")), str(w.v("opener")->getFullName()));
    EXPECT_EQ(bar->getAttrBool("do-show-pause-button"), true);
    EXPECT_EQ(str(bar->getName()), "progress-bar");
    EXPECT_EQ(errorText(bar->close()), "");
    // The loop runs before the lookups so that the closing is complete. From here on bar must not
    // be used, as its object is gone.
    w.e.context->pumpEvents();
    EXPECT_EQ(w.v("opener")->findObject(CString(".progress-bar")), nullptr);
    // The opener's own window must survive; a close that picked the wrong renderer would show up
    // here.
    EXPECT_EQ(w.e.ui->findObject(CString(".root.window")), static_cast<CObject*>(w.win));
}

TEST_F(ProgressBarTest, AMissingTemplateGivesAnErrorAndNoPanel)
{
    Window w(R"(<test:fill-view _name="opener" placement="full"/>)", 1.0);
    ASSERT_TRUE(w.win);
    // A marker that is never dereferenced: starting from a non-null value proves that create()
    // itself writes null on failure.
    CProgressBar* bar = reinterpret_cast<CProgressBar*>(1);
    EXPECT_NE(errorText(CProgressBar::create(w.v("opener"), bar, CString("Import"), false, false)), "");
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(w.v("opener")->findObject(CString(".progress-bar")), nullptr);
}

TEST_F(ProgressBarTest, NoWindowRendererGivesAnErrorAndNoPanel)
{
    Window w(body(), 1.0);
    ASSERT_TRUE(w.win);
    // Points the root's window attribute at a path where nothing exists. The template is present
    // this time, so the error comes from the renderer lookup.
    ASSERT_EQ(errorText(w.root->setAttr(CString("window"), CString("ui.nowhere"), true)), "");
    CProgressBar* bar = reinterpret_cast<CProgressBar*>(1);
    EXPECT_NE(errorText(CProgressBar::create(w.v("opener"), bar, CString("Import"), false, false)), "");
    EXPECT_EQ(bar, nullptr);
    // Here the template could be instantiated, so this checks that no half-made panel stays behind
    // under the opener.
    EXPECT_EQ(w.v("opener")->findObject(CString(".progress-bar")), nullptr);
}

} // namespace
