/*
 * Tests how a content view turns headless platform input, paint requests and teardown into window
 * events, and how native windows, file dialog requests and desktop services behave on the same
 * headless platform. Most view tests follow one path: an injector or platform view raises a
 * callback, the content view translates it, and a recording renderer in the object tree stores the
 * resulting event with its arguments for the assertions. Paints and dialog calls are deferred, so
 * a test must pump the context before it looks for them. Ownership runs through the close-window
 * tests: a view that still owns its window closes it when it ends, and one that was disowned does
 * not.
 */
#include "WindowsTestSupport.h"

#include "UI/Windows/CFileDialogPoster.h"
#include "UI/Windows/CWindowContentView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using platform::CHeadlessPlatformContext;
using platform::CHeadlessView;
using wintest::CRecordingRenderer;

namespace
{

// One editor window embedded at (100, 50) on a headless desktop, 400 x 300 points.
class HeadlessWindow
{
public:
    // The context must exist before the tree that receives its address, which the order of the
    // members guarantees. Destruction runs the other way, so the content view goes first, then the
    // platform view, then the tree with its renderer, and the context last.
    HeadlessWindow()
        : tree(&context)
    {
        // The pointer is borrowed: the tree holds the renderer. A test that releases the renderer
        // early has to clear this member itself.
        renderer = static_cast<CRecordingRenderer*>(tree.add(tree.root, "test:recording-renderer", "window"));
        // The factory hands back an owning pointer to a more general type, so ownership is
        // released and taken up again as CHeadlessView, whose test calls are needed later.
        platformView.reset(
            static_cast<CHeadlessView*>(context.headlessWindows().createEmbeddedView(1, 400, 300).release()));
        // With this origin and a size of 400 x 300 the view covers x from 100 to 500 and y from 50
        // to 350 on the desktop. The point (150, 100) used by the tests is therefore inside, while
        // (10, 10) and (5, 5) are outside.
        platformView->setOrigin(platform::CPoint{100, 50});
        view = std::make_unique<CWindowContentView>(context);
        view->moveToView(platformView.get());
        view->initZunWindow(renderer);
    }
    // Disowns the window before the members are destroyed, so that tearing down the fixture does
    // not send close-window to the renderer. The check is needed because several tests reset the
    // view themselves.
    ~HeadlessWindow()
    {
        if (view)
            view->setDontNeedDestroyZunWindow();
    }

    // The order of these members is the order of construction and, reversed, of destruction.
    // Moving the context below the tree or the view would leave them with a reference to something
    // not yet built or already gone.
    CHeadlessPlatformContext context;
    wintest::EditorTree tree;
    CRecordingRenderer* renderer = nullptr;
    std::unique_ptr<CHeadlessView> platformView;
    std::unique_ptr<CWindowContentView> view;
};

using Action = std::function<void(CHeadlessPlatformContext&)>;

// One row of the mouse table: an action, the event that must come last, the arguments it must
// carry with their exact values, and the arguments it must not carry. Rows list just the arguments
// they care about, so an unlisted one is not checked.
struct MouseCase
{
    const char* name;
    // Runs with the pointer already at (150, 100) inside the view and with the event record
    // emptied.
    Action act;
    const char* event; // the last window event after the action; "" for none at all
    std::vector<std::pair<const char*, double>> args;
    std::vector<const char*> absent;
};

// The left and right buttons travel as character codes while the other buttons travel as their
// plain numbers. They are doubles here because the table compares each argument through number().
constexpr double L = 'L', R = 'R';

// Presses and releases n times on the spot without moving the pointer or the manual clock, so
// successive clicks stay close enough in time and place to count as multiple clicks. The last
// event it leaves is a release.
void clicks(CHeadlessPlatformContext& c, int n, int button = 0)
{
    for (int i = 0; i < n; ++i)
        c.injector().click(button);
}

const MouseCase kMouseCases[] = {
    {"LeftPress",
     [](auto& c) { c.injector().press(0); },
     "mouse-button",
     {{"button", L},
      {"is-button-down", 1},
      {"is-double-click", 0},
      {"is-button-l", 1},
      {"is-button-r", 0},
      {"x", 150},
      {"y", 100},
      {"is-ctrl", 0},
      {"is-alt", 0},
      {"is-shift", 0}},
     {"is-right-click-simulated", "xbutton", "delta"}},
    {"LeftRelease",
     [](auto& c) { clicks(c, 1); },
     "mouse-button",
     {{"button", L}, {"is-button-down", 0}, {"is-double-click", 0}, {"is-button-l", 0}},
     {}},
    {"RightPress",
     [](auto& c) { c.injector().press(1); },
     "mouse-button",
     {{"button", R}, {"is-button-down", 1}, {"is-button-r", 1}, {"is-button-l", 0}},
     {"is-right-click-simulated"}},
    {"RightRelease",
     [](auto& c) { clicks(c, 1, 1); },
     "mouse-button",
     {{"button", R}, {"is-button-down", 0}, {"is-button-r", 0}},
     {}},
    {"MiddlePress",
     [](auto& c) { c.injector().press(2); },
     "mouse-button",
     {{"button", 2}, {"is-button-down", 1}},
     {"xbutton"}},
    {"MiddleRelease",
     [](auto& c) { clicks(c, 1, 2); },
     "mouse-button",
     {{"button", 2}, {"is-button-down", 0}},
     {"xbutton"}},
    {"Button3Press",
     [](auto& c) { c.injector().press(3); },
     "mouse-xbutton",
     {{"button", 3}, {"xbutton", 2}, {"is-button-down", 1}},
     {}},
    {"Button4Press",
     [](auto& c) { c.injector().press(4); },
     "mouse-xbutton",
     {{"button", 4}, {"xbutton", 1}, {"is-button-down", 1}},
     {}},
    {"Button4Release",
     [](auto& c) { clicks(c, 1, 4); },
     "mouse-xbutton",
     {{"button", 4}, {"xbutton", 1}, {"is-button-down", 0}},
     {}},
    {"SuperLeftPressIsASimulatedRightPress",
     [](auto& c)
     {
         // Control with the left button stands for a right press: the event names R and carries
         // the simulation flag, yet is-ctrl stays 0. It is the Command modifier that sets is-ctrl,
         // as a later row shows.
         c.injector().setModifiers(platform::kModControl);
         c.injector().press(0);
     },
     "mouse-button",
     {{"button", R}, {"is-right-click-simulated", 1}, {"is-button-down", 1}, {"is-ctrl", 0}},
     {}},
    {"SuperLeftDragIsSimulatedToo",
     [](auto& c)
     {
         // The drag keeps the simulation flag, but is-button-l stays 1 because that argument
         // reports the button physically held, not the one being simulated.
         c.injector().setModifiers(platform::kModControl);
         c.injector().press(0);
         c.injector().drag(160, 110);
     },
     "mouse-move",
     {{"is-right-click-simulated", 1}, {"x", 160}, {"y", 110}, {"is-button-l", 1}},
     {"button", "is-button-down"}},
    {"SuperLeftReleaseIsNot",
     [](auto& c)
     {
         // The simulation covers the press and the drag but not the release. The press goes out as
         // R and its release as L without the flag, so a receiver cannot pair the two by button.
         c.injector().setModifiers(platform::kModControl);
         clicks(c, 1);
     },
     "mouse-button",
     {{"button", L}, {"is-button-down", 0}},
     {"is-right-click-simulated"}},
    {"CtrlLeftPressIsCommand",
     [](auto& c)
     {
         c.injector().setModifiers(platform::kModCommand);
         c.injector().press(0);
     },
     "mouse-button",
     {{"button", L}, {"is-ctrl", 1}},
     {"is-right-click-simulated"}},
    {"OptionAndShift",
     [](auto& c)
     {
         c.injector().setModifiers(platform::kModOption | platform::kModShift);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-alt", 1}, {"is-shift", 1}, {"is-ctrl", 0}},
     {}},
    {"SecondPressIsADoubleClick",
     [](auto& c)
     {
         clicks(c, 1);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-double-click", 1}, {"is-button-down", 1}},
     {}},
    {"SecondReleaseToo",
     [](auto& c) { clicks(c, 2); },
     "mouse-button",
     {{"is-double-click", 1}, {"is-button-down", 0}},
     {}},
    {"ThirdPressIsNot",
     [](auto& c)
     {
         // Double clicks alternate with the click count: the second press is one, the third is not
         // and the fourth is again. Two full clicks followed by a press make this the third.
         clicks(c, 2);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-double-click", 0}},
     {}},
    {"FourthPressIs",
     [](auto& c)
     {
         clicks(c, 3);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-double-click", 1}},
     {}},
    {"SlowSecondPressIsNot",
     [](auto& c)
     {
         clicks(c, 1);
         // Half a second on the manual clock is enough to break the click sequence, so the next
         // press counts as a first one.
         c.manualClock().advanceSeconds(0.5);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-double-click", 0}},
     {}},
    {"FarSecondPressIsNot",
     [](auto& c)
     {
         clicks(c, 1);
         // Ten points of travel break the sequence as well, although no time has passed on the
         // clock.
         c.injector().move(160, 100);
         c.injector().press(0);
     },
     "mouse-button",
     {{"is-double-click", 0}},
     {}},
    {"OtherButtonSecondPressIsNot",
     [](auto& c)
     {
         clicks(c, 1);
         c.injector().press(1);
     },
     "mouse-button",
     {{"button", R}, {"is-double-click", 0}},
     {}},
    {"WheelUp",
     [](auto& c) { c.injector().wheel(0.5); },
     "mouse-wheel",
     {{"delta", 1}, {"x", 150}, {"y", 100}},
     {"button", "is-button-down", "is-double-click"}},
    {"WheelDown", [](auto& c) { c.injector().wheel(-0.5); }, "mouse-wheel", {{"delta", -1}}, {}},
    {"TinyWheelStepIsNothing", [](auto& c) { c.injector().wheel(0.005); }, "", {}, {}},
    {"Move",
     [](auto& c) { c.injector().move(170, 120); },
     "mouse-move",
     {{"x", 170}, {"y", 120}, {"is-button-l", 0}, {"is-button-r", 0}},
     {"button", "is-button-down"}},
    {"LeftDrag",
     [](auto& c)
     {
         c.injector().press(0);
         c.injector().drag(170, 120);
     },
     "mouse-move",
     {{"is-button-l", 1}, {"x", 170}},
     {"is-right-click-simulated", "button"}},
    {"RightDrag",
     [](auto& c)
     {
         c.injector().press(1);
         c.injector().drag(170, 120);
     },
     "mouse-move",
     {{"is-button-r", 1}, {"is-button-l", 0}},
     {"button"}},
    {"Leave", [](auto& c) { c.injector().move(10, 10); }, "mouse-exit", {}, {"x", "y"}},
};

// Joins the shared object setup with the table parameter, so each row runs as a test of its own
// with a new HeadlessWindow.
class ContentViewMouseTest : public wintest::SharedObjectTest, public testing::WithParamInterface<MouseCase>
{
};

// Puts the pointer inside the view, forgets what that caused, runs the row's action and checks the
// last event. Earlier events, such as the press before a drag, are deliberately left unchecked.
TEST_P(ContentViewMouseTest, InjectedActionGivesTheWindowEvent)
{
    const MouseCase& c = GetParam();
    HeadlessWindow w;
    w.context.injector().move(150, 100);
    // Entering the view records events of its own. Without this clear, the row that expects no
    // event at all would see the one from the move.
    w.renderer->events.clear();
    c.act(w.context);
    if (std::string(c.event).empty())
    {
        // The message is evaluated just when the expectation fails, and then there is at least one
        // event, so reading the first element is in range.
        EXPECT_TRUE(w.renderer->events.empty()) << w.renderer->events[0].name;
        return;
    }
    ASSERT_FALSE(w.renderer->events.empty());
    const CRecordingRenderer::Event& e = w.renderer->events.back();
    EXPECT_EQ(e.name, c.event);
    for (auto [key, value] : c.args)
    {
        // Presence is checked apart from the value, so that an argument that is missing is
        // reported as such and not just as a wrong number.
        EXPECT_TRUE(e.has(key)) << key;
        EXPECT_EQ(e.number(key), value) << key;
    }
    for (const char* key : c.absent)
        EXPECT_FALSE(e.has(key)) << key;
}

// GoogleTest builds the test name from the row's name, so names must be unique within the table
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ContentViewMouseTest, testing::ValuesIn(kMouseCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ContentViewTest : public wintest::SharedObjectTest
{
};

// The input says nothing of position or held buttons, so the values in the event can have come
// only from the desktop's state at the time of the call.
TEST_F(ContentViewTest, PositionAndButtonsAreReadWhenTheCallbackRuns)
{
    HeadlessWindow w;
    // Sets the desktop directly instead of using the injector, so no callback fires and the record
    // holds exactly the one event from mouseEvent. The point (7, 8) is outside the view, which
    // does not matter because the callback is called by hand.
    w.context.headlessDesktop().setPointer(platform::CPoint{7, 8});
    w.context.headlessDesktop().setButtons(platform::kButtonRight);
    platform::CMouseInput press;
    press.kind = platform::CMouseKind::kDown;
    press.clickCount = 1;
    w.view->mouseEvent(press);
    ASSERT_EQ(w.renderer->events.size(), 1u);
    const auto& e = w.renderer->events[0];
    EXPECT_EQ(e.number("x"), 7.0);
    EXPECT_EQ(e.number("y"), 8.0);
    EXPECT_EQ(e.integer("is-button-r"), 1);
    EXPECT_EQ(e.integer("is-button-l"), 0);
    // Positions must be stored as doubles and button states as integers; number() alone would not
    // reveal a change of the stored type.
    EXPECT_EQ(e.args.find("x")->value.type(), CAttrValue::kDouble);
    EXPECT_EQ(e.args.find("is-button-r")->value.type(), CAttrValue::kInt);
}

// The input rectangle is measured from the bottom and the paint event from the top. In a view 300
// high, a rectangle at y 20 with height 50 ends at 70, so its top lies at 300 - 70 = 230; x and
// the size are unchanged.
TEST_F(ContentViewTest, PaintRectangleIsFlippedToTheTopLeft)
{
    HeadlessWindow w;
    w.view->drawRect(platform::CSurfaceRect{10, 20, 100, 50});
    const auto* paint = w.renderer->last("paint");
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->number("x"), 10.0);
    EXPECT_EQ(paint->number("y"), 230.0);
    EXPECT_EQ(paint->number("width"), 100.0);
    EXPECT_EQ(paint->number("height"), 50.0);
}

TEST_F(ContentViewTest, AnExposePaintsTheWholeView)
{
    HeadlessWindow w;
    w.platformView->expose();
    const auto* paint = w.renderer->last("paint");
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->number("y"), 0.0);
    EXPECT_EQ(paint->number("width"), 400.0);
    EXPECT_EQ(paint->number("height"), 300.0);
}

// The two rectangles span x from 10 to 70 and y from 20 to 230, so their union is 60 x 210.
// Flipped to the top left, its y becomes 300 - 230 = 70.
TEST_F(ContentViewTest, NeedsDisplayRequestsBecomeOnePaintOfTheirUnionOnTheNextTurn)
{
    HeadlessWindow w;
    w.view->setNeedsDisplayInRect(platform::CSurfaceRect{10, 20, 10, 10});
    w.view->setNeedsDisplayInRect(platform::CSurfaceRect{50, 200, 20, 30});
    EXPECT_EQ(w.renderer->count("paint"), 0);
    w.context.pumpEvents();
    ASSERT_EQ(w.renderer->count("paint"), 1);
    const auto* paint = w.renderer->last("paint");
    EXPECT_EQ(paint->number("x"), 10.0);
    EXPECT_EQ(paint->number("y"), 300.0 - 230.0);
    EXPECT_EQ(paint->number("width"), 60.0);
    EXPECT_EQ(paint->number("height"), 210.0);
    // The next request waits for the next turn again.
    w.view->setNeedsDisplayInRect(platform::CSurfaceRect{0, 0, 1, 1});
    // A second paint shows that the first one cleared the pending state. If it stayed set, later
    // requests would be merged into a paint that had already run.
    w.context.pumpEvents();
    EXPECT_EQ(w.renderer->count("paint"), 2);
}

// A paint request may outlive its view in the queue. The posted task still runs, which is why the
// pump counts 1, but it must notice that the view is gone and leave the renderer alone.
TEST_F(ContentViewTest, APaintPostedForAViewThatWentDoesNothing)
{
    HeadlessWindow w;
    w.view->setNeedsDisplayInRect(platform::CSurfaceRect{0, 0, 5, 5});
    w.view->setDontNeedDestroyZunWindow();
    w.view.reset();
    EXPECT_EQ(w.context.pumpEvents(), 1);
    EXPECT_EQ(w.renderer->count("paint"), 0);
}

TEST_F(ContentViewTest, TheViewsEndClosesTheWindowOnceUnlessDisowned)
{
    {
        HeadlessWindow w;
        w.view.reset();
        EXPECT_EQ(w.renderer->count("close-window"), 1);
    }
    {
        HeadlessWindow w;
        w.view->setDontNeedDestroyZunWindow();
        w.view.reset();
        EXPECT_EQ(w.renderer->count("close-window"), 0);
    }
}

// The platform view can go before the content view. The window is then closed at once and the
// content view lets go of its platform pointer; its own destruction later must not close the
// window a second time.
TEST_F(ContentViewTest, ThePlatformViewsDestructionTakesTheDeallocPath)
{
    HeadlessWindow w;
    w.platformView.reset(); // the host destroyed the window
    EXPECT_EQ(w.renderer->count("close-window"), 1);
    EXPECT_EQ(w.view->platformView(), nullptr);
    w.view.reset();
    EXPECT_EQ(w.renderer->count("close-window"), 1);
}

TEST_F(ContentViewTest, LateCallbacksAfterTheRendererDiedAreIgnored)
{
    HeadlessWindow w;
    CWindowContentView* view = w.view.get();
    // The renderer tells the view to forget it while it is being destroyed. The lambda holds a raw
    // pointer, which is valid because the view outlives the renderer in this test.
    w.renderer->onDestroy = [view]
    {
        view->clearZunWindow();
    };
    w.renderer->release();
    // The member would otherwise dangle after the release.
    w.renderer = nullptr;
    // An expose, a click and the host closing the window all arrive late.
    w.platformView->expose();
    w.context.injector().move(150, 100);
    w.context.injector().click(0);
    w.platformView.reset();
    w.view.reset();
    SUCCEED(); // AddressSanitizer reports any use of the freed renderer
}

// Moved callbacks are accepted just while the pointer is inside. The first move crosses into the
// view and is itself reported as one mouse-move; the second leaves it, which gives mouse-exit and
// turns the acceptance off.
TEST_F(ContentViewTest, EnteringAcceptsMovesAndExitingStopsThem)
{
    HeadlessWindow w;
    EXPECT_FALSE(w.platformView->acceptsMouseMoved());
    w.context.injector().move(150, 100);
    EXPECT_TRUE(w.platformView->acceptsMouseMoved());
    EXPECT_EQ(w.renderer->count("mouse-move"), 1);
    w.context.injector().move(5, 5);
    EXPECT_FALSE(w.platformView->acceptsMouseMoved());
    EXPECT_EQ(w.renderer->count("mouse-exit"), 1);
}

// Moving the view takes its tracking area from the old platform view and adds one to the new. A
// size update must replace that area and not add another, so the count stays at 1.
TEST_F(ContentViewTest, OneTrackingAreaAfterAMoveBetweenWindows)
{
    HeadlessWindow w;
    EXPECT_EQ(w.platformView->trackingAreaCount(), 1);
    auto other = w.context.headlessWindows().createEmbeddedView(2, 200, 100);
    w.view->moveToView(other.get());
    EXPECT_EQ(w.platformView->trackingAreaCount(), 0);
    EXPECT_EQ(other->trackingAreaCount(), 1);
    w.view->updateTrackingAreaSize();
    EXPECT_EQ(other->trackingAreaCount(), 1);
    // The other view is declared after the fixture and so dies first. Moving back means that the
    // content view is no longer attached to it by then.
    w.view->moveToView(w.platformView.get());
    EXPECT_EQ(other->trackingAreaCount(), 0);
    EXPECT_EQ(w.platformView->trackingAreaCount(), 1);
}

TEST_F(ContentViewTest, BackingChangeUpdatesThePixelSize)
{
    HeadlessWindow w;
    w.view->backingPropertiesChanged();
    EXPECT_EQ(w.renderer->count("update-pixel-size"), 1);
}

TEST_F(ContentViewTest, KeysNotTakenGoBackToTheHostOnce)
{
    HeadlessWindow w;
    w.view->makeFirstResponder();
    w.context.injector().tap(53, "\x1b");
    // One tap is a press and a release. With no key handler set, both go back to the host, each of
    // them once.
    ASSERT_EQ(w.platformView->keysToHost().size(), 2u);
    EXPECT_EQ(w.platformView->keysToHost()[0].keyCode, 53);
    EXPECT_TRUE(w.platformView->keysToHost()[0].isDown);
    EXPECT_FALSE(w.platformView->keysToHost()[1].isDown);

    std::vector<std::string> typed;
    // Returning true for presses and releases alike claims the keys, so the host's count stays at
    // 2. The typed text arrives per character and not per byte: the two bytes of the accented
    // letter form one entry.
    w.view->keyHandler = [&](const platform::CKeyInput& k)
    {
        if (k.isDown)
            typed.push_back(k.characters);
        return true;
    };
    w.context.injector().type("a\xc3\xa9");
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "\xc3\xa9"}));
    EXPECT_EQ(w.platformView->keysToHost().size(), 2u);
}

// The paths arrive under the names "0", "1" and "2" beside their count, in the order dropped, with
// spaces and UTF-8 bytes intact. The position is that of the pointer, which is why it is moved
// into the view first.
TEST_F(ContentViewTest, DroppedFilesArriveAsNumberedArguments)
{
    HeadlessWindow w;
    auto dropView = std::make_unique<CWindowContentViewDropFiles>(w.context);
    dropView->moveToView(w.platformView.get());
    dropView->initZunWindow(w.renderer);
    w.context.injector().move(150, 100);
    w.context.injector().drop({"/tmp/a.csv", "/tmp/b c.csv", "/tmp/\xc3\xa9.csv"});
    const auto* drop = w.renderer->last("drop-files");
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->integer("count"), 3);
    EXPECT_EQ(wintest::str(zun::findAttr(drop->args, "0")->getString()), "/tmp/a.csv");
    EXPECT_EQ(wintest::str(zun::findAttr(drop->args, "1")->getString()), "/tmp/b c.csv");
    EXPECT_EQ(wintest::str(zun::findAttr(drop->args, "2")->getString()), "/tmp/\xc3\xa9.csv");
    EXPECT_EQ(drop->number("x"), 150.0);
    // Returns 1 when both flags are set and 0 when either one is missing.
    EXPECT_EQ(CWindowContentViewDropFiles::draggingEntered(true, true), 1);
    EXPECT_EQ(CWindowContentViewDropFiles::draggingEntered(false, true), 0);
    EXPECT_EQ(CWindowContentViewDropFiles::draggingEntered(true, false), 0);
    // This view shares its renderer with the fixture's view, so it is disowned to keep its end
    // from closing that window.
    dropView->setDontNeedDestroyZunWindow();

    // The plain view takes no drops.
    w.renderer->events.clear();
    // Attaching the plain view again puts it in charge of the same platform view, so that the next
    // drop reaches it and not the drop view.
    w.view->moveToView(w.platformView.get());
    w.context.injector().drop({"/tmp/a.csv"});
    EXPECT_EQ(w.renderer->count("drop-files"), 0);
}

// The callbacks are plain functions with a state pointer, so the lambdas capture nothing and reach
// the list through that pointer. Calls keep their posting order, and a request still queued when
// the poster is destroyed is dropped.
TEST_F(ContentViewTest, FileDialogRequestsRunOnALaterTurnAndNotAfterThePosterWent)
{
    platform::CHeadlessPlatformContext context;
    std::vector<std::string> calls;
    auto open = [](void* state, int id) -> CError*
    {
        static_cast<std::vector<std::string>*>(state)->push_back("open " + std::to_string(id));
        return nullptr;
    };
    auto close = [](void* state, int id) -> CError*
    {
        static_cast<std::vector<std::string>*>(state)->push_back("close " + std::to_string(id));
        return nullptr;
    };
    auto poster = std::make_unique<CFileDialogPoster>(context, &calls, open, close);
    EXPECT_TRUE(poster->postOpen(3));
    EXPECT_TRUE(poster->postClose(3));
    EXPECT_TRUE(calls.empty());
    context.pumpEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"open 3", "close 3"}));
    EXPECT_TRUE(poster->postOpen(4));
    poster.reset();
    context.pumpEvents();
    EXPECT_EQ(calls.size(), 2u);
}

} // namespace

namespace
{

class HeadlessNativeWindowTest : public wintest::SharedObjectTest
{
};

// A frame is measured from the bottom of the desktop and the screen origin from its top. On a
// desktop 800 high, a frame at y 200 with height 150 has its top edge at 350, so the origin is 800
// - 350 = 450; at y 0 it is 800 - 150 = 650.
TEST_F(HeadlessNativeWindowTest, FrameRoundTripsThroughTheBottomUpConversion)
{
    platform::CHeadlessPlatformContext context(1000, 800);
    platform::CNativeWindowSpec spec;
    spec.frame = platform::CSurfaceRect{100, 200, 320, 150};
    auto window = context.windowFactory().createWindow(spec);
    ASSERT_TRUE(window);
    const platform::CSurfaceRect f = window->frame();
    EXPECT_EQ(f.x, 100.0);
    EXPECT_EQ(f.y, 200.0);
    EXPECT_EQ(f.width, 320.0);
    EXPECT_EQ(f.height, 150.0);
    EXPECT_EQ(window->contentView().screenOrigin().y, 800.0 - 350.0);
    window->setFrame(platform::CSurfaceRect{0, 0, 320, 150});
    EXPECT_EQ(window->contentView().screenOrigin().y, 650.0);
    EXPECT_EQ(window->frame().y, 0.0);
}

// As an X11 window does: a new size gives the pixels that size and exposes the
// whole window; a move alone asks for no redraw. A popup that the renderer
// resizes after its first paint (its window scale) is drawn at its new size.
TEST_F(HeadlessNativeWindowTest, ANewSizeResizesThePixelsAndExposesTheWindow)
{
    platform::CHeadlessPlatformContext context(1000, 800);
    // Set before the window is created, so its surface has two pixels to the point: 39 points give
    // 78 pixels, and later 48 x 161 points give 96 x 322.
    context.headlessDesktop().setBackingScale(2.0);
    platform::CNativeWindowSpec spec;
    spec.kind = platform::CNativeWindowKind::kPopup;
    spec.frame = platform::CSurfaceRect{100, 200, 39, 126};
    auto window = context.windowFactory().createWindow(spec);
    ASSERT_TRUE(window);
    auto& view = static_cast<platform::CHeadlessView&>(window->contentView());
    platform::CSurfaceRect dirty;
    // Takes the pending area and so starts from a known state: nothing waits to be redrawn before
    // the first frame change.
    EXPECT_FALSE(view.headlessSurface().takeNeedsDisplay(dirty));

    window->setFrame(platform::CSurfaceRect{150, 200, 39, 126});
    EXPECT_FALSE(view.headlessSurface().takeNeedsDisplay(dirty)) << "a move redrew";
    EXPECT_EQ(view.headlessSurface().pixelWidth(), 78);

    // Grows the popup with its top edge in place, since 200 + 126 and 165 + 161 are both 326 from
    // the bottom. The y value has to drop by the 35 points gained in height.
    window->setFrame(platform::CSurfaceRect{150, 165, 48, 161});
    EXPECT_EQ(view.boundsWidth(), 48.0);
    EXPECT_EQ(view.boundsHeight(), 161.0);
    EXPECT_EQ(view.headlessSurface().pixelWidth(), 96);
    EXPECT_EQ(view.headlessSurface().pixelHeight(), 322);
    ASSERT_TRUE(view.headlessSurface().takeNeedsDisplay(dirty));
    EXPECT_EQ(dirty.x, 0.0);
    EXPECT_EQ(dirty.y, 0.0);
    EXPECT_EQ(dirty.width, 48.0);
    EXPECT_EQ(dirty.height, 161.0);
    const platform::CSurfaceRect f = window->frame();
    EXPECT_EQ(f.x, 150.0);
    EXPECT_EQ(f.y, 165.0);
    EXPECT_EQ(f.height, 161.0);
}

TEST_F(HeadlessNativeWindowTest, APopupNeverTakesTheFocusButGetsTheMouse)
{
    platform::CHeadlessPlatformContext context;
    wintest::EditorTree tree(&context);
    auto* renderer =
        static_cast<CRecordingRenderer*>(tree.add(tree.root, "test:recording-renderer", "popup"));
    platform::CNativeWindowSpec spec;
    spec.frame = platform::CSurfaceRect{0, 0, 200, 100};
    auto main = context.windowFactory().createWindow(spec);
    // The frame is kept from the main window, so the popup covers it exactly and the click below
    // falls within both.
    spec.kind = platform::CNativeWindowKind::kPopup;
    spec.owner = main->nativeId();
    auto popup = context.windowFactory().createWindow(spec);
    main->orderFront();
    EXPECT_EQ(context.headlessWindows().keyWindow(), main->nativeId());

    CWindowContentView view(context);
    view.moveToView(&popup->contentView());
    view.initZunWindow(renderer);
    popup->orderFront();
    view.makeFirstResponder();
    EXPECT_FALSE(popup->canBecomeKey());
    EXPECT_EQ(context.headlessWindows().keyWindow(), main->nativeId());
    // The popup lies above the main window: the click is its own.
    context.injector().move(50, context.desktop().mainDisplayBounds().height - 50);
    context.injector().click(0);
    // A click is a press and a release, hence 2. The point is 50 above the bottom of the display,
    // inside frames that reach from 0 to 100.
    EXPECT_EQ(renderer->count("mouse-button"), 2);
    view.setDontNeedDestroyZunWindow();
}

} // namespace

namespace
{

class ContentViewCreationTest : public wintest::SharedObjectTest
{
};

// A view takes drops when two conditions hold together: the window stands free and its renderer
// has the attribute set. The last case has the attribute but is embedded, and so takes none.
TEST_F(ContentViewCreationTest, OnlyFreeStandingWindowsWithTheAttributeTakeDrops)
{
    platform::CHeadlessPlatformContext context;
    wintest::EditorTree tree(&context);
    CObject* plain = tree.add(tree.root, "test:recording-renderer", "plain");
    CObject* dropping = tree.add(tree.root, "test:recording-renderer", "dropping");
    ASSERT_EQ(dropping->setAttr(CString("is-drop-files-enabled"), CString("true"), true), nullptr);
    struct Case
    {
        CObject* renderer;
        bool freeStanding;
        bool takesDrops;
    };
    for (const Case& c : {Case{plain, true, false}, Case{dropping, true, true}, Case{dropping, false, false}})
    {
        auto view = CWindowContentView::create(context, c.renderer, c.freeStanding);
        EXPECT_EQ(view->acceptsFileDrops(), c.takesDrops);
        EXPECT_EQ(view->zunWindow(), c.renderer);
        view->setDontNeedDestroyZunWindow();
    }
}

class PlatformServicesTest : public wintest::SharedObjectTest
{
};

TEST_F(PlatformServicesTest, TheDesktopIsReachedThroughTheTreesContext)
{
    platform::CHeadlessPlatformContext context(1000, 800);
    wintest::EditorTree tree(&context);
    CObject* object = tree.add(tree.root, "core:object", "a");
    auto& desktop = context.headlessDesktop();
    // Each entry is a frame followed by its visible part. The second screen starts at x 1000,
    // where the first one ends, but at y 100, which leaves a gap beside it that belongs to neither
    // screen.
    desktop.setScreens(
        {{{0, 0, 1000, 800}, {0, 40, 1000, 760}}, {{1000, 100, 640, 480}, {1000, 100, 640, 480}}});
    desktop.setPointer(platform::CPoint{12, 34});
    desktop.setButtons(platform::kButtonLeft | platform::kButtonMiddle);
    desktop.setModifiers(platform::kModCommand | platform::kModShift | platform::kModControl);

    EXPECT_EQ(CPlatformServices::pointerLocation(object).x, 12.0);
    EXPECT_EQ(CPlatformServices::pointerLocation(object).y, 34.0);
    EXPECT_EQ(CPlatformServices::pressedMouseButtons(object),
              uint32_t(platform::kButtonLeft | platform::kButtonMiddle));
    // Unlike the raw pressed buttons above, this state leaves out the middle button.
    EXPECT_EQ(CPlatformServices::currentButtonState(object), uint32_t(platform::kButtonLeft));
    // Control was set on the desktop too, yet it is not among the reported modifiers.
    EXPECT_EQ(CPlatformServices::currentKeyModifiers(object),
              uint32_t(platform::kKeyModCommand | platform::kKeyModShift));
    EXPECT_EQ(CPlatformServices::mainDisplayHeight(object), 800.0);
    platform::CScreenInfo screen;
    ASSERT_TRUE(CPlatformServices::screenContaining(object, 1200, 300, screen));
    EXPECT_EQ(screen.frame.x, 1000.0);
    ASSERT_TRUE(CPlatformServices::screenContaining(object, 0, 0, screen));
    EXPECT_EQ(screen.visibleFrame.y, 40.0);
    // At x 1000 the first screen has already ended, and at y 99 the second has not begun. The
    // origin (0, 0) was found above, so lower edges belong to a screen and upper ones do not.
    EXPECT_FALSE(CPlatformServices::screenContaining(object, 1000, 99, screen))
        << "the right edge is outside";

    CPlatformServices::hidePointer(object);
    CPlatformServices::hidePointer(object);
    CPlatformServices::showPointer(object);
    // Hiding is counted, so two hides and one show leave the pointer hidden at level 1, and each
    // hide needs its own show.
    EXPECT_EQ(desktop.hideLevel(), 1);
    CPlatformServices::showPointer(object);
    EXPECT_EQ(desktop.hideLevel(), 0);

    CPlatformServices::terminate(object);
    EXPECT_TRUE(context.quitRequested());

    // Without a context every answer is empty and nothing fails.
    wintest::EditorTree bare(nullptr);
    CObject* lost = bare.add(bare.root, "core:object", "a");
    EXPECT_EQ(CPlatformServices::mainDisplayHeight(lost), 0.0);
    EXPECT_FALSE(CPlatformServices::post(lost, [] {}));
    CPlatformServices::warpPointer(lost, 1, 2);
}

TEST_F(PlatformServicesTest, AWarpMovesThePointerWithoutAMovedCallback)
{
    HeadlessWindow w;
    w.context.injector().move(150, 100);
    // Moving into the view has already recorded a mouse-move, so the warp is measured against this
    // count and not against zero.
    const int moves = w.renderer->count("mouse-move");
    CPlatformServices::warpPointer(w.renderer, 200, 120);
    EXPECT_EQ(w.renderer->count("mouse-move"), moves);
    ASSERT_EQ(w.context.headlessDesktop().warps().size(), 1u);
    EXPECT_EQ(w.context.headlessDesktop().warps()[0].x, 200.0);
    EXPECT_EQ(CPlatformServices::pointerLocation(w.renderer).y, 120.0);
}

// The pump returns the number of tasks it ran. The second task pumps again from inside, and that
// inner call must return 0 without running the third task, which is left to the outer pump.
TEST_F(PlatformServicesTest, PostsRunInOrderOnTheNextPumpAndANestedPumpReturnsAtOnce)
{
    platform::CHeadlessPlatformContext context;
    wintest::EditorTree tree(&context);
    std::vector<int> order;
    // Starts at a value that the pump would not give here, so the final 0 proves that the nested
    // call took place.
    int nested = -1;
    EXPECT_TRUE(CPlatformServices::post(tree.root, [&] { order.push_back(1); }));
    EXPECT_TRUE(CPlatformServices::post(tree.root,
                                        [&]
                                        {
                                            order.push_back(2);
                                            nested = CPlatformServices::pumpEvents(tree.root);
                                        }));
    EXPECT_TRUE(CPlatformServices::post(tree.root, [&] { order.push_back(3); }));
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(CPlatformServices::pumpEvents(tree.root), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(nested, 0);
}

} // namespace
