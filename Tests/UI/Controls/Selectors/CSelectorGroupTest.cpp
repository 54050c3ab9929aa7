// The channel-group selectors against a real group selector: the row that
// follows and sets the group, its label and the paired right-click gesture; the
// minimal selector driving a list control; and the scale selector's title, item
// and stored scale with the windows told around the store.
#include "SelectorsFixture.h"

#include "UI/Controls/Selectors/CSelectorGroup.h"
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"
#include "UI/Lists/CControlArray.h"
#include "UI/Controls/Selectors/CSelectorScale.h"

using namespace selectorstest;

namespace
{

// \name Group selector

std::string groupDoc(const std::string& groupIndex = "0", const std::string& opposite = "ui.root.sg2")
{
    // Two rows share one group list but have a group selector each, and they name each other as
    // opposites. Items are "name;N" with N counted from one, so "Aux;3" is group index 2. The
    // second row's group selector starts at 0 whatever the arguments say.
    return list("groups", {"Main;1", "Side;2", "Aux;3"}) +
           R"(<ui:param-group-selector _name="gs" active-groups-list="ui.root.groups" group-index=")" +
           groupIndex + R"("/>)" +
           R"(<ui:param-group-selector _name="gs2" active-groups-list="ui.root.groups" group-index="0"/>)" +
           R"(<ui:textview _name="label" placement="overlay" outer-border="L10 T80" width="100" height="15"
                title="Label"/>)" +
           row("ui:selector-group", "sg",
               R"(button-title-list="ui.root.groups" separator-char=";" group-selector="ui.root.gs"
                  group-label="ui.root.label" is-right-click-allowed="1" group-selector-opposite=")" +
                   opposite + "\"") +
           row("ui:selector-group", "sg2",
               R"(button-title-list="ui.root.groups" separator-char=";" group-selector="ui.root.gs2"
                  is-right-click-allowed="1" group-selector-opposite="ui.root.sg")",
               40);
}

std::string label(Window& w)
{
    return str(w.as<CObject>("label")->getAttrString("title"));
}

std::vector<int> tempPushed(CSelector* s)
{
    // One flag per button in row order; {0, 1, 0} means that the middle button looks pushed by the
    // other row's right-click.
    std::vector<int> out;
    for (int i = 0; i < s->buttonCount(); ++i)
        out.push_back(s->button(i)->getAttrInt("is-temp-pushed"));
    return out;
}

// The accessors look objects up by name on each call instead of keeping pointers, so they follow
// what the tree holds at that moment.
class GroupSelectorTest : public SelectorsTest
{
protected:
    CSelectorGroup* sg() { return at<CSelectorGroup>("sg"); }
    CSelectorGroup* sg2() { return at<CSelectorGroup>("sg2"); }
    CParamGroupSelector* gs(const char* name = "gs") { return at<CParamGroupSelector>(name); }
    // Runs an event on the object directly, without the mouse, to reach steps such as a cancel or
    // an index that no button has.
    CError* send(CObject* target, const char* event, int index)
    {
        CAttrMap args;
        args["index"].setInt(index);
        return target->runEvent(CString(event), args);
    }
};

TEST_F(GroupSelectorTest, FollowsTheGroupSelector)
{
    open(groupDoc("1"));
    EXPECT_EQ(rowText(sg()), "Main Side* Aux");
    // The row is told by the group selector; nothing is clicked, so this is the outside-in
    // direction.
    ASSERT_EQ(errorText(gs()->setGroupIndex(2)), "");
    EXPECT_EQ(rowText(sg()), "Main Side Aux*");
    EXPECT_EQ(label(*win), "Group");
    // A group with no button leaves the active one.
    ASSERT_EQ(errorText(send(sg(), "group-change", 6)), "");
    EXPECT_EQ(rowText(sg()), "Main Side Aux*");
}

TEST_F(GroupSelectorTest, ClickSelectsTheGroupOfTheKey)
{
    open(groupDoc());
    // The third button carries key 3, which becomes group index 2.
    clickOn(sg()->button(2));
    EXPECT_EQ(gs()->getGroupIndex(), 2);
    EXPECT_EQ(rowText(sg()), "Main Side Aux*");
    EXPECT_EQ(label(*win), "Group");
    // The other row follows its own group selector only.
    EXPECT_EQ(rowText(sg2()), "Main* Side Aux");
}

TEST_F(GroupSelectorTest, EmptiedGroupListSaysNoGroups)
{
    open(groupDoc("1"));
    // Emptying the list rebuilds the row at once. With no button left the active index has to be
    // -1, not the old 1.
    setItems("groups", {});
    EXPECT_EQ(sg()->buttonCount(), 0);
    EXPECT_EQ(sg()->activeIndex(), -1);
    EXPECT_EQ(label(*win), "No groups");
    pump();
}

TEST_F(GroupSelectorTest, RebuildReselectsTheCurrentGroup)
{
    open(groupDoc("1"));
    // The order is swapped while group 1 stays selected. "Side;2" still names group 1, so the mark
    // moves with it to position 0: selection goes by key, not by position.
    setItems("groups", {"Side;2", "Main;1"});
    EXPECT_EQ(rowText(sg()), "Side* Main");
    pump();
}

// Start-up cases for the label, which holds "Label" in the markup and becomes "Group" once the row
// writes it.
struct StartCase
{
    const char* name;
    const char* groupIndex;
    const char* label;
};

class GroupStartTest : public GroupSelectorTest, public testing::WithParamInterface<StartCase>
{
};

// The first selection runs before the label is bound: only a later change of
// the active button writes it.
TEST_P(GroupStartTest, LabelAtStartUp)
{
    // With group 0 the active button does not change after the label is bound, so the markup text
    // stays. With group 2 it changes from the first button and the label is written.
    open(groupDoc(GetParam().groupIndex));
    EXPECT_EQ(label(*win), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupStartTest,
                         testing::ValuesIn(std::vector<StartCase>{
                             {"sameAsFirstButton", "0", "Label"},
                             {"otherGroup", "2", "Group"},
                         }),
                         [](const testing::TestParamInfo<StartCase>& info)
                         { return std::string(info.param.name); });

TEST_F(GroupSelectorTest, RightDragOffAndBackPushesTheOpposite)
{
    open(groupDoc());
    // The second button's centre in the first row; the gesture leaves it and comes back to the
    // same point.
    const auto [x, y] = centre(sg()->button(1));
    user().move(x, y);
    user().press(1);
    // The right press shows on the opposite row's button at the same position, while this row
    // keeps its own pushed index.
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(sg()->pushedIndex(), 1);
    // Moves off the row with the button held. The opposite's pushed look has to go, but the
    // gesture stays alive, as the return shows.
    user().move(x, 95);
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 0, 0}));
    user().move(x, y);
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 1, 0}));
    // The release over the button commits: the temporary look is cleared first and then the
    // opposite selects position 1.
    user().release(1);
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 0, 0}));
    // The opposite takes the position as a user choice; this row stays.
    EXPECT_EQ(rowText(sg2()), "Main Side* Aux");
    EXPECT_EQ(gs("gs2")->getGroupIndex(), 1);
    EXPECT_EQ(rowText(sg()), "Main* Side Aux");
    EXPECT_EQ(gs()->getGroupIndex(), 0);
}

TEST_F(GroupSelectorTest, CancelledRightClickSelectsNothing)
{
    open(groupDoc());
    // Driven by events, because a cancel is a separate ending from the release that commits.
    ASSERT_EQ(errorText(send(sg(), "button-pressed-r", 2)), "");
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 0, 1}));
    ASSERT_EQ(errorText(send(sg(), "button-cancelled-r", 2)), "");
    EXPECT_EQ(tempPushed(sg2()), (std::vector<int>{0, 0, 0}));
    // Both sides are reset: the opposite's temporary look and this row's pushed index. A leftover
    // index would make the next gesture start from a stale button.
    EXPECT_EQ(sg()->pushedIndex(), -1);
    EXPECT_EQ(rowText(sg2()), "Main* Side Aux");
    EXPECT_EQ(gs("gs2")->getGroupIndex(), 0);
}

TEST_F(GroupSelectorTest, OppositeThatIsNoGroupSelectorLogsAtEachStep)
{
    // The path leads to an existing object of another class, a text view, so the lookup succeeds
    // by name and has to be refused by type.
    open(groupDoc("0", "ui.root.label"));
    sdtest::CLogCapture log;
    for (const char* event : {"button-pressed-r", "button-exit", "button-enter", "button-released-r"})
        ASSERT_EQ(errorText(send(sg(), event, 1)), "") << event;
    int lines = 0;
    for (const std::string& line : log.lines)
        lines +=
            line.find("Opposite group selector not found: ui.root.label // ui.root.sg") != std::string::npos;
    // Four events give four lines, so a failed lookup is repeated at each step and not remembered.
    // The message names the path and the row that asked.
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(rowText(sg()), "Main* Side Aux");
}

TEST_F(GroupSelectorTest, DestroyedOppositeIsNeverUsed)
{
    open(groupDoc());
    // Found once, then gone.
    ASSERT_EQ(errorText(send(sg(), "button-pressed-r", 1)), "");
    ASSERT_EQ(errorText(send(sg(), "button-cancelled-r", 1)), "");
    // Drops the opposite from the tree. The later clicks have to search for the path again and
    // find nothing.
    sg2()->release();
    sdtest::CLogCapture log;
    // A whole right click and then one more release event, so both the normal path and a stray
    // release meet the missing object.
    clickOn(sg()->button(1), 1);
    ASSERT_EQ(errorText(send(sg(), "button-released-r", 1)), "");
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("Opposite group selector not found: ui.root.sg2") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(rowText(sg()), "Main* Side Aux");
}

// \name Minimal group selector

std::string minimalDoc(const std::string& attrs, const std::string& hint = "Channels: %s")
{
    // The groups have keys but no names. The group selector starts at 2, which matches the third
    // item ";3". The recording array stands in for the list control and notes the messages it is
    // sent.
    return list("channels", {"L", "R"}) + list("mgroups", {";1", ";2", ";3"}) +
           R"(<ui:param-group-selector _name="mgs" active-groups-list="ui.root.mgroups" group-index="2"/>)"
           R"(<template _name="elem" _data="true"><ui:view/></template>)"
           R"(<test:control-array _name="vs" object-tag="elem" is-attr-mode="1" object-count="0"/>)"
           R"(<ui:selector-group-minimal2 _name="min" placement="overlay" width="50" height="20" hint=")" +
           hint + "\" " + attrs + "/>";
}

constexpr const char* kMinimalLinks =
    R"(audio-channel-list="ui.root.channels" audio-group-list="ui.root.mgroups"
    group-selector="ui.root.mgs" value-selector="ui.root.vs")";

class MinimalGroupTest : public SelectorsTest
{
protected:
    CSelectorGroupMinimal* min() { return at<CSelectorGroupMinimal>("min"); }
    CRecordingArray* vs() { return at<CRecordingArray>("vs"); }
    CParamGroupSelector* mgs() { return at<CParamGroupSelector>("mgs"); }
    // The internal mark is left out of the arguments when negative, so -1 tests a message without
    // it and 0 one that carries it as false.
    CError* popupResult(const char* valueString, int internal = -1)
    {
        CAttrMap args;
        args["object-value-string"].setText(valueString);
        if (internal >= 0)
            args["is-internal"].setInt(internal);
        return min()->runEvent(CString("popup-result"), args);
    }
    // Flattens a message to "position value internal": "2 ;2 1" is position 2, value string ";2",
    // marked internal.
    static std::string seen(const PopupSeen& p)
    {
        return std::to_string(p.index) + " " + p.valueString + " " + std::to_string(p.internal);
    }
};

TEST_F(MinimalGroupTest, ShowsTheCurrentGroupOnce)
{
    open(minimalDoc(kMinimalLinks));
    ASSERT_EQ(vs()->seen.size(), 1u);
    // The value sent holds the group index counted from zero, while the list items count from one:
    // item ";3" is shown as ";2".
    EXPECT_EQ(seen(vs()->seen[0]), "2 ;2 1");
    // The update finds the group it already shows and sends nothing, which keeps repeated updates
    // quiet.
    ASSERT_EQ(errorText(min()->runEvent(CString("update"))), "");
    EXPECT_EQ(vs()->seen.size(), 1u);
    EXPECT_EQ(mgs()->getGroupIndex(), 2);
}

TEST_F(MinimalGroupTest, GroupNotInTheListSendsPositionZero)
{
    open(minimalDoc(kMinimalLinks));
    // Group 7 is not among the three items, so the position falls back to 0 while the value string
    // still says 7. The call shows the group without writing it to the group selector, which stays
    // at 2.
    ASSERT_EQ(errorText(min()->selectGroup(7, false)), "");
    ASSERT_EQ(vs()->seen.size(), 2u);
    EXPECT_EQ(seen(vs()->seen[1]), "0 ;7 1");
    EXPECT_EQ(mgs()->getGroupIndex(), 2);
}

struct ChoiceCase
{
    const char* name;
    const char* valueString;
    int internal;
    int group; // the group selector's index afterwards
    // In the form that seen() gives, for the newest message.
    const char* lastSent;
};

class MinimalChoiceTest : public MinimalGroupTest, public testing::WithParamInterface<ChoiceCase>
{
};

// Traces a choice from its text to the group selector and back to the list: "Main;2" is key 2, so
// group 1, and the list is sent "1 ;1 1". Text without a separator has no key and counts as group
// 0.
TEST_P(MinimalChoiceTest, PopupResultSelectsTheGroup)
{
    const ChoiceCase& c = GetParam();
    open(minimalDoc(kMinimalLinks));
    ASSERT_EQ(errorText(popupResult(c.valueString, c.internal)), "");
    EXPECT_EQ(mgs()->getGroupIndex(), c.group);
    // The newest message is compared, as the first one was sent while the document opened with
    // group 2.
    EXPECT_EQ(seen(vs()->seen.back()), c.lastSent);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimalChoiceTest,
                         testing::ValuesIn(std::vector<ChoiceCase>{
                             {"namedGroup", "Main;2", -1, 1, "1 ;1 1"},
                             {"noSeparatorIsGroupZero", "Main", -1, 0, "0 ;0 1"},
                             {"userChoiceMarkedZero", "x;1", 0, 0, "0 ;0 1"},
                             // Its own messages write nothing back.
                             {"internalOnlyShows", "x;1", 1, 2, "0 ;0 1"},
                         }),
                         [](const testing::TestParamInfo<ChoiceCase>& info)
                         { return std::string(info.param.name); });

struct HintCase
{
    const char* name;
    std::vector<std::string> channels;
    const char* hint;
    const char* shown;
};

class MinimalHintTest : public MinimalGroupTest, public testing::WithParamInterface<HintCase>
{
};

TEST_P(MinimalHintTest, HintNamesTheChannels)
{
    const HintCase& c = GetParam();
    open(minimalDoc(kMinimalLinks, c.hint));
    // The channels are changed after loading, so the hint has to be built again from its pattern;
    // one that was filled in once and kept would hold no placeholder.
    setItems("channels", c.channels);
    // Names are joined with a comma and a space, and an empty list reads "N/A".
    EXPECT_EQ(str(min()->getAttrString("hint")), c.shown);
}

// The channel named "%s" guards the replacement loop: if the search went on inside inserted text,
// it would find the placeholder again and not end.
INSTANTIATE_TEST_SUITE_P(Cases, MinimalHintTest,
                         testing::ValuesIn(std::vector<HintCase>{
                             {"twoChannels", {"L", "R"}, "Channels: %s", "Channels: L, R"},
                             {"noChannels", {}, "Channels: %s", "Channels: N/A"},
                             {"everyPlaceholder", {"C"}, "%s / %s", "C / C"},
                             {"insertedTextIsNotSearched", {"%s"}, "[%s]", "[%s]"},
                             {"noPlaceholder", {"L", "R"}, "Channels", "Channels"},
                         }),
                         [](const testing::TestParamInfo<HintCase>& info)
                         { return std::string(info.param.name); });

// The selector with the framework's own list control in object-value mode, as
// the editor composes it: the array lists the group items whole ("name;N"),
// shows the name before the last ";" and hands a pick back to the selector
// through its "popup-result" command.
std::string realArrayDoc(const char* valueList)
{
    // The value selector is the selector's own child here, and the array holds one element,
    // object0, whose title the test reads. The list path is a parameter so that the array can also
    // run without a usable list.
    return list("channels", {"L", "R"}) + list("rgroups", {"Main;1", "Side;2", "Aux;3"}) +
           R"(<ui:param-group-selector _name="mgs" active-groups-list="ui.root.rgroups" group-index="0"/>)"
           R"(<template _name="elem" _data="true"><ui:view/></template>)"
           R"(<template _name="dvl" _data="true"><ui:dynlist-value-list/></template>)"
           R"(<ui:selector-group-minimal2 _name="min" placement="overlay" width="50" height="20" hint="%s"
              audio-channel-list="ui.root.channels" audio-group-list="ui.root.rgroups" group-selector="ui.root.mgs"
              value-selector=".ca"><ui:control-array _name="ca" placement="full" width="100%" height="100%"
              object-tag="elem" is-attr-mode="1" object-count="1" object-value-list=")" +
           std::string(valueList) +
           R"(" dynlist-value-list-tag="dvl" value-separator-char=";"><ui:view-command _name="pick"
              on-event="popup-result" run-event="popup-result" run-event-target="^"
              run-event-forward-params="index object-value object-value-string is-internal"/></ui:control-array>)"
           R"(</ui:selector-group-minimal2>)";
}

struct RealArrayCase
{
    const char* name;
    const char* valueList;
    int pick;     // a user's pick in the array's list; -1: the group is set from outside
    int setGroup; // the group set from outside when pick is -1
    int group;    // the group selector's index afterwards
    const char* title;
};

class MinimalRealArrayTest : public MinimalGroupTest, public testing::WithParamInterface<RealArrayCase>
{
};

// The selector's message to the array comes back to it through the array's
// command; the exchange ends (no recursion, no loop warning) with the group
// chosen and its name shown.
TEST_P(MinimalRealArrayTest, AChoiceGoesRoundOnceAndShowsTheGroup)
{
    const RealArrayCase& c = GetParam();
    // Captured before the document opens, so a loop warning from the first selection is caught
    // too.
    sdtest::CLogCapture log;
    open(realArrayDoc(c.valueList));
    auto* array = at<CControlArray>("min.ca");
    ASSERT_NE(array, nullptr);
    CView* element = win->v("min.ca.object0");
    ASSERT_NE(element, nullptr);
    // Only the list that exists can supply a name. With an empty or unknown path the element has
    // no title even at the start.
    const bool listed = std::string(c.valueList) == "ui.root.rgroups";
    EXPECT_EQ(str(element->getAttrString("object-value-title")), listed ? "Main" : "");
    if (c.pick >= 0)
    {
        // Imitates a pick in the array's list: the position and the element it was made from. The
        // array has to find the value for that position before the command passes the message on.
        CAttrMap args;
        args["index"].setInt(c.pick);
        args["source"].setText(element->getFullName());
        ASSERT_EQ(errorText(array->runEvent(CString("popup-result"), args)), "");
    }
    else
    {
        // The opposite direction: the group selector changes first, the selector tells the array,
        // and the array's echo must not change the group again.
        ASSERT_EQ(errorText(mgs()->setGroupIndex(c.setGroup)), "");
    }
    EXPECT_EQ(mgs()->getGroupIndex(), c.group);
    // The group the selector believes it shows and the one stored have to agree after the
    // exchange; a round too many could leave them apart.
    EXPECT_EQ(min()->shownGroup(), c.group);
    EXPECT_EQ(str(element->getAttrString("object-value-title")), c.title);
    // The loop guard would also stop an endless exchange and leave the right values behind, so its
    // warning is looked for in the log.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("Infinite loop"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimalRealArrayTest,
                         testing::ValuesIn(std::vector<RealArrayCase>{
                             {"userPicksTheThird", "ui.root.rgroups", 2, -1, 2, "Aux"},
                             {"userPicksTheFirst", "ui.root.rgroups", 0, -1, 0, "Main"},
                             {"groupSetElsewhere", "ui.root.rgroups", -1, 1, 1, "Side"},
                             // Without a list the pick names no group: group 0.
                             {"noValueList", "", 2, -1, 0, ""},
                             {"missingValueList", "ui.root.nothing", 2, -1, 0, ""},
                         }),
                         [](const testing::TestParamInfo<RealArrayCase>& info)
                         { return std::string(info.param.name); });

// Each case leaves out one of the links and keeps the other three.
struct MissingCase
{
    const char* name;
    const char* attrs;
};

class MinimalMissingTest : public MinimalGroupTest, public testing::WithParamInterface<MissingCase>
{
};

// A missing required link logs itself; the selection is skipped instead of
// reading an object that is not there.
TEST_P(MinimalMissingTest, MissingLinkSkipsTheSelection)
{
    // Started before opening, because the missing link may be reported while the document loads.
    sdtest::CLogCapture log;
    open(minimalDoc(GetParam().attrs));
    ASSERT_NE(min(), nullptr);
    EXPECT_TRUE(vs()->seen.empty());
    // Both ways into a selection are tried, an update and a user's choice. They return no error,
    // send nothing to the list and leave the group at 2.
    EXPECT_EQ(errorText(min()->runEvent(CString("update"))), "");
    EXPECT_EQ(errorText(popupResult("x;2")), "");
    EXPECT_TRUE(vs()->seen.empty());
    EXPECT_EQ(mgs()->getGroupIndex(), 2);
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("Target object not found") != std::string::npos;
    EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinimalMissingTest,
    testing::ValuesIn(std::vector<MissingCase>{
        {"groupList",
         R"(audio-channel-list="ui.root.channels" group-selector="ui.root.mgs" value-selector="ui.root.vs")"},
        {"groupSelector",
         R"(audio-channel-list="ui.root.channels" audio-group-list="ui.root.mgroups" value-selector="ui.root.vs")"},
    }),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// The error text is a fragment to look for in the returned message, not the whole of it.
struct ValueSelectorCase
{
    const char* name;
    const char* path;
    const char* error;
};

class MinimalValueSelectorTest : public MinimalGroupTest,
                                 public testing::WithParamInterface<ValueSelectorCase>
{
};

TEST_P(MinimalValueSelectorTest, UnusableValueSelectorIsAnError)
{
    open(minimalDoc(kMinimalLinks));
    // Replaced after opening with good links, so the first message has already been sent and is
    // the one counted below. In contrast to a missing group list or group selector, a bad value
    // selector comes back as an error.
    ASSERT_EQ(errorText(min()->setAttr(CString("value-selector"), CString(GetParam().path), true)), "");
    // "x;1" asks for group 0, so a group selector still at 2 shows that the error came before the
    // write.
    const std::string error = errorText(popupResult("x;1"));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // Nothing was sent and the group stays.
    EXPECT_EQ(vs()->seen.size(), 1u);
    EXPECT_EQ(mgs()->getGroupIndex(), 2);
}

// One path for each way to fail: empty, leading nowhere, and leading to a list that is no control
// array.
INSTANTIATE_TEST_SUITE_P(Cases, MinimalValueSelectorTest,
                         testing::ValuesIn(std::vector<ValueSelectorCase>{
                             {"empty", "", "cannot be empty"},
                             {"missing", "ui.root.nothing", "non-existent object"},
                             {"otherClass", "ui.root.channels", "incompatible type"},
                         }),
                         [](const testing::TestParamInfo<ValueSelectorCase>& info)
                         { return std::string(info.param.name); });

// \name Scale selector

std::string scaleDoc(const char* scale = "1.1")
{
    // The list of titles is a child of the selector. Its items are "title;factor", so 1.1 matches
    // "110%;1.1" at index 3.
    return R"(<ui:button-base _name="dd" placement="overlay" outer-border="L10 T10" width="60" height="20"/>)"
           R"(<ui:selector-scale _name="ss" placement="overlay" width="1" height="1" dropdown-button-path="ui.root.dd"
              shared-attribute="ui.scale" shared-attribute2="ui.scale2" scale=")" +
           std::string(scale) + R"(">)" +
           list("ui-scale-titles",
                {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75"}) +
           "</ui:selector-scale>";
}

class ScaleSelectorTest : public SelectorsTest
{
protected:
    CSelectorScale* ss() { return at<CSelectorScale>("ss"); }
    CButton* dd() { return at<CButton>("dd"); }
    // The stores and a second open window whose renderer notes what it is told.
    void openWithStores(bool second = true)
    {
        // The editor opens first, then the stores are added, then the second window. With second
        // set to false the other store path leads nowhere.
        open(scaleDoc());
        shared("scale", "ui-scale", "1.0");
        if (second)
            shared("scale2", "ui-scale-2", "1.0");
        const CXMLCompileResult result = compileXML(
            R"(<doc><test:fill-view _name="other" is-root-view="true" width="40" height="30">)"
            R"(<test:scale-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>)"
            R"(<ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:scale-renderer>)"
            R"(</test:fill-view></doc>)",
            "other.xml");
        ASSERT_TRUE(result.ok) << result.error;
        // Kept in a member so that the compiled bytes live as long as the fixture and not just for
        // this call.
        m_otherWindow = result.bytes;
        ASSERT_EQ(errorText(win->e.ui->loadXMLMemory(m_otherWindow.data(), uint32_t(m_otherWindow.size()),
                                                     true, true)),
                  "");
        recorder = objectAs<CScaleRecordingRenderer>(win->e.ui->findObject(CString(".other.window")));
        ASSERT_NE(recorder, nullptr);
        // Both windows have to be registered, otherwise an empty recorder would look like a window
        // that was left alone.
        ASSERT_EQ(win->e.shared->openWindowCount(), 2);
    }
    // Passes the text of a chosen item, in the "title;factor" form of the list.
    CError* select(const char* text)
    {
        CAttrMap args;
        args["text"].setText(text);
        return ss()->runEvent(CString("select-scale"), args);
    }
    // Reads the scale the main window really uses, apart from the stored text and the selector's
    // attribute.
    double mainScale() { return win->root->viewArea()->scaleRecord()[2]; }

    CScaleRecordingRenderer* recorder = nullptr;

private:
    std::vector<uint8_t> m_otherWindow;
};

TEST_F(ScaleSelectorTest, TitleAndItemFollowTheScale)
{
    open(scaleDoc());
    EXPECT_EQ(str(dd()->getAttrString("title")), "110%");
    EXPECT_EQ(dd()->getAttrInt("selected-item"), 3);
    // 1.3 is not in the list: the title is computed from the number, while the selected item stays
    // at 3 from before.
    ASSERT_EQ(errorText(ss()->setAttrDouble(CString("scale"), 1.3, true)), "");
    EXPECT_EQ(str(dd()->getAttrString("title")), "130%");
    EXPECT_EQ(dd()->getAttrInt("selected-item"), 3);
    ASSERT_EQ(errorText(ss()->setAttrDouble(CString("scale"), 0.8, true)), "");
    EXPECT_EQ(str(dd()->getAttrString("title")), "80%");
    EXPECT_EQ(dd()->getAttrInt("selected-item"), 0);
    // Text that is no number reads as zero and gives "0%".
    ASSERT_EQ(errorText(ss()->setAttr(CString("scale"), CString("abc"), true)), "");
    EXPECT_EQ(str(dd()->getAttrString("title")), "0%");
}

TEST_F(ScaleSelectorTest, StoresAndTellsEveryWindowAroundTheStore)
{
    openWithStores();
    ASSERT_EQ(errorText(select("125%;1.25")), "");
    // Stored as text with four decimals, so a store can be told from the untouched "1.0".
    EXPECT_EQ(stored("ui-scale", "1.0"), "1.2500");
    // Mode 1 before the store, mode 2 after it.
    EXPECT_EQ(recorder->seen, (std::vector<std::pair<int, double>>{{1, 1.0}, {2, 1.25}}));
    EXPECT_DOUBLE_EQ(mainScale(), 1.25);
    pump();
}

TEST_F(ScaleSelectorTest, HostScaledEditorStoresForTheNextOpen)
{
    openWithStores();
    // With a host scale on the root the choice is stored as "1.5000", but no window is told and
    // the open editor keeps its size.
    ASSERT_EQ(errorText(win->e.tree->root->setAttrDouble(CString("VisualScale"), 1.5, true)), "");
    const double before = mainScale();
    ASSERT_EQ(errorText(select("150%;1.5")), "");
    EXPECT_EQ(stored("ui-scale", "1.0"), "1.5000");
    EXPECT_TRUE(recorder->seen.empty());
    EXPECT_EQ(mainScale(), before);
}

TEST_F(ScaleSelectorTest, ReappliesTheScaleOnRequest)
{
    openWithStores();
    // Setting the attribute is not a user's choice. The two notices counted at the end are one
    // round, before and after the store, so this line adds none.
    ASSERT_EQ(errorText(ss()->setAttrDouble(CString("scale"), 0.9, true)), "");
    // Setting this attribute to 1 applies the current scale as if it had been chosen: 0.9 is
    // stored as "0.9000".
    ASSERT_EQ(errorText(ss()->setAttrInt(CString("scale-usesr"), 1, true)), "");
    EXPECT_EQ(stored("ui-scale", "1.0"), "0.9000");
    EXPECT_EQ(recorder->seen.size(), 2u);
}

struct RefusedCase
{
    const char* name;
    const char* text;
};

class ScaleRefusedTest : public ScaleSelectorTest, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(ScaleRefusedTest, NothingStoredNoWindowTold)
{
    openWithStores();
    const double before = mainScale();
    // A refused text is no error; the command returns normally and leaves everything as it was.
    ASSERT_EQ(errorText(select(GetParam().text)), "");
    // Still "1.0" and not "1.0000", so not even the same value was written again.
    EXPECT_EQ(stored("ui-scale", "1.0"), "1.0");
    EXPECT_TRUE(recorder->seen.empty());
    EXPECT_EQ(mainScale(), before);
}

// The text needs exactly two parts and a factor that is a positive, finite number of sensible
// size. "1e999" is beyond the range of a double, and "abc" gives no usable number.
INSTANTIATE_TEST_SUITE_P(Cases, ScaleRefusedTest,
                         testing::ValuesIn(std::vector<RefusedCase>{
                             {"onePart", "1.25"},
                             {"threeParts", "125%;1.25;x"},
                             {"empty", ""},
                             {"zero", "x;0"},
                             {"negative", "x;-1"},
                             {"notANumber", "x;abc"},
                             {"huge", "x;1e9"},
                             {"infinite", "x;1e999"},
                         }),
                         [](const testing::TestParamInfo<RefusedCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ScaleSelectorTest, MissingSecondStoreDoesNothing)
{
    // Opens without the second store; the first one is there and could be written.
    openWithStores(false);
    ASSERT_EQ(errorText(select("125%;1.25")), "");
    // Both stores are needed before anything happens, so the first is not written alone and the
    // windows hear nothing.
    EXPECT_EQ(stored("ui-scale", "1.0"), "1.0");
    EXPECT_TRUE(recorder->seen.empty());
}

} // namespace
