// The curve editor on real pixels: the control painted headless at several
// window scales against a reference painter that blits the same images and
// fills the same lines at positions it computes from the closed-form plot
// mapping, and the picture painted in many sectors on several threads against
// the one-sector picture. The pictures go to png/ beside the binary.
#include "CurveEditorFixture.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Colours/CToneColor.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Windows/CWindowSharedData.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

// A mask image of w x h whose alpha the shape gives (0..255).
CImage* shape(int32_t w, int32_t h, const std::function<int(int, int)>& alphaAt)
{
    // Rows are stored top to bottom without padding, so pixel (x, y) sits at y * w + x. The same
    // buffer is handed to both init and encodePixels below, with 8 for its depth.
    std::vector<uint8_t> alpha(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[size_t(y * w + x)] = uint8_t(alphaAt(x, y));
    auto* layer = new CImageLayer;
    // Centred on the point's pixel.
    layer->init(0, w, h, -(w / 2), -(h / 2), 0, 0, 0, 1, -1, alpha.data(), 8, 1.0, 0.0);
    layer->encodePixels(alpha.data(), 8);
    auto* image = new CImage;
    image->addLayer(layer);
    return image;
}

// Coverage of an n x n dot measured from the middle of the pixel grid: full up to r, a soft rim of
// 96 one pixel further, nothing beyond. With n = 9 and r = 3.2 the centre is (4, 4): a pixel 3
// away gets 255, one 4 away gets 96, and the one at offset (3, 3), 4.24 away, gets 0.
int disc(int x, int y, int n, double r)
{
    const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0);
    return d <= r ? 255 : (d <= r + 1 ? 96 : 0);
}

// Lights the pixels less than 0.8 from a circle of radius (n - 2) / 2. For n = 13 that is radius
// 5.5 around (6, 6), so along an axis the pixels at offsets 5 and 6 are both lit and the outline
// has no gaps.
int ring(int x, int y, int n)
{
    const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0);
    return std::fabs(d - (n - 2) / 2.0) < 0.8 ? 255 : 0;
}

int diamond(int x, int y, int n)
{
    // The sum of the two offsets gives the slanted edges; for n = 11 it may reach 5, so the tips
    // touch the image border. The value 200 keeps the shape translucent, so whatever is painted
    // beneath it, such as the anchor line, still shows in the result.
    return std::abs(x - n / 2) + std::abs(y - n / 2) <= n / 2 ? 200 : 0;
}

// The numbers are the slots the control looks up, and the reference painter uses the same ones: 0
// for a plain point, 30 for an anchor, 10 over a selected point and 70 over the current one. The
// four shapes differ in size or form, so a mixed-up slot changes the picture.
std::unique_ptr<CImageSet> editorImages()
{
    auto set = std::make_unique<CImageSet>();
    set->setImage(0, shape(9, 9, [](int x, int y) { return disc(x, y, 9, 3.2); }));
    set->setImage(10, shape(13, 13, [](int x, int y) { return ring(x, y, 13); }));
    set->setImage(30, shape(11, 11, [](int x, int y) { return diamond(x, y, 11); }));
    set->setImage(70, shape(15, 15, [](int x, int y) { return ring(x, y, 15); }));
    return set;
}

// Counts pixels with some colour, leaving the top byte out of the test. The tests use it as a
// lower bound, since two empty pictures would also compare equal.
int litPixels(const CLinearBitmap& b)
{
    int n = 0;
    for (int y = 0; y < int(b.height()); ++y)
        for (int x = 0; x < int(b.width()); ++x)
            n += (b.row(y)[x] & 0xFFFFFFu) != 0;
    return n;
}

void blank(CLinearBitmap& b)
{
    std::memset(b.pixels(), 0, size_t(b.stride()) * b.height());
}

// A PNG for a person to look at.
void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

// The parameter is the window scale; it goes into the layout in open() and into the scaled layers
// that blit() picks. A test calls open(), changes points or selection if it wants to, then
// frame(), then paint(). Painting relies on what frame() prepared.
class PixelTest : public CurveEditorTestBase, public testing::WithParamInterface<double>
{
protected:
    void open(const std::string& layers, const std::string& csAttrs, double scale)
    {
        // The modifier is given to each test, but it takes effect just where the bands are
        // colourised: the plain test expects untinted points.
        ASSERT_EQ(editor.open(w, layers, 1.0, csAttrs + R"( colorized-bands-color-modifier="/Tint")"), "");
        cs = editor.cs;
        palette = objectAs<CGreyPalette>(editor.root->findObject(CString("ui.palette")));
        shared = objectAs<CWindowSharedData>(editor.root->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(palette, nullptr);
        ASSERT_NE(shared, nullptr);
        palette->name("CSSelectBG", 240, 200, 40);
        palette->name("GraphCurrentLines", 40, 190, 240);
        palette->name("CSSegment", 90, 240, 90);
        palette->name("Tint", 200, 60, 60);
        // The named colours were put into the palette after the control had been opened, so its
        // colours are flagged as changed.
        cs->colors()->isChanged = true;
        images = editorImages();
        cs->setImageSet(images.get());
        // The order matters from here: the layout gives the control its area at this scale, the
        // plot rectangle follows from that, and the point views are built on the plot.
        ASSERT_EQ(editor.layout(scale), "");
        cs->updatePlotRect();
        ASSERT_EQ(chainText(cs->updatePointViews()), "");
        cs->switchSelection();
        // The picture starts at the window origin, not at the control, so its size is the
        // control's right and bottom edge. Rounding up keeps a partly covered last column or row:
        // an edge at 751.5 needs 752 pixels.
        const CAreaRect& a = cs->lastTotalArea();
        width = int(std::ceil(a.x + a.width));
        height = int(std::ceil(a.y + a.height));
    }
    // Must run after the last change to points or selection and before the first paint(); painting
    // itself prepares nothing.
    void frame()
    {
        ASSERT_TRUE(cs->prepareFrame());
        shared->runPreparePass(0);
    }
    // Paints the control into the window rectangle (x, y, w, h).
    void paint(CLinearBitmapDC& out, int x, int y, int w, int h)
    {
        ASSERT_EQ(out.setSize(uint32_t(w), uint32_t(h), true), nullptr);
        blank(out);
        // The sector's origin is its place in the window while its clip is relative to the sector,
        // so a tile at (37, 23) still has a clip that starts at (0, 0).
        CSector s;
        s.windowX = x;
        s.windowY = y;
        s.windowWidth = s.extentWidth = uint32_t(w);
        s.windowHeight = s.extentHeight = uint32_t(h);
        s.clipRect = CRectI{0, 0, w, h};
        CRectI clip;
        // A sector that misses the control's visible area is left blank, which is what the joined
        // picture needs at that place.
        if (!getClipInSector(cs->clip(1)->visibleArea, s, clip))
            return;
        // The full rectangle served as input to the intersection; drawing gets the narrowed one.
        s.clipRect = clip;
        s.currentTarget = &out;
        cs->drawSector(s);
    }

    // \name The reference painter
    // The window pixel of a normalised position, from the plot's closed form.
    void pixelOf(double px, double py, int out[2])
    {
        // Across, the plot spans its width less one; upwards it spans the full height with y
        // flipped. The offset is rounded to 1/128 pixel before the origin is added, and the sum to
        // a whole pixel. From origin 0 with width 401 and height 200, (0.25, 0.75) gives pixel
        // (100, 50).
        const CAreaRect& a = cs->lastTotalArea();
        const double x = px * (a.width - 1.0);
        const double y = (1.0 - py) * a.height;
        out[0] = int(std::lround(a.x + std::round(x * 128.0) / 128.0));
        out[1] = int(std::lround(a.y + std::round(y * 128.0) / 128.0));
    }
    void blit(CLinearBitmapDC& out, int image, const CColor& colour, double opacity, double px, double py)
    {
        int at[2];
        pixelOf(px, py, at);
        CImage* img = images->image(image);
        ASSERT_NE(img, nullptr);
        const CRectI clip{0, 0, int(out.width()), int(out.height())};
        for (int i = 0; i < img->layerCount(); ++i)
        {
            // A fresh record is set for each layer, taken at the test's own scale, so the
            // reference draws the same scaled pixels as the control and differs just in how it
            // finds the position.
            CLayerDraw record;
            record.set(*img->layer(i)->getScaled(GetParam()), colour, false, opacity);
            out.drawLayer(record, at[0], at[1], clip);
        }
    }
    // The vertical line of an anchor, one pixel wide, the control's height.
    void anchorLine(CLinearBitmapDC& out, double px)
    {
        const CAreaRect& a = cs->lastTotalArea();
        // The same rounding as in pixelOf(), so the line runs through the column on which the
        // anchor's image is centred.
        const double x = std::round(px * (a.width - 1.0) * 128.0) / 128.0;
        const int left = int(std::lround(a.x + x));
        out.fillRect(CRectI{left, int(std::lround(a.y)), 1, int(std::lround(a.height))},
                     *colour("GraphCurrentLines"), 255, 1.0);
    }
    // The result is dereferenced without a check, so the name must be one the palette holds.
    CColor* colour(const char* name) { return palette->named[name].get(); }

    CGreyPalette* palette = nullptr;
    CWindowSharedData* shared = nullptr;
    std::unique_ptr<CImageSet> images;
    int width = 0;
    int height = 0;
};

// The tests address this layer as index 1, so its points are {1, 0} to {1, 2}, the last being the
// anchor.
const char* const kThreePoints = R"(<ui:control-surface-layer _name="l" is-editable="true">
      <ui:cs-point x="0.25" y="0.5"/><ui:cs-point x="0.5" y="0.75"/>
      <ui:cs-point x="0.75" y="0.25" kind="anchor"/></ui:control-surface-layer>)";

// Ten times the scale keeps the dot out of the file name: 1.5 becomes "15".
std::string scaleName(double s)
{
    return std::to_string(int(s * 10));
}

TEST_P(PixelTest, PointsAnchorLineAndOverlaysEqualTheReference)
{
    open(kThreePoints, "", GetParam());
    cs->layer(1)->pointAt(1).rawX = 1.5; // outside the axis: half opacity
    // The views built in open() predate the change to rawX, so they are built again. The expected
    // picture keeps the point at 0.5 across; rawX alters its opacity, not its place.
    ASSERT_EQ(chainText(cs->updatePointViews()), "");
    cs->currentSelection()->add(CPointRef{1, 0}, true);
    cs->currentSelection()->add(CPointRef{1, 2}, true);
    cs->currentSelection()->currentPoint = CPointRef{1, 2};
    frame();
    CLinearBitmapDC got;
    paint(got, 0, 0, width, height);
    writePng(got, "points-" + scaleName(GetParam()));

    CLinearBitmapDC want;
    ASSERT_EQ(want.setSize(got.width(), got.height(), true), nullptr);
    blank(want);
    const CColor& point = *colour("CSSelectBG");
    // The calls follow the control's painting order, which shows wherever translucent shapes
    // overlap: points first, the anchor's line beneath its image, then the overlays. The selected
    // point gets its ring at half opacity, the current one its larger ring at full opacity.
    blit(want, 0, point, 1.0, 0.25, 0.5);
    blit(want, 0, point, 0.5, 0.5, 0.75);
    anchorLine(want, 0.75);
    blit(want, 30, point, 1.0, 0.75, 0.25);
    blit(want, 10, point, 0.5, 0.25, 0.5);
    blit(want, 70, point, 1.0, 0.75, 0.25);
    writePng(want, "points-" + scaleName(GetParam()) + "-reference");
    EXPECT_EQ(firstDifference(got, want), "");
    EXPECT_GT(litPixels(got), 150);
}

TEST_P(PixelTest, ColourisedBandsTakeTheirHueFromTheirPlace)
{
    open(kThreePoints, R"(colorized-bands-enable="true")", GetParam());
    frame();
    CLinearBitmapDC got;
    paint(got, 0, 0, width, height);
    writePng(got, "colourised-" + scaleName(GetParam()));

    CLinearBitmapDC want;
    ASSERT_EQ(want.setSize(got.width(), got.height(), true), nullptr);
    blank(want);
    const CAreaRect& a = cs->lastTotalArea();
    const auto tone = [&](double px, CToneColor& t) -> const CColor&
    {
        // The hue comes from the rounded pixel, not from px, and is divided by the full width: px
        // 0.5 in a plot 401 wide at origin 0 gives 200 / 401, about 0.499. The height passed to
        // pixelOf() plays no part.
        int at[2];
        pixelOf(px, 0.0, at);
        double rgb[3];
        hueToRgb((at[0] - a.x) / a.width, rgb);
        t.update(rgb, colour("Tint"), true);
        return t.color;
    };
    // One tone per point, because the lambda returns a reference into the object it is given and
    // two of them are compared at the end.
    CToneColor t0, t1, t2;
    blit(want, 0, tone(0.25, t0), 1.0, 0.25, 0.5);
    blit(want, 0, tone(0.5, t1), 1.0, 0.5, 0.75);
    // The line keeps its plain colour when the bands are colourised; just the images are tinted.
    anchorLine(want, 0.75);
    blit(want, 30, tone(0.75, t2), 1.0, 0.75, 0.25);
    EXPECT_EQ(firstDifference(got, want), "");
    // The hues differ from point to point.
    EXPECT_NE(t0.color.ramp()[255], t1.color.ramp()[255]);
}

TEST_P(PixelTest, SectorsOnSeveralThreadsEqualOneSector)
{
    // Brush strokes are left out: the rasteriser clips a segment to the sector
    // before it spaces the brush stamps, so their edges depend on the tiling.
    open(R"(<ui:control-surface-layer _name="l" is-editable="true">
      <ui:cs-point x="0.1" y="0.2"/><ui:cs-point x="0.35" y="0.8"/><ui:cs-point x="0.6" y="0.4"/>
      <ui:cs-point x="0.9" y="0.6" kind="anchor"/><ui:cs-point x="0.183" y="0.99"/></ui:control-surface-layer>)",
         R"(colorized-bands-enable="true")", GetParam());
    // A selected point puts an overlay into the picture as well.
    cs->currentSelection()->add(CPointRef{1, 1}, true);
    frame();
    CLinearBitmapDC whole;
    paint(whole, 0, 0, width, height);
    writePng(whole, "sectors-" + scaleName(GetParam()));
    EXPECT_GT(litPixels(whole), 200);

    // Tiles of 37 x 23 pixels (not dividing the window), claimed by four threads.
    constexpr int kTileW = 37, kTileH = 23;
    // Each tile owns its bitmap, so the threads never write to a common one.
    struct Tile
    {
        int x, y, w, h;
        CLinearBitmapDC bitmap;
    };
    std::vector<std::unique_ptr<Tile>> tiles;
    for (int y = 0; y < height; y += kTileH)
        for (int x = 0; x < width; x += kTileW)
        {
            auto tile = std::make_unique<Tile>();
            tile->x = x;
            tile->y = y;
            // The last column and row are cut to the window: a width of 100 gives tiles of 37, 37
            // and 26.
            tile->w = std::min(kTileW, width - x);
            tile->h = std::min(kTileH, height - y);
            tiles.push_back(std::move(tile));
        }
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back(
            [&]
            {
                // fetch_add hands each index to one thread, and an index past the end stops the
                // loop. The list is complete before the threads start, and they share the control,
                // which frame() has already prepared.
                for (size_t i = next.fetch_add(1); i < tiles.size(); i = next.fetch_add(1))
                    paint(tiles[i]->bitmap, tiles[i]->x, tiles[i]->y, tiles[i]->w, tiles[i]->h);
            });
    // The tile bitmaps may be read once the threads have ended.
    for (std::thread& worker : workers)
        worker.join();

    CLinearBitmapDC joined;
    ASSERT_EQ(joined.setSize(whole.width(), whole.height(), true), nullptr);
    blank(joined);
    // Copies each tile row to its window place, four bytes a pixel; the tiles neither overlap nor
    // leave gaps.
    for (const auto& tile : tiles)
        for (int y = 0; y < tile->h; ++y)
            std::memcpy(joined.row(tile->y + y) + tile->x, tile->bitmap.row(y), size_t(tile->w) * 4);
    EXPECT_EQ(firstDifference(joined, whole), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, PixelTest, testing::Values(1.0, 1.5, 2.0));

} // namespace
