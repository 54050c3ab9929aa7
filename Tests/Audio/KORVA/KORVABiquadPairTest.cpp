// The biquad kernels against the scalar kernel as it was before the steady
// recursion was reordered and channel pairs ran together: outputs within 1e-9 of
// the old kernel's peak, and the paired forms (two channels, and two channels of
// two sections in series) equal to single calls bit for bit. Chains at each
// instruction-set level: the SSE2 and AVX levels equal single calls bit for bit,
// the fused levels a scalar chain of the same fma bit for bit; every level meets
// the sections' closed-form response.
#include "KORVATestUtil.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/KORVA/KORVABiquadChain_p.h"
#include "FFT/FFTCpu.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string_view>

using namespace zun;
using zuntest::KORVAFixture;

namespace
{

// The old process kernel, steady path and ramp path, in double as it computed them;
// the state is the kernel's own block (coef, w1, w2, oldW1, oldW2, target, weight,
// prevWeight, twoCos, remaining), read through the same slot numbers.
struct OldBiquad
{
    int variant = 0; // 0 common, 1 lp, 2 hp, 3 bp, 4 notch
    double coef[5] = {}, target[5] = {};
    double w1 = 0, w2 = 0, oldW1 = 0, oldW2 = 0;
    double weight = 0, prevWeight = 0, twoCos = 0;
    int remaining = 0, rampLength = 0;

    double out(double w, double a, double b, const double* c) const
    {
        switch (variant)
        {
        case 0: return c[0] * w + c[1] * a + c[2] * b;
        case 1: return c[0] * (w + 2.0 * a + b);
        case 2: return c[0] * (w - 2.0 * a + b);
        case 3: return c[0] * (w - b);
        default: return c[0] * (w + b) + c[1] * a;
        }
    }
    static void load(double* dst, const std::vector<double>& p)
    {
        dst[0] = p[0], dst[1] = p[1], dst[2] = p[2], dst[3] = -p[3], dst[4] = -p[4];
    }
    void init(const std::vector<double>& p, double fs)
    {
        load(coef, p);
        rampLength = int(std::floor(0.025 * fs + 0.5));
    }
    void update(const std::vector<double>& p)
    {
        const double x = M_PI / double(rampLength);
        weight = 0.5;
        prevWeight = 0.5 * std::sin(M_PI / 2 - x);
        twoCos = 2.0 * std::cos(x);
        remaining = rampLength;
        oldW1 = w1, oldW2 = w2;
        load(target, p);
    }
    double step(double x)
    {
        if (remaining == 0)
        {
            const double w = x + coef[3] * w1 + coef[4] * w2;
            const double y = out(w, w1, w2, coef);
            w2 = w1, w1 = w;
            return y;
        }
        const double c = weight, p = c + 0.5, q = 0.5 - c;
        const double wA = x + coef[3] * oldW1 + coef[4] * oldW2;
        const double yA = out(wA, oldW1, oldW2, coef);
        double mix[5];
        for (int k = 0; k < 5; ++k)
            mix[k] = p * coef[k] + q * target[k];
        const double wB = x + mix[3] * w1 + mix[4] * w2;
        const double yB = out(wB, w1, w2, mix);
        oldW2 = oldW1, oldW1 = wA, w2 = w1, w1 = wB;
        const double next = twoCos * c - prevWeight;
        prevWeight = c, weight = next;
        if (--remaining == 0)
            std::copy(target, target + 5, coef);
        return p * yA + q * yB;
    }
};

// RBJ sections of each variant at the edges of the band: low and high centres,
// narrow and wide, boost and cut.
struct Design
{
    const char* name;
    int variant;
    double freq, q, gainDb;
};

std::vector<double> rbj(const Design& d, double fs)
{
    const double w = 2 * M_PI * d.freq / fs, cw = std::cos(w), alpha = std::sin(w) / (2 * d.q);
    const double A = std::pow(10.0, d.gainDb / 40);
    double b0, b1, b2, a0, a1, a2;
    switch (d.variant)
    {
    case 0: // peaking
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw,
        a2 = 1 - alpha / A;
        break;
    case 1: b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = b0, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha; break;
    case 2: b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = b0, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha; break;
    case 3: b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha; break;
    default: b0 = 1, b1 = -2 * cw, b2 = 1, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha; break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

const CKORVAKernelRecord* const kRecords[5] = {&g_korvaFltBiqCommon, &g_korvaFltBiqLP, &g_korvaFltBiqHP,
                                               &g_korvaFltBiqBP, &g_korvaFltBiqNotch};

const Design kDesigns[] = {
    {"Bell10HzQ4Boost", 0, 10, 4, 12},
    {"Bell100HzQ1", 0, 100, 1, 2},
    // 10 Hz at 8x oversampling (384 kHz), the worst-conditioned sections in use.
    {"Bell10HzAt8xQ10", 0, 1.25, 10, 18},
    {"LowPass10HzAt8x", 1, 1.25, 0.707, 0},
    {"Bell10HzAt8xNarrowest", 0, 1.25, 28.9, 30},
    {"Notch10HzAt8xNarrowest", 4, 1.25, 28.9, 0},
    {"Bell1kHzQ10Cut", 0, 1000, 10, -24},
    {"Bell20kHzWide", 0, 20000, 0.3, 6},
    {"LowPass20Hz", 1, 20, 0.707, 0},
    {"LowPass15kHzQ5", 1, 15000, 5, 0},
    {"HighPass10Hz", 2, 10, 0.707, 0},
    {"HighPass5kHz", 2, 5000, 2, 0},
    {"BandPass40HzQ8", 3, 40, 8, 0},
    {"BandPass8kHz", 3, 8000, 0.5, 0},
    {"Notch60HzQ30", 4, 60, 30, 0},
    {"Notch12kHz", 4, 12000, 1, 0},
};

// Seeded noise with an impulse, a full-scale run and silence in it.
std::vector<double> signal(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(gen);
    x[100] = 1.0;
    std::fill(x.begin() + 200, x.begin() + 300, 1.0);
    std::fill(x.begin() + long(n / 2), x.begin() + long(n / 2 + 2000), 0.0);
    return x;
}

// A steady section as the fused chain levels run it, on one channel in place:
// std::fma rounding once where those passes fuse, in their order. The state is
// the kernel's block (slots 0 to 4 b0, b1, b2, -a1, -a2; 5 and 6 w1, w2).
void fusedSectionReference(int variant, double* state, double* x, uint32_t n)
{
    const double* c = state;
    double w1 = state[5], w2 = state[6];
    for (uint32_t i = 0; i < n; ++i)
    {
        const double w = std::fma(c[3], w1, std::fma(c[4], w2, x[i]));
        double y;
        switch (variant)
        {
        case 0: y = std::fma(c[0], w, std::fma(c[1], w1, c[2] * w2)); break;
        case 1: y = c[0] * (w + std::fma(2.0, w1, w2)); break;
        case 2: y = c[0] * (w + std::fma(-2.0, w1, w2)); break;
        case 3: y = c[0] * (w - w2); break;
        default: y = std::fma(c[0], w + w2, c[1] * w1); break;
        }
        w2 = w1;
        w1 = w;
        x[i] = y;
    }
    state[5] = w1;
    state[6] = w2;
}

// The chain levels in turn: the baseline build (level 0), then the AVX build
// capped at each level. Returns false for a level this processor lacks.
bool selectChainLevel(int level)
{
    if (level == kChainLevelBase)
    {
        (void)fftForceCpuBuild(0);
        (void)korvaCapBiquadChainLevel(-1);
        return korvaBiquadChainLevel() == kChainLevelBase;
    }
    if (korvaBiquadChainProcessorLevel() < level)
        return false;
    (void)fftForceCpuBuild(70); // on other makers' processors it says so
    return korvaCapBiquadChainLevel(level) == level && korvaBiquadChainLevel() == level;
}

// After a forced baseline build the FFT's selection reads only the features that
// build enabled, so the processor's own level comes back through its AVX build.
void restoreChainLevel()
{
    (void)korvaCapBiquadChainLevel(-1);
    (void)fftForceCpuBuild(70);
    (void)fftForceCpuBuild(-1);
}

constexpr int kChainLevels[] = {kChainLevelBase, kChainLevelAvx, kChainLevelFma, kChainLevelAvx512};

class BiquadPairTest : public KORVAFixture, public testing::WithParamInterface<Design>
{
protected:
    double* initState(const std::vector<double>& p)
    {
        double* s = block(28);
        double* params = block(5, p);
        context.runParamKernel(&g_korvaFltBiqI, 5, s, params, kRate);
        return s;
    }
    void update(double* s, const std::vector<double>& p)
    {
        context.runParamKernel(&g_korvaFltBiqU, 5, s, block(5, p), kRate);
    }

    static constexpr double kRate = 48000;
};

// Within 1e-9 of the old kernel's peak output: steady, through a ramp to a second
// design and steady again, in uneven sub-blocks.
TEST_P(BiquadPairTest, SingleKernelStaysWithin1e9OfTheOldKernel)
{
    const Design& d = GetParam();
    const std::vector<double> p = rbj(d, kRate);
    Design other = d;
    other.freq *= 0.8;
    const std::vector<double> p2 = rbj(other, kRate);
    const std::vector<double> x = signal(48000, 7);

    OldBiquad ref;
    ref.variant = d.variant;
    ref.init(p, kRate);
    double* s = initState(p);
    const std::vector<size_t> pieces{512, 17, 1, 300};
    std::vector<double> y =
        run(*kRecords[d.variant], s, std::vector<double>(x.begin(), x.begin() + 20000), pieces);
    update(s, p2);
    const std::vector<double> y2 =
        run(*kRecords[d.variant], s, std::vector<double>(x.begin() + 20000, x.end()), pieces);
    y.insert(y.end(), y2.begin(), y2.end());

    std::vector<double> expected;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == 20000)
            ref.update(p2);
        expected.push_back(ref.step(x[i]));
    }
    ASSERT_EQ(y.size(), expected.size());
    double peak = 0, worst = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        peak = std::max(peak, std::fabs(expected[i]));
        worst = std::max(worst, std::fabs(y[i] - expected[i]));
    }
    ASSERT_GT(peak, 0.0);
    EXPECT_LE(worst, 1e-9 * peak) << d.name;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3g", worst / peak);
    RecordProperty("worst_over_peak", ratio);
}

// Two channels through the paired form equal each channel alone, bit for bit,
// also while one channel ramps and the other does not.
TEST_P(BiquadPairTest, PairEqualsTwoSingleCallsBitForBit)
{
    const Design& d = GetParam();
    const std::vector<double> p = rbj(d, kRate);
    Design other = d;
    other.freq *= 1.25;
    other.q *= 1.5;
    const std::vector<double> pB = rbj(other, kRate);
    const std::vector<double> xA = signal(9000, 3), xB = signal(9000, 4);
    const CKORVAKernelRecord& record = *kRecords[d.variant];

    double* sA = initState(p);
    double* sB = initState(pB);
    double* soloA = initState(p);
    double* soloB = initState(pB);
    const uint32_t n = 600;
    for (size_t at = 0; at + n <= xA.size(); at += n)
    {
        if (at == 1800)
        {
            update(sA, pB); // a ramp on one side only
            update(soloA, pB);
        }
        double* inA = block(n, std::vector<double>(xA.begin() + long(at), xA.begin() + long(at + n)));
        double* inB = block(n, std::vector<double>(xB.begin() + long(at), xB.begin() + long(at + n)));
        double* outA = block(n);
        double* outB = block(n);
        ASSERT_TRUE(korvaRunBiquadPair(&record, n, outA, sA, inA, outB, sB, inB));
        double* aloneA = block(n);
        double* aloneB = block(n);
        context.runSignalKernel(&record, n, aloneA, soloA, inA);
        context.runSignalKernel(&record, n, aloneB, soloB, inB);
        ASSERT_EQ(std::memcmp(outA, aloneA, n * sizeof(double)), 0) << d.name << " at " << at;
        ASSERT_EQ(std::memcmp(outB, aloneB, n * sizeof(double)), 0) << d.name << " at " << at;
    }
    EXPECT_EQ(std::memcmp(sA, soloA, 28 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(sB, soloB, 28 * sizeof(double)), 0);
}

// Two sections in series through the two-section form equal four single calls bit
// for bit: steady, with a ramp in the second section of one channel (the form then
// runs the sections one by one), and in place (outputs on their inputs).
TEST_P(BiquadPairTest, TwoSectionsInOnePassEqualFourSingleCallsBitForBit)
{
    const Design& d = GetParam();
    Design other = d;
    other.freq *= 1.25;
    other.q *= 1.5;
    const std::vector<double> p = rbj(d, kRate), pB = rbj(other, kRate);
    const std::vector<double> xA = signal(9000, 5), xB = signal(9000, 6);
    const CKORVAKernelRecord& record = *kRecords[d.variant];

    void* sA[2] = {initState(p), initState(pB)};
    void* sB[2] = {initState(pB), initState(p)};
    double* soloA[2] = {initState(p), initState(pB)};
    double* soloB[2] = {initState(pB), initState(p)};
    const uint32_t n = 600;
    for (size_t at = 0; at + n <= xA.size(); at += n)
    {
        if (at == 1800)
        {
            update(static_cast<double*>(sA[1]), p);
            update(soloA[1], p);
        }
        const std::vector<double> a(xA.begin() + long(at), xA.begin() + long(at + n));
        const std::vector<double> b(xB.begin() + long(at), xB.begin() + long(at + n));
        double* inA = block(n, a);
        double* inB = block(n, b);
        const bool inPlace = (at / n) % 2 == 1;
        double* outA = inPlace ? inA : block(n);
        double* outB = inPlace ? inB : block(n);
        ASSERT_TRUE(korvaRunBiquadPair2(&record, n, outA, sA, inA, outB, sB, inB));
        double* midA = block(n);
        double* midB = block(n);
        double* aloneA = block(n);
        double* aloneB = block(n);
        double* xa = block(n, a);
        double* xb = block(n, b);
        context.runSignalKernel(&record, n, midA, soloA[0], xa);
        context.runSignalKernel(&record, n, aloneA, soloA[1], midA);
        context.runSignalKernel(&record, n, midB, soloB[0], xb);
        context.runSignalKernel(&record, n, aloneB, soloB[1], midB);
        ASSERT_EQ(std::memcmp(outA, aloneA, n * sizeof(double)), 0) << d.name << " at " << at;
        ASSERT_EQ(std::memcmp(outB, aloneB, n * sizeof(double)), 0) << d.name << " at " << at;
    }
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(std::memcmp(sA[k], soloA[k], 28 * sizeof(double)), 0) << k;
        EXPECT_EQ(std::memcmp(sB[k], soloB[k], 28 * sizeof(double)), 0) << k;
    }
}

// Chains of 1 to 9 sections, this design first and the following designs after it
// (records mixed, and runs of one record longer than a pass), and chains of this
// design alone at falling frequencies (runs that fill the longest pass, once or
// more, with a rest), on a channel pair and on one channel, over uneven sub-blocks
// and in place, outputs and states bit for bit: at the SSE2 and AVX levels equal to
// single calls section by section; at the fused levels a channel pair equals the
// fused reference section by section, one channel still single calls.
TEST_P(BiquadPairTest, ChainsEqualSingleCallsSectionBySectionBitForBit)
{
    // GoogleTest hands out a copy of the parameter: its row is found by name.
    const size_t designs = std::size(kDesigns);
    size_t first = 0;
    while (first < designs && std::string_view(kDesigns[first].name) != GetParam().name)
        ++first;
    ASSERT_LT(first, designs);
    const std::vector<double> xA = signal(4000, 11), xB = signal(4000, 12);
    struct Shape
    {
        uint32_t length;
        bool alone; // this design only
    };
    std::vector<Shape> shapes;
    for (uint32_t length = 1; length <= 9; ++length)
        shapes.push_back({length, false});
    for (const uint32_t length : {8u, 11u, 16u, 19u, 24u, 33u})
        shapes.push_back({length, true});
    for (const int level : kChainLevels)
        for (const Shape& shape : shapes)
        {
            const uint32_t length = shape.length;
            if (!selectChainLevel(level))
            {
                ASSERT_LT(korvaBiquadChainProcessorLevel(), level); // only a level the processor lacks
                continue;
            }
            const bool fused = level >= kChainLevelFma;
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << length << " sections"
                                            << (shape.alone ? " of one design" : ""));
            std::vector<CKORVABiquadLink> pair, one;
            std::vector<double*> soloA, soloB, soloOne;
            for (uint32_t k = 0; k < length; ++k)
            {
                Design d = kDesigns[shape.alone ? first : (first + k) % designs];
                if (shape.alone)
                    d.freq *= std::pow(0.9, k);
                Design other = d;
                other.freq *= 1.1;
                const std::vector<double> p = rbj(d, kRate), pB = rbj(other, kRate);
                const CKORVAKernelRecord* r = kRecords[d.variant];
                pair.push_back(CKORVABiquadLink{r, initState(p), initState(pB)});
                one.push_back(CKORVABiquadLink{r, initState(p), nullptr});
                soloA.push_back(initState(p));
                soloB.push_back(initState(pB));
                soloOne.push_back(initState(p));
            }
            size_t at = 0;
            for (const uint32_t n : {512u, 1u, 37u, 600u, 0u, 850u})
            {
                const std::vector<double> a(xA.begin() + long(at), xA.begin() + long(at + n));
                const std::vector<double> b(xB.begin() + long(at), xB.begin() + long(at + n));
                const bool inPlace = n == 37;
                double* inA = block(n + 1, a);
                double* inB = block(n + 1, b);
                double* inOne = block(n + 1, a);
                double* outA = inPlace ? inA : block(n + 1);
                double* outB = inPlace ? inB : block(n + 1);
                double* outOne = inPlace ? inOne : block(n + 1);
                ASSERT_TRUE(korvaRunBiquadChain(pair.data(), length, n, outA, inA, outB, inB));
                ASSERT_TRUE(korvaRunBiquadChain(one.data(), length, n, outOne, inOne, nullptr, nullptr));
                double* refA = block(n + 1, a);
                double* refB = block(n + 1, b);
                double* refOne = block(n + 1, a);
                for (uint32_t k = 0; k < length; ++k)
                {
                    if (fused)
                    {
                        const int variant =
                            int(std::find(std::begin(kRecords), std::end(kRecords), pair[k].process) -
                                std::begin(kRecords));
                        fusedSectionReference(variant, soloA[k], refA, n);
                        fusedSectionReference(variant, soloB[k], refB, n);
                    }
                    else
                    {
                        context.runSignalKernel(pair[k].process, n, refA, soloA[k], refA);
                        context.runSignalKernel(pair[k].process, n, refB, soloB[k], refB);
                    }
                    context.runSignalKernel(one[k].process, n, refOne, soloOne[k], refOne);
                }
                ASSERT_EQ(std::memcmp(outA, refA, n * sizeof(double)), 0) << "at " << at;
                ASSERT_EQ(std::memcmp(outB, refB, n * sizeof(double)), 0) << "at " << at;
                ASSERT_EQ(std::memcmp(outOne, refOne, n * sizeof(double)), 0) << "at " << at;
                at += n;
            }
            for (uint32_t k = 0; k < length; ++k)
            {
                EXPECT_EQ(std::memcmp(pair[k].stateA, soloA[k], 28 * sizeof(double)), 0) << k;
                EXPECT_EQ(std::memcmp(pair[k].stateB, soloB[k], 28 * sizeof(double)), 0) << k;
                EXPECT_EQ(std::memcmp(one[k].stateA, soloOne[k], 28 * sizeof(double)), 0) << k;
            }
        }
    restoreChainLevel();
}

// Each level's chain of this design alone on a channel pair stays within 1e-9 of
// the peak of the section computed in long double from the same coefficients (the
// fused levels round less, so they sit closer to it than the SSE2 level).
TEST_P(BiquadPairTest, ChainsAtEveryLevelStayWithin1e9OfALongDoubleSection)
{
    const Design& d = GetParam();
    const std::vector<double> p = rbj(d, kRate);
    const std::vector<double> x = signal(48000, 9);
    const long double c[5] = {p[0], p[1], p[2], -(long double)p[3], -(long double)p[4]};
    long double w1 = 0, w2 = 0;
    std::vector<long double> expected;
    long double peak = 0;
    for (const double v : x)
    {
        const long double w = v + c[4] * w2 + c[3] * w1;
        long double y;
        switch (d.variant)
        {
        case 0: y = c[0] * w + c[1] * w1 + c[2] * w2; break;
        case 1: y = c[0] * (w + 2 * w1 + w2); break;
        case 2: y = c[0] * (w - 2 * w1 + w2); break;
        case 3: y = c[0] * (w - w2); break;
        default: y = c[0] * (w + w2) + c[1] * w1; break;
        }
        w2 = w1;
        w1 = w;
        expected.push_back(y);
        peak = std::max(peak, fabsl(y));
    }
    ASSERT_GT(peak, 0.0L);
    for (const int level : kChainLevels)
    {
        if (!selectChainLevel(level))
            continue;
        const CKORVABiquadLink link{kRecords[d.variant], initState(p), initState(p)};
        long double worst = 0;
        for (size_t at = 0; at < x.size(); at += 512)
        {
            const uint32_t n = uint32_t(std::min<size_t>(512, x.size() - at));
            const std::vector<double> piece(x.begin() + long(at), x.begin() + long(at + n));
            double* a = block(n, piece);
            double* b = block(n, piece);
            ASSERT_TRUE(korvaRunBiquadChain(&link, 1, n, a, a, b, b));
            for (uint32_t i = 0; i < n; ++i)
                worst = std::max({worst, fabsl(a[i] - expected[at + i]), fabsl(b[i] - expected[at + i])});
        }
        EXPECT_LE(double(worst), 1e-9 * double(peak)) << d.name << " at level " << level;
    }
    restoreChainLevel();
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadPairTest, testing::ValuesIn(kDesigns),
                         [](const testing::TestParamInfo<Design>& info)
                         { return std::string(info.param.name); });

TEST_F(KORVAFixture, PairRefusesRecordsThatAreNoBiquadProcess)
{
    double* s = block(28);
    double* x = block(8);
    double* y = block(8, {1, 2, 3, 4, 5, 6, 7, 8});
    for (const CKORVAKernelRecord* r : {&g_korvaFltLP1, &g_korvaFltBiqI, &g_korvaFltHBF[0]})
    {
        void* states[2] = {s, s};
        EXPECT_FALSE(korvaRunBiquadPair(r, 8, y, s, x, y, s, x)) << r->name;
        EXPECT_FALSE(korvaRunBiquadPair2(r, 8, y, states, x, y, states, x)) << r->name;
    }
    EXPECT_EQ(y[7], 8.0); // nothing written
}

} // namespace

namespace
{

// The first n samples of signal().
std::vector<double> noise(size_t n, unsigned seed)
{
    std::vector<double> x = signal(4000, seed);
    x.resize(n);
    return x;
}

// What a chain refuses, it leaves alone: every state as it was, so that the caller
// can run the sections one by one.
class BiquadChainRefusalTest : public BiquadPairTest
{
protected:
    struct Chain
    {
        std::vector<CKORVABiquadLink> links;
        std::vector<std::vector<double>> before; // each state's 28 slots, A then B
    };

    // Designs in turn, or design `only` in every section.
    Chain chain(uint32_t length, int only = -1)
    {
        Chain c;
        for (uint32_t k = 0; k < length; ++k)
        {
            const Design& d = kDesigns[only >= 0 ? size_t(only) : k % std::size(kDesigns)];
            c.links.push_back(
                CKORVABiquadLink{kRecords[d.variant], initState(rbj(d, kRate)), initState(rbj(d, kRate))});
        }
        // Some signal history, so that a state written back would show.
        double* xA = block(64, noise(64, 5));
        double* xB = block(64, noise(64, 6));
        double* yA = block(64);
        double* yB = block(64);
        EXPECT_TRUE(korvaRunBiquadChain(c.links.data(), length, 64, yA, xA, yB, xB));
        snapshot(c);
        return c;
    }
    static void snapshot(Chain& c)
    {
        c.before.clear();
        for (const CKORVABiquadLink& l : c.links)
            for (void* s : {l.stateA, l.stateB})
                c.before.emplace_back(static_cast<double*>(s), static_cast<double*>(s) + 28);
    }
    void checkNonFiniteRefused();
    static bool unchanged(const Chain& c)
    {
        size_t i = 0;
        for (const CKORVABiquadLink& l : c.links)
            for (void* s : {l.stateA, l.stateB})
                if (std::memcmp(s, c.before[i++].data(), 28 * sizeof(double)) != 0)
                    return false;
        return true;
    }
};

TEST_F(BiquadChainRefusalTest, ARampInAnySectionOnEitherChannel)
{
    for (const bool onB : {false, true})
    {
        Chain c = chain(6);
        update(static_cast<double*>(onB ? c.links[4].stateB : c.links[4].stateA), rbj(kDesigns[3], kRate));
        snapshot(c);
        EXPECT_FALSE(korvaBiquadIsSteady(c.links[4].process, onB ? c.links[4].stateB : c.links[4].stateA));
        EXPECT_TRUE(korvaBiquadIsSteady(c.links[3].process, c.links[3].stateA));
        double* xA = block(128, noise(128, 6));
        double* xB = block(128, noise(128, 7));
        double* yA = block(128);
        double* yB = block(128);
        EXPECT_FALSE(korvaRunBiquadChain(c.links.data(), 6, 128, yA, xA, yB, xB)) << onB;
        EXPECT_TRUE(unchanged(c)) << onB;
    }
}

// NaN or an infinity in the input leaves the chain's output non-finite at the end:
// the sections would start over, which the caller's single calls do; at every level.
TEST_F(BiquadChainRefusalTest, AnOutputThatEndsNonFinite)
{
    for (const int level : kChainLevels)
    {
        if (!selectChainLevel(level))
            continue;
        SCOPED_TRACE(testing::Message() << "level " << level);
        checkNonFiniteRefused();
    }
    restoreChainLevel();
}

void BiquadChainRefusalTest::checkNonFiniteRefused()
{
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        for (const uint32_t at : {0u, 63u, 127u})
            for (const bool onB : {false, true})
            {
                Chain c = chain(5);
                std::vector<double> a = noise(128, 7), b = a;
                (onB ? b : a)[at] = bad;
                double* xA = block(128, a);
                double* xB = block(128, b);
                double* yA = block(128);
                double* yB = block(128);
                EXPECT_FALSE(korvaRunBiquadChain(c.links.data(), 5, 128, yA, xA, yB, xB)) << bad << " " << at;
                EXPECT_TRUE(unchanged(c)) << bad << " " << at;
                if (!onB)
                {
                    EXPECT_FALSE(korvaRunBiquadChain(c.links.data(), 5, 128, yA, xA, nullptr, nullptr));
                    EXPECT_TRUE(unchanged(c));
                }
            }
}

// Every level's chain on a channel pair meets the product of its sections' closed-
// form responses |H(e^jw)|, from the coefficients as the records hold them, within
// 1e-9 relative: eight bells, the equaliser's static bands, and a run of mixed
// records. The gain is read off one DFT bin of the settled output of a sine that
// fits the window exactly.
TEST_F(BiquadChainRefusalTest, EveryLevelMeetsTheClosedFormResponse)
{
    std::vector<Design> bells;
    for (int k = 0; k < 8; ++k)
        bells.push_back({"bell", 0, 100.0 * (k + 1) * (k + 1), 1.0, k % 2 ? -3.0 : 4.0});
    const std::vector<Design> mixed{{"hp", 2, 30, 0.707, 0},   {"lp", 1, 15000, 0.707, 0},
                                    {"bp", 3, 1000, 0.7, 0},   {"notch", 4, 12000, 1, 0},
                                    {"bell", 0, 300, 2, 6},    {"bell", 0, 5000, 0.5, -4},
                                    {"bell", 0, 2500, 0.8, -5}};
    constexpr uint32_t kWindow = 4800, kSettle = 24000, kBlock = 512;
    const auto response = [](const std::vector<Design>& chain, double omega)
    {
        const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
        std::complex<double> h = 1.0;
        for (const Design& d : chain)
        {
            const std::vector<double> c = rbj(d, kRate);
            std::complex<double> num;
            switch (d.variant)
            {
            case 0: num = c[0] + c[1] * z1 + c[2] * z2; break;
            case 1: num = c[0] * (1.0 + 2.0 * z1 + z2); break;
            case 2: num = c[0] * (1.0 - 2.0 * z1 + z2); break;
            case 3: num = c[0] * (1.0 - z2); break;
            default: num = c[0] * (1.0 + z2) + c[1] * z1; break;
            }
            h *= num / (1.0 + c[3] * z1 + c[4] * z2);
        }
        return std::abs(h);
    };
    int checked = 0;
    for (const int level : kChainLevels)
    {
        if (!selectChainLevel(level))
            continue;
        for (const std::vector<Design>* chain :
             std::initializer_list<const std::vector<Design>*>{&bells, &mixed})
            for (const uint32_t bin : {5u, 21u, 100u, 333u, 900u, 1700u}) // 10 Hz a bin
            {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << chain->size() << " sections, "
                                                << bin * 10 << " Hz");
                std::vector<CKORVABiquadLink> links;
                for (const Design& d : *chain)
                    links.push_back(CKORVABiquadLink{kRecords[d.variant], initState(rbj(d, kRate)),
                                                     initState(rbj(d, kRate))});
                const double omega = 2 * M_PI * bin / kWindow;
                std::complex<double> binA, binB;
                for (uint32_t at = 0; at < kSettle + kWindow; at += kBlock)
                {
                    double* a = block(kBlock);
                    double* b = block(kBlock);
                    for (uint32_t i = 0; i < kBlock; ++i)
                    {
                        // The phase from the index modulo the window keeps the
                        // argument exact.
                        const double phase = 2 * M_PI * double(uint64_t(bin) * (at + i) % kWindow) / kWindow;
                        a[i] = std::sin(phase);
                        b[i] = std::cos(phase);
                    }
                    ASSERT_TRUE(
                        korvaRunBiquadChain(links.data(), uint32_t(links.size()), kBlock, a, a, b, b));
                    for (uint32_t i = 0; i < kBlock; ++i)
                        if (at + i >= kSettle && at + i < kSettle + kWindow)
                        {
                            const std::complex<double> e =
                                std::polar(1.0, -omega * double((at + i) % kWindow));
                            binA += a[i] * e;
                            binB += b[i] * e;
                        }
                }
                const double expected = response(*chain, omega);
                const double gainA = 2.0 * std::abs(binA) / kWindow, gainB = 2.0 * std::abs(binB) / kWindow;
                EXPECT_NEAR(gainA, expected, 1e-9 * expected);
                EXPECT_NEAR(gainB, expected, 1e-9 * expected);
                ++checked;
            }
    }
    restoreChainLevel();
    EXPECT_GE(checked, 2 * 6 * 2); // the baseline and at least the AVX level
}

// Chains of one record of each length a pass takes, over every block length from
// 0 to 64 in turn (shorter and longer than a pass's pipeline, ending at every phase
// of its steps), outputs and states bit for bit against the sections run one after
// the other: at the fused levels the scalar fma reference, at the others single
// calls.
TEST_F(BiquadChainRefusalTest, EveryBlockLengthAroundThePipelineAtEveryLevel)
{
    const std::vector<double> xA = signal(4000, 21), xB = signal(4000, 22);
    for (const int level : kChainLevels)
    {
        if (!selectChainLevel(level))
            continue;
        const bool fused = level >= kChainLevelFma;
        for (int variant = 0; variant < 5; ++variant)
        {
            std::vector<Design> designs;
            for (const Design& d : kDesigns)
                if (d.variant == variant)
                    designs.push_back(d);
            for (const uint32_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u})
            {
                SCOPED_TRACE(testing::Message() << "level " << level << ", variant " << variant << ", "
                                                << length << " sections");
                std::vector<CKORVABiquadLink> links;
                std::vector<double*> soloA, soloB;
                for (uint32_t k = 0; k < length; ++k)
                {
                    Design d = designs[k % designs.size()];
                    d.freq *= std::pow(0.93, k);
                    Design other = d;
                    other.freq *= 1.1;
                    const std::vector<double> p = rbj(d, kRate), pB = rbj(other, kRate);
                    links.push_back(CKORVABiquadLink{kRecords[variant], initState(p), initState(pB)});
                    soloA.push_back(initState(p));
                    soloB.push_back(initState(pB));
                }
                size_t at = 0;
                for (uint32_t n = 0; n <= 64; ++n)
                {
                    const std::vector<double> a(xA.begin() + long(at), xA.begin() + long(at + n));
                    const std::vector<double> b(xB.begin() + long(at), xB.begin() + long(at + n));
                    double* inA = block(n + 1, a);
                    double* inB = block(n + 1, b);
                    double* outA = n % 2 ? block(n + 1) : inA; // in place and not
                    double* outB = n % 2 ? block(n + 1) : inB;
                    ASSERT_TRUE(korvaRunBiquadChain(links.data(), length, n, outA, inA, outB, inB));
                    double* refA = block(n + 1, a);
                    double* refB = block(n + 1, b);
                    for (uint32_t k = 0; k < length; ++k)
                    {
                        if (fused)
                        {
                            fusedSectionReference(variant, soloA[k], refA, n);
                            fusedSectionReference(variant, soloB[k], refB, n);
                        }
                        else
                        {
                            context.runSignalKernel(kRecords[variant], n, refA, soloA[k], refA);
                            context.runSignalKernel(kRecords[variant], n, refB, soloB[k], refB);
                        }
                    }
                    ASSERT_EQ(std::memcmp(outA, refA, n * sizeof(double)), 0) << "block of " << n;
                    ASSERT_EQ(std::memcmp(outB, refB, n * sizeof(double)), 0) << "block of " << n;
                    at += n;
                }
                for (uint32_t k = 0; k < length; ++k)
                {
                    EXPECT_EQ(std::memcmp(links[k].stateA, soloA[k], 28 * sizeof(double)), 0) << k;
                    EXPECT_EQ(std::memcmp(links[k].stateB, soloB[k], 28 * sizeof(double)), 0) << k;
                }
            }
        }
    }
    restoreChainLevel();
}

// The levels the processor offers follow its features, as the compiler's own
// probe reads them, under the environment's cap on the wide vector level, so
// that the tests above run every level this processor has (up to the cap).
TEST(BiquadChainLevelTest, TheProcessorLevelFollowsItsFeatures)
{
    __builtin_cpu_init();
    const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const int features = fma && __builtin_cpu_supports("avx512f") ? kChainLevelAvx512
                         : fma                                    ? kChainLevelFma
                         : __builtin_cpu_supports("avx")          ? kChainLevelAvx
                                                                  : kChainLevelBase;
    const int expected =
        std::min(features, int(kChainLevelAvx) + fftWideVectorLevelCap(std::getenv("ZUN_VECTOR_LEVEL")));
    EXPECT_EQ(korvaBiquadChainProcessorLevel(), expected);
    (void)fftForceCpuBuild(0);
    EXPECT_EQ(korvaBiquadChainLevel(), kChainLevelBase); // the baseline build caps the chain too
    EXPECT_EQ(korvaCapBiquadChainLevel(kChainLevelFma), std::min(expected, int(kChainLevelFma)));
    EXPECT_EQ(korvaCapBiquadChainLevel(-1), expected);
    restoreChainLevel();
}

TEST_F(BiquadChainRefusalTest, RecordsThatAreNoBiquadProcessAndChainsOfNoneOrTooMany)
{
    Chain c = chain(3);
    c.links[1].process = &g_korvaFltLP1;
    double* x = block(32, noise(32, 8));
    double* y = block(32, std::vector<double>(32, 7.0));
    EXPECT_FALSE(korvaRunBiquadChain(c.links.data(), 3, 32, y, x, nullptr, nullptr));
    EXPECT_FALSE(korvaBiquadIsSteady(&g_korvaFltBiqI, c.links[0].stateA));
    EXPECT_TRUE(unchanged(c));
    EXPECT_EQ(y[0], 7.0); // refused before any pass
    EXPECT_FALSE(korvaRunBiquadChain(c.links.data(), 0, 32, y, x, nullptr, nullptr));

    Chain longest = chain(kKORVAChainMaxSections, 1);
    EXPECT_TRUE(
        korvaRunBiquadChain(longest.links.data(), kKORVAChainMaxSections, 32, y, x, nullptr, nullptr));
    longest.links.push_back(longest.links.back());
    snapshot(longest);
    EXPECT_FALSE(
        korvaRunBiquadChain(longest.links.data(), kKORVAChainMaxSections + 1, 32, y, x, nullptr, nullptr));
    EXPECT_TRUE(unchanged(longest));
}

} // namespace
