#include "Other/Graphics/CLayerDraw.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"

namespace zun
{

void CLayerDraw::set(const CImageLayer& source, const CColor& colour, bool ignoreColorOpacity,
                     double opacityIn) noexcept
{
    const double e = ignoreColorOpacity ? opacityIn : opacityIn * colour.opacity;
    if (!(e >= 0.005))
    {
        opacity = 0;
        return;
    }
    width = uint32_t(source.width);
    height = uint32_t(source.height);
    offsetX = uint32_t(source.offsetX);
    offsetY = uint32_t(source.offsetY);
    // A colour never set has no ramp to tint masks and values with: nothing to
    // draw (direct-colour pixels do not read it).
    if (width == 0 || height == 0 || (!colour.ramp() && source.pixelKind != 4))
    {
        opacity = 0;
        return;
    }
    pixelKind = uint32_t(source.pixelKind);
    ramp = colour.ramp();
    layer = &source;
    opacity = CLinearBitmap::opacityOf(e);
    translucent = opacity < CLinearBitmap::kOpaque;
}

} // namespace zun
