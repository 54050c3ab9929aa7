// The history view against a real instance's undo history: the list, the
// buttons' states and the jumps as the audio side carries them out.
#include "PresetControlsFixture.h"

#include "UI/Params/CValueList.h"

#include <cstdio>

using namespace presetstest;

namespace
{

// The extra text goes inside the opening tag, before its closing bracket, so it has to be
// attribute text such as is-log-enabled="true".
std::string historyXml(const char* extra = "", bool withSelect = true)
{
    std::string xml =
        std::string(R"(<ui:history _name="history" interface-client="ui.interface-client" )") + extra + R"(>
        <ui:view _name="button-undo"/>
        <ui:view _name="button-redo"/>)";
    if (withSelect)
        xml += R"(<ui:view _name="button-select"/>)";
    return xml + R"(<ui:value-list-manual _name="history-list"/></ui:history>)";
}

class HistoryTest : public PresetControlsTest
{
protected:
    CHistory* historyView() { return objectAs<CHistory>(view("history")); }
    std::vector<std::string> listTexts()
    {
        std::vector<std::string> out;
        auto* list = objectAs<CValueList>(root->findObject("ui.top.history.history-list"));
        for (int i = 0; i < list->values().count(); ++i)
            out.push_back(str(list->values()[i]));
        return out;
    }
    // "undo redo" disabled flags as 0/1.
    std::string disabled()
    {
        // The undo button comes first, so "0 1" means that undo can be clicked and redo cannot.
        return std::to_string(view("history.button-undo")->getAttrInt("is-disabled")) + " " +
               std::to_string(view("history.button-redo")->getAttrInt("is-disabled"));
    }
    // ASSERT_EQ leaves only this helper when the event returns an error: the deliveries are
    // skipped, but the calling test runs on. Tests read both sides right after the call, so the
    // audio side's answer must have come back by then.
    void run(const char* event)
    {
        ASSERT_EQ(errorText(historyView()->runEvent(CString(event))), "");
        deliver();
        deliver();
    }
    // The "index" entry of args is the history position to jump to, counted from 0 for the start
    // entry.
    void popup(CAttrMap& args)
    {
        ASSERT_EQ(errorText(historyView()->runEvent(CString("popup-result"), args)), "");
        deliver();
        deliver();
    }
    // The audio side's history, its first entry included.
    std::vector<std::string> audioHistory()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        // One call fills both the names and the position; audioPosition() makes the same call and
        // drops the names.
        base->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(str(names[i]));
        return out;
    }
    int32_t audioPosition()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        base->getHistory(names, position);
        return position;
    }
};

TEST_F(HistoryTest, ListHoldsTheStartAndOneNamePerStep)
{
    views(historyXml());
    edit("gain", 1, 3.0);
    edit("level", 0, 2.0);
    edit("freq", 2, 10.0);
    const std::vector<std::string> texts = listTexts();
    // Three edits plus the start entry make four.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Undo history start");
    // The three names differ here, so no count is added and the list must equal the audio side's
    // names exactly.
    EXPECT_EQ(texts, audioHistory());
}

// Steps of one kind read apart: a repeated name carries its count, the first
// keeps its name, and other names are not touched.
TEST_F(HistoryTest, StepsOfOneKindAreNumberedApart)
{
    views(historyXml());
    // The entries become 0 start, 1 gain, 2 level, 3 gain, 4 gain.
    edit("gain", 1, 3.0);
    edit("level", 0, 2.0);
    edit("gain", 1, 4.0);
    edit("gain", 1, 5.0);
    const std::vector<std::string> audio = audioHistory();
    ASSERT_EQ(audio.size(), 5u);
    // The suffixes below depend on this: if the audio side named the gain changes differently,
    // there would be no repeated name to number.
    ASSERT_EQ(audio[1], audio[3]) << "the audio side names two gain changes alike";
    ASSERT_EQ(audio[1], audio[4]);
    const std::vector<std::string> texts = listTexts();
    ASSERT_EQ(texts.size(), audio.size());
    EXPECT_EQ(texts[0], audio[0]);
    EXPECT_EQ(texts[1], audio[1]);
    EXPECT_EQ(texts[2], audio[2]);
    // The count runs over the whole list, not just over neighbours: the level step lies between
    // entries 1 and 3, yet entry 3 is "(2)".
    EXPECT_EQ(texts[3], audio[3] + " (2)");
    EXPECT_EQ(texts[4], audio[4] + " (3)");
    // Picking the numbered step jumps to it.
    CAttrMap args;
    // The jump goes by index, so the added "(2)" plays no part in finding the step. Index 3 is the
    // second gain edit, which set 4.0.
    args["index"].setInt(3);
    popup(args);
    EXPECT_EQ(audioPosition(), 3);
    EXPECT_EQ(audioValue("gain", 1), 4.0);
}

TEST_F(HistoryTest, ButtonsFollowThePosition)
{
    views(historyXml());
    // n = 1, p = 0.
    EXPECT_EQ(listTexts().size(), 1u);
    EXPECT_EQ(disabled(), "1 1");

    edit("gain", 1, 3.0);
    edit("gain", 1, 4.0);
    // p = n - 1.
    EXPECT_EQ(audioPosition(), 2);
    // Undo opens as soon as the position is above 0; redo stays closed at the last of the three
    // entries.
    EXPECT_EQ(disabled(), "0 1");

    run("undo-clicked");
    EXPECT_EQ(audioPosition(), 1);
    EXPECT_EQ(audioValue("gain", 1), 3.0);
    // Position 1 of entries 0 to 2 has a step on either side, so both buttons are open.
    EXPECT_EQ(disabled(), "0 0");

    run("undo-clicked");
    EXPECT_EQ(audioPosition(), 0);
    EXPECT_EQ(disabled(), "1 0");

    run("redo-clicked");
    run("redo-clicked");
    EXPECT_EQ(audioPosition(), 2);
    EXPECT_EQ(audioValue("gain", 1), 4.0);
    EXPECT_EQ(disabled(), "0 1");
}

TEST_F(HistoryTest, PopupIndexJumpsThereAndAMissingIndexToTheStart)
{
    views(historyXml());
    // setValue() adds no history step, unlike edit(). It sets the 1.0 that position 0 must bring
    // back, and the edits to 2.0, 3.0 and 4.0 become positions 1 to 3.
    setValue("level", 0, 1.0);
    edit("level", 0, 2.0);
    edit("level", 0, 3.0);
    edit("level", 0, 4.0);

    CAttrMap args;
    args["index"].setInt(1);
    // Goes from position 3 straight to 1, passing over 2 in a single event.
    popup(args);
    EXPECT_EQ(audioPosition(), 1);
    EXPECT_EQ(audioValue("level"), 2.0);

    // With no "index" entry the jump goes to position 0, the start, and returns no error.
    CAttrMap none;
    popup(none);
    EXPECT_EQ(audioPosition(), 0);
    EXPECT_EQ(audioValue("level"), 1.0);

    // Redo recovers from it.
    run("redo-clicked");
    // The jump to the start kept the later steps, so one redo reaches position 1 and its 2.0.
    EXPECT_EQ(audioValue("level"), 2.0);
}

struct MissingChildCase
{
    // Name of the child that is made impossible to find; the error text has to contain it.
    const char* child;
};

class HistoryMissingChildTest : public HistoryTest, public testing::WithParamInterface<MissingChildCase>
{
};

// The child is renamed, not removed, so an object is still there but the lookup by name fails. The
// log is enabled because button-select is needed only then.
TEST_P(HistoryMissingChildTest, FailsInitChildsWithTheFindError)
{
    std::string xml = historyXml(R"(is-log-enabled="true")");
    const std::string tag = std::string("_name=\"") + GetParam().child + "\"";
    // The closing quote is part of the search text, so only the complete name matches.
    const size_t at = xml.find(tag);
    // Replacing at npos would throw, so a name that is not in the XML has to stop the test here.
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, tag.size(), "_name=\"other\"");
    const std::string error = errorText(tryViews(xml));
    EXPECT_NE(error.find("Unable to find object"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().child), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Children, HistoryMissingChildTest,
                         testing::Values(MissingChildCase{"button-undo"}, MissingChildCase{"button-redo"},
                                         MissingChildCase{"history-list"},
                                         MissingChildCase{"button-select"}));

TEST_F(HistoryTest, SelectButtonOnlyWithLogEnabled)
{
    views(historyXml());
    edit("gain", 0, 1.0);
    // A null attribute shows that the button was never written to; reading it as an integer could
    // not tell that from position 0.
    EXPECT_EQ(view("history.button-select")->findAttribute("selected-item"), nullptr);

    // The same children without button-select: with the log off, the view must also come up when
    // that button does not exist.
    views(R"(<ui:history _name="history" interface-client="ui.interface-client">
        <ui:view _name="button-undo"/><ui:view _name="button-redo"/>
        <ui:value-list-manual _name="history-list"/></ui:history>)");
}

TEST_F(HistoryTest, SelectButtonShowsThePositionWithLogEnabled)
{
    views(historyXml(R"(is-log-enabled="true")"));
    edit("gain", 0, 1.0);
    edit("gain", 0, 2.0);
    // The selected item is the history position itself: two edits give 2, and one undo gives 1.
    EXPECT_EQ(view("history.button-select")->getAttrInt("selected-item"), 2);
    run("undo-clicked");
    EXPECT_EQ(view("history.button-select")->getAttrInt("selected-item"), 1);
}

} // namespace
