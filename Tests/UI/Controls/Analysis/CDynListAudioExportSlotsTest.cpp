// The export-slot lists against the real audio side: the slot range from a UI
// parameter, the slot names the exchange keeps, and the colours of a swatch.
#include "ListsFixture.h"

#include "UI/Controls/Analysis/CDynListAudioExportSlots.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include <string>

using namespace liststest;

namespace
{

// Feeds slot names to the interface client as raw message bytes and compares the entries that an
// export list and an import list then produce. Each test sends names with slotNames and creates
// both lists with lists, in either order. It then reads the texts with fill and the stored values
// or flags with recorded. Slot indices in the message count from 0, while entry value 0 is the
// "---" line, so slot i appears as value i + 1.
class ExportListTest : public ListsTest
{
protected:
    void SetUp() override
    {
        // Registration comes before the base SetUp so that the tags are known by the time a
        // document uses them, and it happens once per process.
        static const bool once = []
        {
            EXPECT_EQ(errorText(registerCreatorTable(g_uiAnalysisCreators)), "");
            // The lists have no creator of their own.
            static const CCreatorEntry table[] = {
                creatorEntry<CDynListAudioExportSlots>("test:export-slots"),
                kEndOfCreators,
            };
            EXPECT_EQ(errorText(registerCreatorTable(table)), "");
            return true;
        }();
        (void)once;
        ListsTest::SetUp();
    }
    const char* editorDocument() const override
    {
        static const std::string document = []
        {
            std::string text = kListEditor;
            const std::string anchor = "<test:palette";
            // The anchor has to occur in kListEditor: if find returned npos, insert would throw.
            // The exchange ends up just ahead of the palette.
            text.insert(
                text.find(anchor),
                "<ui:viz-exchange _name=\"viz-exchange\" interface-client=\"ui.interface-client\"/>\n    ");
            return text;
        }();
        // The pointer stays valid because the string is static.
        return document.c_str();
    }

    // The audio side's "export-slot-names": slot index and stored text.
    void slotNames(const std::vector<std::pair<uint32_t, std::string>>& slots)
    {
        std::vector<uint8_t> b;
        auto u32 = [&b](uint32_t v)
        {
            // Lowest byte first: 258 is written as 2, 1, 0, 0.
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        auto text = [&](const std::string& s)
        {
            // A text is its byte length followed by the bytes, with no terminator.
            u32(uint32_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        };
        // Message layout: the name, the number of slots, then an index and a text for each slot.
        text("export-slot-names");
        u32(uint32_t(slots.size()));
        for (const auto& [index, name] : slots)
        {
            u32(index);
            text(name);
        }
        ASSERT_EQ(errorText(client->runMessage(b.data(), int32_t(b.size()), 0)), "");
    }
    void lists(const char* bridgeName)
    {
        // Both lists share one swatch and one bridge, so differences between them come from
        // is-import alone. The swatch has colours for 0 and 2 but none for 1, which the
        // missing-colour test depends on.
        fragment(std::string(R"(<ui:color-swatch _name="swatch">
            <core:object is-color="true" index="0" color="Blue"/><core:object is-color="true" index="2" color="Red"/>
          </ui:color-swatch>
          <test:export-slots _name="export" color-swatch="ui.swatch">
            <ui:ui-param _name="ui-param-export-slot" bridge="ui.)") +
                 bridgeName + R"("/>
          </test:export-slots>
          <test:export-slots _name="import" color-swatch="ui.swatch" is-import="true">
            <ui:ui-param _name="ui-param-export-slot" bridge="ui.)" +
                 bridgeName + R"("/>
          </test:export-slots>)");
    }
    std::vector<std::string> fill(const char* name, bool shortForm = false)
    {
        auto* list = find<CDynListAudioExportSlots>(name);
        // Set on every call, so a short fill does not affect the next one.
        list->shortTexts = shortForm;
        CObjArray<CString> items;
        list->fillList(0, items);
        return texts(items);
    }
    std::vector<int> recorded(const char* name, bool flags)
    {
        auto* list = find<CDynListAudioExportSlots>(name);
        std::vector<int> out;
        CObjArray<CString> items;
        // Clears what earlier fills stored, so the values and flags read below belong to this fill
        // only.
        list->clearItemInfo();
        list->fillList(0, items);
        for (int i = 0; i < items.count(); ++i)
            out.push_back(flags ? int(list->getItemFlag(0, i)) : list->getItemValue(0, i));
        return out;
    }
};

TEST_F(ExportListTest, ExportListsEverySlotAndImportOnlyNamedOnes)
{
    // Slot 1 becomes value 2, and its opt1=2 picks the swatch's Red. Slot 5 would be value 6, past
    // the range's end at 4, so "Far" appears in neither list.
    slotNames({{1, "Bass`opt1=2"}, {5, "Far"}});
    lists("slots"); // range 0..4
    EXPECT_EQ(fill("export"),
              (std::vector<std::string>{"---", "1", "Bass [IMG=is.button#Color:Red]", "3", "4"}));
    EXPECT_EQ(recorded("export", false), (std::vector<int>{0, 1, 2, 3, 4}));
    // The export list flags the named slot with 1; the import list below leaves its flag at 0.
    EXPECT_EQ(recorded("export", true), (std::vector<int>{0, 0, 1, 0, 0}));
    EXPECT_EQ(fill("import"), (std::vector<std::string>{"---", "Bass [IMG=is.button#Color:Red]"}));
    // The import list skips unnamed slots but keeps the slot's own value: "Bass" is second in the
    // list and still has value 2.
    EXPECT_EQ(recorded("import", false), (std::vector<int>{0, 2}));
    EXPECT_EQ(recorded("import", true), (std::vector<int>{0, 0}));
}

TEST_F(ExportListTest, NamesWithoutColourAndColoursTheSwatchLacks)
{
    // "Kick" has no options and so gets no image. "Hat" asks for colour 1, which the swatch lacks,
    // and gets an image with an empty colour.
    slotNames({{0, "Kick"}, {2, "Hat`opt1=1`opt2=1"}});
    lists("slots");
    EXPECT_EQ(fill("export"),
              (std::vector<std::string>{"---", "Kick", "2", "Hat [IMG=is.button#Color:]", "4"}));
}

TEST_F(ExportListTest, ShortTextsAffectOnlyTheExportList)
{
    slotNames({{1, "Bass`opt1=0"}});
    lists("slots");
    EXPECT_EQ(fill("export", true), (std::vector<std::string>{"---", "1", "2", "3", "4"}));
    EXPECT_EQ(fill("import", true), (std::vector<std::string>{"---", "Bass [IMG=is.button#Color:Blue]"}));
    // The last fill left shortTexts on, yet passing false here still returns the full text.
    EXPECT_EQ(str(find<CDynListAudioExportSlots>("export")->getItemText(0, 2, false)),
              "Bass [IMG=is.button#Color:Blue]");
}

TEST_F(ExportListTest, EmptyUntilTheParameterIsActive)
{
    slotNames({{1, "Bass"}});
    // This bridge has no parameter yet, so the list is unavailable and lacks even the "---" line.
    lists("unknown");
    EXPECT_FALSE(find<CDynListAudioExportSlots>("export")->isListAvailable());
    EXPECT_TRUE(fill("export").empty());
    // Subscribed before the bridge gets its parameter, so the update that follows is counted.
    CEventCounter* updates = countEvents("ui.export", "dynamic-list-updated");
    ASSERT_EQ(errorText(bridge("unknown")->setAttr(CString("param"), CString("plugin.slots"), true)), "");
    deliver();
    EXPECT_GE(updates->count, 1);
    EXPECT_TRUE(find<CDynListAudioExportSlots>("export")->isListAvailable());
    // The "---" line and four slots.
    EXPECT_EQ(fill("export").size(), 5u);
}

TEST_F(ExportListTest, NewSlotNamesAndParameterChangesReachTheViewers)
{
    // The lists exist before the names arrive, so the update has to reach a list that was already
    // filled once.
    lists("slots");
    CEventCounter* updates = countEvents("ui.import", "dynamic-list-updated");
    EXPECT_EQ(fill("import"), (std::vector<std::string>{"---"}));
    slotNames({{3, "Lead"}});
    EXPECT_EQ(updates->count, 1);
    EXPECT_EQ(fill("import"), (std::vector<std::string>{"---", "Lead"}));
    // Slot 3 is the only named one, so it sits at position 1 with value 4.
    EXPECT_EQ(find<CDynListAudioExportSlots>("import")->getItemValue(0, 1), 4);
    setItems("slots", {2});
    EXPECT_GE(updates->count, 2);
}

TEST_F(ExportListTest, MissingParameterFailsAndOptionsWithoutAnExchange)
{
    const std::string error = errorText(tryFragment(
        R"(<ui:color-swatch _name="swatch"/><test:export-slots _name="bare" color-swatch="ui.swatch"/>)"));
    EXPECT_NE(error.find("Required UI parameter 'ui-param-export-slot' is not attached."), std::string::npos)
        << error;
    // The outputs start with values the call must replace, so a result left untouched would fail
    // the checks.
    CString name("stale");
    int32_t option1 = 5;
    int32_t option2 = 5;
    CDynListAudio::getItemOptions(nullptr, 0, name, &option1, &option2);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(option1, -1);
    EXPECT_EQ(option2, -1);
}

} // namespace
