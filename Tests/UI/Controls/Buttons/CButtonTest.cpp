// The general button: the on/off flag bound to an enable parameter of the audio
// side with its undo, the looks of presses, releases and the pointer, list
// buttons stepping with releases, the wheel and the extra buttons, the list
// flags and picture mode.
#include "ButtonsFixture.h"

#include "Support/ConfigFolder.h"
#include "Core/App/CAppData.h"
#include "Core/App/CSystem.h"
#include "Core/App/CSharedAttribute.h"

#include <filesystem>

using namespace buttonstest;

namespace
{

// A toggle on the enable parameter: its document command flips "is-active" on
// the release, and it counts its "state-changed".
const char* const kToggle = R"(
  <ui:button-base _name="b" has-view-states="true" %s>
    <ui:ui-param _name="ui-param-activity" bridge="ui.enable"/>
    <ui:view-command _name="c" on-event="mouse-release" toggle-attr="is-active" toggle-attr-target="."/>
  </ui:button-base>)";

// The default adds no attributes. snprintf truncates silently, so the filled template has to fit
// in 1023 characters.
std::string toggleXml(const char* attrs = "")
{
    char xml[1024];
    std::snprintf(xml, sizeof xml, kToggle, attrs);
    return xml;
}

TEST_F(ButtonsTest, ClickWritesTheEnableParameterInOneUndoEntryEach)
{
    views(toggleXml());
    CButton* b = button("b");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isActive());
    // The size is taken after the views are built, so entries made by the setup can't be mistaken
    // for those of the clicks.
    const size_t before = history().size();

    click(b);
    deliver();
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(states(b), "active");
    EXPECT_EQ(audioValue("enable"), 1.0);
    EXPECT_EQ(history().size(), before + 1);

    click(b);
    deliver();
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(states(b), "");
    EXPECT_EQ(audioValue("enable"), 0.0);
    EXPECT_EQ(history().size(), before + 2);
}

TEST_F(ButtonsTest, UndoAtTheBaseTurnsTheButtonBackWithoutAWrite)
{
    views(toggleXml());
    CButton* b = button("b");
    click(b);
    deliver();
    ASSERT_TRUE(b->isActive());
    // The list is copied while the button is on, so that after the undo any entry added, removed
    // or renamed by the button shows up as a difference.
    const std::vector<std::string> entries = history();

    CObjArray<CString> names;
    int32_t position = 0;
    base->getHistory(names, position);
    // One step back from the current position undoes the click. The entry stays in the list for a
    // redo; just the position moves.
    base->setPosition(position - 1, true);
    deliver();
    deliver();
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(audioValue("enable"), 0.0);
    // Following the parameter writes nothing back: the history is unchanged.
    EXPECT_EQ(history(), entries);
    base->getHistory(names, position);
    // With n entries the position was n after the click and is n - 1 after the undo. A write back
    // from the button would have moved it again.
    EXPECT_EQ(position, int32_t(entries.size()) - 1);
}

// "on" is the flag expected from isActive() and "activeState" the view state expected on screen;
// the two differ when the button is inverse.
struct ReadCase
{
    double value;
    bool inverse;
    bool on;
    bool activeState;
};

class ButtonReadTest : public ButtonsTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(ButtonReadTest, ParameterValueRoundsHalfAwayFromZero)
{
    const ReadCase& c = GetParam();
    views(toggleXml(c.inverse ? "is-inverse=\"1\"" : ""));
    CButton* b = button("b");
    // The counter is attached after the setup and before the write, so it sees just the changes
    // caused by the parameter.
    CEventCounter* changes = countEvents("ui.top.b", "state-changed");
    const size_t before = history().size();
    setFromElsewhere("enable", c.value);
    EXPECT_EQ(b->isActive(), c.on);
    EXPECT_EQ(b->isStateActive(CString("active")), c.activeState);
    // The button starts off, so a value that rounds to 0 changes nothing and one that rounds away
    // from 0 sends a single event.
    EXPECT_EQ(changes->count, c.on ? 1 : 0);
    // The setter writes outside a change; the button adds no entry either.
    EXPECT_EQ(history().size(), before);

    // The same value again is no change.
    setFromElsewhere("enable", c.value);
    EXPECT_EQ(changes->count, c.on ? 1 : 0);
}

// In the last case 0.4 rounds to 0, the value the button already has. No change takes place, so
// the inverse look is not applied and the "active" state stays off even though the button is off.
INSTANTIATE_TEST_SUITE_P(Values, ButtonReadTest,
                         testing::ValuesIn(std::vector<ReadCase>{
                             {0.4, false, false, false},
                             {0.5, false, true, true},
                             {-0.5, false, true, true},
                             {-0.4, false, false, false},
                             {1.0, true, true, false},
                             {0.4, true, false, false},
                         }));

TEST_F(ButtonsTest, InverseShowsActiveWhileOff)
{
    views(toggleXml("is-inverse=\"1\""));
    CButton* b = button("b");
    // Set up from the initial value: no change, no state.
    EXPECT_EQ(states(b), "");
    // The first click turns the flag on, which an inverse button shows as no state; the second
    // turns it off and brings "active" up.
    click(b);
    EXPECT_EQ(states(b), "");
    click(b);
    EXPECT_EQ(states(b), "active");
}

// \name Looks

TEST_F(ButtonsTest, PressDragOffAndBackAndReleaseOutside)
{
    views(toggleXml());
    CButton* b = button("b");
    ASSERT_EQ(errorText(send(b, "mouse-enter-top")), "");
    EXPECT_EQ(states(b), "hover");
    ASSERT_EQ(errorText(send(b, "mouse-press")), "");
    EXPECT_EQ(states(b), "pushed hover");
    // The shadow follows the look of the press: hidden while the button appears pushed, back as
    // soon as the pointer leaves.
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);
    ASSERT_EQ(errorText(send(b, "mouse-exit-top")), "");
    EXPECT_EQ(states(b), "");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    // Leaving drops the looks but not the press itself. That memory is what lets the pushed look
    // return when the pointer comes back with the button still held.
    EXPECT_TRUE(b->isPressed());
    ASSERT_EQ(errorText(send(b, "mouse-enter-top")), "");
    EXPECT_EQ(states(b), "pushed hover");
    ASSERT_EQ(errorText(send(b, "mouse-exit-top")), "");
    // A release outside: the window delivers a cancel.
    ASSERT_EQ(errorText(send(b, "mouse-cancel")), "");
    EXPECT_EQ(states(b), "");
    EXPECT_FALSE(b->isPressed());
    // The toggle command listens to "mouse-release", so a press ended by a cancel leaves the flag
    // alone.
    EXPECT_FALSE(b->isActive());
}

TEST_F(ButtonsTest, RightClickActsOnlyWhenAllowed)
{
    for (bool allowed : {false, true})
    {
        SCOPED_TRACE(allowed);
        // Both passes build into the same window, so each button needs a name of its own.
        const std::string name = allowed ? "r1" : "r0";
        views(R"(<ui:button-base _name=")" + name + R"(" has-view-states="true" is-right-click-allowed=")" +
              (allowed ? "1" : "0") + R"(">
              <ui:view-command _name="p" on-event="mouse-press-r" run-event="count" run-event-target="ui.counter"/>
              <ui:view-command _name="r" on-event="mouse-release-r" run-event="count" run-event-target="ui.counter"/>
              <ui:view-command _name="c" on-event="mouse-cancel-r" run-event="count" run-event-target="ui.counter"/>
            </ui:button-base>)");
        CButton* b = button(name.c_str());
        ASSERT_NE(b, nullptr);
        // The counter is shared by both passes and has to start from zero in each.
        counter()->count = 0;
        ASSERT_EQ(errorText(send(b, "mouse-press-r")), "");
        EXPECT_EQ(states(b), allowed ? "pushed" : "");
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), allowed ? 1 : 0);
        ASSERT_EQ(errorText(send(b, "mouse-release-r")), "");
        EXPECT_EQ(states(b), "");
        ASSERT_EQ(errorText(send(b, "mouse-press-r")), "");
        ASSERT_EQ(errorText(send(b, "mouse-cancel-r")), "");
        EXPECT_EQ(states(b), "");
        // The allowed pass counts a press, a release, a second press and a cancel, which makes 4.
        // When right clicks are not allowed, even the button's own commands stay silent.
        EXPECT_EQ(counter()->count, allowed ? 4 : 0);
    }
}

TEST_F(ButtonsTest, CheckboxKeepsItsShadowWhileOnAndToggleHidesIt)
{
    views(
        R"(<ui:button-base _name="toggle" is-active="1"/><ui:button-base _name="check" is-checkbox="1" is-active="1"/>
             <ui:button-base _name="styled" ui-style-shadow-hidden="1"/>)");
    // An active toggle looks pushed and loses its shadow, an active checkbox keeps it, and the
    // style attribute hides it on a button that is neither active nor held.
    EXPECT_EQ(button("toggle")->getAttrInt("is-shadow-hidden"), 1);
    EXPECT_EQ(button("check")->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_EQ(button("styled")->getAttrInt("is-shadow-hidden"), 1);
    // Held, the checkbox hides it too.
    ASSERT_EQ(errorText(send(button("check"), "mouse-press")), "");
    EXPECT_EQ(button("check")->getAttrInt("is-shadow-hidden"), 1);
    ASSERT_EQ(errorText(send(button("check"), "mouse-release")), "");
    EXPECT_EQ(button("check")->getAttrInt("is-shadow-hidden"), 0);
}

TEST_F(ButtonsTest, SettingTheCurrentValueSendsNothing)
{
    views(toggleXml());
    CButton* b = button("b");
    CEventCounter* changes = countEvents("ui.top.b", "state-changed");
    // The button is already off, so writing "0" must not send "state-changed"; listeners can rely
    // on the event meaning a real change.
    ASSERT_EQ(errorText(b->setAttr(CString("is-active"), CString("0"), true)), "");
    EXPECT_EQ(changes->count, 0);
    ASSERT_EQ(errorText(b->setAttr(CString("is-active"), CString("1"), true)), "");
    EXPECT_EQ(changes->count, 1);
}

// \name Lists

// A list button over a manual value list of the items given (';'-separated
// "<text>;<value>" entries); "popup-result" sets "selected-item" and counts.
std::string listButton(const char* name, const std::vector<const char*>& items, const char* attrs = "")
{
    // The value list is written before the button as its sibling, named "<name>-items", and the
    // button finds it through the relative path "^.<name>-items". The button's name therefore has
    // to be unique within the views.
    std::string xml =
        std::string(R"(<ui:value-list-manual _name=")") + name + R"(-items" separator-char=";">)";
    for (const char* item : items)
        xml += std::string(R"(<ui:textview-p content=")") + item + R"("/>)";
    // "popup-result" forwards its index, which ends up in the counter's lastIndex. The
    // extra-button command forwards none, so it raises the count without choosing anything.
    xml += R"(</ui:value-list-manual><ui:button-base _name=")" + std::string(name) +
           R"(" has-view-states="true" dynlist-value-list-tag="dl-tpl" item-list="^.)" + name +
           R"(-items" )" + attrs + R"(>
        <ui:view-command _name="sel" on-event="popup-result" run-event="count" run-event-target="ui.counter"
            run-event-forward-params="index"/>
        <ui:view-command _name="xb" on-event="mouse-xbutton-release" run-event="count" run-event-target="ui.counter"/>
      </ui:button-base>)";
    return xml;
}

TEST_F(ButtonsTest, TwoItemListFlipsOnEachRelease)
{
    views(listButton("l", {"One;0", "Two;1"}));
    CButton* b = button("l");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->itemList(), nullptr);
    ASSERT_EQ(errorText(b->runEvent(CString("popup-toggle-check-release"))), "");
    EXPECT_EQ(counter()->count, 1);
    // With the first item current, the release offers the other one, index 1.
    EXPECT_EQ(counter()->lastIndex, 1);
    // The release just reports a choice; the commands here don't store it. The test sets the
    // selected item itself so that the next release starts from 1 and offers 0.
    ASSERT_EQ(errorText(b->setAttr(CString("selected-item"), CString("1"), true)), "");
    ASSERT_EQ(errorText(b->runEvent(CString("popup-toggle-check-release"))), "");
    EXPECT_EQ(counter()->lastIndex, 0);
}

TEST_F(ButtonsTest, OneItemListSendsItsIndexAndAnEmptyListNothing)
{
    views(listButton("one", {"Only;0"}) + listButton("none", {}));
    ASSERT_EQ(errorText(button("one")->runEvent(CString("popup-toggle-check-release"))), "");
    EXPECT_EQ(counter()->count, 1);
    EXPECT_EQ(counter()->lastIndex, 0);
    // No item to choose: no result at all.
    ASSERT_EQ(errorText(button("none")->runEvent(CString("popup-toggle-check-release"))), "");
    // The count still stands at 1 from the one-item button, so the empty list added nothing.
    EXPECT_EQ(counter()->count, 1);
}

TEST_F(ButtonsTest, ThreeItemListIgnoresTheRelease)
{
    views(listButton("l", {"One;0", "Two;1", "Three;2"}));
    ASSERT_EQ(errorText(button("l")->runEvent(CString("popup-toggle-check-release"))), "");
    // Flipping makes sense for two items at most; with three, the release must not pick one by
    // itself.
    EXPECT_EQ(counter()->count, 0);
}

// A negative delta steps to the next item and a delta of zero or more to the previous one. Both
// "selected" and "expected" are positions in the list, counted from 0.
struct WheelCase
{
    const char* name;
    std::vector<const char*> items;
    int selected;
    double delta;
    int expected; // -1: nothing sent
};

class ButtonWheelTest : public ButtonsTest, public testing::WithParamInterface<WheelCase>
{
};

TEST_P(ButtonWheelTest, WheelStepsToTheNextAvailableItem)
{
    const WheelCase& c = GetParam();
    // Without "is-x-button-allowed" the wheel would run the commands but select nothing, and the
    // cases expecting an index would fail.
    views(listButton("l", c.items, R"(is-x-button-allowed="1")"));
    CButton* b = button("l");
    ASSERT_EQ(errorText(b->setAttr(CString("selected-item"), CString(int64_t(c.selected)), true)), "");
    ASSERT_EQ(errorText(send(b, "mouse-wheel", {{"delta", c.delta}})), "");
    // The extra-button commands ran first, then a result if any.
    EXPECT_EQ(counter()->count, c.expected < 0 ? 1 : 2);
    if (c.expected >= 0)
        EXPECT_EQ(counter()->lastIndex, c.expected);
}

// Stepping skips separators and "[N/A]" items and wraps at both ends: from 0, positions 1 and 2
// are passed over and 3 is chosen. In "wrapSkipsToo" the search goes from 1 over 2 and 0 back to 1
// and sends nothing, so it has to end after one round even when no item is available.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonWheelTest,
    testing::ValuesIn(std::vector<WheelCase>{
        {"next", {"A;0", "B;1", "C;2"}, 0, -1.0, 1},
        {"previous", {"A;0", "B;1", "C;2"}, 1, 1.0, 0},
        {"wrapsToFirst", {"A;0", "B;1", "C;2"}, 2, -1.0, 0},
        {"wrapsToLast", {"A;0", "B;1", "C;2"}, 0, 1.0, 2},
        {"skipsSeparatorAndNotAvailable",
         {"A;0", "[IMG=is.button#HR:Action];1", "[N/A]B;2", "C;3"},
         0,
         -1.0,
         3},
        {"wrapSkipsToo", {"[N/A]A;0", "B;1", "[IMG=is.button#HR:Action];2"}, 1, -1.0, -1},
        {"onlyTheCurrentAvailable", {"[N/A]A;0", "B;1", "[N/A]C;2"}, 1, -1.0, -1},
        {"noneAvailable", {"[N/A]A;0", "[N/A]B;1"}, 0, -1.0, -1},
        {"zeroDeltaIsPrevious", {"A;0", "B;1", "C;2"}, 2, 0.0, 1},
    }),
    [](const testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

TEST_F(ButtonsTest, WheelDoesNothingWhenDisabledOrSwitchedOff)
{
    views(listButton("off", {"A;0", "B;1", "C;2"}, R"(is-x-button-allowed="1" is-mouse-wheel-disabled="1")") +
          listButton("nox", {"A;0", "B;1", "C;2"}));
    // "is-mouse-wheel-disabled" silences the extra buttons as well as the wheel, commands
    // included, although "is-x-button-allowed" is set.
    ASSERT_EQ(errorText(send(button("off"), "mouse-wheel", {{"delta", -1.0}})), "");
    ASSERT_EQ(errorText(send(button("off"), "mouse-xbutton-release", {{"xbutton", 1.0}})), "");
    EXPECT_EQ(counter()->count, 0);

    // Without "is-x-button-allowed" the commands run, nothing is selected.
    ASSERT_EQ(errorText(send(button("nox"), "mouse-wheel", {{"delta", -1.0}})), "");
    ASSERT_EQ(errorText(send(button("nox"), "mouse-xbutton-release", {{"xbutton", 1.0}})), "");
    // One command ran for the wheel and one for the extra button; lastIndex below shows that no
    // item index came with them.
    EXPECT_EQ(counter()->count, 2);
    EXPECT_EQ(counter()->lastIndex, -12345);

    // The global setting off: nothing at all.
    auto* settings = objectAs<CGlobalSettings>(root->findObject("ui.global-settings"));
    // This setting covers all list buttons, so the same wheel event that ran a command above now
    // runs none and the count stays at 2.
    settings->isMouseWheelOnLists = false;
    ASSERT_EQ(errorText(send(button("nox"), "mouse-wheel", {{"delta", -1.0}})), "");
    EXPECT_EQ(counter()->count, 2);
}

TEST_F(ButtonsTest, ExtraButtonsStepBothWays)
{
    views(listButton("l", {"A;0", "B;1", "C;2"}, R"(is-x-button-allowed="1")"));
    CButton* b = button("l");
    // Extra button 1 steps forward, from 0 to 1.
    ASSERT_EQ(errorText(send(b, "mouse-xbutton-release", {{"xbutton", 1.0}})), "");
    EXPECT_EQ(counter()->lastIndex, 1);
    // Extra button 2 steps back. The selected item was not updated by the step before, so this one
    // starts from 0 again and wraps to the last item, 2, not to 0.
    ASSERT_EQ(errorText(send(b, "mouse-xbutton-release", {{"xbutton", 2.0}})), "");
    EXPECT_EQ(counter()->lastIndex, 2);
    // Another button number selects nothing.
    counter()->lastIndex = -1;
    ASSERT_EQ(errorText(send(b, "mouse-xbutton-release", {{"xbutton", 3.0}})), "");
    EXPECT_EQ(counter()->lastIndex, -1);
}

// "list" tells a button with an empty list from one with no list at all, since "items" is empty in
// both cases.
struct FlagCase
{
    const char* name;
    std::vector<const char*> items; // empty with list false: no list
    bool list;
    const char* title;
    int empty;
    int undefined;
    bool disabled;
};

class ButtonFlagTest : public ButtonsTest, public testing::WithParamInterface<FlagCase>
{
};

TEST_P(ButtonFlagTest, ListAndTitleSetTheFlags)
{
    const FlagCase& c = GetParam();
    const std::string title = std::string("title=\"") + c.title + "\"";
    if (c.list)
        views(listButton("f", c.items, title.c_str()));
    else
        views(R"(<ui:button-base _name="f" )" + title + "/>");
    CButton* b = button("f");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), c.empty);
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), c.undefined);
    // An empty list disables the button, whereas an undefined title on its own leaves it usable.
    EXPECT_EQ(b->isDisabledSelf(), c.disabled);
}

// A single "---" entry counts as an empty list, but with a second item beside it the list is a
// normal one. For titles the whole text has to be "?" or "---"; "What?" merely contains the mark
// and stays defined.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonFlagTest,
                         testing::ValuesIn(std::vector<FlagCase>{
                             {"noItems", {}, true, "x", 1, 1, true},
                             {"singleDashes", {"---;0"}, true, "x", 1, 1, true},
                             {"dashesFirstOfTwo", {"---;0", "A;1"}, true, "x", 0, 0, false},
                             {"titleQuestion", {}, false, "?", 0, 1, false},
                             {"titleDashes", {}, false, "---", 0, 1, false},
                             {"titleContainsQuestion", {}, false, "What?", 0, 0, false},
                         }),
                         [](const testing::TestParamInfo<FlagCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ButtonsTest, TitleChangeUpdatesTheFlagAtOnce)
{
    views(R"(<ui:button-base _name="f" title="A"/>)");
    CButton* b = button("f");
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 0);
    // The flag is read straight after the attribute is set, without pumping events, so it has to
    // be updated within setAttr().
    ASSERT_EQ(errorText(b->setAttr(CString("title"), CString("?"), true)), "");
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 1);
}

// The elements are made from the "elem" template and send their "popup-result" to the array
// through "^". The array, not the button, writes the choice into the bound "values" parameter.
TEST_F(ButtonsTest, WheelNotchesIntoAControlArrayMakeOneUndoEntry)
{
    views(R"(<ui:value-list-manual _name="names" separator-char=";">
          <ui:textview-p content="A;0"/><ui:textview-p content="B;1"/><ui:textview-p content="C;2"/>
        </ui:value-list-manual>
        <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
        <template _name="elem" _data="true"><ui:button-base has-view-states="true" item-list="ui.top.names"
          dynlist-value-list-tag="dl-tpl" is-x-button-allowed="1" popup-result-target="^"/></template>
        <ui:control-array _name="arr" object-tag="elem" object-value-list="ui.top.names"
                          dynlist-value-list-tag="dl-tpl" interface-client="ui.interface-client">
          <ui:ui-param _name="ui-param-count" bridge="ui.count"/>
          <ui:ui-param _name="ui-param-values" bridge="ui.values"/>
        </ui:control-array>)");
    // The array builds its elements from the count, so the count has to be 2 before "object1" can
    // be looked up.
    setFromElsewhere("count", 2);
    CObject* array = view("arr");
    ASSERT_NE(array, nullptr);
    auto* element = objectAs<CButton>(array->findChild(CString("object1")));
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->itemList(), nullptr);
    // Measured after the count was written, so that the array's own setup does not enter the
    // comparison.
    const size_t before = history().size();

    // Two notches down the list: B, then C; the element shows each in turn.
    ASSERT_EQ(errorText(send(element, "mouse-wheel", {{"delta", -1.0}})), "");
    // The first notch goes from 0 to 1. Showing item 1 on the element by hand lets the second
    // notch start there and reach 2.
    ASSERT_EQ(errorText(element->setAttrInt(CString("selected-item"), 1, true)), "");
    ASSERT_EQ(errorText(send(element, "mouse-wheel", {{"delta", -1.0}})), "");
    deliver();
    deliver();
    // Element "object1" belongs to slot 1 of "values". Two notches but a single new history entry:
    // wheel steps in a row on one element are merged.
    EXPECT_EQ(audioValue("values", 0, 1), 2.0);
    EXPECT_EQ(history().size(), before + 1);

    // A click-made choice is an entry of its own.
    CAttrMap result;
    // The event is sent with an index directly, as a popup would on a choice, so it does not count
    // as a wheel step and must not join the merged entry.
    result["index"].setInt(0);
    ASSERT_EQ(errorText(element->runEvent(CString("popup-result"), result)), "");
    deliver();
    EXPECT_EQ(audioValue("values", 0, 1), 0.0);
    EXPECT_EQ(history().size(), before + 2);
}

// \name Picture mode

TEST_F(ButtonsTest, PictureModeReadsItsIndexAndAlignments)
{
    views(R"(<ui:button-base _name="p1" is-picture="1" image-set-index="x" pic-alignment-h="Center"
                 pic-alignment-v="bottom"/>
             <ui:button-base _name="p2" is-picture="1" image-set-index="2" pic-alignment-h="right"
                 pic-alignment-v="center"/>
             <ui:button-base _name="p3" image-set-index="1" pic-alignment-h="right"/>)");
    // "x" is not a number and falls back to index 0.
    EXPECT_EQ(button("p1")->imageSetIndex(), 0);
    // Alignment words are compared with their case: "Center" is not recognised and leaves the
    // default -1, while "center" on the second button gives 0.
    EXPECT_EQ(button("p1")->picAlignH(), -1);
    EXPECT_EQ(button("p1")->picAlignV(), 1);
    EXPECT_EQ(button("p2")->imageSetIndex(), 2);
    EXPECT_EQ(button("p2")->picAlignH(), 1);
    EXPECT_EQ(button("p2")->picAlignV(), 0);
    // Outside picture mode the alignments are not read.
    EXPECT_FALSE(button("p3")->isPicture());
    EXPECT_EQ(button("p3")->picAlignH(), -1);
}

} // namespace

namespace
{

// \name The shared attribute

struct SharedCase
{
    const char* name;
    const char* before; // null: nothing stored yet
    const char* after;
};

class ButtonSharedAttrTest : public ButtonsTest, public testing::WithParamInterface<SharedCase>
{
protected:
    void SetUp() override
    {
        // The folder is a process-wide global, so its value is saved before anything that can
        // fail: TearDown() runs even when an assertion stops SetUp().
        m_savedBundleFolder = g_bundleFolder;
        g_bundleFolder = g_emptyString;
        ASSERT_TRUE(config.open());
        ButtonsTest::SetUp();
        // The static table lives as long as the process, and the lookup before the registration
        // keeps later tests from registering the same name again.
        static const CCreatorEntry table[] = {creatorEntry<CSharedAttribute>("core:shared-attribute"),
                                              kEndOfCreators};
        if (!findCreator(CString("core:shared-attribute")))
            ASSERT_EQ(errorText(registerCreatorTable(table)), "");
    }
    void TearDown() override
    {
        // The teardown mirrors the setup: the objects go first, while the settings folder is still
        // open, and the global is restored last for the tests that follow.
        ButtonsTest::TearDown();
        config.close();
        g_bundleFolder = m_savedBundleFolder;
    }
    // Objects made here differ in name but have the same "data-name", so all of them are views of
    // one stored value.
    CSharedAttribute* shared(const char* name)
    {
        return objectAs<CSharedAttribute>(
            add(ui, "core:shared-attribute", name,
                {{"storage-type", "local"}, {"attribute", "value"}, {"data-name", "button-flag"}}));
    }

    zuntest::CConfigFolder config;

private:
    CString m_savedBundleFolder;
};

TEST_P(ButtonSharedAttrTest, ToggleStoresTheOppositeText)
{
    const SharedCase& c = GetParam();
    CSharedAttribute* own = shared("flag");
    CSharedAttribute* follower = shared("follower");
    if (c.before)
    {
        ASSERT_EQ(errorText(own->storeValue(CString(c.before))), "");
        // The stored value has to be in place before the button toggles, so pending events are
        // handled first.
        context->pumpEvents();
    }
    views(R"(<ui:button-base _name="s" shared-attribute="ui.flag"/>)");
    ASSERT_EQ(errorText(button("s")->runEvent(CString("shared-attr-toggle"))), "");
    context->pumpEvents();
    EXPECT_EQ(str(own->getAttrString("value")), c.after);
    // The follower was not touched by the button; it can have the new text only through the shared
    // store.
    EXPECT_EQ(str(follower->getAttrString("value")), c.after);
    // What a new reader of the store sees: the value is in the settings folder.
    EXPECT_EQ(str(shared("reader")->getAttrString("value")), c.after);
    EXPECT_FALSE(std::filesystem::is_empty(config.path()));
}

// A missing value and a text that is no number count as off and toggle to "true". 0.7 counts as on
// and is not cut down to 0. The result is written as "true" or "false" whatever form the old value
// had.
INSTANTIATE_TEST_SUITE_P(Values, ButtonSharedAttrTest,
                         testing::ValuesIn(std::vector<SharedCase>{
                             {"missing", nullptr, "true"},
                             {"notANumber", "abc", "true"},
                             {"one", "1", "false"},
                             {"trueText", "true", "false"},
                             {"number", "0.7", "false"},
                             {"zero", "0", "true"},
                         }),
                         [](const testing::TestParamInfo<SharedCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ButtonsTest, SharedAttrToggleWithoutTheObjectDoesNothing)
{
    // The first button names an object that does not exist and the second has no
    // "shared-attribute" at all; both must report success, not a find error.
    views(R"(<ui:button-base _name="s" shared-attribute="ui.nothing-here"/><ui:button-base _name="t"/>)");
    EXPECT_EQ(errorText(button("s")->runEvent(CString("shared-attr-toggle"))), "");
    EXPECT_EQ(errorText(button("t")->runEvent(CString("shared-attr-toggle"))), "");
}

} // namespace
