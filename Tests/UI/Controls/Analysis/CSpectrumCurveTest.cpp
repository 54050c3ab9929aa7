// Channel combination and the unsmoothed curve, against closed forms of the
// levels each column must show.
#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// ---- Combining ----

struct ChannelSpec
{
    // The test derives the FFT length from this as 2 * (bins - 1), so 9 bins stand for 16 and 17
    // bins for 32.
    int bins;
    double sampleRate;
    // A disabled channel still gets a frame, so the channels after it keep their index.
    bool enabled;
};

// One row of the combination table. The channels become the curve's frames in order, and
// `included` together with `byMaximum` tells the test how to work out the expected bins.
struct CombineCase
{
    const char* name;
    std::vector<ChannelSpec> channels;
    uint32_t mode;             // of every frame; the first enabled one decides
    int flagSlots;             // hasFrame bytes when fewer than the frames, else -1
    std::vector<int> included; // channels that must take part, the reference first
    bool byMaximum;
};

// Channel c's bin k: distinct per channel and bin, so a wrong pick shows.
double channelValue(int c, int k)
{
    // For c = 1 and k = 2 this is 0.002 * (1 + 17 % 11) = 0.014. The result is at least 0.001, so
    // a maximum may start from 0 and the logarithm in the dB check stays well away from zero.
    return 0.001 * (c + 1) * (1 + (k * 7 + c * 3) % 11);
}

// Modes 1 and 3 expect the maximum, modes 0, 2 and 4 the mean. A frame takes part only if its bin
// count and its sample rate both equal those of the first enabled frame. FirstEnabledIsReference
// puts a disabled frame with a different shape in front, so code that took frame 0 as the
// reference would end up with 5 bins instead of 9.
const CombineCase kCombineCases[] = {
    {"TwoEqualMean", {{9, 48000, true}, {9, 48000, true}}, 0, -1, {0, 1}, false},
    {"AverageTypeMean", {{9, 48000, true}, {9, 48000, true}, {9, 48000, true}}, 2, -1, {0, 1, 2}, false},
    {"SigmaMean", {{9, 48000, true}, {9, 48000, true}}, 4, -1, {0, 1}, false},
    {"MaxTypeMaximum", {{9, 48000, true}, {9, 48000, true}, {9, 48000, true}}, 1, -1, {0, 1, 2}, true},
    {"RealTimeMaxMaximum", {{9, 48000, true}, {9, 48000, true}}, 3, -1, {0, 1}, true},
    {"OtherBinCountLeftOut", {{9, 48000, true}, {17, 48000, true}, {9, 48000, true}}, 0, -1, {0, 2}, false},
    {"OtherSampleRateLeftOut", {{9, 48000, true}, {9, 44100, true}}, 0, -1, {0}, false},
    {"OtherSampleRateLeftOutOfMaximum", {{9, 48000, true}, {9, 44100, true}}, 1, -1, {0}, true},
    {"DisabledLeftOut", {{9, 48000, true}, {9, 48000, false}, {9, 48000, true}}, 0, -1, {0, 2}, false},
    {"FirstEnabledIsReference",
     {{5, 44100, false}, {9, 48000, true}, {9, 48000, true}},
     0,
     -1,
     {1, 2},
     false},
    {"FlagsShorterThanFrames", {{9, 48000, true}, {9, 48000, true}, {9, 48000, true}}, 0, 2, {0, 1}, false},
    {"SingleChannel", {{9, 48000, true}}, 0, -1, {0}, false},
};

class SpectrumCombineTest : public testing::TestWithParam<CombineCase>
{
};

// Builds the frames of one case, combines them and recomputes each bin from `included`. Bin 0 of
// TwoEqualMean has 0.001 and 0.002 * 4 = 0.008, so the mean is 0.0045, where a maximum would give
// 0.008.
TEST_P(SpectrumCombineTest, MeanOrMaximumOfMatchingEnabledFrames)
{
    const CombineCase& c = GetParam();
    CSpectrumCurve curve;
    for (size_t i = 0; i < c.channels.size(); ++i)
    {
        const ChannelSpec& spec = c.channels[i];
        CAudioVizDataSpectrum& frame = addFrame(
            curve, spec.bins, spec.sampleRate, uint32_t(2 * (spec.bins - 1)),
            [&](int k) { return channelValue(int(i), k); }, spec.enabled, c.mode);
        // Span and window differ from channel to channel, so the checks below can tell which frame
        // the combined header was taken from.
        frame.span = 0.25 * (i + 1);
        frame.window = uint32_t(i + 1);
    }
    // Cuts the flag buffer down while the frames stay. A frame without a flag byte has to count as
    // disabled, and reading its flag would run past the buffer.
    if (c.flagSlots >= 0)
    {
        CByteBuffer flags(c.flagSlots);
        std::copy_n(curve.hasFrame.data(), c.flagSlots, flags.data());
        curve.hasFrame = flags;
    }
    curve.combineFrames();

    // The reference supplies the header fields and the bin count, so `included` must not be empty
    // and must name it first.
    const int ref = c.included.front();
    const ChannelSpec& spec = c.channels[size_t(ref)];
    ASSERT_NE(curve.combined, nullptr);
    EXPECT_EQ(curve.binCount, spec.bins);
    EXPECT_EQ(curve.sampleRate, spec.sampleRate);
    EXPECT_EQ(curve.combined->sampleRate, spec.sampleRate);
    EXPECT_EQ(curve.combined->fftLength, uint32_t(2 * (spec.bins - 1)));
    EXPECT_EQ(curve.combined->mode, c.mode);
    EXPECT_EQ(curve.combined->span, 0.25 * (ref + 1));
    EXPECT_EQ(curve.combined->window, uint32_t(ref + 1));
    // These counts are asserted rather than expected because the loop below indexes both arrays up
    // to spec.bins.
    ASSERT_EQ(curve.combined->bins.count(), spec.bins);
    ASSERT_EQ(curve.magnitudes.count(), spec.bins);
    for (int k = 0; k < spec.bins; ++k)
    {
        // Starting at 0 suits both the sum and the maximum, since no channel value is negative.
        double expected = 0;
        for (int ch : c.included)
            expected = c.byMaximum ? std::max(expected, channelValue(ch, k)) : expected + channelValue(ch, k);
        if (!c.byMaximum)
            expected /= double(c.included.size());
        EXPECT_NEAR(curve.magnitudes[k], expected, 1e-15) << "bin " << k;
        // Channels are combined as linear magnitudes and converted to dB afterwards; averaging dB
        // values would give a different result. The 1e-15 inside the logarithm keeps a zero
        // magnitude finite, at -300 dB.
        EXPECT_NEAR(curve.combined->bins[k], 20 * std::log10(expected + 1e-15), 1e-12) << "bin " << k;
    }
}

// The case name becomes part of the test name, so it has to be unique within the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SpectrumCombineTest, testing::ValuesIn(kCombineCases),
                         [](const testing::TestParamInfo<CombineCase>& info) { return info.param.name; });

// With no reference to be found, the combined frame still exists but is empty, and the bin count
// and sample rate read zero.
TEST(SpectrumCombine, NothingEnabledGivesNoBins)
{
    CSpectrumCurve curve;
    addFrame(
        curve, 9, 48000, 16, [](int) { return 1.0; }, false);
    addFrame(
        curve, 9, 48000, 16, [](int) { return 1.0; }, false);
    curve.combineFrames();
    ASSERT_NE(curve.combined, nullptr);
    EXPECT_EQ(curve.combined->bins.count(), 0);
    EXPECT_EQ(curve.binCount, 0);
    EXPECT_EQ(curve.sampleRate, 0.0);
}

// The first enabled frame remains the reference even when it is too short to draw. The usable
// 9-bin frame behind it does not step in, and the curve still reports the reference's own bin
// count and rate.
TEST(SpectrumCombine, OneBinReferenceGivesNoBins)
{
    CSpectrumCurve curve;
    addFrame(curve, 1, 48000, 0, [](int) { return 1.0; });
    addFrame(curve, 9, 48000, 16, [](int) { return 1.0; });
    curve.combineFrames();
    EXPECT_EQ(curve.combined->bins.count(), 0);
    EXPECT_EQ(curve.binCount, 1);
    EXPECT_EQ(curve.sampleRate, 48000.0);
}

// A combination replaces the last one whole, even when it has fewer bins.
TEST(SpectrumCombine, RecombiningFollowsTheFrames)
{
    CSpectrumCurve curve;
    addFrame(curve, 33, 48000, 64, [](int) { return 0.5; });
    curve.combineFrames();
    // Shrinks the frame from 33 bins to 5 and writes its values anew. A leftover size or a
    // leftover 0.5 from the first combination would fail the checks below.
    curve.frames[0].setBinCount(5);
    for (int k = 0; k < 5; ++k)
        curve.frames[0].bins[k] = 0.25;
    curve.combineFrames();
    ASSERT_EQ(curve.combined->bins.count(), 5);
    EXPECT_NEAR(curve.combined->bins[4], dB(0.25), 1e-12);
}

// ---- The curve without smoothing ----

constexpr double kTol = 1e-9;

// A constant spectrum is a horizontal line at its level plus the base level.
struct FlatCase
{
    uint32_t fft;
    bool aligned;
};

class SpectrumFlatTest : public testing::TestWithParam<FlatCase>
{
};

// Covers FFT sizes from 256 to 65536, so both wide and narrow columns, the loudest-bin choice and
// the interpolation, have to reproduce a constant exactly.
TEST_P(SpectrumFlatTest, ConstantSpectrumIsHorizontalLineAtItsLevel)
{
    const FlatCase c = GetParam();
    const double level = -42.5;
    CSpectrumCurve curve;
    addAnalysis(curve, c.fft, 48000, [&](int) { return magnitudeOf(level); });
    const Geometry g;
    place(curve, g);
    curve.align0db = c.aligned;
    curve.update();

    ASSERT_EQ(curve.pointCount, g.columns);
    // Rows count downwards: levelMax lies at `top` and levelMin at `bottom`. The base level is
    // added to the spectrum, so it is subtracted here along with the level, and a higher base
    // gives a smaller y.
    const double expectedY = g.top + (g.bottom - g.top) * (g.levelMax - level - baseLevel(c.fft, c.aligned)) /
                                         (g.levelMax - g.levelMin);
    for (int i = 0; i < curve.pointCount; ++i)
    {
        EXPECT_EQ(curve.points.data()[i].x, g.originX + i);
        ASSERT_NEAR(curve.points.data()[i].y, expectedY, kTol) << "column " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(FftSizes, SpectrumFlatTest,
                         testing::Values(FlatCase{256, false}, FlatCase{512, false}, FlatCase{1024, false},
                                         FlatCase{2048, false}, FlatCase{4096, false}, FlatCase{8192, false},
                                         FlatCase{16384, false}, FlatCase{32768, false},
                                         FlatCase{65536, false}, FlatCase{256, true}, FlatCase{8192, true},
                                         FlatCase{65536, true}));

TEST(SpectrumCurve, TiltTurnsAroundOneKilohertz)
{
    const double level = -30;
    CSpectrumCurve curve;
    addAnalysis(curve, 8192, 48000, [&](int) { return magnitudeOf(level); });
    // 7 octaves over 700 steps: column 300 is 1 kHz, column 400 is 2 kHz.
    place(curve, {.freqLeft = 125, .freqRight = 16000, .columns = 701});
    curve.slope = 4.5;
    curve.update();

    ASSERT_EQ(curve.pointCount, 701);
    const double base = baseLevel(8192, false);
    // At 1 kHz the tilt is zero, so only the level and the base remain.
    EXPECT_NEAR(rowLevel(curve, 300), level + base, kTol);
    // Column 400 is one octave higher, which shows that the slope is in dB per octave.
    EXPECT_NEAR(rowLevel(curve, 400) - rowLevel(curve, 300), 4.5, kTol);
    // Column 0, at 125 Hz, is three octaves below the pivot and so sits 3 * 4.5 = 13.5 dB lower.
    for (int i = 0; i < curve.pointCount; ++i)
        ASSERT_NEAR(rowLevel(curve, i), level + base + 4.5 * std::log2(columnFrequency(curve, i) / 1000),
                    kTol)
            << "column " << i;
}

// The tilt is cached: a changed slope or frame must not show the old one.
TEST(SpectrumCurve, TiltFollowsItsInputs)
{
    // Each step below changes one input and calls update() again on the same curve, so a cache
    // that misses that input shows the earlier tilt. The steps build on each other: the slope
    // stays at -3 to the end.
    CSpectrumCurve curve;
    addAnalysis(curve, 4096, 48000, [](int) { return 1.0; });
    place(curve, {.freqLeft = 125, .freqRight = 16000, .columns = 701});
    curve.slope = 3;
    curve.update();
    const double before = rowLevel(curve, 400);
    curve.slope = -3;
    curve.update();
    // Column 400 is one octave above the pivot, so it goes from +3 to -3 dB.
    EXPECT_NEAR(before - rowLevel(curve, 400), 6.0, kTol);
    curve.align0db = 1;
    curve.update();
    // A magnitude of 1 is 0 dB and column 300 has no tilt, which leaves the aligned base alone.
    EXPECT_NEAR(rowLevel(curve, 300), 3.01, kTol);
    curve.align0db = 0;
    curve.frames[0].fftLength = 16384; // the base follows the frame's FFT size
    curve.update();
    EXPECT_NEAR(rowLevel(curve, 300), baseLevel(16384, false), kTol);
    // Doubling the steps to 200 per octave moves 1 kHz to column 600 and 2 kHz to column 800. A
    // tilt kept from the 701-column layout would have the wrong spacing and length.
    place(curve, {.freqLeft = 125, .freqRight = 16000, .columns = 1401});
    curve.update();
    ASSERT_EQ(curve.pointCount, 1401);
    EXPECT_NEAR(rowLevel(curve, 800) - rowLevel(curve, 600), -3.0, kTol);
}

// Where columns are wider than bins, each bin belongs to exactly one column,
// which shows a single-bin tone at its full level.
TEST(SpectrumCurve, WideColumnsTakeTheLoudestBin)
{
    const int bins = 4097;
    const double floorLevel = -90;
    const double toneLevel = -6;
    CSpectrumCurve curve;
    addAnalysis(curve, 8192, 48000, [&](int) { return magnitudeOf(floorLevel); });
    place(curve, {.freqLeft = 20, .freqRight = 20000, .columns = 200});
    const double base = baseLevel(8192, false);

    // The columns span more than a bin from about 500 Hz up; the last one ends
    // near 20.3 kHz, bin 3474.
    for (int tone = 600; tone < 3400; tone += 37)
    {
        // Writing the frame's bins directly is enough, because update() combines the frames again.
        for (int k = 0; k < bins; ++k)
            curve.frames[0].bins[k] = magnitudeOf(k == tone ? toneLevel : floorLevel);
        curve.update();
        int atTone = 0;
        for (int i = 0; i < curve.pointCount; ++i)
        {
            const double level = rowLevel(curve, i) - base;
            // A column must show either the tone or the floor. A value in between would mean that
            // the bins were averaged or interpolated.
            if (std::fabs(level - toneLevel) < kTol)
                ++atTone;
            else
                ASSERT_NEAR(level, floorLevel, kTol) << "tone " << tone << " column " << i;
        }
        // Zero would mean that a bin fell between two columns, two that neighbouring columns share
        // one.
        ASSERT_EQ(atTone, 1) << "tone " << tone;
    }
}

// Where columns are narrower than bins they interpolate: through a dB-linear ramp
// the closed form of the blended cubic, p1 + d·(0.9t + 0.3t² - 0.2t³), which
// stays between the neighbouring bins.
TEST(SpectrumCurve, NarrowColumnsInterpolateBetweenNeighbours)
{
    const double sampleRate = 48000;
    const int bins = 513;
    const double slopePerBin = 0.25; // dB
    const auto ramp = [&](double k)
    {
        return -90 + slopePerBin * k;
    };
    CSpectrumCurve curve;
    addAnalysis(curve, 1024, sampleRate, [&](int k) { return magnitudeOf(ramp(k)); });
    // Neighbouring columns differ by about 0.33 percent in frequency, at most 7 Hz here, against
    // bins nearly 47 Hz apart. The whole curve is therefore interpolated.
    place(curve, {.freqLeft = 100, .freqRight = 2000, .columns = 900});
    curve.update();

    ASSERT_EQ(curve.pointCount, 900);
    const double base = baseLevel(1024, false);
    for (int i = 0; i < curve.pointCount; ++i)
    {
        // Bin positions scale with 2 * bins, not with the FFT length. At 1000 Hz p is 1000 * 1026
        // / 48000 = 21.375, so j = 21 and t = 0.375.
        const double p = columnFrequency(curve, i) * 2 * bins / sampleRate;
        const double j = std::floor(p);
        const double t = p - j;
        // For t = 0.375 the bracket is 0.3375 + 0.0422 - 0.0105 = 0.3691, so the level lies 0.0923
        // dB above ramp(21) = -84.75. At t = 1 the bracket is exactly 1, which makes the curve
        // meet the next bin without a step.
        const double expected = ramp(j) + slopePerBin * (0.9 * t + 0.3 * t * t - 0.2 * t * t * t);
        const double level = rowLevel(curve, i) - base;
        ASSERT_NEAR(level, expected, kTol) << "column " << i;
        ASSERT_GE(level, ramp(j) - kTol);
        ASSERT_LE(level, ramp(j + 1) + kTol);
    }
}

// A tone between narrow columns: the interpolation passes its level at its bin
// and never rises above it.
TEST(SpectrumCurve, NarrowColumnsDoNotOvershootATone)
{
    const double sampleRate = 48000;
    const int bins = 513;
    const int tone = 12;
    CSpectrumCurve curve;
    addAnalysis(curve, 1024, sampleRate, [&](int k) { return magnitudeOf(k == tone ? -10.0 : -80.0); });
    // 11 columns per bin around the tone; the tone's bin falls on column 500.
    const double toneFreq = tone * sampleRate / (2 * bins);
    const double ratio = std::pow(2.0, 1.0 / 400);
    // The grid has 400 columns per octave. 500 steps below the tone and 499 above it make the 999
    // steps between 1000 columns, which puts the tone on column 500.
    place(curve, {.freqLeft = toneFreq / std::pow(ratio, 500),
                  .freqRight = toneFreq * std::pow(ratio, 499),
                  .columns = 1000});
    curve.update();

    ASSERT_EQ(curve.pointCount, 1000);
    const double base = baseLevel(1024, false);
    double highest = -1e9;
    for (int i = 0; i < curve.pointCount; ++i)
        highest = std::max(highest, rowLevel(curve, i) - base);
    // std::pow rounds the edges, so column 500 may lie a hair beside the bin; hence a wider
    // tolerance than kTol.
    EXPECT_NEAR(rowLevel(curve, 500) - base, -10.0, 1e-6);
    EXPECT_LE(highest, -10.0 + 1e-6);
}

// Nyquist is 4000 Hz here while the columns run on to 20 kHz, so the curve has to stop early
// instead of reading past the last bin or drawing filler.
TEST(SpectrumCurve, NoColumnBeyondNyquist)
{
    const double sampleRate = 8000;
    CSpectrumCurve curve;
    addAnalysis(curve, 2048, sampleRate, [](int) { return 0.1; });
    place(curve, {.freqLeft = 20, .freqRight = 20000, .columns = 500});
    curve.update();

    // Counts the columns strictly below Nyquist: column 382 is near 3959 Hz and column 383 near
    // 4014 Hz, so 383 points are expected.
    int below = 0;
    while (below < 500 && columnFrequency(curve, below) < sampleRate / 2)
        ++below;
    EXPECT_EQ(curve.pointCount, below);
}

// The frame and geometry an empty curve comes from.
struct EmptyCase
{
    const char* name;
    // Designated initializers set only the fields under test; the others keep the defaults of
    // Geometry.
    Geometry geometry;
    int bins;
    double sampleRate;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row spoils one input. NaN fails ordered comparisons, so a plain "edge <= 0" check would let
// it through. In EdgeRatioOverflows both edges are finite, yet 1e300 / 1e-300 overflows to
// infinity, so checking the edges one by one is not enough.
const EmptyCase kEmptyCases[] = {
    {"LeftEdgeAboveNyquist", {.freqLeft = 24001, .freqRight = 30000}, 1025, 48000},
    {"LeftEdgeZero", {.freqLeft = 0}, 1025, 48000},
    {"LeftEdgeNaN", {.freqLeft = kNaN}, 1025, 48000},
    {"RightEdgeNotAboveLeft", {.freqLeft = 1000, .freqRight = 1000}, 1025, 48000},
    {"RightEdgeInfinite", {.freqRight = kInf}, 1025, 48000},
    {"EdgeRatioOverflows", {.freqLeft = 1e-300, .freqRight = 1e300}, 1025, 48000},
    {"OneColumn", {.columns = 1}, 1025, 48000},
    {"OneBin", {}, 1, 48000},
    {"SampleRateZero", {}, 1025, 0},
    {"SampleRateNaN", {}, 1025, kNaN},
    {"SampleRateInfinite", {}, 1025, kInf},
};

class SpectrumEmptyTest : public testing::TestWithParam<EmptyCase>
{
};

TEST_P(SpectrumEmptyTest, NoPoints)
{
    const EmptyCase& c = GetParam();
    // Smoothing on and off are both tried, since neither may produce points from a rejected input.
    for (int smoothing : {0, 4})
    {
        CSpectrumCurve curve;
        addFrame(curve, c.bins, c.sampleRate, 2048, [](int) { return 1.0; });
        place(curve, c.geometry);
        curve.smoothing = smoothing;
        // Mode 2 centres the curve on its mean row, and a mean over no points would divide by
        // zero.
        curve.offsetMode = 2;
        curve.update();
        EXPECT_EQ(curve.pointCount, 0) << "smoothing " << smoothing;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumEmptyTest, testing::ValuesIn(kEmptyCases),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

// A curve computed before keeps nothing of its points once its inputs give none.
TEST(SpectrumCurve, EmptyAfterPoints)
{
    CSpectrumCurve curve;
    addAnalysis(curve, 2048, 48000, [](int) { return 1.0; });
    place(curve, {});
    curve.update();
    ASSERT_GT(curve.pointCount, 0);
    // Clears the only frame's flag, which leaves the next update() without a reference.
    curve.hasFrame.data()[0] = 0;
    curve.update();
    EXPECT_EQ(curve.pointCount, 0);
}

// ---- Level offsets ----

struct OffsetCase
{
    // 1 moves the highest point to the top edge, 2 moves the mean row to mid-height, and other
    // values, such as 7 in the cases below, leave the curve where it is.
    int mode;
    // In dB; a positive shift moves the curve up. It is applied after the placement by mode.
    double gainShift;
};

class SpectrumOffsetTest : public testing::TestWithParam<OffsetCase>
{
};

// A shaped spectrum (a tone over a sloping floor), placed as the mode says and
// moved by the gain shift; its shape is untouched.
TEST_P(SpectrumOffsetTest, PlacesTheCurve)
{
    const OffsetCase c = GetParam();
    // Both curves get the same spectrum and geometry, so they differ in the offset settings alone.
    const auto fill = [](CSpectrumCurve& curve)
    {
        addAnalysis(curve, 4096, 44100,
                    [](int k) { return magnitudeOf(k == 300 ? -20.0 : -70.0 - 10 * std::log10(1.0 + k)); });
        place(curve, {.freqLeft = 30, .freqRight = 18000, .columns = 640});
    };
    CSpectrumCurve plain;
    fill(plain);
    plain.update();
    CSpectrumCurve shifted;
    fill(shifted);
    shifted.offsetMode = c.mode;
    shifted.gainShift = c.gainShift;
    shifted.update();

    ASSERT_EQ(shifted.pointCount, plain.pointCount);
    const int n = plain.pointCount;
    const double perDb = (shifted.bottom - shifted.top) / (shifted.levelMax - shifted.levelMin);
    // The highest level has the smallest y, hence the minimum.
    double top = 1e300;
    double sum = 0;
    double plainTop = 1e300;
    double plainSum = 0;
    for (int i = 0; i < n; ++i)
    {
        top = std::min(top, shifted.points.data()[i].y);
        sum += shifted.points.data()[i].y;
        plainTop = std::min(plainTop, plain.points.data()[i].y);
        plainSum += plain.points.data()[i].y;
    }
    const double gainRows = -c.gainShift * perDb;
    double expectedShift = gainRows;
    // The gain shift comes on top of the alignment, so with 9 dB the peak ends above the top edge
    // and is not clamped to it.
    if (c.mode == 1)
    {
        EXPECT_NEAR(top, shifted.top + gainRows, kTol);
        expectedShift += shifted.top - plainTop;
    }
    else if (c.mode == 2)
    {
        EXPECT_NEAR(sum / n, shifted.top + (shifted.bottom - shifted.top) / 2 + gainRows, kTol);
        expectedShift += shifted.top + (shifted.bottom - shifted.top) / 2 - plainSum / n;
    }
    // Compares column by column, because a matching peak or mean alone would not reveal a changed
    // shape.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(shifted.points.data()[i].y, plain.points.data()[i].y + expectedShift, kTol)
            << "column " << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, SpectrumOffsetTest,
                         testing::Values(OffsetCase{0, 6}, OffsetCase{0, -12.5}, OffsetCase{1, 0},
                                         OffsetCase{1, 9}, OffsetCase{2, 0}, OffsetCase{2, -4},
                                         OffsetCase{7, 3}));

// ---- Short frames and out-of-range settings ----

// Two bins: the interpolation's value before the first is the first, which for
// [a, b] gives a + (b - a)·(0.25t + 2.25t² - 1.5t³) at bin position t.
TEST(SpectrumCurveMends, TwoBinFrameInterpolates)
{
    const double a = -40;
    const double b = -20;
    const double sampleRate = 1000;
    CSpectrumCurve curve;
    addFrame(curve, 2, sampleRate, 2, [&](int k) { return magnitudeOf(k == 0 ? a : b); });
    // The right edge of 240 Hz is t = 240 * 4 / 1000 = 0.96, so the columns stay between the two
    // bins.
    place(curve, {.freqLeft = 10, .freqRight = 240, .columns = 300});
    curve.update();

    // Keeps the loop below from passing with hardly a point to check.
    ASSERT_GT(curve.pointCount, 100);
    const double base = baseLevel(2, false);
    for (int i = 0; i < curve.pointCount; ++i)
    {
        const double t = columnFrequency(curve, i) * 2 * 2 / sampleRate;
        ASSERT_LT(t, 1.0);
        // At t = 0.5 the bracket is 0.125 + 0.5625 - 0.1875 = 0.5, giving -30 dB, halfway between
        // the bins.
        const double expected = a + (b - a) * (0.25 * t + 2.25 * t * t - 1.5 * t * t * t);
        ASSERT_NEAR(rowLevel(curve, i) - base, expected, kTol) << "column " << i;
    }
}

// Smoothing indices outside the table smooth nothing.
TEST(SpectrumCurveMends, SmoothingOutsideTheTableIsOff)
{
    const auto fill = [](CSpectrumCurve& curve, int smoothing)
    {
        // The levels swing 20 dB around -60, so smoothing applied by mistake would change the
        // points; a flat spectrum would hide it.
        addAnalysis(curve, 2048, 48000, [](int k) { return magnitudeOf(-60 + 20 * std::sin(k * 0.05)); });
        place(curve, {});
        curve.smoothing = smoothing;
        curve.update();
    };
    CSpectrumCurve off;
    fill(off, 0);
    ASSERT_GT(off.pointCount, 0);
    // Covers the index just past the table, a negative one, a far one and the smallest int32,
    // which cannot be negated without overflow.
    for (int smoothing : {16, -1, 1000, std::numeric_limits<int32_t>::min()})
    {
        CSpectrumCurve curve;
        fill(curve, smoothing);
        ASSERT_EQ(curve.pointCount, off.pointCount) << smoothing;
        // Exact equality is intended: an index outside the table has to give the very same values
        // as index 0.
        for (int i = 0; i < off.pointCount; ++i)
            ASSERT_EQ(curve.points.data()[i].y, off.points.data()[i].y) << smoothing << " column " << i;
    }
}

// Equal level limits: rows are bottom - top per dB in both the mapping and the
// gain shift, so every point stays finite.
TEST(SpectrumCurveMends, EqualLevelLimits)
{
    const double level = -12;
    for (int mode : {0, 1, 2})
    {
        CSpectrumCurve curve;
        addAnalysis(curve, 2048, 48000, [&](int) { return magnitudeOf(level); });
        // levelMax - levelMin is zero here, and dividing by it would give infinities or NaN. The
        // range counts as 1 dB instead, so one dB spans 110 - 10 = 100 rows.
        place(curve, {.levelMin = -20, .levelMax = -20, .top = 10, .bottom = 110});
        curve.gainShift = 0.5;
        curve.offsetMode = mode;
        curve.update();
        ASSERT_GT(curve.pointCount, 0);
        const double rows = 100;
        // 10 + 100 * (-20 + 12) - 50 = -840, far above the top edge and still unclamped. There is
        // no base term, so the test relies on the base being zero for this 2048-point frame.
        double expected = 10 + rows * (-20 - level) - 0.5 * rows;
        // Both alignments cancel the level: mode 1 gives 10 - 50 = -40 and mode 2 gives 10 + 50 -
        // 50 = 10.
        if (mode == 1)
            expected = 10 - 0.5 * rows;
        if (mode == 2)
            expected = 10 + rows / 2 - 0.5 * rows;
        for (int i = 0; i < curve.pointCount; ++i)
        {
            ASSERT_TRUE(std::isfinite(curve.points.data()[i].y));
            ASSERT_NEAR(curve.points.data()[i].y, expected, 1e-7) << "mode " << mode << " column " << i;
        }
    }
}

// A frame without an FFT size (a damaged stored spectrum) gets no base level
// rather than minus infinity.
TEST(SpectrumCurveMends, NoFftSizeKeepsLevels)
{
    CSpectrumCurve curve;
    // The 0 is the FFT length; a base computed from its logarithm would be minus infinity and
    // would take every point with it.
    addFrame(curve, 1025, 48000, 0, [](int) { return magnitudeOf(-50); });
    place(curve, {});
    curve.update();
    ASSERT_GT(curve.pointCount, 0);
    for (int i = 0; i < curve.pointCount; ++i)
        ASSERT_NEAR(rowLevel(curve, i), -50, kTol);
}

} // namespace
