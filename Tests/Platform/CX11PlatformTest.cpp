// The X11 platform under a display of the test's own: input mapping at the edge,
// the desktop, embedded views and native windows, acted on through XTest.
#include "X11TestSupport.h"

#include "FakeHostRunLoop.h"
#include "Platform/CHostRunLoop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zun::platform;

namespace
{

struct KeysymCase
{
    KeySym keysym;
    uint16_t virtualKey;
};

TEST(X11InputMapping, KeysymsGiveTheKeyMapsVirtualKeys)
{
    const KeysymCase cases[] = {
        {XK_BackSpace, 51}, {XK_Tab, 48},     {XK_Return, 36},       {XK_KP_Enter, 76},
        {XK_Escape, 53},    {XK_Delete, 117}, {XK_Home, 115},        {XK_End, 119},
        {XK_Prior, 116},    {XK_Next, 121},   {XK_Left, 123},        {XK_Right, 124},
        {XK_Up, 126},       {XK_Down, 125},   {XK_a, kNoVirtualKey}, {XK_F1, kNoVirtualKey},
    };
    for (const KeysymCase& c : cases)
        EXPECT_EQ(virtualKeyForKeysym(c.keysym), c.virtualKey) << XKeysymToString(c.keysym);
}

TEST(X11InputMapping, CtrlIsCommandSuperIsControlAltIsOption)
{
    EXPECT_EQ(modifierFlagsForState(ControlMask), uint32_t(kModCommand));
    EXPECT_EQ(modifierFlagsForState(Mod4Mask), uint32_t(kModControl));
    EXPECT_EQ(modifierFlagsForState(Mod1Mask), uint32_t(kModOption));
    EXPECT_EQ(modifierFlagsForState(ShiftMask), uint32_t(kModShift));
    EXPECT_EQ(modifierFlagsForState(LockMask | Mod2Mask), 0u) << "Caps Lock and Num Lock are no modifiers";
    EXPECT_EQ(buttonMaskForState(Button1Mask | Button3Mask), uint32_t(kButtonLeft | kButtonRight));
    EXPECT_EQ(buttonMaskForState(Button2Mask), uint32_t(kButtonMiddle));
}

TEST(X11InputMapping, ButtonsBecomeCocoaNumbers)
{
    const int expected[] = {-1, 0, 2, 1, -1, -1, -1, -1, 3, 4, -1};
    for (unsigned int b = 0; b <= 10; ++b)
        EXPECT_EQ(cocoaButtonForX11(b), expected[b]) << b;
}

// Records what the platform view hands on.
class RecordingSink : public CViewEventSink
{
public:
    void mouseEvent(const CMouseInput& e) override { mice.push_back(e); }
    void mouseEntered() override { ++entered; }
    void mouseExited() override { ++exited; }
    bool keyEvent(const CKeyInput& e) override
    {
        keys.push_back(e);
        return takeKeys;
    }
    void drawRect(const CSurfaceRect& r) override { draws.push_back(r); }
    void backingPropertiesChanged() override {}
    void viewDestroyed() override { ++destroyed; }

    int moves() const
    {
        int n = 0;
        for (const auto& m : mice)
            n += m.kind == CMouseKind::kMoved;
        return n;
    }

    std::vector<CMouseInput> mice;
    std::vector<CKeyInput> keys;
    std::vector<CSurfaceRect> draws;
    int entered = 0, exited = 0, destroyed = 0;
    bool takeKeys = true;
};

class X11PlatformTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!h.skipReason().empty())
            GTEST_SKIP() << h.skipReason();
        view = h.context->windowFactory().createEmbeddedView(h.parent, 300, 200);
        ASSERT_TRUE(view);
        view->setSink(&sink);
        view->addTrackingArea(CSurfaceRect{0, 0, 300, 200});
        view->setAcceptsMouseMovedEvents(true);
        h.settle();
    }
    void TearDown() override
    {
        if (view)
            view->setSink(nullptr);
        view.reset();
    }

    X11Harness h;
    RecordingSink sink;
    std::unique_ptr<CPlatformView> view;
};

TEST_F(X11PlatformTest, TheChildsTopLeftIsReadOnTheRoot)
{
    const CPoint origin = view->screenOrigin();
    EXPECT_EQ(origin.x, 30.0);
    EXPECT_EQ(origin.y, 40.0);
}

TEST_F(X11PlatformTest, PointerButtonsAndModifiersAreReadFromTheServer)
{
    h.moveTo(50, 60);
    h.key(XK_Control_L, true);
    h.button(3, true);
    h.settle();
    const CDesktop& desktop = h.context->desktop();
    EXPECT_EQ(desktop.pointerLocation().x, 50.0);
    EXPECT_EQ(desktop.pointerLocation().y, 60.0);
    EXPECT_EQ(desktop.pressedMouseButtons(), uint32_t(kButtonRight));
    EXPECT_EQ(desktop.modifierFlags(), uint32_t(kModCommand));
    EXPECT_EQ(desktop.currentKeyModifiers(), uint32_t(kKeyModCommand));
    EXPECT_EQ(desktop.currentButtonState(), uint32_t(kButtonRight));
    h.releaseAll();
}

// The pointer moves on before the press is read: the press keeps its own place.
TEST_F(X11PlatformTest, APressCarriesWhereItHappened)
{
    h.moveTo(100, 100);
    h.button(1, true);
    h.moveTo(150, 120);
    ASSERT_TRUE(h.pumpUntil(
        [&]
        {
            for (const CMouseInput& m : sink.mice)
                if (m.kind == CMouseKind::kDragged)
                    return true;
            return false;
        }));
    h.releaseAll();
    const CMouseInput* press = nullptr;
    for (const CMouseInput& m : sink.mice)
        if (m.kind == CMouseKind::kDown && !press)
            press = &m;
    ASSERT_NE(press, nullptr);
    EXPECT_TRUE(press->hasLocation);
    EXPECT_EQ(press->location.x, 100.0);
    EXPECT_EQ(press->location.y, 100.0);
    EXPECT_EQ(sink.mice.back().location.x, 150.0);
}

// A handler that asks where the window is while a move is handled gets the
// event's answer (root minus window position): the server's place, even just
// after the host moved its window, and without a request to the server.
TEST_F(X11PlatformTest, AMovesHandlerReadsTheWindowsPlaceFromTheEvent)
{
    struct Reading
    {
        CPoint origin;
        unsigned long requests = 0;
    };
    struct OriginSink : RecordingSink
    {
        void mouseEvent(const CMouseInput& e) override
        {
            RecordingSink::mouseEvent(e);
            const unsigned long before = NextRequest(display);
            const CPoint origin = view->screenOrigin();
            readings.push_back(Reading{origin, NextRequest(display) - before});
        }
        Display* display = nullptr;
        CPlatformView* view = nullptr;
        std::vector<Reading> readings;
    } reader;
    reader.display = static_cast<Display*>(h.context->connection().display());
    reader.view = view.get();
    view->setSink(&reader);
    h.moveTo(100, 100);
    ASSERT_TRUE(h.pumpUntil([&] { return reader.moves() > 0; }));
    ASSERT_FALSE(reader.readings.empty());
    EXPECT_EQ(reader.readings.back().origin.x, 30.0);
    EXPECT_EQ(reader.readings.back().origin.y, 40.0);
    EXPECT_EQ(reader.readings.back().requests, 0u);

    XMoveWindow(h.x.display(), h.parent, 70, 90);
    XSync(h.x.display(), False);
    const size_t seen = reader.readings.size();
    h.moveTo(120, 130);
    ASSERT_TRUE(h.pumpUntil([&] { return reader.readings.size() > seen; }));
    EXPECT_EQ(reader.readings.back().origin.x, 70.0);
    EXPECT_EQ(reader.readings.back().origin.y, 90.0);
    EXPECT_EQ(reader.readings.back().requests, 0u);
    // Outside a handler the server is asked.
    view->setSink(&sink);
    EXPECT_EQ(view->screenOrigin().x, 70.0);
    EXPECT_EQ(view->screenOrigin().y, 90.0);
}

// Outside a handler the server is asked, in one round trip (a pointer's
// read-outs ask for every move); an error of an earlier request that the reply
// brings along still reaches the handler that was in place, once.
TEST_F(X11PlatformTest, TheWindowsPlaceIsOneRoundTripAndLeavesEarlierErrorsToTheirHandler)
{
    Display* d = static_cast<Display*>(h.context->connection().display());
    static int earlier;
    earlier = 0;
    const XErrorHandler old = XSetErrorHandler(
        [](Display*, XErrorEvent* e)
        {
            earlier += e->error_code == BadWindow;
            return 0;
        });
    XMapWindow(d, Window(0x7ffffff0)); // no such window; not synced, so its error comes later
    const unsigned long before = NextRequest(d);
    const CPoint origin = view->screenOrigin();
    const unsigned long requests = NextRequest(d) - before;
    XSync(d, False);
    XSetErrorHandler(old);
    EXPECT_EQ(origin.x, 30.0);
    EXPECT_EQ(origin.y, 40.0);
    EXPECT_EQ(requests, 1u);
    EXPECT_EQ(earlier, 1);
}

// The host destroys its window, and so the view's, before the view has read
// that: the read's own error is caught, not handed to the handler in place.
TEST_F(X11PlatformTest, TheWindowsPlaceOfAWindowTheHostDestroyedIsNoError)
{
    Display* d = static_cast<Display*>(h.context->connection().display());
    static int errors;
    errors = 0;
    const XErrorHandler old = XSetErrorHandler(
        [](Display*, XErrorEvent*)
        {
            ++errors;
            return 0;
        });
    XDestroyWindow(h.x.display(), h.parent);
    XSync(h.x.display(), False);
    h.parent = 0;
    const CPoint origin = view->screenOrigin();
    XSync(d, False);
    XSetErrorHandler(old);
    EXPECT_EQ(origin.x, 0.0);
    EXPECT_EQ(origin.y, 0.0);
    EXPECT_EQ(errors, 0);
}

// A read-out asks for the window's place every frame: the place is kept, and
// it follows every move the host or a window manager makes above the view,
// through a new frame put around the host's window as well.
TEST_F(X11PlatformTest, TheWindowsPlaceKeptFollowsEveryMoveAboveIt)
{
    Display* d = static_cast<Display*>(h.context->connection().display());
    Display* host = h.x.display();
    const auto requestsOfARead = [&]
    {
        const unsigned long before = NextRequest(d);
        (void)view->screenOrigin();
        return NextRequest(d) - before;
    };
    const auto isAt = [&](double x, double y)
    {
        const CPoint o = view->screenOrigin();
        return o.x == x && o.y == y;
    };
    EXPECT_TRUE(isAt(30, 40));
    EXPECT_EQ(requestsOfARead(), 0u);

    XMoveWindow(host, h.parent, 70, 90);
    EXPECT_TRUE(h.pumpUntil([&] { return isAt(70, 90); }))
        << view->screenOrigin().x << ", " << view->screenOrigin().y;

    const Window frame = XCreateSimpleWindow(host, DefaultRootWindow(host), 200, 150, 400, 300, 0, 0, 0);
    XMapWindow(host, frame);
    XReparentWindow(host, h.parent, frame, 5, 7);
    EXPECT_TRUE(h.pumpUntil([&] { return isAt(205, 157); }))
        << view->screenOrigin().x << ", " << view->screenOrigin().y;
    XMoveWindow(host, frame, 300, 250);
    EXPECT_TRUE(h.pumpUntil([&] { return isAt(305, 257); }))
        << view->screenOrigin().x << ", " << view->screenOrigin().y;
    XMoveWindow(host, h.parent, 15, 25);
    EXPECT_TRUE(h.pumpUntil([&] { return isAt(315, 275); }))
        << view->screenOrigin().x << ", " << view->screenOrigin().y;
    h.settle();
    EXPECT_EQ(requestsOfARead(), 0u);

    XReparentWindow(host, h.parent, DefaultRootWindow(host), 30, 40);
    XDestroyWindow(host, frame);
    XSync(host, False);
}

// The modifiers and buttons held are known from the events, with no request
// to the server, wherever the pointer and the focus are.
TEST_F(X11PlatformTest, HeldModifiersAndButtonsAreKnownWithoutAskingTheServer)
{
    Display* d = static_cast<Display*>(h.context->connection().display());
    const CDesktop& desktop = h.context->desktop();
    h.moveTo(50, 60);
    h.key(XK_Shift_L, true);
    EXPECT_TRUE(h.pumpUntil([&] { return desktop.modifierFlags() == uint32_t(kModShift); }));
    h.button(1, true);
    EXPECT_TRUE(h.pumpUntil([&] { return desktop.pressedMouseButtons() == uint32_t(kButtonLeft); }));
    h.key(XK_Control_L, true);
    EXPECT_TRUE(h.pumpUntil([&] { return desktop.modifierFlags() == uint32_t(kModShift | kModCommand); }));
    const unsigned long before = NextRequest(d);
    EXPECT_EQ(desktop.currentKeyModifiers(), uint32_t(kKeyModShift | kKeyModCommand));
    EXPECT_EQ(desktop.currentButtonState(), uint32_t(kButtonLeft));
    EXPECT_EQ(NextRequest(d) - before, 0u);

    // Released with the pointer outside the window.
    h.moveTo(600, 500);
    h.button(1, false);
    h.key(XK_Control_L, false);
    h.key(XK_Shift_L, false);
    EXPECT_TRUE(
        h.pumpUntil([&] { return desktop.pressedMouseButtons() == 0 && desktop.modifierFlags() == 0; }))
        << desktop.pressedMouseButtons() << " " << desktop.modifierFlags();
    h.releaseAll();
}

// A handler asking which buttons are held gets the event's answer: a press's
// own button is held, a release's is up, however soon the other follows.
TEST_F(X11PlatformTest, APressHandlerSeesItsButtonHeldAndAReleaseHandlerSeesItUp)
{
    struct HeldSink : RecordingSink
    {
        void mouseEvent(const CMouseInput& e) override
        {
            RecordingSink::mouseEvent(e);
            held.push_back(desktop->pressedMouseButtons());
        }
        const CDesktop* desktop = nullptr;
        std::vector<uint32_t> held;
    } reader;
    reader.desktop = &h.context->desktop();
    view->setSink(&reader);
    h.moveTo(100, 100);
    h.button(1, true);
    h.button(1, false);
    h.button(3, true);
    h.button(3, false);
    ASSERT_TRUE(
        h.pumpUntil([&] { return !reader.mice.empty() && reader.mice.back().kind == CMouseKind::kRightUp; }));
    view->setSink(&sink);
    std::vector<std::pair<CMouseKind, uint32_t>> seen;
    for (size_t i = 0; i < reader.mice.size(); ++i)
        if (reader.mice[i].kind != CMouseKind::kMoved)
            seen.emplace_back(reader.mice[i].kind, reader.held[i]);
    const std::vector<std::pair<CMouseKind, uint32_t>> expected = {{CMouseKind::kDown, kButtonLeft},
                                                                   {CMouseKind::kUp, 0u},
                                                                   {CMouseKind::kRightDown, kButtonRight},
                                                                   {CMouseKind::kRightUp, 0u}};
    EXPECT_EQ(seen, expected);
}

TEST_F(X11PlatformTest, AWarpGivesNoMovedCallback)
{
    h.moveTo(100, 100);
    ASSERT_TRUE(h.pumpUntil([&] { return sink.moves() > 0; }));
    h.settle();
    const int before = sink.moves();
    h.context->desktop().warpPointer(150, 120);
    h.settle();
    EXPECT_EQ(sink.moves(), before);
    EXPECT_EQ(h.context->desktop().pointerLocation().x, 150.0);
    EXPECT_EQ(h.context->desktop().pointerLocation().y, 120.0);
    // A real move after it is delivered again.
    h.moveTo(160, 130);
    EXPECT_TRUE(h.pumpUntil([&] { return sink.moves() > before; }));
}

TEST_F(X11PlatformTest, HidingThePointerBalances)
{
    CDesktop& desktop = h.context->desktop();
    desktop.hidePointer();
    desktop.hidePointer();
    EXPECT_TRUE(desktop.isPointerHidden());
    desktop.showPointer();
    EXPECT_TRUE(desktop.isPointerHidden());
    desktop.showPointer();
    EXPECT_FALSE(desktop.isPointerHidden());
    desktop.showPointer(); // one show too many is ignored, not saved up
    desktop.hidePointer();
    EXPECT_TRUE(desktop.isPointerHidden());
    desktop.showPointer();
    EXPECT_FALSE(desktop.isPointerHidden());
}

TEST_F(X11PlatformTest, ScreensAreBottomUpAndTheWorkAreaLimitsTheVisibleFrame)
{
    Display* d = h.x.display();
    const long area[4] = {0, 30, 1024, 700};
    const Atom workArea = XInternAtom(d, "_NET_WORKAREA", False);
    XChangeProperty(d, DefaultRootWindow(d), workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(d, False);
    const CSurfaceRect main = h.context->desktop().mainDisplayBounds();
    const std::vector<CScreenInfo> screens = h.context->desktop().screens();
    XDeleteProperty(d, DefaultRootWindow(d), workArea);
    XSync(d, False);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0].frame.x, 0.0);
    EXPECT_EQ(screens[0].frame.y, 0.0);
    EXPECT_EQ(screens[0].frame.width, main.width);
    EXPECT_EQ(screens[0].frame.height, main.height);
    // Top-down (0, 30) 1024 x 700 is bottom-up y = height - 730.
    EXPECT_EQ(screens[0].visibleFrame.y, main.height - 730.0);
    EXPECT_EQ(screens[0].visibleFrame.height, 700.0);
    EXPECT_EQ(screens[0].visibleFrame.width, std::min(1024.0, main.width));
}

TEST_F(X11PlatformTest, ExposesArriveAsBottomUpRectangles)
{
    sink.draws.clear();
    XClearArea(h.x.display(), Window(static_cast<CX11View*>(view.get())->window()), 10, 20, 100, 50, True);
    ASSERT_TRUE(h.pumpUntil([&] { return !sink.draws.empty(); }));
    EXPECT_EQ(sink.draws.back().x, 10.0);
    EXPECT_EQ(sink.draws.back().y, 200.0 - 70.0);
    EXPECT_EQ(sink.draws.back().width, 100.0);
    EXPECT_EQ(sink.draws.back().height, 50.0);
}

TEST_F(X11PlatformTest, AKeyTheViewDoesNotTakeGoesToTheHostsWindowOnce)
{
    view->makeFirstResponder();
    sink.takeKeys = false;
    h.key(XK_Escape, true);
    h.key(XK_Escape, false);
    ASSERT_TRUE(h.pumpUntil([&] { return sink.keys.size() >= 2; }));
    EXPECT_EQ(sink.keys[0].keyCode, 53);
    std::vector<XKeyEvent> atHost;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (atHost.size() < 2 && std::chrono::steady_clock::now() < end)
    {
        XEvent e;
        if (XCheckWindowEvent(h.x.display(), h.parent, KeyPressMask | KeyReleaseMask, &e))
            atHost.push_back(e.xkey);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(atHost.size(), 2u);
    EXPECT_EQ(atHost[0].type, KeyPress);
    EXPECT_EQ(atHost[1].type, KeyRelease);
    EXPECT_EQ(XLookupKeysym(&atHost[0], 0), KeySym(XK_Escape));

    // The host sending it back to the view is not a second key.
    XEvent back{};
    back.xkey = atHost[0];
    back.xkey.window = Window(static_cast<CX11View*>(view.get())->window());
    XSendEvent(h.x.display(), back.xkey.window, False, KeyPressMask, &back);
    h.settle();
    EXPECT_EQ(sink.keys.size(), 2u);
}

TEST_F(X11PlatformTest, DestroyNotifyOfTheWindowTakesTheDeallocPath)
{
    XDestroyWindow(h.x.display(), h.parent);
    h.parent = 0;
    ASSERT_TRUE(h.pumpUntil([&] { return sink.destroyed == 1; }));
    view.reset(); // no request on the gone window (it would end the process)
    EXPECT_EQ(sink.destroyed, 1);
}

class X11NativeWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!h.skipReason().empty())
            GTEST_SKIP() << h.skipReason();
    }
    X11Harness h;
};

TEST_F(X11NativeWindowTest, FrameRoundTripsThroughTheBottomUpConversion)
{
    CNativeWindowSpec spec;
    spec.frame = CSurfaceRect{100, 200, 320, 150};
    spec.kind = CNativeWindowKind::kUtility;
    auto window = h.context->windowFactory().createWindow(spec);
    ASSERT_TRUE(window);
    window->orderFront();
    EXPECT_TRUE(window->isVisible());
    const CSurfaceRect f = window->frame();
    EXPECT_EQ(f.x, 100.0);
    EXPECT_EQ(f.y, 200.0);
    EXPECT_EQ(f.width, 320.0);
    EXPECT_EQ(f.height, 150.0);
    // On the root, top-down: y = main height - (200 + 150).
    EXPECT_EQ(window->contentView().screenOrigin().y,
              h.context->desktop().mainDisplayBounds().height - 350.0);

    window->setFrame(CSurfaceRect{10, 20, 200, 100});
    const CSurfaceRect g = window->frame();
    EXPECT_EQ(g.x, 10.0);
    EXPECT_EQ(g.y, 20.0);
    EXPECT_EQ(g.width, 200.0);
    EXPECT_EQ(g.height, 100.0);
    EXPECT_EQ(window->contentView().boundsHeight(), 100.0);
    window->orderOut();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(X11NativeWindowTest, APopupNeverTakesTheFocus)
{
    Display* d = h.x.display();
    CNativeWindowSpec spec;
    spec.frame = CSurfaceRect{50, 50, 100, 80};
    spec.kind = CNativeWindowKind::kNormal;
    auto normal = h.context->windowFactory().createWindow(spec);
    spec.kind = CNativeWindowKind::kPopup;
    spec.owner = normal->nativeId();
    auto popup = h.context->windowFactory().createWindow(spec);
    ASSERT_TRUE(normal && popup);
    EXPECT_FALSE(popup->canBecomeKey());
    EXPECT_TRUE(normal->canBecomeKey());
    normal->orderFront();
    popup->orderFront();

    normal->contentView().makeFirstResponder();
    popup->contentView().makeFirstResponder();
    XSync(d, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    EXPECT_EQ(focus, Window(normal->nativeId()));

    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, Window(popup->nativeId()), &a));
    EXPECT_TRUE(a.override_redirect);
    XWMHints* hints = XGetWMHints(d, Window(popup->nativeId()));
    ASSERT_NE(hints, nullptr);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    Window owner = 0;
    ASSERT_TRUE(XGetTransientForHint(d, Window(popup->nativeId()), &owner));
    EXPECT_EQ(owner, Window(normal->nativeId()));
}

// A host like those that keep the X focus on a window of their own beside the
// plug-in's (a key proxy) and hand no keys to the view: the plug-in's view, in
// the host's window at (30, 40), is smaller than it, so the pointer can leave
// the view and stay in the host.
class X11FocusTest : public testing::Test
{
protected:
    static constexpr int kViewWidth = 200, kViewHeight = 150;

    void SetUp() override
    {
        if (!h.skipReason().empty())
            GTEST_SKIP() << h.skipReason();
        Display* d = h.x.display();
        proxy = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 500, 10, 10, 0, 0, 0);
        XSelectInput(d, proxy, KeyPressMask | KeyReleaseMask);
        XMapWindow(d, proxy);
        XSync(d, False);
        view = h.context->windowFactory().createEmbeddedView(h.parent, kViewWidth, kViewHeight);
        ASSERT_TRUE(view);
        view->setSink(&sink);
        view->addTrackingArea(CSurfaceRect{0, 0, kViewWidth, kViewHeight});
        h.settle();
        giveFocusTo(proxy);
    }
    void TearDown() override
    {
        if (view)
            view->setSink(nullptr);
        view.reset();
        if (proxy)
            XDestroyWindow(h.x.display(), proxy);
    }

    void giveFocusTo(Window w)
    {
        XSetInputFocus(h.x.display(), w, RevertToParent, CurrentTime);
        XSync(h.x.display(), False);
    }
    Window focus()
    {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(h.x.display(), &f, &revert);
        return f;
    }
    Window viewWindow() const { return Window(static_cast<CX11View*>(view.get())->window()); }
    // A click of button b at (x, y) in the view; true once the view heard the release.
    bool clickInView(unsigned int b, int x, int y)
    {
        const size_t before = sink.mice.size();
        h.moveTo(30 + x, 40 + y);
        h.click(b);
        return h.pumpUntil([&] { return sink.mice.size() >= before + 2; });
    }
    // A tap of a key; true once the view heard its release.
    bool tapInView(KeySym keysym)
    {
        const size_t before = sink.keys.size();
        h.key(keysym, true);
        h.key(keysym, false);
        return h.pumpUntil([&] { return sink.keys.size() >= before + 2; });
    }
    // Key presses that reached the proxy since the last call.
    int keysAtProxy()
    {
        XSync(h.x.display(), False);
        int n = 0;
        XEvent e;
        while (XCheckWindowEvent(h.x.display(), proxy, KeyPressMask | KeyReleaseMask, &e))
            n += e.type == KeyPress;
        return n;
    }
    // Moves the pointer from the view into the host's window; true once the
    // view heard the pointer leave.
    bool leaveView()
    {
        const int before = sink.exited;
        h.moveTo(30 + kViewWidth + 50, 40 + kViewHeight + 20);
        return h.pumpUntil([&] { return sink.exited > before; });
    }

    X11Harness h;
    Window proxy = 0;
    RecordingSink sink;
    std::unique_ptr<CPlatformView> view;
};

TEST_F(X11FocusTest, AClickGivesTheViewTheKeysAndLeavingAfterEscapeGivesThemBack)
{
    // Left, right and middle: every button of a press that the view takes.
    for (unsigned int b : {1u, 3u, 2u})
    {
        SCOPED_TRACE(b);
        giveFocusTo(proxy);
        h.moveTo(30 + 20, 40 + 20);
        h.key(XK_a, true);
        h.key(XK_a, false);
        ASSERT_TRUE(h.pumpUntil([&] { return keysAtProxy() == 1; })) << "the proxy does not hold the keys";

        ASSERT_TRUE(clickInView(b, 60, 50));
        EXPECT_EQ(focus(), viewWindow()) << "the press did not take the focus";
        ASSERT_TRUE(tapInView(XK_a)) << "a key after the click did not reach the view";
        EXPECT_EQ(sink.keys.back().characters, "a");
        EXPECT_EQ(keysAtProxy(), 0);

        // Leaving without an Escape keeps the keys: the user comes back.
        ASSERT_TRUE(leaveView());
        EXPECT_EQ(focus(), viewWindow());
        h.moveTo(30 + 60, 40 + 50);
        ASSERT_TRUE(tapInView(XK_Escape));
        EXPECT_EQ(focus(), viewWindow()) << "the Escape alone gave the focus away";
        ASSERT_TRUE(leaveView());
        EXPECT_EQ(focus(), proxy) << "the focus did not go back to the host's window";
    }
}

TEST_F(X11FocusTest, AClickAfterEscapeKeepsTheKeysInTheView)
{
    ASSERT_TRUE(clickInView(1, 60, 50));
    ASSERT_TRUE(tapInView(XK_Escape));
    ASSERT_TRUE(clickInView(1, 70, 50));
    ASSERT_TRUE(leaveView());
    EXPECT_EQ(focus(), viewWindow());
}

TEST_F(X11FocusTest, ClosingTheViewGivesTheFocusBackOnlyWhileItHoldsIt)
{
    ASSERT_TRUE(clickInView(1, 60, 50));
    ASSERT_EQ(focus(), viewWindow());
    view->setSink(nullptr);
    view.reset();
    XSync(h.x.display(), False);
    EXPECT_EQ(focus(), proxy);

    // The host took the focus to its own window meanwhile: closing leaves it there.
    view = h.context->windowFactory().createEmbeddedView(h.parent, kViewWidth, kViewHeight);
    ASSERT_TRUE(view);
    view->setSink(&sink);
    h.settle();
    ASSERT_TRUE(clickInView(1, 60, 50));
    ASSERT_EQ(focus(), viewWindow());
    giveFocusTo(h.parent);
    view->setSink(nullptr);
    view.reset();
    XSync(h.x.display(), False);
    EXPECT_EQ(focus(), h.parent);
}

TEST_F(X11FocusTest, AFocusedTextFieldGivesTheFocusBackTheSameWay)
{
    view->makeFirstResponder();
    XSync(h.x.display(), False);
    ASSERT_EQ(focus(), viewWindow());
    h.moveTo(30 + 60, 40 + 50);
    ASSERT_TRUE(tapInView(XK_Escape));
    ASSERT_TRUE(leaveView());
    EXPECT_EQ(focus(), proxy);
}

TEST_F(X11FocusTest, APressOnAPopupGivesTheKeysToTheEmbeddedView)
{
    CNativeWindowSpec spec;
    spec.kind = CNativeWindowKind::kPopup;
    spec.frame = CSurfaceRect{400, h.context->desktop().mainDisplayBounds().height - 300, 100, 80};
    spec.owner = viewWindow();
    auto popup = h.context->windowFactory().createWindow(spec);
    ASSERT_TRUE(popup);
    RecordingSink popupSink;
    popup->contentView().setSink(&popupSink);
    popup->orderFront();
    h.settle();
    // Top-down, the popup spans (400, 220) to (500, 300) on the root.
    h.moveTo(450, 260);
    h.click(1);
    ASSERT_TRUE(h.pumpUntil([&] { return popupSink.mice.size() >= 2; }));
    EXPECT_EQ(focus(), viewWindow());
    // The keys reach the embedded view with the pointer still on the popup.
    ASSERT_TRUE(tapInView(XK_Delete));
    EXPECT_EQ(sink.keys.back().keyCode, 117);
    EXPECT_EQ(keysAtProxy(), 0);
    popup->contentView().setSink(nullptr);
}

// On a host's loop the connection is read only when its socket is readable. A
// call inside the loop that flushes (an invalidation does) reads whatever waits
// on the socket into Xlib's queue, after which the socket stays quiet: the input
// must still be handled before the host's call returns, or a press or release
// waits for the next motion (a drag that never ends).
struct FlushCase
{
    const char* name;
    void (*flush)(CX11PlatformContext& context, CPlatformView& view);
};

const FlushCase kFlushes[] = {
    {"Invalidation",
     [](CX11PlatformContext&, CPlatformView& view)
     {
         view.surface().setNeedsDisplay(CSurfaceRect{0, 0, 10, 10});
     }},
    {"AnyFlush",
     [](CX11PlatformContext& context, CPlatformView&)
     {
         XFlush(static_cast<Display*>(context.connection().display()));
     }},
};

void PrintTo(const FlushCase& c, std::ostream* out)
{
    *out << c.name;
}

class X11HostLoopInputTest : public testing::TestWithParam<FlushCase>
{
protected:
    void SetUp() override
    {
        if (!x.display())
            GTEST_SKIP() << x.reason();
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x.display(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the display has no XTest";
        const char* failure = nullptr;
        context = CX11PlatformContext::create(std::make_unique<CHostRunLoop>(&host), failure);
        ASSERT_TRUE(context) << failure;
        parent = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 30, 40, 300, 200, 0, 0, 0);
        XMapWindow(x.display(), parent);
        XSync(x.display(), False);
        view = context->windowFactory().createEmbeddedView(parent, 300, 200);
        ASSERT_TRUE(view);
        view->setSink(&sink);
        // Whatever the mapping sent is read and handled before the test acts.
        for (int i = 0; i < 20; ++i)
        {
            XSync(x.display(), False);
            host.fireTimers();
            host.pumpFiles();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void TearDown() override
    {
        if (x.display())
        {
            XTestFakeButtonEvent(x.display(), 1, False, CurrentTime);
            XSync(x.display(), False);
        }
        if (view)
            view->setSink(nullptr);
        view.reset();
        context.reset();
        if (parent)
            XDestroyWindow(x.display(), parent);
    }

    // Whether the connection's socket has something to read within a second.
    bool socketReadable()
    {
        pollfd p{ConnectionNumber(static_cast<Display*>(context->connection().display())), POLLIN, 0};
        return ::poll(&p, 1, 1000) > 0 && (p.revents & POLLIN);
    }

    XvfbDisplay x{true};
    FakeHostRunLoop host;
    std::unique_ptr<CX11PlatformContext> context;
    Window parent = 0;
    RecordingSink sink;
    std::unique_ptr<CPlatformView> view;
};

TEST_P(X11HostLoopInputTest, APressReadByAFlushIsHandledInThatCall)
{
    struct Flusher
    {
        CX11PlatformContext* context;
        CPlatformView* view;
        static void tick(uint64_t, void* user)
        {
            auto* f = static_cast<Flusher*>(user);
            X11HostLoopInputTest::GetParam().flush(*f->context, *f->view);
        }
    } flusher{context.get(), view.get()};
    uint64_t timer = 0;
    ASSERT_EQ(context->runLoop().installTimer(0.01, &Flusher::tick, &flusher, timer), kRunLoopOk);

    XTestFakeMotionEvent(x.display(), -1, 100, 100, CurrentTime);
    XTestFakeButtonEvent(x.display(), 1, True, CurrentTime);
    XSync(x.display(), False);
    ASSERT_TRUE(socketReadable());
    // Only the timer runs: the socket is not looked at again.
    host.fireTimers();
    const auto press = std::find_if(sink.mice.begin(), sink.mice.end(),
                                    [](const CMouseInput& m) { return m.kind == CMouseKind::kDown; });
    ASSERT_NE(press, sink.mice.end()) << "the press waits in Xlib's queue";
    EXPECT_EQ(press->location.x, 100.0);
    EXPECT_EQ(press->location.y, 100.0);
    context->runLoop().removeTimer(timer);
}

INSTANTIATE_TEST_SUITE_P(All, X11HostLoopInputTest, testing::ValuesIn(kFlushes),
                         [](const testing::TestParamInfo<FlushCase>& info)
                         { return std::string(info.param.name); });

} // namespace
