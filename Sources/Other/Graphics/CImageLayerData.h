// The stream form of a layer behind its colour index: geometry, pixel
// description and the length-prefixed pixel data. From a stream that offers its
// memory in place, the layer points into that memory instead of copying it.
#pragma once

#include <cstdint>

namespace zun
{

class CError;
class CImageLayer;
class CInputStream;
class COutputStream;

class CImageLayerData
{
public:
    // Fields from scale to isEncoded, then the pixel data. The stored values are
    // untrusted: a pixel kind other than 1, 2 or 4, a negative size, raw pixels
    // shorter than width x height x pixel kind, or encoded rows that do not cover
    // the width inside the data are refused, so that no drawing or resampling
    // reads outside the pixels.
    [[nodiscard]] static CError* load(CImageLayer& layer, CInputStream& stream);
    [[nodiscard]] static CError* save(const CImageLayer& layer, COutputStream& stream);
    // Whether encoded rows of that layer's geometry lie inside size bytes.
    static bool encodedRowsValid(const uint8_t* data, int64_t size, int32_t width, int32_t height,
                                 int32_t pixelKind) noexcept;
};

} // namespace zun
