// What the tests of the product bundle's composed editor under Xvfb share: the
// test host with the bundle's instance and a component handler, the editor open
// in the host's window, XTest's hands, and the audio's level at a frequency.
// Where a view lies is asked of the headless editor of the same size and scale.
#pragma once

#include "CEditorHarness.h"

#include "X11EditorHost.h"

#include "Support/NoChooserDesktop.h"

#include "Core/Objects/CObject.h"
#include "UI/Views/CView.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace editor_x11
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

inline std::string text(const Steinberg::Vst::String128 s)
{
    std::string out;
    for (int i = 0; i < 128 && s[i]; ++i)
        out += char(s[i]);
    return out;
}

// A stereo sine through the processor: blocks to settle, then the output's
// level against the input's at that frequency, in dB (quadrature correlation
// over whole periods). With blocksOnly, only that many blocks run (a host's
// blocks going on) and the result means nothing.
inline double levelChangeDb(Steinberg::Vst::IAudioProcessor* processor, double freq, int blocksOnly = 0)
{
    vst_test::Buffers<float> in(2, kBlock), out(2, kBlock);
    const double w = 2.0 * std::numbers::pi * freq / kRate;
    const int settleBlocks = blocksOnly > 0 ? blocksOnly : int(0.3 * kRate) / kBlock;
    const int periods = std::max(40, int(std::ceil(0.1 * freq)));
    const int64_t measured = blocksOnly > 0 ? 0 : int64_t(std::llround(periods * kRate / freq));
    double inC = 0, inS = 0, outC = 0, outS = 0;
    int64_t n = 0;
    for (int b = 0; n < int64_t(settleBlocks) * kBlock + measured; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            for (auto& channel : in.samples)
                channel[size_t(i)] = float(0.25 * std::sin(w * double(int64_t(b) * kBlock + i)));
        vst_test::StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock);
        if (processor->process(block.data) != Steinberg::kResultOk)
            return NAN;
        for (int i = 0; i < kBlock; ++i, ++n)
        {
            const int64_t k = n - int64_t(settleBlocks) * kBlock;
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

// The band parameters' host scales: frequency 10 Hz to 30 kHz logarithmic,
// gain -30 to +30 dB (dB-linear).
inline double freqOf(double normalized)
{
    return 10.0 * std::pow(3000.0, normalized);
}
inline double normOfFreq(double hz)
{
    return std::log(hz / 10.0) / std::log(3000.0);
}
inline double dbOf(double normalized)
{
    return -30.0 + 60.0 * normalized;
}
inline double normOfDb(double db)
{
    return (db + 30.0) / 60.0;
}

struct Edits
{
    int begins = 0;
    int performs = 0;
    int ends = 0;
    double last = -1.0;
};

// What the handler recorded for a parameter, in order; false when a perform
// came outside a begin/end pair.
inline bool editsOf(const std::vector<std::string>& calls, Steinberg::Vst::ParamID id, Edits& e)
{
    bool open = false, ordered = true;
    const std::string tag = " " + std::to_string(id);
    for (const std::string& call : calls)
    {
        const size_t space = call.find(' ');
        const std::string verb = call.substr(0, space);
        const std::string rest = call.substr(space);
        if (rest.rfind(tag, 0) != 0 || (rest.size() > tag.size() && rest[tag.size()] != ' '))
            continue;
        if (verb == "begin")
            ++e.begins, open = true;
        else if (verb == "end")
            ++e.ends, ordered = ordered && open, open = false;
        else if (verb == "perform")
        {
            ++e.performs;
            ordered = ordered && open;
            e.last = std::stod(rest.substr(tag.size()));
        }
    }
    return ordered && !open;
}

// A rectangle in whole pixels (backing scale 1).
struct Box
{
    int x = 0, y = 0, width = 0, height = 0;
    int cx() const { return x + width / 2; }
    int cy() const { return y + height / 2; }
};

inline Box boxOfView(const zun::CView& view)
{
    const zun::CAreaRect& a = view.lastTotalArea();
    return Box{int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(a.width)),
               int(std::floor(a.height))};
}

// The first view named name below object that is laid out (shown), depth first.
inline zun::CView* shownViewNamed(zun::CObject* object, const std::string& name)
{
    if (!object)
        return nullptr;
    for (int i = 0; i < object->childCount(); ++i)
    {
        zun::CObject* child = object->child(i);
        auto* view = dynamic_cast<zun::CView*>(child);
        if (view && name == child->getName().c_str() && !view->lastTotalArea().isEmpty())
            return view;
        if (zun::CView* below = shownViewNamed(child, name))
            return below;
    }
    return nullptr;
}

// Where the headless editor draws the view at path; false when it is not shown.
inline bool boxOf(zun::snapshot::CEditorHarness& harness, const char* path, Box& box)
{
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
    if (!view || view->lastTotalArea().isEmpty())
        return false;
    box = boxOfView(*view);
    return true;
}

// The rows of a list in a window's region: bands of rows that hold text, top
// first, as the centre of each band from the region's top.
inline std::vector<int> textRows(Display* display, Window w, Box at)
{
    std::vector<int> rows;
    // Within the window: a region past its edge is no request the server takes.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a))
        return rows;
    at.x = std::max(at.x, 0);
    at.y = std::max(at.y, 0);
    at.width = std::min(at.width, a.width - at.x);
    at.height = std::min(at.height, a.height - at.y);
    if (at.width <= 6 || at.height <= 0)
        return rows;
    XImage* image =
        XGetImage(display, w, at.x, at.y, unsigned(at.width), unsigned(at.height), AllPlanes, ZPixmap);
    if (!image)
        return rows;
    std::vector<bool> inked(size_t(at.height), false);
    for (int y = 0; y < at.height; ++y)
    {
        const unsigned long ground = XGetPixel(image, at.width - 3, y) & 0xFFFFFFu;
        for (int x = 3; x < at.width - 3 && !inked[size_t(y)]; ++x)
        {
            const unsigned long c = XGetPixel(image, x, y) & 0xFFFFFFu;
            int d = 0;
            for (int shift : {0, 8, 16})
                d += std::abs(int((c >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
            inked[size_t(y)] = d > 150;
        }
    }
    XDestroyImage(image);
    for (int y = 0; y < at.height;)
    {
        if (!inked[size_t(y)])
        {
            ++y;
            continue;
        }
        int end = y;
        while (end < at.height && inked[size_t(end)])
            ++end;
        rows.push_back((y + end) / 2);
        y = end;
    }
    return rows;
}

// Parameters by title with normalised values, as a host restoring a session
// sets them.
using Params = std::vector<std::pair<std::string, double>>;

class EditorX11Test : public testing::Test
{
protected:
    // screen: the private server's, as Xvfb takes it (WxHxDEPTH).
    explicit EditorX11Test(const char* screen = "1024x768x24")
        : host(screen)
    {
    }

    // Skips without a server or XTest; then the headless editor, first, as its
    // settings folder is the one the bundle finds. The caller returns when the
    // test is skipped or failed.
    void openHarness(const zun::snapshot::CEditorOptions& options)
    {
        if (!host.skipReason().empty())
            GTEST_SKIP() << host.skipReason();
        display = host.display();
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the server has no XTest";
        ASSERT_EQ(harness.open(options), "");
    }
    bool stopped() const { return IsSkipped() || HasFatalFailure(); }

    // The bundle's instance with the handler and these values, processing; the
    // host's window of that size at (x, y) on the root with the editor open in
    // it. Keys the editor passes back arrive at the host's window.
    void openInHost(const Params& start, int width, int height, int x = 0, int y = 0)
    {
        ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
        ASSERT_EQ(host.controller->setComponentHandler(&handler), Steinberg::kResultOk);
        for (Steinberg::int32 i = 0; i < host.controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo p{};
            if (host.controller->getParameterInfo(i, p) == Steinberg::kResultOk)
                ids[text(p.title)] = p.id;
        }
        for (const auto& [name, value] : start)
        {
            ASSERT_TRUE(ids.count(name)) << name;
            ASSERT_EQ(host.controller->setParamNormalized(ids[name], value), Steinberg::kResultOk) << name;
        }
        ASSERT_TRUE(host.startProcessing(kRate, kBlock));
        parent = host.makeParent(width, height, x, y);
        XSelectInput(display, parent, KeyPressMask | KeyReleaseMask);
        ASSERT_TRUE(host.openEditor());
        ASSERT_TRUE(host.waitForChildren(1)) << "no editor window";
        editor = vst_test::childWindows(display, parent)[0];
        settle(20);
        Window ignored = 0;
        ASSERT_TRUE(
            XTranslateCoordinates(display, editor, DefaultRootWindow(display), 0, 0, &ox, &oy, &ignored));
        handler.calls.clear();
    }

    // Turns of the host's loop, each with a short pause.
    void settle(int rounds)
    {
        for (int round = 0; round < rounds; ++round)
        {
            host.pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    void moveToRoot(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        settle(5);
    }
    void moveTo(const Box& b) { moveToRoot(ox + b.cx(), oy + b.cy()); }
    void clickRoot(int x, int y, int times = 1)
    {
        moveToRoot(x, y);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeButtonEvent(display, 1, True, 0);
            settle(2);
            XTestFakeButtonEvent(display, 1, False, 0);
            settle(1);
        }
        settle(10);
    }
    void click(const Box& b, int times = 1) { clickRoot(ox + b.cx(), oy + b.cy(), times); }
    // Wheel notches where the pointer is: up for n > 0 (button 4), down for
    // n < 0 (button 5).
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
    void withKey(KeySym modifier, bool down)
    {
        if (modifier != NoSymbol)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), down ? True : False, 0);
    }
    void tap(KeySym sym, KeySym modifier = NoSymbol)
    {
        withKey(modifier, true);
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        withKey(modifier, false);
        settle(10);
    }
    // Each character as the key that makes it (letters, digits, '/', '.', ' ',
    // '-' and '_', which temporary folders' names hold).
    void typeText(const std::string& text)
    {
        for (const char c : text)
        {
            KeySym sym = NoSymbol;
            if (c == '/')
                sym = XK_slash;
            else if (c == '.')
                sym = XK_period;
            else if (c == ' ')
                sym = XK_space;
            else if (c == '-' || c == '_')
                sym = XK_minus;
            else
                sym = XStringToKeysym(std::string(1, char(std::tolower(c))).c_str());
            ASSERT_NE(sym, KeySym(NoSymbol)) << c;
            withKey(XK_Shift_L, std::isupper(static_cast<unsigned char>(c)) != 0 || c == '_');
            const KeyCode code = XKeysymToKeycode(display, sym);
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 0);
            withKey(XK_Shift_L, false);
            settle(2);
        }
        settle(5);
    }

    // Presses of other keys than modifiers the editor passed back to the
    // host's window since the last call.
    int passedKeys()
    {
        XSync(display, False);
        int n = 0;
        XEvent e;
        while (XCheckTypedWindowEvent(display, parent, KeyPress, &e))
        {
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            const bool modifier = sym == XK_Shift_L || sym == XK_Control_L;
            n += e.xkey.send_event && !modifier ? 1 : 0;
        }
        while (XCheckTypedWindowEvent(display, parent, KeyRelease, &e))
        {
        }
        return n;
    }
    double normalized(const std::string& title) { return host.controller->getParamNormalized(ids[title]); }
    // The host's text for a value, read as a number ("6.0 dB" -> 6).
    double plainOf(const std::string& title, double value)
    {
        Steinberg::Vst::String128 t{};
        if (host.controller->getParamStringByValue(ids[title], value, t) != Steinberg::kResultOk)
            return NAN;
        return std::atof(text(t).c_str());
    }
    // Shown windows under the root, bottom first.
    std::vector<Window> shownTopWindows()
    {
        std::vector<Window> out;
        for (const Window w : vst_test::childWindows(display, DefaultRootWindow(display)))
        {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable)
                out.push_back(w);
        }
        return out;
    }
    // Where a window lies on the root.
    Box placeOf(Window w)
    {
        XWindowAttributes a{};
        Window ignored = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(display, w, &a) ||
            !XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &ignored))
            return Box{};
        return Box{x, y, a.width, a.height};
    }

    // The root view of the last popup the headless editor shows, or null.
    zun::CObject* lastPopupRoot()
    {
        const std::vector<zun::snapshot::CImage> images = harness.capture();
        if (images.size() < 2)
            return nullptr;
        return harness.uiRoot()->findObject(images.back().name.c_str());
    }
    // Turns until the condition holds; the deadline only stops a test whose
    // event never comes, loaded machine or not.
    bool settleUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + untilSeconds;
        while (std::chrono::steady_clock::now() < deadline)
        {
            host.pumpOnce();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Shown top windows that baseWindows does not hold, bottom first.
    std::vector<Window> popups()
    {
        std::vector<Window> out;
        for (const Window w : shownTopWindows())
            if (std::find(baseWindows.begin(), baseWindows.end(), w) == baseWindows.end())
                out.push_back(w);
        return out;
    }
    bool waitForPopups(size_t count)
    {
        return settleUntil([&] { return popups().size() == count; });
    }

    // Before the host: an edit the editor leaves open is ended when the host
    // closes it, and the handler hears that end.
    vst_test::ComponentHandler handler;
    vst_test::X11EditorHost host;
    zun::snapshot::CEditorHarness harness;
    std::map<std::string, Steinberg::Vst::ParamID> ids;
    Display* display = nullptr;
    Window parent = 0, editor = 0;
    int ox = 0, oy = 0;
    // The top windows shown before any popup: the host's own.
    std::vector<Window> baseWindows;
    // settleUntil's bound.
    std::chrono::seconds untilSeconds{60};
};

} // namespace editor_x11
