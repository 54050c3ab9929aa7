/*
 * Measures the half-band filters and the 2, 4 and 8 times resampler built on them against the
 * figures stated with each design. Tones go up and back down, and an FFTW spectrum gives level,
 * images and aliases; impulses go the same way, and their centre of gravity gives the true delay
 * to hold the reported latency to. The up-sampler is set up first, because the latency it reports
 * is what the down-sampler is told arrives. The remaining tests cover the choice of stage count,
 * block sizes, rebuilding between blocks and allocations.
 */
#include "HalfBandDesigns.h"

#include "AllocationProbe.h"
#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Processes/CDSPHalfBandFilter.h"
#include "Audio/Processes/CDSPResampler.h"
#include "ModuleHarness.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <random>
#include <vector>

using namespace zun;
using zuntest::halfBand;
using zuntest::stated;

namespace
{

constexpr double kRate = 44100.0;

// Centre of gravity of a response: the delay at 0 Hz.
double centroid(const std::vector<double>& h)
{
    // The mean index weighted by the samples: {0, 1, 1} gives (1 + 2) / 2 = 1.5. The sum of h must
    // not be zero, and the tail has to fit in h, or the result comes out too early.
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        num += double(i) * h[i];
        den += h[i];
    }
    return num / den;
}

// Bin magnitudes of a real block (FFTW, the reference spectrum), scaled so that a
// full-period sine of amplitude A gives A in its bin.
std::vector<double> spectrum(const std::vector<double>& x)
{
    const int n = int(x.size());
    std::vector<double> in(x);
    std::vector<std::complex<double>> out(size_t(n / 2 + 1));
    // FFTW_ESTIMATE plans without writing to the arrays, so the input can be filled beforehand; a
    // measuring plan would overwrite it.
    fftw_plan p =
        fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    std::vector<double> m(out.size());
    // A sine of amplitude 0.5 over 2048 samples gives 512 in its bin, and 512 * 2 / 2048 is 0.5
    // again. The first and last bins have no mirrored partner, so they read twice their level.
    for (size_t k = 0; k < out.size(); ++k)
        m[k] = std::abs(out[k]) * 2.0 / n;
    return m;
}

std::vector<double> sine(double cyclesPerSample, size_t n, double amplitude = 0.5)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2 * M_PI * cyclesPerSample * double(i));
    return x;
}

double dB(double ratio)
{
    return 20 * std::log10(ratio);
}

// Kept free of gtest so that plain tests can make one as a local, while the quality tests inherit
// it beside their parameter class.
class ResamplerFixture
{
public:
    ~ResamplerFixture()
    {
        // Both chains go down to no stage and no design before the context that owns their pool is
        // cleared.
        up.setup(pool, true, 0, nullptr, nullptr, kRate, 0);
        down.setup(pool, false, 0, nullptr, nullptr, kRate, 0);
        context.clear();
    }
    void setup(int k, int stages, uint32_t latency = 0)
    {
        steep = halfBand("steep", k);
        soft = halfBand("soft", k);
        up.setup(pool, true, stages, steep, soft, kRate, latency);
        // Runs at the rate the up-sampler puts out, 8 * 44100 Hz for three stages, and needs the
        // up-sampler's latency, so the order of these two calls matters.
        down.setup(pool, false, stages, steep, soft, kRate * (1 << stages), up.outputLatency());
    }
    // Runs x through the up-sampler (and the down-sampler) in blocks of `block`.
    std::vector<double> runUp(const std::vector<double>& x, int block = 512)
    {
        std::vector<double> y;
        // Sized for a full block; the last one may be shorter, so only the m samples that process
        // reports are kept.
        std::vector<double> out(size_t(block) * size_t(up.factor()));
        for (size_t at = 0; at < x.size(); at += size_t(block))
        {
            const int n = int(std::min(x.size() - at, size_t(block)));
            const int m = up.process(x.data() + at, out.data(), n);
            y.insert(y.end(), out.begin(), out.begin() + m);
        }
        return y;
    }
    // Here `block` counts high-rate samples. Callers that choose a size pass a multiple of the
    // factor, so that each block decimates to whole samples.
    std::vector<double> runDown(const std::vector<double>& x, int block = 512)
    {
        std::vector<double> y;
        std::vector<double> out(static_cast<size_t>(block));
        for (size_t at = 0; at < x.size(); at += size_t(block))
        {
            const int n = int(std::min(x.size() - at, size_t(block)));
            const int m = down.process(x.data() + at, out.data(), n);
            y.insert(y.end(), out.begin(), out.begin() + m);
        }
        return y;
    }

    // Declared before the pool, whose initializer uses it, and so destroyed after the resamplers.
    CKORVAContextTable context;
    CAudioBufferPool* pool = context.getPool(0);
    CDSPResampler up, down;
    const CAudioFilterHBFGen* steep = nullptr;
    const CAudioFilterHBFGen* soft = nullptr;
};

struct StageCountCase
{
    double choice;
    double host;
    int stages;
};

// A choice from 1 to 4 gives one stage less than its rounded value: 2.5 rounds to 3 and gives 2.
// Results stay within 0 to 3, so 9 gives 3 and -5 gives 0. With a choice of 0 the host's value
// counts, 7 being cut to 3, and NaN falls to the host too. A negative host value overrides the
// choice with its magnitude: 4 with -1 gives 1.
const StageCountCase kStageCounts[] = {
    {1, 0, 0},  {2, 0, 1}, {3, 0, 2},  {4, 0, 3},   {0, 2, 2},   {0, 0, 0}, {4, -1, 1},           {1, -3, 3},
    {0, -2, 2}, {9, 0, 3}, {-5, 0, 0}, {1.4, 0, 0}, {2.5, 0, 2}, {0, 7, 3}, {std::nan(""), 1, 1},
};

class StageCountTest : public testing::TestWithParam<StageCountCase>
{
};

TEST_P(StageCountTest, FollowsTheChoiceAndTheHostMode)
{
    EXPECT_EQ(CDSPResampler::stageCount(GetParam().choice, GetParam().host), GetParam().stages);
}

INSTANTIATE_TEST_SUITE_P(Values, StageCountTest, testing::ValuesIn(kStageCounts));

TEST(ResamplerStageCountTest, MissingStorages)
{
    EXPECT_EQ(CDSPResampler::stageCount(nullptr, nullptr), 0); // 1X
    auto choice = zuntest::storage({4});
    auto forced = zuntest::storage({-2});
    EXPECT_EQ(CDSPResampler::stageCount(choice.get(), nullptr), 3);
    EXPECT_EQ(CDSPResampler::stageCount(nullptr, forced.get()), 2);
    // Alone, the choice of 4 gives three stages; the negative host value wins over it.
    EXPECT_EQ(CDSPResampler::stageCount(choice.get(), forced.get()), 2);
}

// Every design's stated delay against the centre of gravity of its impulse
// response, measured by running the kernel.
TEST(HalfBandFilterTest, DelayIsTheImpulseResponsesCentre)
{
    CKORVAContextTable context;
    for (const char* kind : {"steep", "soft"})
        for (int k = 1; k <= 8; ++k)
        {
            CDSPHalfBandFilter f;
            f.setup(context.getPool(0), halfBand(kind, k));
            ASSERT_TRUE(f.isSet());
            EXPECT_EQ(f.sections(), k);
            // Long enough for the response to die out: a cut tail would move the centre by more
            // than the tolerance of 1e-9.
            std::vector<double> h(8192, 0.0);
            h[0] = 1.0;
            f.process(h.data(), h.data(), int(h.size()));
            EXPECT_NEAR(f.delay(), centroid(h), 1e-9) << kind << k;
            // Hands back what the filter took from the pool before the context is cleared below.
            f.release();
        }
    context.clear();
}

TEST(HalfBandFilterTest, UnsetPassesThrough)
{
    CKORVAContextTable context;
    CDSPHalfBandFilter f;
    f.setup(context.getPool(0), nullptr);
    EXPECT_FALSE(f.isSet());
    const double x[] = {1, 2, 3};
    double y[3];
    f.process(x, y, 3);
    EXPECT_EQ(y[2], 3.0);
    EXPECT_EQ(f.delay(), 0.0);
    context.clear();
}

// Quality k (the designs with k sections per branch) x 2, 4 and 8 times.
struct QualityCase
{
    int k;
    int stages;
};

std::vector<QualityCase> qualityCases()
{
    // Eight section counts by three stage counts, 24 cases.
    std::vector<QualityCase> cases;
    for (int k = 1; k <= 8; ++k)
        for (int s = 1; s <= 3; ++s)
            cases.push_back({k, s});
    return cases;
}

class ResamplerQualityTest : public testing::TestWithParam<QualityCase>, public ResamplerFixture
{
protected:
    void SetUp() override { setup(GetParam().k, GetParam().stages); }
    // Smallest stated attenuation of the designs in use, and the sum of the ripple
    // of each filter pass (dB).
    double attenuation() const
    {
        // The weaker of the two designs sets the limit, even in the one-stage cases, where the
        // ripple sum counts no soft filter.
        return std::min(stated(steep, "design-atten"), stated(soft, "design-atten"));
    }
    double ripple(int passes) const
    {
        const int s = GetParam().stages;
        // One pass runs the steep design once and the soft one in each further stage: up and down
        // at 8 times allow 2 * (steep + 2 * soft).
        return passes * (stated(steep, "design-ripple") + (s - 1) * stated(soft, "design-ripple"));
    }
};

// A tone of `bin` / 2048 cycles per sample fits a whole number of periods into the block, so its
// energy stays in one bin and nothing leaks into the bins searched for images and aliases.
constexpr size_t kBlock = 2048;   // measured base-rate samples (a whole number of periods)
constexpr size_t kSettle = 16384; // base-rate samples before measuring: the tails die out
constexpr int kLowBin = 93;       // 1.0 kHz
constexpr int kHighBin = 882;     // 19.0 kHz

TEST_P(ResamplerQualityTest, SineUpAndBackKeepsItsLevelWithinTheRipple)
{
    for (int bin : {kLowBin, kHighBin})
    {
        setup(GetParam().k, GetParam().stages);
        const std::vector<double> x = sine(double(bin) / kBlock, kSettle + kBlock);
        const std::vector<double> hi = runUp(x);
        const std::vector<double> y = runDown(hi);
        ASSERT_EQ(y.size(), x.size());
        const std::vector<double> m = spectrum(std::vector<double>(y.end() - kBlock, y.end()));
        // The image folded back by the decimation lands in the same bin, attenuated
        // by both filter passes.
        const double folded = dB(1 + 2 * std::pow(10.0, -2 * attenuation() / 20));
        // An image loses the attenuation once on the way up and again on the way down, hence the
        // doubled exponent. At 40 dB that is 1e-4 of the tone, and the term allows 20 *
        // log10(1.0002), about 0.0017 dB.
        EXPECT_LE(std::abs(dB(m[size_t(bin)] / 0.5)), ripple(2) + folded + 1e-9) << "bin " << bin;
        // The same stretch of time at the higher rate: factor times as many samples hold the same
        // number of periods, so the tone stays in the same bin number.
        const std::vector<double> mu =
            spectrum(std::vector<double>(hi.end() - long(kBlock) * up.factor(), hi.end()));
        EXPECT_LE(std::abs(dB(mu[size_t(bin)] / 0.5)), ripple(1) + 1e-9) << "bin " << bin;
    }
}

TEST_P(ResamplerQualityTest, ImagesAreRejectedByTheStatedAttenuation)
{
    for (int bin : {kLowBin, kHighBin})
    {
        setup(GetParam().k, GetParam().stages);
        const std::vector<double> hi = runUp(sine(double(bin) / kBlock, kSettle + kBlock));
        const std::vector<double> m =
            spectrum(std::vector<double>(hi.end() - long(kBlock) * up.factor(), hi.end()));
        double worst = 0.0;
        // Everything but the tone counts. At 2 times, bin 882 has its image at 2048 - 882 = 1166,
        // and the strongest bin left must lie below the tone by the stated attenuation.
        for (size_t b = 0; b < m.size(); ++b)
            if (b != size_t(bin))
                worst = std::max(worst, m[b]);
        EXPECT_LE(dB(worst / m[size_t(bin)]), -attenuation()) << "bin " << bin;
    }
}

TEST_P(ResamplerQualityTest, AliasesAreRejectedByTheStatedAttenuation)
{
    const int s = GetParam().stages;
    const size_t n = kBlock << s; // measured samples at the high rate
    // Tones that fold onto 19 kHz at each decimation on the way down.
    for (int fold = 1; fold <= s; ++fold)
    {
        setup(GetParam().k, s);
        // With three stages the tones sit in bins 1166, 3214 and 7310 of 16384. The last folds at
        // the first decimation, 8192 - 7310 = 882, the second at the next, 4096 - 3214 = 882, and
        // the first at the final one, so each stage's filter is tested in turn.
        const double cycles = double((kBlock << (fold - 1)) - kHighBin) / double(n);
        const std::vector<double> x = sine(cycles, (kSettle << s) + n);
        const std::vector<double> y = runDown(x);
        const std::vector<double> m = spectrum(std::vector<double>(y.end() - kBlock, y.end()));
        // The input tone lies outside the band that is kept, so whatever comes out is an alias and
        // no bin is left out.
        double worst = 0.0;
        for (double v : m)
            worst = std::max(worst, v);
        EXPECT_LE(dB(worst / 0.5), -attenuation()) << "fold " << fold;
    }
}

TEST_P(ResamplerQualityTest, ReportedLatencyIsTheMeasuredImpulseDelay)
{
    for (uint32_t arriving : {0u, 1u, 6u})
    {
        setup(GetParam().k, GetParam().stages, arriving);
        // An impulse that already carries `arriving` samples of latency.
        std::vector<double> x(4096, 0.0);
        // The impulse stands where the latency says the signal starts, so the centre measured
        // afterwards is the total latency, arriving samples included.
        x[arriving] = 1.0;
        const std::vector<double> hi = runUp(x, 300);
        EXPECT_NEAR(double(up.outputLatency()), centroid(hi), 0.5 + 1e-9) << "up, arriving " << arriving;
        EXPECT_NEAR(up.exactLatency(), centroid(hi), 1e-6);
        const std::vector<double> y = runDown(hi, 300 * up.factor());
        const double measured = centroid(y);
        // Reported in base-rate samples, as the measured delay rounded to the nearest whole one,
        // halves going up.
        EXPECT_EQ(double(down.outputLatency()), std::floor(measured + 0.5)) << "arriving " << arriving;
        // The paddings (steps of 1 / factor) bring the delay within half a step of a
        // whole sample, the up-sampler's rounding adds at most half a step more.
        EXPECT_LE(std::abs(double(down.outputLatency()) - measured), 1.0 / up.factor() + 1e-9)
            << "arriving " << arriving;
        // The down-sampler takes the up-sampler's tag as exact; the rest of the
        // up-sampler's rounding is the only difference.
        const double upRounding = up.exactLatency() - double(up.outputLatency());
        // The up-sampler's rounding is in high-rate samples, hence the division: an exact 10.4
        // reported as 10 at 4 times leaves 0.4 / 4 = 0.1 base-rate samples.
        EXPECT_NEAR(down.exactLatency() + upRounding / up.factor(), measured, 1e-6)
            << "arriving " << arriving;
    }
}

TEST_P(ResamplerQualityTest, DownSamplerLatencyFollowsWhatArrivesAtTheHighRate)
{
    // The oversampled section between the two adds its own whole-sample latency.
    for (uint32_t section : {1u, 2u, 3u, 5u, 8u})
    {
        setup(GetParam().k, GetParam().stages);
        std::vector<double> x(4096, 0.0);
        x[0] = 1.0;
        std::vector<double> hi = runUp(x, 512);
        // Zeros in front stand for the section's delay; the same number is cut from the end, so
        // the length stays a multiple of the factor.
        hi.insert(hi.begin(), section, 0.0);
        hi.resize(hi.size() - section);
        // Only the down-sampler is set up again: the up-sampler's latency is still needed, and the
        // section's samples add to it at the high rate. Odd and even sections lead to different
        // paddings.
        down.setup(pool, false, GetParam().stages, steep, soft, kRate * up.factor(),
                   up.outputLatency() + section);
        const double upRounding = up.exactLatency() - double(up.outputLatency());
        const double measured = centroid(runDown(hi, 512 * up.factor()));
        EXPECT_NEAR(down.exactLatency() + upRounding / up.factor(), measured, 1e-6) << "section " << section;
        EXPECT_LE(std::abs(double(down.outputLatency()) - measured), 1.0 / up.factor() + 1e-9)
            << "section " << section;
    }
}

TEST_P(ResamplerQualityTest, BlockSizesAndResetDoNotChangeTheOutput)
{
    std::mt19937_64 rng(0x1234u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(3000);
    for (double& v : x)
        v = u(rng);
    const std::vector<double> whole = runDown(runUp(x, 3000), 3000 * up.factor());
    // Both chains must start from silence again; a filter or padding sample left from the first
    // run would show in the comparison.
    up.reset();
    down.reset();
    // 3000 is 428 blocks of 7 and a last one of 4, so the state is carried across many short
    // blocks. The comparison is exact, with no tolerance for rounding.
    const std::vector<double> pieces = runDown(runUp(x, 7), 7 * up.factor());
    EXPECT_EQ(pieces, whole);
}

INSTANTIATE_TEST_SUITE_P(Qualities, ResamplerQualityTest, testing::ValuesIn(qualityCases()),
                         [](const testing::TestParamInfo<QualityCase>& info)
                         {
                             // Formatted: g++ 12 at -O3 reads "k" + to_string as an overflowing copy.
                             char name[32];
                             // k 3 with two stages becomes k3x4; gtest wants unique names of
                             // letters, digits and underscores.
                             std::snprintf(name, sizeof name, "k%dx%d", int(info.param.k),
                                           1 << info.param.stages);
                             return std::string(name);
                         });

TEST(ResamplerTest, NoStagePassesThrough)
{
    ResamplerFixture f;
    // Designs are handed in but no stage uses them. The arriving 7, though odd, is neither padded
    // nor halved, as nothing is decimated.
    f.setup(4, 0, 7);
    EXPECT_EQ(f.up.factor(), 1);
    EXPECT_EQ(f.up.outputLatency(), 7u);
    EXPECT_EQ(f.down.outputLatency(), 7u);
    const std::vector<double> x = {1, -2, 3};
    EXPECT_EQ(f.runDown(f.runUp(x)), x);
}

TEST(ResamplerTest, WholeSampleDelaysPadLikeTheDecimator)
{
    // Without filters every delay is whole: the paddings must be the decimators'
    // own rule (pad when the latency arriving at a stage is odd), the latency
    // its nested halvings rounded up.
    ResamplerFixture f;
    for (uint32_t arriving = 0; arriving < 12; ++arriving)
    {
        f.down.setup(f.pool, false, 1, nullptr, nullptr, 2 * kRate, arriving);
        EXPECT_EQ(f.down.isPadded(1), CDSPDecimator::needsPadding(arriving)) << arriving;
        EXPECT_EQ(f.down.outputLatency(), CDSPDecimator::outputLatency(arriving));

        f.down.setup(f.pool, false, 3, nullptr, nullptr, 8 * kRate, arriving);
        // Stage 3 comes first, at the highest rate, and each stage passes its latency on. An
        // arriving 5 is padded and becomes 3, which is padded and becomes 2, which needs no
        // padding and becomes 1.
        uint32_t l = arriving;
        for (int s = 3; s >= 1; --s)
        {
            EXPECT_EQ(f.down.isPadded(s), CDSPDecimator::needsPadding(l)) << arriving << " stage " << s;
            l = CDSPDecimator::outputLatency(l);
        }
        EXPECT_EQ(f.down.outputLatency(), l) << arriving;
    }
}

TEST(ResamplerTest, ChangingTheStageCountWhileRunningStaysFiniteAndBounded)
{
    // A new stage count rebuilds the chain between two blocks, as the oversampling
    // choice does while audio runs; the output stays a bounded signal.
    ResamplerFixture f;
    std::mt19937_64 rng(0x1234u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(256), hi(256 * 8), y(256 * 8);
    // The steps go up and down, to and from no stage at all, each on the chains the previous count
    // left behind.
    for (int stages : {0, 3, 1, 2, 0, 2, 3, 1, 3})
    {
        f.up.setup(f.pool, true, stages, halfBand("steep", 6), halfBand("soft", 6), kRate, 0);
        f.down.setup(f.pool, false, stages, halfBand("steep", 6), halfBand("soft", 6), kRate * (1 << stages),
                     f.up.outputLatency());
        for (int block = 0; block < 4; ++block)
        {
            for (double& v : x)
                v = u(rng);
            const int m = f.up.process(x.data(), hi.data(), 256);
            // The count has to be exact: the down-sampler takes m as its block length and must
            // return to 256.
            ASSERT_EQ(m, 256 << stages);
            ASSERT_EQ(f.down.process(hi.data(), y.data(), m), 256);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(y[size_t(i)]) && std::abs(y[size_t(i)]) < 4) << stages;
        }
    }
    // An empty block gives no samples, here with three stages still set up.
    EXPECT_EQ(f.up.process(x.data(), hi.data(), 0), 0);
    EXPECT_EQ(f.down.process(hi.data(), y.data(), 0), 0);
}

TEST(ResamplerTest, NothingIsAllocatedWhileProcessing)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    ResamplerFixture f;
    // The longest designs with the most stages of the quality cases, and an odd arriving latency.
    f.setup(8, 3, 1);
    std::vector<double> x(512, 0.25), hi(512 * 8), y(512 * 8);
    // The inner call is an argument, so the up-sampler fills hi before the down-sampler reads it.
    // These rounds run before the probe exists, so anything allocated on first use is not counted.
    for (int i = 0; i < 4; ++i)
        f.down.process(hi.data(), y.data(), f.up.process(x.data(), hi.data(), 512));
    zuntest::CAllocationProbe probe;
    for (int i = 0; i < 16; ++i)
        f.down.process(hi.data(), y.data(), f.up.process(x.data(), hi.data(), 512));
    EXPECT_EQ(probe.allocationCount(), 0u);
}

} // namespace
