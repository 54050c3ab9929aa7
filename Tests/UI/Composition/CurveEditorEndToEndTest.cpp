// The curve editor end to end on a real product instance: a band point dragged
// through the headless injector lands on the audio side, the response graph
// under the editor draws the new curve in the point's column, and a sine
// through the instance changes level by the peaking design's gain.
#include "DialogsFixture.h"
#include "MainWindowFixture.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Messages/CAudioInterfaceBase.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Params/CValueList.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace mainwindowtest;

constexpr double kRate = 48000.0;
// The main window's axes ("ui.mm-freq", "ui.mm-gain").
constexpr double kMinFreq = 20.0, kMaxFreq = 20000.0, kMinDb = -24.0, kMaxDb = 24.0;

double freqFraction(double hz)
{
    return std::log(hz / kMinFreq) / std::log(kMaxFreq / kMinFreq);
}
double dbFraction(double dB)
{
    return (dB - kMinDb) / (kMaxDb - kMinDb);
}

CControlSurface* curveEditor(Editor& e)
{
    return dynamic_cast<CControlSurface*>(e.find("ui.main-window.curve.plot.curve-editor"));
}

// The level (dB) of a sine at hz after the instance, by a least-squares fit of
// its sine and cosine parts over the last half, once the filter has settled.
double sineLevelDb(zuntest::ProductInstance& w, double hz)
{
    constexpr double kAmplitude = 0.25;
    const size_t n = size_t(kRate * 0.4);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = kAmplitude * std::sin(2 * M_PI * hz * double(i) / kRate);
    const std::vector<std::vector<double>> y = w.run(x, 256);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = n / 2; i < n; ++i)
    {
        const double s = std::sin(2 * M_PI * hz * double(i) / kRate);
        const double c = std::cos(2 * M_PI * hz * double(i) / kRate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[0][i] * s;
        yc += y[0][i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20 * std::log10(std::hypot(a, b) / kAmplitude);
}

// The response graph's own pixels: the window painted with the graph and
// without it, the curve editor hidden in both so its points cover nothing.
struct GraphPixels
{
    int width = 0, height = 0;
    std::vector<int> weight; // summed channel difference per pixel

    // The intensity-weighted row of the curve in column x, among rows y0..y1.
    double curveRow(int x, int y0, int y1) const
    {
        double sum = 0, sumY = 0;
        for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
        {
            const int v = weight[size_t(y) * size_t(width) + size_t(x)];
            sum += v;
            sumY += double(v) * y;
        }
        return sum > 0 ? sumY / sum : -1.0;
    }
};

GraphPixels graphPixels(Editor& e, CControlSurface* cs)
{
    auto* graph = e.as<CView>("ui.main-window.curve.plot.graph");
    EXPECT_NE(graph, nullptr);
    GraphPixels g;
    if (!graph)
        return g;
    EXPECT_EQ(chainText(cs->setAttrInt(CString("is-hidden"), 1, true)), "");
    EXPECT_EQ(chainText(e.mainView()->updateLayout()), "");
    const std::vector<uint32_t> with = e.paint(g.width, g.height);
    EXPECT_EQ(chainText(graph->setAttrInt(CString("is-hidden"), 1, true)), "");
    EXPECT_EQ(chainText(e.mainView()->updateLayout()), "");
    const std::vector<uint32_t> without = e.paint(g.width, g.height);
    EXPECT_EQ(chainText(graph->setAttrInt(CString("is-hidden"), 0, true)), "");
    EXPECT_EQ(chainText(cs->setAttrInt(CString("is-hidden"), 0, true)), "");
    EXPECT_EQ(chainText(e.mainView()->updateLayout()), "");
    g.weight.resize(with.size());
    for (size_t i = 0; i < with.size() && i < without.size(); ++i)
    {
        int d = 0;
        for (int k = 0; k < 3; ++k)
            d += std::abs(int((with[i] >> (8 * k)) & 255u) - int((without[i] >> (8 * k)) & 255u));
        g.weight[i] = d;
    }
    return g;
}

// A peaking band at 250 Hz, unity gain, one octave wide, selected.
// How many entries of the audio side's history are applied.
int appliedHistory(Editor& e)
{
    CObjArray<CString> names;
    int32_t position = 0;
    e.instance.interfaceBase()->getHistory(names, position);
    return position;
}

void onePeakingBand(zuntest::ProductInstance& w)
{
    w.set("eq.band-count", 1);
    setList(w, "eq.type", {1});
    setList(w, "eq.freq", {250});
    setList(w, "eq.gain", {1.0});
    setList(w, "eq.bw", {1.0});
    setList(w, "eq.band-sel", {1.0});
}

// The editor opened on one peaking band and settled; its curve editor, or null
// when it did not open.
CControlSurface* openOnOnePeakingBand(Editor& e, CLogLines& log)
{
    e.log = &log;
    e.before = onePeakingBand;
    const std::string error = e.open(1.0);
    EXPECT_EQ(error, "");
    if (!error.empty())
        return nullptr;
    settle(e);
    return curveEditor(e);
}

// Pressed on the band's point, moved in steps to where 1 kHz and +6 dB are on
// the axes and released: the audio side takes the band there, the graph draws
// its peak in the point's column at the closed-form centre gain, the curve's
// heights match what the instance does to sines, and a 1 kHz sine gains the
// design's centre gain.
TEST(CurveEditorEndToEnd, DraggedPeakingBandIsDrawnAndHeard)
{
    CLogLines log;
    Editor e;
    CControlSurface* cs = openOnOnePeakingBand(e, log);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const double before = sineLevelDb(e.instance, 1000);
    // A band at unity gain leaves 1 kHz alone.
    EXPECT_NEAR(before, 0.0, 0.01);

    const CAreaRect area = cs->lastTotalArea();
    const double* plot = cs->displayModel.plotRect;
    const CControlSurfaceDisplayPoint start = cs->displayModel.displayPoints[0];
    // The drag moves the value by the pointer's motion over the plot's size.
    const double dx = (freqFraction(1000) - freqFraction(250)) * plot[2];
    const double dy = -(dbFraction(6) - dbFraction(0)) * plot[3];
    const int historyBefore = appliedHistory(e);
    e.context->injector().move(start.pixelX, start.pixelY);
    e.context->injector().press(0);
    for (int step = 1; step <= 4; ++step)
    {
        e.context->injector().drag(start.pixelX + dx * step / 4, start.pixelY + dy * step / 4);
        settle(e);
        // The band follows the pointer while the button is still down, so the
        // user hears the drag as it goes, not only at the release.
        const std::vector<double> live = baseValues(e.instance, "eq.freq");
        ASSERT_EQ(live.size(), 1u);
        EXPECT_NEAR(std::log(live[0] / 250.0), std::log(1000.0 / 250.0) * step / 4, 0.02) << "step " << step;
    }
    e.context->injector().release(0);
    settle(e);
    // The live steps and the release make one entry to undo.
    EXPECT_EQ(appliedHistory(e), historyBefore + 1);

    const std::vector<double> freq = baseValues(e.instance, "eq.freq");
    const std::vector<double> gain = baseValues(e.instance, "eq.gain");
    ASSERT_EQ(freq.size(), 1u);
    ASSERT_EQ(gain.size(), 1u);
    EXPECT_NEAR(freq[0], 1000.0, 1e-6);
    EXPECT_NEAR(20 * std::log10(gain[0]), 6.0, 1e-6);
    EXPECT_EQ(baseValues(e.instance, "eq.type"), std::vector<double>{1.0});

    // The bell's centre gain is its design gain: the bilinear pre-warp of the
    // centre maps 1 kHz onto the analog centre exactly.
    const double designDb = 20 * std::log10(gain[0]);
    const double after = sineLevelDb(e.instance, 1000);
    EXPECT_NEAR(after - before, designDb, 0.01);

    // The drawn curve: rows are window pixels, the gain axis over the plot.
    const auto rowOf = [&](double dB)
    {
        return area.y + plot[1] + (1.0 - dbFraction(dB)) * plot[3];
    };
    const auto columnOf = [&](double hz)
    {
        return area.x + plot[0] + freqFraction(hz) * (plot[2] - 1.0);
    };
    const GraphPixels g = graphPixels(e, cs);
    ASSERT_GT(g.width, 0);
    // The point as the frame after the drag shows it.
    int pw = 0, ph = 0;
    e.savePng("curve-editor-dragged-peak", pw, ph);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const CControlSurfaceDisplayPoint point = cs->displayModel.displayPoints[0];
    EXPECT_NEAR(point.pixelX, columnOf(1000), 0.5 + 1e-9);
    EXPECT_NEAR(point.pixelY, rowOf(6), 0.5 + 1e-9);
    // Rows clear of the zero line (0 dB) and of the plot's top.
    const int top = int(std::lround(area.y + plot[1])) + 1;
    const int clear = int(std::lround(rowOf(0.5)));
    // The peak: the highest drawn row, and its column as the middle of the
    // columns that reach within half a pixel of it.
    int peakX = -1;
    double peakRow = 1e9;
    std::vector<double> rows(size_t(g.width), -1.0);
    for (int x = int(columnOf(200)); x <= int(columnOf(5000)); ++x)
    {
        rows[size_t(x)] = g.curveRow(x, top, clear);
        if (rows[size_t(x)] >= 0 && rows[size_t(x)] < peakRow)
        {
            peakRow = rows[size_t(x)];
            peakX = x;
        }
    }
    ASSERT_GE(peakX, 0) << "no curve above the zero line";
    int left = peakX, right = peakX;
    while (left > 0 && rows[size_t(left - 1)] >= 0 && rows[size_t(left - 1)] < peakRow + 0.5)
        --left;
    while (right + 1 < g.width && rows[size_t(right + 1)] >= 0 && rows[size_t(right + 1)] < peakRow + 0.5)
        ++right;
    EXPECT_NEAR(0.5 * (left + right), point.pixelX, 1.0) << "peak columns " << left << ".." << right;
    EXPECT_NEAR(peakRow, rowOf(designDb), 1.0);
    EXPECT_NEAR(peakRow, point.pixelY, 1.0) << "the point sits on the peak";

    // Elsewhere the curve stands at the instance's own gain for a sine there.
    for (const double hz : {500.0, 707.0, 850.0, 1200.0, 1414.0, 2000.0})
    {
        const double dB = sineLevelDb(e.instance, hz);
        const int x = int(std::lround(columnOf(hz)));
        EXPECT_NEAR(g.curveRow(x, top, clear), rowOf(dB), 1.0) << hz << " Hz, " << dB << " dB";
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The plot's hint promises that a double click on empty space adds a band:
// the band lands on the audio side where the pointer was, and a single click
// adds nothing.
TEST(CurveEditorEndToEnd, DoubleClickOnEmptyPlotAddsABand)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 0);
    const CAreaRect area = cs->lastTotalArea();
    const double* plot = cs->displayModel.plotRect;
    const double x = area.x + plot[0] + freqFraction(1000) * plot[2];
    const double y = area.y + plot[1] + (1.0 - dbFraction(6)) * plot[3];
    const auto bands = [&]
    {
        const std::vector<double> count = baseValues(e.instance, "eq.band-count");
        return count.empty() ? -1.0 : count[0];
    };
    ASSERT_EQ(bands(), 0.0);
    e.context->injector().move(x, y);
    e.context->injector().click(0);
    settle(e);
    EXPECT_EQ(bands(), 0.0) << "a single click added a band";
    // Settling let the double-click time pass: two more clicks are one double click.
    e.context->injector().click(0);
    e.context->injector().click(0);
    settle(e);
    ASSERT_EQ(bands(), 1.0);
    const std::vector<double> freq = baseValues(e.instance, "eq.freq");
    const std::vector<double> gain = baseValues(e.instance, "eq.gain");
    ASSERT_FALSE(freq.empty());
    ASSERT_FALSE(gain.empty());
    // Within a pixel of the pointer on either axis.
    EXPECT_NEAR(freqFraction(freq[0]), freqFraction(1000), 1.0 / plot[2]);
    EXPECT_NEAR(dbFraction(20 * std::log10(gain[0])), dbFraction(6), 1.0 / plot[3]);
    EXPECT_EQ(cs->displayModel.displayPoints.count(), 1);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The mean colour of the painted square of side 2r+1 around (x, y).
std::array<double, 3> meanColour(const std::vector<uint32_t>& pixels, int w, int h, int x, int y, int r)
{
    std::array<double, 3> sum{0, 0, 0};
    int n = 0;
    for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++n)
            for (int k = 0; k < 3; ++k)
                sum[size_t(k)] += double((pixels[size_t(yy) * size_t(w) + size_t(xx)] >> (8 * k)) & 255u);
    for (double& v : sum)
        v /= std::max(n, 1);
    return sum;
}

double colourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// A double click on a band's point switches the band off, and the user sees
// it: the point takes the switched-off colour, and with no band left on the
// curve lies flat on 0 dB instead of vanishing. A second double click brings
// the band and its colour back.
TEST(CurveEditorEndToEnd, DoubleClickedBandShowsOffAndTheCurveLiesFlat)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 1);
        setList(w, "eq.type", {1});
        setList(w, "eq.freq", {1000});
        setList(w, "eq.gain", {2.0});
        setList(w, "eq.bw", {1.0});
        setList(w, "eq.band-sel", {1.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const CAreaRect area = cs->lastTotalArea();
    const double* plot = cs->displayModel.plotRect;
    const auto rowOf = [&](double dB)
    {
        return area.y + plot[1] + (1.0 - dbFraction(dB)) * plot[3];
    };
    const auto columnOf = [&](double hz)
    {
        return int(std::lround(area.x + plot[0] + freqFraction(hz) * (plot[2] - 1.0)));
    };
    const int top = int(std::lround(area.y + plot[1])) + 1;
    const int bottom = int(std::lround(area.y + plot[1] + plot[3])) - 2;
    const CControlSurfaceDisplayPoint on = cs->displayModel.displayPoints[0];
    const std::string onName = str(on.colorName);
    int w = 0, h = 0;
    const std::vector<uint32_t> onPixels = e.paint(w, h);
    const std::array<double, 3> onColour = meanColour(onPixels, w, h, on.pixelX, on.pixelY, 2);

    const auto doubleClickPoint = [&]
    {
        const CControlSurfaceDisplayPoint p = cs->displayModel.displayPoints[0];
        e.context->injector().move(p.pixelX, p.pixelY);
        e.context->injector().click(0);
        e.context->injector().click(0);
        settle(e);
        // Away from the point, so the hover colour does not stand in for the band's.
        e.context->injector().move(area.x + plot[0] + 4, area.y + plot[1] + 4);
        settle(e);
    };
    doubleClickPoint();
    ASSERT_EQ(baseValues(e.instance, "eq.type"), std::vector<double>{0.0}) << "the band is still on";
    // The frame the user sees next.
    const std::vector<uint32_t> offPixels = e.paint(w, h);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const CControlSurfaceDisplayPoint off = cs->displayModel.displayPoints[0];
    EXPECT_TRUE(off.isBandOff);
    EXPECT_NE(str(off.colorName), onName) << "the switched-off band keeps its colour";
    EXPECT_GT(colourDistance(meanColour(offPixels, w, h, off.pixelX, off.pixelY, 2), onColour), 60.0)
        << "the switched-off point is painted as it was";
    // No band is on: the graph draws a flat line on 0 dB over the whole plot.
    const GraphPixels g = graphPixels(e, cs);
    ASSERT_GT(g.width, 0);
    for (const double hz : {30.0, 200.0, 1000.0, 5000.0, 15000.0})
        EXPECT_NEAR(g.curveRow(columnOf(hz), top, bottom), rowOf(0.0), 1.0) << hz << " Hz";

    doubleClickPoint();
    EXPECT_EQ(baseValues(e.instance, "eq.type"), std::vector<double>{1.0});
    e.paint(w, h);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    EXPECT_FALSE(cs->displayModel.displayPoints[0].isBandOff);
    EXPECT_EQ(str(cs->displayModel.displayPoints[0].colorName), onName);
    // The bell is back: the curve stands at its gain over its centre.
    const GraphPixels back = graphPixels(e, cs);
    EXPECT_NEAR(back.curveRow(columnOf(1000), top, bottom), rowOf(20 * std::log10(2.0)), 1.5);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// Each band of a full set keeps a colour of its own kind, none of them the
// switched-off one, and bands eight apart share one.
TEST(CurveEditorEndToEnd, EveryBandOnHasABandColour)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        constexpr int kBands = 24;
        w.set("eq.band-count", kBands);
        std::vector<double> type(kBands, 1.0), freq, gain(kBands, 1.0), bw(kBands, 1.0), sel(kBands, 0.0);
        for (int i = 0; i < kBands; ++i)
            freq.push_back(30.0 * std::pow(2.0, i * 0.4));
        setList(w, "eq.type", type);
        setList(w, "eq.freq", freq);
        setList(w, "eq.gain", gain);
        setList(w, "eq.bw", bw);
        setList(w, "eq.band-sel", sel);
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 24);
    std::vector<std::string> names(24);
    for (int k = 0; k < 24; ++k)
    {
        const CControlSurfaceDisplayPoint& d = cs->displayModel.displayPoints[k];
        ASSERT_GE(d.ref.point, 0);
        ASSERT_LT(d.ref.point, 24);
        names[size_t(d.ref.point)] = str(d.colorName);
        EXPECT_FALSE(d.isBandOff);
    }
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ(names[size_t(i)].rfind("Band", 0), 0u) << "band " << i + 1 << ": " << names[size_t(i)];
        EXPECT_NE(names[size_t(i)], "BandOff") << "band " << i + 1;
        if (i >= 8)
            EXPECT_EQ(names[size_t(i)], names[size_t(i - 8)]) << "band " << i + 1;
        else if (i > 0)
            EXPECT_NE(names[size_t(i)], names[size_t(i - 1)]) << "band " << i + 1;
    }
}

// In glued mode a band's point sits on the drawn sum: with a second band
// beside it the sum at the first band's centre is not its own gain, and the
// point follows the sum there. No band is selected, so no band curve of its
// own is drawn over the sum.
TEST(CurveEditorEndToEnd, GluedPointSitsOnTheDrawnSum)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 2);
        setList(w, "eq.type", {1, 1});
        setList(w, "eq.freq", {1000, 1600});
        setList(w, "eq.gain", {2.0, 2.0});
        setList(w, "eq.bw", {1.0, 1.0});
        setList(w, "eq.band-sel", {0.0, 0.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 2);
    const int unglued = cs->displayModel.displayPoints[0].pixelY;
    // The window's glued layout: the graph draws the bands on the sum and the
    // editor puts the points on the curves the graph drew last.
    auto* graph = e.as<CView>("ui.main-window.curve.plot.graph");
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(chainText(graph->setAttrInt(CString("is-glued-mode"), 1, true)), "");
    ASSERT_EQ(chainText(cs->setAttrInt(CString("is-glued-mode"), 1, true)), "");
    int pw = 0, ph = 0;
    e.paint(pw, ph);
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    settle(e);
    e.savePng("curve-editor-glued", pw, ph);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 2);
    const CControlSurfaceDisplayPoint point = cs->displayModel.displayPoints[0];

    const CAreaRect area = cs->lastTotalArea();
    const GraphPixels g = graphPixels(e, cs);
    ASSERT_GT(g.width, 0);
    const int top = int(std::lround(area.y + cs->displayModel.plotRect[1])) + 1;
    const int clear = int(std::lround(area.y + cs->displayModel.plotRect[1] +
                                      (1.0 - dbFraction(0.5)) * cs->displayModel.plotRect[3]));
    const double sumRow = g.curveRow(point.pixelX, top, clear);
    ASSERT_GE(sumRow, 0.0);
    // The neighbour lifts the sum well above the band's own gain there.
    EXPECT_LT(sumRow, unglued - 3.0);
    EXPECT_NEAR(point.pixelY, sumRow, 1.0);
}

// \name The band type popup

// The band types' names as the audio side defines them, in value order.
std::vector<std::string> typeNames(Editor& e)
{
    std::vector<std::string> names;
    CAudioParam* p = e.instance.param("eq.type");
    if (!p || !p->info())
        return names;
    const CObjArray<CString>& states = p->info()->stateNames;
    for (int i = 0; i < states.count(); ++i)
    {
        const std::string text = str(states[i]);
        names.push_back(text.substr(0, text.find('|')));
    }
    return names;
}

// The curve editor's popup tag, as the document names it.
std::string typePopupTag(CControlSurface* cs)
{
    return str(cs->getAttrString("popup-list-tag"));
}

// A right click on the band's point, then the timers.
void rightClickBand(Editor& e, CControlSurface* cs, int band)
{
    ASSERT_LT(band, cs->displayModel.displayPoints.count());
    const CControlSurfaceDisplayPoint& p = cs->displayModel.displayPoints[band];
    const platform::CPoint o = e.platformView()->screenOrigin();
    e.context->injector().move(o.x + p.pixelX, o.y + p.pixelY);
    e.context->injector().click(1);
    settle(e);
}

// The list's items before the types: the editor takes the second last of them
// as removing the band.
int leadingItems(CControlSurface* cs)
{
    auto* list = dynamic_cast<CValueList*>(cs->findObject(cs->layer(0)->filterModeValueList));
    return list ? list->headCount() : -1;
}

// A right click on a band's point opens the type list there: every type by
// name after the leading items, the band's own type marked, on the panel.
TEST(CurveEditorTypePopup, RightClickOnABandOpensTheTypeList)
{
    CLogLines log;
    Editor e;
    CControlSurface* cs = openOnOnePeakingBand(e, log);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const std::string tag = typePopupTag(cs);
    ASSERT_FALSE(tag.empty());
    rightClickBand(e, cs, 0);
    CView* popup = openWindowOf(e, tag.c_str());
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(chainText(popup->updateLayout()), "");
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    list->wrapper()->update();
    std::vector<std::string> shown;
    for (int i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
        shown.push_back(str(list->wrapper()->paragraph(i).text));
    const int head = leadingItems(cs);
    ASSERT_GE(head, 2);
    const std::vector<std::string> names = typeNames(e);
    ASSERT_EQ(names.size(), 12u);
    ASSERT_EQ(shown.size(), size_t(head) + names.size());
    EXPECT_EQ(std::vector<std::string>(shown.begin() + head, shown.end()), names);
    // The removal can be chosen; the band's type (1) starts marked.
    EXPECT_FALSE(list->wrapper()->paragraph(head - 2).disabled);
    EXPECT_EQ(list->getAttrInt("selected-paragraph"), head + 1);

    // Its top left corner at the point, within the window's rounding.
    CWindowRenderer* r = dialogtest::rendererOf(popup);
    ASSERT_NE(r, nullptr);
    const platform::CPoint at =
        static_cast<platform::CHeadlessView*>(r->contentView()->platformView())->screenOrigin();
    const platform::CPoint o = e.platformView()->screenOrigin();
    const CControlSurfaceDisplayPoint& point = cs->displayModel.displayPoints[0];
    EXPECT_NEAR(at.x, o.x + point.pixelX, 2.0);
    EXPECT_NEAR(at.y, o.y + point.pixelY, 2.0);
    dialogtest::savePng(popup, "curve-editor-type-popup");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

struct TypeChoiceCase
{
    const char* name;
    int type; // the type chosen; -1: the removal
    std::vector<double> typesAfter;
    double bandsAfter;
};

const TypeChoiceCase kTypeChoices[] = {
    {"HiShelf", 3, {3.0}, 1.0},
    {"Notch", 8, {8.0}, 1.0},
    {"Off", 0, {0.0}, 1.0},
    {"Remove", -1, {}, 0.0},
};

class CurveEditorTypeChoice : public testing::TestWithParam<TypeChoiceCase>
{
};

// The chosen line reaches the audio side as the band's type, or removes it.
TEST_P(CurveEditorTypeChoice, TheChosenLineSetsTheBandsTypeOrRemovesIt)
{
    const TypeChoiceCase c = GetParam();
    CLogLines log;
    Editor e;
    CControlSurface* cs = openOnOnePeakingBand(e, log);
    ASSERT_NE(cs, nullptr);
    rightClickBand(e, cs, 0);
    const int head = leadingItems(cs);
    ASSERT_GE(head, 2);
    std::vector<std::string> shown;
    chooseInOpenPopupList(e, typePopupTag(cs).c_str(), c.type < 0 ? head - 2 : head + c.type, &shown);
    EXPECT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{c.bandsAfter});
    std::vector<double> types = baseValues(e.instance, "eq.type");
    types.resize(size_t(c.bandsAfter));
    EXPECT_EQ(types, c.typesAfter);
    // The points on show follow at the next frame.
    int pw = 0, ph = 0;
    e.paint(pw, ph);
    EXPECT_EQ(cs->displayModel.displayPoints.count(), int(c.bandsAfter));
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Choices, CurveEditorTypeChoice, testing::ValuesIn(kTypeChoices),
                         [](const testing::TestParamInfo<TypeChoiceCase>& info)
                         { return std::string(info.param.name); });

struct AddedTypeCase
{
    const char* name;
    double hz;
    const char* type; // by name
};

const AddedTypeCase kAddedTypes[] = {
    {"Low", 50.0, "Lo-shelf"},
    {"Middle", 1000.0, "Peaking"},
    {"High", 12000.0, "Hi-shelf"},
};

class CurveEditorAddedType : public testing::TestWithParam<AddedTypeCase>
{
};

// A band added by a double click sounds at once: a shelf at either end, a bell
// between.
TEST_P(CurveEditorAddedType, ADoubleClickedBandGetsATypeByItsFrequency)
{
    const AddedTypeCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    const CAreaRect area = cs->lastTotalArea();
    const double* plot = cs->displayModel.plotRect;
    const platform::CPoint o = e.platformView()->screenOrigin();
    e.context->injector().move(o.x + area.x + plot[0] + freqFraction(c.hz) * plot[2],
                               o.y + area.y + plot[1] + (1.0 - dbFraction(3)) * plot[3]);
    e.context->injector().click(0);
    e.context->injector().click(0);
    settle(e);
    ASSERT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{1.0});
    const std::vector<double> types = baseValues(e.instance, "eq.type");
    const std::vector<std::string> names = typeNames(e);
    ASSERT_FALSE(types.empty());
    ASSERT_GE(types[0], 0.0);
    ASSERT_LT(types[0], double(names.size()));
    EXPECT_EQ(names[size_t(types[0])], c.type);
}

INSTANTIATE_TEST_SUITE_P(Positions, CurveEditorAddedType, testing::ValuesIn(kAddedTypes),
                         [](const testing::TestParamInfo<AddedTypeCase>& info)
                         { return std::string(info.param.name); });

// \name CSV curve files

struct CsvFileCase
{
    const char* name;
    const char* event;   // what the file dialog's answer runs
    const char* file;    // below the test's folder
    const char* content; // null: no such file
    const char* title;   // of the error window; empty: none opens
    double bandsAfter;
    const char* cause; // part of the error window's message beside the file's name
};

// A band row of the table (frequency, gain, bandwidth, dynamics, type).
std::string bandRows(int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += std::to_string(100 + 100 * i) + ";2;1;0;Peaking\n";
    return r;
}

const std::string kTwoBands = bandRows(2);
// One more band than the editor holds (24).
const std::string kTooManyBands = bandRows(25);

const CsvFileCase kCsvFiles[] = {
    {"GoodImport", "perform-csv-load", "two.csv", kTwoBands.c_str(), "", 2.0, ""},
    {"MissingFile", "perform-csv-load", "missing.csv", nullptr, "Curve not imported", 1.0,
     "could not be imported"},
    {"TooManyBands", "perform-csv-load", "many.csv", kTooManyBands.c_str(), "Curve not imported", 1.0,
     "holds 25 bands; the editor takes at most 24"},
    {"NoValidRow", "perform-csv-load", "none.csv", "freq;gain;bw\nabc;1;1\n", "Curve not imported", 1.0,
     "no row of frequency, gain and width"},
    {"UnwritableFolder", "perform-csv-save", "no-folder/out.csv", nullptr, "Curve not exported", 1.0,
     "could not be written"},
};

class CurveEditorCsvFile : public testing::TestWithParam<CsvFileCase>
{
};

// A CSV file the editor cannot read or write leaves the bands as they were and
// opens the error window; a good one loads without it.
TEST_P(CurveEditorCsvFile, ABadFileOpensTheErrorWindowAndKeepsTheBands)
{
    const CsvFileCase c = GetParam();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("curve-csv-" + std::to_string(getpid()) + "-" + c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (c.content)
        std::ofstream(folder / c.file) << c.content;

    Editor e;
    e.before = onePeakingBand;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    const std::vector<double> freqBefore = baseValues(e.instance, "eq.freq");

    CAttrMap args;
    args[CString("path")].setText(CString((folder.string() + "/").c_str()));
    args[CString("filename")].setText(CString(c.file));
    EXPECT_EQ(zuntest::chainText(cs->runEvent(CString(c.event), args)), "");
    settle(e);

    CView* error = openWindowOf(e, "error-popup");
    if (*c.title == 0)
    {
        EXPECT_EQ(error, nullptr);
    }
    else
    {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")), c.title);
        EXPECT_EQ(baseValues(e.instance, "eq.freq"), freqBefore);
        // The message names the file and why it was refused.
        const std::string message =
            str(error->findObject(CString(".message"))->getAttrString("title-message"));
        const std::string name = std::filesystem::path(c.file).filename().string();
        EXPECT_NE(message.find("\"" + name + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        // Its Close button closes it.
        auto* close = dynamic_cast<CView*>(error->findObject(CString(".message.buttons.close")));
        ASSERT_NE(close, nullptr);
        auto* r = dynamic_cast<CWindowRenderer*>(error->findObject(error->getAttrString("window")));
        ASSERT_NE(r, nullptr);
        const platform::CPoint o =
            static_cast<platform::CHeadlessView*>(r->contentView()->platformView())->screenOrigin();
        const CAreaRect& a = close->viewArea()->totalArea();
        e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
        e.context->injector().click(0);
        settle(e);
        EXPECT_EQ(openWindowOf(e, "error-popup"), nullptr) << "Close left the error window open";
    }
    EXPECT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{c.bandsAfter});
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, CurveEditorCsvFile, testing::ValuesIn(kCsvFiles),
                         [](const testing::TestParamInfo<CsvFileCase>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

struct ImportSelectionCase
{
    const char* name;
    int bandsBefore;
    double selectedBefore; // "eq.band-sel": the band's number, 0 for none
    double selectedAfter;
    const char* freqShown; // the band panel's frequency read-out after the import
};

const ImportSelectionCase kImportSelections[] = {
    {"NoneSelectedTakesTheFirst", 0, 0.0, 1.0, "100"},
    {"ASelectedBandThatStaysIsKept", 3, 2.0, 2.0, "200"},
    {"ASelectedBandThatGoesGivesTheFirst", 5, 5.0, 1.0, "100"},
};

class CurveEditorCsvImportSelection : public testing::TestWithParam<ImportSelectionCase>
{
};

// After a CSV import the band panel shows a band's values: the selected band
// when it is still there, else the first imported one.
TEST_P(CurveEditorCsvImportSelection, TheBandPanelShowsAnImportedBand)
{
    const ImportSelectionCase c = GetParam();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("curve-csv-sel-" + std::to_string(getpid()) + "-" + c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "three.csv") << bandRows(3);

    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [&c](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", c.bandsBefore);
        if (c.bandsBefore > 0)
        {
            std::vector<double> freq;
            for (int i = 0; i < c.bandsBefore; ++i)
                freq.push_back(1000.0 + 500.0 * i);
            setList(w, "eq.freq", freq);
            setList(w, "eq.type", std::vector<double>(size_t(c.bandsBefore), 1.0));
        }
        setList(w, "eq.band-sel", {c.selectedBefore});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    ASSERT_NE(cs, nullptr);
    auto* freq = e.as<CView>("ui.main-window.bottom.pages.band.freq.readout");
    ASSERT_NE(freq, nullptr);

    CAttrMap args;
    args[CString("path")].setText(CString((folder.string() + "/").c_str()));
    args[CString("filename")].setText(CString("three.csv"));
    EXPECT_EQ(zuntest::chainText(cs->runEvent(CString("perform-csv-load"), args)), "");
    settle(e);
    ASSERT_EQ(baseValues(e.instance, "eq.band-count"), std::vector<double>{3.0});
    const std::vector<double> selected = baseValues(e.instance, "eq.band-sel");
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected[0], c.selectedAfter);
    EXPECT_EQ(str(freq->getAttrString("title")), c.freqShown);
    EXPECT_TRUE(log.faults().empty()) << log.all();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, CurveEditorCsvImportSelection, testing::ValuesIn(kImportSelections),
                         [](const testing::TestParamInfo<ImportSelectionCase>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

// With no band selected the band panel's controls have no values: its value
// row says how to pick one, and the words go once a band is picked.
TEST(CurveEditorEndToEnd, TheBandPanelSaysHowToPickABandWhileNoneIsSelected)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        onePeakingBand(w);
        setList(w, "eq.band-sel", {0.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    CControlSurface* cs = curveEditor(e);
    auto* hint = e.as<CView>("ui.main-window.bottom.pages.band.none-selected");
    auto* freq = e.as<CView>("ui.main-window.bottom.pages.band.freq.readout");
    ASSERT_TRUE(cs && hint && freq);
    EXPECT_TRUE(hint->viewArea()->isVisible()) << "no word while no band is selected";
    EXPECT_EQ(str(freq->getAttrString("title")), "");
    // Its words lie over the value row, clear of the panel's buttons.
    const CAreaRect h = hint->viewArea()->totalArea();
    const CAreaRect f = freq->viewArea()->totalArea();
    EXPECT_NEAR(h.y + h.height, f.y + f.height, 6.0);
    for (const char* button :
         {"ui.main-window.bottom.pages.band.switches.sc", "ui.main-window.bottom.pages.band.switches.solo"})
    {
        auto* b = e.as<CView>(button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_LE(h.x + h.width, b->viewArea()->totalArea().x + 0.5) << button;
    }

    ASSERT_EQ(cs->displayModel.displayPoints.count(), 1);
    const CControlSurfaceDisplayPoint p = cs->displayModel.displayPoints[0];
    e.context->injector().move(p.pixelX, p.pixelY);
    e.context->injector().click(0);
    settle(e);
    ASSERT_EQ(baseValues(e.instance, "eq.band-sel"), std::vector<double>{1.0}) << "the click picked no band";
    EXPECT_FALSE(hint->viewArea()->isVisible()) << "the words stay over the picked band's values";
    EXPECT_EQ(str(freq->getAttrString("title")), "250");
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

} // namespace
