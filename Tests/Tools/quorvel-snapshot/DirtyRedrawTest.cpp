// The real editor headless: what the window shows after frames that redrew only
// what changed (moving spectra and meters, a knob dragged, a band dragged, a
// popup opened and closed) is, pixel for pixel, what a redraw of the whole
// window at the same moment shows. Both ways of getting frames on screen are
// run: the platform's expose of the dirty bounds, and the surface that takes
// the drawn sectors at once (as the X11 surface does).
#include "HeadlessEditor.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CUpdateTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace zun::snapshot;

namespace
{

struct DirtyCase
{
    double scale;
    double backing;
    bool presentsOnCall;
};

void PrintTo(const DirtyCase& c, std::ostream* os)
{
    *os << "scale " << c.scale << ", backing " << c.backing
        << (c.presentsOnCall ? ", presents on call" : ", exposed");
}

class DirtyRedrawTest : public testing::TestWithParam<DirtyCase>
{
};

// The first differing pixel, or "".
std::string firstDifference(const CImage& a, const CImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return "sizes differ";
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i])
        {
            char text[96];
            std::snprintf(text, sizeof text, "pixel %d,%d: %08x shown, %08x redrawn",
                          int(i % size_t(a.width)), int(i / size_t(a.width)), a.pixels[i], b.pixels[i]);
            return text;
        }
    return "";
}

// The whole window drawn anew at this moment against what the frames left on
// the surface: the first differing pixel, or "".
std::string differenceFromWholeRedraw(CEditorHarness& harness, zun::CWindowRenderer& window)
{
    const std::vector<CImage> shown = harness.capture();
    window.rootView()->invalidate();
    zun::CAttrMap whole;
    zun::platform::CSurfaceRect size;
    window.getWindowSize(size);
    whole["x"].setDouble(0.0);
    whole["y"].setDouble(0.0);
    whole["width"].setDouble(size.width);
    whole["height"].setDouble(size.height);
    if (zun::CError* e = window.onPaint(whole))
    {
        zun::deleteError(e);
        return "the whole redraw failed";
    }
    const std::vector<CImage> redrawn = harness.capture();
    if (shown.empty() || redrawn.empty())
        return "nothing captured";
    return firstDifference(shown[0], redrawn[0]);
}

TEST_P(DirtyRedrawTest, DirtyFramesEqualAWholeRedraw)
{
    const DirtyCase& c = GetParam();
    CEditorHarness harness;
    CEditorOptions options = editorOptions(1000, 600, c.scale);
    options.backing = c.backing;
    options.inputLevel = 0.25;
    CSurfaceWindow opened;
    ASSERT_NO_FATAL_FAILURE(openHeadless(harness, options, c.presentsOnCall, opened));
    zun::CWindowRenderer* window = opened.window;

    double knobX = 0, knobY = 0, bandX = 0, bandY = 0;
    ASSERT_TRUE(harness.viewCentre("ui.main-window.meters.knobs.in-gain.knob-base", knobX, knobY));
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"spectra and meters move",
         [&]
         {
             harness.processBlocks(12);
             harness.tick(3);
         }},
        {"a knob dragged",
         [&]
         {
             harness.injector().move(knobX, knobY);
             harness.injector().press(0);
             for (int i = 1; i <= 6; ++i)
             {
                 harness.injector().drag(knobX, knobY - 3.0 * i);
                 harness.processBlocks(3);
                 harness.tick(1);
             }
             harness.injector().release(0);
             harness.tick(2);
         }},
        {"a band added and dragged",
         [&]
         {
             harness.injector().move(300, 200);
             harness.injector().click(0);
             harness.injector().click(0);
             harness.tick(30);
             ASSERT_TRUE(harness.bandPoint(0, bandX, bandY));
             harness.injector().move(bandX, bandY);
             harness.injector().press(0);
             harness.injector().drag(bandX + 40, bandY - 30);
             harness.processBlocks(3);
             harness.tick(2);
             harness.injector().drag(bandX + 80, bandY - 60);
             harness.tick(2);
             harness.injector().release(0);
             harness.processBlocks(6);
             harness.tick(4);
         }},
        {"the pointer leaves, silence falls",
         [&]
         {
             harness.injector().move(-500, -500);
             harness.tick(20);
         }},
    };
    int frames = 0;
    for (const auto& [what, step] : steps)
    {
        const int before = window->paintCount();
        step();
        frames += window->paintCount() - before;
        // Everything drawn anew at the same moment (the clock does not move).
        EXPECT_EQ(differenceFromWholeRedraw(harness, *window), "") << "after: " << what;
    }
    // The steps drew frames of their own, not only the whole redraws.
    EXPECT_GT(frames, 20);
    harness.close();
}

// Curve computations of every spectrum view below object.
int64_t spectrumUpdates(zun::CObject* object)
{
    int64_t n = 0;
    for (zun::CSpectrum* s : spectraBelow(object))
        n += s->curveUpdates();
    return n;
}

// The newest analyser frame each spectrum view below object holds (its first
// channel's stream time), so that frames taken show as a change.
void heldFrames(zun::CObject* object, std::vector<double>& times)
{
    for (zun::CSpectrum* s : spectraBelow(object))
    {
        zun::CSpectrumCurve& c = s->curve(0);
        if (c.frames.count() > 0 && c.hasFrame.size() > 0 && c.hasFrame.data()[0])
            times.push_back(c.frames[0].time);
    }
}

// The editor open on silence: once the meters and spectra have fallen below
// their floors, the audio side's frames keep coming (levels that differ in
// their last digits) and the spectra take them, yet no frame draws or
// presents anything, nor computes a curve.
TEST(SilentEditorTest, SilenceDrawsNothing)
{
    for (const double scale : {1.0, 1.75})
    {
        SCOPED_TRACE(scale);
        CEditorHarness harness;
        CEditorOptions options = editorOptions(1000, 600, scale);
        options.inputLevel = 0.0;
        CSurfaceWindow opened;
        ASSERT_NO_FATAL_FAILURE(openHeadless(harness, options, true, opened));
        zun::CWindowRenderer* window = opened.window;
        harness.processBlocks(12 * 240);
        harness.tick(240);
        // The meters' release and the rulers that follow them may still be
        // moving: a second without a frame drawn marks the end of the fall.
        int quiet = 0;
        for (int i = 0; i < 600 && quiet < 60; ++i)
        {
            const int before = window->paintCount();
            harness.processBlocks(12);
            harness.tick(1);
            quiet = window->paintCount() == before ? quiet + 1 : 0;
        }
        ASSERT_EQ(quiet, 60) << "the editor never came to rest";
        const int painted = window->paintCount();
        const int64_t updates = spectrumUpdates(harness.uiRoot());
        std::vector<double> before, after;
        heldFrames(harness.uiRoot(), before);
        for (int i = 0; i < 120; ++i)
        {
            harness.processBlocks(12);
            harness.tick(1);
        }
        EXPECT_EQ(window->paintCount(), painted);
        heldFrames(harness.uiRoot(), after);
        ASSERT_GE(before.size(), 2u);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_GT(after[i], before[i] + 1.5) << "the frames are taken";
        EXPECT_EQ(spectrumUpdates(harness.uiRoot()), updates);
        harness.close();
    }
}

// \name A pointer over the plot

struct PointerCase
{
    double scale;
    int width, height;
    bool crosshairShown;
};

void PrintTo(const PointerCase& c, std::ostream* os)
{
    *os << "scale " << c.scale << ", " << c.width << "x" << c.height
        << (c.crosshairShown ? ", crosshair lines shown" : ", no crosshair lines");
}

class PointerMoveRedrawTest : public testing::TestWithParam<PointerCase>
{
};

// The spectra hold what the noise left (no block comes while the pointer
// moves, so that only the pointer changes the picture). A move over the plot
// with no band under it changes the frequency and gain read-out in the plot's
// corner, and the crosshair's two lines when they are shown: everything the
// move causes, drawn until the editor is back at rest, must present no more
// than the tiles under those (a tile redraws the box around what changed in
// it, all of it when a still view it keeps changed). A hover that repainted
// the whole curve editor drew every tile of the plot, spectra and all, at each
// move. Over a band, its point's hover shows; the frames then equal a whole
// redraw.
TEST_P(PointerMoveRedrawTest, AMoveRedrawsOnlyTheReadoutAndTheCrosshair)
{
    const PointerCase& c = GetParam();
    CEditorHarness harness;
    CEditorOptions options = editorOptions(c.width, c.height, c.scale);
    options.inputLevel = 0.25;
    CSurfaceWindow opened;
    ASSERT_NO_FATAL_FAILURE(openHeadless(harness, options, true, opened));
    zun::CWindowRenderer* window = opened.window;
    zun::platform::CHeadlessSurface* surface = opened.surface;
    ASSERT_NE(window->renderTimer(), nullptr);
    auto* editor =
        dynamic_cast<zun::CView*>(harness.uiRoot()->findObject("ui.main-window.curve.plot.curve-editor"));
    auto* readout =
        dynamic_cast<zun::CView*>(harness.uiRoot()->findObject("ui.main-window.curve.corner.row.crosshair"));
    ASSERT_TRUE(editor && readout);
    ASSERT_EQ(editor->setAttrInt(zun::CString("is-crosshair-shown"), c.crosshairShown ? 1 : 0, true),
              nullptr);
    harness.processBlocks(12 * 60);
    harness.tick(60);

    // Frames until the render timer rests (the editor has drawn all there is);
    // the device pixels they presented.
    const auto drawUntilRest = [&](uint64_t& pixels)
    {
        const uint64_t before = surface->drawnPixels();
        // A generous bound in frames of the harness's clock: the rest itself
        // comes about 2 s after the last frame drawn.
        for (int i = 0; i < 60 * 30 && !window->renderTimer()->isResting(); ++i)
            harness.tick();
        pixels = surface->drawnPixels() - before;
        return window->renderTimer()->isResting();
    };
    uint64_t pixels = 0;
    ASSERT_TRUE(drawUntilRest(pixels)) << "the editor never came to rest";

    const zun::CAreaRect plot = editor->viewArea()->totalArea();
    double centreX = 0, centreY = 0;
    ASSERT_TRUE(harness.viewCentre("ui.main-window.curve.plot.curve-editor", centreX, centreY));
    // Window pixels to the injector's global points (backing 1).
    const double originX = centreX - (plot.x + plot.width / 2),
                 originY = centreY - (plot.y + plot.height / 2);
    // A path across the upper plot, where no band lies.
    std::vector<std::pair<double, double>> path;
    for (int k = 0; k < 6; ++k)
        path.emplace_back(plot.x + plot.width * (0.3 + 0.03 * k), plot.y + plot.height * (0.25 + 0.01 * k));
    for (int band = 0;; ++band)
    {
        double bx = 0, by = 0;
        if (!harness.bandPoint(band, bx, by))
            break;
        for (const auto& [x, y] : path)
            ASSERT_GT(std::hypot(bx - originX - x, by - originY - y), 40.0)
                << "band " << band << " on the path";
    }
    harness.injector().move(originX + path[0].first, originY + path[0].second);
    ASSERT_TRUE(drawUntilRest(pixels)) << "the editor never came to rest after the first move";
    // Shown now that the pointer is over the plot.
    const zun::CAreaRect corner = readout->viewArea()->clipArea();
    ASSERT_GT(corner.width * corner.height, 0.0) << "no read-out over the plot";

    const zun::CString before = readout->findObject(zun::CString(".freq"))->getAttrString("title");
    const zun::CSectorMap& map = *window->sectorMap();
    // The device pixels of the tiles under the rectangles (window pixels).
    const auto tilePixels = [&](const std::vector<zun::CAreaRect>& rects)
    {
        std::set<std::pair<int32_t, int32_t>> tiles;
        for (const zun::CAreaRect& r : rects)
        {
            int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
            map.getSectorRange(r, c0, c1, r0, r1);
            for (int32_t row = r0; row <= r1; ++row)
                for (int32_t column = c0; column <= c1; ++column)
                    tiles.emplace(column, row);
        }
        double n = 0.0;
        for (const auto& [column, row] : tiles)
        {
            const zun::CSector* t = map.sector(uint32_t(column), uint32_t(row));
            n += double(t->extentWidth) * double(t->extentHeight);
        }
        return n;
    };
    const double wholePlot = tilePixels({plot});
    for (size_t k = 1; k < path.size(); ++k)
    {
        SCOPED_TRACE(k);
        const auto [x0, y0] = path[k - 1];
        const auto [x1, y1] = path[k];
        harness.injector().move(originX + x1, originY + y1);
        ASSERT_TRUE(drawUntilRest(pixels)) << "the editor never came to rest after a move";
        // At most the tiles under the read-out and, with the lines, under the
        // strips they left and entered: a tile redraws the box around what
        // changed in it, and the whole of it when its cache of still views
        // held a view that changed.
        std::vector<zun::CAreaRect> changed = {corner};
        if (c.crosshairShown)
        {
            changed.push_back(
                zun::CAreaRect{plot.x, std::min(y0, y1) - 2.0, plot.width, std::abs(y1 - y0) + 4.0});
            changed.push_back(
                zun::CAreaRect{std::min(x0, x1) - 2.0, plot.y, std::abs(x1 - x0) + 4.0, plot.height});
        }
        const double bound = tilePixels(changed);
        ASSERT_LT(bound, 0.6 * wholePlot) << "the bound would not tell a repaint of the plot";
        EXPECT_LE(double(pixels), bound)
            << "a move presented " << pixels << " pixels; the plot's tiles have " << wholePlot;
        EXPECT_GT(pixels, 0u) << "the read-out did not follow";
    }
    EXPECT_NE(readout->findObject(zun::CString(".freq"))->getAttrString("title"), before);
    EXPECT_EQ(differenceFromWholeRedraw(harness, *window), "") << "after the moves";

    // A band under the pointer, then off it again: its hover shows and goes.
    harness.injector().move(originX + plot.x + plot.width * 0.6, originY + plot.y + plot.height * 0.6);
    harness.injector().click(0);
    harness.injector().click(0);
    ASSERT_TRUE(drawUntilRest(pixels));
    double bandX = 0, bandY = 0;
    ASSERT_TRUE(harness.bandPoint(0, bandX, bandY)) << "no band was added";
    harness.injector().move(bandX + 30.0, bandY + 30.0);
    ASSERT_TRUE(drawUntilRest(pixels));
    EXPECT_EQ(differenceFromWholeRedraw(harness, *window), "") << "near the band";
    harness.injector().move(bandX, bandY);
    ASSERT_TRUE(drawUntilRest(pixels));
    EXPECT_EQ(differenceFromWholeRedraw(harness, *window), "") << "over the band";
    harness.injector().move(bandX + 30.0, bandY + 30.0);
    ASSERT_TRUE(drawUntilRest(pixels));
    EXPECT_EQ(differenceFromWholeRedraw(harness, *window), "") << "off the band again";
    harness.close();
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerMoveRedrawTest,
                         testing::Values(PointerCase{1.0, 1000, 600, false},
                                         PointerCase{1.0, 1600, 900, true},
                                         PointerCase{1.75, 1800, 1000, false},
                                         PointerCase{1.75, 1800, 1000, true}));

INSTANTIATE_TEST_SUITE_P(Cases, DirtyRedrawTest,
                         testing::Values(DirtyCase{1.0, 1.0, false}, DirtyCase{1.0, 1.0, true},
                                         DirtyCase{1.5, 1.0, true}, DirtyCase{1.0, 2.0, false},
                                         DirtyCase{1.0, 2.0, true}));

} // namespace
