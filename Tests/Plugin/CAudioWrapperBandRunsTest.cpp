// Runs of plain bands (sections of bands in series in one pass) against the same
// instance band by band: the host's output bit for bit at the chain's SSE2 and AVX
// levels, through parameter glides, type changes, dynamics, solo, flat bands,
// bypass, routings, rates and oversampling, odd block sizes and non-finite input;
// at the fused levels (fma) the same bits at each of them, within rounding of the
// band-by-band output.
#include "BandFixtures.h"
#include "ElementSetting.h"
#include "ProductInstance.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/KORVA/KORVABiquadChain_p.h"
#include "Core/Threads/CRandom.h"
#include "FFT/FFTCpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

struct Case
{
    const char* name;
    std::function<void(ProductInstance&)> setup;
    // Before block b (of `blocks`).
    std::function<void(ProductInstance&, int b, std::vector<std::vector<double>>& x, size_t at)> step;
    bool runs = true; // whether some band runs in another's pass
    double rate = 48000;
    int channels = 2;
    int blockSize = 512;
    int blocks = 60;
};

struct Result
{
    std::vector<std::vector<double>> y;
    int64_t bandsInRuns = 0;
};

class BandRunsTest : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    void TearDown() override
    {
        CAudioProcessStack::setBandRuns(true);
        (void)korvaCapBiquadChainLevel(-1);
        (void)fftForceCpuBuild(-1);
    }
    static void expectSame(const Case& c, const Result& alone, const Result& runs);
    static void expectWithinRounding(const Case& c, const Result& alone, const Result& runs);

    static Result run(const Case& c, bool runs)
    {
        CAudioProcessStack::setBandRuns(runs);
        Result r;
        // The same noise seeds in both runs.
        processRandom().counter = 0x5eed;
        auto w = std::make_unique<ProductInstance>();
        EXPECT_EQ(w->start(c.rate, c.channels), "");
        c.setup(*w);
        const size_t n = size_t(c.blockSize) * size_t(c.blocks);
        std::mt19937 gen(17);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        std::vector<std::vector<double>> x(size_t(c.channels), std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
            for (size_t ch = 0; ch < x.size(); ++ch)
                x[ch][i] =
                    0.3 * std::sin(2 * kPi * (220 + 330 * double(ch)) * double(i) / c.rate) + 0.2 * d(gen);
        r.y.assign(x.size(), std::vector<double>(n));
        for (int b = 0; b < c.blocks; ++b)
        {
            const size_t at = size_t(b) * size_t(c.blockSize);
            if (c.step)
                c.step(*w, b, x, at);
            w->block(x, r.y, at, c.blockSize);
            if (CAudioProcessStack* s = findStack(w->mainProcess()))
                r.bandsInRuns += s->bandsInRuns();
        }
        return r;
    }
};

TEST_P(BandRunsTest, OutputEqualsBandByBandBitForBit)
{
    const Case& c = GetParam();
    for (const int32_t build : {0, 70})
    {
        SCOPED_TRACE(build == 0 ? "baseline build" : "AVX build");
        (void)fftForceCpuBuild(build); // on other makers' processors it says so
        ASSERT_EQ(fftDispatchLevel.load(), build == 0 ? 1u : 4u);
        // The AVX build's chains at their AVX level (the fused levels round
        // otherwise: the next test).
        (void)korvaCapBiquadChainLevel(kChainLevelAvx);
        ASSERT_EQ(korvaBiquadChainLevel(), build == 0 ? kChainLevelBase : kChainLevelAvx);
        const Result alone = run(c, false);
        const Result runs = run(c, true);
        (void)korvaCapBiquadChainLevel(-1);
        (void)fftForceCpuBuild(-1);
        expectSame(c, alone, runs);
    }
}

// At each fused level the processor has, the runs give the same bits (those of
// the fused chain, which the kernel tests hold to a reference of the same fma),
// and the band-by-band output within rounding: 1e-9 of its peak, with non-finite
// samples in the same places.
TEST_P(BandRunsTest, FusedLevelsAgreeAndStayWithinRoundingOfBandByBand)
{
    const Case& c = GetParam();
    if (korvaBiquadChainProcessorLevel() < kChainLevelFma)
        GTEST_SKIP() << "this processor has no fused level";
    (void)fftForceCpuBuild(70);
    ASSERT_EQ(fftDispatchLevel.load(), 4u);
    const Result alone = run(c, false);
    std::vector<Result> fused;
    for (const int level : {kChainLevelFma, kChainLevelAvx512})
    {
        if (korvaCapBiquadChainLevel(level) != level)
            continue;
        ASSERT_EQ(korvaBiquadChainLevel(), level);
        fused.push_back(run(c, true));
    }
    (void)korvaCapBiquadChainLevel(-1);
    (void)fftForceCpuBuild(-1);
    ASSERT_FALSE(fused.empty());
    expectWithinRounding(c, alone, fused[0]);
    for (size_t k = 1; k < fused.size(); ++k)
        for (size_t ch = 0; ch < fused[0].y.size(); ++ch)
            ASSERT_EQ(std::memcmp(fused[0].y[ch].data(), fused[k].y[ch].data(),
                                  fused[0].y[ch].size() * sizeof(double)),
                      0)
                << "fused levels differ, channel " << ch;
}

void BandRunsTest::expectWithinRounding(const Case& c, const Result& alone, const Result& runs)
{
    EXPECT_EQ(alone.bandsInRuns, 0);
    if (c.runs)
        EXPECT_GT(runs.bandsInRuns, 0) << "no band ran in a run";
    else
        EXPECT_EQ(runs.bandsInRuns, 0);
    ASSERT_EQ(alone.y.size(), runs.y.size());
    double peak = 0;
    for (const auto& ch : alone.y)
        for (double v : ch)
            peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : peak;
    ASSERT_GT(peak, 0.0);
    for (size_t ch = 0; ch < alone.y.size(); ++ch)
        for (size_t i = 0; i < alone.y[ch].size(); ++i)
        {
            const double a = alone.y[ch][i], r = runs.y[ch][i];
            ASSERT_EQ(std::isfinite(a), std::isfinite(r)) << "channel " << ch << " sample " << i;
            if (std::isfinite(a))
                ASSERT_LE(std::fabs(a - r), 1e-9 * peak)
                    << "channel " << ch << " sample " << i << ": " << a << " vs " << r;
        }
}

void BandRunsTest::expectSame(const Case& c, const Result& alone, const Result& runs)
{
    EXPECT_EQ(alone.bandsInRuns, 0);
    if (c.runs)
        EXPECT_GT(runs.bandsInRuns, 0) << "no band ran in a run";
    else
        EXPECT_EQ(runs.bandsInRuns, 0);
    ASSERT_EQ(alone.y.size(), runs.y.size());
    for (size_t ch = 0; ch < alone.y.size(); ++ch)
        for (size_t i = 0; i < alone.y[ch].size(); ++i)
            ASSERT_EQ(std::memcmp(&alone.y[ch][i], &runs.y[ch][i], sizeof(double)), 0)
                << "channel " << ch << " sample " << i << ": " << alone.y[ch][i] << " vs " << runs.y[ch][i];
    // Not silence.
    double energy = 0;
    for (const auto& ch : runs.y)
        for (double v : ch)
            energy += std::isfinite(v) ? v * v : 0.0;
    EXPECT_GT(energy, 0.0);
}

const auto kNone = [](ProductInstance&) {
};

Case runLength(int n)
{
    static const char* const names[] = {"Bells1", "Bells2", "Bells3", "Bells4",  "Bells5",  "Bells6",
                                        "Bells7", "Bells8", "Bells9", "Bells10", "Bells11", "Bells12"};
    return Case{names[n - 1], [n](ProductInstance& w) { bells(w, n); }, nullptr, n >= 2};
}

const Case kCases[] = {
    runLength(1),
    runLength(2),
    runLength(3),
    runLength(4),
    runLength(5),
    runLength(6),
    runLength(8),
    runLength(12),
    {"TwentyFourBells", [](ProductInstance& w) { bells(w, 24); }, nullptr},
    {"NoBands", kNone, nullptr, false},
    // HP24 and LP24 (two sections of one record), shelves, notch, band-pass, and the
    // one-pole LP6 and HP6, which are no biquads and end a run.
    {"MixedTypes",
     [](ProductInstance& w)
     {
         bells(w, 12);
         const double types[] = {7, 1, 2, 1, 8, 9, 6, 10, 1, 3, 11, 5};
         for (int k = 0; k < 12; ++k)
             setElement(w, "eq.type", 0, k, types[k]);
     },
     nullptr},
    {"GainGlidesMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
             setElement(w, "eq.gain", 0, 3, db(9));
         if (b == 30) // two changes at once: the second waits for the first glide
         {
             setElement(w, "eq.gain", 0, 0, db(-6));
             setElement(w, "eq.freq", 0, 7, 3000);
         }
         if (b == 31)
             setElement(w, "eq.freq", 0, 7, 5000);
     }},
    {"TypeChangesMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
             setElement(w, "eq.type", 0, 2, 7); // bell to HP24
         if (b == 25)
             setElement(w, "eq.type", 0, 5, 10); // bell to LP6
         if (b == 40)
             setElement(w, "eq.type", 0, 2, 0); // off
     }},
    {"BandCountChangesMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
             w.set("eq.band-count", 5);
         if (b == 30)
             bells(w, 12);
     }},
    {"BandTurnsDynamicMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
         {
             setElement(w, "eq.dyn-threshold", 0, 4, -60);
             setElement(w, "eq.dyn", 0, 4, db(-6));
         }
         if (b == 40)
             setElement(w, "eq.dyn", 0, 4, db(0));
     }},
    {"SoloMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
             setElement(w, "eq.solo", 0, 3, 1);
         if (b == 35)
             setElement(w, "eq.solo", 0, 3, 0);
     }},
    // A bell at 0 dB leaves the chain for a plain gain and splits the run.
    {"FlatBandInTheMiddle",
     [](ProductInstance& w)
     {
         bells(w, 8);
         setElement(w, "eq.gain", 0, 4, 1.0);
     },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 20)
             setElement(w, "eq.gain", 0, 4, db(3));
         if (b == 40)
             setElement(w, "eq.gain", 0, 2, 1.0);
     }},
    {"BypassMidStream", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         if (b == 10)
             w.set("bypass-enable", 1);
         if (b == 30)
             w.set("bypass-enable", 0);
     }},
    {"MidSide",
     [](ProductInstance& w)
     {
         setElement(w, "io-params.ms-pairs", 0, 0, 1);
         setElement(w, "io-params.ms-pairs", 0, 1, 1);
         bells(w, 8);
     },
     nullptr},
    // Left and right in groups of their own, with bands of their own.
    {"ChannelGroups",
     [](ProductInstance& w)
     {
         setElement(w, "io-params.grouping", 0, 1, 1);
         bells(w, 6, 0);
         bells(w, 4, 1);
     },
     nullptr},
    {"Mono", [](ProductInstance& w) { bells(w, 8); }, nullptr, true, 48000, 1},
    {"Rate44100", [](ProductInstance& w) { bells(w, 8); }, nullptr, true, 44100},
    {"Rate96000", [](ProductInstance& w) { bells(w, 8); }, nullptr, true, 96000},
    {"Oversampling2x",
     [](ProductInstance& w)
     {
         w.set("oversampling", 2);
         bells(w, 8);
     },
     nullptr},
    {"Oversampling8x",
     [](ProductInstance& w)
     {
         w.set("oversampling", 4);
         bells(w, 8);
     },
     nullptr, true, 48000, 2, 512, 20},
    {"OneSampleBlocks", [](ProductInstance& w) { bells(w, 6); }, nullptr, true, 48000, 2, 1, 3000},
    {"OddBlocks", [](ProductInstance& w) { bells(w, 6); }, nullptr, true, 48000, 2, 37, 300},
    // Changes that reshape bands, a few blocks apart and back to back, each after a
    // steady stretch in which the runs found last are taken again: a band
    // toggled off and on, a bell turned HP24 and back, dynamics on and off, solo,
    // flat and back, the count down and up, bypass; several on one block.
    {"ReshapesBetweenSteadyStretches", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, auto&, size_t)
     {
         switch (b)
         {
         case 6: setElement(w, "eq.type", 0, 3, 0); break;
         case 7: setElement(w, "eq.type", 0, 3, 1); break;
         case 12: setElement(w, "eq.type", 0, 5, 7); break;
         case 18: setElement(w, "eq.type", 0, 5, 1); break;
         case 24:
             setElement(w, "eq.dyn-threshold", 0, 2, -60);
             setElement(w, "eq.dyn", 0, 2, db(-6));
             break;
         case 25: setElement(w, "eq.dyn", 0, 2, db(0)); break;
         case 30: setElement(w, "eq.solo", 0, 6, 1); break;
         case 33: setElement(w, "eq.solo", 0, 6, 0); break;
         case 38: setElement(w, "eq.gain", 0, 1, 1.0); break;
         case 39: setElement(w, "eq.gain", 0, 1, db(4)); break;
         case 44: w.set("eq.band-count", 3); break;
         case 45: w.set("eq.band-count", 8); break;
         case 50: w.set("bypass-enable", 1); break;
         case 52:
             w.set("bypass-enable", 0);
             setElement(w, "eq.type", 0, 0, 0);
             setElement(w, "eq.type", 0, 7, 10);
             break;
         case 55: setElement(w, "eq.type", 0, 0, 1); break;
         default: break;
         }
     }},
    // A NaN and an infinity from the host, one on a block's last sample: the bands
    // that end the block non-finite start over, exactly those.
    {"NonFiniteInput", [](ProductInstance& w) { bells(w, 8); },
     [](ProductInstance& w, int b, std::vector<std::vector<double>>& x, size_t at)
     {
         (void)w;
         if (b == 10)
             x[0][at + 511] = std::nan("");
         if (b == 20)
             x[1][at + 100] = HUGE_VAL;
         if (b == 30)
             x[0][at + 511] = -HUGE_VAL;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, BandRunsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });

} // namespace

namespace
{

// Steady bands take the runs found last instead of working them out each
// sub-block; a change to any band works them out again until they are steady.
TEST(BandRunsNotes, SteadyBandsReuseTheRunsAndChangesFindThemAgain)
{
    ASSERT_EQ(productSharedErrors(), "");
    CAudioProcessStack::setBandRuns(true);
    ProductInstance w;
    ASSERT_EQ(w.start(48000, 2), "");
    bells(w, 8);
    std::vector<std::vector<double>> x(2, std::vector<double>(512)), y = x;
    for (size_t i = 0; i < 512; ++i)
        x[0][i] = x[1][i] = std::sin(2 * kPi * 440 * double(i) / 48000);
    const auto searchesOver = [&](int blocks, bool steady)
    {
        CAudioProcessStack* s = findStack(w.mainProcess());
        EXPECT_NE(s, nullptr);
        const int64_t before = s ? s->bandRunSearches() : 0;
        int64_t inRuns = 0;
        for (int b = 0; b < blocks; ++b)
        {
            w.block(x, y, 0, 512);
            inRuns += s ? s->bandsInRuns() : 0;
        }
        // Seven followers on each of two channels, every block.
        if (steady)
            EXPECT_EQ(inRuns, int64_t(14) * blocks);
        return (s ? s->bandRunSearches() : 0) - before;
    };
    // Settled (glides from the start over).
    (void)searchesOver(40, false);
    EXPECT_EQ(searchesOver(20, true), 0);
    // A new gain for band 3 (one block's update and its glide) and a new type
    // for band 6 and back (one block each): found again, then taken again.
    setElement(w, "eq.gain", 0, 3, db(-5));
    w.block(x, y, 0, 512);
    setElement(w, "eq.type", 0, 6, 7);
    w.block(x, y, 0, 512);
    setElement(w, "eq.type", 0, 6, 1);
    EXPECT_GT(searchesOver(1, false), 0);
    (void)searchesOver(40, false);
    EXPECT_EQ(searchesOver(20, true), 0);
}

} // namespace
