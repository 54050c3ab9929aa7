// quorvel-render through the product bundle against the same plug-in core run
// in this process: the renderer is a host, so what it writes must be what the
// core makes of the same input and settings, latency removed. Inputs are written
// and outputs read with libsndfile.
#include "CRenderer.h"
#include "ProductInstance.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

struct Setting
{
    const char* text;  // as the renderer takes it
    const char* param; // the core's parameter under "plugin.modMain."
    double value;      // its stored value
};

struct ProductCase
{
    const char* name;
    std::vector<Setting> settings;
    int blockSize;
};

class ProductRenderTest : public ::testing::TestWithParam<ProductCase>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(zuntest::productSharedErrors(), "");
        char pattern[] = "/tmp/render-product-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        EXPECT_FALSE(error) << error.message();
    }
    std::string dir;
};

std::vector<std::vector<double>> signal(size_t n)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-0.25, 0.25);
    std::vector<std::vector<double>> x(2, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
    {
        x[0][i] = 0.4 * std::sin(2 * kPi * 1000 * double(i) / kRate) + d(gen);
        x[1][i] = 0.3 * std::sin(2 * kPi * 150 * double(i) / kRate) + d(gen);
    }
    return x;
}

void writeFloatWave(const std::string& path, const std::vector<std::vector<double>>& x)
{
    SF_INFO info{};
    info.channels = int(x.size());
    info.samplerate = kRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames;
    for (size_t i = 0; i < x[0].size(); ++i)
        for (const auto& c : x)
            frames.push_back(float(c[i]));
    sf_writef_float(f, frames.data(), sf_count_t(x[0].size()));
    sf_close(f);
}

std::vector<std::vector<float>> readWave(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<float>> y(size_t(info.channels), std::vector<float>(size_t(info.frames)));
    for (size_t i = 0; i < size_t(info.frames); ++i)
        for (size_t c = 0; c < y.size(); ++c)
            y[c][i] = frames[i * y.size() + c];
    return y;
}

TEST_P(ProductRenderTest, RenderedFileIsTheCoresOutput)
{
    const ProductCase& c = GetParam();
    const size_t n = 24000;
    // What the core makes of the input: offline, as the renderer runs it. The input
    // goes in as the file holds it (float), so both see the same samples.
    auto x = signal(n);
    for (auto& ch : x)
        for (double& v : ch)
            v = double(float(v));
    zuntest::ProductInstance core;
    ASSERT_EQ(zuntest::chainText(core.init()), "");
    core.onHostInitialized();
    core.setOffline(true);
    core.setSampleRate(kRate);
    core.setChannelConfig(2, 0, 2, true, nullptr);
    for (const Setting& s : c.settings)
        core.set(s.param, s.value);
    core.startProcessing();
    auto padded = x;
    for (auto& ch : padded)
        ch.resize(n + 4096, 0.0);
    const auto y = core.run(padded, c.blockSize);
    const uint32_t latency = core.latencySamples();

    const std::string input = dir + "/in.wav";
    const std::string output = dir + "/out.wav";
    writeFloatWave(input, x);
    std::vector<std::string> args = {"quorvel-render", input,
                                     output,           "--tail=false",
                                     "--float",        "--block-size=" + std::to_string(c.blockSize)};
    for (const Setting& s : c.settings)
        args.push_back(s.text);
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = zun::runRenderer(int(argv.size()), argv.data(), ZUN_PRODUCT_BUNDLE, out, err);
    std::fclose(out);
    std::fclose(err);
    ASSERT_EQ(status, zun::kRenderOk);

    const auto rendered = readWave(output);
    ASSERT_EQ(rendered.size(), 2u);
    ASSERT_EQ(rendered[0].size(), n);
    // Float output; the two instances' anti-denormal noise (below 2^-42) differs.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(rendered[ch][i], y[ch][i + latency], 1e-6) << "channel " << ch << " sample " << i;
}

const ProductCase kProductCases[] = {
    {"Defaults", {}, 512},
    {"PeakAndOutput",
     {{"Bands=1", "eq.band-count", 1},
      {"B1 Freq=1000", "eq.freq", 1000},
      {"B1 Gain=6", "eq.gain", std::pow(10.0, 6.0 / 20)},
      {"Output=-3", "out-gain", std::pow(10.0, -3.0 / 20)}},
     333},
    {"Bypass",
     {{"Bands=1", "eq.band-count", 1},
      {"B1 Gain=9", "eq.gain", std::pow(10.0, 9.0 / 20)},
      {"Bypass=On", "bypass-enable", 1}},
     512},
    // The oversampling, which hosts could not reach before.
    {"Oversampled",
     {{"--oversampling=4X", "oversampling", 3},
      {"Bands=1", "eq.band-count", 1},
      {"B1 Freq=12000", "eq.freq", 12000},
      {"B1 Gain=9", "eq.gain", std::pow(10.0, 9.0 / 20)}},
     256},
    // Linear phase moves the latency: the output must line up with the true one.
    {"LinearPhase", {{"Resampling phase=Linear phase", "filter-phase", 1}}, 512},
    {"LinearPhaseOversampled",
     {{"--oversampling=4X", "oversampling", 3}, {"Resampling phase=Linear phase", "filter-phase", 1}},
     300},
};

INSTANTIATE_TEST_SUITE_P(Settings, ProductRenderTest, ::testing::ValuesIn(kProductCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
