// The band sidechain through a whole instance of the product: a host with a stereo
// main bus and a stereo sidechain bus picks the routing preset "QZIO:Stereo
// Side-Chain", which puts the sidechain pair into channel group 1 while the bands
// play in group 0; a dynamic band with "dyn-sidechain" must follow the key.
#include "ProductInstance.h"
#include "SidechainToneBlocks.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000;

struct KeyCase
{
    const char* name;
    double main;   // amplitude of L and R
    double key[2]; // amplitudes of scL and scR
    bool cut[2];   // whether L and R are pulled down
};

class ProductSidechainTest : public testing::TestWithParam<KeyCase>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }

    static double amplitudeAt(const std::vector<double>& y, size_t from, double hz)
    {
        double s = 0, c = 0;
        for (size_t i = from; i < y.size(); ++i)
        {
            const double w = 2 * kPi * hz * double(i) / kRate;
            s += y[i] * std::sin(w);
            c += y[i] * std::cos(w);
        }
        return 2 * std::hypot(s, c) / double(y.size() - from);
    }
    double number(ProductInstance& w, const char* name, int element)
    {
        CAudioParam* p = w.param(name);
        CAudioParamLock lock(p);
        return p->values.getValue(0, element, 0, -100);
    }
};

TEST_P(ProductSidechainTest, StereoSideChainPresetKeysTheBandsFromGroupOne)
{
    const KeyCase& c = GetParam();
    ProductInstance w;
    ASSERT_EQ(chainText(w.init()), "");
    w.onHostInitialized();
    w.setSampleRate(kRate);
    void* keys[2] = {};
    w.setChannelConfig(2, 2, 2, true, keys);
    w.startProcessing();
    CObjArray<CString> main, sidechain;
    main.add(CString("L"));
    main.add(CString("R"));
    sidechain.add(CString("scL"));
    sidechain.add(CString("scR"));
    w.setChannelLabels(main, sidechain);

    // The embedded routing preset list, applied through the routing registry (the
    // process's app-data stores, which would offer it by index, do not exist here).
    RoutingPresets routing;
    ASSERT_EQ(routing.load(w), "");
    const CAudioPreset& preset = routing.list.presets[kStereoSideChain];
    ASSERT_STREQ(preset.name.c_str(), "QZIO:Stereo Side-Chain");
    routing.apply(kStereoSideChain);
    ASSERT_EQ(number(w, "io-params.grouping", 2), 1.0);
    ASSERT_EQ(number(w, "io-params.grouping", 3), 1.0);
    ASSERT_EQ(number(w, "io-params.sidechain", 0), 2.0);
    ASSERT_EQ(number(w, "io-params.sidechain", 1), 3.0);
    ASSERT_EQ(number(w, "io-params.in-routing", 3), 4.0);

    w.set("eq.band-count", 1);
    w.set("eq.freq", 1000);
    w.set("eq.dyn", std::pow(10.0, -12.0 / 20));
    w.set("eq.dyn-threshold", -30);
    w.set("eq.dyn-sidechain", 1);

    const size_t n = 48000;
    std::vector<std::vector<double>> x(2, std::vector<double>(n)), k(2, std::vector<double>(n)),
        y(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        const double s = std::sin(2 * kPi * 1000 * double(i) / kRate);
        x[0][i] = x[1][i] = c.main * s;
        k[0][i] = c.key[0] * s;
        k[1][i] = c.key[1] * s;
    }
    constexpr size_t kBlock = 480;
    for (size_t at = 0; at < n; at += kBlock)
    {
        // The host hands the sidechain bus with each block.
        keys[0] = k[0].data() + at;
        keys[1] = k[1].data() + at;
        w.block(x, y, at, int(kBlock));
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE(ch);
        const double db = 20 * std::log10(amplitudeAt(y[size_t(ch)], n / 2, 1000) / c.main);
        EXPECT_GE(db, c.cut[ch] ? -12.0 : -0.05);
        EXPECT_LE(db, c.cut[ch] ? -6.0 : 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ProductSidechainTest,
                         testing::Values(KeyCase{"LeftKeyLoud", 0.001, {0.5, 0.0}, {true, false}},
                                         KeyCase{"RightKeyLoud", 0.001, {0.0, 0.5}, {false, true}},
                                         KeyCase{"BothKeysLoud", 0.001, {0.5, 0.5}, {true, true}},
                                         KeyCase{"LoudOwnSilentKeys", 0.5, {0.0, 0.0}, {false, false}}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

} // namespace
