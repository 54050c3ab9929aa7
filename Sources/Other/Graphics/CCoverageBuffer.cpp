#include "Other/Graphics/CCoverageBuffer.h"
#include "Core/Tools/Numbers.h"

#include "Other/Graphics/BlendKernels_p.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    for (uint32_t r = 0; r < m_height + 32; ++r)
        setSpan(int32_t(r), -1, -1);
    if (count < 2 || m_cell == 0)
        return;
    xOffset += kMargin - brush.offset;
    yOffset += kMargin - brush.offset;
    const double xmin = 1e-5, ymin = 1e-5;
    const double xmax = double(m_width) - m_cell + 32 - 1e-5, ymax = double(m_height) - m_cell + 32 - 1e-5;
    const double unit = double(1 << kFractionBits);
    const double grid = double(1u << m_bits); // ldexp by bits, without its call per segment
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
        const double dx = x2 - x1, dy = y2 - y1;
        const double length = std::sqrt(dx * dx + dy * dy);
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
        endX = x2;
        endY = y2;
    }
    if (lastKept)
        stampRun(int32_t(std::floor(endX * unit)), int32_t(std::floor(endY * unit)), 0, 0, 1);
}

void CCoverageBuffer::stampRun(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) noexcept
{
    const int32_t cell = int32_t(m_cell);
    for (int32_t i = 0; i < n; ++i, x += dx, y += dy)
    {
        const int32_t X = x >> m_shift, Y = y >> m_shift;
        const int32_t px = X >> m_bits, py = Y >> m_bits;
        // Most of a long line's stamps reach nowhere a composite will read.
        if (py >= m_reachBottom || py + cell <= m_reachTop || px >= m_reachRight || px + cell <= m_reachLeft)
            continue;
        const uint32_t sx = uint32_t(X) & m_subMask, sy = uint32_t(Y) & m_subMask;
        for (int32_t r = 0; r < cell; ++r)
        {
            const uint8_t* mask = m_masks + size_t(sy * m_cell + uint32_t(r)) * m_maskRowWidth + sx * m_cell;
            const int32_t row = py + r;
            uint8_t* cov = cover(row);
            const int32_t lo = minX(row), hi = maxX(row);
            if (lo == -1)
            {
                std::memcpy(cov + px, mask, size_t(cell));
                setSpan(row, px, px + cell);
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
                setSpan(row, lo, px + cell);
            }
            else if (px >= lo)
            {
                const int32_t overlap = hi - px;
                for (int32_t c = 0; c < overlap; ++c)
                    cov[px + c] = cov[px + c] > mask[c] ? cov[px + c] : mask[c];
                std::memcpy(cov + hi, mask + overlap, size_t(cell - overlap));
                setSpan(row, lo, px + cell);
            }
            else
            {
                std::memset(cov + px + 1, 0, size_t(lo - px - 1));
                cov[px] = mask[0];
                for (int32_t c = 1; c < cell; ++c)
                    cov[px + c] = cov[px + c] > mask[c] ? cov[px + c] : mask[c];
                setSpan(row, px, hi > px + cell ? hi : px + cell);
            }
        }
    }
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
