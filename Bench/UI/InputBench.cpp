// Mouse input on a window of 2,000 views, from the injector through the content
// view to the renderer: a move (two hit tests, the hover chain, the hint) and a
// press with its release (pairing, key focus, hover).
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Platform/CHeadless.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace zun;

namespace
{

// The grid fills the root exactly: 50 x 30 = 1500 across and 40 x 30 = 1200 down. Those two sizes
// are written out again in the document text, the sector map and the embedded view, and the
// pointer positions below assume them too, so a change here must be carried to all of these.
constexpr int kColumns = 50;
constexpr int kRows = 40; // with the root: 2,001 views
constexpr int kCell = 30;

// The window-opening sequence's "content-ready" is not what is measured.
class CBenchRenderer : public CWindowRenderer
{
public:
    // The base class's handlers go in first, then the bench's own entry for this one event.
    static void initHandlerTable(CClassDesc& desc)
    {
        CWindowRenderer::initHandlerTable(desc);
        desc.addEvent<CBenchRenderer, &CBenchRenderer::onContentReady>("content-ready");
    }
    CError* onContentReady() { return nullptr; }
};

std::string documentText()
{
    std::string xml =
        R"(<doc><ui:ui-event-bridge _name="ui"><ui:window-shared-data _name="window-shared-data"/>
        <ui:global-settings _name="global-settings"/><ui:dynamic-palette _name="palette"/>
        <ui:view _name="top" is-root-view="true" width="1500" height="1200">)";
    char line[256];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            // A cell is 28 wide and high in a pitch of 30, which leaves a gap of 2 between
            // neighbours: column 1 starts at 30 and ends at 58. snprintf cuts the text at 255
            // characters, so longer attributes need a larger buffer, or the element would lose its
            // end.
            std::snprintf(line, sizeof line,
                          R"(<ui:view _name="v%d_%d" placement="overlay" width="%d" height="%d"
                              outer-border="L%d T%d" is-focusable="true"/>)",
                          r, c, kCell - 2, kCell - 2, c * kCell, r * kCell);
            xml += line;
        }
    // The renderer is a child of the top view, which is why the lookup path is "ui.top.window".
    xml += R"(<bench:window-renderer _name="window"><ui:update-timer _name="render-timer"/>
        <ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></bench:window-renderer>)";
    return xml + "</ui:view></ui:ui-event-bridge></doc>";
}

struct Editor
{
    // Builds the tree from the document, lays it out, then joins the renderer to a headless
    // window. A failure leaves its text in error and returns early, with the later members still
    // null.
    Editor()
    {
        static const bool once = []
        {
            static const CCreatorEntry table[] = {
                creatorEntry<CBenchRenderer>("bench:window-renderer"),
                kEndOfCreators,
            };
            for (const CCreatorEntry* t :
                 {table, g_uiViewsCreators, g_uiColoursCreators, g_uiWindowsCreators})
                deleteError(registerCreatorTable(t));
            g_sharedObject = CObject::createPlainObject();
            g_sharedObject->initRoot(nullptr);
            return true;
        }();
        (void)once;
        const CXMLCompileResult doc = compileXML(documentText(), "bench.xml");
        if (!doc.ok)
        {
            error = doc.error;
            return;
        }
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        // The platform context is attached to the root before the load, so it is already in place
        // while the document's objects are created.
        CError* e = root->setAttrPtr(CPlatformServices::kContextAttr, &context, true);
        if (!e)
            e = root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
        // After an error nothing is looked up, and a missing object or one of another type also
        // gives null, so the checks below cover all three cases.
        top = e ? nullptr : dynamic_cast<CView*>(root->findObject("ui.top"));
        window = top ? dynamic_cast<CWindowRenderer*>(root->findObject("ui.top.window")) : nullptr;
        if (!e && top && window)
        {
            // Layout comes before the sector map, which is set up from the top view once its cells
            // have their places.
            top->viewArea()->setWindowSize(1.0, 1.0);
            e = top->updateLayout();
            window->sectorMap()->init(top, 1500, 1200, 1.0);
        }
        if (e || !window)
        {
            CString text;
            takeErrorText(e, text, true);
            error = e ? CUTF8Buffer(text).c_str() : "no window";
            return;
        }
        view = context.headlessWindows().createEmbeddedView(1, 1500, 1200);
        content = CWindowContentView::create(context, window, false);
        content->moveToView(view.get());
        window->setContentView(content.get());
    }
    // Undoes the constructor's links in reverse: the renderer lets go of the content view before
    // that is destroyed, and the content view leaves the platform view before that goes. The null
    // tests matter after an early return. The root is released here in the body, while context, a
    // member, still exists.
    ~Editor()
    {
        if (window)
            window->setContentView(nullptr);
        if (content)
        {
            content->clearZunWindow();
            content->moveToView(nullptr);
        }
        content.reset();
        view.reset();
        if (root)
            root->release();
    }

    platform::CHeadlessPlatformContext context;
    CObject* root = nullptr;
    // Both point into the tree under root and are not released on their own.
    CView* top = nullptr;
    CWindowRenderer* window = nullptr;
    std::unique_ptr<platform::CPlatformView> view;
    std::unique_ptr<CWindowContentView> content;
    std::string error;
};

void BM_MouseMove2000Views(benchmark::State& state)
{
    Editor ed;
    if (!ed.error.empty())
    {
        state.SkipWithError(ed.error.c_str());
        return;
    }
    platform::CInputInjector& user = ed.context.injector();
    // 745 lies in column 24 (720 to 748) and 775 in column 25 (750 to 778), both in row 20, which
    // starts at 600.
    bool flip = false;
    for (auto _ : state)
    {
        // Between two views, so the hover chain moves every time.
        user.move(flip ? 745.0 : 775.0, 600.0);
        flip = !flip;
    }
    // Checked after the timing: moves that hit nothing would be quick and give a false result. A
    // cell inside the top view makes a hover chain of two.
    auto* shared = dynamic_cast<CWindowSharedData*>(ed.root->findObject("ui.window-shared-data"));
    if (!ed.window->isMouseInside() || !shared || shared->hoverChainLength() != 2)
        state.SkipWithError("the moves did not reach the views");
    state.SetLabel("2000 views");
}
BENCHMARK(BM_MouseMove2000Views)->Unit(benchmark::kMicrosecond);

void BM_PressRelease2000Views(benchmark::State& state)
{
    Editor ed;
    if (!ed.error.empty())
    {
        state.SkipWithError(ed.error.c_str());
        return;
    }
    platform::CInputInjector& user = ed.context.injector();
    bool flip = false;
    for (auto _ : state)
    {
        // The move is kept out of the time, so only the press and release count. The two positions
        // are 330 apart, in columns 24 and 35.
        state.PauseTiming();
        // Away from the last press, so no click counts as a double click.
        user.move(flip ? 745.0 : 1075.0, 600.0);
        flip = !flip;
        state.ResumeTiming();
        user.press(0);
        user.release(0);
    }
    // The cells are focusable, so a press that arrived leaves a view with the key focus; none
    // means the input was lost.
    auto* shared = dynamic_cast<CWindowSharedData*>(ed.root->findObject("ui.window-shared-data"));
    if (!shared || !shared->getKeyFocusView())
        state.SkipWithError("the presses did not reach the views");
    state.SetLabel("2000 views");
}
BENCHMARK(BM_PressRelease2000Views)->Unit(benchmark::kMicrosecond);

} // namespace
