// The real editor headless (the product document on a real instance, through the
// snapshot tool's harness): opening it to its first presented frame, a full
// redraw of 1000 x 600 at backing 1 and 2 with the machine's workers and with
// none, and a frame at 60 a second while noise moves the spectra and meters.
// Each line carries its goal as a label; goals are never asserted.
#include "CEditorHarness.h"

#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

using zun::snapshot::CEditorHarness;
using zun::snapshot::CEditorOptions;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

CEditorOptions optionsFor(double backing, double inputLevel)
{
    CEditorOptions o;
    o.width = 1000;
    o.height = 600;
    o.backing = backing;
    o.inputLevel = inputLevel;
    o.sampleRate = kRate;
    o.blockSize = kBlock;
    return o;
}

bool openOrSkip(benchmark::State& state, CEditorHarness& harness, const CEditorOptions& options)
{
    const std::string e = harness.open(options);
    if (!e.empty())
        state.SkipWithError(e.c_str());
    return e.empty();
}

// open() makes the instance, loads the document, lays out, paints and lets the
// first frames settle: what a host's attached costs until the first present.
void BM_EditorOpen(benchmark::State& state)
{
    CEditorHarness harness;
    const CEditorOptions options = optionsFor(1.0, 0.0);
    for (auto _ : state)
    {
        if (!openOrSkip(state, harness, options))
            break;
        state.PauseTiming();
        harness.close();
        state.ResumeTiming();
    }
    state.SetLabel("goal < 150 ms");
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FullRedraw(benchmark::State& state)
{
    CEditorHarness harness;
    if (!openOrSkip(state, harness, optionsFor(double(state.range(0)), 0.0)))
        return;
    zun::CWindowRenderer* window = harness.mainRenderer();
    zun::CView* root = window ? window->rootView() : nullptr;
    if (!root)
    {
        state.SkipWithError("no root view");
        return;
    }
    const bool noWorkers = state.range(1) == 0;
    if (noWorkers)
        window->setWorkerBudget(0);
    for (auto _ : state)
    {
        root->invalidate();
        harness.tick(1);
    }
    state.SetLabel(state.range(0) == 1 ? "goal at 1x < 8 ms" : "no goal at 2x");
}
BENCHMARK(BM_FullRedraw)
    ->ArgsProduct({{1, 2}, {1, 0}})
    ->ArgNames({"backing", "machineWorkers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One frame's worth of blocks of noise (the spectra and meters move), then the
// frame; the share of one core is the frame's time over 1/60 s.
void BM_SpectrumFrame(benchmark::State& state)
{
    CEditorHarness harness;
    if (!openOrSkip(state, harness, optionsFor(double(state.range(0)), 0.25)))
        return;
    const int blocksPerFrame = int(kRate / 60.0 / kBlock + 0.5);
    harness.processBlocks(blocksPerFrame * 8);
    harness.tick(8);
    for (auto _ : state)
    {
        harness.processBlocks(blocksPerFrame);
        harness.tick(1);
    }
    state.counters["core share"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) == 1 ? "audio included; goal at 1x: a quarter of a core"
                                       : "audio included");
}
BENCHMARK(BM_SpectrumFrame)->Arg(1)->Arg(2)->ArgName("backing")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
