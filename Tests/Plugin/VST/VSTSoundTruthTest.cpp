// The product's bundle heard from outside against what a listener takes for
// granted, whatever the settings: the stages keep the signal's sign, a burst of
// huge input leaves no trace once it has passed, a keyed band without a key
// neither cuts nor boosts, and every channel the host gives keeps sounding
// under every factory program; a host parameter acts as its name says; a
// compander preset's gain settles without overshoot and a render starts at no
// change; the factory bank stays under full scale on the demonstration and no
// two programs sound the same. The references are properties of the signal
// (correlation with the input, a fresh instance's output, the input's own
// level), none computed by the product's code. What "right" means for each
// check (kRight) is in TruthTable.h, beside the band responses' tables.
#include "TruthTable.h"
#include "VSTTestHost.h"

#include "CRenderer.h"
#include "FFT/FFT.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;
using namespace truth_table;

namespace
{

constexpr ParamID kProgramId = 999;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;

using Signal = std::vector<std::vector<double>>; // [channel][sample]
using Settings = std::vector<std::pair<const char*, const char*>>;

std::vector<double> sine(size_t n, double freq, double amplitude)
{
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = amplitude * std::sin(2 * kPi * freq * double(k) / kRate);
    return x;
}

// White noise at the rms, from the seed.
std::vector<double> noise(size_t n, uint32_t seed, double rms)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, rms);
    std::vector<double> x(n);
    for (double& v : x)
        v = d(gen);
    return x;
}

double rms(const std::vector<double>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t k = from; k < to; ++k)
        p += x[k] * x[k];
    return std::sqrt(p / double(std::max<size_t>(to - from, 1)));
}

// Normalised correlation of y (delayed by lag) with x over [from, to).
double correlation(const std::vector<double>& x, const std::vector<double>& y, size_t lag, size_t from,
                   size_t to)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t k = from; k + lag < to; ++k)
    {
        xy += x[k] * y[k + lag];
        xx += x[k] * x[k];
        yy += y[k + lag] * y[k + lag];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// One instance of the product's bundle as a host makes it: the main bus in the
// arrangement, a stereo sidechain bus, on or off, 64-bit processing.
class Instance
{
public:
    Instance(IPluginFactory* factory, const PClassInfo& info, HostApplication* host,
             SpeakerArrangement arrangement, bool sidechain)
    {
        void* obj = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        if (component->initialize(host) != kResultOk)
            return;
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        units = Ref<IUnitInfo>(query<IUnitInfo>(component));
        if (!processor || !controller || !units)
            return;
        SpeakerArrangement in[2] = {arrangement, SpeakerArr::kStereo};
        SpeakerArrangement out[1] = {arrangement};
        accepted = processor->setBusArrangements(in, 2, out, 1) == kResultTrue;
        channels = SpeakerArr::getChannelCount(arrangement);
        if (!startProcessing(component, processor.get(), kRate, 4096, sidechain))
            return;
        sidechainOn = sidechain;
        ready = readProgramNames(units.get(), programs);
    }

    ~Instance()
    {
        processor = {};
        controller = {};
        units = {};
        if (component)
        {
            component->setActive(false);
            component->terminate();
            component->release();
        }
    }

    ParamID idOf(const std::string& title)
    {
        ParamID id = kProgramId;
        if (!findParamId(controller.get(), title, id))
            ADD_FAILURE() << "no parameter " << title;
        return id;
    }

    // A host parameter set from the text it shows, as a host's text entry does.
    void set(const Settings& settings, bool settleAfter = true)
    {
        for (const auto& [title, text] : settings)
        {
            ASSERT_TRUE(setFromText(controller.get(), idOf(title), text)) << title << " = " << text;
        }
        if (settleAfter)
            settle();
    }

    // What a host does before it renders: processing stopped and the instance
    // switched off and on again, with the settings it has.
    void restart()
    {
        ASSERT_EQ(processor->setProcessing(false), kResultOk);
        ASSERT_EQ(component->setActive(false), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    // What a host does when its track's channels change: the instance switched
    // off, the buses given the new layout, switched on again.
    void rearrange(SpeakerArrangement arrangement)
    {
        ASSERT_EQ(processor->setProcessing(false), kResultOk);
        ASSERT_EQ(component->setActive(false), kResultOk);
        SpeakerArrangement in[2] = {arrangement, SpeakerArr::kStereo};
        SpeakerArrangement out[1] = {arrangement};
        accepted = processor->setBusArrangements(in, 2, out, 1) == kResultTrue;
        if (accepted)
            channels = SpeakerArr::getChannelCount(arrangement);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    void choose(size_t program)
    {
        ASSERT_EQ(controller->setParamNormalized(kProgramId, double(program) / double(programs.size() - 1)),
                  kResultOk);
        settle();
    }

    // Half a second of silence: the parameters' smoothing and crossfades end.
    void settle() { (void)render(Signal(size_t(channels), std::vector<double>(size_t(kRate / 2)))); }

    // The main input through the instance, the sidechain bus fed with key (silence
    // when empty).
    Signal render(const Signal& in, const Signal& key = {})
    {
        Signal out;
        EXPECT_TRUE(renderWithSidechain(processor.get(), in, key, channels, kBlock, sidechainOn, out));
        return out;
    }

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<IUnitInfo> units;
    std::vector<std::string> programs;
    int channels = 0;
    bool accepted = false;
    bool sidechainOn = false;
    bool ready = false;
};

class VSTSoundTruthTest : public ::testing::Test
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
    }

    void TearDown() override { EXPECT_TRUE(unloadPlugin(nullptr, factory, bundle)); }

    std::unique_ptr<Instance> make(SpeakerArrangement arrangement = SpeakerArr::kStereo,
                                   bool sidechain = true)
    {
        auto i = std::make_unique<Instance>(factory, classInfo, &host, arrangement, sidechain);
        EXPECT_TRUE(i->ready);
        return i;
    }

    HostApplication host;
    std::unique_ptr<LoadedBundle> bundle;
    IPluginFactory* factory = nullptr;
    PClassInfo classInfo{};
};

// \name Polarity

struct PolarityCase
{
    std::string name;
    Settings settings;
};

std::vector<PolarityCase> polarityCases()
{
    std::vector<PolarityCase> cases;
    // The band the band-placed stage works in: the test tone's own region.
    const Settings band = {{"Bands", "1"}, {"B1 Freq", "1000"}};
    for (const char* preset :
         {"Classic", "Crisp", "Hard", "Magic Dust", "Soft", "Solid", "Tube Subtle", "Tube Edge", "Warm"})
        for (const char* placement : {"Band", "Global", "Both"})
        {
            Settings s = band;
            s.insert(s.end(),
                     {{"Saturation", "On"}, {"Saturation mode", placement}, {"Saturation preset", preset}});
            cases.push_back({std::string("saturation ") + preset + " " + placement, s});
            s.push_back({"Saturation drive", "12"});
            cases.push_back({std::string("saturation ") + preset + " " + placement + " +12 dB", s});
        }
    for (const char* mode : {"Very Hard", "Hard", "Soft", "Very Soft", "Clean"})
        cases.push_back({std::string("tube ") + mode, {{"Tube", "On"}, {"Tube mode", mode}}});
    for (const char* preset : {"Compressor Soft", "Compressor Hard", "Compressor Heavy", "Expander Soft",
                               "Expander Hard", "Expander Light"})
        cases.push_back(
            {std::string("compander ") + preset, {{"Compander bypass", "Off"}, {"Compander", preset}}});
    return cases;
}

// Every stage in every mode and preset keeps the sign of the signal: the output
// correlates positively with the input, for a tone at -12 dBFS and for noise.
TEST_F(VSTSoundTruthTest, EveryStageKeepsTheSignalsSign)
{
    const size_t n = size_t(kRate * 1.5);
    const std::pair<const char*, std::vector<double>> signals[] = {
        {"1 kHz at -12 dBFS", sine(n, 1000.0, 0.25)},
        {"noise at -20 dBFS rms", noise(n, 11, 0.1)},
    };
    for (const PolarityCase& c : polarityCases())
    {
        SCOPED_TRACE(c.name);
        auto i = make();
        ASSERT_TRUE(i->ready);
        i->set(c.settings);
        const size_t lag = i->processor->getLatencySamples();
        for (const auto& [what, x] : signals)
        {
            const Signal y = i->render(Signal(2, x));
            const double r = correlation(x, y[0], lag, n / 3, n);
            std::printf("  %-44s %-22s %+6.3f\n", c.name.c_str(), what, r);
            EXPECT_GT(r, kRight.minCorrelation) << what;
        }
    }
}

// Every factory program keeps the sign of each channel too (its routing preset
// included), on a 1 kHz tone that every program passes (band-limiting programs
// leave broadband noise all but uncorrelated at no lag, whatever their sign),
// at -20 dBFS on the left, -26 dBFS on the right so that the side is not empty.
TEST_F(VSTSoundTruthTest, EveryProgramKeepsTheSignalsSign)
{
    const size_t n = size_t(kRate);
    const Signal x = {sine(n, 1000.0, 0.1), sine(n, 1000.0, 0.05)};
    auto i = make();
    ASSERT_TRUE(i->ready);
    for (size_t p = 0; p < i->programs.size(); ++p)
    {
        SCOPED_TRACE(i->programs[p]);
        i->choose(p);
        const size_t lag = i->processor->getLatencySamples();
        const Signal y = i->render(x);
        for (size_t c = 0; c < 2; ++c)
        {
            const double r = correlation(x[c], y[c], lag, n / 3, n);
            if (r <= kRight.minCorrelation + 0.5)
                std::printf("  %-26s channel %zu %+6.3f\n", i->programs[p].c_str(), c, r);
            EXPECT_GT(r, kRight.minCorrelation) << "channel " << c;
        }
    }
}

// \name After a burst

struct BurstCase
{
    const char* preset;
    const char* placement;
    double amplitude;
};

// The RMS window (seconds) of each saturation preset, from the preset table.
double rmsTime(const std::string& preset)
{
    const std::pair<const char*, double> times[] = {
        {"Classic", 0.0186},    {"Crisp", 0.1016},     {"Hard", 0.15996},
        {"Magic Dust", 0.1774}, {"Soft", 0.199},       {"Solid", 0.1324},
        {"Tube Subtle", 0.079}, {"Tube Edge", 0.0298}, {"Warm", 0.0346},
    };
    for (const auto& [name, seconds] : times)
        if (preset == name)
            return seconds;
    ADD_FAILURE() << "no window time for " << preset;
    return 1.0;
}

// After 100 ms of huge finite input the saturation's output is a fresh
// instance's again within the stage's memory of it, and stays so.
TEST_F(VSTSoundTruthTest, SaturationForgetsAHugeBurst)
{
    std::vector<BurstCase> cases;
    for (const char* preset :
         {"Classic", "Crisp", "Hard", "Magic Dust", "Soft", "Solid", "Tube Subtle", "Tube Edge", "Warm"})
        cases.push_back({preset, "Global", 1e10});
    for (double amplitude : {1e10, 1e8, 1e4})
        cases.push_back({"Classic", "Band", amplitude});
    cases.push_back({"Warm", "Global", 1e8});

    const size_t before = size_t(kRate / 2), burst = size_t(kRate / 10), check = size_t(kRate);
    std::mt19937 gen(9);
    for (const BurstCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.preset) + " " + c.placement + " " + std::to_string(c.amplitude));
        const double wait =
            std::max(kRight.burstRecoverySeconds, kRight.burstReleaseTurns * rmsTime(c.preset));
        const size_t n = before + burst + size_t(wait * kRate) + check;
        const std::vector<double> x = noise(n, 5, 0.06);
        std::vector<double> hit = x;
        for (size_t k = before; k < before + burst; ++k)
            hit[k] = (gen() & 1 ? c.amplitude : -c.amplitude);
        const Settings s = {{"Bands", "1"},
                            {"B1 Freq", "1000"},
                            {"Saturation", "On"},
                            {"Saturation mode", c.placement},
                            {"Saturation preset", c.preset}};
        auto fresh = make();
        auto burnt = make();
        ASSERT_TRUE(fresh->ready && burnt->ready);
        fresh->set(s);
        burnt->set(s);
        const Signal a = fresh->render(Signal(2, x));
        const Signal b = burnt->render(Signal(2, hit));
        double worst = 0.0, peak = 0.0, freshPeak = 0.0;
        for (size_t k = n - check; k < n; ++k)
        {
            worst = std::max(worst, std::fabs(a[0][k] - b[0][k]));
            peak = std::max(peak, std::fabs(b[0][k]));
            freshPeak = std::max(freshPeak, std::fabs(a[0][k]));
        }
        std::printf("  %-12s %-7s %8.0e  peak %10.4g (fresh %.4g)  worst difference %.3g\n", c.preset,
                    c.placement, c.amplitude, peak, freshPeak, worst);
        EXPECT_LT(worst, kRight.burstMaxDifference);
    }
}

// \name Keys

struct KeyCase
{
    const char* name;
    SpeakerArrangement arrangement;
    bool bus;
    double key; // amplitude of the key's 1 kHz tone on the sidechain's two channels
};

// A band keyed by the sidechain where no key arrives (the bus off, a silent key,
// a channel the stereo key does not cover) neither cuts nor boosts; a loud key
// still cuts the channels it covers.
TEST_F(VSTSoundTruthTest, AKeyedBandWithoutAKeyLeavesTheSignal)
{
    const KeyCase cases[] = {
        {"stereo, bus off", SpeakerArr::kStereo, false, 0.0},
        {"stereo, silent key", SpeakerArr::kStereo, true, 0.0},
        {"stereo, loud key", SpeakerArr::kStereo, true, 0.5},
        {"5.1, bus off", SpeakerArr::k51, false, 0.0},
        {"5.1, silent key", SpeakerArr::k51, true, 0.0},
        {"5.1, loud key", SpeakerArr::k51, true, 0.5},
        {"quad, loud key", SpeakerArr::k40Music, true, 0.5},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto i = make(c.arrangement, c.bus);
        ASSERT_TRUE(i->ready);
        ASSERT_TRUE(i->accepted);
        i->set({{"Bands", "1"},
                {"B1 Freq", "1000"},
                {"B1 Dyn", "-12"},
                {"B1 Threshold", "-30"},
                {"B1 Sidechain", "On"}});
        const size_t n = size_t(kRate * 1.5);
        const double amplitude = 0.5;
        const Signal x(size_t(i->channels), sine(n, 1000.0, amplitude));
        const Signal y = i->render(x, Signal(2, sine(n, 1000.0, c.key)));
        for (int ch = 0; ch < i->channels; ++ch)
        {
            const double gain = 20 * std::log10(rms(y[size_t(ch)], n / 2, n) / rms(x[size_t(ch)], n / 2, n));
            std::printf("  %-18s channel %d %+7.2f dB\n", c.name, ch, gain);
            const bool keyed = c.bus && c.key > 0 && ch < 2;
            if (keyed)
            {
                EXPECT_LT(gain, -kRight.presentKeyCutDb) << ch;
            }
            else
            {
                EXPECT_NEAR(gain, 0.0, kRight.absentKeyDb) << ch;
            }
        }
    }
}

// \name Channels

// Every factory program on every layout the plug-in accepts keeps every channel
// the host gave it sounding: noise in on each channel, each output carries a
// level no lower than kRight.minChannelDb under its input's.
TEST_F(VSTSoundTruthTest, EveryProgramKeepsEveryChannelSounding)
{
    const std::pair<const char*, SpeakerArrangement> layouts[] = {
        {"mono", SpeakerArr::kMono}, {"stereo", SpeakerArr::kStereo}, {"quad", SpeakerArr::k40Music},
        {"5.1", SpeakerArr::k51},    {"7.1", SpeakerArr::k71Cine},
    };
    int tried = 0;
    for (const auto& [layout, arrangement] : layouts)
    {
        SCOPED_TRACE(layout);
        auto i = make(arrangement, true);
        ASSERT_TRUE(i->ready);
        if (!i->accepted)
            continue;
        ++tried;
        const size_t n = size_t(kRate);
        Signal x;
        for (int c = 0; c < i->channels; ++c)
            x.push_back(noise(n, uint32_t(20 + c), 0.05));
        for (size_t p = 0; p < i->programs.size(); ++p)
        {
            SCOPED_TRACE(i->programs[p]);
            i->choose(p);
            const Signal y = i->render(x);
            for (int c = 0; c < i->channels; ++c)
            {
                const double level = 20 * std::log10(std::max(rms(y[size_t(c)], n / 2, n), 1e-300) /
                                                     rms(x[size_t(c)], n / 2, n));
                if (level < kRight.minChannelDb)
                    std::printf("  %-6s %-26s channel %d %8.1f dB\n", layout, i->programs[p].c_str(), c,
                                level);
                EXPECT_GE(level, kRight.minChannelDb) << "channel " << c;
            }
        }
    }
    EXPECT_GE(tried, 4);
}

// A program chosen on a stereo track keeps sounding on every channel when the
// host later gives the track more channels (its routing names two of them).
TEST_F(VSTSoundTruthTest, AProgramKeepsEveryChannelSoundingWhenTheLayoutGrows)
{
    const std::pair<const char*, SpeakerArrangement> layouts[] = {
        {"quad", SpeakerArr::k40Music}, {"5.1", SpeakerArr::k51}, {"7.1", SpeakerArr::k71Cine}};
    int tried = 0;
    for (const auto& [layout, arrangement] : layouts)
    {
        SCOPED_TRACE(layout);
        auto i = make(SpeakerArr::kStereo, true);
        ASSERT_TRUE(i->ready);
        const auto p = std::find(i->programs.begin(), i->programs.end(), "Mid-Side Widening");
        ASSERT_NE(p, i->programs.end());
        i->choose(size_t(p - i->programs.begin()));
        i->rearrange(arrangement);
        if (!i->accepted)
            continue;
        ++tried;
        i->settle();
        const size_t n = size_t(kRate);
        Signal x;
        for (int c = 0; c < i->channels; ++c)
            x.push_back(noise(n, uint32_t(40 + c), 0.05));
        const Signal y = i->render(x);
        for (int c = 0; c < i->channels; ++c)
        {
            const double level =
                20 * std::log10(std::max(rms(y[size_t(c)], n / 2, n), 1e-300) / rms(x[size_t(c)], n / 2, n));
            EXPECT_GE(level, kRight.minChannelDb) << "channel " << c;
        }
    }
    EXPECT_GE(tried, 2);
}

// \name Host parameters that act

// The level of y over x (dB) between from and to.
double gainDb(const std::vector<double>& x, const std::vector<double>& y, size_t from, size_t to)
{
    return 20 * std::log10(std::max(rms(y, from, to), 1e-300) / std::max(rms(x, from, to), 1e-300));
}

// The difference of a and b under the louder of the two (dB) between from and to.
double differenceDb(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to)
{
    double d = 0.0, pa = 0.0, pb = 0.0;
    for (size_t k = from; k < to; ++k)
    {
        d += (a[k] - b[k]) * (a[k] - b[k]);
        pa += a[k] * a[k];
        pb += b[k] * b[k];
    }
    return 10 * std::log10(std::max(d, 1e-300) / std::max({pa, pb, 1e-300}));
}

// The host's bypass under every factory program (its routing preset included:
// mid/side puts the side in a group the host's input has not) and every layout
// the plug-in accepts: each output channel is its own input, delayed by the
// latency the plug-in reports, as a host that compensates it expects.
TEST_F(VSTSoundTruthTest, HostBypassPassesEveryChannelThroughUnderEveryProgram)
{
    const std::pair<const char*, SpeakerArrangement> layouts[] = {
        {"stereo", SpeakerArr::kStereo}, {"mono", SpeakerArr::kMono}, {"5.1", SpeakerArr::k51}};
    int tried = 0;
    for (const auto& [layout, arrangement] : layouts)
    {
        SCOPED_TRACE(layout);
        auto i = make(arrangement, true);
        ASSERT_TRUE(i->ready);
        if (!i->accepted)
            continue;
        ++tried;
        const size_t n = size_t(kRate);
        Signal x;
        for (int c = 0; c < i->channels; ++c)
            x.push_back(noise(n, uint32_t(60 + c), 0.05 * (1.0 + 0.3 * c)));
        for (size_t p = 0; p < i->programs.size(); ++p)
        {
            SCOPED_TRACE(i->programs[p]);
            i->choose(p);
            i->set({{"Bypass", "On"}});
            const size_t lag = size_t(i->processor->getLatencySamples());
            const Signal y = i->render(x);
            for (int c = 0; c < i->channels; ++c)
            {
                const std::vector<double>& in = x[size_t(c)];
                std::vector<double> delayed(n, 0.0);
                for (size_t k = lag; k < n; ++k)
                    delayed[k] = in[k - lag];
                const double error = differenceDb(y[size_t(c)], delayed, n / 2, n);
                EXPECT_LT(error, -80.0) << "channel " << c << ", latency " << lag;
            }
            i->set({{"Bypass", "Off"}});
        }
    }
    EXPECT_GE(tried, 2);
}

// Every host parameter of the tube stage acts: with the stage on, its lowest and
// highest values sound different for some mode and level; one named a makeup
// gain moves the level by its own value in dB.
TEST_F(VSTSoundTruthTest, EveryTubeParameterActsAsItsNameSays)
{
    auto probe = make();
    ASSERT_TRUE(probe->ready);
    std::vector<std::pair<ParamID, std::string>> tube;
    for (int32 k = 0; k < probe->controller->getParameterCount(); ++k)
    {
        ParameterInfo info{};
        ASSERT_EQ(probe->controller->getParameterInfo(k, info), kResultOk);
        const std::string title = narrow(info.title);
        if (title.rfind("Tube ", 0) == 0 && title != "Tube mode")
            tube.emplace_back(info.id, title);
    }
    EXPECT_GE(tube.size(), 8u);
    const size_t n = size_t(kRate / 2);
    for (const auto& entry : tube)
    {
        const ParamID id = entry.first;
        const std::string& title = entry.second;
        SCOPED_TRACE(title);
        double most = -400.0;
        for (const char* mode : {"Very Hard", "Soft", "Clean"})
            for (const double amplitude : {0.05, 0.7})
            {
                const std::vector<double> x = sine(n, 200.0, amplitude);
                auto at = [&](ParamValue v)
                {
                    auto i = make();
                    i->set({{"Tube", "On"}, {"Tube mode", mode}}, false);
                    EXPECT_EQ(i->controller->setParamNormalized(id, v), kResultOk);
                    i->settle();
                    return i->render(Signal(2, x))[0];
                };
                most = std::max(most, differenceDb(at(0.0), at(1.0), n / 2, n));
            }
        std::printf("  %-26s lowest against highest %8.1f dB\n", title.c_str(), most);
        EXPECT_GT(most, kRight.paramActsDb);
        if (title.find("makeup") != std::string::npos)
        {
            const std::vector<double> x = sine(n, 200.0, 0.25);
            for (const char* text : {"-12", "6", "12"})
            {
                auto i = make();
                i->set({{"Tube", "On"}, {"Tube mode", "Soft"}, {title.c_str(), "0"}});
                const double flat = gainDb(x, i->render(Signal(2, x))[0], n / 2, n);
                i->set({{title.c_str(), text}});
                const double moved = gainDb(x, i->render(Signal(2, x))[0], n / 2, n);
                EXPECT_NEAR(moved - flat, std::atof(text), kRight.levelParamDb) << text;
            }
        }
    }
}

// \name Every host parameter acts

// Where a host parameter is heard: its title ('#' for a band's number) and the
// settings under which its lowest and highest values must sound different (the
// first that does is enough). Every parameter the host lists needs a row.
struct ActsRow
{
    const char* title;
    std::vector<std::vector<std::pair<std::string, std::string>>> contexts;
};

const std::vector<ActsRow>& actsRows()
{
    using C = std::vector<std::pair<std::string, std::string>>;
    // A band that is there and lifts its region, and the same band's dynamics
    // cutting while the probe's loud half passes its threshold.
    const C band = {{"Bands", "#"}, {"B# Gain", "6"}};
    const C dynamic = {{"Bands", "#"}, {"B# Dyn", "-12"}, {"B# Threshold", "-40"}};
    // The knee is heard where the level lies within it: the loud half's level in
    // a band at 1 kHz is some 25 dB under full scale.
    const C knee = {{"Bands", "#"}, {"B# Freq", "1000"}, {"B# Dyn", "-12"}, {"B# Threshold", "-30"}};
    const C compander = {{"Compander bypass", "Off"}, {"Compander", "Compressor Soft"}};
    const C expander = {{"Compander bypass", "Off"}, {"Compander", "Expander Soft"}};
    auto tube = [](const char* mode)
    {
        return C{{"Tube", "On"}, {"Tube mode", mode}};
    };
    const std::vector<C> tubes = {tube("Very Hard"), tube("Soft"), tube("Clean")};
    const C saturation = {{"Saturation", "On"}, {"Bands", "1"}};
    static const std::vector<ActsRow> rows = {
        {"Program", {{}}},
        {"Bypass", {{{"Bands", "1"}, {"B1 Gain", "6"}}}},
        {"Output", {{}}},
        {"Input", {{}}},
        {"Bands", {{{"B1 Gain", "6"}}}},
        {"Oversampling", {{{"Bands", "1"}, {"B1 Type", "Lo-pass 12"}, {"B1 Freq", "18000"}}}},
        {"Resampling phase", {{{"Oversampling", "4X"}}}},
        {"B# Freq", {band}},
        {"B# Gain", {band}},
        {"B# BW", {band}},
        {"B# Type", {band}},
        {"B# Solo", {band}},
        {"B# Dyn", {dynamic}},
        {"B# Threshold", {dynamic}},
        {"B# Ratio", {dynamic}},
        {"B# Knee", {knee}},
        {"B# Attack", {dynamic}},
        {"B# Release", {dynamic}},
        {"B# Sidechain", {dynamic}},
        {"Compander", {{{"Compander bypass", "Off"}}}},
        {"Compander bypass", {compander}},
        {"Comp 1 Threshold", {compander, expander}},
        {"Comp 1 Ratio", {compander, expander}},
        {"Comp 1 Knee", {compander, expander}},
        {"Comp 1 Attack", {compander, expander}},
        {"Comp 1 Release", {compander, expander}},
        {"Comp 1 Gain", {compander, expander}},
        {"Comp 1 Inverse", {compander, expander}},
        {"Comp 2 Threshold", {compander, expander}},
        {"Comp 2 Ratio", {compander, expander}},
        {"Comp 2 Knee", {compander, expander}},
        {"Comp 2 Attack", {compander, expander}},
        {"Comp 2 Release", {compander, expander}},
        {"Comp 2 Gain", {compander, expander}},
        {"Comp 2 Inverse", {compander, expander}},
        {"Tube", {{}}},
        {"Tube mode", {{{"Tube", "On"}}}},
        {"Tube ratio A", tubes},
        {"Tube ratio B", tubes},
        {"Tube knee A", tubes},
        {"Tube knee B", tubes},
        {"Tube bias V", tubes},
        {"Tube bias I", tubes},
        {"Tube gain V", tubes},
        {"Tube gain I", tubes},
        {"Tube auto gain point", tubes},
        {"Tube feedback frequency", tubes},
        {"Tube feedback invert", tubes},
        {"Tube makeup gain", tubes},
        {"Saturation", {{}}},
        {"Saturation drive", {saturation}},
        {"Saturation mode", {saturation}},
        {"Saturation preset", {saturation}},
    };
    return rows;
}

// The row of a title, and the band's number where the title is a band's.
const ActsRow* actsRowOf(const std::string& title, std::string& band)
{
    std::string pattern = title;
    band.clear();
    if (title.size() > 2 && title[0] == 'B' && std::isdigit(static_cast<unsigned char>(title[1])))
    {
        const size_t space = title.find(' ');
        if (space != std::string::npos)
        {
            band = title.substr(1, space - 1);
            pattern = "B#" + title.substr(space);
        }
    }
    for (const ActsRow& row : actsRows())
        if (pattern == row.title)
            return &row;
    return nullptr;
}

std::string withBand(const std::string& text, const std::string& band)
{
    std::string out = text;
    for (size_t at = out.find('#'); at != std::string::npos; at = out.find('#', at + band.size()))
        out.replace(at, 1, band);
    return out;
}

// Every parameter a host lists changes the output for some setting: its lowest
// and highest values sound different on noise stepping between -52 and -12 dBFS
// rms every 25 ms (levels under and over the thresholds, and edges for the
// times), with loud noise on the sidechain, under the settings its row names.
// Each value is heard from a restart, so that no history tells them apart.
TEST_F(VSTSoundTruthTest, EveryHostParameterActs)
{
    const size_t n = size_t(kRate / 5), step = size_t(kRate / 40);
    Signal x(2), key(2);
    for (size_t c = 0; c < 2; ++c)
    {
        x[c] = noise(n, uint32_t(30 + c), 0.25);
        for (size_t k = 0; k < n; ++k)
            x[c][k] *= (k / step) % 2 ? 1.0 : 0.01;
        key[c] = noise(n, uint32_t(40 + c), 0.25);
    }
    auto probe = make();
    ASSERT_TRUE(probe->ready);
    struct Listed
    {
        ParamID id;
        std::string title;
        bool program;
    };
    std::vector<Listed> params;
    for (int32 k = 0; k < probe->controller->getParameterCount(); ++k)
    {
        ParameterInfo info{};
        ASSERT_EQ(probe->controller->getParameterInfo(k, info), kResultOk);
        params.push_back({info.id, narrow(info.title), (info.flags & ParameterInfo::kIsProgramChange) != 0});
    }
    probe.reset();
    EXPECT_GT(params.size(), 300u);
    // Instances by their settings, kept while one band's parameters are heard;
    // each parameter is put back as it was after its turn.
    std::map<std::string, std::unique_ptr<Instance>> made;
    std::string lastBand;
    for (const Listed& p : params)
    {
        SCOPED_TRACE(p.title);
        std::string band;
        const ActsRow* row = actsRowOf(p.title, band);
        if (!row)
        {
            ADD_FAILURE() << "no row says where \"" << p.title << "\" is heard";
            continue;
        }
        if (band != lastBand)
            made.clear();
        lastBand = band;
        double most = -400.0;
        for (const auto& context : row->contexts)
        {
            std::vector<std::pair<std::string, std::string>> texts;
            std::string name;
            for (const auto& [param, value] : context)
            {
                texts.emplace_back(withBand(param, band), withBand(value, band));
                name += texts.back().first + "=" + texts.back().second + ";";
            }
            // A program change sets every other parameter: its instance is its own.
            std::unique_ptr<Instance>& i = made[p.program ? std::string("program") : name];
            if (!i || p.program)
            {
                i = make();
                ASSERT_TRUE(i->ready);
                Settings settings;
                for (const auto& [param, value] : texts)
                    settings.emplace_back(param.c_str(), value.c_str());
                i->set(settings, false);
            }
            const ParamValue was = i->controller->getParamNormalized(p.id);
            auto at = [&](ParamValue v)
            {
                EXPECT_EQ(i->controller->setParamNormalized(p.id, v), kResultOk);
                i->restart();
                return i->render(x, key)[0];
            };
            const std::vector<double> lo = at(0.0), hi = at(1.0);
            EXPECT_EQ(i->controller->setParamNormalized(p.id, was), kResultOk);
            most = std::max(most, differenceDb(lo, hi, n / 4, n));
            if (most > kRight.paramActsDb)
                break;
        }
        if (most <= kRight.paramActsDb)
            std::printf("  %-26s lowest against highest %8.1f dB\n", p.title.c_str(), most);
        EXPECT_GT(most, kRight.paramActsDb);
    }
}

// The saturation's drive drives: 12 dB more of it raises the harmonics of a
// tone at -12 dBFS by at least kRight.driveRaisesDistortionDb in every preset,
// over the whole signal or in a band.
TEST_F(VSTSoundTruthTest, SaturationDriveRaisesTheDistortion)
{
    const size_t n = size_t(kRate * 0.75);
    const std::vector<double> x = sine(n, 1000.0, 0.25);
    // Harmonics 2 to 7 over the fundamental (dB), over the last half second:
    // whole periods of the tone, so the DFT at each needs no window.
    auto distortion = [&](const std::vector<double>& y)
    {
        const size_t from = n - size_t(kRate / 2);
        auto power = [&](double f)
        {
            double re = 0.0, im = 0.0;
            for (size_t k = from; k < n; ++k)
            {
                re += y[k] * std::cos(2 * kPi * f * double(k) / kRate);
                im += y[k] * std::sin(2 * kPi * f * double(k) / kRate);
            }
            return re * re + im * im;
        };
        double harmonics = 0.0;
        for (int h = 2; h <= 7; ++h)
            harmonics += power(1000.0 * h);
        return 10 * std::log10(std::max(harmonics, 1e-300) / power(1000.0));
    };
    for (const char* preset :
         {"Classic", "Crisp", "Hard", "Magic Dust", "Soft", "Solid", "Tube Subtle", "Tube Edge", "Warm"})
        for (const char* placement : {"Global", "Band"})
        {
            SCOPED_TRACE(std::string(preset) + " " + placement);
            auto i = make();
            ASSERT_TRUE(i->ready);
            i->set({{"Bands", "1"},
                    {"B1 Freq", "1000"},
                    {"Saturation", "On"},
                    {"Saturation mode", placement},
                    {"Saturation preset", preset}});
            const double plain = distortion(i->render(Signal(2, x))[0]);
            i->set({{"Saturation drive", "12"}});
            const double driven = distortion(i->render(Signal(2, x))[0]);
            std::printf("  %-12s %-7s harmonics %8.1f dB, driven by 12 dB %8.1f dB\n", preset, placement,
                        plain, driven);
            EXPECT_GT(driven - plain, kRight.driveRaisesDistortionDb);
            EXPECT_GT(driven, kRight.drivenDistortionDb);
        }
}

// \name Compander presets

const char* const kCompanderPresets[] = {"Compressor Soft", "Compressor Hard", "Compressor Heavy",
                                         "Expander Soft",   "Expander Hard",   "Expander Light"};

// A 1 kHz tone at -40 dBFS for 1.5 s, then at -6 dBFS for 1.5 s: the gain of
// each whole period after the step goes past the steady gain of the last half
// second by no more than kRight.companderOvershootDb, on the side away from the
// gain before the step.
TEST_F(VSTSoundTruthTest, CompanderPresetsSettleWithoutOvershoot)
{
    const size_t half = size_t(kRate * 1.5), n = 2 * half, period = size_t(kRate / 1000);
    std::vector<double> x = sine(n, 1000.0, std::pow(10.0, -40.0 / 20));
    for (size_t k = half; k < n; ++k)
        x[k] *= std::pow(10.0, 34.0 / 20);
    for (const char* preset : kCompanderPresets)
    {
        SCOPED_TRACE(preset);
        auto i = make();
        ASSERT_TRUE(i->ready);
        i->set({{"Compander bypass", "Off"}, {"Compander", preset}});
        const std::vector<double> y = i->render(Signal(2, x))[0];
        const double before = gainDb(x, y, half - size_t(kRate / 2), half);
        const double steady = gainDb(x, y, n - size_t(kRate / 2), n);
        const double side = steady < before ? -1.0 : 1.0;
        double overshoot = 0.0;
        for (size_t k = half; k + period <= n; k += period)
            overshoot = std::max(overshoot, side * (gainDb(x, y, k, k + period) - steady));
        std::printf("  %-18s quiet %+6.2f dB  loud %+6.2f dB  overshoot %5.2f dB\n", preset, before, steady,
                    overshoot);
        EXPECT_LE(overshoot, kRight.companderOvershootDb);
    }
}

// A render starts at no change: set as a host sets it before a render, the
// compander's gain over the first period of a quiet tone is unity, and over that
// of a loud one no boost.
TEST_F(VSTSoundTruthTest, CompanderRenderStartsAtUnity)
{
    const size_t n = size_t(kRate / 10), period = size_t(kRate / 1000);
    for (const char* preset : kCompanderPresets)
        for (const double level : {-40.0, -6.0})
        {
            SCOPED_TRACE(std::string(preset) + " at " + std::to_string(level));
            auto i = make();
            ASSERT_TRUE(i->ready);
            i->set({{"Compander bypass", "Off"}, {"Compander", preset}}, false);
            i->restart();
            const std::vector<double> x = sine(n, 1000.0, std::pow(10.0, level / 20));
            const std::vector<double> y = i->render(Signal(2, x))[0];
            const double first = gainDb(x, y, 0, period);
            std::printf("  %-18s %+4.0f dBFS  first period %+6.2f dB\n", preset, level, first);
            EXPECT_LE(first, kRight.companderStartDb);
            if (level < -20)
            {
                EXPECT_GE(first, -kRight.companderStartDb);
            }
        }
}

// \name The factory bank on the demonstration

std::vector<std::vector<double>> readWave(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<double> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<std::vector<double>> y(size_t(info.channels), std::vector<double>(size_t(info.frames)));
    for (size_t i = 0; i < size_t(info.frames); ++i)
        for (size_t c = 0; c < y.size(); ++c)
            y[c][i] = frames[i * y.size() + c];
    return y;
}

// Third-octave band levels (dB) of x, from 20 Hz to 16 kHz, in frames of 8192
// samples a Hann window wide and half a frame apart, flattened frame by frame.
constexpr int kBandOrder = 13;
constexpr double kBandFloorDb = -100.0;

std::vector<double> bandEdges()
{
    std::vector<double> edges;
    for (double centre = 20.0; centre <= 16000.0; centre *= std::exp2(1.0 / 3))
        edges.push_back(centre * std::exp2(-1.0 / 6));
    edges.push_back(16000.0 * std::exp2(1.0 / 6));
    return edges;
}

std::vector<double> bandLevels(const std::vector<double>& x)
{
    const size_t n = size_t(1) << kBandOrder;
    uint32_t setupBytes = 0, initBytes = 0;
    int32_t workBytes = 0;
    EXPECT_EQ(zun::fftQuerySizes(kBandOrder, zun::kFFTNoScale, 1, &setupBytes, &initBytes, &workBytes),
              zun::kFFTOk);
    std::vector<uint8_t> memory(setupBytes), init(initBytes + 1), work(size_t(workBytes) + 1);
    zun::CRealFFTSetup* setup = nullptr;
    EXPECT_EQ(zun::fftInitSetup(&setup, kBandOrder, zun::kFFTNoScale, 1, memory.data(), init.data()),
              zun::kFFTOk);
    const std::vector<double> edges = bandEdges();
    const size_t bands = edges.size() - 1;
    std::vector<size_t> bandOf(n / 2, bands); // bands: in none
    for (size_t bin = 1; bin < n / 2; ++bin)
    {
        const double f = double(bin) * kRate / double(n);
        for (size_t e = 0; e < bands; ++e)
            if (f >= edges[e] && f < edges[e + 1])
                bandOf[bin] = e;
    }
    std::vector<double> out, frame(n), power(bands + 1);
    for (size_t at = 0; at + n <= x.size(); at += n / 2)
    {
        for (size_t k = 0; k < n; ++k)
            frame[k] = x[at + k] * (0.5 - 0.5 * std::cos(2 * kPi * double(k) / double(n)));
        EXPECT_EQ(zun::fftForwardReal(frame.data(), frame.data(), setup, work.data()), zun::kFFTOk);
        std::fill(power.begin(), power.end(), 0.0);
        for (size_t bin = 1; bin < n / 2; ++bin)
            power[bandOf[bin]] += frame[2 * bin] * frame[2 * bin] + frame[2 * bin + 1] * frame[2 * bin + 1];
        for (size_t e = 0; e < bands; ++e)
            out.push_back(
                std::max(10 * std::log10(std::max(power[e], 1e-300) / double(n * n)), kBandFloorDb));
    }
    return out;
}

// How far apart two band-level sets sound: per band, the rms over the frames of
// the level difference, where either is above the floor; the largest band's.
double soundApartDb(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t bands = bandEdges().size() - 1;
    double worst = 0.0;
    for (size_t band = 0; band < bands; ++band)
    {
        double sum = 0.0;
        size_t count = 0;
        for (size_t k = band; k < a.size() && k < b.size(); k += bands)
            if (a[k] > kBandFloorDb || b[k] > kBandFloorDb)
            {
                sum += (a[k] - b[k]) * (a[k] - b[k]);
                ++count;
            }
        if (count > 0)
            worst = std::max(worst, std::sqrt(sum / double(count)));
    }
    return worst;
}

// Every factory program renders the demonstration quorvel-render makes (its own
// generator, offline as the renderer runs) at or under full scale, and no two
// programs give the same output.
TEST_F(VSTSoundTruthTest, FactoryBankOnTheDemoStaysUnderFullScaleAndEveryProgramDiffers)
{
    auto probe = make();
    ASSERT_TRUE(probe->ready);
    const std::vector<std::string> programs = probe->programs;
    probe.reset();
    ASSERT_GE(programs.size(), 17u);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("quorvel-sound-truth-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string input = (dir / "demo-input.wav").string();
    ASSERT_EQ(zun::writeDemoInput(zun::CString(input.c_str()), kRate, 6.0), nullptr);
    const Signal demo = readWave(input);
    ASSERT_EQ(demo.size(), 2u);
    double inPeak = 0.0;
    for (const auto& c : demo)
        for (double v : c)
            inPeak = std::max(inPeak, std::fabs(v));
    std::printf("  demonstration peak %+6.2f dBFS\n", 20 * std::log10(inPeak));

    std::vector<Signal> outputs;
    for (const std::string& program : programs)
    {
        SCOPED_TRACE(program);
        const std::string output = (dir / "out.wav").string();
        const std::string preset = "--preset=" + program;
        const char* argv[] = {"quorvel-render", input.c_str(), output.c_str(),
                              preset.c_str(),   "--float",     "--tail=false"};
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = zun::runRenderer(int(std::size(argv)), argv, ZUN_PRODUCT_BUNDLE, out, err);
        std::fclose(out);
        std::fclose(err);
        ASSERT_EQ(status, zun::kRenderOk);
        outputs.push_back(readWave(output));
        ASSERT_EQ(outputs.back().size(), 2u);
        ASSERT_EQ(outputs.back()[0].size(), demo[0].size());
        double peak = 0.0;
        for (const auto& c : outputs.back())
            for (double v : c)
                peak = std::max(peak, std::fabs(v));
        const double peakDb = 20 * std::log10(std::max(peak, 1e-300));
        std::printf("  %-26s peak %+6.2f dBFS\n", program.c_str(), peakDb);
        EXPECT_LE(peakDb, kRight.demoPeakDbfs);
    }
    const size_t n = demo[0].size();
    for (size_t a = 0; a < outputs.size(); ++a)
        for (size_t b = a + 1; b < outputs.size(); ++b)
        {
            const double d = std::max(differenceDb(outputs[a][0], outputs[b][0], 0, n),
                                      differenceDb(outputs[a][1], outputs[b][1], 0, n));
            if (d < kRight.programsDifferDb + 10)
                std::printf("  %-26s against %-26s %7.1f dB\n", programs[a].c_str(), programs[b].c_str(), d);
            EXPECT_GE(d, kRight.programsDifferDb) << programs[a] << " against " << programs[b];
        }
    // Apart in sound, not only in phase: the band levels of some third-octave
    // band differ by kRight.programsSoundApartDb, as the rms over the frames.
    std::vector<std::vector<std::vector<double>>> levels; // [program][channel] frames x bands
    for (const Signal& y : outputs)
    {
        levels.emplace_back();
        for (const std::vector<double>& c : y)
            levels.back().push_back(bandLevels(c));
    }
    for (size_t a = 0; a < outputs.size(); ++a)
        for (size_t b = a + 1; b < outputs.size(); ++b)
        {
            double apart = 0.0;
            for (size_t c = 0; c < 2; ++c)
                apart = std::max(apart, soundApartDb(levels[a][c], levels[b][c]));
            if (apart < 2 * kRight.programsSoundApartDb)
                std::printf("  %-26s against %-26s band levels apart by %5.2f dB\n", programs[a].c_str(),
                            programs[b].c_str(), apart);
            EXPECT_GE(apart, kRight.programsSoundApartDb) << programs[a] << " against " << programs[b];
        }
    fs::remove_all(dir);
}

} // namespace
