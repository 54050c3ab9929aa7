#include "FilterTestUtil.h"

#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <cmath>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;

namespace
{

// I0 by its power series, summed in long double until the terms vanish.
double besselSeries(double x)
{
    long double sum = 1, term = 1;
    const long double q = (long double)x * x / 4;
    for (int k = 1; k < 500 && term > sum * 1e-21L; ++k)
    {
        term *= q / ((long double)k * k);
        sum += term;
    }
    return double(sum);
}

// Within the published error bounds of the two approximations: 1.6e-7 on I0
// below 3.75, 1.9e-7 on sqrt(x) e^-x I0 above (over the whole range of beta).
TEST(FIRLPGenTest, BesselApproximationMatchesTheSeries)
{
    for (double x = 0; x <= 350; x += x < 60 ? 0.125 : 2.5)
    {
        const double want = besselSeries(x);
        const double bound = x < 3.75 ? 1.6e-7 : 1.9e-7 / (std::sqrt(x) * std::exp(-x) * want);
        EXPECT_NEAR(CAudioFilterFIRLPGen::besselI0(x) / want, 1.0, bound * 1.001) << x;
    }
}

std::vector<double> taps(double length, double fc, double beta, double fs, uint32_t* latency = nullptr)
{
    CAudioFilterDesign d;
    gen("shared::flt.firlp")
        ->generate(d, CValues({{"length", length}, {"freq", fc}, {"beta", beta}}).params(), nullptr, fs);
    EXPECT_EQ(d.stages.count(), 1);
    if (latency)
        *latency = d.latency;
    EXPECT_EQ(d.stages[0]->second.count(), 0);
    EXPECT_EQ(d.stages[0]->kernelSet, nullptr);
    return std::vector<double>(d.stages[0]->first.begin(), d.stages[0]->first.end());
}

double lengthFor(double halfLength, double fc, double fs)
{
    return halfLength * fc / (0.125 * fs * fs);
}

TEST(FIRLPGenTest, TapsAreTheWindowedIdealLowPass)
{
    const double fs = 48000, fc = 12000, beta = 5;
    uint32_t latency = 0;
    const std::vector<double> h = taps(lengthFor(10.7, fc, fs), fc, beta, fs, &latency);
    ASSERT_EQ(h.size(), 21u);
    EXPECT_EQ(latency, 10u);
    const double w = 2 * M_PI * fc / fs;
    const double Mr = fs * fs * lengthFor(10.7, fc, fs) * 0.125 / fc;
    for (int i = 0; i <= 10; ++i)
    {
        const double window = besselSeries(beta * std::sqrt(1 - std::pow(i / Mr, 2))) / besselSeries(beta);
        const double ideal = i == 0 ? w / M_PI : std::sin(i * w) / (M_PI * i);
        EXPECT_NEAR(h[size_t(10 + i)], ideal * window, 1e-6 * std::fabs(ideal) + 1e-15) << i;
        EXPECT_EQ(h[size_t(10 + i)], h[size_t(10 - i)]);
    }
}

TEST(FIRLPGenTest, ShortHalfLengthGivesOneTap)
{
    uint32_t latency = 1;
    const std::vector<double> h = taps(lengthFor(0.6, 6000, 48000), 6000, 4, 48000, &latency);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_DOUBLE_EQ(h[0], 0.25);
    EXPECT_EQ(latency, 0u);
}

TEST(FIRLPGenTest, BetaIsLimitedToOneTo350)
{
    const double L = lengthFor(30.2, 6000, 48000);
    EXPECT_EQ(taps(L, 6000, 0.5, 48000), taps(L, 6000, 1, 48000));
    EXPECT_EQ(taps(L, 6000, 500, 48000), taps(L, 6000, 350, 48000));
}

TEST(FIRLPGenTest, CutOffNearZeroDesignsNothingInsteadOfOverflowing)
{
    CAudioFilterDesign d;
    gen("shared::flt.firlp")
        ->generate(d, CValues({{"length", 1.0}, {"freq", 1e-9}, {"beta", 5.0}}).params(), nullptr, 48000);
    gen("shared::flt.firlp")
        ->generate(d, CValues({{"length", 1.0}, {"freq", 0.0}, {"beta", 5.0}}).params(), nullptr, 48000);
    gen("shared::flt.firlp")
        ->generate(d, CValues({{"length", 1.0}, {"freq", -10.0}, {"beta", 5.0}}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 0);
    EXPECT_EQ(d.latency, 0u);
}

// The designed filter measured: Kaiser's formulas give the attenuation of beta
// and the transition width of the length.
TEST(FIRLPGenTest, MeasuredResponseMeetsKaisersEstimates)
{
    const double fs = 48000, fc = 6000, beta = 8;
    const std::vector<double> h = taps(lengthFor(64.5, fc, fs), fc, beta, fs);
    ASSERT_EQ(h.size(), 129u);
    const double A = beta / 0.1102 + 8.7;                       // about 81 dB
    const double dw = (A - 8) / (2.285 * double(h.size() - 1)); // transition, rad/sample
    const double df = dw / (2 * M_PI) * fs;
    const auto mag = [&](double f)
    {
        const double w = 2 * M_PI * f / fs;
        double re = 0, im = 0;
        for (size_t n = 0; n < h.size(); ++n)
            re += h[n] * std::cos(w * double(n)), im -= h[n] * std::sin(w * double(n));
        return std::hypot(re, im);
    };
    const double delta = std::pow(10.0, -A / 20);
    for (double f = 0; f < fc - 0.6 * df; f += 25)
        EXPECT_NEAR(mag(f), 1.0, 3 * delta) << f;
    for (double f = fc + 0.6 * df; f <= fs / 2; f += 25)
        EXPECT_LT(mag(f), 3 * delta) << f;
    EXPECT_NEAR(mag(fc), 0.5, 0.01);
}

} // namespace
