// The view's drawing: the per-sector paint with its opacity layer and cross-fade,
// the clips, image lists, fills and lines its subclasses draw with, and the
// attributes that change what is drawn.
#include "UI/Views/CView.h"

#include "Core/Objects/CAttrFields.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewStateData.h"
#include "UI/Views/CViewWindowServices.h"
#include "UI/Views/ViewRounding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace zun
{

namespace
{

// From this opacity on, the view paints straight into the target and the extra layer with its copy
// and blend is saved.
constexpr double kOpaqueLimit = 0.99;
// A cross-fade side with a weight up to this is not painted. The weights add up to 1, so at least
// one side is painted.
constexpr double kPassLimit = 0.01;

// To 1/128 first, then to a whole pixel, halves away from zero; clamped so that
// the result fits in i32.
int32_t toPixel(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = snapPixel(v);
    return int32_t(std::clamp(v, -1e9, 1e9));
}

// The scratch layers follow the sector's bitmap; a sector keeps its size between
// frames, so this allocates only when the grid changes.
void matchSize(CLinearBitmap& layer, const CLinearBitmap& like)
{
    if (layer.width() != like.width() || layer.height() != like.height())
        deleteError(layer.setSize(like.width(), like.height(), false));
}

// Floor division for tiling; w > 0.
int64_t floorDiv(int64_t a, int64_t w)
{
    // C++ division cuts toward zero: -5 / 4 is -1, while the tile holding -5 has index -2.
    const int64_t q = a / w;
    return (a % w != 0 && (a < 0)) ? q - 1 : q;
}

} // namespace

double CView::pixelScale() const noexcept
{
    return viewArea() ? viewArea()->pixelScale() : 1.0;
}

int32_t CView::drawRowOf(const CString& colorState) const noexcept
{
    if (!m_colors)
        return 0;
    // prepareFrame selects no state in a shared record, so this view follows the row the record
    // already stands on.
    if (m_usesSharedColor)
        return m_colors->stateIndex;
    // Looks the state up without appending it, since drawing threads come through here; a state
    // without a row falls back to row 0.
    const int32_t row = m_colors->findState(colorState);
    return row >= 0 ? row : 0;
}

// \name Frame

bool CView::prepareFrame()
{
    if (m_colors)
    {
        if (!m_usesSharedColor)
        {
            // The target's state is selected first and the starting one last, so stateIndex ends
            // on the row the view shows outside a drawing pass.
            const CViewStateData* d = stateData();
            // Both rows of a cross-fade exist before any drawing thread reads the record.
            if (d && d->colorMorphActive)
                m_colors->selectState(d->toTarget.colorState);
            m_colors->selectState(d ? d->fromTarget.colorState : g_emptyString);
        }
        // Must follow the state selection: a row added after it would have no colours in the
        // tables, and a drawing pass does not resolve. prepareDraw then finds current colours.
        m_colors->resolve();
    }
    return prepareDraw();
}

// Paints the view into one sector by redirecting currentTarget while draw() runs. An opacity below
// the limit puts one layer between the view and the target, and a running cross-fade puts two more
// on top of that. Each layer is blended back into the bitmap it was started from, the innermost
// first.
void CView::drawSector(CSector& sector)
{
    if (!sector.currentTarget)
        sector.currentTarget = &sector.context;
    CLinearBitmap* const outer = sector.currentTarget;
    const CRectI clip = sector.clipRect;
    const double o = effectiveOpacity();
    if (o < kOpaqueLimit)
    {
        matchSize(sector.opacityLayer, *outer);
        // The layer starts with the pixels already in the target, so that draw() paints over the
        // same background and the final blend changes only what the view drew.
        sector.opacityLayer.assignRect(*outer, clip);
        sector.currentTarget = &sector.opacityLayer;
    }
    const CViewStateData* d = stateData();
    if (!d || !d->colorMorphActive)
    {
        sector.currentStateName = d ? d->fromTarget.imageSetRange : CString();
        // The row holds for this thread and this block only, so other sectors can be painted with
        // other rows at the same time.
        CViewColors::DrawRowScope row(drawRowOf(d ? d->fromTarget.colorState : g_emptyString));
        draw(sector);
    }
    else
    {
        const double f = d->fraction;
        CLinearBitmap* const c = sector.currentTarget;
        matchSize(sector.morphFromLayer, *c);
        sector.morphFromLayer.assignRect(*c, clip);
        sector.currentTarget = &sector.morphFromLayer;
        sector.currentStateName = d->fromTarget.imageSetRange;
        // At a fraction of 0.25 the old look is blended with 0.75 and the new one with 0.25.
        if (1.0 - f > kPassLimit)
        {
            CViewColors::DrawRowScope row(drawRowOf(d->fromTarget.colorState));
            draw(sector);
            c->blendRect(sector.morphFromLayer, clip, 1.0 - f);
        }
        matchSize(sector.morphToLayer, *c);
        // Taken after the first blend, so the new look is painted over a background that already
        // contains the old one.
        sector.morphToLayer.assignRect(*c, clip);
        sector.currentTarget = &sector.morphToLayer;
        sector.currentStateName = d->toTarget.imageSetRange;
        if (f > kPassLimit)
        {
            CViewColors::DrawRowScope row(drawRowOf(d->toTarget.colorState));
            draw(sector);
            c->blendRect(sector.morphToLayer, clip, f);
        }
    }
    // Both paths may have left a scratch layer here; whoever paints into the sector next needs the
    // bitmap that was current on entry.
    sector.currentTarget = outer;
    if (m_debugArea)
        highlightClip(sector, 1);
    if (o < kOpaqueLimit)
        outer->blendRect(sector.opacityLayer, clip, o);
}

// \name Clips

void CView::setClipRect(int32_t index, double x, double y, double width, double height)
{
    // Clips 0 and 1 cannot be moved through this method or resetClip; such a call does nothing.
    if (index < 2 || index >= m_clips.count() || !viewArea())
        return;
    const double a = pixelScale();
    const CAreaRect& total = viewArea()->totalArea();
    // Edges are scaled before rounding: at scale 1.5, x 1 and width 3 give 2 to 6, a width of 4,
    // where the scaled width alone would round to 5.
    const int32_t left = toPixel(x * a), top = toPixel(y * a);
    const int32_t right = toPixel((x + width) * a), bottom = toPixel((y + height) * a);
    // The view's corner is rounded apart from the clip's edges, so the clip keeps its pixel size
    // when the view moves by a fraction of a pixel.
    const int32_t cornerX = toPixel(total.x), cornerY = toPixel(total.y);
    m_clips[index]->setRequested(CPixelRect{cornerX + left, cornerY + top, right - left, bottom - top});
}

void CView::resetClip(int32_t index)
{
    if (index < 2 || index >= m_clips.count())
        return;
    // An empty request leaves an empty visible area, so clipInSector returns false and drawing
    // through this clip stops.
    m_clips[index]->setRequested(CPixelRect{});
}

bool CView::clipInSector(const CSector& sector, int32_t index, bool sectorClip, CRectI& out) const
{
    if (index < 0 || index >= m_clips.count())
        return false;
    // With sectorClip, index 1 means the sector's own clip rectangle; highlightClip passes false
    // to get the clip's visible area instead.
    if (index == 1 && sectorClip)
    {
        out = sector.clipRect;
        return out.width > 0 && out.height > 0;
    }
    return getClipInSector(m_clips[index]->visibleArea, sector, out);
}

// \name Drawing services

void CView::highlightClip(CSector& sector, int32_t index)
{
    CRectI r;
    if (!clipInSector(sector, index, false, r))
        return;
    sector.currentTarget->xorRect(r, 255, 255, 255, 64);
}

void CView::fillClipArea(CSector& sector, int32_t index, const CColor& colour, uint32_t rampIndex)
{
    CRectI r;
    if (!clipInSector(sector, index, true, r))
        return;
    const CColor* c = &colour;
    // A disabled view without a colour record ends up with no colour and fills nothing.
    if (isEffectivelyDisabled)
        c = m_colors ? m_colors->disabledColor : nullptr;
    if (!c)
        return;
    sector.currentTarget->fillRect(r, *c, rampIndex, effectiveDrawOpacity());
}

void CView::drawImageList(CSector& sector, const CImageList& list, int32_t x, int32_t y, int32_t clipIndex,
                          bool tileAcross, bool tileDown)
{
    CRectI clip;
    if (list.count <= 0 || !clipInSector(sector, clipIndex, true, clip))
        return;
    CLinearBitmap& target = *sector.currentTarget;
    const int64_t sx = sector.windowX, sy = sector.windowY;
    // Positions are window pixels and become sector pixels only here; layers without a record are
    // skipped.
    auto drawAt = [&](int64_t px, int64_t py)
    {
        for (int i = 0; i < list.count; ++i)
            if (const CLayerDraw* b = list.blits[i])
                target.drawLayer(*b, int32_t(px - sx), int32_t(py - sy), clip);
    };
    if (!tileAcross && !tileDown)
    {
        drawAt(x, y);
        return;
    }
    const int64_t w = list.size[0], h = list.size[1];
    // A zero size would divide by zero in floorDiv and keep the loops from advancing.
    if (w <= 0 || h <= 0)
        return;
    // Starts at the last tile edge at or before the sector's left side: with x 10, width 32 and
    // the sector at 100, floorDiv(90, 32) is 2 and the first tile is at 74. A direction that is
    // not tiled gets an end one past its start, so its loop runs once.
    const int64_t firstX = tileAcross ? x + floorDiv(sx - x, w) * w : x;
    const int64_t endX = tileAcross ? sx + int64_t(sector.windowWidth) : int64_t(x) + 1;
    const int64_t firstY = tileDown ? y + floorDiv(sy - y, h) * h : y;
    const int64_t endY = tileDown ? sy + int64_t(sector.windowHeight) : int64_t(y) + 1;
    for (int64_t py = firstY; py < endY; py += tileDown ? h : 1)
        for (int64_t px = firstX; px < endX; px += tileAcross ? w : 1)
            drawAt(px, py);
}

void CView::runFill(CSector& sector, const CCurveDraw& record)
{
    record.run(*sector.currentTarget, -sector.windowX, -sector.windowY, sector.clipRect);
}

void CView::drawLine(CSector& sector, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CColor& colour,
                     uint32_t rampIndex, double opacity)
{
    // Opacity becomes fixed point with 32768 as full: 0.5 with a colour opacity of 0.5 gives 8192.
    // The negated test below also turns away NaN.
    const double scaled = roundHalfAway(opacity * 32768.0 * colour.opacity);
    if (!(scaled >= CLinearBitmap::kMinOpacity))
        return;
    const int32_t o = int32_t(std::min(scaled, 32768.0));
    uint32_t red = 255, green = 255, blue = 255;
    // An index above 255 or a colour without a ramp leaves the line white.
    if (rampIndex <= 255 && colour.ramp())
    {
        // Red is in the lowest byte: 0x00336699 gives red 153, green 102 and blue 51.
        const uint32_t p = colour.ramp()[rampIndex];
        red = p & 255;
        green = (p >> 8) & 255;
        blue = (p >> 16) & 255;
    }
    const CRectI& clip = sector.clipRect;
    const int64_t sx = sector.windowX, sy = sector.windowY;
    // Different x values mean a horizontal line at y1, and y2 is not read. Equal x values mean a
    // vertical line, which also covers a single pixel.
    if (x1 != x2)
    {
        const int64_t row = y1 - sy;
        if (row < clip.y || row >= int64_t(clip.y) + clip.height)
            return;
        const int64_t a = std::max<int64_t>(std::min(x1, x2) - sx, clip.x);
        // Both ends are drawn, hence the - 1: in a clip from 0 with width 64, a line from 60 to 70
        // is cut to 60 to 63.
        const int64_t b = std::min<int64_t>(std::max(x1, x2) - sx, int64_t(clip.x) + clip.width - 1);
        if (b < a)
            return;
        sector.currentTarget->drawHLine(int32_t(a), int32_t(b), int32_t(row), red, green, blue, o);
        return;
    }
    const int64_t column = x1 - sx;
    if (column < clip.x || column >= int64_t(clip.x) + clip.width)
        return;
    const int64_t a = std::max<int64_t>(std::min(y1, y2) - sy, clip.y);
    const int64_t b = std::min<int64_t>(std::max(y1, y2) - sy, int64_t(clip.y) + clip.height - 1);
    if (b < a)
        return;
    sector.currentTarget->drawVLine(int32_t(column), int32_t(a), int32_t(b), red, green, blue, o);
}

// \name Preparation services

CImage* CView::findImage(int32_t image, bool stateOffset) const
{
    if (!m_imageSet)
        return nullptr;
    int64_t n = image;
    if (stateOffset)
    {
        const CViewStateData* d = stateData();
        // The state's range goes before the view's attribute. Only fromTarget is asked, also while
        // a cross-fade runs.
        const CString& range = d && !d->fromTarget.imageSetRange.isEmpty() ? d->fromTarget.imageSetRange
                                                                           : getAttrString("image-set-range");
        // Image 2 with a range index of 10 becomes image 12; a sum outside the set gives null
        // below.
        n += m_imageSet->getRangeIndex(range);
    }
    if (n < 0 || n >= m_imageSet->imageCount())
        return nullptr;
    return m_imageSet->image(int(n));
}

namespace
{

int32_t canvasPixels(int32_t extent, int32_t pad, double invScale, double a)
{
    // Cut, not rounded: 33 pixels at an inverse scale of 0.5 and a pixel scale of 1.5 make 24.75
    // and give 24.
    const double v = double(extent + pad) * invScale * a;
    return std::isfinite(v) ? int32_t(std::clamp(std::trunc(v), -1e9, 1e9)) : 0;
}

} // namespace

void CView::prepareImageList(CImageList& list, int32_t image, bool stateOffset, bool ignoreColorOpacity,
                             CColor* firstLayerColor, double opacity)
{
    // Set first, so that each early return leaves a list drawImageList ignores.
    list.count = 0;
    CImage* img = findImage(image, stateOffset);
    if (!img)
        return;
    const int layers = img->layerCount();
    // The array only grows; records past count may be left from an earlier image and are not read.
    while (list.blits.count() < layers)
        list.blits.add(nullptr);
    list.count = layers;
    if (layers == 0)
        return;
    for (int i = 0; i < layers; ++i)
    {
        CImageLayer* layer = img->layer(i);
        // The caller's colour replaces that of layer 0 alone; the other layers keep their slot
        // colours.
        CColor* colour = i == 0 && firstLayerColor
                             ? firstLayerColor
                             : (m_colors ? m_colors->getSlotColor(layer->colorIndex) : nullptr);
        prepareImageBlit(list.blits[i], *layer, colour, false, ignoreColorOpacity, opacity);
    }
    const CImageLayer* first = img->layer(0);
    const double a = pixelScale();
    // The first layer sets the size of the whole list, which is also the tile step in
    // drawImageList.
    list.size[0] = canvasPixels(first->width, first->padWidth, first->invScale, a);
    list.size[1] = canvasPixels(first->height, first->padHeight, first->invScale, a);
}

void CView::prepareImageBlit(CLayerDraw*& out, CImageLayer& layer, CColor* colour, bool textVariant,
                             bool ignoreColorOpacity, double opacity)
{
    // Without window services the entry stays null, which drawImageList skips.
    out = m_services ? m_services->viewTakeBlitRecord() : nullptr;
    if (!out)
        return;
    *out = CLayerDraw{};
    if (isEffectivelyDisabled && m_colors)
    {
        m_colors->resolve();
        // The disabled colour takes the place of any colour passed in, including a
        // firstLayerColor.
        colour = textVariant ? m_colors->disabledTextColor : m_colors->disabledColor;
    }
    // Without a colour (no palette) the record stays empty and draws nothing.
    if (!colour)
        return;
    m_services->viewPrepareImageBlit(*out, layer, *colour, ignoreColorOpacity,
                                     opacity * effectiveDrawOpacity(), pixelScale());
}

void CView::prepareFill(CCurveDraw& record, bool thin, bool sampled, bool filled, bool perRowOpacity,
                        double edgeValue, double splitValue, double splitPosition)
{
    if (record.count < 2)
    {
        // Gives the record a function that draws nothing, so runFill can still run it.
        record.draw = &CLinearBitmap::drawNothing;
        return;
    }
    // Multiplies in place, so the record needs its own opacity set again before each call: at a
    // view opacity of 0.5, two calls in a row would leave a quarter.
    record.opacity *= effectiveDrawOpacity();
    record.choose(thin, sampled, filled);
    if (thin && sampled && filled)
    {
        const CAreaRect total = viewArea() ? viewArea()->totalArea() : CAreaRect{};
        record.gradient[0] = total.height;
        record.gradient[1] = total.y;
        record.gradient[2] = edgeValue;
        record.gradient[3] = splitValue;
        record.gradient[4] = splitPosition;
        record.perRowOpacity = perRowOpacity;
    }
}

void CView::getAlignedImageCoords(int32_t image, bool stateOffset, int32_t alignH, int32_t alignV,
                                  int32_t clipIndex, int32_t position[2])
{
    if (clipIndex == 0)
        logLineWithContext("getAlignedImageCoords CLIP 0", getFullName());
    // On this and the next early return position is left untouched, so the caller must have set it
    // beforehand.
    if (clipIndex < 0 || clipIndex >= m_clips.count())
        return;
    CImage* img = findImage(image, stateOffset);
    if (!img || img->layerCount() == 0)
        return;
    const CImageLayer* first = img->layer(0);
    const double a = pixelScale();
    const int32_t iw = canvasPixels(first->width, first->padWidth, first->invScale, a);
    const int32_t ih = canvasPixels(first->height, first->padHeight, first->invScale, a);
    // Aligned in the requested area, not the visible one, so the image does not shift when a
    // parent cuts the clip.
    const CPixelRect& r = m_clips[clipIndex]->requestedArea;
    auto place = [](int32_t at, int32_t extent, int32_t inner, int32_t align)
    {
        if (align == 1)
            return at + extent - inner;
        if (align == 0)
            return at + int32_t(roundHalfAway((double(extent) - inner) * 0.5));
        // 1 aligns to the far edge, 0 centres and any other value keeps the near edge. Centring 20
        // in 101 moves by 40.5, rounded to 41; an image larger than the area starts before it.
        return at;
    };
    position[0] = place(r.x, r.width, iw, alignH);
    position[1] = place(r.y, r.height, ih, alignV);
}

void CView::getImageSize(int32_t image, bool stateOffset, double& width, double& height, bool windowScale)
{
    width = 0.0;
    height = 0.0;
    CImage* img = findImage(image, stateOffset);
    if (!img || img->layerCount() == 0)
        return;
    const CImageLayer* first = img->layer(0);
    // Without windowScale the size is in unscaled units, yet still cut to whole numbers.
    const double a = windowScale ? pixelScale() : 1.0;
    width = canvasPixels(first->width, first->padWidth, first->invScale, a);
    height = canvasPixels(first->height, first->padHeight, first->invScale, a);
}

void CView::getImageColor(int32_t image, bool stateOffset, CColor*& colour, uint32_t& value)
{
    colour = nullptr;
    value = 0;
    CImage* img = findImage(image, stateOffset);
    if (!img || img->layerCount() == 0)
        return;
    const CImageLayer* first = img->layer(0);
    colour = m_colors ? m_colors->getColor(first->colorIndex) : nullptr;
    value = uint32_t(first->repValue);
}

// \name Attributes and events

CError* CView::onGradientTimer()
{
    if (m_isGradientAnimated)
    {
        const double t = getCurrentTime();
        // The phase swings between 0 and 1: it is 0 at the start time, reaches 1 after about 0.49
        // seconds and is back at 0 after about 0.99.
        const double p =
            0.5 + 0.5 * std::sin((t - m_gradientStartTime) * 6.366197723675814 - 1.5707963267948966);
        // Differences within rounding noise are passed over, because isChanged makes every row of
        // the record resolve again.
        if (m_colors && std::fabs(p - m_colors->gradientPhase) >
                            2.0 * DBL_EPSILON * (std::fabs(p) + std::fabs(m_colors->gradientPhase)))
        {
            m_colors->gradientPhase = p;
            m_colors->isChanged = true;
        }
    }
    else
    {
        if (m_colors && m_colors->gradientPhase != 0.0)
        {
            // Back to phase 0, the value the record starts with, before the subscription ends.
            m_colors->gradientPhase = 0.0;
            m_colors->isChanged = true;
        }
        if (CObject* window = getWindowRenderer())
            unlistenObject(window->getFullName(), "render");
    }
    // Also reached on the call that stops the animation, so the view is painted once more with
    // phase 0.
    invalidate();
    return nullptr;
}

} // namespace zun
