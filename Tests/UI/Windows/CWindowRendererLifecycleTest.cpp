// The window renderer's placement and lifecycle: the position read back from
// headless windows and from an X11 child window, the rules that keep a window on
// its screen, the "x" and "y" setters, the opening by "content-ready", popup
// deactivation, "close-app" and file drops.
#include "SharedDataTestSupport.h"
#include "X11TestSupport.h"

#include "Other/Graphics/CColor.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowRenderer.h"

#include <memory>
#include <string>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

using Lines = std::vector<std::string>;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// A view that journals the events of this file and answers close questions at
// once, as the views' default handler does.
class CLcView : public CView
{
public:
    // The base class fills the table first and the three events are added on top of it, so the
    // view still answers what a CView answers. The tests drive the handlers through these event
    // names and check them by the lines they journal.
    static void initHandlerTable(CClassDesc& desc)
    {
        CView::initHandlerTable(desc);
        desc.addEvent<CLcView, &CLcView::onCloseWindow>("close-window");
        desc.addEventWithArgs<CLcView, &CLcView::onPreClose>("pre-close-window");
        desc.addEventWithArgs<CLcView, &CLcView::onDropFiles>("drop-files");
    }

private:
    CError* onCloseWindow()
    {
        journal().push_back(str(getName()) + " close-window");
        return nullptr;
    }
    // The answer is given from inside the question: the closer named in the arguments is looked up
    // and gets "confirm-close-window" before this handler returns. A close therefore runs to its
    // end within one runEvent() call, and the tests can compare the journal right after it,
    // without advancing a clock.
    CError* onPreClose(CAttrMap& args)
    {
        journal().push_back(str(getName()) + " pre-close-window");
        CObject* closer = findObject(findAttr(args, "window-closer")->getString());
        CAttrMap reply;
        // The queue id goes back unchanged together with the view's full name, so the reply
        // carries both the closer's own number for the question and the window that answers it.
        reply["queue-id"].setInt(findAttr(args, "queue-id")->getInt());
        reply["window"].setText(getFullName());
        return closer->runEvent(CString("confirm-close-window"), reply);
    }
    // Argument "0" is the first dropped path and "count" the number of paths. One file dropped on
    // "panel" journals as "panel drop-files /tmp/a.csv count=1", the form the drop cases expect.
    CError* onDropFiles(CAttrMap& args)
    {
        journal().push_back(str(getName()) + " drop-files " + str(findAttr(args, "0")->getString()) +
                            " count=" + std::to_string(findAttr(args, "count")->getInt()));
        return nullptr;
    }
};

// The renderer with its own "perform-close-window" (the popups' close): it
// only records that the close went through.
class CLcRenderer : public CWindowRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CWindowRenderer::initHandlerTable(desc);
        desc.addEvent<CLcRenderer, &CLcRenderer::onPerformClose>("perform-close-window");
    }

private:
    // The parent's name is journalled because windowTree() calls each renderer "window-renderer";
    // only the root view above it tells the windows apart.
    CError* onPerformClose()
    {
        journal().push_back(str(parent()->getName()) + " perform-close-window");
        return nullptr;
    }
};

// Answers each colour name with the same grey. The pointer it returns is to its own member, so it
// stays valid only while the palette lives.
class CLcPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

// SetUp() calls this before each test, but the tables must go in only once per process. The
// initialiser of the static local runs on the first call alone; later calls find it done.
void registerLcCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CLcView>("test:lc-view"),
            creatorEntry<CLcRenderer>("test:lc-renderer"),
            creatorEntry<CLcPalette>("test:lc-palette"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        // Only the test's own table is required to register without an error. The result for the
        // views' table is deleted unread, so it has no say in whether a test passes.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

// A window: root view (width x height units) with its renderer and timers.
zuntest::XmlElement windowTree(const std::string& name, Attrs rootAttrs, Attrs rendererAttrs = {},
                               std::vector<zuntest::XmlElement> views = {})
{
    // These two timers go into each window. The renderer is their parent, which is why a test can
    // find a timer with findChild() on the renderer.
    std::vector<zuntest::XmlElement> timers = {
        node("ui:update-timer", "render-timer", {{"fps", "60"}}),
        node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}})};
    // The presence of the attribute decides, not its value: even "is-popup-window" set to "false"
    // would add the deactivate timer.
    for (const auto& [n, v] : rootAttrs)
        if (n == "is-popup-window")
            timers.push_back(node("ui:update-timer", "deactivate-timer", {{"fps", "10"}}));
    rootAttrs.insert(rootAttrs.begin(), {"is-root-view", "true"});
    // The renderer is appended after the caller's views and so becomes the root's last child. The
    // teardown tests depend on that order: children are released last first, so the renderer goes
    // while the other views still exist.
    views.push_back(node("test:lc-renderer", "window-renderer", std::move(rendererAttrs), std::move(timers)));
    return node("test:lc-view", name, std::move(rootAttrs), std::move(views));
}

// An editor with the closer; windows are loaded into "ui" and given their scale.
struct LcEditor
{
    // Without a context the fixture builds an Editor, whose context is the headless one; with a
    // context it builds an EditorTree on it and adds the bridge and the shared data itself.
    // Exactly one of `e` and `tree` is set afterwards, and add() and the destructor choose by
    // that.
    explicit LcEditor(platform::CPlatformContext* context = nullptr)
    {
        if (context)
        {
            tree = std::make_unique<wintest::EditorTree>(context);
            ui = tree->add(tree->root, "ui:ui-event-bridge", "ui");
            shared =
                static_cast<CWindowSharedData*>(tree->add(ui, "ui:window-shared-data", "window-shared-data"));
        }
        else
        {
            e = std::make_unique<Editor>();
            ui = e->ui;
            shared = e->shared;
        }
        add("ui:global-settings", "global-settings");
        add("test:lc-palette", "palette");
        // The closer is placed under the shared data, unlike the settings and the palette, which
        // are direct children of "ui".
        add("ui:window-closer", "window-closer", shared);
    }
    // The order matters. The renderers first let go of their native windows and content views,
    // then the content views leave their platform views, then the platform objects are destroyed,
    // and the object tree goes last. getFullName() is called on each entry of `windows`, so an
    // entry must still be alive here; a test that releases a renderer itself has to empty the list
    // before.
    ~LcEditor()
    {
        // The platform objects go after the windows that point at them.
        for (CWindowRenderer* w : windows)
            if (CObject* o = ui->findObject(w->getFullName()))
                if (o == w)
                    w->setPlatformWindow(nullptr, nullptr, false);
        for (auto& c : contents)
            c->moveToView(nullptr);
        contents.clear();
        natives.clear();
        embedded.clear();
        if (tree)
            tree->close();
        e.reset();
    }
    // A null parent means "ui". The call goes to whichever of the two editors the constructor
    // made.
    CObject* add(const char* tag, const char* name, CObject* parent = nullptr)
    {
        return e ? e->add(parent ? parent : ui, tag, name) : tree->add(parent ? parent : ui, tag, name);
    }

    // Loads the window, lays it out at the scale and returns its renderer.
    CLcRenderer* load(zuntest::XmlElement window, double scale = 1.0)
    {
        // The name is copied before the element is moved into its wrapper, because it is needed
        // afterwards for the lookups.
        const std::string name = window.name;
        zuntest::XmlElement top = element("", "");
        top.children.push_back(std::move(window));
        // The built bytes are stored in the fixture and so outlive the load. When the outer vector
        // grows, the inner vectors are moved, which leaves their buffers at the same addresses.
        documents.push_back(zuntest::XmlDocBuilder().build(top));
        CString text;
        EXPECT_FALSE(takeErrorText(
            ui->loadXMLMemory(documents.back().data(), uint32_t(documents.back().size()), true, true), text,
            true))
            << str(text);
        // A leading dot makes the path relative to "ui": a window "win" is found as ".win" and its
        // renderer as ".win.window-renderer".
        auto* root = dynamic_cast<CView*>(ui->findObject(CString(("." + name).c_str())));
        auto* w =
            dynamic_cast<CLcRenderer*>(ui->findObject(CString(("." + name + ".window-renderer").c_str())));
        // A failed lookup gives null and records nothing in `windows`; the callers assert on the
        // result before they use it.
        if (!root || !w)
            return nullptr;
        // The scale has to be set before the layout, since the laid-out area is in scaled units: a
        // width of 400 at scale 2.0 comes out as 800.
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        // Only the renderer of the loaded top window is recorded. A window nested in its tree must
        // be added by the test, or the destructor will not detach it from its platform objects.
        windows.push_back(w);
        return w;
    }

    // A headless free-standing window at a bottom-up frame, shown by the renderer.
    void makeFreeStanding(CWindowRenderer* w, platform::CHeadlessPlatformContext& context,
                          const platform::CSurfaceRect& frame)
    {
        // The frame is bottom-up, as the desktop keeps it. A window whose top edge should stand
        // `top` points below the top of a 900-point screen needs y = 900 - (top + height).
        platform::CNativeWindowSpec spec;
        spec.frame = frame;
        natives.push_back(context.headlessWindows().createWindow(spec));
        contents.push_back(std::make_unique<CWindowContentView>(context));
        // The content view has to sit in the native window's own content view before the renderer
        // is given both. The renderer receives raw pointers; the fixture's vectors keep the
        // ownership.
        contents.back()->moveToView(&natives.back()->contentView());
        w->setPlatformWindow(natives.back().get(), contents.back().get(), false);
    }
    // An embedded view of the given size, its top-left at origin on the screen.
    void makeEmbedded(CWindowRenderer* w, platform::CPlatformContext& context, uint64_t parent, int width,
                      int height)
    {
        // Here the renderer gets no native window, only the content view, and the last argument
        // true marks it as embedded. The rules that move or close a window tell the two kinds
        // apart by this.
        embedded.push_back(context.windowFactory().createEmbeddedView(parent, width, height));
        contents.push_back(std::make_unique<CWindowContentView>(context));
        contents.back()->moveToView(embedded.back().get());
        w->setPlatformWindow(nullptr, contents.back().get(), true);
    }

    // Exactly one of these two is set, depending on whether the constructor was given a context.
    std::unique_ptr<Editor> e;
    std::unique_ptr<wintest::EditorTree> tree;
    CObject* ui = nullptr;
    CWindowSharedData* shared = nullptr;
    std::vector<std::vector<uint8_t>> documents;
    // Not owned: the renderers belong to the object tree, and the destructor uses this list to
    // take the platform objects off them.
    std::vector<CWindowRenderer*> windows;
    // Content views are attached to the objects in this list and the next, so `contents` is
    // emptied before either of them.
    std::vector<std::unique_ptr<platform::CNativeWindow>> natives;
    std::vector<std::unique_ptr<platform::CPlatformView>> embedded;
    std::vector<std::unique_ptr<CWindowContentView>> contents;
};

class LifecycleTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerLcCreators();
    }
    // Reads the context of the Editor, so it works only for a fixture built without a context of
    // its own.
    static platform::CHeadlessPlatformContext& headless(LcEditor& l) { return *l.e->context; }
    // One main screen of 1440 x 900 points whose visible frame is (0, 25, 1440,
    // 875) top-down.
    static void macScreen(LcEditor& l)
    {
        // Each screen is given as its full frame and its visible frame, both bottom-up. The
        // visible frame starts at the bottom and is 875 high, which leaves 25 points at the top:
        // 900 - (0 + 875) = 25.
        headless(l).headlessDesktop().setScreens({{{0, 0, 1440, 900}, {0, 0, 1440, 875}}});
    }
};

// \name Position read back

struct FrameCase
{
    const char* name;
    platform::CSurfaceRect frame; // bottom-up
    double x, y;                  // the content's top-left, top-down
};

// Runs once for each entry of kFrames, with a fresh fixture each time.
class ActualPosTest : public LifecycleTest, public testing::WithParamInterface<FrameCase>
{
};

// Reads one native frame twice. The quiet update may change only the renderer's origin; the second
// update must also carry the value into the position and into the attributes "actual-x",
// "actual-y", "x" and "y".
TEST_P(ActualPosTest, AFreeStandingWindowsTopLeftOnTheScreen)
{
    const FrameCase& c = GetParam();
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    l.makeFreeStanding(w, headless(l), c.frame);
    // Quiet: the position and the attributes stay.
    const double posX = w->posX();
    // The value -7 is a marker that no frame in the table produces. If the quiet update wrote the
    // attribute, the marker would be gone.
    ASSERT_EQ(errorText(w->setAttrDouble(CString("actual-x"), -7.0, false)), "");
    ASSERT_EQ(errorText(w->updateActualPos(true)), "");
    EXPECT_EQ(w->originX(), c.x);
    EXPECT_EQ(w->originY(), c.y);
    EXPECT_EQ(w->posX(), posX);
    EXPECT_EQ(w->getAttrDouble("actual-x"), -7.0);

    ASSERT_EQ(errorText(w->updateActualPos(false)), "");
    EXPECT_EQ(w->posX(), c.x);
    EXPECT_EQ(w->posY(), c.y);
    EXPECT_EQ(w->getAttrDouble("actual-x"), c.x);
    EXPECT_EQ(w->getAttrDouble("actual-y"), c.y);
    EXPECT_EQ(w->getAttrDouble("x"), c.x);
    EXPECT_EQ(w->getAttrDouble("y"), c.y);
    // The window-size query the shared data reads starts there too.
    EXPECT_EQ(w->sharedScreenRect().x, c.x);
    EXPECT_EQ(w->sharedScreenRect().y, c.y);
}

// The expected y is 900 - (y + height). "Inside" gives 900 - (550 + 300) = 50, and
// "HalfOffTheBottom" gives 900 - (-100 + 300) = 700. Reading back neither rounds nor corrects:
// -250.5 stays a fraction, and "TopLeft" stays at 0 although the visible frame only begins at 25.
const FrameCase kFrames[] = {
    {"TopLeft", {0, 600, 400, 300}, 0, 0},
    {"Inside", {100, 550, 400, 300}, 100, 50},
    {"HalfOffTheBottom", {700, -100, 400, 300}, 700, 700},
    {"LeftOfTheScreen", {-250.5, 300, 400, 300}, -250.5, 300},
};

INSTANTIATE_TEST_SUITE_P(Renderer, ActualPosTest, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& info)
                         { return std::string(info.param.name); });

TEST_F(LifecycleTest, AnEmbeddedWindowsOriginIsItsViewsPlaceOnTheScreen)
{
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    l.makeEmbedded(w, headless(l), 1, 400, 300);
    // The view's origin is already top-down, so it is expected back as it is, without the flip
    // that a native window's frame needs.
    static_cast<platform::CHeadlessView&>(*l.embedded.back()).setOrigin({212, 87});
    ASSERT_EQ(errorText(w->updateActualPos(true)), "");
    EXPECT_EQ(w->originX(), 212.0);
    EXPECT_EQ(w->originY(), 87.0);
}

TEST_F(LifecycleTest, AnX11ChildsOriginIsItsPlaceOnTheRootWindow)
{
    // The harness stays in scope for the whole test and is declared before the fixture, so it is
    // destroyed after it. The fixture's embedded view lives in the harness's parent window and
    // uses its context.
    X11Harness h;
    if (!h.skipReason().empty())
        GTEST_SKIP() << h.skipReason();
    LcEditor l(h.context.get());
    CLcRenderer* w = l.load(windowTree("win", {{"width", "300"}, {"height", "200"}}));
    ASSERT_TRUE(w);
    l.makeEmbedded(w, *h.context, h.parent, 300, 200);
    h.settle();
    // The harness's parent stands at (30, 40) on the root window.
    ASSERT_EQ(errorText(w->updateActualPos(true)), "");
    EXPECT_EQ(w->originX(), 30.0);
    EXPECT_EQ(w->originY(), 40.0);
    // It is the parent that moves, not the child. The child's place relative to its parent does
    // not change, so an origin taken from that place alone would stay the same and fail here.
    XMoveWindow(h.x.display(), h.parent, 130, 95);
    // XSync() waits until the server has handled the move; without it the position could be read
    // before the move took effect.
    XSync(h.x.display(), False);
    h.settle();
    ASSERT_EQ(errorText(w->updateActualPos(true)), "");
    EXPECT_EQ(w->originX(), 130.0);
    EXPECT_EQ(w->originY(), 95.0);
}

// \name Keeping a window on its screen

struct ConstrainCase
{
    const char* name;
    platform::CSurfaceRect window; // top-down
    bool moves;
    double x, y;
};

class ConstrainTest : public LifecycleTest, public testing::WithParamInterface<ConstrainCase>
{
};

// The rule is tested by itself, as a static function on two top-down rectangles, with no window or
// renderer involved.
TEST_P(ConstrainTest, OnTheVisibleFrame)
{
    const ConstrainCase& c = GetParam();
    const platform::CSurfaceRect screen{0, 25, 1440, 875};
    // The start values are no result in the table, so a call that reports a move without writing
    // both outputs is caught.
    double x = -1, y = -1;
    EXPECT_EQ(CWindowRenderer::constrainedPosition(screen, c.window, x, y), c.moves);
    if (c.moves)
    {
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// The screen spans x 0 to 1440 and y 25 to 900. At 1320 a 400-wide window hangs over by 280, or 70
// %, and goes to 1440 - 400 = 1040. At y 800 exactly 200 of 300 points are below, which still
// stays; at 820 it is 220 and the window goes to 900 - 300 = 600. The top edge has no such
// tolerance: one point above 25 is enough. Sizes over 80 % of the frame (1152 wide, 700 high) are
// left alone, as is a window less than a point wide.
const ConstrainCase kConstrainCases[] = {
    // 260 of 400 points (65 %) over the right edge: two thirds may hang over.
    {"SixtyFivePercentOverTheRightStays", {1300, 300, 400, 300}, false, 0, 0},
    {"SeventyPercentOverTheRightMoves", {1320, 300, 400, 300}, true, 1040, 300},
    {"SeventyPercentOverTheLeftMoves", {-280, 300, 400, 300}, true, 0, 300},
    {"TwoThirdsBelowStays", {100, 800, 400, 300}, false, 0, 0},
    {"SeventyThreePercentBelowMoves", {100, 820, 400, 300}, true, 100, 600},
    {"TenPointsAboveTheTopMoves", {100, 15, 400, 300}, true, 100, 25},
    {"AboveTheTopAlsoAtTheRightEdge", {1040, 24, 400, 300}, true, 1040, 25},
    {"WiderThanEightyPercentStays", {1300, 15, 1160, 300}, false, 0, 0},
    {"HigherThanEightyPercentStays", {100, -50, 400, 710}, false, 0, 0},
    {"EmptyStays", {1400, 15, 0.5, 300}, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Renderer, ConstrainTest, testing::ValuesIn(kConstrainCases),
                         [](const testing::TestParamInfo<ConstrainCase>& info)
                         { return std::string(info.param.name); });

TEST_F(LifecycleTest, ConstrainWindowMovesTheRenderersPosition)
{
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    // Top-left at (1320, 300): bottom-up y = 900 - (300 + 300).
    l.makeFreeStanding(w, headless(l), {1320, 300, 400, 300});
    // The place comes from the native window, not from the renderer's stored position, which
    // nothing has set yet. The window ends at 1720, 280 points or 70 % past the right edge, so x
    // becomes 1040 while y is kept.
    ASSERT_EQ(errorText(w->runEvent(CString("constrain-window"))), "");
    EXPECT_EQ(w->posX(), 1040.0);
    EXPECT_EQ(w->posY(), 300.0);
    EXPECT_EQ(w->getAttrDouble("x"), 1040.0);

    // An embedded window is never moved.
    LcEditor l2;
    macScreen(l2);
    CLcRenderer* e = l2.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(e);
    l2.makeEmbedded(e, headless(l2), 1, 400, 300);
    // The same place that moved the free-standing window, so being embedded is the only difference
    // that can explain the result.
    static_cast<platform::CHeadlessView&>(*l2.embedded.back()).setOrigin({1320, 300});
    ASSERT_EQ(errorText(e->runEvent(CString("constrain-window"))), "");
    EXPECT_EQ(e->posX(), 0.0);
}

// \name Position setters

TEST_F(LifecycleTest, XAndYRoundHalfAwayFromZeroAndApplyOnceWithBoth)
{
    LcEditor l;
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    // The last argument says whether the change is applied now. With false the value waits, and
    // the next setter called with true applies both coordinates in one placement.
    ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), 120.7, false)), "");
    // Queued: the placement has not run.
    EXPECT_EQ(w->posX(), 0.0);
    ASSERT_EQ(errorText(w->setAttrDouble(CString("y"), 3.5, true)), "");
    EXPECT_EQ(w->posX(), 121.0);
    EXPECT_EQ(w->posY(), 4.0);
    // This value tells the rounding rule: half away from zero gives 201, while half to even would
    // give 200.
    ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), 200.5, true)), "");
    EXPECT_EQ(w->posX(), 201.0);
    // Left of the screen (-121) the window is kept on it.
    ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), -120.5, true)), "");
    EXPECT_EQ(w->posX(), 0.0);
}

// The mode spreads in one direction only. Set on the main window it reaches the others, both on
// and off; set on another window it changes neither the main window nor a third one.
TEST_F(LifecycleTest, TheMainWindowsRetinaModeReachesEveryOtherWindow)
{
    LcEditor l;
    CLcRenderer* main =
        l.load(windowTree("main", {{"width", "800"}, {"height", "600"}}, {{"is-main-window", "true"}}));
    CLcRenderer* a = l.load(windowTree("a", {{"width", "200"}, {"height", "100"}}));
    CLcRenderer* b = l.load(windowTree("b", {{"width", "200"}, {"height", "100"}}));
    ASSERT_TRUE(main && a && b);
    ASSERT_EQ(errorText(main->setAttrInt(CString("is-retina-mode"), 1, true)), "");
    EXPECT_EQ(a->getAttrInt("is-retina-mode"), 1);
    EXPECT_EQ(b->getAttrInt("is-retina-mode"), 1);
    ASSERT_EQ(errorText(main->setAttrInt(CString("is-retina-mode"), 0, true)), "");
    EXPECT_EQ(a->getAttrInt("is-retina-mode"), 0);
    // Another window's setting stays its own.
    ASSERT_EQ(errorText(a->setAttrInt(CString("is-retina-mode"), 1, true)), "");
    EXPECT_EQ(b->getAttrInt("is-retina-mode"), 0);
    EXPECT_EQ(main->getAttrInt("is-retina-mode"), 0);
}

// \name Opening

TEST_F(LifecycleTest, ContentReadyOpensOnceThenReappliesThePlacement)
{
    LcEditor l;
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}), 2.0);
    ASSERT_TRUE(w);
    CView* root = w->rootView();
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    EXPECT_TRUE(w->isWindowOpen());
    EXPECT_EQ(w->sectorMap()->windowContext().areaWidth, 800);
    // The timers tick the open window: a render tick reaches it.
    const double before = l.shared->uiTime();
    // 0.05 seconds is three periods of the 60 fps render timer, long enough for at least one tick
    // to move the shared time on.
    l.e->advance(0.05);
    EXPECT_GT(l.shared->uiTime(), before);

    // Painted, then the root grows: its layout announces the new bounds, the
    // placement is applied, the map follows and the native frame waits for the
    // next tick; a later content-ready only re-applies it.
    CAttrMap paint;
    ASSERT_EQ(errorText(w->runEvent(CString("paint"), paint)), "");
    // This width is in scaled units, unlike the one in the window's XML: the area becomes 1000 at
    // scale 2.0, not 2000.
    root->viewArea()->setWidth(1000);
    ASSERT_EQ(errorText(root->updateLayout()), "");
    EXPECT_EQ(w->sectorMap()->windowContext().areaWidth, 1000);
    EXPECT_TRUE(w->isFrameSyncPending());
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    EXPECT_TRUE(w->isWindowOpen());
    EXPECT_EQ(w->sectorMap()->windowContext().areaWidth, 1000);
    // No time has been advanced since the resize, so no render tick has taken the pending frame
    // yet, and the second "content-ready" must not drop it.
    EXPECT_TRUE(w->isFrameSyncPending());
}

// No makeFreeStanding() here: the native window and the content view must be made by the renderer
// itself when it opens.
TEST_F(LifecycleTest, ContentReadyOpensAFreeStandingWindowThroughThePlatform)
{
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win",
                                       {{"width", "400"},
                                        {"height", "300"},
                                        {"window-alignment", "bottom"},
                                        {"is-window-alignment-auto", "true"}},
                                       {{"is-main-window", "true"}}));
    ASSERT_TRUE(w);
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    ASSERT_TRUE(w->isWindowOpen());
    // The main window is placed (centred on the visible frame (0, 25, 1440,
    // 875)), its frame computed and a native window made at that frame.
    platform::CNativeWindow* native = w->nativeWindow();
    ASSERT_NE(native, nullptr);
    ASSERT_NE(w->contentView(), nullptr);
    // Centring gives x = (1440 - 400) / 2 = 520 and y = 25 + (875 - 300) / 2 = 312.5. The frame
    // needs whole points, and half rounds up to 313.
    EXPECT_EQ(w->posX(), 520.0);
    EXPECT_NEAR(w->posY(), 312.5, 0.5); // whole points once the y setter ran
    EXPECT_EQ(w->nativeFrame(), (CWindowRenderer::CNativeFrame{520, 313, 400, 300}));
    const platform::CSurfaceRect f = native->frame();
    EXPECT_EQ(f.x, 520.0);
    // Back to bottom-up for the native window: 900 - (313 + 300) = 287.
    EXPECT_EQ(f.y, 900.0 - (313.0 + 300.0));
    EXPECT_EQ(f.width, 400.0);
    // A second content-ready keeps the same native window.
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    EXPECT_EQ(w->nativeWindow(), native);
}

// The counterpart of the resize after painting: a change of place alone goes to the native window
// within the setter, while a change of size waits for a render tick.
TEST_F(LifecycleTest, APaintedWindowMovedToAnotherPlaceFollowsAtOnce)
{
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    ASSERT_TRUE(w->nativeWindow());
    CAttrMap paint;
    ASSERT_EQ(errorText(w->runEvent(CString("paint"), paint)), "");
    // Queued, so that the window makes one move to (200, 100) when y is applied, and not first a
    // move with the old y.
    ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), 200.0, false)), "");
    ASSERT_EQ(errorText(w->setAttrDouble(CString("y"), 100.0, true)), "");
    // Same size: no wait for the render tick.
    EXPECT_FALSE(w->isFrameSyncPending());
    EXPECT_EQ(w->nativeFrame(), (CWindowRenderer::CNativeFrame{200, 100, 400, 300}));
    const platform::CSurfaceRect f = w->nativeWindow()->frame();
    EXPECT_EQ(f.x, 200.0);
    EXPECT_EQ(f.y, 900.0 - (100.0 + 300.0));
}

struct OriginEventCase
{
    const char* event;
    // Whether the event also writes the position and the attributes, as updateActualPos(false)
    // does, or only the origin, as updateActualPos(true) does.
    bool writesAttributes;
};

class OriginEventTest : public LifecycleTest, public testing::WithParamInterface<OriginEventCase>
{
};

// Both events must read the same origin: the frame's top is at 900 - (500 + 300) = 100. They
// differ only in the marker -7 and in the position, which starts at 0 and stays there for the
// quiet event.
TEST_P(OriginEventTest, ReadsTheOriginBack)
{
    const OriginEventCase& c = GetParam();
    LcEditor l;
    macScreen(l);
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    l.makeFreeStanding(w, headless(l), {300, 500, 400, 300});
    ASSERT_EQ(errorText(w->setAttrDouble(CString("actual-x"), -7.0, false)), "");
    ASSERT_EQ(errorText(w->runEvent(CString(c.event))), "");
    EXPECT_EQ(w->originX(), 300.0);
    EXPECT_EQ(w->originY(), 100.0);
    EXPECT_EQ(w->getAttrDouble("actual-x"), c.writesAttributes ? 300.0 : -7.0);
    EXPECT_EQ(w->posX(), c.writesAttributes ? 300.0 : 0.0);
}

const OriginEventCase kOriginEvents[] = {{"update-window-origin", true}, {"update-actual-pos-timer", false}};

INSTANTIATE_TEST_SUITE_P(Renderer, OriginEventTest, testing::ValuesIn(kOriginEvents));

TEST_F(LifecycleTest, WindowBoundsKeepTheWindowOnItsScreenOnlyForANewWindowSize)
{
    // Each pass builds its own fixture, so the position left by one pass cannot reach the other.
    for (const bool isWinsize : {false, true})
    {
        LcEditor l;
        macScreen(l);
        CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
        ASSERT_TRUE(w);
        l.makeFreeStanding(w, headless(l), {1320, 300, 400, 300});
        CAttrMap args;
        args["is-winsize"].setInt(isWinsize ? 1 : 0);
        ASSERT_EQ(errorText(w->runEvent(CString("update-window-bounds"), args)), "");
        // With "is-winsize" set, the window 70 % over the right edge goes to 1040. Without it the
        // position stays at its initial 0 and does not become 1320: the event then neither
        // corrects the place nor reads it into the position.
        EXPECT_EQ(w->posX(), isWinsize ? 1040.0 : 0.0) << isWinsize;
    }
}

TEST_F(LifecycleTest, TheRetinaSetterRescalesTheWindow)
{
    LcEditor l;
    CLcRenderer* w =
        l.load(windowTree("main", {{"width", "400"}, {"height", "300"}}, {{"is-main-window", "true"}}));
    ASSERT_TRUE(w);
    ASSERT_EQ(errorText(w->setAttrInt(CString("is-retina-mode"), 1, true)), "");
    // The pointer is kept over the second setter call and read again at the end, so the area has
    // to update its scale record in place.
    const double* record = w->rootView()->viewArea()->scaleRecord();
    EXPECT_EQ(record[0], 2.0);
    // The second entry is the inverse of the first: 1 / 2.0 = 0.5.
    EXPECT_EQ(record[1], 0.5);
    EXPECT_EQ(w->rootView()->viewArea()->totalArea().width, 800.0);
    ASSERT_EQ(errorText(w->setAttrInt(CString("is-retina-mode"), 0, true)), "");
    EXPECT_EQ(record[0], 1.0);
}

// \name The root's solver outliving the renderer
// An open window is woken by its root's solver; the renderer goes before the
// root's other views (a parent releases its children last first), whose areas
// still queue layout on that solver as they go.

struct TeardownCase
{
    const char* name;
    bool surfaceDetachedFirst; // the window shown on a surface, then taken off it
    bool rendererAlone;        // only the renderer released; the root stays
};

// The four rows are all combinations of the two flags, because the link between solver and
// renderer can be cut either by detaching the surface or by releasing the renderer.
const TeardownCase kTeardownCases[] = {
    {"OpenWhileReleased", false, false},
    {"SurfaceDetachedFirst", true, false},
    {"RendererAloneWhileOpen", false, true},
    {"RendererAloneAfterItsSurface", true, true},
};

class TeardownTest : public LifecycleTest, public testing::WithParamInterface<TeardownCase>
{
};

// The panel is listed before the renderer in the tree and so outlives it by a moment when the root
// is released. Where the whole root goes at once, nothing is compared afterwards; the test passes
// if the release runs through without calling the gone renderer.
TEST_P(TeardownTest, TheRootsSolverNeverWakesAGoneRenderer)
{
    const TeardownCase& c = GetParam();
    LcEditor l;
    CLcRenderer* w =
        l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}, {},
                          {node("test:lc-view", "panel", {{"width", "100"}, {"height", "50"}})}));
    ASSERT_TRUE(w);
    CView* root = w->rootView();
    auto* panel = dynamic_cast<CView*>(root->findObject(CString(".panel")));
    ASSERT_TRUE(panel);
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    ASSERT_TRUE(w->isWindowOpen());
    CLayoutSolver* solver = root->viewArea()->solver();
    // The link has two ends: the renderer remembers the solver it is woken by, and the solver
    // holds the renderer as its waker. Both have to be cleared, or the solver keeps a pointer to a
    // destroyed object.
    EXPECT_EQ(w->wakingSolver(), solver);
    if (c.surfaceDetachedFirst)
    {
        // Detaching has to clear the waker while the renderer is still alive, not only when it is
        // destroyed.
        w->attachSurface(nullptr);
        EXPECT_EQ(solver->waker(), nullptr) << "a window taken off its surface is still woken";
    }
    // The fixture must not look the renderer up once it is gone.
    l.windows.clear();
    if (c.rendererAlone)
    {
        w->release();
        EXPECT_EQ(solver->waker(), nullptr);
        // Work queued after the renderer went calls nothing.
        panel->viewArea()->setWidth(120);
        ASSERT_EQ(errorText(root->updateLayout()), "");
        panel->invalidate();
    }
    // The panel's area queues the root's layout as it goes, after the renderer.
    root->release();
}

INSTANTIATE_TEST_SUITE_P(Renderer, TeardownTest, testing::ValuesIn(kTeardownCases),
                         [](const testing::TestParamInfo<TeardownCase>& i)
                         { return std::string(i.param.name); });

// A laid-out width below one unit counts as no size. This is not an error: "content-ready" and a
// direct placement both return without one, and the window stays closed with no native frame
// pending.
TEST_F(LifecycleTest, AWindowWithoutASizeDoesNotOpen)
{
    LcEditor l;
    CLcRenderer* w = l.load(windowTree("win", {{"width", "0.4"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    EXPECT_LT(w->rootView()->viewArea()->totalArea().width, 1.0);
    EXPECT_FALSE(w->isWindowOpen());
    ASSERT_EQ(errorText(w->applyWindowPlacement()), "");
    EXPECT_FALSE(w->isFrameSyncPending());
}

TEST_F(LifecycleTest, AWindowCentredAtItsParentTakesTheMiddleOfItsOwner)
{
    LcEditor l;
    macScreen(l);
    // The child window's root view lies in a view of the main window, which
    // makes the main window its owner.
    CLcRenderer* main =
        l.load(windowTree("main", {{"width", "800"}, {"height", "600"}}, {},
                          {node("test:lc-view", "holder", {{"width", "10"}, {"height", "10"}},
                                {windowTree("child", {{"width", "200"},
                                                      {"height", "100"},
                                                      {"is-window-centered-at-parent", "true"}})})}));
    ASSERT_TRUE(main);
    // load() returns only the main window's renderer and scales only its root, so the nested
    // window is looked up, recorded, scaled and laid out by hand here.
    auto* w = dynamic_cast<CLcRenderer*>(l.ui->findObject(CString(".main.holder.child.window-renderer")));
    ASSERT_TRUE(w);
    l.windows.push_back(w);
    w->rootView()->viewArea()->setWindowSize(1.0, 1.0);
    ASSERT_EQ(errorText(w->rootView()->updateLayout()), "");
    ASSERT_EQ(w->getOwnerWindow(), main);
    l.makeFreeStanding(main, headless(l), {100, 200, 800, 600});
    // The child starts in the screen's bottom left corner, far from the expected place, so the
    // result can only come from the owner's frame.
    l.makeFreeStanding(w, headless(l), {0, 0, 200, 100});
    ASSERT_EQ(errorText(w->applyWindowPlacement()), "");
    // The owner's top-left is (100, 100); (800 - 200) / 2 and (600 - 100) / 2 from it.
    EXPECT_EQ(w->posX(), 400.0);
    EXPECT_EQ(w->posY(), 350.0);
    EXPECT_EQ(w->getAttrDouble("x"), 400.0);
    EXPECT_EQ(w->getAttrDouble("y"), 350.0);
}

// \name Popup deactivation and closing

struct DeactivateCase
{
    const char* name;
    bool reactivate;
    bool closes;
};

class DeactivateTest : public LifecycleTest, public testing::WithParamInterface<DeactivateCase>
{
};

// The mark "popup-deactivated" is set by the popup's own "deactivate-window" and taken off only by
// its own "activate-window"; events of the main window leave it alone. The timer's tick then
// decides: marked, the popup is closed; unmarked, nothing happens.
TEST_P(DeactivateTest, TheDeactivateTickClosesOnlyAPopupThatStayedInactive)
{
    const DeactivateCase& c = GetParam();
    LcEditor l;
    CLcRenderer* main = l.load(windowTree("main", {{"width", "800"}, {"height", "600"}}));
    CLcRenderer* popup =
        l.load(windowTree("popup", {{"width", "200"}, {"height", "100"}, {"is-popup-window", "true"}}, {},
                          {node("test:lc-view", "item", {{"width", "20"}, {"height", "10"}})}));
    ASSERT_TRUE(main && popup);
    ASSERT_EQ(l.shared->getPopupWindow(), popup);
    ASSERT_EQ(errorText(popup->runEvent(CString("content-ready"))), "");
    journal().clear();

    // Deactivating another window does not mark the popup.
    ASSERT_EQ(errorText(main->runEvent(CString("deactivate-window"))), "");
    EXPECT_FALSE(popup->getAttrBool("popup-deactivated"));
    ASSERT_EQ(errorText(popup->runEvent(CString("deactivate-window"))), "");
    EXPECT_TRUE(popup->getAttrBool("popup-deactivated"));
    // Activating the main window keeps the mark.
    ASSERT_EQ(errorText(main->runEvent(CString("activate-window"))), "");
    EXPECT_TRUE(popup->getAttrBool("popup-deactivated"));
    if (c.reactivate)
        ASSERT_EQ(errorText(popup->runEvent(CString("activate-window"))), "");

    // The deactivate timer's tick.
    auto* timer = dynamic_cast<CUpdateTimer*>(popup->findChild(CString("deactivate-timer")));
    ASSERT_TRUE(timer);
    // The tick is sent directly and not through the clock, so it comes exactly once and no other
    // timer runs along with it.
    ASSERT_EQ(errorText(timer->sendTick()), "");
    // The journal shows the whole path of a close: the tick asks the popup's root view, the view
    // confirms to the closer at once, and the closer lets the renderer perform the close.
    EXPECT_EQ(journal(),
              c.closes ? Lines({"popup pre-close-window", "popup perform-close-window"}) : Lines());
}

const DeactivateCase kDeactivateCases[] = {
    {"Reactivated", true, false},
    {"StillInactive", false, true},
};

INSTANTIATE_TEST_SUITE_P(Renderer, DeactivateTest, testing::ValuesIn(kDeactivateCases),
                         [](const testing::TestParamInfo<DeactivateCase>& info)
                         { return std::string(info.param.name); });

struct CloseAppCase
{
    const char* name;
    bool embedded;
    // The expected journal. An empty list means that no view was even asked.
    Lines events;
};

class CloseAppTest : public LifecycleTest, public testing::WithParamInterface<CloseAppCase>
{
};

// The event goes to another window's renderer, yet it is the main window that must react. Its view
// only journals "close-window" and returns, so no "pre-close-window" follows.
TEST_P(CloseAppTest, ClosesOnlyAFreeStandingMainWindow)
{
    const CloseAppCase& c = GetParam();
    LcEditor l;
    CLcRenderer* main =
        l.load(windowTree("main", {{"width", "800"}, {"height", "600"}}, {{"is-main-window", "true"}}));
    CLcRenderer* other = l.load(windowTree("other", {{"width", "200"}, {"height", "100"}}));
    ASSERT_TRUE(main && other);
    ASSERT_EQ(l.shared->getMainWindow(), main);
    if (c.embedded)
        l.makeEmbedded(main, headless(l), 1, 800, 600);
    else
        l.makeFreeStanding(main, headless(l), {0, 0, 800, 600});
    journal().clear();
    ASSERT_EQ(errorText(other->runEvent(CString("close-app"))), "");
    EXPECT_EQ(journal(), c.events);
}

const CloseAppCase kCloseAppCases[] = {
    {"Embedded", true, {}},
    {"FreeStanding", false, {"main close-window"}},
};

INSTANTIATE_TEST_SUITE_P(Renderer, CloseAppTest, testing::ValuesIn(kCloseAppCases),
                         [](const testing::TestParamInfo<CloseAppCase>& info)
                         { return std::string(info.param.name); });

TEST_F(LifecycleTest, CloseWindowAsksTheWindowThroughTheCloser)
{
    LcEditor l;
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    journal().clear();
    // Sent to the renderer, "close-window" takes the way through the closer: the question to the
    // view comes first, and the close is performed only after its confirmation.
    ASSERT_EQ(errorText(w->runEvent(CString("close-window"))), "");
    EXPECT_EQ(journal(), Lines({"win pre-close-window", "win perform-close-window"}));
}

TEST_F(LifecycleTest, MinimizeIconifiesAFreeStandingWindow)
{
    LcEditor l;
    CLcRenderer* w = l.load(windowTree("win", {{"width", "400"}, {"height", "300"}}));
    ASSERT_TRUE(w);
    // There is no native window yet, and the event must pass without an error.
    ASSERT_EQ(errorText(w->runEvent(CString("minimize-window"))), "");
    l.makeFreeStanding(w, headless(l), {0, 0, 400, 300});
    // The window is shown first, so that being invisible afterwards is the work of the event and
    // not its state from the start.
    l.natives.back()->orderFront();
    ASSERT_TRUE(l.natives.back()->isVisible());
    ASSERT_EQ(errorText(w->runEvent(CString("minimize-window"))), "");
    EXPECT_FALSE(l.natives.back()->isVisible());
}

// \name File drops

struct DropCase
{
    const char* name;
    double x, y;
    Lines events;
};

class DropTest : public LifecycleTest, public testing::WithParamInterface<DropCase>
{
};

// The search begins at the innermost view under the point and goes up through the parents until
// one has "is-drop-files-enabled". That view alone gets the event; if none has the flag, the drop
// ends without an error.
TEST_P(DropTest, ReachesTheNearestEnabledViewUnderThePoint)
{
    const DropCase& c = GetParam();
    LcEditor l;
    // panel (enabled) > inner at the left; plain, not enabled, at the right.
    CLcRenderer* w = l.load(windowTree(
        "win", {{"width", "400"}, {"height", "300"}}, {},
        {node("test:lc-view", "panel",
              {{"placement", "overlay"},
               {"width", "200"},
               {"height", "300"},
               {"is-drop-files-enabled", "true"}},
              {node("test:lc-view", "inner",
                    {{"placement", "overlay"},
                     {"width", "100"},
                     {"height", "100"},
                     {"outer-border", "L50 T50"}})}),
         node("test:lc-view", "plain",
              {{"placement", "overlay"}, {"width", "150"}, {"height", "300"}, {"outer-border", "L250"}})}));
    ASSERT_TRUE(w);
    ASSERT_EQ(errorText(w->runEvent(CString("content-ready"))), "");
    journal().clear();
    CAttrMap args;
    args["0"].setText("/tmp/a.csv");
    args["count"].setInt(1);
    args["x"].setDouble(c.x);
    args["y"].setDouble(c.y);
    ASSERT_EQ(errorText(w->runEvent(CString("drop-files"), args)), "");
    EXPECT_EQ(journal(), c.events);
    // The pointer position in the shared data follows the drop in each case, even when no view
    // takes the files.
    EXPECT_EQ(l.shared->hid().x, c.x);
    EXPECT_EQ(l.shared->hid().y, c.y);
}

// "panel" covers x 0 to 200 and "inner" 50 to 150 in both directions, so (80, 80) hits "inner" and
// goes up to "panel", while (20, 250) hits "panel" itself. At (300, 100) lies "plain", which
// starts at x 250 and has no enabled view above it.
const DropCase kDropCases[] = {
    {"OnAViewWithoutTheFlagReachesItsEnabledParent", 80, 80, {"panel drop-files /tmp/a.csv count=1"}},
    {"OnTheEnabledView", 20, 250, {"panel drop-files /tmp/a.csv count=1"}},
    {"WithoutAnEnabledAncestorNothingHappens", 300, 100, {}},
};

INSTANTIATE_TEST_SUITE_P(Renderer, DropTest, testing::ValuesIn(kDropCases),
                         [](const testing::TestParamInfo<DropCase>& info)
                         { return std::string(info.param.name); });

} // namespace
