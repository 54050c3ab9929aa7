/*
 * Runs a desktop, its windows and views, and a simulated user in memory. The injector keeps
 * pointer and buttons in the desktop, asks the window factory which view should hear of an action
 * and calls that view's sink directly, so the event is handled before the injecting call returns.
 * The factory's stack holds non-owning view pointers: views take themselves out on destruction,
 * and the injector checks the views it remembers against the stack before using them. Views are
 * placed by top-left points but window frames are bottom-up, so positions are flipped by the main
 * display's height.
 */
#include "Platform/CHeadless.h"

#include <algorithm>
#include <cmath>

namespace zun::platform
{

CHeadlessDesktop::CHeadlessDesktop(int width, int height)
{
    const CSurfaceRect frame{0, 0, double(width), double(height)};
    m_screens.push_back(CScreenInfo{frame, frame});
}

CSurfaceRect CHeadlessDesktop::mainDisplayBounds() const
{
    if (m_screens.empty())
        return {};
    // Only the first screen's size counts; its frame's own x and y are dropped, since this
    // rectangle is the origin of the global points.
    return CSurfaceRect{0, 0, m_screens[0].frame.width, m_screens[0].frame.height};
}

// Sets the location without going through the injector, so no sink is called; entered and exited
// wait for the injector's next move or last release.
void CHeadlessDesktop::warpPointer(double x, double y)
{
    m_pointer = CPoint{x, y};
    m_warps.push_back(m_pointer);
}

CHeadlessView::CHeadlessView(CHeadlessWindowFactory& owner, CPoint origin, int width, int height,
                             double backingScale)
    : m_owner(owner)
    , m_origin(origin)
    , m_width(std::max(width, 1))
    , m_height(std::max(height, 1))
    , m_surface(m_width, m_height, backingScale)
{
}

CHeadlessView::~CHeadlessView()
{
    // Leaving the stack comes first: by the time the sink hears viewDestroyed, isLive is false for
    // this view and the focus no longer points at it.
    m_owner.removeView(this);
    if (CViewEventSink* sink = m_sink)
    {
        // Cleared before the call, so nothing reached from viewDestroyed can find the sink through
        // this view again.
        m_sink = nullptr;
        sink->viewDestroyed();
    }
}

void CHeadlessView::makeFirstResponder()
{
    m_owner.m_focus = this;
}

bool CHeadlessView::isFirstResponder() const noexcept
{
    return m_owner.m_focus == this;
}

uint64_t CHeadlessView::addTrackingArea(const CSurfaceRect& rect)
{
    // Ids start at 1 and are not reused after a removal. The injector looks only at how many areas
    // there are, not at their rectangles.
    const uint64_t id = m_nextArea++;
    m_trackingAreas[id] = rect;
    return id;
}

bool CHeadlessView::contains(CPoint global) const noexcept
{
    // The right and bottom edges are outside, so views side by side never share a point: x 100
    // with width 50 covers 100 up to, but not including, 150.
    return global.x >= m_origin.x && global.x < m_origin.x + m_width && global.y >= m_origin.y &&
           global.y < m_origin.y + m_height;
}

void CHeadlessView::expose()
{
    if (m_sink)
        m_sink->drawRect(CSurfaceRect{0, 0, double(m_width), double(m_height)});
}

namespace
{

// Bottom-up frame <-> top-left origin, flipped by the main display's height.
CPoint topLeftOf(const CSurfaceRect& frame, double mainHeight)
{
    // The top edge is y plus height from below: with a main height of 1080, a frame at y 100 and
    // 300 high starts at 1080 - 400 = 680.
    return CPoint{frame.x, mainHeight - (frame.y + frame.height)};
}

} // namespace

CHeadlessWindow::CHeadlessWindow(CHeadlessWindowFactory& owner, const CNativeWindowSpec& spec, uint64_t id)
    : m_owner(owner)
    , m_spec(spec)
    , m_id(id)
{
    const double mainHeight = owner.desktop().mainDisplayBounds().height;
    m_view = std::make_unique<CHeadlessView>(
        owner, topLeftOf(spec.frame, mainHeight), int(std::lround(spec.frame.width)),
        int(std::lround(spec.frame.height)), owner.desktop().backingScale());
    // The view joins the stack hidden, so viewAt skips it until orderFront.
    owner.addView(m_view.get(), false);
}

CSurfaceRect CHeadlessWindow::frame() const
{
    // Undoes topLeftOf from the view's present origin and size, so the result shows the rounded
    // size rather than the requested one: 1080 - 680 - 300 gives y 100 again.
    const double mainHeight = m_owner.desktop().mainDisplayBounds().height;
    const CPoint origin = m_view->screenOrigin();
    return CSurfaceRect{origin.x, mainHeight - origin.y - m_view->boundsHeight(), m_view->boundsWidth(),
                        m_view->boundsHeight()};
}

void CHeadlessWindow::setFrame(const CSurfaceRect& frame)
{
    // As an X11 window's: the pixels follow the size, and a new size is exposed
    // whole (the server's Expose after a resize).
    m_spec.frame = frame;
    m_view->setOrigin(topLeftOf(frame, m_owner.desktop().mainDisplayBounds().height));
    const int width = std::max(1, int(std::lround(frame.width))),
              height = std::max(1, int(std::lround(frame.height)));
    if (width != int(m_view->boundsWidth()) || height != int(m_view->boundsHeight()))
    {
        // A new size replaces the surface's contents along with any rectangle waiting there, so
        // the redraw is marked only afterwards.
        m_view->setFrameSize(width, height);
        m_view->headlessSurface().setNeedsDisplay(CSurfaceRect{0, 0, double(width), double(height)});
    }
}

void CHeadlessWindow::orderFront()
{
    m_visible = true;
    // Raising removes and re-adds the view, which drops the focus if this view had it; the focus
    // must therefore be set after this call.
    m_owner.raise(m_view.get(), true);
    if (canBecomeKey())
    {
        m_owner.m_keyWindow = m_id;
        m_view->makeFirstResponder();
    }
}

std::unique_ptr<CNativeWindow> CHeadlessWindowFactory::createWindow(const CNativeWindowSpec& spec)
{
    // Written as negated comparisons so that a NaN size is refused too.
    if (!(spec.frame.width >= 1) || !(spec.frame.height >= 1))
        return nullptr;
    return std::make_unique<CHeadlessWindow>(*this, spec, m_nextId++);
}

std::unique_ptr<CPlatformView> CHeadlessWindowFactory::createEmbeddedView(uint64_t parent, int width,
                                                                          int height)
{
    if (parent == 0)
        return nullptr;
    auto view = std::make_unique<CHeadlessView>(*this, CPoint{}, width, height, m_desktop.backingScale());
    addView(view.get(), true);
    return view;
}

CHeadlessView* CHeadlessWindowFactory::viewAt(CPoint global) const
{
    // The stack is bottom first, so the search runs backwards and the first hit is the top-most.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
        if (it->second && it->first->contains(global))
            return it->first;
    return nullptr;
}

bool CHeadlessWindowFactory::isLive(const CHeadlessView* view) const noexcept
{
    // Compares addresses without dereferencing the argument, so a pointer to a destroyed view may
    // be asked about.
    return view &&
           std::any_of(m_stack.begin(), m_stack.end(), [view](const auto& e) { return e.first == view; });
}

void CHeadlessWindowFactory::addView(CHeadlessView* view, bool shown)
{
    m_stack.emplace_back(view, shown);
}

void CHeadlessWindowFactory::removeView(CHeadlessView* view)
{
    m_stack.erase(
        std::remove_if(m_stack.begin(), m_stack.end(), [view](const auto& e) { return e.first == view; }),
        m_stack.end());
    if (m_focus == view)
        m_focus = nullptr;
}

void CHeadlessWindowFactory::raise(CHeadlessView* view, bool shown)
{
    removeView(view);
    m_stack.emplace_back(view, shown);
}

CHeadlessView* CInputInjector::target() const
{
    // Once a press has picked a view, later buttons and the wheel go to it wherever the pointer
    // is, until the last button is up or the view is gone.
    if (m_windows.isLive(m_pressing))
        return m_pressing;
    return m_windows.viewAt(m_desktop.pointerLocation());
}

void CInputInjector::move(double x, double y)
{
    m_desktop.setPointer(CPoint{x, y});
    const uint32_t buttons = m_desktop.pressedMouseButtons();
    CHeadlessView* under = m_windows.viewAt(CPoint{x, y});
    // The view may have been destroyed since the last move; forget it before its sink is looked up
    // below.
    if (!m_windows.isLive(m_inside))
        m_inside = nullptr;
    if (under != m_inside)
    {
        // The pressing view keeps the pointer: a view entered during a drag hears
        // of it at the release.
        if (m_inside && m_inside->sink() && m_inside->trackingAreaCount() > 0)
            m_inside->sink()->mouseExited();
        m_inside = nullptr;
        if (buttons == 0 && under)
        {
            m_inside = under;
            if (under->sink() && under->trackingAreaCount() > 0)
                under->sink()->mouseEntered();
        }
    }
    CMouseInput event;
    event.modifierFlags = m_desktop.modifierFlags();
    // If the pressing view died during the drag, this falls through and the view under the pointer
    // may get a plain move.
    if (m_windows.isLive(m_pressing) && buttons != 0)
    {
        // With several buttons held the left one decides the kind, then the right.
        if (buttons & kButtonLeft)
            event.kind = CMouseKind::kDragged;
        else if (buttons & kButtonRight)
            event.kind = CMouseKind::kRightDragged, event.buttonNumber = 1;
        else
            return; // X11 gives no drag for the other buttons
        if (CViewEventSink* sink = m_pressing->sink())
            sink->mouseEvent(event);
        return;
    }
    if (under && under->acceptsMouseMoved() && under->sink())
        under->sink()->mouseEvent(event);
}

void CInputInjector::press(int button)
{
    if (button < 0 || button > 4)
        return;
    const CPoint at = m_desktop.pointerLocation();
    const uint64_t now = m_clock.nowNanos();
    // Each press is compared with the one before it, not with the first: presses at 0, 0.3 and 0.6
    // seconds on one spot count 1, 2, 3. The count check keeps the very first press from matching
    // the initial values.
    const bool sameSequence =
        button == m_lastButton && m_clickCount > 0 &&
        double(now - m_lastPressNanos) <= kDoubleClickSeconds * 1e9 &&
        std::hypot(at.x - m_lastPressAt.x, at.y - m_lastPressAt.y) <= kDoubleClickDistance;
    m_clickCount = sameSequence ? m_clickCount + 1 : 1;
    m_lastButton = button;
    m_lastPressNanos = now;
    m_lastPressAt = at;

    // Must be read before m_pressing is overwritten, so a second button pressed during a drag
    // stays with the first button's view.
    CHeadlessView* view = target();
    m_desktop.setButtons(m_desktop.pressedMouseButtons() | (1u << button));
    m_pressing = view;
    if (!view || !view->sink())
        return;
    sendButton(view, button, true);
}

void CInputInjector::sendButton(CHeadlessView* view, int button, bool down)
{
    CMouseInput event;
    if (button == 0)
        event.kind = down ? CMouseKind::kDown : CMouseKind::kUp;
    else if (button == 1)
        event.kind = down ? CMouseKind::kRightDown : CMouseKind::kRightUp;
    else
        event.kind = down ? CMouseKind::kOtherDown : CMouseKind::kOtherUp;
    event.buttonNumber = button;
    // Only press changes the count, so a release carries the same number as the latest press.
    event.clickCount = m_clickCount;
    event.modifierFlags = m_desktop.modifierFlags();
    view->sink()->mouseEvent(event);
}

void CInputInjector::release(int button)
{
    if (button < 0 || button > 4)
        return;
    // Looked up before m_pressing is cleared, so the view that got the press also gets the
    // release, even with the pointer outside it.
    CHeadlessView* view = target();
    m_desktop.setButtons(m_desktop.pressedMouseButtons() & ~(1u << button));
    if (m_desktop.pressedMouseButtons() == 0)
        m_pressing = nullptr;
    if (view && view->sink())
        sendButton(view, button, false);
    if (m_desktop.pressedMouseButtons() == 0)
    {
        // Crossings held back by the drag arrive now.
        const CPoint p = m_desktop.pointerLocation();
        // Searched afresh, because the sink may have closed or raised views while handling the
        // release.
        CHeadlessView* under = m_windows.viewAt(p);
        if (under != m_inside && under)
        {
            m_inside = under;
            if (under->sink() && under->trackingAreaCount() > 0)
                under->sink()->mouseEntered();
        }
    }
}

void CInputInjector::wheel(double deltaY)
{
    CHeadlessView* view = target();
    if (!view || !view->sink())
        return;
    CMouseInput event;
    event.kind = CMouseKind::kWheel;
    event.deltaY = deltaY;
    event.modifierFlags = m_desktop.modifierFlags();
    view->sink()->mouseEvent(event);
}

void CInputInjector::key(uint16_t keyCode, const std::string& characters, bool down)
{
    CHeadlessView* view = m_windows.focusedView();
    if (!view)
        return;
    CKeyInput event;
    event.isDown = down;
    event.keyCode = keyCode;
    event.modifierFlags = m_desktop.modifierFlags();
    event.characters = characters;
    // A view without a sink hands its keys to the host just as one whose sink declines them.
    if (!view->sink() || !view->sink()->keyEvent(event))
        view->passKeyToHost(event);
}

void CInputInjector::type(const std::string& utf8)
{
    for (size_t i = 0; i < utf8.size();)
    {
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the character's length: 0xE2 starts three bytes, 0xC3 two. A stray
        // continuation byte is sent alone.
        if (lead >= 0xF0)
            n = 4;
        else if (lead >= 0xE0)
            n = 3;
        else if (lead >= 0xC0)
            n = 2;
        // A character cut off at the end of the string is sent with the bytes it has, and i stops
        // exactly at the size.
        n = std::min(n, utf8.size() - i);
        tap(0, utf8.substr(i, n));
        i += n;
    }
}

void CInputInjector::drop(const std::vector<std::string>& paths)
{
    // Unlike the wheel, a drop ignores the pressing view and goes by the pointer alone.
    CHeadlessView* view = m_windows.viewAt(m_desktop.pointerLocation());
    if (view && view->sink() && view->sink()->acceptsFileDrops())
        view->sink()->dropFiles(paths);
}

CHeadlessPlatformContext::CHeadlessPlatformContext(int width, int height)
    : m_loop(m_clock)
    , m_desktop(width, height)
    , m_windows(m_desktop)
    , m_injector(m_desktop, m_windows, m_clock)
{
    // The members are built by now, in their declared order: the clock before the loop, the
    // desktop before the windows, and the injector last because it refers to all three.
    setPieces(m_loop, m_clock, m_desktop, m_windows, m_launcher);
}

CHeadlessPlatformContext::~CHeadlessPlatformContext()
{
    // Called here because the base destructor runs only after the loop, windows and other members
    // are gone.
    closeChannel();
}

} // namespace zun::platform
