/*
 * Exercises a view's attribute setters, event handlers and error reporting through small trees
 * under the shared "top" root view. Views come from the fixture's helper, then are driven through
 * setAttr() and runEvent() or through the handler and setter maps directly. Failures are read
 * either as joined message text or line by line from the error object. The window focus test also
 * relies on static state in CFocusWindow, which has to be reset around its use.
 */
#include "ViewsTestSupport.h"

namespace
{

using namespace viewtest;

TEST_F(ViewTreeTest, OnlyClickThroughChangesAfterInit)
{
    CRecordingView* a = view(top, "a", {{"is-focusable", "true"}, {"is-intercepting", "true"}});
    EXPECT_TRUE(a->isFocusable());
    EXPECT_TRUE(a->isIntercepting());
    EXPECT_FALSE(a->isClickThrough());
    expectOk(a->setAttr("is-focusable", "false", true));
    expectOk(a->setAttr("is-intercepting", "false", true));
    expectOk(a->setAttr("is-click-through", "true", true));
    // Both setters reported success, yet the values from creation stay: a late change is dropped
    // without an error.
    EXPECT_TRUE(a->isFocusable());
    EXPECT_TRUE(a->isIntercepting());
    EXPECT_TRUE(a->isClickThrough());
    // Text that is no boolean counts as false, so it clears the flag set just above.
    expectOk(a->setAttr("is-click-through", "abc", true));
    EXPECT_FALSE(a->isClickThrough());
}

TEST_F(ViewTreeTest, EveryEventHasAHandlerAndPlainViewsSucceed)
{
    const char* withArgs[] = {"focus",       "key-press",           "key-release",          "mouse-move",
                              "mouse-press", "mouse-press-r",       "mouse-release",        "mouse-release-r",
                              "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release"};
    const char* plain[] = {"blur",          "mouse-cancel",    "mouse-cancel-r",
                           "mouse-enter",   "mouse-enter-top", "mouse-exit-top",
                           "mouse-top-exit"};
    CRecordingView* a = view(top, "a");
    zun::CAttrMap args;
    args["x"].setInt(3);
    for (const char* e : withArgs)
    {
        const auto* node = a->eventHandlerMap()->find(e);
        // Fatal, because the node is dereferenced on the next line.
        ASSERT_NE(node, nullptr) << e;
        EXPECT_TRUE(node->value.takesArgs) << e;
        expectOk(a->runEvent(e, args));
    }
    // Events without parameters ignore the arguments they are given.
    for (const char* e : plain)
    {
        const auto* node = a->eventHandlerMap()->find(e);
        ASSERT_NE(node, nullptr) << e;
        EXPECT_FALSE(node->value.takesArgs) << e;
        expectOk(a->runEvent(e, args));
    }
    EXPECT_NE(a->eventHandlerMap()->find("mouse-exit"), nullptr);
    EXPECT_NE(a->attrSetterMap()->find("is-click-through"), nullptr);
}

TEST_F(ViewTreeTest, ReleaseKeyFocusReachesTheWindow)
{
    CRecordingView* a = view(top, "a");
    // With no window assigned yet, releasing the focus succeeds and does nothing else that is
    // checked.
    expectOk(a->releaseKeyFocus());
    add(root, "test:focus-window", "win");
    expectOk(top->setAttr("window", "win", false));
    CFocusWindow::focusLost = 0;
    CFocusWindow::fail = false;
    expectOk(a->releaseKeyFocus());
    EXPECT_EQ(CFocusWindow::focusLost, 1);
    CFocusWindow::fail = true;
    EXPECT_EQ(message(a->releaseKeyFocus()), "Focus kept.\n");
    // The flag is static and outlives this test, so it is put back.
    CFocusWindow::fail = false;
}

} // namespace

namespace
{

using namespace viewtest;

// The setter's own line with the view's name, then exactly one line for the thunk.
TEST_F(ViewTreeTest, SetterFailureGainsOneLinePerThunk)
{
    CRecordingView* a = view(top, "a");
    const auto* node = a->attrSetterMap()->find("alignment-h");
    ASSERT_NE(node, nullptr);
    zun::CAttrValue value;
    value.setText("Left");
    // Calling the map entry directly leaves out setAttr(), so the error holds just the setter's
    // two lines and the thunk's one.
    zun::CError* e = node->value(a, value);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->lines.count(), 3);
    EXPECT_EQ(str(e->lines[0]), "Invalid alignment-h 'Left'.");
    EXPECT_NE(str(e->lines[1]).find("CViewBasePlacement.cpp"), std::string::npos);
    EXPECT_NE(str(e->lines[1]).find(" // top.a"), std::string::npos);
    EXPECT_NE(str(e->lines[2]).find("CClassDesc.h"), std::string::npos);
    // The error came back as a raw pointer, so the test has to delete it.
    zun::deleteError(e);
}

} // namespace
