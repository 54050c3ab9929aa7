// The rich-text model of a text view: paragraphs of marked-up text ("[B]", "[I]",
// "[C1]", "[C2]", "[SUP]", each ended by its "/" form, "[BR]" and inline images
// "[IMG=<set path>#<image>:<action>]") laid out into lines of glyphs and images.
// Setters only mark what changed; update() lays out on the next query. Every
// coordinate is in window pixels of the owner's current scale. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CString.h"
#include "UI/Views/KeyCodes.h"

#include <cstdint>

namespace zun
{

class CError;
class CFont;
class CFontObject;
class CImage;
class CView;

class CTextWrapper
{
public:
    enum EAlignment : uint32_t
    {
        kAlignCentre = 0,
        kAlignLeft = 1,
        kAlignRight = 2,
        kAlignJustify = 3,
    };

    struct CChar
    {
        uint32_t colorIndex = 0; // 0 text, 1 "[C1]", 2 "[C2]"
        CImage* image = nullptr;
        int32_t link = -1; // into the paragraph's link names
        double advance = 0.0;
        uint8_t isPlain = 1;
        uint8_t isGlyph = 1;
        uint8_t isRule = 0;
        uint8_t isBlank = 0;
        uint32_t charIndex = 0; // in the laid-out text (the tag's '[' for an image)
        double shiftY = 0.0;    // from the line's top
    };

    struct CLine
    {
        CArray<CChar> chars;
        double fullHeight = 0.0; // with the line height modifier, whole pixels
        double height = 0.0;
        CLine* next = nullptr; // across paragraphs
        uint32_t firstChar = 0;
        uint32_t paragraph = 0;
        CLine* previous = nullptr;
        double x = 0.0;
        double y = 0.0;
        double boxY = 0.0; // top of the line's whole-pixel box, where y is centred
        double imageRaise = 0.0;
        double lineWidth = 0.0;
        double extraPerBlank = 0.0; // after every blank of a justified line
    };

    struct CParagraph
    {
        CObjArray<CString> linkNames;
        double height = 0.0;
        uint8_t disabled = 0; // the text began with "[N/A]"
        CObjArray<CLine> lines;
        double startY = 0.0;
        CString text;    // display text
        CString rawText; // as passed in
    };

    // A place in the text. A line y that matches no line means nowhere: the idle
    // caret uses -1, computations that find no line give kNowhere.
    struct CPosition
    {
        double lineY = -1.0;
        uint32_t charIndex = 0; // before this character of the paragraph's text
        double x = 0.0;
        double desiredX = 0.0; // kept by vertical moves
    };
    static constexpr double kNowhere = -1000.0;

    // A copy of the text and the caret, taken before an edit.
    struct CHistoryEntry
    {
        CPosition caret;
        int32_t caretLineNumber = -1; // lines before the caret's line; -1 without one
        CObjArray<CString> texts;
    };

    // Codes of the keys and shortcuts; 1 to 0xDFFF are characters.
    using EKey = keys::EKey;
    using enum keys::EKey;

    struct CRect
    {
        double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    };

    explicit CTextWrapper(CView* owner) noexcept;
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    // \name Paragraphs (an index out of range reads the empty placeholder)
    uint32_t addParagraph(const CString& text);
    void insertParagraph(uint32_t index, const CString& text);
    // False out of range or when text equals the display text.
    bool setParagraphText(uint32_t index, const CString& text);
    void removeParagraph(uint32_t index);
    void clearParagraphs();
    const CParagraph& paragraph(int32_t index) const noexcept;
    int32_t paragraphCountNoUpdate() const noexcept { return m_paragraphs.count(); }
    int32_t getParagraphCount();

    // \name Settings (each relayouts only on a change)
    void setWrapped(bool wrapped) noexcept;
    void setLineHeightModifier(double modifier) noexcept;
    void setParagraphSpacing(double spacing) noexcept;
    void setAlignment(uint32_t alignment) noexcept;
    void setTopAligned(uint32_t topAligned) noexcept;
    void setWidth(double width) noexcept;
    void setAvailableHeight(double height) noexcept;
    void invalidateLayout() noexcept { m_relayoutAll = 1; }
    [[nodiscard]] CError* setFontObject(CFontObject* fontObject);
    void setMarkedParagraph(int32_t index);

    // \name Layout and queries
    void update();
    void getTextSize(double& width, double& height);
    // The line whose box holds y; rule lines only with includeSeparators.
    const CLine* findLineAtY(bool includeSeparators, double y);
    void dumpLayout(CObjArray<CString>& lines);

    // \name Positions
    void placePositionOnLine(const CLine* line, CPosition& position, bool invalidate, bool setDesiredX,
                             double x);
    // before: the move goes left, so an index inside a tag stays before it.
    void placePositionAtIndex(int32_t paragraph, int32_t charIndex, CPosition& position, bool invalidate,
                              bool setDesiredX, bool before);
    // Carries an index past either end of a paragraph into its neighbour; the
    // boundary between two paragraphs counts as one character.
    void normalizeIndex(int32_t& paragraph, int32_t& charIndex);
    void orderPositions(int32_t& paragraphA, int32_t& indexA, int32_t& paragraphB, int32_t& indexB);
    static const CLine* lineOffset(const CLine* line, int32_t n) noexcept;
    static bool isSamePosition(const CPosition& a, const CPosition& b) noexcept;
    // The paragraph of the line at the position's line y, -1 for none.
    int32_t paragraphOf(const CPosition& position);

    // \name Caret and selection
    void beginEditing(bool selectAll, bool selectAllOnFocus);
    void endEditing();
    void blinkCaret();
    void invalidateCaretAt(const CPosition& position);
    void refreshCaret();
    void resetSelection(bool invalidate);
    void setSelectionEnd(const CPosition& position);
    void computeSelectionRects();
    void invalidateSelection();
    void selectAll(bool moveCaret);

    // \name Paragraph highlighting and mouse
    bool selectParagraph(int32_t index);
    void invalidateParagraph(int32_t index);
    void onMouseMove(bool dragging, double x, double y);
    void onMousePress(bool doubleClick, double x, double y);
    void onParagraphClick(double x, double y);
    bool isDisabledAtY(double x, double y);

    // \name Editing (the caret's paragraph; read-only text ignores keys)
    // handled is set only by Escape.
    void onKeyPress(int32_t code, bool ctrl, bool shift, bool& handled);
    void setAcceptedChars(const CString& text);
    bool isCharAccepted(int32_t code) const noexcept;
    void insertChar(uint32_t code, bool advance);
    void insertText(const CString& text, bool advance);
    void splitParagraph();
    void deleteRange(int32_t paragraphA, int32_t indexA, int32_t paragraphB, int32_t indexB,
                     int32_t& paragraphOut, int32_t& indexOut);
    void deleteChars(CPosition& position, int32_t n);
    void deleteSelection(bool snapshot);
    // Signed count of characters to the next word boundary in direction d.
    int32_t wordDistance(const CPosition& position, int32_t d);
    // Paragraphs are joined by CR LF, newlines inside them become "[BR]".
    void copySelection();
    void pasteText();
    void saveSnapshot();
    void restoreSnapshot();
    void undo();
    void redo();
    int32_t historyCount() const noexcept { return m_history.count(); }
    int32_t historyIndex() const noexcept { return m_historyIndex; }

    // \name Editing state (read by the owner when it places its clip areas)
    CPosition caret;
    uint8_t caretOn = 0;
    uint8_t caretHold = 0;
    int32_t hoveredParagraph = -1;
    uint8_t selectAllPending = 0;
    uint8_t isParagraphHoverable = 0;
    uint8_t isParagraphSelectable = 0;
    uint8_t isReadOnly = 0;
    CRect selectionRects[3]; // first line part, middle block, last line part
    int32_t selectedParagraph = -1;
    CPosition selectionAnchor;
    CPosition selectionEnd;
    uint8_t escapePressed = 0;

    // \name Fields the owner sets directly (then invalidateLayout for the borders)
    double leftBorder = 0.0;
    double rightBorder = 0.0;
    double topBorder = 0.0;
    double bottomBorder = 0.0;
    int32_t maxParagraphLength = 0; // 0 or less: unlimited
    CString markerPrefix;
    uint8_t allowNoParagraphs = 0;
    uint8_t isPassword = 0;
    // Unwrapped read-only lines too long for the width end in an ellipsis
    // instead of running past both borders.
    uint8_t isEllipsis = 0;

    int32_t markedParagraph() const noexcept { return m_markedParagraph; }
    double textHeightNoUpdate() const noexcept { return m_textHeight; }

    // \name Read by the owning view (as of the last update)
    // Every line keyed by the top of its box.
    const CTreeMap<double, CLine*>& lineIndex() const noexcept { return m_lineIndex; }
    double ascent() const noexcept { return m_ascent; }
    double descent() const noexcept { return m_descent; }
    double lineHeightModifier() const noexcept { return m_lineHeightModifier; }
    double paragraphSpacing() const noexcept { return m_paragraphSpacing; }
    uint32_t alignment() const noexcept { return m_alignment; }
    uint32_t topAligned() const noexcept { return m_topAligned; }
    bool isWrapped() const noexcept { return m_isWrapped != 0; }
    double width() const noexcept { return m_width; }
    double availableHeight() const noexcept { return m_availableHeight; }

private:
    double scaleFactor() const noexcept;
    // Queues a redraw of the rectangle on the owner.
    void invalidate(double x, double y, double width, double height);
    void invalidateRect(const CRect& rect) { invalidate(rect.x, rect.y, rect.width, rect.height); }
    void storeText(CParagraph& p, const CString& text);
    void markChanged(uint32_t index);
    void renumberFrom(int32_t index) noexcept;
    void layoutParagraph(uint32_t index);
    void positionLines(double s);
    // Cuts the line's glyphs to the width W and ends it in an ellipsis.
    void fitWithEllipsis(CLine& line, double W, double shiftY);

    // Caret or shift-extended selection after a caret move.
    void finishCaretMove(bool shift);
    CParagraph& mutableParagraph(int32_t index) noexcept;

    CObjArray<CHistoryEntry> m_history;
    int32_t m_historyIndex = -1;
    CTreeMap<int32_t, uint8_t> m_acceptedChars;
    CTreeMap<double, CLine*> m_lineIndex;
    CView* m_owner;
    int32_t m_markedParagraph = -1;
    double m_availableHeight = 0.0;
    CParagraph m_placeholder;
    CFont* m_fonts[5] = {};
    uint8_t m_positionsDirty = 0;
    uint8_t m_isWrapped = 0;
    double m_lastScale = 0.0;
    double m_lineHeightModifier = 0.0;
    double m_ascent = 0.0;
    double m_descent = 0.0;
    double m_fontHeight = 0.0;
    uint8_t m_relayoutAll = 0;
    double m_paragraphSpacing = 0.0;
    CArray<CParagraph*> m_paragraphs; // owned, pool-allocated
    uint32_t m_alignment = kAlignCentre;
    uint32_t m_topAligned = 1;
    double m_textHeight = 0.0;
    double m_textWidth = 0.0;
    CArray<uint32_t> m_changedParagraphs;
    double m_width = 0.0;
};

} // namespace zun
