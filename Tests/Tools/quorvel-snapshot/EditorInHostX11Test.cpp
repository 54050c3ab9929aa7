// The product bundle's composed editor as a user meets it in a host: loaded
// through VST3 in the test host under Xvfb and driven by real X11 input
// (XTest). The wheel turns a knob, keys the editor does not use come back to
// the host, Escape closes a popup, Ctrl+Z and Ctrl+Y undo and redo, typing into
// a read-out (with a correction) sets the value, and the size stays within its
// limits. Each value is checked where the host reads it (the controller and its
// component handler) and where the audio hears it. Where the editor draws a
// control is asked of the headless editor of the same size and scale.
#include "CEditorHarness.h"

#include "X11EditorHost.h"

#include "UI/Views/CView.h"

#include "Audio/VST/VSTKeyCodes.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

constexpr const char* kInKnob = "ui.main-window.meters.knobs.in-gain.knob-base";
constexpr const char* kInReadout = "ui.main-window.meters.knobs.in-gain.readout";
constexpr const char* kScaleButton = "ui.main-window.header.tools-room.scale.button";

std::string text(const String128 s)
{
    std::string out;
    for (int i = 0; i < 128 && s[i]; ++i)
        out += char(s[i]);
    return out;
}

// Where the headless editor draws a view: its rectangle in the window, whole
// pixels (backing scale 1).
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int cx() const { return x + width / 2; }
    int cy() const { return y + height / 2; }
};

bool boxOf(zun::snapshot::CEditorHarness& harness, const char* path, Box& box)
{
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
    if (!view || view->lastTotalArea().isEmpty())
        return false;
    const zun::CAreaRect& a = view->lastTotalArea();
    box =
        Box{int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(a.width)), int(std::floor(a.height))};
    return true;
}

// The level of a sine through the processor against its input at that
// frequency, in dB, after blocks to settle.
double levelChangeDb(IAudioProcessor* processor, double freq)
{
    Buffers<float> in(2, kBlock), out(2, kBlock);
    const double w = 2.0 * std::numbers::pi * freq / kRate;
    const int settle = int(0.3 * kRate) / kBlock;
    const int64_t measured = std::llround(40 * kRate / freq);
    double inC = 0, inS = 0, outC = 0, outS = 0;
    int64_t n = 0;
    for (int b = 0; n < int64_t(settle) * kBlock + measured; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            for (auto& channel : in.samples)
                channel[size_t(i)] = float(0.25 * std::sin(w * double(int64_t(b) * kBlock + i)));
        StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock);
        if (processor->process(block.data) != kResultOk)
            return NAN;
        for (int i = 0; i < kBlock; ++i, ++n)
        {
            const int64_t k = n - int64_t(settle) * kBlock;
            if (k < 0 || k >= measured)
                continue;
            const double c = std::cos(w * double(n)), s = std::sin(w * double(n));
            inC += in.samples[0][size_t(i)] * c;
            inS += in.samples[0][size_t(i)] * s;
            outC += out.samples[0][size_t(i)] * c;
            outS += out.samples[0][size_t(i)] * s;
        }
    }
    return 20.0 * std::log10(std::hypot(outC, outS) / std::hypot(inC, inS));
}

// The host, the bundle's instance with a component handler, and the editor
// open in the host's window, with XTest's hands.
class EditorInHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.skipReason().empty())
            GTEST_SKIP() << host.skipReason();
        display = host.display();
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the server has no XTest";
        // The harness first: its settings folder is the one the bundle finds.
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        ASSERT_EQ(harness.open(options), "");
        for (const char* path : {kInKnob, kInReadout, kScaleButton})
            ASSERT_TRUE(boxOf(harness, path, boxes[path])) << path;

        ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
        ASSERT_EQ(host.controller->setComponentHandler(&handler), kResultOk);
        for (int32 i = 0; i < host.controller->getParameterCount(); ++i)
        {
            ParameterInfo p{};
            if (host.controller->getParameterInfo(i, p) == kResultOk)
                ids[text(p.title)] = p.id;
        }
        ASSERT_TRUE(ids.count("Input"));
        ASSERT_TRUE(host.startProcessing(kRate, kBlock));
        parent = host.makeParent(1000, 700);
        // Keys the editor passes back arrive here.
        XSelectInput(display, parent, KeyPressMask | KeyReleaseMask);
        ASSERT_TRUE(host.openEditor());
        ASSERT_TRUE(host.waitForChildren(1)) << "no editor window";
        editor = childWindows(display, parent)[0];
        settle(20);
        Window ignored = 0;
        ASSERT_TRUE(
            XTranslateCoordinates(display, editor, DefaultRootWindow(display), 0, 0, &ox, &oy, &ignored));
    }

    // Turns of the host's loop, each with a short pause; a host's blocks go on.
    void settle(int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            host.pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    void moveTo(const Box& b)
    {
        XTestFakeMotionEvent(display, -1, ox + b.cx(), oy + b.cy(), 0);
        settle(5);
    }
    void click(const Box& b, int times = 1)
    {
        moveTo(b);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeButtonEvent(display, 1, True, 0);
            settle(1);
            XTestFakeButtonEvent(display, 1, False, 0);
            settle(1);
        }
        settle(5);
    }
    // Wheel notches: up for n > 0 (button 4), down for n < 0 (button 5).
    void wheel(int n)
    {
        const unsigned button = n > 0 ? 4 : 5;
        for (int i = 0; i < std::abs(n); ++i)
        {
            XTestFakeButtonEvent(display, button, True, 0);
            XTestFakeButtonEvent(display, button, False, 0);
            settle(3);
        }
        settle(5);
    }
    void tap(KeySym sym, bool ctrl = false)
    {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        if (ctrl)
            XTestFakeKeyEvent(display, control, True, 0);
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        if (ctrl)
            XTestFakeKeyEvent(display, control, False, 0);
        settle(5);
    }
    // Presses of other keys than Control the editor passed back to the host's
    // window since the last call (Control alone is no key of the editor's).
    int passedKeys()
    {
        XSync(display, False);
        int n = 0;
        XEvent e;
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        while (XCheckTypedWindowEvent(display, parent, KeyPress, &e))
            n += e.xkey.send_event && e.xkey.keycode != control ? 1 : 0;
        while (XCheckTypedWindowEvent(display, parent, KeyRelease, &e))
        {
        }
        return n;
    }
    double normalized(const char* title) { return host.controller->getParamNormalized(ids[title]); }
    // The host's text for a value, read as a number ("6.0 dB" -> 6).
    double plainOf(const char* title, double value)
    {
        String128 t{};
        if (host.controller->getParamStringByValue(ids[title], value, t) != kResultOk)
            return NAN;
        return std::atof(text(t).c_str());
    }
    // The last value the host was told in a perform, and whether every perform
    // came inside a begin/end pair.
    bool lastPerformed(const char* title, double& value, int& performs)
    {
        bool open = false, ordered = true;
        performs = 0;
        const std::string tag = std::to_string(ids[title]);
        for (const std::string& call : handler.calls)
        {
            const size_t a = call.find(' ');
            const size_t b = call.find(' ', a + 1);
            const std::string verb = call.substr(0, a);
            if (call.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1) != tag)
                continue;
            if (verb == "begin")
                open = true;
            else if (verb == "end")
                ordered = ordered && open, open = false;
            else if (verb == "perform")
            {
                ++performs;
                ordered = ordered && open;
                value = std::stod(call.substr(b + 1));
            }
        }
        return ordered && !open;
    }
    // Shown windows under the root.
    size_t shownTopWindows()
    {
        size_t n = 0;
        for (const Window w : childWindows(display, DefaultRootWindow(display)))
        {
            XWindowAttributes a{};
            n += XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable ? 1 : 0;
        }
        return n;
    }

    X11EditorHost host;
    zun::snapshot::CEditorHarness harness;
    ComponentHandler handler;
    std::map<std::string, ParamID> ids;
    std::map<std::string, Box> boxes;
    Display* display = nullptr;
    Window parent = 0, editor = 0;
    int ox = 0, oy = 0;
};

TEST_F(EditorInHostTest, WheelOnAKnobReachesTheHostAndTheAudio)
{
    const double start = normalized("Input");
    EXPECT_NEAR(plainOf("Input", start), 0.0, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 0.0, 0.05);

    moveTo(boxes[kInKnob]);
    // Two notches up, short of the top, so that no step is cut at the end.
    std::vector<double> steps = {start};
    for (int notch = 0; notch < 2; ++notch)
    {
        wheel(1);
        steps.push_back(normalized("Input"));
    }
    double up = -1.0;
    int performs = 0;
    EXPECT_TRUE(lastPerformed("Input", up, performs)) << "a perform outside begin/end";
    ASSERT_GE(performs, 1) << "the wheel did not reach the knob";
    EXPECT_NEAR(steps.back(), up, 1e-6) << "the controller holds another value than the host was told";
    // Every notch one equal step up.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i] - steps[i - 1], steps[1] - steps[0], 1e-6) << "notch " << i;
    EXPECT_GT(steps[1], start);
    const double db = plainOf("Input", up);
    EXPECT_GT(db, 0.0);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), db, 0.05)
        << "the audio does not follow " << db << " dB";

    // As many notches down come back to where it started.
    wheel(-2);
    double down = -1.0;
    EXPECT_TRUE(lastPerformed("Input", down, performs));
    EXPECT_NEAR(down, start, 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 0.0, 0.05);

    // A host that also passes the wheel on through the view: the server's own
    // turn already moved the knob, the host's copy adds nothing.
    handler.calls.clear();
    wheel(1);
    const double once = normalized("Input");
    EXPECT_EQ(host.view->onWheel(1.0f), kResultTrue);
    settle(5);
    EXPECT_NEAR(normalized("Input"), once, 1e-9) << "the host's copy of a wheel turn was taken as well";
}

TEST_F(EditorInHostTest, KeysTheEditorDoesNotUseGoBackToTheHost)
{
    // Nothing focused: space (a host's play key) and Ctrl+S come back.
    moveTo(boxes[kInKnob]);
    (void)passedKeys();
    tap(XK_space);
    tap(XK_s, true);
    EXPECT_EQ(passedKeys(), 2) << "a key the editor does not use stayed in it";

    // A read-out holds the key focus after a click; it types nothing, so these
    // keys still come back.
    click(boxes[kInReadout]);
    (void)passedKeys();
    tap(XK_space);
    tap(XK_s, true);
    EXPECT_EQ(passedKeys(), 2) << "a focused read-out kept keys it does not use";

    // Keys the host hands over through the view.
    EXPECT_EQ(host.view->onKeyDown(' ', 0, 0), kResultFalse);
    EXPECT_EQ(host.view->onKeyUp(' ', 0, 0), kResultFalse);
    EXPECT_EQ(host.view->onKeyDown('s', 0, vstkeys::kCommandKey), kResultFalse);
    // Escape with no popup open is not the editor's either.
    EXPECT_EQ(host.view->onKeyDown(0, vstkeys::kEscape, 0), kResultFalse);
}

TEST_F(EditorInHostTest, EscapeClosesTheOpenPopup)
{
    const size_t before = shownTopWindows();
    click(boxes[kScaleButton]);
    settle(20);
    ASSERT_EQ(shownTopWindows(), before + 1) << "the drop-down did not open";
    (void)passedKeys();
    tap(XK_Escape);
    settle(20);
    EXPECT_EQ(shownTopWindows(), before) << "Escape left the drop-down open";
    EXPECT_EQ(passedKeys(), 0) << "the Escape that closed the popup went on to the host";
}

TEST_F(EditorInHostTest, CtrlZAndCtrlYUndoAndRedoAWheelEdit)
{
    const double start = normalized("Input");
    moveTo(boxes[kInKnob]);
    wheel(2);
    const double edited = normalized("Input");
    ASSERT_GT(edited, start);
    // Past the history's grouping of quick edits.
    settle(100);
    (void)passedKeys();
    tap(XK_z, true);
    settle(20);
    EXPECT_NEAR(normalized("Input"), start, 1e-6) << "Ctrl+Z did not undo the wheel's edit";
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), plainOf("Input", start), 0.05);
    tap(XK_y, true);
    settle(20);
    EXPECT_NEAR(normalized("Input"), edited, 1e-6) << "Ctrl+Y did not redo it";
    EXPECT_EQ(passedKeys(), 0) << "undo and redo went on to the host as well";
}

TEST_F(EditorInHostTest, TypingIntoAReadOutSetsTheValue)
{
    const Box field = boxes[kInReadout];
    click(field, 2);
    settle(20);
    (void)passedKeys();
    tap(XK_7);
    tap(XK_BackSpace);
    tap(XK_6);
    tap(XK_Return);
    settle(20);
    EXPECT_EQ(passedKeys(), 0) << "keys typed into the field went on to the host";
    EXPECT_NEAR(plainOf("Input", normalized("Input")), 6.0, 0.05);
    double last = -1.0;
    int performs = 0;
    EXPECT_TRUE(lastPerformed("Input", last, performs));
    EXPECT_GE(performs, 1);
    EXPECT_NEAR(last, normalized("Input"), 1e-6);
    EXPECT_NEAR(levelChangeDb(host.processor, 1000.0), 6.0, 0.05);
}

struct SizeCase
{
    const char* name;
    int width, height;         // asked
    int wantWidth, wantHeight; // held (scale 1)
};

class EditorSizeTest : public EditorInHostTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(EditorSizeTest, TheHostsSizeIsHeldWithinTheLimits)
{
    const SizeCase& c = GetParam();
    ViewRect asked(0, 0, c.width, c.height);
    ASSERT_EQ(host.view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.getWidth(), c.wantWidth);
    EXPECT_EQ(asked.getHeight(), c.wantHeight);

    // A host that sets a size without asking: the editor draws the held size,
    // says so, and keeps its window to it.
    ViewRect set(0, 0, c.width, c.height);
    ASSERT_EQ(host.view->onSize(&set), kResultTrue);
    settle(30);
    ViewRect now;
    ASSERT_EQ(host.view->getSize(&now), kResultTrue);
    EXPECT_EQ(now.getWidth(), c.wantWidth);
    EXPECT_EQ(now.getHeight(), c.wantHeight);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &a));
    EXPECT_EQ(a.width, c.wantWidth);
    EXPECT_EQ(a.height, c.wantHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorSizeTest,
                         testing::Values(SizeCase{"TooSmall", 1, 1, 720, 405},
                                         SizeCase{"Within", 1200, 700, 1200, 700},
                                         SizeCase{"TooLarge", 3400, 2100, 2560, 1600},
                                         SizeCase{"Huge", 16384, 16384, 2560, 1600},
                                         SizeCase{"WideButShort", 3000, 200, 2560, 405}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

} // namespace
