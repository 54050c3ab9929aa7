// What the editor's window classes ask of the platform, found through the
// platform context that the editor view hangs on the UI root (attribute
// "PlatformContext", beside "ParentWindow"). Positions are global points with the
// origin at the top-left of the main display, y downward. Main thread.
#pragma once

#include "Platform/CDesktop.h"
#include "Platform/CPlatformContext.h"

#include <functional>

namespace zun
{

class CObject;

class CPlatformServices
{
public:
    // The UI root's attribute that holds the editor's platform context.
    static constexpr const char* kContextAttr = platform::kPlatformContextAttr;

    // The context of the object's tree, or null.
    static platform::CPlatformContext* contextOf(const CObject* object);

    // \name Desktop (false, 0 or empty without a context)
    static platform::CPoint pointerLocation(const CObject* object);
    static uint32_t pressedMouseButtons(const CObject* object);
    static uint32_t currentKeyModifiers(const CObject* object);
    static uint32_t currentButtonState(const CObject* object);
    static double mainDisplayHeight(const CObject* object);
    // The first screen whose bottom-up frame holds the bottom-up point.
    static bool screenContaining(const CObject* object, double x, double y, platform::CScreenInfo& out);
    // Moves the pointer without a moved event.
    static void warpPointer(const CObject* object, double x, double y);
    static void hidePointer(const CObject* object);
    static void showPointer(const CObject* object);

    // \name Clock
    // Nanoseconds since the library was loaded, on the editor's clock: a manual
    // clock counts from its own start, which stands for the load; without a
    // context the process's clock.
    static uint64_t uiClockNanos(const CObject* object);

    // \name Run loop
    // Runs the task later on the UI thread, after those posted before it; false
    // (dropped) without a context.
    static bool post(const CObject* object, std::function<void()> task);
    // Runs the editor's pending events once; a nested call returns at once.
    static int pumpEvents(const CObject* object);
    // The stand-alone application's quit request (a flag in a host).
    static void terminate(const CObject* object);
};

} // namespace zun
