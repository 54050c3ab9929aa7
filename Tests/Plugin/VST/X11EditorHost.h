// A test host for a built bundle's editor under an X server of the test's own:
// the server, the bundle loaded and entered with one initialised instance, the
// host's parent window, and the host's run loop and plug-in frame that editor
// views are attached with. The test drives the loop (pumpOnce) and opens and
// closes editors as often as it likes; close gives everything back in a host's
// order and checks that every reference came home. Main thread.
#pragma once

#include "FakeHostRunLoop.h"
#include "VSTTestHost.h"
#include "XvfbDisplay.h"

#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vst_test
{

// The windows directly under parent, bottom first.
inline std::vector<Window> childWindows(Display* display, Window parent)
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

class X11EditorHost
{
public:
    // screen: the private server's, as Xvfb takes it (WxHxDEPTH).
    explicit X11EditorHost(const char* screen = "1024x768x24")
        : x(true, screen)
    {
    }
    ~X11EditorHost() { close(); }
    X11EditorHost(const X11EditorHost&) = delete;
    X11EditorHost& operator=(const X11EditorHost&) = delete;

    Display* display() const { return x.display(); }
    // Empty when the server answers; else why the test should skip.
    std::string skipReason() const { return x.display() ? std::string() : x.reason(); }
    pid_t serverPid() const { return x.serverPid(); }

    // Loads and enters the bundle and makes its first class's instance,
    // initialised with a host application, as a host does.
    [[nodiscard]] testing::AssertionResult load(const char* bundlePath)
    {
        bundle = std::make_unique<LoadedBundle>(bundlePath);
        if (!bundle->handle)
            return testing::AssertionFailure() << "dlopen: " << bundle->error;
        if (!bundle->getFactory || !bundle->entry || !bundle->exit || !bundle->entry(bundle->handle))
            return testing::AssertionFailure() << "the bundle's entry points failed";
        m_entered = true;
        factory = bundle->getFactory();
        Steinberg::PClassInfo info{};
        if (!factory || factory->getClassInfo(0, &info) != Steinberg::kResultOk)
            return testing::AssertionFailure() << "no factory or class";
        void* obj = nullptr;
        if (factory->createInstance(info.cid, Steinberg::Vst::IComponent::iid.toTUID(), &obj) !=
            Steinberg::kResultOk)
            return testing::AssertionFailure() << "no instance";
        component = static_cast<Steinberg::Vst::IComponent*>(obj);
        if (component->initialize(&hostApplication) != Steinberg::kResultOk)
            return testing::AssertionFailure() << "initialize failed";
        m_initialised = true;
        processor = query<Steinberg::Vst::IAudioProcessor>(component);
        controller = query<Steinberg::Vst::IEditController>(component);
        if (!processor || !controller)
            return testing::AssertionFailure() << "no processor or controller";
        return testing::AssertionSuccess();
    }

    // Stereo processing at the rate and block size, started.
    [[nodiscard]] testing::AssertionResult startProcessing(double rate, Steinberg::int32 block)
    {
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block, rate};
        if (processor->setupProcessing(setup) != Steinberg::kResultOk ||
            component->setActive(true) != Steinberg::kResultOk)
            return testing::AssertionFailure() << "setupProcessing or setActive failed";
        m_active = true;
        if (processor->setProcessing(true) != Steinberg::kResultOk)
            return testing::AssertionFailure() << "setProcessing failed";
        return testing::AssertionSuccess();
    }

    // The host's window: mapped at (x, y) on the root, black.
    Window makeParent(int width, int height, int x = 0, int y = 0)
    {
        parent = XCreateSimpleWindow(display(), DefaultRootWindow(display()), x, y, unsigned(width),
                                     unsigned(height), 0, 0, 0);
        XMapWindow(display(), parent);
        XSync(display(), False);
        return parent;
    }

    // A new editor view, given the frame and attached to the parent.
    [[nodiscard]] testing::AssertionResult openEditor()
    {
        view = controller->createView(Steinberg::Vst::ViewType::kEditor);
        if (!view)
            return testing::AssertionFailure() << "no editor view";
        if (view->setFrame(&frame) != Steinberg::kResultTrue)
            return testing::AssertionFailure() << "setFrame failed";
        if (view->attached(reinterpret_cast<void*>(uintptr_t(parent)),
                           Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk)
            return testing::AssertionFailure() << "attached failed";
        return testing::AssertionSuccess();
    }

    // removed, the frame taken back, and the view's last reference.
    void closeEditor()
    {
        if (!view)
            return;
        EXPECT_EQ(view->removed(), Steinberg::kResultOk);
        view->setFrame(nullptr);
        EXPECT_EQ(view->release(), 0u);
        view = nullptr;
    }

    // One turn of the host's loop: every timer, then what the server answered,
    // then every readable descriptor.
    void pumpOnce()
    {
        loop.fireTimers();
        XSync(display(), False);
        loop.pumpFiles();
    }

    // Turns (each followed by a pause) until the parent holds count windows; false
    // when it never does.
    bool waitForChildren(size_t count, int rounds = 500,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(5))
    {
        for (int round = 0; round < rounds; ++round)
        {
            pumpOnce();
            if (childWindows(display(), parent).size() == count)
                return true;
            std::this_thread::sleep_for(pause);
        }
        return false;
    }

    // Gives everything back in a host's order: the editor, the parent window,
    // processing, the instance (its last reference), the factory and the bundle
    // (its exit). Runs once; the destructor calls it when the test did not.
    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        closeEditor();
        if (parent)
        {
            XDestroyWindow(display(), parent);
            XSync(display(), False);
            parent = 0;
        }
        if (m_active)
        {
            processor->setProcessing(false);
            component->setActive(false);
        }
        if (controller)
        {
            controller->setComponentHandler(nullptr);
            controller->release();
        }
        if (processor)
            processor->release();
        if (component)
        {
            if (m_initialised)
                component->terminate();
            EXPECT_EQ(component->release(), 0u);
        }
        if (factory)
            factory->release();
        if (m_entered)
        {
            EXPECT_TRUE(bundle->exit());
        }
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
        factory = nullptr;
    }

    XvfbDisplay x;
    std::unique_ptr<LoadedBundle> bundle;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::HostApplication hostApplication;
    FakeHostRunLoop loop;
    FakePlugFrame frame{&loop};
    Steinberg::IPlugView* view = nullptr;
    Window parent = 0;

private:
    bool m_entered = false;
    bool m_initialised = false;
    bool m_active = false;
    bool m_closed = false;
};

} // namespace vst_test
