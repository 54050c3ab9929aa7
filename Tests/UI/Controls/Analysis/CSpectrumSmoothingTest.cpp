// Fractional-octave smoothing, held against a plain long-double implementation
// written here from the description, bin by bin and position by position.
#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

using real = long double;

struct Width
{
    real octaves;
    real spread;
};

// Index 1..15.
const Width kWidths[] = {
    {1.0L / 6, 1.0L},  {1.0L / 5, 1.0L},  {1.0L / 4, 1.0L},  {1.0L / 3, 1.01L}, {1.0L / 2, 1.04L},
    {2.0L / 3, 1.06L}, {3.0L / 4, 1.09L}, {1.0L, 1.13L},     {1.5L, 1.19L},     {2.0L, 1.22L},
    {2.5L, 1.27L},     {1.0L / 9, 1.0L},  {1.0L / 12, 1.0L}, {1.0L / 24, 1.0L}, {1.0L / 48, 1.0L},
};

real sgn(real x)
{
    return x >= 0 ? 1 : -1;
}

// The blended cubic at position p of v.
real refInterpolate(const std::vector<real>& v, real p)
{
    const int n = int(v.size());
    const int j = int(std::floor(p));
    const real t = p - j;
    const real p1 = v[size_t(j)];
    const real p0 = j == 0 ? v[0] : v[size_t(j - 1)];
    const real p2 = j + 1 < n ? v[size_t(j + 1)] : v[size_t(j)];
    const real p3 = j + 2 < n ? v[size_t(j + 2)] : p2;
    const real d0 = p1 - p0;
    const real d1 = p2 - p1;
    const real d2 = p3 - p2;
    const real a1 = 0.3L * d0 + 0.5L * d1;
    const real a2 = 0.5L * d1 + 0.3L * d2;
    const real m1 = std::min({std::fabs(d0), std::fabs(d1), std::fabs(p2 - p0) / 4}) * (sgn(d0) + sgn(d1));
    const real m2 = std::min({std::fabs(d1), std::fabs(d2), std::fabs(p3 - p1) / 4}) * (sgn(d1) + sgn(d2));
    const auto h = [&](real s1, real s2)
    {
        return p1 + s1 * t + (3 * d1 - 2 * s1 - s2) * t * t + (s1 + s2 - 2 * d1) * t * t * t;
    };
    return (h(a1, a2) + h(m1, m2)) / 2;
}

struct Reference
{
    std::vector<real> smoothed;
    real perOctave;
};

Reference refSmooth(const std::vector<double>& magnitudes, real sampleRate, real freqLeft, real freqRight,
                    int index)
{
    const real pi = std::acos(real(-1));
    const int n = int(magnitudes.size());
    std::vector<real> linear(magnitudes.begin(), magnitudes.end());
    std::vector<real> levels;
    for (real m : linear)
        levels.push_back(20 * std::log10(std::fabs(m) + 1e-15L));
    const real w = kWidths[index - 1].octaves;
    const real u = kWidths[index - 1].spread;
    const real octaves = std::log2(freqRight / freqLeft);
    const int count = int(std::ceil(16 * octaves / std::sqrt(w) + 1));
    const real q = (count - 1) / octaves;
    const real b = 2 * real(n) / sampleRate;

    real beyond = 0;
    if (n >= 8)
    {
        real last = 0;
        real before = 0;
        for (int k = n - 4; k < n; ++k)
            last += linear[size_t(k)];
        for (int k = n - 8; k < n - 4; ++k)
            before += linear[size_t(k)];
        beyond = (2 * last - before) / 4;
    }

    Reference ref{{}, q};
    for (int j = 0; j < count; ++j)
    {
        const real c = freqLeft * b * std::pow(real(2), j / q);
        const real lo = c * std::pow(real(2), -1.5L * w);
        const real hi = c + (c - lo) * u;
        const real width = hi - lo;
        const real first = std::ceil(lo);
        if (first >= n)
        {
            ref.smoothed.push_back(-300);
            continue;
        }
        real last = std::floor(hi);
        if (last < first)
            last = first;
        if (last > n - 1)
            last = n - 1;

        real bins = 0;
        if (width > 5)
        {
            real sum = 0;
            real weights = 0;
            for (real k = first; k <= last; ++k)
            {
                const real g = 0.5L - 0.5L * std::cos(2 * pi * (k - lo) / width);
                sum += g * linear[size_t(k)];
                weights += g;
            }
            if (n >= 8)
            {
                for (real k = n; k <= std::floor(hi); ++k)
                {
                    const real g = 0.5L - 0.5L * std::cos(2 * pi * (k - lo) / width);
                    sum += g * beyond;
                    weights += g;
                }
            }
            bins = 20 * std::log10(std::fabs(sum / (1e-300L + weights)) + 1e-15L);
        }
        real curve = 0;
        if (width < 10)
        {
            real sum = 0;
            real weights = 0;
            for (int m = 0;; ++m)
            {
                const real t = lo + m * width / 12;
                if (!(t < hi) || std::floor(t) >= n)
                    break;
                const real h = 0.5L - 0.5L * std::cos(m * pi / 6);
                sum += h * refInterpolate(levels, t);
                weights += h;
            }
            curve = sum / (1e-300L + weights);
        }
        ref.smoothed.push_back(width >= 10  ? bins
                               : width <= 5 ? curve
                                            : curve * (2 - width / 5) + bins * (width / 5 - 1));
    }
    return ref;
}

struct SmoothCase
{
    const char* name;
    int bins;
    double sampleRate;
    double freqLeft;
    double freqRight;
};

// Beyond Nyquist on purpose in most: the windows then reach past the last bin.
const SmoothCase kSmoothCases[] = {
    {"Fft8192", 4097, 48000, 20, 20000},   {"Fft1024PastNyquist", 513, 44100, 30, 30000},
    {"Fft256Wide", 129, 96000, 10, 60000}, {"EightBins", 8, 48000, 100, 30000},
    {"SevenBins", 7, 48000, 100, 30000},   {"TwoBins", 2, 48000, 500, 40000},
};

struct SmoothParam
{
    SmoothCase c;
    int index;
};

std::vector<SmoothParam> allSmoothParams()
{
    std::vector<SmoothParam> params;
    for (const SmoothCase& c : kSmoothCases)
        for (int index = 1; index <= CSpectrumCurve::kSmoothingCount; ++index)
            params.push_back({c, index});
    return params;
}

class SpectrumSmoothingReferenceTest : public testing::TestWithParam<SmoothParam>
{
};

// Seeded log-uniform magnitudes over 100 dB with silent bins mixed in.
std::vector<double> randomSpectrum(int bins, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> level(-100, 0);
    std::vector<double> values;
    for (int k = 0; k < bins; ++k)
        values.push_back(random() % 23 == 0 ? 0.0 : magnitudeOf(level(random)));
    return values;
}

TEST_P(SpectrumSmoothingReferenceTest, MatchesLongDoubleReference)
{
    const SmoothCase& c = GetParam().c;
    const int index = GetParam().index;
    const std::vector<double> values = randomSpectrum(c.bins, 0x1234u + unsigned(c.bins));
    CSpectrumCurve curve;
    addFrame(curve, c.bins, c.sampleRate, uint32_t(2 * (c.bins - 1)),
             [&](int k) { return values[size_t(k)]; });
    place(curve, {.freqLeft = c.freqLeft, .freqRight = c.freqRight, .columns = 1900});
    curve.smoothing = index;
    curve.update();

    const Reference ref = refSmooth(values, c.sampleRate, c.freqLeft, c.freqRight, index);
    ASSERT_EQ(curve.smoothed.count(), int(ref.smoothed.size()));
    for (int j = 0; j < curve.smoothed.count(); ++j)
        ASSERT_NEAR(curve.smoothed[j], double(ref.smoothed[size_t(j)]), 1e-9) << "centre " << j;

    // While the columns are narrower than the centres' spacing, each shows the
    // interpolated smoothed level at its frequency, up to half the sample rate.
    const real step = real(ref.smoothed.size() - 1) / (curve.columns - 1);
    int expectedPoints = 0;
    while (expectedPoints < curve.columns && columnFrequency(curve, expectedPoints) < c.sampleRate / 2)
        ++expectedPoints;
    EXPECT_EQ(curve.pointCount, expectedPoints);
    if (step >= 1)
        return;
    // Positions are summed step by step, so far columns drift by some 1e-10 of a
    // centre, which steep noise turns into a few 1e-9 dB.
    const double base = baseLevel(uint32_t(2 * (c.bins - 1)), false);
    for (int i = 0; i < curve.pointCount; ++i)
        ASSERT_NEAR(rowLevel(curve, i) - base, double(refInterpolate(ref.smoothed, i * step)), 1e-7)
            << "column " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumSmoothingReferenceTest, testing::ValuesIn(allSmoothParams()),
                         [](const testing::TestParamInfo<SmoothParam>& info)
                         { return std::string(info.param.c.name) + "_" + std::to_string(info.param.index); });

class SpectrumSmoothingFlatTest : public testing::TestWithParam<int>
{
};

// A flat spectrum stays flat everywhere it is shown, also where the window runs
// past the last bin, for the analysis sizes of the analysers. (Much smaller ones
// place the first silent centre, whose window starts past the last bin, within
// two centres of the Nyquist frequency, and the cubic bends the last columns.)
TEST_P(SpectrumSmoothingFlatTest, FlatStaysFlat)
{
    const double level = -37.25;
    for (uint32_t fft : {256u, 1024u, 8192u, 32768u})
    {
        for (int columns : {40, 1000})
        {
            CSpectrumCurve curve;
            addAnalysis(curve, fft, 48000, [&](int) { return magnitudeOf(level); });
            place(curve, {.freqLeft = 20, .freqRight = 30000, .columns = columns});
            curve.smoothing = GetParam();
            curve.update();
            ASSERT_GT(curve.pointCount, 0);
            const double base = baseLevel(fft, false);
            for (int i = 0; i < curve.pointCount; ++i)
                ASSERT_NEAR(rowLevel(curve, i) - base, level, 1e-9)
                    << "FFT " << fft << " columns " << columns << " column " << i;
        }
    }
}

// Seven bins are too few to continue the slope past the last bin: the positions
// there add nothing, so every centre whose window covers a bin stays flat.
TEST_P(SpectrumSmoothingFlatTest, SevenBinsStayFlat)
{
    CSpectrumCurve curve;
    addFrame(curve, 7, 48000, 12, [](int) { return magnitudeOf(-20); });
    place(curve, {.freqLeft = 100, .freqRight = 40000, .columns = 300});
    curve.smoothing = GetParam();
    curve.update();
    ASSERT_GT(curve.pointCount, 0);
    int covered = 0;
    for (int j = 0; j < curve.smoothed.count(); ++j)
    {
        if (curve.smoothed[j] == -300)
            continue;
        ++covered;
        ASSERT_NEAR(curve.smoothed[j], -20, 1e-9) << "centre " << j;
    }
    EXPECT_GT(covered, curve.smoothed.count() / 2);
}

INSTANTIATE_TEST_SUITE_P(Indices, SpectrumSmoothingFlatTest,
                         testing::Range(1, CSpectrumCurve::kSmoothingCount + 1));

// One frame of seeded levels in a curve's first slot, made or replaced.
void setAnalysis(CSpectrumCurve& curve, uint32_t fft, double sampleRate, unsigned seed)
{
    const std::vector<double> values = randomSpectrum(int(fft / 2 + 1), seed);
    if (curve.frames.count() == 0)
    {
        addAnalysis(curve, fft, sampleRate, [&](int k) { return values[size_t(k)]; });
        return;
    }
    CAudioVizDataSpectrum& frame = curve.frames[0];
    frame.sampleRate = sampleRate;
    frame.fftLength = fft;
    frame.setBinCount(int(fft / 2 + 1));
    for (size_t k = 0; k < values.size(); ++k)
        frame.bins[int(k)] = values[k];
}

// A curve keeps its smoothing windows between updates: after each change of the
// width, the frequencies shown, the bin count or the sample rate, and of the
// levels alone, it gives bit for bit what a curve that never saw the earlier
// settings gives. Some steps keep the number of centres, so that windows kept
// too long would still fill every centre.
TEST(SpectrumSmoothing, KeptWindowsFollowEachSettingThatShapesThem)
{
    struct Step
    {
        const char* change;
        int index;
        double freqLeft;
        double freqRight;
        uint32_t fft;
        double sampleRate;
        unsigned seed;
    };
    const Step steps[] = {
        {"first", 1, 20, 20000, 8192, 48000, 1},
        {"levels", 1, 20, 20000, 8192, 48000, 2},
        {"width", 2, 20, 20000, 8192, 48000, 2},
        {"both ends, same octaves", 2, 30, 30000, 8192, 48000, 2},
        {"left end", 2, 25, 30000, 8192, 48000, 3},
        {"right end", 2, 25, 22000, 8192, 48000, 3},
        {"bins", 2, 25, 22000, 2048, 48000, 3},
        {"sample rate", 2, 25, 22000, 2048, 44100, 3},
        {"narrow width", 15, 25, 22000, 2048, 44100, 4},
        {"wide width, large FFT", 11, 25, 22000, 32768, 44100, 4},
        {"back to the first", 1, 20, 20000, 8192, 48000, 1},
    };
    CSpectrumCurve kept;
    for (const Step& step : steps)
    {
        CSpectrumCurve fresh;
        for (CSpectrumCurve* curve : {&kept, &fresh})
        {
            setAnalysis(*curve, step.fft, step.sampleRate, step.seed);
            place(*curve, {.freqLeft = step.freqLeft, .freqRight = step.freqRight, .columns = 1200});
            curve->smoothing = step.index;
            curve->update();
        }
        ASSERT_GT(fresh.pointCount, 0) << step.change;
        ASSERT_EQ(kept.smoothed.count(), fresh.smoothed.count()) << step.change;
        for (int j = 0; j < fresh.smoothed.count(); ++j)
            ASSERT_EQ(kept.smoothed[j], fresh.smoothed[j]) << step.change << ", centre " << j;
        ASSERT_EQ(kept.pointCount, fresh.pointCount) << step.change;
        for (int i = 0; i < fresh.pointCount; ++i)
            ASSERT_EQ(kept.points.data()[i].y, fresh.points.data()[i].y) << step.change << ", column " << i;
    }
}

// A tone spreads over more columns as the smoothing widens.
TEST(SpectrumSmoothing, ToneWidthGrowsWithTheWidth)
{
    // Indices from the narrowest width to the widest.
    const int byWidth[] = {15, 14, 13, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const int tone = 1500; // about 8.8 kHz
    std::vector<int> widths;
    for (int index : byWidth)
    {
        CSpectrumCurve curve;
        addAnalysis(curve, 8192, 48000, [&](int k) { return magnitudeOf(k == tone ? 0.0 : -140.0); });
        place(curve, {.freqLeft = 20, .freqRight = 20000, .columns = 1000});
        curve.smoothing = index;
        curve.update();
        double peak = -1e300;
        for (int i = 0; i < curve.pointCount; ++i)
            peak = std::max(peak, rowLevel(curve, i));
        int above = 0;
        for (int i = 0; i < curve.pointCount; ++i)
            above += rowLevel(curve, i) > peak - 20 ? 1 : 0;
        widths.push_back(above);
    }
    for (size_t i = 1; i < widths.size(); ++i)
        EXPECT_GT(widths[i], widths[i - 1]) << "index " << byWidth[i];
    // 100 columns per octave: 2.5 octaves spread the tone over far more than 1/48.
    EXPECT_GT(widths.back(), 10 * widths.front());
}

} // namespace
