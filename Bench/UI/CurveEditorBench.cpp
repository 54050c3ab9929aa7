// The curve editor at 1000 x 600 with 24 bands of the real product instance:
// one frame (prepareDraw and the replay into one window-size sector) with
// segments and colourised bands; one band's parameter echo (dispatch, order,
// display-model rebuild); and one flush of 24 dirty points into the
// parameters. Times per operation in microseconds.
#include "CurveEditorFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CViewClip.h"
#include "UI/Windows/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{

using namespace zun;
using namespace zuntest;

// Builds a 24-band curve editor on a live product instance and times separate parts of its work
// against it. Each benchmark makes its own Scene and calls open() before its timed loop, so
// loading, layout and the first display model stay out of the figures. The loops then drive the
// surface directly: point edits or parameter echoes go in, errors come back as CError pointers,
// and the two drawing loops replay the prepared items into a bitmap. A failure at any checked step
// skips the benchmark with a message instead of reporting a time.
constexpr int kBands = 24;

struct Scene
{
    // Returns an empty string on success, otherwise the first failure's message. The pointers cs
    // and shared are usable only after success, since an early return can leave them null.
    std::string open(bool colourised)
    {
        if (std::string e = registerCurveEditorCreators(); !e.empty())
            return e;
        if (std::string e = w.start(48000.0); !e.empty())
            return e;
        const std::string attrs = std::string(R"(is-draw-segments="true" brush-size-segment="2")") +
                                  (colourised ? R"( colorized-bands-enable="true")" : "");
        if (std::string e = editor.open(w, "", 1.0, attrs, 1000, 600); !e.empty())
            return e;
        cs = editor.cs;
        w.set("eq.band-count", double(kBands));
        std::vector<double> freqs;
        // Bands sit 0.4 octave apart: band 0 at 25 Hz, band 1 at about 33 Hz, band 23 at 25 *
        // 2^9.2, about 14.7 kHz, so they spread over the plot instead of piling up.
        for (int i = 0; i < kBands; ++i)
            freqs.push_back(25.0 * std::pow(2.0, i * 0.4));
        CAudioParam* p = w.param("eq.freq");
        {
            // All 24 frequencies go in as one change under one lock. The change only points at the
            // freqs array, which therefore has to stay alive until applyChange returns.
            CAudioParamLock lock(p);
            CAudioParamChange change;
            change.group = 0;
            change.count = kBands;
            change.endsList = true;
            change.valuesPerElement = 1;
            change.dataType = CAudioParamFormat::kNumeric;
            change.singleGroup = p->values.format().singleGroup;
            change.singleElement = p->values.format().singleElement;
            change.values = freqs.data();
            CAudioParamChangeContext context;
            p->applyChange(change, &lock, context);
        }
        // The band count and frequencies were set on the parameters; this delivery brings them to
        // the editor before the layout and the point views are built from them.
        editor.deliver();
        cs->setLayerDragSegments(0, true);
        if (std::string e = editor.layout(1.0); !e.empty())
            return e;
        cs->updatePlotRect();
        if (std::string e = chainText(cs->updatePointViews()); !e.empty())
            return e;
        shared = objectAs<CWindowSharedData>(editor.root->findObject(CString("ui.window-shared-data")));
        // Checks that the band count really reached the layer; with fewer points the timings would
        // describe a smaller scene.
        if (cs->layer(0)->pointCount != kBands || !shared)
            return "scene incomplete";
        return "";
    }

    // Declared before the editor so that it is destroyed after it: the editor was opened on this
    // instance.
    ProductInstance w;
    CurveEditor editor;
    CRecordingSurface* cs = nullptr;
    CWindowSharedData* shared = nullptr;
};

void BM_Frame(benchmark::State& state)
{
    Scene scene;
    if (const std::string e = scene.open(true); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    CLinearBitmapDC bitmap;
    if (bitmap.setSize(1000, 600, true))
    {
        // setSize returns true when it fails.
        state.SkipWithError("bitmap");
        return;
    }
    for (auto _ : state)
    {
        if (!scene.cs->prepareFrame())
        {
            state.SkipWithError("nothing to paint");
            return;
        }
        scene.shared->runPreparePass(0);
        // Window and extent have the same size, so this one sector covers the whole editor and a
        // single drawSector call replays the frame.
        CSector s;
        s.windowWidth = s.extentWidth = 1000;
        s.windowHeight = s.extentHeight = 600;
        s.clipRect = CRectI{0, 0, 1000, 600};
        CRectI clip;
        // The sector's clip is narrowed to the surface's visible area. When nothing of it is
        // visible, the draw is left out.
        if (getClipInSector(scene.cs->clip(1)->visibleArea, s, clip))
        {
            s.clipRect = clip;
            s.currentTarget = &bitmap;
            scene.cs->drawSector(s);
        }
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    state.counters["items"] = double(scene.cs->drawList.drawItems.count());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_BandEcho(benchmark::State& state)
{
    Scene scene;
    if (const std::string e = scene.open(false); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    CUIParam* x = scene.cs->layer(0)->UIParamX;
    for (auto _ : state)
    {
        // The parameter's value stays the same between iterations; the call repeats the
        // notification for band index 11 alone, and the rebuild follows it.
        if (CError* e = scene.cs->onLayerUIParamChange(0, x, 11, 1))
        {
            // A returned error belongs to the caller, so it is freed before leaving.
            deleteError(e);
            state.SkipWithError("dispatch");
            return;
        }
        if (CError* e = scene.cs->updatePointViews())
        {
            deleteError(e);
            state.SkipWithError("display model");
            return;
        }
    }
}
BENCHMARK(BM_BandEcho)->Unit(benchmark::kMicrosecond);

void BM_Flush24(benchmark::State& state)
{
    Scene scene;
    if (const std::string e = scene.open(false); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    int64_t step = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBands; ++i)
        {
            CControlSurfacePoint& p = scene.cs->layer(0)->pointAt(i);
            // The mask keeps the ramp in 0..63, so y stays within 0.25..0.75. At step 60, band 5
            // gives 65 & 63 = 1 and y is about 0.258. Consecutive steps give a band different
            // values, so each flush has real changes to write.
            p.rawY = p.y = 0.25 + 0.5 * double((step + i) & 63) / 63.0;
            // The point was written directly, so it must be flagged for the flush to pick it up.
            // These writes and flags are inside the measured time.
            scene.cs->flagPointDirty(CPointRef{0, i});
        }
        if (CError* e = scene.cs->flushPointEdits())
        {
            deleteError(e);
            state.SkipWithError("flush");
            return;
        }
        ++step;
        // The audio side's answers, outside the measurement.
        state.PauseTiming();
        scene.editor.deliver();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Flush24)->Unit(benchmark::kMicrosecond);

} // namespace

// A drag's redraw: an injected motion of the held button, its drag step, the
// flush into the parameters and one frame of the curve editor.
void BM_DragStep(benchmark::State& state)
{
    Scene scene;
    if (const std::string e = scene.open(false); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    CLinearBitmapDC bitmap;
    if (bitmap.setSize(1000, 600, true))
    {
        state.SkipWithError("bitmap");
        return;
    }
    CControlSurface* cs = scene.cs;
    const CControlSurfaceDisplayPoint& band = cs->displayModel.displayPoints[kBands / 2];
    // The position is copied out because the drag moves the band, while later events are still
    // measured from where it started.
    const double x0 = band.x, y0 = band.y;
    double origin[2];
    cs->getWindowOrigin(origin);
    CHIDInfo& hid = scene.shared->hid();
    const auto event = [&](double x, double y)
    {
        // The shared pointer state takes window coordinates and the event attributes take the
        // surface's own, so both describe the same spot. With an origin of (100, 50), x = 30 gives
        // hid.x = 130 and the attribute 30.
        hid.x = hid.baseX = origin[0] + x;
        hid.y = hid.baseY = origin[1] + y;
        CAttrMap a;
        a["x"].setDouble(x);
        a["y"].setDouble(y);
        a["is-button-l"].setInt(1);
        a["button"].setInt(76);
        return a;
    };
    CAttrMap press = event(x0, y0);
    // The press has to come before the moves, as it is what starts the drag; any non-null result
    // counts as failure.
    if (cs->onMousePress(press))
    {
        state.SkipWithError("press");
        return;
    }
    int step = 0;
    for (auto _ : state)
    {
        // Back and forth over 40 pixels, so the band stays inside the plot.
        const double dx = double((step++ % 40) < 20 ? step % 20 : 20 - step % 20);
        // The offset is applied to both axes, so frequency and the vertical value change together.
        // It is taken from the press position, not the previous step, so no drift builds up.
        CAttrMap move = event(x0 + dx, y0 - dx);
        CError* e = cs->onMouseMove(move);
        // The flush runs only after a successful move, and either error ends in the same branch
        // below.
        if (!e)
            e = cs->flushPointEdits();
        if (e)
        {
            deleteError(e);
            state.SkipWithError("step");
            return;
        }
        cs->prepareFrame();
        scene.shared->runPreparePass(0);
        CSector s;
        s.windowWidth = s.extentWidth = 1000;
        s.windowHeight = s.extentHeight = 600;
        s.clipRect = CRectI{0, 0, 1000, 600};
        CRectI clip;
        if (getClipInSector(cs->clip(1)->visibleArea, s, clip))
        {
            s.clipRect = clip;
            s.currentTarget = &bitmap;
            cs->drawSector(s);
        }
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    // Ends the drag where it began, outside the timed loop and while the scene still exists.
    CAttrMap release = event(x0, y0);
    deleteError(cs->onMouseRelease(release));
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
