#include "Platform/CX11Surface.h"

#include "Platform/CRunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace zun::platform
{

struct CX11Surface::Display_
{
    ::Display* display;
};

namespace
{

::Display* xdisplay(void* d)
{
    return static_cast<::Display*>(d);
}

} // namespace

std::unique_ptr<CX11Surface> CX11Surface::create(uint64_t parentWindow, int width, int height, CRunLoop& loop,
                                                 const char*& failure)
{
    failure = nullptr;
    if (parentWindow == 0)
    {
        failure = "no parent window";
        return nullptr;
    }
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        failure = "no X display";
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const ::Window window = XCreateWindow(display, ::Window(parentWindow), 0, 0, unsigned(std::max(width, 1)),
                                          unsigned(std::max(height, 1)), 0, CopyFromParent, InputOutput,
                                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!window)
    {
        XCloseDisplay(display);
        failure = "the window could not be made";
        return nullptr;
    }
    XMapWindow(display, window);
    // A round trip, not a flush: the host's own connection may query the window
    // as soon as we return, and the server could serve it before our requests.
    XSync(display, False);
    std::unique_ptr<CX11Surface> surface(
        new CX11Surface(reinterpret_cast<Display_*>(display), window, width, height, &loop));
    const int status = loop.installFileHandler(
        ConnectionNumber(display), [](int, void* user) { static_cast<CX11Surface*>(user)->processEvents(); },
        surface.get(), surface->m_handlerId);
    if (status != kRunLoopOk)
    {
        failure = "the run loop does not watch the display connection";
        return nullptr;
    }
    surface->drainQueued();
    return surface;
}

std::unique_ptr<CX11Surface> CX11Surface::wrap(void* display, uint64_t window, int width, int height,
                                               std::function<void()> onQueued)
{
    if (!display || !window)
        return nullptr;
    std::unique_ptr<CX11Surface> surface(
        new CX11Surface(static_cast<Display_*>(display), window, width, height, nullptr));
    surface->m_onQueued = std::move(onQueued);
    return surface;
}

CX11Surface::CX11Surface(Display_* display, uint64_t window, int width, int height, CRunLoop* loop)
    : m_display(display)
    , m_window(window)
    , m_width(width)
    , m_height(height)
    , m_loop(loop)
{
}

CX11Surface::~CX11Surface()
{
    if (!m_loop)
        return;
    if (m_handlerId)
        m_loop->removeFileHandler(m_handlerId);
    ::Display* display = xdisplay(m_display);
    XDestroyWindow(display, ::Window(m_window));
    XCloseDisplay(display);
}

void CX11Surface::setSize(int width, int height)
{
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    XResizeWindow(xdisplay(m_display), ::Window(m_window), unsigned(m_width), unsigned(m_height));
    XSync(xdisplay(m_display), False); // as in create: the host sees the new size on return
    drainQueued();
}

void CX11Surface::drainQueued()
{
    if (XQLength(xdisplay(m_display)) == 0)
        return;
    if (m_loop)
        processEvents();
    else if (m_onQueued)
        m_onQueued();
}

int CX11Surface::processEvents()
{
    ::Display* display = xdisplay(m_display);
    int count = 0;
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        ++count;
        if (event.type == Expose && event.xexpose.count == 0)
            ++m_exposeCount;
        else if (event.type == ConfigureNotify && event.xconfigure.window == ::Window(m_window))
        {
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
        }
    }
    return count;
}

void CX11Surface::drawImage(const CSurfaceImage& image, const CSurfaceRect& source,
                            const CSurfaceRect& destination) noexcept
{
    if (!image.pixels || image.width == 0 || image.height == 0)
        return;
    const long dw = std::lround(destination.width), dh = std::lround(destination.height);
    if (dw <= 0 || dh <= 0 || dw > 16384 || dh > 16384 || !(source.width > 0) || !(source.height > 0))
        return;
    // Top-down rows: the destination's top edge and the source's top row.
    const long dx = std::lround(destination.x);
    const long dy = std::lround(boundsHeight() - (destination.y + destination.height));
    const double sTop = double(image.height) - (source.y + source.height);
    m_scratch.resize(size_t(dw) * size_t(dh));
    for (long y = 0; y < dh; ++y)
    {
        const long sy =
            std::clamp<long>(long(sTop + (y + 0.5) * source.height / double(dh)), 0, long(image.height) - 1);
        const uint8_t* row = image.pixels + size_t(sy) * image.stride;
        for (long x = 0; x < dw; ++x)
        {
            const long sx = std::clamp<long>(long(source.x + (x + 0.5) * source.width / double(dw)), 0,
                                             long(image.width) - 1);
            const uint8_t* p = row + size_t(sx) * 4;
            m_scratch[size_t(y) * size_t(dw) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    ::Display* display = xdisplay(m_display);
    const int screen = DefaultScreen(display);
    XImage* xi = XCreateImage(
        display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, 0,
        reinterpret_cast<char*>(m_scratch.data()), unsigned(dw), unsigned(dh), 32, int(dw * 4));
    if (!xi)
        return;
    XPutImage(display, ::Window(m_window), DefaultGC(display, screen), xi, 0, 0, int(dx), int(dy),
              unsigned(dw), unsigned(dh));
    xi->data = nullptr; // the scratch buffer is ours
    XDestroyImage(xi);
    XFlush(display);
    drainQueued();
}

void CX11Surface::setNeedsDisplay(const CSurfaceRect& rect) noexcept
{
    // Cut to the window in doubles before any integer conversion.
    const double left = std::clamp(std::floor(rect.x), 0.0, double(m_width));
    const double right = std::clamp(std::ceil(rect.x + rect.width), 0.0, double(m_width));
    const double top =
        std::clamp(std::floor(double(m_height) - (rect.y + rect.height)), 0.0, double(m_height));
    const double bottom = std::clamp(std::ceil(double(m_height) - rect.y), 0.0, double(m_height));
    if (!(right > left) || !(bottom > top))
        return;
    ::Display* display = xdisplay(m_display);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = display;
    event.xexpose.window = ::Window(m_window);
    event.xexpose.x = int(left);
    event.xexpose.y = int(top);
    event.xexpose.width = int(right - left);
    event.xexpose.height = int(bottom - top);
    event.xexpose.count = 0;
    XSendEvent(display, ::Window(m_window), False, ExposureMask, &event);
    XFlush(display);
    drainQueued();
}

} // namespace zun::platform
