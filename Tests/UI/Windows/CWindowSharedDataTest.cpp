/*
 * Exercises the state that an editor's windows share: hover, hint line, key focus, modal blocking,
 * hit testing, pointer hiding, event pumping, the window registry and the popup stack, plus the
 * input record. The tests on an Editor build a small tree of test windows and views, call the
 * shared data and compare its getters with the journal of events the views received. The journal
 * is often cleared after the set-up, so that only the step under test is compared. The key window
 * holder is shared by the whole process, so focus tests must leave it empty.
 */
#include "SharedDataTestSupport.h"

#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CKeyWindowHolder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

using Lines = std::vector<std::string>;

// One window "win" showing the tree root -> p -> a, b, c, d (d disabled).
struct HoverTree
{
    // Window and tree refer to each other by path: the window names "ui.root" and the root view
    // names "ui.win". Parents come first because each view is added to an existing one.
    explicit HoverTree(Editor& e)
    {
        win = e.window("win", "ui.root");
        root = e.view(e.ui, "root", {{"window", "ui.win"}});
        p = e.view(root, "p");
        a = e.view(p, "a");
        b = e.view(p, "b");
        c = e.view(p, "c");
        d = e.view(p, "d", {{"is-disabled", "1"}});
    }
    // Looks up by short name among the six views. An unknown name gives null, which updateHover()
    // takes as leaving every view, so a misspelt table entry would test a different move.
    CTestView* byName(const std::string& name) const
    {
        for (CTestView* v : {root, p, a, b, c, d})
            if (str(v->getName()) == name)
                return v;
        return nullptr;
    }

    CTestWindow* win;
    CTestView *root, *p, *a, *b, *c, *d;
};

// One move of the pointer between two views and the exact events it must send.
struct HoverCase
{
    const char* from; // "" for none
    const char* to;
    Lines events;
};

class HoverTest : public SharedDataTest, public testing::WithParamInterface<HoverCase>
{
};

// The first update only brings the hover to the starting view; its events are cleared away, so the
// journal holds the second move alone.
TEST_P(HoverTest, SendsTheEventsOfTheMoveInOrder)
{
    const HoverCase& c = GetParam();
    Editor e;
    HoverTree t(e);
    if (*c.from)
        ASSERT_EQ(e.shared->updateHover(t.byName(c.from)), nullptr);
    journal().clear();
    ASSERT_EQ(e.shared->updateHover(*c.to ? t.byName(c.to) : nullptr), nullptr);
    EXPECT_EQ(journal(), c.events);
    if (*c.to)
    {
        ASSERT_GT(e.shared->hoverChainLength(), 0);
        // Index 0 of the chain is the hovered view itself; its ancestors follow.
        EXPECT_EQ(e.shared->hoverChainName(0), t.byName(c.to)->getFullName());
    }
    else
    {
        EXPECT_EQ(e.shared->hoverChainLength(), 0);
    }
}

// The order is exits, enters, "mouse-top-exit" to the new view's ancestors, then the exit and
// enter of the topmost view. Ancestors common to both ends get no plain exit or enter: from a to
// b, p and root stay hovered and only hear that they are not on top. From p to c, p is still in
// the chain, so it gets "mouse-exit-top" but no "mouse-exit".
const HoverCase kHoverCases[] = {
    {"a",
     "b",
     {"a mouse-exit", "b mouse-enter", "p mouse-top-exit", "root mouse-top-exit", "a mouse-exit-top",
      "b mouse-enter-top"}},
    {"p",
     "c",
     {"c mouse-enter", "p mouse-top-exit", "root mouse-top-exit", "p mouse-exit-top", "c mouse-enter-top"}},
    // Disabled: hovered without "mouse-enter".
    {"p", "d", {"p mouse-top-exit", "root mouse-top-exit", "p mouse-exit-top", "d mouse-enter-top"}},
    {"a", "", {"a mouse-exit", "p mouse-exit", "root mouse-exit", "a mouse-exit-top"}},
    {"",
     "a",
     {"a mouse-enter", "p mouse-enter", "root mouse-enter", "p mouse-top-exit", "root mouse-top-exit",
      "a mouse-enter-top"}},
    {"a", "a", {}},
    {"", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Moves, HoverTest, testing::ValuesIn(kHoverCases));

TEST_F(SharedDataTest, NestedHoverRequestIsServedAfterTheRunningUpdate)
{
    Editor e;
    HoverTree t(e);
    bool once = true;
    t.a->action = [&](const std::string& event, CAttrMap&) -> CError*
    {
        if (event != "mouse-enter" || !once)
            return nullptr;
        once = false;
        // Called while the outer update is still sending events, so it only leaves a request and
        // returns null at once.
        return e.shared->updateHover(t.b);
    };
    ASSERT_EQ(e.shared->updateHover(t.a), nullptr);
    // The first six events finish the move to a, although b was requested during the first of
    // them. The other six are the complete move from a to b.
    EXPECT_EQ(journal(),
              (Lines{"a mouse-enter", "p mouse-enter", "root mouse-enter", "p mouse-top-exit",
                     "root mouse-top-exit", "a mouse-enter-top", "a mouse-exit", "b mouse-enter",
                     "p mouse-top-exit", "root mouse-top-exit", "a mouse-exit-top", "b mouse-enter-top"}));
    EXPECT_EQ(e.shared->hoverChainName(0), t.b->getFullName());
}

// Two views that each send the hover to the other would never settle. The test checks that the
// requests are cut off after a fixed number and are served in a loop, not by recursion.
TEST_F(SharedDataTest, HoverPingPongEndsWithALogLineAndAFlatStack)
{
    Editor e;
    HoverTree t(e);
    std::vector<uintptr_t> frames;
    auto pingPong = [&](CTestView* other)
    {
        // The view is captured by value because the parameter is gone once pingPong returns; the
        // rest are locals of the test and outlive the handlers' use.
        return [&, other](const std::string& event, CAttrMap&) -> CError*
        {
            if (event != "mouse-enter")
                return nullptr;
            // The address of the handler's stack frame shows how deep the call is.
            frames.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
            return e.shared->updateHover(other);
        };
    };
    t.a->action = pingPong(t.b);
    t.b->action = pingPong(t.a);
    CLogCapture log;
    ASSERT_EQ(e.shared->updateHover(t.a), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(
        log.lines[0],
        "Hover requests keep coming from hover handlers; the rest are dropped // ui.window-shared-data");
    // The first update and the 64 requests served after it.
    EXPECT_EQ(frames.size(), size_t(1 + CWindowSharedData::kMaxDeferredHovers));
    const auto [low, high] = std::minmax_element(frames.begin(), frames.end());
    // If each request were served inside the previous one, 65 levels of calls would spread the
    // frames much further apart. A spread below 1 KB means that they all ran at about the same
    // depth.
    EXPECT_LT(*high - *low, 1024u);
    // The chain is left in a consistent state and the next update runs normally.
    journal().clear();
    t.a->action = nullptr;
    t.b->action = nullptr;
    // Ending on c also shows that the request dropped at the limit does not come back with a later
    // update.
    ASSERT_EQ(e.shared->updateHover(t.c), nullptr);
    EXPECT_FALSE(journal().empty());
    EXPECT_EQ(e.shared->hoverChainName(0), t.c->getFullName());
}

TEST_F(SharedDataTest, HoverErrorEndsTheUpdateAndKeepsTheRequestForTheNext)
{
    Editor e;
    HoverTree t(e);
    bool fail = true;
    t.a->action = [&](const std::string& event, CAttrMap&) -> CError*
    {
        if (event != "mouse-enter")
            return nullptr;
        // The request for c is accepted first and the error raised after it, so the update fails
        // with a request still waiting.
        CError* err = e.shared->updateHover(t.c);
        if (!err && fail)
            err = raiseError("@zunstr_Test_refuse Refused.");
        fail = false;
        return err;
    };
    EXPECT_EQ(errorText(e.shared->updateHover(t.a)), "Refused.\n");
    // The chain already names a when its handler fails, and the error does not roll it back.
    EXPECT_EQ(e.shared->hoverChainName(0), t.a->getFullName());
    journal().clear();
    // Any next update serves the waiting request at its end.
    ASSERT_EQ(e.shared->updateHover(t.b), nullptr);
    // The move to b is carried out first and the waiting request after it, so the hover ends on c
    // and not on the view just asked for.
    EXPECT_EQ(e.shared->hoverChainName(0), t.c->getFullName());
}

// p and root were hovered along with a and still exist, so they get no second "mouse-enter"; the
// only thing missing from a normal move is the pair of exit events for a.
TEST_F(SharedDataTest, VanishedHoveredViewGetsNoExitEvents)
{
    Editor e;
    HoverTree t(e);
    ASSERT_EQ(e.shared->updateHover(t.a), nullptr);
    t.a->release();
    journal().clear();
    ASSERT_EQ(e.shared->updateHover(t.b), nullptr);
    EXPECT_EQ(journal(),
              (Lines{"b mouse-enter", "p mouse-top-exit", "root mouse-top-exit", "b mouse-enter-top"}));
}

// ---------------------------------------------------------------------------
// Hint

TEST_F(SharedDataTest, HintTitleReachesTheStatusObject)
{
    Editor e;
    e.window("win", "ui.root");
    // The status path is relative to the root view: "status" is the child object added next.
    CTestView* root = e.view(e.ui, "root", {{"window", "ui.win"}, {"window-status-path", "status"}});
    CObject* status = e.add(root, "core:object", "status");
    CTestView* knob = e.view(root, "knob", {{"hint", "Gain of the band"}});
    CTestView* label = e.view(knob, "label");
    // The label has no hint of its own, so the text comes from the nearest ancestor that has one,
    // the knob.
    ASSERT_EQ(e.shared->setHintSource(label, nullptr), nullptr);
    EXPECT_EQ(str(status->getAttrString("title")), "Gain of the band");
    // Nothing from the root upwards has a hint, so the old text is replaced by an empty one
    // instead of staying.
    ASSERT_EQ(e.shared->setHintSource(root, nullptr), nullptr);
    EXPECT_EQ(str(status->getAttrString("title")), "");
    // Leaving every view keeps the window and empties the line.
    ASSERT_EQ(e.shared->setHintSource(knob, nullptr), nullptr);
    ASSERT_EQ(e.shared->setHintSource(nullptr, nullptr), nullptr);
    EXPECT_EQ(str(status->getAttrString("title")), "");
}

// The root names a status object that is never added. The call reports the error, but the knob is
// already recorded as the source and stays so.
TEST_F(SharedDataTest, MissingStatusObjectGivesNoWinStatusAndKeepsTheHintSource)
{
    Editor e;
    e.window("win", "ui.root");
    CTestView* root = e.view(e.ui, "root", {{"window", "ui.win"}, {"window-status-path", "status"}});
    CTestView* knob = e.view(root, "knob", {{"hint", "Gain"}});
    EXPECT_EQ(errorText(e.shared->setHintSource(knob, nullptr)), "Unable to find window status object.\n");
    EXPECT_EQ(e.shared->hintViewName(), knob->getFullName());
}

// ---------------------------------------------------------------------------
// Key focus

struct FocusWindows
{
    explicit FocusWindows(Editor& e)
    {
        w1 = e.window("w1", "ui.r1");
        w2 = e.window("w2", "ui.r2");
        // The native side has to exist before focus is set, since the tests ask its headless view
        // whether it is first responder.
        w1->makeNative(*e.context);
        w2->makeNative(*e.context);
        // EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(e.shared->registerWindow(w1), nullptr);
        EXPECT_EQ(e.shared->registerWindow(w2), nullptr);
        CTestView* r1 = e.view(e.ui, "r1", {{"window", "ui.w1"}});
        CTestView* r2 = e.view(e.ui, "r2", {{"window", "ui.w2"}});
        f1 = e.view(r1, "f1", {{"is-focusable", "1"}});
        f2 = e.view(r1, "f2", {{"is-focusable", "1"}});
        plain = e.view(r1, "plain");
        off = e.view(r1, "off", {{"is-focusable", "1"}, {"is-disabled", "1"}});
        f3 = e.view(r2, "f3", {{"is-focusable", "1"}});
    }
    CTestWindow *w1, *w2;
    CTestView *f1, *f2, *plain, *off, *f3;
};

class KeyFocusTest : public SharedDataTest
{
protected:
    // Runs after the test body has returned, so its editors are already destroyed. A holder left
    // over here would leak into the next test, as it belongs to the process.
    void TearDown() override
    {
        EXPECT_EQ(keywindow::holder(), nullptr); // every window released it when it went
        SharedDataTest::TearDown();
    }
};

TEST_F(KeyFocusTest, BlurThenFocusAndTheHolderFollowsTheWindow)
{
    Editor e;
    FocusWindows f(e);
    // Nothing had focus before, so there is no blur. The second argument reaches the view as
    // "is-tab".
    ASSERT_EQ(e.shared->setKeyFocus(f.f1, true), nullptr);
    EXPECT_EQ(journal(), (Lines{"f1 focus is-tab=1"}));
    // The holder is kept as the CSharedDataWindow base, so the test window is converted before the
    // pointers are compared.
    EXPECT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(f.w1));
    EXPECT_TRUE(f.w1->headlessView()->isFirstResponder());

    journal().clear();
    ASSERT_EQ(e.shared->setKeyFocus(f.f2, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"f1 blur", "f2 focus is-tab=0"}));
    EXPECT_EQ(e.shared->getKeyFocusView(), f.f2);

    journal().clear();
    // Across windows the events are the same as within one; in addition the holder and the first
    // responder move to the second window.
    ASSERT_EQ(e.shared->setKeyFocus(f.f3, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"f2 blur", "f3 focus is-tab=0"}));
    EXPECT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(f.w2));
    EXPECT_TRUE(f.w2->headlessView()->isFirstResponder());

    // The same view again changes nothing.
    journal().clear();
    // Only the tab flag differs from the call before, and that alone is not a change of focus.
    ASSERT_EQ(e.shared->setKeyFocus(f.f3, true), nullptr);
    EXPECT_TRUE(journal().empty());
}

TEST_F(KeyFocusTest, ViewThatIsNotFocusableOrIsDisabledTakesNoFocus)
{
    Editor e;
    FocusWindows f(e);
    ASSERT_EQ(e.shared->setKeyFocus(f.f1, false), nullptr);
    journal().clear();
    // Asking for a view that cannot take focus still takes it from the old one: f1 is blurred and
    // no view follows.
    ASSERT_EQ(e.shared->setKeyFocus(f.plain, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"f1 blur"}));
    EXPECT_EQ(e.shared->getKeyFocusView(), nullptr);
    // The window's name is kept although no view has focus and the process-wide holder is empty.
    EXPECT_EQ(e.shared->keyFocusWindowName(), f.w1->getFullName());
    EXPECT_EQ(keywindow::holder(), nullptr);

    journal().clear();
    // Focus is already empty, so there is nothing to blur, and the disabled view gets no event.
    ASSERT_EQ(e.shared->setKeyFocus(f.off, true), nullptr);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(e.shared->getKeyFocusView(), nullptr);
}

TEST_F(KeyFocusTest, DisabledOldViewOrClosedWindowGetsNoBlur)
{
    Editor e;
    FocusWindows f(e);
    ASSERT_EQ(e.shared->setKeyFocus(f.f1, false), nullptr);
    // Disabled while it has the focus, f1 must not receive the blur when focus moves on.
    ASSERT_EQ(f.f1->setAttr(CString("is-disabled"), CString("1"), true), nullptr);
    journal().clear();
    ASSERT_EQ(e.shared->setKeyFocus(f.f2, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"f2 focus is-tab=0"}));

    // f2 still exists and is enabled, but its window is no longer registered, and that is enough
    // to leave out the blur.
    ASSERT_EQ(e.shared->unregisterWindow(f.w1), nullptr);
    journal().clear();
    ASSERT_EQ(e.shared->setKeyFocus(f.f3, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"f3 focus is-tab=0"}));
}

TEST_F(KeyFocusTest, VanishedFocusViewGetsNoBlur)
{
    Editor e;
    FocusWindows f(e);
    ASSERT_EQ(e.shared->setKeyFocus(f.f1, false), nullptr);
    // The view goes while it has the focus. The next change must notice this and send the focus
    // event alone.
    f.f1->release();
    journal().clear();
    ASSERT_EQ(e.shared->setKeyFocus(f.f2, true), nullptr);
    EXPECT_EQ(journal(), (Lines{"f2 focus is-tab=1"}));
}

// Two editors in one process share the holder. A helper window that goes without
// closing (or whose editor the host destroys) must not stay the holder.
TEST_F(KeyFocusTest, DestroyedFocusedWindowLeavesTheHolderEmptyForTheOtherEditor)
{
    // Held by pointer so that this editor can be destroyed in the middle of the test, while the
    // other one lives on.
    auto a = std::make_unique<Editor>();
    Editor b;
    CTestWindow* helper = a->window("helper", "ui.hr");
    helper->makeNative(*a->context);
    ASSERT_EQ(a->shared->registerWindow(helper), nullptr);
    CTestView* hr = a->view(a->ui, "hr", {{"window", "ui.helper"}});
    CTestView* field = a->view(hr, "field", {{"is-focusable", "1"}});
    ASSERT_EQ(a->shared->setKeyFocus(field, false), nullptr);
    ASSERT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(helper));

    // The window goes without unregisterWindow(), so its own destruction has to empty the holder.
    helper->release();
    EXPECT_EQ(keywindow::holder(), nullptr);

    CTestWindow* main = b.window("main", "ui.mr");
    main->makeNative(*b.context);
    ASSERT_EQ(b.shared->registerWindow(main), nullptr);
    CTestView* mr = b.view(b.ui, "mr", {{"window", "ui.main"}});
    CTestView* text = b.view(mr, "text", {{"is-focusable", "1"}});
    ASSERT_EQ(b.shared->setKeyFocus(text, false), nullptr);
    EXPECT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(main));
    EXPECT_TRUE(main->headlessView()->isFirstResponder());

    // The first editor goes whole, its key focus naming a window that is gone.
    a.reset();
    // Tearing down the first editor must not clear a holder that by now belongs to the second.
    EXPECT_EQ(keywindow::holder(), static_cast<CSharedDataWindow*>(main));
}

// ---------------------------------------------------------------------------
// Modality

TEST_F(SharedDataTest, ModalWindowBlocksTheOthersButNotWindowsInsideIt)
{
    // The inner window's root view lies below the modal root. That position in the tree, not the
    // order of registration, is what exempts it from blocking.
    Editor e;
    CTestWindow* mainWin = e.window("main", "ui.mainroot");
    CTestWindow* modal = e.window("modal", "ui.modalroot");
    CTestWindow* inner = e.window("inner", "ui.modalroot.innerroot");
    CTestView* mainRoot = e.view(e.ui, "mainroot", {{"window", "ui.main"}, {"window-status-path", "status"}});
    e.add(mainRoot, "core:object", "status");
    CTestView* knob = e.view(mainRoot, "knob", {{"hint", "Gain"}});
    CTestView* modalRoot = e.view(e.ui, "modalroot", {{"window", "ui.modal"}, {"is-modal-window", "1"}});
    CTestView* innerRoot = e.view(modalRoot, "innerroot");
    CTestView* button = e.view(modalRoot, "button");

    ASSERT_EQ(e.shared->registerWindow(mainWin), nullptr);
    EXPECT_EQ(mainRoot->getAttrInt("is-blocked"), 0);
    // Hover and hint are set on the main window first, so that the checks below can show the modal
    // window clearing both.
    ASSERT_EQ(e.shared->updateHover(knob), nullptr);
    ASSERT_EQ(e.shared->setHintSource(knob, nullptr), nullptr);

    ASSERT_EQ(e.shared->registerWindow(modal), nullptr);
    ASSERT_EQ(e.shared->registerWindow(inner), nullptr);
    // Only the main root is outside the modal tree, so only it is blocked.
    EXPECT_EQ(mainRoot->getAttrInt("is-blocked"), 1);
    EXPECT_EQ(modalRoot->getAttrInt("is-blocked"), 0);
    EXPECT_EQ(innerRoot->getAttrInt("is-blocked"), 0);
    EXPECT_EQ(e.shared->hoverChainLength(), 0);
    EXPECT_TRUE(e.shared->hintViewName().isEmpty());

    ASSERT_EQ(e.shared->unregisterWindow(inner), nullptr); // the modal window stays: hover cleared again
    // The hover goes to a view inside the modal window, giving a chain of two: the button and the
    // modal root.
    ASSERT_EQ(e.shared->updateHover(button), nullptr);
    ASSERT_EQ(e.shared->unregisterWindow(modal), nullptr);
    EXPECT_EQ(mainRoot->getAttrInt("is-blocked"), 0);
    EXPECT_EQ(modalRoot->getAttrInt("is-blocked"), 0);
    // Unblocking leaves the hover alone.
    ASSERT_EQ(e.shared->hoverChainLength(), 2);
    EXPECT_EQ(e.shared->hoverChainName(0), button->getFullName());
}

TEST_F(SharedDataTest, RegistryReportsAnUnknownWindowAsAnError)
{
    Editor e;
    CObject* notAWindow = e.add(e.ui, "core:object", "plain");
    CString text;
    // takeErrorText() gives true when there was an error, so this also fails if the plain object
    // was accepted as a window.
    ASSERT_TRUE(takeErrorText(e.shared->registerWindow(notAWindow), text, false));
    EXPECT_EQ(str(text), "Incompatible type of object 'ui.plain' ('ui.plain') at ui.window-shared-data.\n");
}

// ---------------------------------------------------------------------------
// View under the mouse

struct UnderMouseCase
{
    double x, y;
    bool mainBlocked;
    bool giveWindow;
    const char* expected; // "main", "popup" or "" for null
    double pixelX, pixelY;
};

class UnderMouseTest : public SharedDataTest, public testing::WithParamInterface<UnderMouseCase>
{
};

// The main window covers 100 to 500 by 100 to 400. Its border of 20 pixels is 10 points at scale
// 2, so a hit needs x between 110 and 490 and y between 110 and 390, both ends excluded.
TEST_P(UnderMouseTest, PrefersThePopupAndRespectsBlockingAndTheBorder)
{
    const UnderMouseCase& c = GetParam();
    Editor e;
    CTestWindow* mainWin = e.window("main", "ui.mainroot");
    CTestWindow* popup = e.window("popup", "ui.poproot");
    CTestView* mainView = e.view(e.ui, "mainroot", {{"window", "ui.main"}});
    CTestView* popupView = e.view(e.ui, "poproot", {{"window", "ui.popup"}});
    mainWin->rect = {100, 100, 400, 300};
    mainWin->scale = 2.0;
    mainWin->border = {20, 20, 20, 20}; // pixels: 10 points
    // The view that the test window answers with whenever its hit test is called.
    mainWin->hit = mainView;
    popup->rect = {150, 150, 50, 50};
    popup->hit = popupView;
    e.shared->setPopup(mainView, popup);
    // Blocking is set directly on the window here, without opening a modal one.
    if (c.mainBlocked)
        ASSERT_EQ(mainWin->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    e.shared->hid().x = c.x;
    e.shared->hid().y = c.y;

    CObject* found = e.shared->getViewUnderMouse(c.giveWindow ? mainWin : nullptr, false, false);
    const std::string expected = c.expected;
    if (expected.empty())
    {
        EXPECT_EQ(found, nullptr);
        return;
    }
    CTestWindow* w = expected == "main" ? mainWin : popup;
    EXPECT_EQ(found, w->hit);
    // Exactly one hit test, in the chosen window, with coordinates already converted to its
    // pixels.
    ASSERT_EQ(w->hits.size(), 1u);
    EXPECT_DOUBLE_EQ(w->hits[0].first, c.pixelX);
    EXPECT_DOUBLE_EQ(w->hits[0].second, c.pixelY);
}

// For the main window (300, 200) becomes ((300 - 100) x 2, (200 - 100) x 2) = (400, 200); the
// popup has scale 1, so (160, 170) becomes (10, 20). In the last row the main window also covers
// the point, yet the result is null: a popup that contains the point but rejects it does not pass
// it down.
const UnderMouseCase kUnderMouse[] = {
    {160, 170, false, true, "popup", 10, 20},
    {160, 170, true, true, "popup", 10, 20},   // the popup even over a blocked window
    {160, 170, false, false, "popup", 10, 20}, // and without a window given
    {300, 200, false, true, "main", 400, 200},
    {300, 200, true, true, "", 0, 0},
    {300, 200, false, false, "", 0, 0},
    {110, 200, false, true, "", 0, 0}, // on the inner border's edge
    {105, 200, false, true, "", 0, 0},
    {111, 200, false, true, "main", 22, 200},
    {489, 389, false, true, "main", 778, 578},
    {490, 200, false, true, "", 0, 0},
    {200, 390, false, true, "", 0, 0},
    {199, 151, false, true, "popup", 49, 1},
    {199, 150, false, true, "", 0, 0}, // the popup's own edge: its border test is strict
};

INSTANTIATE_TEST_SUITE_P(Points, UnderMouseTest, testing::ValuesIn(kUnderMouse));

// ---------------------------------------------------------------------------
// Pointer hide count

struct CursorCase
{
    const char* steps;           // H hide, S show, F forced
    std::vector<int> hideLevels; // the desktop's hides minus shows after each step
    int mismatchLines;
    int forcedLines;
};

class CursorTest : public SharedDataTest, public testing::WithParamInterface<CursorCase>
{
};

TEST_P(CursorTest, BalancesHidesAndShowsAgainstThePlatform)
{
    const CursorCase& c = GetParam();
    Editor e;
    CLogCapture log;
    std::vector<int> levels;
    for (const char* s = c.steps; *s; ++s)
    {
        if (*s == 'F')
            e.shared->showCursorForced();
        else
            e.shared->showCursor(*s == 'S');
        levels.push_back(e.context->headlessDesktop().hideLevel());
        // The flag in the input record must agree with the desktop after every step, not just at
        // the end.
        EXPECT_EQ(e.shared->hid().isCursorHidden != 0, levels.back() > 0);
    }
    EXPECT_EQ(levels, c.hideLevels);
    const auto count = [&](const std::string& line)
    {
        return int(std::count(log.lines.begin(), log.lines.end(), line + " // ui.window-shared-data"));
    };
    EXPECT_EQ(count("ERROR: Number of cursor hide/show calls mismatch"), c.mismatchLines);
    EXPECT_EQ(count("Cursor is hidden in showCursorForced()"), c.forcedLines);
    // The total is compared too, so a log line of any other kind fails the test.
    EXPECT_EQ(int(log.lines.size()), c.mismatchLines + c.forcedLines);
}

// Hides nest, but the desktop hears only of the first hide and the last show: "HHSS" gives 1, 1,
// 1, 0. A show too many takes the count below zero, so "SHH" runs -1, 0, 1 and hides only at the
// end. A forced show resets the count, so the S in "HHFS" is one too many and logs a mismatch.
const CursorCase kCursorCases[] = {
    {"H", {1}, 0, 0},
    {"HS", {1, 0}, 0, 0},
    {"HHS", {1, 1, 1}, 0, 0},
    {"HHSS", {1, 1, 1, 0}, 0, 0},
    // A show without a hide: visible through the next hide, hidden on the one after.
    {"SHH", {0, 0, 1}, 1, 0},
    {"SSHHH", {0, 0, 0, 0, 1}, 2, 0},
    {"HHF", {1, 1, 0}, 0, 1},
    {"HHFS", {1, 1, 0, 0}, 1, 1},
    {"F", {0}, 0, 0},
    {"HSF", {1, 0, 0}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, CursorTest, testing::ValuesIn(kCursorCases));

// ---------------------------------------------------------------------------
// Event pump and registry

TEST_F(SharedDataTest, ProcessEventsReportsOpenWindowsThatAreNotClosing)
{
    Editor e;
    // With a limit of 0 events nothing is pumped; the result only says whether a window is open.
    EXPECT_FALSE(e.shared->processEvents(false, 0));
    CTestWindow* w = e.window("w", "ui.r");
    ASSERT_EQ(e.shared->registerWindow(w), nullptr);
    EXPECT_TRUE(e.shared->processEvents(false, 0));
    // A window about to close no longer counts as open, although it is still registered.
    w->closePending = true;
    EXPECT_FALSE(e.shared->processEvents(false, 0));
    w->closePending = false;
    w->release(); // gone without unregistering: counts as closed
    EXPECT_FALSE(e.shared->processEvents(false, 0));
}

TEST_F(SharedDataTest, ProcessEventsPumpsTheEditorsLoopAndANestedCallReturnsAtOnce)
{
    Editor e;
    int ran = 0;
    bool nested = false;
    ASSERT_TRUE(e.context->runLoop().post(
        [&]
        {
            ++ran;
            // No window is open, so only the early return gives true.
            nested = e.shared->processEvents(false, 5);
        }));
    ASSERT_TRUE(e.context->runLoop().post([&] { ++ran; }));
    // The limit of 0 leaves both posted tasks waiting, which the unchanged counter proves.
    EXPECT_FALSE(e.shared->processEvents(false, 0));
    EXPECT_EQ(ran, 0);
    // Room for three, two tasks to run: both are done in one call. The result is still false,
    // because it reports open windows and not work done.
    EXPECT_FALSE(e.shared->processEvents(false, 3));
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(nested);
    // Waiting with nothing to run gives false at once.
    EXPECT_FALSE(e.shared->processEvents(true, 1));
}

TEST_F(SharedDataTest, UnregisteringTheFreeStandingMainWindowAsksToQuit)
{
    // Each round has its own Editor, so a quit request from one cannot be seen by the other. A
    // window embedded in a host must not ask to quit.
    for (bool embedded : {true, false})
    {
        Editor e;
        CTestWindow* w = e.window("main", "ui.r");
        w->embedded = embedded;
        ASSERT_EQ(e.shared->registerWindow(w), nullptr);
        e.shared->setMainWindow(w);
        EXPECT_EQ(e.shared->getMainWindow(), w);
        ASSERT_EQ(e.shared->unregisterWindow(w), nullptr);
        EXPECT_EQ(e.shared->getMainWindow(), nullptr);
        EXPECT_EQ(e.context->quitRequested(), !embedded) << "embedded " << embedded;
        EXPECT_EQ(e.shared->openWindowCount(), 0);
    }
}

TEST_F(SharedDataTest, FindsWindowsByUniqueNameAndForgetsGoneOnes)
{
    Editor e;
    CTestWindow* a = e.window("a", "ui.ra");
    CTestWindow* b = e.window("b", "ui.rb");
    ASSERT_EQ(b->setAttr(CString("unique-name"), CString("settings"), true), nullptr);
    ASSERT_EQ(e.shared->registerWindow(a), nullptr);
    ASSERT_EQ(e.shared->registerWindow(b), nullptr);
    EXPECT_EQ(e.shared->findWindowByUniqueName(CString("settings")), b);
    EXPECT_EQ(e.shared->findWindowByUniqueName(CString("other")), nullptr);
    // The opener may be a window as well as a view; here it is window a.
    e.shared->setPopup(a, b);
    e.shared->setLastPressWindow(b);
    EXPECT_EQ(e.shared->getPopupWindow(), b);
    EXPECT_EQ(e.shared->getPopupOpener(), a);
    ASSERT_EQ(e.shared->unregisterWindow(b), nullptr);
    b->release();
    // The window was both unregistered and released, and the getters answer null instead of
    // returning the old pointer.
    EXPECT_EQ(e.shared->getPopupWindow(), nullptr);
    EXPECT_EQ(e.shared->getLastPressWindow(), nullptr);
    EXPECT_EQ(e.shared->findWindowByUniqueName(CString("settings")), nullptr);
}

TEST_F(SharedDataTest, UiTimeIsTheEditorsClockSinceLoad)
{
    Editor e;
    // The clock is moved by hand, so the time since load is exactly the amount advanced.
    e.clock().advanceSeconds(2.5);
    e.shared->updateTime();
    EXPECT_DOUBLE_EQ(e.shared->uiTime(), 2.5);
}

// ---------------------------------------------------------------------------
// HID record

class CountingHandler : public CHIDInfoUpdateHandler
{
public:
    void handleHIDInfoUpdate() override { ++calls; }
    int calls = 0;
};

// Follows one record through a full event, an event for movement only and two readings of the
// desktop, checking at each step which fields are replaced and which are kept.
TEST(HIDInfoTest, ReadsEventsModifiersAndTheDesktop)
{
    CHIDInfo hid;
    CAttrMap args;
    args["x"].setDouble(12.5);
    args["y"].setDouble(-3);
    args["is-button-l"].setInt(1);
    args["is-ctrl"].setInt(1);
    // With false as second argument the buttons are read as well, and the position also becomes
    // the baseline.
    hid.readFromEventParams(args, false);
    EXPECT_EQ(hid.x, 12.5);
    EXPECT_EQ(hid.baseY, -3);
    EXPECT_EQ(hid.isButtonL, 1);
    EXPECT_EQ(hid.isButtonR, 0);
    EXPECT_EQ(hid.isCtrl, 1);

    CAttrMap moveOnly;
    moveOnly["x"].setDouble(1);
    hid.readFromEventParams(moveOnly, true);
    // A missing coordinate reads as 0 and does not keep the old -3. Buttons and modifiers, by
    // contrast, are left alone for a movement.
    EXPECT_EQ(hid.y, 0.0);
    EXPECT_EQ(hid.isButtonL, 1); // kept
    EXPECT_EQ(hid.isCtrl, 1);

    platform::CHeadlessDesktop desktop;
    desktop.setPointer({300, 40});
    desktop.setModifiers(platform::kModShift | platform::kModOption);
    desktop.setButtons(platform::kButtonRight);
    hid.readFromSystem(desktop, true, false);
    EXPECT_EQ(hid.x, 300);
    // Still the x of the last event: the desktop reading moved x to 300 but was told not to move
    // the baseline.
    EXPECT_EQ(hid.baseX, 1); // no baseline asked
    EXPECT_EQ(hid.isShift, 1);
    EXPECT_EQ(hid.isAlt, 1);
    // The desktop's state replaces the kept one entirely, so Ctrl and the left button, both set
    // until now, are cleared.
    EXPECT_EQ(hid.isCtrl, 0);
    EXPECT_EQ(hid.isButtonL, 0);
    EXPECT_EQ(hid.isButtonR, 1);
    hid.readFromSystem(desktop, true, true);
    EXPECT_EQ(hid.baseX, 300);
    EXPECT_EQ(hid.baseY, 40);
}

TEST(HIDInfoTest, HandlersAreRegisteredOnceAndToldInOrder)
{
    CHIDInfo hid;
    CountingHandler first, second;
    hid.addHandler(&first);
    hid.addHandler(&first);
    hid.addHandler(&second);
    // Adding the same handler twice has no effect, so one notification reaches it once and one
    // removal is enough to take it out.
    EXPECT_EQ(hid.handlerCount(), 2);
    hid.notifyHandlers();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    hid.removeHandler(&first);
    hid.notifyHandlers();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
    EXPECT_FALSE(hid.hasHandler(&first));
}

} // namespace

// Walks the popup stack through its cases. An opener inside the tree of an open popup puts the new
// popup on top of it; an opener elsewhere makes the new popup replace the whole stack.
TEST_F(SharedDataTest, APopupStacksOnlyOnThePopupItsOpenerLiesIn)
{
    Editor e;
    CTestWindow* dialog = e.window("dialog", "ui.dlgroot");
    CTestWindow* list = e.window("list", "ui.listroot");
    CTestWindow* other = e.window("other", "ui.otherroot");
    CTestView* mainRoot = e.view(e.ui, "mainroot", {{"window", "ui.main"}});
    CTestView* toggle = e.view(mainRoot, "toggle");
    CTestView* toggle2 = e.view(mainRoot, "toggle2");
    CTestView* dlgRoot = e.view(e.ui, "dlgroot", {{"window", "ui.dialog"}});
    CTestView* choice = e.view(dlgRoot, "choice");
    e.view(e.ui, "listroot", {{"window", "ui.list"}});
    e.view(e.ui, "otherroot", {{"window", "ui.other"}});
    using Top = std::pair<CObject*, CObject*>; // the window and the opener on top
    auto top = [&]
    {
        return Top(e.shared->getPopupWindow(), e.shared->getPopupOpener());
    };

    // A list whose opener lies in the dialog stacks on it; told twice, once.
    e.shared->setPopup(toggle, dialog);
    // "choice" lies in the dialog's tree, so the list goes on top and the dialog stays open below
    // it.
    e.shared->setPopup(choice, list);
    e.shared->setPopup(choice, list);
    EXPECT_EQ(top(), Top(list, choice));
    EXPECT_EQ(e.shared->getOpenerOfPopup(dialog), toggle);
    EXPECT_EQ(e.shared->getPopupRootView(), e.ui->findObject(CString("ui.listroot")));
    // The list goes: the dialog is on top again.
    EXPECT_TRUE(e.shared->removePopup(list));
    // One removal is enough to uncover the dialog, so the repeated setPopup() call did not stack
    // the list twice.
    EXPECT_EQ(top(), Top(dialog, toggle));
    // Removing a popup that is not in the stack is harmless and reported as false.
    EXPECT_FALSE(e.shared->removePopup(list));
    // The dialog goes with the list on it: both leave.
    e.shared->setPopup(choice, list);
    // Taking out a lower popup also takes out those above it, since their openers lie in it.
    EXPECT_TRUE(e.shared->removePopup(dialog));
    EXPECT_EQ(top(), Top(nullptr, nullptr));
    // A popup opened from the main window takes the place of the whole stack.
    e.shared->setPopup(toggle, dialog);
    e.shared->setPopup(choice, list);
    // "toggle2" lies in the main tree and not in the dialog or the list, so both of those leave
    // and have no opener any more.
    e.shared->setPopup(toggle2, other);
    EXPECT_EQ(top(), Top(other, toggle2));
    EXPECT_EQ(e.shared->getOpenerOfPopup(dialog), nullptr);
    EXPECT_EQ(e.shared->getOpenerOfPopup(list), nullptr);
    // A stacked popup whose tree went without closing is passed over.
    e.shared->setPopup(toggle, dialog);
    e.shared->setPopup(choice, list);
    // Released without removePopup(), so the stack still has an entry for the list; the getters
    // must skip it and answer with the dialog below.
    list->release();
    EXPECT_EQ(top(), Top(dialog, toggle));
}
