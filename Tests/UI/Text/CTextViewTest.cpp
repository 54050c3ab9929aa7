// The text view in a headless window with the built fonts: its text sources
// (value lists, dynamic lists, titles, the empty-list text), tab groups, init
// errors, the automatic height, compact sizes, scroll ratios, revealing a
// paragraph, the wheel, and the pixels against a painter of the test.
#include "TextViewTestSupport.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CImageSetObject.h"

using namespace zun;
using namespace textviewtest;

namespace
{

// The attribute text and the children are pasted in unchanged, so callers pass ready quoted
// attributes and finished child elements. A font name is part of the element already; a test that
// needs a view without one has to write the element itself.
std::string view(const std::string& name, const std::string& attrs, const std::string& children = "")
{
    return "<ui:textview _name=\"" + name + "\" font-name=\"shared::font.micro\" " + attrs + ">" + children +
           "</ui:textview>";
}

// Each item becomes one paragraph element of a named value list. Items are not escaped, so a
// quote, an ampersand or an angle bracket in one would break the markup. An empty vector gives a
// list element without children, which is how the tests get an empty list.
std::string listOf(const std::string& name, const std::vector<std::string>& items)
{
    std::string body = "<ui:value-list-manual _name=\"" + name + "\">";
    for (const std::string& i : items)
        body += "<ui:textview-p content=\"" + i + "\"/>";
    return body + "</ui:value-list-manual>";
}

// Returns the raw text of each paragraph, so tags such as [BR] and the [N/A] prefix are part of
// what the tests compare. The display text without such a prefix is in the paragraph's text field.
std::vector<std::string> paragraphs(CTextView& v)
{
    std::vector<std::string> out;
    for (int i = 0; i < v.wrapper()->paragraphCountNoUpdate(); ++i)
        out.push_back(str(v.wrapper()->paragraph(i).rawText));
    return out;
}

// Rounds to the nearest whole number with halves going away from zero: 2.5 gives 3 and -2.5 gives
// -3. A plain floor(x + 0.5) would turn -2.5 into -2, so the negative side is mirrored.
double rha(double x)
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// \name Text sources

struct SourceCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and use just
    // letters, digits and underscores.
    const char* name;
    const char* attrs;
    std::vector<std::string> items;
    std::vector<std::string> shown;
    // Expected value of "is-disabled"; the same number also decides whether hasNoItems() has to be
    // true.
    int disabled;
};

// Two cases end in one empty paragraph but differ in state. Index 5 in a list of three items
// leaves the view enabled, because the list has items, while an empty list also disables the view.
// With the separator "|", "a|b|c" is cut at its second bar to "a|b", and "plain" has no bar and
// stays whole.
const SourceCase kSourceCases[] = {
    {"SingleValueAbsentShowsTheFirst", "", {"one", "two", "three"}, {"one"}, 0},
    {"SingleValueMinusOneShowsAll",
     "text-source-single-value=\"-1\"",
     {"one", "two", "three"},
     {"one", "two", "three"},
     0},
    {"SingleValuePastTheEndShowsOneEmpty",
     "text-source-single-value=\"5\"",
     {"one", "two", "three"},
     {""},
     0},
    {"EmptyListShowsTheNoItemsTitle",
     "text-source-single-value=\"-1\" no-items-title=\"Nothing\"",
     {},
     {"Nothing"},
     1},
    {"EmptyListWithoutTitleShowsAnEmptyParagraph", "text-source-single-value=\"-1\"", {}, {""}, 1},
    {"SeparatorCutsBeforeItsLastOccurrence",
     "text-source-single-value=\"-1\" separator-char=\"|\"",
     {"a|b|c", "plain"},
     {"a|b", "plain"},
     0},
};

class TextSources : public TextViewTest, public testing::WithParamInterface<SourceCase>
{
};

TEST_P(TextSources, ShowTheListItems)
{
    const SourceCase& c = GetParam();
    // The common attributes end in a space so that those of the case can follow directly. A case
    // that gives no single value leaves the attribute out altogether, which is not the same as -1:
    // absent shows the first item, -1 shows the whole list.
    Window w(listOf("list", c.items) +
                 view("v", std::string("text-source=\"^list\" width=\"100\" height=\"60\" ") + c.attrs),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(paragraphs(*v), c.shown);
    EXPECT_EQ(v->getAttrInt("is-disabled"), c.disabled);
    EXPECT_EQ(v->hasNoItems(), c.disabled == 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextSources, testing::ValuesIn(kSourceCases),
                         [](const testing::TestParamInfo<SourceCase>& i)
                         { return std::string(i.param.name); });

TEST_F(TextViewTest, ItemsArrivingLaterReplaceTheNoItemsTitleAndEnableTheView)
{
    Window w(listOf("list", {}) + view("v", "text-source=\"^list\" text-source-single-value=\"-1\" "
                                            "no-items-title=\"None\" width=\"100\" height=\"60\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    auto* list = w.as<CValueList>("list");
    ASSERT_TRUE(v && list);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"None"});
    w.e.add(w.root, "test:tv-notice-counter", "n");
    auto* n = w.as<CNoticeCounter>("n");
    // Listening starts after the view has loaded its first text, so the count of 1 at the end
    // belongs to the setValues call alone.
    n->listenObject(v->getFullName(), CString("text-source-updated"), CString("on-source"));
    CObjArray<CString> values;
    values.add("x");
    values.add("y");
    // "values-changed" reaches the view as "text-source-update".
    ASSERT_EQ(list->setValues(values), nullptr);
    EXPECT_EQ(paragraphs(*v), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(v->getAttrInt("is-disabled"), 0);
    EXPECT_FALSE(v->hasNoItems());
    EXPECT_EQ(n->sources, 1);
}

TEST_F(TextViewTest, UnchangedParagraphsKeepTheirLayout)
{
    Window w(
        listOf("list", {"a", "b", "c"}) +
            view("v", "text-source=\"^list\" text-source-single-value=\"-1\" width=\"100\" height=\"60\""),
        1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    auto* list = w.as<CValueList>("list");
    v->wrapper()->update();
    // The address of the first line serves as the mark of an unchanged layout. The update before
    // it is needed so that the lines exist. The new list keeps "a", changes "b" to "B" and drops
    // "c", so paragraph 0 is the one whose line must still be the same object.
    const CTextWrapper::CLine* kept = &v->wrapper()->paragraph(0).lines[0];
    CObjArray<CString> values;
    values.add("a");
    values.add("B");
    ASSERT_EQ(list->setValues(values), nullptr);
    EXPECT_EQ(paragraphs(*v), (std::vector<std::string>{"a", "B"}));
    // The layout is brought up to date again before the comparison; without this step the old line
    // could still be there merely because no new layout had been made yet.
    v->wrapper()->update();
    EXPECT_EQ(&v->wrapper()->paragraph(0).lines[0], kept);
}

TEST_F(TextViewTest, FlaggedDynamicListItemsAreDisabledAndDrawnAtTheirOpacity)
{
    Window w("<test:tv-dynlist _name=\"dyn\"/>", 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* dyn = w.as<CTestDynList>("dyn");
    // The parts after ";" are cut off by the view's separator, so "Kick;1" shows as "Kick". The
    // image item has no separator and passes through whole.
    dyn->items = {"Kick;1", "[IMG=is.button#HR:Action]", "Snare;2", "Hat;3"};
    dyn->flagged = {2};
    dyn->selected = 3;
    // The view is added after the list has its items, flags and selection, so its first text is
    // already built from them. Flagged item 2 gets the [N/A] prefix in the raw text and is
    // disabled, and selected item 3 becomes the marked paragraph.
    w.e.add(w.root, "ui:textview", "v",
            {{"font-name", "shared::font.micro"},
             {"text-source", "^dyn"},
             {"dynamic-list-parent-id", "-1"},
             {"separator-char", ";"},
             {"disabled-paragraph-opacity", "0.4"},
             {"width", "100"},
             {"height", "60"}});
    ASSERT_EQ(w.layout(), "");
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(paragraphs(*v),
              (std::vector<std::string>{"Kick", "[IMG=is.button#HR:Action]", "[N/A]Snare", "Hat"}));
    EXPECT_FALSE(v->wrapper()->paragraph(0).disabled);
    EXPECT_TRUE(v->wrapper()->paragraph(2).disabled);
    EXPECT_EQ(str(v->wrapper()->paragraph(2).text), "Snare");
    EXPECT_EQ(v->wrapper()->markedParagraph(), 3);
    EXPECT_DOUBLE_EQ(v->disabledOpacity(), 0.4);
    // The flag clears: the paragraph is enabled again with the same display text.
    dyn->flagged = {};
    // The view learns of the cleared flag through this notice. The display text is "Snare" before
    // and after, so a comparison of display texts would find no change; the raw text loses its
    // prefix and the paragraph must be enabled again.
    ASSERT_EQ(dyn->notifyListUpdated(), nullptr);
    EXPECT_FALSE(v->wrapper()->paragraph(2).disabled);
    EXPECT_EQ(str(v->wrapper()->paragraph(2).rawText), "Snare");
}

TEST_F(TextViewTest, ATitleBeatsTheTextSourceAndIsSentOnce)
{
    Window w(listOf("list", {"one", "two"}) + "<test:tv-notice-counter _name=\"n\"/>" +
                 view("v", "text-source=\"^list\" title=\"Head\" width=\"100\" height=\"60\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    auto* n = w.as<CNoticeCounter>("n");
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"Head"});
    // The listener is attached after loading, so setting "Head" is not counted. Of the two
    // identical calls that follow, the first changes the title and sends the notice, and the
    // second finds the same text and sends none.
    n->listenObject(v->getFullName(), CString("title-changed"), CString("on-title"));
    ASSERT_EQ(v->setAttr(CString("title"), CString("New"), true), nullptr);
    ASSERT_EQ(v->setAttr(CString("title"), CString("New"), true), nullptr);
    EXPECT_EQ(n->titles, 1);
    n->listenObject(v->getFullName(), CString("text-changed"), CString("on-text"));
    ASSERT_EQ(v->notifyTextChanged(), nullptr);
    EXPECT_EQ(n->texts, 1);
    // With key focus and without "do-update-when-focused" a title is ignored.
    v->hasKeyFocus = 1;
    ASSERT_EQ(v->setAttr(CString("title"), CString("Other"), true), nullptr);
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{"New"});
}

TEST_F(TextViewTest, DocumentParagraphsFillAViewWithoutSource)
{
    Window w(view("v", "width=\"100\" height=\"60\"",
                  "<ui:textview-p content=\"First\"/><ui:textview-br/><ui:textview-p content=\"Second\"/>"),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    // Three child elements give two paragraphs: the break makes no paragraph of its own but turns
    // into a [BR] tag at the start of the next one.
    EXPECT_EQ(paragraphs(*w.as("v")), (std::vector<std::string>{"First", "[BR]Second"}));
}

// A console that keeps the log lines for a test. It installs itself when constructed and sets the
// log console to null when destroyed, without bringing back an earlier one, so its scope has to
// enclose the calls whose output is wanted and two of them must not overlap.
class CLogLines : public CConsole
{
public:
    CLogLines() { setLogConsole(this); }
    ~CLogLines() override { setLogConsole(nullptr); }
    // Kept lines survive a clear, so the indices a test works out from the start of the log stay
    // valid.
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST_F(TextViewTest, DumpTreeListsTheLayoutInTheViewsBlock)
{
    Window w(view("v", "width=\"100\" height=\"60\"",
                  "<ui:textview-p content=\"First\"/><ui:textview-p content=\"Second\"/>"),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // The expected lines are taken from the wrapper directly, and more than two are demanded so
    // that the loop further down cannot pass on an almost empty layout.
    CObjArray<CString> layout;
    v->wrapper()->dumpLayout(layout);
    ASSERT_GT(layout.count(), 2);
    // Created after the window has loaded, so the first kept line is the first line of the dump.
    CLogLines log;
    ASSERT_EQ(v->dumpTree(nullptr, 0, nullptr), nullptr);
    // The layout lines come right after the node's own line, indented.
    ASSERT_GT(log.lines.size(), size_t(layout.count()));
    for (int i = 0; i < layout.count(); ++i)
    {
        const std::string& line = log.lines[size_t(i) + 1];
        EXPECT_NE(line.find(str(layout[i])), std::string::npos) << line;
    }
}

// \name Tab groups, fonts and init errors

TEST_F(TextViewTest, TabGroupListIsMadeUnderTheRootAndLeftOnDetach)
{
    Window w(
        view("a", "tab-group=\"a.b#c\" value-list-manual-tag=\"tabs-tag\" width=\"50\" height=\"20\"") +
            view("b", "tab-group=\"a.b#c\" value-list-manual-tag=\"tabs-tag\" width=\"50\" height=\"20\""),
        1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* a = w.as("a");
    auto* b = w.as("b");
    // The characters "." and "#" of the group name are each replaced by "--" in the object name,
    // so "a.b#c" becomes "a--b--c" behind a fixed prefix. Both views give the same group and
    // therefore share one list.
    EXPECT_EQ(str(a->tabGroupListName()), ".tab-group-value-list-a--b--c");
    auto* list = dynamic_cast<CValueList*>(w.root->findObject(CString(".tab-group-value-list-a--b--c")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(str(list->values()[0]), str(a->getFullName()));
    EXPECT_EQ(str(list->values()[1]), str(b->getFullName()));
    // Leaving the tree takes the view out of the group list at once, while the object itself still
    // exists. It is released by hand at the end, after the last check, and the pointer must not be
    // used from then on.
    a->detachFromParent();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(str(list->values()[0]), str(b->getFullName()));
    a->release();
}

TEST_F(TextViewTest, MaxItemCountSetsTheMaxTextHeight)
{
    // Made in the running window, so that its init sees the window's scale.
    Window w("", 2.0);
    ASSERT_TRUE(w.win) << w.loadError;
    w.e.add(w.root, "ui:textview", "v",
            {{"font-name", "shared::font.micro"},
             {"max-item-count", "4"},
             {"paragraph-spacing", "3"},
             {"width", "50"},
             {"height", "20"}});
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    const double a = v->wrapper()->ascent(), d = v->wrapper()->descent();
    ASSERT_GT(a + d, 0.0);
    // A maximum of 4 items allows for five lines and the four gaps between them. Ascent, descent
    // and spacing are summed in pixels and divided by the scale 2. With a line of 10 pixels that
    // would be (50 + 12) / 2 = 31.
    EXPECT_DOUBLE_EQ(v->getAttrDouble("max-text-height"), (5 * (a + d) + 4 * 3) / 2.0);
}

struct InitErrorCase
{
    const char* name;
    // Set on the view before its init, after the width and height that each case shares. No font
    // name is added for a case that leaves it out.
    std::vector<std::pair<std::string, std::string>> attrs;
    // A part of the expected error text, found by substring search, so a case can name just the
    // words that tell its error apart.
    const char* error;
};

const InitErrorCase kInitErrors[] = {
    {"TabGroupTemplateNotAList",
     {{"tab-group", "g"}, {"value-list-manual-tag", "not-a-list-tag"}},
     "Unable to create tab group value list"},
    {"TabGroupWithoutTemplate", {{"tab-group", "g"}}, "template"},
    {"RemovableWithoutImageSet", {{"is-paragraph-removable", "true"}}, "Image set not found"},
    {"RemovableWithMissingImageSet",
     {{"is-paragraph-removable", "true"}, {"remove-paragraph-image-set", "shared::is.none"}},
     "non-existent object"},
    {"EmptyFontName", {{"font-name", ""}}, "Attribute 'font-name' is empty"},
    {"UnknownFont", {{"font-name", "shared::font.none"}}, "Font 'shared::font.none' not found."},
};

class TextViewInitErrors : public TextViewTest, public testing::WithParamInterface<InitErrorCase>
{
};

// The error is reported, and a view whose init stopped early still takes its
// setters, events and a frame (run under AddressSanitizer).
TEST_P(TextViewInitErrors, AreReportedAndLeaveAWorkingView)
{
    const InitErrorCase& c = GetParam();
    Window w("", 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    CObject* child = nullptr;
    // The view is built step by step instead of from markup, so that the attributes are in place
    // before init runs and the error can be caught here. Markup with a failing view would end in a
    // load error of the window.
    ASSERT_EQ(w.root->addChild(child, CString("ui:textview"), CString("v"), false), nullptr);
    const std::vector<std::pair<const char*, const char*>> attrs = {{"width", "80"}, {"height", "40"}};
    for (auto [n, value] : attrs)
        ASSERT_EQ(child->setAttr(CString(n), CString(value), false), nullptr);
    for (const auto& [n, value] : c.attrs)
        ASSERT_EQ(child->setAttr(CString(n.c_str()), CString(value.c_str()), false), nullptr);
    CError* e = child->init();
    // The error may come from either stage. When init fails, initAttrs is not run, so the setters,
    // the event and the drawing below meet a view that stopped at the first stage.
    if (!e)
        e = child->initAttrs();
    CString text;
    ASSERT_TRUE(takeErrorText(e, text, true));
    EXPECT_NE(str(text).find(c.error), std::string::npos) << str(text);
    auto* v = dynamic_cast<CTextView*>(child);
    ASSERT_TRUE(v && v->wrapper());
    EXPECT_EQ(v->setAttr(CString("title"), CString("After"), true), nullptr);
    EXPECT_EQ(v->setAttr(CString("text-alignment"), CString("left"), true), nullptr);
    EXPECT_EQ(v->setAttr(CString("paragraph-select-color"), CString("/Select"), true), nullptr);
    EXPECT_EQ(v->runEvent(CString("text-source-update")), nullptr);
    // The title was set to "After" before the event, yet one empty paragraph is expected: the
    // source update replaces the text, and this view has no source to take a new one from.
    EXPECT_EQ(paragraphs(*v), std::vector<std::string>{""});
    // Preparing and painting follow the setters on purpose, since drawing is where a font or an
    // image set left unset by the failed init would be used.
    v->prepareDraw();
    w.paintAll();
}

INSTANTIATE_TEST_SUITE_P(Cases, TextViewInitErrors, testing::ValuesIn(kInitErrors),
                         [](const testing::TestParamInfo<InitErrorCase>& i)
                         { return std::string(i.param.name); });

TEST_F(TextViewTest, AlignmentTextsMapToTheWrapper)
{
    Window w(view("v", "width=\"80\" height=\"40\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // The names are matched with their case: "Left" is expected to give 0, not the 1 of "left". 0
    // is also the value for "center".
    const std::pair<const char*, uint32_t> cases[] = {
        {"left", 1}, {"right", 2}, {"justify", 3}, {"center", 0}, {"Left", 0}};
    for (const auto& [text, want] : cases)
    {
        ASSERT_EQ(v->setAttr(CString("text-alignment"), CString(text), true), nullptr);
        EXPECT_EQ(v->wrapper()->alignment(), want) << text;
    }
}

// \name Geometry

// Two paragraphs whose spacing makes the text height exactly the target.
void setTextHeight(CTextView& v, double target)
{
    // ASSERT needs a function returning void and leaves just this helper when it fails, so the
    // calling test carries on and records further failures. The view must hold two paragraphs of
    // one line each, with equal line heights.
    CTextWrapper& w = *v.wrapper();
    w.update();
    const double line = w.paragraph(0).lines[0].fullHeight;
    // Two lines and the single gap between them make up the height. With a line of 10 and a target
    // of 50 the spacing becomes 30, and 10 + 30 + 10 gives 50. The first update supplies the line
    // height, the second applies the new spacing.
    ASSERT_EQ(v.setAttrDouble(CString("paragraph-spacing"), target - 2 * line, true), nullptr);
    w.update();
    ASSERT_NEAR(w.textHeightNoUpdate(), target, 1e-9);
}

TEST_F(TextViewTest, AutomaticHeightFollowsTheTextUpToTheMaximum)
{
    Window w(view("v", "max-text-height=\"100\" text-alignment-v=\"top\" width=\"80\" height=\"40\"",
                  "<ui:textview-p content=\"a\"/><ui:textview-p content=\"b\"/>"),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // The height is the text height plus 0.3. A text of 107.9 is over the maximum of 100 and is
    // still followed to 108.2, while 120 is held at 100, so the limit takes effect somewhere
    // between the two. The last step also shows that the view leaves the limit again when the text
    // shrinks.
    const std::pair<double, double> steps[] = {{50.0, 50.3}, {120.0, 100.0}, {107.9, 108.2}};
    for (const auto& [text, height] : steps)
    {
        setTextHeight(*v, text);
        // The automatic height is worked out while the view area is handled, so the handler is
        // called by hand with the present areas after each change of the text height.
        ASSERT_EQ(v->handleViewAreaUpdate(v->viewArea()->totalArea(), v->viewArea()->clipArea()), nullptr);
        EXPECT_NEAR(v->getAttrDouble("height"), height, 1e-9) << text;
    }
}

class CompactScales : public TextViewTest, public testing::WithParamInterface<double>
{
};

TEST_P(CompactScales, EditableTextIsTwoPixelsWiderThanReadOnly)
{
    const double s = GetParam();
    Window w(view("e", "title=\"Gain 12\" width=\"80\" height=\"40\"") +
                 view("r", "title=\"Gain 12\" is-read-only=\"true\" width=\"80\" height=\"40\""),
             s);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* e = w.as("e");
    auto* r = w.as("r");
    double tw = 0, th = 0;
    r->wrapper()->getTextSize(tw, th);
    // The wrapper measures in pixels and the attributes are in unscaled units, hence the division
    // by the scale.
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-width"), tw / s);
    // The extra 2 are pixels added before the division, so they make 2 units at scale 1 and 1 unit
    // at scale 2.
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-width"), (tw + 2.0) / s);
    // The height is rounded up to a whole pixel before the division, unlike the width: 10.3 pixels
    // at scale 2 become 11 / 2 = 5.5.
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-height"), std::ceil(th) / s);
}

INSTANTIATE_TEST_SUITE_P(Scales, CompactScales, testing::Values(1.0, 2.0));

TEST_F(TextViewTest, AVisibleFractionAbove099CountsAsAll)
{
    // The window is made 300 high so that the view's 199 are not clipped, which is checked below.
    // 199 of 200 is a fraction of 0.995, above the limit of 0.99, so the ratio becomes 1.
    Window w(view("v", "is-scrollable=\"true\" text-alignment-v=\"top\" width=\"80\" height=\"199\"",
                  "<ui:textview-p content=\"a\"/><ui:textview-p content=\"b\"/>"),
             1.0, 200, 300);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    setTextHeight(*v, 200.0);
    ASSERT_NEAR(v->viewArea()->clipArea().height, 199.0, 1e-9);
    // A view that shows its whole text has nothing to scroll, so the offset left at 0.5 has to
    // return to 0 together with the new ratio.
    ASSERT_EQ(v->setAttrDouble(CString("offset-y"), 0.5, true), nullptr);
    ASSERT_EQ(v->updateScrollRatios(), nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-y"), 1.0);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), 0.0);
    // A text twice the view's height shows half of it.
    setTextHeight(*v, 398.0);
    ASSERT_EQ(v->updateScrollRatios(), nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-y"), 0.5);
}

TEST_F(TextViewTest, RevealingAParagraphPastTheEndScrollsToTheEnd)
{
    Window w(
        view("v", "is-scrollable=\"true\" text-alignment-v=\"top\" width=\"80\" height=\"100\"",
             "<ui:textview-p content=\"a\"/><ui:textview-p content=\"b\"/><ui:textview-p content=\"c\"/>"),
        1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    // The ratio is set by hand instead of being derived from the short text. It fixes the largest
    // offset at 1 - 0.25 = 0.75, the value expected for a paragraph past the end.
    ASSERT_EQ(v->setAttrDouble(CString("ratio-y"), 0.25, true), nullptr);
    ASSERT_EQ(v->setAttrDouble(CString("offset-y"), 0.1, true), nullptr);
    // Mode 1 leaves a paragraph that starts at the top alone.
    v->setRevealParagraph(0, 0.0);
    ASSERT_EQ(v->revealParagraph(1.0), nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), 0.1);
    // The text has three paragraphs, so index 5 names none of them; it counts as past the end and
    // is not an error.
    v->setRevealParagraph(5, 0.0);
    ASSERT_EQ(v->revealParagraph(0.0), nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), 0.75);
    // Paragraph 2 is centred: its middle over the clip's middle, over the text height.
    v->setRevealParagraph(2, 0.0);
    ASSERT_EQ(v->revealParagraph(0.0), nullptr);
    const CTextWrapper& t = *v->wrapper();
    const double top = t.paragraph(2).startY;
    // The offset is a fraction of the text height, kept between 0 and the largest offset. The
    // calculation starts from the paragraph's upper edge: with an edge at 30, a clip of 100 and a
    // text of 45 the value is (30 - 50) / 45, which is negative and becomes 0.
    const double want =
        std::clamp((top - v->viewArea()->clipArea().height / 2) / t.textHeightNoUpdate(), 0.0, 0.75);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), want);
}

TEST_F(TextViewTest, RevealingWithoutTextHeightDoesNothing)
{
    // Written out because view() would add a font name. The offset is a fraction of the text
    // height, so with no height there is nothing to divide by and the 0.2 set before must remain.
    Window w("<ui:textview _name=\"v\" is-scrollable=\"true\" width=\"80\" height=\"100\"/>", 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_EQ(v->setAttrDouble(CString("offset-y"), 0.2, true), nullptr);
    v->setRevealParagraph(0, 0.0);
    ASSERT_EQ(v->revealParagraph(0.0), nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), 0.2);
}

TEST_F(TextViewTest, AWheelReleasesTheKeyFocusWithoutAScroller)
{
    Window w(view("v", "title=\"x\" width=\"80\" height=\"40\" is-focusable=\"1\""), 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_EQ(w.e.shared->setKeyFocus(v, false), nullptr);
    // Confirms that the view really holds the focus first; otherwise the null after the wheel
    // event would prove nothing.
    ASSERT_EQ(w.e.shared->getKeyFocusView(), v);
    w.win->setFocusLossGuardTime(1e9);
    w.e.advance(0.5);
    w.paintAll();
    CAttrMap args;
    args["delta"].setInt(-1);
    ASSERT_EQ(v->runEvent(CString("mouse-wheel"), args), nullptr);
    EXPECT_EQ(w.e.shared->getKeyFocusView(), nullptr);
}

// \name Drawing

// Paints the text the way the view should: backgrounds, then every glyph layer
// at the wrapper's element positions in the slot colours, through the window's
// own blit records.
struct TextPainter
{
    Window& w;
    CTextView& v;
    CLinearBitmapDC bitmap;

    // Starts from a bitmap of the window's pixel size filled with the root colour. Drawing adds to
    // that bitmap, so each expected picture needs a new painter. EXPECT is used because ASSERT
    // cannot return from a constructor.
    TextPainter(Window& w, CTextView& v)
        : w(w)
        , v(v)
    {
        EXPECT_EQ(bitmap.setSize(uint32_t(w.pixelW), uint32_t(w.pixelH), true), nullptr);
        bitmap.scale = w.scale;
        bitmap.areaWidth = w.pixelW;
        bitmap.areaHeight = w.pixelH;
        fill(CRectI{0, 0, w.pixelW, w.pixelH}, "root");
    }
    // The result is dereferenced at once by fill and text, so the palette has to exist and contain
    // the given name.
    CColor* colour(const char* name)
    {
        auto* p = dynamic_cast<CTextPalette*>(w.e.ui->findObject(".palette"));
        return p->getColor(CString(name), 0.0);
    }
    CRectI viewRect() const
    {
        const CPixelRect r = toPixelRect(v.viewArea()->totalArea());
        return CRectI{r.x, r.y, r.width, r.height};
    }
    void fill(const CRectI& r, const char* name) { bitmap.fillRect(r, *colour(name), 255, 1.0); }
    // To be called before text, because it fills over whatever is already there. The paragraph's
    // rectangle is turned into pixels with the view's origin included and then cut to the view: in
    // a view ending at 106, a paragraph from 100 to 112 is filled for 6 rows.
    void paragraphBackground(int32_t p, const char* name)
    {
        const CTextWrapper::CParagraph& para = v.wrapper()->paragraph(p);
        const CPixelRect total = toPixelRect(v.viewArea()->totalArea());
        const CAreaRect a = v.viewArea()->totalArea();
        const CPixelRect r = toPixelRect(CAreaRect{a.x, a.y + para.startY, a.width, para.height});
        CRectI rect{r.x, r.y, r.width, r.height};
        // The right and bottom edges are taken before x and y are moved. Computed afterwards, they
        // would shift along with the clipped left or top edge and the fill would reach too far.
        const int32_t right = std::min(rect.x + rect.width, total.x + total.width);
        const int32_t bottom = std::min(rect.y + rect.height, total.y + total.height);
        rect.x = std::max(rect.x, total.x);
        rect.y = std::max(rect.y, total.y);
        rect.width = right - rect.x;
        rect.height = bottom - rect.y;
        if (rect.width > 0 && rect.height > 0)
            fill(rect, name);
    }
    // Works in two rounds: it first collects a blit record and a pixel position for each glyph
    // layer, then runs the prepare pass and draws the records in the order collected. Passing -1
    // as the selected paragraph matches none, so the slot colours apply throughout.
    void text(const char* const slotNames[3], const char* selectedName, int32_t selected)
    {
        const CAreaRect a = v.viewArea()->totalArea();
        std::vector<std::pair<CLayerDraw*, std::pair<int, int>>> blits;
        for (const auto& node : v.wrapper()->lineIndex())
        {
            const CTextWrapper::CLine& line = *node.value;
            const CTextWrapper::CParagraph& p = v.wrapper()->paragraph(int32_t(line.paragraph));
            const double opacity = p.disabled ? v.disabledOpacity() : 1.0;
            double x = a.x + line.x;
            for (const CTextWrapper::CChar& ch : line.chars)
            {
                // Positions are snapped to 1/128 first and to a whole pixel after that. 10.4999
                // becomes 1344 / 128 = 10.5 and so 11, where direct rounding would give 10;
                // leaving out the first step would move some glyphs by a pixel.
                const int px = int(rha(rha(x * 128) / 128));
                // The view's top is rounded to a whole pixel before the line and shift are added,
                // whereas its left edge enters x unrounded.
                const int py = int(rha(rha((ch.shiftY + line.y + rha(a.y) + line.imageRaise) * 128) / 128));
                // A selected paragraph has one colour for its whole text, so its colour tags have
                // no effect. Elsewhere the index chooses the slot, and an index above 2 falls back
                // to slot 2.
                const char* name = int32_t(line.paragraph) == selected
                                       ? selectedName
                                       : slotNames[std::min(ch.colorIndex, 2u)];
                // An element without an image draws nothing but still moves x forward below.
                // Layers after the eighth are left out, as in the view.
                for (int k = 0; ch.image && k < std::min(ch.image->layerCount(), 8); ++k)
                {
                    // The record comes from the window's shared supply and is reset before use, so
                    // that nothing from an earlier blit stays in it.
                    CLayerDraw* d = w.e.shared->viewTakeBlitRecord();
                    *d = CLayerDraw{};
                    w.e.shared->viewPrepareImageBlit(*d, *ch.image->layer(k), *colour(name), false, opacity,
                                                     w.scale);
                    blits.push_back({d, {px, py}});
                }
                // Blank elements also take the line's extra width per blank, which spreads the
                // words of a justified line.
                x += ch.advance + (ch.isBlank ? line.extraPerBlank : 0.0);
            }
        }
        // Has to stand between collecting and drawing, since drawLayer works from what this pass
        // prepares in the records.
        w.e.shared->runPreparePass(0);
        for (auto& [d, at] : blits)
            bitmap.drawLayer(*d, at.first, at.second, viewRect());
    }
    // Sends the bitmap through a headless surface of the window's size and scale, so that both
    // sides of the comparison have the same pixel layout.
    std::vector<uint32_t> pixels()
    {
        platform::CHeadlessSurface out(w.width, w.height, w.scale);
        bitmap.drawToView(&out, CRectI{0, 0, w.pixelW, w.pixelH});
        return out.pixels();
    }
};

// Returns an empty text when the pictures are equal, which lets the tests print the first
// difference as the failure. The index is turned into a position by the row width: 305 at width
// 150 is (5, 2). The comparison covers the full 32 bits while the message prints the lower 24, so
// two equal colours in it mean a difference in the top byte.
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width)
{
    if (got.size() != want.size())
        return "size";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
        {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d): %06x, want %06x", int(i % size_t(width)),
                          int(i / size_t(width)), got[i] & 0xFFFFFF, want[i] & 0xFFFFFF);
            return text;
        }
    return "";
}

class TextViewPixels : public TextViewTest, public testing::WithParamInterface<double>
{
};

TEST_P(TextViewPixels, ListEqualsThePainterWithSelectionAndHover)
{
    const double s = GetParam();
    // Each item stands for one way of colouring: plain text, both colour tags, the selected
    // paragraph, a disabled one at half opacity and a hovered one.
    Window w(listOf("list", {"Plain", "[C1]Gold[/C1] and [C2]Blue[/C2]", "Selected", "[N/A]Off", "Hovered"}) +
                 view("v", "text-source=\"^list\" text-source-single-value=\"-1\" placement=\"overlay\" "
                           "outer-border=\"L10 T6\" width=\"150\" height=\"100\" text-alignment=\"left\" "
                           "text-alignment-v=\"top\" is-paragraph-selectable=\"true\" "
                           "is-paragraph-hoverable=\"true\" selected-paragraph=\"2\" "
                           "disabled-paragraph-opacity=\"0.5\" text-color=\"/Text\" text-color1=\"/Text1\" "
                           "text-color2=\"/Text2\" paragraph-hover-color=\"/Hover\" "
                           "paragraph-select-color=\"/Select\" paragraph-select-text-color=\"/SelText\""),
             s);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->wrapper()->selectedParagraph, 2);
    // Hover is set on the wrapper without a mouse, so the clip areas, which carry the backgrounds,
    // have to be updated by hand before the repaint.
    v->wrapper()->hoveredParagraph = 4;
    v->updateClipAreas();
    v->invalidate();
    w.paintAll();
    w.savePng("textview-list-" + std::to_string(int(s)));
    TextPainter painter(w, *v);
    painter.paragraphBackground(2, "Select");
    painter.paragraphBackground(4, "Hover");
    const char* slots[3] = {"Text", "Text1", "Text2"};
    painter.text(slots, "SelText", 2);
    EXPECT_EQ(firstDifference(w.surface->pixels(), painter.pixels(), w.pixelW), "");
    // The hovered paragraph that is the selected one gets no hover background.
    v->wrapper()->hoveredParagraph = 2;
    v->updateClipAreas();
    EXPECT_EQ(v->clip(v->clipCount() - 1)->requestedArea.width, 0); // no text selection
    v->invalidate();
    w.paintAll();
    TextPainter selectedOnly(w, *v);
    selectedOnly.paragraphBackground(2, "Select");
    selectedOnly.text(slots, "SelText", 2);
    EXPECT_EQ(firstDifference(w.surface->pixels(), selectedOnly.pixels(), w.pixelW), "");
}

// A selection over two paragraphs and the caret: XOR 255, 255, 255 at 64 over
// the text, from the wrapper's rectangles.
TEST_P(TextViewPixels, SelectionAndCaretAreTheOverlay)
{
    const double s = GetParam();
    Window w(view("v",
                  "placement=\"overlay\" outer-border=\"L10 T6\" width=\"150\" height=\"60\" "
                  "text-alignment=\"left\" text-alignment-v=\"top\" text-color=\"/Text\"",
                  "<ui:textview-p content=\"First line\"/><ui:textview-p content=\"Second\"/>"),
             s);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    EXPECT_FALSE(v->isOverlayActive());
    CTextWrapper& t = *v->wrapper();
    // From here on the wrapper has the caret and the selection rectangles that the expected
    // picture is built from; the overlay is inactive before this call and active after it.
    t.beginEditing(true, false);
    EXPECT_TRUE(v->isOverlayActive());
    v->invalidate();
    w.paintAll();
    w.savePng("textview-overlay-" + std::to_string(int(s)));
    TextPainter painter(w, *v);
    const char* slots[3] = {"Text", "Text1", "Text2"};
    painter.text(slots, "Text", -1);
    const CAreaRect a = v->viewArea()->totalArea();
    auto pixel = [](double x)
    {
        return int32_t(rha(rha(x * 128) / 128));
    };
    // Both edges are rounded and the size is their difference, so neighbouring rectangles meet
    // without a gap or a doubly inverted column. With x = 2.4 and a width of 5.2 the edges are 2
    // and 8, giving 6 pixels where the rounded width alone would give 5. The text must be painted
    // first, since the XOR acts on what is beneath.
    auto overlay = [&](double x, double y, double width, double height)
    {
        const int32_t left = pixel(x), top = pixel(y);
        const CRectI r{pixel(a.x) + left, pixel(a.y) + top, pixel(x + width) - left, pixel(y + height) - top};
        if (r.width > 0 && r.height > 0)
            painter.bitmap.xorRect(r, 255, 255, 255, 64);
    };
    // Counts the rectangles that have an area. Without the check for at least two, the comparison
    // could pass with no selection drawn on either side.
    int shown = 0;
    for (const CTextWrapper::CRect& r : t.selectionRects)
    {
        overlay(r.x, r.y, r.width, r.height);
        shown += r.width > 0 && r.height > 0;
    }
    EXPECT_GE(shown, 2);
    const CTextWrapper::CLine* caretLine = t.findLineAtY(true, t.caret.lineY);
    ASSERT_TRUE(caretLine);
    // The caret is 2 pixels wide at both scales, as the 2.0 is not multiplied by the scale, and it
    // is as high as its whole line.
    overlay(t.caret.x, caretLine->y, 2.0, caretLine->fullHeight);
    EXPECT_EQ(firstDifference(w.surface->pixels(), painter.pixels(), w.pixelW), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, TextViewPixels, testing::Values(1.0, 2.0));

TEST_F(TextViewTest, ADisabledViewPaintsNoSelectedBackground)
{
    Window w(listOf("list", {"a", "b"}) +
                 view("v", "text-source=\"^list\" text-source-single-value=\"-1\" placement=\"overlay\" "
                           "width=\"100\" height=\"60\" is-paragraph-selectable=\"true\" "
                           "paragraph-select-color=\"/Select\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_EQ(v->wrapper()->selectedParagraph, 0);
    // The probe lies 2 pixels inside the right edge and 1 below the top of the selected
    // paragraph's background, clear of the short text, so it shows the background colour itself.
    const CPixelRect r = v->clip(1)->visibleArea;
    w.paintAll();
    EXPECT_EQ(w.at(r.x + r.width - 2, r.y + 1), w.rampColour("Select", 255));
    ASSERT_EQ(v->setAttrInt(CString("is-disabled"), 1, true), nullptr);
    v->invalidate();
    w.paintAll();
    EXPECT_NE(w.at(r.x + r.width - 2, r.y + 1), w.rampColour("Select", 255));
}

TEST_F(TextViewTest, TextUnderTheRemoveGlyphIsHidden)
{
    // The text is far wider than the view, so without the cut it would run under the glyph. It
    // consists of one repeated letter, which makes the width of the first element valid for the
    // rest.
    const std::string attrs =
        "title=\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\" placement=\"overlay\" width=\"120\" "
        "height=\"30\" text-alignment=\"left\" text-color=\"/Text\" "
        "is-paragraph-hoverable=\"true\" is-read-only=\"true\"";
    Window w(
        view("v", attrs + " is-paragraph-removable=\"true\" remove-paragraph-image-set=\"shared::is.button\" "
                          "remove-paragraph-glyph=\"DynListCircle\""),
        2.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v->removeGlyph());
    v->wrapper()->hoveredParagraph = 0;
    v->updateClipAreas();
    // The glyph's box is filled in here, so hover and clip areas have to be set before this call
    // and the box read after it.
    ASSERT_TRUE(v->prepareDraw());
    const int32_t* box = v->removeGlyphBox();
    ASSERT_GT(box[2], 0);
    const CImageLayer& layer = *v->removeGlyph()->layer(0);
    const CPixelRect total = toPixelRect(v->viewArea()->totalArea());
    EXPECT_EQ(box[2], int32_t(double(layer.offsetX + layer.width) * 2.0 * layer.invScale));
    // The glyph keeps 4 units, 8 pixels at scale 2, from the right edge. With that edge at 240 and
    // a box 20 wide, the box starts at 212.
    EXPECT_EQ(box[0], int32_t(double(total.x + total.width) - box[2] - 4.0 * 2.0));
    v->invalidate();
    w.paintAll();
    w.savePng("textview-remove-glyph");
    // No element starts from 16 scaled pixels left of the glyph on: the strip
    // one element wide before the glyph holds no text.
    const CTextView::CLineDraw& line = *v->lineDraws()[0];
    const double element = line.chars[0]->right - line.chars[0]->left;
    const Rgb text = w.rampColour("Text", 255);
    // One flag needs a single text pixel to become true, the other starts true and is cleared by a
    // single text pixel. Just exact matches with the text colour count, so blended glyph edges are
    // ignored.
    bool textLeft = false, textHidden = true;
    for (int y = total.y; y < total.y + total.height; ++y)
        for (int x = total.x; x < total.x + total.width; ++x)
        {
            const bool isText = w.at(x, y) == text;
            // 32 pixels are the 16 units at scale 2. An element that starts just before this limit
            // may reach one element width past it, so that stretch is not judged. With the box at
            // 212 and an element of 13.5, text must appear left of 180 and must be absent from 194
            // to 211.
            if (x < box[0] - 32)
                textLeft = textLeft || isText;
            else if (x >= box[0] - 32 + int(std::ceil(element)) && x < box[0])
                textHidden = textHidden && !isText;
        }
    EXPECT_TRUE(textLeft);
    EXPECT_TRUE(textHidden);
}

TEST_F(TextViewTest, ImagesDrawAtMostEightLayers)
{
    auto* setObject = dynamic_cast<CImageSetObject*>(g_sharedObject->findObject(CString("is.button")));
    ASSERT_TRUE(setObject && setObject->imageSet());
    CImageSet& set = *setObject->imageSet();
    auto* image = new CImage;
    // Twelve layers are more than the eight that get drawn, so the limit becomes visible in the
    // layer count.
    for (int k = 0; k < 12; ++k)
    {
        std::vector<uint8_t> pixels(4 * 4 * 2, 255);
        auto* layer = new CImageLayer;
        layer->init(k, 4, 4, 0, 0, 0, 0, 0, 2, 255, pixels.data(), 16, 1.0, 0.0);
        // The pixels are copied into the layer's own data because the local vector is gone at the
        // end of each pass.
        layer->data.setSize(int32_t(pixels.size()));
        __builtin_memcpy(layer->data.data(), pixels.data(), pixels.size());
        image->addLayer(layer);
    }
    // A slot beyond the present images leaves the existing ones untouched. The range starts and
    // ends at that slot, so the name stands for one image, and it is registered before the window
    // is loaded with the tag that uses it.
    const int32_t slot = set.imageCount() + 10;
    set.setImage(slot, image);
    set.setRange(CString("TwelveLayers"), CImageRange{uint32_t(slot), uint32_t(slot)});
    Window w(view("v", "title=\"a[IMG=is.button#TwelveLayers]b\" width=\"100\" height=\"30\" "
                       "text-color=\"/Text\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v->prepareDraw());
    ASSERT_EQ(v->lineDraws().count(), 1);
    const CTextView::CLineDraw& line = *v->lineDraws()[0];
    // The title splits into three elements: the letter, the image and the second letter. The image
    // tag counts as one.
    ASSERT_EQ(line.chars.count(), 3);
    EXPECT_EQ(line.chars[0]->layerCount, 1);
    EXPECT_EQ(line.chars[1]->layerCount, 8);
    w.paintAll();
    // The image set is shared beyond this test, so the slot is emptied once the last paint is
    // done.
    set.setImage(slot, nullptr);
}

TEST_F(TextViewTest, ItemsThatOpenASubListGetTheArrow)
{
    Window w("<test:tv-dynlist _name=\"dyn\"/>", 1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* dyn = w.as<CTestDynList>("dyn");
    dyn->items = {"Flat", "Deep", "Flat too"};
    dyn->children = {1};
    w.e.add(w.root, "ui:textview", "v",
            {{"font-name", "shared::font.micro"},
             {"text-source", "^dyn"},
             {"dynamic-list-parent-id", "-1"},
             {"placement", "overlay"},
             {"width", "100"},
             {"height", "60"},
             {"text-color", "/Text"}});
    ASSERT_EQ(w.layout(), "");
    auto* v = w.as("v");
    ASSERT_TRUE(v->prepareDraw());
    ASSERT_EQ(v->lineDraws().count(), 3);
    EXPECT_FALSE(v->lineDraws()[0]->hasArrow);
    EXPECT_TRUE(v->lineDraws()[1]->hasArrow);
    EXPECT_FALSE(v->lineDraws()[2]->hasArrow);
    EXPECT_TRUE(v->lineDraws()[1]->arrowDraw);
    const CPixelRect total = toPixelRect(v->viewArea()->totalArea());
    // At least one pixel column of the arrow has to lie inside the view's right edge.
    EXPECT_LE(v->lineDraws()[1]->arrowX + 1, total.x + total.width);
    w.paintAll();
    w.savePng("textview-arrow");
}

TEST_F(TextViewTest, ALongLinePreparesOnlyItsVisibleElements)
{
    std::string title(200, 'm');
    Window w(view("v", "title=\"" + title +
                           "\" placement=\"overlay\" width=\"60\" height=\"20\" "
                           "text-alignment=\"left\" text-color=\"/Text\""),
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v->prepareDraw());
    ASSERT_EQ(v->lineDraws().count(), 1);
    const CTextView::CLineDraw& line = *v->lineDraws()[0];
    // More than one element shows that the line is really prepared, and fewer than 200 that
    // preparation stops before its end.
    EXPECT_GT(line.chars.count(), 1);
    EXPECT_LT(line.chars.count(), 200);
    const CPixelRect clip = v->clip(1)->visibleArea;
    // The last prepared element crosses the clip's right edge.
    EXPECT_GE(line.chars[line.chars.count() - 1]->right, double(clip.x + clip.width));
    // Together with the check above, this pins the last element to the one crossing the edge. With
    // the edge at 60 and elements 9 wide it would be the seventh, from 54 to 63: stopping earlier
    // would leave a gap at the edge, and going on would prepare elements that cannot be seen.
    EXPECT_LT(line.chars[line.chars.count() - 1]->left, double(clip.x + clip.width));
    w.paintAll();
    EXPECT_EQ(firstDifference(w.surface->pixels(), w.reference(), w.pixelW), "");
}

} // namespace
