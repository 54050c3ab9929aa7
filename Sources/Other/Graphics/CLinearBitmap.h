// A row-major bitmap of 4-byte pixels (red, green, blue, then a fourth byte that
// is carried along and never displayed), and its fills, lines, copies, blends
// and layer blits. Only copyRect clips: every other operation takes rectangles
// and coordinates inside the bitmap. One writer thread at a time.
//
// Opacities named o are integers in 1/32768: below 129 nothing is drawn, from
// 32640 (255 x 128) the source replaces the pixel, in between every byte gets the
// rounding blend old + ((source - old) x o + 16384) >> 15.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CColor;
class CCoverageBuffer;
class CError;
struct CCurveDraw;
struct CLayerDraw;

struct CRectI
{
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class CLinearBitmap : public CZunMemAllocator
{
public:
    static constexpr int32_t kMinOpacity = 129;
    static constexpr int32_t kOpaque = 32640;

    CLinearBitmap() noexcept = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    virtual ~CLinearBitmap();

    // The same size keeps the pixels (even with clear); another size discards them.
    [[nodiscard]] virtual CError* setSize(uint32_t width, uint32_t height, bool clear);

    // \name Fills and lines
    // Ramp entry index of the colour (white for index 256 and up or no ramp), at
    // opacity x the colour's opacity.
    void fillRect(const CRectI& rect, const CColor& colour, uint32_t index, double opacity) noexcept;
    // XOR with the bytes red, green, blue, alpha (low bytes of each value).
    void xorRect(const CRectI& rect, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) noexcept;
    // Inclusive ends; nothing when x2 < x1. The caller drops o below 129.
    void drawHLine(int32_t x1, int32_t x2, int32_t y, uint32_t red, uint32_t green, uint32_t blue,
                   int32_t o) noexcept;
    void drawVLine(int32_t x, int32_t y1, int32_t y2, uint32_t red, uint32_t green, uint32_t blue,
                   int32_t o) noexcept;

    // \name Copies and blends
    void assign(const CLinearBitmap& source) noexcept;
    void assignRect(const CLinearBitmap& source, const CRectI& rect) noexcept;
    // The source rectangle (inside the source) moved by the offset, clipped here.
    void copyRect(const CLinearBitmap& source, int32_t offsetX, int32_t offsetY,
                  const CRectI& sourceRect) noexcept;
    // Nothing when the sizes differ.
    void blend(const CLinearBitmap& source, double opacity) noexcept;
    void blendRect(const CLinearBitmap& source, const CRectI& rect, double opacity) noexcept;
    // Every byte below 240 is raised by 16.
    void lighten() noexcept;

    // \name Layer blits
    // Draws a prepared layer with its image origin at (x, y), touching only
    // pixels inside clip. Any thread may draw one record into its own bitmap.
    void drawLayer(const CLayerDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;

    // \name Curves (record members, see CCurveDraw)
    void drawNothing(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // One-pixel polyline: segments clipped, each drawn without its end pixel so
    // joints are drawn once, then the final pixel.
    void drawPolyline(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // One-pixel lines between end points inside the bitmap (no clipping): the end
    // pixel is left out unless it lies on the bitmap's first or last row (steep)
    // or column (flat). drawLine sets (red, green, blue, 255); blendLine moves
    // red, green and blue by floor((c - old) x o / 32768).
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t red, uint32_t green,
                  uint32_t blue) noexcept;
    void blendLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t red, uint32_t green,
                   uint32_t blue, uint32_t o) noexcept;
    // One-pixel curve of samples one column apart: each visible column draws one
    // vertical run joining its sample's row to the halfway rows towards its
    // neighbours (set when opaque, else rounding-blended).
    void drawSampledCurve(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // The area under the samples (or between two curves) shaded by the record's
    // vertical gradient, through the bitmap's row table.
    void fillSampledCurve(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // Vertical runs of the fills: rows [y1, y2) of column x, k counting rows from
    // y1, every pixel a rounding blend of (red, green, blue, 255) or of a table
    // pixel, with the weight each variant names:
    // (weights[k] x (a0 + k x step)) >> 15;
    void blendColumn(const uint32_t* weights, int32_t a0, int32_t step, uint32_t red, uint32_t green,
                     uint32_t blue, int32_t x, int32_t y1, int32_t y2) noexcept;
    // pixels[k] with weight a0 + k x step;
    void blendColumn(const uint32_t* pixels, int32_t a0, int32_t step, int32_t x, int32_t y1,
                     int32_t y2) noexcept;
    // start + k x ((end - start) / max(rows - 1, 1));
    void blendColumn(int32_t start, int32_t end, uint32_t red, uint32_t green, uint32_t blue, int32_t x,
                     int32_t y1, int32_t y2) noexcept;
    // weights[k];
    void blendColumn(const uint32_t* weights, uint32_t red, uint32_t green, uint32_t blue, int32_t x,
                     int32_t y1, int32_t y2) noexcept;
    // pixels[k] copied when o >= 32640, else blended with weight o.
    void blendColumn(const uint32_t* pixels, int32_t o, int32_t x, int32_t y1, int32_t y2) noexcept;
    // The fills' per-row table (pixels or weights), one entry per clip row (then scratch).
    const CArray<uint32_t>& rowTable() const noexcept { return m_rowTable; }
    // Thick anti-aliased polyline with the record's brush, through the coverage buffer.
    void strokePolyline(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // The same for samples one column apart, stroking only those within a brush
    // cell of the clip.
    void strokeSampledCurve(const CCurveDraw& record, int32_t x, int32_t y, const CRectI& clip) noexcept;
    // The bitmap's stroke scratch, sized to the bitmap on use; null before the first stroke.
    const CCoverageBuffer* coverageBuffer() const noexcept { return m_coverage; }

    uint8_t* pixels() noexcept { return m_pixels; }
    const uint8_t* pixels() const noexcept { return m_pixels; }
    uint32_t width() const noexcept { return m_width; }
    uint32_t height() const noexcept { return m_height; }
    uint32_t stride() const noexcept { return m_stride; }
    uint32_t* row(int32_t y) noexcept { return reinterpret_cast<uint32_t*>(m_pixels + size_t(y) * m_stride); }
    const uint32_t* row(int32_t y) const noexcept
    {
        return reinterpret_cast<const uint32_t*>(m_pixels + size_t(y) * m_stride);
    }

    // The opacity of a real-valued weight, rounded half away from zero.
    static int32_t opacityOf(double opacity) noexcept;

protected:
    uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_stride = 0;

private:
    template <typename Plot>
    void walkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) noexcept;
    CCoverageBuffer& coverage() noexcept;
    void strokePoints(const CCurveDraw& record, const double* points, int32_t count, int32_t x, int32_t y,
                      const CRectI& clip) noexcept;

    CCoverageBuffer* m_coverage = nullptr;
    CArray<uint32_t> m_rowTable;
};

// One rounding blend of a source pixel word into a pixel word, all four bytes.
inline uint32_t blendPixel(uint32_t old, uint32_t source, int32_t o) noexcept
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int32_t d = int32_t((old >> shift) & 255);
        const int32_t s = int32_t((source >> shift) & 255);
        int32_t v = d + (((s - d) * o + 16384) >> 15);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= uint32_t(v) << shift;
    }
    return out;
}

} // namespace zun
