// The editor's frame cost on the real editor headless (the snapshot tool's
// harness), at window sizes 960 x 540, 1000 x 600 and 2560 x 1440 pixels and UI
// scales 1, 1.5, 1.75 and 2: a full redraw, a frame while noise moves the
// spectra and meters (the audio's own time left out), a frame of an editor where
// nothing moves, and a knob drag step from the pointer event to the presented
// pixels. Then the X11 present path: the window's pixels put on a real X
// window, whole and as the dirty rectangles of one animated frame, with the
// server's share included (a round trip after each), and the editor's frames,
// static and animated, presented by the renderer on a real X window. Those
// need a display ($DISPLAY, e.g. under Xvfb) and are left out without one.
// Each line carries its goal as a label where there is one; goals are never asserted.
#include "CEditorHarness.h"

#include "Platform/CHeadless.h"
#include "Platform/CHeadlessSurface.h"
#include "Platform/CPlatformView.h"
#include "UI/Windows/CWindowContentView.h"
#include "Platform/CX11Surface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using zun::snapshot::CEditorHarness;
using zun::snapshot::CEditorOptions;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kFrameSeconds = 1.0 / 60.0;
const int kBlocksPerFrame = int(kRate * kFrameSeconds / kBlock + 0.5);

// Arguments: width, height, UI scale in percent.
CEditorOptions optionsFor(const benchmark::State& state, double inputLevel)
{
    CEditorOptions o;
    o.width = int(state.range(0));
    o.height = int(state.range(1));
    o.scale = double(state.range(2)) / 100.0;
    o.inputLevel = inputLevel;
    o.sampleRate = kRate;
    o.blockSize = kBlock;
    return o;
}

zun::CWindowRenderer* openOrSkip(benchmark::State& state, CEditorHarness& harness, const CEditorOptions& o)
{
    const std::string e = harness.open(o);
    if (!e.empty())
    {
        state.SkipWithError(e.c_str());
        return nullptr;
    }
    zun::CWindowRenderer* window = harness.mainRenderer();
    if (!window || !window->rootView() || !window->sectorMap() || !window->contentView())
    {
        state.SkipWithError("no main window");
        return nullptr;
    }
    // As the X11 surface does: the render timer presents the drawn parts at once.
    if (auto* surface =
            dynamic_cast<zun::platform::CHeadlessSurface*>(&window->contentView()->platformView()->surface()))
        surface->setPresentsOnCall(true);
    return window;
}

// The window's size in pixels as the editor clamped it, and the goal if any.
void label(benchmark::State& state, zun::CWindowRenderer& window, const char* goal)
{
    const zun::CLinearBitmapDC& dc = window.sectorMap()->windowContext();
    char text[128];
    std::snprintf(text, sizeof text, "%dx%d px%s%s", int(dc.areaWidth), int(dc.areaHeight),
                  goal[0] ? "; " : "", goal);
    state.SetLabel(text);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "scale%"});
    for (const auto& [w, h] : {std::pair{960, 540}, std::pair{1000, 600}, std::pair{2560, 1440}})
        for (int scale : {100, 150, 175, 200})
            b->Args({w, h, scale});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_FrameFullRedraw(benchmark::State& state)
{
    CEditorHarness harness;
    zun::CWindowRenderer* window = openOrSkip(state, harness, optionsFor(state, 0.0));
    if (!window)
        return;
    for (auto _ : state)
    {
        window->rootView()->invalidate();
        harness.tick(1);
    }
    const bool goal1000 = state.range(0) == 1000 && state.range(1) == 600;
    label(state, *window,
          goal1000 && state.range(2) == 100   ? "goal <= 4 ms"
          : goal1000 && state.range(2) == 200 ? "goal <= 8 ms"
                                              : "");
}
BENCHMARK(BM_FrameFullRedraw)->Apply(sizes);

// The share of one core is the frame's time over 1/60 s.
void coreShare(benchmark::State& state)
{
    state.counters["core share"] =
        benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FrameAnimated(benchmark::State& state)
{
    CEditorHarness harness;
    zun::CWindowRenderer* window = openOrSkip(state, harness, optionsFor(state, 0.25));
    if (!window)
        return;
    harness.processBlocks(kBlocksPerFrame * 8);
    harness.tick(8);
    double pixels = 0.0, presented = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        harness.processBlocks(kBlocksPerFrame);
        state.ResumeTiming();
        harness.tick(1);
        pixels += double(window->lastPassCost());
        presented += double(window->lastPresentedPixels());
    }
    coreShare(state);
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["pass cost"] = benchmark::Counter(pixels / n);
    state.counters["presented px"] = benchmark::Counter(presented / n);
    label(state, *window,
          state.range(0) == 2560 && state.range(2) == 175 ? "goal with X server <= 15 % of a core" : "");
}
BENCHMARK(BM_FrameAnimated)->Apply(sizes);

// Silence and nothing touched: after the meters and spectra have fallen, a
// frame should find nothing to do.
void BM_FrameStatic(benchmark::State& state)
{
    CEditorHarness harness;
    zun::CWindowRenderer* window = openOrSkip(state, harness, optionsFor(state, 0.0));
    if (!window)
        return;
    harness.processBlocks(kBlocksPerFrame * 240);
    harness.tick(240);
    for (auto _ : state)
    {
        state.PauseTiming();
        harness.processBlocks(kBlocksPerFrame);
        state.ResumeTiming();
        harness.tick(1);
    }
    coreShare(state);
    label(state, *window, "goal < 1 % of a core");
}
BENCHMARK(BM_FrameStatic)->Apply(sizes);

// A knob dragged one pixel up or down per step: the pointer event, the
// parameter's change, the knob's redraw and its presentation (one frame).
void BM_FrameKnobDragStep(benchmark::State& state)
{
    CEditorHarness harness;
    zun::CWindowRenderer* window = openOrSkip(state, harness, optionsFor(state, 0.0));
    if (!window)
        return;
    double x = 0.0, y = 0.0;
    if (!harness.viewCentre("ui.main-window.meters.knobs.in-gain.knob-base", x, y))
    {
        state.SkipWithError("no input-gain knob");
        return;
    }
    harness.processBlocks(kBlocksPerFrame * 240);
    harness.tick(240);
    harness.injector().move(x, y);
    harness.injector().press(0);
    harness.tick(2);
    int step = 0;
    for (auto _ : state)
    {
        // Twenty pixels up and back, so the value never reaches an end.
        const int phase = step++ % 40;
        harness.injector().drag(x, y - double(phase < 20 ? phase + 1 : 39 - phase));
        harness.tick(1);
    }
    harness.injector().release(0);
    harness.tick(2);
    label(state, *window, "goal < 1 ms");
}
BENCHMARK(BM_FrameKnobDragStep)->Apply(sizes);

// ---------------------------------------------------------------------------
// X11 present path

// A loaded server was seen to refuse a connection now and then: a few tries.
Display* openDisplay()
{
    for (int i = 0; i < 50; ++i)
    {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        if (!std::getenv("DISPLAY"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

struct CX11Window
{
    Display* display = nullptr;
    Window window = 0;
    std::unique_ptr<zun::platform::CX11Surface> surface;
    CX11Window(int w, int h)
    {
        display = openDisplay();
        if (!display)
            return;
        window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(w), unsigned(h), 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        surface = zun::platform::CX11Surface::wrap(display, window, w, h);
    }
    ~CX11Window()
    {
        surface.reset();
        if (display)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
};

// Arguments: width, height, and 0 for the whole window or 1 for the dirty
// rectangles of an animated frame: the spectrum's plot (about half the window)
// and two meter strips, as the editor's layout places them at that size.
void BM_X11Present(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    CX11Window x(w, h);
    if (!x.surface)
    {
        state.SkipWithError("no X display");
        return;
    }
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 2654435761u);
    const zun::platform::CSurfaceImage image{reinterpret_cast<const uint8_t*>(pixels.data()), uint32_t(w),
                                             uint32_t(h), uint32_t(w) * 4u};
    std::vector<zun::platform::CSurfaceRect> rects; // bottom-up, as the surface takes them
    if (state.range(2) == 0)
        rects.push_back({0.0, 0.0, double(w), double(h)});
    else
    {
        rects.push_back({0.05 * w, 0.3 * h, 0.7 * w, 0.5 * h});
        rects.push_back({0.8 * w, 0.3 * h, 0.03 * w, 0.5 * h});
        rects.push_back({0.85 * w, 0.3 * h, 0.03 * w, 0.5 * h});
    }
    double area = 0.0;
    for (const auto& r : rects)
        area += r.width * r.height;
    // The first present sets up what later ones reuse (and the server maps the window).
    x.surface->drawImage(image, rects[0], rects[0]);
    XSync(x.display, False);
    for (auto _ : state)
    {
        for (const auto& r : rects)
            x.surface->drawImage(image, r, r);
        x.surface->flush();
        // The server's work is part of the frame's cost.
        XSync(x.display, False);
    }
    state.counters["pixels"] = area;
    state.SetLabel(state.range(2) == 0 ? "whole window" : "animated frame's dirty rectangles");
}

// The editor's frames on a real X window: the renderer presents what each pass
// drew to the server, and a round trip after each frame puts the server's work
// into the frame's time. Arguments: width, height, UI scale in percent, input
// level in percent (0: silence, the static editor; 25: noise, spectra and
// meters moving).
void BM_FrameX11(benchmark::State& state)
{
    CEditorHarness harness;
    zun::CWindowRenderer* window =
        openOrSkip(state, harness, optionsFor(state, double(state.range(3)) / 100.0));
    if (!window)
        return;
    const zun::CLinearBitmapDC& dc = window->sectorMap()->windowContext();
    CX11Window x(int(dc.areaWidth), int(dc.areaHeight));
    if (!x.surface)
    {
        state.SkipWithError("no X display");
        return;
    }
    zun::platform::CSurface* headless = &window->contentView()->platformView()->surface();
    window->attachSurface(x.surface.get());
    window->rootView()->invalidate();
    harness.processBlocks(kBlocksPerFrame * 240);
    harness.tick(240);
    XSync(x.display, False);
    double presented = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        harness.processBlocks(kBlocksPerFrame);
        state.ResumeTiming();
        const int32_t painted = window->paintCount();
        harness.tick(1);
        // A frame that drew nothing sent the server nothing to wait for.
        if (window->paintCount() != painted)
        {
            XSync(x.display, False);
            presented += double(window->lastPresentedPixels());
        }
    }
    window->attachSurface(headless);
    coreShare(state);
    state.counters["presented px"] =
        benchmark::Counter(presented / double(std::max<int64_t>(state.iterations(), 1)));
    const bool goal = state.range(0) == 2560 && state.range(2) == 175;
    label(state, *window,
          !goal                 ? ""
          : state.range(3) == 0 ? "goal < 1 % of a core"
                                : "goal with X server <= 15 % of a core");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Without a display the X11 lines are left out rather than failed.
    if (Display* d = openDisplay())
    {
        XCloseDisplay(d);
        auto* b = benchmark::RegisterBenchmark("BM_X11Present", BM_X11Present);
        b->ArgNames({"w", "h", "dirty"});
        for (const auto& [w, h] : {std::pair{960, 540}, std::pair{2560, 1440}})
            for (int dirty : {0, 1})
                b->Args({w, h, dirty});
        b->Unit(benchmark::kMicrosecond)->UseRealTime();
        b = benchmark::RegisterBenchmark("BM_FrameX11", BM_FrameX11);
        b->ArgNames({"w", "h", "scale%", "input%"});
        for (const auto& [w, h, scale] : {std::tuple{1000, 600, 100}, std::tuple{2560, 1440, 175}})
            for (int input : {0, 25})
                b->Args({w, h, scale, input});
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    else
        std::fprintf(stderr, "no X display: the X11 present lines are left out\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
