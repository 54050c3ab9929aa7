/*
 * Drives the parameter filters that compute a bypass flag from other parameters. The fixture binds
 * flag parameters, writes their groups with applyChange and attaches a filter, after which changes
 * of a source are expected in the destination's values. Value tables cover the group solo, MS and
 * OS filters. Other tests cover the name lists a definition accepts, the limits on source and
 * destination counts, a destination that gets its format late, and two threads changing shared
 * sources.
 */
#include "Audio/Params/CAudioParamFilter.h"

#include "Audio/Params/CAudioParamFilterBypass.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "CollectorFixture.h"

#include <memory>
#include <ostream>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

class FilterTest : public CollectorTest
{
protected:
    CObjArray<CString> names(std::initializer_list<const char*> list)
    {
        CObjArray<CString> out;
        for (const char* n : list)
            out.add(n);
        return out;
    }
    // A bound flag parameter with the given groups (first value of each).
    CAudioParam* flag(const char* name, const std::vector<std::vector<double>>& groups = {})
    {
        CAudioParam* p = bound(name, "flag");
        CAudioParamChangeContext none;
        // Each inner vector becomes one change starting at element 0 of group g, so an empty one
        // sends a change with no values for that group.
        for (size_t g = 0; g < groups.size(); ++g)
            p->applyChange(numbers(int(g), 0, groups[g], true), nullptr, none);
        return p;
    }
    template <typename F>
    std::unique_ptr<CAudioParamFilter> attach(std::initializer_list<const char*> src,
                                              std::initializer_list<const char*> dst)
    {
        // Filters take parameter names rather than pointers and resolve them through pc. The
        // caller owns the result, and destroying it also detaches it from its sources.
        auto f = std::make_unique<F>();
        CError* e = f->init(nullptr, pc, names(src), names(dst));
        EXPECT_EQ(e, nullptr) << errorText(e);
        f->attach();
        return f;
    }
    // No test expects -99, so a read that falls back to it fails the comparison.
    double valueOf(CAudioParam* p, int g) { return p->values.getValue(g, 0, 0, -99); }
};

TEST_F(FilterTest, DefinitionsNeedSourcesAndDestinations)
{
    CObject* o = nullptr;
    std::string text = errorText(addObject(o, "audio:param-filter-bypass-ms", "f1", {{"dst", "x"}}));
    EXPECT_NE(text.find("No source parameters defined."), std::string::npos) << text;
    // A list made only of separators holds no names and is refused like a missing one.
    text = errorText(addObject(o, "audio:param-filter-bypass-ms", "f2", {{"src", ",,"}, {"dst", "x"}}));
    EXPECT_NE(text.find("No source parameters defined."), std::string::npos) << text;
    text = errorText(addObject(o, "audio:param-filter-bypass-os", "f3", {{"src", "a,b"}}));
    EXPECT_NE(text.find("No destination parameters defined."), std::string::npos) << text;
    ASSERT_EQ(errorText(addObject(o, "audio:param-filter-bypass-os", "f4", {{"src", "a,,b"}, {"dst", "c"}})),
              "");
    auto* def = objectAs<CAudioParamFilterDef>(o);
    ASSERT_NE(def, nullptr);
    // The empty entry in "a,,b" is dropped, leaving two names, which is as many as the OS filter
    // needs.
    EXPECT_EQ(def->srcNames.count(), 2);
    // createFilter hands ownership to the caller.
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    EXPECT_NE(dynamic_cast<CAudioParamFilterBypassOS*>(f.get()), nullptr);
}

TEST_F(FilterTest, CountsAreChecked)
{
    CAudioParamFilterBypassOS os;
    std::string text = errorText(os.init(nullptr, pc, names({"a"}), names({"d"})));
    EXPECT_NE(text.find("Not enough source parameters 1 defined in the param filter (required 2)."),
              std::string::npos)
        << text;
    CAudioParamFilterBypassMS ms;
    text = errorText(
        ms.init(nullptr, pc, names({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}), names({"d"})));
    EXPECT_NE(text.find("Too many source parameters 10"), std::string::npos) << text;
    // Nine sources are the limit. The same object accepts them after refusing ten, so a failed
    // init does not spoil it for another try.
    EXPECT_EQ(
        errorText(ms.init(nullptr, pc, names({"a", "b", "c", "d", "e", "f", "g", "h", "i"}), names({"d"}))),
        "");
    text = errorText(ms.init(nullptr, pc, names({"a"}), names({})));
    EXPECT_NE(text.find("Not enough destination parameters 0"), std::string::npos) << text;
}

struct GroupSoloCase
{
    std::vector<std::vector<double>> groups;
    double bypass;
};

// A group counts as soloed from 0.5 upwards, judged on its own: three groups of 0.49 still bypass
// although they add up to 1.47. The empty group in the third row is passed over.
const GroupSoloCase kGroupSolo[] = {
    {{{0.49}, {0.49}, {0.49}}, 1},
    {{{0.49}, {0.5}, {0}}, 0},
    {{{0}, {}, {0.2}}, 1},
    {{{1}}, 0},
};

class GroupSoloTest : public FilterTest, public testing::WithParamInterface<GroupSoloCase>
{
};

TEST_P(GroupSoloTest, BypassesWhileNoGroupIsSoloed)
{
    CAudioParam* solo = flag("solo", GetParam().groups);
    CAudioParam* bypass = flag("bypass");
    // The groups are already written here and no change follows before the check, so attach itself
    // has to compute the first result.
    auto f = attach<CAudioParamFilterBypassGroupSolo>({"solo"}, {"bypass"});
    EXPECT_EQ(valueOf(bypass, 0), GetParam().bypass);
    // A later change of any group recomputes it.
    CAudioParamChangeContext none;
    // Group 5 lies beyond the groups of every row, and 0.7 is over the threshold, so the result is
    // 0 whatever the row began with.
    solo->applyChange(numbers(5, 0, {0.7}, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 0), 0);
    (void)solo;
}

INSTANTIATE_TEST_SUITE_P(Table, GroupSoloTest, testing::ValuesIn(kGroupSolo));

struct MSCase
{
    std::vector<double> pairs;
    double bypass;
};

// Bypass is 0 when two elements round to the same non-zero number. 1.6 and 2.4 both round to 2 and
// make a pair, while the two zeros in the third row do not.
const MSCase kMS[] = {
    {{1, 2, 1}, 0}, {{1, 2, 3}, 1}, {{0, 0, -1}, 1}, {{1.6, 2.4}, 0}, {{}, 1}, {{3, 0, 3}, 0},
};

class MSTest : public FilterTest, public testing::WithParamInterface<MSCase>
{
};

TEST_P(MSTest, BypassesWithoutAPair)
{
    CAudioParam* pairs = flag("pairs");
    CAudioParam* bypass = flag("ms-bypass");
    auto f = attach<CAudioParamFilterBypassMS>({"pairs"}, {"ms-bypass"});
    CAudioParamChangeContext none;
    // The MS filter works group by group: a change of group 2 is answered in group 2 of the
    // destination.
    pairs->applyChange(numbers(2, 0, GetParam().pairs, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 2), GetParam().bypass);
    // A change of all groups evaluates group 0 and writes every group.
    pairs->applyChange(numbers(9999, 0, GetParam().pairs, true), nullptr, none);
    // Group 9999 stands for all groups. The destination shrinks to one group, which then also
    // answers reads of group 7.
    EXPECT_EQ(bypass->values.groupCount(), 1);
    EXPECT_EQ(valueOf(bypass, 7), GetParam().bypass);
}

INSTANTIATE_TEST_SUITE_P(Table, MSTest, testing::ValuesIn(kMS));

struct OSCase
{
    double a, b, bypass;
};

// Values are rounded first, so 0.6 and 0.4 act as 1 and 0. With a at 1, bypass is on unless b is
// negative; with a at 0, only when b is 0; with a at 2, off.
const OSCase kOS[] = {{1, 0, 1}, {1, 3, 1}, {1, -1, 0}, {0, 0, 1}, {0, 2, 0}, {2, 0, 0}, {0.6, 0.4, 1}};

class OSTest : public FilterTest, public testing::WithParamInterface<OSCase>
{
};

TEST_P(OSTest, FollowsTheTable)
{
    CAudioParam* choice = flag("choice");
    CAudioParam* host = flag("host");
    CAudioParam* bypass = flag("os-bypass");
    // Source order carries meaning: the first name is read as a and the second as b.
    auto f = attach<CAudioParamFilterBypassOS>({"choice", "host"}, {"os-bypass"});
    CAudioParamChangeContext none;
    choice->applyChange(numbers(0, 0, {GetParam().a}, true), nullptr, none);
    host->applyChange(numbers(0, 0, {GetParam().b}, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 0), GetParam().bypass);
    // Changes of other groups change nothing.
    bypass->setValue(0, nullptr, nullptr, 5);
    // The 5 just stored is a value the filter does not produce, so it survives only if a change of
    // group 3 triggers no write.
    choice->applyChange(numbers(3, 0, {GetParam().a}, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 0), 5);
}

INSTANTIATE_TEST_SUITE_P(Table, OSTest, testing::ValuesIn(kOS));

TEST_F(FilterTest, UnformattedDestinationWaitsAndDetachedFiltersStop)
{
    CAudioParam* pairs = flag("pairs");
    // This parameter has no definition yet, so there is no format to store a value in.
    CAudioParam* bypass = pc->getParam(CString("later"));
    auto f = attach<CAudioParamFilterBypassMS>({"pairs"}, {"later"});
    CAudioParamChangeContext none;
    pairs->applyChange(numbers(0, 0, {1, 1}, true), nullptr, none);
    EXPECT_FALSE(bypass->values.isFormatted());
    CAudioParamChangeContext immediate{nullptr, nullptr, true};
    bypass->setDef(def("flag"), nullptr, immediate);
    // The same pair is sent again because the first change left nothing behind for the destination
    // to pick up later.
    pairs->applyChange(numbers(0, 0, {1, 1}, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 0), 0);
    f.reset();
    EXPECT_EQ(pairs->filters().count(), 0);
    // 1 and 2 are no pair and would turn bypass to 1 if the filter were still listening.
    pairs->applyChange(numbers(0, 0, {1, 2}, true), nullptr, none);
    EXPECT_EQ(valueOf(bypass, 0), 0);
}

// Two threads change the two sources of one filter: each change takes both
// source locks, in one order, so neither waits on the other for ever.
TEST_F(FilterTest, TwoSourcesChangedFromTwoThreads)
{
    CAudioParam* choice = flag("choice");
    CAudioParam* host = flag("host");
    CAudioParam* bypass = flag("os-bypass");
    auto f = attach<CAudioParamFilterBypassOS>({"choice", "host"}, {"os-bypass"});
    // The second filter names the same sources the other way round. Locking in the order of the
    // names would let each thread hold one lock while waiting for the other.
    auto g = attach<CAudioParamFilterBypassOS>({"host", "choice"}, {"os-bypass"});
    {
        CScopedLock<CSpinLock> guard(env->spinLock);
        env->isProcessing = true;
    }
    const auto changer = [&](CAudioParam* p)
    {
        for (int i = 0; i < 400; ++i)
        {
            CAudioParamChangeContext none;
            const double v = i % 2;
            p->applyChange(numbers(0, 0, {v}, true), nullptr, none);
            // Whichever thread takes the pending list owns it and must free the records before the
            // list. Null means there was nothing to take.
            if (i % 50 == 0)
                if (CAudioParamChangeList* list = pc->takePendingChanges())
                {
                    CAudioParamChangeRecord::freeList(*list);
                    delete list;
                }
        }
    };
    std::thread a([&] { changer(choice); });
    std::thread b([&] { changer(host); });
    a.join();
    b.join();
    // Both loops end at i = 399, so both sources finish at 1 and the expected result is 1. The two
    // filters agree on it, because swapping equal sources changes nothing.
    const double expected = (valueOf(choice, 0) == 1 && valueOf(host, 0) >= 0) ||
                                    (valueOf(choice, 0) == 0 && valueOf(host, 0) == 0)
                                ? 1
                                : 0;
    EXPECT_EQ(valueOf(bypass, 0), expected);
}

} // namespace
