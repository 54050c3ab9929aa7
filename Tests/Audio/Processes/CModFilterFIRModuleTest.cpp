#include "ModuleHarness.h"

#include "AllocationProbe.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/Processes/CFIRPolyphaseConvolver.h"
#include "Audio/Processes/CModFilterFIRModule.h"
#include "Audio/Processes/FIRFoldRun_p.h"
#include "FilterGenTree.h"
#include "FFT/FFTCpu.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace zun;
using zuntest::setValue;
using zuntest::storage;

namespace
{

constexpr double kFs = 48000.0;

class LogCapture : public CConsole
{
public:
    LogCapture() { setLogConsole(this); }
    ~LogCapture() override { setLogConsole(nullptr); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    bool has(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// A numeric storage of one group with two elements.
std::unique_ptr<CAudioParamStorage> twoElements(double a, double b)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    const double values[2] = {a, b};
    CAudioParamChange change;
    change.group = 0;
    change.count = 2;
    change.setFormat(format);
    change.values = values;
    s->setValues(change);
    return s;
}

// A numeric storage of one group: elements of `size` values each.
std::unique_ptr<CAudioParamStorage> arrayStorage(int size, const std::vector<double>& values)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{size, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    CAudioParamChange change;
    change.group = 0;
    change.count = int32_t(values.size()) / size;
    change.setFormat(format);
    change.values = values.data();
    s->setValues(change);
    return s;
}

// A generator that returns what it was given as its taps: the element size and
// the three counts, then the joined array data.
class PointsEchoGen : public CAudioFilterGen
{
public:
    void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CKORVAContextTable*,
                  double) const override
    {
        double size = 0, n[3] = {0, 0, 0};
        (void)params.read("element-size", size);
        (void)params.read("element-count", n[0]);
        (void)params.read("element-count2", n[1]);
        (void)params.read("element-count3", n[2]);
        CAudioFilterStage* stage = design.addStage();
        for (double v : {size, n[0], n[1], n[2]})
            stage->first.add(v);
        const auto* data = static_cast<const double*>(params.passThrough);
        const size_t total = size_t((n[0] + n[1] + n[2]) * size);
        for (size_t i = 0; i < total && data; ++i)
            stage->first.add(data[i]);
    }
};

class CountingHarness : public zuntest::ModuleHarness
{
public:
    void outputLayoutChanged() override { ++layoutChanges; }
    int layoutChanges = 0;
};

// The FIR low-pass's "length" giving a half-length of M at a rate and cut-off.
double lengthFor(int32_t half, double fs, double fc)
{
    return (double(half) + 0.5) * 8 * fc / (fs * fs);
}

// The generator's taps for the same values, made outside the module.
std::vector<double> designTaps(double length, double fc, double beta, double fs)
{
    CAudioFilterFIRLPGen gen;
    CTreeMap<CString, int> names;
    names[CString("length")] = 0;
    names[CString("freq")] = 1;
    names[CString("beta")] = 2;
    const double v[3] = {length, fc, beta};
    const CAudioFilterValues values{3, v};
    CAudioFilterDesign design;
    gen.generate(design, CAudioFilterGenParams{&names, &values, nullptr}, nullptr, fs);
    if (design.stages.count() != 1)
        return {};
    return std::vector<double>(design.stages[0]->first.begin(), design.stages[0]->first.end());
}

// y[n] = Σ h[k]·x[n − delay − k], the input held at its first sample before it began.
std::vector<double> directConvolution(const std::vector<double>& h, const std::vector<double>& x,
                                      size_t delay)
{
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        long double sum = 0;
        for (size_t k = 0; k < h.size(); ++k)
        {
            const long long i = (long long)n - (long long)delay - (long long)k;
            sum += (long double)h[k] * (long double)(i >= 0 ? x[size_t(i)] : x[0]);
        }
        y[n] = double(sum);
    }
    return y;
}

std::vector<double> noise(size_t n, uint32_t seed)
{
    std::vector<double> x(n);
    for (double& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = double(seed >> 8) / 8388608.0 - 1.0;
    }
    x[0] = 0.75; // a first sample away from zero exercises the priming
    return x;
}

class FIRModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Index 4 of "iir_bands" is the FIR low-pass.
        CObject* shared = zuntest::filterGenTree();
        ASSERT_EQ(shared->addChild(definition, "test:fir-def", "fir", false), nullptr);
        deleteError(definition->setAttr("gen-array", "shared::flt.iir_bands", false));
        h.definition = definition;
        h.allocations = {{0, "count"},  {1, "index"}, {2, "latency"}, {3, "fixsr"},
                         {4, "length"}, {5, "freq"},  {6, "beta"}};
        h.bound = {{0, count.get()},  {1, index.get()}, {2, latency.get()}, {3, fixsr.get()},
                   {4, length.get()}, {5, freq.get()},  {6, beta.get()}};
    }
    void TearDown() override { definition->release(); }

    // Runs x through the module in blocks of `block`; returns the output.
    std::vector<double> filter(const std::vector<double>& x, size_t block)
    {
        std::vector<double> y;
        for (size_t at = 0; at < x.size(); at += block)
        {
            const size_t n = std::min(block, x.size() - at);
            const std::vector<double> part =
                h.run(m, std::vector<double>(x.begin() + long(at), x.begin() + long(at + n)));
            y.insert(y.end(), part.begin(), part.end());
        }
        return y;
    }
    static double largest(const std::vector<double>& v)
    {
        double l = 0;
        for (double a : v)
            l = std::max(l, std::fabs(a));
        return l;
    }

    CountingHarness h;
    CObject* definition = nullptr;
    std::unique_ptr<CAudioParamStorage> count = storage({1}), index = storage({4}), latency = storage({7}),
                                        fixsr = storage({0}), length = storage({lengthFor(127, kFs, 2000)}),
                                        freq = storage({2000}), beta = storage({8});
    CModFilterFIRModule m;
};

// ---------------------------------------------------------------------------

struct LatencyCase
{
    double latency;
    int32_t half; // M: the response has 2M + 1 taps
    uint32_t block;
    size_t hostBlock;
};

class FIRLatencyTest : public FIRModuleTest, public testing::WithParamInterface<LatencyCase>
{
};

// The whole response in the convolver: the output is the direct convolution
// delayed by the first block, and the reported latency is what an impulse shows.
TEST_P(FIRLatencyTest, OutputIsTheDirectConvolutionDelayedByTheReportedLatency)
{
    const LatencyCase c = GetParam();
    setValue(*latency, c.latency);
    setValue(*length, lengthFor(c.half, kFs, 2000));
    h.attach(m, 0, 0, kFs);
    const uint32_t taps = uint32_t(2 * c.half + 1);
    ASSERT_EQ(m.responseLength(), taps);
    EXPECT_EQ(m.headTaps(0), 0u);
    EXPECT_EQ(m.convolverTaps(0), taps);
    EXPECT_EQ(m.convolverLatency(0), c.block);
    EXPECT_EQ(m.outputs[0].latency, uint32_t(c.half) + c.block);

    const std::vector<double> hTaps = designTaps(lengthFor(c.half, kFs, 2000), 2000, 8, kFs);
    ASSERT_EQ(hTaps.size(), taps);
    const std::vector<double> x = noise(taps + 3 * c.block + 1000, 0x1234u);
    const std::vector<double> y = filter(x, c.hostBlock);
    const std::vector<double> ref = directConvolution(hTaps, x, c.block);
    const double scale = largest(ref);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;

    // An impulse after silence peaks at the reported latency.
    h.change(m); // restarts the filters
    std::vector<double> impulse(taps + c.block + 64, 0.0);
    impulse[10] = 1.0;
    const std::vector<double> response = filter(impulse, c.hostBlock);
    size_t peak = 0;
    for (size_t n = 0; n < response.size(); ++n)
        if (std::fabs(response[n]) > std::fabs(response[peak]))
            peak = n;
    EXPECT_EQ(peak - 10, m.outputs[0].latency);
}

INSTANTIATE_TEST_SUITE_P(Table, FIRLatencyTest,
                         testing::Values(LatencyCase{7, 127, 128, 100}, LatencyCase{9, 127, 512, 333},
                                         LatencyCase{9, 2047, 512, 512}, LatencyCase{4, 300, 16, 7},
                                         // Orders outside 4..14 are held at the convolver's ends.
                                         LatencyCase{2, 100, 16, 64}, LatencyCase{-30, 100, 16, 64},
                                         LatencyCase{20, 40, 16384, 4097}, LatencyCase{6.5, 100, 128, 77},
                                         LatencyCase{std::nan(""), 100, 128, 64}));

struct ZeroLatencyCase
{
    int32_t half;
    uint32_t head, convolved;
    size_t hostBlock;
};

class FIRZeroLatencyTest : public FIRModuleTest, public testing::WithParamInterface<ZeroLatencyCase>
{
};

// The head and the convolver together are the plain convolution: no delay
// beyond the design's own.
TEST_P(FIRZeroLatencyTest, OutputIsTheDirectConvolution)
{
    const ZeroLatencyCase c = GetParam();
    deleteError(definition->setAttr("is-zero-latency", "true", false));
    setValue(*length, lengthFor(c.half, kFs, 2000));
    h.attach(m, 0, 0, kFs);
    EXPECT_EQ(m.headTaps(0), c.head);
    EXPECT_EQ(m.convolverTaps(0), c.convolved);
    EXPECT_EQ(m.convolverLatency(0), c.convolved ? 64u : 0u);
    EXPECT_EQ(m.outputs[0].latency, uint32_t(c.half));
    const std::vector<double> hTaps = designTaps(lengthFor(c.half, kFs, 2000), 2000, 8, kFs);
    const std::vector<double> x = noise(hTaps.size() + 2000, 0x777u);
    const std::vector<double> y = filter(x, c.hostBlock);
    const std::vector<double> ref = directConvolution(hTaps, x, 0);
    const double scale = largest(ref);
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;
}

INSTANTIATE_TEST_SUITE_P(Table, FIRZeroLatencyTest,
                         testing::Values(ZeroLatencyCase{127, 64, 191, 100}, ZeroLatencyCase{19, 39, 0, 64},
                                         ZeroLatencyCase{20, 41, 0, 7}, ZeroLatencyCase{31, 63, 0, 50},
                                         ZeroLatencyCase{32, 64, 1, 50},
                                         ZeroLatencyCase{3000, 64, 5937, 480}));

// ---------------------------------------------------------------------------

struct PolyphaseCase
{
    const char* name;
    int32_t half;    // M: 2M + 1 taps
    double freq;     // cut-off; 12 kHz at 48 kHz is a half-band design
    bool stuffed;    // the input as an interpolator leaves it: every odd sample zero
    bool decimating; // only the outputs a following decimator keeps
    int32_t inputLatency;
    int keptParity; // expected: -1 every output
    size_t hostBlock;
    double productsAtMost; // of the dense direct form's count (all taps, all outputs)
};

class FIRPolyphaseTest : public FIRModuleTest, public testing::WithParamInterface<PolyphaseCase>
{
};

// The polyphase form against two references: the plain convolution in long
// double, and the zero-latency module (direct head and convolver) it replaces
// beside the rate changers. Same latency; outputs a decimator drops are zeros;
// the work skipped is the interpolator's zeros and the dropped outputs.
TEST_P(FIRPolyphaseTest, IsTheDirectConvolutionWhereItIsRead)
{
    const PolyphaseCase c = GetParam();
    setValue(*length, lengthFor(c.half, kFs, c.freq));
    setValue(*freq, c.freq);
    const uint32_t taps = uint32_t(2 * c.half + 1);
    std::vector<double> x = noise(taps + 3000, 0x5151u);
    if (c.stuffed)
        for (size_t i = 1; i < x.size(); i += 2)
            x[i] = 0.0;
    const std::vector<double> hTaps = designTaps(lengthFor(c.half, kFs, c.freq), c.freq, 8, kFs);
    ASSERT_EQ(hTaps.size(), taps);
    const std::vector<double> ref = directConvolution(hTaps, x, 0);
    const double scale = largest(ref);
    // The module it replaces, in the processor's own build (its convolver's
    // plans belong to that build).
    deleteError(definition->setAttr("is-zero-latency", "true", false));
    CModFilterFIRModule before;
    before.inputLatency = uint32_t(c.inputLatency);
    h.attach(before, 0, 0, kFs);
    std::vector<double> old;
    for (size_t at = 0; at < x.size(); at += c.hostBlock)
    {
        const std::vector<double> b =
            h.run(before, std::vector<double>(x.begin() + long(at),
                                              x.begin() + long(std::min(at + c.hostBlock, x.size()))));
        old.insert(old.end(), b.begin(), b.end());
    }
    deleteError(definition->setAttr("is-polyphase", "true", false));
    deleteError(definition->setAttr("is-decimating", c.decimating ? "true" : "false", false));
    // The baseline build and the AVX one (FMA where the processor has it).
    for (const int32_t build : {0, 70})
    {
        SCOPED_TRACE(build);
        (void)fftForceCpuBuild(build);
        CModFilterFIRModule poly;
        poly.inputLatency = uint32_t(c.inputLatency);
        h.attach(poly, 0, 0, kFs);
        ASSERT_EQ(poly.responseLength(), taps);
        ASSERT_NE(poly.polyphase(0), nullptr);
        EXPECT_EQ(poly.headTaps(0), 0u);
        EXPECT_EQ(poly.convolverTaps(0), 0u);
        EXPECT_EQ(poly.outputs[0].latency, before.outputs[0].latency);
        EXPECT_EQ(poly.outputs[0].latency, uint32_t(c.inputLatency + c.half));
        EXPECT_EQ(poly.keptParity(), c.keptParity);
        // The designs are symmetric: mirrored taps share their multiply.
        EXPECT_GT(poly.polyphase(0)->mirroredPairs(0), 0u);

        std::vector<double> y;
        for (size_t at = 0; at < x.size(); at += c.hostBlock)
        {
            const std::vector<double> a =
                h.run(poly, std::vector<double>(x.begin() + long(at),
                                                x.begin() + long(std::min(at + c.hostBlock, x.size()))));
            y.insert(y.end(), a.begin(), a.end());
        }
        for (size_t n = 0; n < y.size(); ++n)
        {
            const size_t inBlock = n % c.hostBlock;
            if (c.keptParity >= 0 && int(inBlock % 2) != c.keptParity)
            {
                ASSERT_EQ(y[n], 0.0) << n;
                continue;
            }
            ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;
            ASSERT_NEAR(y[n], old[n], 1e-12 * scale) << n;
        }
        EXPECT_LE(double(poly.polyphase(0)->products()), c.productsAtMost * double(taps) * double(x.size()));
    }
    (void)fftForceCpuBuild(-1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FIRPolyphaseTest,
    testing::Values(
        // A dense low-pass: every tap counts, every output is computed.
        PolyphaseCase{"dense", 127, 2000, false, false, 0, -1, 100, 1.0},
        PolyphaseCase{"denseOddBlocks", 40, 2000, false, false, 0, -1, 77, 1.0},
        // Half-band designs (the resampler's lengths): the zero taps are left out.
        PolyphaseCase{"halfBand", 117, 12000, false, false, 0, -1, 512, 0.52},
        // After an interpolator, half of what remains meets its zeros.
        PolyphaseCase{"halfBandStuffed", 117, 12000, true, false, 0, -1, 1024, 0.32},
        PolyphaseCase{"softStuffedOddBlocks", 25, 12000, true, false, 0, -1, 333, 0.32},
        // Blocks of a whole pass and one sample: the kept history and the full sort in turn.
        PolyphaseCase{"halfBandStuffedMixedPasses", 117, 12000, true, false, 0, -1, 513, 0.32},
        // Before a decimator: it pads (keeps the odd outputs) when the latency
        // arriving is odd, else keeps the even ones.
        PolyphaseCase{"decimatingOdd", 117, 12000, false, true, 0, 1, 1024, 0.27},
        PolyphaseCase{"decimatingEven", 117, 12000, false, true, 1, 0, 256, 0.27},
        PolyphaseCase{"softDecimating", 25, 12000, false, true, 4, 1, 96, 0.3}),
    [](const testing::TestParamInfo<PolyphaseCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------

struct PolyphaseConvolverCase
{
    const char* name;
    int32_t half;    // M: 2M + 1 taps
    double freq;     // cut-off; 12 kHz at 48 kHz is a half-band design
    double order;    // "latency": the convolvers' first block, 2^order at half the rate
    bool stuffed;    // the input as an interpolator leaves it: every odd sample zero
    bool decimating; // only the outputs a following decimator keeps
    int32_t inputLatency;
    bool convolved[2];   // expected: which parts run in the convolver
    uint32_t addedDelay; // expected, in samples of the module's rate
    int keptParity;      // expected: -1 every output
    size_t hostBlock;
    double convolvedAtMost;    // convolver samples run, of the input's length
    uint32_t longPartTaps = 0; // the definition's "long-part-taps" (0: unset)
};

class FIRPolyphaseConvolverTest : public FIRModuleTest,
                                  public testing::WithParamInterface<PolyphaseConvolverCase>
{
};

// The long parts in the block convolver: the output is the plain convolution (long
// double, held at the first input before it began) delayed by twice the first
// block, to FFT rounding, for host blocks that divide the block or not; the
// reported latency grows by that delay and an impulse shows it; outputs a
// decimator drops are zeros; a part whose inputs are an interpolator's zeros, or
// whose outputs are dropped, is not run.
TEST_P(FIRPolyphaseConvolverTest, IsTheDelayedDirectConvolution)
{
    const PolyphaseConvolverCase c = GetParam();
    setValue(*length, lengthFor(c.half, kFs, c.freq));
    setValue(*freq, c.freq);
    setValue(*latency, c.order);
    const uint32_t taps = uint32_t(2 * c.half + 1);
    std::vector<double> x = noise(taps + 20000, 0x5151u);
    if (c.stuffed)
        for (size_t i = 1; i < x.size(); i += 2)
            x[i] = 0.0;
    const std::vector<double> hTaps = designTaps(lengthFor(c.half, kFs, c.freq), c.freq, 8, kFs);
    ASSERT_EQ(hTaps.size(), taps);
    const std::vector<double> ref = directConvolution(hTaps, x, c.addedDelay);
    const double scale = largest(ref);
    deleteError(definition->setAttr("is-polyphase", "true", false));
    deleteError(definition->setAttr("is-decimating", c.decimating ? "true" : "false", false));
    if (c.longPartTaps)
        deleteError(definition->setAttr("long-part-taps", std::to_string(c.longPartTaps).c_str(), false));
    // The direct parts in the baseline build and the AVX one (FMA where the
    // processor has it); convolvers only in the processor's own build, which
    // their FFT plans belong to.
    const bool convolving = c.convolved[0] || c.convolved[1];
    for (const int32_t build : convolving ? std::vector<int32_t>{-1} : std::vector<int32_t>{0, 70})
    {
        SCOPED_TRACE(build);
        (void)fftForceCpuBuild(build);
        CModFilterFIRModule poly;
        poly.inputLatency = uint32_t(c.inputLatency);
        h.attach(poly, 0, 0, kFs);
        ASSERT_EQ(poly.responseLength(), taps);
        ASSERT_EQ(poly.polyphase(0), nullptr);
        const CFIRPolyphaseConvolver* p = poly.polyphaseConvolver(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->isConvolved(0), c.convolved[0]);
        EXPECT_EQ(p->isConvolved(1), c.convolved[1]);
        EXPECT_EQ(p->addedDelay(), c.addedDelay);
        EXPECT_EQ(poly.outputs[0].latency, uint32_t(c.inputLatency + c.half) + c.addedDelay);
        EXPECT_EQ(poly.keptParity(), c.keptParity);
        const std::vector<double> y = [&]
        {
            std::vector<double> out;
            for (size_t at = 0; at < x.size(); at += c.hostBlock)
            {
                const std::vector<double> a =
                    h.run(poly, std::vector<double>(x.begin() + long(at),
                                                    x.begin() + long(std::min(at + c.hostBlock, x.size()))));
                out.insert(out.end(), a.begin(), a.end());
            }
            return out;
        }();
        ASSERT_EQ(y.size(), x.size());
        for (size_t n = 0; n < y.size(); ++n)
        {
            const size_t inBlock = n % c.hostBlock;
            if (c.keptParity >= 0 && int(inBlock % 2) != c.keptParity)
            {
                ASSERT_EQ(y[n], 0.0) << n;
                continue;
            }
            ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;
        }
        EXPECT_LE(double(p->convolvedSamples()), c.convolvedAtMost * double(x.size()));

        // An impulse after silence: the response's centre lands at the latency
        // the module reports (beyond the input's own).
        h.change(poly);
        std::vector<double> impulse(taps + 2 * c.addedDelay + 64, 0.0);
        impulse[10] = 1.0;
        std::vector<double> response;
        for (size_t at = 0; at < impulse.size(); at += c.hostBlock)
        {
            const std::vector<double> a =
                h.run(poly, std::vector<double>(impulse.begin() + long(at),
                                                impulse.begin() +
                                                    long(std::min(at + c.hostBlock, impulse.size()))));
            response.insert(response.end(), a.begin(), a.end());
        }
        if (c.keptParity < 0)
        {
            size_t peak = 0;
            for (size_t n = 0; n < response.size(); ++n)
                if (std::fabs(response[n]) > std::fabs(response[peak]))
                    peak = n;
            EXPECT_EQ(peak - 10, poly.outputs[0].latency - uint32_t(c.inputLatency));
        }
    }
    (void)fftForceCpuBuild(-1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FIRPolyphaseConvolverTest,
    testing::Values(
        // The steep half-band after an interpolator (118 taps in the even part, the
        // centre alone in the odd one): host blocks of 1, 17, 512 and 4096 samples
        // against a first block of 64 at half the rate.
        PolyphaseConvolverCase{
            "steepStuffed1", 117, 12000, 6, true, false, 0, {true, false}, 128, -1, 1, 0.53},
        PolyphaseConvolverCase{
            "steepStuffed17", 117, 12000, 6, true, false, 0, {true, false}, 128, -1, 17, 0.53},
        PolyphaseConvolverCase{
            "steepStuffed512", 117, 12000, 6, true, false, 0, {true, false}, 128, -1, 512, 0.53},
        PolyphaseConvolverCase{
            "steepStuffed4096", 117, 12000, 6, true, false, 0, {true, false}, 128, -1, 4096, 0.53},
        // Another block: 128 at half the rate.
        PolyphaseConvolverCase{
            "steepStuffedOrder7", 117, 12000, 7, true, false, 0, {true, false}, 256, -1, 300, 0.55},
        // Before a decimator: the even outputs, or the odd ones when the latency
        // arriving is odd; only the kept outputs' even part runs in the convolver.
        PolyphaseConvolverCase{
            "steepDecimatingEven", 117, 12000, 6, false, true, 0, {true, false}, 128, 1, 512, 0.51},
        PolyphaseConvolverCase{
            "steepDecimatingOdd", 117, 12000, 6, false, true, 1, {true, false}, 128, 0, 1024, 0.51},
        // The soft half-band (26 taps in the even part) runs directly: no delay.
        PolyphaseConvolverCase{"softStuffed", 25, 12000, 6, true, false, 0, {false, false}, 0, -1, 34, 0.0},
        PolyphaseConvolverCase{"softDecimating", 25, 12000, 6, false, true, 4, {false, false}, 0, 1, 96, 0.0},
        // A dense low-pass: both parts long, every input and output, odd blocks
        // (the parts swap their streams from block to block).
        PolyphaseConvolverCase{"dense", 127, 2000, 6, false, false, 0, {true, true}, 128, -1, 77, 2.0},
        PolyphaseConvolverCase{"denseBlock1", 127, 2000, 5, false, false, 0, {true, true}, 64, -1, 1, 2.0},
        // "long-part-taps" above the steep part's 118: it runs directly (the
        // consecutive fold), adding no delay, for host blocks whose halves end
        // between the fold's vectors and blocks.
        PolyphaseConvolverCase{
            "steepDirectStuffed17", 117, 12000, 6, true, false, 0, {false, false}, 0, -1, 17, 0.0, 256},
        PolyphaseConvolverCase{
            "steepDirectStuffed1000", 117, 12000, 6, true, false, 0, {false, false}, 0, -1, 1000, 0.0, 256},
        PolyphaseConvolverCase{
            "steepDirectDecimatingOdd", 117, 12000, 6, false, true, 0, {false, false}, 0, 1, 98, 0.0, 256},
        PolyphaseConvolverCase{
            "steepDirectDecimatingEven", 117, 12000, 6, false, true, 1, {false, false}, 0, 0, 4096, 0.0, 256},
        // At the default the same part is long again.
        PolyphaseConvolverCase{
            "steepLongPartAt118", 117, 12000, 6, true, false, 0, {true, false}, 128, -1, 512, 0.53, 118}),
    [](const testing::TestParamInfo<PolyphaseConvolverCase>& i) { return std::string(i.param.name); });

struct CentreTapCase
{
    const char* name;
    uint32_t longPart; // the kept taps from which a part is convolved
    int kept;          // -1: the input is zero-stuffed; 0 or 1: the parity a decimator keeps
    bool negated;      // the response negated: its centre tap turns +0 inputs into -0
    uint32_t block;    // input samples per call
};

class FIRCentreTapBitsTest : public testing::TestWithParam<CentreTapCase>
{
};

// The steep half-band's bits where its structure decides them. After an
// interpolator every odd output is the centre tap times one input, added to the
// zeros of the part that reads only zeros: exactly +0 + h[M] x[n - M - delay],
// signed zeros included (a NaN or an infinity enters as silence). Before a
// decimator every dropped output is +0. Both hold in the baseline build and the
// AVX one, for blocks of 1, odd, not a multiple of a vector, and long ones.
TEST_P(FIRCentreTapBitsTest, StructuralOutputsAreExact)
{
    const CentreTapCase c = GetParam();
    constexpr uint32_t kHalf = 117;
    std::vector<double> taps = designTaps(lengthFor(int32_t(kHalf), kFs, 12000), 12000, 8, kFs);
    ASSERT_EQ(taps.size(), size_t(2 * kHalf + 1));
    if (c.negated)
        for (double& t : taps)
            t = -t;
    std::vector<double> x = noise(9000, 0x7e57u);
    x[0] = 0.0; // primed with silence: the centre-tap formula holds from the start
    if (c.kept < 0)
        for (size_t i = 1; i < x.size(); i += 2)
            x[i] = 0.0;
    for (size_t i = 200; i < x.size(); i += 14)
        x[i] = (i / 14) % 2 ? -0.0 : 0.0;
    x[1000] = std::nan("");
    x[2002] = HUGE_VAL;
    x[3004] = -HUGE_VAL;
    const bool convolving = c.longPart <= kHalf + 1;
    // The baseline build and the AVX one (AVX-512 where the processor has it);
    // convolvers are planned in the build they run in.
    for (const int32_t build : convolving ? std::vector<int32_t>{70} : std::vector<int32_t>{0, 70})
    {
        SCOPED_TRACE(build);
        (void)fftForceCpuBuild(build);
        CKORVAContextTable context;
        auto p = std::make_unique<CFIRPolyphaseConvolver>(context.getPool(0), taps.data(),
                                                          uint32_t(taps.size()), 64u, c.kept, c.longPart);
        ASSERT_EQ(p->isConvolved(0), convolving);
        ASSERT_EQ(p->keptTaps(1), 1u);
        const size_t delay = p->addedDelay();
        std::vector<double> y(x.size(), 1.0);
        for (size_t at = 0; at < x.size(); at += c.block)
            p->process(x.data() + at, y.data() + at, uint32_t(std::min<size_t>(c.block, x.size() - at)));
        size_t checked = 0;
        for (size_t n = 0; n < y.size(); ++n)
        {
            if (c.kept >= 0)
            {
                if (int((n % c.block) % 2) == c.kept)
                    continue;
                ASSERT_EQ(y[n], 0.0) << n;
                ASSERT_FALSE(std::signbit(y[n])) << n;
                ++checked;
                continue;
            }
            if (n % 2 == 0)
                continue;
            const long long i = (long long)n - kHalf - (long long)delay;
            const double in = i >= 0 && std::isfinite(x[size_t(i)]) ? x[size_t(i)] : 0.0;
            const volatile double product = taps[kHalf] * in;
            const double expected = 0.0 + product;
            ASSERT_EQ(std::memcmp(&y[n], &expected, sizeof(double)), 0)
                << n << ": " << y[n] << " " << expected;
            ++checked;
        }
        EXPECT_GE(checked, x.size() / 2 - 1);
        p.reset();
        context.clear();
    }
    (void)fftForceCpuBuild(-1);
}

INSTANTIATE_TEST_SUITE_P(Table, FIRCentreTapBitsTest,
                         testing::Values(CentreTapCase{"stuffedDirect1", 256, -1, false, 1},
                                         CentreTapCase{"stuffedDirect17Negated", 256, -1, true, 17},
                                         CentreTapCase{"stuffedDirect1000", 256, -1, false, 1000},
                                         CentreTapCase{"stuffedDirect4096Negated", 256, -1, true, 4096},
                                         CentreTapCase{"stuffedConvolved33Negated", 48, -1, true, 33},
                                         CentreTapCase{"stuffedConvolved512", 48, -1, false, 512},
                                         CentreTapCase{"decimatingDirectEven", 256, 0, false, 998},
                                         CentreTapCase{"decimatingDirectOddNegated", 256, 1, true, 40},
                                         CentreTapCase{"decimatingConvolvedOdd", 48, 1, false, 4096}),
                         [](const testing::TestParamInfo<CentreTapCase>& i)
                         { return std::string(i.param.name); });

// The consecutive fold against a long-double sum, in every build this processor
// runs (the plain loop, the dispatch's pick, and each vector build directly), for
// pair counts and lengths around its vectors, blocks and runs; nothing outside
// the n outputs is written.
TEST(FIRFoldRunTest, IsTheLongDoubleFoldInEveryBuild)
{
    // The dispatch in the baseline build (the plain loop) and the AVX one, as
    // the tests above force them (the AVX one last, so that returning to the
    // processor's own selection finds its features again).
    std::vector<std::pair<const char*, CFIRFoldRun>> builds = {{"plain", nullptr}, {"dispatch", nullptr}};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (kFIRFoldRunFma && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        builds.emplace_back("fma", kFIRFoldRunFma);
    if (kFIRFoldRunAvx512 && __builtin_cpu_supports("avx512f"))
        builds.emplace_back("avx512", kFIRFoldRunAvx512);
#endif
    std::mt19937 rng(0x7357u);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    constexpr double kGuard = 1234.5;
    for (const auto& [name, build] : builds)
    {
        if (!build)
            (void)fftForceCpuBuild(std::string(name) == "plain" ? 0 : 70);
        for (const uint32_t pairs : {1u, 2u, 7u, 8u, 9u, 13u, 16u, 17u, 33u, 59u, 64u, 65u, 71u, 130u})
            for (const uint32_t n : {0u, 1u, 3u, 8u, 13u, 47u, 48u, 49u, 56u, 63u, 64u, 65u, 100u, 517u})
            {
                SCOPED_TRACE(std::string(name) + " pairs " + std::to_string(pairs) + " n " +
                             std::to_string(n));
                std::vector<double> t(pairs), lo(n + pairs), hi(n + pairs), y(n + 2, kGuard);
                for (double& v : t)
                    v = d(rng);
                for (double& v : lo)
                    v = d(rng);
                for (double& v : hi)
                    v = d(rng);
                // lo[i - p] reaches back pairs - 1 samples before the first output.
                const double* l = lo.data() + (pairs - 1);
                if (build)
                    build(y.data() + 1, t.data(), l, hi.data(), pairs, n);
                else
                    firFoldRun(y.data() + 1, t.data(), l, hi.data(), pairs, n);
                long double bound = 0;
                for (double v : t)
                    bound += 2 * std::fabs(static_cast<long double>(v));
                ASSERT_EQ(y[0], kGuard);
                ASSERT_EQ(y[n + 1], kGuard);
                for (uint32_t i = 0; i < n; ++i)
                {
                    long double ref = 0;
                    for (uint32_t p = 0; p < pairs; ++p)
                        ref += static_cast<long double>(t[p]) *
                               (static_cast<long double>(l[int64_t(i) - int64_t(p)]) + hi[i + p]);
                    ASSERT_NEAR(y[i + 1], double(ref), double(1e-14L * bound)) << i;
                }
            }
    }
    (void)fftForceCpuBuild(-1);
}

// An odd block before a decimator moves the parity its outputs have in the
// blocks after it: from then on every output is computed, and once the parts
// started late have seen their span the outputs are the convolution again.
TEST_F(FIRModuleTest, DecimatingConvolverAfterAnOddBlockComputesEveryOutput)
{
    setValue(*length, lengthFor(117, kFs, 12000));
    setValue(*freq, 12000);
    setValue(*latency, 6);
    deleteError(definition->setAttr("is-polyphase", "true", false));
    deleteError(definition->setAttr("is-decimating", "true", false));
    h.attach(m, 0, 0, kFs);
    ASSERT_EQ(m.keptParity(), 1);
    const std::vector<double> hTaps = designTaps(lengthFor(117, kFs, 12000), 12000, 8, kFs);
    const std::vector<double> x = noise(6000, 0x99u);
    const std::vector<double> ref = directConvolution(hTaps, x, 128);
    const double scale = largest(ref);
    std::vector<double> y = h.run(m, std::vector<double>(x.begin(), x.begin() + 101));
    for (size_t n = 0; n < y.size(); ++n)
    {
        if (n % 2 == 0)
            ASSERT_EQ(y[n], 0.0) << n;
        else
            ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;
    }
    for (size_t at = 101; at < x.size(); at += 500)
    {
        const std::vector<double> a = h.run(
            m, std::vector<double>(x.begin() + long(at), x.begin() + long(std::min(at + 500, x.size()))));
        y.insert(y.end(), a.begin(), a.end());
    }
    for (size_t n = 101 + hTaps.size() + 2 * 128 + 2; n < y.size(); ++n)
        ASSERT_NEAR(y[n], ref[n], 1e-12 * scale) << n;
}

// ---------------------------------------------------------------------------

TEST_F(FIRModuleTest, ResetRestartsFromAConstantInput)
{
    for (const int mode : {0, 1, 2})
    {
        const bool zeroLatency = mode == 1;
        deleteError(definition->setAttr("is-zero-latency", zeroLatency ? "true" : "false", false));
        // Mode 2: both parts of the dense design in the polyphase convolver.
        deleteError(definition->setAttr("is-polyphase", mode == 2 ? "true" : "false", false));
        CModFilterFIRModule module;
        h.attach(module, 0, 0, kFs);
        (void)h.run(module, noise(1000, 3));
        module.reset();
        const std::vector<double> taps = designTaps(lengthFor(127, kFs, 2000), 2000, 8, kFs);
        double sum = 0;
        for (double t : taps)
            sum += t;
        const std::vector<double> y = h.run(module, std::vector<double>(700, 0.4));
        ASSERT_EQ(module.polyphaseConvolver(0) != nullptr, mode == 2);
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], 0.4 * sum, 1e-12) << n << " mode " << mode;
    }
}

// A NaN or an infinity enters as silence: the output is what the same input with
// zeros there gives, in that block and every later one (none waits in the
// convolver's pending blocks), in both modes.
TEST_F(FIRModuleTest, NonFiniteSamplesEnterAsSilence)
{
    for (const int mode : {0, 1, 2, 3})
    {
        const bool zeroLatency = mode == 1;
        SCOPED_TRACE(mode);
        deleteError(definition->setAttr("is-zero-latency", zeroLatency ? "true" : "false", false));
        // Modes 2 and 3: the polyphase convolver, every output and before a decimator.
        deleteError(definition->setAttr("is-polyphase", mode >= 2 ? "true" : "false", false));
        deleteError(definition->setAttr("is-decimating", mode == 3 ? "true" : "false", false));
        CModFilterFIRModule damaged, zeroed;
        h.attach(damaged, 0, 0, kFs);
        h.attach(zeroed, 0, 0, kFs);
        std::vector<double> x = noise(3000, 9), y = x;
        const size_t bad[] = {0, 5, 127, 128, 1000, 2999};
        for (size_t i = 0; i < std::size(bad); ++i)
        {
            x[bad[i]] = i % 2 ? HUGE_VAL : std::nan("");
            y[bad[i]] = 0.0;
        }
        for (size_t at = 0; at < x.size(); at += 250)
        {
            const std::vector<double> a =
                h.run(damaged, std::vector<double>(x.begin() + long(at), x.begin() + long(at + 250)));
            const std::vector<double> b =
                h.run(zeroed, std::vector<double>(y.begin() + long(at), y.begin() + long(at + 250)));
            ASSERT_EQ(a, b) << at;
        }
    }
}

TEST_F(FIRModuleTest, FixedRateDesignsFor44100)
{
    setValue(*fixsr, 1);
    setValue(*length, lengthFor(100, 44100, 2000));
    h.attach(m, 0, 0, 96000);
    EXPECT_EQ(m.responseLength(), 201u);
    EXPECT_EQ(m.outputs[0].latency, 100u + 128u);
}

TEST_F(FIRModuleTest, IndexWithoutGeneratorPassesTheInput)
{
    setValue(*index, 9);
    h.attach(m, 0, 0, kFs);
    const std::vector<double> x = noise(64, 5);
    EXPECT_EQ(h.run(m, x), x);
    EXPECT_TRUE(h.lastOutputWasInput);
    EXPECT_EQ(m.outputs[0].latency, 0u);
}

TEST_F(FIRModuleTest, TwoFIRStagesAreNotCombined)
{
    LogCapture log;
    count = storage({2});
    index = twoElements(4, 4);
    freq = twoElements(2000, 3000);
    length = twoElements(lengthFor(127, kFs, 2000), lengthFor(127, kFs, 3000));
    beta = twoElements(8, 8);
    h.bound = {{0, count.get()},  {1, index.get()}, {2, latency.get()}, {3, fixsr.get()},
               {4, length.get()}, {5, freq.get()},  {6, beta.get()}};
    h.name = "eq.fir";
    m.inputLatency = 5;
    h.attach(m, 0, 0, kFs);
    EXPECT_TRUE(log.has("FIR filter combining was not implemented yet! // eq.fir"));
    EXPECT_EQ(m.responseLength(), 0u);
    const std::vector<double> x = noise(300, 9);
    EXPECT_EQ(h.run(m, x), x);
    EXPECT_TRUE(h.lastOutputWasInput);
    // Nothing delays the signal, so nothing is reported.
    EXPECT_EQ(m.outputs[0].latency, 5u);
}

// A rebuild on the audio thread of an instance leaves its line in the instance's
// mailbox (the log locks and writes a file); the main thread's pass logs it.
TEST_F(FIRModuleTest, TheAudioThreadsLineWaitsForTheMainThread)
{
    LogCapture log;
    count = storage({2});
    index = twoElements(4, 4);
    freq = twoElements(2000, 3000);
    length = twoElements(lengthFor(127, kFs, 2000), lengthFor(127, kFs, 3000));
    beta = twoElements(8, 8);
    h.bound = {{0, count.get()},  {1, index.get()}, {2, latency.get()}, {3, fixsr.get()},
               {4, length.get()}, {5, freq.get()},  {6, beta.get()}};
    h.name = "eq.fir";
    CAudioWrapperMailbox mailbox;
    ASSERT_TRUE(mailbox.attach(&h.context));
    std::thread audio([&] { h.attach(m, 0, 0, kFs); });
    audio.join();
    EXPECT_EQ(m.responseLength(), 0u);
    EXPECT_FALSE(log.has("FIR filter combining"));
    EXPECT_EQ(mailbox.publish(), 1);
    EXPECT_TRUE(log.has("FIR filter combining was not implemented yet! // eq.fir"));
}

TEST_F(FIRModuleTest, MissingGeneratorArrayIsLoggedAndPasses)
{
    LogCapture log;
    deleteError(definition->setAttr("gen-array", "shared::flt.nothing", false));
    h.attach(m, 0, 0, kFs);
    EXPECT_TRUE(log.has("The 'gen-array' 'shared::flt.nothing' not found."));
    const std::vector<double> x = noise(100, 1);
    EXPECT_EQ(h.run(m, x), x);
}

TEST_F(FIRModuleTest, CountBelowOnePasses)
{
    setValue(*count, 0);
    h.attach(m, 0, 0, kFs);
    EXPECT_EQ(m.convolverTaps(0), 0u);
    EXPECT_EQ(m.outputs[0].latency, 0u);
}

TEST_F(FIRModuleTest, ChangedLatencyIsPublished)
{
    m.inputLatency = 3;
    h.attach(m, 0, 0, kFs);
    EXPECT_EQ(m.outputs[0].latency, 3u + 127u + 128u);
    h.layoutChanges = 0;
    h.change(m); // same values: same latency
    EXPECT_EQ(h.layoutChanges, 0);
    setValue(*latency, 10);
    h.change(m);
    EXPECT_EQ(m.outputs[0].latency, 3u + 127u + 1024u);
    EXPECT_EQ(h.layoutChanges, 1);
}

TEST_F(FIRModuleTest, EveryChannelHasItsOwnFilter)
{
    h.attach(m, 0, 0, kFs);
    CAudioInputSlot second;
    m.inputs[1] = &second;
    m.inputCount = 2;
    m.reinit = 1;
    h.change(m);
    m.reinit = 0;
    ASSERT_EQ(m.channelCount(), 2);
    EXPECT_EQ(m.outputCount, 2);
    EXPECT_EQ(m.outputs[1].latency, 127u + 128u);
    const std::vector<double> a = noise(1500, 11), b = noise(1500, 12);
    const std::vector<double> taps = designTaps(lengthFor(127, kFs, 2000), 2000, 8, kFs);
    std::vector<double> ya, yb;
    for (size_t at = 0; at < a.size(); at += 300)
    {
        h.main.buffer = h.fresh(std::vector<double>(a.begin() + long(at), a.begin() + long(at + 300)));
        second.buffer = h.fresh(std::vector<double>(b.begin() + long(at), b.begin() + long(at + 300)));
        m.blockLength = 300;
        m.process();
        ya.insert(ya.end(), m.outputs[0].buffer, m.outputs[0].buffer + 300);
        yb.insert(yb.end(), m.outputs[1].buffer, m.outputs[1].buffer + 300);
        for (CAudioInputSlot* s : {&h.main, &second})
            CAudioBufferPool::release(s->buffer);
        CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(m.outputs[1].buffer);
    }
    const std::vector<double> ra = directConvolution(taps, a, 128), rb = directConvolution(taps, b, 128);
    for (size_t n = 0; n < ya.size(); ++n)
    {
        ASSERT_NEAR(ya[n], ra[n], 1e-12 * largest(ra)) << n;
        ASSERT_NEAR(yb[n], rb[n], 1e-12 * largest(rb)) << n;
    }
}

// The "points" arrays reach the generator joined, with their element size and
// counts under the extra names.
TEST_F(FIRModuleTest, PointArraysAreJoinedForTheGenerator)
{
    static const CCreatorEntry creators[] = {
        {"test:fltgen-points", &createObject<PointsEchoGen>, &CObject::initHandlerTable},
        kEndOfCreators,
    };
    deleteError(registerCreatorTable(creators));
    // "shared::" resolves in the current shared tree, which another suite of this
    // binary may have replaced since filterGenTree() made its own.
    (void)zuntest::filterGenTree();
    CObject* shared = g_sharedObject;
    CObject* gen = nullptr;
    CObject* array = nullptr;
    CObject* item = nullptr;
    if (!shared->findObject("points_echo"))
    {
        ASSERT_EQ(shared->addChild(gen, "test:fltgen-points", "points_echo", false), nullptr);
        ASSERT_EQ(shared->addChild(array, "audio:fltgen-array", "points_array", false), nullptr);
        ASSERT_EQ(array->addChild(item, "audio:fltgen-array-item", "item", false), nullptr);
        deleteError(item->setAttr("fltgen", "shared::points_echo", false));
        ASSERT_EQ(item->init(), nullptr);
        ASSERT_EQ(array->initChilds(), nullptr);
    }
    deleteError(definition->setAttr("gen-array", "shared::points_array", false));
    deleteError(definition->setAttr("is-zero-latency", "true", false));
    std::unique_ptr<CAudioParamStorage> points = arrayStorage(2, {1, 2, 3, 4, 5, 6}),
                                        points2 = arrayStorage(2, {7, 8}),
                                        points3 = arrayStorage(2, {9, 10, 11, 12});
    setValue(*index, 0);
    h.allocations = {{0, "count"},  {1, "index"},   {2, "latency"}, {3, "fixsr"},
                     {4, "points"}, {5, "points2"}, {6, "points3"}};
    h.bound = {{0, count.get()},  {1, index.get()},   {2, latency.get()}, {3, fixsr.get()},
               {4, points.get()}, {5, points2.get()}, {6, points3.get()}};
    h.attach(m, 0, 0, kFs);
    EXPECT_EQ(m.names().find(CString("element-size"))->value, 3);
    EXPECT_EQ(m.names().find(CString("element-count3"))->value, 6);

    const auto taps = [&](CModFilterFIRModule& module)
    {
        std::vector<double> impulse(40, 0.0);
        impulse[1] = 1.0;
        module.reset();
        const std::vector<double> y = h.run(module, impulse);
        return std::vector<double>(y.begin() + 1, y.begin() + 1 + long(module.responseLength()));
    };
    const std::vector<double> expected = {2, 3, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(taps(m), expected);
    h.change(m); // a second design reuses the joined buffer
    EXPECT_EQ(taps(m), expected);
    points2 = arrayStorage(2, {7, 8, 70, 80, 700, 800, 7000, 8000});
    h.bound[5] = points2.get();
    CModFilterFIRModule other;
    h.attach(other, 0, 0, kFs);
    const std::vector<double> grown = {2, 3,  4,  2,   1,   2,    3,    4, 5,  6,  7,
                                       8, 70, 80, 700, 800, 7000, 8000, 9, 10, 11, 12};
    EXPECT_EQ(taps(other), grown);
}

TEST_F(FIRModuleTest, ProcessingAllocatesNothing)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    // The head and convolver; the polyphase convolver before a decimator (a
    // half-band design: one part convolved, the other direct).
    for (const bool polyphase : {false, true})
    {
        SCOPED_TRACE(polyphase ? "polyphase" : "zero latency");
        deleteError(definition->setAttr("is-zero-latency", polyphase ? "false" : "true", false));
        deleteError(definition->setAttr("is-polyphase", polyphase ? "true" : "false", false));
        deleteError(definition->setAttr("is-decimating", polyphase ? "true" : "false", false));
        setValue(*length, polyphase ? lengthFor(117, kFs, 12000) : lengthFor(2000, kFs, 2000));
        setValue(*freq, polyphase ? 12000 : 2000);
        CModFilterFIRModule module;
        h.attach(module, 0, 0, kFs);
        ASSERT_EQ(module.polyphaseConvolver(0) != nullptr, polyphase);
        const std::vector<double> x = noise(256, 2);
        auto step = [&]
        {
            h.main.buffer = h.fresh(x);
            module.blockLength = 256;
            module.process();
            CAudioBufferPool::release(module.outputs[0].buffer);
            CAudioBufferPool::release(h.main.buffer);
        };
        step(); // warm-up fills the pool's lists
        zuntest::CAllocationProbe probe;
        for (int i = 0; i < 50; ++i)
            step();
        EXPECT_EQ(probe.largestAllocation(), 0u);
    }
}

} // namespace
