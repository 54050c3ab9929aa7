// Band copies made ahead: at activation for every place, and on the main thread
// for the places whose copies ran and went when the count fell. When the count
// comes back up, every band acts with its own element's settings, wherever it
// stands in the series and whatever changed while it was gone, and starts as a
// band that never ran: no filter or follower state of before, its wiring whole.
// A count that comes back before the main thread made its copies holds the old
// one until they are there. A count or a type that moves while a tone plays
// crossfades between the two settings' outputs instead of stepping.
#include "ElementSetting.h"
#include "HandOverSession.h"

#include "Support/ClickLevel.h"

#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Params/CAudioParam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;
using namespace zuntest::handover;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kNotchType = 8; // eq.type's state "Notch"
constexpr int kStepBlocks = 24;

// Band `band` a narrow notch at freq.
void notch(ProductInstance& w, int32_t band, double freq)
{
    setElement(w, "eq.type", 0, band, kNotchType);
    setElement(w, "eq.freq", 0, band, freq);
    setElement(w, "eq.gain", 0, band, 1.0);
    setElement(w, "eq.bw", 0, band, 0.3);
}

// Band `band` a peaking filter at freq that changes nothing.
void flat(ProductInstance& w, int32_t band, double freq)
{
    setElement(w, "eq.type", 0, band, 1);
    setElement(w, "eq.freq", 0, band, freq);
    setElement(w, "eq.gain", 0, band, 1.0);
    setElement(w, "eq.bw", 0, band, 1.0);
}

struct Step
{
    int32_t bands;
    std::function<void(ProductInstance&)> settings; // before the count moves; may be empty
    // The blocks the step runs, and whether the main thread passes after each
    // (else not at all).
    int blocks = kStepBlocks;
    bool passes = true;
};

struct BandsCase
{
    const char* name;
    std::vector<Step> steps;
    double probe; // Hz: a notch of the last step's bands sits there
};

// Three notches at 50, 100 and 150 Hz, set before the count reaches them.
void humNotches(ProductInstance& w)
{
    notch(w, 0, 50);
    notch(w, 1, 100);
    notch(w, 2, 150);
}

// Notches at 400, 700 and 1100 Hz.
void otherNotches(ProductInstance& w)
{
    notch(w, 0, 400);
    notch(w, 1, 700);
    notch(w, 2, 1100);
}

void flatBands(ProductInstance& w)
{
    for (int32_t k = 0; k < 3; ++k)
        flat(w, k, 1000);
}

const BandsCase kCases[] = {
    // Never parked: the reference the script cases stand against.
    {"ThreeFromTheStart", {{3, humNotches}}, 100},
    // As a program that moves the count with the bands: copies never run.
    {"OneToThreeSecond", {{1, flatBands}, {3, humNotches}}, 100},
    {"OneToThreeThird", {{1, flatBands}, {3, humNotches}}, 150},
    {"OneToThreeFirst", {{1, flatBands}, {3, humNotches}}, 50},
    {"OneToTwo", {{1, flatBands}, {2, humNotches}}, 100},
    // Run, gone, back: the settings changed meanwhile are heard.
    {"ThreeOneThreeSecond", {{3, flatBands}, {1, nullptr}, {3, humNotches}}, 100},
    {"ThreeOneThreeThird", {{3, otherNotches}, {1, nullptr}, {3, humNotches}}, 150},
    // Back in the block right after the fall, before the main thread made the
    // copies: held until they come.
    {"ThreeOneThreeAtOnce", {{3, otherNotches}, {1, nullptr, 1, false}, {3, humNotches}}, 150},
    {"ThreeZeroThreeAtOnce", {{3, otherNotches}, {0, nullptr, 1, false}, {3, humNotches}}, 50},
    {"ThreeOneTwoThreeAtOnce",
     {{3, otherNotches}, {1, humNotches, 1, false}, {2, nullptr, 1, false}, {3, nullptr}},
     150},
    // Unchanged meanwhile: the same notches come back.
    {"ThreeOneThreeUnchanged", {{3, humNotches}, {1, nullptr}, {3, nullptr}}, 100},
    {"ThreeTwoThree", {{3, otherNotches}, {2, humNotches}, {3, nullptr}}, 150},
    {"TwoThreeOneThree", {{2, flatBands}, {3, otherNotches}, {1, humNotches}, {3, nullptr}}, 100},
};

class FreshBandsTest : public testing::TestWithParam<BandsCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// A tone at the probe frequency through the script: over the second half of the
// last step, a notch of the last count's bands takes it down by 20 dB or more;
// with every band flat (the reference the same instance gives before the
// script) it passes.
TEST_P(FreshBandsTest, EveryBandThatComesBackNotchesItsFrequency)
{
    const BandsCase& c = GetParam();
    // Copies built on the audio thread, and copies the main thread makes.
    for (bool inlineOnly : {true, false})
    {
        SCOPED_TRACE(inlineOnly ? "inline only" : "main thread attends");
        Session s(inlineOnly, 2 + int(c.steps.size()));
        ASSERT_EQ(s.error, "");
        for (size_t i = 0; i < s.x[0].size(); ++i)
            s.x[0][i] = s.x[1][i] = 0.5 * std::sin(2 * kPi * c.probe * double(i) / kRate);
        flatBands(s.w);
        s.warmUp();
        const auto gainDb = [&](size_t from, size_t to)
        {
            double in = 0.0, out = 0.0;
            for (size_t i = from; i < to; ++i)
            {
                in += s.x[0][i] * s.x[0][i];
                out += s.y[0][i] * s.y[0][i];
            }
            return 10.0 * std::log10((out + 1e-300) / in);
        };
        const size_t half = size_t(kBlock) * size_t(kWarmUp / 2);
        EXPECT_NEAR(gainDb(half, s.at), 0.0, 0.5) << "flat bands";
        for (const Step& step : c.steps)
        {
            if (step.settings)
                step.settings(s.w);
            s.w.set("eq.band-count", step.bands);
            for (int b = 0; b < step.blocks; ++b)
            {
                s.block();
                if (step.passes)
                    s.w.publishAudioThreadWork();
            }
        }
        const size_t end = s.at;
        EXPECT_LT(gainDb(end - size_t(kBlock) * size_t(kStepBlocks / 2), end), -20.0) << c.probe << " Hz";
    }
}

CAudioProcessStack* bandStack(ProductInstance& w)
{
    auto* main = dynamic_cast<CAudioProcess*>(w.mainProcess());
    const CAudioProcess::CChildEntry* e = main ? main->child(CString("bands")) : nullptr;
    return e ? dynamic_cast<CAudioProcessStack*>(e->process) : nullptr;
}

// Bands 2 and 3 that ran, went (the count at 1) and came back sound, from the
// block they are back, sample for sample as bands 2 and 3 that never ran: no
// filter state of before. Both instances run the same signal and the same
// settings, and both take the count back in the same block (the main thread
// had time to make the copies).
TEST(FreshBandsStateTest, BandsThatRanComeBackAsBandsThatNeverRan)
{
    ASSERT_EQ(productSharedErrors(), "");
    constexpr int kChanges = 3;
    Session ran(false, kChanges), never(false, kChanges);
    ASSERT_EQ(ran.error, "");
    ASSERT_EQ(never.error, "");
    for (Session* s : {&ran, &never})
    {
        // Notches with the longest memory a band has here, and a loud tone at them.
        otherNotches(s->w);
        for (size_t i = 0; i < s->x[0].size(); ++i)
            s->x[0][i] = s->x[1][i] = 0.5 * std::sin(2 * kPi * 700 * double(i) / kRate) +
                                      0.25 * std::sin(2 * kPi * 1100 * double(i) / kRate);
        s->w.set("eq.band-count", s == &ran ? 3 : 1);
        s->warmUp();
    }
    const auto steps = [](Session& s, int32_t bands)
    {
        s.w.set("eq.band-count", bands);
        for (int b = 0; b < kAfter; ++b)
        {
            s.block();
            s.w.publishAudioThreadWork();
        }
    };
    steps(ran, 1);
    steps(never, 1);
    CAudioProcessStack* stack = bandStack(ran.w);
    ASSERT_NE(stack, nullptr);
    const int inlineBefore = stack->inlineBuildCount();
    const size_t back = ran.at;
    ASSERT_EQ(back, never.at);
    steps(ran, 3);
    steps(never, 3);
    EXPECT_EQ(stack->inlineBuildCount(), inlineBefore) << "the copies were made on the main thread";
    // The count came back in both: the tone at the notches is down.
    double in = 0.0, out = 0.0;
    for (size_t i = back + size_t(kAfter / 2 * kBlock); i < ran.at; ++i)
    {
        in += ran.x[0][i] * ran.x[0][i];
        out += ran.y[0][i] * ran.y[0][i];
    }
    EXPECT_LT(10.0 * std::log10((out + 1e-300) / in), -20.0);
    size_t first = SIZE_MAX;
    double largest = 0.0;
    for (size_t i = back; i < ran.at; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double d = std::fabs(ran.y[ch][i] - never.y[ch][i]);
            if (d > 0.0 && first == SIZE_MAX)
                first = i;
            largest = std::max(largest, d);
        }
    // Up to the two instances' anti-denormal noise, which the bands draw apart.
    EXPECT_LT(largest, 1e-7) << "first difference " << (first == SIZE_MAX ? 0 : first - back)
                             << " samples after the count came back";
}

INSTANTIATE_TEST_SUITE_P(Scripts, FreshBandsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BandsCase>& i)
                         { return std::string(i.param.name); });

} // namespace

namespace
{

// The host's index of the parameter with that name, or -1.
int32_t hostIndex(ProductInstance& w, const char* name)
{
    for (int32_t i = 0; i < w.paramCount(); ++i)
        if (std::string(w.paramName(i).c_str()) == name)
            return i;
    return -1;
}

// A band count or band 1's type moving (every band a peak of +3 dB at its
// default frequency, band 1 of the type given, at freq where given).
struct CountChange
{
    int32_t from, to;
    int32_t typeFrom = 1, typeTo = 1; // eq.type's states: 1 Peaking, 2 Lo-shelf, 7 Hi-pass 24
    double freq = 0.0;
};

// A band count or a band's type moving while a steady 440 Hz tone plays, at a
// random sample of a block, against the two settings' steady outputs (instances
// at each from the start): from the change on, the level over 1 ms windows stays
// within the range of a crossfade between them widened by 1 dB, and the output's
// energy above 3 kHz in 1 ms windows stays 60 dB under the tone's, where a step
// between the two would leave a broadband click.
class BandCountFadeTest : public testing::TestWithParam<CountChange>
{
};

TEST_P(BandCountFadeTest, MovesBetweenTheSteadyOutputsWithoutAClick)
{
    ASSERT_EQ(productSharedErrors(), "");
    const CountChange change = GetParam();
    std::mt19937 random(uint32_t(change.from * 31 + change.to + change.typeTo * 997));
    constexpr int kBefore = 24, kAfterChange = 24;
    const size_t n = size_t(kBlock) * size_t(kBefore + kAfterChange);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.25 * std::sin(2 * kPi * 440 * double(i) / kRate);
    // Steady at (bands, type), or moved at `offset` of block kBefore to the
    // change's second side.
    const auto render = [&](int32_t bands, int32_t type, bool moves, uint32_t offset)
    {
        ProductInstance w;
        EXPECT_EQ(w.start(kRate), "");
        w.noise().seed(1);
        for (int32_t k = 0; k < 24; ++k)
        {
            setElement(w, "eq.type", 0, k, k == 0 ? type : 1);
            setElement(w, "eq.gain", 0, k, std::pow(10.0, 3.0 / 20));
            setElement(w, "eq.bw", 0, k, 1.0);
        }
        if (change.freq > 0)
            setElement(w, "eq.freq", 0, 0, change.freq);
        w.set("eq.band-count", bands);
        std::vector<std::vector<double>> y(2, std::vector<double>(n, 0.0));
        const int32_t count = hostIndex(w, "Bands"), firstType = hostIndex(w, "B1 Type");
        EXPECT_GE(count, 0);
        EXPECT_GE(firstType, 0);
        for (int b = 0; b < kBefore + kAfterChange; ++b)
        {
            if (b == kBefore && moves && change.to != change.from)
                EXPECT_TRUE(w.addHostEvent({.sampleOffset = offset,
                                            .kind = CAudioHostEvent::kHostParam,
                                            .index = count,
                                            .value = double(change.to) / 24.0}));
            if (b == kBefore && moves && change.typeTo != change.typeFrom)
                EXPECT_TRUE(w.addHostEvent({.sampleOffset = offset,
                                            .kind = CAudioHostEvent::kHostParam,
                                            .index = firstType,
                                            .value = double(change.typeTo) / 11.0}));
            w.block(x, y, size_t(b) * size_t(kBlock), kBlock);
            w.publishAudioThreadWork();
        }
        if (moves)
        {
            EXPECT_EQ(std::lround(w.param("eq.band-count")->audioValues.getValue(0, 0, 0, -1.0)), change.to);
            EXPECT_EQ(std::lround(w.param("eq.type")->audioValues.getValue(0, 0, 0, -1.0)), change.typeTo);
        }
        return y[0];
    };
    const uint32_t offset = std::uniform_int_distribution<uint32_t>(1, kBlock - 1)(random);
    const std::vector<double> before = render(change.from, change.typeFrom, false, 0);
    const std::vector<double> after = render(change.to, change.typeTo, false, 0);
    const std::vector<double> moved = render(change.from, change.typeFrom, true, offset);
    const size_t at = size_t(kBlock) * kBefore + offset;
    // Peaks over 1 ms windows from the change on, held to the range that a
    // crossfade between the two steady outputs takes there (the peaks of
    // (1 - w) before + w after over the weights w; two sides out of phase dip
    // while they cross), widened by 1 dB. Sample by sample the new side is not
    // yet its steady output (new bands start from rest); over a window it is.
    const size_t window = size_t(kRate / 1000);
    const auto peak = [&](const std::vector<double>& v, size_t from)
    {
        double p = 0.0;
        for (size_t i = from; i < from + window; ++i)
            p = std::max(p, std::fabs(v[i]));
        return p;
    };
    const double widen = std::pow(10.0, 1.0 / 20);
    size_t outside = 0, first = 0;
    double firstLow = 0.0, firstHigh = 0.0;
    for (size_t w = at; w + window <= n; w += window / 2)
    {
        double low = HUGE_VAL, high = 0.0;
        for (int step = 0; step <= 40; ++step)
        {
            const double weight = step / 40.0;
            double p = 0.0;
            for (size_t i = w; i < w + window; ++i)
                p = std::max(p, std::fabs((1 - weight) * before[i] + weight * after[i]));
            low = std::min(low, p);
            high = std::max(high, p);
        }
        const double m = peak(moved, w);
        if (m > high * widen + 1e-9 || m < low / widen - 1e-9)
            if (outside++ == 0)
            {
                first = w;
                firstLow = low;
                firstHigh = high;
            }
    }
    EXPECT_EQ(outside, 0u) << "first window at " << (first - at) << " samples after the change: peak "
                           << peak(moved, first) << " against a crossfade's " << firstLow << " to "
                           << firstHigh;
    // An eighth-order high-pass at 3 kHz: what is left of a 440 Hz tone lies
    // 130 dB down, what a step leaves is broadband.
    const auto above3kHz = [](const std::vector<double>& v)
    {
        return butterworthHighPass(v, kRate, 3000, 8);
    };
    const double tone = loudestWindowRms(after, at, n, window);
    const double click = loudestWindowRms(above3kHz(moved), at - size_t(kBlock), n, window);
    const double floor = loudestWindowRms(above3kHz(before), at - size_t(kBlock), n, window);
    std::printf("[fade] bands %d to %d, type %d to %d at sample %u: above 3 kHz %.1f dB (steady %.1f dB)\n",
                change.from, change.to, change.typeFrom, change.typeTo, offset,
                20 * std::log10(click / tone + 1e-300), 20 * std::log10(floor / tone + 1e-300));
    EXPECT_LT(20 * std::log10(click / tone), -60.0)
        << "high-frequency energy at the change; steady: " << 20 * std::log10(floor / tone + 1e-300) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Counts, BandCountFadeTest,
                         testing::Values(CountChange{24, 1}, CountChange{1, 24}, CountChange{8, 24},
                                         CountChange{24, 8}, CountChange{3, 2}, CountChange{4, 0},
                                         CountChange{0, 4}, CountChange{24, 0}, CountChange{0, 24}),
                         [](const testing::TestParamInfo<CountChange>& i)
                         { return std::to_string(i.param.from) + "To" + std::to_string(i.param.to); });

// Band 1 from Lo-shelf to Hi-pass 24 at the tone's frequency, alone and in front
// of more bands.
INSTANTIATE_TEST_SUITE_P(Types, BandCountFadeTest,
                         testing::Values(CountChange{1, 1, 2, 7, 440.0}, CountChange{4, 4, 2, 7, 440.0}),
                         [](const testing::TestParamInfo<CountChange>& i)
                         {
                             return std::to_string(i.param.from) + "Bands" +
                                    std::to_string(i.param.typeFrom) + "To" + std::to_string(i.param.typeTo);
                         });

} // namespace
