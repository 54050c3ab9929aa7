// The factory bank as a host meets it on the product's bundle: every program is
// chosen through the program parameter and heard, and what it does is held
// against what its name promises, measured on pink noise, tones and drum-like
// bursts (band energies of output against input, gains at chosen frequencies,
// harmonics, latency, symmetry of the impulse response). The stages' preset
// choices read as the names of their lists' entries.
#include "VSTTestHost.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr ParamID kProgramId = 999;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;

using Signal = std::vector<std::vector<double>>; // [channel][sample]

double db(double powerRatio)
{
    return 10.0 * std::log10(std::max(powerRatio, 1e-30));
}

// Pink noise (-3 dB per octave) by the Voss-McCartney sum of 16 held random
// rows, one channel per seed, scaled to rms.
std::vector<double> pinkNoise(size_t n, uint32_t seed, double rms)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    double rows[16] = {};
    double sum = 0.0;
    for (double& r : rows)
    {
        r = d(gen);
        sum += r;
    }
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k)
    {
        // Row j changes every 2^j samples: the lowest set bit of k picks it.
        const size_t counter = k + 1;
        int row = 0;
        while (row < 15 && !(counter & (size_t(1) << row)))
            ++row;
        sum -= rows[row];
        rows[row] = d(gen);
        sum += rows[row];
        x[k] = sum + d(gen);
    }
    double p = 0.0;
    for (double v : x)
        p += v * v;
    const double scale = rms / std::sqrt(p / double(n));
    for (double& v : x)
        v *= scale;
    return x;
}

std::vector<double> sine(size_t n, double freq, double amplitude)
{
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = amplitude * std::sin(2 * kPi * freq * double(k) / kRate);
    return x;
}

// Drum-like hits: every period a burst of noise and a falling tone, decaying
// with the time constant, at peak amplitude.
std::vector<double> drumHits(size_t n, double period, double decay, double amplitude, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    const size_t step = size_t(period * kRate);
    for (size_t k = 0; k < n; ++k)
    {
        const double t = double(k % step) / kRate;
        const double env = std::exp(-t / decay);
        const double tone = std::sin(2 * kPi * (60.0 * t + 40.0 * decay * (1.0 - std::exp(-t / decay))));
        x[k] = amplitude * env * (0.6 * tone + 0.4 * d(gen));
    }
    return x;
}

// In-place radix-2 FFT; size a power of two.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> v(1.0);
            for (size_t k = 0; k < len / 2; ++k, v *= w)
            {
                const std::complex<double> t = a[i + k + len / 2] * v;
                a[i + k + len / 2] = a[i + k] - t;
                a[i + k] += t;
            }
        }
    }
}

// Averaged power spectrum (Hann windows of 8192, half overlap) of x from `from`.
std::vector<double> powerSpectrum(const std::vector<double>& x, size_t from)
{
    constexpr size_t kSize = 8192;
    std::vector<double> power(kSize / 2 + 1, 0.0);
    std::vector<std::complex<double>> a(kSize);
    for (size_t at = from; at + kSize <= x.size(); at += kSize / 2)
    {
        for (size_t k = 0; k < kSize; ++k)
            a[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * kPi * double(k) / double(kSize)));
        fft(a);
        for (size_t k = 0; k <= kSize / 2; ++k)
            power[k] += std::norm(a[k]);
    }
    return power;
}

double bandPower(const std::vector<double>& spectrum, double lo, double hi)
{
    const double binHz = kRate / double(2 * (spectrum.size() - 1));
    double p = 0.0;
    for (size_t k = 1; k < spectrum.size(); ++k)
        if (double(k) * binHz >= lo && double(k) * binHz < hi)
            p += spectrum[k];
    return p;
}

double rms2(const std::vector<double>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t k = from; k < to; ++k)
        p += x[k] * x[k];
    return p / double(std::max<size_t>(to - from, 1));
}

class VSTFactoryBankTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        ASSERT_NE(bundle->handle, nullptr) << bundle->error;
        ASSERT_TRUE(bundle->entry(bundle->handle));
        factory = bundle->getFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(classInfo.cid, IComponent::iid.toTUID(), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->initialize(&host), kResultOk);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        units = Ref<IUnitInfo>(query<IUnitInfo>(component));
        ASSERT_TRUE(processor && controller && units);
        // A host that feeds the sidechain input turns its bus on before it starts.
        ASSERT_EQ(component->getBusCount(kAudio, kInput), 2);
        ASSERT_TRUE(startProcessing(component, processor.get(), kRate, 4096, true));
        ASSERT_TRUE(readProgramNames(units.get(), programs));
    }

    void TearDown() override
    {
        processor = {};
        controller = {};
        units = {};
        if (component)
            component->setActive(false);
        EXPECT_TRUE(unloadPlugin(component, factory, bundle));
    }

    int programIndex(const std::string& name) const
    {
        const auto at = std::find(programs.begin(), programs.end(), name);
        return at == programs.end() ? -1 : int(at - programs.begin());
    }

    double programNormalized(int index) const
    {
        return programs.size() > 1 ? double(index) / double(programs.size() - 1) : 0.0;
    }

    // Chooses the program as a host does, through the program parameter, and
    // lets the parameters' smoothing settle on silence.
    void choose(const std::string& name)
    {
        const int index = programIndex(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_EQ(controller->setParamNormalized(kProgramId, programNormalized(index)), kResultOk);
        Signal silence(2, std::vector<double>(size_t(kRate / 2)));
        (void)render(silence);
    }

    // The stereo main input through the instance, with the sidechain bus fed
    // from sidechain (silence when empty).
    Signal render(const Signal& in, const Signal& sidechain = {})
    {
        Signal out;
        EXPECT_TRUE(renderWithSidechain(processor.get(), in, sidechain, 2, kBlock, true, out));
        return out;
    }

    ParamID idOf(const std::string& title)
    {
        ParamID id = kProgramId;
        if (!findParamId(controller.get(), title, id))
            ADD_FAILURE() << "no parameter " << title;
        return id;
    }

    // A host parameter set from the text it shows, as a host's text entry does.
    void setText(const std::string& title, const std::string& text)
    {
        ASSERT_TRUE(setFromText(controller.get(), idOf(title), text)) << title << " = " << text;
    }

    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    PClassInfo classInfo{};
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<IUnitInfo> units;
    std::vector<std::string> programs;
};

// \name Measurements (each chooses its program first)

// Output over input power (dB) of independent pink noise on both channels, in
// [lo, hi) Hz, for the left channel, the mid (L + R) or the side (L - R).
enum class Part
{
    Left,
    Mid,
    Side
};

struct NoiseResponse
{
    std::vector<double> in[3], out[3]; // spectra per part
    double gain(Part part, double lo, double hi) const
    {
        const int k = int(part);
        return db(bandPower(out[k], lo, hi) / bandPower(in[k], lo, hi));
    }
};

// \name The table: each program and what its name promises

struct Measured
{
    VSTFactoryBankTest& t;
    std::map<std::string, NoiseResponse> noise;

    const NoiseResponse& pink(const std::string& program)
    {
        auto found = noise.find(program);
        if (found != noise.end())
            return found->second;
        t.choose(program);
        const size_t n = size_t(kRate * 4);
        const Signal x{pinkNoise(n, 1, 0.05), pinkNoise(n, 2, 0.05)};
        const Signal y = t.render(x);
        NoiseResponse r;
        const size_t from = size_t(kRate);
        std::vector<double> mid[2], side[2];
        for (int s = 0; s < 2; ++s)
        {
            const Signal& v = s == 0 ? x : y;
            mid[s].resize(n);
            side[s].resize(n);
            for (size_t k = 0; k < n; ++k)
            {
                mid[s][k] = v[0][k] + v[1][k];
                side[s][k] = v[0][k] - v[1][k];
            }
        }
        r.in[0] = powerSpectrum(x[0], from);
        r.out[0] = powerSpectrum(y[0], from);
        r.in[1] = powerSpectrum(mid[0], from);
        r.out[1] = powerSpectrum(mid[1], from);
        r.in[2] = powerSpectrum(side[0], from);
        r.out[2] = powerSpectrum(side[1], from);
        return noise.emplace(program, std::move(r)).first->second;
    }

    // Steady gain (dB) of a tone at freq and amplitude, both channels alike, over
    // its last half second; the sidechain carries key when given.
    double tone(const std::string& program, double freq, double amplitude,
                const std::vector<double>& key = {})
    {
        t.choose(program);
        const size_t n = size_t(kRate * 2);
        const Signal x(2, sine(n, freq, amplitude));
        const Signal y = t.render(x, key.empty() ? Signal{} : Signal(2, key));
        return db(rms2(y[0], n / 2, n) / rms2(x[0], n / 2, n));
    }

    // Power of harmonics 2 to 6 of a 187.5 Hz tone over its fundamental (dB).
    double harmonics(const std::string& program, double amplitude)
    {
        t.choose(program);
        return harmonicsNow(amplitude);
    }

    double harmonicsNow(double amplitude)
    {
        const size_t n = size_t(kRate * 2);
        const Signal x(2, sine(n, 187.5, amplitude)); // a whole number of FFT bins
        const Signal y = t.render(x);
        const std::vector<double> s = powerSpectrum(y[0], n / 4);
        const double fundamental = bandPower(s, 180, 195);
        double rest = 0.0;
        for (int h = 2; h <= 6; ++h)
            rest += bandPower(s, 187.5 * h - 8, 187.5 * h + 8);
        return db(rest / fundamental);
    }

    // Gain (dB) of drum-like hits at peak amplitude, over the last second.
    double hits(const std::string& program, double amplitude)
    {
        t.choose(program);
        return hitsNow(amplitude);
    }

    double hitsNow(double amplitude)
    {
        const size_t n = size_t(kRate * 3);
        const Signal x(2, drumHits(n, 0.25, 0.06, amplitude, 7));
        const Signal y = t.render(x);
        return db(rms2(y[0], n - size_t(kRate), n) / rms2(x[0], n - size_t(kRate), n));
    }
};

struct PromiseCase
{
    const char* program;
    const char* promise;
    // Measured value, then the bounds it must lie in.
    std::function<double(Measured&)> measure;
    double lo, hi;
};

const double kQuiet = 0.003; // about -50 dBFS
const double kLoud = 0.3;    // about -10 dBFS

// A kick on the sidechain: 60 Hz hits four times a second.
std::vector<double> kickKey()
{
    return drumHits(size_t(kRate * 2), 0.25, 0.08, 0.8, 3);
}

const std::vector<PromiseCase>& promiseCases()
{
    static const std::vector<PromiseCase> cases = {
        {"Default", "flat at 100 Hz", [](Measured& m) { return m.pink("Default").gain(Part::Left, 80, 125); },
         -0.1, 0.1},
        {"Default", "flat at 10 kHz",
         [](Measured& m) { return m.pink("Default").gain(Part::Left, 8000, 12500); }, -0.1, 0.1},
        {"Vocal De-Esser", "quiet sibilance at 7 kHz passes",
         [](Measured& m) { return m.tone("Vocal De-Esser", 7000, kQuiet); }, -1.0, 0.5},
        {"Vocal De-Esser", "loud sibilance at 7 kHz is cut by more than 4 dB",
         [](Measured& m) { return m.tone("Vocal De-Esser", 7000, kLoud); }, -11.0, -4.0},
        {"Vocal De-Esser", "loud voice at 500 Hz is left alone",
         [](Measured& m) { return m.tone("Vocal De-Esser", 500, kLoud); }, -0.5, 0.5},
        {"Kick & Bass Separation", "the bass passes while the kick rests",
         [](Measured& m) { return m.tone("Kick & Bass Separation", 70, 0.1); }, -1.0, 0.5},
        {"Kick & Bass Separation", "the bass ducks by more than 3 dB under the kick",
         [](Measured& m) { return m.tone("Kick & Bass Separation", 70, 0.1, kickKey()); }, -10.0, -3.0},
        {"Mastering Air", "lifts above 10 kHz by 2 dB or more",
         [](Measured& m) { return m.pink("Mastering Air").gain(Part::Left, 10000, 20000); }, 2.0, 6.0},
        {"Mastering Air", "leaves below 1 kHz",
         [](Measured& m) { return m.pink("Mastering Air").gain(Part::Left, 100, 1000); }, -0.3, 0.3},
        {"Low-End Control", "rumble below 20 Hz cut by 6 dB or more",
         [](Measured& m) { return m.pink("Low-End Control").gain(Part::Left, 10, 18); }, -60.0, -6.0},
        {"Low-End Control", "quiet bass at 90 Hz passes",
         [](Measured& m) { return m.tone("Low-End Control", 90, kQuiet); }, -1.5, 0.5},
        {"Low-End Control", "loud bass at 90 Hz held down by 2 dB or more",
         [](Measured& m) { return m.tone("Low-End Control", 90, kLoud); }, -7.0, -2.0},
        {"Mid-Side Widening", "side above 3 kHz raised over the mid by 2.5 dB or more",
         [](Measured& m)
         {
             const NoiseResponse& r = m.pink("Mid-Side Widening");
             return r.gain(Part::Side, 3000, 16000) - r.gain(Part::Mid, 3000, 16000);
         },
         2.5, 6.0},
        {"Mid-Side Widening", "the mid untouched",
         [](Measured& m) { return m.pink("Mid-Side Widening").gain(Part::Mid, 50, 16000); }, -0.3, 0.3},
        {"Mid-Side Widening", "the bass kept mono (side below 60 Hz cut)",
         [](Measured& m) { return m.pink("Mid-Side Widening").gain(Part::Side, 20, 60); }, -40.0, -6.0},
        {"Tube Warmth", "harmonics of a sine", [](Measured& m) { return m.harmonics("Tube Warmth", 0.5); },
         -50.0, -15.0},
        {"Tube Warmth", "a clean sine has none without it",
         [](Measured& m) { return m.harmonics("Default", 0.5); }, -400.0, -100.0},
        {"Saturation Drive", "strong harmonics of a sine",
         [](Measured& m) { return m.harmonics("Saturation Drive", 0.5); }, -30.0, 0.0},
        {"Resonance Tamer", "a loud ring at 2.5 kHz cut by 3 dB or more",
         [](Measured& m) { return m.tone("Resonance Tamer", 2500, kLoud); }, -10.0, -3.0},
        {"Resonance Tamer", "a quiet one passes",
         [](Measured& m) { return m.tone("Resonance Tamer", 2500, kQuiet); }, -1.0, 0.5},
        {"Resonance Tamer", "a loud tone between the rings passes",
         [](Measured& m) { return m.tone("Resonance Tamer", 6000, kLoud); }, -1.0, 0.5},
        {"Telephone", "nothing below 150 Hz",
         [](Measured& m) { return m.pink("Telephone").gain(Part::Left, 40, 150); }, -200.0, -20.0},
        {"Telephone", "nothing above 8 kHz",
         [](Measured& m) { return m.pink("Telephone").gain(Part::Left, 8000, 16000); }, -200.0, -20.0},
        {"Telephone", "the voice band kept",
         [](Measured& m) { return m.pink("Telephone").gain(Part::Left, 1000, 2000); }, 0.0, 6.0},
        {"Low Cut Cleanup", "removes below 50 Hz",
         [](Measured& m) { return m.pink("Low Cut Cleanup").gain(Part::Left, 20, 50); }, -200.0, -12.0},
        {"Low Cut Cleanup", "keeps above 200 Hz",
         [](Measured& m) { return m.pink("Low Cut Cleanup").gain(Part::Left, 200, 16000); }, -0.3, 0.1},
        {"Presence Lift", "lifts 3-5 kHz by 2 dB or more",
         [](Measured& m) { return m.pink("Presence Lift").gain(Part::Left, 3000, 5000); }, 2.0, 4.0},
        {"Presence Lift", "leaves the lows",
         [](Measured& m) { return m.pink("Presence Lift").gain(Part::Left, 50, 400); }, -0.3, 0.3},
        {"Dynamic Mud Cut", "quiet 320 Hz passes",
         [](Measured& m) { return m.tone("Dynamic Mud Cut", 320, kQuiet); }, -1.0, 0.5},
        {"Dynamic Mud Cut", "loud 320 Hz cut by 2 dB or more",
         [](Measured& m) { return m.tone("Dynamic Mud Cut", 320, kLoud); }, -7.0, -2.0},
        {"Linear-Phase Mastering", "peaks near full scale rounded: harmonics of a loud sine",
         [](Measured& m) { return m.harmonics("Linear-Phase Mastering", 0.9); }, -60.0, -20.0},
        {"Linear-Phase Mastering", "a sine at -20 dBFS stays clean",
         [](Measured& m) { return m.harmonics("Linear-Phase Mastering", 0.1); }, -400.0, -80.0},
        {"Linear-Phase Mastering", "loud hits get less gain than quiet ones, by 1 dB or more",
         [](Measured& m)
         { return m.hits("Linear-Phase Mastering", 0.8) - m.hits("Linear-Phase Mastering", 0.01); },
         -12.0, -1.0},
        {"Gentle Glue", "a loud sine stays clean (no saturation)",
         [](Measured& m) { return m.harmonics("Gentle Glue", 0.9); }, -400.0, -60.0},
        {"Gentle Glue", "loud hits get less gain than quiet ones, by 1 dB or more",
         [](Measured& m) { return m.hits("Gentle Glue", 0.8) - m.hits("Gentle Glue", 0.01); }, -12.0, -1.0},
        {"Hum Removal 50 Hz", "50 Hz hum removed",
         [](Measured& m) { return m.tone("Hum Removal 50 Hz", 50, kLoud); }, -200.0, -20.0},
        {"Hum Removal 50 Hz", "its second harmonic removed",
         [](Measured& m) { return m.tone("Hum Removal 50 Hz", 100, kLoud); }, -200.0, -20.0},
        {"Hum Removal 50 Hz", "music between the harmonics kept",
         [](Measured& m) { return m.pink("Hum Removal 50 Hz").gain(Part::Left, 300, 16000); }, -0.3, 0.1},
        {"Bass Boost", "lifts below 80 Hz by 3 dB or more",
         [](Measured& m) { return m.pink("Bass Boost").gain(Part::Left, 30, 80); }, 3.0, 5.0},
        {"Bass Boost", "leaves above 1 kHz",
         [](Measured& m) { return m.pink("Bass Boost").gain(Part::Left, 1000, 16000); }, -0.3, 0.3},
    };
    return cases;
}

TEST_F(VSTFactoryBankTest, EveryProgramDoesWhatItsNameSays)
{
    Measured m{*this, {}};
    std::map<std::string, int> checked;
    for (const PromiseCase& c : promiseCases())
    {
        SCOPED_TRACE(std::string(c.program) + ": " + c.promise);
        ASSERT_GE(programIndex(c.program), 0) << "not in the bank";
        const double v = c.measure(m);
        EXPECT_GE(v, c.lo);
        EXPECT_LE(v, c.hi);
        std::printf("  %-24s %-62s %9.2f\n", c.program, c.promise, v);
        ++checked[c.program];
    }
    // At least 16 programs besides the default, every one checked here (the
    // linear-phase one's phase below too).
    EXPECT_GE(programs.size(), 17u);
    for (const std::string& p : programs)
        EXPECT_GT(checked[p], 0) << p << " has no promise checked";
}

// Linear-phase resampling: the host is told the filters' delay, and the impulse
// response is symmetric about it.
TEST_F(VSTFactoryBankTest, LinearPhaseMasteringReportsLatencyAndHasSymmetricImpulse)
{
    const uint32 before = processor->getLatencySamples();
    choose("Linear-Phase Mastering");
    const uint32 latency = processor->getLatencySamples();
    EXPECT_EQ(latency, 136u);
    EXPECT_LT(before, latency);
    const size_t n = size_t(kRate);
    Signal x(2, std::vector<double>(n));
    const size_t at = n / 2;
    x[0][at] = x[1][at] = 0.01;
    const Signal y = render(x);
    size_t peak = 0;
    for (size_t k = 0; k < n; ++k)
        if (std::fabs(y[0][k]) > std::fabs(y[0][peak]))
            peak = k;
    EXPECT_EQ(peak, at + latency);
    double worst = 0.0;
    for (size_t k = 1; k < 120; ++k)
        worst = std::max(worst, std::fabs(y[0][peak - k] - y[0][peak + k]));
    EXPECT_LT(worst, 1e-3 * std::fabs(y[0][peak])) << "peak " << y[0][peak];
}

// \name The stages' preset lists

// Each entry of a stage's list, chosen by its name through the host's text
// entry, does what its name says: a compressor gives loud hits less gain than
// quiet ones, an expander more; the tube modes add harmonics in the order of
// their names; every saturation entry adds them.
TEST_F(VSTFactoryBankTest, StageListEntriesDoWhatTheirNamesSay)
{
    Measured m{*this, {}};
    choose("Default");
    // Loud hits' gain over quiet ones' (dB); the list backwards, so that "Off" is
    // a change of entry too.
    setText("Compander bypass", "Off");
    std::map<std::string, double> spread;
    for (const char* entry : {"Compressor Soft", "Compressor Hard", "Compressor Heavy", "Expander Soft",
                              "Expander Hard", "Expander Light", "Off"})
    {
        setText("Compander", entry);
        spread[entry] = m.hitsNow(0.8) - m.hitsNow(0.01);
        std::printf("  compander %-18s %8.2f dB\n", entry, spread[entry]);
    }
    EXPECT_NEAR(spread["Off"], 0.0, 0.05);
    for (const char* e : {"Expander Light", "Expander Soft", "Expander Hard"})
    {
        EXPECT_GT(spread[e], 1.0) << e;
    }
    for (const char* e : {"Compressor Soft", "Compressor Hard", "Compressor Heavy"})
    {
        EXPECT_LT(spread[e], -1.0) << e;
    }
    EXPECT_LT(spread["Expander Light"], spread["Expander Soft"]);
    EXPECT_LT(spread["Expander Soft"], spread["Expander Hard"]);
    EXPECT_LT(spread["Compressor Heavy"], spread["Compressor Hard"]);
    EXPECT_LT(spread["Compressor Hard"], spread["Compressor Soft"]);

    // Harmonics of a 0.5 sine (dB below the fundamental).
    setText("Compander bypass", "On");
    setText("Tube", "On");
    std::map<std::string, double> tube;
    for (const char* entry : {"Very Hard", "Hard", "Soft", "Very Soft", "Clean"})
    {
        setText("Tube mode", entry);
        tube[entry] = m.harmonicsNow(0.5);
        std::printf("  tube %-12s %8.2f dB\n", entry, tube[entry]);
    }
    EXPECT_GT(tube["Very Hard"], tube["Hard"] - 0.5);
    EXPECT_GT(tube["Hard"], tube["Soft"] + 3.0);
    EXPECT_GT(tube["Soft"], tube["Very Soft"] + 3.0);
    EXPECT_GT(tube["Very Soft"], tube["Clean"] + 10.0);
    EXPECT_GT(tube["Hard"], -45.0);
    setText("Tube", "Off");

    setText("Saturation", "On");
    setText("Saturation mode", "Global");
    std::map<std::string, double> sat;
    for (const char* entry :
         {"Classic", "Crisp", "Hard", "Magic Dust", "Soft", "Solid", "Tube Subtle", "Tube Edge", "Warm"})
    {
        setText("Saturation preset", entry);
        sat[entry] = m.harmonicsNow(0.5);
        std::printf("  saturation %-12s %8.2f dB\n", entry, sat[entry]);
    }
    for (const char* e : {"Classic", "Crisp", "Hard", "Magic Dust", "Warm"})
    {
        EXPECT_GT(sat[e], -40.0) << e;
    }
    EXPECT_GT(sat["Hard"], sat["Soft"] + 20.0);
    EXPECT_GT(sat["Tube Edge"], sat["Tube Subtle"] + 10.0);
}

// \name The preset choices of the stages, as hosts show them

// Rows of a preset table of the sources, by first cell (the entry's name).
std::vector<std::string> tableNames(const std::string& file)
{
    std::ifstream in(std::string(ZUN_PRESET_TABLES) + "/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::vector<std::string> names;
    std::string line;
    bool header = true;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        if (header)
        {
            header = false;
            continue;
        }
        names.push_back(line.substr(0, line.find(';')));
    }
    return names;
}

TEST_F(VSTFactoryBankTest, StagePresetChoicesShowTheirNames)
{
    const std::pair<const char*, const char*> kChoices[] = {
        {"Compander", "compander-presets.txt"},
        {"Tube mode", "caldrix-presets.txt"},
        {"Saturation preset", "satev-presets.txt"},
    };
    for (const auto& choice : kChoices)
    {
        SCOPED_TRACE(choice.first);
        const std::vector<std::string> names = tableNames(choice.second);
        ParameterInfo found{};
        bool seen = false;
        for (int32 k = 0; k < controller->getParameterCount() && !seen; ++k)
        {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(k, info), kResultOk);
            if (narrow(info.title) == choice.first)
            {
                found = info;
                seen = true;
            }
        }
        ASSERT_TRUE(seen);
        ASSERT_EQ(size_t(found.stepCount) + 1, names.size());
        for (int32 k = 0; k <= found.stepCount; ++k)
        {
            String128 shown{};
            ASSERT_EQ(controller->getParamStringByValue(found.id, double(k) / found.stepCount, shown),
                      kResultOk);
            EXPECT_EQ(narrow(shown), names[size_t(k)]) << k;
        }
    }
}

// Stepping through the programs one by one, as the editor's next and previous
// buttons and a host's program menu do, visits every program in the bank's
// order and shows each one's name.
TEST_F(VSTFactoryBankTest, ProgramsStepInTheBanksOrder)
{
    ASSERT_GE(programs.size(), 17u);
    EXPECT_EQ(programs[0], "Default");
    for (size_t p = 0; p < programs.size(); ++p)
    {
        ASSERT_EQ(controller->setParamNormalized(kProgramId, programNormalized(int(p))), kResultOk);
        String128 shown{};
        ASSERT_EQ(
            controller->getParamStringByValue(kProgramId, controller->getParamNormalized(kProgramId), shown),
            kResultOk);
        EXPECT_EQ(narrow(shown), programs[p]);
    }
}

} // namespace
