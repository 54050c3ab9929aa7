// The product's bundle held against independent truth. Each band type's
// magnitude response, measured from an impulse through the bundle at several
// rates and oversampling factors, against its analog prototype computed here
// in closed form (mapped by the bilinear transform where the type is a
// cookbook section, taken as is where the section is matched to it); and a
// dynamic band's gain at its centre below and well above the threshold.
//
// What "right" means (the band and dynamic tables, their tolerances) is in
// TruthTable.h, beside the figures of the other sound checks.
#include "TruthTable.h"
#include "VSTTestHost.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;
using namespace truth_table;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;
// Blocks of silence after a change: past the longest coefficient ramp and
// crossfade (10 ms), with a main-thread host call after each.
constexpr int kSettleBlocks = 12;

using Signal = std::vector<std::vector<double>>; // [channel][sample]
using Complex = std::complex<double>;

double toDb(double magnitude)
{
    return 20.0 * std::log10(std::max(magnitude, 1e-15));
}

// \name Analog prototypes, in closed form at normalised frequency w = f / f0

// Q of a section from its bandwidth in octaves (band edges at the half-gain
// points in dB, geometric about f0).
double qFromOctaves(double bw)
{
    return 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bw));
}

Complex denominator(double w, double q)
{
    return Complex(1.0 - w * w, w / q);
}

// |H(j w)| of the prototype; g is the linear gain, A its square root.
double prototype(Shape shape, double w, double g, double q)
{
    const Complex s(0.0, w);
    const double A = std::sqrt(g);
    switch (shape)
    {
    case Shape::LowPass2: return 1.0 / std::abs(denominator(w, q));
    case Shape::HighPass2: return w * w / std::abs(denominator(w, q));
    case Shape::LowPass4: return 1.0 / std::norm(denominator(w, q));
    case Shape::HighPass4: return w * w * w * w / std::norm(denominator(w, q));
    case Shape::Peak:
        return std::abs(Complex(1.0 - w * w, w * A / q)) / std::abs(Complex(1.0 - w * w, w / (A * q)));
    case Shape::LowShelf:
        return std::abs(A * (s * s + std::sqrt(A) / q * s + A) / (A * s * s + std::sqrt(A) / q * s + 1.0));
    case Shape::HighShelf:
        return std::abs(A * (A * s * s + std::sqrt(A) / q * s + 1.0) / (s * s + std::sqrt(A) / q * s + A));
    case Shape::Notch: return std::fabs(1.0 - w * w) / std::abs(denominator(w, q));
    case Shape::BandPass: return g * (w / q) / std::abs(denominator(w, q));
    case Shape::LowPass1: return 1.0 / std::abs(Complex(1.0, w));
    case Shape::HighPass1: return w / std::abs(Complex(1.0, w));
    }
    return 0.0;
}

// The one-pole section's pole for -3 dB at w0 (radians per sample), by bisection.
double onePolePole(double w0)
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i)
    {
        const double p = 0.5 * (lo + hi);
        const double mag2 = (1 - p) * (1 - p) / std::norm(Complex(1.0, 0.0) - p * std::polar(1.0, -w0));
        // A pole nearer 1 cuts more.
        (mag2 < 0.5 ? hi : lo) = p;
    }
    return 0.5 * (lo + hi);
}

double onePole(Shape shape, double f, double f0, double fr)
{
    const double w0 = 2 * kPi * f0 / fr, w = 2 * kPi * f / fr;
    const double p = onePolePole(w0);
    auto response = [&](double x)
    {
        const Complex z1 = std::polar(1.0, -x);
        const Complex d = 1.0 - p * z1;
        return shape == Shape::LowPass1 ? std::abs((1 - p) / d) : std::abs((1.0 - z1) / d);
    };
    if (shape == Shape::LowPass1)
        return response(w);
    return response(w) / response(w0) * std::sqrt(0.5);
}

// The prototype's response (dB) at f for a band at f0 running at rate fr.
double expectedDb(const BandTruth& row, double f, double f0, double fr)
{
    const double g = std::pow(10.0, row.gainDb / 20.0), q = qFromOctaves(kDefaultWidth);
    switch (row.mapping)
    {
    case Mapping::Bilinear:
        return toDb(prototype(row.shape, std::tan(kPi * f / fr) / std::tan(kPi * f0 / fr), g, q));
    case Mapping::Matched: return toDb(prototype(row.shape, f / f0, g, q));
    case Mapping::OnePole: return toDb(onePole(row.shape, f, f0, fr));
    }
    return 0.0;
}

// Probes: 20 Hz to 0.45 of the rate, a third of an octave apart.
std::vector<double> probes(double fs)
{
    std::vector<double> out;
    for (double f = 20.0; f <= 0.45 * fs; f *= std::pow(2.0, 1.0 / 3.0))
        out.push_back(f);
    out.push_back(0.45 * fs);
    return out;
}

// |DTFT| of x at f.
double magnitudeAt(const std::vector<double>& x, double f, double fs)
{
    Complex sum(0.0);
    const Complex step = std::polar(1.0, -2 * kPi * f / fs);
    Complex w(1.0);
    for (size_t n = 0; n < x.size(); ++n)
    {
        sum += x[n] * w;
        w *= step;
        if ((n & 1023) == 1023)
            w /= std::abs(w); // keeps the rotation on the unit circle
    }
    return std::abs(sum);
}

// \name The host

class Plugin
{
public:
    Plugin(IPluginFactory* factory, const TUID cid, FUnknown* host, double rate)
        : m_rate(rate)
    {
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(cid),
                                    reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                    &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        if (component->initialize(host) != kResultOk)
            return;
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        if (!processor || !controller || component->getBusCount(kAudio, kInput) != 2)
            return;
        ok = startProcessing(component, processor.get(), rate, kBlock, true);
    }
    ~Plugin()
    {
        if (!component)
            return;
        if (ok)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        component->terminate();
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    ParamID idOf(const std::string& title)
    {
        if (m_ids.empty())
            for (int32 k = 0; k < controller->getParameterCount(); ++k)
            {
                ParameterInfo info{};
                if (controller->getParameterInfo(k, info) == kResultOk)
                    m_ids[narrow(info.title)] = info.id;
            }
        const auto at = m_ids.find(title);
        EXPECT_NE(at, m_ids.end()) << "no parameter " << title;
        return at == m_ids.end() ? ParamID(-1) : at->second;
    }

    // A host parameter set from the text it shows, as a host's text entry does.
    bool set(const std::string& title, const std::string& text)
    {
        return setFromText(controller.get(), idOf(title), text);
    }

    // The sidechain bus fed with silence.
    Signal render(const Signal& in)
    {
        Signal out;
        EXPECT_TRUE(renderWithSidechain(processor.get(), in, {}, 2, kBlock, true, out));
        return out;
    }

    // Silence until rebuilt stages and ramps have settled (a main-thread host
    // call after each block, as hosts make them), then the host's reset.
    void settle()
    {
        const Signal silence(2, std::vector<double>(kBlock));
        for (int b = 0; b < kSettleBlocks; ++b)
        {
            (void)render(silence);
            (void)controller->getParamNormalized(0);
        }
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }

    // The left channel's impulse response, long enough for the lowest band to
    // have died away (a band near 100 Hz falls by 120 dB within some 40 ms),
    // the latency included.
    std::vector<double> impulse()
    {
        settle();
        const size_t n = size_t(m_rate * 0.15) + size_t(processor->getLatencySamples());
        Signal x(2, std::vector<double>(n));
        x[0][0] = x[1][0] = kImpulse;
        Signal y = render(x);
        for (double& v : y[0])
            v /= kImpulse;
        return y[0];
    }

    static constexpr double kImpulse = 0.25;

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    bool ok = false;

private:
    double m_rate;
    std::map<std::string, ParamID> m_ids;
};

class VSTTruthTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { loadSuiteBundle(ZUN_PRODUCT_BUNDLE, s_bundle, s_factory, s_cid); }
    static void TearDownTestSuite() { unloadSuiteBundle(s_bundle, s_factory); }

    std::unique_ptr<Plugin> make(double rate)
    {
        auto p = std::make_unique<Plugin>(s_factory, s_cid, &m_host, rate);
        EXPECT_TRUE(p->ok);
        return p;
    }

    void SetUp() override { ASSERT_NE(s_factory, nullptr) << s_bundle->error; }

    void bandResponsesAt(double fs);

    static LoadedBundle* s_bundle;
    static IPluginFactory* s_factory;
    static TUID s_cid;
    HostApplication m_host;
};

LoadedBundle* VSTTruthTest::s_bundle = nullptr;
IPluginFactory* VSTTruthTest::s_factory = nullptr;
TUID VSTTruthTest::s_cid = {};

std::string hz(double f)
{
    std::ostringstream s;
    s.precision(6);
    s << f;
    return s.str();
}

// Every band type at a rate and each factor: the value its type defines at f0,
// the prototype's curve, a flat pass band, and 1X in step with 8X.
void VSTTruthTest::bandResponsesAt(double fs)
{
    {
        const std::vector<double> at = probes(fs);
        // Measured at 8X, by row and f0, for the 1X comparison.
        std::map<std::pair<size_t, size_t>, std::vector<double>> eightX;
        for (int factor : {8, 4, 2, 1})
        {
            auto plugin = make(fs);
            ASSERT_TRUE(plugin->ok);
            ASSERT_TRUE(plugin->set("Bands", "1"));
            ASSERT_TRUE(plugin->set("Oversampling", std::to_string(factor) + "X"));
            ASSERT_TRUE(plugin->set("B1 BW", hz(kDefaultWidth)));
            const double fr = fs * factor;
            for (size_t r = 0; r < std::size(kBandTruth); ++r)
            {
                const BandTruth& row = kBandTruth[r];
                ASSERT_TRUE(plugin->set("B1 Type", row.type));
                ASSERT_TRUE(plugin->set("B1 Gain", hz(row.gainDb)));
                for (size_t k = 0; k < row.frequencies.size(); ++k)
                {
                    const double f0 = std::min(std::round(row.frequencies[k] * fs), kTopHz);
                    ASSERT_TRUE(plugin->set("B1 Freq", hz(f0)));
                    const std::vector<double> h = plugin->impulse();
                    const std::string where = std::string(row.type) + " " + hz(row.gainDb) + " dB at " +
                                              hz(f0) + " Hz, " + hz(fs) + " Hz, " + std::to_string(factor) +
                                              "X";
                    if (row.atCorner > -50.0)
                    {
                        EXPECT_NEAR(toDb(magnitudeAt(h, f0, fs)), row.atCorner, kAtCorner)
                            << where << ", at f0";
                    }
                    std::vector<double> measured;
                    for (double f : at)
                    {
                        const double m = toDb(magnitudeAt(h, f, fs));
                        measured.push_back(m);
                        const double e = expectedDb(row, f, f0, fr);
                        const bool compared =
                            e > kFloorDb && (row.mapping != Mapping::Matched || f <= fs / 4);
                        if (compared)
                        {
                            EXPECT_NEAR(m, e, row.tolerance) << where << ", prototype at " << hz(f) << " Hz";
                        }
                        const bool inPass = (row.pass == Pass::Low && f <= f0 / std::exp2(row.flatFrom)) ||
                                            (row.pass == Pass::High && f >= f0 * std::exp2(row.flatFrom));
                        if (inPass)
                        {
                            EXPECT_NEAR(m, 0.0, kFlat) << where << ", pass band at " << hz(f) << " Hz";
                        }
                    }
                    if (factor == 8)
                        eightX[{r, k}] = measured;
                    else if (factor == 1)
                    {
                        const std::vector<double>& ref = eightX[{r, k}];
                        for (size_t p = 0; p < at.size(); ++p)
                        {
                            const double f = at[p];
                            const bool inPass =
                                (row.pass == Pass::Low && f <= f0 / std::exp2(row.flatFrom)) ||
                                (row.pass == Pass::High && f >= f0 * std::exp2(row.flatFrom));
                            // The cookbook's bilinear map cramps the top of the
                            // spectrum at 1X: its own shape is kept there.
                            const bool shaped =
                                f <= fs / 4 && ref[p] > -12.0 && measured[p] > -12.0 && f0 <= fs / 16;
                            if (inPass || shaped)
                            {
                                EXPECT_NEAR(measured[p], ref[p], kFactors)
                                    << where << ", 1X against 8X at " << hz(f) << " Hz";
                            }
                        }
                    }
                }
            }
        }
    }
}

// One rate a test, so that the three run side by side.
TEST_F(VSTTruthTest, BandResponsesFollowTheirPrototypesAt44100)
{
    bandResponsesAt(kRates[0]);
}

TEST_F(VSTTruthTest, BandResponsesFollowTheirPrototypesAt48000)
{
    bandResponsesAt(kRates[1]);
}

TEST_F(VSTTruthTest, BandResponsesFollowTheirPrototypesAt96000)
{
    bandResponsesAt(kRates[2]);
}

// \name The dynamic table

// Gain (dB) of a steady tone at kToneHz through the instance, over its last
// half second.
double toneGain(Plugin& plugin, double fs, double peak)
{
    const size_t n = size_t(fs * 1.5);
    Signal x(2, std::vector<double>(n));
    for (size_t k = 0; k < n; ++k)
        x[0][k] = x[1][k] = peak * std::sin(2 * kPi * kToneHz * double(k) / fs);
    const Signal y = plugin.render(x);
    const size_t from = n - size_t(fs / 2);
    const std::vector<double> in(x[0].begin() + long(from), x[0].end());
    const std::vector<double> out(y[0].begin() + long(from), y[0].end());
    return toDb(magnitudeAt(out, kToneHz, fs) / magnitudeAt(in, kToneHz, fs));
}

TEST_F(VSTTruthTest, DynamicBandMovesFromGainToGainPlusDyn)
{
    const double fs = 48000.0;
    for (const DynamicTruth& row : kDynamicTruth)
    {
        auto plugin = make(fs);
        ASSERT_TRUE(plugin->ok);
        ASSERT_TRUE(plugin->set("Bands", "1"));
        ASSERT_TRUE(plugin->set("B1 Type", "Peaking"));
        ASSERT_TRUE(plugin->set("B1 Freq", hz(kToneHz)));
        ASSERT_TRUE(plugin->set("B1 Gain", hz(row.gainDb)));
        ASSERT_TRUE(plugin->set("B1 Dyn", hz(row.dynDb)));
        ASSERT_TRUE(plugin->set("B1 Threshold", "-60"));
        ASSERT_TRUE(plugin->set("B1 Ratio", "20:1"));
        ASSERT_TRUE(plugin->set("B1 Knee", "0"));
        ASSERT_TRUE(plugin->set("B1 Attack", "1"));
        ASSERT_TRUE(plugin->set("B1 Release", "50"));
        plugin->settle();
        const std::string where = "Gain " + hz(row.gainDb) + " dB, Dyn " + hz(row.dynDb) + " dB";
        EXPECT_NEAR(toneGain(*plugin, fs, kQuietPeak), row.gainDb, kDynamicTolerance) << where << ", quiet";
        EXPECT_NEAR(toneGain(*plugin, fs, kLoudPeak), row.gainDb + row.dynDb, kDynamicTolerance)
            << where << ", loud";
    }
}

} // namespace
