/*
 * Renders discs into coverage masks, stores and loads those masks, and shares finished brushes by
 * width. init and renderDisc both build on discRow, which sums chord overlaps that coverageByte
 * scales to a byte. A brush takes its masks either from its own buffer or from memory owned by a
 * stream, and masks() picks between them. The cache creates brushes under its mutex and keeps them
 * until release.
 */
#include "Other/Graphics/CBrush.h"

#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CMutex.h"
#include "Other/Graphics/GraphicsStream_p.h"

#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// The accumulator sums 40 sub-rows of at most 1.0 each, and 40 x 6.375 = 255. A half-covered pixel
// has 20, which gives 127.5 and rounds to 128.
uint8_t coverageByte(double accumulator) noexcept
{
    const double v = std::floor(accumulator * 6.375 + 0.5);
    return uint8_t(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

// One row of a disc of radius r centred at (cx, cy): the mean over 40 sub-rows
// of each pixel's overlap with the disc's chord.
void discRow(double row, double r, double cx, double cy, int32_t columns, uint8_t* out) noexcept
{
    // A brush row has at most 16 columns; for a wider grid only the first 64 bytes of a row are
    // written.
    double acc[64] = {};
    const int32_t n = columns < 64 ? columns : 64;
    // Starting at half a step puts the samples in the middle of the sub-rows, from 0.0125 to
    // 0.9875.
    for (double t = 0.0125; t < 1.0; t += 0.025)
    {
        const double dy = row + t - cy;
        // Sub-rows that miss the disc add nothing, and skipping them keeps the square root's
        // argument positive.
        if (dy * dy >= r * r)
            continue;
        const double h = std::sqrt(r * r - dy * dy);
        for (int32_t c = 0; c < n; ++c)
        {
            const double x0 = c - cx, x1 = x0 + 1.0;
            const double lo = x0 > -h ? x0 : -h, hi = x1 < h ? x1 : h;
            if (hi > lo)
                acc[c] += hi - lo;
        }
    }
    for (int32_t c = 0; c < n; ++c)
        out[c] = coverageByte(acc[c]);
}

struct CBrushCacheData
{
    CMutex mutex;
    CTreeMap<double, CBrush*> brushes;
};

// Returned by reference so that release can set the static pointer itself to null.
CBrushCacheData*& cacheHolder() noexcept
{
    static CBrushCacheData* cache = new CBrushCacheData;
    return cache;
}

} // namespace

void renderDisc(int32_t n, uint8_t* out, int32_t stride, double diameter, double cx, double cy) noexcept
{
    for (int32_t row = 0; row < n; ++row)
        discRow(row, diameter / 2.0, cx, cy, n, out + size_t(row) * stride);
}

uint32_t CBrush::maskBytes() const noexcept
{
    return (cell << bits) * (cell << bits);
}

void CBrush::init(uint32_t newBits, double newWidth) noexcept
{
    m_externalMasks = nullptr;
    width = newWidth;
    bits = newBits;
    // The extra pixel leaves room for the sub-pixel shift. Width 2.5 gives a cell of 4: at 4 bits
    // the centre moves by up to 15/16, so the disc reaches 2.5 + 0.9375 = 3.4375.
    const double k = std::ceil(1.0 + newWidth);
    cell = k <= kMaxCell ? uint32_t(k) : kMaxCell;
    // Past the limit the radius stays at 7.5, a 15-pixel disc in a 16-pixel cell, while the width
    // member keeps the requested value.
    const double r = k <= kMaxCell ? newWidth / 2.0 : 7.5;
    offset = r - 0.5;
    if (bits > 8) // no mask image that large is ever wanted
    {
        m_masks.setSize(0);
        return;
    }
    const uint32_t S = 1u << bits;
    m_masks.setSize(int(maskBytes()));
    const uint32_t rowWidth = maskRowWidth();
    // The masks form one image of S x S cells, in the layout mask() expects. With cell 4 and 4
    // bits a row is 64 bytes, so row 1 of mask (3, 2) starts at (2 x 4 + 1) x 64 + 3 x 4 = 588.
    for (uint32_t sy = 0; sy < S; ++sy)
        for (uint32_t sx = 0; sx < S; ++sx)
            for (uint32_t row = 0; row < cell; ++row)
                discRow(row, r, r + double(sx) / S, r + double(sy) / S, int32_t(cell),
                        m_masks.data() + size_t(sy * cell + row) * rowWidth + size_t(sx) * cell);
}

CError* CBrush::read(CInputStream& stream)
{
    if (CError* e = gfx::readF64(stream, offset))
        return passError(e);
    if (CError* e = gfx::readF64(stream, width))
        return passError(e);
    if (CError* e = gfx::readU32(stream, cell))
        return passError(e);
    if (CError* e = gfx::readU32(stream, bits))
        return passError(e);
    // The strokes place stamps by offset and space them by width: both must be
    // what init could have made.
    const bool shapeValid = cell >= 1 && cell <= kMaxCell && bits <= 8 && offset >= -0.5 && offset <= 7.0 &&
                            width > 0.0 && width <= 1e6;
    // The pointer is taken before the length is read, which is why the masks begin 4 bytes after
    // it.
    if (const uint8_t* p = stream.getDataPtr())
    {
        uint32_t length;
        if (CError* e = gfx::readU32(stream, length))
            return passError(e);
        // skip is given a signed 32-bit count, so a greater length would turn negative in the
        // cast.
        if (length > 0x7FFFFFFFu)
            return raiseError("@zunstr_CBrush_read_Size Brush masks too large (%1 bytes).",
                              {CString(int64_t(length))});
        if (CError* e = stream.skip(int32_t(length)))
            return passError(e);
        m_masks.setSize(0);
        m_externalMasks = p + 4;
        // The shape is tested first, so maskBytes sees at most cell 16 and 8 bits: 4096 x 4096 =
        // 16777216 fits in 32 bits. Surplus mask bytes are accepted.
        if (!shapeValid || length < maskBytes())
        {
            m_externalMasks = nullptr;
            cell = 0;
            return raiseError("@zunstr_CBrush_read_Invalid Invalid brush (cell %1, %2 bits, %3 mask bytes).",
                              {CString(int64_t(cell)), CString(int64_t(bits)), CString(int64_t(length))});
        }
        return nullptr;
    }
    // masks() prefers the external pointer, so one left from an earlier read would hide the buffer
    // filled here.
    m_externalMasks = nullptr;
    if (CError* e = stream.readData(m_masks))
        return passError(e);
    if (!shapeValid || uint32_t(m_masks.size()) < maskBytes())
    {
        // The texts are made before the members are reset, so that the message shows the refused
        // values.
        const CString size{int64_t(m_masks.size())};
        m_masks.setSize(0);
        const CString cellText{int64_t(cell)};
        cell = 0;
        return raiseError("@zunstr_CBrush_read_Invalid Invalid brush (cell %1, %2 bits, %3 mask bytes).",
                          {cellText, CString(int64_t(bits)), size});
    }
    return nullptr;
}

CError* CBrush::write(COutputStream& stream) const
{
    if (CError* e = gfx::writeF64(stream, offset))
        return passError(e);
    if (CError* e = gfx::writeF64(stream, width))
        return passError(e);
    if (CError* e = gfx::writeU32(stream, cell))
        return passError(e);
    if (CError* e = gfx::writeU32(stream, bits))
        return passError(e);
    // Masks read in place are written too, so that a brush always reads back whole.
    const uint32_t size = m_externalMasks ? maskBytes() : uint32_t(m_masks.size());
    if (CError* e = gfx::writeU32(stream, size))
        return passError(e);
    if (size > 0)
        if (CError* e = stream.write(masks(), size))
            return passError(e);
    return nullptr;
}

const CBrush& CBrushCache::getBrush(double width) noexcept
{
    CBrushCacheData& cache = *cacheHolder();
    CScopedLock<CMutex> guard(cache.mutex);
    auto* node = cache.brushes.findOrInsert(width);
    // The lock is held through init, so a second caller for the same width waits and finds a
    // finished brush.
    if (!node->value)
    {
        auto* brush = new CBrush;
        brush->init(4, width);
        node->value = brush;
    }
    // The reference outlives the lock because the tree holds pointers and only release deletes the
    // brushes.
    return *node->value;
}

// A repeated call does nothing. References from getBrush end here, and getBrush must not be called
// afterwards, as the holder stays null.
void CBrushCache::release() noexcept
{
    CBrushCacheData*& cache = cacheHolder();
    if (!cache)
        return;
    for (auto& node : cache->brushes)
        delete node.value;
    delete cache;
    cache = nullptr;
}

} // namespace zun
