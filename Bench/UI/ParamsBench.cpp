// One knob drag step in the editor: setNormValue on a UI parameter whose bridge
// carries 8 UI parameters, through "change-param" to the real product
// instance's audio side, the bridge's local copy and 8 change notifications,
// then the audio side's answers. Time per step in microseconds.
#include "ProductEditor.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace zuntest;

void BM_DragStep(benchmark::State& state)
{
    ProductInstance w;
    if (const std::string e = registerEditorCreators(); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    if (const std::string e = w.start(48000.0); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    ProductEditor editor;
    if (const std::string e = editor.open(w, 8); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    zun::CUIParam* knob = editor.params[0];
    std::vector<std::vector<double>> in(2, std::vector<double>(64, 0.0)), out(2, std::vector<double>(64));
    int64_t step = 0;
    for (auto _ : state)
    {
        const double v = 0.25 + 0.5 * double(step & 255) / 255.0;
        knob->setNormValue(0, -1, zun::CUIParamValue{{v, 0.0, 0.0, 0.0}});
        // The audio thread's part: take what the steps queued.
        if ((++step & 255) == 0)
        {
            state.PauseTiming();
            w.block(in, out, 0, 64);
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(editor.owners[7]->changes);
    editor.close();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
