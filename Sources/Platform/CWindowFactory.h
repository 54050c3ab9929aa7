// Native windows: the top-level windows of free-standing editor windows (popups,
// helper and modal windows) and the child view embedded in the host's window.
// Frames are bottom-up global points (Cocoa's screen coordinates). Main thread.
#pragma once

#include "Platform/CPlatformView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zun::platform
{

enum class CNativeWindowKind : uint8_t
{
    kNormal,
    kDialog,
    kUtility,
    kPopup, // never takes the keyboard focus; placed by us, not by the window manager
};

struct CNativeWindowSpec
{
    CSurfaceRect frame; // bottom-up global points of the content area
    CNativeWindowKind kind = CNativeWindowKind::kNormal;
    int level = 0;
    uint32_t styleMask = 0;
    uint64_t owner = 0; // the native id of the window this one belongs to, or 0
    std::string title;
};

class CNativeWindow
{
public:
    // Destroying the object closes the window.
    virtual ~CNativeWindow() = default;

    virtual CPlatformView& contentView() noexcept = 0;
    virtual uint64_t nativeId() const noexcept = 0;
    virtual CNativeWindowKind kind() const noexcept = 0;
    bool canBecomeKey() const noexcept { return kind() != CNativeWindowKind::kPopup; }

    // The content area, read back from the platform, bottom-up global points.
    virtual CSurfaceRect frame() const = 0;
    virtual void setFrame(const CSurfaceRect& frame) = 0;
    virtual void orderFront() = 0; // shows the window (popups without focus)
    virtual void orderOut() = 0;   // hides it
    virtual void miniaturize() = 0;
    virtual bool isVisible() const = 0;
};

class CWindowFactory
{
public:
    virtual ~CWindowFactory() = default;
    // A hidden window; null when the platform refuses.
    virtual std::unique_ptr<CNativeWindow> createWindow(const CNativeWindowSpec& spec) = 0;
    // The view of an embedded editor: a child of the host's window (its native id)
    // of the given size in points, shown at once; null on failure.
    virtual std::unique_ptr<CPlatformView> createEmbeddedView(uint64_t parent, int width, int height) = 0;
};

} // namespace zun::platform
