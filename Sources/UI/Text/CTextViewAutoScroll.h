// "ui:textview-auto-scroll": a text view whose text may be wider than the view.
// While the pointer is over it the text slides sideways, smoothed by a timer,
// so that the part under the pointer shows; when the pointer leaves, the text
// glides back to its start and the timer goes. The children
// "auto-scroll-arrow-left" and "auto-scroll-arrow-right" (views with a "show"
// state) show while text is hidden on their side, and the text is clipped clear
// of them. Main thread only.
#pragma once

#include "UI/Text/CTextView.h"

namespace zun
{

class CTextViewAutoScroll : public CTextView
{
public:
    CTextViewAutoScroll() noexcept = default;
    ~CTextViewAutoScroll() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Fails without the two arrow views.
    [[nodiscard]] CError* initChilds() override;

    // \name Pointer and timer
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    // "auto-scroll-timer": one step; the timer goes once the text is back at rest.
    [[nodiscard]] virtual CError* onAutoScrollTimer();

    // \name Geometry
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    [[nodiscard]] CError* updateCompactSize() override;

    // One smoothing step of the position toward the target: shift, arrows, clip.
    [[nodiscard]] CError* stepAutoScroll();
    // The overflow from the text and view widths; a text that fits resets all.
    [[nodiscard]] CError* updateOverflow();
    // The text clip from the arrows shown.
    void updateArrowClip();

    // \name State (tests read it)
    double overflow() const noexcept { return m_overflow; }
    double position() const noexcept { return m_position; }
    double target() const noexcept { return m_target; }
    bool isReturning() const noexcept { return m_returning != 0; }
    bool isLeftArrowShown() const noexcept { return m_leftShown != 0; }
    bool isRightArrowShown() const noexcept { return m_rightShown != 0; }
    CObject* timer() const noexcept { return m_timer; }
    int32_t textClip() const noexcept { return m_textClip; }

private:
    CError* fail(CError* e) const;
    double viewWidth() const noexcept;
    // Sets or unsets "show" when the arrow's wanted state differs; reports a change.
    CError* showArrow(CView* arrow, uint8_t& shown, bool wanted, bool& changed);

    CView* m_leftArrow = nullptr;
    CView* m_rightArrow = nullptr;
    uint8_t m_leftShown = 0;
    uint8_t m_rightShown = 0;
    uint8_t m_returning = 0;
    double m_overflow = 0.0;
    double m_position = 0.0;
    double m_target = 0.0;
    CObject* m_timer = nullptr; // a child
};

} // namespace zun
