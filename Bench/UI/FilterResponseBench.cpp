// The response model on the product's generators: a preset load (24 band
// curves and the sum at 1000 points) and one drag frame (one band and the sum),
// and a 4096-tap FIR section at 1000 points on one thread and on the workers.
#include "ProductModelEditor.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "UI/Controls/Analysis/CFilterResponseSection.h"
#include "UI/Params/CUIParam.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using zuntest::ModelEditor;

bool prepare(ModelEditor& editor, benchmark::State& state)
{
    std::string e = editor.open(24);
    if (e.empty())
        e = editor.setRate(48000.0);
    if (e.empty())
        e = editor.set("filter-type-param", 1);
    if (e.empty())
        e = editor.set("gain", 2.0);
    if (!e.empty())
    {
        state.SkipWithError(e.c_str());
        return false;
    }
    editor.model->setFrequencyGrid(1000, 20.0, 20000.0);
    return true;
}

void BM_PresetLoad24Bands(benchmark::State& state)
{
    ModelEditor editor;
    if (!prepare(editor, state))
        return;
    for (auto _ : state)
    {
        (void)editor.model->onSampleRateChange(); // every curve dirty, as after a preset load
        benchmark::DoNotOptimize(editor.model->getSummary(false));
    }
}
BENCHMARK(BM_PresetLoad24Bands)->Unit(benchmark::kMicrosecond);

void BM_DragOneBand(benchmark::State& state)
{
    ModelEditor editor;
    if (!prepare(editor, state))
        return;
    editor.model->getSummary(false);
    zun::CUIParam* freq = dynamic_cast<zun::CUIParam*>(editor.model->findChild(zun::CString("freq")));
    for (auto _ : state)
    {
        (void)editor.model->onUIParamChange(freq, 7, 1);
        benchmark::DoNotOptimize(editor.model->getCurve(7 + editor.model->splineCount()));
        benchmark::DoNotOptimize(editor.model->getSummary(false));
    }
}
BENCHMARK(BM_DragOneBand)->Unit(benchmark::kMicrosecond);

void BM_FIR4096(benchmark::State& state)
{
    zun::CAudioFilterStage stage;
    for (int m = 0; m < 4096; ++m)
        stage.first.add(std::sin(0.01 * m) / (1.0 + m));
    zun::CFilterResponseTrigCache cache;
    std::vector<double> power(1000), db(1000);
    const double ratio = std::exp(std::log(1000.0) / 999.0);
    const uint32_t processors = state.range(0) ? 0 : 1; // 0: the machine's
    for (auto _ : state)
    {
        zun::filterresponse::addSectionResponse(2.0 * 3.141592653589793 * 20.0 / 48000.0, ratio, cache, stage,
                                                power.data(), db.data(), 1000, true, processors);
        benchmark::DoNotOptimize(db.data());
    }
    state.SetLabel(processors == 1 ? "one thread" : "worker threads");
}
BENCHMARK(BM_FIR4096)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
