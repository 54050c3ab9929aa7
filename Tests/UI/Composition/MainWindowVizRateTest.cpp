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
#include <cmath>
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

// One step: a millisecond of noise at the level (0: silence) through the
// instance, then the clock moves on and the editor's loop runs what is due.
void step(Editor& e, double level, uint32_t& seed)
{
    static std::vector<std::vector<double>> in(2, std::vector<double>(kStepSamples));
    static std::vector<std::vector<double>> out(2, std::vector<double>(kStepSamples));
    for (auto& channel : in)
        for (double& x : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            x = level * (double(seed >> 8) / double(1u << 24) - 0.5);
        }
    e.instance.block(in, out, 0, kStepSamples);
    e.context->manualClock().advanceSeconds(double(kStepSamples) / kRate);
    e.context->manualLoop().pump();
}

int stepsFor(double seconds)
{
    return int(seconds * kRate / kStepSamples);
}

// The frame a spectrum holds in its first channel slot, or NaN.
double heldFrameTime(CSpectrum& spectrum)
{
    CSpectrumCurve& curve = spectrum.curve(0);
    if (curve.frames.count() > 0 && curve.hasFrame.size() > 0 && curve.hasFrame.data()[0])
        return curve.frames[0].time;
    return std::nan("");
}

struct Counts
{
    int spectra = 0;  // distinct analyser frames the spectrum held after a step
    int readings = 0; // steps after which the input meter had taken a new frame
    int shown = 0;    // steps whose render pass put pixels on the surface
};

Counts run(Editor& e, CSpectrum& spectrum, CLevelMeterListener& meter)
{
    uint32_t seed = 12345;
    Counts c;
    std::set<double> times;
    double lastReading = -1.0;
    for (int i = 0, n = stepsFor(kSeconds); i < n; ++i)
    {
        const int32_t painted = e.renderer->paintCount();
        step(e, 0.5, seed);
        if (const double t = heldFrameTime(spectrum); !std::isnan(t))
            times.insert(t);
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

// The frames shown over some seconds of noise, and the pixels they presented.
struct Presented
{
    int shown = 0;
    uint64_t total = 0, most = 0;
};

Presented presentFrames(Editor& e, double seconds, uint32_t& seed)
{
    Presented p;
    for (int i = 0, n = stepsFor(seconds); i < n; ++i)
    {
        const int32_t painted = e.renderer->paintCount();
        step(e, 0.5, seed);
        if (e.renderer->paintCount() == painted || e.renderer->lastPresentedPixels() == 0)
            continue;
        ++p.shown;
        p.total += e.renderer->lastPresentedPixels();
        p.most = std::max(p.most, e.renderer->lastPresentedPixels());
    }
    return p;
}

// Each render pass presents what it drew at once, as on X11.
platform::CHeadlessSurface* presentOnCall(Editor& e)
{
    auto* surface = dynamic_cast<platform::CHeadlessSurface*>(&e.platformView()->surface());
    if (surface)
        surface->setPresentsOnCall(true);
    return surface;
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
        ASSERT_NE(presentOnCall(e), nullptr);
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

// With the spectra hidden, only the level meters move: a frame may present
// the box around them and no more. A meter whose every reading threw away its
// tiles' cache of the views around it redrew and presented whole tiles instead.
TEST(MainWindowVizRate, MovingMetersPresentOnlyTheirOwnArea)
{
    for (const double scale : {1.0, 1.75})
    {
        SCOPED_TRACE(scale);
        Editor e;
        ASSERT_EQ(e.open(scale), "");
        settle(e);
        CObject* spectra = e.find("ui.main-window.curve.plot.spectra");
        ASSERT_NE(spectra, nullptr);
        ASSERT_EQ(chainText(spectra->setAttrInt(CString("is-hidden"), 1, true)), "");
        ASSERT_NE(presentOnCall(e), nullptr);
        // A tile presents the box around what changed in it: the box around
        // both meters, its edges out to whole pixels.
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        for (const char* path :
             {"ui.main-window.meters.well-in.meter-in", "ui.main-window.meters.well-out.meter-out"})
        {
            auto* meter = e.as<CView>(path);
            ASSERT_NE(meter, nullptr) << path;
            const CAreaRect& a = meter->viewArea()->clipArea();
            left = std::min(left, std::floor(a.x));
            top = std::min(top, std::floor(a.y));
            right = std::max(right, std::ceil(a.x + a.width));
            bottom = std::max(bottom, std::ceil(a.y + a.height));
        }
        const double meters = (right - left) * (bottom - top);
        ASSERT_GT(meters, 0.0);
        uint32_t seed = 99;
        for (int i = 0, n = stepsFor(0.5); i < n; ++i)
            step(e, 0.5, seed);
        const Presented p = presentFrames(e, 1.0, seed);
        EXPECT_GT(p.shown, 50) << "the meters move with noise";
        EXPECT_LE(double(p.most), meters) << "pixels presented in one frame";
    }
}

// A repaint of the whole plot (a hover, an edit) draws the spectra along with
// everything else. Later frames must still present what the spectra changed,
// not every tile the spectra cover: a spectrum cached with its tiles' still
// views threw that cache away at each new frame from then on.
TEST(MainWindowVizRate, SpectrumFramesCostTheSameAfterThePlotIsRepainted)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    ASSERT_NE(presentOnCall(e), nullptr);
    auto* plot = e.as<CView>("ui.main-window.curve");
    ASSERT_NE(plot, nullptr);
    uint32_t seed = 4242;
    // Mean pixels presented per frame shown over half a second of noise.
    const auto perFrame = [&]
    {
        const Presented p = presentFrames(e, 0.5, seed);
        return p.shown > 0 ? double(p.total) / p.shown : 0.0;
    };
    (void)perFrame(); // the analyser fills and the curves settle in
    const double before = perFrame();
    ASSERT_GT(before, 0.0);
    plot->invalidate();
    (void)perFrame();
    const double after = perFrame();
    EXPECT_LT(after, 1.3 * before) << "before the repaint: " << before;
}

} // namespace

// After the input stops, the spectra fall (the analyser's running average
// decays) and must be drawn falling until they have left the plot; from then on
// the frames that keep coming are silence below the plot, and no frame of them
// costs a curve computation. The picture built by the render passes must then
// be what a full repaint draws, and new sound must bring the curves back.
TEST(MainWindowSilentSpectrum, DecayIsDrawnToTheFloorThenSilentFramesComputeNothing)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    platform::CHeadlessSurface* surface = presentOnCall(e);
    ASSERT_NE(surface, nullptr);
    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    CSpectrum* spectra[2] = {container->mainSlot().primary, container->mainSlot().secondary};
    for (CSpectrum* s : spectra)
        ASSERT_NE(s, nullptr);
    uint32_t seed = 777;
    for (int i = 0, n = stepsFor(1.0); i < n; ++i)
        step(e, 0.5, seed);
    for (CSpectrum* s : spectra)
    {
        ASSERT_GE(s->curve(0).pointCount, 2);
        EXPECT_FALSE(s->isComputeDeferred());
    }

    // Silence until both spectra rest below the plot; each computation while
    // they fall is drawn.
    int falling = 0;
    const auto resting = [&]
    {
        return spectra[0]->isComputeDeferred() && spectra[1]->isComputeDeferred();
    };
    for (int i = 0, n = stepsFor(8.0); i < n && !resting(); ++i, ++falling)
        step(e, 0.0, seed);
    ASSERT_TRUE(resting()) << "the spectra still compute after 8 s of silence";
    EXPECT_GT(falling, stepsFor(0.5)) << "the fall takes the analyser's averaging time";

    // No computation for a second of silent frames, though they keep arriving.
    int64_t updates[2] = {spectra[0]->curveUpdates(), spectra[1]->curveUpdates()};
    std::set<double> arrived;
    for (int i = 0, n = stepsFor(1.0); i < n; ++i)
    {
        step(e, 0.0, seed);
        arrived.insert(heldFrameTime(*spectra[0]));
    }
    EXPECT_GT(int(arrived.size()), 40);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(spectra[i]->curveUpdates(), updates[i]) << i;

    // What the passes left on screen in the plot is a full repaint's picture
    // of the curves computed from the newest frames.
    const CAreaRect& plot = container->lastTotalArea();
    ASSERT_GT(plot.width, 100.0);
    const auto differingFromRepaint = [&]
    {
        const std::vector<uint32_t> incremental = surface->pixels();
        const int width = surface->pixelWidth();
        for (CSpectrum* s : spectra)
        {
            double level = 0.0;
            EXPECT_TRUE(s->getLevelAtColumn(0, level));
            EXPECT_LT(level, -90.0);
            EXPECT_FALSE(s->isComputeDeferred());
        }
        int pixelW = 0, pixelH = 0;
        const std::vector<uint32_t> full = e.paint(pixelW, pixelH);
        e.renderer->attachSurface(surface);
        EXPECT_EQ(pixelW, width);
        if (full.size() != incremental.size())
            return -1;
        int differing = 0;
        for (int y = int(plot.y); y < int(plot.y + plot.height); ++y)
            for (int x = int(plot.x); x < int(plot.x + plot.width); ++x)
                differing += full[size_t(y) * size_t(width) + size_t(x)] !=
                             incremental[size_t(y) * size_t(width) + size_t(x)];
        return differing;
    };
    EXPECT_EQ(differingFromRepaint(), 0);

    // A reset in silence empties the analyser: the curves leave the plot in one
    // frame, and that frame is drawn before the silence rests.
    for (int i = 0, n = stepsFor(0.5); i < n; ++i)
        step(e, 0.5, seed);
    ASSERT_FALSE(resting());
    e.instance.set("spectrum.reset", 1.0);
    for (int i = 0, n = stepsFor(0.3); i < n; ++i)
        step(e, 0.0, seed);
    EXPECT_TRUE(resting());
    EXPECT_EQ(differingFromRepaint(), 0);

    // Sound again: the curves are computed and rise into the plot.
    for (int i = 0, n = stepsFor(0.3); i < n; ++i)
        step(e, 0.5, seed);
    for (CSpectrum* s : spectra)
    {
        EXPECT_FALSE(s->isComputeDeferred());
        double level = 0.0;
        ASSERT_TRUE(s->getLevelAtColumn(s->curve(0).pointCount / 2, level));
        EXPECT_GT(level, -90.0);
    }
}
