// Colour maths on RGB triples of doubles (0 to 1): RGB to HSV, and the tone
// colour, a ramp that re-tints a base colour with the hue of a tone and is
// recomputed only when an input changed. Kept by the curve, band and graph
// drawing; called on the thread that draws its owner, like the base colour.
#pragma once

#include "Other/Graphics/CColor.h"

#include <cstdint>

namespace zun
{

// Hue as a fraction of the circle (0 and 1 red), saturation, value.
void rgbToHsv(const double rgb[3], double hsv[3]) noexcept;
// HSV back to RGB by the six hexcone sectors.
void hsvToRgb(const double hsv[3], double rgb[3]) noexcept;

class CToneColor
{
public:
    CToneColor() noexcept = default;
    CToneColor(const CToneColor&) = delete;
    CToneColor& operator=(const CToneColor&) = delete;

    // Brings the tone to the luminance of white in gamma-2.2 light, clamped to 0..1.
    // A black tone has no luminance to scale and stays black.
    static void normalizeLuminance(double rgb[3]) noexcept;

    // With a base, the result has the base's saturation, value and opacity and the
    // sum of both hues; without one it is the tone itself, opaque. A few
    // comparisons when nothing changed; the ramp is allocated once.
    void update(const double toneRgb[3], const CColor* base, bool normalize) noexcept;

    CColor color;

private:
    const CColor* m_base = nullptr;
    uint32_t m_baseCounter = 0xFFFFFFFFu;
    bool m_normalize = false;
    double m_tone[3] = {-1.0, -1.0, -1.0};
};

} // namespace zun
