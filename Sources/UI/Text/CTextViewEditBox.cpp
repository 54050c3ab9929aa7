// The text view's in-place rename: a temporary edit box made from a run-time
// template over one paragraph, its read-out focused with the text selected, and
// the typed text written back when the read-out lets the focus go. Also the
// delay before a click on the selected item starts a rename. Main thread only.
#include "Core/Objects/CAttrValue.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"

#include <cmath>

namespace zun
{

namespace
{

// An own value other than "inherit" is kept as it stands, an empty one included; only that exact
// word falls back to the second attribute.
CString inheritOr(CObject& view, const char* own, const char* inherited)
{
    const CString& v = view.getAttrString(own);
    return v == "inherit" ? view.getAttrString(inherited) : v;
}

// Exactly four decimals, halves away from zero.
CString fourDecimals(double value)
{
    // For 1.23456 the scaled value is 12345.6, the sum 12346.1 and the floor 12346, which prints
    // as 1.2346. A negative value is rounded as its mirror image, so -1.23456 gives -1.2346.
    const double scaled = value * 10000.0;
    const double r = scaled >= 0.0 ? std::floor(scaled + 0.5) : -std::floor(0.5 - scaled);
    return CString::fromFixedPoint(int64_t(r), 4);
}

} // namespace

void CTextView::initEditBoxHandlers(CClassDesc& desc)
{
    using C = CTextView;
    // The read-out's blur raises the first event, through the listener set in openEditBox; the
    // click-edit timer's tick arrives as the second.
    desc.addEventWithArgs<C, &C::onEditboxTextChanged>("editbox-text-changed");
    desc.addEvent<C, &C::onEditboxTimer>("editbox-timer");
}

CError* CTextView::checkCanRename(int32_t paragraph, bool check)
{
    // With a can-rename event set and check true, the target is only asked: no request is recorded
    // here, and a target that can't be found ends the attempt without an error.
    const CString& event = getAttrString("editbox-can-rename-event");
    if (check && !event.isEmpty())
    {
        CObject* target = findObject(getAttrString("editbox-can-rename-target"));
        if (!target)
            return nullptr;
        return fail(target->runEvent(event));
    }
    // The box is not opened on the spot. The paragraph is kept, the pending flag raised and an
    // area update forced; a negative paragraph stands for the selected one, which openEditBox
    // looks up.
    m_renameRequest = paragraph;
    editBoxPending = 1;
    if (viewArea())
        viewArea()->forceAreaUpdate();
    return nullptr;
}

CError* CTextView::openEditBox()
{
    // One box at a time: m_editBoxName is the only handle to it, so overwriting the name would
    // leave the old box open with its listener still attached.
    if (!m_editBoxName.isEmpty())
        closeEditBox();
    const int32_t index = m_renameRequest >= 0 ? m_renameRequest : m_wrapper->selectedParagraph;
    setRevealParagraph(index, m_revealDeadline);
    if (CError* e = revealParagraph(0.0))
        return fail(e);
    m_editedParagraph = index;

    const CString& keyboardTag = getAttrString("virtual-keyboard-tag");
    const bool full = getAttrBool("is-editbox-full");
    CAttrMap scheme;
    scheme["accept-chars"].setText(getAttrString("accept-chars"));
    scheme["virtual-keyboard-tag"].setText(keyboardTag.isEmpty() ? CString("ui:virtual-keyboard")
                                                                 : keyboardTag);
    scheme["max-paragraph-length"].setInt(m_maxParagraphLength);
    scheme["paragraph-index"].setInt(index);
    scheme["placement"].setText(getAttrString("editbox-placement"));
    scheme["placement-match"].setText(getFullName());
    scheme["readout-placement"].setText(getAttrString("editbox-readout-placement"));
    scheme["readout-placement-match"].setText(getFullName());
    scheme["tab-group"].setText(getAttrString("tab-group"));
    scheme["text-alignment"].setText(inheritOr(*this, "editbox-text-alignment", "text-alignment"));
    scheme["text-alignment-v"].setText(inheritOr(*this, "editbox-text-alignment-v", "text-alignment-v"));
    // A text view with this attribute takes Tab even when read-only, and focusNextInTabGroup then
    // moves on from the named owner's place in the tab group.
    scheme["temp-editbox-owner"].setText(getFullName());
    scheme["title"].setText(m_wrapper->paragraph(index).text);
    scheme["z-index"].setInt(zIndex() + 10000);
    scheme["width"].setText(CString(full ? "100%" : "compact"));
    scheme["height"].setText(CString(full ? "100%" : "compact"));
    if (!full)
    {
        // The border is written in unscaled units, so pixel values are divided by the window
        // scale. With a left border of 12, a startY of 45 and a scale of 1.5 the result is
        // "L8.0000 T30.0000".
        const double scale = windowScale();
        const double left = viewArea() ? viewArea()->value(CViewArea::kInnerBorderLeft) / scale : 0.0;
        CString border("L");
        border.append(fourDecimals(left));
        border.append(CString(" T"));
        border.append(fourDecimals(m_wrapper->paragraph(index).startY / scale));
        scheme["outer-border"].setText(border);
    }

    CObject* box = nullptr;
    if (CError* e = createChild<CObject>(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"),
                                         true, &scheme))
        return fail(e);
    // The name is kept, not the pointer, so a box that has already gone is simply not found when
    // closeEditBox looks for it.
    m_editBoxName = box->getFullName();
    CString readout = m_editBoxName;
    readout.append(CString(".readout"));
    // The listener goes on before the focus is given, so that even an immediate blur is heard.
    // Passing true as is-tab makes the read-out's onFocus select the whole text.
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    if (CError* e = changeKeyFocus(readout, true))
        return fail(e);
    m_wrapper->onMouseMove(false, -1.0, -1.0);
    invalidate();
    return fail(sendEvent(CString("editbox-shown"), false));
}

void CTextView::closeEditBox()
{
    // May be called with no box open, as onMouseRelease does; the state is still reset and
    // "editbox-hidden" still sent.
    if (!m_editBoxName.isEmpty())
        if (CObject* box = findObject(m_editBoxName))
        {
            CString readout = m_editBoxName;
            readout.append(CString(".readout"));
            // Detached before the release, so that nothing the box raises while going away comes
            // back as another edit.
            unlistenObject(readout, CString("editbox-text-changed"));
            // Closing often starts inside the read-out's own blur.
            box->releaseBridged();
        }
    // Cleared before the event goes out, so a listener that opens a new box does not find the old
    // name.
    m_editBoxName = CString();
    m_editedParagraph = -1;
    invalidate();
    // There is no caller to hand an error to, so a listener's error is reported and deleted here.
    if (CError* e = fail(sendEvent(CString("editbox-hidden"), false)))
    {
        reportAndDeleteErrors(e);
    }
}

CError* CTextView::onEditboxTextChanged(CAttrMap& args)
{
    // The click that took the focus away may still have its release to come; the flag keeps that
    // release from starting a new rename delay, and onMouseRelease clears it.
    clickEditSuppressed = 1;
    // The box goes first, on cancel too. The text and index used below come from args, not from
    // the box.
    closeEditBox();
    if (argBool(args, "is-cancelled"))
        return nullptr;
    CString text = argText(args, "text");
    if (text.isEmpty())
        text = getAttrString("editbox-empty-value");
    // The single-click and double-click modes always edit paragraph 0. Otherwise the index is the
    // one openEditBox put in the template, which the read-out's onBlur sends back.
    int32_t index = 0;
    if (!m_editBoxOnDoubleClick && !m_editBoxOnSingleClick)
    {
        index = argInt(args, "paragraph-index");
    }
    // Unchanged text ends here, with no size update and no notices.
    if (m_wrapper->paragraph(index).text == text)
        return nullptr;
    // An index out of range is refused by the wrapper; the notices still go out.
    m_wrapper->setParagraphText(uint32_t(index), text);
    if (CError* e = updateCompactSize())
        return fail(e);
    if (CError* e = notifyTextChanged())
        return fail(e);
    invalidate();
    if (CError* e = requestScrollerUpdate())
        return fail(e);
    CAttrMap notice;
    notice["paragraph-index"].setInt(index);
    return fail(sendEvent(CString("paragraph-text-changed"), notice, false));
}

// \name Click-edit delay

CError* CTextView::startClickEditTimer()
{
    // The caller must have dropped an earlier timer, as onMouseRelease does, because
    // m_clickEditTimer is overwritten.
    CAttrMap scheme;
    scheme["interval"].setDouble(getAttrDouble("paragraph-click-edit-delay"));
    CObject* timer = nullptr;
    CError* e = createChild<CObject>(timer, getAttrString("interval-timer-tag"), CString("editbox-timer"),
                                     true, &scheme);
    // Stored before the error check, so dropClickEditTimer can still release whatever came back.
    m_clickEditTimer = timer;
    if (e)
        return fail(e);
    listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    return nullptr;
}

void CTextView::dropClickEditTimer()
{
    if (!m_clickEditTimer)
        return;
    // The member is cleared before the release, so code run by the release can't reach the timer
    // through it.
    CObject* timer = m_clickEditTimer;
    m_clickEditTimer = nullptr;
    unlistenObject(timer->getFullName(), CString("tick"));
    timer->release();
}

CError* CTextView::onEditboxTimer()
{
    if (CObject* timer = m_clickEditTimer)
    {
        // The delay is one-shot: the first tick detaches and gives up the timer.
        m_clickEditTimer = nullptr;
        unlistenObject(timer->getFullName(), CString("tick"));
        // Inside its own tick.
        timer->releaseBridged();
    }
    // -1 picks the paragraph selected when the box opens, and true lets the can-rename event have
    // its say first.
    return checkCanRename(-1, true);
}

} // namespace zun
