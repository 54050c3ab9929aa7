#include "Other/Graphics/CCoverageBuffer.h"

#include "Core/Tools/Numbers.h"

#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"
#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using zun::CBrush;
using zun::CBrushCache;
using zun::CCoverageBuffer;
using zun::CCurveDraw;
using zun::CLinearBitmap;
using zun::CRectI;
using namespace gfxtest;

namespace
{

int maxMaskValue(const CBrush& b)
{
    int m = 0;
    const uint32_t bytes = b.maskRowWidth() * b.maskRowWidth();
    for (uint32_t i = 0; i < bytes; ++i)
        m = std::max(m, int(b.masks()[i]));
    return m;
}

TEST(ClipSegmentTest, KeepsShortensAndRejects)
{
    double x1 = -5, y1 = 5, x2 = 15, y2 = 5;
    EXPECT_EQ(zun::clipSegment(0, 0, 10, 10, x1, y1, x2, y2), 0);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(x2, 10);
    x1 = -5, y1 = -5, x2 = 15, y2 = 15;
    EXPECT_EQ(zun::clipSegment(0, 0, 10, 10, x1, y1, x2, y2), 0);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(y1, 0);
    EXPECT_DOUBLE_EQ(x2, 10);
    EXPECT_DOUBLE_EQ(y2, 10);
    x1 = 11, y1 = 0, x2 = 20, y2 = 9;
    EXPECT_NE(zun::clipSegment(0, 0, 10, 10, x1, y1, x2, y2), 0);
    EXPECT_EQ(x1, 11);                // left as it was
    x1 = -1, y1 = 8, x2 = 3, y2 = 12; // cut on the left and at the bottom
    ASSERT_EQ(zun::clipSegment(0, 0, 10, 10, x1, y1, x2, y2), 0);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(y1, 9);
    EXPECT_DOUBLE_EQ(x2, 1);
    EXPECT_DOUBLE_EQ(y2, 10);
}

TEST(CoverageBufferTest, HorizontalLineHasFullMiddleRowAndNoExcess)
{
    const CBrush& brush = CBrushCache::getBrush(2.0);
    CCoverageBuffer buffer;
    buffer.init(40, 20);
    const double points[] = {10, 10, 30, 10};
    buffer.stroke(points, 2, brush, 0, 0);
    for (int x = 11; x < 30; ++x)
        EXPECT_EQ(buffer.coverageAt(x, 10), 255) << x;
    const int top = maxMaskValue(brush);
    int partial = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            EXPECT_LE(buffer.coverageAt(x, y), top);
            if (y == 9 || y == 11)
                partial += buffer.coverageAt(x, y) > 0 && buffer.coverageAt(x, y) < 255;
            if (y < 9 || y > 11)
            {
                EXPECT_EQ(buffer.coverageAt(x, y), 0) << x << "," << y;
            }
        }
    EXPECT_GT(partial, 30);
}

TEST(CoverageBufferTest, ZeroLengthSegmentIsOneDot)
{
    const CBrush& brush = CBrushCache::getBrush(4.0);
    CCoverageBuffer buffer;
    buffer.init(20, 20);
    const double points[] = {7, 8, 7, 8};
    buffer.stroke(points, 2, brush, 0, 0);
    // The dot is the mask at sub-pixel (0, 0), its corner at the point less the offset.
    const int corner = int(std::floor(7 - brush.offset));
    const int cornerY = int(std::floor(8 - brush.offset));
    const uint8_t* mask = brush.mask(8, 8); // offset 1.5 puts the corner half a pixel in
    for (int y = 0; y < int(brush.cell); ++y)
        for (int x = 0; x < int(brush.cell); ++x)
            EXPECT_EQ(buffer.coverageAt(corner + x, cornerY + y), mask[y * brush.maskRowWidth() + x]);
}

// Stamp runs at random places, each stroke after the last, against a plain grid
// that takes every stamp's mask by maximum: brushes whose cells take the padded
// 8-byte merge and wider ones, runs that meet earlier ones from every side, runs
// that reach the buffer's margins, and strokes that start over on fewer rows.
TEST(CoverageBufferTest, StampRunsEqualAMaximumOfEveryStampedMask)
{
    constexpr int kW = 61, kH = 47, kCols = kW + 32, kRows = kH + 32;
    std::mt19937 random(20261218);
    int checked = 0;
    for (const double width : {0.4, 1.5, 2.625, 4.0, 6.9, 9.0, 14.0})
    {
        SCOPED_TRACE(width);
        const CBrush& brush = CBrushCache::getBrush(width);
        const int cell = int(brush.cell);
        CCoverageBuffer buffer;
        buffer.init(kW, kH);
        const int shift = CCoverageBuffer::kFractionBits - int(brush.bits);
        const int sub = (1 << brush.bits) - 1;
        for (int stroke = 0; stroke < 6; ++stroke)
        {
            const double none[] = {0, 0};
            buffer.stroke(none, 1, brush, 0, 0); // starts over, draws nothing
            std::vector<int> grid(size_t(kCols) * kRows, 0);
            const int runs = 1 + int(random() % 12);
            // Later strokes keep to fewer rows, so that rows an earlier one used
            // must read as empty.
            const int rowLimit = kRows - cell - stroke * 6;
            for (int k = 0; k < runs; ++k)
            {
                const int unit = 1 << CCoverageBuffer::kFractionBits;
                const int n = 1 + int(random() % 40);
                const int dx = int(random() % unit) - unit / 2, dy = int(random() % unit) - unit / 2;
                // Every stamp of the run keeps its cell inside the grid.
                const int lowX = std::max(0, -dx * (n - 1)),
                          highX = (kCols - cell) * unit - std::max(0, dx * (n - 1));
                const int lowY = std::max(0, -dy * (n - 1)),
                          highY = rowLimit * unit - std::max(0, dy * (n - 1));
                if (highX <= lowX || highY <= lowY)
                    continue;
                const int x = lowX + int(random() % uint32_t(highX - lowX));
                const int y = lowY + int(random() % uint32_t(highY - lowY));
                buffer.stampRun(x, y, dx, dy, n);
                for (int i = 0; i < n; ++i)
                {
                    const int X = (x + i * dx) >> shift, Y = (y + i * dy) >> shift;
                    const uint8_t* mask = brush.mask(uint32_t(X & sub), uint32_t(Y & sub));
                    for (int r = 0; r < cell; ++r)
                        for (int c = 0; c < cell; ++c)
                        {
                            int& g =
                                grid[size_t((Y >> brush.bits) + r) * kCols + size_t((X >> brush.bits) + c)];
                            g = std::max(g, int(mask[size_t(r) * brush.maskRowWidth() + size_t(c)]));
                        }
                }
            }
            int wrong = 0;
            for (int row = 0; row < kRows; ++row)
                for (int col = 0; col < kCols; ++col)
                    wrong +=
                        buffer.coverageAt(col - CCoverageBuffer::kMargin, row - CCoverageBuffer::kMargin) !=
                        grid[size_t(row) * kCols + size_t(col)];
            EXPECT_EQ(wrong, 0) << "stroke " << stroke;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 7 * 6);
}

// Each segment of a stroke gets floor(length x 3.7 / width) stamps (at least
// one, at most one per sub-pixel step), spaced by its steps rounded to 2^-20
// pixel, and the last kept segment an end stamp: written out here stamp by
// stamp into a plain grid, against strokes whole and into clips (where only
// the clip's pixels count). Sampled curves of every steepness, with lengths
// close around the one-stamp limit, long lines, points off the grid and
// not-a-number, at the editor's brush widths and others.
TEST(CoverageBufferTest, StrokesEqualEveryStampOfTheirSegments)
{
    constexpr int kW = 150, kH = 110, kCols = kW + 32, kRows = kH + 32;
    std::mt19937 random(0x5eedu);
    const auto uniform = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const double unit = double(1 << CCoverageBuffer::kFractionBits);
    CCoverageBuffer buffer;
    buffer.init(kW, kH);
    int64_t covered = 0, singles = 0, pairs = 0;
    for (int trial = 0; trial < 600; ++trial)
    {
        static const double kWidths[] = {1.5, 1.875, 2.25, 2.625, 3.0, 0.6, 5.5, 11.0};
        const double width = trial % 3 == 0 ? uniform(0.3, 14.0) : kWidths[trial % 8];
        const CBrush& brush = CBrushCache::getBrush(width);
        const int cell = int(brush.cell);
        const int bits = int(brush.bits), sub = (1 << bits) - 1;
        const int shift = CCoverageBuffer::kFractionBits - bits;
        // Segment lengths around the one-stamp limit, and steeper ones.
        const double limit = 2.0 * width / 3.7;
        std::vector<double> points;
        const int kind = trial % 4;
        if (kind < 3)
        {
            // A curve with one point per column, as the analysers draw.
            double y = uniform(-10, kH + 10);
            const double x0 = uniform(-20, 40);
            const int count = 2 + int(uniform(0, kW + 30));
            for (int i = 0; i < count; ++i)
            {
                points.insert(points.end(), {x0 + i, y});
                const double rise = kind == 0
                                        ? std::sqrt(std::max(0.0, limit * limit * uniform(0.98, 1.02) - 1.0))
                                        : (kind == 1 ? uniform(0, 3) : uniform(0, 40));
                y += random() % 2 ? rise : -rise;
                if (y < -30 || y > kH + 30)
                    y = uniform(0, kH);
            }
        }
        else
            for (int i = 0, count = 2 + int(uniform(0, 10)); i < count; ++i)
                points.insert(points.end(), {uniform(-60, kW + 60), uniform(-60, kH + 60)});
        if (trial % 13 == 0)
            points[2 * size_t(uniform(0, double(points.size() / 2)))] = std::nan("");
        const int count = int(points.size() / 2);
        const double ox = std::floor(uniform(-10, 10)), oy = std::floor(uniform(-10, 10));

        // The reference: every stamp of every segment, then the end stamp.
        std::vector<int> grid(size_t(kCols) * kRows, 0);
        const auto stamp = [&](int32_t x, int32_t y)
        {
            const int X = x >> shift, Y = y >> shift;
            const uint8_t* mask = brush.mask(uint32_t(X & sub), uint32_t(Y & sub));
            for (int r = 0; r < cell; ++r)
                for (int c = 0; c < cell; ++c)
                {
                    int& g = grid[size_t((Y >> bits) + r) * kCols + size_t((X >> bits) + c)];
                    g = std::max(g, int(mask[size_t(r) * brush.maskRowWidth() + size_t(c)]));
                }
        };
        const double shiftBy = CCoverageBuffer::kMargin - brush.offset;
        const double xmax = double(kW) - cell + 32 - 1e-5, ymax = double(kH) - cell + 32 - 1e-5;
        bool kept = false;
        double endX = 0, endY = 0;
        for (int i = 0; i + 1 < count; ++i)
        {
            double x1 = points[2 * size_t(i)] + ox + shiftBy, y1 = points[2 * size_t(i) + 1] + oy + shiftBy;
            double x2 = points[2 * size_t(i) + 2] + ox + shiftBy,
                   y2 = points[2 * size_t(i) + 3] + oy + shiftBy;
            kept = std::isfinite(x1 + y1 + x2 + y2) &&
                   zun::clipSegment(1e-5, 1e-5, xmax, ymax, x1, y1, x2, y2) == 0;
            if (!kept)
                continue;
            const double dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
            double n = std::floor(length * 3.7 / width);
            n = std::min(n, std::min(std::ceil(length * double(1 << bits)) + 1.0, 16777216.0));
            n = std::max(n, 1.0);
            singles += n == 1;
            pairs += n == 2;
            const double step = unit / n;
            const int32_t sx = int32_t(std::floor(x1 * unit)), sy = int32_t(std::floor(y1 * unit));
            const int32_t ddx = int32_t(zun::roundHalfAway(dx * step)),
                          ddy = int32_t(zun::roundHalfAway(dy * step));
            for (int32_t k = 0; k < int32_t(n); ++k)
                stamp(sx + k * ddx, sy + k * ddy);
            endX = x2;
            endY = y2;
        }
        if (kept)
            stamp(int32_t(std::floor(endX * unit)), int32_t(std::floor(endY * unit)));

        // Whole: every pixel; into a clip: the clip's pixels.
        const int cx = int(uniform(0, kW - 1)), cy = int(uniform(0, kH - 1));
        const CRectI clip{cx, cy, int(uniform(1, kW - cx + 1)),
                          trial % 5 == 0 ? 1 : int(uniform(1, std::min(kH - cy, 40) + 1))};
        for (const bool whole : {true, false})
        {
            if (whole)
                buffer.stroke(points.data(), count, brush, ox, oy);
            else
                buffer.stroke(points.data(), count, brush, ox, oy, clip);
            int wrong = 0;
            for (int y = -16; y < kH + 16; ++y)
                for (int x = -16; x < kW + 16; ++x)
                {
                    if (!whole &&
                        (x < clip.x || x >= clip.x + clip.width || y < clip.y || y >= clip.y + clip.height))
                        continue;
                    const int expected = grid[size_t(y + 16) * kCols + size_t(x + 16)];
                    wrong += buffer.coverageAt(x, y) != expected;
                    covered += expected > 0;
                }
            ASSERT_EQ(wrong, 0) << "trial " << trial << (whole ? " whole" : " into a clip") << ", width "
                                << width;
        }
    }
    // The cases the stamp counts turn on all came up.
    EXPECT_GT(singles, 5000);
    EXPECT_GT(pairs, 2000);
    EXPECT_GT(covered, 100000);
}

// Brushes thinner than the stamp grid (or of width 0, as a damaged image set can ask for) must
// not overflow the stamp count; the line stays within its rows.
class ThinBrushStroke : public testing::TestWithParam<double>
{
};

TEST_P(ThinBrushStroke, StaysOnItsRowsWithABoundedStampCount)
{
    const CBrush& brush = CBrushCache::getBrush(GetParam());
    CCoverageBuffer buffer;
    buffer.init(400, 20);
    const double points[] = {10, 10, 390, 10};
    buffer.stroke(points, 2, brush, 0, 0);
    const int top = maxMaskValue(brush);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 400; ++x)
        {
            EXPECT_LE(buffer.coverageAt(x, y), top);
            if (y < 8 || y > 12)
            {
                EXPECT_EQ(buffer.coverageAt(x, y), 0) << x << "," << y;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Widths, ThinBrushStroke, testing::Values(0.0, 1e-200, 1e-6, 0.004));

TEST(CoverageBufferTest, SegmentsFarOutsideDrawNothingAndLoseTheEndStamp)
{
    const CBrush& brush = CBrushCache::getBrush(3.0);
    CCoverageBuffer buffer;
    buffer.init(30, 30);
    const double points[] = {10, 10, 20, 10, 60, 10, 80, 10};
    buffer.stroke(points, 4, brush, 0, 0);
    // The segment to (60, 10) is clipped at the reachable edge; the last one is
    // dropped, and with it the end stamp.
    EXPECT_GT(buffer.coverageAt(15, 10), 0);
    EXPECT_GT(buffer.coverageAt(29, 10), 0);
    const double far[] = {-40, 5, -20, 5};
    buffer.stroke(far, 2, brush, 0, 0);
    for (int y = -16; y < 46; ++y)
        for (int x = -16; x < 46; ++x)
            EXPECT_EQ(buffer.coverageAt(x, y), 0);
}

// Strokes composited white over black against cairo stroking the same
// polyline with round caps and joins. A pixel's coverage here is the largest of
// the discs stamped over it, not the area of the stroke in it, so along the
// edges it is lower than cairo's by up to about a fifth: the bounds say so.
struct StrokeCase
{
    double width;
    std::vector<double> points;
    CRectI clip;
};

class StrokeAgainstCairo : public ::testing::TestWithParam<StrokeCase>
{
};

TEST_P(StrokeAgainstCairo, CoverageClose)
{
    const StrokeCase& tc = GetParam();
    CLinearBitmap ours;
    ASSERT_EQ(ours.setSize(64, 48, true), nullptr);
    CLinearBitmap start;
    start.assign(ours);
    zun::CColor white;
    white.setLinear(255, 255, 255);
    CCurveDraw record;
    record.points = tc.points.data();
    record.count = int32_t(tc.points.size() / 2);
    record.colour = &white;
    record.brush = &CBrushCache::getBrush(tc.width);
    record.draw = &CLinearBitmap::strokePolyline;
    record.run(ours, 0, 0, tc.clip);
    EXPECT_TRUE(samePixelsOutside(ours, start, tc.clip));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 48);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, tc.clip.x, tc.clip.y, tc.clip.width, tc.clip.height);
    cairo_clip(cr);
    cairo_set_line_width(cr, tc.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (size_t i = 0; i < tc.points.size(); i += 2)
        (i ? cairo_line_to : cairo_move_to)(cr, tc.points[i] + 0.5, tc.points[i + 1] + 0.5);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    const uint8_t* px = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum = 0;
    int worst = 0, lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int c = px[y * stride + x];
            const int o = ours.pixels()[y * ours.stride() + x * 4];
            if (c == 0 && o == 0)
                continue;
            ++lit;
            sum += std::abs(c - o);
            worst = std::max(worst, std::abs(c - o));
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ASSERT_GT(lit, 0);
    EXPECT_LE(sum / lit, 16.0);
    EXPECT_LE(worst, 64);
    std::printf("stroke width %.2f: mean difference %.2f, largest %d\n", tc.width, sum / lit, worst);
}

const StrokeCase kStrokes[] = {
    {2.0, {5, 10, 58, 10}, {0, 0, 64, 48}}, {3.5, {4.25, 40.6, 60.3, 3.1}, {0, 0, 64, 48}},
    {1.5, {10, 4, 13, 44}, {0, 0, 64, 48}}, {6.0, {8, 40, 32, 8.5, 56, 40}, {0, 0, 64, 48}},
    {2.5, {2, 2, 62, 46}, {10, 8, 30, 20}}, {4.0, {30, 24, 30.3, 24.2}, {0, 0, 64, 48}},
};
INSTANTIATE_TEST_SUITE_P(Table, StrokeAgainstCairo, ::testing::ValuesIn(kStrokes));

TEST(CoverageBufferTest, CompositeSkipsCoverageBelowThree)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(40, 20, true), nullptr);
    zun::CColor white;
    white.setLinear(255, 255, 255);
    CCurveDraw record;
    const double points[] = {5, 10, 35, 10};
    record.points = points;
    record.count = 2;
    record.colour = &white;
    record.brush = &CBrushCache::getBrush(2.0);
    b.strokePolyline(record, 0, 0, {0, 0, 40, 20});
    const CCoverageBuffer* buffer = b.coverageBuffer();
    ASSERT_NE(buffer, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const int c = buffer->coverageAt(x, y);
            const int expected = c < 3 ? 0 : std::min(255, (255 * c * 128 + 16384) >> 15);
            EXPECT_EQ(b.pixels()[y * b.stride() + x * 4], expected) << x << "," << y;
        }
}

// Over random backgrounds, strokes, clips, colours and opacities, each pixel
// in the clip is blendPixel of its old word (all four bytes) towards the
// colour with weight coverage x round(opacity x colour opacity x 128), or left
// when the coverage is below 3; nothing outside the clip changes.
TEST(CoverageBufferTest, CompositeIsTheRoundingBlendOfEachPixel)
{
    std::mt19937 random(0x1234u);
    const auto uniform = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    CLinearBitmap b, start;
    ASSERT_EQ(b.setSize(70, 50, false), nullptr);
    int64_t blended = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        fillRandomOpaque(b);
        for (uint32_t y = 0; y < b.height(); ++y)
            for (uint32_t x = 0; x < b.width(); ++x)
                b.pixels()[y * b.stride() + x * 4 + 3] = randomByte();
        start.assign(b);
        zun::CColor colour;
        colour.setLinear(int(uniform(0, 256)), int(uniform(0, 256)), int(uniform(0, 256)));
        colour.opacity = trial % 3 == 0 ? 1.0 : uniform(0.0, 1.0);
        std::vector<double> points;
        for (int i = 0; i < 12; ++i)
            points.insert(points.end(), {uniform(-10, 80), uniform(-10, 60)});
        CCurveDraw record;
        record.points = points.data();
        record.count = 12;
        record.colour = &colour;
        record.opacity = trial % 4 == 0 ? 1.0 : uniform(0.0, 1.0);
        record.brush = &CBrushCache::getBrush(uniform(0.5, 6.0));
        const int cx = int(uniform(0, 30)), cy = int(uniform(0, 20));
        const CRectI clip{cx, cy, int(uniform(1, 70 - cx)), int(uniform(1, 50 - cy))};
        b.strokePolyline(record, 0, 0, clip);
        EXPECT_TRUE(samePixelsOutside(b, start, clip));
        const double ov = std::round(record.opacity * 128.0 * colour.opacity);
        const int32_t o = ov > 128.0 ? 128 : int32_t(ov);
        const uint32_t source = colour.ramp()[255];
        const CCoverageBuffer* buffer = b.coverageBuffer();
        ASSERT_NE(buffer, nullptr);
        for (int y = clip.y; y < clip.y + clip.height; ++y)
            for (int x = clip.x; x < clip.x + clip.width; ++x)
            {
                const int c = buffer->coverageAt(x, y);
                const uint32_t old = start.row(y)[x];
                const uint32_t expected = c < 3 ? old : zun::blendPixel(old, source, c * o);
                ASSERT_EQ(b.row(y)[x], expected) << "trial " << trial << " at " << x << "," << y;
                blended += expected != old;
            }
    }
    EXPECT_GT(blended, 1000);
}

TEST(CoverageBufferTest, SampledCurveStrokesOnlyNearTheClip)
{
    std::vector<double> samples;
    for (int i = 0; i < 1000; ++i)
        samples.insert(samples.end(), {double(i), 24 + 18 * std::sin(i * 0.05)});
    zun::CColor colour;
    colour.setLinear(90, 200, 255);
    CCurveDraw record;
    record.points = samples.data();
    record.count = 1000;
    record.colour = &colour;
    record.brush = &CBrushCache::getBrush(3.0);
    const CRectI clip{400, 0, 100, 48};
    CLinearBitmap sampled, whole;
    ASSERT_EQ(sampled.setSize(1000, 48, true), nullptr);
    ASSERT_EQ(whole.setSize(1000, 48, true), nullptr);
    sampled.strokeSampledCurve(record, 0, 0, clip);
    whole.strokePolyline(record, 0, 0, clip);
    EXPECT_EQ(maxChannelDiff(sampled, whole, true), 0);
    // Only samples from one cell left of the clip were stamped; a whole stroke
    // (not cut to a clip) covers that place.
    EXPECT_EQ(sampled.coverageBuffer()->coverageAt(380, int(24 + 18 * std::sin(380 * 0.05))), 0);
    CCoverageBuffer full;
    full.init(1000, 48);
    full.stroke(samples.data(), 1000, *record.brush, 0, 0);
    EXPECT_GT(full.coverageAt(380, int(24 + 18 * std::sin(380 * 0.05))), 0);
}

// A stroke into a clip leaves out the stamps that reach none of its pixels:
// over random polylines (long lines across the bitmap, points off it and
// not-a-number), brushes, offsets, clips and backgrounds, the pixels are those
// of the whole stroke composited into the clip.
TEST(CoverageBufferTest, StrokeIntoAClipGivesTheWholeStrokesPixels)
{
    std::mt19937 random(0xc11bu);
    const auto uniform = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const int width = 120, height = 90;
    CLinearBitmap cut, whole, start;
    ASSERT_EQ(cut.setSize(width, height, false), nullptr);
    CCoverageBuffer buffer;
    buffer.init(width, height);
    int64_t changed = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        fillRandomOpaque(cut);
        whole.assign(cut);
        start.assign(cut);
        zun::CColor colour;
        colour.setLinear(int(uniform(0, 256)), int(uniform(0, 256)), int(uniform(0, 256)));
        std::vector<double> points;
        const int count = 2 + int(uniform(0, 8));
        for (int i = 0; i < count; ++i)
            points.insert(points.end(), {uniform(-40, width + 40), uniform(-40, height + 40)});
        if (trial % 9 == 0)
            points[2 * int(uniform(0, count))] = std::nan("");
        CCurveDraw record;
        record.points = points.data();
        record.count = count;
        record.colour = &colour;
        record.opacity = uniform(0.2, 1.0);
        record.brush = &CBrushCache::getBrush(trial % 5 == 0 ? 0.6 : uniform(1.0, 12.0));
        const int32_t ox = int32_t(uniform(-20, 20)), oy = int32_t(uniform(-20, 20));
        // Thin bands like a frame's dirty parts, and single rows and columns.
        const int cx = int(uniform(0, width - 1)), cy = int(uniform(0, height - 1));
        const int cw = trial % 7 == 0 ? 1 : int(uniform(1, width - cx + 1));
        const int ch = trial % 11 == 0 ? 1 : int(uniform(1, std::min(height - cy, 30) + 1));
        const CRectI clip{cx, cy, cw, ch};
        cut.strokePolyline(record, ox, oy, clip);
        buffer.stroke(points.data(), count, *record.brush, ox, oy);
        buffer.composite(whole, clip, colour, record.colourIndex, record.opacity);
        ASSERT_EQ(std::memcmp(cut.pixels(), whole.pixels(), size_t(cut.stride()) * height), 0)
            << "trial " << trial;
        changed += maxChannelDiff(cut, start, false) > 0;
    }
    EXPECT_GT(changed, 150); // most strokes reach their clip
}

TEST(CoverageBufferTest, WritesStrokePicture)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(400, 160, false), nullptr);
    zun::CColor back, colour;
    back.setLinear(20, 22, 30);
    b.fillRect({0, 0, 400, 160}, back, 255, 1.0);
    const double widths[] = {1.0, 2.0, 3.5, 6.0};
    for (int k = 0; k < 4; ++k)
    {
        std::vector<double> samples;
        for (int i = 0; i < 400; ++i)
            samples.insert(samples.end(), {double(i), 20 + k * 38 + 14 * std::sin(i * (0.02 + 0.015 * k))});
        colour.setPerceptual(80 + 50 * k, 200 - 30 * k, 255, 0.5, 1.0, 0.0);
        CCurveDraw record;
        record.points = samples.data();
        record.count = 400;
        record.colour = &colour;
        record.brush = &CBrushCache::getBrush(widths[k]);
        b.strokeSampledCurve(record, 0, 0, {0, 0, 400, 160});
    }
    writePng(b, "strokes");
}

} // namespace
