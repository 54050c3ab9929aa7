// "ui:window-renderer": turns one window of the view tree into pixels on a
// platform surface. A child of the window's root view, it names itself in the
// root's "window", links to the window shared data and global settings, and runs
// the window's paint pass: views invalidated since the last pass become dirty
// sectors of the root's sector map, each dirty sector is drawn from the views
// that cover it (over a cache of its static background, skipping what opaque
// views above hide), large passes spread over worker threads, and the requested
// rectangle goes from the sector tiles to the surface.
//
// Main thread only (the thread of its event bridge), except the sector drawing
// of a pass: while worker jobs run, they and the main thread draw different
// sectors, sharing only the map's render queue and rendered list under its work
// lock. Views are prepared, and their colour rows settled, before any job starts.
//
// Files: CWindowRenderer.cpp: set-up, links, the paint pass and sector drawing;
// CWindowRendererInput.cpp: mouse and key input; CWindowRendererLifecycle.cpp:
// position setters, opening and the window events; CWindowRendererPlacement.cpp:
// scale, native frame, native windows and stored positions;
// CWindowRendererPopups.cpp: popups and closing; CWindowRendererWhole.cpp: the
// whole-window bitmap, drawing errors and platform queries;
// CWindowRendererLock_p.h: the work lock of its drawing threads.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Views/CViewWindowServices.h"
#include "UI/Windows/CSharedDataWindow.h"

#include <cstdint>
#include <memory>

namespace zun
{

struct CAreaRect;
class CGlobalSettings;
class CIntervalTimer;
class CObjectEventBridge;
class CSector;
class CSectorMap;
class CUpdateTimer;
class CView;
class CWindowContentView;
class CWindowSharedData;

namespace platform
{
class CNativeWindow;
class CPlatformView;
class CSurface;
} // namespace platform

// r minus o appended to out: the strips of r outside o, in the order left,
// right, top, bottom; r itself when they do not overlap.
void subtractRect(const CRectI& r, const CRectI& o, CArray<CRectI>& out);

// A view whose picture follows data that arrives between frames (spectra,
// meters). It asks for a settle with requestSettle instead of invalidating;
// when the window collects the invalidations before a pass (main thread, no
// pass running) it settles: works out what the next frame shows and
// invalidates only what differs from the last prepared picture, or nothing.
class CFrameSettler
{
public:
    virtual ~CFrameSettler() = default;
    virtual void settleFrame() = 0;
};

// Queues the view for the next collection without marking anything to redraw;
// view must be a CFrameSettler for the request to settle rather than redraw whole.
void requestSettle(CView& view);

// Whether a pass that the cost rule would spread over workers really gains by
// it: the wall time per unit of pass cost, averaged over recent passes, of
// drawing alone and with the workers; the faster way is taken, and the other
// is tried again now and then, since what a pass costs shifts with what moves.
class CWorkerSplit
{
public:
    // Every this many choices the slower way is measured once more.
    static constexpr int32_t kRetryEvery = 64;
    // Weight of the newest pass in the averages.
    static constexpr double kWeight = 0.25;

    // True: this pass uses its worker jobs. Each way is tried once first.
    bool useWorkers() noexcept;
    // The pass's cost (as the pass counts it) and its wall time in seconds.
    void record(bool threaded, double cost, double seconds) noexcept;
    // Seconds per unit of cost; negative before the first pass of that way.
    double rate(bool threaded) const noexcept { return m_rate[threaded ? 1 : 0]; }

private:
    double m_rate[2] = {-1.0, -1.0};
    int32_t m_choices = 0;
};

class CWindowRenderer : public CObject, public CViewWindowRenderer, public CSharedDataWindow
{
public:
    // Passes below this estimated pixel cost stay on the main thread; above it one
    // worker job per kPixelsPerJob.
    static constexpr uint64_t kWorkerThreshold = 300000;
    static constexpr int kMaxWorkerLimit = 8;

    CWindowRenderer() noexcept;
    ~CWindowRenderer() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Object life
    // Links the window to its root view, shared data and event bridge; fails
    // without a root view, without a sector map or off the bridge's thread.
    [[nodiscard]] CError* init() override;
    // A main window becomes the shared data's main window.
    [[nodiscard]] CError* initAttrs() override;
    // Finds the child timers: ".render-timer" and ".update-actual-pos-timer"
    // always, ".auto-click-timer" and ".deactivate-timer" when the window uses them.
    [[nodiscard]] CError* initChilds() override;
    // Leaves the root's solver and forgets the child timers, which go next.
    void uninit() override;
    void detachFromParent() override;

    // \name A surface and content view given from outside the window-opening sequence
    // Shows the window on the surface (null: none) and marks it open, woken by
    // the root's solver (or closed, no longer woken); the caller has sized the
    // sector map to the root area. The surface must outlive the window's use of
    // it or be replaced first.
    void attachSurface(platform::CSurface* surface) noexcept;
    // The content view that takes the window's keys (null: none); not owned.
    void setContentView(CWindowContentView* view) noexcept { m_contentView = view; }

    // \name Mouse input (main thread; the mouse argument set of the content view)
    // Pairs presses with releases or cancels, captures for intercepting views,
    // closes a popup on a press outside it and moves the key focus on a press.
    [[nodiscard]] CError* onMouseButton(CAttrMap& args);
    [[nodiscard]] CError* onMouseXbutton(CAttrMap& args);
    // Moves and wheel steps ("delta"): the view under the pointer or the captured
    // one hears it; the hover chain and the hint follow unless a view captures.
    [[nodiscard]] CError* onMouseMove(CAttrMap& args);
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args);
    [[nodiscard]] CError* onMouseExit();
    // "auto-click" on a text view under a resting pointer, once per timeout.
    [[nodiscard]] CError* onAutoClickTimer();
    [[nodiscard]] CError* onResetAutoClick();
    // Warps the pointer to "x", "y" (global points); drags re-base first.
    [[nodiscard]] CError* onMoveMouseCursor(CAttrMap& args);
    // Near an edge of the screen's visible frame, the pointer jumps to the far side.
    [[nodiscard]] CError* onWrapAroundMouseCursor();

    // \name Keyboard input and key focus (main thread)
    // "key-press" and "key-release": "is-alt", "is-ctrl", "is-shift", "keycode".
    // Both set "is-handled" in args when the key was used.
    [[nodiscard]] CError* onKeyPress(CAttrMap& args);
    [[nodiscard]] CError* onKeyRelease(CAttrMap& args);
    // Turns the Ctrl shortcuts of text editing into their codes and sends the key
    // to the key-focus view.
    [[nodiscard]] CError* dispatchKeyEvent(CAttrMap& args, bool press);
    // The editor's own keys when no focused view takes the key: Escape closes
    // the top popup, undo and redo run on the main window's "history-view", and
    // the main window's "keys-view" gets the keys it takes (keyArgs).
    [[nodiscard]] CError* runShortcut(int32_t code, bool ctrl, CAttrMap& keyArgs, bool& used);
    // The key code a key event of the window carries after the shortcut
    // translation; 0 drops it.
    static int32_t translateKeyCode(int32_t code, bool cmd, bool shift) noexcept;
    [[nodiscard]] CError* onChangeKeyFocus(CAttrMap& args);
    // Clears the key focus unless the guard time is still ahead.
    [[nodiscard]] CError* onFocusLost();
    // UI time before which "focus-lost" is ignored (text views set it).
    void setFocusLossGuardTime(double uiTime) noexcept { m_focusLossGuardTime = uiTime; }
    bool isMouseInside() const noexcept { return m_mouseInside; }
    bool isMouseSeen() const noexcept { return m_mouseSeen; }

    // \name Paint pass and render timer
    // "paint": the rectangle "x", "y", "width", "height" in surface points, y from the top.
    // The first paint waits while a registry the editor listens to has not
    // answered yet (a frame without its preset name would show): the window
    // stays as the platform shows it until then, and the render tick that
    // finds every answer in asks for the whole window.
    [[nodiscard]] CError* onPaint(CAttrMap& args);
    // Whether the first paint came and waits for the registries' answers.
    bool isFirstPaintHeld() const noexcept { return m_firstPaintHeld; }
    // "render-timer": sends "render", moves the invalidations into dirty sectors
    // and asks the surface to redisplay their bounds; a surface that presents on
    // call gets the pass at once instead, its drawn sectors only.
    [[nodiscard]] CError* onRenderTimer();
    // The render timer rests after this many seconds in which nothing was
    // queued to lay out or draw, no input came and no pass drew: longer than
    // the document's inactivity timeouts, which ride on "render", so that what
    // they start (a spectrum's fall) is still drawn.
    static constexpr double kRestAfterQuiet = 2.0;
    // Something for the next frame (a view queued for layout or redraw, input,
    // a frame to sync): a resting render timer ticks at once. Cheap when awake.
    void wakeRender() noexcept;
    // The solver this window's render timer is woken by (null: none).
    const CLayoutSolver* wakingSolver() const noexcept { return m_solverWaker.solver(); }
    // Render ticks delivered so far (those that found the window painted).
    int64_t renderTickCount() const noexcept { return m_renderTicks; }
    // Runs the root's pending layout and turns its redraw queue into dirty sectors.
    [[nodiscard]] CError* collectDirtyViews();
    // The dirty bounding box widened to the pixel step and cut to the window.
    CRectI getDirtyBounds() const noexcept;
    // Asks the surface to redisplay the window-pixel rectangle (times the factors).
    void requestDisplay(const CRectI& rect, int32_t factorX, int32_t factorY);

    // \name Window bounds and origin
    // "update-window-bounds" applies the placement (and with "is-winsize" keeps
    // the window on its screen); "update-window-origin" reads the position back
    // into the attributes, the actual-pos timer only into the origin fields.
    [[nodiscard]] CError* onUpdateWindowBounds(CAttrMap& args);
    [[nodiscard]] CError* onUpdateWindowOrigin();
    [[nodiscard]] CError* onUpdateActualPosTimer();

    // \name Placement and lifecycle events
    // "content-ready": opens the window once (later ones re-apply the
    // placement), brings a free-standing window to the front and keeps it on
    // its screen.
    [[nodiscard]] CError* onContentReady();
    // "activate-window": activating the popup or a window inside it keeps the
    // popup open; "deactivate-window" on the popup marks it "popup-deactivated",
    // and the next "deactivate-timer" tick then closes it.
    [[nodiscard]] CError* onActivateWindow();
    [[nodiscard]] CError* onDeactivateWindow();
    [[nodiscard]] CError* onDeactivateTimer();
    // "close-app": closes a free-standing main window; an embedded one stays.
    [[nodiscard]] CError* onCloseApp();
    // "close-window": asks the window and those opened inside it (the shared
    // data's closeWindow).
    [[nodiscard]] CError* onCloseWindow();
    [[nodiscard]] CError* onConstrainWindow();
    [[nodiscard]] CError* onMinimizeWindow();
    // "drop-files" ("0".., "count", "x", "y" in screen points): to the nearest
    // view under the point, from the one there up, with "is-drop-files-enabled".
    [[nodiscard]] CError* onDropFiles(CAttrMap& args);

    // Reads the content view's top-left on the screen back into the window
    // origin; unless quiet, also into the position, and queues "actual-x",
    // "actual-y", "x" and "y".
    [[nodiscard]] CError* updateActualPos(bool quiet);
    // Sizes the sector map to the root area and brings the placement in line:
    // centred on the owner or placed by alignment, then the native frame now or
    // (a new size) at the next render tick. Nothing before the window is
    // initialised or has a size.
    // The root view's whole area once the children stand and it is at least a
    // pixel each way; null before.
    const CAreaRect* rootSizeIfReady() const;
    [[nodiscard]] CError* applyWindowPlacement();
    // Moves a free-standing window back onto its screen when more than two
    // thirds of it hang over an edge or its top is above the screen's.
    [[nodiscard]] CError* constrainWindow();
    // The window-opening sequence: places, sizes the sector map, opens the
    // platform side and starts the timers; an open window is only re-placed.
    [[nodiscard]] CError* openWindowIfReady();
    // Where constrainWindow moves a window at w (top-left screen points) on a
    // screen's visible frame m; false when it stays.
    static bool constrainedPosition(const platform::CSurfaceRect& m, const platform::CSurfaceRect& w,
                                    double& x, double& y) noexcept;

    // \name The platform side of an open window
    // native: the free-standing window (null for an embedded one); content: the
    // view that draws and takes the input. Neither is owned here; the
    // window-opening sequence sets them, tests may too.
    void setPlatformWindow(platform::CNativeWindow* native, CWindowContentView* content,
                           bool embedded) noexcept;
    platform::CNativeWindow* nativeWindow() const noexcept;
    CWindowContentView* contentView() const noexcept { return m_contentView; }
    double originX() const noexcept { return m_originX; }
    double originY() const noexcept { return m_originY; }

    // \name Scale, pixel size and native frame
    // Native frame in whole points: top-left screen position and size.
    struct CNativeFrame
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const CNativeFrame&) const = default;
    };
    // Writes the scale record (backing scale, its reciprocal, total scale, its
    // reciprocal) from "VisualScale" or the stored "ui-scale" and the surface's
    // backing scale; unless quiet, then restores the position, lays out and
    // invalidates the root when something changed.
    [[nodiscard]] CError* updateVisualScale(bool quiet);
    CNativeFrame computeNativeFrame() const noexcept;
    // Gives the platform the computed frame when it differs from the last one.
    [[nodiscard]] CError* syncNativeFrame();
    CNativeFrame nativeFrame() const noexcept { return {m_frameX, m_frameY, m_frameWidth, m_frameHeight}; }
    void setNativeFrame(const CNativeFrame& f) noexcept
    {
        m_frameX = f.x, m_frameY = f.y, m_frameWidth = f.width, m_frameHeight = f.height;
    }
    bool isFrameSyncPending() const noexcept { return m_frameSyncPending; }
    // "update-pixel-size": the content view's backing properties changed.
    [[nodiscard]] CError* onUpdatePixelSize();
    // "update-window-scale" with "mode": 1 stores the position, 2 rescales.
    [[nodiscard]] CError* onUpdateWindowScale(CAttrMap& args);

    // \name Placement and native windows (screen points, top-left origin)
    // Places the window by the root's "window-alignment".
    [[nodiscard]] CError* createWindow();
    // A bottom-aligned popup that would leave the screen goes above its opener.
    [[nodiscard]] CError* flipPopupAbove();
    // A window of its own (a popup, a dialog) stays on its opener's screen,
    // its top-left corner first, so that its title and close button can be
    // reached.
    [[nodiscard]] CError* keepOnScreen();
    // Creates the platform side: the content view in the host's window
    // ("ParentWindow") for the main window, else a native window; popups and
    // helpers get their position timer. An error when the platform refuses.
    [[nodiscard]] CError* openNativeWindow();
    [[nodiscard]] CError* createNativeWindow();
    [[nodiscard]] CError* createContentView();
    // The visible frame of the window's screen and the content view's rectangle
    // on the screen; false without a content view.
    bool getScreenRects(platform::CSurfaceRect& screenRect, platform::CSurfaceRect& viewRect) const;
    void getMainScreenVisibleRect(platform::CSurfaceRect& rect) const;
    double flipScreenY(double y) const;

    // \name Stored positions ("winpos-" items)
    void storeWindowPosition();
    [[nodiscard]] CError* restoreWindowPosition();
    // The visible frame (top-down) of the first screen holding the point.
    bool getMonitorRect(double x, double y, platform::CSurfaceRect& rect, bool isFullMonitorRect) const;
    bool mouseSeen() const noexcept { return m_mouseSeen; }
    void setMouseSeen(bool seen) noexcept { m_mouseSeen = seen; }

    // \name Popups and closing
    // "perform-close-window": hides the window, tells the opener, closes the
    // platform side and releases the window's tree (deferred inside a pump).
    [[nodiscard]] CError* onPerformCloseWindow();
    // Takes the platform side down; the window may be opened again.
    [[nodiscard]] CError* closeNativeWindow(bool releaseTimers);
    [[nodiscard]] CError* onPopupChanged(CAttrMap& args);
    [[nodiscard]] CError* onPopupClose();
    // Closes a popup or helper window whose owner window moved.
    [[nodiscard]] CError* onPopupPositionTimer();
    void closeOnDeactivate();
    bool isClosePending() const noexcept { return m_closePending; }

    // \name Window queries (main thread)
    static CWindowRenderer* findTopWindow(CWindowRenderer* renderer);
    CWindowRenderer* getOwnerWindow() const;
    // Width and height in points; x and y are left as they are.
    void getWindowSize(platform::CSurfaceRect& rect) const noexcept;
    // The screen position in points of the window's top-left, read anew from the
    // platform (a failed read is logged and the last position returned).
    void getWindowOrigin(double& x, double& y);
    // Origin and size, in points.
    void getWindowRect(platform::CSurfaceRect& rect);
    double getDragSpeedFactor() const noexcept { return 1.0; }
    // The host's wheel: "mouse-wheel" with delta -1 (down) or +1, the pointer
    // position, buttons and modifiers read anew; errors are logged.
    void runHostMouseWheel(bool down);

    // \name State
    CView* rootView() const noexcept { return m_rootView; }
    CSectorMap* sectorMap() const noexcept { return m_sectorMap; }
    int32_t paintCount() const noexcept { return m_paintCount; }
    bool isMainWindow() const noexcept { return m_isMainWindow; }
    bool isPopupWindow() const noexcept { return m_isPopupWindow; }
    bool isHelperWindow() const noexcept { return m_isHelperWindow; }
    bool isEmbedded() const noexcept { return m_isEmbedded; }
    bool isWindowOpen() const noexcept { return m_isWindowOpen; }
    double posX() const noexcept { return m_posX; }
    double posY() const noexcept { return m_posY; }
    CUpdateTimer* renderTimer() const noexcept { return m_renderTimer; }
    CIntervalTimer* actualPosTimer() const noexcept { return m_actualPosTimer; }
    // The work of the last pass: estimated pixels and (sector, view) pairs.
    uint64_t lastPassCost() const noexcept;
    // Worker jobs the last pass used.
    int32_t lastWorkerJobs() const noexcept { return m_lastWorkerJobs; }
    // Rectangles and window pixels the last pass gave the surface.
    int32_t lastPresentedRects() const noexcept { return m_lastPresentedRects; }
    uint64_t lastPresentedPixels() const noexcept { return m_lastPresentedPixels; }
    // Sector pixels the last pass drew anew.
    uint64_t lastDrawnPixels() const noexcept { return m_lastDrawnPixels; }
    // Extra threads a pass may use: min(ceil(processors x 0.37), 9) - 1. Tests
    // may set their own (negative: the processor rule again).
    static int32_t maxWorkersFor(uint32_t processors) noexcept;
    // Worker jobs for a pass of that cost (pixels): one per 600000, rounded,
    // at most maxWorkers.
    static int32_t workerJobsFor(uint64_t cost, int32_t maxWorkers) noexcept;
    // A budget set here is used as the cost rule says; the machine's own budget
    // (negative) also goes through the measured choice of CWorkerSplit.
    void setWorkerBudget(int32_t workers) noexcept { m_workerBudget = workers; }
    const CWorkerSplit& workerSplit() const noexcept { return m_split; }

    // \name CViewWindowRenderer
    // A window embedded in a host's window counts as well: it has a place on the
    // screen (updateActualPos reads it from its content view), as a Cocoa view
    // in a host's window has its window.
    bool viewHasNativeWindow() const noexcept override
    {
        return m_nativeWindow != nullptr || (m_isEmbedded && m_contentView != nullptr);
    }
    bool viewIsMouseInWindow() const noexcept override { return m_mouseInside; }
    [[nodiscard]] CError* viewUpdateActualPos(bool quiet) override;
    void viewWindowOrigin(double& x, double& y) const noexcept override;
    double viewDragSpeedFactor() const noexcept override { return getDragSpeedFactor(); }
    CObject* viewTopWindow() override;
    CObject* viewRootView() const noexcept override;
    void* viewNativeWindow() const noexcept override { return m_nativeWindow; }
    void** viewNativeWindowRef() noexcept override { return &m_nativeWindow; }

    // \name CSharedDataWindow
    CObject* sharedRootView() const noexcept override;
    platform::CSurfaceRect sharedScreenRect() const override;
    double sharedBackingScale() const noexcept override;
    CWindowInnerBorder sharedInnerBorder() const noexcept override { return {}; }
    CObject* sharedViewAtPixel(double x, double y, bool hintMode, bool skipClickThrough) const override;
    CWindowContentView* sharedContentView() const noexcept override { return m_contentView; }
    bool sharedIsEmbedded() const noexcept override { return m_isEmbedded; }
    bool sharedIsClosePending() const noexcept override { return m_closePending; }

    // A sector's work in one pass: the views to draw with their clips and opaque
    // rectangles (sector coordinates), and the scratch lists of the occlusion step.
    // Only the thread that draws the sector touches it.
    struct CSectorWork
    {
        CArray<CView*> views;
        CArray<CRectI> clips;
        CArray<CRectI> opaques;
        CArray<CRectI> listA;
        CArray<CRectI> listB;
        // The rectangles the pass draws and presents (sector coordinates), within
        // the sector's clip rectangle: what was invalidated in it, apart.
        CArray<CRectI> parts;
    };

    // \name Pass steps (exposed for the pass's tests)
    void collectSectorViews(CSector& sector);
    void renderSector(CSector& sector);
    // Takes one sector from the render queue and draws it; true while the queue
    // held more than one before the take. Any drawing thread.
    bool renderNextSector();
    const CSectorWork* sectorWork(const CSector& sector) const noexcept;

    // \name Whole-window-bitmap mode (the map's flag)
    // Gives the sector the pool's last scratch bitmap (deleting one it still
    // held); with create, a new cleared one when the pool is empty. Nothing in
    // tile mode. The caller holds the map's work lock while other threads draw.
    void acquireSectorBitmap(CSectorMap& map, CSector& sector, bool create);
    // Moves the sector's scratch bitmap back into the pool, under the map's work
    // lock when asked. Nothing in tile mode.
    void releaseSectorBitmap(CSectorMap& map, CSector& sector, bool lock);

private:
    CError* fail(CError* chain);
    CSectorWork& workOf(const CSector& sector) noexcept;
    void prepareView(CView& view);
    // The sector's dirty parts that the pass draws (work.parts), apart while
    // that saves enough, else the clip rectangle whole.
    void collectParts(CSector& sector, CSectorWork& work);
    // Draws the work's views in part, from the first one or (restored) over the
    // cache's picture.
    void drawViews(CSector& sector, CSectorWork& work, CLinearBitmap& bitmap, const CRectI& part,
                   bool restored);
    // Draws the views the cache holds in part anew, and the cache takes them.
    void refreshCache(CSector& sector, CSectorWork& work, CLinearBitmap& bitmap, const CRectI& part);
    void renderQueue(int32_t workerJobs, CError*& error);
    // Presents the requested rectangle (window pixels from the paint's
    // arguments) and each sector rectangle this pass drew.
    void blit(const CAttrMap& args);
    void present(const CRectI& rect);
    double backingScale() const noexcept;
    double inverseBackingScale() const noexcept;
    // The view-relative argument set of a view event: "x", "y" in the target's
    // window pixels minus its area's corner, and the modifier keys.
    void buildViewArgs(CAttrMap& out, CAttrMap& in, CView& target);
    // The bitmap a sector draws into: its tile, or in whole-window-bitmap mode its
    // scratch bitmap; null when that has no pixels of sector size.
    CLinearBitmap* sectorBitmap(CSector& sector) const noexcept;
    // Whole-window-bitmap mode: a scratch bitmap for a sector the pool had none for.
    void ensureSectorBitmap(CSector& sector);
    // Whole-window-bitmap mode: a scratch bitmap starts as the window's pixels under
    // the sector, so what no view covers stays as it was, as on a tile.
    void keepUncoveredPixels(CSector& sector, CLinearBitmap& bitmap, const CRectI& rect) const noexcept;
    // Errors met by the drawing threads: the first is kept (atomically) and
    // reported on the main thread after the pass.
    void keepPassError(CError* error) noexcept;
    void reportPassErrors();
    // Runs the audio side's queued messages now: the main window's at init,
    // and any window's before its first paint while a registry's answer is awaited.
    [[nodiscard]] CError* deliverQueuedMessages();
    // Before the first paint: whether a registry listener of the editor's
    // interface client still awaits its answer once what the audio side has
    // queued is taken.
    bool awaitsRegistries();
    // Shows the stored files that could not be read and were kept aside (main window).
    void tellSetAsideFiles();

    // The fields of a window, in the order its other parts expect them.
    void* m_nativeWindow = nullptr;
    CWindowContentView* m_contentView = nullptr;
    double m_ownerLastX = 0.0, m_ownerLastY = 0.0;
    void* m_hostParentView = nullptr;
    double m_nextAutoClickTime = 0.0;
    CUpdateTimer* m_autoClickTimer = nullptr;
    CObjectEventBridge* m_eventBridge = nullptr;
    int32_t m_frameX = 0, m_frameY = 0, m_frameWidth = 0, m_frameHeight = 0;
    CUpdateTimer* m_deactivateTimer = nullptr;
    bool m_layerBackingPending = true;
    bool m_frameSyncPending = false;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_focusLossGuardTime = 0.0;
    bool m_mouseSeen = false;
    bool m_isHelperWindow = false;
    bool m_isEmbedded = false;
    bool m_isMainWindow = false;
    bool m_mouseInside = false;
    bool m_isPopupWindow = false;
    bool m_closePending = false;
    bool m_isWindowOpen = false;
    bool m_isPositionStored = false;
    bool m_isPositionStoredGlobally = false;
    bool m_isRetinaMode = false;
    int32_t m_paintCount = 0;
    CUpdateTimer* m_renderTimer = nullptr;
    CView* m_rootView = nullptr;
    CSectorMap* m_sectorMap = nullptr;
    CString m_uniqueName;
    CIntervalTimer* m_actualPosTimer = nullptr;
    double m_originX = 0.0, m_originY = 0.0;
    double m_baseX = 0.0, m_baseY = 0.0;
    double m_posX = 0.0, m_posY = 0.0;
    CTarget<CWindowSharedData*> m_sharedData;

    // The drawing side of the window.
    platform::CSurface* m_surface = nullptr;
    // The platform side this renderer created (m_nativeWindow points at the
    // native window, owned here or set from outside): the content view goes
    // before the platform view it sits in.
    std::unique_ptr<platform::CNativeWindow> m_native;
    std::unique_ptr<platform::CPlatformView> m_embeddedView;
    std::unique_ptr<CWindowContentView> m_ownedContentView;
    CObjArray<CSectorWork> m_work; // by sector index, grown with the grid
    int32_t m_workerBudget = -1;
    int32_t m_lastWorkerJobs = 0;
    CWorkerSplit m_split;
    int32_t m_lastPresentedRects = 0;
    uint64_t m_lastPresentedPixels = 0;
    uint64_t m_lastDrawnPixels = 0;
    double m_firstPaintStart = 0.0;
    // The first error the drawing threads met in a pass (set atomically); one
    // nobody reported dies with the renderer.
    struct CPassError
    {
        CError* error = nullptr;
        CPassError() noexcept = default;
        ~CPassError() { deleteError(error); }
        CPassError(const CPassError&) = delete;
        CPassError& operator=(const CPassError&) = delete;
    };
    CPassError m_passError;
    // Render-timer rest: something happened since the last tick; the UI time
    // of the last tick that found something.
    bool m_activity = true;
    double m_lastActivity = -1.0;
    int64_t m_renderTicks = 0;
    bool m_firstPaintHeld = false;
    // Linked to the root's solver while the window is open; unlinked when the
    // window closes or the renderer goes, and by the solver if that goes first.
    class CSolverWaker final : public CLayoutWaker
    {
    public:
        explicit CSolverWaker(CWindowRenderer& renderer) noexcept
            : m_renderer(renderer)
        {
        }
        void onLayoutQueued() noexcept override { m_renderer.wakeRender(); }

    private:
        CWindowRenderer& m_renderer;
    };
    CSolverWaker m_solverWaker{*this};
};

} // namespace zun
