// CTextWrapper: positions, the caret, the character selection, the hovered and
// the selected paragraph, and the mouse operations that move them.
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextWrapper_p.h"
#include "Core/Tools/Numbers.h"

#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zun
{

namespace
{

} // namespace

// Ties points, character indexes and laid-out lines together for the caret, the selection and the
// highlighted paragraphs. A position names its line by the line's y, so the code looks the line up
// again instead of keeping a pointer. The mouse handlers turn a point into a position and move the
// caret or the selection end, after which computeSelectionRects derives up to three rectangles
// from the two ends. The old area is invalidated before the state changes and the new one
// afterwards, because the old place can't be found once it is overwritten.
void CTextWrapper::invalidate(double x, double y, double width, double height)
{
    // The owning text view places its clip areas from this state before the
    // rectangle is drawn again; a plain view owner only redraws.
    if (auto* view = dynamic_cast<CTextView*>(m_owner))
        view->updateClipAreas();
    if (m_owner)
        m_owner->invalidateRect(x, y, width, height);
}

// \name Positions

void CTextWrapper::placePositionOnLine(const CLine* line, CPosition& position, bool invalidate,
                                       bool setDesiredX, double x)
{
    update();
    if (!line)
    {
        // Without a line only lineY changes; charIndex, x and desiredX keep their former values.
        position.lineY = kNowhere;
        return;
    }
    if (invalidate)
        invalidateCaretAt(position);
    double acc = line->x;
    int32_t k = 0;
    const int32_t count = line->chars.count();
    // The nearer edge of a character wins. With two characters of advance 10 from x 0, a point at
    // 4 stays before the first, while 6 passes its middle and gives x 10, before the second.
    while (k < count)
    {
        const CChar& e = line->chars[k];
        if (acc + e.advance * 0.5 > x)
            break;
        acc += e.advance;
        ++k;
        if (acc > x)
            break;
        if (e.isBlank)
            acc += line->extraPerBlank;
    }
    position.lineY = line->y;
    // Past the last character the index is one beyond it; an empty line has no character to ask,
    // so its firstChar serves.
    if (k < count)
        position.charIndex = line->chars[k].charIndex;
    else
        position.charIndex = count > 0 ? line->chars[count - 1].charIndex + 1 : line->firstChar;
    position.x = std::max(0.0, acc);
    // Vertical moves leave desiredX alone, so the column survives a pass through shorter lines.
    if (setDesiredX)
        position.desiredX = position.x;
    if (invalidate)
        invalidateCaretAt(position);
}

void CTextWrapper::placePositionAtIndex(int32_t paragraphIndex, int32_t charIndex, CPosition& position,
                                        bool invalidate, bool setDesiredX, bool before)
{
    update();
    // Callers may pass an index outside the paragraph, such as -1 for a step left from its start.
    normalizeIndex(paragraphIndex, charIndex);
    if (invalidate)
        invalidateCaretAt(position);
    const CParagraph& p = paragraph(paragraphIndex);
    double lineY = kNowhere;
    double acc = 0.0;
    bool found = false;
    for (int32_t j = 0; j < p.lines.count() && !found; ++j)
    {
        const CLine& line = p.lines[j];
        if (int64_t(line.firstChar) > charIndex)
            break;
        lineY = line.y;
        acc = line.x;
        const int32_t count = line.chars.count();
        for (int32_t k = 0; k < count; ++k)
        {
            const CChar& e = line.chars[k];
            // Drawn characters can skip indexes. In a line holding indexes 0, 1 and 5, index 3
            // becomes 5 normally, but 1 when before is set.
            const bool stop = before ? k + 1 == count || int64_t(line.chars[k + 1].charIndex) > charIndex
                                     : int64_t(e.charIndex) >= charIndex;
            if (stop)
            {
                // An index inside a markup tag moves to the next drawn character.
                charIndex = int32_t(e.charIndex);
                found = true;
                break;
            }
            acc += e.advance;
            if (e.isBlank)
                acc += line.extraPerBlank;
        }
    }
    // With no stop the position rests at the end of the last line visited; a paragraph without
    // lines leaves kNowhere.
    position.lineY = lineY;
    position.charIndex = uint32_t(std::max(charIndex, 0));
    position.x = acc;
    if (setDesiredX)
        position.desiredX = acc;
    if (invalidate)
        invalidateCaretAt(position);
}

// Carries an index that runs over a paragraph's ends into its neighbours, counting each paragraph
// as its length plus one for the break. With lengths 3 and 5, index -1 in paragraph 1 becomes 3 in
// paragraph 0, and index 5 in paragraph 0 becomes 1 in paragraph 1. Beyond the whole text it stops
// at the first or last index.
void CTextWrapper::normalizeIndex(int32_t& paragraphIndex, int32_t& charIndex)
{
    const int32_t count = m_paragraphs.count();
    // Must come before the clamp, whose upper bound would be -1 here, and before the element
    // accesses below.
    if (count == 0)
    {
        paragraphIndex = 0;
        charIndex = 0;
        return;
    }
    paragraphIndex = std::clamp(paragraphIndex, 0, count - 1);
    while (charIndex < 0)
    {
        if (paragraphIndex == 0)
        {
            charIndex = 0;
            return;
        }
        --paragraphIndex;
        charIndex += m_paragraphs[paragraphIndex]->text.length() + 1;
    }
    while (charIndex > m_paragraphs[paragraphIndex]->text.length())
    {
        const int32_t length = m_paragraphs[paragraphIndex]->text.length();
        if (paragraphIndex == count - 1)
        {
            charIndex = length;
            return;
        }
        charIndex -= length + 1;
        ++paragraphIndex;
    }
}

void CTextWrapper::orderPositions(int32_t& paragraphA, int32_t& indexA, int32_t& paragraphB, int32_t& indexB)
{
    // Both pairs are normalized before the comparison, since different raw pairs can name the same
    // place.
    normalizeIndex(paragraphA, indexA);
    normalizeIndex(paragraphB, indexB);
    if (paragraphB < paragraphA || (paragraphB == paragraphA && indexB < indexA))
    {
        std::swap(paragraphA, paragraphB);
        std::swap(indexA, indexB);
    }
}

// Stops at the first or last line instead of returning null, so a huge n is a valid way to reach
// either end.
const CTextWrapper::CLine* CTextWrapper::lineOffset(const CLine* line, int32_t n) noexcept
{
    for (; line && n > 0 && line->next; --n)
        line = line->next;
    for (; line && n < 0 && line->previous; ++n)
        line = line->previous;
    return line;
}

// desiredX is left out: it only guides vertical moves and doesn't make a different place.
bool CTextWrapper::isSamePosition(const CPosition& a, const CPosition& b) noexcept
{
    return nearlyEqual(a.lineY, b.lineY) && nearlyEqual(a.x, b.x) && a.charIndex == b.charIndex;
}

int32_t CTextWrapper::paragraphOf(const CPosition& position)
{
    const CLine* line = findLineAtY(true, position.lineY);
    return line ? int32_t(line->paragraph) : -1;
}

// \name Caret

void CTextWrapper::beginEditing(bool selectAllNow, bool selectAllOnFocus)
{
    caretOn = 1;
    caretHold = 1;
    escapePressed = 0;
    invalidateCaretAt(caret);
    if (selectAllNow && !isReadOnly)
    {
        // While this is set, drags don't change the selection and a press selects everything
        // again; onParagraphClick clears it.
        selectAllPending = uint8_t(selectAllOnFocus);
        selectAll(true);
    }
}

void CTextWrapper::endEditing()
{
    caretOn = 0;
    caretHold = 0;
    // Needs the old caret position, so it has to run before the caret is reset.
    invalidateCaretAt(caret);
    caret = CPosition{};
    resetSelection(true);
}

void CTextWrapper::blinkCaret()
{
    // A held caret skips one blink, so it stays visible right after a key press or the start of
    // editing.
    if (caretHold)
    {
        caretHold = 0;
        return;
    }
    caretOn = caretOn ? 0 : 1;
    invalidateCaretAt(caret);
}

void CTextWrapper::invalidateCaretAt(const CPosition& position)
{
    if (const CLine* line = findLineAtY(true, position.lineY))
        invalidate(position.x, line->y, 2.0, line->fullHeight);
}

void CTextWrapper::refreshCaret()
{
    // The paragraph is taken from the line at the caret's old y; the index is kept, x and lineY
    // are computed anew, and desiredX stays.
    if (const CLine* line = findLineAtY(true, caret.lineY))
        placePositionAtIndex(int32_t(line->paragraph), int32_t(caret.charIndex), caret, true, false, false);
}

// \name Selection

void CTextWrapper::resetSelection(bool invalidateFirst)
{
    // The old rectangles must be invalidated now, because computeSelectionRects overwrites them.
    if (invalidateFirst)
        invalidateSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
}

void CTextWrapper::setSelectionEnd(const CPosition& position)
{
    invalidateSelection();
    // The anchor stays where it is, which is what lets a drag or a Shift move grow and shrink the
    // selection.
    selectionEnd = position;
    computeSelectionRects();
    invalidateSelection();
}

void CTextWrapper::computeSelectionRects()
{
    // Clearing first means that every early return below leaves an empty selection area.
    for (CRect& r : selectionRects)
        r = CRect{};
    if (isReadOnly || isSamePosition(selectionAnchor, selectionEnd))
        return;
    const CLine* anchorLine = findLineAtY(true, selectionAnchor.lineY);
    const CLine* endLine = findLineAtY(true, selectionEnd.lineY);
    if (!anchorLine || !endLine)
        return;
    // The selection may run backwards, so the ends are sorted by paragraph and then by character
    // index before the rectangles are built.
    const bool anchorFirst =
        anchorLine->paragraph < endLine->paragraph ||
        (anchorLine->paragraph == endLine->paragraph && selectionAnchor.charIndex <= selectionEnd.charIndex);
    const CLine* S = anchorFirst ? anchorLine : endLine;
    const CLine* E = anchorFirst ? endLine : anchorLine;
    const double xs = anchorFirst ? selectionAnchor.x : selectionEnd.x;
    const double xe = anchorFirst ? selectionEnd.x : selectionAnchor.x;
    if (S == E)
    {
        selectionRects[0] = {xs, S->y, xe - xs + 1.0, S->fullHeight};
        return;
    }
    selectionRects[0] = {xs, S->y, m_width - xs, S->fullHeight};
    selectionRects[2] = {0.0, E->y, xe + 1.0, E->fullHeight};
    const double top = S->y + S->fullHeight;
    if (E->y - top > 0.0)
        selectionRects[1] = {0.0, top, m_width, E->y - top};
}

void CTextWrapper::invalidateSelection()
{
    for (const CRect& r : selectionRects)
        invalidateRect(r);
}

void CTextWrapper::selectAll(bool moveCaret)
{
    update();
    if (moveCaret)
    {
        CPosition place;
        // The line whose box holds y 0: lines sit inside their boxes, so the
        // first line's own y can lie a fraction below 0.
        const CLine* line = findLineAtY(true, 0.0);
        if (!line && m_lineIndex.count() > 0)
        {
            const auto* first = m_lineIndex.first();
            if (first->key <= 0.0 && 0.0 < first->key + first->value->fullHeight)
                line = first->value;
        }
        // An x of 9999 lies past the characters of any narrower line, so the caret lands at that
        // line's end.
        if (line)
            placePositionOnLine(line, place, false, false, 9999.0);
        else
        {
            place.lineY = kNowhere;
            place.x = 0.0;
        }
        if (!isSamePosition(place, caret))
        {
            invalidateCaretAt(caret);
            caret = place;
            caret.desiredX = place.x;
            invalidateCaretAt(caret);
            resetSelection(true);
        }
    }
    invalidateSelection();
    // The ends are set after the caret has moved, since resetSelection above has just collapsed
    // both onto it.
    placePositionAtIndex(0, 0, selectionAnchor, false, false, false);
    const int32_t last = std::max(m_paragraphs.count() - 1, 0);
    placePositionAtIndex(last, paragraph(last).text.length(), selectionEnd, false, false, false);
    computeSelectionRects();
    invalidateSelection();
}

// \name Paragraph highlighting and mouse

bool CTextWrapper::selectParagraph(int32_t index)
{
    // A disabled target falls back to the current selection, which then counts as no change, or to
    // -1 when the current one is disabled too.
    if (paragraph(index).disabled)
        index = paragraph(selectedParagraph).disabled ? -1 : selectedParagraph;
    if (!isParagraphSelectable || index == selectedParagraph)
        return false;
    invalidateParagraph(selectedParagraph);
    selectedParagraph = index;
    invalidateParagraph(index);
    return true;
}

void CTextWrapper::invalidateParagraph(int32_t index)
{
    const CParagraph& p = paragraph(index);
    // Reaches 4 beyond the text on both sides and 1 below it.
    invalidate(-4.0, p.startY, m_width + 8.0, p.height + 1.0);
}

void CTextWrapper::onMouseMove(bool dragging, double x, double y)
{
    // Outside the width there is no line, so the hover is cleared and a drag keeps its last
    // selection end.
    const CLine* line = x < 0.0 || x > m_width ? nullptr : findLineAtY(false, y);
    if (isParagraphHoverable)
    {
        int32_t index = line ? int32_t(line->paragraph) : -1;
        if (paragraph(index).disabled)
            index = -1;
        if (index != hoveredParagraph)
        {
            invalidateParagraph(hoveredParagraph);
            hoveredParagraph = index;
            invalidateParagraph(index);
        }
    }
    if (dragging && !selectAllPending)
    {
        CPosition place;
        placePositionOnLine(line, place, false, false, x);
        if (line)
            setSelectionEnd(place);
    }
}

void CTextWrapper::onMousePress(bool doubleClick, double x, double y)
{
    const CLine* line = findLineAtY(false, y);
    if (!line || paragraph(int32_t(line->paragraph)).disabled)
        return;
    if (!isReadOnly)
    {
        if (doubleClick)
            selectAll(true);
        else
        {
            invalidateCaretAt(caret);
            placePositionOnLine(line, caret, false, false, x);
            caret.desiredX = caret.x;
            invalidateCaretAt(caret);
            resetSelection(true);
        }
    }
    // Runs last, so that it restores the full selection that placing the caret has just collapsed.
    if (selectAllPending)
        selectAll(true);
}

void CTextWrapper::onParagraphClick(double /*x*/, double y)
{
    const CLine* line = findLineAtY(false, y);
    if (!line || paragraph(int32_t(line->paragraph)).disabled)
        return;
    const CLine* any = findLineAtY(true, y);
    // A paragraph that consists of the rule image can't become the selected one.
    if (any && !(paragraph(int32_t(any->paragraph)).text == kRuleText))
        selectParagraph(int32_t(any->paragraph));
    if (selectAllPending)
    {
        // Cleared here so that the next press can place the caret normally.
        selectAllPending = 0;
        selectAll(true);
    }
}

bool CTextWrapper::isDisabledAtY(double /*x*/, double y)
{
    const CLine* line = findLineAtY(false, y);
    // A place without any line counts as disabled.
    return !line || paragraph(int32_t(line->paragraph)).disabled;
}

} // namespace zun
