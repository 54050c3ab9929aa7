// "ui:textview": text shown as a list of paragraphs. A caption or title, a
// read-out, an editable field, or the items of a value list or a dynamic list
// (with a text for an empty list), with hover and selection highlighting,
// removable paragraphs and vertical scrolling. The text itself lives in the
// owned CTextWrapper; this class feeds it attributes, sources and geometry and
// paints its lines. Main thread, except draw, which only reads what prepareDraw
// left (line draws, colours, clips, the remove glyph) and writes only the
// sector: several sectors of one view may be drawn at once on render workers.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CTextViewMark.h"

#include <cstdint>

namespace zun
{

class CDynList;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CValueList;
struct CLayerDraw;

class CTextView : public CView, public CTextViewMark
{
public:
    // One element of a visible line, placed in window pixels.
    struct CCharDraw
    {
        static constexpr int kMaxLayers = 8;
        double left = 0.0;
        double right = 0.0;
        int32_t x = 0;
        int32_t y = 0;
        CLayerDraw* layerDraws[kMaxLayers] = {};
        int32_t layerCount = 0;
    };

    // One visible line prepared for the frame.
    struct CLineDraw
    {
        double y = 0.0;      // the line's top in text coordinates
        double height = 0.0; // the line's full height
        uint8_t hasRule = 0;
        CArray<CCharDraw*> chars; // owned, pooled, reused between frames
        uint8_t hasArrow = 0;
        int32_t arrowX = 0;
        int32_t arrowY = 0;
        CLayerDraw* arrowDraw = nullptr;
    };

    // Colour slots of the class, by index.
    enum ESlot : int32_t
    {
        kSlotHover = 0,
        kSlotSelect,
        kSlotSelectText,
        kSlotText,
        kSlotText1,
        kSlotText2,
        kSlotCount
    };

    CTextView() noexcept = default;
    ~CTextView() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // The wrapper is made before anything that can fail, so that a view whose
    // init stopped still answers its setters, events and drawing.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // Leaves the tab group's value list first.
    void detachFromParent() override;
    // The base dump with the wrapper's layout as the view's extra lines.
    [[nodiscard]] CError* dumpTree(CObject* node, int32_t depth, const CObjArray<CString>* extra) override;

    // \name Attribute setters
    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);

    // \name Events
    // "text-source-update": the paragraphs again from the text source.
    [[nodiscard]] virtual CError* onTextSourceUpdate();
    // Sends "text-changed" to the listeners; edits call it.
    [[nodiscard]] virtual CError* notifyTextChanged();

    // \name Input (key focus, keys, mouse, clipboard, caret)
    static void initInputHandlers(CClassDesc& desc);
    [[nodiscard]] CError* onBlur() override;
    [[nodiscard]] CError* onFocus(CAttrMap& args) override;
    [[nodiscard]] CError* onKeyPress(CAttrMap& args) override;
    // Every key while editable; read-only, Tab within a tab group and Return
    // where it commits.
    bool takesKey(int32_t code, bool ctrl) const noexcept override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseTopExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] virtual CError* onCopy();
    [[nodiscard]] virtual CError* onCursorTimer();
    [[nodiscard]] virtual CError* onPaste();
    // Runs "change-key-focus" on the window; no window is no error.
    [[nodiscard]] CError* changeKeyFocus(const CString& viewName, bool isTab);
    [[nodiscard]] CError* focusNextInTabGroup(bool backwards);
    void updateRemoveGlyphHover(double x, double y);
    // Re-validates the selection after the paragraphs changed.
    [[nodiscard]] CError* selectParagraph(bool notify);
    // The window object named by the root view's "window", or null.
    CObject* windowObject() const;

    // \name In-place edit box
    static void initEditBoxHandlers(CClassDesc& desc);
    // Asks for the rename of a paragraph (-1: the selected one). With the check
    // and a can-rename event, the target decides and calls back without it.
    [[nodiscard]] CError* checkCanRename(int32_t paragraph, bool check);
    [[nodiscard]] CError* openEditBox();
    void closeEditBox();
    [[nodiscard]] virtual CError* onEditboxTextChanged(CAttrMap& args);
    [[nodiscard]] virtual CError* onEditboxTimer();
    [[nodiscard]] CError* startClickEditTimer();
    // Unsubscribes and destroys a running click-edit delay timer at once.
    void dropClickEditTimer();
    const CString& editBoxName() const noexcept { return m_editBoxName; }
    int32_t editedParagraph() const noexcept { return m_editedParagraph; }
    CObject* clickEditTimer() const noexcept { return m_clickEditTimer; }

    // \name On-screen keyboard
    static void initKeyboardHandlers(CClassDesc& desc);
    // Opens the keyboard asked for by the last gain of focus, closing the
    // window's previous one first.
    [[nodiscard]] CError* openVirtualKeyboard();
    // "virtual-keyboard-press" ("key": a key label, "caps-button": a path).
    [[nodiscard]] virtual CError* onVirtualKeyboardPress(CAttrMap& args);

    // \name Popup lists
    static void initPopupListHandlers(CClassDesc& desc);
    // Toggles the open sub-list shut and opens the selected item's, if it has one.
    [[nodiscard]] CError* openChildPopupList(int32_t item, bool& opened);
    [[nodiscard]] CError* onAutoClick(CAttrMap& args);
    // Opens the chosen item's sub-list or reports "popup-result" through the
    // result target's redirect attribute.
    [[nodiscard]] CError* deliverChoice(int32_t item);

    // \name Text sources
    // Refreshes the paragraphs from the dynamic list or value list; only
    // paragraphs whose text changed are rewritten.
    [[nodiscard]] CError* updateTextSource();
    // The scroll bar at ".scroller-v.bar" of a scrollable view, or null.
    CView* getScrollerBar();

    // \name Geometry
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    // "compact-width" (unwrapped text only) and "compact-height" from the text.
    [[nodiscard]] CError* updateCompactSize() override;
    [[nodiscard]] CError* updateScrollRatios();
    // Scrolls the reveal paragraph into the middle; mode 0 always, any other
    // mode only when the paragraph does not start at the top.
    [[nodiscard]] CError* revealParagraph(double mode);
    // Places the hover, selection, selection-rectangle and caret clips from the
    // wrapper's state.
    void updateClipAreas();

    // \name Drawing
    bool prepareDraw() override;
    void prepareRemoveGlyph(bool prepare);
    void draw(CSector& sector) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;

    // \name State (tests and subclasses read it)
    CTextWrapper* wrapper() const noexcept { return m_wrapper; }
    const CArray<CLineDraw*>& lineDraws() const noexcept { return m_lineDraws; }
    const int32_t* removeGlyphBox() const noexcept { return m_removeGlyphBox; }
    bool isOverlayActive() const noexcept { return m_overlayActive != 0; }
    bool hasNoItems() const noexcept { return m_noItems != 0; }
    // The value list the paragraphs come from, or null.
    CValueList* valueList();
    int32_t listId() const noexcept { return m_listId; }
    const CString& tabGroupListName() const noexcept { return m_tabGroupListName; }
    CImage* removeGlyph() const noexcept { return m_removeGlyph; }
    double disabledOpacity() const noexcept { return m_disabledOpacity; }
    int32_t revealIndex() const noexcept { return m_revealParagraph; }
    void setRevealParagraph(int32_t index, double deadline) noexcept
    {
        m_revealParagraph = index;
        m_revealDeadline = deadline;
    }
    // The offset added to every line when drawn (auto-scrolling subclasses move it).
    double horizontalShift = 0.0;
    // Window position at which the next prepareDraw updates the hover; (0, 0) none.
    double pendingHoverPoint[2] = {0.0, 0.0};
    // Open the edit box or the on-screen keyboard at the next area update.
    uint8_t editBoxPending = 0;
    uint8_t keyboardPending = 0;
    uint8_t hasKeyFocus = 0;
    uint8_t buttonHeld = 0;
    uint8_t removeGlyphHovered = 0;
    uint8_t removeGlyphPressed = 0;
    uint8_t clickEditSuppressed = 0;
    const CString& titleAtFocus() const noexcept { return m_titleAtFocus; }

protected:
    // The clip that bounds the text when drawn (1: the view's own rectangle).
    int32_t m_textClip = 0;

private:
    void setSlotName(int32_t slot, const CString& name, bool invalidateView);
    // A colour attribute's setter: the slot's colour by name, and a redraw.
    template <int32_t slot>
    void setSlotColor(const CString& name)
    {
        setSlotName(slot, name, true);
    }
    CError* fail(CError* e) const;
    // The item text cut before the last separator.
    CString cutAtSeparator(const CString& text) const;
    // The colour of a slot, null when the slot is unnamed or unresolved.
    CColor* slotColor(int32_t slot);
    // Clip rectangle of a paragraph in view coordinates (empty when missing).
    void setParagraphClip(int32_t clip, int32_t paragraph, bool show);
    void resizeLineDraws(int32_t count);
    static void resizeCharDraws(CLineDraw& line, int32_t count);
    double windowScale() const noexcept;
    bool showsVirtualKeyboard();
    CObject* cursorTimer() const;
    CError* removeHoveredParagraph(double x, double y);
    bool hasSubList();

    CTextWrapper* m_wrapper = nullptr;
    int32_t m_caretClip = 0;
    double m_disabledOpacity = 0.0;
    uint8_t m_sendSameResult = 0;
    uint8_t m_updateWhenFocused = 0;
    CColor* m_hoverColor = nullptr;
    CColor* m_selectColor = nullptr;
    CColor* m_selectTextColor = nullptr;
    CLayerDraw* m_removeGlyphDraw = nullptr;
    int32_t m_removeGlyphBox[4] = {0, 0, 0, 0};
    CTarget<CDynList*> m_dynListLink;
    CImageLayer* m_listArrow = nullptr;
    int32_t m_listId = 0;
    int32_t m_parentListId = 0;
    int32_t m_parentItem = 0;
    CString m_fontName;
    CTarget<CGlobalSettings*> m_globalSettings;
    uint8_t m_overlayActive = 0;
    int32_t m_hoverClip = 0;
    uint8_t m_acceptEnter = 0;
    uint8_t m_editBoxOnClick = 0;
    uint8_t m_editBoxOnDoubleClick = 0;
    uint8_t m_editBoxOnSingleClick = 0;
    uint8_t m_noItems = 0;
    uint8_t m_selectAllOnFocus = 0;
    uint8_t m_textWrapped = 0; // "is-text-wrapped"
    uint8_t m_virtualKeyboardAllowed = 0;
    double m_appliedTextHeight = 0.0;
    int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0.0;
    CImage* m_removeGlyph = nullptr;
    int32_t m_revealParagraph = -1;
    double m_revealDeadline = 0.0;
    int32_t m_selectedClip = 0;
    int32_t m_selectionClips[3] = {0, 0, 0};
    CString m_separator;
    CString m_tabGroupListName;
    CTarget<CValueList*> m_valueListLink;
    CObjArray<CString> m_sourceTexts;
    CString m_title;
    CString m_titleAtFocus;
    CArray<CLineDraw*> m_lineDraws; // owned, pooled
    int32_t m_renameRequest = -1;
    CString m_editBoxName;
    int32_t m_editedParagraph = -1;
    CObject* m_clickEditTimer = nullptr; // a child
};

} // namespace zun
