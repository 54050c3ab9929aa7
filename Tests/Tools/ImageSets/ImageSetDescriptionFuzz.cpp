// Fuzz target for the image-set descriptions: the input is the text. A drawn set
// holds only raw layers of kind 2 or 4 at scale 2.0 whose pixel blocks fit them,
// and its ranges name only drawn images; a refusal names the file and a line
// and leaves the set empty. Small limits keep each input quick.
#include "ImageSetMakerDraw.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    zun::CImageSet set;
    std::string error;
    imagesetmaker::DrawLimits limits;
    limits.maxSide = 24;
    limits.maxFrames = 6;
    limits.maxRepeat = 12;
    if (!imagesetmaker::drawImageSet(text, "fuzz.xml", "/nonexistent", set, error, limits))
    {
        check(error.rfind("fuzz.xml:", 0) == 0);
        check(set.imageCount() == 0 && set.ranges().count() == 0);
        return 0;
    }
    for (int i = 0; i < set.imageCount(); ++i)
        if (const zun::CImage* image = set.image(i))
        {
            check(image->layerCount() >= 1 && image->layerCount() <= 2);
            for (int l = 0; l < image->layerCount(); ++l)
            {
                const zun::CImageLayer& layer = *image->layer(l);
                check(layer.scale == 2.0 && layer.isEncoded == 0);
                check(layer.pixelKind == 2 || layer.pixelKind == 4);
                check(layer.pixelDataSize() == layer.width * layer.height * layer.pixelKind);
            }
        }
    for (const auto& range : set.ranges())
        for (uint32_t i = range.value.first; i <= range.value.last; ++i)
            check(set.image(int(i)) != nullptr);
    return 0;
}
