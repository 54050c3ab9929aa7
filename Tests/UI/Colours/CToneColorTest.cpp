// Colour maths: RGB to HSV on known colours, the tone colour's hue sum with the
// base's saturation and value, its change test, and the luminance normalisation.
#include "UI/Colours/CToneColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace zun;

namespace
{

// Channels, hue, saturation and value all run from 0 to 1, so the hue is a fraction of a full turn
// and not degrees.
struct HsvCase
{
    double rgb[3];
    double hsv[3];
};

class RgbToHsvTest : public testing::TestWithParam<HsvCase>
{
};

TEST_P(RgbToHsvTest, KnownColours)
{
    const HsvCase& c = GetParam();
    double hsv[3];
    rgbToHsv(c.rgb, hsv);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(hsv[i], c.hsv[i], 1e-12) << i;
}

// Worked for the last row: blue is largest and the spread is 0.6, so the hue is 60 * ((0.2 - 0.4)
// / 0.6 + 4) = 220 degrees, or 11/18, and the saturation is 0.6 / 0.8 = 0.75.
INSTANTIATE_TEST_SUITE_P(Colours, RgbToHsvTest,
                         testing::Values(HsvCase{{0.5, 0.5, 0.5}, {0.0, 0.0, 0.5}},
                                         HsvCase{{0, 0, 0}, {0, 0, 0}}, HsvCase{{1, 0, 0}, {0, 1, 1}},
                                         HsvCase{{0, 1, 0}, {1.0 / 3, 1, 1}},
                                         HsvCase{{0, 0, 1}, {2.0 / 3, 1, 1}},
                                         HsvCase{{1, 0, 0.5}, {11.0 / 12, 1, 1}},
                                         HsvCase{{0.2, 0.4, 0.8}, {11.0 / 18, 0.75, 0.8}}));

uint32_t top(const CColor& c)
{
    return c.ramp()[255];
}

uint32_t rgb(int r, int g, int b)
{
    return packPixel(uint32_t(r), uint32_t(g), uint32_t(b), 255);
}

TEST(ToneColorTest, WithoutABaseAndNormalisationTheToneItselfOpaque)
{
    CToneColor tone;
    const double t[3] = {0.2, 0.4, 1.0};
    tone.update(t, nullptr, false);
    EXPECT_EQ(top(tone.color), rgb(51, 102, 255));
    EXPECT_EQ(tone.color.opacity, 1.0);
}

TEST(ToneColorTest, AGreenToneOnARedBaseOfValue08GivesAGreenOfValue08)
{
    CColor base;
    // 204 is 0.8 * 255. The base's hue 0 plus the tone's 1/3 gives green, and saturation and value
    // come from the base, so the tone's own 0.5 does not darken the result.
    base.setLinear(204, 0, 0);
    base.opacity = 0.4;
    CToneColor tone;
    const double t[3] = {0.0, 0.5, 0.0};
    tone.update(t, &base, false);
    EXPECT_EQ(top(tone.color), rgb(0, 204, 0));
    EXPECT_EQ(tone.color.opacity, 0.4);
}

TEST(ToneColorTest, SameInputsDoNothingAndABaseChangeRecomputes)
{
    CColor base;
    base.setLinear(204, 0, 0);
    CToneColor tone;
    const double t[3] = {0.0, 0.0, 0.5};
    tone.update(t, &base, true);
    // The change count tells a skipped update from one that computed the same colour again, which
    // the ramp alone could not show.
    const uint32_t count = tone.color.changeCount();
    tone.update(t, &base, true);
    EXPECT_EQ(tone.color.changeCount(), count);
    base.setLinear(0, 0, 204); // hue 2/3 plus 2/3 wraps to 1/3
    tone.update(t, &base, true);
    EXPECT_NE(tone.color.changeCount(), count);
    EXPECT_EQ(top(tone.color), rgb(0, 204, 0));
}

TEST(ToneColorTest, NormalisationBringsTheToneToWhitesLuminanceAndLeavesBlackBlack)
{
    double grey[3] = {0.25, 0.25, 0.25};
    CToneColor::normalizeLuminance(grey);
    for (double v : grey)
        EXPECT_NEAR(v, 1.0, 1e-12);
    // Black has no luminance to scale by. The sum would also expose a NaN from dividing by zero,
    // as NaN does not equal 0.
    double black[3] = {0, 0, 0};
    CToneColor::normalizeLuminance(black);
    EXPECT_EQ(black[0] + black[1] + black[2], 0.0);
    // Clamped blue moves the hue of #3366cc.
    double t[3] = {0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0};
    // Red and green are both scaled by about 2.32 and keep their ratio of 1 to 2. Blue would reach
    // about 1.86 and stops at 1.
    CToneColor::normalizeLuminance(t);
    EXPECT_NEAR(t[0], 0.46450116041952705, 1e-12);
    EXPECT_NEAR(t[1], 0.9290023208390541, 1e-12);
    EXPECT_EQ(t[2], 1.0);
}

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

TEST(RgbToHsvHexconeTest, SeededColoursWithEdgesAndTiesAgreeWithTheHexcone)
{
    std::mt19937 random(0x1234u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 2000; ++n)
    {
        double rgb[3] = {unit(random), unit(random), unit(random)};
        // These steps force zeros, full channels and ties, which random draws would hardly hit.
        // Their order counts: n = 0 meets all three and ends as pure green (0, 1, 0).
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
        // Takes the shorter way round the circle, so 0.9999999999 against 0 counts as a tiny
        // difference.
        dh = std::min(dh, 1.0 - dh);
        EXPECT_LT(dh, 1e-9) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        EXPECT_NEAR(got[1], want[1], 1e-12);
        // Exact equality holds because the value is simply the largest channel, with no arithmetic
        // to round.
        EXPECT_EQ(got[2], want[2]);
    }
}

} // namespace
