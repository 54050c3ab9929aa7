/*
 * Re-tints a base colour by adding the hue of a tone to its own, going from RGB to HSV and back.
 * update() first compares its inputs with those of the last computation and returns early when
 * they match; otherwise it optionally normalizes the tone, mixes the hues, fills the public colour
 * and remembers the inputs.
 */
#include "UI/Colours/CToneColor.h"
#include "Core/Tools/Numbers.h"

#include <cmath>

namespace zun
{

namespace
{

// p is the lowest channel, q falls and u rises across a sector. Hue 0.5 with full saturation and
// value gives sector 3, f 0, p 0 and q 1, so {p, q, v} is cyan (0, 1, 1).
void hsvToRgb(const double hsv[3], double rgb[3]) noexcept
{
    const double h6 = hsv[0] * 6.0;
    const double i = std::floor(h6);
    const double f = h6 - i;
    const double s = hsv[1], v = hsv[2];
    const double p = v * (1.0 - s), q = v * (1.0 - f * s), u = v * (1.0 - (1.0 - f) * s);
    // Hue 1 gives i = 6 and wraps to sector 0, the same red as hue 0. fmod keeps the sign, so
    // negative hues need the shift below.
    int sector = int(std::fmod(i, 6.0));
    if (sector < 0)
        sector += 6;
    const double table[6][3] = {{v, u, p}, {q, v, p}, {p, v, u}, {p, q, v}, {u, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = table[sector][c];
}

} // namespace

void rgbToHsv(const double rgb[3], double hsv[3]) noexcept
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double max = std::fmax(r, std::fmax(g, b));
    const double delta = max - std::fmin(r, std::fmin(g, b));
    hsv[2] = max;
    // True for a zero delta alone. Greys leave here with hue and saturation 0, which also keeps
    // black from dividing by a zero max.
    if (kEpsilon * std::fabs(delta) >= std::fabs(delta))
    {
        hsv[0] = 0.0;
        hsv[1] = 0.0;
        return;
    }
    hsv[1] = delta / max;
    const double dR = ((max - r) / 6.0 + delta / 2.0) / delta;
    const double dG = ((max - g) / 6.0 + delta / 2.0) / delta;
    const double dB = ((max - b) / 6.0 + delta / 2.0) / delta;
    double h;
    if (nearlyEqual(r, max))
        h = dB - dG;
    else if (nearlyEqual(g, max))
        h = 1.0 / 3.0 + dR - dB;
    else
        h = 2.0 / 3.0 + dG - dR;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives 0.583 - 0.667 = -0.083, which
    // wraps to 0.917.
    if (h < 0.0)
        h += 1.0;
    if (h > 1.0)
        h -= 1.0;
    hsv[0] = h;
}

void CToneColor::normalizeLuminance(double rgb[3]) noexcept
{
    // The last exponent is 1/2.2 and the weights add up to 1, so grey 0.5 has l = 0.5 and is
    // scaled to white.
    const double l = std::pow(0.299 * std::pow(rgb[0], 2.2) + 0.587 * std::pow(rgb[1], 2.2) +
                                  0.114 * std::pow(rgb[2], 2.2),
                              0.45454545454545453);
    // The negated test also catches NaN, which pow gives for a negative channel.
    if (!(l > 0.0))
        return;
    for (int c = 0; c < 3; ++c)
    {
        const double v = rgb[c] / l;
        rgb[c] = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    }
}

void CToneColor::update(const double tone[3], const CColor* base, bool normalize) noexcept
{
    // No base counts as 0 while the stored counter starts at 0xFFFFFFFF, so the first call
    // computes even without a base.
    const uint32_t counter = base ? base->changeCount() : 0u;
    if (base == m_base && counter == m_baseCounter && normalize == m_normalize &&
        nearlyEqual(tone[0], m_tone[0]) && nearlyEqual(tone[1], m_tone[1]) && nearlyEqual(tone[2], m_tone[2]))
        return;
    double t[3] = {tone[0], tone[1], tone[2]};
    if (normalize)
        normalizeLuminance(t);
    double rgb[3] = {t[0], t[1], t[2]};
    double opacity = 1.0;
    if (base)
    {
        // A base without a ramp counts as white, whose zero saturation keeps the result white for
        // any tone.
        double baseRgb[3] = {1.0, 1.0, 1.0};
        if (const uint32_t* ramp = base->ramp())
        {
            const uint32_t top = ramp[255];
            uint8_t bytes[4];
            __builtin_memcpy(bytes, &top, 4);
            for (int c = 0; c < 3; ++c)
                baseRgb[c] = bytes[c] * 0.00392156862745098;
        }
        double baseHsv[3], toneHsv[3];
        rgbToHsv(baseRgb, baseHsv);
        rgbToHsv(t, toneHsv);
        double hsv[3] = {baseHsv[0] + toneHsv[0], baseHsv[1], baseHsv[2]};
        // Each hue is at most 1, so one subtraction is enough: 0.75 + 0.5 = 1.25 becomes 0.25.
        if (hsv[0] > 1.0)
            hsv[0] -= 1.0;
        hsvToRgb(hsv, rgb);
        opacity = base->opacity;
    }
    color.setLinear(int(std::round(rgb[0] * 255.0)), int(std::round(rgb[1] * 255.0)),
                    int(std::round(rgb[2] * 255.0)));
    color.opacity = opacity;
    m_base = base;
    m_baseCounter = counter;
    m_normalize = normalize;
    // Keeps the tone as passed in, not the normalized t, because the test at the top compares it
    // with the caller's next raw tone.
    for (int c = 0; c < 3; ++c)
        m_tone[c] = tone[c];
}

} // namespace zun
