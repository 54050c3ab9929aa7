// The real editor headless: what the window shows after frames that redrew only
// what changed (moving spectra and meters, a knob dragged, a band dragged, a
// popup opened and closed) is, pixel for pixel, what a redraw of the whole
// window at the same moment shows. Both ways of getting frames on screen are
// run: the platform's expose of the dirty bounds, and the surface that takes
// the drawn sectors at once (as the X11 surface does).
#include "CEditorHarness.h"

#include "Core/Objects/CAttrValue.h"
#include "Platform/CHeadless.h"
#include "Platform/CHeadlessSurface.h"
#include "Platform/CPlatformView.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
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

TEST_P(DirtyRedrawTest, DirtyFramesEqualAWholeRedraw)
{
    const DirtyCase& c = GetParam();
    CEditorHarness harness;
    CEditorOptions options;
    options.width = 1000;
    options.height = 600;
    options.scale = c.scale;
    options.backing = c.backing;
    options.inputLevel = 0.25;
    ASSERT_EQ(harness.open(options), "");
    zun::CWindowRenderer* window = harness.mainRenderer();
    ASSERT_TRUE(window && window->rootView() && window->contentView());
    auto* surface =
        dynamic_cast<zun::platform::CHeadlessSurface*>(&window->contentView()->platformView()->surface());
    ASSERT_NE(surface, nullptr);
    surface->setPresentsOnCall(c.presentsOnCall);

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
        const std::vector<CImage> shown = harness.capture();
        ASSERT_FALSE(shown.empty()) << what;
        // Everything drawn anew at the same moment (the clock does not move).
        window->rootView()->invalidate();
        zun::CAttrMap whole;
        zun::platform::CSurfaceRect size;
        window->getWindowSize(size);
        whole["x"].setDouble(0.0);
        whole["y"].setDouble(0.0);
        whole["width"].setDouble(size.width);
        whole["height"].setDouble(size.height);
        ASSERT_EQ(window->onPaint(whole), nullptr) << what;
        const std::vector<CImage> redrawn = harness.capture();
        ASSERT_FALSE(redrawn.empty()) << what;
        EXPECT_EQ(firstDifference(shown[0], redrawn[0]), "") << "after: " << what;
    }
    // The steps drew frames of their own, not only the whole redraws.
    EXPECT_GT(frames, 20);
    harness.close();
}

// Curve computations of every spectrum view below object.
int64_t spectrumUpdates(zun::CObject* object)
{
    int64_t n = 0;
    if (auto* s = dynamic_cast<zun::CSpectrum*>(object))
        n += s->curveUpdates();
    for (int i = 0; i < object->childCount(); ++i)
        n += spectrumUpdates(object->child(i));
    return n;
}

// The newest analyser frame each spectrum view below object holds (its first
// channel's stream time), so that frames taken show as a change.
void heldFrames(zun::CObject* object, std::vector<double>& times)
{
    if (auto* s = dynamic_cast<zun::CSpectrum*>(object))
    {
        zun::CSpectrumCurve& c = s->curve(0);
        if (c.frames.count() > 0 && c.hasFrame.size() > 0 && c.hasFrame.data()[0])
            times.push_back(c.frames[0].time);
    }
    for (int i = 0; i < object->childCount(); ++i)
        heldFrames(object->child(i), times);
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
        CEditorOptions options;
        options.width = 1000;
        options.height = 600;
        options.scale = scale;
        options.inputLevel = 0.0;
        ASSERT_EQ(harness.open(options), "");
        zun::CWindowRenderer* window = harness.mainRenderer();
        ASSERT_TRUE(window && window->rootView() && window->contentView() && window->sectorMap());
        auto* surface =
            dynamic_cast<zun::platform::CHeadlessSurface*>(&window->contentView()->platformView()->surface());
        ASSERT_NE(surface, nullptr);
        surface->setPresentsOnCall(true);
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

INSTANTIATE_TEST_SUITE_P(Cases, DirtyRedrawTest,
                         testing::Values(DirtyCase{1.0, 1.0, false}, DirtyCase{1.0, 1.0, true},
                                         DirtyCase{1.5, 1.0, true}, DirtyCase{1.0, 2.0, false},
                                         DirtyCase{1.0, 2.0, true}));

} // namespace
