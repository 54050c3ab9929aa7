// A window's drawing surface: where finished pixels go on screen. Rectangles at
// this edge follow the Cocoa conventions that the drawing code is written for:
// view rectangles in points with y pointing up from the view's bottom edge, image
// rectangles with y pointing up from the image's bottom row. Each back end
// converts once. Used on the main thread.
#pragma once

#include <cstdint>

namespace zun::platform
{

struct CSurfaceRect
{
    double x = 0, y = 0, width = 0, height = 0;
};

// Pixels the surface reads during one call: 4 bytes each, red, green, blue and a
// fourth byte that is not displayed.
struct CSurfaceImage
{
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
};

class CSurface
{
public:
    virtual ~CSurface() = default;
    // The view's bounds height in points.
    virtual double boundsHeight() const noexcept = 0;
    // Copies the source part of the image into the destination rectangle of the
    // view (points), scaling when the sizes differ; the fourth byte is dropped.
    virtual void drawImage(const CSurfaceImage& image, const CSurfaceRect& source,
                           const CSurfaceRect& destination) noexcept = 0;
    // Asks for a redraw of the rectangle (points, bottom-up); requests until the
    // redraw are joined. A back end that redraws on its own ignores it.
    virtual void setNeedsDisplay(const CSurfaceRect& rect) noexcept { (void)rect; }
    // Sends what the drawImage calls since the last flush left queued: a frame's
    // parts go to the screen together, as one write. Whoever draws calls it when
    // the frame is done.
    virtual void flush() noexcept {}
    // Whether drawImage shows its pixels on screen at the next flush, outside any
    // redraw request: then a window presents its changed parts when it likes
    // rather than waiting for an expose of their bounds.
    virtual bool presentsOnCall() const noexcept { return false; }
    // Device pixels per point (NSWindow's backingScaleFactor).
    virtual double backingScale() const noexcept { return 1.0; }
};

} // namespace zun::platform
