// Dynamic lists: item texts and data, value-list adapters, the history list,
// the availability mark and colour swatches.
#include "ListsFixture.h"

#include "UI/Lists/CColorSwatch.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListColorSwatch.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Lists/CDynListWhatsNew.h"

using namespace liststest;

namespace
{

// A list of fixed texts that records item i with a chosen value.
class CFixedList : public CDynList
{
public:
    // Item i takes its value from recorded[i] without a bounds check, so recorded must be at least
    // as long as texts. Values go under the list id passed in, which lets one object answer for
    // several ids. The flag is recorded only while shortTexts is set, so a test can read back
    // which form a fill was asked for.
    void fillList(int32_t listId, CObjArray<CString>& items) override
    {
        // Counting the calls lets a test tell a look-up answered from recorded data from one that
        // had to fill again.
        ++fills;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            items.add(texts[i].c_str());
            recordItemValue(listId, int32_t(i), recorded[i]);
            if (shortTexts)
                recordItemFlag(listId, int32_t(i), true);
        }
    }
    std::vector<std::string> texts;
    std::vector<int32_t> recorded;
    int fills = 0;
};

// Runs one fill into a fresh array and copies the texts out, so that they compare directly with a
// vector of expected strings.
std::vector<std::string> fill(CDynList* list, int32_t listId = 0)
{
    CObjArray<CString> items;
    list->fillList(listId, items);
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.push_back(str(items[i]));
    return out;
}

// Covers the three kinds of look-up: text by index, value by index and index by value. An index
// outside the list or an unknown value gives an empty text or -1, not an error.
TEST(DynListTest, LookUpsOfItemsAndValues)
{
    CFixedList list;
    list.texts = {"a", "b", "c"};
    list.recorded = {7, 3, 7};
    EXPECT_EQ(str(list.getItemText(0, 1, false)), "b");
    // With three items, -1 and 3 are the nearest indexes outside the valid range 0 to 2.
    EXPECT_EQ(str(list.getItemText(0, -1, false)), "");
    EXPECT_EQ(str(list.getItemText(0, 3, false)), "");
    // When several items record the same value, the search returns the lowest index.
    EXPECT_EQ(list.findItemByValue(0, 7), 0); // shared by items 0 and 2
    EXPECT_EQ(list.findItemByValue(0, 5), -1);
    EXPECT_EQ(list.getItemValue(0, 1), 3);
    EXPECT_EQ(list.getItemValue(0, 9), -1);
    EXPECT_EQ(list.getItemValue(4, 0), 7); // refreshed for that list id
    // Flags read as false here because every fill so far ran with shortTexts unset.
    EXPECT_FALSE(list.getItemFlag(0, 0));
    // The recorded data stays until it is dropped; then the next look-up refills.
    const int fills = list.fills;
    // Changing the vector alone has no effect on a look-up: item 1 still reads 3 and no new fill
    // is counted.
    list.recorded = {1, 2, 3};
    EXPECT_EQ(list.getItemValue(0, 1), 3);
    EXPECT_EQ(list.fills, fills);
    // After the drop a single look-up fills exactly once and sees the new value 2 for item 1.
    list.clearItemInfo();
    EXPECT_EQ(list.getItemValue(0, 1), 2);
    EXPECT_EQ(list.fills, fills + 1);
    // getItemText keeps the short form asked for on the list.
    list.clearItemInfo();
    // The data was dropped just before, so the flag read below must come from a fill that ran with
    // the short form on.
    EXPECT_EQ(str(list.getItemText(0, 0, true)), "a");
    EXPECT_TRUE(list.shortTexts);
    EXPECT_TRUE(list.getItemFlag(0, 0));
}

// Checks the answers of the base class for hooks that CFixedList does not override.
TEST(DynListTest, DefaultHooks)
{
    CFixedList list;
    CAttrMap args;
    // The map starts with an entry so that the test shows the hook emptying it, not merely leaving
    // it alone.
    args["x"].setInt(1);
    EXPECT_EQ(list.getItemSelectionParams(0, 0, args), nullptr);
    EXPECT_TRUE(args.isEmpty());
    EXPECT_EQ(list.getSelectedIndex(0), -1);
    // From -1 the first list is 0, and an item of list 0 leads to -1, meaning no child list. A
    // list that keeps the defaults is therefore one level deep.
    EXPECT_EQ(list.getChildListId(-1, 0), 0);
    EXPECT_EQ(list.getChildListId(0, 2), -1);
}

// One text with its expected state, followed by the results of marking it as available and as not
// available.
struct AvailabilityCase
{
    const char* text;
    bool available;
    const char* markedAvailable;
    const char* markedNotAvailable;
};

// The prefix counts only when complete and at the very start: " [N/A]Kick" is available, and
// marking it puts a second prefix in front. A text already marked is not marked twice. The
// separator is not available although it lacks the prefix, and neither call changes it.
const AvailabilityCase kAvailability[] = {
    {"Kick", true, "Kick", "[N/A]Kick"},
    {"[N/A]Kick", false, "Kick", "[N/A]Kick"},
    {" [N/A]Kick", true, " [N/A]Kick", "[N/A] [N/A]Kick"},
    {"[IMG=is.button#HR:Action]", false, "[IMG=is.button#HR:Action]", "[IMG=is.button#HR:Action]"},
    {"[N/A", true, "[N/A", "[N/A][N/A"},
    {"", true, "", "[N/A]"},
};

class AvailabilityTest : public testing::TestWithParam<AvailabilityCase>
{
};

// The second argument of markNotAvailable says whether the item is available, despite the
// function's name: true strips a leading prefix and false adds one.
TEST_P(AvailabilityTest, PrefixRule)
{
    const AvailabilityCase& c = GetParam();
    EXPECT_EQ(isAvailableText(CString(c.text)), c.available);
    EXPECT_EQ(str(markNotAvailable(CString(c.text), true)), c.markedAvailable);
    EXPECT_EQ(str(markNotAvailable(CString(c.text), false)), c.markedNotAvailable);
}

INSTANTIATE_TEST_SUITE_P(Texts, AvailabilityTest, testing::ValuesIn(kAvailability));

TEST(DynListTest, SharedTextsLiveInTheirSlots)
{
    EXPECT_EQ(str(separatorItemText()), "[IMG=is.button#HR:Action]");
    EXPECT_EQ(str(notAvailablePrefix()), "[N/A]");
    // The address is kept, not a copy of the text, because equal text in another string object
    // would not prove that references handed out earlier still match later ones.
    const CString* before = &separatorItemText();
    buildSeparatorItemText();
    buildNotAvailablePrefix();
    EXPECT_EQ(&separatorItemText(), before); // built once
}

// ---------------------------------------------------------------------------
// Value-list adapter and resolving a list attribute

class DynListValueListTest : public ListsTest
{
};

TEST_F(DynListValueListTest, LabelsAndValuesAfterTheLastSeparator)
{
    // The split is at the last separator, so "Kick|Snare|3" gives the label "Kick|Snare" and the
    // value 3. "Hat|x" loses its tail although x is no integer, and "Tom" has nothing to split.
    fragment(R"(<ui:value-list-manual _name="kits" separator-char="|">
        <ui:textview-p content="Kick|Snare|3"/><ui:textview-p content="Hat|x"/><ui:textview-p content="Tom"/>
        <ui:textview-p content="Ride|-2"/>
      </ui:value-list-manual>
      <ui:value-list-manual _name="plain">
        <ui:textview-p content="A|1"/><ui:textview-p content="B"/>
      </ui:value-list-manual>
      <ui:dynlist-value-list _name="dl" value-list="ui.kits"/>
      <ui:dynlist-value-list _name="dp" value-list="ui.plain"/>)");
    auto* dl = find<CDynListValueList>("dl");
    EXPECT_EQ(fill(dl), (std::vector<std::string>{"Kick|Snare", "Hat", "Tom", "Ride"}));
    EXPECT_EQ(dl->getItemValue(0, 0), 3);
    EXPECT_EQ(dl->getItemValue(0, 1), 1); // no integer: its index
    EXPECT_EQ(dl->getItemValue(0, 2), 2);
    // A negative number is a normal value, so -2 is kept and does not fall back to the index 3.
    EXPECT_EQ(dl->getItemValue(0, 3), -2);
    EXPECT_EQ(dl->findItemByValue(0, -2), 3);
    auto* dp = find<CDynListValueList>("dp");
    // Without a separator-char nothing is split: "A|1" stays whole and its value is its index 0,
    // not 1.
    EXPECT_EQ(fill(dp), (std::vector<std::string>{"A|1", "B"}));
    EXPECT_EQ(dp->getItemValue(0, 0), 0);
}

TEST_F(DynListValueListTest, ChangesOfTheValueListReachViewersAndRefill)
{
    fragment(R"(<ui:value-list-manual _name="kits" separator-char=";">
        <ui:textview-p content="Kick;3"/>
      </ui:value-list-manual>
      <ui:dynlist-value-list _name="dl" value-list="ui.kits"/>)");
    auto* dl = find<CDynListValueList>("dl");
    // This look-up has to come before the change. It records the item data, without which the
    // later hasItemInfo check would pass even if the update dropped nothing.
    EXPECT_EQ(dl->getItemValue(0, 0), 3);
    CEventCounter* updates = countEvents("ui.dl", "dynamic-list-updated");
    CObjArray<CString> next;
    // The new order moves "Kick" from index 0 to 1, so old data would give wrong answers both for
    // value by index and for index by value.
    next.add("Snare;9");
    next.add("Kick;3");
    ASSERT_EQ(errorText(find<CValueList>("kits")->setValues(next)), "");
    // Replacing the whole set sends one event, however many texts it holds.
    EXPECT_EQ(updates->count, 1);
    EXPECT_FALSE(dl->hasItemInfo(0)); // dropped by the update
    EXPECT_EQ(dl->getItemValue(0, 0), 9);
    EXPECT_EQ(dl->findItemByValue(0, 3), 1);
}

TEST_F(DynListValueListTest, ResolveListTakesEitherKindOfList)
{
    // Four objects cover the ways an attribute can resolve: to a value list that needs an adapter,
    // to a dynamic list, to nothing, and to a value list whose adapter template does not exist.
    fragment(R"(<ui:value-list-manual _name="kits"><ui:textview-p content="Kick"/></ui:value-list-manual>
      <ui:dynlist-value-list _name="direct" value-list="ui.kits"/>
      <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
      <core:object _name="by-value" items="ui.kits" dynlist-value-list-tag="dl-tpl"/>
      <core:object _name="by-dyn" items="ui.direct"/>
      <core:object _name="missing" items="ui.nothing"/>
      <core:object _name="no-template" items="ui.kits" dynlist-value-list-tag="nope"/>)");
    CTarget<CDynListObject*> link;
    CObject* byValue = find("by-value");
    ASSERT_EQ(errorText(CDynListValueList::resolveList(byValue, link, CString("items"), CString(), false)),
              "");
    // The adapter made from the template becomes a child of the object that asked for it, and the
    // link points to that child.
    auto* wrapper = objectAs<CDynListValueList>(byValue->findChild(CString("dynlist-value-list")));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(link.get(), wrapper);
    EXPECT_EQ(fill(link.get()), (std::vector<std::string>{"Kick"}));

    CTarget<CDynListObject*> direct;
    ASSERT_EQ(
        errorText(CDynListValueList::resolveList(find("by-dyn"), direct, CString("items"), CString(), true)),
        "");
    // A dynamic list is linked as it is, with no adapter in between.
    EXPECT_EQ(direct.get(), find<CDynListObject>("direct"));

    // The last argument decides what a name that finds nothing means: false accepts it, true
    // reports an error with the attribute, its value and the object's full name.
    CTarget<CDynListObject*> optional;
    EXPECT_EQ(errorText(CDynListValueList::resolveList(find("missing"), optional, CString("items"), CString(),
                                                       false)),
              "");
    CTarget<CDynListObject*> required;
    const std::string message = errorText(
        CDynListValueList::resolveList(find("missing"), required, CString("items"), CString(), true));
    EXPECT_NE(message.find("Name attribute 'items' refers to invalid dynamic/value list 'ui.nothing' (in "
                           "'ui.missing')."),
              std::string::npos)
        << message;
    // Passing false does not excuse a missing template: the value list was found, but no adapter
    // can be made for it.
    CTarget<CDynListObject*> noTemplate;
    EXPECT_NE(errorText(CDynListValueList::resolveList(find("no-template"), noTemplate, CString("items"),
                                                       CString(), false))
                  .find("Run-time template 'nope' does not exist."),
              std::string::npos);
}

TEST_F(DynListValueListTest, HistoryFromTheSharedDocument)
{
    fragment(R"(<core:object _name="history">
        <core:object _name="intro"/>
        <core:object _name="whatsnew-2" version="2.0" date="May">
          <core:object _name="g"><core:object value="Faster"/><core:object value="Smaller"/></core:object>
        </core:object>
        <core:object _name="other"/>
        <core:object _name="whatsnew-1" version="1.0"/>
      </core:object>)");
    const CObject* top = find("history");
    CObjArray<CString> items;
    // The leftover entry shows that fillHistory empties the array before adding to it.
    items.add("stale");
    CDynListWhatsNew::fillHistory(top, items);
    // Only the "whatsnew-" children give entries, in document order. Each starts with a separator,
    // the first one too, then a bold heading and a marked line for every value inside its group. A
    // missing date leaves the comma and space in place, as in "Version 1.0, ".
    EXPECT_EQ(texts(items), (std::vector<std::string>{
                                "[IMG=is.button#HR:Action]",
                                "[B]Version 2.0, May[/B]",
                                "[IMG=is.button#DynListCircle:ListItemMarker] Faster",
                                "[IMG=is.button#DynListCircle:ListItemMarker] Smaller",
                                "[IMG=is.button#HR:Action]",
                                "[B]Version 1.0, [/B]",
                            }));
    // The list itself reads the shared object, which holds no history here.
    CDynListWhatsNew list;
    // Without this check, an empty result could also come from the shared object not being there
    // at all.
    EXPECT_NE(g_sharedObject, nullptr);
    EXPECT_TRUE(fill(&list).empty());
}

// ---------------------------------------------------------------------------
// Colour swatches

TEST_F(DynListValueListTest, SwatchTableAndItsList)
{
    fragment(R"(<ui:color-swatch _name="swatch">
        <core:object is-color="true" index="3" color="Red"/>
        <core:object is-color="true" index="0" color="Blue"/>
        <core:object is-color="false" index="2" color="Ignored"/>
        <core:object is-color="true" index="1" color="Green"/>
        <core:object is-color="true" index="0" color="Navy"/>
        <core:object is-color="true" color="Teal"/>
      </ui:color-swatch>
      <ui:color-swatch _name="empty"><core:object index="1" color="X"/></ui:color-swatch>
      <ui:dynlist-color-swatch _name="chips" color-swatch="ui.swatch"/>
      <ui:dynlist-color-swatch _name="none" color-swatch="ui.empty"/>
      <ui:dynlist-color-swatch _name="lost" color-swatch="ui.nowhere"/>)");
    auto* swatch = find<CColorSwatch>("swatch");
    // A later child of the same index wins; no "index" counts as 0.
    EXPECT_EQ(str(swatch->colorName(0)), "Teal");
    // Index 2 is given only by an entry with is-color="false", which is skipped, so it stays a gap
    // with an empty name.
    EXPECT_EQ(str(swatch->colorName(2)), "");
    auto* chips = find<CDynListColorSwatch>("chips");
    // The list leaves out the gap at index 2, so item positions and swatch indexes part ways after
    // it: the third item, "Red", has position 2 but value 3. Use the item value to get back to the
    // swatch.
    EXPECT_EQ(fill(chips),
              (std::vector<std::string>{"[IMG=is.button#Color:Teal]", "[IMG=is.button#Color:Green]",
                                        "[IMG=is.button#Color:Red]"}));
    EXPECT_EQ(chips->getItemValue(0, 0), 0);
    EXPECT_EQ(chips->getItemValue(0, 1), 1);
    EXPECT_EQ(chips->getItemValue(0, 2), 3);
    // An entry without is-color is not a colour, so this swatch has nothing to list.
    EXPECT_TRUE(fill(find<CDynListColorSwatch>("none")).empty());
    // A color-swatch name that finds no object is accepted at set-up and gives an empty list.
    EXPECT_TRUE(fill(find<CDynListColorSwatch>("lost")).empty());
}

} // namespace
