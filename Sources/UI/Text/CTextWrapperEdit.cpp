// CTextWrapper: the key handler of editable text, insertion and deletion across
// paragraphs, word moves, the plain-text clipboard and the snapshot history.
#include "UI/Text/CTextWrapper.h"

#include "Core/App/CClipboard.h"
#include "UI/Views/CView.h"

#include <algorithm>

namespace zun
{

namespace
{

// Applies key codes to editable text: codes below 0xE000 are characters, and those from there on
// are commands. onKeyPress finds the caret's line, removes any selection where needed, and passes
// the change to the insert, split and delete methods. These rewrite whole paragraph texts and then
// place the caret again by paragraph and character index, because its old line y may no longer fit
// the new layout. The history keeps full copies of the texts, saved before a change, with
// m_historyIndex marking the entry that the next undo restores.
constexpr int32_t kFirstKeyCode = 0xE000;

CString charString(uint32_t code)
{
    CString s;
    s.appendChar(code < 256 ? char(code) : ' ');
    if (code >= 256)
    {
        // The blank appended above only makes room for one character; once the string is wide, the
        // real code replaces it.
        s.makeWide(1);
        s.data32()[0] = code;
    }
    return s;
}

CString joined(const CString& a, const CString& b, const CString& c = CString())
{
    CString s = a;
    s.append(b);
    s.append(c);
    return s;
}

} // namespace

// An index out of range yields the shared placeholder, so callers get a valid reference, but what
// they write there reaches no paragraph of the text.
CTextWrapper::CParagraph& CTextWrapper::mutableParagraph(int32_t index) noexcept
{
    return index >= 0 && index < m_paragraphs.count() ? *m_paragraphs[index] : m_placeholder;
}

// \name Accepted characters

void CTextWrapper::setAcceptedChars(const CString& text)
{
    m_acceptedChars.clear();
    for (int i = 0; i < text.length(); ++i)
    {
        const uint32_t c = text.charAt(i);
        // Code 0 and the command range are left out, matching the limits that isCharAccepted
        // checks.
        if (c >= 1 && c < uint32_t(kFirstKeyCode))
            m_acceptedChars[int32_t(c)] = 1;
    }
}

bool CTextWrapper::isCharAccepted(int32_t code) const noexcept
{
    if (code < 1 || code >= kFirstKeyCode)
        return false;
    // An empty set accepts every character code in range; otherwise only listed ones pass.
    return m_acceptedChars.isEmpty() || m_acceptedChars.contains(code);
}

// \name Keys

void CTextWrapper::finishCaretMove(bool shift)
{
    // With Shift the anchor stays and the selection stretches to the caret; without it both ends
    // collapse onto the caret.
    if (shift)
        setSelectionEnd(caret);
    else
        resetSelection(true);
}

void CTextWrapper::onKeyPress(int32_t code, bool ctrl, bool shift, bool& handled)
{
    caretOn = 1;
    caretHold = 1;
    // Escape is the only key that sets this to true; edits and caret moves return with false.
    handled = false;
    // Only characters are checked against the accepted set; command codes go on to the switch.
    if (code < 1 || isReadOnly || (code < kFirstKeyCode && !isCharAccepted(code)))
        return;
    // Without a line at the caret no key has an effect, undo and redo included.
    const CLine* line = findLineAtY(true, caret.lineY);
    if (!line)
        return;
    if (code == int32_t(kKeyUndo))
    {
        undo();
        return;
    }
    if (code == int32_t(kKeyRedo))
    {
        redo();
        return;
    }
    // An empty selection is first moved onto the caret, so that a Shift move extends from where
    // the caret is now.
    if (isSamePosition(selectionAnchor, selectionEnd))
        resetSelection(false);
    const bool selectionEmpty = isSamePosition(selectionAnchor, selectionEnd);

    switch (uint32_t(code))
    {
    case kKeyEscape:
        escapePressed = 1;
        handled = true;
        resetSelection(true);
        return;
    case kKeyDelete:
    case kKeyBackspace:
        // The snapshot is taken here for both branches, which is why deleteSelection is told not
        // to save another.
        saveSnapshot();
        if (selectionEmpty)
        {
            int32_t n = code == int32_t(kKeyDelete) ? 1 : -1;
            if (ctrl)
                n = wordDistance(caret, n);
            deleteChars(caret, n);
        }
        else
            deleteSelection(false);
        return;
    case kKeyTab:
        // Saves a snapshot even when nothing is selected, so one undo takes back the whole tab.
        deleteSelection(true);
        insertText(CString("    "), true);
        resetSelection(true);
        return;
    case kKeyReturn:
        deleteSelection(true);
        // Ctrl keeps the break inside the paragraph as character 10, while plain Return makes a
        // new paragraph.
        if (ctrl)
            insertChar(10, true);
        else
            splitParagraph();
        resetSelection(true);
        return;
    case kKeyHome:
    case kKeyEnd:
    {
        const bool home = code == int32_t(kKeyHome);
        const CLine* target = line;
        // The extreme offsets rely on lineOffset stopping at the first and last line.
        if (ctrl)
            target = lineOffset(line, home ? -0x7FFFFFFF : 0x7FFFFFFF);
        placePositionOnLine(target, caret, true, true, home ? 0.0 : m_width);
        finishCaretMove(shift);
        return;
    }
    case kKeyUp:
    case kKeyDown:
    case kKeyPageUp:
    case kKeyPageDown:
    {
        const int32_t n = code == int32_t(kKeyUp)       ? -1
                          : code == int32_t(kKeyDown)   ? 1
                          : code == int32_t(kKeyPageUp) ? -10
                                                        : 10;
        if (n < 0 && !line->previous)
            placePositionOnLine(line, caret, true, true, 0.0);
        else if (n < 0 || line->next)
            placePositionOnLine(lineOffset(line, n), caret, true, false, caret.desiredX);
        else
            placePositionOnLine(line, caret, true, true, m_width);
        finishCaretMove(shift);
        return;
    }
    case kKeyLeft:
    case kKeyRight:
    {
        int32_t d = code == int32_t(kKeyLeft) ? -1 : 1;
        if (ctrl)
            d = wordDistance(caret, d);
        // The index may leave the paragraph. Right at index 3 of a 3-character paragraph passes 4,
        // which is normalized to index 0 of the next paragraph if there is one.
        placePositionAtIndex(int32_t(line->paragraph), int32_t(caret.charIndex) + d, caret, true, true,
                             d < 0);
        finishCaretMove(shift);
        return;
    }
    case kKeySelectAll: selectAll(true); return;
    case kKeyCut:
    case kKeyCopy:
        copySelection();
        if (code == int32_t(kKeyCut))
            deleteSelection(true);
        return;
    case kKeyPaste:
        // This saves the only snapshot of a paste, so all pasted paragraphs are undone in one
        // step.
        deleteSelection(true);
        pasteText();
        if (m_owner)
            m_owner->invalidate();
        return;
    default: break;
    }
    // Commands without a case above must not be typed as characters.
    if (code >= kFirstKeyCode)
        return;
    // One snapshot per word of typing; after undo steps the first typed
    // character takes one too, so the redo entries end there.
    if (code == 32 || m_historyIndex < m_history.count() - 1)
        saveSnapshot();
    deleteSelection(false);
    insertChar(uint32_t(code), true);
    resetSelection(true);
}

// \name Inserting and deleting

void CTextWrapper::insertChar(uint32_t code, bool advance)
{
    const CLine* line = findLineAtY(true, caret.lineY);
    if (!line)
        return;
    const int32_t p = int32_t(line->paragraph);
    const CString& text = paragraph(p).text;
    // A limit below 1 means that the length is unlimited.
    if (maxParagraphLength >= 1 && text.length() >= maxParagraphLength)
        return;
    const int32_t at = std::min(int32_t(caret.charIndex), text.length());
    // Built in full before setParagraphText, because text refers to the string that call replaces.
    const CString next = joined(text.mid(0, at), charString(code), text.mid(at));
    invalidateParagraph(p);
    setParagraphText(uint32_t(p), next);
    // The layout must be current before the second invalidation, which reads the paragraph's new
    // place and height.
    update();
    invalidateParagraph(p);
    placePositionAtIndex(p, at + (advance ? 1 : 0), caret, true, true, false);
}

void CTextWrapper::insertText(const CString& piece, bool advance)
{
    const CLine* line = findLineAtY(true, caret.lineY);
    if (!line)
        return;
    const int32_t p = int32_t(line->paragraph);
    const CString& text = paragraph(p).text;
    const int64_t room = int64_t(maxParagraphLength > 0 ? maxParagraphLength : 999999999) - text.length();
    if (room < 1)
        return;
    // Only what fits is inserted: with a limit of 10 and 8 characters present, a piece of 5 gives
    // 2, and the caret advances by those 2.
    const int32_t count = int32_t(std::min<int64_t>(piece.length(), room));
    const int32_t at = std::min(int32_t(caret.charIndex), text.length());
    const CString next = joined(text.mid(0, at), piece.mid(0, count), text.mid(at));
    invalidateParagraph(p);
    setParagraphText(uint32_t(p), next);
    update();
    invalidateParagraph(p);
    placePositionAtIndex(p, at + (advance ? count : 0), caret, true, true, false);
}

void CTextWrapper::splitParagraph()
{
    const CLine* line = findLineAtY(true, caret.lineY);
    if (!line)
        return;
    const int32_t p = int32_t(line->paragraph);
    // A copy rather than a reference, since the paragraph is rewritten before its tail is read.
    const CString text = paragraph(p).text;
    const int32_t at = std::min(int32_t(caret.charIndex), text.length());
    invalidateParagraph(p);
    insertParagraph(uint32_t(p), CString());
    // The head goes to p and the tail to p + 1: splitting "abcd" at 2 gives "ab" and "cd".
    setParagraphText(uint32_t(p), text.mid(0, at));
    setParagraphText(uint32_t(p + 1), text.mid(at));
    update();
    invalidateParagraph(p);
    invalidateParagraph(p + 1);
    placePositionAtIndex(p + 1, 0, caret, true, true, false);
}

void CTextWrapper::deleteRange(int32_t paragraphA, int32_t indexA, int32_t paragraphB, int32_t indexB,
                               int32_t& paragraphOut, int32_t& indexOut)
{
    orderPositions(paragraphA, indexA, paragraphB, indexB);
    // Read before any paragraph is removed. Deleting from index 2 of "hello" to index 3 of a
    // following "world" leaves "held".
    const CString next =
        joined(paragraph(paragraphA).text.mid(0, indexA), paragraph(paragraphB).text.mid(indexB));
    invalidateCaretAt(caret);
    invalidateParagraph(paragraphA);
    // Goes from the last paragraph down, so the indexes still to be removed don't shift.
    for (int32_t k = paragraphB; k > paragraphA; --k)
    {
        invalidateParagraph(k);
        removeParagraph(uint32_t(k));
    }
    setParagraphText(uint32_t(paragraphA), next);
    invalidateParagraph(paragraphA);
    paragraphOut = paragraphA;
    indexOut = indexA;
}

void CTextWrapper::deleteChars(CPosition& position, int32_t n)
{
    const CLine* line = findLineAtY(true, position.lineY);
    if (n == 0 || !line)
        return;
    const int32_t p = int32_t(line->paragraph);
    const int32_t i = int32_t(position.charIndex);
    int32_t rp = 0, ri = 0;
    // i + n may cross a paragraph's end, and deleteRange sorts and normalizes the ends. Backspace
    // at the start of a paragraph gives -1, the end of the previous one, and so joins the two; at
    // the very start of the text nothing is removed.
    deleteRange(p, i, p, i + n, rp, ri);
    placePositionAtIndex(rp, ri, position, true, true, false);
    resetSelection(true);
}

void CTextWrapper::deleteSelection(bool snapshot)
{
    if (snapshot)
        saveSnapshot();
    invalidateSelection();
    const CLine* anchorLine = findLineAtY(true, selectionAnchor.lineY);
    const CLine* endLine = findLineAtY(true, selectionEnd.lineY);
    if (anchorLine && endLine && !isSamePosition(selectionAnchor, selectionEnd))
    {
        int32_t rp = 0, ri = 0;
        deleteRange(int32_t(anchorLine->paragraph), int32_t(selectionAnchor.charIndex),
                    int32_t(endLine->paragraph), int32_t(selectionEnd.charIndex), rp, ri);
        placePositionAtIndex(rp, ri, caret, true, true, false);
    }
    // Both ends collapse onto the caret even when nothing was deleted.
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
}

int32_t CTextWrapper::wordDistance(const CPosition& position, int32_t d)
{
    const CLine* line = findLineAtY(true, position.lineY);
    if (d == 0 || !line)
        return 0;
    d = d < 0 ? -1 : 1;
    int32_t p = int32_t(line->paragraph);
    // Going back, the scan starts one lower so that it passes a blank directly before the caret.
    // In "ab cd" index 5 gives -2, the start of "cd", and index 3 gives -3, the start of the text;
    // going forward, index 0 gives 2, the blank.
    int32_t i = int32_t(position.charIndex) - (d < 0 ? 1 : 0);
    int32_t n = 0;
    for (;;)
    {
        i += d;
        normalizeIndex(p, i);
        n += d;
        const CString& text = paragraph(p).text;
        if (d < 0 && i < 1)
        {
            n -= 1;
            break;
        }
        if (d > 0 && i >= text.length() - 1)
        {
            n += 1;
            break;
        }
        // Past the text's end (the end of a previous paragraph) is a boundary.
        if (i >= text.length() || text.charAt(i) == 32)
            break;
    }
    return n;
}

// \name Clipboard

void CTextWrapper::copySelection()
{
    const CLine* anchorLine = findLineAtY(true, selectionAnchor.lineY);
    const CLine* endLine = findLineAtY(true, selectionEnd.lineY);
    if (!anchorLine || !endLine || isSamePosition(selectionAnchor, selectionEnd))
        return;
    int32_t pa = int32_t(anchorLine->paragraph), ia = int32_t(selectionAnchor.charIndex);
    int32_t pb = int32_t(endLine->paragraph), ib = int32_t(selectionEnd.charIndex);
    // mid needs a start and a positive length, but the selection may have been made backwards.
    orderPositions(pa, ia, pb, ib);
    CString out;
    if (pa == pb)
        out = paragraph(pa).text.mid(ia, ib - ia);
    else
        for (int32_t k = pa; k <= pb; ++k)
        {
            const CString& text = paragraph(k).text;
            const int32_t from = k == pa ? ia : 0;
            const int32_t to = k == pb ? ib : text.length();
            // Across paragraphs an inner line break is written as [BR], so that pasteText can tell
            // it from the break between two paragraphs.
            out.append(text.mid(from, to - from).replaced(CString("\n"), CString("[BR]")));
            if (k < pb)
                out.append("\r\n");
        }
    setClipboardText(out);
}

void CTextWrapper::pasteText()
{
    CString clip;
    getClipboardText(clip);
    // Filtering comes before the split, so if character 10 isn't accepted the pasted text stays in
    // one paragraph.
    if (!m_acceptedChars.isEmpty())
    {
        CString kept;
        for (int i = 0; i < clip.length(); ++i)
            if (isCharAccepted(int32_t(clip.charAt(i))))
                kept.append(charString(clip.charAt(i)));
        clip = kept;
    }
    CObjArray<CString> pieces;
    clip.split(pieces, 10, true);
    for (int32_t k = 0; k < pieces.count(); ++k)
    {
        const CString piece =
            pieces[k].replaced(CString("\r"), CString()).replaced(CString("[BR]"), CString("\n"));
        insertText(piece, true);
        // No split follows the last piece, so text without a break stays within the caret's
        // paragraph.
        if (k + 1 < pieces.count())
            splitParagraph();
    }
    resetSelection(true);
}

// \name History

void CTextWrapper::saveSnapshot()
{
    ++m_historyIndex;
    // Cuts off the entries above the new one, which ends any redo. With 4 entries and index 1,
    // entry 2 is overwritten and entry 3 dropped.
    m_history.setCount(m_historyIndex + 1);
    CHistoryEntry& entry = m_history[m_historyIndex];
    entry.caret = caret;
    entry.caretLineNumber = -1;
    if (const CLine* line = findLineAtY(true, caret.lineY))
    {
        entry.caretLineNumber = 0;
        // The line is saved as its number from the top, because restoring lays out new lines.
        for (const CLine* l = line->previous; l; l = l->previous)
            ++entry.caretLineNumber;
    }
    // The entry may be a reused one that still holds older texts.
    entry.texts.clear();
    for (int32_t k = 0; k < m_paragraphs.count(); ++k)
        entry.texts.add(m_paragraphs[k]->text);
}

void CTextWrapper::restoreSnapshot()
{
    if (m_historyIndex < 0 || m_historyIndex >= m_history.count())
        return;
    const CHistoryEntry& entry = m_history[m_historyIndex];
    clearParagraphs();
    for (int32_t k = 0; k < entry.texts.count(); ++k)
        addParagraph(entry.texts[k]);
    // The lines must exist before the caret's line can be counted off below.
    update();
    caret = entry.caret;
    const CLine* line =
        m_paragraphs.count() > 0 && paragraph(0).lines.count() > 0 ? &paragraph(0).lines[0] : nullptr;
    // A saved number of -1 takes no step and ends on the first line, just as 0 does.
    for (int32_t n = entry.caretLineNumber; line && n > 0; --n)
        line = line->next;
    caret.lineY = line ? line->y : kNowhere;
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
    if (m_owner)
        m_owner->invalidate();
}

// Undo from the newest entry first records the current state, so that redo can
// bring back what the undo took.
void CTextWrapper::undo()
{
    if (m_historyIndex < 0)
        return;
    if (m_historyIndex == m_history.count() - 1)
    {
        const int32_t index = m_historyIndex;
        saveSnapshot();
        // Set back so that the entry just saved stays above as the redo target. With one entry at
        // index 0, the current state goes to 1, entry 0 is restored and the index ends at -1.
        m_historyIndex = index;
    }
    restoreSnapshot();
    --m_historyIndex;
}

void CTextWrapper::redo()
{
    // The index rests one below the state on display, so the next state is two above it. With 2
    // entries and index -1 after an undo, redo restores entry 1 and leaves the index at 0.
    if (m_historyIndex + 2 >= m_history.count())
        return;
    ++m_historyIndex;
    ++m_historyIndex;
    restoreSnapshot();
    --m_historyIndex;
}

} // namespace zun
