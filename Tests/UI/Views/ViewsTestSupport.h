// A view tree for the view-layer tests: the object-model fixture's root with
// "ui.window-shared-data" and a root view "top", and a concrete view that records
// the repaint and hover requests its layers make.
#pragma once

#include "ObjectFixture.h"

#include "Other/Graphics/CColor.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewBaseCtlEvents.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/CViewWindowServices.h"
#include "UI/Views/UIViewsCreators.h"

#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace viewtest
{

using zuntest::str;

// Builds a small object tree by creator name and fills it with test doubles for what a view talks
// to: its window, the shared data, the palette and the log. The doubles answer from plain fields
// that a test sets, and note what they were asked in counters, pointers or string lists that it
// reads back. ViewTreeTest ties them together: its SetUp registers the creators before the first
// object is added, then builds "ui", the shared data and `top`. The static members are shared by
// all objects of their class and outlive a test; SetUp empties just the journal, so a test that
// uses the others resets them itself.
class CRecordingView : public zun::CViewBaseCtlEvents
{
public:
    // One list for all recording views, so the order of calls between a parent and its children
    // can be checked too.
    static inline std::vector<std::string> journal;

    static void initHandlerTable(zun::CClassDesc& desc) { zun::CViewBaseCtlEvents::initHandlerTable(desc); }

    // The name noted is the child's, not this view's. The area is dropped and the base is not
    // called, so the request ends here.
    void invalidateChildArea(const zun::CAreaRect&, zun::CViewBasePlacement* view) override
    {
        journal.push_back("invalidate-child " + str(view->getName()));
    }
    zun::CError* updateMouseHover() override
    {
        journal.push_back("hover " + str(getName()));
        return nullptr;
    }
    zun::CError* onMouseExit() override
    {
        // Noted before the failure check, so a refused exit leaves its line as well; the base
        // handler runs only when failExit is off.
        journal.push_back("mouse-exit " + str(getName()));
        if (failExit)
            return zun::raiseError("@zunstr_Test_exit Exit refused.");
        return zun::CViewBaseCtlEvents::onMouseExit();
    }
    zun::CError* onDisabledChanged() override
    {
        journal.push_back("disabled-changed " + str(getName()));
        if (failDisabledChanged)
            return zun::raiseError("@zunstr_Test_disabled Refused.");
        return zun::CViewBaseCtlEvents::onDisabledChanged();
    }

    // Set per view, unlike the journal, so one view in a tree can refuse while its neighbours go
    // on.
    bool failExit = false;
    bool failDisabledChanged = false;
};

// A window renderer as far as key focus is concerned.
class CFocusWindow : public zun::CObject
{
public:
    static inline int focusLost = 0;
    static inline bool fail = false;

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        // The handler can stay private because its address is taken inside the class.
        desc.addEvent<CFocusWindow, &CFocusWindow::onFocusLost>("focus-lost");
    }

private:
    zun::CError* onFocusLost()
    {
        // Counts before it may fail: with `fail` set, one event gives an error and still adds 1.
        ++focusLost;
        return fail ? zun::raiseError("@zunstr_Test_focus Focus kept.") : nullptr;
    }
};

// The window shared data as far as views see it: a frame time, a pointer, a
// cursor count, a hit test and a hover that the tests set and read.
class CTestSharedData : public zun::CObject, public zun::CViewSharedServices
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }

    double viewFrameTime() const noexcept override { return frameTime; }
    void viewPointerPosition(double& x, double& y) const noexcept override
    {
        x = pointer[0];
        y = pointer[1];
    }
    // A balance, not a state: hide, hide, show gives -1, and 0 means that shows and hides have
    // paired up.
    void viewShowCursor(bool show) override { cursorCount += show ? 1 : -1; }
    zun::CObject* viewUnderMouse(zun::CObject* window, bool, bool) override
    {
        // Keeps the window that was asked about. Both flags are ignored, and the answer is
        // whatever the test put into underMouse.
        askedWindow = window;
        return underMouse;
    }
    zun::CError* viewUpdateHover(zun::CObject* view) override
    {
        hovered = view;
        return nullptr;
    }
    // Every record is filled at once from the layer's copy at the scale.
    zun::CLayerDraw* viewTakeBlitRecord() override { return &records.emplace_back(); }
    void viewPrepareImageBlit(zun::CLayerDraw& record, zun::CImageLayer& layer, const zun::CColor& colour,
                              bool ignoreColorOpacity, double opacity, double scale) override
    {
        // The layer must have an image for this scale, as the result of getScaled is dereferenced
        // unchecked.
        record.set(*layer.getScaled(scale), colour, ignoreColorOpacity, opacity);
    }

    // A deque, because emplace_back leaves references to its elements valid: a record handed out
    // earlier stays usable while more are taken. A vector could move them.
    std::deque<zun::CLayerDraw> records;

    double frameTime = 0.0;
    double pointer[2] = {0.0, 0.0};
    int cursorCount = 0;
    zun::CObject* underMouse = nullptr;
    zun::CObject* askedWindow = nullptr;
    zun::CObject* hovered = nullptr;
};

// A palette of one grey for every name; counts the look-ups.
class CTestPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }

    CTestPalette() { grey.setLinear(128, 128, 128); }
    zun::CColor* getColor(const zun::CString&, double) override
    {
        // Counted on every call, so a test can tell a kept colour from a fresh look-up. The
        // pointer returned is to the one shared member: a change made through it shows under every
        // name.
        ++lookups;
        return &grey;
    }

    zun::CColor grey;
    int lookups = 0;
};

// A window renderer as far as views see it; records the events it is sent.
class CTestWindow : public zun::CObject, public zun::CViewWindowRenderer
{
public:
    static inline std::vector<std::string> events;

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        desc.addEvent<CTestWindow, &CTestWindow::onContentReady>("content-ready");
        desc.addEvent<CTestWindow, &CTestWindow::onUpdateWindowBounds>("update-window-bounds");
        desc.addEvent<CTestWindow, &CTestWindow::onUpdateWindowOrigin>("update-window-origin");
        // Registered with arguments because the handler reads "x" and "y"; the three events above
        // carry none.
        desc.addEventWithArgs<CTestWindow, &CTestWindow::onMoveMouseCursor>("move-mouse-cursor");
    }

    bool viewHasNativeWindow() const noexcept override { return hasNative; }
    bool viewIsMouseInWindow() const noexcept override { return mouseInside; }
    zun::CError* viewUpdateActualPos(bool quiet) override
    {
        events.emplace_back(quiet ? "update-actual-pos quiet" : "update-actual-pos");
        return nullptr;
    }
    void viewWindowOrigin(double& x, double& y) const noexcept override
    {
        x = origin[0];
        y = origin[1];
    }
    double viewDragSpeedFactor() const noexcept override { return 1.5; }
    // Falls back to the window itself, so the result is never null.
    zun::CObject* viewTopWindow() override { return topWindow ? topWindow : this; }
    zun::CObject* viewRootView() const noexcept override
    {
        // Looked up anew on each call, so a test may change "root-view" at any moment. An empty
        // name gives null without a search.
        const zun::CString& name = getAttrString("root-view");
        return name.isEmpty() ? nullptr : findObject(name);
    }
    void* viewNativeWindow() const noexcept override { return native; }
    // Gives the address of the field, so that what a caller writes there is what viewNativeWindow
    // returns next.
    void** viewNativeWindowRef() noexcept override { return &native; }

    // Independent of `native`: by default the window says it has a native window while the pointer
    // is still null.
    bool hasNative = true;
    bool mouseInside = true;
    bool failBounds = false;
    double origin[2] = {0.0, 0.0};
    zun::CObject* topWindow = nullptr;
    void* native = nullptr;

private:
    zun::CError* onContentReady()
    {
        events.emplace_back("content-ready");
        return nullptr;
    }
    zun::CError* onUpdateWindowBounds()
    {
        events.emplace_back("update-window-bounds");
        // The event is already in the list here, so a refused update is recorded like a successful
        // one.
        return failBounds ? zun::raiseError("@zunstr_Test_bounds Bounds refused.") : nullptr;
    }
    zun::CError* onUpdateWindowOrigin()
    {
        events.emplace_back("update-window-origin");
        // Fails every time, after recording, so whoever sends this event always has an error to
        // deal with.
        return zun::raiseError("@zunstr_Test_origin Origin unknown.");
    }
    zun::CError* onMoveMouseCursor(zun::CAttrMap& args)
    {
        char line[96];
        // Both attributes must be present, since the results of findAttr are used unchecked. Three
        // fixed decimals make the text comparable: 12.5 and 3 give "move-mouse-cursor 12.500
        // 3.000". A line too long for the buffer is cut, not overrun.
        std::snprintf(line, sizeof line, "move-mouse-cursor %.3f %.3f", zun::findAttr(args, "x")->getDouble(),
                      zun::findAttr(args, "y")->getDouble());
        events.emplace_back(line);
        return nullptr;
    }
};

// A class derived from the view that takes the view's tables as they are,
// records some operations and can fail two of them.
class CDerivedView : public zun::CView
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CView::initHandlerTable(desc); }

    zun::CError* attrColor(zun::CAttrValue& v) override
    {
        calls.push_back("color");
        if (fail)
            return zun::raiseError("@zunstr_Test_color Colour refused.");
        return zun::CView::attrColor(v);
    }
    zun::CError* onCloseWindow() override
    {
        // The base is not called in either case, so closing goes no further than this record.
        calls.push_back("close-window");
        return fail ? zun::raiseError("@zunstr_Test_close Close refused.") : nullptr;
    }
    zun::CError* onGradientTimer() override
    {
        calls.push_back("gradient-timer");
        return nullptr;
    }

    // Kept per object, unlike the static lists of the other recorders, so it starts empty with
    // each view.
    std::vector<std::string> calls;
    // One switch for both attrColor and onCloseWindow; onGradientTimer ignores it.
    bool fail = false;
};

inline void registerViewCreators()
{
    // The initialiser of a static local runs once per process, so SetUp can call this for every
    // test without registering the names twice.
    static const bool once = []
    {
        // The window shared data, the palette and the renderer live above this
        // library; test objects under their creator names stand in for them.
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CRecordingView>("test:view"),
            zun::creatorEntry<CFocusWindow>("test:focus-window"),
            zun::creatorEntry<CTestSharedData>("ui:window-shared-data"),
            zun::creatorEntry<CTestPalette>("test:palette"),
            zun::creatorEntry<CTestWindow>("test:window"),
            zun::creatorEntry<CDerivedView>("test:derived-view"),
            zun::kEndOfCreators,
        };
        zun::CError* e = zun::registerCreatorTable(table);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a lambda returning
        // bool does not allow. The error is freed before `e` is used again.
        EXPECT_EQ(e, nullptr);
        zun::deleteError(e);
        e = zun::registerCreatorTable(zun::g_uiViewsCreators);
        EXPECT_EQ(e, nullptr);
        zun::deleteError(e);
        return true;
    }();
    (void)once;
}

// Log lines seen while it is alive.
class CLogCapture : public zun::CConsole
{
public:
    // Captures do not nest: the destructor sets the console to null, not to the one before, so the
    // end of an inner capture also ends the outer one.
    CLogCapture() { zun::setLogConsole(this); }
    ~CLogCapture() override { zun::setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }

    std::vector<std::string> lines;
};

class ViewTreeTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        registerViewCreators();
        // Emptied before the tree is built, so lines from an earlier test are gone, while those
        // that building `top` may cause are kept.
        CRecordingView::journal.clear();
        zun::CObject* ui = add(root, "core:object", "ui");
        add(ui, "ui:window-shared-data", "window-shared-data");
        top = view(root, "top", {{"is-root-view", "true"}});
    }

    CRecordingView* view(zun::CObject* parent, const char* name,
                         std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        // Null if the object could not be made or is of another class, so a test may check the
        // result before using it.
        return dynamic_cast<CRecordingView*>(add(parent, "test:view", name, std::move(attrs)));
    }

    // The first line of a chain (its message), and the chain freed.
    static std::string message(zun::CError* e)
    {
        zun::CString text;
        if (!zun::takeErrorText(e, text, false))
            return "";
        return str(text);
    }

    CRecordingView* top = nullptr;
};

} // namespace viewtest
