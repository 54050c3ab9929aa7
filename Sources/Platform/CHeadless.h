// The headless platform: a desktop, views and windows in memory, and an injector
// through which tests act as the user. The injector updates the desktop as the X11
// back end would and calls the view under the pointer; tests read what the
// editor did to the desktop (warps, hiding, focus, keys given back to the host).
// Main thread.
#pragma once

#include "Platform/CClock.h"
#include "Platform/CDesktop.h"
#include "Platform/CHeadlessSurface.h"
#include "Platform/CManualRunLoop.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CURLLauncher.h"
#include "Platform/CWindowFactory.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zun::platform
{

class CHeadlessWindowFactory;

class CHeadlessDesktop final : public CDesktop
{
public:
    // One main screen of the given size in points, its whole frame usable.
    CHeadlessDesktop(int width = 1920, int height = 1080);

    CPoint pointerLocation() const override { return m_pointer; }
    uint32_t pressedMouseButtons() const override { return m_buttons; }
    uint32_t modifierFlags() const override { return m_modifiers; }
    CSurfaceRect mainDisplayBounds() const override;
    std::vector<CScreenInfo> screens() const override { return m_screens; }
    void warpPointer(double x, double y) override;
    void hidePointer() override { ++m_hideLevel; }
    void showPointer() override { --m_hideLevel; }
    bool isPointerHidden() const override { return m_hideLevel > 0; }
    double backingScale() const noexcept override { return m_backingScale; }

    // \name Test side
    // The main screen first; frames bottom-up. Its height sets the flip.
    void setScreens(std::vector<CScreenInfo> screens) { m_screens = std::move(screens); }
    void setPointer(CPoint p) noexcept { m_pointer = p; }
    void setButtons(uint32_t mask) noexcept { m_buttons = mask; }
    void setModifiers(uint32_t flags) noexcept { m_modifiers = flags; }
    // Device pixels per point of the views made from now on (1 by default).
    void setBackingScale(double scale) noexcept { m_backingScale = scale; }
    const std::vector<CPoint>& warps() const noexcept { return m_warps; }
    // Hides minus shows so far.
    int hideLevel() const noexcept { return m_hideLevel; }

private:
    std::vector<CScreenInfo> m_screens;
    CPoint m_pointer;
    uint32_t m_buttons = 0;
    uint32_t m_modifiers = 0;
    int m_hideLevel = 0;
    double m_backingScale = 1.0;
    std::vector<CPoint> m_warps;
};

class CHeadlessView final : public CPlatformView
{
public:
    // Size in points; origin = the top-left on the desktop, global points.
    CHeadlessView(CHeadlessWindowFactory& owner, CPoint origin, int width, int height, double backingScale);
    // The platform's view goes: the sink hears viewDestroyed.
    ~CHeadlessView() override;

    void setSink(CViewEventSink* sink) noexcept override { m_sink = sink; }
    CSurface& surface() noexcept override { return m_surface; }
    double boundsWidth() const noexcept override { return m_width; }
    double boundsHeight() const noexcept override { return m_height; }
    void makeFirstResponder() override;
    uint64_t addTrackingArea(const CSurfaceRect& rect) override;
    void removeTrackingArea(uint64_t id) override { m_trackingAreas.erase(id); }
    int trackingAreaCount() const noexcept override { return int(m_trackingAreas.size()); }
    void setAcceptsMouseMovedEvents(bool accepts) override { m_acceptsMoved = accepts; }
    CPoint screenOrigin() const override { return m_origin; }
    void passKeyToHost(const CKeyInput& event) override { m_keysToHost.push_back(event); }
    // The pixels follow the bounds, as an X11 window's do: a new size starts
    // blank and waits for its redraw. The surface object stays, so pointers to
    // it hold.
    void setFrameSize(int width, int height) override
    {
        const int w = std::max(width, 1), h = std::max(height, 1);
        if (w != m_width || h != m_height)
            m_surface = CHeadlessSurface(w, h, m_surface.backingScale());
        m_width = w;
        m_height = h;
    }

    // \name Test side
    CViewEventSink* sink() const noexcept { return m_sink; }
    CHeadlessSurface& headlessSurface() noexcept { return m_surface; }
    bool acceptsMouseMoved() const noexcept { return m_acceptsMoved; }
    bool contains(CPoint global) const noexcept;
    void setOrigin(CPoint origin) noexcept { m_origin = origin; }
    bool isFirstResponder() const noexcept;
    const std::vector<CKeyInput>& keysToHost() const noexcept { return m_keysToHost; }
    // Runs an expose of the whole view (the sink draws it).
    void expose();

private:
    CHeadlessWindowFactory& m_owner;
    CPoint m_origin;
    int m_width, m_height;
    CHeadlessSurface m_surface;
    CViewEventSink* m_sink = nullptr;
    std::map<uint64_t, CSurfaceRect> m_trackingAreas;
    uint64_t m_nextArea = 1;
    bool m_acceptsMoved = false;
    std::vector<CKeyInput> m_keysToHost;
};

class CHeadlessWindow final : public CNativeWindow
{
public:
    CHeadlessWindow(CHeadlessWindowFactory& owner, const CNativeWindowSpec& spec, uint64_t id);

    CPlatformView& contentView() noexcept override { return *m_view; }
    uint64_t nativeId() const noexcept override { return m_id; }
    CNativeWindowKind kind() const noexcept override { return m_spec.kind; }
    CSurfaceRect frame() const override;
    void setFrame(const CSurfaceRect& frame) override;
    void orderFront() override;
    void orderOut() override { m_visible = false; }
    void miniaturize() override { m_visible = false; }
    bool isVisible() const override { return m_visible; }

    CHeadlessView& headlessView() noexcept { return *m_view; }
    const CNativeWindowSpec& spec() const noexcept { return m_spec; }

private:
    CHeadlessWindowFactory& m_owner;
    CNativeWindowSpec m_spec;
    uint64_t m_id;
    bool m_visible = false;
    std::unique_ptr<CHeadlessView> m_view;
};

class CHeadlessWindowFactory final : public CWindowFactory
{
public:
    explicit CHeadlessWindowFactory(CHeadlessDesktop& desktop) noexcept
        : m_desktop(desktop)
    {
    }

    std::unique_ptr<CNativeWindow> createWindow(const CNativeWindowSpec& spec) override;
    // Embedded views sit at the desktop's top-left unless moved (setOrigin).
    std::unique_ptr<CPlatformView> createEmbeddedView(uint64_t parent, int width, int height) override;

    // The top-most shown view under a global point, or null.
    CHeadlessView* viewAt(CPoint global) const;
    CHeadlessView* focusedView() const noexcept { return m_focus; }
    // Whether the view still exists.
    bool isLive(const CHeadlessView* view) const noexcept;
    // The key window's id (0: none); a popup never becomes it.
    uint64_t keyWindow() const noexcept { return m_keyWindow; }
    CHeadlessDesktop& desktop() const noexcept { return m_desktop; }

private:
    friend class CHeadlessView;
    friend class CHeadlessWindow;
    void addView(CHeadlessView* view, bool shown);
    void removeView(CHeadlessView* view);
    void raise(CHeadlessView* view, bool shown);

    CHeadlessDesktop& m_desktop;
    std::vector<std::pair<CHeadlessView*, bool>> m_stack; // bottom first; shown flag
    CHeadlessView* m_focus = nullptr;
    uint64_t m_keyWindow = 0;
    uint64_t m_nextId = 1;
};

// Acts as the user on the headless desktop.
class CInputInjector
{
public:
    // Two presses of the same button count as one click sequence within this
    // time and distance, as on X11's default settings.
    static constexpr double kDoubleClickSeconds = 0.4;
    static constexpr double kDoubleClickDistance = 4.0;

    CInputInjector(CHeadlessDesktop& desktop, CHeadlessWindowFactory& windows, const CClock& clock) noexcept
        : m_desktop(desktop)
        , m_windows(windows)
        , m_clock(clock)
    {
    }

    // Cocoa modifier flags held from now on (kModControl is the Super key).
    void setModifiers(uint32_t flags) noexcept { m_desktop.setModifiers(flags); }
    // Moves the pointer to a global point (top-left origin): entered and exited
    // callbacks, then a move or, with a button held, a drag to the pressing view.
    void move(double x, double y);
    // Cocoa button numbers 0-4.
    void press(int button);
    void release(int button);
    void click(int button)
    {
        press(button);
        release(button);
    }
    // Moves with the button held (it must have been pressed).
    void drag(double x, double y) { move(x, y); }
    // One wheel event with that deltaY to the view under the pointer.
    void wheel(double deltaY);
    // Key down (and up) to the focused view; not taken ones go back to the host.
    void key(uint16_t keyCode, const std::string& characters, bool down);
    void tap(uint16_t keyCode, const std::string& characters)
    {
        key(keyCode, characters, true);
        key(keyCode, characters, false);
    }
    // Each character typed as a key with virtual key 0 (the key map's own number
    // does not matter to text).
    void type(const std::string& utf8);
    // Drops files on the view under the pointer, when it accepts drops.
    void drop(const std::vector<std::string>& paths);

private:
    // The press or release of a button to a view that has a sink.
    void sendButton(CHeadlessView* view, int button, bool down);
    CHeadlessView* target() const;

    CHeadlessDesktop& m_desktop;
    CHeadlessWindowFactory& m_windows;
    const CClock& m_clock;
    CHeadlessView* m_inside = nullptr;   // the view the pointer is in
    CHeadlessView* m_pressing = nullptr; // keeps the mouse until the last release
    int m_lastButton = -1;
    uint64_t m_lastPressNanos = 0;
    CPoint m_lastPressAt;
    int m_clickCount = 0;
};

// One editor's headless platform: a manual clock and loop that the test drives.
class CHeadlessPlatformContext final : public CPlatformContext
{
public:
    explicit CHeadlessPlatformContext(int width = 1920, int height = 1080);
    ~CHeadlessPlatformContext() override;

    CManualClock& manualClock() noexcept { return m_clock; }
    CManualRunLoop& manualLoop() noexcept { return m_loop; }
    CHeadlessDesktop& headlessDesktop() noexcept { return m_desktop; }
    CHeadlessWindowFactory& headlessWindows() noexcept { return m_windows; }
    CRecordingLauncher& launcher() noexcept { return m_launcher; }
    CInputInjector& injector() noexcept { return m_injector; }

protected:
    int pumpOnce() override { return m_loop.pump(); }

private:
    CManualClock m_clock;
    CManualRunLoop m_loop;
    CHeadlessDesktop m_desktop;
    CHeadlessWindowFactory m_windows;
    CRecordingLauncher m_launcher;
    CInputInjector m_injector;
};

} // namespace zun::platform
