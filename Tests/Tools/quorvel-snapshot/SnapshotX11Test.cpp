// The built product bundle's editor in an X11 host (Xvfb) shows the same pixels
// as the headless snapshot of the same size and scale: at the default size, after
// the host made it larger, and after checkSizeConstraint raised a too-small size.
// Whatever the document draws is compared, pixel for pixel. A drop-down opened
// by a click through XTest shows where the placement rules put it on the
// screen, with the headless popup's pixels.
#include "Support/Eventually.h"
#include "CEditorHarness.h"
#include "CPngFile.h"

#include "Platform/CHeadless.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

#include "X11EditorHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

// Pixels of the window that differ from the image (all of them when the sizes
// differ or the window cannot be read).
size_t differingPixels(Display* display, Window window, const zun::snapshot::CImage& image, std::string& why,
                       const std::string& picturePrefix)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
    {
        why = "the window is not viewable";
        return image.pixels.size() + 1;
    }
    if (a.width != image.width || a.height != image.height)
    {
        why = "the window is " + std::to_string(a.width) + " x " + std::to_string(a.height) +
              ", the snapshot " + std::to_string(image.width) + " x " + std::to_string(image.height);
        return image.pixels.size() + 1;
    }
    XImage* x = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!x)
    {
        why = "XGetImage failed";
        return image.pixels.size() + 1;
    }
    // The 24-bit TrueColor visual Xvfb gives: 0xRRGGBB, as the snapshot's words.
    if (x->red_mask != 0xFF0000u || x->green_mask != 0xFF00u || x->blue_mask != 0xFFu)
    {
        XDestroyImage(x);
        why = "the visual is not 0xRRGGBB";
        return image.pixels.size() + 1;
    }
    size_t differ = 0;
    zun::snapshot::CImage seen = image;
    for (int row = 0; row < image.height; ++row)
        for (int col = 0; col < image.width; ++col)
        {
            const uint32_t rgb = uint32_t(XGetPixel(x, col, row) & 0xFFFFFFu);
            const size_t at = size_t(row) * size_t(image.width) + size_t(col);
            const uint32_t want = image.pixels[at] & 0xFFFFFFu;
            seen.pixels[at] = 0xFF000000u | rgb;
            differ += rgb != want;
        }
    XDestroyImage(x);
    if (differ && !picturePrefix.empty())
    {
        // Both pictures beside the binary, for a person to compare.
        (void)zun::snapshot::writePng(picturePrefix + "-host.png", seen);
        (void)zun::snapshot::writePng(picturePrefix + "-snapshot.png", image);
    }
    why = std::to_string(differ) + " pixels differ";
    return differ;
}

// With hostExposes the test's server exposes the editor's window once it is
// there, as a host mapping or raising its window does; without, only the map's
// own exposure may bring the first paint.
void checkHostWindow(double scale, bool hostExposes)
{
    // A private server with room for the largest window: XGetImage reads only
    // what is on the screen.
    X11EditorHost host("2400x1600x24");
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);

    // The harness first: its settings folder (with the scale) is the one the
    // bundle's stores find when it is entered.
    zun::snapshot::CEditorHarness harness;
    zun::snapshot::CEditorOptions options;
    options.scale = scale;
    options.inputLevel = 0.0;
    ASSERT_EQ(harness.open(options), "");

    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    {
        const Window parent = host.makeParent(2400, 1600);
        // The pointer off the editor: nothing hovers.
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2390, 1590);
        XSync(display, False);
        ASSERT_TRUE(host.openEditor());
        IPlugView* view = host.view;

        // Runs the host's loop until the window shows the snapshot (bounded);
        // the last comparison's account otherwise.
        const auto matches = [&](const char* stage)
        {
            const std::vector<zun::snapshot::CImage> images = harness.capture();
            if (images.empty())
                return testing::AssertionFailure() << stage << ": no snapshot";
            std::string why = "no child window";
            const auto deadline = std::chrono::steady_clock::now() + zuntest::kEventBound;
            for (bool first = true;; first = false)
            {
                host.pumpOnce();
                XSync(display, False);
                const std::vector<Window> kids = childWindows(display, parent);
                if (hostExposes && kids.size() == 1 && first)
                    XClearArea(display, kids[0], 0, 0, 0, 0, True);
                const bool last = std::chrono::steady_clock::now() >= deadline;
                std::string prefix;
                if (last)
                {
                    prefix = std::string("x11-") + stage + "-" + std::to_string(int(scale * 100));
                    std::replace(prefix.begin(), prefix.end(), ' ', '-');
                }
                if (kids.size() == 1 && differingPixels(display, kids[0], images[0], why, prefix) == 0)
                    return testing::AssertionSuccess();
                if (last)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return testing::AssertionFailure() << stage << " at scale " << scale << ": " << why;
        };

        EXPECT_TRUE(matches("default size"));

        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        ViewRect larger(0, 0, size.getWidth() + 120, size.getHeight() + 80);
        ASSERT_EQ(view->onSize(&larger), kResultTrue);
        harness.setHostSize(larger.getWidth(), larger.getHeight());
        EXPECT_TRUE(matches("larger"));

        ViewRect small(0, 0, 50, 40);
        ASSERT_EQ(view->checkSizeConstraint(&small), kResultTrue);
        EXPECT_GT(small.getWidth(), 50);
        EXPECT_GT(small.getHeight(), 40);
        ASSERT_EQ(view->onSize(&small), kResultTrue);
        harness.setHostSize(small.getWidth(), small.getHeight());
        EXPECT_TRUE(matches("raised to the minimum"));
    }
    host.close();
}

class SnapshotX11Test : public ::testing::TestWithParam<double>
{
};

TEST_P(SnapshotX11Test, HostWindowEqualsTheSnapshot)
{
    checkHostWindow(GetParam(), true);
}

// Without an outside exposure: the map's Expose is read into Xlib's queue by
// the round trip after mapping, after which the descriptor the host loop
// watches stays quiet; the editor must still paint itself.
TEST_P(SnapshotX11Test, FirstPaintWithoutOutsideExposure)
{
    checkHostWindow(GetParam(), false);
}

// The window's pixels as 0xRRGGBB words, top row first; false when it is not
// viewable or cannot be read.
bool readWindow(Display* display, Window window, std::vector<uint32_t>& pixels, int& width, int& height)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
        return false;
    XImage* x = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!x)
        return false;
    width = a.width;
    height = a.height;
    pixels.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels[size_t(row) * size_t(width) + size_t(col)] = uint32_t(XGetPixel(x, col, row) & 0xFFFFFFu);
    XDestroyImage(x);
    return true;
}

// The editor closed by the host and opened again shows the snapshot's pixels
// each time; until its first frame every pixel of its window is the window's
// background (black) or already the frame's: nothing undefined shows.
TEST_P(SnapshotX11Test, ReopenedEditorShowsTheSamePixelsAndNothingUndefinedBefore)
{
    const double scale = GetParam();
    X11EditorHost host("2400x1600x24");
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), 24);

    zun::snapshot::CEditorHarness harness;
    zun::snapshot::CEditorOptions options;
    options.scale = scale;
    options.inputLevel = 0.0;
    ASSERT_EQ(harness.open(options), "");
    const std::vector<zun::snapshot::CImage> images = harness.capture();
    ASSERT_EQ(images.size(), 1u);
    const zun::snapshot::CImage& want = images[0];

    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    const Window parent = host.makeParent(2400, 1600);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 2390, 1590);
    XSync(display, False);

    for (int open = 0; open < 3; ++open)
    {
        SCOPED_TRACE(testing::Message() << "opening " << open + 1 << " at scale " << scale);
        ASSERT_TRUE(host.openEditor());
        bool shown = false;
        size_t undefined = 0;
        std::vector<uint32_t> seen;
        int width = 0, height = 0;
        const auto deadline = std::chrono::steady_clock::now() + zuntest::kEventBound;
        while (!shown && std::chrono::steady_clock::now() < deadline)
        {
            // Read before the loop turns too: what the host sees right after attached.
            const std::vector<Window> kids = childWindows(display, parent);
            if (kids.size() == 1 && readWindow(display, kids[0], seen, width, height) &&
                width == want.width && height == want.height)
            {
                size_t differ = 0;
                for (size_t i = 0; i < seen.size(); ++i)
                {
                    const uint32_t frame = want.pixels[i] & 0xFFFFFFu;
                    differ += seen[i] != frame;
                    undefined += seen[i] != frame && seen[i] != 0u;
                }
                shown = differ == 0;
            }
            if (!shown)
            {
                host.pumpOnce();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(shown) << "the window never showed the snapshot";
        EXPECT_EQ(undefined, 0u) << "pixels neither the background nor the frame's";
        host.closeEditor();
        host.pumpOnce();
        XSync(display, False);
        EXPECT_TRUE(childWindows(display, parent).empty()) << "the editor's window stayed";
    }
    host.close();
}

INSTANTIATE_TEST_SUITE_P(Scales, SnapshotX11Test, ::testing::Values(1.0, 1.25));

struct PopupCase
{
    const char* name;
    double scale;
    const char* tab; // a page's tab clicked first, or nullptr
    const char* opener;
};

// Drop-downs below their opener: one in the header (the popup below it) and one
// on a lower page (the opener in the window's lower half: the popup above it).
const PopupCase kPopupCases[] = {
    {"header_100", 1.0, nullptr, "ui.main-window.header.tools-room.scale.button"},
    {"header_125", 1.25, nullptr, "ui.main-window.header.tools-room.scale.button"},
    {"lower_page_100", 1.0, "ui.main-window.bottom.tabs.tab-comp",
     "ui.main-window.bottom.pages.comp.mode.preset"},
    {"lower_page_125", 1.25, "ui.main-window.bottom.tabs.tab-comp",
     "ui.main-window.bottom.pages.comp.mode.preset"},
};

// A window's rectangle in points of the window's own top-left corner.
zun::CAreaRect areaIn(zun::snapshot::CEditorHarness& harness, const char* path)
{
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
    return view ? view->lastTotalArea() : zun::CAreaRect{};
}

// Where a popup aligned to its opener's bottom appears, by the rules for it,
// from the opener's rectangle A in its window (points), that window's top-left
// corner on the screen, its height, the screen's and the popup's: below the
// opener, or above it when it would come closer than 50 points to the screen's
// bottom or the opener's centre lies in its window's lower half, provided 50
// points stay free above.
struct ScreenPoint
{
    int x = 0;
    int y = 0;
};
ScreenPoint expectedPopupCorner(const zun::CAreaRect& a, int originX, int originY, double windowHeight,
                                int screenHeight, int popupHeight)
{
    ScreenPoint p{originX + int(std::lround(a.x)), originY + int(std::lround(a.y + a.height))};
    const bool lowerHalf = a.y + a.height * 0.5 > windowHeight * 0.5;
    const int above = originY + int(std::lround(a.y)) - popupHeight;
    if ((p.y + popupHeight > screenHeight - 50 || lowerHalf) && above >= 50)
        p.y = above;
    return p;
}

class PopupX11Test : public ::testing::TestWithParam<PopupCase>
{
};

TEST_P(PopupX11Test, AClickedDropDownShowsWherePlacementPutsItWithTheSnapshotsPixels)
{
    const PopupCase& c = GetParam();
    constexpr int kScreenW = 1400, kScreenH = 1000;
    X11EditorHost host("1400x1000x24");
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        GTEST_SKIP() << "the server has no XTest";
    const Window root = DefaultRootWindow(display);

    zun::snapshot::CEditorHarness harness;
    zun::snapshot::CEditorOptions options;
    options.scale = c.scale;
    options.inputLevel = 0.0;
    ASSERT_EQ(harness.open(options), "");

    // The headless side first: the page, then the click on the opener.
    const auto clickHeadless = [&](const char* path)
    {
        double x = 0, y = 0;
        if (!harness.viewCentre(path, x, y))
            return false;
        harness.injector().move(x, y);
        harness.injector().click(0);
        harness.settle();
        harness.tick(4);
        return true;
    };
    if (c.tab)
    {
        ASSERT_TRUE(clickHeadless(c.tab)) << c.tab;
    }
    const zun::CAreaRect tab = c.tab ? areaIn(harness, c.tab) : zun::CAreaRect{};
    const zun::CAreaRect opener = areaIn(harness, c.opener);
    ASSERT_FALSE(opener.isEmpty()) << c.opener;
    const zun::CAreaRect window = harness.mainRenderer() && harness.mainRenderer()->rootView()
                                      ? harness.mainRenderer()->rootView()->lastTotalArea()
                                      : zun::CAreaRect{};
    ASSERT_TRUE(clickHeadless(c.opener));
    // What the popup's first frames draw.
    harness.tick(10);
    const std::vector<zun::snapshot::CImage> images = harness.capture();
    ASSERT_EQ(images.size(), 2u) << "the headless click opened no popup";
    const zun::snapshot::CImage& popup = images[1];

    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    // Off the root's corner, so that the editor's origin on the screen counts.
    const Window parent = host.makeParent(1300, 900, 37, 23);
    XWarpPointer(display, None, root, 0, 0, 0, 0, kScreenW - 5, kScreenH - 5);
    XSync(display, False);
    ASSERT_TRUE(host.openEditor());
    ASSERT_TRUE(host.waitForChildren(1)) << "no editor window";
    const Window editor = childWindows(display, parent)[0];
    XWindowAttributes editorAttrs{};
    // The editor takes its size from the snapshot's once its loop has run.
    zuntest::eventually(
        [&]
        {
            return XGetWindowAttributes(display, editor, &editorAttrs) &&
                   editorAttrs.height == int(std::lround(window.height));
        },
        [&] { host.pumpOnce(); });
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &editorAttrs));
    ASSERT_EQ(editorAttrs.height, int(std::lround(window.height)))
        << "the editor's size differs from the snapshot's";
    int originX = 0, originY = 0;
    Window ignored = 0;
    ASSERT_TRUE(XTranslateCoordinates(display, editor, root, 0, 0, &originX, &originY, &ignored));

    const auto clickX11 = [&](const zun::CAreaRect& a)
    {
        XTestFakeMotionEvent(display, -1, originX + int(std::floor(a.x + a.width / 2)),
                             originY + int(std::floor(a.y + a.height / 2)), 0);
        for (int round = 0; round < 5; ++round)
            host.pumpOnce();
        XTestFakeButtonEvent(display, 1, True, 0);
        host.pumpOnce();
        XTestFakeButtonEvent(display, 1, False, 0);
        host.pumpOnce();
    };
    if (c.tab)
    {
        clickX11(tab);
        for (int round = 0; round < 10; ++round)
        {
            host.pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::vector<Window> before = childWindows(display, root);
    clickX11(opener);

    const ScreenPoint want =
        expectedPopupCorner(opener, originX, originY, window.height, kScreenH, popup.height);
    std::string why = "no popup window appeared";
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + zuntest::kEventBound;
    for (bool last = false; !shown && !last;)
    {
        host.pumpOnce();
        last = std::chrono::steady_clock::now() >= deadline;
        for (const Window w : childWindows(display, root))
        {
            if (std::find(before.begin(), before.end(), w) != before.end())
                continue;
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable)
                continue;
            int sx = 0, sy = 0;
            XTranslateCoordinates(display, w, root, 0, 0, &sx, &sy, &ignored);
            const std::string prefix = last ? std::string("x11-popup-") + c.name : std::string();
            if (sx != want.x || sy != want.y)
                why = "the popup is at (" + std::to_string(sx) + ", " + std::to_string(sy) + "), expected (" +
                      std::to_string(want.x) + ", " + std::to_string(want.y) + ")";
            else if (differingPixels(display, w, popup, why, prefix) == 0)
                shown = true;
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown) << c.name << ": " << why;
    // The case took the branch it stands for.
    EXPECT_EQ(want.y < originY + int(std::lround(opener.y)), c.tab != nullptr) << c.name;
    host.close();
}

INSTANTIATE_TEST_SUITE_P(Openers, PopupX11Test, ::testing::ValuesIn(kPopupCases),
                         [](const testing::TestParamInfo<PopupCase>& info)
                         { return std::string(info.param.name); });

} // namespace
