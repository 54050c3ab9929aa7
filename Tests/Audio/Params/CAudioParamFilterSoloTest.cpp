#include "Audio/Params/CAudioParamFilterSolo.h"

#include "Audio/Params/CAudioParamFilterDef.h"
#include "CollectorFixture.h"

#include <memory>
#include <ostream>
#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

using Groups = std::vector<std::vector<double>>;

class SoloFilterTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        solo = bound("solo", "flag");
        count = bound("count", "flag");
        gain = bound("solo-gain", "flag");
        thru = bound("solo-thru", "flag");
        most = bound("solo-count", "flag");
        active = bound("solo-active", "flag");
    }
    void TearDown() override
    {
        // The filter detaches from its sources, which the collector owns.
        filter.reset();
        CollectorTest::TearDown();
    }
    void attach()
    {
        CObjArray<CString> src, dst;
        src.add("solo");
        src.add("count");
        dst.add("solo-gain");
        dst.add("solo-thru");
        dst.add("solo-count");
        dst.add("solo-active");
        filter = std::make_unique<CAudioParamFilterSoloBands>();
        CError* e = filter->init(nullptr, pc, src, dst);
        ASSERT_EQ(e, nullptr) << errorText(e);
        filter->attach();
    }
    void change(CAudioParam* p, int group, const std::vector<double>& values)
    {
        CAudioParamChangeContext none;
        p->applyChange(numbers(group, 0, values, true), nullptr, none);
    }
    // The gains as the graph reads them (stored, else the default), for the
    // first bands and then every element up to 8 past them, which must read 0.
    std::vector<double> gains(int group, size_t bands) const
    {
        std::vector<double> out;
        for (size_t b = 0; b < bands; ++b)
            out.push_back(gain->values.getValue(group, int(b), 0, -99));
        for (size_t b = bands; b < bands + 8; ++b)
            EXPECT_EQ(gain->values.getValue(group, int(b), 0, -99), 0) << "group " << group << " band " << b;
        return out;
    }
    static double first(CAudioParam* p, int group) { return p->values.getValue(group, 0, 0, -99); }

    CAudioParam* solo = nullptr;
    CAudioParam* count = nullptr;
    CAudioParam* gain = nullptr;
    CAudioParam* thru = nullptr;
    CAudioParam* most = nullptr;
    CAudioParam* active = nullptr;
    std::unique_ptr<CAudioParamFilterSoloBands> filter;
};

TEST_F(SoloFilterTest, DefinitionMakesTheFilterAndCountsAreChecked)
{
    CObject* o = nullptr;
    ASSERT_EQ(
        errorText(addObject(o, "audio:param-filter-solo-bands", "f", {{"src", "a,b"}, {"dst", "c,d,e,f"}})),
        "");
    auto* def = objectAs<CAudioParamFilterDef>(o);
    ASSERT_NE(def, nullptr);
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    EXPECT_NE(dynamic_cast<CAudioParamFilterSoloBands*>(f.get()), nullptr);

    CObjArray<CString> two, three;
    two.add("solo");
    two.add("count");
    three.add("solo-gain");
    three.add("solo-thru");
    three.add("solo-count");
    CAudioParamFilterSoloBands missing;
    const std::string text = errorText(missing.init(nullptr, pc, two, three));
    EXPECT_NE(text.find("Not enough destination parameters 3 defined in the param filter (required 4)."),
              std::string::npos)
        << text;
}

// Per group: the solo flags and band count set, the gains and the chain level
// wanted; all groups decide the shared count and whether any band is soloed.
struct SoloCase
{
    const char* name;
    Groups solo;
    Groups counts;
    Groups gains;
    std::vector<double> thru;
    double most;
    double active;
};

const SoloCase kSolo[] = {
    {"NothingSoloed", {{0, 0, 0}}, {{3}}, {{0, 0, 0}}, {1}, 3, 0},
    {"OneBandOfThree", {{0, 1, 0}}, {{3}}, {{0, 1, 0}}, {0}, 3, 1},
    {"TwoBands", {{1, 0, 1, 0}}, {{4}}, {{1, 0, 1, 0}}, {0}, 4, 1},
    // A flag is set from one half up, as every switch reads it.
    {"HalfWay", {{0.49, 0.5}}, {{2}}, {{0, 1}}, {0}, 2, 1},
    // A soloed band beyond the count no longer exists: it soloes nothing.
    {"BeyondTheCount", {{0, 0, 1}}, {{2}}, {{0, 0}}, {1}, 2, 0},
    {"NoBands", {{1}}, {{0}}, {{}}, {1}, 0, 0},
    // Bands the group never stored read as their default: not soloed.
    {"FlagsNotStored", {{}}, {{3}}, {{0, 0, 0}}, {1}, 3, 0},
    // Groups decide alone; the shared count is the largest.
    {"TwoGroups", {{0, 0}, {0, 1, 1}}, {{2}, {5}}, {{0, 0}, {0, 1, 1, 0, 0}}, {1, 0}, 5, 1},
    {"RoundedCount", {{0, 0, 1}}, {{2.6}}, {{0, 0, 1}}, {0}, 3, 1},
};

class SoloCaseTest : public SoloFilterTest, public testing::WithParamInterface<SoloCase>
{
};

TEST_P(SoloCaseTest, GainsFollowTheSoloedBands)
{
    const SoloCase& c = GetParam();
    attach();
    for (size_t g = 0; g < c.counts.size(); ++g)
        change(count, int(g), c.counts[g]);
    for (size_t g = 0; g < c.solo.size(); ++g)
        change(solo, int(g), c.solo[g]);
    for (size_t g = 0; g < c.gains.size(); ++g)
    {
        SCOPED_TRACE(g);
        EXPECT_EQ(gains(int(g), c.gains[g].size()), c.gains[g]);
        EXPECT_EQ(first(thru, int(g)), c.thru[g]);
    }
    EXPECT_EQ(first(most, 0), c.most);
    EXPECT_EQ(first(active, 0), c.active);
}

INSTANTIATE_TEST_SUITE_P(Table, SoloCaseTest, testing::ValuesIn(kSolo),
                         [](const testing::TestParamInfo<SoloCase>& info) { return info.param.name; });

// Unsolo gives the band chain back and stops the solo path, and a band count
// change re-evaluates the group (a soloed band that is removed stops soloing).
// With no band soloed the gains are held, so that the regions leave through the
// solo path's fade alone; the next solo brings every group's up to date, a
// group held since included, whose regions would otherwise sound again.
TEST_F(SoloFilterTest, UnsoloHoldsTheGainsAndTheNextSoloRecomputesEveryGroup)
{
    attach();
    change(count, 0, {3});
    change(solo, 0, {0, 0, 1});
    EXPECT_EQ(first(thru, 0), 0);
    EXPECT_EQ(first(active, 0), 1);
    change(count, 0, {2});
    EXPECT_EQ(first(thru, 0), 1);
    EXPECT_EQ(first(most, 0), 2);
    EXPECT_EQ(first(active, 0), 0);
    EXPECT_EQ(gains(0, 3), (std::vector<double>{0, 0, 1}));
    change(count, 0, {3});
    EXPECT_EQ(gains(0, 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(first(thru, 0), 0);
    EXPECT_EQ(first(active, 0), 1);
    change(solo, 0, {0, 0, 0});
    EXPECT_EQ(gains(0, 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(first(thru, 0), 1);
    EXPECT_EQ(first(active, 0), 0);

    // A second group soloed and unsoloed, then a band of the first.
    change(count, 1, {2});
    change(solo, 1, {0, 1});
    EXPECT_EQ(gains(0, 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(gains(1, 2), (std::vector<double>{0, 1}));
    change(solo, 1, {0, 0});
    EXPECT_EQ(gains(1, 2), (std::vector<double>{0, 1}));
    EXPECT_EQ(first(thru, 1), 1);
    change(solo, 0, {1, 0, 0});
    EXPECT_EQ(gains(0, 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(gains(1, 2), (std::vector<double>{0, 0}));
    EXPECT_EQ(first(thru, 0), 0);
    EXPECT_EQ(first(thru, 1), 1);
    EXPECT_EQ(first(active, 0), 1);
}

// A change whose outcome is what the destinations already hold writes nothing,
// so the graph starts no crossfade between equal settings.
TEST_F(SoloFilterTest, UnchangedOutcomeWritesNothing)
{
    attach();
    change(count, 0, {2});
    change(solo, 0, {1, 0});
    CUpdateLog gainLog, thruLog, mostLog, activeLog;
    gainLog.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(gain)));
    thruLog.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(thru)));
    mostLog.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(most)));
    activeLog.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(active)));
    change(solo, 0, {0.9, 0.1});
    change(count, 0, {2.2});
    EXPECT_TRUE(gainLog.changes.empty());
    EXPECT_TRUE(thruLog.changes.empty());
    EXPECT_TRUE(mostLog.changes.empty());
    EXPECT_TRUE(activeLog.changes.empty());
    change(solo, 0, {1, 1});
    EXPECT_EQ(gainLog.changes.size(), 1u);
    EXPECT_TRUE(thruLog.changes.empty());
    EXPECT_TRUE(mostLog.changes.empty());
}

// A change of all groups (a preset) evaluates every group the sources hold.
TEST_F(SoloFilterTest, ChangeOfAllGroupsEvaluatesEachGroup)
{
    attach();
    change(count, 0, {2});
    change(count, 1, {2});
    change(solo, 0, {1, 0});
    change(solo, 1, {0, 1});
    EXPECT_EQ(first(thru, 0), 0);
    EXPECT_EQ(first(thru, 1), 0);
    change(solo, CAudioParamChange::kAllGroups, {0, 1});
    EXPECT_EQ(first(thru, 0), 0);
    EXPECT_EQ(first(thru, 1), 0);
    EXPECT_EQ(gains(0, 2), (std::vector<double>{0, 1}));
    EXPECT_EQ(gains(1, 2), (std::vector<double>{0, 1}));
    change(solo, CAudioParamChange::kAllGroups, {0, 0});
    EXPECT_EQ(first(thru, 0), 1);
    EXPECT_EQ(first(thru, 1), 1);
    EXPECT_EQ(first(active, 0), 0);
}

// Two threads change the two sources (a solo flag and the band count): every run
// holds both source locks, so the destinations end as the final sources say.
TEST_F(SoloFilterTest, TwoSourcesChangedFromTwoThreads)
{
    attach();
    {
        CScopedLock<CSpinLock> guard(env->spinLock);
        env->isProcessing = true;
    }
    const auto changer = [&](CAudioParam* p, std::vector<double> (*values)(int))
    {
        for (int i = 0; i < 400; ++i)
        {
            change(p, 0, values(i));
            if (i % 50 == 0)
                if (CAudioParamChangeList* list = pc->takePendingChanges())
                {
                    CAudioParamChangeRecord::freeList(*list);
                    delete list;
                }
        }
    };
    std::thread a([&] { changer(solo, [](int i) { return std::vector<double>{0, double(i % 2), 0}; }); });
    std::thread b([&] { changer(count, [](int i) { return std::vector<double>{double(1 + i % 3)}; }); });
    a.join();
    b.join();
    const int n = int(first(count, 0));
    const bool soloed = n >= 2 && solo->values.getValue(0, 1, 0, 0) >= 0.5;
    EXPECT_EQ(first(thru, 0), soloed ? 0 : 1);
    EXPECT_EQ(first(active, 0), soloed ? 1 : 0);
    EXPECT_EQ(first(most, 0), n);
    // Held as it was while nothing is soloed.
    if (soloed)
        EXPECT_EQ(gain->values.getValue(0, 1, 0, -99), 1);
}

} // namespace
