// A knob drag's redraw on a real product instance in the headless editor: one
// injected pointer move, the change delivered to the audio side and echoed
// back, then prepareDraw and the replay of the knob's sectors into a bitmap.
// Image kinds 2 (a "BG" body with degree frames) and 4 (static, teeth,
// pointer and light frames). Times per step in microseconds.
// The fixture uses std::lround without including <cmath> itself.
#include <cmath>

#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Controls/Values/CKnob.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace valuestest;

constexpr int kSize = 60, kImage = 48;

// Frames of a plausible knob size, one opaque layer each.
void putFrame(CImageSet& set, int32_t index)
{
    std::vector<uint8_t> pixels(size_t(kImage) * size_t(kImage) * 2, 255);
    auto* layer = new CImageLayer;
    layer->init(0, kImage, kImage, 0, 0, 0, 0, 0, 2, 255, pixels.data(), 16, 1.0, 0.0);
    layer->data.setSize(int32_t(pixels.size()));
    __builtin_memcpy(layer->data.data(), pixels.data(), pixels.size());
    auto* image = new CImage;
    image->addLayer(layer);
    set.setImage(index, image);
}

std::unique_ptr<CImageSet> imagesOfKind(int kind)
{
    auto set = std::make_unique<CImageSet>();
    auto range = [&](const char* name, int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            putFrame(*set, i);
        set->setRange(CString(name), {uint32_t(first), uint32_t(first + count - 1)});
    };
    if (kind == 2)
    {
        range("BG", 0, 1);
        range("Hairlines", 1, 1);
        range("HairlineZero", 2, 1);
        range("ColorHover", 3, 1);
        range("Base", 4, 10);
        range("LED", 14, 16);
        range("Color", 30, 1);
        range("Indicator", 31, 64);
    }
    else
    {
        range("KnobStatic", 0, 1);
        range("KnobTeeth", 1, 8);
        range("KnobPointer", 9, 128);
        range("KnobStaticColor", 137, 1);
        range("KnobLight", 138, 4);
    }
    return set;
}

std::string knobXml(int kind)
{
    const std::string sz = std::to_string(kSize);
    return R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" active-groups-list="ui.groups" group-index="0"/>
        <ui:color-swatch _name="swatch"><core:object is-color="true" index="1" color="Pointer"/></ui:color-swatch>
        <ui:view _name="k" placement="overlay" width=")" +
           sz + R"(" height=")" + sz + R"(" outer-border="L100 T120">
        <ui:knob _name="knob-base" placement="overlay" width=")" +
           sz + R"(" height=")" + sz +
           R"(" is-intercepting="1" center-x="0.5" center-y="0.5" inner-radius="0.25" outer-radius="0.45"
            zone-start="0.875" zone-end="0.625" color-swatch="ui.top.swatch" color-index="1" element="0" )" +
           (kind == 2 ? std::string(R"(image-set-range="BG")") : std::string()) + R"(>
        <ui:ui-param _name="ui-param" bridge="ui.gain" group-selector="ui.top.sel"/>
        <ui:ui-param-controller _name="ui-param-controller" placement="overlay" width="0" height="0"
            is-click-through="1" ui-param="ui.top.k.knob-base.ui-param" interface-client="ui.interface-client"
            is-vertical="1" sensitivity="1" timer-tag="timer-tpl"/>
        </ui:knob></ui:view>)";
}

void BM_KnobDragRedraw(benchmark::State& state)
{
    const int kind = int(state.range(0));
    if (const std::string e = registerValuesCreators(); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    zuntest::ProductInstance w;
    ValuesEditor ed;
    if (const std::string e = w.start(48000.0); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    if (const std::string e = ed.open(w, knobXml(kind), 1.0, 300, 200); !e.empty())
    {
        state.SkipWithError(e.c_str());
        return;
    }
    ed.setGroups({"Main;1"});
    ed.deliver();
    auto* knob = ed.find<CKnob>("top.k.knob-base");
    if (!knob)
    {
        state.SkipWithError("no knob");
        return;
    }
    ed.setImages("top.k.knob-base", imagesOfKind(kind));
    ed.paint();
    if (knob->imageKind() != kind)
    {
        state.SkipWithError("wrong image kind");
        return;
    }
    CLinearBitmapDC bitmap;
    if (bitmap.setSize(ed.pixelW, ed.pixelH, true))
    {
        state.SkipWithError("bitmap");
        return;
    }
    CSector sector;
    sector.windowWidth = sector.extentWidth = ed.pixelW;
    sector.windowHeight = sector.extentHeight = ed.pixelH;
    sector.currentTarget = &bitmap;
    // The whole window: the knob clips its own items to its area.
    sector.clipRect = CRectI{0, 0, ed.pixelW, ed.pixelH};

    // Press in the inner disc, then one point up or down per step, so the
    // value stays inside the range.
    const double cx = 130.0, cy = 150.0;
    ed.user().move(cx, cy);
    ed.user().press(0);
    double y = cy;
    int step = 0;
    for (auto _ : state)
    {
        y += ((step++ / 20) % 2 == 0) ? -1.0 : 1.0;
        ed.user().drag(cx, y);
        ed.deliver();
        if (!knob->prepareDraw())
        {
            state.SkipWithError("prepareDraw");
            break;
        }
        knob->drawSector(sector);
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    ed.user().release(0);
    ed.deliver();
    state.counters["items"] = double(knob->drawItems().count());
    ed.close();
}
BENCHMARK(BM_KnobDragRedraw)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
