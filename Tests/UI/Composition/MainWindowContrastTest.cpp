// What a user must tell apart on the painted main window: a button's face from
// the panel behind it, a switched-on button from an idle one, and read-out text
// from its field. Measured on the window's pixels, so the palette's ramps, the
// artwork's shading and the view states all take part.
#include "MainWindowFixture.h"

#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Readouts/CReadOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace mainwindowtest;

struct Picture
{
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
};

Picture paintWindow(Editor& e)
{
    Picture p;
    p.pixels = e.paint(p.width, p.height);
    return p;
}

// Surface pixels hold red in the low byte.
double channel(uint32_t p, int shift)
{
    return double((p >> shift) & 255);
}

// Rec. 709 luma on the stored (gamma-encoded) bytes, 0 to 255.
double luma(uint32_t p)
{
    return 0.2126 * channel(p, 0) + 0.7152 * channel(p, 8) + 0.0722 * channel(p, 16);
}

// Relative luminance as contrast ratios are defined on (sRGB decoded), 0 to 1.
double luminance(uint32_t p)
{
    auto lin = [](double c)
    {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(channel(p, 0)) + 0.7152 * lin(channel(p, 8)) + 0.0722 * lin(channel(p, 16));
}

bool inside(const CAreaRect& a, int x, int y)
{
    return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
}

// The pixels of an area shrunk by inset, leaving out the holes.
std::vector<uint32_t> pixelsOf(const Picture& pic, const CAreaRect& a, int inset,
                               const std::vector<CAreaRect>& holes = {})
{
    std::vector<uint32_t> r;
    const int x0 = std::max(0, int(std::ceil(a.x)) + inset);
    const int y0 = std::max(0, int(std::ceil(a.y)) + inset);
    const int x1 = std::min(pic.width, int(std::floor(a.x + a.width)) - inset);
    const int y1 = std::min(pic.height, int(std::floor(a.y + a.height)) - inset);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (std::none_of(holes.begin(), holes.end(), [&](const CAreaRect& h) { return inside(h, x, y); }))
                r.push_back(pic.pixels[size_t(y) * size_t(pic.width) + size_t(x)]);
    return r;
}

// The median luma: a caption's glyphs on a face, or controls' rims on a panel,
// do not move it.
double medianLuma(std::vector<uint32_t> pixels)
{
    if (pixels.empty())
        return -1000.0;
    std::vector<double> l;
    l.reserve(pixels.size());
    for (uint32_t p : pixels)
        l.push_back(luma(p));
    std::nth_element(l.begin(), l.begin() + long(l.size() / 2), l.end());
    return l[l.size() / 2];
}

CView* viewAt(Editor& e, const std::string& path)
{
    return e.as<CView>(path.c_str());
}

// The panel behind a control: its parent's area without the parent's visible
// child views.
double panelLuma(const Picture& pic, CView* control)
{
    auto* parent = dynamic_cast<CView*>(control->parent());
    if (!parent)
        return -1000.0;
    std::vector<CAreaRect> holes;
    for (int i = 0; i < parent->childCount(); ++i)
        if (auto* v = dynamic_cast<CView*>(parent->child(i)); v && v->viewArea()->isVisible())
            holes.push_back(v->viewArea()->totalArea());
    return medianLuma(pixelsOf(pic, parent->viewArea()->totalArea(), 0, holes));
}

double faceLuma(const Picture& pic, CView* control)
{
    // Inside the rim, which has a tone of its own.
    return medianLuma(pixelsOf(pic, control->viewArea()->totalArea(), 2));
}

// Luma steps a user sees at a glance on a dark theme.
constexpr double kFaceStep = 10.0;
constexpr double kActiveStep = 24.0;
// Body text on panels.
constexpr double kTextRatio = 4.5;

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

// The contrast ratio of a read-out's text: its field is the median pixel, its
// text the pixel farthest from that in luma (the core of a glyph).
double textRatio(const Picture& pic, CView* readout)
{
    const std::vector<uint32_t> px = pixelsOf(pic, readout->viewArea()->totalArea(), 0);
    if (px.empty())
        return 0.0;
    const double field = medianLuma(px);
    uint32_t fieldPixel = px[0], textPixel = px[0];
    double nearest = 1e9, farthest = -1.0;
    for (uint32_t p : px)
    {
        const double d = std::fabs(luma(p) - field);
        if (d < nearest)
            nearest = d, fieldPixel = p;
        if (d > farthest)
            farthest = d, textPixel = p;
    }
    const double l1 = luminance(fieldPixel), l2 = luminance(textPixel);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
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
             if (!r || !r->viewArea()->isVisible())
                 return;
             ++checked;
             EXPECT_GE(textRatio(pic, r), kTextRatio) << str(r->getFullName());
         });
    EXPECT_GT(checked, 0) << page;
}

INSTANTIATE_TEST_SUITE_P(Pages, MainWindowReadoutText, testing::Values("band", "comp", "tube", "sat", "io"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

} // namespace
