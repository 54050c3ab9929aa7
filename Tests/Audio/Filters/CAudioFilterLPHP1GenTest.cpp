/*
 * Checks first-order low-pass and high-pass sections by comparing their complex response with
 * closed-form values at DC, at the corner and at half the rate. With a null context only the
 * coefficients are examined. With a context the stage also carries a kernel set, which one test
 * runs on pool buffers: init takes the coefficients, process filters a sine, and the measured
 * amplitude must match the response of those same coefficients. That test covers second-order
 * sections too. generate() appends to the design it is given, so some tests reuse one design and
 * count its stages.
 */
#include "FilterTestUtil.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cmath>
#include <cstring>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;
using zuntest::response;

namespace
{

class LPHP1Test : public testing::TestWithParam<std::tuple<double, double>>
{
};

TEST_P(LPHP1Test, CornersSitWhereTheTypesPutThem)
{
    const auto [fs, f] = GetParam();
    const double w = 2 * M_PI * f / fs;
    const CValues v({{"freq", f}});
    CAudioFilterDesign lp, hp, hpg;
    gen("shared::flt.lp1")->generate(lp, v.params(), nullptr, fs);
    gen("shared::flt.hp1")->generate(hp, v.params(), nullptr, fs);
    gen("shared::flt.hp1g")->generate(hpg, v.params(), nullptr, fs);
    ASSERT_EQ(lp.stages.count(), 1);
    EXPECT_NEAR(std::abs(response(*lp.stages[0], 0)), 1.0, 1e-12);
    // Half power, -3.0103 dB (k loses a few digits to cancellation at low corners).
    EXPECT_NEAR(std::norm(response(*lp.stages[0], w)), 0.5, 1e-9);
    // x - y: at half the rate the low-pass still lets k / (2 - k) through.
    const double k = lp.stages[0]->first[0];
    // One minus the low-pass at z = -1 gives 1 - k / (2 - k), which is the value expected here.
    EXPECT_NEAR(std::abs(response(*hp.stages[0], M_PI)), 2 * (1 - k) / (2 - k), 1e-12);
    EXPECT_NEAR(std::abs(response(*hp.stages[0], 0)), 0.0, 1e-12);
    // The gain variant is scaled to exactly -3 dB at the corner, a magnitude of 0.7079 and not the
    // half-power 0.7071.
    EXPECT_NEAR(std::abs(response(*hpg.stages[0], w)), std::pow(10.0, -3.0 / 20), 1e-9);
    // The low-pass and the high-pass are complementary: lp + hp = 1.
    for (double x : {0.1, 0.5, 1.0, 2.0, 3.0})
    {
        const std::complex<double> sum = response(*lp.stages[0], x) + response(*hp.stages[0], x);
        EXPECT_NEAR(sum.real(), 1.0, 1e-12);
        EXPECT_NEAR(sum.imag(), 0.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndCorners, LPHP1Test,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                                          testing::Values(20.0, 1000.0, 9000.0, 20000.0)));

TEST(LPHP1GenTest, HighPassAt1kIsAbout358DownWithoutTheGainVariant)
{
    CAudioFilterDesign hp;
    gen("shared::flt.hp1")->generate(hp, CValues({{"freq", 1000.0}}).params(), nullptr, 48000);
    // The complement of the low-pass is not at half power at the corner: k is about 0.1226 here,
    // which leaves a magnitude near 0.662.
    EXPECT_NEAR(20 * std::log10(std::abs(response(*hp.stages[0], 2 * M_PI * 1000 / 48000))), -3.58, 0.01);
}

TEST(LPHP1GenTest, HalfTheRateIsTheLastDesignedCorner)
{
    CAudioFilterDesign d;
    gen("shared::flt.lp1")->generate(d, CValues({{"freq", 24000.0}}).params(), nullptr, 48000);
    ASSERT_EQ(d.stages.count(), 1);
    // Half power at w = pi means k / (2 - k) = sqrt(0.5), which solves to k = 2 sqrt(2) - 2, about
    // 0.828.
    EXPECT_NEAR(d.stages[0]->first[0], -2 + std::sqrt(8.0), 1e-15);
    // A corner just past half the rate and a missing freq both add nothing, so the count stays at
    // the one stage from the first call.
    gen("shared::flt.lp1")->generate(d, CValues({{"freq", 24000.01}}).params(), nullptr, 48000);
    gen("shared::flt.lp1")->generate(d, CValues({{"gain", 1.0}}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 1);
}

// Generator and kernel together: a sine through the stage's own kernel set comes
// out with the magnitude the lists promise.
struct KernelCase
{
    const char* gen;
    // The first three go to generate() as freq, gain and bw; probe is the frequency of the test
    // sine in Hz.
    double f, g, bw, probe;
};
const KernelCase kKernelCases[] = {
    {"shared::flt.lp1", 1000, 0, 0, 1000},        {"shared::flt.hp1", 1000, 0, 0, 300},
    {"shared::flt.hp1g", 1000, 0, 0, 1000},       {"shared::flt.peak", 2000, 4, 1, 2000},
    {"shared::flt.lp", 500, 1, 1, 700},           {"shared::flt.hp", 500, 1, 1, 400},
    {"shared::flt.bp0", 3000, 1, 2, 2000},        {"shared::flt.notch", 3000, 1, 1, 3300},
    {"shared::flt.ostrel2", 8000, 0.25, 1, 7000},
};

class StageKernelTest : public testing::TestWithParam<KernelCase>
{
};

TEST_P(StageKernelTest, SineComesOutWithTheDesignedMagnitude)
{
    const KernelCase& c = GetParam();
    const double fs = 48000;
    CKORVAContextTable context;
    CAudioFilterDesign d;
    gen(c.gen)->generate(d, CValues({{"freq", c.f}, {"gain", c.g}, {"bw", c.bw}}).params(), &context, fs);
    ASSERT_EQ(d.stages.count(), 1);
    const CAudioFilterStage& s = *d.stages[0];
    ASSERT_NE(s.kernelSet, nullptr);
    CAudioBufferPool* pool = context.getPool(0);
    const auto acquire = [&](int n)
    {
        return static_cast<double*>(CAudioBufferPool::acquire(pool, n * 8));
    };
    // stateSize is in bytes while acquire counts doubles, so 128 bytes become 16 doubles.
    double* state = acquire(int(s.kernelSet->stateSize / 8));
    // Five doubles hold the largest case, a biquad with three numerator and two denominator
    // coefficients.
    double* params = acquire(5);
    int n = 0;
    for (double v : s.first)
        params[n++] = v;
    for (double v : s.second)
        params[n++] = v;
    // process receives no coefficients of its own, only the state, so init has to run first.
    context.runParamKernel(s.kernelSet->init, uint32_t(n), state, params, fs);
    const int len = 48000;
    double* in = acquire(len);
    double* out = acquire(len);
    for (int i = 0; i < len; ++i)
        in[i] = std::sin(2 * M_PI * c.probe * i / fs);
    context.runSignalKernel(s.kernelSet->process, uint32_t(len), out, state, in);
    // RMS over the second half, a whole number of periods of every probe.
    double energy = 0;
    for (int i = len / 2; i < len; ++i)
        energy += out[i] * out[i];
    // A sine of amplitude A has mean square A * A / 2, hence the factor 2. Measuring from 0.5 s on
    // keeps the start-up transient out.
    const double amplitude = std::sqrt(2 * energy / (len / 2));
    EXPECT_NEAR(amplitude, std::abs(response(s, 2 * M_PI * c.probe / fs)), 1e-6) << c.gen;
    // Both ASSERTs stand before the first acquire, so an early return leaves no buffer unreleased.
    for (double* b : {state, params, in, out})
        CAudioBufferPool::release(b);
}

INSTANTIATE_TEST_SUITE_P(Stages, StageKernelTest, testing::ValuesIn(kKernelCases));

TEST(LPHP1GenTest, KernelSetsOfTheThreeTypes)
{
    CKORVAContextTable context;
    CAudioFilterDesign d;
    // The stages pile up in this order, which lets index i below pair each stage with its process
    // kernel.
    for (const char* name : {"shared::flt.lp1", "shared::flt.hp1", "shared::flt.hp1g"})
        gen(name)->generate(d, CValues({{"freq", 100.0}}).params(), &context, 44100);
    const CKORVAKernelRecord* process[3] = {&g_korvaFltLP1, &g_korvaFltHP1, &g_korvaFltHP1G};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(d.stages[i]->kernelSet->process, process[i]);
        EXPECT_EQ(d.stages[i]->kernelSet->init, &g_korvaFltLPHP1I);
        EXPECT_EQ(d.stages[i]->kernelSet->update, &g_korvaFltLPHP1U);
        EXPECT_EQ(d.stages[i]->kernelSet->stateSize, 128u);
    }
    // The stage points at the workspace's own entry, found under key 16 for the gain variant.
    EXPECT_EQ(d.stages[2]->kernelSet, context.getFilterWorkspace()->findKernelSet(16));
}

} // namespace
