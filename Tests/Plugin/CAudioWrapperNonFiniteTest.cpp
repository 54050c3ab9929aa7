// Non-finite host samples: a NaN or an infinity that reaches a recursive state
// would stay there for ever; the instance must recover by itself within the block
// that carried it, at every oversampling setting and phase, and play on as if the
// sample had not come. Subnormal input is flushed.
#include "ProductInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;
constexpr int kBlock = 512;

enum class Bad
{
    kNaN,
    kInfinity,
    kSubnormalBurst,
};

struct NonFiniteCase
{
    int oversampling; // "Auto;1X;2X;4X;8X"
    int phase;        // 0 minimum, 1 linear
    bool stages;      // the compander, the tube stage and the saturation (band and global) on too
    Bad bad;
};

std::string caseText(const NonFiniteCase& c)
{
    static const char* const kChoices[] = {"Auto", "1X", "2X", "4X", "8X"};
    static const char* const kBad[] = {"nan", "inf", "subnormal"};
    return std::string(kBad[int(c.bad)]) + "_" + kChoices[c.oversampling] +
           (c.phase ? "_linear" : "_minimum") + (c.stages ? "_stages" : "_bands");
}

void PrintTo(const NonFiniteCase& c, std::ostream* os)
{
    *os << caseText(c);
}

class NonFiniteInputTest : public testing::TestWithParam<NonFiniteCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }

    static void configure(ProductInstance& w, const NonFiniteCase& c)
    {
        w.set("oversampling", c.oversampling);
        w.set("filter-phase", c.phase);
        w.set("eq.band-count", 2);
        w.setAll("eq.freq", 2, 1000);
        w.setAll("eq.gain", 2, std::pow(10.0, 6.0 / 20));
        w.setAll("eq.dyn", 2, std::pow(10.0, -12.0 / 20));
        if (c.stages)
        {
            w.set("compander.disable", 0);
            w.set("caldrix-enable", 1);
            w.set("satev-enable", 1);
            w.set("satev-mode", 2);
        }
    }
};

TEST_P(NonFiniteInputTest, OutputIsFiniteAgainWithinOneBlock)
{
    const NonFiniteCase& c = GetParam();
    // Inside a block, on its last sample and on its first (blocks of 512).
    const size_t hits[] = {5000, 10239, 15360};
    const size_t n = size_t(0.75 * kRate);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
        x[0][i] = x[1][i] = 0.25 * std::sin(2 * kPi * 1000 * double(i) / kRate);
    std::vector<std::vector<double>> damaged = x;
    for (size_t at : hits)
        switch (c.bad)
        {
        case Bad::kNaN: damaged[0][at] = std::numeric_limits<double>::quiet_NaN(); break;
        case Bad::kInfinity: damaged[0][at] = std::numeric_limits<double>::infinity(); break;
        case Bad::kSubnormalBurst:
            for (size_t i = at; i < at + 200; ++i)
                damaged[0][i] = damaged[1][i] =
                    (i % 2 ? 1 : -1) * std::numeric_limits<double>::denorm_min() * double(i);
            break;
        }

    ProductInstance clean, hit;
    ASSERT_EQ(clean.start(kRate), "");
    ASSERT_EQ(hit.start(kRate), "");
    configure(clean, c);
    configure(hit, c);
    clean.noise().seed(5);
    hit.noise().seed(5);
    const auto want = clean.run(x, kBlock);
    const auto y = hit.run(damaged, kBlock);
    const uint32_t latency = hit.latencySamples();
    // A bad sample may spoil what follows it up to the end of its block, seen
    // through the latency; a linear-phase filter spreads it over its length
    // (before the latency too), which is shorter than a block.
    const auto mayBeSpoilt = [&](size_t i)
    {
        for (size_t at : hits)
            if (i >= at && i < at + kBlock + latency)
                return c.bad != Bad::kSubnormalBurst;
        return false;
    };
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i)
        {
            const double v = y[size_t(ch)][i];
            if (mayBeSpoilt(i))
                continue;
            ASSERT_TRUE(std::isfinite(v)) << "channel " << ch << " sample " << i;
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "channel " << ch << " sample " << i;
        }
    // And it plays on as the undamaged instance does once its states have settled
    // again (the dynamics re-attack, the compander and saturation windows refill).
    double worst = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = n - 4800; i < n; ++i)
            worst = std::max(worst, std::fabs(y[size_t(ch)][i] - want[size_t(ch)][i]));
    EXPECT_LT(worst, 1e-4);
}

std::vector<NonFiniteCase> nonFiniteCases()
{
    std::vector<NonFiniteCase> out;
    for (Bad bad : {Bad::kNaN, Bad::kInfinity, Bad::kSubnormalBurst})
        for (int oversampling = 1; oversampling <= 4; ++oversampling)
            for (int phase : {0, 1})
                for (bool stages : {false, true})
                    out.push_back({oversampling, phase, stages, bad});
    return out;
}

INSTANTIATE_TEST_SUITE_P(SettingsAndSamples, NonFiniteInputTest, testing::ValuesIn(nonFiniteCases()),
                         [](const testing::TestParamInfo<NonFiniteCase>& i) { return caseText(i.param); });

} // namespace
