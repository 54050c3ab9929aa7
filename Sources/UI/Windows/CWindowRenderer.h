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
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Views/CViewWindowServices.h"
#include "UI/Windows/CSharedDataWindow.h"

#include <cstdint>
#include <memory>

namespace zun
{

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
    void detachFromParent() override;

    // \name Until the window-opening sequence exists
    // Shows the window on the surface (null: none) and marks it open; the caller
    // has sized the sector map to the root area. The surface must outlive the
    // window's use of it or be replaced first.
    void attachSurface(platform::CSurface* surface) noexcept;

    // \name Paint pass and render timer
    // "paint": the rectangle "x", "y", "width", "height" in surface points, y from the top.
    [[nodiscard]] CError* onPaint(CAttrMap& args);
    // "render-timer": sends "render", moves the invalidations into dirty sectors
    // and asks the surface to redisplay their bounds.
    [[nodiscard]] CError* onRenderTimer();
    // Runs the root's pending layout and turns its redraw queue into dirty sectors.
    [[nodiscard]] CError* collectDirtyViews();
    // The dirty bounding box widened to the pixel step and cut to the window.
    CRectI getDirtyBounds() const noexcept;
    // Asks the surface to redisplay the window-pixel rectangle (times the factors).
    void requestDisplay(const CRectI& rect, int32_t factorX, int32_t factorY);

    // \name Window bounds and origin
    // What these do is placement and position reading, which the window-opening
    // sequence brings; until then they accept the events and change nothing.
    [[nodiscard]] CError* onUpdateWindowBounds(CAttrMap& args);
    [[nodiscard]] CError* onUpdateWindowOrigin();
    [[nodiscard]] CError* onUpdateActualPosTimer();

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

    // "content-ready": accepted without opening anything until the window-opening
    // sequence takes it over; the editor opens its main window itself meanwhile.
    [[nodiscard]] CError* onContentReady() { return nullptr; }

    // \name Placement and native windows (screen points, top-left origin)
    // Places the window by the root's "window-alignment".
    [[nodiscard]] CError* createWindow();
    // A bottom-aligned popup that would leave the screen goes above its opener.
    [[nodiscard]] CError* flipPopupAbove();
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
    platform::CNativeWindow* nativeWindow() const noexcept { return m_native.get(); }
    CWindowContentView* contentView() const noexcept { return m_contentView; }

    // \name Stored positions ("winpos-" items)
    void storeWindowPosition();
    [[nodiscard]] CError* restoreWindowPosition();
    // The visible frame (top-down) of the first screen holding the point.
    bool getMonitorRect(double x, double y, platform::CSurfaceRect& rect, bool isFullMonitorRect) const;
    bool mouseSeen() const noexcept { return m_mouseSeen; }
    void setMouseSeen(bool seen) noexcept { m_mouseSeen = seen; }
    double originX() const noexcept { return m_originX; }
    double originY() const noexcept { return m_originY; }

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
    double getDragSpeedFactor() const noexcept { return 1.0; }
    // The host's wheel: "mouse-wheel" with delta -1 (down) or +1; errors are logged.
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
    // Extra threads a pass may use: min(ceil(processors x 0.37), 9) - 1. Tests
    // may set their own (negative: the processor rule again).
    static int32_t maxWorkersFor(uint32_t processors) noexcept;
    // Worker jobs for a pass of that cost (pixels): one per 600000, rounded,
    // at most maxWorkers.
    static int32_t workerJobsFor(uint64_t cost, int32_t maxWorkers) noexcept;
    void setWorkerBudget(int32_t workers) noexcept { m_workerBudget = workers; }

    // \name Attribute setters
    [[nodiscard]] virtual CError* attrIsRetinaMode(CAttrValue& v);
    [[nodiscard]] virtual CError* attrXY(CAttrValue& v);

    // \name CViewWindowRenderer
    bool viewHasNativeWindow() const noexcept override { return m_nativeWindow != nullptr; }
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
    };

    // \name Pass steps (exposed for the pass's tests)
    void collectSectorViews(CSector& sector);
    void renderSector(CSector& sector);
    // Takes one sector from the render queue and draws it; true while the queue
    // held more than one before the take. Any drawing thread.
    bool renderNextSector();
    const CSectorWork* sectorWork(const CSector& sector) const noexcept;

private:
    CError* fail(CError* chain);
    CSectorWork& workOf(const CSector& sector) noexcept;
    void prepareView(CView& view);
    void renderQueue(int32_t workerJobs, CError*& error);
    void blit(const CAttrMap& args, const CRectI& dirty);
    double backingScale() const noexcept;
    double inverseBackingScale() const noexcept;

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
    // The platform side of an open window: the content view goes before the
    // platform view it sits in.
    std::unique_ptr<platform::CNativeWindow> m_native;
    std::unique_ptr<platform::CPlatformView> m_embeddedView;
    std::unique_ptr<CWindowContentView> m_ownedContentView;
    // Refreshes the origin from the platform without touching attributes.
    void refreshOriginQuietly();
    bool isOriginKnown() const noexcept;
    CObjArray<CSectorWork> m_work; // by sector index, grown with the grid
    int32_t m_workerBudget = -1;
    int32_t m_lastWorkerJobs = 0;
    double m_firstPaintStart = 0.0;
};

} // namespace zun
