// The window shared data's image draws: pooled records, the per-scale cache of
// resampled layers and the prepare pass, serial and with worker threads.
#include "SharedDataTestSupport.h"

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

// A raw 32-bit layer of w x h pixels made for scale 1 (a gradient with alpha).
struct RawLayer
{
    // The layer's extData points into this object's own pixels, so a copied RawLayer would have a
    // layer that refers to the original's buffer. Tests therefore keep each one in place, as a
    // local or behind a unique_ptr.
    RawLayer(int32_t w, int32_t h, int32_t offsetX = 0, int32_t offsetY = 0)
        : pixels(size_t(w) * size_t(h) * 4)
    {
        // i / 4 is the pixel's index, so one channel steps by 4 x 37 + 1 = 149 from pixel to
        // pixel. That is odd, so a channel's value comes back only after 256 pixels: bytes 0 to 4
        // are 0, 37, 74, 111, 149.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 37 + i / 4) & 255);
        layer.init(0, w, h, offsetX, offsetY, 0, 0, 0, 4, -1, pixels.data(), 32, 1.0, 0.0);
        layer.extData = pixels.data();
        layer.extSize = int32_t(pixels.size());
    }
    // Declared before the layer, so the buffer is built first and outlives it on destruction.
    std::vector<uint8_t> pixels;
    CImageLayer layer;
};

// The second record is the reference: tests fill it by calling set() directly on the layer or on
// its scaled copy. EXPECT rather than ASSERT lets one run report every field that differs.
void expectSameRecord(const CLayerDraw& a, const CLayerDraw& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.offsetX, b.offsetX);
    EXPECT_EQ(a.offsetY, b.offsetY);
    EXPECT_EQ(a.ramp, b.ramp);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.pixelKind, b.pixelKind);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.translucent, b.translucent);
}

class PrepareTest : public SharedDataTest
{
protected:
    PrepareTest() { colour.setLinear(200, 100, 50); }
    CColor colour;
};

// The encoded layer is asked for at scale 1.5, yet no scale entry appears and the record is
// complete without a prepare pass. The final opacity check keeps two blank records from passing as
// equal.
TEST_F(PrepareTest, AScaleIndependentLayerIsDrawnAtOnceAndNeverCached)
{
    Editor e;
    std::vector<uint8_t> alpha(64, 255);
    CImageLayer encoded;
    encoded.init(0, 8, 8, 0, 0, 0, 0, 0, 1, -1, alpha.data(), 8, 1.0, 0.0);
    encoded.encodePixels(alpha.data(), 8);
    ASSERT_TRUE(encoded.isEncoded);
    CLayerDraw* r = e.shared->takeBlitRecord();
    e.shared->prepareImageBlit(*r, encoded, colour, false, 0.5, 1.5);
    EXPECT_EQ(e.shared->scaleEntryCount(), 0);
    CLayerDraw direct;
    direct.set(encoded, colour, false, 0.5);
    expectSameRecord(*r, direct);
    EXPECT_GT(r->opacity, 0);
}

TEST_F(PrepareTest, TwoDrawsOfOneLayerResampleOnceAndCountTwice)
{
    Editor e;
    RawLayer raw(100, 50);
    CLayerDraw* a = e.shared->takeBlitRecord();
    CLayerDraw* b = e.shared->takeBlitRecord();
    e.shared->prepareImageBlit(*a, raw.layer, colour, false, 1.0, 1.5);
    e.shared->prepareImageBlit(*b, raw.layer, colour, true, 0.25, 1.5);
    ASSERT_EQ(e.shared->scaleEntryCount(), 1);
    // Pending counts layers, not draws: the second draw adds its cost but no second layer to
    // resample.
    EXPECT_EQ(e.shared->scaleEntryPendingCount(0), 1);
    // r = 1.5: W = ceil(trunc(128 x 150) / 128) = 150, H = 75; resampling
    // max(5000, 11250) x 4 bytes. Twice.
    EXPECT_EQ(e.shared->scaleEntryPixelCost(0), 2 * 11250);
    EXPECT_EQ(e.shared->scaleEntryResampleCost(0), 2 * 11250 * 4);
    EXPECT_EQ(e.shared->usedBlitCount(), 2);
    e.shared->runPreparePass(4);
    // Both records share one copy. The count is read before getScaled() below, so a copy made by
    // that call could not hide a missing one.
    EXPECT_EQ(raw.layer.copyCount(), 1);
    EXPECT_EQ(e.shared->scaleEntryReadyCount(0), 1);
    EXPECT_EQ(e.shared->scaleEntryPendingCount(0), 0);
    EXPECT_EQ(e.shared->scaleEntryPixelCost(0), 0);
    CImageLayer* copy = raw.layer.getScaled(1.5);
    CLayerDraw directA, directB;
    directA.set(*copy, colour, false, 1.0);
    directB.set(*copy, colour, true, 0.25);
    expectSameRecord(*a, directA);
    expectSameRecord(*b, directB);
    EXPECT_EQ(a->width, 150u);
    // Recycled as a whole; the next frame is served from the cache at once.
    EXPECT_EQ(e.shared->usedBlitCount(), 0);
    CLayerDraw* c = e.shared->takeBlitRecord();
    // Either record may come back first; what matters is that no third one is made, which the
    // record count at the end confirms.
    EXPECT_TRUE(c == a || c == b);
    e.shared->prepareImageBlit(*c, raw.layer, colour, false, 1.0, 1.5);
    EXPECT_EQ(e.shared->scaleEntryPendingCount(0), 0);
    expectSameRecord(*c, directA);
    EXPECT_EQ(e.shared->blitRecordCount(), 2);
}

TEST_F(PrepareTest, AtItsOwnScaleALayerCostsItsPixels)
{
    Editor e;
    RawLayer raw(30, 20);
    CLayerDraw* r = e.shared->takeBlitRecord();
    e.shared->prepareImageBlit(*r, raw.layer, colour, false, 1.0, 1.0);
    // 30 x 20 = 600 output pixels. The scale asked for equals the one the layer was made for, so
    // the resampling cost is zero.
    EXPECT_EQ(e.shared->scaleEntryPixelCost(0), 600);
    EXPECT_EQ(e.shared->scaleEntryResampleCost(0), 0);
    e.shared->runPreparePass(0);
    CLayerDraw direct;
    direct.set(*raw.layer.getScaled(1.0), colour, false, 1.0);
    expectSameRecord(*r, direct);
}

TEST_F(PrepareTest, ScalesAreComparedExactly)
{
    Editor e;
    RawLayer raw(20, 20);
    for (double s : {1.5, 1.5000001, 1.5})
        e.shared->prepareImageBlit(*e.shared->takeBlitRecord(), raw.layer, colour, false, 1.0, s);
    // Three draws make two entries: the third matches the first exactly and joins it, while
    // 1.5000001 gets its own entry however close it is.
    ASSERT_EQ(e.shared->scaleEntryCount(), 2);
    EXPECT_EQ(e.shared->scaleEntryScale(0), 1.5);
    EXPECT_EQ(e.shared->scaleEntryScale(1), 1.5000001);
    e.shared->runPreparePass(0);
    EXPECT_EQ(raw.layer.copyCount(), 2);
    EXPECT_EQ(e.shared->scaleEntryReadyCount(0), 1);
    EXPECT_EQ(e.shared->scaleEntryReadyCount(1), 1);
}

// One row of input and result. The result counts extra workers only, not the calling thread, which
// takes part as well.
struct WorkersCase
{
    int64_t pixelCost, resampleCost;
    int maxThreads, layers;
    int workers;
};

class PrepareWorkersTest : public testing::TestWithParam<WorkersCase>
{
};

// By the table's figures the estimate is (35 x pixels + 14 x resampling units) x 1.25e-6, rounded.
// It is then capped by the thread limit and by one less than the number of pending layers, since
// the caller takes a share: 44 becomes 9 with 10 layers.
TEST_P(PrepareWorkersTest, EstimatesAndCaps)
{
    const WorkersCase& c = GetParam();
    EXPECT_EQ(CWindowSharedData::preparePassWorkers(c.pixelCost, c.resampleCost, c.maxThreads, c.layers),
              c.workers);
}

const WorkersCase kWorkers[] = {
    // 35,000,000 x 1.25e-6 = 43.75: 44, then the caps.
    {1000000, 0, 64, 100, 44},
    {1000000, 0, 7, 100, 7},
    {1000000, 0, 64, 10, 9},
    // One pending layer: the caller alone, whatever the cost.
    {1000000, 0, 64, 1, 0},
    // Around half a thread (11,428.57 pixel units), rounded to the nearest.
    {11428, 0, 8, 8, 0},
    {11429, 0, 8, 8, 1},
    // Resampling weighs 14 per unit: 100,000 units give 1.75.
    {0, 100000, 8, 8, 2},
    {0, 0, 8, 8, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrepareWorkersTest, testing::ValuesIn(kWorkers));

TEST_F(PrepareTest, OnePendingLayerUsesNoWorker)
{
    Editor e;
    RawLayer raw(600, 600);
    CLayerDraw* r = e.shared->takeBlitRecord();
    e.shared->prepareImageBlit(*r, raw.layer, colour, false, 1.0, 2.0);
    // 1200 x 1200 output pixels would call for about 63 workers by cost alone; the single pending
    // layer brings that down to none.
    e.shared->runPreparePass(8);
    EXPECT_EQ(e.shared->lastPassJobs(), 0);
    EXPECT_EQ(r->width, 1200u);
}

// Many large layers with a forced budget: the jobs and the caller share the
// queue; every record equals the direct result. Run under ThreadSanitizer too.
TEST_F(PrepareTest, WorkerThreadsCompleteEveryRecord)
{
    Editor e;
    std::vector<std::unique_ptr<RawLayer>> layers;
    std::vector<CLayerDraw*> records;
    for (int i = 0; i < 12; ++i)
    {
        // The pass works on the layers after this loop has ended, so their addresses must stay
        // fixed while the vector grows; hence the unique_ptr.
        layers.push_back(std::make_unique<RawLayer>(120 + i, 90, i % 3, 0));
        for (int k = 0; k < 2; ++k)
        {
            records.push_back(e.shared->takeBlitRecord());
            e.shared->prepareImageBlit(*records.back(), layers.back()->layer, colour, k == 1, 1.0 - 0.2 * k,
                                       1.5);
        }
    }
    // 12 layers, 24 draws of about 20,000 output pixels: far above one thread's share.
    ASSERT_GT(CWindowSharedData::preparePassWorkers(e.shared->scaleEntryPixelCost(0),
                                                    e.shared->scaleEntryResampleCost(0), 3, 12),
              2);
    e.shared->runPreparePass(3);
    // The limit of 3 decides here, as 12 layers would allow up to 11 workers.
    EXPECT_EQ(e.shared->lastPassJobs(), 3);
    for (size_t i = 0; i < records.size(); ++i)
    {
        CImageLayer& source = layers[i / 2]->layer;
        EXPECT_EQ(source.copyCount(), 1);
        CLayerDraw direct;
        // Records were pushed in pairs per layer, so i / 2 finds the layer and i % 2 repeats k
        // from the loop above: the odd record has the flag set and opacity 0.8.
        direct.set(*source.getScaled(1.5), colour, i % 2 == 1, 1.0 - 0.2 * double(i % 2));
        expectSameRecord(*records[i], direct);
    }
    EXPECT_EQ(e.shared->scaleEntryReadyCount(0), 12);
}

TEST_F(PrepareTest, ThePoolGrowsOneRecordAtATimeAcrossPages)
{
    Editor e;
    std::vector<CLayerDraw*> taken;
    // One more than a page holds, so that the last record has to come from a second page.
    for (int i = 0; i < CWindowSharedData::kBlitPageSize + 1; ++i)
        taken.push_back(e.shared->takeBlitRecord());
    EXPECT_EQ(e.shared->blitRecordCount(), CWindowSharedData::kBlitPageSize + 1);
    // Distinct records.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
    // Nothing was prepared, yet the pass still returns all taken records to the pool. The ten
    // taken afterwards are reused ones, so the total stays the same.
    e.shared->runPreparePass(0);
    EXPECT_EQ(e.shared->usedBlitCount(), 0);
    for (int i = 0; i < 10; ++i)
        (void)e.shared->takeBlitRecord();
    EXPECT_EQ(e.shared->blitRecordCount(), CWindowSharedData::kBlitPageSize + 1);
}

} // namespace
