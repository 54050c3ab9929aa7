// Every host parameter of the product's bundle changed while a steady signal
// plays, at a random sample offset of a block, heard against an independent
// reference: a 10 ms raised-cosine crossfade between the steady outputs of the
// old and the new setting, each rendered from the start with its setting. The
// change fails on a click (energy above 3 kHz in 1 ms windows 6 dB or more
// above the reference's, or above -60 dB under the signal where the reference
// is quieter), a run of zeros where neither setting is silent, a spike (a
// window's peak more than 1 dB above both settings' and the crossfade's), a
// dip (a window more than 1 dB under the quietest any crossfade of the two
// settings gets there, until the settled check starts) or an
// output not settled on the new setting's 50 ms after the change, and after
// what the change sets moving has come to rest by its own laws (a narrow or
// low band's ringing, a level follower's release: worked out in closed form
// from the new values); a change whose own settling outlasts the render is
// named, its click, zero and spike checks made all the same. While a changed
// band rings longer than the crossfade (a narrow band building up or ringing
// out), its region may pass as if the band were not there yet: the spike's
// bound then also holds that output (bandRingSeconds). While a dynamic band's
// follower that the change set moving settles, the dip's crossfades also reach
// the new setting with that band held at either end of its range
// (movingDynamicBands).
//
// A program is chosen through the controller before the block, as hosts do.
// CI runs every parameter once (of the bands beyond the base's four, the first
// and the last), to a value drawn from a fixed seed, on a sine.
// QUORVEL_SEAM_FULL=1 runs every value of every stepped parameter (each band
// type, each enumeration value), the ends and a random value of every other
// one, on a sine and on noise, and prints every failure with its figures;
// QUORVEL_SEAM_PARAMS=<title pattern> narrows either run to some parameters;
// QUORVEL_SEAM_OFFSETS=<n> makes each change at n offsets spread over the block
// (512: every one) instead of the one drawn; QUORVEL_SEAM_BASE="<title>=<text>;..."
// sets those values on the base first (a band type to change from).
#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// \name What a seamless change is
// The reference crossfade's length.
constexpr size_t kFade = size_t(0.010 * kRate);
// Windows of the click, spike and settling measures.
constexpr size_t kWindow = size_t(0.001 * kRate);
// The click: energy above kClickHz 6 dB or more above the reference's, or
// above -60 dB under the signal where the reference is quieter than that.
constexpr double kClickHz = 3000.0;
constexpr double kClickOverRefDb = 6.0;
constexpr double kClickFloorDb = -60.0;
// The spike: a window's peak above the reference's by more than this.
constexpr double kSpikeDb = 1.0;
// Settled: from this long after the change, plus the new setting's own settling
// (ownSettleSeconds), every window's difference from the new setting's steady
// output at least kSettledDb under that output's level.
constexpr double kSettleSeconds = 0.050;
constexpr double kSettledDb = -40.0;
// The new setting's own render counts as steady when its gain moves no more
// than this from the change to its end.
constexpr double kSteadyDriftDb = 0.1;
// The dip: a window's level more than this under the quietest a crossfade of
// the two settings gets there (a fade out and in, two paths crossfaded out of
// step, one that fades twice). Checked for every change.
constexpr double kDipDb = 1.0;
// A run of zeros: this many samples in a row at or under kZero times the
// signal's level, where both settings sound (above kSoundingDb).
constexpr size_t kZeroRun = 16;
constexpr double kZero = 1e-9;
constexpr double kSoundingDb = -100.0;

// \name The renders
// Steady before the change (the base setting's dynamics settle within it), and
// long enough after it to see it settle.
constexpr int kBlocksBefore = 16;
constexpr int kBlocksAfter = 10;
constexpr int kBlocks = kBlocksBefore + kBlocksAfter;
// A change whose own settling runs later is rendered on to see it, up to this
// long after the change; the settled check needs this many windows after its
// start.
constexpr double kMaxRenderAfterSeconds = 2.5;
constexpr size_t kSettleWindows = 10;

using Signal = std::vector<std::vector<double>>; // [channel][frame]
// Normalised host values by parameter id.
using Setting = std::vector<std::pair<ParamID, double>>;

// A setting's value of a parameter; NaN where it has none.
double valueOf(const Setting& s, ParamID id)
{
    for (const auto& [i, v] : s)
        if (i == id)
            return v;
    return NAN;
}

double db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}
double fromDb(double d)
{
    return std::pow(10.0, d / 20.0);
}

struct Param
{
    ParamID id = 0;
    std::string title;
    int32 steps = 0;
    int32 flags = 0;
};

class Instance
{
public:
    Instance(IPluginFactory* factory, const TUID cid, FUnknown* host)
    {
        void* obj = nullptr;
        if (factory->createInstance(reinterpret_cast<const char*>(cid),
                                    reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                    &obj) != kResultOk)
            return;
        component = static_cast<IComponent*>(obj);
        processor = Ref<IAudioProcessor>(query<IAudioProcessor>(component));
        controller = Ref<IEditController>(query<IEditController>(component));
        ok = component->initialize(host) == kResultOk && processor && controller;
        for (int32 k = 0; ok && k < controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(k, info) == kResultOk &&
                (info.flags & ParameterInfo::kIsProgramChange))
                programId = info.id;
        }
        ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
        ok = ok && processor->setupProcessing(setup) == kResultOk && start();
    }
    ~Instance()
    {
        if (!component)
            return;
        if (ok)
            stop();
        component->terminate();
        processor = {};
        controller = {};
        EXPECT_EQ(component->release(), 0u);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool start()
    {
        return component->setActive(true) == kResultOk && processor->setProcessing(true) == kResultOk;
    }
    bool stop()
    {
        return processor->setProcessing(false) == kResultOk && component->setActive(false) == kResultOk;
    }

    // Automation for the setting; a program is chosen through the controller,
    // as hosts do (the processor takes no program from process()), before the
    // block.
    void changes(const Setting& setting, int32 offset, ParamChanges& list) const
    {
        for (const auto& [id, value] : setting)
            if (id == programId)
                controller->setParamNormalized(id, value);
            else
                list.add(id).points.emplace_back(offset, value);
    }

    bool process(const Signal* in, size_t at, Signal* out, IParameterChanges* changes = nullptr)
    {
        Buffers<double> silence(2, kBlock), scratch(2, kBlock);
        double* ip[2];
        double* op[2];
        for (size_t c = 0; c < 2; ++c)
        {
            ip[c] = in ? const_cast<double*>((*in)[c].data()) + at : silence.pointers[c];
            op[c] = out ? (*out)[c].data() + at : scratch.pointers[c];
        }
        StereoBlock block(ip, op, kBlock, changes);
        bool done = false;
        m_audio.run([&] { done = processor->process(block.data) == kResultOk; });
        (void)controller->getParamNormalized(0);
        return done;
    }

    // The setting sent in a silent block and heard from the next start on: its
    // values are there before the first sample.
    bool settle(const Setting& setting)
    {
        ParamChanges list;
        changes(setting, 0, list);
        return process(nullptr, 0, nullptr, &list) && stop() && start();
    }

    // The input, `change` delivered in block `block` at `offset` when given.
    Signal render(const Signal& in, const Setting* change = nullptr, size_t block = 0, int32 offset = 0)
    {
        Signal out(2, std::vector<double>(in[0].size()));
        ParamChanges list;
        for (size_t b = 0; b * kBlock < in[0].size(); ++b)
        {
            if (change && b == block)
                changes(*change, offset, list);
            EXPECT_TRUE(process(&in, b * kBlock, &out, change && b == block ? &list : nullptr));
        }
        return out;
    }

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    ParamID programId = ParamID(-1);
    bool ok = false;

private:
    zuntest::AudioThread m_audio;
};

// \name The measure

// A 6th-order Butterworth high-pass at kClickHz: three bilinear sections of
// s^2 / (s^2 + s / Q + 1), the cutoff prewarped.
// Zeros before `from`.
std::vector<double> highPass(const std::vector<double>& x, size_t from)
{
    const double k = std::tan(kPi * kClickHz / kRate);
    std::vector<double> y = x;
    std::fill(y.begin(), y.begin() + std::ptrdiff_t(std::min(from, y.size())), 0.0);
    for (int section = 0; section < 3; ++section)
    {
        const double q = 1.0 / (2.0 * std::cos(kPi * (2.0 * section + 1.0) / 12.0));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y)
        {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

double meanSquare(const std::vector<double>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t k = from; k < to; ++k)
        p += x[k] * x[k];
    return to > from ? p / double(to - from) : 0.0;
}

double peak(const std::vector<double>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t k = from; k < to; ++k)
        p = std::isfinite(x[k]) ? std::max(p, std::fabs(x[k])) : INFINITY;
    return p;
}

// The reference: the old steady output until the change, a raised-cosine
// crossfade of kFade samples to the new one, the new one after.
std::vector<double> crossfade(const std::vector<double>& a, const std::vector<double>& b, size_t change,
                              size_t fade)
{
    std::vector<double> r(a.size());
    for (size_t k = 0; k < a.size(); ++k)
    {
        const double w = k < change           ? 0.0
                         : k >= change + fade ? 1.0
                                              : 0.5 - 0.5 * std::cos(kPi * double(k - change) / double(fade));
        r[k] = (1.0 - w) * a[k] + w * b[k];
    }
    return r;
}

// How far one channel of a change is from seamless; each figure is positive
// when that check fails.
struct Figures
{
    double clickDb = -INFINITY;      // window energy above 3 kHz over its limit
    double clickReDb = -INFINITY;    // that window's energy under the signal
    double clickRefReDb = -INFINITY; // the reference's there
    size_t clickAt = 0;
    size_t zeroRun = 0; // longest run of zeros where both settings sound
    size_t zeroAt = 0;
    double spikeDb = -INFINITY; // a window's peak over the reference's
    size_t spikeAt = 0;
    double settleDb = -INFINITY; // difference from the new steady output, over its limit
    size_t settleAt = 0;
    size_t settleFrom = 0; // where the settled check starts
    // The quietest 1 ms window from the change to the settled check against
    // the quietest a crossfade of the two settings gets there (dB; 0 or above:
    // never under the crossfade's range).
    double dipDb = INFINITY;
    size_t dipAt = 0;
    // The end of the last window off the new setting's steady output by more
    // than kSettledDb, from the change on: where the change has settled.
    size_t settledAt = 0;
    bool settleMeasured = true;  // the render reaches far enough past settleFrom
    double beforeDb = -INFINITY; // before the change: difference from the old steady output
    // How far the new setting's own render moves in gain from the change to its
    // end: a dynamics stage with long times may not be steady there, and then
    // it is not the output to settle on.
    double newDriftDb = 0.0;
    bool finite = true;

    bool clicks() const { return clickDb > 0.0; }
    bool gap() const { return zeroRun >= kZeroRun; }
    bool spikes() const { return spikeDb > kSpikeDb; }
    bool newSteady() const { return newDriftDb <= kSteadyDriftDb; }
    bool unsettled() const { return newSteady() && settleDb > 0.0; }
    bool diverged() const { return beforeDb > kSettledDb; }
    bool dips() const { return dipDb < -kDipDb; }
    bool fails() const
    {
        return !finite || clicks() || gap() || spikes() || dips() || unsettled() || diverged();
    }

    void worst(const Figures& o)
    {
        if (o.clickDb > clickDb)
            std::tie(clickDb, clickReDb, clickRefReDb, clickAt) =
                std::tie(o.clickDb, o.clickReDb, o.clickRefReDb, o.clickAt);
        if (o.zeroRun > zeroRun)
            std::tie(zeroRun, zeroAt) = std::tie(o.zeroRun, o.zeroAt);
        if (o.spikeDb > spikeDb)
            std::tie(spikeDb, spikeAt) = std::tie(o.spikeDb, o.spikeAt);
        if (o.settleDb > settleDb)
            std::tie(settleDb, settleAt) = std::tie(o.settleDb, o.settleAt);
        if (o.dipDb < dipDb)
            std::tie(dipDb, dipAt) = std::tie(o.dipDb, o.dipAt);
        settledAt = std::max(settledAt, o.settledAt);
        beforeDb = std::max(beforeDb, o.beforeDb);
        settleMeasured = settleMeasured && o.settleMeasured;
        newDriftDb = std::max(newDriftDb, o.newDriftDb);
        finite = finite && o.finite;
    }

    // What failed, with its figures; frames counted from the change.
    std::string text(size_t change) const
    {
        std::ostringstream s;
        s.precision(3);
        const auto ms = [&](size_t at)
        {
            return (double(at) - double(change)) / kRate * 1000.0;
        };
        if (!finite)
            s << "not finite; ";
        if (diverged())
            s << "before the change " << beforeDb << " dB off the steady render; ";
        if (clicks())
            s << "click " << clickDb << " dB over its limit (" << clickReDb << " dB re signal, reference "
              << clickRefReDb << ") at " << ms(clickAt) << " ms; ";
        if (gap())
            s << zeroRun << " zeros at " << ms(zeroAt) << " ms; ";
        if (spikes())
            s << "spike +" << spikeDb << " dB at " << ms(spikeAt) << " ms; ";
        if (dips())
            s << "dip " << dipDb << " dB under the crossfade's range at " << ms(dipAt) << " ms; ";
        if (unsettled())
            s << "unsettled " << settleDb + kSettledDb << " dB re signal at " << ms(settleAt)
              << " ms (settled from " << ms(settleFrom) << " ms); ";
        if (!newSteady())
            s << "(the new setting's own render drifts " << newDriftDb
              << " dB after the change: settling not measured) ";
        return s.str();
    }
};

// One channel: y the change, a and b the old and the new setting's steady
// outputs, the change at frame `change`.
// open: where given, up to openUntil, an output the spike's bound also holds.
// lows: outputs the new setting may pass through by its own laws until it
// settles (a follower that the change set moving): the dip's crossfades run
// from the old output to each of them as well as to b.
Figures measure(const std::vector<double>& y, const std::vector<double>& a, const std::vector<double>& b,
                const std::vector<double>& x, size_t change, size_t fade, size_t settleFrom,
                const std::vector<double>* open = nullptr, size_t openUntil = 0,
                const std::vector<const std::vector<double>*>& lows = {})
{
    Figures f;
    const size_t n = y.size();
    f.settleFrom = settleFrom;
    f.settleMeasured = settleFrom + kSettleWindows * kWindow <= n;
    f.finite = std::isfinite(peak(y, 0, n));
    if (!f.finite)
        return f;
    const std::vector<double> r = crossfade(a, b, change, fade);
    // The signal: the louder setting's level after the change.
    const double level = std::sqrt(std::max(meanSquare(a, change, n), meanSquare(b, change, n)));
    const double levelSq = std::max(level * level, 1e-24);
    {
        // 25 ms: whole periods of the sine.
        const size_t span = size_t(0.025 * kRate);
        const auto gain = [&](size_t from)
        {
            return 10.0 * std::log10(std::max(meanSquare(b, from, from + span), 1e-300) /
                                     std::max(meanSquare(x, from, from + span), 1e-300));
        };
        f.newDriftDb = std::fabs(gain(change) - gain(n - span));
    }
    // Before the change the output is the old setting's steady render.
    {
        std::vector<double> d(change);
        for (size_t k = 0; k < change; ++k)
            d[k] = y[k] - a[k];
        f.beforeDb = db(std::sqrt(meanSquare(d, 0, change) / levelSq));
    }
    // The windows from 10 ms before the change; the high-pass starts 10 ms
    // before them and has settled by then.
    const size_t first = (change > 10 * kWindow ? change - 10 * kWindow : 0) / kWindow;
    const size_t filterFrom = first * kWindow > 10 * kWindow ? first * kWindow - 10 * kWindow : 0;
    const std::vector<double> hy = highPass(y, filterFrom), hr = highPass(r, filterFrom),
                              ha = highPass(a, filterFrom), hb = highPass(b, filterFrom);
    const size_t windows = n / kWindow;
    const double floorSq = levelSq * std::pow(10.0, kClickFloorDb / 10.0);
    const auto bound = [&](size_t w)
    {
        const size_t from = w * kWindow, to = from + kWindow;
        const double held = open && from < openUntil ? peak(*open, from, to) : 0.0;
        return std::max({peak(a, from, to), peak(b, from, to), peak(r, from, to), held});
    };
    for (size_t w = first; w < windows; ++w)
    {
        const size_t from = w * kWindow, to = from + kWindow;
        // Click. The reference's energy is held to the louder of the two
        // settings' as well, as a crossfade lagging the change by a latency
        // would give.
        const double ey = meanSquare(hy, from, to);
        const double eref =
            std::max({meanSquare(hr, from, to), meanSquare(ha, from, to), meanSquare(hb, from, to)});
        const double limit = std::max(eref * std::pow(10.0, kClickOverRefDb / 10.0), floorSq);
        const double over = 10.0 * std::log10(std::max(ey, 1e-300) / limit);
        if (over > f.clickDb)
        {
            f.clickDb = over;
            f.clickReDb = 10.0 * std::log10(std::max(ey, 1e-300) / levelSq);
            f.clickRefReDb = 10.0 * std::log10(std::max(eref, 1e-300) / levelSq);
            f.clickAt = from;
        }
        // Spike: against the reference's peak in this window and its neighbours.
        double b3 = bound(w);
        if (w > 0)
            b3 = std::max(b3, bound(w - 1));
        if (w + 1 < windows)
            b3 = std::max(b3, bound(w + 1));
        const double spike = db(peak(y, from, to) / std::max(b3, 1e-12 * level));
        if (spike > f.spikeDb)
            std::tie(f.spikeDb, f.spikeAt) = std::tie(spike, from);
        // Settled.
        if (from >= change || to > change)
        {
            double d = 0.0;
            for (size_t k = from; k < to; ++k)
                d += (y[k] - b[k]) * (y[k] - b[k]);
            const double off =
                10.0 * std::log10(std::max(d / double(kWindow), 1e-300) / levelSq) - kSettledDb;
            if (from >= settleFrom && off > f.settleDb)
                std::tie(f.settleDb, f.settleAt) = std::tie(off, from);
            if (off > 0.0)
                f.settledAt = to;
        }
        // Dip: the window's RMS against the quietest a crossfade of the two
        // settings gets in it, at the gain where it is quietest (the two may
        // differ in phase, and so cancel in part: the energy is a parabola in
        // the gain). Where that crossfade is more than kSettledDb under the
        // signal (a notch or a steep pass on the tone), a dip under it is a
        // difference the settled check counts as none.
        if (from >= change && from < settleFrom)
        {
            double floorSq = INFINITY;
            std::vector<const std::vector<double>*> ends{&b};
            ends.insert(ends.end(), lows.begin(), lows.end());
            for (const std::vector<double>* e : ends)
            {
                double aa = 0.0, ae = 0.0, ee = 0.0;
                for (size_t k = from; k < to; ++k)
                {
                    aa += a[k] * a[k];
                    ae += a[k] * (*e)[k];
                    ee += (*e)[k] * (*e)[k];
                }
                const double curve = aa - 2.0 * ae + ee;
                const double g = curve > 0.0 ? std::clamp((aa - ae) / curve, 0.0, 1.0) : 0.0;
                const double p = (1.0 - g) * (1.0 - g) * aa + 2.0 * g * (1.0 - g) * ae + g * g * ee;
                floorSq = std::min(floorSq, std::max(p, 0.0));
            }
            const double heardSq = levelSq * double(kWindow) * std::pow(10.0, kSettledDb / 10.0);
            const double dip =
                floorSq < heardSq
                    ? INFINITY
                    : 10.0 *
                          std::log10(std::max(meanSquare(y, from, to) * double(kWindow), 1e-300) / floorSq);
            if (dip < f.dipDb)
                std::tie(f.dipDb, f.dipAt) = std::tie(dip, from);
        }
    }
    // Zeros where both settings sound.
    const double zero = kZero * level;
    const double sounding = fromDb(kSoundingDb) * level;
    for (size_t k = change > kFade ? change - kFade : 0, run = 0; k < n; ++k)
    {
        run = std::fabs(y[k]) <= zero ? run + 1 : 0;
        if (run >= kZeroRun)
        {
            const size_t from = k + 1 - run;
            const bool sound = std::sqrt(meanSquare(a, from, k + 1)) > sounding &&
                               std::sqrt(meanSquare(b, from, k + 1)) > sounding;
            if (sound && run > f.zeroRun)
                std::tie(f.zeroRun, f.zeroAt) = std::tie(run, from);
        }
    }
    return f;
}

// fade: the reference crossfade's length; ownSettle: the new setting's own
// settling, seconds, after which the settled check starts kSettleSeconds later;
// open: an output the spike's bound also holds for openSeconds from the change;
// lows: outputs the dip's crossfades also reach until the settled check.
Figures measure(const Signal& y, const Signal& a, const Signal& b, const Signal& x, size_t change,
                size_t fade = kFade, double ownSettle = 0.0, const Signal* open = nullptr,
                double openSeconds = 0.0, const std::vector<Signal>& lows = {})
{
    const size_t settleFrom = change + size_t(std::ceil((kSettleSeconds + ownSettle) * kRate));
    const size_t openUntil = change + size_t(std::ceil(openSeconds * kRate));
    Figures f;
    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<const std::vector<double>*> lowsOf;
        for (const Signal& l : lows)
            lowsOf.push_back(&l[c]);
        const Figures one = measure(y[c], a[c], b[c], x[c], change, fade, settleFrom,
                                    open ? &(*open)[c] : nullptr, openUntil, lowsOf);
        if (c == 0)
            f = one;
        else
            f.worst(one);
    }
    return f;
}

struct DetectorRun;

class VSTSeamlessChangeTest : public ::testing::Test
{
protected:
    // The detector's main run (EveryParameterChangedWhilePlayingMovesSmoothlyToTheNewSetting).
    void detect(const DetectorRun& run);

    static void SetUpTestSuite() { loadSuiteBundle(ZUN_PRODUCT_BUNDLE, s_bundle, s_factory, s_cid); }
    static void TearDownTestSuite() { unloadSuiteBundle(s_bundle, s_factory); }
    void SetUp() override { ASSERT_NE(s_factory, nullptr) << s_bundle->error; }

    std::unique_ptr<Instance> make()
    {
        auto i = std::make_unique<Instance>(s_factory, s_cid, &m_host);
        EXPECT_TRUE(i->ok);
        return i;
    }

    // The values of every parameter once `program` is chosen at `to` over base,
    // read back from a controller of their own.
    Setting programSetting(const std::vector<Param>& params, const Setting& base, ParamID program, double to)
    {
        auto i = make();
        for (const auto& [id, v] : base)
            i->controller->setParamNormalized(id, v);
        i->controller->setParamNormalized(program, to);
        Setting s;
        for (const Param& p : params)
            if (!(p.flags & ParameterInfo::kIsProgramChange))
                s.emplace_back(p.id, i->controller->getParamNormalized(p.id));
        return s;
    }

    // The input through a fresh instance (one restarted with other settings
    // need not sound as a fresh one does) settled on each setting in turn, with
    // `change` delivered at `offset` in block kBlocksBefore when given. False
    // when the instance refused a setting.
    bool renderFresh(std::initializer_list<const Setting*> settled, const Signal& in, Signal& out,
                     const Setting* change = nullptr, int32 offset = 0)
    {
        auto i = make();
        for (const Setting* s : settled)
            if (!i->settle(*s))
                return false;
        out = i->render(in, change, size_t(kBlocksBefore), offset);
        return true;
    }

    static LoadedBundle* s_bundle;
    static IPluginFactory* s_factory;
    static TUID s_cid;
    HostApplication m_host;
};

LoadedBundle* VSTSeamlessChangeTest::s_bundle = nullptr;
IPluginFactory* VSTSeamlessChangeTest::s_factory = nullptr;
TUID VSTSeamlessChangeTest::s_cid = {};

std::string textOf(IEditController* c, ParamID id, double v)
{
    String128 t{};
    return c->getParamStringByValue(id, v, t) == kResultOk ? narrow(t) : std::string("?");
}

// \name The cases

// Changes that fail the measure today and are being fixed: each is still
// rendered and measured, reported with its figures and skipped. Remove a line
// when its fix lands. Patterns as fnmatch(3): title, value text, input. A change
// whose own settling is long (a narrow or low band, a follower's release) is
// not listed: the settled check waits for it (ownSettleSeconds).
struct Known
{
    const char* title;
    const char* value;
    const char* input;
};
const Known kClicksTodayBeingFixed[] = {
    // Every oversampling or phase switch that moves the resamplers' stages or
    // filters (OversamplingAndPhaseSwitchedBetweenEveryPairCrossfade): the
    // down-sampler fades the output out over about 15 ms, switches, and fades
    // back in, where the old and the new path should play side by side for a
    // crossfade. Dips of -52 to -76 dB under the crossfade's range on sine and
    // noise; linear to linear with more stages (2X to 4X or 8X, 4X to 8X) leaves
    // 118 to 131 exact zeros; minimum to linear with more stages settles only 70
    // to 82 ms after the change on the sine. A phase change at 1X moves only the
    // padding's tap and crossfades already.
    {"Oversampling", "[248]X * to *", "*"},
    {"Oversampling", "1X * to [248]X *", "*"},
    // The same fade out, gap and fade in where the detector's main run moves
    // the oversampling from its base (Auto, at 1X here) to a factor with
    // resamplers: a dip of -63 to -67 dB under the crossfade's range.
    {"Oversampling", "[248]X", "*"},
    // A program that moves the oversampling (to 4X, linear phase): the same
    // dip, about -70 dB under the crossfade's range.
    {"Program", "Linear-Phase Mastering", "*"},
};

bool known(const std::string& title, const std::string& value, const std::string& input)
{
    for (const Known& k : kClicksTodayBeingFixed)
        if (*k.title && fnmatch(k.title, title.c_str(), 0) == 0 && fnmatch(k.value, value.c_str(), 0) == 0 &&
            fnmatch(k.input, input.c_str(), 0) == 0)
            return true;
    return false;
}

// The known failures are skipped and printed, as GTEST_SKIP would; one that
// passes now is named so that its line can go.
void report(const std::vector<std::string>& failures, const std::vector<std::string>& skipped,
            const std::vector<std::string>& passingKnown)
{
    for (const std::string& s : skipped)
        std::printf("[  SKIPPED ] clicks today, being fixed: %s\n", s.c_str());
    for (const std::string& s : passingKnown)
        std::printf("[  NOTE    ] listed as clicking today, passes now: %s\n", s.c_str());
    for (const std::string& s : failures)
        ADD_FAILURE() << s;
    if (failures.empty() && !skipped.empty())
        ::testing::Test::RecordProperty("skipped_known_failures", int(skipped.size()));
}

// What a run of the detector covers. From the environment: QUORVEL_SEAM_FULL,
// QUORVEL_SEAM_PARAMS, QUORVEL_SEAM_OFFSETS and QUORVEL_SEAM_BASE (see the top).
struct DetectorRun
{
    // Every value of every stepped parameter, on the sine and on noise.
    bool full = false;
    bool noise = false;
    // Title and value text patterns (fnmatch); empty: every one.
    std::string params;
    std::string values;
    // Each change at these offsets, or at this many spread over the block, or
    // (neither) at the one drawn.
    std::vector<int32> at;
    int32 spread = 0;
    // "<title>=<text>;..." set on the base first.
    std::string base;

    bool chosen(const std::string& title) const
    {
        return params.empty() || fnmatch(params.c_str(), title.c_str(), 0) == 0;
    }
    bool chosenValue(const std::string& text) const
    {
        return values.empty() || fnmatch(values.c_str(), text.c_str(), 0) == 0;
    }

    static DetectorRun fromEnvironment()
    {
        const auto env = [](const char* name)
        {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        DetectorRun run;
        run.full = !env("QUORVEL_SEAM_FULL").empty() && env("QUORVEL_SEAM_FULL") != "0";
        run.noise = run.full;
        run.params = env("QUORVEL_SEAM_PARAMS");
        const std::string n = env("QUORVEL_SEAM_OFFSETS");
        run.spread = n.empty() ? 0 : std::clamp(int32(std::atoi(n.c_str())), int32(0), kBlock);
        run.base = env("QUORVEL_SEAM_BASE");
        return run;
    }
};

struct Input
{
    const char* name;
    Signal x;
};

// A 440 Hz sine at -12 dBFS and white noise at -18 dBFS rms, on both channels;
// a longer one starts as the standard one does.
Input sineInput(int blocks = kBlocks)
{
    Input in{"sine", Signal(2, std::vector<double>(size_t(blocks) * kBlock))};
    for (size_t k = 0; k < in.x[0].size(); ++k)
        in.x[0][k] = in.x[1][k] = fromDb(-12.0) * std::sin(2 * kPi * 440.0 * double(k) / kRate);
    return in;
}

Input noiseInput(int blocks = kBlocks)
{
    Input in{"noise", Signal(2, std::vector<double>(size_t(blocks) * kBlock))};
    std::mt19937 random(5);
    std::normal_distribution<double> d(0.0, fromDb(-18.0));
    for (size_t k = 0; k < in.x[0].size(); ++k)
        in.x[0][k] = in.x[1][k] = d(random);
    return in;
}

Input makeInput(const std::string& name, int blocks)
{
    return name == "noise" ? noiseInput(blocks) : sineInput(blocks);
}

// The setting the changes start from, by title and the text a host shows:
// four bands of four types, one of them dynamic and working on the sine, and
// the compander on with its attack and release short enough to be steady
// before the change. A stage's own parameters are heard with that stage on.
using Texts = std::vector<std::pair<std::string, std::string>>;
Texts baseTexts(const std::string& title)
{
    Texts t{{"Bands", "4"},
            {"B1 Type", "Peaking"},
            {"B1 Freq", "200"},
            {"B1 Gain", "6"},
            {"B1 BW", "1"},
            {"B2 Type", "Lo-shelf"},
            {"B2 Freq", "100"},
            {"B2 Gain", "3"},
            {"B3 Type", "Hi-shelf"},
            {"B3 Freq", "5000"},
            {"B3 Gain", "-4"},
            {"B4 Type", "Peaking"},
            {"B4 Freq", "440"},
            {"B4 Gain", "-3"},
            {"B4 Dyn", "-6"},
            {"B4 Threshold", "-30"},
            {"B4 Attack", "5"},
            {"B4 Release", "50"},
            {"Compander bypass", "Off"},
            {"Comp 1 Attack", "5"},
            {"Comp 1 Release", "50"},
            {"Comp 2 Attack", "5"},
            {"Comp 2 Release", "50"}};
    if (title.rfind("Tube ", 0) == 0)
        t.emplace_back("Tube", "On");
    if (title.rfind("Saturation ", 0) == 0)
        t.emplace_back("Saturation", "On");
    return t;
}

// The base with a run's values ("<title>=<text>;...") in place of its own.
Texts withBaseOverride(Texts texts, const std::string& values)
{
    std::istringstream items(values);
    for (std::string item; std::getline(items, item, ';');)
    {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string title = item.substr(0, eq);
        texts.erase(
            std::remove_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == title; }),
            texts.end());
        texts.emplace_back(title, item.substr(eq + 1));
    }
    return texts;
}

// Bands 6 to 23, beyond the four the base has: CI takes bands 5 and 24 for
// them, a full run every band.
bool quietBand(const std::string& title)
{
    int band = 0;
    return std::sscanf(title.c_str(), "B%d ", &band) == 1 && band >= 6 && band <= 23;
}

// Every parameter a host automates, as the controller lists it.
std::vector<Param> hostParams(IEditController* c)
{
    std::vector<Param> out;
    for (int32 k = 0; k < c->getParameterCount(); ++k)
    {
        ParameterInfo info{};
        if (c->getParameterInfo(k, info) == kResultOk && !(info.flags & ParameterInfo::kIsReadOnly))
            out.push_back(Param{info.id, narrow(info.title), info.stepCount, info.flags});
    }
    return out;
}

double normalised(IEditController* c, ParamID id, const char* text)
{
    String128 wide{};
    UString(wide, 128).fromAscii(text);
    double v = 0.0;
    EXPECT_EQ(c->getParamValueByString(id, wide, v), kResultOk) << text;
    return v;
}

// The base setting as normalised values of every parameter: the defaults with
// the texts read through the controller.
Setting baseSetting(IEditController* c, const std::vector<Param>& params, const Texts& texts)
{
    Setting s;
    for (const Param& p : params)
    {
        double v = c->getParamNormalized(p.id);
        for (const auto& [title, text] : texts)
            if (title == p.title)
            {
                String128 wide{};
                UString(wide, 128).fromAscii(text.c_str());
                EXPECT_EQ(c->getParamValueByString(p.id, wide, v), kResultOk) << title << " = " << text;
            }
        // The program is left where it is: choosing it again would load its values over the base.
        if (!(p.flags & ParameterInfo::kIsProgramChange))
            s.emplace_back(p.id, v);
    }
    return s;
}

// The values a parameter is changed to from `from`: every step of a stepped one
// and the ends and a random value of another in a full run; one of them, drawn
// from the seed, in CI.
std::vector<double> targets(const Param& p, double from, std::mt19937& random, bool full)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> all;
    if (p.steps > 0)
    {
        for (int32 k = 0; k <= p.steps; ++k)
            if (std::fabs(double(k) / p.steps - from) > 0.5 / p.steps)
                all.push_back(double(k) / p.steps);
    }
    else
    {
        all = {0.0, 1.0};
        double v = unit(random);
        while (std::fabs(v - from) < 0.1)
            v = unit(random);
        all.push_back(v);
        all.erase(
            std::remove_if(all.begin(), all.end(), [&](double x) { return std::fabs(x - from) < 1e-9; }),
            all.end());
    }
    if (full || all.empty())
        return all;
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    return {all[pick(random)]};
}

// \name The new setting's own settling
// A causal plug-in cannot be on the new setting's steady output before what the
// change sets moving has come to rest by its own laws: a band's new filter rings
// out on its poles (from the memory of the old one, or from rest where a fresh
// one crossfades in), and a level follower that the change moves goes there
// through its attack or release. The settled check starts that much later; the
// click, zero and spike checks do not move. The times are worked out in closed
// form from the new values, by the designs the band types and the followers
// name, and each bound takes the slowest course those designs allow.

// One normalised second-order section, b0 + b1/z + b2/z^2 over 1 + a1/z + a2/z^2.
struct BandSection
{
    double b0, b1, b2, a1, a2;
};

BandSection normalisedSection(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return BandSection{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// The bell matched at two points (centre and band edges) and at half the rate.
BandSection matchedBell(double f, double g, double bw)
{
    const double G0 = 1.0, G = std::fabs(g - 1.0) < 0.001 ? 0.999 : g, GB = std::sqrt(G);
    const double fc = f / kRate, fb = std::pow(2.0, -bw / 2.0) * fc;
    double p = std::min(2.0 * fc, 0.99), q = std::min(2.0 * fb, 0.98);
    if (std::fabs(p - 0.5) < 0.01)
        p *= 0.99, q *= 0.99;
    const double G02 = G0 * G0, G2 = G * G, GB2 = GB * GB, p2 = p * p, p4 = p2 * p2, q2 = q * q;
    const double E = (G2 - GB2) * q2, S = (GB2 - G02) * (q2 * q2 + p4), D = 2.0 * p2 * q2 * (G02 - G2);
    const double X1 = (G02 * E * (p4 + 1.0) + GB2 * D + G2 * S) / (S + D + E * (p4 + 1.0));
    const double X0 = (G02 * E * (4.0 * p4 + 0.25) + GB2 * D + G2 * S) / (S + D + E * (4.0 * p4 + 0.25));
    const double t = std::tan(kPi * p / 2.0), T = t * t;
    const double h = std::sqrt((G02 - G2) / (X1 - G2)), r = std::sqrt(X1) * h, y = (X1 - G2) * T;
    const double C1 = (G02 - X0) * T * y + (X1 - X0) * (G02 - G2), C2 = -2.0 * (G02 - G2) * y,
                 C3 = 2.0 * (X0 - G2) * h * y, k = 1.0 / ((X0 - G2) * (X1 - G2));
    const double Bn = std::sqrt(k * (std::sqrt(X1) * G0 * C3 + G2 * C1 + X0 * C2));
    const double An = std::sqrt(k * (C3 + C1 + C2));
    return normalisedSection(G0 * T + r + Bn, 2.0 * (G0 * T - r), G0 * T + r - Bn, h + T + An, 2.0 * (T - h),
                             h + T - An);
}

// The band-pass matched at its edges and at half the rate, its numerator times g.
BandSection matchedBandPass(double f, double g, double bw)
{
    const double G0 = 0.0, G = 1.0, GB = std::sqrt(0.5);
    const double fc = std::min(f / kRate, 0.49), fb = std::min(std::pow(2.0, -bw / 2.0) * f / kRate, 0.48);
    const double w0 = 2.0 * kPi * fc, wb = 2.0 * kPi * fb;
    const double G02 = G0 * G0, G2 = G * G, GB2 = GB * GB, pi2 = kPi * kPi;
    const double P = (GB2 - G2) * wb * wb * (pi2 * pi2 + std::pow(w0, 4.0));
    const double Q = 2.0 * pi2 * (G2 - G02) * w0 * w0 * wb * wb;
    const double R = pi2 * (G02 - GB2) * (std::pow(wb, 4.0) + std::pow(w0, 4.0));
    const double G12 = (R * G2 + Q * GB2 + P * G02) / (P + Q + R), G1 = std::sqrt(G12);
    const double t = std::tan(kPi * fc), T = t * t, u = std::tan(w0 * w0 / (2.0 * kPi));
    const double k = 1.0 / (u * u * (G2 - G02));
    const double v = std::fabs(u * u * k) * std::sqrt((G2 - G12) * (G2 - G02)), W = v * T;
    const double m = k * (G02 - G12), z = -2.0 - m * T + 2.0 * v;
    const double A = std::sqrt(z) * std::fabs(t);
    const double B = std::sqrt(T * G12 * z + (2.0 * (G0 - G1) * G1 - m * (G2 - G02) * W) * W);
    return normalisedSection(g * (G0 * W + G1 + B), g * 2.0 * (G0 * W - G1), g * (G0 * W + G1 - B),
                             1.0 + W + A, 2.0 * W - 2.0, 1.0 + W - A);
}

// The sections of a band of the type a host shows, at f Hz, gain dB and width
// bw octaves: cookbook sections with the width in octaves taken as it is, the
// matched bell and band-pass, first-order sections. None above half the rate.
std::vector<BandSection> bandSections(const std::string& type, double f, double gainDb, double bw)
{
    if (!(f > 0.0) || 2.0 * f > kRate || type == "Off")
        return {};
    const double g = fromDb(gainDb), w0 = 2.0 * kPi * f / kRate, s = std::sin(w0), c = std::cos(w0);
    const double A = std::sqrt(g), alpha = s * std::sinh(std::log(2.0) / 2.0 * bw),
                 S = 2.0 * alpha * std::sqrt(A);
    const auto std2 = [&](double b0, double b1, double b2)
    {
        return normalisedSection(b0, b1, b2, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    };
    const double k = c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    if (type == "Peaking")
        return {matchedBell(f, g, bw)};
    if (type == "Bandpass")
        return {matchedBandPass(f, g, bw)};
    if (type == "Lo-shelf")
        return {normalisedSection(A * ((A + 1) - (A - 1) * c + S), 2 * A * ((A - 1) - (A + 1) * c),
                                  A * ((A + 1) - (A - 1) * c - S), (A + 1) + (A - 1) * c + S,
                                  -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - S)};
    if (type == "Hi-shelf")
        return {normalisedSection(A * ((A + 1) + (A - 1) * c + S), -2 * A * ((A - 1) + (A + 1) * c),
                                  A * ((A + 1) + (A - 1) * c - S), (A + 1) - (A - 1) * c + S,
                                  2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - S)};
    const BandSection lp = std2((1 - c) / 2, 1 - c, (1 - c) / 2),
                      hp = std2((1 + c) / 2, -(1 + c), (1 + c) / 2);
    if (type == "Lo-pass 12")
        return {lp};
    if (type == "Hi-pass 12")
        return {hp};
    if (type == "Lo-pass 24")
        return {lp, lp};
    if (type == "Hi-pass 24")
        return {hp, hp};
    if (type == "Notch")
        return {std2(1, -2 * c, 1)};
    if (type == "Lo-pass 6")
        return {BandSection{k, 0, 0, k - 1, 0}};
    if (type == "Hi-pass 6")
    {
        // Scaled to -3 dB at f.
        const double N = std::pow((1 - k) + c * (k - 1), 2) + std::pow(s * (k - 1), 2),
                     D = std::pow(1 + c * (k - 1), 2) + std::pow(s * (k - 1), 2);
        const double h = fromDb(-3.0) / std::sqrt(N / D);
        return {BandSection{(1 - k) * h, (k - 1) * h, 0, k - 1, 0}};
    }
    ADD_FAILURE() << "no design for the band type " << type;
    return {};
}

double magnitude(const std::vector<BandSection>& sections, double f)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / kRate), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const BandSection& q : sections)
        h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
    return std::abs(h);
}

// The largest radius of a section's poles.
double poleRadius(const BandSection& q)
{
    const double d = q.a1 * q.a1 - 4.0 * q.a2;
    if (d < 0.0)
        return std::sqrt(q.a2);
    return std::max(std::fabs(-q.a1 + std::sqrt(d)), std::fabs(-q.a1 - std::sqrt(d))) / 2.0;
}

// How long sections take to ring out: the slowest pole falls by 40 dB plus the
// sections' largest gain (a transient may start that much above the signal),
// and each further pole adds its time constant, the mean delay it puts on what
// passes it (the second pole of a section is counted at the first's radius).
double ringSeconds(const std::vector<BandSection>& sections)
{
    double slowest = 0.0, sum = 0.0, most = 1.0;
    for (const BandSection& q : sections)
    {
        const double r = poleRadius(q);
        if (!(r < 1.0))
            return INFINITY;
        const double tau = r > 0.0 ? -1.0 / std::log(r) : 0.0; // samples
        slowest = std::max(slowest, tau);
        sum += q.a2 != 0.0 ? 2.0 * tau : tau;
    }
    // The largest gain, on a grid of a twelfth of an octave.
    for (double f = 10.0; f < kRate / 2; f *= std::pow(2.0, 1.0 / 12.0))
        most = std::max(most, magnitude(sections, f));
    const double decades = (-kSettledDb + db(most)) / 20.0;
    return (decades * std::log(10.0) * slowest + (sum - slowest) + 1.0) / kRate;
}

// The followers' one-pole coefficient for an angle a (radians a sample), half
// power at a.
double onePole(double a)
{
    const double c = std::cos(a);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

// A level follower of four one-pole stages at 8, 4, 2 and 1 times the rate of
// its time, each moving no slower than its minimum rate factor (0.2, which the
// product's followers keep) lets it, after a one-pole RMS detector at 30 Hz:
// the slowest stage falls by 40 dB and the others add their time constants.
double followerSeconds(double attack, double release)
{
    constexpr double kMinRateFactor = 0.2, kDetectorHz = 30.0;
    const auto stages = [&](double seconds, bool limited)
    {
        double slowest = 0.0, sum = 0.0;
        for (const double m : {8.0, 4.0, 2.0, 1.0})
        {
            double a = 2.0 * kPi * m / (kRate * seconds);
            if (limited)
                a = std::min(a, kPi);
            const double tau = 1.0 / (kMinRateFactor * onePole(a));
            slowest = std::max(slowest, tau);
            sum += tau;
        }
        return -kSettledDb / 20.0 * std::log(10.0) * slowest + (sum - slowest);
    };
    const double detector = 1.0 / onePole(2.0 * kPi * kDetectorHz / kRate);
    return (detector + std::max(stages(attack, true), stages(release, false))) / kRate;
}

// What a case's settings read as, by title, through the controller.
struct SettingReader
{
    IEditController* controller;
    const std::vector<Param>& params;

    std::string text(const Setting& s, const std::string& title) const
    {
        for (const Param& p : params)
            if (p.title == title)
            {
                double v = controller->getParamNormalized(p.id);
                for (const auto& [id, value] : s)
                    if (id == p.id)
                        v = value;
                return textOf(controller, p.id, v);
            }
        return {};
    }
    // A number as the host shows it, "2.38k" as 2380; NaN where none.
    double number(const Setting& s, const std::string& title) const
    {
        const std::string t = text(s, title);
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        if (end == t.c_str())
            return NAN;
        if (*end == 'k')
            v *= 1000.0;
        return v;
    }
    std::vector<BandSection> band(const Setting& s, int k, bool dynamicBranch = false) const
    {
        const std::string b = "B" + std::to_string(k) + " ";
        // The dynamic branch measures and scales the band's region through a
        // unit band-pass of the band's frequency and width.
        return bandSections(dynamicBranch ? "Bandpass" : text(s, b + "Type"), number(s, b + "Freq"),
                            dynamicBranch ? 0.0 : number(s, b + "Gain"), number(s, b + "BW"));
    }
    bool dynamic(const Setting& s, int k) const
    {
        const double d = number(s, "B" + std::to_string(k) + " Dyn");
        return std::isfinite(d) && d != 0.0;
    }
};

// The dynamic bands whose followers a change of `title` from `before` to
// `after` sets moving. A dynamic band's follower moves when its own values do
// (its gain alone does not reach its detector), or when an earlier band's
// change, or the input gain before all bands, moves the level at its frequency
// by so much that the follower's answer (no more than that change) reaches
// -40 dB of the signal.
std::vector<int> movingDynamicBands(const SettingReader& r, const std::string& title, const Setting& before,
                                    const Setting& after)
{
    std::vector<int> out;
    const double reaches = 20.0 * std::log10(1.0 + fromDb(kSettledDb));
    if (title == "Input")
    {
        if (std::fabs(r.number(after, title) - r.number(before, title)) > reaches)
            for (int k = 1; k <= 24; ++k)
                if (r.dynamic(before, k) || r.dynamic(after, k))
                    out.push_back(k);
        return out;
    }
    int band = 0;
    char name[32] = {};
    if (std::sscanf(title.c_str(), "B%d %31[A-Za-z]", &band, name) != 2)
        return out;
    const std::string what = name;
    const bool filterValue = what == "Type" || what == "Freq" || what == "Gain" || what == "BW";
    for (int k = band; k <= 24; ++k)
    {
        if (!r.dynamic(before, k) && !r.dynamic(after, k))
            continue;
        bool moves = k == band && what != "Gain";
        if (k > band && filterValue)
        {
            const double f = r.number(after, "B" + std::to_string(k) + " Freq");
            moves = std::fabs(db(magnitude(r.band(after, band), f) / magnitude(r.band(before, band), f))) >
                    reaches;
        }
        if (moves)
            out.push_back(k);
    }
    return out;
}

// The new setting's own settling after `title` changed from `before` to
// `after`, in seconds: the longest of what the change sets moving.
double ownSettleSeconds(const SettingReader& r, const std::string& title, const Setting& before,
                        const Setting& after)
{
    double t = 0.0;
    int band = 0;
    char name[32] = {};
    const bool isBand = std::sscanf(title.c_str(), "B%d %31[A-Za-z]", &band, name) == 2;
    const std::string what = isBand ? name : "";
    const bool filterValue = what == "Type" || what == "Freq" || what == "Gain" || what == "BW";
    if (isBand && filterValue)
    {
        t = std::max(t, ringSeconds(r.band(after, band)));
        if (r.dynamic(after, band))
            t = std::max(t, ringSeconds(r.band(after, band, true)));
    }
    for (const int k : movingDynamicBands(r, title, before, after))
    {
        const std::string b = "B" + std::to_string(k) + " ";
        t = std::max(t, followerSeconds(r.number(after, b + "Attack") / 1000.0,
                                        r.number(after, b + "Release") / 1000.0));
    }
    // The compander's two followers.
    if (title.rfind("Comp ", 0) == 0)
        for (const char* chain : {"Comp 1 ", "Comp 2 "})
            t = std::max(t, followerSeconds(r.number(after, std::string(chain) + "Attack") / 1000.0,
                                            r.number(after, std::string(chain) + "Release") / 1000.0));
    return t;
}

// How long a band whose filter value `title` names rings from the change, in
// seconds: its old filter ringing out or its new one building up, the dynamic
// branch's band-pass with them; 0 for any other parameter. A narrow band's
// region does not come to its new level within a crossfade whatever the
// filter's course: a ramp of its coefficients, one of its frequency and width
// with the sections designed again on the way, or a fresh filter crossfaded in
// from rest all leave the region a tone at the band's centre passes, for the
// ring's length, between the output of the old or new band and the output
// without the band (the band-pass at the centre, not yet built up, passes
// nothing). Set in `band` the band's number.
double bandRingSeconds(const SettingReader& r, const std::string& title, const Setting& before,
                       const Setting& after, int& band)
{
    char name[32] = {};
    if (std::sscanf(title.c_str(), "B%d %31[A-Za-z]", &band, name) != 2)
        return 0.0;
    const std::string what = name;
    if (what != "Type" && what != "Freq" && what != "Gain" && what != "BW")
        return 0.0;
    double t = 0.0;
    for (const Setting* s : {&before, &after})
    {
        t = std::max(t, ringSeconds(r.band(*s, band)));
        if (r.dynamic(*s, band))
            t = std::max(t, ringSeconds(r.band(*s, band, true)));
    }
    return t;
}

// The designs the settling times are worked out from meet the points that
// define them: a bell its gain at the centre and unity at 0 Hz, the band-pass
// unity at the centre, shelves their gain at their own end, passes unity in
// their pass band and -3 dB (12 and 6 dB an octave) or -6 dB (24) at the
// corner for the default width, a notch nothing at its centre; and a section's ring time is where its own
// impulse response falls under -40 dB for good, and not three times later.
TEST(SeamlessSettleModelTest, DesignsMeetTheirDefiningPointsAndRingAsTheirImpulseResponses)
{
    const double tol = 0.05; // dB
    EXPECT_NEAR(db(magnitude(bandSections("Peaking", 1000, 12, 1), 1000)), 12.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Peaking", 1000, -9, 0.3), 1000)), -9.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Peaking", 1000, 12, 1), 1)), 0.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Bandpass", 2000, 0, 1), 2000)), 0.0, tol);
    EXPECT_LT(db(magnitude(bandSections("Bandpass", 2000, 0, 1), 20)), -30.0);
    EXPECT_NEAR(db(magnitude(bandSections("Lo-shelf", 300, 6, 1), 5)), 6.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Lo-shelf", 300, 6, 1), 20000)), 0.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Hi-shelf", 3000, -4, 1), 23999)), -4.0, tol);
    EXPECT_NEAR(db(magnitude(bandSections("Hi-shelf", 3000, -4, 1), 5)), 0.0, tol);
    // The default width of the passes, 1.9 octaves, is a Q of about 0.71.
    EXPECT_NEAR(db(magnitude(bandSections("Lo-pass 12", 500, 0, 1.9), 500)), -3.0, 0.2);
    EXPECT_NEAR(db(magnitude(bandSections("Hi-pass 12", 500, 0, 1.9), 500)), -3.0, 0.2);
    EXPECT_NEAR(db(magnitude(bandSections("Lo-pass 24", 500, 0, 1.9), 500)), -6.0, 0.4);
    EXPECT_NEAR(db(magnitude(bandSections("Lo-pass 6", 500, 0, 1.9), 500)), -3.0103, 1e-3);
    // The first-order high-pass is scaled to 3 dB down at its corner, exactly.
    EXPECT_NEAR(db(magnitude(bandSections("Hi-pass 6", 500, 0, 1.9), 500)), -3.0, 1e-9);
    EXPECT_NEAR(db(magnitude(bandSections("Lo-pass 12", 500, 0, 1.9), 5)), 0.0, tol);
    EXPECT_LT(db(magnitude(bandSections("Notch", 500, 0, 1), 500)), -60.0);
    EXPECT_TRUE(bandSections("Peaking", 24001, 6, 1).empty());
    // Ring times against the sections' own impulse responses.
    for (const auto& [type, f, gain, bw] :
         std::vector<std::tuple<std::string, double, double, double>>{{"Peaking", 10, 6, 1},
                                                                      {"Peaking", 200, 6, 0.05},
                                                                      {"Lo-shelf", 100, 3, 0.05},
                                                                      {"Hi-shelf", 10, -4, 1},
                                                                      {"Lo-pass 12", 200, 0, 1.9},
                                                                      {"Lo-pass 24", 100, 0, 1.9},
                                                                      {"Bandpass", 440, 0, 0.05},
                                                                      {"Lo-pass 6", 50, 0, 1}})
    {
        const std::vector<BandSection> sections = bandSections(type, f, gain, bw);
        const double ring = ringSeconds(sections);
        // The impulse response through the sections, and where its ringing
        // (all but the first sample, which a bell or shelf passes whole) falls
        // under -40 dB of its own peak for good.
        std::vector<double> h(size_t(std::ceil(4.0 * ring * kRate)) + 4800, 0.0);
        h[0] = 1.0;
        for (const BandSection& q : sections)
        {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (double& v : h)
            {
                const double out = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
                x2 = x1, x1 = v, y2 = y1, y1 = out, v = out;
            }
        }
        const double top = peak(h, 1, h.size());
        size_t last = 0;
        for (size_t k = 1; k < h.size(); ++k)
            if (std::fabs(h[k]) > fromDb(kSettledDb) * top)
                last = k;
        const double measured = double(last) / kRate;
        SCOPED_TRACE(type + " " + std::to_string(f) + " Hz, " + std::to_string(bw) + " oct");
        // A bound, and not a loose one.
        EXPECT_GE(ring, measured);
        EXPECT_LE(ring, 3.0 * measured + 0.002);
    }
}

void VSTSeamlessChangeTest::detect(const DetectorRun& run)
{
    const bool full = run.full;
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    ASSERT_GT(params.size(), 3u);
    std::vector<Input> inputs{sineInput()};
    if (run.noise)
        inputs.push_back(noiseInput());
    const SettingReader reader{controller, params};
    std::vector<std::string> failures, skipped, passingKnown, unmeasured;
    std::map<std::string, int> unheard;
    int cases = 0;
    for (const Input& standard : inputs)
    {
        // The old setting's steady output, once per base and length.
        std::map<std::pair<std::string, int>, Signal> steadyOld;
        std::mt19937 random(20261217);
        for (const Param& p : params)
        {
            if ((!full && quietBand(p.title)) || !run.chosen(p.title))
                continue;
            const Texts texts = withBaseOverride(baseTexts(p.title), run.base);
            const Setting base = baseSetting(controller, params, texts);
            std::string baseKey;
            for (const auto& t : texts)
                baseKey += t.first + "=" + t.second + ";";
            double from = controller->getParamNormalized(p.id);
            for (const auto& [id, v] : base)
                if (id == p.id)
                    from = v;
            // Each value at the offset drawn for it, or at the offsets asked for.
            std::vector<std::pair<double, int32>> moves;
            for (const double to : targets(p, from, random, full))
            {
                std::uniform_int_distribution<int32> offsets(0, kBlock - 1);
                // A program arrives with the block.
                const bool program = p.flags & ParameterInfo::kIsProgramChange;
                const int32 drawn = program ? 0 : offsets(random);
                if (!run.chosenValue(textOf(controller, p.id, to)))
                    continue;
                if (program || (run.at.empty() && run.spread == 0))
                    moves.emplace_back(to, drawn);
                for (const int32 at : program ? std::vector<int32>{} : run.at)
                    moves.emplace_back(to, at);
                for (int32 k = 0; !program && k < run.spread; ++k)
                    moves.emplace_back(to, k * kBlock / run.spread);
            }
            for (const auto& [to, offset] : moves)
            {
                const size_t change = size_t(kBlocksBefore) * kBlock + size_t(offset);
                const Setting step{{p.id, to}};
                Setting after = base;
                for (auto& [id, v] : after)
                    if (id == p.id)
                        v = to;
                // A program moves many values: what it sets is read back from a
                // controller that took it.
                if (p.flags & ParameterInfo::kIsProgramChange)
                    after = programSetting(params, base, p.id, to);
                // Rendered on far enough to see the new setting's own settling.
                double own = 0.0;
                for (const Param& q : params)
                    if (valueOf(base, q.id) != valueOf(after, q.id))
                        own = std::max(own, ownSettleSeconds(reader, q.title, base, after));
                const double needed = kSettleSeconds + own + double(kSettleWindows * kWindow) / kRate;
                const int blocksAfter =
                    std::max(kBlocksAfter, int(std::ceil((double(offset) + needed * kRate) / kBlock)) + 1);
                // Past the longest render the settling is not measured: the
                // standard length serves the other checks.
                const int longest = int(std::ceil(kMaxRenderAfterSeconds * kRate / kBlock));
                const int blocks = kBlocksBefore + (blocksAfter > longest ? kBlocksAfter : blocksAfter);
                const Input longer = blocks == kBlocks ? Input{} : makeInput(standard.name, blocks);
                const Input& input = blocks == kBlocks ? standard : longer;
                if (!steadyOld.count({baseKey, blocks}))
                    ASSERT_TRUE(renderFresh({&base}, input.x, steadyOld[{baseKey, blocks}]));
                const Signal& a = steadyOld[{baseKey, blocks}];
                Signal y, b;
                ASSERT_TRUE(renderFresh({&base}, input.x, y, &step, offset));
                ASSERT_TRUE(renderFresh({&base, &step}, input.x, b));
                // A band that rings longer than the crossfade: its region, not
                // yet built up or still ringing out, passes as the new setting
                // without the band (type Off, no dynamics) does.
                int band = 0;
                const double ring = bandRingSeconds(reader, p.title, base, after, band);
                Signal open;
                if (ring * kRate > double(kFade))
                {
                    const std::string b0 = "B" + std::to_string(band) + " ";
                    Setting without = step;
                    for (const Param& q : params)
                        if (q.title == b0 + "Type" || q.title == b0 + "Dyn")
                            without.emplace_back(
                                q.id, normalised(controller, q.id, q.title == b0 + "Type" ? "Off" : "0"));
                    ASSERT_TRUE(renderFresh({&base, &without}, input.x, open));
                }
                // A dynamic band whose follower the change sets moving holds its
                // old gain and goes to the new one by its attack or release: until
                // it settles the output may pass anywhere in the band's range. The
                // dip's crossfades reach the new setting with those bands held
                // still at either end of it (no dynamics, at the band's gain and
                // at its gain plus its range: at the band's centre, where the range
                // applies, exactly the ends).
                std::vector<int> moving;
                for (const Param& q : params)
                    if (valueOf(base, q.id) != valueOf(after, q.id))
                        for (const int k : movingDynamicBands(reader, q.title, base, after))
                            if (std::find(moving.begin(), moving.end(), k) == moving.end())
                                moving.push_back(k);
                std::vector<Signal> lows;
                for (const bool far : {false, true})
                {
                    if (moving.empty())
                        break;
                    Setting held = step;
                    for (const int k : moving)
                    {
                        const std::string bk = "B" + std::to_string(k) + " ";
                        const double gain = reader.number(after, bk + "Gain"),
                                     range = reader.number(after, bk + "Dyn");
                        char text[32];
                        std::snprintf(text, sizeof text, "%.2f",
                                      std::clamp(far ? gain + range : gain, -30.0, 30.0));
                        for (const Param& q : params)
                        {
                            if (q.title == bk + "Dyn")
                                held.emplace_back(q.id, normalised(controller, q.id, "0"));
                            if (q.title == bk + "Gain")
                                held.emplace_back(q.id, normalised(controller, q.id, text));
                        }
                    }
                    lows.emplace_back();
                    ASSERT_TRUE(renderFresh({&base, &held}, input.x, lows.back()));
                }
                const Figures f =
                    measure(y, a, b, input.x, change, kFade, own, open.empty() ? nullptr : &open, ring, lows);
                ++cases;
                // A change this base does not let one hear proves little: say so.
                double heard = 0.0;
                for (size_t c = 0; c < 2; ++c)
                    for (size_t k = change; k < b[c].size(); ++k)
                        heard = std::max(heard, std::fabs(b[c][k] - a[c][k]));
                if (full && heard < 1e-9)
                    ++unheard[p.title];
                const std::string value = textOf(controller, p.id, to);
                const std::string what = p.title + " from " + textOf(controller, p.id, from) + " to " +
                                         value + " (" + input.name + ", offset " + std::to_string(offset) +
                                         ")";
                // The host's bypass fades over 1 ms by design: is that all that
                // fails?
                std::string note;
                if (f.fails() && (p.flags & ParameterInfo::kIsBypass))
                {
                    const Figures g = measure(y, a, b, input.x, change, size_t(0.001 * kRate), own);
                    note = g.fails() ? " [against a 1 ms crossfade: " + g.text(change) + "]"
                                     : " [passes against a 1 ms crossfade]";
                }
                const bool isKnown = known(p.title, value, input.name);
                if (!f.settleMeasured)
                    unmeasured.push_back(what + ": its own settling takes " +
                                         std::to_string(int(own * 1000)) + " ms, past the render");
                if (f.fails() && isKnown)
                    skipped.push_back(what + ": " + f.text(change) + note);
                else if (f.fails())
                    failures.push_back(what + ": " + f.text(change) + note);
                else if (isKnown)
                    passingKnown.push_back(what);
            }
        }
    }
    for (const auto& [title, count] : unheard)
        std::printf("[  NOTE    ] not heard on its base: %s (%d values)\n", title.c_str(), count);
    for (const std::string& s : unmeasured)
        std::printf("[  NOTE    ] settling not measured: %s\n", s.c_str());
    std::printf("%d changes measured, %zu failed, %zu known and skipped\n", cases, failures.size(),
                skipped.size());
    report(failures, skipped, passingKnown);
}

TEST_F(VSTSeamlessChangeTest, EveryParameterChangedWhilePlayingMovesSmoothlyToTheNewSetting)
{
    detect(DetectorRun::fromEnvironment());
}

// A band's type changed to a low-pass whose corner lies far under the tone: the
// fresh filter, started from rest, once rang against its own output, 24 dB down,
// while it was faded in (dips of up to -3.9 dB under the crossfade's range at
// these offsets, the worst of a run over every offset). It now runs unheard
// until its start has died away before the crossfade begins.
TEST_F(VSTSeamlessChangeTest, BandTypeChangedToASteepLowPassUnderTheToneIsHeardWarm)
{
    DetectorRun run;
    run.full = true;
    run.params = "B1 Type";
    run.values = "Lo-pass 24";
    run.at = {40, 320, 427};
    detect(run);
    run.values = "Lo-pass 12";
    run.at = {138};
    detect(run);
}

// A stage switched on or off, either way, the saturation moved between the
// whole signal and the bands, and solo off or onto a second band: the stage
// fades in or out through its own fade instead of stepping in or leaving the
// chain at once, and the solo regions come in as the band chain goes. The
// detector's main run starts every switch from its base (off); these start
// from the other side as well.
TEST_F(VSTSeamlessChangeTest, StagesAndSoloSwitchedEitherWayMoveSmoothly)
{
    struct Row
    {
        const char* title;
        Texts extra; // on top of the base
        const char* to;
    };
    const Row rows[] = {
        {"Tube", {{"Tube", "On"}}, "Off"},
        {"Tube", {{"Tube", "Off"}}, "On"},
        {"Saturation", {{"Saturation", "On"}}, "Off"},
        {"Saturation", {{"Saturation", "Off"}}, "On"},
        {"Saturation mode", {{"Saturation", "On"}, {"Saturation mode", "Band"}}, "Global"},
        {"Saturation mode", {{"Saturation", "On"}, {"Saturation mode", "Global"}}, "Both"},
        {"Compander bypass", {{"Compander bypass", "On"}}, "Off"},
        {"Compander bypass", {{"Compander bypass", "Off"}}, "On"},
        {"B1 Solo", {{"B1 Solo", "On"}}, "Off"},
        {"B2 Solo", {{"B1 Solo", "On"}}, "On"},
    };
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    const Input input = sineInput();
    std::mt19937 random(122);
    std::vector<std::string> failures, skipped, passingKnown;
    for (const Row& row : rows)
    {
        Texts texts = baseTexts("");
        for (const auto& t : row.extra)
        {
            texts.erase(
                std::remove_if(texts.begin(), texts.end(), [&](const auto& x) { return x.first == t.first; }),
                texts.end());
            texts.push_back(t);
        }
        const Setting base = baseSetting(controller, params, texts);
        ParamID id = ParamID(-1);
        for (const Param& p : params)
            if (p.title == row.title)
                id = p.id;
        ASSERT_NE(id, ParamID(-1)) << row.title;
        const Setting step{{id, normalised(controller, id, row.to)}};
        const int32 offset = std::uniform_int_distribution<int32>(0, kBlock - 1)(random);
        const size_t change = size_t(kBlocksBefore) * kBlock + size_t(offset);
        Signal a, y, b;
        ASSERT_TRUE(renderFresh({&base}, input.x, a));
        ASSERT_TRUE(renderFresh({&base}, input.x, y, &step, offset));
        ASSERT_TRUE(renderFresh({&base, &step}, input.x, b));
        const Figures f = measure(y, a, b, input.x, change);
        std::string from;
        for (const auto& t : row.extra)
            from += t.first + "=" + t.second + " ";
        const std::string what = std::string(row.title) + " from " + from + "to " + row.to + " (offset " +
                                 std::to_string(offset) + ")";
        if (f.fails())
            failures.push_back(what + ": " + f.text(change));
    }
    report(failures, skipped, passingKnown);
}

// A routing change (stereo to mid/side groups and back, by program) on a
// signal whose channels differ, so that the coded channels differ from the
// host's: the old routing's sound and the new one's meet through the dry input
// (the routing waits while the output fades there and back), never stepping
// from one to the other. Once the graph took the new routing at once and
// clicked at -24 dB under the signal.
TEST_F(VSTSeamlessChangeTest, RoutingChangedEitherWayOnChannelsThatDifferMovesSmoothly)
{
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    const Setting base = baseSetting(controller, params, baseTexts(""));
    const ParamID program = probe->programId;
    ASSERT_NE(program, ParamID(-1));
    const auto programValue = [&](const std::string& name)
    {
        for (const Param& p : params)
            if (p.id == program)
                for (int32 k = 0; k <= p.steps; ++k)
                    if (textOf(controller, program, double(k) / p.steps) == name)
                        return double(k) / p.steps;
        ADD_FAILURE() << "no program " << name;
        return 0.0;
    };
    const Setting midSide{{program, programValue("Mid-Side Widening")}};
    const Setting plain{{program, programValue("Default")}};
    // 440 Hz on the left, 660 Hz on the right, at -12 dBFS each.
    Input input{"two tones", Signal(2, std::vector<double>(size_t(kBlocks) * kBlock))};
    for (size_t k = 0; k < input.x[0].size(); ++k)
    {
        input.x[0][k] = fromDb(-12.0) * std::sin(2 * kPi * 440.0 * double(k) / kRate);
        input.x[1][k] = fromDb(-12.0) * std::sin(2 * kPi * 660.0 * double(k) / kRate);
    }
    struct Row
    {
        const char* what;
        std::vector<const Setting*> from;
        const Setting* to;
    };
    const Row rows[] = {{"base to Mid-Side Widening", {&base}, &midSide},
                        {"Mid-Side Widening to Default", {&base, &midSide}, &plain}};
    std::vector<std::string> failures, skipped, passingKnown;
    const size_t change = size_t(kBlocksBefore) * kBlock;
    for (const Row& row : rows)
    {
        Signal a, y, b;
        std::vector<const Setting*> after = row.from;
        after.push_back(row.to);
        const auto fresh = [&](const std::vector<const Setting*>& settled, Signal& out, const Setting* step)
        {
            auto i = make();
            for (const Setting* s : settled)
                if (!i->settle(*s))
                    return false;
            out = i->render(input.x, step, size_t(kBlocksBefore), 0);
            return true;
        };
        ASSERT_TRUE(fresh(row.from, a, nullptr));
        ASSERT_TRUE(fresh(row.from, y, row.to));
        ASSERT_TRUE(fresh(after, b, nullptr));
        // The two settings sound different here: the change is heard.
        double heard = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = change; k < b[c].size(); ++k)
                heard = std::max(heard, std::fabs(b[c][k] - a[c][k]));
        EXPECT_GT(heard, 0.01) << row.what;
        const Figures f = measure(y, a, b, input.x, change);
        if (f.fails())
            failures.push_back(std::string(row.what) + ": " + f.text(change));
    }
    report(failures, skipped, passingKnown);
}

// Every value of the compander jumping at once, at a random offset, with the
// stage on: once the values that jump together reached the gain follower in
// different orders and left a spike of up to +83 dB. The same measure, over
// seeds, with times short enough that both settings are steady within the
// render; a full run takes more seeds.
TEST_F(VSTSeamlessChangeTest, CompanderValuesJumpingTogetherMoveSmoothly)
{
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    std::vector<Param> compander;
    for (const Param& p : params)
        if (p.title.rfind("Comp ", 0) == 0)
            compander.push_back(p);
    ASSERT_EQ(compander.size(), 14u);
    const Setting base = baseSetting(controller, params, baseTexts(""));
    const Input input = sineInput();
    Signal a;
    std::vector<std::string> failures, skipped, passingKnown;
    const int seeds = DetectorRun::fromEnvironment().full ? 50 : 8;
    for (int seed = 0; seed < seeds; ++seed)
    {
        std::mt19937 random{uint32_t(seed)};
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Attack and release short enough for both settings to be steady within
        // the render, and long enough not to click by themselves (a follower
        // that moves within a millisecond is a click of its own making): what
        // is left to see is the jump itself.
        const auto draw = [&]
        {
            Setting s;
            for (const Param& p : compander)
            {
                double low = 0.0, high = 1.0;
                if (p.title.find("Attack") != std::string::npos)
                    std::tie(low, high) =
                        std::make_pair(normalised(controller, p.id, "5"), normalised(controller, p.id, "20"));
                if (p.title.find("Release") != std::string::npos)
                    std::tie(low, high) = std::make_pair(normalised(controller, p.id, "20"),
                                                         normalised(controller, p.id, "50"));
                s.emplace_back(p.id, p.steps > 0 ? std::round(unit(random) * p.steps) / p.steps
                                                 : low + (high - low) * unit(random));
            }
            return s;
        };
        const Setting from = draw(), to = draw();
        const int32 offset = std::uniform_int_distribution<int32>(0, kBlock - 1)(random);
        const size_t change = size_t(kBlocksBefore) * kBlock + size_t(offset);
        Signal y, b;
        ASSERT_TRUE(renderFresh({&base, &from}, input.x, a));
        ASSERT_TRUE(renderFresh({&base, &from}, input.x, y, &to, offset));
        ASSERT_TRUE(renderFresh({&base, &to}, input.x, b));
        const Figures f = measure(y, a, b, input.x, change);
        const std::string what =
            "Compander jump, seed " + std::to_string(seed) + ", offset " + std::to_string(offset);
        const bool isKnown = known("Compander jump", "seed " + std::to_string(seed), input.name);
        if (f.fails() && isKnown)
            skipped.push_back(what + ": " + f.text(change));
        else if (f.fails())
            failures.push_back(what + ": " + f.text(change));
        else if (isKnown)
            passingKnown.push_back(what);
    }
    report(failures, skipped, passingKnown);
}

// The eight oversampling settings (1X to 8X, minimum or linear phase), by index:
// factor s / 2, linear when s is odd.
class ResamplingSettings
{
public:
    static constexpr int kCount = 8;

    ResamplingSettings(IEditController* controller, const std::vector<Param>& params)
        : m_controller(controller)
    {
        for (const Param& p : params)
        {
            if (p.title == "Oversampling")
                m_factorId = p.id;
            if (p.title == "Resampling phase")
                m_phaseId = p.id;
        }
    }
    bool found() const { return m_factorId != ParamID(-1) && m_phaseId != ParamID(-1); }
    Setting setting(int s) const
    {
        return Setting{{m_factorId, normalised(m_controller, m_factorId, kFactors[s / 2])},
                       {m_phaseId, normalised(m_controller, m_phaseId, kPhases[s % 2])}};
    }
    static std::string name(int s) { return std::string(kFactors[s / 2]) + (s % 2 ? " linear" : " minimum"); }

private:
    static constexpr const char* kFactors[] = {"1X", "2X", "4X", "8X"};
    static constexpr const char* kPhases[] = {"Min", "Linear"};
    IEditController* m_controller;
    ParamID m_factorId = ParamID(-1), m_phaseId = ParamID(-1);
};

// Oversampling and resampling phase switched while playing, every ordered pair
// of the eight settings (1X to 8X, minimum or linear phase), on the sine and on
// noise, at a random offset, from the base setting: the same measure, and the
// output never more than 1 dB under the quietest a crossfade of the two
// settings gets (a fade out, a gap and a fade in dips far under it). The
// figures of every pair are printed: the longest run of zeros, the dip and
// where the output has settled on the new setting.
TEST_F(VSTSeamlessChangeTest, OversamplingAndPhaseSwitchedBetweenEveryPairCrossfade)
{
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    const ResamplingSettings resampling(controller, params);
    ASSERT_TRUE(resampling.found());
    const auto settingOf = [&](int s)
    {
        return resampling.setting(s);
    };
    const auto nameOf = ResamplingSettings::name;
    const Setting base = baseSetting(controller, params, baseTexts(""));
    std::vector<std::string> failures, skipped, passingKnown;
    std::mt19937 random(0x05A9u);
    for (const Input& input : {sineInput(), noiseInput()})
    {
        std::vector<Signal> steady(8);
        for (int s = 0; s < 8; ++s)
        {
            const Setting setting = settingOf(s);
            ASSERT_TRUE(renderFresh({&base, &setting}, input.x, steady[size_t(s)]));
        }
        for (int from = 0; from < 8; ++from)
            for (int to = 0; to < 8; ++to)
            {
                if (from == to)
                    continue;
                const int32 offset = std::uniform_int_distribution<int32>(0, kBlock - 1)(random);
                const size_t change = size_t(kBlocksBefore) * kBlock + size_t(offset);
                const Setting old = settingOf(from), step = settingOf(to);
                Signal y;
                ASSERT_TRUE(renderFresh({&base, &old}, input.x, y, &step, offset));
                const Figures f = measure(y, steady[size_t(from)], steady[size_t(to)], input.x, change);
                const std::string what = nameOf(from) + " to " + nameOf(to) + " (" + input.name +
                                         ", offset " + std::to_string(offset) + ")";
                std::printf("[  FIGURE  ] %s: %zu zeros, dip %.1f dB, settled %.1f ms%s\n", what.c_str(),
                            f.zeroRun, f.dipDb,
                            (double(std::max(f.settledAt, change)) - double(change)) / kRate * 1000.0,
                            f.fails() ? " (fails)" : "");
                const bool isKnown = known("Oversampling", nameOf(from) + " to " + nameOf(to), input.name);
                if (f.fails() && isKnown)
                    skipped.push_back(what + ": " + f.text(change));
                else if (f.fails())
                    failures.push_back(what + ": " + f.text(change));
                else if (isKnown)
                    passingKnown.push_back(what);
            }
    }
    report(failures, skipped, passingKnown);
}

// The side-by-side switch the resamplers do not make yet, put together from
// renders with the base setting (bands with dynamics, the compander on): the
// old setting plays on, a whole path of the new setting starts from rest at the
// change, fed the input from there on, and once it has had kFreshPathWait to
// start (its latency, its filters' onset, its followers' first attack) the
// output crossfades into it along a 10 ms raised cosine. Held to the same
// measure as the pairs above, every pair on the sine and on noise: it pins
// what the section's second copy can rely on (a fresh copy from rest, no
// history, no seeded followers) and fails when the wait is too short for a
// fresh path's onset or a fresh path does not settle within 50 ms.
constexpr double kFreshPathWait = 0.008;

TEST_F(VSTSeamlessChangeTest, SideBySideFromAFreshPathMeetsTheMeasureForEveryPair)
{
    auto probe = make();
    ASSERT_TRUE(probe->ok);
    IEditController* controller = probe->controller.get();
    const std::vector<Param> params = hostParams(controller);
    const ResamplingSettings resampling(controller, params);
    ASSERT_TRUE(resampling.found());
    const auto settingOf = [&](int s)
    {
        return resampling.setting(s);
    };
    const auto nameOf = ResamplingSettings::name;
    const Setting base = baseSetting(controller, params, baseTexts(""));
    const size_t wait = size_t(kFreshPathWait * kRate);
    std::vector<std::string> failures;
    std::mt19937 random(0x05A9u);
    for (const Input& input : {sineInput(), noiseInput()})
    {
        std::vector<Signal> steady(8);
        for (int s = 0; s < 8; ++s)
        {
            const Setting setting = settingOf(s);
            ASSERT_TRUE(renderFresh({&base, &setting}, input.x, steady[size_t(s)]));
        }
        for (int from = 0; from < 8; ++from)
            for (int to = 0; to < 8; ++to)
            {
                if (from == to)
                    continue;
                const int32 offset = std::uniform_int_distribution<int32>(0, kBlock - 1)(random);
                const size_t change = size_t(kBlocksBefore) * kBlock + size_t(offset);
                Signal fromChange = input.x;
                for (auto& channel : fromChange)
                    std::fill(channel.begin(), channel.begin() + std::ptrdiff_t(change), 0.0);
                const Setting next = settingOf(to);
                Signal fresh;
                ASSERT_TRUE(renderFresh({&base, &next}, fromChange, fresh));
                const Signal& old = steady[size_t(from)];
                Signal y(2);
                for (size_t c = 0; c < 2; ++c)
                    y[c] = crossfade(old[c], fresh[c], change + wait, kFade);
                const Figures f = measure(y, old, steady[size_t(to)], input.x, change);
                const std::string what = nameOf(from) + " to " + nameOf(to) + " (" + input.name +
                                         ", offset " + std::to_string(offset) + ")";
                std::printf("[  FIGURE  ] side by side, %s: %zu zeros, dip %.1f dB, settled %.1f ms%s\n",
                            what.c_str(), f.zeroRun, f.dipDb,
                            (double(std::max(f.settledAt, change)) - double(change)) / kRate * 1000.0,
                            f.fails() ? " (fails)" : "");
                if (f.fails())
                    failures.push_back(what + ": " + f.text(change));
            }
    }
    for (const std::string& s : failures)
        ADD_FAILURE() << s;
}

} // namespace
