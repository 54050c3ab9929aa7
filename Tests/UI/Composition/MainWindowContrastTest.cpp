// What a user must tell apart on the painted main window: a button's face from
// the panel behind it, a switched-on button from an idle one, and read-out text
// from its field. Measured on the window's pixels, so the palette's ramps, the
// artwork's shading and the view states all take part.
#include "ContrastProbe.h"
#include "MainWindowFixture.h"

#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Readouts/CReadOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace mainwindowtest;
using namespace contrastprobe;

Picture paintWindow(Editor& e)
{
    Picture p;
    p.pixels = e.paint(p.width, p.height);
    return p;
}

CView* viewAt(Editor& e, const std::string& path)
{
    return e.as<CView>(path.c_str());
}

struct ButtonCase
{
    const char* path; // below "ui.main-window."
};

class MainWindowButtonFace : public testing::TestWithParam<ButtonCase>
{
};

TEST_P(MainWindowButtonFace, StandsOutFromItsPanelAndShowsWhenItIsOn)
{
    const std::string path = std::string("ui.main-window.") + GetParam().path;
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CView* button = viewAt(e, path);
    ASSERT_NE(button, nullptr) << path;
    ASSERT_TRUE(button->viewArea()->isVisible()) << path;

    ASSERT_EQ(chainText(button->setAttrInt("is-active", 0, true)), "");
    settle(e);
    const Picture off = paintWindow(e);
    const double panel = panelLuma(off, button);
    const double normal = faceLuma(off, button);
    ASSERT_GE(panel, 0.0) << path;
    EXPECT_GE(std::fabs(normal - panel), kFaceStep) << path << ": face " << normal << ", panel " << panel;

    ASSERT_EQ(chainText(button->setAttrInt("is-active", 1, true)), "");
    settle(e);
    const Picture on = paintWindow(e);
    const double active = faceLuma(on, button);
    EXPECT_GE(std::fabs(active - normal), kActiveStep)
        << path << ": active " << active << ", normal " << normal;
    EXPECT_GE(std::fabs(active - panelLuma(on, button)), kFaceStep) << path;
}

INSTANTIATE_TEST_SUITE_P(Selectors, MainWindowButtonFace,
                         testing::Values(ButtonCase{"bottom.tabs.tab-comp"}, ButtonCase{"bottom.tabs.tab-io"},
                                         ButtonCase{"header.bypass"}, ButtonCase{"header.solo"}),
                         [](const testing::TestParamInfo<ButtonCase>& info)
                         {
                             std::string n = info.param.path;
                             std::replace_if(
                                 n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

// The A/B switch: B lights the switch, so the side in use shows.
TEST(MainWindowButtonFaceAB, TheBSideLooksOtherThanTheASide)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* ab = e.as<CButtonAB>("ui.main-window.header.ab");
    ASSERT_NE(ab, nullptr);
    const Picture a = paintWindow(e);
    const double faceA = faceLuma(a, ab);
    EXPECT_GE(std::fabs(faceA - panelLuma(a, ab)), kFaceStep);

    // A click on its labels switches it.
    const CAreaRect& r = ab->viewArea()->totalArea();
    e.context->injector().move(r.x + r.width * 0.75, r.y + r.height / 2);
    e.context->injector().click(0);
    // Measured at rest: the pointer leaves it.
    e.context->injector().move(r.x + r.width / 2, r.y + r.height + 200);
    settle(e);
    ASSERT_FALSE(ab->isStateA());
    const Picture b = paintWindow(e);
    const double faceB = faceLuma(b, ab);
    EXPECT_GE(std::fabs(faceB - faceA), kActiveStep) << "A " << faceA << ", B " << faceB;
}

// \name Read-outs

std::string showPage(Editor& e, const std::string& page)
{
    CObject* tab = e.find(("ui.main-window.bottom.tabs.tab-" + page).c_str());
    if (!tab)
        return "no tab for " + page;
    CAttrMap none;
    std::string r = chainText(tab->runEvent(CString("mouse-press"), none));
    r += chainText(tab->runEvent(CString("mouse-release"), none));
    r += chainText(e.mainView()->updateLayout());
    return r;
}

class MainWindowReadoutText : public testing::TestWithParam<const char*>
{
};

TEST_P(MainWindowReadoutText, EveryReadoutOfThePageIsLegible)
{
    const std::string page = GetParam();
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 2);
        setList(w, "eq.freq", {400, 2500});
        setList(w, "eq.band-sel", {1.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, page), "");
    settle(e);
    const Picture pic = paintWindow(e);
    int checked = 0;
    walk(e.find(("ui.main-window.bottom.pages." + page).c_str()),
         [&](CObject* o)
         {
             auto* r = dynamic_cast<CReadOut*>(o);
             // A greyed value says it does nothing; the test below holds it dim.
             if (!r || !r->viewArea()->isVisible() || r->sharedIsDisabled())
                 return;
             ++checked;
             EXPECT_GE(textRatio(pic, r), kTextRatio) << str(r->getFullName());
         });
    EXPECT_GT(checked, 0) << page;
}

// The tube stage's makeup gain scales its output only in the fixed-gain mode;
// in the matched mode the stage runs in it is not read. Its value is drawn
// greyed, dimmer than its neighbour's, and neither a drag nor a typed entry
// reaches it.
TEST(MainWindowTubeMakeup, IsGreyedAndTakesNoInputInTheMatchedMode)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, "tube"), "");
    settle(e);
    // The stage's mode (1 is the fixed-gain mode) is never set: the stage
    // reads its default, 0.
    const std::vector<double> mode = baseValues(e.instance, "caldrix.mode");
    ASSERT_TRUE(mode.empty() || mode[0] == 0.0);
    auto* makeup = e.as<CReadOut>("ui.main-window.bottom.pages.tube.row2.makeup.readout");
    auto* invert = e.as<CReadOut>("ui.main-window.bottom.pages.tube.row2.feed-inv.readout");
    ASSERT_NE(makeup, nullptr);
    ASSERT_NE(invert, nullptr);
    EXPECT_TRUE(makeup->sharedIsDisabled());
    EXPECT_FALSE(invert->sharedIsDisabled());

    const Picture pic = paintWindow(e);
    EXPECT_LT(textRatio(pic, makeup), 0.75 * textRatio(pic, invert)) << "greyed against its neighbour";

    const std::vector<double> before = baseValues(e.instance, "caldrix.makeup-gain");
    ASSERT_EQ(before.size(), 1u);
    const CAreaRect& a = makeup->viewArea()->totalArea();
    const double cx = a.x + a.width / 2, cy = a.y + a.height / 2;
    e.context->injector().move(cx, cy);
    e.context->injector().press(0);
    e.context->injector().drag(cx, cy - 30);
    e.context->injector().release(0);
    settle(e);
    e.context->injector().move(cx, cy);
    e.context->injector().click(0);
    e.context->injector().click(0);
    settle(e);
    EXPECT_EQ(makeup->findChild(CString("temp-editbox")), nullptr) << "no edit box opens";
    e.context->injector().type("6");
    e.context->injector().tap(36, "\r");
    settle(e);
    EXPECT_EQ(baseValues(e.instance, "caldrix.makeup-gain"), before);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowReadoutText, testing::Values("band", "comp", "tube", "sat", "io"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

} // namespace
