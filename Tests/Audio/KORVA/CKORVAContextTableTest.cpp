/*
 * Exercises a context table that makes buffer pools and a filter workspace on request, and runs
 * kernels over reference-counted blocks. Pools, workspace and frames are kept for reuse, so the
 * tests compare pointers and counts across repeated calls. A biquad runs in two stages: a
 * parameter kernel writes the state from five coefficients, then a signal kernel filters with that
 * state. The last test covers the rounding of ramp lengths.
 */
#include "KORVATestUtil.h"

#include "AllocationProbe.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

using namespace zun;
using zuntest::KORVAFixture;

namespace
{

using KORVAContextTest = KORVAFixture;

TEST_F(KORVAContextTest, PoolsAreMadeOnFirstRequestWithNullSlotsBefore)
{
    CAudioBufferPool* pool = context.getPool(3);
    ASSERT_NE(pool, nullptr);
    // Index 3 grows the slot array to 3 + 1 = 4, so code that walks the slots must expect null
    // ones.
    EXPECT_EQ(context.poolSlotCount(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(context.poolSlot(i), nullptr);
    for (void* head : pool->heads)
        EXPECT_EQ(head, nullptr);
    EXPECT_EQ(context.getPool(3), pool);
    EXPECT_EQ(context.poolSlotCount(), 4);
}

TEST_F(KORVAContextTest, FilterWorkspaceIsOneObjectUnderItsKey)
{
    CKORVAFilterWorkspace* w = context.getFilterWorkspace();
    EXPECT_EQ(context.getFilterWorkspace(), w);
    EXPECT_EQ(context.workspaceCount(), 1);
    EXPECT_TRUE(context.hasWorkspace(CKORVAContextTable::kFilterWorkspaceKey));
    EXPECT_EQ(w->owner(), &context);
}

TEST_F(KORVAContextTest, KernelSetIsFilledOnceAndSharedAfterwards)
{
    CKORVAFilterWorkspace* w = context.getFilterWorkspace();
    CKORVAKernelSet* fresh = w->findOrAddKernelSet(11);
    EXPECT_EQ(fresh->init, nullptr);
    EXPECT_EQ(fresh->stateSize, 0u);
    const CKORVAKernelSet first{&g_korvaOstrelBiqI, &g_korvaOstrelBiqU, &g_korvaOstrelBiqCommon, 224};
    const CKORVAKernelSet second{&g_korvaFltBiqI, &g_korvaFltBiqU, &g_korvaFltBiqCommon, 224};
    w = context.getFilterWorkspace();
    // A separate table starts without key 11, which the lookup above has already added to the
    // fixture's.
    CKORVAContextTable other;
    CKORVAKernelSet* a = other.getFilterWorkspace()->kernelSet(11, first);
    CKORVAKernelSet* b = other.getFilterWorkspace()->kernelSet(11, second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->process, &g_korvaOstrelBiqCommon); // whichever came first
    EXPECT_EQ(other.getFilterWorkspace()->kernelSetCount(), 1);
    EXPECT_STREQ(b->process->name, "KORVA_fltbiqcommon");
}

TEST_F(KORVAContextTest, RunsKeepReferenceCountsAndRecycleOneFrame)
{
    double* state = block(28);
    // The order is b0, b1, b2, a1, a2, with a0 normalised to 1.
    double* params = block(5, {1, 0, 0, 0, 0});
    double* in = block(4, {1, 2, 3, 4});
    double* out = block(4);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, params, 48000);
    context.runSignalKernel(&g_korvaFltBiqCommon, 4, out, state, in);
    for (const double* b : {state, params, in, out})
        EXPECT_EQ(CAudioBufferPool::refCount(b), 1u);
    // Two runs leave one free frame, so the second took the frame the first gave back.
    EXPECT_EQ(context.freeFrameCount(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]); // b0 = 1: the input unchanged
}

TEST_F(KORVAContextTest, SteadyRunsDoNotAllocate)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    double* state = block(28);
    double* params = block(5, {0.5, 0.1, 0.2, -0.3, 0.1});
    double* in = block(512);
    double* out = block(512);
    context.runParamKernel(&g_korvaFltBiqI, 5, state, params, 48000);
    context.runSignalKernel(&g_korvaFltBiqCommon, 512, out, state, in); // warm-up: the frame exists now
    zuntest::CAllocationProbe probe;
    context.runParamKernel(&g_korvaFltBiqU, 5, state, params, 48000);
    // The update starts a ramp of 0.025 * 48000 = 1200 samples; 8 * 512 = 4096 samples cover it
    // and the steady path after it.
    for (int i = 0; i < 8; ++i)
        context.runSignalKernel(&g_korvaFltBiqCommon, 512, out, state, in);
    EXPECT_EQ(probe.largestAllocation(), 0u);
}

TEST(KORVAContextClearTest, UnusedContextClearsAndFreesWithBlocks)
{
    auto* context = new CKORVAContextTable;
    context->clear();
    EXPECT_EQ(context->poolSlotCount(), 0);
    void* b = CAudioBufferPool::acquire(context->getPool(2), 70000);
    CAudioBufferPool::release(b); // on the large list now: clear frees it
    (void)context->getFilterWorkspace()->findOrAddKernelSet(3);
    context->clear();
    EXPECT_EQ(context->workspaceCount(), 0);
    EXPECT_EQ(context->poolSlotCount(), 0);
    delete context;
}

TEST(KORVARampLengthTest, RoundsHalvesAwayFromZero)
{
    // 0.025 * 44100 = 1102.5 goes up to 1103.
    EXPECT_EQ(korvaRampLength(0.025, 44100), 1103);
    EXPECT_EQ(korvaRampLength(0.015, 44100), 662);
    EXPECT_EQ(korvaRampLength(0.025, 48000), 1200);
    EXPECT_EQ(korvaRampLength(0.015, 48000), 720);
    EXPECT_EQ(korvaRampLength(1.0, 2.5), 3);
    // -2.5 tells the rounding modes apart: floor(x + 0.5) would give -2.
    EXPECT_EQ(korvaRampLength(-1.0, 2.5), -3);
}

} // namespace
