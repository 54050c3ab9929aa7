// The editor's popups as a user meets them in a host: the product bundle's
// composed editor loaded through VST3 in the test host under Xvfb and driven by
// real X11 input (XTest). A dialog's toggle is lit exactly while its dialog is
// open, whichever way the dialog closes; a popup stacks only on the popup that
// opened it, and any other opens in its place; a scale chosen in the editor's
// own menu reaches the host as a resize at once and is drawn at that scale.
// Lit or not is read from the pixels the server holds; where a view lies is
// asked of the headless editor of the same size and scale.
#include "EditorX11Fixture.h"

#include "Core/Objects/CObject.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Controls/Values/CSimpleSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

// The sliders and scroll bars shown below object, depth first.
void collectWheeled(zun::CObject* object, std::vector<zun::CView*>& out)
{
    for (int i = 0; object && i < object->childCount(); ++i)
    {
        zun::CObject* child = object->child(i);
        auto* view = dynamic_cast<zun::CView*>(child);
        if (view && !view->lastTotalArea().isEmpty() &&
            (dynamic_cast<zun::CSimpleSlider*>(child) || dynamic_cast<zun::CScrollerBar*>(child)))
            out.push_back(view);
        collectWheeled(child, out);
    }
}

// A window's pixels as the server holds them, 0xRRGGBB.
struct Pixels
{
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool grab(Display* display, Window window, int x, int y, int width, int height, Pixels& out)
{
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out.rgb[size_t(j) * size_t(width) + size_t(i)] = uint32_t(XGetPixel(image, i, j)) & 0xFFFFFFu;
    XDestroyImage(image);
    return true;
}

// Mean difference of the channels, 0-255.
double meanDifference(const Pixels& a, const Pixels& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return 255.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        for (int shift : {0, 8, 16})
            sum += std::abs(int((a.rgb[i] >> shift) & 0xFF) - int((b.rgb[i] >> shift) & 0xFF));
    return sum / (3.0 * double(a.rgb.size()));
}

// The toggles of the editor's dialogs, by the name of their view.
struct Toggle
{
    const char* title;
    const char* view;
};
// In an order where no toggle is covered by the next one's dialog (the colour
// editor spans the curve area's Routing button), so its pixels can be read.
constexpr Toggle kToggles[] = {
    {"C", "colours-open"},       {"P", "presets-open"},         {"S", "settings-open"},
    {"Routing", "routing-open"}, {"Analyser", "analyser-open"},
};

class EditorPopupsTest : public EditorX11Test
{
protected:
    // Room for the editor at 125 %.
    EditorPopupsTest()
        : EditorX11Test("1600x1000x24")
    {
    }

    void SetUp() override
    {
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        openHarness(options);
        if (stopped())
            return;
        zun::CObject* main = harness.uiRoot()->findObject("ui.main-window");
        for (const Toggle& t : kToggles)
        {
            zun::CView* view = shownViewNamed(main, t.view);
            ASSERT_NE(view, nullptr) << t.view;
            boxes[t.view] = boxOfView(*view);
        }
        for (const char* path : {"ui.main-window.status", "ui.main-window.header.tools-room.scale.button"})
        {
            auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
            ASSERT_TRUE(view && !view->lastTotalArea().isEmpty()) << path;
            boxes[path] = boxOfView(*view);
        }
        // The close button and the settings' scale drop-down sit in their
        // dialogs: their place in the dialog's window.
        for (const Toggle& t : kToggles)
        {
            ASSERT_TRUE(harness.viewCentre(shownViewNamed(main, t.view)->getFullName().c_str(), cx, cy));
            harness.injector().move(cx, cy);
            harness.injector().click(0);
            harness.tick(10);
            zun::CObject* popup = lastPopupRoot();
            ASSERT_NE(popup, nullptr) << t.view << " opened no dialog in the headless editor";
            zun::CView* close = shownViewNamed(popup, "close");
            ASSERT_NE(close, nullptr) << t.view;
            closeBoxes[t.view] = boxOfView(*close);
            std::vector<zun::CView*> wheeled;
            collectWheeled(popup, wheeled);
            for (zun::CView* v : wheeled)
                wheelTargets.push_back({&t, v->getFullName().c_str(), boxOfView(*v)});
            if (std::string(t.view) == "colours-open")
            {
                auto* slider = dynamic_cast<zun::CSimpleSlider*>(
                    shownViewNamed(shownViewNamed(popup, "contrast-group"), "slider"));
                ASSERT_NE(slider, nullptr);
                contrastBox = boxOfView(*slider);
                contrastHandle = {slider->handlePos()[0], slider->handlePos()[1]};
                ASSERT_NO_FATAL_FAILURE(findBrightnessRow(popup));
            }
            if (std::string(t.view) == "settings-open")
            {
                zun::CView* choice = shownViewNamed(shownViewNamed(popup, "scale"), "choice");
                ASSERT_NE(choice, nullptr);
                settingsScaleBox = boxOfView(*choice);
            }
            ASSERT_TRUE(harness.viewCentre(close->getFullName().c_str(), cx, cy));
            harness.injector().move(cx, cy);
            harness.injector().click(0);
            harness.tick(10);
            ASSERT_EQ(lastPopupRoot(), nullptr) << t.view << "'s dialog stayed open in the headless editor";
        }

        openInHost({}, 1400, 860, 0, hostTop);
        if (stopped())
            return;
        baseWindows = shownTopWindows();
        // Every toggle unlit, the pointer away from it.
        moveTo(boxes["ui.main-window.status"]);
        settle(20);
        for (const Toggle& t : kToggles)
            ASSERT_TRUE(grabBox(boxes[t.view], unlit[t.view]));
    }

    // The colour list's row of a colour whose brightness the slider sets (the
    // first colours hide the slider): clicked in the headless editor until the
    // brightness group shows.
    void findBrightnessRow(zun::CObject* popup)
    {
        zun::CView* list = shownViewNamed(shownViewNamed(popup, "picker"), "list");
        zun::CView* group = shownViewNamed(popup, "brightness-group");
        ASSERT_TRUE(list && group);
        const Box b = boxOfView(*list);
        ASSERT_TRUE(harness.viewCentre(list->getFullName().c_str(), cx, cy));
        for (int y = b.y + 2; y < b.y + b.height; y += 4)
        {
            harness.injector().move(cx, cy - b.cy() + y);
            harness.injector().click(0);
            harness.tick(3);
            if (group->opacity() > 0.5)
            {
                brightnessRow = Box{b.x, y, b.width, 1};
                return;
            }
        }
        FAIL() << "no colour of the list shows the brightness slider";
    }

    bool grabBox(const Box& b, Pixels& out)
    {
        return grab(display, editor, b.x, b.y, b.width, b.height, out);
    }

    // Lit: the toggle's look, the pointer elsewhere, is far from its unlit look.
    double litness(const Toggle& t)
    {
        moveTo(boxes["ui.main-window.status"]);
        settle(10);
        Pixels now;
        if (!grabBox(boxes[t.view], now))
            return -1.0;
        return meanDifference(now, unlit[t.view]);
    }
    bool isLit(const Toggle& t) { return litness(t) > kLitDifference; }
    bool isUnlit(const Toggle& t) { return litness(t) >= 0.0 && litness(t) < kUnlitDifference; }

    static constexpr double kLitDifference = 12.0;
    static constexpr double kUnlitDifference = 2.0;

    // Below the screen's top, as a host's window sits: the colour editor,
    // centred on the editor, is taller than it.
    int hostTop = 120;
    double cx = 0, cy = 0;
    std::map<std::string, Box> boxes, closeBoxes;
    Box settingsScaleBox;
    std::map<std::string, Pixels> unlit;
    // A dialog's control that takes the wheel, where it lies in the dialog.
    struct WheelTarget
    {
        const Toggle* toggle;
        std::string path;
        Box box;
    };
    std::vector<WheelTarget> wheelTargets;
    Box brightnessRow;
    // The colour editor's contrast slider and its handle's centre, in the
    // dialog's window.
    Box contrastBox;
    std::pair<int, int> contrastHandle;
};

// The ways a dialog closes; "another" opens the next toggle's dialog instead.
enum class Way
{
    Escape,
    CloseButton,
    ClickOutside,
    SameToggle,
    AnotherToggle,
};
constexpr std::pair<Way, const char*> kWays[] = {
    {Way::Escape, "Escape"},
    {Way::CloseButton, "its close button"},
    {Way::ClickOutside, "a click outside"},
    {Way::SameToggle, "its toggle again"},
    {Way::AnotherToggle, "another toggle"},
};

TEST_F(EditorPopupsTest, AToggleIsLitExactlyWhileItsDialogIsOpen)
{
    constexpr size_t count = std::size(kToggles);
    for (size_t i = 0; i < count; ++i)
    {
        const Toggle& t = kToggles[i];
        const Toggle& next = kToggles[(i + 1) % count];
        for (const auto& [way, how] : kWays)
        {
            SCOPED_TRACE(std::string(t.title) + " closed by " + how);
            click(boxes[t.view]);
            ASSERT_TRUE(waitForPopups(1)) << "the dialog did not open (or another stayed)";
            EXPECT_TRUE(isLit(t)) << "unlit while its dialog is open: " << litness(t);
            const Window dialog = popups()[0];
            switch (way)
            {
            case Way::Escape: tap(XK_Escape); break;
            case Way::CloseButton:
            {
                const Box at = placeOf(dialog);
                const Box& close = closeBoxes[t.view];
                clickRoot(at.x + close.cx(), at.y + close.cy());
                break;
            }
            case Way::ClickOutside:
            {
                // The status line's left end: the tallest dialog covers its middle.
                const Box& status = boxes["ui.main-window.status"];
                clickRoot(ox + status.x + 4, oy + status.cy());
                break;
            }
            case Way::SameToggle: click(boxes[t.view]); break;
            case Way::AnotherToggle: click(boxes[next.view]); break;
            }
            if (way == Way::AnotherToggle)
            {
                ASSERT_TRUE(waitForPopups(1)) << "the other dialog did not replace this one";
                EXPECT_NE(popups()[0], dialog) << "this dialog stayed open";
                EXPECT_TRUE(isLit(next)) << next.title << " unlit while its dialog is open";
                EXPECT_TRUE(isUnlit(t)) << "still lit after its dialog closed: " << litness(t);
                tap(XK_Escape);
                ASSERT_TRUE(waitForPopups(0));
                EXPECT_TRUE(isUnlit(next)) << next.title << " still lit: " << litness(next);
            }
            else
            {
                ASSERT_TRUE(waitForPopups(0)) << "the dialog stayed open";
                EXPECT_TRUE(isUnlit(t)) << "still lit after its dialog closed: " << litness(t);
            }
            for (const Toggle& other : kToggles)
                if (&other != &t && &other != &next)
                {
                    EXPECT_TRUE(isUnlit(other)) << other.title << " lit without its dialog";
                }
        }
    }
}

TEST_F(EditorPopupsTest, APopupStacksOnlyOnTheDialogThatOpenedIt)
{
    const Toggle& settings = kToggles[2];
    click(boxes[settings.view]);
    ASSERT_TRUE(waitForPopups(1));
    const Window dialog = popups()[0];
    const Box at = placeOf(dialog);
    // The dialog's own drop-down opens on top of it; both stay.
    clickRoot(at.x + settingsScaleBox.cx(), at.y + settingsScaleBox.cy());
    ASSERT_TRUE(waitForPopups(2)) << "the dialog's list did not open on top of the dialog";
    EXPECT_EQ(popups()[0], dialog);
    EXPECT_TRUE(isLit(settings));
    // Escape takes the list only; the dialog is on top again and its toggle lit.
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(1)) << "Escape did not close just the list: " << popups().size() << " open";
    EXPECT_EQ(popups()[0], dialog);
    EXPECT_TRUE(isLit(settings));
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0)) << "a second Escape left the dialog open";
    EXPECT_TRUE(isUnlit(settings));

    // List and dialog open: a click on the main window closes both.
    click(boxes[settings.view]);
    ASSERT_TRUE(waitForPopups(1));
    const Box again = placeOf(popups()[0]);
    clickRoot(again.x + settingsScaleBox.cx(), again.y + settingsScaleBox.cy());
    ASSERT_TRUE(waitForPopups(2));
    click(boxes["ui.main-window.status"]);
    EXPECT_TRUE(waitForPopups(0)) << popups().size() << " popups stayed after a click on the main window";
    EXPECT_TRUE(isUnlit(settings));

    // Dialogs of the main window never stack: each opens in the last one's place.
    for (const Toggle& t : kToggles)
    {
        click(boxes[t.view]);
        EXPECT_TRUE(waitForPopups(1)) << t.title << ": " << popups().size() << " popups open";
    }
    tap(XK_Escape);
    EXPECT_TRUE(waitForPopups(0));
}

// The rows of a list popup: bands of rows that hold text, top first, as the
// centre of each band.
std::vector<int> textRows(const Pixels& p)
{
    // The background is the colour met most along the left edge of the text.
    std::vector<bool> inked(size_t(p.height), false);
    for (int y = 0; y < p.height; ++y)
    {
        const uint32_t ground = p.at(p.width - 3, y);
        for (int x = 3; x < p.width - 3 && !inked[size_t(y)]; ++x)
        {
            const uint32_t c = p.at(x, y);
            int d = 0;
            for (int shift : {0, 8, 16})
                d += std::abs(int((c >> shift) & 0xFF) - int((ground >> shift) & 0xFF));
            inked[size_t(y)] = d > 150;
        }
    }
    std::vector<int> rows;
    for (int y = 0; y < p.height;)
    {
        if (!inked[size_t(y)])
        {
            ++y;
            continue;
        }
        int end = y;
        while (end < p.height && inked[size_t(end)])
            ++end;
        rows.push_back((y + end) / 2);
        y = end;
    }
    return rows;
}

TEST_F(EditorPopupsTest, AScaleChosenInTheMenuResizesTheHostAtOnce)
{
    Pixels before;
    ASSERT_TRUE(grab(display, editor, 0, 0, 960, 540, before));
    const int requests = host.frame.resizeRequests;

    click(boxes["ui.main-window.header.tools-room.scale.button"]);
    ASSERT_TRUE(waitForPopups(1)) << "the scale menu did not open";
    const Window menu = popups()[0];
    const Box at = placeOf(menu);
    Pixels list;
    ASSERT_TRUE(grab(display, menu, 0, 0, at.width, at.height, list));
    const std::vector<int> rows = textRows(list);
    // 80, 90, 100, 110, 125, 150 and 175 %.
    ASSERT_EQ(rows.size(), 7u) << "the menu's rows were not found";
    // At once: the click alone asks, with no later pointer move or key to wake it.
    clickRoot(at.x + at.width / 2, at.y + rows[4]);
    ASSERT_TRUE(settleUntil([&] { return host.frame.resizeRequests > requests; }))
        << "the host was not asked for a new size";
    EXPECT_EQ(host.frame.resizeRequests, requests + 1) << "one choice, one request";
    EXPECT_EQ(host.frame.lastRequest.getWidth(), 1200);
    EXPECT_EQ(host.frame.lastRequest.getHeight(), 675);
    EXPECT_TRUE(waitForPopups(0)) << "the menu stayed open";
    ViewRect now;
    ASSERT_EQ(host.view->getSize(&now), kResultTrue);
    EXPECT_EQ(now.getWidth(), 1200);
    EXPECT_EQ(now.getHeight(), 675);
    ASSERT_TRUE(settleUntil(
        [&]
        {
            XWindowAttributes a{};
            return XGetWindowAttributes(display, editor, &a) && a.width == 1200 && a.height == 675;
        }))
        << "the editor's window did not take the new size";

    // Drawn at 125 %: shrunk back by the scale, the picture is the old one (the
    // same layout), not a wider layout at 100 %.
    moveToRoot(ox + 1190, oy + 300);
    settle(40);
    Pixels after;
    ASSERT_TRUE(grab(display, editor, 0, 0, 1200, 675, after));
    Pixels shrunk, cropped;
    shrunk.width = cropped.width = 960;
    shrunk.height = cropped.height = 540;
    shrunk.rgb.resize(960 * 540);
    cropped.rgb.resize(960 * 540);
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x)
        {
            shrunk.rgb[size_t(y) * 960 + size_t(x)] = after.at(int((x + 0.5) * 1.25), int((y + 0.5) * 1.25));
            cropped.rgb[size_t(y) * 960 + size_t(x)] = after.at(x, y);
        }
    const double scaled = meanDifference(shrunk, before), unscaled = meanDifference(cropped, before);
    EXPECT_LT(scaled, 0.5 * unscaled) << "shrunk " << scaled << ", cropped " << unscaled;
    EXPECT_LT(scaled, 10.0);
}

// The wheel over each slider and scroll bar of the dialogs moves it, drawn at
// once; a host that passes the same turn on through the editor view adds
// nothing.
TEST_F(EditorPopupsTest, EverySliderAndScrollBarOfTheDialogsTakesTheWheel)
{
    ASSERT_FALSE(wheelTargets.empty());
    bool brightness = false;
    for (const WheelTarget& w : wheelTargets)
    {
        SCOPED_TRACE(w.path);
        brightness = brightness || w.path.find("brightness-group.slider") != std::string::npos;
        click(boxes[w.toggle->view]);
        ASSERT_TRUE(waitForPopups(1)) << "the dialog did not open";
        const Window dialog = popups()[0];
        const Box at = placeOf(dialog);
        if (w.path.find("brightness-group.slider") != std::string::npos)
            clickRoot(at.x + brightnessRow.cx(), at.y + brightnessRow.y);
        moveToRoot(at.x + w.box.cx(), at.y + w.box.cy());
        settle(10);
        Pixels before, after;
        ASSERT_TRUE(grab(display, dialog, w.box.x, w.box.y, w.box.width, w.box.height, before));
        // One notch up; at the top of its range, one down.
        int notch = 1;
        wheel(notch);
        ASSERT_TRUE(grab(display, dialog, w.box.x, w.box.y, w.box.width, w.box.height, after));
        if (meanDifference(before, after) == 0.0)
        {
            notch = -1;
            wheel(notch);
            ASSERT_TRUE(grab(display, dialog, w.box.x, w.box.y, w.box.width, w.box.height, after));
        }
        EXPECT_GT(meanDifference(before, after), 0.0) << "the wheel moved nothing";
        // The host's copy of a turn the window had itself.
        wheel(notch);
        Pixels once, twice;
        ASSERT_TRUE(grab(display, dialog, w.box.x, w.box.y, w.box.width, w.box.height, once));
        EXPECT_EQ(host.view->onWheel(float(notch)), kResultTrue);
        settle(10);
        ASSERT_TRUE(grab(display, dialog, w.box.x, w.box.y, w.box.width, w.box.height, twice));
        EXPECT_EQ(meanDifference(once, twice), 0.0) << "the host's copy of a wheel turn was taken as well";
        tap(XK_Escape);
        ASSERT_TRUE(waitForPopups(0));
    }
    EXPECT_TRUE(brightness) << "the colour editor's brightness slider was not found";
}

// The host's window below the screen's top, its title bar above the editor: a
// dialog taller than the editor starts at the editor's top (where the screen
// has room below), not above it over the host's title bar, and its close
// button closes it.
TEST_F(EditorPopupsTest, ADialogTallerThanTheEditorStartsAtItsTop)
{
    XWindowAttributes root{}, shown{};
    ASSERT_TRUE(XGetWindowAttributes(display, DefaultRootWindow(display), &root));
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &shown));
    bool taller = false;
    for (const Toggle& t : kToggles)
    {
        SCOPED_TRACE(t.title);
        click(boxes[t.view]);
        ASSERT_TRUE(waitForPopups(1)) << "the dialog did not open";
        const Box at = placeOf(popups()[0]);
        taller = taller || at.height > shown.height;
        EXPECT_GE(at.y, std::min(oy, root.height - at.height))
            << "the dialog starts above the editor's top " << oy;
        EXPECT_LE(at.y + at.height, root.height);
        const Box& close = closeBoxes[t.view];
        clickRoot(at.x + close.cx(), at.y + close.cy());
        EXPECT_TRUE(waitForPopups(0)) << "its close button did not close it";
    }
    EXPECT_TRUE(taller) << "no dialog is taller than the editor: the case is not tested";
}

// The host's window at the top of the screen: a dialog centred on the editor
// would start above the screen. It is kept on the screen instead, whole where
// it fits, so that its title and close button can be reached; the close
// button closes it.
class EditorPopupsAtTheTopTest : public EditorPopupsTest
{
protected:
    EditorPopupsAtTheTopTest() { hostTop = 0; }
};

TEST_F(EditorPopupsAtTheTopTest, EveryDialogOpensOnTheScreenAndItsCloseButtonCloses)
{
    XWindowAttributes root{};
    ASSERT_TRUE(XGetWindowAttributes(display, DefaultRootWindow(display), &root));
    bool above = false;
    for (const Toggle& t : kToggles)
    {
        SCOPED_TRACE(t.title);
        click(boxes[t.view]);
        ASSERT_TRUE(waitForPopups(1)) << "the dialog did not open";
        const Box at = placeOf(popups()[0]);
        // Where centring on the editor would have put it.
        above = above || oy + 270 - at.height / 2 < 0;
        EXPECT_GE(at.x, 0);
        EXPECT_GE(at.y, 0) << "the dialog's top is above the screen";
        EXPECT_LE(at.x + at.width, root.width);
        EXPECT_LE(at.y + at.height, root.height);
        const Box& close = closeBoxes[t.view];
        clickRoot(at.x + close.cx(), at.y + close.cy());
        EXPECT_TRUE(waitForPopups(0)) << "its close button did not close it";
    }
    EXPECT_TRUE(above) << "no dialog would have left the screen: the case is not tested";
}

// A slider's handle follows a drag at every move, not at some later repaint;
// after the press ends and the pointer leaves, the slider looks as one that
// was never hovered at that value.
TEST_F(EditorPopupsTest, ASliderFollowsEveryMoveOfADragAndItsHoverEnds)
{
    const Toggle& colours = kToggles[0];
    click(boxes[colours.view]);
    ASSERT_TRUE(waitForPopups(1));
    Window dialog = popups()[0];
    Box at = placeOf(dialog);
    const Box& b = contrastBox;
    const auto shot = [&](Pixels& p)
    {
        return grab(display, dialog, b.x, b.y, b.width, b.height, p);
    };
    // Far from every control of the dialog: its caption row.
    const int awayX = at.x + b.x, awayY = at.y + 4;
    moveToRoot(awayX, awayY);
    settle(10);

    moveToRoot(at.x + contrastHandle.first, at.y + contrastHandle.second);
    XTestFakeButtonEvent(display, 1, True, 0);
    settle(5);
    Pixels last, now;
    ASSERT_TRUE(shot(last));
    // Leftwards: the handle of the product's panel colour starts at the right.
    const int dx = contrastHandle.first - b.x > b.width / 2 ? -6 : 6;
    for (int step = 1; step <= 4; ++step)
    {
        XTestFakeMotionEvent(display, -1, at.x + contrastHandle.first + dx * step,
                             at.y + contrastHandle.second, 0);
        // About two frames of the render timer, and nothing else that paints.
        settle(8);
        ASSERT_TRUE(shot(now));
        EXPECT_GT(meanDifference(last, now), 0.0) << "step " << step << " of the drag drew nothing";
        last = now;
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    settle(5);
    moveToRoot(awayX, awayY);
    settle(20);
    Pixels left;
    ASSERT_TRUE(shot(left));

    // The same value in a dialog opened afresh, never hovered.
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0));
    click(boxes[colours.view]);
    ASSERT_TRUE(waitForPopups(1));
    dialog = popups()[0];
    at = placeOf(dialog);
    moveToRoot(awayX, awayY);
    settle(20);
    Pixels fresh;
    ASSERT_TRUE(shot(fresh));
    EXPECT_EQ(meanDifference(left, fresh), 0.0) << "the slider still looks hovered or pressed";
    tap(XK_Escape);
    EXPECT_TRUE(waitForPopups(0));
}

} // namespace
