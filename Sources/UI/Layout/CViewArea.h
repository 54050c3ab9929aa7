// The geometric model of one view. Geometry is held as variables of the tree's
// layout solver, so a change of a size, a border or the window scale reaches every
// dependent position through the solver without a layout pass. Structural changes
// (children, placement, alignment, visibility, inline flags) queue the container
// for layout; CViewArea::update drains the queues. All lengths are device pixels.
// Main thread only. A view owns its area; the object tree destroys children (and
// their areas) before their parent, so a parent area outlives its children.
//
// Files: CViewArea.cpp: construction, the attribute setters, the size
// expressions and the solver variables; CViewAreaLayout.cpp: the update cycle and
// the container pass (docked, inline, overlay, match and scroll-bar placement,
// compact sizes, total and clip areas); CViewAreaUpdateHandler.h: the view's side.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CError;

// One row (or column) of inline children with the four variables that sum it up.
struct CInlineRow
{
    int32_t firstChild;
    int32_t lastChild;
    uint32_t mainSum;
    uint32_t crossMax;
    uint32_t fixedMainSum;
    uint32_t fixedCrossMax;
};

// What an area keeps once per axis: index 0 is x (left, right, width), 1 is y (top,
// bottom, height). Lengths are logical units.
struct CViewAxis
{
    // The origin and size that the area offers its children on this axis.
    CLayoutProgram contentPos;
    CLayoutProgram contentSize;
    double minRatio = 0.0001;
    double opaqueBorderLead = 0.0;
    double opaqueBorderTrail = 0.0;
    double spreadLead = 0.0;
    double spreadTrail = 0.0;
    // ESizeMode of the size, minimum and maximum expressions.
    int32_t sizeMode = 0;
    int32_t minMode = 0;
    int32_t maxMode = 0;
    int32_t alignment = 0;
    int32_t inlineAlignment = 0;
    bool isCompactDerived = true;
};

class CViewArea : public CCheckedObject
{
public:
    // Layout variables; 25 to 30 exist only in a scrollable area.
    enum EVar
    {
        kX = 0,
        kY,
        kWidth,
        kHeight,
        kInnerBorderBottom,
        kInnerBorderLeft,
        kInnerBorderRight,
        kInnerBorderTop,
        kOuterBorderBottom,
        kOuterBorderLeft,
        kOuterBorderRight,
        kOuterBorderTop,
        kPlacedChildCount,
        kCompactWidth,
        kCompactHeight,
        kMinWidth,
        kMinHeight,
        kMaxWidth,
        kMaxHeight,
        kSlotX,
        kSlotY,
        kSlotWidth,
        kSlotHeight,
        kReferenceWidth,
        kReferenceHeight,
        kOffsetX,
        kOffsetY,
        kRatioX,
        kRatioY,
        kScrollerWidth,
        kScrollerHeight,
        kVarCount
    };
    static constexpr int kPlainVarCount = kOffsetX;

    // Index of a per-axis record.
    enum EAxis
    {
        kAxisH = 0,
        kAxisV,
    };

    enum EPlacement
    {
        kPlaceNone = 0,
        kPlaceInline,
        kPlaceFull,
        kPlaceTop,
        kPlaceBottom,
        kPlaceLeft,
        kPlaceRight,
        kPlaceOverlay,
        kPlaceWindowOverlay,
        kPlaceMatch,
        kPlaceScrollerH,
        kPlaceScrollerV,
        kPlaceScrollerP,
    };

    enum ESizeMode
    {
        kSizeNotSet = 0,
        kSizeBalanced,
        kSizeCompact,
        kSizeCompactPercent,
        kSizeFullSimple,
        kSizeNumber,
        kSizePercent,
    };

    // \name Construction and destruction
    // A root area (no parent) creates the tree's solver and scale variables; a child
    // joins its parent's children and queues the parent for layout.
    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool isScrollable) noexcept;
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // \name Attribute setters ("pixels": already multiplied by the pixel scale)
    void setAlignmentH(int32_t alignment) noexcept { setAlignment(kAxisH, alignment); }
    void setAlignmentV(int32_t alignment) noexcept { setAlignment(kAxisV, alignment); }
    void setInlineAlignmentH(int32_t alignment) noexcept { setInlineAlignment(kAxisH, alignment); }
    void setInlineAlignmentV(int32_t alignment) noexcept { setInlineAlignment(kAxisV, alignment); }
    void setInlineVertical(bool vertical) noexcept;
    void setNewInlineRow(bool newRow) noexcept;
    void setPlacement(int32_t kind) noexcept;
    // The area whose box a "match" child copies; null, this area's own tree only.
    void setMatchArea(CViewArea* matched) noexcept;
    void setCompactWidth(double pixels) noexcept { setCompactSize(kAxisH, pixels); }
    void setCompactHeight(double pixels) noexcept { setCompactSize(kAxisV, pixels); }
    // Logical lengths, not divided by the scale.
    void setInnerBorderBottom(double logical) noexcept
    {
        setScaledConstant(kInnerBorderBottom, false, logical);
    }
    void setInnerBorderLeft(double logical) noexcept { setScaledConstant(kInnerBorderLeft, false, logical); }
    void setInnerBorderRight(double logical) noexcept
    {
        setScaledConstant(kInnerBorderRight, false, logical);
    }
    void setInnerBorderTop(double logical) noexcept { setScaledConstant(kInnerBorderTop, false, logical); }
    void setOuterBorderBottom(double pixels) noexcept { setScaledConstant(kOuterBorderBottom, true, pixels); }
    void setOuterBorderLeft(double pixels) noexcept { setScaledConstant(kOuterBorderLeft, true, pixels); }
    void setOuterBorderRight(double pixels) noexcept { setScaledConstant(kOuterBorderRight, true, pixels); }
    void setOuterBorderTop(double pixels) noexcept { setScaledConstant(kOuterBorderTop, true, pixels); }
    void setScrollerWidth(double pixels) noexcept { setScrollerSize(kAxisH, pixels); }
    void setScrollerHeight(double pixels) noexcept { setScrollerSize(kAxisV, pixels); }
    void setOffsetX(double offset) noexcept { setOffset(kAxisH, offset); }
    void setOffsetY(double offset) noexcept { setOffset(kAxisV, offset); }
    void setRatioX(double ratio) noexcept { setRatio(kAxisH, ratio); }
    void setRatioY(double ratio) noexcept { setRatio(kAxisV, ratio); }
    void setMinRatioX(double ratio) noexcept { setMinRatio(kAxisH, ratio); }
    void setMinRatioY(double ratio) noexcept { setMinRatio(kAxisV, ratio); }
    void setSpreadBottom(double pixels) noexcept { setSpread(m_axis[kAxisV].spreadTrail, pixels); }
    void setSpreadLeft(double pixels) noexcept { setSpread(m_axis[kAxisH].spreadLead, pixels); }
    void setSpreadRight(double pixels) noexcept { setSpread(m_axis[kAxisH].spreadTrail, pixels); }
    void setSpreadTop(double pixels) noexcept { setSpread(m_axis[kAxisV].spreadLead, pixels); }
    // Logical sides; queues nothing.
    void setOpaqueBorder(uint8_t flag, double left, double top, double right, double bottom) noexcept;
    void setVisibleSelf(bool visible) noexcept;
    void setUnclipLevel(int32_t level) noexcept;
    // Runs the view's area update at the next layout update even when the
    // rectangles stay: controls rebuild their geometry there.
    void forceAreaUpdate() noexcept;
    // On the root area: the tree's pixel scale (pixels per logical unit) and backing
    // scale (pixels per point); every scaled length follows.
    void setWindowSize(double pixelScale, double backingScale) noexcept;

    // \name Width and height expressions (f: a fraction, N% passed as N x 0.01)
    void setWidthBalanced() noexcept { setSizeForm(kAxisH, kSizeBalanced, 0.0, 0.0); }
    void setWidthCompact() noexcept { setSizeForm(kAxisH, kSizeCompact, 0.0, 0.0); }
    void setWidthCompactPercent(double f) noexcept { setSizeForm(kAxisH, kSizeCompactPercent, f, 0.0); }
    void setWidthFullSimple() noexcept { setSizeForm(kAxisH, kSizeFullSimple, 0.0, 0.0); }
    void setWidth(double pixels) noexcept { setSizeForm(kAxisH, kSizeNumber, 0.0, pixels); }
    void setWidthPercent(double f) noexcept { setSizeForm(kAxisH, kSizePercent, f, 0.0); }
    void setMinWidthBalanced() noexcept { setMinForm(kAxisH, kSizeBalanced, 0.0, 0.0); }
    void setMinWidthCompact() noexcept { setMinForm(kAxisH, kSizeCompact, 0.0, 0.0); }
    void setMinWidth(double pixels) noexcept { setMinForm(kAxisH, kSizeNumber, 0.0, pixels); }
    void setMinWidthPercent(double f) noexcept { setMinForm(kAxisH, kSizePercent, f, 0.0); }
    void setMaxWidth(double pixels) noexcept { setMaxForm(kAxisH, kSizeNumber, 0.0, pixels); }
    void setMaxWidthPercent(double f) noexcept { setMaxForm(kAxisH, kSizePercent, f, 0.0); }
    void setHeightBalanced() noexcept { setSizeForm(kAxisV, kSizeBalanced, 0.0, 0.0); }
    void setHeightCompact() noexcept { setSizeForm(kAxisV, kSizeCompact, 0.0, 0.0); }
    void setHeightCompactPercent(double f) noexcept { setSizeForm(kAxisV, kSizeCompactPercent, f, 0.0); }
    void setHeightFullSimple() noexcept { setSizeForm(kAxisV, kSizeFullSimple, 0.0, 0.0); }
    void setHeight(double pixels) noexcept { setSizeForm(kAxisV, kSizeNumber, 0.0, pixels); }
    void setHeightPercent(double f) noexcept { setSizeForm(kAxisV, kSizePercent, f, 0.0); }
    void setMinHeightBalanced() noexcept { setMinForm(kAxisV, kSizeBalanced, 0.0, 0.0); }
    void setMinHeightCompact() noexcept { setMinForm(kAxisV, kSizeCompact, 0.0, 0.0); }
    void setMinHeight(double pixels) noexcept { setMinForm(kAxisV, kSizeNumber, 0.0, pixels); }
    void setMinHeightPercent(double f) noexcept { setMinForm(kAxisV, kSizePercent, f, 0.0); }
    void setMaxHeight(double pixels) noexcept { setMaxForm(kAxisV, kSizeNumber, 0.0, pixels); }
    void setMaxHeightPercent(double f) noexcept { setMaxForm(kAxisV, kSizePercent, f, 0.0); }

    // \name Other operations
    void updateVisibility() noexcept;
    void applyOpaqueBorder(CAreaRect& rect) const noexcept;
    double getSpreadBottom() const noexcept { return m_axis[kAxisV].spreadTrail * pixelScale(); }
    double getSpreadLeft() const noexcept { return m_axis[kAxisH].spreadLead * pixelScale(); }
    double getSpreadRight() const noexcept { return m_axis[kAxisH].spreadTrail * pixelScale(); }
    double getSpreadTop() const noexcept { return m_axis[kAxisV].spreadLead * pixelScale(); }
    void freeInlineRows() noexcept;
    void leaveUpdateQueue() noexcept;

    // \name Update cycle
    // Brings the geometry of the whole tree up to date; any area of the tree will do.
    [[nodiscard]] CError* update();
    [[nodiscard]] CError* runQueues();
    // Passes of one update cycle after which a tree that keeps queueing work is
    // reported instead of being worked on for ever.
    static constexpr int kMaxUpdatePasses = 100;
    void layoutChildren() noexcept;
    void countPlacedChildren() noexcept;
    void buildContentPrograms(bool withInnerBorders) noexcept;
    void resetChildPlacement() noexcept;
    void placeDockedChildren() noexcept;
    void buildInlineRows() noexcept;
    void buildInlineRow(int32_t first, int32_t last) noexcept;
    void appendMaxOfN(CLayoutProgram& program, int32_t n) noexcept;
    void alignInlineRows() noexcept;
    void placeInlineChildren() noexcept;
    void placeOverlayChildren() noexcept;
    void deriveCompactWidth() noexcept { deriveCompact(kAxisH); }
    void deriveCompactHeight() noexcept { deriveCompact(kAxisV); }
    bool sumRows(CLayoutProgram& program, bool fixed) noexcept;
    bool maxRows(CLayoutProgram& program, bool fixed) noexcept;
    // Recomputes this area's total and clip rectangles and tells the view.
    [[nodiscard]] CError* updateAreas();
    // Cuts rect by the ancestors' content: with scrollersOnly by every scrolling
    // ancestor, otherwise by those from the levels-th parent up (a hidden one of
    // those empties it).
    [[nodiscard]] CError* clipByAncestors(CAreaRect& rect, int32_t levels, bool scrollersOnly, bool& retry);

    // \name Diagnostics
    // "(x y; width x height)" with two decimals each.
    static CString areaText(const CAreaRect& rect);
    // Five lines to the log: compact size, box, borders, slot and reference size.
    void dumpArea(const CString& prefix) const;

    // \name Reading
    double value(int var) const noexcept { return m_varRecord[var]->value; }
    uint32_t variable(int var) const noexcept { return m_var[var]; }
    double pixelScale() const noexcept { return m_pixelScaleRecord->value; }
    double backingScale() const noexcept { return m_backingScaleRecord->value; }
    uint32_t pixelScaleVariable() const noexcept { return m_pixelScaleVar; }
    uint32_t backingScaleVariable() const noexcept { return m_backingScaleVar; }
    CLayoutSolver* solver() const noexcept { return m_solver; }
    CViewArea* parent() const noexcept { return m_parent; }
    CViewArea* root() const noexcept { return m_root; }
    CViewAreaUpdateHandler* handler() const noexcept { return m_handler; }
    const CArray<CViewArea*>& children() const noexcept { return m_children; }
    const CArray<CInlineRow>& inlineRows() const noexcept { return m_inlineRows; }
    const CAreaRect& totalArea() const noexcept { return m_totalArea; }
    const CAreaRect& clipArea() const noexcept { return m_clipArea; }
    const double* scaleRecord() const noexcept { return m_scaleRecord; }
    CViewArea* matchArea() const noexcept { return m_matchArea; }
    int32_t placement() const noexcept { return m_placement; }
    int32_t widthMode() const noexcept { return m_axis[kAxisH].sizeMode; }
    int32_t heightMode() const noexcept { return m_axis[kAxisV].sizeMode; }
    int32_t minWidthMode() const noexcept { return m_axis[kAxisH].minMode; }
    int32_t minHeightMode() const noexcept { return m_axis[kAxisV].minMode; }
    int32_t maxWidthMode() const noexcept { return m_axis[kAxisH].maxMode; }
    int32_t maxHeightMode() const noexcept { return m_axis[kAxisV].maxMode; }
    int32_t alignmentH() const noexcept { return m_axis[kAxisH].alignment; }
    int32_t alignmentV() const noexcept { return m_axis[kAxisV].alignment; }
    int32_t unclipLevel() const noexcept { return m_unclipLevel; }
    double minRatioX() const noexcept { return m_axis[kAxisH].minRatio; }
    double minRatioY() const noexcept { return m_axis[kAxisV].minRatio; }
    bool isScrollable() const noexcept { return m_isScrollable; }
    bool isScroller() const noexcept { return m_isScroller; }
    bool isVisible() const noexcept { return m_isVisible; }
    bool isVisibleSelf() const noexcept { return m_isVisibleSelf; }
    bool isCompactWidthDerived() const noexcept { return m_axis[kAxisH].isCompactDerived; }
    bool isCompactHeightDerived() const noexcept { return m_axis[kAxisV].isCompactDerived; }
    bool isInlineVertical() const noexcept { return m_isInlineVertical; }
    bool isNewInlineRow() const noexcept { return m_isNewInlineRow; }
    bool hasOpaqueBorder() const noexcept { return m_hasOpaqueBorder; }
    bool isAreaUpdateForced() const noexcept { return m_isAreaUpdateForced; }
    // 0 contentX, 1 contentY, 2 contentWidth, 3 contentHeight.
    const CLayoutProgram& contentProgram(int i) const noexcept
    {
        return i < 2 ? m_axis[i].contentPos : m_axis[i - 2].contentSize;
    }
    bool isInLayoutBatch() const noexcept { return m_layoutQueue != nullptr; }
    // Which of the solver's pending queues hold this area, so that queueing stays
    // constant-time on big trees; only the solver writes it.
    uint8_t& solverQueueBits() noexcept { return m_solverQueueBits; }

private:
    // The layout variables of one axis, so that the height forms are the width forms.
    struct CAxisVars
    {
        int pos, size, slotPos, slotSize, reference, compact, minSize, maxSize;
        int outerLead, outerTrail, innerLead, innerTrail;
        // Scrollable areas only.
        int offset, ratio, scroller;
    };
    static const CAxisVars kAxisVars[2];

    void setAlignment(int axis, int32_t alignment) noexcept;
    void setInlineAlignment(int axis, int32_t alignment) noexcept;
    void setCompactSize(int axis, double pixels) noexcept;
    void setScrollerSize(int axis, double pixels) noexcept;
    void setOffset(int axis, double offset) noexcept;
    void setRatio(int axis, double ratio) noexcept;
    void setMinRatio(int axis, double ratio) noexcept;
    void setScaledConstant(int var, bool divide, double value) noexcept;
    void setSizeForm(int axis, int32_t mode, double f, double pixels) noexcept;
    void setMinForm(int axis, int32_t mode, double f, double pixels) noexcept;
    void setMaxForm(int axis, int32_t mode, double f, double pixels) noexcept;
    void addBalancedShare(CLayoutProgram& p, int axis) noexcept;
    void queueParentLayout() noexcept;
    void queueSelfLayout() noexcept;
    void setSpread(double& side, double pixels) noexcept;
    void setVar(int var, const CLayoutProgram& program) noexcept
    {
        m_solver->setExpression(m_var[var], program);
    }
    // Outer extent of a child on one axis, and its term in a derived compact size.
    static void addOuterExtent(CLayoutProgram& p, const CViewArea* c, int axis) noexcept;
    static bool addCompactTerm(CLayoutProgram& p, const CViewArea* c, int axis) noexcept;
    void deriveCompact(int axis) noexcept;
    // A docked or inline child's slot is the content region left so far; its
    // reference sizes are given per axis.
    void offerSlot(CViewArea* c, const CLayoutProgram (&reference)[2]) noexcept;
    void clearMatchers() noexcept;
    static void intersect(CAreaRect& a, const CAreaRect& b) noexcept;
    void cutByParent(CAreaRect& rect, const CViewArea* p) const noexcept;
    static void dropBatch(CLayoutSolver::CAreaQueue* batch, int which) noexcept;

    CArray<CViewArea*> m_children;
    CViewAxis m_axis[2];
    CLayoutSolver* m_solver = nullptr;
    CAreaRect m_clipArea;
    CArray<CInlineRow> m_inlineRows;
    CViewArea* m_matchArea = nullptr;
    CArray<CViewArea*>* m_matchers = nullptr; // areas whose matchArea is this one
    CViewAreaUpdateHandler* m_handler = nullptr;
    CViewArea* m_parent = nullptr;
    int32_t m_placement = 0;
    CViewArea* m_root = nullptr;
    CAreaRect m_totalArea;
    int32_t m_unclipLevel = 0;
    uint32_t m_var[kVarCount] = {};
    CLayoutVariable* m_varRecord[kVarCount] = {};
    uint32_t m_pixelScaleVar = 0;
    uint32_t m_backingScaleVar = 0;
    CLayoutVariable* m_pixelScaleRecord = nullptr;
    CLayoutVariable* m_backingScaleRecord = nullptr;
    bool m_isScrollable = false;
    bool m_isInlineVertical = false;
    bool m_isNewInlineRow = false;
    bool m_hasOpaqueBorder = false;
    bool m_isScroller = false;
    bool m_isAreaUpdateForced = false;
    bool m_isVisibleSelf = true;
    bool m_isVisible = true;
    uint8_t m_solverQueueBits = 0;
    CLayoutSolver::CAreaQueue* m_layoutQueue = nullptr;
    CLayoutSolver::CAreaQueue* m_measureQueue = nullptr;
    CLayoutSolver::CAreaQueue* m_updateQueue = nullptr;
    double* m_scaleRecord = nullptr;
};

} // namespace zun
