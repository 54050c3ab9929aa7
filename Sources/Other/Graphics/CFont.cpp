/*
 * Maps character codes to glyph layers and from there to widths and drawn text, and streams the
 * font as a version, an image set and four metrics. The lookup and its fallback live in glyph(),
 * which advance(), measure() and drawText() go through, so a measured width matches the pen
 * movement of the drawn text up to rounding. Drawing uses per-scale copies that each layer keeps
 * for itself.
 */
#include "Other/Graphics/CFont.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/GraphicsStream_p.h"

#include <cmath>

namespace zun
{

namespace
{

const CImageLayer* firstLayer(const CImage* image) noexcept
{
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

} // namespace

CError* CFont::load(CInputStream& stream)
{
    uint32_t version;
    if (CError* e = gfx::readU32(stream, version))
        return passError(e);
    if (version != 1)
        return nullptr;
    if (CError* e = CImageSet::load(stream))
        return passError(e);
    // Read into locals so that a truncated tail leaves the metrics as they were.
    double m[4];
    for (double& v : m)
        if (CError* e = gfx::readF64(stream, v))
            return passError(e);
    ascent = m[0];
    descent = m[1];
    reservedMetric = m[2];
    height = m[3];
    return nullptr;
}

CError* CFont::save(COutputStream& stream)
{
    if (CError* e = gfx::writeU32(stream, 1))
        return passError(e);
    if (CError* e = CImageSet::save(stream))
        return passError(e);
    for (const double v : {ascent, descent, reservedMetric, height})
        if (CError* e = gfx::writeF64(stream, v))
            return passError(e);
    return nullptr;
}

const CImageLayer* CFont::glyph(uint32_t code) const noexcept
{
    // Compared unsigned and before the cast, so a huge code such as 0xFFFFFFFF takes the fallback
    // instead of becoming a negative index.
    if (code <= uint32_t(kMaxImageIndex))
        if (const CImageLayer* layer = firstLayer(image(int(code))))
            return layer;
    return imageCount() > kMissingGlyph ? firstLayer(image(kMissingGlyph)) : nullptr;
}

double CFont::advance(uint32_t code, double scale) const noexcept
{
    const CImageLayer* layer = glyph(code);
    // The stored advance is in pixels at the layer's own scale: 12 in a layer of scale 2 is 6
    // points, which is 9 device pixels at scale 1.5.
    return layer ? layer->advance * layer->invScale * scale : 0.0;
}

double CFont::measure(const uint32_t* codes, int32_t count, double scale) const noexcept
{
    double width = 0.0;
    for (int32_t i = 0; i < count; ++i)
        width += advance(codes[i], scale);
    return width;
}

double CFont::drawText(CLinearBitmap& bitmap, const uint32_t* codes, int32_t count, double x,
                       int32_t baseline, double scale, const CColor& colour, double opacity,
                       const CRectI& clip) const noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const CImageLayer* layer = glyph(codes[i]);
        if (!layer)
            continue;
        // The copy cache is the layer's own (guarded inside getScaled); drawing
        // only reads the copy.
        // A pen beyond any bitmap (absurd advances) draws nothing.
        if (std::fabs(x) < 1e9)
        {
            CImageLayer* scaled = const_cast<CImageLayer*>(layer)->getScaled(scale);
            CLayerDraw record;
            record.set(*scaled, colour, false, opacity);
            if (record.opacity > 0)
                bitmap.drawLayer(record, roundHalfAwayTo<int32_t>(x), baseline, clip);
        }
        // Taken from the source layer, since getScaled does not carry the advance over to the
        // copy. The pen stays fractional and is rounded per glyph, so rounding errors do not add
        // up.
        x += layer->advance * layer->invScale * scale;
    }
    return x;
}

} // namespace zun
