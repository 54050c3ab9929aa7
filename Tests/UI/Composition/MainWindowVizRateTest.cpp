// How much of the audio side's analysis the main window shows: noise through a
// real product instance at the pace of the editor's fake clock, with nothing but
// the document's own timers taking the audio side's data over. Each frame the
// analyser makes (one per hop of its default block) must reach the spectrum
// while the display runs faster than the hops, each display frame must bring
// the meters a new reading, and the frames shown follow the display rate.
#include "MainWindowFixture.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Windows/CWindowContentView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace mainwindowtest;

constexpr double kRate = 48000.0;
// The analyser's default block of 2048 points at half overlap.
constexpr double kHop = 1024.0;
// The clock and the audio go forward together a millisecond at a time.
constexpr int kStepSamples = 48;
constexpr double kSeconds = 2.0;

struct Counts
{
    int spectra = 0;  // distinct analyser frames the spectrum held after a step
    int readings = 0; // steps after which the input meter had taken a new frame
    int shown = 0;    // steps whose render pass put pixels on the surface
};

Counts run(Editor& e, CSpectrum& spectrum, CLevelMeterListener& meter)
{
    std::vector<std::vector<double>> in(2, std::vector<double>(kStepSamples));
    std::vector<std::vector<double>> out(2, std::vector<double>(kStepSamples));
    uint32_t seed = 12345;
    const auto noise = [&]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24) - 0.5) * 0.5;
    };
    Counts c;
    std::set<double> times;
    double lastReading = -1.0;
    const int steps = int(kSeconds * kRate / kStepSamples);
    for (int step = 0; step < steps; ++step)
    {
        for (int i = 0; i < kStepSamples; ++i)
        {
            in[0][size_t(i)] = noise();
            in[1][size_t(i)] = noise();
        }
        e.instance.block(in, out, 0, kStepSamples);
        const int32_t painted = e.renderer->paintCount();
        e.context->manualClock().advanceSeconds(double(kStepSamples) / kRate);
        e.context->manualLoop().pump();
        CSpectrumCurve& curve = spectrum.curve(0);
        if (curve.frames.count() > 0 && curve.hasFrame.size() > 0 && curve.hasFrame.data()[0])
            times.insert(curve.frames[0].time);
        if (!meter.channelTime.empty() && meter.channelTime[0] != lastReading)
        {
            lastReading = meter.channelTime[0];
            ++c.readings;
        }
        if (e.renderer->paintCount() != painted && e.renderer->lastPresentedPixels() > 0)
            ++c.shown;
    }
    c.spectra = int(times.size());
    return c;
}

// Display rates the settings offer. Per row: the rate the document's timers
// run at, and what that lets through: every analyser frame while display
// frames come more often than hops, one per display frame otherwise.
TEST(MainWindowVizRate, EveryAnalyserFrameAndAReadingPerDisplayFrame)
{
    for (const double fps : {60.0, 30.0, 120.0})
    {
        SCOPED_TRACE(fps);
        Editor e;
        ASSERT_EQ(e.open(1.0), "");
        CObject* rate = e.find("ui.global-data.frames-per-second");
        ASSERT_NE(rate, nullptr);
        ASSERT_EQ(chainText(rate->setAttrDouble(CString("frames-per-second"), fps, true)), "");
        settle(e);
        auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
        ASSERT_NE(container, nullptr);
        CSpectrum* spectrum = container->mainSlot().primary;
        ASSERT_NE(spectrum, nullptr);
        auto* meter = e.as<CLevelMeterListener>("ui.main-window.meters.well-in.meter-in.listener");
        ASSERT_NE(meter, nullptr);
        // Each render pass presents what it drew at once, as on X11.
        auto* surface = dynamic_cast<platform::CHeadlessSurface*>(&e.platformView()->surface());
        ASSERT_NE(surface, nullptr);
        surface->setPresentsOnCall(true);
        // A first run for the rate estimate and the analyser to settle in.
        run(e, *spectrum, *meter);
        const Counts c = run(e, *spectrum, *meter);

        const double displayFrames = fps * kSeconds;
        const double hops = kRate * kSeconds / kHop;
        const double expectedSpectra = std::min(hops, displayFrames);
        EXPECT_GE(c.spectra, int(expectedSpectra * 0.95)) << "of " << expectedSpectra;
        // One frame may still be the first run's.
        EXPECT_LE(c.spectra, int(hops) + 2);
        EXPECT_GE(c.readings, int(displayFrames * 0.95)) << "of " << displayFrames;
        EXPECT_LE(c.readings, int(displayFrames * 1.05) + 1);
        EXPECT_GE(c.shown, int(displayFrames * 0.95)) << "of " << displayFrames;
        EXPECT_LE(c.shown, int(displayFrames * 1.05) + 1);
        // The setting is the user's for every editor: back to the default.
        ASSERT_EQ(chainText(rate->setAttrDouble(CString("frames-per-second"), 60.0, true)), "");
    }
}

} // namespace
