// What the tests of the product bundle's editor in the JUCE 7 host share: a
// watchdog that names a step that hangs, the host's audio on a thread of its
// own, the atoms a desktop would have made, and the editor opened as a JUCE
// host opens it with the wait for the plug-in's own window below JUCE's.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace juce_editor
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

inline bool sameClient(Window a, Window b)
{
    return (a & ~kClientIdMask) == (b & ~kClientIdMask);
}

// Every window below w, at any depth.
inline void descendants(Display* display, Window w, std::vector<Window>& out)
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

// A desktop's window manager makes these atoms; JUCE takes them as given and
// fails on a bare server without them.
inline void makeDesktopAtoms(Display* display)
{
    for (const char* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
          "_NET_WM_STATE_HIDDEN", "_XEMBED", "_XEMBED_INFO"})
        (void)XInternAtom(display, name, False);
    XSync(display, False);
}

// The bundle's one instance, made as a JUCE host makes it; null (with a
// failure) when it cannot be.
inline std::unique_ptr<juce::AudioPluginInstance> makeInstance(juce::VST3PluginFormat& format, double rate,
                                                               int block)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, ZUN_PRODUCT_BUNDLE);
    EXPECT_EQ(found.size(), 1);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, block, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Turns of JUCE's message loop until done holds or the bound (long, for a
// loaded machine) passes; a turn with nothing to do waits a millisecond.
inline bool dispatchUntil(const std::function<bool()>& done,
                          std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first shown window below JUCE's window top that another client (the
// plug-in's own connection) made, or 0.
inline Window pluginWindowBelow(Display* display, Window top)
{
    std::vector<Window> below;
    XSync(display, False);
    descendants(display, top, below);
    for (Window w : below)
    {
        XWindowAttributes a{};
        if (!sameClient(w, top) && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable)
            return w;
    }
    return 0;
}

// JUCE's native window of a component on the desktop.
inline Window nativeWindowOf(juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer ? Window(reinterpret_cast<uintptr_t>(peer->getNativeHandle())) : Window(0);
}

// Waits, turning JUCE's loop, until the plug-in's window shows below top; 0
// (with a failure) when it never does.
inline Window waitForPluginWindow(Display* display, Window top)
{
    Window shown = 0;
    dispatchUntil([&] { return (shown = pluginWindowBelow(display, top)) != 0; });
    EXPECT_NE(shown, Window(0)) << "the plug-in's window never appeared";
    return shown;
}

} // namespace juce_editor
