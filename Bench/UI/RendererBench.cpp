// The window renderer's paint pass on an editor-like window of 1000 x 600 units
// (about 300 views: panels of knob-sized fills, labels, translucent overlays and
// opaque plates) on a headless surface: a full redraw with 0, 1, 2 and 8 worker
// threads and the redraw of one 40 x 40 knob, each in tile mode and in
// whole-window-bitmap mode; beside them the plain reference painter (every view
// prepared once, then all drawn in z-order into one window-size bitmap).
#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CTimerQueued.h"
#include "Core/Threads/CWorkerThread.h"
#include "Other/Graphics/CColor.h"
#include "Platform/CHeadless.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zun;

namespace
{

// The root view in the document repeats these two sizes as text, and the panel positions are
// chosen to fit inside them, so all three change together.
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// A colour per name, fixed by a hash of the name.
class CHashPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString& name, double) override
    {
        const CUTF8Buffer text(name);
        // A new name first gets an empty pointer, which is filled below. The palette keeps
        // ownership, and as each colour has its own allocation, the returned pointer stays valid
        // when more names are added.
        auto& c = m_colours[text.c_str()];
        if (!c)
        {
            // This is 32-bit FNV-1a: xor with the byte, then multiply, with unsigned wraparound.
            // The cast keeps characters above 127 from being sign-extended. The name "a" hashes to
            // e40c292c, whose lowest three bytes give red 44, green 41 and blue 12, the same in
            // every run.
            uint32_t h = 2166136261u;
            for (const char* p = text.c_str(); *p; ++p)
                h = (h ^ uint8_t(*p)) * 16777619u;
            c = std::make_unique<CColor>();
            c->setLinear(int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255));
        }
        return c.get();
    }

private:
    std::map<std::string, std::unique_ptr<CColor>> m_colours;
};

// Fills its clip with its colour; "is-opaque" declares its opaque border covered.
class CFillView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }
    // The flag has to match what draw really does, since the level tells the renderer that views
    // beneath may be hidden by this one.
    double getOpaqueLevel() const override { return getAttrBool("is-opaque") ? 1.0 : 0.0; }
    void draw(CSector& sector) override
    {
        // A view without a colour draws nothing.
        if (CColor* c = colors()->getColor(0))
            fillClipArea(sector, 1, *c, 255);
    }
};

// The renderer without the window-opening sequence's part of "content-ready":
// here the benchmark sizes the map and attaches the surface itself.
class CBenchRenderer : public CWindowRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CWindowRenderer::initHandlerTable(desc);
        // Added after the base class's own entries, so that the event goes to the handler below.
        desc.addEvent<CBenchRenderer, &CBenchRenderer::onContentReady>("content-ready");
    }
    CError* onContentReady() { return nullptr; }
};

// Registers the creators first, because loading the template document already needs them. It runs
// once per process, while each benchmark run builds its own Editor.
void registerCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
            creatorEntry<CHashPalette>("bench:hash-palette"),
            creatorEntry<CFillView>("bench:fill-view"),
            creatorEntry<CBenchRenderer>("bench:window-renderer"),
            kEndOfCreators,
        };
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiWindowsCreators})
            deleteError(registerCreatorTable(t));
        // The update timers' group template, looked up in the shared object.
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        // The group's timer-tag refers to the second template by name, so the two belong together
        // and a new name has to be changed in both places.
        const CXMLCompileResult templates = compileXML(
            R"(<t><template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
               <template _name="main-loop-timer" _data="true"><core:timer/></template></t>)",
            "templates.xml");
        if (templates.ok)
            deleteError(g_sharedObject->loadXMLMemory(templates.bytes.data(),
                                                      uint32_t(templates.bytes.size()), true, false));
        return templates.ok;
    }();
    (void)once;
}

// Twelve panels of 24 views each: rows of knobs with a label under each, an
// opaque plate with a translucent glass over it, a dynamic meter.
std::string documentText()
{
    // The root, and 12 panels with 24 children each, make 301 fill views. Names are unique only
    // within their parent, so a view is found by its full path, such as ui.root.p5.k3.
    std::string xml = R"(<doc><ui:ui-event-bridge _name="ui">
        <ui:window-shared-data _name="window-shared-data"/><ui:global-settings _name="global-settings"/>
        <bench:hash-palette _name="palette"/>
        <bench:fill-view _name="root" is-root-view="true" width="1000" height="600" color="root"
                         opaque-border="0" is-opaque="1">)";
    char line[512];
    for (int p = 0; p < 12; ++p)
    {
        // Four panels per row, in steps of 246 by 196, which leaves gaps of 10 between plates of
        // 236 by 186. Panel 5 is at 256, 206. The last column ends at 984 and the last row at 588,
        // both inside the window.
        const int px = 10 + (p % 4) * 246, py = 10 + (p / 4) * 196;
        std::snprintf(line, sizeof line,
                      R"(<bench:fill-view _name="p%d" placement="overlay" width="236" height="186"
                             outer-border="L%d T%d" color="panel%d" opaque-border="0" is-opaque="1">)",
                      p, px, py, p % 3);
        xml += line;
        for (int k = 0; k < 10; ++k)
        {
            // Positions are relative to the panel, five knobs per row. Knob 3 is at 143, 8, which
            // in panel 5 is 399, 214 in the window. The last label ends at 126, above the plate
            // that starts at 136.
            const int kx = 8 + (k % 5) * 45, ky = 8 + (k / 5) * 62;
            std::snprintf(line, sizeof line,
                          R"(<bench:fill-view _name="k%d" placement="overlay" width="40" height="40"
                                 outer-border="L%d T%d" color="knob"/>
                             <bench:fill-view _name="l%d" placement="overlay" width="40" height="12"
                                 outer-border="L%d T%d" color="label" opacity="0.8"/>)",
                          k, kx, ky, k, kx, ky + 44);
            xml += line;
        }
        // The glass spans 4 to 124 across and 140 to 170 down, so it extends past the plate on
        // both sides and covers the first 4 units of the meter at 120. The plate and the meter end
        // at 176, where the cap starts.
        xml += R"(<bench:fill-view _name="plate" placement="overlay" width="100" height="40"
                      outer-border="L8 T136" color="plate" opaque-border="0" is-opaque="1"/>
                  <bench:fill-view _name="glass" placement="overlay" width="120" height="30"
                      outer-border="L4 T140" color="glass" opacity="0.3"/>
                  <bench:fill-view _name="meter" placement="overlay" width="100" height="40"
                      outer-border="L120 T136" color="meter" is-dynamic="true"/>
                  <bench:fill-view _name="cap" placement="overlay" width="100" height="10"
                      outer-border="L120 T176" color="cap"/>)";
        xml += "</bench:fill-view>";
    }
    // The renderer is a child of the root view, beside the panels. The Editor looks it up by this
    // place and name.
    xml += R"(<bench:window-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>
              <ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></bench:window-renderer>)";
    return xml + "</bench:fill-view></ui:ui-event-bridge></doc>";
}

// One editor window on a headless surface at scale 1.
class Editor
{
public:
    // Failures are reported through state and leave view null, which each benchmark tests before
    // it uses the editor. The constructor still returns normally, so the destructor runs and
    // cleans up whatever was built.
    explicit Editor(benchmark::State& state)
    {
        registerCreators();
        initIdleThreads();
        const CXMLCompileResult doc = compileXML(documentText(), "bench.xml");
        if (!doc.ok)
        {
            state.SkipWithError(doc.error.c_str());
            return;
        }
        m_document = doc.bytes;
        auto* info = new CRootObjectInfo;
        info->init();
        m_root = new CObject;
        m_root->initRoot(info);
        // The platform context is set on the root before the load, so that objects created from
        // the document can already find it there.
        CError* e = m_root->setAttrPtr(CPlatformServices::kContextAttr, &m_context, true);
        if (!e)
            e = m_root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true);
        view = dynamic_cast<CView*>(m_root->findObject("ui.root"));
        window = dynamic_cast<CWindowRenderer*>(m_root->findObject("ui.root.window"));
        // Layout needs the loaded views, and its error goes through the same exit as a load error.
        if (!e && view && window)
        {
            view->viewArea()->setWindowSize(1.0, 1.0);
            e = view->updateLayout();
        }
        if (e || !view || !window)
        {
            CString text;
            takeErrorText(e, text, true);
            state.SkipWithError(e ? CUTF8Buffer(text).c_str() : "window objects missing");
            view = nullptr;
            return;
        }
        // The map is initialised from views that have been laid out, and the surface is attached
        // last, once the map has its size.
        window->sectorMap()->init(view, kWidth, kHeight, 1.0);
        window->attachSurface(&m_surface);
        views = countViews(view);
    }
    ~Editor()
    {
        // The window belongs to the root's tree, so it has to let go of the surface before the
        // release below, after which the pointer is no longer valid.
        if (window)
            window->attachSurface(nullptr);
        if (m_root)
            m_root->release();
    }

    // "paint" of the rectangle in points; errors stop the benchmark.
    bool paint(benchmark::State& state, double x, double y, double w, double h)
    {
        // The rectangle travels as named attributes, since the renderer is driven by its event as
        // in a running editor and not by a direct call.
        CAttrMap args;
        args["x"].setDouble(x);
        args["y"].setDouble(y);
        args["width"].setDouble(w);
        args["height"].setDouble(h);
        if (CError* e = window->runEvent(CString("paint"), args))
        {
            // The error object is deleted here and only the false result goes on, so a caller just
            // has to leave its loop.
            deleteError(e);
            state.SkipWithError("paint failed");
            return false;
        }
        return true;
    }

    CView* find(const char* path) const { return dynamic_cast<CView*>(m_root->findObject(path)); }

    // Null after construction means that the editor could not be set up. Both pointers refer to
    // objects in the tree under m_root and are not released on their own.
    CView* view = nullptr;
    CWindowRenderer* window = nullptr;
    int views = 0;

private:
    static int countViews(CSectorMapView* v)
    {
        // Nodes that are not views add nothing to the count, but their children are still visited.
        int n = dynamic_cast<CView*>(v) ? 1 : 0;
        for (int i = 0; i < v->sectorChildCount(); ++i)
            n += countViews(v->sectorChild(i));
        return n;
    }

    // The context and the surface are members, so they are destroyed after the destructor's body
    // has detached the window and released the tree that uses them.
    platform::CHeadlessPlatformContext m_context;
    platform::CHeadlessSurface m_surface{kWidth, kHeight, 1.0};
    CObject* m_root = nullptr;
    std::vector<uint8_t> m_document;
};

void BM_FullRedraw(benchmark::State& state)
{
    Editor editor(state);
    if (!editor.view)
        return;
    // The thread budget and the bitmap mode are set before the first paint, so that the untimed
    // paint already runs in the mode being measured.
    editor.window->setWorkerBudget(int32_t(state.range(0)));
    editor.window->sectorMap()->setWholeWindowBitmap(state.range(1) != 0);
    // This paint is outside the loop, so the work of a first frame doesn't count in the measured
    // redraws.
    if (!editor.paint(state, 0, 0, kWidth, kHeight))
        return;
    for (auto _ : state)
    {
        // The root covers the window, so invalidating it makes the whole area due for drawing
        // again in each round.
        editor.view->invalidate();
        if (!editor.paint(state, 0, 0, kWidth, kHeight))
            break;
    }
    // The job count is that of the last paint only, not a sum over the rounds.
    char label[64];
    std::snprintf(label, sizeof label, "%d views, %s, %d jobs", editor.views,
                  state.range(1) ? "whole window" : "tiles", editor.window->lastWorkerJobs());
    state.SetLabel(label);
}
// Every worker count is run in both modes, eight runs in all. Wall-clock time is used because the
// calling thread's CPU time would leave out what the workers do.
BENCHMARK(BM_FullRedraw)
    ->ArgsProduct({{0, 1, 2, 8}, {0, 1}})
    ->ArgNames({"workers", "whole"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_KnobRedraw(benchmark::State& state)
{
    Editor editor(state);
    if (!editor.view)
        return;
    editor.window->setWorkerBudget(2);
    // The mode is the first argument here, while in the full redraw it is the second.
    editor.window->sectorMap()->setWholeWindowBitmap(state.range(0) != 0);
    CView* knob = editor.find("ui.root.p5.k3");
    if (!knob)
    {
        state.SkipWithError("knob missing");
        return;
    }
    // Draws the window once, so that afterwards the knob is the only view made dirty in each
    // round.
    if (!editor.paint(state, 0, 0, kWidth, kHeight))
        return;
    for (auto _ : state)
    {
        knob->invalidate();
        // The render tick's request, then its paint: only the dirty bounds.
        if (!editor.paint(state, 0, 0, 0, 0))
            break;
    }
    state.SetLabel(state.range(0) ? "whole window" : "tiles");
}
BENCHMARK(BM_KnobRedraw)->Arg(0)->Arg(1)->ArgName("whole")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every view prepared once, then all drawn in z-order into one window-size
// sector: no tiles, dirty tracking, cache, occlusion or threads.
void BM_ReferencePainter(benchmark::State& state)
{
    Editor editor(state);
    if (!editor.view)
        return;
    std::vector<CView*> tree;
    // A std::function, because the lambda has to call itself by name. It collects a parent before
    // its children.
    std::function<void(CSectorMapView*)> walk = [&](CSectorMapView* m)
    {
        if (auto* v = dynamic_cast<CView*>(m))
            tree.push_back(v);
        for (int i = 0; i < m->sectorChildCount(); ++i)
            walk(m->sectorChild(i));
    };
    walk(editor.view);
    // The sort has to be stable: views with an equal z-index keep the order of the walk, so a
    // parent is still drawn before its children.
    std::stable_sort(tree.begin(), tree.end(),
                     [](CView* a, CView* b) { return a->sectorZIndex() < b->sectorZIndex(); });
    CSector sector;
    if (CError* e = sector.context.setSize(kWidth, kHeight, true))
    {
        deleteError(e);
        state.SkipWithError("no bitmap");
        return;
    }
    sector.extentWidth = kWidth;
    sector.extentHeight = kHeight;
    sector.context.areaWidth = kWidth;
    sector.context.areaHeight = kHeight;
    platform::CHeadlessSurface out(kWidth, kHeight, 1.0);
    auto* shared = dynamic_cast<CWindowSharedData*>(editor.find("ui.window-shared-data"));
    // Declared outside the loop, so its memory is reused between rounds and the label can still
    // read the count of the last one.
    std::vector<CView*> order;
    for (auto _ : state)
    {
        order.clear();
        // The tests run from left to right, so prepareFrame is called only for views that are
        // visible and not almost transparent. A view whose prepareFrame returns false is left out
        // of the drawing.
        for (CView* v : tree)
            if (v->viewArea()->isVisible() && v->effectiveOpacity() >= 0.005 && v->prepareFrame())
                order.push_back(v);
        if (shared)
            shared->runPreparePass(0);
        for (CView* v : order)
        {
            // The view before this one left its own narrower clip in the sector, so the full
            // window is put back before the next clip is worked out. A view with no visible part
            // in the sector is skipped.
            sector.clipRect = CRectI{0, 0, kWidth, kHeight};
            CRectI clip;
            if (!getClipInSector(v->clip(1)->visibleArea, sector, clip))
                continue;
            sector.clipRect = clip;
            sector.currentTarget = &sector.context;
            v->drawSector(sector);
        }
        // The finished bitmap is handed to a surface within the timed part, so the reference also
        // pays for presenting its frame.
        sector.context.drawToView(&out, CRectI{0, 0, kWidth, kHeight});
    }
    state.SetLabel(std::to_string(order.size()) + " views drawn");
}
BENCHMARK(BM_ReferencePainter)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
