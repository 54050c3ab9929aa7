/*
 * Checks a colour made of an opacity and a ramp of 256 four-byte entries. Its setters replace the
 * ramp and the opacity together and advance a change counter, while write and read carry both
 * through a byte stream held in memory. The free conversions to and from Lab and from hue are
 * checked on plain double triples. The tests share only the entry helper, so they can run in any
 * order.
 */
#include "Other/Graphics/CColor.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Containers/CBuffer.h"
#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using zun::CColor;

namespace
{

// Reads the 32-bit entry byte by byte in memory order, so the expected values also fix the layout:
// red, green, blue, then 255. The ramp is null until a colour has been set or read, so call this
// only after that, with k from 0 to 255.
std::array<int, 4> entry(const CColor& c, int k)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&c.ramp()[k]);
    return {b[0], b[1], b[2], b[3]};
}

TEST(ColorTest, LinearRampFadesFromBlackAndResetsOpacity)
{
    CColor c;
    // Starts away from 1.0 so that the reset by setLinear shows.
    c.opacity = 0.25;
    c.setLinear(200, 100, 50);
    EXPECT_EQ(c.opacity, 1.0);
    EXPECT_EQ(entry(c, 0), (std::array<int, 4>{0, 0, 0, 255}));
    // Entries round to nearest: 100 / 255 * 50 is 19.6 and gives 20, where truncation would give
    // 19.
    EXPECT_EQ(entry(c, 100), (std::array<int, 4>{78, 39, 20, 255}));
    EXPECT_EQ(entry(c, 255), (std::array<int, 4>{200, 100, 50, 255}));
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(entry(c, k)[0], int(std::floor(k / 255.0 * 200 + 0.5))) << k;
}

TEST(ColorTest, PerceptualWhiteAtNeutralContrastGivesKnownEntries)
{
    CColor c;
    c.setPerceptual(255, 255, 255, 0.5, 0.75, 0.0);
    EXPECT_EQ(c.opacity, 0.75);
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(entry(c, k), (std::array<int, 4>{11, 11, 11, 255})) << k;
    EXPECT_EQ(entry(c, 9), (std::array<int, 4>{13, 13, 13, 255}));
    EXPECT_EQ(entry(c, 128), (std::array<int, 4>{119, 119, 119, 255}));
    EXPECT_EQ(entry(c, 255), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(ColorTest, PerceptualFullContrastMakesEveryEntryTheFullColour)
{
    CColor c;
    c.setPerceptual(30, 160, 90, 1.0, 1.0, 0.0);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(c.ramp()[k], c.ramp()[255]) << k;
}

TEST(ColorTest, BrightnessAboveWhiteClampsInsteadOfWrapping)
{
    CColor c;
    c.setPerceptual(250, 250, 250, 0.5, 1.0, 40.0);
    EXPECT_EQ(entry(c, 255), (std::array<int, 4>{255, 255, 255, 255}));
    for (int k = 1; k < 256; ++k)
        EXPECT_GE(entry(c, k)[0], entry(c, k - 1)[0]) << k; // no wrap to dark
}

TEST(ColorTest, LabConversionRoundTripsAndMatchesKnownValues)
{
    // sRGB red in CIELAB (D65): about (53.24, 80.09, 67.20).
    const double red[3] = {255, 0, 0};
    double lab[3];
    zun::rgbToLab(red, lab);
    EXPECT_NEAR(lab[0], 53.24, 0.05);
    EXPECT_NEAR(lab[1], 80.09, 0.1);
    EXPECT_NEAR(lab[2], 67.20, 0.1);
    // Channels run from 0 to 255 here, not 0 to 1, so the 0.1 tolerance below is well under one
    // channel step.
    const double samples[][3] = {{0, 0, 0}, {12, 200, 77}, {255, 255, 255}, {90, 10, 240}};
    for (const auto& rgb : samples)
    {
        double back[3];
        zun::rgbToLab(rgb, lab);
        zun::labToRgb(lab, back);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back[c], rgb[c], 0.1);
    }
}

struct HueCase
{
    double hue;
    double rgb[3];
};

class HueTest : public ::testing::TestWithParam<HueCase>
{
};

TEST_P(HueTest, SectorsGiveSaturatedColours)
{
    double rgb[3];
    zun::hueToRgb(GetParam().hue, rgb);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(rgb[c], GetParam().rgb[c]) << c;
}

// Hue counts in turns, and six times the hue gives the sector: 0.25 is 1.5, halfway through the
// second, so red has dropped to 0.5 with green full. Values outside 0 to 1 give red and don't
// wrap; wrapped, -0.3 and 1.7 would both be 0.7, a blue.
const HueCase kHues[] = {
    {0.0, {1, 0, 0}}, {1.0, {1, 0, 0}},        {0.5, {0, 1, 1}},    {-0.3, {1, 0, 0}},
    {1.7, {1, 0, 0}}, {1.0 / 12, {1, 0.5, 0}}, {0.25, {0.5, 1, 0}}, {0.75, {0.5, 0, 1}},
};
INSTANTIATE_TEST_SUITE_P(Hues, HueTest, ::testing::ValuesIn(kHues));

TEST(ColorTest, EverySetterAdvancesTheCounterOnceAndReadDoesNot)
{
    CColor c;
    EXPECT_EQ(c.changeCount(), 0u);
    c.setLinear(1, 2, 3);
    EXPECT_EQ(c.changeCount(), 1u);
    c.setPerceptual(1, 2, 3, 0.5, 1, 0);
    EXPECT_EQ(c.changeCount(), 2u);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(c.write(out), nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    zun::CMemoryReader in(bytes.data(), bytes.size());
    ASSERT_EQ(c.read(in), nullptr);
    // Code that watches the counter won't notice a colour replaced by read.
    EXPECT_EQ(c.changeCount(), 2u);
}

TEST(ColorTest, StreamRoundTripKeepsOpacityAndEveryChannel)
{
    CColor c;
    c.setPerceptual(17, 130, 240, 0.3, 0.6, 5.0);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(c.write(out), nullptr);
    ASSERT_EQ(out.getSize(), CColor::kStreamBytes);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    // Planes: red of every entry first.
    EXPECT_EQ(bytes.data()[8 + 255], entry(c, 255)[0]);
    // The opacity takes the first 8 bytes and each plane 256, so green starts at 264 and its last
    // entry is at 519.
    EXPECT_EQ(bytes.data()[8 + 256 + 255], entry(c, 255)[1]);
    zun::CMemoryReader in(bytes.data(), bytes.size());
    CColor back;
    ASSERT_EQ(back.read(in), nullptr);
    EXPECT_EQ(back.opacity, 0.6);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(back.ramp()[k], c.ramp()[k]) << k;
}

TEST(ColorTest, TruncatedStreamKeepsTheRampButTakesTheOpacity)
{
    CColor source;
    source.setLinear(10, 20, 30);
    // Must follow setLinear, which sets the opacity back to 1.0.
    source.opacity = 0.5;
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(source.write(out), nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);

    CColor c;
    c.setLinear(200, 100, 50);
    const uint32_t before = c.ramp()[200];
    // Holds the whole opacity but only 100 red bytes, so read fails after taking the opacity: a
    // failed read can leave the new opacity over the old ramp.
    zun::CMemoryReader in(bytes.data(), 8 + 100);
    const auto error = zuntest::takeError(c.read(in));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Premature end"), std::string::npos) << error.message;
    EXPECT_EQ(c.opacity, 0.5);
    EXPECT_EQ(c.ramp()[200], before);

    CColor empty;
    // Four bytes end inside the opacity, and the ramp of a colour never set stays null.
    zun::CMemoryReader tooShort(bytes.data(), 4);
    EXPECT_TRUE(zuntest::takeError(empty.read(tooShort)).failed);
    EXPECT_EQ(empty.ramp(), nullptr);
}

} // namespace
