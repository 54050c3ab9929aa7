// One zoom or scroll step of a frequency ruler: the layout pass of a logarithmic
// 20 Hz - 20 kHz ruler 1000 px long with caption labels, then its ruler area's
// preparation (glyphs, colours, blit records) and the drawing of the labels.
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Resources/UIResourceCreators.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <string>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

using namespace zun;

namespace
{

const char* const kShared = R"(<shared><core:object _name="font"><font _name="micro">
    <core:object _name="regular" is-font-style="true" file="../../../Gfx/Fonts/micro.fnt"/></font>
    </core:object></shared>)";

// Each caret in a path climbs one parent: from the ruler, ^graph is its sibling inside frame,
// while ^^freq and ^^labels are children of top. Moving a view to another level breaks these paths
// and the lookups in the benchmark. The frame's height of 220 is the graph's 200 plus the ruler's
// 20.
const char* const kDocument = R"(<doc><core:object _name="ui">
      <ui:window-shared-data _name="window-shared-data"/><ui:dynamic-palette _name="palette"/></core:object>
    <ui:view _name="top" is-root-view="true" width="1200" height="300">
      <ui:min-max _name="freq" is-log="true" min="20" max="20000"/>
      <ui:view _name="frame" placement="overlay" outer-border="L100 T20" width="1000" height="220">
        <ui:ruler _name="ruler" placement="bottom" width="1000" height="20" ruled-view="^graph"
          min-max="^^freq" hairline-lengths="2 4 6 8" font-name="shared::font.micro" label-format="%.0f"
          label-size="24" ruler-size="20" ruler-stepping="1/1/1" is-show-hairlines="true"
          is-show-labels="true" is-hide-overlapping-labels="true" label-area-path="^^labels"/>
        <ui:view _name="graph" placement="full" width="1000" height="200"/>
      </ui:view>
      <ui:ruler-area _name="labels" placement="overlay" text-color="/Text"/>
    </ui:view></doc>)";

void setUp()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so the global registration sits in a static initialiser that runs once per
    // process.
    static const bool once = []
    {
        registerResources(g_productResources);
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiColoursCreators, g_uiWindowsCreators,
                                       g_uiParamsCreators, g_uiResourceCreators, g_uiAnalysisCreators})
            deleteError(registerCreatorTable(t));
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        const CXMLCompileResult shared = compileXML(kShared, "shared.xml");
        // Static, so the buffer outlives this lambda together with the shared tree loaded from it;
        // a local vector would be freed on return.
        static std::vector<uint8_t> bytes = shared.bytes;
        deleteError(g_sharedObject->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true));
        return true;
    }();
    (void)once;
}

void BM_RulerStepLog1000px(benchmark::State& state)
{
    setUp();
    const CXMLCompileResult doc = compileXML(kDocument, "bench.xml");
    if (!doc.ok)
    {
        state.SkipWithError(doc.error.c_str());
        return;
    }
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    CError* e = root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
    auto* top = e ? nullptr : dynamic_cast<CView*>(root->findObject("top"));
    auto* ruler = top ? dynamic_cast<CRuler*>(root->findObject("top.frame.ruler")) : nullptr;
    auto* area = top ? dynamic_cast<CRulerArea*>(root->findObject("top.labels")) : nullptr;
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject("ui.window-shared-data"));
    if (!e && top)
        e = top->updateLayout();
    // If loading failed, top is null and so are ruler and area. A ruler with fewer than ten marks
    // is refused as well, since timing a nearly empty scale would give a figure that says nothing
    // about a real step.
    if (e || !ruler || !area || !shared || ruler->scale().marks.count() < 10)
    {
        CString text;
        takeErrorText(e, text, true);
        state.SkipWithError(e ? CUTF8Buffer(text).c_str() : "tree");
        root->release();
        return;
    }
    CSector sector;
    (void)sector.context.setSize(1200, 300, true);
    sector.extentWidth = 1200;
    sector.extentHeight = 300;
    sector.clipRect = CRectI{0, 0, 1200, 300};
    sector.currentTarget = &sector.context;
    int labels = 0;
    for (auto _ : state)
    {
        // Rebuilding has to come first, as the preparation and drawing that follow work on the
        // captions the ruler places in the area named by its label-area-path.
        benchmark::DoNotOptimize(ruler->rebuildRuler());
        area->prepareFrame();
        shared->runPreparePass(0);
        area->draw(sector);
        labels = area->captions().count();
    }
    // The caption count is that of the last round; with overlapping labels hidden it can be lower
    // than the mark count. Times are comparable only between runs with the same count.
    state.SetLabel(std::to_string(labels) + " labels");
    // The views found above are pointers into this tree, so none may be used after the release;
    // doc still holds its bytes until the function returns.
    root->release();
}
BENCHMARK(BM_RulerStepLog1000px)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
