// The per-pixel panels over a full 1000 x 600 window each frame: a shading
// gradient and a spotlight drawn into one window-size sector, beside a plain
// blendRect of the same area as the yardstick of a pass over those pixels.
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/UIViewsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace zun;

namespace
{

// The document below repeats both sizes as literal text, on the root view and on the two panels,
// so a change here has to be made there too.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

const char* const kDocument =
    R"(<doc><core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/>
    <ui:dynamic-palette _name="palette"/></core:object>
    <ui:view _name="top" is-root-view="true" width="1000" height="600">
      <ui:gradient-base _name="shade" placement="overlay" width="1000" height="600" mult-top="0.6"
          mult-center="1.3" mult-bottom="0.8"/>
      <ui:spotlight-base _name="spot" placement="overlay" width="1000" height="600" color="Glow" brightness="0.8"
          center-x="40%" center-y="30%" radius="50%"/>
    </ui:view></doc>)";

// Loads the document, lays it out and prepares a sector of window size for the two panels. A
// failed load leaves shade and spot null instead of reporting an error, so the user of a Tree has
// to test both before drawing.
struct Tree
{
    Tree()
    {
        // The benchmark library may call a benchmark function several times while it looks for an
        // iteration count, and each call builds a new Tree. Creators and the shared object belong
        // to the process, so they are set up once.
        static const bool once = []
        {
            static const CCreatorEntry table[] = {
                {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
                {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
                kEndOfCreators,
            };
            for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiColoursCreators, g_uiPanelsCreators})
                deleteError(registerCreatorTable(t));
            g_sharedObject = CObject::createPlainObject();
            g_sharedObject->initRoot(nullptr);
            return true;
        }();
        (void)once;
        doc = compileXML(kDocument, "bench.xml");
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        // By now root exists, so the destructor can release it on this early return as on the
        // later one.
        if (!doc.ok)
            return;
        auto* palette = dynamic_cast<CDynamicPalette*>(root->findObject("ui.palette"));
        CError* e = root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
        // A load error counts as a missing view, so one test of top covers both cases.
        top = e ? nullptr : dynamic_cast<CView*>(root->findObject("top"));
        deleteError(e);
        if (!top)
            return;
        top->viewArea()->setWindowSize(1.0, 1.0);
        deleteError(top->updateLayout());
        if (palette)
            palette->namedColor(CString("Glow")).setLinear(255, 200, 120);
        shade = dynamic_cast<CView*>(root->findObject("top.shade"));
        spot = dynamic_cast<CView*>(root->findObject("top.spot"));
        deleteError(sector.context.setSize(kWidth, kHeight, true));
        sector.extentWidth = sector.windowWidth = kWidth;
        sector.extentHeight = sector.windowHeight = kHeight;
        sector.clipRect = CRectI{0, 0, kWidth, kHeight};
        // The target is a member of the same sector, so a copied Tree would still draw into the
        // bitmap of the one it was copied from.
        sector.currentTarget = &sector.context;
        // Fills the bitmap with a value other than zero, so the panels have something other than
        // black beneath them. The size is taken from the stride, which covers padding at the end
        // of a row.
        std::memset(sector.context.pixels(), 90, size_t(sector.context.stride()) * kHeight);
    }
    ~Tree() { root->release(); }

    // The compiled bytes are a member so that they outlive root, which the destructor releases
    // before members are destroyed.
    CXMLCompileResult doc;
    CObject* root = nullptr;
    CView* top = nullptr;
    CView* shade = nullptr;
    CView* spot = nullptr;
    CSector sector;
};

void BM_FullWindowShadingAndSpotlight(benchmark::State& state)
{
    Tree tree;
    // The null tests stand before the calls that need the pointers. This first prepareFrame also
    // shows that both panels have something to draw, which is why the loop doesn't test the result
    // again.
    if (!tree.shade || !tree.spot || !tree.shade->prepareFrame() || !tree.spot->prepareFrame())
    {
        state.SkipWithError("the panels did not load");
        return;
    }
    for (auto _ : state)
    {
        tree.shade->prepareFrame();
        tree.spot->prepareFrame();
        // drawSector receives a sector it can write to, so the full clip is set again for each
        // frame. The spotlight is then drawn over the shaded pixels.
        tree.sector.clipRect = CRectI{0, 0, kWidth, kHeight};
        tree.shade->drawSector(tree.sector);
        tree.spot->drawSector(tree.sector);
        benchmark::DoNotOptimize(tree.sector.context.pixels()[0]);
    }
    // Items are window pixels, 600,000 per frame, counted once although two panels cover them. The
    // blend benchmark counts the same way, so the two rates compare directly. The product starts
    // from the 64-bit iteration count, so it is not computed in int.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Has no views, layout or prepare step: both bitmaps are made before the loop, so only the blend
// itself is timed.
void BM_FullWindowBlendRect(benchmark::State& state)
{
    CLinearBitmap target, source;
    deleteError(target.setSize(kWidth, kHeight, true));
    deleteError(source.setSize(kWidth, kHeight, true));
    std::memset(source.pixels(), 200, size_t(source.stride()) * kHeight);
    for (auto _ : state)
    {
        target.blendRect(source, CRectI{0, 0, kWidth, kHeight}, 0.5);
        benchmark::DoNotOptimize(target.pixels()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_FullWindowShadingAndSpotlight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWindowBlendRect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
