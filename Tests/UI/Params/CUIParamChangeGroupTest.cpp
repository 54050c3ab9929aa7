// Change groups: one undo entry for a gesture over several parameters, named
// from the changed parameters and their groups.
#include "ParamsFixture.h"

#include "UI/Params/CUIParamChangeGroup.h"

#include <memory>

using namespace paramtest;

namespace
{

// A member: the bridge and the UI parameter's fixed group.
struct Member
{
    // Last part of the bridge's path: member() puts "ui." in front, so "gain" means "ui.gain".
    const char* bridge;
    // Zero-based, while the history shows the number plus one: group 1 reads "(2)" and group 9
    // reads "(10)".
    int group;
    // A member with false joins the group but gets no begin, set or end, so it must not appear in
    // the entry's name.
    bool changes;
};

struct NameCase
{
    const char* name;
    std::vector<Member> members;
    // Takes effect when the deciding group holds two changed names. With one name there, as in
    // OneChangedOfTwoNamed, the parameter's own name wins over "Drag".
    const char* editorName;
    std::vector<std::string> history;
};

// Group texts are the 1-based numbers (the client knows no group names) and
// are ordered as texts: "10" before "2".
const NameCase kNameCases[] = {
    {"OneMultiGroupParameter", {{"gain", 1, true}}, "", {"Gain change (2)"}},
    {"OneParameterTwoGroups", {{"gain", 1, true}, {"gain", 9, true}}, "", {"Gain change (10) (2)"}},
    {"SingleGroupParameter", {{"mode", 1, true}}, "", {"Mode change"}},
    {"TwoParametersOneGroupNamed", {{"gain", 1, true}, {"reversed", 1, true}}, "Drag", {"Drag (2)"}},
    {"TwoParametersOneGroupUnnamed", {{"gain", 1, true}, {"reversed", 1, true}}, "", {"Gain change (2)"}},
    {"OneChangedOfTwoNamed", {{"gain", 1, false}, {"reversed", 1, true}}, "Drag", {"Reversed change (2)"}},
    {"NothingChanged", {{"gain", 1, false}, {"mode", 0, false}}, "Drag", {}},
    // The first group's list (by text) decides: one name there names the entry.
    {"MixedGroups", {{"mode", 0, true}, {"gain", 1, true}}, "Edit", {"Mode change (1) (2)"}},
    {"TwoNamesInTheFirstGroup",
     {{"gain", 0, true}, {"reversed", 0, true}, {"gain", 1, true}},
     "Drag",
     {"Drag (1) (2)"}},
};

class ChangeGroupTest : public ParamsTest
{
protected:
    // Destroys the group in the fixture's teardown hook; left to the member's own destruction, it
    // would live until the test object dies.
    void extraTearDown() override { group.reset(); }

    // The counter gives each owner its own name (m0, m1, ...), so two members can sit on the same
    // bridge with different fixed groups.
    CUIParam* member(const char* bridgeName, int groupIndex)
    {
        const std::string name = std::string("m") + std::to_string(m_count++);
        const std::string path = std::string("ui.") + bridgeName;
        const std::string fixed = std::to_string(groupIndex);
        return paramOf(owner(name.c_str(), {{"bridge", path.c_str()}, {"group-selector", fixed.c_str()}}));
    }
    // Kept apart from the setup so that a test can count the open undo ids before the group
    // exists.
    void start()
    {
        group = std::make_unique<CUIParamChangeGroup>();
        group->init(client);
    }

    std::unique_ptr<CUIParamChangeGroup> group;

private:
    int m_count = 0;
};

class ChangeGroupNameTest : public ChangeGroupTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P(ChangeGroupNameTest, CommitNamesTheEntry)
{
    start();
    double v = 0.2;
    for (const Member& m : GetParam().members)
    {
        CUIParam* p = member(m.bridge, m.group);
        group->addParam(p);
        // The bracket ends with endChange(true), which leaves the undo entry open; closing and
        // naming it is left to the commit below.
        if (m.changes)
        {
            p->beginChange(false, CUIParam::kNoUndo, nullptr, true);
            p->setNormValue(0, -1, value(v += 0.1));
            p->endChange(true);
        }
    }
    group->commit(CString(GetParam().editorName));
    deliver();
    EXPECT_EQ(history(), GetParam().history);
    // A commit lets its members go, so a parameter has to be added again for the next gesture.
    EXPECT_EQ(group->memberCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ChangeGroupNameTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST_F(ChangeGroupTest, MembersJoinOnceAndOnlyWithABridge)
{
    start();
    CUIParam* p = member("gain", 0);
    group->addParam(p);
    group->addParam(p);
    CUIParam* plain = paramOf(owner("plain", {{"is-simple-attr", "true"}}));
    group->addParam(plain);
    EXPECT_EQ(group->memberCount(), 1);
    // While it is a member, the bridge carries the group's undo id, so both writes below land in
    // one entry. The commit takes the id off the bridge again.
    EXPECT_EQ(bridge("gain")->openUndoId(), group->openUndoId());
    p->setValue(0, -1, value(2.0));
    p->setValue(1, -1, value(2.0));
    group->commit(CString());
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain change (1)"}));
    EXPECT_EQ(bridge("gain")->openUndoId(), CParamBridge::kNone);
}

TEST_F(ChangeGroupTest, EndKeepsTheChangesWithoutAnEntry)
{
    start();
    CUIParam* p = member("gain", 0);
    group->addParam(p);
    p->setValue(0, -1, value(2.0));
    group->end();
    deliver();
    EXPECT_TRUE(history().empty());
    EXPECT_DOUBLE_EQ(audioValue("gain"), 2.0);
    // The group still holds an open id after end() and is not left at kNone.
    EXPECT_NE(group->openUndoId(), CUIParamChangeGroup::kNone);
}

TEST_F(ChangeGroupTest, MergedCommitsJoinTheLastEntry)
{
    start();
    CUIParam* p = member("gain", 0);
    group->addParam(p);
    p->setValue(0, -1, value(2.0));
    group->commit(CString());
    // The entry after a merged commit carries the merge flag; two flagged
    // entries in a row become one.
    for (double v : {3.0, 4.0})
    {
        // Four edits leave three entries: 3.0 follows a plain commit, while 4.0 and 5.0 both
        // follow a merged one and become one entry.
        group->addParam(p);
        p->setValue(0, -1, value(v));
        group->commitMerged();
    }
    group->addParam(p);
    p->setValue(0, -1, value(5.0));
    group->commit(CString());
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain change (1)", "Gain change (1)", "Gain change (1)"}));
    EXPECT_DOUBLE_EQ(audioValue("gain"), 5.0);
}

TEST_F(ChangeGroupTest, DestroyingTheGroupRemovesItsOpenId)
{
    // Work still waiting is delivered first, so that the count taken next is a steady base.
    deliver();
    const int before = base->openUndoCount();
    start();
    deliver();
    EXPECT_EQ(base->openUndoCount(), before + 1);
    CUIParam* p = member("gain", 0);
    group->addParam(p);
    p->setValue(0, -1, value(2.0));
    // Destroyed with an uncommitted change: the open id goes, the bridge is released from it, and
    // no entry is written.
    group.reset();
    deliver();
    EXPECT_EQ(base->openUndoCount(), before);
    EXPECT_EQ(bridge("gain")->openUndoId(), CParamBridge::kNone);
    EXPECT_TRUE(history().empty());
}

TEST_F(ChangeGroupTest, AGroupOutlivedByNothingItTouches)
{
    start();
    CUIParam* p = member("gain", 0);
    group->addParam(p);
    // The members go first, then the client: the group's destructor must not
    // reach either.
    ui->release();
    ui = nullptr;
    // The teardown hook resets the pointer once more, which does nothing on an empty unique_ptr.
    group.reset();
}

} // namespace
