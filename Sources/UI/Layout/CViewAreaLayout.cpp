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

bool isDockedKind(int32_t kind) noexcept
{
    return kind >= CViewArea::kPlaceFull && kind <= CViewArea::kPlaceRight;
}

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
                if (CError* error = (*batch)[0]->updateAreas())
                {
                    dropBatch(batch, 1);
                    return passError(error);
                }
            }
            CLayoutSolver::freeQueue(batch);
            again = solver->areaUpdateQueue() && solver->areaUpdateQueue()->count() > 0;
        }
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
    if (m_isCompactWidthDerived)
        deriveCompactWidth();
    if (m_isCompactHeightDerived)
        deriveCompactHeight();
    countPlacedChildren();
    buildContentPrograms(true);
    resetChildPlacement();
    placeDockedChildren();
    placeInlineChildren();
    buildContentPrograms(false);
    placeOverlayChildren();
}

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

void CViewArea::buildContentPrograms(bool withInnerBorders) noexcept
{
    for (int axis = 0; axis < 2; ++axis)
    {
        const bool h = axis == 0;
        CLayoutProgram& pos = m_content[h ? 0 : 1];
        CLayoutProgram& size = m_content[h ? 2 : 3];
        pos.clear();
        size.clear();
        const uint32_t vPos = m_var[h ? kX : kY];
        const uint32_t vSize = m_var[h ? kWidth : kHeight];
        const uint32_t lead = m_var[h ? kInnerBorderLeft : kInnerBorderTop];
        const uint32_t trail = m_var[h ? kInnerBorderRight : kInnerBorderBottom];
        if (m_isScrollable)
        {
            const uint32_t offset = m_var[h ? kOffsetX : kOffsetY];
            const uint32_t scroller = m_var[h ? kScrollerWidth : kScrollerHeight];
            const uint32_t ratio = m_var[h ? kRatioX : kRatioY];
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
        if (!m_isScrollable)
        {
            P::addOp(pos, kTokRound);
            P::addOp(size, kTokRound);
        }
    }
}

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

void CViewArea::addOuterExtent(CLayoutProgram& p, const CViewArea* c, bool horizontal) noexcept
{
    P::addVar(p, c->m_var[horizontal ? kWidth : kHeight]);
    P::addVar(p, c->m_var[horizontal ? kOuterBorderLeft : kOuterBorderTop]);
    P::addOp(p, kTokAdd);
    P::addVar(p, c->m_var[horizontal ? kOuterBorderRight : kOuterBorderBottom]);
    P::addOp(p, kTokAdd);
}

// \name Docked placement

void CViewArea::placeDockedChildren() noexcept
{
    enum
    {
        kAxisNone,
        kAxisHorizontal,
        kAxisVertical
    };
    CLayoutProgram groupWidth, groupHeight, p;
    P::copyProgram(groupWidth, m_content[2]);
    P::copyProgram(groupHeight, m_content[3]);
    int lastAxis = kAxisNone;
    int32_t lastWidthMode = 0, lastHeightMode = 0;
    for (CViewArea* c : m_children)
    {
        const int32_t kind = c->m_placement;
        if (!c->m_isVisible || !isDockedKind(kind))
            continue;
        const bool full = kind == kPlaceFull;
        const bool top = kind == kPlaceTop, bottom = kind == kPlaceBottom;
        const bool left = kind == kPlaceLeft, right = kind == kPlaceRight;
        // 1. Children of one run (same axis, same modes) share the group sizes of its first child.
        if (full)
        {
            P::copyProgram(groupWidth, m_content[2]);
            P::copyProgram(groupHeight, m_content[3]);
        }
        else
        {
            const int axis = left || right ? kAxisHorizontal : kAxisVertical;
            if (axis != lastAxis || c->m_widthMode != lastWidthMode || c->m_heightMode != lastHeightMode)
            {
                P::copyProgram(groupWidth, m_content[2]);
                P::copyProgram(groupHeight, m_content[3]);
            }
            lastAxis = axis;
            lastWidthMode = c->m_widthMode;
            lastHeightMode = c->m_heightMode;
        }
        // 2. The slot is the remaining region.
        m_solver->setExpression(c->m_var[kSlotX], m_content[0]);
        m_solver->setExpression(c->m_var[kSlotY], m_content[1]);
        m_solver->setExpression(c->m_var[kSlotWidth], m_content[2]);
        m_solver->setExpression(c->m_var[kSlotHeight], m_content[3]);
        m_solver->setExpression(c->m_var[kReferenceWidth], groupWidth);
        m_solver->setExpression(c->m_var[kReferenceHeight], groupHeight);
        // 3. The region shrinks by the child's strip.
        for (CLayoutProgram& content : m_content)
            content.clear();
        P::addVar(m_content[0], c->m_var[kSlotX]);
        if (left)
        {
            addOuterExtent(m_content[0], c, true);
            P::addOp(m_content[0], kTokAdd);
        }
        P::addVar(m_content[1], c->m_var[kSlotY]);
        if (top)
        {
            addOuterExtent(m_content[1], c, false);
            P::addOp(m_content[1], kTokAdd);
        }
        P::addVar(m_content[2], c->m_var[kSlotWidth]);
        if (left || right)
        {
            addOuterExtent(m_content[2], c, true);
            P::addOp(m_content[2], kTokSub);
        }
        P::addVar(m_content[3], c->m_var[kSlotHeight]);
        if (top || bottom)
        {
            addOuterExtent(m_content[3], c, false);
            P::addOp(m_content[3], kTokSub);
        }
        // 4. Position within the strip.
        for (int axis = 0; axis < 2; ++axis)
        {
            const bool h = axis == 0;
            const bool flush = h ? right : bottom; // always against the far edge
            const bool across = h ? (full || top || bottom) : (full || left || right);
            const int32_t align = h ? c->m_alignmentH : c->m_alignmentV;
            p.clear();
            P::addVar(p, c->m_var[h ? kSlotX : kSlotY]);
            P::addVar(p, c->m_var[h ? kOuterBorderLeft : kOuterBorderTop]);
            P::addOp(p, kTokAdd);
            if (flush)
            {
                P::addVar(p, c->m_var[h ? kSlotWidth : kSlotHeight]);
                addOuterExtent(p, c, h);
                P::addOp(p, kTokRound);
                P::addOp(p, kTokSub);
                P::addOp(p, kTokAdd);
            }
            else if (across && align >= 0)
            {
                P::addVar(p, c->m_var[h ? kSlotWidth : kSlotHeight]);
                addOuterExtent(p, c, h);
                P::addOp(p, kTokSub);
                if (align == 0)
                    P::addOp(p, kTokHalf);
                P::addOp(p, kTokAdd);
            }
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[h ? kX : kY], p);
        }
    }
}

// \name Inline rows

void CViewArea::appendMaxOfN(CLayoutProgram& program, int32_t n) noexcept
{
    m_solver->addConst(program, double(n));
    P::addOp(program, kTokMaxN);
}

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
    if (first >= 0)
        buildInlineRow(first, last);
}

void CViewArea::buildInlineRow(int32_t first, int32_t last) noexcept
{
    const bool h = !m_isInlineVertical; // main axis horizontal
    CLayoutProgram mainSum, fixedMainSum, crossMax, fixedCrossMax;
    int count = 0, fixedMain = 0, fixedCross = 0;
    for (int32_t i = first; i <= last; ++i)
    {
        const CViewArea* c = m_children[i];
        if (!c->m_isVisible || c->m_placement != kPlaceInline)
            continue;
        const int32_t mainMode = h ? c->m_widthMode : c->m_heightMode;
        const int32_t crossMode = h ? c->m_heightMode : c->m_widthMode;
        addOuterExtent(mainSum, c, h);
        if (count++ > 0)
            P::addOp(mainSum, kTokAdd);
        if (isFixedMode(mainMode))
        {
            addOuterExtent(fixedMainSum, c, h);
            if (fixedMain++ > 0)
                P::addOp(fixedMainSum, kTokAdd);
        }
        addOuterExtent(crossMax, c, !h);
        if (isFixedMode(crossMode))
        {
            addOuterExtent(fixedCrossMax, c, !h);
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
    if (fixedMain > 0)
        m_solver->setExpression(row.fixedMainSum, fixedMainSum);
    m_solver->setExpression(row.fixedCrossMax, fixedCrossMax);
}

void CViewArea::alignInlineRows() noexcept
{
    const bool h = !m_isInlineVertical;
    const int32_t a = h ? m_inlineAlignmentV : m_inlineAlignmentH;
    if (a < 0 || m_inlineRows.count() == 0)
        return;
    CLayoutProgram& pos = m_content[h ? 1 : 0];
    P::addProgram(pos, m_content[h ? 3 : 2]);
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

void CViewArea::placeInlineChildren() noexcept
{
    if (m_inlineRows.count() == 0)
        return;
    alignInlineRows();
    const bool h = !m_isInlineVertical;
    CLayoutProgram refWidth, refHeight, cursor, p;
    P::copyProgram(refWidth, m_content[2]);
    P::copyProgram(refHeight, m_content[3]);
    const int32_t m = h ? m_inlineAlignmentH : m_inlineAlignmentV;
    for (const CInlineRow& row : m_inlineRows)
    {
        P::copyProgram(cursor, m_content[h ? 0 : 1]);
        if (m >= 0)
        {
            P::addProgram(cursor, m_content[h ? 2 : 3]);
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
            m_solver->setExpression(c->m_var[kSlotX], m_content[0]);
            m_solver->setExpression(c->m_var[kSlotY], m_content[1]);
            m_solver->setExpression(c->m_var[kSlotWidth], m_content[2]);
            m_solver->setExpression(c->m_var[kSlotHeight], m_content[3]);
            m_solver->setExpression(c->m_var[kReferenceWidth], refWidth);
            m_solver->setExpression(c->m_var[kReferenceHeight], refHeight);
            // Main axis: at the cursor.
            p.clear();
            P::addProgram(p, cursor);
            P::addVar(p, c->m_var[h ? kOuterBorderLeft : kOuterBorderTop]);
            P::addOp(p, kTokAdd);
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[h ? kX : kY], p);
            // Cross axis: aligned in the row's thickness.
            const int32_t align = h ? c->m_alignmentV : c->m_alignmentH;
            p.clear();
            P::addProgram(p, m_content[h ? 1 : 0]);
            P::addVar(p, c->m_var[h ? kOuterBorderTop : kOuterBorderLeft]);
            P::addOp(p, kTokAdd);
            if (align >= 0)
            {
                P::addVar(p, row.crossMax);
                addOuterExtent(p, c, !h);
                P::addOp(p, kTokSub);
                if (align == 0)
                    P::addOp(p, kTokHalf);
                P::addOp(p, kTokAdd);
            }
            P::addOp(p, kTokRound);
            m_solver->setExpression(c->m_var[h ? kY : kX], p);
            // The next child follows this one's trailing border.
            cursor.clear();
            P::addVar(cursor, c->m_var[h ? kX : kY]);
            P::addVar(cursor, c->m_var[h ? kWidth : kHeight]);
            P::addOp(cursor, kTokAdd);
            P::addVar(cursor, c->m_var[h ? kOuterBorderRight : kOuterBorderBottom]);
            P::addOp(cursor, kTokAdd);
            lastPlaced = c;
        }
        if (!lastPlaced)
            continue;
        // The next row starts below (or beside) this one.
        CLayoutProgram& pos = m_content[h ? 1 : 0];
        CLayoutProgram& size = m_content[h ? 3 : 2];
        pos.clear();
        P::addVar(pos, lastPlaced->m_var[h ? kSlotY : kSlotX]);
        P::addVar(pos, row.crossMax);
        P::addOp(pos, kTokAdd);
        size.clear();
        P::addVar(size, lastPlaced->m_var[h ? kSlotHeight : kSlotWidth]);
        P::addVar(size, row.crossMax);
        P::addOp(size, kTokSub);
    }
}

// \name Overlay, match and scroll-bar placement

void CViewArea::placeOverlayChildren() noexcept
{
    CLayoutProgram p;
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
        if (!c->m_isVisible || kind < kPlaceOverlay || kind > kPlaceScrollerP)
            continue;
        if (kind >= kPlaceScrollerH && !m_isScrollable)
            continue;
        switch (kind)
        {
        case kPlaceOverlay:
            m_solver->setExpression(c->m_var[kSlotX], m_content[0]);
            m_solver->setExpression(c->m_var[kSlotY], m_content[1]);
            m_solver->setExpression(c->m_var[kSlotWidth], m_content[2]);
            m_solver->setExpression(c->m_var[kReferenceWidth], m_content[2]);
            m_solver->setExpression(c->m_var[kSlotHeight], m_content[3]);
            m_solver->setExpression(c->m_var[kReferenceHeight], m_content[3]);
            break;
        case kPlaceWindowOverlay:
        case kPlaceMatch:
            setVar1(c, kSlotX, m_root->m_var[kX]);
            setVar1(c, kSlotY, m_root->m_var[kY]);
            setVar1(c, kSlotWidth, m_root->m_var[kWidth]);
            setVar1(c, kReferenceWidth, m_root->m_var[kWidth]);
            setVar1(c, kSlotHeight, m_root->m_var[kHeight]);
            setVar1(c, kReferenceHeight, m_root->m_var[kHeight]);
            break;
        default:
            setVar1(c, kSlotX, m_var[kX]);
            setVar1(c, kSlotY, m_var[kY]);
            for (int axis = 0; axis < 2; ++axis)
            {
                const bool h = axis == 0;
                const int slot = h ? kSlotWidth : kSlotHeight;
                const int ref = h ? kReferenceWidth : kReferenceHeight;
                const uint32_t size = m_var[h ? kWidth : kHeight];
                // The horizontal bar leaves room for the vertical one and the other way round.
                const bool less = h ? kind == kPlaceScrollerH : kind == kPlaceScrollerV;
                if (less)
                {
                    const uint32_t scroller = m_var[h ? kScrollerWidth : kScrollerHeight];
                    setSum(c, slot, size, scroller, kTokSub);
                    setSum(c, ref, size, scroller, kTokSub);
                }
                else
                {
                    setVar1(c, slot, size);
                    setVar1(c, ref, size);
                }
            }
            break;
        }
        switch (kind)
        {
        case kPlaceOverlay:
        case kPlaceWindowOverlay:
            setSum(c, kX, c->m_var[kSlotX], c->m_var[kOuterBorderLeft], kTokAdd);
            setSum(c, kY, c->m_var[kSlotY], c->m_var[kOuterBorderTop], kTokAdd);
            break;
        case kPlaceMatch:
            if (const CViewArea* matched = c->m_matchArea)
            {
                setVar1(c, kX, matched->m_var[kX]);
                setVar1(c, kY, matched->m_var[kY]);
                setVar1(c, kWidth, matched->m_var[kWidth]);
                setVar1(c, kHeight, matched->m_var[kHeight]);
            }
            break;
        default:
            for (int axis = 0; axis < 2; ++axis)
            {
                const bool h = axis == 0;
                const bool far = h ? kind != kPlaceScrollerH : kind != kPlaceScrollerV;
                const int pos = h ? kX : kY;
                if (!far)
                {
                    setVar1(c, pos, c->m_var[h ? kSlotX : kSlotY]);
                    continue;
                }
                // slot + slot size - own size
                p.clear();
                P::addVar(p, c->m_var[h ? kSlotX : kSlotY]);
                P::addVar(p, c->m_var[h ? kSlotWidth : kSlotHeight]);
                P::addOp(p, kTokAdd);
                P::addVar(p, c->m_var[h ? kWidth : kHeight]);
                P::addOp(p, kTokSub);
                m_solver->setExpression(c->m_var[pos], p);
            }
            break;
        }
    }
}

// \name Derived compact sizes

bool CViewArea::addCompactTerm(CLayoutProgram& p, const CViewArea* c, bool h) noexcept
{
    const int32_t mode = h ? c->m_widthMode : c->m_heightMode;
    if (mode == kSizeBalanced || mode == kSizePercent)
        return false;
    if (mode == kSizeCompactPercent || mode == kSizeFullSimple)
    {
        // The size follows the container; the content size stands in for it.
        P::addVar(p, c->m_var[h ? kCompactWidth : kCompactHeight]);
        P::addVar(p, c->m_var[h ? kInnerBorderLeft : kInnerBorderTop]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[h ? kInnerBorderRight : kInnerBorderBottom]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[h ? kOuterBorderLeft : kOuterBorderTop]);
        P::addOp(p, kTokAdd);
        P::addVar(p, c->m_var[h ? kOuterBorderRight : kOuterBorderBottom]);
        P::addOp(p, kTokAdd);
        return true;
    }
    addOuterExtent(p, c, h);
    return true;
}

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

void CViewArea::deriveCompact(bool h) noexcept
{
    const int var = h ? kCompactWidth : kCompactHeight;
    if (m_children.count() == 0)
    {
        m_solver->setValue(m_var[var], 0.0);
        return;
    }
    CLayoutProgram p;
    // Rows side by side along the main axis take the widest; stacked rows add up.
    const bool hasRows = h != m_isInlineVertical ? maxRows(p, true) : sumRows(p, true);
    const CViewArea* lastDocked = nullptr;
    if (!hasRows)
    {
        for (const CViewArea* c : m_children)
        {
            if (c->m_isVisible && isDockedKind(c->m_placement))
                lastDocked = c;
        }
    }
    const int32_t along1 = h ? kPlaceLeft : kPlaceTop;
    const int32_t along2 = h ? kPlaceRight : kPlaceBottom;
    for (const CViewArea* c : m_children)
    {
        const int32_t kind = c->m_placement;
        if (!c->m_isVisible)
            continue;
        if (kind == kPlaceFull || kind == along1 || kind == along2 || c == lastDocked)
        {
            if (addCompactTerm(p, c, h))
                P::addOp(p, kTokAdd);
        }
    }
    const int32_t across1 = h ? kPlaceTop : kPlaceLeft;
    const int32_t across2 = h ? kPlaceBottom : kPlaceRight;
    int candidates = 0;
    for (const CViewArea* c : m_children)
    {
        if (c->m_isVisible && (c->m_placement == across1 || c->m_placement == across2) &&
            addCompactTerm(p, c, h))
            ++candidates;
    }
    appendMaxOfN(p, 1 + candidates);
    setVar(var, p);
}

void CViewArea::deriveCompactWidth() noexcept
{
    deriveCompact(true);
}

void CViewArea::deriveCompactHeight() noexcept
{
    deriveCompact(false);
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

CError* CViewArea::updateAreas()
{
    leaveUpdateQueue();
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
            const double vw = w - value(kScrollerWidth), vh = h - value(kScrollerHeight);
            const double cw = vw / value(kRatioX), ch = vh / value(kRatioY);
            clip = CAreaRect{x, y, vw, vh};
            total = CAreaRect{x - value(kOffsetX) * cw, y - value(kOffsetY) * ch, cw, ch};
        }
        const double s = pixelScale();
        const double l = layoutRound(m_spreadLeft * s), t = layoutRound(m_spreadTop * s);
        const double r = layoutRound(m_spreadRight * s), b = layoutRound(m_spreadBottom * s);
        for (CAreaRect* rect : {&clip, &total})
        {
            if (!rect->isEmpty())
                *rect = CAreaRect{rect->x - l, rect->y - t, rect->width + l + r, rect->height + t + b};
        }
        bool cutRetry = false;
        CError* error = nullptr;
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
    const bool same = layoutEqual(total.x, ot.x) && layoutEqual(total.y, ot.y) &&
                      layoutEqual(total.width, ot.width) && layoutEqual(total.height, ot.height) &&
                      layoutEqual(clip.x, oc.x) && layoutEqual(clip.y, oc.y) &&
                      layoutEqual(clip.width, oc.width) && layoutEqual(clip.height, oc.height);
    if (same && !m_isAreaUpdateForced)
        return nullptr;
    m_clipArea = clip;
    m_totalArea = total;
    m_isAreaUpdateForced = false;
    if (m_handler)
    {
        if (CError* error = m_handler->handleViewAreaUpdate(m_totalArea, m_clipArea))
            return passError(error);
    }
    m_solver->queueRedraw(this);
    return nullptr;
}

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
    if (p->m_updateQueue && p->m_updateQueue->count() > 0)
    {
        if (CError* error = p->updateAreas())
            return passError(error);
        retry = true;
    }
    if (!p->m_isVisible)
    {
        if (!scrollersOnly && levels <= 0)
            rect = CAreaRect{};
        return nullptr;
    }
    if (scrollersOnly ? p->m_isScrollable : levels <= 0)
        cutByParent(rect, p);
    return passError(p->clipByAncestors(rect, scrollersOnly ? levels : levels - 1, scrollersOnly, retry));
}

} // namespace zun
