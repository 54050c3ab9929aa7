// A headless editor window for the ruler tests: the window shared data and a
// renderer, a palette of fixed colours, the built fonts and an image set in the
// shared tree, and a document loaded under the UI root. Views are painted into
// one window-size sector, as the renderer's reference painter does.
#pragma once

#include "SharedDataTestSupport.h"

#include "Core/Files/CResourceReader.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Resources/UIResourceCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zun
{
// Gives each ruler test a filled shared tree and a window it can lay out and paint without a
// screen. The fixture's SetUp() registers the creators and loads fonts and images; a test then
// constructs a Window, which wraps its views in a root view, loads them, lays them out and
// initialises the sector map. paint() prepares the chosen views first and draws them afterwards. A
// document that fails to load is recorded in the Window, so a test should look at loadFailed or
// root before it goes on.
extern const CResourceTableEntry g_productResources[];
}

namespace rulertest
{

using namespace zun;
using sdtest::element;
using zuntest::str;

// Fixed colours by name; anything else is the grey fallback.
class CFixedPalette : public zuntest::CFixedPalette
{
public:
    const std::map<std::string, uint32_t>& names() const override
    {
        // "Panel" and "Back" are both black, so a test can't tell one from the other by colour.
        static const std::map<std::string, uint32_t> kNames = {
            {"Hair", 0xE03020},       {"LabelText", 0xF0F0F0},    {"Shadow", 0x101060},
            {"Action", 0x20C040},     {"Panel", 0x000000},        {"Back", 0x000000},
            {"MeterZone1", 0x10C030}, {"MeterZone2", 0xE0D020},   {"MeterZone3", 0xF02010},
            {"MeterPeak", 0xFFFFFF},  {"MeterPeakRed", 0xFF4040}, {"MeterThreshold", 0x40A0FF},
        };
        return kNames;
    }
};

using CTestRenderer = zuntest::CPointerRenderer<zuntest::CTestRenderer>;

// Counts the events it is sent ("hairlines-update", "ruler-ready") by name.
class CEventCounter : public CObject
{
public:
    // The base class's handlers are entered first, then the two events, under the names that a
    // document or a sender uses to reach them.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CEventCounter, &CEventCounter::onHairlines>("on-hairlines");
        desc.addEvent<CEventCounter, &CEventCounter::onReady>("on-ready");
    }
    CError* onHairlines()
    {
        // The counts only grow. A test that wants the events of one step compares before and
        // after, or sets the field to 0 itself.
        ++hairlines;
        return nullptr;
    }
    CError* onReady()
    {
        ++ready;
        return nullptr;
    }
    int hairlines = 0;
    int ready = 0;
};

inline void registerRulerCreators()
{
    // The static's initialiser runs once per process, however many tests call this from their
    // SetUp().
    static const bool once = []
    {
        registerResources(g_productResources);
        static const CCreatorEntry table[] = {
            creatorEntry<CFixedPalette>("test:fixed-palette"),
            creatorEntry<CTestRenderer>("test:window-renderer"),
            creatorEntry<CEventCounter>("test:event-counter"),
            kEndOfCreators,
        };
        // The "test:" tags must register without error. For the shared tables below the error is
        // freed and ignored, so tables that are already registered don't fail the test.
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        deleteError(registerCreatorTable(g_uiViewsCreators));
        deleteError(registerCreatorTable(g_uiAnalysisCreators));
        deleteError(registerCreatorTable(g_uiParamsCreators));
        deleteError(registerCreatorTable(g_uiResourceCreators));
        return true;
    }();
    (void)once;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

using sdtest::node;

// Declared ahead because Window::paint() calls it before its definition further down.
inline void blank(CLinearBitmap& b);

class RulerWindowTest : public sdtest::SharedDataTest
{
protected:
    // The base fixture is set up first, and the creators are registered before the load, which
    // needs them to turn tags into objects.
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerRulerCreators();
        // The built fonts and an image set, in the shared tree.
        zuntest::XmlElement top = element("", "");
        // Two fonts have a regular style read from a built file; "empty" has no style at all, for
        // the case of a font with nothing to draw.
        top.children.push_back(
            node("core:object", "font", {},
                 {node("font", "micro", {},
                       {node("core:object", "regular",
                             {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/micro.fnt"}})}),
                  node("font", "base", {},
                       {node("core:object", "regular",
                             {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base.fnt"}})}),
                  node("font", "empty")}));
        top.children.push_back(
            node("core:object", "is", {},
                 {node("imageset", "button", {{"file", "../../../Gfx/Imagesets/button.is"}})}));
        m_resources = zuntest::XmlDocBuilder().build(top);
        CString text;
        // takeErrorText() returns true when there was an error and puts its message in text, which
        // is then printed with the failure.
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_resources.data(), uint32_t(m_resources.size()), true, true), text,
            true))
            << str(text);
    }

private:
    std::vector<uint8_t> m_resources;
};

// A window of width x height units holding the tree under a root view; the
// objects of uiObjects (tag, name) go beside it under the UI root first.
struct Window
{
    // views is taken by value because the renderer node is appended to it before it is moved into
    // the root view.
    Window(double scale, int width, int height, std::vector<zuntest::XmlElement> views,
           const std::vector<std::pair<const char*, const char*>>& uiObjects = {})
        : scale(scale)
        , width(width)
        , height(height)
    {
        // Settings, the caller's objects and the palette are added before the document is loaded,
        // so its views can refer to them from the start.
        e.add(e.ui, "ui:global-settings", "global-settings");
        for (const auto& [tag, name] : uiObjects)
            e.add(e.ui, tag, name);
        palette = static_cast<CFixedPalette*>(e.add(e.ui, "test:fixed-palette", "palette"));
        views.push_back(node("test:window-renderer", "window", {},
                             {node("ui:update-timer", "render-timer", {{"fps", "60"}}),
                              node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}})}));
        zuntest::XmlElement top = element("", "");
        top.children.push_back(node("ui:view", "root",
                                    {{"is-root-view", "true"},
                                     {"width", std::to_string(width)},
                                     {"height", std::to_string(height)},
                                     {"color", "/Back"}},
                                    std::move(views)));
        bytes = zuntest::XmlDocBuilder().build(top);
        CString text;
        // The outcome is stored and not asserted, which lets a test load a faulty document on
        // purpose and check the message.
        loadFailed =
            takeErrorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true), text, true);
        loadError = str(text);
        root = dynamic_cast<CView*>(e.ui->findObject(CString(".root")));
        win = dynamic_cast<CWindowRenderer*>(e.ui->findObject(CString(".root.window")));
        // Leaves the pixel size at 0 and the sector map untouched; layout() and paint() need root,
        // so they must not be called after this.
        if (!root || !win)
            return;
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(layout(), "");
        // Rounds to the nearest pixel: 25 units at scale 1.5 are 37.5 and become 38.
        pixelW = int(std::lround(width * scale));
        pixelH = int(std::lround(height * scale));
        win->sectorMap()->init(root, pixelW, pixelH, scale);
    }

    std::string layout() { return sdtest::errorText(root->updateLayout()); }

    template <typename T = CView>
    T* find(const std::string& path)
    {
        // Paths start below the root view, so "meter" is looked up as ".root.meter". The result is
        // null if nothing is there or if it has another type.
        return dynamic_cast<T*>(e.ui->findObject(CString((".root." + path).c_str())));
    }

    // The views, each prepared once, drawn in tree order into one sector that
    // covers the window; only views for which keep() holds.
    void paint(CLinearBitmapDC& out, const std::function<bool(CView*)>& keep)
    {
        CSector s;
        // A failed assertion returns from paint() only; the calling test continues unless it
        // checks for it.
        ASSERT_EQ(out.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
        blank(out);
        s.extentWidth = uint32_t(pixelW);
        s.extentHeight = uint32_t(pixelH);
        std::vector<CView*> tree;
        // Visits a parent before its children, so children are painted over it. Nodes that are not
        // views are left out of the list, but their children are still visited. It is a
        // std::function so that the lambda can call itself.
        std::function<void(CSectorMapView*)> walk = [&](CSectorMapView* m)
        {
            if (auto* view = dynamic_cast<CView*>(m))
                tree.push_back(view);
            for (int i = 0; i < m->sectorChildCount(); ++i)
                walk(m->sectorChild(i));
        };
        walk(root);
        std::vector<CView*> order;
        // prepareFrame() stands last, so it runs only for views that pass the other tests. A view
        // for which it returns false isn't drawn.
        for (CView* view : tree)
            if (keep(view) && view->viewArea()->isVisible() && view->effectiveOpacity() >= 0.005 &&
                view->prepareFrame())
                order.push_back(view);
        // Runs between the two loops: after all views have been prepared and before the first is
        // drawn.
        e.shared->runPreparePass(0);
        for (CView* view : order)
        {
            // The previous view left its own clip in the sector. Without this reset, a view after
            // one clipped to 20 x 20 pixels would be confined to that area as well.
            s.clipRect = CRectI{0, 0, pixelW, pixelH};
            CRectI clip;
            // False means that nothing of the view lies in the sector.
            if (!getClipInSector(view->clip(1)->visibleArea, s, clip))
                continue;
            s.clipRect = clip;
            s.currentTarget = &out;
            view->drawSector(s);
        }
    }

    double scale;
    int width, height;
    sdtest::Editor e;
    CFixedPalette* palette = nullptr;
    std::vector<uint8_t> bytes;
    bool loadFailed = false;
    std::string loadError;
    CView* root = nullptr;
    CWindowRenderer* win = nullptr;
    int pixelW = 0, pixelH = 0;
};

// Every byte 0: a new bitmap's pixels are not.
inline void blank(CLinearBitmap& b)
{
    // Clears whole rows by stride, including padding beyond the visible width. The cast makes the
    // multiplication run in size_t.
    std::memset(b.pixels(), 0, size_t(b.stride()) * b.height());
}

// PNG beside the test binary, for a person to look at.
inline void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

using zuntest::firstDifference;

} // namespace rulertest
