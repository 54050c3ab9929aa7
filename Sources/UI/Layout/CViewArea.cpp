/*
 * Builds the size, border and scroll expressions of a view's box and keeps them as variables of
 * one solver shared by the whole tree. The root area creates that solver and the scale variables;
 * descendants copy the pointers, so the root has to be destroyed last. Setters take one of three
 * paths: they write a solver variable, change a plain field and queue a container for layout, or
 * queue an area update. Size setters compose a postfix program (operands first, then the operator)
 * and hand it to the solver. The horizontal and vertical forms run through the same code, with
 * kAxisVars supplying the variable indices.
 */
#include "UI/Layout/CViewArea.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace zun
{

// Indexed by EAxis, so the horizontal entry has to come first. "Lead" is left or top and "trail"
// is right or bottom. Designated initializers must follow the declaration order in CAxisVars. The
// offset, ratio and scroller indices refer to variables that a plain area never allocates, so
// check m_isScrollable before using them.
const CViewArea::CAxisVars CViewArea::kAxisVars[2] = {
    {.pos = kX,
     .size = kWidth,
     .slotPos = kSlotX,
     .slotSize = kSlotWidth,
     .reference = kReferenceWidth,
     .compact = kCompactWidth,
     .minSize = kMinWidth,
     .maxSize = kMaxWidth,
     .outerLead = kOuterBorderLeft,
     .outerTrail = kOuterBorderRight,
     .innerLead = kInnerBorderLeft,
     .innerTrail = kInnerBorderRight,
     .offset = kOffsetX,
     .ratio = kRatioX,
     .scroller = kScrollerWidth},
    {.pos = kY,
     .size = kHeight,
     .slotPos = kSlotY,
     .slotSize = kSlotHeight,
     .reference = kReferenceHeight,
     .compact = kCompactHeight,
     .minSize = kMinHeight,
     .maxSize = kMaxHeight,
     .outerLead = kOuterBorderTop,
     .outerTrail = kOuterBorderBottom,
     .innerLead = kInnerBorderTop,
     .innerTrail = kInnerBorderBottom,
     .offset = kOffsetY,
     .ratio = kRatioY,
     .scroller = kScrollerHeight},
};

namespace
{

// The tolerance has a relative and an absolute part. Callers use the result to leave out a
// multiplication by a factor that is practically 1.
bool differsFromOne(double f) noexcept
{
    return std::fabs(f - 1.0) > std::fabs(f) * kEpsilon + kEpsilon;
}

double clampFraction(double f) noexcept
{
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

// The forms below share these pieces of program; Axis is the area's variables of
// one axis.

// Less the outer spacing on both sides.
template <typename Axis>
void subtractOuter(CLayoutProgram& p, const CViewArea& area, const Axis& axis) noexcept
{
    // Expects one value already on the program's stack and replaces it: 500 with outer borders of
    // 10 and 20 becomes 470.
    CLayoutSolver::addVar(p, area.variable(axis.outerLead));
    CLayoutSolver::addOp(p, kTokSub);
    CLayoutSolver::addVar(p, area.variable(axis.outerTrail));
    CLayoutSolver::addOp(p, kTokSub);
}

// Plus the scroller, when the area scrolls.
template <typename Axis>
void addScroller(CLayoutProgram& p, const CViewArea& area, const Axis& axis) noexcept
{
    // The scroller variable exists only in a scrollable area, so a plain one must leave the
    // program untouched here.
    if (!area.isScrollable())
        return;
    CLayoutSolver::addVar(p, area.variable(axis.scroller));
    CLayoutSolver::addOp(p, kTokAdd);
}

// The compact size with the inner spacing on both sides and the scroller.
template <typename Axis>
void addCompactSize(CLayoutProgram& p, const CViewArea& area, const Axis& axis) noexcept
{
    // Pushes a new value, unlike subtractOuter, which changes the one on top. A compact size of
    // 100 with inner borders of 5 and 5 and a scroller of 12 gives 122.
    CLayoutSolver::addVar(p, area.variable(axis.compact));
    CLayoutSolver::addVar(p, area.variable(axis.innerLead));
    CLayoutSolver::addOp(p, kTokAdd);
    CLayoutSolver::addVar(p, area.variable(axis.innerTrail));
    CLayoutSolver::addOp(p, kTokAdd);
    addScroller(p, area, axis);
}

// The fraction f (clamped to 0..1) of the reference, less the outer spacing.
template <typename Axis>
void addReferenceShare(CLayoutProgram& p, const CViewArea& area, const Axis& axis, double f) noexcept
{
    // The outer spacing comes off after the multiplication and so is not scaled by f: half of a
    // reference of 800 with 10 on each side is 400 - 20 = 380.
    CLayoutSolver::addVar(p, area.variable(axis.reference));
    area.solver()->addConst(p, clampFraction(f));
    CLayoutSolver::addOp(p, kTokMul);
    subtractOuter(p, area, axis);
}

} // namespace

// A root is never scrollable, whatever the argument says. For a child, the solver pointer must be
// copied before queueParentLayout runs, because that call goes through m_solver.
CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool isScrollable) noexcept
    : m_handler(handler)
    , m_parent(parent)
    , m_isScrollable(isScrollable && parent != nullptr)
{
    m_children.setCapacity(8);
    if (!parent)
    {
        m_placement = kPlaceFull;
        m_root = this;
        // One block of four numbers serves the whole tree. Children copy the pointer, so a later
        // setWindowSize on the root is visible to them without a visit to each area.
        m_scaleRecord = static_cast<double*>(CZunMemAllocator::alloc(4 * sizeof(double)));
        for (int i = 0; i < 4; ++i)
            m_scaleRecord[i] = 1.0;
        m_solver = new CLayoutSolver();
        m_pixelScaleVar = m_solver->allocVariable(this, &m_pixelScaleRecord);
        m_backingScaleVar = m_solver->allocVariable(this, &m_backingScaleRecord);
        // The scales need a value before the maximum sizes are set below, since setScaledConstant
        // divides by pixelScale().
        m_solver->setValue(m_pixelScaleVar, 1.0);
        m_solver->setValue(m_backingScaleVar, 1.0);
    }
    else
    {
        m_root = parent->m_root;
        m_scaleRecord = parent->m_scaleRecord;
        m_solver = parent->m_solver;
        m_pixelScaleVar = m_root->m_pixelScaleVar;
        m_backingScaleVar = m_root->m_backingScaleVar;
        m_pixelScaleRecord = m_root->m_pixelScaleRecord;
        m_backingScaleRecord = m_root->m_backingScaleRecord;
        parent->m_children.add(this);
        queueParentLayout();
        // Both flags are inherited at creation, so an area added inside a scroll bar or a hidden
        // parent starts out with the right state.
        m_isScroller = parent->m_isScroller;
        m_isVisible = parent->m_isVisible;
    }
    // A plain area gets the variables 0 to 24 and a scrollable one 0 to 30. In a plain area the
    // remaining m_varRecord entries stay null, so value() must not be called with their indices.
    const int count = m_isScrollable ? int(kVarCount) : int(kPlainVarCount);
    for (int i = 0; i < count; ++i)
        m_var[i] = m_solver->allocVariable(this, &m_varRecord[i]);
    for (int axis = 0; axis < 2; ++axis)
    {
        // A practically unlimited maximum, so that the clamp in the size forms has an upper
        // operand even when no maximum was ever set.
        setScaledConstant(kAxisVars[axis].maxSize, true, 999999.0);
        m_axis[axis].maxMode = kSizeNumber;
    }
    if (m_isScrollable)
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            // minRatio still has its default of 0.0001 at this point, so the ratio starts at 1.0.
            const double minRatio = m_axis[axis].minRatio;
            m_solver->setValue(m_var[kAxisVars[axis].ratio], minRatio > 1.0 ? minRatio : 1.0);
        }
    }
}

CViewArea::~CViewArea()
{
    // The area leaves the queues, the match lists and its parent before its variables are freed,
    // so that none of these keeps a pointer to it. The solver must stay alive until the variables
    // have been returned.
    CLayoutSolver::removeFromQueue(m_layoutQueue, this);
    CLayoutSolver::removeFromQueue(m_measureQueue, this);
    m_layoutQueue = nullptr;
    m_measureQueue = nullptr;
    leaveUpdateQueue();
    m_solver->dequeueArea(this);
    clearMatchers();
    if (m_matchArea && m_matchArea->m_matchers)
        CLayoutSolver::removeFromQueue(m_matchArea->m_matchers, this);
    m_matchArea = nullptr;
    if (m_parent)
    {
        CLayoutSolver::removeFromQueue(&m_parent->m_children, this);
        queueParentLayout();
    }
    freeInlineRows();
    // Has to give the same count as in the constructor, so m_isScrollable must not change during
    // the area's life.
    const int count = m_isScrollable ? int(kVarCount) : int(kPlainVarCount);
    for (int i = 0; i < count; ++i)
        m_solver->freeVariable(m_var[i]);
    // Only the root owns the solver and the scale block. Descendants hold bare copies of both
    // pointers, which is why they have to be gone by now.
    if (!m_parent)
    {
        assert(m_children.count() == 0 && "child areas must go before the root area");
        delete m_solver;
        CZunMemAllocator::free(m_scaleRecord);
    }
    poolDelete(m_matchers);
}

void CViewArea::queueParentLayout() noexcept
{
    // Does nothing for a root, or when the parent already sits in a layout batch.
    if (m_parent && !m_parent->m_layoutQueue)
        m_solver->queueLayout(m_parent);
}

void CViewArea::queueSelfLayout() noexcept
{
    if (!m_layoutQueue)
        m_solver->queueLayout(this);
}

void CViewArea::setScaledConstant(int var, bool divide, double value) noexcept
{
    // True for zero, and also for NaN and infinity, because those comparisons fail. The variable
    // then becomes a plain 0 with no dependence on the scale.
    if (!(std::fabs(value) > kEpsilon * std::fabs(value)))
    {
        m_solver->setValue(m_var[var], 0.0);
        return;
    }
    // Stores a logical length and multiplies it by the scale variable, so the result follows later
    // scale changes. With divide set, 30 pixels at scale 2 are kept as 15 and become 45 at scale
    // 3. Without it, the value already is logical: 15 gives 30 at scale 2.
    const double c = divide ? value / pixelScale() : value;
    CLayoutProgram p;
    m_solver->addConst(p, c);
    CLayoutSolver::addVar(p, m_pixelScaleVar);
    CLayoutSolver::addOp(p, kTokMul);
    CLayoutSolver::addOp(p, kTokRound);
    setVar(var, p);
}

// \name Attribute setters

void CViewArea::setAlignment(int axis, int32_t alignment) noexcept
{
    // An unchanged value is dropped here to spare the parent a layout pass; the inline setters
    // below queue theirs regardless.
    if (alignment == m_axis[axis].alignment)
        return;
    m_axis[axis].alignment = alignment;
    queueParentLayout();
}

void CViewArea::setInlineAlignment(int axis, int32_t alignment) noexcept
{
    // Queues this area and not its parent, as the setting concerns the rows of its own children.
    m_axis[axis].inlineAlignment = alignment;
    queueSelfLayout();
}

void CViewArea::setInlineVertical(bool vertical) noexcept
{
    m_isInlineVertical = vertical;
    queueSelfLayout();
}

void CViewArea::setNewInlineRow(bool newRow) noexcept
{
    m_isNewInlineRow = newRow;
    queueParentLayout();
}

void CViewArea::setPlacement(int32_t kind) noexcept
{
    // The root keeps the kPlaceFull it was given in the constructor.
    if (!m_parent)
        return;
    m_placement = kind;
    // The range test relies on the three scroller kinds standing next to each other in EPlacement.
    if (kind >= kPlaceScrollerH && kind <= kPlaceScrollerP)
    {
        m_isScroller = true;
        // A scroll bar needs the parent's offset, ratio and scroller variables, which exist only
        // in a scrollable parent. Otherwise the child is logged and placed inline.
        if (!m_parent->m_isScrollable)
        {
            char line[1024];
            std::snprintf(line, sizeof line, "Invalid placement %i, parent view does not support scrolling",
                          kind);
            logLine(line, true);
            m_placement = kPlaceInline;
            queueParentLayout();
            return;
        }
    }
    // Full placement ends the derivation of the compact width only; the flag of the vertical axis
    // stays as it is.
    if (kind == kPlaceFull)
        m_axis[kAxisH].isCompactDerived = false;
    queueParentLayout();
}

void CViewArea::setMatchArea(CViewArea* matched) noexcept
{
    // Programs can only read variables of this tree's solver.
    if (matched && matched->m_root != m_root)
        matched = nullptr;
    // The early return also keeps this area from being entered twice in the matched area's list.
    if (matched == m_matchArea)
        return;
    // m_matchArea and the other side's m_matchers have to change together. The destructor of the
    // matched area walks that list to reset its matchers, so an area missing from it would keep a
    // dangling pointer.
    if (m_matchArea && m_matchArea->m_matchers)
        CLayoutSolver::removeFromQueue(m_matchArea->m_matchers, this);
    m_matchArea = matched;
    if (matched)
    {
        // The list is created with the first matcher, so a null m_matchers means that no area has
        // ever matched this one.
        if (!matched->m_matchers)
            matched->m_matchers = poolNew<CArray<CViewArea*>>();
        matched->m_matchers->add(this);
    }
    queueParentLayout();
}

void CViewArea::clearMatchers() noexcept
{
    // The matched view goes first: its matchers fall back to no match. Their box
    // variables read this area's variables and keep their last values as plain values.
    if (!m_matchers)
        return;
    for (CViewArea* matcher : *m_matchers)
    {
        matcher->m_matchArea = nullptr;
        matcher->queueParentLayout();
    }
    m_matchers->clear();
}

void CViewArea::setCompactSize(int axis, double pixels) noexcept
{
    // An explicit size switches off the derivation from the children. Negative input and NaN count
    // as 0.
    m_axis[axis].isCompactDerived = false;
    setScaledConstant(kAxisVars[axis].compact, true, pixels > 0.0 ? pixels : 0.0);
}

void CViewArea::setScrollerSize(int axis, double pixels) noexcept
{
    if (m_isScrollable)
        setScaledConstant(kAxisVars[axis].scroller, true, pixels);
}

void CViewArea::setOffset(int axis, double offset) noexcept
{
    // Stored as given, without any scaling or rounding by the pixel scale.
    if (m_isScrollable)
        m_solver->setValue(m_var[kAxisVars[axis].offset], offset);
}

void CViewArea::setRatio(int axis, double ratio) noexcept
{
    const double minRatio = m_axis[axis].minRatio;
    // The minimum is a lower bound only, so ratios above 1 pass through.
    if (m_isScrollable)
        m_solver->setValue(m_var[kAxisVars[axis].ratio], ratio > minRatio ? ratio : minRatio);
}

void CViewArea::setMinRatio(int axis, double ratio) noexcept
{
    // The result lies between 0.0001 and 1. The current ratio variable is not adjusted; a new
    // minimum takes effect with the next setRatio.
    const double r = clampFraction(ratio);
    m_axis[axis].minRatio = r < 0.0001 ? 0.0001 : r;
}

void CViewArea::setSpread(double& side, double pixels) noexcept
{
    // Spreads are plain fields and not solver variables, so the area update must be queued by
    // hand. The stored length is logical and the getters multiply it again: 60 pixels at scale 2
    // are kept as 30 and read back as 90 at scale 3.
    side = pixels / pixelScale();
    m_solver->queueAreaUpdate(this);
}

void CViewArea::setOpaqueBorder(uint8_t flag, double left, double top, double right, double bottom) noexcept
{
    m_hasOpaqueBorder = flag != 0;
    m_axis[kAxisH].opaqueBorderLead = left;
    m_axis[kAxisV].opaqueBorderLead = top;
    m_axis[kAxisH].opaqueBorderTrail = right;
    m_axis[kAxisV].opaqueBorderTrail = bottom;
}

void CViewArea::setVisibleSelf(bool visible) noexcept
{
    // A root ignores the call and so keeps its initial visible state.
    if (!m_parent)
        return;
    m_isVisibleSelf = visible;
    updateVisibility();
}

void CViewArea::setUnclipLevel(int32_t level) noexcept
{
    m_unclipLevel = level;
    // The level is not part of any solver expression, so the update is forced and queued
    // explicitly.
    m_isAreaUpdateForced = true;
    m_solver->queueAreaUpdate(this);
}

void CViewArea::forceAreaUpdate() noexcept
{
    m_isAreaUpdateForced = true;
    m_solver->queueAreaUpdate(this);
}

void CViewArea::setWindowSize(double pixelScale, double backingScale) noexcept
{
    // Neither scale may be zero, because the reciprocals are stored below. The order in the block
    // is fixed for readers of scaleRecord(): backing scale, its reciprocal, pixel scale, its
    // reciprocal.
    m_solver->setValue(m_pixelScaleVar, pixelScale);
    m_solver->setValue(m_backingScaleVar, backingScale);
    m_scaleRecord[0] = backingScale;
    m_scaleRecord[1] = 1.0 / backingScale;
    m_scaleRecord[2] = pixelScale;
    m_scaleRecord[3] = 1.0 / pixelScale;
}

// \name Width and height expressions

void CViewArea::addBalancedShare(CLayoutProgram& p, int a) noexcept
{
    const CAxisVars& axis = kAxisVars[a];
    // The share is the reference divided by the number of placed children, less this area's own
    // outer spacing: 900 for three children with 10 on each side gives 300 - 20 = 280. It reads a
    // variable of the parent, so callers must rule out a root first.
    CLayoutSolver::addVar(p, m_var[axis.reference]);
    CLayoutSolver::addVar(p, m_parent->m_var[kPlacedChildCount]);
    CLayoutSolver::addVar(p, m_var[axis.reference]);
    CLayoutSolver::addOp(p, kTokDivSafe);
    subtractOuter(p, *this, axis);
}

void CViewArea::setSizeForm(int a, int32_t mode, double f, double pixels) noexcept
{
    // Each case leaves exactly one value on the program's stack. The helpers below append to the
    // same program and expect that value to be there, so their order is the order of evaluation.
    const CAxisVars& axis = kAxisVars[a];
    CLayoutProgram p;
    const bool isRoot = !m_parent;
    auto clamp = [&]
    {
        CLayoutSolver::addVar(p, m_var[axis.minSize]);
        CLayoutSolver::addVar(p, m_var[axis.maxSize]);
        CLayoutSolver::addOp(p, kTokClamp);
    };
    // A root area's size is a whole number of points.
    auto wholePoints = [&]
    {
        if (!isRoot)
            return;
        // With a backing scale of 2, 301.4 pixels are 150.7 points, rounded to 151 and turned back
        // into 302 pixels. With a fractional scale the product can be uneven, such as 151 x 1.5 =
        // 226.5, so the callers round once more.
        CLayoutSolver::addVar(p, m_backingScaleVar);
        CLayoutSolver::addOp(p, kTokDiv);
        CLayoutSolver::addOp(p, kTokRound);
        CLayoutSolver::addVar(p, m_backingScaleVar);
        CLayoutSolver::addOp(p, kTokMul);
    };
    auto lessOuter = [&]
    {
        subtractOuter(p, *this, axis);
    };
    switch (mode)
    {
    case kSizeBalanced:
        // A root has no siblings to share with, so it starts from 0 and the clamp raises it to the
        // minimum.
        if (isRoot)
            m_solver->addConst(p, 0.0);
        else
            addBalancedShare(p, a);
        clamp();
        CLayoutSolver::addOp(p, kTokRound);
        break;
    case kSizeCompact:
        addCompactSize(p, *this, axis);
        clamp();
        wholePoints();
        CLayoutSolver::addOp(p, kTokRound);
        break;
    case kSizeCompactPercent:
    {
        // A root has no parent compact size; its own stands in for it.
        const CViewArea* source = isRoot ? this : m_parent;
        // Takes the larger of the compact size and the room left in the reference, then scales it.
        // A compact size of 900 against a room of 800 gives 450 for f = 0.5. Here f is not
        // clamped, so 1.5 gives 1350.
        CLayoutSolver::addVar(p, source->m_var[axis.compact]);
        CLayoutSolver::addVar(p, m_var[axis.reference]);
        lessOuter();
        CLayoutSolver::addOp(p, kTokMax);
        const bool scaled = differsFromOne(f);
        if (scaled)
        {
            m_solver->addConst(p, f);
            CLayoutSolver::addOp(p, kTokMul);
        }
        clamp();
        if (!scaled)
            CLayoutSolver::addOp(p, kTokRound);
        break;
    }
    case kSizeFullSimple:
        CLayoutSolver::addVar(p, m_var[axis.reference]);
        lessOuter();
        addScroller(p, *this, axis);
        clamp();
        CLayoutSolver::addOp(p, kTokRound);
        break;
    case kSizeNumber:
        // The root's clip rectangle takes the requested pixels at once, before any clamping or
        // rounding by the expression.
        if (isRoot)
            (a == kAxisH ? m_clipArea.width : m_clipArea.height) = pixels;
        // Kept as a logical length times the scale variable: 300 pixels at scale 1.5 are stored as
        // 200 and become 400 at scale 2.
        m_solver->addConst(p, (pixels > 0.0 ? pixels : 0.0) / pixelScale());
        CLayoutSolver::addVar(p, m_pixelScaleVar);
        CLayoutSolver::addOp(p, kTokMul);
        clamp();
        wholePoints();
        CLayoutSolver::addOp(p, kTokRound);
        break;
    case kSizePercent:
    {
        // The fraction applies to the whole reference and the outer spacing comes off afterwards,
        // so two areas of 50% with their spacing fill the reference exactly, apart from clamping
        // and rounding.
        const double fc = clampFraction(f);
        CLayoutSolver::addVar(p, m_var[axis.reference]);
        if (differsFromOne(fc))
        {
            m_solver->addConst(p, fc);
            CLayoutSolver::addOp(p, kTokMul);
        }
        lessOuter();
        clamp();
        CLayoutSolver::addOp(p, kTokRound);
        break;
    }
    // An unknown mode, kSizeNotSet included, leaves both the old expression and the recorded mode
    // in place.
    default: return;
    }
    setVar(axis.size, p);
    m_axis[a].sizeMode = mode;
}

void CViewArea::setMinForm(int a, int32_t mode, double f, double pixels) noexcept
{
    const CAxisVars& axis = kAxisVars[a];
    CLayoutProgram p;
    switch (mode)
    {
    case kSizeBalanced:
        if (m_parent)
        {
            addBalancedShare(p, a);
            setVar(axis.minSize, p);
        }
        else
        {
            // Without a parent there is no child count to divide by, so an earlier minimum
            // expression is removed instead.
            m_solver->clearExpression(m_var[axis.minSize]);
        }
        break;
    case kSizeCompact:
        addCompactSize(p, *this, axis);
        setVar(axis.minSize, p);
        break;
    // setScaledConstant writes the variable itself, which is why this case does without the local
    // program.
    case kSizeNumber: setScaledConstant(axis.minSize, true, pixels > 0.0 ? pixels : 0.0); break;
    case kSizePercent:
        addReferenceShare(p, *this, axis, f);
        setVar(axis.minSize, p);
        break;
    // kSizeCompactPercent and kSizeFullSimple have no minimum form and end here with nothing
    // changed.
    default: return;
    }
    m_axis[a].minMode = mode;
}

void CViewArea::setMaxForm(int a, int32_t mode, double f, double pixels) noexcept
{
    const CAxisVars& axis = kAxisVars[a];
    // Any mode other than kSizeNumber is handled as a percentage; the setters in the header pass
    // only these two. A maximum of 0 or less is a real limit of 0 and does not mean "no limit".
    if (mode == kSizeNumber)
    {
        setScaledConstant(axis.maxSize, true, pixels > 0.0 ? pixels : 0.0);
    }
    else
    {
        CLayoutProgram p;
        addReferenceShare(p, *this, axis, f);
        setVar(axis.maxSize, p);
    }
    m_axis[a].maxMode = mode;
}

// \name Other operations

void CViewArea::updateVisibility() noexcept
{
    // An area is visible when its own flag and those of its ancestors are set. The parent's cached
    // result stands for the whole chain above it.
    const bool visible = m_parent ? (m_parent->m_isVisible ? m_isVisibleSelf : false) : m_isVisibleSelf;
    // Children depend on this result and their own flags, so an unchanged result ends the walk for
    // the entire subtree.
    if (visible == m_isVisible)
        return;
    // Must be stored before the recursion, because the children read it through m_parent.
    m_isVisible = visible;
    for (CViewArea* child : m_children)
        child->updateVisibility();
    queueParentLayout();
}

void CViewArea::applyOpaqueBorder(CAreaRect& rect) const noexcept
{
    // The sides are logical, the rectangle is in pixels. At scale 2, a lead of 3 and a trail of 5
    // turn x 10, width 100 into x 16, width 84. m_hasOpaqueBorder is not consulted here.
    const double s = pixelScale();
    const CViewAxis& h = m_axis[kAxisH];
    const CViewAxis& v = m_axis[kAxisV];
    rect.x += h.opaqueBorderLead * s;
    rect.y += v.opaqueBorderLead * s;
    rect.width -= (h.opaqueBorderLead + h.opaqueBorderTrail) * s;
    rect.height -= (v.opaqueBorderLead + v.opaqueBorderTrail) * s;
}

void CViewArea::freeInlineRows() noexcept
{
    // The rows hold only the identifiers of solver variables, so these must be freed before the
    // list is cleared or they could no longer be found.
    for (const CInlineRow& row : m_inlineRows)
    {
        m_solver->freeVariable(row.mainSum);
        m_solver->freeVariable(row.crossMax);
        m_solver->freeVariable(row.fixedMainSum);
        m_solver->freeVariable(row.fixedCrossMax);
    }
    m_inlineRows.clear();
}

void CViewArea::leaveUpdateQueue() noexcept
{
    // The pointer is reset along with the removal, so that the area no longer refers to a batch it
    // has left.
    CLayoutSolver::removeFromQueue(m_updateQueue, this);
    m_updateQueue = nullptr;
}

// \name Diagnostics

CString CViewArea::areaText(const CAreaRect& rect)
{
    auto number = [](double v)
    {
        // Scales to hundredths and rounds before the conversion to an integer: 12.346 becomes 1235
        // and prints as 12.35.
        return CString::fromFixedPoint(int64_t(layoutRound(v * 100.0)), 2);
    };
    CString text("(");
    text.append(number(rect.x));
    text.append(" ");
    text.append(number(rect.y));
    text.append("; ");
    text.append(number(rect.width));
    text.append(" x ");
    text.append(number(rect.height));
    text.append(")");
    return text;
}

void CViewArea::dumpArea(const CString& prefix) const
{
    // The narrow copy has to stay in a local variable, since s points into it for the rest of the
    // method.
    const CString p = prefix.toNarrow();
    const char* s = p.c_str();
    char line[1024];
    std::snprintf(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", s, value(kCompactWidth),
                  value(kCompactHeight), int(m_axis[kAxisH].isCompactDerived),
                  int(m_axis[kAxisV].isCompactDerived));
    logLine(line, true);
    // These are the solver's box variables and not the m_clipArea rectangle, so the two can
    // differ.
    std::snprintf(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f", s, value(kX), value(kY),
                  value(kWidth), value(kHeight));
    logLine(line, true);
    // Both border lines print in the order top, right, bottom, left, which is not the order of the
    // enum.
    std::snprintf(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f", s, value(kInnerBorderTop),
                  value(kInnerBorderRight), value(kInnerBorderBottom), value(kInnerBorderLeft));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", s, value(kOuterBorderTop),
                  value(kOuterBorderRight), value(kOuterBorderBottom), value(kOuterBorderLeft));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", s, value(kSlotX),
                  value(kSlotY), value(kSlotWidth), value(kSlotHeight), value(kReferenceWidth),
                  value(kReferenceHeight));
    logLine(line, true);
}

} // namespace zun
