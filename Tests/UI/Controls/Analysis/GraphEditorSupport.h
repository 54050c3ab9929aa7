// A headless editor for the response-graph tests and benchmark, on a real product instance
// reached through the in-process connector pair: bridges on the EQ band
// parameters, a "ui:filter-response" on the product's "eq-bands" generators,
// frequency and gain ranges, a group selector, a fade timer, a sample-rate
// monitor, fixed colours and a window renderer on the headless manual clock.
// Views are painted into one window-size sector, as the renderer's reference
// painter does. No test framework here.
#pragma once

#include "ProductInstance.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Threads/CWorkerThread.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Controls/Analysis/CGraphLogLines.h"
#include "UI/Controls/Analysis/CGraphSampleRate.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/TestViews.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace graphtest
{

using namespace zun;
using zuntest::chainText;

// Fixed colours by name; anything else is the grey fallback.
class CFixedPalette : public zuntest::CFixedPalette
{
public:
    // Built once, on the first call. The keys are the names that the document in open refers to
    // with a slash, as in current-color="/Cur".
    const std::map<std::string, uint32_t>& names() const override
    {
        static const std::map<std::string, uint32_t> kNames = {
            {"Back", 0x000000},   {"Cur", 0x40C0FF},      {"CurAlt", 0x8080FF}, {"Sum", 0xF0F0F0},
            {"SumAlt", 0xA0A0A0}, {"Weighted", 0xFFC040}, {"Line", 0x606060},   {"Grid", 0x305030},
            {"Rate", 0xE04040},   {"Tint", 0xC03020},     {"Hair", 0x808080},   {"Panel", 0x000000},
        };
        return kNames;
    }
};

// A window on the desktop's origin that has the pointer.
using CTestRenderer = zuntest::CPointerRenderer<zuntest::CTestRenderer>;

// Returns the collected error text, empty on success. The graph tables are registered once per
// process, and the result is kept in a static, so a failure is reported again to each later caller
// instead of only to the first.
inline std::string registerGraphCreators()
{
    std::string e = zuntest::productSharedErrors();
    static const std::string added = []
    {
        std::string r;
        // A table counts as registered when its first entry can be found, so tables that other
        // test support has already added are not added twice.
        for (const CCreatorEntry* t : {g_uiParamsCreators, g_uiViewsCreators, g_uiListsCreators,
                                       g_uiWindowsCreators, g_uiCurveEditorCreators, g_uiAnalysisCreators})
            if (!findCreator(CString(t[0].name)))
                r += chainText(registerCreatorTable(t));
        // Static, so that the table outlives the lambda that registers it.
        static const CCreatorEntry table[] = {
            creatorEntry<CFixedPalette>("test:fixed-palette"),
            creatorEntry<CTestRenderer>("test:window-renderer"),
            kEndOfCreators,
        };
        r += chainText(registerCreatorTable(table));
        return r;
    }();
    return e + added;
}

// The graph's content: 20 Hz .. 20 kHz logarithmic, -24 .. 24 dB.
struct GraphSetup
{
    // Odd sizes leave a middle column and row: of 201 rows, row 100 has 100 rows on either side.
    int width = 401;
    int height = 201;
    // This and the two view strings are pasted into the document as they are, so they must be
    // well-formed XML at their place.
    std::string graphAttrs;  // extra attributes of the graph
    std::string viewsBefore; // views under the root before the graph
    std::string viewsAfter;  // after it
    // Kept as text because it goes straight into the min attribute of the gain range.
    std::string gainMin = "-24";
    std::string gainMax = "24";
    // Pixels per layout unit. The views keep their layout size, and only the painted window grows.
    double scale = 1.0;
};

// Owns the editor's object tree and the platform context that the tree points to. Call open once,
// check that the returned text is empty, and only then use the pointers. Those to the client,
// views and window belong to the tree, so they must not be used after close.
class GraphEditor
{
public:
    ~GraphEditor() { close(); }

    // Builds the document, loads it into a new root connected to the product instance, looks up
    // the objects the tests need and lays out the window. Returns the error text, or an empty
    // string when the editor is ready. The root is given a plain pointer into the instance, so the
    // instance has to outlive the editor. After a failure close still releases what was built.
    std::string open(zuntest::ProductInstance& w, const GraphSetup& s)
    {
        if (std::string e = registerGraphCreators(); !e.empty())
            return e;
        setup = s;
        context = std::make_unique<platform::CHeadlessPlatformContext>();
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        const std::string W = std::to_string(s.width), H = std::to_string(s.height);
        std::string doc = R"(<editor>
            <template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
            <template _name="main-loop-timer" _data="true"><core:timer/></template>
            <ui:ui-event-bridge _name="ui">
            <ui:window-shared-data _name="window-shared-data"/>
            <ui:global-settings _name="global-settings"/>
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>)";
        // Each pass adds one bridge, named after the parameter it is bound to: "freq" becomes
        // ui.freq on plugin.modMain.eq.freq. The ui-param elements further down refer to the
        // bridges by these names, so the two lists have to match.
        for (const char* p : {"band-count", "freq", "gain", "bw", "dyn", "type", "prev-type"})
            doc += std::string("<ui:param-bridge _name=\"") + p +
                   "\" interface-client=\"ui.interface-client\" param=\"plugin.modMain.eq." + p + "\"/>";
        doc += R"(<ui:min-max _name="mm-x" min="20" max="20000" is-log="true" scale-power="1"/>
            <ui:min-max _name="mm-y" min=")" +
               s.gainMin + R"(" max=")" + s.gainMax + R"(" scale-power="1"/>
            <ui:color-swatch _name="swatch"/>
            <test:fixed-palette _name="palette"/>
            <ui:update-timer _name="fade-timer" fps="30"/>
            <ui:param-group-selector _name="groups" interface-client="ui.interface-client" group-index="0"/>
            <ui:sample-rate-monitor _name="rate" interface-client="ui.interface-client"/>
            <template _name="point-num-tpl" _data="true"><ui:view/></template>
            <ui:view _name="top" is-root-view="true" width=")" +
               W + R"(" height=")" + H + R"(" color="/Back">
              <ui:filter-response _name="resp" sample-rate-monitor="ui.rate" gen-array="shared::audio.flt.eq-bands"
                  combo-mode="max" combo-mode-peak="max">
                <ui:ui-param _name="filter-count-param" bridge="ui.band-count"/>
                <ui:ui-param _name="freq" bridge="ui.freq" genname="freq"/>
                <ui:ui-param _name="gain" bridge="ui.gain" genname="gain"/>
                <ui:ui-param _name="bw" bridge="ui.bw" genname="bw"/>
                <ui:ui-param _name="filter-type-param" bridge="ui.type"/>
              </ui:filter-response>)" +
               s.viewsBefore + R"(
              <ui:graph _name="graph" placement="overlay" width=")" +
               W + R"(" height=")" + H + R"(" filter-response="^resp" group-selector="ui.groups"
                  fade-timer="ui.fade-timer" min-max-freq="ui.mm-x" min-max-gain="ui.mm-y"
                  brush-size-current="1.5" brush-size-summary="2" brush-size-weighted="1"
                  current-color="/Cur" current-alt-color="/CurAlt" summary-color="/Sum"
                  summary-alt-color="/SumAlt" weighted-color="/Weighted" line-color="/Line" )" +
               s.graphAttrs + "/>" + s.viewsAfter + R"(
              <test:window-renderer _name="window">
                <ui:update-timer _name="render-timer" fps="60"/>
                <ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/>
              </test:window-renderer>
            </ui:view></ui:ui-event-bridge></editor>)";
        const CXMLCompileResult compiled = compileXML(doc, "graph.xml");
        if (!compiled.ok)
            return compiled.error;
        // Held in a member, so that the compiled bytes last as long as this object and not just
        // until open returns.
        m_document = compiled.bytes;
        // The context and the connector root are set before the document is loaded, so that they
        // are already there when its objects are created. The errors of all three steps are
        // gathered before any is reported.
        std::string e = chainText(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(CString("ui"));
        client = objectAs<CAudioInterfaceClient>(root->findObject(CString("ui.interface-client")));
        shared = objectAs<CWindowSharedData>(root->findObject(CString("ui.window-shared-data")));
        top = objectAs<CView>(root->findObject(CString("ui.top")));
        win = objectAs<CWindowRenderer>(root->findObject(CString("ui.top.window")));
        graph = objectAs<CGraph>(root->findObject(CString("ui.top.graph")));
        response = objectAs<CFilterResponse>(root->findObject(CString("ui.top.resp")));
        // A wrong path or type in the document ends here with a message, rather than as a null
        // pointer in some later test.
        if (!client || !top || !graph || !response || !win || !shared)
            return "editor objects missing";
        // The first parameter messages are taken in before the layout, so the views start from the
        // product's values.
        deliver();
        // The scale has to be set before the layout runs. The window size in pixels follows from
        // it by rounding: at scale 1.5 a width of 401 gives 601.5 and so 602 pixels, and a height
        // of 201 gives 302.
        top->viewArea()->setWindowSize(s.scale, s.scale);
        e = chainText(top->updateLayout());
        pixelW = int(std::lround(s.width * s.scale));
        pixelH = int(std::lround(s.height * s.scale));
        win->sectorMap()->init(top, pixelW, pixelH, s.scale);
        return e;
    }

    // Brings waiting messages from the audio side to the editor. Several polls leave room for
    // messages that an earlier poll gives rise to. Errors are consumed and their text dropped, so
    // a test notices a failed poll only by its effects. Without a client or connector nothing
    // happens.
    void deliver()
    {
        for (int i = 0; i < 4; ++i)
            if (client && client->connector())
                chainText(client->connector()->pollBaseData());
    }

    // Moves the manual clock and the window time.
    void advance(double seconds)
    {
        // The clock moves first, so that the window time is updated from the new value. Nothing is
        // painted here.
        context->manualClock().advanceSeconds(seconds);
        shared->updateTime();
    }

    // Paths are relative to the editor's ui object: "top.graph" looks up ui.top.graph.
    template <typename T = CView>
    T* find(const std::string& path)
    {
        return objectAs<T>(root->findObject(CString(("ui." + path).c_str())));
    }

    // Every view that keep() accepts, prepared once, painted in tree order into
    // one window-size sector.
    void paint(CLinearBitmapDC& out, const std::function<bool(CView*)>& keep)
    {
        // If the bitmap cannot be sized, the error is deleted and nothing is painted. The caller
        // is not told.
        if (CError* failed = out.setSize(uint32_t(pixelW), uint32_t(pixelH), true))
        {
            deleteError(failed);
            return;
        }
        // Every pixel starts at zero, so what no view covers stays zero and a reused bitmap shows
        // nothing of its last picture. The cast comes first so that the product is computed in
        // size_t.
        std::memset(out.pixels(), 0, size_t(out.stride()) * out.height());
        std::vector<CView*> tree;
        // A std::function rather than a plain lambda, because it calls itself by name. A parent is
        // listed before its children, so children are painted over it. Nodes that are not views
        // are left out of the list, but their children are still visited.
        std::function<void(CSectorMapView*)> walk = [&](CSectorMapView* m)
        {
            if (auto* view = dynamic_cast<CView*>(m))
                tree.push_back(view);
            for (int i = 0; i < m->sectorChildCount(); ++i)
                walk(m->sectorChild(i));
        };
        walk(top);
        std::vector<CView*> order;
        // The root view itself is left out, so its background is not painted. The order of the
        // tests matters: a view that keep rejects or that is hidden is never prepared, and one
        // whose prepareFrame returns false is not drawn.
        for (CView* view : tree)
            if (view != top && keep(view) && view->viewArea()->isVisible() && view->prepareFrame())
                order.push_back(view);
        // Runs after every chosen view has been prepared and before the first is drawn, so drawing
        // finds the shared work done.
        shared->runPreparePass(0);
        for (CView* view : order)
            paintView(out, view, CRectI{0, 0, pixelW, pixelH});
    }

    // One view's drawing into the part of out inside rect (window pixels).
    void paintView(CLinearBitmapDC& out, CView* view, const CRectI& rect)
    {
        CSector s;
        // The extent is always the whole window, even when rect is only a part of it. Only the
        // clip narrows the drawing, so a view lands on the same pixels whichever part is painted.
        s.extentWidth = uint32_t(pixelW);
        s.extentHeight = uint32_t(pixelH);
        s.clipRect = rect;
        CRectI clip;
        // A view whose visible area does not meet rect draws nothing.
        if (!getClipInSector(view->clip(1)->visibleArea, s, clip))
            return;
        // From here the clip is the part of rect that the view really shows, which keeps it from
        // painting outside its own area.
        s.clipRect = clip;
        s.currentTarget = &out;
        view->drawSector(s);
    }

    // Does nothing without a root, so it may be called by hand and again by the destructor. The ui
    // object is released before the root that contains it, and the context goes last, because the
    // root was given a plain pointer to it. Idle worker threads are stopped once the tree is gone.
    void close()
    {
        if (!root)
            return;
        if (ui)
            ui->release();
        root->release();
        root = nullptr;
        ui = nullptr;
        context.reset();
        CWorkerThreadPool::stopIdleThreads();
    }

    GraphSetup setup;
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CWindowSharedData* shared = nullptr;
    CView* top = nullptr;
    CWindowRenderer* win = nullptr;
    CGraph* graph = nullptr;
    CFilterResponse* response = nullptr;
    // Window size in pixels after scaling, set at the end of open. paint and paintView work in
    // these units.
    int pixelW = 0, pixelH = 0;

private:
    std::vector<uint8_t> m_document;
};

// Items 0 .. n - 1 of group 0 of a product parameter; the list ends there.
inline void setItems(zuntest::ProductInstance& w, const std::string& name, const std::vector<double>& values)
{
    // An unknown name changes nothing and gives no error, so a misspelt parameter shows only in
    // the test's results.
    CAudioParam* p = w.param(name);
    if (!p)
        return;
    // Held until the function returns, so the format read below still applies when the change is
    // made.
    CAudioParamLock lock(p);
    // Without a format there are no group and element flags to copy into the change.
    if (!p->values.isFormatted())
        return;
    CAudioParamChange change;
    change.group = 0;
    change.start = 0;
    change.count = int(values.size());
    // Cuts the list after the last value: three values set on a list of five items leave three.
    change.endsList = true;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kNumeric;
    // The flags are taken from the parameter's own format, so that the change describes the same
    // layout.
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    // The field takes a non-const pointer, hence the cast. It points into the caller's vector,
    // which outlives the applyChange call below.
    change.values = const_cast<double*>(values.data());
    CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

// One band in the units a test thinks in. setBands converts the gain, and the other values are
// passed on unchanged.
struct Band
{
    double freq;   // Hz
    double gainDb; // dB
    double bw;     // octaves
    int type;      // 1 peaking, 0 off
};

// The bands on the audio side, then their messages to the editor.
inline void setBands(zuntest::ProductInstance& w, GraphEditor& e, const std::vector<Band>& bands)
{
    // The band count is set along with the four lists, so that it agrees with their length. The
    // editor sees none of this until deliver runs at the end.
    w.set("eq.band-count", double(bands.size()));
    std::vector<double> f, g, b, t;
    for (const Band& x : bands)
    {
        // The four lists run in parallel: item i of each belongs to band i.
        f.push_back(x.freq);
        // The parameter holds a linear factor, not decibels: 0 dB gives 1, 6 dB about 1.995 and
        // -24 dB about 0.063.
        g.push_back(std::pow(10.0, x.gainDb / 20.0));
        b.push_back(x.bw);
        t.push_back(x.type);
    }
    setItems(w, "eq.freq", f);
    setItems(w, "eq.gain", g);
    setItems(w, "eq.bw", b);
    setItems(w, "eq.type", t);
    e.deliver();
}

} // namespace graphtest
