// The product side by side with open-source peers, as a user of both meets them:
// Quorvel.vst3 through its VST3 interface (64-bit), the peers' LV2 builds through
// lilv (32-bit, their only format), stereo at 48 kHz in 512-sample blocks (the
// eight bells also in 32-, 64- and 128-sample host blocks), on one
// core (ZUN_BENCH_CPU, else the one the program starts on); ZUN_BENCH_BUNDLE
// names another build of the bundle, to compare builds in alternating runs. Every setting is
// checked by the output's level on a sine before any timing; then the contenders
// run noise in alternating rounds, and each counter is the median over rounds in
// ns per stereo frame. ratio = peer / ours: above 1, ours is cheaper.
// ZUN_BENCH_BASELINE names a second build of the bundle that joins the same
// rounds (counters base_*): on a loaded machine both builds then meet the same
// load, which alternating processes do not.
#include "BundleInstance_p.h"
#include "LV2Peer_p.h"

#include "Core/Streams/CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{

using namespace corebench;

constexpr const char* kPeerEQ = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
constexpr const char* kPeerDyn = "http://lsp-plug.in/plugins/lv2/mb_dyna_processor_stereo";
constexpr int kPeerEQBands = 16;
constexpr double kBellGainDb = 2.0;
constexpr double kBellQ = 1.0;
// Timed blocks per contender and round, and rounds: ZUN_BENCH_ROUNDS (long runs
// for a profiler), else fewer with ZUN_BENCH_QUICK.
constexpr int kRoundBlocks = 40;

int rounds()
{
    if (const char* text = std::getenv("ZUN_BENCH_ROUNDS"))
        return std::max(1, std::atoi(text));
    return std::getenv("ZUN_BENCH_QUICK") ? 5 : 18;
}

void pinToOneCore()
{
    static const bool pinned = []
    {
        const char* text = std::getenv("ZUN_BENCH_CPU");
        const int cpu = text ? std::atoi(text) : sched_getcpu();
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu < 0 ? 0 : cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }();
    (void)pinned;
}

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The bells: 100 (i + 1)^2 Hz while under 20 kHz; beyond eight bands (the
// slope), 100 x 1.25^i Hz keeps 24 bands apart and below Nyquist.
double bellFrequency(int i, int count)
{
    return count <= 8 ? 100.0 * (i + 1) * (i + 1) : 100.0 * std::pow(1.25, i);
}

// Bandwidth in octaves of a bell of quality q.
double octaves(double q)
{
    return 2.0 / std::log(2.0) * std::asinh(1.0 / (2.0 * q));
}

// Elements 0 .. values.size() - 1 of group 0, ending the list there.
void setList(zuntest::ProductInstance& w, const std::string& relative, const std::vector<double>& values)
{
    zun::CAudioParam* p = w.param(relative);
    zun::CAudioParamLock lock(p);
    if (!p->values.isFormatted())
        return;
    zun::CAudioParamChange change;
    change.group = 0;
    change.start = 0;
    change.count = int32_t(values.size());
    change.endsList = true;
    change.valuesPerElement = 1;
    change.dataType = zun::CAudioParamFormat::kNumeric;
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    change.values = values.data();
    zun::CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

struct OursSetting
{
    int bands = 0;
    bool dynamic = false;
    int oversampling = 1; // "Auto;1X;2X;4X;8X": 1, 2, 4 or 8
    bool linearPhase = false;
};

// Ours through the bundle, set up from an in-process instance's saved state.
class Ours
{
public:
    // frames: the host's block (a divisor of kBlock), which block() runs kBlock
    // samples in.
    explicit Ours(const OursSetting& s, const char* bundlePath = nullptr, int frames = kBlock)
    {
        m_host.frames = frames;
        if (!zuntest::productSharedErrors().empty())
        {
            error = zuntest::productSharedErrors();
            return;
        }
        std::vector<char> state = makeState(s);
        if (!error.empty())
            return;
        const char* bundle = bundlePath ? bundlePath : std::getenv("ZUN_BENCH_BUNDLE");
        m_plugin = std::make_unique<BundleInstance>(bundle ? bundle : ZUN_PRODUCT_BUNDLE);
        if (m_plugin->error.empty())
            (void)m_plugin->start(std::move(state), frames);
        if (!m_plugin->error.empty())
        {
            error = "Quorvel.vst3: " + m_plugin->error;
            return;
        }
    }

    void setInput(const std::vector<std::vector<double>>& in) { m_host.setInput(in); }
    void block() { (void)m_host.run(m_plugin->processor); }
    const std::vector<std::vector<double>>& output() const { return m_host.output.samples; }

    std::string error;

private:
    std::vector<char> makeState(const OursSetting& s)
    {
        zuntest::ProductInstance w;
        if ((error = w.start(kRate)) != "")
            return {};
        w.set("eq.band-count", s.bands);
        std::vector<double> freq;
        for (int i = 0; i < s.bands; ++i)
            freq.push_back(bellFrequency(i, s.bands));
        if (s.bands > 0)
        {
            setList(w, "eq.freq", freq);
            w.setAll("eq.type", s.bands, 1); // Peaking
            w.setAll("eq.bw", s.bands, octaves(kBellQ));
            // A dynamic band here is purely dynamic, as the peer's bands are.
            w.setAll("eq.gain", s.bands, s.dynamic ? 1.0 : dbToGain(kBellGainDb));
            if (s.dynamic)
            {
                w.setAll("eq.dyn", s.bands, dbToGain(-6.0));
                w.setAll("eq.dyn-threshold", s.bands, -60.0);
            }
        }
        w.set("oversampling", s.oversampling == 1   ? 1
                              : s.oversampling == 2 ? 2
                              : s.oversampling == 4 ? 3
                                                    : 4);
        w.set("filter-phase", s.linearPhase ? 1 : 0);
        std::vector<std::vector<double>> in(kChannels, std::vector<double>(kBlock)), out = in;
        w.block(in, out, 0, kBlock);
        zun::CWriteSeqBuffer bytes;
        if ((error = zuntest::chainText(w.saveState(bytes))) != "")
            return {};
        std::vector<char> state(size_t(bytes.getSize()));
        bytes.copyTo(reinterpret_cast<uint8_t*>(state.data()));
        return state;
    }

    std::unique_ptr<BundleInstance> m_plugin;
    HostBlock m_host;
};

// A peer with its float buffers.
class Peer
{
public:
    // frames as for Ours.
    explicit Peer(const char* uri, int frames = kBlock)
        : plugin(uri, kRate, kBlock)
        , m_frames(frames)
        , m_input(kChannels, std::vector<float>(kBlock))
        , m_output(m_input)
    {
    }
    void setInput(const std::vector<std::vector<double>>& in)
    {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                m_input[size_t(c)][size_t(i)] = float(in[size_t(c)][size_t(i)]);
    }
    void block() { plugin.run(m_input, m_output, m_frames); }
    std::vector<std::vector<double>> output() const
    {
        std::vector<std::vector<double>> out(kChannels, std::vector<double>(kBlock));
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                out[size_t(c)][size_t(i)] = m_output[size_t(c)][size_t(i)];
        return out;
    }

    LV2Peer plugin;

private:
    int m_frames;
    std::vector<std::vector<float>> m_input, m_output;
};

void setPeerBells(Peer& p, int bands)
{
    for (int i = 0; i < kPeerEQBands; ++i)
    {
        const std::string k = std::to_string(i);
        const bool on = i < bands;
        p.plugin.set("ft_" + k, on ? 1 : 0); // Bell, else Off
        p.plugin.set("fm_" + k, 0);          // RLC (bilinear)
        p.plugin.set("s_" + k, 0);           // x1: one section
        p.plugin.set("f_" + k, on ? bellFrequency(i, bands) : 1000.0);
        p.plugin.set("g_" + k, dbToGain(kBellGainDb));
        p.plugin.set("q_" + k, kBellQ);
    }
    p.plugin.set("fft", 0); // no analyser, as ours without an editor
}

// Eight bands split at the midpoints of the bells, each a downward step of 6 dB
// starting at -60 dB: two curve points, unity below -60 dB, -6 dB from -54 dB on.
void setPeerDynamics(Peer& p, int bands)
{
    for (int i = 1; i < 8; ++i)
    {
        const std::string k = std::to_string(i);
        p.plugin.set("cbe_" + k, i < bands ? 1 : 0);
        p.plugin.set("sf_" + k, 100.0 * i * (i + 1));
    }
    for (int i = 0; i < 8; ++i)
    {
        const std::string k = "_" + std::to_string(i);
        p.plugin.set("pe" + k, 1);
        p.plugin.set("pe0" + k, 1);
        p.plugin.set("tl0" + k, dbToGain(-60));
        p.plugin.set("gl0" + k, dbToGain(-60));
        p.plugin.set("pe1" + k, 1);
        p.plugin.set("tl1" + k, dbToGain(-54));
        p.plugin.set("gl1" + k, dbToGain(-60));
        p.plugin.set("llr" + k, 1);
        p.plugin.set("hlr" + k, 1);
    }
}

std::vector<std::vector<double>> sineBlock(int& phase, double freq, double amplitude)
{
    std::vector<std::vector<double>> in(kChannels, std::vector<double>(kBlock));
    for (int i = 0; i < kBlock; ++i, ++phase)
        for (auto& c : in)
            c[size_t(i)] = amplitude * std::sin(2.0 * M_PI * freq * phase / kRate);
    return in;
}

// Gain in dB at freq once settled, from a sine of the given level.
template <class T>
double gainAt(T& contender, double freq, double levelDb)
{
    int phase = 0;
    double inDb = 0.0;
    for (int b = 0; b < kSettleBlocks; ++b)
    {
        auto in = sineBlock(phase, freq, dbToGain(levelDb));
        contender.setInput(in);
        contender.block();
        inDb = rmsDb(in);
    }
    return rmsDb(contender.output()) - inDb;
}

// A contender as the rounds see it: one block of the timed work.
struct Entry
{
    std::string name;
    std::function<void()> block;
    std::vector<double> nsPerFrame;
};

// Noise through every entry for kSettleBlocks, then alternating timed rounds
// (the order turns each round so that no entry always runs on a warm cache).
void runRounds(std::vector<Entry>& entries)
{
    pinToOneCore();
    for (Entry& e : entries)
        for (int b = 0; b < kSettleBlocks; ++b)
            e.block();
    const int n = rounds();
    for (int r = 0; r < n; ++r)
        for (size_t k = 0; k < entries.size(); ++k)
        {
            Entry& e = entries[(k + size_t(r)) % entries.size()];
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < kRoundBlocks; ++b)
                e.block();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            e.nsPerFrame.push_back(s * 1e9 / (double(kRoundBlocks) * kBlock));
        }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y)
{
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
    const double my = std::accumulate(y.begin(), y.end(), 0.0) / double(y.size());
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}

template <class T>
Entry entry(const std::string& name, T& contender)
{
    auto noise = noiseBlock();
    contender.setInput(noise);
    return Entry{name, [&contender] { contender.block(); }, {}};
}

bool failed(benchmark::State& state, const std::string& who, const std::string& error)
{
    if (error.empty())
        return false;
    state.SkipWithError((who + ": " + error).c_str());
    return true;
}

// The second build of ZUN_BENCH_BASELINE, or null.
const char* baselineBundle()
{
    const char* path = std::getenv("ZUN_BENCH_BASELINE");
    return path && *path ? path : nullptr;
}

// One round loop per benchmark run: the framework's iteration count is one.
#define PEER_BENCHMARK(fn) BENCHMARK(fn)->Iterations(1)->Unit(benchmark::kMillisecond)

// Eight static bells, +2 dB, Q 1, at 100 (i + 1)^2 Hz; both checked at +2 dB at
// 100 Hz; in host blocks of the argument's frames (both set up for that block).
void BM_PeerStaticBells8(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Ours ours({.bands = 8}, nullptr, frames);
    if (failed(state, "ours", ours.error))
        return;
    Peer peer(kPeerEQ, frames);
    if (failed(state, "peer", peer.plugin.error))
        return;
    setPeerBells(peer, 8);
    const double gOurs = gainAt(ours, 100.0, -20.0), gPeer = gainAt(peer, 100.0, -20.0);
    state.counters["ours_gain_100Hz_db"] = gOurs;
    state.counters["peer_gain_100Hz_db"] = gPeer;
    if (!(std::fabs(gOurs - kBellGainDb) < 0.3 && std::fabs(gPeer - kBellGainDb) < 0.3))
    {
        state.SkipWithError(
            ("not +2 dB at 100 Hz: ours " + std::to_string(gOurs) + ", peer " + std::to_string(gPeer))
                .c_str());
        return;
    }
    std::vector<Entry> e{entry("ours", ours), entry("peer", peer)};
    std::unique_ptr<Ours> base;
    if (const char* path = baselineBundle())
    {
        base = std::make_unique<Ours>(OursSetting{.bands = 8}, path, frames);
        if (failed(state, "baseline", base->error))
            return;
        e.push_back(entry("base", *base));
    }
    for (auto _ : state)
        runRounds(e);
    const double o = median(e[0].nsPerFrame), p = median(e[1].nsPerFrame);
    state.counters["ours_ns"] = o;
    state.counters["peer_ns"] = p;
    state.counters["ratio"] = p / o;
    if (base)
    {
        state.counters["base_ns"] = median(e[2].nsPerFrame);
        state.counters["base_ratio"] = p / median(e[2].nsPerFrame);
    }
}
PEER_BENCHMARK(BM_PeerStaticBells8)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->ArgName("frames");

// Cost over the static band count: ours 0 .. 24 bands, the peer 0 .. 16 (its
// most). Counters: the empty chain, the least-squares cost per band, ratios.
void BM_PeerStaticSlope(benchmark::State& state)
{
    const std::vector<int> oursCounts{0, 4, 8, 12, 16, 20, 24}, peerCounts{0, 4, 8, 12, 16};
    std::vector<std::unique_ptr<Ours>> ours;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int n : oursCounts)
    {
        ours.push_back(std::make_unique<Ours>(OursSetting{.bands = n}));
        if (failed(state, "ours", ours.back()->error))
            return;
    }
    for (int n : peerCounts)
    {
        peers.push_back(std::make_unique<Peer>(kPeerEQ));
        if (failed(state, "peer", peers.back()->plugin.error))
            return;
        setPeerBells(*peers.back(), n);
    }
    // Four bells must be +2 dB at the first one's frequency in both.
    const double gOurs = gainAt(*ours[1], bellFrequency(0, 4), -20.0);
    const double gPeer = gainAt(*peers[1], bellFrequency(0, 4), -20.0);
    if (!(std::fabs(gOurs - kBellGainDb) < 0.3 && std::fabs(gPeer - kBellGainDb) < 0.3))
    {
        state.SkipWithError(("four bells are not +2 dB at 100 Hz: ours " + std::to_string(gOurs) + ", peer " +
                             std::to_string(gPeer))
                                .c_str());
        return;
    }
    std::vector<std::unique_ptr<Ours>> base;
    if (const char* path = baselineBundle())
        for (int n : oursCounts)
        {
            base.push_back(std::make_unique<Ours>(OursSetting{.bands = n}, path));
            if (failed(state, "baseline", base.back()->error))
                return;
        }
    std::vector<Entry> e;
    for (size_t i = 0; i < ours.size(); ++i)
        e.push_back(entry("ours" + std::to_string(oursCounts[i]), *ours[i]));
    for (size_t i = 0; i < peers.size(); ++i)
        e.push_back(entry("peer" + std::to_string(peerCounts[i]), *peers[i]));
    for (size_t i = 0; i < base.size(); ++i)
        e.push_back(entry("base" + std::to_string(oursCounts[i]), *base[i]));
    for (auto _ : state)
        runRounds(e);
    std::vector<double> ox, oy, px, py;
    for (size_t i = 0; i < oursCounts.size(); ++i)
    {
        ox.push_back(oursCounts[i]);
        oy.push_back(median(e[i].nsPerFrame));
        state.counters["ours_" + std::to_string(oursCounts[i])] = oy.back();
    }
    for (size_t i = 0; i < peerCounts.size(); ++i)
    {
        px.push_back(peerCounts[i]);
        py.push_back(median(e[oursCounts.size() + i].nsPerFrame));
        state.counters["peer_" + std::to_string(peerCounts[i])] = py.back();
    }
    const double oSlope = slope(ox, oy), pSlope = slope(px, py);
    state.counters["ours_empty_ns"] = oy[0];
    state.counters["peer_empty_ns"] = py[0];
    state.counters["empty_ratio"] = py[0] / oy[0];
    state.counters["ours_per_band_ns"] = oSlope;
    state.counters["peer_per_band_ns"] = pSlope;
    state.counters["per_band_ratio"] = pSlope / oSlope;
    if (!base.empty())
    {
        std::vector<double> by;
        for (size_t i = 0; i < base.size(); ++i)
        {
            by.push_back(median(e[oursCounts.size() + peerCounts.size() + i].nsPerFrame));
            state.counters["base_" + std::to_string(oursCounts[i])] = by.back();
        }
        state.counters["base_empty_ns"] = by[0];
        state.counters["base_per_band_ns"] = slope(ox, by);
    }
}
PEER_BENCHMARK(BM_PeerStaticSlope);

// Eight dynamic bands (threshold -60 dB, range -6 dB) against the peer's eight-band
// dynamics processor set to the same step; both checked at -6 dB (within 1.5 dB)
// on a loud 100 Hz sine. ours_per_dyn_band_ns: (8 bands - empty chain) / 8.
void BM_PeerDynamic8(benchmark::State& state)
{
    Ours ours({.bands = 8, .dynamic = true}), empty({.bands = 0});
    if (failed(state, "ours", ours.error) || failed(state, "ours", empty.error))
        return;
    Peer peer(kPeerDyn);
    if (failed(state, "peer", peer.plugin.error))
        return;
    setPeerDynamics(peer, 8);
    const double gOurs = gainAt(ours, 100.0, -10.0), gPeer = gainAt(peer, 100.0, -10.0);
    state.counters["ours_gain_100Hz_db"] = gOurs;
    state.counters["peer_gain_100Hz_db"] = gPeer;
    if (!(std::fabs(gOurs + 6.0) < 1.5 && std::fabs(gPeer + 6.0) < 1.5))
    {
        state.SkipWithError(
            ("not -6 dB at 100 Hz: ours " + std::to_string(gOurs) + ", peer " + std::to_string(gPeer))
                .c_str());
        return;
    }
    std::vector<Entry> e{entry("ours", ours), entry("peer", peer), entry("empty", empty)};
    std::unique_ptr<Ours> base, baseEmpty;
    if (const char* path = baselineBundle())
    {
        base = std::make_unique<Ours>(OursSetting{.bands = 8, .dynamic = true}, path);
        baseEmpty = std::make_unique<Ours>(OursSetting{.bands = 0}, path);
        if (failed(state, "baseline", base->error) || failed(state, "baseline", baseEmpty->error))
            return;
        e.push_back(entry("base", *base));
        e.push_back(entry("base_empty", *baseEmpty));
    }
    for (auto _ : state)
        runRounds(e);
    const double o = median(e[0].nsPerFrame), p = median(e[1].nsPerFrame), z = median(e[2].nsPerFrame);
    state.counters["ours_ns"] = o;
    state.counters["peer_ns"] = p;
    state.counters["ratio"] = p / o;
    state.counters["ours_per_dyn_band_ns"] = (o - z) / 8.0;
    if (base)
    {
        const double b = median(e[3].nsPerFrame), bz = median(e[4].nsPerFrame);
        state.counters["base_ns"] = b;
        state.counters["base_per_dyn_band_ns"] = (b - bz) / 8.0;
    }
}
PEER_BENCHMARK(BM_PeerDynamic8);

// Ours alone, for a profiler (ZUN_BENCH_ROUNDS): no band (arg 0), eight
// dynamic bands (arg 1), eight static bells (arg 2), or the bells at 2X in
// minimum (arg 3) or linear phase (arg 4), at 8X in minimum (arg 5) or linear
// phase (arg 6), nothing else in the process's rounds
// but the same setting of ZUN_BENCH_BASELINE's build when one is named (base_ns).
// ZUN_BENCH_FRAMES sets the host's block (a divisor of 512; 512 without it).
void BM_OursAlone(benchmark::State& state)
{
    const char* framesText = std::getenv("ZUN_BENCH_FRAMES");
    const int frames = framesText ? std::atoi(framesText) : kBlock;
    if (frames < 1 || frames > kBlock || kBlock % frames != 0)
    {
        state.SkipWithError("ZUN_BENCH_FRAMES: not a divisor of 512");
        return;
    }
    const OursSetting setting =
        state.range(0) == 1   ? OursSetting{.bands = 8, .dynamic = true}
        : state.range(0) == 2 ? OursSetting{.bands = 8}
        : state.range(0) == 3 ? OursSetting{.bands = 8, .oversampling = 2}
        : state.range(0) == 4 ? OursSetting{.bands = 8, .oversampling = 2, .linearPhase = true}
        : state.range(0) == 5 ? OursSetting{.bands = 8, .oversampling = 8}
        : state.range(0) == 6 ? OursSetting{.bands = 8, .oversampling = 8, .linearPhase = true}
                              : OursSetting{};
    Ours ours(setting, nullptr, frames);
    if (failed(state, "ours", ours.error))
        return;
    std::vector<Entry> e{entry("ours", ours)};
    std::unique_ptr<Ours> base;
    if (const char* path = baselineBundle())
    {
        base = std::make_unique<Ours>(setting, path, frames);
        if (failed(state, "baseline", base->error))
            return;
        e.push_back(entry("base", *base));
    }
    for (auto _ : state)
        runRounds(e);
    state.counters["ours_ns"] = median(e[0].nsPerFrame);
    if (base)
    {
        state.counters["base_ns"] = median(e[1].nsPerFrame);
        state.counters["ours_over_base"] = median(e[0].nsPerFrame) / median(e[1].nsPerFrame);
    }
}
BENCHMARK(BM_OursAlone)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->ArgName("setting")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Ours alone, what a band costs in small host blocks against 512-sample ones: no
// band, eight static bells and eight dynamic bands, each in host blocks of the
// argument's frames and of 512, in the same rounds. Counters: ns per stereo frame
// per band over the empty chain at each size (static_/dynamic_band_ns_small and
// _512) and their ratio, and the empty chain's cost per host block (us).
void BM_BandCostByBlock(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const OursSetting settings[] = {{}, {.bands = 8}, {.bands = 8, .dynamic = true}};
    std::vector<std::unique_ptr<Ours>> ours;
    for (int size : {frames, kBlock})
        for (const OursSetting& s : settings)
        {
            ours.push_back(std::make_unique<Ours>(s, nullptr, size));
            if (failed(state, "ours", ours.back()->error))
                return;
        }
    std::vector<Entry> e;
    for (const auto& o : ours)
        e.push_back(entry("ours", *o));
    for (auto _ : state)
        runRounds(e);
    double ns[6];
    for (int i = 0; i < 6; ++i)
        ns[i] = median(e[size_t(i)].nsPerFrame);
    const double staticSmall = (ns[1] - ns[0]) / 8.0, dynamicSmall = (ns[2] - ns[0]) / 8.0;
    const double static512 = (ns[4] - ns[3]) / 8.0, dynamic512 = (ns[5] - ns[3]) / 8.0;
    state.counters["static_band_ns_small"] = staticSmall;
    state.counters["static_band_ns_512"] = static512;
    state.counters["static_ratio"] = staticSmall / static512;
    state.counters["dynamic_band_ns_small"] = dynamicSmall;
    state.counters["dynamic_band_ns_512"] = dynamic512;
    state.counters["dynamic_ratio"] = dynamicSmall / dynamic512;
    state.counters["empty_block_us_small"] = ns[0] * frames / 1e3;
    state.counters["empty_block_us_512"] = ns[3] * kBlock / 1e3;
}
BENCHMARK(BM_BandCostByBlock)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->ArgName("frames")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Ours alone: eight static bells at 1x and at the argument's factor in both
// phases, all three checked at +2 dB at 100 Hz; with ZUN_BENCH_BASELINE, the
// same three of that build join the rounds (counters base_*).
void BM_Oversampling(benchmark::State& state)
{
    const int factor = int(state.range(0));
    Ours base({.bands = 8}), minimum({.bands = 8, .oversampling = factor}),
        linear({.bands = 8, .oversampling = factor, .linearPhase = true});
    for (Ours* o : {&base, &minimum, &linear})
        if (failed(state, "ours", o->error))
            return;
    for (Ours* o : {&base, &minimum, &linear})
        if (const double g = gainAt(*o, 100.0, -20.0); !(std::fabs(g - kBellGainDb) < 0.3))
        {
            state.SkipWithError(("not +2 dB at 100 Hz: " + std::to_string(g)).c_str());
            return;
        }
    std::vector<Entry> e{entry("1x", base), entry("min", minimum), entry("lin", linear)};
    // The same three of ZUN_BENCH_BASELINE's build in the same rounds.
    std::vector<std::unique_ptr<Ours>> other;
    if (const char* path = baselineBundle())
    {
        other.push_back(std::make_unique<Ours>(OursSetting{.bands = 8}, path));
        other.push_back(std::make_unique<Ours>(OursSetting{.bands = 8, .oversampling = factor}, path));
        other.push_back(std::make_unique<Ours>(
            OursSetting{.bands = 8, .oversampling = factor, .linearPhase = true}, path));
        for (const auto& o : other)
            if (failed(state, "baseline", o->error))
                return;
        for (const auto& o : other)
            e.push_back(entry("base", *o));
    }
    for (auto _ : state)
        runRounds(e);
    const double b = median(e[0].nsPerFrame), m = median(e[1].nsPerFrame), l = median(e[2].nsPerFrame);
    state.counters["1x_ns"] = b;
    state.counters["min_ns"] = m;
    state.counters["lin_ns"] = l;
    state.counters["min_over_1x"] = m / b;
    state.counters["lin_over_1x"] = l / b;
    state.counters["lin_over_min"] = l / m;
    if (!other.empty())
    {
        const double ob = median(e[3].nsPerFrame), om = median(e[4].nsPerFrame), ol = median(e[5].nsPerFrame);
        state.counters["base_1x_ns"] = ob;
        state.counters["base_min_over_1x"] = om / ob;
        state.counters["base_lin_over_1x"] = ol / ob;
        state.counters["base_lin_over_min"] = ol / om;
    }
}
BENCHMARK(BM_Oversampling)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("factor")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
