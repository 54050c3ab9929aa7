// Font streams from arbitrary bytes. The first byte picks the form: 0 a whole
// font stream, 1 a font whose image-set payload is packed here into a valid
// block (so that mutations reach the glyph records), followed by the four
// metrics. Whatever loads draws text of codes taken from the input at several
// scales, and must save and load back to the same bytes.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using zunfuzz::check;

namespace
{

std::vector<uint8_t> packFont(const uint8_t* payload, size_t size, const uint8_t* metrics)
{
    zun::CWriteSeqBuffer out;
    const uint8_t versions[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    zun::CByteBuffer bytes{int(size)};
    if (size)
        std::memcpy(bytes.data(), payload, size);
    check(out.write(versions, 8) == nullptr);
    check(out.writeCompressedDataLZKQ(bytes, 0) == nullptr);
    check(out.write(metrics, 32) == nullptr);
    zun::CByteBuffer all;
    out.getData(all);
    return std::vector<uint8_t>(all.data(), all.data() + all.size());
}

void drawText(const zun::CFont& font, const uint8_t* data, size_t size, uint8_t knobs)
{
    static zun::CColor* colour = []
    {
        auto* c = new zun::CColor;
        c->setLinear(220, 210, 180);
        return c;
    }();
    std::vector<uint32_t> codes;
    for (size_t i = 0; i + 1 < size && codes.size() < 24; i += 2)
        codes.push_back(uint32_t(data[i]) | uint32_t(data[i + 1] & 0x21) << 8);
    codes.push_back(0xFFFFFFFFu);
    zun::CLinearBitmap bitmap;
    if (zun::CError* e = bitmap.setSize(64, 40, true))
        zun::deleteError(e);
    const zun::CRectI clip{knobs % 5, knobs % 3, 60 - knobs % 5, 38 - knobs % 3};
    for (const double scale : {1.0, 2.0, 1.5})
    {
        const double end = font.drawText(bitmap, codes.data(), int32_t(codes.size()), double(knobs % 9) - 4.5,
                                         30, scale, *colour, (knobs & 16) ? 0.6 : 1.0, clip);
        const double width = font.measure(codes.data(), int32_t(codes.size()), scale);
        check(std::isnan(end) || std::isnan(width) || std::isinf(width) ||
              std::fabs(end - (double(knobs % 9) - 4.5) - width) <= 1e-6 * (1.0 + std::fabs(width)));
    }
}

void checkRoundTrip(zun::CFont& font)
{
    zun::CByteBuffer first;
    check(font.saveToBuffer(first) == nullptr);
    zun::CFont back;
    check(back.loadFromBuffer(first) == nullptr);
    check(back.imageCount() == font.imageCount());
    check(std::memcmp(&back.height, &font.height, 8) == 0 && std::memcmp(&back.ascent, &font.ascent, 8) == 0);
    zun::CByteBuffer second;
    check(back.saveToBuffer(second) == nullptr);
    check(second.size() == first.size() &&
          std::memcmp(second.data(), first.data(), size_t(first.size())) == 0);
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // A font of a few glyphs: raw coverage masks made for scale 2.0, the stand-in
    // glyph 164, an image without layers and a space without ink.
    zun::CFont font;
    font.ascent = 14.5;
    font.descent = 3.25;
    font.reservedMetric = 3.0;
    font.height = 10.5;
    for (const int code : {32, 65, 103, 164, 915})
    {
        const int w = code == 32 ? 0 : 3 + code % 5, h = code == 32 ? 0 : 4 + code % 7;
        std::vector<uint8_t> raw(size_t(w * h));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = uint8_t(i % 4 == 0 ? 0 : i % 3 == 0 ? 255 : 40 * i + code);
        auto* layer = new zun::CImageLayer;
        layer->init(0, w, h, 1, -h + 2, 0, 0, 0, 1, -1, raw.data(), 8, 2.0, 8.0 + w);
        layer->data.setSize(int(raw.size()));
        if (!raw.empty())
            std::memcpy(layer->data.data(), raw.data(), raw.size());
        auto* image = new zun::CImage;
        image->addLayer(layer);
        font.setImage(code, image);
    }
    font.setImage(66, new zun::CImage);
    zun::CByteBuffer saved;
    check(font.saveToBuffer(saved) == nullptr);
    std::vector<uint8_t> whole = {0};
    whole.insert(whole.end(), saved.data(), saved.data() + saved.size());
    whole.insert(whole.end(), {65, 0, 103, 0, 66, 0, 200, 1});
    add(whole.data(), whole.size());

    // The same glyphs as a payload to be packed: unpack it from the saved stream.
    zun::CMemoryReaderStatic reader(saved.data() + 4, saved.size() - 4 - 32);
    uint8_t version[4];
    check(reader.read(version, 4) == nullptr);
    zun::CByteBuffer payload;
    check(reader.readCompressedDataLZKQ(payload, 0) == nullptr);
    std::vector<uint8_t> packed = {1};
    packed.insert(packed.end(), saved.data() + saved.size() - 32, saved.data() + saved.size());
    packed.insert(packed.end(), payload.data(), payload.data() + payload.size());
    add(packed.data(), packed.size());

    const uint8_t versionOnly[] = {0, 0, 0, 0, 0};
    add(versionOnly, sizeof versionOnly);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0] % 2;
    const uint8_t knobs = size > 1 ? data[size - 1] : 0;
    std::vector<uint8_t> stream;
    if (mode == 1)
    {
        if (size < 33)
            return 0;
        stream = packFont(data + 33, size - 33, data + 1);
    }
    else
        stream.assign(data + 1, data + size);

    zun::CFont font;
    font.height = 7.0;
    zun::CMemoryReaderStatic reader(stream.data(), int32_t(stream.size()));
    if (zun::CError* e = font.load(reader))
    {
        zun::deleteError(e);
        check(font.height == 7.0); // a failed load keeps the metrics
        drawText(font, data, size, knobs);
        return 0;
    }
    drawText(font, data, size, knobs);
    checkRoundTrip(font);
    return 0;
}
