// The main window's curve area and meter column as a user meets them: the
// crosshair read-outs follow the pointer, the freeze button holds and lets go
// of the spectra, the stored spectra get a legend, and the rulers' labels stay
// whole and clear of the controls at the smallest and largest scales.
#include "MainWindowFixture.h"

#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Values/CKnob.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowResizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace mainwindowtest;

constexpr const char* kPlot = "ui.main-window.curve.plot";
constexpr const char* kCrosshair = "ui.main-window.curve.corner.row.crosshair";
constexpr const char* kSpectra = "ui.main-window.curve.plot.spectra";

// The number a read-out starts with, times 1000 when its unit has a "k".
double readNumber(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return std::nan("");
    return std::string(end).find('k') != std::string::npos ? v * 1000.0 : v;
}

void clickAt(Editor& e, const CAreaRect& a)
{
    const double x = a.x + a.width / 2, y = a.y + a.height / 2;
    e.context->injector().move(x, y);
    e.context->injector().press(0);
    e.context->injector().release(0);
    settle(e);
}

// \name Crosshair read-outs

struct PointerCase
{
    double u, v; // across and down the plot, 0..1
};

class CurveAreaCrosshair : public testing::TestWithParam<PointerCase>
{
};

TEST_P(CurveAreaCrosshair, ShowsTheFrequencyAndGainUnderThePointer)
{
    const PointerCase c = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CView* crosshair = e.as<CView>(kCrosshair);
    ASSERT_NE(crosshair, nullptr);

    const CAreaRect& plot = e.as<CView>(kPlot)->viewArea()->totalArea();
    e.context->injector().move(plot.x + c.u * (plot.width - 1.0), plot.y + c.v * (plot.height - 1.0));
    settle(e);
    EXPECT_FALSE(crosshair->getAttrBool("is-hidden"));
    const std::string freq = str(e.find((std::string(kCrosshair) + ".freq").c_str())->getAttrString("title"));
    const std::string gain = str(e.find((std::string(kCrosshair) + ".gain").c_str())->getAttrString("title"));
    // The plot's axes: 20 Hz .. 20 kHz logarithmic, +24 .. -24 dB linear.
    const double expectedFreq = 20.0 * std::pow(1000.0, c.u);
    const double expectedGain = 24.0 - 48.0 * c.v;
    EXPECT_NEAR(std::log2(readNumber(freq) / expectedFreq), 0.0, 0.02) << freq;
    EXPECT_NEAR(readNumber(gain), expectedGain, 0.3) << gain;

    // Off the plot the read-outs go.
    const CAreaRect& header = e.as<CView>("ui.main-window.header")->viewArea()->totalArea();
    e.context->injector().move(header.x + header.width / 2, header.y + header.height / 2);
    settle(e);
    EXPECT_TRUE(crosshair->getAttrBool("is-hidden"));
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Points, CurveAreaCrosshair,
                         testing::Values(PointerCase{0.5, 0.25}, PointerCase{0.1, 0.8},
                                         PointerCase{0.9, 0.6}));

// \name Spectra

TEST(CurveAreaSpectra, TheFreezeButtonHoldsAndLetsGoOfTheLiveSpectra)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* container = e.as<CSpectrumContainer>(kSpectra);
    auto* button = e.as<CButton>("ui.main-window.curve.corner.row.freeze");
    ASSERT_NE(container, nullptr);
    ASSERT_NE(button, nullptr);
    std::vector<CSpectrum*> live = {container->mainSlot().primary, container->mainSlot().secondary};
    for (CSpectrum* s : live)
        ASSERT_NE(s, nullptr);

    for (bool frozen : {true, false, true})
    {
        SCOPED_TRACE(frozen ? "after a click that freezes" : "after a click that resumes");
        clickAt(e, button->viewArea()->totalArea());
        EXPECT_EQ(button->isActive(), frozen);
        for (CSpectrum* s : live)
            EXPECT_EQ(s->isFrozen(), frozen) << str(s->vizName());
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

TEST(CurveAreaSpectra, StoredSpectraShowWithALegendAndTheUnderlayFollowsItsGroup)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* container = e.as<CSpectrumContainer>(kSpectra);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->staticSlots().count(), 4);
    EXPECT_EQ(container->importSlots().count(), 2);
    CObject* stored = e.find("ui.main-window.curve.plot.legends.stored");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->childCount(), 0) << "nothing stored yet";

    // A reference curve into the second item: the slot shows it, and the legend names it.
    ASSERT_EQ(chainText(container->setStaticReference(1, 2)), "");
    settle(e);
    const auto holdsData = [&](int slot)
    {
        CSpectrum* s = container->getStaticSpectrum(slot);
        return s && s->curve(0).hasFrame.size() == 1 && s->curve(0).hasFrame.data()[0] == 1;
    };
    EXPECT_TRUE(holdsData(1));
    EXPECT_FALSE(holdsData(0));
    ASSERT_EQ(stored->childCount(), 1);
    EXPECT_EQ(str(stored->child(0)->getAttrString("title")), "Stored");

    // The underlay shows the group its setting names: its channel list is that
    // group's channels, while the main spectra keep the shown group's.
    ASSERT_TRUE(container->useUnderlay());
    const auto channels = [](CSpectrum* s)
    {
        std::vector<std::string> r;
        if (auto* list = dynamic_cast<CValueList*>(s->findChild(CString("audio-channel-list"))))
            for (int i = 0; i < list->count(); ++i)
                r.push_back(str(list->values()[i]));
        return r;
    };
    // L feeds channel 1 (the first group), R channel 3 (the second).
    setList(e.instance, "io-params.in-routing", {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    e.instance.set("ui.spec-underlay-group", 1);
    settle(e);
    CSpectrum* underlay = container->extraSlot().primary;
    ASSERT_NE(underlay, nullptr);
    EXPECT_EQ(str(underlay->getAttrString("group-selector")), "ui.underlay-group-selector");
    EXPECT_EQ(channels(container->mainSlot().primary), (std::vector<std::string>{"1"}));
    EXPECT_EQ(channels(underlay), (std::vector<std::string>{"3"}));
    int w = 0, h = 0;
    e.savePng("main-window-stored-spectrum", w, h);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Ruler labels

struct LabelCase
{
    double scale;
    double width, height;
};

class CurveAreaLabels : public testing::TestWithParam<LabelCase>
{
};

// Each label's box holds its line of text, lies inside the frame of its ruler
// and keeps clear of every control a user clicks.
TEST_P(CurveAreaLabels, StayWholeInsideTheirFrameAndClearOfTheControls)
{
    const LabelCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(c.scale), "");
    auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
    ASSERT_EQ(chainText(resizer->requestSize(true, false, c.width * c.scale, c.height * c.scale)), "");
    int pw = 0, ph = 0;
    e.savePng("main-window-" + std::to_string(int(std::lround(c.scale * 100))) + "-" +
                  std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)),
              pw, ph);

    std::vector<std::pair<std::string, CAreaRect>> controls;
    walk(e.mainView(),
         [&](CObject* o)
         {
             auto* v = dynamic_cast<CView*>(o);
             if (!v || !v->viewArea()->isVisible() || !v->getAttrBool("is-intercepting"))
                 return;
             if (dynamic_cast<CButton*>(o) || dynamic_cast<CKnob*>(o) || dynamic_cast<CReadOut*>(o))
                 controls.emplace_back(str(v->getFullName()), v->viewArea()->totalArea());
         });
    ASSERT_FALSE(controls.empty());

    const struct
    {
        const char* area;
        const char* frame;
    } rulers[] = {{"ui.main-window.labels-gain", "ui.main-window.curve"},
                  {"ui.main-window.labels-freq", "ui.main-window.curve"},
                  {"ui.main-window.labels-meter", "ui.main-window.meters"}};
    // Label boxes are rounded to whole pixels.
    constexpr double kEps = 1.0;
    for (const auto& r : rulers)
    {
        auto* area = e.as<CRulerArea>(r.area);
        ASSERT_NE(area, nullptr) << r.area;
        const CAreaRect& f = e.as<CView>(r.frame)->viewArea()->totalArea();
        int shown = 0;
        for (int i = 0; i < area->captions().count(); ++i)
        {
            const CCaptionText& t = area->captions()[i];
            if (t.text.isEmpty())
                continue;
            ++shown;
            const std::string name = std::string(r.area) + " '" + str(t.text) + "'";
            // Centred on its mark: a box lower than most of the line cuts the glyphs.
            EXPECT_GE(t.areaHeight, 0.8 * t.textHeight) << name;
            EXPECT_GE(t.areaX, f.x - kEps) << name;
            EXPECT_GE(t.areaY, f.y - kEps) << name;
            EXPECT_LE(t.areaX + t.areaWidth, f.x + f.width + kEps) << name;
            EXPECT_LE(t.areaY + t.areaHeight, f.y + f.height + kEps) << name;
            for (const auto& [control, a] : controls)
            {
                const bool apart = t.areaX + t.areaWidth <= a.x + kEps || a.x + a.width <= t.areaX + kEps ||
                                   t.areaY + t.areaHeight <= a.y + kEps || a.y + a.height <= t.areaY + kEps;
                EXPECT_TRUE(apart) << name << " and " << control;
            }
        }
        EXPECT_GE(shown, 3) << r.area;
    }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndSizes, CurveAreaLabels,
                         testing::Values(LabelCase{0.8, kMinW, kMinH}, LabelCase{1.0, kMinW, kMinH},
                                         LabelCase{1.0, kDefW, kDefH}, LabelCase{1.75, kMinW, kMinH},
                                         LabelCase{1.75, kDefW, kDefH}));

} // namespace
