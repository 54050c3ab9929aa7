// The state switch: its condition grammar, the choice and order of cases, and
// the re-creation of its targets from templates.
#include "ListsFixture.h"

#include "UI/Lists/CStateSwitch.h"

using namespace liststest;

namespace
{

// "name[element]=v,v|..." per condition, "!" for negation, " & " and " | " between.
std::string dump(const CObjArray<CStateSwitchGroup>& groups)
{
    std::string out;
    for (int g = 0; g < groups.count(); ++g)
    {
        if (g > 0)
            out += " | ";
        for (int c = 0; c < groups[g].count(); ++c)
        {
            const CStateSwitchCondition& condition = groups[g][c];
            if (c > 0)
                out += " & ";
            // The element is written out even when the source text has none, which makes the
            // default of 0 visible: "x=1" is dumped as "x[0]=1".
            out += str(condition.name) + "[" + std::to_string(condition.element) + "]" +
                   (condition.negate ? "!=" : "=");
            for (int v = 0; v < condition.values.count(); ++v)
                out += (v > 0 ? "," : "") + std::to_string(condition.values[v]);
        }
    }
    return out;
}

// One expression to parse, with the bridge name to use for conditions that hold only values. An
// empty name means that there is no default.
struct GrammarCase
{
    const char* text;
    const char* defaultBridge;
    const char* expected; // the dump, or a part of the error text
};

// The '!' may stand before the '=', after it or both, and still negates once. "==" reads as "=",
// and "&&" and a trailing "||" are accepted. Numbers may be hexadecimal: "#10 $1f" gives 16 and
// 31. A subscript that is no integer counts as 0, while such a value is an error. In "a&&b=1" the
// "a" has no '=', so it is read as a value for the default bridge and fails.
const GrammarCase kGrammar[] = {
    {"x=!1", "", "x[0]!=1"},
    {"x!=1", "", "x[0]!=1"},
    {"x!=!1", "", "x[0]!=1"},
    {"a=1&b=2|c=3", "", "a[0]=1 & b[0]=2 | c[0]=3"},
    {"x==1", "", "x[0]=1"},
    {" 1\t2 ", "ui.d", "ui.d[0]=1,2"},
    {"filter-type[2]!=3 4 & mode=0 | bypass=1", "", "filter-type[2]!=3,4 & mode[0]=0 | bypass[0]=1"},
    {"x [0x3] = #10 $1f -3", "", "x[3]=16,31,-3"},
    {"x[y]=1", "", "x[0]=1"},
    {"a&&b=1||c=2", "ui.d", "Invalid integer value 'a'"},
    {"b=1&&c=2||", "", "b[0]=1 & c[0]=2"},
    {"x=1 !2", "", "The '!' sign is only allowed before the list of values: '1 !2'"},
    {"x=1 y", "", "Invalid integer value 'y'"},
    {"|", "", "Condition group list cannot be empty: '|'"},
    {"&", "", "Condition list cannot be empty: '&'"},
    {"1", "", "Default bridge name is not set."},
    {"a=b=c", "", "Invalid 'if' attribute syntax."},
    {"x=!", "", "Value list cannot be empty: 'x=!'"},
};

class GrammarTest : public testing::TestWithParam<GrammarCase>
{
};

TEST_P(GrammarTest, Parses)
{
    const GrammarCase& c = GetParam();
    CObjArray<CStateSwitchGroup> groups;
    const std::string error =
        errorText(CStateSwitch::parseExpression(CString(c.text), CString(c.defaultBridge), groups));
    // A row does not say which outcome it expects, yet a wrong one still fails: a dump never
    // equals an expected error text, and an error message does not contain an expected dump.
    if (error.empty())
        EXPECT_EQ(dump(groups), c.expected);
    else
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Texts, GrammarTest, testing::ValuesIn(kGrammar));

class StateSwitchTest : public ListsTest
{
protected:
    // Takes a path below "ui", such as "host.panel". The object must exist, as the result of find
    // is used without a check.
    const char* attr(const char* object, const char* name)
    {
        return find(object)->getAttrString(name).c_str();
    }
};

TEST_F(StateSwitchTest, CasesApplyInDocumentOrderAndTheDefaultOtherwise)
{
    // Both values start at 0 so that no case holds when the switch is built, and the default is
    // applied at set-up.
    setItems("reserved", {0});
    setItems("level", {0});
    fragment(R"(<core:object _name="a"/><core:object _name="b"/>
      <ui:state-switch _name="sw">
        <ui:state-data if="ui.reserved=1" state-target="ui.a" state-attrs="color" color="red"/>
        <core:object _name="nested">
          <ui:state-data if="ui.level=2" state-target="ui.a ui.b" state-attrs="color size" color="blue" size="3"/>
        </core:object>
        <ui:state-data state-target="ui.a" state-attrs="color" color="default"/>
      </ui:state-switch>)");
    // The case inside "nested" is found although it is not a direct child. The entry without an
    // "if" is the default and is not counted.
    EXPECT_EQ(find<CStateSwitch>("sw")->caseCount(), 2);
    EXPECT_STREQ(attr("a", "color"), "default");
    setItems("reserved", {1});
    EXPECT_STREQ(attr("a", "color"), "red");
    setItems("level", {2});
    EXPECT_STREQ(attr("a", "color"), "blue"); // both hold: the later wins
    // One case can write several attributes to several targets; "ui.b" gets its size from the same
    // case that coloured "ui.a".
    EXPECT_STREQ(attr("b", "size"), "3");
    setItems("reserved", {0});
    // The first case no longer holds but the second still does, so the colour stays blue and does
    // not go to the default.
    EXPECT_STREQ(attr("a", "color"), "blue");
    setItems("level", {1});
    EXPECT_STREQ(attr("a", "color"), "default");
}

TEST_F(StateSwitchTest, NoCaseAndNoDefaultAppliesNothing)
{
    // The condition "3" names no bridge, so it uses the one given by the switch's own bridge
    // attribute.
    fragment(R"(<core:object _name="a" color="kept"/>
      <ui:state-switch _name="sw" bridge="ui.reserved">
        <ui:state-data if="3" state-target="ui.a" state-attrs="color" color="red"/>
      </ui:state-switch>)");
    // With no matching case and no default the switch leaves the target's own attribute alone.
    EXPECT_STREQ(attr("a", "color"), "kept");
    setItems("reserved", {3});
    EXPECT_STREQ(attr("a", "color"), "red");
}

TEST_F(StateSwitchTest, ValuesRoundHalfAwayFromZero)
{
    fragment(R"(<core:object _name="a"/>
      <ui:state-switch _name="sw" bridge="ui.signed">
        <ui:state-data if="2" state-target="ui.a" state-attrs="v" v="two"/>
        <ui:state-data if="-2" state-target="ui.a" state-attrs="v" v="minus-two"/>
        <ui:state-data state-target="ui.a" state-attrs="v" v="other"/>
      </ui:state-switch>)");
    // The values tell this rounding from others: 2.5 becomes 3 and matches nothing, where rounding
    // to even would give 2, and -1.5 becomes -2, where rounding halves upwards would give -1.
    // Likewise 1.49 becomes 1 and -2.4 becomes -2.
    for (auto [value, expected] : std::vector<std::pair<double, const char*>>{
             {1.5, "two"}, {-1.5, "minus-two"}, {1.49, "other"}, {-2.4, "minus-two"}, {2.5, "other"}})
    {
        // Each step expects a different text from the one before it, so a switch that failed to
        // react would be noticed.
        setItems("signed", {value});
        EXPECT_STREQ(attr("a", "v"), expected) << value;
    }
}

TEST_F(StateSwitchTest, ElementIndexAndNamesThatMatchNoParameter)
{
    // Only item 1 holds 3. The condition with [1] is met, while the one without a subscript reads
    // item 0, which is 0, so "w" is never set.
    setItems("level", {0, 3});
    fragment(R"(<core:object _name="a"/><core:object _name="b"/>
      <ui:state-switch _name="sw">
        <ui:state-data if="ui.level[1]=3" state-target="ui.a" state-attrs="v" v="item1"/>
        <ui:state-data if="ui.level=3" state-target="ui.a" state-attrs="w" w="item0"/>
      </ui:state-switch>
      <ui:state-switch _name="rel">
        <ui:state-data if=".^level=7" state-target="ui.b" state-attrs="v" v="always"/>
      </ui:state-switch>)");
    EXPECT_STREQ(attr("a", "v"), "item1");
    EXPECT_STREQ(attr("a", "w"), "");
    // Parameters are kept under the bridges' full names: a relative name finds
    // its bridge but never its parameter, so its condition always holds.
    EXPECT_STREQ(attr("b", "v"), "always");
}

TEST_F(StateSwitchTest, SetUpErrors)
{
    // A case must have something to do, either attributes to copy or a template to create.
    EXPECT_NE(
        errorText(
            tryFragment(R"(<ui:state-switch _name="s1"><ui:state-data if="ui.level=1"/></ui:state-switch>)"))
            .find("Both state-attrs and state-tag are empty"),
        std::string::npos);
    // "if" is what the case itself reads for its condition, so it cannot also be an attribute to
    // pass on to the target.
    EXPECT_NE(errorText(tryFragment(R"(<ui:state-switch _name="s2">
        <ui:state-data if="ui.level=1" state-attrs="if" state-target="ui"/></ui:state-switch>)"))
                  .find("Reserved attribute name specified in state-attrs"),
              std::string::npos);
    EXPECT_NE(errorText(tryFragment(R"(<ui:state-switch _name="s3">
        <ui:state-data if="2" state-attrs="v" state-target="ui"/></ui:state-switch>)"))
                  .find("Default bridge name is not set."),
              std::string::npos);
    // A name that finds no bridge stops the set-up; it is not treated as a condition that never
    // holds.
    EXPECT_NE(errorText(tryFragment(R"(<ui:state-switch _name="s4">
        <ui:state-data if="ui.nothing=2" state-attrs="v" state-target="ui"/></ui:state-switch>)"))
                  .find("Unable to find object 'ui.nothing'"),
              std::string::npos);
}

TEST_F(StateSwitchTest, StateTagRecreatesTheTargetsUnderTheirNames)
{
    setItems("reserved", {1});
    fragment(
        R"(<template _name="panel-a" _data="true"><core:object kind="a"><core:object _name="inner"/></core:object></template>
      <template _name="panel-b" _data="true"><core:object kind="b"/></template>
      <core:object _name="host"><core:object _name="panel" kind="orig"/></core:object>
      <ui:state-switch _name="sw" target="ui.host.panel">
        <ui:state-data if="ui.reserved=1" state-tag="panel-a"/>
        <ui:state-data state-tag="panel-b"/>
      </ui:state-switch>)");
    auto* sw = find<CStateSwitch>("sw");
    // The original panel is replaced already at set-up, because reserved is 1 before the switch is
    // built.
    EXPECT_STREQ(attr("host.panel", "kind"), "a");
    EXPECT_NE(find("host.panel.inner"), nullptr);
    EXPECT_EQ(str(sw->currentTag()), "panel-a");
    // Ids are compared, not pointers, since a new object may be given the address of a deleted
    // one.
    const uint32_t firstId = find("host.panel")->objectId();
    // No case lists 2, so the default applies and brings in "panel-b".
    setItems("reserved", {2});
    EXPECT_STREQ(attr("host.panel", "kind"), "b");
    EXPECT_EQ(find("host.panel.inner"), nullptr);
    EXPECT_NE(find("host.panel")->objectId(), firstId);
    // The new panel takes the place of the old one under the same name and is not added beside it.
    EXPECT_EQ(find("host")->childCount(), 1);
    // The same tag again re-creates nothing; the link follows the new object.
    const uint32_t secondId = find("host.panel")->objectId();
    // 3 also leads to the default, so the tag stays "panel-b" and the panel must keep its id.
    setItems("reserved", {3});
    EXPECT_EQ(find("host.panel")->objectId(), secondId);
    setItems("reserved", {1});
    EXPECT_STREQ(attr("host.panel", "kind"), "a");
}

TEST_F(StateSwitchTest, TargetEnclosingTheSwitchIsRefused)
{
    // Re-creating "ui.host" would remove the switch that is doing the work, so such a target is
    // refused at set-up.
    const std::string error =
        errorText(tryFragment(R"(<template _name="t" _data="true"><core:object/></template>
      <core:object _name="host">
        <ui:state-switch _name="sw" target="ui.host">
          <ui:state-data state-tag="t"/>
        </ui:state-switch>
      </core:object>)"));
    EXPECT_NE(error.find("State target 'ui.host' is the state switch or encloses it."), std::string::npos)
        << error;
}

} // namespace
