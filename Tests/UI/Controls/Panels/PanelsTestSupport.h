// Panels in a headless editor window: a small document compiled from text, the
// real window renderer painting it onto a headless surface, image sets built in
// code (solid layers at scale 2.0) and a painter that fills the rectangles a
// test computes by hand, for a byte-for-byte comparison with the surface.
#pragma once

#include "SharedDataTestSupport.h"
#include "XMLCompiler.h"

#include <cairo.h>

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace panelstest
{

using zuntest::str;

using zuntest::CFillView;
using zuntest::CTestRenderer;
using zuntest::Rgb;

// Colours by name that a test sets; unknown names give the fallback grey.
using CPanelPalette = zuntest::CTablePalette<struct PanelsPaletteTag>;

inline void registerPanelCreators()
{
    static const bool once = []
    {
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CPanelPalette>("test:panel-palette"),
            zun::creatorEntry<CFillView>("test:fill-view"),
            zun::creatorEntry<CTestRenderer>("test:window-renderer"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        zun::deleteError(zun::registerCreatorTable(zun::g_uiViewsCreators));
        EXPECT_EQ(zun::registerCreatorTable(zun::g_uiPanelsCreators), nullptr);
        return true;
    }();
    (void)once;
}

// A set of images: entry i is a solid w x h (pixels at scale 2.0) of the value,
// or missing when w is 0.
// stripe > 0: only the first stripe columns are opaque.
struct SolidImage
{
    int32_t width = 0, height = 0, value = 255, colorIndex = 0, stripe = 0;
};

inline std::unique_ptr<zun::CImageSet> solidSet(const std::vector<SolidImage>& images)
{
    return zuntest::solidSet(images, 2.0);
}

constexpr const char* kRenderer =
    R"(<test:window-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>)"
    R"(<ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:window-renderer>)";

class PanelsTest : public sdtest::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerPanelCreators();
        CPanelPalette::table = {{"root", {10, 20, 30}}, {"frame", {200, 100, 50}}, {"other", {40, 220, 90}}};
    }
};

// One window of width x height layout units at a scale; the body goes into the
// root view, a "test:fill-view" in "root".
struct Window
{
    Window(const std::string& body, double scale, int width = 100, int height = 60,
           const std::string& rootAttrs = "")
        : scale(scale)
        , width(width)
        , height(height)
    {
        e.add(e.ui, "ui:global-settings", "global-settings");
        e.add(e.ui, "test:panel-palette", "palette");
        const std::string text =
            "<doc><test:fill-view _name=\"root\" is-root-view=\"true\" color=\"root\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" " + rootAttrs + ">" + body +
            kRenderer + "</test:fill-view></doc>";
        const zun::CXMLCompileResult result = zun::compileXML(text, "panels.xml");
        EXPECT_TRUE(result.ok) << result.error;
        bytes = result.bytes;
        zun::CString error;
        EXPECT_FALSE(zun::takeErrorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true),
                                        error, true))
            << str(error);
        root = dynamic_cast<zun::CView*>(e.ui->findObject(".root"));
        win = dynamic_cast<zun::CWindowRenderer*>(e.ui->findObject(".root.window"));
        if (!root || !win)
            return;
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        pixelW = int(std::lround(width * scale));
        pixelH = int(std::lround(height * scale));
        win->sectorMap()->init(root, pixelW, pixelH, scale);
        surface = std::make_unique<zun::platform::CHeadlessSurface>(width, height, scale);
        win->attachSurface(surface.get());
    }
    ~Window()
    {
        if (win)
            win->attachSurface(nullptr);
    }

    zun::CView* v(const char* name)
    {
        return dynamic_cast<zun::CView*>(e.ui->findObject(zun::CString(".root.") + name));
    }
    template <typename T>
    T* as(const char* name)
    {
        return dynamic_cast<T*>(e.ui->findObject(zun::CString(".root.") + name));
    }

    // A view made and laid out in the running window (its init sees the scale).
    void add(const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs)
    {
        e.add(root, tag, name, std::move(attrs));
        EXPECT_EQ(root->updateLayout(), nullptr);
    }

    // Gives the view the set (kept by the window) and lets it see its area again.
    void setImages(const char* name, std::unique_ptr<zun::CImageSet> set)
    {
        zun::CView* view = v(name);
        ASSERT_TRUE(view);
        view->setImageSet(set.get());
        sets.push_back(std::move(set));
        EXPECT_EQ(view->handleViewAreaUpdate(view->viewArea()->totalArea(), view->viewArea()->clipArea()),
                  nullptr);
        view->invalidate();
    }

    void paintAll() { zuntest::paintAll(win, width, height); }

    // The renderer's result without tiles, caches or threads.
    std::vector<uint32_t> reference()
    {
        return zuntest::referencePixels(root, e.shared, width, height, scale);
    }

    // The colour of a palette name at ramp entry k, as the blitter and the fill
    // take it (red, green, blue in memory order).
    Rgb rampColour(const std::string& name, int k)
    {
        auto* palette = dynamic_cast<CPanelPalette*>(e.ui->findObject(".palette"));
        return zuntest::rampColour(*palette->getColor(zun::CString(name.c_str()), 0.0), k);
    }

    Rgb at(int x, int y) const { return zuntest::pixelAt(*surface, x, y); }

    // Writes the surface as a PNG beside the test binary (folder "png"), for a
    // person to look at.
    void savePng(const std::string& name) const { zuntest::saveSurfacePng(*surface, pixelW, pixelH, name); }

    double scale;
    int width, height;
    sdtest::Editor e;
    std::vector<uint8_t> bytes;
    zun::CView* root = nullptr;
    zun::CWindowRenderer* win = nullptr;
    std::unique_ptr<zun::platform::CHeadlessSurface> surface;
    std::vector<std::unique_ptr<zun::CImageSet>> sets;
    int pixelW = 0, pixelH = 0;
};

// The expected picture, which must also be the window's size.
struct Painter : zuntest::Painter
{
    using zuntest::Painter::Painter;
    std::string compare(const Window& win) const
    {
        if (win.pixelW != w || win.pixelH != h)
            return "size";
        return zuntest::Painter::compare(win);
    }
};

} // namespace panelstest
