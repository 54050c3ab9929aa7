// Colour maths: RGB to HSV against a hexcone conversion written here, and the
// tone colour's re-tinting and change test.
#include "Other/Graphics/CColor.h"
#include "UI/Colours/CToneColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace zun;

namespace
{

// The textbook hexcone: hue in degrees from the sector of the largest channel.
void referenceHsv(double r, double g, double b, double out[3])
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double d = mx - mn;
    out[2] = mx;
    out[1] = mx > 0.0 ? d / mx : 0.0;
    double hue = 0.0;
    if (d > 0.0)
    {
        if (mx == r)
            hue = 60.0 * std::fmod((g - b) / d, 6.0);
        else if (mx == g)
            hue = 60.0 * ((b - r) / d + 2.0);
        else
            hue = 60.0 * ((r - g) / d + 4.0);
    }
    if (hue < 0.0)
        hue += 360.0;
    out[0] = hue / 360.0;
}

int byteOf(const CColor& c, int k, int ch)
{
    uint8_t b[4];
    std::memcpy(b, &c.ramp()[k], 4);
    return b[ch];
}

struct CHsvCase
{
    double rgb[3];
    double hsv[3];
};

const CHsvCase kHsvCases[] = {
    {.rgb = {0.4, 0.4, 0.4}, .hsv = {0.0, 0.0, 0.4}},
    {.rgb = {0.0, 0.0, 0.0}, .hsv = {0.0, 0.0, 0.0}},
    {.rgb = {0.0, 1.0, 0.0}, .hsv = {1.0 / 3.0, 1.0, 1.0}},
    {.rgb = {0.0, 0.0, 1.0}, .hsv = {2.0 / 3.0, 1.0, 1.0}},
    {.rgb = {1.0, 0.0, 0.0}, .hsv = {0.0, 1.0, 1.0}},
};

TEST(RgbToHsv, EdgeColours)
{
    for (const CHsvCase& c : kHsvCases)
    {
        double hsv[3];
        rgbToHsv(c.rgb, hsv);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hsv[i], c.hsv[i], 1e-12)
                << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2] << " #" << i;
    }
}

TEST(RgbToHsv, AgainstTheHexcone)
{
    std::mt19937 random(0x1234u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 2000; ++n)
    {
        double rgb[3] = {unit(random), unit(random), unit(random)};
        // Some channels at the edges and some ties on purpose.
        if (n % 7 == 0)
            rgb[n % 3] = 0.0;
        if (n % 11 == 0)
            rgb[(n + 1) % 3] = 1.0;
        if (n % 13 == 0)
            rgb[2] = rgb[0];
        double got[3], want[3];
        rgbToHsv(rgb, got);
        referenceHsv(rgb[0], rgb[1], rgb[2], want);
        // Hue 0 and 1 are the same red.
        double dh = std::fabs(got[0] - want[0]);
        dh = std::min(dh, 1.0 - dh);
        EXPECT_LT(dh, 1e-9) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        EXPECT_NEAR(got[1], want[1], 1e-12);
        EXPECT_EQ(got[2], want[2]);
        // And back.
        double back[3];
        hsvToRgb(got, back);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back[c], rgb[c], 1e-9);
    }
}

TEST(ToneColor, HueOfTheToneOnTheBase)
{
    CColor base;
    base.setLinear(204, 0, 0); // red of value 0.8
    base.opacity = 0.6;
    CToneColor tone;
    const double green[3] = {0.0, 0.5, 0.0}; // hue 1/3; its value is not used
    tone.update(green, &base, false);
    EXPECT_EQ(byteOf(tone.color, 255, 0), 0);
    EXPECT_EQ(byteOf(tone.color, 255, 1), 204);
    EXPECT_EQ(byteOf(tone.color, 255, 2), 0);
    EXPECT_EQ(tone.color.opacity, 0.6);
    // A linear fade from black.
    EXPECT_EQ(byteOf(tone.color, 0, 1), 0);
    EXPECT_EQ(byteOf(tone.color, 128, 1), int(std::floor(128.0 / 255.0 * 204.0 + 0.5)));
}

TEST(ToneColor, NoBaseGivesTheToneOpaque)
{
    CToneColor tone;
    const double rgb[3] = {0.2, 0.4, 1.0};
    tone.update(rgb, nullptr, false);
    EXPECT_EQ(byteOf(tone.color, 255, 0), 51);
    EXPECT_EQ(byteOf(tone.color, 255, 1), 102);
    EXPECT_EQ(byteOf(tone.color, 255, 2), 255);
    EXPECT_EQ(tone.color.opacity, 1.0);
}

TEST(ToneColor, RecomputesOnlyOnChange)
{
    CColor base;
    base.setLinear(100, 150, 200);
    CToneColor tone;
    const double rgb[3] = {0.3, 0.6, 0.1};
    tone.update(rgb, &base, true);
    const uint32_t counter = tone.color.changeCount();
    const uint32_t* ramp = tone.color.ramp();
    tone.update(rgb, &base, true);
    EXPECT_EQ(tone.color.changeCount(), counter);
    // Any setter of the base forces a recomputation; the ramp is reused.
    base.setLinear(100, 150, 200);
    tone.update(rgb, &base, true);
    EXPECT_EQ(tone.color.changeCount(), counter + 1);
    EXPECT_EQ(tone.color.ramp(), ramp);
    tone.update(rgb, &base, false);
    EXPECT_EQ(tone.color.changeCount(), counter + 2);
    const double other[3] = {0.3, 0.6, 0.2};
    tone.update(other, &base, false);
    EXPECT_EQ(tone.color.changeCount(), counter + 3);
    tone.update(other, nullptr, false);
    EXPECT_EQ(tone.color.changeCount(), counter + 4);
}

TEST(ToneColor, NormalizeLuminance)
{
    // Grey becomes white; a black tone has no luminance and stays black.
    double grey[3] = {0.25, 0.25, 0.25};
    CToneColor::normalizeLuminance(grey);
    for (double v : grey)
        EXPECT_NEAR(v, 1.0, 1e-12);
    double black[3] = {0.0, 0.0, 0.0};
    CToneColor::normalizeLuminance(black);
    for (double v : black)
        EXPECT_EQ(v, 0.0);
    // A dark blue is scaled by its gamma-2.2 luminance and clamped.
    double blue[3] = {0.0, 0.0, 0.5};
    const double l = std::pow(0.114 * std::pow(0.5, 2.2), 1.0 / 2.2);
    CToneColor::normalizeLuminance(blue);
    EXPECT_EQ(blue[2], 1.0);
    EXPECT_GT(0.5 / l, 1.0);
    double mixed[3] = {0.2, 0.1, 0.05};
    const double lm = std::pow(
        0.299 * std::pow(0.2, 2.2) + 0.587 * std::pow(0.1, 2.2) + 0.114 * std::pow(0.05, 2.2), 1.0 / 2.2);
    CToneColor::normalizeLuminance(mixed);
    EXPECT_NEAR(mixed[1], std::min(1.0, 0.1 / lm), 1e-12);
    EXPECT_NEAR(mixed[2], std::min(1.0, 0.05 / lm), 1e-12);

    CToneColor tone;
    const double zero[3] = {0.0, 0.0, 0.0};
    tone.update(zero, nullptr, true);
    EXPECT_EQ(byteOf(tone.color, 255, 0), 0);
    EXPECT_EQ(byteOf(tone.color, 255, 1), 0);
    EXPECT_EQ(byteOf(tone.color, 255, 2), 0);
}

} // namespace
