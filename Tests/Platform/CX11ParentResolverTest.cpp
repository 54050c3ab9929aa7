/*
 * Nests three X windows and checks that the resolver climbs from each to the one directly below
 * the root, then what it gives for 0 and for a destroyed window.
 */
#include "Platform/CX11ParentResolver.h"

#include "XvfbDisplay.h"

#include <gtest/gtest.h>

using namespace zun::platform;

namespace
{

TEST(X11ParentResolver, NamesTheTopLevelAncestorOfAnEmbeddedWindow)
{
    XvfbDisplay x;
    if (!x.display())
        GTEST_SKIP() << x.reason();
    Display* d = x.display();
    const Window root = DefaultRootWindow(d);
    const Window top = XCreateSimpleWindow(d, root, 0, 0, 200, 100, 0, 0, 0);
    const Window host = XCreateSimpleWindow(d, top, 0, 0, 100, 50, 0, 0, 0);
    const Window editor = XCreateSimpleWindow(d, host, 0, 0, 50, 20, 0, 0, 0);
    XSync(d, False);

    EXPECT_EQ(x11TopLevelAncestor(d, editor), top);
    EXPECT_EQ(x11TopLevelAncestor(d, host), top);
    EXPECT_EQ(x11TopLevelAncestor(d, top), top);
    EXPECT_EQ(x11TopLevelAncestor(d, 0), 0u);
    // Through a connection of its own ($DISPLAY names the same server).
    EXPECT_EQ(x11ParentResolver()(editor), top);

    // The server destroys subwindows too, so editor goes with top. The function then gives 0,
    // while the resolver hands back the id it was given.
    XDestroyWindow(d, top);
    XSync(d, False);
    EXPECT_EQ(x11TopLevelAncestor(d, editor), 0u); // gone: no X error ends the test
    EXPECT_EQ(x11ParentResolver()(editor), editor);
}

} // namespace
