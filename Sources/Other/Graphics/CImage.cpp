/*
 * Keeps an owned list of layers and streams it as a count followed by the layers in list order.
 */
#include "Other/Graphics/CImage.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/GraphicsStream_p.h"

namespace zun
{

void CImage::clear() noexcept
{
    for (CImageLayer* layer : m_layers)
        delete layer;
    m_layers.clear();
}

void CImage::addLayer(CImageLayer* layer) noexcept
{
    m_layers.add(layer);
}

CError* CImage::load(CInputStream& stream)
{
    clear();
    int32_t count;
    if (CError* e = gfx::readI16(stream, count))
        return passError(e);
    // A negative count skips the loop and leaves the image empty.
    for (int32_t i = 0; i < count; ++i)
    {
        auto* layer = new CImageLayer;
        // Added before it is loaded, so a layer that fails halfway is already owned and clear()
        // deletes it.
        m_layers.add(layer);
        if (CError* e = layer->load(stream))
            return passError(e);
    }
    return nullptr;
}

CError* CImage::save(COutputStream& stream) const
{
    if (CError* e = gfx::writeI16(stream, m_layers.count()))
        return passError(e);
    for (const CImageLayer* layer : m_layers)
        if (CError* e = layer->save(stream))
            return passError(e);
    return nullptr;
}

} // namespace zun
