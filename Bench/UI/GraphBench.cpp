// One frame of the response graph at 1000 x 600 over 24 peaking bands of the
// product, every band shown and tinted: after a preset load (every curve
// recomputed and rebuilt) and during a fade (curves kept, records remade).
#include "GraphEditorSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace graphtest;

// Every band colourised, each with its own hue.
class CAllBandsSurface : public CControlSurfaceExtern
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }
    bool isInSelection(CUIParam*, int) override { return true; }
    bool isColorizedBandsEnabled() override { return true; }
    // The hues step by 0.137 and wrap below 1: band 7 gets 0.959 and band 8, at 1.096, gets 0.096.
    double getBandValue(int index) override { return std::fmod(index * 0.137, 1.0); }
    // The incoming list goes to previous before bands is refilled with 0 to 23; clearing bands
    // first would lose it.
    bool getColorizedBands(int, CArray<int32_t>& bands, CArray<int32_t>& previous) override
    {
        previous.clear();
        for (int32_t b : bands)
            previous.add(b);
        bands.clear();
        for (int32_t i = 0; i < 24; ++i)
            bands.add(i);
        return true;
    }
    CError* updateLayers() override { return nullptr; }
};

struct Frame
{
    zuntest::ProductInstance w;
    GraphEditor e;
    CLinearBitmapDC bitmap;
    std::string error;

    // Each step needs the one before it, so the first failure stays in error and the rest is
    // skipped. The benchmarks must test error before they draw. The bench creator table is
    // registered once per process, although each benchmark builds its own Frame.
    Frame()
    {
        error = registerGraphCreators();
        static const bool once = []
        {
            static const CCreatorEntry table[] = {creatorEntry<CAllBandsSurface>("bench:surface"),
                                                  kEndOfCreators};
            deleteError(registerCreatorTable(table));
            return true;
        }();
        (void)once;
        if (error.empty())
            error = w.start(48000.0);
        GraphSetup s;
        s.width = 1000;
        s.height = 600;
        s.viewsBefore = R"(<bench:surface _name="surface" placement="overlay" width="1" height="1"/>)";
        s.graphAttrs = R"(control-surface="^surface" colorized-bands-color-modifier="Tint"
            colorized-bands-opacity="0.5" colorized-bands-opacity-damping="0.3" current-graph="0" fade-time="1")";
        if (error.empty())
            error = e.open(w, s);
        if (!error.empty())
            return;
        std::vector<Band> bands;
        // The first value climbs by equal ratios from 25 to about 14,830 at i = 23. The second
        // changes sign from band to band, with a size of 3 to 7: 3, -4, 5, -6, 7, then -3.
        for (int i = 0; i < 24; ++i)
            bands.push_back({25.0 * std::pow(1.32, i), (i % 2 ? -1.0 : 1.0) * (3.0 + i % 5), 0.8, 1});
        setBands(w, e, bands);
    }
    void draw()
    {
        e.paint(bitmap, [this](CView* v) { return v == e.graph; });
    }
};

void BM_GraphFramePresetLoad(benchmark::State& state)
{
    Frame f;
    if (!f.error.empty())
    {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Both marks are set in each pass, so no frame can reuse the curves of the one before.
    for (auto _ : state)
    {
        (void)f.e.response->onSampleRateChange(); // every curve dirty, as after a preset load
        f.e.graph->curvesDirty = true;
        f.draw();
    }
    state.counters["curves"] = double(f.e.graph->curves.count());
}
BENCHMARK(BM_GraphFramePresetLoad)->Unit(benchmark::kMicrosecond);

void BM_GraphFadeFrame(benchmark::State& state)
{
    Frame f;
    if (!f.error.empty())
    {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // This untimed draw builds the curves, so the loop measures frames that keep them. The fade is
    // then set by hand to its halfway point.
    f.draw();
    f.e.graph->isFading = true;
    f.e.graph->fadeProgress = 0.5;
    for (auto _ : state)
        f.draw();
    state.counters["fills"] = double(f.e.graph->fills.count());
}
BENCHMARK(BM_GraphFadeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
