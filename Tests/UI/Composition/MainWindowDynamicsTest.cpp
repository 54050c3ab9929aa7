// The curve area draws what a band's dynamics do: a tone through a dynamic band
// of a real product instance, with the editor open and ticking at the display
// rate, and the drawn sum at the tone's frequency against the gain measured on
// the instance's output.
#include "MainWindowFixture.h"

#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace mainwindowtest;

constexpr double kRate = 48000.0, kFreq = 1000.0;
constexpr double kStaticDb = 3.0, kRangeDb = -12.0;
// One display tick: two blocks of 512 samples, about 47 frames a second.
constexpr int kBlock = 512, kBlocksPerTick = 2;

// A peaking band at 1 kHz, +3 dB, one octave wide, that cuts up to 12 dB more
// once its level passes -40 dB.
void oneDynamicBand(zuntest::ProductInstance& w)
{
    w.set("eq.band-count", 1);
    setList(w, "eq.type", {1});
    setList(w, "eq.freq", {kFreq});
    setList(w, "eq.gain", {std::pow(10.0, kStaticDb / 20)});
    setList(w, "eq.bw", {1.0});
    setList(w, "eq.dyn", {std::pow(10.0, kRangeDb / 20)});
    setList(w, "eq.dyn-threshold", {-40.0});
}

struct DynamicsRun
{
    Editor& e;
    CAudioInterfaceClient* client;
    CFilterResponse* response;
    CGraph* graph;
    std::vector<std::vector<double>> in{2, std::vector<double>(kBlock)};
    std::vector<std::vector<double>> out{2, std::vector<double>(kBlock)};
    long long n = 0;
    double inSquares = 0.0, outSquares = 0.0;

    // One tick: the tone at amplitude a through the instance, then what the
    // editor does in that time: ask for frames, let its clock and timers run,
    // take the answers. Returns the output gain measured over the tick (dB).
    double tick(double a)
    {
        inSquares = outSquares = 0.0;
        for (int b = 0; b < kBlocksPerTick; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++n)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    a * std::sin(2.0 * std::numbers::pi * kFreq * double(n) / kRate);
            e.instance.block(in, out, 0, kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                inSquares += in[0][size_t(i)] * in[0][size_t(i)];
                outSquares += out[0][size_t(i)] * out[0][size_t(i)];
            }
        }
        client->requestVizData(kRate / (kBlock * kBlocksPerTick));
        e.context->manualClock().advanceSeconds(kBlock * kBlocksPerTick / kRate);
        e.context->manualLoop().pump();
        e.deliver();
        return 10.0 * std::log10(outSquares / inSquares);
    }

    // The grid point of the tone's frequency (where the model puts the band's
    // exact value).
    int32_t column() const
    {
        const double low = response->gridLowFrequency(), high = response->gridHighFrequency();
        return int32_t(std::lround(double(response->gridPointCount() - 1) * std::log(kFreq / low) /
                                   std::log(high / low)));
    }
    // The model's sum at the tone.
    double sumDb() const
    {
        const CArray<double>* sum = response->getSummary(false);
        EXPECT_NE(sum, nullptr);
        const int32_t k = column();
        return sum && k >= 0 && k < sum->count() ? (*sum)[k] : 1e9;
    }
    // The sum as the graph draws it: its pixel row at the tone turned back into dB.
    double drawnSumDb() const
    {
        EXPECT_EQ(chainText(graph->rebuildCurves()), "");
        const CGraphCurve* sum = nullptr;
        for (int i = 0; i < graph->curves.count(); ++i)
            if (graph->curves[i].kind == CGraphCurve::kSum)
                sum = &graph->curves[i];
        EXPECT_NE(sum, nullptr);
        auto* gain = e.as<CMinMax>("ui.mm-gain");
        EXPECT_NE(gain, nullptr);
        const int32_t k = column();
        if (!sum || !gain || k < 0 || k >= sum->pointCount())
            return 1e9;
        const CAreaRect& content = graph->viewArea()->totalArea();
        const CAreaRect& visible = graph->viewArea()->clipArea();
        const double top = graph->areaY - (visible.y - content.y);
        const double y = sum->points[2 * k + 1];
        return gain->minValue() + (1.0 - (y - top) / content.height) * (gain->maxValue() - gain->minValue());
    }
};

TEST(MainWindowDynamics, TheDrawnSumFollowsTheGainTheDynamicBandApplies)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = oneDynamicBand;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* response = e.as<CFilterResponse>("ui.main-window.filter-response");
    auto* graph = e.as<CGraph>("ui.main-window.curve.plot.graph");
    auto* listener = e.as<CLevelMeterListener>("ui.main-window.filter-response.dynamics");
    auto* client = e.as<CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(response, nullptr);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(response->hasDynamicsModel());
    DynamicsRun run{e, client, response, graph};

    // Idle: a tone 40 dB under the threshold. The dynamics report, but apply
    // nothing: the drawn sum is the static curve, +3 dB at the band.
    double measured = 0.0;
    for (int t = 0; t < 40; ++t)
        measured = run.tick(1e-4);
    ASSERT_EQ(listener->bandCount(), 1) << log.all();
    ASSERT_TRUE(listener->bandHasData[0]) << "the band's dynamics reached the editor";
    EXPECT_NEAR(listener->bandValue[0], 1.0, 1e-3) << "idle dynamics apply no gain";
    const CArray<double>* band = response->getCurve(0);
    ASSERT_NE(band, nullptr);
    EXPECT_NEAR(run.sumDb(), (*band)[run.column()], 1e-6) << "idle: the sum is the static curve";
    EXPECT_NEAR(run.sumDb(), kStaticDb, 0.05);
    EXPECT_NEAR(measured, kStaticDb, 0.1) << "the instance's own idle gain";
    EXPECT_NEAR(run.drawnSumDb(), measured, 0.5);
    int w = 0, h = 0;
    e.savePng("main-window-dynamics-idle", w, h);

    // Loud: the tone 31 dB over the threshold. From 100 ms after its onset on,
    // every tick's drawn sum is the gain the instance applied in that tick.
    const double tickSeconds = kBlock * kBlocksPerTick / kRate;
    double lowest = kStaticDb;
    for (int t = 1; t <= 50; ++t)
    {
        measured = run.tick(0.5);
        lowest = std::min(lowest, measured);
        if (double(t) * tickSeconds < 0.1)
            continue;
        SCOPED_TRACE("tick " + std::to_string(t) + ", " + std::to_string(t * tickSeconds * 1000) + " ms");
        EXPECT_NEAR(run.sumDb(), measured, 0.5);
        EXPECT_NEAR(run.drawnSumDb(), measured, 0.5);
    }
    // The dynamics did act, by most of their range.
    EXPECT_LT(lowest, kStaticDb - 4.0);
    EXPECT_LT(listener->bandValue[0], 0.5);
    // The band's own curve moved with it (a single band: it is the sum).
    const CArray<double>* shown = response->getDisplayCurve(0);
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR((*shown)[run.column()], measured, 0.5);
    e.savePng("main-window-dynamics-active", w, h);

    // Quiet again: the release brings the gain and the drawing back.
    for (int t = 0; t < 60; ++t)
        measured = run.tick(1e-4);
    EXPECT_NEAR(measured, kStaticDb, 0.1);
    EXPECT_NEAR(run.drawnSumDb(), kStaticDb, 0.5);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

} // namespace
