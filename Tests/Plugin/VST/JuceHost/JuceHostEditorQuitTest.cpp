// The product bundle's editor open in a real JUCE 7 host under Xvfb, and the
// host quitting as a JUCE application does: its message loop ends on a posted
// quit message, then the editor, the instance and JUCE itself go. Each step
// must end at once; a step that hangs (a loop that never sees the quit, a
// thread never joined) is stopped by the watchdog with its name.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include "XvfbDisplay.h"

#include "JuceEditorFixture.h"

#include <algorithm>
#include <thread>

using namespace juce_editor;

namespace
{

TEST(JuceHostEditorQuit, TheHostQuitsAtOnceWithTheEditorOpen)
{
    XvfbDisplay x(true);
    if (!x.display())
        GTEST_SKIP() << x.reason();
    makeDesktopAtoms(x.display());
    Watchdog watchdog;
    {
        watchdog.step("JUCE starting");
        juce::ScopedJuceInitialiser_GUI juce;
        juce::VST3PluginFormat format;
        watchdog.step("making the instance");
        auto plugin = makeInstance(format, 48000.0, 512);
        ASSERT_NE(plugin, nullptr);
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
        const Window top = nativeWindowOf(*editor);
        ASSERT_NE(top, Window(0));
        // Attached once a window of another client (the plug-in's own
        // connection) is shown below the host's embedding window.
        watchdog.step("waiting for the plug-in's window");
        ASSERT_NE(waitForPluginWindow(x.display(), top), Window(0));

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
