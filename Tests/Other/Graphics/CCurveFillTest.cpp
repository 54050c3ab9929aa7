// One-pixel sampled curves, the member choice, and the area fills under and
// between sampled curves with their vertical gradients (cairo's linear gradient
// is the reference for the row table).
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"

#include "GraphicsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using zun::CColor;
using zun::CCurveDraw;
using zun::CLinearBitmap;
using zun::CRectI;
using namespace gfxtest;

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Samples one column apart from x0, with the given rows.
std::vector<double> samples(double x0, const std::vector<double>& rows)
{
    std::vector<double> points;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        points.push_back(x0 + double(i));
        points.push_back(rows[i]);
    }
    return points;
}

// The rows of column x that differ from the start bitmap.
std::vector<int> changedRows(const CLinearBitmap& b, const CLinearBitmap& start, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < int(b.height()); ++y)
        if (b.row(y)[x] != start.row(y)[x])
            rows.push_back(y);
    return rows;
}

std::vector<int> range(int from, int to)
{
    std::vector<int> r;
    for (int i = from; i < to; ++i)
        r.push_back(i);
    return r;
}

struct ChoiceCase
{
    int count;
    bool thin, sampled, filled, brush;
    CCurveDraw::DrawMember expected;
};

class MemberChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(MemberChoice, ByFlags)
{
    const ChoiceCase& tc = GetParam();
    CCurveDraw record;
    record.count = tc.count;
    record.brush = tc.brush ? reinterpret_cast<const zun::CBrush*>(&record) : nullptr; // only tested for null
    record.choose(tc.thin, tc.sampled, tc.filled);
    EXPECT_TRUE(record.draw == tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemberChoice,
    ::testing::Values(ChoiceCase{1, true, true, true, true, &CLinearBitmap::drawNothing},
                      ChoiceCase{0, false, false, false, true, &CLinearBitmap::drawNothing},
                      ChoiceCase{2, true, false, true, false, &CLinearBitmap::drawPolyline},
                      ChoiceCase{2, true, true, false, false, &CLinearBitmap::drawSampledCurve},
                      ChoiceCase{5, true, true, true, false, &CLinearBitmap::fillSampledCurve},
                      ChoiceCase{5, false, true, false, false, &CLinearBitmap::drawNothing},
                      ChoiceCase{5, false, false, false, true, &CLinearBitmap::strokePolyline},
                      ChoiceCase{5, false, true, true, true, &CLinearBitmap::strokeSampledCurve}));

class SampledCurve : public ::testing::Test
{
protected:
    void SetUp() override
    {
        colour.setLinear(250, 120, 30);
        ASSERT_EQ(bitmap.setSize(64, 48, false), nullptr);
        fillRandomOpaque(bitmap);
        start.assign(bitmap);
    }
    void draw(const std::vector<double>& points, const CRectI& clip, double opacity = 1.0, int x = 0,
              int y = 0)
    {
        CCurveDraw record;
        record.points = points.data();
        record.count = int32_t(points.size() / 2);
        record.colour = &colour;
        record.opacity = opacity;
        record.choose(true, true, false);
        record.run(bitmap, x, y, clip);
    }

    CColor colour;
    CLinearBitmap bitmap, start;
};

// Rows 10 then 14 (then 14): rows 10-11 in the first column, 12-14 in the second.
TEST_F(SampledCurve, HalfwayRowsJoinTheSamples)
{
    draw(samples(5, {10, 14, 14}), {0, 0, 64, 48});
    EXPECT_EQ(changedRows(bitmap, start, 5), range(10, 12));
    EXPECT_EQ(changedRows(bitmap, start, 6), range(12, 15));
    EXPECT_EQ(changedRows(bitmap, start, 7), range(14, 15));
    EXPECT_EQ(bitmap.row(12)[6], colour.ramp()[255] | 0xFF000000u);
    // Upwards the halfway rows go to the upper column: rows are rounded (9.6 is
    // row 10, 14.4 row 14); the first column keeps rows 13-14 and hands 10-12 on.
    draw(samples(20, {14.4, 9.6, 9.6}), {0, 0, 64, 48});
    EXPECT_EQ(changedRows(bitmap, start, 20), range(13, 15));
    EXPECT_EQ(changedRows(bitmap, start, 21), range(10, 13));
}

// A sine of many samples through a clip: every drawn column is one run that
// holds its sample's row and touches the runs beside it; nothing outside the
// clip changes; translucent pixels are the rounding blend.
TEST_F(SampledCurve, SineRunsAreConnectedAndClipped)
{
    std::vector<double> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back(24 + 20 * std::sin(i * 2 * kPi / 37.0));
    const CRectI clip{7, 5, 40, 30};
    const std::vector<double> points = samples(-300.25, rows);
    draw(points, clip, 0.7, 0, 0);
    EXPECT_TRUE(samePixelsOutside(bitmap, start, clip));
    int previousTop = -1, previousBottom = -1;
    const int o = CLinearBitmap::opacityOf(0.7);
    for (int x = clip.x; x < clip.x + clip.width; ++x)
    {
        const std::vector<int> changed = changedRows(bitmap, start, x);
        const int sample = int(std::trunc(rows[size_t(x + 301)] + 0.5));
        ASSERT_FALSE(changed.empty() && sample >= clip.y && sample < clip.y + clip.height) << x;
        for (const int r : changed)
            EXPECT_EQ(bitmap.row(r)[x],
                      zun::blendPixel(start.row(r)[x], colour.ramp()[255] | 0xFF000000u, o));
        if (changed.empty())
        {
            previousTop = -1;
            continue;
        }
        EXPECT_EQ(changed.back() - changed.front() + 1, int(changed.size())) << x; // one run
        if (sample >= clip.y && sample < clip.y + clip.height)
        {
            EXPECT_TRUE(sample >= changed.front() && sample <= changed.back()) << x;
        }
        if (previousTop >= 0)
        {
            EXPECT_TRUE(changed.front() <= previousBottom + 1 && changed.back() >= previousTop - 1) << x;
        }
        previousTop = changed.front();
        previousBottom = changed.back();
    }
}

struct VisibleCase
{
    const char* name;
    double x0;
    int count;
    int offsetX;
    bool draws;
};

class SampledVisibility : public SampledCurve, public ::testing::WithParamInterface<VisibleCase>
{
};

TEST_P(SampledVisibility, OnlyVisibleSamplesDraw)
{
    const VisibleCase& tc = GetParam();
    const CRectI clip{20, 0, 20, 48};
    draw(samples(tc.x0, std::vector<double>(size_t(tc.count), 30.0)), clip, 1.0, tc.offsetX, 0);
    EXPECT_TRUE(samePixelsOutside(bitmap, start, clip));
    bool changed = false;
    for (int x = 0; x < 64; ++x)
        changed = changed || !changedRows(bitmap, start, x).empty();
    EXPECT_EQ(changed, tc.draws);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampledVisibility,
    ::testing::Values(VisibleCase{"all_left", 0, 18, 0, false},
                      VisibleCase{"left_by_offset", 30, 10, -25, false},
                      VisibleCase{"two_from_the_column_left_of_the_clip", 19, 2, 0, true},
                      VisibleCase{"two_ending_left_of_the_clip", 18, 2, 0, false},
                      VisibleCase{"two_at_the_right_edge", 39, 2, 0, true},
                      VisibleCase{"right_of_the_clip", 41, 5, 0, false},
                      VisibleCase{"one_sample", 25, 1, 0, false}, VisibleCase{"across", -100, 400, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The fills.
class CurveFill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        colour.setLinear(120, 80, 160);
        ASSERT_EQ(bitmap.setSize(80, 60, false), nullptr);
        fillRandomOpaque(bitmap);
        start.assign(bitmap);
    }
    CCurveDraw record(const std::vector<double>& points, double height, double origin, double edge,
                      double split, double position)
    {
        CCurveDraw r;
        r.points = points.data();
        r.count = int32_t(points.size() / 2);
        r.colour = &colour;
        r.gradient[0] = height;
        r.gradient[1] = origin;
        r.gradient[2] = edge;
        r.gradient[3] = split;
        r.gradient[4] = position;
        r.choose(true, true, true);
        return r;
    }
    uint32_t source() const { return colour.ramp()[255] | 0xFF000000u; }

    CColor colour;
    CLinearBitmap bitmap, start;
};

// The spectrum layout (E 1.35, P 0.85, split at the bottom): the row table is
// cairo's linear gradient from colour x 1.35 at the top to colour x 0.85 at the
// split row, sampled at the same rows; every column is filled with it from
// below its run to the clip's bottom, the run itself left alone.
TEST_F(CurveFill, SpectrumGradientMatchesCairo)
{
    std::vector<double> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(30 + 12 * std::sin(i * 0.21));
    const std::vector<double> points = samples(-50, rows);
    const CRectI clip{5, 8, 70, 50};
    const double height = 40, origin = 12;
    CCurveDraw r = record(points, height, origin, 1.35, 0.85, 1.0);
    r.run(bitmap, 0, 0, clip);
    EXPECT_TRUE(samePixelsOutside(bitmap, start, clip));

    // Reference: cairo's gradient over rows, evaluated at the row centres, so its
    // ends sit half a row down from the table's.
    const int w = 1, h = clip.height;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    const double top = origin - clip.y + 0.5; // the gradient's top row, relative to the clip
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top, 0, top + height);
    const uint32_t c = source();
    const double rgb[3] = {double(c & 255) / 255, double((c >> 8) & 255) / 255,
                           double((c >> 16) & 255) / 255};
    cairo_pattern_add_color_stop_rgb(gradient, 0, rgb[0] * 1.35, rgb[1] * 1.35, rgb[2] * 1.35);
    cairo_pattern_add_color_stop_rgb(gradient, 1, rgb[0] * 0.85, rgb[1] * 0.85, rgb[2] * 0.85);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    ASSERT_GE(bitmap.rowTable().count(), clip.height);
    // Above the gradient's top the table goes on along its slope where cairo
    // pads, so the comparison starts at the top.
    int worst = 0;
    for (int row = int(origin) - clip.y; row < clip.height; ++row)
    {
        uint32_t ref;
        std::memcpy(&ref, data + row * stride, 4);
        const uint32_t ours = bitmap.rowTable().data()[row];
        const int refChannels[3] = {int((ref >> 16) & 255), int((ref >> 8) & 255), int(ref & 255)};
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int((ours >> (8 * k)) & 255) - refChannels[k]));
    }
    EXPECT_LE(worst, 1);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    // Body: below each column's run, down to the clip's bottom, the table pixel.
    for (int x = clip.x; x < clip.x + clip.width; ++x)
    {
        const std::vector<int> changed = changedRows(bitmap, start, x);
        ASSERT_FALSE(changed.empty()) << x;
        EXPECT_EQ(changed.back(), clip.y + clip.height - 1);
        EXPECT_EQ(changed.back() - changed.front() + 1, int(changed.size()));
        const int sample = int(std::trunc(rows[size_t(x + 50)] + 0.5));
        EXPECT_GT(changed.front(), sample) << x; // the curve's own run is not painted
        for (const int y : changed)
            EXPECT_EQ(bitmap.row(y)[x], bitmap.rowTable().data()[y - clip.y]);
    }
}

struct SplitCase
{
    const char* name;
    double origin;
    bool allBelow; // every row uses the slope below the split
};

class FillSplit : public CurveFill, public ::testing::WithParamInterface<SplitCase>
{
};

// A split row above the clip gives every row the slope below it; one below the
// clip the slope above it (factors rise towards E away from the split).
TEST_P(FillSplit, SlopeBySide)
{
    const SplitCase& tc = GetParam();
    const double height = 20, edge = 1.0, split = 0.5, position = 0.5;
    const std::vector<double> points = samples(0, std::vector<double>(90, 5.0));
    CCurveDraw r = record(points, height, tc.origin, edge, split, position);
    r.perRowOpacity = true;
    const CRectI clip{0, 20, 80, 30};
    r.run(bitmap, 0, 0, clip);
    const int t = int(std::floor(tc.origin - clip.y + height * position + 0.5));
    const double slope =
        tc.allBelow ? (edge - split) / (height * (1 - position)) : (split - edge) / (height * position);
    for (int row = 0; row < clip.height; ++row)
    {
        const double f = split + (row - t) * slope;
        const int expected = std::clamp(int(std::floor(f * 32768 + 0.5)), 0, 32767);
        EXPECT_EQ(int(bitmap.rowTable().data()[row]), expected) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FillSplit,
                         ::testing::Values(SplitCase{"split_above_the_clip", -5, true},
                                           SplitCase{"split_below_the_clip", 50, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Soft edge above the split row: each column's extended run starts at weight 0
// (unchanged) and reaches nearly the full weight at its bottom.
TEST_F(CurveFill, SoftEdgeFadesIn)
{
    std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * bitmap.height());
    start.assign(bitmap);
    const std::vector<double> points = samples(0, std::vector<double>(90, 20.0));
    CCurveDraw r = record(points, 40, 0, 1.0, 1.0, 1.0);
    r.softEdge = true;
    const CRectI clip{0, 0, 80, 60};
    r.run(bitmap, 0, 0, clip);
    const uint32_t c = source();
    // Flat run: row 20 only, one more row on top: rows 19..20 at weights 0 and
    // half; the body, opaque at factor 1, starts below.
    for (int x : {3, 40})
    {
        EXPECT_EQ(bitmap.row(19)[x], 0u) << x;
        EXPECT_EQ(bitmap.row(20)[x], zun::blendPixel(0, c, 32767 / 2));
        EXPECT_EQ(bitmap.row(21)[x], c);
        EXPECT_EQ(bitmap.row(59)[x], c);
    }
    // Falling 8 rows a column: column 3's run is rows 20..27 (from the halfway
    // row above to the one below), extended to 19..27 and faded in over 9 rows.
    std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * bitmap.height());
    std::vector<double> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(8.0 * i);
    const std::vector<double> steep = samples(0, rows);
    CCurveDraw s = record(steep, 60, 0, 1.0, 1.0, 1.0);
    s.softEdge = true;
    s.run(bitmap, 0, 0, clip);
    const int step = 32767 / 9;
    EXPECT_EQ(bitmap.row(18)[3], 0u);
    EXPECT_EQ(bitmap.row(19)[3], 0u);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(bitmap.row(19 + k)[3], zun::blendPixel(0, c, k * step)) << k;
    EXPECT_EQ(bitmap.row(28)[3], c);
}

// Per-row opacity with one curve: a sample below the split row fills from the
// split row down to the sample's row; one above fills from below its run up to
// the split row.
TEST_F(CurveFill, PerRowOpacityFillsTowardsTheSplit)
{
    std::vector<double> rows(90, 40.0);
    for (size_t i = 40; i < rows.size(); ++i)
        rows[i] = 10.0;
    const std::vector<double> points = samples(0, rows);
    CCurveDraw r = record(points, 50, 0, 1.0, 1.0, 0.5); // split row 25
    r.perRowOpacity = true;
    const CRectI clip{0, 0, 80, 60};
    r.run(bitmap, 0, 0, clip);
    EXPECT_EQ(changedRows(bitmap, start, 10), range(25, 41));
    EXPECT_EQ(changedRows(bitmap, start, 60), range(11, 25));
    EXPECT_TRUE(samePixelsOutside(bitmap, start, clip));
    for (const int y : range(25, 41))
        EXPECT_EQ(bitmap.row(y)[10], zun::blendPixel(start.row(y)[10], source(), 32767));
}

// Two crossing curves: each column fills between the upper and the lower run,
// whichever curve is on top, with weights from the upper curve to the lower one.
TEST_F(CurveFill, BetweenCrossingCurves)
{
    std::vector<double> a, b;
    for (int i = 0; i < 90; ++i)
    {
        a.push_back(10 + i * 0.5);
        b.push_back(50 - i * 0.5);
    }
    const std::vector<double> pa = samples(0, a), pb = samples(0, b);
    CCurveDraw r = record(pa, 50, 0, 1.0, 0.5, 0.5);
    r.secondPoints = pb.data();
    r.twoCurves = true;
    r.perRowOpacity = true;
    r.opacity = 0.8;
    const CRectI clip{0, 0, 80, 60};
    r.run(bitmap, 0, 0, clip);
    for (int x : {4, 20, 60, 76})
    {
        const std::vector<int> changed = changedRows(bitmap, start, x);
        const int ra = int(std::trunc(a[size_t(x)] + 0.5)), rb = int(std::trunc(b[size_t(x)] + 0.5));
        ASSERT_FALSE(changed.empty()) << x;
        EXPECT_EQ(changed.back() - changed.front() + 1, int(changed.size())) << x;
        EXPECT_EQ(changed.front(), std::min(ra, rb) + 1) << x;
        EXPECT_GE(changed.back(), std::max(ra, rb) - 1) << x;
        EXPECT_LE(changed.back(), std::max(ra, rb) + 1) << x;
    }
    // The columns where the curves meet fill little or nothing.
    EXPECT_LE(changedRows(bitmap, start, 40).size(), 2u);
}

// A fill through a small clip touches nothing outside it, in every layout.
TEST_F(CurveFill, NothingOutsideTheClip)
{
    std::vector<double> a, b;
    for (int i = 0; i < 300; ++i)
    {
        a.push_back(30 + 25 * std::sin(i * 0.1));
        b.push_back(30 + 25 * std::cos(i * 0.13));
    }
    const std::vector<double> pa = samples(-100.5, a), pb = samples(-100.5, b);
    const CRectI clip{13, 11, 37, 29};
    for (int layout = 0; layout < 8; ++layout)
    {
        bitmap.assign(start);
        CCurveDraw r = record(pa, 45, 3, 1.35, 0.6, 0.7);
        r.perRowOpacity = layout & 1;
        r.softEdge = layout & 2;
        r.twoCurves = layout & 4;
        r.secondPoints = pb.data();
        r.opacity = 0.9;
        r.run(bitmap, 2, -3, clip);
        EXPECT_TRUE(samePixelsOutside(bitmap, start, clip)) << layout;
        EXPECT_GT(maxChannelDiff(bitmap, start), 0) << layout;
    }
}

// The fills as drawn column by column, each column's soft edge then its body,
// through the bitmap's public column blends: the reference for the drawing
// order the product chooses. The row table is the product's (what it holds is
// tested above); runs and visible samples follow the rules written in
// CLinearBitmap.h.
class ColumnByColumnFill
{
public:
    static void run(CLinearBitmap& b, const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip,
                    const uint32_t* table)
    {
        if (record.count < 2 || clip.height <= 0)
            return;
        const int32_t x0 = int32_t(std::floor(record.points[0]));
        const int32_t right = clip.x + clip.width - x + 1, left = clip.x - x - 1;
        int32_t first = 0, n = record.count;
        if (right <= x0)
            return;
        if (left <= x0)
            n = int32_t(std::min<int64_t>(n, int64_t(right) - x0));
        else
        {
            first = left - x0;
            n = int32_t(std::min<int64_t>(n - first, int64_t(right) - left));
        }
        if (n < 2)
            return;
        const bool twoCurves = record.twoCurves && record.secondPoints;
        const uint32_t source = record.colour->ramp()[record.colourIndex] | 0xFF000000u;
        const uint32_t red = source & 255, green = (source >> 8) & 255, blue = (source >> 16) & 255;
        const int32_t oClamped = std::clamp(CLinearBitmap::opacityOf(record.opacity), 0, 32767);
        const int32_t full = record.perRowOpacity ? 32767 : oClamped;
        const double height = record.gradient[0], origin = record.gradient[1];
        const double edge = record.gradient[2], split = record.gradient[3], position = record.gradient[4];
        const int32_t t = int32_t(std::lround((y - clip.y) + origin + height * position));
        const int32_t splitRow = clip.y + std::clamp(t, 0, clip.height);
        const auto at = [&](int32_t r)
        {
            return table + (r - clip.y);
        };
        Runs runs(record.points + 2 * first, n, y),
            second(twoCurves ? record.secondPoints + 2 * first : record.points + 2 * first, n, y);
        const int32_t column0 = int32_t(std::floor(record.points[2 * first])) + x;
        const int32_t bottom = clip.y + clip.height;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t column = column0 + i;
            if (column >= clip.x + clip.width)
                break;
            int32_t top, length, sample, top2 = 0, length2 = 0, sample2 = 0;
            runs.next(i, top, length, sample);
            if (twoCurves)
                second.next(i, top2, length2, sample2);
            if (column < clip.x)
                continue;
            if (record.softEdge)
            {
                length += 1;
                if (sample < splitRow)
                    top -= 1;
                const int32_t step = full / length;
                const bool rising = top < splitRow;
                int32_t y1 = top, y2 = top + length;
                if (cut(y1, y2, clip))
                {
                    const int32_t a0 = rising ? (y1 - top) * step : full - (y1 - top) * step;
                    if (record.perRowOpacity)
                        b.blendColumn(at(y1), a0, rising ? step : -step, red, green, blue, column, y1, y2);
                    else
                        b.blendColumn(at(y1), a0, rising ? step : -step, column, y1, y2);
                }
            }
            if (!record.perRowOpacity)
            {
                int32_t y1 = !twoCurves ? top + length : (top <= top2 ? top + 1 : top2 + 1);
                int32_t y2 = !twoCurves ? bottom : (top <= top2 ? top2 + length2 : top + length);
                if (cut(y1, y2, clip))
                    b.blendColumn(at(y1), oClamped, column, y1, y2);
                continue;
            }
            if (!twoCurves)
            {
                int32_t y1 = sample >= splitRow ? splitRow : top + length;
                int32_t y2 = sample >= splitRow ? top + 1 : splitRow;
                if (cut(y1, y2, clip))
                    b.blendColumn(at(y1), red, green, blue, column, y1, y2);
                continue;
            }
            const bool firstOnTop = top <= top2;
            const int32_t upperTop = firstOnTop ? top : top2;
            const int32_t rowStart = upperTop + 1, rowEnd = firstOnTop ? top2 + length2 : top + length;
            const double from = firstOnTop ? split : edge, to = firstOnTop ? edge : split;
            const double perRow = (to - from) / double(std::max(rowEnd - upperTop - 2, 1));
            int32_t y1 = rowStart, y2 = rowEnd;
            if (!cut(y1, y2, clip))
                continue;
            const auto weight = [&](int32_t r)
            {
                return std::clamp(int32_t(std::lround((from + (r - rowStart) * perRow) * oClamped)), 0,
                                  32767);
            };
            b.blendColumn(weight(y1), weight(y2), red, green, blue, column, y1, y2);
        }
    }

private:
    static bool cut(int32_t& y1, int32_t& y2, const CRectI& clip)
    {
        y1 = std::max(y1, clip.y);
        y2 = std::min(y2, clip.y + clip.height);
        return y1 < y2;
    }

    // Each column's run joins its sample's row to the halfway rows towards its
    // neighbours; the lower half of a step belongs to the lower column.
    class Runs
    {
    public:
        Runs(const double* points, int32_t count, int32_t y)
            : m_points(points)
            , m_count(count)
            , m_y(y)
            , m_row(rowOf(points[1], y))
            , m_handStart(m_row)
        {
        }
        void next(int32_t i, int32_t& top, int32_t& length, int32_t& sample)
        {
            const int32_t a = m_row, b = i + 1 < m_count ? rowOf(m_points[2 * i + 3], m_y) : a;
            const int32_t d = std::abs(b - a), h = (d + 1) / 2;
            int32_t ownTop = a, ownBottom = a + 1, start = a, count = 1;
            if (b < a)
                ownTop = a - h + 1, start = b, count = d + 1 - h;
            else if (b > a)
                ownBottom = a + h, start = a + h, count = d + 1 - h;
            top = std::min(ownTop, m_handStart);
            length = std::max(ownBottom, m_handStart + m_handCount) - top;
            sample = a;
            m_handStart = start;
            m_handCount = count;
            m_row = b;
        }

    private:
        static int32_t rowOf(double v, int32_t y) { return int32_t(std::trunc(v + 0.5)) + y; }
        const double* m_points;
        int32_t m_count, m_y, m_row, m_handStart, m_handCount = 1;
    };
};

struct OrderCase
{
    const char* name;
    bool perRowOpacity, softEdge, twoCurves;
};

class FillOrder : public CurveFill, public ::testing::WithParamInterface<OrderCase>
{
};

// Over random curves, clips, offsets, gradients and opacities (the opaque one
// among them, where bodies are copied), every pixel is the one the
// column-by-column drawing gives.
TEST_P(FillOrder, SameAsColumnByColumn)
{
    const OrderCase& tc = GetParam();
    std::mt19937 random(0x1234u);
    const auto uniform = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    CLinearBitmap expected, before;
    ASSERT_EQ(expected.setSize(bitmap.width(), bitmap.height(), false), nullptr);
    ASSERT_EQ(before.setSize(bitmap.width(), bitmap.height(), false), nullptr);
    int64_t changed = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        std::vector<double> a, b;
        const int shape = trial % 3;
        for (int i = 0; i < 120; ++i)
        {
            // Noise like a spectrum's, a slow wave, and steep steps.
            const double wave = 30 + 28 * std::sin(i * uniform(0.02, 0.3));
            a.push_back(shape == 0 ? uniform(-10, 70) : shape == 1 ? wave : (i / 7 % 2 ? 55 : 3));
            b.push_back(uniform(-5, 65));
        }
        const std::vector<double> pa = samples(uniform(-30, 10), a), pb = samples(uniform(-30, 10), b);
        const int cx = int(uniform(0, 40)), cy = int(uniform(0, 30));
        const CRectI clip{cx, cy, int(uniform(1, 80 - cx)), int(uniform(1, 60 - cy))};
        CCurveDraw r = record(pa, uniform(10, 80), uniform(-20, 40), uniform(0.1, 1.5), uniform(0.1, 1.5),
                              uniform(0, 1));
        r.perRowOpacity = tc.perRowOpacity;
        r.softEdge = tc.softEdge;
        r.twoCurves = tc.twoCurves;
        r.secondPoints = pb.data();
        r.opacity = trial % 4 == 0 ? 1.0 : uniform(0.0, 1.0);
        const int x = int(uniform(-5, 5)), y = int(uniform(-5, 5));
        fillRandomOpaque(bitmap);
        expected.assign(bitmap);
        before.assign(bitmap);
        r.run(bitmap, x, y, clip);
        ColumnByColumnFill::run(expected, r, x, y, clip, bitmap.rowTable().data());
        int differing = 0;
        for (uint32_t row = 0; row < bitmap.height(); ++row)
            for (uint32_t column = 0; column < bitmap.width(); ++column)
            {
                differing += bitmap.row(int(row))[column] != expected.row(int(row))[column];
                changed += bitmap.row(int(row))[column] != before.row(int(row))[column];
            }
        ASSERT_EQ(differing, 0) << "trial " << trial;
    }
    // The trials drew: the comparison covered real fills.
    EXPECT_GT(changed, 2000);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FillOrder,
                         ::testing::Values(OrderCase{"plain", false, false, false},
                                           OrderCase{"per_row_opacity", true, false, false},
                                           OrderCase{"soft_edge", false, true, false},
                                           OrderCase{"soft_edge_per_row_opacity", true, true, false},
                                           OrderCase{"two_curves", false, false, true},
                                           OrderCase{"two_curves_per_row_opacity", true, false, true},
                                           OrderCase{"two_curves_soft_edge", false, true, true},
                                           OrderCase{"all", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Curves and fills written for a person to look at.
TEST(CurveFillPng, SpectrumAndResponse)
{
    CLinearBitmap b;
    ASSERT_EQ(b.setSize(1000, 300, false), nullptr);
    CColor background, fillColour, lineColour, band;
    background.setLinear(20, 22, 28);
    fillColour.setLinear(60, 110, 170);
    lineColour.setLinear(200, 230, 255);
    band.setLinear(240, 160, 60);
    b.fillRect({0, 0, 1000, 300}, background, 255, 1.0);
    std::vector<double> spectrum, upper, lower;
    for (int i = 0; i < 1000; ++i)
    {
        const double f = i / 1000.0;
        spectrum.push_back(i);
        spectrum.push_back(170 - 90 * std::exp(-40 * (f - 0.2) * (f - 0.2)) -
                           30 * std::sin(f * 37) * (1 - f));
        upper.push_back(i);
        upper.push_back(150 - 60 * std::exp(-80 * (f - 0.6) * (f - 0.6)));
        lower.push_back(i);
        lower.push_back(150 + 30 * std::sin(f * 9));
    }
    CCurveDraw fill;
    fill.points = spectrum.data();
    fill.count = 1000;
    fill.colour = &fillColour;
    fill.gradient[0] = 300;
    fill.gradient[2] = 1.35;
    fill.gradient[3] = 0.85;
    fill.gradient[4] = 1.0;
    fill.softEdge = true;
    fill.choose(true, true, true);
    fill.run(b, 0, 0, {0, 0, 1000, 300});
    CCurveDraw line = fill;
    line.colour = &lineColour;
    line.choose(true, true, false);
    line.run(b, 0, 0, {0, 0, 1000, 300});
    CCurveDraw between;
    between.points = upper.data();
    between.secondPoints = lower.data();
    between.twoCurves = true;
    between.count = 1000;
    between.colour = &band;
    between.opacity = 0.7;
    between.perRowOpacity = true;
    between.gradient[0] = 300;
    between.gradient[2] = 0.2;
    between.gradient[3] = 1.0;
    between.gradient[4] = 0.5;
    between.choose(true, true, true);
    between.run(b, 0, 0, {0, 0, 1000, 300});
    writePng(b, "curve-fills");
}

} // namespace
