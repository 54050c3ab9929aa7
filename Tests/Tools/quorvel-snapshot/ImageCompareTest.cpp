// Snapshots against goldens: the tolerance on synthetic images (levels per
// channel, the share of pixels off, sizes), the difference picture, and the
// files a mismatch leaves for review.
#include "CImageCompare.h"
#include "CPngFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace zun::snapshot;
using snapshottest::TempFolder;

namespace
{

// Seeded colours with black and white pixels among them, so that a change can
// leave a channel's range only where the test means it to.
CImage synthetic(int width, int height)
{
    CImage image;
    image.name = "synthetic";
    image.width = width;
    image.height = height;
    uint32_t state = 0x1234u;
    for (int i = 0; i < width * height; ++i)
    {
        // The unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // two calls with the same size give equal images.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits are taken because the low bits of such a generator repeat after short
        // periods.
        uint32_t rgb = state >> 8;
        // Index 0 is always black, and a common multiple such as 323 is black too, as this branch
        // comes before the white one.
        if (i % 17 == 0)
            rgb = 0;
        else if (i % 19 == 0)
            rgb = 0xFFFFFF;
        image.pixels.push_back(0xFF000000u | rgb);
    }
    return image;
}

// Moves one channel (shift 16 red, 8 green, 0 blue) by exactly delta levels
// (0-255), up or, where that would leave the range, down.
void shiftChannel(uint32_t& pixel, int shift, int delta)
{
    int v = int(pixel >> shift & 0xFFu);
    // A channel at 250 moved by 7 becomes 243, since 257 would not fit. A delta of up to 128
    // cannot leave the range either way: going down happens only when v is above 255 - delta.
    v = v + delta <= 255 ? v + delta : v - delta;
    // The channel's bits are cleared before the new value is put in, so the other channels and
    // alpha stay as they were.
    pixel = (pixel & ~(0xFFu << shift)) | uint32_t(v) << shift;
}

struct CompareCase
{
    const char* name;
    int width, height; // of the golden; the actual starts as a copy
    // Applied in place to a copy of the golden; it may also change the size.
    std::function<void(CImage&)> change;
    bool matches;
    // Expected count of pixels beyond the tolerance, which may be above zero in a case that still
    // matches.
    size_t offPixels;
    // Expected largest difference of a single channel, counted even when it lies within the
    // tolerance.
    int worstChannel;
};

class ImageCompareTest : public testing::TestWithParam<CompareCase>
{
};

// The default tolerance: 6 levels, 0.01 % of the pixels (1 of 10000).
TEST_P(ImageCompareTest, Tolerance)
{
    const CompareCase& c = GetParam();
    const CImage golden = synthetic(c.width, c.height);
    CImage actual = golden;
    c.change(actual);
    const CImageDifference d = compareImages(golden, actual);
    EXPECT_EQ(d.matches(), c.matches);
    EXPECT_EQ(d.offPixels, c.offPixels);
    EXPECT_EQ(d.worstChannel, c.worstChannel);
    // Images of different sizes have no pixel-by-pixel picture, so the checks below would fail on
    // the empty one.
    if (!d.sameSize)
    {
        EXPECT_TRUE(d.picture.pixels.empty());
        return;
    }
    // The picture marks exactly the pixels off, in red.
    ASSERT_EQ(d.picture.pixels.size(), golden.pixels.size());
    size_t red = 0;
    for (uint32_t p : d.picture.pixels)
        red += p == 0xFFFF0000u;
    EXPECT_EQ(red, d.offPixels);
}

const CompareCase kCompareCases[] = {
    {"Identical", 200, 50, [](CImage&) {}, true, 0, 0},
    {"EveryPixelWithinTheLevels", 200, 50,
     [](CImage& a)
     {
         // All channels move by exactly 6, which shows that the limit is inclusive: no pixel
         // counts as off, yet the worst channel is 6.
         for (uint32_t& p : a.pixels)
             for (const int shift : {16, 8, 0})
                 shiftChannel(p, shift, 6);
     },
     true, 0, 6},
    // 10 x 10: 0.01 % allows no pixel off.
    {"OneChannelOffByMore", 10, 10, [](CImage& a) { shiftChannel(a.pixels[41], 8, 7); }, false, 1, 7},
    {"AllowedShareOfPixelsFarOff", 200, 50, [](CImage& a) { shiftChannel(a.pixels[9999], 0, 100); }, true, 1,
     100},
    {"TooManyPixelsOff", 200, 50,
     [](CImage& a)
     {
         // Two pixels exceed 6 levels where 10000 pixels allow one. The worst channel is the
         // larger of 8 and 7.
         shiftChannel(a.pixels[3], 8, 8);
         shiftChannel(a.pixels[5000], 16, 7);
     },
     false, 2, 8},
    {"SizeMismatchWithTheSamePixelCount", 200, 50,
     [](CImage& a)
     {
         // The pixel data keeps its 10000 entries, so comparing only the number of pixels would
         // miss this mismatch.
         a.width = 50;
         a.height = 200;
     },
     false, 0, 0},
    {"SizeMismatch", 200, 50, [](CImage& a) { a = synthetic(201, 50); }, false, 0, 0},
};

// The case's name becomes the last part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ImageCompareTest, testing::ValuesIn(kCompareCases),
                         [](const testing::TestParamInfo<CompareCase>& info) { return info.param.name; });

// A plain test outside the parameterised suite, which is registered with the prefix "Cases/".
TEST(ImageCompareTest, ToleranceIsTheCallers)
{
    const CImage golden = synthetic(10, 10);
    CImage actual = golden;
    shiftChannel(actual.pixels[0], 0, 3);
    shiftChannel(actual.pixels[1], 8, 3);
    // Both changed pixels differ by exactly 3, so a limit of 3 accepts them even with no share of
    // pixels allowed off.
    EXPECT_TRUE(compareImages(golden, actual, CTolerance{.channelLevels = 3, .offShare = 0.0}).matches());
    EXPECT_FALSE(compareImages(golden, actual, CTolerance{.channelLevels = 2, .offShare = 0.0}).matches());
    // The share is a fraction, not a percentage: 0.02 of 100 pixels allows exactly the two that
    // are off.
    EXPECT_TRUE(compareImages(golden, actual, CTolerance{.channelLevels = 2, .offShare = 0.02}).matches());
}

TEST(PngFileTest, ReadsWhatItWrites)
{
    TempFolder out;
    ASSERT_FALSE(out.path.empty());
    CImage image = synthetic(31, 7);
    image.pixels[3] &= 0x00FFFFFFu; // alpha is not stored: read back opaque
    ASSERT_EQ(writePng(out.path + "/a.png", image), "");
    CImage read;
    ASSERT_EQ(readPng(out.path + "/a.png", read), "");
    EXPECT_EQ(read.width, 31);
    EXPECT_EQ(read.height, 7);
    // Alpha is restored so that whole pixels can be compared, which also checks that pixel 3 came
    // back opaque.
    image.pixels[3] |= 0xFF000000u;
    EXPECT_TRUE(read.pixels == image.pixels);
}

TEST(PngFileTest, NotAPngFailsAndLeavesTheImage)
{
    TempFolder out;
    ASSERT_FALSE(out.path.empty());
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(out.path + "/bad.png") << "not a png at all";
    CImage image = synthetic(2, 2);
    const CImage before = image;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(readPng(out.path + "/bad.png", image).rfind("cannot read '" + out.path + "/bad.png'", 0), 0u);
    EXPECT_EQ(readPng(out.path + "/none.png", image).rfind("cannot read", 0), 0u);
    EXPECT_TRUE(image.pixels == before.pixels);
}

// A golden folder and a build folder, as the golden tests use them.
class GoldenCheckTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without its golden.
    void SetUp() override
    {
        ASSERT_FALSE(goldens.path.empty());
        ASSERT_FALSE(out.path.empty());
        ASSERT_EQ(writePng(goldens.path + "/w.png", golden), "");
    }
    // Two separate folders, so that a test can tell whether a check wrote anything beside the
    // golden.
    TempFolder goldens, out;
    const CImage golden = synthetic(200, 50);
};

TEST_F(GoldenCheckTest, MatchLeavesNoDifferenceImage)
{
    CImage actual = golden;
    // A change of 4 levels is a real difference but within the default 6, so the check must pass
    // without needing identical images.
    shiftChannel(actual.pixels[5], 0, 4);
    EXPECT_EQ(checkGolden(goldens.path, out.path, "w.png", actual), "");
    EXPECT_FALSE(std::filesystem::exists(out.path + "/w.diff.png"));
}

TEST_F(GoldenCheckTest, MismatchSaysHowMuchAndWhereTheImagesAre)
{
    CImage actual = golden;
    // Flipping bit 6 of red changes it by exactly 64, up or down, without touching another
    // channel. Three pixels of 10000 give the 0.030 % in the message.
    for (const size_t i : {0u, 10u, 20u})
        actual.pixels[i] = golden.pixels[i] ^ 0x00400000u;
    const std::string message = checkGolden(goldens.path, out.path, "w.png", actual);
    EXPECT_EQ(message, "w.png: 3 of 10000 pixels (0.030 %) differ from the golden " + goldens.path +
                           "/w.png by more than 6 levels (at most 1 may); the worst channel differs by 64. "
                           "Actual image " +
                           out.path + "/w.png, difference image " + out.path + "/w.diff.png");
    CImage picture;
    ASSERT_EQ(readPng(out.path + "/w.diff.png", picture), "");
    // Pixels read from a file are opaque, so equality also requires the computed picture to be
    // opaque.
    EXPECT_TRUE(picture.pixels == compareImages(golden, actual).picture.pixels);
    // Nothing is written beside the golden.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(goldens.path), {}), 1);
}

TEST_F(GoldenCheckTest, SizeMismatchNamesBothSizes)
{
    // The full text is compared, so this message must end after the sizes, with no mention of a
    // difference image.
    const std::string message = checkGolden(goldens.path, out.path, "w.png", synthetic(50, 20));
    EXPECT_EQ(message, "w.png: the actual image " + out.path + "/w.png is 50 x 20, the golden " +
                           goldens.path + "/w.png 200 x 50");
}

TEST_F(GoldenCheckTest, MissingGoldenPointsToUpdate)
{
    // The image itself equals the stored golden; only the name is absent from the folder, so the
    // failure comes from the lookup and not from the pixels.
    const std::string message = checkGolden(goldens.path, out.path, "new.png", golden);
    EXPECT_EQ(message.rfind("new.png: no golden image (cannot read '" + goldens.path + "/new.png'", 0), 0u)
        << message;
    EXPECT_NE(message.find("--update"), std::string::npos);
}

} // namespace
