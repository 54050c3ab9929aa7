/*
 * Turns pointer input, timer ticks, view updates and parameter changes into one window (offset and
 * ratio) and a drawn thumb that stands for it. User input ends in setOffset or setRatio with
 * notify on, which limit the value, write it to the view and the parameter, then lay out and
 * redraw. Changes from outside come through refreshFromView, which runs the same two setters with
 * notify off, so nothing is echoed back. layoutParts turns the result into image clips for drawing
 * and hit zones for the mouse. Press, move and release share m_dragPart and the auto-scroll
 * fields, so an interaction begun by one handler is continued or ended by the others.
 */
#include "UI/Controls/Values/CScrollerBar.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/MouseButtons.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The tolerance grows with the size of the operands, so against 0 the test is practically exact: a
// tiny non-zero value still counts as different, while 0 and 0 are equal.
bool equal(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kEpsilon;
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double nearest(double x) noexcept
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Rounding to 1/128 first lifts values just under a half: 10.498 becomes 1344/128 = 10.5 and then
// 11, where a single rounding would give 10.
double px(double v) noexcept
{
    return nearest(nearest(128.0 * v) / 128.0);
}

// The right and bottom edges are outside, so a point on the border of two adjoining zones hits one
// of them, and a zone of zero length is not hit.
bool inRect(const CScrollerBar::CRect& r, double x, double y) noexcept
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

double clampTo(double v, double lo, double hi) noexcept
{
    if (v < lo)
        return lo;
    return v > hi ? hi : v;
}

// The number its text reads, 0 when it reads none.
double numberOfText(CAttrValue& v)
{
    bool ok = false;
    const double number = v.getString().toDouble(&ok);
    return ok ? number : 0.0;
}

} // namespace

// The links are let go and a drag still in progress is ended while the members they use exist.
CScrollerBar::~CScrollerBar()
{
    m_timerLink.release();
    m_viewLink.release();
    m_dragInfo.end();
}

void CScrollerBar::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using B = CScrollerBar;
    addFieldAttr<&B::m_isSnapshotsEnabled>(desc, "is-snapshots-enabled");
    addFieldAttr<&B::m_scrollFastFps>(desc, "scroll-fast-fps");
    addFieldAttr<&B::m_scrollFrameSize>(desc, "scroll-frame-size");
    addFieldAttr<&B::m_scrollHoldTime>(desc, "scroll-hold-time");
    addFieldAttr<&B::m_scrollScreensPerSecond>(desc, "scroll-screens-per-second");
    // Read as text through numberOfText, so text that is no number becomes 0, a value
    // startAutoScroll refuses.
    addFieldAttr<&B::m_scrollStepSize, numberOfText>(desc, "scroll-step-size");
    // These names are also used as strings in init and initChilds to route the view's, container's
    // and timer's events here; a name changed in one place must change in the other.
    desc.addEventWithArgs<CScrollerBar, &CScrollerBar::onChangeRatioBy>("change-ratio-by");
    desc.addEventWithArgs<CScrollerBar, &CScrollerBar::onScrollStart>("scroll-start");
    desc.addEvent<CScrollerBar, &CScrollerBar::onScrollStop>("scroll-stop");
    desc.addEvent<CScrollerBar, &CScrollerBar::onScrollTimer>("scroll-timer");
    desc.addEvent<CScrollerBar, &CScrollerBar::onScrolledViewChanged>("scrolled-view-changed");
    desc.addEvent<CScrollerBar, &CScrollerBar::onSwitchSnapshot>("switch-snapshot");
    desc.addEvent<CScrollerBar, &CScrollerBar::onUpdateScroller>("update-scroller");
}

// \name Helpers

double CScrollerBar::trackLength() const noexcept
{
    // Measured in pixels along the bar's axis. The 0 returned without an area falls under the 0.1
    // limit by which setRatio, onMouseMove and layoutParts give up before dividing by the length.
    const CViewArea* area = viewArea();
    if (!area)
        return 0.0;
    return m_isVertical ? area->totalArea().height : area->totalArea().width;
}

double CScrollerBar::windowScale() const noexcept
{
    const CViewArea* area = viewArea();
    return area ? area->pixelScale() : 1.0;
}

// The shortest thumb as a fraction of the track. At scale 1 a track of 200 gives 40 / 200 = 0.2; a
// track of 30 gives 30 / 30 = 1, so the thumb fills it rather than outgrowing it.
double CScrollerBar::minThumbFraction() const noexcept
{
    const double L = trackLength();
    return L > 0.0 ? std::min(L, 40.0 * windowScale()) / L : 1.0;
}

// The fallback of 0 and 1 describes a window that covers the whole content, so a view that can't
// scroll is treated as one where everything fits.
void CScrollerBar::readViewValues(CView* view, double& offset, double& ratio) const
{
    offset = 0.0;
    ratio = 1.0;
    const CViewArea* area = view ? view->viewArea() : nullptr;
    if (!area || !area->isScrollable())
        return;
    offset = area->value(m_isVertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = area->value(m_isVertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

// The view must not be null here or in writeViewRatio; callers check the link first.
CError* CScrollerBar::writeViewOffset(CView* view, double value)
{
    return passError(view->setAttrDouble(CString(m_isVertical ? "offset-y" : "offset-x"), value, true),
                     getFullName());
}

CError* CScrollerBar::writeViewRatio(CView* view, double value)
{
    return passError(view->setAttrDouble(CString(m_isVertical ? "ratio-y" : "ratio-x"), value, true),
                     getFullName());
}

void CScrollerBar::writeParam(int32_t slot, double value)
{
    // Parameters are optional mirrors, so without an active one the write is dropped and the
    // view's value stands alone.
    if (!isIdMode() || !isUIParamActive())
        return;
    CUIParam* param = slotParam(slot);
    if (!param)
        return;
    CUIParamValue v;
    v.v[0] = value;
    // The flag has to enclose the call: onUIParamChangeById tests it and returns if the write
    // leads back there.
    m_writingParams = true;
    param->setNormValue(0, -1, v);
    m_writingParams = false;
}

void CScrollerBar::invalidateBoth(CView* view)
{
    invalidate();
    if (view)
        view->invalidate();
}

// Ends a drag that onMouseMove began without a press on the bar. The next press and the pointer's
// exit both come here.
void CScrollerBar::endPopupDrag()
{
    m_dragInfo.end();
    m_dragPart = kPartNone;
    if (CView* view = m_viewLink.get())
        view->invalidate();
    m_popupDrag = false;
}

// \name Lifecycle

CError* CScrollerBar::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    // The bar scrolls without parameters; they only mirror its values.
    m_disableWhenInactive = false;
    m_disableWhenAbsent = false;
    m_offsetSlot = registerUIParam(CString(".ui-param-offset"), true);
    m_ratioSlot = registerUIParam(CString(".ui-param-ratio"), true);
    m_isResizeable = getAttrBool("is-resizeable");
    m_isShowRealRange = getAttrBool("is-show-real-range");
    m_isVertical = getAttrBool("is-vertical");
    // setRatio measures from this moment to decide whether the container's state changes are
    // immediate.
    m_initTime = getCurrentTime();
    for (int32_t& clip : m_clipIndex)
        clip = addClip();
    // Without the real range the index stays -1, which layoutParts and draw test before using it.
    if (m_isShowRealRange)
        m_realRangeClip = addClip();
    if (CViewColors* c = colors())
    {
        c->setSlotName(0, CString());
        c->setSlotName(1, CString("Edge"));
    }
    if (CError* e = refreshFromView())
        return passError(e, getFullName());
    // A resizeable bar stays useful at ratio 1, so its container is shown once here; setRatio
    // switches that state for the other bars only.
    if (m_isResizeable)
        if (auto* parentView = dynamic_cast<CViewBaseState*>(parent()))
            if (CError* e = parentView->setState(CString("shown"), true))
                return passError(e, getFullName());
    if (CObject* owner = parent())
    {
        m_viewLink.init(owner, CString(), CString("scrolled-view-changed"), this, CString("scrolled-view"));
        // The path is resolved from the container that holds the attribute, not from the bar. With
        // no path there is nothing to listen to.
        const CString& path = owner->getAttrString("scrolled-view");
        if (!path.isEmpty())
            listenObject(owner->getAbsolutePath(path), CString("update-scroller"),
                         CString("update-scroller"));
    }
    return nullptr;
}

CError* CScrollerBar::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_timerLink.init(this, CString(), CString(), nullptr, CString("scroll-timer"));
    m_timerLink.isRequired = true;
    // The tick reaches onScrollTimer through the "scroll-timer" event. That handler wakes the
    // timer again as long as auto-scroll is active.
    m_timerLink.listen(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

// \name Model

CError* CScrollerBar::setOffset(bool notify, bool adjustThumb, double value)
{
    // Moves the window without changing its size. Callers that compute the thumb themselves, as
    // setRatio does, pass adjustThumb as false.
    CView* view = m_viewLink.get();
    if (!view || !std::isfinite(value))
        return nullptr;
    // Keeps the window inside the content, 0 <= offset <= 1 - ratio: with ratio 0.25 a value of
    // 0.9 becomes 0.75. The limit uses the current m_ratio, so a new ratio must be stored before
    // this is called.
    const double n = value < 0.0 ? 0.0 : std::min(1.0 - m_ratio, value);
    // An unchanged offset stops here, with no write, layout or redraw, so callers that need a
    // layout regardless must ask for it themselves.
    if (equal(n, m_offset))
        return nullptr;
    const double d = n - m_offset;
    m_offset = n;
    if (adjustThumb)
    {
        // With ratio 0.1 and thumb ratio 0.2, both starting at 0, steps of 0.1 put the thumb at
        // 0.05, then 0.1. The third step would give 0.15 to 0.35 while the window ends at 0.4, so
        // the thumb is pushed on to 0.2.
        m_thumbOffset += d;
        if (m_thumbRatio > m_ratio)
        {
            // An enlarged thumb moves at half the window's speed, but the window's
            // leading edge never passes the thumb's.
            m_thumbOffset -= d / 2.0;
            if (d < 0.0 && m_thumbOffset > n)
                m_thumbOffset = n;
            else if (d > 0.0 && m_ratio + n > m_thumbOffset + m_thumbRatio)
                m_thumbOffset = m_ratio + n - m_thumbRatio;
        }
        // The halved movement and the push can both leave the track's range, so the thumb is
        // brought back to where its full length fits.
        m_thumbOffset = clampTo(m_thumbOffset, 0.0, 1.0 - m_thumbRatio);
    }
    if (notify)
    {
        if (CError* e = writeViewOffset(view, m_offset))
            return passError(e, getFullName());
        writeParam(m_offsetSlot, m_offset);
    }
    layoutParts();
    invalidateBoth(view);
    return nullptr;
}

CError* CScrollerBar::setRatio(int32_t mode, bool notify, double value)
{
    // Changes the window's size around the point chosen by mode, then derives the thumb anew. Each
    // branch stores m_ratio before it relies on the offset limit, and the layout at the end picks
    // up the final thumb.
    CView* view = m_viewLink.get();
    if (!view || !std::isfinite(value))
        return nullptr;
    if (trackLength() < 0.1)
        return nullptr;
    const CViewArea* viewAreaOf = view->viewArea();
    // The view's own minimum for this axis is the lower bound, or 0 when it has no area; the upper
    // bound is 1, the whole content.
    const double m = viewAreaOf ? (m_isVertical ? viewAreaOf->minRatioY() : viewAreaOf->minRatioX()) : 0.0;
    const double rn = value < m ? m : std::min(value, 1.0);
    const double d = rn - m_ratio;
    if (equal(rn, m_ratio))
        return nullptr;
    // The old values are copied before any branch overwrites the members, because the thumb
    // formulas compare old and new positions.
    const double r0 = m_ratio, o0 = m_offset;
    const double to = m_thumbOffset, tr = m_thumbRatio;
    const double f = minThumbFraction();
    if (mode == 1)
    {
        // The window's end stays; the start can only move back to 0.
        const double dd = o0 - d < 0.0 ? o0 : d;
        m_ratio = r0 + dd;
        double newTo, newTr;
        if (m_ratio > f)
        {
            newTr = m_ratio;
            newTo = clampTo(o0 - dd, 0.0, 1.0 - m_ratio);
        }
        else
        {
            newTr = f;
            // For an enlarged thumb the usual choice keeps the thumb's end in place. If the window
            // grew while the thumb began after it and ended beyond it, the thumb starts at the old
            // offset instead.
            newTo = m_ratio > r0 && to > o0 && to + tr > o0 + m_ratio ? o0 : to + tr - f;
        }
        // The thumb is assigned after this call, with adjustThumb off, so that setOffset doesn't
        // shift it as if the window had merely moved.
        if (CError* e = setOffset(notify, false, o0 - dd))
            return passError(e, getFullName());
        m_thumbOffset = newTo;
        m_thumbRatio = newTr;
    }
    else if (mode == 0)
    {
        m_ratio = rn;
        // Half the change goes to each side: offset 0.4 with ratio 0.2 growing to 0.4 gives 0.3,
        // and the centre stays at 0.5. Near the end, offset 0.8 with the same growth exceeds 0.6 +
        // 0.01 and goes straight to 0.6. A negative result is raised to 0 by setOffset.
        const double x = o0 > 1.0 - rn + 0.01 ? 1.0 - rn : o0 - d / 2.0;
        if (CError* e = setOffset(notify, false, x))
            return passError(e, getFullName());
        if (m_ratio >= f)
        {
            m_thumbOffset = m_offset;
            m_thumbRatio = m_ratio;
        }
        else
        {
            m_thumbRatio = f;
            // Centres the enlarged thumb on the window: offset 0.5, ratio 0.1 and f = 0.2 give a
            // thumb from 0.45 to 0.65. At the track's ends the clamp wins over the centring.
            m_thumbOffset = clampTo(m_offset - (f - m_ratio) / 2.0, 0.0, 1.0 - f);
        }
    }
    else
    {
        m_ratio = rn;
        // The start is fixed, so the window can grow no further than the content's end: at offset
        // 0.7 a wanted ratio of 0.5 becomes 0.3. The offset needs no write in this mode.
        if (o0 > 1.0 - rn)
            m_ratio = 1.0 - o0;
        if (m_ratio > f)
        {
            m_thumbOffset = o0;
            m_thumbRatio = m_ratio;
        }
        else
        {
            m_thumbRatio = f;
            // The enlarged thumb stays put until the growing window's end would pass the thumb's
            // end; then both ends are aligned.
            if (m_ratio > r0 && o0 + m_ratio - f > to)
                m_thumbOffset = o0 + m_ratio - f;
        }
    }
    if (notify)
    {
        // In the modes that move the offset, the view has already received it from setOffset, so
        // the ratio is the second of the two writes.
        if (CError* e = writeViewRatio(view, m_ratio))
            return passError(e, getFullName());
        writeParam(m_ratioSlot, m_ratio);
    }
    if (!m_isResizeable)
        if (auto* parentView = dynamic_cast<CViewBaseState*>(parent()))
        {
            const bool immediate = getCurrentTime() - m_initTime < 1.0;
            // A ratio of 1, within rounding, means that everything fits, so the container loses
            // its "shown" state. An unchanged ratio returned earlier, so the state is touched only
            // when the ratio really changes.
            const bool whole = std::fabs(m_ratio - 1.0) <= (std::fabs(m_ratio) + 1.0) * kEpsilon;
            CError* e = whole ? parentView->unsetState(CString("shown"), immediate)
                              : parentView->setState(CString("shown"), immediate);
            if (e)
                return passError(e, getFullName());
        }
    layoutParts();
    invalidateBoth(view);
    return nullptr;
}

// Takes over the view's values without writing them back. It needs both offset calls, because the
// setters limit and shift each other's results.
CError* CScrollerBar::refreshFromView()
{
    CView* view = m_viewLink.get();
    if (!view)
        return nullptr;
    double ov = 0.0, rv = 1.0;
    readViewValues(view, ov, rv);
    // From offset 0 and ratio 1, a view at 0.5 and 0.25 goes like this: this call is limited to 0,
    // setRatio keeps the centre and gives 0.375, and the second setOffset, now limited by 0.75,
    // reaches 0.5.
    if (CError* e = setOffset(false, true, ov))
        return passError(e, getFullName());
    if (CError* e = setRatio(0, false, rv))
        return passError(e, getFullName());
    if (CError* e = setOffset(false, true, ov))
        return passError(e, getFullName());
    // The setters return early when nothing changed, so the layout is asked for here too, for
    // instance after a new track size.
    layoutParts();
    return nullptr;
}

// Stores the view's current window in the active slot and applies the other one. On the first call
// the other slot still holds offset 0 and ratio 1, so the view goes to the whole content, and the
// next call returns to the stored window.
CError* CScrollerBar::switchSnapshot()
{
    CView* view = m_isSnapshotsEnabled ? m_viewLink.get() : nullptr;
    if (!view)
        return nullptr;
    double o = 0.0, r = 1.0;
    readViewValues(view, o, r);
    m_snapshots[m_snapshotIndex] = {o, r};
    m_snapshotIndex = 1 - m_snapshotIndex;
    const CSnapshot next = m_snapshots[m_snapshotIndex];
    if (CError* e = writeViewOffset(view, next.offset))
        return passError(e, getFullName());
    if (CError* e = writeViewRatio(view, next.ratio))
        return passError(e, getFullName());
    // m_offset and m_ratio are not set here; the bar takes them from the view when the update
    // comes back to onUpdateScroller.
    if (CError* e = view->requestScrollerUpdate())
        return passError(e, getFullName());
    writeParam(m_offsetSlot, next.offset);
    writeParam(m_ratioSlot, next.ratio);
    // The thumb is about to move from under the pointer, so the hover is dropped; the next mouse
    // move finds it anew.
    m_hoverPart = kPartNone;
    invalidate();
    return nullptr;
}

// \name Events of the model

CError* CScrollerBar::onChangeRatioBy(CAttrMap& args)
{
    // A bar without zoom ignores the event, so its ratio follows the view alone.
    if (!m_isResizeable)
        return nullptr;
    return passError(setRatio(0, true, m_ratio + argDouble(args, "delta")), getFullName());
}

CError* CScrollerBar::onSwitchSnapshot()
{
    return passError(switchSnapshot(), getFullName());
}

CError* CScrollerBar::onUpdateScroller()
{
    // During a drag the bar is the source of the values, and a refresh would shift offset and
    // thumb under the pointer between two moves.
    if (m_dragPart >= 0)
        return nullptr;
    return passError(refreshFromView(), getFullName());
}

CError* CScrollerBar::onScrolledViewChanged()
{
    if (!m_viewLink.get())
        return nullptr;
    // With both parameters bound, their stored values are applied to the new view. A count of 0 is
    // the form that onUIParamChangeById accepts as a whole change.
    if (isIdMode() && isUIParamActive() && slotParam(m_offsetSlot) && slotParam(m_ratioSlot))
    {
        CUIParamChange whole;
        whole.count = 0;
        if (CError* e = onUIParamChangeById(whole))
            return passError(e, getFullName());
    }
    if (CViewArea* area = viewArea())
        area->forceAreaUpdate();
    return nullptr;
}

CError* CScrollerBar::onUIParamChangeById(const CUIParamChange& change)
{
    // Changes with another count are left alone, as are those caused by the bar's own writeParam.
    if (change.count != 0 || m_writingParams)
        return nullptr;
    CView* view = m_viewLink.get();
    CUIParam* offsetParam = slotParam(m_offsetSlot);
    CUIParam* ratioParam = slotParam(m_ratioSlot);
    if (!view || !offsetParam || !ratioParam)
        return nullptr;
    const double r = ratioParam->getNormValue(0, -1).v[0];
    const double o = offsetParam->getNormValue(0, -1).v[0];
    // A stored value that is no number leaves the view where it is.
    if (!std::isfinite(r) || !std::isfinite(o))
        return nullptr;
    if (CError* e = writeViewRatio(view, r))
        return passError(e, getFullName());
    if (CError* e = writeViewOffset(view, o))
        return passError(e, getFullName());
    return passError(refreshFromView(), getFullName());
}

// \name Auto-scroll

CError* CScrollerBar::startAutoScroll(bool trackPress, double direction, double target)
{
    // Makes the first step at once and leaves the repeats to onScrollTimer. Direction is 1 or -1;
    // target is the point, as a fraction of the track, that the window should come to cover.
    CUpdateTimer* timer = m_timerLink.get();
    if (!timer)
        return nullptr;
    const double q = m_scrollStepSize;
    // The step counts divide by the step size; a document without a positive one
    // gets no auto-scroll rather than an undefined step.
    if (!(q > 0.0) || !std::isfinite(q))
    {
        if (!m_stepSizeLogged)
            logLineWithContext("The scroll bar's 'scroll-step-size' is not above 0: no auto-scroll.",
                               getFullName());
        m_stepSizeLogged = true;
        return nullptr;
    }
    double first = 1.0, n = 1.0;
    if (trackPress)
        first = n = nearest(m_scrollFrameSize / q);
    else
        n = nearest(double(timer->interval()) * 0.001 * m_scrollScreensPerSecond / q);
    if (CError* e = setOffset(true, true, m_offset + first * q * m_ratio * direction))
        return passError(e, getFullName());
    // 9999 steps per second leaves practically no wait between steps, so this kind of scroll is
    // paced by the timer's ticks.
    m_autoScrollRate = trackPress ? m_scrollFastFps : 9999.0;
    m_autoScrollStep = q * n * direction * m_ratio;
    // The clock is converted from nanoseconds to seconds. Adding the hold time keeps a short press
    // to its single first step.
    m_autoScrollNext = double(CPlatformServices::uiClockNanos(this)) * 1e-9 + m_scrollHoldTime;
    m_autoScrollTarget = target;
    m_autoScrollActive = true;
    // The link is asked again because setOffset has written to the view and the parameter since
    // the timer was first fetched.
    if (CUpdateTimer* t = m_timerLink.get())
        t->wake();
    return nullptr;
}

CError* CScrollerBar::onScrollTimer()
{
    if (!m_autoScrollActive)
        return nullptr;
    // Still scrolling: the timer stays awake for the next step.
    if (CUpdateTimer* t = m_timerLink.get())
        t->wake();
    if (double(CPlatformServices::uiClockNanos(this)) * 1e-9 <= m_autoScrollNext)
        return nullptr;
    // The window already covers the target, so no step is made, but auto-scroll stays active:
    // onMouseMove may move the target away again.
    if (m_offset <= m_autoScrollTarget && m_autoScrollTarget <= m_offset + m_ratio)
        return nullptr;
    if (CError* e = setOffset(true, true, m_offset + m_autoScrollStep))
        return passError(e, getFullName());
    // Counted from now and not from the planned time, so a late tick isn't followed by a burst of
    // steps to catch up.
    m_autoScrollNext = double(CPlatformServices::uiClockNanos(this)) * 1e-9 + 1.0 / m_autoScrollRate;
    return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& args)
{
    const double direction = argDouble(args, "delta") > 0.0 ? 1.0 : -1.0;
    // The target -1 lies before the content, where no window can cover it, so this scroll goes on
    // at the content's edge until it is stopped. A delta of 0 counts as backwards.
    return passError(startAutoScroll(false, direction, -1.0), getFullName());
}

CError* CScrollerBar::onScrollStop()
{
    // Clearing the flag is enough: the next tick returns before it wakes the timer.
    m_autoScrollActive = false;
    return nullptr;
}

// \name Mouse

CError* CScrollerBar::beginPartDrag(bool right, bool pan, bool allowTrackPress, double x, double y)
{
    // Finds the part under the pointer and starts its drag; a pan takes the body wherever the
    // pointer is. The part already held is skipped, so repeated calls from onMouseMove don't
    // restart its drag.
    const double L = trackLength();
    for (int32_t k = 0; k < 3; ++k)
    {
        const bool hit = pan ? k == kPartBody : inRect(m_partRects[k], x, y);
        if (!hit || k == m_dragPart)
            continue;
        m_dragPart = k;
        // A plain left drag of a true-sized thumb keeps the cursor visible, since the thumb
        // follows it one to one. An enlarged thumb moves at another speed, so there the cursor is
        // hidden, as it is for grips, right drags and pans.
        const bool hide = k == kPartBody && !right && !pan ? m_thumbRatio > m_ratio : true;
        m_warpPointer = m_popupDrag ? false : hide;
        if (CError* e = m_dragInfo.begin(this, nullptr, m_isVertical, hide && !m_popupDrag, false))
            return passError(e, getFullName());
        if (!m_isResizeable)
            m_dragInfo.setRange(-m_offset * L, (1.0 - m_ratio - m_offset) * L);
    }
    // A left press beside the thumb scrolls towards the pointer until the window covers it.
    if (allowTrackPress && m_dragPart < 0 && !right)
    {
        const double position = m_isVertical ? y : x;
        const double bodyStart = m_isVertical ? m_partRects[kPartBody].y : m_partRects[kPartBody].x;
        const double direction = bodyStart > position ? -1.0 : 1.0;
        if (CError* e = startAutoScroll(true, direction, L > 0.0 ? position / L : 0.0))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::onMousePress(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-press"), &args))
        return passError(e, getFullName());
    // Must come before beginPartDrag, which would skip the part still held and would treat the new
    // drag as a popup one.
    if (m_popupDrag)
        endPopupDrag();
    // Set even without a view, so that onMouseMove doesn't take this held button for one pressed
    // elsewhere.
    m_pressed = true;
    if (!m_viewLink.get())
        return nullptr;
    const bool pan = argBool(args, "is-pan");
    if (argBool(args, "is-double-click") && !pan && m_isSnapshotsEnabled)
        return passError(switchSnapshot(), getFullName());
    if (CError* e = beginPartDrag(false, pan, true, argDouble(args, "x"), argDouble(args, "y")))
        return passError(e, getFullName());
    // A pan may start away from the thumb, so the body's hover is set by hand and not by a hit
    // test.
    if (pan)
    {
        m_hoverPart = kPartBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMousePressR(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-press-r"), &args))
        return passError(e, getFullName());
    const bool pan = argBool(args, "is-pan");
    // A right press that misses the thumb does nothing, as beginPartDrag keeps track scrolling to
    // the left button.
    if (CError* e = beginPartDrag(true, pan, true, argDouble(args, "x"), argDouble(args, "y")))
        return passError(e, getFullName());
    if (pan)
    {
        m_hoverPart = kPartBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-move"), &args))
        return passError(e, getFullName());
    const double L = trackLength();
    // Besides saving work, this protects the divisions by L further down.
    if (L < 0.1)
        return nullptr;
    const double x = argDouble(args, "x"), y = argDouble(args, "y");
    const bool pan = argBool(args, "is-pan");
    const int32_t button = argInt(args, "button");
    const CView* root = getRootView();
    // In a popup window the button may already be down when the pointer arrives. Without a press
    // on the bar, the drag starts as soon as the pointer meets a part.
    if (button == kButtonL && root && root->getAttrBool("is-popup-window") && !m_pressed)
    {
        m_popupDrag = true;
        if (CError* e = beginPartDrag(false, pan, false, x, y))
            return passError(e, getFullName());
    }
    bool redraw = false;
    bool hitPart = false;
    for (int32_t k = 0; k < 3; ++k)
    {
        if (m_dragPart == kPartNone)
        {
            if (!pan && inRect(m_partRects[k], x, y))
            {
                hitPart = true;
                if (m_hoverPart != k)
                {
                    m_hoverPart = k;
                    redraw = true;
                }
            }
        }
        else if (k == m_dragPart)
        {
            m_dragInfo.applyMouseMove(argBool(args, "is-shift"), false);
            const CDragValue& v = m_dragInfo.values[0];
            const double movement = m_isVertical ? v.deltaY : v.deltaX;
            if (m_warpPointer)
            {
                if (pan)
                {
                    // A pan sends the hidden cursor back on each tenth move, while other drags do
                    // so once it leaves the track, so the screen's edge doesn't cut the movement
                    // short.
                    ++m_moveCounter;
                    if (m_moveCounter % 10 == 0)
                        m_dragInfo.warpCursorBack();
                }
                else
                {
                    const CAreaRect& r = viewArea()->totalArea();
                    const double along = m_isVertical ? y : x;
                    const double extent = m_isVertical ? r.height : r.width;
                    if (along < 0.0 || along > extent)
                        m_dragInfo.warpCursorBack();
                }
            }
            // Pixels become a fraction of the track: a movement of 10 at step 1 on a track of 200
            // is 0.05. It is added to the current model value, so a limited move leaves no debt
            // for the next one.
            const double delta = movement * m_dragInfo.step / L;
            CError* e = nullptr;
            // The start grip's movement is subtracted because pulling it forward shortens the
            // window; mode 1 holds the other end. The end grip is the mirror image, with mode -1.
            if (k == kPartStartGrip)
                e = setRatio(1, true, m_ratio - delta);
            else if (k == kPartEndGrip)
                e = setRatio(-1, true, m_ratio + delta);
            else if (m_isResizeable && button == kButtonR)
                e = setRatio(0, true, m_isVertical ? m_ratio - delta : m_ratio + delta);
            else
                e = setOffset(true, true, m_offset + delta);
            if (e)
                return passError(e, getFullName());
        }
    }
    // No part was hit and none is held, so the old highlight has to go.
    if (!hitPart && m_dragPart == kPartNone && m_hoverPart != kPartNone)
    {
        m_hoverPart = kPartNone;
        redraw = true;
    }
    // While the button is held on the track, the pointer steers: its side of the body sets the
    // sign, and the step's size stays as startAutoScroll computed it.
    if (m_autoScrollActive)
    {
        const double position = m_isVertical ? y : x;
        const double bodyStart = m_isVertical ? m_partRects[kPartBody].y : m_partRects[kPartBody].x;
        const double size = std::fabs(m_autoScrollStep);
        m_autoScrollStep = position < bodyStart ? -size : size;
        m_autoScrollTarget = position / L;
    }
    if (redraw)
        invalidate();
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-release"), &args))
        return passError(e, getFullName());
    m_pressed = false;
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    const bool hidden = shared && shared->hid().isCursorHidden;
    // The cursor is put on the part it was dragging. This needs m_dragPart as an index, so it
    // comes before the reset and before the drag is ended.
    if (hidden && m_dragPart >= 0)
    {
        const CRect& r = m_partRects[m_dragPart];
        m_dragInfo.moveCursorToCentre({r.x, r.y, r.width, r.height});
    }
    m_dragPart = kPartNone;
    if (argBool(args, "is-pan"))
    {
        m_hoverPart = kPartNone;
        invalidate();
    }
    m_dragInfo.end();
    m_autoScrollActive = false;
    return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-release-r"), &args))
        return passError(e, getFullName());
    // A right drag hides the cursor, so unless it was a pan the cursor goes to the part's centre
    // with no check of its state. Auto-scroll isn't touched, since a right press doesn't start it.
    if (m_dragPart >= 0)
    {
        if (argBool(args, "is-pan"))
        {
            m_hoverPart = kPartNone;
            invalidate();
        }
        else
        {
            const CRect& r = m_partRects[m_dragPart];
            m_dragInfo.moveCursorToCentre({r.x, r.y, r.width, r.height});
        }
    }
    m_dragPart = kPartNone;
    m_dragInfo.end();
    return nullptr;
}

CError* CScrollerBar::onMouseExit()
{
    if (m_hoverPart >= 0)
    {
        m_hoverPart = kPartNone;
        invalidate();
    }
    // An ordinary drag continues outside the bar until release; a popup drag ends as the pointer
    // leaves.
    if (m_popupDrag)
        endPopupDrag();
    return nullptr;
}

CError* CScrollerBar::onMouseWheel(CAttrMap& args)
{
    // The wheel would change offset or ratio in the middle of the drag's own changes.
    if (m_dragPart >= 0)
        return nullptr;
    if (m_hoverPart >= 0)
    {
        m_hoverPart = kPartNone;
        invalidate();
    }
    const double delta = argDouble(args, "delta");
    if (m_isResizeable)
    {
        if (CError* e = setRatio(0, true, m_ratio + 0.1 * delta))
            return passError(e, getFullName());
    }
    else if (CView* view = m_viewLink.get())
    {
        const CViewArea* area = view->viewArea();
        const double hc = area ? area->clipArea().height : 0.0;
        // One unit of delta moves half the visible share: a clip of 300 in a total of 1200 gives
        // 0.5 * 0.25 = 0.125. A positive delta goes towards the start.
        const double ht = area ? area->totalArea().height : 0.0;
        // A view of height 0 gives no number, which setOffset ignores.
        if (CError* e = setOffset(true, true, m_offset - 0.5 * (hc / ht) * delta))
            return passError(e, getFullName());
    }
    // The thumb may have moved under a resting pointer, so a move is run with the same arguments
    // to find the hover cleared above.
    return passError(onMouseMove(args), getFullName());
}

// \name Layout and drawing

CError* CScrollerBar::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    // Comes after the base call because the layout measures the view's area.
    layoutParts();
    return nullptr;
}

// Computes clips, hit zones and image positions from the current model. Images 2, 0 and 1 are the
// thumb's start cap, middle and end cap; 4 and 3 are the grips at its start and end.
void CScrollerBar::layoutParts()
{
    const double L = trackLength();
    if (L < 0.1 || !viewArea())
        return;
    const CAreaRect& total = viewArea()->totalArea();
    const double cross = m_isVertical ? total.width : total.height;
    const double ts = m_thumbOffset * L, tl = m_thumbRatio * L, te = ts + tl;
    double w = 0.0, h = 0.0;
    auto along = [&](int32_t image)
    {
        getImageSize(image, true, w, h, true);
        return m_isVertical ? h : w;
    };
    const double c1 = along(1), c2 = along(2);
    const double g3 = m_isResizeable ? along(3) : 0.0, g4 = m_isResizeable ? along(4) : 0.0;
    // The hit zone takes 0.6 of the grip image's length, so an image of 20 is grabbed within 12
    // and the rest belongs to the body.
    const double z3 = m_isResizeable ? nearest(0.6 * g3) : 0.0, z4 = m_isResizeable ? nearest(0.6 * g4) : 0.0;
    const double a = windowScale();
    const double toUnits = a > 0.0 ? 1.0 / a : 1.0;
    // setClipRect takes layout units; the parts are computed in pixels.
    auto setClip = [&](int32_t clip, double start, double length)
    {
        if (clip < 0)
            return;
        if (m_isVertical)
            setClipRect(clip, 0.0, start * toUnits, cross * toUnits, length * toUnits);
        else
            setClipRect(clip, start * toUnits, 0.0, length * toUnits, cross * toUnits);
    };
    if (m_isShowRealRange && m_realRangeClip >= 0)
    {
        if (m_isVertical)
            setClipRect(m_realRangeClip, 0.4 * total.width * toUnits, m_offset * L * toUnits,
                        0.2 * total.width * toUnits, m_ratio * L * toUnits);
        else
            setClipRect(m_realRangeClip, m_offset * L * toUnits, 0.4 * total.height * toUnits,
                        m_ratio * L * toUnits, 0.2 * total.height * toUnits);
    }
    // The caps are put on whole pixels and the middle fills what lies between them. With ts =
    // 10.3, te = 60.3 and caps of 5, they start at 10 and 55, and the middle runs from 15 for 40,
    // so the pieces meet without a seam.
    const double p2 = px(ts), p1 = px(te - c1);
    setClip(m_clipIndex[2], p2, c2);
    setClip(m_clipIndex[1], p1, c1);
    setClip(m_clipIndex[0], nearest(128.0 * (p2 + c2)) / 128.0, nearest(p1 - (p2 + c2)));
    setClip(m_clipIndex[4], ts, g4);
    setClip(m_clipIndex[3], te - g3, g3);
    auto zone = [&](CRect& r, double start, double length)
    {
        if (m_isVertical)
            r = {0.0, start, cross, length};
        else
            r = {start, 0.0, length, cross};
    };
    // The zones stay in pixels, the unit of the mouse handlers' comparisons. A thumb from 20 to
    // 100 with grip zones of 12 gives 20 to 32, 32 to 88 and 88 to 100. Without zoom the grip
    // zones are empty and the body is the whole thumb.
    zone(m_partRects[kPartBody], ts + z4, tl - z3 - z4);
    zone(m_partRects[kPartEndGrip], te - z3, z3);
    zone(m_partRects[kPartStartGrip], ts, z4);
    for (int32_t k = 0; k < 5; ++k)
    {
        int32_t alignH = m_isVertical ? 0 : -1;
        int32_t alignV = m_isVertical ? -1 : 0;
        if (k == 3)
        {
            if (m_isVertical)
                alignV = 1;
            else
                alignH = 1;
        }
        // Runs after the clips are set, since the position is worked out from the clip; draw uses
        // the stored result.
        getAlignedImageCoords(k, true, alignH, alignV, m_clipIndex[k], m_imagePositions[k]);
    }
}

bool CScrollerBar::prepareDraw()
{
    CViewColors* c = colors();
    auto state = [&](const char* name)
    {
        if (c)
        {
            c->selectState(CString(name));
            c->resolve();
        }
    };
    // The colours hold one selected state at a time, so it has to be chosen and resolved before
    // the lists that use it are prepared. Each grip therefore gets its own selection below.
    state(m_hoverPart == kPartBody ? "Hilite" : "");
    for (int32_t k = 0; k < 3; ++k)
        prepareImageList(m_imageLists[k], k, true, false, nullptr, 1.0);
    if (m_isResizeable)
    {
        state(m_hoverPart == kPartEndGrip ? "Hover" : "");
        prepareImageList(m_imageLists[3], 3, true, false, nullptr, 1.0);
        state(m_hoverPart == kPartStartGrip ? "Hover" : "");
        prepareImageList(m_imageLists[4], 4, true, false, nullptr, 1.0);
    }
    return true;
}

void CScrollerBar::draw(CSector& sector)
{
    drawImageList(sector, m_imageLists[0], m_imagePositions[0][0], m_imagePositions[0][1], m_clipIndex[0],
                  !m_isVertical, m_isVertical);
    // The limit must match prepareDraw, which fills lists 3 and 4 only for a resizeable bar. Caps
    // and grips follow the middle piece, so they are painted over it.
    for (int32_t k = 1; k < (m_isResizeable ? 5 : 3); ++k)
        drawImageList(sector, m_imageLists[k], m_imagePositions[k][0], m_imagePositions[k][1], m_clipIndex[k],
                      false, false);
    if (m_isShowRealRange && m_realRangeClip >= 0)
        highlightClip(sector, m_realRangeClip);
}

} // namespace zun
