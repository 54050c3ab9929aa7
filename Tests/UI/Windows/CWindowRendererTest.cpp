// The window renderer against a plain reference painter: after every paint of a
// scripted session the headless surface equals the whole tree drawn once, in
// z-order, into one window-size sector (no tiles, dirty tracking, cache,
// occlusion or threads). Also the pass's own rules: occlusion strips, worker
// counts, the dirty bounds and the render timer's request, and init's errors.
#include "SharedDataTestSupport.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Threads/CWorkerThread.h"
#include "Messages/CParamInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Messages/MessageFields_p.h"
#include "Other/Graphics/CColor.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/CViewStateData.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/TestWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

// A colour per name, fixed by a hash of the name.
class CHashPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString& name, double) override
    {
        auto& c = colours[str(name)];
        if (!c)
        {
            uint32_t h = 2166136261u;
            for (char ch : str(name))
                h = (h ^ uint8_t(ch)) * 16777619u;
            c = std::make_unique<CColor>();
            c->setLinear(int(h & 255), int((h >> 8) & 255), int((h >> 16) & 255));
        }
        return c.get();
    }
    std::map<std::string, std::unique_ptr<CColor>> colours;
};

// Fills its clip with colour entry 0 of its current row; "is-opaque" makes it
// declare its opaque border as covered.
class CFillView : public zuntest::CFillView
{
public:
    double getOpaqueLevel() const override { return getAttrBool("is-opaque") ? 1.0 : 0.0; }
};

using zuntest::CTestRenderer;

void registerRendererCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CHashPalette>("test:hash-palette"),
            creatorEntry<CFillView>("test:fill-view"),
            creatorEntry<CTestRenderer>("test:window-renderer"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        // Another suite of this binary may have registered the view classes first.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

zuntest::XmlElement fill(const std::string& name, Attrs attrs, std::vector<zuntest::XmlElement> children = {})
{
    attrs.insert(attrs.begin(), {{"placement", "overlay"}, {"color", name}});
    return node("test:fill-view", name, std::move(attrs), std::move(children));
}

// The renderer with its timers.
zuntest::XmlElement renderer()
{
    return node("test:window-renderer", "window", {},
                {node("ui:update-timer", "render-timer", {{"fps", "60"}}),
                 node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}})});
}

constexpr int kWidth = 800;
constexpr int kHeight = 500;

// A window of kWidth x kHeight units: an opaque root, fills across sector edges,
// a translucent panel, a morphing view, opaque views over static ones and a
// dynamic view between statics.
zuntest::XmlElement editorTree()
{
    std::vector<zuntest::XmlElement> views = {
        fill("a", {{"width", "300"}, {"height", "200"}, {"outer-border", "L10 T10"}}),
        fill("b", {{"width", "250"},
                   {"height", "180"},
                   {"outer-border", "L200 T100"},
                   {"opaque-border", "0"},
                   {"is-opaque", "1"}}),
        fill("panel",
             {{"width", "400"}, {"height", "150"}, {"outer-border", "L150 T260"}, {"opacity", "0.6"}}),
        fill("dyn",
             {{"width", "120"}, {"height", "120"}, {"outer-border", "L230 T140"}, {"is-dynamic", "true"}}),
        fill("over", {{"width", "100"},
                      {"height", "90"},
                      {"outer-border", "L260 T180"},
                      {"opaque-border", "0"},
                      {"is-opaque", "1"}}),
        fill("morph",
             {{"width", "90"}, {"height", "70"}, {"outer-border", "L600 T50"}, {"has-view-states", "true"}},
             {node("ui:view-state", "s",
                   {{"state-name", "hot"},
                    {"state-attrs", "color-state"},
                    {"color-state", "hot"},
                    {"morph-duration", "1"}})}),
        fill("thin", {{"width", "0.05"}, {"height", "100"}, {"outer-border", "L700 T300"}}),
        fill("faint",
             {{"width", "100"}, {"height", "100"}, {"outer-border", "L620 T300"}, {"opacity", "0.004"}}),
    };
    views.push_back(renderer());
    return node("test:fill-view", "root",
                {{"is-root-view", "true"},
                 {"width", std::to_string(kWidth)},
                 {"height", std::to_string(kHeight)},
                 {"color", "root"},
                 {"opaque-border", "0"},
                 {"is-opaque", "1"}},
                std::move(views));
}

class RendererTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerRendererCreators();
    }
};

// One editor showing the tree in its window on a headless surface.
struct Window
{
    // before adds what the tree's views need to the editor before they load.
    explicit Window(double scale, zuntest::XmlElement tree = editorTree(),
                    const std::function<void(Editor&)>& before = {})
        : scale(scale)
    {
        if (before)
            before(e);
        e.add(e.ui, "ui:global-settings", "global-settings");
        e.add(e.ui, "test:hash-palette", "palette");
        zuntest::XmlElement top = element("", "");
        top.children.push_back(std::move(tree));
        bytes = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(
            takeErrorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true), text, true))
            << str(text);
        root = dynamic_cast<CView*>(e.ui->findObject(".root"));
        win = dynamic_cast<CWindowRenderer*>(e.ui->findObject(".root.window"));
        if (!root || !win)
            return;
        // The window-opening sequence's part: scale, map size, surface.
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        pixelW = int(std::lround(kWidth * scale));
        pixelH = int(std::lround(kHeight * scale));
        win->sectorMap()->init(root, pixelW, pixelH, scale);
        surface = std::make_unique<platform::CHeadlessSurface>(kWidth, kHeight, scale);
        win->attachSurface(surface.get());
    }
    ~Window()
    {
        if (win)
            win->attachSurface(nullptr);
    }

    CView* v(const char* name) { return dynamic_cast<CView*>(e.ui->findObject(CString(".root.") + name)); }

    CError* paint(double x, double y, double w, double h)
    {
        CAttrMap args;
        args["x"].setDouble(x);
        args["y"].setDouble(y);
        args["width"].setDouble(w);
        args["height"].setDouble(h);
        return win->runEvent(CString("paint"), args);
    }
    CError* paintAll() { return paint(0, 0, kWidth, kHeight); }
    // A render tick, then the paint the surface was asked for (nothing asked:
    // no paint).
    bool tickAndPaint()
    {
        EXPECT_EQ(win->runEvent(CString("render-timer")), nullptr);
        platform::CSurfaceRect r;
        if (!surface->takeNeedsDisplay(r))
            return false;
        EXPECT_EQ(paint(r.x, kHeight - (r.y + r.height), r.width, r.height), nullptr);
        return true;
    }

    // The reference: every view prepared once, then drawn in z-order into one
    // sector that covers the window.
    std::vector<uint32_t> reference()
    {
        CSector s;
        EXPECT_EQ(s.context.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
        s.extentWidth = uint32_t(pixelW);
        s.extentHeight = uint32_t(pixelH);
        s.clipRect = CRectI{0, 0, pixelW, pixelH};
        s.context.scale = scale;
        s.context.areaWidth = pixelW;
        s.context.areaHeight = pixelH;
        // Tree order (parents before children), then by z-index, lowest first.
        std::vector<CView*> tree;
        std::function<void(CSectorMapView*)> walk = [&](CSectorMapView* m)
        {
            if (auto* view = dynamic_cast<CView*>(m))
                tree.push_back(view);
            for (int i = 0; i < m->sectorChildCount(); ++i)
                walk(m->sectorChild(i));
        };
        walk(root);
        std::stable_sort(tree.begin(), tree.end(),
                         [](CView* a, CView* b) { return a->sectorZIndex() < b->sectorZIndex(); });
        std::vector<CView*> order;
        for (CView* view : tree)
            if (view->viewArea()->isVisible() && view->effectiveOpacity() >= 0.005 &&
                view->viewArea()->totalArea().width > 0.1 && view->viewArea()->totalArea().height > 0.1 &&
                view->prepareFrame())
                order.push_back(view);
        e.shared->runPreparePass(0);
        for (CView* view : order)
        {
            s.clipRect = CRectI{0, 0, pixelW, pixelH};
            CRectI clip;
            if (!getClipInSector(view->clip(1)->visibleArea, s, clip))
                continue;
            s.clipRect = clip;
            s.currentTarget = &s.context;
            view->drawSector(s);
        }
        platform::CHeadlessSurface out(kWidth, kHeight, scale);
        s.context.drawToView(&out, CRectI{0, 0, pixelW, pixelH});
        return out.pixels();
    }

    // Where the surface and the reference first differ, or "" when they agree.
    std::string compare()
    {
        const std::vector<uint32_t> want = reference();
        const std::vector<uint32_t>& got = surface->pixels();
        if (want.size() != got.size())
            return "size";
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i])
            {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%zu, %zu): %08x, want %08x", i % size_t(pixelW),
                              i / size_t(pixelW), got[i], want[i]);
                return text;
            }
        return "";
    }

    double scale;
    Editor e;
    std::vector<uint8_t> bytes;
    CView* root = nullptr;
    CWindowRenderer* win = nullptr;
    std::unique_ptr<platform::CHeadlessSurface> surface;
    int pixelW = 0, pixelH = 0;
};

// \name The session against the reference

struct SessionCase
{
    double scale;
    int32_t workers;
    bool wholeWindow = false; // the sectors draw into one window bitmap
};

class RendererSessionTest : public RendererTest, public testing::WithParamInterface<SessionCase>
{
};

TEST_P(RendererSessionTest, EveryPaintEqualsTheReference)
{
    const SessionCase& c = GetParam();
    Window w(c.scale);
    ASSERT_TRUE(w.win && w.surface);
    w.win->setWorkerBudget(c.workers);
    w.win->sectorMap()->setWholeWindowBitmap(c.wholeWindow);

    ASSERT_EQ(w.paintAll(), nullptr);
    EXPECT_EQ(w.compare(), "");
    // The first pass draws the whole window: one worker job per 600000 pixels of
    // work, within the budget.
    const double cost = double(w.win->lastPassCost());
    EXPECT_EQ(w.win->lastWorkerJobs(),
              std::min<int32_t>(c.workers, int32_t(std::floor(cost / 600000.0 + 0.5))));
    if (c.workers > 0)
        EXPECT_GT(w.win->lastWorkerJobs(), 0);
    EXPECT_EQ(w.win->paintCount(), 1);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int paints = 1; // -1: either (a morph's last ticks)
    };
    const std::vector<Step> steps = {
        {"move",
         [&]
         {
             EXPECT_EQ(w.v("a")->setAttr(CString("outer-border"), CString("L40 T10"), true), nullptr);
         }},
        {"opacity",
         [&]
         {
             EXPECT_EQ(w.v("panel")->setAttr(CString("opacity"), CString("0.3"), true), nullptr);
         }},
        {"dynamic moves",
         [&]
         {
             EXPECT_EQ(w.v("dyn")->setAttr(CString("outer-border"), CString("L230 T170"), true), nullptr);
         }},
        {"hide",
         [&]
         {
             EXPECT_EQ(w.v("over")->setAttr(CString("is-hidden"), CString("1"), true), nullptr);
         }},
        {"invalidate",
         [&]
         {
             w.v("b")->invalidateRect(5, 5, 20, 20);
         }},
        {"morph",
         [&]
         {
             EXPECT_EQ(w.v("morph")->setState(CString("hot"), false), nullptr);
             w.e.advance(0.4);
         }},
        {"mid-fade",
         [&]
         {
             w.e.advance(0.3);
         }},
        {"show",
         [&]
         {
             EXPECT_EQ(w.v("over")->setAttr(CString("is-hidden"), CString("0"), true), nullptr);
         }},
        {"fade ends", [&] { w.e.advance(1.0); }, -1},
        {"settled", [] {}, -1},
        {"nothing", [] {}, 0},
    };
    for (const Step& step : steps)
    {
        step.change();
        const bool painted = w.tickAndPaint();
        if (step.paints >= 0)
            EXPECT_EQ(painted, step.paints == 1) << step.what;
        EXPECT_EQ(w.compare(), "") << "after " << step.what;
    }
}

const SessionCase kSessions[] = {
    {1.0, 0},       {1.0, 1},       {1.0, 8},       {1.5, 0},       {1.5, 1},       {1.5, 8},
    {2.0, 0},       {2.0, 1},       {2.0, 8},       {1.0, 0, true}, {1.0, 1, true}, {1.0, 8, true},
    {1.5, 0, true}, {1.5, 1, true}, {1.5, 8, true}, {2.0, 0, true}, {2.0, 1, true}, {2.0, 8, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, RendererSessionTest, testing::ValuesIn(kSessions));

// \name Whole-window-bitmap mode

class WholeWindowPoolTest : public RendererTest, public testing::WithParamInterface<int32_t>
{
};

TEST_P(WholeWindowPoolTest, ScratchBitmapsGoBackToThePoolAfterEveryPass)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    CSectorMap& map = *w.win->sectorMap();
    w.win->setWorkerBudget(GetParam());
    map.setWholeWindowBitmap(true);
    EXPECT_EQ(map.windowBitmap().width(), uint32_t(map.windowBitmap().areaWidth));
    EXPECT_EQ(map.windowBitmap().height(), uint32_t(map.windowBitmap().areaHeight));
    ASSERT_EQ(w.paintAll(), nullptr);
    EXPECT_EQ(w.compare(), "");
    for (uint32_t r = 0; r < map.rows(); ++r)
        for (uint32_t c = 0; c < map.columns(); ++c)
        {
            EXPECT_EQ(map.sector(c, r)->scratchBitmap, nullptr) << c << ", " << r;
            EXPECT_EQ(map.sector(c, r)->context.pixels(), nullptr) << c << ", " << r;
        }
    // At most one scratch bitmap per drawing thread; one alone without workers.
    const int pooled = map.bitmapPool.count();
    EXPECT_GE(pooled, 1);
    EXPECT_LE(pooled, w.win->lastWorkerJobs() + 1);
    if (GetParam() == 0)
        EXPECT_EQ(pooled, 1);
    for (int i = 0; i < pooled; ++i)
    {
        EXPECT_EQ(map.bitmapPool[i]->width(), map.sectorWidth());
        EXPECT_EQ(map.bitmapPool[i]->height(), map.sectorHeight());
    }
    // A small repaint reuses what the pool holds.
    w.v("b")->invalidateRect(5, 5, 10, 10);
    EXPECT_TRUE(w.tickAndPaint());
    EXPECT_EQ(map.bitmapPool.count(), pooled);
    EXPECT_EQ(w.compare(), "");
    // Nothing dirty: the rectangle still comes from the window bitmap.
    const int before = w.surface->drawCount();
    ASSERT_EQ(w.paint(10, 10, 20, 20), nullptr);
    EXPECT_EQ(map.drawnFirst, nullptr);
    EXPECT_EQ(w.surface->drawCount(), before + 1);
    EXPECT_EQ(w.compare(), "");
}

INSTANTIATE_TEST_SUITE_P(Workers, WholeWindowPoolTest, testing::Values(0, 1, 8));

TEST_F(RendererTest, AcquireTakesThePoolsLastBitmapAndReleaseReturnsIt)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    CSectorMap& map = *w.win->sectorMap();
    CSector& s = *map.sector(0, 0);
    CSector& t = *map.sector(1, 0);
    // Tile mode: no scratch bitmaps at all.
    w.win->acquireSectorBitmap(map, s, true);
    EXPECT_EQ(s.scratchBitmap, nullptr);

    map.setWholeWindowBitmap(true);
    w.win->acquireSectorBitmap(map, s, false);
    EXPECT_EQ(s.scratchBitmap, nullptr);
    w.win->acquireSectorBitmap(map, s, true);
    ASSERT_NE(s.scratchBitmap, nullptr);
    CLinearBitmap* made = s.scratchBitmap;
    ASSERT_EQ(made->width(), map.sectorWidth());
    ASSERT_EQ(made->height(), map.sectorHeight());
    bool cleared = true;
    for (size_t i = 0; i < size_t(made->stride()) * made->height(); ++i)
        cleared = cleared && made->pixels()[i] == 0;
    EXPECT_TRUE(cleared);

    w.win->releaseSectorBitmap(map, s, true);
    EXPECT_EQ(s.scratchBitmap, nullptr);
    ASSERT_EQ(map.bitmapPool.count(), 1);
    w.win->acquireSectorBitmap(map, t, false);
    EXPECT_EQ(t.scratchBitmap, made);
    EXPECT_EQ(map.bitmapPool.count(), 0);
    w.win->releaseSectorBitmap(map, t, false);
    EXPECT_EQ(map.bitmapPool.count(), 1);

    // Back to tiles: the pool and the window bitmap are let go, the tiles return.
    map.setWholeWindowBitmap(false);
    EXPECT_EQ(map.bitmapPool.count(), 0);
    EXPECT_EQ(map.windowBitmap().pixels(), nullptr);
    EXPECT_NE(s.context.pixels(), nullptr);
}

TEST_F(RendererTest, SwitchingModesRepaintsTheWholeWindow)
{
    Window w(1.5);
    ASSERT_TRUE(w.win);
    CSectorMap& map = *w.win->sectorMap();
    ASSERT_EQ(w.paintAll(), nullptr);
    EXPECT_EQ(w.compare(), "");
    const int sectors = int(map.columns() * map.rows());
    auto drawn = [&map]
    {
        int n = 0;
        for (CSector* s = map.drawnFirst; s; s = s->nextDrawn)
            ++n;
        return n;
    };
    for (bool whole : {true, false, true})
    {
        map.setWholeWindowBitmap(whole);
        EXPECT_TRUE(w.tickAndPaint()) << whole;
        EXPECT_EQ(drawn(), sectors) << whole;
        EXPECT_EQ(w.compare(), "") << whole;
        EXPECT_EQ(w.v("a")->setAttr(CString("outer-border"), CString(whole ? "L60 T30" : "L20 T10"), true),
                  nullptr);
        EXPECT_TRUE(w.tickAndPaint()) << whole;
        EXPECT_EQ(w.compare(), "") << whole;
    }
}

TEST_F(RendererTest, ANewSectorSizeTakesNewScratchBitmaps)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    CSectorMap& map = *w.win->sectorMap();
    map.setWholeWindowBitmap(true);
    ASSERT_EQ(w.paintAll(), nullptr);
    ASSERT_GE(map.bitmapPool.count(), 1);
    const uint32_t oldWidth = map.sectorWidth();

    // The window-opening sequence's part of a scale change: at 1.1 the sectors
    // snap to a pixel step of 11.
    w.scale = 1.1;
    w.pixelW = int(std::lround(kWidth * w.scale));
    w.pixelH = int(std::lround(kHeight * w.scale));
    w.root->viewArea()->setWindowSize(w.scale, w.scale);
    ASSERT_EQ(w.root->updateLayout(), nullptr);
    map.init(w.root, w.pixelW, w.pixelH, w.scale);
    ASSERT_NE(map.sectorWidth(), oldWidth);
    EXPECT_EQ(map.bitmapPool.count(), 0);
    EXPECT_EQ(map.windowBitmap().width(), uint32_t(map.windowBitmap().areaWidth));
    auto surface = std::make_unique<platform::CHeadlessSurface>(kWidth, kHeight, w.scale);
    w.win->attachSurface(surface.get());
    w.surface = std::move(surface);

    ASSERT_EQ(w.paintAll(), nullptr);
    EXPECT_EQ(w.compare(), "");
    ASSERT_GE(map.bitmapPool.count(), 1);
    EXPECT_EQ(map.bitmapPool[0]->width(), map.sectorWidth());
}

// \name Window queries

// Records what "mouse-wheel" brings.
class CWheelRenderer : public CTestRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CTestRenderer::initHandlerTable(desc);
        desc.addEventWithArgs<CWheelRenderer, &CWheelRenderer::onWheel>("mouse-wheel");
    }
    CError* onWheel(CAttrMap& args)
    {
        std::map<std::string, double> seen;
        for (const char* name :
             {"delta", "x", "y", "is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
            if (CAttrValue* v = findAttr(args, name))
                seen[name] = v->getDouble();
        wheels.push_back(seen);
        return nullptr;
    }
    std::vector<std::map<std::string, double>> wheels;
};

// Counts the times the main window asks for the audio side's queued messages.
class CCountingConnector : public CParamInterfaceClientConnector
{
public:
    static void initHandlerTable(CClassDesc& desc) { CParamInterfaceClientConnector::initHandlerTable(desc); }
    bool sendToBase(CByteBuffer&) override { return true; }
    CError* pollBaseData() override
    {
        ++polls;
        return getAttrBool("fails") ? raiseError("connector down") : nullptr;
    }
    int polls = 0;
};

void registerQueryCreators()
{
    static const bool once = []
    {
        registerRendererCreators();
        static const CCreatorEntry table[] = {
            creatorEntry<CWheelRenderer>("test:wheel-renderer"),
            creatorEntry<CCountingConnector>("test:counting-connector"),
            creatorEntry<CParamInterfaceClient>("test:param-client"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

zuntest::XmlElement treeWithRenderer(const std::string& tag, Attrs attrs = {})
{
    zuntest::XmlElement tree = editorTree();
    zuntest::XmlElement& window = tree.children.back();
    window.tag = tag;
    for (auto& a : attrs)
        window.attrs.push_back(a);
    return tree;
}

struct WheelCase
{
    bool down;
    double delta;
};

class HostWheelTest : public RendererTest, public testing::WithParamInterface<WheelCase>
{
};

TEST_P(HostWheelTest, SendsOneStepWithThePointerReadAnew)
{
    registerQueryCreators();
    Window w(1.0, treeWithRenderer("test:wheel-renderer"));
    auto* win = dynamic_cast<CWheelRenderer*>(w.win);
    ASSERT_TRUE(win);
    platform::CHeadlessDesktop& desktop = w.e.context->headlessDesktop();
    desktop.setPointer(platform::CPoint{30, 40});
    desktop.setButtons(platform::kButtonLeft);
    desktop.setModifiers(platform::kModShift | platform::kModCommand);
    win->runHostMouseWheel(GetParam().down);
    ASSERT_EQ(win->wheels.size(), 1u);
    const std::map<std::string, double> want = {
        {"delta", GetParam().delta}, {"x", 30},     {"y", 40},      {"is-button-l", 1},
        {"is-button-r", 0},          {"is-alt", 0}, {"is-ctrl", 1}, {"is-shift", 1},
    };
    EXPECT_EQ(win->wheels[0], want);
    EXPECT_EQ(w.e.shared->hid().x, 30);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostWheelTest, testing::Values(WheelCase{true, -1}, WheelCase{false, 1}));

TEST_F(RendererTest, FindsTheTopWindowFromAPopupOfAPopup)
{
    // Each popup's root view sits below a view of the window that opened it.
    auto popupRoot = [](const std::string& name, std::vector<zuntest::XmlElement> children)
    {
        children.push_back(renderer());
        return node("test:fill-view", name,
                    {{"is-root-view", "true"}, {"width", "100"}, {"height", "80"}, {"color", name}},
                    std::move(children));
    };
    zuntest::XmlElement tree = editorTree();
    tree.children.insert(tree.children.begin(),
                         fill("opener", {{"width", "50"}, {"height", "50"}},
                              {popupRoot("first", {fill("opener2", {{"width", "20"}, {"height", "20"}},
                                                        {popupRoot("second", {})})})}));
    Window w(1.0, tree);
    ASSERT_TRUE(w.win);
    auto* first = dynamic_cast<CWindowRenderer*>(w.e.ui->findObject(".root.opener.first.window"));
    auto* second =
        dynamic_cast<CWindowRenderer*>(w.e.ui->findObject(".root.opener.first.opener2.second.window"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->getOwnerWindow(), first);
    EXPECT_EQ(first->getOwnerWindow(), w.win);
    EXPECT_EQ(w.win->getOwnerWindow(), nullptr);
    EXPECT_EQ(CWindowRenderer::findTopWindow(second), w.win);
    EXPECT_EQ(CWindowRenderer::findTopWindow(first), w.win);
    EXPECT_EQ(CWindowRenderer::findTopWindow(w.win), w.win);
}

class WindowSizeTest : public RendererTest, public testing::WithParamInterface<double>
{
};

TEST_P(WindowSizeTest, IsThePixelSizeInPoints)
{
    Window w(GetParam());
    ASSERT_TRUE(w.win);
    // The size alone leaves the position as it was.
    platform::CSurfaceRect r{7, 9, 0, 0};
    w.win->getWindowSize(r);
    EXPECT_EQ(r.x, 7);
    EXPECT_EQ(r.y, 9);
    EXPECT_DOUBLE_EQ(r.width, kWidth);
    EXPECT_DOUBLE_EQ(r.height, kHeight);
    // An embedded window that was never placed sits at the origin.
    w.win->getWindowRect(r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_DOUBLE_EQ(r.width, kWidth);
    EXPECT_DOUBLE_EQ(r.height, kHeight);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowSizeTest, testing::Values(1.0, 1.5, 2.0));

struct DrainCase
{
    bool mainWindow;
    bool fails;
    int polls;
};

class MessageDrainTest : public RendererTest, public testing::WithParamInterface<DrainCase>
{
};

TEST_P(MessageDrainTest, OnlyTheMainWindowTakesTheQueuedMessagesAtInit)
{
    registerQueryCreators();
    const DrainCase& c = GetParam();
    Editor e;
    e.add(e.ui, "ui:global-settings", "global-settings");
    e.add(e.ui, "test:hash-palette", "palette");
    auto* connector = dynamic_cast<CCountingConnector*>(
        e.add(e.ui, "test:counting-connector", "client-connector", {{"fails", c.fails ? "1" : "0"}}));
    ASSERT_TRUE(connector);
    ASSERT_TRUE(
        e.add(e.ui, "test:param-client", "interface-client", {{"client-connector", "ui.client-connector"}}));
    const int before = connector->polls;
    zuntest::XmlElement top = element("", "");
    top.children.push_back(
        treeWithRenderer("test:window-renderer", {{"is-main-window", c.mainWindow ? "1" : "0"}}));
    const std::vector<uint8_t> bytes = zuntest::XmlDocBuilder().build(top);
    const std::string text = errorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true));
    EXPECT_EQ(connector->polls - before, c.polls);
    if (c.fails && c.mainWindow)
        EXPECT_NE(text.find("connector down"), std::string::npos) << text;
    else
        EXPECT_EQ(text, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageDrainTest,
                         testing::Values(DrainCase{true, false, 1}, DrainCase{false, false, 0},
                                         DrainCase{true, true, 1}));

// \name The first frame and the registries' answers

// An audio side that answers "listen-registry" only when the test says (or,
// with "refuses", reports an error for every message, as for a registry it
// does not know).
class CLateAnswerConnector : public CParamInterfaceClientConnector
{
public:
    static void initHandlerTable(CClassDesc& desc) { CParamInterfaceClientConnector::initHandlerTable(desc); }
    bool sendToBase(CByteBuffer&) override
    {
        ++sent;
        return !getAttrBool("refuses");
    }
    CError* pollBaseData() override
    {
        ++polls;
        return nullptr;
    }
    // The program list of the registry, as the audio side answers a listener.
    void answer(uint32_t listenerId)
    {
        CMessageFieldWriter out("update-registry");
        out.u32(listenerId).u32(0).str(CString("r")).i32(0).u32(1).str(CString("Default"));
        CByteBuffer message;
        out.buffer().getData(message);
        postBaseData(message);
    }
    int sent = 0;
    int polls = 0;
};

// Fills its area once its registry has answered; transparent before, as a
// preset name's read-out shows nothing until the program list comes.
class CRegistryFillView : public CFillView, public CParamInterfaceRegistryListener
{
public:
    static void initHandlerTable(CClassDesc& desc) { CFillView::initHandlerTable(desc); }
    double getOpaqueLevel() const override { return 0.0; }
    CError* initChilds() override
    {
        if (CError* e = CFillView::initChilds())
            return e;
        listenRegistryWith(CString("r"), [this] { return client(); });
        return nullptr;
    }
    void uninit() override
    {
        unlistenRegistryWith([this] { return client(); });
        CFillView::uninit();
    }
    void draw(CSector& sector) override
    {
        if (answered)
            CFillView::draw(sector);
    }
    void onRegistryEvent() override {}
    void onRegistryUpdate(bool, const CString&, const CObjArray<CString>&, uint32_t) override
    {
        answered = true;
        invalidate();
    }
    CParamInterfaceClient* client()
    {
        return dynamic_cast<CParamInterfaceClient*>(findObject("ui.interface-client"));
    }
    bool answered = false;
};

void registerAnswerCreators()
{
    static const bool once = []
    {
        registerQueryCreators();
        static const CCreatorEntry table[] = {
            creatorEntry<CLateAnswerConnector>("test:late-answer-connector"),
            creatorEntry<CRegistryFillView>("test:registry-fill"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// The editor's tree with a registry's view over the sector edges, and the
// late-answering audio side with its client added before it loads.
struct AnswerWindow
{
    explicit AnswerWindow(bool refuses, double scale = 1.0)
        : w(scale, tree(),
            [refuses](Editor& e)
            {
                e.add(e.ui, "test:late-answer-connector", "client-connector",
                      {{"refuses", refuses ? "1" : "0"}});
                e.add(e.ui, "test:param-client", "interface-client",
                      {{"client-connector", "ui.client-connector"}});
            })
    {
        connector = dynamic_cast<CLateAnswerConnector*>(w.e.ui->findObject(".client-connector"));
        client = dynamic_cast<CParamInterfaceClient*>(w.e.ui->findObject(".interface-client"));
        view = dynamic_cast<CRegistryFillView*>(w.v("listener"));
    }
    static zuntest::XmlElement tree()
    {
        zuntest::XmlElement t = editorTree();
        // Before the renderer, the last child.
        t.children.insert(
            t.children.end() - 1,
            fill("listener", {{"width", "260"}, {"height", "140"}, {"outer-border", "L100 T200"}}));
        t.children[t.children.size() - 2].tag = "test:registry-fill";
        return t;
    }
    Window w;
    CLateAnswerConnector* connector = nullptr;
    CParamInterfaceClient* client = nullptr;
    CRegistryFillView* view = nullptr;
};

TEST_F(RendererTest, TheFirstFrameWaitsForTheRegistrysAnswerAndThenShowsIt)
{
    registerAnswerCreators();
    AnswerWindow a(false);
    ASSERT_TRUE(a.w.win && a.connector && a.client && a.view);
    ASSERT_TRUE(a.view->isListening());
    EXPECT_TRUE(a.client->isAwaitingRegistries());

    // The platform's expose and several ticks while the answer is late: the
    // window shows nothing (no frame without the view's content) and asks
    // for nothing, however often the mailbox is looked at.
    ASSERT_EQ(a.w.paintAll(), nullptr);
    EXPECT_EQ(a.w.surface->drawCount(), 0);
    EXPECT_EQ(a.w.win->paintCount(), 0);
    EXPECT_TRUE(a.w.win->isFirstPaintHeld());
    const int polls = a.connector->polls;
    EXPECT_GT(polls, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(a.w.tickAndPaint()) << i;
    EXPECT_GT(a.connector->polls, polls);
    EXPECT_EQ(a.w.surface->drawCount(), 0);

    // The answer comes: the next tick asks for the whole window, and its
    // first frame is the whole tree with the view filled.
    a.connector->answer(a.view->listenerId());
    EXPECT_TRUE(a.view->answered);
    EXPECT_FALSE(a.client->isAwaitingRegistries());
    ASSERT_TRUE(a.w.tickAndPaint());
    EXPECT_FALSE(a.w.win->isFirstPaintHeld());
    EXPECT_EQ(a.w.win->paintCount(), 1);
    EXPECT_EQ(a.w.compare(), "");
    EXPECT_NE(a.w.surface->pixel(150, 250), a.w.surface->pixel(50, 250))
        << "the registry's view is not in the first frame";
}

TEST_F(RendererTest, ARefusedListenHoldsNoFrame)
{
    registerAnswerCreators();
    AnswerWindow a(true);
    ASSERT_TRUE(a.w.win && a.connector && a.client && a.view);
    EXPECT_GT(a.connector->sent, 0);
    EXPECT_FALSE(a.client->isAwaitingRegistries());
    ASSERT_EQ(a.w.paintAll(), nullptr);
    EXPECT_EQ(a.w.win->paintCount(), 1);
    EXPECT_FALSE(a.w.win->isFirstPaintHeld());
    EXPECT_GT(a.w.surface->drawCount(), 0);
    EXPECT_EQ(a.w.compare(), "");
}

TEST_F(RendererTest, AListenerGoneBeforeItsAnswerHoldsNoFrame)
{
    registerAnswerCreators();
    AnswerWindow a(false);
    ASSERT_TRUE(a.w.win && a.client && a.view);
    ASSERT_EQ(a.w.paintAll(), nullptr);
    ASSERT_TRUE(a.w.win->isFirstPaintHeld());
    a.client->unlistenRegistry(a.view->listenerId());
    EXPECT_FALSE(a.client->isAwaitingRegistries());
    ASSERT_TRUE(a.w.tickAndPaint());
    EXPECT_EQ(a.w.win->paintCount(), 1);
    EXPECT_EQ(a.w.compare(), "");
}

TEST_F(RendererTest, OnlyDirtySectorsAreDrawn)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    const int sectors = int(w.win->sectorMap()->columns() * w.win->sectorMap()->rows());
    int drawn = 0;
    for (CSector* s = w.win->sectorMap()->drawnFirst; s; s = s->nextDrawn)
        ++drawn;
    EXPECT_EQ(drawn, sectors);
    // A small repaint inside one sector draws that sector only, and over the
    // restored background only the dirty part.
    w.v("b")->invalidateRect(5, 5, 10, 10);
    w.tickAndPaint();
    drawn = 0;
    for (CSector* s = w.win->sectorMap()->drawnFirst; s; s = s->nextDrawn)
        ++drawn;
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(w.compare(), "");
}

// A small change draws and presents its own pixels, not the tiles around them:
// a static view the tile's cache holds has only its picture drawn anew there,
// and two changes apart in one tile are drawn apart. Every frame stays equal
// to the reference, the frames after the change too.
class SmallChangeTest : public RendererTest, public testing::WithParamInterface<double>
{
};

TEST_P(SmallChangeTest, DrawsAndPresentsOnlyItsDirtyArea)
{
    const double scale = GetParam();
    Window w(scale);
    ASSERT_TRUE(w.win && w.surface);
    ASSERT_EQ(w.paintAll(), nullptr);
    w.surface->setPresentsOnCall(true);
    const auto pixels = [scale](double units)
    {
        return uint64_t(std::llround(units * scale));
    };
    const auto tick = [&]
    {
        const int32_t before = w.win->paintCount();
        EXPECT_EQ(w.win->runEvent(CString("render-timer")), nullptr);
        return w.win->paintCount() != before;
    };

    // One square of 10 x 10 pixels inside "b", within one tile.
    w.v("b")->invalidateRect(5, 5, 10, 10);
    ASSERT_TRUE(tick());
    EXPECT_EQ(w.win->lastDrawnPixels(), 100u);
    EXPECT_EQ(w.win->lastPresentedPixels(), 100u);
    EXPECT_EQ(w.compare(), "") << "one square";

    // Two squares far apart (at scale 1 in one tile: window pixels 250..260
    // and 400..410 across, 150..160 and 220..230 down, the tile at column 1,
    // row 1).
    w.v("b")->invalidateRect(50, 50, 10, 10);
    w.v("b")->invalidateRect(200, 120, 10, 10);
    ASSERT_TRUE(tick());
    EXPECT_EQ(w.win->lastDrawnPixels(), 200u);
    EXPECT_EQ(w.win->lastPresentedPixels(), 200u);
    EXPECT_EQ(w.compare(), "") << "two squares";

    // A new colour for all of "b": its own area, over the tiles it spans.
    ASSERT_EQ(w.v("b")->setAttr(CString("color"), CString("b2"), true), nullptr);
    ASSERT_TRUE(tick());
    EXPECT_EQ(w.win->lastDrawnPixels(), pixels(250) * pixels(180));
    EXPECT_EQ(w.win->lastPresentedPixels(), pixels(250) * pixels(180));
    EXPECT_EQ(w.compare(), "") << "new colour";

    // The caches took the new picture: a change elsewhere in those tiles
    // restores it.
    w.v("a")->invalidateRect(0, 0, 300, 200);
    ASSERT_TRUE(tick());
    EXPECT_EQ(w.compare(), "") << "after the colour";
    EXPECT_FALSE(tick()) << "nothing changed";
}

INSTANTIATE_TEST_SUITE_P(Scales, SmallChangeTest, testing::Values(1.0, 2.0));

TEST_F(RendererTest, APaintWithNothingDirtyStillDrawsTheRectangle)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    const int before = w.surface->drawCount();
    ASSERT_EQ(w.paint(10, 10, 20, 20), nullptr);
    EXPECT_EQ(w.win->sectorMap()->drawnFirst, nullptr);
    EXPECT_GT(w.surface->drawCount(), before);
    EXPECT_EQ(w.compare(), "");
}

// \name Rules of the pass

struct SubtractCase
{
    CRectI r, o;
    std::vector<CRectI> out;
};

class SubtractRectTest : public testing::TestWithParam<SubtractCase>
{
};

TEST_P(SubtractRectTest, LeavesTheStripsLeftRightTopBottom)
{
    const SubtractCase& c = GetParam();
    CArray<CRectI> out;
    subtractRect(c.r, c.o, out);
    ASSERT_EQ(out.count(), int(c.out.size()));
    for (int i = 0; i < out.count(); ++i)
    {
        EXPECT_EQ(out[i].x, c.out[size_t(i)].x) << i;
        EXPECT_EQ(out[i].y, c.out[size_t(i)].y) << i;
        EXPECT_EQ(out[i].width, c.out[size_t(i)].width) << i;
        EXPECT_EQ(out[i].height, c.out[size_t(i)].height) << i;
    }
}

const SubtractCase kSubtracts[] = {
    // A hole in the middle: all four strips, in order.
    {{0, 0, 10, 10}, {3, 4, 2, 3}, {{0, 0, 3, 10}, {5, 0, 5, 10}, {3, 0, 2, 4}, {3, 7, 2, 3}}},
    // Apart, and only touching: r unchanged.
    {{0, 0, 10, 10}, {20, 20, 5, 5}, {{0, 0, 10, 10}}},
    {{0, 0, 10, 10}, {10, 0, 5, 10}, {{0, 0, 10, 10}}},
    // Covered whole: nothing.
    {{2, 2, 4, 4}, {0, 0, 10, 10}, {}},
    // Over the right half: the left strip.
    {{0, 0, 10, 10}, {5, -5, 20, 20}, {{0, 0, 5, 10}}},
    // Over the top: the bottom strip only.
    {{0, 0, 10, 10}, {-1, -1, 12, 4}, {{0, 3, 10, 7}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SubtractRectTest, testing::ValuesIn(kSubtracts));

TEST(RendererWorkers, FollowTheProcessorCount)
{
    const std::pair<uint32_t, int32_t> cases[] = {{1, 0}, {2, 0}, {4, 1}, {8, 2}, {16, 5}, {24, 8}, {64, 8}};
    for (auto [processors, workers] : cases)
        EXPECT_EQ(CWindowRenderer::maxWorkersFor(processors), workers) << processors;
}

TEST(RendererWorkers, StartFromHalfAJobOfWork)
{
    EXPECT_EQ(CWindowRenderer::workerJobsFor(299999, 8), 0);
    EXPECT_EQ(CWindowRenderer::workerJobsFor(300000, 8), 1);
    EXPECT_EQ(CWindowRenderer::workerJobsFor(899999, 8), 1);
    EXPECT_EQ(CWindowRenderer::workerJobsFor(900000, 8), 2);
    EXPECT_EQ(CWindowRenderer::workerJobsFor(100000000, 8), 8);
    EXPECT_EQ(CWindowRenderer::workerJobsFor(100000000, 0), 0);
}

TEST_F(RendererTest, OpaqueViewsHideTheViewsBelowThem)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    // "b" is opaque above "a": a's entry in the sector at the origin keeps its
    // clip, and b's opaque rectangle is recorded.
    CSector* s = w.win->sectorMap()->sector(0, 0);
    const CWindowRenderer::CSectorWork* work = w.win->sectorWork(*s);
    ASSERT_TRUE(work);
    bool sawOpaqueB = false;
    for (int i = 0; i < work->views.count(); ++i)
        if (work->views[i] == w.v("b"))
            sawOpaqueB = work->opaques[i].width > 0 && work->opaques[i].height > 0;
    EXPECT_TRUE(sawOpaqueB);
    EXPECT_EQ(w.compare(), "");
}

struct FaintCase
{
    const char* opacity;
    bool drawn;
};

class FaintViewTest : public RendererTest, public testing::WithParamInterface<FaintCase>
{
};

TEST_P(FaintViewTest, BelowTheLimitAViewIsLeftOut)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.v("faint")->setAttr(CString("opacity"), CString(GetParam().opacity), true), nullptr);
    ASSERT_EQ(w.paintAll(), nullptr);
    bool found = false;
    for (uint32_t r = 0; r < w.win->sectorMap()->rows(); ++r)
        for (uint32_t c = 0; c < w.win->sectorMap()->columns(); ++c)
            if (const auto* work = w.win->sectorWork(*w.win->sectorMap()->sector(c, r)))
                for (CView* view : work->views)
                    found = found || view == w.v("faint") || view == w.v("thin");
    EXPECT_EQ(found, GetParam().drawn);
    EXPECT_EQ(w.compare(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FaintViewTest,
                         testing::Values(FaintCase{"0.0049", false}, FaintCase{"0.005", true}));

TEST_F(RendererTest, APaintRectangleOfFractionalPointsRoundsOutward)
{
    Window w(2.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    // Nothing dirty; 10.4 x 10.6 points at 2.0 are 20.8 x 21.2 pixels: 21 x 21.
    const int before = w.surface->drawCount();
    ASSERT_EQ(w.paint(0, 0, 10.4, 10.6), nullptr);
    EXPECT_EQ(w.surface->drawCount(), before + 1);
    EXPECT_EQ(w.compare(), "");
}

TEST_F(RendererTest, AHugeInvalidationIsCutToTheWindow)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    w.win->sectorMap()->invalidateRect(CAreaRect{-1e12, -1e12, 2e12, 2e12}, nullptr);
    const CRectI d = w.win->getDirtyBounds();
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, kHeight);
    w.tickAndPaint();
    EXPECT_EQ(w.compare(), "");
}

// \name The render timer

TEST_F(RendererTest, ATickBeforeTheFirstPaintAsksForNothing)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    w.v("a")->invalidate();
    ASSERT_EQ(w.win->runEvent(CString("render-timer")), nullptr);
    platform::CSurfaceRect r;
    EXPECT_FALSE(w.surface->takeNeedsDisplay(r));
}

struct RequestCase
{
    double scale;
    CRectI dirty;
    bool asked;
    platform::CSurfaceRect points; // bottom-up
};

class RequestDisplayTest : public RendererTest, public testing::WithParamInterface<RequestCase>
{
};

TEST_P(RequestDisplayTest, TurnsPixelsIntoBottomUpPoints)
{
    const RequestCase& c = GetParam();
    Window w(c.scale);
    ASSERT_TRUE(w.win);
    w.win->requestDisplay(c.dirty, 1, 1);
    platform::CSurfaceRect r;
    ASSERT_EQ(w.surface->takeNeedsDisplay(r), c.asked);
    if (!c.asked)
        return;
    EXPECT_EQ(r.x, c.points.x);
    EXPECT_EQ(r.y, c.points.y);
    EXPECT_EQ(r.width, c.points.width);
    EXPECT_EQ(r.height, c.points.height);
}

const RequestCase kRequests[] = {
    // 0.5 points round away from zero to 1.
    {2.0, {0, 0, 1, 1}, true, {0, kHeight - 1, 1, 1}},
    {1.0, {10, 20, 30, 40}, true, {10, kHeight - 60, 30, 40}},
    // 0.4 points round to nothing: no request.
    {2.5, {0, 0, 1, 1}, false, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RequestDisplayTest, testing::ValuesIn(kRequests));

TEST_F(RendererTest, RequestsUntilThePaintJoin)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    w.win->requestDisplay(CRectI{10, 20, 30, 40}, 1, 1);
    w.win->requestDisplay(CRectI{100, 5, 10, 10}, 1, 1);
    platform::CSurfaceRect r;
    ASSERT_TRUE(w.surface->takeNeedsDisplay(r));
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, kHeight - 60);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 55);
    EXPECT_FALSE(w.surface->takeNeedsDisplay(r));
}

// \name Object life

TEST_F(RendererTest, LinksItselfToTheRootViewAndTheSharedData)
{
    Window w(1.0);
    ASSERT_TRUE(w.win);
    EXPECT_EQ(w.root->getAttrString("window"), w.win->getFullName());
    EXPECT_EQ(w.root->getWindowRenderer(), w.win);
    EXPECT_EQ(w.win->rootView(), w.root);
    EXPECT_EQ(w.win->sectorMap(), w.root->sectorMap());
    ASSERT_EQ(w.e.shared->openWindowCount(), 1);
    EXPECT_EQ(w.e.shared->openWindowName(0), w.win->getFullName());
    EXPECT_TRUE(w.win->renderTimer());
    EXPECT_TRUE(w.win->actualPosTimer());
    EXPECT_EQ(CWindowRenderer::findTopWindow(w.win), w.win);
}

TEST_F(RendererTest, TakesTheRootsWindowPosition)
{
    zuntest::XmlElement tree = editorTree();
    tree.attrs.push_back({"window-x", "100"});
    tree.attrs.push_back({"window-y", "40"});
    Window w(1.0, tree);
    ASSERT_TRUE(w.win);
    EXPECT_EQ(w.win->getAttrDouble("x"), 100.0);
    EXPECT_EQ(w.win->getAttrDouble("y"), 40.0);
    EXPECT_EQ(w.win->posX(), 100.0);
    EXPECT_EQ(w.win->posY(), 40.0);
}

TEST_F(RendererTest, InitFailsWithoutARootView)
{
    Editor e;
    CObject* child = nullptr;
    ASSERT_EQ(e.ui->addChild(child, CString("ui:window-renderer"), CString("w"), false), nullptr);
    EXPECT_EQ(errorText(child->init()).find("Unable to find root view."), size_t(0))
        << errorText(child->init());
}

TEST_F(RendererTest, InitFailsOffItsEventBridgesThread)
{
    Editor e;
    e.add(e.ui, "ui:global-settings", "global-settings");
    e.add(e.ui, "test:hash-palette", "palette");
    CView* root = dynamic_cast<CView*>(e.add(e.ui, "test:fill-view", "root", {{"is-root-view", "true"}}));
    ASSERT_TRUE(root);
    CObject* child = nullptr;
    ASSERT_EQ(root->addChild(child, CString("test:window-renderer"), CString("window"), false), nullptr);
    std::string text;
    std::thread other([&] { text = errorText(child->init()); });
    other.join();
    EXPECT_EQ(text.find("Unable to locate a suitable event bridge."), size_t(0)) << text;
}

TEST_F(RendererTest, WritesTheTimingLinesOnce)
{
    CLogCapture log;
    Window w(1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.paintAll(), nullptr);
    ASSERT_EQ(w.paint(0, 0, 10, 10), nullptr);
    int open = 0, first = 0;
    for (const std::string& line : log.lines)
    {
        open +=
            line.rfind("Open window on: ", 0) == 0 && line.find(" // ui.root.window") != std::string::npos;
        first += line.rfind("First render time: ", 0) == 0 && line.find(" s @ ") != std::string::npos;
    }
    EXPECT_EQ(open, 1);
    EXPECT_EQ(first, 1);
}

TEST_F(RendererTest, InitChildsFailsWithoutARenderTimer)
{
    Editor e;
    e.add(e.ui, "ui:global-settings", "global-settings");
    e.add(e.ui, "test:hash-palette", "palette");
    zuntest::XmlElement top = element("", "");
    top.children.push_back(node("test:fill-view", "root", {{"is-root-view", "true"}},
                                {node("test:window-renderer", "window", {},
                                      {node("ui:interval-timer", "update-actual-pos-timer", {})})}));
    const std::vector<uint8_t> bytes = zuntest::XmlDocBuilder().build(top);
    const std::string text = errorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true));
    EXPECT_NE(text.find("Unable to find object '.render-timer'"), std::string::npos) << text;
}

// \name Pixels no view covers

// A root that draws nothing, a fill near the top left and one docked to the
// right edge, which moves when the window's width changes.
zuntest::XmlElement sparseTree(int width)
{
    return node(
        "ui:view", "root",
        {{"is-root-view", "true"}, {"width", std::to_string(width)}, {"height", std::to_string(kHeight)}},
        {fill("a", {{"width", "100"}, {"height", "80"}, {"outer-border", "L10 T10"}}),
         node("test:fill-view", "edge",
              {{"placement", "right"}, {"color", "edge"}, {"width", "30"}, {"height", "100%"}}),
         renderer()});
}

// Blocks of a tile's pool class written with a pattern and given back, so that
// the next tiles made come with it (under the sanitizers every block is an
// allocation of its own, which the sanitizer fills with a pattern of its own).
void poisonTileBlocks()
{
    constexpr size_t kTileBytes = size_t(CSectorMap::kBaseLong) * CSectorMap::kBaseShort * 4;
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i)
    {
        void* b = CZunMemAllocator::alloc(kTileBytes);
        std::memset(b, 0x5A, kTileBytes);
        blocks.push_back(b);
    }
    for (void* b : blocks)
        CZunMemAllocator::free(b);
}

// The first surface pixel outside every shown fill that is not black, or "".
std::string strayPixel(Window& w)
{
    std::vector<CAreaRect> drawn;
    for (const char* name : {"a", "edge"})
        if (CView* v = w.v(name); v && v->viewArea()->isVisible())
            drawn.push_back(v->viewArea()->totalArea());
    const std::vector<uint32_t>& got = w.surface->pixels();
    const int width = w.surface->pixelWidth(), height = w.surface->pixelHeight();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const bool covered = std::any_of(drawn.begin(), drawn.end(),
                                             [&](const CAreaRect& r)
                                             {
                                                 return x >= std::floor(r.x) &&
                                                        x < std::ceil(r.x + r.width) &&
                                                        y >= std::floor(r.y) && y < std::ceil(r.y + r.height);
                                             });
            const uint32_t p = got[size_t(y) * size_t(width) + size_t(x)];
            if (!covered && (p & 0xFFFFFFu) != 0)
            {
                char text[64];
                std::snprintf(text, sizeof text, "pixel (%d, %d): %08x", x, y, p);
                return text;
            }
        }
    return "";
}

// The window's width in units becomes width: layout, a new grid, a new surface.
void resizeWindow(Window& w, int width)
{
    ASSERT_EQ(w.root->setAttr(CString("width"), CString(std::to_string(width).c_str()), true), nullptr);
    ASSERT_EQ(w.root->updateLayout(), nullptr);
    w.pixelW = int(std::lround(width * w.scale));
    w.win->sectorMap()->init(w.root, w.pixelW, w.pixelH, w.scale);
    auto surface = std::make_unique<platform::CHeadlessSurface>(width, kHeight, w.scale);
    w.win->attachSurface(surface.get());
    w.surface = std::move(surface);
}

struct BareCase
{
    double scale;
    bool wholeWindow;
};

class RendererBareTest : public RendererTest, public testing::WithParamInterface<BareCase>
{
};

// New tiles come from reused memory, and a tile drawn anew keeps what no view
// covers: neither may reach the screen, in a new window or one that shrank and
// grew again (the right-docked fill leaves its old place behind).
TEST_P(RendererBareTest, ANewOrResizedWindowShowsNothingStale)
{
    const BareCase c = GetParam();
    poisonTileBlocks();
    Window w(c.scale, sparseTree(kWidth));
    ASSERT_TRUE(w.win && w.surface);
    w.win->sectorMap()->setWholeWindowBitmap(c.wholeWindow);
    ASSERT_EQ(w.paintAll(), nullptr);
    EXPECT_EQ(strayPixel(w), "") << "new";

    for (int width : {kWidth - 100, kWidth, kWidth - 10, kWidth})
    {
        poisonTileBlocks();
        resizeWindow(w, width);
        ASSERT_EQ(w.paintAll(), nullptr);
        EXPECT_EQ(strayPixel(w), "") << "at width " << width;
    }
}

const BareCase kBareCases[] = {{1.0, false}, {1.5, false}, {2.0, false}, {1.0, true}, {1.5, true}};
INSTANTIATE_TEST_SUITE_P(Cases, RendererBareTest, testing::ValuesIn(kBareCases));

} // namespace

// \name The measured choice between drawing alone and with the workers

// Passes of a fixed cost whose wall time depends only on the way chosen: after
// trying both, the split settles on the faster, tries the slower again once per
// retry period, and follows a change of which one is faster.
TEST(WorkerSplitTest, TakesTheFasterWayAndFollowsAChange)
{
    struct Case
    {
        const char* what;
        double serialSeconds, threadedSeconds;
        bool threadedWins;
    };
    const Case cases[] = {
        {"threads pay", 0.004, 0.0015, true},
        {"threads cost more than they give", 0.001, 0.0025, false},
        {"equal: the main thread alone", 0.002, 0.002, false},
    };
    constexpr double kCost = 1.0e6;
    for (const Case& c : cases)
    {
        CWorkerSplit split;
        int threadedPasses = 0;
        constexpr int kPasses = 10 * CWorkerSplit::kRetryEvery;
        for (int i = 0; i < kPasses; ++i)
        {
            const bool threaded = split.useWorkers();
            threadedPasses += threaded ? 1 : 0;
            split.record(threaded, kCost, threaded ? c.threadedSeconds : c.serialSeconds);
        }
        EXPECT_GT(split.rate(false), 0.0) << c.what;
        EXPECT_GT(split.rate(true), 0.0) << c.what;
        // The loser runs once at the start and once per retry period.
        const int loserPasses = c.threadedWins ? kPasses - threadedPasses : threadedPasses;
        EXPECT_LE(loserPasses, kPasses / CWorkerSplit::kRetryEvery + 1) << c.what;
        EXPECT_GE(loserPasses, 1) << c.what;
    }

    // Threads win, then the machine gets busy and they lose: within a few retry
    // periods the split has gone back to the main thread alone.
    CWorkerSplit split;
    for (int i = 0; i < 4 * CWorkerSplit::kRetryEvery; ++i)
    {
        const bool threaded = split.useWorkers();
        split.record(threaded, kCost, threaded ? 0.001 : 0.003);
    }
    EXPECT_TRUE(split.useWorkers());
    for (int i = 0; i < 8 * CWorkerSplit::kRetryEvery; ++i)
    {
        const bool threaded = split.useWorkers();
        split.record(threaded, kCost, threaded ? 0.009 : 0.003);
    }
    int threaded = 0;
    for (int i = 0; i < CWorkerSplit::kRetryEvery - 1; ++i)
    {
        const bool t = split.useWorkers();
        threaded += t ? 1 : 0;
        split.record(t, kCost, t ? 0.009 : 0.003);
    }
    EXPECT_LE(threaded, 1);
    // Passes without cost or with an impossible time teach nothing.
    CWorkerSplit empty;
    empty.record(true, 0.0, 0.001);
    empty.record(false, kCost, -1.0);
    EXPECT_LT(empty.rate(true), 0.0);
    EXPECT_LT(empty.rate(false), 0.0);
}
