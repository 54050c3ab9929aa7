// The auto-scrolling text view in a headless window: the smoothed slide toward
// the pointer against the closed form of its steps, the arrows and the text
// clip beside them, the glide back and the timer's end, and a text that fits.
#include "TextViewTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Text/CTextViewAutoScroll.h"

#include <cmath>

using namespace zun;
using namespace textviewtest;

namespace
{

// Too wide for the 60-unit view in the test font, while the short title fits. The pointer test
// asserts this against the measured text width before it relies on either.
constexpr const char* kLong = "A title far too long for the narrow view";
constexpr const char* kShort = "Ok";

std::string arrow(const char* name)
{
    // The arrow starts transparent and only its "show" state raises the opacity to 1, over 0.2 s.
    // The state can therefore be active while the arrow is still invisible, which is why some
    // tests check the state and others the opacity. The width of 10 enters into the expected clip
    // rectangles.
    return std::string("<ui:view _name=\"") + name +
           "\" placement=\"overlay\" width=\"10\" height=\"16\" has-view-states=\"true\" opacity=\"0\">"
           "<ui:view-state _name=\"s\" state-name=\"show\" state-attrs=\"opacity\" opacity=\"1\" "
           "morph-duration=\"0.2\"/></ui:view>";
}

// A view 60 x 16 at (20, 10) with both arrows.
std::string scroller(const char* title, bool leftArrow = true, const char* timerTag = "scroll-timer")
{
    // The L20 and T10 borders are the offsets that clipRect subtracts again. Leaving out the left
    // arrow or naming another timer tag gives the failure cases.
    return std::string("<ui:textview-auto-scroll _name=\"s\" font-name=\"shared::font.micro\" title=\"") +
           title +
           "\" placement=\"overlay\" outer-border=\"L20 T10\" width=\"60\" height=\"16\" "
           "update-fps=\"25\" timer-tag=\"" +
           timerTag + "\">" + (leftArrow ? arrow("auto-scroll-arrow-left") : "") +
           arrow("auto-scroll-arrow-right") + "</ui:textview-auto-scroll>";
}

// What the view's step does, written from its definition: the position moves a
// tenth of the way to the target; the shift takes the overflow in over the
// middle 5/8 of the width.
double expectedShift(double position, double overflow)
{
    // The shift is 0 up to position 0.1875 and the whole overflow from 0.8125 on. At 0.5 the
    // factor is 1.6 * 0.5 - 0.3 = 0.5, so half the overflow is scrolled out to the left, hence the
    // minus sign.
    return -std::min(1.0, std::max(0.0, 1.6 * position - 0.3)) * overflow;
}

class AutoScrollTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the timer template goes into the shared tree,
        // under the tag that scroller() uses by default. Without it, mouse-enter fails as in the
        // "no timer template" case.
        TextViewTest::SetUp();
        zuntest::XmlElement top = sdtest::element("", "");
        top.children.push_back(sdtest::templateOf("scroll-timer", "ui:update-timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    static CTextViewAutoScroll* view(Window& w) { return w.as<CTextViewAutoScroll>("s"); }

    // x is in units of the view's width, so 30 of 60 aims at position 0.5. The move only sets the
    // target; the ticks that follow change the position.
    static CError* move(CTextViewAutoScroll* v, double x)
    {
        CAttrMap args;
        args["x"].setDouble(x);
        args["y"].setDouble(4.0);
        return v->runEvent(CString("mouse-move"), args);
    }

    // Sends the event by hand, so the tests count steps and don't depend on the frame rate. With
    // no timer it does nothing and reports success, so a loop of ticks alone doesn't prove that a
    // timer is running.
    static CError* tick(CTextViewAutoScroll* v)
    {
        return v->timer() ? v->timer()->sendEvent(CString("tick"), false) : nullptr;
    }

    // Asks the arrow itself for its state, as a cross-check on the view's own flags. A missing
    // arrow also counts as not shown.
    static bool shown(Window& w, const char* arrowName)
    {
        auto* a = dynamic_cast<CView*>(w.e.ui->findObject(CString(".root.s.") + arrowName));
        return a && a->isStateActive(CString("show"));
    }

    // The text clip in layout units relative to the view.
    static std::vector<int> clipRect(CTextViewAutoScroll* v)
    {
        const CPixelRect& r = v->clip(v->textClip())->requestedArea;
        return {r.x - 20, r.y - 10, r.width, r.height};
    }

private:
    std::vector<uint8_t> m_templates;
};

// The clip is x, y, width and height relative to the view, as clipRect returns them.
struct PointerCase
{
    const char* name;
    double at; // the pointer across the view, 0 to 1
    bool wide; // the long text
    bool left, right;
    std::vector<int> clip;
};

class AutoScrollPointerTest : public AutoScrollTest, public testing::WithParamInterface<PointerCase>
{
};

// A shown left arrow takes 11 units from the text clip and a shown right arrow 12. With both, the
// clip starts at 11 and is 60 - 11 - 12 = 37 wide; with neither, it is the full 60.
const PointerCase kPointerCases[] = {
    {"right edge", 1.0, true, true, false, {11, 0, 49, 16}},
    {"left edge", 0.0, true, false, true, {0, 0, 48, 16}},
    {"middle", 0.5, true, true, true, {11, 0, 37, 16}},
    {"narrow text at the right edge", 1.0, false, false, false, {0, 0, 60, 16}},
    {"narrow text in the middle", 0.5, false, false, false, {0, 0, 60, 16}},
};

TEST_P(AutoScrollPointerTest, TheTextFollowsThePointerStepByStep)
{
    const PointerCase& c = GetParam();
    Window w(scroller(c.wide ? kLong : kShort), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    ASSERT_EQ(w.layout(), "");
    auto* v = view(w);
    ASSERT_TRUE(v);
    double textWidth = 0.0, textHeight = 0.0;
    v->wrapper()->getTextSize(textWidth, textHeight);
    // A text that fits has an overflow of 0, not a negative one, so its shift stays 0 wherever the
    // pointer is.
    const double overflow = c.wide ? textWidth - 60.0 : 0.0;
    ASSERT_EQ(c.wide, textWidth > 60.0) << textWidth;
    EXPECT_DOUBLE_EQ(v->overflow(), overflow);

    ASSERT_EQ(v->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_TRUE(v->timer());
    EXPECT_EQ(str(v->timer()->getAttrString("fps")), "25");
    ASSERT_EQ(move(v, c.at * 60.0), nullptr);
    double position = 0.0;
    // For a pointer at 1.0 the position runs 0.1, 0.19, 0.271 and so on. After 120 ticks the
    // remaining distance is 0.9^120, about 0.000003, so the arrows and the clip can be checked as
    // settled.
    for (int k = 1; k <= 120; ++k)
    {
        ASSERT_EQ(tick(v), nullptr);
        position = 0.9 * position + 0.1 * c.at;
        ASSERT_NEAR(v->position(), position, 1e-12) << c.name << " tick " << k;
        // The tolerance is wider than for the position because the shift multiplies the position's
        // rounding error by the overflow.
        ASSERT_NEAR(v->horizontalShift, expectedShift(position, overflow), 1e-9) << c.name << " tick " << k;
    }
    EXPECT_EQ(v->isLeftArrowShown(), c.left) << c.name;
    EXPECT_EQ(v->isRightArrowShown(), c.right) << c.name;
    EXPECT_EQ(shown(w, "auto-scroll-arrow-left"), c.left) << c.name;
    EXPECT_EQ(shown(w, "auto-scroll-arrow-right"), c.right) << c.name;
    EXPECT_EQ(clipRect(v), c.clip) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoScrollPointerTest, testing::ValuesIn(kPointerCases));

TEST_F(AutoScrollTest, LeavingGlidesBackAndEndsTheTimer)
{
    Window w(scroller(kLong), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    ASSERT_EQ(w.layout(), "");
    auto* v = view(w);
    ASSERT_EQ(v->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_EQ(move(v, 60.0), nullptr);
    // Sixty ticks bring the position to about 0.998, past 0.8125, so the way back starts from the
    // full shift.
    for (int k = 0; k < 60; ++k)
        ASSERT_EQ(tick(v), nullptr);
    ASSERT_EQ(v->runEvent(CString("mouse-exit")), nullptr);
    EXPECT_TRUE(v->isReturning());
    EXPECT_EQ(v->target(), 0.0);

    // Coming back while returning makes no second timer and keeps returning set.
    CObject* timer = v->timer();
    ASSERT_EQ(v->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_EQ(v->timer(), timer);
    EXPECT_TRUE(v->isReturning());
    ASSERT_EQ(v->runEvent(CString("mouse-exit")), nullptr);

    double position = v->position();
    int ticks = 0;
    // From about 0.998 the position needs 66 ticks to fall below 0.001. The limit of 1000 keeps a
    // timer that never ends from hanging the test.
    while (v->timer() && ticks < 1000)
    {
        const double before = v->horizontalShift;
        ASSERT_EQ(tick(v), nullptr);
        ++ticks;
        position *= 0.9;
        // The comparison allows equality because the shift doesn't change while the position is
        // above 0.8125 or below 0.1875.
        ASSERT_NEAR(v->position(), position, 1e-12);
        // Back toward the start, never past it.
        ASSERT_GE(v->horizontalShift, before);
        ASSERT_LE(v->horizontalShift, 0.0);
    }
    // The timer stops at the first tick that brings the position under 0.001.
    EXPECT_LT(position, 0.001);
    // Dividing by 0.9 gives the position one tick earlier. That it was still at least 0.001 shows
    // that the timer didn't run a tick too long.
    EXPECT_GE(position / 0.9, 0.001);
    EXPECT_FALSE(v->isReturning());
    EXPECT_EQ(v->horizontalShift, 0.0);
    EXPECT_FALSE(v->isLeftArrowShown());
    EXPECT_TRUE(v->isRightArrowShown());
    // Released through the event bridge: gone once it has run.
    EXPECT_TRUE(v->findChild(CString("auto-scroll-timer")));
    // No time has to pass; running the pending events is enough to remove the child.
    w.e.advance(0.0);
    EXPECT_FALSE(v->findChild(CString("auto-scroll-timer")));

    // The next visit starts a new timer.
    ASSERT_EQ(v->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_TRUE(v->timer());
}

TEST_F(AutoScrollTest, ATextThatNowFitsResetsAtOnce)
{
    Window w(scroller(kLong), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    ASSERT_EQ(w.layout(), "");
    auto* v = view(w);
    ASSERT_EQ(v->runEvent(CString("mouse-enter")), nullptr);
    ASSERT_EQ(move(v, 30.0), nullptr);
    for (int k = 0; k < 60; ++k)
        ASSERT_EQ(tick(v), nullptr);
    ASSERT_TRUE(v->isLeftArrowShown());
    ASSERT_TRUE(v->isRightArrowShown());
    // Makes sure there is a real shift to reset. The position is near 0.499 here, so about half
    // the overflow is scrolled out.
    ASSERT_LT(v->horizontalShift, -0.4);
    // The arrows' show morphs run out.
    w.e.advance(1.0);
    // Both arrows must be fully opaque first, otherwise an opacity of 0 after the title change
    // would not prove that they were hidden at once.
    w.paintAll();
    for (const char* name : {".root.s.auto-scroll-arrow-left", ".root.s.auto-scroll-arrow-right"})
        ASSERT_EQ(w.e.ui->findObject(CString(name))->getAttrDouble("opacity"), 1.0) << name;
    ASSERT_EQ(v->setAttr(CString("title"), CString(kShort), true), nullptr);
    ASSERT_EQ(w.layout(), "");
    EXPECT_EQ(v->overflow(), 0.0);
    // Exactly 0, which a glide by tenths would not reach in a single layout.
    EXPECT_EQ(v->position(), 0.0);
    EXPECT_EQ(v->target(), 0.0);
    EXPECT_EQ(v->horizontalShift, 0.0);
    EXPECT_FALSE(v->isLeftArrowShown());
    EXPECT_FALSE(v->isRightArrowShown());
    for (const char* name : {".root.s.auto-scroll-arrow-left", ".root.s.auto-scroll-arrow-right"})
    {
        auto* a = dynamic_cast<CView*>(w.e.ui->findObject(CString(name)));
        EXPECT_FALSE(a->isStateActive(CString("show"))) << name;
        // Hidden at once: the state's morph would take 0.2 s.
        EXPECT_EQ(a->getAttrDouble("opacity"), 0.0) << name;
    }
    EXPECT_EQ(clipRect(v), (std::vector<int>{0, 0, 60, 16}));
    // The pointer still over it moves nothing.
    ASSERT_EQ(move(v, 60.0), nullptr);
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(tick(v), nullptr);
    EXPECT_EQ(v->horizontalShift, 0.0);
    EXPECT_FALSE(v->isLeftArrowShown());
}

// atInit tells whether the window's load must fail or only the first mouse-enter; message is a
// part of the expected error text.
struct FailCase
{
    const char* name;
    std::string body;
    bool atInit;
    const char* message;
};

class AutoScrollFailTest : public AutoScrollTest, public testing::WithParamInterface<FailCase>
{
};

// Both arrows are looked up at load, by name and then by type. The timer template is needed only
// when the pointer enters, so a wrong tag still loads and lays out.
const FailCase kFailCases[] = {
    {"no left arrow", scroller(kLong, false), true, "Unable to find object '.auto-scroll-arrow-left'"},
    {"an arrow that is no view",
     "<ui:textview-auto-scroll _name=\"s\" font-name=\"shared::font.micro\" title=\"x\" width=\"60\" "
     "height=\"16\"><core:object _name=\"auto-scroll-arrow-left\"/>" +
         arrow("auto-scroll-arrow-right") + "</ui:textview-auto-scroll>",
     true, "Incompatible type of object '.auto-scroll-arrow-left'"},
    {"no timer template", scroller(kLong, true, "nowhere"), false,
     "Run-time template 'nowhere' does not exist."},
};

TEST_P(AutoScrollFailTest, FailsWithTheReason)
{
    const FailCase& c = GetParam();
    Window w(c.body, 1.0);
    if (c.atInit)
    {
        EXPECT_TRUE(w.loadFailed) << c.name;
        EXPECT_NE(w.loadError.find(c.message), std::string::npos) << w.loadError;
        return;
    }
    ASSERT_TRUE(w.win) << w.loadError;
    ASSERT_EQ(w.layout(), "");
    auto* v = view(w);
    CString text;
    EXPECT_TRUE(takeErrorText(v->runEvent(CString("mouse-enter")), text, false)) << c.name;
    EXPECT_NE(str(text).find(c.message), std::string::npos) << str(text);
    // A failed enter must leave no timer behind.
    EXPECT_FALSE(v->timer());
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoScrollFailTest, testing::ValuesIn(kFailCases));

} // namespace
