// The compander's factory presets on tone steps, one chain at a time (the other
// set to a ratio of 1:1 and a gain of 1): each chain's follower smooths a gain in
// the direction its chain moves on attack (down in a normal chain, up in an
// inverse one), so the chain's gain follows a step up in level within about the
// set attack and a step down within about the set release, without overshoot.
#include "ProductInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;
constexpr size_t kPeriod = 48; // one period of the 1 kHz tone

// The gain in dB per period: the output's amplitude at 1 kHz (least squares over
// the period, so phase and latency do not matter) against the input's.
std::vector<double> gainPerMs(const std::vector<double>& y, const std::vector<double>& amplitude, size_t lag)
{
    std::vector<double> gain;
    for (size_t at = lag; at + kPeriod <= y.size(); at += kPeriod)
    {
        double s = 0, c = 0;
        for (size_t i = at; i < at + kPeriod; ++i)
        {
            s += y[i] * std::sin(2 * kPi * 1000 * double(i - lag) / kRate);
            c += y[i] * std::cos(2 * kPi * 1000 * double(i - lag) / kRate);
        }
        gain.push_back(20 * std::log10(2 * std::hypot(s, c) / double(kPeriod) / amplitude[at - lag]));
    }
    return gain;
}

double mean(const std::vector<double>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += v[i];
    return sum / double(to - from);
}

// The first period from `from` on that has covered 63 % (1 - 1/e) of the way
// from `start` to `end`, as a count of periods (ms) after `from`; -1 if none.
double reachedAfter(const std::vector<double>& g, size_t from, double start, double end)
{
    const double mark = start + (1 - std::exp(-1.0)) * (end - start);
    for (size_t i = from; i < g.size(); ++i)
        if (end > start ? g[i] >= mark : g[i] <= mark)
            return double(i - from);
    return -1;
}

// Row r of the factory table (after its header), split at ';'.
std::pair<std::vector<std::string>, std::vector<std::string>> presetRow(size_t r)
{
    std::ifstream in(std::string(ZUN_PRESET_TABLES) + "/compander-presets.txt");
    EXPECT_TRUE(in.good());
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, ';'))
            fields.push_back(field);
        lines.push_back(fields);
    }
    if (lines.size() <= r + 1)
        return {};
    return {lines[0], lines[r + 1]};
}

double value(ProductInstance& w, const char* name)
{
    CAudioParam* p = w.param(std::string("compander.") + name);
    CAudioParamLock lock(p);
    return p->values.getValue(0, 0, 0, -1);
}

struct ChainCase
{
    int preset; // row of the table: Off, three expanders, three compressors
    int chain;  // 1 or 2
};

class CompanderPresetTest : public testing::TestWithParam<ChainCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

TEST_P(CompanderPresetTest, ToneStepsFollowAttackAndReleaseWithoutOvershoot)
{
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    // The preset's values, as its list entry sets them.
    const ChainCase c = GetParam();
    const auto& [header, row] = presetRow(size_t(c.preset));
    for (size_t k = 1; k < header.size(); ++k)
        if (header[k] != "mode-name")
            w.set("compander." + header[k], std::stod(row[k]));
    const std::string chain = "comp" + std::to_string(c.chain) + "-",
                      other = "comp" + std::to_string(3 - c.chain) + "-";
    w.set("compander." + other + "ratio", 1);
    w.set("compander." + other + "gain", 1);
    ASSERT_EQ(header.size(), row.size());
    const bool off = value(w, "disable") >= 0.5;
    const double attackMs = 1000 * value(w, (chain + "attack").c_str());
    const double releaseMs = 1000 * value(w, (chain + "release").c_str());
    const bool inverse = value(w, (chain + "inverse").c_str()) >= 0.5;

    // 400 ms at -40 dBFS, 800 ms at -6 dBFS, 1.2 s at -40 dBFS.
    const size_t up = 19200, down = 57600, n = 115200;
    const double quiet = std::pow(10.0, -40.0 / 20), loud = std::pow(10.0, -6.0 / 20);
    std::vector<double> amplitude(n);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        amplitude[i] = i >= up && i < down ? loud : quiet;
        x[0][i] = x[1][i] = amplitude[i] * std::sin(2 * kPi * 1000 * double(i) / kRate);
    }
    const auto y = w.run(x, 480);
    const std::vector<double> g = gainPerMs(y[0], amplitude, w.latencySamples());
    const size_t upMs = up / kPeriod, downMs = down / kPeriod;
    const double low = mean(g, upMs - 50, upMs), high = mean(g, downMs - 50, downMs),
                 lowAgain = mean(g, g.size() - 50, g.size());
    EXPECT_NEAR(lowAgain, low, 0.05);
    if (off)
    {
        EXPECT_NEAR(low, 0.0, 0.05);
        EXPECT_NEAR(high, 0.0, 0.05);
        return;
    }
    // A normal chain cuts the loud tone, an inverse one lifts it.
    if (inverse)
        ASSERT_GT(high - low, 1.0);
    else
        ASSERT_LT(high - low, -1.0);

    // Way in within 0.3 to 1.5 times the chain's attack, way out within 0.3 to 1.5
    // times its release.
    const double in = reachedAfter(g, upMs, low, high), out = reachedAfter(g, downMs, high, low);
    EXPECT_GE(in, 0.3 * attackMs) << low << " -> " << high << " dB";
    EXPECT_LE(in, 1.5 * attackMs) << low << " -> " << high << " dB";
    EXPECT_GE(out, 0.3 * releaseMs) << high << " -> " << low << " dB";
    EXPECT_LE(out, 1.5 * releaseMs) << high << " -> " << low << " dB";

    // No moment of either step more than 1 dB beyond the larger steady gain. (A
    // fresh follower starts at no change and reaches the quiet tone's gain within
    // its attack before the first step.)
    const double ceiling = std::max(low, high) + 1.0;
    for (size_t ms = upMs; ms < g.size(); ++ms)
        ASSERT_LE(g[ms], ceiling) << ms << " ms (" << low << " / " << high << " dB steady)";
}

std::vector<ChainCase> chainCases()
{
    std::vector<ChainCase> cases;
    for (int preset = 0; preset < 7; ++preset)
        for (int chain : {1, 2})
            cases.push_back({preset, chain});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, CompanderPresetTest, testing::ValuesIn(chainCases()),
                         [](const testing::TestParamInfo<ChainCase>& i) {
                             return "preset" + std::to_string(i.param.preset) + "_chain" +
                                    std::to_string(i.param.chain);
                         });

} // namespace
