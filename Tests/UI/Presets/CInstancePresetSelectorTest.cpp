// The instance preset selector against a real instance: the current program's
// name in its read-out, stepping and renaming as the audio side carries them out.
#include "PresetSelectorsFixture.h"

#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Presets/CInstancePresetSelector.h"

using namespace presetstest;

namespace
{

// The path ui.top.name leads to the read-out declared here, the same object that readout() finds
// as "name", so the tests see what the selector writes.
const char* const kSelector =
    R"(<ui:readout _name="name" width="80" height="20"/>
    <ui:instance-preset-selector _name="ips" width="100" height="20" interface-client="ui.interface-client"
        preset-name-readout="ui.top.name" param-registry="registry"/>)";

class InstancePresetSelectorTest : public PresetSelectorsTest
{
protected:
    // Adds the read-out creators before the base set-up and before any view is built. The static
    // initialiser runs once per process, however many tests use the fixture.
    void SetUp() override
    {
        static const bool once = []
        {
            // The table ends at the row whose create is null. Rows whose name already has a
            // creator are skipped, so nothing is registered twice.
            for (const CCreatorEntry* row = g_uiReadoutsCreators; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    // Each row is registered through a small table with its own end marker, which
                    // lets the loop add just the rows that are absent.
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    // EXPECT_EQ is needed here, since ASSERT_EQ cannot be used in a lambda that
                    // returns a value.
                    EXPECT_EQ(errorText(registerCreatorTable(one)), "") << row->name;
                }
            return true;
        }();
        (void)once;
        PresetSelectorsTest::SetUp();
    }
    // The selector and its read-out on a root view; the audio side's first answer delivered.
    void open()
    {
        views(kSelector);
        deliver();
        deliver();
    }
    CInstancePresetSelector* selector() { return objectAs<CInstancePresetSelector>(view("ips")); }
    CReadOut* readout() { return objectAs<CReadOut>(view("name")); }
    std::string shown() { return str(readout()->getAttrString("title")); }
    void run(const char* event)
    {
        ASSERT_EQ(errorText(selector()->runEvent(CString(event))), "");
        deliver();
        deliver();
    }
    // As the audio side reports a program list.
    void report(std::initializer_list<const char*> names, int32_t current, bool factory = false)
    {
        CObjArray<CString> list;
        for (const char* n : names)
            list.add(n);
        // Calls the selector directly, so the audio side's own program stays where it was. A
        // current of -1 turns into 4294967295 in the cast, and the selector has to take that as no
        // current program.
        selector()->onRegistryUpdate(factory, CString("QZEQ"), list, uint32_t(current));
    }
};

TEST_F(InstancePresetSelectorTest, ShowsTheCurrentProgramOfTheAudioSide)
{
    open();
    ASSERT_TRUE(selector()->isListening());
    int current = -1;
    const std::vector<std::string> names = audioNames(false, &current);
    // A current of -1 would index far outside names in the last check, so the test stops here
    // instead.
    ASSERT_GE(current, 0);
    ASSERT_LT(size_t(current), names.size());
    EXPECT_EQ(selector()->currentIndex(), current);
    EXPECT_EQ(shown(), displayOf(names[size_t(current)]));
}

// Stepping wraps at both ends of the three programs: next from 2 requests 0, and prev from 0
// requests 2. With no current program (-1), next requests the first and prev the last.
struct StepCase
{
    // Index the selector is told before the step; -1 stands for none.
    int32_t current;
    const char* event;
    // Index the selector has to ask the audio side for.
    uint32_t requested;
};

// Three programs, as the factory bank gives the session.
const StepCase kStepCases[] = {
    {-1, "next-preset", 0}, {-1, "prev-preset", 2}, {0, "prev-preset", 2},
    {2, "next-preset", 0},  {1, "next-preset", 2},  {1, "prev-preset", 0},
};

class InstancePresetSelectorStepTest : public InstancePresetSelectorTest,
                                       public testing::WithParamInterface<StepCase>
{
};

TEST_P(InstancePresetSelectorStepTest, RequestsTheNeighbourAndFollowsTheAnswer)
{
    const StepCase& c = GetParam();
    open();
    const std::vector<std::string> names = audioNames(false);
    // The expected indices in the table hold just for three programs.
    ASSERT_EQ(names.size(), 3u);
    // The audio side elsewhere, so that the request changes its program and it answers.
    registry()->setCurrentProgram(int(c.requested + 1) % 3, nullptr);
    // For a requested 2 the audio side now stands at (2 + 1) % 3 = 0. Its update has to arrive
    // before the report below, or it would overwrite the index under test.
    deliver();
    deliver();
    report({names[0].c_str(), names[1].c_str(), names[2].c_str()}, c.current);
    // Drops the messages of the set-up, so that the check below finds the one request made by the
    // step.
    connector()->messages.clear();
    run(c.event);
    ASSERT_EQ(fieldsOf("set-current-program", 2),
              (std::vector<std::vector<uint32_t>>{{selector()->listenerId(), c.requested}}));
    int current = -1;
    audioNames(false, &current);
    EXPECT_EQ(current, int(c.requested));
    // The report had left the selector at c.current, so reaching the requested index shows that it
    // followed the step.
    EXPECT_EQ(selector()->currentIndex(), int(c.requested));
    EXPECT_EQ(shown(), displayOf(names[c.requested]));
}

INSTANTIATE_TEST_SUITE_P(Ends, InstancePresetSelectorStepTest, testing::ValuesIn(kStepCases));

TEST_F(InstancePresetSelectorTest, EmptyListShowsNothingAndSendsNothing)
{
    open();
    report({}, -1);
    EXPECT_EQ(shown(), "");
    connector()->messages.clear();
    run("next-preset");
    run("prev-preset");
    // No message of any kind may go out, not just no program change.
    EXPECT_TRUE(events().empty());
}

// The text is cut after the first colon alone: "A:B:C" shows "B:C". A name without a colon is
// shown whole, and ":" leaves nothing to show.
struct NameCase
{
    const char* name;
    const char* shown;
};

const NameCase kNameCases[] = {{"Drums:Kick", "Kick"}, {"A:B:C", "B:C"}, {"Plain", "Plain"}, {":", ""}};

class InstancePresetSelectorNameTest : public InstancePresetSelectorTest,
                                       public testing::WithParamInterface<NameCase>
{
};

TEST_P(InstancePresetSelectorNameTest, ShowsTheTextAfterTheFirstColon)
{
    open();
    // The name under test is at index 1, behind a different one, so showing entry 0 by mistake
    // would fail.
    report({"X:First", GetParam().name}, 1);
    EXPECT_EQ(shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, InstancePresetSelectorNameTest, testing::ValuesIn(kNameCases));

TEST_F(InstancePresetSelectorTest, FactoryUpdateChangesNothing)
{
    open();
    report({"X:One", "X:Two"}, 1);
    // This list carries the factory flag, so the two session names, the index and the shown text
    // must all survive it.
    report({"F:Other"}, 0, true);
    EXPECT_EQ(shown(), "Two");
    EXPECT_EQ(selector()->currentIndex(), 1);
    EXPECT_EQ(selector()->programNames().count(), 2);
}

TEST_F(InstancePresetSelectorTest, IndexOutsideTheListShowsTheEmptyName)
{
    open();
    // Index 3 in a list of one must clear the read-out; an error or a stale name would both be
    // wrong.
    report({"X:One"}, 3);
    EXPECT_EQ(shown(), "");
}

struct RenameCase
{
    int32_t current;
    // False for -1, where there is no current program to rename.
    bool sent;
};

const RenameCase kRenameCases[] = {{1, true}, {0, true}, {-1, false}};

class InstancePresetSelectorRenameTest : public InstancePresetSelectorTest,
                                         public testing::WithParamInterface<RenameCase>
{
};

TEST_P(InstancePresetSelectorRenameTest, EditedTextRenamesTheCurrentProgramOnTheAudioSide)
{
    const RenameCase& c = GetParam();
    open();
    const std::vector<std::string> before = audioNames(false);
    ASSERT_EQ(before.size(), 3u);
    // Sets the selector's index without moving the audio side, so the rename has to go by the
    // selector's own index.
    report({before[0].c_str(), before[1].c_str(), before[2].c_str()}, c.current);
    connector()->messages.clear();
    // The title is set first because the event below passes no text with it.
    ASSERT_EQ(errorText(readout()->setAttr(CString("title"), CString("Renamed"), true)), "");
    ASSERT_EQ(errorText(readout()->sendEvent(CString("text-changed"), false)), "");
    context->pumpEvents();
    deliver();
    deliver();
    const std::vector<std::string> after = audioNames(false);
    if (!c.sent)
    {
        // With no current program the edit must send nothing and leave all three names alone.
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(after, before);
        return;
    }
    ASSERT_EQ(fieldsOf("rename-preset", 2),
              (std::vector<std::vector<uint32_t>>{{selector()->listenerId(), uint32_t(c.current)}}));
    ASSERT_EQ(after.size(), 3u);
    // Compares the displayed part, since the stored name may hold more than the read-out shows.
    EXPECT_EQ(displayOf(after[size_t(c.current)]), "Renamed");
    for (size_t i = 0; i < 3; ++i)
        if (int(i) != c.current)
            EXPECT_EQ(after[i], before[i]);
}

INSTANTIATE_TEST_SUITE_P(Indices, InstancePresetSelectorRenameTest, testing::ValuesIn(kRenameCases));

TEST_F(InstancePresetSelectorTest, StopsListeningAtUninit)
{
    open();
    // The id is read before release(), after which the selector must not be used.
    const uint32_t id = selector()->listenerId();
    connector()->messages.clear();
    selector()->release();
    deliver();
    EXPECT_EQ(fieldsOf("unlisten-registry", 1), (std::vector<std::vector<uint32_t>>{{id}}));
}

} // namespace
