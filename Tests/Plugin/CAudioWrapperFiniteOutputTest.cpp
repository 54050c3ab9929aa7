// Finite, bounded output for every setting of the product: each host parameter
// swept over its whole range (set in the first block, then moved mid-stream),
// random sets of every host parameter at once, and stored values at their ends
// and beyond restored through the host state. No sample may be non-finite, the
// peak stays within the input's peak times the largest gain the settings can
// make (with a stated margin), and after a one-parameter sweep the output dies
// away below -120 dBFS within the tail the instance reports.
#include "ProductInstance.h"
#include "StateParts.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100;
constexpr int kBlock = 64;
// Filter overshoot, the peaks of noise through resonances and the saturation and
// tube stages' curves on top of their gains: a factor of 8 (+18 dB).
constexpr double kMargin = 8;

enum class Signal
{
    kNoise, // uniform in +-1
    kSine,  // 997 Hz at full scale
};

double plain(ProductInstance& w, const std::string& name, int element = 0, double fallback = 0)
{
    CAudioParam* p = w.param(name);
    if (!p)
        return fallback;
    CAudioParamLock lock(p);
    if (!p->values.isFormatted() || p->values.elementCount(0) <= element)
        return fallback;
    return p->values.getValue(0, element, 0, fallback);
}

// The peak of a second-order low- or high-pass of the octave rule's bandwidth
// (about its Q for narrow bands, 1 for wide ones).
double resonance(double bw)
{
    const double q = 1 / (2 * std::sinh(0.34657359027997264 * std::max(bw, 1e-3)));
    return std::max(1.0, 1.2 * q);
}

// The largest gain the instance's present settings can make: the input and
// output gains, every band's boost, dynamic boost and resonance, the
// compander's make-up gains and the lift of an inverse chain at this level,
// and the saturation and tube stages' make-up.
double gainBound(ProductInstance& w, double inputPeak)
{
    double g = std::max(1.0, plain(w, "in-gain", 0, 1)) * std::max(1.0, plain(w, "out-gain", 0, 1));
    const int bands = int(std::lround(plain(w, "eq.band-count")));
    for (int b = 0; b < bands; ++b)
    {
        const int type = int(std::lround(plain(w, "eq.type", b, 1)));
        g *= std::max(1.0, plain(w, "eq.gain", b, 1)) * std::max(1.0, plain(w, "eq.dyn", b, 1));
        if (type >= 4 && type <= 7)
        {
            const double r = resonance(plain(w, "eq.bw", b, 1.9));
            g *= type >= 6 ? r * r : r;
        }
    }
    if (plain(w, "compander.disable", 0, 1) < 0.5)
        for (const char* chain : {"comp1-", "comp2-"})
        {
            const std::string c = std::string("compander.") + chain;
            g *= std::max(1.0, plain(w, c + "gain", 0, 1));
            if (plain(w, c + "inverse") >= 0.5)
            {
                // At most (level - threshold) x (1 - ratio) dB above the threshold.
                const double level = 20 * std::log10(std::max(inputPeak * g, 1e-12)) + 3;
                const double lift =
                    std::max(0.0, level - plain(w, c + "threshold") + plain(w, c + "knee") / 2) *
                    (1 - std::clamp(plain(w, c + "ratio", 0, 1), 0.0, 1.0));
                g *= std::pow(10.0, lift / 20);
            }
        }
    if (plain(w, "satev-enable") >= 0.5)
        g *= std::max(1.0, plain(w, "satev.makeup-gain", 0, 1)) *
             std::max(1.0, plain(w, "satev-drive", 0, 1)) * 4;
    if (plain(w, "caldrix-enable") >= 0.5)
        g *= std::max(1.0, plain(w, "caldrix.makeup-gain", 0, 1)) * 4;
    return g;
}

class Source
{
public:
    Source(Signal s, uint32_t seed)
        : m_signal(s)
        , m_gen(seed)
    {
    }
    void fill(std::vector<std::vector<double>>& x)
    {
        for (size_t i = 0; i < x[0].size(); ++i, ++m_n)
        {
            const double v =
                m_signal == Signal::kSine ? std::sin(2 * kPi * 997 * double(m_n) / kRate) : m_d(m_gen);
            x[0][i] = v;
            x[1][i] = m_signal == Signal::kSine ? v : m_d(m_gen);
        }
    }

private:
    Signal m_signal;
    std::mt19937 m_gen;
    std::uniform_real_distribution<double> m_d{-1.0, 1.0};
    uint64_t m_n = 0;
};

void setHost(ProductInstance& w, int index, double value)
{
    ASSERT_TRUE(w.addHostEvent(
        {.sampleOffset = 0, .kind = CAudioHostEvent::kHostParam, .index = index, .value = value}));
}

// One block; false (with a failure) on a non-finite sample or a peak over the
// bound of the settings before the block or of those it brought, times the margin.
bool checkedBlock(ProductInstance& w, std::vector<std::vector<double>>& x,
                  std::vector<std::vector<double>>& y, double& bound, const std::string& what)
{
    w.block(x, y, 0, kBlock);
    bound = std::max(bound, gainBound(w, 1.0));
    const double limit = kMargin * bound;
    for (const auto& c : y)
        for (double v : c)
        {
            if (!std::isfinite(v))
            {
                ADD_FAILURE() << what << ": non-finite sample";
                return false;
            }
            if (std::fabs(v) > limit)
            {
                ADD_FAILURE() << what << ": peak " << std::fabs(v) << " over " << limit;
                return false;
            }
        }
    return true;
}

// After the input stops, the tail the instance reports, then every sample of the
// next block below -120 dBFS.
void expectTailDiesAway(ProductInstance& w, const std::string& what)
{
    std::vector<std::vector<double>> x(2, std::vector<double>(kBlock, 0.0)), y = x;
    const int blocks =
        int(std::ceil(w.tailSeconds() * kRate / kBlock)) + int(w.latencySamples() / kBlock) + 1;
    for (int b = 0; b < blocks; ++b)
        w.block(x, y, 0, kBlock);
    w.block(x, y, 0, kBlock);
    double peak = 0;
    for (const auto& c : y)
        for (double v : c)
            peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-6) << what << ": " << 20 * std::log10(peak) << " dBFS after the reported tail of "
                          << w.tailSeconds() << " s";
}

// The share of the sweeps below that a run takes (QUORVEL_FINITE_OUTPUT_SHARE, a
// fraction, whole by default): the sanitizer build of the test command runs an
// eighth of them, for what the sanitizers see, and the optimised stage all of them,
// for the values. A part taken is the same in every run, so a failure repeats.
int finiteOutputStride()
{
    const char* share = std::getenv("QUORVEL_FINITE_OUTPUT_SHARE");
    const double f = share ? std::atof(share) : 1.0;
    return f > 0.0 && f < 1.0 ? int(std::lround(1.0 / f)) : 1;
}

class FiniteOutputTest : public testing::TestWithParam<Signal>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

// Every host parameter on its own, from the defaults: its far end set in the
// first block, then 0 to 1 in steps of 1/1024, two blocks at each value.
TEST_P(FiniteOutputTest, EveryParameterOverItsRange)
{
    ProductInstance probe;
    ASSERT_EQ(probe.start(kRate), "");
    const int count = probe.paramCount();
    for (int index = 0; index < count; ++index)
    {
        const std::string what = std::string(probe.paramName(index).c_str());
        ProductInstance w;
        ASSERT_EQ(w.start(kRate), "");
        Source source(GetParam(), uint32_t(index));
        std::vector<std::vector<double>> x(2, std::vector<double>(kBlock)), y = x;
        bool ok = true;
        // A share of the sweep keeps both ends and every stride-th step between.
        std::vector<int> steps{-1};
        const int stride = finiteOutputStride();
        for (int step = 0; step < 1024; step += stride)
            steps.push_back(step);
        steps.push_back(1024);
        for (size_t k = 0; k < steps.size() && ok; ++k)
        {
            const int step = steps[k];
            const double v = step < 0 ? 1.0 : step / 1024.0;
            setHost(w, index, v);
            double bound = gainBound(w, 1.0);
            for (int b = 0; b < 2 && ok; ++b)
            {
                source.fill(x);
                ok = checkedBlock(w, x, y, bound, what + " at " + std::to_string(v));
            }
        }
        if (ok)
            expectTailDiesAway(w, what);
    }
}

// Random values for every host parameter at once, in the first block of a fresh
// instance and then all of them again every eight blocks, as automation can.
// Each signal's 200 instances run in slices, so that the test's shards share them.
constexpr int kRandomSlices = 4;

class FiniteOutputRandomTest : public testing::TestWithParam<std::tuple<Signal, int>>
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
};

TEST_P(FiniteOutputRandomTest, RandomSetsOfEveryParameter)
{
    constexpr int kInstances = 200, kSetsEach = 25; // 5,000 sets per signal
    const auto [signal, slice] = GetParam();
    const int stride = finiteOutputStride();
    for (int instance = slice * kInstances / kRandomSlices;
         instance < (slice + 1) * kInstances / kRandomSlices; instance += stride)
    {
        ProductInstance w;
        ASSERT_EQ(w.start(kRate), "");
        std::mt19937 gen(uint32_t(1000 + instance));
        std::uniform_real_distribution<double> d(0.0, 1.0);
        Source source(signal, uint32_t(instance));
        std::vector<std::vector<double>> x(2, std::vector<double>(kBlock)), y = x;
        bool ok = true;
        for (int set = 0; set < kSetsEach && ok; ++set)
        {
            // Bypass stays off: it would only pass the input.
            for (int i = 1; i < w.paramCount(); ++i)
                setHost(w, i, d(gen));
            // Both the outgoing and the incoming settings may shape these blocks.
            double bound = gainBound(w, 1.0);
            for (int b = 0; b < 8 && ok; ++b)
            {
                source.fill(x);
                ok = checkedBlock(w, x, y, bound,
                                  "instance " + std::to_string(instance) + " set " + std::to_string(set));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FiniteOutputTest, testing::Values(Signal::kNoise, Signal::kSine),
                         [](const testing::TestParamInfo<Signal>& i)
                         { return i.param == Signal::kNoise ? std::string("Noise") : std::string("Sine"); });

INSTANTIATE_TEST_SUITE_P(Signals, FiniteOutputRandomTest,
                         testing::Combine(testing::Values(Signal::kNoise, Signal::kSine),
                                          testing::Range(0, kRandomSlices)),
                         [](const testing::TestParamInfo<std::tuple<Signal, int>>& i)
                         {
                             return std::string(std::get<0>(i.param) == Signal::kNoise ? "Noise" : "Sine") +
                                    std::to_string(std::get<1>(i.param));
                         });

std::vector<uint8_t> saveOf(CAudioWrapper& w)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(chainText(w.saveState(out)), "");
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// One stored number of every numeric entry, in the master preset and in each
// sub-registry's preset, at its minimum, its maximum and beyond: the state is
// refused or loads with every value in range, and the restored instance plays
// finite, bounded noise. The instance first turns every stage on, so that each
// value reaches a running module.
TEST(FiniteOutputStateTest, StoredValuesAtTheEndsAndBeyond)
{
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance a;
    ASSERT_EQ(a.start(kRate), "");
    a.set("eq.band-count", 4);
    a.set("compander.disable", 0);
    a.set("caldrix-enable", 1);
    a.set("satev-enable", 1);
    a.set("satev-mode", 2);
    const std::vector<uint8_t> saved = saveOf(a);
    const StateParts original = split(saved);
    ASSERT_TRUE(original.ok);

    // (registry index: -1 the master, else the extra entry; key; element; value)
    struct Damage
    {
        int part;
        std::string key;
        double value;
    };
    std::vector<Damage> damages;
    // A share of the run (see finiteOutputStride) keeps, of each parameter's values,
    // those whose turn it is: every kind of value still meets some parameters.
    const int stride = finiteOutputStride();
    int parameter = 0;
    const auto addFor = [&](int part, const CAudioPreset& preset, const CString& hierarchy)
    {
        for (const auto& node : preset.entries)
        {
            CAudioParam* p = a.paramCollector()->getParam(hierarchy + CString(".") + node.key);
            if (!p)
                continue;
            CAudioParamLock lock(p);
            const CAudioParamInfo* info = p->info();
            if (!info || !p->values.isFormatted() || p->values.format().hasItems() ||
                p->values.format().dataType == CAudioParamFormat::kString || info->minValues.count() < 1 ||
                info->maxValues.count() < 1)
                continue;
            const double lo = std::min(info->minValues[0], info->maxValues[0]);
            const double hi = std::max(info->minValues[0], info->maxValues[0]);
            int k = parameter++;
            for (double v : {lo, hi, hi + (hi - lo), lo - (hi - lo), 1e6, 2147483648.0, 1e30, 1e308, -1e308})
                if (k++ % stride == 0)
                    damages.push_back({part, node.key.c_str(), v});
        }
    };
    addFor(-1, original.master, CString("plugin"));
    std::vector<CString> hierarchies;
    for (size_t e = 0; e < original.extra.size(); ++e)
    {
        CAudioParamRegistry* registry = nullptr;
        for (CAudioParamRegistry* r : a.paramCollector()->registries())
            if (r->id() == original.extra[e].first)
                registry = r;
        ASSERT_NE(registry, nullptr);
        hierarchies.push_back(registry->getAttrString("hierarchy"));
        CMemoryReader in(original.extra[e].second.data(), original.extra[e].second.size());
        CAudioPreset preset;
        ASSERT_EQ(chainText(preset.load(in)), "");
        addFor(int(e), preset, hierarchies.back());
    }
    ASSERT_GT(damages.size() * size_t(stride), 100u);

    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<std::vector<double>> x(2, std::vector<double>(kBlock)), y = x;
    for (const Damage& damage : damages)
    {
        const std::string what = damage.key + " = " + std::to_string(damage.value);
        StateParts parts = split(saved);
        if (damage.part < 0)
            ASSERT_TRUE(setStored(a, parts.master, damage.key.c_str(), 0, damage.value)) << what;
        else
        {
            CByteBuffer& bytes = parts.extra[size_t(damage.part)].second;
            CMemoryReader in(bytes.data(), bytes.size());
            CAudioPreset preset;
            ASSERT_EQ(chainText(preset.load(in)), "");
            ASSERT_TRUE(
                setStored(a, preset, damage.key.c_str(), 0, damage.value, hierarchies[size_t(damage.part)]))
                << what;
            CWriteSeqBuffer out;
            ASSERT_EQ(chainText(preset.save(out)), "");
            out.getData(bytes);
        }
        const std::vector<uint8_t> damaged = join(parts);
        ProductInstance b;
        ASSERT_EQ(b.start(kRate), "");
        CMemoryReader in(damaged.data(), int32_t(damaged.size()));
        if (CError* e = b.loadState(in))
        {
            deleteError(e);
            continue; // refused whole
        }
        EXPECT_EQ(outOfRange(b), "") << what;
        bool ok = true;
        double bound = gainBound(b, 1.0);
        for (int block = 0; block < 40 && ok; ++block)
        {
            for (auto& c : x)
                for (double& v : c)
                    v = d(gen);
            ok = checkedBlock(b, x, y, bound, what);
        }
    }
}

} // namespace
