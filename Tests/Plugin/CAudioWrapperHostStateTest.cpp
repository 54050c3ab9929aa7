// The host state of the real product as hosts use it: every host-visible value
// after a restore, reloads that must sound as the saved instance did, and
// damaged states that must change nothing.
#include "ProductInstance.h"
#include "StateParts.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <random>

using namespace zun;
using namespace zuntest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

std::vector<uint8_t> saveOf(CAudioWrapper& w)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(chainText(w.saveState(out)), "");
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

std::string loadInto(CAudioWrapper& w, const std::vector<uint8_t>& state)
{
    CMemoryReader in(state.data(), int32_t(state.size()));
    return chainText(w.loadState(in));
}

std::vector<double> hostValues(CAudioWrapper& w)
{
    std::vector<double> v;
    for (int32_t i = 0; i < w.paramCount(); ++i)
        v.push_back(w.paramNormalized(i));
    return v;
}

// What the host-visible parameter's bound element holds now, normalised through
// its own converter: the reference the host's value must equal.
double storedNormalized(CAudioWrapper& w, int32_t index)
{
    CAudioExtParam* ext = w.extParamList()->params()[index];
    CAudioParam* p = ext->param();
    CAudioParamLock lock(p);
    const CAudioParamInfo* info = p->info();
    const double plain = p->values.getValue(ext->group(), ext->elementIndex(), 0, 0.0);
    return info->converter(0)->plainToNormalized(*info, 0, plain);
}

class HostStateTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(productSharedErrors(), ""); }
    void TearDown() override { instances.clear(); }

    ProductInstance* make(double rate = 48000.0)
    {
        auto w = std::make_unique<ProductInstance>();
        const std::string e = w->start(rate);
        EXPECT_EQ(e, "");
        if (!e.empty())
            return nullptr;
        instances.push_back(std::move(w));
        return instances.back().get();
    }

    // Random values on every host-visible parameter: set by the host for odd
    // seeds, as automation delivered by the block loop for even ones.
    static void setRandomValues(ProductInstance& a, uint32_t seed)
    {
        if (seed % 2)
        {
            randomise(a, seed);
            return;
        }
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(0.0, 1.0);
        for (int32_t i = 0; i < a.paramCount(); ++i)
            ASSERT_TRUE(a.addHostEvent(
                {.sampleOffset = 0, .kind = CAudioHostEvent::kHostParam, .index = i, .value = d(gen)}));
        std::vector<std::vector<double>> in(2, std::vector<double>(64)), out(2, std::vector<double>(64));
        a.block(in, out, 0, 64);
    }

    // Random values on every host-visible parameter, as a host sets them.
    static void randomise(CAudioWrapper& w, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(0.0, 1.0);
        for (int32_t i = 0; i < w.paramCount(); ++i)
            w.setParamNormalized(i, d(gen));
    }

    static std::vector<std::vector<double>> stereo(size_t n, uint32_t seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        std::vector<std::vector<double>> x(2, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.3 * std::sin(2 * kPi * 440 * double(i) / 48000) + 0.2 * d(gen);
            x[1][i] = 0.1 * std::sin(2 * kPi * 3100 * double(i) / 48000) + d(gen);
        }
        return x;
    }

    std::vector<std::unique_ptr<ProductInstance>> instances;
};

TEST_F(HostStateTest, EveryHostValueEqualsTheRestoredState)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        ProductInstance* a = make();
        ASSERT_NE(a, nullptr);
        ASSERT_NO_FATAL_FAILURE(setRandomValues(*a, seed));
        const std::vector<uint8_t> state = saveOf(*a);
        ProductInstance* b = make();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(loadInto(*b, state), "");
        ASSERT_GT(b->paramCount(), 0);
        for (int32_t i = 0; i < b->paramCount(); ++i)
        {
            SCOPED_TRACE(b->paramName(i).c_str());
            EXPECT_NEAR(b->paramNormalized(i), storedNormalized(*b, i), 1e-12);
            EXPECT_NEAR(b->paramNormalized(i), a->paramNormalized(i), 1e-12);
        }
    }
}

// The other way round: a fresh instance's state (shorter lists) into one whose
// every value was moved.
TEST_F(HostStateTest, AFreshInstancesStateResetsEveryHostValue)
{
    ProductInstance* fresh = make();
    ASSERT_NE(fresh, nullptr);
    const std::vector<uint8_t> state = saveOf(*fresh);
    const std::vector<double> defaults = hostValues(*fresh);
    ProductInstance* b = make();
    ASSERT_NE(b, nullptr);
    randomise(*b, 9);
    ASSERT_EQ(loadInto(*b, state), "");
    for (int32_t i = 0; i < b->paramCount(); ++i)
    {
        SCOPED_TRACE(b->paramName(i).c_str());
        EXPECT_NEAR(b->paramNormalized(i), storedNormalized(*b, i), 1e-12);
        EXPECT_NEAR(b->paramNormalized(i), defaults[size_t(i)], 1e-12);
    }
}

// The same values sound the same however they arrived: set by the host or
// automated on one instance, restored from its state on a fresh one, the same
// input gives the same output once the parameters' smoothing has run. Both
// instances get the same signal history (the dynamics remember it).
TEST_F(HostStateTest, ARestoredInstanceSoundsLikeTheSavedOne)
{
    constexpr size_t kLength = 48000;
    constexpr size_t kSettled = 16384; // 32 blocks: past every smoothing time
    const auto x = stereo(kLength, 21);
    for (uint32_t seed = 100; seed < 120; ++seed)
    {
        SCOPED_TRACE(seed);
        ProductInstance* a = make();
        ASSERT_NE(a, nullptr);
        ASSERT_NO_FATAL_FAILURE(setRandomValues(*a, seed));
        const std::vector<uint8_t> state = saveOf(*a);
        ProductInstance* b = make();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(loadInto(*b, state), "");
        if (seed % 2 == 0)
        {
            // The same history as the automated one.
            std::vector<std::vector<double>> in(2, std::vector<double>(64)), out(2, std::vector<double>(64));
            b->block(in, out, 0, 64);
        }
        a->noise().seed(5);
        b->noise().seed(5);
        const auto ya = a->run(x, 512);
        const auto yb = b->run(x, 512);
        double worst = 0.0;
        size_t at = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = kSettled; i < kLength; ++i)
            {
                const double diff = ya[c][i] - yb[c][i];
                const double d = std::isfinite(diff) ? std::fabs(diff) : 1.0;
                if (d > worst)
                {
                    worst = d;
                    at = i;
                }
            }
        EXPECT_LE(worst, 1e-9) << "at sample " << at;
        instances.clear();
    }
}

struct DamageCase
{
    const char* name;
    const char* key; // a master entry, or null for the extra section
    int element;
    double value;
    int extraCut;  // bytes cut off the first sub-registry preset (-1 none)
    int extraFlip; // byte of it inverted (-1 none)
    // Inside the first sub-registry preset, which still reads as a preset:
    // 1 its first numeric entry's data cut short, 2 that entry's first value NaN.
    int extraEntry = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const DamageCase kDamage[] = {
    {"freq_nan", "modMain.eq.freq", 0, kNaN, -1, -1},
    {"type_nan", "modMain.eq.type", 1, kNaN, -1, -1},
    {"gain_inf", "modMain.eq.gain", 0, kInf, -1, -1},
    {"bw_minus_inf", "modMain.eq.bw", 0, -kInf, -1, -1},
    {"dyn_nan", "modMain.eq.dyn", 0, kNaN, -1, -1},
    {"dyn_2_31", "modMain.eq.dyn", 0, 2147483648.0, -1, -1},
    {"threshold_nan", "modMain.eq.dyn-threshold", 0, kNaN, -1, -1},
    {"knee_nan", "modMain.eq.dyn-knee", 0, kNaN, -1, -1},
    {"release_nan", "modMain.eq.dyn-release", 0, kNaN, -1, -1},
    {"release_huge", "modMain.eq.dyn-release", 0, 1e300, -1, -1},
    {"bands_huge", "modMain.eq.band-count", 0, 1e12, -1, -1},
    {"out_gain_nan", "modMain.out-gain", 0, kNaN, -1, -1},
    {"extra_cut_end", nullptr, 0, 0, 1, -1},
    {"extra_cut_half", nullptr, 0, 0, 1000, -1},
    {"extra_flip_late", nullptr, 0, 0, -1, 1},
    {"extra_flip_middle", nullptr, 0, 0, -1, 1000},
    {"extra_entry_cut", nullptr, 0, 0, -1, -1, 1},
    {"extra_entry_nan", nullptr, 0, 0, -1, -1, 2},
};

// The first sub-registry preset of the state with its first numeric entry
// damaged as the case says.
bool damageExtraEntry(CAudioWrapper& w, StateParts& parts, int mode)
{
    auto& [id, bytes] = parts.extra[0];
    CAudioParamRegistry* registry = nullptr;
    for (CAudioParamRegistry* r : w.paramCollector()->registries())
        if (r->id() == id)
            registry = r;
    if (!registry)
        return false;
    CMemoryReader in(bytes.data(), bytes.size());
    CAudioPreset preset;
    if (CError* e = preset.load(in))
    {
        deleteError(e);
        return false;
    }
    const CString hierarchy = registry->getAttrString("hierarchy");
    bool done = false;
    for (auto& node : preset.entries)
    {
        if (done)
            break;
        CAudioParam* p = w.paramCollector()->getParam(hierarchy + CString(".") + node.key);
        {
            CAudioParamLock lock(p);
            if (!p->values.isFormatted() || p->values.format().hasItems())
                continue;
        }
        if (mode == 1)
        {
            CByteBuffer shorter(node.value.size() - 4);
            std::memcpy(shorter.data(), node.value.data(), size_t(shorter.size()));
            node.value = shorter;
            done = true;
        }
        else
            done = setStored(w, preset, node.key.c_str(), 0, kNaN, hierarchy);
    }
    CWriteSeqBuffer out;
    EXPECT_EQ(chainText(preset.save(out)), "");
    out.getData(bytes);
    return done;
}

class DamagedStateTest : public HostStateTest, public testing::WithParamInterface<DamageCase>
{
};

// A damaged state is refused and changes nothing, or is accepted with every
// value inside its range, every host value its stored one and finite audio.
TEST_P(DamagedStateTest, RefusedChangesNothingAcceptedStaysInRange)
{
    const DamageCase& c = GetParam();
    ProductInstance* a = make();
    ASSERT_NE(a, nullptr);
    randomise(*a, 31);
    a->set("eq.band-count", 8);
    StateParts parts = split(saveOf(*a));
    ASSERT_TRUE(parts.ok);
    if (c.key)
        ASSERT_TRUE(setStored(*a, parts.master, c.key, c.element, c.value)) << c.key << " in "
                                                                            << [&]
        {
            std::string keys;
            for (const auto& node : parts.master.entries)
                keys += std::string(node.key.c_str()) + " ";
            return keys;
        }();
    else if (c.extraEntry)
    {
        ASSERT_FALSE(parts.extra.empty());
        ASSERT_TRUE(damageExtraEntry(*a, parts, c.extraEntry));
    }
    else
    {
        ASSERT_FALSE(parts.extra.empty());
        CByteBuffer& bytes = parts.extra[0].second;
        const int n = bytes.size();
        if (c.extraCut >= 0)
        {
            CByteBuffer shorter(std::max(n - c.extraCut, 1));
            std::memcpy(shorter.data(), bytes.data(), size_t(shorter.size()));
            bytes = shorter;
        }
        if (c.extraFlip >= 0)
            bytes.data()[std::max(n - c.extraFlip, 0)] ^= 0xFF;
    }
    const std::vector<uint8_t> damaged = join(parts);

    ProductInstance* b = make();
    ASSERT_NE(b, nullptr);
    randomise(*b, 32);
    const std::vector<uint8_t> before = saveOf(*b);
    const std::vector<double> hostBefore = hostValues(*b);
    const std::string error = loadInto(*b, damaged);
    if (!error.empty())
    {
        EXPECT_TRUE(saveOf(*b) == before) << "refused (" << error << ") but changed";
        EXPECT_EQ(hostValues(*b), hostBefore);
        return;
    }
    EXPECT_EQ(outOfRange(*b), "");
    for (int32_t i = 0; i < b->paramCount(); ++i)
    {
        EXPECT_GE(b->paramNormalized(i), 0.0) << b->paramName(i).c_str();
        EXPECT_LE(b->paramNormalized(i), 1.0) << b->paramName(i).c_str();
        EXPECT_NEAR(b->paramNormalized(i), storedNormalized(*b, i), 1e-12) << b->paramName(i).c_str();
    }
    const auto y = b->run(stereo(8192, 4), 512);
    for (const auto& channel : y)
        for (double v : channel)
            ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(States, DamagedStateTest, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
