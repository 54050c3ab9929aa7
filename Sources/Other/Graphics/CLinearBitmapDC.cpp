/*
 * Keeps a bitmap's pixel memory in step with its size and puts part of it on a window surface.
 * Resizing and releasing both end in the base class's setSize, which holds the pixels, while
 * drawToView reads the same pixels, size and stride. Drawing cuts the rectangle to the covered
 * area, widens it to pixel steps, then flips it vertically, because the surface rectangles count
 * upwards from the bottom.
 */
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"
#include "Platform/CSurface.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

} // namespace

CLinearBitmapDC::~CLinearBitmapDC()
{
    releaseImage();
}

CError* CLinearBitmapDC::setSize(uint32_t width, uint32_t height, bool)
{
    if (width == m_width && height == m_height)
        return nullptr;
    releaseImage();
    if (width == 0 || height == 0)
        return nullptr;
    return CLinearBitmap::setSize(width, height, false);
}

void CLinearBitmapDC::releaseImage() noexcept
{
    // The qualified call matters: the override would come back here without end.
    if (CError* e = CLinearBitmap::setSize(0, 0, false))
        deleteError(e);
}

void CLinearBitmapDC::drawToView(platform::CSurface* view, const CRectI& rect) noexcept
{
    const int32_t left = std::max(rect.x, areaX), top = std::max(rect.y, areaY);
    const int32_t right = std::min(rect.x + rect.width, areaX + areaWidth);
    const int32_t bottom = std::min(rect.y + rect.height, areaY + areaHeight);
    if (right <= left || bottom <= top)
        return;
    const int32_t step = pixelStep > 0 ? pixelStep : 1;
    // With step 4, left 5 and right 9 become 4 and 12.
    const int32_t L = left - left % step, T = top - top % step;
    const int32_t R = right % step ? right + step - right % step : right;
    const int32_t B = bottom % step ? bottom + step - bottom % step : bottom;
    const int32_t W = R - L, H = B - T;
    if (!m_pixels || !view)
        return;
    const platform::CSurfaceImage image{m_pixels, m_width, m_height, m_stride};
    const platform::CSurfaceRect source{double(L - areaX), double(int32_t(m_height) - (B - areaY)), double(W),
                                        double(H)};
    const double boundsHeight = view->boundsHeight();
    platform::CSurfaceRect destination;
    if (scale == 1.0)
        destination = {double(L), boundsHeight - B, double(W), double(H)};
    else
    {
        // Height and top are rounded separately: at scale 2, T 10 and H 25 give 5 and 13.
        const double h = roundHalfAway(H / scale);
        destination = {roundHalfAway(L / scale), boundsHeight - (roundHalfAway(T / scale) + h),
                       roundHalfAway(W / scale), h};
    }
    view->drawImage(image, source, destination);
}

} // namespace zun
