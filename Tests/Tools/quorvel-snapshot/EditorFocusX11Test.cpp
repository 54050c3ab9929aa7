// The keyboard after a click, in a host that keeps the X focus on a window of
// its own beside the plug-in's (a key proxy) and hands no keys to the view:
// the product bundle's composed editor in the test host under Xvfb, driven by
// real X11 input (XTest). A click on the plot, a band point, a knob or a
// read-out gives the editor the keys; Delete, Ctrl+Z and Ctrl+Y then edit,
// keys the editor does not use reach the host's window, and the focus goes
// back to the proxy when the pointer leaves after Escape or when the editor
// closes. Where a view lies is asked of the headless editor of the same size.
#include "EditorX11Fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

constexpr const char* kPlot = "ui.main-window.curve.plot.curve-editor";
constexpr const char* kInKnob = "ui.main-window.meters.knobs.in-gain.knob-base";
constexpr const char* kInReadout = "ui.main-window.meters.knobs.in-gain.readout";

Params threeBands()
{
    Params p = {{"Bands", 3.0 / 24.0}};
    const std::pair<double, double> bands[] = {{100.0, 6.0}, {1000.0, 6.0}, {10000.0, 6.0}};
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string b = "B" + std::to_string(i + 1) + " ";
        p.emplace_back(b + "Type", 1.0 / 11.0);
        p.emplace_back(b + "Freq", normOfFreq(bands[i].first));
        p.emplace_back(b + "Gain", normOfDb(bands[i].second));
    }
    return p;
}

class EditorFocusTest : public EditorX11Test
{
protected:
    void SetUp() override
    {
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        options.hostParameters = threeBands();
        openHarness(options);
        if (stopped())
            return;
        double x = 0, y = 0;
        ASSERT_TRUE(harness.bandPoint(0, x, y));
        targets.emplace_back("band point", Box{int(std::lround(x)) - 1, int(std::lround(y)) - 1, 3, 3});
        Box plot, knob, readout;
        ASSERT_TRUE(boxOf(harness, kPlot, plot));
        ASSERT_TRUE(boxOf(harness, kInKnob, knob));
        ASSERT_TRUE(boxOf(harness, kInReadout, readout));
        // Low on the left: no band, no curve.
        targets.emplace_back("plot", Box{plot.x + plot.width / 20, plot.y + plot.height * 9 / 10, 1, 1});
        targets.emplace_back("knob", knob);
        targets.emplace_back("read-out", readout);
        openInHost(threeBands(), 1000, 700);
        if (stopped())
            return;
        ASSERT_NEAR(normalized("Bands"), 3.0 / 24.0, 1e-9);
        proxy = XCreateSimpleWindow(display, DefaultRootWindow(display), 1010, 750, 4, 4, 0, 0, 0);
        XSelectInput(display, proxy, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, proxy);
        focusProxy();
    }
    void TearDown() override
    {
        if (proxy)
            XDestroyWindow(display, proxy);
        proxy = 0;
    }

    void focusProxy()
    {
        XSetInputFocus(display, proxy, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    Window focus()
    {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        return f;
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
        withKey(modifier, true);
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        withKey(modifier, false);
        XSync(display, False);
    }
    // Key presses that reached the proxy since the last call.
    int keysAtProxy()
    {
        XSync(display, False);
        int n = 0;
        XEvent e;
        while (XCheckWindowEvent(display, proxy, KeyPressMask | KeyReleaseMask, &e))
            n += e.type == KeyPress;
        return n;
    }
    bool bandsAre(int n)
    {
        return settleUntil([&] { return std::abs(normalized("Bands") - n / 24.0) < 1e-9; });
    }

    std::vector<std::pair<const char*, Box>> targets;
    Window proxy = 0;
};

TEST_F(EditorFocusTest, AClickAnywhereGivesTheKeysAndLeavingAfterEscapeGivesThemBack)
{
    for (const auto& [name, box] : targets)
    {
        SCOPED_TRACE(name);
        focusProxy();
        (void)keysAtProxy();
        press(box);
        ASSERT_TRUE(settleUntil([&] { return focus() == editor; })) << "the click did not take the focus";
        // Space is not the editor's: it reaches the host's window.
        (void)passedKeys();
        key(XK_space);
        int passed = 0;
        EXPECT_TRUE(settleUntil(
            [&]
            {
                passed += passedKeys();
                return passed == 1;
            }))
            << "an unused key did not reach the host";
        EXPECT_EQ(keysAtProxy(), 0);
        key(XK_Escape);
        // Out of the editor and the host's window.
        XTestFakeMotionEvent(display, -1, 1005, 720, 0);
        XSync(display, False);
        EXPECT_TRUE(settleUntil([&] { return focus() == proxy; })) << "the focus did not go back to the host";
    }
}

TEST_F(EditorFocusTest, DeleteUndoAndRedoWorkAfterAClickOnABandAndClosingGivesTheFocusBack)
{
    press(targets[0].second);
    ASSERT_TRUE(settleUntil([&] { return focus() == editor; })) << "the click did not take the focus";
    (void)passedKeys();
    key(XK_Delete);
    EXPECT_TRUE(bandsAre(2)) << "Delete did not remove the selected band";
    // The band list may close the gap in any order: the clicked band is the one gone.
    std::vector<double> left = {freqOf(normalized("B1 Freq")), freqOf(normalized("B2 Freq"))};
    std::sort(left.begin(), left.end());
    EXPECT_NEAR(left[0], 1000.0, 0.01) << "not the clicked band went";
    EXPECT_NEAR(left[1], 10000.0, 0.01) << "not the clicked band went";
    key(XK_z, XK_Control_L);
    EXPECT_TRUE(bandsAre(3)) << "Ctrl+Z did not undo the removal";
    EXPECT_NEAR(freqOf(normalized("B1 Freq")), 100.0, 0.01);
    key(XK_y, XK_Control_L);
    EXPECT_TRUE(bandsAre(2)) << "Ctrl+Y did not redo the removal";
    EXPECT_EQ(keysAtProxy(), 0);
    EXPECT_EQ(passedKeys(), 0) << "keys the editor used went on to the host";

    host.closeEditor();
    XSync(display, False);
    EXPECT_EQ(focus(), proxy) << "closing the editor left the focus on no host window";
}

} // namespace
