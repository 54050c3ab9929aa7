// The read-out with its own text entry on the product's band gain: focus by
// click, typing through the injector, commits as undo entries at the base,
// Escape and Return, "copy" and "paste", parameter changes while typing, the
// element and default value, and the tab groups.
#include "ReadOutAltFixture.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"

using namespace zun;
using namespace readoutalttest;

namespace
{

constexpr int32_t kEscape = 0xE001, kTab = 0xE005, kReturn = 0xE006;

TEST_F(ReadOutAltTest, ShowsTheItemsValueTextAndReturnCommitsTypedTextAsOneEntry)
{
    open(readOut("r", 20, 20, 80, 20, "is-select-all-on-focus=\"1\""));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    listen(r);
    EXPECT_FALSE(r->text().isEmpty());
    EXPECT_EQ(text(r->text()), valueText(r));
    const int entries = historyCount();

    clickAt(40, 30);
    ASSERT_EQ(focus(), r);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), r->text().length());
    type("-6");
    EXPECT_EQ(text(r->text()), "-6");
    ASSERT_EQ(key(kReturn), nullptr);
    EXPECT_EQ(focus(), nullptr);
    EXPECT_NEAR(gainDb(0), -6.0, 1e-6);
    EXPECT_EQ(historyCount(), entries + 1);
    // The notice carries the text as the parameter wrote it back.
    EXPECT_EQ(recorder()->texts, (std::vector<std::string>{text(r->text())}));
    // The parameter's own text replaces what was typed.
    EXPECT_EQ(text(r->text()), text(r->getAttrString("title")));
    EXPECT_EQ(r->cursorPos(), -1);
}

TEST_F(ReadOutAltTest, AClickElsewhereCommitsOnceAndEscapeRestoresWithoutCommitting)
{
    open(readOut("a", 20, 20, 80, 20, "is-select-all-on-focus=\"1\"") +
         readOut("b", 120, 20, 80, 20, "element=\"1\" is-select-all-on-focus=\"1\""));
    CReadOutAlt* a = find("a");
    CReadOutAlt* b = find("b");
    ASSERT_TRUE(a && b);
    listen(a);
    listen(b);
    const int entries = historyCount();
    clickAt(40, 30);
    type("-3");
    clickAt(140, 30);
    ASSERT_EQ(focus(), b);
    EXPECT_NEAR(gainDb(0), -3.0, 1e-6);
    EXPECT_EQ(historyCount(), entries + 1);
    ASSERT_EQ(recorder()->texts.size(), 1u);
    EXPECT_EQ(recorder()->texts[0], text(a->text()));

    const std::string before = text(b->text());
    type("12");
    ASSERT_EQ(text(b->text()), "12");
    ASSERT_EQ(key(kEscape), nullptr);
    EXPECT_EQ(focus(), nullptr);
    EXPECT_EQ(text(b->text()), before);
    EXPECT_EQ(historyCount(), entries + 1);
    EXPECT_EQ(recorder()->texts.size(), 1u);
    // Leaving without a change commits nothing either.
    clickAt(40, 30);
    clickAt(140, 30);
    EXPECT_EQ(historyCount(), entries + 1);
    EXPECT_EQ(recorder()->texts.size(), 1u);
}

TEST_F(ReadOutAltTest, TheSelectAllOfAFocusClickSurvivesThatPressAndDraggingStartsWithTheNext)
{
    open(readOut("r", 20, 20, 120, 20, "is-select-all-on-focus=\"1\""));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    ASSERT_EQ(text(r->text()).empty(), false);
    const int32_t n = r->text().length();
    const double left = r->viewArea()->totalArea().x + r->textX();
    const double third = left + r->charX()[1] + 1.0;
    ed.user().move(third, 30);
    ed.user().press(0);
    ed.user().drag(left + r->textWidth() + 4.0, 30);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), n);
    ed.user().release(0);
    EXPECT_EQ(r->selEnd(), n);
    // The next press places the caret; dragging to the end selects from it.
    ed.user().move(left + 0.5, 30);
    ed.user().press(0);
    EXPECT_EQ(r->cursorPos(), 0);
    EXPECT_EQ(r->selStart(), 0);
    ed.user().drag(left + r->textWidth() + 4.0, 30);
    ed.user().release(0);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), n);
    EXPECT_EQ(r->cursorPos(), n);
}

TEST_F(ReadOutAltTest, AParameterChangeWhileTypingReplacesTheText)
{
    open(readOut("r", 20, 20, 80, 20, "is-select-all-on-focus=\"1\""));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    clickAt(40, 30);
    type("-1");
    auto* bridge = ed.find<CParamBridge>("gain");
    CUIParam* p = dynamic_cast<CUIParam*>(r->findObject(CString(".ui-param")));
    ASSERT_TRUE(p && bridge);
    p->setValueText(0, CString("-9"), 0);
    ed.deliver();
    EXPECT_NEAR(gainDb(0), -9.0, 1e-6);
    EXPECT_EQ(text(r->text()), text(p->getValueText(0, -1, -1, 0)));
    EXPECT_NE(text(r->text()), "-1");
}

TEST_F(ReadOutAltTest, PasteReplacesAndCommitsWithoutFocusAndCopyTakesTheWholeText)
{
    open(readOut("r", 20, 20, 80, 20));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    listen(r);
    const int entries = historyCount();
    setClipboardText(CString("-4.5"));
    ASSERT_EQ(r->runEvent(CString("paste")), nullptr);
    ed.deliver();
    EXPECT_NEAR(gainDb(0), -4.5, 1e-6);
    EXPECT_EQ(historyCount(), entries + 1);
    EXPECT_TRUE(recorder()->texts.empty());

    // With the focus and a partial selection "copy" still takes everything.
    clickAt(40, 30);
    ASSERT_EQ(key(0xE00B, false, true), nullptr);
    ASSERT_EQ(r->runEvent(CString("copy")), nullptr);
    CString clip;
    getClipboardText(clip);
    EXPECT_EQ(text(clip), text(r->text()));
}

TEST_F(ReadOutAltTest, AnEmptyEntryCommitsTheDefaultValueAndNoElementWritesNothing)
{
    open(readOut("r", 20, 20, 80, 20, "default-value=\"-2\" is-select-all-on-focus=\"1\""));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    clickAt(40, 30);
    ASSERT_EQ(key(0xE004), nullptr); // Backspace over the selection
    ASSERT_TRUE(r->text().isEmpty());
    ASSERT_EQ(key(kReturn), nullptr);
    EXPECT_NEAR(gainDb(0), -2.0, 1e-6);

    // Element -1: the default value is shown and an edit writes nothing.
    const int entries = historyCount();
    ASSERT_EQ(r->setElement(-1), nullptr);
    EXPECT_EQ(text(r->text()), "-2");
    clickAt(40, 30);
    type("-7");
    ASSERT_EQ(key(kReturn), nullptr);
    EXPECT_NEAR(gainDb(0), -2.0, 1e-6);
    EXPECT_EQ(historyCount(), entries);
}

TEST_F(ReadOutAltTest, WithoutAParameterAnEditStillSendsItsNotice)
{
    open(readOut("r", 20, 20, 80, 20, "title=\"free\"", false));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->findObject(CString(".ui-param")));
    listen(r);
    EXPECT_EQ(text(r->text()), "free");
    clickAt(95, 30);
    type("x");
    ASSERT_EQ(key(kReturn), nullptr);
    EXPECT_EQ(recorder()->texts, (std::vector<std::string>{"freex"}));
}

// \name Tab groups

struct TabCase
{
    const char* from;
    bool backwards;
    const char* to;
};

class ReadOutAltTabTest : public ReadOutAltTest, public testing::WithParamInterface<TabCase>
{
};

// a, b (hidden), c (inside a disabled view), d, e (disabled itself): Tab and
// Shift+Tab wrap round and take only a and d. "one.x" and "one#x" are one group.
const TabCase kTabCases[] = {
    {"a", false, "d"},
    {"d", false, "a"},
    {"a", true, "d"},
    {"d", true, "a"},
};

TEST_P(ReadOutAltTabTest, TabWrapsRoundAndSkipsHiddenAndDisabledMembers)
{
    const TabCase& c = GetParam();
    open(readOut("a", 10, 10, 50, 20, "tab-group=\"one.x\"", false) +
         readOut("b", 70, 10, 50, 20, "tab-group=\"one#x\" is-hidden=\"1\"", false) +
         "<ui:view _name=\"box\" placement=\"overlay\" width=\"60\" height=\"30\" outer-border=\"L130 T10\" "
         "is-disabled=\"1\">" +
         readOut("c", 0, 0, 50, 20, "tab-group=\"one.x\"", false) + "</ui:view>" +
         readOut("d", 200, 10, 50, 20, "tab-group=\"one#x\"", false) +
         readOut("e", 200, 60, 50, 20, "tab-group=\"one.x\" is-disabled=\"1\"", false));
    auto* group = ed.find<CValueList>("top.tab-group-value-list-one--x");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->count(), 5);
    CReadOutAlt* from = find(c.from);
    ASSERT_EQ(shared()->setKeyFocus(from, false), nullptr);
    ASSERT_EQ(focus(), from);
    ASSERT_EQ(key(kTab, false, c.backwards), nullptr);
    CReadOutAlt* to = find(c.to);
    EXPECT_EQ(focus(), to);
    EXPECT_TRUE(to->isFocused());
    EXPECT_FALSE(from->isFocused());
    // Tab selects all in the new member.
    EXPECT_EQ(to->selStart(), 0);
    EXPECT_EQ(to->selEnd(), to->text().length());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOutAltTabTest, testing::ValuesIn(kTabCases));

TEST_F(ReadOutAltTest, ADetachedReadOutLeavesItsTabGroup)
{
    open(readOut("a", 10, 10, 50, 20, "tab-group=\"g\"", false) +
         readOut("b", 70, 10, 50, 20, "tab-group=\"g\"", false));
    auto* group = ed.find<CValueList>("top.tab-group-value-list-g");
    ASSERT_TRUE(group);
    ASSERT_EQ(group->count(), 2);
    const CString bName = find("b")->getFullName();
    find("a")->release();
    ASSERT_EQ(group->count(), 1);
    EXPECT_EQ(group->values()[0], bName);
    // Alone in its group, Tab keeps the focus.
    CReadOutAlt* b = find("b");
    ASSERT_EQ(shared()->setKeyFocus(b, false), nullptr);
    ASSERT_EQ(key(kTab), nullptr);
    EXPECT_EQ(focus(), b);
}

} // namespace
