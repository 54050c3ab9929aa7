// Editor-open cost of the view tree: a compiled document of 2,000 views loaded
// into a fresh tree (creation, attributes, set-up, the root's layout at load) and
// the first layout at the window's scale, as the renderer runs it.
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace zun;

namespace
{

// Compiles a generated XML document once and times loading its bytes into a new object tree, then
// the first layout pass of the view named top. The creator tables and the shared object are set up
// once per process, before the compile. Each iteration gets its own root, whose creation and
// release stay outside the timed region. A compile, load or layout error skips the benchmark with
// its text.
constexpr int kPanels = 40;
constexpr int kPerPanel = 49; // with the panels and the root: 2,000 views

// Docked panels of inline rows, as in the layout benchmark, written as a document.
std::string documentText()
{
    std::string xml = R"(<doc><core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/>
        <ui:dynamic-palette _name="palette"/></core:object>
        <ui:view _name="top" is-root-view="true" width="1800" height="1200">)";
    char line[256];
    for (int p = 0; p < kPanels; ++p)
    {
        // Panels 3, 7, 11 and so on up to 39 dock left, the other thirty dock top; the colours
        // cycle through Panel0, Panel1 and Panel2.
        std::snprintf(
            line, sizeof line,
            R"(<ui:view _name="p%d" placement="%s" width="balanced" height="compact" inner-border="L2"
                          inline-alignment-h="left" color="Panel%d">)",
            p, p % 4 == 3 ? "left" : "top", p % 3);
        xml += line;
        for (int c = 0; c < kPerPanel; ++c)
        {
            // A new row starts at c = 0, 10, 20, 30 and 40, so 49 children make four rows of ten
            // and one of nine. Widths cycle from 30 to 36.
            std::snprintf(
                line, sizeof line,
                R"(<ui:view _name="c%d" placement="inline" is-new-inline-row="%s" width="%d" height="22"
                              outer-border="L3"/>)",
                c, c % 10 == 0 ? "true" : "false", 30 + c % 7);
            xml += line;
        }
        xml += "</ui:view>";
    }
    return xml + "</ui:view></doc>";
}

void setUp()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static initialiser keeps registration and the shared object to the first call.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiColoursCreators, g_uiWindowsCreators})
            deleteError(registerCreatorTable(t));
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        return true;
    }();
    (void)once;
}

void BM_LoadAndFirstLayout2000Views(benchmark::State& state)
{
    setUp();
    const CXMLCompileResult doc = compileXML(documentText(), "bench.xml");
    if (!doc.ok)
    {
        state.SkipWithError(doc.error.c_str());
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* info = new CRootObjectInfo;
        info->init();
        auto* root = new CObject;
        root->initRoot(info);
        state.ResumeTiming();
        CError* e = root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
        // The lookup runs only after a clean load; the cast also gives null when the object found
        // is not a CView.
        auto* top = e ? nullptr : dynamic_cast<CView*>(root->findObject("top"));
        if (top)
        {
            top->viewArea()->setWindowSize(1.5, 1.0);
            // e is null here, so it can take the layout's error and one check below covers both
            // steps.
            e = top->updateLayout();
        }
        // Pausing before the check keeps the release of 2,000 views out of the measured time.
        state.PauseTiming();
        if (e || !top)
        {
            CString text;
            takeErrorText(e, text, true);
            state.SkipWithError(CUTF8Buffer(text).c_str());
            root->release();
            break;
        }
        root->release();
        state.ResumeTiming();
    }
    state.SetLabel("2000 views");
}
BENCHMARK(BM_LoadAndFirstLayout2000Views)->Unit(benchmark::kMillisecond);

} // namespace
