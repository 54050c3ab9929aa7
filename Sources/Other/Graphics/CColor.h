// The colour of the graphics layer: a ramp of 256 pixels from black (entry 0) to
// the full colour (entry 255), so that drawing code picks an intensity by index,
// plus the colour's own opacity and a change counter for derived caches.
// Set on the main thread; drawing threads only read the opacity and the ramp.
#pragma once

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

// Fully saturated colour of a hue (clamped to 0..1); channels 0..1.
void hueToRgb(double hue, double rgb[3]) noexcept;
// sRGB channels 0..255 to CIE L*a*b* (D65).
void rgbToLab(const double rgb[3], double lab[3]) noexcept;
// CIE L*a*b* to sRGB channels scaled to 0..255, not clamped.
void labToRgb(const double lab[3], double rgb[3]) noexcept;

class CColor
{
public:
    // Bytes of the stream form: the opacity, then the red, green and blue planes.
    static constexpr int kStreamBytes = 8 + 3 * 256;

    CColor() noexcept = default;
    CColor(const CColor&) = delete;
    CColor& operator=(const CColor&) = delete;
    ~CColor();

    // Channels 0..255; opacity becomes 1.0.
    void setLinear(int red, int green, int blue) noexcept;
    // Lightness scaled per intensity in CIELAB: contrast 0.5 is neutral, 1.0 makes
    // every entry the full colour; brightness is added to L*.
    void setPerceptual(int red, int green, int blue, double contrast, double opacity,
                       double brightness) noexcept;

    // Every entry the same pixel (alpha 255), opacity 1.0: a stand-in ramp for a
    // colour that has not been computed yet.
    void setUniform(int red, int green, int blue) noexcept;
    // A knob pointer's ramp from a colour (channels 0..1): the darker entries
    // more saturated, the brightest ones brighter; opacity 1.0. Defined with
    // the knob, beside the HSV conversion it needs.
    void setKnobPointerRamp(double red, double green, double blue) noexcept;

    // A failed read leaves the ramp as it was (the opacity may already be new).
    [[nodiscard]] CError* read(CInputStream& stream);
    // Only for a colour that was set or read.
    [[nodiscard]] CError* write(COutputStream& stream) const;

    // Entry k holds red, green, blue and 255 in memory order, the pixel order of
    // the linear bitmap; null before the first setter or read.
    const uint32_t* ramp() const noexcept { return m_ramp; }
    double opacity = 1.0;
    uint32_t changeCount() const noexcept { return m_changeCount; }

private:
    uint32_t* ensureRamp() noexcept;

    uint32_t* m_ramp = nullptr; // 256 entries from the pooled allocator
    uint32_t m_changeCount = 0;
};

// The 32-bit pixel word of the bytes red, green, blue, alpha in memory order.
inline uint32_t packPixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) noexcept
{
    uint8_t b[4] = {uint8_t(red), uint8_t(green), uint8_t(blue), uint8_t(alpha)};
    uint32_t word;
    __builtin_memcpy(&word, b, 4);
    return word;
}

} // namespace zun
