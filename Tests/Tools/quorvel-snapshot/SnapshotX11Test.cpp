// The built product bundle's editor in an X11 host (Xvfb) shows the same pixels
// as the headless snapshot of the same size and scale: at the default size, after
// the host made it larger, and after checkSizeConstraint raised a too-small size.
// Whatever the document draws is compared, pixel for pixel.
#include "CEditorHarness.h"
#include "CPngFile.h"

#include "X11EditorHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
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
            for (int round = 0; round < 300; ++round)
            {
                host.pumpOnce();
                XSync(display, False);
                const std::vector<Window> kids = childWindows(display, parent);
                if (hostExposes && kids.size() == 1 && round == 0)
                    XClearArea(display, kids[0], 0, 0, 0, 0, True);
                std::string prefix;
                if (round == 299)
                {
                    prefix = std::string("x11-") + stage + "-" + std::to_string(int(scale * 100));
                    std::replace(prefix.begin(), prefix.end(), ' ', '-');
                }
                if (kids.size() == 1 && differingPixels(display, kids[0], images[0], why, prefix) == 0)
                    return testing::AssertionSuccess();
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

INSTANTIATE_TEST_SUITE_P(Scales, SnapshotX11Test, ::testing::Values(1.0, 1.25));

} // namespace
