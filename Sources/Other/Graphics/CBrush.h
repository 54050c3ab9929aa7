// A round anti-aliased brush for one stroke width: coverage masks of a disc at
// 2^bits x 2^bits sub-pixel positions, so that a stamp anywhere is a table
// look-up. Brushes are made once per width and shared through the process-wide
// cache; a brush handed out is never changed, so any thread reads it unlocked.
#pragma once

#include "Core/Containers/CBuffer.h"

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

class CBrush
{
public:
    // Masks are cells of at most this many pixels a side: wider brushes stop growing.
    static constexpr uint32_t kMaxCell = 16;

    CBrush() noexcept = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    void init(uint32_t bits, double width) noexcept;
    // From a stream that offers its memory, the masks stay there (it must outlive
    // the brush). Stored values are untrusted: a cell or bit count the masks
    // cannot have, or too few mask bytes, is refused.
    [[nodiscard]] CError* read(CInputStream& stream);
    // The masks the brush uses, also when they were read in place.
    [[nodiscard]] CError* write(COutputStream& stream) const;

    const uint8_t* masks() const noexcept { return m_externalMasks ? m_externalMasks : m_masks.data(); }
    // Mask of sub-pixel position (sx, sy): cell rows of cell bytes, maskRowWidth() apart.
    const uint8_t* mask(uint32_t sx, uint32_t sy) const noexcept
    {
        return masks() + size_t(sy) * cell * maskRowWidth() + size_t(sx) * cell;
    }
    uint32_t maskRowWidth() const noexcept { return cell << bits; }

    double offset = 0.0; // radius - 0.5
    double width = 0.0;
    uint32_t cell = 0;
    uint32_t bits = 0;

private:
    uint32_t maskBytes() const noexcept;

    CByteBuffer m_masks;
    const uint8_t* m_externalMasks = nullptr;
};

// The process-wide brushes, one per width (compared exactly), never removed.
class CBrushCache
{
public:
    // Made at 16 x 16 positions on the first request, under the cache's mutex, so
    // that two callers asking for a new width get one brush. Any thread.
    static const CBrush& getBrush(double width) noexcept;
    // Exit action: the cached brushes are freed.
    static void release() noexcept;
};

// Coverage (0..255) of a disc of that diameter centred at (cx, cy) over an
// n x n byte grid, rows stride bytes apart; the masks' method.
void renderDisc(int32_t n, uint8_t* out, int32_t stride, double diameter, double cx, double cy) noexcept;

} // namespace zun
