// Audio value lists and routing labels, fed by the real interface client's
// counts and by parameters on the audio side.
#include "ListsFixture.h"

#include "UI/Lists/CValueListAudio.h"
#include "UI/Params/CParamGroupSelector.h"

using namespace liststest;

namespace
{

class ValueListAudioTest : public ListsTest
{
protected:
    // The typed look-up is for calls that only an audio list has; the object must exist and be of
    // that type.
    CValueListAudio* list(const char* name) { return find<CValueListAudio>(name); }
    // Gives the texts with their value tails, such as "1;1", where values() gives only the label
    // "1".
    std::vector<std::string> full(const char* name) { return texts(list(name)->fullTexts()); }
};

TEST_F(ValueListAudioTest, ChannelNumbersFollowTheInternalCount)
{
    fragment(R"(<ui:value-list _name="l" mode="audio-channels"/>)");
    // The counter is attached after the list is built, so it counts just the changes that follow.
    CEventCounter* changes = countEvents("ui.l", "values-changed");
    counts("update-internal-channel-count", {12});
    // Numbers people read, 10 and up too (not the channel codes ':' ';' '<').
    EXPECT_EQ(values("l"),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    // The whole set of twelve texts is announced with one event.
    EXPECT_EQ(changes->count, 1);
    counts("update-internal-channel-count", {12});
    EXPECT_EQ(changes->count, 1); // same texts: nothing sent
    // The code is the channel plus 49: 300 gives 349, and by the same sum channel 0 is '1' and
    // channel 9 is ':'. 349 does not fit in eight bits, so the string has to be a 32-bit one.
    const CString wide = CValueListAudio::channelCharacter(300);
    EXPECT_TRUE(wide.is32());
    EXPECT_EQ(wide.charAt(0), 349u);
}

TEST_F(ValueListAudioTest, InputsMarkTheSidechainAndOutputsAreNumbered)
{
    setTexts("in-channel-names-bridge", {"L", "R", "", "S2"});
    fragment(R"(<ui:value-list _name="ins" mode="audio-ins" ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="outs" mode="audio-outs"/>)");
    // The three counts are inputs, outputs and sidechain inputs. The last 2 of the 4 inputs belong
    // to the sidechain and are put in brackets, and an input with no name shows as "?", so the
    // third one reads "(?)".
    counts("update-io-channel-counts", {4, 10, 2});
    EXPECT_EQ(values("ins"), (std::vector<std::string>{"L", "R", "(?)", "(S2)"}));
    EXPECT_EQ(values("outs").size(), 10u);
    EXPECT_EQ(values("outs").back(), "OUT10");
    // A count of 0 empties a list that had entries before.
    counts("update-io-channel-counts", {4, 0, 2});
    EXPECT_TRUE(values("outs").empty());
}

TEST_F(ValueListAudioTest, GroupsAndTheCurrentGroup)
{
    setTexts("group-names-bridge", {"Main", "", "Side"});
    fragment(R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" group-index="2"/>
      <ui:value-list _name="groups" mode="audio-groups" ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="cur" mode="audio-curgroup" ui-param-tag="ui-param-tpl" group-selector="ui.sel"/>)");
    counts("update-group-count", {3});
    // A group without a name keeps its place as "?", so that positions in the list still match
    // group numbers.
    EXPECT_EQ(values("groups"), (std::vector<std::string>{"Main", "?", "Side"}));
    // This mode holds one entry, the name of the selector's group; index 2 is "Side".
    EXPECT_EQ(values("cur"), (std::vector<std::string>{"Side"}));
    CEventCounter* changes = countEvents("ui.cur", "values-changed");
    // The list follows the selector by itself; the test changes nothing on the list.
    ASSERT_EQ(errorText(find<CParamGroupSelector>("sel")->setGroupIndex(0)), "");
    EXPECT_EQ(values("cur"), (std::vector<std::string>{"Main"}));
    EXPECT_EQ(changes->count, 1);
    // An equal index does nothing; a malformed one counts as -1.
    CAttrMap args;
    // The event is run directly on the list here, since the aim is to test how it reads the index
    // argument.
    args["index"].setText("0");
    ASSERT_EQ(errorText(list("cur")->runEvent(CString("group-change"), args)), "");
    EXPECT_EQ(changes->count, 1);
    args["index"].setText("x");
    ASSERT_EQ(errorText(list("cur")->runEvent(CString("group-change"), args)), "");
    EXPECT_EQ(list("cur")->currentGroup(), -1);
    // With -1 no group is chosen, but the list keeps its one entry and shows "?" in it.
    EXPECT_EQ(values("cur"), (std::vector<std::string>{"?"}));
}

TEST_F(ValueListAudioTest, MinMaxValues)
{
    fragment(R"(<ui:value-list _name="one" mode="audio-min-max" format="%.2f" min-value="0" max-value="1"
                 value-count="1"/>
      <ui:value-list _name="five" mode="audio-min-max" format="%.2f" min-value="0" max-value="1"
                     value-count="5"/>
      <ui:value-list _name="none" mode="audio-min-max" format="%.2f" value-count="0"/>)");
    // A single value has no range to spread over, so it is the middle: (0 + 1) / 2 = 0.50.
    EXPECT_EQ(values("one"), (std::vector<std::string>{"0.50"}));
    // Several values include both ends, which makes the step (1 - 0) / (5 - 1) = 0.25.
    EXPECT_EQ(values("five"), (std::vector<std::string>{"0.00", "0.25", "0.50", "0.75", "1.00"}));
    EXPECT_TRUE(values("none").empty());
    CEventCounter* changes = countEvents("ui.five", "values-changed");
    // Setting the count it already has leaves the texts as they are, so no event is sent.
    ASSERT_EQ(errorText(list("five")->setAttr(CString("value-count"), CString("5"), true)), "");
    EXPECT_EQ(changes->count, 0);
    ASSERT_EQ(errorText(list("five")->setAttr(CString("value-count"), CString("2"), true)), "");
    // Two values are just the ends of the range.
    EXPECT_EQ(values("five"), (std::vector<std::string>{"0.00", "1.00"}));
}

TEST_F(ValueListAudioTest, MinMaxThroughTheValueParameter)
{
    // The same parameter is read in two ways: "items" shows the parameter's own items, one per
    // entry, while "norm" spreads its entries over the normalised range.
    fragment(R"(<ui:value-list _name="items" mode="audio-min-max" bridge="ui.level" value-count="2"
                     ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="norm" mode="audio-min-max" bridge="ui.level" value-count="3" format-id="normal"
                     ui-param-tag="ui-param-tpl"/>)");
    setItems("level", {2.5, 7.25});
    EXPECT_EQ(values("items"), (std::vector<std::string>{"2.50", "7.25"}));
    EXPECT_EQ(values("norm").size(), 3u);
    // The last of three entries is at the normalised value 1.0. The expected text comes from the
    // bridge, so the test does not depend on how that parameter formats numbers.
    EXPECT_EQ(values("norm")[2], str(bridge("level")->normToText(0, 2, 1.0)));
}

struct FormatCase
{
    const char* format;
    bool valid;
};

// A format must hold exactly one conversion for a double; flags, width and precision are allowed,
// and "%%" is plain text that does not count. The others would not fit the one double passed: "%s"
// and "%d" expect another type, a second "%f" or a '*' needs another argument, and "%Lf" expects a
// long double. "%.2" ends before its conversion letter.
const FormatCase kFormats[] = {
    {"%.2f", true},   {"%8.3e", true}, {"%%%g", true},   {"x %-+ #08.1F dB", true},
    {"%s", false},    {"%n", false},   {"%f %f", false}, {"%d", false},
    {"plain", false}, {"%", false},    {"%*f", false},   {"%Lf", false},
    {"%.2", false},   {"", false},
};

// ListsTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class FormatTest : public ListsTest, public testing::WithParamInterface<FormatCase>
{
};

TEST_P(FormatTest, OnlyOneFloatingConversionPasses)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(CValueListAudio::isValidNumberFormat(CString(c.format)), c.valid);
    // The format is also put through the attribute of a real list, to show that set-up applies the
    // same rule as the function tested above.
    std::string xml =
        std::string(R"(<ui:value-list _name="l" mode="audio-min-max" value-count="2" format=")") + c.format +
        "\"/>";
    // '%' and '"' need no escaping in the readable form; '&' and '<' do not occur.
    const std::string message = errorText(tryFragment(xml));
    if (c.valid)
        EXPECT_EQ(message, "");
    else
        EXPECT_NE(message.find(std::string("Invalid number format specified: '") + c.format + "'"),
                  std::string::npos)
            << message;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(kFormats));

TEST_F(ValueListAudioTest, EnumerationsWithReserveLabels)
{
    // Two parameters are used: "ui.reserved", which gives plain numbers, and "ui.slots", which has
    // labels with a reserve entry among them.
    fragment(R"(<ui:value-list _name="numbers" mode="audio-enum-value" bridge="ui.reserved"
                     ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="valued" mode="audio-enum-value" bridge="ui.reserved" add-empty-value="true"
                     separator-char=";" ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="labels" mode="audio-enum-value" bridge="ui.slots" ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="hidden" mode="audio-enum-value" bridge="ui.slots" is-hide-reserve="true"
                     ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="indexed" mode="audio-enum-value" bridge="ui.slots" is-enum-index-mode="true"
                     enum-min-index="0" enum-max-index="8388608" ui-param-tag="ui-param-tpl"/>
      <ui:value-list _name="reversed" mode="audio-enum-value" bridge="ui.slots" is-enum-index-mode="true"
                     enum-min-index="2" enum-max-index="2" ui-param-tag="ui-param-tpl"/>)");
    EXPECT_EQ(values("numbers"), (std::vector<std::string>{"0", "1", "2", "3"}));
    // The empty entry comes first and the numbers go on from 1, with no entry for 0, so an item's
    // position still equals its value.
    EXPECT_EQ(full("valued"), (std::vector<std::string>{"---", "1;1", "2;2", "3;3"}));
    EXPECT_EQ(values("valued"), (std::vector<std::string>{"---", "1", "2", "3"}));
    EXPECT_EQ(values("labels"), (std::vector<std::string>{"Off", "Low", "Reserve", "High", "Top"}));
    // Hiding the reserve ends the list at the first reserve label, so "High" and "Top" behind it
    // go as well.
    EXPECT_EQ(values("hidden"), (std::vector<std::string>{"Off", "Low"}));
    // A range from 0 to 8388608 gives an empty list, not millions of entries.
    EXPECT_TRUE(values("indexed").empty());
    // A range whose ends are equal, here 2 and 2, gives no entries either.
    EXPECT_TRUE(values("reversed").empty());
}

TEST_F(ValueListAudioTest, InactiveRequiredParameterEmptiesTheList)
{
    setItems("level", {1, 2, 3});
    fragment(R"(<ui:value-list _name="l" mode="audio-param-values" bridge="ui.unknown" add-empty-value="true"
                     ui-param-tag="ui-param-tpl"/>)");
    // The bridge has no working parameter yet. That makes the list inactive and fully empty: even
    // the "---" asked for by add-empty-value is left out.
    EXPECT_FALSE(list("l")->isListActive());
    EXPECT_TRUE(values("l").empty());
    CEventCounter* changes = countEvents("ui.l", "values-changed");
    // Pointing the bridge at a real parameter is enough to bring the list to life; it is not built
    // again.
    ASSERT_EQ(errorText(bridge("unknown")->setAttr(CString("param"), CString("plugin.level"), true)), "");
    deliver();
    EXPECT_TRUE(list("l")->isListActive());
    EXPECT_EQ(values("l"), (std::vector<std::string>{"---", "1.0", "2.0", "3.0"}));
    // At least one event is required, not an exact number, because the switch to the new parameter
    // may take several steps.
    EXPECT_GE(changes->count, 1);
}

TEST_F(ValueListAudioTest, InitErrors)
{
    // An unknown mode is reported while the list is being built, not when its values are first
    // read.
    EXPECT_NE(errorText(tryFragment(R"(<ui:value-list _name="a" mode="audio-everything"/>)"))
                  .find("Invalid value list mode specified: audio-everything"),
              std::string::npos);
    EXPECT_NE(
        errorText(tryFragment(R"(<ui:value-list _name="b" mode="audio-routing-labels" routing-label-mode="x"
                                           ui-param-tag="ui-param-tpl"/>)"))
            .find("Invalid routing label mode specified: x"),
        std::string::npos);
    // The template named by ui-param-tag is needed at set-up in this mode, so a wrong name stops
    // the list from being built.
    EXPECT_NE(errorText(tryFragment(R"(<ui:value-list _name="c" mode="audio-groups" ui-param-tag="none"/>)"))
                  .find("Run-time template 'none' does not exist."),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Routing labels

struct RoutingCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* mode;
    // Names of the input channels; their number is also the input count sent to the list.
    std::vector<const char*> inputs;
    // For each input the internal channel it feeds, counted from 1, with 0 for none. {1, 1} joins
    // both inputs in channel 1.
    std::vector<double> routing;
    // Group numbers counted from 0, so 0 is "A" and 1 is "B".
    std::vector<double> grouping;
    std::vector<double> pairs;
    // Internal channels counted from 0, unlike routing, with -1 for none. In "Sidechain" the first
    // entry, 2, points to channel 3, which is fed by S1 and S2, hence "L/S1+S2".
    std::vector<double> sidechain;
    // A 1 mutes the channel and takes it out of the labels.
    std::vector<double> mute;
    // -1 stands for no chosen group.
    int currentGroup;
    bool showAll;
    // Compared with the full texts, so value tails such as ";1" are part of them.
    std::vector<std::string> expected;
};

// Some rows differ in one point only. With R not routed, "Groups" still lists B but
// "GroupsWithChannels" drops it; in "GroupsOfMutedChannels" B goes because its channel is muted.
// In "PerChannel" each entry is a group number, or -1 for a channel that is in another group or
// has no input. An input routed to channel 5, beyond those that exist, gives no label.
const RoutingCase kRouting[] = {
    {"Joined", "full", {"L", "R"}, {1, 1}, {0}, {}, {}, {}, 0, false, {"(L+R)[SUP]1[/SUP]"}},
    {"MidSide",
     "full",
     {"L", "R"},
     {1, 2},
     {0, 0},
     {1, 1},
     {},
     {},
     0,
     false,
     {"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}},
    {"Sidechain",
     "full",
     {"L", "S1", "S2"},
     {1, 3, 3},
     {0, 0, 0},
     {},
     {2, -1, -1},
     {},
     0,
     false,
     {"L/S1+S2[SUP]1[/SUP]", "(S1+S2)[SUP]3[/SUP]"}},
    {"OtherGroupHidden", "full", {"L", "R"}, {1, 2}, {0, 1}, {}, {}, {}, 0, false, {"L[SUP]1[/SUP]"}},
    {"AllGroupsShown",
     "full",
     {"L", "R"},
     {1, 2},
     {0, 1},
     {},
     {},
     {},
     0,
     true,
     {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]"}},
    {"RoutedBeyondTheChannels", "full", {"L", "R"}, {1, 5}, {0}, {}, {}, {}, 0, false, {"L[SUP]1[/SUP]"}},
    {"Muted", "full", {"L", "R"}, {1, 2}, {0, 0}, {}, {}, {1, 0}, 0, false, {"R[SUP]2[/SUP]"}},
    {"ActiveChannels", "active-channels", {"L", "R"}, {1, 2}, {0, 0}, {}, {}, {}, 0, false, {"1", "2"}},
    {"ChannelNames", "active-channel-names", {"L", "R"}, {2, 1}, {0, 0}, {}, {}, {}, 0, false, {"R", "L"}},
    {"InChannelLabels",
     "active-in-channel-labels",
     {"L", "R"},
     {1, 2},
     {0, 0},
     {},
     {},
     {},
     0,
     false,
     {"L;1", "R;2"}},
    {"PerChannel",
     "active-group-per-channel",
     {"L", "R", "X"},
     {1, 2, 0},
     {0, 1, 0},
     {},
     {},
     {},
     0,
     false,
     {"0", "-1", "-1"}},
    {"PerChannelAll",
     "active-group-per-channel",
     {"L", "R"},
     {1, 2},
     {0, 1},
     {},
     {},
     {0, 1},
     0,
     true,
     {"0", "-1"}},
    {"Groups", "active-groups", {"L", "R"}, {1, 0}, {0, 1}, {}, {}, {}, -1, false, {"A;1", "B;2"}},
    {"GroupsWithChannels",
     "active-groups-with-channels",
     {"L", "R"},
     {1, 0},
     {0, 1},
     {},
     {},
     {},
     -1,
     false,
     {"A;1"}},
    {"GroupsOfMutedChannels",
     "active-groups",
     {"L", "R"},
     {1, 2},
     {0, 1},
     {},
     {},
     {0, 1},
     -1,
     false,
     {"A;1"}},
};

class RoutingTest : public ValueListAudioTest, public testing::WithParamInterface<RoutingCase>
{
};

TEST_P(RoutingTest, Labels)
{
    const RoutingCase& c = GetParam();
    setTexts("group-names-bridge", {"A", "B"});
    CUIParam* names = setter("in-channel-names-bridge");
    for (size_t i = 0; i < c.inputs.size(); ++i)
        names->setValueText(int(i), CString(c.inputs[i]), 0);
    // Writes the items one by one, so an empty or short vector leaves the remaining items as the
    // fixture set them up.
    auto set = [this](const char* bridgeName, const std::vector<double>& items)
    {
        CUIParam* p = setter(bridgeName);
        for (size_t i = 0; i < items.size(); ++i)
            p->setValue(int(i), -1, value(items[i]));
    };
    set("in-routing-bridge", c.routing);
    set("grouping-bridge", c.grouping);
    set("ms-pairs-bridge", c.pairs);
    set("sidechain-bridge", c.sidechain);
    set("sidechain-mute-bridge", c.mute);
    // Parameters and counts are in place before the list is created, so the labels tested are the
    // ones it builds at set-up.
    counts("update-io-channel-counts", {uint32_t(c.inputs.size()), 2, 0});
    fragment(
        std::string(
            R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" group-index=")") +
        std::to_string(c.currentGroup) + R"("/>
      <ui:value-list _name="l" mode="audio-routing-labels" routing-label-mode=")" +
        c.mode + R"(" group-selector="ui.sel" ui-param-tag="ui-param-tpl" routing-label-show-all-groups=")" +
        (c.showAll ? "true" : "false") + R"("/>)");
    // An inactive list is empty. Checking this first tells a parameter that failed to connect from
    // a wrong label.
    EXPECT_TRUE(list("l")->isListActive());
    EXPECT_EQ(full("l"), c.expected);
}

// Names each test after its row, so a failure shows the case by name and not by number.
INSTANTIATE_TEST_SUITE_P(Cases, RoutingTest, testing::ValuesIn(kRouting),
                         [](const testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

TEST_F(ValueListAudioTest, GroupLabelsMarkTheCurrentGroupAndTakeSwatchColours)
{
    setTexts("group-names-bridge", {"A", "B", "C"});
    setTexts("in-channel-names-bridge", {"L", "R", "S"});
    setItems("in-routing-bridge", {1, 2, 3});
    setItems("grouping-bridge", {0, 1, 2});
    // The third argument tells the groups apart, giving each its own colour index: 1 for A, 9 for
    // B and 0 for C.
    setItems("group-color", {1}, "0");
    setItems("group-color", {9}, "1"); // outside the swatch: no colour
    setItems("group-color", {0}, "2");
    counts("update-io-channel-counts", {3, 2, 0});
    // The selector's index 1 makes B the current group, and routing-label-disable-current marks
    // that group as not available. The colours come through the "chips" list, not from the swatch
    // directly, and the inner parameter supplies the index for each group.
    fragment(R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" group-index="1"/>
      <ui:color-swatch _name="swatch">
        <core:object is-color="true" index="0" color="Blue"/><core:object is-color="true" index="1" color="Green"/>
      </ui:color-swatch>
      <ui:dynlist-color-swatch _name="chips" color-swatch="ui.swatch"/>
      <ui:value-list _name="l" mode="audio-routing-labels" routing-label-mode="active-groups"
                     routing-label-disable-current="true" group-selector="ui.sel" group-color-swatch="ui.chips"
                     ui-param-tag="ui-param-tpl">
        <ui:ui-param _name="ui-param-group-color" bridge="ui.group-color"/>
      </ui:value-list>)");
    // A has colour 1, Green, and C has colour 0, Blue, each set before the label with a space. B
    // shows only the mark, since its index 9 finds no colour.
    EXPECT_EQ(full("l"), (std::vector<std::string>{"[IMG=is.button#Color:Green] A;1", "[N/A]B;2",
                                                   "[IMG=is.button#Color:Blue] C;3"}));
}

} // namespace
