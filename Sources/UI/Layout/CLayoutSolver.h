// The layout solver of one view tree: numeric variables that hold a plain value or
// are defined by a postfix program over constants and other variables. A change
// re-evaluates the dependants at once, depth first, and stops at every value that
// does not change. The solver also keeps the tree's four queues of pending work.
// Main thread only; no lock, never shared between trees.
#pragma once

#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

class CViewArea;

// Program tokens. CONST and VREF take the next token as their operand (a constant
// pool index, a variable index); any token above VREF is skipped.
enum ELayoutToken : uint32_t
{
    kTokConst = 0,
    kTokDiv = 1,
    kTokDivSafe = 2, // a / b when b is finite and not zero, else c
    kTokHalf = 3,
    kTokFloor = 4,
    kTokMax = 5,
    kTokMaxN = 6, // the largest of the n entries below the count n, 0 for n = 0
    kTokMin = 7,
    kTokClamp = 8, // min(max(lo, x), hi): hi wins over lo
    kTokSub = 9,
    kTokMul = 10,
    kTokAdd = 11,
    kTokRound = 12, // half away from zero
    kTokVRef = 13,
};

// A token program; up to 16 tokens stay inside the owner.
using CLayoutProgram = CArray<uint32_t>;

// One variable. Records live in pages that never move, so an area may keep the
// record's address and read the value straight from it.
struct CLayoutVariable
{
    double value = 0.0;
    CViewArea* owner = nullptr;
    CLayoutProgram program; // count 0: a plain value
    int32_t nextFree = -1;
    CArray<uint32_t> dependants; // variables whose programs read this one, each once
};

// Half away from zero, the rounding of every layout and drawing length.
inline double layoutRound(double v) noexcept
{
    return v >= 0.0 ? __builtin_floor(v + 0.5) : -__builtin_floor(0.5 - v);
}

// Equality of layout doubles: |a - b| <= eps x (|a| + |b|).
inline bool layoutEqual(double a, double b) noexcept
{
    const double d = a - b;
    return (d < 0 ? -d : d) <= 2.2204461e-16 * ((a < 0 ? -a : a) + (b < 0 ? -b : b));
}

class CLayoutSolver;

// Told each time a solver queues work (the window's renderer wakes its resting
// render timer). The link goes both ways: whichever of the two goes first
// unlinks the other, so neither is ever called once gone, in any teardown
// order. At most one waker per solver; a waker has at most one solver.
class CLayoutWaker
{
public:
    CLayoutWaker() noexcept = default;
    CLayoutWaker(const CLayoutWaker&) = delete;
    CLayoutWaker& operator=(const CLayoutWaker&) = delete;
    virtual ~CLayoutWaker() { detach(); }

    // Links to solver (null: unlinks), replacing this waker's former solver and
    // the solver's former waker.
    void attach(CLayoutSolver* solver) noexcept;
    void detach() noexcept { attach(nullptr); }
    CLayoutSolver* solver() const noexcept { return m_solver; }

    // Work was queued. Must not queue anything.
    virtual void onLayoutQueued() noexcept = 0;

private:
    friend class CLayoutSolver;
    CLayoutSolver* m_solver = nullptr;
};

class CLayoutSolver : public CZunMemAllocator
{
public:
    static constexpr int kPageBits = 11;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    // Deeper chains of assignments are cut: a cycle of variables ends here.
    static constexpr int kMaxLevel = 200;
    static constexpr int kStackSize = 256;

    using CAreaQueue = CArray<CViewArea*>;

    CLayoutSolver() noexcept;
    CLayoutSolver(const CLayoutSolver&) = delete;
    CLayoutSolver& operator=(const CLayoutSolver&) = delete;
    ~CLayoutSolver();

    // \name Variables
    // A plain 0.0 owned by owner; record receives the record's lasting address.
    uint32_t allocVariable(CViewArea* owner, CLayoutVariable** record = nullptr) noexcept;
    // Dependants keep their values as plain values; the record is reused first.
    void freeVariable(uint32_t index) noexcept;
    // Defines the variable by a program and evaluates it; an identical program is a no-op.
    void setExpression(uint32_t index, const uint32_t* tokens, int count) noexcept;
    void setExpression(uint32_t index, const CLayoutProgram& program) noexcept
    {
        setExpression(index, program.begin(), program.count());
    }
    // Makes the variable a plain value; a value that is not finite is refused.
    void setValue(uint32_t index, double value) noexcept;
    // Makes the variable a plain value that keeps its current value.
    void clearExpression(uint32_t index) noexcept;
    void linkDependants(uint32_t index, bool unlink) noexcept;
    void reservePages(uint32_t recordCount) noexcept;

    CLayoutVariable& record(uint32_t index) noexcept
    {
        return m_pages[int(index >> kPageBits)][index & (kPageSize - 1)];
    }
    const CLayoutVariable& record(uint32_t index) const noexcept
    {
        return m_pages[int(index >> kPageBits)][index & (kPageSize - 1)];
    }
    double value(uint32_t index) const noexcept { return record(index).value; }

    // \name Constants
    // Shared within a relative tolerance of 1e-4; the first one interned wins. Values
    // that are not finite are shared only with an identical entry.
    uint32_t internConstant(double value) noexcept;
    int constantCount() const noexcept { return m_constants.count(); }
    double constant(uint32_t index) const noexcept { return m_constants[int(index)]; }

    // \name Program building
    static void addOp(CLayoutProgram& p, ELayoutToken op) noexcept { p.add(op); }
    static void addVar(CLayoutProgram& p, uint32_t var) noexcept
    {
        p.add(kTokVRef);
        p.add(var);
    }
    void addConst(CLayoutProgram& p, double value) noexcept
    {
        p.add(kTokConst);
        p.add(internConstant(value));
    }
    static void addProgram(CLayoutProgram& p, const CLayoutProgram& tokens) noexcept
    {
        for (uint32_t t : tokens)
            p.add(t);
    }
    static void copyProgram(CLayoutProgram& p, const CLayoutProgram& tokens) noexcept
    {
        p.clear();
        addProgram(p, tokens);
    }

    // \name Work queues (insertion order, each area once)
    // Each queuing also calls the waker, if one is set: the window's renderer
    // wakes its resting render timer so that the work is done in the next frame.
    void queueLayout(CViewArea* area) noexcept
    {
        queue(m_layoutQueue, area, kInLayout);
        wake();
    }
    void queueMeasure(CViewArea* area) noexcept
    {
        queue(m_measureQueue, area, kInMeasure);
        wake();
    }
    void queueRedraw(CViewArea* area) noexcept
    {
        queue(m_redrawQueue, area, kInRedraw);
        wake();
    }
    void queueAreaUpdate(CViewArea* area) noexcept
    {
        queue(m_areaUpdateQueue, area, kInAreaUpdate);
        wake();
    }
    // The linked waker (CLayoutWaker::attach), if any.
    CLayoutWaker* waker() const noexcept { return m_waker; }
    // Whether any work queue holds an area.
    bool hasQueuedWork() const noexcept
    {
        return m_layoutQueue || m_measureQueue || m_redrawQueue || m_areaUpdateQueue;
    }
    void dequeueArea(CViewArea* area) noexcept;
    // Takes a queue as a whole: the solver starts a new one, so that areas queued
    // while a batch is worked on form the next batch. The caller frees the queue
    // with freeQueue. Null when nothing was queued.
    [[nodiscard]] CAreaQueue* takeLayoutQueue() noexcept { return take(m_layoutQueue, kInLayout); }
    [[nodiscard]] CAreaQueue* takeMeasureQueue() noexcept { return take(m_measureQueue, kInMeasure); }
    [[nodiscard]] CAreaQueue* takeRedrawQueue() noexcept { return take(m_redrawQueue, kInRedraw); }
    [[nodiscard]] CAreaQueue* takeAreaUpdateQueue() noexcept
    {
        return take(m_areaUpdateQueue, kInAreaUpdate);
    }
    static void freeQueue(CAreaQueue* queue) noexcept { poolDelete(queue); }
    const CAreaQueue* layoutQueue() const noexcept { return m_layoutQueue; }
    const CAreaQueue* measureQueue() const noexcept { return m_measureQueue; }
    const CAreaQueue* redrawQueue() const noexcept { return m_redrawQueue; }
    const CAreaQueue* areaUpdateQueue() const noexcept { return m_areaUpdateQueue; }
    static void removeFromQueue(CAreaQueue* queue, CViewArea* area) noexcept;

    // \name Diagnostics
    uint32_t recordCount() const noexcept { return m_recordCount; }
    int pageCount() const noexcept { return m_pages.count(); }
    bool pageTableOnHeap() const noexcept { return m_pages.isOnHeap(); }
    bool constantsOnHeap() const noexcept { return m_constants.isOnHeap(); }
    int32_t freeHead() const noexcept { return m_freeHead; }

private:
    void evaluate(uint32_t index, int level) noexcept;
    void linkFresh(uint32_t index) noexcept;
    void assignValue(uint32_t index, int level, double value) noexcept;
    // Bits of CViewArea::solverQueueBits.
    enum : uint8_t
    {
        kInLayout = 1,
        kInMeasure = 2,
        kInRedraw = 4,
        kInAreaUpdate = 8
    };
    static void queue(CAreaQueue*& queue, CViewArea* area, uint8_t bit) noexcept;
    void wake() noexcept
    {
        if (m_waker)
            m_waker->onLayoutQueued();
    }
    static CAreaQueue* take(CAreaQueue*& queue, uint8_t bit) noexcept;

    CArray<double> m_constants;
    int32_t m_freeHead = -1;
    CAreaQueue* m_layoutQueue = nullptr;
    CAreaQueue* m_measureQueue = nullptr;
    CAreaQueue* m_redrawQueue = nullptr;
    CAreaQueue* m_areaUpdateQueue = nullptr;
    uint32_t m_recordCount = 0;
    CArray<CLayoutVariable*> m_pages;
    uint32_t m_freshIndex = 0; // records below it have been handed out at least once
    friend class CLayoutWaker;
    CLayoutWaker* m_waker = nullptr;
};

} // namespace zun
