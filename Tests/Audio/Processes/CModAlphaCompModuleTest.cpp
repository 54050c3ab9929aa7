#include "ModuleHarness.h"

#include "Audio/Processes/CModAlphaCompModule.h"
#include "Audio/Processes/GainCurveKernels_p.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::storage;

namespace
{

double db(double v)
{
    return 20 * std::log10(v);
}
double lin(double d)
{
    return std::pow(10.0, d / 20);
}

struct Curve
{
    double threshold, ratio, knee, inverse, below, offset;
};

class AlphaCompTest : public testing::TestWithParam<Curve>
{
};

// The static curve against its closed form: flat to the knee, the slope beyond
// it, and inside the knee a circular arc that meets both lines tangentially.
TEST_P(AlphaCompTest, StaticCurveMatchesTheClosedForm)
{
    const Curve c = GetParam();
    ModuleHarness h;
    auto t = storage({c.threshold}), r = storage({c.ratio}), k = storage({c.knee}),
         inv = storage({c.inverse}), bel = storage({c.below}), off = storage({c.offset});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}, {3, inv.get()}, {4, bel.get()}, {5, off.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    const double T = c.threshold + c.offset;
    const double s = c.ratio > 0.9999 ? -1e-4 : (c.ratio > 0.002 ? c.ratio - 1 : -1.0);
    // The arc: centre (cx, cy), tangent to y = 0 at cx and to y = s d.
    const double cx = -c.knee / 2;
    const double theta = std::atan(-s); // angle between the two lines
    const double cy = cx / std::tan(theta / 2);
    const double xt = cx - std::sin(theta) * cy;
    // Tangent to the sloped line: the centre lies |cy| away from it.
    EXPECT_NEAR(std::fabs(s * cx - cy) / std::sqrt(1 + s * s), std::fabs(cy), 1e-9);
    std::vector<double> levels;
    for (double L = -90; L <= 20; L += 0.37)
        levels.push_back(lin(L));
    const std::vector<double> got = h.run(m, levels);
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const double L = db(levels[i]);
        const double d = c.below >= 0.5 ? T - L : L - T;
        double y;
        if (d <= cx)
            y = 0;
        else if (d >= xt)
            y = s * d;
        else
            y = cy + std::sqrt(cy * cy - (d - cx) * (d - cx));
        if (c.inverse >= 0.5)
            y = -y;
        EXPECT_NEAR(db(got[i]), y, 1e-9) << "level " << L;
    }
    // The arc joins both lines: no step at the knee edges.
    if (c.knee > 0)
    {
        const double at = T + (c.below >= 0.5 ? -xt : xt);
        EXPECT_NEAR(db(m.gainFor(lin(at - 1e-7))), db(m.gainFor(lin(at + 1e-7))), 1e-6);
    }
}

const Curve kCurves[] = {
    {-20, 0.25, 0, 0, 0, 0},  {-20, 0.25, 12, 0, 0, 0},
    {-30, 0.5, 40, 0, 0, 0},  {-30, 0.5, 40, 1, 0, 0},
    {-30, 0.5, 40, 0, 1, 0},  {-30, 0.5, 40, 1, 1, 0},
    {-20, 0.001, 6, 0, 0, 3}, {-10, 1, 6, 0, 0, 0},
    {-10, -0.5, 0, 0, 0, 0},  {0, 0.6682915036496115, 40, 0, 0, -30},
};
INSTANTIATE_TEST_SUITE_P(Curves, AlphaCompTest, testing::ValuesIn(kCurves));

TEST(AlphaCompModuleTest, FallbacksGiveAPracticallyFlatCurveWithAnExactSlope)
{
    ModuleHarness h;
    CModAlphaCompModule m;
    h.attach(m);
    EXPECT_EQ(m.curve().slope, 0.9999 - 1);
    EXPECT_EQ(m.curve().kneeStart, -3.0);
    EXPECT_EQ(h.run(m, {0.0})[0], 1.0); // level 0: -inf dB, gain exactly 1
}

TEST(AlphaCompModuleTest, HardKneeLeavesTheThresholdUntouched)
{
    ModuleHarness h;
    auto t = storage({-20}), r = storage({0.25}), k = storage({0});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    EXPECT_EQ(m.curve().kneeStart, 0);
    EXPECT_EQ(m.curve().kneeEnd, 0);
    EXPECT_EQ(m.gainFor(lin(-20)), 1.0);
    EXPECT_NEAR(db(m.gainFor(lin(-8))), -9.0, 1e-9); // 12 dB over at 4:1 -> 3 dB over
}

// The gain computer against the same curve on the C library's log and exp: within
// 1e-10 dB for every flag combination, exactly 1 below the knee, and the
// library's results for levels outside the inline range (zero, subnormal,
// infinite, negative, NaN), in blocks of every length the pairs and chunks meet.
struct LibraryCase
{
    double inverse, below;
};

class AlphaCompLibraryTest : public testing::TestWithParam<LibraryCase>
{
};

// The builds of the pass: the baseline (two lanes), the AVX build, and the fused
// builds on four lanes (AVX2 and FMA) and eight (AVX-512).
enum class Build
{
    baseline,
    avx,
    fused4,
    fused8
};
constexpr Build kBuilds[] = {Build::baseline, Build::avx, Build::fused4, Build::fused8};

// The processor's features, read before any test forces a build (a forced build
// makes later queries report its own features).
const uint64_t kFeatures = []
{
    uint64_t features = 0;
    fftDetectCpuFeatures(&features);
    return features;
}();

bool canRun(Build b)
{
    const uint64_t features = kFeatures;
    const uint64_t avx = kFFTFeatureAvx | kFFTFeatureAvxOsSave;
    switch (b)
    {
    case Build::baseline: return true;
    case Build::avx: return (features & avx) == avx;
    case Build::fused4: return (features & avx) == avx && gainCurveFusedBuildAvailable() >= 1;
    case Build::fused8: return (features & avx) == avx && gainCurveFusedBuildAvailable() >= 2;
    }
    return false;
}

// Runs f with the pass of build b, then restores the processor's own choice.
template <class F>
void withBuild(Build b, F f)
{
    const int fused = gainCurveFusedBuild.load();
    (void)fftForceCpuBuild(b == Build::baseline ? 0 : 70);
    gainCurveFusedBuild = b == Build::fused8 ? 2 : b == Build::fused4 ? 1 : 0;
    f();
    gainCurveFusedBuild = fused;
    (void)fftForceCpuBuild(-1);
}

TEST_P(AlphaCompLibraryTest, GainsStayWithin1e10DbOfTheLibraryCurve)
{
    const LibraryCase lc = GetParam();
    ModuleHarness h;
    auto t = storage({-30}), r = storage({0.25}), k = storage({10}), inv = storage({lc.inverse}),
         bel = storage({lc.below});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}, {3, inv.get()}, {4, bel.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    const CModAlphaCompModule::CCurve c = m.curve();
    const auto reference = [&](double x)
    {
        const double level = 8.685889638065037 * std::log(x);
        const double d = lc.below >= 0.5 ? c.threshold - level : level - c.threshold;
        double y;
        if (d <= c.kneeStart)
            y = 0.0;
        else if (d >= c.kneeEnd)
            y = c.slope * d;
        else
            y = std::sqrt(c.radius2 - (d - c.kneeStart) * (d - c.kneeStart)) + c.centreY;
        return std::exp((lc.inverse >= 0.5 ? -y : y) * 0.11512925464970228);
    };
    std::mt19937 gen(99);
    std::uniform_real_distribution<double> dbs(-140.0, 40.0);
    std::vector<double> x;
    for (int i = 0; i < 3000; ++i)
        x.push_back(lin(dbs(gen)));
    // Also levels whose mantissa lies at the logarithm's split at sqrt(2), and its neighbours.
    const double special[] = {0.0,
                              -0.0,
                              1e-310,
                              INFINITY,
                              -0.5,
                              NAN,
                              lin(-35),
                              lin(-25),
                              lin(-30),
                              0x1.6a09e667f3bccp-3,
                              0x1.6a09e667f3bcdp-3,
                              0x1.6a09e667f3bcep-3,
                              0x1.6a09e667f3bcdp-12,
                              0x1.6a09e667f3bcep-12,
                              0x1.6a09e667f3bcdp-1};
    for (size_t i = 0; i < std::size(special); ++i)
        x[100 + 37 * i] = special[i];
    for (Build build : kBuilds)
    {
        if (!canRun(build))
            continue;
        SCOPED_TRACE("build " + std::to_string(int(build)));
        withBuild(
            build,
            [&]
            {
                for (size_t block : {1u, 2u, 3u, 63u, 64u, 65u, 129u, 512u})
                {
                    std::vector<double> got;
                    for (size_t at = 0; at < x.size(); at += block)
                    {
                        const std::vector<double> part(x.begin() + long(at),
                                                       x.begin() + long(std::min(x.size(), at + block)));
                        const std::vector<double> y = h.run(m, part);
                        got.insert(got.end(), y.begin(), y.end());
                    }
                    for (size_t i = 0; i < x.size(); ++i)
                    {
                        const double expected = reference(x[i]);
                        if (std::isnan(expected) || expected == 0.0 || std::isinf(expected) ||
                            expected == 1.0)
                        {
                            EXPECT_TRUE(got[i] == expected || (std::isnan(got[i]) && std::isnan(expected)))
                                << "level " << x[i] << " block " << block << ": " << got[i] << " vs "
                                << expected;
                        }
                        else
                        {
                            ASSERT_NEAR(db(got[i]), db(expected), 1e-10)
                                << "level " << x[i] << " block " << block;
                        }
                    }
                }
            });
    }
}

// The curves of the band dynamics' whole range (threshold, ratio, knee at their
// ends) on slow level ramps through the knee and on steps between silence and
// full scale: every build within 1e-10 dB of the library's curve, gain 1 exactly
// where the curve is flat.
struct ExtremeCase
{
    double threshold, ratio, knee, inverse, below;
};

class AlphaCompExtremeTest : public testing::TestWithParam<ExtremeCase>
{
};

TEST_P(AlphaCompExtremeTest, RampsAndStepsStayWithin1e10DbOfTheLibraryCurve)
{
    const ExtremeCase ec = GetParam();
    ModuleHarness h;
    auto t = storage({ec.threshold}), r = storage({ec.ratio}), k = storage({ec.knee}),
         inv = storage({ec.inverse}), bel = storage({ec.below});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}, {3, inv.get()}, {4, bel.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    const CModAlphaCompModule::CCurve c = m.curve();
    const auto referenceDb = [&](double x)
    {
        const double d = ec.below >= 0.5 ? c.threshold - 8.685889638065037 * std::log(x)
                                         : 8.685889638065037 * std::log(x) - c.threshold;
        double y = 0.0;
        if (d >= c.kneeEnd)
            y = c.slope * d;
        else if (d > c.kneeStart)
            y = std::sqrt(c.radius2 - (d - c.kneeStart) * (d - c.kneeStart)) + c.centreY;
        return ec.inverse >= 0.5 ? -y : y;
    };
    std::vector<double> x;
    // A ramp from 40 dB below the knee to 40 dB above it, in steps of 1/256 dB.
    const double from = ec.threshold + c.kneeStart - 40, to = ec.threshold + c.kneeEnd + 40;
    for (double l = from; l <= to; l += 1.0 / 256)
        x.push_back(lin(l));
    // Steps: silence, full scale, the threshold, silence again.
    for (double l : {-400.0, 0.0, ec.threshold, -400.0, 0.0})
        x.insert(x.end(), 67, lin(l));
    for (Build build : kBuilds)
    {
        if (!canRun(build))
            continue;
        SCOPED_TRACE("build " + std::to_string(int(build)));
        withBuild(build,
                  [&]
                  {
                      std::vector<double> got;
                      for (size_t at = 0; at < x.size(); at += 512)
                      {
                          const std::vector<double> y = h.run(
                              m, {x.begin() + long(at), x.begin() + long(std::min(x.size(), at + 512))});
                          got.insert(got.end(), y.begin(), y.end());
                      }
                      for (size_t i = 0; i < x.size(); ++i)
                      {
                          const double expected = referenceDb(x[i]);
                          if (expected == 0.0)
                          {
                              EXPECT_EQ(got[i], 1.0) << "level " << db(x[i]);
                          }
                          else
                          {
                              ASSERT_NEAR(db(got[i]), expected, 1e-10) << "level " << db(x[i]);
                          }
                      }
                  });
    }
}

const ExtremeCase kExtremeCases[] = {
    {-80, 0.05, 24, 0, 0}, {0, 0.05, 0, 0, 0},  {-80, 1.0, 6, 0, 0},    {-30, 0.25, 24, 1, 0},
    {-60, 0.05, 24, 0, 1}, {-20, 0.5, 0, 1, 1}, {-80, 0.001, 12, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Curves, AlphaCompExtremeTest, testing::ValuesIn(kExtremeCases));

// 2048 levels from -60 to 0 dB with the values that take the scalar path in a
// group (zeros, a subnormal, infinity, a negative, NaN, the knee's edges, the
// threshold, a huge one) spread through it.
std::vector<double> levelsWithSpecials(unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dbs(-60.0, 0.0);
    std::vector<double> x;
    for (int i = 0; i < 2048; ++i)
        x.push_back(lin(dbs(gen)));
    const double special[] = {0.0, -0.0, 1e-310, INFINITY, -0.5, NAN, lin(-35), lin(-25), lin(-30), 1e300};
    for (size_t i = 0; i < std::size(special); ++i)
        x[64 * i + 5 * i] = special[i];
    return x;
}

// The processor's AVX build of the pass (four lanes) against the baseline build
// (two lanes): the same bits for every level, including the ones that fall back to
// the scalar path in a group, in blocks that end inside and outside a chunk.
TEST_P(AlphaCompLibraryTest, AvxAndBaselineBuildsGiveTheSameBits)
{
    if (!canRun(Build::avx))
        GTEST_SKIP() << "no AVX on this processor";
    const LibraryCase lc = GetParam();
    ModuleHarness h;
    auto t = storage({-30}), r = storage({0.25}), k = storage({10}), inv = storage({lc.inverse}),
         bel = storage({lc.below});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}, {3, inv.get()}, {4, bel.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    const std::vector<double> x = levelsWithSpecials(7);
    const auto run = [&](int32_t build)
    {
        (void)fftForceCpuBuild(build); // on other makers' processors it says so
        EXPECT_EQ(fftDispatchLevel.load(), build == 0 ? 1u : 4u);
        std::vector<double> got;
        for (size_t at = 0; at < x.size();)
            for (size_t block : {512u, 100u, 64u, 3u})
            {
                const size_t end = std::min(x.size(), at + block);
                const std::vector<double> y = h.run(m, {x.begin() + long(at), x.begin() + long(end)});
                got.insert(got.end(), y.begin(), y.end());
                at = end;
            }
        return got;
    };
    // The AVX build, not the fused ones, which round differently.
    const int fused = gainCurveFusedBuild.load();
    gainCurveFusedBuild = 0;
    const std::vector<double> baseline = run(0), avx = run(70);
    gainCurveFusedBuild = fused;
    (void)fftForceCpuBuild(-1);
    ASSERT_EQ(baseline.size(), avx.size());
    EXPECT_EQ(std::memcmp(baseline.data(), avx.data(), avx.size() * sizeof(double)), 0);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::memcmp(&baseline[i], &avx[i], sizeof(double)) != 0)
        {
            ADD_FAILURE() << "first difference at level " << x[i] << ": " << baseline[i] << " vs " << avx[i];
            break;
        }
}

// The fused pass on eight lanes against four: the same operations per lane, so
// the same bits, levels that fall back to the scalar path included.
TEST_P(AlphaCompLibraryTest, FusedBuildsOnFourAndEightLanesGiveTheSameBits)
{
    if (!canRun(Build::fused8))
        GTEST_SKIP() << "no AVX-512 on this processor";
    const LibraryCase lc = GetParam();
    ModuleHarness h;
    auto t = storage({-30}), r = storage({0.25}), k = storage({10}), inv = storage({lc.inverse}),
         bel = storage({lc.below});
    h.bound = {{0, t.get()}, {1, r.get()}, {2, k.get()}, {3, inv.get()}, {4, bel.get()}};
    CModAlphaCompModule m;
    h.attach(m);
    const std::vector<double> x = levelsWithSpecials(11);
    const auto run = [&](Build b)
    {
        std::vector<double> got;
        withBuild(
            b,
            [&]
            {
                for (size_t at = 0; at < x.size();)
                    for (size_t block : {512u, 100u, 64u, 3u, 13u})
                    {
                        const size_t end = std::min(x.size(), at + block);
                        const std::vector<double> y = h.run(m, {x.begin() + long(at), x.begin() + long(end)});
                        got.insert(got.end(), y.begin(), y.end());
                        at = end;
                    }
            });
        return got;
    };
    const std::vector<double> four = run(Build::fused4), eight = run(Build::fused8);
    ASSERT_EQ(four.size(), eight.size());
    for (size_t i = 0; i < x.size(); ++i)
        if (std::memcmp(&four[i], &eight[i], sizeof(double)) != 0)
        {
            ADD_FAILURE() << "first difference at level " << x[i] << ": " << four[i] << " vs " << eight[i];
            break;
        }
}

const LibraryCase kLibraryCases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
INSTANTIATE_TEST_SUITE_P(Flags, AlphaCompLibraryTest, testing::ValuesIn(kLibraryCases));

} // namespace
