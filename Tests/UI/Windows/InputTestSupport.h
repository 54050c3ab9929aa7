// A headless editor for the window input tests: a main window of recording
// views (and a popup window over its top-left corner) with real renderers,
// content views in headless platform views, and the injector acting as the
// user. Every view event lands in one journal.
#pragma once

#include "SharedDataTestSupport.h"

#include "Other/Graphics/CColor.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/TestWindow.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inputtest
{

using namespace zun;
using sdtest::element;
using zuntest::str;

// One journal entry: the name of the view, the event it got and the arguments that came with it.
struct Rec
{
    std::string view;
    std::string event;
    CAttrMap args;
    int integer(const char* key) const
    {
        // The const_cast is there because findAttr is given a non-const map; the map is only
        // searched. A missing key gives -9999, so a test can tell it from a real 0.
        CAttrValue* v = findAttr(const_cast<CAttrMap&>(args), key);
        return v ? v->getInt() : -9999;
    }
    double number(const char* key) const
    {
        CAttrValue* v = findAttr(const_cast<CAttrMap&>(args), key);
        return v ? v->getDouble() : -9999.0;
    }
};

inline std::vector<Rec>& journal()
{
    // A static inside an inline function is one object for the whole program, so all files
    // including this header share the journal. It outlives each editor, which is why InputEditor
    // clears it.
    static std::vector<Rec> records;
    return records;
}

// A view that records its control events; "action" reacts to one.
class CRecView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        // The base table is filled first. The two handlers added after it are not overrides of
        // CView methods, so they have to be bound to their event names here.
        CView::initHandlerTable(desc);
        desc.addEventWithArgs<CRecView, &CRecView::onAutoClick>("auto-click");
        desc.addEvent<CRecView, &CRecView::onTakeScreenshot>("take-screenshot");
    }

    // One hook for all views of this class, called with the view and the event name. What it
    // captures must live as long as it is set; InputEditor empties it on construction and
    // destruction.
    static inline std::function<void(CRecView&, const std::string&)> action;

    CError* onMousePress(CAttrMap& a) override { return rec("mouse-press", a); }
    CError* onMousePressR(CAttrMap& a) override { return rec("mouse-press-r", a); }
    CError* onMouseRelease(CAttrMap& a) override { return rec("mouse-release", a); }
    CError* onMouseReleaseR(CAttrMap& a) override { return rec("mouse-release-r", a); }
    CError* onMouseCancel() override { return rec("mouse-cancel"); }
    CError* onMouseCancelR() override { return rec("mouse-cancel-r"); }
    CError* onMouseMove(CAttrMap& a) override { return rec("mouse-move", a); }
    CError* onMouseWheel(CAttrMap& a) override { return rec("mouse-wheel", a); }
    CError* onMouseXButtonPress(CAttrMap& a) override { return rec("mouse-xbutton-press", a); }
    CError* onMouseXButtonRelease(CAttrMap& a) override { return rec("mouse-xbutton-release", a); }
    CError* onKeyPress(CAttrMap& a) override { return rec("key-press", a); }
    CError* onKeyRelease(CAttrMap& a) override { return rec("key-release", a); }
    CError* onCloseWindow() override { return rec("close-window"); }
    CError* onAutoClick(CAttrMap& a) { return rec("auto-click", a); }
    CError* onTakeScreenshot() { return rec("take-screenshot"); }

private:
    CError* rec(const char* event)
    {
        // Events without arguments are recorded with an empty map, so integer() and number() give
        // their -9999 for each key.
        CAttrMap none;
        return rec(event, none);
    }
    CError* rec(const char* event, CAttrMap& args)
    {
        // The record is written before the hook runs, so events that the hook itself causes come
        // later in the journal than the one that triggered it.
        journal().push_back(Rec{str(getName()), event, args});
        if (action)
            action(*this, event);
        // Null means no error.
        return nullptr;
    }
};

// A paragraph text view that records its control events. Its creator name is
// its own, so the input can know it only by its class.
class CRecTextView : public CTextView
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        // Only auto-click needs binding here, as the other recorded handlers override methods of
        // the base. Events this class does not override, such as the xbutton ones, leave no
        // record.
        CTextView::initHandlerTable(desc);
        desc.addEventWithArgs<CRecTextView, &CRecTextView::onAutoClick>("auto-click");
    }

    CError* onMousePress(CAttrMap& a) override { return rec("mouse-press", a); }
    CError* onMousePressR(CAttrMap& a) override { return rec("mouse-press-r", a); }
    CError* onMouseRelease(CAttrMap& a) override { return rec("mouse-release", a); }
    CError* onMouseReleaseR(CAttrMap& a) override { return rec("mouse-release-r", a); }
    CError* onMouseCancel() override { return rec("mouse-cancel"); }
    CError* onMouseCancelR() override { return rec("mouse-cancel-r"); }
    CError* onMouseMove(CAttrMap& a) override { return rec("mouse-move", a); }
    CError* onMouseWheel(CAttrMap& a) override { return rec("mouse-wheel", a); }
    CError* onKeyPress(CAttrMap& a) override { return rec("key-press", a); }
    CError* onKeyRelease(CAttrMap& a) override { return rec("key-release", a); }
    CError* onAutoClick(CAttrMap& a) { return rec("auto-click", a); }

private:
    CError* rec(const char* event)
    {
        CAttrMap none;
        return rec(event, none);
    }
    CError* rec(const char* event, CAttrMap& args)
    {
        // Goes to the same journal as CRecView, so the order of events across both kinds of view
        // can be compared. There is no action hook here.
        journal().push_back(Rec{str(getName()), event, args});
        return nullptr;
    }
};

class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    // Each colour name gets the same object. The pointer leads into the palette itself, so it is
    // good only while the palette exists.
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

// The window-opening sequence's "content-ready" is not the input's business.
using CInputRenderer = zuntest::CTestRenderer;

inline void registerInputCreators()
{
    // The initializer runs once per program, on the first call, so building many editors does not
    // register the same names again.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CRecView>("test:rec-view"),
            creatorEntry<CRecTextView>("test:rec-textview"),
            creatorEntry<CGreyPalette>("test:grey-palette"),
            creatorEntry<CInputRenderer>("test:input-renderer"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        // Another suite in the same binary may have registered these creators already, so an error
        // here is dropped instead of failing the test.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

using sdtest::box;
using sdtest::node;

// x and y count from the parent's corner, not the window's: child at 20,20 inside a at 10,10 lies
// at 30,30 in the window.
inline zuntest::XmlElement rec(const std::string& name, int x, int y, int w, int h, Attrs attrs = {},
                               std::vector<zuntest::XmlElement> children = {})
{
    return box("test:rec-view", name, x, y, w, h, std::move(attrs), std::move(children));
}

// Both kinds of window get the render and position timers. The auto-click timer is added for the
// main window and the deactivate timer for the popup.
inline zuntest::XmlElement renderer(bool main, bool popup)
{
    std::vector<zuntest::XmlElement> timers = {
        node("ui:update-timer", "render-timer", {{"fps", "60"}}),
        node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}}),
    };
    if (main)
        timers.push_back(node("ui:update-timer", "auto-click-timer", {{"fps", "20"}}));
    if (popup)
        timers.push_back(node("ui:update-timer", "deactivate-timer", {{"fps", "20"}}));
    return node("test:input-renderer", "window",
                {{"is-main-window", main ? "1" : "0"}, {"is-blocked", "{*/^ is-blocked}"}},
                std::move(timers));
}

// Sizes in layout units. InputEditor's scale turns them into the sector map's size, so at scale
// 1.5 the main window's 800 x 500 becomes 1200 x 750.
constexpr int kWidth = 800;
constexpr int kHeight = 500;
constexpr int kPopupSize = 100;

// The main window (root click-through, so its empty space is no target):
//   a (10,10 300x200, hint) with child (30,30 100x80 absolute)
//   b (350,10 300x200, hint) with ct (click-through, 370,30) and deco (decorative, 500,30)
//   text (10,250 200x100), cap (intercepting, 300,250), dd and dd2 (drop-down openers)
//   dis (disabled), snap (screenshot on double-click), grab (intercepting, its
//   children allowed, hover passed on) with kid (30,400), status (the status line)
inline zuntest::XmlElement mainTree()
{
    // Positions of nested views are relative, so kid at 20,20 inside grab at 10,380 is the 30,400
    // given above.
    std::vector<zuntest::XmlElement> views = {
        rec("a", 10, 10, 300, 200, {{"hint", "A hint"}, {"is-focusable", "1"}},
            {rec("child", 20, 20, 100, 80, {{"is-focusable", "1"}})}),
        rec("b", 350, 10, 300, 200, {{"hint", "B hint"}, {"is-focusable", "1"}},
            {rec("ct", 20, 20, 100, 100, {{"is-click-through", "1"}}),
             rec("deco", 150, 20, 100, 100, {{"is-decorative", "1"}})}),
        box("test:rec-textview", "text", 10, 250, 200, 100, {{"is-focusable", "1"}}),
        rec("cap", 300, 250, 150, 100, {{"is-intercepting", "1"}}),
        rec("dd", 500, 250, 100, 50),
        rec("dd2", 500, 320, 100, 50, {{"is-drop-down-behavior-disabled", "1"}}),
        rec("dis", 650, 250, 100, 100, {{"is-disabled", "1"}}),
        rec("snap", 650, 400, 100, 50, {{"is-screenshot-on-double-click", ".shooter"}},
            {rec("shooter", 0, 0, 0, 0)}),
        rec("grab", 10, 380, 280, 100,
            {{"is-intercepting", "1"},
             {"is-intercepting-allow-childs", "1"},
             {"is-intercepting-hover-other", "1"}},
            {rec("kid", 20, 20, 100, 60)}),
        node("test:view", "status"),
        renderer(true, false),
    };
    // The name has to stay "root", since the constructor loads this tree by the path .root and v()
    // builds its paths from it.
    return node("test:rec-view", "root",
                {{"is-root-view", "true"},
                 {"width", std::to_string(kWidth)},
                 {"height", std::to_string(kHeight)},
                 {"is-click-through", "1"},
                 {"window-status-path", "status"},
                 {"auto-click-timeout", "0.5"}},
                std::move(views));
}

// The popup: 100 x 100 units with one item, at the desktop's top-left.
inline zuntest::XmlElement popupTree()
{
    // The item leaves a border of 10 units on each side (10 + 80 + 10 = 100), so a test can point
    // at the popup without hitting the item.
    return node("test:rec-view", "popup",
                {{"is-root-view", "true"},
                 {"width", std::to_string(kPopupSize)},
                 {"height", std::to_string(kPopupSize)},
                 {"is-popup-window", "1"},
                 {"window-status-path", "status"}},
                {rec("item", 10, 10, 80, 80), node("test:view", "status"), renderer(false, true)});
}

// One editor on the headless desktop: the main window embedded at the
// desktop's top-left, the popup window shown on demand over its corner.
class InputEditor
{
public:
    explicit InputEditor(double scale = 1.0)
        : scale(scale)
    {
        // Has to come first: the adds and the loads below create objects by the names registered
        // here.
        registerInputCreators();
        e.add(e.ui, "ui:global-settings", "global-settings");
        e.add(e.ui, "test:grey-palette", "palette");
        main = load(mainTree(), ".root", kWidth, kHeight);
        popup = load(popupTree(), ".popup", kPopupSize, kPopupSize);
        // A failed load leaves the views and contents null. Tests should check main and popup
        // before acting as the user; the destructor copes with the half-built state.
        if (!main || !popup)
            return;
        // The popup counts only once it is shown.
        e.shared->setPopup(nullptr, nullptr);

        // The content is attached to its platform view first and then handed to the renderer. The
        // renderer gets a plain pointer while mainContent keeps ownership, so the destructor has
        // to take that pointer back.
        mainView = e.context->headlessWindows().createEmbeddedView(1, kWidth, kHeight);
        mainContent = CWindowContentView::create(*e.context, main, false);
        mainContent->moveToView(mainView.get());
        main->setContentView(mainContent.get());

        platform::CNativeWindowSpec spec;
        spec.kind = platform::CNativeWindowKind::kPopup;
        const double h = e.context->headlessDesktop().mainDisplayBounds().height;
        // The frame's y counts from the bottom of the display: on a height of 900 the popup gets y
        // 800, so its top edge touches the top of the screen.
        spec.frame = {0, h - kPopupSize, double(kPopupSize), double(kPopupSize)};
        popupNative = e.context->headlessWindows().createWindow(spec);
        popupContent = CWindowContentView::create(*e.context, popup, true);
        // The view attached here belongs to popupNative, unlike mainView, which is held on its
        // own. The native window must therefore outlive the content's stay in it.
        popupContent->moveToView(&popupNative->contentView());
        popup->setContentView(popupContent.get());
        // Loading and attaching may already have recorded events; a test starts with an empty
        // journal and without a hook left from an earlier one.
        journal().clear();
        CRecView::action = nullptr;
    }
    ~InputEditor()
    {
        // Dropped before the teardown, so that an event sent while detaching cannot call into a
        // hook whose captured variables may be gone.
        CRecView::action = nullptr;
        // Either half can be null after a failed load, so the renderer and the content are checked
        // separately.
        for (auto [renderer, content] : {std::pair{main, mainContent.get()}, {popup, popupContent.get()}})
        {
            if (renderer)
                renderer->setContentView(nullptr);
            if (content)
            {
                // By now the renderer has let go of the content. The content then drops its window
                // and last leaves its platform view, so neither side keeps a pointer to the other
                // when the members are destroyed.
                content->clearZunWindow();
                content->moveToView(nullptr);
            }
        }
    }
    InputEditor(const InputEditor&) = delete;
    InputEditor& operator=(const InputEditor&) = delete;

    // Shows the popup, opened from the view.
    void openPopup(const char* opener)
    {
        // The window is put on screen before the shared data learns of it. A misspelt opener makes
        // v() return null, and that null is passed on as the opener.
        popupNative->orderFront();
        e.shared->setPopup(v(opener), popup);
    }
    // What closing does for the tests: hidden and forgotten.
    void closePopup()
    {
        // The reverse of openPopup. The native window and its content stay alive, so the popup can
        // be opened again in the same test.
        popupNative->orderOut();
        e.shared->setPopup(nullptr, nullptr);
    }

    // "" is the main root view.
    CView* v(const char* name) const
    {
        if (!*name)
            return dynamic_cast<CView*>(e.ui->findObject(".root"));
        // Direct children of the main root are tried first, then those of the popup, then the
        // children of a, b and grab. A name found in both windows, such as status, gives the main
        // one; kid is reached by the last try. No path is tried for shooter, which sits under
        // snap.
        CObject* found = e.ui->findObject(CString(".root.") + name);
        if (!found)
            found = e.ui->findObject(CString(".popup.") + name);
        if (!found)
            found = e.ui->findObject(CString(".root.") + "a." + name);
        if (!found)
            found = e.ui->findObject(CString(".root.") + "b." + name);
        if (!found)
            found = e.ui->findObject(CString(".root.") + "grab." + name);
        // Gives null both for a name that was not found and for an object that is not a CView.
        return dynamic_cast<CView*>(found);
    }
    std::string focus() const
    {
        // An empty string stands for no focus at all; focus on the main root view reads "root".
        CObject* f = e.shared->getKeyFocusView();
        return f ? str(f->getName()) : "";
    }
    std::string title() const
    {
        // Reads the main window's status line, not the popup's. "?" marks a missing status object,
        // so it cannot be mistaken for an empty title.
        CObject* status = e.ui->findObject(".root.status");
        return status ? str(status->getAttrString("title")) : "?";
    }
    platform::CInputInjector& user() { return e.context->injector(); }
    platform::CHeadlessDesktop& desktop() { return e.context->headlessDesktop(); }

    // Used by load() for both windows, so it is set before the constructor's body runs.
    double scale;
    sdtest::Editor e;
    // The built documents, one per loaded window. The second push_back may move the inner vectors,
    // but their bytes stay where they are, so a pointer into the first document remains valid.
    std::vector<std::vector<uint8_t>> docs;
    // Both are found in the loaded trees and not owned here; they stay null when their load fails.
    CInputRenderer* main = nullptr;
    CInputRenderer* popup = nullptr;
    std::unique_ptr<platform::CPlatformView> mainView;
    std::unique_ptr<platform::CNativeWindow> popupNative;
    // Declared after the platform view and the native window, so the contents are destroyed before
    // what they were attached to.
    std::unique_ptr<CWindowContentView> mainContent;
    std::unique_ptr<CWindowContentView> popupContent;

private:
    CInputRenderer* load(zuntest::XmlElement tree, const char* path, int w, int h)
    {
        // The tree is wrapped in an unnamed element, so the loaded window becomes a child of it
        // and not the top of the document.
        zuntest::XmlElement top = element("", "");
        top.children.push_back(std::move(tree));
        docs.push_back(zuntest::XmlDocBuilder().build(top));
        CString text;
        // A load error is turned into text, which fails the test and is printed with it; the
        // lookups below still run and then decide the result.
        EXPECT_FALSE(takeErrorText(
            e.ui->loadXMLMemory(docs.back().data(), uint32_t(docs.back().size()), true, true), text, true))
            << str(text);
        auto* root = dynamic_cast<CView*>(e.ui->findObject(path));
        auto* win = dynamic_cast<CInputRenderer*>(e.ui->findObject(CString(path) + ".window"));
        // Both the root view and its renderer, the child named "window", must be there with the
        // expected classes.
        if (!root || !win)
            return nullptr;
        // The order matters: the scale is set first, the layout is computed with it, and the
        // sector map is then built from the root that has been laid out.
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        // The map's size is in scaled units, cut down to whole numbers: the popup's 100 at scale
        // 1.25 gives 125.
        win->sectorMap()->init(root, int(w * scale), int(h * scale), scale);
        return win;
    }
};

} // namespace inputtest
