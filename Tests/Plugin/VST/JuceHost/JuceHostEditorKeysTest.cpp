// The keyboard after a click, in the JUCE 7 host: JUCE hands no keys to the
// view and keeps the X focus on its own window (a key proxy below its
// top-level window), so the product editor must take the focus itself. Real
// X input (XTest) on a private Xvfb: a click on the plot, a band point or a
// knob gives the editor the keys; Delete, Ctrl+Z and Ctrl+Y then edit what the
// host sees of the parameters; a key the editor does not use reaches JUCE's
// window as a key press of its own; the focus goes back to JUCE's window when
// the pointer leaves after Escape and when the editor closes. Where a view
// lies is asked of the headless editor of the same size, in a process of its
// own.
#include <juce_audio_processors/juce_audio_processors.h>

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include "XvfbDisplay.h"

#include "JuceEditorFixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Xlib's event name hides JUCE's class; no X event type is needed here.
#undef KeyPress

using namespace juce_editor;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The band parameters' host scales: frequency 10 Hz to 30 kHz logarithmic,
// gain -30 to +30 dB.
double normOfFreq(double hz)
{
    return std::log(hz / 10.0) / std::log(3000.0);
}
double freqOf(double normalized)
{
    return 10.0 * std::pow(3000.0, normalized);
}

using Params = std::vector<std::pair<std::string, double>>;

Params threeBands()
{
    Params p = {{"Bands", 3.0 / 24.0}};
    const double freqs[] = {100.0, 1000.0, 10000.0};
    for (int i = 0; i < 3; ++i)
    {
        const std::string b = "B" + std::to_string(i + 1) + " ";
        p.emplace_back(b + "Type", 1.0 / 11.0);
        p.emplace_back(b + "Freq", normOfFreq(freqs[i]));
        p.emplace_back(b + "Gain", (6.0 + 30.0) / 60.0);
    }
    return p;
}

struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int cx() const { return x + width / 2; }
    int cy() const { return y + height / 2; }
};

// The boxes the layout printer gives for these values, by name; empty (with
// a failure) when it fails.
std::map<std::string, Box> layoutFor(const Params& params)
{
    std::string command = ZUN_EDITOR_LAYOUT;
    for (const auto& [name, value] : params)
        command += " '" + name + "=" + std::to_string(value) + "'";
    std::map<std::string, Box> boxes;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
    {
        ADD_FAILURE() << "cannot run " << command;
        return boxes;
    }
    char name[64];
    Box b;
    while (std::fscanf(out, "%63s %d %d %d %d", name, &b.x, &b.y, &b.width, &b.height) == 5)
        boxes[name] = b;
    const int status = ::pclose(out);
    EXPECT_EQ(status, 0) << command;
    if (status != 0)
        boxes.clear();
    return boxes;
}

// The host's window, as a JUCE host's plug-in window is: a top-level component
// holding the editor. The keys JUCE gives it are counted by key code.
class HostWindow : public juce::Component
{
public:
    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.push_back(key.getKeyCode());
        return true;
    }
    int count(int code) const { return int(std::count(keys.begin(), keys.end(), code)); }
    std::vector<int> keys;
};

class JuceHostEditorKeys : public testing::Test
{
protected:
    JuceHostEditorKeys()
        : x(true)
    {
    }

    void SetUp() override
    {
        display = x.display();
        if (!display)
            GTEST_SKIP() << x.reason();
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the server has no XTest";
        makeDesktopAtoms(display);

        watchdog.step("the editor's layout");
        auto boxes = layoutFor(threeBands());
        for (const char* name : {"band-point", "plot", "knob"})
            ASSERT_TRUE(boxes.count(name)) << name;
        targets.emplace_back("band point", boxes["band-point"]);
        const Box plot = boxes["plot"];
        // Low on the left: no band, no curve.
        targets.emplace_back("plot", Box{plot.x + plot.width / 20, plot.y + plot.height * 9 / 10, 1, 1});
        targets.emplace_back("knob", boxes["knob"]);

        watchdog.step("JUCE starting");
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        format = std::make_unique<juce::VST3PluginFormat>();
        watchdog.step("making the instance");
        plugin = makeInstance(*format, kRate, kBlock);
        ASSERT_NE(plugin, nullptr);
        // The session's values as a host restoring one sets them; reading the
        // state hands JUCE's pending values to the controller at once.
        for (const auto& [name, value] : threeBands())
        {
            auto* p = param(name);
            ASSERT_NE(p, nullptr) << name;
            p->setValueNotifyingHost(float(value));
        }
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        plugin->prepareToPlay(kRate, kBlock);
        player = std::make_unique<Player>(*plugin);

        watchdog.step("opening the editor");
        editor.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        window.setSize(editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible(*editor);
        window.setWantsKeyboardFocus(true);
        window.addToDesktop(0);
        window.setVisible(true);
        top = nativeWindowOf(window);
        ASSERT_NE(top, Window(0));
        watchdog.step("waiting for the plug-in's window");
        pluginWindow = waitForPluginWindow(display, top);
        ASSERT_NE(pluginWindow, Window(0));
        Window ignored = 0;
        ASSERT_TRUE(XTranslateCoordinates(display, pluginWindow, DefaultRootWindow(display), 0, 0, &ox, &oy,
                                          &ignored));
        ASSERT_TRUE(bandsAre(3)) << "the session's values did not reach the host's view of them";
    }

    void TearDown() override
    {
        watchdog.step("closing down");
        closeEditor();
        window.removeFromDesktop();
        if (player)
            player->stop();
        if (plugin)
            plugin->releaseResources();
        plugin.reset();
        format.reset();
        juce.reset();
        watchdog.step("done");
    }

    void closeEditor()
    {
        if (!editor)
            return;
        window.removeChildComponent(editor.get());
        editor.reset();
    }

    juce::AudioProcessorParameter* param(const std::string& title)
    {
        for (auto* q : plugin->getParameters())
            if (q->getName(128) == juce::String(title))
                return q;
        return nullptr;
    }
    double value(const std::string& title)
    {
        auto* p = param(title);
        return p ? p->getValue() : NAN;
    }
    // JUCE's own value (float) of the band count.
    bool bandsAre(int n)
    {
        return dispatchUntil([&] { return std::abs(value("Bands") - n / 24.0) < 1e-6; });
    }

    Window focus()
    {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        return f;
    }
    // The focus on a window of JUCE's own below its top-level window (its key
    // proxy) or on that window.
    bool hostHasFocus()
    {
        const Window f = focus();
        if (f == top)
            return true;
        std::vector<Window> below;
        descendants(display, top, below);
        return f > PointerRoot && sameClient(f, top) &&
               std::find(below.begin(), below.end(), f) != below.end();
    }
    void giveHostFocus()
    {
        window.grabKeyboardFocus();
        ASSERT_TRUE(dispatchUntil([&] { return hostHasFocus(); })) << "JUCE never took the focus";
    }

    void press(const Box& b)
    {
        XTestFakeMotionEvent(display, -1, ox + b.cx(), oy + b.cy(), 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    void key(KeySym sym, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, 0);
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, 0);
        XSync(display, False);
    }
    // Undo and redo move the history the editor holds a copy of; the copy
    // follows an edit through the plug-in's own channel a little after JUCE
    // sees the edit's values (within 10 ms here), and a press before it
    // arrives asks for a place that does not exist and does nothing. With one
    // entry in the history a press after the move asks for the place the
    // history is at: repeating the key until the band count moves cannot move
    // it twice.
    bool keyUntil(KeySym sym, KeySym modifier, int bands)
    {
        for (int press = 0; press < 20; ++press)
        {
            key(sym, modifier);
            if (dispatchUntil([&] { return std::abs(value("Bands") - bands / 24.0) < 1e-6; },
                              std::chrono::seconds(1)))
                return true;
        }
        return false;
    }
    bool editorHasFocus()
    {
        return dispatchUntil([&] { return focus() == pluginWindow; });
    }

    XvfbDisplay x;
    Display* display = nullptr;
    Watchdog watchdog;
    std::vector<std::pair<const char*, Box>> targets;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<juce::VST3PluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<Player> player;
    HostWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Window top = 0, pluginWindow = 0;
    int ox = 0, oy = 0;
};

TEST_F(JuceHostEditorKeys, AClickGivesTheKeysUnusedOnesReachJuceAndLeavingAfterEscapeGivesThemBack)
{
    for (const auto& [name, box] : targets)
    {
        SCOPED_TRACE(name);
        watchdog.step(name);
        giveHostFocus();
        window.keys.clear();
        press(box);
        ASSERT_TRUE(editorHasFocus()) << "the click did not take the focus";
        // Space is not the editor's: JUCE's window gets it.
        key(XK_space);
        EXPECT_TRUE(dispatchUntil([&] { return window.count(juce::KeyPress::spaceKey) == 1; }))
            << "an unused key did not reach the host";
        key(XK_Escape);
        // Out of the editor and JUCE's window.
        XTestFakeMotionEvent(display, -1, DisplayWidth(display, 0) - 2, DisplayHeight(display, 0) - 2, 0);
        XSync(display, False);
        EXPECT_TRUE(dispatchUntil([&] { return hostHasFocus(); })) << "the focus did not go back to the host";
    }
}

TEST_F(JuceHostEditorKeys, DeleteUndoAndRedoEditTheHostsValuesAndClosingGivesTheFocusBack)
{
    watchdog.step("editing by keys");
    giveHostFocus();
    window.keys.clear();
    press(targets[0].second);
    ASSERT_TRUE(editorHasFocus()) << "the click did not take the focus";
    key(XK_Delete);
    EXPECT_TRUE(bandsAre(2)) << "Delete did not remove the selected band";
    // The band list may close the gap in any order: the clicked band is the one
    // gone. The values reach JUCE one by one.
    const auto near = [&](const char* title, double hz)
    {
        return std::abs(freqOf(value(title)) - hz) < hz * 1e-4;
    };
    EXPECT_TRUE(dispatchUntil(
        [&]
        {
            return (near("B1 Freq", 1000.0) && near("B2 Freq", 10000.0)) ||
                   (near("B1 Freq", 10000.0) && near("B2 Freq", 1000.0));
        }))
        << "not the clicked band went";
    EXPECT_TRUE(keyUntil(XK_z, XK_Control_L, 3)) << "Ctrl+Z did not undo the removal";
    EXPECT_TRUE(dispatchUntil([&] { return near("B1 Freq", 100.0); })) << "the band came back elsewhere";
    EXPECT_TRUE(keyUntil(XK_y, XK_Control_L, 2)) << "Ctrl+Y did not redo the removal";
    EXPECT_TRUE(window.keys.empty()) << "keys the editor used went on to the host";

    watchdog.step("closing the editor");
    closeEditor();
    EXPECT_TRUE(dispatchUntil([&] { return hostHasFocus(); }))
        << "closing the editor left the focus on no host window";
}

} // namespace
