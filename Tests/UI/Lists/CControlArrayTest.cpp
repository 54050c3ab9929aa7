// The control array: children made and released as the count changes, values
// and titles kept in step with the parameter, popup results with undo, and the
// toggle to the default value.
#include "ListsFixture.h"

#include "UI/Lists/CControlArray.h"

using namespace liststest;

namespace
{

// "value" runs from 1 to 16 (default 1); the value list records 0, 1 and 3.
const char* const kArrayDocument = R"(
  <ui:value-list-manual _name="names" separator-char=";">
    <ui:textview-p content="Off;0"/><ui:textview-p content="Low;1"/><ui:textview-p content="[N/A]High;3"/>
  </ui:value-list-manual>
  <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
  <template _name="elem" _data="true"><ui:view has-view-states="true"/></template>
  <ui:view _name="top" is-root-view="true">
    <ui:control-array _name="arr" object-tag="elem" object-value-list="ui.names" dynlist-value-list-tag="dl-tpl"
                      unknown-value-char="?" interface-client="ui.interface-client" %s>
      <ui:ui-param _name="ui-param-count" bridge="ui.signed"/>
      <ui:ui-param _name="ui-param-values" bridge="ui.value"/>
    </ui:control-array>
  </ui:view>)";

// Fixture for an array whose child count follows the "signed" parameter and whose child values
// follow "value". A test writes those two with setItems and reads the outcome back from the
// children's attributes, or from the parameter itself through item().
class ControlArrayTest : public ListsTest
{
protected:
    // The extra attributes land inside the control-array tag, so they must be written as
    // name="value" pairs. With the count at its starting value the array has no children until a
    // test sets "signed".
    CControlArray* make(const char* extraAttrs = "")
    {
        // snprintf cuts off what does not fit, which would leave broken XML, so the document plus
        // the extra attributes must stay under 4096 characters.
        char xml[4096];
        std::snprintf(xml, sizeof xml, kArrayDocument, extraAttrs);
        fragment(xml);
        return find<CControlArray>("top.arr");
    }
    // Children dropped by a lower count stay in the tree until this runs, so a test that checks
    // their release has to call it first.
    int pump() { return context->pumpEvents(); }
    // Lists just the children the array still counts. After going from 4 to 2 it gives two names,
    // although the hidden object2 can still be found by path.
    std::vector<std::string> childNames(CControlArray* a)
    {
        std::vector<std::string> out;
        for (int i = 0; i < a->childViewCount(); ++i)
            out.push_back(str(a->childView(i)->getName()));
        return out;
    }
    // Reads the attribute the array writes on each child, so no drawing or text view is involved.
    std::vector<std::string> titles(CControlArray* a)
    {
        std::vector<std::string> out;
        for (int i = 0; i < a->childViewCount(); ++i)
            out.push_back(str(a->childView(i)->getAttrString("object-value-title")));
        return out;
    }
    static bool inError(CView* v) { return v->isStateActive(CString("error")); }
    // Plays the event a popup sends. The source is given by the child's full name, and index is
    // the position in the value list, not the recorded number: index 2 picks "High", which records
    // 3.
    CError* popup(CControlArray* a, int element, int index, bool combine)
    {
        CAttrMap args;
        args["source"].setText(a->childView(element)->getFullName());
        args["index"].setInt(index);
        args["combine-changes"].setBool(combine);
        return a->runEvent(CString("popup-result"), args);
    }
    // Unlike popup(), this names the element by its number, so a test can also pass one that does
    // not exist, such as -1.
    CError* toggle(CControlArray* a, int index)
    {
        CAttrMap args;
        args["object-index"].setInt(index);
        return a->runEvent(CString("toggle-default-value"), args);
    }
    // Reads the parameter, not the child, so it includes the minimum of 1: an element showing
    // "Off" (recorded 0) reads as 1.0 here.
    double item(int i) { return setter("value")->getValue(i, -1).v[0]; }
};

TEST_F(ControlArrayTest, CountChangesHideNowAndReleaseLater)
{
    CControlArray* a = make();
    EXPECT_EQ(a->childViewCount(), 0); // the count parameter decides
    setItems("signed", {4});
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"object0", "object1", "object2", "object3"}));
    CView* third = a->childView(2);
    EXPECT_EQ(third->getAttrInt("object-index"), 2);
    // object-index counts from 0 and object-index-incr from 1, hence 2 and 3 for the third child.
    EXPECT_EQ(third->getAttrInt("object-index-incr"), 3);
    // Children are pointed at the list made from dl-tpl under the array itself, not at ui.names.
    EXPECT_EQ(str(third->getAttrString("object-value-list")), "ui.top.arr.dynlist-value-list");
    setItems("signed", {2});
    EXPECT_EQ(a->childViewCount(), 2);
    // The count is already 2, yet the same object is still in the tree, merely hidden. After the
    // pump below it is gone from the tree, so the pointer must not be used past that point.
    EXPECT_EQ(find("top.arr.object2"), third);
    EXPECT_TRUE(third->getAttrBool("is-hidden"));
    pump();
    EXPECT_EQ(find("top.arr.object2"), nullptr);
    EXPECT_EQ(find("top.arr.object3"), nullptr);
    setItems("signed", {4});
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"object0", "object1", "object2", "object3"}));
}

// The release of two children is still pending when the count returns to 4. The pump must then
// take away the old pair and leave the new object2 and object3, which carry the same names.
TEST_F(ControlArrayTest, RegrowingBeforeTheReleaseKeepsTheNewChildren)
{
    CControlArray* a = make();
    setItems("signed", {4});
    setItems("signed", {2});
    setItems("signed", {4});
    pump();
    ASSERT_EQ(a->childViewCount(), 4);
    for (int i = 0; i < 4; ++i)
    {
        CView* child = a->childView(i);
        // Still in the tree under its own name, and shown.
        EXPECT_EQ(ui->findObject(child->getFullName()), child) << i;
        EXPECT_FALSE(child->getAttrBool("is-hidden")) << i;
    }
    // childCount() covers children of other kinds too, such as the ui-params, so the cast picks
    // out the views. Two old views left behind would make this 6 instead of 4.
    int live = 0;
    for (int i = 0; i < a->childCount(); ++i)
        live += objectAs<CView>(a->child(i)) != nullptr;
    EXPECT_EQ(live, 4);
    setItems("signed", {0});
    pump();
    EXPECT_EQ(a->childViewCount(), 0);
}

// A negative count acts as 0 and removes the three existing children. The last pump has no check
// after it; it lets the pending release run while the array is still alive.
TEST_F(ControlArrayTest, NegativeCountGivesNoChildren)
{
    CControlArray* a = make();
    setItems("signed", {3});
    setItems("signed", {-2});
    EXPECT_EQ(a->childViewCount(), 0);
    pump();
}

struct CountCase
{
    // Pasted as is into the control-array tag; an empty string leaves object-count out.
    const char* attrs;
    // Expected number of children right after loading, with no pump.
    int children;
};

const CountCase kCounts[] = {
    {"", 0}, {"object-count=\"-1\"", 0}, {"object-count=\"3\"", 3}, {"object-count=\"-4\"", 0}};

class FixedCountTest : public ControlArrayTest, public testing::WithParamInterface<CountCase>
{
};

// With neither a ui-param-count nor a title list, object-count alone decides; leaving it out or
// making it negative gives no children.
TEST_P(FixedCountTest, WithoutCountParameterOrTitleList)
{
    char xml[512];
    std::snprintf(xml, sizeof xml, R"(<template _name="elem" _data="true"><ui:view/></template>
      <ui:view _name="top" is-root-view="true"><ui:control-array _name="arr" object-tag="elem" %s/></ui:view>)",
                  GetParam().attrs);
    fragment(xml);
    EXPECT_EQ(find<CControlArray>("top.arr")->childViewCount(), GetParam().children);
}

INSTANTIATE_TEST_SUITE_P(Counts, FixedCountTest, testing::ValuesIn(kCounts));

// No count is given anywhere, so the length of the title list sets it: two items make two
// children. Replacing the list with three items adds a child and renames the others at once,
// without a pump.
TEST_F(ControlArrayTest, TitlesFromTheTitleList)
{
    fragment(R"(<ui:value-list-manual _name="titles"><ui:textview-p content="A"/><ui:textview-p content="B"/>
      </ui:value-list-manual>
      <template _name="elem" _data="true"><ui:view has-view-states="true"/></template>
      <ui:view _name="top" is-root-view="true"><ui:control-array _name="arr" object-tag="elem" object-title-list="ui.titles"
                                             unknown-value-char="?"/></ui:view>)");
    CControlArray* a = find<CControlArray>("top.arr");
    ASSERT_EQ(a->childViewCount(), 2);
    EXPECT_EQ(str(a->childView(1)->getAttrString("object-title")), "B");
    CObjArray<CString> next;
    next.add("X");
    next.add("Y");
    next.add("Z");
    ASSERT_EQ(errorText(find<CValueList>("titles")->setValues(next)), "");
    ASSERT_EQ(a->childViewCount(), 3);
    EXPECT_EQ(str(a->childView(0)->getAttrString("object-title")), "X");
    EXPECT_EQ(str(a->childView(2)->getAttrString("object-title")), "Z");
}

// "value" is filled before the array exists, so the first titles come from making the children and
// the later ones from parameter updates.
TEST_F(ControlArrayTest, ValuesGiveTitlesAndTheErrorState)
{
    setItems("value", {1, 2, 4, 9});
    CControlArray* a = make();
    setItems("signed", {4});
    // Raw values 0, 1, 3 and 8 (minimum 1); 8 is recorded by no item.
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "Low", "[N/A]High", "?"}));
    EXPECT_FALSE(inError(a->childView(0)));
    EXPECT_TRUE(inError(a->childView(3)));
    setItems("value", {1, 2, 4, 4});
    // Updates strip the not-available mark.
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "Low", "High", "High"}));
    // object-value holds the item's position, not its recorded number: the parameter's 4 less the
    // minimum is 3, which item 2 records.
    EXPECT_EQ(a->childView(3)->getAttrInt("object-value"), 2);
    EXPECT_FALSE(inError(a->childView(3)));
    // 16 less the minimum is 15, again recorded by no item, so a child that had a good title goes
    // back to the error state.
    setItems("value", {16});
    EXPECT_EQ(titles(a)[0], "?");
    EXPECT_TRUE(inError(a->childView(0)));
}

TEST_F(ControlArrayTest, DisabledArrayShowsNoTitles)
{
    setItems("value", {1, 9});
    CControlArray* a = make();
    setItems("signed", {1});
    ASSERT_EQ(errorText(a->setAttr(CString("is-disabled"), CString("true"), true)), "");
    EXPECT_EQ(titles(a), (std::vector<std::string>{""}));
    // Made while disabled: in the error state from the start.
    setItems("signed", {2});
    EXPECT_EQ(titles(a), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(inError(a->childView(1)));
    EXPECT_FALSE(inError(a->childView(0)));
    // Enabling the array works the titles out again from the parameter: 1 becomes raw 0, "Off",
    // and 9 becomes raw 8, which no item records.
    ASSERT_EQ(errorText(a->setAttr(CString("is-disabled"), CString("false"), true)), "");
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "?"}));
}

// object-state-path starts at the child, so ".label" moves the error state to the inner view. Both
// views have view states, so the child staying clear comes from the path and not from a missing
// state.
TEST_F(ControlArrayTest, ErrorStateOnTheNamedDescendant)
{
    setItems("value", {9});
    fragment(
        R"(<template _name="elem-label" _data="true"><ui:view object-state-path=".label" has-view-states="true"><ui:view _name="label" has-view-states="true"/></ui:view></template>
      <ui:view _name="top" is-root-view="true"><ui:control-array _name="arr" object-tag="elem-label" object-count="1"
                                             unknown-value-char="?">
        <ui:ui-param _name="ui-param-values" bridge="ui.value"/></ui:control-array></ui:view>)");
    CControlArray* a = find<CControlArray>("top.arr");
    ASSERT_EQ(a->childViewCount(), 1);
    EXPECT_FALSE(inError(a->childView(0)));
    EXPECT_TRUE(inError(find<CView>("top.arr.object0.label")));
}

// The choice goes from list position to recorded number to parameter value: index 2 records 3, and
// adding the minimum of 1 stores 4.
TEST_F(ControlArrayTest, PopupResultWritesTheRecordedValuePlusTheMinimum)
{
    setItems("value", {1, 1, 1});
    CControlArray* a = make();
    setItems("signed", {3});
    const size_t before = history().size();
    ASSERT_EQ(errorText(popup(a, 1, 2, false)), ""); // item 2 stands for 3
    EXPECT_DOUBLE_EQ(item(1), 4.0);
    EXPECT_EQ(a->childView(1)->getAttrInt("object-value"), 2);
    // A choice that is not combined makes exactly one undo entry.
    EXPECT_EQ(history().size(), before + 1);
    // A source with a negative index is ignored; no source works on element 0.
    ASSERT_EQ(errorText(a->childView(2)->setAttrInt(CString("object-index"), -1, true)), "");
    // Child 2 now reports index -1, so the choice is dropped without an error and element 2 keeps
    // its 1.
    ASSERT_EQ(errorText(popup(a, 2, 1, false)), "");
    EXPECT_DOUBLE_EQ(item(2), 1.0);
    CAttrMap args;
    args["index"].setInt(1);
    ASSERT_EQ(errorText(a->runEvent(CString("popup-result"), args)), "");
    EXPECT_DOUBLE_EQ(item(0), 2.0);
}

// Item 1 is stored as 2. When element 2 takes it, element 0 loses it and falls to 1, the same
// value element 1 already holds, so the cleared value may be shared.
TEST_F(ControlArrayTest, UniqueValuesClearTheOtherHolder)
{
    setItems("value", {1, 1, 1});
    CControlArray* a = make("is-unique-values-only=\"true\"");
    setItems("signed", {3});
    ASSERT_EQ(errorText(popup(a, 0, 1, false)), "");
    EXPECT_DOUBLE_EQ(item(0), 2.0);
    ASSERT_EQ(errorText(popup(a, 2, 1, false)), "");
    EXPECT_DOUBLE_EQ(item(2), 2.0);
    EXPECT_DOUBLE_EQ(item(0), 1.0); // 0 asked for; the range starts at 1
}

// Two choices in a row with combine-changes set share one undo entry, though they touch different
// elements. The third comes without the flag and starts its own, giving before + 2.
TEST_F(ControlArrayTest, CombinedChangesMergeIntoOneUndoEntry)
{
    setItems("value", {1, 1, 1});
    CControlArray* a = make();
    setItems("signed", {3});
    const size_t before = history().size();
    ASSERT_EQ(errorText(popup(a, 0, 1, true)), "");
    ASSERT_EQ(errorText(popup(a, 1, 2, true)), "");
    deliver();
    EXPECT_EQ(history().size(), before + 1);
    EXPECT_DOUBLE_EQ(item(0), 2.0);
    EXPECT_DOUBLE_EQ(item(1), 4.0);
    ASSERT_EQ(errorText(popup(a, 2, 1, false)), "");
    deliver();
    EXPECT_EQ(history().size(), before + 2);
}

TEST_F(ControlArrayTest, ToggleToDefaultAndBack)
{
    setItems("value", {5, 1, 1});
    // The event's object-index picks the element to toggle; the array's own element="7" does not
    // redirect it.
    CControlArray* a = make("element=\"7\"");
    setItems("signed", {3});
    ASSERT_EQ(errorText(toggle(a, 0)), ""); // leaves 5 for the default, remembers 5
    EXPECT_DOUBLE_EQ(item(0), 1.0);
    ASSERT_EQ(errorText(toggle(a, 0)), ""); // at the default: back to 5
    EXPECT_DOUBLE_EQ(item(0), 5.0);
    ASSERT_EQ(errorText(toggle(a, 1)), ""); // never toggled and at the default: stays
    EXPECT_DOUBLE_EQ(item(1), 1.0);
    ASSERT_EQ(errorText(toggle(a, -1)), ""); // no such element: nothing
    EXPECT_DOUBLE_EQ(item(0), 5.0);
    EXPECT_DOUBLE_EQ(item(1), 1.0);
}

// No ui-param is bound here: the value lives in the array's object-value attribute, so a choice
// made on child 1 shows on child 0 too. The recorded number is stored without adding a minimum, so
// item 2 gives 3 and not 4.
TEST_F(ControlArrayTest, AttributeModeSharesOneValue)
{
    fragment(R"(<ui:value-list-manual _name="names" separator-char=";">
        <ui:textview-p content="Off;0"/><ui:textview-p content="Low;1"/><ui:textview-p content="High;3"/>
      </ui:value-list-manual>
      <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
      <template _name="elem" _data="true"><ui:view has-view-states="true"/></template>
      <ui:view _name="top" is-root-view="true"><ui:control-array _name="arr" object-tag="elem" object-count="2" is-attr-mode="true"
          object-value="0" object-value-list="ui.names" dynlist-value-list-tag="dl-tpl" unknown-value-char="?"/>
      </ui:view>)");
    CControlArray* a = find<CControlArray>("top.arr");
    ASSERT_EQ(a->childViewCount(), 2);
    ASSERT_EQ(errorText(popup(a, 1, 2, false)), "");
    EXPECT_EQ(a->getAttrInt("object-value"), 3); // the recorded value of item 2
    // Every child shows the same value; 3 is no item index, so no title.
    EXPECT_EQ(titles(a), (std::vector<std::string>{"?", "?"}));
    EXPECT_EQ(a->childView(0)->getAttrInt("object-value"), 3);
    CAttrMap args;
    args["string"].setText("Low");
    ASSERT_EQ(errorText(a->runEvent(CString("set-object-value-by-string"), args)), "");
    EXPECT_EQ(a->getAttrInt("object-value"), 1);
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Low", "Low"}));
}

// Without a list to resolve, each update used to re-bind the link, whose notice
// ran the update again, until the stack ran out.
class AttrModeWithoutListTest : public ControlArrayTest, public testing::WithParamInterface<const char*>
{
};

// With no list there is no recorded number to look up, so the chosen index 2 is stored itself,
// where the test above got 3 from the same choice. Titles fall back to the unknown-value text.
TEST_P(AttrModeWithoutListTest, APopupChoiceTakesTheIndex)
{
    fragment(std::string(R"(<template _name="elem" _data="true"><ui:view has-view-states="true"/></template>
      <ui:view _name="top" is-root-view="true"><ui:control-array _name="arr" object-tag="elem" object-count="2"
      is-attr-mode="true" unknown-value-char="?" )") +
             GetParam() + "/></ui:view>");
    CControlArray* a = find<CControlArray>("top.arr");
    ASSERT_TRUE(a);
    ASSERT_EQ(errorText(popup(a, 1, 2, false)), "");
    EXPECT_EQ(a->getAttrInt("object-value"), 2);
    EXPECT_EQ(titles(a), (std::vector<std::string>{"?", "?"}));
}

// One case leaves the list attribute out, the other names a path that leads to no object.
INSTANTIATE_TEST_SUITE_P(Lists, AttrModeWithoutListTest,
                         testing::Values("", R"(object-value-list="ui.nowhere")"));

// tryFragment hands back the load error for the test to inspect. Only part of the text is matched,
// so wording around the message may vary.
TEST_F(ControlArrayTest, EmptyObjectTagFailsInit)
{
    EXPECT_NE(
        errorText(
            tryFragment(
                R"(<ui:view _name="top" is-root-view="true"><ui:control-array _name="arr"/></ui:view>)"))
            .find("Object tag not defined."),
        std::string::npos);
}

} // namespace
