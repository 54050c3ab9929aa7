// The X11 back end of the editor's platform: one display connection per editor,
// read when the run loop finds it readable, with the desktop, the views (a child
// of the host's window, or the content of a top-level window) and the native
// windows on it. Input follows the Linux rules of the editor: Ctrl plays the
// Command key, Super the Control key, Alt the Option key; buttons 1/3/2/8/9 are
// Cocoa's 0/1/2/3/4 and the wheel buttons 4/5 are steps of deltaY +1/-1 (6/7 do
// nothing). XDND is not handled: the views take no drops from other programs.
// Main thread.
#pragma once

#include "Platform/CClock.h"
#include "Platform/CDesktop.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CURLLauncher.h"
#include "Platform/CWindowFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zun::platform
{

class CRunLoop;
class CX11Clipboard;
class CX11Surface;
class CX11View;

// \name The input mapping at the edge (exposed for tests)
// The virtual key number of a keysym (the key map's numbers), or kNoVirtualKey.
inline constexpr uint16_t kNoVirtualKey = 0xFFFF;
uint16_t virtualKeyForKeysym(unsigned long keysym) noexcept;
// CModifierFlag bits of an X11 key and button state.
uint32_t modifierFlagsForState(unsigned int state) noexcept;
// CButtonMask bits of an X11 key and button state.
uint32_t buttonMaskForState(unsigned int state) noexcept;
// Cocoa's button number for an X11 button, or -1 (wheel and other buttons).
int cocoaButtonForX11(unsigned int button) noexcept;

// The editor's display connection and the windows whose events it dispatches.
class CX11Connection
{
public:
    // Null with a reason when $DISPLAY does not answer or the loop cannot watch it.
    static std::unique_ptr<CX11Connection> open(CRunLoop& loop, const char*& failure);
    ~CX11Connection();
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;

    void* display() const noexcept { return m_display; } // an Xlib Display*
    uint64_t root() const noexcept { return m_root; }
    double mainHeight() const;
    // Reads and dispatches the events waiting on the connection; returns how many.
    int processEvents();
    // Xlib reads events into its own queue during any round trip (XSync and
    // every reply) and every flush, after which the socket stays quiet and the
    // loop never calls us for them; after such calls this posts one drain of that
    // queue. The loop's turn-end hook catches what a call inside the loop left
    // there; this is for calls the host makes directly (attach, resize).
    void drainQueuedLater();
    // Moves the pointer to a root position and drops the motion that the move
    // itself caused (nothing is dispatched meanwhile).
    void warpPointer(int x, int y);
    bool hasXFixes() const noexcept { return m_xfixes; }
    bool hasXRandR() const noexcept { return m_xrandr; }
    // The core state mask (modifiers and buttons) as the events read so far
    // say it, true when they can: always with XKB, which reports every change
    // of either, else only while an event that carries the state is handled.
    bool knownState(unsigned int& state) const noexcept;
    // Counts every move, resize and reparent the connection hears of (a view
    // and each window above it): a window's place read at the same count
    // still holds.
    uint64_t placeGeneration() const noexcept { return m_placeGeneration; }
    // A request of ours moved a window: what was read before no longer holds.
    void notePlaceChanged() noexcept { ++m_placeGeneration; }
    unsigned long atom(const char* name);
    // The clipboard sees every event before the views (null: none).
    void setClipboard(CX11Clipboard* clipboard) noexcept { m_clipboard = clipboard; }

private:
    friend class CX11View;
    CX11Connection(void* display, CRunLoop& loop);
    void dispatch(void* event);
    // The view embedded in a host's window that may take the focus, or null.
    CX11View* embeddedView() const;
    bool isOurs(uint64_t window) const { return m_views.count(window) > 0; }

    void* m_display;
    CRunLoop& m_loop;
    uint64_t m_root;
    uint64_t m_handlerId = 0;
    bool m_xfixes = false;
    bool m_xrandr = false;
    bool m_xkb = false;
    int m_xkbEvent = 0;
    // The modifiers and buttons held, from the events as they are dispatched.
    unsigned int m_state = 0;
    bool m_inStateEvent = false;
    uint64_t m_placeGeneration = 1;
    std::map<uint64_t, CX11View*> m_views;
    CX11Clipboard* m_clipboard = nullptr;
    // Posted drains hold it weakly: a drain after the connection closed does nothing.
    std::shared_ptr<CX11Connection*> m_self;
    bool m_drainPosted = false;
};

class CX11Desktop final : public CDesktop
{
public:
    explicit CX11Desktop(CX11Connection& connection) noexcept
        : m_x(connection)
    {
    }
    // Shows the pointer as often as this desktop hid it.
    ~CX11Desktop() override;

    CPoint pointerLocation() const override;
    uint32_t pressedMouseButtons() const override;
    uint32_t modifierFlags() const override;
    // The root window.
    CSurfaceRect mainDisplayBounds() const override;
    // The XRandR monitors (the primary one first), else the root window; each
    // visible frame is its frame within _NET_WORKAREA when the window manager
    // publishes one.
    std::vector<CScreenInfo> screens() const override;
    void warpPointer(double x, double y) override;
    void hidePointer() override;
    void showPointer() override;
    bool isPointerHidden() const override { return m_hideLevel > 0; }

private:
    CX11Connection& m_x;
    int m_hideLevel = 0;
};

class CX11View final : public CPlatformView
{
public:
    // Makes a window of the given size in points at (x, y) inside parent (not
    // mapped); null on failure.
    static std::unique_ptr<CX11View> create(CX11Connection& connection, uint64_t parent, int x, int y,
                                            int width, int height, bool overrideRedirect);
    // Destroys the window, unless the server already has (then the sink heard
    // viewDestroyed).
    ~CX11View() override;

    void setSink(CViewEventSink* sink) noexcept override { m_sink = sink; }
    CSurface& surface() noexcept override;
    double boundsWidth() const noexcept override { return m_width; }
    double boundsHeight() const noexcept override { return m_height; }
    // XSetInputFocus; a view that may not take the focus (a popup's) ignores it.
    // A press in an embedded view or a popup does the same with the press's
    // time (a popup's press focuses the editor's embedded view), since hosts
    // do not give the X focus to a plug-in's child window, nor all of them the
    // keys through the view. The window that had the focus gets it back when
    // the pointer leaves after an Escape and when the view goes, unless
    // someone else took it meanwhile.
    void makeFirstResponder() override;
    uint64_t addTrackingArea(const CSurfaceRect& rect) override;
    void removeTrackingArea(uint64_t id) override { m_trackingAreas.erase(id); }
    int trackingAreaCount() const noexcept override { return int(m_trackingAreas.size()); }
    void setAcceptsMouseMovedEvents(bool accepts) override { m_acceptsMoved = accepts; }
    // The window's top-left on the root window.
    CPoint screenOrigin() const override;
    // The key being handled is re-sent to the parent window, or to the nearest
    // window above it the host reads keys on (nothing for a top-level window,
    // or outside a key callback).
    void passKeyToHost(const CKeyInput& event) override;
    void setFrameSize(int width, int height) override { resize(width, height); }

    uint64_t window() const noexcept { return m_window; }
    void setMayTakeFocus(bool may) noexcept { m_mayTakeFocus = may; }
    void resize(int width, int height);
    bool isDestroyed() const noexcept { return m_destroyed; }

    // Double clicks: the same button again within this time and distance.
    static constexpr unsigned long kDoubleClickMillis = 400;
    static constexpr int kDoubleClickDistance = 4;

private:
    friend class CX11Connection;
    CX11View(CX11Connection& connection, uint64_t window, uint64_t parent, int width, int height);
    void handle(void* event);
    // (x, y): the event's position in the window; with the root position it
    // gives the window's place on the screen while the event is handled.
    void mouse(CMouseKind kind, int button, unsigned int state, int rootX, int rootY, int x, int y,
               double deltaY = 0.0, int clickCount = 0);
    // Asks for the moves of every window above this one (the host's own, a
    // window manager's frame), so that the place kept stays true; again after
    // any of them is reparented. Inside an error trap.
    void watchAncestors() const;
    // time: the server time of the event that asks (CurrentTime: none).
    void takeFocus(unsigned long time);
    void returnFocus(unsigned long time);
    // The window a key event of the given mask in from is reported on: from or
    // the nearest ancestor some client reads it on (from when none does; None
    // when a window on the way stops it). Inside an error trap.
    unsigned long keyWindowFrom(unsigned long from, long mask) const;

    CX11Connection& m_x;
    uint64_t m_window;
    uint64_t m_parent;
    int m_width, m_height;
    std::unique_ptr<CX11Surface> m_surface;
    CViewEventSink* m_sink = nullptr;
    std::map<uint64_t, CSurfaceRect> m_trackingAreas;
    uint64_t m_nextArea = 1;
    bool m_acceptsMoved = false;
    bool m_mayTakeFocus = true;
    bool m_destroyed = false;
    // The window that held the focus before this view took it (an X Window,
    // PointerRoot included; None: give it to the parent), and whether an Escape
    // came since.
    uint64_t m_focusReturn = 0;
    bool m_tookFocus = false;
    bool m_returnOnLeave = false;
    // Expose rectangles gathered until the last of a series (top-down pixels).
    bool m_exposing = false;
    int m_exposeLeft = 0, m_exposeTop = 0, m_exposeRight = 0, m_exposeBottom = 0;
    // Click counting.
    unsigned int m_lastButton = 0;
    unsigned long m_lastPressTime = 0;
    int m_lastPressX = 0, m_lastPressY = 0;
    int m_clickCount = 0;
    // The window's top-left on the root as the pointer event being handled
    // says it (root position minus window position): screenOrigin answers
    // from it without the round trips to the server.
    bool m_hasEventOrigin = false;
    int m_eventOriginX = 0, m_eventOriginY = 0;
    // The place last read (from the server or an event), valid while the
    // connection's place count is the one it was read at; a read-out asks for
    // it every frame.
    mutable uint64_t m_originGeneration = 0;
    mutable int m_originX = 0, m_originY = 0;
    mutable bool m_ancestorsWatched = false;
    // The key being handled (an XKeyEvent), for passKeyToHost, and the last one
    // given to the host, so that the host sending it back is not taken twice.
    alignas(8) unsigned char m_currentKey[96] = {};
    bool m_hasCurrentKey = false;
    // Set by the destructor: a key's handler may close this view's window.
    bool* m_goneFlag = nullptr;
    struct Forwarded
    {
        unsigned long time = 0;
        unsigned int keycode = 0;
        int type = 0;
    };
    Forwarded m_forwarded[8];
    int m_nextForwarded = 0;
};

class CX11NativeWindow final : public CNativeWindow
{
public:
    static std::unique_ptr<CX11NativeWindow> create(CX11Connection& connection,
                                                    const CNativeWindowSpec& spec);
    ~CX11NativeWindow() override;

    CPlatformView& contentView() noexcept override { return *m_view; }
    uint64_t nativeId() const noexcept override;
    CNativeWindowKind kind() const noexcept override { return m_kind; }
    CSurfaceRect frame() const override;
    void setFrame(const CSurfaceRect& frame) override;
    void orderFront() override;
    void orderOut() override;
    void miniaturize() override;
    bool isVisible() const override;

private:
    // Sends a request to a live window and waits for the server to take it; the
    // events it caused come in later, in order.
    template <class Request>
    void sendAndSync(Request request);

    CX11NativeWindow(CX11Connection& connection, std::unique_ptr<CX11View> view, CNativeWindowKind kind);

    CX11Connection& m_x;
    std::unique_ptr<CX11View> m_view;
    CNativeWindowKind m_kind;
};

class CX11WindowFactory final : public CWindowFactory
{
public:
    explicit CX11WindowFactory(CX11Connection& connection) noexcept
        : m_x(connection)
    {
    }
    std::unique_ptr<CNativeWindow> createWindow(const CNativeWindowSpec& spec) override;
    std::unique_ptr<CPlatformView> createEmbeddedView(uint64_t parent, int width, int height) override;

private:
    CX11Connection& m_x;
};

class CX11PlatformContext final : public CPlatformContext
{
public:
    // On the given loop (the host's, in a plug-in), which the context keeps; null
    // with a reason when the display cannot be used.
    static std::unique_ptr<CX11PlatformContext> create(std::unique_ptr<CRunLoop> loop, const char*& failure);
    ~CX11PlatformContext() override;

    CX11Connection& connection() noexcept { return *m_connection; }
    // The system clipboard on this connection, installed as the process's
    // clipboard while this context lives (the newest context's wins).
    CX11Clipboard& clipboard() noexcept { return *m_clipboard; }

protected:
    int pumpOnce() override;

private:
    CX11PlatformContext(std::unique_ptr<CRunLoop> loop, std::unique_ptr<CX11Connection> connection);

    std::unique_ptr<CRunLoop> m_loop;
    CSystemClock m_clock;
    std::unique_ptr<CX11Connection> m_connection;
    std::unique_ptr<CX11Desktop> m_desktop;
    std::unique_ptr<CX11WindowFactory> m_windows;
    std::unique_ptr<CSpawnLauncher> m_launcher;
    std::unique_ptr<CX11Clipboard> m_clipboard;
};

} // namespace zun::platform
