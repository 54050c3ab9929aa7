/*
 * Draws one window: view areas that were invalidated become dirty sectors of the sector map, these
 * become lists of views to draw, and the drawn parts go to the native surface. onRenderTimer
 * settles the layout, collects the dirt and then either calls onPaint itself or asks the surface
 * for a display. onPaint fills one m_work entry per dirty sector, queues the sectors, draws them
 * alone or with worker threads, and ends in blit. An entry must be filled before its sector is
 * queued, and m_work must not grow while sectors are drawn. The rest ties the renderer to its root
 * view, the shared window data and the child timers.
 */
#include "UI/Windows/CWindowRenderer.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CThreadId.h"
#include "Core/Threads/CTime.h"
#include "Core/Threads/CWorkerThread.h"
#include "Core/Tools/Numbers.h"
#include "Platform/CSurface.h"
#include "Platform/CWindowFactory.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowRendererLock_p.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

namespace zun
{

namespace
{

// The test is "at least": a view at 0.004 is skipped in a sector, one at 0.005 is drawn.
constexpr double kMinOpacity = 0.005;
// The test is "more than", so a view exactly 0.1 wide or high is skipped.
constexpr double kMinExtent = 0.1;
// Opacity, draw opacity and opaque level must each reach this, not their product, before a view
// may hide what lies below it.
constexpr double kOpaqueLimit = 0.99;
// One view in one sector weighs as much as 400 pixels in the cost estimate, so many tiny views can
// justify workers too.
constexpr double kCostPerView = 400.0;
constexpr double kJobsPerPixel = 1.6666666666666667e-6; // one job per 600000 pixels

// Values reach i32 only after they were cut to the window, so none can overflow;
// this guards the conversion itself against what is left (NaN, huge windows).
int32_t toInt(double v) noexcept
{
    // NaN is the one value unequal to itself. std::clamp would let it through, and converting it
    // to an integer is undefined.
    if (!(v == v))
        return 0;
    // The limits lie 128 inside the i32 range, so the conversion cannot overflow for any value
    // that gets here.
    return int32_t(std::clamp(v, -2147483520.0, 2147483520.0));
}

// The start-up's processor count lives above the editor's floors; the standard
// library reads the same figure, from files under /sys on Linux: once, not per frame.
uint32_t processors() noexcept
{
    // A function-local static is set up once even if several threads come here first.
    static const uint32_t count = []
    {
        // The library returns 0 when it cannot tell. Counting that as one processor gives
        // maxWorkersFor a result of 0, so the main thread draws alone.
        const unsigned n = std::thread::hardware_concurrency();
        return n > 0 ? uint32_t(n) : 1u;
    }();
    return count;
}

// Negative sizes count as empty too, so callers need not normalise what a cut left over.
bool isEmptyRect(const CRectI& r) noexcept
{
    return r.width <= 0 || r.height <= 0;
}

// Shared edges count as inside. The far edges are added in 64 bits so that a rectangle near the
// i32 limits does not wrap and seem to fit.
bool containsRect(const CRectI& outer, const CRectI& r) noexcept
{
    return r.x >= outer.x && r.y >= outer.y && int64_t(r.x) + r.width <= int64_t(outer.x) + outer.width &&
           int64_t(r.y) + r.height <= int64_t(outer.y) + outer.height;
}

// A worker's share of a pass: sectors from the queue until it is empty.
class CWindowRendererThread : public CWorkerThread
{
public:
    explicit CWindowRendererThread(CWindowRenderer& renderer) noexcept
        : m_renderer(renderer)
    {
    }
    // Reports no error of its own: errors of the pass are gathered by reportPassErrors on the main
    // thread once the workers are done.
    CError* run() override
    {
        while (m_renderer.renderNextSector())
        {
        }
        return nullptr;
    }

private:
    // The reference stays valid because renderQueue waits for its jobs before it returns.
    CWindowRenderer& m_renderer;
};

// Links the sector at the end of the list that blit walks later. The caller holds the work lock.
// The link is cleared first because it may still point to a neighbour from an earlier pass.
void appendDrawn(CSectorMap& map, CSector* s) noexcept
{
    s->nextDrawn = nullptr;
    if (map.drawnLast)
        map.drawnLast->nextDrawn = s;
    else
        map.drawnFirst = s;
    map.drawnLast = s;
}

// Compares addresses one by one. The address of the sector-map part of a view is what counts, so a
// CView pointer converts to it in the call.
bool holdsView(const CSector::CViewList& list, const CSectorMapView* view) noexcept
{
    for (const CSectorMapView* v : list)
        if (v == view)
            return true;
    return false;
}

} // namespace

// Chooses between workers (rate 1) and the main thread alone (rate 0) by measured seconds per unit
// of cost; a negative rate means not measured yet. The first pass is threaded, the next ones run
// alone until that rate is known too, then the faster way wins.
bool CWorkerSplit::useWorkers() noexcept
{
    if (m_rate[1] < 0.0)
        return true;
    if (m_rate[0] < 0.0)
        return false;
    const bool faster = m_rate[1] < m_rate[0];
    // Counts only the choices made with both rates known. Each time the limit is reached the
    // slower way gets one pass, otherwise its rate would never be measured again and a change of
    // load would go unnoticed.
    if (++m_choices >= kRetryEvery)
    {
        m_choices = 0;
        return !faster;
    }
    return faster;
}

// Keeps a moving average for each way of drawing. A pass of cost 1000000 that took 0.002 s gives
// 2e-9 s per unit, and the old rate moves towards that by the share kWeight of the difference.
void CWorkerSplit::record(bool threaded, double cost, double seconds) noexcept
{
    // Written as negated comparisons so that NaN is refused as well; a cost of zero would divide
    // by zero below.
    if (!(cost > 0.0) || !(seconds >= 0.0))
        return;
    double& rate = m_rate[threaded ? 1 : 0];
    const double now = seconds / cost;
    // The first measurement is taken as it is, since averaging it with the negative "unknown" mark
    // would give a false rate.
    rate = rate < 0.0 ? now : rate + kWeight * (now - rate);
}

// Appends to `out` what is left of r outside o, as at most four pieces that do not overlap; `out`
// is not cleared. The side pieces take the full height, the top and bottom ones only the width
// between them. r {0,0,10,10} minus o {3,3,4,4} gives {0,0,3,10}, {7,0,3,10}, {3,0,4,3} and
// {3,7,4,3}: 84 pixels, which is 100 less 16.
void subtractRect(const CRectI& r, const CRectI& o, CArray<CRectI>& out)
{
    // 64-bit edges: rectangles near the i32 limits must not wrap.
    const int64_t rx1 = int64_t(r.x) + r.width, ry1 = int64_t(r.y) + r.height;
    const int64_t ox1e = int64_t(o.x) + o.width, oy1e = int64_t(o.y) + o.height;
    // Rectangles that only touch do not overlap, so r is kept in one piece.
    if (!(r.x < ox1e && o.x < rx1 && r.y < oy1e && o.y < ry1))
    {
        out.add(r);
        return;
    }
    // The overlap of both, which is not empty after the test above. It bounds the top and bottom
    // strips.
    const int64_t ox0 = std::max(r.x, o.x), oy0 = std::max(r.y, o.y);
    const int64_t ox1 = std::min(rx1, ox1e), oy1 = std::min(ry1, oy1e);
    if (r.x < o.x)
        out.add(CRectI{r.x, r.y, int32_t(o.x - int64_t(r.x)), r.height});
    if (rx1 > ox1e)
        out.add(CRectI{int32_t(ox1), r.y, int32_t(rx1 - ox1), r.height});
    if (r.y < o.y)
        out.add(CRectI{int32_t(ox0), r.y, int32_t(ox1 - ox0), int32_t(oy0 - r.y)});
    if (ry1 > oy1e)
        out.add(CRectI{int32_t(ox0), int32_t(oy1), int32_t(ox1 - ox0), int32_t(ry1 - oy1)});
}

// ---------------------------------------------------------------------------
// Object life

CWindowRenderer::CWindowRenderer() noexcept = default;

CWindowRenderer::~CWindowRenderer()
{
    // Views outside the window (the root's other children, the root itself) may
    // still queue work on the solver after the renderer is gone.
    m_solverWaker.detach();
    // A renderer on its way out must not ask the closer to close it: the
    // request would name an object that is gone by the time it is answered.
    if (m_ownedContentView)
        m_ownedContentView->setDontNeedDestroyZunWindow();
}

// Binds attribute and event names to handlers of this class. The names are the contract with
// whoever sends the events, so a name changed here must change there as well.
void CWindowRenderer::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // The main window passes the mode on to the other open windows.
    constexpr auto retinaMode = [](CWindowRenderer& w) -> CError*
    {
        // Only the main window forwards the mode. The other windows run this same hook but fail
        // the test for the main window, so the forwarding does not go round in circles.
        CWindowSharedData* shared = w.m_sharedData.get();
        if (shared && shared->getMainWindow() == &w)
            for (int i = 0; i < shared->openWindowCount(); ++i)
            {
                // The list gives names, not pointers: one that no longer resolves, or names
                // another kind of object, is passed over.
                auto* other = dynamic_cast<CWindowRenderer*>(w.findObject(shared->openWindowName(i)));
                if (other && other != &w)
                    if (CError* e =
                            other->setAttrInt(CString("is-retina-mode"), w.m_isRetinaMode ? 1 : 0, true))
                        return e;
            }
        // The window's own scale comes last; an error from one of the other windows returns before
        // it.
        return w.updateVisualScale(false);
    };
    addFieldAttrHook<&CWindowRenderer::m_isRetinaMode, retinaMode>(desc, "is-retina-mode");
    // Shared by "x" and "y": a change of either reads both again, so the placement is applied as a
    // pair.
    constexpr auto placeAt = [](CWindowRenderer& w)
    {
        w.m_posX = double(w.getAttrInt("x"));
        w.m_posY = double(w.getAttrInt("y"));
        return w.applyWindowPlacement();
    };
    addHookAttr<placeAt>(desc, "x");
    addHookAttr<placeAt>(desc, "y");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onPaint>("paint");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onRenderTimer>("render-timer");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onUpdateActualPosTimer>("update-actual-pos-timer");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onUpdateWindowBounds>("update-window-bounds");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onUpdateWindowOrigin>("update-window-origin");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onAutoClickTimer>("auto-click-timer");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onChangeKeyFocus>("change-key-focus");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onFocusLost>("focus-lost");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onKeyPress>("key-press");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onKeyRelease>("key-release");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onMouseButton>("mouse-button");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onMouseExit>("mouse-exit");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onMouseMove>("mouse-move");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onMouseWheel>("mouse-wheel");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onMouseXbutton>("mouse-xbutton");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onMoveMouseCursor>("move-mouse-cursor");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onResetAutoClick>("reset-auto-click");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onWrapAroundMouseCursor>("wrap-around-mouse-cursor");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onActivateWindow>("activate-window");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onCloseApp>("close-app");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onCloseWindow>("close-window");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onConstrainWindow>("constrain-window");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onContentReady>("content-ready");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onDeactivateTimer>("deactivate-timer");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onDeactivateWindow>("deactivate-window");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onDropFiles>("drop-files");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onMinimizeWindow>("minimize-window");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onPerformCloseWindow>("perform-close-window");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onPopupChanged>("popup-changed");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onPopupClose>("popup-close");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onPopupPositionTimer>("popup-position-timer");
    desc.addEvent<CWindowRenderer, &CWindowRenderer::onUpdatePixelSize>("update-pixel-size");
    desc.addEventWithArgs<CWindowRenderer, &CWindowRenderer::onUpdateWindowScale>("update-window-scale");
}

// Passes an error on together with this object's full name. Use it for errors that leave the
// methods here, so that the chain tells which window they came through.
CError* CWindowRenderer::fail(CError* chain)
{
    return passError(chain, getFullName());
}

// Sets up the links to the rest of the program in the order they are needed: shared data, root
// view, sector map, scale, registration, event bridge, position. An error ends it at once with the
// steps before it done, so later code has to test the pointers set here.
CError* CWindowRenderer::init()
{
    if (CError* e = CObject::init())
        return fail(e);
    char line[96];
    std::snprintf(line, sizeof line, "Open window on: %.4f s", secondsSinceStart());
    logLineWithContext(line, getFullName());

    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    m_sharedData.init(this, CString("ui.window-shared-data"), CString(), this, CString());
    m_sharedData.isRequired = true;
    // Kept in a field because initAttrs and the message delivery at the end depend on it.
    m_isMainWindow = getAttrBool("is-main-window");

    // The renderer must be a direct child of the view it draws; a parent of any other kind fails
    // the set-up.
    m_rootView = dynamic_cast<CView*>(parent());
    if (!m_rootView)
        return fail(raiseError("@zunstr_CWindow_init_NoRootView Unable to find root view."));
    if (CError* e = m_rootView->setAttr(CString("window"), getFullName(), true))
        return fail(e);

    // Fetched once and kept: the pass, the hit test and the dirty bounds all work on the root
    // view's map, not on a map of the renderer's own.
    m_sectorMap = m_rootView->sectorMap();
    if (!m_sectorMap)
        return fail(raiseError("@zunstr_CWindow_init_NoSectorMap Unable to find sector map."));
    // The views after this one are laid out at the window's scale as they are
    // made, so that the first paint does not lay the whole tree out again.
    if (CError* e = updateVisualScale(true))
        return fail(e);

    m_uniqueName = m_rootView->getAttrString("unique-name");
    if (CWindowSharedData* shared = m_sharedData.get())
        if (CError* e = shared->registerWindow(this))
            return fail(e);

    CThreadId thread;
    CObjectEventBridge* bridge = nullptr;
    // A bridge that belongs to another thread is refused, because the window's events are to be
    // handled on the thread that sets it up.
    if (!getEventBridge(thread, bridge) || !bridge || !(thread == CThreadId::current()))
        return fail(
            raiseError("@zunstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge."));
    m_eventBridge = bridge;

    m_baseX = double(m_rootView->getAttrInt("window-x"));
    m_baseY = double(m_rootView->getAttrInt("window-y"));
    if (CError* e = setAttrDouble(CString("x"), m_baseX, true))
        return fail(e);
    if (CError* e = setAttrDouble(CString("y"), m_baseY, true))
        return fail(e);

    m_isHelperWindow = m_rootView->getAttrBool("is-helper-window");
    m_isPopupWindow = m_rootView->getAttrBool("is-popup-window");
    // A popup without a named opener is still registered, with a null opener.
    if (m_isPopupWindow)
        if (CWindowSharedData* shared = m_sharedData.get())
        {
            const CString& opener = m_rootView->getAttrString("opener");
            shared->setPopup(opener.isEmpty() ? nullptr : m_rootView->findObject(opener), this);
        }
    m_isPositionStored = m_rootView->getAttrBool("is-window-position-stored");
    m_isPositionStoredGlobally = m_rootView->getAttrBool("is-window-position-stored-globally");
    // Comes last so that the queued messages meet a window whose fields are all set.
    if (m_isMainWindow)
        if (CError* e = deliverQueuedMessages())
            return fail(e);
    return nullptr;
}

CError* CWindowRenderer::initAttrs()
{
    if (CError* e = CObject::initAttrs())
        return fail(e);
    // Done after the base class has set the attributes, so that other objects find the main window
    // with its values in place.
    if (m_isMainWindow)
        if (CWindowSharedData* shared = m_sharedData.get())
            shared->setMainWindow(this);
    return nullptr;
}

// Looks up the timers once the base class has made the children. The auto-click and deactivate
// timers are required only of windows that use them, and their pointers stay null elsewhere; the
// render and position timers are required of every window.
CError* CWindowRenderer::initChilds()
{
    if (CError* e = CObject::initChilds())
        return fail(e);
    if (m_rootView && m_rootView->getAttrDouble("auto-click-timeout") > 0.0)
        if (CError* e = findObjectChecked(m_autoClickTimer, CString(".auto-click-timer")))
            return fail(e);
    if (m_isPopupWindow)
        if (CError* e = findObjectChecked(m_deactivateTimer, CString(".deactivate-timer")))
            return fail(e);
    if (CError* e = findObjectChecked(m_renderTimer, CString(".render-timer")))
        return fail(e);
    if (CError* e = findObjectChecked(m_actualPosTimer, CString(".update-actual-pos-timer")))
        return fail(e);
    return nullptr;
}

// Cuts the solver's link first so that queued work can no longer wake a timer that is about to go.
// wakeRender tests the render timer for null, so clearing the pointer is enough to keep later
// calls harmless.
void CWindowRenderer::uninit()
{
    m_solverWaker.detach();
    // The child timers are released after this and before the renderer goes.
    m_renderTimer = nullptr;
    m_autoClickTimer = nullptr;
    m_deactivateTimer = nullptr;
    m_actualPosTimer = nullptr;
    CObject::uninit();
}

// Takes the window down while it still hangs in the tree: finding the top window climbs through
// the parents, so the base class call must stay last. The position is stored before the native
// window closes. Errors are reported on the spot because nothing can be returned, and the
// remaining steps run regardless.
void CWindowRenderer::detachFromParent()
{
    m_solverWaker.detach();
    storeWindowPosition();
    if (m_rootView)
    {
        const CString& tag = m_rootView->getAttrString("window-tag");
        CWindowRenderer* top = findTopWindow(this);
        // A window without an owner is its own top window, in which case its own root view is
        // asked to drop the entry.
        if (!tag.isEmpty() && top && top->m_rootView)
            top->m_rootView->removePopupWindow(tag, getFullName());
    }
    if (CWindowSharedData* shared = m_sharedData.get())
        if (CError* e = shared->unregisterWindow(this))
        {
            reportAndDeleteErrors(e);
        }
    if (CError* e = closeNativeWindow(false))
    {
        reportAndDeleteErrors(e);
    }
    attachSurface(nullptr);
    m_isWindowOpen = false;
    // Back to zero, so that a later paint counts as a first one again and repeats the scale
    // update, the "render" event and the native frame sync.
    m_paintCount = 0;
    m_frameSyncPending = false;
    CObject::detachFromParent();
}

// Takes a new surface, or null to let go of the old one. The solver may wake the timer only while
// there is a surface to draw to.
void CWindowRenderer::attachSurface(platform::CSurface* surface) noexcept
{
    m_surface = surface;
    m_isWindowOpen = surface != nullptr;
    CViewArea* area = m_rootView ? m_rootView->viewArea() : nullptr;
    if (surface && area && area->solver())
    {
        m_solverWaker.attach(area->solver());
        // Work queued before the link existed woke nobody, so the timer is started once by hand.
        wakeRender();
    }
    else
        m_solverWaker.detach();
}

// ---------------------------------------------------------------------------
// Window queries

CWindowRenderer* CWindowRenderer::getOwnerWindow() const
{
    if (!m_rootView)
        return nullptr;
    // The owner is the window that shows the parent of this root view. A parent that is no view,
    // or has no window yet, means there is no owner.
    auto* owner = dynamic_cast<CView*>(m_rootView->parent());
    return owner ? dynamic_cast<CWindowRenderer*>(owner->getWindowRenderer()) : nullptr;
}

// Climbs from owner to owner and returns the last one found; null gives null.
CWindowRenderer* CWindowRenderer::findTopWindow(CWindowRenderer* renderer)
{
    // A chain of owners is short; the bound only stops a tree that names itself.
    for (int i = 0; renderer && i < 1000; ++i)
    {
        CWindowRenderer* owner = renderer->getOwnerWindow();
        // A window that owns itself ends the climb at once; a longer ring is ended by the bound.
        if (!owner || owner == renderer)
            break;
        renderer = owner;
    }
    return renderer;
}

// Window pixels per surface unit, from entry 0 of the scale record. No record, or a value that is
// not positive, gives 1.0, so callers may multiply without a test.
double CWindowRenderer::backingScale() const noexcept
{
    const double* record =
        m_rootView && m_rootView->viewArea() ? m_rootView->viewArea()->scaleRecord() : nullptr;
    return record && record[0] > 0.0 ? record[0] : 1.0;
}

// Entry 1 of the same record, read rather than computed from entry 0, with the same fallback of
// 1.0.
double CWindowRenderer::inverseBackingScale() const noexcept
{
    const double* record =
        m_rootView && m_rootView->viewArea() ? m_rootView->viewArea()->scaleRecord() : nullptr;
    return record && record[1] > 0.0 ? record[1] : 1.0;
}

// Writes the width and height only, in surface units: 1600 pixels at an inverse scale of 0.5 give
// 800. Without a view area the rectangle is left alone, so the caller must have set it beforehand.
void CWindowRenderer::getWindowSize(platform::CSurfaceRect& rect) const noexcept
{
    const CViewArea* area = m_rootView ? m_rootView->viewArea() : nullptr;
    if (!area)
        return;
    const double inv = inverseBackingScale();
    rect.width = area->totalArea().width * inv;
    rect.height = area->totalArea().height * inv;
}

void CWindowRenderer::viewWindowOrigin(double& x, double& y) const noexcept
{
    x = m_originX;
    y = m_originY;
}

CObject* CWindowRenderer::viewTopWindow()
{
    return findTopWindow(this);
}

CObject* CWindowRenderer::viewRootView() const noexcept
{
    return m_rootView;
}

CObject* CWindowRenderer::sharedRootView() const noexcept
{
    return m_rootView;
}

platform::CSurfaceRect CWindowRenderer::sharedScreenRect() const
{
    // The zero size stands when the root view has no area.
    platform::CSurfaceRect r{m_originX, m_originY, 0.0, 0.0};
    getWindowSize(r);
    return r;
}

double CWindowRenderer::sharedBackingScale() const noexcept
{
    return backingScale();
}

// Takes window pixels, not surface units. Null when the map is not there or the point hits no
// view.
CObject* CWindowRenderer::sharedViewAtPixel(double x, double y, bool hintMode, bool skipClickThrough) const
{
    if (!m_sectorMap)
        return nullptr;
    return dynamic_cast<CView*>(m_sectorMap->viewAtPoint(x, y, hintMode, skipClickThrough));
}

// ---------------------------------------------------------------------------
// Paint pass

int32_t CWindowRenderer::maxWorkersFor(uint32_t processors) noexcept
{
    // With 8 processors 2.96 rounds up to 3, and the one taken off below is the main thread, which
    // draws as well: 2 workers. A single processor gives 1 - 1 = 0.
    const int32_t n = int32_t(std::ceil(double(processors) * 0.37));
    return std::max(std::min(n, kMaxWorkerLimit + 1) - 1, 0);
}

int32_t CWindowRenderer::workerJobsFor(uint64_t cost, int32_t maxWorkers) noexcept
{
    // Rounded, so small passes get no worker: a cost of 200000 gives 0.33 and 0 jobs, 1000000
    // gives 1.67 and 2 jobs. The limit is applied while still a double, so a huge cost cannot
    // overflow the integer.
    const double jobs = roundHalfAway(double(cost) * kJobsPerPixel);
    return int32_t(std::min(double(maxWorkers), jobs));
}

// After a painted pass this is the weighted cost of views and pixels, not a plain pixel count; see
// onPaint.
uint64_t CWindowRenderer::lastPassCost() const noexcept
{
    return m_sectorMap ? m_sectorMap->frameCounter : 0;
}

// Entries lie row by row: with 4 columns, row 2, column 1 is entry 9. The index is not checked,
// since onPaint makes the array large enough before the first use. Threads may call this together
// because each sector is taken by one thread and has its own entry.
CWindowRenderer::CSectorWork& CWindowRenderer::workOf(const CSector& sector) noexcept
{
    return m_work[int(sector.row * m_sectorMap->columns() + sector.column)];
}

// The checked form for callers outside a pass: null when the sector has had no entry yet.
const CWindowRenderer::CSectorWork* CWindowRenderer::sectorWork(const CSector& sector) const noexcept
{
    const int i = m_sectorMap ? int(sector.row * m_sectorMap->columns() + sector.column) : -1;
    return i >= 0 && i < m_work.count() ? &m_work[i] : nullptr;
}

// Moves the views' pending redraws into the sector map. It draws nothing, so both the timer and
// the paint may call it before they look at the dirty set.
CError* CWindowRenderer::collectDirtyViews()
{
    if (!m_rootView)
        return nullptr;
    // Layout goes first because moving a view can itself queue redraws, which then belong to this
    // round.
    if (CError* e = m_rootView->updateLayout())
        return fail(e);
    CViewArea* rootArea = m_rootView->viewArea();
    if (!rootArea || !rootArea->solver())
        return nullptr;
    // The queue is handed over, not lent: this function has to give it back with freeQueue.
    CLayoutSolver::CAreaQueue* queue = rootArea->solver()->takeRedrawQueue();
    if (!queue)
        return nullptr;
    for (CViewArea* area : *queue)
    {
        // The queue holds areas of the solver; those whose handler is not a view have nothing to
        // draw.
        auto* view = dynamic_cast<CView*>(area->handler());
        if (!view)
            continue;
        // A settler invalidates what its new data changes, possibly nothing; its
        // own invalidations queue it again, but its state is read here and now.
        if (auto* settler = dynamic_cast<CFrameSettler*>(view))
        {
            settler->settleFrame();
            if (!view->isDirty() && view->dirtyRects().count() == 0)
                continue;
        }
        // A dirty view counts with its whole clip area, and so does one queued without any
        // rectangles. Only otherwise are the single rectangles enough.
        if (view->isDirty() || view->dirtyRects().count() == 0)
            m_sectorMap->invalidateRect(area->clipArea(), view);
        else
            for (const CAreaRect& r : view->dirtyRects())
                m_sectorMap->invalidateRect(r, view);
        // The sector map holds the damage from here on; left in the view it would be added again
        // next time.
        view->clearRedraw();
    }
    CLayoutSolver::freeQueue(queue);
    return nullptr;
}

// Queues the view without marking it dirty, so that collectDirtyViews calls its settleFrame and
// learns there whether anything changed. A view with a negative stamp, such as one that is just
// being prepared, is ignored.
void requestSettle(CView& view)
{
    CViewArea* area = view.viewArea();
    if (view.frameStamp() < 0 || !area || !area->isVisible() || !area->solver())
        return;
    area->solver()->queueRedraw(area);
}

// The box around all dirt, widened to the pixel grid and cut to the window. With a step of 2, a
// box from 3 to 7 becomes 2 to 8.
CRectI CWindowRenderer::getDirtyBounds() const noexcept
{
    if (!m_sectorMap)
        return CRectI{};
    const CLinearBitmapDC& window = m_sectorMap->windowContext();
    // At least 1, since the edges are divided by it.
    const double g = double(std::max(window.pixelStep, 1));
    const CAreaRect& box = m_sectorMap->dirtyBox();
    double x0 = roundHalfAway(std::floor(box.x / g) * g), y0 = roundHalfAway(std::floor(box.y / g) * g);
    double x1 = roundHalfAway(std::ceil((box.x + box.width) / g) * g);
    double y1 = roundHalfAway(std::ceil((box.y + box.height) / g) * g);
    // Cut to the window in doubles: a huge invalidation must not reach the
    // integer conversion.
    const double bx = window.areaX, by = window.areaY;
    const double bx1 = bx + window.areaWidth, by1 = by + window.areaHeight;
    const double left = std::max(x0, bx), top = std::max(y0, by);
    const double right = std::min(x1, bx1), bottom = std::min(y1, by1);
    // Nothing of the box lies in the window: the result has no size, which requestDisplay ignores,
    // and a corner that is still inside the window's bounds.
    if (!(right > left) || !(bottom > top))
        return CRectI{toInt(std::clamp(x0, bx, bx1)), toInt(std::clamp(y0, by, by1)), 0, 0};
    return CRectI{toInt(left), toInt(top), toInt(right - left), toInt(bottom - top)};
}

// Runs at most once per view and pass, on the main thread before any sector is drawn, so that the
// workers find the view's state ready.
void CWindowRenderer::prepareView(CView& view)
{
    // A repaint asked for while the view prepares is ignored (stamp -1).
    view.setFrameStamp(-1);
    bool disabled = false;
    // One disabled ancestor is enough, so the climb stops at the first.
    for (CViewBasePlacement* v = &view; v && !disabled; v = v->parentView())
        disabled = v->isDisabledSelf();
    view.isEffectivelyDisabled = disabled;
    view.isPrepared = view.prepareFrame();
    // Marks the view as done for this pass. A view that spans several sectors is met again in
    // each, and the stamp keeps it from being prepared twice.
    view.setFrameStamp(m_paintCount);
}

// Fills the sector's work entry: which views to draw, bottom first, where each is visible and
// where it hides what is below. Rectangles are relative to the sector, that is window coordinates
// less windowX and windowY.
void CWindowRenderer::collectSectorViews(CSector& sector)
{
    CSectorWork& work = workOf(sector);
    const CRectI extent{sector.extentX, sector.extentY, int32_t(sector.extentWidth),
                        int32_t(sector.extentHeight)};
    CRectI current = extent;
    // With a cache only the dirty area is needed; without one the whole sector is drawn, since the
    // cache is made from that picture. A dirty rectangle from 10.4 to 15.4 in a sector at windowX
    // 8 becomes 2 to 8, rounded outwards so that no half-covered pixel is missed.
    if (sector.cachedViews.count() > 0)
    {
        const CAreaRect& d = sector.dirtyRect;
        const double x0 = std::floor(d.x) - sector.windowX, y0 = std::floor(d.y) - sector.windowY;
        const double x1 = std::ceil(d.x + d.width) - sector.windowX;
        const double y1 = std::ceil(d.y + d.height) - sector.windowY;
        const double left = std::max(x0, double(extent.x)), top = std::max(y0, double(extent.y));
        const double right = std::min(x1, double(extent.x) + extent.width);
        const double bottom = std::min(y1, double(extent.y) + extent.height);
        if (right > left && bottom > top)
            current = CRectI{toInt(left), toInt(top), toInt(right - left), toInt(bottom - top)};
        else
            current = CRectI{toInt(std::clamp(x0, double(extent.x), double(extent.x) + extent.width)),
                             toInt(std::clamp(y0, double(extent.y), double(extent.y) + extent.height)), 0, 0};
    }
    // Must be set before collectParts, which cuts the parts to it; renderSector later takes it as
    // the area of the pass.
    sector.clipRect = current;
    // Emptied before the early return, because onPaint judges the sector by the number of views
    // and would otherwise see those of an earlier pass.
    work.views.clear();
    work.clips.clear();
    work.opaques.clear();
    work.parts.clear();
    if (isEmptyRect(current))
        return;
    collectParts(sector, work);
    // The order here is the drawing order: drawUncovered takes every later entry as lying above
    // the earlier ones.
    for (auto& group : sector.views)
    {
        for (CSectorMapView* entry : group.value)
        {
            CView* view = entry->sectorView();
            const CViewArea* area = view ? view->viewArea() : nullptr;
            // The negated comparison also skips a view whose opacity is NaN.
            if (!area || !area->isVisible() || !(view->effectiveOpacity() >= kMinOpacity))
                continue;
            const CAreaRect& total = area->totalArea();
            // Entry 1 of the clip list is read below, so a view with fewer than two has to be left
            // out.
            if (!(total.width > kMinExtent) || !(total.height > kMinExtent) || view->clipCount() < 2)
                continue;
            CRectI clip;
            if (!getClipInSector(view->clip(1)->visibleArea, sector, clip))
                continue;
            // An older stamp means that no sector of this pass has met the view yet.
            if (view->frameStamp() < m_paintCount)
                prepareView(*view);
            if (!view->isPrepared)
                continue;
            // Stays empty for a view that lets things show through. It is stored all the same, to
            // keep the three lists in step.
            CRectI opaque{};
            if (view->effectiveOpacity() >= kOpaqueLimit && view->effectiveDrawOpacity() >= kOpaqueLimit &&
                view->getOpaqueLevel() >= kOpaqueLimit)
            {
                CRectI r;
                if (getOpaqueRectInSector(*view->clip(1), sector, r))
                    opaque = r;
            }
            // Counts every view's visible pixels, overdraw included. This is a measure of the work
            // for choosing workers, not of the pixels on screen.
            m_sectorMap->frameCounter += uint64_t(clip.width) * uint64_t(clip.height);
            // The three lists share one index, so they must grow together.
            work.views.add(view);
            work.clips.add(clip);
            work.opaques.add(opaque);
        }
    }
}

// Splits the sector's dirty area into rectangles that are drawn and sent one by one, or falls back
// to the whole clip.
void CWindowRenderer::collectParts(CSector& sector, CSectorWork& work)
{
    const CRectI clip = sector.clipRect;
    // A sector without a cache is drawn whole; apart, parts pay off only when
    // they leave out a good share of the box around them.
    constexpr double kWorthApart = 0.7;
    if (sector.cachedViews.count() == 0 || sector.dirtyPartsFull || sector.dirtyParts.count() < 2)
    {
        work.parts.add(clip);
        return;
    }
    for (const CAreaRect& d : sector.dirtyParts)
    {
        const double x0 = std::max(std::floor(d.x) - sector.windowX, double(clip.x));
        const double y0 = std::max(std::floor(d.y) - sector.windowY, double(clip.y));
        const double x1 = std::min(std::ceil(d.x + d.width) - sector.windowX, double(clip.x) + clip.width);
        const double y1 = std::min(std::ceil(d.y + d.height) - sector.windowY, double(clip.y) + clip.height);
        if (x1 > x0 && y1 > y0)
            work.parts.add(CRectI{toInt(x0), toInt(y0), toInt(x1 - x0), toInt(y1 - y0)});
    }
    // Parts that overlap or touch become their box, until none do: no pixel is
    // drawn or sent twice.
    for (bool joined = true; joined;)
    {
        // Starts over after each join, because the larger box may now touch a part that was passed
        // before. Each join removes one part, so the loop ends.
        joined = false;
        for (int i = 0; i < work.parts.count() && !joined; ++i)
            for (int j = i + 1; j < work.parts.count() && !joined; ++j)
            {
                const CRectI a = work.parts[i], b = work.parts[j];
                const int64_t ax1 = int64_t(a.x) + a.width, ay1 = int64_t(a.y) + a.height;
                const int64_t bx1 = int64_t(b.x) + b.width, by1 = int64_t(b.y) + b.height;
                // Only a real gap keeps two parts separate. {0,0,4,4} and {4,0,4,4} share an edge
                // and become {0,0,8,4}.
                if (a.x > bx1 || b.x > ax1 || a.y > by1 || b.y > ay1)
                    continue;
                const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
                work.parts[i] =
                    CRectI{x, y, int32_t(std::max(ax1, bx1) - x), int32_t(std::max(ay1, by1) - y)};
                // The second part has the higher index, so removing it does not move the joined
                // one.
                work.parts.removeAt(j);
                joined = true;
            }
    }
    uint64_t area = 0;
    for (const CRectI& r : work.parts)
        area += uint64_t(r.width) * uint64_t(r.height);
    // In a clip of 100 by 100, two parts of 20 by 20 make 800 pixels, well below 7000, and stay
    // apart. From 7000 on, or with fewer than two parts left, one draw of the whole clip takes
    // their place.
    if (work.parts.count() < 2 || double(area) >= kWorthApart * double(clip.width) * double(clip.height))
    {
        work.parts.clear();
        work.parts.add(clip);
    }
}

namespace
{

// Returns false and leaves `out` alone when the rectangles only touch or one is empty.
bool intersect(const CRectI& a, const CRectI& b, CRectI& out) noexcept
{
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y1 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    out = CRectI{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// Draws view i of a pass where the opaque views above it, up to the first dynamic
// one, leave `clip` visible; `covers(j)` says whether view j stands in the picture
// being drawn.
template <typename Work, typename Covers>
void drawUncovered(CSector& sector, Work& work, CLinearBitmap& bitmap, int i, const CRectI& clip,
                   Covers covers)
{
    // The two lists take turns: one holds what is still visible, the other receives it after the
    // next opaque view has been cut out.
    const int n = work.views.count();
    CArray<CRectI>* a = &work.listA;
    CArray<CRectI>* b = &work.listB;
    a->clear();
    a->add(clip);
    // Stops at a dynamic view because the cache is copied just before that one is drawn. A pixel
    // left out for the sake of a view above it would be a hole in the cache.
    for (int j = i + 1; j < n && !work.views[j]->sectorIsDynamic(); ++j)
    {
        // Once nothing is visible the remaining views are passed over, and the draw loop below has
        // nothing to do.
        if (isEmptyRect(work.opaques[j]) || a->count() == 0 || !covers(j))
            continue;
        b->clear();
        for (const CRectI& r : *a)
            subtractRect(r, work.opaques[j], *b);
        std::swap(a, b);
    }
    // The pieces do not overlap, so a translucent view is blended once per pixel. The sector's
    // clip is changed here, and renderSector puts it back.
    for (const CRectI& r : *a)
    {
        sector.clipRect = r;
        sector.currentTarget = &bitmap;
        work.views[i]->drawSector(sector);
    }
}

} // namespace

void CWindowRenderer::refreshCache(CSector& sector, CSectorWork& work, CLinearBitmap& bitmap,
                                   const CRectI& part)
{
    // The cache holds the static views below the first dynamic one, as a whole
    // draw of the sector made it: those are drawn again here, each where the
    // cached opaque views above it leave it visible.
    keepUncoveredPixels(sector, bitmap, part);
    const int n = work.views.count();
    for (int i = 0; i < n; ++i)
    {
        CView* view = work.views[i];
        // The cache ends below the first dynamic view, so nothing from here on belongs in it.
        if (view->sectorIsDynamic())
            break;
        CRectI clip;
        // A view that is not in the cached set stays out of the cache; drawViews puts it on top
        // afterwards.
        if (!holdsView(sector.cachedViews, view) || !intersect(work.clips[i], part, clip))
            continue;
        // Only cached views may hide others here. One that is not drawn into this picture would
        // leave the pixels below it missing.
        drawUncovered(sector, work, bitmap, i, clip,
                      [&](int j) { return holdsView(sector.cachedViews, work.views[j]); });
    }
    // The bitmap now equals the cache within this part, which is the state drawViews expects when
    // it is told that the picture was restored.
    sector.cacheBitmap.assignRect(bitmap, part);
}

// Draws the views over one part. With `restored` the bitmap already shows the cached views, which
// are skipped up to the first dynamic one. Without it the sector is drawn from scratch, and the
// static views below the first dynamic one are recorded and kept as the new cache.
void CWindowRenderer::drawViews(CSector& sector, CSectorWork& work, CLinearBitmap& bitmap, const CRectI& part,
                                bool restored)
{
    bool cacheReady = restored;
    bool skipCached = restored;
    const int n = work.views.count();
    for (int i = 0; i < n; ++i)
    {
        CView* view = work.views[i];
        CRectI clip;
        if (!intersect(work.clips[i], part, clip))
            continue;
        if (view->sectorIsDynamic())
        {
            // The last moment at which the bitmap holds static views alone, so the cache is copied
            // before the dynamic view is drawn.
            if (!cacheReady)
            {
                sector.cacheBitmap.assign(bitmap);
                cacheReady = true;
            }
            sector.clipRect = clip;
            sector.currentTarget = &bitmap;
            view->drawSector(sector);
            // The dynamic view has drawn over the restored picture, so from here on a cached view
            // has to be drawn again to lie on top.
            skipCached = false;
            continue;
        }
        if (skipCached && holdsView(sector.cachedViews, view))
            continue;
        // Filled together with the pixels: the set must name exactly the views that the cache was
        // made from.
        if (!cacheReady)
            sector.cachedViews.add(view);
        drawUncovered(sector, work, bitmap, i, clip, [](int) { return true; });
    }
    // No dynamic view came, so the finished picture as a whole is the cache.
    if (!cacheReady && sector.cachedViews.count() > 0)
        sector.cacheBitmap.assign(bitmap);
}

// Draws one sector into its bitmap from the lists that collectSectorViews made. It runs on
// whichever thread took the sector and touches that sector's own work entry.
void CWindowRenderer::renderSector(CSector& sector)
{
    CSectorWork& work = workOf(sector);
    // The drawing below narrows the clip for every piece, so the area of the pass is kept here and
    // restored at the end.
    const CRectI saved = sector.clipRect;
    CLinearBitmap* const bitmap = sectorBitmap(sector);
    if (!bitmap)
        return;
    sector.currentTarget = bitmap;
    if (sector.cachedViews.count() > 0)
    {
        for (const CRectI& part : work.parts)
        {
            // A stale cache is drawn anew for this part and leaves the bitmap ready; a valid one
            // is simply copied into it.
            if (sector.cacheStale)
                refreshCache(sector, work, *bitmap, part);
            else
                bitmap->assignRect(sector.cacheBitmap, part);
            drawViews(sector, work, *bitmap, part, true);
        }
    }
    else
    {
        // No cache yet: collectParts has given such a sector a single part equal to the clip, so
        // one draw covers it.
        keepUncoveredPixels(sector, *bitmap, saved);
        drawViews(sector, work, *bitmap, saved, false);
    }
    // Cleared only after the loop, since every part of the sector has to be refreshed.
    sector.cacheStale = false;
    sector.clipRect = saved;
    // blit reads the window's one bitmap in this mode, so the drawn parts have to be copied there
    // from the sector.
    if (m_sectorMap->isWholeWindowBitmap())
        for (const CRectI& part : work.parts)
            m_sectorMap->windowBitmap().copyRect(*bitmap, sector.windowX, sector.windowY, part);
    clearSectorDirt(sector);
}

// Takes one sector and draws it; called by the main thread and the workers alike until it returns
// false.
bool CWindowRenderer::renderNextSector()
{
    CSector* sector = nullptr;
    int n = 0;
    {
        // Guards the queue, the drawn list and the taking of a bitmap. The drawing itself happens
        // outside the lock, otherwise the threads would wait for each other.
        CWorkLock lock(m_sectorMap->workLock);
        n = m_sectorMap->pendingSectors.count();
        if (n < 1)
            return false;
        // Taken from the end, where removing moves no other entry.
        sector = m_sectorMap->pendingSectors[n - 1];
        m_sectorMap->pendingSectors.removeAt(n - 1);
        appendDrawn(*m_sectorMap, sector);
        acquireSectorBitmap(*m_sectorMap, *sector, false);
    }
    ensureSectorBitmap(*sector);
    renderSector(*sector);
    releaseSectorBitmap(*m_sectorMap, *sector, true);
    // False already when the last sector was taken, which spares that caller another turn at the
    // lock. With n = 1 the sector is drawn and the loop ends.
    return n >= 2;
}

void CWindowRenderer::renderQueue(int32_t workerJobs, CError*& error)
{
    // No pool is set up for a pass that the main thread draws alone.
    if (workerJobs <= 0)
    {
        while (renderNextSector())
        {
        }
        return;
    }
    CWorkerThreadPool pool;
    for (int32_t i = 0; i < workerJobs; ++i)
    {
        auto* job = new CWindowRendererThread(*this);
        // A refused job still belongs to this function and is deleted here. The jobs added before
        // it go ahead, and the error is returned only after the sectors are drawn.
        if (CError* e = pool.addJob(job))
        {
            delete job;
            error = e;
            break;
        }
        ++m_lastWorkerJobs;
    }
    pool.startJobs();
    // The main thread draws too; a refused job only leaves more for it.
    while (renderNextSector())
    {
    }
    // Must come before the return: the jobs use this object and its work entries, and blit may
    // only read the bitmaps once nobody draws into them. The caller receives one error, so a
    // second is deleted.
    if (CError* e = pool.waitAll(true))
    {
        if (error)
            deleteError(e);
        else
            error = e;
    }
    pool.clear();
}

// One pass: bring in the dirt, list the views per sector, draw, then send to the surface. `args`
// holds the rectangle that the surface asked for; onRenderTimer passes an empty map when it paints
// of its own accord.
CError* CWindowRenderer::onPaint(CAttrMap& args)
{
    const double start = secondsSinceStart();
    CWindowSharedData* shared = m_sharedData.get();
    if (shared)
        shared->updateTime();
    const bool first = m_paintCount == 0;
    // Nothing is counted or drawn while registries are awaited. The flag tells onRenderTimer to
    // ask for the whole window once they have answered.
    if (first && awaitsRegistries())
    {
        m_firstPaintHeld = true;
        return nullptr;
    }
    m_firstPaintHeld = false;
    // Raised before the views are collected, because prepareView uses it as the stamp that tells
    // this pass from the one before.
    ++m_paintCount;
    if (first)
        if (CError* e = updateVisualScale(false))
            return fail(e);
    // The render timer sends "render" only after the first paint, so the views get their first one
    // from here.
    if (first)
        if (CError* e = sendEvent(CString("render"), false))
            return fail(e);
    if (CError* e = collectDirtyViews())
        return fail(e);
    if (m_paintCount == 1)
        if (CError* e = syncNativeFrame())
            return fail(e);
    if (!m_sectorMap)
        return nullptr;

    CSectorMap& map = *m_sectorMap;
    // Reset before anything can leave the list in use: blit walks the drawn list even when this
    // pass draws nothing.
    map.pendingSectors.clear();
    map.drawnFirst = nullptr;
    map.drawnLast = nullptr;
    map.frameCounter = 0;
    map.frameSectorCount = 0;
    m_lastWorkerJobs = 0;
    const int sectors = int(map.columns() * map.rows());
    // Only ever grows, so that the lists inside keep their memory from pass to pass. It has to
    // happen before the first workOf.
    if (m_work.count() < sectors)
        m_work.setCount(sectors);
    for (const auto& key : map.dirtySet())
    {
        // The key holds the column in the low 16 bits and the row above them: 0x00020003 is column
        // 3, row 2.
        const uint32_t column = uint32_t(key.key) & 0xFFFFu, row = uint32_t(key.key) >> 16;
        // A key outside the present grid has no sector to look up.
        if (column >= map.columns() || row >= map.rows())
            continue;
        CSector* sector = map.sector(column, row);
        collectSectorViews(*sector);
        const int views = workOf(*sector).views.count();
        if (views > 0)
        {
            map.pendingSectors.add(sector);
            // Counts views per sector, so a view that lies in three sectors counts three times.
            map.frameSectorCount += uint32_t(views);
        }
        else if (sector->cacheStale)
        {
            // Not drawn now, the stale part would be forgotten: drawn whole next time.
            sector->cachedViews.clear();
            sector->cacheStale = false;
        }
    }
    map.clearDirty();

    if (map.pendingSectors.count() > 0)
    {
        // A negative budget means automatic; any other value is taken as the limit and switches
        // the measuring below off.
        const int32_t maxWorkers = m_workerBudget >= 0 ? m_workerBudget : maxWorkersFor(processors());
        if (shared)
            shared->runPreparePass(maxWorkers);
        // 50 views and 1000000 pixels give 20000 + 1000000 = 1020000, which workerJobsFor turns
        // into 1.7, so 2 jobs if the limit allows.
        const double cost = double(map.frameSectorCount) * kCostPerView + double(map.frameCounter);
        map.frameCounter = uint64_t(cost);
        int32_t jobs = workerJobsFor(map.frameCounter, maxWorkers);
        // Decided before jobs may be set to 0: a pass that could have had workers but ran without
        // them is the one that supplies the other rate.
        const bool measured = m_workerBudget < 0 && jobs > 0;
        if (measured && !m_split.useWorkers())
            jobs = 0;
        const auto began = std::chrono::steady_clock::now();
        CError* error = nullptr;
        renderQueue(jobs, error);
        if (measured)
            m_split.record(jobs > 0, cost,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        reportPassErrors();
        if (error)
            return fail(error);
    }

    m_lastPresentedRects = 0;
    m_lastPresentedPixels = 0;
    m_lastDrawnPixels = 0;
    // Adds up the parts, not the views, so overdraw does not count here.
    for (CSector* s = map.drawnFirst; s; s = s->nextDrawn)
        for (const CRectI& part : workOf(*s).parts)
            m_lastDrawnPixels += uint64_t(part.width) * uint64_t(part.height);
    blit(args);
    if (m_paintCount == 1)
    {
        char line[128];
        std::snprintf(line, sizeof line, "First render time: %.4f s @ %.4f s", secondsSinceStart() - start,
                      secondsSinceStart());
        logLineWithContext(line, getFullName());
    }
    // Layer backing has no counterpart on these surfaces: the request is only kept.
    m_layerBackingPending = false;
    return nullptr;
}

// Sends the rectangle asked for, then whatever else this pass drew. The arguments are in surface
// units and are scaled to window pixels first.
void CWindowRenderer::blit(const CAttrMap& args)
{
    if (!m_surface)
        return;
    const CLinearBitmapDC& window = m_sectorMap->windowContext();
    const double b = backingScale();
    auto read = [&args](const char* name)
    {
        return argDouble(args, name);
    };
    // Cut to the window in doubles before any integer conversion.
    const double bx = window.areaX, by = window.areaY;
    const double bx1 = bx + window.areaWidth, by1 = by + window.areaHeight;
    const double px = read("x") * b, py = read("y") * b;
    const double px1 = px + read("width") * b, py1 = py + read("height") * b;
    // Edges are rounded, not sizes, so that neighbours meet without a gap: x 5 and width 5 at
    // scale 1.5 run from 7.5 to 15, which gives 8 to 15.
    const double l = std::clamp(roundHalfAway(px), bx, bx1), t = std::clamp(roundHalfAway(py), by, by1);
    const double r = std::clamp(roundHalfAway(px1), bx, bx1), bt = std::clamp(roundHalfAway(py1), by, by1);
    const CRectI asked{toInt(l), toInt(t), toInt(std::max(r - l, 0.0)), toInt(std::max(bt - t, 0.0))};
    if (!isEmptyRect(asked))
        present(asked);
    // What this pass drew goes out as the sectors' own dirty rectangles, not
    // their bounding box: a spectrum and a meter apart cost their areas only.
    for (CSector* s = m_sectorMap->drawnFirst; s; s = s->nextDrawn)
        for (const CRectI& part : workOf(*s).parts)
        {
            // Back from sector to window coordinates.
            const CRectI drawn{s->windowX + part.x, s->windowY + part.y, part.width, part.height};
            // Only a part wholly inside the asked rectangle is skipped; one that sticks out is
            // sent in full.
            if (isEmptyRect(drawn) || containsRect(asked, drawn))
                continue;
            if (m_sectorMap->isWholeWindowBitmap())
                m_sectorMap->windowBitmap().drawToView(m_surface, drawn);
            else
                s->context.drawToView(m_surface, drawn);
            ++m_lastPresentedRects;
            m_lastPresentedPixels += uint64_t(drawn.width) * uint64_t(drawn.height);
        }
    // Once, after all the rectangles, so that they go out together.
    m_surface->flush();
}

// Sends one rectangle in window pixels, from the window's single bitmap or from each sector that
// it touches.
void CWindowRenderer::present(const CRectI& rect)
{
    ++m_lastPresentedRects;
    m_lastPresentedPixels += uint64_t(rect.width) * uint64_t(rect.height);
    if (m_sectorMap->isWholeWindowBitmap())
    {
        m_sectorMap->windowBitmap().drawToView(m_surface, rect);
        return;
    }
    int32_t c0, c1, r0, r1;
    m_sectorMap->getSectorRange(
        CAreaRect{double(rect.x), double(rect.y), double(rect.width), double(rect.height)}, c0, c1, r0, r1);
    // The range includes both ends. Each sector is given the whole rectangle, not its own share of
    // it.
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column)
            m_sectorMap->sector(uint32_t(column), uint32_t(row))->context.drawToView(m_surface, rect);
}

// ---------------------------------------------------------------------------
// Render timer

void CWindowRenderer::wakeRender() noexcept
{
    // Set even when there is no timer to wake, so that the next tick still counts as busy.
    m_activity = true;
    if (m_renderTimer)
        m_renderTimer->wake();
}

// The heartbeat of the window: it runs the views' "render" event, collects what that changed, and
// paints or asks for a paint. It also lets the timer rest after a quiet spell, until wakeRender
// starts it again.
CError* CWindowRenderer::onRenderTimer()
{
    double now = 0.0;
    if (CWindowSharedData* shared = m_sharedData.get())
    {
        shared->updateTime();
        now = shared->uiTime();
    }
    // Before the first paint a tick does one thing only, which is to release a paint that was held
    // back.
    if (m_paintCount == 0)
    {
        // The held first paint: the whole window once every answer is in.
        if (m_firstPaintHeld && !awaitsRegistries() && m_sectorMap)
        {
            m_firstPaintHeld = false;
            const CLinearBitmapDC& window = m_sectorMap->windowContext();
            requestDisplay(CRectI{window.areaX, window.areaY, window.areaWidth, window.areaHeight}, 1, 1);
        }
        return nullptr;
    }
    ++m_renderTicks;
    // What came since the last tick (queued work, input), what "render" itself
    // starts and a pass to draw count as activity.
    if (CError* e = sendEvent(CString("render"), false))
        return fail(e);
    if (CError* e = collectDirtyViews())
        return fail(e);
    // Tested after the collection, so that changes made by "render" are drawn in this same tick.
    const bool drawing = m_frameSyncPending || (m_sectorMap && m_sectorMap->dirtySet().count() > 0);
    // A negative time means no activity has been noted yet; the quiet spell is then counted from
    // this tick.
    if (drawing || m_activity || m_lastActivity < 0.0)
        m_lastActivity = now;
    else if (m_renderTimer && now - m_lastActivity >= kRestAfterQuiet)
    {
        const CViewArea* area = m_rootView ? m_rootView->viewArea() : nullptr;
        // Nothing queued, nothing to draw, quiet long enough: no more ticks
        // until a view queues work or input comes (wakeRender).
        if (!area || !area->solver() || !area->solver()->hasQueuedWork())
            m_renderTimer->rest();
    }
    // Cleared only after the test above, so that wakes which came during "render" and the
    // collection keep this tick busy.
    m_activity = false;
    // The frame sync takes this tick for itself. The dirty sectors stay in the map and are drawn
    // at a later tick.
    if (m_frameSyncPending)
    {
        if (CError* e = syncNativeFrame())
            return fail(e);
        return nullptr;
    }
    if (!m_sectorMap || m_sectorMap->dirtySet().count() == 0)
        return nullptr;
    // A surface that shows what it is given at once is drawn now, its dirty
    // parts only: no round trip through the server's expose, whose one
    // rectangle would be the bounding box of everything that moved.
    if (m_surface && m_surface->presentsOnCall())
    {
        CAttrMap none;
        return onPaint(none);
    }
    requestDisplay(getDirtyBounds(), 1, 1);
    return nullptr;
}

// Asks the surface to show a rectangle given in window pixels; the factors scale it first. A
// request without a surface, or one that rounds to less than one unit, is dropped.
void CWindowRenderer::requestDisplay(const CRectI& r, int32_t factorX, int32_t factorY)
{
    const double inv = inverseBackingScale();
    // Multiplied in 64 bits, so that a large coordinate times its factor does not overflow.
    const double x = roundHalfAway(double(int64_t(r.x) * factorX) * inv);
    const double y = roundHalfAway(double(int64_t(r.y) * factorY) * inv);
    const double w = roundHalfAway(double(int64_t(r.width) * factorX) * inv);
    const double h = roundHalfAway(double(int64_t(r.height) * factorY) * inv);
    if (w < 1.0 || h < 1.0 || !m_surface)
        return;
    // The surface counts y from the bottom edge, the window from the top: with a height of 600, y
    // 100 and h 50 become 450.
    m_surface->setNeedsDisplay(platform::CSurfaceRect{x, m_surface->boundsHeight() - (y + h), w, h});
}

} // namespace zun
