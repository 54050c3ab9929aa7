// Value lists, the group selector, the converter and the min/max pair.
#include "ParamsFixture.h"

#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"

#include <cmath>

using namespace paramtest;

namespace
{

class ListTest : public ParamsTest
{
protected:
    // Loads an editor fragment under "ui".
    void fragment(const std::string& xml)
    {
        // The fragment needs a single root element, so it is wrapped in "ui" and loaded into the
        // existing tree. A test may call this several times.
        const CXMLCompileResult result = compileXML("<ui>" + xml + "</ui>", "fragment.xml");
        ASSERT_TRUE(result.ok) << result.error;
        // Stored in the fixture before loading, so the memory handed over as a raw pointer
        // outlives this call.
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_EQ(errorText(ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true)), "");
    }
    // Finds a list by its "_name" directly under "ui".
    CValueList* list(const char* name) { return objectAs<CValueList>(ui->findChild(CString(name))); }
    // Turns a list of CString into standard strings, so that EXPECT_EQ can compare and print it.
    static std::vector<std::string> texts(const CObjArray<CString>& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(str(list[i]));
        return out;
    }
    static CObjArray<CString> strings(std::initializer_list<const char*> items)
    {
        CObjArray<CString> out;
        for (const char* s : items)
            out.add(s);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Value lists

TEST_F(ListTest, SeparatorCutsTheDisplayTextAndKeepsTheValue)
{
    fragment(R"(<ui:value-list-manual _name="kits" separator-char=";">
        <ui:textview-p content="Kick;3"/><ui:textview-p content="a;b;c"/><ui:textview-p content="plain"/>
        <ui:textview-p content="12"/>
      </ui:value-list-manual>
      <ui:value-list-manual _name="whole">
        <ui:textview-p content="Kick;3"/>
      </ui:value-list-manual>
      <ui:value-list-manual _name="long" separator-char="::">
        <ui:textview-p content="x::y::42"/>
      </ui:value-list-manual>)");
    // The cut is made at the last separator: "a;b;c" shows "a;b". The part behind it is the value,
    // and "c" is no number, hence -1.
    CValueList* kits = list("kits");
    EXPECT_EQ(texts(kits->values()), (std::vector<std::string>{"Kick", "a;b", "plain", "12"}));
    EXPECT_EQ(texts(kits->fullTexts()), (std::vector<std::string>{"Kick;3", "a;b;c", "plain", "12"}));
    EXPECT_EQ(kits->itemValue(0), 3);
    EXPECT_EQ(kits->itemValue(1), -1);
    EXPECT_EQ(kits->itemValue(2), -1);
    // Without a separator in the text, the whole text is tried as the number: "12" gives 12, while
    // "plain" gives -1.
    EXPECT_EQ(kits->itemValue(3), 12);
    // An index past the end or below zero gives -1 as well, the same answer as for an item without
    // a number.
    EXPECT_EQ(kits->itemValue(4), -1);
    EXPECT_EQ(kits->itemValue(-1), -1);
    // A list with no "separator-char" leaves its texts uncut.
    EXPECT_EQ(texts(list("whole")->values()), texts(list("whole")->fullTexts()));
    // The separator may be longer than one character; here too the last one counts, so "x::y::42"
    // becomes "x::y" with the value 42.
    EXPECT_EQ(texts(list("long")->values()), (std::vector<std::string>{"x::y"}));
    EXPECT_EQ(list("long")->itemValue(0), 42);
}

TEST_F(ListTest, CapacityLeavesTheHeadOut)
{
    fragment(R"(<ui:value-list-manual _name="l" add-empty-value="true" max-capacity="2">
        <ui:textview-p content="one"/><ui:textview-p content="two"/><ui:textview-p content="three"/>
        <ui:textview-p content="four"/><ui:textview-p content="five"/>
      </ui:value-list-manual>
      <ui:value-list-manual _name="m" add-empty-value="true" is-add-manual-items="true" max-capacity="1">
        <ui:textview-p content="one"/><ui:textview-p content="two"/>
      </ui:value-list-manual>)");
    // The empty entry "---" belongs to the head and does not count towards the capacity of 2, so
    // two of the five items follow it.
    EXPECT_EQ(texts(list("l")->values()), (std::vector<std::string>{"---", "one", "two"}));
    EXPECT_EQ(list("l")->headCount(), 1);
    // Manual items stand at the head and fill nothing more.
    EXPECT_EQ(texts(list("m")->values()), (std::vector<std::string>{"---", "one", "two"}));
    // With "is-add-manual-items" both items move into the head: "---", "one" and "two" make 3, and
    // the capacity of 1 cuts none of them.
    EXPECT_EQ(list("m")->headCount(), 3);
    // Changing the capacity at run time rebuilds the list from its items: four fit now, and "five"
    // is still left out.
    ASSERT_EQ(errorText(list("l")->setAttr(CString("max-capacity"), CString("4"), true)), "");
    EXPECT_EQ(texts(list("l")->values()), (std::vector<std::string>{"---", "one", "two", "three", "four"}));
}

TEST_F(ListTest, ChangesAreAnnouncedOnlyWhenTextsChange)
{
    // The counters are registered by path before the lists exist, so that the events sent while
    // loading are counted too.
    CEventCounter* changed = countEvents("ui.l", "values-changed");
    CEventCounter* ready = countEvents("ui.l", "value-list-ready");
    CEventCounter* emptyChanged = countEvents("ui.empty", "values-changed");
    CEventCounter* emptyReady = countEvents("ui.empty", "value-list-ready");
    fragment(R"(<ui:value-list-manual _name="l"><ui:textview-p content="a"/></ui:value-list-manual>
      <ui:value-list-manual _name="empty"/>)");
    EXPECT_EQ(changed->count, 1);
    EXPECT_EQ(ready->count, 1);
    // An empty list stays as it was, so it reports no change, but it still announces that it is
    // ready.
    EXPECT_EQ(emptyChanged->count, 0);
    EXPECT_EQ(emptyReady->count, 1);
    EXPECT_EQ(list("empty")->count(), 0);

    // A rebuild that ends with the same texts stays silent.
    ASSERT_EQ(errorText(list("l")->runEvent(CString("update-values"))), "");
    EXPECT_EQ(changed->count, 1);
    // Unlike a rebuild, setValues announces even when the texts are the same: the two calls with
    // "a" raise the count to 2 and then 3.
    ASSERT_EQ(errorText(list("l")->setValues(strings({"a"}))), "");
    EXPECT_EQ(changed->count, 2);
    ASSERT_EQ(errorText(list("l")->setValues(strings({"a"}))), "");
    EXPECT_EQ(changed->count, 3);
    // setValues applies no separator; a rebuild brings the built texts back.
    ASSERT_EQ(errorText(list("l")->setValues(strings({"x;1", "y"}))), "");
    EXPECT_EQ(texts(list("l")->values()), (std::vector<std::string>{"x;1", "y"}));
    ASSERT_EQ(errorText(list("l")->runEvent(CString("update-values"))), "");
    EXPECT_EQ(texts(list("l")->values()), (std::vector<std::string>{"a"}));
    // One more for the replaced texts and one for the rebuild that brought "a" back.
    EXPECT_EQ(changed->count, 5);
}

TEST_F(ListTest, ParagraphsAndRuns)
{
    fragment(R"(<ui:value-list-manual _name="l">
        <ui:textview-p content="Hello"><content value="One"/><content value="Two"/></ui:textview-p>
        <ui:textview-br/><content value="Three"/>
      </ui:value-list-manual>)");
    // A paragraph with its own text and child runs gives two items: "Hello", then its runs joined
    // to "OneTwo". The line break adds no item; it puts "[BR]" in front of the text that follows.
    EXPECT_EQ(texts(list("l")->values()), (std::vector<std::string>{"Hello", "OneTwo", "[BR]Three"}));
}

// ---------------------------------------------------------------------------
// Group selector

TEST_F(ListTest, SelectorHoldsTheIndexInsideTheListedGroups)
{
    fragment(R"(<ui:value-list-manual _name="groups">
        <ui:textview-p content="Main;1"/><ui:textview-p content="Side;3"/><ui:textview-p content="Bad;x"/>
      </ui:value-list-manual>
      <ui:param-group-selector _name="sel" interface-client="ui.interface-client" active-groups-list="ui.groups"/>
      <ui:param-group-selector _name="bare" interface-client="ui.interface-client"/>)");
    // One selector is tied to the list, the other has none; the same calls below show what the
    // list adds.
    auto* sel = objectAs<CParamGroupSelector>(ui->findChild(CString("sel")));
    auto* bare = objectAs<CParamGroupSelector>(ui->findChild(CString("bare")));
    // No group parameter and no "group-index": -1, with or without a list.
    EXPECT_EQ(sel->getGroupIndex(), -1);
    EXPECT_EQ(bare->getGroupIndex(), -1);
    CArray<int32_t> indices;
    sel->collectGroupIndices(indices);
    // The number behind the separator is 1-based: "Main;1" is group 0 and "Side;3" is group 2.
    // "Bad;x" has no usable number and is left out.
    ASSERT_EQ(indices.count(), 2);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);

    CEventCounter* changes = countEvents("ui.sel", "group-change");
    ASSERT_EQ(errorText(sel->setGroupIndex(2)), "");
    EXPECT_EQ(sel->getGroupIndex(), 2);
    // Group 1 is not in the list, so the selector takes the first listed group, 0, and announces
    // that one.
    ASSERT_EQ(errorText(sel->setGroupIndex(1)), "");
    EXPECT_EQ(sel->getGroupIndex(), 0);
    EXPECT_EQ(changes->count, 2);
    EXPECT_EQ(changes->lastIndex, 0);
    // The index is 0 already, so neither setting it again nor asking for an update sends an event.
    ASSERT_EQ(errorText(sel->setGroupIndex(0)), "");
    ASSERT_EQ(errorText(sel->updateGroupIndex()), "");
    EXPECT_EQ(changes->count, 2);
    ASSERT_EQ(errorText(bare->setAttr(CString("group-index"), CString("7"), true)), "");
    // Without a list nothing limits the index, and 7 is kept as given.
    EXPECT_EQ(bare->getGroupIndex(), 7);

    // A list change re-evaluates: group 2 leaves the list, the index snaps back.
    ASSERT_EQ(errorText(sel->setGroupIndex(2)), "");
    EXPECT_EQ(changes->lastIndex, 2);
    ASSERT_EQ(
        errorText(
            objectAs<CValueList>(ui->findChild(CString("groups")))->setValues(strings({"Main;1", "Plain"}))),
        "");
    // The selector was not called: the list's change event made it check again. "Main;1" and
    // "Plain" both mean group 0, so index 2 has no place left.
    EXPECT_EQ(changes->lastIndex, 0);
}

TEST_F(ListTest, GroupTexts)
{
    EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString("Main;1")), 0);
    // The number comes from behind the last semicolon and is lowered by one, so "a;b;12" is group
    // 11 with the name "a;b".
    EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString("a;b;12")), 11);
    // No semicolon at all means the first group, while a semicolon followed by no number gives -1.
    EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString("Plain")), 0);
    EXPECT_EQ(CParamGroupSelector::parseGroupIndex(CString("Side;x")), -1);
    EXPECT_EQ(str(CParamGroupSelector::parseGroupName(CString("a;b;12"))), "a;b");
    EXPECT_EQ(str(CParamGroupSelector::parseGroupName(CString("Plain"))), "Plain");
}

TEST_F(ListTest, SelectorWithAGroupParameter)
{
    fragment(R"(<ui:value-list-manual _name="groups">
        <ui:textview-p content="Main;1"/><ui:textview-p content="Side;3"/>
      </ui:value-list-manual>
      <ui:param-group-selector _name="sel" interface-client="ui.interface-client" active-groups-list="ui.groups">
        <ui:ui-param _name="ui-param-group" bridge="ui.group"/>
      </ui:param-group-selector>)");
    // With a child called "ui-param-group" the selector keeps its index in that parameter and not
    // in itself.
    auto* sel = objectAs<CParamGroupSelector>(ui->findChild(CString("sel")));
    CEventCounter* changes = countEvents("ui.sel", "group-change");
    // The follower names the selector by its path here, where other tests give a fixed number.
    CRecordingOwner* follower = owner("follower", {{"bridge", "ui.gain"}, {"group-selector", "ui.sel"}});
    EXPECT_EQ(paramOf(follower)->currentGroup(), 0);

    ASSERT_EQ(errorText(sel->setGroupIndex(2)), "");
    // Written to the parameter, announced when the value came back.
    EXPECT_DOUBLE_EQ(audioValue("group"), 2.0);
    // One announcement for the whole round trip, and the deliver() below adds none, so followers
    // do not switch twice.
    EXPECT_EQ(changes->count, 1);
    EXPECT_EQ(changes->lastIndex, 2);
    EXPECT_EQ(paramOf(follower)->currentGroup(), 2);
    deliver();
    EXPECT_EQ(changes->count, 1);

    // A negative group value gives the list's first group.
    ASSERT_EQ(errorText(sel->setGroupIndex(-1)), "");
    // The -1 is stored as it is; just the reading side turns it into the first listed group. The
    // parameter and getGroupIndex() may therefore differ.
    EXPECT_DOUBLE_EQ(audioValue("group"), -1.0);
    EXPECT_EQ(sel->getGroupIndex(), 0);
    EXPECT_EQ(paramOf(follower)->currentGroup(), 0);
}

// ---------------------------------------------------------------------------
// Converter

struct ConverterCase
{
    const char* name;
    // Pasted as XML attributes into the converter's tag, so the text needs its own quotes.
    const char* attrs;
    const char* value;   // the child's plain value text; null: an inactive child
    const char* written; // the target's attribute afterwards; null: never written
};

// The value is rounded before the increment is added: 2.5 becomes 3, and 3 - 3 is 0. In the
// ignored case 1.4 becomes 1, and 1 - 2 is -1, which is then not written. An inactive child counts
// as 0, so the increment alone is left.
const ConverterCase kConverterCases[] = {
    {"IntegerRoundsThenAdds", R"(is-integer="true" incr="-3")", "2.5", "0"},
    {"IgnoredNegative", R"(is-integer="true" is-ignore-negative="true" incr="-2")", "1.4", nullptr},
    {"NegativeWritten", R"(is-integer="true" incr="-2")", "1.4", "-1"},
    {"Real", "", "0.25", "0.25"},
    {"InactiveGivesTheIncrement", R"(incr="1.5")", nullptr, "1.5"},
};

class ConverterTest : public ListTest, public testing::WithParamInterface<ConverterCase>
{
};

TEST_P(ConverterTest, WritesTheValue)
{
    const ConverterCase& c = GetParam();
    // Loaded in a fragment of its own before the converter, so that the path "ui.target" can be
    // resolved.
    fragment(R"(<core:object _name="target"/>)");
    // A value makes a plain parameter that holds it; null makes one on the bridge without a
    // parameter, which stays inactive.
    const std::string child =
        c.value ? std::string(R"(<ui:ui-param _name="p" is-simple-attr="true" shared-attribute-value=")") +
                      c.value + R"("/>)"
                : std::string(R"(<ui:ui-param _name="p" bridge="ui.unknown"/>)");
    fragment(std::string(R"(<ui:ui-param-converter _name="conv" target="ui.target" attr="out" )") + c.attrs +
             ">" + child + "</ui:ui-param-converter>");
    CObject* target = ui->findChild(CString("target"));
    if (!c.written)
    {
        EXPECT_EQ(target->findAttribute("out"), nullptr);
        return;
    }
    ASSERT_NE(target->findAttribute("out"), nullptr);
    // Compared as numbers, so the test does not fix how the converter formats its text.
    EXPECT_DOUBLE_EQ(target->getAttrDouble("out"), CString(c.written).toDouble());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConverterTest, testing::ValuesIn(kConverterCases),
                         [](const testing::TestParamInfo<ConverterCase>& info) { return info.param.name; });

TEST_F(ListTest, ConverterWithoutTargetFails)
{
    // The converter itself loads without an error even though it has no target.
    fragment(R"(<ui:ui-param-converter _name="conv" attr="out"/>)");
    CObject* conv = ui->findChild(CString("conv"));
    CObject* p = nullptr;
    // The parameter is built step by step to show where the failure appears: adding, init() and
    // initAttrs() pass, and initChilds(), where the value would first be passed on, gives the
    // error.
    ASSERT_EQ(errorText(conv->addChild(p, CString("ui:ui-param"), CString("p"), false)), "");
    ASSERT_EQ(errorText(p->setAttr(CString("is-simple-attr"), CString("true"), false)), "");
    ASSERT_EQ(errorText(p->init()), "");
    ASSERT_EQ(errorText(p->initAttrs()), "");
    EXPECT_NE(errorText(p->initChilds()), "");
}

// ---------------------------------------------------------------------------
// Min/max

TEST_F(ListTest, MinMaxAttributes)
{
    fragment(R"(<ui:min-max _name="range" is-log="true"/>)");
    auto* range = objectAs<CMinMax>(ui->findChild(CString("range")));
    EXPECT_TRUE(range->isLog());
    // Registered after loading, so the count starts at zero whatever the loading sent.
    CEventCounter* updates = countEvents("ui.range", "min-max-update");
    // The minimum is 0 already, so nothing is announced.
    ASSERT_EQ(errorText(range->setAttr(CString("min"), CString("0"), true)), "");
    EXPECT_EQ(updates->count, 0);
    // Against 0 even 1e-300 counts as a change, because the comparison is relative; a fixed
    // tolerance would swallow it.
    ASSERT_EQ(errorText(range->setAttr(CString("min"), CString("1e-300"), true)), "");
    EXPECT_EQ(updates->count, 1);
    ASSERT_EQ(errorText(range->setAttr(CString("min"), CString("1e-300"), true)), "");
    EXPECT_EQ(updates->count, 1);
    ASSERT_EQ(errorText(range->setAttr(CString("max"), CString("5"), true)), "");
    ASSERT_EQ(errorText(range->setAttr(CString("scale-power"), CString("2"), true)), "");
    // The maximum and the scale power add one update each to the one from the minimum.
    EXPECT_EQ(updates->count, 3);
    EXPECT_EQ(range->maxValue(), 5.0);
    EXPECT_EQ(range->scalePower(), 2.0);
    EXPECT_EQ(range->minValue(), 1e-300);
    // Within the relative tolerance: unchanged.
    EXPECT_FALSE(CMinMax::differs(5.0, std::nextafter(5.0, 6.0)));
    // The next double after 5.0 is about 9e-16 away and counts as equal; a step of 1e-12 is
    // already a difference.
    EXPECT_TRUE(CMinMax::differs(5.0, 5.0 + 1e-12));
}

TEST_F(ListTest, MinMaxPair)
{
    // Item 0 of the gain holds 0 dB, item 2 holds 6 dB; the pair takes the
    // display values as they come, a minimum above the maximum included.
    fragment(R"(<ui:min-max _name="range">
        <ui:ui-param _name="ui-param-min" bridge="ui.gain" element="2"/>
        <ui:ui-param _name="ui-param-max" bridge="ui.gain"/>
      </ui:min-max>
      <ui:min-max _name="half"><ui:ui-param _name="ui-param-min" bridge="ui.gain"/></ui:min-max>)");
    // Both parameters sit on the gain: the minimum reads item 2 through its element, the maximum
    // item 0.
    auto* range = objectAs<CMinMax>(ui->findChild(CString("range")));
    EXPECT_NEAR(range->minValue(), 6.0, 1e-9);
    EXPECT_NEAR(range->maxValue(), 0.0, 1e-9);

    CEventCounter* updates = countEvents("ui.range", "min-max-update");
    auto* maxParam = objectAs<CUIParam>(range->findChild(CString("ui-param-max")));
    // The parameter takes the factor, about 0.251 for -12 dB, while the range holds the display
    // value in dB.
    maxParam->setValue(0, -1, value(std::pow(10.0, -12.0 / 20.0)));
    EXPECT_NEAR(range->maxValue(), -12.0, 1e-9);
    // At least one and not exactly one, since a write can be reported both locally and by the
    // audio side's echo.
    EXPECT_GE(updates->count, 1);

    // One side inactive: (0, 0).
    ASSERT_EQ(errorText(maxParam->setAttr(CString("element"), CString("-1"), true)), "");
    // The result is not used; the call asks for the activity after the element changed and before
    // the range is read.
    maxParam->isActive();
    EXPECT_EQ(range->minValue(), 0.0);
    EXPECT_EQ(range->maxValue(), 0.0);

    // Only "ui-param-min": parameter events leave the range; attributes set it.
    auto* half = objectAs<CMinMax>(ui->findChild(CString("half")));
    // The gain's item would give 0 dB here as well, so the write of 2.0 further down is what
    // proves that the single parameter is ignored.
    EXPECT_EQ(half->minValue(), 0.0);
    ASSERT_EQ(errorText(half->setAttr(CString("max"), CString("3"), true)), "");
    // A factor of 2.0 would show as about 6 dB, yet the minimum stays 0 and the maximum keeps the
    // 3 set by attribute.
    objectAs<CUIParam>(half->findChild(CString("ui-param-min")))->setValue(0, -1, value(2.0));
    EXPECT_EQ(half->minValue(), 0.0);
    EXPECT_EQ(half->maxValue(), 3.0);
}

TEST_F(ListTest, MinMaxCombined)
{
    fragment(
        R"(<ui:min-max _name="db"><ui:ui-param _name="ui-param-param-min-max" bridge="ui.gain"/></ui:min-max>
      <ui:min-max _name="rev"><ui:ui-param _name="ui-param-param-min-max" bridge="ui.reversed"/></ui:min-max>)");
    auto* db = objectAs<CMinMax>(ui->findChild(CString("db")));
    // The combined form uses one parameter and takes the limits of its range, not its value: -24
    // to 24 dB for the gain.
    EXPECT_NEAR(db->minValue(), -24.0, 1e-9);
    EXPECT_NEAR(db->maxValue(), 24.0, 1e-9);
    auto* rev = objectAs<CMinMax>(ui->findChild(CString("rev")));
    // A parameter whose range runs downwards keeps its direction: the minimum is 10 and the
    // maximum -10, with no swap.
    EXPECT_DOUBLE_EQ(rev->minValue(), 10.0);
    EXPECT_DOUBLE_EQ(rev->maxValue(), -10.0);

    CEventCounter* updates = countEvents("ui.db", "min-max-update");
    ASSERT_EQ(errorText(bridge("gain")->setAttr(CString("param"), CString(""), true)), "");
    // Called for the same reason as in the pair test: the activity is asked for once the bridge
    // has lost its parameter, and the range then reads (0, 0).
    objectAs<CUIParam>(db->findChild(CString("ui-param-param-min-max")))->isActive();
    EXPECT_EQ(db->minValue(), 0.0);
    EXPECT_EQ(db->maxValue(), 0.0);
    // Both ends fall to 0 together and are announced once, not once per end.
    EXPECT_EQ(updates->count, 1);
    // Scale power alone: an update, the range untouched.
    ASSERT_EQ(errorText(db->setAttr(CString("scale-power"), CString("0.5"), true)), "");
    EXPECT_EQ(updates->count, 2);
    EXPECT_EQ(db->minValue(), 0.0);
}

} // namespace
