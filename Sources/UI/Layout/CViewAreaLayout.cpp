// The update cycle and the container pass of CViewArea: docked, inline, overlay,
// match and scroll-bar placement, derived compact sizes, total and clip areas.
#include "UI/Layout/CViewArea.h"

#include "Core/Text/CError.h"

#include <cmath>

namespace zun
{

namespace
{

using P = CLayoutSolver;

// The range test relies on kPlaceFull to kPlaceRight being consecutive values with the four edge
// kinds in between. A new placement value inserted there would be treated as docked.
bool isDockedKind(int32_t kind) noexcept
{
    return kind >= CViewArea::kPlaceFull && kind <= CViewArea::kPlaceRight;
}

// The docked kinds that take a strip at the leading and trailing edge of each axis.
constexpr int32_t kDockLead[2] = {CViewArea::kPlaceLeft, CViewArea::kPlaceTop};
constexpr int32_t kDockTrail[2] = {CViewArea::kPlaceRight, CViewArea::kPlaceBottom};
// The scroll bar that runs along each axis.
constexpr int32_t kScrollerAlong[2] = {CViewArea::kPlaceScrollerH, CViewArea::kPlaceScrollerV};

// Balanced and percent sizes depend on the space the container offers, so they stay out of the
// fixed sums. Those sums feed the container's own compact size, and including such a child would
// make the two sizes depend on each other.
bool isFixedMode(int32_t mode) noexcept
{
    return mode != CViewArea::kSizeBalanced && mode != CViewArea::kSizePercent;
}

} // namespace

// \name Update cycle

CError* CViewArea::update()
{
    return passError(runQueues());
}

// Here which selects the back pointer to clear: 0 for layout, 1 for area updates, anything else
// for measuring. It has to match the queue the batch was taken from, or the areas keep a pointer
// to the freed list.
void CViewArea::dropBatch(CLayoutSolver::CAreaQueue* batch, int which) noexcept
{
    // Dropped work leaves no area pointing at a list that is about to go.
    for (CViewArea* a : *batch)
    {
        if (which == 0)
            a->m_layoutQueue = nullptr;
        else if (which == 1)
            a->m_updateQueue = nullptr;
        else
            a->m_measureQueue = nullptr;
    }
    CLayoutSolver::freeQueue(batch);
}

// Each pass runs layouts first, then area updates, then measuring, because each stage can queue
// work for an earlier one. The cycle ends when a pass reaches the measure stage and finds nothing
// there. After a measured batch another pass follows, since new compact sizes may call for a new
// layout. The number of passes is capped at kMaxUpdatePasses, so areas that keep requeueing each
// other end in an error and not in an endless loop.
CError* CViewArea::runQueues()
{
    CLayoutSolver* solver = m_solver;
    for (int pass = 0; pass < kMaxUpdatePasses; ++pass)
    {
        if (CLayoutSolver::CAreaQueue* batch = solver->takeLayoutQueue())
        {
            for (CViewArea* a : *batch)
                a->m_layoutQueue = batch;
            while (batch->count() > 0)
            {
                CViewArea* a = (*batch)[batch->count() - 1];
                batch->removeAt(batch->count() - 1);
                // The area is taken off the batch and unlinked before its layout runs, so during
                // the call it no longer counts as queued in this list.
                a->m_layoutQueue = nullptr;
                a->layoutChildren();
            }
            CLayoutSolver::freeQueue(batch);
        }

        // Area updates until they stop queueing further area updates.
        bool again = false;
        if (CLayoutSolver::CAreaQueue* batch = solver->takeAreaUpdateQueue())
        {
            for (CViewArea* a : *batch)
                a->m_updateQueue = batch;
            while (batch->count() > 0)
            {
                // The loop makes progress because updateAreas first takes its area out of the
                // queue. Index 0 is read anew each time, since clipByAncestors may update a queued
                // parent out of turn and remove that entry as well.
                if (CError* error = (*batch)[0]->updateAreas())
                {
                    dropBatch(batch, 1);
                    return passError(error);
                }
            }
            CLayoutSolver::freeQueue(batch);
            again = solver->areaUpdateQueue() && solver->areaUpdateQueue()->count() > 0;
        }
        // Measuring waits until no area updates are pending. Restarting the pass also lets layouts
        // queued in the meantime run before the next area updates.
        if (again)
            continue;

        CLayoutSolver::CAreaQueue* batch = solver->takeMeasureQueue();
        if (!batch)
            return nullptr;
        if (batch->count() == 0)
        {
            CLayoutSolver::freeQueue(batch);
            return nullptr;
        }
        for (CViewArea* a : *batch)
            a->m_measureQueue = batch;
        while (batch->count() > 0)
        {
            CViewArea* a = (*batch)[batch->count() - 1];
            batch->removeAt(batch->count() - 1);
            a->m_measureQueue = nullptr;
            // An area without a handler has nobody to measure its content, so it is dropped from
            // the batch without further work.
            if (!a->m_handler)
                continue;
            if (CError* error = a->m_handler->updateCompactSize())
            {
                dropBatch(batch, 2);
                return passError(error);
            }
        }
        CLayoutSolver::freeQueue(batch);
    }
    // The queued work stays queued for the next cycle; the caller learns of the loop.
    return raiseError("@zunstr_CViewArea_runQueues_NoSettle The layout did not settle after %1 passes.",
                      {CString(kMaxUpdatePasses)});
}

// \name Container pass

void CViewArea::layoutChildren() noexcept
{
    buildInlineRows();
    if (m_axis[kAxisH].isCompactDerived)
        deriveCompactWidth();
    if (m_axis[kAxisV].isCompactDerived)
        deriveCompactHeight();
    countPlacedChildren();
    buildContentPrograms(true);
    resetChildPlacement();
    placeDockedChildren();
    placeInlineChildren();
    buildContentPrograms(false);
    placeOverlayChildren();
}

// Counts visible inline and docked children; overlay, match and scroll-bar children do not take
// part. The test relies on kPlaceInline to kPlaceRight being consecutive. The result goes into a
// solver variable, so expressions can depend on it.
void CViewArea::countPlacedChildren() noexcept
{
    int count = 0;
    for (const CViewArea* c : m_children)
    {
        if (c->m_isVisible && c->m_placement >= kPlaceInline && c->m_placement <= kPlaceRight)
            ++count;
    }
    m_solver->setValue(m_var[kPlacedChildCount], double(count));
}

// Writes the content region of each axis as postfix programs: operands are pushed first, and an
// operator replaces its operands with the result. For a scrollable area with position 0, size 210,
// scroller 10, ratio 0.5 and offset 0.25, the content size is 200 / 0.5 = 400 and its position 0 -
// 0.25 x 400 = -100. With inner borders of 4 and 6 these become -96 and 390.
void CViewArea::buildContentPrograms(bool withInnerBorders) noexcept
{
    for (int axis = 0; axis < 2; ++axis)
    {
        const CAxisVars& v = kAxisVars[axis];
        CLayoutProgram& pos = m_axis[axis].contentPos;
        CLayoutProgram& size = m_axis[axis].contentSize;
        pos.clear();
        size.clear();
        const uint32_t vPos = m_var[v.pos];
        const uint32_t vSize = m_var[v.size];
        const uint32_t lead = m_var[v.innerLead];
        const uint32_t trail = m_var[v.innerTrail];
        if (m_isScrollable)
        {
            const uint32_t offset = m_var[v.offset];
            const uint32_t scroller = m_var[v.scroller];
            const uint32_t ratio = m_var[v.ratio];
            // pos - offset x (size - scroller) / ratio
            P::addVar(pos, vPos);
            P::addVar(pos, offset);
            P::addVar(pos, vSize);
            P::addVar(pos, scroller);
            P::addOp(pos, kTokSub);
            P::addOp(pos, kTokMul);
            P::addVar(pos, ratio);
            P::addOp(pos, kTokDiv);
            P::addOp(pos, kTokSub);
            // (size - scroller) / ratio
            P::addVar(size, vSize);
            P::addVar(size, scroller);
            P::addOp(size, kTokSub);
            P::addVar(size, ratio);
            P::addOp(size, kTokDiv);
        }
        else
        {
            P::addVar(pos, vPos);
            P::addVar(size, vSize);
        }
        if (withInnerBorders)
        {
            P::addVar(pos, lead);
            P::addOp(pos, kTokAdd);
            P::addVar(size, lead);
            P::addOp(size, kTokSub);
            P::addVar(size, trail);
            P::addOp(size, kTokSub);
        }
        // Rounding applies to areas that do not scroll. In a scrollable area the content position
        // and size stay fractional here, and the children round their own positions later.
        if (!m_isScrollable)
        {
            P::addOp(pos, kTokRound);
            P::addOp(size, kTokRound);
        }
    }
}

// Removes the formulas of the previous placement, so a child that changed its kind or was hidden
// does not keep following old slots. Hidden children are included, because their area update is
// what reports the empty areas. Sizes are not cleared here.
void CViewArea::resetChildPlacement() noexcept
{
    static constexpr int kReset[] = {kX,         kY,          kSlotX,          kSlotY,
                                     kSlotWidth, kSlotHeight, kReferenceWidth, kReferenceHeight};
    for (CViewArea* c : m_children)
    {
        for (int var : kReset)
            m_solver->clearExpression(c->m_var[var]);
        m_solver->queueAreaUpdate(c);
    }
}

// Pushes exactly one value, the size plus both outer borders: a size of 50 with borders 3 and 2
// gives 55. The caller must follow with the operator that consumes it.
void CViewArea::addOuterExtent(CLayoutProgram& p, const CViewArea* c, int axis) noexcept
{
    const CAxisVars& v = kAxisVars[axis];
    P::addVar(p, c->m_var[v.size]);
    P::addVar(p, c->m_var[v.outerLead]);
    P::addOp(p, kTokAdd);
    P::addVar(p, c->m_var[v.outerTrail]);
    P::addOp(p, kTokAdd);
}

// \name Docked placement

void CViewArea::placeDockedChildren() noexcept
{
    CLayoutProgram group[2], p;
    for (int axis = 0; axis < 2; ++axis)
        P::copyProgram(group[axis], m_axis[axis].contentSize);
    int lastAxis = -1;
    int32_t lastMode[2] = {0, 0};
    for (CViewArea* c : m_children)
    {
        const int32_t kind = c->m_placement;
        if (!c->m_isVisible || !isDockedKind(kind))
            continue;
        // A full child refreshes the group sizes but leaves lastAxis and lastMode alone. A
        // following child with the same axis and modes as before therefore continues the run, now
        // with the region the full child saw.
        const bool full = kind == kPlaceFull;
        // 1. Children of one run (same axis, same modes) share the group sizes of its first child.
        if (full)
        {
            for (int axis = 0; axis < 2; ++axis)
                P::copyProgram(group[axis], m_axis[axis].contentSize);
        }
        else
        {
            const int axis = kind == kPlaceLeft || kind == kPlaceRight ? kAxisH : kAxisV;
            // Sharing the reference keeps siblings on one base: if the first left child takes 30
            // of 100, the second gets a slot of 70 but still a reference of 100. The initial
            // lastAxis of -1 makes the first edge child start a new group.
            if (axis != lastAxis || c->m_axis[kAxisH].sizeMode != lastMode[kAxisH] ||
                c->m_axis[kAxisV].sizeMode != lastMode[kAxisV])
            {
                for (int a = 0; a < 2; ++a)
                    P::copyProgram(group[a], m_axis[a].contentSize);
            }
            lastAxis = axis;
            for (int a = 0; a < 2; ++a)
                lastMode[a] = c->m_axis[a].sizeMode;
        }
        // 2. The slot is the remaining region.
        offerSlot(c, group);
        for (int axis = 0; axis < 2; ++axis)
        {
            const CAxisVars& v = kAxisVars[axis];
            const bool lead = kind == kDockLead[axis];
            const bool trail = kind == kDockTrail[axis]; // always against the far edge
            const int32_t align = c->m_axis[axis].alignment;
            // 3. The region shrinks by the child's strip.
            CLayoutProgram& pos = m_axis[axis].contentPos;
            CLayoutProgram& size = m_axis[axis].contentSize;
            // The child's slot variables already carry the old region, so both programs can be
            // restarted from them. This keeps the programs short however many children are docked.
            // On an axis where the child takes no strip, the region passes on unchanged, which for
            // a full child means both axes.
            pos.clear();
            size.clear();
            P::addVar(pos, c->m_var[v.slotPos]);
            if (lead)
            {
                addOuterExtent(pos, c, axis);
                P::addOp(pos, kTokAdd);
            }
            P::addVar(size, c->m_var[v.slotSize]);
            if (lead || trail)
            {
                addOuterExtent(size, c, axis);
                P::addOp(size, kTokSub);
            }
            // 4. Position within the strip; a child docked on the other axis, or a full
            // one, is aligned across its strip.
            p.clear();
            P::addVar(p, c->m_var[v.slotPos]);
            P::addVar(p, c->m_var[v.outerLead]);
            P::addOp(p, kTokAdd);
            // For a slot at 25 with size 75, a right child of size 10 with borders 1 and 1 has an
            // extent of 12 and lands at 25 + 1 + (75 - 12) = 89. The extent is rounded before it
            // is subtracted from the slot size.
            if (trail)
            {
                P::addVar(p, c->m_var[v.slotSize]);
                addOuterExtent(p, c, axis);
                P::addOp(p, kTokRound);
                P::addOp(p, kTokSub);
                P::addOp(p, kTokAdd);
            }
            else if (!lead && align >= 0)
            {
                P::addVar(p, c->m_var[v.slotSize]);
                addOuterExtent(p, c, axis);
                P::addOp(p, kTokSub);
                if (align == 0)
                    P::addOp(p, kTokHalf);
                P::addOp(p, kTokAdd);
            }
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[v.pos], p);
        }
    }
}

// \name Inline rows

void CViewArea::appendMaxOfN(CLayoutProgram& program, int32_t n) noexcept
{
    m_solver->addConst(program, double(n));
    P::addOp(program, kTokMaxN);
}

// Splits the inline children into rows given as index ranges into m_children, so the ranges hold
// only while that list stays unchanged. The old rows are released first, because buildInlineRow
// appends new ones and allocates four solver variables for each.
void CViewArea::buildInlineRows() noexcept
{
    freeInlineRows();
    bool newRow = true;
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < m_children.count(); ++i)
    {
        const CViewArea* c = m_children[i];
        if (c->m_placement != kPlaceInline)
            continue;
        // The flag is read before the visibility test, so a hidden child still breaks the row.
        // With A, a hidden B that starts a new row, and C, the rows are A and C and not one row of
        // both.
        if (c->m_isNewInlineRow)
            newRow = true;
        if (!c->m_isVisible)
            continue;
        if (newRow)
        {
            if (first >= 0)
                buildInlineRow(first, last);
            first = last = i;
            newRow = false;
        }
        else
        {
            last = i;
        }
    }
    // A row is closed when the next one starts, so the last one is still open after the loop.
    if (first >= 0)
        buildInlineRow(first, last);
}

// Builds the sum of extents along the row and the largest extent across it, each once for all
// children and once for those with a fixed mode. The placement uses the full values, the derived
// compact sizes the fixed ones.
void CViewArea::buildInlineRow(int32_t first, int32_t last) noexcept
{
    const int mainAxis = m_isInlineVertical ? kAxisV : kAxisH;
    const int crossAxis = 1 - mainAxis;
    CLayoutProgram mainSum, fixedMainSum, crossMax, fixedCrossMax;
    int count = 0, fixedMain = 0, fixedCross = 0;
    for (int32_t i = first; i <= last; ++i)
    {
        // The range may also span hidden children and children of other placements, because rows
        // are stored by first and last index. They have to be filtered out again here.
        const CViewArea* c = m_children[i];
        if (!c->m_isVisible || c->m_placement != kPlaceInline)
            continue;
        addOuterExtent(mainSum, c, mainAxis);
        // A postfix sum of n values needs n - 1 additions, so none is written after the first one.
        // The two sums need separate counters because the fixed sum may start at a later child.
        if (count++ > 0)
            P::addOp(mainSum, kTokAdd);
        if (isFixedMode(c->m_axis[mainAxis].sizeMode))
        {
            addOuterExtent(fixedMainSum, c, mainAxis);
            if (fixedMain++ > 0)
                P::addOp(fixedMainSum, kTokAdd);
        }
        addOuterExtent(crossMax, c, crossAxis);
        if (isFixedMode(c->m_axis[crossAxis].sizeMode))
        {
            addOuterExtent(fixedCrossMax, c, crossAxis);
            ++fixedCross;
        }
    }
    appendMaxOfN(crossMax, count);
    appendMaxOfN(fixedCrossMax, fixedCross);
    CInlineRow& row = m_inlineRows.add();
    row.firstChild = first;
    row.lastChild = last;
    row.mainSum = m_solver->allocVariable(this);
    row.crossMax = m_solver->allocVariable(this);
    row.fixedMainSum = m_solver->allocVariable(this);
    row.fixedCrossMax = m_solver->allocVariable(this);
    m_solver->setExpression(row.mainSum, mainSum);
    m_solver->setExpression(row.crossMax, crossMax);
    // Without a fixed child the program is empty and has no value to evaluate, so no expression is
    // set. The maximum programs hold at least their count and the operator.
    if (fixedMain > 0)
        m_solver->setExpression(row.fixedMainSum, fixedMainSum);
    m_solver->setExpression(row.fixedCrossMax, fixedCrossMax);
}

// Shifts the whole stack of rows across the main axis by the space they leave free. With a content
// size of 100 and rows of 20 and 30, 50 is left: alignment 0 moves the start by 25, a positive one
// by 50, and a negative one leaves it. This has to happen once, before the first row is placed.
void CViewArea::alignInlineRows() noexcept
{
    CViewAxis& cross = m_axis[m_isInlineVertical ? kAxisH : kAxisV];
    const int32_t a = cross.inlineAlignment;
    if (a < 0 || m_inlineRows.count() == 0)
        return;
    CLayoutProgram& pos = cross.contentPos;
    P::addProgram(pos, cross.contentSize);
    for (const CInlineRow& row : m_inlineRows)
    {
        P::addVar(pos, row.crossMax);
        P::addOp(pos, kTokSub);
    }
    if (a == 0)
    {
        P::addOp(pos, kTokHalf);
        P::addOp(pos, kTokRound);
    }
    P::addOp(pos, kTokAdd);
}

// Gives the child the current content region as its slot. The reference size is passed separately,
// because it may stay larger than the slot after earlier siblings or rows have used up space.
void CViewArea::offerSlot(CViewArea* c, const CLayoutProgram (&reference)[2]) noexcept
{
    for (int axis = 0; axis < 2; ++axis)
        m_solver->setExpression(c->m_var[kAxisVars[axis].slotPos], m_axis[axis].contentPos);
    for (int axis = 0; axis < 2; ++axis)
        m_solver->setExpression(c->m_var[kAxisVars[axis].slotSize], m_axis[axis].contentSize);
    for (int axis = 0; axis < 2; ++axis)
        m_solver->setExpression(c->m_var[kAxisVars[axis].reference], reference[axis]);
}

// Places the rows in what docking left over. Children of one row are offered the same slot, the
// whole remaining region, and not a share of it. The reference sizes are copied before the first
// row, so later rows keep the same base while their slots shrink.
void CViewArea::placeInlineChildren() noexcept
{
    if (m_inlineRows.count() == 0)
        return;
    alignInlineRows();
    const int mainAxis = m_isInlineVertical ? kAxisV : kAxisH;
    const int crossAxis = 1 - mainAxis;
    const CAxisVars& mv = kAxisVars[mainAxis];
    const CAxisVars& cv = kAxisVars[crossAxis];
    CViewAxis& main = m_axis[mainAxis];
    CViewAxis& cross = m_axis[crossAxis];
    CLayoutProgram reference[2], cursor, p;
    for (int axis = 0; axis < 2; ++axis)
        P::copyProgram(reference[axis], m_axis[axis].contentSize);
    const int32_t m = main.inlineAlignment;
    for (const CInlineRow& row : m_inlineRows)
    {
        P::copyProgram(cursor, main.contentPos);
        // Aligns the row as a whole along the main axis. With 300 available and a row sum of 180,
        // alignment 0 starts it 60 further on and a positive one 120; a negative one starts at the
        // content position.
        if (m >= 0)
        {
            P::addProgram(cursor, main.contentSize);
            P::addVar(cursor, row.mainSum);
            P::addOp(cursor, kTokSub);
            if (m == 0)
                P::addOp(cursor, kTokHalf);
            P::addOp(cursor, kTokAdd);
        }
        const CViewArea* lastPlaced = nullptr;
        for (int32_t i = row.firstChild; i <= row.lastChild; ++i)
        {
            CViewArea* c = m_children[i];
            if (!c->m_isVisible || c->m_placement != kPlaceInline)
                continue;
            offerSlot(c, reference);
            // Main axis: at the cursor.
            p.clear();
            P::addProgram(p, cursor);
            P::addVar(p, c->m_var[mv.outerLead]);
            P::addOp(p, kTokAdd);
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[mv.pos], p);
            // Cross axis: aligned in the row's thickness.
            const int32_t align = c->m_axis[crossAxis].alignment;
            p.clear();
            P::addProgram(p, cross.contentPos);
            P::addVar(p, c->m_var[cv.outerLead]);
            P::addOp(p, kTokAdd);
            // Uses the row's thickness and not the slot size. In a row 40 thick, a child with an
            // extent of 30 and alignment 0 is moved by 5.
            if (align >= 0)
            {
                P::addVar(p, row.crossMax);
                addOuterExtent(p, c, crossAxis);
                P::addOp(p, kTokSub);
                if (align == 0)
                    P::addOp(p, kTokHalf);
                P::addOp(p, kTokAdd);
            }
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[cv.pos], p);
            // The next child follows this one's trailing border.
            cursor.clear();
            P::addVar(cursor, c->m_var[mv.pos]);
            P::addVar(cursor, c->m_var[mv.size]);
            P::addOp(cursor, kTokAdd);
            P::addVar(cursor, c->m_var[mv.outerTrail]);
            P::addOp(cursor, kTokAdd);
            lastPlaced = c;
        }
        if (!lastPlaced)
            continue;
        // The next row starts below (or beside) this one.
        cross.contentPos.clear();
        // The slot variables of the last placed child still describe this row's region, so the
        // next one can be derived from them. A region at 0 with size 100 and a row 30 thick leaves
        // 30 and 70.
        P::addVar(cross.contentPos, lastPlaced->m_var[cv.slotPos]);
        P::addVar(cross.contentPos, row.crossMax);
        P::addOp(cross.contentPos, kTokAdd);
        cross.contentSize.clear();
        P::addVar(cross.contentSize, lastPlaced->m_var[cv.slotSize]);
        P::addVar(cross.contentSize, row.crossMax);
        P::addOp(cross.contentSize, kTokSub);
    }
}

// \name Overlay, match and scroll-bar placement

void CViewArea::placeOverlayChildren() noexcept
{
    CLayoutProgram p;
    // The two helpers share p as a scratch program. Their var argument is an index into the
    // child's m_var, while the sources are solver variables already looked up; both are integers,
    // so a mix-up would compile.
    auto setVar1 = [&](CViewArea* c, int var, uint32_t source)
    {
        p.clear();
        P::addVar(p, source);
        m_solver->setExpression(c->m_var[var], p);
    };
    // c.var + a.varA [- b.varB]
    auto setSum = [&](CViewArea* c, int var, uint32_t a, uint32_t b, ELayoutToken op)
    {
        p.clear();
        P::addVar(p, a);
        P::addVar(p, b);
        P::addOp(p, op);
        m_solver->setExpression(c->m_var[var], p);
    };
    for (CViewArea* c : m_children)
    {
        const int32_t kind = c->m_placement;
        // Relies on kPlaceOverlay to kPlaceScrollerP being consecutive, with the scroll-bar kinds
        // from kPlaceScrollerH at the end.
        if (!c->m_isVisible || kind < kPlaceOverlay || kind > kPlaceScrollerP)
            continue;
        if (kind >= kPlaceScrollerH && !m_isScrollable)
            continue;
        switch (kind)
        {
        case kPlaceOverlay:
            for (int axis = 0; axis < 2; ++axis)
                m_solver->setExpression(c->m_var[kAxisVars[axis].slotPos], m_axis[axis].contentPos);
            for (int axis = 0; axis < 2; ++axis)
            {
                const CAxisVars& v = kAxisVars[axis];
                m_solver->setExpression(c->m_var[v.slotSize], m_axis[axis].contentSize);
                m_solver->setExpression(c->m_var[v.reference], m_axis[axis].contentSize);
            }
            break;
        case kPlaceWindowOverlay:
        case kPlaceMatch:
            for (int axis = 0; axis < 2; ++axis)
                setVar1(c, kAxisVars[axis].slotPos, m_root->m_var[kAxisVars[axis].pos]);
            for (int axis = 0; axis < 2; ++axis)
            {
                const CAxisVars& v = kAxisVars[axis];
                setVar1(c, v.slotSize, m_root->m_var[v.size]);
                setVar1(c, v.reference, m_root->m_var[v.size]);
            }
            break;
        default:
            for (int axis = 0; axis < 2; ++axis)
                setVar1(c, kAxisVars[axis].slotPos, m_var[kAxisVars[axis].pos]);
            for (int axis = 0; axis < 2; ++axis)
            {
                const CAxisVars& v = kAxisVars[axis];
                const uint32_t size = m_var[v.size];
                // The horizontal bar leaves room for the vertical one and the other way round.
                if (kind == kScrollerAlong[axis])
                {
                    const uint32_t scroller = m_var[v.scroller];
                    setSum(c, v.slotSize, size, scroller, kTokSub);
                    setSum(c, v.reference, size, scroller, kTokSub);
                }
                else
                {
                    setVar1(c, v.slotSize, size);
                    setVar1(c, v.reference, size);
                }
            }
            break;
        }
        switch (kind)
        {
        case kPlaceOverlay:
        case kPlaceWindowOverlay:
            for (int axis = 0; axis < 2; ++axis)
            {
                const CAxisVars& v = kAxisVars[axis];
                setSum(c, v.pos, c->m_var[v.slotPos], c->m_var[v.outerLead], kTokAdd);
            }
            break;
        case kPlaceMatch:
            // The matched area dictates size as well as position, so the child follows both of its
            // changes. Without a matched area the position stays cleared by resetChildPlacement.
            if (const CViewArea* matched = c->m_matchArea)
            {
                for (int axis = 0; axis < 2; ++axis)
                    setVar1(c, kAxisVars[axis].pos, matched->m_var[kAxisVars[axis].pos]);
                for (int axis = 0; axis < 2; ++axis)
                    setVar1(c, kAxisVars[axis].size, matched->m_var[kAxisVars[axis].size]);
            }
            break;
        default:
            // In an area of 200 by 100 at 0, 0 with bars 10 thick, the horizontal bar starts at x
            // 0 with a slot of 190 and sits at y 90. A kPlaceScrollerP child runs along neither
            // axis and ends up at the far edge of both, at 190, 90.
            for (int axis = 0; axis < 2; ++axis)
            {
                const CAxisVars& v = kAxisVars[axis];
                // A bar along this axis starts at its slot; the others sit at the far edge.
                if (kind == kScrollerAlong[axis])
                {
                    setVar1(c, v.pos, c->m_var[v.slotPos]);
                    continue;
                }
                // slot + slot size - own size
                p.clear();
                P::addVar(p, c->m_var[v.slotPos]);
                P::addVar(p, c->m_var[v.slotSize]);
                P::addOp(p, kTokAdd);
                P::addVar(p, c->m_var[v.size]);
                P::addOp(p, kTokSub);
                m_solver->setExpression(c->m_var[v.pos], p);
            }
            break;
        }
    }
}

// \name Derived compact sizes

bool CViewArea::addCompactTerm(CLayoutProgram& p, const CViewArea* c, int axis) noexcept
{
    const CAxisVars& v = kAxisVars[axis];
    const int32_t mode = c->m_axis[axis].sizeMode;
    if (mode == kSizeBalanced || mode == kSizePercent)
        return false;
    if (mode == kSizeCompactPercent || mode == kSizeFullSimple)
    {
        // The size follows the container; the content size stands in for it.
        P::addVar(p, c->m_var[v.compact]);
        P::addVar(p, c->m_var[v.innerLead]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[v.innerTrail]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[v.outerLead]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[v.outerTrail]);
        P::addOp(p, kTokAdd);
        return true;
    }
    addOuterExtent(p, c, axis);
    return true;
}

// Leaves exactly one value in the program even without rows, where it is a constant 0, so
// deriveCompact can keep adding to it. The result tells whether there were rows. The same holds
// for maxRows.
bool CViewArea::sumRows(CLayoutProgram& program, bool fixed) noexcept
{
    program.clear();
    if (m_inlineRows.count() == 0)
    {
        m_solver->addConst(program, 0.0);
        return false;
    }
    for (int i = 0; i < m_inlineRows.count(); ++i)
    {
        P::addVar(program, fixed ? m_inlineRows[i].fixedCrossMax : m_inlineRows[i].crossMax);
        if (i > 0)
            P::addOp(program, kTokAdd);
    }
    return true;
}

bool CViewArea::maxRows(CLayoutProgram& program, bool fixed) noexcept
{
    program.clear();
    if (m_inlineRows.count() == 0)
    {
        m_solver->addConst(program, 0.0);
        return false;
    }
    for (const CInlineRow& row : m_inlineRows)
        P::addVar(program, fixed ? row.fixedMainSum : row.mainSum);
    appendMaxOfN(program, m_inlineRows.count());
    return true;
}

// The size is the larger of two needs: the rows plus all children docked along this axis, or the
// widest single child docked on the other axis. With rows of 100, a left child of 30 and a top
// child of 150, the width is max(130, 150) = 150. This area's own inner borders are not included;
// addCompactTerm adds them where a parent needs them.
void CViewArea::deriveCompact(int axis) noexcept
{
    const int var = kAxisVars[axis].compact;
    if (m_children.count() == 0)
    {
        m_solver->setValue(m_var[var], 0.0);
        return;
    }
    CLayoutProgram p;
    // Rows side by side along the main axis take the widest; stacked rows add up.
    const int mainAxis = m_isInlineVertical ? kAxisV : kAxisH;
    const bool hasRows = axis == mainAxis ? maxRows(p, true) : sumRows(p, true);
    const CViewArea* lastDocked = nullptr;
    // Without rows the last docked child takes the place of the inline content and joins the sum
    // even if it is docked on the other axis. A left child of 30 followed by a top child of 80
    // needs 110, because the top one lies beside the left one; separate candidates would give just
    // 80.
    if (!hasRows)
    {
        for (const CViewArea* c : m_children)
        {
            if (c->m_isVisible && isDockedKind(c->m_placement))
                lastDocked = c;
        }
    }
    for (const CViewArea* c : m_children)
    {
        const int32_t kind = c->m_placement;
        if (!c->m_isVisible)
            continue;
        if (kind == kPlaceFull || kind == kDockLead[axis] || kind == kDockTrail[axis] || c == lastDocked)
        {
            if (addCompactTerm(p, c, axis))
                P::addOp(p, kTokAdd);
        }
    }
    const int across = 1 - axis;
    int candidates = 0;
    for (const CViewArea* c : m_children)
    {
        if (c->m_isVisible && (c->m_placement == kDockLead[across] || c->m_placement == kDockTrail[across]) &&
            addCompactTerm(p, c, axis))
            ++candidates;
    }
    // The running sum counts as one value beside the candidates, hence the 1. The sum always
    // exists, since maxRows and sumRows push at least a 0.
    appendMaxOfN(p, 1 + candidates);
    setVar(var, p);
}

// \name Total and clip areas

void CViewArea::intersect(CAreaRect& a, const CAreaRect& b) noexcept
{
    if (a.isEmpty())
        return;
    const double x1 = a.x > b.x ? a.x : b.x;
    const double x2 = a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width;
    if (x2 - x1 > 0)
    {
        const double y1 = a.y > b.y ? a.y : b.y;
        const double y2 = a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height;
        if (y2 - y1 > 0)
        {
            a = CAreaRect{x1, y1, x2 - x1, y2 - y1};
            return;
        }
    }
    a.width = 0.0;
    a.height = 0.0;
}

// Computes the total area, which for a scrollable area is the whole content, and the clip area,
// its visible part. The handler and the redraw queue hear of it when one of them changed or an
// update was forced.
CError* CViewArea::updateAreas()
{
    leaveUpdateQueue();
    // A hidden area reports empty rectangles on each call, without the comparison used for visible
    // ones.
    if (!m_isVisible)
    {
        m_totalArea = CAreaRect{};
        const CAreaRect empty;
        if (!m_handler)
            return nullptr;
        return passError(m_handler->handleViewAreaUpdate(empty, empty));
    }
    CAreaRect total, clip;
    bool retry = false;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const double x = value(kX), y = value(kY), w = value(kWidth), h = value(kHeight);
        if (!m_isScrollable)
        {
            total = clip = CAreaRect{x, y, w, h};
        }
        else
        {
            // This mirrors the formulas of buildContentPrograms, so the two must change together.
            // The offset is a fraction of the content size: width 210, scroller 10, ratio 0.5 and
            // offset 0.25 give a content 400 wide that starts 100 left of the area.
            const double vw = w - value(kScrollerWidth), vh = h - value(kScrollerHeight);
            const double cw = vw / value(kRatioX), ch = vh / value(kRatioY);
            clip = CAreaRect{x, y, vw, vh};
            total = CAreaRect{x - value(kOffsetX) * cw, y - value(kOffsetY) * ch, cw, ch};
        }
        const double s = pixelScale();
        const CViewAxis& ah = m_axis[kAxisH];
        const CViewAxis& av = m_axis[kAxisV];
        const double l = layoutRound(ah.spreadLead * s), t = layoutRound(av.spreadLead * s);
        const double r = layoutRound(ah.spreadTrail * s), b = layoutRound(av.spreadTrail * s);
        // The spread is scaled and rounded before it widens both rectangles. An empty rectangle is
        // skipped, as it would otherwise gain a visible size from the spread alone.
        for (CAreaRect* rect : {&clip, &total})
        {
            if (!rect->isEmpty())
                *rect = CAreaRect{rect->x - l, rect->y - t, rect->width + l + r, rect->height + t + b};
        }
        bool cutRetry = false;
        CError* error = nullptr;
        // With -1 the clip is cut by scrollable ancestors alone, with -2 by the root's clip area
        // alone. From 0 upwards the value is the number of nearest ancestors to skip: 0 starts
        // cutting at the parent, 1 at the grandparent.
        if (m_unclipLevel == -1)
            error = clipByAncestors(clip, 0, true, cutRetry);
        else if (m_unclipLevel == -2)
            intersect(clip, m_root->m_clipArea);
        else
            error = clipByAncestors(clip, m_unclipLevel, false, cutRetry);
        if (error)
            return passError(error);
        // An ancestor brought up to date out of turn may have moved this area too.
        if (!cutRetry || retry)
            break;
        retry = true;
    }
    const CAreaRect& ot = m_totalArea;
    const CAreaRect& oc = m_clipArea;
    // Since ot and oc refer to the members, the comparison has to come before the new areas are
    // stored.
    const bool same = layoutEqual(total.x, ot.x) && layoutEqual(total.y, ot.y) &&
                      layoutEqual(total.width, ot.width) && layoutEqual(total.height, ot.height) &&
                      layoutEqual(clip.x, oc.x) && layoutEqual(clip.y, oc.y) &&
                      layoutEqual(clip.width, oc.width) && layoutEqual(clip.height, oc.height);
    if (same && !m_isAreaUpdateForced)
        return nullptr;
    m_clipArea = clip;
    m_totalArea = total;
    // The flag is cleared before the handler runs, so a request made during the call is kept for
    // the next update.
    m_isAreaUpdateForced = false;
    if (m_handler)
    {
        if (CError* error = m_handler->handleViewAreaUpdate(m_totalArea, m_clipArea))
            return passError(error);
    }
    m_solver->queueRedraw(this);
    return nullptr;
}

// A scrollable parent's clip area is its viewport without the bars, so it is widened by them for
// scroll-bar parts: 190 plus a bar of 10 gives 200. Other children are also cut to the parent's
// content inside its inner borders, except overlays, which may cover those borders.
void CViewArea::cutByParent(CAreaRect& rect, const CViewArea* p) const noexcept
{
    CAreaRect limit = p->m_clipArea;
    if (m_isScroller && p->m_isScrollable)
    {
        // Scroll-bar parts stay visible outside the viewport.
        limit.width += p->value(kScrollerWidth);
        limit.height += p->value(kScrollerHeight);
    }
    else
    {
        CAreaRect content = p->m_totalArea;
        if (m_placement != kPlaceOverlay)
        {
            const double il = p->value(kInnerBorderLeft), it = p->value(kInnerBorderTop);
            content.x += il;
            content.y += it;
            content.width -= il + p->value(kInnerBorderRight);
            content.height -= it + p->value(kInnerBorderBottom);
        }
        intersect(rect, content);
    }
    intersect(rect, limit);
}

// Walks up the parents and cuts rect at each level that applies. In the recursion this is an
// ancestor, so its own placement and scroller flag decide how its parent cuts. A window overlay
// anywhere on the path ends the walk with the root's clip area.
CError* CViewArea::clipByAncestors(CAreaRect& rect, int32_t levels, bool scrollersOnly, bool& retry)
{
    if (m_placement == kPlaceWindowOverlay)
    {
        intersect(rect, m_root->m_clipArea);
        return nullptr;
    }
    CViewArea* p = m_parent;
    if (!p)
        return nullptr;
    // A parent still waiting in the queue holds outdated areas, so it is updated first; its own
    // call does the same for its parents. The caller then has to repeat its calculation, which
    // retry tells it.
    if (p->m_updateQueue && p->m_updateQueue->count() > 0)
    {
        if (CError* error = p->updateAreas())
            return passError(error);
        retry = true;
    }
    // A hidden parent ends the walk. It empties rect when its level would cut, but not while
    // levels are still being skipped or when just scrollable ancestors count.
    if (!p->m_isVisible)
    {
        if (!scrollersOnly && levels <= 0)
            rect = CAreaRect{};
        return nullptr;
    }
    if (scrollersOnly ? p->m_isScrollable : levels <= 0)
        cutByParent(rect, p);
    // The level drops by one per ancestor and may go below 0, which keeps cutting. Starting at 2,
    // the parent and grandparent are skipped and the ancestors above them cut.
    return passError(p->clipByAncestors(rect, scrollersOnly ? levels : levels - 1, scrollersOnly, retry));
}

} // namespace zun
