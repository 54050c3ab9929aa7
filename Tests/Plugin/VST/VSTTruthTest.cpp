// The product's bundle held against independent truth. Each band type's
// magnitude response, measured from an impulse through the bundle at several
// rates and oversampling factors, against its analog prototype computed here
// in closed form (mapped by the bilinear transform where the type is a
// cookbook section, taken as is where the section is matched to it); and a
// dynamic band's gain at its centre below and well above the threshold.
//
// What "right" means is in the two tables below (kBandTruth, kDynamicTruth).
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

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;
// Blocks of silence after a change: past the longest coefficient ramp and
// crossfade, with a main-thread host call after each.
constexpr int kSettleBlocks = 32;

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

enum class Shape
{
    LowPass2,
    HighPass2,
    LowPass4,
    HighPass4,
    Peak,
    LowShelf,
    HighShelf,
    Notch,
    BandPass,
    LowPass1,
    HighPass1
};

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

// How a type's digital section relates to its prototype at the rate it runs at.
enum class Mapping
{
    Bilinear, // cookbook section: the prototype at tan(pi f / fr) / tan(pi f0 / fr)
    Matched,  // matched section: the prototype at f / f0
    OnePole   // y += k (x - y), 3 dB down at f0 (the high-pass: its complement, scaled to -3 dB at f0)
};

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

// \name The band table

enum class Pass
{
    None,
    Low, // a low-pass: flat below f0
    High // a high-pass: flat above f0
};

struct BandTruth
{
    const char* type; // as the host shows it
    Shape shape;
    Mapping mapping;
    double gainDb;    // the band's Gain
    double atCorner;  // what the type defines at f0 (dB)
    Pass pass;        // the cut filters' pass band, flat within kFlat from flatFrom into it
    double flatFrom;  // octaves from f0 (a first-order or fourth-order slope is still
                      // -1 or -0.5 dB one octave away by its own definition)
    double tolerance; // against the prototype (dB); matched sections below a quarter of the rate
    std::vector<double> frequencies; // f0 as a share of the base rate (so every rate sees its top)
};

// Every band at the default width (1.9 octaves, Q = 0.707), at f0 up to the
// top of the frequency range.
constexpr double kTopHz = 30000.0;
constexpr double kDefaultWidth = 1.9;
// At f0, and across the pass band of the cut filters (dB).
constexpr double kAtCorner = 0.5;
constexpr double kFlat = 0.5;
// 1X against 8X where both are within 12 dB of unity (dB).
constexpr double kFactors = 0.5;
// Below this the prototype is not compared: the stop band is the truncation's.
constexpr double kFloorDb = -30.0;

const std::vector<double> kTops{0.0021, 0.021, 0.104, 0.25, 0.4167, 0.458};
const std::vector<double> kMids{0.0021, 0.021, 0.104};

const BandTruth kBandTruth[] = {
    // type          shape              mapping            gain  at f0  pass  flat from  tol  f0 / fs
    {"Lo-pass 12", Shape::LowPass2, Mapping::Bilinear, 0, -3.0, Pass::Low, 1.0, 0.1, kTops},
    {"Lo-pass 24", Shape::LowPass4, Mapping::Bilinear, 0, -6.0, Pass::Low, 1.1, 0.1, kTops},
    {"Hi-pass 12", Shape::HighPass2, Mapping::Bilinear, 0, -3.0, Pass::High, 1.0, 0.1, kTops},
    {"Hi-pass 24", Shape::HighPass4, Mapping::Bilinear, 0, -6.0, Pass::High, 1.1, 0.1, kTops},
    {"Lo-pass 6", Shape::LowPass1, Mapping::OnePole, 0, -3.0, Pass::Low, 2.0, 0.1, kTops},
    {"Hi-pass 6", Shape::HighPass1, Mapping::OnePole, 0, -3.0, Pass::High, 2.0, 0.1, kTops},
    {"Lo-shelf", Shape::LowShelf, Mapping::Bilinear, 12, 6.0, Pass::None, 0, 0.1, kMids},
    {"Hi-shelf", Shape::HighShelf, Mapping::Bilinear, -12, -6.0, Pass::None, 0, 0.1, kMids},
    {"Notch", Shape::Notch, Mapping::Bilinear, 0, -100.0, Pass::None, 0, 0.1, kMids},
    {"Peaking", Shape::Peak, Mapping::Matched, 9, 9.0, Pass::None, 0, 0.5, kMids},
    {"Peaking", Shape::Peak, Mapping::Matched, -15, -15.0, Pass::None, 0, 1.0, kMids},
    {"Bandpass", Shape::BandPass, Mapping::Matched, 0, 0.0, Pass::None, 0, 1.0, kMids},
};

const double kRates[] = {44100.0, 48000.0, 96000.0};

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
        ProcessSetup setup{kRealtime, kSample64, kBlock, rate};
        ok = component->activateBus(kAudio, kInput, 1, true) == kResultTrue &&
             processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
             processor->setProcessing(true) == kResultOk;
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
        String128 wide{};
        UString(wide, 128).fromAscii(text.c_str());
        ParamValue v = -1.0;
        const ParamID id = idOf(title);
        return controller->getParamValueByString(id, wide, v) == kResultOk &&
               controller->setParamNormalized(id, v) == kResultOk;
    }

    Signal render(const Signal& in)
    {
        const size_t n = in[0].size();
        Signal out(2, std::vector<double>(n)), key(2, std::vector<double>(n));
        for (size_t at = 0; at < n; at += kBlock)
        {
            const int frames = int(std::min<size_t>(kBlock, n - at));
            double* ip[2] = {const_cast<double*>(in[0].data() + at), const_cast<double*>(in[1].data() + at)};
            double* kp[2] = {key[0].data() + at, key[1].data() + at};
            double* op[2] = {out[0].data() + at, out[1].data() + at};
            AudioBusBuffers inputs[2] = {};
            AudioBusBuffers outputs[1] = {};
            inputs[0].numChannels = 2;
            inputs[0].channelBuffers64 = ip;
            inputs[1].numChannels = 2;
            inputs[1].channelBuffers64 = kp;
            outputs[0].numChannels = 2;
            outputs[0].channelBuffers64 = op;
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample64;
            data.numSamples = frames;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = outputs;
            EXPECT_EQ(processor->process(data), kResultOk);
        }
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
    // have died away, the latency included.
    std::vector<double> impulse()
    {
        settle();
        const size_t n = size_t(m_rate * 0.5) + size_t(processor->getLatencySamples());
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

// Every band type at each rate and factor: the value its type defines at f0,
// the prototype's curve, a flat pass band, and 1X in step with 8X.
TEST_F(VSTTruthTest, BandResponsesFollowTheirPrototypes)
{
    for (double fs : kRates)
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
                        EXPECT_NEAR(toDb(magnitudeAt(h, f0, fs)), row.atCorner, kAtCorner)
                            << where << ", at f0";
                    std::vector<double> measured;
                    for (double f : at)
                    {
                        const double m = toDb(magnitudeAt(h, f, fs));
                        measured.push_back(m);
                        const double e = expectedDb(row, f, f0, fr);
                        const bool compared =
                            e > kFloorDb && (row.mapping != Mapping::Matched || f <= fs / 4);
                        if (compared)
                            EXPECT_NEAR(m, e, row.tolerance) << where << ", prototype at " << hz(f) << " Hz";
                        const bool inPass = (row.pass == Pass::Low && f <= f0 / std::exp2(row.flatFrom)) ||
                                            (row.pass == Pass::High && f >= f0 * std::exp2(row.flatFrom));
                        if (inPass)
                            EXPECT_NEAR(m, 0.0, kFlat) << where << ", pass band at " << hz(f) << " Hz";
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
                                EXPECT_NEAR(measured[p], ref[p], kFactors)
                                    << where << ", 1X against 8X at " << hz(f) << " Hz";
                        }
                    }
                }
            }
        }
    }
}

// \name The dynamic table

struct DynamicTruth
{
    double gainDb, dynDb;
};

// A Peaking band at 1 kHz: a quiet tone hears Gain, a loud one Gain + Dyn.
const DynamicTruth kDynamicTruth[] = {{0, -12}, {-12, -12}, {-20, -20}, {-9, 9}, {6, -6}};
constexpr double kDynamicTolerance = 1.0; // dB
constexpr double kToneHz = 1000.0;
// -80 dBFS and -6 dBFS peaks against a threshold of -60 dB at 20:1 without a
// knee: below the threshold, and 50 dB over it (a cut of 48 dB, saturated).
constexpr double kQuietPeak = 1e-4;
constexpr double kLoudPeak = 0.5;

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
