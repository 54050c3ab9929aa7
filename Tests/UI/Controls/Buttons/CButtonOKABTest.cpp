// The OK button's title swap on a manual clock and the window's renders, and the
// A/B button against the registry's real shadow exchange.
#include "ButtonsFixture.h"

using namespace buttonstest;

namespace
{

// The title swap is driven by events and by a clock that moves only when a test advances it, so
// each timeout is checked at an exact time without waiting.
class ButtonOKTest : public ButtonsTest
{
protected:
    // Moves the editor's clock and sends the window's "render".
    void render(double seconds)
    {
        // The clock must move before the event goes out, because the timer compares times while
        // the render is handled.
        context->manualClock().advanceSeconds(seconds);
        // A fatal assertion leaves just this helper, so after a failed render the calling test
        // still runs on to its own checks.
        ASSERT_EQ(errorText(root->findObject("ui.win")->sendEvent(CString("render"), false)), "");
    }
    CButtonOK* ok() { return button<CButtonOK>("ok"); }
    std::string title() { return str(ok()->getAttrString("title")); }
    std::string width() { return str(ok()->getAttrString("width")); }
    // The returned error has to go through errorText(), where an empty text means success.
    CError* show() { return ok()->runEvent(CString("show-ok-title")); }
    CError* hide() { return ok()->runEvent(CString("hide-ok-title")); }
    bool hasTimer() { return ok()->findChild(CString("ok-wait-timer")) != nullptr; }
};

// The text is a printf format: "50%%" reaches the parser as "50%", and %s takes the attributes
// that differ between tests. A literal percent sign added here must be doubled.
const char* const kOk =
    R"(<ui:button-ok _name="ok" title="Save" width="50%%" height="20" placement="overlay" ok-title="OK" %s/>)";

std::string okXml(const char* attrs)
{
    // snprintf cuts longer output without an error, so the template and the attributes together
    // must stay within 1023 characters or the XML arrives incomplete.
    char xml[1024];
    std::snprintf(xml, sizeof xml, kOk, attrs);
    return xml;
}

TEST_F(ButtonOKTest, ShowsTheOkTitleAtAFixedWidthAndRestoresTheExactTexts)
{
    // The 2.0 given here is the factor between the laid-out width and the "width" attribute, which
    // is why the expected width below is laidOut / 2.0.
    views(okXml(R"(ok-title-timeout="1.5" timer-tag="timer-tpl")"), 2.0);
    const double laidOut = ok()->viewArea()->totalArea().width;
    // A width of zero would let the comparison below pass without proving anything, so the test
    // stops here if the layout gave none.
    ASSERT_GT(laidOut, 0.0) << view("")->viewArea()->totalArea().width << " "
                            << ok()->getAttrString("width").c_str();
    ASSERT_EQ(errorText(show()), "");
    EXPECT_EQ(title(), "OK");
    // While "OK" is shown, the percentage gives way to the number measured before the swap, so the
    // shorter title can't resize the button.
    EXPECT_DOUBLE_EQ(ok()->getAttrDouble("width"), laidOut / 2.0);
    EXPECT_TRUE(ok()->isOkTitleShown());

    // A second show changes nothing and does not restart the timer.
    render(1.0);
    ASSERT_EQ(errorText(show()), "");
    EXPECT_EQ(title(), "OK");
    // The clock is now at 1.4 s, still under the 1.5 s timeout. The next step makes it 1.6 s and
    // restores the title; a timer restarted by the second show would have held "OK" until 2.5 s.
    render(0.4);
    EXPECT_EQ(title(), "OK");
    render(0.2);
    EXPECT_EQ(title(), "Save");
    // The width is compared as text, so putting back an equal number instead of the original "50%"
    // would fail.
    EXPECT_EQ(width(), "50%");
    EXPECT_FALSE(ok()->isOkTitleShown());
    // The timer goes with the posted release.
    context->pumpEvents();
    EXPECT_FALSE(hasTimer());
}

TEST_F(ButtonOKTest, AbsentTimeoutRestoresAtTheFirstTest)
{
    views(okXml(R"(timer-tag="timer-tpl")"));
    ASSERT_EQ(errorText(show()), "");
    EXPECT_EQ(title(), "OK");
    // No time passes here: without "ok-title-timeout" the first render is enough to end the swap.
    render(0.0);
    EXPECT_EQ(title(), "Save");
}

TEST_F(ButtonOKTest, HideWhileShownRestoresAtOnceAndLaterTicksAreIgnored)
{
    views(okXml(R"(ok-title-timeout="1" timer-tag="timer-tpl")"));
    ASSERT_EQ(errorText(show()), "");
    ASSERT_EQ(errorText(hide()), "");
    EXPECT_EQ(title(), "Save");
    EXPECT_EQ(width(), "50%");
    // The title changes by other means; a late tick must not touch it.
    ASSERT_EQ(errorText(ok()->setAttr(CString("title"), CString("Other"), true)), "");
    // Two seconds is past the 1 s timeout. One render comes before the posted events are pumped
    // and one after, so the tick is tried both with the release pending and with it done.
    render(2.0);
    context->pumpEvents();
    render(2.0);
    // A tick that still restored the saved text would turn this back into "Save".
    EXPECT_EQ(title(), "Other");
    EXPECT_FALSE(hasTimer());
}

TEST_F(ButtonOKTest, HideBeforeAnyShowChangesNothing)
{
    views(okXml(R"(ok-title-timeout="1" timer-tag="timer-tpl")"));
    // Nothing has been saved yet, so a hide that restored regardless would overwrite the title and
    // width with texts that were never taken from the button.
    ASSERT_EQ(errorText(hide()), "");
    EXPECT_EQ(title(), "Save");
    EXPECT_EQ(width(), "50%");
}

TEST_F(ButtonOKTest, MissingTimerTemplateFailsAndChangesNothing)
{
    views(okXml(R"(ok-title-timeout="1" timer-tag="no-such-template")"));
    const std::string error = errorText(show());
    // The message is searched for as a part of the error, so text added around it does not break
    // the test.
    EXPECT_NE(error.find("Run-time template 'no-such-template' does not exist."), std::string::npos) << error;
    EXPECT_EQ(title(), "Save");
    EXPECT_EQ(width(), "50%");
    // The flag has to stay false after the failure, or the next show would count as a repeated one
    // and do nothing.
    EXPECT_FALSE(ok()->isOkTitleShown());

    // With the template back, the next show still restores the button's own title.
    ASSERT_EQ(errorText(ok()->setAttr(CString("timer-tag"), CString("timer-tpl"), true)), "");
    ASSERT_EQ(errorText(show()), "");
    render(1.5);
    EXPECT_EQ(title(), "Save");
    EXPECT_EQ(width(), "50%");
}

// \name A/B

const char* const kAb = R"(
  <ui:button-ab _name="ab" has-view-states="true" %s>
    <ui:ui-param _name="ui-param-ab-state" bridge="ui.ab"/>
    <ui:view _name="labels"><ui:view _name="a"/><ui:view _name="b"/></ui:view>
  </ui:button-ab>)";

std::string abXml(const char* attrs = "")
{
    char xml[1024];
    std::snprintf(xml, sizeof xml, kAb, attrs);
    return xml;
}

// Labels are reached by path below the button, and their colour and border attributes stand for
// the look a user would see.
class ButtonABTest : public ButtonsTest
{
protected:
    CButtonAB* ab() { return button<CButtonAB>("ab"); }
    std::string colour(const char* label)
    {
        return str(view((std::string("ab.labels.") + label).c_str())->getAttrString("color"));
    }
    std::string border(const char* label)
    {
        return str(view((std::string("ab.labels.") + label).c_str())->getAttrString("outer-border"));
    }
};

TEST_F(ButtonABTest, NewButtonShowsA)
{
    views(abXml());
    EXPECT_TRUE(ab()->isStateA());
    // The label of the current state has the colour "Selection" and the other one "ButtonAB"; a
    // flip exchanges the two.
    EXPECT_EQ(colour("a"), "Selection");
    EXPECT_EQ(colour("b"), "ButtonAB");
    EXPECT_EQ(states(ab()), "");
    // Taking up the initial state is no flip, so the handler must not have run during the setup.
    EXPECT_EQ(pluginControl()->abCount, 0);
}

TEST_F(ButtonABTest, ClickSwitchesToBWritesOneAndRunsOnAbOnce)
{
    views(abXml());
    click(ab());
    // The flip itself is immediate, but the audio side is read only after a delivery has carried
    // the parameter over.
    deliver();
    EXPECT_FALSE(ab()->isStateA());
    EXPECT_EQ(states(ab()), "b-state");
    EXPECT_EQ(colour("a"), "ButtonAB");
    EXPECT_EQ(colour("b"), "Selection");
    EXPECT_EQ(audioValue("ab"), 1.0);
    EXPECT_EQ(pluginControl()->abCount, 1);

    click(ab());
    deliver();
    EXPECT_TRUE(ab()->isStateA());
    EXPECT_EQ(audioValue("ab"), 0.0);
    EXPECT_EQ(pluginControl()->abCount, 2);
}

// Traced for "level": 3 is copied to the shadow on the way to B, B is edited to 7, the return to A
// swaps 3 back in, and the last click brings 7 again.
TEST_F(ButtonABTest, ExchangeKeepsTheValuesFirstAndBringsTheFirstStateBack)
{
    views(abXml());
    ASSERT_TRUE(pluginControl()->isListening());
    setFromElsewhere("level", 3.0);
    ASSERT_EQ(audioValue("level"), 3.0);

    // The first exchange makes the shadow a copy: nothing changes.
    click(ab());
    // Two deliveries follow each click here, one more than in the tests that read just the
    // button's own parameter, before the exchanged values are checked.
    deliver();
    deliver();
    EXPECT_EQ(audioValue("level"), 3.0);

    // An edit on B, then back to A: the first state returns.
    setFromElsewhere("level", 7.0);
    click(ab());
    deliver();
    deliver();
    EXPECT_EQ(audioValue("level"), 3.0);
    click(ab());
    deliver();
    deliver();
    EXPECT_EQ(audioValue("level"), 7.0);
}

// One parameter value written from outside, and whether the button should then stand on A.
struct AbReadCase
{
    double value;
    bool isA;
};

class ButtonABReadTest : public ButtonABTest, public testing::WithParamInterface<AbReadCase>
{
};

TEST_P(ButtonABReadTest, ParameterFromElsewhereMovesOnlyTheLook)
{
    views(abXml());
    setFromElsewhere("ab", GetParam().value);
    EXPECT_EQ(ab()->isStateA(), GetParam().isA);
    EXPECT_EQ(ab()->isStateActive(CString("b-state")), !GetParam().isA);
    EXPECT_EQ(colour("b"), GetParam().isA ? "ButtonAB" : "Selection");
    // Following the parameter must not run the A/B handler; otherwise a value coming from
    // elsewhere would start another exchange.
    EXPECT_EQ(pluginControl()->abCount, 0);
}

// The value is rounded half away from zero and anything but zero is B: 0.4 gives 0 and A, while
// -0.5 gives -1 and B.
INSTANTIATE_TEST_SUITE_P(Values, ButtonABReadTest,
                         testing::ValuesIn(std::vector<AbReadCase>{
                             {0.4, true}, {-0.4, true}, {0.5, false}, {-0.5, false}, {1.0, false}}));

TEST_F(ButtonABTest, LabelsMoveWhileHeld)
{
    views(abXml());
    ASSERT_EQ(errorText(send(ab(), "mouse-press")), "");
    EXPECT_EQ(border("a"), "LT1 BR-1");
    EXPECT_EQ(border("b"), "LT1 BR-1");
    ASSERT_EQ(errorText(send(ab(), "mouse-cancel")), "");
    EXPECT_EQ(border("a"), "");
    EXPECT_EQ(border("b"), "");
    EXPECT_TRUE(ab()->isStateA());

    ASSERT_EQ(errorText(send(ab(), "mouse-press")), "");
    // Leaving the button while it is held puts the labels back just as a cancel does, and neither
    // path flips the state.
    ASSERT_EQ(errorText(send(ab(), "mouse-exit-top")), "");
    EXPECT_EQ(border("a"), "");
    EXPECT_EQ(border("b"), "");
    EXPECT_EQ(pluginControl()->abCount, 0);
}

TEST_F(ButtonABTest, RightReleaseNeverFlips)
{
    // Right clicks are allowed on purpose: with them ignored, the test would pass without reaching
    // the release handling.
    views(abXml(R"(is-right-click-allowed="1")"));
    ASSERT_EQ(errorText(send(ab(), "mouse-press-r")), "");
    ASSERT_EQ(errorText(send(ab(), "mouse-release-r")), "");
    EXPECT_TRUE(ab()->isStateA());
    EXPECT_EQ(pluginControl()->abCount, 0);
}

TEST_F(ButtonABTest, CopyButtonCreatedLaterGetsTheStateAtViewReady)
{
    // The path names an object that does not exist yet, so the first click has to succeed without
    // a copy to update. The second views() call creates it under "ui.top2".
    views(abXml(R"(copy-button-path="ui.top2.copy")"));
    click(ab());
    ASSERT_FALSE(ab()->isStateA());
    views(R"(<ui:button-base _name="copy" has-view-states="true"/>)");
    ASSERT_NE(button("copy"), nullptr);
    EXPECT_TRUE(button("copy")->isStateActive(CString("b-state")));
    // From now on the copy follows at once.
    click(ab());
    EXPECT_FALSE(button("copy")->isStateActive(CString("b-state")));
}

TEST_F(ButtonABTest, MissingLabelFailsWithTheFindError)
{
    // tryViews() hands the error back instead of failing the test, since building the button
    // without label "a" is expected to fail.
    const std::string error = errorText(tryViews(R"(<ui:button-ab _name="ab">
        <ui:view _name="labels"><ui:view _name="b"/></ui:view></ui:button-ab>)"));
    EXPECT_NE(error.find("Unable to find object '.labels.a'"), std::string::npos) << error;
}

TEST_F(ButtonABTest, WithoutTheParameterTheButtonStillFlips)
{
    views(R"(<ui:button-ab _name="ab" has-view-states="true">
        <ui:view _name="labels"><ui:view _name="a"/><ui:view _name="b"/></ui:view></ui:button-ab>)");
    EXPECT_FALSE(ab()->isDisabledSelf());
    click(ab());
    EXPECT_FALSE(ab()->isStateA());
    // The handler's count is read without a delivery, so it has to run within the click. With no
    // parameter bound, the audio value stays at 0.
    EXPECT_EQ(pluginControl()->abCount, 1);
    EXPECT_EQ(audioValue("ab"), 0.0);
}

} // namespace
