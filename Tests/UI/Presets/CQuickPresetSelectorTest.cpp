// The quick preset selector against a real instance: its list, choosing and
// stepping (checked by what the audio side then holds), the forced title, preset
// files, and its reloads of the user-bank items.
#include "PresetSelectorsFixture.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Presets/CQuickPresetSelector.h"

#include <algorithm>

using namespace presetstest;

namespace
{

// The title follows the text parameter "names" unless said otherwise.
std::string selectorXml(const std::string& extra = "", const char* titleBridge = "ui.names",
                        const char* titleExtra = "")
{
    // The attribute fragments are pasted in as raw XML, so a caller quotes its own values. The
    // shared and the user item names go into separate attributes, which is what keeps the two
    // lists apart in the selector.
    std::string xml =
        R"(<ui:quick-preset-selector _name="qs" interface-client="ui.interface-client" param-registry="registry"
        store-name=")" +
        std::string(kSharedItem) + "\" store-name-user=\"" + kUserItem + "\" " + extra + ">";
    // A null bridge leaves the child element out altogether, which gives a selector without a
    // title parameter.
    if (titleBridge)
        xml += std::string(R"(<ui:ui-param _name="ui-param-title" bridge=")") + titleBridge + "\" " +
               titleExtra + "/>";
    return xml + "</ui:quick-preset-selector>";
}

// Tests store the items first, then open the selector, then act through the helpers. The result is
// read from the audio side's "level" or from the messages recorded by the connector, not from the
// selector's own state.
class QuickPresetSelectorTest : public PresetSelectorsTest
{
protected:
    // The selector in a root view, after the text bridge "names" it may follow.
    void open(const std::string& xml)
    {
        fragment(R"(<ui:param-bridge _name="names" interface-client="ui.interface-client"
            param="plugin.group-names"/>)");
        views(xml);
        deliver();
        deliver();
        // Messages sent while the views are being built are dropped, so that later counts hold
        // only what the test itself causes.
        connector()->messages.clear();
    }
    CQuickPresetSelector* qs() { return objectAs<CQuickPresetSelector>(root->findObject("ui.top.qs")); }
    std::vector<std::string> items()
    {
        CObjArray<CString> out;
        qs()->itemList()->fillList(0, out);
        std::vector<std::string> texts;
        for (int i = 0; i < out.count(); ++i)
            texts.push_back(str(out[i]));
        return texts;
    }
    void setTitleText(const char* text)
    {
        CUIParam* param = objectAs<CUIParam>(root->findObject("ui.top.qs.ui-param-title"));
        // A fatal assertion returns from this helper only; the calling test goes on.
        ASSERT_NE(param, nullptr);
        param->setValueText(0, CString(text), 0);
        deliver();
        deliver();
    }
    // Chooses list position at through the list's own selection arguments.
    CError* choose(int32_t at)
    {
        CAttrMap args;
        // An error from the list skips the event and is returned as it is. Otherwise the arguments
        // go unchanged into "popup-result", so the mapping from position to preset is tested
        // together with its use.
        CError* e = qs()->itemList()->getItemSelectionParams(0, at, args);
        if (!e)
            e = qs()->runEvent(CString("popup-result"), args);
        deliver();
        deliver();
        return e;
    }
    CError* step(int32_t delta)
    {
        // The delta is relative to the entry matching the title. With the title "C" and a delta of
        // 1, the entry after C is applied, which is U1.
        CError* e = qs()->selectItem(delta, false);
        deliver();
        deliver();
        return e;
    }
    // Shared first bank A, B, C at levels 1..3 (a second bank D at 4 is never
    // offered); user first bank U1, U2 at 7, 8.
    void storeBothItems(std::initializer_list<const char*> shared = {"QZEQ:A", "QZEQ:B", "QZEQ:C"})
    {
        CObjArray<CAudioPresetBank> banks;
        fillBank(banks.add(), "One", shared, 1.0);
        fillBank(banks.add(), "Two", {"QZEQ:D"}, 4.0);
        storeItem(kSharedItem, banks);
        CObjArray<CAudioPresetBank> user;
        fillBank(user.add(), "Mine", {"QZEQ:U1", "QZEQ:U2"}, 7.0);
        storeItem(kUserItem, user);
        // Zero is the level of none of the stored presets, so a "level" still at 0 later means
        // that nothing was applied.
        setValue("level", 0, 0.0);
        connector()->messages.clear();
    }
    std::string file(const char* name) { return config.file(name); }
    CError* perform(const char* event, const std::string& fileName)
    {
        // File name and folder travel as separate arguments. Nothing is delivered here, so a test
        // can start several operations before the first answer arrives.
        CAttrMap args;
        args["filename"].setText(fileName.c_str());
        args["path"].setText(config.file("").c_str());
        CError* e = qs()->runEvent(CString(event), args);
        return e;
    }
    std::vector<uint8_t> presetBytes(CAudioPreset& preset)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(preset.save(out)), "");
        std::vector<uint8_t> bytes(out.getSize());
        // An empty vector may have a null data pointer, so nothing is copied for a preset that
        // wrote no bytes.
        if (!bytes.empty())
            out.copyTo(bytes.data());
        return bytes;
    }
};

TEST_F(QuickPresetSelectorTest, ListsSharedThenSeparatorThenUserAndMapsPositions)
{
    storeBothItems();
    open(selectorXml());
    EXPECT_EQ(items(), (std::vector<std::string>{"A", "B", "C", str(separatorItemText()), "U1", "U2"}));
    CObjArray<CString> other;
    qs()->itemList()->fillList(1, other);
    EXPECT_EQ(other.count(), 0);
    CAttrMap args;
    // With three shared entries the separator is at position 3 and the user entries follow it, so
    // position 4 becomes user index 4 - 3 - 1 = 0.
    ASSERT_EQ(errorText(qs()->itemList()->getItemSelectionParams(0, 4, args)), "");
    EXPECT_EQ(str(args["selected-list"].getString()), "preset-list-user");
    EXPECT_EQ(args["selected-index"].getInt(), 0);
    // The separator gets no error: the same sum gives 3 - 3 - 1 = -1 in the user list, an index
    // that selects nothing.
    ASSERT_EQ(errorText(qs()->itemList()->getItemSelectionParams(0, 3, args)), "");
    EXPECT_EQ(str(args["selected-list"].getString()), "preset-list-user");
    EXPECT_EQ(args["selected-index"].getInt(), -1);
    // Positions before the separator keep their number as the index in the shared list.
    ASSERT_EQ(errorText(qs()->itemList()->getItemSelectionParams(0, 1, args)), "");
    EXPECT_EQ(str(args["selected-list"].getString()), "preset-list");
    EXPECT_EQ(args["selected-index"].getInt(), 1);
}

TEST_F(QuickPresetSelectorTest, NoUserPresetsShowNoSeparator)
{
    CObjArray<CAudioPresetBank> banks;
    fillBank(banks.add(), "One", {"QZEQ:A"}, 1.0);
    storeItem(kSharedItem, banks);
    open(selectorXml());
    EXPECT_EQ(items(), (std::vector<std::string>{"A"}));
}

struct Choice
{
    int32_t position;
    double level; // "level" on the audio side afterwards; 0: nothing applied
};

// Position 3 is the separator. Position 6 is one past U2, giving user index 6 - 3 - 1 = 2 where
// only 0 and 1 exist, and -1 is no position at all.
const Choice kChoices[] = {{0, 1.0}, {2, 3.0}, {3, 0.0}, {4, 7.0}, {5, 8.0}, {6, 0.0}, {-1, 0.0}};

class QuickPresetChoiceTest : public QuickPresetSelectorTest, public testing::WithParamInterface<Choice>
{
};

TEST_P(QuickPresetChoiceTest, ChoosingAPositionAppliesThatPreset)
{
    const Choice& c = GetParam();
    storeBothItems();
    open(selectorXml());
    // Positions without a preset are ignored without an error, so this holds for every case.
    ASSERT_EQ(errorText(choose(c.position)), "");
    EXPECT_EQ(audioValue("level"), c.level);
    // The count tells "nothing was sent" apart from a message that happened to leave the level at
    // 0.
    EXPECT_EQ(countOf("activate-preset"), c.level == 0.0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, QuickPresetChoiceTest, testing::ValuesIn(kChoices));

struct Step
{
    const char* title;
    int32_t delta;
    double level;
};

// The steps run round a ring of A, B, C, U1, U2 with levels 1, 2, 3, 7, 8. An unknown title counts
// as index 0, so +1 gives index 1 (B, 2.0) and -1 wraps to index 4 (U2, 8.0).
const Step kSteps[] = {
    {"C", 1, 7.0},       // into the user presets, past no separator
    {"U2", 1, 1.0},      // wraps to the first
    {"A", -1, 8.0},      // wraps to the last
    {"Nothing", 1, 2.0}, // no match: from the first entry
    {"Nothing", -1, 8.0},
};

class QuickPresetStepTest : public QuickPresetSelectorTest, public testing::WithParamInterface<Step>
{
};

TEST_P(QuickPresetStepTest, SteppingFromTheTitleAppliesTheNeighbour)
{
    const Step& s = GetParam();
    storeBothItems();
    open(selectorXml());
    setTitleText(s.title);
    // Whatever setting the title sent is dropped, so the count below covers the step alone.
    connector()->messages.clear();
    ASSERT_EQ(errorText(step(s.delta)), "");
    EXPECT_EQ(audioValue("level"), s.level);
    EXPECT_EQ(countOf("activate-preset"), 1);
}

INSTANTIATE_TEST_SUITE_P(Sequence, QuickPresetStepTest, testing::ValuesIn(kSteps));

TEST_F(QuickPresetSelectorTest, DuplicateTextsStepFromTheFirstThenFromTheRememberedOne)
{
    // The three entries have levels 1, 2 and 3. The first step goes from index 0 to the second A
    // (2.0), the next from the remembered index 1 to B (3.0). Searching from the start again would
    // stay on the second A.
    storeBothItems({"QZEQ:A", "QZEQ:A", "QZEQ:B"});
    open(selectorXml());
    setTitleText("A");
    ASSERT_EQ(errorText(step(1)), "");
    EXPECT_EQ(audioValue("level"), 2.0);
    // The title still reads "A", which the remembered position (the second A) matches.
    ASSERT_EQ(errorText(step(1)), "");
    EXPECT_EQ(audioValue("level"), 3.0);
}

TEST_F(QuickPresetSelectorTest, WithoutTitleParameterChoosingAndSteppingFail)
{
    storeBothItems();
    open(selectorXml(R"(forced-title="Fixed")", nullptr));
    // Without a filter or a title parameter the forced title is shown as it stands.
    EXPECT_EQ(str(qs()->getAttrString("title")), "Fixed");
    EXPECT_NE(errorText(step(1)).find("No 'title' parameter."), std::string::npos);
    EXPECT_NE(errorText(choose(0)).find("No 'title' parameter."), std::string::npos);
    EXPECT_EQ(countOf("activate-preset"), 0);
}

struct TitleCase
{
    const char* text;
    const char* shown;
};

// Each star matches any run of characters, including none, so "Default" alone matches "*Default*".
// A text that does not match is shown unchanged.
const TitleCase kTitles[] = {{"My Default 2", "Custom"}, {"Default", "Custom"}, {"Other", "Other"}};

class QuickPresetTitleTest : public QuickPresetSelectorTest, public testing::WithParamInterface<TitleCase>
{
};

TEST_P(QuickPresetTitleTest, ForcedTitleReplacesMatchingTexts)
{
    const TitleCase& t = GetParam();
    open(selectorXml(R"(forced-title="Custom" forced-title-filter="*Default*")"));
    setTitleText(t.text);
    EXPECT_EQ(str(qs()->getAttrString("title")), t.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, QuickPresetTitleTest, testing::ValuesIn(kTitles));

struct GroupCase
{
    const char* bridge;
    const char* extra;
    uint32_t group;
};

const GroupCase kGroups[] = {
    {"ui.names", "", 0xFFFFFFFFu},            // single-group: the whole state
    {"ui.gain", R"(group-selector="2")", 2u}, // per-group: the group it shows
};

class QuickPresetGroupTest : public QuickPresetSelectorTest, public testing::WithParamInterface<GroupCase>
{
};

TEST_P(QuickPresetGroupTest, ChoosingSendsTheTitleParametersGroup)
{
    const GroupCase& g = GetParam();
    storeBothItems();
    open(selectorXml("", g.bridge, g.extra));
    ASSERT_EQ(errorText(choose(1)), "");
    // Each row holds the first two fields of one message; the second is the group.
    const auto sent = fieldsOf("activate-preset", 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], g.group);
}

INSTANTIATE_TEST_SUITE_P(Titles, QuickPresetGroupTest, testing::ValuesIn(kGroups));

TEST_F(QuickPresetSelectorTest, TwoSavesBeforeTheAnswerWriteTwoFilesOfTheState)
{
    open(selectorXml());
    setValue("level", 0, 6.0);
    connector()->messages.clear();
    ASSERT_EQ(errorText(perform("perform-save-preset", "one.cpf")), "");
    ASSERT_EQ(errorText(perform("perform-save-preset", "two.cpf")), "");
    const auto requests = fieldsOf("request-preset", 2);
    ASSERT_EQ(requests.size(), 2u);
    // Each request has its own number, so two can be open at once and each answer still ends up in
    // its own file.
    EXPECT_EQ(requests[0][1], 1u);
    EXPECT_EQ(requests[1][1], 2u);
    EXPECT_EQ(qs()->pendingRequests(), 2);
    deliver();
    deliver();
    EXPECT_EQ(qs()->pendingRequests(), 0);
    CAudioPreset state;
    registry()->storePreset(state, -1);
    for (const char* name : {"one.cpf", "two.cpf"})
    {
        CAudioPreset saved;
        ASSERT_EQ(errorText(saved.loadFromFile(CString(file(name).c_str()))), "") << name;
        // The names may differ between file and state, so they are made equal and the bytes
        // compare the rest.
        saved.name = state.name;
        EXPECT_EQ(presetBytes(saved), presetBytes(state)) << name;
    }
}

TEST_F(QuickPresetSelectorTest, ALoadedFileActivatesAndADamagedOneActivatesNothing)
{
    open(selectorXml());
    CAudioPreset preset;
    capture(preset, "QZEQ:File", 5.0);
    ASSERT_EQ(errorText(preset.saveToFile(CString(file("good.cpf").c_str()))), "");
    // The level is moved away from the captured 5.0, so that finding 5.0 again can only come from
    // the file.
    setValue("level", 0, 0.0);
    connector()->messages.clear();
    ASSERT_EQ(errorText(perform("perform-load-preset", "good.cpf")), "");
    deliver();
    deliver();
    EXPECT_EQ(audioValue("level"), 5.0);

    {
        // The inner scope closes the stream, which puts the bytes in the file before it is loaded.
        std::ofstream bad(file("bad.cpf"), std::ios::binary);
        bad << "not a preset file";
    }
    // The good file's activation is dropped, or it would be counted against the damaged one.
    connector()->messages.clear();
    EXPECT_NE(errorText(perform("perform-load-preset", "bad.cpf")), "");
    EXPECT_EQ(countOf("activate-preset"), 0);
    // An empty file name does nothing.
    EXPECT_EQ(errorText(perform("perform-load-preset", "")), "");
    EXPECT_EQ(countOf("activate-preset"), 0);
}

TEST_F(QuickPresetSelectorTest, AFileTheAudioSideRefusesIsLogged)
{
    open(selectorXml());
    CAudioPreset preset;
    capture(preset, "ZZZZ:Foreign", 5.0);
    ASSERT_EQ(errorText(preset.saveToFile(CString(file("foreign.cpf").c_str()))), "");
    setValue("level", 0, 0.0);
    CLogCapture log;
    // The file itself reads well, so the call succeeds. The refusal comes only with the deliveries
    // below and shows up in the log instead of a returned error.
    ASSERT_EQ(errorText(perform("perform-load-preset", "foreign.cpf")), "");
    deliver();
    deliver();
    EXPECT_EQ(audioValue("level"), 0.0);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Error loading preset // ui.top.qs"),
              log.lines.end());
}

TEST_F(QuickPresetSelectorTest, CountZeroKeepsTheTextsAndChoosingThemDoesNothing)
{
    storeBothItems();
    open(selectorXml());
    CObjArray<CAudioPresetBank> none;
    storeItem(kUserItem, none);
    // The selector learns of the changed item through an event, so the events have to run before
    // the list is looked at.
    context->pumpEvents();
    EXPECT_EQ(items(), (std::vector<std::string>{"A", "B", "C", str(separatorItemText()), "U1", "U2"}));
    // Position 4 still shows U1, but no user preset stands behind it any more; choosing it is no
    // error and sends nothing.
    ASSERT_EQ(errorText(choose(4)), "");
    EXPECT_EQ(countOf("activate-preset"), 0);
    EXPECT_EQ(audioValue("level"), 0.0);
}

TEST_F(QuickPresetSelectorTest, DamagedItemIsRefusedWhole)
{
    storeBothItems();
    open(selectorXml());
    CLogCapture log;
    // As little-endian 32-bit values the bytes are 2, 0, 0: two banks promised, then one bank with
    // an empty name and no presets, then the end where the second bank should begin.
    storeRaw(kSharedItem, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    context->pumpEvents();
    EXPECT_EQ(items(), (std::vector<std::string>{"A", "B", "C", str(separatorItemText()), "U1", "U2"}));
    EXPECT_FALSE(log.lines.empty());
    // Choosing A still applies level 1.0, so the presets held before survive along with their
    // texts, and the readable first bank of the damaged item was not taken over.
    ASSERT_EQ(errorText(choose(0)), "");
    EXPECT_EQ(audioValue("level"), 1.0);
}

} // namespace
