// The text view's input side in a headless window: key focus by click and by
// Tab through the window's key routing, Return, Escape, the clipboard events,
// choosing list items with the mouse, the remove glyph and re-validating the
// selection.
#include "TextViewTestSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CUpdateTimer.h"

#include <functional>

using namespace zun;
using namespace textviewtest;

namespace
{

// Records the events a text view sends and the commands it runs.
class CRecorder : public CObject
{
public:
    // "ping" is the event that the view-command children built by list() run, whereas the "on-"
    // names are bound by listen(). Both kinds end in the same journal, which makes their relative
    // order testable.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CRecorder, &CRecorder::onSelected>("on-selected");
        desc.addEventWithArgs<CRecorder, &CRecorder::onDouble>("on-double");
        desc.addEventWithArgs<CRecorder, &CRecorder::onText>("on-text");
        desc.addEventWithArgs<CRecorder, &CRecorder::onEditBox>("on-editbox");
        desc.addEventWithArgs<CRecorder, &CRecorder::onCommand>("ping");
    }
    CError* onSelected(CAttrMap&) { return add("selected"); }
    CError* onDouble(CAttrMap&) { return add("double"); }
    CError* onText(CAttrMap&) { return add("text"); }
    // Puts the committed text into the entry, with "?" for a missing one, and marks a cancelled
    // edit, as in "editbox keep cancelled".
    CError* onEditBox(CAttrMap& args)
    {
        CAttrValue* text = findAttr(args, "text");
        CAttrValue* cancelled = findAttr(args, "is-cancelled");
        return add("editbox " + (text ? str(text->getString()) : std::string("?")) +
                   (cancelled && cancelled->getBool() ? " cancelled" : ""));
    }
    // The tables expect a plain "command" even for double clicks, so a double-click flag that
    // reached the command would show up as a mismatch.
    CError* onCommand(CAttrMap& args)
    {
        CAttrValue* dbl = findAttr(args, "is-double-click");
        return add(std::string("command") + (dbl && dbl->getBool() ? " double" : ""));
    }
    CError* add(const std::string& s)
    {
        journal.push_back(s);
        return nullptr;
    }
    // Shared by all recorders and kept from test to test, so SetUp() has to clear it.
    static inline std::vector<std::string> journal;
};

// Called for each test, but the static's initialiser runs once per process, which keeps the type
// from being registered twice.
void registerRecorder()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CRecorder>("test:tvi-recorder"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// The field is editable in place, so keys change its own text and no edit box is involved. The
// strings are pasted in unescaped and must not hold quotes or angle brackets.
std::string field(const std::string& name, const std::string& title, const std::string& attrs = "")
{
    return "<ui:textview _name=\"" + name + "\" font-name=\"shared::font.micro\" title=\"" + title +
           "\" is-focusable=\"true\" value-list-manual-tag=\"tabs-tag\" width=\"60\" height=\"16\" " + attrs +
           "/>";
}

// One paragraph per item in the given order; an empty vector gives a list without items, which the
// re-validation cases use.
std::string listOf(const std::string& name, const std::vector<std::string>& items)
{
    std::string body = "<ui:value-list-manual _name=\"" + name + "\">";
    for (const std::string& i : items)
        body += "<ui:textview-p content=\"" + i + "\"/>";
    return body + "</ui:value-list-manual>";
}

// Reads the raw text, so that a mark such as "[N/A]" can be compared with the stored values. The
// count is taken without an update, so the result is what the view holds right now.
std::vector<std::string> paragraphs(CTextView& v)
{
    std::vector<std::string> out;
    for (int i = 0; i < v.wrapper()->paragraphCountNoUpdate(); ++i)
        out.push_back(str(v.wrapper()->paragraph(i).rawText));
    return out;
}

class TextInputTest : public TextViewTest
{
protected:
    // The clipboard is emptied along with the journal, or a text copied by an earlier test could
    // be pasted in this one.
    void SetUp() override
    {
        TextViewTest::SetUp();
        registerRecorder();
        CRecorder::journal.clear();
        setClipboardText(CString());
    }

    // Sent to the window and not to a view, so the key reaches whatever has the focus and the
    // routing is tested along with the key.
    static CError* key(Window& w, int32_t code, bool ctrl = false, bool shift = false)
    {
        CAttrMap args;
        args["keycode"].setInt(code);
        args["is-ctrl"].setBool(ctrl);
        args["is-shift"].setBool(shift);
        return w.win->runEvent(CString("key-press"), args);
    }

    // Has to be called before the events of interest; what the view sent earlier is not in the
    // journal.
    static void listen(CTextView* v, CObject* recorder)
    {
        recorder->listenObject(v->getFullName(), CString("selected-paragraph-changed"),
                               CString("on-selected"));
        recorder->listenObject(v->getFullName(), CString("paragraph-dbl-clicked"), CString("on-double"));
        recorder->listenObject(v->getFullName(), CString("text-changed"), CString("on-text"));
        recorder->listenObject(v->getFullName(), CString("editbox-text-changed"), CString("on-editbox"));
    }

    // The focus as the shared object knows it, null when nobody has it. The views keep a flag of
    // their own, hasKeyFocus, and the two must agree.
    static CObject* focus(Window& w) { return w.e.shared->getKeyFocusView(); }
};

// \name Key focus and keys

struct TabCase
{
    const char* from;
    bool backwards;
    const char* to;
};

class TabGroupTest : public TextInputTest, public testing::WithParamInterface<TabCase>
{
};

// a, b (hidden), c (inside a disabled container), d, e (its value names no
// view): Tab and Shift+Tab wrap round and take only a and d.
const TabCase kTabCases[] = {
    {"a", false, "d"},
    {"d", false, "a"},
    {"a", true, "d"},
    {"d", true, "a"},
};

TEST_P(TabGroupTest, TabWrapsRoundAndSkipsUnusableMembers)
{
    const TabCase& c = GetParam();
    const std::string g = " tab-group=\"form.one\"";
    Window w(field("a", "alpha", g) + field("b", "beta", g + " is-hidden=\"true\"") +
                 "<ui:view _name=\"box\" is-disabled=\"true\" width=\"60\" height=\"16\">" +
                 field("c", "gamma", g) + "</ui:view>" + field("d", "delta", g),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    // The view list of a tab group is an object found by name. The dot in "form.one" appears as
    // "--" there, since a dot separates the parts of an object path.
    auto* group = dynamic_cast<CValueList*>(w.root->findObject(CString(".tab-group-value-list-form--one")));
    ASSERT_TRUE(group);
    // The names are changed in a copy and set back. The added one leads to no view and stands
    // last, so both wrapping steps have to pass over it. The count of 5 confirms that the hidden
    // and the disabled field are members too and are skipped, not left out.
    CObjArray<CString> names = group->values();
    names.add(CString(".ui.root.nowhere"));
    ASSERT_EQ(group->setValues(names), nullptr);
    ASSERT_EQ(group->count(), 5);

    auto* from = w.as(c.from);
    ASSERT_EQ(from->changeKeyFocus(from->getFullName(), false), nullptr);
    ASSERT_EQ(focus(w), from);
    // Forward from a the walk passes b and c and stops at d; forward from d it passes the unknown
    // name and wraps to a. Backward from a it wraps to the unknown name and goes on to d; backward
    // from d it passes c and b.
    ASSERT_EQ(key(w, 0xE005, false, c.backwards), nullptr);
    auto* to = w.as(c.to);
    EXPECT_EQ(focus(w), to);
    // The flags of both views are checked besides the shared focus, as a field left with its flag
    // set would still look focused.
    EXPECT_TRUE(to->hasKeyFocus);
    EXPECT_FALSE(from->hasKeyFocus);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabGroupTest, testing::ValuesIn(kTabCases));

TEST_F(TextInputTest, TabInAGroupOfOneOrWithoutAGroupKeepsTheFocus)
{
    Window w(field("a", "alpha", "tab-group=\"solo\"") + field("b", "beta"), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    // The first field is alone in its group and the second has no group. In both cases Tab must
    // succeed without an error and leave the focus where it is.
    for (const char* name : {"a", "b"})
    {
        auto* v = w.as(name);
        ASSERT_EQ(v->changeKeyFocus(v->getFullName(), false), nullptr);
        ASSERT_EQ(key(w, 0xE005), nullptr);
        EXPECT_EQ(focus(w), v) << name;
    }
}

TEST_F(TextInputTest, ClickFocusSelectsNothingAndTabFocusSelectsAll)
{
    const std::string g = " tab-group=\"g\"";
    Window w(field("a", "alpha", g) + field("b", "beta", g), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* b = w.as("b");
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    const CTextWrapper& wa = *a->wrapper();
    // Anchor and end at the same place mean an empty selection.
    EXPECT_TRUE(CTextWrapper::isSamePosition(wa.selectionAnchor, wa.selectionEnd));
    ASSERT_EQ(key(w, 0xE005), nullptr);
    ASSERT_EQ(focus(w), b);
    // Typing over the whole selection replaces it.
    ASSERT_EQ(key(w, 'z'), nullptr);
    // Had Tab merely placed the caret, "beta" would still be there next to the z.
    EXPECT_EQ(str(b->wrapper()->paragraph(0).text), "z");
}

TEST_F(TextInputTest, ReturnEndsEditingOnlyWithAcceptEnter)
{
    Window w(field("a", "one", "is-accept-enter=\"true\"") + field("b", "two") +
                 "<test:tvi-recorder _name=\"rec\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* b = w.as("b");
    CObject* rec = w.root->findObject(CString(".rec"));
    listen(a, rec);
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    ASSERT_EQ(key(w, 'x'), nullptr);
    ASSERT_EQ(key(w, 0xE006), nullptr);
    // Ending the edit also gives the focus up, so neither the shared object nor the field may
    // still hold it.
    EXPECT_EQ(focus(w), nullptr);
    EXPECT_FALSE(a->hasKeyFocus);
    // The x lands in front of "one", where this kind of focusing puts the caret. A single "text"
    // entry comes when the edit ends, followed by the event with the final text.
    EXPECT_EQ(CRecorder::journal, (std::vector<std::string>{"text", "editbox xone"}));

    ASSERT_EQ(b->changeKeyFocus(b->getFullName(), false), nullptr);
    ASSERT_EQ(key(w, 0xE006), nullptr);
    EXPECT_EQ(focus(w), b);
    // Without the setting Return is an ordinary key that breaks the line, so "two" now takes two
    // paragraphs and the focus stays.
    EXPECT_EQ(b->wrapper()->paragraphCountNoUpdate(), 2);
}

TEST_F(TextInputTest, EscapeRestoresTheTitleAndSendsNoTextChanged)
{
    Window w(field("a", "keep") + "<test:tvi-recorder _name=\"rec\"/>", 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    listen(a, w.root->findObject(CString(".rec")));
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    ASSERT_EQ(key(w, 'q'), nullptr);
    // Makes sure the key changed the text; otherwise finding "keep" after Escape would prove
    // nothing.
    ASSERT_NE(str(a->wrapper()->paragraph(0).text), "keep");
    w.e.advance(0.5);
    w.paintAll();
    ASSERT_EQ(key(w, 0xE001), nullptr);
    EXPECT_EQ(focus(w), nullptr);
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "keep");
    // No "text" entry appears although a key was typed, and the closing event carries the restored
    // title together with the cancelled mark.
    EXPECT_EQ(CRecorder::journal, (std::vector<std::string>{"editbox keep cancelled"}));
}

TEST_F(TextInputTest, CopyAndPasteMoveTheWholeTextBetweenFields)
{
    Window w(field("a", "source") + field("b", "target"), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* b = w.as("b");
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    // Copying takes the selection, so all of it is selected first. In the second field the same
    // key makes the paste replace "target" and not add to it.
    ASSERT_EQ(key(w, 'a', true), nullptr); // select all
    ASSERT_EQ(key(w, 'c', true), nullptr);
    ASSERT_EQ(b->changeKeyFocus(b->getFullName(), false), nullptr);
    ASSERT_EQ(key(w, 'a', true), nullptr);
    ASSERT_EQ(key(w, 'v', true), nullptr);
    EXPECT_EQ(str(b->wrapper()->paragraph(0).text), "source");

    // The events work without the focus: "copy" takes the whole text.
    ASSERT_EQ(w.e.shared->setKeyFocus(nullptr, false), nullptr);
    ASSERT_EQ(b->runEvent(CString("copy")), nullptr);
    CString clip;
    getClipboardText(clip);
    EXPECT_EQ(str(clip), "source");
    // With an empty clipboard the paste has to leave the field empty, which shows that it replaces
    // the whole text just as "copy" takes the whole text.
    setClipboardText(CString());
    ASSERT_EQ(a->runEvent(CString("paste")), nullptr);
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "");
}

// The ticks are sent by hand, so the test doesn't depend on the clock. The timer has to sit under
// "window-renderer" with exactly this name, as that is the path looked up below.
TEST_F(TextInputTest, TheCursorTimerBlinksOnlyWhileFocused)
{
    Window w(
        "<core:object _name=\"window-renderer\"><ui:interval-timer _name=\"cursor-timer\" interval=\"0.5\"/>"
        "</core:object>" +
            field("a", "blink"),
        1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    CObject* timer = w.root->findObject(CString(".window-renderer.cursor-timer"));
    ASSERT_TRUE(timer);
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    // The first tick after focusing keeps the caret as placed.
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    // The state is noted and not assumed; what counts is that the next tick flips it.
    const uint8_t on = a->wrapper()->caretOn;
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_NE(a->wrapper()->caretOn, on);
    ASSERT_EQ(w.e.shared->setKeyFocus(nullptr, false), nullptr);
    // Read again after the blur, because losing the focus may itself change the caret. Later ticks
    // must leave this value alone.
    const uint8_t off = a->wrapper()->caretOn;
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_EQ(a->wrapper()->caretOn, off);
}

// A window's caret timer that rests when idle takes no ticks while no field
// has the keys (an editor at rest is not woken twice a second for nothing);
// focus wakes it and the caret blinks; after the blur it rests again.
TEST_F(TextInputTest, TheCaretTimerRestsWhileNoFieldHasTheKeys)
{
    Window w("<core:object _name=\"window-renderer\"><ui:update-timer _name=\"cursor-timer\" fps=\"2\" "
             "rests-when-idle=\"true\"/></core:object>" +
                 field("a", "blink"),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* timer = dynamic_cast<CUpdateTimer*>(w.root->findObject(CString(".window-renderer.cursor-timer")));
    ASSERT_TRUE(timer);
    // Waits, in steps of the fake clock up to a generous bound, until done().
    const auto waitFor = [&](const std::function<bool()>& done)
    {
        // At most 400 steps of 0.05 s, which is 20 s of fake time and costs no real waiting. At 2
        // ticks a second one tick takes 10 steps, so the bound is ample. The condition is tested
        // once more after the last step.
        for (int i = 0; i < 400 && !done(); ++i)
            w.e.advance(0.05);
        return done();
    };
    // The timer must be at rest before the focus is given, or the check for waking it below would
    // pass without meaning anything.
    ASSERT_TRUE(waitFor([&] { return timer->isResting(); })) << "the timer ticks with no field focused";

    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    // Checked without moving the clock: the focus itself has to wake the timer, not a later tick.
    EXPECT_FALSE(timer->isResting()) << "focus did not wake the caret's timer";
    const uint8_t on = a->wrapper()->caretOn;
    // Two changes are awaited, away from the noted state and back to it. A caret that flipped once
    // and then stuck would pass the first wait and fail the second.
    ASSERT_TRUE(waitFor([&] { return a->wrapper()->caretOn != on; })) << "the caret did not blink";
    ASSERT_TRUE(waitFor([&] { return a->wrapper()->caretOn == on; })) << "the caret blinked once only";
    EXPECT_FALSE(timer->isResting());

    ASSERT_EQ(w.e.shared->setKeyFocus(nullptr, false), nullptr);
    EXPECT_TRUE(waitFor([&] { return timer->isResting(); })) << "the timer kept ticking after the blur";
}

// The keyboard is asked for only with the setting on; its window opening
// may take the pointer, so a "focus-lost" within 0.2 s keeps the focus.
class KeyboardSettingTest : public TextInputTest, public testing::WithParamInterface<bool>
{
};

// With the setting on, the first "focus-lost" comes at once and is ignored; after 0.3 s, past the
// 0.2 s limit, the second one counts. With it off the first already takes the focus, and the
// second must do no harm when there is none left.
TEST_P(KeyboardSettingTest, FocusAsksForTheKeyboardOnlyWithTheSettingOn)
{
    const bool on = GetParam();
    Window w(field("a", "keys", "is-virtual-keyboard-allowed=\"true\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    CObject* settings = w.e.ui->findObject(CString(".global-settings"));
    ASSERT_TRUE(settings);
    // Set explicitly for both values, so the result doesn't depend on what the settings object
    // held before.
    ASSERT_EQ(settings->setAttr(CString("show-virtual-keyboard"), CString(on ? "true" : "false"), true),
              nullptr);
    // Lets the window's clock run first, since a "focus-lost" in a window that has just opened is
    // not counted.
    w.e.advance(1.0);
    w.paintAll();
    auto* a = w.as("a");
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    // A non-zero mark says that a keyboard was asked for; with the setting off it must stay at
    // zero.
    EXPECT_EQ(a->keyboardPending != 0, on);
    ASSERT_EQ(w.win->runEvent(CString("focus-lost")), nullptr);
    EXPECT_EQ(focus(w) == a, on);
    w.e.advance(0.3);
    w.paintAll();
    ASSERT_EQ(w.win->runEvent(CString("focus-lost")), nullptr);
    EXPECT_EQ(focus(w), nullptr);
    EXPECT_FALSE(a->hasKeyFocus);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardSettingTest, testing::Bool());

// \name Mouse

std::string list(const std::string& attrs)
{
    // Item 2 carries the "[N/A]" mark and serves as the disabled one. The three commands ping the
    // recorder on press, release and right release, so the journal shows which mouse events were
    // passed on and which the view kept to itself.
    return listOf("items", {"Zero", "One", "[N/A]Two", "Three"}) + "<test:tvi-recorder _name=\"probe\"/>" +
           "<ui:textview _name=\"v\" font-name=\"shared::font.micro\" text-source=\"^items\" "
           "text-source-single-value=\"-1\" "
           "is-read-only=\"true\" is-paragraph-hoverable=\"true\" is-paragraph-selectable=\"true\" "
           "text-alignment=\"left\" text-alignment-v=\"top\" width=\"100\" height=\"100\" " +
           attrs +
           "><ui:view-command _name=\"c1\" on-event=\"mouse-press\" run-event=\"ping\" "
           "run-event-target=\"^.probe\"/>"
           "<ui:view-command _name=\"c2\" on-event=\"mouse-release\" run-event=\"ping\" "
           "run-event-target=\"^.probe\"/>"
           "<ui:view-command _name=\"c3\" on-event=\"mouse-release-r\" run-event=\"ping\" "
           "run-event-target=\"^.probe\"/></ui:textview>";
}

struct ClickStep
{
    // Appended to "mouse-" to form the event's name.
    const char* event; // "press", "release", "release-r", "move"
    int paragraph;     // -1: below the last one
    bool doubleClick;
};

struct MouseCase
{
    const char* name;
    const char* attrs;
    // -1 stands for no selection, here and in selectedAfter.
    int selectedBefore;
    std::vector<ClickStep> steps;
    int selectedAfter;
    std::vector<std::string> journal;
};

class MouseTest : public TextInputTest, public testing::WithParamInterface<MouseCase>
{
};

// In "choose" the press runs its command, and the release first selects and then runs the second
// one, so the choice is made on release. Beside or on a disabled item the release runs no command.
// A double click on a disabled item has its flag cleared, so "as double" is missing there, while
// without a selection the flag stays but no "double" event is sent.
const MouseCase kMouseCases[] = {
    {"choose", "", -1, {{"press", 1, false}, {"release", 1, false}}, 1, {"command", "selected", "command"}},
    {"below the last item", "", 0, {{"press", -1, false}, {"release", -1, false}}, 0, {"command"}},
    {"on a disabled item", "", 0, {{"press", 2, false}, {"release", 2, false}}, 0, {"command"}},
    {"double click on a disabled item", "", 0, {{"press", 2, true}}, 0, {"command"}},
    {"double click with a selection", "", 1, {{"press", 1, true}}, 1, {"double", "command", "as double"}},
    {"double click without a selection", "", -1, {{"press", 1, true}}, -1, {"command", "as double"}},
    {"same item again", "", 1, {{"press", 1, false}, {"release", 1, false}}, 1, {"command", "command"}},
    {"same item again, sent",
     "do-send-same-result=\"true\"",
     1,
     {{"press", 1, false}, {"release", 1, false}},
     1,
     {"command", "selected", "command"}},
    // The close goes through the window and the release goes on on a live view.
    {"same item closes its window",
     "is-selected-paragraph-click-cancels=\"true\"",
     1,
     {{"press", 1, false}, {"release", 1, false}},
     1,
     {"command", "command"}},
    {"right click", "", -1, {{"release-r", 3, false}}, -1, {"command"}},
    {"right click selects",
     "is-right-click-selects=\"true\"",
     -1,
     {{"release-r", 3, false}},
     3,
     {"selected", "command", "command"}},
};

TEST_P(MouseTest, ClicksChooseAsTheTableSays)
{
    const MouseCase& c = GetParam();
    Window w(list(c.attrs), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    listen(v, w.root->findObject(CString(".probe")));
    // Selecting through the wrapper sends no event; otherwise each journal with a selection
    // beforehand would begin with "selected".
    v->wrapper()->selectParagraph(c.selectedBefore);
    v->wrapper()->update();
    for (const ClickStep& s : c.steps)
    {
        // Far below the view, which is 100 high, so no paragraph is hit.
        double y = 1000.0;
        if (s.paragraph >= 0)
        {
            const CTextWrapper::CParagraph& p = v->wrapper()->paragraph(s.paragraph);
            y = p.startY + p.height / 2.0;
        }
        CAttrMap args;
        args["x"].setDouble(10.0);
        args["y"].setDouble(y);
        args["is-double-click"].setBool(s.doubleClick);
        args["is-button-l"].setBool(true);
        // The move gets a copy, while the event itself gets args, because what the press wrote
        // into the map is read afterwards.
        CAttrMap move = args;
        ASSERT_EQ(v->runEvent(CString("mouse-move"), move), nullptr);
        const std::string event = std::string("mouse-") + s.event;
        ASSERT_EQ(v->runEvent(CString(event.c_str()), args), nullptr) << event;
        // What the press handed on to its commands.
        if (event == "mouse-press" && findAttr(args, "is-double-click")->getBool())
            CRecorder::journal.push_back("as double");
    }
    EXPECT_EQ(v->wrapper()->selectedParagraph, c.selectedAfter) << c.name;
    EXPECT_EQ(CRecorder::journal, c.journal) << c.name;
    // A release has to end the held state whatever it hit, including the rows where it selected
    // nothing.
    if (std::string(c.steps.back().event).starts_with("release"))
        EXPECT_FALSE(v->buttonHeld);
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseTest, testing::ValuesIn(kMouseCases));

struct RemoveCase
{
    int selected;
    int removed;
    int selectedAfter;
};

class RemoveGlyphTest : public TextInputTest, public testing::WithParamInterface<RemoveCase>
{
};

// With 3 selected, removing 1 moves the selection to 2, so the same item stays chosen. Removing
// the selected item clears the selection to -1. An item above the removed one keeps its index, and
// no selection stays none.
const RemoveCase kRemoveCases[] = {{3, 1, 2}, {1, 1, -1}, {0, 1, 0}, {-1, 3, -1}};

TEST_P(RemoveGlyphTest, TheGlyphRemovesTheItemAndTheSelectionFollows)
{
    const RemoveCase& c = GetParam();
    Window w(list("is-paragraph-removable=\"true\" remove-paragraph-image-set=\"shared::is.button\" "
                  "remove-paragraph-glyph=\"DynListCircle\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    listen(v, w.root->findObject(CString(".probe")));
    // The image set and the glyph's name must have resolved to an image, as without one there is
    // nothing to hit.
    ASSERT_TRUE(v->removeGlyph());
    v->wrapper()->selectParagraph(c.selected);
    v->wrapper()->update();
    const CTextWrapper::CParagraph& p = v->wrapper()->paragraph(c.removed);
    CAttrMap args;
    // The first move puts the pointer on the item; the glyph belongs to the hovered item and gets
    // its box from that.
    args["y"].setDouble(p.startY + p.height / 2.0);
    args["x"].setDouble(10.0);
    ASSERT_EQ(v->runEvent(CString("mouse-move"), args), nullptr);
    // Onto the glyph at the right end of the hovered item.
    const int32_t* box = v->removeGlyphBox();
    ASSERT_GT(box[2], 0);
    // The box is in window coordinates but the events expect the view's own, so the origin is
    // subtracted. A box at 90 with width 8 in a view at 20 gives x = 90 + 4 - 20 = 74. The y stays
    // in the middle of the item.
    double origin[2];
    v->getWindowOrigin(origin);
    args["x"].setDouble(box[0] + box[2] / 2.0 - origin[0]);
    CAttrMap move = args;
    ASSERT_EQ(v->runEvent(CString("mouse-move"), move), nullptr);
    // Confirms that the pointer is on the glyph, since the same press beside it would be an
    // ordinary click on the item.
    ASSERT_TRUE(v->removeGlyphHovered);
    // Cleared so that the next check sees the press alone: on the glyph it must run no command.
    CRecorder::journal.clear();
    CAttrMap press = args;
    ASSERT_EQ(v->runEvent(CString("mouse-press"), press), nullptr);
    EXPECT_TRUE(CRecorder::journal.empty());
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    // Repeats the items that list() builds; the two have to be changed together.
    std::vector<std::string> left = {"Zero", "One", "[N/A]Two", "Three"};
    left.erase(left.begin() + c.removed);
    // The value list itself must have lost the item, not just the view's display, so both are
    // compared with the same expectation.
    auto* items = dynamic_cast<CValueList*>(w.root->findObject(CString(".items")));
    std::vector<std::string> stored;
    for (int i = 0; i < items->count(); ++i)
        stored.push_back(str(items->values()[i]));
    EXPECT_EQ(stored, left);
    EXPECT_EQ(paragraphs(*v), left);
    EXPECT_EQ(v->wrapper()->selectedParagraph, c.selectedAfter);
    // The hovered index is dropped because another item may now lie under the pointer, while the
    // pointer's place stays noted in the pending point.
    EXPECT_EQ(v->wrapper()->hoveredParagraph, -1);
    EXPECT_NE(v->pendingHoverPoint[0], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveGlyphTest, testing::ValuesIn(kRemoveCases));

TEST_F(TextInputTest, RemovingTheLastItemScrollsBackToTheTop)
{
    Window w(listOf("items", {"Only"}) +
                 "<ui:textview _name=\"v\" font-name=\"shared::font.micro\" text-source=\"^items\" "
                 "text-source-single-value=\"-1\" "
                 "is-read-only=\"true\" is-paragraph-hoverable=\"true\" is-scrollable=\"true\" "
                 "is-paragraph-removable=\"true\" remove-paragraph-image-set=\"shared::is.button\" "
                 "remove-paragraph-glyph=\"DynListCircle\" width=\"100\" height=\"100\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // A scrolled position to start from, so that the zero at the end is a real change.
    ASSERT_EQ(v->setAttrDouble(CString("offset-y"), 0.4, true), nullptr);
    // The hover and the pressed glyph are set directly in place of a move and a press, so the
    // removal is left to the release alone.
    v->wrapper()->hoveredParagraph = 0;
    v->removeGlyphPressed = 1;
    CAttrMap args;
    args["x"].setDouble(1.0);
    args["y"].setDouble(1.0);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    // What is left is the text shown for an empty source.
    EXPECT_TRUE(v->hasNoItems());
    // One paragraph although there are no items: the count alone can't tell an empty list, which
    // is why hasNoItems() is asked as well.
    EXPECT_EQ(v->wrapper()->paragraphCountNoUpdate(), 1);
    EXPECT_EQ(v->getAttrDouble("offset-y"), 0.0);
}

struct RevalidateCase
{
    std::vector<std::string> items;
    int selected;
    int after;
    // Whether "selected" is expected; it goes with a change of the index.
    bool sends;
};

class RevalidateTest : public TextInputTest, public testing::WithParamInterface<RevalidateCase>
{
};

// No selection becomes the first item, and 7 in a list of two falls back to the last index, 1. A
// valid index stays and sends nothing. An empty list leaves -1 alone without an event and turns 2
// into -1 with one.
const RevalidateCase kRevalidateCases[] = {
    {{"a", "b"}, -1, 0, true}, {{"a", "b"}, 7, 1, true}, {{"a", "b"}, 1, 1, false},
    {{}, -1, -1, false},       {{}, 2, -1, true},
};

TEST_P(RevalidateTest, SelectParagraphKeepsTheSelectionInRange)
{
    const RevalidateCase& c = GetParam();
    Window w(listOf("items", c.items) + "<test:tvi-recorder _name=\"probe\"/>" +
                 "<ui:textview _name=\"v\" font-name=\"shared::font.micro\" text-source=\"^items\" "
                 "text-source-single-value=\"-1\" "
                 "is-read-only=\"true\" is-paragraph-selectable=\"true\" allow-no-paragraphs=\"true\" "
                 "width=\"100\" height=\"100\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    listen(v, w.root->findObject(CString(".probe")));
    // Written straight into the field, so an index out of range such as 7 is really there when the
    // view checks it.
    v->wrapper()->selectedParagraph = c.selected;
    ASSERT_EQ(v->selectParagraph(true), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, c.after);
    EXPECT_EQ(CRecorder::journal,
              c.sends ? std::vector<std::string>{"selected"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, RevalidateTest, testing::ValuesIn(kRevalidateCases));

} // namespace
