// Modules that run two channels in one loop (processPair) against each channel's
// module run alone: the same bits, block after block, for every variant of their
// loops; and pairs a module must refuse.
#include "ModuleHarness.h"

#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModRMSModule.h"
#include "Audio/Processes/EnvelopeKernels_p.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::storage;

namespace
{

// One channel: a module of type T on its own harness, with its parameter values.
template <typename T>
struct Channel
{
    explicit Channel(const std::vector<double>& values)
    {
        for (size_t id = 0; id < values.size(); ++id)
        {
            slots.push_back(storage({values[id]}));
            h.bound[uint32_t(id)] = slots.back().get();
        }
        h.attach(m);
    }
    void feed(const std::vector<double>& x)
    {
        h.main.buffer = h.fresh(x);
        m.blockLength = uint32_t(x.size());
        m.outputs[0].buffer = nullptr;
    }
    std::vector<double> take(size_t n)
    {
        std::vector<double> y(m.outputs[0].buffer, m.outputs[0].buffer + n);
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(h.main.buffer);
        h.main.buffer = nullptr;
        return y;
    }

    std::vector<std::unique_ptr<CAudioParamStorage>> slots;
    ModuleHarness h;
    T m;
};

// The same bits, or NaN for NaN: a NaN's sign and payload follow the compiler's
// operand order, not the loop's.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

// Runs a pair and two lone modules on the same inputs; every block must agree.
template <typename T>
void expectPairEqualsAlone(const std::vector<double>& valuesA, const std::vector<double>& valuesB,
                           const std::function<double(std::mt19937&)>& source)
{
    Channel<T> a(valuesA), b(valuesB), soloA(valuesA), soloB(valuesB);
    std::mt19937 gen(17);
    for (size_t block : {512u, 1u, 77u, 300u})
    {
        std::vector<double> xA(block), xB(block);
        for (size_t i = 0; i < block; ++i)
            xA[i] = source(gen), xB[i] = source(gen);
        a.feed(xA);
        b.feed(xB);
        ASSERT_TRUE(a.m.canPair);
        ASSERT_TRUE(a.m.processPair(b.m));
        soloA.feed(xA);
        soloB.feed(xB);
        soloA.m.process();
        soloB.m.process();
        EXPECT_TRUE(sameBits(a.take(block), soloA.take(block))) << "block " << block;
        EXPECT_TRUE(sameBits(b.take(block), soloB.take(block))) << "block " << block;
    }
}

struct EnvCase
{
    const char* name;
    std::vector<double> a, b; // ids 0..7: attack, release, modes, gain, min rate, shape, relative
    bool gainLevels;          // inputs around 1 (gains) rather than levels
};

class AlphaEnvPairTest : public testing::TestWithParam<EnvCase>
{
};

TEST_P(AlphaEnvPairTest, PairEqualsEachChannelAlone)
{
    const EnvCase& c = GetParam();
    expectPairEqualsAlone<CModAlphaEnvModule>(c.a, c.b,
                                              [&](std::mt19937& gen)
                                              {
                                                  std::uniform_real_distribution<double> d(0.0, 1.0);
                                                  const double v = d(gen);
                                                  return c.gainLevels ? 0.25 + 0.75 * v * v : v * v * v;
                                              });
}

const EnvCase kEnvCases[] = {
    {"Levels", {0.001, 0.05, 1, 1, 0, 0.2, 1, 0}, {0.003, 0.02, 1, 1, 0, 0.2, 0.5, 0}, false},
    {"PlainModes", {0.002, 0.04, 0, 0, 0, 0.2, 0.3, 0}, {0.002, 0.04, 2, 0, 0, 0.1, 0.8, 0}, false},
    {"Gains", {0.001, 0.05, 1, 1, 1, 0.2, 1, 0}, {0.01, 0.1, 1, 2, 1, 0.3, 0, 0}, true},
    // A dynamic band's follower on both channels (modes 1, a positive minimum rate).
    {"BandGains", {0.005, 0.1, 1, 1, 1, 0.2, 1, 0}, {0.002, 0.05, 1, 1, 1, 0.25, 0.7, 0}, true},
    // Modes 1 but no positive minimum rate: a zero's sign may reach the state.
    {"ZeroMinRate", {0.002, 0.04, 1, 1, 1, 0, 1, 0}, {0.001, 0.03, 1, 1, 1, -0.5, 0.4, 0}, true},
    {"Relative", {0.001, 0.05, 1, 1, 0, 0.2, 1, 1}, {0.002, 0.03, 1, 1, 0, 0.2, 1, 1}, false},
    {"RelativeGains", {0.001, 0.05, 1, 1, 1, 0.2, 1, 1}, {0.004, 0.07, 1, 1, 1, 0.2, 0.6, 1}, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, AlphaEnvPairTest, testing::ValuesIn(kEnvCases),
                         [](const testing::TestParamInfo<EnvCase>& info)
                         { return std::string(info.param.name); });

// The follower's sample loop as it was first written: four stages one after the
// other, each with its branch, on the module's own coefficients. The module's
// loops reorder the work across samples and lanes but must give these bits.
// fused: the stage as the fused build computes it, outside relative mode: its
// quotient from min and max, and s + rate x (coef x (x - s)) with one rounding
// for the multiply-add.
struct SerialEnvelope
{
    explicit SerialEnvelope(const CModAlphaEnvModule::CEnvelope& start, bool fused = false)
        : e(start)
        , fused(fused && !start.relative)
    {
    }
    double stage(int k, double s, double x) const
    {
        constexpr double eps = 1e-15;
        if (fused)
            return fusedStage(k, s, x);
        double f, coef;
        if (e.gainPolarity)
        {
            if (x <= s)
                f = e.d0 + e.d1 * x / (s + eps), coef = e.a[k];
            else
                f = e.d2 + e.d3 * s / x, coef = e.r[k];
        }
        else
        {
            if (x >= s)
                f = e.d0 + e.d1 * s / (x + eps), coef = e.a[k];
            else
                f = e.d2 + e.d3 * x / s, coef = e.r[k];
        }
        return s + std::max(f, e.minRate) * coef * (x - s);
    }
    // The fused build's quotient: the smaller of x and s over the larger, with
    // minpd and maxpd's NaN rule (the second operand). For gains the divisor is
    // at least eps (the state's own, unshifted, so that nothing is added to it
    // before it divides); for levels x + eps.
    double fusedStage(int k, double s, double x) const
    {
        constexpr double eps = 1e-15;
        const auto lesser = [](double a, double b)
        {
            return a < b ? a : b;
        };
        const auto greater = [](double a, double b)
        {
            return a > b ? a : b;
        };
        const bool attack = e.gainPolarity ? x <= s : x >= s;
        const double num = lesser(x, s);
        const double den = e.gainPolarity ? greater(greater(x, eps), s) : greater(x + eps, s);
        const double f = attack ? e.d0 + e.d1 * num / den : e.d2 + e.d3 * num / den;
        return std::fma(std::max(f, e.minRate), (attack ? e.a[k] : e.r[k]) * (x - s), s);
    }
    double step(double x)
    {
        const double before = e.g;
        if (e.relative)
            x = e.gainPolarity ? x / before : x / (before + 1e-15);
        for (int k = 0; k < 4; ++k)
            x = e.s[k] = stage(k, e.s[k], x);
        const double y = (e.w0 * e.s[0] + e.w1 * e.s[1] + e.w2 * e.s[2] + e.s[3]) * e.norm;
        e.g = y;
        return e.relative ? y * before : y;
    }
    CModAlphaEnvModule::CEnvelope e;
    bool fused;
};

void expectReferenceBits(const EnvCase& c, bool fused)
{
    Channel<CModAlphaEnvModule> a(c.a), b(c.b), soloA(c.a), soloB(c.b);
    SerialEnvelope refA(a.m.envelope(), fused), refB(b.m.envelope(), fused);
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    const auto source = [&]
    {
        const double v = d(gen);
        return c.gainLevels ? 0.25 + 0.75 * v * v : v * v * v;
    };
    const double edges[] = {0.0,
                            1.0,
                            1e300,
                            1e-300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    size_t block = 0;
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 512u, 77u, 300u, 2u, 64u, 64u, 128u, 1u})
    {
        std::vector<double> xA(n), xB(n);
        for (size_t i = 0; i < n; ++i)
            xA[i] = source(), xB[i] = source();
        // One edge value in the blocks after the first few; a non-finite one ends
        // its channel's finite history, so only the last blocks see those.
        if (block >= 5 && n > 1)
        {
            const size_t pick = block < 11 ? block % 4 : 4 + block % 2;
            xA[n / 2] = edges[pick];
            xB[n - 1] = block % 2 ? xA[n - 2] : edges[(pick + 1) % 4];
        }
        std::vector<double> yA(n), yB(n);
        for (size_t i = 0; i < n; ++i)
            yA[i] = refA.step(xA[i]), yB[i] = refB.step(xB[i]);
        a.feed(xA);
        b.feed(xB);
        ASSERT_TRUE(a.m.processPair(b.m));
        soloA.feed(xA);
        soloB.feed(xB);
        soloA.m.process();
        soloB.m.process();
        EXPECT_TRUE(sameBits(a.take(n), yA)) << "paired A, block " << block;
        EXPECT_TRUE(sameBits(b.take(n), yB)) << "paired B, block " << block;
        EXPECT_TRUE(sameBits(soloA.take(n), yA)) << "lone A, block " << block;
        EXPECT_TRUE(sameBits(soloB.take(n), yB)) << "lone B, block " << block;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(sameBits({a.m.envelope().s[k], soloB.m.envelope().s[k]}, {refA.e.s[k], refB.e.s[k]}))
                << "state " << k << ", block " << block;
        ++block;
    }
}

// The processor's features, read before any test forces a build (a forced build
// makes later queries report its own features).
const uint64_t kFeatures = []
{
    uint64_t features = 0;
    fftDetectCpuFeatures(&features);
    return features;
}();

bool hasAvx()
{
    return (kFeatures & (kFFTFeatureAvx | kFFTFeatureAvxOsSave)) == (kFFTFeatureAvx | kFFTFeatureAvxOsSave);
}

// Runs f with the FFT's dispatch forced to build (0 baseline, 70 AVX) and the
// follower's fused loops on or off, then restores the processor's own choice.
template <class F>
void withEnvelopeBuild(int32_t build, bool fused, F f)
{
    const bool was = envelopeFused.load();
    (void)fftForceCpuBuild(build);
    envelopeFused = fused;
    ASSERT_EQ(fftDispatchLevel.load(), build == 0 ? 1u : 4u);
    f();
    envelopeFused = was;
    (void)fftForceCpuBuild(-1);
}

// Blocks shorter than the loops' skew, and inputs that sit on a stage's branch
// (equal to its state), are zero, huge or not finite; every block of the lone and
// the paired loops must carry the reference's bits, in the baseline build, in the
// processor's AVX build of the paired loop, and in the fused build against the
// reference computed as it computes.
TEST_P(AlphaEnvPairTest, LoneAndPairedLoopsGiveTheSerialReferenceBits)
{
    struct Build
    {
        const char* name;
        int32_t code;
        bool fused;
        bool runs;
    };
    const Build builds[] = {{"baseline build", 0, false, true},
                            {"AVX build", 70, false, hasAvx()},
                            {"fused build", 70, true, hasAvx() && envelopeFusedAvailable()}};
    for (const Build& b : builds)
    {
        if (!b.runs)
            continue;
        SCOPED_TRACE(b.name);
        withEnvelopeBuild(b.code, b.fused, [&] { expectReferenceBits(GetParam(), b.fused); });
    }
}

// The fused build against the follower's formula as written (the serial
// reference), over long runs: noise, slow ramps through the state, steps
// between silence and full scale, exact silence, at the fastest attack (its
// angle limited to pi) and the slowest release, and with the band's settings.
// Every output within 1e-14 of the reference relative to full scale (1), the
// same NaN where the input carries one.
struct FusedCase
{
    const char* name;
    std::vector<double> params; // ids 0..7
    bool gains;                 // inputs in (0, 1] falling on attack; else levels
};

class AlphaEnvFusedTest : public testing::TestWithParam<FusedCase>
{
};

TEST_P(AlphaEnvFusedTest, FusedLoopsStayWithin1e14OfTheSerialFormula)
{
    if (!hasAvx() || !envelopeFusedAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    const FusedCase& c = GetParam();
    std::vector<double> x;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    for (int i = 0; i < 6000; ++i)
    {
        const double v = d(gen);
        x.push_back(c.gains ? 0.05 + 0.95 * v * v : v * v * v);
    }
    for (int i = 0; i < 20000; ++i) // down and up again, slower than the release
        x.push_back(c.gains ? 1.0 - 0.9 * std::sin(M_PI * i / 20000) : 1e-6 + std::sin(M_PI * i / 20000));
    for (double level : {0.0, 1.0, 0.0, 0.001, 1.0, 0.0})
        x.insert(x.end(), 7000, level);
    std::vector<double> nan(x.begin(), x.begin() + 600);
    nan[300] = std::numeric_limits<double>::quiet_NaN();

    for (const std::vector<double>* input : {&x, &nan})
    {
        Channel<CModAlphaEnvModule> a(c.params), b(c.params), lone(c.params);
        SerialEnvelope ref(a.m.envelope());
        std::vector<double> expected;
        for (double v : *input)
            expected.push_back(ref.step(v));
        std::vector<double> paired, alone;
        withEnvelopeBuild(70, true,
                          [&]
                          {
                              for (size_t at = 0; at < input->size(); at += 512)
                              {
                                  const size_t n = std::min<size_t>(512, input->size() - at);
                                  const std::vector<double> part(input->begin() + long(at),
                                                                 input->begin() + long(at + n));
                                  a.feed(part);
                                  b.feed(part);
                                  lone.feed(part);
                                  ASSERT_TRUE(a.m.processPair(b.m));
                                  lone.m.process();
                                  const std::vector<double> ya = a.take(n), yl = lone.take(n);
                                  (void)b.take(n);
                                  paired.insert(paired.end(), ya.begin(), ya.end());
                                  alone.insert(alone.end(), yl.begin(), yl.end());
                              }
                          });
        ASSERT_EQ(paired.size(), expected.size());
        EXPECT_TRUE(sameBits(paired, alone));
        double worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            if (std::isnan(expected[i]))
            {
                ASSERT_TRUE(std::isnan(paired[i])) << "sample " << i;
                continue;
            }
            ASSERT_FALSE(std::isnan(paired[i])) << "sample " << i;
            worst = std::max(worst, std::fabs(paired[i] - expected[i]));
            ASSERT_NEAR(paired[i], expected[i], 1e-14) << "sample " << i;
        }
        // Not the same computation: the fused loops must actually run.
        if (input == &x)
            EXPECT_GT(worst, 0.0);
    }
}

const FusedCase kFusedCases[] = {
    {"BandGains", {0.01, 0.15, 1, 1, 1, 0.2, 1, 0}, true},
    {"FastestAttackSlowestRelease", {0.0001, 5, 1, 1, 1, 0.2, 1, 0}, true},
    {"SlowestAttackFastestRelease", {0.5, 0.005, 1, 1, 1, 0.2, 0.4, 0}, true},
    {"LevelsModes0And2", {0.0001, 0.05, 0, 2, 0, 0.1, 0.3, 0}, false},
    {"Levels", {0.003, 0.2, 1, 1, 0, 0.2, 0.6, 0}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, AlphaEnvFusedTest, testing::ValuesIn(kFusedCases),
                         [](const testing::TestParamInfo<FusedCase>& info)
                         { return std::string(info.param.name); });

TEST(AlphaEnvPairTest, ChannelsOfDifferentLoopsRunAlone)
{
    Channel<CModAlphaEnvModule> level({0.001, 0.05, 1, 1, 0, 0.2, 1, 0}),
        gain({0.001, 0.05, 1, 1, 1, 0.2, 1, 0});
    level.feed(std::vector<double>(8, 0.5));
    gain.feed(std::vector<double>(8, 0.5));
    EXPECT_FALSE(level.m.processPair(gain.m));
    level.m.process();
    gain.m.process();
    (void)level.take(8);
    (void)gain.take(8);
}

struct RMSCase
{
    const char* name;
    std::vector<double> a, b; // cutoff Hz, order
    bool paired;
    bool edges; // zeros, tiny and huge samples; an infinity and a NaN near the end
};

class RMSPairTest : public testing::TestWithParam<RMSCase>
{
};

TEST_P(RMSPairTest, PairEqualsEachChannelAloneOrRefuses)
{
    const RMSCase& c = GetParam();
    int calls = 0; // 1780 samples in all
    const auto noise = [&](std::mt19937& gen)
    {
        const double v = std::uniform_real_distribution<double>(-1.0, 1.0)(gen);
        ++calls;
        if (!c.edges)
            return v;
        if (calls == 1500 || calls == 1703)
            return calls == 1500 ? std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::quiet_NaN();
        static constexpr double kEdges[] = {0.0, -0.0, 1e-300, -1e-170, 1e300, 1e154};
        return calls % 37 == 0 ? kEdges[(calls / 37) % std::size(kEdges)] : v;
    };
    if (c.paired)
    {
        expectPairEqualsAlone<CModRMSModule>(c.a, c.b, noise);
        return;
    }
    Channel<CModRMSModule> a(c.a), b(c.b);
    a.feed(std::vector<double>(8, 0.5));
    b.feed(std::vector<double>(8, 0.5));
    EXPECT_FALSE(a.m.processPair(b.m));
    a.m.process();
    b.m.process();
    (void)a.take(8);
    (void)b.take(8);
}

const RMSCase kRMSCases[] = {
    {"FirstOrder", {30, 0}, {100, 0}, true, false},      {"SecondOrder", {30, 1}, {5, 1}, true, false},
    {"FirstOrderEdges", {20, 0}, {1000, 0}, true, true}, {"SecondOrderEdges", {20, 1}, {1000, 1}, true, true},
    {"MixedOrders", {30, 0}, {30, 1}, false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, RMSPairTest, testing::ValuesIn(kRMSCases),
                         [](const testing::TestParamInfo<RMSCase>& info)
                         { return std::string(info.param.name); });

} // namespace
