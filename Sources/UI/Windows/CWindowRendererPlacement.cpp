// The window renderer's scale, native frame, placement, native windows and
// stored positions. Screen positions are points with the origin at the top-left
// of the main display, y downward; the platform's frames are bottom-up, turned
// with the main display's height D.
#include "UI/Windows/CWindowRenderer.h"

#include "Core/App/CAppData.h"
#include "Core/App/CUIScale.h"
#include "Core/Tools/Numbers.h"
#include "Platform/CDesktop.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CWindowFactory.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// Whole points of a frame: bounded first, so that no value outside i32 is converted.
int32_t toPoints(double v) noexcept
{
    // NaN is the one value unequal to itself. It has to go first, since clamp would hand it on and
    // its conversion to an integer is undefined.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(roundHalfAway(v), -1e9, 1e9));
}

const double* scaleRecordOf(const CView* root) noexcept
{
    // Null without a root view or area. updateVisualScale compares entry 0 with the backing scale
    // and entry 2 with the total scale.
    return root && root->viewArea() ? root->viewArea()->scaleRecord() : nullptr;
}

double totalScaleOf(const CView* root) noexcept
{
    const double* r = scaleRecordOf(root);
    // Falls back to 1, so callers may divide by the result without a test.
    return r && r[2] > 0.0 ? r[2] : 1.0;
}

CAreaRect areaOf(const CView* view) noexcept
{
    // A view without an area counts as empty, which the callers' tests for a size of at least 1
    // then turn away.
    return view && view->viewArea() ? view->viewArea()->totalArea() : CAreaRect{};
}

// Bottom-up platform rectangle to top-down screen points.
platform::CSurfaceRect topDown(const platform::CSurfaceRect& r, double d) noexcept
{
    // The top edge is the bottom-up y plus the height: with D = 900, a rectangle at y 600 and 200
    // high starts at 900 - 800 = 100.
    return platform::CSurfaceRect{r.x, d - (r.y + r.height), r.width, r.height};
}

// The origin fields from the platform, without touching attributes.
void refreshOrigin(CWindowRenderer& w)
{
    // A failed reading is reported and dropped, and the caller goes on with the origin it had.
    if (CError* e = w.updateActualPos(true))
    {
        reportAndDeleteErrors(e);
    }
}

CAppData* positionStore(bool global) noexcept
{
    return global ? static_cast<CAppData*>(appDataGlobal()) : static_cast<CAppData*>(appDataLocal());
}

} // namespace

// ---------------------------------------------------------------------------
// Scale, pixel size and native frame

CError* CWindowRenderer::updateVisualScale(bool quiet)
{
    CObject* uiRoot = root();
    double v = uiRoot ? uiRoot->getAttrDouble("VisualScale") : 0.0;
    // A "VisualScale" of 0, which is also the value without a root, means no choice was made, so
    // the stored scale is used.
    v = v == 0.0 ? readStoredUIScale() : sanitizeUIScale(v);

    double b = 1.0;
    // A quiet call does not ask the surface and counts the backing scale as 1, unless retina mode
    // below sets it to 2. Factors of 0.01 or less are taken as unusable.
    if (!quiet && m_surface)
    {
        const double factor = m_surface->backingScale();
        b = factor > 0.01 ? factor : 1.0;
    }
    CObject* main = nullptr;
    if (CWindowSharedData* shared = m_sharedData.get())
        main = shared->getMainWindow();
    // A main window that is not yet registered in the shared data answers for itself.
    if (!main && m_isMainWindow)
        main = this;
    if (main && main->getAttrBool("is-retina-mode"))
        b = 2.0;
    // Layout pixels per unscaled unit: a visual scale of 1.5 on a backing scale of 2 gives 3.
    const double t = v * b;

    CViewArea* area = m_rootView ? m_rootView->viewArea() : nullptr;
    if (!area)
        return nullptr;
    const double* record = area->scaleRecord();
    // Stops a repeated notification from laying out and repainting the whole window again. A quiet
    // call skips this test and always sets the scale.
    if (!quiet && record[0] == b && record[2] == t)
        return nullptr;
    area->setWindowSize(t, b);
    if (quiet)
        return nullptr;
    // The order matters: the position is restored with the new scale in force, the layout then
    // gives the new size, and the placement derives the native frame from both.
    if (CError* e = restoreWindowPosition())
        return fail(e);
    if (CError* e = m_rootView->updateLayout())
        return fail(e);
    if (CError* e = applyWindowPlacement())
        return fail(e);
    m_rootView->invalidate();
    return nullptr;
}

CWindowRenderer::CNativeFrame CWindowRenderer::computeNativeFrame() const noexcept
{
    const CAreaRect size = areaOf(m_rootView);
    // The layout size is in backing pixels and the frame in points: 1201 pixels on a backing scale
    // of 2 are 600.5 points, rounded to 601.
    const double inv = inverseBackingScale();
    CNativeFrame f;
    f.width = toPoints(size.width * inv);
    f.height = toPoints(size.height * inv);
    // An embedded frame keeps its default origin, so a change of position alone does not make it
    // differ.
    if (!m_isEmbedded)
    {
        f.x = toPoints(m_posX);
        f.y = toPoints(m_posY);
    }
    return f;
}

CError* CWindowRenderer::syncNativeFrame()
{
    // Cleared before the comparison, so that a pending request also ends when the frame turns out
    // to be unchanged.
    m_frameSyncPending = false;
    const CNativeFrame f = computeNativeFrame();
    if (f == nativeFrame())
        return nullptr;
    // Recorded before the platform is told, and recorded even without a content view, where there
    // is nothing to resize yet.
    setNativeFrame(f);
    if (!m_contentView)
        return nullptr;
    if (m_nativeWindow)
    {
        const double d = CPlatformServices::mainDisplayHeight(this);
        platform::CSurfaceRect frame{double(f.x), d - (double(f.y) + f.height), double(f.width),
                                     double(f.height)};
        nativeWindow()->setFrame(frame);
        // A window manager that snaps the width gets one point less, once.
        const double got = nativeWindow()->frame().width;
        // The tolerance is relative to the two widths, so rounding noise does not count as a
        // snapped width. The record above keeps the full width, so the next call with the same
        // layout finds no difference and does not try again.
        if (std::fabs(got - frame.width) > kEpsilon * (std::fabs(got) + std::fabs(frame.width)))
        {
            frame.width -= 1.0;
            nativeWindow()->setFrame(frame);
        }
    }
    else if (platform::CPlatformView* view = m_contentView->platformView())
    {
        // The host places the embedded view, so just its size is set, and its whole area is marked
        // for drawing.
        view->setFrameSize(f.width, f.height);
        m_contentView->setNeedsDisplayInRect(
            platform::CSurfaceRect{0, 0, view->boundsWidth(), view->boundsHeight()});
    }
    m_contentView->updateTrackingAreaSize();
    return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize()
{
    // Raised ahead of the scale update, which returns early when the scale has not changed and
    // would otherwise leave the request unmarked.
    m_layerBackingPending = true;
    if (CError* e = updateVisualScale(false))
        return fail(e);
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& args)
{
    CAttrValue* mode = findAttr(args, "mode");
    // A text that is no number reads as 0, which is no mode either.
    const int32_t m = mode ? mode->getInt() : 0;
    if (m == 2)
    {
        if (CError* e = updateVisualScale(false))
            return fail(e);
        return nullptr;
    }
    // The position is stored against the scale in force at this moment. When mode 2 follows,
    // updateVisualScale restores it under the new scale.
    if (m == 1)
    {
        storeWindowPosition();
        return nullptr;
    }
    return fail(raiseError("@zunstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode."));
}

// ---------------------------------------------------------------------------
// Placement

CError* CWindowRenderer::createWindow()
{
    const CAreaRect s = areaOf(m_rootView);
    // Without a laid-out size there is nothing to align, and the position stays as it was.
    if (!(s.width >= 1.0) || !(s.height >= 1.0))
        return nullptr;
    const CString& a = m_rootView->getAttrString("window-alignment");
    static const char* const kAlignments[] = {"bottom", "bottom-center",  "bottom-local-center",
                                              "center", "center-overlay", "left",
                                              "right",  "cursor"};
    // An unknown name is an error before any position is touched, so the comparisons below need no
    // final case.
    bool known = false;
    for (const char* name : kAlignments)
        known = known || a == CString(name);
    if (!known)
        return fail(
            raiseError("@zunstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", {a}));

    // The base position is the starting point on each call, so repeated calls do not add up their
    // offsets.
    m_posX = m_baseX;
    m_posY = m_baseY;
    if (a == CString("cursor"))
    {
        double px = 0.0, py = 0.0;
        if (CWindowSharedData* shared = m_sharedData.get())
            shared->viewPointerPosition(px, py);
        // A small gap keeps the window from opening right under the pointer. This case returns
        // early, so neither the opener nor flipPopupAbove plays a part in it.
        m_posX = px + 5.0;
        m_posY = py + 3.0;
        if (CError* e = setAttrDouble(CString("x"), m_posX, false))
            return fail(e);
        if (CError* e = setAttrDouble(CString("y"), m_posY, false))
            return fail(e);
        return fail(keepOnScreen());
    }

    // "bottom" has no offset and stays at the base. So does any other alignment whose opener is
    // not found.
    if (!(a == CString("bottom")))
    {
        const CString& openerPath = m_rootView->getAttrString("opener");
        auto* opener =
            openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(m_rootView->findObject(openerPath));
        if (opener)
        {
            const CAreaRect A = areaOf(opener);
            const CView* openerRoot = opener->getRootView() ? opener->getRootView() : opener;
            const CAreaRect R = areaOf(openerRoot);
            // dx and dy are distances in the opener's pixels, ox and oy shares of this window's
            // size in its own pixels. For "bottom-center", an opener at x 100 in a root 600 wide
            // gives dx = 200, and a window 300 wide gives ox = -150.
            double dx = 0.0, ox = 0.0, dy = 0.0, oy = 0.0;
            if (a == CString("bottom-center"))
                dx = R.width * 0.5 - A.x, ox = -0.5 * s.width;
            else if (a == CString("center"))
                dx = R.width * 0.5 - A.x, ox = -0.5 * s.width, dy = R.height * 0.5 - (A.y + A.height),
                oy = -0.5 * s.height;
            else if (a == CString("bottom-local-center"))
                dx = A.width * 0.5, ox = -0.5 * s.width;
            else if (a == CString("center-overlay"))
                dx = A.width * 0.5, ox = -0.5 * s.width, dy = A.height * 0.5, oy = -0.5 * s.height;
            else if (a == CString("left"))
                dx = -A.x, ox = -s.width, dy = -(A.height + A.y);
            else if (a == CString("right"))
                dx = R.width - A.x, dy = -(A.height + A.y);
            // The two windows may have different scales. The opener's distance is first brought to
            // this window's scale, then the sum is divided by the backing scale: dx 200 from scale
            // 1 to 2 is 400, less 150 is 250, and on a backing scale of 2 that is 125 points.
            const double tS = totalScaleOf(m_rootView), tO = totalScaleOf(openerRoot);
            const double bS = backingScale();
            const double fx = dx * tS / tO + ox;
            // The tests here and for fy leave a zero offset out, so the base position stands and
            // the attribute is not written.
            if (std::fabs(fx) > kEpsilon * std::fabs(fx))
            {
                m_posX = fx / bS + m_baseX;
                if (CError* e = setAttrDouble(CString("x"), m_posX, false))
                    return fail(e);
            }
            const double fy = dy * tS / tO + oy;
            if (std::fabs(fy) > kEpsilon * std::fabs(fy))
            {
                m_posY = fy / bS + m_baseY;
                if (CError* e = setAttrDouble(CString("y"), m_posY, false))
                    return fail(e);
            }
        }
    }

    // Must run before keepOnScreen, which would pull an overflowing popup back up over its opener
    // and so hide the overflow this step looks for.
    if (CError* e = flipPopupAbove())
        return fail(e);
    if (CError* e = keepOnScreen())
        return fail(e);
    // The main window is centred on the main screen whatever its alignment. keepOnScreen has
    // already returned without effect for it.
    if (m_isMainWindow && !m_isEmbedded)
    {
        platform::CSurfaceRect v;
        getMainScreenVisibleRect(v);
        const double inv = inverseBackingScale();
        m_posX = (v.width - s.width * inv) * 0.5 + v.x;
        m_posY = (v.height - s.height * inv) * 0.5 + v.y;
        if (CError* e = setAttrDouble(CString("x"), m_posX, false))
            return fail(e);
        if (CError* e = setAttrDouble(CString("y"), m_posY, false))
            return fail(e);
    }
    return nullptr;
}

// Moves a popup that would open below its opener to just above it, when the room below is short or
// the opener lies low in its window, and when there is room above. Otherwise m_posY stays.
CError* CWindowRenderer::flipPopupAbove()
{
    if (!m_isPopupWindow || !m_rootView)
        return nullptr;
    const CString& a = m_rootView->getAttrString("window-alignment");
    if (!(a == CString("bottom")) && !(a == CString("bottom-local-center")))
        return nullptr;
    const CAreaRect s = areaOf(m_rootView);
    const double bS = backingScale();
    const double pw = s.width / bS, ph = s.height / bS;
    // The size is in points, like the screen limits it is compared with.
    if (pw < 1.0 || ph < 1.0)
        return nullptr;
    const CString& openerPath = m_rootView->getAttrString("opener");
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(m_rootView->findObject(openerPath));
    auto* w = opener ? dynamic_cast<CWindowRenderer*>(opener->getWindowRenderer()) : nullptr;
    platform::CSurfaceRect V, C;
    // V is the visible part of the opener's screen and C the opener's window content, both
    // top-down in points.
    if (!w || !w->getScreenRects(V, C))
        return nullptr;
    // Limits lie 50 points inside the screen: for V from 0 to 900 the popup must end by 850 and,
    // once flipped, start at 50 or lower.
    const double limitBottom = V.y - 50.0 + V.height;
    const double limitTop = V.y + 50.0;
    double candidate = 0.0;
    // With manual coordinates the base itself is the line to open above, and the opener's place in
    // its window is not looked at.
    if (m_rootView->getAttrBool("is-manual-coords"))
    {
        if (!(m_baseY + ph > limitBottom))
            return nullptr;
        candidate = m_baseY;
    }
    else
    {
        const CAreaRect A = areaOf(opener);
        const CView* openerRoot = opener->getRootView() ? opener->getRootView() : opener;
        const CAreaRect R = areaOf(openerRoot);
        const double tO = totalScaleOf(openerRoot);
        // Takes a length through this window's scale into points: a length in the opener's pixels,
        // times k, divided by tO.
        const double k = (1.0 / bS) * totalScaleOf(m_rootView);
        const double yOpener = A.y * k / tO;
        // True when the opener's middle lies below the middle of its root view. The popup then
        // opens upward even if it would fit below.
        const bool lowerHalf = A.y * k / tO + A.height * 0.5 * k / tO > R.height * 0.5 * k / tO;
        if (!(m_posY + ph > limitBottom) && !lowerHalf)
            return nullptr;
        candidate = yOpener + C.y;
    }
    // The popup's bottom edge goes to the candidate line: with a line at 680 and a height of 200
    // the top is 480, at or below the limit of 50, so the flip is made. A popup too tall for that
    // keeps its place.
    if (candidate - ph >= limitTop)
    {
        m_posY = candidate - ph;
        if (CError* e = setAttrDouble(CString("y"), m_posY, false))
            return fail(e);
    }
    return nullptr;
}

CError* CWindowRenderer::keepOnScreen()
{
    // The main window is centred by createWindow, and an embedded view is placed by its host.
    if (m_isMainWindow || m_isEmbedded || !m_rootView)
        return nullptr;
    const CAreaRect s = areaOf(m_rootView);
    const double inv = inverseBackingScale();
    const double w = s.width * inv, h = s.height * inv;
    // The opener's screen; else the one holding the window's centre; else the
    // main one.
    platform::CSurfaceRect v, ownerRect;
    const CWindowRenderer* owner = getOwnerWindow();
    // getScreenRects succeeds with an empty screen when none holds the owner's centre, hence the
    // size tests before its answer is used.
    const bool onOwnersScreen =
        owner && owner->getScreenRects(v, ownerRect) && v.width >= 1.0 && v.height >= 1.0;
    if (!onOwnersScreen)
        if (!getMonitorRect(m_posX + w * 0.5, m_posY + h * 0.5, v, false))
            getMainScreenVisibleRect(v);
    // Without any screen to measure against, the clamps below would drag the window to the origin.
    if (!(v.width >= 1.0) || !(v.height >= 1.0))
        return nullptr;
    // A dialog centred on a smaller owner would rise above the owner's top,
    // over an embedding host's title bar and menus: its top stays at the
    // owner's top while the screen has room below, else it rises only as far
    // as the screen's bottom needs.
    double top = m_posY;
    if (onOwnersScreen && m_isPopupWindow && top < ownerRect.y)
    {
        const CString& a = m_rootView->getAttrString("window-alignment");
        if (a == CString("center") || a == CString("center-overlay"))
            top = std::min(ownerRect.y, v.y + v.height - h);
    }
    // Taller or wider than the screen: the top-left corner shows.
    const double x = std::max(v.x, std::min(m_posX, v.x + v.width - w));
    // The inner min pulls the window back from the far edge and the outer max has the last word,
    // which keeps the near edge visible. On a screen 0 to 1440 wide, a window of 300 at x 1300
    // moves to 1140; one 1600 wide goes to 0.
    const double y = std::max(v.y, std::min(top, v.y + v.height - h));
    // Attributes are written just for a coordinate that changed, so a window already on its screen
    // causes no writes.
    if (x != m_posX)
    {
        m_posX = x;
        if (CError* e = setAttrDouble(CString("x"), m_posX, false))
            return fail(e);
    }
    if (y != m_posY)
    {
        m_posY = y;
        if (CError* e = setAttrDouble(CString("y"), m_posY, false))
            return fail(e);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Native windows

CError* CWindowRenderer::openNativeWindow()
{
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return fail(raiseError("@zunstr_CWindow_openNativeWindow_NoPlatform The window has no platform."));
    void* parentWindow = root() ? root()->getAttrPtr("ParentWindow") : nullptr;
    // The host's view is used for the main window alone. Popups opened from an embedded editor
    // still get native windows.
    if (m_isMainWindow && parentWindow)
    {
        // createContentView reads m_hostParentView, so it is set first, and both fields are put
        // back if the platform refuses the view.
        m_hostParentView = parentWindow;
        m_isEmbedded = true;
        if (CError* e = createContentView())
        {
            m_hostParentView = nullptr;
            m_isEmbedded = false;
            return fail(e);
        }
    }
    else
    {
        m_hostParentView = nullptr;
        if (CError* e = createNativeWindow())
            return fail(e);
    }
    if (!m_isPopupWindow && !m_isHelperWindow)
        return nullptr;

    // A window opened again keeps the timer of its first opening.
    CObject* timer = findChild(CString("popup-position-timer"));
    if (!timer)
    {
        CAttrMap scheme;
        scheme["fps"].setText(CString("{*/^ fps}"));
        if (CError* e = createChild(timer, getAttrString("timer-tag"), CString("popup-position-timer"), false,
                                    &scheme))
            return fail(e);
    }
    if (timer)
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
    // Run once by hand, so the popup is positioned without waiting for the first tick.
    if (CError* e = onPopupPositionTimer())
        return fail(e);
    return nullptr;
}

CError* CWindowRenderer::createContentView()
{
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return fail(raiseError("@zunstr_CWindow_openNativeWindow_NoPlatform The window has no platform."));
    const auto parent = uint64_t(reinterpret_cast<uintptr_t>(m_hostParentView));
    std::unique_ptr<platform::CPlatformView> view =
        context->windowFactory().createEmbeddedView(parent, m_frameWidth, m_frameHeight);
    // Nothing has been stored yet at this point, so a refusal leaves the renderer's view and
    // surface fields as they were.
    if (!view)
        return fail(raiseError("@zunstr_CWindow_createContentView_Refused The platform refused the editor's "
                               "view in window %1.",
                               {CString(int64_t(parent))}));
    m_ownedContentView = CWindowContentView::create(*context, this, false);
    m_ownedContentView->moveToView(view.get());
    // The renderer owns both the platform view and the content view. Moving the pointer does not
    // move the view itself, so the address given to moveToView stays good, and m_surface points
    // into the view kept here.
    m_embeddedView = std::move(view);
    m_contentView = m_ownedContentView.get();
    m_surface = &m_embeddedView->surface();
    return nullptr;
}

CError* CWindowRenderer::createNativeWindow()
{
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return fail(raiseError("@zunstr_CWindow_openNativeWindow_NoPlatform The window has no platform."));
    m_isEmbedded = false;
    const double d = CPlatformServices::mainDisplayHeight(this);
    platform::CNativeWindowSpec spec;
    // The frame is turned bottom-up: with D = 900, a window at y 100 and 200 high gets 900 - 300 =
    // 600.
    spec.frame = platform::CSurfaceRect{double(m_frameX), d - (double(m_frameY) + m_frameHeight),
                                        double(m_frameWidth), double(m_frameHeight)};
    spec.styleMask = m_isMainWindow ? 4u : 0u;
    const bool isModal = m_rootView && m_rootView->getAttrBool("is-modal-window");
    // The order decides: a modal window becomes a dialog even when it is also a popup, and what
    // fits no earlier case is a utility window.
    if (m_isMainWindow)
        spec.kind = platform::CNativeWindowKind::kNormal;
    else if (isModal)
        spec.kind = platform::CNativeWindowKind::kDialog, spec.level = 8;
    else if (m_isPopupWindow || m_isHelperWindow)
        spec.kind = platform::CNativeWindowKind::kPopup, spec.level = 101;
    else
        spec.kind = platform::CNativeWindowKind::kUtility, spec.level = 3;
    if (!m_isMainWindow)
    {
        // Windows of an editor inside a host's window stay free-standing.
        CWindowRenderer* top = findTopWindow(this);
        // The owner's id is passed just when the owner has a native window, as an embedded one has
        // none to give.
        CWindowRenderer* owner = getOwnerWindow();
        if (top && !top->m_isEmbedded && owner && owner->m_nativeWindow)
            spec.owner = owner->nativeWindow()->nativeId();
    }
    std::unique_ptr<platform::CNativeWindow> window = context->windowFactory().createWindow(spec);
    if (!window)
        return fail(
            raiseError("@zunstr_CWindow_createNativeWindow_Refused The platform refused the window."));
    m_ownedContentView = CWindowContentView::create(*context, this, true);
    m_ownedContentView->moveToView(&window->contentView());
    m_native = std::move(window);
    // m_native owns the window; m_nativeWindow, m_contentView and m_surface are bare pointers into
    // what is owned here and must not outlive it.
    m_nativeWindow = m_native.get();
    m_contentView = m_ownedContentView.get();
    m_surface = &m_native->contentView().surface();
    return nullptr;
}

bool CWindowRenderer::getScreenRects(platform::CSurfaceRect& screenRect,
                                     platform::CSurfaceRect& viewRect) const
{
    platform::CPlatformView* view = m_contentView ? m_contentView->platformView() : nullptr;
    if (!view)
        return false;
    const platform::CPoint origin = view->screenOrigin();
    // The view's origin is already top-down and is taken as it is, while the centre handed to
    // screenContaining below is turned bottom-up.
    viewRect = platform::CSurfaceRect{origin.x, origin.y, view->boundsWidth(), view->boundsHeight()};
    screenRect = platform::CSurfaceRect{};
    const double d = CPlatformServices::mainDisplayHeight(this);
    platform::CScreenInfo screen;
    // The screen of the window: the one holding its centre.
    if (CPlatformServices::screenContaining(this, viewRect.x + viewRect.width * 0.5,
                                            d - (viewRect.y + viewRect.height * 0.5), screen))
        screenRect = topDown(screen.visibleFrame, d);
    // True says that viewRect is valid. screenRect may still be empty, when no screen holds the
    // centre, so callers check its size.
    return true;
}

void CWindowRenderer::getMainScreenVisibleRect(platform::CSurfaceRect& rect) const
{
    // Emptied first, so that without a platform or a screen the caller gets a zero size and not
    // what the rectangle held before.
    rect = platform::CSurfaceRect{};
    platform::CPlatformContext* context = CPlatformServices::contextOf(this);
    if (!context)
        return;
    const std::vector<platform::CScreenInfo> screens = context->desktop().screens();
    if (!screens.empty())
        rect = topDown(screens.front().visibleFrame, CPlatformServices::mainDisplayHeight(this));
}

double CWindowRenderer::flipScreenY(double y) const
{
    // For points, and its own inverse. A rectangle also needs its height taken off, as topDown
    // does.
    return CPlatformServices::mainDisplayHeight(this) - y;
}

// ---------------------------------------------------------------------------
// Stored positions

namespace
{

// "winpos-", the owner's id and "-" for a window with an owner, then its own id.
CString positionKey(const CView* root, const CWindowRenderer* owner)
{
    // An owner with id "main" and a window with id "about" give "winpos-main-about"; without an
    // owner it is "winpos-about". Storing and restoring must build the same key.
    CString key("winpos-");
    if (owner && owner->rootView())
    {
        key.append(owner->rootView()->getAttrString("window-position-id"));
        key.append("-");
    }
    key.append(root->getAttrString("window-position-id"));
    return key;
}

} // namespace

void CWindowRenderer::storeWindowPosition()
{
    // Nothing is stored before the mouse has been seen in the window.
    if (!m_isPositionStored || !m_mouseSeen || !m_rootView)
        return;
    CWindowRenderer* owner = getOwnerWindow();
    const CString key = positionKey(m_rootView, owner);
    refreshOrigin(*this);
    double x = m_originX, y = m_originY;
    if (owner)
    {
        refreshOrigin(*owner);
        // Takes the owner's visual scale out of the offset. With a backing scale of 2 and a total
        // of 3, an offset of 150 points is stored as 150 * 2 / 3 = 100, and restoring multiplies
        // by 3 / 2 to get 150 again.
        const double k = owner->backingScale() / totalScaleOf(owner->m_rootView);
        x = (x - owner->m_originX) * k;
        y = (y - owner->m_originY) * k;
    }
    char text[64];
    // The bounds keep each number within what the 32-bit reading in restoreWindowPosition accepts,
    // and both within the buffer.
    std::snprintf(text, sizeof text, "%.0f %.0f", roundHalfAway(std::clamp(x, -1e9, 1e9)),
                  roundHalfAway(std::clamp(y, -1e9, 1e9)));
    CAppData* store = positionStore(m_isPositionStoredGlobally);
    if (!store)
        return;
    // A failed write is reported and dropped, since a lost position should not stop what the user
    // is doing.
    if (CError* e = store->writeString(key, CString(text), this))
    {
        reportAndDeleteErrors(e);
    }
}

CError* CWindowRenderer::restoreWindowPosition()
{
    if (!m_isPositionStored || !m_rootView || !m_rootView->getAttrBool("is-window-position-storing-enabled"))
        return nullptr;
    CWindowRenderer* owner = getOwnerWindow();
    // An owner without an id would make windows of different owners share one key, so this is
    // logged and nothing is restored.
    if (owner && owner->rootView() && owner->rootView()->getAttrString("window-position-id").isEmpty())
    {
        logLineWithContext("Parent window position ID is empty.", getFullName());
        return nullptr;
    }
    if (m_rootView->getAttrString("window-position-id").isEmpty())
        return fail(raiseError(
            "@zunstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty."));
    const CString key = positionKey(m_rootView, owner);
    CAppData* store = positionStore(m_isPositionStoredGlobally);
    if (!store)
        return nullptr;
    CString value;
    if (CError* e = store->readString(key, CString(), value))
    {
        // A position that cannot be read is treated like one that was never stored, and the window
        // keeps its default place.
        deleteError(e);
        return nullptr;
    }
    if (value.isEmpty())
        return nullptr;

    platform::CSurfaceRect m;
    if (owner)
    {
        refreshOrigin(*owner);
        // With an owner, the screen is the one holding the owner's origin, so the window comes
        // back beside its owner wherever that now is.
        if (!getMonitorRect(owner->m_originX, owner->m_originY, m, false))
            return nullptr;
    }
    // Exactly two integers separated by blanks.
    CObjArray<CString> parts;
    value.split(parts, ' ', true);
    if (parts.count() != 2)
        return nullptr;
    bool okX = false, okY = false;
    const int32_t px = parts[0].toInt(0, &okX), py = parts[1].toInt(0, &okY);
    if (!okX || !okY)
        return nullptr;
    double x = double(px), y = double(py);
    if (owner)
    {
        const double k = totalScaleOf(owner->m_rootView) / owner->backingScale();
        x = x * k + owner->m_originX;
        y = y * k + owner->m_originY;
    }
    const CAreaRect s = areaOf(m_rootView);
    const double w = s.width * inverseBackingScale(), h = s.height * inverseBackingScale();
    // A window without an owner stored absolute points. If no screen holds them now, as after a
    // display was removed, the default position stays.
    if (!owner && !getMonitorRect(x, y, m, false))
        return nullptr;
    // Held inside the visible frame, with the top-left corner winning when the window is larger
    // than the screen.
    x = std::max(m.x, std::min(x, m.x + m.width - w));
    y = std::max(m.y, std::min(y, m.y + m.height - h));
    if (CError* e = setAttrDouble(CString("x"), x, false))
        return fail(e);
    if (CError* e = setAttrDouble(CString("y"), y, true))
        return fail(e);
    return nullptr;
}

bool CWindowRenderer::getMonitorRect(double x, double y, platform::CSurfaceRect& rect,
                                     bool isFullMonitorRect) const
{
    if (isFullMonitorRect)
        logLineWithContext("!!! IsFullMonitorRect is not implemented on Mac.", getFullName());
    const double d = CPlatformServices::mainDisplayHeight(this);
    platform::CScreenInfo screen;
    // Takes a top-down point, turned bottom-up for the lookup. On failure rect is left untouched,
    // so the caller must test the result.
    if (!CPlatformServices::screenContaining(this, x, d - y, screen))
        return false;
    rect = topDown(screen.visibleFrame, d);
    return true;
}

} // namespace zun
