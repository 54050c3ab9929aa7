// A bitmap font: an image set whose image c is the glyph of character code c
// (its first layer: ink at the layer's offsets from the pen on the baseline,
// offsetY negative above it, and the pen advance), plus four vertical metrics in
// points. Glyph layers are resampled per backing scale like any other layer, so
// one font serves every window scale.
//
// Stream form: u32 font version (1), the image set, then ascent, descent, a
// reserved metric and height as f64.
#pragma once

#include "Other/Graphics/CImageSet.h"

#include <cstdint>

namespace zun
{

class CColor;
class CImageLayer;
class CLinearBitmap;
struct CRectI;

class CFont : public CImageSet
{
public:
    static constexpr uint32_t kTypeId = 0x746E6F66; // "font"
    // The glyph that stands in for a code the font has no glyph for.
    static constexpr int32_t kMissingGlyph = 164;

    CFont() noexcept = default;

    uint32_t getTypeId() const override { return kTypeId; }
    // A version other than 1 ends the load without an error and without touching
    // the font. After a failure inside the image set the metrics keep their values.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    [[nodiscard]] CError* save(COutputStream& stream) override;

    // \name Glyphs and text (codes are Unicode code points)
    // The first layer of image `code`; for a code without one, that of image 164
    // when the font has at least 165 images; else null.
    const CImageLayer* glyph(uint32_t code) const noexcept;
    // Pen advance of a code at a backing scale, in device pixels.
    double advance(uint32_t code, double scale) const noexcept;
    // Sum of the advances of the codes.
    double measure(const uint32_t* codes, int32_t count, double scale) const noexcept;
    // Draws the codes with the pen starting at (x, baseline), in device pixels,
    // touching only pixels inside clip; returns the pen position after the text.
    // Each glyph is placed at the pen rounded half away from zero.
    double drawText(CLinearBitmap& bitmap, const uint32_t* codes, int32_t count, double x, int32_t baseline,
                    double scale, const CColor& colour, double opacity, const CRectI& clip) const noexcept;

    // \name Metrics, in points
    double ascent = 0.0;
    double descent = 0.0;
    double reservedMetric = 0.0; // stored and loaded, not used
    double height = 0.0;
};

} // namespace zun
