#include "UI/Colours/CToneColor.h"

#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

constexpr double kEpsilon = 2.2204461e-16;

bool sameNumber(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kEpsilon;
}

int roundHalfAway(double v) noexcept
{
    return int(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
}

} // namespace

void rgbToHsv(const double rgb[3], double hsv[3]) noexcept
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double max = std::fmax(r, std::fmax(g, b));
    const double delta = max - std::fmin(r, std::fmin(g, b));
    hsv[2] = max;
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
    if (std::fabs(r - max) <= (std::fabs(r) + std::fabs(max)) * kEpsilon)
        h = dB - dG;
    else if (std::fabs(g - max) <= (std::fabs(g) + std::fabs(max)) * kEpsilon)
        h = 1.0 / 3.0 + dR - dB;
    else
        h = 2.0 / 3.0 + dG - dR;
    if (h < 0.0)
        h += 1.0;
    if (h > 1.0)
        h -= 1.0;
    hsv[0] = h;
}

void hsvToRgb(const double hsv[3], double rgb[3]) noexcept
{
    const double h = hsv[0], s = hsv[1], v = hsv[2];
    const double h6 = 6.0 * h;
    const double i = std::floor(h6);
    const int sector = ((int(i) % 6) + 6) % 6;
    const double f = h6 - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - f * s);
    const double u = v * (1.0 - (1.0 - f) * s);
    const double table[6][3] = {{v, u, p}, {q, v, p}, {p, v, u}, {p, q, v}, {u, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = table[sector][c];
}

void CToneColor::normalizeLuminance(double rgb[3]) noexcept
{
    const double l = std::pow(0.299 * std::pow(rgb[0], 2.2) + 0.587 * std::pow(rgb[1], 2.2) +
                                  0.114 * std::pow(rgb[2], 2.2),
                              0.45454545454545453);
    if (!(l > 0.0))
        return;
    for (int c = 0; c < 3; ++c)
    {
        const double v = rgb[c] / l;
        rgb[c] = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    }
}

void CToneColor::update(const double toneRgb[3], const CColor* base, bool normalize) noexcept
{
    const uint32_t baseCounter = base ? base->changeCount() : 0;
    if (base == m_base && baseCounter == m_baseCounter && normalize == m_normalize &&
        sameNumber(toneRgb[0], m_tone[0]) && sameNumber(toneRgb[1], m_tone[1]) &&
        sameNumber(toneRgb[2], m_tone[2]))
        return;
    double t[3] = {toneRgb[0], toneRgb[1], toneRgb[2]};
    if (normalize)
        normalizeLuminance(t);
    double out[3];
    double opacity = 1.0;
    if (base)
    {
        double baseRgb[3] = {1.0, 1.0, 1.0};
        if (const uint32_t* ramp = base->ramp())
        {
            uint8_t px[4];
            std::memcpy(px, &ramp[255], 4);
            for (int c = 0; c < 3; ++c)
                baseRgb[c] = px[c] * 0.00392156862745098;
        }
        double baseHsv[3], toneHsv[3];
        rgbToHsv(baseRgb, baseHsv);
        rgbToHsv(t, toneHsv);
        double hsv[3] = {baseHsv[0] + toneHsv[0], baseHsv[1], baseHsv[2]};
        if (hsv[0] > 1.0)
            hsv[0] -= 1.0;
        hsvToRgb(hsv, out);
        opacity = base->opacity;
    }
    else
        std::memcpy(out, t, sizeof out);
    int bytes[3];
    for (int c = 0; c < 3; ++c)
    {
        const double v = out[c] * 255.0;
        bytes[c] = v >= 0.0 ? (v <= 255.0 ? roundHalfAway(v) : 255) : 0; // NaN gives 0
    }
    color.setLinear(bytes[0], bytes[1], bytes[2]);
    color.opacity = opacity;
    m_base = base;
    m_baseCounter = baseCounter;
    m_normalize = normalize;
    std::memcpy(m_tone, toneRgb, sizeof m_tone);
}

} // namespace zun
