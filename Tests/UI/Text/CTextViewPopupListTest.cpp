// A text view as a popup menu: what a chosen item reports, and to whom.
#include "TextViewTestSupport.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"

#include <fstream>
#include <sstream>

using namespace zun;
using namespace textviewtest;

namespace
{

// The opener: records "popup-result" with its arguments.
class CResultProbe : public CObject
{
public:
    // Registers "popup-result" with the form that passes the arguments on, since the handler is
    // there to record them.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CResultProbe, &CResultProbe::onResult>("popup-result");
    }
    // Turns the arguments into one line in a fixed order, each followed by a space, for example
    // "list-id=0 index=2 text=Snare;2 source-popup=ui.root ". A missing argument shows as "?", so
    // it cannot be taken for an empty one.
    CError* onResult(CAttrMap& args)
    {
        std::string line;
        for (const char* name : {"list-id", "index", "text", "source-popup"})
        {
            CAttrValue* v = findAttr(args, name);
            line += std::string(name) + "=" + (v ? str(v->getString()) : std::string("?")) + " ";
        }
        results.push_back(line);
        return nullptr;
    }
    // Shared by all probes and kept between tests, so a test has to clear it before it starts.
    static inline std::vector<std::string> results;
};

void registerProbe()
{
    // The parameterized test calls this once per case, but the registration runs only the first
    // time; a local static's initializer is not repeated.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CResultProbe>("test:tvpl-probe"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

struct ResultCase
{
    const char* name;
    bool dynamic;         // a dynamic list, else a value list
    // Name of an attribute on the result target whose value is the path of the opener, not the
    // path itself.
    const char* redirect; // "result-target-redirect-attr"
    std::vector<std::string> results;
    // The chosen index is written to the target whether or not a report goes out, so it is 2 in
    // every row.
    int indexAttr; // the result target's "chosen" afterwards
};

class PopupResultTest : public TextViewTest, public testing::WithParamInterface<ResultCase>
{
};

// The dynamic item reports its full "Snare;2" although the view cuts at ";" for display. The value
// list has no list id and reports -1. In the last two rows the redirect leads to no opener, so
// nothing is recorded.
const ResultCase kResultCases[] = {
    // The whole item as the list supplied it, not the cut paragraph.
    {"dynamic list", true, "original-opener", {"list-id=0 index=2 text=Snare;2 source-popup=ui.root "}, 2},
    {"value list", false, "original-opener", {"list-id=-1 index=2 text=Two source-popup=ui.root "}, 2},
    {"no redirect attribute", true, "", {}, 2},
    {"redirect attribute naming nothing", true, "nobody-attr", {}, 2},
};

TEST_P(PopupResultTest, AChosenItemGoesToTheFirstOpener)
{
    const ResultCase& c = GetParam();
    // Must come before the window is made, because its markup already uses the probe's element.
    registerProbe();
    CResultProbe::results.clear();
    // Both sources hold three items, so index 2 is the last one in either case.
    const std::string source =
        c.dynamic ? "<test:tv-dynlist _name=\"dyn\"/>"
                  : "<ui:value-list-manual _name=\"items\"><ui:textview-p content=\"Zero\"/>"
                    "<ui:textview-p content=\"One\"/><ui:textview-p content=\"Two\"/></ui:value-list-manual>";
    // The result target (the popup's window stand-in) names the opener.
    Window w(source + "<test:tvpl-probe _name=\"opener\"/>" +
                 "<core:object _name=\"popup\" original-opener=\"ui.root.opener\" chosen=\"-1\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    // Filled before the view is added and laid out, so the view finds the items when it first
    // reads the list.
    if (c.dynamic)
        w.as<CTestDynList>("dyn")->items = {"Kick;1", "Hat;3", "Snare;2"};
    std::vector<std::pair<const char*, const char*>> attrs = {{"font-name", "shared::font.micro"},
                                                              {"text-source", c.dynamic ? "^dyn" : "^items"},
                                                              {"is-read-only", "true"},
                                                              {"is-paragraph-hoverable", "true"},
                                                              {"is-paragraph-selectable", "true"},
                                                              {"result-target", "^popup"},
                                                              {"result-target-index-attr", "chosen"},
                                                              {"result-target-redirect-attr", c.redirect},
                                                              {"width", "100"},
                                                              {"height", "60"}};
    // The two kinds of source need different attributes. The dynamic view asks for the child list
    // of parent -1, the root of the source, and gets the separator at which its items are cut.
    if (c.dynamic)
    {
        attrs.push_back({"dynamic-list-parent-id", "-1"});
        attrs.push_back({"separator-char", ";"});
    }
    else
        attrs.push_back({"text-source-single-value", "-1"});
    w.e.add(w.root, "ui:textview", "v", attrs);
    ASSERT_EQ(w.layout(), "");
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    // Brings the paragraphs up to date; their positions are read just below to aim the pointer.
    v->wrapper()->update();
    const CTextWrapper::CParagraph& p = v->wrapper()->paragraph(2);
    CAttrMap args;
    args["x"].setDouble(10.0);
    // Half the height below the top of the paragraph, so the point lies well inside the item and
    // not on the border with its neighbour.
    args["y"].setDouble(p.startY + p.height / 2.0);
    // Events take their arguments by a reference they may write to, so the move and the press get
    // copies and the coordinates stay intact for the release.
    CAttrMap move = args;
    ASSERT_EQ(v->runEvent(CString("mouse-move"), move), nullptr);
    CAttrMap press = args;
    ASSERT_EQ(v->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    EXPECT_EQ(CResultProbe::results, c.results) << c.name;
    // The target started with "chosen" at -1, so a 2 can only come from this click.
    EXPECT_EQ(w.root->findObject(CString(".popup"))->getAttrInt("chosen"), c.indexAttr) << c.name;
    // The same item again reports nothing.
    CResultProbe::results.clear();
    CAttrMap again = args;
    ASSERT_EQ(v->runEvent(CString("mouse-press"), again), nullptr);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    EXPECT_TRUE(CResultProbe::results.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupResultTest, testing::ValuesIn(kResultCases));

} // namespace

// \name Cascaded lists in real popup windows

namespace
{

// List 0 holds three items, the second of which opens list 1 ("Deep",
// "Deeper"); nothing deeper.
class CTreeList : public CDynListObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    // Gives the names for list 0 or list 1 and nothing for another id. Each branch spells out the
    // vector type because the conditional needs one common type.
    void fillList(int32_t listId, CObjArray<CString>& out) override
    {
        for (const char* item : listId == 0   ? std::vector<const char*>{"Kick", "Hat", "Snare"}
                                : listId == 1 ? std::vector<const char*>{"Deep", "Deeper"}
                                              : std::vector<const char*>{})
            out.add(CString(item));
    }
    // The parent -1 stands for the source itself and leads to list 0, whatever the item. From
    // there only item 1 has a sub-list: (0, 1) gives 1, while (0, 2) and (1, 0) give -1, which
    // means none.
    int32_t getChildListId(int32_t listId, int32_t item) override
    {
        if (listId == -1)
            return 0;
        return listId == 0 && item == 1 ? 1 : -1;
    }
};

// The control that opens the menu: records each "popup-result", then handles
// it as every view does (which closes the menu).
class COpenerView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }
    CError* onPopupResult(CAttrMap& args) override
    {
        std::string line;
        for (const char* name : {"list-id", "index", "text", "source-popup"})
        {
            CAttrValue* v = findAttr(args, name);
            line += std::string(name) + "=" + (v ? str(v->getString()) : std::string("?")) + " ";
        }
        // Recorded before the base class handles the event, since that call closes the menu the
        // report came from.
        results.push_back(line);
        return CView::onPopupResult(args);
    }
    // Belongs to the one opener, unlike the static list of CResultProbe, so each window starts
    // empty and no clearing is needed.
    std::vector<std::string> results;
};

void registerMenuCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CTreeList>("test:tvpl-tree-list"),
                                              creatorEntry<COpenerView>("test:tvpl-opener"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// The product's popup-list template, as the editor document declares it.
std::string productTemplate(const char* name)
{
    // Reads the whole document and cuts out one template by its name. If the file cannot be read
    // the text is empty, the check on the start fails and an empty string is returned.
    std::ifstream in(ZUN_UI_DOCUMENT);
    std::stringstream all;
    all << in.rdbuf();
    const std::string doc = all.str();
    const size_t start = doc.find(std::string("<template _name=\"") + name + "\"");
    const size_t end = doc.find("</template>", start);
    EXPECT_NE(start, std::string::npos) << name;
    // Adds the 11 characters of "</template>" so that the cut text is a complete element.
    return start == std::string::npos ? std::string() : doc.substr(start, end + 11 - start);
}

// A window with the tree list "dyn" and the opener "opener"; the product's
// "ui:window-app-popup-list" opened through a real window opener.
class PopupWindowTest : public TextViewTest
{
protected:
    // Registers the creators before the templates are loaded and used, then compiles the popup
    // template together with the two timers that the popup and the opener look up by name.
    void SetUp() override
    {
        TextViewTest::SetUp();
        registerMenuCreators();
        // The template's backdrop is a frame; another suite may have registered it.
        deleteError(registerCreatorTable(g_uiPanelsCreators));
        const zun::CXMLCompileResult doc = zun::compileXML(
            "<doc>" + productTemplate("ui:window-app-popup-list") +
                "<template _name=\"update-timer\" _data=\"true\"><ui:update-timer/></template>"
                "<template _name=\"opener-timer\" _data=\"true\"><ui:interval-timer/></template></doc>",
            "popuplist.xml");
        ASSERT_TRUE(doc.ok) << doc.error;
        // Moved into the fixture's hands, so the bytes outlive the local compile result that
        // produced them.
        m_templates = doc.bytes;
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

    static std::unique_ptr<Window> open()
    {
        // The opener has a fixed place and size inside a window of 300 by 200, so a menu has a
        // definite control to be aligned with.
        auto w = std::make_unique<Window>(
            "<test:tvpl-tree-list _name=\"dyn\"/><test:tvpl-opener _name=\"opener\" placement=\"overlay\" "
            "outer-border=\"L10 T10\" width=\"60\" height=\"16\"/>",
            1.0, 300, 200);
        // Without a window there is nothing to add the opener to; the test reports loadError.
        if (!w->win)
            return w;
        w->e.add(w->e.shared, "ui:window-opener", "window-opener",
                 {{"interval-timer-tag", "opener-timer"}, {"update-interval", "0"}, {"wait-timeout", "1"}});
        EXPECT_EQ(w->layout(), "");
        return w;
    }

    // The control opens its menu.
    static CTextView* openMenu(Window& w)
    {
        // Sends the control the event that opens a popup, with the template to use, the view that
        // gets the result and the source of the items. The return value is null when no list came
        // up, which each test checks.
        CAttrMap args;
        args["popup-tag"].setText(CString("ui:window-app-popup-list"));
        args["original-opener"].setText(CString("ui.root.opener"));
        args["popup-text-source"].setText(CString("ui.root.dyn"));
        EXPECT_EQ(w.as<CView>("opener")->runEvent(CString("popup-toggle"), args), nullptr);
        return listOf(w, w.as<CView>("opener"));
    }

    // The list of the popup that a view has open, laid out; null when none.
    static CTextView* listOf(Window& w, CView* owner)
    {
        // Follows the popup's name to its renderer, from there to the parent, which is the root
        // view, and on to the child "list". A missing link anywhere on the way gives null.
        const CString* name = owner->localPopupName();
        CObject* renderer = name ? w.e.ui->findObject(*name) : nullptr;
        auto* root = renderer ? dynamic_cast<CView*>(renderer->parent()) : nullptr;
        auto* list = root ? dynamic_cast<CTextView*>(root->findObject(CString(".list"))) : nullptr;
        if (!list)
            return nullptr;
        // The popup gets a size and a layout by hand, then its wrapper is updated. Only after that
        // do the paragraphs have the positions that at() reads.
        root->viewArea()->setWindowSize(1.0, 1.0);
        EXPECT_EQ(sdtest::errorText(root->updateLayout()), "");
        list->wrapper()->update();
        return list;
    }

    // Full path of the popup's root. Tests keep this string, as it can still be looked up after
    // the popup is gone.
    static std::string rootOf(CTextView* list) { return str(list->getRootView()->getFullName()); }

    static std::vector<std::string> items(CTextView* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->wrapper()->getParagraphCount(); ++i)
            out.push_back(str(list->wrapper()->paragraph(i).text));
        return out;
    }

    // Builds the pointer position in the middle of an item's height. The list has to be laid out
    // before, which listOf does.
    static CAttrMap at(CTextView* list, int item)
    {
        const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(item);
        CAttrMap args;
        args["x"].setDouble(10.0);
        args["y"].setDouble(p.startY + p.height / 2.0);
        return args;
    }

    // Sends "auto-click", the event for a pointer that has rested on an item, without a press or
    // release.
    static CError* rest(CTextView* list, int item)
    {
        CAttrMap args = at(list, item);
        return list->runEvent(CString("auto-click"), args);
    }

    // Plays a full click and stops at the first error, so a failed press is not followed by a
    // release. Each event gets a new argument map, so what one handler writes does not reach the
    // next.
    static CError* click(CTextView* list, int item)
    {
        CAttrMap move = at(list, item);
        if (CError* e = list->runEvent(CString("mouse-move"), move))
            return e;
        CAttrMap press = at(list, item);
        if (CError* e = list->runEvent(CString("mouse-press"), press))
            return e;
        CAttrMap release = at(list, item);
        return list->runEvent(CString("mouse-release"), release);
    }

    // A reference into the opener object, so it is valid only as long as the window is.
    static const std::vector<std::string>& results(Window& w) { return w.as<COpenerView>("opener")->results; }

    bool exists(Window& w, const std::string& name) { return w.e.ui->findObject(CString(name.c_str())); }

private:
    std::vector<uint8_t> m_templates;
};

TEST_F(PopupWindowTest, TheMenuShowsTheRootListOfTheSource)
{
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    EXPECT_EQ(items(menu), (std::vector<std::string>{"Kick", "Hat", "Snare"}));
    // The view asked for the child list of the source's root, parent -1, and CTreeList answers 0.
    EXPECT_EQ(menu->listId(), 0);
    EXPECT_EQ(str(menu->getRootView()->getAttrString("original-opener")), "ui.root.opener");
}

// Rests on item 1, on item 1 again and then on item 2. The sub-list must open once, stay the same
// and close, and since resting only browses, the opener hears nothing.
TEST_F(PopupWindowTest, RestingOpensTheSubListOnceAndTheNextItemClosesIt)
{
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    ASSERT_EQ(rest(menu, 1), nullptr);
    CTextView* sub = listOf(*w, menu);
    ASSERT_TRUE(sub);
    EXPECT_EQ(items(sub), (std::vector<std::string>{"Deep", "Deeper"}));
    EXPECT_EQ(sub->listId(), 1);
    // Kept to compare with the popup after the second rest and to look for it after it closed.
    const std::string subRoot = rootOf(sub);
    // Beside its item, reporting to the first opener.
    CView* root = sub->getRootView();
    EXPECT_EQ(str(root->getAttrString("window-alignment")), "right");
    EXPECT_EQ(str(root->getAttrString("original-opener")), "ui.root.opener");
    // The sub-list knows which item of its parent it belongs to: item 1, "Hat".
    EXPECT_EQ(root->getAttrInt("popup-dynamic-list-parent-item"), 1);

    // Resting again on the same item opens nothing new.
    ASSERT_EQ(rest(menu, 1), nullptr);
    ASSERT_TRUE(menu->localPopupName());
    // The same root path means the same popup; the child count below also rules out a second one
    // beside it.
    EXPECT_EQ(rootOf(listOf(*w, menu)), subRoot);
    EXPECT_EQ(menu->childCount(), 1);

    // An item without a sub-list closes the open one.
    ASSERT_EQ(rest(menu, 2), nullptr);
    // The menu lets go of the popup's name at once, but the popup leaves the tree only with the
    // clock step that follows.
    EXPECT_FALSE(menu->localPopupName());
    w->e.advance(0.0);
    EXPECT_FALSE(exists(*w, subRoot));
    EXPECT_TRUE(results(*w).empty());
}

// An item with a sub-list is a way into that list and not a choice, so a full click on it acts
// like resting: the list opens, nothing is reported and the menu stays.
TEST_F(PopupWindowTest, ClickingAnItemWithASubListOpensItAndReportsNothing)
{
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    ASSERT_EQ(click(menu, 1), nullptr);
    CTextView* sub = listOf(*w, menu);
    ASSERT_TRUE(sub);
    EXPECT_EQ(items(sub), (std::vector<std::string>{"Deep", "Deeper"}));
    EXPECT_TRUE(results(*w).empty());
    // The menu stays.
    w->e.advance(0.0);
    EXPECT_TRUE(exists(*w, rootOf(menu)));
}

struct ChoiceCase
{
    const char* name;
    bool deep; // in the sub-list, else in the menu
    int item;
    // The popup's path is known only at run time, so the test appends "source-popup" to this text
    // itself.
    const char* result; // without "source-popup"
};

class PopupChoiceTest : public PopupWindowTest, public testing::WithParamInterface<ChoiceCase>
{
};

// The first item of each list is included, so that index 0 is shown to count as a choice like the
// others.
const ChoiceCase kChoiceCases[] = {
    {"menu item", false, 2, "list-id=0 index=2 text=Snare "},
    {"first menu item", false, 0, "list-id=0 index=0 text=Kick "},
    {"sub-list item", true, 1, "list-id=1 index=1 text=Deeper "},
    {"first sub-list item", true, 0, "list-id=1 index=0 text=Deep "},
};

TEST_P(PopupChoiceTest, AChoiceReachesTheFirstOpenerAndClosesTheMenu)
{
    const ChoiceCase& c = GetParam();
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    // Both root names are taken before the click, because the report makes the menu close.
    const std::string menuRoot = rootOf(menu);
    CTextView* list = menu;
    if (c.deep)
    {
        // Item 1 is the only one with a sub-list, so the deep cases go through it and then click
        // in the list it opened.
        ASSERT_EQ(rest(menu, 1), nullptr);
        list = listOf(*w, menu);
        ASSERT_TRUE(list);
    }
    const std::string source = rootOf(list);
    ASSERT_EQ(click(list, c.item), nullptr);
    // The report comes from the list that was clicked but goes to the first opener, past the menu
    // in between. For a deep case "source-popup" is therefore the sub-list's root and not the
    // menu's.
    EXPECT_EQ(results(*w), (std::vector<std::string>{std::string(c.result) + "source-popup=" + source + " "}))
        << c.name;
    // The menu and any sub-list inside it go once the bridge has run.
    w->e.advance(0.0);
    EXPECT_FALSE(exists(*w, menuRoot)) << c.name;
    EXPECT_FALSE(exists(*w, source)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupChoiceTest, testing::ValuesIn(kChoiceCases));

// Resting on an item chooses it without a report; the click on it still reports
// it, once, also where a click on the chosen item closes the list.
class PopupRestThenClickTest : public PopupWindowTest, public testing::WithParamInterface<bool>
{
};

TEST_P(PopupRestThenClickTest, TheRestedOnItemIsReportedWhenClicked)
{
    // Runs with the attribute on and off. With it on, a click on the chosen item would close the
    // list, and the item is already chosen here by resting, so this is the case where the report
    // could get lost.
    const bool cancels = GetParam();
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    // No item is chosen yet, so the 2 found after resting is due to the resting.
    EXPECT_EQ(menu->wrapper()->selectedParagraph, -1);
    ASSERT_EQ(menu->setAttr(CString("is-selected-paragraph-click-cancels"),
                            CString(cancels ? "true" : "false"), true),
              nullptr);
    const std::string menuRoot = rootOf(menu);
    ASSERT_EQ(rest(menu, 2), nullptr);
    EXPECT_EQ(menu->wrapper()->selectedParagraph, 2);
    EXPECT_TRUE(results(*w).empty());
    // The report closes the menu from inside the list's own release: the list
    // lives on to the end of it (ASan).
    ASSERT_EQ(click(menu, 2), nullptr);
    EXPECT_EQ(results(*w),
              (std::vector<std::string>{"list-id=0 index=2 text=Snare source-popup=" + menuRoot + " "}));
    // The menu is still in the tree right after the click; closing has only been asked for, and
    // the clock step below carries it out.
    EXPECT_TRUE(exists(*w, menuRoot));
    w->e.advance(0.0);
    EXPECT_FALSE(exists(*w, menuRoot));
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupRestThenClickTest, testing::Bool());

// The first click chooses "Hat" and opens its sub-list, the second hits the item that is now
// chosen. Even with cancelling switched on, an item that has a sub-list must not close the menu.
TEST_F(PopupWindowTest, ClickingTheChosenItemWithASubListKeepsTheMenu)
{
    auto w = open();
    ASSERT_TRUE(w->win) << w->loadError;
    CTextView* menu = openMenu(*w);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->setAttr(CString("is-selected-paragraph-click-cancels"), CString("true"), true), nullptr);
    const std::string menuRoot = rootOf(menu);
    ASSERT_EQ(click(menu, 1), nullptr);
    ASSERT_EQ(click(menu, 1), nullptr);
    // Gives a pending close the chance to take effect; without this step the menu would be found
    // even if it were about to go.
    w->e.advance(0.0);
    EXPECT_TRUE(exists(*w, menuRoot));
    EXPECT_TRUE(listOf(*w, menu));
    EXPECT_TRUE(results(*w).empty());
}

} // namespace
