// The preset list model against a real instance: its lists in both modes, the
// presets it activates on the audio side, and its reloads of the user-bank items.
#include "PresetSelectorsFixture.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "UI/Lists/CDynList.h"
#include "UI/Presets/CDynListPresets.h"

using namespace presetstest;

namespace
{

// The element must keep the name "presets" because list() finds it as "ui.presets". With banks
// true the list works in bank mode (several lists, one per bank), otherwise in flat mode (one
// list). The extra text is pasted in as it stands, so it has to be complete attributes.
std::string listXml(bool banks, const std::string& extra = "")
{
    return std::string(R"(<ui:dynlist-presets _name="presets" interface-client="ui.interface-client"
        param-registry="registry" store-name=")") +
           kSharedItem + "\" store-name-user=\"" + kUserItem + "\" is-show-banks=\"" + (banks ? "1" : "0") +
           "\" " + extra + "/>";
}

class DynListPresetsTest : public PresetSelectorsTest
{
protected:
    // The list under "ui"; the audio side's first answers delivered.
    void open(const std::string& xml)
    {
        fragment(xml);
        deliver();
        deliver();
    }
    CDynListPresets* list() { return objectAs<CDynListPresets>(root->findObject("ui.presets")); }
    // Fills the list anew on each call. Filling also records the item flags, so the tests call
    // this before getItemFlag for the same list.
    std::vector<std::string> items(int32_t listId)
    {
        CObjArray<CString> out;
        list()->fillList(listId, out);
        std::vector<std::string> texts;
        for (int i = 0; i < out.count(); ++i)
            texts.push_back(str(out[i]));
        return texts;
    }
    // Sends the event the way a UI element would and hands the error back, so the caller has to
    // take it with errorText. A null listId leaves "list-id" out of the arguments altogether,
    // which is a different case from "0".
    CError* activate(int32_t index, const char* listId = nullptr)
    {
        CAttrMap args;
        args["index"].setInt(index);
        if (listId)
            args["list-id"].setText(listId);
        CError* e = list()->runEvent(CString("activate-preset"), args);
        deliver();
        deliver();
        return e;
    }
    // Shared banks "One" (A, B, C at levels 1..3) and "Two" (D at 4); user bank
    // (U1, U2 at 7, 8).
    void storeBothItems(bool userPresets = true)
    {
        CObjArray<CAudioPresetBank> shared;
        fillBank(shared.add(), "One", {"QZEQ:A", "QZEQ:B", "C"}, 1.0);
        fillBank(shared.add(), "Two", {"QZEQ:D"}, 4.0);
        storeItem(kSharedItem, shared);
        CObjArray<CAudioPresetBank> user;
        if (userPresets)
            fillBank(user.add(), "Mine", {"QZEQ:U1", "QZEQ:U2"}, 7.0);
        else
            user.add().name = "Empty";
        storeItem(kUserItem, user);
        // Level 0 marks "nothing applied": the presets stored here carry 1 to 4, 7 and 8, so any
        // other value afterwards shows which one was activated.
        setValue("level", 0, 0.0);
        connector()->messages.clear();
    }
};

TEST_F(DynListPresetsTest, BankModeWithoutItemListsTheTwoBanksAndFlagsUnknownLists)
{
    open(listXml(true));
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    // List 0 holds the banks, 1 the session presets, 2 the factory presets, and stored banks start
    // at 3. Nothing is stored here, so 3 is already out of range and answers with one flagged line
    // of text.
    EXPECT_EQ(items(3), (std::vector<std::string>{"Invalid list identifier 3"}));
    EXPECT_TRUE(list()->getItemFlag(3, 0));
    EXPECT_FALSE(list()->getItemFlag(0, 0));
}

TEST_F(DynListPresetsTest, BankModeListsSessionFactoryAndUserBanks)
{
    storeBothItems();
    open(listXml(true));
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));
    // Starts at -2, which is neither an index nor the -1 that stands for no selection, so a value
    // that was not filled in cannot match by accident.
    int current = -2;
    std::vector<std::string> session = audioNames(false, &current);
    ASSERT_FALSE(session.empty());
    for (std::string& s : session)
        s = displayOf(s);
    EXPECT_EQ(items(1), session);
    EXPECT_EQ(list()->getSelectedIndex(1), current);
    EXPECT_EQ(list()->getSelectedIndex(2), -1);
    // The colon in "Air:Wide" stays, while the "QZEQ:" in front of the stored names is gone in
    // lists 3 and 4.
    EXPECT_EQ(items(2), (std::vector<std::string>{"Warm", "Air:Wide", "Punch"}));
    EXPECT_EQ(items(3), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(items(4), (std::vector<std::string>{"D"}));
    // The two shared banks take ids 3 and 4. The user bank "Mine" gets no list in bank mode, so 5
    // names nothing.
    EXPECT_EQ(items(5), (std::vector<std::string>{"Invalid list identifier 5"}));
    EXPECT_TRUE(list()->getItemFlag(5, 0));
    EXPECT_FALSE(list()->getItemFlag(4, 0));
}

struct ChildCase
{
    bool banks;
    int32_t listId;
    int32_t item;
    int32_t child;
};

// In bank mode item n of list 0 opens list n + 1, so item 2 gives 3. That is worked out from the
// position alone, as no bank is stored in this test. List id -1 stands for the level above and
// leads to list 0 in both modes, whatever the item. Lists of presets, and the flat list, have no
// children and give -1.
const ChildCase kChildCases[] = {
    {true, 0, 2, 3},   {false, 0, 2, -1}, {true, -1, 5, 0},
    {false, -1, 0, 0}, {true, 3, 0, -1},  {true, 1, 0, -1},
};

// Adding the parameter interface to the fixture keeps open, list and the other helpers usable in
// the table tests.
class DynListPresetsChildTest : public DynListPresetsTest, public testing::WithParamInterface<ChildCase>
{
};

TEST_P(DynListPresetsChildTest, ChildListIds)
{
    const ChildCase& c = GetParam();
    open(listXml(c.banks));
    EXPECT_EQ(list()->getChildListId(c.listId, c.item), c.child);
}

INSTANTIATE_TEST_SUITE_P(Modes, DynListPresetsChildTest, testing::ValuesIn(kChildCases));

TEST_F(DynListPresetsTest, FlatModeShowsTheFirstBanksAroundASeparator)
{
    storeBothItems();
    open(listXml(false));
    // Only the first bank of each item is shown, so "D" from bank "Two" is missing. Positions 0 to
    // 2 are shared presets, 3 is the separator, 4 and 5 are user presets.
    EXPECT_EQ(items(0), (std::vector<std::string>{"A", "B", "C", str(separatorItemText()), "U1", "U2"}));
    // Flat mode has list 0 only. Other ids give an empty list here, not the "Invalid list
    // identifier" line of bank mode.
    EXPECT_TRUE(items(1).empty());
    EXPECT_TRUE(items(3).empty());
    EXPECT_EQ(list()->getSelectedIndex(1), -1);
}

TEST_F(DynListPresetsTest, FlatModeWithoutUserPresetsShowsNoSeparator)
{
    storeBothItems(false);
    open(listXml(false));
    EXPECT_EQ(items(0), (std::vector<std::string>{"A", "B", "C"}));
}

struct FlatActivation
{
    int32_t index;
    const char* listId; // ignored in flat mode
    double level;       // the audio side's "level" afterwards; 0: nothing applied
};

// With three shared presets and the separator at 3, index 4 is user preset 4 - 3 - 1 = 0, "U1" at
// level 7, and index 5 is "U2" at 8. The separator itself, the index past the end and -1 do
// nothing and give no error.
const FlatActivation kFlatActivations[] = {
    {0, nullptr, 1.0}, {1, "5", 2.0},     {3, nullptr, 0.0},  {4, nullptr, 7.0},
    {5, "1", 8.0},     {6, nullptr, 0.0}, {-1, nullptr, 0.0},
};

class DynListPresetsFlatTest : public DynListPresetsTest, public testing::WithParamInterface<FlatActivation>
{
};

TEST_P(DynListPresetsFlatTest, ActivatesThePresetAtThatPosition)
{
    const FlatActivation& c = GetParam();
    storeBothItems();
    open(listXml(false));
    ASSERT_EQ(errorText(activate(c.index, c.listId)), "");
    EXPECT_EQ(audioValue("level"), c.level);
    // Counts one kind of message instead of comparing the whole record, because the record still
    // holds what was sent while the list opened.
    EXPECT_EQ(countOf("activate-preset"), c.level == 0.0 ? 0 : 1);
    EXPECT_EQ(countOf("set-current-program"), 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, DynListPresetsFlatTest, testing::ValuesIn(kFlatActivations));

struct BankActivation
{
    const char* listId;
    int32_t index;
    const char* event; // the one message sent, or null
    double level;      // "level" afterwards for a user preset, else 0
};

// List 3 is bank "One", so index 1 is "B" at level 2; list 4 is "Two" with its single preset at
// level 4, so index 1 there is past the end. List 0 holds banks, not presets, and an id that is
// unknown, not a number or absent selects nothing.
const BankActivation kBankActivations[] = {
    {"3", 1, "activate-preset", 2.0},
    {"4", 0, "activate-preset", 4.0},
    {"4", 1, nullptr, 0.0},
    {"5", 0, nullptr, 0.0},
    {"0", 0, nullptr, 0.0},
    {"x", 0, nullptr, 0.0},
    {nullptr, 0, nullptr, 0.0},
    {"2", 1, "activate-factory-preset", 0.0},
    // Passed on unchecked: the audio side checks the index.
    {"1", 7, "set-current-program", 0.0},
};

class DynListPresetsBankTest : public DynListPresetsTest, public testing::WithParamInterface<BankActivation>
{
};

TEST_P(DynListPresetsBankTest, SendsOneMessageForAListAndIndexThatNameSomething)
{
    const BankActivation& c = GetParam();
    storeBothItems();
    open(listXml(true));
    // Cleared again after opening, so that events() below holds only what the activation sends.
    connector()->messages.clear();
    ASSERT_EQ(errorText(activate(c.index, c.listId)), "");
    if (!c.event)
    {
        EXPECT_TRUE(events().empty());
        return;
    }
    ASSERT_EQ(events(), std::vector<std::string>{c.event});
    // Session and factory presets go out as the listener id and the index. A stored preset is
    // judged by its effect on "level" instead.
    if (std::string(c.event) != "activate-preset")
        EXPECT_EQ(fieldsOf(c.event, 2)[0], (std::vector<uint32_t>{list()->listenerId(), uint32_t(c.index)}));
    else
        EXPECT_EQ(audioValue("level"), c.level);
}

INSTANTIATE_TEST_SUITE_P(Lists, DynListPresetsBankTest, testing::ValuesIn(kBankActivations));

TEST_F(DynListPresetsTest, FactoryPresetChosenInTheListReachesTheAudioSide)
{
    open(listXml(true));
    ASSERT_EQ(errorText(activate(1, "2")), "");
    EXPECT_EQ(displayOf(str(registry()->getCurrentProgramName())), "Air:Wide");
    // The session list follows the audio side's update.
    const int32_t current = list()->getSelectedIndex(1);
    // Must hold before the cast below: -1 as size_t would be a huge index.
    ASSERT_GE(current, 0);
    EXPECT_EQ(items(1).at(size_t(current)), "Air:Wide");
}

// Makes preset use a mid/side pair, which this instance ("is-mid-side" off)
// cannot apply.
void useMidSide(CAudioPreset& preset)
{
    // An entry is the parameter's full name followed by its saved storage, so the name has to be
    // written first.
    CWriteSeqBuffer entry;
    ASSERT_EQ(errorText(entry.writeString(CString("plugin.ms-pairs"))), "");
    CAudioParamStorage storage;
    const double one = 1.0;
    CAudioParamChange change;
    change.group = CAudioParamChange::kAllGroups;
    change.count = 1;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kNumeric;
    // Points at the local above, which has to live until setValues has run.
    change.values = &one;
    storage.setValues(change);
    ASSERT_EQ(errorText(storage.save(entry)), "");
    CByteBuffer bytes(int(entry.getSize()));
    entry.copyTo(bytes.data());
    preset.entries[CString("ms-pairs")] = bytes;
    // Proves that the preset really is incompatible with both options off, so a missing "(n/a)" in
    // a test is the list's doing and not the data's.
    ASSERT_FALSE(CAudioParamRegistry::isPresetRoutingCompatible(preset.entries, false, false));
}

TEST_F(DynListPresetsTest, RoutingCheckFlagsIncompatiblePresetsUntilTheNextUpdate)
{
    CObjArray<CAudioPresetBank> shared;
    fillBank(shared.add(), "One", {"QZEQ:Keys", "QZEQ:Lead"}, 1.0);
    useMidSide(shared[0].presets[1]);
    storeItem(kSharedItem, shared);

    open(listXml(true, "is-check-routing-compatibility=\"1\""));
    EXPECT_EQ(items(3), (std::vector<std::string>{"Keys", "(n/a) Lead"}));
    EXPECT_FALSE(list()->getItemFlag(3, 0));
    EXPECT_TRUE(list()->getItemFlag(3, 1));
    // The update drops the recorded flags of the list, and only the next fill brings them back.
    ASSERT_EQ(errorText(list()->notifyListUpdated()), "");
    EXPECT_FALSE(list()->hasItemInfo(3));
    // Filled again, the flag is back.
    EXPECT_EQ(items(3), (std::vector<std::string>{"Keys", "(n/a) Lead"}));
    EXPECT_TRUE(list()->getItemFlag(3, 1));
}

TEST_F(DynListPresetsTest, RoutingCheckInFlatModeFlagsUserPresetsAtTheirOwnPositions)
{
    CObjArray<CAudioPresetBank> shared;
    fillBank(shared.add(), "One", {"QZEQ:A", "QZEQ:B"}, 1.0);
    storeItem(kSharedItem, shared);
    CObjArray<CAudioPresetBank> user;
    fillBank(user.add(), "Mine", {"QZEQ:U1", "QZEQ:Lead"}, 7.0);
    useMidSide(user[0].presets[1]);
    storeItem(kUserItem, user);

    open(listXml(false, "is-check-routing-compatibility=\"1\""));
    EXPECT_EQ(items(0), (std::vector<std::string>{"A", "B", str(separatorItemText()), "U1", "(n/a) Lead"}));
    // The list has A, B, the separator, U1 and Lead at 0 to 4. Lead is number 1 in its own bank,
    // and its flag must land at 2 + 1 + 1 = 4, not at 1.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(list()->getItemFlag(0, i), i == 4) << i;
}

TEST_F(DynListPresetsTest, ReloadsAnItemWrittenWhileOpenAfterThePostedEvent)
{
    storeBothItems();
    open(listXml(true));
    CObjArray<CAudioPresetBank> shared;
    fillBank(shared.add(), "New", {"QZEQ:N"}, 5.0);
    storeItem(kSharedItem, shared);
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}))
        << "the write only posts";
    // The reload happens when the posted event is pumped. Until then the list answers from the
    // banks it has already read.
    context->pumpEvents();
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM", "New"}));
    EXPECT_EQ(items(3), (std::vector<std::string>{"N"}));
}

TEST_F(DynListPresetsTest, CountZeroEmptiesTheBanksAndDamagedOrMissingItemsKeepThem)
{
    storeBothItems();
    open(listXml(true));
    CLogCapture log;
    // A count of 2 with the bytes of one bank only.
    storeRaw(kSharedItem, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    context->pumpEvents();
    // Reading fails part of the way through, and the list keeps its earlier banks rather than show
    // a partly read set.
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));
    EXPECT_FALSE(log.lines.empty());

    // An empty item reads as none.
    storeRaw(kSharedItem, {});
    context->pumpEvents();
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));

    // A well-formed item with a count of zero is a real answer, unlike the empty item above, and
    // so it removes the banks.
    storeRaw(kSharedItem, {0, 0, 0, 0});
    context->pumpEvents();
    EXPECT_EQ(items(0), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
}

TEST_F(DynListPresetsTest, WithoutRegistryListsOneAndTwoStayEmptyAndNothingIsSent)
{
    // Neither a registry nor store names are given: lists 1 and 2 have no source, and an
    // activation in list 1 ends quietly without a message or an error.
    open(R"(<ui:dynlist-presets _name="presets" interface-client="ui.interface-client" is-show-banks="1"/>)");
    EXPECT_TRUE(items(1).empty());
    EXPECT_TRUE(items(2).empty());
    ASSERT_EQ(errorText(activate(0, "1")), "");
    EXPECT_TRUE(events().empty());
}

TEST_F(DynListPresetsTest, StopsListeningAtUninit)
{
    open(listXml(true));
    // Read before the release, since the list cannot be asked afterwards.
    const uint32_t id = list()->listenerId();
    ASSERT_TRUE(list()->isListening());
    connector()->messages.clear();
    list()->release();
    deliver();
    // Exactly one message, carrying the same id the list listened with; otherwise the audio side
    // would keep a listener that no longer exists.
    ASSERT_EQ(events(), std::vector<std::string>{"unlisten-registry"});
    EXPECT_EQ(fieldsOf("unlisten-registry", 1)[0][0], id);
}

} // namespace
