/*
 * Holds one layer's pixels and geometry, packs pixels into a run-length form and makes copies of
 * the layer at other scales. getScaled drives the work: it looks for an existing copy, otherwise
 * computes the new geometry, resamples the raw pixels and hands them to encodePixels. The copies
 * belong to the source layer, and the spin lock of the resample work chain guards both that chain
 * and the lists of copies. The lock is released during the slow part, so the list is searched
 * again before a copy is added.
 */
#include "Other/Graphics/CImageLayer.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"
#include "Other/CLayerResampleWork.h"
#include "Other/Graphics/CImageLayerData.h"
#include "Other/Graphics/CImageResampler.h"
#include "Other/Graphics/GraphicsStream_p.h"

#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// The growing output of encodePixels: a pooled block, grown by half again.
class CEncodeOutput
{
public:
    explicit CEncodeOutput(int32_t initial) noexcept { reserve(initial); }
    ~CEncodeOutput()
    {
        if (m_data)
            CZunMemAllocator::free(m_data);
    }
    // Returns room for n bytes, not yet set. The pointer holds only until the next append, which
    // may move the block.
    uint8_t* append(int32_t n) noexcept
    {
        reserve(m_size + n);
        uint8_t* at = m_data + m_size;
        m_size += n;
        return at;
    }
    uint8_t* data() noexcept { return m_data; }
    int32_t size() const noexcept { return m_size; }

private:
    void reserve(int32_t n) noexcept
    {
        if (n <= m_capacity)
            return;
        // The 256 gets an empty buffer started; after that 256 grows to 640. A request beyond the
        // grown size is met exactly.
        int32_t capacity = m_capacity + m_capacity / 2 + 256;
        if (capacity < n)
            capacity = n;
        m_data = static_cast<uint8_t*>(m_data ? CZunMemAllocator::realloc(m_data, size_t(capacity))
                                              : CZunMemAllocator::alloc(size_t(capacity)));
        m_capacity = capacity;
    }
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
};

// Writes the low byte first whatever the host's byte order, and at any alignment.
void putU32(uint8_t* at, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

} // namespace

// For 32-bit pixels this is the rounded mean of the first byte of each pixel in rows and columns 1
// to 6, or as far as the layer goes: a 5 x 3 layer averages columns 1 to 4 of rows 1 and 2. Other
// depths take the very first byte. Layers too small to sample give 255.
int32_t computeRepValue(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel) noexcept
{
    if (bitsPerPixel == 32)
    {
        if (width < 2 || height < 2)
            return 255;
        const int32_t lastCol = width - 1 < 6 ? width - 1 : 6;
        const int32_t lastRow = height - 1 < 6 ? height - 1 : 6;
        int64_t sum = 0;
        int32_t count = 0;
        for (int32_t y = 1; y <= lastRow; ++y)
            for (int32_t x = 1; x <= lastCol; ++x)
            {
                sum += pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                ++count;
            }
        // The outer row and column are skipped, so a 2 x 2 layer leaves one pixel.
        return count ? int32_t(roundHalfAwayTo<int64_t>(double(sum) / count)) : 255;
    }
    if (int64_t(width) * height == 0)
        return 255;
    return pixels[0];
}

void CImageLayer::init(int32_t newColorIndex, int32_t newWidth, int32_t newHeight, int32_t newOffsetX,
                       int32_t newOffsetY, int32_t newPadWidth, int32_t newPadHeight, int32_t newAlignFlags,
                       int32_t newPixelKind, int32_t newRepValue, const uint8_t* pixels, int32_t bitsPerPixel,
                       double newScale, double newAdvance) noexcept
{
    colorIndex = newColorIndex;
    width = newWidth;
    height = newHeight;
    offsetX = newOffsetX;
    offsetY = newOffsetY;
    padWidth = newPadWidth;
    padHeight = newPadHeight;
    alignFlags = newAlignFlags;
    pixelKind = newPixelKind;
    scale = newScale;
    invScale = 1.0 / newScale;
    advance = newAdvance;
    isEncoded = 0;
    // A negative value asks for it to be computed. The pixels are read for this alone and are not
    // stored by init.
    repValue = newRepValue >= 0 ? newRepValue : computeRepValue(pixels, width, height, bitsPerPixel);
}

// Replaces the layer's data with its packed form: the height in two bytes, one 32-bit offset per
// row counted from the start of the data, then the runs of each row. The pixels must be tightly
// packed rows, and pixelKind, width and height must be set beforehand, as the copy in getScaled
// does.
void CImageLayer::encodePixels(const uint8_t* pixels, uint32_t bitsPerPixel) noexcept
{
    const int32_t step = int32_t(bitsPerPixel / 8);
    // Without an alpha byte (-1) every pixel counts as opaque.
    const int32_t alphaAt = bitsPerPixel == 8 ? 0 : bitsPerPixel == 16 ? 1 : bitsPerPixel == 32 ? 3 : -1;
    const int32_t kind = pixelKind;
    // Bytes stored per opaque pixel: kind 1 needs none because the run header says it all, kind 2
    // drops its alpha and keeps 1, kind 4 keeps all 4.
    const int32_t opaqueBytes = kind == 4 ? 4 : kind - 1;
    const int32_t tableBytes = 2 + 4 * (height > 0 ? height : 0);
    isEncoded = 1;
    extData = nullptr;
    extSize = 0;

    CEncodeOutput out(tableBytes);
    std::memset(out.append(tableBytes), 0, size_t(tableBytes));
    out.data()[0] = uint8_t(height);
    out.data()[1] = uint8_t(uint32_t(height) >> 8);

    // With no width the offsets all stay 0, the mark of a wholly transparent row.
    if (width > 0)
    {
        // Holds the pixels of a single run. It cannot overflow because runs are cut at
        // kMaxRunLength.
        CByteBuffer scratch(kMaxRunLength * (kind > 0 ? kind : 1));
        for (int32_t y = 0; y < height; ++y)
        {
            // out.data() is fetched anew for each write, since appending runs may have moved the
            // block.
            putU32(out.data() + 2 + 4 * y, uint32_t(out.size()));
            const uint8_t* row = pixels + size_t(y) * size_t(width) * size_t(step);
            int32_t runClass = -1, runLength = 0, runBytes = 0;
            bool oneColour = true;
            uint8_t firstColour[4] = {};

            auto emit = [&]()
            {
                // A wholly transparent row stores no run, only offset 0, which no real row can
                // have because the table comes first. A row wider than kMaxRunLength is split
                // before this test can match, so it keeps its runs.
                if (runClass == 0 && runLength == width)
                {
                    putU32(out.data() + 2 + 4 * y, 0);
                    return;
                }
                int32_t runKind = runClass;
                if (runClass == 2 && oneColour)
                    runKind = 3;
                // The low two bits hold the run kind, bit 2 marks a two-byte header and the length
                // starts at bit 3. Length 31 of kind 3 gives 251 and still fits one byte; length
                // 100 of kind 1 gives 801, stored as 0x25, 0x03.
                const uint32_t header = uint32_t(runLength) * 8 + uint32_t(runKind);
                if (runLength <= 31)
                    *out.append(1) = uint8_t(header);
                else
                {
                    uint8_t* h = out.append(2);
                    h[0] = uint8_t(header | 4);
                    h[1] = uint8_t(header >> 8);
                }
                // A one-colour run stores just its first pixel, which lies at the start of the
                // scratch buffer.
                const int32_t bytes = runKind == 3 ? opaqueBytes : runBytes;
                if (bytes > 0)
                    std::memcpy(out.append(bytes), scratch.data(), size_t(bytes));
            };

            for (int32_t x = 0; x < width; ++x)
            {
                const uint8_t* px = row + size_t(x) * size_t(step);
                int32_t cls = 2;
                if (alphaAt >= 0)
                {
                    const uint8_t a = px[alphaAt];
                    // Near-transparent alpha (0 to 3) is dropped and near-opaque alpha (254, 255)
                    // becomes full, which makes longer runs; only 1 means the alpha is stored per
                    // pixel.
                    cls = a < 4 ? 0 : a < 254 ? 1 : 2;
                }
                if (cls != runClass || runLength >= kMaxRunLength)
                {
                    if (runLength > 0)
                        emit();
                    runClass = cls;
                    runLength = 0;
                    runBytes = 0;
                    oneColour = true;
                }
                uint8_t* dst = scratch.data() + runBytes;
                uint8_t colour[4] = {};
                int32_t colourBytes = 0;
                if (cls == 1)
                {
                    if (kind == 1)
                        dst[0] = px[alphaAt];
                    else if (kind == 2)
                    {
                        dst[0] = px[0];
                        dst[1] = px[alphaAt];
                    }
                    else
                    {
                        dst[0] = px[2];
                        dst[1] = px[1];
                        dst[2] = px[0];
                        dst[3] = px[alphaAt];
                    }
                    runBytes += kind;
                }
                else if (cls == 2)
                {
                    if (kind == 2)
                    {
                        colour[0] = px[0];
                        colourBytes = 1;
                    }
                    else if (kind == 4)
                    {
                        colour[0] = px[2];
                        colour[1] = px[1];
                        colour[2] = px[0];
                        colour[3] = 255;
                        // The fourth byte is the constant 255, so comparing three is enough.
                        colourBytes = 3;
                    }
                    if (opaqueBytes > 0)
                        std::memcpy(dst, colour, size_t(opaqueBytes));
                    runBytes += opaqueBytes;
                    if (runLength == 0)
                        std::memcpy(firstColour, colour, 4);
                    else if (std::memcmp(firstColour, colour, size_t(colourBytes)) != 0)
                        oneColour = false;
                }
                ++runLength;
            }
            // Runs end with their row, so each row can be decoded from its offset alone.
            if (runLength > 0)
                emit();
        }
    }
    data.setSize(out.size());
    std::memcpy(data.data(), out.data(), size_t(out.size()));
}

// Leaves colorIndex and the scaled copies as they are.
void CImageLayer::reset() noexcept
{
    scale = 1.0;
    invScale = 1.0;
    width = height = offsetX = offsetY = padWidth = padHeight = alignFlags = 0;
    repValue = 128;
    advance = 0.0;
    pixelKind = 1;
    isEncoded = 0;
    extData = nullptr;
    extSize = 0;
    data.setSize(0);
}

// Deletes the scaled copies, so pointers that getScaled handed out end here. It takes no lock:
// nobody else may be using the layer. extData is let go without being freed.
void CImageLayer::destroy() noexcept
{
    for (int i = copies.count() - 1; i >= 0; --i)
        delete copies[i];
    copies.clear();
    data.setSize(0);
    extData = nullptr;
    extSize = 0;
}

CError* CImageLayer::load(CInputStream& stream)
{
    if (CError* e = gfx::readI16(stream, colorIndex))
        return passError(e);
    return passError(CImageLayerData::load(*this, stream));
}

CError* CImageLayer::save(COutputStream& stream) const
{
    if (CError* e = gfx::writeI16(stream, colorIndex))
        return passError(e);
    return passError(CImageLayerData::save(*this, stream));
}

namespace
{

// Sizes and offsets of a copy beyond this are not made: an empty copy instead.
constexpr double kMaxCopySide = 32767.0;
// A separate limit on the area, since two sides that each pass could still multiply to about a
// thousand million pixels.
constexpr double kMaxCopyPixels = 4096.0 * 4096.0;

// Also false for not-a-number, which fails both comparisons.
bool fitsCopy(double v) noexcept
{
    return v >= -kMaxCopySide && v <= kMaxCopySide;
}

} // namespace

// Finds the copy's size and offset, and where in the source its first pixel samples. Take scale 2,
// offset -3 and width 10 drawn at scale 1: f is 0.5 and step 2, the offset becomes -2, x0 is -1
// and the width is 5.5 rounded up to 6.
CImageLayer::CScaledGeometry CImageLayer::computeScaledGeometry(double s) const noexcept
{
    CScaledGeometry g{width, height, offsetX, offsetY, 0.0, 0.0, 1.0};
    if (s == scale)
        return g;
    const double f = s * invScale;
    const double step = 1.0 / f;
    g.step = step;
    const double newOffsetX = std::floor(offsetX * f), newOffsetY = std::floor(offsetY * f);
    const double x0 = newOffsetX * step - offsetX;
    const double y0 = newOffsetY * step - offsetY;
    // Cutting to 1/128 pixel before rounding up keeps floating-point noise from adding a column:
    // 5.000001 stays 5.
    const double newWidth = std::ceil(std::trunc((width - x0) * 128.0 * f) / 128.0);
    const double newHeight = std::ceil(std::trunc((height - y0) * 128.0 * f) / 128.0);
    // Written as a negated test so that a not-a-number scale is refused too. It must precede the
    // casts below, as converting an out-of-range double to an integer is undefined.
    if (!(s >= kMinScale && s <= kMaxScale && scale >= kMinScale && scale <= kMaxScale) ||
        !fitsCopy(newOffsetX) || !fitsCopy(newOffsetY) || !fitsCopy(newWidth) || !fitsCopy(newHeight) ||
        newWidth * newHeight > kMaxCopyPixels)
    {
        g = CScaledGeometry{0, 0, 0, 0, 0.0, 0.0, 1.0};
        return g;
    }
    g.offsetX = int32_t(newOffsetX);
    g.offsetY = int32_t(newOffsetY);
    g.width = int32_t(newWidth);
    g.height = int32_t(newHeight);
    // The centre of the first destination pixel in source pixel indices, where index 0 has its
    // centre at 0: -1 + 1 - 0.5 = -0.5 in the example.
    g.xStart = x0 + step / 2.0 - 0.5;
    g.yStart = y0 + step / 2.0 - 0.5;
    // Rounding the size up leaves a slack, here (6 - 5.5) x 2 = 1 source pixel. Alignment 2 moves
    // the start by all of it, 1 by half and 0 not at all; the low two flag bits are horizontal,
    // the next two vertical.
    const double xShift = (g.width - (width - x0) * f) * step;
    const double yShift = (g.height - (height - y0) * f) * step;
    switch (alignFlags & 3)
    {
    case 2: g.xStart += xShift; break;
    case 1: g.xStart += xShift / 2.0; break;
    default: break;
    }
    switch ((alignFlags >> 2) & 3)
    {
    case 2: g.yStart += yShift; break;
    case 1: g.yStart += yShift / 2.0; break;
    default: break;
    }
    return g;
}

int CImageLayer::copyCount() const noexcept
{
    CResampleWorkChain& chain = resampleWorkChain();
    CScopedLock<CSpinLock> guard(chain.lock);
    return copies.count();
}

namespace
{

// The caller must hold the chain's lock. Scales match only when exactly equal.
CImageLayer* findCopy(const CArray<CImageLayer*>& copies, double s) noexcept
{
    for (CImageLayer* copy : copies)
        if (copy->scale == s)
            return copy;
    return nullptr;
}

} // namespace

// Returns the copy for scale s, making it on first use; this layer keeps ownership. An encoded
// layer, as every copy is, returns itself whatever the scale. Even the layer's own scale yields a
// copy, because the raw pixels have to be packed.
CImageLayer* CImageLayer::getScaled(double s) noexcept
{
    if (isEncoded)
        return this;
    CResampleWorkChain& chain = resampleWorkChain();
    CLayerResampleWork* work = nullptr;
    {
        CScopedLock<CSpinLock> guard(chain.lock);
        if (CImageLayer* existing = findCopy(copies, s))
            return existing;
        // Taking the record off the chain gives this call sole use of it while the lock is
        // released.
        work = chain.head;
        if (work)
            chain.head = work->next;
    }
    if (!work)
        work = new CLayerResampleWork; // zero-initialised fields
    work->next = nullptr;

    auto* copy = new CImageLayer;
    copy->colorIndex = colorIndex;
    copy->alignFlags = alignFlags;
    copy->pixelKind = pixelKind;
    copy->scale = s;
    copy->invScale = 1.0 / s;
    const CScaledGeometry g = computeScaledGeometry(s);
    copy->width = g.width;
    copy->height = g.height;
    copy->offsetX = g.offsetX;
    copy->offsetY = g.offsetY;
    const int32_t bits = pixelKind * 8;
    if (s == scale)
    {
        copy->repValue = repValue >= 0 ? repValue : computeRepValue(pixelData(), width, height, bits);
        copy->encodePixels(pixelData(), uint32_t(bits));
    }
    else
    {
        // Negative sizes count as 0, so an empty geometry gives an empty buffer.
        const size_t bytes = size_t(g.width > 0 ? g.width : 0) * size_t(g.height > 0 ? g.height : 0) *
                             size_t(pixelKind > 0 ? pixelKind : 0);
        CByteBuffer raw{int(bytes)};
        if (bytes)
            std::memset(raw.data(), 0, bytes);
        CResampleParams params;
        params.xStep = -g.step;
        params.yStep = -g.step;
        params.xStart = g.xStart;
        params.yStart = g.yStart;
        params.a = 3.0;
        CImageResampler resampler(*work);
        resampler.resample(pixelData(), width, height, raw.data(), g.width, g.height, pixelKind, &params);
        copy->repValue = repValue >= 0 ? repValue : computeRepValue(raw.data(), g.width, g.height, bits);
        copy->encodePixels(raw.data(), uint32_t(bits));
    }

    CImageLayer* existing = nullptr;
    {
        CScopedLock<CSpinLock> guard(chain.lock);
        work->next = chain.head;
        chain.head = work;
        // Another thread may have added the same scale while the lock was free. Its copy wins,
        // because pointers to it may already be in use, and ours is deleted after the lock is
        // released.
        existing = findCopy(copies, s);
        if (!existing)
            copies.add(copy);
    }
    if (existing)
    {
        delete copy;
        return existing;
    }
    return copy;
}

} // namespace zun
