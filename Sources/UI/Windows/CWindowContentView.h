// The content view of every editor window, free-standing or embedded in the
// host's window: it turns the platform view's events into named events of its
// window renderer ("paint", "mouse-button", "mouse-move", "mouse-wheel",
// "mouse-xbutton", "mouse-exit", "update-pixel-size", "close-window",
// "drop-files") with the argument sets the renderer's handlers read. The renderer
// is any object that runs events by name. Main thread.
#pragma once

#include "Core/Objects/CAttrValue.h"
#include "Platform/CPlatformView.h"

#include <functional>
#include <memory>

namespace zun
{

class CObject;

namespace platform
{
class CPlatformContext;
}

class CWindowContentView : public platform::CViewEventSink
{
public:
    // The context must outlive the view.
    explicit CWindowContentView(platform::CPlatformContext& context) noexcept;
    // The dealloc path: "close-window" unless disowned, the tracking area removed.
    ~CWindowContentView() override;
    CWindowContentView(const CWindowContentView&) = delete;
    CWindowContentView& operator=(const CWindowContentView&) = delete;

    // The content view of a window, bound to its renderer: free-standing windows
    // whose renderer has "is-drop-files-enabled" take file drops, embedded ones
    // never do.
    static std::unique_ptr<CWindowContentView> create(platform::CPlatformContext& context, CObject* renderer,
                                                      bool freeStanding);

    // Binds the renderer; from now on the view's end closes its window.
    void initZunWindow(CObject* renderer) noexcept;
    // The renderer closes the view itself: the view's end runs no "close-window".
    void setDontNeedDestroyZunWindow() noexcept { m_needDestroyZunWindow = false; }
    // The renderer is going: later callbacks (a late expose, the host closing the
    // window) find no renderer and are ignored.
    void clearZunWindow() noexcept;
    CObject* zunWindow() const noexcept { return m_zunWindow; }

    // The view is now in a platform view (null: in none): its events come here,
    // and it gets one tracking area there, the old one removed.
    void moveToView(platform::CPlatformView* view);
    platform::CPlatformView* platformView() const noexcept { return m_view; }
    // Replaces the tracking area by one covering the current bounds (after a resize).
    void updateTrackingAreaSize();
    // Makes the view receive the key events.
    void makeFirstResponder();

    // Asks for a "paint" of the rectangle (bottom-up points). Requests until the
    // run loop's next turn are joined into one paint of their union.
    void setNeedsDisplayInRect(const platform::CSurfaceRect& rect);

    // Runs the named event on the renderer; an error goes to the log. Nothing
    // happens without a renderer.
    void runZunEvent(const char* name);
    void runZunEvent(const char* name, CAttrMap& params);

    // Key events go to keyDown and keyUp unless a handler is installed (tests
    // and tools that take the keys themselves).
    std::function<bool(const platform::CKeyInput&)> keyHandler;

    // \name Keys (true: taken; false: back to the host)
    // The window that holds the keyboard gets "key-press" with the key map's
    // code or the first UTF-16 unit of the characters (0 for a dead key, which
    // the renderer drops); any other window forwards the key to the holder's
    // view; with no holder the host gets it.
    bool keyDown(const platform::CKeyInput& event);
    // No "key-release" comes from the platform: taken while a window holds the
    // keyboard, the host's otherwise.
    bool keyUp(const platform::CKeyInput& event);
    // The framework code of a virtual key of the key map, or 0.
    static int32_t mapKeyCode(uint16_t keyCode) noexcept;
    // The first UTF-16 unit of UTF-8 text; 0 for empty or broken text.
    static int32_t firstUtf16Unit(const std::string& utf8) noexcept;

    // \name Platform callbacks
    void mouseEvent(const platform::CMouseInput& event) override;
    void mouseEntered() override;
    void mouseExited() override;
    bool keyEvent(const platform::CKeyInput& event) override;
    void drawRect(const platform::CSurfaceRect& rect) override;
    void backingPropertiesChanged() override;
    void viewDestroyed() override;

    // The window event and its mouse argument set for one platform event (button
    // 'L', 'R', '?' or the platform's number; see the mouse table).
    void runZunMouseEvent(const platform::CMouseInput& event, int button, bool isDown, bool isMove,
                          bool isWheel);

protected:
    platform::CPlatformContext& m_context;

private:
    void dealloc();
    bool keyDownFrom(const platform::CKeyInput& event, bool forwarded);
    // Null once the view is gone: an event may close its own window.
    const std::shared_ptr<CWindowContentView*>& lifeline();

    CObject* m_zunWindow = nullptr;
    bool m_needDestroyZunWindow = false;
    platform::CPlatformView* m_view = nullptr;
    uint64_t m_trackingArea = 0;
    bool m_paintPending = false;
    // Whether the last key press was used, which its release follows.
    bool m_lastKeyUsed = false;
    platform::CSurfaceRect m_dirty;
    // Shared with posted paints, which find the view gone through it.
    std::shared_ptr<CWindowContentView*> m_self;
};

// The content view of free-standing windows that accept files dropped on them.
class CWindowContentViewDropFiles final : public CWindowContentView
{
public:
    using CWindowContentView::CWindowContentView;

    // The copy operation (1) when the source allows copying and offers file
    // names, else none (0).
    static int draggingEntered(bool sourceAllowsCopy, bool offersFileNames) noexcept
    {
        return sourceAllowsCopy && offersFileNames ? 1 : 0;
    }
    bool acceptsFileDrops() const override { return true; }
    // "drop-files" with "0", "1", ... the paths, "count" and the pointer's "x", "y".
    void dropFiles(const std::vector<std::string>& paths) override;
};

} // namespace zun
