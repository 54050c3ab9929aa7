// The X11 surface under a display of the test's own: a child window of a window
// the test owns, events read through a run loop, and pixels drawn the way the
// headless surface draws them.
#include "Platform/CX11Surface.h"

#include "Platform/CClock.h"
#include "Platform/CHeadlessSurface.h"
#include "Platform/CManualRunLoop.h"

#include "XvfbDisplay.h"

#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <vector>

using namespace zun::platform;

namespace
{

// How many more shared-memory segments may be made; below zero, any number.
std::atomic<int> g_segmentsLeft{-1};

} // namespace

// The surface asks for its segments here first: a test can run the system short.
extern "C" int shmget(key_t key, size_t size, int flags)
{
    using F = int (*)(key_t, size_t, int);
    static const F next = reinterpret_cast<F>(::dlsym(RTLD_NEXT, "shmget"));
    if (g_segmentsLeft.load() == 0 || !next)
    {
        errno = ENOSPC;
        return -1;
    }
    if (g_segmentsLeft.load() > 0)
        --g_segmentsLeft;
    return next(key, size, flags);
}

namespace
{

class X11SurfaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!x.display())
            GTEST_SKIP() << x.reason();
        parent = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 0, 0, 200, 160, 0, 0, 0);
        XMapWindow(x.display(), parent);
        XSync(x.display(), False);
    }
    void TearDown() override
    {
        if (x.display() && parent)
            XDestroyWindow(x.display(), parent);
    }

    std::vector<Window> children()
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        XSync(x.display(), False);
        if (XQueryTree(x.display(), parent, &root, &up, &list, &count))
        {
            out.assign(list, list + count);
            XFree(list);
        }
        return out;
    }

    // The pixels of the surface's window that differ from the headless reference
    // (-1 when the server gives no image).
    int mismatches(CX11Surface& surface, CHeadlessSurface& reference, int width, int height)
    {
        XImage* got = XGetImage(x.display(), Window(surface.window()), 0, 0, unsigned(width),
                                unsigned(height), AllPlanes, ZPixmap);
        if (!got)
            return -1;
        int count = 0;
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
            {
                const unsigned long p = XGetPixel(got, xx, yy);
                const uint32_t want = reference.pixel(xx, yy);
                const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                count += (r | g << 8 | b << 16) != (want & 0xFFFFFF);
            }
        XDestroyImage(got);
        return count;
    }

    XvfbDisplay x;
    Window parent = 0;
    CManualClock clock;
    CManualRunLoop loop{clock};
};

TEST_F(X11SurfaceTest, ChildWindowLivesWithTheSurface)
{
    const char* failure = nullptr;
    auto surface = CX11Surface::create(parent, 120, 80, loop, failure);
    ASSERT_TRUE(surface) << failure;
    std::vector<Window> kids = children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0], Window(surface->window()));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(x.display(), kids[0], &a));
    EXPECT_EQ(a.width, 120);
    EXPECT_EQ(a.height, 80);
    EXPECT_EQ(surface->boundsHeight(), 80.0);

    surface->setSize(90, 70);
    ASSERT_TRUE(XGetWindowAttributes(x.display(), kids[0], &a));
    EXPECT_EQ(a.width, 90);
    EXPECT_EQ(a.height, 70);

    // An exposure reaches the surface through the loop's file handler.
    const int before = surface->exposeCount();
    XClearArea(x.display(), kids[0], 0, 0, 0, 0, True);
    for (int round = 0; round < 50 && surface->exposeCount() == before; ++round)
    {
        XSync(x.display(), False);
        loop.pump();
    }
    EXPECT_GT(surface->exposeCount(), before);

    surface.reset();
    EXPECT_TRUE(children().empty());
}

TEST_F(X11SurfaceTest, RefusesWithoutParent)
{
    const char* failure = nullptr;
    EXPECT_FALSE(CX11Surface::create(0, 10, 10, loop, failure));
    EXPECT_NE(failure, nullptr);
}

// Drawn pixels read back from the server equal what the headless surface draws
// for the same image and rectangles (bottom-up, scaled, part of the source).
TEST_F(X11SurfaceTest, DrawsLikeTheHeadlessSurface)
{
    constexpr int kW = 64, kH = 48;
    const char* failure = nullptr;
    auto surface = CX11Surface::create(parent, kW, kH, loop, failure);
    ASSERT_TRUE(surface) << failure;
    CHeadlessSurface reference(kW, kH, 1.0);

    std::vector<uint8_t> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37 + 11);
    const CSurfaceImage image{pixels.data(), 5, 3, 5 * 4};
    const struct
    {
        CSurfaceRect source, destination;
    } kDraws[] = {
        {{0, 0, 5, 3}, {0, 0, 5, 3}},
        {{1, 1, 3, 2}, {10, 20, 30, 20}},
        {{0, 0, 5, 3}, {40, 5, 20, 9}},
    };
    for (const auto& d : kDraws)
    {
        surface->drawImage(image, d.source, d.destination);
        reference.drawImage(image, d.source, d.destination);
    }
    surface->flush();
    XSync(x.display(), False);
    EXPECT_EQ(mismatches(*surface, reference, kW, kH), 0);
}

// Rows of every width from 1 to 23 pixels (no, one or two whole vector steps
// and each remainder) from odd source columns and rows, at one pixel per
// point: each pixel reaches the server with red and blue in its order and the
// fourth byte dropped, as the headless surface shows them.
TEST_F(X11SurfaceTest, UnscaledRowsOfEveryWidthReachTheServerPixelForPixel)
{
    constexpr int kW = 64, kH = 48, kImageW = 41, kImageH = 30;
    const char* failure = nullptr;
    auto surface = CX11Surface::create(parent, kW, kH, loop, failure);
    ASSERT_TRUE(surface) << failure;
    CHeadlessSurface reference(kW, kH, 1.0);
    std::vector<uint8_t> pixels(size_t(kImageW) * kImageH * 4);
    uint32_t state = 12345;
    for (uint8_t& p : pixels)
    {
        state = state * 1664525u + 1013904223u;
        p = uint8_t(state >> 24);
    }
    const CSurfaceImage image{pixels.data(), kImageW, kImageH, kImageW * 4};
    for (int width = 1; width <= 23; ++width)
    {
        // Each width in a place of its own: two columns of rows down the window.
        const double left = (width - 1) % 2 * 32.0, bottom = double((width - 1) / 2 * 4);
        const CSurfaceRect source{double(width % 7 * 2 + 1), double(width % 5), double(width), 3};
        const CSurfaceRect destination{left, bottom, double(width), 3};
        surface->drawImage(image, source, destination);
        reference.drawImage(image, source, destination);
    }
    surface->flush();
    XSync(x.display(), False);
    EXPECT_EQ(mismatches(*surface, reference, kW, kH), 0);
}

// A put the server may still be reading is never written over: the next put to
// that place goes to the other shared image, and only when both may still be
// read does a put wait for the server. Nothing here reads the surface's
// connection, so the server's progress is known only after such a wait. Each
// frame leaves a strip of its own, so the window shows what every put carried.
TEST_F(X11SurfaceTest, OverlappingPutsTakeTheOtherImageAndWaitOnlyWhenBothAreRead)
{
    constexpr int kW = 64, kH = 48, kFrames = 7;
    const char* failure = nullptr;
    auto surface = CX11Surface::create(parent, kW, kH, loop, failure);
    ASSERT_TRUE(surface) << failure;
    CHeadlessSurface reference(kW, kH, 1.0);
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 13 + size_t(frame) * 71 + 5);
        const CSurfaceImage image{pixels.data(), kW, kH, kW * 4};
        const CSurfaceRect place{4.0 * frame, 0, kW - 4.0 * frame, kH};
        surface->drawImage(image, place, place);
        reference.drawImage(image, place, place);
        surface->flush();
        // Frames 0 and 1 take an image each; 2 finds both read, waits and takes
        // the first, then 3 the second, and so on.
        EXPECT_EQ(surface->uploadWaits(), frame / 2) << "frame " << frame;
    }
    XSync(x.display(), False);
    EXPECT_EQ(mismatches(*surface, reference, kW, kH), 0);
}

// With shared memory for one image only, the surface still presents through it,
// and a put to a place the server may still be reading waits each time.
TEST_F(X11SurfaceTest, OneSharedImageWaitsAtEveryOverlappingPut)
{
    constexpr int kW = 64, kH = 48, kFrames = 5;
    g_segmentsLeft = 1;
    const char* failure = nullptr;
    auto surface = CX11Surface::create(parent, kW, kH, loop, failure);
    ASSERT_TRUE(surface) << failure;
    CHeadlessSurface reference(kW, kH, 1.0);
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 29 + size_t(frame) * 53 + 1);
        const CSurfaceImage image{pixels.data(), kW, kH, kW * 4};
        const CSurfaceRect place{5.0 * frame, 0, kW - 5.0 * frame, kH};
        surface->drawImage(image, place, place);
        reference.drawImage(image, place, place);
        surface->flush();
        EXPECT_EQ(surface->uploadWaits(), frame) << "frame " << frame;
    }
    g_segmentsLeft = -1;
    XSync(x.display(), False);
    EXPECT_EQ(mismatches(*surface, reference, kW, kH), 0);
}

} // namespace
