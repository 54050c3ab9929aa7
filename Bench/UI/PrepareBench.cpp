// The first frame after a scale change: every image layer of an editor's frame
// must be resampled for the new scale before any sector is drawn. The prepare
// pass at scale 1.5, on the calling thread alone against the thread budget.
#include "Core/Threads/CWorkerThread.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "UI/Windows/CWindowSharedData.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace zun;

namespace
{

// About what one editor view draws: knob faces, button plates, panel tiles and
// small glyph-like marks, authored at 2x as raw 32-bit layers.
struct EditorLayers
{
    EditorLayers()
    {
        const int sizes[][2] = {{96, 96}, {64, 28}, {240, 144}, {18, 18}, {128, 40}};
        for (int i = 0; i < 120; ++i)
        {
            const int w = sizes[i % 5][0], h = sizes[i % 5][1];
            auto& pixels = data.emplace_back(size_t(w) * size_t(h) * 4);
            for (size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = uint8_t((k * 29 + size_t(i)) & 255);
            auto layer = std::make_unique<CImageLayer>();
            layer->init(0, w, h, 0, 0, 0, 0, 0, 4, -1, pixels.data(), 32, 2.0, 0.0);
            layer->extData = pixels.data();
            layer->extSize = int32_t(pixels.size());
            layers.push_back(std::move(layer));
        }
    }
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::unique_ptr<CImageLayer>> layers;
};

void BM_FirstFrameAfterScaleChange(benchmark::State& state)
{
    initIdleThreads();
    const int budget = int(state.range(0));
    CColor colour;
    colour.setLinear(180, 120, 60);
    for (auto _ : state)
    {
        // Fresh layers: the copies of an earlier round would be served at once.
        state.PauseTiming();
        auto editor = std::make_unique<EditorLayers>();
        auto shared = std::make_unique<CWindowSharedData>();
        for (auto& layer : editor->layers)
            shared->prepareImageBlit(*shared->takeBlitRecord(), *layer, colour, false, 1.0, 1.5);
        state.ResumeTiming();
        shared->runPreparePass(budget);
        benchmark::DoNotOptimize(shared->scaleEntryReadyCount(0));
        state.PauseTiming();
        shared.reset();
        editor.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FirstFrameAfterScaleChange)
    ->Arg(0)
    ->Arg(3)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
