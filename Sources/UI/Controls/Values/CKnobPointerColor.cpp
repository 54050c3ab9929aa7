// The knob pointer's ramp lives with the knob: it needs the palette's HSV
// conversion, which sits above the graphics library.
#include "Other/Graphics/CColor.h"
#include "UI/Colours/CToneColor.h"

#include <cmath>

namespace zun
{

namespace
{

// Clamps to 0..1 and rounds to the nearest byte, so 0.5 gives 128.
uint32_t channelByte(double c) noexcept
{
    const double v = (c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c)) * 255.0;
    return uint32_t(std::floor(v + 0.5));
}

} // namespace

void CColor::setKnobPointerRamp(double red, double green, double blue) noexcept
{
    // Counted even when there is no ramp to fill; the opacity is reset in that case too.
    ++m_changeCount;
    uint32_t* ramp = ensureRamp();
    opacity = 1.0;
    if (!ramp)
        return;
    for (int k = 0; k < 256; ++k)
    {
        const double scaled[3] = {red * k / 255.0, green * k / 255.0, blue * k / 255.0};
        double hsv[3];
        rgbToHsv(scaled, hsv);
        // t is 0 up to k = 193 and 1 from k = 242: darker entries gain saturation, the brightest
        // gain value.
        double t = (k - 193) / 49.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        // s and v may pass 1 here; channelByte clamps the result. For the colour 1, 0.5, 0.5,
        // entry 128 becomes 128, 22, 22 and entry 255 becomes 255, 172, 172.
        const double s = hsv[1] * (1.0 + 0.65 * (1.0 - t));
        const double v = hsv[2] * (1.0 + 0.35 * t);
        const double h6 = hsv[0] * 6.0;
        const double whole = std::floor(h6);
        // The modulo maps a hue of exactly 1 back to the first sector.
        const int i = int(whole) % 6;
        const double f = h6 - whole;
        const double p = (1.0 - s) * v, q = (1.0 - f * s) * v, u = (1.0 - (1.0 - f) * s) * v;
        const double rgb[6][3] = {{v, u, p}, {q, v, p}, {p, v, u}, {p, q, v}, {u, p, v}, {v, p, q}};
        ramp[k] = packPixel(channelByte(rgb[i][0]), channelByte(rgb[i][1]), channelByte(rgb[i][2]), 255);
    }
}

} // namespace zun
