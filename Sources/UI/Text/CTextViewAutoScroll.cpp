/*
 * Slides an overlong text sideways under the pointer. Entering creates a child timer, moves write
 * a target as a fraction of the view's width, and a tick eases the position toward it, then
 * derives the shift and the arrows from position and overflow. Leaving sets the target to zero and
 * raises a flag that lets a later tick drop the timer. A new measure or area recomputes the
 * overflow, which either runs one step or puts everything back to rest.
 */
#include "UI/Text/CTextViewAutoScroll.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CMakeChild.h"
#include "UI/Layout/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Room the text leaves for a shown arrow, in layout units.
constexpr double kLeftArrowRoom = 11.0;
constexpr double kRightArrowRoom = 12.0;

} // namespace

void CTextViewAutoScroll::initHandlerTable(CClassDesc& desc)
{
    CTextView::initHandlerTable(desc);
    using C = CTextViewAutoScroll;
    desc.addEvent<C, &C::onAutoScrollTimer>("auto-scroll-timer");
}

CError* CTextViewAutoScroll::fail(CError* e) const
{
    return passError(e, getFullName());
}

double CTextViewAutoScroll::viewWidth() const noexcept
{
    return viewArea() ? viewArea()->totalArea().width : 0.0;
}

CError* CTextViewAutoScroll::initChilds()
{
    if (CError* e = CTextView::initChilds())
        return fail(e);
    if (CError* e = findObjectChecked(m_leftArrow, CString(".auto-scroll-arrow-left")))
        return fail(e);
    return fail(findObjectChecked(m_rightArrow, CString(".auto-scroll-arrow-right")));
}

// \name Animation

CError* CTextViewAutoScroll::showArrow(CView* arrow, uint8_t& shown, bool wanted, bool& changed)
{
    if (wanted == (shown != 0))
        return nullptr;
    shown = wanted ? 1 : 0;
    changed = true;
    return wanted ? arrow->setState(CString("show"), false) : arrow->unsetState(CString("show"), false);
}

CError* CTextViewAutoScroll::stepAutoScroll()
{
    // Each step keeps nine tenths of the old position: from 0 toward a target of 1 it goes 0.1,
    // 0.19, 0.271.
    m_position = 0.9 * m_position + 0.1 * m_target;
    // The ramp is flat at both ends, so the text is fully left below position 0.1875 and fully
    // right above 0.8125. With an overflow of 100, position 0.5 gives a shift of -50.
    const double shift = -std::min(1.0, std::max(0.0, 1.6 * m_position - 0.3)) * m_overflow;
    const double old = horizontalShift;
    horizontalShift = shift;
    if (std::fabs(shift - old) > 0.1)
        invalidate();
    bool changed = false;
    // Between 0.3 and 0.7 both arrows show. An overflow of one pixel or less shows neither.
    if (m_leftArrow)
        if (CError* e = showArrow(m_leftArrow, m_leftShown, m_position > 0.3 && m_overflow > 1.0, changed))
            return fail(e);
    if (m_rightArrow)
        if (CError* e = showArrow(m_rightArrow, m_rightShown, m_position < 0.7 && m_overflow > 1.0, changed))
            return fail(e);
    if (changed)
        updateArrowClip();
    return nullptr;
}

void CTextViewAutoScroll::updateArrowClip()
{
    // The first call adds a clip for the text; later calls reuse its index.
    if (m_textClip == 1)
        m_textClip = addClip();
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    const CAreaRect total = viewArea() ? viewArea()->totalArea() : CAreaRect{};
    // Clip rectangles are in layout units, hence the division by the scale. A width of 200 with
    // both arrows leaves 177, starting at 11.
    double width = total.width / s;
    if (m_leftShown)
        width -= kLeftArrowRoom;
    if (m_rightShown)
        width -= kRightArrowRoom;
    setClipRect(m_textClip, m_leftShown ? kLeftArrowRoom : 0.0, 0.0, width, total.height / s);
    invalidate();
}

CError* CTextViewAutoScroll::updateOverflow()
{
    if (!wrapper())
        return nullptr;
    double textWidth = 0.0, textHeight = 0.0;
    wrapper()->getTextSize(textWidth, textHeight);
    const double width = viewWidth();
    // Without a usable text or view width the former overflow and shift stay as they are.
    if (textWidth < 1.0 || width < 1.0)
        return nullptr;
    if (textWidth > width)
    {
        m_overflow = textWidth - width;
        return stepAutoScroll();
    }
    m_overflow = m_position = m_target = 0.0;
    if (std::fabs(horizontalShift) > 0.4)
    {
        horizontalShift = 0.0;
        invalidate();
    }
    bool changed = false;
    for (auto [arrow, shown] : {std::pair{m_leftArrow, &m_leftShown}, std::pair{m_rightArrow, &m_rightShown}})
        if (arrow && *shown)
        {
            *shown = 0;
            changed = true;
            if (CError* e = arrow->unsetState(CString("show"), true))
                return fail(e);
        }
    // A re-measure without a change of area gets no area update: the text
    // would stay cut beside arrows no longer shown.
    if (changed)
        updateArrowClip();
    return nullptr;
}

// \name Pointer and timer

CError* CTextViewAutoScroll::onMouseEnter()
{
    if (CError* e = CTextView::onMouseEnter())
        return fail(e);
    // Coming back while the text still glides finds the timer alive, and a second one must not be
    // made.
    if (m_timer)
        return nullptr;
    CAttrMap scheme;
    // Bound, so that the timer keeps the view's rate.
    scheme["fps"].setText(CString("{*/^ update-fps}"));
    CObject* timer = nullptr;
    CError* e =
        makeWholeChild(this, timer, getAttrString("timer-tag"), CString("auto-scroll-timer"), &scheme);
    if (e)
        return fail(e);
    m_timer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("auto-scroll-timer"));
    return stepAutoScroll();
}

CError* CTextViewAutoScroll::onMouseMove(CAttrMap& args)
{
    if (CError* e = CTextView::onMouseMove(args))
        return fail(e);
    const double width = viewWidth();
    if (width > 1.0)
    {
        // The target is not limited to 0..1 here; the ramp in stepAutoScroll bounds the shift.
        m_target = (argDouble(args, "x")) / width;
    }
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseExit()
{
    if (CError* e = CTextView::onMouseExit())
        return fail(e);
    m_returning = 1;
    m_target = 0.0;
    return nullptr;
}

CError* CTextViewAutoScroll::onAutoScrollTimer()
{
    if (CError* e = stepAutoScroll())
        return e;
    // The easing never lands exactly on zero, hence the threshold: from position 1 it takes 66
    // steps to get below 0.001.
    if (!m_returning || m_position >= 0.001)
        return nullptr;
    m_returning = 0;
    if (CObject* timer = m_timer)
    {
        m_timer = nullptr;
        unlistenObject(timer->getFullName(), CString("tick"));
        // Inside its own tick.
        timer->releaseBridged();
    }
    return nullptr;
}

// \name Geometry

CError* CTextViewAutoScroll::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CTextView::handleViewAreaUpdate(total, clip))
        return fail(e);
    if (CError* e = updateOverflow())
        return e;
    // Needed even when the overflow is unchanged, because the clip also depends on the size of the
    // area.
    updateArrowClip();
    return nullptr;
}

CError* CTextViewAutoScroll::updateCompactSize()
{
    if (CError* e = CTextView::updateCompactSize())
        return fail(e);
    return updateOverflow();
}

} // namespace zun
