// A window's drawable area on the platform (an X11 window, or one in memory) and
// the neutral events it hands to the editor's content view. Events follow Cocoa's
// conventions: button numbers 0 left, 1 right, 2 middle, 3 and 4 the extra
// buttons; modifier flags of CDesktop.h; a click count; the wheel's deltaY;
// virtual key numbers; bottom-up view rectangles in points. Main thread.
#pragma once

#include "Platform/CDesktop.h"
#include "Platform/CSurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zun::platform
{

enum class CMouseKind : uint8_t
{
    kDown,    // left button pressed
    kUp,      // left button released
    kDragged, // moved with the left button held
    kRightDown,
    kRightUp,
    kRightDragged, // moved with the right button held
    kOtherDown,    // buttonNumber 2, 3 or 4
    kOtherUp,
    kMoved, // moved with no button held
    kWheel,
};

struct CMouseInput
{
    CMouseKind kind = CMouseKind::kMoved;
    int buttonNumber = 0;
    int clickCount = 0;
    uint32_t modifierFlags = 0;
    double deltaY = 0.0; // wheel: above 0 scrolls up
    // Where the pointer was when the event happened, in the space of
    // CDesktop::pointerLocation; without it the pointer is asked when handled.
    bool hasLocation = false;
    CPoint location;
};

struct CKeyInput
{
    bool isDown = true;
    uint16_t keyCode = 0; // virtual key number
    uint32_t modifierFlags = 0;
    // UTF-8 text of the key without Control and Super; empty for dead keys and
    // keys that type nothing.
    std::string characters;
};

// Receives the view's events; implemented by the editor's content view.
class CViewEventSink
{
public:
    virtual ~CViewEventSink() = default;
    virtual void mouseEvent(const CMouseInput& event) = 0;
    virtual void mouseEntered() = 0;
    virtual void mouseExited() = 0;
    // False when the view does not take the key: the platform gives it back to
    // the host (the superclass's handling).
    virtual bool keyEvent(const CKeyInput& event) = 0;
    // A part of the view needs drawing (bottom-up points).
    virtual void drawRect(const CSurfaceRect& rect) = 0;
    virtual void backingPropertiesChanged() = 0;
    // Only views that accept drops receive these.
    virtual bool acceptsFileDrops() const { return false; }
    virtual void dropFiles(const std::vector<std::string>& paths) { (void)paths; }
    // The platform's view is gone (its window was destroyed); no event follows.
    virtual void viewDestroyed() = 0;
};

class CPlatformView
{
public:
    virtual ~CPlatformView() = default;

    // Events go to sink from now on; null stops them.
    virtual void setSink(CViewEventSink* sink) noexcept = 0;
    virtual CSurface& surface() noexcept = 0;
    virtual double boundsWidth() const noexcept = 0;
    virtual double boundsHeight() const noexcept = 0;
    // Key events reach this view from now on.
    virtual void makeFirstResponder() = 0;
    // Entered, exited and moved callbacks for a bottom-up rectangle; returns its
    // id (never 0).
    virtual uint64_t addTrackingArea(const CSurfaceRect& rect) = 0;
    virtual void removeTrackingArea(uint64_t id) = 0;
    virtual int trackingAreaCount() const noexcept = 0;
    // Whether moves without a button reach the sink.
    virtual void setAcceptsMouseMovedEvents(bool accepts) = 0;
    // The top-left of the view on the screen, global points.
    virtual CPoint screenOrigin() const = 0;
    // The host gets a key that the view did not take (re-sent to the host's window).
    virtual void passKeyToHost(const CKeyInput& event) = 0;
    // New size in points (an embedded view follows its window's size this way).
    virtual void setFrameSize(int width, int height) = 0;
};

} // namespace zun::platform
