/*
 * Reads and writes the part of a layer that follows its colour index, and checks the pixel data
 * before a load may succeed. Loading fills the fields in stream order, then either borrows the
 * payload from the stream's memory or reads it into the layer's own buffer, and last checks its
 * size or walks its encoded rows. Saving writes the same fields in the same order, so the two must
 * change together. The inverse scale is not stored but derived again on load.
 */
#include "Other/Graphics/CImageLayerData.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/GraphicsStream_p.h"

#include <cstring>

namespace zun
{

// Follows the runs of each row and adds up the bytes they take, failing at the first one that
// leaves the data. Each offset is checked on its own, so rows may lie in any order or share runs.
// The caller must have checked that the height is not negative and the pixel kind is 1, 2 or 4.
bool CImageLayerData::encodedRowsValid(const uint8_t* data, int64_t size, int32_t width, int32_t height,
                                       int32_t pixelKind) noexcept
{
    const int64_t tableEnd = 2 + 4 * int64_t(height);
    if (size < tableEnd)
        return false;
    // Opaque pixels leave out their alpha byte: kind 2 stores 1 byte per pixel and kind 1 stores
    // none. Kind 4 keeps all 4.
    const int64_t opaqueBytes = pixelKind == 4 ? 4 : pixelKind - 1;
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* entry = data + 2 + 4 * y;
        int64_t at = int64_t(gfx::readBits<4>(entry));
        if (at == 0)
            continue;
        // An offset inside the table would have row offsets read as runs.
        if (at < tableEnd)
            return false;
        int64_t covered = 0;
        while (covered < width)
        {
            if (at >= size)
                return false;
            uint32_t header = data[at];
            if (header & 4)
            {
                if (at + 1 >= size)
                    return false;
                // The second byte holds the high bits. Bytes 0x66 0x09 give 0x0966: length 300,
                // kind 2.
                header |= uint32_t(data[at + 1]) << 8;
                at += 2;
            }
            else
                at += 1;
            const int64_t length = header >> 3;
            const uint32_t kind = header & 3;
            // Every accepted run must bring covered nearer to the width.
            if (length == 0)
                return false;
            // With pixel kind 2, five translucent pixels take 10 bytes, five opaque ones 5, and
            // one pixel repeated five times 1.
            at += kind == 1   ? length * pixelKind
                  : kind == 2 ? length * opaqueBytes
                  : kind == 3 ? opaqueBytes
                              : 0;
            if (at > size)
                return false;
            covered += length;
        }
    }
    return true;
}

CError* CImageLayerData::load(CImageLayer& layer, CInputStream& stream)
{
    double scale;
    if (CError* e = gfx::readF64(stream, scale))
        return passError(e);
    layer.scale = scale;
    layer.invScale = 1.0 / scale;
    int32_t* const shorts[] = {&layer.width,    &layer.height,    &layer.offsetX,    &layer.offsetY,
                               &layer.padWidth, &layer.padHeight, &layer.alignFlags, &layer.repValue};
    for (int32_t* field : shorts)
        if (CError* e = gfx::readI16(stream, *field))
            return passError(e);
    if (CError* e = gfx::readF64(stream, layer.advance))
        return passError(e);
    if (CError* e = gfx::readI16(stream, layer.pixelKind))
        return passError(e);
    if (CError* e = gfx::readU8(stream, layer.isEncoded))
        return passError(e);

    const uint8_t* pixels = nullptr;
    int64_t size = 0;
    // The pointer is taken before the length is read, so it stands at the 4-byte length and the
    // pixels begin at p + 4. The layer does not own this memory, which must outlive its use of the
    // pixels.
    if (const uint8_t* p = stream.getDataPtr())
    {
        uint32_t length;
        if (CError* e = gfx::readU32(stream, length))
            return passError(e);
        if (length > 0x7FFFFFFFu)
            return raiseError("@zunstr_CImageLayerData_load_Size Image layer data too large (%1 bytes).",
                              {CString(int64_t(length))});
        if (CError* e = stream.skip(int32_t(length)))
            return passError(e);
        layer.data.setSize(0);
        layer.extData = p + 4;
        layer.extSize = int32_t(length);
        pixels = layer.extData;
        size = length;
    }
    else
    {
        layer.extData = nullptr;
        layer.extSize = 0;
        if (CError* e = stream.readData(layer.data))
            return passError(e);
        pixels = layer.data.data();
        size = layer.data.size();
    }

    // A NaN scale is refused as well, because its comparisons are false.
    const int32_t kind = layer.pixelKind;
    // A scale far from any backing scale would make resampled copies of absurd
    // size (or divide by zero).
    bool valid = (kind == 1 || kind == 2 || kind == 4) && layer.width >= 0 && layer.height >= 0 &&
                 layer.isEncoded <= 1 && layer.scale >= CImageLayer::kMinScale &&
                 layer.scale <= CImageLayer::kMaxScale;
    // The product is formed in 64 bits: 32767 x 32767 x 4 would not fit in 32.
    if (valid && !layer.isEncoded)
        valid = size >= int64_t(layer.width) * layer.height * kind;
    else if (valid)
        valid = CImageLayerData::encodedRowsValid(pixels, size, layer.width, layer.height, kind);
    if (!valid)
    {
        // The message needs the size as it was read, so it is copied before the fields are
        // cleared.
        const CString w(int(layer.width)), h(int(layer.height));
        // Nothing may read these pixels: the layer becomes empty.
        layer.width = layer.height = 0;
        layer.data.setSize(0);
        layer.extData = nullptr;
        layer.extSize = 0;
        return raiseError(
            "@zunstr_CImageLayerData_load_Invalid Invalid image layer (pixel kind %1, size %2 x %3, "
            "%4 bytes of pixel data).",
            {CString(kind), w, h, CString(size)});
    }
    return nullptr;
}

CError* CImageLayerData::save(const CImageLayer& layer, COutputStream& stream)
{
    if (CError* e = gfx::writeF64(stream, layer.scale))
        return passError(e);
    const int32_t shorts[] = {layer.width,    layer.height,    layer.offsetX,    layer.offsetY,
                              layer.padWidth, layer.padHeight, layer.alignFlags, layer.repValue};
    for (int32_t v : shorts)
        if (CError* e = gfx::writeI16(stream, v))
            return passError(e);
    if (CError* e = gfx::writeF64(stream, layer.advance))
        return passError(e);
    if (CError* e = gfx::writeI16(stream, layer.pixelKind))
        return passError(e);
    const uint8_t encoded = layer.isEncoded;
    if (CError* e = stream.write(&encoded, 1))
        return passError(e);
    // A layer loaded in place writes the bytes it points at, so a loaded set saves
    // back whole.
    const int32_t size = layer.pixelDataSize();
    // This is the same 32-bit length that the in-place branch of load reads back.
    if (CError* e = gfx::writeU32(stream, uint32_t(size)))
        return passError(e);
    if (size > 0)
        if (CError* e = stream.write(layer.pixelData(), uint32_t(size)))
            return passError(e);
    return nullptr;
}

} // namespace zun
