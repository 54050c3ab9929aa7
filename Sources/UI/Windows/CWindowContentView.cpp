/*
 * Stands between a platform view and the renderer of one window, turning input, paint and lifetime
 * callbacks into named events with an attribute map. Callbacks build their arguments and end in
 * runZunEvent, which drops the event when no renderer is bound. Paint requests take a detour: they
 * are gathered in one dirty rectangle and drawn later from a posted task. Since a handler may
 * close the window and destroy this view, delayed work reaches it through a shared cell that the
 * destructor sets to null.
 */
#include "UI/Windows/CWindowContentView.h"

#include "Core/Objects/CObject.h"
#include "Platform/CDesktop.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CPostChannel.h"
#include "UI/Views/MouseButtons.h"

#include <algorithm>
#include <cmath>

namespace zun
{

using platform::CMouseKind;

namespace
{

// The smallest rectangle around both, including area that neither covers: {0, 0, 10, 10} and {20,
// 5, 10, 10} give {0, 0, 30, 15}.
platform::CSurfaceRect unite(const platform::CSurfaceRect& a, const platform::CSurfaceRect& b)
{
    const double left = std::min(a.x, b.x), bottom = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width),
                 top = std::max(a.y + a.height, b.y + b.height);
    return platform::CSurfaceRect{left, bottom, right - left, top - bottom};
}

} // namespace

CWindowContentView::CWindowContentView(platform::CPlatformContext& context) noexcept
    : m_context(context)
{
}

CWindowContentView::~CWindowContentView()
{
    // The cell is cleared before "close-window" runs, so code holding it already sees the view as
    // gone while the handlers work. The platform view is detached last.
    if (m_self)
        *m_self = nullptr;
    dealloc();
    moveToView(nullptr);
}

std::unique_ptr<CWindowContentView> CWindowContentView::create(platform::CPlatformContext& context,
                                                               CObject* renderer, bool freeStanding)
{
    std::unique_ptr<CWindowContentView> view;
    // The renderer is tested for null before its attribute is read; without one the plain view is
    // made.
    if (freeStanding && renderer && renderer->getAttrBool("is-drop-files-enabled"))
        view = std::make_unique<CWindowContentViewDropFiles>(context);
    else
        view = std::make_unique<CWindowContentView>(context);
    view->initZunWindow(renderer);
    return view;
}

void CWindowContentView::initZunWindow(CObject* renderer) noexcept
{
    // Set even for a null renderer, which does no harm: dealloc then runs an event that nobody
    // receives.
    m_needDestroyZunWindow = true;
    m_zunWindow = renderer;
}

void CWindowContentView::clearZunWindow() noexcept
{
    m_zunWindow = nullptr;
    m_needDestroyZunWindow = false;
}

void CWindowContentView::dealloc()
{
    if (m_needDestroyZunWindow)
    {
        // Cleared before the event, so "close-window" runs once even when viewDestroyed is
        // followed by the destructor or the handler itself ends the view.
        m_needDestroyZunWindow = false;
        runZunEvent("close-window");
    }
}

void CWindowContentView::moveToView(platform::CPlatformView* view)
{
    if (m_view)
    {
        // The area's id belongs to the old platform view, so it must be removed there before
        // m_view changes. Zero means no area.
        if (m_trackingArea)
            m_view->removeTrackingArea(m_trackingArea);
        m_trackingArea = 0;
        m_view->setSink(nullptr);
    }
    m_view = view;
    if (m_view)
    {
        m_view->setSink(this);
        updateTrackingAreaSize();
    }
}

void CWindowContentView::updateTrackingAreaSize()
{
    if (!m_view)
        return;
    if (m_trackingArea)
        m_view->removeTrackingArea(m_trackingArea);
    m_trackingArea =
        m_view->addTrackingArea(platform::CSurfaceRect{0, 0, m_view->boundsWidth(), m_view->boundsHeight()});
}

void CWindowContentView::makeFirstResponder()
{
    if (m_view)
        m_view->makeFirstResponder();
}

void CWindowContentView::setNeedsDisplayInRect(const platform::CSurfaceRect& rect)
{
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(rect.width > 0) || !(rect.height > 0))
        return;
    if (m_paintPending)
    {
        m_dirty = unite(m_dirty, rect);
        return;
    }
    // The first request after a paint replaces the old rectangle instead of growing it. The
    // pending flag takes the result of the post, so after a false result the next request posts
    // again.
    m_dirty = rect;
    m_paintPending = m_context.postChannel()->post(
        [self = lifeline()]
        {
            CWindowContentView* view = *self;
            if (!view)
                return;
            // Cleared before drawing, so that a request made by the paint handler posts a new
            // paint. It may overwrite m_dirty meanwhile, which is harmless because drawRect has
            // copied the numbers into its arguments by then.
            view->m_paintPending = false;
            view->drawRect(view->m_dirty);
        });
}

const std::shared_ptr<CWindowContentView*>& CWindowContentView::lifeline()
{
    // Made on first use and then shared, so one write in the destructor reaches every holder.
    if (!m_self)
        m_self = std::make_shared<CWindowContentView*>(this);
    return m_self;
}

void CWindowContentView::runZunEvent(const char* name)
{
    CAttrMap params;
    runZunEvent(name, params);
}

void CWindowContentView::runZunEvent(const char* name, CAttrMap& params)
{
    if (!m_zunWindow)
        return;
    if (CError* e = m_zunWindow->runEvent(CString(name), params))
    {
        reportAndDeleteErrors(e);
    }
}

void CWindowContentView::mouseEvent(const platform::CMouseInput& event)
{
    switch (event.kind)
    {
    case CMouseKind::kDown: return runZunMouseEvent(event, kButtonL, true, false, false);
    case CMouseKind::kUp: return runZunMouseEvent(event, kButtonL, false, false, false);
    // A drag sets both isDown and isMove: it is sent as "mouse-move", without the button
    // attributes.
    case CMouseKind::kDragged: return runZunMouseEvent(event, kButtonL, true, true, false);
    case CMouseKind::kRightDown: return runZunMouseEvent(event, kButtonR, true, false, false);
    case CMouseKind::kRightUp: return runZunMouseEvent(event, kButtonR, false, false, false);
    case CMouseKind::kRightDragged: return runZunMouseEvent(event, kButtonR, true, true, false);
    case CMouseKind::kOtherDown: return runZunMouseEvent(event, event.buttonNumber, true, false, false);
    case CMouseKind::kOtherUp: return runZunMouseEvent(event, event.buttonNumber, false, false, false);
    case CMouseKind::kMoved: return runZunMouseEvent(event, kButtonNone, false, true, false);
    case CMouseKind::kWheel:
        // Tiny steps of smooth scrolling do not count.
        if (std::fabs(event.deltaY) >= 0.01)
            runZunMouseEvent(event, kButtonNone, false, false, true);
        return;
    }
}

void CWindowContentView::runZunMouseEvent(const platform::CMouseInput& event, int button, bool isDown,
                                          bool isMove, bool isWheel)
{
    if (!m_zunWindow)
        return;
    CAttrMap args;
    const int clickCount = isWheel ? 0 : event.clickCount;
    const uint32_t flags = event.modifierFlags;
    // Control with the left button held counts as the right button. The extra attribute lets
    // handlers tell it from a real one.
    if (button == kButtonL && isDown && (flags & platform::kModControl))
    {
        args["is-right-click-simulated"].setInt(1);
        button = kButtonR;
    }
    // Only the direction is passed on: a deltaY of 3.5 gives 1 and -0.2 gives -1. mouseEvent has
    // already filtered out values around zero, so the sign means something.
    if (isWheel)
        args["delta"].setInt(event.deltaY > 0.0 ? 1 : -1);
    else if (!isMove)
    {
        args["button"].setInt(button);
        args["is-button-down"].setInt(isDown ? 1 : 0);
        // Every second click of a series is a double click: counts 1, 2, 3, 4 give 0, 1, 0, 1.
        args["is-double-click"].setInt(1 - clickCount % 2);
    }
    // The event's position where the back end knows it (a queued event may be read
    // after the pointer moved on); buttons as they are now.
    const platform::CDesktop& desktop = m_context.desktop();
    const platform::CPoint p = event.hasLocation ? event.location : desktop.pointerLocation();
    const uint32_t pressed = desktop.pressedMouseButtons();
    args["is-button-l"].setInt(pressed & platform::kButtonLeft ? 1 : 0);
    args["is-button-r"].setInt(pressed & platform::kButtonRight ? 1 : 0);
    args["is-alt"].setInt(flags & platform::kModOption ? 1 : 0);
    // Command fills "is-ctrl". The Control key has no attribute of its own and shows only through
    // the simulated right click above.
    args["is-ctrl"].setInt(flags & platform::kModCommand ? 1 : 0);
    args["is-shift"].setInt(flags & platform::kModShift ? 1 : 0);
    args["x"].setDouble(p.x);
    args["y"].setDouble(p.y);
    const char* name = "mouse-button";
    // Platform button 4 becomes "xbutton" 1 and button 3 becomes 2. Other numbers, such as 2, stay
    // "mouse-button" with the number in "button".
    if (button == 4)
    {
        args["xbutton"].setInt(1);
        name = "mouse-xbutton";
    }
    else if (button == 3)
    {
        args["xbutton"].setInt(2);
        name = "mouse-xbutton";
    }
    else if (isWheel)
        name = "mouse-wheel";
    else if (isMove)
        name = "mouse-move";
    runZunEvent(name, args);
}

void CWindowContentView::mouseEntered()
{
    // Moved events are switched on only while the pointer is inside the tracking area.
    if (m_view)
        m_view->setAcceptsMouseMovedEvents(true);
}

void CWindowContentView::mouseExited()
{
    if (m_view)
        m_view->setAcceptsMouseMovedEvents(false);
    runZunEvent("mouse-exit");
}

bool CWindowContentView::keyEvent(const platform::CKeyInput& event)
{
    // An installed handler replaces keyDown and keyUp entirely. Without a renderer it is not
    // called and the key is reported as not taken.
    if (keyHandler)
        return m_zunWindow && keyHandler(event);
    return event.isDown ? keyDown(event) : keyUp(event);
}

void CWindowContentView::drawRect(const platform::CSurfaceRect& rect)
{
    if (!m_zunWindow || !m_view)
        return;
    CAttrMap args;
    args["x"].setDouble(rect.x);
    // The platform counts y from the bottom, the event from the top: with bounds 600 high, a
    // rectangle at y 100 and 50 high starts at 600 - 150 = 450.
    args["y"].setDouble(m_view->boundsHeight() - (rect.y + rect.height));
    args["width"].setDouble(rect.width);
    args["height"].setDouble(rect.height);
    runZunEvent("paint", args);
}

void CWindowContentView::backingPropertiesChanged()
{
    runZunEvent("update-pixel-size");
}

void CWindowContentView::viewDestroyed()
{
    // The platform's view is gone under us: what Cocoa's dealloc would do.
    m_view = nullptr;
    // The area went with its view, so the id is only forgotten; with m_view null, a later
    // moveToView does not touch the dead view either.
    m_trackingArea = 0;
    dealloc();
}

void CWindowContentViewDropFiles::dropFiles(const std::vector<std::string>& paths)
{
    CAttrMap args;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        CString path;
        path.assignUtf8(paths[i].c_str(), int(paths[i].size()));
        args[CString(int(i))].setText(path);
    }
    args["count"].setInt(int32_t(paths.size()));
    // The callback brings no position, so the pointer is read at the time of the call.
    const platform::CPoint p = m_context.desktop().pointerLocation();
    args["x"].setDouble(p.x);
    args["y"].setDouble(p.y);
    runZunEvent("drop-files", args);
}

} // namespace zun
