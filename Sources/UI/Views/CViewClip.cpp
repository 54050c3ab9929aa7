/*
 * Turns view areas held as doubles into whole window pixels and cuts them down to what a sector
 * may draw. toPixelRect rounds an area, intersectPixelRect gives CViewClip the part inside its
 * parent, and getClipInSector moves a visible part into sector coordinates. The functions keep no
 * state of their own; only the clips do, and a clip's visible area is right only after its
 * parent's has been updated.
 */
#include "UI/Views/CViewClip.h"

#include "UI/Views/ViewRounding.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

constexpr double kEdgeLimit = 1e9;

int32_t pixelEdge(double v) noexcept
{
    v = std::clamp(v, -kEdgeLimit, kEdgeLimit);
    // Rounding to 1/128 first lifts values just below a half: 2.498 becomes 2.5 and then 3, where
    // a single rounding would give 2.
    return int32_t(roundHalfAway(roundHalfAway(v * 128.0) / 128.0));
}

} // namespace

CPixelRect toPixelRect(const CAreaRect& r) noexcept
{
    const double right = r.x + r.width;
    const double bottom = r.y + r.height;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(right) || !std::isfinite(bottom))
        return CPixelRect{};
    const int32_t left = pixelEdge(r.x);
    const int32_t top = pixelEdge(r.y);
    // The size comes from the rounded edges: x 0.4 with width 1.2 covers 0 to 2, and a neighbour
    // starting at 1.6 begins at 2, without a gap or an overlap.
    return CPixelRect{left, top, pixelEdge(right) - left, pixelEdge(bottom) - top};
}

CPixelRect intersectPixelRect(const CPixelRect& a, const CPixelRect& b) noexcept
{
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top)
        return CPixelRect{int32_t(left), int32_t(top), 0, 0};
    return CPixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

} // namespace zun

namespace zun
{

CAutoScrollRatio autoScrollRatio(double clipExtent, double compactExtent, double offset) noexcept
{
    double ratio = compactExtent >= 1.0 ? clipExtent / compactExtent : 1.0;
    if (!std::isfinite(ratio))
        ratio = 1.0;
    ratio = std::clamp(ratio, 0.0, 1.0);
    if (ratio > 0.99)
        ratio = 1.0;
    CAutoScrollRatio r{ratio, offset, false};
    // With clip 200 and compact 800 the ratio is 0.25, so an offset of 0.9 is lowered to 0.75; a
    // negative offset passes unchanged.
    if (offset > 1.0 - ratio)
    {
        r.offset = 1.0 - ratio;
        r.offsetChanged = true;
    }
    return r;
}

} // namespace zun

#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CSectorMap.h"

namespace zun
{

bool getClipInSector(const CPixelRect& area, const CSector& sector, CRectI& out) noexcept
{
    // 64-bit sums: window rectangles near the i32 limits must not wrap.
    const int64_t x = int64_t(area.x) - sector.windowX;
    const int64_t y = int64_t(area.y) - sector.windowY;
    const CRectI& clip = sector.clipRect;
    const int64_t left = std::max<int64_t>(x, clip.x);
    const int64_t top = std::max<int64_t>(y, clip.y);
    const int64_t right = std::min<int64_t>(x + area.width, int64_t(clip.x) + clip.width);
    if (right <= left)
        return false;
    const int64_t bottom = std::min<int64_t>(y + area.height, int64_t(clip.y) + clip.height);
    if (bottom <= top)
        return false;
    out = CRectI{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

uint32_t getOpaqueRectInSector(const CViewClip& clip, const CSector& sector, CRectI& out) noexcept
{
    if (!clip.hasOpaqueArea)
        return 0;
    out = CRectI{clip.opaqueArea.x - sector.windowX, clip.opaqueArea.y - sector.windowY,
                 clip.opaqueArea.width, clip.opaqueArea.height};
    return clip.hasOpaqueArea;
}

} // namespace zun
