/*
 * Checks the layout solver: the arithmetic of its token programs, the way a changed value spreads
 * to the variables that read it, its storage, its work queues and the waker it calls. A test makes
 * an Owners first and a solver second, allocates variables on areas from fakeArea(), and gives
 * them values or programs. fakeArea() goes through a static pointer to the living Owners, so it
 * works only while one exists. Changed variables put their owners into the area update queue,
 * which queued() copies into a vector so that order and duplicates can be compared.
 */
#include "UI/Layout/CLayoutSolver.h"

#include "AllocationProbe.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace zun;

namespace
{

// Owners of the variables under test: real root areas that are never laid out. The
// solver marks the areas it queues, so each test gets fresh ones, made before its
// solver and released after it.
struct Owners
{
    Owners()
    {
        for (auto& a : areas)
        {
            a = std::make_unique<CViewArea>(nullptr, nullptr, false);
            // A new root queues itself in its own solver; the tests queue it afresh.
            CLayoutSolver* own = a->solver();
            // Taking a queue passes it to the caller, who must free it. Emptying all four leaves
            // no area marked as queued from its own construction, which could keep the solver
            // under test from queuing it.
            CLayoutSolver::freeQueue(own->takeLayoutQueue());
            CLayoutSolver::freeQueue(own->takeMeasureQueue());
            CLayoutSolver::freeQueue(own->takeRedrawQueue());
            CLayoutSolver::freeQueue(own->takeAreaUpdateQueue());
        }
        // One Owners at a time: a second would take over this pointer, and its destructor would
        // clear it for the first as well.
        s_current = this;
    }
    ~Owners() { s_current = nullptr; }
    // Valid numbers for fakeArea() are 0 to 15; it does not check them.
    std::unique_ptr<CViewArea> areas[16];
    static inline Owners* s_current = nullptr;
};

CViewArea* fakeArea(int i)
{
    return Owners::s_current->areas[i].get();
}

// Copies the pointers and leaves the queue with its owner. A missing queue and an empty one both
// give an empty vector, so tests that care about the difference compare with nullptr or use
// count().
std::vector<CViewArea*> queued(const CLayoutSolver::CAreaQueue* q)
{
    std::vector<CViewArea*> out;
    if (q)
        out.assign(q->begin(), q->end());
    return out;
}

// One token of a test program: CONST takes arg as its value, VREF as the number of
// a prepared variable (0: a = 10, 1: b = 4, 2: zero = 0, 3: nine = 9); -1 leaves the
// operand out.
struct Tok
{
    uint32_t op;
    double arg = 0.0;
};

struct ProgramCase
{
    const char* name;
    std::vector<Tok> tokens;
    // A row that expects kStart describes a program whose result must not be stored, so the target
    // keeps its earlier value.
    double expected;
};

constexpr double kStart = 7.0; // the target's value before the program is set
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Programs are postfix and work on a stack: a, b, Div gives 10 / 4 = 2.5. DivSafe has a third
// operand, its answer when the divisor is zero, infinite or NaN. MaxN takes its count from the top
// and rounds it: 1.5 becomes 2, so the larger of -5 and -8 is -5. Clamp reads value, low, high,
// and high wins: 5 between 10 and 0 gives 0. Halves round away from zero. Nothing is stored unless
// exactly one finite value is left.
const ProgramCase kProgramCases[] = {
    {"Const", {{kTokConst, 5.5}}, 5.5},
    {"VRef", {{kTokVRef, 0}}, 10.0},
    {"Div", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokDiv}}, 2.5},
    {"DivSafeByZero", {{kTokVRef, 0}, {kTokVRef, 2}, {kTokConst, 4}, {kTokDivSafe}}, 4.0},
    {"DivSafe", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokConst, 99}, {kTokDivSafe}}, 2.5},
    {"DivSafeByInfinity", {{kTokVRef, 0}, {kTokConst, kInf}, {kTokConst, 3}, {kTokDivSafe}}, 3.0},
    {"DivSafeByNaN", {{kTokVRef, 0}, {kTokConst, kNaN}, {kTokConst, 3}, {kTokDivSafe}}, 3.0},
    {"Half", {{kTokConst, 5}, {kTokHalf}}, 2.5},
    {"FloorNegative", {{kTokConst, -2.5}, {kTokFloor}}, -3.0},
    {"Max", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokMax}}, 10.0},
    {"Min", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokMin}}, 4.0},
    {"MaxNOfZero", {{kTokConst, 0}, {kTokMaxN}}, 0.0},
    {"MaxNOfThree", {{kTokConst, 5}, {kTokVRef, 3}, {kTokConst, 7}, {kTokConst, 3}, {kTokMaxN}}, 9.0},
    {"MaxNCountRounds", {{kTokConst, -5}, {kTokConst, -8}, {kTokConst, 1.5}, {kTokMaxN}}, -5.0},
    {"MaxNKeepsEntriesBelow", {{kTokConst, 1}, {kTokConst, 6}, {kTokConst, 1}, {kTokMaxN}, {kTokAdd}}, 7.0},
    {"ClampHiWins", {{kTokConst, 5}, {kTokConst, 10}, {kTokVRef, 2}, {kTokClamp}}, 0.0},
    {"ClampInside", {{kTokConst, 5}, {kTokVRef, 2}, {kTokVRef, 0}, {kTokClamp}}, 5.0},
    {"ClampLow", {{kTokConst, -5}, {kTokVRef, 2}, {kTokVRef, 0}, {kTokClamp}}, 0.0},
    {"Sub", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokSub}}, 6.0},
    {"Mul", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokMul}}, 40.0},
    {"Add", {{kTokVRef, 0}, {kTokVRef, 1}, {kTokAdd}}, 14.0},
    {"RoundHalfUp", {{kTokConst, 2.5}, {kTokRound}}, 3.0},
    {"RoundHalfDownNegative", {{kTokConst, -2.5}, {kTokRound}}, -3.0},
    {"RoundNegative", {{kTokConst, -2.4}, {kTokRound}}, -2.0},
    {"UnknownTokenSkipped", {{kTokConst, 3}, {99}, {kTokVRef, 1}, {kTokAdd}}, 7.0},
    {"TwoValuesLeft", {{kTokConst, 3}, {kTokConst, 4}}, kStart},
    {"NothingLeft", {{kTokHalf}}, kStart},
    {"Underflow", {{kTokConst, 3}, {kTokAdd}}, kStart},
    {"MaxNCountAboveStack", {{kTokConst, 3}, {kTokConst, 5}, {kTokMaxN}}, kStart},
    {"MaxNNegativeCount", {{kTokConst, 3}, {kTokConst, -1}, {kTokMaxN}}, kStart},
    {"InfiniteResultNotStored", {{kTokConst, 1}, {kTokVRef, 2}, {kTokDiv}}, kStart},
    {"NaNResultNotStored", {{kTokVRef, 2}, {kTokVRef, 2}, {kTokDiv}}, kStart},
    {"MissingOperand", {{kTokConst, 3}, {kTokVRef, 0}, {kTokAdd}, {kTokVRef, -1}}, kStart},
};

class SolverProgramTest : public testing::TestWithParam<ProgramCase>
{
};

TEST_P(SolverProgramTest, EvaluatesAgainstHandComputedValue)
{
    Owners owners;
    CLayoutSolver solver;
    uint32_t vars[4];
    const double values[4] = {10.0, 4.0, 0.0, 9.0};
    for (int i = 0; i < 4; ++i)
    {
        vars[i] = solver.allocVariable(fakeArea(i));
        solver.setValue(vars[i], values[i]);
    }
    // The target has an owner apart from those of the four sources, and it starts at a known value
    // so that a refused program shows.
    const uint32_t target = solver.allocVariable(fakeArea(9));
    solver.setValue(target, kStart);
    CLayoutProgram p;
    for (const Tok& t : GetParam().tokens)
    {
        // Constants and variables bring an operand with them. A VREF with -1 falls through to the
        // last branch, which adds the bare token, so the program ends where its operand should
        // follow.
        if (t.op == kTokConst)
            solver.addConst(p, t.arg);
        else if (t.op == kTokVRef && t.arg >= 0)
            CLayoutSolver::addVar(p, vars[int(t.arg)]);
        else
            p.add(t.op);
    }
    solver.setExpression(target, p);
    // Compared exactly: all the expected numbers can be held by a double without rounding.
    EXPECT_EQ(solver.value(target), GetParam().expected);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Tokens, SolverProgramTest, testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutSolver, ChangeReevaluatesDependantsDepthFirstAndQueuesEachOwnerOnce)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t a = solver.allocVariable(fakeArea(0));
    const uint32_t b = solver.allocVariable(fakeArea(1));
    const uint32_t c = solver.allocVariable(fakeArea(2));
    const uint32_t d = solver.allocVariable(fakeArea(3));
    const uint32_t capped = solver.allocVariable(fakeArea(4));
    const uint32_t afterCap = solver.allocVariable(fakeArea(5));
    const uint32_t unrelated = solver.allocVariable(fakeArea(6));
    solver.setValue(a, 1.0);
    CLayoutProgram p;
    // With one variable to read, a constant is added as the second operand: 1 for Min, otherwise
    // 2. With two, they are combined directly. The program object is reused, so it is cleared each
    // time.
    auto define = [&](uint32_t var, std::vector<uint32_t> reads, ELayoutToken op)
    {
        p.clear();
        for (uint32_t r : reads)
            CLayoutSolver::addVar(p, r);
        if (reads.size() == 1)
            solver.addConst(p, op == kTokMin ? 1.0 : 2.0);
        p.add(op);
        solver.setExpression(var, p);
    };
    define(b, {a}, kTokAdd);      // b = a + 2
    define(c, {a}, kTokMul);      // c = a x 2
    define(d, {b, c}, kTokAdd);   // d = b + c
    define(capped, {a}, kTokMin); // capped = min(a, 1): stays 1 while a >= 1
    define(afterCap, {capped}, kTokAdd);
    solver.setValue(unrelated, 5.0);
    // The direct readers only: b, c and capped. d reads a through b and c and is not counted.
    EXPECT_EQ(solver.record(a).dependants.count(), 3);
    // A variable takes two entries, the token and its operand, so d's program is 2 + 2 + 1 long.
    EXPECT_EQ(solver.record(d).program.count(), 5);
    // The definitions have queued owners of their own; they are thrown away so that the next check
    // sees only what the change of a does.
    CLayoutSolver::freeQueue(solver.takeAreaUpdateQueue());

    // Before this, b = 3, c = 2 and d = 5. b becomes 5 and d is worked out at once as 5 + 2 = 7;
    // then c becomes 6 and d is worked out again as 11. capped stays at 1, so afterCap is never
    // reached.
    solver.setValue(a, 3.0);
    EXPECT_EQ(solver.value(b), 5.0);
    EXPECT_EQ(solver.value(c), 6.0);
    EXPECT_EQ(solver.value(d), 11.0);
    EXPECT_EQ(solver.value(capped), 1.0);
    // Depth first: d is finished inside b's assignment, before c; every owner is
    // queued after its dependants, once, and an unchanged value stops the walk.
    const std::vector<CViewArea*> expected = {fakeArea(3), fakeArea(1), fakeArea(2), fakeArea(0)};
    EXPECT_EQ(queued(solver.areaUpdateQueue()), expected);

    // The same value again touches nothing.
    CLayoutSolver::freeQueue(solver.takeAreaUpdateQueue());
    solver.setValue(a, 3.0);
    EXPECT_EQ(solver.areaUpdateQueue(), nullptr);
}

TEST(LayoutSolver, IdenticalProgramIsNotEvaluatedAndEqualResultQueuesNothing)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t a = solver.allocVariable(fakeArea(0));
    const uint32_t x = solver.allocVariable(fakeArea(1));
    solver.setValue(a, 2.0);
    CLayoutProgram p;
    CLayoutSolver::addVar(p, a);
    solver.addConst(p, 1.0);
    p.add(kTokAdd);
    solver.setExpression(x, p);
    EXPECT_EQ(solver.value(x), 3.0);
    // Behind the solver's back: an evaluation would now give 6.
    solver.record(a).value = 5.0;
    solver.setExpression(x, p);
    EXPECT_EQ(solver.value(x), 3.0);

    CLayoutSolver::freeQueue(solver.takeAreaUpdateQueue());
    CLayoutProgram q;
    solver.addConst(q, 3.0);
    // The new program differs, so it does replace the old one and its link to a. Its result is the
    // 3 already stored, so the owner has nothing to update.
    solver.setExpression(x, q);
    EXPECT_EQ(solver.value(x), 3.0);
    EXPECT_EQ(solver.areaUpdateQueue(), nullptr);
    EXPECT_EQ(solver.record(a).dependants.count(), 0) << "the old program's links are gone";
}

TEST(LayoutSolver, ConstantsAreSharedWithinRelativeTolerance)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t first = solver.internConstant(100.0);
    // The tolerance grows with the value: 100.02 is off by 0.0002 of it and shares the entry,
    // while 100.03 is off by 0.0003 and gets its own.
    EXPECT_EQ(solver.internConstant(100.02), first);
    EXPECT_EQ(solver.constant(first), 100.0) << "the first one interned wins";
    EXPECT_NE(solver.internConstant(100.03), first);
    EXPECT_EQ(solver.internConstant(-100.0), solver.internConstant(-100.0));
    EXPECT_NE(solver.internConstant(-100.0), first);
    // Zero has no relative margin at all, yet it must still find itself again.
    EXPECT_EQ(solver.internConstant(0.0), solver.internConstant(0.0));
    // The four are 100, 100.03, -100 and 0.
    EXPECT_EQ(solver.constantCount(), 4);
}

TEST(LayoutSolver, CycleIsCutAfterTwoHundredLevelsWithOneLogLine)
{
    Owners owners;
    zuntest::CLogCapture log;
    CLayoutSolver solver;
    const uint32_t x = solver.allocVariable(fakeArea(0));
    const uint32_t y = solver.allocVariable(fakeArea(1));
    CLayoutProgram p;
    CLayoutSolver::addVar(p, y);
    solver.addConst(p, 1.0);
    p.add(kTokAdd);
    // Not a cycle yet: y is still a plain 0, so x becomes 1 and nothing is logged.
    solver.setExpression(x, p);
    EXPECT_TRUE(log.lines.empty());
    p.clear();
    CLayoutSolver::addVar(p, x);
    solver.addConst(p, 1.0);
    p.add(kTokAdd);
    // Closes the loop. y becomes 2 at level 1, x becomes 3 at level 2, and so on up to level 200,
    // where x gets 201. Level 201 is refused and logged, so y keeps the 200 from level 199.
    solver.setExpression(y, p);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Too many recursions (level 201)");
    // Assignment level L stores L + 1, y at the odd levels and x at the even ones.
    EXPECT_EQ(solver.value(x), 201.0);
    EXPECT_EQ(solver.value(y), 200.0);
}

TEST(LayoutSolver, FreedVariableLeavesDependantsAsPlainValues)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t a = solver.allocVariable(fakeArea(0));
    const uint32_t b = solver.allocVariable(fakeArea(1));
    const uint32_t other = solver.allocVariable(fakeArea(2));
    solver.setValue(a, 4.0);
    solver.setValue(other, 1.0);
    CLayoutProgram p;
    CLayoutSolver::addVar(p, a);
    CLayoutSolver::addVar(p, other);
    p.add(kTokAdd);
    solver.setExpression(b, p);
    EXPECT_EQ(solver.value(b), 5.0);
    // b reads a, so it loses its whole program but keeps the 5 it had. Its link to the other
    // source goes too, which is why the later change of that source leaves b alone.
    solver.freeVariable(a);
    EXPECT_EQ(solver.record(b).program.count(), 0);
    EXPECT_EQ(solver.value(b), 5.0);
    EXPECT_EQ(solver.record(other).dependants.count(), 0) << "no stale link survives";
    solver.setValue(other, 2.0);
    EXPECT_EQ(solver.value(b), 5.0);
    // The freed record is handed out next, reset.
    EXPECT_EQ(solver.allocVariable(fakeArea(3)), a);
    EXPECT_EQ(solver.value(a), 0.0);
}

TEST(LayoutSolver, PagesGrowWithoutMovingRecordsAndAreReleased)
{
    Owners owners;
    CLayoutSolver solver;
    EXPECT_EQ(solver.recordCount(), 0u);
    std::vector<uint32_t> vars;
    CLayoutVariable* firstRecord = nullptr;
    vars.push_back(solver.allocVariable(fakeArea(0), &firstRecord));
    EXPECT_EQ(vars[0], 0u) << "records are handed out in ascending order";
    // Together with the first variable this makes 2048, exactly one page; the next allocation has
    // to open a second one.
    for (int i = 1; i < 2048; ++i)
        vars.push_back(solver.allocVariable(fakeArea(0)));
    EXPECT_EQ(solver.pageCount(), 1);
    solver.setValue(vars[0], 42.0);
    CLayoutVariable* last = nullptr;
    const uint32_t v2049 = solver.allocVariable(fakeArea(1), &last);
    EXPECT_EQ(v2049, 2048u);
    EXPECT_EQ(solver.pageCount(), 2);
    EXPECT_EQ(solver.recordCount(), 4096u);
    // The address taken before the second page was added is still good, so callers may hold on to
    // a record while pages are added.
    EXPECT_EQ(&solver.record(vars[0]), firstRecord);
    EXPECT_EQ(firstRecord->value, 42.0);
    EXPECT_EQ(&solver.record(v2049), last);
    // Freed records come back last freed first.
    solver.freeVariable(vars[5]);
    solver.freeVariable(vars[9]);
    EXPECT_EQ(solver.allocVariable(fakeArea(2)), vars[9]);
    EXPECT_EQ(solver.allocVariable(fakeArea(2)), vars[5]);
    // A hundred records fit into one page, so the second is given back although its variable was
    // never freed. From here on, neither that variable's number nor the pointer to its record may
    // be used.
    solver.reservePages(100);
    EXPECT_EQ(solver.pageCount(), 1);
    EXPECT_EQ(solver.recordCount(), 2048u);
    // Nothing of the released page is handed out again; a new page starts afresh.
    CLayoutVariable* again = nullptr;
    EXPECT_EQ(solver.allocVariable(fakeArea(3), &again), 2048u);
    EXPECT_EQ(again->value, 0.0);
    EXPECT_EQ(solver.pageCount(), 2);
    // The table of pages has room for two inside the solver itself.
    EXPECT_FALSE(solver.pageTableOnHeap());
}

TEST(LayoutSolver, InlineSizesTakeNoHeapMemory)
{
    Owners owners;
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "needs the sanitizer allocation hooks";
    CLayoutSolver solver;
    uint32_t src[3];
    for (int i = 0; i < 3; ++i)
        src[i] = solver.allocVariable(fakeArea(i));
    uint32_t readers[3];
    for (int i = 0; i < 3; ++i)
        readers[i] = solver.allocVariable(fakeArea(3 + i));
    // The constants 1 to 8 are stored up front. The programs below use only 8, 1, 2 and 3, so they
    // find their constants here and the count stays at 8.
    for (int i = 0; i < 8; ++i)
        solver.internConstant(1.0 + i);
    const uint32_t x = solver.allocVariable(fakeArea(7));
    // The queue itself is made before the probe looks: only the variables count here.
    for (int i = 0; i < 8; ++i)
        solver.queueAreaUpdate(fakeArea(i));
    {
        zuntest::CAllocationProbe probe;
        // A 12-token program over 8 constants, and three readers of every source.
        CLayoutProgram p;
        for (int i = 0; i < 3; ++i)
            CLayoutSolver::addVar(p, src[i]);
        p.add(kTokAdd);
        p.add(kTokAdd);
        solver.addConst(p, 8.0);
        p.add(kTokMul);
        p.add(kTokRound);
        // Three variables at 2 entries, two Adds, a constant at 2, Mul and Round: 6 + 2 + 2 + 1 +
        // 1 = 12.
        ASSERT_EQ(p.count(), 12);
        solver.setExpression(x, p);
        for (int r = 0; r < 3; ++r)
        {
            CLayoutProgram q;
            for (int i = 0; i < 3; ++i)
                CLayoutSolver::addVar(q, src[i]);
            // The constant is the count for MaxN. Only the last reader takes all three sources;
            // the first two leave more than one value on the stack, so their results are not
            // stored, but they count as dependants all the same.
            solver.addConst(q, double(r + 1));
            q.add(kTokMaxN);
            solver.setExpression(readers[r], q);
        }
        for (int i = 0; i < 3; ++i)
            solver.setValue(src[i], 10.0 + i);
        // Has to be asked while the probe is still alive; the checks after the block are free to
        // allocate.
        EXPECT_EQ(probe.largestAllocation(), 0u);
    }
    CLayoutSolver::freeQueue(solver.takeAreaUpdateQueue());
    EXPECT_EQ(solver.value(x), (10.0 + 11.0 + 12.0) * 8.0);
    EXPECT_EQ(solver.value(readers[2]), 12.0);
    EXPECT_FALSE(solver.record(x).program.isOnHeap());
    for (uint32_t s : src)
    {
        // The four readers of each source are x and the three in readers.
        EXPECT_EQ(solver.record(s).dependants.count(), 4);
        EXPECT_FALSE(solver.record(s).dependants.isOnHeap());
    }
    EXPECT_FALSE(solver.constantsOnHeap());
    EXPECT_EQ(solver.constantCount(), 8);
}

TEST(LayoutSolver, LongProgramStorageIsReleasedWhenFreed)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t x = solver.allocVariable(fakeArea(0));
    CLayoutProgram p;
    // The program grows to 2 + 10 x 3 = 32 entries, well above the 12 that the test before this
    // one keeps inside the record.
    solver.addConst(p, 1.0);
    for (int i = 0; i < 10; ++i)
    {
        solver.addConst(p, 1.0);
        p.add(kTokAdd);
    }
    solver.setExpression(x, p);
    EXPECT_EQ(solver.value(x), 11.0);
    EXPECT_TRUE(solver.record(x).program.isOnHeap());
    solver.freeVariable(x);
    // The record can still be looked at after it is freed, since its page stays; only the
    // program's heap block is gone.
    EXPECT_FALSE(solver.record(x).program.isOnHeap());
}

TEST(LayoutSolver, QueuesKeepOneEntryPerAreaInInsertionOrder)
{
    Owners owners;
    CLayoutSolver solver;
    EXPECT_EQ(solver.layoutQueue(), nullptr);
    solver.queueLayout(fakeArea(1));
    solver.queueLayout(fakeArea(0));
    // The area is already waiting, so it keeps its first place and gets no second entry.
    solver.queueLayout(fakeArea(1));
    solver.queueRedraw(fakeArea(1));
    solver.queueMeasure(fakeArea(1));
    solver.queueAreaUpdate(fakeArea(1));
    EXPECT_EQ(queued(solver.layoutQueue()), (std::vector<CViewArea*>{fakeArea(1), fakeArea(0)}));
    // One call takes the area out of all four queues. The queue objects remain, which is why the
    // checks below expect a count of 0 and not a null pointer.
    solver.dequeueArea(fakeArea(1));
    EXPECT_EQ(queued(solver.layoutQueue()), (std::vector<CViewArea*>{fakeArea(0)}));
    EXPECT_EQ(solver.redrawQueue()->count(), 0);
    EXPECT_EQ(solver.measureQueue()->count(), 0);
    EXPECT_EQ(solver.areaUpdateQueue()->count(), 0);
    // The batch now belongs to the test, which frees it at the end; the solver starts a new queue
    // at the next call.
    CLayoutSolver::CAreaQueue* taken = solver.takeLayoutQueue();
    EXPECT_EQ(solver.layoutQueue(), nullptr);
    // An area of the taken batch joins the next one again, once.
    solver.queueLayout(fakeArea(2));
    solver.queueLayout(fakeArea(0));
    solver.queueLayout(fakeArea(0));
    EXPECT_EQ(queued(solver.layoutQueue()), (std::vector<CViewArea*>{fakeArea(2), fakeArea(0)}));
    EXPECT_EQ(queued(taken), (std::vector<CViewArea*>{fakeArea(0)}));
    // A dequeued area can be queued again.
    solver.queueRedraw(fakeArea(1));
    EXPECT_EQ(queued(solver.redrawQueue()), (std::vector<CViewArea*>{fakeArea(1)}));
    CLayoutSolver::freeQueue(taken);
}

// Counts the solver's calls.
struct CountingWaker final : CLayoutWaker
{
    // Called from inside the solver's queuing methods and not allowed to throw, so it does nothing
    // but count.
    void onLayoutQueued() noexcept override { ++calls; }
    int calls = 0;
};

TEST(LayoutSolver, EachQueuingCallsTheLinkedWakerOnly)
{
    Owners owners;
    CLayoutSolver solver;
    CountingWaker first, second;
    first.attach(&solver);
    solver.queueLayout(fakeArea(0));
    solver.queueMeasure(fakeArea(0));
    solver.queueRedraw(fakeArea(0));
    solver.queueAreaUpdate(fakeArea(0));
    // One call for each of the four queues, although it is the same area each time.
    EXPECT_EQ(first.calls, 4);
    // A second waker takes the solver over: the first is unlinked.
    second.attach(&solver);
    EXPECT_EQ(first.solver(), nullptr);
    EXPECT_EQ(solver.waker(), &second);
    solver.queueLayout(fakeArea(1));
    EXPECT_EQ(first.calls, 4);
    EXPECT_EQ(second.calls, 1);
    second.detach();
    EXPECT_EQ(solver.waker(), nullptr);
    // Queuing works without a waker; the detached one must not hear of it.
    solver.queueLayout(fakeArea(2));
    EXPECT_EQ(second.calls, 1);
}

// Whichever of the two goes first, the other is left unlinked (the address
// sanitizer sees any call into the one that went).
TEST(LayoutSolver, AWakerAndItsSolverGoInEitherOrder)
{
    Owners owners;
    {
        auto solver = std::make_unique<CLayoutSolver>();
        auto waker = std::make_unique<CountingWaker>();
        waker->attach(solver.get());
        // The waker unlinks itself as it goes, so the queuing below has nobody left to call.
        waker.reset();
        EXPECT_EQ(solver->waker(), nullptr);
        solver->queueLayout(fakeArea(0));
    }
    {
        auto solver = std::make_unique<CLayoutSolver>();
        CountingWaker waker;
        waker.attach(solver.get());
        solver.reset();
        EXPECT_EQ(waker.solver(), nullptr);
        // Linking elsewhere afterwards leaves nothing behind of the old solver.
        CLayoutSolver other;
        waker.attach(&other);
        other.queueRedraw(fakeArea(1));
        EXPECT_EQ(waker.calls, 1);
    }
}

TEST(LayoutSolver, NonFiniteValueIsRefused)
{
    Owners owners;
    CLayoutSolver solver;
    const uint32_t a = solver.allocVariable(fakeArea(0));
    solver.setValue(a, 3.0);
    // The same rule the program table shows for computed results also holds for values set
    // directly: the call is ignored and the last finite value stays.
    solver.setValue(a, kNaN);
    EXPECT_EQ(solver.value(a), 3.0);
    solver.setValue(a, kInf);
    EXPECT_EQ(solver.value(a), 3.0);
}

} // namespace
