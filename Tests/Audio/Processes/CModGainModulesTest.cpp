#include "ModuleHarness.h"

#include "AllocationProbe.h"
#include "Audio/Processes/CModBypassModule.h"
#include "Audio/Processes/CModGainModule.h"
#include "Audio/Processes/CModMultModule.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::storage;

namespace
{

std::vector<double> noise(size_t n, unsigned seed = 5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

// Tiny noise, not exact zeros; the shared noise sequence may itself hit an exact zero now and then,
// depending on what ran before in the process.
bool isNearSilence(const std::vector<double>& y)
{
    size_t zeros = 0;
    for (double v : y)
    {
        if (std::fabs(v) >= 2.3e-13)
            return false;
        zeros += v == 0.0;
    }
    return zeros < y.size() / 2;
}

TEST(GainModuleTest, UnboundUnitGainSharesTheInputBuffer)
{
    ModuleHarness h;
    CModGainModule m;
    h.attach(m);
    EXPECT_EQ(h.unbound, (std::vector<uint32_t>{0, 1, 2}));
    const std::vector<double> x = noise(64);
    EXPECT_EQ(h.run(m, x), x);
    EXPECT_TRUE(h.lastOutputWasInput);
    EXPECT_EQ(h.outputRefs, 2u); // the input's holder and the output's
}

struct GainCase
{
    double gain;
    double silent;
    double invert;
    double expectedFactor; // NaN: near-silence
};

const GainCase kGainCases[] = {
    {0.5, 0, 0, 0.5}, {1, 0, 1, -1},  {2, 0, 1, -2},      {0, 0, 0, 0},
    {0, 1, 0, NAN},   {3, 1, 1, NAN}, {1, 0.49, 0.5, -1},
};

class GainModuleCaseTest : public testing::TestWithParam<GainCase>
{
};

TEST_P(GainModuleCaseTest, OutputIsInputTimesTheEffectiveGain)
{
    const GainCase c = GetParam();
    ModuleHarness h;
    auto gain = storage({c.gain}), silent = storage({c.silent}), invert = storage({c.invert});
    h.bound = {{0, gain.get()}, {1, silent.get()}, {2, invert.get()}};
    CModGainModule m;
    h.attach(m);
    EXPECT_TRUE(h.unbound.empty());
    const std::vector<double> x = noise(100);
    const std::vector<double> y = h.run(m, x);
    EXPECT_FALSE(h.lastOutputWasInput);
    if (std::isnan(c.expectedFactor))
    {
        EXPECT_TRUE(isNearSilence(y));
        return;
    }
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(y[i], x[i] * c.expectedFactor);
}

INSTANTIATE_TEST_SUITE_P(Gains, GainModuleCaseTest, testing::ValuesIn(kGainCases));

// A test tree for definition attributes.
class MultModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root = new CObject;
        root->initRoot(nullptr);
    }
    void TearDown() override { root->release(); }
    CObject* definition(std::vector<const char*> flags)
    {
        CObject* def = nullptr;
        EXPECT_EQ(root->addChild(def, "test:mult-def", "def" + CString(int(root->childCount())), false),
                  nullptr);
        for (const char* f : flags)
            deleteError(def->setAttr(f, "true", false));
        return def;
    }
    CObject* root = nullptr;
};

TEST_F(MultModuleTest, KernelsByDefinitionAttributes)
{
    const std::vector<double> a{1, 2, 3, -4}, b{0.5, 0.25, 2, 4};
    const std::pair<std::vector<const char*>, std::vector<double>> cases[] = {
        {{}, {0.5, 0.5, 6, -16}},
        {{"is-inverted"}, {0.5, 1.5, -3, 12}},
        {{"is-division"}, {2, 8, 1.5, -1}},
        {{"is-inverted", "is-division"}, {0.5, 1.5, -3, 12}},
    };
    for (const auto& [flags, want] : cases)
    {
        ModuleHarness h;
        h.definition = definition(flags);
        h.port1Count = 1;
        CModMultModule m;
        h.attach(m);
        EXPECT_EQ(h.run(m, a, b), want);
    }
}

TEST_F(MultModuleTest, WithoutAMatchingSecondChannelTheMainInputPasses)
{
    ModuleHarness h;
    h.definition = definition({});
    h.port1Count = 1;
    h.port1[0].group = 3; // another group: no match at all
    CModMultModule m;
    h.attach(m, 0, 0);
    const std::vector<double> x = noise(16);
    EXPECT_EQ(h.run(m, x, {}), x);
    EXPECT_TRUE(h.lastOutputWasInput);
}

TEST_F(MultModuleTest, SecondChannelOfTheSameGroupIsTakenWithoutAnExactMatch)
{
    ModuleHarness h;
    h.definition = definition({});
    h.port1Count = 1;
    h.port1[0].channelCode = 5; // same group 0, other code
    CModMultModule m;
    h.attach(m, 0, 1);
    EXPECT_EQ(h.run(m, {2, 3}, {4, 5}), (std::vector<double>{8, 15}));
}

// Id 0 bound: each kernel's result times (value + "gain-offset"), against the
// products written out in long double; unbound, the kernels stay as they were.
TEST_F(MultModuleTest, BoundGainScalesEveryKernelByValuePlusOffset)
{
    const std::vector<double> a{1, -2, 3.5, -4, 0.125}, b{0.5, 0.25, 2, 4, -1.5};
    struct Case
    {
        std::vector<const char*> flags;
        const char* offset; // null: attribute absent
        double value;
        bool withSecond;
    };
    const Case cases[] = {
        {{}, nullptr, 2.5, true},
        {{"is-inverted"}, "-1", 0.25, true},
        {{"is-inverted"}, "-1", 3.98, true},
        {{"is-inverted"}, "-1", 1.0, true}, // 0 dB: a branch of zeros
        {{"is-division"}, "0.5", -2, true},
        {{"is-inverted"}, "-1", 0.5, false}, // no second channel: the input times the factor
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.offset ? c.offset : "none") << " " << c.value);
        ModuleHarness h;
        h.definition = definition(c.flags);
        if (c.offset)
            deleteError(h.definition->setAttr("gain-offset", c.offset, false));
        auto gain = storage({c.value});
        h.bound = {{0, gain.get()}};
        h.port1Count = 1;
        if (!c.withSecond)
            h.port1[0].group = 3;
        CModMultModule m;
        h.attach(m, 0, 0);
        const long double k = (long double)c.value + (c.offset ? std::strtold(c.offset, nullptr) : 0.0L);
        EXPECT_DOUBLE_EQ(m.scale(), double(k));
        const std::vector<double> y = h.run(m, a, c.withSecond ? b : std::vector<double>{});
        ASSERT_EQ(y.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            long double want = a[i] * k;
            if (c.withSecond)
            {
                if (h.definition->getAttrBool("is-inverted"))
                    want *= 1 - (long double)b[i];
                else if (h.definition->getAttrBool("is-division"))
                    want /= b[i];
                else
                    want *= b[i];
            }
            EXPECT_NEAR(y[i], double(want), 1e-15 * std::fabs(double(want))) << i;
        }
        // A new value reaches the factor on the next update.
        zuntest::setValue(*gain, c.value + 1);
        h.change(m);
        EXPECT_DOUBLE_EQ(m.scale(), double(k + 1));
    }
}

TEST(BypassModuleTest, SwitchChoosesMainAlternativeOrSilence)
{
    const std::vector<double> x = noise(32, 1), alt = noise(32, 2);
    {
        ModuleHarness h; // switch without format: main
        CModBypassModule m;
        h.attach(m);
        EXPECT_EQ(h.run(m, x, alt), x);
        EXPECT_TRUE(h.lastOutputWasInput);
    }
    {
        ModuleHarness h; // switch on, alternative present
        auto sw = storage({1});
        h.bound = {{0, sw.get()}};
        h.port1Count = 1;
        CModBypassModule m;
        h.attach(m);
        EXPECT_EQ(h.run(m, x, alt), alt);
        EXPECT_TRUE(h.lastOutputWasPort1);
    }
    {
        ModuleHarness h; // switch on, no alternative: near-silence
        auto sw = storage({1});
        h.bound = {{0, sw.get()}};
        CModBypassModule m;
        h.attach(m);
        EXPECT_TRUE(isNearSilence(h.run(m, x)));
    }
}

TEST(BypassModuleTest, SoloOfOneGroupSilencesTheOthers)
{
    const std::vector<double> x = noise(32, 3);
    auto sw = storage({0, 0, 0, 0});
    auto solo = storage({0, 0, 1, 0});
    for (uint32_t group : {0u, 1u, 2u, 3u})
    {
        ModuleHarness h;
        h.bound = {{0, sw.get()}, {1, solo.get()}};
        CModBypassModule m;
        h.attach(m, group);
        const std::vector<double> y = h.run(m, x);
        if (group == 2)
            EXPECT_EQ(y, x);
        else
            EXPECT_TRUE(isNearSilence(y)) << group;
    }
}

TEST(ModuleAllocationTest, ProcessingAllocatesNothingAfterTheFirstSubBlock)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    ModuleHarness h;
    auto gain = storage({0.7});
    h.bound = {{0, gain.get()}};
    CModGainModule g;
    CModBypassModule b;
    h.attach(g);
    h.attach(b);
    const std::vector<double> x = noise(512);
    auto step = [&]
    {
        h.main.buffer = h.fresh(x);
        for (CAudioModule* m : {static_cast<CAudioModule*>(&g), static_cast<CAudioModule*>(&b)})
        {
            m->blockLength = 512;
            m->process();
            CAudioBufferPool::release(m->outputs[0].buffer);
        }
        CAudioBufferPool::release(h.main.buffer);
    };
    step(); // warm-up fills the pool's lists
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 8; ++i)
        step();
    EXPECT_EQ(probe.largestAllocation(), 0u);
}

// A gain of exactly 0 hands on the pool's marked zeros, which a sum leaves out:
// only while every sample is finite (y * 0 of a NaN or an infinity is a NaN that
// must reach the sum), never for near-silence, nor with the hand-off switched
// off; and a gain that leaves 0 and comes back multiplies and marks again.
struct ZeroGainStep
{
    const char* name;
    double gain;
    double silent;
    bool badSamples; // a NaN at 7 and an infinity at 300
    bool handOff;
    bool marked;
};

const ZeroGainStep kZeroGainSteps[] = {
    {"zero", 0.0, 0, false, true, true},     {"zeroNonFinite", 0.0, 0, true, true, false},
    {"half", 0.5, 0, false, true, false},    {"zeroAgain", 0.0, 0, false, true, true},
    {"silent", 0.0, 1, false, true, false},  {"zeroHandOffOff", 0.0, 0, false, false, false},
    {"zeroLast", 0.0, 0, false, true, true},
};

TEST(GainModuleTest, ZeroGainHandsOnMarkedZerosOnlyForFiniteBlocks)
{
    ModuleHarness h;
    auto gain = storage({1.0}), silent = storage({0.0});
    h.bound = {{0, gain.get()}, {1, silent.get()}};
    CModGainModule m;
    h.attach(m);
    for (const ZeroGainStep& s : kZeroGainSteps)
    {
        SCOPED_TRACE(s.name);
        zuntest::setValue(*gain, s.gain);
        zuntest::setValue(*silent, s.silent);
        h.change(m);
        std::vector<double> x = noise(512, 11);
        if (s.badSamples)
        {
            x[7] = std::numeric_limits<double>::quiet_NaN();
            x[300] = -std::numeric_limits<double>::infinity();
        }
        CModGainModule::setZerosHandOff(s.handOff);
        h.main.buffer = h.fresh(x);
        m.blockLength = uint32_t(x.size());
        m.outputs[0].buffer = nullptr;
        m.process();
        CModGainModule::setZerosHandOff(true);
        const double* y = m.outputs[0].buffer;
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(CAudioBufferPool::holdsZeros(y), s.marked);
        if (s.silent > 0.5)
            EXPECT_TRUE(isNearSilence(std::vector<double>(y, y + x.size())));
        else
            for (size_t i = 0; i < x.size(); ++i)
            {
                // Marked zeros are +0 where x * 0 may be -0: the same value.
                const double expected = x[i] * s.gain;
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(y[i])) << i;
                else if (s.marked)
                    EXPECT_EQ(std::signbit(y[i]), false) << i;
                if (!std::isnan(expected))
                    EXPECT_EQ(y[i], expected) << i;
                if (!s.marked && !std::isnan(expected))
                    EXPECT_EQ(std::signbit(y[i]), std::signbit(expected)) << i;
            }
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(h.main.buffer);
        h.main.buffer = nullptr;
    }
}

// The finite check that decides the hand-off, in the baseline build and in the
// AVX build (which scans 32 samples a step where the processor has AVX-512):
// one bad sample anywhere, in a whole step or in the tail after the last one,
// keeps the multiplication, whatever the block length.
TEST(GainModuleTest, ZeroGainSeesEveryNonFiniteSampleInEitherBuild)
{
    ModuleHarness h;
    auto gain = storage({0.0});
    h.bound = {{0, gain.get()}};
    CModGainModule m;
    h.attach(m);
    h.change(m);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const int32_t build : {0, 70})
    {
        SCOPED_TRACE(build);
        (void)fftForceCpuBuild(build);
        ASSERT_EQ(fftDispatchLevel.load(), build == 0 ? 1u : 4u);
        for (const size_t n : {1u, 31u, 32u, 33u, 64u, 95u, 512u, 1000u})
            for (size_t at = 0; at <= n; at += (n > 40 ? n / 7 + 1 : 1))
            {
                // at == n: every sample finite.
                std::vector<double> x = noise(n, 3);
                if (at < n)
                    x[at] = bad[at % 3];
                h.main.buffer = h.fresh(x);
                m.blockLength = uint32_t(n);
                m.outputs[0].buffer = nullptr;
                m.process();
                const double* y = m.outputs[0].buffer;
                ASSERT_NE(y, nullptr);
                EXPECT_EQ(CAudioBufferPool::holdsZeros(y), at == n) << "length " << n << ", bad at " << at;
                if (at < n)
                    EXPECT_TRUE(std::isnan(y[at])) << "length " << n << ", bad at " << at;
                CAudioBufferPool::release(m.outputs[0].buffer);
                CAudioBufferPool::release(h.main.buffer);
                h.main.buffer = nullptr;
            }
    }
    (void)fftForceCpuBuild(-1);
}

} // namespace

// With "ramp-length" on its definition a changed gain glides from where it is
// along a raised cosine of that length, across sub-blocks; a new module takes
// its gain at once, and without the attribute the gain steps as before.
TEST_F(MultModuleTest, GainWithARampLengthGlidesToANewGain)
{
    const double kPi = 3.14159265358979323846;
    const std::vector<double> ones(200, 1.0);
    for (const bool ramped : {true, false})
    {
        ModuleHarness h;
        h.definition = definition({});
        if (ramped)
            deleteError(h.definition->setAttr("ramp-length", "0.01", false));
        auto gain = storage({0.5});
        h.bound = {{0, gain.get()}};
        CModGainModule m;
        h.attach(m);
        EXPECT_EQ(h.run(m, ones), std::vector<double>(200, 0.5)) << "the first gain at once";
        zuntest::setValue(*gain, 2.0);
        h.change(m);
        std::vector<double> y;
        for (int block = 0; block < 3; ++block)
        {
            const std::vector<double> part = h.run(m, ones);
            y.insert(y.end(), part.begin(), part.end());
        }
        // 480 samples at 48 kHz.
        for (size_t k = 0; k < y.size(); ++k)
        {
            const double want =
                !ramped || k >= 479 ? 2.0 : 0.5 + 1.5 * (0.5 - 0.5 * std::cos(kPi * double(k + 1) / 480.0));
            ASSERT_NEAR(y[k], want, 1e-12) << (ramped ? "ramped" : "stepped") << ", sample " << k;
        }
    }
}

// Before a module has been heard (fresh, or reset as on activation) a change
// has nothing to glide from: it takes effect from the first sample.
TEST_F(MultModuleTest, GainAndBypassChangedBeforeTheyAreHeardTakeEffectAtOnce)
{
    const std::vector<double> ones(64, 1.0), alt(64, -1.0);
    for (const bool afterReset : {false, true})
    {
        ModuleHarness h;
        h.definition = definition({});
        deleteError(h.definition->setAttr("ramp-length", "0.01", false));
        auto gain = storage({0.5}), sw = storage({0});
        h.bound = {{0, gain.get()}};
        CModGainModule g;
        h.attach(g);
        h.bound = {{0, sw.get()}};
        h.port1Count = 1;
        CModBypassModule b;
        h.attach(b);
        if (afterReset)
        {
            (void)h.run(g, ones);
            (void)h.run(b, ones, alt);
            g.reset();
            b.reset();
        }
        zuntest::setValue(*gain, 2.0);
        zuntest::setValue(*sw, 1.0);
        h.change(g);
        h.change(b);
        EXPECT_EQ(h.run(g, ones), std::vector<double>(64, 2.0)) << afterReset;
        EXPECT_EQ(h.run(b, ones, alt), alt) << afterReset;
    }
}

TEST_F(MultModuleTest, GainChangedWhileRampingGlidesOnFromWhereItIs)
{
    ModuleHarness h;
    h.definition = definition({});
    deleteError(h.definition->setAttr("ramp-length", "0.01", false));
    auto gain = storage({1.0});
    h.bound = {{0, gain.get()}};
    CModGainModule m;
    h.attach(m);
    const std::vector<double> ones(160, 1.0);
    std::vector<double> y = h.run(m, ones);
    EXPECT_TRUE(h.lastOutputWasInput) << "unity passes the input";
    for (const double g : {4.0, 0.0, 0.25})
    {
        zuntest::setValue(*gain, g);
        h.change(m);
        const std::vector<double> part = h.run(m, ones);
        y.insert(y.end(), part.begin(), part.end());
    }
    for (int block = 0; block < 4; ++block)
    {
        const std::vector<double> part = h.run(m, ones);
        y.insert(y.end(), part.begin(), part.end());
    }
    // The steepest step of a 480-sample raised cosine over 4 is 4 * pi / 960.
    for (size_t k = 1; k < y.size(); ++k)
        ASSERT_LE(std::fabs(y[k] - y[k - 1]), 4 * 3.2 / 960) << "sample " << k;
    EXPECT_NEAR(y.back(), 0.25, 1e-12);
    EXPECT_FALSE(h.lastOutputWasInput);
}

// With routing values bound (ids 3 to 7), one that moves while audio flows
// fades the main input to the dry one (port 1's channel of the same code,
// whatever its group) over the ramp, holds it there, and fades back from the
// first sub-block that starts a ramp's length after the change, where the
// routing processes take the new routing: against the raised cosines written
// out. The channel moves to another group at the switch (a new format, with no
// port-1 channel in that group): the fade back runs all the same.
TEST_F(MultModuleTest, ARoutingChangeFadesToTheDryInputAndBackFromTheFirstSubBlockPastTheRamp)
{
    const double kPi = 3.14159265358979323846;
    ModuleHarness h;
    h.definition = definition({});
    deleteError(h.definition->setAttr("ramp-length", "0.01", false));
    auto sw = storage({0}), grouping = storage({0});
    h.bound = {{0, sw.get()}, {5, grouping.get()}};
    h.port1Count = 1;
    CModBypassModule m;
    h.attach(m);
    const std::vector<double> main(200, 1.0), dry(200, -1.0);
    EXPECT_EQ(h.run(m, main, dry), main);
    EXPECT_TRUE(h.lastOutputWasInput);
    zuntest::setValue(*grouping, 1.0);
    h.change(m);
    std::vector<double> y;
    for (int block = 0; block < 7; ++block)
    {
        if (block == 3)
        {
            // 600 samples since the change: the new routing arrives.
            h.main.group = 1;
            m.reinit = 1;
            h.change(m);
            m.reinit = 0;
        }
        const std::vector<double> part = h.run(m, main, dry);
        y.insert(y.end(), part.begin(), part.end());
    }
    const auto rise = [&](size_t k)
    {
        return 0.5 - 0.5 * std::cos(kPi * double(k + 1) / 480.0);
    };
    for (size_t k = 0; k < y.size(); ++k)
    {
        const double want = k < 480    ? 1.0 - 2.0 * rise(k)
                            : k < 600  ? -1.0
                            : k < 1080 ? -1.0 + 2.0 * rise(k - 600)
                                       : 1.0;
        ASSERT_NEAR(y[k], want, 1e-12) << "sample " << k;
    }
    EXPECT_TRUE(h.lastOutputWasInput) << "back to passing the main input";

    // Before anything is heard a routing change has nothing to fade from.
    ModuleHarness fresh;
    fresh.definition = h.definition;
    fresh.bound = h.bound;
    fresh.port1Count = 1;
    CModBypassModule n;
    fresh.attach(n);
    zuntest::setValue(*grouping, 2.0);
    fresh.change(n);
    EXPECT_EQ(fresh.run(n, main, dry), main);
    EXPECT_TRUE(fresh.lastOutputWasInput);
}

// With "ramp-length" the bypass switch crossfades from the main input to the
// alternative along a raised cosine across sub-blocks, and a switch back
// within the fade turns the same fade round from where it is.
TEST_F(MultModuleTest, BypassWithARampLengthCrossfadesItsSources)
{
    const double kPi = 3.14159265358979323846;
    const std::vector<double> x(200, 1.0), alt(200, -1.0);
    ModuleHarness h;
    h.definition = definition({});
    deleteError(h.definition->setAttr("ramp-length", "0.01", false));
    auto sw = storage({0});
    h.bound = {{0, sw.get()}};
    h.port1Count = 1;
    CModBypassModule m;
    h.attach(m);
    EXPECT_EQ(h.run(m, x, alt), x);
    EXPECT_TRUE(h.lastOutputWasInput);
    zuntest::setValue(*sw, 1.0);
    h.change(m);
    std::vector<double> y;
    for (int block = 0; block < 3; ++block)
    {
        const std::vector<double> part = h.run(m, x, alt);
        y.insert(y.end(), part.begin(), part.end());
    }
    for (size_t k = 0; k < y.size(); ++k)
    {
        const double w = k >= 479 ? 1.0 : 0.5 - 0.5 * std::cos(kPi * double(k + 1) / 480.0);
        ASSERT_NEAR(y[k], 1.0 - 2.0 * w, 1e-12) << "sample " << k;
    }
    EXPECT_EQ(h.run(m, x, alt), alt);
    EXPECT_TRUE(h.lastOutputWasPort1);
    // Back and forth within one fade: no step larger than the fade's own.
    zuntest::setValue(*sw, 0.0);
    h.change(m);
    y = h.run(m, x, alt);
    zuntest::setValue(*sw, 1.0);
    h.change(m);
    for (int block = 0; block < 3; ++block)
    {
        const std::vector<double> part = h.run(m, x, alt);
        y.insert(y.end(), part.begin(), part.end());
    }
    for (size_t k = 1; k < y.size(); ++k)
        ASSERT_LE(std::fabs(y[k] - y[k - 1]), 2 * 3.2 / 960) << "sample " << k;
    EXPECT_DOUBLE_EQ(y.back(), -1.0);
}
