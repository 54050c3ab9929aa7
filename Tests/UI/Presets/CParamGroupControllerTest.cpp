// The group controller against a real instance: the messages of one edit, the
// undo names, which texts copy, and what the audio side ends with.
#include "PresetControlsFixture.h"

using namespace presetstest;

namespace
{

// The attrs text is placed inside the controller's opening tag. Child c3 names neither a bridge
// nor an object, so a copy or reset still sends two parameter messages, one for c1 and one for c2.
std::string controllerXml(const char* attrs)
{
    return std::string(R"(<ui:param-group-controller _name="groups" interface-client="ui.interface-client"
        group-selector="ui.sel" )") +
           attrs + R"(>
        <core:object _name="c1" bridge="ui.gain"/>
        <core:object _name="c2" bridge="ui.freq"/>
        <core:object _name="c3"/>
      </ui:param-group-controller>)";
}

class GroupControllerTest : public PresetControlsTest
{
protected:
    CParamGroupController* controller(const char* name = "ui.groups")
    {
        return objectAs<CParamGroupController>(root->findObject(name));
    }
    // Passing withText = false leaves the "text" argument out altogether, which is a different
    // case from an empty text.
    void copyFrom(const char* text, bool withText = true)
    {
        CAttrMap args;
        if (withText)
            args["text"].setText(CString(text));
        ASSERT_EQ(errorText(controller()->runEvent(CString("copy-group-from"), args)), "");
        deliver();
        deliver();
    }
    void reset()
    {
        ASSERT_EQ(errorText(controller()->runEvent(CString("reset-group"))), "");
        deliver();
        deliver();
    }
    // Takes an index from 0, while the copy texts and the numbered undo names count from 1.
    void selectGroup(int g)
    {
        ASSERT_EQ(errorText(root->findObject("ui.sel")->setAttrInt(CString("group-index"), g, true)), "");
    }
    // Distinct values in every group of both parameters.
    void fill()
    {
        // Gain becomes 1, 2, 3 and freq 10, 11, 12 over groups 0 to 2, so a value found later
        // tells which group it came from.
        for (int g = 0; g < 3; ++g)
        {
            setValue("gain", g, 1.0 + g);
            setValue("freq", g, 10.0 + g);
        }
        // Forgets the messages of the set-up; from here events() holds just what the test itself
        // causes.
        connector()->messages.clear();
    }
};

TEST_F(GroupControllerTest, CopyIsOneUndoEntryWhoseIdEveryBridgeMessageCarries)
{
    fragment(controllerXml(R"(title="EQ")"));
    fill();
    // The number after the semicolon picks the source: 3 is group index 2. The target is the
    // current group, index 1, named "Mid".
    copyFrom("Top;3");
    const std::vector<Message>& m = connector()->messages;
    // The later lines index m[0] to m[3], so the count must hold before they run.
    ASSERT_EQ(m.size(), 4u) << ::testing::PrintToString(events());
    EXPECT_EQ(events(), (std::vector<std::string>{"create-undo-data", "change-param", "change-param",
                                                  "submit-undo-data"}));
    const uint32_t id = m[0].u32(0);
    // If every id were 0, the comparisons below would pass without showing that an entry was
    // opened.
    EXPECT_NE(id, 0u);
    // A change-param message carries the undo id in field 4, whereas the messages that open and
    // submit the entry carry it in field 0.
    EXPECT_EQ(m[1].u32(4), id);
    EXPECT_EQ(m[2].u32(4), id);
    EXPECT_EQ(m[3].u32(0), id);
    EXPECT_EQ(history().back(), "Group Top to Mid copy (EQ)");
}

TEST_F(GroupControllerTest, CopyMakesTheTargetEqualTheSourceAndOneUndoRestoresIt)
{
    fragment(controllerXml(""));
    fill();
    const size_t before = history().size();
    // A bare number works as well as a labelled one: "3" is group index 2.
    copyFrom("3");
    for (const char* p : {"gain", "freq"})
    {
        // The item counts are compared too, since equal values alone would not show that the
        // target has as many items as the source.
        EXPECT_EQ(audioItemCount(p, 1), audioItemCount(p, 2)) << p;
        EXPECT_EQ(audioValue(p, 1), audioValue(p, 2)) << p;
        // Group 0 is neither source nor target and keeps its values from fill(): 1.0 for gain,
        // 10.0 for freq.
        EXPECT_EQ(audioValue(p, 0), p[0] == 'g' ? 1.0 : 10.0) << p;
    }
    // Two parameters changed, but the history may grow by just one step.
    ASSERT_EQ(history().size(), before + 1);

    // One step back has to restore both parameters, to the 2.0 and 11.0 that fill() gave group 1.
    client->setUndoHistoryPos(client->undoHistoryPosition() - 1);
    deliver();
    deliver();
    EXPECT_EQ(audioValue("gain", 1), 2.0);
    EXPECT_EQ(audioValue("freq", 1), 11.0);
}

TEST_F(GroupControllerTest, ResetReturnsTheCurrentGroupToItsDefaultsOnly)
{
    fragment(controllerXml(R"(title="EQ")"));
    // The defaults are read from the fresh instance before fill() changes them, so the test does
    // not depend on their actual values.
    const int freshCount = audioItemCount("gain", 1);
    const double freshGain = audioValue("gain", 1);
    const double freshFreq = audioValue("freq", 1);
    fill();
    reset();
    EXPECT_EQ(audioItemCount("gain", 1), freshCount);
    EXPECT_EQ(audioValue("gain", 1), freshGain);
    EXPECT_EQ(audioValue("freq", 1), freshFreq);
    // Group 2 still has 1.0 + 2 from fill(), so the reset stayed within the current group.
    EXPECT_EQ(audioValue("gain", 2), 3.0);
    EXPECT_EQ(history().back(), "EQ (Mid) reset");
    EXPECT_EQ(events().front(), "create-undo-data");
    EXPECT_EQ(events().back(), "submit-undo-data");
    // One message for each of the two bridges; the child without a bridge adds none.
    EXPECT_EQ(countOf("reset-param"), 2);
}

// With a title, a copy puts it in brackets at the end, while a reset starts with it: "EQ (Mid)
// reset". Without one, a reset starts with "Group".
struct NameCase
{
    // The whole title attribute as XML text, or empty for a controller without a title.
    const char* title;
    // Picks the editor document: true keeps the group names, false makes the client show numbers.
    bool groupNames;
    bool isReset;
    // Index of the current group from 0, so 2 appears as "Group 3 reset" when groups are numbered.
    int current;
    // Used for copies alone; a reset ignores it.
    const char* text;
    const char* name;
};

// Without the group-names parameter the client shows groups as numbers.
const std::string& numberedEditor()
{
    // The string is static because editorDocument() hands out a pointer into it, which has to stay
    // valid after the call.
    static const std::string xml = []
    {
        std::string out = kPresetEditor;
        const std::string attr = R"(group-names-param="plugin.group-names")";
        // The attribute must be spelled exactly as in kPresetEditor: if it is not found, erase()
        // throws.
        out.erase(out.find(attr), attr.size());
        return out;
    }();
    return xml;
}

class GroupControllerNameTest : public GroupControllerTest, public testing::WithParamInterface<NameCase>
{
protected:
    const char* editorDocument() const override
    {
        return GetParam().groupNames ? kPresetEditor : numberedEditor().c_str();
    }
};

TEST_P(GroupControllerNameTest, UndoNameFollowsTitleAndGroupNames)
{
    const NameCase& c = GetParam();
    fragment(controllerXml(c.title));
    // Selected before the copy or reset, because the current group is the target and its name ends
    // up in the undo entry.
    selectGroup(c.current);
    fill();
    if (c.isReset)
        reset();
    else
        copyFrom(c.text);
    EXPECT_EQ(history().back(), c.name);
}

// In the second case, text "2" is the source and current 0 is shown as 1, which gives "Group 2 to
// 1 copy".
INSTANTIATE_TEST_SUITE_P(Names, GroupControllerNameTest,
                         testing::Values(NameCase{R"(title="EQ")", true, false, 1, "Top;3",
                                                  "Group Top to Mid copy (EQ)"},
                                         NameCase{"", false, false, 0, "2", "Group 2 to 1 copy"},
                                         NameCase{R"(title="EQ")", true, true, 1, "", "EQ (Mid) reset"},
                                         NameCase{"", true, true, 1, "", "Group Mid reset"},
                                         NameCase{"", false, true, 2, "", "Group 3 reset"}));

struct TextCase
{
    const char* text;
    // False sends the event without any "text" argument.
    bool present;
    int source; // -1: nothing is sent
};

class GroupControllerTextTest : public GroupControllerTest, public testing::WithParamInterface<TextCase>
{
};

// The current group is index 1, so "2" names the target itself and must be refused like a group
// that does not exist.
TEST_P(GroupControllerTextTest, OnlyAnotherExistingGroupIsCopied)
{
    fragment(controllerXml(""));
    fill();
    copyFrom(GetParam().text, GetParam().present);
    if (GetParam().source < 0)
    {
        // A refused text must not even open an undo entry, so no message at all is expected.
        EXPECT_EQ(events(), std::vector<std::string>{});
        EXPECT_EQ(audioValue("gain", 1), 2.0);
        return;
    }
    EXPECT_EQ(countOf("submit-undo-data"), 1);
    // Source 2 gives 1.0 + 2 = 3.0, the gain that fill() put in that group.
    EXPECT_EQ(audioValue("gain", 1), 1.0 + GetParam().source);
}

// An empty label is accepted, and so is hexadecimal: ";3" and "0x3" both give index 2. "Bass;1;4"
// sends nothing, although "1" alone is a valid source.
INSTANTIATE_TEST_SUITE_P(Texts, GroupControllerTextTest,
                         testing::Values(TextCase{";3", true, 2}, TextCase{"2", true, -1},
                                         TextCase{"1", true, 0}, TextCase{"0", true, -1},
                                         TextCase{"-1", true, -1}, TextCase{"x", true, -1},
                                         TextCase{"99", true, -1}, TextCase{"Bass;1;4", true, -1},
                                         TextCase{"0x3", true, 2}, TextCase{"", false, -1}));

TEST_F(GroupControllerTest, GroupChangeChangesNothing)
{
    fragment(controllerXml(""));
    fill();
    // The controller accepts the event without an error, but the parameters are left alone.
    ASSERT_EQ(errorText(controller()->runEvent(CString("group-change"))), "");
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(GroupControllerTest, ObjectChildSharesOnlyTheLinksOfAnEarlierController)
{
    fragment(
        R"(<ui:param-group-controller _name="early" interface-client="ui.interface-client" group-selector="ui.sel">
        <core:object _name="c1" bridge="ui.gain"/>
      </ui:param-group-controller>
      <ui:param-group-controller _name="groups" interface-client="ui.interface-client" group-selector="ui.sel">
        <core:object _name="shared" object="ui.early"/>
        <core:object _name="later" object="ui.late"/>
        <core:object _name="own" bridge="ui.freq"/>
      </ui:param-group-controller>
      <ui:param-group-controller _name="late" interface-client="ui.interface-client" group-selector="ui.sel">
        <core:object _name="c1" bridge="ui.level"/>
      </ui:param-group-controller>)");
    // One link is shared from "early" and one is its own. "late" is declared after this
    // controller, so the reference to it adds nothing.
    EXPECT_EQ(controller()->linkCount(), 2);
    fill();
    copyFrom("3");
    // Gain arrives through the shared link and freq through the own one; level, linked in "late",
    // must not be sent.
    EXPECT_EQ(countOf("change-param"), 2);
    EXPECT_EQ(audioValue("gain", 1), 3.0);
    EXPECT_EQ(audioValue("freq", 1), 12.0);
}

// The child with the unknown bridge comes first, so the test also shows that it does not stop the
// child after it.
TEST_F(GroupControllerTest, MissingBridgeIsSkippedAndTheEntryStillSubmitted)
{
    fragment(
        R"(<ui:param-group-controller _name="groups" interface-client="ui.interface-client" group-selector="ui.sel">
        <core:object _name="gone" bridge="ui.nothing"/>
        <core:object _name="own" bridge="ui.gain"/>
      </ui:param-group-controller>)");
    fill();
    copyFrom("1");
    // One change instead of two, yet the entry that was opened is still submitted.
    EXPECT_EQ(events(), (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    // Text "1" is group index 0, whose gain is 1.0.
    EXPECT_EQ(audioValue("gain", 1), 1.0);
}

} // namespace
