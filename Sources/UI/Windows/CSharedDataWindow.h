// What the window shared data reads of a window renderer beyond its attributes
// and events: its root view, its place on the screen, the hit test of its sector
// map, its content view and its flags. The window renderer implements it; test
// objects may too. Whatever implements it gives up the process-wide key-window
// holder when it goes, so no editor ever forwards a key to a freed window.
// Main thread only.
#pragma once

#include "Platform/CSurface.h"

namespace zun
{

class CObject;
class CWindowContentView;

// Pixels of the root view's inner border.
struct CWindowInnerBorder
{
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

class CSharedDataWindow
{
public:
    CSharedDataWindow() noexcept = default;
    CSharedDataWindow(const CSharedDataWindow&) = delete;
    CSharedDataWindow& operator=(const CSharedDataWindow&) = delete;
    // Releases the key-window holder when it names this window.
    virtual ~CSharedDataWindow();

    // The root view of the window's view tree, or null.
    virtual CObject* sharedRootView() const noexcept = 0;
    // The window's rectangle in global screen points, top-left origin, y downward.
    virtual platform::CSurfaceRect sharedScreenRect() const = 0;
    // Pixels per point of the root area's scale record.
    virtual double sharedBackingScale() const noexcept = 0;
    virtual CWindowInnerBorder sharedInnerBorder() const noexcept = 0;
    // The sector map's hit test at a window pixel: the frontmost view there (in
    // hint mode the nearest with a hint), or null.
    virtual CObject* sharedViewAtPixel(double x, double y, bool hintMode, bool skipClickThrough) const = 0;
    // The content view that takes the keyboard, or null.
    virtual CWindowContentView* sharedContentView() const noexcept = 0;
    // Whether the window sits in a host's window (not a free-standing one).
    virtual bool sharedIsEmbedded() const noexcept = 0;
    // Whether the window is closing (its close is pending).
    virtual bool sharedIsClosePending() const noexcept = 0;
};

} // namespace zun
