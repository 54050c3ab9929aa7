// The read-out's editing: the text model (accepted characters, length limit,
// caret and selection), keys, mouse placement and drag selection, word jumps,
// clipboard keys, the word-by-word history and moving through the tab group.
// Main thread only.
#include "Core/App/CClipboard.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindowRenderer.h"

#include <algorithm>
#include <vector>

namespace zun
{

namespace
{

// Key codes up to this value are typed characters; anything above is an editing key, and
// filterText drops it from text.
constexpr int32_t kLastChar = 0xDFFF;
// Special keys arrive as the text wrapper's codes.
using enum keys::EKey;

// 8-bit while every code fits, 32-bit from the first that does not.
CString fromCodes(const std::vector<uint32_t>& codes)
{
    CString out;
    const int n = int(codes.size());
    const bool wide = std::any_of(codes.begin(), codes.end(), [](uint32_t c) { return c > 255; });
    if (wide)
    {
        out.makeWide(0);
        out.setLength(n, false);
        for (int i = 0; i < n; ++i)
            out.data32()[i] = codes[size_t(i)];
    }
    else
    {
        out.setLength(n, false);
        for (int i = 0; i < n; ++i)
            out.data8()[i] = char(uint8_t(codes[size_t(i)]));
    }
    return out;
}

// Compares codes through charAt, so an 8-bit and a 32-bit string holding the same codes are equal.
bool sameText(const CString& a, const CString& b)
{
    if (a.length() != b.length())
        return false;
    for (int i = 0; i < a.length(); ++i)
        if (a.charAt(i) != b.charAt(i))
            return false;
    return true;
}

} // namespace

// \name Text model

CString CReadOutAlt::filterText(const CString& text) const
{
    std::vector<uint32_t> kept;
    kept.reserve(size_t(text.length()));
    for (int i = 0; i < text.length(); ++i)
    {
        const uint32_t c = text.charAt(i);
        if (c < 1 || c > uint32_t(kLastChar))
            continue;
        if (!m_acceptChars.empty() && !m_acceptChars.count(c))
            continue;
        kept.push_back(c);
    }
    return fromCodes(kept);
}

// Filters before cutting, so dropped characters do not use up the limit: with a limit of 3 and #
// not accepted, a#bcd becomes abc. A limit below 1 means none. The caret and selection are left as
// they were; a caller that moves them does so afterwards, because setPositions clamps to the new
// length.
CError* CReadOutAlt::setText(const CString& text)
{
    CString t = filterText(text);
    if (m_maxLength >= 1 && t.length() > m_maxLength)
        t = t.mid(0, m_maxLength);
    if (sameText(t, m_text))
        return nullptr;
    m_text = t;
    if (CError* e = setAttr(CString("title"), m_text, false))
        return fail(e);
    if (CError* e = updateCompactSize())
        return fail(e);
    invalidate();
    return nullptr;
}

bool CReadOutAlt::hasSelection() const noexcept
{
    return m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd;
}

void CReadOutAlt::setCaretFlags()
{
    m_isCaretOn = 1;
    m_isCaretHeld = 1;
}

// -1 means none, and the text's length stands after the last character; larger values are clamped,
// so the text must be set first. Only a caret that really moves is relit. The rectangles are not
// touched: callers follow with updateCaretRect, then updateSelectionRect.
void CReadOutAlt::setPositions(int32_t c, int32_t s, int32_t e)
{
    const int32_t n = m_text.length();
    c = std::clamp(c, -1, n);
    if (c != m_cursorPos)
        setCaretFlags();
    m_cursorPos = c;
    m_selStart = std::clamp(s, -1, n);
    m_selEnd = std::clamp(e, -1, n);
}

double CReadOutAlt::caretX(int32_t cursor) const
{
    return cursor >= 0 ? m_textX + charXAt(cursor) : m_textX;
}

void CReadOutAlt::setCursor(int32_t cursor, int32_t start, int32_t end, bool scrollWithCaret)
{
    // An overflowing line is aligned right, so a character 7 pixels wide typed in the middle
    // shifts m_textX left by 7. The caret travels 7 at the same time, and adding that to the
    // scroll keeps the text before it in place, as far as the limits in updateCaretRect allow.
    const bool follow = scrollWithCaret && m_scrollX != 0.0;
    const double before = follow ? caretX(m_cursorPos) : 0.0;
    setPositions(cursor, start, end);
    if (follow)
    {
        m_scrollX += caretX(m_cursorPos) - before;
        invalidate();
    }
    updateCaretRect(false);
    updateSelectionRect();
}

// \name History

void CReadOutAlt::pushEditState()
{
    m_history.position += 1;
    // The new count cuts off the states beyond the position, so an edit after an undo discards
    // what could be redone.
    m_history.states.setCount(m_history.position + 1);
    CEditState& s = m_history.states[m_history.position];
    s.cursor = m_cursorPos;
    s.text = m_text;
}

CError* CReadOutAlt::stepHistory(int32_t step)
{
    // The first undo from the newest state records the current text, so that redo can come back to
    // it. With states A and B and the text at C, C is stored third and B is restored.
    if (step < 0 && m_history.position == m_history.states.count() - 1)
        pushEditState();
    int32_t i = m_history.position + step;
    const int32_t count = m_history.states.count();
    // States equal to the current text are skipped, so a step does not land on a state that
    // changes nothing.
    while (i >= 0 && i < count && sameText(m_history.states[i].text, m_text))
        i += step;
    if (i < 0 || i >= count)
        return nullptr;
    // Copies: setText may reach code that records states.
    const CString text = m_history.states[i].text;
    const int32_t cursor = m_history.states[i].cursor;
    if (CError* e = setText(text))
        return fail(e);
    setPositions(cursor, -1, -1);
    updateCaretRect(false);
    updateSelectionRect();
    // Set last: a failed setText leaves the position alone, and states recorded during it do not
    // decide where the history stands.
    m_history.position = i;
    return nullptr;
}

// \name Word jumps and hit test

int32_t CReadOutAlt::findWordStart(int32_t p, int32_t d) const
{
    auto isBreak = [this](uint32_t c)
    {
        // An 8-bit break list never holds a code of 256 or more.
        if (c > 255 && !m_wordBreakChars.is32())
            return false;
        for (int i = 0; i < m_wordBreakChars.length(); ++i)
            if (m_wordBreakChars.charAt(i) == c)
                return true;
        return false;
    };
    // With blanks as breaks, ab cd ef has its starts at 0, 3 and 6. Going left from 4 gives 3, the
    // start of the same word; from 3 it gives 0. Going right from 4 gives 6, and from 7 the text's
    // length, 8. Before the first start the result is 0 in either direction.
    std::vector<int32_t> starts;
    const int32_t n = m_text.length();
    for (int32_t i = 0; i < n; ++i)
        if (!isBreak(m_text.charAt(i)) && (i == 0 || isBreak(m_text.charAt(i - 1))))
            starts.push_back(i);
    int32_t k = -1;
    for (int32_t j = 0; j < int32_t(starts.size()); ++j)
        if (starts[size_t(j)] <= p)
            k = j;
    if (k < 0)
        return 0;
    if (d < 0 && starts[size_t(k)] < p)
        return starts[size_t(k)];
    const int32_t j = k + d;
    if (j < 0)
        return 0;
    if (j >= int32_t(starts.size()))
        return n;
    return starts[size_t(j)];
}

// x is relative to the view, like m_textX. Left of the line gives 0 and right of it the text's
// length, so the result is a valid caret position.
int32_t CReadOutAlt::hitTest(double x) const
{
    const double origin = m_textX + m_scrollX;
    if (origin > x)
        return 0;
    const int32_t n = m_text.length();
    for (int32_t i = 0; i < n; ++i)
    {
        const double a = charXAt(i), b = charXAt(i + 1);
        // Past 60 % of a character the click lands after it.
        if (origin + a + 0.6 * (b - a) > x)
            return i;
    }
    return n;
}

// \name Keys

CError* CReadOutAlt::insert(const CString& insertion, bool closesStep)
{
    // Records the text before the first character of a new step. A break character only marks the
    // boundary, so typing ab cd stores a state when c arrives, not at the blank, and one undo
    // takes back cd.
    if (closesStep && m_isHistoryBoundary)
    {
        m_isHistoryBoundary = 0;
        pushEditState();
    }
    // A key that needs a caret while there is none starts at the end.
    if (m_cursorPos < 0)
        setPositions(m_text.length(), m_selStart, m_selEnd);
    // The replacement is assembled from the old m_text before setText overwrites it; the caret
    // then goes behind the insertion, clamped if the length limit cut the text.
    if (hasSelection())
    {
        const int32_t lo = std::min(m_selStart, m_selEnd), hi = std::max(m_selStart, m_selEnd);
        CString t = m_text.mid(0, lo);
        t.append(insertion);
        t.appendMid(m_text, hi);
        if (CError* e = setText(t))
            return fail(e);
        setPositions(lo + insertion.length(), -1, -1);
        updateCaretRect(false);
        updateSelectionRect();
        return nullptr;
    }
    const int32_t at = std::min(m_cursorPos, m_text.length());
    CString t = m_text.mid(0, at);
    t.append(insertion);
    t.appendMid(m_text, at);
    if (CError* e = setText(t))
        return fail(e);
    setCursor(at + insertion.length(), -1, -1, true);
    return nullptr;
}

// Expects a selection, which callers check first. The state goes in before the text changes, and
// the boundary makes the next typed character start a step of its own.
CError* CReadOutAlt::deleteSelection()
{
    const int32_t lo = std::min(m_selStart, m_selEnd), hi = std::max(m_selStart, m_selEnd);
    pushEditState();
    m_isHistoryBoundary = 1;
    CString t = m_text.mid(0, lo);
    t.appendMid(m_text, hi);
    if (CError* e = setText(t))
        return fail(e);
    setCursor(lo, -1, -1, false);
    return nullptr;
}

void CReadOutAlt::moveCaret(int32_t n, bool shift)
{
    n = std::clamp(n, 0, m_text.length());
    if (shift)
    {
        // The anchor is the end that stays put. Shift and left twice from 5 first selects 5 to 4,
        // then 5 to 3, since an existing selection keeps its m_selStart.
        const int32_t anchor =
            hasSelection() ? m_selStart : (m_cursorPos < 0 ? m_text.length() : m_cursorPos);
        setPositions(n, anchor, n);
    }
    else
        setPositions(n, -1, -1);
    updateCaretRect(false);
    updateSelectionRect();
}

CError* CReadOutAlt::onKeyPress(CAttrMap& args)
{
    const bool ctrl = argBool(args, "is-ctrl");
    const bool shift = argBool(args, "is-shift");
    const int32_t code = argInt(args, "keycode");
    if (code < 1)
        return nullptr;
    // The history up to the first key is kept apart, so Escape can return to it however many steps
    // follow.
    if (m_isFirstKeyPending)
    {
        m_isFirstKeyPending = 0;
        pushEditState();
        m_savedHistory.copyFrom(m_history);
    }
    const int32_t length = m_text.length();

    if (code <= kLastChar)
    {
        if (m_maxLength >= 1 && length >= m_maxLength)
            return nullptr;
        if (!m_acceptChars.empty() && !m_acceptChars.count(uint32_t(code)))
            return nullptr;
        bool closes = true;
        for (int i = 0; i < m_wordBreakChars.length() && closes; ++i)
            if (m_wordBreakChars.charAt(i) == uint32_t(code))
            {
                m_isHistoryBoundary = 1;
                closes = false;
            }
        return fail(insert(fromCodes({uint32_t(code)}), closes));
    }

    // Editing keys that need a caret start from the end of the text.
    const int32_t cursor = m_cursorPos < 0 ? length : m_cursorPos;
    const int32_t lo = std::min(m_selStart, m_selEnd), hi = std::max(m_selStart, m_selEnd);
    switch (code)
    {
    case kKeyEscape:
    {
        // The saved history ends with the text before the first key. Stepping back from there
        // records the edited text, then restores the earlier one.
        m_history.copyFrom(m_savedHistory);
        if (CError* e = stepHistory(-1))
            return fail(e);
        return fail(endEdit());
    }
    case kKeyDelete:
    {
        if (hasSelection())
            return fail(deleteSelection());
        int32_t end = cursor + 1;
        if (ctrl)
        {
            pushEditState();
            m_isHistoryBoundary = 1;
            // Removes up to the next word's start: in ab cd ef with the caret at 3 the end is 6,
            // and cd goes with its blank.
            end = findWordStart(cursor + 1, +1);
        }
        if (m_cursorPos < 0)
            setPositions(cursor, m_selStart, m_selEnd);
        CString t = m_text.mid(0, cursor);
        t.appendMid(m_text, std::min(end, length));
        return fail(setText(t));
    }
    case kKeyBackspace:
    {
        if (hasSelection())
            return fail(deleteSelection());
        if (cursor <= 0)
            return nullptr;
        int32_t start = cursor - 1;
        if (ctrl)
        {
            pushEditState();
            m_isHistoryBoundary = 1;
            // Searching from cursor - 1 finds the start of the word just passed: with the caret at
            // 5 in ab cd it is 3, so cd is removed.
            start = findWordStart(cursor - 1, -1);
        }
        CString t = m_text.mid(0, start);
        t.appendMid(m_text, cursor);
        if (CError* e = setText(t))
            return fail(e);
        setCursor(start, -1, -1, false);
        return nullptr;
    }
    case kKeyTab: return fail(focusNextInTabGroup(shift));
    case kKeyReturn: return fail(endEdit());
    case kKeyHome:
    case kKeyPageUp:
    case kKeyUp: moveCaret(0, shift); return nullptr;
    case kKeyEnd:
    case kKeyPageDown:
    case kKeyDown: moveCaret(length, shift); return nullptr;
    case kKeyLeft:
    case kKeyRight:
    {
        const int32_t d = code == kKeyLeft ? -1 : +1;
        int32_t n = 0;
        // Without shift an arrow only collapses the selection, to its left or right end. Otherwise
        // n may step to -1 or past the end, and moveCaret clamps it.
        if (!shift && hasSelection())
            n = d < 0 ? lo : hi;
        else
            n = ctrl ? findWordStart(cursor, d) : cursor + d;
        moveCaret(n, shift);
        return nullptr;
    }
    case kKeySelectAll: setCursor(length, 0, length, false); return nullptr;
    case kKeyCut:
    {
        if (!hasSelection())
            return nullptr;
        setClipboardText(m_text.mid(lo, hi - lo));
        m_isHistoryBoundary = 1;
        // Inserting nothing over the selection removes it, and the boundary set above makes insert
        // record the state first.
        return fail(insert(CString(), true));
    }
    case kKeyCopy:
        if (hasSelection())
            setClipboardText(m_text.mid(lo, hi - lo));
        return nullptr;
    case kKeyPaste:
    {
        CString clip;
        getClipboardText(clip);
        // Filtered here although setText filters too, because insert moves the caret by the
        // insertion's length.
        const CString insertion = filterText(clip);
        if (insertion.isEmpty())
            return nullptr;
        m_isHistoryBoundary = 1;
        return fail(insert(insertion, true));
    }
    case kKeyUndo: return fail(stepHistory(-1));
    case kKeyRedo: return fail(stepHistory(+1));
    default: return nullptr;
    }
}

CError* CReadOutAlt::endEdit()
{
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
        renderer->setFocusLossGuardTime(0.0);
    return fail(releaseKeyFocus());
}

CError* CReadOutAlt::focusNextInTabGroup(bool backwards)
{
    if (m_tabGroupPath.isEmpty())
        return nullptr;
    auto* group = dynamic_cast<CValueList*>(fromRoot()->findObject(m_tabGroupPath));
    if (!group)
        return nullptr;
    CView* taken = nextUsableInTabGroup(group->values(), backwards);
    CObject* window = getWindowRenderer();
    if (!taken || !window)
        return nullptr;
    CAttrMap args;
    args["key-focus-view"].setText(taken->getFullName());
    args["is-tab"].setInt(1);
    return fail(window->runEvent(CString("change-key-focus"), args));
}

// \name Mouse

CError* CReadOutAlt::onMousePress(CAttrMap& args)
{
    m_isMouseDown = 1;
    // While this flag stands, neither the press nor a drag moves the caret; onMouseRelease clears
    // it.
    if (m_isFocusClickPending)
        m_isHistoryBoundary = 1;
    else
    {
        if (argBool(args, "is-double-click"))
            setPositions(m_text.length(), 0, m_text.length());
        else
        {
            const int32_t n = hitTest(argDouble(args, "x"));
            // Equal ends select nothing but leave m_selStart as the anchor that onMouseMove drags
            // from.
            setPositions(n, n, n);
        }
        updateCaretRect(false);
        updateSelectionRect();
        m_isHistoryBoundary = 1;
    }
    return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& args)
{
    if (!m_isFocused || !m_isMouseDown || m_isFocusClickPending)
        return nullptr;
    const int32_t n = hitTest(argDouble(args, "x"));
    setPositions(n, m_selStart, n);
    updateCaretRect(false);
    updateSelectionRect();
    return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap&)
{
    m_isMouseDown = 0;
    m_isFocusClickPending = 0;
    return nullptr;
}

} // namespace zun
