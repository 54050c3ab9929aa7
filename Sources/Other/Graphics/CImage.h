// One picture: an ordered list of layers, drawn in list order. Owns its layers.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"

namespace zun
{

class CError;
class CImageLayer;
class CInputStream;
class COutputStream;

class CImage : public CCheckedObject
{
public:
    CImage() noexcept = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage() override { clear(); }

    void clear() noexcept;
    // Appends a layer and takes it over.
    void addLayer(CImageLayer* layer) noexcept;

    // i16 layer count, then the layer records. After a failure the image holds
    // the layers read so far, the failing one included.
    [[nodiscard]] CError* load(CInputStream& stream);
    [[nodiscard]] CError* save(COutputStream& stream) const;

    int layerCount() const noexcept { return m_layers.count(); }
    CImageLayer* layer(int i) const noexcept { return m_layers[i]; }

private:
    CArray<CImageLayer*> m_layers;
};

} // namespace zun
