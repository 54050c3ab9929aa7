// Windows on the headless desktop: placement by alignment, popups flipped above
// their opener, native window kinds and owners, stored positions, the scale
// record and native frame, closing (also inside a nested pump), the popup
// position timer, and the views' popup toggle, results and error popups.
#include "SharedDataTestSupport.h"

#include "Support/ConfigFolder.h"
#include "Core/App/CAppData.h"
#include "Core/App/CUIScale.h"
#include "Other/Graphics/CColor.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowOpenerService.h"
#include "UI/Windows/CWindowRenderer.h"
#include "X11TestSupport.h"

#include <X11/Xutil.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

// One journal shared by the whole process. The handlers below append "<full name> <event>", and
// the tests compare the list whole, so both the order and the absence of extra lines count. Desk
// clears it at the end of its constructor, so building a second Desk in the same test also drops
// what the first one journalled.
std::vector<std::string>& events()
{
    static std::vector<std::string> lines;
    return lines;
}

// Answers colour requests with two fixed colours: "Panel" gets grey, whatever else is asked for,
// such as "Opener", gets teal, and the second argument is ignored. The pointers returned are to
// members, so they hold as long as the palette node lives in the tree.
class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CGreyPalette() { teal.setLinear(20, 140, 160); }
    CColor* getColor(const CString& name, double) override { return name == "Panel" ? &grey : &teal; }
    CColor grey;
    CColor teal;
};

// The renderer whose windows open when the test says (its "content-ready"
// opens nothing); "close-window" is journalled and, when asked, runs the close
// at once; "focus-lost" is journalled.
class CPopupTestRenderer : public CWindowRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CWindowRenderer::initHandlerTable(desc);
        desc.addEvent<CPopupTestRenderer, &CPopupTestRenderer::onContentReady>("content-ready");
        desc.addEvent<CPopupTestRenderer, &CPopupTestRenderer::onCloseWindowTest>("close-window");
        desc.addEvent<CPopupTestRenderer, &CPopupTestRenderer::onFocusLostTest>("focus-lost");
        desc.addEvent<CPopupTestRenderer, &CPopupTestRenderer::onMinimize>("minimize-window");
    }
    CError* onContentReady() { return nullptr; }
    // With closesAtOnce off, the handler journals the request and leaves the window in the tree.
    // That lets a test look a popup up by name after a toggle has asked it to close, as the check
    // of waitFor against popup-3 does.
    CError* onCloseWindowTest()
    {
        events().push_back(str(getFullName()) + " close-window");
        return closesAtOnce ? runEvent(CString("perform-close-window")) : nullptr;
    }
    CError* onFocusLostTest()
    {
        events().push_back(str(getFullName()) + " focus-lost");
        return nullptr;
    }
    CError* onMinimize()
    {
        events().push_back(str(getFullName()) + " minimize-window");
        return nullptr;
    }
    // Static because the renderers are made by the document loader, before a test has a pointer to
    // them. It outlives a test for the same reason, so PopupsTest::SetUp resets it.
    static inline bool closesAtOnce = false;
};

// A view that journals "popup-closed" and "popup-result" commands it is given.
class CJournalView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CView::initHandlerTable(desc);
        desc.addEvent<CJournalView, &CJournalView::onPopupClosed>("popup-closed");
    }
    // Replaces the base handler without calling it; the journal line is the sole effect. In the
    // nested pump test this line proves that the opener was told after its popup had gone.
    CError* onPopupClosed() override
    {
        events().push_back(str(getFullName()) + " popup-closed");
        return nullptr;
    }
    // Follows the same attribute as draw(), so the view reports itself opaque exactly when it is
    // set to fill its area. Changing one condition without the other would make the reported level
    // disagree with what is painted.
    double getOpaqueLevel() const override { return getAttrBool("is-filled") ? 1.0 : 0.0; }
    void draw(CSector& sector) override
    {
        if (!getAttrBool("is-filled"))
            return;
        // The fill uses the view's colour at index 0, which the X server test steers through the
        // "color" attribute. A null colour paints nothing.
        if (CColor* c = colors()->getColor(0))
            fillClipArea(sector, 1, *c, 255);
    }
    // Journals before handing on to CView, so a command appears even if the base handling fails,
    // and a view comes before the target its result is forwarded to. The result cycle test depends
    // on that order.
    CError* runCommand(const CString& event, CAttrMap* args) override
    {
        events().push_back(str(getFullName()) + " command " + str(event));
        return CView::runCommand(event, args);
    }
};

// The window opener's part: the request is recorded and, unless refused, the
// window is made from its template under the owner at once, and the owner hears
// "popup-created".
class CPopupOpener : public CObject, public CWindowOpenerService
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // A copy of what was asked for, kept after the window has been created or refused. The
    // attributes are copied whole, so a test can also check that a key was left out.
    struct Request
    {
        std::string owner, tag, name, waitFor;
        bool showErrors = false;
        CAttrMap attrs;
        // A missing key gives -9999, a value no test expects, so an absent attribute can't pass
        // for a coordinate of 0.
        double number(const char* key) const
        {
            CAttrValue* v = findAttr(attrs, key);
            return v ? v->getDouble() : -9999.0;
        }
        std::string text(const char* key) const
        {
            CAttrValue* v = findAttr(attrs, key);
            return v ? str(v->getString()) : "<none>";
        }
    };
    std::vector<Request> requests;
    bool refuse = false;

    CError* requestOpen(const CString& owner, const CString& tag, const CString& name, const CAttrMap& attrs,
                        const CString& waitFor, bool showErrors) override
    {
        // Recorded before the refusal check, so a test that sets refuse can still read every
        // attribute of the request while no window is built.
        requests.push_back(Request{str(owner), str(tag), str(name), str(waitFor), showErrors, attrs});
        if (refuse)
            return raiseError(CString("@zunstr_Test_open Refused."));
        // The new window is created as a child of the owner, so the owner's full name has to
        // resolve from this node.
        CObject* ownerObject = findObject(owner);
        CObject* made = nullptr;
        // The child receives the recorded copy of the attributes. On failure the request stays in
        // the list, but the owner hears no "popup-created".
        if (CError* e = ownerObject->createChild(made, tag, name, true, &requests.back().attrs))
            return e;
        // The owner is told the name of the renderer, found one level below the new root view. A
        // window without one is announced under its own name.
        CObject* window = made->findObject(CString(".window-renderer"));
        CAttrMap created;
        created["window-tag"].setText(tag);
        created["window"].setText(window ? window->getFullName() : made->getFullName());
        // Comes out as 1 for the "pop" template, which carries "is-popup-window", and 0 for
        // "helper" and "modal". The tests show the difference: after "pop" the opener has a local
        // popup, while "helper" is entered by its tag in the top window's registry.
        created["is-local-popup"].setInt(made->getAttrBool("is-popup-window") ? 1 : 0);
        return ownerObject->runEvent(CString("popup-created"), created);
    }
};

void registerPopupCreators()
{
    // The initialiser of a function-local static runs once per process, so SetUp can call this
    // before each test without registering the same names twice.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CGreyPalette>("test:popups-grey-palette"),
            creatorEntry<CPopupTestRenderer>("test:popup-renderer"),
            creatorEntry<CJournalView>("test:journal-view"),
            creatorEntry<CPopupOpener>("test:popup-opener"),
            kEndOfCreators,
        };
        // The test's own table must register without an error, whereas an error from the views'
        // table is dropped and the tests go on.
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The defaults, each unless the attributes already name it.
Attrs withDefaults(Attrs attrs, const Attrs& defaults)
{
    // The defaults that are still needed come first, followed by the given attributes in their own
    // order. For an opener given just "outer-border" = "L100 T700", the result is placement,
    // width, height and then that border; the default "L100 T100" is left out, so no name appears
    // twice.
    Attrs out;
    for (const auto& d : defaults)
    {
        bool named = false;
        for (const auto& a : attrs)
            named = named || a.first == d.first;
        if (!named)
            out.push_back(d);
    }
    out.insert(out.end(), attrs.begin(), attrs.end());
    return out;
}

// Builds the renderer under the fixed name "window-renderer", by which Desk and the opener service
// find it. It always gets the render and position timers; a popup gets "deactivate-timer" as well.
zuntest::XmlElement rendererNode(Attrs attrs, bool popup)
{
    std::vector<zuntest::XmlElement> timers = {
        node("ui:update-timer", "render-timer", {{"fps", "60"}}),
        node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}})};
    if (popup)
        timers.push_back(node("ui:update-timer", "deactivate-timer", {{"fps", "10"}}));
    return node("test:popup-renderer", "window-renderer", std::move(attrs), std::move(timers));
}

// A window template: a root view of the size with its renderer.
zuntest::XmlElement windowTemplate(const std::string& name, int width, int height, Attrs rootAttrs,
                                   bool popup)
{
    // The size goes in front, ahead of the attributes the test passed. The parameter is a copy, so
    // the caller's list is unchanged.
    rootAttrs.insert(
        rootAttrs.begin(),
        {{"is-root-view", "true"}, {"width", std::to_string(width)}, {"height", std::to_string(height)}});
    if (popup)
        rootAttrs.push_back({"is-popup-window", "true"});
    // The wrapped element has neither tag nor name: the template supplies the tag, and the name
    // comes with the request, such as "popup-1".
    zuntest::XmlElement inner = element("", "", std::move(rootAttrs));
    inner.children.push_back(rendererNode({{"timer-tag", "ui:update-timer"}, {"fps", "30"}}, popup));
    zuntest::XmlElement t;
    t.tag = "template";
    t.name = name;
    t.isTemplate = true;
    t.templateTag = "test:journal-view";
    t.templated.push_back(std::move(inner));
    return t;
}

// The expected positions in the case tables are written out as plain numbers for 800 x 500, so
// changing these constants means working the tables out again.
constexpr int kMainWidth = 800;
constexpr int kMainHeight = 500;

// An editor with a main window of kMainWidth x kMainHeight units holding an
// opener view, and the popup templates "pop" (a popup, 200 x 300, aligned
// "bottom") and "helper" (a helper window).
struct Desk
{
    // On the headless desktop, or on the given platform with the host's window.
    explicit Desk(Attrs mainAttrs = {}, Attrs popupAttrs = {{"window-alignment", "bottom"}},
                  Attrs openerAttrs = {}, bool embedded = false,
                  platform::CPlatformContext* platform = nullptr, uint64_t parentWindow = 7)
        : context(platform ? nullptr : std::make_unique<platform::CHeadlessPlatformContext>(1440, 900))
        , tree(std::make_unique<wintest::EditorTree>(platform ? platform : context.get()))
    {
        // Set on the root before anything else is added, so the document is loaded into an editor
        // that is already embedded. The headless tests use the default id 7; the X server test
        // passes the id of a real window.
        if (embedded)
            EXPECT_EQ(tree->root->setAttrPtr(CString("ParentWindow"),
                                             reinterpret_cast<void*>(uintptr_t(parentWindow)), true),
                      nullptr);
        // The shared data, the opener service, the settings and the palette are added before the
        // document is loaded, so they are in place when its views and renderers are created.
        ui = tree->add(tree->root, "ui:ui-event-bridge", "ui");
        shared =
            static_cast<CWindowSharedData*>(tree->add(ui, "ui:window-shared-data", "window-shared-data"));
        opener_ = static_cast<CPopupOpener*>(tree->add(shared, "test:popup-opener", "window-opener"));
        tree->add(ui, "ui:global-settings", "global-settings");
        tree->add(ui, "test:popups-grey-palette", "palette");

        zuntest::XmlElement top = element("", "");
        top.children.push_back(windowTemplate("pop", 200, 300, popupAttrs, true));
        top.children.push_back(windowTemplate(
            "helper", 100, 80, {{"is-helper-window", "true"}, {"window-alignment", "bottom"}}, false));
        top.children.push_back(windowTemplate("modal", 100, 80, {{"is-modal-window", "true"}}, false));
        // With these defaults the opener covers (100, 100) to (300, 124) in the main window. Its
        // bottom-left corner (100, 124) is the starting point of most expected popup positions.
        openerAttrs = withDefaults(
            openerAttrs,
            {{"placement", "overlay"}, {"width", "200"}, {"height", "24"}, {"outer-border", "L100 T100"}});
        mainAttrs = withDefaults(mainAttrs, {{"is-root-view", "true"},
                                             {"width", std::to_string(kMainWidth)},
                                             {"height", std::to_string(kMainHeight)}});
        // The children's names are fixed points for the tests: they are looked up as
        // ".main.opener", ".main.other" and ".main.window-renderer". The second view exists so
        // that a test can toggle a popup, or pass a result, from somewhere other than the opener.
        top.children.push_back(node("test:journal-view", "main", mainAttrs,
                                    {node("test:journal-view", "opener", openerAttrs),
                                     node("test:journal-view", "other", {{"placement", "overlay"}}),
                                     rendererNode({{"is-main-window", "true"}}, false)}));
        // Held in a member, so the document's buffer lasts as long as the tree loaded from it.
        bytes = zuntest::XmlDocBuilder().build(top);
        CString text;
        // An EXPECT, since gtest's ASSERT macros return from the function and can't be used in a
        // constructor. After a failed load main or opener may be null, which is why several tests
        // check both before using them.
        EXPECT_FALSE(
            takeErrorText(ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true), text, true))
            << str(text);
        main = dynamic_cast<CWindowRenderer*>(ui->findObject(CString(".main.window-renderer")));
        opener = dynamic_cast<CView*>(ui->findObject(CString(".main.opener")));
        // Whatever was journalled during loading is dropped, so a test sees just the events it
        // causes itself.
        events().clear();
    }
    ~Desk()
    {
        // The tree goes first because it was given a plain pointer to the platform context and
        // still closes its windows while it is torn down. With a platform passed in, context is
        // null and that platform is left to its owner.
        tree.reset();
        context.reset();
    }

    // The window-opening sequence, run when the test asks for it.
    CError* open(CWindowRenderer* w)
    {
        // The layout has to run before the opening step, as the window takes its size from the
        // root view. The first error stops the sequence and is handed to the caller. The test
        // renderer ignores "content-ready", so a window stays closed until a test calls this.
        if (CError* e = w->rootView()->updateLayout())
            return e;
        return w->openWindowIfReady();
    }
    std::string openText(CWindowRenderer* w) { return errorText(open(w)); }

    // Runs "popup-toggle" on the given view with all parameters as text, so numbers and flags
    // arrive as "2" or "1" and the view has to convert them.
    CError* toggle(CView* view, std::vector<std::pair<const char*, const char*>> params)
    {
        CAttrMap args;
        for (auto [k, v] : params)
            args[CString(k)].setText(CString(v));
        return view->runEvent(CString("popup-toggle"), args);
    }
    // Looks up, for example, ".popup-1.window-renderer" from the opener view. The result is null
    // once the popup has left the tree, which the closing tests use as their proof; a pointer
    // taken earlier must not be used after that.
    CWindowRenderer* popupWindow(const std::string& name)
    {
        return dynamic_cast<CWindowRenderer*>(
            opener->findObject(CString(".") + name.c_str() + ".window-renderer"));
    }
    // For Desks on the headless desktop. With a platform passed in, context is null and this can't
    // be called.
    platform::CHeadlessWindowFactory& windows() { return context->headlessWindows(); }

    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    std::unique_ptr<wintest::EditorTree> tree;
    std::vector<uint8_t> bytes;
    CObject* ui = nullptr;
    CWindowSharedData* shared = nullptr;
    CPopupOpener* opener_ = nullptr;
    CWindowRenderer* main = nullptr;
    CView* opener = nullptr;
};

class PopupsTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the creators, because a Desk names the "test:" types
        // in its document and can't load without them.
        SharedDataTest::SetUp();
        registerPopupCreators();
        CPopupTestRenderer::closesAtOnce = false;
    }
};

// \name Placement by "window-alignment"

struct AlignCase
{
    // The "window-alignment" value under test. For a bad value the expected error is its first
    // line; a null error means that the popup must be placed at the wanted position.
    const char* alignment;
    double wantX, wantY; // NaN: the error case
    const char* error;
};

// Opener view at (100, 100), 200 x 24 in a main window of 800 x 500 at (0, 0);
// a 200 x 300 popup whose base is the opener's bottom-left corner (100, 124).
const AlignCase kAlignCases[] = {
    {"top", NAN, NAN, "Invalid window alignment 'top'"},
    {"", NAN, NAN, "Invalid window alignment ''"},
    {"bottom-center", 300.0, 124.0, nullptr},       // dx 300, ox -100: +200
    {"bottom-local-center", 100.0, 124.0, nullptr}, // 100 - 100
    {"right", 800.0, 0.0, nullptr},                 // the opener window's right edge and top
    {"left", 0.0, 0.0, nullptr},             // -200, its right edge at the window's left edge: on the screen
    {"center-overlay", 100.0, 0.0, nullptr}, // +12 - 150 = -14: on the screen
    {"center", 300.0, 100.0, nullptr},
};

// The centred places follow from the sizes: "center" gives x = (800 - 200) / 2 = 300 and y = (500
// - 300) / 2 = 100. "bottom-center" has the same x but keeps the opener's bottom edge, y = 100 +
// 24 = 124.
class AlignTest : public PopupsTest, public testing::WithParamInterface<AlignCase>
{
};

TEST_P(AlignTest, PlacesThePopup)
{
    const AlignCase& c = GetParam();
    Desk d({}, {{"window-alignment", c.alignment}, {"is-window-alignment-auto", "true"}});
    ASSERT_TRUE(d.main && d.opener);
    // The main window is opened before the toggle, so the popup is placed against an owner that is
    // already on the screen.
    ASSERT_EQ(d.open(d.main), nullptr);
    // The popup's first layout applies its placement, so a bad alignment
    // already fails the toggle.
    const std::string toggled = errorText(d.toggle(d.opener, {{"popup-tag", "pop"}}));
    if (c.error)
    {
        // rfind with position 0 tests for a prefix: the first line has to match exactly, and the
        // error may carry further lines after it.
        EXPECT_EQ(toggled.rfind(std::string(c.error) + "\n", 0), 0u) << toggled;
        return;
    }
    ASSERT_EQ(toggled, "");
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    const std::string error = errorText(pop->createWindow());
    EXPECT_EQ(error, "");
    EXPECT_DOUBLE_EQ(pop->posX(), c.wantX) << c.alignment;
    EXPECT_DOUBLE_EQ(pop->posY(), c.wantY) << c.alignment;
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignTest, testing::ValuesIn(kAlignCases));

// A place off the screen is moved onto it, top-left corner first, so that a
// dialog's title and close button can be reached. The main window (800 x 500)
// sits in the top-left corner of the screen; the popup is 200 x 300.
struct OnScreenCase
{
    const char* alignment;
    platform::CSurfaceRect visible; // bottom-up, on a 1440 x 900 display
    double wantX, wantY;
};
// The visible area is given from the bottom up while the wanted positions count from the top. A
// visible height of 250 on the 900 high display therefore covers 650 to 900, and a popup of 300
// that can't fit gets its top at 650. In the "right" case the popup is pulled back to 900 - 200 =
// 700.
const OnScreenCase kOnScreenCases[] = {
    {"bottom-center", {0, 0, 1440, 900}, 300.0, 124.0}, // on the screen: stays
    {"left", {-200, 0, 1640, 900}, -200.0, 0.0},        // a screen reaching left: stays
    {"right", {0, 0, 900, 900}, 700.0, 0.0},            // 800 + 200 would end right of it
    {"bottom-center", {0, 0, 1440, 250}, 300.0, 650.0}, // taller than the screen (650 to 900): its top shows
};

class OnScreenTest : public PopupsTest, public testing::WithParamInterface<OnScreenCase>
{
};

TEST_P(OnScreenTest, KeepsThePopupOnTheScreen)
{
    const OnScreenCase& c = GetParam();
    Desk d({}, {{"window-alignment", c.alignment}, {"is-window-alignment-auto", "true"}});
    ASSERT_TRUE(d.main && d.opener);
    // The first rectangle is the whole display and the second its visible part. The "left" case
    // tells them apart: the display starts at 0 but its visible part at -200, and the popup may
    // stay at -200. The screens are set before a window opens, so the placement already uses them.
    d.context->headlessDesktop().setScreens({{{0, 0, 1440, 900}, c.visible}});
    ASSERT_EQ(d.open(d.main), nullptr);
    ASSERT_EQ(errorText(d.toggle(d.opener, {{"popup-tag", "pop"}})), "");
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    EXPECT_EQ(errorText(pop->createWindow()), "");
    EXPECT_DOUBLE_EQ(pop->posX(), c.wantX) << c.alignment;
    EXPECT_DOUBLE_EQ(pop->posY(), c.wantY) << c.alignment;
}

INSTANTIATE_TEST_SUITE_P(Cases, OnScreenTest, testing::ValuesIn(kOnScreenCases));

// A dialog centred on an embedded editor smaller than itself keeps its top at
// the editor's top (the host's title bar and menus lie above it) while the
// screen has room below, and rises only as far as the screen's bottom needs.
// The editor is 800 x 200 on a 1440 x 900 screen; the dialog 200 x 300.
struct OverOwnerCase
{
    // The alignment, the editor's top on the screen, its height, and the top expected for the
    // dialog, all counted from the top of the screen.
    const char* alignment;
    double ownerY;
    int ownerHeight;
    double wantY;
};
// Plain centring would give ownerY + (ownerHeight - 300) / 2, so 150 + (200 - 300) / 2 = 100 for
// the first case, and the editor's top at 150 wins. With the top at 750 the dialog would end at
// 1050, so it rises to 900 - 300 = 600. For the height of 500 the formula holds as it is: 150 +
// 100 = 250.
const OverOwnerCase kOverOwnerCases[] = {
    {"center", 150.0, 200, 150.0},         // centred it would start at 100
    {"center", 20.0, 200, 20.0},           // centred it would start above the screen
    {"center-overlay", 150.0, 200, 150.0}, // over the opener it would start at 136
    {"center", 750.0, 120, 600.0},         // room below only for 150: rises to the screen's bottom
    {"center", 150.0, 500, 250.0},         // a larger editor: centred on it, as before
};

class OverOwnerTest : public PopupsTest, public testing::WithParamInterface<OverOwnerCase>
{
};

TEST_P(OverOwnerTest, ADialogTallerThanTheEditorStartsAtItsTop)
{
    const OverOwnerCase& c = GetParam();
    Desk d({{"height", std::to_string(c.ownerHeight)}},
           {{"window-alignment", c.alignment}, {"is-window-alignment-auto", "true"}}, {}, true);
    ASSERT_TRUE(d.main && d.opener);
    ASSERT_EQ(d.open(d.main), nullptr);
    auto* view = static_cast<platform::CHeadlessView*>(d.main->contentView()->platformView());
    ASSERT_TRUE(view);
    // The place is given twice, to the headless view and to the renderer's "actual-x" and
    // "actual-y", so that both agree on where the editor is. It has to happen before the toggle,
    // because the popup's first layout already places it.
    view->setOrigin(platform::CPoint{300.0, c.ownerY});
    ASSERT_EQ(d.main->setAttrDouble(CString("actual-x"), 300.0, false), nullptr);
    ASSERT_EQ(d.main->setAttrDouble(CString("actual-y"), c.ownerY, false), nullptr);
    ASSERT_EQ(errorText(d.toggle(d.opener, {{"popup-tag", "pop"}})), "");
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    EXPECT_EQ(errorText(pop->createWindow()), "");
    EXPECT_DOUBLE_EQ(pop->posY(), c.wantY) << c.alignment << " over an editor at " << c.ownerY;
}

INSTANTIATE_TEST_SUITE_P(Cases, OverOwnerTest, testing::ValuesIn(kOverOwnerCases));

// The popup's corner is expected 5 to the right of the pointer and 3 below it: (100, 200) becomes
// (105, 203). The pointer is set before the toggle because that is when the placement is first
// worked out.
TEST_F(PopupsTest, CursorAlignmentPlacesBesideThePointer)
{
    Desk d({}, {{"window-alignment", "cursor"}});
    ASSERT_EQ(d.open(d.main), nullptr);
    d.shared->hid().x = 100.0;
    d.shared->hid().y = 200.0;
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    ASSERT_EQ(pop->createWindow(), nullptr);
    EXPECT_DOUBLE_EQ(pop->posX(), 105.0);
    EXPECT_DOUBLE_EQ(pop->posY(), 203.0);
}

// A free-standing main window goes to the middle of the screen, here (1440 - 800) / 2 = 320 and
// (900 - 500) / 2 = 200, although its alignment says "bottom". An embedded one stays at (0, 0) of
// the host's window, and its native frame is just its size.
TEST_F(PopupsTest, OnlyAFreeStandingMainWindowIsCentred)
{
    Desk free(Attrs{{"window-alignment", "bottom"}});
    ASSERT_EQ(free.main->rootView()->updateLayout(), nullptr);
    ASSERT_EQ(free.main->createWindow(), nullptr);
    EXPECT_DOUBLE_EQ(free.main->posX(), (1440.0 - 800.0) * 0.5);
    EXPECT_DOUBLE_EQ(free.main->posY(), (900.0 - 500.0) * 0.5);

    Desk embedded({{"window-alignment", "bottom"}}, {{"window-alignment", "bottom"}}, {}, true);
    ASSERT_EQ(embedded.open(embedded.main), nullptr);
    EXPECT_TRUE(embedded.main->isEmbedded());
    ASSERT_EQ(embedded.main->createWindow(), nullptr);
    EXPECT_DOUBLE_EQ(embedded.main->posX(), 0.0);
    EXPECT_DOUBLE_EQ(embedded.main->posY(), 0.0);
    EXPECT_EQ(embedded.main->computeNativeFrame(), (CWindowRenderer::CNativeFrame{0, 0, 800, 500}));
}

// \name A bottom-aligned popup near the screen's bottom

struct FlipCase
{
    // Both tops count downwards from the top of the screen, unlike the rectangles given to the
    // headless desktop.
    double screenTop; // top of the visible frame (top-down)
    double openerTop; // the opener view's top in its window (units = points)
    double wantY;
};

// Screen 900 points high; the main window fills it from its top; the popup is
// 300 points high and placed at the opener's bottom (top + 24).
const FlipCase kFlipCases[] = {
    {0.0, 700.0, 400.0},   // 700 - 300 = 400, at least 50 below the screen's top: above
    {0.0, 349.0, 373.0},   // the opener is in the upper half and 373 + 300 fits: below
    {0.0, 500.0, 200.0},   // in the lower half: above
    {0.0, 340.0, 364.0},   // upper half, 364 + 300 = 664 fits: stays
    {460.0, 800.0, 600.0}, // 800 - 300 = 500 < 460 + 50: stays below, moved up onto the screen
};

class FlipTest : public PopupsTest, public testing::WithParamInterface<FlipCase>
{
};

// At 700 the popup would end at 724 + 300 = 1024, past 900, so it goes above. At 500 it would fit
// (524 + 300 = 824) and still goes above, as the opener lies in the lower half. In the last case
// the place above, 500, is less than 50 under the screen's top at 460, so the popup stays below
// and is pushed up from 824 to 900 - 300 = 600.
TEST_P(FlipTest, GoesAboveTheOpenerOnlyWithRoomToSpare)
{
    const FlipCase& c = GetParam();
    const std::string top = "L100 T" + std::to_string(int(c.openerTop));
    // The main window is made as high as the screen, so the opener's top in the window can also be
    // read as a position on the screen.
    Desk d({{"height", "900"}}, {{"window-alignment", "bottom"}}, {{"outer-border", top}});
    platform::CScreenInfo screen;
    screen.frame = {0, 0, 1440, 900};
    // The rectangle counts from the bottom, so cutting screenTop off the height lowers its top
    // edge: for 460 the visible part is 440 high and starts 460 below the display's top.
    screen.visibleFrame = {0, 0, 1440, 900 - c.screenTop};
    d.context->headlessDesktop().setScreens({screen});
    ASSERT_EQ(d.open(d.main), nullptr);
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    ASSERT_EQ(pop->createWindow(), nullptr);
    EXPECT_DOUBLE_EQ(pop->posY(), c.wantY);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlipTest, testing::ValuesIn(kFlipCases));

// \name Native windows

struct KindCase
{
    // The template to open, with the window level and native kind that are expected for it.
    const char* tag;
    int level;
    platform::CNativeWindowKind kind;
};

const KindCase kKinds[] = {
    {"modal", 8, platform::CNativeWindowKind::kDialog},
    {"pop", 101, platform::CNativeWindowKind::kPopup},
    {"helper", 101, platform::CNativeWindowKind::kPopup},
};

class KindTest : public PopupsTest, public testing::WithParamInterface<KindCase>
{
};

TEST_P(KindTest, LevelKindAndOwner)
{
    const KindCase& c = GetParam();
    // Both ways of hosting run through the same checks, so level, kind and style mask must not
    // depend on whether the editor is embedded; the owner is the one thing that differs.
    for (bool embedded : {false, true})
    {
        Desk d({{"window-alignment", "bottom"}}, {{"window-alignment", "bottom"}}, {}, embedded);
        ASSERT_EQ(d.openText(d.main), "");
        ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", c.tag}}), nullptr);
        CWindowRenderer* w = d.popupWindow("popup-1");
        ASSERT_TRUE(w);
        // The popup has no native window to inspect until it has been opened.
        ASSERT_EQ(d.openText(w), "");
        auto* native = dynamic_cast<platform::CHeadlessWindow*>(w->nativeWindow());
        ASSERT_TRUE(native);
        EXPECT_EQ(native->spec().level, c.level);
        EXPECT_EQ(native->spec().kind, c.kind);
        EXPECT_EQ(native->spec().styleMask, 0u);
        // An editor inside a host's window gives its windows no owner.
        const uint64_t owner = embedded ? 0 : d.main->nativeWindow()->nativeId();
        EXPECT_EQ(native->spec().owner, owner) << "embedded " << embedded;
        // Checked for the free-standing case alone, as an embedded main window has no native
        // window and nativeWindow() is null there.
        if (!embedded)
            EXPECT_EQ(static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow())->spec().styleMask, 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTest, testing::ValuesIn(kKinds));

// Embedded, the renderer has a content view but no native window, and still counts as open. After
// the close both are null, and a second close returns no error.
TEST_F(PopupsTest, AnEmbeddedMainWindowLivesInTheHostsWindow)
{
    Desk d({}, {{"window-alignment", "bottom"}}, {}, true);
    ASSERT_EQ(d.openText(d.main), "");
    EXPECT_EQ(d.main->nativeWindow(), nullptr);
    ASSERT_TRUE(d.main->contentView());
    EXPECT_EQ(d.main->contentView()->platformView()->boundsWidth(), 800.0);
    EXPECT_TRUE(d.main->isWindowOpen());
    // Closing it removes the view from the host's window.
    auto* view = static_cast<platform::CHeadlessView*>(d.main->contentView()->platformView());
    // The view's address is kept just to ask the factory about it. After the close it may point to
    // a destroyed view, so it must not be dereferenced.
    EXPECT_TRUE(d.windows().isLive(view));
    ASSERT_EQ(d.main->closeNativeWindow(false), nullptr);
    EXPECT_FALSE(d.windows().isLive(view));
    EXPECT_FALSE(d.main->isWindowOpen());
    EXPECT_EQ(d.main->contentView(), nullptr);
    EXPECT_EQ(d.main->paintCount(), 0);
    // Nothing left to close.
    EXPECT_EQ(d.main->closeNativeWindow(false), nullptr);
}

TEST_F(PopupsTest, ARefusedWindowIsAnError)
{
    // Parent id 0 is no window: the platform refuses the embedded view.
    Desk d({}, {{"window-alignment", "bottom"}}, {}, false);
    ASSERT_EQ(d.tree->root->setAttrPtr(CString("ParentWindow"), nullptr, true), nullptr);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The empty frame is set by hand after the layout, right before the opening, so that it is
    // what the factory gets to see. The failed opening must not leave a content view behind.
    d.main->setNativeFrame({0, 0, 0, 0});
    // A free-standing window of size 0 is refused by the headless factory.
    EXPECT_NE(errorText(d.main->openNativeWindow()), "");
    EXPECT_EQ(d.main->contentView(), nullptr);
}

// \name Stored positions

class PositionTest : public PopupsTest
{
protected:
    // The configuration folder is opened before a Desk exists and closed after the test body has
    // destroyed its Desks, so a window that stores its position while it is torn down still finds
    // it.
    void SetUp() override
    {
        PopupsTest::SetUp();
        ASSERT_TRUE(config.open());
    }
    void TearDown() override
    {
        config.close();
        PopupsTest::TearDown();
    }
    // A missing key, a stored empty text and a failed read all come back as "", so a test that
    // expects "" only shows that no usable position was written.
    static std::string stored(const char* key)
    {
        CString text;
        deleteError(appDataLocal()->readString(CString(key), CString(), text));
        return str(text);
    }
    // The ASSERT leaves this helper and not the calling test: a failed write is reported, and the
    // test then carries on without the stored value.
    static void store(const char* key, const char* value)
    {
        ASSERT_EQ(appDataLocal()->writeString(CString(key), CString(value), nullptr), nullptr);
    }
    zuntest::CConfigFolder config;
};

// The order matters. Two tests replace entries by index: [1] is the storing switch and [2] the
// position id. A new attribute belongs at the end. With the id "main" the position is kept under
// "winpos-main".
const Attrs kStoredMain = {{"is-window-position-stored", "true"},
                           {"is-window-position-storing-enabled", "true"},
                           {"window-position-id", "main"},
                           {"width", "200"},
                           {"height", "100"}};

struct RestoreCase
{
    // The stored text, normally "x y", and the position expected after the restore. A wanted (7,
    // 9) means that the text was rejected and the window left where it was.
    const char* value;
    double wantX, wantY;
};

// A free-standing window of 200 x 100 on a screen whose visible frame is
// (0, 25, 1440, 875) top-down, placed at (7, 9) before the restore.
const RestoreCase kRestoreCases[] = {
    {"30 40", 30.0, 40.0},  {"1400 40", 1240.0, 40.0}, {"12", 7.0, 9.0},           {"1 2 3", 7.0, 9.0},
    {"-5000 40", 7.0, 9.0}, {"a b", 7.0, 9.0},         {"  30   40 ", 30.0, 40.0}, {"", 7.0, 9.0},
};

class RestoreTest : public PositionTest, public testing::WithParamInterface<RestoreCase>
{
};

// Exactly two numbers are accepted, with extra blanks between and around them. "1400 40" is pulled
// back to 1440 - 200 = 1240 so that the whole window shows, while "-5000 40" is rejected rather
// than moved to the edge.
TEST_P(RestoreTest, RestoresInsideTheScreen)
{
    const RestoreCase& c = GetParam();
    Desk d(kStoredMain);
    platform::CScreenInfo screen;
    screen.frame = {0, 0, 1440, 900};
    screen.visibleFrame = {0, 0, 1440, 875};
    d.context->headlessDesktop().setScreens({screen});
    store("winpos-main", c.value);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The starting point (7, 9) differs from the accepted results and from 0, so a window that was
    // left alone can be told from one that was moved to a default place.
    ASSERT_EQ(d.main->setAttrDouble(CString("x"), 7.0, false), nullptr);
    ASSERT_EQ(d.main->setAttrDouble(CString("y"), 9.0, true), nullptr);
    EXPECT_EQ(errorText(d.main->restoreWindowPosition()), "");
    EXPECT_DOUBLE_EQ(d.main->posX(), c.wantX) << c.value;
    EXPECT_DOUBLE_EQ(d.main->posY(), c.wantY) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreTest, testing::ValuesIn(kRestoreCases));

// A popup's position is kept relative to its owner under both ids, here "winpos-main-eq".
// Restoring adds the owner's origin: 500 + 10 = 510 and 300 + 20 = 320. Storing subtracts it: 530
// - 500 = 30 and 360 - 300 = 60.
TEST_F(PositionTest, APopupRestoresNextToItsOwner)
{
    Desk d({{"window-position-id", "main"}}, {{"window-alignment", "bottom"},
                                              {"is-window-position-stored", "true"},
                                              {"is-window-position-storing-enabled", "true"},
                                              {"window-position-id", "eq"}});
    ASSERT_EQ(d.open(d.main), nullptr);
    auto* mainView = static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow());
    // The owner is moved after it has opened, since opening would place it itself.
    mainView->headlessView().setOrigin({500, 300});
    // Owner total scale 2 and backing scale 2: one stored unit is one point.
    d.main->rootView()->viewArea()->setWindowSize(2.0, 2.0);
    store("winpos-main-eq", "10 20");
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(pop->rootView()->updateLayout(), nullptr);
    EXPECT_EQ(errorText(pop->restoreWindowPosition()), "");
    EXPECT_DOUBLE_EQ(pop->posX(), 510.0);
    EXPECT_DOUBLE_EQ(pop->posY(), 320.0);

    // And stores where it is now, relative to the owner.
    ASSERT_EQ(d.open(pop), nullptr);
    static_cast<platform::CHeadlessWindow*>(pop->nativeWindow())->headlessView().setOrigin({530, 360});
    // Without a mouse move seen, the store would write nothing and the old "10 20" would remain.
    pop->setMouseSeen(true);
    pop->storeWindowPosition();
    EXPECT_EQ(stored("winpos-main-eq"), "30 60");
}

TEST_F(PositionTest, StoresOnlyAfterAMouseMoveAndWhenAsked)
{
    Attrs attrs = kStoredMain;
    attrs.push_back({"window-alignment", "bottom"});
    Desk d(attrs);
    ASSERT_EQ(d.open(d.main), nullptr);
    // The fractions show the rounding to whole numbers: 41.4 is stored as 41 and 52.5 as 53.
    static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow())->headlessView().setOrigin({41.4, 52.5});
    // No mouse has been seen over the window yet, so this call must leave the store empty. The
    // same call after setMouseSeen writes the position.
    d.main->storeWindowPosition();
    EXPECT_EQ(stored("winpos-main"), "");
    d.main->setMouseSeen(true);
    d.main->storeWindowPosition();
    EXPECT_EQ(stored("winpos-main"), "41 53");
    // Mode 1 of "update-window-scale" stores too.
    static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow())->headlessView().setOrigin({60, 70});
    CAttrMap args;
    args["mode"].setInt(1);
    ASSERT_EQ(d.main->runEvent(CString("update-window-scale"), args), nullptr);
    EXPECT_EQ(stored("winpos-main"), "60 70");
}

TEST_F(PositionTest, LeavingStoresAndClosesARescaleRestores)
{
    Attrs attrs = kStoredMain;
    attrs.push_back({"window-alignment", "bottom"});
    {
        // The inner scope ends the first editor before the second is built. The configuration
        // folder outlives both, and so the second one finds "70 80".
        Desk d(attrs);
        ASSERT_EQ(d.open(d.main), nullptr);
        auto* native = static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow());
        platform::CHeadlessView* view = &native->headlessView();
        view->setOrigin({70, 80});
        d.main->setMouseSeen(true);
        // The window leaves the tree: its position is stored, its windows go.
        d.main->rootView()->release();
        EXPECT_EQ(stored("winpos-main"), "70 80");
        EXPECT_FALSE(d.windows().isLive(view));
    }
    // A scale change restores the stored position.
    Desk d(attrs);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The layout alone neither centres nor restores the window, so a later 70 can only come from
    // the scale change.
    EXPECT_EQ(d.main->posX(), 0.0);
    platform::CHeadlessSurface surface(10, 10, 2.0);
    d.main->attachSurface(&surface);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    EXPECT_EQ(d.main->posX(), 70.0);
    EXPECT_EQ(d.main->posY(), 80.0);
    // The renderer was given a pointer to a local surface, which is destroyed before the Desk
    // because it was declared after it. Detaching it here keeps the Desk's teardown from reaching
    // a surface that no longer exists.
    d.main->attachSurface(nullptr);
}

// With the switch off, opening ignores the stored "30 40", yet storing still overwrites it with "5
// 6". The switch governs reading the position back, not writing it.
TEST_F(PositionTest, DisabledStoringBlocksTheRestoreOnly)
{
    Attrs attrs = kStoredMain;
    attrs[1] = {"is-window-position-storing-enabled", "false"};
    attrs.push_back({"window-alignment", "bottom"});
    Desk d(attrs);
    store("winpos-main", "30 40");
    ASSERT_EQ(d.open(d.main), nullptr);
    EXPECT_NE(d.main->posX(), 30.0);
    static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow())->headlessView().setOrigin({5, 6});
    d.main->setMouseSeen(true);
    d.main->storeWindowPosition();
    EXPECT_EQ(stored("winpos-main"), "5 6");
}

TEST_F(PositionTest, EmptyIds)
{
    Attrs attrs = kStoredMain;
    attrs[2] = {"window-position-id", ""};
    Desk own(attrs);
    ASSERT_EQ(own.main->rootView()->updateLayout(), nullptr);
    // A position is stored under the bare prefix on purpose, so an empty id would find a value if
    // it were looked up. The error is expected instead.
    store("winpos-", "30 40");
    EXPECT_EQ(errorText(own.main->restoreWindowPosition()), "Window position ID is empty.\n");

    // A popup whose owner has no id only logs.
    Desk d({}, {{"window-alignment", "bottom"},
                {"is-window-position-stored", "true"},
                {"is-window-position-storing-enabled", "true"},
                {"window-position-id", "eq"}});
    ASSERT_EQ(d.open(d.main), nullptr);
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    // Started after the toggle, so exactly one line, the one from the restore, may be caught. The
    // text after " // " isn't compared.
    CLogCapture log;
    EXPECT_EQ(errorText(pop->restoreWindowPosition()), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("Parent window position ID is empty. // ", 0), 0u) << log.lines[0];
}

// \name Scale record and native frame

struct ScaleCase
{
    const char* storedScale; // "ui-scale"; null: none
    double visualScale;      // "VisualScale"; 0: absent
    double backing;          // the surface's factor
    bool retina;
    double wantB, wantT;
};

// The wanted total factor is the backing factor times the visual scale: 2 x 1.5 = 3 and 2 x 1.25 =
// 2.5. A scale that is no number, zero, negative or too large for a double counts as 1. Valid ones
// are held between 0.25 and 4, so 9 becomes 4 and 0.1 becomes 0.25. Retina mode turns a backing
// factor of 1 into 2.
const ScaleCase kScaleCases[] = {
    {nullptr, 1.5, 2.0, false, 2.0, 3.0},  {"1.25", 0.0, 2.0, false, 2.0, 2.5},
    {"abc", 0.0, 2.0, false, 2.0, 2.0},    {"0", 0.0, 1.0, false, 1.0, 1.0},
    {"-1", 0.0, 1.0, false, 1.0, 1.0},     {"1e999", 0.0, 1.0, false, 1.0, 1.0},
    {"9", 0.0, 1.0, false, 1.0, 4.0},                                            // bounded
    {"0.1", 0.0, 1.0, false, 1.0, 0.25},                                         // bounded
    {nullptr, -2.0, 1.0, false, 1.0, 1.0}, {nullptr, 0.0, 0.0, false, 1.0, 1.0}, // a factor of 0 counts as 1
    {nullptr, 0.0, 1.0, true, 2.0, 2.0},
};

class ScaleTest : public PositionTest, public testing::WithParamInterface<ScaleCase>
{
};

TEST_P(ScaleTest, WritesTheRecord)
{
    const ScaleCase& c = GetParam();
    // The scale is stored before the Desk is built, so it is there however early the editor reads
    // it.
    if (c.storedScale)
        store("ui-scale", c.storedScale);
    Desk d;
    if (c.visualScale != 0.0)
        ASSERT_EQ(d.tree->root->setAttrDouble(CString("VisualScale"), c.visualScale, true), nullptr);
    if (c.retina)
        ASSERT_EQ(d.main->setAttrInt(CString("is-retina-mode"), 1, false), nullptr);
    platform::CHeadlessSurface surface(10, 10, c.backing);
    d.main->attachSurface(&surface);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    // The record holds four numbers: the backing factor, its inverse, the total factor and its
    // inverse. The inverses are checked as well, since a change that updated just one of a pair
    // would leave them contradicting each other.
    const double* r = d.main->rootView()->viewArea()->scaleRecord();
    EXPECT_DOUBLE_EQ(r[0], c.wantB);
    EXPECT_DOUBLE_EQ(r[1], 1.0 / c.wantB);
    EXPECT_DOUBLE_EQ(r[2], c.wantT);
    EXPECT_DOUBLE_EQ(r[3], 1.0 / c.wantT);
    EXPECT_DOUBLE_EQ(d.main->rootView()->viewArea()->pixelScale(), c.wantT);
    d.main->attachSurface(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleTest, testing::ValuesIn(kScaleCases));

// With an unchanged factor the update must neither lay out nor repaint. The total area follows the
// factor: 800 units are 1600 pixels at 2 and 800 at 1.
TEST_F(PopupsTest, AnUnchangedScaleDoesNothing)
{
    Desk d;
    platform::CHeadlessSurface surface(10, 10, 2.0);
    d.main->attachSurface(&surface);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The first scale update and the layout leave the view marked for repainting. The mark is
    // cleared here so that the next check shows the effect of the second update alone.
    d.main->rootView()->clearRedraw();
    const CAreaRect before = d.main->rootView()->viewArea()->totalArea();
    EXPECT_EQ(before.width, 1600.0);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    EXPECT_FALSE(d.main->rootView()->isDirty());
    // A changed factor lays out again and asks for a whole repaint.
    platform::CHeadlessSurface single(10, 10, 1.0);
    d.main->attachSurface(&single);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    EXPECT_TRUE(d.main->rootView()->isDirty());
    EXPECT_EQ(d.main->rootView()->viewArea()->totalArea().width, 800.0);
    d.main->attachSurface(nullptr);
}

// Modes 1 and 2 are accepted. Mode 1 also stores the position, as a test above shows; mode 2 is
// seen here to read the surface's factor. Other numbers, and a text that is no number, give
// "Invalid mode."
TEST_F(PopupsTest, WindowScaleModes)
{
    Desk d;
    for (int mode : {0, 3, -1})
    {
        CAttrMap args;
        args["mode"].setInt(mode);
        EXPECT_EQ(errorText(d.main->runEvent(CString("update-window-scale"), args)), "Invalid mode.\n");
    }
    CAttrMap text;
    text["mode"].setText("two");
    EXPECT_EQ(errorText(d.main->runEvent(CString("update-window-scale"), text)), "Invalid mode.\n");
    platform::CHeadlessSurface surface(10, 10, 2.0);
    d.main->attachSurface(&surface);
    CAttrMap two;
    two["mode"].setInt(2);
    ASSERT_EQ(d.main->runEvent(CString("update-window-scale"), two), nullptr);
    EXPECT_EQ(d.main->rootView()->viewArea()->scaleRecord()[0], 2.0);
    // "update-pixel-size" reads the factor again.
    platform::CHeadlessSurface single(10, 10, 1.0);
    d.main->attachSurface(&single);
    ASSERT_EQ(d.main->runEvent(CString("update-pixel-size")), nullptr);
    EXPECT_EQ(d.main->rootView()->viewArea()->scaleRecord()[0], 1.0);
    d.main->attachSurface(nullptr);
}

// The frame is in points, pixels divided by the backing factor: 802 / 2 = 401 wide and, with 601
// units likewise made even, 602 / 2 = 301 high. The halves go away from zero, so 10.5 becomes 11
// and -2.5 becomes -3; plain rounding up would give -2.
TEST_F(PopupsTest, NativeFrameRoundsHalfAwayFromZero)
{
    // Visual scale 0.5 at backing scale 2: one unit is one pixel.
    Desk d(Attrs{{"width", "801"}, {"height", "601"}});
    ASSERT_EQ(d.tree->root->setAttrDouble(CString("VisualScale"), 0.5, true), nullptr);
    platform::CHeadlessSurface surface(10, 10, 2.0);
    d.main->attachSurface(&surface);
    ASSERT_EQ(d.main->updateVisualScale(false), nullptr);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The layout keeps the root on whole points (801 units become 802 pixels).
    EXPECT_EQ(d.main->rootView()->viewArea()->totalArea().width, 802.0);
    ASSERT_EQ(d.main->setAttrDouble(CString("x"), 10.5, false), nullptr);
    ASSERT_EQ(d.main->setAttrDouble(CString("y"), -2.5, true), nullptr);
    EXPECT_EQ(d.main->computeNativeFrame(), (CWindowRenderer::CNativeFrame{11, -3, 401, 301}));
    d.main->attachSurface(nullptr);
}

// Setting x and y changes the renderer's position; syncNativeFrame carries it over to the native
// window. Afterwards the remembered frame, the window's real origin and the pending flag have to
// agree.
TEST_F(PopupsTest, SyncMovesTheNativeWindow)
{
    Desk d(Attrs{{"window-alignment", "bottom"}});
    ASSERT_EQ(d.open(d.main), nullptr);
    auto* native = static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow());
    ASSERT_EQ(d.main->setAttrDouble(CString("x"), 40, false), nullptr);
    ASSERT_EQ(d.main->setAttrDouble(CString("y"), 30, true), nullptr);
    ASSERT_EQ(d.main->syncNativeFrame(), nullptr);
    EXPECT_EQ(d.main->nativeFrame(), (CWindowRenderer::CNativeFrame{40, 30, 800, 500}));
    const platform::CPoint origin = native->headlessView().screenOrigin();
    EXPECT_EQ(origin.x, 40.0);
    EXPECT_EQ(origin.y, 30.0);
    EXPECT_FALSE(d.main->isFrameSyncPending());
}

// \name Closing

TEST_F(PopupsTest, ACloseInsideANestedPumpHidesAtOnceAndDestroysAfterwards)
{
    Desk d(Attrs{{"window-alignment", "bottom"}});
    ASSERT_EQ(d.open(d.main), nullptr);
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    ASSERT_EQ(d.open(pop), nullptr);
    // Brought to the front so that it is visible beforehand; otherwise finding it hidden during
    // the pump would prove nothing.
    pop->nativeWindow()->orderFront();
    // Copied while the renderer exists, because the task needs the name to look the popup up
    // again.
    const CString popName = pop->getFullName();
    bool hiddenInside = false, aliveInside = false;
    // A task that the modal wait's pump runs: the close inside it.
    ASSERT_TRUE(CPlatformServices::post(d.ui,
                                        [&]
                                        {
                                            CWindowRenderer* w = d.popupWindow("popup-1");
                                            EXPECT_EQ(w->runEvent(CString("perform-close-window")), nullptr);
                                            hiddenInside = !w->nativeWindow()->isVisible();
                                            aliveInside = d.opener->findObject(popName) != nullptr;
                                        }));
    // Runs the posted task inside a nested pump, while the locals it captured by reference still
    // exist. The close must hide the window at once but keep its objects, as code further up the
    // call stack may still be using them.
    d.shared->processEvents(false, 1);
    EXPECT_TRUE(hiddenInside);
    EXPECT_TRUE(aliveInside);
    ASSERT_TRUE(d.popupWindow("popup-1"));
    EXPECT_TRUE(d.popupWindow("popup-1")->isClosePending());
    // After the pump: the posted close runs, tells the opener, and the tree goes.
    for (int i = 0; i < 4; ++i)
        d.context->pumpEvents();
    EXPECT_EQ(d.popupWindow("popup-1"), nullptr);
    // There is no "close-window" line because the task ran "perform-close-window" directly, past
    // the journalling handler.
    EXPECT_EQ(events(), (std::vector<std::string>{"ui.main.opener popup-closed"}));
    EXPECT_EQ(d.shared->getPopupWindow(), nullptr);
}

TEST_F(PopupsTest, AnOwnerThatMovesClosesItsPopupsAtTheNextTick)
{
    for (const char* tag : {"pop", "helper"})
    {
        Desk d(Attrs{{"window-alignment", "bottom"}});
        ASSERT_EQ(d.open(d.main), nullptr);
        auto* mainWindow = static_cast<platform::CHeadlessWindow*>(d.main->nativeWindow());
        mainWindow->headlessView().setOrigin({100, 100});
        ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", tag}}), nullptr);
        CWindowRenderer* w = d.popupWindow("popup-1");
        ASSERT_TRUE(w);
        ASSERT_EQ(d.open(w), nullptr); // the first tick records the owner's place
        EXPECT_TRUE(w->findObject(CString(".popup-position-timer")));
        // The owner hasn't moved since the opening recorded its place, so this tick must close
        // nothing. The event is run by hand to avoid waiting for the timer.
        ASSERT_EQ(w->runEvent(CString("popup-position-timer")), nullptr);
        EXPECT_TRUE(events().empty()) << tag;
        // A single point of movement is enough to close the popup.
        mainWindow->headlessView().setOrigin({101, 100});
        ASSERT_EQ(w->runEvent(CString("popup-position-timer")), nullptr);
        const std::string self = str(w->getFullName());
        // For a helper window the main window's renderer hears "focus-lost" first, then the helper
        // is asked to close. An ordinary popup is just asked to close. Both keep their objects
        // here, since the test renderer only journals the request.
        if (std::string(tag) == "helper")
            EXPECT_EQ(events(), (std::vector<std::string>{"ui.main.window-renderer focus-lost",
                                                          self + " close-window"}));
        else
            EXPECT_EQ(events(), (std::vector<std::string>{self + " close-window"}));
    }
}

TEST_F(PopupsTest, PopupChangedAndPopupClose)
{
    Desk d(Attrs{{"window-alignment", "bottom"}});
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    CWindowRenderer* pop = d.popupWindow("popup-1");
    ASSERT_TRUE(pop);
    CAttrMap args;
    args["opener"].setText(d.opener->getFullName());
    // The event names the popup by its root view, while the shared data answers with that window's
    // renderer.
    args["popup"].setText(pop->rootView()->getFullName());
    ASSERT_EQ(d.main->runEvent(CString("popup-changed"), args), nullptr);
    EXPECT_EQ(d.shared->getPopupWindow(), pop);
    // "popup-close" takes no argument: it passes "close-window" to the popup that "popup-changed"
    // registered before.
    ASSERT_EQ(d.main->runEvent(CString("popup-close")), nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{str(pop->getFullName()) + " close-window"}));
    // An empty "popup" clears the window and keeps the opener.
    CAttrMap cleared;
    cleared["opener"].setText(d.opener->getFullName());
    cleared["popup"].setText("");
    ASSERT_EQ(d.main->runEvent(CString("popup-changed"), cleared), nullptr);
    EXPECT_EQ(d.shared->getPopupWindow(), nullptr);
    EXPECT_EQ(d.shared->getPopupOpener(), d.opener);
}

// \name Popup toggle

TEST_F(PopupsTest, PlacesThePopupBelowTheOpener)
{
    // The opener at window pixel (40, 100), 200 x 24 pixels at A = 2.
    Desk d({}, {{"window-alignment", "bottom"}},
           {{"outer-border", "L20 T50"}, {"width", "100"}, {"height", "12"}});
    d.main->rootView()->viewArea()->setWindowSize(2.0, 1.0);
    ASSERT_EQ(d.main->rootView()->updateLayout(), nullptr);
    // The window's place on the screen, (1000, 500), is added to the position inside the window,
    // giving 1044 and 630 below. Both are set after the layout.
    ASSERT_EQ(d.main->setAttrDouble(CString("actual-x"), 1000.0, false), nullptr);
    ASSERT_EQ(d.main->setAttrDouble(CString("actual-y"), 500.0, false), nullptr);
    // With the request refused, no window is built and the toggle returns an error, but the
    // recorded attributes can still be checked.
    d.opener_->refuse = true;
    EXPECT_NE(errorText(d.toggle(d.opener, {{"popup-tag", "pop"},
                                            {"shift-x", "2"},
                                            {"shift-y", "3"},
                                            {"is-same-width", "1"},
                                            {"width-modif", "10"},
                                            {"do-showerror", "1"},
                                            {"tag", "t"},
                                            {"extra", "e"}})),
              "");
    ASSERT_EQ(d.opener_->requests.size(), 1u);
    // A reference into the vector, valid until the next toggle adds a request and may move the
    // elements. All checks through it therefore come before the second toggle.
    const auto& r = d.opener_->requests[0];
    // Window pixel (44, 130): 40 + 2 x 2 and 100 + 24 + 3 x 2, at A = 2.
    EXPECT_DOUBLE_EQ(r.number("window-x"), 1044.0);
    EXPECT_DOUBLE_EQ(r.number("window-y"), 630.0);
    // The opener's width of 100 units plus "width-modif" 10. It is in units, so the factor of 2
    // isn't applied to it.
    EXPECT_DOUBLE_EQ(r.number("popup-width"), 110.0);
    EXPECT_EQ(r.text("window-tag"), "pop");
    EXPECT_EQ(r.text("opener"), "ui.main.opener");
    EXPECT_EQ(r.text("extra"), "e");
    // Parameters that steer the toggle itself must not reach the new window as attributes, whereas
    // an unknown one such as "extra" is passed on.
    for (const char* gone :
         {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
        EXPECT_EQ(r.text(gone), "<none>") << gone;
    EXPECT_TRUE(r.showErrors);
    EXPECT_EQ(r.owner, "ui.main.opener");

    // Manual coordinates: the shifts are the position in the window.
    EXPECT_NE(
        errorText(d.toggle(
            d.opener, {{"popup-tag", "pop"}, {"shift-x", "2"}, {"shift-y", "3"}, {"is-manual-coords", "1"}})),
        "");
    ASSERT_EQ(d.opener_->requests.size(), 2u);
    const auto& m = d.opener_->requests[1];
    // The opener's place no longer counts: 1000 + 2 x 2 = 1004 and 500 + 3 x 2 = 506. Without
    // "is-same-width" the width is the word "compact" instead of a number.
    EXPECT_DOUBLE_EQ(m.number("window-x"), 1004.0);
    EXPECT_DOUBLE_EQ(m.number("window-y"), 506.0);
    EXPECT_EQ(m.text("is-manual-coords"), "1");
    EXPECT_EQ(m.text("popup-width"), "compact");
    EXPECT_FALSE(m.showErrors);
}

// The counter moves on with each request and not with a close, so names aren't reused: popup-1 is
// closed and the next popup is popup-2. Four requests leave the counter at 4.
TEST_F(PopupsTest, TogglingOpensClosesAndNamesByTheCounter)
{
    Desk d({}, {{"window-alignment", "bottom"}});
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    ASSERT_EQ(d.opener_->requests.size(), 1u);
    EXPECT_EQ(d.opener_->requests[0].name, "popup-1");
    EXPECT_TRUE(d.opener->hasLocalPopup());
    CWindowRenderer* first = d.popupWindow("popup-1");
    ASSERT_TRUE(first);
    // The second toggle closes it and opens nothing.
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
    EXPECT_EQ(d.opener_->requests.size(), 1u);
    EXPECT_EQ(events(), (std::vector<std::string>{str(first->getFullName()) + " close-window"}));
    // The view forgets its popup as soon as it has asked it to close, although the window is still
    // in the tree at this point.
    EXPECT_FALSE(d.opener->hasLocalPopup());
    // Always-create: another view's popup is named by the same counter.
    ASSERT_EQ(
        d.toggle(dynamic_cast<CView*>(d.ui->findObject(CString(".main.other"))), {{"popup-tag", "pop"}}),
        nullptr);
    EXPECT_EQ(d.opener_->requests.back().name, "popup-2");
    events().clear();
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}, {"is-popup-toggle-always-create", "1"}}), nullptr);
    ASSERT_EQ(d.opener_->requests.size(), 3u);
    EXPECT_EQ(d.opener_->requests.back().name, "popup-3");
    // Empty because the opener's first popup was already closed by a toggle, so there is nothing
    // to wait for.
    EXPECT_EQ(d.opener_->requests.back().waitFor, "");
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}, {"is-popup-toggle-always-create", "1"}}), nullptr);
    ASSERT_EQ(d.opener_->requests.size(), 4u);
    // The closed window is the one the new one waits for.
    EXPECT_EQ(d.opener_->requests.back().waitFor, str(d.popupWindow("popup-3")->getFullName()));
    EXPECT_EQ(d.shared->popupCounter(), 4u);
}

TEST_F(PopupsTest, TaggedWindowsLiveInTheTopWindowsRegistryUntilTheyLeave)
{
    Desk d({}, {{"window-alignment", "bottom"}});
    ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "helper"}}), nullptr);
    CWindowRenderer* helper = d.popupWindow("popup-1");
    ASSERT_TRUE(helper);
    // The registry belongs to the top window's root view and is keyed by the window's tag, so it
    // is shared by all views in that window. That is how ".main.other" can close a helper that the
    // opener opened.
    const CString* entry = d.main->rootView()->popupWindowFor(CString("helper"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, helper->getFullName());
    // Another view toggling the tag closes the same window.
    ASSERT_EQ(
        d.toggle(dynamic_cast<CView*>(d.ui->findObject(CString(".main.other"))), {{"popup-tag", "helper"}}),
        nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{str(helper->getFullName()) + " close-window"}));
    // Asking for the close only journals here, so the window is released by hand. Leaving the tree
    // must remove its entry, or the registry would go on naming a window that no longer exists.
    helper->rootView()->release();
    EXPECT_EQ(d.main->rootView()->popupWindowFor(CString("helper")), nullptr);
}

// Three ways to end up without a request: a toggle without "popup-tag", showError with a null
// error, which returns false, and showError on a view that names no error window. The last still
// returns true because there was an error.
TEST_F(PopupsTest, NothingOpensWithoutATag)
{
    Desk d;
    ASSERT_EQ(d.toggle(d.opener, {}), nullptr);
    EXPECT_TRUE(d.opener_->requests.empty());
    EXPECT_FALSE(d.opener->showError(nullptr, CString("t"), true));
    EXPECT_TRUE(d.opener_->requests.empty());
    // A view without "win-error-message-tag" opens no error popup.
    EXPECT_TRUE(d.opener->showError(raiseError(CString("@zunstr_Test_e Broken.")), CString("t"), true));
    EXPECT_TRUE(d.opener_->requests.empty());
}

TEST_F(PopupsTest, AnErrorPopupThatCannotOpenOpensNoSecond)
{
    Desk d({}, {{"window-alignment", "bottom"}}, {{"win-error-message-tag", "pop"}});
    // The refusal is itself an error raised while an error is being shown. If it led to another
    // popup, that one would be refused too, without end; so one request with showErrors off, and a
    // log line, are all that is allowed.
    d.opener_->refuse = true;
    CLogCapture log;
    EXPECT_TRUE(
        d.opener->showError(raiseError(CString("@zunstr_Test_e Broken.")), CString("\t Title \n"), false));
    ASSERT_EQ(d.opener_->requests.size(), 1u);
    const auto& r = d.opener_->requests[0];
    EXPECT_FALSE(r.showErrors);
    // The blanks, tab and line break around the title are trimmed. The message likewise arrives
    // without its leading "@zunstr_Test_e" key.
    EXPECT_EQ(r.text("title"), "Title");
    EXPECT_EQ(r.text("title-message"), "Broken.");
    EXPECT_EQ(r.text("is-copy-to-clipboard-hidden"), "1");
    EXPECT_EQ(r.text("owner-window"), "ui.main");
    EXPECT_EQ(r.text("is-popup-toggle-always-create"), "1");
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(PopupsTest, AResultCycleStopsWithTheLogLine)
{
    Desk d;
    CView* a = d.opener;
    auto* b = dynamic_cast<CView*>(d.ui->findObject(CString(".main.other")));
    // The two views name each other as target. The result goes from the opener to the other view
    // and would then return to the opener, where the cycle is noticed: each view has run the
    // command once and one line is logged.
    ASSERT_EQ(a->setAttr(CString("popup-result-target"), b->getFullName(), true), nullptr);
    ASSERT_EQ(b->setAttr(CString("popup-result-target"), a->getFullName(), true), nullptr);
    CLogCapture log;
    CAttrMap q;
    q["value"].setInt(3);
    ASSERT_EQ(a->runEvent(CString("popup-result"), q), nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{"ui.main.opener command popup-result",
                                                  "ui.main.other command popup-result"}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Infinite loop caused by popup-result-target // ui.main.opener");
    // A result naming the view itself as its source stops at once.
    events().clear();
    log.lines.clear();
    CAttrMap self;
    // When the source is the receiving view itself, the result stops before the command is run, so
    // the journal stays empty and just the log gets a line.
    self["source"].setText(b->getFullName());
    ASSERT_EQ(b->runEvent(CString("popup-result"), self), nullptr);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(log.lines.size(), 1u);
}

// The events are sent to a plain view and must arrive at the renderer of the window it sits in.
TEST_F(PopupsTest, WindowEventsGoToTheRenderer)
{
    Desk d;
    ASSERT_EQ(d.opener->runEvent(CString("close-window")), nullptr);
    ASSERT_EQ(d.opener->runEvent(CString("minimize-window")), nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{"ui.main.window-renderer close-window",
                                                  "ui.main.window-renderer minimize-window"}));
    // "pre-close-window" answers the closer at once; a missing closer is an error.
    CAttrMap args;
    args["queue-id"].setInt(5);
    args["window-closer"].setText("ui.nowhere");
    EXPECT_NE(errorText(d.opener->runEvent(CString("pre-close-window"), args)), "");
}

// \name End to end on an X server

// The main window's pixels as the headless platform shows the same document.
std::vector<uint32_t> headlessPixels(const Attrs& main, const Attrs& opener)
{
    // Embedded like the X server run, so both pictures come from the same kind of window. The
    // pixels are returned by value and outlive this Desk.
    Desk d(main, {{"window-alignment", "bottom"}}, opener, true);
    // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_EQ(d.open(d.main), nullptr);
    auto* view = static_cast<platform::CHeadlessView*>(d.main->contentView()->platformView());
    view->expose();
    return view->headlessSurface().pixels();
}

// Compares the picture on a real server with the headless one pixel by pixel, then checks where
// the popup lands. The test is skipped when the harness gives a reason why it can't run.
TEST_F(PopupsTest, OnAnXServerTheMainWindowPaintsAndAPopupOpensWhereComputed)
{
    X11Harness h;
    if (!h.skipReason().empty())
        GTEST_SKIP() << h.skipReason();
    const Attrs main = {{"width", "300"}, {"height", "200"}, {"is-filled", "true"}};
    const Attrs opener = {{"is-filled", "true"}, {"color", "Opener"}};
    const std::vector<uint32_t> want = headlessPixels(main, opener);
    // The pixels lie row by row, 300 to a row, so the index is y * 300 + x. The checks below use
    // (10, 10), which is on the panel, and (150, 110), which is inside the opener at (100, 100) to
    // (300, 124).
    ASSERT_EQ(want.size(), 300u * 200u);
    // The panel and the opener in their own colours.
    EXPECT_NE(want[10 * 300 + 10], want[110 * 300 + 150]);
    EXPECT_NE(want[10 * 300 + 10] & 0xFFFFFF, 0u);
    {
        Desk d(main, {{"window-alignment", "bottom"}}, opener, true, h.context.get(), h.parent);
        ASSERT_EQ(d.openText(d.main), "");
        ASSERT_TRUE(d.main->isEmbedded());
        auto* child = static_cast<platform::CX11View*>(d.main->contentView()->platformView());
        // The first paint comes with the window's exposure.
        ASSERT_TRUE(h.pumpUntil([&] { return d.main->paintCount() >= 1; }));
        // A change: the render tick asks the surface, whose exposure paints.
        d.opener->invalidate();
        // Run by hand instead of waiting for the timer. It only requests the painting; the second
        // paint arrives with a later exposure, hence the pumping that follows.
        ASSERT_EQ(d.main->runEvent(CString("render-timer")), nullptr);
        ASSERT_TRUE(h.pumpUntil([&] { return d.main->paintCount() >= 2; }));
        // Lets outstanding events finish, so that the image isn't fetched in the middle of a
        // paint.
        h.settle();
        XImage* image = XGetImage(h.x.display(), Window(child->window()), 0, 0, 300, 200, AllPlanes, ZPixmap);
        ASSERT_TRUE(image);
        int differ = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const uint32_t w = want[size_t(y) * 300 + size_t(x)];
                // Swaps the lowest and the third byte, because the two sides hold the colour
                // channels in opposite order: 0xA08C14 becomes 0x148CA0. The top byte is masked
                // off on both sides of the comparison.
                const uint32_t rgb = (w & 0xFF) << 16 | (w >> 8 & 0xFF) << 8 | (w >> 16 & 0xFF);
                differ += (XGetPixel(image, x, y) & 0xFFFFFF) != rgb;
            }
        XDestroyImage(image);
        EXPECT_EQ(differ, 0);

        // The popup below the opener, on the screen: the host's window is at
        // (30, 40) on the root, the opener's bottom-left at (100, 124) in it.
        const platform::CPoint origin = child->screenOrigin();
        EXPECT_EQ(origin.x, 30.0);
        EXPECT_EQ(origin.y, 40.0);
        // The position measured on the server is handed to the renderer before the toggle, so the
        // popup is expected at 30 + 100 = 130 and 40 + 124 = 164.
        ASSERT_EQ(d.main->setAttrDouble(CString("actual-x"), origin.x, false), nullptr);
        ASSERT_EQ(d.main->setAttrDouble(CString("actual-y"), origin.y, false), nullptr);
        ASSERT_EQ(d.toggle(d.opener, {{"popup-tag", "pop"}}), nullptr);
        CWindowRenderer* pop = d.popupWindow("popup-1");
        ASSERT_TRUE(pop);
        ASSERT_EQ(d.openText(pop), "");
        pop->nativeWindow()->orderFront();
        // A popup of an editor in a host's window: placed by us, owned by nobody.
        XWindowAttributes popAttributes{};
        ASSERT_TRUE(
            XGetWindowAttributes(h.x.display(), Window(pop->nativeWindow()->nativeId()), &popAttributes));
        // With override_redirect set, a window manager leaves the window where the program puts
        // it, which the exact position below depends on. A missing transient-for hint, for which
        // the call returns 0, means that the popup has no owner.
        EXPECT_TRUE(popAttributes.override_redirect);
        Window transientFor = 0;
        EXPECT_FALSE(
            XGetTransientForHint(h.x.display(), Window(pop->nativeWindow()->nativeId()), &transientFor));
        // Asks the server for the popup's corner in root coordinates. It is polled because X
        // handles requests asynchronously, so the move may not be visible at once.
        const auto placed = [&]
        {
            Window unused = 0;
            int x = 0, y = 0;
            XTranslateCoordinates(h.x.display(), Window(pop->nativeWindow()->nativeId()),
                                  DefaultRootWindow(h.x.display()), 0, 0, &x, &y, &unused);
            return x == 130 && y == 164;
        };
        EXPECT_TRUE(h.pumpUntil(placed));
        EXPECT_EQ(pop->nativeFrame(), (CWindowRenderer::CNativeFrame{130, 164, 200, 300}));
    }
    // The editor's windows are gone with its tree.
    h.settle();
    Window root = 0, up = 0, *list = nullptr;
    unsigned count = 0;
    // Counts the children left in the host's window. Xlib allocates the list, so it has to be
    // freed with XFree, and it can be null when there are no children.
    ASSERT_TRUE(XQueryTree(h.x.display(), h.parent, &root, &up, &list, &count));
    if (list)
        XFree(list);
    EXPECT_EQ(count, 0u);
}

} // namespace
