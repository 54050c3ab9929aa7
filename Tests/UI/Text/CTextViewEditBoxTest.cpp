// The in-place edit box of a text view in a headless window: opening by double
// click, single click, Tab and after the click-edit delay; the attribute set it
// is made with; committing, cancelling and the can-rename callback.
#include "TextViewTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Params/CValueList.h"

using namespace zun;
using namespace textviewtest;

namespace
{

// Records what the owner view sends; "can-rename" calls the view back when allowed.
class CRenameProbe : public CObject
{
public:
    // The base class's handlers go in first, then the probe's own. The names given here are the
    // ones listen() binds the view's events to, so a renamed entry leaves the journal empty.
    // "can-rename" goes through addEvent because its handler takes no attribute map.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CRenameProbe, &CRenameProbe::onShown>("on-shown");
        desc.addEventWithArgs<CRenameProbe, &CRenameProbe::onHidden>("on-hidden");
        desc.addEventWithArgs<CRenameProbe, &CRenameProbe::onText>("on-text");
        desc.addEventWithArgs<CRenameProbe, &CRenameProbe::onParagraph>("on-paragraph");
        desc.addEvent<CRenameProbe, &CRenameProbe::onCanRename>("can-rename");
    }
    CError* onShown(CAttrMap&) { return add("shown"); }
    CError* onHidden(CAttrMap&) { return add("hidden"); }
    CError* onText(CAttrMap&) { return add("text"); }
    CError* onParagraph(CAttrMap& args)
    {
        // A missing index is journalled as -99, which no table expects and which can't be taken
        // for -1, the value the view uses when no paragraph is being edited.
        CAttrValue* i = findAttr(args, "paragraph-index");
        return add("paragraph " + std::to_string(i ? i->getInt() : -99));
    }
    // "asked" is journalled before the decision, so a refusal still leaves a trace. When allowed,
    // the call goes back into the view that asked; paragraph -1 leaves the choice of paragraph to
    // the view. Without a view set the handler just succeeds.
    CError* onCanRename()
    {
        add("asked");
        return allow && view ? view->checkCanRename(-1, false) : nullptr;
    }
    // Returns nullptr, which means success, so that a handler can end with this call.
    CError* add(const std::string& s)
    {
        journal.push_back(s);
        return nullptr;
    }
    // Static because the XML loader creates the probe and the tests have no typed pointer to it.
    // The state therefore outlives each window, and SetUp() has to reset it.
    static inline std::vector<std::string> journal;
    static inline bool allow = false;
    // Not owned. It points into the window of the running test and dangles once that window is
    // gone, hence the reset before each test.
    static inline CTextView* view = nullptr;
};

// SetUp() calls this for each test, but the initialiser of a function-local static runs once per
// process, so the type is registered a single time. The table is static too and outlives the
// lambda.
void registerProbe()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CRenameProbe>("test:tveb-probe"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// A read-only field "a" that edits through the edit box template "edit-tag";
// the probe "probe" listens to it.
std::string field(const std::string& name, const std::string& title, const std::string& attrs)
{
    // The pieces are pasted into the markup unescaped, so a title must not hold quotes or angle
    // brackets, and attrs must not repeat an attribute already written here.
    return "<ui:textview _name=\"" + name + "\" font-name=\"shared::font.micro\" title=\"" + title +
           "\" is-read-only=\"true\" is-focusable=\"true\" value-list-manual-tag=\"tabs-tag\" "
           "editbox-popup-tag=\"edit-tag\" editbox-placement=\"overlay\" interval-timer-tag=\"timer-tag\" "
           "width=\"60\" height=\"16\" " +
           attrs + "/>";
}

// The name is fixed: listen() looks up ".probe" and the can-rename cases aim at "^.probe".
constexpr const char* kProbe = "<test:tveb-probe _name=\"probe\"/>";

// Builds a read-only list of four selectable items with the probe beside it. The overlay placement
// is added when the caller names none, because an XML element may not carry the same attribute
// twice; the "full" case, for example, brings its own placement.
std::string list(std::string attrs)
{
    if (attrs.find("editbox-placement") == std::string::npos)
        attrs += " editbox-placement=\"overlay\"";
    std::string body = "<ui:value-list-manual _name=\"items\">";
    for (const char* i : {"Zero", "One", "Two", "Three"})
        body += std::string("<ui:textview-p content=\"") + i + "\"/>";
    return body + "</ui:value-list-manual>" + kProbe +
           "<ui:textview _name=\"v\" font-name=\"shared::font.micro\" text-source=\"^items\" "
           "text-source-single-value=\"-1\" is-read-only=\"true\" is-paragraph-hoverable=\"true\" "
           "is-paragraph-selectable=\"true\" text-alignment=\"left\" text-alignment-v=\"top\" "
           "editbox-popup-tag=\"edit-tag\" interval-timer-tag=\"timer-tag\" width=\"100\" height=\"100\" " +
           attrs + "/>";
}

class EditBoxTest : public TextViewTest
{
protected:
    // The templates are loaded before a test makes its window, so that "edit-tag" and "timer-tag"
    // can be found by name when a box or a delay timer is needed. The probe's statics are reset
    // here, or the last test's journal would leak into this one.
    void SetUp() override
    {
        TextViewTest::SetUp();
        registerProbe();
        CRenameProbe::journal.clear();
        CRenameProbe::allow = false;
        CRenameProbe::view = nullptr;
        zuntest::XmlElement top = sdtest::element("", "");
        // The names in braces are filled from the attributes the view hands to the box, so the box
        // takes its size and title from the edited view.
        zuntest::XmlElement box = sdtest::templateOf(
            "edit-tag", "ui:view", {{"width", "{width}"}, {"height", "{height}"}, {"title", "{title}"}});
        // This inner text view is what receives the keys. It carries the owner's name and the
        // paragraph index, which tie the typed text to the right place in the owner; its own name
        // is the one readout() searches for.
        box.templated[0].children.push_back(sdtest::element("ui:textview", "readout",
                                                            {{"font-name", "shared::font.micro"},
                                                             {"title", "{title}"},
                                                             {"is-focusable", "true"},
                                                             {"paragraph-index", "{paragraph-index}"},
                                                             {"temp-editbox-owner", "{temp-editbox-owner}"},
                                                             {"width", "100%"},
                                                             {"height", "16"}}));
        top.children.push_back(box);
        top.children.push_back(sdtest::templateOf("timer-tag", "ui:interval-timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    // Must run before the action under test, or "shown" is missed. An ASSERT in here ends this
    // helper and not the calling test, which goes on with a recorded failure.
    static void listen(CTextView* v, Window& w)
    {
        CObject* probe = w.root->findObject(CString(".probe"));
        ASSERT_TRUE(probe);
        probe->listenObject(v->getFullName(), CString("editbox-shown"), CString("on-shown"));
        probe->listenObject(v->getFullName(), CString("editbox-hidden"), CString("on-hidden"));
        probe->listenObject(v->getFullName(), CString("text-changed"), CString("on-text"));
        probe->listenObject(v->getFullName(), CString("paragraph-text-changed"), CString("on-paragraph"));
    }

    // The key goes to the window and not to a view, so the window's own focus routing decides who
    // gets it. A test that types thereby also checks where the focus is.
    static CError* key(Window& w, int32_t code)
    {
        CAttrMap args;
        args["keycode"].setInt(code);
        return w.win->runEvent(CString("key-press"), args);
    }

    // Plays a whole click on the middle of a paragraph: move, press, release. The wrapper is
    // updated first so that startY and height are current; a paragraph starting at 38 with height
    // 19 is hit at y = 47.5. The first error ends the sequence and is returned.
    static CError* click(CTextView* v, int paragraph, bool doubleClick)
    {
        v->wrapper()->update();
        const CTextWrapper::CParagraph& p = v->wrapper()->paragraph(paragraph);
        CAttrMap args;
        args["x"].setDouble(10.0);
        args["y"].setDouble(p.startY + p.height / 2.0);
        args["is-double-click"].setBool(doubleClick);
        // Handlers take the map by reference and may change it, so the move and the press each
        // work on a copy and the release still sees the original values.
        CAttrMap move = args;
        if (CError* e = v->runEvent(CString("mouse-move"), move))
            return e;
        CAttrMap press = args;
        if (CError* e = v->runEvent(CString("mouse-press"), press))
            return e;
        return v->runEvent(CString("mouse-release"), args);
    }

    // The window's "focus-lost" counts once its clock has run.
    static void loseFocus(Window& w)
    {
        w.e.advance(0.1);
        w.paintAll();
        ASSERT_EQ(w.win->runEvent(CString("focus-lost")), nullptr);
    }

    // Null means that no box exists, which is how the tests check for a closed or unopened one.
    static CObject* box(CTextView* v) { return v->findChild(CString("temp-editbox")); }
    // Null both when there is no box and when its "readout" child is missing or of another type.
    static CTextView* readout(CTextView* v)
    {
        CObject* b = box(v);
        return b ? dynamic_cast<CTextView*>(b->findChild(CString("readout"))) : nullptr;
    }

    // Runs the layout (which opens a pending box) and the event bridge (which
    // destroys a closed one).
    static void settle(Window& w)
    {
        // layout() returns its error as text, empty on success, so a test that expects a failure
        // has to call layout() itself. Advancing by zero lets queued work run without moving the
        // clock, which keeps a running click delay where it was.
        EXPECT_EQ(w.layout(), "");
        w.e.advance(0.0);
    }

private:
    // Held in the fixture so that the loaded bytes live as long as the test.
    std::vector<uint8_t> m_templates;
};

struct OpenCase
{
    // Used as the failure message, since the generated test names carry just an index.
    const char* name;
    const char* attrs;
    bool doubleClick;
    bool opens;
};

class OpenByClickTest : public EditBoxTest, public testing::WithParamInterface<OpenCase>
{
};

const OpenCase kOpenCases[] = {
    {"double click", "is-editbox-on-dblclick=\"true\"", true, true},
    {"single click ignored by a double-click field", "is-editbox-on-dblclick=\"true\"", false, false},
    {"single click", "is-editbox-on-singleclick=\"true\"", false, true},
    // The double-click switch excludes the single-click one.
    {"both switches", "is-editbox-on-dblclick=\"true\" is-editbox-on-singleclick=\"true\"", false, false},
    {"no switch", "", true, false},
};

// Follows one edit from the click to the commit on blur. The rows differ in the switches and in
// the double-click flag, and a row that must not open ends early.
TEST_P(OpenByClickTest, TheBoxOpensFocusedWithTheTextSelectedAndCommitsOnBlur)
{
    const OpenCase& c = GetParam();
    Window w(field("a", "alpha", c.attrs) + kProbe, 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    listen(a, w);
    ASSERT_EQ(click(a, 0, c.doubleClick), nullptr);
    settle(w);
    // A refused click must leave no box and also send nothing. The checks further down need a box,
    // so these cases stop here.
    if (!c.opens)
    {
        EXPECT_EQ(box(a), nullptr) << c.name;
        EXPECT_TRUE(CRenameProbe::journal.empty()) << c.name;
        return;
    }
    // Guards the next line, which reads the box's name through the pointer.
    CTextView* r = readout(a);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(str(a->editBoxName()), str(box(a)->getFullName()));
    EXPECT_EQ(a->editedParagraph(), 0);
    // The focus belongs to the inner read-out and not to the box around it or to the field.
    EXPECT_EQ(w.e.shared->getKeyFocusView(), r);
    EXPECT_EQ(str(r->wrapper()->paragraph(0).text), "alpha");
    // Reached as by Tab: typing replaces the whole text.
    ASSERT_EQ(key(w, 'z'), nullptr);
    loseFocus(w);
    settle(w);
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "z");
    // After the commit the view must be back in its idle state: no box, an empty box name and -1
    // as the edited paragraph. A leftover in one of them would look like an edit still going on.
    EXPECT_EQ(box(a), nullptr);
    EXPECT_TRUE(a->editBoxName().isEmpty());
    EXPECT_EQ(a->editedParagraph(), -1);
    // The order matters to listeners: the box is reported hidden before the new text is announced,
    // and the general event comes before the one with the paragraph index.
    EXPECT_EQ(CRenameProbe::journal, (std::vector<std::string>{"shown", "hidden", "text", "paragraph 0"}))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenByClickTest, testing::ValuesIn(kOpenCases));

struct CommitCase
{
    const char* name;
    const char* attrs;
    // Sent in order after the box has opened; an empty list commits the text untouched.
    std::vector<int32_t> keys;
    const char* stored;
    std::vector<std::string> journal;
};

class CommitTest : public EditBoxTest, public testing::WithParamInterface<CommitCase>
{
};

// The box opens with its whole text selected, so the first key replaces "alpha". Typing a, l, p,
// h, a thus gives the same text again and must send no text event: the resulting text is compared,
// not the fact that keys were pressed. In the Escape row the typed x is dropped.
const CommitCase kCommitCases[] = {
    {"typed", "", {'n', 'e', 'w'}, "new", {"shown", "hidden", "text", "paragraph 0"}},
    {"emptied",
     "editbox-empty-value=\"(none)\"",
     {0xE004},
     "(none)",
     {"shown", "hidden", "text", "paragraph 0"}},
    {"emptied without an empty value", "", {0xE004}, "", {"shown", "hidden", "text", "paragraph 0"}},
    {"same text", "", {}, "alpha", {"shown", "hidden"}},
    {"same text typed again", "", {'a', 'l', 'p', 'h', 'a'}, "alpha", {"shown", "hidden"}},
    {"cancelled by Escape", "", {'x', 0xE001}, "alpha", {"shown", "hidden"}},
};

TEST_P(CommitTest, TheCommitStoresAndAnnouncesOnlyAChange)
{
    const CommitCase& c = GetParam();
    Window w(field("a", "alpha", std::string("is-editbox-on-singleclick=\"true\" ") + c.attrs) + kProbe, 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    listen(a, w);
    // Opens the box without a click, so these cases don't depend on the mouse path.
    ASSERT_EQ(a->checkCanRename(0, true), nullptr);
    settle(w);
    ASSERT_TRUE(readout(a));
    for (int32_t k : c.keys)
        ASSERT_EQ(key(w, k), nullptr);
    // Escape has already let the focus go.
    loseFocus(w);
    settle(w);
    EXPECT_EQ(box(a), nullptr) << c.name;
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), c.stored) << c.name;
    EXPECT_EQ(CRenameProbe::journal, c.journal) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommitTest, testing::ValuesIn(kCommitCases));

TEST_F(EditBoxTest, AListRenamesTheReportedParagraphAndAFieldItsOnlyOne)
{
    Window w(list("is-editbox-on-click=\"true\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    listen(v, w);
    // With -1 the view edits its selected paragraph, here index 2, the item "Two".
    v->wrapper()->selectParagraph(2);
    ASSERT_EQ(v->checkCanRename(-1, true), nullptr);
    settle(w);
    CTextView* r = readout(v);
    ASSERT_TRUE(r);
    EXPECT_EQ(v->editedParagraph(), 2);
    // The read-out has to carry the same index, as this is what leads the typed text back to
    // "Two".
    EXPECT_EQ(r->getAttrInt("paragraph-index"), 2);
    ASSERT_EQ(key(w, 'X'), nullptr);
    loseFocus(w);
    settle(w);
    // Paragraph 0 is checked as well, because a commit that ignored the index would land there.
    EXPECT_EQ(str(v->wrapper()->paragraph(2).text), "X");
    EXPECT_EQ(str(v->wrapper()->paragraph(0).text), "Zero");
    EXPECT_EQ(CRenameProbe::journal, (std::vector<std::string>{"shown", "hidden", "text", "paragraph 2"}));

    // A single-click field writes paragraph 0 whatever index the read-out reports.
    Window f(field("a", "alpha", "is-editbox-on-singleclick=\"true\"") + kProbe, 1.0);
    ASSERT_TRUE(f.win) << f.loadError;
    auto* a = f.as("a");
    // The commit event is sent by hand with no box open. Index 3 lies outside the field's single
    // paragraph, and "beta" must still arrive in paragraph 0.
    CAttrMap args;
    args["text"].setText(CString("beta"));
    args["paragraph-index"].setInt(3);
    ASSERT_EQ(a->runEvent(CString("editbox-text-changed"), args), nullptr);
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "beta");
    // The commit also sets the suppression flag for click editing.
    EXPECT_TRUE(a->clickEditSuppressed);
}

// The counterpart of the commit on blur: a new choice in the list throws the edit away.
TEST_F(EditBoxTest, ChoosingAnotherItemClosesTheBoxAndDropsTheText)
{
    Window w(list(""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    v->wrapper()->selectParagraph(1);
    ASSERT_EQ(v->checkCanRename(-1, true), nullptr);
    settle(w);
    ASSERT_TRUE(readout(v));
    ASSERT_EQ(key(w, 'q'), nullptr);
    // The click goes to the list while the box over item 1 still holds the typed q. Afterwards
    // item 3 is selected and item 1 still reads "One".
    ASSERT_EQ(click(v, 3, false), nullptr);
    settle(w);
    EXPECT_EQ(box(v), nullptr);
    EXPECT_EQ(v->wrapper()->selectedParagraph, 3);
    EXPECT_EQ(str(v->wrapper()->paragraph(1).text), "One");
}

struct AttrCase
{
    const char* name;
    const char* attrs;
    // The window's scale, which separates pixels from units in the offsets.
    double scale;
    // Attribute names of the box and the text each must read as.
    std::vector<std::pair<std::string, std::string>> expected;
};

class BoxAttrsTest : public EditBoxTest, public testing::WithParamInterface<AttrCase>
{
};

// The full box fills the view, so its outer border is empty, and the keyboard tag falls back to
// the standard one. In the compact row "inherit" resolves to the view's own "left", while "middle"
// replaces the view's "top". The border comes from the inner border, L4, and from the paragraph's
// start, T = 76 px / 2 = 38.
const AttrCase kAttrCases[] = {
    {"full",
     "is-editbox-full=\"true\" editbox-placement=\"full\"",
     1.0,
     {{"width", "100%"},
      {"height", "100%"},
      {"outer-border", ""},
      {"virtual-keyboard-tag", "ui:virtual-keyboard"},
      {"text-alignment", ""}}},
    // Paragraph 2 starts 76 px down (two 19-unit lines of micro.fnt) at scale 2 (checked below): T is in
    // units.
    {"compact",
     "inner-border=\"4\" editbox-text-alignment=\"inherit\" editbox-text-alignment-v=\"middle\" "
     "value-list-manual-tag=\"tabs-tag\" virtual-keyboard-tag=\"kb\" accept-chars=\"0-9\" "
     "max-paragraph-length=\"12\" tab-group=\"t\" "
     "editbox-placement=\"overlay\" editbox-readout-placement=\"inside\"",
     2.0,
     {{"width", "compact"},
      {"height", "compact"},
      {"outer-border", "L4.0000 T38.0000"},
      {"text-alignment", "left"},
      {"text-alignment-v", "middle"},
      {"virtual-keyboard-tag", "kb"},
      {"accept-chars", "0-9"},
      {"max-paragraph-length", "12"},
      {"tab-group", "t"},
      {"placement", "overlay"},
      {"placement-match", "ui.root.v"},
      {"readout-placement", "inside"},
      {"readout-placement-match", "ui.root.v"},
      {"temp-editbox-owner", "ui.root.v"},
      {"paragraph-index", "2"},
      {"title", "Two"}}},
};

TEST_P(BoxAttrsTest, TheBoxIsMadeWithTheViewsSettings)
{
    const AttrCase& c = GetParam();
    Window w(list(c.attrs), c.scale);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    v->wrapper()->selectParagraph(2);
    ASSERT_EQ(v->checkCanRename(-1, false), nullptr);
    settle(w);
    CObject* b = box(v);
    ASSERT_TRUE(b) << c.name;
    // Pins the pixel value that the expected T38 is derived from, so a change in the font's line
    // height fails here and not as a puzzling border string.
    if (c.scale == 2.0)
        ASSERT_EQ(v->wrapper()->paragraph(2).startY, 76.0);
    // Above the view, whatever its place in the tree.
    EXPECT_EQ(b->getAttrInt("z-index"), v->zIndex() + 10000);
    for (const auto& [name, value] : c.expected)
        EXPECT_EQ(str(b->getAttrString(name.c_str())), value) << c.name << ": " << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxAttrsTest, testing::ValuesIn(kAttrCases));

// Asking to rename succeeds, because the box is made later, during layout. The error therefore
// comes out of layout(), and settle() can't be used since it expects none.
TEST_F(EditBoxTest, AMissingTemplateFailsAndLeavesNoBox)
{
    Window w("<ui:textview _name=\"a\" font-name=\"shared::font.micro\" title=\"alpha\" "
             "is-read-only=\"true\" editbox-popup-tag=\"nowhere\" width=\"60\" height=\"16\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    ASSERT_EQ(a->checkCanRename(0, false), nullptr);
    EXPECT_NE(w.layout().find("Run-time template 'nowhere' does not exist."), std::string::npos);
    EXPECT_EQ(box(a), nullptr);
    // The failed attempt must not leave a name behind, or the view would count as being edited.
    EXPECT_TRUE(a->editBoxName().isEmpty());
}

struct CanRenameCase
{
    // Where the view sends its question. The last row names an object that doesn't exist.
    const char* target;
    bool allow;
    std::vector<std::string> journal;
    bool opens;
};

class CanRenameTest : public EditBoxTest, public testing::WithParamInterface<CanRenameCase>
{
};

// An allowed request gives "asked" and then "shown", a refused one stops after "asked". With an
// unknown target nobody is asked, no box opens, and the click itself still succeeds.
const CanRenameCase kCanRenameCases[] = {
    {"^.probe", true, {"asked", "shown"}, true},
    {"^.probe", false, {"asked"}, false},
    {"^.nobody", true, {}, false},
};

TEST_P(CanRenameTest, TheTargetDecides)
{
    const CanRenameCase& c = GetParam();
    Window w(field("a", "alpha",
                   std::string("is-editbox-on-dblclick=\"true\" editbox-can-rename-event=\"can-rename\" "
                               "editbox-can-rename-target=\"") +
                       c.target + "\"") +
                 kProbe,
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    listen(a, w);
    // Both values have to be in place before the click, since the probe reads them when the
    // question reaches it.
    CRenameProbe::view = a;
    CRenameProbe::allow = c.allow;
    ASSERT_EQ(click(a, 0, true), nullptr);
    settle(w);
    EXPECT_EQ(box(a) != nullptr, c.opens);
    EXPECT_EQ(CRenameProbe::journal, c.journal);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanRenameTest, testing::ValuesIn(kCanRenameCases));

TEST_F(EditBoxTest, TabFromAReadOutOpensTheNextFieldsBox)
{
    // The shared group links the two fields, and the switch makes each of them editable through a
    // box.
    const std::string g = "tab-group=\"g\" is-editbox-on-singleclick=\"true\"";
    Window w(field("a", "alpha", g) + field("b", "beta", g) + kProbe, 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* b = w.as("b");
    ASSERT_EQ(a->checkCanRename(0, true), nullptr);
    settle(w);
    ASSERT_TRUE(readout(a));
    ASSERT_EQ(key(w, 'q'), nullptr);
    // Tab is pressed while the read-out of the first field has the focus, so the step through the
    // group must start from its owner. The second field answers by opening a box of its own.
    ASSERT_EQ(key(w, 0xE005), nullptr);
    settle(w);
    // The first read-out lost the focus to the second: its text is kept.
    EXPECT_EQ(box(a), nullptr);
    EXPECT_EQ(str(a->wrapper()->paragraph(0).text), "q");
    CTextView* r = readout(b);
    ASSERT_TRUE(r);
    // The focus ends in the second read-out, not in the field that was tabbed to.
    EXPECT_EQ(w.e.shared->getKeyFocusView(), r);
}

// The delay runs on the window's render ticks.
void wait(Window& w, double seconds)
{
    w.e.advance(seconds);
    EXPECT_EQ(w.win->sendEvent(CString("render"), false), nullptr);
}

// The delay is 0.5 s. The second click starts it and the third, at 0.3 s, restarts it. At 0.6 s
// only 0.3 s of the new delay have passed, so no box may open; at 0.9 s it is 0.6 s and the delay
// has run out.
TEST_F(EditBoxTest, AClickOnTheSelectedItemRenamesAfterTheDelayAndAgainRestartsIt)
{
    Window w(list("is-editbox-on-click=\"true\" paragraph-click-edit-delay=\"0.5\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_EQ(click(v, 1, false), nullptr);
    // Choosing an item is no click on the selected one.
    EXPECT_EQ(v->clickEditTimer(), nullptr);
    ASSERT_EQ(click(v, 1, false), nullptr);
    ASSERT_TRUE(v->clickEditTimer());
    wait(w, 0.3);
    ASSERT_EQ(click(v, 1, false), nullptr);
    wait(w, 0.3);
    settle(w);
    EXPECT_EQ(box(v), nullptr);
    wait(w, 0.3);
    // The delay is over as soon as the tick has fired, though the box appears with the next
    // layout.
    EXPECT_EQ(v->clickEditTimer(), nullptr);
    settle(w);
    ASSERT_TRUE(readout(v));
    EXPECT_EQ(v->editedParagraph(), 1);
    // The timer object made for the delay must be gone from the view's children too.
    EXPECT_EQ(v->findChild(CString("editbox-timer")), nullptr);
}

TEST_F(EditBoxTest, ADoubleClickCancelsTheDelay)
{
    Window w(list("is-editbox-on-click=\"true\" paragraph-click-edit-delay=\"0.5\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // Selected beforehand, so the very first click already counts as one on the selected item and
    // starts the delay.
    v->wrapper()->selectParagraph(1);
    ASSERT_EQ(click(v, 1, false), nullptr);
    ASSERT_TRUE(v->clickEditTimer());
    ASSERT_EQ(click(v, 1, true), nullptr);
    EXPECT_EQ(v->clickEditTimer(), nullptr);
    EXPECT_EQ(v->findChild(CString("editbox-timer")), nullptr);
    // Twice the delay, so a timer that had survived the double click would have fired by now.
    wait(w, 1.0);
    settle(w);
    EXPECT_EQ(box(v), nullptr);
    // The double click's suppression is spent: the next click starts the delay.
    ASSERT_EQ(click(v, 1, false), nullptr);
    EXPECT_TRUE(v->clickEditTimer());
}

} // namespace
