// The window shared data with real views instead of the test objects: the hover
// moves and the key focus read parents, disabled states and windows through the
// view class's side of the seam.
#include "SharedDataTestSupport.h"

#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include "Other/Graphics/CColor.h"

#include <string>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

using Lines = std::vector<std::string>;

// A view that journals the events the shared data sends it, as the test objects do.
class CJournalView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }

    CError* onMouseEnter() override { return note("mouse-enter"); }
    CError* onMouseExit() override { return note("mouse-exit"); }
    CError* onMouseTopExit() override { return note("mouse-top-exit"); }
    CError* onMouseEnterTop() override { return note("mouse-enter-top"); }
    CError* onMouseExitTop() override { return note("mouse-exit-top"); }
    CError* onBlur() override { return note("blur"); }
    CError* onFocus(CAttrMap& args) override
    {
        note("focus");
        if (CAttrValue* tab = findAttr(args, "is-tab"))
            journal().back() += " is-tab=" + std::to_string(tab->getInt());
        return nullptr;
    }

private:
    CError* note(const char* event)
    {
        journal().push_back(str(getName()) + " " + event);
        return nullptr;
    }
};

class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

void registerViewCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CJournalView>("test:cview"),
            creatorEntry<CGreyPalette>("test:palette"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        // Another suite of this binary may have registered the view classes first.
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

class SharedDataViewTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerViewCreators();
    }
};

// One window "win" showing the views root -> p -> a, b, c, d (d disabled).
struct ViewTree
{
    explicit ViewTree(Editor& e)
    {
        e.add(e.ui, "test:palette", "palette");
        win = e.window("win", "ui.root");
        root = view(e, e.ui, "root", {{"is-root-view", "true"}, {"window", "ui.win"}});
        p = view(e, root, "p");
        a = view(e, p, "a", {{"is-focusable", "1"}});
        b = view(e, p, "b", {{"is-focusable", "1"}});
        c = view(e, p, "c");
        d = view(e, p, "d", {{"is-disabled", "1"}, {"is-focusable", "1"}});
        journal().clear();
    }
    static CJournalView* view(Editor& e, CObject* parent, const char* name,
                              std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return dynamic_cast<CJournalView*>(e.add(parent, "test:cview", name, std::move(attrs)));
    }
    CJournalView* byName(const std::string& name) const
    {
        for (CJournalView* v : {root, p, a, b, c, d})
            if (str(v->getName()) == name)
                return v;
        return nullptr;
    }

    CTestWindow* win;
    CJournalView *root, *p, *a, *b, *c, *d;
};

struct HoverCase
{
    const char* from; // "" for none
    const char* to;
    Lines events;
};

class ViewHoverTest : public SharedDataViewTest, public testing::WithParamInterface<HoverCase>
{
};

TEST_P(ViewHoverTest, SendsTheEventsOfTheMoveInOrder)
{
    const HoverCase& c = GetParam();
    Editor e;
    ViewTree t(e);
    ASSERT_TRUE(t.root && t.d);
    EXPECT_EQ(t.a->sharedWindow(), t.win);
    if (*c.from)
        ASSERT_EQ(e.shared->updateHover(t.byName(c.from)), nullptr);
    journal().clear();
    ASSERT_EQ(e.shared->updateHover(*c.to ? t.byName(c.to) : nullptr), nullptr);
    EXPECT_EQ(journal(), c.events);
}

// The same moves and events as with the stand-in views.
const HoverCase kHoverCases[] = {
    {"a",
     "b",
     {"a mouse-exit", "b mouse-enter", "p mouse-top-exit", "root mouse-top-exit", "a mouse-exit-top",
      "b mouse-enter-top"}},
    {"p", "d", {"p mouse-top-exit", "root mouse-top-exit", "p mouse-exit-top", "d mouse-enter-top"}},
    {"a", "", {"a mouse-exit", "p mouse-exit", "root mouse-exit", "a mouse-exit-top"}},
    {"",
     "a",
     {"a mouse-enter", "p mouse-enter", "root mouse-enter", "p mouse-top-exit", "root mouse-top-exit",
      "a mouse-enter-top"}},
};

INSTANTIATE_TEST_SUITE_P(Moves, ViewHoverTest, testing::ValuesIn(kHoverCases));

TEST_F(SharedDataViewTest, DisablingAnAncestorDisablesTheSubtreeForTheSharedData)
{
    Editor e;
    ViewTree t(e);
    EXPECT_FALSE(t.a->sharedIsDisabled());
    EXPECT_TRUE(t.d->sharedIsDisabled());
    ASSERT_EQ(t.p->setAttr("is-disabled", "1", true), nullptr);
    EXPECT_TRUE(t.a->sharedIsDisabled());
    journal().clear();
    // Disabled views are hovered without "mouse-enter"; the enabled root gets it.
    ASSERT_EQ(e.shared->updateHover(t.a), nullptr);
    EXPECT_EQ(journal(),
              (Lines{"root mouse-enter", "p mouse-top-exit", "root mouse-top-exit", "a mouse-enter-top"}));
}

TEST_F(SharedDataViewTest, KeyFocusMovesBetweenViewsAndSkipsDisabledOnes)
{
    Editor e;
    ViewTree t(e);
    ASSERT_EQ(e.shared->registerWindow(t.win), nullptr);
    ASSERT_EQ(e.shared->setKeyFocus(t.a, true), nullptr);
    ASSERT_EQ(e.shared->setKeyFocus(t.b, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"a focus is-tab=1", "a blur", "b focus is-tab=0"}));
    EXPECT_EQ(e.shared->getKeyFocusView(), t.b);
    journal().clear();
    // A disabled view takes no focus; the old one has lost it.
    ASSERT_EQ(e.shared->setKeyFocus(t.d, false), nullptr);
    EXPECT_EQ(journal(), (Lines{"b blur"}));
    EXPECT_EQ(e.shared->getKeyFocusView(), nullptr);
    EXPECT_EQ(e.shared->unregisterWindow(t.win), nullptr);
}

TEST_F(SharedDataViewTest, ViewUnderMouseIsTheWindowsHit)
{
    Editor e;
    ViewTree t(e);
    t.win->rect = {100, 100, 200, 100};
    t.win->hit = t.c;
    e.shared->hid().x = 110;
    e.shared->hid().y = 120;
    EXPECT_EQ(e.shared->getViewUnderMouse(t.win, false, false), t.c);
    ASSERT_EQ(t.win->hits.size(), 1u);
    EXPECT_DOUBLE_EQ(t.win->hits[0].first, 10.0);
    // A blocked window gives nothing.
    ASSERT_EQ(t.win->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    EXPECT_EQ(e.shared->getViewUnderMouse(t.win, false, false), nullptr);
}

} // namespace

namespace
{

TEST_F(SharedDataViewTest, ViewsReadTheFrameTimeOfTheSharedData)
{
    Editor e;
    ViewTree t(e);
    e.clock().advanceSeconds(2.5);
    e.shared->updateTime();
    const double frame = e.shared->uiTime();
    EXPECT_GT(frame, 2.0);
    EXPECT_DOUBLE_EQ(t.a->getCurrentTime(), frame);
    // The view's clock stays on the frame until the next tick.
    e.clock().advanceSeconds(1.0);
    EXPECT_DOUBLE_EQ(t.a->getCurrentTime(), frame);
    e.shared->updateTime();
    EXPECT_DOUBLE_EQ(t.root->getCurrentTime(), frame + 1.0);
}

TEST_F(SharedDataViewTest, AViewUnderThePointerTakesTheHoverThroughTheSeam)
{
    Editor e;
    ViewTree t(e);
    t.win->rect = {0, 0, 200, 100};
    t.win->hit = t.b;
    e.shared->hid().x = 10;
    e.shared->hid().y = 20;
    // Only the view that is really under the pointer moves the hover.
    ASSERT_EQ(t.a->updateMouseHover(), nullptr);
    EXPECT_EQ(e.shared->hoverChainLength(), 0);
    ASSERT_EQ(t.b->updateMouseHover(), nullptr);
    ASSERT_EQ(e.shared->hoverChainLength(), 3);
    EXPECT_EQ(str(e.shared->hoverChainName(0)), str(t.b->getFullName()));
}

} // namespace
