/*
 * Checks the undo history of a collector's parameters: pushing entries, merging them, moving the
 * position, the length limit and exchanging whole histories. An edit first changes the parameter
 * through a context that names an entry, which picks up the values before and after; the entry is
 * then pushed, and setPosition replays entries until the parameter stands at the wanted point. A
 * position counts the entries in effect, so 0 is the state before the oldest kept entry and
 * entryCount() is the newest state. The scripted test runs the same steps on a small model and
 * compares both after each step.
 */
#include "Audio/Params/CAudioParamUndo.h"

#include "Audio/Params/CAudioParamChangeRecord.h"
#include "RegistryFixture.h"

#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Counts the history notifications, so that a test can tell a request that was ignored or merged
// from one that was announced.
class CCountingUndo : public CAudioParamUndo
{
public:
    void onHistoryChanged() override { ++announced; }
    int announced = 0;
};

class UndoTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, as the parameter and the undo object below are set up
        // with what it provides.
        CollectorTest::SetUp();
        param = bound("plugin.x.num", "num");
        undo.setCollector(pc);
        // A short limit lets scripts with five or more separate pushes reach it.
        undo.setLimit(4);
    }
    void TearDown() override
    {
        // The history is emptied before the base fixture tears down, in the reverse order of
        // SetUp.
        undo.clearHistory();
        CollectorTest::TearDown();
    }
    // One edit of element 0 of group 0, recorded under its own entry.
    CAudioParamUndoData* edit(double value, const char* name, bool merge = false, int parent = -1)
    {
        // The edit takes effect at once; only the entry is left to push. The tests hand it to push
        // and do not delete it afterwards.
        auto* entry = new CAudioParamUndoData;
        entry->name = name;
        entry->mergeFlag = merge;
        entry->parentId = parent;
        CAudioParamChangeContext context{entry, nullptr, false};
        param->applyChange(numbers(0, 0, {value}, false), nullptr, context);
        return entry;
    }
    double value() const { return param->values.groupValues(0)[0]; }
    // The list starts with a line for the state before the first entry, so it is one longer than
    // entryCount().
    std::vector<std::string> names()
    {
        CObjArray<CString> list;
        int32_t position = 0;
        undo.getHistory(list, position);
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(str(list[i]));
        return out;
    }

    CAudioParam* param = nullptr;
    CCountingUndo undo;
};

// A script of pushes ('p' plain, 'm' mergeable with parent 1, 'n' mergeable with
// parent 2), undos 'u' and redos 'r', against a model of the history: a list of
// (before, after) values and a position.
struct Script
{
    const char* name;
    const char* steps;
};

const Script kScripts[] = {
    {"plain_pushes", "ppp"},
    {"beyond_the_limit", "pppppp"},
    {"undo_all_then_redo_all", "pppuuurrr"},
    {"undo_past_the_start", "ppuuuu"},
    {"redo_past_the_end", "ppurrr"},
    {"push_after_undo_cuts_redo", "pppuupr"},
    {"merges_fold_into_one", "mmmu"},
    {"merge_after_undo_cuts_redo", "mpmuumr"},
    {"merge_needs_same_parent", "mnmn"},
    {"merge_needs_both_flags", "pmpm"},
    {"merge_after_redo", "mmurm"},
    {"limit_then_merge", "pppppmmuuuuu"},
    {"mixed", "pmmupnnuurrpumur"},
};

class UndoScriptTest : public UndoTest, public testing::WithParamInterface<Script>
{
};

// For example "mmmu" writes 10, 11 and 12 into one entry named m0 that spans 1 to 12, and the undo
// returns to 1. In "pppppp" the limit drops p0 and p1, so the oldest state that can still be
// reached is 11, the value before p2.
TEST_P(UndoScriptTest, MatchesAModelHistory)
{
    struct Entry
    {
        double before, after;
        bool merge;
        int parent;
        std::string name;
    };
    std::vector<Entry> model;
    size_t position = 0;
    double current = value();
    double next = 10;
    int counter = 0;
    for (const char* s = GetParam().steps; *s; ++s)
    {
        const char step = *s;
        if (step == 'u' || step == 'r')
        {
            // Signed, so that an undo at position 0 asks for -1. Such a target, or one past the
            // last entry, must change nothing, and the model skips it as well.
            const int32_t target = int32_t(position) + (step == 'u' ? -1 : 1);
            undo.setPosition(target, true);
            if (target >= 0 && size_t(target) <= model.size())
            {
                if (step == 'u')
                    current = model[--position].before;
                else
                    current = model[position++].after;
            }
        }
        else
        {
            const bool merge = step != 'p';
            const int parent = step == 'n' ? 2 : 1;
            const std::string name = std::string(1, step) + std::to_string(counter++);
            const double v = next++;
            undo.push(edit(v, name.c_str(), merge, merge ? parent : -1));
            // The model: a new or merged entry leaves nothing to redo.
            model.resize(position);
            // Only the entry just before the position can take a merge, and both must be mergeable
            // with the same parent. The old entry keeps its name and before-value. In "mpmuumr"
            // the last push meets m0 after two undos, so m0 then spans 1 to 13 and the final redo
            // finds nothing.
            if (merge && position > 0 && model[position - 1].merge && model[position - 1].parent == parent)
                model[position - 1].after = v;
            else
            {
                model.push_back({current, v, merge, parent, name});
                // Dropping the oldest entry moves the others down by one, so the position is taken
                // from the size afterwards and not counted up.
                if (model.size() > undo.limit())
                    model.erase(model.begin());
                position = model.size();
            }
            current = v;
        }
        ASSERT_EQ(value(), current) << "after step " << (s - GetParam().steps);
        ASSERT_EQ(undo.entryCount(), int32_t(model.size()));
        ASSERT_EQ(undo.position(), int32_t(position));
    }
    std::vector<std::string> expected{"Undo history start"};
    for (const Entry& e : model)
        expected.push_back(e.name);
    EXPECT_EQ(names(), expected);
    // Every entry still undoes and redoes to the model's values.
    undo.setPosition(0, false);
    EXPECT_EQ(value(), model.empty() ? current : model.front().before);
    // One call moves across the whole history and must end at the last entry's after-value, just
    // as single steps would.
    undo.setPosition(int32_t(model.size()), false);
    EXPECT_EQ(value(), model.empty() ? current : model.back().after);
}

INSTANTIATE_TEST_SUITE_P(Scripts, UndoScriptTest, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script>& info)
                         { return std::string(info.param.name); });

TEST_F(UndoTest, FiveEntriesWithLimitFourKeepTheLastFour)
{
    for (int i = 1; i <= 5; ++i)
        undo.push(edit(i, ("e" + std::to_string(i)).c_str()));
    // Pushing e5 drops e1, and the position stays at 4, behind the newest entry. The start line
    // does not count towards the limit.
    EXPECT_EQ(names(), (std::vector<std::string>{"Undo history start", "e2", "e3", "e4", "e5"}));
    EXPECT_EQ(undo.position(), 4);
}

// The first edit writes 1, which is also the default, so the merged entry spans 1 to 2 and a
// single step covers both edits.
TEST_F(UndoTest, MergeKeepsTheFirstNameAndSendsNothing)
{
    undo.push(edit(1, "first", true, 7));
    const int announced = undo.announced;
    undo.push(edit(2, "second", true, 7));
    EXPECT_EQ(undo.announced, announced);
    EXPECT_EQ(names(), (std::vector<std::string>{"Undo history start", "first"}));
    undo.setPosition(0, false);
    EXPECT_EQ(value(), 1); // the default of element 0
    undo.setPosition(1, false);
    EXPECT_EQ(value(), 2);
}

// Which role flags put a change into its undo entry: storable and undoable ones
// are recorded (and undone), a parameter that is only global is not, so its
// entry records nothing and the history drops it.
struct RecordCase
{
    const char* def;
    bool recorded;
};

const RecordCase kRecordCases[] = {
    {.def = "num", .recorded = true},
    {.def = "flag", .recorded = false},
    {.def = "look", .recorded = true},
};

class UndoRecordTest : public UndoTest, public testing::WithParamInterface<RecordCase>
{
};

// The change itself must reach the parameter in each case; the flags decide only whether the entry
// holds something, and push leaves an empty entry out of the history.
TEST_P(UndoRecordTest, RecordsStorableAndUndoableParametersOnly)
{
    CAudioParam* p = bound("plugin.y.p", GetParam().def);
    const double before = p->values.groupValues(0)[0];
    auto* entry = new CAudioParamUndoData;
    entry->name = "e";
    CAudioParamChangeContext context{entry, nullptr, false};
    p->applyChange(numbers(0, 0, {4.5}, false), nullptr, context);
    ASSERT_EQ(p->values.groupValues(0)[0], 4.5);
    undo.push(entry);
    ASSERT_EQ(undo.entryCount(), GetParam().recorded ? 1 : 0);
    if (!GetParam().recorded)
        return;
    undo.setPosition(0, false);
    EXPECT_EQ(p->values.groupValues(0)[0], before);
    undo.setPosition(1, false);
    EXPECT_EQ(p->values.groupValues(0)[0], 4.5);
}

INSTANTIATE_TEST_SUITE_P(Flags, UndoRecordTest, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& i)
                         { return std::string(i.param.def); });

TEST_F(UndoTest, IgnoredRequestsChangeAndSendNothing)
{
    auto* empty = new CAudioParamUndoData;
    empty->name = "nothing";
    undo.push(empty);
    EXPECT_EQ(undo.entryCount(), 0);
    EXPECT_EQ(undo.announced, 0);
    undo.push(edit(5, "a"));
    undo.push(edit(6, "b"));
    const int announced = undo.announced;
    // With two entries, 2 is where the history already stands, -1 lies before the start and 3 past
    // the end.
    for (int32_t p : {2, -1, 3})
        undo.setPosition(p, true);
    EXPECT_EQ(undo.announced, announced);
    EXPECT_EQ(undo.position(), 2);
    EXPECT_EQ(value(), 6);
}

TEST_F(UndoTest, UndoHandsTheAudioSideOneBatch)
{
    CAudioParam* other = bound("plugin.x.other", "num");
    auto* entry = new CAudioParamUndoData;
    entry->name = "two";
    CAudioParamChangeContext context{entry, nullptr, false};
    // Both edits go through the same context, so one entry covers two parameters and one undo has
    // to restore both.
    param->applyChange(numbers(0, 0, {50}, false), nullptr, context);
    other->applyChange(numbers(1, 0, {60}, true), nullptr, context);
    undo.push(entry);
    (void)pendingShape();
    undo.setPosition(0, false);
    CAudioParamChangeList* list = pc->takePendingChanges();
    ASSERT_NE(list, nullptr);
    int records = 0;
    for (auto* r = list->first; r; r = r->next)
        ++records;
    EXPECT_EQ(records, 2);
    // A list that was taken belongs to the caller: its records are freed first, then the list
    // object.
    CAudioParamChangeRecord::freeList(*list);
    delete list;
    EXPECT_EQ(value(), 1);
    EXPECT_EQ(other->values.groupValues(1)[0], 7);
}

// A history carries its position with it, so the copy made at position 1 can still redo to 11.
// Exchanging with a null pointer hands the current history out and leaves an empty one, whose copy
// is null.
TEST_F(UndoTest, HistoriesExchangeAndCopyWhole)
{
    undo.push(edit(10, "a"));
    undo.push(edit(11, "b"));
    undo.setPosition(1, false);
    CAudioParamUndoHistory* copy = undo.copyHistory();
    ASSERT_NE(copy, nullptr);
    CAudioParamUndoHistory* saved = nullptr;
    undo.exchangeHistory(saved);
    EXPECT_EQ(undo.entryCount(), 0);
    EXPECT_EQ(undo.copyHistory(), nullptr);
    undo.exchangeHistory(copy); // the deep copy works on its own
    EXPECT_EQ(undo.position(), 1);
    undo.setPosition(2, false);
    EXPECT_EQ(value(), 11);
    // Each pointer owns what the last exchange left in it, so both are released here.
    poolDelete(copy);
    poolDelete(saved);
}

struct LimitCase
{
    const char* attribute; // null: absent
    uint32_t limit;
};

// A missing attribute and values below 4 give 4, larger ones are kept. -7 must also end at 4 and
// not turn into a huge unsigned limit.
const LimitCase kLimits[] = {{nullptr, 4}, {"0", 4}, {"3", 4}, {"4", 4}, {"5", 5}, {"100", 100}, {"-7", 4}};

class UndoLimitTest : public SharedTreeFixture, public testing::WithParamInterface<LimitCase>
{
};

TEST_P(UndoLimitTest, LimitIsNeverBelowFour)
{
    registerUndoCreator();
    CObject* o = nullptr;
    std::vector<std::pair<const char*, const char*>> attrs;
    if (GetParam().attribute)
        attrs.push_back({"undo-count-max", GetParam().attribute});
    ASSERT_EQ(errorText(addObject(o, "test:param-undo", "undo", attrs)), "");
    EXPECT_EQ(objectAs<CAudioParamUndo>(o)->limit(), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Limits, UndoLimitTest, testing::ValuesIn(kLimits));

} // namespace
