// A row-major bitmap of 4-byte pixels (red, green, blue, then a fourth byte that
// is carried along and never displayed), and its fills, lines, copies, blends
// and layer blits. Only copyRect clips: every other operation takes rectangles
// and coordinates inside the bitmap. One writer thread at a time.
//
// Opacities named o are integers in 1/32768: below 129 nothing is drawn, from
// 32640 (255 x 128) the source replaces the pixel, in between every byte gets the
// rounding blend old + ((source - old) x o + 16384) >> 15.
#pragma once

#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CColor;
class CError;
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
