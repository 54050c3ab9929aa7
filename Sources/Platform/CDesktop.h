// The desktop of one display: pointer, buttons, modifiers, screens, warping and
// hiding the pointer. Cocoa's conventions hold at this edge so that the editor's
// formulas stay as written: global points with the origin at the top-left of the
// main display and y downward for the pointer and the main display's bounds;
// screen frames bottom-up (y up from the main display's bottom edge); Cocoa's
// modifier bits and button masks. One point is one pixel on Linux (backing
// scale 1). Main thread.
#pragma once

#include "Platform/CSurface.h"

#include <cstdint>
#include <vector>

namespace zun::platform
{

// Modifier flags of events and of the current state (NSEvent modifierFlags).
enum CModifierFlag : uint32_t
{
    kModShift = 1u << 17,
    kModControl = 1u << 18,
    kModOption = 1u << 19,
    kModCommand = 1u << 20,
};

// The older key-modifier word (GetCurrentKeyModifiers).
enum CKeyModifierBit : uint32_t
{
    kKeyModCommand = 1u << 8,
    kKeyModShift = 1u << 9,
    kKeyModOption = 1u << 11,
};

// Pressed-button masks: bit n is Cocoa button n (0 left, 1 right, 2 middle, 3, 4).
enum CButtonMask : uint32_t
{
    kButtonLeft = 1u << 0,
    kButtonRight = 1u << 1,
    kButtonMiddle = 1u << 2,
};

struct CPoint
{
    double x = 0, y = 0;
};

struct CScreenInfo
{
    CSurfaceRect frame;        // bottom-up global points
    CSurfaceRect visibleFrame; // the usable part of frame (no panels)
};

class CDesktop
{
public:
    virtual ~CDesktop() = default;

    // Global points, top-left origin, read now (not from an event).
    virtual CPoint pointerLocation() const = 0;
    // CButtonMask bits of the buttons held now.
    virtual uint32_t pressedMouseButtons() const = 0;
    // CModifierFlag bits of the keys held now.
    virtual uint32_t modifierFlags() const = 0;
    // The main display's bounds, top-left origin (x = y = 0).
    virtual CSurfaceRect mainDisplayBounds() const = 0;
    // Every screen, the main one first.
    virtual std::vector<CScreenInfo> screens() const = 0;
    // Moves the pointer to a global point; the move produces no moved callback.
    virtual void warpPointer(double x, double y) = 0;
    // Counted: the pointer shows again after as many shows as hides.
    virtual void hidePointer() = 0;
    virtual void showPointer() = 0;
    virtual bool isPointerHidden() const = 0;
    // Device pixels per point.
    virtual double backingScale() const noexcept { return 1.0; }

    // GetCurrentKeyModifiers and GetCurrentButtonState from the state above.
    uint32_t currentKeyModifiers() const;
    uint32_t currentButtonState() const { return pressedMouseButtons() & (kButtonLeft | kButtonRight); }
    // The first screen whose frame holds the bottom-up point; false when none does.
    bool screenContaining(double x, double y, CScreenInfo& out) const;
};

} // namespace zun::platform
