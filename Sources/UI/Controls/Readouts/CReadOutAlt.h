// "ui:readout-alt": a one-line read-out of one item of a parameter that is also
// its own text entry. It keeps its own text, caret, selection, word-by-word
// history, tab order and glyph drawing instead of using the text view. The
// edited text goes back into the parameter when the key focus leaves.
// Main thread, except draw, which only reads what prepareDraw, the layout and
// the caret and selection updates left, and writes only the sector: several
// sectors of one read-out may be drawn at once on render workers.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>
#include <set>

namespace zun
{

class CFontObject;
class CGlobalSettings;
class CImage;
class CUIParam;
struct CLayerDraw;

// One state of an edit: what was shown and where the caret stood.
struct CEditState
{
    int32_t cursor = -1;
    CString text;
};

// States of an edit; position is the state that matches what is shown (-1
// while empty), states after it are redo states.
struct CEditHistory
{
    CObjArray<CEditState> states;
    int32_t position = -1;

    void clear()
    {
        states.setCount(0);
        position = -1;
    }
    void copyFrom(const CEditHistory& other)
    {
        states.setCount(0);
        for (int32_t i = 0; i < other.states.count(); ++i)
            states.add(other.states[i]);
        position = other.position;
    }
};

class CReadOutAlt : public CView, public CUIParamUpdateHandler
{
public:
    // One glyph to draw: window pixels of its origin on the baseline.
    struct CGlyphBlit
    {
        int32_t x = 0;
        int32_t y = 0;
        CLayerDraw* draw = nullptr;
    };

    CReadOutAlt() noexcept = default;
    ~CReadOutAlt() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // Leaves the tab group first; a failure there is logged.
    void detachFromParent() override;

    // \name Parameter binding (legacy mode: the child "ui-param" offers itself)
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    // Every notification replaces the whole text, also while the user types.
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;
    [[nodiscard]] CError* setElement(int32_t element);
    [[nodiscard]] CError* updateDisabled();
    // Writes the entry (or "default-value" for an empty one) as one undo entry
    // when it differs from the parameter's current text.
    [[nodiscard]] CError* commitText();

    // \name Attribute setters
    [[nodiscard]] CError* attrFontName(CAttrValue& value);

    // \name Focus and events
    [[nodiscard]] CError* onFocus(CAttrMap& args) override;
    // Removes caret and selection and commits a changed text.
    [[nodiscard]] CError* onBlur() override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    // The whole text, not the selection.
    [[nodiscard]] CError* onCopy();
    // Replaces the whole text and commits, with or without the focus.
    [[nodiscard]] CError* onPaste();
    [[nodiscard]] CError* onCursorTimer();

    // \name Editing
    [[nodiscard]] CError* onKeyPress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    // The only way the text changes: filtered, cut to the length limit.
    [[nodiscard]] CError* setText(const CString& text);
    // Each position clamped to -1..length.
    void setCursor(int32_t cursor, int32_t start, int32_t end, bool scrollWithCaret);
    // Releases the key focus; the blur that follows commits.
    [[nodiscard]] CError* endEdit();
    [[nodiscard]] CError* focusNextInTabGroup(bool backwards);
    // Word starts as the word jumps take them; d is -1 or +1.
    int32_t findWordStart(int32_t p, int32_t d) const;
    // The character boundary a click at view x lands on.
    int32_t hitTest(double x) const;
    // Only the accepted characters of text, in order.
    CString filterText(const CString& text) const;

    // \name Layout and drawing
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    [[nodiscard]] CError* updateCompactSize() override;
    void layoutText();
    void updateCaretRect(bool force);
    void updateSelectionRect();
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    // \name State (tests read it)
    const CString& text() const noexcept { return m_text; }
    int32_t cursorPos() const noexcept { return m_cursorPos; }
    int32_t selStart() const noexcept { return m_selStart; }
    int32_t selEnd() const noexcept { return m_selEnd; }
    int32_t element() const noexcept { return m_element; }
    bool isFocused() const noexcept { return m_isFocused != 0; }
    bool isCaretOn() const noexcept { return m_isCaretOn != 0; }
    bool isCaretHeld() const noexcept { return m_isCaretHeld != 0; }
    bool isKeyboardPending() const noexcept { return m_isKeyboardPending != 0; }
    int32_t maxLength() const noexcept { return m_maxLength; }
    const CArray<double>& charX() const noexcept { return m_charX; }
    const double* caretRect() const noexcept { return m_caretRect; }
    const double* selectionRect() const noexcept { return m_selectionRect; }
    double textX() const noexcept { return m_textX; }
    double textY() const noexcept { return m_textY; }
    double baselineY() const noexcept { return m_baselineY; }
    double scrollX() const noexcept { return m_scrollX; }
    double textWidth() const noexcept { return m_textWidth; }
    double lineHeight() const noexcept { return m_lineHeight; }
    double overflowEdge() const noexcept { return m_overflowEdge; }
    const CEditHistory& history() const noexcept { return m_history; }
    const CString& tabGroupPath() const noexcept { return m_tabGroupPath; }
    CFontObject* font() const noexcept { return m_font; }
    int32_t caretClip() const noexcept { return m_caretClip; }
    int32_t selectionClip() const noexcept { return m_selectionClip; }
    int32_t textClip() const noexcept { return m_textClip; }
    const CArray<CGlyphBlit>& glyphBlits() const noexcept { return m_glyphBlits; }

protected:
    // Opens the on-screen keyboard once the area is laid out, after closing the
    // one the window opened last; nothing without a window renderer.
    [[nodiscard]] virtual CError* openVirtualKeyboard();
    // "virtual-keyboard-press": a key of that keyboard, typed as the physical one.
    [[nodiscard]] CError* onVirtualKeyboardPress(CAttrMap& args);
    bool showsVirtualKeyboard();

private:
    CError* fail(CError* e) const;
    double windowScale() const noexcept;
    CObject* cursorTimer() const;
    CObject* fromRoot() const;
    // The glyph of a code (or "?" at half opacity) or null.
    CImage* glyphOf(uint32_t code, double& alpha) const;
    double glyphAdvance(const CImage* glyph) const;
    // The shown text of the parameter item, or "" without one.
    CString valueText(bool checkElement);
    void setCaretFlags();
    void setPositions(int32_t c, int32_t s, int32_t e);
    double caretX(int32_t cursor) const;
    double charXAt(int32_t i) const noexcept;
    bool hasSelection() const noexcept;
    void removeCaretAndSelection();
    void pushEditState();
    [[nodiscard]] CError* stepHistory(int32_t step);
    [[nodiscard]] CError* insert(const CString& insertion, bool closesStep);
    [[nodiscard]] CError* deleteSelection();
    void moveCaret(int32_t n, bool shift);
    void ensureTextColorName(const CString& name);

    CArray<double> m_charX;
    double m_caretRect[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t m_caretClip = 0;
    uint8_t m_isCaretOn = 1;
    uint8_t m_isCaretHeld = 0;
    int32_t m_cursorPos = -1;
    double m_textY = 0.0;
    uint8_t m_isFocusClickPending = 0;
    int32_t m_element = -1;
    CEditHistory m_savedHistory;
    CString m_committedText;
    CFontObject* m_font = nullptr; // not owned
    CTarget<CGlobalSettings*> m_globalSettings;
    CEditHistory m_history;
    std::set<uint32_t> m_acceptChars;
    uint8_t m_isFocused = 0;
    uint8_t m_isHovered = 0;
    uint8_t m_isMouseDown = 0;
    uint8_t m_isSelectAllOnFocus = 0;       // "is-select-all-on-focus"
    uint8_t m_isVirtualKeyboardAllowed = 0; // "is-virtual-keyboard-allowed"
    double m_windowScale = 0.0;
    int32_t m_maxLength = -1;
    uint8_t m_isHistoryBoundary = 0;
    uint8_t m_isFirstKeyPending = 0;
    uint8_t m_isKeyboardPending = 0;
    double m_selectionRect[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t m_selectionClip = 0;
    int32_t m_selStart = -1;
    int32_t m_selEnd = -1;
    CString m_tabGroupPath;
    CString m_text;
    int32_t m_alignH = -1; // "text-alignment": -1 left, 0 center, 1 right
    int32_t m_alignV = -1; // "text-alignment-v": -1 top, 0 center, 1 bottom
    int32_t m_textClip = 0;
    double m_overflowEdge = 0.0;
    double m_textX = 0.0;
    double m_baselineY = 0.0;
    double m_scrollX = 0.0;
    double m_textWidth = 0.0;
    double m_lineHeight = 0.0;
    CUIParam* m_uiParam = nullptr; // not owned
    CString m_wordBreakChars;
    CArray<CGlyphBlit> m_glyphBlits;
};

} // namespace zun
