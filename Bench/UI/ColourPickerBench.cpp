// One colour-editor drag step on the product document's palette in the
// headless editor: an injected move on the saturation/value square, then the
// update timer's tick, which writes the tone back, recomputes the colour and
// stores the palette in its parameter; the parameter's echo from the audio side
// re-applies it. Times per step in microseconds.
// The value controls' fixture uses std::lround without including <cmath> itself.
#include <cmath>

#include "ColourPickerFixture.h"

#include "UI/Colours/CDynamicColor.h"
#include "UI/Controls/ColourPicker/CColorPicker.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

using namespace zun;
using namespace pickertest;

void BM_ColourPickerDragStep(benchmark::State& state)
{
    // The product's creators come before the instance.
    if (std::string e = registerPickerCreators(); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    zuntest::ProductInstance w;
    if (std::string e = w.start(48000.0); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    ValuesEditor ed;
    if (std::string e = openPicker(w, ed); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    auto* picker = ed.find<CColorPicker>("top.picker");
    auto* list = ed.find<CValueList>("colour-list");
    auto* view = ed.find<CTextView>("top.picker.list");
    if (!picker || !list || !view)
    {
        state.SkipWithError("picker objects missing");
        return;
    }
    // The suite's tone colour.
    for (int i = 0; i < list->count(); ++i)
        if (valuestest::text(list->values()[i]).ends_with(";Tone"))
            view->wrapper()->selectedParagraph = i;
    if (std::string e = chainText(picker->onColorIndexUpdate()); !e.empty() || !picker->selectedColor())
    {
        state.SkipWithError("no colour selected");
        return;
    }
    // Press inside the square (which spans 20..276), then sweep it.
    ed.user().move(30, 30);
    ed.user().press(0);
    int step = 0;
    for (auto _ : state)
    {
        const double x = 30.0 + double(step++ % 200);
        ed.user().drag(x, x);
        if (std::string e = chainText(picker->onUpdateTimer()); !e.empty())
        {
            state.SkipWithError(e.c_str());
            break;
        }
        ed.deliver();
        benchmark::DoNotOptimize(picker->selectedColor()->getAttrString("tone"));
    }
    ed.user().release(0);
    ed.close();
}
BENCHMARK(BM_ColourPickerDragStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
