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

// The A/B switch names the side in use: its letter stands out clearly from
// the face, the other side's is a dim ghost that still shows, on either side.
TEST(MainWindowButtonFaceAB, TheSideInUseIsTheClearLetter)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* ab = e.as<CButtonAB>("ui.main-window.header.ab");
    auto* a = e.as<CView>("ui.main-window.header.ab.labels.a");
    auto* b = e.as<CView>("ui.main-window.header.ab.labels.b");
    ASSERT_TRUE(ab && a && b);
    const CAreaRect r = ab->viewArea()->totalArea();
    for (const bool sideA : {true, false, true})
    {
        SCOPED_TRACE(sideA ? "A in use" : "B in use");
        if (ab->isStateA() != sideA)
        {
            e.context->injector().move(r.x + r.width / 2, r.y + r.height / 2);
            e.context->injector().click(0);
            e.context->injector().move(r.x + r.width / 2, r.y + r.height + 200);
            settle(e);
        }
        ASSERT_EQ(ab->isStateA(), sideA);
        const Picture pic = paintWindow(e);
        CView* inUse = sideA ? a : b;
        CView* other = sideA ? b : a;
        const double clear = textRatioIn(pic, inUse->viewArea()->totalArea(), 2);
        const double ghost = textRatioIn(pic, other->viewArea()->totalArea(), 2);
        EXPECT_GE(clear, 3.0) << "the letter in use is hard to read";
        EXPECT_GE(clear, 1.6 * ghost) << "in use " << clear << ", other " << ghost;
        EXPECT_GE(ghost, 1.15) << "the other side's letter is gone";
    }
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

// The RMS level (dB) of the instance's left output over the second half of a
// 1 kHz sine at amplitude 0.25.
double outputLevelDb(zuntest::ProductInstance& w)
{
    constexpr double kRate = 48000.0;
    const size_t n = size_t(kRate * 0.4);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
    const std::vector<std::vector<double>> y = w.run(x, 256);
    double sum = 0.0;
    for (size_t i = n / 2; i < n; ++i)
        sum += y[0][i] * y[0][i];
    return 10.0 * std::log10(sum / double(n - n / 2));
}

// The tube stage's makeup gain sets its output's level after the matching at
// the level point: its value is drawn as legibly as its neighbour's, a typed
// value reaches the stage, and the stage's output rises by what was typed.
TEST(MainWindowTubeMakeup, IsLegibleAndATypedValueSetsTheStagesOutputLevel)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("caldrix-enable", 1);
    };
    ASSERT_EQ(e.open(1.0), "");
    ASSERT_EQ(showPage(e, "tube"), "");
    settle(e);
    auto* makeup = e.as<CReadOut>("ui.main-window.bottom.pages.tube.row2.makeup.readout");
    auto* invert = e.as<CReadOut>("ui.main-window.bottom.pages.tube.row2.feed-inv.readout");
    ASSERT_NE(makeup, nullptr);
    ASSERT_NE(invert, nullptr);
    EXPECT_FALSE(makeup->sharedIsDisabled());

    const Picture pic = paintWindow(e);
    EXPECT_GE(textRatio(pic, makeup), 0.75 * textRatio(pic, invert)) << "greyed against its neighbour";

    const std::vector<double> before = baseValues(e.instance, "caldrix.makeup-gain");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_NEAR(before[0], 1.0, 1e-9) << "the stage starts at 0 dB makeup";
    const double levelBefore = outputLevelDb(e.instance);

    const CAreaRect& a = makeup->viewArea()->totalArea();
    e.context->injector().move(a.x + a.width / 2, a.y + a.height / 2);
    e.context->injector().click(0);
    e.context->injector().click(0);
    settle(e);
    ASSERT_NE(makeup->findChild(CString("temp-editbox")), nullptr) << "no edit box opened";
    e.context->injector().type("6");
    e.context->injector().tap(36, "\r");
    settle(e);
    const std::vector<double> after = baseValues(e.instance, "caldrix.makeup-gain");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(20.0 * std::log10(after[0]), 6.0, 1e-6);
    EXPECT_NEAR(outputLevelDb(e.instance) - levelBefore, 6.0, 0.05) << "the output did not follow the makeup";
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowReadoutText, testing::Values("band", "comp", "tube", "sat", "io"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

} // namespace
