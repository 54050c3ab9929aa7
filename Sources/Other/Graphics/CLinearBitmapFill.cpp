// Sampled curves drawn one pixel wide and the area fills under and between them:
// visible-sample selection, column runs, the gradient row table and the column
// blends. Per pixel only integer blends run.
#include "Other/Graphics/CColor.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/BlendKernels_p.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

constexpr uint32_t kAlpha = 0xFF000000u;
// Sample rows are bounded so that run arithmetic never overflows; a row this far
// out is outside every clip anyway. Not-a-number lies below everything.
constexpr double kRowLimit = double(1 << 28);

// round(v) clamped to lo..hi; not-a-number gives lo.
int32_t clampRound(double v, int32_t lo, int32_t hi) noexcept
{
    if (!(v > lo))
        return lo;
    if (v >= hi)
        return hi;
    return roundHalfAwayTo<int32_t>(v);
}

int32_t sampleRow(double y, int32_t offset) noexcept
{
    const double v = y + 0.5;
    const double bounded = v < kRowLimit ? (v > -kRowLimit ? v : -kRowLimit) : kRowLimit;
    return int32_t(std::trunc(bounded)) + offset;
}

uint32_t sourcePixel(const CCurveDraw& record) noexcept
{
    if (record.colour && record.colourIndex < 256 && record.colour->ramp())
        return record.colour->ramp()[record.colourIndex] | kAlpha;
    return 0xFFFFFFFFu;
}

// The samples a sampled member visits: index of the first, how many, and the
// first column (bitmap coordinates).
struct CVisibleSamples
{
    int32_t first = 0;
    int32_t count = 0;
    int32_t column = 0;
};

bool visibleSamples(const CCurveDraw& record, int32_t x, const CRectI& clip, CVisibleSamples& out) noexcept
{
    if (record.count < 2 || !record.points || !(std::fabs(record.points[0]) < kRowLimit))
        return false;
    const int32_t x0 = int32_t(std::floor(record.points[0]));
    const int32_t right = clip.x + clip.width - x + 1;
    if (right <= x0)
        return false;
    const int32_t left = clip.x - x - 1;
    int32_t first = 0, n = record.count;
    if (left <= x0)
    {
        if (int64_t(x0) + n > right)
            n -= int32_t(int64_t(x0) + n - right);
    }
    else
    {
        first = left - x0;
        n -= first;
        if (int64_t(left) + n > right)
            n -= int32_t(int64_t(left) + n - right);
    }
    if (n < 2)
        return false;
    const double firstX = record.points[2 * size_t(first)];
    if (!(std::fabs(firstX) < kRowLimit))
        return false;
    out.first = first;
    out.count = n;
    out.column = int32_t(std::floor(firstX)) + x;
    return true;
}

// Walks the column runs of one curve: each column's run joins its sample's row
// to the halfway rows towards its neighbours.
class CColumnRuns
{
public:
    CColumnRuns(const double* points, const CVisibleSamples& visible, int32_t y) noexcept
        : m_points(points + 2 * size_t(visible.first))
        , m_count(visible.count)
        , m_y(y)
    {
        m_row = sampleRow(m_points[1], y);
        m_handStart = m_row;
        m_handCount = 1;
    }

    // The run of column i (top, length) and its sample's row.
    void next(int32_t i, int32_t& top, int32_t& length, int32_t& sample) noexcept
    {
        const int32_t a = m_row;
        const int32_t b = i + 1 < m_count ? sampleRow(m_points[2 * size_t(i) + 3], m_y) : a;
        const int32_t d = b > a ? b - a : a - b;
        int32_t ownTop, ownBottom, start, count;
        if (d == 0)
        {
            ownTop = a;
            ownBottom = a + 1;
            start = a;
            count = 1;
        }
        else
        {
            const int32_t h = (d + 1) / 2;
            if (b < a)
            {
                ownTop = a - h + 1;
                ownBottom = a + 1;
                start = b;
            }
            else
            {
                ownTop = a;
                ownBottom = a + h;
                start = a + h;
            }
            count = d + 1 - h;
        }
        top = std::min(ownTop, m_handStart);
        length = std::max(ownBottom, m_handStart + m_handCount) - top;
        sample = a;
        m_handStart = start;
        m_handCount = count;
        m_row = b;
    }

private:
    const double* m_points;
    int32_t m_count;
    int32_t m_y;
    int32_t m_row;
    int32_t m_handStart;
    int32_t m_handCount;
};

// The body runs of one fill, [starts[i], ends[i]) for clip column i, in the
// bitmap's row table after the rows' entries: no thread-local memory, which
// would keep the bundle loaded after the host lets it go.
struct CBodyRuns
{
    CBodyRuns(int32_t* memory, const CRectI& clip) noexcept
        : starts(memory)
        , ends(memory + clip.width)
        , top(clip.y + clip.height)
        , bottom(clip.y)
        , left(clip.x + clip.width)
        , right(clip.x)
    {
        std::fill(memory, memory + 2 * size_t(clip.width), 0);
    }
    void keep(int32_t column, int32_t y1, int32_t y2, int32_t clipX) noexcept
    {
        starts[column - clipX] = y1;
        ends[column - clipX] = y2;
        top = std::min(top, y1);
        bottom = std::max(bottom, y2);
        left = std::min(left, column);
        right = std::max(right, column + 1);
    }

    int32_t* starts;
    int32_t* ends;
    int32_t top, bottom, left, right; // bounds of what was kept
};

// Rows [y1, y2) cut to the clip's rows; false when nothing is left.
bool cutRows(int32_t& y1, int32_t& y2, const CRectI& clip) noexcept
{
    y1 = std::max(y1, clip.y);
    y2 = std::min(y2, clip.y + clip.height);
    return y1 < y2;
}

} // namespace

void CLinearBitmap::blendColumn(const uint32_t* weights, int32_t a0, int32_t step, uint32_t red,
                                uint32_t green, uint32_t blue, int32_t x, int32_t y1, int32_t y2) noexcept
{
    const uint32_t source = (red & 255) | (green & 255) << 8 | (blue & 255) << 16 | kAlpha;
    for (int32_t k = 0; y1 + k < y2; ++k)
    {
        uint32_t* p = row(y1 + k) + x;
        *p = blendPixel(*p, source, int32_t((int64_t(weights[k]) * (a0 + int64_t(k) * step)) >> 15));
    }
}

void CLinearBitmap::blendColumn(const uint32_t* pixels, int32_t a0, int32_t step, int32_t x, int32_t y1,
                                int32_t y2) noexcept
{
    for (int32_t k = 0; y1 + k < y2; ++k)
    {
        uint32_t* p = row(y1 + k) + x;
        *p = blendPixel(*p, pixels[k], a0 + k * step);
    }
}

void CLinearBitmap::blendColumn(int32_t start, int32_t end, uint32_t red, uint32_t green, uint32_t blue,
                                int32_t x, int32_t y1, int32_t y2) noexcept
{
    const uint32_t source = (red & 255) | (green & 255) << 8 | (blue & 255) << 16 | kAlpha;
    const int32_t step = (end - start) / std::max(y2 - y1 - 1, 1);
    for (int32_t k = 0; y1 + k < y2; ++k)
    {
        uint32_t* p = row(y1 + k) + x;
        *p = blendPixel(*p, source, start + k * step);
    }
}

void CLinearBitmap::blendColumn(const uint32_t* weights, uint32_t red, uint32_t green, uint32_t blue,
                                int32_t x, int32_t y1, int32_t y2) noexcept
{
    const uint32_t source = (red & 255) | (green & 255) << 8 | (blue & 255) << 16 | kAlpha;
    for (int32_t k = 0; y1 + k < y2; ++k)
    {
        uint32_t* p = row(y1 + k) + x;
        *p = blendPixel(*p, source, int32_t(weights[k]));
    }
}

void CLinearBitmap::blendColumn(const uint32_t* pixels, int32_t o, int32_t x, int32_t y1, int32_t y2) noexcept
{
    if (o >= kOpaque)
    {
        for (int32_t k = 0; y1 + k < y2; ++k)
            row(y1 + k)[x] = pixels[k];
        return;
    }
    for (int32_t k = 0; y1 + k < y2; ++k)
    {
        uint32_t* p = row(y1 + k) + x;
        *p = blendPixel(*p, pixels[k], o);
    }
}

void CLinearBitmap::drawSampledCurve(const CCurveDraw& record, int32_t x, int32_t y,
                                     const CRectI& clip) noexcept
{
    CVisibleSamples visible;
    if (!visibleSamples(record, x, clip, visible))
        return;
    const uint32_t source = sourcePixel(record);
    const int32_t o = std::max(opacityOf(record.opacity), 0);
    CColumnRuns runs(record.points, visible, y);
    const int32_t end = clip.x + clip.width;
    for (int32_t i = 0; i < visible.count; ++i)
    {
        const int32_t column = visible.column + i;
        if (column >= end)
            break;
        int32_t top, length, sample;
        runs.next(i, top, length, sample);
        int32_t y1 = top, y2 = top + length;
        if (column < clip.x || !cutRows(y1, y2, clip))
            continue;
        for (int32_t r = y1; r < y2; ++r)
        {
            uint32_t* p = row(r) + column;
            *p = o >= kOpaque ? source : blendPixel(*p, source, o);
        }
    }
}

void CLinearBitmap::fillSampledCurve(const CCurveDraw& record, int32_t x, int32_t y,
                                     const CRectI& clip) noexcept
{
    CVisibleSamples visible;
    if (clip.height <= 0 || !visibleSamples(record, x, clip, visible))
        return;
    const bool twoCurves = record.twoCurves && record.secondPoints;
    const uint32_t source = sourcePixel(record);
    const uint32_t red = source & 255, green = (source >> 8) & 255, blue = (source >> 16) & 255;
    const int32_t oClamped = std::clamp(opacityOf(record.opacity), 0, 32767);
    const int32_t full = record.perRowOpacity ? 32767 : oClamped;

    // The gradient: one factor per clip row, E at the gradient's top, P at the
    // split row, E again at its bottom.
    const double height = record.gradient[0], origin = record.gradient[1];
    const double edge = record.gradient[2], split = record.gradient[3], position = record.gradient[4];
    const double splitAt = (y - clip.y) + origin + height * position;
    const int32_t t = std::fabs(splitAt) < kRowLimit ? roundHalfAwayTo<int32_t>(splitAt)
                                                     : (splitAt > 0 ? 1 << 28 : -(1 << 28));
    const int32_t splitRow = clip.y + std::clamp(t, 0, clip.height);
    const double above = position > 0 ? (split - edge) / (height * position) : 0.0;
    const double below = position < 1 ? (edge - split) / ((1 - position) * height) : 0.0;
    const auto factor = [&](int32_t r)
    {
        return split + double(r - t) * (r < t ? above : below);
    };
    // Where a row's body pixels all take one table entry (the gradient pixel, or
    // the weight of one colour), the bodies are kept and blended afterwards row
    // by row, along the pixels as they lie in memory rather than down each
    // column. Each pixel still sees its soft edge first, then its body.
    const bool bodiesByRow = !(record.perRowOpacity && twoCurves);
    m_rowTable.setCountUninitialised(clip.height + (bodiesByRow ? 2 * clip.width : 0));
    uint32_t* table = m_rowTable.data();
    for (int32_t r = 0; r < clip.height; ++r)
    {
        const double f = factor(r);
        if (record.perRowOpacity)
            table[r] = uint32_t(clampRound(f * record.opacity * 32768.0, 0, 32767));
        else
            table[r] = uint32_t(clampRound(red * f, 0, 255)) | uint32_t(clampRound(green * f, 0, 255)) << 8 |
                       uint32_t(clampRound(blue * f, 0, 255)) << 16 | kAlpha;
    }
    const auto tableAt = [&](int32_t bitmapRow)
    {
        return table + (bitmapRow - clip.y);
    };

    CBodyRuns bodies(reinterpret_cast<int32_t*>(table + clip.height), bodiesByRow ? clip : CRectI{});

    CColumnRuns runs(record.points, visible, y);
    CColumnRuns secondRuns(twoCurves ? record.secondPoints : record.points, visible, y);
    const int32_t end = clip.x + clip.width;
    const int32_t bottom = clip.y + clip.height;
    for (int32_t i = 0; i < visible.count; ++i)
    {
        const int32_t column = visible.column + i;
        if (column >= end)
            break;
        int32_t top, length, sample, top2 = 0, length2 = 0, sample2 = 0;
        runs.next(i, top, length, sample);
        if (twoCurves)
            secondRuns.next(i, top2, length2, sample2);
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
            if (cutRows(y1, y2, clip))
            {
                const int32_t a0 = rising ? (y1 - top) * step : full - (y1 - top) * step;
                const int32_t signedStep = rising ? step : -step;
                if (record.perRowOpacity)
                    blendColumn(tableAt(y1), a0, signedStep, red, green, blue, column, y1, y2);
                else
                    blendColumn(tableAt(y1), a0, signedStep, column, y1, y2);
            }
        }

        if (!record.perRowOpacity)
        {
            int32_t y1, y2;
            if (!twoCurves)
            {
                y1 = top + length;
                y2 = bottom;
            }
            else if (top <= top2)
            {
                y1 = top + 1;
                y2 = top2 + length2;
            }
            else
            {
                y1 = top2 + 1;
                y2 = top + length;
            }
            if (cutRows(y1, y2, clip))
                bodies.keep(column, y1, y2, clip.x);
            continue;
        }

        if (!twoCurves)
        {
            int32_t y1, y2;
            if (sample >= splitRow)
            {
                y1 = splitRow;
                y2 = top + 1;
            }
            else
            {
                y1 = top + length;
                y2 = splitRow;
            }
            if (cutRows(y1, y2, clip))
                bodies.keep(column, y1, y2, clip.x);
            continue;
        }

        // Between two curves the weight runs linearly from the upper curve to the
        // lower one: P towards E below the first curve, E towards P below the second.
        const bool firstOnTop = top <= top2;
        const int32_t upperTop = firstOnTop ? top : top2;
        const int32_t rowStart = upperTop + 1;
        const int32_t rowEnd = firstOnTop ? top2 + length2 : top + length;
        const double from = firstOnTop ? split : edge, to = firstOnTop ? edge : split;
        const double perRow = (to - from) / double(std::max(rowEnd - upperTop - 2, 1));
        int32_t y1 = rowStart, y2 = rowEnd;
        if (!cutRows(y1, y2, clip))
            continue;
        const int32_t w1 = clampRound((from + (y1 - rowStart) * perRow) * oClamped, 0, 32767);
        const int32_t w2 = clampRound((from + (y2 - rowStart) * perRow) * oClamped, 0, 32767);
        blendColumn(w1, w2, red, green, blue, column, y1, y2);
    }

    if (!bodiesByRow || bodies.top >= bodies.bottom)
        return;
    const int32_t first = bodies.left - clip.x, count = bodies.right - bodies.left;
    const int32_t* starts = bodies.starts + first;
    const int32_t* ends = bodies.ends + first;
    const uint32_t colour = red | green << 8 | blue << 16 | kAlpha;
    for (int32_t r = bodies.top; r < bodies.bottom; ++r)
    {
        uint32_t* pixels = row(r) + bodies.left;
        const uint32_t entry = table[r - clip.y];
        if (record.perRowOpacity)
            gfx::blendRunsAtRow(pixels, starts, ends, count, r, colour, int32_t(entry), false);
        else
            gfx::blendRunsAtRow(pixels, starts, ends, count, r, entry, oClamped, oClamped >= kOpaque);
    }
}

} // namespace zun
