#include "FilterTestUtil.h"

#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;

namespace
{

TEST(FilterGenArrayTest, ItemsFillTheirSlotsAndTheLaterOfTwoWins)
{
    auto* bands = zun::objectAs<CAudioFilterGenArray>(zuntest::sharedTree()->findObject("flt.bands"));
    ASSERT_NE(bands, nullptr);
    EXPECT_EQ(bands->slotCount(), 5);
    EXPECT_EQ(bands->getGen(0), gen("shared::flt.lp"));
    EXPECT_EQ(bands->getGen(1), nullptr);
    EXPECT_EQ(bands->getGen(2), gen("shared::flt.peak"));
    EXPECT_EQ(bands->getGen(3), nullptr);
    EXPECT_EQ(bands->getGen(4), gen("shared::flt.notch"));
    EXPECT_EQ(bands->getGen(-1), nullptr);
    EXPECT_EQ(bands->getGen(5), nullptr);
}

bool sameStage(const CAudioFilterStage& a, const CAudioFilterStage& b)
{
    if (a.first.count() != b.first.count() || a.second.count() != b.second.count())
        return false;
    for (int i = 0; i < a.first.count(); ++i)
        if (a.first[i] != b.first[i])
            return false;
    for (int i = 0; i < a.second.count(); ++i)
        if (a.second[i] != b.second[i])
            return false;
    return true;
}

TEST(FilterSerialGenTest, ItemsDesignWithPositionallyAdjustedValuesInOrder)
{
    auto* serial = gen<CAudioFilterSerialGen>("shared::flt.lp4");
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->itemCount(), 3);
    auto* first = zun::objectAs<CAudioFilterSerialGenItem>(serial->child(0));
    ASSERT_EQ(first->adjust().count(), 4); // "1,1,0.5,,x": the empty part skipped, x counts as 1
    EXPECT_EQ(first->adjust()[2], 0.5);
    EXPECT_EQ(first->adjust()[3], 1.0);

    // Positions, not names: value 2 is "bw" here.
    const CValues v({{"freq", 2000.0}, {"gain", 4.0}, {"bw", 1.5}});
    CAudioFilterDesign got;
    serial->generate(got, v.params(), nullptr, 48000);
    ASSERT_EQ(got.stages.count(), 2);
    CAudioFilterDesign lp, peak;
    gen("shared::flt.lp")
        ->generate(lp, CValues({{"freq", 2000.0}, {"gain", 4.0}, {"bw", 0.75}}).params(), nullptr, 48000);
    gen("shared::flt.peak")
        ->generate(peak, CValues({{"freq", 2000.0}, {"gain", 4.0}, {"bw", std::sqrt(1.5)}}).params(), nullptr,
                   48000);
    EXPECT_TRUE(sameStage(*got.stages[0], *lp.stages[0]));
    EXPECT_TRUE(sameStage(*got.stages[1], *peak.stages[0]));
}

TEST(FilterSerialGenTest, LatenciesOfFIRItemsAddUp)
{
    const double fs = 48000, fc = 12000;
    const double length = 10.7 * fc / (0.125 * fs * fs); // half-length 10.7, then 21.4
    const CValues v({{"length", length}, {"freq", fc}, {"beta", 6.0}});
    CAudioFilterDesign d;
    gen("shared::flt.fir2")->generate(d, v.params(), nullptr, fs);
    ASSERT_EQ(d.stages.count(), 2);
    EXPECT_EQ(d.latency, 10u + 21u);
    EXPECT_EQ(d.stages[1]->first.count(), 43);
}

TEST(FilterSerialGenTest, EmptySerialAndBypassDesignNothing)
{
    const CValues v({{"freq", 2000.0}, {"gain", 4.0}, {"bw", 1.5}});
    CAudioFilterDesign d;
    gen("shared::flt.empty_serial")->generate(d, v.params(), nullptr, 48000);
    gen("shared::flt.bypass")->generate(d, v.params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 0);
    EXPECT_EQ(d.latency, 0u);
}

struct ItemErrorCase
{
    const char* parentTag;
    const char* itemTag;
    const char* fltgen;
    const char* message;
};

const ItemErrorCase kItemErrors[] = {
    {"core:object", "audio:fltgen-array-item", "shared::flt.lp",
     "CAudioFilterGenArray class parent expected."},
    {"audio:fltgen-array", "audio:fltgen-array-item", "", "Object name attribute 'fltgen' cannot be empty"},
    {"audio:fltgen-array", "audio:fltgen-array-item", "shared::flt.nothing",
     "refers to a non-existent object"},
    {"audio:fltgen-array", "audio:fltgen-array-item", "shared::flt.bands", "of incompatible type"},
    {"audio:fltgen-serial", "audio:fltgen-serial-item", "", "Object name attribute 'fltgen' cannot be empty"},
    {"audio:fltgen-serial", "audio:fltgen-serial-item", "shared::flt", "of incompatible type"},
};

class FilterGenItemErrorTest : public testing::TestWithParam<ItemErrorCase>
{
};

TEST_P(FilterGenItemErrorTest, InitFailsWithTheLinkError)
{
    const ItemErrorCase& c = GetParam();
    zuntest::sharedTree();
    CObject* parent = nullptr;
    ASSERT_EQ(g_sharedObject->addChild(parent, c.parentTag, "err-parent", false), nullptr);
    CObject* item = nullptr;
    ASSERT_EQ(parent->addChild(item, c.itemTag, "item", false), nullptr);
    if (*c.fltgen)
        zun::deleteError(item->setAttr("fltgen", c.fltgen, false));
    const std::string message = zuntest::text(item->init());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    parent->release();
}

INSTANTIATE_TEST_SUITE_P(Links, FilterGenItemErrorTest, testing::ValuesIn(kItemErrors));

} // namespace

namespace
{

// The editor's response display designs on worker threads while the audio thread
// designs too: generators keep no state, so designs made at once agree.
TEST(FilterGenConcurrencyTest, DesignsWithoutContextRunOnSeveralThreadsAtOnce)
{
    const char* names[] = {"shared::flt.peak", "shared::flt.ostrel2", "shared::flt.lp4", "shared::flt.ls"};
    std::vector<CAudioFilterGen*> gens;
    for (const char* n : names)
        gens.push_back(gen(n));
    const CValues v({{"freq", 900.0}, {"gain", 3.0}, {"bw", 0.8}});
    std::vector<double> reference;
    for (CAudioFilterGen* g : gens)
    {
        CAudioFilterDesign d;
        g->generate(d, v.params(), nullptr, 48000);
        for (CAudioFilterStage* s : d.stages)
            reference.insert(reference.end(), s->first.begin(), s->first.end());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int round = 0; round < 200; ++round)
                {
                    std::vector<double> got;
                    for (CAudioFilterGen* g : gens)
                    {
                        CAudioFilterDesign d;
                        g->generate(d, v.params(), nullptr, 48000);
                        for (CAudioFilterStage* s : d.stages)
                            got.insert(got.end(), s->first.begin(), s->first.end());
                    }
                    if (got != reference)
                        ++mismatches;
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
