// A bitmap that goes on screen: a render sector's drawing context, with the
// window rectangle it covers, its backing scale and the pixel step of screen
// output. Its pixels are handed to the window's platform surface without a copy
// into any intermediate image.
#pragma once

#include "Other/Graphics/CLinearBitmap.h"

namespace zun
{

namespace platform
{
class CSurface;
}

class CLinearBitmapDC : public CLinearBitmap
{
public:
    CLinearBitmapDC() noexcept = default;
    ~CLinearBitmapDC() override;

    // The clear flag is not used: a new size leaves the pixels undefined.
    [[nodiscard]] CError* setSize(uint32_t width, uint32_t height, bool clear) override;
    void releaseImage() noexcept;
    // Main thread. Puts the part of the bitmap that rect (window pixels) touches on
    // the surface, widened to whole pixel steps; null draws nothing.
    void drawToView(platform::CSurface* view, const CRectI& rect) noexcept;

    double scale = 1.0;
    int32_t pixelStep = 1;
    int32_t areaX = 0, areaY = 0;
    int32_t areaWidth = 0, areaHeight = 0;
};

} // namespace zun
