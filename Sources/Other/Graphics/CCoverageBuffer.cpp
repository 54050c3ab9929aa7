#include "Other/Graphics/CCoverageBuffer.h"
#include "Core/Tools/Numbers.h"

#include "Other/Graphics/BlendKernels_p.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zun
{

namespace
{

int outCode(double x, double y, double xmin, double ymin, double xmax, double ymax) noexcept
{
    int code = 0;
    if (x < xmin)
        code |= 8;
    else if (x > xmax)
        code |= 4;
    if (y < ymin)
        code |= 2;
    else if (y > ymax)
        code |= 1;
    return code;
}

} // namespace

int clipSegment(double xmin, double ymin, double xmax, double ymax, double& x1, double& y1, double& x2,
                double& y2) noexcept
{
    double ax = x1, ay = y1, bx = x2, by = y2;
    int ca = outCode(ax, ay, xmin, ymin, xmax, ymax);
    int cb = outCode(bx, by, xmin, ymin, xmax, ymax);
    for (int guard = 0; guard < 8; ++guard)
    {
        if ((ca | cb) == 0)
        {
            x1 = ax;
            y1 = ay;
            x2 = bx;
            y2 = by;
            return 0;
        }
        if (ca & cb)
            return 1;
        // Move the second endpoint when the first is inside, else the first.
        const bool moveSecond = ca == 0;
        double& px = moveSecond ? bx : ax;
        double& py = moveSecond ? by : ay;
        int& code = moveSecond ? cb : ca;
        const double ox = moveSecond ? ax : bx, oy = moveSecond ? ay : by;
        if (code & 8 || code & 4)
        {
            const double edge = (code & 8) ? xmin : xmax;
            py = py + (py - oy) * (edge - px) / (px - ox);
            px = edge;
            code = py < ymin ? 2 : py > ymax ? 1 : 0;
        }
        else
        {
            const double edge = (code & 2) ? ymin : ymax;
            px = px + (px - ox) * (edge - py) / (py - oy);
            py = edge;
            code = px < xmin ? 8 : px > xmax ? 4 : 0;
        }
    }
    return 1; // rounding kept moving an endpoint: drop the segment
}

CCoverageBuffer::~CCoverageBuffer()
{
    if (m_data)
        CZunMemAllocator::free(m_data);
}

void CCoverageBuffer::init(uint32_t width, uint32_t height) noexcept
{
    if (m_data)
        CZunMemAllocator::free(m_data);
    m_data = nullptr;
    m_width = width;
    m_height = height;
    m_rowStride = width + 40;
    if (width == 0 && height == 0)
    {
        m_rows = nullptr;
        return;
    }
    m_data = static_cast<uint8_t*>(CZunMemAllocator::alloc(size_t(height + 32) * m_rowStride));
    m_rows = m_data;
    for (uint32_t r = 0; r < height + 32; ++r)
        setSpan(int32_t(r), -1, -1);
    m_usedTop = INT32_MAX;
    m_usedBottom = INT32_MIN;
}

void CCoverageBuffer::stroke(const double* points, int32_t count, const CBrush& brush, double xOffset,
                             double yOffset, const CRectI& clip) noexcept
{
    // Grid rows and columns are the bitmap's moved by the margin.
    const auto grid = [](int64_t v)
    {
        return int32_t(std::clamp<int64_t>(v + kMargin, INT32_MIN, INT32_MAX));
    };
    m_reachTop = grid(clip.y);
    m_reachBottom = grid(int64_t(clip.y) + clip.height);
    m_reachLeft = grid(clip.x);
    m_reachRight = grid(int64_t(clip.x) + clip.width);
    stroke(points, count, brush, xOffset, yOffset);
    m_reachTop = m_reachLeft = INT32_MIN;
    m_reachBottom = m_reachRight = INT32_MAX;
}

void CCoverageBuffer::stroke(const double* points, int32_t count, const CBrush& brush, double xOffset,
                             double yOffset) noexcept
{
    m_masks = brush.masks();
    m_cell = brush.cell;
    m_bits = brush.bits;
    m_maskRowWidth = m_cell << m_bits;
    m_subMask = (1u << m_bits) - 1;
    m_shift = kFractionBits - m_bits;
    if (!m_rows)
        return;
    // Only the rows the stamps since the last reset reached hold spans.
    const int32_t rows = int32_t(m_height) + 32;
    for (int32_t r = std::max(m_usedTop, 0); r < std::min(m_usedBottom, rows); ++r)
        setSpan(r, -1, -1);
    m_usedTop = INT32_MAX;
    m_usedBottom = INT32_MIN;
    if (count < 2 || m_cell == 0)
        return;
    xOffset += kMargin - brush.offset;
    yOffset += kMargin - brush.offset;
    const double xmin = 1e-5, ymin = 1e-5;
    const double xmax = double(m_width) - m_cell + 32 - 1e-5, ymax = double(m_height) - m_cell + 32 - 1e-5;
    const double unit = double(1 << kFractionBits);
    const double grid = double(1u << m_bits); // ldexp by bits, without its call per segment
    // A segment shorter than this (squared) gets one stamp: its length x 3.7 / width
    // stays below 2 by far more than the rounding of the count's arithmetic. Off for
    // brushes so thin that the square would lose its precision, and for width 0.
    const double spacing = 2.0 * brush.width / 3.7;
    const double oneStampBelow =
        brush.width >= 0.01 && brush.width <= 1e6 ? spacing * spacing * 0.999999 : -1.0;
    // A stamp strays from its segment by the rounding of its steps, half a 2^-20
    // pixel each, at most 2^24 of them: 8 pixels, and 1 more for the start's floor.
    const double slack = 9.0, cellSlack = slack + double(m_cell);
    const double reachTop = m_reachTop, reachBottom = m_reachBottom;
    const double reachLeft = m_reachLeft, reachRight = m_reachRight;
    bool lastKept = false;
    double endX = 0, endY = 0;
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        double x1 = points[2 * i] + xOffset, y1 = points[2 * i + 1] + yOffset;
        double x2 = points[2 * i + 2] + xOffset, y2 = points[2 * i + 3] + yOffset;
        // Not-a-number points cannot be placed: such segments are dropped. Most
        // lie within the grid whole, which clipSegment would keep as they are.
        const bool inside = x1 >= xmin && x1 <= xmax && y1 >= ymin && y1 <= ymax && x2 >= xmin &&
                            x2 <= xmax && y2 >= ymin && y2 <= ymax;
        lastKept = std::isfinite(x1 + y1 + x2 + y2) &&
                   (inside || clipSegment(xmin, ymin, xmax, ymax, x1, y1, x2, y2) == 0);
        if (!lastKept)
            continue;
        endX = x2;
        endY = y2;
        // A sampled curve is stroked once for each sector it crosses: most of its
        // segments there stamp nowhere the composite reads.
        if (inside && (std::max(y1, y2) + cellSlack <= reachTop || std::min(y1, y2) - slack >= reachBottom ||
                       std::max(x1, x2) + cellSlack <= reachLeft || std::min(x1, x2) - slack >= reachRight))
            continue;
        const double dx = x2 - x1, dy = y2 - y1;
        const double squared = dx * dx + dy * dy;
        if (squared <= oneStampBelow)
        {
            stampAt(int32_t(std::floor(x1 * unit)), int32_t(std::floor(y1 * unit)));
            continue;
        }
        const double length = std::sqrt(squared);
        // Stamps closer than the masks' sub-pixel grid land on the same masks, so a brush too
        // thin for the 3.7-per-width spacing (or of width 0) gets one stamp per grid step.
        // Below length x grid (and 2^24) the count is within that limit already.
        double stamps = std::floor(length * 3.7 / brush.width);
        if (!(stamps <= length * grid && stamps <= 16777216.0))
        {
            const double most = std::min(std::ceil(length * grid) + 1.0, 16777216.0);
            if (!(stamps <= most))
                stamps = most;
        }
        const int32_t n = stamps < 1 ? 1 : int32_t(stamps);
        const double step = unit / n;
        stampRun(int32_t(std::floor(x1 * unit)), int32_t(std::floor(y1 * unit)),
                 int32_t(roundHalfAway(dx * step)), int32_t(roundHalfAway(dy * step)), n);
    }
    if (lastKept)
        stampRun(int32_t(std::floor(endX * unit)), int32_t(std::floor(endY * unit)), 0, 0, 1);
}

namespace
{

// A row starts with its span (min x, max x exclusive; min x -1 when empty),
// then its coverage bytes. Bytes outside the span hold what earlier strokes left.
void readSpan(const uint8_t* row, int32_t& lo, int32_t& hi) noexcept
{
    std::memcpy(&lo, row, 4);
    std::memcpy(&hi, row + 4, 4);
}

void writeSpan(uint8_t* row, int32_t lo, int32_t hi) noexcept
{
    std::memcpy(row, &lo, 4);
    std::memcpy(row + 4, &hi, 4);
}

// One stamp's cell rows merged by maximum into rows stride bytes apart, at
// column px. Locals throughout: a byte store could alias any member.
void mergeCells(uint8_t* row, size_t stride, const uint8_t* mask, size_t maskStride, int32_t cell,
                int32_t px) noexcept
{
    for (int32_t r = 0; r < cell; ++r, row += stride, mask += maskStride)
    {
        uint8_t* cov = row + 8;
        int32_t lo, hi;
        readSpan(row, lo, hi);
        if (lo == -1)
        {
            std::memcpy(cov + px, mask, size_t(cell));
            writeSpan(row, px, px + cell);
        }
        else if (px >= lo && px + cell <= hi)
        {
            for (int32_t c = 0; c < cell; ++c)
                cov[px + c] = cov[px + c] > mask[c] ? cov[px + c] : mask[c];
        }
        else if (px >= hi)
        {
            std::memset(cov + hi, 0, size_t(px - hi));
            std::memcpy(cov + px, mask, size_t(cell));
            writeSpan(row, lo, px + cell);
        }
        else if (px >= lo)
        {
            const int32_t overlap = hi - px;
            for (int32_t c = 0; c < overlap; ++c)
                cov[px + c] = cov[px + c] > mask[c] ? cov[px + c] : mask[c];
            std::memcpy(cov + hi, mask + overlap, size_t(cell - overlap));
            writeSpan(row, lo, px + cell);
        }
        else
        {
            std::memset(cov + px + 1, 0, size_t(lo - px - 1));
            cov[px] = mask[0];
            for (int32_t c = 1; c < cell; ++c)
                cov[px + c] = cov[px + c] > mask[c] ? cov[px + c] : mask[c];
            writeSpan(row, px, hi > px + cell ? hi : px + cell);
        }
    }
}

// The same for cells of K <= 8 pixels (the editor's strokes), a row in one
// word: the stamp's bytes outside the old span count as 0, then the maximum.
template <int K>
void mergeCells(uint8_t* row, size_t stride, const uint8_t* mask, size_t maskStride, int32_t px) noexcept
{
    static_assert(K >= 1 && K <= 8);
    const auto lowBytes = [](int32_t n)
    {
        return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
    };
    for (int32_t r = 0; r < K; ++r, row += stride, mask += maskStride)
    {
        uint8_t* cov = row + 8;
        int32_t lo, hi;
        readSpan(row, lo, hi);
        if (lo == -1)
        {
            std::memcpy(cov + px, mask, K);
            writeSpan(row, px, px + K);
            continue;
        }
        uint64_t m = 0, c = 0;
        std::memcpy(&m, mask, K);
        std::memcpy(&c, cov + px, K);
        if (px < lo || px + K > hi)
        {
            // Lanes [lo - px, hi - px) of the stamp lie in the old span.
            const int32_t from = std::max(lo - px, 0), to = std::min(hi - px, K);
            c &= from < to ? lowBytes(to) & ~lowBytes(from) : 0;
            if (px > hi)
                std::memset(cov + hi, 0, size_t(px - hi));
            else if (px + K < lo)
                std::memset(cov + px + K, 0, size_t(lo - px - K));
            writeSpan(row, std::min(lo, px), std::max(hi, px + K));
        }
#if defined(__SSE2__)
        const __m128i most = _mm_max_epu8(_mm_cvtsi64_si128(int64_t(c)), _mm_cvtsi64_si128(int64_t(m)));
        const uint64_t merged = uint64_t(_mm_cvtsi128_si64(most));
#else
        uint64_t merged = 0;
        for (int k = 0; k < K; ++k)
            merged |= std::max((c >> (8 * k)) & 255, (m >> (8 * k)) & 255) << (8 * k);
#endif
        std::memcpy(cov + px, &merged, K);
    }
}

} // namespace

inline void CCoverageBuffer::stampAt(int32_t x, int32_t y) noexcept
{
    const int32_t cell = int32_t(m_cell);
    const int32_t X = x >> m_shift, Y = y >> m_shift;
    const int32_t px = X >> m_bits, py = Y >> m_bits;
    // Most of a long line's stamps reach nowhere a composite will read.
    if (py >= m_reachBottom || py + cell <= m_reachTop || px >= m_reachRight || px + cell <= m_reachLeft)
        return;
    m_usedTop = std::min(m_usedTop, py);
    m_usedBottom = std::max(m_usedBottom, py + cell);
    const uint32_t sx = uint32_t(X) & m_subMask, sy = uint32_t(Y) & m_subMask;
    const uint8_t* mask = m_masks + size_t(sy * m_cell) * m_maskRowWidth + sx * m_cell;
    uint8_t* row = m_rows + size_t(py) * m_rowStride;
    switch (cell)
    {
    case 2: return mergeCells<2>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 3: return mergeCells<3>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 4: return mergeCells<4>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 5: return mergeCells<5>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 6: return mergeCells<6>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 7: return mergeCells<7>(row, m_rowStride, mask, m_maskRowWidth, px);
    case 8: return mergeCells<8>(row, m_rowStride, mask, m_maskRowWidth, px);
    default: return mergeCells(row, m_rowStride, mask, m_maskRowWidth, cell, px);
    }
}

namespace
{

int64_t floorDiv(int64_t a, int64_t b) noexcept
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Narrows [first, end) to the steps k whose position v + k x step may lie in
// [low, high) (widened by a step each way; the stamps check their reach anyway).
void keepSteps(int64_t v, int64_t step, int64_t low, int64_t high, int64_t& first, int64_t& end) noexcept
{
    if (step == 0)
    {
        if (v < low || v >= high)
            end = first;
        return;
    }
    const int64_t a = step > 0 ? low - v : v - high, b = step > 0 ? high - v : v - low;
    const int64_t s = step > 0 ? step : -step;
    first = std::max(first, floorDiv(a, s) - 1);
    end = std::min(end, floorDiv(b, s) + 2);
}

} // namespace

void CCoverageBuffer::stampRun(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) noexcept
{
    int64_t first = 0, end = n;
    // A long run (a line across the window) reaches a clip in a few of its steps:
    // only those are visited.
    if (n > 16)
    {
        const int64_t cell = m_cell, one = int64_t(1) << kFractionBits;
        keepSteps(x, dx, (m_reachLeft - cell + 1) * one, int64_t(m_reachRight) * one, first, end);
        keepSteps(y, dy, (m_reachTop - cell + 1) * one, int64_t(m_reachBottom) * one, first, end);
        first = std::max<int64_t>(first, 0);
        end = std::min<int64_t>(end, n);
    }
    for (int64_t i = first; i < end; ++i)
        stampAt(int32_t(x + i * dx), int32_t(y + i * dy));
}

void CCoverageBuffer::composite(CLinearBitmap& bitmap, const CRectI& clip, const CColor& colour,
                                uint32_t index, double opacity) const noexcept
{
    if (!m_rows)
        return;
    const uint32_t source = index < 256 && colour.ramp() ? colour.ramp()[index] : 0xFFFFFFFFu;
    double ov = roundHalfAway(opacity * 128.0 * colour.opacity);
    const int32_t o = !(ov > 0.0) ? 0 : ov > 128.0 ? 128 : int32_t(ov);
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y)
    {
        const int32_t row = y + kMargin;
        const int32_t lo = minX(row);
        if (lo == -1)
            continue;
        const int32_t from = std::max(lo - kMargin, clip.x);
        const int32_t to = std::min(maxX(row) - kMargin, clip.x + clip.width);
        if (from < to)
            gfx::blendCoverage(bitmap.row(y) + from, cover(row) + from + kMargin, to - from, source, o);
    }
}

uint8_t CCoverageBuffer::coverageAt(int32_t x, int32_t y) const noexcept
{
    const int32_t row = y + kMargin;
    if (!m_rows || row < 0 || row >= int32_t(m_height) + 32)
        return 0;
    const int32_t col = x + kMargin;
    return minX(row) != -1 && col >= minX(row) && col < maxX(row) ? cover(row)[col] : 0;
}

} // namespace zun
