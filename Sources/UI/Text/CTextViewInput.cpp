// The text view's keyboard and mouse side: key focus and the tab group, keys
// handed to the wrapper, hovering, choosing and removing paragraphs, the caret's
// blinking and the whole-text clipboard events. Main thread only.
#include "Core/Objects/CAttrValue.h"
#include "Other/Graphics/CImage.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowRenderer.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

using enum keys::EKey;

// How long "focus-lost" is ignored while the keyboard window takes the pointer.
constexpr double kKeyboardFocusHold = 0.2;

} // namespace

void CTextView::initInputHandlers(CClassDesc& desc)
{
    using C = CTextView;
    desc.addEvent<C, &C::onCopy>("copy");
    desc.addEvent<C, &C::onCursorTimer>("cursor-timer");
    desc.addEvent<C, &C::onPaste>("paste");
}

CObject* CTextView::windowObject() const
{
    // The root view names its window in an attribute. Null is an ordinary result, for a view with
    // no root or a root with no window set, and callers must test for it.
    const CView* top = getRootView();
    if (!top)
        return nullptr;
    const CString& path = top->getAttrString("window");
    return path.isEmpty() ? nullptr : findObject(path);
}

CObject* CTextView::cursorTimer() const
{
    CView* top = getRootView();
    // Looked up by name at each call and not cached, so no pointer can outlive the timer.
    return top ? top->findObject(CString(".window-renderer.cursor-timer")) : nullptr;
}

bool CTextView::showsVirtualKeyboard()
{
    // Both the view and the global settings must agree; with no settings object the answer is no.
    if (!m_virtualKeyboardAllowed)
        return false;
    CGlobalSettings* settings = m_globalSettings.get();
    return settings && settings->showVirtualKeyboard;
}

// \name Key focus

CError* CTextView::changeKeyFocus(const CString& viewName, bool isTab)
{
    // Without a window the request is dropped and counts as success. An empty viewName is allowed:
    // onKeyPress uses it to end the entry.
    CObject* window = windowObject();
    if (!window)
        return nullptr;
    CAttrMap args;
    args["key-focus-view"].setText(viewName);
    args["is-tab"].setBool(isTab);
    return fail(window->runEvent(CString("change-key-focus"), args));
}

CError* CTextView::onFocus(CAttrMap& args)
{
    hasKeyFocus = 1;
    // Kept for onBlur, which puts this text back when the entry is cancelled.
    m_titleAtFocus = m_wrapper->paragraph(0).text;
    // A window without a cursor timer leaves the caret steady. The timer rests
    // while no field has the keys: this one wakes it and keeps it going.
    if (CObject* timer = cursorTimer())
    {
        listenObject(timer->getFullName(), CString("tick"), CString("cursor-timer"));
        if (auto* t = dynamic_cast<CUpdateTimer*>(timer))
            t->wake();
    }
    if (CError* e = updateLayout())
        return fail(e);
    // is-tab comes from changeKeyFocus, so a field reached by Tab, or a rename read-out, starts
    // with its text selected even when m_selectAllOnFocus is off.
    const bool selectAll = m_selectAllOnFocus || argBool(args, "is-tab");
    m_wrapper->beginEditing(selectAll, m_selectAllOnFocus != 0);
    if (showsVirtualKeyboard())
    {
        // The popup is not opened here: openVirtualKeyboard acts on this flag and clears it. Until
        // then the guard holds the focus, so a gain at 12.0 ignores its loss up to 12.2.
        keyboardPending = 1;
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(windowObject()))
            renderer->setFocusLossGuardTime(getCurrentTime() + kKeyboardFocusHold);
        if (viewArea())
            viewArea()->forceAreaUpdate();
    }
    return fail(runCommand(CString("focus"), nullptr));
}

CError* CTextView::onBlur()
{
    if (showsVirtualKeyboard())
    {
        // Empty arguments make "popup-toggle" shut the open popup without opening another.
        CAttrMap none;
        if (CError* e = runEvent(CString("popup-toggle"), none))
            return fail(e);
    }
    hasKeyFocus = 0;
    m_wrapper->endEditing();
    if (CObject* timer = cursorTimer())
        unlistenObject(timer->getFullName(), CString("tick"));
    // Read before the "blur" command runs, so the command can't change whether this entry counts
    // as cancelled.
    const bool cancelled = m_wrapper->escapePressed != 0;
    if (CError* e = runCommand(CString("blur"), nullptr))
        return fail(e);
    if (cancelled)
    {
        // Cancelling restores the text held at the gain of focus and skips the text-changed
        // notice, which only the other branch sends.
        if (CError* e = setAttr(CString("title"), m_titleAtFocus, true))
            return fail(e);
    }
    else if (CError* e = notifyTextChanged())
        return e;
    // Sent on cancel as well, since the owner of a rename box waits for it to close the box. It
    // comes last because that answer releases the box this read-out belongs to.
    CAttrMap args;
    args["text"].setText(m_wrapper->paragraph(0).text);
    args["paragraph-index"].setInt(getAttrInt("paragraph-index"));
    args["is-cancelled"].setBool(cancelled);
    return fail(sendEvent(CString("editbox-text-changed"), args, false));
}

bool CTextView::takesKey(int32_t code, bool ctrl) const noexcept
{
    // An editable view takes every key. A read-only one takes only Tab without Ctrl, when it has a
    // tab group or an edit box owner, and Return when m_acceptEnter is set.
    if (!m_wrapper->isReadOnly)
        return true;
    if (code == kKeyTab && !ctrl)
        return !m_tabGroupListName.isEmpty() || !getAttrString("temp-editbox-owner").isEmpty();
    return m_acceptEnter && code == kKeyReturn;
}

CError* CTextView::onKeyPress(CAttrMap& args)
{
    const bool ctrl = argBool(args, "is-ctrl");
    const bool shift = argBool(args, "is-shift");
    const int32_t code = argInt(args, "keycode");
    // An accepted Return never reaches the wrapper, so it can't add a line to the text.
    if (m_acceptEnter && code == kKeyReturn)
    {
        // The entry ends first, so that a listener reads the text as typed.
        if (CError* e = changeKeyFocus(CString(), false))
            return e;
        return fail(sendEvent(CString("enter-pressed"), false));
    }
    // Ctrl+Tab is not a focus move and goes on to the wrapper like other keys.
    if (code == kKeyTab && !ctrl)
        return focusNextInTabGroup(shift);
    bool handled = false;
    m_wrapper->onKeyPress(code, ctrl, shift, handled);
    if (CError* e = updateCompactSize())
        return fail(e);
    // The typed character, the caret and the selection show at once, not at
    // the next paint something else asks for.
    invalidate();
    if (!handled)
        return nullptr;
    // The wrapper reports handled when the key ends the entry. The hold set in onFocus is lifted
    // first, or a release within its 0.2 seconds could be ignored.
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(windowObject()))
        renderer->setFocusLossGuardTime(0.0);
    return fail(releaseKeyFocus());
}

CError* CTextView::focusNextInTabGroup(bool backwards)
{
    // A rename read-out stands in for its owner, so the owner's tab group decides where to go. If
    // the named owner can't be found, this view acts for itself.
    CTextView* owner = this;
    const CString& ownerName = getAttrString("temp-editbox-owner");
    if (!ownerName.isEmpty())
        if (auto* named = dynamic_cast<CTextView*>(findObject(ownerName)))
            owner = named;
    if (owner->m_tabGroupListName.isEmpty())
        return nullptr;
    CView* top = owner->getRootView();
    CObject* from = top ? static_cast<CObject*>(top) : owner;
    auto* group = dynamic_cast<CValueList*>(from->findObject(owner->m_tabGroupListName));
    // With fewer than two entries there is nowhere to move, and the focus stays where it is.
    if (!group || group->count() < 2)
        return nullptr;
    CView* taken = owner->nextUsableInTabGroup(group->values(), backwards, this);
    if (!taken)
        return nullptr;
    // Fields that edit through an edit box take the focus in it.
    if (auto* field = dynamic_cast<CTextView*>(taken))
        if (field->m_editBoxOnDoubleClick || field->m_editBoxOnSingleClick)
            return fail(field->checkCanRename(0, true));
    return changeKeyFocus(taken->getFullName(), true);
}

// \name Caret and clipboard

CError* CTextView::onCursorTimer()
{
    m_wrapper->blinkCaret();
    // Heard only with the keys: the next blink is due.
    if (auto* t = dynamic_cast<CUpdateTimer*>(cursorTimer()))
        t->wake();
    return nullptr;
}

CError* CTextView::onCopy()
{
    // Copies the whole text whatever was selected, and drops the selection afterwards.
    m_wrapper->selectAll(false);
    m_wrapper->copySelection();
    m_wrapper->resetSelection(true);
    return nullptr;
}

CError* CTextView::onPaste()
{
    // Paste replaces the whole text: everything is selected, deleted, and the clipboard put in its
    // place. The edit is closed before the notice, so listeners read the finished text.
    m_wrapper->beginEditing(true, false);
    m_wrapper->deleteSelection(true);
    m_wrapper->pasteText();
    m_wrapper->endEditing();
    return notifyTextChanged();
}

// \name Hover

CError* CTextView::onMouseEnter()
{
    if (CError* e = setState(CString("hover"), false))
        return fail(e);
    return fail(runCommand(CString("mouse-enter"), nullptr));
}

CError* CTextView::onMouseExit()
{
    if (CError* e = unsetState(CString("hover"), false))
        return fail(e);
    if (CError* e = runCommand(CString("mouse-exit"), nullptr))
        return fail(e);
    // The point (-1, -1) lies outside the text and takes the hover away. It follows the
    // "mouse-exit" command, so the command still sees the paragraph the pointer was on.
    m_wrapper->onMouseMove(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseTopExit()
{
    // Only the wrapper's hover is dropped here; the "hover" state and the exit command belong to
    // onMouseExit.
    m_wrapper->onMouseMove(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& args)
{
    // A real move outdates the point removeHoveredParagraph left behind.
    pendingHoverPoint[0] = pendingHoverPoint[1] = 0.0;
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // Remembered so that a move onto another paragraph can be noticed: the window then starts its
    // auto-click wait again, and onAutoClick does not choose an item the pointer has only just
    // reached.
    const int32_t hovered = m_wrapper->hoveredParagraph;
    // The button counts only if it was pressed in this view; a drag that began elsewhere passes as
    // a plain move.
    m_wrapper->onMouseMove(buttonHeld && argBool(args, "is-button-l"), x, y);
    if (hovered != m_wrapper->hoveredParagraph)
        if (CObject* window = windowObject())
            if (CError* e = window->runEvent(CString("reset-auto-click")))
                return fail(e);
    // Comes after the wrapper's move, because the repaint below is for the paragraph hovered now.
    updateRemoveGlyphHover(x, y);
    return fail(runCommand(CString("mouse-move"), &args));
}

void CTextView::updateRemoveGlyphHover(double x, double y)
{
    if (!m_removeGlyph)
    {
        removeGlyphHovered = 0;
        return;
    }
    // The glyph's box must be brought up to date before it is read below.
    prepareRemoveGlyph(false);
    double origin[2] = {0.0, 0.0};
    getWindowOrigin(origin);
    const double px = std::round(origin[0] + x);
    const double py = std::round(origin[1] + y);
    // The hit area is 4 units wider on each side, in scaled pixels. At scale 1.5 the margin is 6,
    // so a box at x 100 with width 16 is hit from 94 to 121; the far edge, 122, is outside.
    const double m = std::round(4.0 * windowScale());
    const int32_t* box = m_removeGlyphBox;
    const bool inside =
        box[0] - m <= px && px < box[0] + box[2] + m && box[1] - m <= py && py < box[1] + box[3] + m;
    // Repaints only when the state flips, not on each move.
    if (inside != (removeGlyphHovered != 0))
    {
        removeGlyphHovered = inside ? 1 : 0;
        m_wrapper->invalidateParagraph(m_wrapper->hoveredParagraph);
    }
}

// \name Choosing

CError* CTextView::onMousePress(CAttrMap& args)
{
    bool doubleClick = argBool(args, "is-double-click");
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // Worked out from the press itself, so the test below does not depend on an earlier move.
    updateRemoveGlyphHover(x, y);
    // A double click on the remove glyph or on a disabled paragraph counts as a single one. args
    // is changed too, so the "mouse-press" command is told the same.
    if (doubleClick && (removeGlyphHovered || m_wrapper->isDisabledAtY(x, y)))
    {
        doubleClick = false;
        args["is-double-click"].setBool(false);
    }
    buttonHeld = 1;
    if (removeGlyphHovered)
    {
        // The press only arms the removal, which happens on release. Neither the wrapper nor the
        // "mouse-press" command hears of it.
        removeGlyphPressed = 1;
        m_wrapper->invalidateParagraph(m_wrapper->hoveredParagraph);
        return nullptr;
    }
    if (m_wrapper->isReadOnly)
    {
        // Each kind of click looks at its own mode flag, and the rename request does not stop the
        // press from reaching the wrapper below.
        if (doubleClick ? m_editBoxOnDoubleClick : m_editBoxOnSingleClick)
        {
            if (CError* e = checkCanRename(0, true))
                return fail(e);
        }
        else if (doubleClick)
        {
            // Keeps the release of this double click from starting the rename delay.
            clickEditSuppressed = 1;
            if (m_wrapper->selectedParagraph >= 0)
                if (CError* e = sendEvent(CString("paragraph-dbl-clicked"), false))
                    return fail(e);
        }
    }
    m_wrapper->onMousePress(doubleClick, x, y);
    return fail(runCommand(CString("mouse-press"), &args));
}

bool CTextView::hasSubList()
{
    // A selected item with a sub-list must not close the window when clicked again; onMouseRelease
    // asks here first. Both the selection and the list use -1 for none.
    CDynList* list = m_dynListLink.get();
    return list && m_wrapper->selectedParagraph != -1 &&
           list->getChildListId(m_listId, m_wrapper->selectedParagraph) != -1;
}

CError* CTextView::onMouseRelease(CAttrMap& args)
{
    buttonHeld = 0;
    const double x = argDouble(args, "x");
    const double y = argDouble(args, "y");
    // A release over a disabled paragraph disarms the remove glyph and ends here: no choice, no
    // removal and no command.
    if (m_wrapper->isDisabledAtY(x, y))
    {
        removeGlyphPressed = 0;
        return nullptr;
    }
    if (removeGlyphPressed)
        return removeHoveredParagraph(x, y);
    const int32_t before = m_wrapper->selectedParagraph;
    m_wrapper->onParagraphClick(x, y);
    const int32_t after = m_wrapper->selectedParagraph;
    const int32_t hovered = m_wrapper->hoveredParagraph;
    // An unchanged selection is not enough, since a click beside the items leaves it unchanged
    // too. The pointer must also be over an enabled paragraph.
    const bool sameClick =
        after == before && after >= 0 && hovered >= 0 && !m_wrapper->paragraph(hovered).disabled;
    // m_sendSameResult lets a click on the selected item deliver its result again.
    if (after != before || m_sendSameResult)
    {
        if (CError* e = sendEvent(CString("selected-paragraph-changed"), false))
            return fail(e);
        closeEditBox();
        // Opens the item's sub-list if it has one; otherwise the choice goes to the result target.
        if (CError* e = deliverChoice(after))
            return fail(e);
    }
    if (sameClick && getAttrBool("is-selected-paragraph-click-cancels") && !hasSubList())
        if (CError* e = runEvent(CString("close-window")))
            return fail(e);
    // A second click cancels the delay started by the first. On a double click that opens no edit
    // box, the press sets clickEditSuppressed, this drops the timer, and the flag is used up
    // below, so no rename begins.
    dropClickEditTimer();
    if (clickEditSuppressed)
        clickEditSuppressed = 0;
    else if (sameClick && m_editBoxOnClick)
        if (CError* e = startClickEditTimer())
            return fail(e);
    return fail(runCommand(CString("mouse-release"), &args));
}

CError* CTextView::onMouseReleaseR(CAttrMap& args)
{
    // A selecting right click goes through the whole left-button release, "mouse-release" command
    // included, before its own command runs.
    if (getAttrBool("is-right-click-selects"))
        if (CError* e = onMouseRelease(args))
            return e;
    return fail(runCommand(CString("mouse-release-r"), &args));
}

CError* CTextView::removeHoveredParagraph(double x, double y)
{
    removeGlyphPressed = 0;
    const int32_t hovered = m_wrapper->hoveredParagraph;
    CValueList* list = m_valueListLink.get();
    if (!list || hovered < 0)
        return nullptr;
    double width = 0.0, height = 0.0;
    m_wrapper->getTextSize(width, height);
    const CAttrValue* offsetAttr = findAttribute("offset-y");
    const double offset = offsetAttr ? const_cast<CAttrValue*>(offsetAttr)->getDouble() : 0.0;
    // offset-y is a share of the text height, which is about to shrink, so the scroll is held as a
    // length. With height 1000 and offset 0.5 it is 500; at a new height of 980 the offset becomes
    // about 0.51.
    const double oldScroll = offset * height;

    CObjArray<CString> items = list->values();
    // The wrapper can show a paragraph that the list has no item for; then the list and the
    // selection are left alone.
    const bool listed = hovered < items.count();
    // Taken before the removal so that the selection can follow its item: with 3 selected and 1
    // removed, 2 is selected afterwards.
    const int32_t selected = m_wrapper->selectedParagraph;
    m_wrapper->removeParagraph(uint32_t(hovered));
    if (listed)
    {
        items.remove(hovered);
        // After the removal: the wrapper refuses a disabled paragraph, and the
        // one that moves up must be judged, not the one it replaces.
        if (selected == hovered)
            m_wrapper->selectParagraph(-1);
        else if (selected > hovered)
            m_wrapper->selectParagraph(selected - 1);
    }
    // The old index would now point at the paragraph that moved up.
    m_wrapper->hoveredParagraph = -1;
    if (CError* e = list->setValues(items))
        return fail(e);

    // Measured again only after the list has its new values, so the height matches what is now
    // shown.
    m_wrapper->getTextSize(width, height);
    const CAttrValue* ratioAttr = findAttribute("ratio-y");
    const double ratio = ratioAttr ? const_cast<CAttrValue*>(ratioAttr)->getDouble() : 1.0;
    // An emptied text has no height to divide by: back to the top.
    double newOffset = height > 0.0 ? oldScroll / height : 0.0;
    // The offset may not run past the end: a ratio of 0.25 allows at most 0.75, and the default of
    // 1.0 forces it to 0.
    newOffset = std::min(std::max(newOffset, 0.0), std::max(0.0, 1.0 - ratio));
    if (CError* e = setAttrDouble(CString("offset-y"), newOffset, true))
        return fail(e);
    if (CError* e = requestScrollerUpdate())
        return fail(e);
    double origin[2] = {0.0, 0.0};
    getWindowOrigin(origin);
    // The text has moved under a resting pointer, so the point is kept in window coordinates for
    // the hover to be worked out again; onMouseMove zeroes it.
    pendingHoverPoint[0] = origin[0] + x;
    pendingHoverPoint[1] = origin[1] + y;
    return nullptr;
}

CError* CTextView::selectParagraph(bool notify)
{
    const int32_t s = m_wrapper->selectedParagraph;
    // The text shown for an empty source is no item.
    const int32_t n = m_noItems ? 0 : m_wrapper->getParagraphCount();
    // Brings the selection into range. With 5 paragraphs, 7 becomes 4 and -1 becomes 0; with none
    // the result is -1.
    const int32_t v = n == 0 ? -1 : (s < 0 ? 0 : std::min(s, n - 1));
    // A selection already in range is left alone unless its paragraph is disabled, in which case
    // it is handed to the wrapper again.
    if (v == s && !m_wrapper->paragraph(v).disabled)
        return nullptr;
    if (notify)
        if (CError* e = sendEvent(CString("selected-paragraph-changed"), false))
            return fail(e);
    m_wrapper->selectParagraph(v);
    return nullptr;
}

} // namespace zun
