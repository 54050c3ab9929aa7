// The product's bundle given the same settings by every road a host or user has:
// all host parameters as automation in one process() call, in random order, at
// its first sample and again at random samples of the block; the controller's
// setParamNormalized in the host's list order; the first road's state restored
// in a fresh instance; stored as a user preset and loaded over other values; A/B
// (the setting in A, B changed, back to A); a program change away and back.
// Every road must end in the same stored bytes and, after a reset (so that no
// ramp from earlier values counts), the same audio to the bit. A setting is
// every host parameter at a random value over a state whose values no host
// sees (the routing, the other channel groups, the stages' own curves) were
// moved at random; the roads a host drives start from that state.
//
// The seeds below run in the test command; QUORVEL_STATE_PATHS_SETTINGS=N runs
// N settings in one case instead (the long run before a release).
#include "BundleSymbols.h"
#include "HostAudioThread.h"
#include "VSTTestHost.h"

#include "Plugin/CAudioWrapper.h"
#include "Plugin/VST/CAudioWrapperVST3.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
// Blocks heard after the reset.
constexpr int kHeardBlocks = 3;
// How far apart two instances' outputs may be, as a share of the peak, and at
// least: a setting that all but silences the input leaves the noise itself.
constexpr double kNoiseShare = 1e-9;
constexpr double kNoiseFloor = 1e-12;
// Past the longest fade of a rebuilt stage.
constexpr int kSettleBlocks = 24;

using Signal = std::vector<std::vector<double>>;
using Bytes = std::vector<char>;

struct Param
{
    ParamID id = 0;
    std::string title;
    int32 steps = 0;
    double byDefault = 0.0;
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
        ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
        ok = component->initialize(host) == kResultOk && processor && controller &&
             processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
             processor->setProcessing(true) == kResultOk;
    }
    ~Instance()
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
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // One block of the input from frame `at` (silence when in is null), on the
    // host's audio thread.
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
        bool ok = false;
        m_audio.run([&] { ok = processor->process(block.data) == kResultOk; });
        return ok;
    }

    // Blocks of silence until the fades of rebuilt stages have ended (a host
    // call on the main thread after each, as hosts make them), the host's reset
    // (processing off and on), then the input heard.
    Signal heard(const Signal& in)
    {
        for (int b = 0; b < kSettleBlocks; ++b)
        {
            EXPECT_TRUE(process(nullptr, 0, nullptr));
            (void)controller->getParamNormalized(0);
        }
        Signal out(2, std::vector<double>(in[0].size()));
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
        for (size_t at = 0; at + kBlock <= in[0].size(); at += kBlock)
            EXPECT_TRUE(process(&in, at, &out));
        return out;
    }

    Bytes state()
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return Bytes(stream.getData(), stream.getData() + stream.getSize());
    }

    bool restore(const Bytes& bytes)
    {
        MemoryStream stream(const_cast<char*>(bytes.data()), TSize(bytes.size()));
        return component->setState(&stream) == kResultOk;
    }

    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    bool ok = false;

private:
    zuntest::AudioThread m_audio;
};

// A record the bundle writes, kept in this process's memory.
class RecordOut : public zun::COutputStream
{
public:
    zun::CError* write(const void* data, uint32_t count) override
    {
        const char* p = static_cast<const char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }
    Bytes bytes;
};

// A record the bundle reads. Past its end it reads zeros and says so (an error
// made here would be freed by the bundle's own allocator).
class RecordIn : public zun::CInputStream
{
public:
    explicit RecordIn(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }
    zun::CError* read(void* data, uint32_t count) override
    {
        const size_t n = std::min<size_t>(count, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.data() + m_at, n);
        std::memset(static_cast<char*>(data) + n, 0, count - n);
        m_at += n;
        overrun = overrun || n < count;
        return nullptr;
    }
    bool overrun = false;

private:
    const Bytes& m_bytes;
    size_t m_at = 0;
};

// The numbers of a stored state moved at random: the values a host cannot see
// (the routing, the channel groups past the first, the stages' own curves) are
// reached only this way. The state is one zlib block (tag, unpacked size, the
// Adler-32 of the size's 4 bytes, the stream) holding the master registry's
// record and then the other registries' records; a record is its name, a u32
// count and, per entry, its name and its block; a block is its definition's
// name and a data set (u32 version, values per element, data type, groups; a
// numeric one then per group a u32 count and the f64 values). Strings and blocks
// are a u32 byte count and the bytes. Each numeric value is kept or moved: a
// whole number near zero (a switch, a channel, a count) by a few steps, another
// by a factor; loading holds each within its range. Empty when the state does
// not read so.
class StateNumbers
{
public:
    static constexpr uint32_t kOthersTag = 0x78727061u; // 'aprx'

    static Bytes moved(const Bytes& state, std::mt19937& random)
    {
        Bytes out;
        if (state.size() < 12)
            return out;
        Bytes plain(u32At(state, 4));
        uLongf size = uLongf(plain.size());
        if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                       reinterpret_cast<const Bytef*>(state.data() + 12), uLong(state.size() - 12)) != Z_OK ||
            size != plain.size())
            return out;
        StateNumbers walk(plain, random);
        size_t at = 0;
        if (!walk.record(at, plain.size()))
            return out;
        // The other registries' records, after the master's.
        if (at + 8 <= plain.size() && u32At(plain, at) == kOthersTag)
        {
            const uint32_t count = u32At(plain, at + 4);
            at += 8;
            for (uint32_t k = 0; k < count; ++k)
            {
                size_t end = 0;
                if (!walk.skipCounted(at) || !walk.counted(at, end) || !walk.record(at, end) || at != end)
                    return out;
            }
        }
        if (walk.m_changed == 0)
            return out;
        out.assign(state.begin(), state.begin() + 12);
        uLongf packed = compressBound(uLong(plain.size()));
        out.resize(12 + packed);
        if (compress2(reinterpret_cast<Bytef*>(out.data() + 12), &packed,
                      reinterpret_cast<const Bytef*>(plain.data()), uLong(plain.size()), 5) != Z_OK)
            return {};
        out.resize(12 + packed);
        return out;
    }

private:
    StateNumbers(Bytes& plain, std::mt19937& random)
        : m_plain(plain)
        , m_random(random)
    {
    }

    static uint32_t u32At(const Bytes& b, size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    // A u32 byte count and its bytes: their end, the position past the count.
    bool counted(size_t& at, size_t& end) const
    {
        if (at + 4 > m_plain.size())
            return false;
        end = at + 4 + u32At(m_plain, at);
        at += 4;
        return end <= m_plain.size();
    }
    bool skipCounted(size_t& at) const
    {
        size_t end = 0;
        if (!counted(at, end))
            return false;
        at = end;
        return true;
    }

    bool record(size_t& at, size_t end)
    {
        if (!skipCounted(at) || at + 4 > end)
            return false;
        const uint32_t entries = u32At(m_plain, at);
        at += 4;
        for (uint32_t k = 0; k < entries; ++k)
        {
            size_t nameEnd = 0, blockEnd = 0;
            if (!counted(at, nameEnd))
                return false;
            const std::string name(m_plain.data() + at, m_plain.data() + nameEnd);
            at = nameEnd;
            if (!counted(at, blockEnd) || blockEnd > end)
                return false;
            // The editor's size stays with the instance, not with a setting: a
            // preset and A/B leave it.
            if (name.find("window-size") == std::string::npos)
                block(at, blockEnd);
            at = blockEnd;
        }
        return at <= end;
    }

    // The numbers of a numeric data set that fills its block exactly; any other
    // block stays as it is.
    void block(size_t at, size_t end)
    {
        if (!skipCounted(at) || at + 16 > end)
            return;
        const uint32_t version = u32At(m_plain, at), perElement = u32At(m_plain, at + 4),
                       type = u32At(m_plain, at + 8), groups = u32At(m_plain, at + 12);
        if (version != 1 || type != 0 || perElement < 1)
            return;
        std::vector<size_t> numbers;
        at += 16;
        for (uint32_t g = 0; g < groups; ++g)
        {
            if (at + 4 > end)
                return;
            const uint64_t n = uint64_t(u32At(m_plain, at)) * perElement;
            at += 4;
            if (n > (end - at) / 8)
                return;
            for (uint64_t k = 0; k < n; ++k, at += 8)
                numbers.push_back(at);
        }
        if (at != end)
            return;
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (size_t where : numbers)
        {
            if (unit(m_random) < 0.5)
                continue;
            double v = 0.0;
            std::memcpy(&v, m_plain.data() + where, 8);
            if (v == std::floor(v) && std::fabs(v) <= 64.0)
                v += double(std::uniform_int_distribution<int>(1, 3)(m_random)) *
                     (unit(m_random) < 0.5 ? -1 : 1);
            else
                v *= std::exp(3.0 * unit(m_random) - 1.5);
            std::memcpy(m_plain.data() + where, &v, 8);
            ++m_changed;
        }
    }

    Bytes& m_plain;
    std::mt19937& m_random;
    int m_changed = 0;
};

// What the editor's A/B button and preset manager ask of an instance, run on the
// instance's own parameter registry through the bundle's functions (a bundle
// keeps them local), on the main thread as the editor's messages run them: A/B
// exchanges the settings with the other slot's; saving a user preset takes the
// current program's record, which the preset manager keeps as it is, and
// loading it applies that record.
class UserActions
{
public:
    using Registry = zun::CAudioParamRegistry;

    explicit UserActions(const LoadedBundle& bundle)
        : m_symbols(reinterpret_cast<const void*>(bundle.getFactory))
    {
        m_exchange =
            m_symbols.function<void(Registry*)>("_ZN3zun19CAudioParamRegistry20exchangeShadowPresetEv");
        m_acquire = m_symbols.function<zun::CError*(Registry*, bool, int, int, zun::COutputStream&)>(
            "_ZN3zun19CAudioParamRegistry13acquirePresetEbiiRNS_13COutputStreamE");
        m_activate = m_symbols.function<zun::CError*(Registry*, zun::CInputStream&, bool, int)>(
            "_ZN3zun19CAudioParamRegistry14activatePresetERNS_12CInputStreamEbi");
    }

    bool complete() const { return m_exchange && m_acquire && m_activate; }

    // The A/B button.
    void exchangeAB(IComponent* component) { m_exchange(registryOf(component)); }

    // The preset manager's "save": every group of the current program.
    bool savePreset(IComponent* component, Bytes& record)
    {
        RecordOut out;
        if (m_acquire(registryOf(component), false, -1, -1, out))
            return false;
        record = std::move(out.bytes);
        return !record.empty();
    }

    // The preset manager's "load" of a preset of every group.
    bool loadPreset(IComponent* component, const Bytes& record)
    {
        RecordIn in(record);
        return !m_activate(registryOf(component), in, false, -1) && !in.overrun;
    }

private:
    static Registry* registryOf(IComponent* component)
    {
        auto* wrapper = static_cast<CAudioWrapperVST3*>(component);
        return static_cast<zun::CAudioWrapper*>(wrapper->core())->paramRegistry();
    }

    BundleSymbols m_symbols;
    void (*m_exchange)(Registry*) = nullptr;
    zun::CError* (*m_acquire)(Registry*, bool, int, int, zun::COutputStream&) = nullptr;
    zun::CError* (*m_activate)(Registry*, zun::CInputStream&, bool, int) = nullptr;
};

// One host value per parameter.
using Setting = std::vector<std::pair<ParamID, double>>;

// A setting with the host's queue orders and sample offsets it is sent in.
struct Drawn
{
    Setting values;             // in the host's list order
    Setting order;              // the queue order at the block's first sample
    Setting spreadOrder;        // the queue order at random samples
    std::vector<int32> offsets; // by spreadOrder
    Setting other;              // B's setting in A/B, and what a loaded preset replaces
    Bytes base;                 // a state restored first: the values no host sees (empty: none)
    Bytes otherBase;            // the same under what a loaded preset replaces
};

class VSTStatePathsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        loadSuiteBundle(ZUN_PRODUCT_BUNDLE, s_bundle, s_factory, s_cid);
        if (s_factory)
            s_user = new UserActions(*s_bundle);
    }
    static void TearDownTestSuite()
    {
        delete s_user;
        s_user = nullptr;
        unloadSuiteBundle(s_bundle, s_factory);
    }

    void SetUp() override
    {
        ASSERT_NE(s_factory, nullptr) << s_bundle->error;
        ASSERT_TRUE(s_user->complete()) << "the bundle's registry functions are not in its symbol table";
        auto first = make();
        ASSERT_TRUE(first->ok);
        for (int32 k = 0; k < first->controller->getParameterCount(); ++k)
        {
            ParameterInfo info{};
            ASSERT_EQ(first->controller->getParameterInfo(k, info), kResultOk);
            if (info.flags & ParameterInfo::kIsProgramChange)
            {
                m_programId = int64_t(info.id);
                m_programSteps = info.stepCount;
            }
            else if (!(info.flags & ParameterInfo::kIsReadOnly))
                m_params.push_back(
                    Param{info.id, narrow(info.title), info.stepCount, info.defaultNormalizedValue});
        }
        ASSERT_GT(m_params.size(), 40u);
        m_defaultState = first->state();
        // Noise and a sine, loud enough for every stage to act on it.
        std::mt19937 random(99);
        std::uniform_real_distribution<double> noise(-0.4, 0.4);
        m_input.assign(2, std::vector<double>(size_t(kHeardBlocks * kBlock)));
        for (size_t k = 0; k < m_input[0].size(); ++k)
        {
            m_input[0][k] = 0.4 * std::sin(0.031 * double(k)) + noise(random);
            m_input[1][k] = noise(random);
        }
    }

    std::unique_ptr<Instance> make() { return std::make_unique<Instance>(s_factory, s_cid, &m_host); }

    ParamID idOf(const std::string& title) const
    {
        for (const Param& p : m_params)
            if (p.title == title)
                return p.id;
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }

    const Param& paramTitled(const std::string& title) const
    {
        static const Param none;
        for (const Param& p : m_params)
            if (p.title == title)
                return p;
        ADD_FAILURE() << "no parameter " << title;
        return none;
    }

    // The host value that reads as text: a list entry by its name, any other
    // value as the controller parses it.
    double valueOf(Instance& i, const std::string& title, const std::string& text) const
    {
        const Param& p = paramTitled(title);
        String128 wide{};
        for (int32 k = 0; p.steps > 0 && k <= p.steps; ++k)
            if (i.controller->getParamStringByValue(p.id, double(k) / p.steps, wide) == kResultOk &&
                narrow(wide) == text)
                return double(k) / p.steps;
        std::fill(std::begin(wide), std::end(wide), TChar(0));
        for (size_t k = 0; k < text.size() && k < 127; ++k)
            wide[k] = TChar(text[k]);
        double v = -1.0;
        EXPECT_EQ(i.controller->getParamValueByString(p.id, wide, v), kResultOk) << title << " " << text;
        EXPECT_TRUE(v >= 0.0 && v <= 1.0) << title << " reads no value from " << text;
        return v;
    }

    // Every host parameter at a random value, and the orders and samples the
    // automation roads send them in.
    Drawn draw(std::mt19937& random) const
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        Drawn d;
        for (const Param& p : m_params)
            d.values.emplace_back(p.id, unit(random));
        d.order = d.values;
        std::shuffle(d.order.begin(), d.order.end(), random);
        d.spreadOrder = d.values;
        std::shuffle(d.spreadOrder.begin(), d.spreadOrder.end(), random);
        std::uniform_int_distribution<int32> sample(0, kBlock - 1);
        for (size_t k = 0; k < d.spreadOrder.size(); ++k)
            d.offsets.push_back(sample(random));
        for (const Param& p : m_params)
            d.other.emplace_back(p.id, unit(random));
        d.base = StateNumbers::moved(m_defaultState, random);
        d.otherBase = StateNumbers::moved(m_defaultState, random);
        EXPECT_FALSE(d.base.empty() || d.otherBase.empty()) << "the stored state does not read as records";
        return d;
    }

    struct Outcome
    {
        Bytes state;
        Signal audio;
        std::vector<double> shown; // what the host reads back, by m_params
    };

    Outcome outcomeOf(Instance& i)
    {
        Outcome o;
        o.audio = i.heard(m_input);
        o.state = i.state();
        for (const Param& p : m_params)
            o.shown.push_back(i.controller->getParamNormalized(p.id));
        return o;
    }

    // Where two roads differ, as a message; empty when they do not. Audio may
    // differ by `spread` (what one instance gives twice) besides the noise.
    std::string compare(const Outcome& want, const Outcome& got, double spread) const
    {
        std::string why;
        for (size_t k = 0; k < m_params.size(); ++k)
            if (std::memcmp(&want.shown[k], &got.shown[k], sizeof(double)) != 0)
            {
                char line[200];
                std::snprintf(line, sizeof line, "\n  %s reads %.17g, not %.17g", m_params[k].title.c_str(),
                              got.shown[k], want.shown[k]);
                why += line;
            }
        if (got.state != want.state)
            why += "\n  the stored bytes differ";
        // Each instance seeds its anti-denormal noise (a few 1e-13 added to the
        // input) from the time of day: two instances agree to that noise, as
        // amplified by the chain, and no closer.
        double peak = 0.0, worst = 0.0;
        size_t worstChannel = 0, worstFrame = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = 0; k < want.audio[c].size(); ++k)
            {
                peak = std::max(peak, std::fabs(want.audio[c][k]));
                const double d = std::fabs(want.audio[c][k] - got.audio[c][k]);
                if (!(d <= worst))
                {
                    worst = std::isnan(d) ? HUGE_VAL : d;
                    worstChannel = c;
                    worstFrame = k;
                }
            }
        if (worst > std::max({kNoiseShare * peak, 4.0 * spread, kNoiseFloor}))
        {
            char line[200];
            std::snprintf(line, sizeof line,
                          "\n  audio differs by %.3g (peak %.3g), channel %zu frame %zu: %.17g, not %.17g",
                          worst, peak, worstChannel, worstFrame, got.audio[worstChannel][worstFrame],
                          want.audio[worstChannel][worstFrame]);
            why += line;
        }
        return why;
    }

    // (a) Every value as automation in one process() call, in the queue order
    // given, at the first sample (offsets empty) or at the samples given. Values
    // that meet in one block at different samples may ramp differently on their
    // way; after the settling and the reset only where they ended counts.
    std::unique_ptr<Instance> automated(const Setting& order, const std::vector<int32>& offsets = {},
                                        const Bytes& base = {})
    {
        auto i = make();
        EXPECT_TRUE(i->ok);
        if (!base.empty())
            EXPECT_TRUE(i->restore(base));
        ParamChanges changes;
        for (size_t k = 0; k < order.size(); ++k)
            changes.add(order[k].first)
                .points.emplace_back(offsets.empty() ? 0 : offsets[k], order[k].second);
        EXPECT_TRUE(i->process(nullptr, 0, nullptr, &changes));
        return i;
    }

    // (b) Through the controller only, in the host's list order; the component
    // takes them in its next block, as a single-component effect's host leaves it.
    std::unique_ptr<Instance> controlled(const Setting& s, const Bytes& base = {})
    {
        auto i = make();
        EXPECT_TRUE(i->ok);
        if (!base.empty())
            EXPECT_TRUE(i->restore(base));
        for (const auto& [id, v] : s)
            EXPECT_EQ(i->controller->setParamNormalized(id, v), kResultOk);
        EXPECT_TRUE(i->process(nullptr, 0, nullptr));
        return i;
    }

    // (c) A fresh instance restored from the bytes.
    std::unique_ptr<Instance> restored(const Bytes& state)
    {
        auto i = make();
        EXPECT_TRUE(i->ok);
        EXPECT_TRUE(i->restore(state));
        return i;
    }

    // Another setting as automation in one block, the host's order, and then a
    // host call on the main thread (where the values the audio thread took are
    // published) before the user acts, as the user's click comes after it.
    void change(Instance& i, const Setting& s)
    {
        ParamChanges changes;
        for (const auto& [id, v] : s)
            changes.add(id).points.emplace_back(0, v);
        EXPECT_TRUE(i.process(nullptr, 0, nullptr, &changes));
        (void)i.controller->getParamNormalized(0);
    }

    // (d) The user preset loaded over another setting.
    void presetOver(Instance& i, const Bytes& record, const Setting& other, const Bytes& otherBase)
    {
        if (!otherBase.empty())
            EXPECT_TRUE(i.restore(otherBase));
        change(i, other);
        EXPECT_TRUE(s_user->loadPreset(i.component, record)) << "the instance refused its own preset";
        EXPECT_TRUE(i.process(nullptr, 0, nullptr));
    }

    // (e) A/B with the setting in A: to B (whatever B held), B changed, back to A.
    void abAndBack(Instance& i, const Setting& other)
    {
        s_user->exchangeAB(i.component);
        EXPECT_TRUE(i.process(nullptr, 0, nullptr));
        (void)i.controller->getParamNormalized(0);
        change(i, other);
        s_user->exchangeAB(i.component);
        EXPECT_TRUE(i.process(nullptr, 0, nullptr));
    }

    // (f) Away to another program and back.
    void awayAndBack(Instance& i)
    {
        if (m_programId < 0 || m_programSteps < 1)
            return;
        const double here = i.controller->getParamNormalized(ParamID(m_programId));
        const double away = here < 0.5 ? 1.0 : 0.0;
        EXPECT_EQ(i.controller->setParamNormalized(ParamID(m_programId), away), kResultOk);
        EXPECT_TRUE(i.process(nullptr, 0, nullptr));
        EXPECT_EQ(i.controller->setParamNormalized(ParamID(m_programId), here), kResultOk);
        EXPECT_TRUE(i.process(nullptr, 0, nullptr));
    }

    // Every road for one setting; false (with failures added, in full unless
    // `brief`) when one differs.
    bool everyRoad(const Drawn& d, const std::string& what, bool brief = false)
    {
        auto a = automated(d.order, {}, d.base);
        const Outcome wantA = outcomeOf(*a);
        // Where the stages turn the noise into audible differences (a hard
        // knee at the signal's level), the instance itself is the measure.
        const Signal again = a->heard(m_input);
        double spreadA = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = 0; k < again[c].size(); ++k)
                spreadA = std::max(spreadA, std::fabs(again[c][k] - wantA.audio[c][k]));
        Bytes record;
        EXPECT_TRUE(s_user->savePreset(a->component, record)) << "no user preset taken";
        std::string failed;
        {
            auto spread = automated(d.spreadOrder, d.offsets, d.base);
            const std::string why = compare(wantA, outcomeOf(*spread), spreadA);
            if (!why.empty())
                failed += "\n automation at random samples against the first sample:" + why;
        }
        {
            auto b = controlled(d.values, d.base);
            const std::string why = compare(wantA, outcomeOf(*b), spreadA);
            if (!why.empty())
                failed += "\n controller against automation:" + why;
            abAndBack(*b, d.other);
            const std::string ab = compare(wantA, outcomeOf(*b), spreadA);
            if (!ab.empty())
                failed += "\n A/B to B, B changed and back to A against automation:" + ab;
        }
        {
            auto c = restored(wantA.state);
            const std::string why = compare(wantA, outcomeOf(*c), spreadA);
            if (!why.empty())
                failed += "\n restored state against automation:" + why;
            presetOver(*c, record, d.other, d.otherBase);
            const std::string preset = compare(wantA, outcomeOf(*c), spreadA);
            if (!preset.empty())
                failed += "\n user preset loaded over another setting against automation:" + preset;
        }
        awayAndBack(*a);
        {
            const std::string why = compare(wantA, outcomeOf(*a), spreadA);
            if (!why.empty())
                failed += "\n program away and back against automation:" + why;
        }
        if (!failed.empty())
            ADD_FAILURE() << what << (brief ? std::string(" differs by some road") : failed);
        return failed.empty();
    }

    static LoadedBundle* s_bundle;
    static IPluginFactory* s_factory;
    static TUID s_cid;
    static UserActions* s_user;
    HostApplication m_host;
    std::vector<Param> m_params;
    int64_t m_programId = -1;
    int32 m_programSteps = 0;
    Signal m_input;
    Bytes m_defaultState;
};

LoadedBundle* VSTStatePathsTest::s_bundle = nullptr;
IPluginFactory* VSTStatePathsTest::s_factory = nullptr;
TUID VSTStatePathsTest::s_cid = {};
UserActions* VSTStatePathsTest::s_user = nullptr;

class VSTStatePathsSeedTest : public VSTStatePathsTest, public ::testing::WithParamInterface<uint32_t>
{
};

// Settings per seed: ten, or QUORVEL_STATE_PATHS_PER_SEED (the sanitizer build of
// the test command takes the first five of each; the optimised stage's long run
// covers the values over a thousand settings).
int settingsPerSeed()
{
    const char* count = std::getenv("QUORVEL_STATE_PATHS_PER_SEED");
    const long n = count ? std::strtol(count, nullptr, 10) : 10;
    return n > 0 ? int(n) : 10;
}

TEST_P(VSTStatePathsSeedTest, EveryRoadGivesTheSameBytesAndSound)
{
    std::mt19937 random(GetParam());
    int failures = 0;
    const int settings = settingsPerSeed();
    for (int n = 0; n < settings && failures < 3; ++n)
        failures +=
            !everyRoad(draw(random), "seed " + std::to_string(GetParam()) + ", setting " + std::to_string(n));
}

INSTANTIATE_TEST_SUITE_P(Seeds, VSTStatePathsSeedTest, ::testing::Range(1u, 11u));

// The seed of the long run's settings.
constexpr uint32_t kLongRunSeed = 20240;

// Setting 13 of the long run: the host's left input routed nowhere and its right
// one to internal channel 4 in the group the host's values act on, so the
// outputs read internal channels that carry nothing; the bands' own harmonic
// stage on in Global mode, bypass on. Where a road had a band's stage run in
// Band mode on the way, the stage's router, cut off from its input, made up a
// channel 0 that took the output router's silent channel's place with no
// signal on it: bypass handed on the host's left input by some roads and
// silence by others.
TEST_F(VSTStatePathsTest, RoutingThatFeedsNoOutputSoundsTheSameByEveryRoad)
{
    std::mt19937 random(kLongRunSeed);
    for (int n = 0; n < 13; ++n)
        (void)draw(random);
    everyRoad(draw(random), "setting 13 of the long run");
}

// The long run: QUORVEL_STATE_PATHS_SETTINGS settings from one seed (skipped
// unless set).
TEST_F(VSTStatePathsTest, ManySettings)
{
    const char* count = std::getenv("QUORVEL_STATE_PATHS_SETTINGS");
    if (!count)
        GTEST_SKIP() << "QUORVEL_STATE_PATHS_SETTINGS is not set";
    const long total = std::strtol(count, nullptr, 10);
    // QUORVEL_STATE_PATHS_FROM=K starts at setting K of the same sequence (to
    // look at one again, or to share the run between processes).
    const char* from = std::getenv("QUORVEL_STATE_PATHS_FROM");
    const long first = from ? std::strtol(from, nullptr, 10) : 0;
    std::mt19937 random(kLongRunSeed);
    for (long n = 0; n < first; ++n)
        (void)draw(random);
    // Every setting runs (the share that differs is worth knowing); the first
    // ten that differ say how.
    long failed = 0;
    for (long n = first; n < first + total; ++n)
        failed += !everyRoad(draw(random), "setting " + std::to_string(n), failed >= 10);
    std::printf("settings %ld to %ld, %ld differed\n", first, first + total - 1, failed);
}

// Values at later samples of the block that rebuild part of the graph there,
// after a stage that came in at its first sample: every road ends in the same
// sound and bytes as all of them at the first sample. (When a band's filter
// came in mid-block with the saturation Global, the empty formats of the band's
// idle harmonic branch stood first at the next stage and gave it their default
// rate: everything after the bands ran at 44.1 kHz.) Every other parameter at
// its default, at the first sample.
struct TimedValue
{
    const char* title;
    const char* text;
    int32 offset;
};

struct SpreadCase
{
    const char* what;
    std::vector<TimedValue> values;
};

const SpreadCase kSpreadCases[] = {
    {"band gain after the global saturation",
     {{"Bands", "1", 0}, {"Saturation", "On", 0}, {"B1 Gain", "6", 161}}},
    {"band type after the global saturation",
     {{"Bands", "1", 0}, {"Saturation", "On", 0}, {"B1 Type", "Lo-shelf", 161}}},
    {"band gain after the global saturation, oversampled",
     {{"Oversampling", "8X", 0}, {"Bands", "1", 0}, {"Saturation", "On", 0}, {"B1 Gain", "6", 161}}},
    {"band count after the global saturation",
     {{"Saturation", "On", 0}, {"Bands", "3", 300}, {"B2 Gain", "-4", 0}, {"B3 Type", "Hi-pass 12", 0}}},
    {"band gain after the saturation of both",
     {{"Bands", "1", 0}, {"Saturation", "On", 0}, {"Saturation mode", "Both", 0}, {"B1 Gain", "6", 161}}},
    {"global saturation after the band", {{"Bands", "1", 0}, {"B1 Gain", "6", 0}, {"Saturation", "On", 161}}},
};

TEST_F(VSTStatePathsTest, ValuesAtLaterSamplesEndAsAtTheFirst)
{
    auto reader = make();
    ASSERT_TRUE(reader->ok);
    std::mt19937 random(808);
    for (const SpreadCase& c : kSpreadCases)
    {
        SCOPED_TRACE(c.what);
        Drawn d;
        for (const Param& p : m_params)
            d.values.emplace_back(p.id, p.byDefault);
        std::vector<int32> offsets(m_params.size(), 0);
        for (const TimedValue& v : c.values)
            for (size_t k = 0; k < m_params.size(); ++k)
                if (m_params[k].id == paramTitled(v.title).id)
                {
                    d.values[k].second = valueOf(*reader, v.title, v.text);
                    offsets[k] = v.offset;
                }
        d.order = d.values;
        d.spreadOrder = d.values;
        d.offsets = offsets;
        d.other = draw(random).other;
        EXPECT_TRUE(everyRoad(d, c.what));
    }
}

// The list-driven stages with their selector and their own values in one
// block, the selector last in the host's queue and at a later sample: the
// values are the user's edits of the chosen entry, so every road ends in them
// and reads them back, and they are heard (against the same setting with the
// stage's values elsewhere, the output changes by at least `heard` dB of the
// quieter one's level, and rises by `rise` dB).
struct StageCase
{
    const char* selector;
    const char* entry;
    std::vector<std::pair<const char*, const char*>> values; // by title, as text
    std::vector<std::pair<const char*, const char*>> other;  // the same elsewhere
    double heard;
    double rise;
};

const std::vector<std::pair<const char*, const char*>> kCompander = {
    {"Compander bypass", "Off"}, {"Comp 1 Gain", "17.05"}, {"Comp 2 Gain", "21.92"}};
const std::vector<std::pair<const char*, const char*>> kCompanderAtRest = {{"Comp 1 Gain", "0"},
                                                                           {"Comp 2 Gain", "0"}};
// At the fixture's level the tube stage's curve values are not heard apart
// (the stage stays near its linear part): its cases check the values read
// back and the same sound by every road only.
const std::vector<std::pair<const char*, const char*>> kTube = {
    {"Tube", "On"}, {"Tube ratio A", "20"}, {"Tube knee A", "-10"}, {"Tube makeup gain", "18"}};
const std::vector<std::pair<const char*, const char*>> kTubeElsewhere = {{"Tube ratio A", "100"},
                                                                         {"Tube knee A", "30"}};

const StageCase kStageCases[] = {
    {"Compander", "Off", kCompander, kCompanderAtRest, 0.0, 20.0},
    {"Compander", "Expander Hard", kCompander, kCompanderAtRest, 0.0, 20.0},
    {"Compander", "Compressor Soft", kCompander, kCompanderAtRest, 0.0, 20.0},
    {"Tube mode", "Very Hard", kTube, kTubeElsewhere, -HUGE_VAL, -HUGE_VAL},
    {"Tube mode", "Hard", kTube, kTubeElsewhere, -HUGE_VAL, -HUGE_VAL},
    {"Tube mode", "Soft", kTube, kTubeElsewhere, -HUGE_VAL, -HUGE_VAL},
    {"Tube mode", "Very Soft", kTube, kTubeElsewhere, -HUGE_VAL, -HUGE_VAL},
    {"Tube mode", "Clean", kTube, kTubeElsewhere, -HUGE_VAL, -HUGE_VAL},
};

TEST_F(VSTStatePathsTest, ListStageValuesSentWithTheirSelectorHoldByEveryRoad)
{
    auto reader = make();
    ASSERT_TRUE(reader->ok);
    std::mt19937 random(515);
    for (const StageCase& c : kStageCases)
    {
        const std::string what = std::string(c.selector) + " " + c.entry;
        SCOPED_TRACE(what);
        // Everything else at its default, the selector away from the entry before.
        const auto settingOf = [&](const std::vector<std::pair<const char*, const char*>>& over)
        {
            Setting s;
            for (const Param& p : m_params)
                s.emplace_back(p.id, p.byDefault);
            const auto set = [&](const char* title, const char* text)
            {
                const double v = valueOf(*reader, title, text);
                for (auto& [id, value] : s)
                    if (id == paramTitled(title).id)
                        value = v;
            };
            set(c.selector, c.entry);
            for (const auto& [title, text] : c.values)
                set(title, text);
            for (const auto& [title, text] : over)
                set(title, text);
            return s;
        };
        // The stage's values first in the queue and the selector last, the
        // order that loaded the entry over them.
        const auto drawnOf = [&](const Setting& s)
        {
            Drawn d;
            d.values = s;
            const ParamID selector = paramTitled(c.selector).id;
            for (const auto& v : s)
                if (v.first != selector)
                    d.order.push_back(v);
            for (const auto& v : s)
                if (v.first == selector)
                    d.order.push_back(v);
            d.spreadOrder = d.order;
            std::uniform_int_distribution<int32> sample(0, kBlock / 2);
            for (size_t k = 0; k < d.order.size(); ++k)
                d.offsets.push_back(k + 1 < d.order.size() ? sample(random) : kBlock - 1);
            d.other = draw(random).other;
            return d;
        };
        const Setting mine = settingOf({}), elsewhere = settingOf(c.other);
        EXPECT_TRUE(everyRoad(drawnOf(mine), what));

        const auto heard = [&](const Setting& s)
        {
            auto i = automated(drawnOf(s).order);
            const Outcome o = outcomeOf(*i);
            for (size_t k = 0; k < m_params.size(); ++k)
                if (o.shown[k] != s[k].second)
                    ADD_FAILURE() << m_params[k].title << std::setprecision(17) << " reads " << o.shown[k]
                                  << " after " << s[k].second;
            return o.audio;
        };
        const Signal a = heard(mine), b = heard(elsewhere);
        double energyA = 0.0, energyB = 0.0, difference = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = 0; k < a[c].size(); ++k)
            {
                energyA += a[c][k] * a[c][k];
                energyB += b[c][k] * b[c][k];
                difference += (a[c][k] - b[c][k]) * (a[c][k] - b[c][k]);
            }
        const auto dB = [](double x)
        {
            return 10.0 * std::log10(x + 1e-300);
        };
        EXPECT_GT(dB(energyA) - dB(energyB), c.rise) << "the stage's own values are not heard";
        EXPECT_GT(dB(difference) - dB(std::min(energyA, energyB)), c.heard)
            << "the stage's own values are not heard";
    }
}

// The state is a fixed point: what one instance stores, another restores and
// stores again byte for byte, with every host value read back bit-exact, and
// so does the first instance when it is given its own state back; the values
// read back and sent again as automation change nothing. The values no host
// sees come from a restored state, the host's as automation in one block after
// it; one instance pair for them all (as a host reuses its instances);
// QUORVEL_STATE_FIXED_POINT_SETTINGS sets how many.
TEST_F(VSTStatePathsTest, StoredStateRestoresToTheSameBytes)
{
    const char* count = std::getenv("QUORVEL_STATE_FIXED_POINT_SETTINGS");
    const long total = count ? std::strtol(count, nullptr, 10) : 300;
    auto source = make(), copy = make();
    ASSERT_TRUE(source->ok && copy->ok);
    std::mt19937 random(4711);
    long failed = 0;
    for (long n = 0; n < total && failed < 10; ++n)
    {
        const Drawn d = draw(random);
        ASSERT_TRUE(source->restore(d.base));
        ParamChanges changes;
        for (const auto& [id, v] : d.order)
            changes.add(id).points.emplace_back(0, v);
        ASSERT_TRUE(source->process(nullptr, 0, nullptr, &changes));
        ASSERT_TRUE(source->process(nullptr, 0, nullptr));
        const Bytes stored = source->state();
        ASSERT_TRUE(copy->restore(stored));
        ASSERT_TRUE(source->restore(stored));
        std::string why;
        if (copy->state() != stored)
            why += "\n  another instance stores other bytes";
        if (source->state() != stored)
            why += "\n  the instance given its own state stores other bytes";
        for (const Param& p : m_params)
        {
            const double want = source->controller->getParamNormalized(p.id);
            const double got = copy->controller->getParamNormalized(p.id);
            if (std::memcmp(&want, &got, sizeof want) != 0)
            {
                char line[200];
                std::snprintf(line, sizeof line, "\n  %s reads %.17g, not %.17g", p.title.c_str(), got, want);
                why += line;
            }
        }
        // A host sends every value it reads when playback starts: nothing moves.
        ParamChanges echo;
        for (const Param& p : m_params)
            echo.add(p.id).points.emplace_back(0, copy->controller->getParamNormalized(p.id));
        ASSERT_TRUE(copy->process(nullptr, 0, nullptr, &echo));
        ASSERT_TRUE(copy->process(nullptr, 0, nullptr));
        if (copy->state() != stored)
            why += "\n  the values read back and sent as automation store other bytes";
        if (!why.empty())
        {
            ADD_FAILURE() << "setting " << n << why;
            ++failed;
        }
    }
    std::printf("%ld settings, %ld not restored to the same bytes\n", total, failed);
}

} // namespace
