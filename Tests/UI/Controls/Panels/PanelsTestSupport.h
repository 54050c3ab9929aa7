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

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Colours by name that a test sets; unknown names give the fallback grey and
// are counted.
class CPanelPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    static inline std::map<std::string, Rgb> table;

    zun::CColor* getColor(const zun::CString& name, double) override
    {
        auto& c = colours[str(name)];
        if (!c)
        {
            c = std::make_unique<zun::CColor>();
            auto it = table.find(str(name));
            const Rgb rgb = it != table.end() ? it->second : Rgb{69, 69, 69};
            c->setLinear(rgb.r, rgb.g, rgb.b);
        }
        return c.get();
    }
    zun::CColor* getFallbackColor() override { return getColor(zun::CString("?"), 0.0); }

    std::map<std::string, std::unique_ptr<zun::CColor>> colours;
};

// The root: fills its clip with its colour.
class CFillView : public zun::CView
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CView::initHandlerTable(desc); }
    double getOpaqueLevel() const override { return 1.0; }
    void draw(zun::CSector& sector) override
    {
        if (zun::CColor* c = colors()->getColor(0))
            fillClipArea(sector, 1, *c, 255);
    }
};

// The renderer without the window-opening part of "content-ready".
class CTestRenderer : public zun::CWindowRenderer
{
public:
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CWindowRenderer::initHandlerTable(desc);
        desc.addEvent<CTestRenderer, &CTestRenderer::onContentReady>("content-ready");
    }
    zun::CError* onContentReady() { return nullptr; }
};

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

// A layer of kind 2 (value and alpha), opaque, every pixel at the value, made at
// the scale given (pixels = layout units x scale).
inline zun::CImageLayer* solidLayer(int32_t colorIndex, int32_t width, int32_t height, int32_t value,
                                    int32_t stripe = 0, double scale = 2.0)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < pixels.size(); i += 2)
    {
        const int32_t column = int32_t((i / 2) % size_t(width));
        pixels[i] = uint8_t(value);
        pixels[i + 1] = stripe > 0 && column >= stripe ? 0 : 255;
    }
    auto* layer = new zun::CImageLayer;
    layer->init(colorIndex, width, height, 0, 0, 0, 0, 0, 2, value, pixels.data(), 16, scale, 0.0);
    // Raw, so that the window resamples it to its scale.
    layer->data.setSize(int32_t(pixels.size()));
    __builtin_memcpy(layer->data.data(), pixels.data(), pixels.size());
    return layer;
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
    auto set = std::make_unique<zun::CImageSet>();
    for (size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].width <= 0)
            continue;
        auto* image = new zun::CImage;
        image->addLayer(solidLayer(images[i].colorIndex, images[i].width, images[i].height, images[i].value,
                                   images[i].stripe));
        set->setImage(int32_t(i), image);
    }
    return set;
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

    void paintAll()
    {
        zun::CAttrMap args;
        args["x"].setDouble(0);
        args["y"].setDouble(0);
        args["width"].setDouble(width);
        args["height"].setDouble(height);
        EXPECT_EQ(win->runEvent(zun::CString("paint"), args), nullptr);
    }

    // Every view prepared once, then drawn in z-order into one sector that covers
    // the window: the renderer's result without tiles, caches or threads.
    std::vector<uint32_t> reference()
    {
        zun::CSector sector;
        EXPECT_EQ(sector.context.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
        sector.extentWidth = uint32_t(pixelW);
        sector.extentHeight = uint32_t(pixelH);
        sector.windowWidth = uint32_t(pixelW);
        sector.windowHeight = uint32_t(pixelH);
        sector.context.scale = scale;
        sector.context.areaWidth = pixelW;
        sector.context.areaHeight = pixelH;
        std::vector<zun::CView*> tree;
        std::function<void(zun::CSectorMapView*)> walk = [&](zun::CSectorMapView* m)
        {
            if (auto* view = dynamic_cast<zun::CView*>(m))
                tree.push_back(view);
            for (int i = 0; i < m->sectorChildCount(); ++i)
                walk(m->sectorChild(i));
        };
        walk(root);
        std::stable_sort(tree.begin(), tree.end(),
                         [](zun::CView* a, zun::CView* b) { return a->sectorZIndex() < b->sectorZIndex(); });
        std::vector<zun::CView*> order;
        for (zun::CView* view : tree)
            if (view->viewArea()->isVisible() && view->effectiveOpacity() >= 0.005 &&
                view->viewArea()->totalArea().width > 0.1 && view->viewArea()->totalArea().height > 0.1 &&
                view->prepareFrame())
                order.push_back(view);
        e.shared->runPreparePass(0);
        const zun::CRectI whole{0, 0, pixelW, pixelH};
        for (zun::CView* view : order)
        {
            sector.clipRect = whole;
            zun::CRectI clip;
            if (!zun::getClipInSector(view->clip(1)->visibleArea, sector, clip))
                continue;
            sector.clipRect = clip;
            sector.currentTarget = &sector.context;
            view->drawSector(sector);
        }
        zun::platform::CHeadlessSurface out(width, height, scale);
        sector.context.drawToView(&out, whole);
        return out.pixels();
    }

    // The colour of a palette name at ramp entry k, as the blitter and the fill
    // take it (red, green, blue in memory order).
    Rgb rampColour(const std::string& name, int k)
    {
        auto* palette = dynamic_cast<CPanelPalette*>(e.ui->findObject(".palette"));
        const zun::CColor* c = palette->getColor(zun::CString(name.c_str()), 0.0);
        uint8_t b[4];
        __builtin_memcpy(b, &c->ramp()[k], 4);
        return {b[0], b[1], b[2]};
    }

    Rgb at(int x, int y) const
    {
        const uint32_t p = surface->pixel(x, y);
        return {int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)};
    }

    // Writes the surface as a PNG beside the test binary (folder "png"), for a
    // person to look at.
    void savePng(const std::string& name) const
    {
        zuntest::writePng(
            pixelW, pixelH,
            [&](int x, int y)
            {
                const Rgb c = at(x, y);
                return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
            },
            name);
    }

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

// The expected picture: starts as the root colour; rectangles in window pixels.
struct Painter
{
    Painter(int w, int h, Rgb background)
        : w(w)
        , h(h)
        , pixels(size_t(w) * size_t(h), background)
    {
    }
    void fill(int x, int y, int rw, int rh, Rgb c)
    {
        for (int yy = std::max(0, y); yy < std::min(h, y + rh); ++yy)
            for (int xx = std::max(0, x); xx < std::min(w, x + rw); ++xx)
                pixels[size_t(yy) * size_t(w) + size_t(xx)] = c;
    }
    // Where the window first differs, or "".
    std::string compare(const Window& win) const
    {
        if (win.pixelW != w || win.pixelH != h)
            return "size";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const Rgb got = win.at(x, y), want = pixels[size_t(y) * size_t(w) + size_t(x)];
                if (!(got == want))
                {
                    char text[128];
                    std::snprintf(text, sizeof text, "pixel (%d, %d): (%d, %d, %d), want (%d, %d, %d)", x, y,
                                  got.r, got.g, got.b, want.r, want.g, want.b);
                    return text;
                }
            }
        return "";
    }
    int w, h;
    std::vector<Rgb> pixels;
};

} // namespace panelstest
