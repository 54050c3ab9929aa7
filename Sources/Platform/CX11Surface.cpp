#include "Platform/CX11Surface.h"

#include "Platform/CRunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <immintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

bool overlaps(const XRectangle& a, long x, long y, long w, long h) noexcept
{
    return a.x < x + w && x < a.x + long(a.width) && a.y < y + h && y < a.y + long(a.height);
}

// XShmAttach fails asynchronously (a display on another machine, no shared
// memory): the failure is caught here while the attach is synced.
bool g_shmFailed = false;
int shmErrorHandler(::Display*, XErrorEvent*)
{
    g_shmFailed = true;
    return 0;
}

// One row of pixels in the server's order: red and blue trade places, the
// fourth byte is dropped. The loop vectorises.
void swapRow(uint32_t* out, const uint8_t* in, long count) noexcept
{
    for (long x = 0; x < count; ++x)
    {
        uint32_t word;
        std::memcpy(&word, in + size_t(x) * 4, 4);
        out[x] = (word & 0x0000FF00u) | (word & 0xFFu) << 16 | (word >> 16 & 0xFFu);
    }
}

// The same, eight pixels a step with one byte shuffle each (the frame's upload
// is the largest copy a moving spectrum makes); the tail as above.
__attribute__((target("avx2"))) void swapRowAvx2(uint32_t* out, const uint8_t* in, long count) noexcept
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0,
                                           -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    long x = 0;
    for (; x + 8 <= count; x += 8)
    {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + size_t(x) * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(p, order));
    }
    swapRow(out + x, in + size_t(x) * 4, count - x);
}

using SwapRow = void (*)(uint32_t*, const uint8_t*, long) noexcept;

SwapRow pickSwapRow() noexcept
{
    if constexpr (std::endian::native != std::endian::little)
        return nullptr;
    return __builtin_cpu_supports("avx2") ? swapRowAvx2 : swapRow;
}

} // namespace

// A window-sized image in memory shared with the server, so that presenting
// copies no pixels through the socket. The server reads it after the put
// returns: a part still pending is not written again until the server is done.
struct CX11Surface::Shm_
{
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    std::vector<XRectangle> pending;
    unsigned long pendingSerial = 0; // of the last put

    ~Shm_()
    {
        if (image)
        {
            image->data = nullptr;
            XDestroyImage(image);
        }
        if (info.shmaddr)
            shmdt(info.shmaddr);
    }
};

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
    {
        // A wrapped connection may be gone already: the server drops the
        // segment with it, and the memory goes when it is detached here.
        for (std::unique_ptr<Shm_>& shm : m_shm)
            shm.reset();
        return;
    }
    releaseShm();
    if (m_handlerId)
        m_loop->removeFileHandler(m_handlerId);
    ::Display* display = xdisplay(m_display);
    XDestroyWindow(display, ::Window(m_window));
    XCloseDisplay(display);
}

void CX11Surface::releaseShm() noexcept
{
    ::Display* display = xdisplay(m_display);
    bool detached = false;
    for (const std::unique_ptr<Shm_>& shm : m_shm)
        if (shm && shm->image)
        {
            XShmDetach(display, &shm->info);
            detached = true;
        }
    if (detached)
        XSync(display, False);
    for (std::unique_ptr<Shm_>& shm : m_shm)
        shm.reset();
}

// One segment of width x height, attached to the server; null where the server
// offers none.
std::unique_ptr<CX11Surface::Shm_> CX11Surface::makeShm(long width, long height) noexcept
{
    ::Display* display = xdisplay(m_display);
    const int screen = DefaultScreen(display);
    auto shm = std::make_unique<Shm_>();
    shm->image =
        XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, &shm->info, unsigned(width), unsigned(height));
    if (!shm->image || shm->image->bits_per_pixel != 32)
        return nullptr;
    const size_t bytes = size_t(shm->image->bytes_per_line) * size_t(height);
    shm->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->info.shmid < 0)
        return nullptr;
    void* address = shmat(shm->info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
    {
        shmctl(shm->info.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    shm->info.shmaddr = static_cast<char*>(address);
    shm->image->data = shm->info.shmaddr;
    shm->info.readOnly = True;
    XSync(display, False);
    g_shmFailed = false;
    XErrorHandler previous = XSetErrorHandler(shmErrorHandler);
    const bool attached = XShmAttach(display, &shm->info) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    // Marked for removal now: it goes when the last side detaches, even after a crash.
    shmctl(shm->info.shmid, IPC_RMID, nullptr);
    if (!attached || g_shmFailed)
        return nullptr;
    return shm;
}

bool CX11Surface::ensureShm(long width, long height) noexcept
{
    if (m_shmRefused)
        return false;
    if (m_shm[0] && m_shm[0]->image->width >= width && m_shm[0]->image->height >= height)
        return true;
    releaseShm();
    if (!XShmQueryExtension(xdisplay(m_display)))
    {
        m_shmRefused = true;
        return false;
    }
    m_shm[0] = makeShm(width, height);
    if (!m_shm[0])
    {
        m_shmRefused = true;
        return false;
    }
    // The second only spares waits: without it (the system's shared memory
    // running short), the one image waits where it must.
    m_shm[1] = makeShm(width, height);
    m_shmCurrent = 0;
    return true;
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
    ::Display* display = xdisplay(m_display);
    const int screen = DefaultScreen(display);
    // Straight into the shared image at the rectangle's place, when it fits.
    const bool inside = dx >= 0 && dy >= 0 && dx + dw <= m_width && dy + dh <= m_height;
    const bool shared = inside && ensureShm(std::max(m_width, 1), std::max(m_height, 1));
    Shm_* shm = nullptr;
    if (shared)
    {
        // Puts the server has answered a later request of are done with.
        for (const std::unique_ptr<Shm_>& segment : m_shm)
            if (segment && LastKnownRequestProcessed(display) >= segment->pendingSerial)
                segment->pending.clear();
        const auto writable = [&](const Shm_& segment)
        {
            for (const XRectangle& r : segment.pending)
                if (overlaps(r, dx, dy, dw, dh))
                    return false;
            return true;
        };
        // While the server may still read the part in one segment, the other
        // takes it: the wait comes only when both hold it.
        if (!writable(*m_shm[m_shmCurrent]))
        {
            if (m_shm[1])
                m_shmCurrent ^= 1;
            if (!writable(*m_shm[m_shmCurrent]))
            {
                XSync(display, False);
                ++m_uploadWaits;
                for (const std::unique_ptr<Shm_>& segment : m_shm)
                    if (segment)
                        segment->pending.clear();
            }
        }
        shm = m_shm[m_shmCurrent].get();
    }
    else
        m_scratch.resize(size_t(dw) * size_t(dh));
    const size_t stride = shared ? size_t(shm->image->bytes_per_line) / 4 : size_t(dw);
    uint32_t* target = shared
                           ? reinterpret_cast<uint32_t*>(shm->image->data) + size_t(dy) * stride + size_t(dx)
                           : m_scratch.data();
    // The source column of each destination column, once per call rather than
    // per pixel; at one pixel per point it is the identity, known from its ends
    // (a column is the source's first plus the destination's, when both ends are).
    const auto column = [&](long x)
    {
        return uint32_t(std::clamp<long>(long(source.x + (x + 0.5) * source.width / double(dw)), 0,
                                         long(image.width) - 1));
    };
    static const SwapRow swap = pickSwapRow();
    const uint32_t first = column(0);
    const bool identity = swap && source.width == double(dw) && column(dw - 1) == first + uint32_t(dw - 1);
    if (!identity)
    {
        m_columns.resize(size_t(dw));
        for (long x = 0; x < dw; ++x)
            m_columns[size_t(x)] = column(x);
    }
    for (long y = 0; y < dh; ++y)
    {
        const long sy =
            std::clamp<long>(long(sTop + (y + 0.5) * source.height / double(dh)), 0, long(image.height) - 1);
        const uint8_t* row = image.pixels + size_t(sy) * image.stride;
        uint32_t* out = target + size_t(y) * stride;
        if (identity)
        {
            swap(out, row + size_t(first) * 4, dw);
            continue;
        }
        for (long x = 0; x < dw; ++x)
        {
            const uint8_t* p = row + size_t(m_columns[size_t(x)]) * 4;
            out[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    if (shared)
    {
        shm->pendingSerial = NextRequest(display);
        XShmPutImage(display, ::Window(m_window), DefaultGC(display, screen), shm->image, int(dx), int(dy),
                     int(dx), int(dy), unsigned(dw), unsigned(dh), False);
        shm->pending.push_back(XRectangle{short(dx), short(dy), (unsigned short)(dw), (unsigned short)(dh)});
        return; // sent at the flush, with the frame's other parts
    }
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

void CX11Surface::flush() noexcept
{
    XFlush(xdisplay(m_display));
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
