// The window renderer's placement and lifecycle: the "x", "y" and
// "is-retina-mode" setters, reading the window's position back from the
// platform, applying the placement, keeping a window on its screen, the
// window-opening sequence and the window events that activate, close,
// minimise and take file drops. Main thread only.
#include "UI/Windows/CWindowRenderer.h"
#include "Core/Tools/Numbers.h"
#include "Core/App/CAppData.h"

#include "Platform/CDesktop.h"
#include "Platform/CPlatformView.h"
#include "Platform/CWindowFactory.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Keeps a window's wanted position, the position read from the platform and the native frame in
// step while the window opens, moves and closes. Ready content goes through openWindowIfReady,
// which settles position and frame before the native window exists; once the window is open it
// hands over to applyWindowPlacement. updateActualPos fills m_originX and m_originY, the top-down
// points that centring and constraining start from, while m_posX and m_posY hold the position
// asked for. A deactivated popup closes in two steps: a mark set on deactivation, then a timer
// tick that acts on it unless an activation has cleared it.
double overlap(double a0, double a1, double b0, double b1) noexcept
{
    // Ranges that miss each other give a negative difference, held at 0: 0..10 against 20..30 is
    // 10 - 20 = -10, so 0. Without that, two negative lengths would multiply to a positive area in
    // constrainWindow.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

// ---------------------------------------------------------------------------
// Platform side

void CWindowRenderer::setPlatformWindow(platform::CNativeWindow* native, CWindowContentView* content,
                                        bool embedded) noexcept
{
    // Bare pointers are kept and nothing is taken into ownership here, so both objects must
    // outlive their use by the renderer.
    m_nativeWindow = native;
    m_contentView = content;
    m_isEmbedded = embedded;
}

// Null when the content view sits in a host's view without a native window of ours, so callers
// test the result first.
platform::CNativeWindow* CWindowRenderer::nativeWindow() const noexcept
{
    return static_cast<platform::CNativeWindow*>(m_nativeWindow);
}

CError* CWindowRenderer::viewUpdateActualPos(bool quiet)
{
    return updateActualPos(quiet);
}

// ---------------------------------------------------------------------------
// Position and placement

CError* CWindowRenderer::updateActualPos(bool quiet)
{
    // Without a platform view the last reading stays in m_originX and m_originY, and a call that
    // is not quiet still writes that reading to the attributes.
    platform::CPlatformView* view = m_contentView ? m_contentView->platformView() : nullptr;
    if (view)
    {
        // Cocoa's reading, in bottom-up points: the window's frame F, its top-left
        // corner P on the screen, the content view's rectangle V in the window.
        // An embedded view's "window" is its own rectangle on the screen.
        const double d = CPlatformServices::mainDisplayHeight(this);
        const double w = view->boundsWidth(), h = view->boundsHeight();
        platform::CSurfaceRect f;
        if (platform::CNativeWindow* native = nativeWindow())
            f = native->frame();
        else
        {
            // screenOrigin is already top-down, so it is turned bottom-up here to let the one
            // formula below serve both kinds of window.
            const platform::CPoint o = view->screenOrigin();
            f = platform::CSurfaceRect{o.x, d - (o.y + h), w, h};
        }
        const platform::CSurfaceRect v{0.0, 0.0, w, h};
        const double px = f.x, py = f.y + f.height;
        // With D = 900 and a frame at y 500, 300 high, around content 280 high: py = 800, top =
        // 100 and m_originY = 100 + 300 - 280 = 120, which skips the 20 points above the content.
        const double top = d - py;
        m_originX = px + v.x;
        m_originY = top + f.height - (v.y + v.height);
        // A quiet reading leaves the wanted position alone. Callers that just need the owner's
        // origin can refresh it without undoing a placement that is still to be applied.
        if (!quiet)
        {
            m_posX = m_originX;
            m_posY = m_originY;
        }
    }
    if (quiet)
        return nullptr;
    if (CError* e = setAttrDouble(CString("actual-x"), m_originX, false))
        return fail(e);
    if (CError* e = setAttrDouble(CString("actual-y"), m_originY, false))
        return fail(e);
    if (CError* e = setAttrDouble(CString("x"), m_posX, false))
        return fail(e);
    if (CError* e = setAttrDouble(CString("y"), m_posY, false))
        return fail(e);
    return nullptr;
}

// The pointer is borrowed from the root view's area. A non-null result also promises that
// m_rootView and m_sectorMap are set, which both callers rely on when they use them unchecked.
const CAreaRect* CWindowRenderer::rootSizeIfReady() const
{
    const CViewArea* area = m_rootView ? m_rootView->viewArea() : nullptr;
    if (state() < kChildsDone || !area || !m_sectorMap)
        return nullptr;
    // The negated comparisons also turn away a NaN size, which a plain "less than 1" would let
    // through.
    const CAreaRect& size = area->totalArea();
    if (!(size.width >= 1.0) || !(size.height >= 1.0))
        return nullptr;
    return &size;
}

// Works out the position first and the native frame after it, since computeNativeFrame reads
// m_posX and m_posY. Before the window is open the call stops after the position.
CError* CWindowRenderer::applyWindowPlacement()
{
    const CAreaRect* root = rootSizeIfReady();
    if (!root)
        return nullptr;
    const CAreaRect& size = *root;
    m_sectorMap->init(m_rootView, size.width, size.height, backingScale());

    if (!m_isEmbedded)
    {
        CWindowRenderer* owner = getOwnerWindow();
        if (owner && m_rootView->getAttrBool("is-window-centered-at-parent"))
        {
            // The owner may have moved since its last reading, so its origin is read again. An
            // owner at x 100, 800 wide, with a window 300 wide gives 100 + (800 - 300) * 0.5 =
            // 350.
            reportAndDeleteErrors(owner->updateActualPos(true));
            platform::CSurfaceRect ownSize, ownerSize;
            getWindowSize(ownSize);
            owner->getWindowSize(ownerSize);
            m_posX = owner->m_originX + (ownerSize.width - ownSize.width) * 0.5;
            m_posY = owner->m_originY + (ownerSize.height - ownSize.height) * 0.5;
            if (CError* e = setAttrDouble(CString("x"), m_posX, false))
                return fail(e);
            if (CError* e = setAttrDouble(CString("y"), m_posY, false))
                return fail(e);
        }
        else if (CError* e =
                     m_rootView->getAttrBool("is-window-alignment-auto") ? createWindow() : flipPopupAbove())
            return fail(e);
        // Only as it opens: a window the user drags may leave the screen, and
        // the drag's release decides where it comes back.
        if (m_paintCount == 0)
            if (CError* e = keepOnScreen())
                return fail(e);
    }

    if (!m_isWindowOpen)
        return nullptr;
    // Before the first paint there is no drawn picture to keep in step with, so a new size is
    // applied at once instead of waiting for a tick.
    if (m_paintCount == 0)
        return fail(syncNativeFrame());
    const CNativeFrame f = computeNativeFrame();
    if (f == nativeFrame())
        return nullptr;
    // A new size waits for the next render tick, which draws at that size.
    if (f.width != m_frameWidth || f.height != m_frameHeight)
    {
        m_frameSyncPending = true;
        wakeRender();
        return nullptr;
    }
    // Just the position differs here, and moving the window needs no new drawing.
    return fail(syncNativeFrame());
}

// Gives the nearest position inside m for a window that has strayed too far, and returns true just
// when that differs from where w is. Both rectangles must have the same y direction, with y
// growing downward.
bool CWindowRenderer::constrainedPosition(const platform::CSurfaceRect& m, const platform::CSurfaceRect& w,
                                          double& x, double& y) noexcept
{
    // A window over 80 percent of the screen either way is left where it is, as is one without a
    // usable size.
    if (w.width > 0.8 * m.width || w.height > 0.8 * m.height || w.width < 1.0 || w.height < 1.0)
        return false;
    const double third = 2.0 / 3.0;
    // Up to two thirds of the window may hang over the left, right or bottom edge, but nothing
    // over the top. On a screen 1000 wide, a window of 300 at x 950 hangs over by 250, more than
    // 200, so x becomes 1000 - 300 = 700.
    if (w.y >= m.y && (w.x + w.width) - (m.x + m.width) <= third * w.width &&
        (w.y + w.height) - (m.y + m.height) <= third * w.height && w.x - m.x >= -third * w.width)
        return false;
    x = std::max(std::min(m.x + m.width - w.width, w.x), m.x);
    y = std::max(std::min(m.y + m.height - w.height, w.y), m.y);
    return !(nearlyEqual(x, w.x) && nearlyEqual(y, w.y));
}

// Brings a strayed window back through the "x" and "y" attributes. An embedded view is skipped, as
// its place belongs to the host.
CError* CWindowRenderer::constrainWindow()
{
    platform::CPlatformView* view = m_contentView ? m_contentView->platformView() : nullptr;
    if (m_isEmbedded || !view)
        return nullptr;
    // The content view on the screen and the visible frame of the screen that
    // shows most of it, both top-down.
    reportAndDeleteErrors(updateActualPos(true));
    const platform::CSurfaceRect w{m_originX, m_originY, view->boundsWidth(), view->boundsHeight()};
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return nullptr;
    const double d = CPlatformServices::mainDisplayHeight(this);
    // Screen frames are bottom-up, so the window's vertical range is turned to match: with D =
    // 900, a window at y 100 and 200 high covers 600 to 800.
    const double wy0 = d - (w.y + w.height), wy1 = d - w.y;
    double best = 0.0;
    platform::CSurfaceRect m;
    for (const platform::CScreenInfo& screen : context->desktop().screens())
    {
        const platform::CSurfaceRect& f = screen.frame;
        const double area =
            overlap(w.x, w.x + w.width, f.x, f.x + f.width) * overlap(wy0, wy1, f.y, f.y + f.height);
        // The strict comparison keeps the first screen on equal areas, and a window that touches
        // no screen leaves best at 0 and is not moved.
        if (area > best)
        {
            best = area;
            const platform::CSurfaceRect& v = screen.visibleFrame;
            m = platform::CSurfaceRect{v.x, d - (v.y + v.height), v.width, v.height};
        }
    }
    double x = 0.0, y = 0.0;
    if (!(best > 0.0) || !constrainedPosition(m, w, x, y))
        return nullptr;
    if (CError* e = setAttrDouble(CString("x"), x, false))
        return fail(e);
    if (CError* e = setAttrDouble(CString("y"), y, true))
        return fail(e);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Opening

CError* CWindowRenderer::openWindowIfReady()
{
    const CAreaRect* root = rootSizeIfReady();
    if (!root)
        return nullptr;
    const CAreaRect& size = *root;
    if (m_isWindowOpen)
        return fail(applyWindowPlacement());

    CWindowSharedData* shared = m_sharedData.get();
    // Focus is dropped before the popup opens, and a refusal stops the opening while nothing
    // native has been created.
    if (m_isPopupWindow && shared)
        if (CError* e = shared->setKeyFocus(nullptr, false))
            return fail(e);

    if (m_rootView->getAttrBool("is-window-alignment-auto"))
        if (CError* e = createWindow())
            return fail(e);
    // Runs after createWindow so that a stored position wins over the alignment.
    if (CError* e = restoreWindowPosition())
        return fail(e);

    // Map and frame must be set before openNativeWindow, because the native window or embedded
    // view is created from the m_frame fields.
    m_sectorMap->init(m_rootView, size.width, size.height, backingScale());
    setNativeFrame(computeNativeFrame());
    if (CError* e = openNativeWindow())
        return fail(e);

    // The timers are listened to once the native window exists, so their ticks find a view to work
    // on.
    if (m_autoClickTimer)
        listenObject(m_autoClickTimer->getFullName(), CString("tick"), CString("auto-click-timer"));
    if (m_deactivateTimer)
        listenObject(m_deactivateTimer->getFullName(), CString("tick"), CString("deactivate-timer"));
    if (m_renderTimer)
        listenObject(m_renderTimer->getFullName(), CString("tick"), CString("render-timer"));
    // Views that queue work wake a resting render timer.
    if (CViewArea* area = m_rootView->viewArea(); area && area->solver())
        m_solverWaker.attach(area->solver());
    wakeRender();
    if (m_actualPosTimer)
        listenObject(m_actualPosTimer->getFullName(), CString("tick"), CString("update-actual-pos-timer"));
    // Set last: a failure in any step above leaves the flag false, and the next call runs the
    // opening sequence again.
    m_isWindowOpen = true;
    return nullptr;
}

CError* CWindowRenderer::onContentReady()
{
    if (CError* e = openWindowIfReady())
        return fail(e);
    if (!m_isEmbedded)
        if (platform::CNativeWindow* native = nativeWindow())
            native->orderFront();
    if (CError* e = constrainWindow())
        return fail(e);
    // Hover and hint follow the pointer into the new window.
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    // The pointer may not have moved, so a mouse move is made up from its last known position.
    CAttrMap args;
    args["x"].setDouble(shared->hid().x);
    args["y"].setDouble(shared->hid().y);
    return fail(onMouseMove(args));
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& args)
{
    if (CError* e = applyWindowPlacement())
        return fail(e);
    // Constraining is asked for by the event's "is-winsize" and comes after the placement, so it
    // judges the window as just placed.
    if (argBool(args, "is-winsize"))
        return fail(constrainWindow());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin()
{
    return fail(updateActualPos(false));
}

CError* CWindowRenderer::onUpdateActualPosTimer()
{
    if (m_isMainWindow)
        tellSetAsideFiles();
    return fail(updateActualPos(true));
}

// The root view is tested before the records are taken, so they are not used up while there is no
// view to show them.
void CWindowRenderer::tellSetAsideFiles()
{
    // The first editor of the process to see them tells the user, once.
    if (!m_rootView || !hasAppDataSetAside())
        return;
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    takeAppDataSetAside(copies, dropped);
    if (copies.count() == 0 && dropped == 0)
        return;
    // Paths are long: room for each file, its copy and the lines around them.
    const int lines = 3 + 5 * copies.count() + (dropped > 0 ? 2 : 0);
    // The height grows by 16 a line up to a limit: two copies and some dropped give 3 + 10 + 2 =
    // 15 lines and 300, while four copies give 23 lines and 428, cut to 420.
    m_rootView->showErrorMessage(describeAppDataSetAside(copies, dropped), CString("Damaged file kept"), true,
                                 520.0, std::min(60.0 + 16.0 * lines, 420.0));
}

// ---------------------------------------------------------------------------
// Window events

CError* CWindowRenderer::onActivateWindow()
{
    // Activating a window that lies within the popup's root view clears the mark on the popup, so
    // moving from a popup to its own child does not close it.
    CWindowSharedData* shared = m_sharedData.get();
    CObject* popup = shared ? shared->getPopupWindow() : nullptr;
    CObject* popupRoot = shared ? shared->getPopupRootView() : nullptr;
    CObject* own = parent();
    if (!popup || !popupRoot || !own || !own->isWithin(popupRoot->getFullName()))
        return nullptr;
    return fail(popup->setAttrInt(CString("popup-deactivated"), 0, true));
}

CError* CWindowRenderer::onDeactivateWindow()
{
    CWindowSharedData* shared = m_sharedData.get();
    // The mark is set on the popup alone; other windows ignore losing their active state.
    if (!shared || shared->getPopupWindow() != this)
        return nullptr;
    // A dialog that hands the focus to a file chooser stays open.
    if (m_rootView && m_rootView->getAttrBool("is-close-on-deact-disabled"))
        return nullptr;
    return fail(setAttrInt(CString("popup-deactivated"), 1, true));
}

CError* CWindowRenderer::onDeactivateTimer()
{
    // An activation between the deactivation and this tick has reset the mark to 0, and then the
    // popup stays open.
    if (!getAttrBool("popup-deactivated"))
        return nullptr;
    return fail(runEvent(CString("close-window")));
}

CError* CWindowRenderer::onCloseApp()
{
    CWindowSharedData* shared = m_sharedData.get();
    auto* main = dynamic_cast<CWindowRenderer*>(shared ? shared->getMainWindow() : nullptr);
    // An embedded main window belongs to the host's window, so the request to close the
    // application does nothing there.
    if (!main || main->m_isEmbedded || !main->m_rootView)
        return nullptr;
    return fail(main->m_rootView->runEvent(CString("close-window")));
}

CError* CWindowRenderer::onCloseWindow()
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    return fail(shared->closeWindow(this));
}

CError* CWindowRenderer::onConstrainWindow()
{
    return fail(constrainWindow());
}

CError* CWindowRenderer::onMinimizeWindow()
{
    if (platform::CNativeWindow* native = nativeWindow())
        native->miniaturize();
    return nullptr;
}

CError* CWindowRenderer::onDropFiles(CAttrMap& args)
{
    CWindowSharedData* shared = m_sharedData.get();
    if (!shared)
        return nullptr;
    CAttrValue* x = findAttr(args, "x");
    CAttrValue* y = findAttr(args, "y");
    // getViewUnderMouse is given no coordinates, so the drop point and the window's origin must
    // both be up to date before it is called.
    shared->hid().x = x ? x->getDouble() : 0.0;
    shared->hid().y = y ? y->getDouble() : 0.0;
    if (CError* e = updateActualPos(false))
        return fail(e);
    CViewBasePlacement* v = dynamic_cast<CView*>(shared->getViewUnderMouse(this, false, false));
    // The innermost view rarely takes files itself, so the search climbs to the nearest ancestor
    // that does. With none, the drop is ignored.
    while (v && !v->getAttrBool("is-drop-files-enabled"))
        v = v->parentView();
    if (!v)
        return nullptr;
    return fail(v->runEvent(CString("drop-files"), args));
}

} // namespace zun
