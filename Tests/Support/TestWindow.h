// The headless editor window's checks for the view tests: the paint of a
// whole window, the reference render without tiles, caches or threads, and the
// surface as a PNG; the views themselves are in TestViews.h.
#pragma once

#include "Support/TestViews.h"

// Only binaries with a folder for PNGs link cairo.
#ifdef ZUN_TEST_PNG_DIR
#include "Support/PngFile.h"
#endif

#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

namespace zuntest
{

#ifdef ZUN_TEST_PNG_DIR
// Writes the surface as a PNG beside the test binary, for a person to look at.
inline void saveSurfacePng(const zun::platform::CHeadlessSurface& surface, int pixelW, int pixelH,
                           const std::string& name)
{
    writePng(
        pixelW, pixelH,
        [&](int x, int y)
        {
            const Rgb c = pixelAt(surface, x, y);
            return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        },
        name);
}
#endif

// Sends the renderer a "paint" of the whole window (layout units).
inline void paintAll(zun::CWindowRenderer* win, int width, int height)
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
inline std::vector<uint32_t> referencePixels(zun::CView* root, zun::CWindowSharedData* shared, int width,
                                             int height, double scale)
{
    const int pixelW = int(std::lround(width * scale));
    const int pixelH = int(std::lround(height * scale));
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
    shared->runPreparePass(0);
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

} // namespace zuntest
