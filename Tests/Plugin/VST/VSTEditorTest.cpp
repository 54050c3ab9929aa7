// The editor view through the test bundle: made by the host, attached to an X11
// window under a display of the test's own (Xvfb), its window events read
// through the host's run loop driven by hand, resized and removed.
#include "Support/Eventually.h"
#include "VSTFixture.h"

#include "FakeHostRunLoop.h"
#include "XvfbDisplay.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

class VSTEditorTest : public VSTBundleTest
{
protected:
    Ref<IPlugView> makeView(const char* name = ViewType::kEditor)
    {
        IComponent* component = create();
        if (!component)
            return {};
        controller = Ref<IEditController>(query<IEditController>(component));
        return Ref<IPlugView>(controller->createView(name));
    }

    void TearDown() override
    {
        controller = {};
        VSTBundleTest::TearDown();
    }

    Ref<IEditController> controller;
};

// The children of a window, as the X server sees them.
std::vector<Window> children(Display* display, Window parent)
{
    Window root = 0, up = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, parent, &root, &up, &list, &count))
    {
        out.assign(list, list + count);
        XFree(list);
    }
    return out;
}

// The view's window lives on the plug-in's own X connection, which flushes its
// requests without waiting: the server may take them after this connection's next
// round trip. Waits until the server shows what `done` expects.
template <typename F>
bool settled(Display* display, F done)
{
    return zuntest::eventually(
        done, [display] { XSync(display, False); }, std::chrono::milliseconds(10));
}

TEST_F(VSTEditorTest, OnlyTheEditorView)
{
    Ref<IPlugView> view = makeView();
    ASSERT_TRUE(view);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.getWidth(), 400);
    EXPECT_EQ(size.getHeight(), 300);
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);

    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultTrue);
    EXPECT_EQ(view->onWheel(-1.0f), kResultTrue);

    // The minimum is 200 x 100.
    ViewRect small(10, 10, 110, 410);
    EXPECT_EQ(view->checkSizeConstraint(&small), kResultTrue);
    EXPECT_EQ(small.right, 210);
    EXPECT_EQ(small.bottom, 410);

    Ref<IPlugViewContentScaleSupport> scale(query<IPlugViewContentScaleSupport>(view.get()));
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse);
}

TEST_F(VSTEditorTest, AttachesToAnX11WindowThroughTheHostLoop)
{
    XvfbDisplay x;
    if (!x.display())
        GTEST_SKIP() << x.reason();
    Display* display = x.display();
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    FakeHostRunLoop loop;
    FakePlugFrame frame(&loop);
    {
        Ref<IPlugView> view = makeView();
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(&frame), kResultTrue);
        void* handle = reinterpret_cast<void*>(uintptr_t(parent));
        EXPECT_EQ(view->attached(handle, kPlatformTypeNSView), kResultFalse);
        ASSERT_EQ(view->attached(handle, kPlatformTypeX11EmbedWindowID), kResultOk);

        // The editor's platform connection (its windows, desktop and input) and
        // the task channel are the host's to watch; the editor's update timers
        // (one main-loop timer for the render timer's rate) and the publisher's
        // timer run on the host's loop while attached.
        EXPECT_EQ(loop.watches.size(), 2u);
        EXPECT_EQ(loop.timers.size(), 2u);
        EXPECT_EQ(loop.fireTimers(), 2);
        std::vector<Window> kids;
        XWindowAttributes attributes{};
        const auto sizeIs = [&](int width, int height)
        {
            return XGetWindowAttributes(display, kids[0], &attributes) && attributes.width == width &&
                   attributes.height == height;
        };
        EXPECT_TRUE(settled(display, [&] { return (kids = children(display, parent)).size() == 1; }));
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_TRUE(settled(display, [&] { return sizeIs(400, 300); }))
            << attributes.width << " x " << attributes.height;

        // Driven by hand: an exposure of the window arrives on its own connection,
        // which the host's loop finds readable.
        XClearArea(display, kids[0], 0, 0, 0, 0, True);
        int calls = 0;
        for (int round = 0; round < 50 && calls == 0; ++round)
        {
            XSync(display, False);
            calls = loop.pumpFiles();
        }
        EXPECT_GE(calls, 1);
        // The repaint's own round trips may queue events, which a posted drain reads
        // on the next pass; after that the loop is quiet, or the events were never read.
        int passes = 0;
        while (passes < 5 && loop.pumpFiles() > 0)
            ++passes;
        EXPECT_LT(passes, 5) << "the events were not read";
        ASSERT_TRUE(XGetWindowAttributes(display, kids[0], &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);

        // Attaching twice keeps the first window.
        EXPECT_EQ(view->attached(handle, kPlatformTypeX11EmbedWindowID), kResultFalse);
        XSync(display, False);
        EXPECT_EQ(children(display, parent).size(), 1u);

        // The host's size is stored; the window follows it through the editor's
        // own resizing, not here.
        ViewRect bigger(0, 0, 500, 350);
        ASSERT_EQ(view->onSize(&bigger), kResultTrue);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), 500);

        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(settled(display, [&] { return children(display, parent).empty(); }));
        EXPECT_TRUE(loop.watches.empty());
        EXPECT_TRUE(loop.timers.empty());
        // Attached again after removal: a new window.
        ASSERT_EQ(view->attached(handle, kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_TRUE(settled(display, [&] { return children(display, parent).size() == 1; }));
        // Released while attached: the window goes with the view.
        view->setFrame(nullptr);
    }
    EXPECT_TRUE(settled(display, [&] { return children(display, parent).empty(); }));
    EXPECT_TRUE(loop.watches.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.refs, 1);
    EXPECT_EQ(frame.refs, 1);
    XDestroyWindow(display, parent);
}

TEST_F(VSTEditorTest, NoRunLoopNoAttachment)
{
    FakePlugFrame frame(nullptr);
    Ref<IPlugView> view = makeView();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(1)), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    // Nothing stayed attached: a removal has nothing to remove.
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    EXPECT_EQ(frame.refs, 1);
}

} // namespace
