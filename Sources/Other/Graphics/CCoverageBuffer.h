// The coverage of one brush stroke per pixel: stamps of the brush's disc masks
// merged by maximum, then blended into the bitmap once per pixel. Each row keeps
// the span it uses (min x, max x exclusive; min x -1 when empty) so that a reset
// writes one word per row, on the rows stamps reached since the last reset. The
// grid is the bitmap's moved by 16 pixels both ways, so stamps may reach 16
// pixels past every edge. Belongs to one bitmap and the thread drawing into it.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <climits>
#include <cstdint>

namespace zun
{

class CBrush;
class CColor;

// Cohen-Sutherland on doubles: 0 when the (possibly shortened) segment survives,
// written back; non-zero when it is rejected (the endpoints left as they were).
int clipSegment(double xmin, double ymin, double xmax, double ymax, double& x1, double& y1, double& x2,
                double& y2) noexcept;

class CCoverageBuffer : public CZunMemAllocator
{
public:
    static constexpr int kMargin = 16;
    static constexpr int kFractionBits = 20; // stamp positions in 1/2^20 pixel

    CCoverageBuffer() noexcept = default;
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;
    ~CCoverageBuffer();

    void init(uint32_t width, uint32_t height) noexcept;
    // Resets, then stamps the polyline with the disc centred on each point's
    // pixel centre, moved by the offsets.
    void stroke(const double* points, int32_t count, const CBrush& brush, double xOffset,
                double yOffset) noexcept;
    // The same for a composite into clip alone (bitmap pixels): stamps that
    // reach none of its pixels are left out, so the coverage within the clip
    // is the whole stroke's and outside it may lack some.
    void stroke(const double* points, int32_t count, const CBrush& brush, double xOffset, double yOffset,
                const CRectI& clip) noexcept;
    void stampRun(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) noexcept;
    // Blends the colour (ramp entry index, white without) through the coverage,
    // weight coverage x round(opacity x colour opacity x 128); coverage below 3
    // leaves the pixel.
    void composite(CLinearBitmap& bitmap, const CRectI& clip, const CColor& colour, uint32_t index,
                   double opacity) const noexcept;

    bool hasRows() const noexcept { return m_rows != nullptr; }
    uint32_t width() const noexcept { return m_width; }
    uint32_t height() const noexcept { return m_height; }
    // Coverage of bitmap pixel (x, y), 0 outside the row's span.
    uint8_t coverageAt(int32_t x, int32_t y) const noexcept;

private:
    // Span headers may sit unaligned (rows are width + 40 bytes apart).
    int32_t minX(int32_t row) const noexcept { return load(row, 0); }
    int32_t maxX(int32_t row) const noexcept { return load(row, 4); }
    void setSpan(int32_t row, int32_t lo, int32_t hi) noexcept
    {
        __builtin_memcpy(m_rows + size_t(row) * m_rowStride, &lo, 4);
        __builtin_memcpy(m_rows + size_t(row) * m_rowStride + 4, &hi, 4);
    }
    int32_t load(int32_t row, int at) const noexcept
    {
        int32_t v;
        __builtin_memcpy(&v, m_rows + size_t(row) * m_rowStride + at, 4);
        return v;
    }
    uint8_t* cover(int32_t row) const noexcept { return m_rows + size_t(row) * m_rowStride + 8; }
    void stampAt(int32_t x, int32_t y) noexcept;

    // Stamps are made only where they reach these rows and columns of the grid.
    int32_t m_reachTop = INT32_MIN, m_reachBottom = INT32_MAX;
    int32_t m_reachLeft = INT32_MIN, m_reachRight = INT32_MAX;
    // The rows stamps reached since the last reset (empty: top above bottom).
    int32_t m_usedTop = INT32_MAX, m_usedBottom = INT32_MIN;
    const uint8_t* m_masks = nullptr;
    uint32_t m_maskRowWidth = 0;
    uint32_t m_cell = 0;
    uint32_t m_bits = 0;
    uint32_t m_subMask = 0;
    uint32_t m_shift = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint8_t* m_data = nullptr;
    uint8_t* m_rows = nullptr;
    uint32_t m_rowStride = 0;
};

} // namespace zun
