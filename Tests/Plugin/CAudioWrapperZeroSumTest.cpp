// The gain modules' marked zeros, which sums leave out, against the multiplied
// zeros they replace: the same instance settings and input through two instances,
// one with the hand-off and one without, must give the same output bits and the
// same meter and analyser frames, while bands come and go, dynamics and solo turn
// on mid-stream, a band is keyed by a channel or by no channel at all, and the
// input carries NaNs and infinities. The one difference allowed is the sign of an
// exact zero where every arrival of a sum is zero (marked zeros are +0, y * 0
// takes y's sign).
#include "ProductInstance.h"

#include "Audio/Processes/CModGainModule.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;
constexpr size_t kBlocks = 60;

// A parameter change before host block `block`: element 0 .. count - 1 of group 0
// to value (count 0: the parameter's first element only).
struct Change
{
    size_t block;
    const char* param;
    double value;
    int count = 0;
};

struct ZeroSumCase
{
    const char* name;
    int blockSize;
    std::vector<Change> changes;
    bool badSamples = false; // NaNs and infinities in both channels
};

double db(double v)
{
    return std::pow(10.0, v / 20);
}

const ZeroSumCase kCases[] = {
    {"NoBands", 512, {}},
    {"NoBandsOddBlocks", 300, {}},
    {"BandAdded", 512, {{20, "eq.freq", 1000, 1}, {20, "eq.gain", db(6), 1}, {20, "eq.band-count", 1}}},
    {"DynamicsOnMidStream",
     512,
     {{0, "eq.band-count", 2},
      {0, "eq.freq", 700, 2},
      {0, "eq.gain", db(3), 2},
      {25, "eq.dyn-threshold", -40, 2},
      {25, "eq.dyn", db(-12), 2}}},
    {"SoloOnAndOff",
     512,
     {{0, "eq.band-count", 3},
      {0, "eq.freq", 500, 3},
      {0, "eq.gain", db(-4), 3},
      {15, "eq.solo", 1, 1},
      {35, "eq.solo", 0, 1}}},
    // Keyed by no channel: the key is the zeros alone, which must still arrive.
    {"SidechainWithoutKeyChannel",
     512,
     {{0, "io-params.sidechain", 20, 1},
      {0, "eq.band-count", 1},
      {0, "eq.freq", 1000, 1},
      {0, "eq.dyn-threshold", -50, 1},
      {0, "eq.dyn", db(-12), 1},
      {0, "eq.dyn-sidechain", 1, 1},
      {30, "eq.dyn-sidechain", 0, 1}}},
    {"SidechainFromTheOtherChannel",
     480,
     {{0, "io-params.sidechain", 1, 1},
      {0, "eq.band-count", 1},
      {0, "eq.freq", 1000, 1},
      {0, "eq.dyn-threshold", -50, 1},
      {0, "eq.dyn", db(-12), 1},
      {10, "eq.dyn-sidechain", 1, 1},
      {40, "eq.dyn-sidechain", 0, 1}}},
    {"NonFiniteInputNoBands", 512, {}, true},
    {"NonFiniteInputKeyed",
     512,
     {{0, "io-params.sidechain", 20, 1},
      {0, "eq.band-count", 1},
      {0, "eq.dyn", db(-6), 1},
      {0, "eq.dyn-sidechain", 1, 1}},
     true},
};

void PrintTo(const ZeroSumCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Played
{
    std::vector<std::vector<double>> out;
    std::vector<uint8_t> viz; // every "viz-data" payload, in order
};

class ZeroSumTest : public testing::TestWithParam<ZeroSumCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    void TearDown() override { CModGainModule::setZerosHandOff(true); }

    static std::vector<std::vector<double>> input(const ZeroSumCase& c)
    {
        const size_t n = kBlocks * size_t(c.blockSize);
        std::mt19937 gen(17);
        std::uniform_real_distribution<double> d(-0.3, 0.3);
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.4 * std::sin(2 * kPi * 1000 * double(i) / kRate) + d(gen);
            x[1][i] = 0.2 * std::sin(2 * kPi * 300 * double(i) / kRate) + d(gen);
        }
        if (c.badSamples)
            for (size_t at : {n / 7, n / 3 + 5, n / 2 + 1})
            {
                x[0][at] = std::numeric_limits<double>::quiet_NaN();
                x[1][at + 11] = -std::numeric_limits<double>::infinity();
            }
        return x;
    }

    static void apply(ProductInstance& w, const Change& change)
    {
        if (change.count == 0)
        {
            w.set(change.param, change.value);
            return;
        }
        w.setAll(change.param, change.count, change.value);
    }

    // One listened source per run: the payload lists sources in an order that
    // can differ between instances of one process.
    static Played play(const ZeroSumCase& c, bool handOff, const char* source = "modMeterOut")
    {
        CModGainModule::setZerosHandOff(handOff);
        Played r;
        ProductInstance w;
        if (const std::string e = w.start(kRate); !e.empty())
        {
            ADD_FAILURE() << e;
            return r;
        }
        CAudioVizCollector* viz = w.vizCollector();
        if (!viz)
        {
            ADD_FAILURE() << "no visualisation collector";
            return r;
        }
        viz->retainListener(viz->getSource(CString((std::string("plugin.modMain.") + source).c_str())));
        w.noise().seed(91);
        auto x = input(c);
        r.out.assign(2, std::vector<double>(x[0].size()));
        for (size_t b = 0; b < kBlocks; ++b)
        {
            for (const Change& change : c.changes)
                if (change.block == b)
                    apply(w, change);
            w.block(x, r.out, b * size_t(c.blockSize), c.blockSize);
            w.publishAudioThreadWork();
            if (b == 0)
                viz->applyEnableSwitches();
            CWriteSeqBuffer bytes;
            EXPECT_EQ(chainText(viz->writeVizData(bytes, 30.0)), "");
            const size_t at = r.viz.size();
            r.viz.resize(at + size_t(bytes.getSize()));
            bytes.copyTo(r.viz.data() + at);
        }
        return r;
    }
};

TEST_P(ZeroSumTest, SameOutputBitsAndMeterFramesAsMultipliedZeros)
{
    const ZeroSumCase& c = GetParam();
    const Played with = play(c, true);
    const Played without = play(c, false);
    ASSERT_EQ(with.out.size(), 2u);
    ASSERT_EQ(without.out.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        const auto& a = with.out[ch];
        const auto& b = without.out[ch];
        ASSERT_EQ(a.size(), b.size());
        size_t first = a.size();
        for (size_t i = 0; i < a.size() && first == a.size(); ++i)
            if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(a[i] == 0.0 && b[i] == 0.0))
                first = i;
        EXPECT_EQ(first, a.size()) << "first difference at " << first << ": " << a[first] << " against "
                                   << b[first];
    }
    // The output meter and analyser sent frames, and the same ones.
    for (const char* source : {"modMeterOut", "modSpectrumOut"})
    {
        SCOPED_TRACE(source);
        const std::vector<uint8_t>& a =
            source == std::string("modMeterOut") ? with.viz : play(c, true, source).viz;
        const std::vector<uint8_t> b = play(c, false, source).viz;
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ZeroSumTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ZeroSumCase>& info) { return info.param.name; });

// The cases above must reach the paths they are about: a band keyed by no
// channel or by the other channel's quiet 1 kHz region does not cut channel 0's
// loud 1 kHz tone as its own key does, and solo changes what is heard.
TEST_F(ZeroSumTest, KeyedAndSoloCasesChangeTheOutput)
{
    const auto rms = [](const std::vector<double>& y, size_t from)
    {
        double s = 0;
        for (size_t i = from; i < y.size(); ++i)
            s += y[i] * y[i];
        return std::sqrt(s / double(y.size() - from));
    };
    const ZeroSumCase own{"Own",
                          512,
                          {{0, "eq.band-count", 1},
                           {0, "eq.freq", 1000, 1},
                           {0, "eq.dyn-threshold", -20, 1},
                           {0, "eq.dyn", db(-12), 1}}};
    ZeroSumCase noKey = own, otherKey = own, solo = own;
    noKey.changes.push_back({0, "io-params.sidechain", 20, 1});
    noKey.changes.push_back({0, "eq.dyn-sidechain", 1, 1});
    otherKey.changes.push_back({0, "io-params.sidechain", 1, 1});
    otherKey.changes.push_back({0, "eq.dyn-sidechain", 1, 1});
    solo.changes.push_back({0, "eq.solo", 1, 1});
    const size_t from = kBlocks * 512 / 2;
    const double ownRms = rms(play(own, true).out[0], from);
    const double noKeyRms = rms(play(noKey, true).out[0], from);
    const double otherKeyRms = rms(play(otherKey, true).out[0], from);
    const double soloRms = rms(play(solo, true).out[0], from);
    EXPECT_LT(ownRms, noKeyRms * 0.9);
    EXPECT_LT(ownRms, otherKeyRms * 0.9);
    EXPECT_GT(std::fabs(soloRms - ownRms), 0.02);
}

} // namespace
