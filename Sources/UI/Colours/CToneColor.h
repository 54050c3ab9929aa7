// Colour maths: RGB to HSV, the luminance normalisation of a tone in gamma-2.2
// light, and the tone colour, a ramp that re-tints a base colour with a tone's
// hue and recomputes only when an input changed. RGB triples are doubles in
// 0..1. Main thread; drawing threads only read the colour.
#pragma once

#include "Other/Graphics/CColor.h"

#include <cstdint>

namespace zun
{

// Hue in [0, 1), saturation and value; grey gives hue 0 and saturation 0.
void rgbToHsv(const double rgb[3], double hsv[3]) noexcept;

class CToneColor
{
public:
    CToneColor() noexcept = default;
    CToneColor(const CToneColor&) = delete;
    CToneColor& operator=(const CToneColor&) = delete;

    // In place; a black tone (luminance 0) stays black.
    static void normalizeLuminance(double rgb[3]) noexcept;

    // The base's hue plus the tone's, with the base's saturation, value and
    // opacity; without a base, the (normalised) tone itself, opaque. Does nothing
    // when the inputs are those of the last update.
    void update(const double tone[3], const CColor* base, bool normalize) noexcept;

    CColor color;

private:
    const CColor* m_base = nullptr;
    uint32_t m_baseCounter = 0xFFFFFFFFu;
    bool m_normalize = false;
    double m_tone[3] = {-1.0, -1.0, -1.0};
};

} // namespace zun
