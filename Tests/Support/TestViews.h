// The views of a headless editor window that the view tests (and benchmarks
// on their fixtures) share: palettes that answer colours by name, a root view
// that fills itself, renderers that open no window, solid image sets built in
// code, and the expected picture a test paints by hand to compare with the
// surface byte for byte. No test framework here: TestWindow.h adds its checks.
#pragma once

#include "Core/Text/CString.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Windows/CWindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

// A colour name as the palettes' tables key it.
inline std::string colourKey(const zun::CString& name)
{
    return zun::CUTF8Buffer(name).c_str();
}

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Colours by name from a table the test sets; unknown names give the fallback
// grey. Each suite names its own Tag, so that its table is its own.
template <typename Tag>
class CTablePalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    static inline std::map<std::string, Rgb> table;

    zun::CColor* getColor(const zun::CString& name, double) override
    {
        auto& c = colours[colourKey(name)];
        if (!c)
        {
            c = std::make_unique<zun::CColor>();
            auto it = table.find(colourKey(name));
            const Rgb rgb = it != table.end() ? it->second : Rgb{69, 69, 69};
            c->setLinear(rgb.r, rgb.g, rgb.b);
        }
        return c.get();
    }
    zun::CColor* getFallbackColor() override { return getColor(zun::CString("?"), 0.0); }

    std::map<std::string, std::unique_ptr<zun::CColor>> colours;
};

// Fixed colours (0xRRGGBB) by the names a subclass gives; anything else is the
// grey fallback. Records the names it found, in the order asked.
class CFixedPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    virtual const std::map<std::string, uint32_t>& names() const = 0;

    zun::CColor* getColor(const zun::CString& name, double) override
    {
        const std::string key = colourKey(name);
        auto found = names().find(key);
        if (found == names().end())
            return getFallbackColor();
        auto& c = colours[key];
        if (!c)
        {
            c = std::make_unique<zun::CColor>();
            c->setLinear(int(found->second >> 16), int((found->second >> 8) & 255), int(found->second & 255));
        }
        asked.push_back(key);
        return c.get();
    }
    zun::CColor* getFallbackColor() override
    {
        if (!fallback)
        {
            fallback = std::make_unique<zun::CColor>();
            fallback->setLinear(69, 69, 69);
        }
        return fallback.get();
    }
    std::map<std::string, std::unique_ptr<zun::CColor>> colours;
    std::unique_ptr<zun::CColor> fallback;
    std::vector<std::string> asked;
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

// The renderer without the window-opening part of "content-ready": the tests
// open no window.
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

// A window on the desktop's origin that has the pointer: views read the
// pointer from the HID record the test sets.
template <typename Renderer>
class CPointerRenderer : public Renderer
{
public:
    bool viewHasNativeWindow() const noexcept override { return true; }
    bool viewIsMouseInWindow() const noexcept override { return true; }
    zun::CError* viewUpdateActualPos(bool) override { return nullptr; }
    void viewWindowOrigin(double& x, double& y) const noexcept override { x = y = 0.0; }
};

// A layer of kind 2 (value and alpha), every pixel at the value, made at the
// scale given (pixels = layout units x scale); stripe > 0: only the first
// stripe columns are opaque.
inline zun::CImageLayer* solidLayer(int32_t colorIndex, int32_t width, int32_t height, int32_t value,
                                    int32_t stripe, double scale)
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

// A set of images: entry i is a solid layer as the Image row gives it (width,
// height, value, colorIndex, stripe), or missing when its width is 0.
template <typename Image>
std::unique_ptr<zun::CImageSet> solidSet(const std::vector<Image>& images, double scale)
{
    auto set = std::make_unique<zun::CImageSet>();
    for (size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].width <= 0)
            continue;
        auto* image = new zun::CImage;
        image->addLayer(solidLayer(images[i].colorIndex, images[i].width, images[i].height, images[i].value,
                                   images[i].stripe, scale));
        set->setImage(int32_t(i), image);
    }
    return set;
}

// A surface pixel as red, green, blue.
inline Rgb pixelAt(const zun::platform::CHeadlessSurface& surface, int x, int y)
{
    const uint32_t p = surface.pixel(x, y);
    return {int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)};
}

// A colour at ramp entry k, as the blitter and the fill take it (red, green,
// blue in memory order).
inline Rgb rampColour(const zun::CColor& c, int k)
{
    uint8_t b[4];
    __builtin_memcpy(b, &c.ramp()[k], 4);
    return {b[0], b[1], b[2]};
}

// The expected picture: starts as the root colour; rectangles in window pixels.
struct Painter
{
    Painter(int w, int h, Rgb background)
        : w(w)
        , h(h)
        , pixels(size_t(w) * size_t(h), background)
    {
    }
    // Fills the rectangle's part inside the clip (x0, y0, x1, y1 exclusive).
    void fill(int x, int y, int rw, int rh, Rgb c, int cx0 = 0, int cy0 = 0, int cx1 = 1 << 30,
              int cy1 = 1 << 30)
    {
        for (int yy = std::max({0, y, cy0}); yy < std::min({h, y + rh, cy1}); ++yy)
            for (int xx = std::max({0, x, cx0}); xx < std::min({w, x + rw, cx1}); ++xx)
                pixels[size_t(yy) * size_t(w) + size_t(xx)] = c;
    }
    void xorFill(int x, int y, int rw, int rh, Rgb mask)
    {
        for (int yy = std::max(0, y); yy < std::min(h, y + rh); ++yy)
            for (int xx = std::max(0, x); xx < std::min(w, x + rw); ++xx)
            {
                Rgb& p = pixels[size_t(yy) * size_t(w) + size_t(xx)];
                p = {p.r ^ mask.r, p.g ^ mask.g, p.b ^ mask.b};
            }
    }
    // Where the window (anything with at(x, y)) first differs, or "".
    template <typename Window>
    std::string compare(const Window& win) const
    {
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

// Where two bitmaps of one size first differ, or "".
inline std::string firstDifference(const zun::CLinearBitmap& a, const zun::CLinearBitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return "size";
    for (int y = 0; y < int(a.height()); ++y)
        for (int x = 0; x < int(a.width()); ++x)
            if (a.row(y)[x] != b.row(y)[x])
            {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): %08x, want %08x", x, y, a.row(y)[x],
                              b.row(y)[x]);
                return text;
            }
    return "";
}

} // namespace zuntest
