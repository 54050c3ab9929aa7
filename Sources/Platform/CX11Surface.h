// The X11 back end of a window's surface: a child window of a window that
// another program owns (the host's "X11EmbedWindowID"), on a display connection
// of its own whose events are read when the run loop finds the connection
// readable. Until something draws, the window shows its background.
#pragma once

#include "Platform/CSurface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zun::platform
{

class CRunLoop;

class CX11Surface final : public CSurface
{
public:
    // Main thread. Opens the display named by $DISPLAY and maps a child window of
    // parent of the given size in pixels; its events are read through loop, which
    // must outlive the surface. Null on failure, with a reason in failure.
    static std::unique_ptr<CX11Surface> create(uint64_t parentWindow, int width, int height, CRunLoop& loop,
                                               const char*& failure);
    // Draws into a window that another object owns, on its connection (an Xlib
    // Display*), which reads the window's events; the surface keeps neither.
    // onQueued runs when a call left events in the connection's queue, so that the
    // owner reads them soon (the socket no longer wakes its run loop for them).
    static std::unique_ptr<CX11Surface> wrap(void* display, uint64_t window, int width, int height,
                                             std::function<void()> onQueued = {});
    // Destroys the window and closes the connection, when they are its own.
    ~CX11Surface() override;
    CX11Surface(const CX11Surface&) = delete;
    CX11Surface& operator=(const CX11Surface&) = delete;

    uint64_t window() const noexcept { return m_window; }
    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    void setSize(int width, int height);
    // The size the owner of a wrapped window learnt from its events.
    void noteSize(int width, int height) noexcept
    {
        m_width = width;
        m_height = height;
    }
    // Reads the events waiting on the connection; returns how many.
    int processEvents();
    int exposeCount() const noexcept { return m_exposeCount; }

    double boundsHeight() const noexcept override { return m_height; }
    // Bottom-up rectangles as CSurface says; one point is one pixel here.
    void drawImage(const CSurfaceImage& image, const CSurfaceRect& source,
                   const CSurfaceRect& destination) noexcept override;
    // Sends the window an expose of the rectangle, which reaches whoever reads the
    // window's events as a redraw (without clearing what is shown).
    void setNeedsDisplay(const CSurfaceRect& rect) noexcept override;
    void flush() noexcept override;
    bool presentsOnCall() const noexcept override { return true; }
    // How often a put waited for the server to finish reading both shared images
    // at that place (tests).
    int uploadWaits() const noexcept { return m_uploadWaits; }

private:
    struct Display_;
    CX11Surface(Display_* display, uint64_t window, int width, int height, CRunLoop* loop);
    // Xlib reads events into its queue while it writes; the run loop sees only the
    // socket, so whatever a call queued is handled before control goes back to it.
    void drainQueued();
    // The shared image for presenting, at least width x height; false where the
    // server offers none (then the pixels go through the socket).
    bool ensureShm(long width, long height) noexcept;
    struct Shm_;
    std::unique_ptr<Shm_> makeShm(long width, long height) noexcept;
    void releaseShm() noexcept;

    Display_* m_display;
    uint64_t m_window;
    int m_width, m_height;
    CRunLoop* m_loop; // null for a wrapped window
    std::function<void()> m_onQueued;
    uint64_t m_handlerId = 0;
    int m_exposeCount = 0;
    std::vector<uint32_t> m_scratch;
    std::vector<uint32_t> m_columns;
    // Two shared images: a frame writes into the one whose puts the server is
    // done reading, while it may still read the other's.
    std::unique_ptr<Shm_> m_shm[2];
    int m_shmCurrent = 0;
    int m_uploadWaits = 0;
    bool m_shmRefused = false;
};

} // namespace zun::platform
