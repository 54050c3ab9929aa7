#include "ModuleHarness.h"

#include "AllocationProbe.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "FilterGenTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace zun;
using zuntest::ModuleHarness;
using zuntest::setValue;
using zuntest::storage;

namespace
{

// A band: index, freq, gain, bw on ids 0 to 3, and one module on a harness.
class IIRModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CObject* shared = zuntest::filterGenTree();
        ASSERT_EQ(shared->addChild(definition, "test:iir-def", "iir", false), nullptr);
        deleteError(definition->setAttr("gen-array", "shared::flt.iir_bands", false));
        h.definition = definition;
        h.allocations = {{0, "index"}, {1, "freq"}, {2, "gain"}, {3, "bw"}};
        h.bound = {{0, index.get()}, {1, freq.get()}, {2, gain.get()}, {3, bw.get()}};
    }
    void TearDown() override { definition->release(); }

    std::vector<double> sine(double f, size_t n, size_t offset = 0, double amplitude = 0.5) const
    {
        std::vector<double> x(n);
        for (size_t i = 0; i < n; ++i)
            x[i] = amplitude * std::sin(2 * M_PI * f * double(offset + i) / 48000);
        return x;
    }
    void set(zuntest::ModuleHarness& harness, CAudioParamStorage& s, double v)
    {
        setValue(s, v);
        harness.change(m);
    }

    ModuleHarness h;
    CObject* definition = nullptr;
    std::unique_ptr<CAudioParamStorage> index = storage({0}), freq = storage({1000}),
                                        gain = storage({std::pow(10.0, 6.0 / 20)}), bw = storage({1});
    CModFilterIIRModule m;
};

TEST_F(IIRModuleTest, SineThroughAPeakingBandGetsTheDesignedGain)
{
    h.attach(m, 0, 0, 48000);
    ASSERT_EQ(m.sectionCount(), 1);
    (void)h.run(m, sine(1000, 9600));
    const std::vector<double> y = h.run(m, sine(1000, 4800, 9600)); // 100 whole periods
    double energy = 0;
    for (double v : y)
        energy += v * v;
    const double amplitude = std::sqrt(2 * energy / double(y.size()));
    EXPECT_NEAR(20 * std::log10(amplitude / 0.5), 6.0, 0.01);
}

TEST_F(IIRModuleTest, SweepingFrequencyAndGainWhileRunningDoesNotClick)
{
    h.attach(m, 0, 0, 48000);
    const double f = 300, amplitude = 0.5, maxGain = std::pow(10.0, 12.0 / 20);
    double largestStep = 0, previous = 0;
    size_t at = 0;
    for (int block = 0; block < 400; ++block)
    {
        const double t = block / 400.0;
        setValue(*freq, 100 * std::pow(50.0, t)); // 100 Hz to 5 kHz
        setValue(*gain, std::pow(10.0, (block % 80 < 40 ? 12.0 : -12.0) * t / 20));
        h.change(m);
        const std::vector<double> y = h.run(m, sine(f, 64, at, amplitude));
        for (double v : y)
        {
            ASSERT_TRUE(std::isfinite(v));
            if (at > 0)
                largestStep = std::max(largestStep, std::fabs(v - previous));
            previous = v;
            ++at;
        }
    }
    // A sine of the largest amplitude the band can give moves at most this much.
    EXPECT_LT(largestStep, 1.5 * maxGain * amplitude * 2 * M_PI * f / 48000);
}

TEST_F(IIRModuleTest, IndexRoundsHalfAwayFromZero)
{
    h.attach(m);
    const std::pair<double, int32_t> cases[] = {{2.5, 3}, {2.49, 2}, {-0.5, -1}, {0.4, 0}};
    for (auto [value, want] : cases)
    {
        set(h, *index, value);
        EXPECT_EQ(m.currentIndex(), want) << value;
    }
    EXPECT_NE(m.generator(), nullptr); // 0.4 -> 0 is the peak again
    set(h, *index, -0.5);
    EXPECT_EQ(m.sectionCount(), 0);
    const std::vector<double> x = sine(440, 32);
    EXPECT_EQ(h.run(m, x), x);
    EXPECT_TRUE(h.lastOutputWasInput); // no section: the very input buffer
}

TEST_F(IIRModuleTest, UnchangedValuesDoNotRedesign)
{
    h.attach(m);
    const int designs = m.designCount();
    set(h, *freq, 1000); // flagged, same value
    EXPECT_EQ(m.designCount(), designs);
    set(h, *freq, 1200);
    EXPECT_EQ(m.designCount(), designs + 1);
}

TEST_F(IIRModuleTest, ValueChangeUpdatesTheSectionInPlaceAndIndexChangeStartsFresh)
{
    setValue(*index, 1); // two sections
    h.attach(m);
    ASSERT_EQ(m.sectionCount(), 2);
    (void)h.run(m, sine(500, 256));
    const void* block = m.section(0).state;
    set(h, *freq, 2000);
    EXPECT_EQ(m.section(0).state, block);
    EXPECT_NE(static_cast<const double*>(block)[5], 0.0); // memory kept, the ramp glides
    set(h, *index, 2);                                    // one section, from silence
    ASSERT_EQ(m.sectionCount(), 1);
    const double* state = static_cast<const double*>(m.section(0).state);
    EXPECT_EQ(state[5], 0.0);
    EXPECT_EQ(state[6], 0.0);
}

TEST_F(IIRModuleTest, OnlyDesignParametersReachTheGenerator)
{
    auto count = storage({3}), points = storage({0});
    h.allocations = {{0, "index"}, {1, "count"}, {2, "freq"}, {3, "points"}, {4, "gain"}};
    h.bound = {{0, index.get()}, {1, count.get()}, {2, freq.get()}, {3, points.get()}, {4, gain.get()}};
    h.attach(m);
    EXPECT_EQ(m.names().count(), 2);
    EXPECT_EQ(m.names().find("freq")->value, 0);
    EXPECT_EQ(m.names().find("gain")->value, 1);
    EXPECT_EQ(m.sectionCount(), 0); // the peak needs "bw": no stage, the signal passes
}

TEST_F(IIRModuleTest, StagesWithoutKernelSetsPassTheSignal)
{
    setValue(*index, 4); // the FIR generator
    h.allocations.push_back({4, "length"});
    h.allocations.push_back({5, "beta"});
    auto length = storage({1e-6}), beta = storage({5});
    h.bound[4] = length.get();
    h.bound[5] = beta.get();
    h.attach(m);
    EXPECT_EQ(m.sectionCount(), 0);
}

TEST_F(IIRModuleTest, SurplusSectionsAreReleasedWhenADesignShrinks)
{
    setValue(*index, 2); // one low-pass section
    h.attach(m);
    ASSERT_EQ(m.sectionCount(), 1);
    set(h, *freq, 30000); // above half the rate: no stage
    // The section fades out to the plain input first, then goes.
    (void)h.run(m, sine(15000, 512));
    EXPECT_EQ(m.sectionCount(), 0);
    const std::vector<double> x = sine(15000, 64);
    EXPECT_EQ(h.run(m, x), x);
    EXPECT_TRUE(h.lastOutputWasInput);
    set(h, *freq, 1000);
    EXPECT_EQ(m.sectionCount(), 1);
}

// A band moved above half the rate has no stage: rather than stepping to the
// plain input, its output is a raised cosine of kDryFadeSeconds from what the
// unchanged band gives to the input; moved back, from the input to what a band
// made at that moment (from silence) gives. Against a second module that runs
// the same input without the move, sample for sample.
TEST_F(IIRModuleTest, ADesignWithoutStagesFadesToThePlainInputAndBack)
{
    const auto twin = [&](ModuleHarness& th, CModFilterIIRModule& tm, CAudioParamStorage& f)
    {
        th.definition = definition;
        th.allocations = h.allocations;
        th.bound = {{0, index.get()}, {1, &f}, {2, gain.get()}, {3, bw.get()}};
        th.attach(tm);
    };
    h.attach(m);
    ModuleHarness h2;
    CModFilterIIRModule same;
    auto sameFreq = storage({1000});
    twin(h2, same, *sameFreq);
    const size_t fade = size_t(std::lround(CModFilterIIRModule::kDryFadeSeconds * 48000));
    const size_t block = 128;
    size_t at = 0;
    for (int b = 0; b < 8; ++b, at += block)
    {
        const std::vector<double> x = sine(700, block, at);
        ASSERT_EQ(h.run(m, x), h2.run(same, x));
    }
    // Two steps a block: a redesign from within the fade has no stage either.
    set(h, *freq, 30000);
    double largest = 0;
    for (size_t n = 0; n < fade + 2 * block; n += block, at += block)
    {
        if (n == block)
            set(h, *freq, 26000);
        const std::vector<double> x = sine(700, block, at);
        const std::vector<double> y = h.run(m, x), z = h2.run(same, x);
        for (size_t i = 0; i < block; ++i)
        {
            const double phase = std::max(0.0, 1.0 - double(n + i + 1) / double(fade));
            const double wet = 0.5 - 0.5 * std::cos(M_PI * phase);
            largest = std::max(largest, std::fabs(y[i] - (x[i] + wet * (z[i] - x[i]))));
        }
    }
    EXPECT_LT(largest, 1e-12) << "fading out";
    EXPECT_EQ(m.sectionCount(), 0);
    const std::vector<double> plain = sine(700, block, at);
    EXPECT_EQ(h.run(m, plain), plain);
    at += block;
    // Back in range: fresh sections fade in, as a band made now would sound.
    set(h, *freq, 1000);
    ASSERT_EQ(m.sectionCount(), 1);
    ModuleHarness h3;
    CModFilterIIRModule fresh;
    auto freshFreq = storage({1000});
    twin(h3, fresh, *freshFreq);
    largest = 0;
    for (size_t n = 0; n < fade + 2 * block; n += block, at += block)
    {
        const std::vector<double> x = sine(700, block, at);
        const std::vector<double> y = h.run(m, x), z = h3.run(fresh, x);
        for (size_t i = 0; i < block; ++i)
        {
            const double phase = std::min(1.0, double(n + i + 1) / double(fade));
            const double wet = 0.5 - 0.5 * std::cos(M_PI * phase);
            largest = std::max(largest, std::fabs(y[i] - (x[i] + wet * (z[i] - x[i]))));
        }
    }
    EXPECT_LT(largest, 1e-12) << "fading in";
    EXPECT_TRUE(m.runsSteady());
}

// A fresh filter started from rest on a tone, against one that has run on it
// for a second: their difference is what the fresh one's memory still holds of
// its start, and after the warm-up it asks for that is kWarmUpDecayDb under
// where it began. One section (one slowest mode), and two equal sections in
// series, whose double mode dies away more slowly than either alone.
TEST_F(IIRModuleTest, AFreshFiltersWarmUpLastsUntilItsStartFromRestHasDiedAway)
{
    deleteError(definition->setAttr("warm-up-length", "1", false));
    for (const int type : {2, 6})
    {
        SCOPED_TRACE(type);
        setValue(*index, type);
        setValue(*freq, 200);
        ModuleHarness hs, hf;
        CModFilterIIRModule steady, fresh;
        for (auto [th, tm] : {std::pair{&hs, &steady}, std::pair{&hf, &fresh}})
        {
            th->definition = definition;
            th->allocations = h.allocations;
            th->bound = h.bound;
            th->attach(*tm);
        }
        const size_t block = 480, lead = 48000;
        for (size_t at = 0; at < lead; at += block)
            (void)hs.run(steady, sine(440, block, at));
        fresh.continueFrom(steady); // the same values: a type change alone
        const int32_t w = fresh.warmUpSamples();
        ASSERT_GT(w, 0);
        ASSERT_LT(w, 48000);
        std::vector<double> e;
        for (size_t at = 0; at < 2 * size_t(w); at += block)
        {
            const std::vector<double> x = sine(440, block, lead + at);
            const std::vector<double> a = hs.run(steady, x), b = hf.run(fresh, x);
            for (size_t i = 0; i < block; ++i)
                e.push_back(std::fabs(a[i] - b[i]));
        }
        const auto largest = [&](size_t from)
        {
            return *std::max_element(e.begin() + std::ptrdiff_t(from),
                                     e.begin() + std::ptrdiff_t(from + w / 10));
        };
        const double start = largest(0), warm = largest(size_t(w)), half = largest(size_t(w) / 2);
        const double target = std::pow(10.0, -CModFilterIIRModule::kWarmUpDecayDb / 20);
        std::printf("type %d: warm-up %d samples, %.1f dB at its end, %.1f dB half-way\n", type, w,
                    20 * std::log10(warm / start), 20 * std::log10(half / start));
        EXPECT_LT(warm, 2.0 * target * start);
        // Not much longer than it needs.
        EXPECT_GT(half, 10.0 * target * start);
    }
}

// The warm-up is bounded by "warm-up-length", and none is asked for without it,
// without sections, or where the change moved other values of the band too.
TEST_F(IIRModuleTest, WarmUpIsBoundedAndOnlyWhereTheDefinitionAsksForIt)
{
    setValue(*index, 6);
    setValue(*freq, 20);
    h.attach(m);
    ModuleHarness hw;
    CModFilterIIRModule without;
    hw.definition = definition;
    hw.allocations = h.allocations;
    hw.bound = h.bound;
    hw.attach(without);
    without.continueFrom(m);
    EXPECT_EQ(without.warmUpSamples(), 0);
    deleteError(definition->setAttr("warm-up-length", "0.005", false));
    // The harnesses first: the modules give their blocks back to their pools.
    ModuleHarness hb, hp;
    CModFilterIIRModule bounded, plain;
    for (auto [th, tm] : {std::pair{&hb, &bounded}, std::pair{&hp, &plain}})
    {
        th->definition = definition;
        th->allocations = h.allocations;
        th->bound = h.bound;
        th->attach(*tm);
    }
    bounded.continueFrom(m);
    EXPECT_EQ(bounded.warmUpSamples(), 240);
    setValue(*index, 5); // no stage: the input passes
    hp.change(plain);
    plain.continueFrom(m);
    EXPECT_EQ(plain.sectionCount(), 0);
    EXPECT_EQ(plain.warmUpSamples(), 0);
    // Another type with another frequency: part of a wider change.
    setValue(*index, 2);
    setValue(*freq, 200);
    hp.change(plain);
    plain.continueFrom(m);
    ASSERT_GT(plain.sectionCount(), 0);
    EXPECT_EQ(plain.warmUpSamples(), 0);
    hb.change(bounded);
    bounded.continueFrom(plain); // the same values as plain's
    EXPECT_EQ(bounded.warmUpSamples(), 240);
}

TEST_F(IIRModuleTest, MissingArrayPassesTheSignal)
{
    deleteError(definition->setAttr("gen-array", "shared::flt.nothing", false));
    h.name = "plugin.modMain.band";
    h.attach(m);
    const std::vector<double> x = sine(440, 16);
    EXPECT_EQ(h.run(m, x), x);
}

TEST_F(IIRModuleTest, ProcessingAllocatesNothingAfterWarmUp)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    setValue(*index, 1);
    h.attach(m);
    (void)h.run(m, sine(500, 512));
    set(h, *freq, 1500); // a design and its coefficient blocks, once
    (void)h.run(m, sine(500, 512));
    const std::vector<double> x = sine(500, 512);
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 4; ++i)
    {
        set(h, *freq, 1500 + 10 * i); // a redesign on the audio thread
        h.main.buffer = h.fresh(x);
        m.blockLength = 512;
        m.process();
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(h.main.buffer);
    }
    EXPECT_EQ(probe.largestAllocation(), 0u);
}

// Two channels as a terminal runs them: paired where both cascades run the same
// biquad kernels, else each alone; either way each channel's output is what its
// module computes alone, bit for bit, across a value change (a ramp on one side).
struct PairCase
{
    const char* name;
    int indexA, indexB;
    bool paired;
    int sectionsA;
};

class IIRPairTest : public testing::TestWithParam<PairCase>
{
protected:
    // One channel: its storages, harness and module.
    struct Channel
    {
        explicit Channel(CObject* definition, int index)
        {
            h.definition = definition;
            h.allocations = {{0, "index"}, {1, "freq"}, {2, "gain"}, {3, "bw"}};
            h.bound = {{0, indexValue.get()}, {1, freq.get()}, {2, gain.get()}, {3, bw.get()}};
            setValue(*indexValue, index);
            h.attach(m);
        }
        void feed(const std::vector<double>& x)
        {
            h.main.buffer = h.fresh(x);
            m.blockLength = uint32_t(x.size());
        }
        std::vector<double> take(size_t n)
        {
            std::vector<double> y(m.outputs[0].buffer, m.outputs[0].buffer + n);
            if (m.outputs[0].buffer != h.main.buffer)
                CAudioBufferPool::release(m.outputs[0].buffer);
            CAudioBufferPool::release(h.main.buffer);
            h.main.buffer = nullptr;
            return y;
        }

        std::unique_ptr<CAudioParamStorage> indexValue = storage({0}), freq = storage({700}),
                                            gain = storage({std::pow(10.0, -4.0 / 20)}), bw = storage({0.7});
        ModuleHarness h;
        CModFilterIIRModule m;
    };

    void SetUp() override
    {
        ASSERT_EQ(zuntest::filterGenTree()->addChild(definition, "test:iir-def", "iir", false), nullptr);
        deleteError(definition->setAttr("gen-array", "shared::flt.iir_bands", false));
    }
    void TearDown() override { definition->release(); }

    CObject* definition = nullptr;
};

TEST_P(IIRPairTest, EachChannelGetsWhatItsModuleComputesAlone)
{
    const PairCase& c = GetParam();
    Channel a(definition, c.indexA), b(definition, c.indexB), soloA(definition, c.indexA),
        soloB(definition, c.indexB);
    ASSERT_EQ(a.m.sectionCount(), c.sectionsA) << c.name;
    ASSERT_GT(b.m.sectionCount(), 0);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int block = 0; block < 12; ++block)
    {
        if (block == 3)
            for (Channel* ch : {&a, &soloA})
            {
                setValue(*ch->freq, 900);
                ch->h.change(ch->m);
            }
        std::vector<double> xA(256), xB(256);
        for (size_t i = 0; i < 256; ++i)
            xA[i] = d(gen), xB[i] = d(gen);
        a.feed(xA);
        b.feed(xB);
        const bool paired = a.m.processPair(b.m);
        EXPECT_EQ(paired, c.paired) << c.name;
        if (!paired)
        {
            a.m.process();
            b.m.process();
        }
        soloA.feed(xA);
        soloB.feed(xB);
        soloA.m.process();
        soloB.m.process();
        EXPECT_EQ(a.take(256), soloA.take(256)) << c.name << " block " << block;
        EXPECT_EQ(b.take(256), soloB.take(256)) << c.name << " block " << block;
    }
}

const PairCase kPairCases[] = {
    {"PeakAndPeak", 0, 0, true, 1},
    {"TwoSectionsEach", 1, 1, true, 2},
    // Two and three sections of one kernel: a pair of sections in one pass, then
    // one alone.
    {"TwoLowPassesInOnePass", 6, 6, true, 2},
    {"ThreeLowPasses", 7, 7, true, 3},
    {"OneAndTwoSections", 0, 1, false, 1},
    {"PeakAndLowPass", 0, 2, false, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, IIRPairTest, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase>& info)
                         { return std::string(info.param.name); });

} // namespace
