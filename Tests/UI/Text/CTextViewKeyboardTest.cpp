// The on-screen keyboard of a text field: the label table, the keyboard popup
// opened through the window opener at the area update after a gain of focus
// and closed with the focus (one per window), and its keys typing into the
// field.
#include "TextViewTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Text/VirtualKeyboardLabels.h"

#include <fstream>
#include <sstream>

using namespace zun;
using namespace textviewtest;

namespace
{

// \name Labels

struct LabelCase
{
    // Text handed to mapVirtualKeyLabel, as a key of the keyboard shows it; the empty string is
    // one of the cases.
    const char* label;
    bool caps;
    // Expected key code: the character itself, one of the special codes for a word such as "OK",
    // or -1 when the label types nothing.
    int32_t code;
    // True only for the exact word "CAPS". Its code is -1 as well, so this flag is what tells it
    // from an empty label.
    bool isCaps;
};

class VirtualKeyLabelTest : public testing::TestWithParam<LabelCase>
{
};

// A single capital from "A" to "Z" is lowered while caps is off, so "Q" gives 'q', and is kept
// while caps is on. Caps does not raise a label that is already lower case: "q" with caps on stays
// 'q'. Digits, signs and the special words give the same code either way.
const LabelCase kLabelCases[] = {
    {"Q", false, 'q', false},
    {"Q", true, 'Q', false},
    {"A", false, 'a', false},
    {"Z", false, 'z', false},
    // Just outside "A" to "Z": never shifted.
    {"@", false, '@', false},
    {"[", false, '[', false},
    {"q", true, 'q', false},
    {"1", false, '1', false},
    {"1", true, '1', false},
    {".", true, '.', false},
    {"OK", false, 0xE006, false},
    {"OK", true, 0xE006, false},
    {"Cancel", false, 0xE001, false},
    {"Bkspace", false, 0xE004, false},
    {"Tab", true, 0xE005, false},
    {"CAPS", false, -1, true},
    {"CAPS", true, -1, true},
    // The special words are exact: another case types the first character.
    {"ok", false, 'o', false},
    {"Caps", false, 'c', false},
    {"TAB", true, 'T', false},
    {"Space", false, 's', false},
    {"", false, -1, false},
};

TEST_P(VirtualKeyLabelTest, MapsTheLabelToItsKey)
{
    const LabelCase& c = GetParam();
    const CVirtualKey key = mapVirtualKeyLabel(CString(c.label), c.caps);
    // The label and the caps state go into the message because the parameter is a plain struct,
    // which the test framework can print only as raw bytes.
    EXPECT_EQ(key.keyCode, c.code) << c.label << (c.caps ? " caps" : "");
    EXPECT_EQ(key.isCaps, c.isCaps) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualKeyLabelTest, testing::ValuesIn(kLabelCases));

// \name The keyboard window

// Records "close-window" on a stand-in for a keyboard of another view.
class CCloseProbe : public CObject
{
public:
    // The entries of CObject go in first, then the one event that the probe adds; without this
    // entry "close-window" would not reach onClose.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CCloseProbe, &CCloseProbe::onClose>("close-window");
    }
    // Only counts and reports success. The probe stays in the tree, so a test can read the count
    // after the event.
    CError* onClose()
    {
        ++closes;
        return nullptr;
    }
    int closes = 0;
};

// Called from the SetUp of every keyboard test, while the creator may be registered only once in
// the process, since the registration is expected to succeed.
void registerProbe()
{
    // The initializer of a local static runs on the first call only; later calls skip the whole
    // lambda.
    static const bool once = []
    {
        // The table is static, so it outlives this call, and it ends with kEndOfCreators because
        // no length is passed along.
        static const CCreatorEntry table[] = {creatorEntry<CCloseProbe>("test:tvkb-close-probe"),
                                              kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// Builds the markup of one focusable field with an empty text. The extra attributes go in just
// before the closing "/>", and the tag names the template from which the keyboard is made.
std::string field(const std::string& name, const std::string& attrs = "", const char* allowed = "true",
                  const char* tag = "kb")
{
    return "<ui:textview _name=\"" + name +
           "\" font-name=\"shared::font.micro\" title=\"\" is-focusable=\"true\" "
           "is-virtual-keyboard-allowed=\"" +
           allowed + "\" virtual-keyboard-tag=\"" + tag + "\" width=\"60\" height=\"16\" " + attrs + "/>";
}

// Two fields "a" and "b" (b without the keyboard unless asked), the keyboard
// template "kb" (a local popup window with a caps button "caps"), a real
// window opener, and "show-virtual-keyboard" as the test says.
class KeyboardTest : public TextViewTest
{
protected:
    // The base fixture comes first because the templates are loaded into the shared object it
    // works with. The templates must be there before a test opens its window and focuses a field.
    void SetUp() override
    {
        TextViewTest::SetUp();
        registerProbe();
        zuntest::XmlElement top = sdtest::element("", "");
        zuntest::XmlElement kb = sdtest::templateOf(
            "kb", "ui:view",
            {{"is-root-view", "true"}, {"is-local-popup", "true"}, {"width", "120"}, {"height", "40"}});
        // Starts inactive, so the first letter typed in a test is lower case unless "CAPS" is
        // pressed before it.
        kb.templated[0].children.push_back(sdtest::element("ui:view", "caps", {{"is-active", "false"}}));
        // The name matters: a field reports its open popup by the path of this renderer, and
        // isKeyboardOf expects that path to end in ".window-renderer".
        zuntest::XmlElement renderer = sdtest::element("test:tv-window-renderer", "window-renderer");
        renderer.children.push_back(sdtest::element("ui:update-timer", "render-timer", {{"fps", "60"}}));
        renderer.children.push_back(
            sdtest::element("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}));
        kb.templated[0].children.push_back(renderer);
        top.children.push_back(kb);
        // The window opener that open() adds finds its timer through this name, given there as
        // "interval-timer-tag".
        top.children.push_back(sdtest::templateOf("opener-timer", "ui:interval-timer", {}));
        // Built into a member, so the bytes passed by pointer below outlive this function.
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        // takeErrorText is false when there was no error; otherwise the text it extracted is
        // printed with the failure.
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    // Makes the window, adds the opener to the shared tree and sets the keyboard setting, all
    // before any field has the focus. The setting has to come first, as the layout after a gain of
    // focus decides whether a keyboard opens.
    static std::unique_ptr<Window> open(const std::string& body, bool show)
    {
        auto w = std::make_unique<Window>(body, 1.0);
        // A window that failed to load is returned as it is, so each test checks "win" before it
        // goes on and prints loadError.
        if (!w->win)
            return w;
        w->e.add(w->e.shared, "ui:window-opener", "window-opener",
                 {{"interval-timer-tag", "opener-timer"}, {"update-interval", "0"}, {"wait-timeout", "1"}});
        CObject* settings = w->e.ui->findObject(CString(".global-settings"));
        EXPECT_EQ(settings->setAttr(CString("show-virtual-keyboard"), CString(show ? "true" : "false"), true),
                  nullptr);
        // The window's "focus-lost" counts once its clock has run.
        w->e.advance(1.0);
        w->paintAll();
        return w;
    }

    // Focus, then the layout that opens a pending keyboard.
    static void focusField(Window& w, CTextView* v)
    {
        // A fatal assertion leaves only this helper, not the test that called it, so the tests
        // check the keyboard themselves afterwards.
        ASSERT_EQ(v->changeKeyFocus(v->getFullName(), false), nullptr);
        ASSERT_EQ(w.layout(), "");
    }

    // The renderer of the field's open keyboard ("" none).
    static std::string keyboardOf(CTextView* v)
    {
        // The name is null while the field has no popup open; the tests compare with an empty
        // string instead.
        const CString* name = v->localPopupName();
        return name ? str(*name) : std::string();
    }

    // The keyboard's root view, a popup under the field.
    static CObject* keyboardRoot(Window& w, const std::string& renderer)
    {
        // The path leads to the renderer, which is a direct child of the keyboard's root view, so
        // its parent is the root. An empty path or one that leads nowhere gives null.
        CObject* r = renderer.empty() ? nullptr : w.e.ui->findObject(CString(renderer.c_str()));
        return r ? r->parent() : nullptr;
    }

    // Accepts "ui.root.a.popup-", then at least one character, then ".window-renderer" for the
    // field "a". The suffix is 16 characters long and so is that prefix, so a match for "a" has
    // more than 32. The size is compared before the suffix, which keeps the subtraction from
    // wrapping round on a short string.
    static bool isKeyboardOf(const std::string& renderer, const char* field)
    {
        const std::string prefix = std::string("ui.root.") + field + ".popup-";
        return renderer.rfind(prefix, 0) == 0 && renderer.size() > prefix.size() + 16 &&
               renderer.compare(renderer.size() - 16, 16, ".window-renderer") == 0;
    }

    // Kept on the window and not on the field, which is how a second field can find the keyboard
    // that the first one opened.
    static std::string lastKeyboard(Window& w) { return str(w.win->getAttrString("last-virtual-keyboard")); }

    // Sends the field the event of a pressed key directly, without going through a button. The
    // path of the caps button travels with each press, so the field can read or switch its state.
    static CError* press(CTextView* v, const char* label, const std::string& caps)
    {
        CAttrMap args;
        args["key"].setText(CString(label));
        args["caps-button"].setText(CString(caps.c_str()));
        return v->runEvent(CString("virtual-keyboard-press"), args);
    }

private:
    std::vector<uint8_t> m_templates;
};

// Follows one keyboard through its life: opened by the layout after the focus, kept through a
// "focus-lost" of the window and a second layout, and closed when the key focus is taken away.
TEST_F(KeyboardTest, FocusOpensTheKeyboardAndTheLossOfFocusClosesIt)
{
    auto w = open(field("a"), true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    focusField(*w, a);
    const std::string kb = keyboardOf(a);
    ASSERT_TRUE(isKeyboardOf(kb, "a")) << kb;
    CObject* root = keyboardRoot(*w, kb);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->findObject(CString(".caps")));
    // Opened for the field, aligned as the keyboard asks.
    EXPECT_EQ(str(root->getAttrString("opener")), "ui.root.a");
    EXPECT_EQ(str(root->getAttrString("window-alignment")), "bottom-local-center");
    EXPECT_EQ(lastKeyboard(*w), kb);
    // Taken as a string while the root exists, because the pointer is of no use once the keyboard
    // has been removed.
    const std::string rootName = str(root->getFullName());
    // The window opened under the keyboard keeps the focus with the field.
    ASSERT_EQ(w->win->runEvent(CString("focus-lost")), nullptr);
    EXPECT_TRUE(a->hasKeyFocus);
    // Another layout opens nothing more.
    ASSERT_EQ(w->layout(), "");
    // The same path as before shows that the first keyboard is still the open one, not a new one
    // in its place.
    EXPECT_EQ(keyboardOf(w->as("a")), kb);

    ASSERT_EQ(w->e.shared->setKeyFocus(nullptr, false), nullptr);
    // The field drops the name of its popup at once; the popup itself is looked for in the tree
    // only after the next step of the clock.
    EXPECT_EQ(keyboardOf(a), "");
    // A step of zero lets the pending removal happen without moving the time forward.
    w->e.advance(0.0);
    EXPECT_FALSE(w->e.ui->findObject(CString(rootName.c_str())));
}

struct ShowCase
{
    const char* name;
    // Value given to "show-virtual-keyboard" in the global settings.
    bool setting;
    // Passed to field() as the value of "is-virtual-keyboard-allowed", not as further attributes.
    const char* attrs;
};

// The parameter comes in through WithParamInterface because KeyboardTest is already a test class;
// TestWithParam would bring in that base a second time.
class KeyboardShownTest : public KeyboardTest, public testing::WithParamInterface<ShowCase>
{
};

// Each row switches off one of the two conditions and leaves the other on, so either alone must be
// enough to keep the keyboard away.
const ShowCase kShowCases[] = {
    {"setting off", false, "true"},
    {"field without the keyboard", true, "false"},
};

TEST_P(KeyboardShownTest, NothingOpens)
{
    const ShowCase& c = GetParam();
    auto w = open(field("a", "", c.attrs), c.setting);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    focusField(*w, a);
    EXPECT_TRUE(a->hasKeyFocus) << c.name;
    EXPECT_EQ(keyboardOf(a), "") << c.name;
    // An open keyboard would be a child of the field, so a count of zero also rules out one that
    // the field failed to name.
    EXPECT_EQ(a->childCount(), 0) << c.name;
    EXPECT_EQ(lastKeyboard(*w), "") << c.name;
    // No hold time either: the focus goes at the first "focus-lost".
    ASSERT_EQ(w->win->runEvent(CString("focus-lost")), nullptr);
    EXPECT_FALSE(a->hasKeyFocus) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardShownTest, testing::ValuesIn(kShowCases));

// Moves the focus from one field to another in the same window. The first keyboard must be given
// up and the window's record must name the second.
TEST_F(KeyboardTest, TheNextFieldReplacesTheKeyboardOfTheWindow)
{
    auto w = open(field("a") + field("b"), true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    auto* b = w->as("b");
    focusField(*w, a);
    const std::string first = keyboardOf(a);
    ASSERT_TRUE(isKeyboardOf(first, "a")) << first;
    // Read before the focus moves on, while the first keyboard can still be reached through its
    // renderer.
    const std::string firstRoot = str(keyboardRoot(*w, first)->getFullName());
    focusField(*w, b);
    EXPECT_EQ(keyboardOf(a), "");
    const std::string second = keyboardOf(b);
    EXPECT_TRUE(isKeyboardOf(second, "b")) << second;
    EXPECT_EQ(lastKeyboard(*w), second);
    w->e.advance(0.0);
    EXPECT_FALSE(w->e.ui->findObject(CString(firstRoot.c_str())));
    // Checked after the same clock step that removed the first keyboard, so the removal is shown
    // not to take the new one along.
    EXPECT_TRUE(keyboardRoot(*w, second));
}

// Puts the probe in the place of an earlier keyboard by writing its path into the window's record.
// Opening a real keyboard must then send the probe one "close-window" and overwrite the record.
TEST_F(KeyboardTest, TheWindowsLastKeyboardClosesBeforeTheNewOneOpens)
{
    auto w = open(field("a") + "<test:tvkb-close-probe _name=\"other\"/>", true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* other = dynamic_cast<CCloseProbe*>(w->e.ui->findObject(CString(".root.other")));
    ASSERT_EQ(w->win->setAttr(CString("last-virtual-keyboard"), CString("ui.root.other"), true), nullptr);
    auto* a = w->as("a");
    focusField(*w, a);
    EXPECT_EQ(other->closes, 1);
    EXPECT_EQ(lastKeyboard(*w), keyboardOf(a));
    // A name that no longer leads anywhere is skipped.
    ASSERT_EQ(w->e.shared->setKeyFocus(nullptr, false), nullptr);
    w->e.advance(0.0);
    const std::string first = keyboardOf(a);
    focusField(*w, a);
    EXPECT_EQ(other->closes, 1);
    EXPECT_TRUE(isKeyboardOf(keyboardOf(a), "a"));
    EXPECT_NE(keyboardOf(a), first);
}

TEST_F(KeyboardTest, AMissingKeyboardTemplateFailsTheLayout)
{
    auto w = open(field("a", "", "true", "nowhere"), true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    // The focus is set by hand, not with focusField, because that helper expects the layout to
    // succeed and here it must fail.
    ASSERT_EQ(a->changeKeyFocus(a->getFullName(), false), nullptr);
    // Captures what the expected failure prints, so that it stays out of the test log; the
    // captured text itself is dropped.
    testing::internal::CaptureStderr();
    const std::string error = w->layout();
    testing::internal::GetCapturedStderr();
    // The error has to name the tag that was not found, so that a wrong "virtual-keyboard-tag" can
    // be traced.
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
    EXPECT_EQ(keyboardOf(a), "");
}

// \name Keys

struct KeysCase
{
    const char* name;
    // Pressed in this order on one field, so a "CAPS" affects the letters after it until the next
    // "CAPS".
    std::vector<const char*> labels;
    const char* caps; // the caps button's path; "" none
    bool acceptEnter;
    std::vector<std::string> paragraphs; // afterwards
    bool focused;                        // afterwards
    // Compared only when the field keeps the focus, since otherwise the button has gone with the
    // keyboard.
    bool capsActive;                     // afterwards
};

class KeyboardKeysTest : public KeyboardTest, public testing::WithParamInterface<KeysCase>
{
};

const KeysCase kKeysCases[] = {
    {"letters follow the caps button",
     {"H", "CAPS", "I", "1", ".", "CAPS", "Q"},
     "popup",
     false,
     {"hI1.q"},
     true,
     false},
    {"caps left on", {"CAPS", "A"}, "popup", false, {"A"}, true, true},
    {"several characters type the first", {"Zed", "ok", "Space"}, "popup", false, {"zos"}, true, false},
    {"backspace", {"a", "b", "Bkspace"}, "popup", false, {"a"}, true, false},
    {"empty label", {"", "x"}, "popup", false, {"x"}, true, false},
    {"no caps button", {"CAPS", "A"}, "", false, {"a"}, true, false},
    {"caps path naming nothing", {"CAPS", "A"}, "ui.root.nobody", false, {"a"}, true, false},
    {"OK ends the entry", {"x", "OK"}, "popup", true, {"x"}, false, false},
    {"OK breaks the paragraph", {"x", "OK", "y"}, "popup", false, {"x", "y"}, true, false},
    {"Cancel restores the text", {"x", "Cancel"}, "popup", false, {""}, false, false},
};

TEST_P(KeyboardKeysTest, KeysTypeIntoTheField)
{
    const KeysCase& c = GetParam();
    // The attribute is left out entirely when not asked for, so those rows run with the field's
    // default, where OK starts a new paragraph.
    auto w = open(field("a", c.acceptEnter ? "is-accept-enter=\"true\"" : ""), true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    focusField(*w, a);
    const std::string kb = keyboardOf(a);
    ASSERT_FALSE(kb.empty());
    CObject* root = keyboardRoot(*w, kb);
    ASSERT_TRUE(root);
    const std::string rootName = str(root->getFullName());
    // Named from the keyboard's window, as the keyboard names it.
    const std::string caps = std::string(c.caps) == "popup" ? kb + ".^caps" : c.caps;
    for (const char* label : c.labels)
        ASSERT_EQ(press(a, label, caps), nullptr) << c.name << " " << label;
    // All paragraphs are collected, so a break too many or too few fails the comparison as a wrong
    // text would.
    std::vector<std::string> paragraphs;
    for (int i = 0; i < a->wrapper()->getParagraphCount(); ++i)
        paragraphs.push_back(str(a->wrapper()->paragraph(i).text));
    EXPECT_EQ(paragraphs, c.paragraphs) << c.name;
    EXPECT_EQ(a->hasKeyFocus != 0, c.focused) << c.name;
    // Looked up before any clock step. The pointer is used only in the branch where the keyboard
    // stays open.
    CObject* button = w->e.ui->findObject(CString((rootName + ".caps").c_str()));
    if (!c.focused)
    {
        // The keyboard went with the focus.
        w->e.advance(0.0);
        EXPECT_FALSE(w->e.ui->findObject(CString(rootName.c_str()))) << c.name;
    }
    else
    {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->getAttrBool("is-active"), c.capsActive) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardKeysTest, testing::ValuesIn(kKeysCases));

} // namespace

// \name The editor document's keyboard

namespace
{

// The document's "ui:virtual-keyboard" opened for a field: its keys, as their
// release commands run, type into the field that opened it.
class DocumentKeyboardTest : public KeyboardTest
{
protected:
    void SetUp() override
    {
        KeyboardTest::SetUp();
        // An error is deleted and not treated as a failure, because another suite in the same
        // process may have registered these tables before.
        for (const CCreatorEntry* t : {g_uiButtonsCreators, g_uiPanelsCreators})
            deleteError(registerCreatorTable(t));
        std::ifstream in(ZUN_UI_DOCUMENT);
        std::stringstream all;
        all << in.rdbuf();
        const std::string doc = all.str();
        const size_t start = doc.find("<template _name=\"ui:virtual-keyboard\"");
        ASSERT_NE(start, std::string::npos);
        // The 11 is the length of "</template>", so the closing tag is included. The search stops
        // at the first closing tag after the start, which relies on no template being nested in
        // this one.
        const size_t end = doc.find("</template>", start) + 11;
        // The fixture's shared tree holds the micro font only.
        std::string keyboard = doc.substr(start, end - start);
        // The old and the new name are both 18 characters long. The search goes on from the place
        // just replaced and ends because the new name does not contain the old one.
        for (size_t at = keyboard.find("shared::font.small"); at != std::string::npos;
             at = keyboard.find("shared::font.small", at))
            keyboard.replace(at, 18, "shared::font.micro");
        // Compiled from a document of its own, together with an "update-timer" template, so the
        // rest of the editor document is not needed.
        const CXMLCompileResult compiled = compileXML(
            "<doc>" + keyboard +
                "<template _name=\"update-timer\" _data=\"true\"><ui:update-timer/></template></doc>",
            "keyboard.xml");
        ASSERT_TRUE(compiled.ok) << compiled.error;
        m_document = compiled.bytes;
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, false), text,
            true))
            << str(text);
    }

    // Runs the "mouse-release" command of the button at a path relative to the keyboard, such as
    // ".row2.k-q", with no pointer events before it. A path that leads to no view comes back as an
    // error, which fails the test at that key instead of crashing.
    static CError* key(CObject* keyboard, const char* path)
    {
        auto* button = dynamic_cast<CView*>(keyboard->findObject(CString(path)));
        if (!button)
            return raiseError(CString("@zunstr_Test_key No key."));
        CAttrMap args;
        return button->runCommand(CString("mouse-release"), &args);
    }

private:
    std::vector<uint8_t> m_document;
};

TEST_F(DocumentKeyboardTest, ItsKeysTypeIntoTheField)
{
    auto w = open(field("a", "is-accept-enter=\"true\"", "true", "ui:virtual-keyboard"), true);
    ASSERT_TRUE(w->win) << w->loadError;
    auto* a = w->as("a");
    focusField(*w, a);
    CObject* keyboard = keyboardRoot(*w, keyboardOf(a));
    ASSERT_TRUE(keyboard);
    // Traced: 'q', caps on, '1', 'X', caps off, a point, a space, 'w', and the backspace takes the
    // 'w' away again. What is left is "q1X. " with the space at its end.
    for (const char* path : {".row2.k-q", ".row3.caps", ".row1.k-1", ".row4.k-x", ".row3.caps", ".row4.k-dot",
                             ".row5.k-space", ".row2.k-w", ".row1.k-bkspace"})
        ASSERT_EQ(sdtest::errorText(key(keyboard, path)), "") << path;
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "q1X. ");
    EXPECT_FALSE(keyboard->findObject(CString(".row3.caps"))->getAttrBool("is-active"));
    // Two presses brought the button back to inactive, where it would also be if caps did nothing;
    // a third one shows that it does switch.
    ASSERT_EQ(sdtest::errorText(key(keyboard, ".row3.caps")), "");
    EXPECT_TRUE(keyboard->findObject(CString(".row3.caps"))->getAttrBool("is-active"));
    // Its OK ends the entry; the keyboard goes with the focus.
    ASSERT_EQ(sdtest::errorText(key(keyboard, ".row3.k-ok")), "");
    EXPECT_FALSE(a->hasKeyFocus);
    // The name is read after the focus has gone but before the clock step that removes the
    // keyboard; past that step the pointer must not be used.
    const std::string name = str(keyboard->getFullName());
    w->e.advance(0.0);
    EXPECT_FALSE(w->e.ui->findObject(CString(name.c_str())));
}

} // namespace
