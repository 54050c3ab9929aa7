// A surface without a screen for tests and headless runs.
#pragma once

#include "Platform/CSurface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zun::platform
{

// A surface without a screen: it keeps what is drawn in memory, one pixel per
// device pixel (points x backing scale), top row first, for tests to read.
class CHeadlessSurface final : public CSurface
{
public:
    // Size in points; the backing scale gives device pixels per point.
    CHeadlessSurface(int widthPoints, int heightPoints, double backingScale);

    double boundsHeight() const noexcept override { return m_heightPoints; }
    void drawImage(const CSurfaceImage& image, const CSurfaceRect& source,
                   const CSurfaceRect& destination) noexcept override;
    // Records the union of the requests until a test takes it.
    void setNeedsDisplay(const CSurfaceRect& rect) noexcept override;
    double backingScale() const noexcept override { return m_scale; }
    // Off by default: a test then paints what the window asked to redisplay.
    bool presentsOnCall() const noexcept override { return m_presentsOnCall; }
    void setPresentsOnCall(bool on) noexcept { m_presentsOnCall = on; }

    int pixelWidth() const noexcept { return m_pixelWidth; }
    int pixelHeight() const noexcept { return m_pixelHeight; }
    // Red, green, blue and 255 of the device pixel (x, y), y from the top.
    uint32_t pixel(int x, int y) const noexcept { return m_pixels[size_t(y) * m_pixelWidth + x]; }
    const std::vector<uint32_t>& pixels() const noexcept { return m_pixels; }
    int drawCount() const noexcept { return m_drawCount; }
    // Device pixels drawn onto the surface so far, counted per drawImage call.
    uint64_t drawnPixels() const noexcept { return m_drawnPixels; }
    // The union of the redraw requests since the last take (bottom-up points);
    // false when there was none.
    bool takeNeedsDisplay(CSurfaceRect& rect) noexcept;

private:
    int m_heightPoints;
    double m_scale;
    int m_pixelWidth, m_pixelHeight;
    std::vector<uint32_t> m_pixels;
    std::vector<int> m_columns; // scratch of drawImage
    int m_drawCount = 0;
    uint64_t m_drawnPixels = 0;
    CSurfaceRect m_needsDisplay;
    bool m_hasNeedsDisplay = false;
    bool m_presentsOnCall = false;
};

} // namespace zun::platform
