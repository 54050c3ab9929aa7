#include "UI/Layout/CLayoutSolver.h"

#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <new>

namespace zun
{

namespace
{

// Releases a buffer's pooled block by rebuilding it empty (a heap block never goes back inline otherwise).
void resetArray(CArray<uint32_t>& a) noexcept
{
    if (a.isOnHeap())
    {
        a.~CArray<uint32_t>();
        new (&a) CArray<uint32_t>();
    }
    else
    {
        a.clear();
    }
}

// Calls f(at, read) for each variable a program reads that exists (below
// freshIndex), at being the position of its index in the program; constants'
// payloads are skipped so that they are never taken for indices.
template <typename F>
void forEachRead(const CLayoutProgram& p, uint32_t freshIndex, F&& f)
{
    for (int i = 0; i < p.count(); ++i)
    {
        const uint32_t t = p[i];
        if (t == kTokConst)
        {
            ++i;
            continue;
        }
        if (t != kTokVRef || i + 1 >= p.count())
            continue;
        const uint32_t read = p[++i];
        if (read < freshIndex)
            f(i, read);
    }
}

// A variable is linked once, so the search may run from the newest entry: programs
// are most often replaced soon after they were set.
void removeIndex(CArray<uint32_t>& list, uint32_t index) noexcept
{
    for (int i = list.count() - 1; i >= 0; --i)
    {
        if (list[i] == index)
        {
            list.removeAt(i);
            return;
        }
    }
}

} // namespace

void CLayoutWaker::attach(CLayoutSolver* solver) noexcept
{
    if (solver == m_solver)
        return;
    if (m_solver)
        m_solver->m_waker = nullptr;
    m_solver = solver;
    if (!solver)
        return;
    if (solver->m_waker)
        solver->m_waker->m_solver = nullptr;
    solver->m_waker = this;
}

// The first eight constants and pages fit inside the solver, whatever the growth step.
CLayoutSolver::CLayoutSolver() noexcept
{
    m_constants.setCapacity(8);
    m_pages.setCapacity(8);
}

CLayoutSolver::~CLayoutSolver()
{
    // A waker that outlives the solver no longer points at it.
    if (m_waker)
        m_waker->m_solver = nullptr;
    m_waker = nullptr;
    // The areas free their variables before the root destroys the solver; running the
    // record destructors still returns any program storage a caller left behind.
    for (uint32_t i = 0; i < m_freshIndex; ++i)
        record(i).~CLayoutVariable();
    for (CLayoutVariable* page : m_pages)
        CZunMemAllocator::free(page);
    poolDelete(m_layoutQueue);
    poolDelete(m_measureQueue);
    poolDelete(m_redrawQueue);
    poolDelete(m_areaUpdateQueue);
}

uint32_t CLayoutSolver::allocVariable(CViewArea* owner, CLayoutVariable** recordOut) noexcept
{
    uint32_t index;
    if (m_freeHead >= 0)
    {
        index = uint32_t(m_freeHead);
        m_freeHead = record(index).nextFree;
    }
    else
    {
        // Records past the freed ones are handed out in ascending order; a record is
        // built when it is first handed out, so a new page costs no more than its block.
        if (m_freshIndex >= m_recordCount)
            reservePages(m_recordCount + 1);
        index = m_freshIndex++;
        new (&record(index)) CLayoutVariable();
    }
    CLayoutVariable& v = record(index);
    v.value = 0.0;
    v.owner = owner;
    v.program.clear();
    v.nextFree = -1;
    v.dependants.clear();
    if (recordOut)
        *recordOut = &v;
    return index;
}

void CLayoutSolver::freeVariable(uint32_t index) noexcept
{
    CLayoutVariable& v = record(index);
    // Each dependant turns into a plain value; clearing its program also takes it out
    // of this list, so the list shrinks until it is empty.
    while (int n = v.dependants.count())
    {
        const uint32_t dep = v.dependants[n - 1];
        if (dep < m_freshIndex)
            clearExpression(dep);
        if (v.dependants.count() == n)
            v.dependants.removeAt(n - 1);
    }
    linkDependants(index, true);
    resetArray(v.program);
    resetArray(v.dependants);
    v.value = 0.0;
    v.owner = nullptr;
    v.nextFree = m_freeHead;
    m_freeHead = int32_t(index);
}

void CLayoutSolver::setExpression(uint32_t index, const uint32_t* tokens, int count) noexcept
{
    CLayoutVariable& v = record(index);
    if (count >= 1 && v.program.count() == count)
    {
        bool same = true;
        for (int i = 0; i < count && same; ++i)
            same = v.program[i] == tokens[i];
        if (same)
            return;
    }
    linkDependants(index, true);
    v.program.clear();
    v.program.ensureRoomFor(count);
    for (int i = 0; i < count; ++i)
        v.program.add(tokens[i]);
    linkFresh(index);
    evaluate(index, 0);
}

void CLayoutSolver::setValue(uint32_t index, double value) noexcept
{
    CLayoutVariable& v = record(index);
    linkDependants(index, true);
    v.program.clear();
    // A value that is not finite would poison every position that depends on it.
    if (!std::isfinite(value) || layoutEqual(v.value, value))
        return;
    v.value = value;
    for (int i = 0; i < v.dependants.count(); ++i)
        evaluate(v.dependants[i], 0);
    if (v.owner)
        queueAreaUpdate(v.owner);
}

void CLayoutSolver::clearExpression(uint32_t index) noexcept
{
    linkDependants(index, true);
    record(index).program.clear();
}

void CLayoutSolver::linkDependants(uint32_t index, bool unlink) noexcept
{
    forEachRead(record(index).program, m_freshIndex,
                [&](int, uint32_t read)
                {
                    CArray<uint32_t>& deps = record(read).dependants;
                    if (unlink)
                    {
                        removeIndex(deps, index);
                        return;
                    }
                    bool present = false;
                    for (uint32_t d : deps)
                        present = present || d == index;
                    if (!present)
                        deps.add(index);
                });
}

void CLayoutSolver::linkFresh(uint32_t index) noexcept
{
    // Just unlinked from everything its old program read: only a variable that the
    // new program reads twice could already hold it, so the program is searched
    // instead of the (possibly long) dependant lists.
    const CLayoutProgram& p = record(index).program;
    forEachRead(p, m_freshIndex,
                [&](int at, uint32_t read)
                {
                    bool seen = false;
                    for (int k = 0; k + 1 < at && !seen; ++k)
                    {
                        if (p[k] == kTokConst)
                            ++k;
                        else if (p[k] == kTokVRef)
                            seen = p[++k] == read;
                    }
                    if (!seen)
                        record(read).dependants.add(index);
                });
}

void CLayoutSolver::reservePages(uint32_t recordCount) noexcept
{
    const int pages = int((recordCount + kPageSize - 1) / kPageSize);
    const uint32_t kept = uint32_t(pages) * kPageSize;
    if (pages < m_pages.count())
    {
        for (uint32_t i = kept; i < m_freshIndex; ++i)
            record(i).~CLayoutVariable();
        if (m_freshIndex > kept)
            m_freshIndex = kept;
        // Freed records of the released pages leave the free list.
        int32_t* link = &m_freeHead;
        while (*link >= 0)
        {
            if (uint32_t(*link) >= kept)
                *link = record(uint32_t(*link)).nextFree;
            else
                link = &record(uint32_t(*link)).nextFree;
        }
    }
    while (m_pages.count() > pages)
    {
        CZunMemAllocator::free(m_pages[m_pages.count() - 1]);
        m_pages.removeAt(m_pages.count() - 1);
    }
    while (m_pages.count() < pages)
        m_pages.add(
            static_cast<CLayoutVariable*>(CZunMemAllocator::alloc(sizeof(CLayoutVariable) * kPageSize)));
    m_recordCount = kept;
}

uint32_t CLayoutSolver::internConstant(double value) noexcept
{
    for (int i = 0; i < m_constants.count(); ++i)
    {
        const double c = m_constants[i];
        // An infinite entry would swallow every later constant under the relative test.
        if (!std::isfinite(c) || !std::isfinite(value))
        {
            if (c == value)
                return uint32_t(i);
            continue;
        }
        if (std::fabs(c - value) <= (std::fabs(c) + std::fabs(value)) * 0.0001)
            return uint32_t(i);
    }
    m_constants.add(value);
    return uint32_t(m_constants.count() - 1);
}

void CLayoutSolver::evaluate(uint32_t index, int level) noexcept
{
    const CLayoutProgram& p = record(index).program;
    const int n = p.count();
    if (n == 0)
        return;
    double stack[kStackSize];
    int sp = 0;
    // A program that reads below its stack or beyond it is malformed: it assigns nothing.
    auto need = [&](int operands)
    {
        return sp >= operands;
    };
    for (int i = 0; i < n; ++i)
    {
        switch (p[i])
        {
        case kTokConst:
        case kTokVRef:
        {
            if (i + 1 >= n || sp >= kStackSize)
                return;
            const uint32_t operand = p[++i];
            if (p[i - 1] == kTokConst)
            {
                if (operand >= uint32_t(m_constants.count()))
                    return;
                stack[sp++] = m_constants[int(operand)];
            }
            else
            {
                if (operand >= m_freshIndex)
                    return;
                stack[sp++] = record(operand).value;
            }
            break;
        }
        case kTokDiv:
            if (!need(2))
                return;
            --sp;
            stack[sp - 1] = stack[sp - 1] / stack[sp];
            break;
        case kTokDivSafe:
        {
            if (!need(3))
                return;
            const double a = stack[sp - 3], b = stack[sp - 2], c = stack[sp - 1];
            sp -= 2;
            stack[sp - 1] = std::fabs(b) > 0.0001 * std::fabs(b) ? a / b : c;
            break;
        }
        case kTokHalf:
            if (!need(1))
                return;
            stack[sp - 1] *= 0.5;
            break;
        case kTokFloor:
            if (!need(1))
                return;
            stack[sp - 1] = std::floor(stack[sp - 1]);
            break;
        case kTokMax:
        case kTokMin:
        case kTokSub:
        case kTokMul:
        case kTokAdd:
        {
            if (!need(2))
                return;
            const double a = stack[sp - 2], b = stack[sp - 1];
            --sp;
            switch (p[i])
            {
            case kTokMax: stack[sp - 1] = a > b ? a : b; break;
            case kTokMin: stack[sp - 1] = a < b ? a : b; break;
            case kTokSub: stack[sp - 1] = a - b; break;
            case kTokMul: stack[sp - 1] = a * b; break;
            default: stack[sp - 1] = a + b; break;
            }
            break;
        }
        case kTokMaxN:
        {
            if (!need(1))
                return;
            const double rounded = layoutRound(stack[sp - 1]);
            if (!(rounded >= 0.0) || rounded > double(sp - 1))
                return;
            const int count = int(rounded);
            --sp;
            if (count == 0)
            {
                stack[sp++] = 0.0;
                break;
            }
            double best = -1e20;
            for (int k = sp - count; k < sp; ++k)
                best = stack[k] > best ? stack[k] : best;
            sp -= count;
            stack[sp++] = best;
            break;
        }
        case kTokClamp:
        {
            if (!need(3))
                return;
            const double x = stack[sp - 3], lo = stack[sp - 2], hi = stack[sp - 1];
            sp -= 2;
            const double r = lo > x ? lo : x;
            stack[sp - 1] = r < hi ? r : hi;
            break;
        }
        case kTokRound:
            if (!need(1))
                return;
            stack[sp - 1] = layoutRound(stack[sp - 1]);
            break;
        default: break;
        }
    }
    if (sp == 1)
        assignValue(index, level + 1, stack[0]);
}

void CLayoutSolver::assignValue(uint32_t index, int level, double value) noexcept
{
    CLayoutVariable& v = record(index);
    // Infinite and not-a-number results are never stored: they leave the variable as it was.
    if (!std::isfinite(value) || layoutEqual(v.value, value))
        return;
    if (level > kMaxLevel)
    {
        char line[1024];
        std::snprintf(line, sizeof line, "Too many recursions (level %i)", level);
        logLine(line, true);
        return;
    }
    v.value = value;
    for (int i = 0; i < v.dependants.count(); ++i)
        evaluate(v.dependants[i], level);
    if (v.owner)
        queueAreaUpdate(v.owner);
}

void CLayoutSolver::queue(CAreaQueue*& queue, CViewArea* area, uint8_t bit) noexcept
{
    uint8_t& bits = area->solverQueueBits();
    if (bits & bit)
        return;
    if (!queue)
    {
        queue = poolNew<CAreaQueue>();
        queue->setCapacity(8);
    }
    queue->add(area);
    bits |= bit;
}

CLayoutSolver::CAreaQueue* CLayoutSolver::take(CAreaQueue*& queue, uint8_t bit) noexcept
{
    CAreaQueue* q = queue;
    queue = nullptr;
    if (q)
    {
        for (CViewArea* a : *q)
            a->solverQueueBits() &= static_cast<uint8_t>(~bit);
    }
    return q;
}

void CLayoutSolver::removeFromQueue(CAreaQueue* queue, CViewArea* area) noexcept
{
    if (!queue)
        return;
    for (int i = 0; i < queue->count(); ++i)
    {
        if ((*queue)[i] == area)
        {
            queue->removeAt(i);
            return;
        }
    }
}

void CLayoutSolver::dequeueArea(CViewArea* area) noexcept
{
    uint8_t& bits = area->solverQueueBits();
    if (bits & kInLayout)
        removeFromQueue(m_layoutQueue, area);
    if (bits & kInMeasure)
        removeFromQueue(m_measureQueue, area);
    if (bits & kInRedraw)
        removeFromQueue(m_redrawQueue, area);
    if (bits & kInAreaUpdate)
        removeFromQueue(m_areaUpdateQueue, area);
    bits = 0;
}

} // namespace zun
