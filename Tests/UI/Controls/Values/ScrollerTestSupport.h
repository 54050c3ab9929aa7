// Scroll bars in a headless editor: a main window with a scrollable test view,
// a vertical ("scroller-v") and a horizontal ("scroller-h") container each
// holding a "bar", a scroll timer, and optionally a popup window with a bar of
// its own. Real renderers and content views on the headless desktop; the
// injector acts as the user and the manual clock drives the timers. Image sets
// are built in code from solid layers, and a painter fills the rectangles a
// test computes by hand for a byte-for-byte comparison with the surface.
#pragma once

#include "SharedDataTestSupport.h"

#include <cairo.h>

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Controls/Values/UIValuesCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scrolltest
{

using namespace zun;
using sdtest::element;
using zuntest::str;

using zuntest::CFillView;
using zuntest::Painter;
using zuntest::Rgb;

// Colours by name that a test sets; unknown names give the fallback grey.
using CNamedPalette = zuntest::CTablePalette<struct ScrollerPaletteTag>;

// The window-opening sequence's "content-ready" is not the bar's business.
using CBarRenderer = zuntest::CTestRenderer;

inline void registerScrollerCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CNamedPalette>("test:named-palette"),
            creatorEntry<CFillView>("test:fill-view"),
            creatorEntry<CBarRenderer>("test:bar-renderer"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        deleteError(registerCreatorTable(g_uiViewsCreators));
        deleteError(registerCreatorTable(g_uiParamsCreators));
        EXPECT_EQ(registerCreatorTable(g_uiValuesCreators), nullptr);
        return true;
    }();
    (void)once;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

using sdtest::box;
using sdtest::node;

inline zuntest::XmlElement renderer(bool main)
{
    std::vector<zuntest::XmlElement> timers = {
        node("ui:update-timer", "render-timer", {{"fps", "60"}}),
        node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}),
    };
    if (!main)
        timers.push_back(node("ui:update-timer", "deactivate-timer", {{"fps", "20"}}));
    return node("test:bar-renderer", "window", {{"is-main-window", main ? "1" : "0"}}, std::move(timers));
}

// What a test asks of the document.
struct BarSpec
{
    Attrs bar;           // attributes of both bars (beside the fixed ones)
    bool params = false; // ".ui-param-offset" and ".ui-param-ratio" children
    Attrs container;     // attributes of both containers
    std::vector<zuntest::XmlElement> containerChildren;
    bool popup = false;  // a popup window with a vertical bar of its own
    int contentTop = 10; // the scrolled view's place and height
    int contentHeight = 300;
};

constexpr int kWidth = 500;
constexpr int kHeight = 500;
constexpr int kPopupSize = 200;
// Vertical bar: container at (400, 50), 20 x 400; horizontal: at (50, 460), 400 x 20.
constexpr int kVx = 400, kVy = 50, kHx = 50, kHy = 460, kTrack = 400, kCross = 20;

inline std::vector<zuntest::XmlElement> barChildren(const BarSpec& spec)
{
    std::vector<zuntest::XmlElement> out;
    if (spec.params)
    {
        out.push_back(node("ui:ui-param", "ui-param-offset",
                           {{"is-simple-attr", "true"},
                            {"simple-min-value", "0"},
                            {"simple-max-value", "1"},
                            {"shared-attribute-value", "0"}}));
        out.push_back(node("ui:ui-param", "ui-param-ratio",
                           {{"is-simple-attr", "true"},
                            {"simple-min-value", "0"},
                            {"simple-max-value", "1"},
                            {"shared-attribute-value", "1"}}));
    }
    return out;
}

inline zuntest::XmlElement scroller(const BarSpec& spec, const char* name, bool vertical, int x, int y,
                                    const char* timer)
{
    // The bar keeps the pointer while a drag leaves it.
    Attrs bar = {{"is-intercepting", "1"},
                 {"is-vertical", vertical ? "1" : "0"},
                 {"color", "bar"},
                 {"scroll-timer", timer}};
    for (const auto& a : spec.bar)
        bar.push_back(a);
    Attrs container = {{"scrolled-view", "^.content"}};
    for (const auto& a : spec.container)
        container.push_back(a);
    std::vector<zuntest::XmlElement> children = spec.containerChildren;
    const int w = vertical ? kCross : kTrack, h = vertical ? kTrack : kCross;
    children.push_back(box("ui:scroller-bar", "bar", 0, 0, w, h, bar, barChildren(spec)));
    return box("ui:view", name, x, y, w, h, container, std::move(children));
}

inline zuntest::XmlElement mainTree(const BarSpec& spec)
{
    std::vector<zuntest::XmlElement> views = {
        box("ui:view", "content", 10, spec.contentTop, 300, spec.contentHeight,
            {{"is-scrollable", "1"}, {"min-ratio-x", "0.01"}, {"min-ratio-y", "0.01"}}),
        scroller(spec, "scroller-v", true, kVx, kVy, "^^.timer"),
        scroller(spec, "scroller-h", false, kHx, kHy, "^^.timer"),
        node("ui:update-timer", "timer", {{"fps", "50"}}),
        renderer(true),
    };
    return node("test:fill-view", "root",
                {{"is-root-view", "true"},
                 {"color", "root"},
                 {"width", std::to_string(kWidth)},
                 {"height", std::to_string(kHeight)}},
                std::move(views));
}

// The popup: a content view and a vertical bar at (150, 0), 20 x 200.
inline zuntest::XmlElement popupTree(const BarSpec& spec)
{
    BarSpec inner = spec;
    std::vector<zuntest::XmlElement> views = {
        box("ui:view", "content", 0, 0, 100, 100, {{"is-scrollable", "1"}}),
        node("ui:update-timer", "timer", {{"fps", "50"}}),
        renderer(false),
    };
    zuntest::XmlElement s = scroller(inner, "scroller-v", true, 150, 0, "^^.timer");
    s.attrs[2].second = "200"; // height, of the container and the bar
    s.children.back().attrs[2].second = "200";
    views.insert(views.begin() + 1, std::move(s));
    return node("test:fill-view", "popup",
                {{"is-root-view", "true"},
                 {"color", "root"},
                 {"is-popup-window", "1"},
                 {"width", std::to_string(kPopupSize)},
                 {"height", std::to_string(kPopupSize)}},
                std::move(views));
}

// Images 0 to 4 of a bar, in window pixels: entry i is w x h of the colour slot
// (0 the bar's colour, 1 its "Edge"), or missing when w is 0.
struct SolidImage
{
    int32_t width = 0, height = 0, colorIndex = 0, value = 255, stripe = 0;
};

using zuntest::solidSet;

class ScrollerTest : public sdtest::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerScrollerCreators();
        CNamedPalette::table = {{"root", {10, 20, 30}},
                                {"bar", {200, 100, 50}},
                                {"barEdge", {40, 220, 90}},
                                {"bar_Hilite", {250, 200, 20}},
                                {"barEdge_Hilite", {20, 90, 250}},
                                {"bar_Hover", {120, 30, 200}},
                                {"barEdge_Hover", {230, 230, 230}}};
    }
};

class ScrollerEditor
{
public:
    explicit ScrollerEditor(const BarSpec& spec = {}, double scale = 1.0)
        : scale(scale)
    {
        e.add(e.ui, "ui:global-settings", "global-settings", {{"shift-key-precision", "0"}});
        e.add(e.ui, "test:named-palette", "palette");
        main = load(mainTree(spec), ".root", kWidth, kHeight);
        if (spec.popup)
            popup = load(popupTree(spec), ".popup", kPopupSize, kPopupSize);
        if (!main)
            return;
        e.shared->setPopup(nullptr, nullptr);
        mainView = e.context->headlessWindows().createEmbeddedView(1, kWidth, kHeight);
        mainContent = CWindowContentView::create(*e.context, main, false);
        mainContent->moveToView(mainView.get());
        main->setContentView(mainContent.get());
        if (popup)
        {
            platform::CNativeWindowSpec windowSpec;
            windowSpec.kind = platform::CNativeWindowKind::kPopup;
            const double h = e.context->headlessDesktop().mainDisplayBounds().height;
            windowSpec.frame = {0, h - kPopupSize, double(kPopupSize), double(kPopupSize)};
            popupNative = e.context->headlessWindows().createWindow(windowSpec);
            popupContent = CWindowContentView::create(*e.context, popup, true);
            popupContent->moveToView(&popupNative->contentView());
            popup->setContentView(popupContent.get());
        }
        surface = std::make_unique<platform::CHeadlessSurface>(kWidth, kHeight, scale);
        main->attachSurface(surface.get());
    }
    ~ScrollerEditor()
    {
        for (auto [renderer, content] : {std::pair{main, mainContent.get()}, {popup, popupContent.get()}})
        {
            if (renderer)
            {
                renderer->attachSurface(nullptr);
                renderer->setContentView(nullptr);
            }
            if (content)
            {
                content->clearZunWindow();
                content->moveToView(nullptr);
            }
        }
    }
    ScrollerEditor(const ScrollerEditor&) = delete;
    ScrollerEditor& operator=(const ScrollerEditor&) = delete;

    CView* v(const char* path) const { return dynamic_cast<CView*>(e.ui->findObject(CString(path))); }
    CView* content() const { return v(".root.content"); }
    CScrollerBar* bar(bool vertical = true) const
    {
        return dynamic_cast<CScrollerBar*>(
            e.ui->findObject(CString(vertical ? ".root.scroller-v.bar" : ".root.scroller-h.bar")));
    }
    CScrollerBar* popupBar() const
    {
        return dynamic_cast<CScrollerBar*>(e.ui->findObject(CString(".popup.scroller-v.bar")));
    }
    CUIParam* param(const char* name, bool vertical = true) const
    {
        return dynamic_cast<CUIParam*>(
            e.ui->findObject(CString(vertical ? ".root.scroller-v.bar." : ".root.scroller-h.bar.") + name));
    }

    // The view's values along both axes, as its layout holds them.
    double viewValue(int var) const { return content()->viewArea()->value(var); }

    // Sets the view's values and lets it tell its bars.
    void setView(double offset, double ratio, bool vertical = true)
    {
        CView* c = content();
        EXPECT_EQ(sdtest::errorText(c->setAttrDouble(CString(vertical ? "ratio-y" : "ratio-x"), ratio, true)),
                  "");
        EXPECT_EQ(
            sdtest::errorText(c->setAttrDouble(CString(vertical ? "offset-y" : "offset-x"), offset, true)),
            "");
        EXPECT_EQ(sdtest::errorText(c->requestScrollerUpdate()), "");
    }

    // Gives both bars of the main window (and the popup's) the images.
    void setImages(const std::vector<SolidImage>& vertical, const std::vector<SolidImage>& horizontal)
    {
        auto give = [&](CScrollerBar* b, const std::vector<SolidImage>& images)
        {
            if (!b)
                return;
            sets.push_back(solidSet(images, scale));
            b->setImageSet(sets.back().get());
            b->layoutParts();
            b->invalidate();
        };
        give(bar(true), vertical);
        give(bar(false), horizontal);
        give(popupBar(), vertical);
    }

    void paint()
    {
        CAttrMap args;
        args["x"].setDouble(0);
        args["y"].setDouble(0);
        args["width"].setDouble(kWidth);
        args["height"].setDouble(kHeight);
        EXPECT_EQ(sdtest::errorText(main->runEvent(CString("paint"), args)), "");
    }

    Rgb at(int x, int y) const { return zuntest::pixelAt(*surface, x, y); }

    // The colour of a palette name as an opaque layer of the value draws it.
    Rgb colour(const std::string& name, int value = 255)
    {
        auto* palette = dynamic_cast<CNamedPalette*>(e.ui->findObject(CString(".palette")));
        return zuntest::rampColour(*palette->getColor(CString(name.c_str()), 0.0), value);
    }

    // Writes the surface as a PNG beside the test binary (folder "png").
    void savePng(const std::string& name) const
    {
        zuntest::saveSurfacePng(*surface, int(kWidth * scale), int(kHeight * scale), name);
    }

    // \name The user (window points; the main window sits at the desktop's top-left)
    platform::CInputInjector& user() { return e.context->injector(); }
    platform::CHeadlessDesktop& desktop() { return e.context->headlessDesktop(); }
    // A point of the vertical bar's track: across at x, along at t pixels.
    void moveV(double along, double across = 10) { user().move(kVx + across, kVy + along); }
    void moveH(double along, double across = 10) { user().move(kHx + along, kHy + across); }
    void advance(double seconds) { e.advance(seconds); }
    void openPopup()
    {
        popupNative->orderFront();
        e.shared->setPopup(content(), popup);
    }

    double scale;
    sdtest::Editor e;
    std::vector<std::vector<uint8_t>> docs;
    CBarRenderer* main = nullptr;
    CBarRenderer* popup = nullptr;
    std::unique_ptr<platform::CPlatformView> mainView;
    std::unique_ptr<platform::CNativeWindow> popupNative;
    std::unique_ptr<CWindowContentView> mainContent;
    std::unique_ptr<CWindowContentView> popupContent;
    std::unique_ptr<platform::CHeadlessSurface> surface;
    std::vector<std::unique_ptr<CImageSet>> sets;

private:
    CBarRenderer* load(zuntest::XmlElement tree, const char* path, int w, int h)
    {
        zuntest::XmlElement top = element("", "");
        top.children.push_back(std::move(tree));
        docs.push_back(zuntest::XmlDocBuilder().build(top));
        CString text;
        EXPECT_FALSE(takeErrorText(
            e.ui->loadXMLMemory(docs.back().data(), uint32_t(docs.back().size()), true, true), text, true))
            << str(text);
        auto* root = dynamic_cast<CView*>(e.ui->findObject(CString(path)));
        auto* win = dynamic_cast<CBarRenderer*>(e.ui->findObject(CString(path) + ".window"));
        if (!root || !win)
            return nullptr;
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        win->sectorMap()->init(root, int(w * scale), int(h * scale), scale);
        return win;
    }
};

} // namespace scrolltest
