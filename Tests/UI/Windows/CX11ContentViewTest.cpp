// The content view on the X11 back end, driven by real events through XTest on a
// display of the test's own.
#include "WindowsTestSupport.h"

#include "UI/Windows/CWindowContentView.h"
#include "X11TestSupport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using wintest::CRecordingRenderer;

namespace
{

// A test reads its skip reason before anything else here: when the harness gives one, the
// constructor stops early and tree, renderer, platformView and view all stay null.
class X11Window
{
public:
    X11Window()
    {
        if (!h.skipReason().empty())
            return;
        tree = std::make_unique<wintest::EditorTree>(h.context.get());
        renderer =
            static_cast<CRecordingRenderer*>(tree->add(tree->root, "test:recording-renderer", "window"));
        platformView = h.context->windowFactory().createEmbeddedView(h.parent, 300, 200);
        view = std::make_unique<CWindowContentView>(*h.context);
        view->moveToView(platformView.get());
        view->initZunWindow(renderer);
        // Key presses and releases both end up in keys, in the order of arrival. The handler
        // captures this, so the object has to stay where it was built.
        view->keyHandler = [this](const platform::CKeyInput& k)
        {
            keys.push_back(k);
            return true;
        };
        view->makeFirstResponder();
        // The pointer is parked first, so a button case without a move of its own can expect x 100
        // and y 100. Settling and then clearing drops the events of the setup, so the first
        // recorded event belongs to the test.
        h.moveTo(100, 100);
        h.settle();
        renderer->events.clear();
    }
    ~X11Window()
    {
        // Null after a skipped setup, and also when a test has already reset the view itself.
        if (view)
        {
            view->setDontNeedDestroyZunWindow();
            view->moveToView(nullptr);
        }
        // The content view goes before the platform view it was attached to, and the tree that
        // renderer was taken from goes last of the three.
        view.reset();
        platformView.reset();
        tree.reset();
    }

    // Declared first, so it is destroyed last: the tree, the platform view and the content view
    // were all built from its context.
    X11Harness h;
    std::unique_ptr<wintest::EditorTree> tree;
    // Points at the object added to the tree and is not owned here, so it must not be used once
    // tree is reset.
    CRecordingRenderer* renderer = nullptr;
    std::unique_ptr<platform::CPlatformView> platformView;
    std::unique_ptr<CWindowContentView> view;
    std::vector<platform::CKeyInput> keys;
};

// One row of the mouse table. The named event must carry each pair of args with exactly that value
// and none of the keys in absent.
struct X11Case
{
    const char* name;
    std::function<void(X11Harness&)> act;
    const char* event; // the last window event; "" for none
    std::vector<std::pair<const char*, double>> args;
    std::vector<const char*> absent;
    // Set for rows that rely on Super acting as a modifier; they are skipped where the server maps
    // Super_L differently.
    bool needsSuper = false;
};

// The left and right buttons are expected as character codes, 76 and 82, while the rows for
// buttons 2, 8 and 9 expect the small numbers 2, 3 and 4.
constexpr double L = 'L', R = 'R';

const X11Case kX11Cases[] = {
    {"Button1",
     [](auto& h) { h.button(1, true); },
     "mouse-button",
     {{"button", L}, {"is-button-down", 1}, {"is-button-l", 1}, {"x", 100}, {"y", 100}},
     {"xbutton"}},
    {"Button1Release",
     [](auto& h) { h.click(1); },
     "mouse-button",
     {{"button", L}, {"is-button-down", 0}},
     {}},
    {"Button3", [](auto& h) { h.button(3, true); }, "mouse-button", {{"button", R}, {"is-button-r", 1}}, {}},
    {"Button2", [](auto& h) { h.button(2, true); }, "mouse-button", {{"button", 2}}, {"xbutton"}},
    {"Button8", [](auto& h) { h.button(8, true); }, "mouse-xbutton", {{"button", 3}, {"xbutton", 2}}, {}},
    {"Button9", [](auto& h) { h.button(9, true); }, "mouse-xbutton", {{"button", 4}, {"xbutton", 1}}, {}},
    {"Wheel4", [](auto& h) { h.click(4); }, "mouse-wheel", {{"delta", 1}}, {"button"}},
    {"Wheel5", [](auto& h) { h.click(5); }, "mouse-wheel", {{"delta", -1}}, {"button"}},
    {"Wheel6", [](auto& h) { h.click(6); }, "", {}, {}},
    {"Wheel7", [](auto& h) { h.click(7); }, "", {}, {}},
    {"CtrlClickIsCommand",
     [](auto& h)
     {
         // The modifier and the button are left held on purpose; the test body lets them go with
         // releaseAll.
         h.key(XK_Control_L, true);
         h.button(1, true);
     },
     "mouse-button",
     {{"button", L}, {"is-ctrl", 1}},
     {"is-right-click-simulated"}},
    {"SuperClickIsASimulatedRightClick",
     [](auto& h)
     {
         h.key(XK_Super_L, true);
         h.button(1, true);
     },
     "mouse-button",
     {{"button", R}, {"is-right-click-simulated", 1}, {"is-ctrl", 0}},
     {},
     true},
    {"DoubleClick",
     [](auto& h)
     {
         // A whole click and then just a press, so the last mouse-button event is the second press
         // and the row can ask for is-double-click together with is-button-down 1.
         h.click(1);
         h.button(1, true);
     },
     "mouse-button",
     {{"is-double-click", 1}, {"is-button-down", 1}},
     {}},
    {"Drag",
     [](auto& h)
     {
         h.button(1, true);
         h.moveTo(120, 110);
     },
     "mouse-move",
     {{"x", 120}, {"y", 110}, {"is-button-l", 1}},
     {"button"}},
};

class X11ContentViewMouseTest : public wintest::SharedObjectTest, public testing::WithParamInterface<X11Case>
{
};

TEST_P(X11ContentViewMouseTest, RealEventGivesTheWindowEvent)
{
    const X11Case& c = GetParam();
    X11Window w;
    if (!w.h.skipReason().empty())
        GTEST_SKIP() << w.h.skipReason();
    // This depends on the server's key map, so it can be checked only once the display is open.
    if (c.needsSuper && !w.h.superIsMod4())
        GTEST_SKIP() << "Super_L is not a Mod4 key on this server";
    c.act(w.h);
    const bool expectEvent = !std::string(c.event).empty();
    if (expectEvent)
    {
        // This returns at the first event of that name. For Button1Release that may still be the
        // press, which is why the queue is settled below before the last event is read.
        ASSERT_TRUE(w.h.pumpUntil([&] { return w.renderer->last(c.event) != nullptr; })) << c.event;
    }
    w.h.settle();
    // Comes after the settle: a row such as Button1 expects is-button-down 1, so the release made
    // here must not take the place of the press it checks.
    w.h.releaseAll();
    if (!expectEvent)
    {
        // A wheel step after it marks the end: it must be the only event.
        w.h.click(4);
        ASSERT_TRUE(w.h.pumpUntil([&] { return w.renderer->last("mouse-wheel") != nullptr; }));
        w.h.settle();
        // The wait above has already seen a wheel event, so events[0] exists when the failure
        // message reads it.
        ASSERT_EQ(w.renderer->events.size(), 1u) << w.renderer->events[0].name;
        EXPECT_EQ(w.renderer->events[0].integer("delta"), 1);
        return;
    }
    const CRecordingRenderer::Event& e = *w.renderer->last(c.event);
    for (auto [key, value] : c.args)
    {
        EXPECT_TRUE(e.has(key)) << key;
        EXPECT_EQ(e.number(key), value) << key;
    }
    for (const char* key : c.absent)
        EXPECT_FALSE(e.has(key)) << key;
}

INSTANTIATE_TEST_SUITE_P(Table, X11ContentViewMouseTest, testing::ValuesIn(kX11Cases),
                         [](const auto& info) { return std::string(info.param.name); });

class X11ContentViewTest : public wintest::SharedObjectTest
{
};

TEST_F(X11ContentViewTest, EscapeAndCtrlCArriveAsKeysWithTheirText)
{
    X11Window w;
    if (!w.h.skipReason().empty())
        GTEST_SKIP() << w.h.skipReason();
    w.h.key(XK_Escape, true);
    w.h.key(XK_Escape, false);
    w.h.key(XK_Control_L, true);
    w.h.key(XK_c, true);
    w.h.key(XK_c, false);
    w.h.key(XK_Control_L, false);
    // Six key calls were made, so six entries are due: 0 and 1 are Escape down and up, 2 is
    // Control down, 3 and 4 are c down and up, 5 is Control up.
    ASSERT_TRUE(w.h.pumpUntil([&] { return w.keys.size() >= 6; }));
    EXPECT_EQ(w.keys[0].keyCode, 53);
    EXPECT_TRUE(w.keys[0].isDown);
    EXPECT_FALSE(w.keys[1].isDown);
    // With Control held the text is still the plain letter, and Control is reported as the command
    // modifier.
    const platform::CKeyInput& c = w.keys[3];
    EXPECT_TRUE(c.isDown);
    EXPECT_EQ(c.characters, "c");
    EXPECT_EQ(c.modifierFlags, uint32_t(platform::kModCommand));
    EXPECT_EQ(c.keyCode, platform::kNoVirtualKey);
}

TEST_F(X11ContentViewTest, DestroyNotifyRunsCloseWindow)
{
    X11Window w;
    if (!w.h.skipReason().empty())
        GTEST_SKIP() << w.h.skipReason();
    // Destroying a window in X11 destroys its subwindows too, so the embedded view loses its
    // window without having asked for it.
    XDestroyWindow(w.h.x.display(), w.h.parent);
    w.h.parent = 0;
    ASSERT_TRUE(w.h.pumpUntil([&] { return w.renderer->count("close-window") == 1; }));
    EXPECT_EQ(w.view->platformView(), nullptr);
    // Here the platform view goes before the content view, the reverse of the fixture's own order,
    // and the count must stay at 1: tearing down afterwards sends no second close-window.
    w.platformView.reset();
    w.view.reset();
    EXPECT_EQ(w.renderer->count("close-window"), 1);
}

TEST_F(X11ContentViewTest, ExposePaintsTopLeftRectangles)
{
    X11Window w;
    if (!w.h.skipReason().empty())
        GTEST_SKIP() << w.h.skipReason();
    auto* x11View = static_cast<platform::CX11View*>(w.platformView.get());
    // The final True asks the server for an Expose event on the cleared area. The paint must
    // repeat the same numbers: y stays 20 and is not turned into the bottom-up 200 - 20 - 50 =
    // 130.
    XClearArea(w.h.x.display(), Window(x11View->window()), 10, 20, 100, 50, True);
    ASSERT_TRUE(w.h.pumpUntil([&] { return w.renderer->count("paint") > 0; }));
    const auto* paint = w.renderer->last("paint");
    EXPECT_EQ(paint->number("x"), 10.0);
    EXPECT_EQ(paint->number("y"), 20.0);
    EXPECT_EQ(paint->number("width"), 100.0);
    EXPECT_EQ(paint->number("height"), 50.0);
}

} // namespace
