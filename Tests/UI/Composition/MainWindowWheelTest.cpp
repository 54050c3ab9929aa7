// A wheel notch on the main window's value controls and on a band's point of
// the curve editor, at each wheel precision and with Shift: each moves its value
// by one small step of its range (a coarse notch is 0.5 dB of a band's gain),
// reckoned here from the parameters' ranges and scales.
#include "MainWindowFixture.h"

#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Windows/CGlobalSettings.h"

#include <cmath>
#include <string>

namespace
{

using namespace mainwindowtest;

// The band parameters' ranges and the scales their host values take.
constexpr double kFreqMin = 10.0, kFreqMax = 30000.0;
constexpr double kGainRangeDb = 60.0, kInGainRangeDb = 48.0;
constexpr double kBwMin = 0.05, kBwMax = 5.0;

// What a notch moves a control's value by, in the value's own terms.
enum class Measure
{
    kDb,      // linear gain, compared in dB
    kOctaves, // frequency, compared in octaves
    kBwNorm,  // bandwidth in octaves, compared on its square-root scale
};

struct WheelControl
{
    const char* name;
    const char* path;  // below "ui.main-window."; null: band 1's point on the curve
    const char* param; // below "plugin.modMain."
    Measure measure;
    double range; // the normalised range in the measure's units
};

const WheelControl kControls[] = {
    {"BandGainKnob", "bottom.pages.band.gain.knob-base", "eq.gain", Measure::kDb, kGainRangeDb},
    {"BandFreqKnob", "bottom.pages.band.freq.knob-base", "eq.freq", Measure::kOctaves,
     std::log2(kFreqMax / kFreqMin)},
    {"BandWidthKnob", "bottom.pages.band.bw.knob-base", "eq.bw", Measure::kBwNorm, 1.0},
    {"InputKnob", "meters.knobs.in-gain.knob-base", "in-gain", Measure::kDb, kInGainRangeDb},
    // The wheel over a band's point widens or narrows it.
    {"BandPoint", nullptr, "eq.bw", Measure::kBwNorm, 1.0},
};

struct Precision
{
    const char* name;
    const char* setting; // "mouse-wheel-precision": 0 "Coarse", 1 "Fine"
    bool shift;
    double step; // the fraction of the range a notch moves
};

// Shift multiplies by the Shift precision the document sets ("Fine", 0.1).
const Precision kPrecisions[] = {
    {"Coarse", "0", false, 1.0 / 120.0},
    {"Fine", "1", false, 1.0 / 600.0},
    {"CoarseShift", "0", true, 0.1 / 120.0},
};

struct WheelCase
{
    WheelControl control;
    Precision precision;
};

std::vector<WheelCase> wheelCases()
{
    std::vector<WheelCase> all;
    for (const WheelControl& c : kControls)
        for (const Precision& p : kPrecisions)
            all.push_back({c, p});
    return all;
}

double measured(Measure m, double plain)
{
    switch (m)
    {
    case Measure::kDb: return 20.0 * std::log10(plain);
    case Measure::kOctaves: return std::log2(plain);
    case Measure::kBwNorm: return std::sqrt((plain - kBwMin) / (kBwMax - kBwMin));
    }
    return NAN;
}

class MainWindowWheel : public testing::TestWithParam<WheelCase>
{
};

TEST_P(MainWindowWheel, ANotchMovesTheValueByOneStepOfItsRange)
{
    const WheelControl& c = GetParam().control;
    const Precision& p = GetParam().precision;
    CLogLines log;
    Editor e;
    e.log = &log;
    // One selected band in the middle of every range, so that no step is cut.
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 1);
        setList(w, "eq.freq", {1000.0});
        setList(w, "eq.gain", {1.0});
        setList(w, "eq.bw", {1.9});
        setList(w, "eq.band-sel", {1.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* settings = e.as<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(chainText(settings->setAttr(CString("mouse-wheel-precision"), CString(p.setting), true)), "");

    const platform::CPoint o = e.platformView()->screenOrigin();
    double x = 0.0, y = 0.0;
    if (c.path)
    {
        auto* v = e.as<CView>((std::string("ui.main-window.") + c.path).c_str());
        ASSERT_NE(v, nullptr) << c.path;
        const CAreaRect& a = v->viewArea()->totalArea();
        ASSERT_GT(a.width, 0.0) << c.path << " is not shown";
        x = a.x + a.width / 2, y = a.y + a.height / 2;
    }
    else
    {
        auto* cs = dynamic_cast<CControlSurface*>(e.find("ui.main-window.curve.plot.curve-editor"));
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
        x = cs->displayModel.displayPoints[0].pixelX, y = cs->displayModel.displayPoints[0].pixelY;
    }
    CAudioParam* param = e.instance.param(c.param);
    ASSERT_NE(param, nullptr);
    const double before = measured(c.measure, baseValues(e.instance, c.param).at(0));

    e.context->injector().move(o.x + x, o.y + y);
    settle(e);
    e.context->injector().setModifiers(p.shift ? platform::kModShift : 0u);
    e.context->injector().wheel(1.0);
    settle(e);
    const double up = measured(c.measure, baseValues(e.instance, c.param).at(0));
    e.context->injector().wheel(-1.0);
    e.context->injector().wheel(-1.0);
    settle(e);
    const double down = measured(c.measure, baseValues(e.instance, c.param).at(0));
    e.context->injector().setModifiers(0u);

    const double step = p.step * c.range;
    EXPECT_NEAR(up - before, step, 1e-6 * c.range) << "a notch up";
    EXPECT_NEAR(down - before, -step, 1e-6 * c.range) << "two notches down";
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Controls, MainWindowWheel, testing::ValuesIn(wheelCases()),
                         [](const testing::TestParamInfo<WheelCase>& i)
                         { return std::string(i.param.control.name) + i.param.precision.name; });

} // namespace
