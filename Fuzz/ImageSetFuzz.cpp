// Image sets, image records, layer records and brushes from arbitrary bytes. The
// first byte picks the form: 0 a whole image-set stream, 1 an image-set payload
// (packed here into a valid block, so that mutations reach the records), 2 one
// image record read in place, 3 a brush read in place and stroked. Whatever loads is drawn into a bitmap at
// several scales and must save and load back to the same bytes.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using zunfuzz::check;

namespace
{

void drawImage(const zun::CImage& image, uint8_t knobs)
{
    static zun::CColor* colour = []
    {
        auto* c = new zun::CColor;
        c->setLinear(200, 120, 40);
        return c;
    }();
    zun::CLinearBitmap bitmap;
    if (zun::CError* e = bitmap.setSize(48, 40, true))
        zun::deleteError(e);
    const double scales[] = {0.5, 1.0, 1.5, 2.0, 3.0};
    for (int l = 0; l < image.layerCount(); ++l)
    {
        zun::CImageLayer* layer = image.layer(l);
        for (int i = 0; i < 2; ++i)
        {
            zun::CImageLayer* copy = layer->getScaled(scales[(knobs + i) % 5]);
            check(copy != nullptr && copy->isEncoded == 1);
            zun::CLayerDraw record;
            record.set(*copy, *colour, (knobs & 8) != 0, (knobs & 16) ? 0.6 : 1.0);
            const zun::CRectI clip{knobs % 7, knobs % 5, 48 - knobs % 7 - 3, 40 - knobs % 5 - 2};
            bitmap.drawLayer(record, (knobs % 13) - 6 - copy->offsetX, (knobs % 11) - 5 - copy->offsetY,
                             clip);
        }
    }
}

void drawSet(const zun::CImageSet& set, uint8_t knobs)
{
    for (int i = 0; i < set.imageCount(); ++i)
        if (const zun::CImage* image = set.image(i))
            drawImage(*image, uint8_t(knobs + i));
}

// What loaded saves, and what it saves loads back and saves to the same bytes.
void checkRoundTrip(zun::CImageSet& set)
{
    zun::CByteBuffer first;
    check(set.saveToBuffer(first) == nullptr);
    zun::CImageSet back;
    check(back.loadFromBuffer(first) == nullptr);
    check(back.imageCount() == set.imageCount());
    zun::CByteBuffer second;
    check(back.saveToBuffer(second) == nullptr);
    check(second.size() == first.size() &&
          std::memcmp(second.data(), first.data(), size_t(first.size())) == 0);
}

std::vector<uint8_t> packPayload(const uint8_t* data, size_t size)
{
    zun::CWriteSeqBuffer out;
    const uint8_t version[4] = {1, 0, 0, 0};
    zun::CByteBuffer payload{int(size)};
    if (size)
        std::memcpy(payload.data(), data, size);
    check(out.write(version, 4) == nullptr);
    check(out.writeCompressedDataLZKQ(payload, 0) == nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

void addLayer(std::vector<uint8_t>& out, int kind, int w, int h, int16_t offset, uint8_t fill, int align)
{
    auto put = [&](const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const int16_t colour = 1;
    const double scale = 2.0, advance = 0.0;
    const int16_t shorts[] = {int16_t(w), int16_t(h), offset, int16_t(-offset), 0, 0, int16_t(align), -1};
    put(&colour, 2);
    put(&scale, 8);
    put(shorts, sizeof shorts);
    put(&advance, 8);
    const int16_t pk = int16_t(kind);
    put(&pk, 2);
    out.push_back(0);
    const uint32_t n = uint32_t(w * h * kind);
    put(&n, 4);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(uint8_t(i % 7 == 0 ? 0 : i % 5 == 0 ? 128 : fill + i));
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // A payload: one range, two images (kinds 2 and 4, one with two layers).
    std::vector<uint8_t> payload = {1, 0, 0, 0, 4, 0, 0, 0, 'k', 'n', 'o', 'b',
                                    0, 0, 0, 0, 1, 0, 0, 0, 2,   0,   0,   0};
    payload.insert(payload.end(), {3, 0, 0, 0, 2, 0});
    addLayer(payload, 2, 6, 5, -2, 40, 0);
    addLayer(payload, 1, 4, 4, 1, 200, 10);
    payload.insert(payload.end(), {0, 0, 0, 0, 1, 0});
    addLayer(payload, 4, 3, 3, 0, 90, 2);
    std::vector<uint8_t> input = {1};
    input.insert(input.end(), payload.begin(), payload.end());
    add(input.data(), input.size());

    std::vector<uint8_t> whole = {0};
    const std::vector<uint8_t> packed = packPayload(payload.data(), payload.size());
    whole.insert(whole.end(), packed.begin(), packed.end());
    add(whole.data(), whole.size());

    std::vector<uint8_t> image = {2, 1, 0};
    addLayer(image, 2, 9, 2, 3, 10, 5);
    add(image.data(), image.size());

    zun::CBrush brush;
    brush.init(1, 3.0);
    zun::CWriteSeqBuffer out;
    check(brush.write(out) == nullptr);
    zun::CByteBuffer bytes;
    out.getData(bytes);
    std::vector<uint8_t> brushInput = {3};
    brushInput.insert(brushInput.end(), bytes.data(), bytes.data() + bytes.size());
    add(brushInput.data(), brushInput.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0] % 4;
    const uint8_t knobs = size > 1 ? data[size - 1] : 0;
    if (mode == 3)
    {
        zun::CMemoryReaderStatic reader(data + 1, int32_t(size - 1));
        zun::CBrush brush;
        zun::CError* e = brush.read(reader);
        if (e)
        {
            zun::deleteError(e);
            return 0;
        }
        if (!(brush.offset > -100.0 && brush.offset < 100.0) || !(brush.width > 0.0 && brush.width < 1e6))
            return 0; // the stroke takes the brush's geometry as its maker set it
        zun::CColor colour;
        colour.setLinear(255, 255, 255);
        const double points[] = {-20, 5, 10.5, 30.25, 70, -3, 20, 20};
        zun::CCurveDraw record;
        record.points = points;
        record.count = 4;
        record.colour = &colour;
        record.brush = &brush;
        zun::CLinearBitmap bitmap;
        if (zun::CError* size = bitmap.setSize(48, 40, true))
            zun::deleteError(size);
        bitmap.strokePolyline(record, knobs % 9, knobs % 7, {0, 0, 48, 40});
        return 0;
    }
    if (mode == 2)
    {
        zun::CMemoryReaderStatic reader(data + 1, int32_t(size - 1));
        zun::CImage image;
        zun::CError* e = image.load(reader);
        if (e)
        {
            zun::deleteError(e);
            return 0; // a failed layer is left empty and must still be safe to drop
        }
        drawImage(image, knobs);
        zun::CWriteSeqBuffer out;
        check(image.save(out) == nullptr);
        return 0;
    }
    std::vector<uint8_t> stream =
        mode == 1 ? packPayload(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    zun::CImageSet set;
    zun::CMemoryReader reader(stream.data(), int32_t(stream.size()));
    zun::CError* e = set.load(reader);
    drawSet(set, knobs); // whatever a failed load kept stays usable
    if (e)
    {
        zun::deleteError(e);
        return 0;
    }
    checkRoundTrip(set);
    return 0;
}
