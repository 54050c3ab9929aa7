// Band copies made ahead at activation and parked while the band count is below
// them: when the count comes back up, every band taken back acts with its own
// element's settings, wherever it stands in the series and whatever changed
// while it was parked.
#include "HandOverSession.h"

#include "Audio/Params/CAudioParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// Element `element` of group 0 to value, the rest of the list as it is.
void setElement(ProductInstance& w, const std::string& name, int32_t element, double value)
{
    CAudioParam* p = w.param(name);
    ASSERT_NE(p, nullptr) << name;
    CAudioParamLock lock(p);
    ASSERT_TRUE(p->values.isFormatted()) << name;
    CAudioParamChange change;
    change.group = 0;
    change.start = element;
    change.count = 1;
    change.endsList = false;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kNumeric;
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    change.values = &value;
    CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

// Band `band` a narrow notch at freq.
void notch(ProductInstance& w, int32_t band, double freq)
{
    setElement(w, "eq.type", band, kNotchType);
    setElement(w, "eq.freq", band, freq);
    setElement(w, "eq.gain", band, 1.0);
    setElement(w, "eq.bw", band, 0.3);
}

// Band `band` a peaking filter at freq that changes nothing.
void flat(ProductInstance& w, int32_t band, double freq)
{
    setElement(w, "eq.type", band, 1);
    setElement(w, "eq.freq", band, freq);
    setElement(w, "eq.gain", band, 1.0);
    setElement(w, "eq.bw", band, 1.0);
}

struct Step
{
    int32_t bands;
    std::function<void(ProductInstance&)> settings; // before the count moves; may be empty
};

struct ParkCase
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

const ParkCase kCases[] = {
    // Never parked: the reference the script cases stand against.
    {"ThreeFromTheStart", {{3, humNotches}}, 100},
    // As a program that moves the count with the bands: copies never run.
    {"OneToThreeSecond", {{1, flatBands}, {3, humNotches}}, 100},
    {"OneToThreeThird", {{1, flatBands}, {3, humNotches}}, 150},
    {"OneToThreeFirst", {{1, flatBands}, {3, humNotches}}, 50},
    {"OneToTwo", {{1, flatBands}, {2, humNotches}}, 100},
    // Run, parked, taken back: the settings changed while parked are heard.
    {"ThreeOneThreeSecond", {{3, flatBands}, {1, nullptr}, {3, humNotches}}, 100},
    {"ThreeOneThreeThird", {{3, otherNotches}, {1, nullptr}, {3, humNotches}}, 150},
    // Unchanged while parked: the same notches come back.
    {"ThreeOneThreeUnchanged", {{3, humNotches}, {1, nullptr}, {3, nullptr}}, 100},
    {"ThreeTwoThree", {{3, otherNotches}, {2, humNotches}, {3, nullptr}}, 150},
    {"TwoThreeOneThree", {{2, flatBands}, {3, otherNotches}, {1, humNotches}, {3, nullptr}}, 100},
};

class ParkedBandsTest : public testing::TestWithParam<ParkCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// A tone at the probe frequency through the script: over the second half of the
// last step, a notch of the last count's bands takes it down by 20 dB or more;
// with every band flat (the reference the same instance gives before the
// script) it passes.
TEST_P(ParkedBandsTest, EveryBandTakenBackNotchesItsFrequency)
{
    const ParkCase& c = GetParam();
    Session s(true, 2 + int(c.steps.size()));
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
        for (int b = 0; b < kStepBlocks; ++b)
        {
            s.block();
            s.w.publishAudioThreadWork();
        }
    }
    const size_t end = s.at;
    EXPECT_LT(gainDb(end - size_t(kBlock) * size_t(kStepBlocks / 2), end), -20.0) << c.probe << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ParkedBandsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParkCase>& i) { return std::string(i.param.name); });

} // namespace
