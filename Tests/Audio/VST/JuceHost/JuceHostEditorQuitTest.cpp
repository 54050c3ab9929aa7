// The product bundle's editor open in a real JUCE 7 host under Xvfb, and the
// host quitting as a JUCE application does: its message loop ends on a posted
// quit message, then the editor, the instance and JUCE itself go. Each step
// must end at once; a step that hangs (a loop that never sees the quit, a
// thread never joined) is stopped by the watchdog with its name.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

// Ends the process with the step's name when a step takes longer than the
// limit: a hang is a failure with a reason, not a stopped test.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] { run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void step(const char* name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_step = name;
        m_started = std::chrono::steady_clock::now();
        m_wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_done)
        {
            const auto due = m_started + std::chrono::seconds(30);
            if (m_wake.wait_until(hold, due) == std::cv_status::timeout && !m_done &&
                std::chrono::steady_clock::now() >= m_started + std::chrono::seconds(30))
            {
                std::fprintf(stderr, "hung at: %s\n", m_step);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    const char* m_step = "start";
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    bool m_done = false;
    std::thread m_thread;
};

// Blocks of silence through the instance on a thread of their own, until stopped.
class Player
{
public:
    explicit Player(juce::AudioPluginInstance& plugin)
        : m_thread(
              [this, &plugin]
              {
                  juce::AudioBuffer<float> buffer(2, 512);
                  juce::MidiBuffer midi;
                  while (m_playing)
                  {
                      buffer.clear();
                      plugin.processBlock(buffer, midi);
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              })
    {
    }
    ~Player() { stop(); }
    void stop()
    {
        m_playing = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_playing{true};
    std::thread m_thread;
};

// The part of a resource id that is the client's own; the rest names the client.
constexpr Window kClientIdMask = 0x1FFFFF;

// Every window below w, at any depth.
void descendants(Display* display, Window w, std::vector<Window>& out)
{
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &kids, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        out.push_back(kids[i]);
        descendants(display, kids[i], out);
    }
    if (kids)
        XFree(kids);
}

TEST(JuceHostEditorQuit, TheHostQuitsAtOnceWithTheEditorOpen)
{
    XvfbDisplay x(true);
    if (!x.display())
        GTEST_SKIP() << x.reason();
    // A desktop's window manager makes these atoms; JUCE takes them as given
    // and fails on a bare server without them.
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN", "_XEMBED", "_XEMBED_INFO"})
        (void)XInternAtom(x.display(), name, False);
    XSync(x.display(), False);
    Watchdog watchdog;
    {
        watchdog.step("JUCE starting");
        juce::ScopedJuceInitialiser_GUI juce;
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, ZUN_PRODUCT_BUNDLE);
        ASSERT_EQ(found.size(), 1);
        juce::String error;
        watchdog.step("making the instance");
        auto plugin = format.createInstanceFromDescription(*found[0], 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        plugin->prepareToPlay(48000.0, 512);
        // The host's audio runs all along, as a host's device does, until the
        // instance is released.
        Player player(*plugin);
        // A window of the host's own first, so that the descriptors the host's
        // loop watches before the editor include JUCE's own display.
        watchdog.step("opening a window of the host's");
        juce::Component hostWindow;
        hostWindow.setSize(200, 100);
        hostWindow.addToDesktop(0);
        hostWindow.setVisible(true);
        auto sorted = [](std::vector<int> v)
        {
            std::sort(v.begin(), v.end());
            return v;
        };
        const auto watchedBefore = sorted(juce::LinuxEventLoopInternal::getRegisteredFds());

        watchdog.step("opening the editor");
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        const auto top = Window(reinterpret_cast<uintptr_t>(peer->getNativeHandle()));
        // Attached once a window of another client (the plug-in's own
        // connection) is shown below the host's embedding window.
        watchdog.step("waiting for the plug-in's window");
        const auto pluginWindowShown = [&]
        {
            std::vector<Window> below;
            XSync(x.display(), False);
            descendants(x.display(), top, below);
            for (Window w : below)
            {
                XWindowAttributes a{};
                if ((w & ~kClientIdMask) != (top & ~kClientIdMask) &&
                    XGetWindowAttributes(x.display(), w, &a) && a.map_state == IsViewable)
                    return true;
            }
            return false;
        };
        bool shown = false;
        for (int round = 0; round < 20000 && !shown; ++round)
        {
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown = pluginWindowShown();
        }
        ASSERT_TRUE(shown) << "the plug-in's window never appeared";

        // The editor's own connection and task channel are on the host's loop.
        EXPECT_GT(juce::LinuxEventLoopInternal::getRegisteredFds().size(), watchedBefore.size());

        // Quit with the editor open: the loop ends on the posted quit message.
        watchdog.step("the message loop's quit");
        // The quit comes from another thread (a signal's handler, the host's
        // own watchdog) once the loop runs: only the loop's own wake-up ends it.
        std::atomic<bool> running{false};
        juce::MessageManager::callAsync([&] { running = true; });
        std::thread quitter(
            [&]
            {
                while (!running)
                    std::this_thread::yield();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        juce::MessageManager::getInstance()->runDispatchLoop();
        quitter.join();

        watchdog.step("closing the editor");
        editor.reset();
        // Nothing of the editor's is left on the host's loop.
        EXPECT_EQ(sorted(juce::LinuxEventLoopInternal::getRegisteredFds()), watchedBefore);
        watchdog.step("stopping the audio");
        player.stop();
        watchdog.step("releasing the instance");
        plugin->releaseResources();
        plugin.reset();
        watchdog.step("JUCE shutting down");
    }
    watchdog.step("done");
}

} // namespace
