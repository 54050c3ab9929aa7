// The start of an offline render: the host's process mode and the settings it
// gives before the first block (at set-up, at activation or with the first block)
// take effect at once, so the render starts clean at every block size and
// oversampling choice, bypassed too.
#include "ProductInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;

enum class Arrival
{
    kSetup,      // settings, then the host's set-up in offline mode (stop, rate, mode, start)
    kFirstBlock, // set up in real time; the offline mode and the settings come with the first block
};

struct OfflineCase
{
    int block;
    int oversampling; // "Auto;1X;2X;4X;8X"
    bool bypass;
    Arrival arrival;
};

std::string caseText(const OfflineCase& c)
{
    static const char* const kChoices[] = {"Auto", "1X", "2X", "4X", "8X"};
    return std::string(c.arrival == Arrival::kSetup ? "setup_" : "firstBlock_") + kChoices[c.oversampling] +
           (c.bypass ? "_bypass_" : "_") + std::to_string(c.block);
}

void PrintTo(const OfflineCase& c, std::ostream* os)
{
    *os << caseText(c);
}

std::string caseName(const testing::TestParamInfo<OfflineCase>& i)
{
    return caseText(i.param);
}

class OfflineStartTest : public testing::TestWithParam<OfflineCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }

    void settings(ProductInstance& w, const OfflineCase& c)
    {
        w.set("oversampling", c.oversampling);
        w.set("bypass-enable", c.bypass ? 1 : 0);
    }
};

// Low tones, where the minimum-phase resampler filters delay as the latency says,
// faded in over 5 ms so that no onset rings through them.
std::vector<std::vector<double>> tones(size_t n)
{
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / kRate;
        const double fade = t < 0.005 ? 0.5 - 0.5 * std::cos(kPi * t / 0.005) : 1.0;
        x[0][i] = fade * (0.3 * std::sin(2 * kPi * 110 * t) + 0.2 * std::sin(2 * kPi * 330 * t));
        x[1][i] = fade * 0.4 * std::sin(2 * kPi * 220 * t);
    }
    return x;
}

TEST_P(OfflineStartTest, FirstHundredMillisecondsAreTheDelayedInput)
{
    const OfflineCase& c = GetParam();
    ProductInstance w;
    if (c.arrival == Arrival::kSetup)
    {
        ASSERT_EQ(w.start(kRate), "");
        settings(w, c);
        w.stopProcessing();
        w.setSampleRate(kRate);
        w.setOffline(true);
        w.startProcessing();
    }
    else
    {
        ASSERT_EQ(w.start(kRate), "");
        w.setOffline(true);
        settings(w, c);
    }
    const size_t n = size_t(kRate / 10);
    const auto x = tones(n);
    const auto y = w.run(x, c.block);
    const uint32_t latency = w.latencySamples();
    // Bypassed, the host's samples come back exactly (the anti-denormal noise aside);
    // through the resampler filters the low tones differ from the delayed input by
    // a few thousandths however long they run, while a fade or a gap takes the full
    // amplitude.
    const double tolerance = c.bypass ? 0x1p-40 : 0.01;
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i)
        {
            const double want = i >= latency ? x[size_t(ch)][i - latency] : 0.0;
            ASSERT_NEAR(y[size_t(ch)][i], want, tolerance) << "channel " << ch << " sample " << i;
        }
}

std::vector<OfflineCase> offlineCases()
{
    std::vector<OfflineCase> out;
    for (Arrival arrival : {Arrival::kSetup, Arrival::kFirstBlock})
        for (int block : {64, 333, 512})
            for (int oversampling = 0; oversampling <= 4; ++oversampling)
                for (bool bypass : {false, true})
                    out.push_back({block, oversampling, bypass, arrival});
    return out;
}

INSTANTIATE_TEST_SUITE_P(BlocksAndChoices, OfflineStartTest, testing::ValuesIn(offlineCases()), caseName);

} // namespace
