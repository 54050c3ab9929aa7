// The pointer and modifier record of the window shared data: the last known
// pointer position (global points, top-left origin, y downward) with the baseline
// that drag tracking measures from, the buttons, the modifier keys, the pointer's
// hide count, and the objects to tell when the program itself moves the pointer.
// Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CAttrValue.h"

#include <cstdint>

namespace zun
{

namespace platform
{
class CDesktop;
}

// Hears that the program moved the pointer (a warp is no movement of a drag).
class CHIDInfoUpdateHandler
{
public:
    virtual ~CHIDInfoUpdateHandler() = default;
    virtual void handleHIDInfoUpdate() = 0;
};

class CHIDInfo
{
public:
    // From the desktop now: with updatePos the pointer position; always the
    // modifier keys and the left and right buttons; with both flags the baseline too.
    void readFromSystem(const platform::CDesktop& desktop, bool updatePos, bool setBaseline);
    // From an event's argument set: "x", "y" and the baseline always; unless
    // positionOnly also "is-button-l", "is-button-r" and the modifier keys.
    void readFromEventParams(CAttrMap& args, bool positionOnly);
    // "is-alt", "is-ctrl", "is-shift" (false when absent).
    void readModifiers(CAttrMap& args);

    // \name Handlers (not owned; each registered once)
    void addHandler(CHIDInfoUpdateHandler* handler);
    void removeHandler(CHIDInfoUpdateHandler* handler);
    bool hasHandler(const CHIDInfoUpdateHandler* handler) const noexcept;
    int handlerCount() const noexcept { return handlers.count(); }
    // Tells every handler, in registration order, that the pointer was moved.
    void notifyHandlers();

    int32_t cursorHideCount = 0;
    uint8_t isAlt = 0;
    uint8_t isCtrl = 0; // the platform command key: Ctrl on Linux
    uint8_t isCursorHidden = 0;
    uint8_t isButtonL = 0;
    uint8_t isButtonR = 0;
    uint8_t isShift = 0;
    double x = 0.0, y = 0.0;
    double baseX = 0.0, baseY = 0.0;
    CArray<CHIDInfoUpdateHandler*> handlers;
};

} // namespace zun
