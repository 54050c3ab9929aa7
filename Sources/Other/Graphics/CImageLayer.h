// One rectangle of pixels of one pixel kind inside an image's canvas, made for
// one backing scale and painted in the colour its colour index selects. Pixels
// are raw (as image sets store them) or run-length encoded rows (the only form
// the blitter draws); a raw layer caches one encoded copy per backing scale it is
// drawn at (getScaled).
//
// Pixel kinds (bytes per raw pixel): 1 alpha (a mask in the full colour),
// 2 value and alpha (value indexes the colour's ramp), 4 blue, green, red, alpha.
//
// Encoded rows: u16 height, a u32 offset per row (0: the row is transparent),
// then the runs. A run header is one byte (length 1..31) or, with bit 2 set, a
// u16 (length up to 8191): length = header >> 3, kind = header & 3: 0 transparent,
// 1 translucent pixels, 2 opaque pixels, 3 one opaque pixel repeated.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

class CImageLayer : public CZunMemAllocator
{
public:
    static constexpr int kMaxRunLength = 8191;
    // Backing scales a layer may be made for or asked at; others give empty copies.
    static constexpr double kMinScale = 1.0 / 64, kMaxScale = 64.0;
    // alignFlags: bits 0-1 horizontal, bits 2-3 vertical anchor for resampling.
    static constexpr int kAlignCentreH = 1, kAlignRight = 2, kAlignCentreV = 4, kAlignBottom = 8;

    struct CScaledGeometry
    {
        int32_t width, height, offsetX, offsetY;
        double xStart, yStart, step;
    };

    CImageLayer() noexcept = default;
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;
    ~CImageLayer() { destroy(); }

    // \name Building at run time
    // Sets the fields; a negative repValue asks for the value computed from pixels.
    // The pixel data is left alone: the caller encodes next.
    void init(int32_t colorIndex, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
              int32_t padWidth, int32_t padHeight, int32_t alignFlags, int32_t pixelKind, int32_t repValue,
              const uint8_t* pixels, int32_t bitsPerPixel, double scale, double advance) noexcept;
    // Replaces the pixel data by the encoded rows of width x height source pixels of
    // bitsPerPixel / 8 bytes; alpha sits at byte 0 (8), 1 (16), 3 (32), else none.
    void encodePixels(const uint8_t* pixels, uint32_t bitsPerPixel) noexcept;
    // Back to an empty raw layer; the resampled copies stay.
    void reset() noexcept;
    // Frees the copies and the pixel data (the destructor's work).
    void destroy() noexcept;

    // \name Records
    // Colour index, then the rest of the record (CImageLayerData).
    [[nodiscard]] CError* load(CInputStream& stream);
    [[nodiscard]] CError* save(COutputStream& stream) const;

    // \name Resampling
    // Any thread. The layer itself when it is encoded; else its encoded copy at
    // exactly that scale, made once and kept until the layer is destroyed. A
    // scale outside kMinScale..kMaxScale, or a copy that would pass 32767 pixels
    // a side or 4096 x 4096 pixels, gives an empty copy.
    CImageLayer* getScaled(double scale) noexcept;
    CScaledGeometry computeScaledGeometry(double scale) const noexcept;
    int copyCount() const noexcept;

    const uint8_t* pixelData() const noexcept { return extData ? extData : data.data(); }
    int32_t pixelDataSize() const noexcept { return extData ? extSize : data.size(); }

    double scale = 1.0;
    double invScale = 1.0;
    int32_t width = 0, height = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t padWidth = 0, padHeight = 0;
    int32_t alignFlags = 0;
    int32_t repValue = 128;
    double advance = 0.0;
    int32_t pixelKind = 1;
    uint8_t isEncoded = 0;
    CByteBuffer data;
    const uint8_t* extData = nullptr; // someone else's memory (an image set's payload)
    int32_t extSize = 0;
    CArray<CImageLayer*> copies;
    int32_t colorIndex = 0;
};

// The representative value of raw pixels: for 32-bit pixels the mean of byte 0
// over at most 6 x 6 pixels inside the outermost row and column (255 when
// smaller than 2 x 2); otherwise byte 0 of the first pixel (255 when empty).
int32_t computeRepValue(const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel) noexcept;

} // namespace zun
