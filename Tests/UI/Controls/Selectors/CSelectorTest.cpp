// The selector row: the buttons built from the title list or the count, the
// active button through clicks and rebuilds, release of old rows by name; and
// the frame-rate and shared-attribute rows, checked in the app-data store.
#include "SelectorsFixture.h"

#include "UI/Controls/Selectors/CSelectorFPS.h"
#include "UI/Controls/Selectors/CSelectorSharedAttr.h"

#include <cstring>

using namespace selectorstest;

namespace
{

// \name The row as built

struct BuildCase
{
    const char* name;
    std::vector<std::string> items; // a list only when listed is set
    // Keeps an empty list apart from no list at all: with this set and no items, the title list is
    // still named in the markup, which is what emptyListWinsOverCount needs.
    bool listed;
    const char* attrs;
    // The text rowText gives: button titles in order with a space between them, "?" for a button
    // without a title and "*" after the active one.
    const char* row;
    // Zero-based index of the active button, or -1 when none is active.
    int active;
};

// Adds the parameter to the common fixture by a second base, because SelectorsTest itself also
// serves the plain TEST_F cases.
class SelectorBuildTest : public SelectorsTest, public testing::WithParamInterface<BuildCase>
{
};

TEST_P(SelectorBuildTest, ShowsTheRow)
{
    const BuildCase& c = GetParam();
    std::string attrs = c.attrs;
    // The leading space parts this attribute from the ones already in the string.
    if (c.listed)
        attrs += R"( button-title-list="ui.root.titles")";
    open((c.listed ? list("titles", c.items) : "") + row("test:selector", "sel", attrs));
    CSelector* s = at("sel");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rowText(s), c.row);
    EXPECT_EQ(s->activeIndex(), c.active);
}

// The active button defaults to index 0 when there is one. Three buttons have the indexes 0 to 2,
// so active-button 5 marks none and reads -1. A separator cuts an item at its last occurrence:
// "A;B;2" shows "A;B" and leaves "2" as the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectorBuildTest,
    testing::ValuesIn(std::vector<BuildCase>{
        {"countOnly", {}, false, R"(button-count="3")", "?* ? ?", 0},
        {"countAndActive", {}, false, R"(button-count="3" active-button="2")", "? ? ?*", 2},
        {"emptyListWinsOverCount", {}, true, R"(button-count="3")", "", -1},
        {"activeBeyondRow", {}, false, R"(button-count="3" active-button="5")", "? ? ?", -1},
        {"separatorKeepsTheLastKey", {"A;B;2", "C;3"}, true, R"(separator-char=";")", "A;B* C", 0},
        {"noSeparatorShowsWholeItems", {"A;B;2", "C;3"}, true, "", "A;B;2* C;3", 0},
    }),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST_F(SelectorsTest, ItemsKeepTheirFullTitleAndKey)
{
    open(list("titles", {"A;B;2"}) +
         row("test:selector", "sel", R"(button-title-list="ui.root.titles" separator-char=";")"));
    CView* b = at("sel")->button(0);
    // The button shows only "A;B", so the whole item has to survive in real-title for the key to
    // be read back from it.
    EXPECT_EQ(str(b->getAttrString("real-title")), "A;B;2");
    EXPECT_EQ(str(CSelector::keyOf(b->getAttrString("real-title"), CString(";"))), "2");
    // The placement and look attributes the row hands to each button.
    EXPECT_EQ(str(b->getAttrString("placement")), "left");
    EXPECT_EQ(b->getAttrInt("is-right-click-allowed"), 0);
    EXPECT_EQ(b->getAttrInt("width"), 40);
}

// \name Rebuilds

struct RebuildCase
{
    const char* name;
    std::vector<std::string> before;
    int click; // the index a click activates first
    std::vector<std::string> after;
    const char* row;
    int active;
};

class SelectorRebuildTest : public SelectorsTest, public testing::WithParamInterface<RebuildCase>
{
};

// A rebuild compares the key of the active item with the key at the same index in the new list.
// With index 1 active on "B;2", the new item "Y;2" has the same key and stays active though its
// title changed; "Y;5" does not match, so index 0 becomes active. An empty list leaves -1.
TEST_P(SelectorRebuildTest, KeepsTheKeyOrFallsBack)
{
    const RebuildCase& c = GetParam();
    open(list("titles", c.before) +
         row("test:selector", "sel", R"(button-title-list="ui.root.titles" separator-char=";")"));
    CSelector* s = at("sel");
    CAttrMap args;
    args["index"].setInt(c.click);
    // Raises the event directly with an index instead of clicking a button; an empty error text
    // means success.
    ASSERT_EQ(errorText(s->runEvent(CString("button-released"), args)), "");
    // Stops here if the click did not take, since the row checks below depend on this starting
    // index.
    ASSERT_EQ(s->activeIndex(), c.click);
    setItems("titles", c.after);
    EXPECT_EQ(rowText(s), c.row);
    EXPECT_EQ(s->activeIndex(), c.active);
    // The row is already right before pending work runs; the second check shows that the deferred
    // release of the old buttons does not disturb it.
    pump();
    EXPECT_EQ(rowText(s), c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectorRebuildTest,
    testing::ValuesIn(std::vector<RebuildCase>{
        {"keptKeyKeepsThePosition", {"A;1", "B;2", "C;3"}, 1, {"X;1", "Y;2"}, "X Y*", 1},
        {"changedKeyFallsBackToTheFirst", {"A;1", "B;2", "C;3"}, 1, {"X;1", "Y;5", "Z;3"}, "X* Y Z", 0},
        // The index lies beyond the shorter row: no item there, so no key.
        {"indexPastTheShorterRow", {"A;1", "B;2", "C;3"}, 2, {"X;1"}, "X*", 0},
        {"emptiedRow", {"A;1", "B;2"}, 1, {}, "", -1},
    }),
    [](const testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.name); });

// An active index of -1 is a state of its own: the rebuild must not fall back to the first button,
// as it does when an active key is lost.
TEST_F(SelectorsTest, RebuildWithoutActiveButtonChecksNothing)
{
    open(list("titles", {"A;1", "B;2"}) +
         row("test:selector", "sel",
             R"(button-title-list="ui.root.titles" separator-char=";" active-button="-1")"));
    CSelector* s = at("sel");
    ASSERT_EQ(s->activeIndex(), -1);
    setItems("titles", {"X;7", "Y;8"});
    EXPECT_EQ(rowText(s), "X Y");
}

TEST_F(SelectorsTest, InjectedClickActivatesThroughTheButtonsCommand)
{
    open(row("test:selector", "sel", R"(button-count="3")"));
    CSelector* s = at("sel");
    clickOn(s->button(2));
    EXPECT_EQ(s->activeIndex(), 2);
    EXPECT_EQ(rowText(s), "? ? ?*");
    // Going back to the first button shows that the mark moves, so the earlier active button loses
    // it.
    clickOn(s->button(0));
    EXPECT_EQ(rowText(s), "?* ? ?");
}

TEST_F(SelectorsTest, TwoRebuildsBeforeTheBridgeRunsReleaseOnlyOldRows)
{
    open(list("titles", {"A;1", "B;2", "C;3"}) +
         row("test:selector", "sel", R"(button-title-list="ui.root.titles" separator-char=";")"));
    CSelector* s = at("sel");
    setItems("titles", {"D;1", "E;2", "F;3"});
    // Runs before any pump, so the buttons of both earlier rows are still waiting for release when
    // the third row is made.
    setItems("titles", {"G;1", "H;2", "I;3"});
    std::vector<std::string> names;
    for (int i = 0; i < s->buttonCount(); ++i)
        names.push_back(str(s->button(i)->getName()));
    // The new buttons are named apart from the hidden ones whose release waits.
    EXPECT_NE(names[0], "button0");
    EXPECT_NE(names[1], "button1");
    // The row counts three buttons, but the hidden old ones remain children until the pump.
    EXPECT_GT(s->childCount(), 3);
    pump();
    EXPECT_EQ(s->childCount(), 3);
    ASSERT_EQ(s->buttonCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Release goes by name, so a clash could remove a live button. Children, buttons and the
        // names noted before the pump must all still agree.
        EXPECT_EQ(s->child(i), s->button(i));
        EXPECT_EQ(str(s->button(i)->getName()), names[size_t(i)]);
        EXPECT_EQ(s->button(i)->getAttrInt("is-hidden"), 0);
    }
    EXPECT_EQ(rowText(s), "G* H I");
    // The surviving buttons must still carry a working command after the release.
    clickOn(s->button(1));
    EXPECT_EQ(rowText(s), "G H* I");
}

TEST_F(SelectorsTest, MissingTemplateFailsTheRebuildAndKeepsTheRowMadeBefore)
{
    open(list("titles", {"A"}) + row("test:selector", "sel", R"(button-title-list="ui.root.titles")"));
    CSelector* s = at("sel");
    // Setting the unknown tag succeeds by itself; the template is only missed when the next list
    // change rebuilds the row.
    ASSERT_EQ(errorText(s->setAttr(CString("view-command-tag"), CString("no-such-template"), true)), "");
    CObjArray<CString> texts;
    texts.add(CString("X"));
    // Calls setValues directly because the rebuild error comes back through its result.
    const std::string error = errorText(valueList("titles")->setValues(texts));
    EXPECT_NE(error.find("Run-time template 'no-such-template' does not exist."), std::string::npos) << error;
    EXPECT_EQ(s->buttonCount(), 0);
}

// \name Frame-rate and shared-attribute selectors

class StoringSelectorTest : public SelectorsTest
{
};

TEST_F(StoringSelectorTest, FpsShowsTheValueAndStoresTheClickedTitle)
{
    open(list("rates", {"30", "60"}) +
         row("ui:selector-fps", "fps",
             R"(button-title-list="ui.root.rates" shared-attribute="ui.fps" value="60")"));
    CSharedAttribute* store = shared("fps", "fps-item");
    CSelector* s = at("fps");
    EXPECT_EQ(rowText(s), "30 60*");
    // Showing the initial value 60 is not a choice, so nothing has been stored yet.
    EXPECT_EQ(stored("fps-item"), "none");

    clickOn(s->button(0));
    pump();
    EXPECT_EQ(rowText(s), "30* 60");
    // This selector stores the title of the clicked button, not its position.
    EXPECT_EQ(stored("fps-item"), "30");
    EXPECT_EQ(str(store->getAttrString("value")), "30");

    // A click on the active button stores nothing, even after a change elsewhere.
    ASSERT_EQ(errorText(store->storeValue(CString("45"))), "");
    pump();
    clickOn(s->button(0));
    pump();
    // Had the click on the active button stored its title, this would read "30" again.
    EXPECT_EQ(stored("fps-item"), "45");
}

TEST_F(StoringSelectorTest, FpsValueSetInCodeNeverStores)
{
    open(list("rates", {"30", "60"}) +
         row("ui:selector-fps", "fps", R"(button-title-list="ui.root.rates" shared-attribute="ui.fps")"));
    shared("fps", "fps-item");
    CSelector* s = at("fps");
    EXPECT_EQ(rowText(s), "30 60"); // "value" absent reads 0: no title matches
    ASSERT_EQ(errorText(s->setAttrInt(CString("value"), 60, true)), "");
    EXPECT_EQ(rowText(s), "30 60*");
    // A value that matches no title clears the mark instead of leaving the last match active.
    ASSERT_EQ(errorText(s->setAttrInt(CString("value"), 25, true)), "");
    EXPECT_EQ(rowText(s), "30 60");
    // Lets pending work run first, so that a deferred store would show up in the next check.
    pump();
    EXPECT_EQ(stored("fps-item"), "none");
}

// The absent value reads 0 and so does the missing title, so the two match and the button is
// active.
TEST_F(StoringSelectorTest, FpsUntitledButtonReadsAsZero)
{
    open(row("ui:selector-fps", "fps", R"(button-count="1" shared-attribute="ui.fps")"));
    EXPECT_EQ(rowText(at("fps")), "?*");
}

struct SharedAttrCase
{
    const char* name;
    const char* attrs;
    const char* row;
    int click;
    // The expected stored text, or "none" when the click must store nothing.
    const char* stored;
};

class SharedAttrSelectorTest : public SelectorsTest, public testing::WithParamInterface<SharedAttrCase>
{
};

// The stored number is the button index plus value-incr, and the shown index is the value minus
// it. With offset 1, value 1 marks index 0 and a click on index 2 stores 3. Value 0 gives -1, so
// no button is marked. With offset 4, value 5 marks index 1, and clicking that same button stores
// nothing. A missing value-incr counts as 0.
TEST_P(SharedAttrSelectorTest, StoresPositionPlusOffset)
{
    const SharedAttrCase& c = GetParam();
    open(row("ui:selector-shared-attr", "sa",
             std::string(R"(button-count="3" shared-attribute="ui.sa" )") + c.attrs));
    shared("sa", "sa-item");
    CSelector* s = at("sa");
    EXPECT_EQ(rowText(s), c.row);
    EXPECT_EQ(stored("sa-item"), "none");
    clickOn(s->button(c.click));
    pump();
    EXPECT_EQ(stored("sa-item"), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedAttrSelectorTest,
                         testing::ValuesIn(std::vector<SharedAttrCase>{
                             {"offsetOne", R"(value-incr="1" value="1")", "?* ? ?", 2, "3"},
                             {"noOffset", R"(value="1")", "? ?* ?", 0, "0"},
                             {"valueBelowTheOffset", R"(value-incr="1" value="0")", "? ? ?", 0, "1"},
                             {"activeClickStoresNothing", R"(value-incr="4" value="5")", "? ?* ?", 1, "none"},
                         }),
                         [](const testing::TestParamInfo<SharedAttrCase>& info)
                         { return std::string(info.param.name); });

TEST_F(StoringSelectorTest, SharedAttrValueInCodeSelectsWithoutStoring)
{
    open(row("ui:selector-shared-attr", "sa", R"(button-count="3" shared-attribute="ui.sa" value-incr="1")"));
    shared("sa", "sa-item");
    CSelector* s = at("sa");
    // Value 3 less the offset 1 marks index 2, the last button.
    ASSERT_EQ(errorText(s->setAttrInt(CString("value"), 3, true)), "");
    EXPECT_EQ(rowText(s), "? ? ?*");
    // A stray index from outside the row is no choice.
    CAttrMap args;
    // The row has indexes 0 to 2. The event with 9 still succeeds, but it clears the mark and
    // stores nothing, not even 10.
    args["index"].setInt(9);
    ASSERT_EQ(errorText(s->runEvent(CString("button-released"), args)), "");
    EXPECT_EQ(rowText(s), "? ? ?");
    pump();
    EXPECT_EQ(stored("sa-item"), "none");
}

// The click must still move the mark when the named shared attribute was never set up by the test.
TEST_F(StoringSelectorTest, WithoutSharedAttributeTheChoiceIsOnlyShown)
{
    open(row("ui:selector-shared-attr", "sa", R"(button-count="2" shared-attribute="ui.nothing")"));
    CSelector* s = at("sa");
    clickOn(s->button(1));
    EXPECT_EQ(rowText(s), "? ?*");
}

} // namespace
