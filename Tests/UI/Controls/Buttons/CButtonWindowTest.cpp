// Buttons in a headless editor window with the real renderer: the user's mouse
// through the injector (presses, drags off and back, the right button, the
// wheel), a list button's popup window, and picture buttons painted onto the
// headless surface against a painter in the test (PNGs beside the binary).
#include "PanelsTestSupport.h"

#include "Core/Files/CResourceReader.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Resources/UIResourceCreators.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowOpenerService.h"

#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace panelstest;
using sdtest::errorText;

namespace zun
{
// Declared here because the image set fixture hands this table to registerResources before it
// loads the product's image sets.
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace
{

// The window opener's part: the popup is made from its template under the
// owner at once, and the owner hears "popup-created".
class CPopupOpener : public CObject, public CWindowOpenerService
{
public:
    // Adds no events of its own: the opener is used through requestOpen, not through the handler
    // table.
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    // Works synchronously: the owner's "popup-created" event has run by the time this returns,
    // which is why the popup test can read the popup's name straight after the press. A failed
    // creation returns its error and the owner hears nothing.
    CError* requestOpen(const CString& owner, const CString& tag, const CString& name, const CAttrMap& attrs,
                        const CString&, bool) override
    {
        // The caller's map is const, so createChild gets a pointer to this copy. The copy has to
        // be added first, because back() must be the map of this request.
        m_attrs.push_back(attrs);
        CObject* ownerObject = findObject(owner);
        CObject* made = nullptr;
        if (CError* e = ownerObject->createChild(made, tag, name, true, &m_attrs.back()))
            return e;
        // The popup's root is a plain view; the window itself is its child named "window". Without
        // such a child the root's own name is reported below.
        CObject* window = made->findObject(CString(".window"));
        CAttrMap created;
        created["window-tag"].setText(tag);
        created["window"].setText(window ? window->getFullName() : made->getFullName());
        created["is-local-popup"].setInt(made->getAttrBool("is-popup-window") ? 1 : 0);
        return ownerObject->runEvent(CString("popup-created"), created);
    }

private:
    std::vector<CAttrMap> m_attrs;
};

// Takes a list's choice ("popup-result" with "index") into the button's
// "selected-item", as a document's result target does.
class CSelectionTarget : public CObject
{
public:
    // The base's events stay available and "popup-result" is added to them.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CSelectionTarget, &CSelectionTarget::onPopupResult>("popup-result");
    }
    // A result without an "index", or one whose button cannot be found, is ignored without an
    // error and leaves the selection alone. The "button" attribute is a path from this object, so
    // "^.b" reaches the sibling "b".
    CError* onPopupResult(CAttrMap& args)
    {
        CAttrValue* index = findAttr(args, "index");
        CObject* button = findObject(getAttrString("button"));
        if (!index || !button)
            return nullptr;
        return button->setAttrInt(CString("selected-item"), index->getInt(), true);
    }
};

// Makes every element name used in the tests' XML known to the creator registry. The fixture calls
// it before each test, so the part that may run only once sits behind a static.
void registerWindowButtonCreators()
{
    registerPanelCreators();
    static const bool once = []
    {
        // The tables are walked row by row up to the entry without a create function. Names that
        // already have a creator are skipped, so a table may overlap with what was registered
        // before.
        for (const CCreatorEntry* table : {g_uiParamsCreators, g_uiListsCreators, g_uiButtonsCreators})
            for (const CCreatorEntry* row = table; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    // registerCreatorTable takes a terminated table, so a single row is wrapped in
                    // a table of its own with the end marker behind it.
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    EXPECT_EQ(registerCreatorTable(one), nullptr) << row->name;
                }
        static const CCreatorEntry table[] = {
            creatorEntry<CPopupOpener>("test:popup-opener"),
            creatorEntry<CSelectionTarget>("test:selection-target"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// Registers the creators after the base's set-up and before the test body, since a window's XML
// can be built only once its element names are known.
class ButtonWindowTest : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        registerWindowButtonCreators();
    }
};

// A window whose renderer takes the injector's input: its content view sits in
// a headless view embedded at the desktop's top-left, so desktop points are
// window units at scale 1.
struct InputWindow
{
    // Builds the window at scale 1, then the view, then the content inside that view, and last
    // gives the content to the window. If the window could not be made it stops early and leaves
    // view and content null, which the destructor allows for.
    explicit InputWindow(const std::string& body, int width = 300, int height = 200)
        : w(body, 1.0, width, height)
    {
        if (!w.win)
            return;
        // The wheel test steps a list button with this setting on. A window without a settings
        // object is left as it is.
        if (auto* settings = dynamic_cast<CGlobalSettings*>(w.e.ui->findObject(".global-settings")))
            settings->isMouseWheelOnLists = true;
        view = w.e.context->headlessWindows().createEmbeddedView(1, width, height);
        content = CWindowContentView::create(*w.e.context, w.win, false);
        content->moveToView(view.get());
        w.win->setContentView(content.get());
    }
    // Undoes the links before the members go: the window forgets the content, then the content
    // forgets the window and leaves the view. Otherwise each could be left holding a pointer to
    // something already destroyed.
    ~InputWindow()
    {
        if (w.win)
            w.win->setContentView(nullptr);
        if (content)
        {
            content->clearZunWindow();
            content->moveToView(nullptr);
        }
    }
    CButton* button(const char* name) { return w.as<CButton>(name); }
    platform::CInputInjector& user() { return w.e.context->injector(); }

    // The order of these three matters: members are destroyed in reverse, so the content goes
    // first, then the view it sat in, then the window.
    Window w;
    std::unique_ptr<platform::CPlatformView> view;
    std::unique_ptr<CWindowContentView> content;
};

// Gives the active states in the fixed order pushed, hover, active, separated by one space, and an
// empty string when none is active. Expected texts must keep that order: "pushed hover" matches,
// "hover pushed" does not.
std::string states(CView* v)
{
    std::string out;
    for (const char* s : {"pushed", "hover", "active"})
        if (v->isStateActive(CString(s)))
            out += out.empty() ? s : std::string(" ") + s;
    return out;
}

// A button at (20, 20), 100 x 40 units.
std::string pushButton(const std::string& attrs = "", const std::string& children = "")
{
    // The button covers x 20 to 120 and y 20 to 60, so the scripts' points (50, 40) and (60, 45)
    // lie on it and (200, 150) lies outside. The attrs text lands inside the opening tag, the
    // children between the tags.
    return R"(<ui:button-base _name="b" has-view-states="true" placement="overlay" outer-border="L20 T20" width="100"
         height="40" )" +
           attrs + ">" + children + "</ui:button-base>";
}

struct LookStep
{
    // A letter and its numbers: m moves to a point, p presses and r releases the button with that
    // number, 0 for left and 1 for right.
    const char* action; // "m x y", "p b", "r b"
    // Compared as a whole with the text from states(), so an empty string demands that none of the
    // three states is active.
    const char* states;
    // The expected "is-shadow-hidden": 1 in the steps that show the pushed look, 0 in the others.
    int shadow;
};

// Runs the steps, checking the look after each.
void runScript(InputWindow& in, const std::vector<LookStep>& steps)
{
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    CButton* b = in.button("b");
    ASSERT_NE(b, nullptr);
    for (const LookStep& s : steps)
    {
        SCOPED_TRACE(s.action);
        char op = 0;
        double x = 0, y = 0;
        // Two conversions are enough, the letter and one number, because p and r have no second
        // number; y then stays 0.
        if (std::sscanf(s.action, "%c %lf %lf", &op, &x, &y) < 2)
            FAIL() << "bad step";
        if (op == 'm')
            in.user().move(x, y);
        else if (op == 'p')
            in.user().press(int(x));
        else if (op == 'r')
            in.user().release(int(x));
        EXPECT_EQ(states(b), s.states);
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), s.shadow);
    }
}

TEST_F(ButtonWindowTest, PressDragOffBackAndReleaseOutside)
{
    InputWindow in(pushButton());
    // The press survives leaving the button: moving off drops the look, and coming back with the
    // button still held restores "pushed" without a new press. A release outside ends the press,
    // so the next return shows only "hover", and a fresh press is needed to push again.
    runScript(in, {
                      {"m 50 40", "hover", 0},
                      {"p 0", "pushed hover", 1},
                      {"m 200 150", "", 0},
                      {"m 60 45", "pushed hover", 1},
                      {"m 200 150", "", 0},
                      {"r 0", "", 0},
                      {"m 60 45", "hover", 0},
                      {"p 0", "pushed hover", 1},
                      {"r 0", "hover", 0},
                  });
    EXPECT_FALSE(in.button("b")->isPressed());
}

TEST_F(ButtonWindowTest, RightButtonWithoutPermissionChangesNoLook)
{
    InputWindow in(pushButton());
    // Without is-right-click-allowed, button 1 leaves both the states and the shadow as the hover
    // set them.
    runScript(in, {
                      {"m 50 40", "hover", 0},
                      {"p 1", "hover", 0},
                      {"r 1", "hover", 0},
                  });
}

TEST_F(ButtonWindowTest, RightButtonWithPermissionActsAsTheLeftOne)
{
    InputWindow in(pushButton(R"(is-right-click-allowed="1")"));
    runScript(in, {
                      {"m 50 40", "hover", 0},
                      {"p 1", "pushed hover", 1},
                      {"r 1", "hover", 0},
                  });
}

TEST_F(ButtonWindowTest, SuperWithTheLeftButtonIsTheRightButton)
{
    // Each pass builds a new window, so the permission is the only difference between the two.
    for (bool allowed : {false, true})
    {
        SCOPED_TRACE(allowed);
        InputWindow in(pushButton(allowed ? R"(is-right-click-allowed="1")" : ""));
        in.user().move(50, 40);
        // The modifier the code holds is kModControl. It is set before the press and cleared only
        // after the release, so both halves of the click are seen with it.
        in.user().setModifiers(platform::kModControl);
        in.user().press(0);
        EXPECT_EQ(states(in.button("b")), allowed ? "pushed hover" : "hover");
        in.user().release(0);
        in.user().setModifiers(0);
        EXPECT_EQ(states(in.button("b")), "hover");
    }
}

TEST_F(ButtonWindowTest, WheelThroughTheWindowStepsTheList)
{
    // Item 1 carries the [N/A] mark, so only items 0 and 2 can be reached with the wheel. The
    // selection target is a sibling that writes a popup's choice back into "b".
    InputWindow in(R"(<ui:value-list-manual _name="items" separator-char=";">
          <ui:textview-p content="A;0"/><ui:textview-p content="[N/A]B;1"/><ui:textview-p content="C;2"/>
        </ui:value-list-manual>
        <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
        <test:selection-target _name="target" button="^.b"/>)" +
                   pushButton(R"(item-list="^.items" dynlist-value-list-tag="dl-tpl" is-x-button-allowed="1"
                                 popup-result-target="^.target")"));
    CButton* b = in.button("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->itemList(), nullptr);
    // The wheel acts at the pointer's position, so the pointer has to be over the button first.
    in.user().move(50, 40);
    // A negative delta is the next available item.
    in.user().wheel(-1.0);
    // From item 0 the step passes over the unavailable item 1 and lands on 2.
    EXPECT_EQ(b->getAttrInt("selected-item"), 2);
    in.user().wheel(-1.0);
    // Past the last item the selection wraps round to the first.
    EXPECT_EQ(b->getAttrInt("selected-item"), 0);
    in.user().wheel(1.0);
    // The other direction wraps too: from 0 back to the last available item, 2.
    EXPECT_EQ(b->getAttrInt("selected-item"), 2);
}

// \name The popup of a list button

TEST_F(ButtonWindowTest, ThreeItemListOpensItsPopupAndIsActiveWhileOpen)
{
    // The press takes this path: the "open" command hears "mouse-press" and runs
    // "popup-toggle-check-press" on the button with the params' popup-tag "pop", and the opener
    // then builds the popup from the template of that name.
    InputWindow in(
        R"(<ui:value-list-manual _name="items" separator-char=";">
          <ui:textview-p content="A;0"/><ui:textview-p content="B;1"/><ui:textview-p content="C;2"/>
        </ui:value-list-manual>
        <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
        <template _name="pop" _data="true"><test:fill-view is-root-view="true" is-popup-window="true" width="80"
            height="60" color="other"><test:window-renderer _name="window"><ui:update-timer _name="render-timer"
            fps="60"/><ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/><ui:update-timer
            _name="deactivate-timer" fps="10"/></test:window-renderer></test:fill-view></template>
        <test:selection-target _name="target" button="^.b"/>)" +
        pushButton(
            R"(item-list="^.items" dynlist-value-list-tag="dl-tpl" popup-result-target="^.target")",
            R"(<ui:view-command _name="open" on-event="mouse-press" run-event="popup-toggle-check-press"
                                   run-event-target="." run-event-params="^.params"/>
                                 <core:object _name="params" popup-tag="pop"/>)"));
    CButton* b = in.button("b");
    ASSERT_NE(b, nullptr);
    // Both services have to be in the shared object before the press, because the popup is opened
    // while the press is being handled.
    in.w.e.add(in.w.e.shared, "test:popup-opener", "window-opener");
    in.w.e.add(in.w.e.shared, "ui:window-closer", "window-closer");
    in.user().move(50, 40);
    in.user().press(0);
    ASSERT_NE(b->localPopupName(), nullptr);
    // The name leads to the renderer and not to the popup's root view, since the opener reported
    // the full name of the child "window".
    auto* popup = dynamic_cast<CWindowRenderer*>(b->findObject(*b->localPopupName()));
    ASSERT_NE(popup, nullptr);
    // The popup took the press: no pushed look, the button is active.
    EXPECT_EQ(b->getAttrInt("is-active"), 1);
    EXPECT_TRUE(b->isActive());
    EXPECT_FALSE(b->isStateActive(CString("pushed")));
    EXPECT_FALSE(b->isPressed());
    in.user().release(0);
    // A press while it is open does not toggle it again.
    EXPECT_EQ(errorText(b->runEvent(CString("popup-toggle-check-press"))), "");
    EXPECT_TRUE(b->isActive());

    // The list's choice comes back as a result.
    CAttrMap result;
    // The result is run on the button, which passes it to its popup-result-target; that object
    // reads the index and sets "selected-item" back on the button.
    result["index"].setInt(2);
    result["text"].setText(CString("C"));
    EXPECT_EQ(errorText(b->runEvent(CString("popup-result"), result)), "");
    EXPECT_EQ(b->getAttrInt("selected-item"), 2);

    // The result closes the popup; its window tells the button.
    in.w.e.context->pumpEvents();
    EXPECT_EQ(b->getAttrInt("is-active"), 0);
    EXPECT_FALSE(b->isActive());
    // Closing again is harmless.
    EXPECT_EQ(errorText(b->runEvent(CString("popup-closed"))), "");
    EXPECT_EQ(b->getAttrInt("is-active"), 0);
    EXPECT_FALSE(b->isActive());
}

// \name Picture mode

constexpr double kScale = 2.0;

TEST_F(ButtonWindowTest, PictureButtonDrawsItsImageAlignedAndSizesToIt)
{
    // Image 1 of the set: 12 x 8 units (24 x 16 pixels at scale 2).
    Window w(R"(<ui:button-base _name="p" is-picture="1" image-set-index="1" pic-alignment-h="right"
                  pic-alignment-v="center" color="frame" placement="overlay" outer-border="L10 T10" width="40"
                  height="20"/>
                <ui:button-base _name="c" is-picture="1" image-set-index="1" color="frame" placement="overlay"
                  outer-border="L60 T10" width="compact" height="compact"/>)",
             kScale);
    // Each entry is a width, a height and a grey level. The images differ in both size and level,
    // so drawing image 0 by mistake would show up in the compact size as well as in the pixels.
    for (const char* name : {"p", "c"})
        w.setImages(name, solidSet({{4, 4, 40}, {24, 16, 200}}));
    // The compact size has to be known before the layout runs, because "c" takes its width and
    // height from it.
    ASSERT_EQ(w.v("c")->updateCompactSize(), nullptr);
    // In layout units, without the window scale.
    EXPECT_DOUBLE_EQ(w.v("c")->getAttrDouble("compact-width"), 12.0);
    EXPECT_DOUBLE_EQ(w.v("c")->getAttrDouble("compact-height"), 8.0);
    ASSERT_EQ(w.root->updateLayout(), nullptr);
    // After the layout the area is in pixels: 12 units at scale 2 give 24.
    EXPECT_DOUBLE_EQ(w.v("c")->viewArea()->totalArea().width, 24.0);
    w.paintAll();
    w.savePng("button-picture");

    // By hand: p's area is (20, 20) 80 x 40 pixels; right, centred vertically.
    Painter p(w.pixelW, w.pixelH, {10, 20, 30});
    const Rgb lit = w.rampColour("frame", 200);
    // Worked out, the image's corner is x = 20 + 80 - 24 = 76 and y = 20 + (40 - 16) / 2 = 32.
    p.fill(20 + 80 - 24, 20 + (40 - 16) / 2, 24, 16, lit);
    // c is left and top in an area of its compact size.
    p.fill(120, 20, 24, 16, lit);
    EXPECT_EQ(p.compare(w), "");
}

TEST_F(ButtonWindowTest, PushedStateNamingAnotherRangeDrawsThatRange)
{
    // The image index stays 0 throughout; only the range changes with the state. Within "down",
    // index 0 means image 1 of the set, so the pushed button turns from level 90 to level 230.
    Window w(R"(<ui:button-base _name="p" is-picture="1" image-set-index="0" color="frame" placement="overlay"
                  outer-border="L10 T10" width="20" height="20">
                  <ui:view-state _name="s" state-name="pushed" state-attrs="image-set-range" image-set-range="down"/>
                </ui:button-base>)",
             kScale);
    auto set = solidSet({{20, 20, 90}, {20, 20, 230}});
    set->setRange(CString("down"), CImageRange{1, 1});
    w.setImages("p", std::move(set));
    w.paintAll();
    Painter up(w.pixelW, w.pixelH, {10, 20, 30});
    up.fill(20, 20, 20, 20, w.rampColour("frame", 90));
    EXPECT_EQ(up.compare(w), "");

    // The event is run directly on the button, so this test needs no pointer and no input view.
    ASSERT_EQ(w.as<CButton>("p")->runEvent(CString("mouse-press")), nullptr);
    w.as<CButton>("p")->invalidate();
    w.paintAll();
    w.savePng("button-picture-pushed");
    Painter down(w.pixelW, w.pixelH, {10, 20, 30});
    down.fill(20, 20, 20, 20, w.rampColour("frame", 230));
    EXPECT_EQ(down.compare(w), "");
}

// \name The product's image sets

class ButtonImageSetTest : public ButtonWindowTest
{
protected:
    // Resources and creators are registered once per process, while the image sets are compiled
    // and loaded again for every test.
    void SetUp() override
    {
        ButtonWindowTest::SetUp();
        static const bool once = []
        {
            registerResources(g_productResources);
            // An error from this table is released and does not fail the test, unlike in the other
            // registrations.
            deleteError(registerCreatorTable(g_uiResourceCreators));
            return true;
        }();
        (void)once;
        const CXMLCompileResult sets =
            compileXML(R"(<doc><core:object _name="is">)"
                       R"(<imageset _name="button" file="../../../Gfx/Imagesets/button.is"/>)"
                       R"(<imageset _name="buttonab" file="../../../Gfx/Imagesets/buttonab.is"/>)"
                       R"(<imageset _name="checkbox" file="../../../Gfx/Imagesets/checkbox.is"/>)"
                       R"(</core:object></doc>)",
                       "sets.xml");
        ASSERT_TRUE(sets.ok) << sets.error;
        m_sets = sets.bytes;
        // Loading into the shared object is what lets a button name a set as "shared::is.button".
        ASSERT_EQ(
            errorText(g_sharedObject->loadXMLMemory(m_sets.data(), uint32_t(m_sets.size()), true, true)), "");
    }

private:
    // The compiled sets, held by the fixture so that the bytes last through the whole test and not
    // just through SetUp.
    std::vector<uint8_t> m_sets;
};

// A frame button on a set, with a view state per look naming its range.
std::string frameButton(const char* name, const char* set, int x, const std::vector<const char*>& looks)
{
    // Every look's name serves as both the state's name and the range's name, so the set must have
    // a range called exactly like the state. With no such state active the button shows "normal".
    std::string xml =
        std::string(R"(<ui:button-base _name=")") + name + R"(" image-set="shared::is.)" + set +
        R"(" image-set-range="normal" color="frame" has-borders="true" has-center="true" placement="overlay" outer-border="L)" +
        std::to_string(x) + R"( T10" width="40" height="24">)";
    for (const char* look : looks)
        xml += std::string(R"(<ui:view-state _name="s-)") + look + R"(" state-name=")" + look +
               R"(" state-attrs="image-set-range" image-set-range=")" + look + R"("/>)";
    return xml + "</ui:button-base>";
}

TEST_F(ButtonImageSetTest, EachLookDrawsItsOwnRangeOfTheSets)
{
    Window w(
        frameButton("push", "button", 10, {"pushed", "active"}) +
            frameButton("ab", "buttonab", 60, {"pushed", "b-state"}) +
            R"(<ui:button-base _name="check" is-picture="1" is-checkbox="1" image-set="shared::is.checkbox"
                      image-set-index="1" color="frame" placement="overlay" outer-border="L110 T10" width="20"
                      height="20"/>)",
        kScale, 140, 44);
    ASSERT_TRUE(w.win);
    // The inside of each frame is filled with the fill of its range.
    auto inside = [&](const char* name)
    {
        // One pixel at the centre stands for the whole fill; it lies well away from the frame's
        // borders.
        const CAreaRect& a = w.v(name)->viewArea()->totalArea();
        return w.at(int(a.x + a.width / 2), int(a.y + a.height / 2));
    };
    w.paintAll();
    w.savePng("button-sets-normal");
    const Rgb normal = w.rampColour("frame", 200);
    EXPECT_EQ(inside("push"), normal);
    EXPECT_EQ(inside("ab"), normal);
    // The check mark's pixels are lit at the set's 255.
    bool lit = false;
    // One pixel at full level anywhere in the button's area is enough, so the test does not depend
    // on the mark's shape or place.
    const CAreaRect& c = w.v("check")->viewArea()->totalArea();
    for (int y = int(c.y); y < int(c.y + c.height); ++y)
        for (int x = int(c.x); x < int(c.x + c.width); ++x)
            lit = lit || w.at(x, y) == w.rampColour("frame", 255);
    EXPECT_TRUE(lit);

    ASSERT_EQ(w.as<CButton>("push")->runEvent(CString("mouse-press")), nullptr);
    ASSERT_EQ(w.as<CButton>("ab")->setState(CString("b-state"), true), nullptr);
    // Two buttons have changed, so the whole tree is marked for repainting instead of each button.
    w.root->invalidateSubtree();
    w.paintAll();
    w.savePng("button-sets-pushed-b");
    EXPECT_EQ(inside("push"), w.rampColour("frame", 176));
    EXPECT_EQ(inside("ab"), w.rampColour("frame", 232));

    // The release comes first, so the pushed state is gone and the level 232 seen below belongs to
    // the active look, not to the pushed one at 176.
    ASSERT_EQ(w.as<CButton>("push")->runEvent(CString("mouse-release")), nullptr);
    ASSERT_EQ(w.as<CButton>("push")->setAttr(CString("is-active"), CString("1"), true), nullptr);
    w.root->invalidateSubtree();
    w.paintAll();
    EXPECT_EQ(inside("push"), w.rampColour("frame", 232));
}

} // namespace
