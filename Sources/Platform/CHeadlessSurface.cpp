/*
 * Keeps a view's pixels in memory as 32-bit words, top row first, and copies images into them with
 * nearest-pixel scaling and no blending. Rectangles arrive in points with y upward and are turned
 * into top-down pixel rows on the way in. Separately, it gathers the areas waiting for a redraw
 * into one rectangle, which takeNeedsDisplay hands out once.
 */
#include "Platform/CHeadlessSurface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zun::platform
{

// Sizes round to the nearest pixel, so 101 points at scale 1.5 make 152 pixels. The surface starts
// opaque black.
CHeadlessSurface::CHeadlessSurface(int widthPoints, int heightPoints, double backingScale)
    : m_heightPoints(heightPoints)
    , m_scale(backingScale)
    , m_pixelWidth(int(std::lround(widthPoints * backingScale)))
    , m_pixelHeight(int(std::lround(heightPoints * backingScale)))
    , m_pixels(size_t(m_pixelWidth) * size_t(m_pixelHeight), 0xFF000000u)
{
}

void CHeadlessSurface::drawImage(const CSurfaceImage& image, const CSurfaceRect& source,
                                 const CSurfaceRect& destination) noexcept
{
    // Counted before the checks, so a call that draws nothing still counts.
    ++m_drawCount;
    if (!image.pixels || source.width <= 0 || source.height <= 0)
        return;
    // Flip both rectangles to top-down rows once, here.
    const double srcTop = image.height - (source.y + source.height);
    const double dstLeft = destination.x * m_scale;
    // For example, 100 points high at scale 2, a destination at y 10 and 30 high starts at row
    // (100 - 40) * 2 = 120.
    const double dstTop = (m_heightPoints - (destination.y + destination.height)) * m_scale;
    const double dstW = destination.width * m_scale, dstH = destination.height * m_scale;
    const int x0 = int(std::lround(dstLeft)), y0 = int(std::lround(dstTop));
    const int w = int(std::lround(dstW)), h = int(std::lround(dstH));
    if (w <= 0 || h <= 0)
        return;
    // Counts the whole destination, including what is clipped below.
    m_drawnPixels += uint64_t(w) * uint64_t(h);
    // Each destination column's source column (or -1 outside either image),
    // once per call instead of once per pixel.
    m_columns.resize(size_t(w));
    for (int dx = 0; dx < w; ++dx)
    {
        const int tx = x0 + dx;
        // Samples at pixel centres: two source columns over four destination ones give 0, 0, 1, 1.
        const int sx = int(source.x + std::floor((dx + 0.5) * source.width / w));
        m_columns[size_t(dx)] = tx < 0 || tx >= m_pixelWidth || sx < 0 || sx >= int(image.width) ? -1 : sx;
    }
    // One source pixel per destination pixel, all inside both images.
    const bool identity = source.width == double(w) && m_columns[0] >= 0 &&
                          m_columns[size_t(w - 1)] == m_columns[0] + (w - 1) &&
                          std::endian::native == std::endian::little;
    for (int dy = 0; dy < h; ++dy)
    {
        const int ty = y0 + dy;
        if (ty < 0 || ty >= m_pixelHeight)
            continue;
        const int sy = int(srcTop + std::floor((dy + 0.5) * source.height / h));
        if (sy < 0 || sy >= int(image.height))
            continue;
        const uint8_t* row = image.pixels + size_t(sy) * image.stride;
        uint32_t* out = m_pixels.data() + size_t(ty) * m_pixelWidth;
        // Both end columns were found inside, so this path needs no check per pixel; rows are
        // still mapped one by one, so the height may be scaled.
        if (identity)
        {
            // The bitmap's byte order is the surface's: a copy that sets alpha.
            const uint8_t* in = row + size_t(m_columns[0]) * 4;
            uint32_t* to = out + x0;
            for (int dx = 0; dx < w; ++dx)
            {
                uint32_t word;
                // Copied with memcpy because the bitmap's rows need not be aligned for 32-bit
                // reads.
                std::memcpy(&word, in + size_t(dx) * 4, 4);
                to[dx] = word | 0xFF000000u;
            }
            continue;
        }
        for (int dx = 0; dx < w; ++dx)
        {
            const int sx = m_columns[size_t(dx)];
            if (sx < 0)
                continue;
            const uint8_t* b = row + size_t(sx) * 4;
            // The source's fourth byte is ignored; every pixel written is opaque.
            out[x0 + dx] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | 0xFF000000u;
        }
    }
}

void CHeadlessSurface::setNeedsDisplay(const CSurfaceRect& rect) noexcept
{
    if (!(rect.width > 0) || !(rect.height > 0))
        return;
    if (!m_hasNeedsDisplay)
    {
        m_needsDisplay = rect;
        m_hasNeedsDisplay = true;
        return;
    }
    // Grows to the box around both: 10 by 10 at 0,0 and 5 by 5 at 20,20 become 25 by 25 at 0,0.
    const double x0 = std::min(m_needsDisplay.x, rect.x), y0 = std::min(m_needsDisplay.y, rect.y);
    const double x1 = std::max(m_needsDisplay.x + m_needsDisplay.width, rect.x + rect.width);
    const double y1 = std::max(m_needsDisplay.y + m_needsDisplay.height, rect.y + rect.height);
    m_needsDisplay = CSurfaceRect{x0, y0, x1 - x0, y1 - y0};
}

bool CHeadlessSurface::takeNeedsDisplay(CSurfaceRect& rect) noexcept
{
    // With nothing waiting, rect is left untouched.
    if (!m_hasNeedsDisplay)
        return false;
    rect = m_needsDisplay;
    m_hasNeedsDisplay = false;
    return true;
}

} // namespace zun::platform
