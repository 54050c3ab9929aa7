// Section magnitudes on a logarithmic grid against a direct complex evaluation
// of each section in long double, and the FIR split over worker threads.
#include "UI/Controls/Analysis/CFilterResponseSection.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Threads/CWorkerThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using namespace zun;
using namespace zun::filterresponse;

namespace
{

using Coeffs = std::vector<double>;

// Puts b into stage.first and a into stage.second. The a list leaves out the leading 1 of the
// denominator, so a[0] belongs to z^-1; directGain reads the lists the same way.
void fill(CAudioFilterStage& stage, const Coeffs& b, const Coeffs& a)
{
    // add() appends, and some tests refill one stage with another shape. Without clearing, {1.0,
    // 0.5, 0.25} followed by {0.3, 0.5} would become a numerator of five taps.
    stage.first.clear();
    stage.second.clear();
    for (double v : b)
        stage.first.add(v);
    for (double v : a)
        stage.second.add(v);
}

// |B(z)/A(z)|^2 at z = e^jw, straight from the definition.
long double directGain(const Coeffs& b, const Coeffs& a, long double w)
{
    using C = std::complex<long double>;
    // The denominator starts at the implied 1, so an empty a leaves B(z) alone, which is the FIR
    // case.
    C num = 0, den = 1;
    for (size_t m = 0; m < b.size(); ++m)
        num += (long double)b[m] * std::polar(1.0L, -w * (long double)m);
    for (size_t m = 0; m < a.size(); ++m)
        den += (long double)a[m] * std::polar(1.0L, -w * (long double)(m + 1));
    return std::norm(num) / std::norm(den);
}

// Widened copies of a recurrence run in double. Multiplying step by step keeps the accumulated
// rounding of a grid built by x *= ratio; pow(ratio, k) would give slightly different frequencies
// and eat into the tight tolerances.
std::vector<long double> grid(double w0, double ratio, int count)
{
    std::vector<long double> w(static_cast<size_t>(count));
    double x = w0;
    for (int k = 0; k < count; ++k, x *= ratio)
        w[size_t(k)] = x;
    return w;
}

// An RBJ peaking biquad (normalised by a0).
void rbjPeak(double f, double gainDb, double q, double rate, Coeffs& b, Coeffs& a)
{
    // Dividing by 40 rather than 20 makes A the square root of the amplitude gain: 9 dB gives A =
    // 1.679 and A^2 = 2.818, which is 9 dB again.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    b = {(1.0 + alpha * A) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * A) / a0};
    a = {-2.0 * std::cos(w) / a0, (1.0 - alpha / A) / a0};
}

struct ShapeCase
{
    const char* name;
    Coeffs b, a;
    bool evaluated; // false: a shape that adds nothing
    // Error allowed in set mode as a share of the expected power; 0.0 demands exactly 1.0 from the
    // flat and the unevaluated shapes.
    double relTolerance;
};

// The evaluated shapes have two b with one a, three b with two a, or some number of taps with no
// a. The last three rows break these pairings and must act as a gain of 1.
std::vector<ShapeCase> shapeCases()
{
    Coeffs pb, pa;
    rbjPeak(1000.0, 9.0, 1.4, 48000.0, pb, pa);
    Coeffs fir31(31), fir64(64);
    for (size_t m = 0; m < fir31.size(); ++m)
        fir31[m] = std::sin(0.37 * double(m) + 0.1) / double(m + 1);
    for (size_t m = 0; m < fir64.size(); ++m)
        fir64[m] = std::cos(0.11 * double(m * m)) * 0.05;
    return {
        {"first order low shelf", {0.7, 0.2}, {-0.45}, true, 1e-12},
        {"first order flat", {1.0, 0.0}, {0.0}, true, 0.0},
        {"biquad peaking", pb, pa, true, 1e-12},
        {"biquad resonant", {0.02, 0.04, 0.02}, {-1.96, 0.985}, true, 1e-9},
        {"FIR odd taps", fir31, {}, true, 1e-9},
        {"FIR even taps", fir64, {}, true, 1e-9},
        {"FIR one tap", {0.5}, {}, true, 1e-15},
        {"three denominator coefficients", {1.0, 0.3, 0.2}, {0.1, 0.2, 0.3}, false, 0.0},
        {"biquad denominator with four numerator taps", {1.0, 0.1, 0.1, 0.1}, {0.1, 0.2}, false, 0.0},
        {"first order denominator with three taps", {1.0, 0.1, 0.1}, {0.5}, false, 0.0},
    };
}

class SectionShapeTest : public testing::TestWithParam<ShapeCase>
{
protected:
    // FIR cases may run on the worker pool, so idle workers are stopped after each case instead of
    // living on into the next.
    void TearDown() override { CWorkerThreadPool::stopIdleThreads(); }
};

TEST_P(SectionShapeTest, SetModeMatchesDirectEvaluation)
{
    const ShapeCase& c = GetParam();
    CAudioFilterStage stage;
    fill(stage, c.b, c.a);
    CFilterResponseTrigCache cache;
    const int n = 700;
    const double w0 = 2.0 * std::numbers::pi * 20.0 / 48000.0;
    // The ratio spans 20 Hz to 20 kHz in 699 steps. The factor 1 - 1e-9 shortens each step a
    // little, leaving the last point a relative 7e-7 or so under 1000 * w0.
    const double ratio = std::exp(std::log(1000.0) / (n - 1)) * (1.0 - 1e-9);
    const auto ws = grid(w0, ratio, n);
    // NaN survives both addition and multiplication, so a point that set mode skips or accumulates
    // onto fails the checks below. That includes the unevaluated shapes, which must still write
    // power 1 and 0 dB.
    std::vector<double> power(n, std::nan("")), db(n, std::nan(""));
    addSectionResponse(w0, ratio, cache, stage, power.data(), db.data(), n, true, 4);
    for (int k = 0; k < n; ++k)
    {
        const double expected = c.evaluated ? double(directGain(c.b, c.a, ws[size_t(k)])) : 1.0;
        ASSERT_NEAR(power[size_t(k)], expected, std::fabs(expected) * c.relTolerance + 1e-300)
            << c.name << " point " << k;
        ASSERT_NEAR(db[size_t(k)], 10.0 * std::log10(expected), 1e-9) << c.name << " point " << k;
    }
}

TEST_P(SectionShapeTest, AccumulateModeMultipliesPowerAndAddsDb)
{
    const ShapeCase& c = GetParam();
    CAudioFilterStage stage;
    fill(stage, c.b, c.a);
    CFilterResponseTrigCache cache;
    const int n = 100;
    const double w0 = 0.001, ratio = 1.05;
    const auto ws = grid(w0, ratio, n);
    std::vector<double> power(n), db(n);
    for (int k = 0; k < n; ++k)
    {
        // The starting power differs from point to point, 2 to 101, so a result written to the
        // wrong index shows. The dB array starts with the same values in decibels (2.0 is 3.01
        // dB), so one product checks both outputs.
        power[size_t(k)] = 2.0 + k;
        db[size_t(k)] = 10.0 * std::log10(2.0 + k);
    }
    addSectionResponse(w0, ratio, cache, stage, power.data(), db.data(), n, false, 2);
    for (int k = 0; k < n; ++k)
    {
        const double g = c.evaluated ? double(directGain(c.b, c.a, ws[size_t(k)])) : 1.0;
        ASSERT_NEAR(power[size_t(k)], (2.0 + k) * g, (2.0 + k) * g * 1e-9) << c.name << " point " << k;
        ASSERT_NEAR(db[size_t(k)], 10.0 * std::log10((2.0 + k) * g), 1e-9) << c.name << " point " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SectionShapeTest, testing::ValuesIn(shapeCases()),
                         [](const testing::TestParamInfo<ShapeCase>& info)
                         {
                             // GoogleTest accepts no spaces in parameter names, so "biquad
                             // peaking" becomes "biquad_peaking". The results must also stay
                             // distinct, as duplicate names are refused.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(SectionResponseTest, PeakingBiquadReachesItsGainAtItsCentre)
{
    // RBJ peaking: |H| = A^2 (gain in amplitude) exactly at the centre frequency.
    Coeffs b, a;
    const double gainDb = -7.5;
    rbjPeak(3000.0, gainDb, 2.0, 96000.0, b, a);
    CAudioFilterStage stage;
    fill(stage, b, a);
    CFilterResponseTrigCache cache;
    double p = 0.0, d = 0.0;
    // One point at the centre frequency, with two scalars serving as arrays of length 1; the ratio
    // 2.0 has no second point to reach. The section reduces to (alpha * A) / (alpha / A) = A^2
    // there, so d should be -7.5.
    addSectionResponse(2.0 * std::numbers::pi * 3000.0 / 96000.0, 2.0, cache, stage, &p, &d, 1, true, 1);
    EXPECT_NEAR(d, gainDb, 1e-9);
    EXPECT_EQ(cache.count, 0) << "a single point leaves the cache alone";
    EXPECT_EQ(cache.buildCount, 0u);
}

TEST(SectionResponseTest, GainsAreHeldBetweenTheLimits)
{
    // A section that is zero everywhere, FIRs of zeros or of no taps, one whose
    // gain overflows, and one of NaN coefficients: -2000 dB, +2000 dB, never an
    // infinity or NaN, so that sums of curves stay numbers.
    CFilterResponseTrigCache cache;
    const double nan = std::nan("");
    // The limits correspond to powers of 1e-200 and 1e200. A coefficient of 1e200 squares to
    // 1e400, beyond a double's range of about 1.8e308, so the limiting has to cope with infinity
    // as well as with log10(0) and NaN.
    struct Case
    {
        Coeffs b, a;
        double db;
    } cases[] = {
        {{0.0, 0.0, 0.0}, {0.0, 0.0}, -2000.0},  {{0.0, 0.0}, {0.5}, -2000.0},
        {{0.0, 0.0, 0.0}, {}, -2000.0},          {{}, {}, -2000.0},
        {{1e200, 0.0, 0.0}, {0.0, 0.0}, 2000.0}, {{1e200, 1e200}, {}, 2000.0},
        {{nan, 0.0, 0.0}, {0.0, 0.0}, -2000.0},
    };
    for (const Case& c : cases)
    {
        CAudioFilterStage stage;
        fill(stage, c.b, c.a);
        double power[3], db[3];
        addSectionResponse(0.3, 1.1, cache, stage, power, db, 3, true, 1);
        for (double v : db)
            EXPECT_NEAR(v, c.db, 1e-9);
        // A zero and an overflow summed give a number.
        fill(stage, {1e200, 0.0, 0.0}, {0.0, 0.0});
        // Adds the +2000 dB section to the previous result: about 0 dB after a zero, 4000 dB after
        // an overflow. With -infinity and +infinity instead, the sum would be NaN.
        addSectionResponse(0.3, 1.1, cache, stage, power, db, 3, false, 1);
        for (double v : db)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(SectionResponseTest, NarrowSectionNearZeroFrequencyKeepsItsPrecision)
{
    // A narrow peak at 20 Hz at 192 kHz: the denominator is a difference of
    // numbers near 1 there; the curve still matches the direct evaluation to
    // 1e-10 dB.
    Coeffs b, a;
    rbjPeak(20.0, 12.0, 8.0, 192000.0, b, a);
    CAudioFilterStage stage;
    fill(stage, b, a);
    CFilterResponseTrigCache cache;
    const int n = 500;
    // Runs from 5 Hz to 100 Hz, on both sides of the peak. At 20 Hz w is about 6.5e-4 and cos(w)
    // differs from 1 by about 2e-7, so summing the denominator directly would cancel many of its
    // digits.
    const double w0 = 2.0 * std::numbers::pi * 5.0 / 192000.0;
    const double ratio = std::exp(std::log(20.0) / (n - 1));
    const auto ws = grid(w0, ratio, n);
    std::vector<double> power(n), db(n);
    addSectionResponse(w0, ratio, cache, stage, power.data(), db.data(), n, true, 1);
    for (int k = 0; k < n; ++k)
        ASSERT_NEAR(db[size_t(k)], double(10.0L * std::log10(directGain(b, a, ws[size_t(k)]))), 1e-10) << k;
}

TEST(SectionResponseTest, TrigCacheIsRebuiltOnlyForANewGrid)
{
    CFilterResponseTrigCache cache;
    CAudioFilterStage stage;
    fill(stage, {1.0, 0.5, 0.25}, {0.1, 0.2});
    std::vector<double> p(64), d(64);
    addSectionResponse(0.01, 1.05, cache, stage, p.data(), d.data(), 64, true, 1);
    EXPECT_EQ(cache.buildCount, 1u);
    addSectionResponse(0.01, 1.05, cache, stage, p.data(), d.data(), 64, false, 1);
    fill(stage, {0.3, 0.5}, {0.1});
    addSectionResponse(0.01, 1.05, cache, stage, p.data(), d.data(), 64, false, 1);
    EXPECT_EQ(cache.buildCount, 1u) << "same grid, any section: the tables are reused";
    addSectionResponse(0.02, 1.05, cache, stage, p.data(), d.data(), 64, true, 1);
    EXPECT_EQ(cache.buildCount, 2u);
    addSectionResponse(0.02, 1.06, cache, stage, p.data(), d.data(), 64, true, 1);
    EXPECT_EQ(cache.buildCount, 3u);
    addSectionResponse(0.02, 1.06, cache, stage, p.data(), d.data(), 32, true, 1);
    EXPECT_EQ(cache.buildCount, 4u);
    EXPECT_EQ(cache.count, 32);
    addSectionResponse(0.02, 1.06, cache, stage, p.data(), d.data(), 1, true, 1);
    EXPECT_EQ(cache.buildCount, 4u);
    fill(stage, {1.0, 2.0, 3.0}, {});
    // w0 is 0.5 here, a new grid, so the unchanged build count shows that the FIR path left the
    // tables for 0.02 and 1.06 in place. The loop at the end reads them.
    addSectionResponse(0.5, 1.06, cache, stage, p.data(), d.data(), 32, true, 1);
    EXPECT_EQ(cache.buildCount, 4u) << "FIR sections do not use the tables";
    // The tables hold the grid's own values.
    double w = 0.02;
    for (int k = 0; k < 32; ++k, w *= 1.06)
    {
        EXPECT_DOUBLE_EQ(cache.cosW[k], std::cos(w));
        EXPECT_DOUBLE_EQ(cache.sin2W[k], std::sin(2.0 * w));
    }
}

struct ThreadCase
{
    uint32_t processors;
    int32_t threads;
};

class FIRThreadsTest : public testing::TestWithParam<ThreadCase>
{
protected:
    void TearDown() override { CWorkerThreadPool::stopIdleThreads(); }
};

TEST_P(FIRThreadsTest, ThreadCountFollowsTheProcessorsAndCurvesAreBitIdentical)
{
    const ThreadCase& c = GetParam();
    EXPECT_EQ(firThreadCount(c.processors), c.threads);

    Coeffs taps(401);
    for (size_t m = 0; m < taps.size(); ++m)
        taps[m] = std::sin(0.05 * double(m)) * std::exp(-0.01 * double(m));
    CAudioFilterStage stage;
    fill(stage, taps, {});
    CFilterResponseTrigCache cache;
    const int n = 1000;
    std::vector<double> p1(n), d1(n), pn(n), dn(n);
    addSectionResponse(0.001, 1.006, cache, stage, p1.data(), d1.data(), n, true, 1);
    addSectionResponse(0.001, 1.006, cache, stage, pn.data(), dn.data(), n, true, c.processors);
    // memcmp compares bits, so a different order of summation that changes even the last digit
    // fails. The split may change which thread computes a point, but not the arithmetic for it.
    EXPECT_EQ(std::memcmp(p1.data(), pn.data(), sizeof(double) * n), 0);
    EXPECT_EQ(std::memcmp(d1.data(), dn.data(), sizeof(double) * n), 0);
}

INSTANTIATE_TEST_SUITE_P(Processors, FIRThreadsTest,
                         testing::ValuesIn(std::vector<ThreadCase>{
                             {1, 1}, {2, 1}, {3, 2}, {8, 3}, {16, 6}, {24, 9}, {32, 9}}));

TEST(SectionResponseTest, FewerPointsThanChunksAreEachWrittenExactlyOnce)
{
    // Accumulating onto power 1 / 0 dB shows a point written twice (doubled dB)
    // or never (left at 1 / 0); NaN in set mode shows one never written.
    const Coeffs taps = {0.4, -0.3, 0.2, 0.1, 0.05};
    CAudioFilterStage stage;
    fill(stage, taps, {});
    CFilterResponseTrigCache cache;
    // The counts lie below, between and just above the processor numbers 16 and 32 passed below,
    // so some splits have less than one point per processor.
    for (int n : {1, 2, 5, 17, 31, 32, 33})
    {
        const auto ws = grid(0.05, 1.1, n);
        std::vector<double> p(size_t(n), 1.0), d(size_t(n), 0.0);
        addSectionResponse(0.05, 1.1, cache, stage, p.data(), d.data(), n, false, 16);
        std::vector<double> ps(size_t(n), std::nan("")), ds(size_t(n), std::nan(""));
        addSectionResponse(0.05, 1.1, cache, stage, ps.data(), ds.data(), n, true, 32);
        for (int k = 0; k < n; ++k)
        {
            const double g = double(directGain(taps, {}, ws[size_t(k)]));
            EXPECT_NEAR(p[size_t(k)], g, g * 1e-12) << n << " points, point " << k;
            EXPECT_NEAR(d[size_t(k)], 10.0 * std::log10(g), 1e-9) << n << " points, point " << k;
            EXPECT_NEAR(ps[size_t(k)], g, g * 1e-12) << n << " points, point " << k;
        }
    }
    // A plain TEST has no TearDown here, so the workers are stopped by hand. The checks above use
    // EXPECT, which does not return early, so a failed point still reaches this line.
    CWorkerThreadPool::stopIdleThreads();
}

} // namespace
