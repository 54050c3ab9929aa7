/*
 * Ties a view to its window. The init method finds the shared services, the colour record and the
 * root and parent views; layout changes then pass through handleViewAreaUpdate, which refreshes
 * the clips, moves the view in the sector map and sends the follow-up events. The map belongs to
 * the root view and is reached through m_rootCView, so init has to run first. Window calls look up
 * the root's "window" attribute each time and do nothing or return a default when no renderer is
 * there. Pointer methods that cannot return an error report and delete it.
 */
#include "UI/Views/CView.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/CViewWindowServices.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

bool differs(double a, double b)
{
    // The tolerance grows with the operands: for two values near 1000 it is about 9e-13. Two zeros
    // give 0 > 0 and so count as equal.
    return std::fabs(a - b) > 2.0 * DBL_EPSILON * (std::fabs(a) + std::fabs(b));
}

bool rectDiffers(const CAreaRect& a, const CAreaRect& b)
{
    return differs(a.x, b.x) || differs(a.y, b.y) || differs(a.width, b.width) || differs(a.height, b.height);
}

// floor or ceil of a finite value into i32, saturated; false for non-finite.
bool wholePixel(double v, bool up, int32_t& out)
{
    if (!std::isfinite(v))
        return false;
    v = up ? std::ceil(v) : std::floor(v);
    // Clamped before the cast, because converting a double outside the int32_t range is undefined;
    // 2.5e9 becomes 1000000000.
    out = v >= 1e9 ? int32_t(1e9) : (v <= -1e9 ? int32_t(-1e9) : int32_t(v));
    return true;
}

} // namespace

CView::~CView()
{
    delete m_localPopupName;
    m_popupWindows.clear();
    // Later clips point to clip 0 as their parent, so deleting from the end keeps the parent alive
    // until the clips that refer to it are gone.
    for (int i = m_clips.count() - 1; i >= 0; --i)
        delete m_clips[i];
    m_clips.clear();
    delete m_sectorMap;
}

void CView::initHandlerTable(CClassDesc& desc)
{
    CViewBaseCtlEvents::initHandlerTable(desc);
    using V = CView;
    desc.addAttr<V, &V::attrColor>("color");
    constexpr auto notTrue = [](CAttrValue& v)
    {
        return attrBoolOr(v, false);
    };
    addFieldAttrHook<&V::m_debugArea, &V::invalidate, CAttrHookWhen::kOnChange, notTrue>(desc, "debug-area");
    addHookAttr<[](V& v) -> CError*
                {
                    CImageSetObject* object = nullptr;
                    if (CError* e = v.findObjectByAttr(object, "image-set", false))
                        return e;
                    // A lookup that finds nothing and reports no error clears the set, one given
                    // through setImageSet included. The pointer is borrowed; the destructor does
                    // not delete it.
                    v.m_imageSet = object ? object->imageSet() : nullptr;
                    v.invalidate();
                    return nullptr;
                }>(desc, "image-set");
    addHookAttr<[](V& v) -> CError*
                {
                    // Another range can select images of another size, so the content is measured
                    // again before the repaint.
                    if (CError* e = v.updateCompactSize())
                        return e;
                    v.invalidate();
                    return nullptr;
                }>(desc, "image-set-range");
    // Started here, passed on to every child view.
    constexpr auto gradientAnimated = [](V& v) -> CError*
    {
        const bool on = v.m_isGradientAnimated;
        if (on)
        {
            v.m_gradientStartTime = v.getCurrentTime();
            v.listenWindowRender("gradient-timer");
        }
        // Setting the attribute on a child view runs this same hook there, which carries the
        // switch down the subtree. Each view notes its own start time and listens for its own
        // "gradient-timer".
        for (int i = 0; i < v.childCount(); ++i)
            if (auto* view = dynamic_cast<CView*>(v.child(i)))
                if (CError* e = view->setAttrInt("is-gradient-animated", on ? 1 : 0, true))
                    return e;
        return nullptr;
    };
    addFieldAttrHook<&V::m_isGradientAnimated, gradientAnimated, CAttrHookWhen::kOnChange, notTrue>(
        desc, "is-gradient-animated");
    desc.addEvent<V, &V::onCloseWindow>("close-window");
    desc.addEventWithArgs<V, &V::onDropFiles>("drop-files");
    desc.addEvent<V, &V::onDynamicPaletteUpdated>("dynamic-palette-updated");
    desc.addEvent<V, &V::onGradientTimer>("gradient-timer");
    desc.addEvent<V, &V::onMinimizeWindow>("minimize-window");
    desc.addEventWithArgs<V, &V::onPreCloseWindow>("pre-close-window");
    desc.addEvent<V, &V::onPopupClosed>("popup-closed");
    desc.addEventWithArgs<V, &V::onPopupCreated>("popup-created");
    desc.addEventWithArgs<V, &V::onPopupResult>("popup-result");
    desc.addEventWithArgs<V, &V::onPopupToggle>("popup-toggle");
    desc.addEvent<V, &V::onRequestViewAreaUpdates>("request-view-area-updates");
}

// \name Lifecycle

CError* CView::init()
{
    if (CError* e = CViewBaseCtlEvents::init())
        return passError(e, getFullName());
    const bool isRoot = parentView() == nullptr;
    if (isRoot)
    {
        // A repeated init replaces the root's map instead of leaking it; on the first run the
        // pointer is null and the delete does nothing.
        delete m_sectorMap;
        m_sectorMap = new CSectorMap;
    }
    // The placement layer has checked that the object is the window shared data.
    m_windowSharedData = findObject("ui.window-shared-data");
    // Null when the object is absent or offers no such interface. The methods here that use
    // m_services test it first; getCurrentTime, for one, then answers 0.0.
    m_services = dynamic_cast<CViewSharedServices*>(m_windowSharedData);
    m_isAutoRatioX = getAttrBool("is-auto-ratio-x");
    m_isAutoRatioY = getAttrBool("is-auto-ratio-y");
    m_debugArea = false;

    // The attribute is ignored on a root, whose own record receives the palette below and serves
    // other records as their rootColors.
    const CString& shared = isRoot ? g_emptyString : getAttrString("shared-color");
    if (!shared.isEmpty())
    {
        // A view that exists but has no record yet (not set up) cannot lend one.
        auto* owner = dynamic_cast<CView*>(findObject(shared));
        if (!owner || !owner->m_colors)
            return passError(raiseError("@zunstr_CView_init_NoSharedColor Unable to find shared color."),
                             getFullName());
        m_colors = owner->m_colors;
        // Matched by releaseUser in detachFromParent. Without it, the owner's leaving could free a
        // record that this view still points to.
        m_colors->addUser();
        m_usesSharedColor = true;
    }
    else
        m_colors = new CViewColors(getFullName());

    const CString& disabled = getAttrString("disabled-color");
    if (!disabled.isEmpty())
    {
        // On a shared record this renames the disabled colours for all views that use it, the
        // owner included.
        m_colors->disabledColorName = disabled;
        m_colors->disabledTextColorName = disabled;
    }

    m_rootCView = dynamic_cast<CView*>(rootView());
    if (!m_rootCView)
        return passError(raiseError("@zunstr_CView_init_NoRootView Unable to find root view."),
                         getFullName());
    if (!isRoot)
    {
        m_parentCView = dynamic_cast<CView*>(parent());
        if (!m_parentCView)
            return passError(raiseError("@zunstr_CView_init_NoSectorMap Unable to find sector map."),
                             getFullName());
    }
    else
    {
        CViewPalette* palette = nullptr;
        if (CError* e = findObjectChecked<CViewPalette>(palette, "ui.palette"))
            return passError(e, getFullName());
        // The palette is set on the root's record alone; initColors links the records of other
        // views to that one through rootColors.
        m_colors->setPalette(palette);
        // The checked lookup above has succeeded for the same name, so the result of this
        // findObject can be dereferenced.
        listenObject(findObject("ui.palette")->getFullName(), "dynamic-palette-updated",
                     "dynamic-palette-updated");
        m_parentCView = nullptr;
    }

    // Clip 0 will take the clip rectangle and clip 1, its child, the total area. The layout update
    // relies on these two indexes, and further clips start at 2.
    addClip();
    addClip();
    // A borrowed record was set up by its owner; running initColors on it would reset the owner's
    // colour name, state and slots.
    if (m_usesSharedColor)
        return nullptr;
    return passError(initColors(), getFullName());
}

CError* CView::initColors()
{
    // The root's record must exist by now, which is why init creates m_colors before this call.
    // For a root view, rootColors is the record itself.
    m_colors->rootColors = m_rootCView->m_colors;
    // A starting value that attrColor replaces when a "color" attribute is applied.
    m_colors->setColorName("Panel");
    m_colors->selectState(colorStateName());
    const CString& slots = getAttrString("color-slots");
    if (!slots.isEmpty())
        m_colors->setSlotNames(slots);
    return nullptr;
}

CError* CView::initAttrs()
{
    if (CError* e = CViewBaseCtlEvents::initAttrs())
        return passError(e, getFullName());
    return passError(updateCompactSize(), getFullName());
}

CError* CView::initChilds()
{
    if (CError* e = CViewBaseCtlEvents::initChilds())
        return passError(e, getFullName());
    if (m_rootCView == this)
    {
        // Layout comes before "content-ready", so a window that reacts to the event meets areas
        // already computed.
        if (CError* e = updateLayout())
            return passError(e, getFullName());
        if (CObject* window = getWindowRenderer())
            if (CError* e = window->runEvent("content-ready"))
                return passError(e, getFullName());
    }
    return passError(sendEvent("view-ready", false), getFullName());
}

void CView::detachFromParent()
{
    // Sharing views hold the record as well; the last one frees it.
    if (m_colors)
        m_colors->releaseUser();
    m_colors = nullptr;
    // The map gets the rectangle of the last moveView, because that is where it holds the view.
    // This happens while the view is still attached, before the base class takes it out of the
    // tree.
    if (viewArea())
        if (CSectorMap* map = rootSectorMap())
            map->removeView(this, m_lastClipArea);
    CViewBase::detachFromParent();
}

int CView::addClip()
{
    auto* c = new CViewClip;
    c->parent = m_clips.count() > 0 ? m_clips[0] : nullptr;
    m_clips.add(c);
    return m_clips.count() - 1;
}

CSectorMap* CView::rootSectorMap() const noexcept
{
    // Null until init has found the root, so callers test the result.
    return m_rootCView ? m_rootCView->m_sectorMap : nullptr;
}

// \name Geometry

CError* CView::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    const CPixelRect clipPx = toPixelRect(clip);
    const CPixelRect totalPx = toPixelRect(total);
    if (m_clips.count() >= 2)
    {
        // Clip 0 goes first because the others are cut to it: clip 1 follows at once, and the
        // clips from index 2 are cut again at the end of this block.
        m_clips[0]->setRequested(clipPx);
        m_clips[1]->setRequested(totalPx);
        CViewClip& own = *m_clips[1];
        // Cleared on each update, so that a view that lost its opaque border or moved out of its
        // clip does not keep the old rectangle.
        own.hasOpaqueArea = 0;
        const CViewArea* area = viewArea();
        if (area && area->hasOpaqueBorder())
        {
            CAreaRect r = total;
            area->applyOpaqueBorder(r);
            // Intersects the opaque rectangle with the clip. With x 10 and width 100 under a clip
            // from 50 to 80, x0 is 50 and x1 is min(110, 80) = 80, which leaves a width of 30.
            const double x0 = std::fmax(r.x, clip.x), y0 = std::fmax(r.y, clip.y);
            const double x1 = std::fmin(r.x + r.width, clip.x + clip.width);
            const double y1 = std::fmin(r.y + r.height, clip.y + clip.height);
            CPixelRect o;
            // An empty intersection, a sliver thinner than 1e-5 or a non-finite value leaves
            // hasOpaqueArea at 0. The corner is rounded down and the size up: x0 = 10.4 and x1 =
            // 20.6 give x 10 and width 11.
            if (x1 - x0 >= 1e-5 && y1 - y0 >= 1e-5 && wholePixel(x0, false, o.x) &&
                wholePixel(y0, false, o.y) && wholePixel(x1 - x0, true, o.width) &&
                wholePixel(y1 - y0, true, o.height))
            {
                own.hasOpaqueArea = 1;
                own.opaqueArea = o;
            }
        }
        for (int i = 2; i < m_clips.count(); ++i)
            m_clips[i]->updateVisible();
    }
    // Needs the old clip rectangle to find where the view was, and the comparison below needs both
    // old rectangles, so the stored ones are overwritten only after these two steps.
    if (CSectorMap* map = rootSectorMap())
        map->moveView(this, m_lastClipArea, clip);
    const bool changed = rectDiffers(m_lastClipArea, clip) || rectDiffers(m_lastTotalArea, total);
    m_lastClipArea = clip;
    m_lastTotalArea = total;
    // The root tells its window on each update, whether or not the rectangles changed.
    if (m_rootCView == this)
        if (CObject* window = getWindowRenderer())
            if (CError* e = window->runEvent("update-window-bounds"))
                return passError(e, getFullName());
    // Sent only to views that asked through "request-view-area-updates", and only when a rectangle
    // really moved or resized.
    if (changed && m_areViewAreaUpdatesRequested)
        if (CError* e = sendEvent("view-area-update", false))
            return passError(e, getFullName());
    if (!isScrollable())
        return nullptr;
    // Automatic ratios are settled before the scroller update is requested, so that the scroller
    // can read the new values.
    if (m_isAutoRatioX)
        if (CError* e = updateScrollRatio(true, clip))
            return passError(e, getFullName());
    if (m_isAutoRatioY)
        if (CError* e = updateScrollRatio(false, clip))
            return passError(e, getFullName());
    return passError(requestScrollerUpdate(), getFullName());
}

// The clip is the area's own clip area, as the area hands it over.
CError* CView::updateScrollRatio(bool horizontal, const CAreaRect& clip)
{
    const CViewArea* area = viewArea();
    const double clipExtent = horizontal ? clip.width : clip.height;
    const double compact = area->value(horizontal ? CViewArea::kCompactWidth : CViewArea::kCompactHeight);
    const char* offsetName = horizontal ? "offset-x" : "offset-y";
    // Derives the ratio from the visible extent, the compact content size and the current offset.
    // The offset is written back only if the calculation had to change it.
    const CAutoScrollRatio r = autoScrollRatio(clipExtent, compact, getAttrDouble(offsetName));
    if (CError* e = setAttrDouble(horizontal ? "ratio-x" : "ratio-y", r.ratio, true))
        return passError(e, getFullName());
    if (r.offsetChanged)
        if (CError* e = setAttrDouble(offsetName, r.offset, true))
            return passError(e, getFullName());
    return nullptr;
}

void CView::invalidateChildArea(const CAreaRect&, CViewBasePlacement* child)
{
    // Marks this view's whole total area; the child's rectangle is not used. Only a root has a
    // sector map, so on other views the call does nothing.
    if (m_sectorMap && viewArea())
        m_sectorMap->invalidateSectors(viewArea()->totalArea(), dynamic_cast<CSectorMapView*>(child));
}

CError* CView::updateMouseHover()
{
    // While the root view's children are being made (from a document or a
    // template), views shown or hidden wait for its one layout of the whole tree
    // once they are there; no window shows them to hover in yet.
    if (m_rootCView && m_rootCView->state() < kChildsDone)
        return nullptr;
    if (CError* e = updateLayout())
        return passError(e, getFullName());
    // The layout above has to come first, or the search for the view under the pointer would work
    // on old positions. The hover is refreshed only when this very view is found.
    CObject* window = sharedWindow();
    if (!m_services || !window)
        return nullptr;
    if (m_services->viewUnderMouse(window, false, true) != this)
        return nullptr;
    return passError(m_services->viewUpdateHover(this), getFullName());
}

double CView::getCurrentTime() const
{
    return m_services ? m_services->viewFrameTime() : 0.0;
}

// \name Window services

CObject* CView::sharedWindow() const noexcept
{
    // Before init has set m_rootCView, the root is found through the placement links. The
    // attribute is read on each call, so a changed "window" takes effect at once.
    const CViewBasePlacement* top = m_rootCView ? m_rootCView : rootView();
    if (!top)
        return nullptr;
    const CString& path = top->getAttrString("window");
    return path.isEmpty() ? nullptr : findObject(path);
}

CObject* CView::getWindowRenderer() const
{
    CObject* window = sharedWindow();
    // The cast is only a test: callers get the CObject, on which they run events and read
    // attributes. The renderer method returns the same object through its CViewWindowRenderer
    // interface.
    return dynamic_cast<CViewWindowRenderer*>(window) ? window : nullptr;
}

CViewWindowRenderer* CView::renderer() const
{
    return dynamic_cast<CViewWindowRenderer*>(sharedWindow());
}

void CView::setCursorVisible(bool visible)
{
    if (m_services)
        m_services->viewShowCursor(visible);
}

bool CView::getMousePosition(double position[2], bool useClipArea, bool relative)
{
    position[0] = -1.0;
    position[1] = -1.0;
    CViewWindowRenderer* window = renderer();
    if (!window || !window->viewHasNativeWindow() || !m_services || !viewArea())
        return false;
    double px = 0.0, py = 0.0;
    m_services->viewPointerPosition(px, py);
    // Refreshes the window's stored position before the origin is read; otherwise a window moved
    // since the last update would shift the result.
    reportAndDeleteErrors(window->viewUpdateActualPos(true));
    double ox = 0.0, oy = 0.0;
    window->viewWindowOrigin(ox, oy);
    const double backing = viewArea()->root()->scaleRecord()[0];
    // From pointer coordinates to window pixels: a pointer at 300 with the window origin at 100
    // and a scale of 2 gives (300 - 100) * 2 = 400.
    position[0] = (px - ox) * backing;
    position[1] = (py - oy) * backing;
    if (!relative)
        return window->viewIsMouseInWindow();
    const CAreaRect& r = useClipArea ? viewArea()->clipArea() : viewArea()->totalArea();
    position[0] -= r.x;
    position[1] -= r.y;
    // The 0.01 margin absorbs rounding at the edges: with a width of 50, a position of 50.005 is
    // inside and 50.02 is outside.
    return position[0] > -0.01 && position[0] < r.width + 0.01 && position[1] > -0.01 &&
           position[1] < r.height + 0.01;
}

void CView::moveMouseCursor(const double position[2])
{
    CObject* window = getWindowRenderer();
    if (!window || !viewArea())
        return;
    // Run first so that "actual-x" and "actual-y", read below, are current.
    reportAndDeleteErrors(window->runEvent("update-window-origin"));
    const double inverse = viewArea()->root()->scaleRecord()[1];
    CAttrMap args;
    // Reverses the conversion in getMousePosition: pixel 400 with an inverse scale of 0.5 and
    // "actual-x" at 100 gives 400 * 0.5 + 100 = 300.
    args["x"].setDouble(position[0] * inverse + window->getAttrDouble("actual-x"));
    args["y"].setDouble(position[1] * inverse + window->getAttrDouble("actual-y"));
    reportAndDeleteErrors(window->runEvent("move-mouse-cursor", args));
}

void CView::moveMouseCursorLocal(const double position[2])
{
    if (!viewArea())
        return;
    // Adds the corner that getMousePosition subtracts for a position relative to the total area,
    // so the two agree.
    const CAreaRect& r = viewArea()->totalArea();
    const double at[2] = {position[0] + r.x, position[1] + r.y};
    moveMouseCursor(at);
}

double CView::getDragSpeedFactor() const
{
    CViewWindowRenderer* window = renderer();
    return window && window->viewHasNativeWindow() ? window->viewDragSpeedFactor() : 1.0;
}

CView* CView::getTopWindowRootView() const
{
    CViewWindowRenderer* window = renderer();
    if (!window)
        return nullptr;
    // A dynamic_cast of null gives null, so a missing top window and one that is no renderer both
    // end in a null result.
    auto* top = dynamic_cast<CViewWindowRenderer*>(window->viewTopWindow());
    return top ? dynamic_cast<CView*>(top->viewRootView()) : nullptr;
}

void CView::getWindowOrigin(double origin[2]) const
{
    origin[0] = 0.0;
    origin[1] = 0.0;
    CViewWindowRenderer* window = renderer();
    if (!window || !window->viewHasNativeWindow())
        return;
    reportAndDeleteErrors(window->viewUpdateActualPos(true));
    window->viewWindowOrigin(origin[0], origin[1]);
}

void CView::listenWindowRender(const CString& handlerEvent)
{
    // Without a renderer nothing is registered and nothing is kept for later, so a view that calls
    // this before its window exists gets no "render" events from it.
    if (CObject* window = getWindowRenderer())
        listenObject(window->getFullName(), "render", handlerEvent);
}

CError* CView::requestScrollerUpdate()
{
    return passError(sendEvent("update-scroller", false), getFullName());
}

CError* CView::forwardMouseWheel(CAttrMap& args)
{
    if (!isScrollable())
        return nullptr;
    CObject* bar = findObject(".scroller-v.bar");
    // A view without a vertical bar drops the wheel event; that is not an error.
    if (!bar)
        return nullptr;
    return passError(bar->runEvent("mouse-wheel", args), getFullName());
}

bool CView::isMouseInWindow() const
{
    CViewWindowRenderer* window = renderer();
    return window && window->viewIsMouseInWindow();
}

void CView::moveMouseCursorInWindow(const double position[2])
{
    CObject* window = getWindowRenderer();
    if (!window)
        return;
    CAttrMap args;
    // The coordinates go out unchanged, without the scale and window origin that moveMouseCursor
    // applies.
    args["x"].setDouble(position[0]);
    args["y"].setDouble(position[1]);
    reportAndDeleteErrors(window->runEvent("move-mouse-cursor", args));
}

void* CView::getNativeWindow() const
{
    CViewWindowRenderer* window = renderer();
    return window ? window->viewNativeWindow() : nullptr;
}

void** CView::getNativeWindowRef() const
{
    CViewWindowRenderer* window = renderer();
    return window ? window->viewNativeWindowRef() : nullptr;
}

// \name Seams

bool CView::sectorHasHint() const noexcept
{
    return !getAttrString("hint").isEmpty();
}

// A popup's root view is a child of its opener but draws in its own window:
// the opener's sector map must never hold it or its views, or a paint of the
// opener's window meets them after the popup went.
const CView* CView::sectorChildView(const CObject* object) const noexcept
{
    const auto* v = dynamic_cast<const CView*>(object);
    // A child whose root is not known yet is accepted; only a known root other than this view's
    // shuts it out.
    if (!v || (v->m_rootCView && v->m_rootCView != m_rootCView))
        return nullptr;
    return v;
}

int CView::sectorChildCount() const noexcept
{
    int n = 0;
    // Filters exactly as sectorChild does, so that the indexes from 0 to the count minus 1 each
    // find a view.
    for (int i = 0; i < childCount(); ++i)
        if (sectorChildView(child(i)))
            ++n;
    return n;
}

CSectorMapView* CView::sectorChild(int index) const noexcept
{
    for (int i = 0; i < childCount(); ++i)
        if (const CView* v = sectorChildView(child(i)))
            if (index-- == 0)
                return const_cast<CView*>(v);
    return nullptr;
}

bool CView::sharedIsDisabled() const noexcept
{
    for (const CViewBasePlacement* v = this; v; v = v->parentView())
        if (v->isDisabledSelf())
            return true;
    return false;
}

CView* CView::nextUsableInTabGroup(const CObjArray<CString>& members, bool backwards,
                                   const CObject* skip) const
{
    const int32_t n = members.count();
    const CString self = getFullName();
    int32_t index = -1;
    // Stops at the first match, so a name listed twice is placed at its first position.
    for (int32_t i = 0; i < n && index < 0; ++i)
        if (members[i] == self)
            index = i;
    if (index < 0)
        return nullptr;
    // The bound ends the search when no member is usable. The index wraps at both ends: with three
    // members, 2 steps forwards to 0 and 0 steps backwards to 2.
    for (int32_t step = 0; step < 2 * n; ++step)
    {
        index = backwards ? (index == 0 ? n - 1 : index - 1) : (index + 1 == n ? 0 : index + 1);
        auto* candidate = dynamic_cast<CView*>(findObject(members[index]));
        // The null tests come first, since a name may lead to no view or to one without an area.
        // This view is passed over when the walk comes round to it.
        if (candidate && candidate != this && candidate != skip && candidate->viewArea() &&
            candidate->viewArea()->isVisible() && !candidate->sharedIsDisabled())
            return candidate;
    }
    return nullptr;
}

// \name Attributes and events

CError* CView::attrColor(CAttrValue& v)
{
    // A borrowed record belongs to its owner, so "color" is ignored here rather than recolouring
    // each view that shares the record.
    if (m_usesSharedColor)
        return nullptr;
    if (m_colors)
        m_colors->setColorName(v.getString());
    invalidate();
    return nullptr;
}

// Window closing and popups come with the windows.
CError* CView::onDropFiles(CAttrMap&)
{
    return nullptr;
}

CError* CView::onDynamicPaletteUpdated()
{
    // A root listens for this event from init on. The record is flagged before the repaint is
    // requested, so that the repaint finds it marked as changed.
    if (m_colors)
        m_colors->isChanged = true;
    invalidate();
    return nullptr;
}

CError* CView::onPopupClosed()
{
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates()
{
    // Switches on the "view-area-update" events of handleViewAreaUpdate.
    m_areViewAreaUpdatesRequested = true;
    return nullptr;
}

// \name Tree dump

void CView::dumpLine(const char* format, const CString& a, const CString& b) const
{
    // snprintf cuts a longer line to its first 1023 bytes.
    char line[1024];
    // The format may use at most two %s; a surplus argument is ignored, as with the last closing
    // tag of a dump. The narrow copies live until the call ends, which keeps their pointers valid.
    std::snprintf(line, sizeof line, format, a.toNarrow().c_str(), b.toNarrow().c_str());
    logLine(line, true);
}

CError* CView::dumpTree(CObject* node, int32_t depth, const CObjArray<CString>* extra)
{
    CObject* n = node ? node : this;
    // Only the top node writes its own opening and closing tags; those of deeper nodes are written
    // by the child loop of their parent.
    if (depth == 0)
        dumpLine("<%s> // %s", n->creatorTag(), n->getFullName());
    CString indent;
    // Four spaces for each level plus one: depth 0 indents by 4 and depth 2 by 12. A negative
    // depth gives no indent.
    for (int32_t i = 0; depth >= 0 && i < 4 * (depth + 1); ++i)
        indent.appendChar(' ');
    if (extra)
        for (int i = 0; i < extra->count(); ++i)
            dumpLine("%s%s", indent, (*extra)[i]);
    if (auto* view = dynamic_cast<CViewBasePlacement*>(n))
        if (view->viewArea())
            view->viewArea()->dumpArea(indent);
    for (auto* a = n->attributes().first(); a; a = CAttrMap::next(a))
    {
        char line[1024];
        std::snprintf(line, sizeof line, "%s%s=\"%s\"", indent.toNarrow().c_str(), a->key.toNarrow().c_str(),
                      a->value.getString().toNarrow().c_str());
        logLine(line, true);
    }
    for (int i = 0; i < n->childCount(); ++i)
    {
        CObject* c = n->child(i);
        dumpLine("%s<%s>    ", indent, c->creatorTag());
        auto* childView = dynamic_cast<CView*>(c);
        CError* e =
            childView ? childView->dumpTree(nullptr, depth + 1, nullptr) : dumpTree(c, depth + 1, nullptr);
        if (e)
            return passError(e, getFullName());
        dumpLine("%s</%s>    ", indent, c->creatorTag());
    }
    if (depth == 0)
        dumpLine("</%s>", n->creatorTag(), g_emptyString);
    return nullptr;
}

} // namespace zun
