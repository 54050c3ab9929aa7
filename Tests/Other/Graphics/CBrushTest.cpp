/*
 * Checks the anti-aliased disc masks of CBrush. init fills one mask for each sub-pixel position,
 * 16 by 16 of them at 4 bits, and mask(sx, sy) picks the one whose disc centre lies width/2 +
 * sx/16 and width/2 + sy/16 from the cell's corner. The tests compare masks with fixed values,
 * computed areas, cairo and renderDisc, then cover sharing through the cache and the stream form,
 * which a brush can use without copying.
 */
#include "Other/Graphics/CBrush.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "StreamTestUtil.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using zun::CBrush;
using zun::CBrushCache;

namespace
{

std::vector<int> maskOf(const CBrush& b, uint32_t sx, uint32_t sy)
{
    std::vector<int> out;
    const uint8_t* m = b.mask(sx, sy);
    for (uint32_t r = 0; r < b.cell; ++r)
        for (uint32_t c = 0; c < b.cell; ++c)
            out.push_back(m[r * b.maskRowWidth() + c]);
    return out;
}

TEST(BrushTest, KnownMasks)
{
    CBrush one;
    one.init(4, 1.0);
    EXPECT_EQ(one.cell, 2u);
    EXPECT_EQ(one.offset, 0.0);
    EXPECT_EQ(maskOf(one, 0, 0), (std::vector<int>{201, 0, 0, 0}));
    CBrush two;
    two.init(4, 2.0);
    EXPECT_EQ(two.cell, 3u);
    EXPECT_EQ(two.offset, 0.5);
    EXPECT_EQ(maskOf(two, 0, 0), (std::vector<int>{200, 200, 0, 200, 200, 0, 0, 0, 0}));
    // At position 8,8 the centre is 1.5,1.5 and the radius 1, so the middle pixel is fully
    // covered. The nine values add up to 801, which is the disc's area, pi, times 255.
    EXPECT_EQ(maskOf(two, 8, 8), (std::vector<int>{20, 117, 20, 116, 255, 116, 20, 117, 20}));
}

struct CellCase
{
    double width;
    uint32_t cell;
    double offset;
};

class BrushCells : public ::testing::TestWithParam<CellCase>
{
};

TEST_P(BrushCells, CellAndRadiusStopGrowingAtSixteen)
{
    CBrush b;
    b.init(2, GetParam().width);
    EXPECT_EQ(b.cell, GetParam().cell);
    EXPECT_EQ(b.offset, GetParam().offset);
}

// The cell is the width rounded up plus one and the offset is (width - 1) / 2, with the width held
// at 15 for both: 3.0 gives 4 and 1.0, while 15.5 and 40.0 give the same as 15.0. Below a width of
// 1 the offset turns negative.
const CellCase kCells[] = {{15.0, 16, 7.0}, {15.5, 16, 7.0}, {40.0, 16, 7.0}, {3.0, 4, 1.0}, {0.5, 2, -0.25}};
INSTANTIATE_TEST_SUITE_P(Table, BrushCells, ::testing::ValuesIn(kCells));

// Exact coverage of a pixel by a disc, integrated over 2000 sub-rows.
double exactCoverage(int px, int py, double cx, double cy, double r)
{
    double area = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const double dy = py + (i + 0.5) / 2000 - cy;
        if (dy * dy >= r * r)
            continue;
        // At this height the disc spans cx - h to cx + h. Its overlap with the pixel's span, px to
        // px + 1, is the covered part, and the outer max turns a miss into zero.
        const double h = std::sqrt(r * r - dy * dy);
        area += std::max(0.0, std::min(px + 1 - cx, h) - std::max(px - cx, -h)) / 2000;
    }
    return area * 255;
}

// The mask coverage against the exact coverage and against cairo's
// anti-aliased fill of the same disc (cairo estimates coverage on its own
// sample grid, which on discs of a few pixels is itself several steps off the
// exact coverage, so it is only a looser check).
TEST(BrushTest, MasksAgreeWithCairoDiscs)
{
    for (double width : {1.5, 3.0, 6.25, 11.0})
    {
        CBrush b;
        b.init(4, width);
        const double r = width / 2;
        for (uint32_t s : {0u, 5u, 15u})
        {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, int(b.cell), int(b.cell));
            cairo_t* cr = cairo_create(surface);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
            // The cell's extra row and column make room for the shift: width 3 at position 15 ends
            // at 3.94 in a cell of 4. Using 15 - s for the vertical position makes swapped axes
            // show up.
            cairo_arc(cr, r + s / 16.0, r + (15 - s) / 16.0, r, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_surface_flush(surface);
            const uint8_t* px = cairo_image_surface_get_data(surface);
            // Cairo may pad its rows, so its row step can differ from the mask's.
            const int stride = cairo_image_surface_get_stride(surface);
            const uint8_t* m = b.mask(s, 15 - s);
            int worstCairo = 0;
            double sumCairo = 0, worstExact = 0;
            for (uint32_t y = 0; y < b.cell; ++y)
                for (uint32_t x = 0; x < b.cell; ++x)
                {
                    const int ours = m[y * b.maskRowWidth() + x];
                    const int d = std::abs(int(px[y * stride + x]) - ours);
                    worstCairo = std::max(worstCairo, d);
                    sumCairo += d;
                    const double exact = exactCoverage(int(x), int(y), r + s / 16.0, r + (15 - s) / 16.0, r);
                    worstExact = std::max(worstExact, std::fabs(exact - ours));
                }
            EXPECT_LE(worstExact, 4.0) << width << " " << s;
            EXPECT_LE(worstCairo, 12) << width << " " << s;
            EXPECT_LE(sumCairo / (b.cell * b.cell), 5.0) << width << " " << s;
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    }
}

TEST(BrushTest, RenderDiscUsesTheMaskMethod)
{
    CBrush b;
    b.init(4, 4.0);
    // Rows of 7 bytes for a disc cell of 5 keep the row step apart from the cell size. The
    // centre's 3/16 and 9/16 correspond to mask 3,9.
    uint8_t grid[5 * 7] = {};
    zun::renderDisc(5, grid, 7, 4.0, 2.0 + 3 / 16.0, 2.0 + 9 / 16.0);
    const uint8_t* m = b.mask(3, 9);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(grid[y * 7 + x], m[y * b.maskRowWidth() + x]) << x << "," << y;
}

TEST(BrushCacheTest, OneBrushPerExactWidthAcrossThreads)
{
    const CBrush* got[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes just its own slot, and the slots are read after the joins, so the array
    // needs no lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { got[t] = &CBrushCache::getBrush(3.0); });
    for (auto& th : threads)
        th.join();
    for (const CBrush* b : got)
        EXPECT_EQ(b, got[0]);
    EXPECT_NE(&CBrushCache::getBrush(3.0000001), got[0]);
    EXPECT_EQ(got[0]->bits, 4u);
}

TEST(BrushTest, StreamRoundTripCopiedAndInPlace)
{
    CBrush b;
    b.init(4, 5.5);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(b.write(out), nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    // Width 5.5 gives a cell of 7, so 256 masks of 49 bytes follow a 28-byte header: 12572 bytes
    // in all.
    ASSERT_EQ(bytes.size(), int(28 + 16 * 16 * 7 * 7));

    zuntest::CSequentialSource sequential(zuntest::Bytes(bytes.data(), bytes.data() + bytes.size()));
    CBrush copied;
    ASSERT_EQ(copied.read(sequential), nullptr);
    // Read from this stream, the brush points into bytes instead of copying, so bytes must outlive
    // inPlace.
    zun::CMemoryReaderStatic memory(bytes.data(), bytes.size());
    CBrush inPlace;
    ASSERT_EQ(inPlace.read(memory), nullptr);
    EXPECT_EQ(inPlace.masks(), bytes.data() + 28);
    for (const CBrush* r : {&copied, &inPlace})
    {
        EXPECT_EQ(r->offset, b.offset);
        EXPECT_EQ(r->width, b.width);
        EXPECT_EQ(r->cell, b.cell);
        EXPECT_EQ(r->bits, b.bits);
        EXPECT_EQ(std::memcmp(r->masks(), b.masks(), 16 * 16 * 49), 0);
    }
    // A brush read in place writes the masks it uses.
    zun::CWriteSeqBuffer again;
    ASSERT_EQ(inPlace.write(again), nullptr);
    EXPECT_EQ(again.getSize(), bytes.size());
}

TEST(BrushTest, ShortOrInconsistentStreamsAreRefused)
{
    CBrush b;
    b.init(4, 2.0);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(b.write(out), nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    // 20 bytes end inside the 28-byte header.
    zun::CMemoryReaderStatic cut(bytes.data(), 20);
    CBrush r;
    EXPECT_TRUE(zuntest::takeError(r.read(cut)).failed);
    bytes.data()[16] = 17; // a cell wider than any mask
    zun::CMemoryReaderStatic wide(bytes.data(), bytes.size());
    const auto error = zuntest::takeError(r.read(wide));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Invalid brush"), std::string::npos) << error.message;
    // A refused brush is left with cell 0, so loops over its cell do nothing.
    EXPECT_EQ(r.cell, 0u);
}

} // namespace
